/*
 * Drives the viewport entity through its implementation class and its facade, and checks where a
 * setting is read from and written to. The fixture maps one object id to entry index 3; a test
 * makes a viewport live by giving it that id and putting a ViewportRecord numbered 3 into
 * g_viewport_list while g_tiled_mode is 0. A live viewport reads that record and refuses setters;
 * otherwise view settings go to a cache that reaches the extended data on close. Further tests
 * cover the tagged, binary and core-record forms, transforms, and the entry erased and restored
 * with its viewport.
 */
#include "entities/viewport_entity.h"

#include <gtest/gtest.h>

#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "drawing/header_globals.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/values/core_record_services.h"
#include "serialization/memory_serializer.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Gathers the pairs a viewport writes. The number given to the constructor is what fileEveryValue
// answers, and the first test shows its effect: with 0 a viewport that is not live leaves out code
// 68, with 1 the code is written.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  // The codes of the viewport's own section (from its marker on).
  std::vector<int> ownCodes() const {
    // The marker pair itself is kept, because own turns true before the push of the same pass, and
    // it does not turn false again. A list without the marker gives an empty result.
    std::vector<int> out;
    bool own = false;
    for (const TypedValue& pair : pairs) {
      // The pointer is tested before a std::string is made from it, as building one from null is
      // undefined. The test for code 100 comes first, so text is looked at only in pairs of that
      // code.
      if (pair.code == 100 && pair.value.text && std::string(pair.value.text) == kViewportSubclassMarker) own = true;
      if (own) out.push_back(pair.code);
    }
    return out;
  }
  // Gives the first pair of the code. The -9999 for a code that was not written keeps absence
  // apart from a written 0, which is what code 69 holds on a viewport without an entry.
  int int16Of(int code) const {
    for (const TypedValue& pair : pairs)
      if (pair.code == code) return pair.value.int16;
    return -9999;
  }

 private:
  int every_;
};

// Compares without a tolerance, which works because the coordinates expected here are small whole
// numbers that a double holds exactly.
void expect_point(const Point3d& p, double x, double y, double z) {
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
  EXPECT_EQ(p.z, z);
}

// The entry the tests give their viewports: index 3 of the viewport-entry table.
constexpr int16_t kEntry = 3;
// The two functions below are plain functions without access to the fixture, so the id reaches
// them through this variable. SetUp gives it a new value for each test.
ObjectId g_entry_id;
// Both the table code and the id must match; anything else answers -1, so an entity whose entry id
// is some other object gets no valid index.
int16_t entry_index_of(ObjectId id, int code) {
  return code == kCoreTableViewportEntry && id == g_entry_id ? kEntry : static_cast<int16_t>(-1);
}
// The reverse of entry_index_of: index 3 of the viewport-entry table gives g_entry_id, any other
// request a default ObjectId. The database argument is ignored.
ObjectId entry_id_of(int index, int code, DatabaseFacade*) {
  return code == kCoreTableViewportEntry && index == kEntry ? g_entry_id : ObjectId();
}

// Each test starts in sheet mode with an empty view list, so a viewport is not live until the test
// itself links a record numbered kEntry.
class ViewportEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    // The base comes first because it provides db_, and the classes are installed before added()
    // creates a viewport. The tiled flag is set here for each test, since some tests switch it to
    // 1.
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    g_tiled_mode = 0;
    // Any id serves as the entry's: the services map it to index 3.
    DbObjectFacade* entry = added()->publicObject();
    // The id is taken while the viewport is still open. That viewport stays in model space, and
    // facade_ keeps pointing at it after the close, so a test must call added() before it uses
    // facade_.
    g_entry_id = idOf(entry);
    entry->close();
    g_core_record_services.index_of_id = entry_index_of;
    g_core_record_services.id_of_index = entry_id_of;
  }
  void TearDown() override {
    // Both pointers lead to ViewportRecord objects on the stack of the test body, which are gone
    // by now. They are cleared before the base teardown runs, so that nothing there can follow
    // them.
    g_viewport_list = nullptr;
    g_current_viewport = nullptr;
    reset_core_record_services_state();
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // A new viewport appended to model space, open for write.
  ViewportImpl* added() {
    auto* facade = static_cast<ViewportFacade*>(create_viewport_facade());
    // EXPECT is used in this function because the ASSERT macros need a function that returns void.
    EXPECT_NE(facade, nullptr);
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, facade), StatusOk);
    space->close();
    // Kept so that a test can take the id or close the viewport; the returned implementation
    // object is reached through this same facade, so it must not be used after that close.
    facade_ = facade;
    return facade->viewportImpl();
  }
  // A viewport that belongs to no block. The tests that write its tagged form or its core record
  // name a layer for it first.
  ViewportImpl* loose() {
    auto* facade = looseObject<ViewportFacade>();
    return facade->viewportImpl();
  }
  // The viewport of the latest added() call. It is not reset when that viewport is closed.
  ViewportFacade* facade_ = nullptr;
};

}  // namespace

