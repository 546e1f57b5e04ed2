#include "output/pen_ordering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/device_output.h"
#include "output/vector_merge_store.h"
#include "support/recording_plot_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using Calls = std::vector<std::string>;

class PenOrdering : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_plot_driver = device_.driver();
    g_pen_table_count = 8;
    for (int i = 0; i < 8; ++i) g_pen_table[i] = static_cast<std::uint8_t>(i);
    for (auto& p : g_pending_pens) p = 1;
    begin_pen_plot();
  }
  void level(int n) { g_optimisation_level = n; }
  int vec(int colour, int x1, int y1, int x2, int y2) {
    g_draw_colour = static_cast<std::int16_t>(colour);
    return plot_vector_hook(x1, y1, x2, y2);
  }
  testing::RecordingPlotDevice device_;
};

TEST_F(PenOrdering, LevelZeroMovesAndDrawsEveryVectorAsGiven) {
  level(0);
  vec(1, 10, 0, 0, 0);
  vec(1, 0, 0, 5, 5);
  EXPECT_EQ(device_.strokes(), (Calls{"M10,0", "D0,0", "M0,0", "D5,5"}));
}

TEST_F(PenOrdering, LevelOneDrawsTheNearerEndFirstAndKeepsEqualDistances) {
  level(1);
  vec(1, 0, 0, 10, 0);
  vec(1, 20, 5, 10, 5);  // its end is nearer: reversed
  vec(1, 20, 5, 20, 10);  // starts where the pen stands: no move
  vec(1, 25, 10, 15, 10);  // both ends 5 away: kept
  EXPECT_EQ(device_.strokes(), (Calls{"M0,0", "D10,0", "M10,5", "D20,5", "D20,10", "M25,10", "D15,10"}));
}

TEST_F(PenOrdering, AGapUpToTheThresholdIsDrawnOneMoreIsMovedOver) {
  level(1);
  g_pen_up_threshold = 5;
  vec(1, 0, 0, 10, 0);
  vec(1, 13, 2, 20, 2);  // gap 3 + 2 = 5: drawn
  vec(1, 26, 0, 30, 0);  // gap 6 + 2 = 8: moved
  vec(1, 33, 3, 40, 3);  // gap 3 + 3 = 6: moved
  EXPECT_EQ(device_.strokes(), (Calls{"M0,0", "D10,0", "D13,2", "D20,2", "M26,0", "D30,0", "M33,3", "D40,3"}));
}

TEST_F(PenOrdering, PenSortingDefersOtherPensAndDropsPlottedOnes) {
  level(2);
  g_pass_pen = -1;
  g_next_pass_pen = -1;
  EXPECT_EQ(vec(2, 0, 0, 1, 0), 0);
  EXPECT_EQ(vec(3, 0, 1, 1, 1), 1);
  EXPECT_EQ(vec(5, 0, 2, 1, 2), 1);
  EXPECT_EQ(g_pass_pen, 2);
  EXPECT_EQ(g_next_pass_pen, 3);
  // A colour at or above the table's count takes entry 0.
  g_pen_table[0] = 2;
  EXPECT_EQ(vec(9, 0, 3, 1, 3), 0);
  // Next pass: pen 2 is done, its vectors are dropped.
  g_pending_pens[2] = 0;
  g_pass_pen = -1;
  g_next_pass_pen = -1;
  begin_pen_pass();
  device_.calls.clear();
  EXPECT_EQ(vec(3, 0, 1, 1, 1), 0);
  EXPECT_EQ(vec(2, 0, 0, 1, 0), 0);
  EXPECT_EQ(vec(5, 0, 2, 1, 2), 1);
  EXPECT_EQ(device_.calls, (Calls{"P3", "M0,1", "D1,1"}));
}

