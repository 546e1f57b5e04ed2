// The database facade's header-variable accessors: each name reaches its variable, the
// variable's rules hold through the facade, and the core copies follow only while the database
// is current.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "api/facade.h"
#include "api/pair_value.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/header_transfer.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "drawing/header_globals.h"
#include "foundation/geometry_values.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "model/values/colour_value.h"
#include "model/values/dimension_variables.h"
#include "platform/runtime_objects.h"
#include "store/handle64.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

// Lets a test switch db_ between being the current database and not, because the accessors behave
// differently in the two states.
class DatabaseHeaderAccessTest : public testing::DatabaseTest {
 protected:
  // The globals let go of db_ before the base class tears down, so none of them is left pointing
  // into a database that is gone. The header globals are shared by the whole process, so they are
  // reset too, or one test's settings would leak into the next.
  void TearDown() override {
    setCurrent(false);
    reset_header_globals_state();
    DatabaseTest::TearDown();
  }
  // The three globals describe one database and must change together. With only some of them set,
  // the facade and the core could disagree about which database is current.
  void setCurrent(bool on) {
    g_current_database = on ? db_ : nullptr;
    g_current_database_impl = on ? database_impl_of(db_) : nullptr;
    g_current_header_variables = on ? header() : nullptr;
  }
  HeaderVariables* header() { return database_impl_of(db_)->headerVariables(); }
};

// The interface names reach the variables they stand for (read back under the variable's own
// name), for each kind of value.
TEST_F(DatabaseHeaderAccessTest, InterfaceNamesReachTheirVariables) {
  // Values are written through the facade and read through this pointer, or the other way round,
  // so an accessor wired to the wrong variable shows up.
  HeaderVariables* h = header();
  ASSERT_EQ(db_->setHeaderShortA(23), StatusOk);
  EXPECT_EQ(h->drawingFormatCode(), 23);
  ASSERT_EQ(db_->setObjectSaveMode(2), StatusOk);
  EXPECT_EQ(h->objectModelMode(), 2);
  ASSERT_EQ(db_->setKeepDependentLayerProperties(1), StatusOk);
  EXPECT_EQ(h->referenceTablesFlag(), 1);
  ASSERT_EQ(db_->setLinetypeScale(3.5), StatusOk);
  EXPECT_EQ(h->globalLinetypeScale(), 3.5);
  EXPECT_EQ(db_->linetypeScale(), 3.5);
  // The global scale and the scale for new entities are separate variables. The different values,
  // 3.5 and 0.25, would expose a mix-up of the two.
  ASSERT_EQ(db_->setNewEntityLinetypeScale(0.25), StatusOk);
  EXPECT_EQ(db_->currentLinetypeScale(), 0.25);

  ASSERT_EQ(db_->setExtentsMin(Point3d(1, 2, 3)), StatusOk);
  // The facade's name differs from the variable's here: this point is the sheet's minimum extent.
  // It is set right after the model's minimum with other numbers, so that swapped variables would
  // be noticed.
  ASSERT_EQ(db_->setViewPointA(Point3d(4, 5, 6)), StatusOk);
  Point3d p;
  h->modelExtentsMin(&p);
  EXPECT_TRUE(p.isEqualTo(Point3d(1, 2, 3)));
  h->sheetExtentsMin(&p);
  EXPECT_TRUE(p.isEqualTo(Point3d(4, 5, 6)));
  EXPECT_TRUE(db_->extentsMin(&p)->isEqualTo(Point3d(1, 2, 3)));
  // This is a two-dimensional point and lands in the sheet's minimum limits, not in the extents
  // set above.
  ASSERT_EQ(db_->setPlanePointC(Point2d(7, 8)), StatusOk);
  Point2d q;
  h->sheetLimitsMin(&q);
  EXPECT_EQ(q.x, 7);
  EXPECT_EQ(q.y, 8);
  ASSERT_EQ(db_->setModelCoordinateYAxis(Vector3d(0, 0, 1)), StatusOk);
  Vector3d v;
  h->modelCoordSysYAxis(&v);
  EXPECT_EQ(v.z, 1);

  char* text = nullptr;
  ASSERT_EQ(db_->setHeaderTextC("site plan"), StatusOk);
  // The getter allocates a copy of the text, which the caller must give back with
  // free_interface_string.
  ASSERT_EQ(db_->headerTextC(&text), StatusOk);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "site plan");
  free_interface_string(&text);

  PairValue stamp;
  // The pair is a day number and the milliseconds within it. Both halves are checked in the stored
  // variable and again on the way back, since either could be lost or swapped in the conversion.
  stamp.set(2460000, 4321);
  ASSERT_EQ(db_->setTimeStampB(stamp), StatusOk);
  DateTimeImpl stored;
  h->lastUpdateTime(&stored);
  EXPECT_EQ(stored.day(), 2460000);
  EXPECT_EQ(stored.milliseconds(), 4321);
  PairValue back;
  EXPECT_EQ(db_->timeStampB(&back)->dayNumber(), 2460000);
  EXPECT_EQ(back.milliseconds(), 4321);

  OwningPointer colour;
  ASSERT_EQ(colour.setColourIndex(3), StatusOk);
  ASSERT_EQ(db_->setDimTextColour(colour), StatusOk);
  EXPECT_EQ(h->dimensionColour3(), 3);
  OwningPointer read;
  EXPECT_EQ(db_->dimTextColour(&read)->colourIndex(), 3);
  // The current colour must still be 256 after the dimension text colour became 3, which shows
  // that the two do not share a variable.
  EXPECT_EQ(db_->currentColour(&read)->colourIndex(), 256);

  Handle64 seed;
  // The seed is read by both routes with no object added in between, so the two handles have to be
  // equal.
  db_->handleSeed(&seed);
  Handle64 direct;
  h->handleSeed(&direct);
  EXPECT_TRUE(seed.equals(direct));

  ObjectId layer;
  EXPECT_FALSE(db_->currentLayerId(&layer)->isNull());
  ObjectId direct_layer;
  h->currentLayerId(&direct_layer);
  EXPECT_EQ(layer, direct_layer);
}

