// The header-variable object: the setters' checks (a refused value changes neither the field nor
// the core copy), the core copies being live only while the database is current, before-images
// for the core's undo, the table-id rules and filing in both forms.
#include "model/objects/header_variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/objects/current_database.h"
#include "drawing/header_globals.h"
#include "model/undo/undo_journal.h"
#include "foundation/messages.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "foundation/coordinate_system.h"
#include "serialization/group_codes.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "support/pair_store.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Stands in for an arbitrary database object in the table-id test, which needs one object of no
// database and one that belongs to another database. It adds nothing to the facade, so whatever
// those setters do with it comes from the base class.
class PlainObject : public DbObjectFacade {};

// Every test starts with a fresh database that is not current. The core's globals are shared by
// the whole process, so the fixture resets them on both sides of a test; a value one test leaves
// in g_drag_mode would otherwise become the next test's starting point.
class HeaderVariablesTest : public testing::TraceryTest {
 protected:
  // The module is started and the globals are reset before the database is made. The ASSERT leaves
  // SetUp when no database comes back, so the two lines after it can use db_ without a check.
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    reset_header_globals_state();
    db_ = new_database_facade();
    ASSERT_NE(db_, nullptr);
    impl_ = database_impl_of(db_);
    hv_ = impl_->headerVariables();
  }
  // The current pointers are cleared first, so no global still refers to the database while it is
  // being deleted. Both databases go before the state resets and module_end. other_ is still null
  // here unless the test called otherDatabase().
  void TearDown() override {
    setCurrent(false);
    delete_runtime_object(db_);
    delete_runtime_object(other_);
    reset_undo_journal_state();
    reset_unit_conversion_state();
    reset_header_globals_state();
    reset_database_impl_state();
    reset_persistent_object_state();
    module_end();
    TraceryTest::TearDown();
  }

  // The three globals are switched together, because the object, its database and its header must
  // agree on which one is current. Only pointers change: no value is copied between the fields and
  // the core. The tests rely on that to read the field with false and the core copy with true.
  void setCurrent(bool on) {
    g_current_database = on ? db_ : nullptr;
    g_current_database_impl = on ? impl_ : nullptr;
    g_current_header_variables = on ? hv_ : nullptr;
  }

  // Made on first use and then kept, so repeated calls in a test return the same database.
  // TearDown deletes it, and callers must not.
  DatabaseFacade* otherDatabase() {
    if (!other_) other_ = new_database_facade();
    return other_;
  }

  // An id reserved in a database (no object).
  static ObjectId reserved_id(DatabaseFacade* db) {
    // The entry is what an ObjectId refers to, so an id exists as soon as newId has filled the
    // pointer, even though no object stands behind it. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    IdEntry* entry = nullptr;
    EXPECT_EQ(database_impl_of(db)->newId(&entry), StatusOk);
    return ObjectId(entry);
  }

  // The getter hands out a string that the caller must free, so it is copied before the release. A
  // null pointer comes back as "<null>", which lets a caller tell a missing text from an empty
  // one.
  static std::string text_of(Status (HeaderVariables::*getter)(char**) const, const HeaderVariables* hv) {
    char* text = nullptr;
    EXPECT_EQ((hv->*getter)(&text), StatusOk);
    std::string result = text ? text : "<null>";
    free_interface_string(&text);
    return result;
  }

  // Only db_ and other_ are deleted by the fixture. impl_ and hv_ are reached through db_ and must
  // not be used once it is gone.
  DatabaseFacade* db_ = nullptr;
  DatabaseFacade* other_ = nullptr;
  DatabaseImpl* impl_ = nullptr;
  HeaderVariables* hv_ = nullptr;
};

// ---- The setters' rules ---------------------------------------------------------------------

struct RuleCase {
  const char* what;
  // Both directions go through double, so integer and real variables can share one table. Each
  // int16 value converts to double exactly, so comparing the results with == is sound.
  std::function<Status(HeaderVariables*, double)> set;
  std::function<double(const HeaderVariables*)> get;
  double value;
  Status expected;
};

// Builds one row from a getter name and a setter suffix. The label is made from the arguments as
// written, so a failure reads for instance "dragMode 3". The value is cast to int16_t and must fit
// it; -32768 is the lowest used.
#define INT_RULE(name, Name, value, status)                                                        \
  RuleCase {                                                                                       \
    #name " " #value, [](HeaderVariables* h, double v) { return h->set##Name(static_cast<int16_t>(v)); }, \
        [](const HeaderVariables* h) { return static_cast<double>(h->name()); }, value, status     \
  }
// The value reaches the setter as a double without a cast, so -0.0 keeps its sign and really tests
// the zero check with a negative zero.
#define REAL_RULE(name, Name, value, status)                                                  \
  RuleCase {                                                                                  \
    #name " " #value, [](HeaderVariables* h, double v) { return h->set##Name(v); },           \
        [](const HeaderVariables* h) { return h->name(); }, value, status                     \
  }

