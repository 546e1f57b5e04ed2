#include "commands/create/boundary_hatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/create/hatch_patterns.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

class BoundaryHatchTest : public DrawingTest {
 protected:
  void TearDown() override {
    free_boundary_set(&set_);
    DrawingTest::TearDown();
  }
  // A square of four lines; the id of its first line.
  static ObjectId square(double low, double high) {
    const ObjectId first = line(Point3{low, low, 0}, Point3{high, low, 0});
    line(Point3{high, low, 0}, Point3{high, high, 0});
    line(Point3{high, high, 0}, Point3{low, high, 0});
    line(Point3{low, high, 0}, Point3{low, low, 0});
    return first;
  }
  int pick(double x, double y) {
    printed_text().clear();
    return pick_boundary_at(&set_, Point3{x, y, 0});
  }
  static bool said(int group, int id) {
    const std::string text = lookup_message(group, id);
    return printed_text().find(text) != std::string::npos;
  }
  BoundarySet set_;
};

TEST_F(BoundaryHatchTest, APickInsideNestedSquaresGivesTheOuterLoopAndItsIslandAndUndoTakesBoth) {
  square(0, 10);
  square(3, 7);
  square(20, 30);
  g_island_detection = 1;
  ASSERT_EQ(pick(1, 1), 0) << printed_text();
  ASSERT_EQ(set_.loops.size(), 2u);
  EXPECT_TRUE(set_.loops[0].flags & kLoopOuter);
  EXPECT_FALSE(set_.loops[1].flags & kLoopOuter);
  EXPECT_EQ(set_.loops[0].pick, 1);
  EXPECT_EQ(set_.loops[1].pick, 1);
  // Inside the island: the island is traced already.
  EXPECT_EQ(pick(5, 5), 1);
  EXPECT_TRUE(said(491, 47)) << printed_text();
  // A second pick in another square: one loop of its own.
  ASSERT_EQ(pick(25, 25), 0) << printed_text();
  ASSERT_EQ(set_.loops.size(), 3u);
  EXPECT_EQ(set_.loops[2].pick, 2);
  // Undo removes exactly the loops of the last pick, then those of the one before.
  EXPECT_EQ(undo_last_pick(&set_), 1);
  EXPECT_EQ(set_.loops.size(), 2u);
  EXPECT_EQ(undo_last_pick(&set_), 1);
  EXPECT_TRUE(set_.loops.empty());
  printed_text().clear();
  EXPECT_EQ(undo_last_pick(&set_), 0);
  EXPECT_TRUE(said(491, 11)) << printed_text();
}

TEST_F(BoundaryHatchTest, WithoutIslandDetectionOnlyTheAreaAroundThePickIsTraced) {
  square(0, 10);
  square(3, 7);
  g_island_detection = 0;
  // Nearest to the pick is the outer square.
  ASSERT_EQ(pick(1, 1), 0) << printed_text();
  EXPECT_EQ(set_.loops.size(), 1u);
  // Nearest is the island, which does not enclose the point.
  EXPECT_EQ(pick(2.5, 5), 1);
  EXPECT_TRUE(said(495, 29)) << printed_text();
  EXPECT_EQ(set_.loops.size(), 1u);
  EXPECT_EQ(set_.pick_count, 1);
}

TEST_F(BoundaryHatchTest, ARepeatedPickIsADuplicateAndPicksOnLinesOrOpenShapesAreRefused) {
  square(0, 10);
  line(Point3{20, 0, 0}, Point3{30, 0, 0});
  line(Point3{30, 0, 0}, Point3{30, 10, 0});
  line(Point3{20, 10, 0}, Point3{20, 0, 0});
  ASSERT_EQ(pick(1, 1), 0);
  EXPECT_EQ(pick(8, 8), 1);
  EXPECT_TRUE(said(491, 47)) << printed_text();
  EXPECT_EQ(pick(5, 0), 1);
  EXPECT_TRUE(said(495, 30)) << printed_text();
  EXPECT_EQ(pick(25, 5), 1);
  EXPECT_TRUE(said(495, 28)) << printed_text();
  EXPECT_EQ(set_.loops.size(), 1u);
  EXPECT_EQ(set_.pick_count, 1);
}

TEST_F(BoundaryHatchTest, AnIslandCanBeRemovedButTheOuterLoopOfAPickCannot) {
  const ObjectId outer = square(0, 10);
  const ObjectId inner = square(3, 7);
  g_island_detection = 1;
  ASSERT_EQ(pick(1, 1), 0);
  ASSERT_EQ(set_.loops.size(), 2u);
  printed_text().clear();
  remove_island_loops(&set_, {outer});
  EXPECT_TRUE(said(491, 5)) << printed_text();
  EXPECT_EQ(set_.loops.size(), 2u);
  printed_text().clear();
  remove_island_loops(&set_, {inner});
  EXPECT_EQ(printed_text(), "");
  ASSERT_EQ(set_.loops.size(), 1u);
  EXPECT_TRUE(set_.loops[0].flags & kLoopOuter);
}

TEST_F(BoundaryHatchTest, ALoopBecomesAClosedPolylineWithTheBulgesOfItsArcs) {
  line(Point3{0, 0, 0}, Point3{10, 0, 0});
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreArc;
  g_current_entity.centre = Point3{5, 0, 0};
  g_current_entity.radius = 5;
  g_current_entity.start_angle = 0;
  g_current_entity.end_angle = 3.14159265358979323846;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  ASSERT_EQ(pick(5, 1), 0) << printed_text();
  const ObjectId id = make_loop_boundary_polyline(set_.loops[0].loop);
  ASSERT_FALSE(id.isNull());
  seek_current_entity(id);
  EXPECT_EQ(g_current_entity.type, kCorePolyline);
  EXPECT_EQ(g_current_entity.polyline_flags & 1, 1);
  std::vector<double> bulges;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) bulges.push_back(g_current_entity.bulge);
  close_current_entity();
  ASSERT_GE(bulges.size(), 2u);
  double total = 0;
  int arcs = 0;
  for (double b : bulges) {
    if (b != 0.0) {
      ++arcs;
      total += 4 * std::atan(b);
    }
  }
  EXPECT_GE(arcs, 1);
  EXPECT_NEAR(std::fabs(total), 3.14159265358979323846, 1e-9);
  // A loop of one piece makes no polyline.
  EdgeLoop* single = new_edge_loop();
  loop_append_segment(single, new_boundary_segment(kSegmentLine));
  EXPECT_TRUE(make_loop_boundary_polyline(single).isNull());
  free_edge_loop(&single);
}

TEST_F(BoundaryHatchTest, APerspectiveViewRefusesThePicking) {
  ViewportRecord view;
  view.view_mode = 1;
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  printed_text().clear();
  EXPECT_EQ(boundary_hatch_command(0), 0);
  g_current_viewport = saved;
  EXPECT_TRUE(said(496, 14)) << printed_text();
}

}  // namespace
}  // namespace tracery