TEST_F(ViewportEntityTest, ANewViewportIsEmptyAtTheOriginAndItsTaggedFormLeavesTheStatusOutsideSheetSpace) {
  ViewportImpl* v = loose();
  // The nines show that center() really fills the slot with the origin, rather than leaving it as
  // it was.
  Point3d c(9, 9, 9);
  v->center(&c);
  expect_point(c, 0, 0, 0);
  EXPECT_EQ(v->width(), 0.0);
  EXPECT_EQ(v->height(), 0.0);
  EXPECT_TRUE(v->entryId().isNull());
  EXPECT_EQ(v->entryIndex(), 0);
  ASSERT_EQ(v->setLayerByName("0"), StatusOk);
  Collector out(0);
  ASSERT_EQ(v->writeTaggedBody(&out), StatusOk);
  // Code 68 is missing because the viewport has no live record, while 69 is written in both cases
  // and is 0 without an entry.
  EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 40, 41, 69}));
  EXPECT_EQ(out.int16Of(69), 0);
  Collector every(1);
  ASSERT_EQ(v->writeTaggedBody(&every), StatusOk);
  EXPECT_EQ(every.ownCodes(), (std::vector<int>{100, 10, 40, 41, 68, 69}));
  // The live record's place in the view list is its status.
  v->setEntryId(g_entry_id);
  // The list is sheet (number 1), then model (number 3). The live record is second in the list, so
  // 68 becomes 2, while 69 carries the entry index 3; as the two numbers differ, a mix-up would
  // show.
  ViewportRecord sheet, model;
  sheet.view_number = 1;
  model.view_number = kEntry;
  sheet.next_viewport = &model;
  g_viewport_list = &sheet;
  Collector shown(1);
  ASSERT_EQ(v->writeTaggedBody(&shown), StatusOk);
  EXPECT_EQ(shown.int16Of(68), 2);
  EXPECT_EQ(shown.int16Of(69), kEntry);
}

