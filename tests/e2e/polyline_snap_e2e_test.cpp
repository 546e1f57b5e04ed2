#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// The program on a script: lines drawn from snapped points of polylines, and a fence through a
// wide polyline's band, checked through the listing of the drawing's entities (19 flags
// elevation widths; 20 point bulge widths; 17; 1 both points).
class PolylineSnapRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<std::string> entities() const {
    std::ifstream in(listing_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  std::string listing_;
};

// (0,0) to (4,0), a half circle about (4,2) out to (6,2) and on to (4,4), and on to (0,4).
constexpr char kPolyline[] = "POLYLINE\n0,0\n4,0\nA\n4,4\nL\n0,4\n\n";
const std::vector<std::string> kPolylineListing = {"19 0 0 0,0", "20 0,0 0 0,0", "20 4,0 1 0,0", "20 4,4 0 0,0",
                                                   "20 0,4 0 0,0", "17"};

TEST_F(PolylineSnapRun, LinesStartAndEndOnTheEndsMidpointsAndCentresOfPolylineSegments) {
  auto r = run(std::string(kPolyline) +
               // From the polyline's last vertex to the middle of its arc, on to the arc's centre,
               // and to the middle of its first segment.
               "LINE\nend\n0.02,3.98\nmid\n5.97,2.02\ncen\n5.97,1.98\nmid\n2.01,0.02\n\n"
               "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> expected = kPolylineListing;
  for (const char* line : {"1 0,4,0 6,2,0", "1 6,2,0 4,2,0", "1 4,2,0 2,0,0"}) expected.push_back(line);
  EXPECT_EQ(entities(), expected) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(PolylineSnapRun, IntersectionsOfLinesWithPolylineSegmentsAndArcs) {
  auto r = run(std::string(kPolyline) +
               // One line across the first segment at (2,0), one across the arc at (6,2); then a
               // line from one crossing to the other.
               "LINE\n2,-1\n2,1\n\nLINE\n5,2\n8,2\n\n"
               "LINE\nint\n2.02,0.02\nint\n6.02,2.02\n\n"
               "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> expected = kPolylineListing;
  for (const char* line : {"1 2,-1,0 2,1,0", "1 5,2,0 8,2,0", "1 2,0,0 6,2,0"}) expected.push_back(line);
  EXPECT_EQ(entities(), expected) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(PolylineSnapRun, AFenceAcrossAWidePolylineFindsItAndOneBesideItsBandDoesNot) {
  auto r = run(
      "POLYLINE\n0,0\nW\n1\n\n10,0\n\n"
      // Beside the band (which reaches y = 0.5): nothing; across it: the polyline.
      "ERASE\nF\n2,0.8\n2,1.5\n\n\n"
      "ERASE\nF\n3,-0.8\n3,0.8\n\n\n"
      "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t none = r.out.find("0 found"), one = r.out.find("1 found");
  ASSERT_NE(none, std::string::npos) << r.out;
  ASSERT_NE(one, std::string::npos) << r.out;
  EXPECT_LT(none, one) << r.out;
  EXPECT_EQ(entities(), std::vector<std::string>{}) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tracery
