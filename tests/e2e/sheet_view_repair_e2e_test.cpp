// A drawing kept in sheet mode whose viewport's view data was cut short opens through the program:
// the viewport's handle is reported, its view is rebuilt from the current view, and the drawing
// is shown and can be saved, after which it opens without a notice. Kept in model mode, the same
// drawing opens as it is and AUDIT finds the broken group and, with fixes, writes it afresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "core/current_entity.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/viewport_entity.h"
#include "files/drawing_save.h"
#include "foundation/view_data.h"
#include "model/database/new_database_contents.h"
#include "model/objects/current_database.h"
#include "model/objects/extended_data.h"
#include "model/objects/header_variables.h"
#include "model/objects/object_module.h"
#include "store/interface_strings.h"
#include "store/typed_values.h"
#include "support/drawing_fixture.h"
#include "support/run_program.h"

namespace tracery {
namespace {

class SheetViewRepairRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }

  // A viewport entity of sheet space with the entry index on the rectangle; its id.
  ObjectId add_viewport(int index, double cx, double cy, double w, double h) {
    // The entry first: the new entity takes its entry from the index.
    CoreViewportEntryRecord entry;
    entry.flags = 0x01;
    EXPECT_EQ(put_table_record(current_table_id(kTableKindViewportEntity), index, &entry), StatusOk);
    begin_entity(kCoreViewport);
    g_current_entity.sheet_space = 1;
    g_current_entity.viewport_id = static_cast<int16_t>(index);
    g_current_entity.centre = Point3{cx, cy, 0.0};
    g_current_entity.column_spacing = w;
    g_current_entity.row_spacing = h;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    entry.object = id;
    EXPECT_EQ(put_table_record(current_table_id(kTableKindViewportEntity), index, &entry), StatusOk);
    return id;
  }

  // The entity's view data: a whole group of a plan view of the height and centre, or (cut) only
  // its tag, its opening, its version and the first field, closed there.
  void write_view_data(ObjectId id, double height, double cx, double cy, bool cut) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    ViewportImpl* v = static_cast<ViewportFacade*>(object)->viewportImpl();
    ViewDataGroup group;
    group.fields = default_view_fields();
    group.fields.values[kViewFieldHeight].reals[0] = height;
    group.fields.values[kViewFieldCentreX].reals[0] = cx;
    group.fields.values[kViewFieldCentreY].reals[0] = cy;
    ASSERT_EQ(v->writeViewDataGroup(group), StatusOk);
    if (cut) {
      const int16_t codes[] = {1001, 1000, 1002, 1070, 1010, 1002};
      TypedValue* head = nullptr;
      TypedValue* last = nullptr;
      for (int16_t code : codes) {
        TypedValue* node = app_list_node_new(code);
        if (code == 1001) duplicate_interface_string(kProgramAppName, &node->value.text);
        if (code == 1000) duplicate_interface_string(kViewDataTag, &node->value.text);
        if (code == 1002) duplicate_interface_string(kExtendedDataControlTexts[last && last->code == 1010 ? 1 : 0], &node->value.text);
        if (code == 1070) node->value.int16 = kViewDataVersion;
        if (last) last->next = node;
        else head = node;
        last = node;
      }
      ASSERT_EQ(v->setExtendedDataItems(head), StatusOk);
      app_list_free(head);
      ViewDataGroup back;
      EXPECT_EQ(v->readViewDataGroup(&back), kViewDataDamaged);
    }
    ASSERT_EQ(object->close(), StatusOk);
  }
};