// A later pass that meets a pen already done first, or begins with the colour the last pass
// ended with, still takes the first pen left to plot.
TEST_F(PenOrdering, EachPassTakesAPenStillToPlot) {
  level(2);
  g_pass_pen = -1;
  g_next_pass_pen = -1;
  EXPECT_EQ(vec(5, 0, 0, 1, 0), 0);
  EXPECT_EQ(vec(3, 0, 1, 1, 1), 1);
  g_pending_pens[5] = 0;
  g_pass_pen = -1;
  g_next_pass_pen = -1;
  begin_pen_pass();
  device_.calls.clear();
  EXPECT_EQ(vec(5, 0, 0, 1, 0), 0);  // done: dropped, and not the pass's pen
  EXPECT_EQ(g_pass_pen, -1);
  EXPECT_EQ(vec(3, 0, 1, 1, 1), 0);
  EXPECT_EQ(g_pass_pen, 3);
  g_pending_pens[3] = 0;
  g_pass_pen = -1;
  g_next_pass_pen = -1;
  begin_pen_pass();
  // The same colour as the last vector of the pass before: the pass still chooses its pen.
  g_pending_pens[3] = 1;
  EXPECT_EQ(vec(3, 0, 1, 1, 1), 0);
  EXPECT_EQ(g_pass_pen, 3);
  EXPECT_EQ(device_.calls, (Calls{"P3", "M0,1", "D1,1", "P3", "M0,1", "D1,1"}));
}

TEST_F(PenOrdering, LevelThreeContinuesExactlyElseTakesTheOldest) {
  level(3);
  vec(1, 0, 0, 10, 0);
  vec(1, 50, 50, 60, 50);
  vec(1, 20, 0, 10, 0);  // its end is where the first ends: drawn reversed
  EXPECT_TRUE(device_.strokes().empty());
  EXPECT_EQ(drain_vector_queue(), 0);
  EXPECT_EQ(device_.strokes(), (Calls{"M0,0", "D10,0", "D20,0", "M50,50", "D60,50"}));
}

TEST_F(PenOrdering, LevelFourTakesTheNearest) {
  level(4);
  vec(1, 0, 0, 10, 0);
  vec(1, 100, 0, 110, 0);
  vec(1, 20, 0, 12, 0);
  drain_vector_queue();
  EXPECT_EQ(device_.strokes(), (Calls{"M0,0", "D10,0", "M12,0", "D20,0", "M100,0", "D110,0"}));
}

TEST_F(PenOrdering, TheQueueNeverHoldsMoreThanNinetyNine) {
  level(4);
  for (int i = 0; i < 150; ++i) {
    vec(1, i * 3, 0, i * 3 + 1, 0);
    EXPECT_LE(queued_vector_count(), 99);
  }
  EXPECT_EQ(device_.strokes().size(), 2u * 51);
  drain_vector_queue();
  EXPECT_EQ(queued_vector_count(), 0);
  EXPECT_EQ(device_.strokes().size(), 2u * 150);
}

TEST_F(PenOrdering, ADriverFailureStopsThePlot) {
  level(1);
  device_.fail_after = 1;
  EXPECT_EQ(vec(1, 0, 0, 1, 0), 0);
  EXPECT_EQ(vec(1, 5, 5, 6, 6), -1);
  EXPECT_EQ(g_driver_status, -1);
}

// ---- Merge store ----

struct Collected {
  static std::vector<std::string> out;
  static int take(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    out.push_back(std::to_string(colour) + ":" + std::to_string(x1) + "," + std::to_string(y1) + "-" +
                  std::to_string(x2) + "," + std::to_string(y2));
    return 0;
  }
};
std::vector<std::string> Collected::out;

class MergeStore : public testing::TraceryTest {
 protected:
  void open(int merge_all) {
    Collected::out.clear();
    begin_vector_store(Collected::take, 100, 200, 1000, 1000, 5, merge_all);  // merge gap 10
  }
  Calls replay() {
    replay_vector_store();
    return Collected::out;
  }
};

TEST_F(MergeStore, IdenticalVectorsLeaveOneAndTheOffsetsComeBack) {
  open(0);
  store_plot_vector(1, 110, 210, 150, 210);
  store_plot_vector(1, 150, 210, 110, 210);
  EXPECT_EQ(replay(), (Calls{"1:110,210-150,210"}));
}

TEST_F(MergeStore, CollinearVectorsWithinTheGapMergeBeyondItStaySeparate) {
  const struct { int second_start; Calls expected; } kCases[] = {
      {160, {"1:100,300-170,300"}},                       // gap 10 = 2t
      {161, {"1:100,300-150,300", "1:161,300-171,300"}},  // gap 11
  };
  for (const auto& c : kCases) {
    open(0);
    store_plot_vector(1, 100, 300, 150, 300);
    store_plot_vector(1, c.second_start, 300, c.second_start + 10, 300);
    EXPECT_EQ(replay(), c.expected) << c.second_start;
  }
}

