// The rendering of the current view through an output stage: whatever the mode, the display's
// hooks, the view's output kind and the extents tracking are as they were afterwards; the open
// mode leaves the stage open for its caller; a stage that cannot open falls back to the plain
// view with its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "display/display_files.h"
#include "foundation/disk_list.h"
#include "display/entity_drawing.h"
#include "display/output_device_entries.h"
#include "display/vector_output.h"
#include "display/view_change.h"
#include "foundation/file_search.h"
#include "foundation/viewport_record.h"
#include "output/device_polygon_output.h"
#include "output/hidden_line_stage.h"
#include "output/output_device_selection.h"
#include "output/vector_plot_file.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// The sentinels do nothing when called. Their addresses are what matters: a hook that still
// compares equal to its sentinel after a call was put back, while any other value shows that the
// call left its own function behind.
void sentinel_device(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void sentinel_begin(int, int, int, ObjectId) {}
void sentinel_end(int) {}
void sentinel_polygon(int, const Point3*, int, std::uint32_t) {}
void sentinel_draw(ObjectId, ViewportRecord*) {}

class OutputDeviceSelection : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // A face over another, as in plan.
    for (double z : {0.0, 5.0}) {
      begin_entity(kCoreFace3d);
      // The slot is filled only once the append has succeeded, from the id read before the entity
      // is closed. A failed assertion returns from SetUp with the null id still in place.
      faces_.push_back(kNullId);
      g_current_entity.point1 = {0, 0, z};
      g_current_entity.point2 = {10, 0, z};
      g_current_entity.point3 = {10, 10, z};
      g_current_entity.point4 = {0, 10, z};
      ASSERT_EQ(append_current_entity(), 0);
      faces_.back() = g_current_entity_id;
      close_current_entity();
    }
    // The view spans -1 to 21 across and -1 to 11 up, so both faces, at 0 to 10 each way, lie
    // wholly inside it.
    view_.pixel_box[2] = 199;
    view_.pixel_box[3] = 99;
    view_.view_left = -1;
    view_.view_lower = -1;
    view_.view_right = 21;
    view_.view_upper = 11;
    view_.integer_scale_x = view_.integer_scale_y = 10.0;
    view_.view_kind = 1;
    ASSERT_EQ(prepare_view_display_file(view_), kDisplayOk);
    g_current_viewport = &view_;
    g_viewport_work_list = &view_;
    // The sentinels go in last, so that the appends and the display file preparation above do not
    // run through functions that do nothing.
    g_device_vector_hook = sentinel_device;
    g_vector_output_hook = sentinel_begin;
    g_entity_end_hook = sentinel_end;
    g_device_polygon_output = sentinel_polygon;
    g_device_output.line = nullptr;
    g_extents_tracking = 1;
    g_rebuild_hooks.draw_entity = sentinel_draw;
  }
  void TearDown() override {
    // The stage is closed here too, for a test that stopped at a failed assertion before its own
    // close. The two globals are cleared because they point at view_, which dies with the fixture.
    hidden_line_close();
    g_current_viewport = nullptr;
    g_viewport_work_list = nullptr;
    delete_view_scratch_file(view_);
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // The values mirror those given in SetUp, so a change to one needs the same change here. The
  // checks are EXPECTs, which lets one run report every hook that was not put back.
  void expect_restored() {
    EXPECT_EQ(g_device_vector_hook, sentinel_device);
    EXPECT_EQ(g_vector_output_hook, sentinel_begin);
    EXPECT_EQ(g_entity_end_hook, sentinel_end);
    EXPECT_EQ(g_device_polygon_output, sentinel_polygon);
    EXPECT_EQ(g_device_output.line, nullptr);
    EXPECT_EQ(g_rebuild_hooks.draw_entity, sentinel_draw);
    EXPECT_EQ(g_extents_tracking, 1);
    EXPECT_EQ(g_current_viewport, &view_);
    EXPECT_EQ(g_viewport_work_list, &view_);
    EXPECT_EQ(view_.view_kind, 1);
  }
  ViewportRecord view_{};
  // In order of height: faces_[0] lies at 0 and faces_[1] at 5.
  std::vector<ObjectId> faces_;
};

TEST_F(OutputDeviceSelection, EveryModePutsTheHooksAndTheViewBack) {
  // The modes run one after another on the same fixture, so each also starts from whatever the one
  // before it left.
  for (int mode : {2, 5, 6}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(select_output_device(mode), 0) << testing::printed_text();
    expect_restored();
    EXPECT_FALSE(hidden_line_is_open());
  }
  ASSERT_FALSE(g_vector_plot_file_name.empty());
  std::remove(g_vector_plot_file_name.c_str());
  // A mode that is refused with -1 must leave the state as untouched as one that succeeds.
  EXPECT_EQ(select_output_device(7), -1);
  expect_restored();
}

TEST_F(OutputDeviceSelection, TheSelectionModeDrawsTheSelectionAloneAndAnEmptyOneFlushesAnEmptyStage) {
  close_temp_list(&g_previous_selection);
  g_hidden_line_counters = HiddenLineCounters{};
  // The 7 is planted so that the zero expected below proves the flush rewrote the counter;
  // starting from zero, the check would pass even without a flush.
  g_hidden_line_counters.faces = 7;
  EXPECT_EQ(select_output_device(4), 0) << testing::printed_text();
  expect_restored();
  EXPECT_FALSE(hidden_line_is_open());
  EXPECT_EQ(g_hidden_line_counters.faces, 0);  // flushed, with nothing in it
}

TEST_F(OutputDeviceSelection, TheSelectionModeTakesOnlyTheSelectedEntities) {
  close_temp_list(&g_previous_selection);
  ASSERT_EQ(open_temp_list(&g_previous_selection), 0);
  // Only the upper face is selected, so a count of 1 rather than 2 shows that the other was left
  // out.
  temp_list_append(&g_previous_selection, faces_[1], nullptr, nullptr, 0);
  g_hidden_line_counters = HiddenLineCounters{};
  EXPECT_EQ(select_output_device(4), 0) << testing::printed_text();
  expect_restored();
  EXPECT_EQ(g_hidden_line_counters.faces, 1);
  close_temp_list(&g_previous_selection);
}

TEST_F(OutputDeviceSelection, TheOpenModeLeavesTheStageOpenWithItsItemsUnflushed) {
  ASSERT_EQ(select_output_device(3), 0) << testing::printed_text();
  expect_restored();
  EXPECT_TRUE(hidden_line_is_open());
  // The faces are in the stage, not yet drawn: the flush finds them.
  g_hidden_line_counters = HiddenLineCounters{};
  // The counters were cleared just before, so the 2 faces counted come from this flush and not
  // from the selection call.
  EXPECT_EQ(hidden_line_flush(), 0);
  EXPECT_EQ(g_hidden_line_counters.faces, 2);
  hidden_line_close();
}

TEST_F(OutputDeviceSelection, AStageThatCannotOpenShowsTheViewPlainlyWithItsMessage) {
  set_temp_directory("/nonexistent/dir");
  EXPECT_EQ(select_output_device(2), 1);
  // The EXPECT above does not return on failure, so this line is reached either way and later
  // tests do not inherit the unusable directory.
  set_temp_directory(nullptr);
  EXPECT_NE(testing::printed_text().find("shown as it normally is"), std::string::npos) << testing::printed_text();
  expect_restored();
  EXPECT_FALSE(hidden_line_is_open());
}

}  // namespace
}  // namespace tracery
