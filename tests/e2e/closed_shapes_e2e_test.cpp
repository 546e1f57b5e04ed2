// ELLIPSE, POLYGON and DONUT run by the program from a script: the ellipse and the polylines
// they leave are listed, kept through a save and a reopening, and drawn on the screen: the
// ellipse's curve, the polygon's edges, the donut as a filled ring around an empty hole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::default_view_pixel;
using testing::segment_shown;

class ClosedShapesRun : public testing::RasterRun {};

const std::vector<std::string> kShapes = {
    // a square built on the edge (1,1)-(5,1), lying above it
    "19 1 0 0,0", "20 1,1 0 0,0", "20 5,1 0 0,0", "20 5,5 0 0,0", "20 1,5 0 0,0", "17",
    // a triangle inscribed in a circle of radius 2 about (3,3): a corner on top
    "19 1 0 0,0", "20 3,5 0 0,0", "20 1.26795,2 0 0,0", "20 4.73205,2 0 0,0", "17",
    // a donut of diameters 2 and 4 (given the wrong way round) at (9,4.5): width 1, mean radius 1.5
    "19 1 0 1,1", "20 7.5,4.5 1 1,1", "20 10.5,4.5 1 1,1", "17",
    // a true ellipse about (14,4.5), major half axis 3 towards the axis end picked, minor 2
    "26 ellipse 14,4.5,0 3,0,0 0.666667 0 360"};

TEST_F(ClosedShapesRun, EllipsePolygonsAndDonutAreListedSavedReopenedAndDrawn) {
  const std::string drawing = tempPath("shapes");
  auto r = run("POLYGON\n4\nE\n1,1\n5,1\nPOLYGON\n3\n3,3\nI\n2\nDONUT\n4\n2\n9,4.5\n\nELLIPSE\nC\n14,4.5\n17,4.5\n2\nSAVEAS\n" + drawing +
               "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), kShapes) << r.out;

  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(segment_shown(image, 1, 1, 5, 1));
  EXPECT_TRUE(segment_shown(image, 5, 1, 5, 5));
  EXPECT_TRUE(segment_shown(image, 5, 5, 1, 5));
  EXPECT_TRUE(segment_shown(image, 1, 5, 1, 1));
  EXPECT_TRUE(segment_shown(image, 3, 5, 1.26795, 2));
  // The ring is filled across its band and empty in its hole.
  struct Sample {
    double x, y;
    bool lit;
  };
  const Sample samples[] = {{10.5, 4.5, true}, {7.5, 4.5, true}, {9, 6, true},  {9, 3, true},
                            {9.0, 4.5, false}, {9.4, 4.5, false}, {12, 4.5, false},
                            // the ellipse: its curve at the axis ends, nothing inside
                            {17, 4.5, true},   {14, 6.5, true},  {11.02, 4.5, true}, {14, 4.5, false},
                            {15.5, 4.5, false}};
  for (const Sample& s : samples) {
    int px, py;
    default_view_pixel(s.x, s.y, &px, &py);
    EXPECT_EQ(image.lit(px, py), s.lit) << s.x << "," << s.y;
  }

  // Reopened, the same polylines come back (the listing is written anew).
  ASSERT_EQ(std::remove(listing_.c_str()), 0);
  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"}, "UNERASE\nQUIT\n",
                           {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(entities(), kShapes) << again.out;
}

// POLYLINE3D, MESH and POLYFACE: the polylines in space are listed with their flags, counts,
// vertices and face records, and come back the same from the saved drawing.
TEST_F(ClosedShapesRun, SpacePolylinesAndMeshesAreListedSavedAndReopened) {
  const std::string drawing = tempPath("space");
  auto r = run("POLYLINE3D\n0,0,0\n1,0,1\nU\n1,1,2\n3,3,3\nC\nMESH\n2\n2\n0,0,0\n1,0,0\n0,1,0\n1,1,1\n"
               "POLYFACE\n0,0\n1,0\n2,0\n2,1\n1,1\n0,1\n\n1\n2\n3\n4\n5\n6\n\n\nSAVEAS\n" +
               drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> want = {
      "19 9 0 0,0", "20 0,0,0 32", "20 1,1,2 32", "20 3,3,3 32", "17",
      "19 16 2,2 0,0 0", "20 0,0,0 64", "20 1,0,0 64", "20 0,1,0 64", "20 1,1,1 64", "17",
      "19 64 6,1 0,0 0", "20 0,0,0 192", "20 1,0,0 192", "20 2,0,0 192", "20 2,1,0 192", "20 1,1,0 192",
      "20 0,1,0 192", "20 1,2,3,-4 128", "20 -1,4,-5,0 128", "20 -1,5,6,0 128", "17"};
  EXPECT_EQ(entities(), want) << r.out;
  ASSERT_EQ(std::remove(listing_.c_str()), 0);
  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"}, "UNERASE\nQUIT\n",
                                    {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(entities(), want) << again.out;
}

// An ellipse is moved and turned by the editing commands through its own transform, and MOVE's
// undo takes the move back.
TEST_F(ClosedShapesRun, AnEllipseIsMovedTurnedAndTheMoveUndone) {
  auto r = run("ELLIPSE\nC\n3,3\n5,3\n1\nMOVE\nALL\n\n0,0\n1,1\nQUIT\nY\n" + tempPath("moved") + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"26 ellipse 4,4,0 2,0,0 0.5 0 360"})) << r.out;
  r = run("ELLIPSE\nC\n3,3\n5,3\n1\nMOVE\nALL\n\n0,0\n1,1\nU\nROTATE\nALL\n\n3,3\n90\nQUIT\nY\n" +
          tempPath("turned") + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"26 ellipse 3,3,0 0,2,0 0.5 0 360"})) << r.out;
}

