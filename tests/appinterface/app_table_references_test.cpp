// Table records from lists with the program's own services behind them: a block list's
// reference to another drawing attached, placed and reloaded by the references' attach and
// reload, and every other record checked by the audit's record check once stored.
#include "appinterface/app_table_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app_list_fixture.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/drawing_file_commands.h"
#include "drawing/table_kinds.h"
#include "files/audit_command.h"
#include "files/drawing_files.h"
#include "files/drawing_save.h"
#include "tables/drawing_references.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ListMaker;
using testing::node_of;

// The hook as the program's composition fills it: the references' attach and reload, their
// results turned into the hook's.
int attach_or_reload(const char* name, const char* path, const AppReferencePlacement& placement, int reload) {
  AttachPlacement place;
  for (int i = 0; i < 3; ++i) {
    place.point[i] = placement.point[i];
    place.scale[i] = placement.scale[i];
  }
  place.rotation = placement.rotation;
  const int result = reload ? reload_reference_named(name) : attach_placed_reference(name, path, place);
  switch (result) {
    case kReferenceRequestDone: return kAppReferenceDone;
    case kReferenceFileMissing: return kAppReferenceFileMissing;
    case kReferenceNotAReference: return kAppReferenceNotReference;
    case kReferenceScaleRefused: return kAppReferenceBadPlacement;
    default: return kAppReferenceFailed;
  }
}

class AppTableReferencesTest : public AppListTest {
 protected:
  void SetUp() override {
    AppListTest::SetUp();
    // Referenced drawings are read through the drawing files' open.
    install_drawing_file_commands();
    set_app_reference_attacher(attach_or_reload);
    set_app_table_record_check([](int index, const ObjectId* table) { return audit_table_record(index, table, 0); });
  }
  void TearDown() override {
    set_app_reference_attacher(nullptr);
    set_app_table_record_check(nullptr);
    AppListTest::TearDown();
  }
  // Saves the drawing with a layer WALLS and a line as sub.trd, then with a layer DOORS as
  // well as sub2.trd; the path of sub.trd.
  std::string saveSubs() {
    addLayer("WALLS");
    line(0, 0, 5, 5);
    const std::string path = tempPath("sub.trd");
    EXPECT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
    addLayer("DOORS");
    EXPECT_EQ(save_current_drawing_to(tempPath("sub2.trd").c_str(), 0), StatusOk);
    return path;
  }
  static void addLayer(const char* name) {
    const ObjectId* layers = current_table_id(kTableKindLayer);
    CoreLayerRecord layer;
    std::strcpy(layer.name, name);
    EXPECT_EQ(put_table_record(layers, table_record_count(layers), &layer), StatusOk);
  }
  // The live records' names of a table.
  static std::vector<std::string> liveNames(int kind) {
    std::vector<std::string> names;
    const ObjectId* table = current_table_id(kind);
    for (int i = 0, count = table_record_count(table); i < count; ++i) {
      CoreRecordHead head;
      if (get_table_record_name(table, i, &head) && !(head.flags & kCoreRecordErased)) names.push_back(head.name);
    }
    return names;
  }
  static bool has(int kind, const char* name) {
    for (const std::string& n : liveNames(kind))
      if (n == name) return true;
    return false;
  }
  // The block references of the drawing that are not erased (an erased entity's type is
  // negative).
  static std::vector<EntityRecord> blockReferences() {
    std::vector<EntityRecord> out;
    for (const auto& [type, id] : walk())
      if (type == kCoreBlockReference) out.push_back(read(id));
    return out;
  }
  // A block list of a reference to the drawing at path, into list.
  static ListMaker& reference(ListMaker& list, const char* name, const std::string& path, int16_t flags = 4) {
    return list.word(70, flags).text(0, "BLOCK").text(2, name).text(1, path.c_str());
  }
  // Makes (change 0) or changes the reference from its list.
  static int makeReference(const char* name, const std::string& path, int change = 0, int16_t flags = 4) {
    ListMaker list;
    return app_make_table_record(reference(list, name, path, flags).get(), change);
  }
};