// The dimension variables carry the meanings of the dimension-style record's variables of the
// same names: what the facade sets while current is what a style made from the current settings
// holds under that variable's group code.
TEST_F(DatabaseHeaderAccessTest, DimensionVariablesMatchTheStyleRecordsVariables) {
  // The setters fill g_dimension_settings only while the database is current, and the style below
  // is built from those settings.
  setCurrent(true);
  struct Case {
    const char* what;
    std::function<Status()> set;
    int16_t group;
    double value;
  };
  const Case cases[] = {
      {"arrow size", [&] { return db_->setDimArrowSize(0.75); }, 41, 0.75},
      {"overall scale", [&] { return db_->setDimOverallScale(2.0); }, 40, 2.0},
      {"text height", [&] { return db_->setDimTextHeight(0.4); }, 140, 0.4},
      {"text gap", [&] { return db_->setDimTextGap(0.09); }, 147, 0.09},
      {"tolerance", [&] { return db_->setDimToleranceEnabled(1); }, 71, 1},
      {"second extension line", [&] { return db_->setDimSuppressSecondExtensionLine(1); }, 76, 1},
      {"alternate units", [&] { return db_->setDimAlternateUnitsEnabled(1); }, 170, 1},
      {"text justification", [&] { return db_->setDimTextJustification(3); }, 280, 3},
      {"first dimension line", [&] { return db_->setDimSuppressFirstDimensionLine(1); }, 281, 1},
      {"fit mode", [&] { return db_->setDimFitMode(2); }, 287, 2},
      {"user text", [&] { return db_->setDimUserPositionedText(1); }, 288, 1},
      {"unit format", [&] { return db_->setDimUnitFormat(4); }, 270, 4},
      {"angular format", [&] { return db_->setDimAngularUnitFormat(1); }, 275, 1},
      {"alternate tolerance places", [&] { return db_->setDimAlternateToleranceDecimalPlaces(3); }, 274, 3},
      {"tolerance justification", [&] { return db_->setDimToleranceJustification(2); }, 283, 2},
      {"tolerance zero suppression", [&] { return db_->setDimToleranceZeroSuppression(3); }, 284, 3},
      {"force text inside", [&] { return db_->setDimForceTextInside(1); }, 174, 1},
      {"suppress outside lines", [&] { return db_->setDimSuppressOutsideLines(1); }, 175, 1},
  };
  // Every value is set before any is compared, so a setter that writes into another's slot is
  // caught as well.
  for (const Case& c : cases) ASSERT_EQ(c.set(), StatusOk) << c.what;
  DimensionVariables style;
  ASSERT_EQ(dimension_settings_to_variables(g_dimension_settings, &style), StatusOk);
  for (const Case& c : cases) {
    // The group code tells whether the style keeps a real or an integer. For example, group 41 is
    // read back as the real 0.75, while the integer 1 under group 71 is widened to 1.0 so that one
    // comparison serves both.
    const DimensionVariableKind kind = dimension_variable_kind(c.group);
    const double held =
        kind == DimensionVariableKind::Real ? style.real(c.group) : static_cast<double>(style.integer(c.group));
    EXPECT_EQ(held, c.value) << c.what;
  }

  ASSERT_EQ(db_->setDimTextPostfix("<> mm"), StatusOk);
  char* text = nullptr;
  ASSERT_EQ(db_->dimTextPostfix(&text), StatusOk);
  EXPECT_STREQ(text, "<> mm");
  free_interface_string(&text);
  // The core keeps this text in slot 0 of its texts, so the string must arrive there as well as
  // come back through the getter.
  EXPECT_STREQ(g_dimension_settings.texts[0], "<> mm");

  // Settings the style keeps as several values are taken as given, not cut to 0 or 1: read back
  // while current, held by the style, and kept by a save and reopen.
  struct Whole {
    const char* what;
    std::function<Status(int)> set;
    std::function<int(DatabaseFacade*)> get;
    int16_t group;
    int value;
  };
  const Whole wholes[] = {
      {"zero suppression", [&](int v) { return db_->setDimZeroSuppression(static_cast<int8_t>(v)); },
       [](DatabaseFacade* d) { return static_cast<int>(d->dimZeroSuppression()); }, 78, 12},
      {"text above line", [&](int v) { return db_->setDimTextAboveLine(static_cast<int8_t>(v)); },
       [](DatabaseFacade* d) { return static_cast<int>(d->dimTextAboveLine()); }, 77, 2},
      {"alternate places", [&](int v) { return db_->setDimAlternateDecimalPlaces(static_cast<int8_t>(v)); },
       [](DatabaseFacade* d) { return static_cast<int>(d->dimAlternateDecimalPlaces()); }, 171, 4},
  };
  // The values 12, 2 and 4 are all above 1, so a setter that treated its argument as a flag would
  // turn each into 1 and fail the checks below.
  for (const Whole& w : wholes) ASSERT_EQ(w.set(w.value), StatusOk) << w.what;
  // The style is filled again because it holds a copy of the settings as they were before these
  // three changes.
  ASSERT_EQ(dimension_settings_to_variables(g_dimension_settings, &style), StatusOk);
  for (const Whole& w : wholes) {
    EXPECT_EQ(w.get(db_), w.value) << w.what;
    EXPECT_EQ(style.integer(w.group), w.value) << w.what;
  }
  // The core alone changes when a dimension style is made current: the save (with the hooks the
  // program's start installs, the core loaded as a make-current does) takes the live value.
  install_table_hooks();
  // Loading copies the header into the core, so it must come before the direct change below. Done
  // afterwards, it would replace the 3 with the header's value.
  ASSERT_EQ(load_header_into_core(header()), StatusOk);
  // Slot 6 is the one that dimTextAboveLine reads while the database is current. The facade last
  // set 2, so a 3 in the reopened file can only come from the core at the time of the save.
  g_dimension_settings.flags[6] = 3;
  EXPECT_EQ(db_->dimTextAboveLine(), 3);
  const std::string path = tempPath("whole.dwg");
  ASSERT_EQ(database_impl_of(db_)->saveToPath(path.c_str(), 1), StatusOk);
  // The reopened database is not the current one, so its getters answer from its own header and
  // not from the core's live settings.
  auto* again = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
  ASSERT_EQ(again->readDrawingFile(path.c_str(), 0, "rb"), StatusOk);
  EXPECT_EQ(again->dimZeroSuppression(), 12);
  EXPECT_EQ(again->dimTextAboveLine(), 3);
  EXPECT_EQ(again->dimAlternateDecimalPlaces(), 4);
  delete_runtime_object(again);
}