// ELLIPSE's arc option: the upper half of an ellipse, from the direction 0 to 180 degrees, is
// listed with its parameters, drawn above its axis only, and kept through a save.
TEST_F(ClosedShapesRun, AnEllipticalArcIsListedDrawnAndSaved) {
  const std::string drawing = tempPath("half");
  auto r = run("ELLIPSE\nA\nC\n6,3\n10,3\n2\n0\n180\nSAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> want = {"26 ellipse 6,3,0 4,0,0 0.5 0 180"};
  EXPECT_EQ(entities(), want) << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  struct Sample {
    double x, y;
    bool lit;
  };
  const Sample samples[] = {{6, 5, true}, {9.9, 3.2, true}, {2.1, 3.2, true}, {6, 1, false}, {6, 3, false}};
  for (const Sample& s : samples) {
    int px, py;
    default_view_pixel(s.x, s.y, &px, &py);
    EXPECT_EQ(image.litNear(px, py), s.lit) << s.x << "," << s.y;
  }
  ASSERT_EQ(std::remove(listing_.c_str()), 0);
  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"}, "UNERASE\nQUIT\n",
                                    {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(entities(), want) << again.out;
}

// DIVIDE on a picked line places four points for five parts; MEASURE picked near a line's far
// end keeps its markers a length apart from that end; too long a length marks nothing.
TEST_F(ClosedShapesRun, DivideAndMeasurePlacePointsAlongAPickedLine) {
  auto r = run("LINE\n0,0\n10,0\n\nDIVIDE\n2,0\n5\nMEASURE\n9,0\n3\nMEASURE\n1,0\n20\nQUIT\nY\n" +
               tempPath("marks") + "\n");
  EXPECT_TRUE(r.out.find("nothing to mark") != std::string::npos) << r.out;
  const std::vector<std::string> want = {"1 0,0,0 10,0,0", "2 2,0,0 0 0", "2 4,0,0 0 0", "2 6,0,0 0 0",
                                         "2 8,0,0 0 0",    "2 1,0,0 0 0", "2 4,0,0 0 0", "2 7,0,0 0 0"};
  EXPECT_EQ(entities(), want) << r.out;
}

// DIVIDE and MEASURE with the Block keyword: references of a block at the marks, turned along
// a circle when aligned, unturned along a line when not; a block that does not exist makes none.
TEST_F(ClosedShapesRun, BlockMarkersArePlacedAlongTheCurveAndTurnedWhenAligned) {
  auto r = run("LINE\n0,0\n1,0\n\nBLOCK\ntick\n0,0\nW\n-1,-1\n2,2\n\n"
               "CIRCLE\n6,4.5\n3\nDIVIDE\n9,4.5\nB\ntick\nY\n4\n"
               "LINE\n1,0.5\n11,0.5\n\nMEASURE\n2,0.5\nB\ntick\nN\n4\nQUIT\nY\n" +
               tempPath("ticks") + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> want = {
      "3 6,4.5,0 3",
      "14 TICK 9,4.5,0 1,1,1 90 0,0 0,0",  "14 TICK 6,7.5,0 1,1,1 180 0,0 0,0",
      "14 TICK 3,4.5,0 1,1,1 270 0,0 0,0", "14 TICK 6,1.5,0 1,1,1 0 0,0 0,0",
      "1 1,0.5,0 11,0.5,0",
      "14 TICK 5,0.5,0 1,1,1 0 0,0 0,0",   "14 TICK 9,0.5,0 1,1,1 0 0,0 0,0"};
  EXPECT_EQ(entities(), want) << r.out;
  // The aligned tick at the circle's top points left, along the circle.
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(segment_shown(image, 6, 7.5, 5, 7.5));
  EXPECT_TRUE(segment_shown(image, 9, 0.5, 10, 0.5));
  // A block the drawing does not have is refused and places nothing (the script stops there).
  auto refused = run("CIRCLE\n6,4.5\n3\nDIVIDE\n9,4.5\nB\nnothing\n4\nQUIT\nY\n" + tempPath("none") + "\n");
  EXPECT_NE(refused.out.find("Block nothing not found"), std::string::npos) << refused.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"3 6,4.5,0 3"})) << refused.out;
}

