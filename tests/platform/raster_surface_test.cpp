/*
 * Draws lines, boxes, polygons and crosshairs on a small surface and compares the resulting pixels
 * with sets, predicates or a second surface worked out independently. The fixture supplies a fresh
 * 20 by 16 surface to each of its tests, and tests that draw several figures clear or repaint it
 * between them. Exclusive-or drawing, clipping, size limits and the dirty rectangle are checked
 * through the same pixel access. The palette test needs no surface and stands apart.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "platform/raster_surface.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using PixelSet = std::set<std::pair<int, int>>;

// The pixels of the surface that are not background.
PixelSet lit_pixels(const RasterSurface& s) {
  // Any colour other than 0 counts as lit, so this compares shapes only; tests that care about the
  // colour check it separately.
  PixelSet lit;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.pixel(x, y)) lit.insert({x, y});
  return lit;
}

class RasterSurfaceTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test draws on a surface
    // without its size.
    ASSERT_EQ(surface.resize(20, 16), 0);
  }
  RasterSurface surface;
};

TEST_F(RasterSurfaceTest, VectorsCoverThePixelsOfTheirRoundedLineWhicheverWayDrawn) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    PixelSet expected;
  };
  // In the shallow case y is 0.5 at x = 1 and 1.5 at x = 3, which give 1 and 2. In the rising case
  // y is 3.5 and 2.5 there and goes to 3 and 2, away from the 4 at the left end.
  const Case cases[] = {
      {"diagonal", 1, 1, 9, 9, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
      {"horizontal", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {"vertical", 4, 5, 4, 2, {{4, 2}, {4, 3}, {4, 4}, {4, 5}}},
      // Half-way points round away from the end with the smaller x (or y for steep lines).
      {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"steep", 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
      {"rising", 0, 4, 4, 2, {{0, 4}, {1, 3}, {2, 3}, {3, 2}, {4, 2}}},
      {"one point", 7, 7, 7, 7, {{7, 7}}},
      {"partly off the surface", -3, 2, 1, 2, {{0, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    // Both directions must give the same pixels, so the rounding may depend on the coordinates but
    // not on which end comes first. Erasing an exclusive-or line by drawing it backwards relies on
    // this.
    for (int reversed = 0; reversed < 2; ++reversed) {
      surface.clear(0);
      if (reversed) surface.drawLine(c.x2, c.y2, c.x1, c.y1, 3);
      else surface.drawLine(c.x1, c.y1, c.x2, c.y2, 3);
      EXPECT_EQ(lit_pixels(surface), c.expected) << c.what << (reversed ? " reversed" : "");
      for (auto [x, y] : c.expected) EXPECT_EQ(surface.pixel(x, y), 3) << c.what;
    }
  }
}

TEST_F(RasterSurfaceTest, AVectorWithFarAwayEndsIsClippedWithoutWalkingItsLength) {
  // The ends lie 4,000,000,000 apart, more than a signed 32-bit integer holds, so the arithmetic
  // behind the clipping has to be wider than the coordinates.
  surface.drawLine(-2000000000, 5, 2000000000, 5, 1);
  PixelSet expected;
  for (int x = 0; x < surface.width(); ++x) expected.insert({x, 5});
  EXPECT_EQ(lit_pixels(surface), expected);
  // A steep one whose pixels all lie outside leaves the surface as it was.
  surface.clear(0);
  // The rows of this line cross the surface but its columns run only from -100 to -50, so clipping
  // by y alone would not be enough.
  surface.drawLine(-100, -2000000000, -50, 2000000000, 1);
  EXPECT_TRUE(lit_pixels(surface).empty());
}

TEST_F(RasterSurfaceTest, HighlightAndDashedLinesDrawDashesOfFourPixels) {
  for (int variant = 0; variant < 2; ++variant) {
    surface.clear(0);
    // The highlight bit asks for dashes and is not stored: the lit pixels hold plain 2. The other
    // variant passes the dash flag and starts at the right end, yet 0 to 3 and 8 to 11 must be lit
    // in both, so the dashes do not follow the drawing direction.
    if (variant == 0) surface.drawLine(0, 0, 15, 0, 2 | kRasterHighlightBit);
    else surface.drawLine(15, 0, 0, 0, 2, 1);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(surface.pixel(x, 0), (x / 4) % 2 ? 0 : 2) << variant << " x " << x;
  }
}

TEST_F(RasterSurfaceTest, ExclusiveOrFiguresDrawnTwiceLeaveTheScreenAsItWas) {
  surface.fillBox(2, 2, 9, 7, 5);
  surface.drawLine(0, 15, 19, 0, 1);
  std::vector<std::uint8_t> before = surface.pixels();
  const std::int32_t triangle[] = {1, 1, 15, 3, 4, 12};
  // On the background the crosshair gives 0 ^ 7 = 7 and in the box 5 ^ 7 = 2. The two arms share
  // the centre; changed by both, it would be back at 5.
  surface.xorCrosshair(6, 4);
  // The crosshair crosses the box: its pixels there are the box colour exclusive-or 7.
  EXPECT_EQ(surface.pixel(3, 4), 5 ^ 7);
  EXPECT_EQ(surface.pixel(6, 4), 5 ^ 7);  // the centre changes once, not twice
  EXPECT_EQ(surface.pixel(6, 14), 7);
  surface.drawLine(3, 14, 18, 2, kRasterXorBit);
  surface.drawPolygon(triangle, 3, kRasterXorBit | 3, 1);
  // Without this check the comparison at the end would also hold if nothing had been drawn.
  EXPECT_NE(surface.pixels(), before);
  surface.drawPolygon(triangle, 3, kRasterXorBit | 3, 1);
  surface.drawLine(18, 2, 3, 14, kRasterXorBit);
  surface.xorCrosshair(6, 4);
  EXPECT_EQ(surface.pixels(), before);
}

TEST_F(RasterSurfaceTest, FilledPolygonsFillExactlyTheScanSpansAndTheOutline) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> xy;
    bool (*inside)(int x, int y);
  };
  // Row 2 of the notched square crosses edges at 0, 2, 6 and 8 and fills 0 to 2 and 6 to 8. Row 3
  // of the arrow crosses at 3 and 6 and fills between them; counting the vertex (3, 3) twice would
  // leave three crossings and upset the pairing.
  const Case cases[] = {
      {"rectangle", {1, 1, 6, 1, 6, 4, 1, 4}, [](int x, int y) { return x >= 1 && x <= 6 && y >= 1 && y <= 4; }},
      {"right triangle", {2, 2, 12, 2, 2, 12}, [](int x, int y) { return x >= 2 && y >= 2 && x + y <= 14; }},
      // A notch from the top: two top vertices and a bottom vertex inside, each counted twice.
      {"notched square",
       {0, 0, 4, 4, 8, 0, 8, 8, 0, 8},
       [](int x, int y) { return x >= 0 && x <= 8 && y >= 0 && y <= 8 && (y >= 4 || x <= y || x >= 8 - y); }},
      // The outline passes straight through (3, 3): that row gets one crossing there, not two.
      {"arrow",
       {0, 0, 6, 0, 6, 6, 0, 6, 3, 3},
       [](int x, int y) { return y >= 0 && y <= 6 && x <= 6 && x >= (y < 6 - y ? y : 6 - y); }},
  };
  for (const Case& c : cases) {
    surface.clear(0);
    surface.drawPolygon(c.xy.data(), static_cast<int>(c.xy.size() / 2), 4, 1);
    for (int y = 0; y < surface.height(); ++y)
      for (int x = 0; x < surface.width(); ++x)
        EXPECT_EQ(surface.pixel(x, y), c.inside(x, y) ? 4 : 0) << c.what << " at " << x << "," << y;
  }
}

TEST_F(RasterSurfaceTest, AnOutlinedPolygonDrawsOnlyItsEdges) {
  const std::int32_t square[] = {2, 2, 6, 2, 6, 6, 2, 6};
  surface.drawPolygon(square, 4, 1, 0);
  EXPECT_EQ(surface.pixel(4, 2), 1);
  EXPECT_EQ(surface.pixel(6, 4), 1);
  EXPECT_EQ(surface.pixel(4, 4), 0);
  // Columns and rows 2 to 6 make sides of 5 pixels; the four corners are shared, so 4 * 5 - 4 =
  // 16.
  EXPECT_EQ(lit_pixels(surface).size(), 16u);
}

TEST_F(RasterSurfaceTest, SizesOutsideTheLimitAreRefusedAndChangeNothing) {
  // A marker pixel, to show that a refused resize keeps the contents as well as the size.
  surface.plot(3, 3, 9);
  EXPECT_EQ(surface.resize(0, 10), -1);
  EXPECT_EQ(surface.resize(10, kRasterMaxSide + 1), -1);
  EXPECT_EQ(surface.width(), 20);
  EXPECT_EQ(surface.pixel(3, 3), 9);
  EXPECT_EQ(surface.resize(kRasterMaxSide, 1), 0);
  EXPECT_EQ(surface.width(), kRasterMaxSide);
}

TEST_F(RasterSurfaceTest, TheDirtyRectangleCoversWhatWasDrawnSinceItWasTaken) {
  // Empties the rectangle first, so that nothing marked during SetUp is counted.
  surface.takeDirty();
  EXPECT_TRUE(surface.dirty().empty());
  surface.drawLine(3, 4, 8, 2, 1);
  surface.plot(12, 9, 1);
  // The line covers columns 3 to 8 and rows 2 to 4, and the point at (12, 9) stretches that to 12
  // and 9. The corners are inclusive, and taking the rectangle also resets it.
  RasterRect dirty = surface.takeDirty();
  EXPECT_EQ(dirty.x0, 3);
  EXPECT_EQ(dirty.y0, 2);
  EXPECT_EQ(dirty.x1, 12);
  EXPECT_EQ(dirty.y1, 9);
  EXPECT_TRUE(surface.takeDirty().empty());
}

// A clip rectangle keeps exactly the pixels of the whole figure that lie inside it: every kind of
// figure drawn clipped over a patterned screen equals the figure drawn whole, taken inside the
// rectangle, with the screen outside it left as it was.
TEST_F(RasterSurfaceTest, ClippedFiguresKeepExactlyTheirPixelsInsideTheRectangle) {
  struct Figure {
    const char* what;
    void (*draw)(RasterSurface&);
  } figures[] = {
      {"shallow line", [](RasterSurface& s) { s.drawLine(-5, 2, 30, 11, 3); }},
      {"steep line backwards", [](RasterSurface& s) { s.drawLine(13, 20, 4, -6, 5); }},
      {"dashed line", [](RasterSurface& s) { s.drawLine(0, 15, 19, 0, 2, 1); }},
      {"exclusive-or line", [](RasterSurface& s) { s.drawLine(1, 1, 18, 14, 4 | kRasterXorBit); }},
      {"far-away ends", [](RasterSurface& s) { s.drawLine(-2000000000, 8, 2000000000, 9, 6); }},
      {"filled polygon", [](RasterSurface& s) {
         const std::int32_t xy[] = {2, 1, 17, 4, 12, 15, -3, 9};
         s.drawPolygon(xy, 4, 1, 1);
       }},
      {"exclusive-or polygon", [](RasterSurface& s) {
         const std::int32_t xy[] = {0, 0, 19, 2, 9, 15};
         s.drawPolygon(xy, 3, 2 | kRasterXorBit, 1);
       }},
      {"filled box", [](RasterSurface& s) { s.fillBox(3, 2, 25, 12, 7); }},
      {"points", [](RasterSurface& s) {
         for (int i = 0; i < 20; ++i) s.plot(i, i % 16, 9);
       }},
  };
  // Corners are inclusive, so 12,3 to 12,3 is a single pixel. The third rectangle reaches past the
  // surface on three sides, and the last has its corners reversed and so contains no pixel at all.
  const RasterRect rects[] = {{5, 4, 13, 10}, {0, 0, 19, 15}, {-4, -4, 6, 30}, {12, 3, 12, 3}, {9, 9, 3, 3}};
  // A patterned background shows exclusive-or figures acting on both set and unset pixels, and
  // reveals any change outside the rectangle.
  auto pattern = [](RasterSurface& s) {
    s.clear(0);
    for (int y = 0; y < s.height(); ++y)
      for (int x = (y % 3); x < s.width(); x += 3) s.plot(x, y, 8);
  };
  for (const Figure& f : figures) {
    RasterSurface whole;
    ASSERT_EQ(whole.resize(20, 16), 0);
    pattern(whole);
    f.draw(whole);
    for (const RasterRect& r : rects) {
      SCOPED_TRACE(::testing::Message() << f.what << " in " << r.x0 << "," << r.y0 << "-" << r.x1 << "," << r.y1);
      // The pattern has to be painted before the clip is set, since it is drawn with plot and
      // would be clipped too.
      pattern(surface);
      surface.setClip(&r);
      f.draw(surface);
      surface.setClip(nullptr);
      RasterSurface before;
      ASSERT_EQ(before.resize(20, 16), 0);
      pattern(before);
      int changed_inside = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
          const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
          ASSERT_EQ(surface.pixel(x, y), inside ? whole.pixel(x, y) : before.pixel(x, y)) << x << "," << y;
          changed_inside += inside && whole.pixel(x, y) != before.pixel(x, y);
        }
      // The large rectangles hold part of every figure.
      if (r.x0 <= 0 && r.x1 >= 19 && r.y0 <= 0 && r.y1 >= 15) {
        EXPECT_GT(changed_inside, 0);
      }
    }
  }
  // Without a clip, drawing reaches the whole surface again.
  pattern(surface);
  const RasterRect small{0, 0, 1, 1};
  surface.setClip(&small);
  surface.setClip(nullptr);
  surface.drawLine(0, 15, 19, 15, 3);
  // The pattern leaves (19, 15) at 0, since row 15 has its points at 0, 3 and so on up to 18; the
  // 3 can only come from the line.
  EXPECT_EQ(surface.pixel(19, 15), 3);
}

TEST(RasterPaletteTest, TheFirstColourNumbersAreTheBaseColours) {
  const RasterRgb* p = raster_palette();
  EXPECT_EQ(p[0].r + p[0].g + p[0].b, 0);
  EXPECT_EQ(p[1].r, 255);
  EXPECT_EQ(p[1].g, 0);
  EXPECT_EQ(p[7].r + p[7].g + p[7].b, 3 * 255);
  EXPECT_EQ(p[5].b, 255);
  EXPECT_EQ(p[5].r, 0);
}

}  // namespace
}  // namespace tracery
