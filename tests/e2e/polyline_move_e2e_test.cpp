#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// The program run on a script, with the listing of the drawing's entities written to a file
// after every change (19 flags elevation widths; 20 point bulge widths; 17; 1 both points).
class PolylineRun : public testing::EntityListingRun {};

TEST_F(PolylineRun, PolylineWithWidthArcAndCloseIsStoredAsHeaderVerticesAndEnd) {
  auto r = run("POLYLINE\n0,0\n4,0\nW\n0.5\n\nA\n4,4\nL\n0,4\nU\n2,4\nCL\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A closed polyline (flag 1); the half circle from (4,0) to (4,4) has bulge 1; the segment to
  // (0,4) was undone, which goes back to arc mode after the arc, and the arc on to (2,4) runs
  // straight ahead along the half circle's end; closing in arc mode bends the last segment
  // (heading -X at (2,4), back to the start: bulge tan(atan(2) / 2)); the width carries on
  // from (4,0).
  EXPECT_EQ(entities(), (std::vector<std::string>{"19 1 0 0,0", "20 0,0 0 0,0", "20 4,0 1 0.5,0.5",
                                                  "20 4,4 0 0.5,0.5", "20 2,4 0.618034 0.5,0.5", "17"}))
      << r.out;
  EXPECT_TRUE(has(r.out, "Current line width is 0.0000")) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(PolylineRun, MoveTakesPolylinesWithTheirVerticesAndLines) {
  auto r = run("POLYLINE\n0,0\n4,0\n4,3\n\nLINE\n10,0\n12,0\n\nMOVE\nALL\n\n0,0\n1,2\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"19 0 0 0,0", "20 1,2 0 0,0", "20 5,2 0 0,0", "20 5,5 0 0,0", "17",
                                                  "1 11,2,0 13,2,0"}))
      << r.out;
  EXPECT_TRUE(has(r.out, "2 found")) << r.out;
}

TEST_F(PolylineRun, RotateAndScaleOfTheLastEntity) {
  auto r = run("POLYLINE\n1,0\n2,0\n\nROTATE\nL\n\n0,0\n90\nSCALE\nL\n\n0,0\nR\n1\n3\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"19 0 0 0,0", "20 0,3 0 0,0", "20 0,6 0 0,0", "17"})) << r.out;
}

}  // namespace
}  // namespace tracery