TEST_F(ViewportEntityTest, ASetterOnALiveViewportIsRefusedAndInTiledModeItReachesTheExtendedDataOnClose) {
  ViewportRecord current;
  current.view_height = 8.0;
  // Three lens lengths tell the sources apart in this test: 35 is the current view, 80 the live
  // record and 20 the value being set.
  current.lens_length = 35.0;
  g_current_viewport = &current;
  ViewportImpl* v = added();
  v->setEntryId(g_entry_id);
  // The defaults are taken from g_current_viewport, so that pointer has to be set before this
  // call.
  ASSERT_EQ(v->setSubclassDefaults(db_), StatusOk);
  // The new view group holds the current view.
  ViewDataGroup group;
  ASSERT_EQ(v->readViewDataGroup(&group), kViewDataWhole);
  EXPECT_EQ(group.fields.values[kViewFieldHeight].reals[0], 8.0);

  ViewportRecord sheet, live;
  sheet.view_number = 1;
  live.view_number = kEntry;
  live.lens_length = 80.0;
  sheet.next_viewport = &live;
  g_viewport_list = &sheet;
  EXPECT_EQ(v->viewportNumber(), kEntry);
  EXPECT_EQ(v->lensLength(), 80.0);
  // A refused setter must leave three places alone: the live record still has 80, the entity's
  // width is still 0, and no cache has been created.
  EXPECT_EQ(v->setLensLength(20.0), StatusViewportActive);
  EXPECT_EQ(v->setWidth(4.0), StatusViewportActive);
  EXPECT_EQ(live.lens_length, 80.0);
  EXPECT_EQ(v->width(), 0.0);
  EXPECT_EQ(v->holdsCachedSettings(), 0);

  // Tiled mode: the same record no longer stands for the entity; the cache does.
  g_tiled_mode = 1;
  // The list still holds the record numbered 3, but in tiled mode it is not consulted, so the
  // entity has no number and its lens length is the 35 stored with the defaults.
  EXPECT_EQ(v->viewportNumber(), -1);
  EXPECT_EQ(v->lensLength(), 35.0);
  EXPECT_EQ(v->setLensLength(20.0), StatusOk);
  EXPECT_EQ(v->hiddenLinePlotOn(), StatusOk);
  EXPECT_EQ(v->lensLength(), 20.0);
  EXPECT_EQ(v->isFrontClipAtEye(), 1);
  EXPECT_EQ(v->frontClipOn(), StatusOk);
  // The answer is the mode bit itself, 2, and not 1. Callers should test it against zero.
  EXPECT_EQ(v->isFrontClipOn(), 2);
  ASSERT_EQ(v->readViewDataGroup(&group), kViewDataWhole);
  // The getter above already gives 20 from the cache, while the stored group still has 35. The
  // group is rewritten when the entity closes.
  EXPECT_EQ(group.fields.values[kViewFieldLensLength].reals[0], 35.0) << "not before the close";
  // The id is read before the close, because it is needed to open the entity again and the old
  // facade is not used after it.
  const ObjectId id = idOf(facade_);
  ASSERT_EQ(facade_->close(), StatusOk);
  DbObjectFacade* again = nullptr;
  ASSERT_EQ(open_object(&again, id, 0, 0), StatusOk);
  ViewportImpl* back = static_cast<ViewportFacade*>(again)->viewportImpl();
  ASSERT_EQ(back->readViewDataGroup(&group), kViewDataWhole);
  EXPECT_EQ(group.fields.values[kViewFieldLensLength].reals[0], 20.0);
  EXPECT_EQ(group.fields.values[kViewFieldPlotFlag].integer, 1);
  // The mode is 2 although isFrontClipAtEye answered 1 above. A clip at the eye is thus the
  // absence of a mode bit, and front clipping is the one bit set.
  EXPECT_EQ(group.fields.values[kViewFieldMode].integer, 2);
  EXPECT_EQ(back->isHiddenLinePlotOn(), 1);
  again->close();
}

TEST_F(ViewportEntityTest, TransformsScaleTheRectangleKeepTheViewAndRefuseSkewing) {
  ViewportImpl* v = added();
  // The setters are accepted in sheet mode here because the view list is empty and the viewport is
  // therefore not live.
  v->setCenter(Point3d(1, 2, 0));
  v->setWidth(4.0);
  v->setHeight(2.0);
  const double height = v->viewHeight();
  EntityExtents box;
  ASSERT_EQ(v->geomExtents(&box), StatusOk);
  // The extents are the centre plus and minus half the size: 1 - 2 = -1 to 1 + 2 = 3 in x, and 2 -
  // 1 = 1 to 2 + 1 = 3 in y.
  EXPECT_EQ(box.min[0], -1.0);
  EXPECT_EQ(box.min[1], 1.0);
  EXPECT_EQ(box.max[0], 3.0);
  EXPECT_EQ(box.max[1], 3.0);
  Matrix3d scale;
  for (int i = 0; i < 3; ++i) scale.entry[i][i] = 2.0;
  ASSERT_EQ(v->transformBy(scale), StatusOk);
  Point3d c;
  v->center(&c);
  expect_point(c, 2, 4, 0);
  EXPECT_EQ(v->width(), 8.0);
  EXPECT_EQ(v->height(), 4.0);
  // The scale doubles the rectangle on the sheet, but the height of the view shown inside it is
  // not part of the transform.
  EXPECT_EQ(v->viewHeight(), height);
  Matrix3d skew;
  // An entry off the diagonal would slant the rectangle, and a centre, a width and a height cannot
  // describe a slanted one. The refusal must come before anything is changed, so the width is
  // still 8.
  skew.entry[0][1] = 0.5;
  EXPECT_EQ(v->transformBy(skew), StatusMatrixRefused);
  EXPECT_EQ(v->width(), 8.0);
  facade_->close();
}