// Each case makes one call and names the status it must give. The order matters, because the
// checks after the loop expect the last accepted value of each variable to have survived the
// refused calls that follow it.
TEST_F(DatabaseHeaderAccessTest, RulesOfTheVariablesHoldThroughTheFacade) {
  struct Case {
    const char* what;
    std::function<Status()> set;
    Status expected;
  };
  // The ranges can have gaps: surface fit takes 5, 6 and 8 but not 7. For the draw bits, 0x64 is
  // 0x40 + 0x20 + 4, so its low three bits hold 4 and bit 3 is clear. It passes, whereas 0x08 sets
  // bit 3 and 5 is a refused low value.
  const Case cases[] = {
      {"drag mode 2", [&] { return db_->setDragMode(2); }, StatusOk},
      {"drag mode 3", [&] { return db_->setDragMode(3); }, StatusOutOfRange151},
      {"surface fit 5", [&] { return db_->setSurfaceFitType(5); }, StatusOk},
      {"surface fit 6", [&] { return db_->setSurfaceFitType(6); }, StatusOk},
      {"surface fit 8", [&] { return db_->setSurfaceFitType(8); }, StatusOk},
      {"surface fit 7", [&] { return db_->setSurfaceFitType(7); }, StatusInvalidInput},
      {"draw bits 0x64", [&] { return db_->setEntityDrawBits(0x64); }, StatusOk},
      {"draw bits with bit 3", [&] { return db_->setEntityDrawBits(0x08); }, StatusInvalidInput},
      {"draw bits shape 5", [&] { return db_->setEntityDrawBits(5); }, StatusInvalidInput},
      {"text height 0.3", [&] { return db_->setCurrentTextHeight(0.3); }, StatusOk},
      {"text height 0", [&] { return db_->setCurrentTextHeight(0.0); }, StatusInvalidInput},
      {"byte setting 3", [&] { return db_->setDimFitMode(3); }, StatusOk},
  };
  // The rules are run twice, because a current database also passes values on to the core and must
  // refuse the same input with the same status.
  for (bool current : {false, true}) {
    setCurrent(current);
    for (const Case& c : cases)
      EXPECT_EQ(c.set(), c.expected) << c.what << (current ? " (current)" : " (not current)");
    // A refused value changes nothing.
    EXPECT_EQ(db_->dragMode(), 2);
    // The calls ran in the order 5, 6, 8, 7. Since 7 was refused, 8 remains.
    EXPECT_EQ(db_->surfaceFitType(), 8);
    EXPECT_EQ(db_->entityDrawBits(), 0x64);
    EXPECT_EQ(db_->currentTextHeight(), 0.3);
    // A 3 here shows that this setting is kept as a small number and not reduced to 0 or 1,
    // whether or not the database is current.
    EXPECT_EQ(db_->dimFitMode(), 3);
  }
}

