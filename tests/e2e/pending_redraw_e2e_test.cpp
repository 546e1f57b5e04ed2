// Changes that no command draws itself, as an undo puts an entity back, are drawn anew when the
// command ends: the screen shows the drawing as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::segment_absent;
using testing::segment_shown;
using Image = testing::ScreenImage;
constexpr int kHeight = testing::kRasterHeight;

using PendingRedrawRun = testing::RasterRun;

TEST_F(PendingRedrawRun, AnUndoneMoveShowsTheEntityWhereItIsAgain) {
  auto r = run("LINE\n1,1\n9,1\n\nMOVE\nL\n\n0,0\n0,5\nU\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 1,1,0 9,1,0"})) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 1, 9, 1));
  EXPECT_TRUE(segment_absent(image, 1, 6, 9, 6));
}

TEST_F(PendingRedrawRun, AMoveShowsTheEntityOnlyWhereItWentTo) {
  auto r = run("LINE\n1,1\n9,1\n\nMOVE\nL\n\n0,0\n0,5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 6, 9, 6));
  EXPECT_TRUE(segment_absent(image, 1, 1, 9, 1));
}

// Undo and redo of lines and of an erase: the listing and the screen show the same drawing.
// Each walk files the whole drawing anew and rebuilds the view; nothing it changed is placed or
// replayed a second time, and no erased line keeps records of a file that is gone.
const std::string kLow = "LINE\n1,1\n9,1\n\n";
const std::string kMiddle = "LINE\n1,3\n9,3\n\n";
const std::string kHigh = "LINE\n1,5\n9,5\n\n";
const std::string kEraseMiddle = "ERASE\nW\n0,2\n10,4\n\n";
const std::string kLowListed = "1 1,1,0 9,1,0", kMiddleListed = "1 1,3,0 9,3,0", kHighListed = "1 1,5,0 9,5,0";

struct UndoScreenCase {
  const char* name;
  std::string script;
  std::vector<std::string> listed;
  std::vector<double> shown;  // the heights of the lines on the screen
};

const UndoScreenCase kUndoScreenCases[] = {
    {"RedoThenUTakesTheSecondLineAgain", kLow + kMiddle + "U\nREDO\nU\n", {kLowListed}, {1}},
    {"RedoBringsTheSecondLineBack", kLow + kMiddle + "U\nREDO\n", {kLowListed, kMiddleListed}, {1, 3}},
    {"RedoThenUThenRedoOfTheLastLine", kLow + kMiddle + kHigh + "U\nREDO\nU\nREDO\n",
     {kLowListed, kMiddleListed, kHighListed}, {1, 3, 5}},
    {"UOfAnEraseBringsTheMiddleLineBack", kLow + kMiddle + kHigh + kEraseMiddle + "U\n",
     {kLowListed, kMiddleListed, kHighListed}, {1, 3, 5}},
    {"RedoOfAnEraseTakesTheMiddleLineAgain", kLow + kMiddle + kHigh + kEraseMiddle + "U\nREDO\n",
     {kLowListed, kHighListed}, {1, 5}},
    {"RedoOfAnEraseThenU", kLow + kMiddle + kHigh + kEraseMiddle + "U\nREDO\nU\n",
     {kLowListed, kMiddleListed, kHighListed}, {1, 3, 5}},
    {"RedoOfAnEraseThenALineMore", kLow + kMiddle + kHigh + kEraseMiddle + "U\nREDO\n" + "LINE\n1,7\n9,7\n\n",
     {kLowListed, kHighListed, "1 1,7,0 9,7,0"}, {1, 5, 7}},
};

class UndoScreenRun : public PendingRedrawRun, public ::testing::WithParamInterface<UndoScreenCase> {};

TEST_P(UndoScreenRun, TheScreenShowsWhatTheListingHolds) {
  const UndoScreenCase& c = GetParam();
  auto r = run(c.script + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entities(), c.listed) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  for (double y : {1.0, 3.0, 5.0, 7.0}) {
    if (std::find(c.shown.begin(), c.shown.end(), y) != c.shown.end())
      EXPECT_TRUE(segment_shown(image, 1, y, 9, y)) << "line at " << y;
    else
      EXPECT_TRUE(segment_absent(image, 1, y, 9, y)) << "line at " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(UndoWalks, UndoScreenRun, ::testing::ValuesIn(kUndoScreenCases),
                         [](const ::testing::TestParamInfo<UndoScreenCase>& info) { return std::string(info.param.name); });

// A line the zoomed view no longer shows keeps no position into the view's rebuilt file: erasing
// it replays nothing there, where the records of the line drawn first now stand.
TEST_F(PendingRedrawRun, ErasingALineOutOfTheZoomedViewLeavesTheOthersOnTheScreen) {
  auto r = run("LINE\n14,1\n17,1\n\n" + std::string("LINE\n1,2\n9,2\n\nLINE\n1,4\n9,4\n\n") +
               "ZOOM\nW\n0,0\n12,6\nERASE\nW\n13,0\n18,3\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 1,2,0 9,2,0", "1 1,4,0 9,4,0"})) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  // The window (0,0)-(12,6) fills the 240 x 120 screen: 20 pixels a unit.
  for (double y : {2.0, 4.0}) {
    const int row = kHeight - 1 - static_cast<int>(y * 20);
    for (int x = 30; x <= 170; x += 10) EXPECT_TRUE(image.litNear(x, row)) << x << "," << row;
  }
}

}  // namespace
}  // namespace tracery