TEST_F(AppTableReferencesTest, AMadeReferenceIsAttachedFromItsPathAndPlaced) {
  const std::string sub = saveSubs();
  ListMaker list;
  reference(list, "site", sub).point(10, 5, 6, 0).real(41, 2.0).real(50, 0.5);
  ASSERT_EQ(app_make_table_record(list.get(), 0), 1) << testing::g_selection_output;
  CoreBlockRecord block;
  const int index = find_table_record(current_table_id(kTableKindBlock), "SITE", &block);
  ASSERT_GE(index, 0);
  EXPECT_TRUE(block.flags & kReferenceFlag);
  EXPECT_TRUE(block.flags & kResolvedFlag);
  EXPECT_TRUE(has(kTableKindLayer, "SITE|WALLS")) << "the referenced drawing's layers came over";
  EXPECT_FALSE(has(kTableKindLayer, "SITE|DOORS"));
  const std::vector<EntityRecord> placed = blockReferences();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].block_index, index);
  EXPECT_DOUBLE_EQ(placed[0].point1.x, 5.0);
  EXPECT_DOUBLE_EQ(placed[0].point1.y, 6.0);
  EXPECT_EQ((std::vector<double>{placed[0].scale[0], placed[0].scale[1], placed[0].scale[2]}),
            (std::vector<double>{2, 2, 2}));
  EXPECT_DOUBLE_EQ(placed[0].rotation, 0.5);
  // It reads back as a reference with its path.
  TypedValue* read_back = nullptr;
  ASSERT_EQ(app_find_table_record("BLOCK", "SITE", 0, &read_back), 1);
  ASSERT_NE(read_back, nullptr);
  ASSERT_NE(node_of(read_back, 1), nullptr);
  EXPECT_EQ(std::string(node_of(read_back, 1)->value.text), sub);
  app_list_free(read_back);
}

TEST_F(AppTableReferencesTest, AChangedReferenceIsReadAgainFromItsFile) {
  const std::string sub = saveSubs();
  ASSERT_EQ(makeReference("SITE", sub), 1) << testing::g_selection_output;
  ASSERT_FALSE(has(kTableKindLayer, "SITE|DOORS"));
  // Its drawing gains a layer.
  ASSERT_EQ(std::rename(tempPath("sub2.trd").c_str(), sub.c_str()), 0);
  TypedValue* record = nullptr;
  ASSERT_EQ(app_find_table_record("BLOCK", "SITE", 0, &record), 1);
  ASSERT_NE(record, nullptr);
  const int16_t flags = node_of(record, 70)->value.int16;
  app_list_free(record);
  ASSERT_EQ(makeReference("SITE", sub, 1, flags), 1) << testing::g_selection_output;
  EXPECT_TRUE(has(kTableKindLayer, "SITE|DOORS"));
  EXPECT_TRUE(has(kTableKindLayer, "SITE|WALLS"));
  EXPECT_EQ(blockReferences().size(), 1u) << "a reload places nothing";

  // Its file gone, a change fails with 18 and leaves the reference as it was.
  ASSERT_EQ(std::remove(sub.c_str()), 0);
  const std::vector<std::string> layers = liveNames(kTableKindLayer);
  g_app_error = 0;
  EXPECT_EQ(makeReference("SITE", sub, 1, flags), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableName);
  EXPECT_EQ(liveNames(kTableKindLayer), layers);
  EXPECT_TRUE(has(kTableKindBlock, "SITE"));
}

