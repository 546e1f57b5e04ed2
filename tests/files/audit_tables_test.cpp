/*
 * Damages symbol table records, header variables and single values, and checks how the audit
 * reports and repairs them. Most tests follow one path: they store a bad value past the usual
 * checks, run audit_command(0) and see a report without a change, run audit_command(1) and see the
 * repair, then audit once more and expect a clean drawing. The last run matters because a repair
 * must not leave a value that the audit itself would report. Other tests call the record and
 * descriptor checks directly, without the command. Messages gather in g_selection_output, so tests
 * clear it where an older message could satisfy a later check.
 */
#include "files/audit_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "model/values/dimension_variables.h"
#include "core/drawing_session.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "files/audit_command.h"
#include "files/audit_values.h"
#include "files/session_start.h"
#include "foundation/config_store.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_selection_output;

class AuditTablesTest : public SelectionTest {
 protected:
  // The base fixture has to be set up first, since the layer table is looked up in the current
  // drawing. The helpers below use layers_ without a check of their own.
  void SetUp() override {
    SelectionTest::SetUp();
    layers_ = current_table_id(kTableKindLayer);
    ASSERT_NE(layers_, nullptr);
  }
  // Appends a layer of the name with the flags; its index.
  int layer(const char* name, uint8_t flags) {
    const int index = layer_index_by_name(name, 1);
    EXPECT_GE(index, 0) << name;
    set_flags(index, flags);
    return index;
  }
  void set_flags(int index, uint8_t flags) {
    // Reads the whole record, changes it and puts it back, so the name and colour survive. The
    // upper four bits of the stored flags are kept: with 0x01 passed, a stored 0x40 becomes 0x41.
    CoreLayerRecord r;
    ASSERT_EQ(get_table_record(layers_, index, &r), 1);
    r.flags = static_cast<uint8_t>((r.flags & 0xF0) | flags);
    ASSERT_EQ(put_table_record(layers_, index, &r), StatusOk);
  }
  // Stores the name into the record as a damaged file could hold it: past the checks of a rename.
  void rename(const ObjectId* table, int index, const char* name) {
    // The table and the record are both opened for writing and closed again in reverse order, so
    // that the audit that follows can open them itself.
    DbObjectFacade* object = open_table(table, 1);
    ASSERT_NE(object, nullptr);
    DbObjectFacade* record = nullptr;
    ASSERT_EQ(table_impl_of(object)->getRecordAt(index, 1, &record, 1), StatusOk);
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
  }
  std::string name_of(const ObjectId* table, int index) {
    CoreRecordHead head;
    // This call answers -1 where the name was read, unlike get_table_record, whose answer for a
    // record that was read is 1.
    EXPECT_EQ(get_table_record_name(table, index, &head), -1);
    return head.name;
  }
  ObjectId* layers_ = nullptr;
};

// The later record keeps the name and the earlier one gives way, so the order in which the two
// layers are appended decides which of them is renamed.
TEST_F(AuditTablesTest, TheEarlierOfTwoLayersOfOneNameGetsAUniqueName) {
  const int first = layer("WALLS", 0x01);
  const int second = layer("DOORS", 0x01);
  rename(layers_, second, "WALLS");
  ASSERT_EQ(name_of(layers_, second), "WALLS") << "the duplicate did not reach the table";

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("Record     Value                Problem")) << g_selection_output;
  EXPECT_TRUE(printed("The name WALLS is used by a later layer record.")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 1, fixed: 0")) << g_selection_output;
  EXPECT_EQ(name_of(layers_, first), "WALLS") << "changed without fix mode";

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  const std::string renamed = name_of(layers_, first);
  // rfind with position 0 matches at the start of the string only, so this tests the prefix; the
  // rest of the name is made unique by the audit and is not fixed here.
  EXPECT_EQ(renamed.rfind("AUDIT_DUPLICATE_", 0), 0u) << renamed;
  EXPECT_TRUE(printed("The record is renamed " + renamed + ".")) << g_selection_output;
  EXPECT_EQ(name_of(layers_, second), "WALLS");
  // The new name has to pass the character rule too, or the next audit would report the record it
  // has just repaired.
  EXPECT_EQ(check_name_characters(renamed.c_str(), 1), 1) << renamed;

  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  EXPECT_FALSE(printed("Record     Value")) << g_selection_output;
}