// An ellipse as a cutting edge and a boundary: TRIM takes off the ends of a line outside it,
// EXTEND lengthens a line up to it; INT, PER and TAN snap onto it from a line's first point.
TEST_F(ClosedShapesRun, AnEllipseCutsAndBoundsLinesAndTakesSnaps) {
  auto r = run("ELLIPSE\nC\n6,4\n10,4\n2\nLINE\n0,4\n12,4\n\nLINE\n6,0\n6,1\n\n"
               "TRIM\n6,6\n\n1,4\n11,4\n\nEXTEND\n6,6\n\n6,0.9\n\n"
               "LINE\nint\n2.05,4.05\n2,9\n\nLINE\n6,10\nper\n6.1,5.9\n\nLINE\n6,10\ntan\n9.7,4.8\n\n"
               "QUIT\nY\n" + tempPath("cut") + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
  const std::vector<std::string> want = {"26 ellipse 6,4,0 4,0,0 0.5 0 360", "1 2,4,0 10,4,0", "1 6,0,0 6,2,0",
                                         "1 2,4,0 2,9,0", "1 6,10,0 6,6,0", "1 6,10,0 9.77124,4.66667,0"};
  EXPECT_EQ(entities(), want) << r.out;
}

// TRIM cuts an ellipse at a line across it (the part under the pick goes) and EXTEND carries
// the end of the part left round the ellipse to another line.
TEST_F(ClosedShapesRun, AnEllipseIsTrimmedAndItsEndExtended) {
  auto r = run("ELLIPSE\nC\n6,4\n10,4\n2\nLINE\n6,0\n6,8\n\nLINE\n9,0\n9,8\n\n"
               "TRIM\n6,1\n\n10,4\n\nEXTEND\n9,1\n\n4.63,2.12\n\nQUIT\nY\n" + tempPath("trimmed") + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
  const std::vector<std::string> want = {"26 ellipse 6,4,0 4,0,0 0.5 90 318.59", "1 6,0,0 6,8,0", "1 9,0,0 9,8,0"};
  EXPECT_EQ(entities(), want) << r.out;
}

}  // namespace
}  // namespace tracery