TEST_F(AppTableReferencesTest, AFailedAttachLeavesTheDrawingAndTablesAsTheyWere) {
  const std::string sub = saveSubs();
  const std::string damaged = writeTempFile("damaged.trd", std::string(600, '\x5a'));
  const std::vector<std::string> blocks = liveNames(kTableKindBlock), layers = liveNames(kTableKindLayer);
  const size_t entities = walk().size();
  struct Case {
    const char* what;
    std::string path;
    double x_scale;
    int16_t error;
  } cases[] = {
      {"a path that names no file", tempPath("nowhere.trd"), 1.0, kAppErrorTableName},
      {"a file that is no drawing", damaged, 1.0, kAppErrorTableCheck},
      {"a scale too small to draw", sub, 0.0, kAppErrorTableField},
  };
  for (const Case& c : cases) {
    ListMaker list;
    reference(list, "SITE", c.path).real(41, c.x_scale);
    g_app_error = 0;
    EXPECT_EQ(app_make_table_record(list.get(), 0), 0) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
    EXPECT_EQ(liveNames(kTableKindBlock), blocks) << c.what;
    EXPECT_EQ(liveNames(kTableKindLayer), layers) << c.what;
    EXPECT_EQ(walk().size(), entities) << c.what;
  }
  // The same list with the drawing's path attaches.
  EXPECT_EQ(makeReference("SITE", sub), 1) << testing::g_selection_output;
  EXPECT_EQ(blockReferences().size(), 1u);
}

TEST_F(AppTableReferencesTest, ARecordTheAuditRefusesIsTakenBack) {
  const ObjectId* views = current_table_id(kTableKindView);
  auto view = [](const char* name, double height, int change = 0) {
    ListMaker list;
    list.word(70, 0).text(0, "VIEW").text(2, name).point(10, 1, 2).point(11, 0, 0, 1).point(12, 0, 0, 0);
    list.real(40, height).real(41, 4.0).real(42, 50.0);
    return app_make_table_record(list.get(), change);
  };
  auto ucs = [](const char* name, double x_length) {
    ListMaker list;
    list.word(70, 0).text(0, "COORDINATE_SYSTEM").text(2, name).point(10, 0, 0, 0).point(11, x_length, 0, 0);
    list.point(12, 0, 1, 0);
    return app_make_table_record(list.get(), 0);
  };
  auto style = [](const char* name, double last_height) {
    ListMaker list;
    list.word(70, 0).text(0, "TEXT_STYLE").text(2, name).text(3, "txt").real(42, last_height);
    return app_make_table_record(list.get(), 0);
  };
  // The builders take these; the audit refuses them.
  const struct {
    const char* what;
    std::function<int()> make;
    const char* type;
    const char* name;
  } cases[] = {
      {"a view of no height", [&] { return view("FLAT", 0.0); }, "VIEW", "FLAT"},
      {"an X axis not of unit length", [&] { return ucs("LONG", 2.0); }, "COORDINATE_SYSTEM", "LONG"},
      {"a text style's negative last height", [&] { return style("SUNK", -1.0); }, "TEXT_STYLE", "SUNK"},
  };
  for (const auto& c : cases) {
    g_app_error = 0;
    EXPECT_EQ(c.make(), 0) << c.what;
    EXPECT_EQ(g_app_error, kAppErrorTableCheck) << c.what;
    TypedValue* found = nullptr;
    EXPECT_EQ(app_find_table_record(c.type, c.name, 0, &found), 1);
    EXPECT_EQ(found, nullptr) << c.what << ": the appended record is gone";
    app_list_free(found);
  }
  // Good records store.
  ASSERT_EQ(view("PLAN", 3.0), 1);
  EXPECT_EQ(ucs("SQUARE", 1.0), 1);
  EXPECT_EQ(style("PLAIN", 2.0), 1);
  // A change the audit refuses puts the old record back.
  g_app_error = 0;
  EXPECT_EQ(view("PLAN", -1.0, 1), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableCheck);
  CoreViewRecord plan;
  ASSERT_GE(find_table_record(views, "PLAN", &plan), 0);
  EXPECT_DOUBLE_EQ(plan.height, 3.0);
  EXPECT_EQ(view("PLAN", 7.0, 1), 1);
  ASSERT_GE(find_table_record(views, "PLAN", &plan), 0);
  EXPECT_DOUBLE_EQ(plan.height, 7.0);
}

}  // namespace
}  // namespace tracery