TEST_F(ViewportEntityTest, TheBinaryFormAndTheCoreRecordCarryTheRectangleAndTheEntry) {
  ViewportImpl* source = loose();
  source->setCenter(Point3d(5, 6, 0));
  source->setWidth(3.0);
  source->setHeight(1.5);
  source->setEntryId(g_entry_id);
  MemorySerializer s;
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  // Writing leaves the serializer behind the last byte, so it is put back to the start before the
  // body is read.
  s.seek(0, 0);
  // Starts empty, so the values checked below can only have come from the stream.
  ViewportImpl* copy = loose();
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  Point3d c;
  copy->center(&c);
  expect_point(c, 5, 6, 0);
  EXPECT_EQ(copy->width(), 3.0);
  EXPECT_EQ(copy->height(), 1.5);
  EXPECT_EQ(copy->entryId(), g_entry_id);

  ASSERT_EQ(source->setLayerByName("0"), StatusOk);
  // Storing fills the shared g_current_entity and answers the entity type. The width goes to
  // column_spacing, the height to row_spacing, and the entry id becomes index 3 through the
  // fixture's service.
  EXPECT_EQ(source->storeToCoreRecord(), kCoreViewport);
  EXPECT_EQ(g_current_entity.viewport_id, kEntry);
  EXPECT_EQ(g_current_entity.column_spacing, 3.0);
  EXPECT_EQ(g_current_entity.row_spacing, 1.5);
  // Loading takes its values from the same g_current_entity, so nothing may overwrite that record
  // between the store and this load.
  ViewportImpl* back = loose();
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  EXPECT_EQ(back->entryIndex(), kEntry);
  back->center(&c);
  expect_point(c, 5, 6, 0);
}

namespace {
// A global because the hook lambda captures nothing. The value 0 stands for a hook that was not
// called, as the index expected from it is 3.
int g_taken_off = 0;
}  // namespace

// Erased while live, the entity erases its entry, keeps the view its live record showed and has
// the display take that record off the screen; unerased, the entry is restored.
TEST_F(ViewportEntityTest, AnErasedViewportErasesItsEntryAndKeepsItsLiveViewAndUneraseRestoresTheEntry) {
  ViewportImpl* v = added();
  v->setEntryId(g_entry_id);
  ASSERT_EQ(v->setSubclassDefaults(db_), StatusOk);
  const ObjectId id = idOf(facade_);
  ASSERT_EQ(facade_->close(), StatusOk);
  ViewportRecord sheet, model;
  sheet.view_number = 1;
  model.view_number = kEntry;
  // A height of 5 that the stored defaults do not come from, so finding it in the group later
  // shows that the live view was copied into the entity.
  model.view_height = 5.0;
  sheet.next_viewport = &model;
  g_viewport_list = &sheet;
  g_taken_off = 0;
  g_viewport_entity_hooks.taken_off = [](int index) { g_taken_off = index; };
  // The last argument of 1 lets an erased object be opened as well. A failed open gives -1, which
  // matches neither of the states the test expects.
  const auto erased = [](ObjectId object) {
    DbObjectFacade* o = nullptr;
    EXPECT_EQ(open_object(&o, object, 0, 1), StatusOk);
    const int state = o ? o->isErased() : -1;
    if (o) o->close();
    return state;
  };
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(erased(g_entry_id), 1);
  EXPECT_EQ(g_taken_off, kEntry);
  // With the list emptied, the height read below has to come from the entity's own data.
  g_viewport_list = nullptr;
  ASSERT_EQ(open_object(&object, id, 1, 1), StatusOk);
  ViewDataGroup group;
  ASSERT_EQ(static_cast<ViewportFacade*>(object)->viewportImpl()->readViewDataGroup(&group), kViewDataWhole);
  EXPECT_EQ(group.fields.values[kViewFieldHeight].reals[0], 5.0);
  // Reset so that a call of the hook during the unerase would be noticed.
  g_taken_off = 0;
  ASSERT_EQ(object->erase(0), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(erased(g_entry_id), 0);
  EXPECT_EQ(g_taken_off, 0);
  // Closing again without an erase leaves the entry alone.
  ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(erased(g_entry_id), 0);
}

}  // namespace tracery