TEST_F(MergeStore, AVectorBridgingTwoSegmentsAbsorbsBoth) {
  open(0);
  store_plot_vector(1, 400, 200, 400, 250);
  store_plot_vector(1, 400, 300, 400, 350);
  store_plot_vector(1, 400, 240, 400, 310);
  EXPECT_EQ(replay(), (Calls{"1:400,200-400,350"}));
}

TEST_F(MergeStore, AVectorInsideAStoredSegmentChangesNothing) {
  open(0);
  store_plot_vector(1, 100, 500, 300, 500);
  store_plot_vector(1, 150, 500, 200, 500);
  EXPECT_EQ(replay(), (Calls{"1:100,500-300,500"}));
  EXPECT_EQ(stored_segment_count(), 0);  // the replay empties the store
}

// A point merges with the vertical line at its own x only: beside the start of a vertical line
// of its slice it stays a point of its own (it was taken into the line there and lost).
TEST_F(MergeStore, APointGoesOnlyOnTheLineAtItsPlace) {
  const struct {
    std::int32_t x, y;
    Calls expected;
  } kCases[] = {
      {401, 300, {"1:400,300-400,800", "1:401,300-401,300"}},  // beside the line's start
      {402, 800, {"1:400,300-400,800", "1:402,800-402,800"}},  // beside its end
      {400, 300, {"1:400,300-400,800"}},                       // on the line: taken in
      {400, 805, {"1:400,300-400,805"}},                       // within the gap of its end
  };
  for (const auto& c : kCases) {
    open(0);
    store_plot_vector(1, 400, 300, 400, 800);
    store_plot_vector(1, c.x, c.y, c.x, c.y);
    EXPECT_EQ(replay(), c.expected) << c.x << "," << c.y;
  }
}

TEST_F(MergeStore, DiagonalsMergeOnlyWhenEveryDirectionIsMerged) {
  open(0);
  store_plot_vector(1, 100, 200, 300, 400);
  store_plot_vector(1, 100, 200, 300, 400);
  EXPECT_EQ(replay(), (Calls{"1:100,200-300,400", "1:100,200-300,400"}));
  open(1);
  store_plot_vector(1, 100, 200, 300, 400);
  store_plot_vector(1, 300, 400, 100, 200);
  store_plot_vector(1, 250, 350, 400, 500);  // collinear and overlapping
  store_plot_vector(1, 100, 400, 300, 200);  // the other diagonal
  EXPECT_EQ(replay(), (Calls{"1:100,200-400,500", "1:100,400-300,200"}));
}

TEST_F(MergeStore, AFullStoreSendsFurtherVectorsOnUnmerged) {
  g_merge_store_limit = 2;
  open(0);
  store_plot_vector(1, 100, 300, 150, 300);
  store_plot_vector(2, 100, 400, 150, 400);
  // The store is full: this one goes out at once, unmerged with the first.
  store_plot_vector(1, 140, 300, 170, 300);
  EXPECT_EQ(Collected::out, (Calls{"1:140,300-170,300"}));
  EXPECT_EQ(stored_segment_count(), 2);
  EXPECT_EQ(replay(), (Calls{"1:140,300-170,300", "1:100,300-150,300", "2:100,400-150,400"}));
  // With room, the same vectors merge.
  g_merge_store_limit = kMergeStoreLimit;
  open(0);
  store_plot_vector(1, 100, 300, 150, 300);
  store_plot_vector(2, 100, 400, 150, 400);
  store_plot_vector(1, 140, 300, 170, 300);
  EXPECT_EQ(replay(), (Calls{"1:100,300-170,300", "2:100,400-150,400"}));
}

TEST_F(MergeStore, LevelFiveDrawsMergedVectorsThroughTheOrdering) {
  testing::RecordingPlotDevice device;
  g_plot_driver = device.driver();
  g_optimisation_level = 5;
  g_pen_table_count = 256;
  for (int i = 0; i < 256; ++i) {
    g_pen_table[i] = static_cast<std::uint8_t>(i);
    g_pending_pens[i] = 1;
  }
  begin_pen_plot();
  begin_vector_store(order_vector, 0, 0, 1000, 1000, 5, 0);
  g_draw_colour = 1;
  plot_vector_hook(0, 0, 100, 0);
  plot_vector_hook(100, 0, 0, 0);
  plot_vector_hook(50, 0, 200, 0);
  EXPECT_TRUE(device.strokes().empty());
  replay_vector_store();
  drain_vector_queue();
  EXPECT_EQ(device.strokes(), (Calls{"M0,0", "D200,0"}));
}

}  // namespace
}  // namespace tracery