// Most limits are tried on both sides, such as 48 and 49 viewports. Of the point modes, 35 (32 +
// 3), 68 (64 + 4) and 100 (96 + 4) pass, while 39 (32 + 7) does not. An accepted value must be one
// the setter stores unchanged, since the test compares it with both copies; negative values that
// lose their sign have their own test further down.
const RuleCase kRuleCases[] = {
    INT_RULE(objectModelMode, ObjectModelMode, 2, StatusOk),
    INT_RULE(objectModelMode, ObjectModelMode, 3, StatusOutOfRange151),
    INT_RULE(objectModelMode, ObjectModelMode, -1, StatusOutOfRange151),
    INT_RULE(dragMode, DragMode, 0, StatusOk),
    INT_RULE(dragMode, DragMode, 3, StatusOutOfRange151),
    INT_RULE(statusTextMode, StatusTextMode, 3, StatusOutOfRange151),
    INT_RULE(lengthUnitMode, LengthUnitMode, 5, StatusOk),
    INT_RULE(lengthUnitMode, LengthUnitMode, 0, StatusOutOfRange151),
    INT_RULE(lengthUnitMode, LengthUnitMode, 6, StatusOutOfRange151),
    INT_RULE(pointDisplayMode, PointDisplayMode, 35, StatusOk),
    INT_RULE(pointDisplayMode, PointDisplayMode, 68, StatusOk),
    INT_RULE(pointDisplayMode, PointDisplayMode, 100, StatusOk),
    INT_RULE(pointDisplayMode, PointDisplayMode, 5, StatusInvalidInput),
    INT_RULE(pointDisplayMode, PointDisplayMode, 39, StatusInvalidInput),
    INT_RULE(pointDisplayMode, PointDisplayMode, 128, StatusInvalidInput),
    INT_RULE(pointDisplayMode, PointDisplayMode, 8, StatusInvalidInput),
    INT_RULE(selectionStyle, SelectionStyle, 3, StatusOk),
    INT_RULE(selectionStyle, SelectionStyle, 4, StatusInvalidInput),
    INT_RULE(selectionStyle, SelectionStyle, -1, StatusInvalidInput),
    INT_RULE(surfaceFitType, SurfaceFitType, 5, StatusOk),
    INT_RULE(surfaceFitType, SurfaceFitType, 8, StatusOk),
    INT_RULE(surfaceFitType, SurfaceFitType, 7, StatusInvalidInput),
    INT_RULE(curveFitType, CurveFitType, 5, StatusOk),
    INT_RULE(curveFitType, CurveFitType, 8, StatusInvalidInput),
    INT_RULE(maxActiveViewports, MaxActiveViewports, 2, StatusOk),
    INT_RULE(maxActiveViewports, MaxActiveViewports, 48, StatusOk),
    INT_RULE(maxActiveViewports, MaxActiveViewports, 1, StatusOutOfRange151),
    INT_RULE(maxActiveViewports, MaxActiveViewports, 49, StatusOutOfRange151),
    INT_RULE(currentColour, CurrentColour, 256, StatusOk),
    INT_RULE(currentColour, CurrentColour, 257, StatusOutOfRange151),
    INT_RULE(dimensionColour2, DimensionColour2, 257, StatusOutOfRange151),
    INT_RULE(auxiliaryColour, AuxiliaryColour, 1000, StatusOk),
    INT_RULE(curveSegments, CurveSegments, -32768, StatusOk),
    REAL_RULE(textHeight, TextHeight, 0.0, StatusInvalidInput),
    REAL_RULE(textHeight, TextHeight, -0.0, StatusInvalidInput),
    REAL_RULE(dimensionReal10, DimensionReal10, 0.0, StatusInvalidInput),
    REAL_RULE(dimensionReal13, DimensionReal13, -0.0, StatusInvalidInput),
    REAL_RULE(dimensionReal14, DimensionReal14, 0.0, StatusInvalidInput),
    REAL_RULE(dimensionReal16, DimensionReal16, 0.0, StatusInvalidInput),
    REAL_RULE(dimensionReal14, DimensionReal14, -4.0, StatusOk),
    REAL_RULE(dimensionReal15, DimensionReal15, 0.0, StatusOk),
};

// Each row runs once with the database not current and once with it current. The test turns the
// current state off to read the field and on to read the core copy, then sets the state under test
// just before the call. Rows share one object and keep their effects, so the values before the
// call are read afresh for each row.
TEST_F(HeaderVariablesTest, SettersApplyTheirRulesAndARefusedValueChangesNothing) {
  for (bool current : {false, true}) {
    for (const RuleCase& c : kRuleCases) {
      SCOPED_TRACE(::testing::Message() << c.what << (current ? " current" : " not current"));
      setCurrent(false);
      const double field_before = c.get(hv_);
      setCurrent(true);
      const double core_before = c.get(hv_);
      setCurrent(current);
      EXPECT_EQ(c.set(hv_, c.value), c.expected);
      setCurrent(false);
      const double field_after = c.get(hv_);
      setCurrent(true);
      const double core_after = c.get(hv_);
      if (c.expected != StatusOk) {
        EXPECT_EQ(field_after, field_before);
        EXPECT_EQ(core_after, core_before);
      } else {
        // The field takes the value in both passes. With dragMode 0 in the first pass, the field
        // becomes 0 while the core copy stays at 2.
        EXPECT_EQ(field_after, c.value);
        // The core copy follows only while the database is current.
        EXPECT_EQ(core_after, current ? c.value : core_before);
      }
    }
  }
}

// ---- Core copies ------------------------------------------------------------------------------

TEST_F(HeaderVariablesTest, CoreCopiesAreLiveOnlyWhileTheDatabaseIsCurrent) {
  // Not current: the object keeps its own values and the core is not touched.
  ASSERT_EQ(hv_->setDragMode(1), StatusOk);
  ASSERT_EQ(hv_->setFilletRadius(2.5), StatusOk);
  ASSERT_EQ(hv_->setModelBasePoint(Point3d(1, 2, 3)), StatusOk);
  // The field now holds 1 and the core still has its own 2, so a setter that wrote through would
  // be seen here. The fillet radius and the base point work the same way, with 0.0 left in the
  // core.
  EXPECT_EQ(g_drag_mode, 2);
  EXPECT_EQ(g_fillet_radius, 0.0);
  EXPECT_EQ(g_model_space.base_point.x, 0.0);

  setCurrent(true);
  // While current the getters read the core: what the core changes is what they see.
  EXPECT_EQ(hv_->dragMode(), 2);
  // Changes the core behind the object's back. The getter follows to 0 although the field still
  // holds 1, which the end of the test checks.
  g_drag_mode = 0;
  EXPECT_EQ(hv_->dragMode(), 0);

  // Each check reads the core's global directly and not through the getter, so a setter and a
  // getter that agreed on the wrong place would still fail.
  struct Written {
    const char* what;
    std::function<void()> set;
    std::function<bool()> core_holds;
  };
  // One row for each way a value is kept in the core. Names count from one and arrays from zero:
  // flag 3 is flags[2], colour 3 is colours[2], text 2 is texts[1]. Byte 2 lies in the same array
  // as the flags, at flags[9]. Flags are reduced to 0 or 1 (7 and -3 both give 1), while
  // extraSetting2 keeps its 7.
  const Written cases[] = {
      {"int16", [&] { hv_->setCurveSegments(77); }, [] { return g_curve_segments == 77; }},
      {"real", [&] { hv_->setSketchStep(0.75); }, [] { return g_sketch_step == 0.75; }},
      {"unit real", [&] { hv_->setUnitsLengthFactor(4.0); }, [] { return g_display_unit_factor == 4.0; }},
      {"point", [&] { hv_->setSheetExtentsMax(Point3d(4, 5, 6)); },
       [] { return g_sheet_space.extents_max.x == 4 && g_sheet_space.extents_max.z == 6; }},
      {"axis", [&] { hv_->setModelCoordSysXAxis(Vector3d(0, 0, 1)); },
       [] { return g_model_coordsys.x_axis.z == 1 && g_model_coordsys.x_axis.x == 0; }},
      {"2d point x then y", [&] { hv_->setSheetLimitsMax(Point2d(30, 20)); },
       [] { return g_sheet_space.limits_max[0] == 30 && g_sheet_space.limits_max[1] == 20; }},
      {"byte", [&] { hv_->setDimensionByte2(9); }, [] { return g_dimension_settings.flags[9] == 9; }},
      {"flag in a byte", [&] { hv_->setDimensionFlag3(7); }, [] { return g_dimension_settings.flags[2] == 1; }},
      {"flag in a word", [&] { hv_->setWideShapeFlag(-3); }, [] { return g_wide_shape_flag == 1; }},
      {"value copied as it is", [&] { hv_->setExtraSetting2(7); }, [] { return g_extra_setting2 == 7; }},
      {"date-time", [&] { hv_->setCreationTime(DateTimeImpl(2451545, 1234)); },
       [] { return g_creation_time[0] == 2451545 && g_creation_time[1] == 1234; }},
      {"short date-time", [&] { hv_->setAuxiliaryDateTime(DateTimeImpl(12, 34)); },
       [] { return g_auxiliary_date_time[0] == 12 && g_auxiliary_date_time[1] == 34; }},
      {"colour", [&] { hv_->setDimensionColour3(5); }, [] { return g_dimension_settings.colours[2] == 5; }},
      {"text", [&] { hv_->setUnitsName("metre"); }, [] { return std::strcmp(g_display_unit_name, "metre") == 0; }},
      {"dimension text", [&] { hv_->setDimensionText2("<>mm"); },
       [] { return std::strcmp(g_dimension_settings.texts[1], "<>mm") == 0; }},
  };
  for (const Written& c : cases) {
    // The setter's status is dropped here; a refused value would leave the core unchanged and fail
    // the next check.
    c.set();
    EXPECT_TRUE(c.core_holds()) << c.what;
  }

  // Flags read back as 0 or 1 while current and as stored while not.
  ASSERT_EQ(hv_->setMiscFlag1(7), StatusOk);
  EXPECT_EQ(g_sketch_as_polylines, 1);
  EXPECT_EQ(hv_->miscFlag1(), 1);
  EXPECT_EQ(hv_->extraSetting2(), 7);
  // From here on the getters return the fields. They hold what was passed to the setters while
  // current, so a setter writes both copies: the flag as the raw 7, and the creation time with
  // both its parts.
  setCurrent(false);
  EXPECT_EQ(hv_->miscFlag1(), 7);
  EXPECT_EQ(hv_->dragMode(), 1);  // the field was not changed by the core
  DateTimeImpl created;
  hv_->creationTime(&created);
  EXPECT_TRUE(created.equals(DateTimeImpl(2451545, 1234)));
}