namespace tracery {
namespace {

// One setter of the facade with the getter that reads its value back, as a number.
struct FacadeSetting {
  // Shown by SCOPED_TRACE, so that a failure inside the loop names its row.
  const char* name;
  Status (*set)(ViewportFacade*);
  double (*get)(ViewportFacade*);
  // Flags, integers and point coordinates are all brought to a double and compared with ==, which
  // works because the values in the table are exact in binary.
  double expected;
};

// Used by two tests: in tiled mode each row must succeed, and on a live viewport each must be
// refused. Flag getters answer their own bit where the flag shares a word, so the expected value
// is 2 for the front clip, 4 for the back clip and 8 for the kept flag. Point rows check one
// coordinate that differs from its neighbours.
const FacadeSetting kFacadeSettings[] = {
    {"setHeight", [](ViewportFacade* f) { return f->setHeight(6.0); }, [](ViewportFacade* f) { return f->height(); }, 6.0},
    {"setWidth", [](ViewportFacade* f) { return f->setWidth(9.0); }, [](ViewportFacade* f) { return f->width(); }, 9.0},
    {"setCenter", [](ViewportFacade* f) { return f->setCenter(Point3d(4, 5, 0)); },
     [](ViewportFacade* f) { Point3d p; return f->center(&p)->y; }, 5.0},
    {"setViewTarget", [](ViewportFacade* f) { return f->setViewTarget(Point3d(1, 2, 3)); },
     [](ViewportFacade* f) { Point3d p; return f->viewTarget(&p)->z; }, 3.0},
    {"setViewDirection", [](ViewportFacade* f) { return f->setViewDirection(Vector3d(0, -1, 1)); },
     [](ViewportFacade* f) { Vector3d v; return f->viewDirection(&v)->y; }, -1.0},
    {"setTwistAngle", [](ViewportFacade* f) { return f->setTwistAngle(0.5); }, [](ViewportFacade* f) { return f->twistAngle(); }, 0.5},
    {"setLensLength", [](ViewportFacade* f) { return f->setLensLength(85.0); }, [](ViewportFacade* f) { return f->lensLength(); }, 85.0},
    {"frontClipOn", [](ViewportFacade* f) { return f->frontClipOn(); }, [](ViewportFacade* f) { return double(f->isFrontClipOn()); }, 2},
    {"backClipOn", [](ViewportFacade* f) { return f->backClipOn(); }, [](ViewportFacade* f) { return double(f->isBackClipOn()); }, 4},
    {"frontClipAtEyeOff", [](ViewportFacade* f) { return f->frontClipAtEyeOff(); },
     [](ViewportFacade* f) { return double(f->isFrontClipAtEye()); }, 0},
    {"setFrontClipDistance", [](ViewportFacade* f) { return f->setFrontClipDistance(2.5); },
     [](ViewportFacade* f) { return f->frontClipDistance(); }, 2.5},
    {"setBackClipDistance", [](ViewportFacade* f) { return f->setBackClipDistance(-7.0); },
     [](ViewportFacade* f) { return f->backClipDistance(); }, -7.0},
    {"perspectiveOn", [](ViewportFacade* f) { return f->perspectiveOn(); }, [](ViewportFacade* f) { return double(f->isPerspectiveOn()); }, 1},
    {"keptModeFlagOn", [](ViewportFacade* f) { return f->keptModeFlagOn(); }, [](ViewportFacade* f) { return double(f->isKeptModeFlagOn()); }, 8},
    {"axisIndicatorOn", [](ViewportFacade* f) { return f->axisIndicatorOn(); },
     [](ViewportFacade* f) { return double(f->isAxisIndicatorOn()); }, 1},
    {"axisIndicatorAtOriginOn", [](ViewportFacade* f) { return f->axisIndicatorAtOriginOn(); },
     [](ViewportFacade* f) { return double(f->isAxisIndicatorAtOrigin()); }, 2},
    {"fastZoomOn", [](ViewportFacade* f) { return f->fastZoomOn(); }, [](ViewportFacade* f) { return double(f->isFastZoomOn()); }, 1},
    {"setZoomPercent", [](ViewportFacade* f) { return f->setZoomPercent(250); }, [](ViewportFacade* f) { return double(f->zoomPercent()); }, 250},
    {"snapOn", [](ViewportFacade* f) { return f->snapOn(); }, [](ViewportFacade* f) { return double(f->isSnapOn()); }, 1},
    {"isometricSnapOn", [](ViewportFacade* f) { return f->isometricSnapOn(); },
     [](ViewportFacade* f) { return double(f->isIsometricSnapOn()); }, 1},
    {"setSnapAngle", [](ViewportFacade* f) { return f->setSnapAngle(0.25); }, [](ViewportFacade* f) { return f->snapAngle(); }, 0.25},
    {"setSnapBasePoint", [](ViewportFacade* f) { return f->setSnapBasePoint(Point2d(3, 4)); },
     [](ViewportFacade* f) { Point2d p; return f->snapBasePoint(&p)->x; }, 3.0},
    {"setSnapSpacing", [](ViewportFacade* f) { return f->setSnapSpacing(Point2d(0.5, 0.75)); },
     [](ViewportFacade* f) { Point2d p; return f->snapSpacing(&p)->y; }, 0.75},
    {"setIsometricPlane", [](ViewportFacade* f) { return f->setIsometricPlane(2); },
     [](ViewportFacade* f) { return double(f->isometricPlane()); }, 2},
    {"gridOn", [](ViewportFacade* f) { return f->gridOn(); }, [](ViewportFacade* f) { return double(f->isGridOn()); }, 1},
    {"setGridSpacing", [](ViewportFacade* f) { return f->setGridSpacing(Point2d(10, 20)); },
     [](ViewportFacade* f) { Point2d p; return f->gridSpacing(&p)->y; }, 20.0},
    {"hiddenLinePlotOn", [](ViewportFacade* f) { return f->hiddenLinePlotOn(); },
     [](ViewportFacade* f) { return double(f->isHiddenLinePlotOn()); }, 1},
};

}  // namespace

TEST_F(ViewportEntityTest, InTiledModeEveryFacadeSetterSucceedsAndItsGetterReadsTheValue) {
  ViewportRecord current;
  g_current_viewport = &current;
  g_tiled_mode = 1;
  added()->setEntryId(g_entry_id);
  // Read after added(), which is what sets facade_.
  ViewportFacade* f = facade_;
  EXPECT_EQ(f->activeNumber(), -1);
  for (const FacadeSetting& s : kFacadeSettings) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.set(f), StatusOk);
    EXPECT_EQ(s.get(f), s.expected);
  }
  // The off operations take back what the on operations set.
  const struct {
    const char* name;
    Status (ViewportFacade::*off)();
    int (ViewportFacade::*is)() const;
    // The loop above left each of these flags in the opposite state. The expected value is 0
    // except for frontClipAtEyeOn, whose row in the first table switched the flag off.
    int expected;
  } offs[] = {
      {"frontClipOff", &ViewportFacade::frontClipOff, &ViewportFacade::isFrontClipOn, 0},
      {"backClipOff", &ViewportFacade::backClipOff, &ViewportFacade::isBackClipOn, 0},
      {"frontClipAtEyeOn", &ViewportFacade::frontClipAtEyeOn, &ViewportFacade::isFrontClipAtEye, 1},
      {"perspectiveOff", &ViewportFacade::perspectiveOff, &ViewportFacade::isPerspectiveOn, 0},
      {"keptModeFlagOff", &ViewportFacade::keptModeFlagOff, &ViewportFacade::isKeptModeFlagOn, 0},
      {"axisIndicatorOff", &ViewportFacade::axisIndicatorOff, &ViewportFacade::isAxisIndicatorOn, 0},
      {"axisIndicatorAtOriginOff", &ViewportFacade::axisIndicatorAtOriginOff, &ViewportFacade::isAxisIndicatorAtOrigin, 0},
      {"fastZoomOff", &ViewportFacade::fastZoomOff, &ViewportFacade::isFastZoomOn, 0},
      {"snapOff", &ViewportFacade::snapOff, &ViewportFacade::isSnapOn, 0},
      {"isometricSnapOff", &ViewportFacade::isometricSnapOff, &ViewportFacade::isIsometricSnapOn, 0},
      {"gridOff", &ViewportFacade::gridOff, &ViewportFacade::isGridOn, 0},
      {"hiddenLinePlotOff", &ViewportFacade::hiddenLinePlotOff, &ViewportFacade::isHiddenLinePlotOn, 0},
  };
  for (const auto& o : offs) {
    SCOPED_TRACE(o.name);
    // The parentheses around f->*o.off are needed, since a call binds more tightly than the
    // member-pointer operator.
    EXPECT_EQ((f->*o.off)(), StatusOk);
    EXPECT_EQ((f->*o.is)(), o.expected);
  }
  // The mode bits are kept apart: front clip away from the eye and the kept flag set alone.
  EXPECT_EQ(f->frontClipAtEyeOff(), StatusOk);
  EXPECT_EQ(f->keptModeFlagOn(), StatusOk);
  EXPECT_EQ(f->isFrontClipAtEye(), 0);
  EXPECT_EQ(f->isKeptModeFlagOn(), 8);
  EXPECT_EQ(f->isPerspectiveOn(), 0);
  EXPECT_EQ(f->isFrontClipOn(), 0);
  f->close();
}