TEST_F(DatabaseHeaderAccessTest, CoreCopiesFollowOnlyWhileCurrent) {
  const int16_t core_drag = g_drag_mode;
  // The value is chosen to differ from the core's: 1 if the core holds 0, otherwise 0. Were it the
  // same, an unwanted write to the core would go unseen.
  ASSERT_EQ(db_->setDragMode(core_drag == 0 ? 1 : 0), StatusOk);
  EXPECT_EQ(g_drag_mode, core_drag);  // not current: the core is left alone
  // While the database is not current, the header keeps the number as given, so 5 reads back as 5.
  ASSERT_EQ(db_->setHeaderFlagB(5), StatusOk);
  EXPECT_EQ(db_->headerFlagB(), 5);

  setCurrent(true);
  ASSERT_EQ(db_->setHeaderFlagB(5), StatusOk);
  EXPECT_EQ(db_->headerFlagB(), 1);  // a flag reads 0 or 1 while current
  // While current, one call writes both places. The header's copy of this 2 is what the getter
  // returns after the database stops being current.
  ASSERT_EQ(db_->setDragMode(2), StatusOk);
  EXPECT_EQ(g_drag_mode, 2);
  g_drag_mode = 1;  // what the core holds is the live value
  EXPECT_EQ(db_->dragMode(), 1);
  setCurrent(false);
  // The getter goes back to the header, which still holds 2. The 1 written straight into the core
  // was not copied back. The flag likewise reads 5 again, because only the live reading was cut to
  // 1.
  EXPECT_EQ(db_->dragMode(), 2);
  EXPECT_EQ(db_->headerFlagB(), 5);
}

