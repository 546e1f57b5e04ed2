// EDITATTRIBUTE one attribute at a time through the program: attributes picked on their texts
// (a pick on nothing or on a filtered-out attribute chooses none), each edited option by option
// (value changed in part or replaced, position, height, angle, layer, colour), the changes kept
// in the saved drawing; an attribute that does not lie in the plane of the current coordinate
// system is left out and counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::segment_shown;
using Image = testing::ScreenImage;
using AttributeEditRun = testing::RasterRun;

// The block "box": a line from 0,0 to 1,0 with NAME at 0.1,0.5 and SIZE one line below, both of
// height 0.2; inserted at 2,2 (first, 3) and 5,2 (second, 4); the layer "notes".
const char* const kDrawing =
    "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
    "ATTRIBUTEDEF\n\nsize\nSize\n1\n\n"
    "LAYER\nNew\nnotes\n\n"
    "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
    "INSERT\nbox\n2,2\n\n\n\nfirst\n3\n"
    "INSERT\nbox\n5,2\n\n\n\nsecond\n4\n";

TEST_F(AttributeEditRun, PickedAttributesAreEditedOptionByOptionAndKeptInTheFile) {
  const std::string drawing = tempPath("edited");
  const std::string script = std::string(kDrawing) +
                             // Every block and tag; NAME of the first reference, SIZE of the
                             // second, a pick of nothing.
                             "EDITATTRIBUTE\n\n\n\n\n2.2,2.55\n5.2,2.2\n9,9\n\n"
                             "V\nC\nfirst\n1st\nP\n3,4\nH\n0.5\nA\n30\nN\n"
                             "V\n\n42\nL\nnotes\nC\n3\n\n"
                             // The tag filter leaves SIZE out: its pick chooses nothing; the
                             // second NAME is looked at and left.
                             "EDITATTRIBUTE\nY\n\nname\n\n2.2,2.2\n5.2,2.55\n\n\n"
                             // The second SIZE shows the layer and colour it was given.
                             "EDITATTRIBUTE\n\n\n\n\n5.2,2.2\n\nL\n\nC\n\n\n"
                             "SAVE\n" +
                             drawing + "\nQUIT\n";
  auto first = run(script);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::vector<std::string> expected = {
      "14 BOX 2,2,0 1,1,1 0 0,0 0,0", "16 NAME 3,4,0 0.5 30 1 0 1st",        "16 SIZE 2.1,2.16667,0 0.2 0 1 0 3",
      "17",
      "14 BOX 5,2,0 1,1,1 0 0,0 0,0", "16 NAME 5.1,2.5,0 0.2 0 1 0 second", "16 SIZE 5.1,2.16667,0 0.2 0 1 0 42",
      "17",
  };
  EXPECT_EQ(entities(), expected) << first.out;
  const std::string& out = first.out;
  const size_t two = out.find("2 attributes selected.");
  ASSERT_NE(two, std::string::npos) << out;
  // Aligned-left attributes offer every option.
  EXPECT_NE(out.find("Value/Position/Height/Angle/Style/Layer/Colour or Next <N>: "), std::string::npos) << out;
  // The pick of nothing is told; a string that is not in the value changes nothing.
  EXPECT_NE(out.find("No attribute there."), std::string::npos) << out;
  const size_t one = out.find("1 attributes selected.", two);
  ASSERT_NE(one, std::string::npos) << out;
  const size_t layer = out.find("New layer <NOTES>: ", one);
  EXPECT_NE(layer, std::string::npos) << out;
  EXPECT_NE(out.find("New colour <3 (green)>: ", layer), std::string::npos) << out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << out;
  // The block's lines; the moved NAME is drawn where it went, at 30 degrees from 3,4.
  EXPECT_TRUE(segment_shown(image, 2, 2, 3, 2)) << out;
  EXPECT_TRUE(segment_shown(image, 5, 2, 6, 2)) << out;
  EXPECT_TRUE(testing::segment_absent(image, 2.15, 2.6, 2.5, 2.6)) << out;
  int px0, py0, px1, py1, lit = 0;
  testing::default_view_pixel(3.0, 4.0, &px0, &py0);
  testing::default_view_pixel(3.6, 4.6, &px1, &py1);
  for (int x = px0; x <= px1; ++x)
    for (int y = py1; y <= py0; ++y) lit += image.lit(x, y) ? 1 : 0;
  EXPECT_GT(lit, 0) << out;

  auto second = run("OPEN\n" + drawing + ".trd\nEDITATTRIBUTE\n\n\n\n\n5.2,2.2\n\nL\n\nC\n\n\nQUIT\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(entities(), expected) << second.out;
  EXPECT_NE(second.out.find("New colour <3 (green)>: "), std::string::npos) << second.out;
}

TEST_F(AttributeEditRun, AGlobalChangeOfPickedAttributesChangesThoseOnly) {
  // Global mode restricted to attributes picked on the screen: the first NAME and the second
  // SIZE; the other two keep their values although the string occurs in them too.
  const std::string script = std::string(kDrawing) +
                             "EDITATTRIBUTE\nN\nY\n\n\n\n2.2,2.55\n5.2,2.2\n\n\n#\n"
                             "QUIT\nN\n";
  auto r = run(script);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 attributes selected."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Attributes of the whole current space are edited."), std::string::npos) << r.out;
  const std::vector<std::string> expected = {
      "14 BOX 2,2,0 1,1,1 0 0,0 0,0", "16 NAME 2.1,2.5,0 0.2 0 1 0 #first",  "16 SIZE 2.1,2.16667,0 0.2 0 1 0 3",
      "17",
      "14 BOX 5,2,0 1,1,1 0 0,0 0,0", "16 NAME 5.1,2.5,0 0.2 0 1 0 second", "16 SIZE 5.1,2.16667,0 0.2 0 1 0 #4",
      "17",
  };
  EXPECT_EQ(entities(), expected) << r.out;
}

TEST_F(AttributeEditRun, AnAttributeOutOfTheCurrentPlaneIsLeftOutAndCounted) {
  // A reference inserted while the coordinate system was turned up about X: its attributes
  // stand in the world's XZ plane, seen edge-on from above.
  const std::string script = std::string(kDrawing) +
                             "UCS\nX\n90\nINSERT\nbox\n8,0\n\n\n\nupright\n5\nUCS\nW\n"
                             "EDITATTRIBUTE\n\n\n\n\n8.2,0\n2.2,2.55\n\nV\n\nturned\n\n"
                             "QUIT\nN\n";
  auto r = run(script);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 attributes selected."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 attributes left out: they do not lie in the plane of the current coordinate system."),
            std::string::npos)
      << r.out;
  const std::vector<std::string> lines = entities();
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[1], "16 NAME 2.1,2.5,0 0.2 0 1 0 turned") << r.out;
  bool upright = false;
  for (const std::string& line : lines) upright = upright || line.find(" upright") != std::string::npos;
  EXPECT_TRUE(upright) << r.out;
}

}  // namespace
}  // namespace tracery
