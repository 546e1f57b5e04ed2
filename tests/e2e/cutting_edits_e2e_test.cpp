// TRIM, EXTEND, BREAK, MIRROR and ARRAY in the program: the pieces kept are filed, saved and drawn, and
// what was cut away is gone from the file and from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using testing::segment_absent;
using testing::segment_shown;
using Image = testing::ScreenImage;

using CuttingEditsRun = testing::RasterRun;

const char kScript[] =
    // A line across two short edges, trimmed between them.
    "LINE\n1,1\n11,1\n\nLINE\n4,0.5\n4,2\n\nLINE\n7,0.5\n7,2\n\n"
    "TRIM\n4,1.8\n7,1.8\n\n5.5,1\n\n"
    // A line extended at its nearer end to an edge beyond.
    "LINE\n1,3\n3,3\n\nLINE\n6,2\n6,3.8\n\n"
    "EXTEND\n6,3.7\n\n2.8,3\n\n"
    // A mirrored copy about the vertical line x = 3.
    "LINE\n1,5\n2,5\n\nMIRROR\n1.5,5\n\n3,4\n3,6\nN\n"
    // A column of two circles.
    "CIRCLE\n9,6\n0.5\nARRAY\n9,6.5\n\nR\n2\n1\n2\n";

const std::vector<std::string> kExpected = {
    "1 1,1,0 4,1,0", "1 4,0.5,0 4,2,0", "1 7,0.5,0 7,2,0", "1 1,3,0 6,3,0", "1 6,2,0 6,3.8,0",
    "1 1,5,0 2,5,0", "3 9,6,0 0.5",       "1 7,1,0 11,1,0",    "1 5,5,0 4,5,0",  "3 9,8,0 0.5"};

TEST_F(CuttingEditsRun, TrimExtendMirrorAndArrayAreFiledDrawnAndSaved) {
  const std::string path = tempPath("cut");
  auto r = run(std::string(kScript) + "SAVEAS\n" + path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> listed = entities();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = kExpected;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected) << r.out;

  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 1, 3.8, 1));
  EXPECT_TRUE(segment_shown(image, 7.2, 1, 11, 1));
  EXPECT_TRUE(segment_absent(image, 4.3, 1, 6.7, 1)) << "the trimmed piece is gone";
  EXPECT_TRUE(segment_shown(image, 1, 3, 5.8, 3)) << "the extension is drawn";
  EXPECT_TRUE(segment_shown(image, 4, 5, 5, 5)) << "the mirrored copy";
  EXPECT_TRUE(segment_absent(image, 2.3, 5, 3.7, 5));

  // The saved drawing holds the same pieces.
  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path}, "QUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  listed = entities();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected) << reopened.out;
}

TEST_F(CuttingEditsRun, PolarArrayTrimmedCircleAndBrokenLineInTheProgram) {
  auto r = run(
      "LINE\n6,4.5\n8,4.5\n\nARRAY\n7,4.5\n\nP\n6,4.5\n4\n360\nY\n"
      "CIRCLE\n3,3\n1\nLINE\n1,3\n5,3\n\nTRIM\n1.5,3\n\n3,4\n\n"
      "LINE\n1,7.5\n5,7.5\n\nBREAK\n2,7.5\n4,7.5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> listed = entities();
  std::vector<std::string> expected = {"1 6,4.5,0 8,4.5,0", "1 6,4.5,0 6,6.5,0", "1 6,4.5,0 4,4.5,0",
                                       "1 6,4.5,0 6,2.5,0", "8 3,3,0 1 180 0",   "1 1,3,0 5,3,0",
                                       "1 1,7.5,0 2,7.5,0", "1 4,7.5,0 5,7.5,0"};
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 6, 4.7, 6, 6.5));
  // The upper half of the circle was picked and is gone; the lower half stays.
  EXPECT_TRUE(segment_absent(image, 2.6, 3.92, 3.4, 3.92));
  EXPECT_TRUE(segment_shown(image, 2.6, 2.08, 3.4, 2.08));
  // The piece broken out of the line is dark, its two ends lit.
  EXPECT_TRUE(segment_absent(image, 2.3, 7.5, 3.7, 7.5));
  EXPECT_TRUE(segment_shown(image, 1, 7.5, 1.8, 7.5));
  EXPECT_TRUE(segment_shown(image, 4.2, 7.5, 5, 7.5));
}

