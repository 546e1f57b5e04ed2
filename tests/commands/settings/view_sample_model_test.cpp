// The sample model of VIEW3D: the command box from extents, limits or the 0..10 cube, the face
// table's coordinate rule, the model's reference scaled to the box, and its removal leaving the
// drawing's entities, blocks, extents and modified word as they were.
#include "commands/settings/view_sample_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/settings/interactive_view_command.h"
#include "core/command_loop.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "entities/entity_classes.h"
#include "display/viewport_chains.h"
#include "drawing/table_kinds.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

class ViewSampleModelTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    view_.view_number = 1;
    view_.pixel_box[2] = 199;
    view_.pixel_box[3] = 99;
    view_.aspect_ratio = 2.0;
    view_.view_height = 9.0;
    append_view(&view_);
    g_current_viewport = &view_;
    set_world_coordinate_system();
    update_view_matrices();
    update_view_transform(kViewAllowVirtualScreen);
  }
  void TearDown() override {
    unlink_view(&view_);
    g_current_viewport = nullptr;
    DrawingTest::TearDown();
  }
  // The live entities of the drawing by type.
  static std::vector<int> liveTypes() {
    std::vector<int> types;
    rewind_entity_iterator();
    while (next_entity() == 0) types.push_back(g_current_entity.type);
    return types;
  }
  static int liveBlocks() {
    ObjectId* table = current_table_id(kTableKindBlock);
    int live = 0;
    for (int i = 0; i < table_record_count(table); ++i) {
      CoreBlockRecord record;
      if (get_table_record(table, i, &record) != 0 && !(record.flags & kCoreRecordErased)) ++live;
    }
    return live;
  }
  static void setModelExtents(Point3 lo, Point3 hi) {
    g_model_space.extents_min = lo;
    g_model_space.extents_max = hi;
  }
  ViewportRecord view_{};
};

TEST_F(ViewSampleModelTest, TheCommandBoxComesFromExtentsThenLimitsThenTheTenCube) {
  double box[6];
  setModelExtents(Point3{1, 2, 3}, Point3{4, 6, 8});
  view_command_box(box);
  EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{1, 4, 2, 6, 3, 8}));
  // Extents not set on one axis: the limits, z from the smaller of 0 and the lower limits.
  setModelExtents(Point3{1, 2, 5}, Point3{4, 6, 3});
  g_model_space.limits_min[0] = -2, g_model_space.limits_min[1] = 1;
  g_model_space.limits_max[0] = 12, g_model_space.limits_max[1] = 9;
  view_command_box(box);
  EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{-2, 12, 1, 9, -2, 12}));
  // No extents and limits without width: the 0..10 cube.
  setModelExtents(Point3{1e20, 1e20, 1e20}, Point3{-1e20, -1e20, -1e20});
  g_model_space.limits_max[0] = -2;
  view_command_box(box);
  EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, 10, 0, 10, 0, 10}));
}

TEST_F(ViewSampleModelTest, FaceCoordinatesAreNudgedByTheirLastDigit) {
  struct Case {
    int8_t v;
    double expected;
  } cases[] = {{0, 0.0}, {40, 1.0}, {20, 0.5}, {21, 0.525 - 0.0125}, {19, 0.475 + 0.0125}, {-11, -0.275}, {-19, -0.475}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(sample_coordinate(c.v), c.expected) << int(c.v);
}

TEST_F(ViewSampleModelTest, TheModelIsScaledToTheBoxAndLeavesNothingBehind) {
  setModelExtents(Point3{0, 0, 0}, Point3{20, 10, 4});
  g_drawing_modified = 0;
  const std::vector<int> before = liveTypes();
  const int blocks = liveBlocks();
  double box[6];
  view_command_box(box);
  SampleModel sample;
  ASSERT_TRUE(insert_sample_model(box, &sample));
  const std::vector<int> with = liveTypes();
  ASSERT_EQ(with.size(), before.size() + 1);
  EXPECT_EQ(with.back(), kCoreBlockReference);
  EXPECT_EQ(liveBlocks(), blocks + 1);
  seek_current_entity(sample.reference);
  // The largest edge is 20; the model's centre (0.5 of it on each axis) lies on the box centre.
  EXPECT_DOUBLE_EQ(g_current_entity.scale[0], 20.0);
  EXPECT_DOUBLE_EQ(g_current_entity.scale[2], 20.0);
  EXPECT_DOUBLE_EQ(g_current_entity.point1.x, 10.0 - 10.0);
  EXPECT_DOUBLE_EQ(g_current_entity.point1.y, 5.0 - 10.0);
  EXPECT_DOUBLE_EQ(g_current_entity.elevation, 2.0 - 10.0);
  EXPECT_GT(sample_face_count(), 4);

  remove_sample_model(&sample);
  EXPECT_FALSE(sample.inserted);
  EXPECT_EQ(liveTypes(), before);
  EXPECT_EQ(liveBlocks(), blocks);
  EXPECT_EQ(g_drawing_modified, 0u);
  EXPECT_DOUBLE_EQ(g_model_space.extents_max.x, 20.0);
  EXPECT_DOUBLE_EQ(g_model_space.extents_min.z, 0.0);
  // A second removal does nothing.
  remove_sample_model(&sample);
  EXPECT_EQ(liveTypes(), before);
}

std::vector<int> g_types_while_running;

TEST_F(ViewSampleModelTest, View3dWithNothingSelectedShowsTheSampleOnlyWhileItRuns) {
  // While the command runs (seen from its Hide step) the drawing holds the sample's reference.
  g_types_while_running.clear();
  g_hidden_selection_view = [] { return g_types_while_running = liveTypes(), 0; };
  testing::queued_answers().assign({"", "H", ""});
  interactive_3d_view_command(kInteractiveViewCommandNumber, nullptr);
  g_hidden_selection_view = nullptr;
  g_input_pending = 0;
  EXPECT_EQ(g_types_while_running, std::vector<int>{kCoreBlockReference});
  EXPECT_TRUE(liveTypes().empty());

  setModelExtents(Point3{1e20, 1e20, 1e20}, Point3{-1e20, -1e20, -1e20});
  g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0;
  g_model_space.limits_max[0] = g_model_space.limits_max[1] = 0;
  g_drawing_modified = 0;
  const int blocks = liveBlocks();
  // Every way out: Enter, a cancel (the answers run out), and an orbit step before Enter.
  for (const std::vector<const char*>& answers :
       {std::vector<const char*>{"", ""}, std::vector<const char*>{""}, std::vector<const char*>{"", "30,45", ""}}) {
    for (const char* a : answers) testing::queued_answers().emplace_back(a);
    interactive_3d_view_command(kInteractiveViewCommandNumber, nullptr);
    g_input_pending = 0;
    EXPECT_TRUE(liveTypes().empty());
    EXPECT_EQ(liveBlocks(), blocks);
    EXPECT_EQ(g_drawing_modified, 0u);
    EXPECT_GT(g_model_space.extents_min.x, g_model_space.extents_max.x);
  }
}

}  // namespace
}  // namespace tracery
