// Intersection snaps of pairs of curves: the shared thickness, curves drawn with opposite
// normals, and the notice for many pairs.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/coordinate_system.h"
#include "selection/object_snap.h"
#include "selection/snap_fixture.h"

namespace tracery {
namespace {

using testing::SnapTest;

std::string text_of(const Point3& p) {
  char b[96];
  std::snprintf(b, sizeof b, "%.6g,%.6g,%.6g", std::fabs(p.x) < 1e-12 ? 0.0 : p.x, std::fabs(p.y) < 1e-12 ? 0.0 : p.y,
                std::fabs(p.z) < 1e-12 ? 0.0 : p.z);
  return b;
}

TEST_F(SnapTest, ThickLinesOfOneSideOfferTheCrossingRaisedByTheSmallerThickness) {
  struct Case {
    double t1, t2, elevation;
    const char* expected;
  } cases[] = {
      // Seen from above the base and the raised crossing tie; the nearer elevation keeps one.
      {2, 5, 0, "5,5,0"},
      {2, 5, 2, "5,5,2"},
      {2, 5, 5, "5,5,2"},   // never raised by the larger thickness
      {-2, -5, -2, "5,5,-2"},
      {2, -5, 2, "5,5,0"},  // thicknesses of opposite sides share none
      {0, 5, 5, "5,5,0"},
  };
  for (const Case& c : cases) {
    entities_.clear();
    line({0, 0, 0}, {10, 10, 0}, c.t1);
    line({0, 10, 0}, {10, 0, 0}, c.t2);
    g_current_coordsys->elevation = c.elevation;
    Point3 p;
    ASSERT_EQ(snapAt(kOsnapIntersection, {5.5, 5, c.elevation}, &p), 1) << c.t1 << " " << c.t2;
    EXPECT_EQ(text_of(p), c.expected) << c.t1 << " " << c.t2 << " at " << c.elevation;
  }
}

TEST_F(SnapTest, CoplanarArcsOfOppositeNormalsMeetAsIfBothFacedOneWay) {
  arc({0, 0, 0}, 5, 0, 180);
  // Seen from below: its own x runs along world -x, so its centre (-8, 0) is the world (8, 0),
  // and its angles 0..90 are the world's 90..180 about that centre.
  EntityRecord& flipped = arc({-8, 0, 0}, 5, 0, 90);
  flipped.extrusion = {0.0, 0.0, -1.0};
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapIntersection, {4, 3.5, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "4,3,0");
  // The lower crossing lies on neither arc.
  EXPECT_EQ(snapAt(kOsnapIntersection, {4, -3.5, 0}, &p), 0);
}

TEST_F(SnapTest, FiveHundredPairsOrMoreAreAnnouncedAndStillSearched) {
  // Lines through the origin at different angles, all under the aperture.
  auto draw = [this](int n) {
    entities_.clear();
    for (int i = 0; i < n; ++i) {
      const double a = M_PI * i / n;
      line({-20 * std::cos(a), -20 * std::sin(a), 0}, {20 * std::cos(a), 20 * std::sin(a), 0});
    }
  };
  Point3 p;
  draw(32);  // 496 pairs
  printed_.clear();
  ASSERT_EQ(snapAt(kOsnapIntersection, {0.5, 0.5, 0}, &p), 1);
  EXPECT_EQ(printed_.find("pairs"), std::string::npos) << printed_;
  draw(33);  // 528 pairs
  printed_.clear();
  ASSERT_EQ(snapAt(kOsnapIntersection, {0.5, 0.5, 0}, &p), 1);
  EXPECT_NE(printed_.find("Testing 528 pairs"), std::string::npos) << printed_;
  EXPECT_EQ(text_of(p), "0,0,0");
}

}  // namespace
}  // namespace tracery
