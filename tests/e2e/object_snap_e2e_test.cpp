#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// The program on a script: lines drawn from snapped points and in a moved coordinate system,
// checked through the listing of the drawing's entities.
class SnapRun : public testing::EntityListingRun {};

TEST_F(SnapRun, LinesStartAndEndOnSnappedPointsOfEarlierLines) {
  auto r = run(
      "LINE\n0,0\n10,0\n\n"
      // From the first line's end up, down to its midpoint and along it to its start.
      "LINE\nend\n9.98,0.01\n@0,5\nmid\n4.97,0.01\nend\n0.02,0.01\n\n"
      "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 10,0,0", "1 10,0,0 10,5,0", "1 10,5,0 5,0,0",
                                                  "1 5,0,0 0,0,0"}))
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(SnapRun, AnOverrideThatFindsNothingStopsTheScriptAndKeepsWhatWasDrawn) {
  auto r = run("LINE\n0,0\n10,0\n\nLINE\ncen\n9.98,0.01\n3,3\n\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "No snap point was found for center; the point is refused.")) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 10,0,0"})) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(SnapRun, PointsTypedAfterTheCoordinateSystemCommandLandInTheNewSystem) {
  auto r = run(
      "UCS\nO\n5,5\nLINE\n0,0\n1,0\n\n"
      "UCS\nZ\n90\nLINE\n0,0\n1,0\n\n"
      "UCS\nS\nTURNED\nUCS\nW\nLINE\n0,0\n0,1\n\n"
      "UCS\nR\nTURNED\nLINE\n0,0\n0,1\n\n"
      "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 5,5,0 6,5,0", "1 5,5,0 5,6,0", "1 0,0,0 0,1,0",
                                                  "1 5,5,0 4,5,0"}))
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(SnapRun, TheCoordinateSystemAlignedWithAPickedLine) {
  // The origin at the end nearer the pick, X towards the other end.
  auto r = run("LINE\n0,0\n10,0\n\nUCS\nOB\n9.98,0.01\nLINE\n0,0\n1,2\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 10,0,0", "1 10,0,0 9,-2,0"})) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tracery