TEST_F(SheetViewRepairRun, AViewportWhoseViewDataIsCutShortIsRepairedWhenTheDrawingOpens) {
  const ObjectId* table = current_table_id(kTableKindViewportEntity);
  ASSERT_NE(table, nullptr);
  CoreViewportEntryRecord placeholder;
  ASSERT_EQ(put_table_record(table, 0, &placeholder), StatusOk);
  const ObjectId sheet = add_viewport(1, 9.0, 4.5, 18.0, 9.0);
  const ObjectId sound = add_viewport(2, 5.0, 4.5, 8.0, 7.0);
  const ObjectId cut = add_viewport(3, 13.0, 4.5, 8.0, 7.0);
  write_view_data(sheet, 9.0, 9.0, 4.5, false);
  write_view_data(sound, 14.0, 8.0, 6.0, false);
  write_view_data(cut, 14.0, 8.0, 6.0, true);
  g_current_viewport_entry = 1;
  g_tiled_mode = 0;
  ASSERT_NE(g_current_header_variables, nullptr);
  g_current_header_variables->setTiledMode(0);
  const std::string drawing = tempPath("cut.trd");
  ASSERT_EQ(save_current_drawing_to(drawing.c_str(), 0), StatusOk);

  const std::string png = tempPath("cut.png");
  auto r = testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, "QUICKSAVE\nQUIT\n",
                                {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120",
                                 "TRACERY_SCREEN_PNG=" + png});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
  // Only the damaged one is reported, once.
  const std::string notice = "is damaged; it is rebuilt from the current view.";
  const size_t at = r.out.find(notice);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(notice, at + 1), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;

  // Saved after the repair, the drawing opens without a notice.
  r = testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, "QUIT\nN\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(notice), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(SheetViewRepairRun, AuditWithFixesRebuildsABrokenViewDataGroupAndTheSavedDrawingAuditsClean) {
  const ObjectId* table = current_table_id(kTableKindViewportEntity);
  ASSERT_NE(table, nullptr);
  CoreViewportEntryRecord placeholder;
  ASSERT_EQ(put_table_record(table, 0, &placeholder), StatusOk);
  const ObjectId sheet = add_viewport(1, 9.0, 4.5, 18.0, 9.0);
  const ObjectId sound = add_viewport(2, 5.0, 4.5, 8.0, 7.0);
  const ObjectId cut = add_viewport(3, 13.0, 4.5, 8.0, 7.0);
  write_view_data(sheet, 9.0, 9.0, 4.5, false);
  write_view_data(sound, 14.0, 8.0, 6.0, false);
  write_view_data(cut, 14.0, 8.0, 6.0, true);
  g_current_viewport_entry = 1;
  g_tiled_mode = 1;
  ASSERT_NE(g_current_header_variables, nullptr);
  g_current_header_variables->setTiledMode(1);
  const std::string drawing = tempPath("audit_cut.trd");
  ASSERT_EQ(save_current_drawing_to(drawing.c_str(), 0), StatusOk);
  Handle64 handle;
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, cut, 0, 0), StatusOk);
    object->getHandle(&handle);
    ASSERT_EQ(object->close(), StatusOk);
  }
  char name[24];
  std::snprintf(name, sizeof name, "%llX",
                static_cast<unsigned long long>((uint64_t{handle.highWord()} << 32) | handle.lowWord()));
  const std::vector<std::string> env = {"TRACERY_CONFIG_DIR=" + tempDir()};
  // The cut group closes where its second field belongs.
  const std::string broken = "The view data holds item code 1002 where another item belongs.";
  const std::string rebuilt = "The view data is written afresh from the current view.";

  // Without fixes the group is found and left; with fixes it is written afresh and saved.
  auto r = testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, "AUDIT\nN\nAUDIT\nY\nQUICKSAVE\nQUIT\n", env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("is damaged; it is rebuilt"), std::string::npos) << "repaired on opening in model mode: " << r.out;
  const size_t first = r.out.find(broken);
  ASSERT_NE(first, std::string::npos) << r.out;
  // The line names the viewport by its handle and type.
  const size_t line_start = r.out.rfind('\n', first) + 1;
  EXPECT_EQ(r.out.compare(line_start, std::strlen(name), name), 0) << r.out.substr(line_start, first - line_start);
  EXPECT_NE(r.out.substr(line_start, first - line_start).find(" 24 "), std::string::npos);
  const size_t second = r.out.find(broken, first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(broken, second + 1), std::string::npos) << "the sound viewports were reported: " << r.out;
  const size_t rebuilt_at = r.out.find(rebuilt);
  ASSERT_NE(rebuilt_at, std::string::npos) << r.out;
  EXPECT_GT(rebuilt_at, second) << "written afresh without fixes: " << r.out;
  // The run without fixes repairs nothing; the one with fixes repairs all it finds.
  int found[2] = {0, 0}, fixed[2] = {-1, -1};
  size_t summary = 0;
  for (int i = 0; i < 2; ++i) {
    summary = r.out.find("Problems found: ", summary);
    ASSERT_NE(summary, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + summary, "Problems found: %d, fixed: %d", &found[i], &fixed[i]), 2);
    ++summary;
  }
  EXPECT_GE(found[0], 1);
  EXPECT_EQ(fixed[0], 0);
  EXPECT_GE(found[1], 1);
  EXPECT_EQ(fixed[1], found[1]);
  EXPECT_TRUE(r.err.empty()) << r.err;

  // The saved drawing holds a whole group: it audits clean.
  r = testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, "AUDIT\nN\nQUIT\nN\n", env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(broken), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Problems found: 0, fixed: 0"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace
}  // namespace tracery