TEST_F(ViewportEntityTest, OnTheSheetScreenEveryFacadeSetterIsRefusedAndChangesNothing) {
  ViewportRecord current;
  g_current_viewport = &current;
  added()->setEntryId(g_entry_id);
  ViewportFacade* f = facade_;
  // This 4 is checked again after the loop; the setWidth row tries to make it 9.
  ASSERT_EQ(f->setWidth(4.0), StatusOk) << "not live yet: no screen record";
  ViewportRecord sheet, live;
  sheet.view_number = 1;
  live.view_number = kEntry;
  live.lens_length = 80.0;
  sheet.next_viewport = &live;
  g_viewport_list = &sheet;
  EXPECT_EQ(f->activeNumber(), kEntry);
  EXPECT_EQ(f->lensLength(), 80.0);
  for (const FacadeSetting& s : kFacadeSettings) {
    SCOPED_TRACE(s.name);
    // Read afresh for each row, because the value before the refused call depends on the live
    // record and differs from getter to getter.
    const double before = s.get(f);
    EXPECT_EQ(s.set(f), StatusViewportActive);
    EXPECT_EQ(s.get(f), before);
  }
  EXPECT_EQ(f->width(), 4.0);
  EXPECT_EQ(live.lens_length, 80.0);
  f->close();
}

TEST_F(ViewportEntityTest, AnUnboundViewportFacadeAnswersNullObjectAndLeavesTheSlot) {
  auto* f = looseObject<ViewportFacade>();
  // Kept so that the implementation object can be bound to its facade again at the end; otherwise
  // it would be left without one.
  RuntimeObject* impl = f->heldImpl();
  bind_impl(f, nullptr);
  Point2d p(7, 8);
  EXPECT_EQ(f->setWidth(1.0), StatusNullObject);
  EXPECT_EQ(f->gridOn(), StatusNullObject);
  EXPECT_EQ(f->activeNumber(), -1);
  // The getter hands back the caller's own point untouched, so x is still the 7 it was built with.
  EXPECT_EQ(f->snapSpacing(&p)->x, 7.0);
  bind_impl(f, impl);
}

}  // namespace tracery
