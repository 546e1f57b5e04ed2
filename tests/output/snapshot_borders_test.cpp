// The borders of a sheet's viewports in a snapshot: in sheet mode every viewport but the sheet
// view is framed one pixel outside its pixels, an edge that the screen cuts is left out, and in
// tiled mode no frame is written.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "display/viewport_layout.h"
#include "drawing/header_globals.h"
#include "output/snapshot_commands.h"
#include "output/snapshot_file.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Line {
  int colour, x1, y1, x2, y2;
  bool operator==(const Line& o) const {
    return colour == o.colour && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
  }
};

struct Recorder : SnapshotSink {
  int pen = 0;
  std::vector<Line> lines;
  void colour(int c) override { pen = c; }
  void line(int x1, int y1, int x2, int y2) override { lines.push_back({pen, x1, y1, x2, y2}); }
};

class SnapshotBorders : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    tiled_ = g_tiled_mode;
    sheet_ = g_sheet_viewport;
    // The sheet fills the screen; one viewport lies inside it, one along its left edge.
    box(g_sheet_viewport, 0, 0, 199, 99);
    box(inside_, 20, 10, 59, 39);
    box(edge_, 0, 0, 49, 99);
    g_sheet_viewport.next_viewport = &inside_;
    inside_.next_viewport = &edge_;
  }
  void TearDown() override {
    g_sheet_viewport = sheet_;
    g_tiled_mode = tiled_;
    DrawingTest::TearDown();
  }
  static void box(ViewportRecord& v, int left, int top, int right, int bottom) {
    v.pixel_box[0] = left;
    v.pixel_box[1] = top;
    v.pixel_box[2] = right;
    v.pixel_box[3] = bottom;
    v.aspect_ratio = 1.0;
  }
  std::vector<Line> borders() {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(snapshot_of_views(&g_sheet_viewport, &bytes), 0);
    Recorder r;
    SnapshotHeader header;
    EXPECT_EQ(decode_snapshot(bytes.data(), bytes.size(), r, &header), kSnapshotOk);
    EXPECT_EQ(header.width, 200);
    EXPECT_EQ(header.height, 100);
    std::vector<Line> out;
    // A segment may be written from either end (the writer continues from its last point).
    for (Line l : r.lines) {
      if (l.colour != kViewportBorderColour) continue;
      if (std::make_pair(l.x1, l.y1) > std::make_pair(l.x2, l.y2)) {
        std::swap(l.x1, l.x2);
        std::swap(l.y1, l.y2);
      }
      out.push_back(l);
    }
    return out;
  }
  int16_t tiled_ = 0;
  ViewportRecord sheet_;
  ViewportRecord inside_, edge_;
};

TEST_F(SnapshotBorders, InSheetModeEachViewportIsFramedAndTheScreensEdgesCutItsFrame) {
  g_tiled_mode = 0;
  const std::vector<Line> expected = {
      // The inner viewport: bottom, right, top, left, one pixel outside.
      {kViewportBorderColour, 19, 40, 60, 40},
      {kViewportBorderColour, 60, 9, 60, 40},
      {kViewportBorderColour, 19, 9, 60, 9},
      {kViewportBorderColour, 19, 9, 19, 40},
      // The one along the screen's edges keeps only its right edge.
      {kViewportBorderColour, 50, 0, 50, 99},
  };
  EXPECT_EQ(borders(), expected);
}

TEST_F(SnapshotBorders, InTiledModeNoFrameIsWritten) {
  g_tiled_mode = 1;
  EXPECT_TRUE(borders().empty());
}

}  // namespace
}  // namespace tracery