TEST_F(AuditTablesTest, ASalvagedDrawingIsAuditedWithRepairsWhenItsSessionStarts) {
  const int first = layer("WALLS", 0x01);
  const int second = layer("DOORS", 0x01);
  rename(layers_, second, "WALLS");
  // An ordinary start audits nothing.
  g_recover_mode = 0;
  // The serial is raised before each start in this test, so that each one begins under a number of
  // its own.
  ++g_drawing_session_serial;
  ASSERT_EQ(begin_editing_session(0), 0);
  EXPECT_EQ(name_of(layers_, first), "WALLS");
  EXPECT_FALSE(printed("recovered drawing was audited")) << g_selection_output;

  // The loader's salvage bit survives into the start, which audits with fixes and reports it.
  g_recover_mode = kRecoverModeSalvaged;
  ++g_drawing_session_serial;
  ASSERT_EQ(begin_editing_session(0), 0);
  EXPECT_EQ(name_of(layers_, first).rfind("AUDIT_DUPLICATE_", 0), 0u) << g_selection_output;
  EXPECT_TRUE(printed("every problem found was repaired")) << g_selection_output;
  // The start uses up the salvage bit; left set, it would have a later start audit the drawing
  // again.
  EXPECT_EQ(g_recover_mode, 0);

  // A recovery start of a drawing with nothing wrong says so.
  g_selection_output.clear();
  ++g_drawing_session_serial;
  // g_recover_mode is 0 by now, so the audit comes from the argument 2 alone. The duplicate was
  // repaired by the start before, which is why nothing is found.
  ASSERT_EQ(begin_editing_session(2), 0);
  EXPECT_TRUE(printed("nothing needed repair")) << g_selection_output;
}

TEST_F(AuditTablesTest, HeaderVariablesOutsideWhatTheyMayHoldAreListedAndInFixModeReset) {
  // These are globals of the drawing header, so their values are kept here and put back at the end
  // of the test.
  const double text_height = g_text_height;
  const Point3 base = g_model_space.base_point;
  const int16_t colour = g_current_colour;
  // A clean header: no header heading.
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  EXPECT_FALSE(printed("Header     Variable")) << g_selection_output;

  // Each value breaks a different rule: 0 is not above 0, one coordinate is not a number, and 300
  // lies beyond the highest colour, 256.
  g_text_height = 0.0;
  g_model_space.base_point.y = std::numeric_limits<double>::quiet_NaN();
  g_current_colour = 300;
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("Header     Variable")) << g_selection_output;
  EXPECT_TRUE(printed("Header: the text height is 0, it must be a number above 0 (default 0.2).")) << g_selection_output;
  // The whole point is printed although y alone is bad, and it counts as one problem, which gives
  // 3 in total.
  EXPECT_TRUE(printed("the model base point is 0,not a number,0")) << g_selection_output;
  EXPECT_TRUE(printed("the current colour is 300, it must be a colour number from 0 to 256 (default 256)."))
      << g_selection_output;
  EXPECT_TRUE(printed("Some header variables of the drawing had values outside")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 3, fixed: 0")) << g_selection_output;
  EXPECT_EQ(g_text_height, 0.0) << "changed without fix mode";
  EXPECT_EQ(g_current_colour, 300);

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(g_text_height, 0.2);
  EXPECT_EQ(g_model_space.base_point.y, 0.0);
  EXPECT_EQ(g_current_colour, kColourByLayer);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  g_text_height = text_height;
  g_model_space.base_point = base;
  g_current_colour = colour;
}