TEST_F(DatabaseHeaderAccessTest, FrozenLayerCannotBecomeCurrent) {
  auto* walls = static_cast<LayerRecordFacade*>(create_layer_record_facade());
  ASSERT_EQ(walls->setName("WALLS"), StatusOk);
  // The flag is set on the record's data before the layer joins the table, so the layer is frozen
  // from the start.
  walls->impl()->frozen = 1;
  DbObjectFacade* table = nullptr;
  // Adding a record changes the table, so the table is opened for write. Both it and the new
  // record are closed before the layer is used.
  ASSERT_EQ(db_->layerTable(&table, 1), StatusOk);
  ObjectId walls_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&walls_id, walls), StatusOk);
  ASSERT_EQ(walls->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);

  setCurrent(true);
  ObjectId before;
  db_->currentLayerId(&before);
  // If WALLS were already current, the unchanged id at the end would prove nothing.
  ASSERT_NE(before, walls_id);
  EXPECT_EQ(db_->setCurrentLayerId(walls_id), StatusInvalidInput);
  ObjectId after;
  EXPECT_EQ(*db_->currentLayerId(&after), before);
}

// The layer record's accessors: flags, a colour that stays positive while the layer is off,
// and a linetype that must belong to the same database.
TEST_F(DatabaseHeaderAccessTest, LayerRecordAccessors) {
  auto* layer = static_cast<LayerRecordFacade*>(create_layer_record_facade());
  ASSERT_EQ(layer->setName("DOORS"), StatusOk);
  OwningPointer colour;
  // These are the defaults of a record that is in no table yet: colour 7 and no linetype.
  EXPECT_EQ(layer->colour(&colour)->colourIndex(), 7);
  ObjectId linetype;
  EXPECT_TRUE(layer->linetypeId(&linetype)->isNull());
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->layerTable(&table, 1), StatusOk);
  ObjectId layer_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&layer_id, layer), StatusOk);
  // Only the table is closed here. The layer stays open after the add, which the setters below
  // rely on.
  ASSERT_EQ(table->close(), StatusOk);

  ASSERT_EQ(colour.setColourIndex(5), StatusOk);
  layer->setColour(colour);
  layer->setOff(1);
  layer->setLocked(1);
  // Any non-zero argument counts as yes: the 7 is stored as 1, as both the getter and the field
  // show.
  layer->setFrozenInNewViewports(7);
  EXPECT_EQ(layer->isOff(), 1);
  EXPECT_EQ(layer->isLocked(), 1);
  EXPECT_EQ(layer->isFrozenInNewViewports(), 1);
  EXPECT_EQ(layer->isFrozen(), 0);
  EXPECT_EQ(layer->impl()->frozenInNewViewports, 1);
  OwningPointer read;
  EXPECT_EQ(layer->colour(&read)->colourIndex(), 5);  // off does not show in the colour

  ObjectId standard;
  // This takes the id of the linetype table's first record, at position 0, as one that surely
  // belongs to db_.
  ASSERT_EQ(database_impl_of(db_)->recordIdAt(kLinetypeTableKind, 0, &standard), StatusOk);
  EXPECT_EQ(layer->setLinetype(standard), StatusOk);
  EXPECT_EQ(*layer->linetypeId(&linetype), standard);
  // A second database supplies an id of the same kind but from elsewhere, so the refusal below can
  // only be about which database owns the linetype.
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  ObjectId foreign;
  ASSERT_EQ(database_impl_of(other)->recordIdAt(kLinetypeTableKind, 0, &foreign), StatusOk);
  EXPECT_EQ(layer->setLinetype(foreign), StatusWrongDatabase);
  // The refused call must leave the earlier linetype in place.
  EXPECT_EQ(*layer->linetypeId(&linetype), standard);
  ASSERT_EQ(layer->close(), StatusOk);
  delete_runtime_object(other);

  // A closed record is not changed.
  DbObjectFacade* reopened = nullptr;
  // A mode of 0 opens the record for read. The attempted change is checked by reading the flag
  // back, which must still be 0.
  ASSERT_EQ(open_object(&reopened, layer_id, 0, 0), StatusOk);
  auto* read_only = static_cast<LayerRecordFacade*>(reopened);
  read_only->setFrozen(1);
  EXPECT_EQ(read_only->isFrozen(), 0);
  ASSERT_EQ(reopened->close(), StatusOk);
  takeReports();
}

}  // namespace
}  // namespace tracery
