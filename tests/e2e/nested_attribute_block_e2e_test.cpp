// A block made of a reference that carries attributes: the new block holds the reference with
// its attribute list, inserted it draws the nested reference's line and attribute, the drawing
// saved and reopened draws them again, and exploded it gives the reference and its attribute.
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
using NestedAttributeRun = testing::RasterRun;

// Lit pixels in the drawing's box (x0,y0)-(x1,y1).
int lit_in_box(const Image& image, double x0, double y0, double x1, double y1) {
  int left, top, right, bottom;
  testing::default_view_pixel(x0, y1, &left, &top);
  testing::default_view_pixel(x1, y0, &right, &bottom);
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += image.lit(x, y);
  return n;
}

// The block "tag": a definition NAME and a unit line, placed at 2,2 with the value "first";
// that reference and a line after it made the block "outer" about 2,2, placed at 6,1.
const char* const kScript =
    "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.4\n0\n"
    "LINE\n0,0\n1,0\n\n"
    "BLOCK\ntag\n0,0\nW\n-1,-1\n2,2\n\n"
    "INSERT\ntag\n2,2\n\n\n\nfirst\n"
    "LINE\n3,3.5\n3.9,3.5\n\n"
    "BLOCK\nouter\n2,2\nW\n1,1\n4,4\n\n"
    "INSERT\nouter\n6,1\n\n\n\n";

TEST_F(NestedAttributeRun, AReferenceWithAttributesMovesWholeIntoANewBlock) {
  const std::string drawing = tempPath("nested");
  auto first = run(std::string(kScript) + "SAVE\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.out;
  EXPECT_NE(first.out.find("2 found"), std::string::npos) << first.out;
  EXPECT_EQ(entities(), std::vector<std::string>{"14 OUTER 6,1,0 1,1,1 0 0,0 0,0"}) << first.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << first.out;
  // The nested reference's line is drawn where the outer reference puts it; the reference
  // that made the block left the drawing.
  EXPECT_TRUE(segment_shown(image, 6, 1, 7, 1)) << first.out;
  // What follows the nested reference in the block is placed by the outer reference alone.
  EXPECT_TRUE(segment_shown(image, 7, 2.5, 7.9, 2.5)) << first.out;
  EXPECT_TRUE(segment_absent(image, 3, 3.5, 3.9, 3.5)) << first.out;
  EXPECT_TRUE(segment_absent(image, 2, 2, 2.9, 2)) << first.out;
  // The nested reference's attribute is drawn after its block, above the line; nothing is
  // drawn where the reference stood before.
  EXPECT_GT(lit_in_box(image, 6.05, 1.3, 7.6, 2.1), 0) << first.out;
  EXPECT_EQ(lit_in_box(image, 2.05, 2.3, 3.6, 3.1), 0) << first.out;

  // Reopened: the outer reference draws the nested reference's line again.
  auto second = run("OPEN\n" + drawing + ".trd\nQUIT\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(entities(), std::vector<std::string>{"14 OUTER 6,1,0 1,1,1 0 0,0 0,0"}) << second.out;
  ASSERT_TRUE(read_png(png_, &image)) << second.out;
  EXPECT_TRUE(segment_shown(image, 6, 1, 7, 1)) << second.out;
  EXPECT_TRUE(segment_shown(image, 7, 2.5, 7.9, 2.5)) << second.out;
  EXPECT_GT(lit_in_box(image, 6.05, 1.3, 7.6, 2.1), 0) << second.out;

  // Exploded: the nested reference with its attribute and sequence end.
  auto third = run(std::string(kScript) + "EXPLODE\n6,1\nQUIT\nN\n");
  ASSERT_EQ(third.exit_code, 0) << third.out << third.err;
  const std::vector<std::string> expected = {
      "14 TAG 6,1,0 1,1,1 0 0,0 0,0",
      "16 NAME 6.1,1.5,0 0.4 0 1 0 first",
      "17",
      "1 7,2.5,0 7.9,2.5,0",
  };
  EXPECT_EQ(entities(), expected) << third.out;
}

}  // namespace
}  // namespace tracery