TEST_F(AuditTablesTest, NamesAreCheckedOnlyOnLiveRecordsWithTheirFlag) {
  // Without flag 0x01 the name rule does not apply; an erased duplicate is no duplicate.
  const int plain = layer("PLAIN", 0x00);
  // This layer is appended right after PLAIN, so its index is plain + 1, which the second half of
  // the test relies on.
  rename(layers_, layer("OTHER", 0x00), "PLAIN");
  const int gone = layer("GONE", 0x01);
  const int live = layer("LIVE", 0x01);
  rename(layers_, live, "GONE");
  ASSERT_EQ(erase_table_record(layers_, gone), StatusOk);
  // Run in fix mode on purpose: a rule applied too widely would rename a record here, and the two
  // name checks below would show it.
  EXPECT_EQ(audit_command(1), kAuditClean) << g_selection_output;
  EXPECT_EQ(name_of(layers_, plain), "PLAIN");
  EXPECT_EQ(name_of(layers_, live), "GONE");
  // The same pair, both live, is found.
  set_flags(plain, 0x01);
  // The name is stored again so that the pair does not depend on the earlier steps; with flag 0x01
  // on both records the name rule now applies to them.
  rename(layers_, plain + 1, "PLAIN");
  set_flags(plain + 1, 0x01);
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("The name PLAIN is used by a later layer record.")) << g_selection_output;
}

TEST_F(AuditTablesTest, ANameWithABlankIsReportedInColumnsAndRenamed) {
  const int index = layer("HALL", 0x01);
  rename(layers_, index, "HALL WAY");
  ASSERT_EQ(name_of(layers_, index), "HALL WAY") << "the bad name did not reach the table";
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  // The report already offers a new name without fix mode, but the record keeps its old one until
  // audit_command(1). The text is matched up to the prefix, as the rest of the name is generated.
  EXPECT_TRUE(printed("Name       HALL WAY             has characters a name may not have; new name AUDIT_RENAMED_"))
      << g_selection_output;
  EXPECT_EQ(name_of(layers_, index), "HALL WAY");
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(name_of(layers_, index).rfind("AUDIT_RENAMED_", 0), 0u) << name_of(layers_, index);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditTablesTest, TheFirstApplicationNameMustBeTheProgramsOwn) {
  const ObjectId* apps = current_table_id(kTableKindAppName);
  ASSERT_NE(apps, nullptr);
  ASSERT_GT(table_record_count(apps), 0);
  // The right name is taken from the undamaged record, so the test does not have to spell it out.
  const std::string own = name_of(apps, 0);
  rename(apps, 0, "OTHER");
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("The first application name is OTHER, not the program's own.")) << g_selection_output;
  EXPECT_EQ(name_of(apps, 0), "OTHER");
  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_TRUE(printed("It is renamed " + own + ".")) << g_selection_output;
  EXPECT_EQ(name_of(apps, 0), own);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

// The answer is 1 for a record without problems and for one whose problems were all fixed, and 0
// while something is left. The name of the damaged layer must not appear in the output, with or
// without the fix.
TEST_F(AuditTablesTest, OneRecordIsAuditedSilentlyAndAnswersWhetherAllWasFixed) {
  const int first = layer("ROOF", 0x01);
  rename(layers_, layer("FLOOR", 0x01), "ROOF");
  const int clean = layer("STAIRS", 0x01);
  EXPECT_EQ(audit_table_record(clean, layers_, 0), 1);
  EXPECT_EQ(audit_table_record(first, layers_, 0), 0);
  EXPECT_EQ(name_of(layers_, first), "ROOF");
  EXPECT_EQ(audit_table_record(first, layers_, 1), 1);
  EXPECT_NE(name_of(layers_, first), "ROOF");
  EXPECT_FALSE(printed("ROOF")) << g_selection_output;
  // No report place: nothing is checked and the answer is 0.
  rename(layers_, first, "ROOF");
  // The report is to go to a file beside the drawing, whose folder the test has not created. Fix
  // mode is on, so the unchanged name proves that the check never began.
  set_drawing_name((tempDir() + "/missing/plan.trd").c_str());
  set_audit_options(kAuditReportToFile);
  EXPECT_EQ(audit_table_record(first, layers_, 1), 0);
  EXPECT_EQ(name_of(layers_, first), "ROOF");
}

