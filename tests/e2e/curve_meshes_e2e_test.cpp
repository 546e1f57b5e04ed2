// MESHREVOLVE and MESHBETWEEN run by the program on picked curves: the meshes they store are
// listed with their flags, counts and vertices in space.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/raster_run.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

class CurveMeshesRun : public testing::RasterRun {
 protected:
  // The listed mesh headers ("19 flags M,N ...").
  std::vector<std::string> headers() const {
    std::vector<std::string> out;
    for (const std::string& line : entities())
      if (line.rfind("19 ", 0) == 0) out.push_back(line);
    return out;
  }
  // The listed line at the index, or "".
  std::string at(size_t i) const {
    const std::vector<std::string> all = entities();
    return i < all.size() ? all[i] : "";
  }
};

TEST_F(CurveMeshesRun, AFullTurnClosesTheRevolvedMeshInM) {
  auto r = run("LINE\n1,0\n2,1\n\nLINE\n0,0\n0,5\n\nMESHREVOLVE\n1.5,0.5\n0,0.2\n\n\nQUIT\nY\n" + tempPath("a") + "\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Six turns of 60 degrees (closed in M), the path's seven points (open in N).
  EXPECT_EQ(headers(), (std::vector<std::string>{"19 17 6,7 0,0 0"})) << r.out;
  EXPECT_EQ(at(3), "20 1,0,0 64");
  // The second row: the path's start turned 60 degrees about the axis pointing up the screen.
  EXPECT_EQ(at(10), "20 0.5,0,-0.866025 64");
}

TEST_F(CurveMeshesRun, AnIncludedAngleLeavesTheMeshOpenInMWithOneRowMore) {
  auto r = run("LINE\n1,0\n2,1\n\nLINE\n0,0\n0,5\n\nMESHREVOLVE\n1.5,0.5\n0,4.8\n90\n-90\nQUIT\nY\n" + tempPath("a") +
               "\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(headers(), (std::vector<std::string>{"19 16 7,7 0,0 0"})) << r.out;
  // Picked near its top, the axis points down the screen: a quarter turn about it brings the
  // path's start towards the viewer.
  EXPECT_EQ(at(3), "20 0,0,1 64");
}

TEST_F(CurveMeshesRun, ACircleAndAPointMakeAConeClosedInN) {
  auto r = run("CIRCLE\n8,5\n1\nPOINT\n8,5\nMESHBETWEEN\n9,5\n8,5\nQUIT\nY\n" + tempPath("a") + "\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(headers(), (std::vector<std::string>{"19 48 2,6 0,0 0"})) << r.out;
  EXPECT_EQ(at(3), "20 9,5,0 64");
  EXPECT_EQ(at(9), "20 8,5,0 64");
}

TEST_F(CurveMeshesRun, AnOpenAndAClosedCurveAreRefused) {
  auto r = run("CIRCLE\n8,5\n1\nLINE\n0,0\n4,0\n\nMESHBETWEEN\n9,5\n1,0\nQUIT\nY\n" + tempPath("a") + "\n");
  EXPECT_TRUE(r.out.find("An open and a closed curve cannot bound one mesh.") != std::string::npos) << r.out;
  EXPECT_TRUE(headers().empty());
}

TEST_F(CurveMeshesRun, PicksNearOppositeEndsTwistTheMesh) {
  struct Case {
    const char* second_pick;
    const char* second_row_first;
  };
  const Case cases[] = {{"0.5,2", "20 0,2,0 64"}, {"3.5,2", "20 4,2,0 64"}};
  for (const Case& c : cases) {
    auto r = run(std::string("LINE\n0,0\n4,0\n\nLINE\n0,2\n4,2\n\nMESHBETWEEN\n0.5,0\n") + c.second_pick +
                 "\nQUIT\nY\n" + tempPath(c.second_pick[0] == '0' ? "near" : "far") + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(headers(), (std::vector<std::string>{"19 16 2,7 0,0 0"})) << r.out;
    EXPECT_EQ(at(3), "20 0,0,0 64");
    EXPECT_EQ(at(10), c.second_row_first) << c.second_pick;
  }
}

// MESHALONG: the path's points and the same points moved by the direction object's vector,
// which runs from its end nearer the pick; an unfitted polyline path is taken at its vertices.
TEST_F(CurveMeshesRun, APathIsSweptAlongTheVectorOfTheDirectionObject) {
  struct Case {
    const char* what;
    const char* script;
    std::vector<std::string> headers;
    std::vector<std::pair<size_t, std::string>> vertices;
  };
  const Case cases[] = {
      {"line path, picked near the direction's start",
       "LINE\n0,0\n2,0\n\nLINE\n5,0\n5,3\n\nMESHALONG\n1,0\n5,0.2\n",
       {"19 16 2,7 0,0 0"},
       {{3, "20 0,0,0 64"}, {4, "20 0.333333,0,0 64"}, {10, "20 0,3,0 64"}}},
      {"picked near the direction's end",
       "LINE\n0,0\n2,0\n\nLINE\n5,0\n5,3\n\nMESHALONG\n1,0\n5,2.8\n",
       {"19 16 2,7 0,0 0"},
       {{10, "20 0,-3,0 64"}}},
      {"polyline path at its vertices",
       "POLYLINE\n0,0\n1,1\n2,0\n\nLINE\n5,0\n5,3\n\nMESHALONG\n0.5,0.5\n5,0.2\n",
       {"19 0 0 0,0", "19 16 2,3 0,0 0"},
       {{8, "20 1,1,0 64"}, {11, "20 1,4,0 64"}}},
      {"circle path, closed in N", "CIRCLE\n2,2\n1\nLINE\n5,0\n5,3\n\nMESHALONG\n3,2\n5,0.2\n",
       {"19 48 2,6 0,0 0"},
       {{9, "20 3,5,0 64"}}},
  };
  int drawing = 0;
  for (const Case& c : cases) {
    auto r = run(std::string(c.script) + "QUIT\nY\n" + tempPath("along" + std::to_string(++drawing)) + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(headers(), c.headers) << c.what << r.out;
    for (const auto& v : c.vertices) EXPECT_EQ(at(v.first), v.second) << c.what << " " << v.first;
  }
  // A circle gives no direction: refused, and an empty answer ends the command.
  auto r = run("LINE\n0,0\n2,0\n\nCIRCLE\n8,5\n1\nMESHALONG\n1,0\n9,5\n\nQUIT\nY\n" + tempPath("none") + "\n");
  EXPECT_NE(r.out.find("The direction must be a line or an open polyline."), std::string::npos) << r.out;
  EXPECT_TRUE(headers().empty()) << r.out;
}

// MESHEDGES: four lines round a square, drawn and picked in any order, span a flat patch whose
// boundary rows are the edges; edges that do not close up are refused.
TEST_F(CurveMeshesRun, FourEdgesThatMeetEndToEndSpanAPatch) {
  const char kSquare[] = "LINE\n0,0\n4,0\n\nLINE\n0,4\n4,4\n\nLINE\n4,0\n4,4\n\nLINE\n0,0\n0,4\n\n";
  auto r = run(std::string(kSquare) + "MESHEDGES\n2,0\n2,4\n4,2\n0,2\nQUIT\nY\n" + tempPath("patch") + "\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(headers(), (std::vector<std::string>{"19 16 7,7 0,0 0"})) << r.out;
  // Rows run along the first edge picked (x), each row up the edge that meets its end (y).
  EXPECT_EQ(at(5), "20 0,0,0 64");
  EXPECT_EQ(at(6), "20 0,0.666667,0 64");
  EXPECT_EQ(at(12), "20 0.666667,0,0 64");
  EXPECT_EQ(at(29), "20 2,2,0 64");
  EXPECT_EQ(at(53), "20 4,4,0 64");
  // The fourth edge away from the others: named, and nothing made.
  auto open = run("LINE\n0,0\n4,0\n\nLINE\n0,4\n4,4\n\nLINE\n4,0\n4,4\n\nLINE\n0,0.5\n0,3\n\n"
                  "MESHEDGES\n2,0\n2,4\n4,2\n0,2\nQUIT\nY\n" + tempPath("open") + "\n");
  EXPECT_NE(open.out.find("does not meet the other edges end to end"), std::string::npos) << open.out;
  EXPECT_TRUE(headers().empty()) << open.out;
  // An edge picked twice is asked again.
  auto twice = run(std::string(kSquare) + "MESHEDGES\n2,0\n2,0\n2,4\n4,2\n0,2\nQUIT\nY\n" + tempPath("twice") + "\n");
  EXPECT_NE(twice.out.find("That edge is picked already."), std::string::npos) << twice.out;
  EXPECT_EQ(headers(), (std::vector<std::string>{"19 16 7,7 0,0 0"})) << twice.out;
}

// With surfaces shown as lines, the command makes an unnamed block at the origin instead of a
// mesh: copies of the two curves and the lines joining them. Exploded, its lines are listed.
TEST_F(CurveMeshesRun, SurfacesAsLinesMakeABlockOfTheCurvesAndTheRulings) {
  const std::string kLines = "SETVARIABLE\nSURFACESASLINES\n1\nLINE\n0,0\n4,0\n\nLINE\n0,2\n4,2\n\n";
  auto r = run(kLines + "MESHBETWEEN\n0.5,0\n0.5,2\nQUIT\nY\n" + tempPath("block") + "\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(headers().empty()) << r.out;
  const std::vector<std::string> placed = entities();
  ASSERT_EQ(placed.size(), 3u) << r.out;
  EXPECT_EQ(placed[2].rfind("14 ", 0), 0u) << placed[2];
  EXPECT_NE(placed[2].find(" 0,0,0 1,1,1 0 "), std::string::npos) << placed[2];

  auto exploded = run(kLines + "MESHBETWEEN\n0.5,0\n0.5,2\nEXPLODE\nL\nQUIT\nY\n" + tempPath("exploded") + "\n");
  EXPECT_EQ(exploded.exit_code, 0) << exploded.out << exploded.err;
  std::vector<std::string> lines = entities();
  ASSERT_EQ(lines.size(), 11u) << exploded.out;
  // The two picked lines, their copies, and seven rulings across (density 6), all on layer 0.
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("1 ", 0), 0u) << l;
  int rulings = 0;
  for (const std::string& l : lines) rulings += l.find(",0,0 ") != std::string::npos && l.find(",2,0") != std::string::npos;
  EXPECT_EQ(rulings, 7) << exploded.out;
  // Switched off again, the same picks make the mesh.
  auto mesh = run(kLines + "SETVARIABLE\nSURFACESASLINES\n0\nMESHBETWEEN\n0.5,0\n0.5,2\nQUIT\nY\n" + tempPath("mesh") + "\n");
  EXPECT_EQ(headers(), (std::vector<std::string>{"19 16 2,7 0,0 0"})) << mesh.out;
}

// The block of the lines form is drawn with its lines as soon as it is made, and a pick on one
// of them finds it.
TEST_F(CurveMeshesRun, TheBlockOfSurfaceLinesIsDrawnAndPickedOnItsLines) {
  const std::string kLines = "SETVARIABLE\nSURFACESASLINES\n1\nLINE\n0,0\n4,0\n\nLINE\n0,2\n4,2\n\n";
  // Drawn: the ruling at x = 2 (the middle one of seven) is on the screen.
  auto shown = run(kLines + "MESHBETWEEN\n0.5,0\n0.5,2\nQUIT\nN\n");
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 2, 0.3, 2, 1.7));
  // Picked on that ruling: ERASE takes the block reference, the two lines stay. A surface made
  // after another one is picked on its own lines too.
  auto erased = run(kLines + "LINE\n6,0\n10,0\n\nLINE\n6,2\n10,2\n\nMESHBETWEEN\n0.5,0\n0.5,2\n"
                             "MESHBETWEEN\n6.5,0\n6.5,2\nERASE\n2,1\n8,1\n\nQUIT\nY\n" + tempPath("erased") + "\n");
  ASSERT_EQ(erased.exit_code, 0) << erased.out << erased.err;
  const std::vector<std::string> left = entities();
  ASSERT_EQ(left.size(), 4u) << erased.out;
  for (const std::string& l : left) EXPECT_EQ(l.rfind("1 ", 0), 0u) << l;
}

// The lines form keeps the direction of MESHALONG and the axis of MESHREVOLVE beside the path.
TEST_F(CurveMeshesRun, TheLinesFormHoldsTheDirectionAndTheAxisToo) {
  struct Case {
    const char* what;
    const char* script;
    const char* kept;  // the copy of the direction or axis, exploded
  };
  const Case cases[] = {
      {"along", "LINE\n0,0\n2,0\n\nLINE\n5,0\n5,3\n\nMESHALONG\n1,0\n5,0.2\n", "1 5,0,0 5,3,0"},
      {"revolve", "LINE\n1,0\n2,1\n\nLINE\n0,0\n0,5\n\nMESHREVOLVE\n1.5,0.5\n0,0.2\n\n\n", "1 0,0,0 0,5,0"},
  };
  for (const Case& c : cases) {
    auto r = run(std::string("SETVARIABLE\nSURFACESASLINES\n1\n") + c.script + "EXPLODE\nL\nQUIT\nY\n" +
                 tempPath(c.what) + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    int copies = 0;
    for (const std::string& l : entities()) copies += l == c.kept ? 1 : 0;
    // The object picked and its copy from the block.
    EXPECT_EQ(copies, 2) << c.what << r.out;
  }
}

// MESHEDGES in the lines form samples every edge in lcm(6 / 3, 6 / 3) x 8 = 16 parts: 15 inner
// rows and 15 inner columns of 16 lines each, beside the copies of the four edges.
TEST_F(CurveMeshesRun, TheLinesFormOfFourEdgesTakesTheCommonMultipleOfTheDensities) {
  const char kSquare[] = "LINE\n0,0\n4,0\n\nLINE\n0,4\n4,4\n\nLINE\n4,0\n4,4\n\nLINE\n0,0\n0,4\n\n";
  auto r = run(std::string("SETVARIABLE\nSURFACESASLINES\n1\n") + kSquare +
               "MESHEDGES\n2,0\n2,4\n4,2\n0,2\nEXPLODE\nL\nQUIT\nY\n" + tempPath("edges") + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> lines = entities();
  EXPECT_EQ(lines.size(), 4u + 4u + 480u) << r.out;
  // A line of the flat patch a quarter of the way up runs from x = 0 to 0.25.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1 0,0.25,0 0.25,0.25,0"), lines.end()) << r.out;
  // Densities of 99 and 6 would need lcm(33, 2) x 8 = 528 parts each way: refused, nothing made.
  auto dense = run(std::string("SETVARIABLE\nSURFACESASLINES\n1\nSETVARIABLE\nSURFACEDENSITY1\n99\n") + kSquare +
                   "MESHEDGES\n2,0\n2,4\n4,2\n0,2\nQUIT\nY\n" + tempPath("dense") + "\n");
  EXPECT_NE(dense.out.find("more than 256 parts"), std::string::npos) << dense.out;
  EXPECT_EQ(entities().size(), 4u) << dense.out;
}

}  // namespace
}  // namespace tracery