// For each text the longest length that fits is stored, one character more is refused, and then,
// with the database not current, a far longer text is accepted. The limit therefore belongs to the
// core copy and not to the field.
TEST_F(HeaderVariablesTest, TextsAreBoundedByTheCoreBuffersOnlyWhileCurrent) {
  struct Case {
    const char* what;
    Status (HeaderVariables::*set)(const char*);
    Status (HeaderVariables::*get)(char**) const;
    // Counted in characters without the terminating zero, as std::string counts them.
    size_t longest;
  };
  const Case cases[] = {
      {"units expression", &HeaderVariables::setUnitsExpression, &HeaderVariables::unitsExpression, 248},
      {"units label", &HeaderVariables::setUnitsLabel, &HeaderVariables::unitsLabel, 248},
      {"drawing text", &HeaderVariables::setDrawingText, &HeaderVariables::drawingText, 472},
      {"dimension text", &HeaderVariables::setDimensionText1, &HeaderVariables::dimensionText1, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fits(c.longest, 'a');
    // Filled with another letter, so a setter that cut the text to size and stored it would be
    // noticed, not just one that returned the wrong status.
    const std::string too_long(c.longest + 1, 'b');
    setCurrent(true);
    ASSERT_EQ((hv_->*c.set)(fits.c_str()), StatusOk);
    EXPECT_EQ(text_of(c.get, hv_), fits);
    EXPECT_EQ((hv_->*c.set)(too_long.c_str()), StatusTextTooLong);
    EXPECT_EQ(text_of(c.get, hv_), fits);
    // Reads the field this time: the refused text must not have reached it either.
    setCurrent(false);
    EXPECT_EQ(text_of(c.get, hv_), fits);
    // A thousand characters are more than any limit in the table, the largest being 472.
    const std::string any(1000, 'c');
    EXPECT_EQ((hv_->*c.set)(any.c_str()), StatusOk);
    EXPECT_EQ(text_of(c.get, hv_), any);
  }
  // A null text is kept as the empty text.
  EXPECT_EQ(hv_->setUnitsName(nullptr), StatusOk);
  // text_of would give "<null>" for a null pointer, so this also requires the getter to hand out a
  // real, empty string.
  EXPECT_EQ(text_of(&HeaderVariables::unitsName, hv_), "");
}

// Setting a negative number while current has four outcomes. Text height and real 13 keep the sign
// in the field and lose it in the core; reals 10 and 16 lose it in both; real 14 keeps it in both.
// The first group therefore reads back differently depending on whether the database is current:
// the text height is 2.5 from the core and -2.5 from the field.
TEST_F(HeaderVariablesTest, AbsoluteValuesGoWhereTheRulesSay) {
  setCurrent(true);
  ASSERT_EQ(hv_->setTextHeight(-2.5), StatusOk);
  ASSERT_EQ(hv_->setDimensionReal10(-3.0), StatusOk);
  ASSERT_EQ(hv_->setDimensionReal13(-4.0), StatusOk);
  ASSERT_EQ(hv_->setDimensionReal14(-5.0), StatusOk);
  ASSERT_EQ(hv_->setDimensionReal16(-6.0), StatusOk);
  EXPECT_EQ(g_text_height, 2.5);
  EXPECT_EQ(g_dimension_settings.reals[9], 3.0);
  EXPECT_EQ(g_dimension_settings.reals[12], 4.0);
  EXPECT_EQ(g_dimension_settings.reals[13], -5.0);
  EXPECT_EQ(g_dimension_settings.reals[15], 6.0);
  setCurrent(false);
  EXPECT_EQ(hv_->textHeight(), -2.5);
  EXPECT_EQ(hv_->dimensionReal10(), 3.0);
  EXPECT_EQ(hv_->dimensionReal13(), -4.0);
  EXPECT_EQ(hv_->dimensionReal14(), -5.0);
  EXPECT_EQ(hv_->dimensionReal16(), 6.0);
}

// Flag 1 clears flag 7 and flag 2 clears flag 6, but only when the first of the pair is set to a
// nonzero value while the database is current. The order of the calls matters: the counterparts
// must be set beforehand, or there would be nothing to clear.
TEST_F(HeaderVariablesTest, FirstDimensionFlagsClearTheirCounterpartsWhileCurrent) {
  ASSERT_EQ(hv_->setDimensionFlag7(1), StatusOk);
  ASSERT_EQ(hv_->setDimensionFlag1(1), StatusOk);
  EXPECT_EQ(hv_->dimensionFlag7(), 1);  // not current: no side effect
  setCurrent(true);
  // Set again because the core has its own copy, which the earlier calls made while not current
  // did not touch.
  ASSERT_EQ(hv_->setDimensionFlag7(1), StatusOk);
  ASSERT_EQ(hv_->setDimensionFlag6(1), StatusOk);
  ASSERT_EQ(hv_->setDimensionFlag1(0), StatusOk);
  EXPECT_EQ(hv_->dimensionFlag7(), 1);  // clearing the first flag leaves the other
  ASSERT_EQ(hv_->setDimensionFlag1(1), StatusOk);
  ASSERT_EQ(hv_->setDimensionFlag2(1), StatusOk);
  EXPECT_EQ(hv_->dimensionFlag7(), 0);
  EXPECT_EQ(hv_->dimensionFlag6(), 0);
  // The fields are cleared along with the core copies; flag 7 had been stored as 1 in its field at
  // the start of the test.
  setCurrent(false);
  EXPECT_EQ(hv_->dimensionFlag7(), 0);
  EXPECT_EQ(hv_->dimensionFlag6(), 0);
}

// ---- Undo before-images -----------------------------------------------------------------------

// The data bytes of the journal's last record (the before-image's copy of the core bytes).
std::vector<uint8_t> last_image_bytes() {
  // An empty result stands for several cases: no record, a body that cannot be read in full, or a
  // record without data bytes. Callers that expect data should therefore compare with a non-empty
  // value.
  UndoJournalRecord record;
  // The journal is read backwards: asking for the record before the end gives the newest one.
  if (undo_journal_record_before(undo_journal_end(), &record) != StatusOk) return {};
  Stream* stream = undo_journal_seek_body(record);
  std::vector<uint8_t> body(record.body_size);
  if (!stream || read_records(body.data(), 1, body.size(), stream) != body.size()) return {};
  // the variable's id and the size, then the bytes.
  const size_t prefix = kUndoBeforeImageHeaderSize;
  return body.size() > prefix ? std::vector<uint8_t>(body.begin() + prefix, body.end()) : std::vector<uint8_t>{};
}

// Counts by walking from the end towards the start until no earlier record is found. The tests
// take the difference of two counts, so records already present do not matter.
int journal_records() {
  int n = 0;
  int64_t end = undo_journal_end();
  UndoJournalRecord record;
  while (undo_journal_record_before(end, &record) == StatusOk) {
    ++n;
    // The start of this record is the end of the one before it. Without this step the same record
    // would be found again and the loop would not finish.
    end = record.start;
  }
  return n;
}

// Gives the value's bytes as they lie in memory, so T must be the very type the core stores:
// int16_t{7} gives two bytes, a double gives eight. That is why the base point is compared as a
// Point3 and not as the Point3d passed to the setter.
template <class T>
std::vector<uint8_t> bytes_of(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return std::vector<uint8_t>(p, p + sizeof(T));
}

TEST_F(HeaderVariablesTest, SettersThatTheCoreUndoesLeaveBeforeImagesOfTheCoreCopy) {
  // Switched on explicitly, since the counts below depend on the journal taking records.
  set_undo_journal_recording(1);
  setCurrent(true);
  // The old values are written straight into the core and not through the setters, so the fields
  // do not hold them. An image taken from the field in place of the core would then differ from
  // the expected bytes.
  g_sheet_limits_check = 0;
  g_reference_tables_flag = 0;
  g_current_colour = 7;
  g_model_space.base_point = Point3{1, 2, 3};
  g_sheet_space.limits_min[1] = -9.0;
  g_model_coordsys.elevation = 4.5;

  struct Case {
    const char* what;
    std::function<Status()> set;
    int records;
    std::vector<uint8_t> last_image;
  };
  // A limits point is saved as two records, x first, so the last image holds the old y, -9.0. An
  // empty image means that the bytes are not compared. A plain setting and a refused value must
  // leave no record at all.
  const Case cases[] = {
      {"sheet limits check", [&] { return hv_->setSheetLimitsCheck(1); }, 1, bytes_of(int16_t{0})},
      {"current colour", [&] { return hv_->setCurrentColour(3); }, 1, bytes_of(int16_t{7})},
      {"retained reference layers", [&] { return hv_->setReferenceTablesFlag(1); }, 1, bytes_of(int16_t{0})},
      {"base point", [&] { return hv_->setModelBasePoint(Point3d(9, 9, 9)); }, 1, bytes_of(Point3{1, 2, 3})},
      {"limits: x then y", [&] { return hv_->setSheetLimitsMin(Point2d(5, 6)); }, 2, bytes_of(-9.0)},
      {"elevation", [&] { return hv_->setModelElevation(8.0); }, 1, bytes_of(4.5)},
      {"regeneration mark", [&] { return hv_->setRegenerationSetting(100); }, 1, {}},
      {"plain setting", [&] { return hv_->setDragMode(1); }, 0, {}},
      {"refused colour", [&] { return hv_->setCurrentColour(300); }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = journal_records();
    // The status is ignored on purpose: the refused colour is meant to fail, and the journal is
    // what this loop checks.
    c.set();
    EXPECT_EQ(journal_records() - before, c.records);
    if (!c.last_image.empty()) {
      EXPECT_EQ(last_image_bytes(), c.last_image);
    }
  }
  EXPECT_EQ(g_model_coordsys.elevation, 8.0);

  // Not current: nothing reaches the journal.
  setCurrent(false);
  const int before = journal_records();
  hv_->setCurrentColour(4);
  hv_->setModelBasePoint(Point3d(0, 0, 1));
  EXPECT_EQ(journal_records(), before);
}

// ---- Further effects ----------------------------------------------------------------------

TEST_F(HeaderVariablesTest, ReferenceTablesFlagMarksTheLayerAndLinetypeTablesWhenItChanges) {
  // Ids without objects are enough, because the mark is a flag in the id's entry and not in the
  // table itself.
  ObjectId layers = reserved_id(db_);
  ObjectId linetypes = reserved_id(db_);
  ObjectId views = reserved_id(db_);
  // With a null object the setter takes the id passed in. The view table serves as the control: it
  // is set in the same way but must stay unmarked.
  ASSERT_EQ(hv_->setLayerTableId(&layers, nullptr), StatusOk);
  ASSERT_EQ(hv_->setLinetypeTableId(&linetypes, nullptr), StatusOk);
  ASSERT_EQ(hv_->setViewTableId(&views, nullptr), StatusOk);
  auto marked = [](ObjectId id) { return (id.entry()->flags & kIdModified) != 0; };

  ASSERT_EQ(hv_->setReferenceTablesFlag(0), StatusOk);  // unchanged: no mark
  EXPECT_FALSE(marked(layers));
  ASSERT_EQ(hv_->setReferenceTablesFlag(1), StatusOk);
  EXPECT_TRUE(marked(layers));
  EXPECT_TRUE(marked(linetypes));
  EXPECT_FALSE(marked(views));
}

TEST_F(HeaderVariablesTest, RecordIdsAreStoredUncheckedWhileNotCurrent) {
  // A local entry that belongs to no database, so any attempt to look it up or open it would show.
  // Storing it while not current must succeed all the same.
  IdEntry loose;  // an id of no database at all
  ASSERT_EQ(hv_->setCurrentLayerId(ObjectId(&loose)), StatusOk);
  ObjectId out;
  hv_->currentLayerId(&out);
  EXPECT_EQ(out, ObjectId(&loose));

  // Current, the record is opened first; an id that opens nothing changes nothing.
  setCurrent(true);
  // The new database has no layer at index 5, so the getter cannot turn the core's index into a
  // record and falls back on the stored id. The number also shows whether the refused call touched
  // the core.
  g_current_layer = 5;
  EXPECT_NE(hv_->setCurrentLayerId(kNullId), StatusOk);
  hv_->currentLayerId(&out);
  EXPECT_EQ(out, ObjectId(&loose));
  EXPECT_EQ(g_current_layer, 5);
  hv_->setCurrentLayerId(kNullId);  // keeps the fixture from seeing a dangling id
}

// While current, the layer is held in the core as a 16-bit index into the layer table, and the
// getter turns that index back into an id. The test covers both directions, the fallback for an
// index without a record, the undo image and the checks on the record.
TEST_F(HeaderVariablesTest, CurrentRecordIdsLiveInTheCoreAsRecordIndexes) {
  // A second layer beside the first one of the new database.
  auto* walls = static_cast<LayerRecordFacade*>(create_layer_record_facade());
  ASSERT_NE(walls, nullptr);
  ASSERT_EQ(walls->setName("WALLS"), StatusOk);
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(impl_->layerTable(&table, 1), StatusOk);
  ObjectId walls_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&walls_id, walls), StatusOk);
  // The record and its table are closed before the id is used, as the setter opens the record
  // itself while the database is current.
  ASSERT_EQ(walls->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ObjectId first_layer;
  ASSERT_EQ(impl_->recordIdAt(kLayerTableKind, 0, &first_layer), StatusOk);
  // Index 0 is the layer the database came with, so the new one is at index 1. The two ids must
  // differ, or the checks on switching between them would prove nothing.
  ASSERT_NE(first_layer, walls_id);

  set_undo_journal_recording(1);
  setCurrent(true);
  g_current_layer = 0;
  const int before = journal_records();
  ASSERT_EQ(hv_->setCurrentLayerId(walls_id), StatusOk);
  EXPECT_EQ(g_current_layer, 1);
  EXPECT_EQ(journal_records() - before, 1);
  // What is saved for undo is the old index as the core stores it, not the record's id.
  EXPECT_EQ(last_image_bytes(), bytes_of(int16_t{0}));
  ObjectId out;
  hv_->currentLayerId(&out);
  EXPECT_EQ(out, walls_id);
  g_current_layer = 0;  // what the core holds is the current layer
  hv_->currentLayerId(&out);
  EXPECT_EQ(out, first_layer);
  g_current_layer = 999;  // no record there: the stored id
  hv_->currentLayerId(&out);
  EXPECT_EQ(out, walls_id);

  // A layer that depends on another drawing cannot become current.
  DbObjectFacade* opened = nullptr;
  // The flag is set on the opened record, which is closed again so that the setter can open it in
  // its turn.
  ASSERT_EQ(open_object(&opened, walls_id, 1, 0), StatusOk);
  set_table_record_core_flags(table_record_impl_of(opened), kCoreFlagDependent);
  ASSERT_EQ(opened->close(), StatusOk);
  // Put back to 0, the index of the other layer, so that a setter which refused the record but
  // still changed the core would be caught.
  g_current_layer = 0;
  EXPECT_EQ(hv_->setCurrentLayerId(walls_id), StatusInvalidInput);
  EXPECT_EQ(g_current_layer, 0);

  // A record of another table is reported and taken all the same.
  ObjectId text_style;
  ASSERT_EQ(impl_->recordIdAt(kTextStyleTableKind, 0, &text_style), StatusOk);
  EXPECT_EQ(hv_->setCurrentLayerId(text_style), StatusOk);
  // Tells the fixture's base class to expect this one assertion report; the setter reports the
  // wrong table but still returns StatusOk.
  expectReports(ReportKind::Assertion, 1);
  // Read while not current so that the getter returns the stored id. While current it would look
  // up the core's index in the layer table.
  setCurrent(false);
  hv_->currentLayerId(&out);
  EXPECT_EQ(out, text_style);
}

// A table setter accepts either an id or an object. A given id must belong to this database. A
// given object is added when it has no database, is reported by its present id when it is already
// here, and is refused when it belongs elsewhere. A refusal leaves the stored id as it was.
TEST_F(HeaderVariablesTest, TableIdsMustBelongToTheDatabase) {
  ObjectId own = reserved_id(db_);
  ObjectId foreign = reserved_id(otherDatabase());
  ObjectId id;

  ObjectId kept;
  hv_->blockTableId(&kept);
  ObjectId null_id;
  // With neither an id nor an object there is nothing to store, which gives a status of its own,
  // distinct from that for a foreign id.
  EXPECT_EQ(hv_->setBlockTableId(&null_id, nullptr), StatusMissingArgument);
  EXPECT_EQ(hv_->setBlockTableId(&foreign, nullptr), StatusWrongDatabase);
  hv_->blockTableId(&id);
  EXPECT_EQ(id, kept);
  ASSERT_EQ(hv_->setBlockTableId(&own, nullptr), StatusOk);
  hv_->blockTableId(&id);
  EXPECT_EQ(id, own);
  // The database reads its table ids from this same header, so both ways of asking must agree.
  EXPECT_EQ(impl_->tableId(kBlockTableKind), own);

  // An object of no database is added to this one and its new id handed back.
  auto* fresh = new (interface_alloc(sizeof(PlainObject))) PlainObject;
  // Starts out null and is filled by the call, since an object is passed along with it.
  ObjectId given;
  ASSERT_EQ(hv_->setMainDictionaryId(&given, fresh), StatusOk);
  EXPECT_FALSE(given.isNull());
  EXPECT_EQ(fresh->database(), db_);
  hv_->mainDictionaryId(&id);
  EXPECT_EQ(id, given);
  ObjectId again;
  EXPECT_EQ(hv_->setGroupDictionaryId(&again, fresh), StatusOk);  // already ours: its id
  EXPECT_EQ(again, given);
  // The object is still open after being added and must be closed by the test.
  EXPECT_EQ(fresh->close(), StatusOk);

  auto* elsewhere = new (interface_alloc(sizeof(PlainObject))) PlainObject;
  ObjectId there;
  ASSERT_EQ(otherDatabase()->addObject(&there, elsewhere), StatusOk);
  ObjectId layers_before;
  hv_->layerTableId(&layers_before);
  ObjectId attempt;
  // Refusing the object must not store its id either, which the two comparisons below check: the
  // old id is still there and the foreign one is not.
  EXPECT_EQ(hv_->setLayerTableId(&attempt, elsewhere), StatusWrongDatabase);
  EXPECT_EQ(elsewhere->close(), StatusOk);
  hv_->layerTableId(&id);
  EXPECT_EQ(id, layers_before);
  EXPECT_NE(id, there);
  hv_->setBlockTableId(&kept, nullptr);

  // The database's own setter clears with the null id.
  EXPECT_EQ(impl_->setTableId(kBlockTableKind, kNullId), StatusOk);
  // The header's setter refuses a null id with StatusMissingArgument, so clearing a table id goes
  // through the database. Foreign ids are refused by both.
  EXPECT_TRUE(impl_->tableId(kBlockTableKind).isNull());
  EXPECT_EQ(impl_->setTableId(kBlockTableKind, foreign), StatusWrongDatabase);
}

TEST_F(HeaderVariablesTest, UnitSwitchRecomputesTheFactorsOnlyIntoTheFeetModes) {
  // The mode switch evaluates a unit expression, so the messages and the directory with the unit
  // definitions must be in place first.
  loadMessages();
  set_unit_search_path(testing::source_path("data/support").c_str());
  setCurrent(true);
  g_unit_flags = 2;
  g_drawing_unit_factor = 100.0;
  // Serves as a marker: any other value after the switch shows that the factor was computed anew.
  g_display_unit_factor = 1.0;
  g_length_unit_mode = 2;
  ASSERT_EQ(hv_->setLengthUnitMode(3), StatusOk);
  EXPECT_EQ(g_length_unit_mode, 3);
  // An ASSERT, because the relations below say nothing about the switch if the factor was never
  // recomputed.
  ASSERT_NE(g_display_unit_factor, 1.0) << "the unit expression of the switch did not parse: "
                                        << lookup_message(666, 2);
  // The area factor is the square of the length factor, and the input factor is its inverse up to
  // a fixed constant. Names follow the same pattern: input and display share one, and the area
  // name contains it.
  EXPECT_DOUBLE_EQ(g_area_unit_factor, g_display_unit_factor * g_display_unit_factor);
  EXPECT_DOUBLE_EQ(g_input_unit_factor * g_display_unit_factor, kUnitsInverseConstant);
  EXPECT_STREQ(g_display_unit_name, g_input_unit_name);
  EXPECT_NE(std::strstr(g_area_unit_name, g_input_unit_name), nullptr);

  // From one feet mode to the other, or with named units off, the factors stay.
  struct Case {
    int16_t flags, from, to;
  };
  // The rows differ from the recomputing switch, flags 2 from mode 2 to 3, in one respect each:
  // {2, 4, 3} starts in a feet mode, {0, 2, 3} has named units off, and {2, 2, 5} does not end in
  // a feet mode.
  for (const Case& c : {Case{2, 4, 3}, Case{0, 2, 3}, Case{2, 2, 5}}) {
    g_unit_flags = c.flags;
    g_length_unit_mode = c.from;
    // Set back to the marker for each row, since the switch at the top of the test has already
    // changed it.
    g_display_unit_factor = 1.0;
    ASSERT_EQ(hv_->setLengthUnitMode(c.to), StatusOk);
    EXPECT_EQ(g_display_unit_factor, 1.0) << c.flags << " " << c.from << "->" << c.to;
  }
}

TEST_F(HeaderVariablesTest, DimensionBlockNamesAreCheckedAndNoneBecomesEmpty) {
  EXPECT_EQ(hv_->setDimensionBlockName1("ARROW_1"), StatusOk);
  EXPECT_EQ(text_of(&HeaderVariables::dimensionBlockName1, hv_), "ARROW_1");
  EXPECT_EQ(hv_->setDimensionBlockName1(kNoBlockNameText), StatusOk);
  EXPECT_EQ(text_of(&HeaderVariables::dimensionBlockName1, hv_), kEmptyBlockNameText);
  // Tried both with and without the database being current: unlike the length limits on texts, the
  // check on characters does not depend on the core.
  EXPECT_EQ(hv_->setDimensionBlockName2("bad<name"), StatusInvalidInput);
  setCurrent(true);
  EXPECT_EQ(hv_->setDimensionBlockName2("bad<name"), StatusInvalidInput);
  EXPECT_EQ(hv_->setDimensionBlockName2("DOT"), StatusOk);
  EXPECT_STREQ(g_dimension_settings.block_names[1], "DOT");
}

// ---- Filing -----------------------------------------------------------------------------------

// Gives every variable a value of its own (as far as the setters allow) and compares two
// objects variable by variable.
struct Filler {
  HeaderVariables* hv;
  std::vector<ObjectId> ids;
  // Raised once for each variable, so neighbouring variables get different values and a reader
  // that swapped two of them would be noticed.
  int index = 0;

  // Goes round the ids in turn: with three ids, index 7 gives ids[1].
  ObjectId nextId() { return ids[static_cast<size_t>(index) % ids.size()]; }
  // The first value the setter takes that differs from the present one.
  void fillInt16(Status (HeaderVariables::*set)(int16_t), int16_t (HeaderVariables::*get)() const) {
    ++index;
    const int16_t present = (hv->*get)();
    // Unbounded variables take 100 + index, and the small numbers serve those with a narrow range.
    // For dragMode, which starts at 2, the larger values are refused, 2 is skipped as the present
    // value and 1 is taken. If nothing is accepted the variable keeps its value, which the count
    // in the binary filing test would reveal.
    for (int v : {100 + index, 5, 2, 1})
      if (v != present && (hv->*set)(static_cast<int16_t>(v)) == StatusOk) return;
  }
};

#define FILL_I16(n, N, d, c, f, chk, mode) fill.fillInt16(&HeaderVariables::set##N, &HeaderVariables::n);
// Takes the opposite of the default, so the flag is certain to differ from it. The comma operator
// keeps the two steps one statement.
#define FILL_FLAG(n, N, d, c, f, mode) ++fill.index, hv->set##N((d) ? 0 : 1);
#define FILL_BYTE(n, N, d, c, f, mode) hv->set##N(static_cast<uint8_t>(++fill.index));
// The half keeps the value above zero, so the variables that refuse zero accept it too.
#define FILL_REAL(n, N, d, c, f, chk, mode) hv->set##N(0.5 + ++fill.index);
#define FILL_P3(n, N, d, c, f, undo) ++fill.index, hv->set##N(Point3d(fill.index, fill.index + 0.25, -fill.index));
#define FILL_V3(n, N, d, c, f, undo) ++fill.index, hv->set##N(Vector3d(-fill.index, fill.index, 0.5));
#define FILL_P2(n, N, d, c, f, undo) ++fill.index, hv->set##N(Point2d(fill.index, fill.index * 2.0));
#define FILL_TEXT(n, N, d, c, f, size, max) \
  ++fill.index, hv->set##N(("NAME" + std::to_string(fill.index)).c_str());
#define FILL_DT(n, N, d, c, f, word) ++fill.index, hv->set##N(DateTimeImpl(fill.index * 1000, fill.index * 7));
#define FILL_COL(n, N, d, c, f, chk, mode) hv->set##N(static_cast<int16_t>(++fill.index));
#define FILL_HANDLE(n, N, d, c, f) hv->set##N(Handle64(1, static_cast<uint32_t>(++fill.index)));
// The ids have no objects behind them. This works only while the database is not current, when
// record ids are stored without being opened.
#define FILL_RID(n, N, d, c, f, kind, undo) ++fill.index, hv->set##N(fill.nextId());
#define FILL_OID(n, N, d, c, f) ++fill.index, hv->set##N(fill.nextId());

// Call it while the database is not current. The statuses of most setters are ignored, so the
// caller has to confirm that the values were taken, as the binary filing test does against a
// default object.
void fill_all(HeaderVariables* hv, const std::vector<ObjectId>& ids) {
  Filler fill{hv, ids};
  // The list calls one of these macros for each variable, chosen by the variable's type, so a
  // variable added to the list is filled without a change here. The macros use the local names hv
  // and fill.
  TR_HEADER_VARIABLES(FILL_I16, FILL_FLAG, FILL_BYTE, FILL_REAL, FILL_P3, FILL_V3, FILL_P2, FILL_TEXT, FILL_DT,
                      FILL_COL, FILL_HANDLE, FILL_RID, FILL_OID, TR_HEADER_SKIP)
  for (int kind = 1; kind <= kHeaderTableIdCount; ++kind) {
    // Kinds count from 1, and the remainder picks an id: with three ids, kind 4 gets ids[1].
    ObjectId id = ids[static_cast<size_t>(kind) % ids.size()];
    hv->setTableIdOfKind(kind, &id, nullptr);
  }
  hv->setDatabaseWord(0, 17);
  hv->setDatabaseWord(1, -4);
  for (int i = 0; i < 3; ++i) hv->setDatabaseId(i, ids[static_cast<size_t>(i + 1) % ids.size()]);
}

// Appends "name" to out for every filed (or, with unfiled, every) variable that differs.
#define SAME_SCALAR(n, N, d, c, f, ...) \
  if ((f || all) && a->n() != b->n()) out.push_back(#n);
// For getters that return their value through a pointer. The last argument is an expression over x
// and y, evaluated after both have been read. Variables that are not filed are skipped unless all
// is set.
#define SAME_OUT(type, n, f, equal)      \
  if (f || all) {                        \
    type x, y;                           \
    a->n(&x);                            \
    b->n(&y);                            \
    if (!(equal)) out.push_back(#n);     \
  }
#define SAME_P3(n, N, d, c, f, undo) SAME_OUT(Point3d, n, f, x.x == y.x && x.y == y.y && x.z == y.z)
#define SAME_V3(n, N, d, c, f, undo) SAME_OUT(Vector3d, n, f, x.x == y.x && x.y == y.y && x.z == y.z)
#define SAME_P2(n, N, d, c, f, undo) SAME_OUT(Point2d, n, f, x == y)
#define SAME_DT(n, N, d, c, f, word) SAME_OUT(DateTimeImpl, n, f, x.equals(y))
#define SAME_HANDLE(n, N, d, c, f) SAME_OUT(Handle64, n, f, x == y)
#define SAME_ID(n, N, d, c, f, ...) SAME_OUT(ObjectId, n, f, x == y)
// Null and empty count as equal here, unlike in text_of. Both strings are freed whether or not
// they differ.
#define SAME_TEXT(n, N, d, c, f, size, max)                          \
  if (f || all) {                                                    \
    char *x = nullptr, *y = nullptr;                                 \
    a->n(&x);                                                        \
    b->n(&y);                                                        \
    if (std::string(x ? x : "") != std::string(y ? y : "")) out.push_back(#n); \
    free_interface_string(&x);                                       \
    free_interface_string(&y);                                       \
  }

// The names come from the variable list itself, so a failure says which variable was lost. Table
// ids, database words and database ids lie outside that list and are compared whatever all says.
std::vector<std::string> differences(const HeaderVariables* a, const HeaderVariables* b, bool all) {
  std::vector<std::string> out;
  TR_HEADER_VARIABLES(SAME_SCALAR, SAME_SCALAR, SAME_SCALAR, SAME_SCALAR, SAME_P3, SAME_V3, SAME_P2, SAME_TEXT,
                      SAME_DT, SAME_SCALAR, SAME_HANDLE, SAME_ID, SAME_ID, TR_HEADER_SKIP)
  for (int kind = 1; kind <= kHeaderTableIdCount; ++kind)
    if (a->tableIdOfKind(kind) != b->tableIdOfKind(kind)) out.push_back("table kind " + std::to_string(kind));
  for (int i = 0; i < 2; ++i)
    if (a->databaseWord(i) != b->databaseWord(i)) out.push_back("database word " + std::to_string(i));
  for (int i = 0; i < 3; ++i)
    if (a->databaseId(i) != b->databaseId(i)) out.push_back("database id " + std::to_string(i));
  return out;
}

// Every variable turns into "+1", and the leading 0 below makes the whole a constant expression
// such as 0 +1 +1. The total thus follows the list by itself.
#define COUNT_ONE(...) +1
constexpr size_t kVariableCount =
    0 TR_HEADER_VARIABLES(COUNT_ONE, COUNT_ONE, COUNT_ONE, COUNT_ONE, COUNT_ONE, COUNT_ONE, COUNT_ONE, COUNT_ONE,
                          COUNT_ONE, COUNT_ONE, COUNT_ONE, COUNT_ONE, COUNT_ONE, TR_HEADER_SKIP);

// Each name is followed by a space, the last one too, which is why the binary filing test expects
// "table kind 4 " with a space at the end.
std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + " ";
  return s;
}

TEST_F(HeaderVariablesTest, BinaryFilingKeepsEveryFiledVariable) {
  const std::vector<ObjectId> ids = {reserved_id(db_), reserved_id(db_), reserved_id(db_)};
  fill_all(hv_, ids);
  // A second header of the same database that nobody has set. It is the measure for whether
  // filling changed a variable and for what unfiled variables should read back as.
  HeaderVariables defaults(impl_);
  // Every variable took a value of its own (the comparison below is not vacuous).
  EXPECT_EQ(differences(hv_, &defaults, true).size(), kVariableCount + kHeaderTableIdCount + 2 + 3)
      << joined(differences(hv_, &defaults, true));

  MemorySerializer file;
  ASSERT_EQ(hv_->writeBinary(&file), StatusOk);
  // Writing leaves the position at the end, so reading must start over from the beginning.
  file.rewind();
  HeaderVariables back(impl_);
  ASSERT_EQ(back.readBinary(&file), StatusOk);
  // The font-file table id and the five leading words are not filed: they keep their defaults.
  std::vector<std::string> diff = differences(hv_, &back, false);
  // The comparison leaves out variables not marked as filed, so the font-file table is the only
  // difference left. The checks below confirm that the skipped items kept their defaults.
  EXPECT_EQ(joined(diff), "table kind 4 ");
  // Guards against a reader that returns StatusOk without storing anything.
  EXPECT_TRUE(differences(&back, &defaults, true).size() > 150);
  EXPECT_EQ(back.drawingFormatCode(), defaults.drawingFormatCode());
  EXPECT_EQ(back.unitsSetting2(), defaults.unitsSetting2());
  EXPECT_TRUE(back.tableIdOfKind(kFontFileTableKind).isNull());
}

TEST_F(HeaderVariablesTest, DamagedBinaryBlockIsRefused) {
  MemorySerializer file;
  ASSERT_EQ(hv_->writeBinary(&file), StatusOk);
  const int32_t length = file.buffer().length();
  struct Case {
    const char* what;
    int32_t offset;  // byte flipped; -1 cuts the block short instead
  };
  // One byte is changed near the start, one near the end, and in the last case only the first half
  // of the block is kept. A length taken from the block just written keeps the closing offset
  // right when variables are added.
  for (const Case& c : {Case{"first sentinel", 3}, Case{"closing sentinel", length - 2}, Case{"cut short", -1}}) {
    SCOPED_TRACE(c.what);
    MemorySerializer damaged;
    std::vector<uint8_t> bytes(file.buffer().data(), file.buffer().data() + length);
    // Exclusive or with a nonzero number changes the byte whatever it was, so the damage is real
    // in each case.
    if (c.offset >= 0) bytes[static_cast<size_t>(c.offset)] ^= 0x5A;
    const size_t n = c.offset >= 0 ? bytes.size() : bytes.size() / 2;
    ASSERT_EQ(damaged.writeRaw(bytes.data(), static_cast<int32_t>(n)), StatusOk);
    damaged.rewind();
    HeaderVariables back(impl_);
    back.setDragMode(0);
    // Asks only for a failure and not for a particular status, since the three kinds of damage may
    // be noticed at different steps.
    EXPECT_NE(back.readBinary(&damaged), StatusOk);
  }
}

using testing::PairStore;

TEST_F(HeaderVariablesTest, TaggedFilingKeepsEveryFiledVariable) {
  const std::vector<ObjectId> ids = {reserved_id(db_), reserved_id(db_)};
  fill_all(hv_, ids);
  PairStore store;
  ASSERT_EQ(hv_->writeTagged(&store), StatusOk);
  // A pair that is not a variable ends the header: it is left for the caller.
  TypedValue end{};
  end.code = 0;
  // Added by hand after the variables, to act as the start of whatever follows the header in a
  // larger file.
  store.pairs.push_back(end);

  HeaderVariables back(impl_);
  ASSERT_EQ(back.readTagged(&store), StatusOk);
  EXPECT_EQ(store.errors, 0);
  // The next pair to be read is the one added last: the reader looked at it, saw that it was not a
  // variable name and did not consume it.
  EXPECT_EQ(store.next, store.pairs.size() - 1);
  // No exception here, unlike in the binary form: the tagged form also carries the font-file table
  // id.
  EXPECT_EQ(joined(differences(hv_, &back, false)), "");
}

TEST_F(HeaderVariablesTest, TaggedReaderRefusesUnknownNamesAndWrongValues) {
  struct Case {
    const char* what;
    const char* name;
    int16_t value_code;
  };
  // Each row breaks one thing. Code 70 carries an int16 and 40 a real, so the first row fails on
  // its name alone and the second on the type of its value. The -9999 means that no value pair is
  // written, so the name is the last pair in the store.
  const Case cases[] = {
      {"unknown name", "noSuchVariable", 70},
      {"real for an int16", "dragMode", 40},
      {"missing value", "filletRadius", -9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairStore store;
    TypedValue name{};
    name.code = 9;
    name.value.text = const_cast<char*>(c.name);
    store.writeItem(&name);
    if (c.value_code != -9999) {
      TypedValue value{};
      value.code = c.value_code;
      store.pairs.push_back(value);
    }
    HeaderVariables back(impl_);
    EXPECT_EQ(back.readTagged(&store), StatusTaggedInvalid);
    EXPECT_EQ(store.errors, 1);
    // The value is 2, the default, so the refused pair has not reached the variable.
    EXPECT_EQ(back.dragMode(), 2);
  }
}

// ---- The database's use of its header ---------------------------------------------------------

TEST_F(HeaderVariablesTest, DatabaseHandsOutHandlesFromTheHeaderSeed) {
  EXPECT_EQ(hv_->database(), impl_);
  // The seed is the next handle to be given out, not the last one used: nextHandle returns 0x400
  // itself and leaves 0x401 behind.
  ASSERT_EQ(hv_->setHandleSeed(Handle64(0, 0x400)), StatusOk);
  Handle64 handle;
  impl_->nextHandle(&handle);
  EXPECT_EQ(handle, Handle64(0, 0x400));
  Handle64 seed;
  hv_->handleSeed(&seed);
  EXPECT_EQ(seed, Handle64(0, 0x401));
  // Handing out a handle counts as a change, which the database remembers.
  EXPECT_FALSE(impl_->handlesUnchanged());
}

// A name pair longer than any variable name is refused as unknown, and is not copied past the
// reader's name buffer.
TEST_F(HeaderVariablesTest, TaggedReaderRefusesOverlongNames) {
  // The lengths lie just below, at and just above 64, with 300 as one far beyond it.
  for (size_t length : {63u, 64u, 65u, 300u}) {
    SCOPED_TRACE(length);
    // Begins with a real variable name and is padded to the exact length: for 63 that is 8 letters
    // and 55 times x. A reader that matched only the beginning would accept it. Lengths under 8
    // would make the subtraction wrap round.
    const std::string name = "dragMode" + std::string(length - 8, 'x');
    PairStore store;
    TypedValue pair{};
    pair.code = 9;
    pair.value.text = const_cast<char*>(name.c_str());
    store.writeItem(&pair);
    TypedValue value{};
    value.code = 70;
    // A valid value for dragMode and different from its default of 2, so a name wrongly taken for
    // dragMode would show in the last check.
    value.value.int16 = 1;
    store.writeItem(&value);
    HeaderVariables back(impl_);
    EXPECT_EQ(back.readTagged(&store), StatusTaggedInvalid);
    EXPECT_EQ(store.errors, 1);
    EXPECT_EQ(back.dragMode(), 2);
  }
}

}  // namespace
}  // namespace tracery
