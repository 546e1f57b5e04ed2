// EXPLODE through the program: a block reference placed at one scale becomes its block's
// entities where the reference drew them; one with unequal scales has its lines carried and its
// circles and arcs turned into ellipses, while a circle with a thickness stays behind in a new
// anonymous block in its place; a polyline with a width is told about the width it loses and
// becomes a line and an arc. The drawing saved and reopened lists the same.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/plot_file_strokes.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::segment_absent;
using testing::segment_shown;
using Image = testing::ScreenImage;
using ExplodeRun = testing::RasterRun;

// The block "box": a unit square with a circle of radius 0.25 in its middle, about the origin.
// Placed at 5,5 at scale 2 turned a quarter, at 6,1 scaled 2 in X only, and plainly at 1,4; a
// polyline of width 0.1 from 1,1 to 3,1 with an arc on to 3,3. The first three but the plain
// reference are exploded.
const char* const kScript =
    "LINE\n0,0\n1,0\n1,1\n0,1\nC\nCIRCLE\n0.5,0.5\n0.25\n"
    "BLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
    "INSERT\nbox\n5,5\n2\n\n90\n"
    "INSERT\nbox\n6,1\nXYZ\n2\n1\n1\n0\n"
    "INSERT\nbox\n1,4\n\n\n\n"
    "POLYLINE\n1,1\nW\n0.1\n0.1\n3,1\nA\n3,3\n\n"
    "EXPLODE\n5,6\nEXPLODE\n7,1\nEXPLODE\n2,1\n";

const std::vector<std::string> kExploded = {
    "14 BOX 1,4,0 1,1,1 0 0,0 0,0",
    "1 5,5,0 5,7,0",
    "1 5,7,0 3,7,0",
    "1 3,7,0 3,5,0",
    "1 3,5,0 5,5,0",
    "3 4,6,0 0.5",
    "1 6,1,0 8,1,0",
    "1 8,1,0 8,2,0",
    "1 8,2,0 6,2,0",
    "1 6,2,0 6,1,0",
    // The circle scaled 2 in X only: half axes 0.5 across and 0.25 up.
    "26 ellipse 7,1.5,0 0.5,0,0 0.5 0 360",
    "1 1,1,0 3,1,0",
    "8 3,2,0 1 270 90",
};

void expect_exploded_drawing(const Image& image, const std::string& what) {
  EXPECT_TRUE(segment_shown(image, 5, 5, 5, 7)) << what;
  EXPECT_TRUE(segment_shown(image, 3, 7, 3, 5)) << what;
  EXPECT_TRUE(segment_shown(image, 6, 1, 8, 1)) << what;
  EXPECT_TRUE(segment_shown(image, 8, 1, 8, 2)) << what;
  EXPECT_TRUE(segment_shown(image, 1, 1, 3, 1)) << what;
  EXPECT_TRUE(segment_shown(image, 1, 4, 2, 4)) << what;
  // The defined square left the drawing.
  EXPECT_TRUE(segment_absent(image, 0, 0, 0.4, 0)) << what;
}