TEST_F(CuttingEditsRun, BreakingAPolylineLeavesTwoAndEndToEndLeavesItWhole) {
  auto r = run("POLYLINE\n1,1\n9,1\n9,5\n\nBREAK\n4,1\n9,3\nPOLYLINE\n1,7\n5,7\n\nBREAK\n1,7\n5,7\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Both break points lie at the ends of the polyline: nothing is broken."), std::string::npos)
      << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"19 0 0 0,0", "20 1,1 0 0,0", "20 4,1 0 0,0", "17", "19 0 0 0,0",
                                                  "20 9,3 0 0,0", "20 9,5 0 0,0", "17", "19 0 0 0,0", "20 1,7 0 0,0",
                                                  "20 5,7 0 0,0", "17"}))
      << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_absent(image, 4.3, 1, 8.7, 1));
  EXPECT_TRUE(segment_shown(image, 1, 1, 3.8, 1));
  EXPECT_TRUE(segment_shown(image, 1, 7, 5, 7));
}

// A trace broken between two points of its edge leaves two filled pieces with the gap dark.
TEST_F(CuttingEditsRun, BrokenTraceLeavesTwoFilledPieces) {
  auto r = run("TRACE\n1\n1,4\n11,4\n\nBREAK\n4,4.5\n8,4.5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"9 1,4.5 1,3.5 4,4.5 4,3.5 0 0 0,0,1",
                                                  "9 8,4.5 8,3.5 11,4.5 11,3.5 0 0 0,0,1"}))
      << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1.2, 4, 3.8, 4)) << "the first piece is filled";
  EXPECT_TRUE(segment_shown(image, 8.2, 4, 10.8, 4)) << "the second piece is filled";
  EXPECT_TRUE(segment_absent(image, 4.3, 4, 7.7, 4)) << "the broken-out part is gone";
}

TEST_F(CuttingEditsRun, ExtendedAndTrimmedPolylinesAreDrawnWhole) {
  auto r = run("POLYLINE\n1,1\n4,1\n\nLINE\n8,0\n8,2\n\nEXTEND\n8,1.8\n\n3.5,1\n\n"
               "POLYLINE\n1,5\n9,5\n\nLINE\n5,4\n5,6\n\nTRIM\n5,5.8\n\n7,5\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 1, 7.8, 1)) << "the extended polyline";
  EXPECT_TRUE(segment_shown(image, 1, 5, 4.8, 5)) << "the trimmed polyline's piece";
  EXPECT_TRUE(segment_absent(image, 5.3, 5, 9, 5)) << "the trimmed piece";
}

TEST_F(CuttingEditsRun, AnEmptyEdgeAnswerLetsTheObjectsAtEachPickCut) {
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n5,-1\n5,1\n\nLINE\n0,3\n10,3\n\nLINE\n2,2\n2,4\n\n"
               "TRIM\n\n7,0\n1,3\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 5,0,0", "1 5,-1,0 5,1,0", "1 2,3,0 10,3,0", "1 2,2,0 2,4,0"}))
      << r.out;
}

TEST_F(CuttingEditsRun, ImpliedEdgesAreOnlyTheObjectsCrossingThePickedOnesBox) {
  // With edges extended, the short line far above would cut; it does not cross the picked line's
  // box, so it is no edge of that pick, while the crossing one is.
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n5,3\n5,4\n\nTRIM\n\nED\nE\n7,0\n\n"
               "LINE\n8,-1\n8,1\n\nTRIM\n\n9,0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The object does not meet the edges."), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 8,0,0", "1 5,3,0 5,4,0", "1 8,-1,0 8,1,0"})) << r.out;
}

TEST_F(CuttingEditsRun, AFenceTrimsEveryObjectItCrosses) {
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n0,3\n10,3\n\nLINE\n5,-1\n5,4\n\n"
               "TRIM\n5,3.8\n\nF\n7,-0.5\n7,3.5\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 5,0,0", "1 0,3,0 5,3,0", "1 5,-1,0 5,4,0"})) << r.out;
}

TEST_F(CuttingEditsRun, UndoBetweenPicksTakesBackAnEdgeModeChange) {
  for (const bool undo : {false, true}) {
    auto r = run(std::string("EXTEND\n\nED\nE\n") + (undo ? "U\n" : "") + "\nEXTEND\n\n\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const size_t second = r.out.rfind("Boundary edges:");
    ASSERT_NE(second, std::string::npos) << r.out;
    const std::string report = r.out.substr(second, r.out.find('\n', second) - second);
    EXPECT_EQ(report, undo ? "Boundary edges: in the coordinate system's plane, edges as they are."
                           : "Boundary edges: in the coordinate system's plane, edges extended.")
        << r.out;
  }
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Trimming projects onto the construction plane: with the coordinate system turned up on end, the
// plan view does not look straight onto that plane, and TRIM says so; in plan it says nothing.
TEST_F(CuttingEditsRun, TrimWarnsWhenTheViewDoesNotLookStraightOntoTheConstructionPlane) {
  const std::string warning = "the current view does not look straight onto the construction plane";
  auto r = run("LINE\n0,0\n5,0\n\nTRIM\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(warning), std::string::npos) << r.out;
  r = run("UCS\nX\n90\nTRIM\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tracery