TEST_F(AuditTablesTest, NewNamesNeverRepeatAndTableNamesCoverEveryKind) {
  char a[64], b[64];
  // The same prefix is used twice, so the difference can come only from the part added to it.
  make_unique_record_name(a, sizeof a, "P_");
  make_unique_record_name(b, sizeof b, "P_");
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::strncmp(a, "P_", 2), 0);
  for (int kind = kTableKindBlock; kind <= kTableKindViewportEntity; ++kind) EXPECT_STRNE(table_name_text(kind), "");
  char q[80];
  qualified_record_name(q, sizeof q, kTableKindLayer, "WALLS");
  EXPECT_STREQ(q, "layer: WALLS");
  // 12 is not a table kind with a name, and asking for it is a fatal error, not an empty text. The
  // report is then declared as expected, one of the fatal kind.
  EXPECT_THROW(table_name_text(12), testing::FatalErrorThrown);
  expectReports(ReportKind::Fatal, 1);
}

TEST_F(AuditTablesTest, RecordFieldsOutsideTheirDomainAreReportedAndReset) {
  // With flags 0x00 the name rule stays out of this test, so the count of 3 comes from the fields
  // alone: one in the layer and two in the text style.
  const int index = layer("BEAMS", 0x00);
  CoreLayerRecord r;
  ASSERT_EQ(get_table_record(layers_, index, &r), 1);
  r.colour = 0;
  ASSERT_EQ(put_table_record(layers_, index, &r), StatusOk);
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  CoreTextStyleRecord style;
  ASSERT_EQ(get_table_record(styles, 0, &style), 1);
  // The two limits differ: a width factor of 0 is already wrong, while a fixed height may be 0 and
  // is wrong only below it.
  style.widthFactor = 0.0;
  style.fixedHeight = -2.0;
  ASSERT_EQ(put_table_record(styles, 0, &style), StatusOk);

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("layer: BEAMS: the colour is 0, it must be a colour of 1 to 255, negative while the layer is "
                      "off (default 7).")) << g_selection_output;
  EXPECT_TRUE(printed(": the width factor is 0, it must be a number above 0 (default 1).")) << g_selection_output;
  EXPECT_TRUE(printed(": the fixed height is -2, it must be a number of 0 or more (default 0).")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 3, fixed: 0")) << g_selection_output;
  ASSERT_EQ(get_table_record(layers_, index, &r), 1);
  EXPECT_EQ(r.colour, 0) << "changed without fix mode";

  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  // The records are read again because r and style are copies that do not follow a repair in the
  // table.
  ASSERT_EQ(get_table_record(layers_, index, &r), 1);
  EXPECT_EQ(r.colour, 7);
  ASSERT_EQ(get_table_record(styles, 0, &style), 1);
  EXPECT_EQ(style.widthFactor, 1.0);
  EXPECT_EQ(style.fixedHeight, 0.0);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  // An off layer (negative colour) is no problem.
  r.colour = -5;
  ASSERT_EQ(put_table_record(layers_, index, &r), StatusOk);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

// One damage of a field that a descriptor guards: made, then read back.
struct FieldCase {
  const char* name;
  // A case needs no step to undo its damage, because the audit in fix mode does that; the clean
  // audit at the end of a round is also the starting point of the next.
  std::function<void()> damage;
  const char* reported;
  std::function<bool()> repaired;
};

template <typename Record>
Record record_of(int kind, int index) {
  // Returns a copy, so a change to it reaches the table only through put_table_record. A failed
  // read is noted with EXPECT, since ASSERT cannot be used in a function that returns a value.
  Record r;
  EXPECT_EQ(get_table_record(current_table_id(kind), index, &r), 1) << kind << " " << index;
  return r;
}
template <typename Record>
void change_record(int kind, int index, const std::function<void(Record&)>& change) {
  // Record cannot be deduced from a lambda passed as a std::function, so callers name the type;
  // that also lets their lambdas take auto&.
  Record r = record_of<Record>(kind, index);
  change(r);
  ASSERT_EQ(put_table_record(current_table_id(kind), index, &r), StatusOk);
}

TEST_F(AuditTablesTest, TheStandardLinetypeDimensionStylesAndHeaderIndicesAreChecked) {
  ASSERT_STREQ(record_of<CoreLinetypeRecord>(kTableKindLinetype, 0).name, kContinuousLinetypeName);
  const ObjectId* styles = current_table_id(kTableKindDimensionStyle);
  // The dimension style cases need a record at index 0. In an empty table that index is also the
  // next free one, and the default settings keep the added style from being reported itself.
  if (table_record_count(styles) == 0) {
    CoreDimStyleRecord style;
    std::strcpy(style.name, "PLAIN");
    const DimensionVariables defaults;
    dimension_variables_to_settings(defaults, &style.settings);
    ASSERT_EQ(put_table_record(styles, 0, &style), StatusOk);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Read before any damage, as the value the repair has to bring back.
  const double text_height = record_of<CoreDimStyleRecord>(kTableKindDimensionStyle, 0).settings.reals[9];
  // The damage falls into two groups: fields of record 0 in a table, and current indices of the
  // header that point past the end of their tables. A bad layer or text style index goes back to
  // 0, but a bad linetype index goes back to by layer.
  const FieldCase cases[] = {
      {"standard linetype description",
       [] { change_record<CoreLinetypeRecord>(kTableKindLinetype, 0, [](auto& r) { std::strcpy(r.description, "Dashes"); }); },
       "the description is Dashes, it must be the value of the standard linetype (default Solid line).",
       [] { return std::strcmp(record_of<CoreLinetypeRecord>(kTableKindLinetype, 0).description, "Solid line") == 0; }},
      {"standard linetype alignment",
       [] { change_record<CoreLinetypeRecord>(kTableKindLinetype, 0, [](auto& r) { r.alignment = 66; }); },
       "the alignment is 66", [] { return record_of<CoreLinetypeRecord>(kTableKindLinetype, 0).alignment == 65; }},
      {"dimension style real",
       [nan] { change_record<CoreDimStyleRecord>(kTableKindDimensionStyle, 0, [nan](auto& r) { r.settings.reals[9] = nan; }); },
       "the text height is not a number",
       [text_height] { return record_of<CoreDimStyleRecord>(kTableKindDimensionStyle, 0).settings.reals[9] == text_height; }},
      {"current layer", [] { g_current_layer = 99; }, "the current layer is 99, it must be the index of a layer",
       [] { return g_current_layer == 0; }},
      {"current text style", [] { g_current_text_style = 40; }, "the current text style is 40",
       [] { return g_current_text_style == 0; }},
      {"current linetype", [] { g_current_linetype = 500; },
       "the current linetype is 500, it must be by layer, by block or the index of a linetype",
       [] { return g_current_linetype == kLinetypeByLayer; }},
  };
  // The drawing has to be clean before the first case, or a problem already there would be taken
  // for the damage.
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  for (const FieldCase& k : cases) {
    SCOPED_TRACE(k.name);
    k.damage();
    g_selection_output.clear();
    EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
    EXPECT_TRUE(printed(k.reported)) << g_selection_output;
    // This works for the value that is not a number as well, since such a value compares unequal
    // to the text height.
    EXPECT_FALSE(k.repaired()) << "changed without fix mode";
    g_selection_output.clear();
    EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
    EXPECT_TRUE(k.repaired()) << g_selection_output;
    g_selection_output.clear();
    EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  }
  // Another linetype may have any description and dashes.
  const ObjectId* linetypes = current_table_id(kTableKindLinetype);
  // Index 0 alone is held to the standard description and alignment. The pattern length matches
  // the dashes, 0.5 + 0.25 = 0.75 with the gap stored as a negative length.
  CoreLinetypeRecord dashed;
  std::strcpy(dashed.name, "DASHED");
  std::strcpy(dashed.description, "__ __");
  dashed.dashCount = 2;
  dashed.dashLengths[0] = 0.5;
  dashed.dashLengths[1] = -0.25;
  dashed.patternLength = 0.75;
  ASSERT_EQ(put_table_record(linetypes, table_record_count(linetypes), &dashed), StatusOk);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditTablesTest, ADescriptorIsCountedSilentlyAndOneWithoutTestIsNeverReported) {
  double width = 0.0;
  const double zero = 0.0, one = 1.0;
  // The descriptor points at width, so a repair writes the local variable directly. real_above
  // compares it with zero, and reset_to_default puts one in its place.
  const ValueDescriptor checked{"width", &width, AuditValueKind::Real, 2, real_above, &zero, &one, reset_to_default};
  AuditContext c;
  EXPECT_EQ(check_value_descriptor(checked, c, 1), 1);
  EXPECT_EQ(c.found, 1);
  EXPECT_EQ(c.fixed, 0);
  EXPECT_EQ(width, 0.0);
  EXPECT_TRUE(g_selection_output.empty()) << g_selection_output;
  // The same context is used on, so its counts add up over the calls, and fix mode stays on for
  // the rest of the test.
  c.fix = true;
  EXPECT_EQ(check_value_descriptor(checked, c, 1), 1);
  EXPECT_EQ(width, 1.0);
  EXPECT_EQ(c.fixed, 1);
  // The value is now 1 and passes, so nothing is printed even though this call is not silent.
  EXPECT_EQ(check_value_descriptor(checked, c, 0), 0);
  const ValueDescriptor unchecked{"width", &width, AuditValueKind::Real, 2, nullptr, nullptr, &zero, reset_to_default};
  // -1 would fail the limit above 0 used before, but without a test function the value is neither
  // reported nor reset, even in fix mode.
  width = -1.0;
  EXPECT_EQ(check_value_descriptor(unchecked, c, 0), 0);
  EXPECT_EQ(width, -1.0);
  EXPECT_TRUE(g_selection_output.empty()) << g_selection_output;

  // Letters are raised to capitals, and the blank and the bar each become an underscore, so the
  // length stays at 10 and the repair fits the buffer.
  char name[32] = "Hall way|2";
  const ValueDescriptor named{"name", name, AuditValueKind::Text, 9, valid_record_name, nullptr, nullptr,
                              fix_name_characters};
  EXPECT_EQ(check_value_descriptor(named, c, 1), 1);
  EXPECT_STREQ(name, "HALL_WAY_2");
  // The repaired name passes its own test, so a second call finds nothing more to change.
  EXPECT_EQ(check_value_descriptor(named, c, 1), 0);
  char empty[4] = "";
  // The repair is called directly, and the descriptor needs no test for that. Four bytes leave
  // room for the underscore and the closing zero.
  fix_name_characters({"name", empty, AuditValueKind::Text, 9, nullptr, nullptr, nullptr, nullptr});
  EXPECT_STREQ(empty, "_");

  const int linetypes = kTableKindLinetype;
  // Both sides of the range are tried: -1 lies before the first record and 900 past the last, and
  // both are answered with 0. The index and the table kind are passed by address.
  for (const int16_t index : {int16_t{-1}, int16_t{900}}) EXPECT_EQ(readable_table_index(&index, &linetypes), 0) << index;
  const int16_t first = 0;
  EXPECT_EQ(readable_table_index(&first, &linetypes), 1);
}

}  // namespace
}  // namespace tracery
