#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// Lines whose ends are tangent or perpendicular snaps on two circles, the first end waiting for
// the second: checked through the listing of the drawing's entities.
class DeferredLineRun : public testing::EntityListingRun {};

// Radius 2 at 2,4 and radius 1 at 9,4.
const char kTwoCircles[] = "CIRCLE\n2,4\n2\nCIRCLE\n9,4\n1\n";

TEST_F(DeferredLineRun, LineEndsSolvedTogetherOnTwoCircles) {
  struct Case {
    const char* name;
    const char* line;  // the LINE command's answers
    const char* listed;
  } cases[] = {
      // The outer tangent above both circles (its normal n has n.(c2-c1) = r1-r2).
      {"tangent to both, above", "tan\n2,6\ntan\n9,5\n", "1 2.28571,5.97949,0 9.14286,4.98974,0"},
      // Picked below the first and above the second: the inner tangent crossing between them.
      {"inner tangent", "tan\n2,2\ntan\n9,5\n", "1 2.85714,2.19298,0 8.57143,4.90351,0"},
      // A deferred start and a typed end: the tangent from that point.
      {"tangent, then a point", "tan\n2,6\n12,4\n", "1 2.4,5.95959,0 12,4,0"},
      // A typed start: the tangent is found at once from it.
      {"a point, then tangent", "12,4\ntan\n2,6\n", "1 12,4,0 2.4,5.95959,0"},
      // Perpendicular to both: along the line of the centres, the ends nearest the picks.
      {"perpendicular to both", "per\n4,4\nper\n8,4\n", "1 4,4,0 8,4,0"},
      // Tangent to the first and through the second's centre, the end on the near side.
      {"tangent, then perpendicular", "tan\n2,6\nper\n9,5\n", "1 2.57143,5.91663,0 8.04169,4.28571,0"},
      {"perpendicular, then tangent", "per\n9,3\ntan\n2,6\n", "1 9.95831,3.71429,0 2.57143,5.91663,0"},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kTwoCircles) + "LINE\n" + c.line + "\nQUIT\nN\n");
    EXPECT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
    EXPECT_EQ(entities(), (std::vector<std::string>{"3 2,4,0 2", "3 9,4,0 1", c.listed})) << c.name << r.out;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST_F(DeferredLineRun, APairNoLineFitsIsRefusedAndStopsTheScript) {
  // Both tangents on the same circle: refused as an input error, which ends the script; nothing
  // is drawn from the deferred start.
  auto r = run(std::string(kTwoCircles) + "LINE\ntan\n2,6\ntan\n2,2\n12,4\n\nQUIT\nN\n");
  EXPECT_NE(r.out.find("The circles are concentric"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("12,4"), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"3 2,4,0 2", "3 9,4,0 1"})) << r.out;
}

}  // namespace
}  // namespace tracery