TEST_F(ExplodeRun, ReferencesAndAPolylineBecomeTheirPartsAndComeBackFromTheFile) {
  const std::string drawing = tempPath("exploded");
  auto first = run(std::string(kScript) + "SAVE\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(entities(), kExploded) << first.out;
  // Every part of the reference scaled in X only was carried; the width is told before the
  // polyline goes.
  EXPECT_EQ(first.out.find("left out by the explode filter"), std::string::npos) << first.out;
  const size_t width = first.out.find("  width information\n");
  ASSERT_NE(width, std::string::npos) << first.out;
  EXPECT_LT(first.out.find("This polyline carries"), width) << first.out;
  EXPECT_LT(width, first.out.find("that exploding it will lose.")) << first.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << first.out;
  expect_exploded_drawing(image, "exploded");

  // Reopened: the same entities; an empty answer ends EXPLODE with nothing changed.
  auto second = run("OPEN\n" + drawing + ".trd\nEXPLODE\n\nQUIT\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(entities(), kExploded) << second.out;
  ASSERT_TRUE(read_png(png_, &image)) << second.out;
  expect_exploded_drawing(image, "reopened");
}

// The block "ring": a circle of radius 1 about 1,1 and a quarter arc of radius 0.5 about it from
// 1.5,1 to 1,1.5. "tube": a line from 0,0 to 2,0 and a circle of radius 0.5 about 1,1 with a
// thickness. "can": that thick circle alone. Each inserted scaled 3 (ring) or 2 (the others) in
// X only, then exploded.
const char* const kUnevenScript =
    "CIRCLE\n1,1\n1\nARC\n1.5,1\nC\n1,1\nA\n90\n"
    "BLOCK\nring\n0,0\nW\n-1,-1\n3,3\n\n"
    "ELEVATION\n0\n1\nCIRCLE\n1,1\n0.5\nELEVATION\n0\n0\nLINE\n0,0\n2,0\n\n"
    "BLOCK\ntube\n0,0\nW\n-1,-1\n3,3\n\n"
    "ELEVATION\n0\n1\nCIRCLE\n1,1\n0.5\nELEVATION\n0\n0\n"
    "BLOCK\ncan\n0,0\nW\n-1,-1\n3,3\n\n"
    "INSERT\nring\n1,1\nXYZ\n3\n1\n1\n0\n"
    "INSERT\ntube\n7,1\nXYZ\n2\n1\n1\n0\n"
    "INSERT\ncan\n7,5\nXYZ\n2\n1\n1\n0\n"
    "EXPLODE\n7,2\nEXPLODE\n9,1\nEXPLODE\n9,6.5\n";

TEST_F(ExplodeRun, UnequalScalesTurnCirclesAndArcsIntoEllipsesAndThickCirclesStayBehind) {
  const std::string drawing = tempPath("uneven");
  auto first = run(std::string(kUnevenScript) + "SAVE\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::vector<std::string> expected = {
      // The tube's thick circle alone in the anonymous block its reference names now; the can,
      // all of whose parts were refused, unchanged.
      "14 *U 7,1,0 2,1,1 0 0,0 0,0",
      "14 CAN 7,5,0 2,1,1 0 0,0 0,0",
      // The circle: half axes 3 across and 1 up about 4,2; the arc from 5.5,2 to 4,2.5.
      "26 ellipse 4,2,0 3,0,0 0.333333 0 360",
      "26 ellipse 4,2,0 1.5,0,0 0.333333 0 90",
      "1 7,1,0 11,1,0",
  };
  EXPECT_EQ(entities(), expected) << first.out;
  // The tube and the can each told of the one circle left out.
  const std::string told = "1 object was left out by the explode filter.";
  const size_t once = first.out.find(told);
  ASSERT_NE(once, std::string::npos) << first.out;
  EXPECT_NE(first.out.find(told, once + 1), std::string::npos) << first.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << first.out;
  // The ends of the ellipse's axes, the arc's ends, the line.
  for (const auto& p : std::vector<std::pair<double, double>>{{7, 2}, {1, 2}, {4, 3}, {4, 1}, {5.5, 2}, {4, 2.5}})
    EXPECT_TRUE(segment_shown(image, p.first, p.second, p.first, p.second)) << p.first << "," << p.second;
  EXPECT_TRUE(segment_shown(image, 7, 1, 11, 1));
  // Nothing drawn above the ellipse's top, where a circle of one mean scale would pass.
  EXPECT_TRUE(segment_absent(image, 3.5, 3.6, 4.5, 3.6));

  auto second = run("OPEN\n" + drawing + ".trd\nQUIT\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(entities(), expected) << second.out;
}

// The block "mix": a polyline from 0,0 to 1,0 going on as a half circle to 1,1, and the text
// "hello" of height 0.3 at 0,2, and "up" of that height at 2,0 turned a quarter; placed at 5,1
// scaled 2 in X only.
TEST_F(ExplodeRun, UnequalScalesTurnPolylinesIntoLinesAndEllipticalArcsAndStretchTexts) {
  auto r = run("POLYLINE\n0,0\n1,0\nA\n1,1\n\nTEXT\n0,2\n0.3\n0\nhello\nTEXT\n2,0\n0.3\n90\nup\n"
               "BLOCK\nmix\n0,0\nW\n-1,-1\n3,3\n\nINSERT\nmix\n5,1\nXYZ\n2\n1\n1\n0\n"
               "EXPLODE\n5.5,1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("left out by the explode filter"), std::string::npos) << r.out;
  // The level text twice as wide at the same height, the turned one twice as high and half as
  // wide; the half circle of radius 0.5 about 1,0.5 an elliptical arc of half axes 1 across and
  // 0.5 up, from its bottom round to its top.
  const std::vector<std::string> expected = {
      "7 5,3,0 0.3 0 2 0,0 0,0 2,0.3 hello",
      "7 9,1,0 0.6 90 0.5 0,0 0,-0.2 0.466667,0.4 up",
      "1 5,1,0 7,1,0",
      "26 ellipse 7,1.5,0 1,0,0 0.5 270 450",
  };
  EXPECT_EQ(entities(), expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 5, 1, 7, 1)) << r.out;
  // The arc's far point, 1 to the right of its centre.
  EXPECT_TRUE(segment_shown(image, 8, 1.5, 8, 1.5)) << r.out;
}

// The block "pair": two references of "dash" (a unit line), one plain at 0,0 and one turned 30
// degrees at 0,1; placed at 5,1 scaled 2 in X, and at 12,1 scaled -2 in X (mirrored).
TEST_F(ExplodeRun, ANestedReferenceKeepsItsKindWhileItsBlockIsOnlyScaledAlongItsAxes) {
  auto r = run("LINE\n0,0\n1,0\n\nBLOCK\ndash\n0,0\nW\n-1,-1\n2,2\n\n"
               "INSERT\ndash\n0,0\n\n\n\nINSERT\ndash\n0,1\n\n\n30\n"
               "BLOCK\npair\n0,0\nW\n-1,-1\n3,3\n\n"
               "INSERT\npair\n5,1\nXYZ\n2\n1\n1\n0\nINSERT\npair\n12,1\nXYZ\n-2\n1\n1\n0\n"
               "EXPLODE\n6,1\nEXPLODE\n11,1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The turned dash would be sheared: it stays behind, alone in an anonymous block, each time.
  const std::string told = "1 object was left out by the explode filter.";
  const size_t once = r.out.find(told);
  ASSERT_NE(once, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(told, once + 1), std::string::npos) << r.out;
  const std::vector<std::string> expected = {
      "14 *U 5,1,0 2,1,1 0 0,0 0,0",
      "14 *U 12,1,0 -2,1,1 0 0,0 0,0",
      "14 DASH 5,1,0 2,1,1 0 0,0 0,0",
      "14 DASH 12,1,0 -2,1,1 0 0,0 0,0",
  };
  EXPECT_EQ(entities(), expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  // The plain dash twice as long, and mirrored: from 12,1 to the left.
  EXPECT_TRUE(segment_shown(image, 5, 1, 7, 1)) << r.out;
  EXPECT_TRUE(segment_shown(image, 10, 1, 12, 1)) << r.out;
  EXPECT_TRUE(segment_absent(image, 12.2, 1, 13.8, 1)) << r.out;
}

// The block "quads": a solid over the unit square, a trace of width 0.2 from 0,2 to 1,2 and a 3D
// polyline from 2,0,0 to 2,1,1; placed at 5,1 scaled 2 in X only.
TEST_F(ExplodeRun, UnequalScalesKeepASolidAndA3dPolylineAndTurnATraceIntoItsOutline) {
  auto r = run("SOLID\n0,0\n1,0\n0,1\n1,1\n\nTRACE\n0.2\n0,2\n1,2\n\nPOLYLINE3D\n2,0,0\n2,1,1\n\n"
               "BLOCK\nquads\n0,0\nW\n-1,-1\n3,3\n\nINSERT\nquads\n5,1\nXYZ\n2\n1\n1\n0\n"
               "EXPLODE\n6,1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("left out by the explode filter"), std::string::npos) << r.out;
  // The solid's corners stretched; the trace's corners joined 1-2, 3-4, 1-3 and 2-4; the 3D
  // polyline's vertices carried.
  const std::vector<std::string> expected = {
      "11 5,1 7,1 5,2 7,2 0 0 0,0,1", "19 8 0 0,0",        "20 9,1,0 32",       "20 9,2,1 32", "17",
      "1 5,3.1,0 5,2.9,0",           "1 7,3.1,0 7,2.9,0", "1 5,3.1,0 7,3.1,0", "1 5,2.9,0 7,2.9,0",
  };
  EXPECT_EQ(entities(), expected) << r.out;
}

TEST_F(ExplodeRun, AttributesDefinedBlockedAndFilledInAndOneReferenceExploded) {
  // Two definitions, the second offered one line below the first; a square; the block of them
  // inserted twice with values; the second reference exploded into its lines and definitions.
  const std::string drawing = tempPath("tagged");
  const std::string script =
      "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
      "ATTRIBUTEDEF\n\nsize\nSize\n1\n\n"
      "LINE\n0,0\n1,0\n1,1\n0,1\nC\n"
      "BLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
      "INSERT\nbox\n2,2\n\n\n\nfirst\n3\n"
      "INSERT\nbox\n5,2\n\n\n\nsecond\n4\n"
      "EXPLODE\n5,2\nSAVE\n" +
      drawing + "\nQUIT\n";
  const std::vector<std::string> expected = {
      "14 BOX 2,2,0 1,1,1 0 0,0 0,0",
      "16 NAME 2.1,2.5,0 0.2 0 1 0 first",
      "16 SIZE 2.1,2.16667,0 0.2 0 1 0 3",
      "17",
      "15",
      "15",
      "1 5,2,0 6,2,0",
      "1 6,2,0 6,3,0",
      "1 6,3,0 5,3,0",
      "1 5,3,0 5,2,0",
  };
  auto first = run(script);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Attribute prompt: Name"), std::string::npos) << first.out;
  EXPECT_EQ(entities(), expected) << first.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << first.out;
  EXPECT_TRUE(segment_shown(image, 2, 2, 3, 2)) << first.out;
  EXPECT_TRUE(segment_shown(image, 5, 2, 6, 2)) << first.out;
  EXPECT_TRUE(segment_shown(image, 6, 2, 6, 3)) << first.out;

  auto second = run("OPEN\n" + drawing + ".trd\nEXPLODE\n\nQUIT\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(entities(), expected) << second.out;
}

TEST_F(ExplodeRun, AGlobalAttributeEditChangesTheFirstOccurrenceInTheChosenValues) {
  // Two references of a block of two attributes; the block-name filter left empty matches both,
  // the value filter is matched as typed, and an empty string to change prefixes the value.
  const std::string script =
      "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
      "ATTRIBUTEDEF\n\nsize\nSize\n1\n\n"
      "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
      "INSERT\nbox\n2,2\n\n\n\none by one\n3\n"
      "INSERT\nbox\n5,2\n\n\n\nOne more\n4\n"
      "EDITATTRIBUTE\nN\nN\n\nNAME\n*one*\none\nun\n"
      "EDITATTRIBUTE\nN\nN\nbo*\nsize\n\n\nno.\n"
      "EDITATTRIBUTE\nN\nN\nother\n\n\n"
      "QUIT\nN\n";
  auto r = run(script);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 attributes selected."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 attributes selected."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 attributes selected."), std::string::npos) << r.out;
  const std::vector<std::string> expected = {
      "14 BOX 2,2,0 1,1,1 0 0,0 0,0", "16 NAME 2.1,2.5,0 0.2 0 1 0 un by one", "16 SIZE 2.1,2.16667,0 0.2 0 1 0 no.3",
      "17",
      "14 BOX 5,2,0 1,1,1 0 0,0 0,0", "16 NAME 5.1,2.5,0 0.2 0 1 0 One more", "16 SIZE 5.1,2.16667,0 0.2 0 1 0 no.4",
      "17",
  };
  EXPECT_EQ(entities(), expected) << r.out;
}

// The block of a square and three definitions, the last constant, inserted twice: once with a
// name longer than its field and a size that is no number, once plainly; and a reference of a
// block without attributes.
std::string tagged_drawing_script() {
  return "ATTRIBUTEDEF\n\nname\nName\nnobody\n0.1,0.5\n0.2\n0\n"
         "ATTRIBUTEDEF\n\nsize\nSize\n1\n\n"
         "ATTRIBUTEDEF\nC\n\nkind\nsquare\n0.1,0.8\n0.2\n0\n"
         "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\n"
         "INSERT\nbox\n2,2\n\n\n\na very long name\n12abc\n"
         "INSERT\nbox\n5,2\n\n\n\nsecond\n4\n"
         "LINE\n8,0\n9,0\n\nBLOCK\nplain\n8,0\nW\n7.5,-0.5\n9.5,0.5\n\n"
         "INSERT\nplain\n8,5\n\n\n\n";
}

TEST_F(ExplodeRun, ExtractedAttributesFollowTheTemplateAndAnOutputMayNotReplaceIt) {
  const std::string templ = tempPath("fields.ext");
  {
    std::ofstream out(templ, std::ios::binary);
    out << "REF_BLOCK C 6 0\nREF_LEVEL N 2 0\nNAME C 10 0\nSIZE N 8 2\nKIND C 6 0\n";
  }
  const std::string output = tempPath("values");
  auto r = run(tagged_drawing_script() + "EXTRACTATTRIBUTES\n\n" + templ + "\n" + templ + "\n" + output +
               "\nEXTRACTATTRIBUTES\nF\n\n" + output + "-fixed\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The extract file may not replace its template."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The value of SIZE in record 1 is not a number."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Record 1 has a value longer than its field; it is cut."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 records in the extract file."), std::string::npos) << r.out;
  std::ifstream in(output + ".txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The constant definition gives its value to each reference; PLAIN's reference has no record.
  EXPECT_EQ(bytes, "'BOX', 1,'a very lon', 12.00,'square'\n'BOX', 1,'second', 4.00,'square'\n") << r.out;
  std::ifstream fixed_in(output + "-fixed.txt", std::ios::binary);
  const std::string fixed((std::istreambuf_iterator<char>(fixed_in)), std::istreambuf_iterator<char>());
  // The template offered again is the one typed before.
  EXPECT_EQ(fixed, "BOX    1a very lon   12.00square\nBOX    1second        4.00square\n") << r.out;
}

TEST_F(ExplodeRun, ADamagedTemplateIsToldByItsLineAndWritesNothing) {
  const std::string templ = tempPath("broken.ext");
  {
    std::ofstream out(templ, std::ios::binary);
    out << "NAME C 10 0\nREF_X C 4 0\n";
  }
  const std::string output = tempPath("none");
  auto r = run(tagged_drawing_script() + "EXTRACTATTRIBUTES\n\n" + templ + "\n" + output + "\nQUIT\nN\n");
  EXPECT_NE(r.out.find("This line cannot be read (line 2): REF_X C 4 0"), std::string::npos) << r.out;
  std::ifstream in(output + ".txt");
  EXPECT_FALSE(in.good()) << r.out;
}

TEST_F(ExplodeRun, LastNamesTheNewestObjectAndALastThatIsNoReferenceChangesNothing) {
  // The reference is the newest object: Last explodes it into its square's lines.
  auto r = run("LINE\n0,0\n1,0\n1,1\n\nBLOCK\nbend\n0,0\nW\n-1,-1\n2,2\n\nINSERT\nbend\n3,3\n\n\n\n"
               "EXPLODE\nL\nLINE\n6,6\n7,6\n\nEXPLODE\nL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Nothing found to explode."), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 3,3,0 4,3,0", "1 4,3,0 4,4,0", "1 6,6,0 7,6,0"})) << r.out;
}

TEST_F(ExplodeRun, APickOfNothingIsToldAndALineIsLeftAsItWas) {
  auto r = run("LINE\n0,0\n2,0\n\nEXPLODE\n5,5\n1,0\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Nothing found to explode."), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 2,0,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
