#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/input_services.h"
#include "selection/object_snap.h"
#include "selection/snap_fixture.h"

namespace tracery {
namespace {

using testing::SnapTest;

constexpr double kTol = 1e-9;

std::string text_of(const Point3& p) {
  char b[96];
  std::snprintf(b, sizeof b, "%.6g,%.6g,%.6g", std::fabs(p.x) < 1e-12 ? 0.0 : p.x, std::fabs(p.y) < 1e-12 ? 0.0 : p.y,
                std::fabs(p.z) < 1e-12 ? 0.0 : p.z);
  return b;
}

// Each mode on each kind of curve: where the pick goes, what the chosen point is, its kind and
// sub-index. The drawing: a line (0,0)-(10,0), a circle at (20,0) radius 5, an arc at (0,30)
// radius 5 from 30 to 150 degrees; the last point is given per case.
TEST_F(SnapTest, EveryModeOnLinesCirclesAndArcs) {
  line({0, 0, 0}, {10, 0, 0});
  circle({20, 0, 0}, 5);
  arc({0, 30, 0}, 5, 30, 150);
  const double c30 = 5 * std::cos(M_PI / 6), s30 = 5 * std::sin(M_PI / 6);
  struct Case {
    const char* what;
    uint32_t mode;
    Point3 pick;
    Point3 last;
    int found;
    Point3 expected;
    uint32_t kind;
    int32_t sub;
    size_t entity;
  } cases[] = {
      {"line end", kOsnapEnd, {9, 1, 0}, {}, 1, {10, 0, 0}, kOsnapEnd, 2, 0},
      {"line start", kOsnapEnd, {2, 1, 0}, {}, 1, {0, 0, 0}, kOsnapEnd, 1, 0},
      {"line mid", kOsnapMid, {3, 1, 0}, {}, 1, {5, 0, 0}, kOsnapMid, 3, 0},
      {"line nearest", kOsnapNearest, {3, 1, 0}, {}, 1, {3, 0, 0}, kOsnapNearest, 0, 0},
      {"line perpendicular", kOsnapPerpendicular, {2, 1, 0}, {7, 6, 0}, 1, {7, 0, 0}, kOsnapPerpendicular, 0, 0},
      {"perpendicular foot clamped", kOsnapPerpendicular, {2, 1, 0}, {14, 6, 0}, 1, {10, 0, 0}, kOsnapPerpendicular, 0, 0},
      {"circle centre", kOsnapCentre, {25.5, 0.5, 0}, {}, 1, {20, 0, 0}, kOsnapCentre, 1, 1},
      {"circle quadrant", kOsnapQuadrant, {20.5, 5.5, 0}, {}, 1, {20, 5, 0}, kOsnapQuadrant, 0, 1},
      {"circle nearest", kOsnapNearest, {23.3, 4.4, 0}, {}, 1, {23, 4, 0}, kOsnapNearest, 0, 1},
      {"circle perpendicular", kOsnapPerpendicular, {25.5, 0.5, 0}, {40, 0, 0}, 1, {25, 0, 0}, kOsnapPerpendicular, 0, 1},
      {"circle perpendicular far side", kOsnapPerpendicular, {15.5, 0.5, 0}, {40, 0, 0}, 1, {15, 0, 0}, kOsnapPerpendicular, 0, 1},
      {"circle tangent", kOsnapTangent, {25.5, 0.5, 0}, {30, 0, 0}, 1, {22.5, 5 * std::sqrt(3.0) / 2, 0}, kOsnapTangent, 0, 1},
      {"tangent from inside", kOsnapTangent, {25.5, 0.5, 0}, {21, 0, 0}, 0, {25.5, 0.5, 0}, 0, 0, 0},
      {"arc start", kOsnapEnd, {c30 + 0.5, 30 + s30, 0}, {}, 1, {c30, 30 + s30, 0}, kOsnapEnd, 1, 2},
      {"arc end", kOsnapEnd, {-c30 - 0.5, 30 + s30, 0}, {}, 1, {-c30, 30 + s30, 0}, kOsnapEnd, 2, 2},
      {"arc mid", kOsnapMid, {0.5, 35.5, 0}, {}, 1, {0, 35, 0}, kOsnapMid, 3, 2},
      {"arc centre", kOsnapCentre, {0.5, 35.5, 0}, {}, 1, {0, 30, 0}, kOsnapCentre, 4, 2},
      // The quadrant at 0 degrees lies outside the sweep: the one at 90 is the only one.
      {"arc quadrant within the sweep", kOsnapQuadrant, {c30 + 0.5, 30 + s30, 0}, {}, 1, {0, 35, 0}, kOsnapQuadrant, 0, 2},
      // Off the arc the nearer end stands for the nearest point.
      {"arc nearest off the arc", kOsnapNearest, {c30 + 1, 30 + s30 - 1.8, 0}, {}, 1, {c30, 30 + s30, 0}, kOsnapNearest, 0, 2},
      // Both perpendicular points (0 and 180 degrees) lie off the arc.
      {"arc perpendicular off the arc", kOsnapPerpendicular, {0.5, 35.5, 0}, {20, 30, 0}, 0, {0.5, 35.5, 0}, 0, 0, 0},
      {"arc perpendicular on the arc", kOsnapPerpendicular, {0.5, 35.5, 0}, {0, 50, 0}, 1, {0, 35, 0}, kOsnapPerpendicular, 0, 2},
      {"nothing under the aperture", kOsnapEnd | kOsnapCentre, {40, 40, 0}, {}, 0, {40, 40, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Point3 p;
    g_object_snap_record = ObjectSnapRecord{};
    const int found = snapAt(c.mode, c.pick, &p, c.last);
    ASSERT_EQ(found, c.found) << c.what;
    EXPECT_EQ(text_of(p), text_of(c.expected)) << c.what;
    if (!found) continue;
    EXPECT_EQ(g_object_snap_record.snapped_entity, idOf(c.entity)) << c.what;
    EXPECT_EQ(g_object_snap_record.result_word & kOsnapResultChosen, kOsnapResultChosen) << c.what;
    EXPECT_EQ(g_snap_last_candidate.mode, c.kind) << c.what;
    EXPECT_EQ(g_snap_last_candidate.sub1, c.sub) << c.what;
  }
}

TEST_F(SnapTest, TheNearestCandidateByTheDistanceMeasureWinsWhateverItsKind) {
  line({0, 0, 0}, {10, 0, 0});
  line({10, 1, 0}, {10, 10, 0});
  Point3 p;
  // End of the first line (10,0) against start of the second (10,1): the pick is nearer (10,1).
  ASSERT_EQ(snapAt(kOsnapEnd, {9.5, 0.8, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "10,1,0");
  EXPECT_EQ(g_object_snap_record.snapped_entity, idOf(1));
  // A nearest point competes on the distance alone: it beats an end point farther away.
  ASSERT_EQ(snapAt(kOsnapEnd | kOsnapNearest, {8, 0.5, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "8,0,0");
  EXPECT_EQ(g_snap_last_candidate.mode, kOsnapNearest);
  EXPECT_NEAR(g_snap_best_distance, 1.0, kTol);  // |0| + |0.5| + 1 * 0.5
}

TEST_F(SnapTest, ThicknessOffersRaisedPointsAndTiesGoToTheNearerElevation) {
  line({0, 0, 0}, {10, 0, 0}, 2.0);
  Point3 p;
  // Seen from above the raised end lies over the base end: a tie, kept by the base (elevation 0).
  ASSERT_EQ(snapAt(kOsnapEnd, {9, 1, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "10,0,0");
  g_current_coordsys->elevation = 2.0;
  ASSERT_EQ(snapAt(kOsnapEnd, {9, 1, 2}, &p), 1);
  EXPECT_EQ(text_of(p), "10,0,2");
  // Midpoints: the base, the raised one, and the two vertical edges (sub-indices 3, 7, 8); with
  // the elevation at 1 the vertical edge's midpoint at the nearer end wins.
  g_current_coordsys->elevation = 1.0;
  ASSERT_EQ(snapAt(kOsnapMid, {9, 1, 1}, &p), 1);
  EXPECT_EQ(text_of(p), "10,0,1");
  EXPECT_EQ(g_snap_last_candidate.sub1, 8);
  ASSERT_EQ(snapAt(kOsnapMid, {1, 1, 1}, &p), 1);
  EXPECT_EQ(text_of(p), "0,0,1");
  EXPECT_EQ(g_snap_last_candidate.sub1, 7);
}

TEST_F(SnapTest, ApertureDecidesWhichEntitiesAreSearched) {
  line({0, 0, 0}, {10, 0, 0});
  Point3 p;
  // 4 units above the line: outside an aperture of 3 pixels (one unit a pixel), inside one of 5.
  EXPECT_EQ(snapAt(kOsnapEnd, {9, 4, 0}, &p), 0);
  EXPECT_EQ(text_of(p), "9,4,0");
  EXPECT_EQ(visits_, 0);
  g_snap_aperture_size = 5;
  ASSERT_EQ(snapAt(kOsnapEnd, {9, 4, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "10,0,0");
  // A pick whose box lies wholly outside the view searches nothing.
  visits_ = 0;
  EXPECT_EQ(snapAt(kOsnapEnd, {90, 90, 0}, &p), 0);
  EXPECT_EQ(visits_, 0);
}

TEST_F(SnapTest, NoneQuickAndSuppression) {
  line({0, 0, 0}, {10, 0, 0});
  line({0, 1, 0}, {10, 1, 0});
  Point3 p;
  // No snap bit (nothing, or quick alone): 1 at once, the point as it was, the chosen bit set.
  for (uint32_t mode : {0u, kOsnapQuick}) {
    g_object_snap_record.result_word = 0;
    ASSERT_EQ(snapAt(mode, {9, 0.5, 0}, &p), 1);
    EXPECT_EQ(text_of(p), "9,0.5,0");
    EXPECT_EQ(g_object_snap_record.result_word, kOsnapResultChosen);
  }
  EXPECT_EQ(visits_, 0);
  // Quick stops at the first entity that gives a point, though the second is nearer.
  ASSERT_EQ(snapAt(kOsnapEnd | kOsnapQuick, {9.5, 0.9, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "10,0,0");
  EXPECT_EQ(visits_, 1);
  ASSERT_EQ(snapAt(kOsnapEnd, {9.5, 0.9, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "10,1,0");
  g_snap_suppress_count = 1;
  EXPECT_EQ(snapAt(kOsnapEnd, {9.5, 0.9, 0}, &p), 0);
  EXPECT_EQ(text_of(p), "9.5,0.9,0");
}

TEST_F(SnapTest, QuadrantsFollowTheAxesOfTheCoordinateSystem) {
  circle({0, 0, 0}, 5);
  const double h = std::sqrt(0.5);
  g_current_coordsys->x_axis = {h, h, 0};
  g_current_coordsys->y_axis = {-h, h, 0};
  update_coordinate_system_matrices();
  Point3 p;
  // Points are in the normal frame, which for a coordinate system in the world plane is world.
  ASSERT_EQ(snapAt(kOsnapQuadrant, {3.8, 3.8, 0}, &p), 1);
  EXPECT_NEAR(p.x, 5 * h, kTol);
  EXPECT_NEAR(p.y, 5 * h, kTol);
  ASSERT_EQ(snapAt(kOsnapQuadrant, {-3.8, 3.8, 0}, &p), 1);
  EXPECT_NEAR(p.x, -5 * h, kTol);
  EXPECT_NEAR(p.y, 5 * h, kTol);
}

TEST_F(SnapTest, ACircleDrawnWithTheOppositeNormalSnapsAsTheSameCurve) {
  EntityRecord& a = arc({0, 0, 0}, 5, 0, 90);
  // Seen from below the same quarter runs from 90 to 180 degrees of its own frame.
  a.extrusion = {0, 0, -1};
  a.start_angle = M_PI / 2;
  a.end_angle = M_PI;
  a.centre = {0, 0, 0};
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapEnd, {5.5, 0.5, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "5,0,0");
  ASSERT_EQ(snapAt(kOsnapMid, {3.5, 3.5, 0}, &p), 1);
  EXPECT_NEAR(p.x, 5 * std::sqrt(0.5), kTol);
  EXPECT_NEAR(p.y, 5 * std::sqrt(0.5), kTol);
  ASSERT_EQ(snapAt(kOsnapQuadrant, {0.5, 5.5, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "0,5,0");
}

TEST_F(SnapTest, ACircleThatDoesNotFaceThePlaneGivesOnlyItsCentre) {
  EntityRecord& c = circle({0, 0, 0}, 5);
  c.extrusion = {1, 0, 0};  // standing upright in the YZ plane
  Point3 p;
  // Seen from above it shows as the segment from (0,-5) to (0,5).
  ASSERT_EQ(snapAt(kOsnapCentre | kOsnapQuadrant, {0.5, 4, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "0,0,0");
  EXPECT_EQ(g_snap_last_candidate.mode, kOsnapCentre);
}

TEST_F(SnapTest, IntersectionsOfLinesCirclesAndArcs) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> curves;  // {0, ax, ay, az, bx, by, bz} line, {1, cx, cy, cz, r} circle, {2, ..., start, end} arc
    uint32_t mode;
    Point3 pick;
    int found;
    Point3 expected;
  } cases[] = {
      {"two lines", {{0, 0, 0, 0, 10, 10, 0}, {0, 0, 10, 0, 10, 0, 0}}, kOsnapIntersection, {5.5, 5, 0}, 1, {5, 5, 0}},
      {"lines crossing only when extended", {{0, 0, 0, 0, 4, 4, 0}, {0, 0, 10, 0, 10, 0, 0}}, kOsnapIntersection, {6, 4.5, 0}, 0, {6, 4.5, 0}},
      {"line and circle", {{0, -10, 0, 0, 10, 0, 0}, {1, 0, 0, 0, 5}}, kOsnapIntersection, {5.5, 0.5, 0}, 1, {5, 0, 0}},
      {"line and circle, the other crossing", {{0, -10, 0, 0, 10, 0, 0}, {1, 0, 0, 0, 5}}, kOsnapIntersection, {-5.5, 0.5, 0}, 1, {-5, 0, 0}},
      {"line and arc outside its sweep", {{0, -10, 0, 0, 10, 0, 0}, {2, 0, 0, 0, 5, 0, 90}}, kOsnapIntersection, {-5.5, 0.5, 0}, 0, {-5.5, 0.5, 0}},
      {"two circles", {{1, 0, 0, 0, 5}, {1, 8, 0, 0, 5}}, kOsnapIntersection, {4, 3.5, 0}, 1, {4, 3, 0}},
      {"two arcs keep only common points", {{2, 0, 0, 0, 5, 0, 90}, {2, 8, 0, 0, 5, 90, 270}}, kOsnapIntersection, {4, -3.5, 0}, 0, {4, -3.5, 0}},
      {"lines at different heights: no true crossing", {{0, 0, 0, 0, 10, 10, 0}, {0, 0, 10, 5, 10, 0, 5}}, kOsnapIntersection, {5.5, 5, 0}, 0, {5.5, 5, 0}},
      {"lines at different heights: apparent crossing", {{0, 0, 0, 0, 10, 10, 0}, {0, 0, 10, 5, 10, 0, 5}}, kOsnapApparent, {5.5, 5, 0}, 1, {5, 5, 0}},
      {"circles at different heights: apparent crossing", {{1, 0, 0, 0, 5}, {1, 8, 0, 3, 5}}, kOsnapApparent, {4, 3.5, 0}, 1, {4, 3, 0}},
      {"circles at different heights: no true crossing", {{1, 0, 0, 0, 5}, {1, 8, 0, 3, 5}}, kOsnapIntersection, {4, 3.5, 0}, 0, {4, 3.5, 0}},
      {"upright line standing on a circle", {{0, 5, 0, -2, 5, 0, 4}, {1, 0, 0, 1, 5}}, kOsnapIntersection, {5.5, 0.5, 0}, 1, {5, 0, 1}},
  };
  for (const Case& c : cases) {
    entities_.clear();
    for (const auto& v : c.curves) {
      if (v[0] == 0) line({v[1], v[2], v[3]}, {v[4], v[5], v[6]});
      else if (v[0] == 1) circle({v[1], v[2], v[3]}, v[4]);
      else arc({v[1], v[2], v[3]}, v[4], v[5], v[6]);
    }
    Point3 p;
    ASSERT_EQ(snapAt(c.mode, c.pick, &p), c.found) << c.what;
    EXPECT_EQ(text_of(p), text_of(c.expected)) << c.what;
    if (c.found) {
      EXPECT_EQ(g_snap_last_candidate.mode, c.mode) << c.what;
      // Both curves are named.
      EXPECT_FALSE(g_snap_last_candidate.id1.isNull()) << c.what;
      EXPECT_FALSE(g_snap_last_candidate.id2.isNull()) << c.what;
      EXPECT_NE(g_snap_last_candidate.id1, g_snap_last_candidate.id2) << c.what;
    }
  }
}

// A circle standing upright in the plane x = 3 (its normal (1, 0, 0)): its own x axis is the
// world y axis and its own y axis the world z axis, so its centre (0, 0) at the elevation 3 lies
// at (3, 0, 0).
EntityRecord& upright(std::vector<EntityRecord>& entities, double radius, int arc_kind) {
  EntityRecord e;
  e.type = arc_kind ? kCoreArc : kCoreCircle;
  e.elevation = 3.0;
  e.radius = radius;
  e.extrusion = {1.0, 0.0, 0.0};
  if (arc_kind) e.end_angle = M_PI / 2;  // from +y up to +z
  entities.push_back(e);
  return entities.back();
}

TEST_F(SnapTest, ACircleThatDoesNotFaceThePlaneStillMeetsOtherCurves) {
  struct Case {
    const char* what;
    bool arc;
    int other;  // 0 a circle at the origin of radius 5; 1 a line along x at y = 0, z = 4; 2 a line along x at z = 10
    uint32_t mode;
    Point3 pick;
    int found;
    Point3 expected;
  } cases[] = {
      {"a circle of the plane crosses it twice", false, 0, kOsnapIntersection, {3.2, 3.8, 0}, 1, {3, 4, 0}},
      {"the other crossing", false, 0, kOsnapIntersection, {3.2, -3.8, 0}, 1, {3, -4, 0}},
      {"an upright quarter keeps only the crossing in its sweep", true, 0, kOsnapIntersection, {3.2, 3.8, 0}, 1, {3, 4, 0}},
      {"the crossing outside the quarter", true, 0, kOsnapIntersection, {3.2, -3.8, 0}, 0, {3.2, -3.8, 0}},
      {"a line through its plane on the circle", false, 1, kOsnapIntersection, {3.1, 0.1, 0}, 1, {3, 0, 4}},
      {"a line high above: no true crossing", false, 2, kOsnapIntersection, {3.1, 2.1, 0}, 0, {3.1, 2.1, 0}},
      {"a line high above: the apparent one lies on the line", false, 2, kOsnapApparent, {3.1, 2.1, 0}, 1, {3, 2, 10}},
  };
  for (const Case& c : cases) {
    entities_.clear();
    upright(entities_, 4.0, c.arc);
    if (c.other == 0) circle({0, 0, 0}, 5);
    else if (c.other == 1) line({1, 0, 4}, {5, 0, 4});
    else line({0, 2, 10}, {10, 2, 10});
    printed_.clear();
    Point3 p;
    ASSERT_EQ(snapAt(c.mode, c.pick, &p), c.found) << c.what;
    EXPECT_NEAR(p.x, c.expected.x, kTol) << c.what;
    EXPECT_NEAR(p.y, c.expected.y, kTol) << c.what;
    EXPECT_NEAR(p.z, c.expected.z, kTol) << c.what;
    // Intersections alone ask for no point of the circle itself: no warning.
    EXPECT_EQ(printed_, "") << c.what;
  }
}

TEST_F(SnapTest, ApparentIntersectionsInAViewThatIsNotAPlanOneSeeCirclesAsEllipses) {
  // Looking down at 45 degrees from the front: display x is x, display y is (y + z) / sqrt 2; a
  // circle of the plane shows as an ellipse half as high as wide over sqrt 2.
  const double h = std::sqrt(0.5);
  TransformMatrix& m = view_.world_to_display;
  m = TransformMatrix{{{1, 0, 0, 0}, {0, h, h, 0}, {0, -h, h, 0}}, 0};
  matrix_flags(m);
  struct Case {
    const char* what;
    std::vector<std::vector<double>> curves;  // as in IntersectionsOfLinesCirclesAndArcs
    Point3 pick;
    int found;
    Point3 expected;
  } cases[] = {
      // The line at y = -10, z = 10 shows through the ellipse's centre and meets it at x = 5;
      // the point lies on the line.
      {"line and circle", {{0, -10, -10, 10, 10, -10, 10}, {1, 0, 0, 0, 5}}, {5.1, 0.1, 0}, 1, {5, -10, 10}},
      {"line and circle, the other side", {{0, -10, -10, 10, 10, -10, 10}, {1, 0, 0, 0, 5}}, {-5.1, 0.1, 0}, 1, {-5, -10, 10}},
      // An arc from 100 to 350 degrees passes by the pick but not through the nearer crossing:
      // only the far one is offered.
      {"line and an arc without the nearer crossing", {{0, -10, -10, 10, 10, -10, 10}, {2, 0, 0, 0, 5, 100, 350}}, {5.1, 0.1, 0}, 1, {-5, -10, 10}},
      // Circles about (0, 0, 0) and (6, 0, 4): their images meet where circles about (0, 0) and
      // (6, 4) would; the point lies on the first.
      {"two circles at different heights", {{1, 0, 0, 0, 5}, {1, 6, 0, 4, 5}}, {4.9, -0.8, 0}, 1, {4.921538, -0.882307, 0}},
      {"the other crossing of the two", {{1, 0, 0, 0, 5}, {1, 6, 0, 4, 5}}, {1.1, 4.8, 0}, 1, {1.078462, 4.882307, 0}},
  };
  for (const Case& c : cases) {
    entities_.clear();
    for (const auto& v : c.curves) {
      if (v[0] == 0) line({v[1], v[2], v[3]}, {v[4], v[5], v[6]});
      else if (v[0] == 1) circle({v[1], v[2], v[3]}, v[4]);
      else arc({v[1], v[2], v[3]}, v[4], v[5], v[6]);
    }
    Point3 p;
    ASSERT_EQ(snapAt(kOsnapApparent, c.pick, &p), c.found) << c.what;
    EXPECT_NEAR(p.x, c.expected.x, 1e-6) << c.what;
    EXPECT_NEAR(p.y, c.expected.y, 1e-6) << c.what;
    EXPECT_NEAR(p.z, c.expected.z, 1e-6) << c.what;
  }
  // No true intersection in the same view.
  entities_.clear();
  circle({0, 0, 0}, 5);
  circle({6, 0, 4}, 5);
  Point3 p;
  EXPECT_EQ(snapAt(kOsnapIntersection, {4.9, -0.8, 0}, &p), 0);
}

TEST_F(SnapTest, AnIntersectionWithOneCurveIsCompletedByASecondPickOnExtendedCurves) {
  line({0, 0, 0}, {4, 4, 0});
  line({0, 10, 0}, {3, 7, 0});
  SnapCurve saved;
  g_snap_second_pick_allowed = 1;
  Point3 p = {2, 2.5, 0};
  // Only the first line under the aperture: nothing found, the line is kept.
  ASSERT_EQ(object_snap(kOsnapIntersection, &p, &saved, 0), 0);
  EXPECT_EQ(saved.id, idOf(0));
  // The second pick on the other line: the two lines meet at (5,5) once extended.
  p = {1.5, 8, 0};
  ASSERT_EQ(object_snap(kOsnapIntersection, &p, &saved, 1), 1);
  EXPECT_EQ(text_of(p), "5,5,0");
  EXPECT_EQ(g_snap_extend_intersections, 0);
  // A request that does not allow a second pick keeps nothing.
  g_snap_second_pick_allowed = 0;
  p = {2, 2.5, 0};
  EXPECT_EQ(object_snap(kOsnapIntersection, &p, &saved, 0), 0);
  EXPECT_TRUE(saved.id.isNull());
}

TEST_F(SnapTest, MoreThanFiftyCurvesFindNothing) {
  for (int i = 0; i < 51; ++i) line({-1, 0.01 * i, 0}, {1, 0.01 * i, 0});
  Point3 p;
  EXPECT_EQ(snapAt(kOsnapIntersection | kOsnapEnd, {0.9, 0.2, 0}, &p), 0);
  EXPECT_EQ(text_of(p), "0.9,0.2,0");
  EXPECT_NE(printed_.find("Too many objects under the aperture"), std::string::npos) << printed_;
  // Fifty are searched.
  entities_.pop_back();
  printed_.clear();
  EXPECT_EQ(snapAt(kOsnapIntersection | kOsnapEnd, {0.9, 0.2, 0}, &p), 1);
  EXPECT_EQ(printed_.find("Too many"), std::string::npos) << printed_;
}

TEST_F(SnapTest, DeferredTangentsAndPerpendiculars) {
  circle({0, 0, 0}, 5);
  line({-10, 5.5, 0}, {10, 5.5, 0});
  Point3 p;
  // Tangent deferred: no point is chosen, the circle's geometry is reported.
  g_object_snap_record.request_word = kOsnapRequestDeferTangent | kOsnapRequestLineTangent;
  g_object_snap_record.result_word = 0;
  ASSERT_EQ(snapAt(kOsnapTangent, {0.5, 5.3, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "0.5,5.3,0");
  EXPECT_EQ(g_object_snap_record.result_word, kOsnapTangent);
  EXPECT_EQ(g_object_snap_record.snapped_entity, idOf(0));  // the circle's distance is 0
  EXPECT_EQ(g_object_snap_record.snapped_type, kCoreCircle);
  EXPECT_EQ(text_of(g_object_snap_record.geometry_a), "0,0,0");
  EXPECT_EQ(g_object_snap_record.geometry_b.x, 5.0);
  // The same with the line met first: the circle still wins.
  std::swap(entities_[0], entities_[1]);
  ASSERT_EQ(snapAt(kOsnapTangent, {0.5, 5.3, 0}, &p), 1);
  EXPECT_EQ(g_object_snap_record.snapped_entity, idOf(1));
  // A definite point beats a deferred snap, however near the deferred entity is.
  g_object_snap_record.result_word = 0;
  ASSERT_EQ(snapAt(kOsnapTangent | kOsnapEnd, {0.5, 5.3, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "10,5.5,0");
  EXPECT_EQ(g_object_snap_record.result_word, kOsnapResultChosen);
  // Perpendicular on a circle may be refused outright.
  entities_.clear();
  circle({0, 0, 0}, 5);
  g_object_snap_record.request_word = kOsnapRequestDeferPerpendicular | kOsnapRequestNoCirclePerpendicular;
  g_object_snap_record.result_word = 0;
  EXPECT_EQ(snapAt(kOsnapPerpendicular, {0.5, 5.3, 0}, &p), 0);
  g_object_snap_record.request_word = kOsnapRequestDeferPerpendicular;
  ASSERT_EQ(snapAt(kOsnapPerpendicular, {0.5, 5.3, 0}, &p), 1);
  EXPECT_EQ(g_object_snap_record.result_word, kOsnapPerpendicular);
  // Resolved now: the perpendicular point from the last point.
  g_object_snap_record.result_word = 0;
  ASSERT_EQ(snapAt(kOsnapPerpendicular | kOsnapResolveNow, {0.5, 5.3, 0}, &p, {0, 20, 0}), 1);
  EXPECT_EQ(text_of(p), "0,5,0");
}

TEST_F(SnapTest, NodesInsertionPointsAndFilledQuadCorners) {
  EntityRecord point;
  point.type = kCorePoint;
  point.point1 = {3, 3, 0};
  entities_.push_back(point);
  EntityRecord text;
  text.type = kCoreText;
  text.text_point = {20, 0, 0};
  text.align_point = {25, 0, 0};
  entities_.push_back(text);
  EntityRecord quad;
  quad.type = kCoreFilledQuad;
  quad.point1 = {-20, -20, 0};
  quad.point2 = {-10, -20, 0};
  quad.point3 = {-20, -10, 0};
  quad.point4 = {-10, -10, 0};
  entities_.push_back(quad);
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapNode, {3.5, 3.5, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "3,3,0");
  EXPECT_EQ(g_snap_last_candidate.mode, kOsnapEnd);  // a point entity reports an end point
  EXPECT_EQ(snapAt(kOsnapEnd, {3.5, 3.5, 0}, &p), 0);  // node and nearest only
  // Insertion by justification: left on the baseline, aligned and fitted take the first point,
  // every other the second.
  struct Just {
    int16_t h, v;
    const char* expected;
  } justs[] = {{0, 0, "20,0,0"}, {3, 0, "20,0,0"}, {5, 2, "20,0,0"}, {1, 0, "25,0,0"}, {0, 1, "25,0,0"}, {4, 2, "25,0,0"}};
  for (const Just& j : justs) {
    entities_[1].horizontal_justification = j.h;
    entities_[1].vertical_justification = j.v;
    ASSERT_EQ(snapAt(kOsnapInsertion, {22, 0.5, 0}, &p), 1) << j.h << "," << j.v;
    EXPECT_EQ(text_of(p), j.expected) << j.h << "," << j.v;
    EXPECT_EQ(g_snap_last_candidate.sub1, 1);
  }
  // The quad's outline runs 1, 2, 4, 3 of the stored corners: corner (-10,-10) is the outline's
  // third, (-20,-10) its fourth, and the right edge has its midpoint at (-10,-15).
  ASSERT_EQ(snapAt(kOsnapEnd, {-10.5, -10.5, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "-10,-10,0");
  EXPECT_EQ(g_snap_last_candidate.sub1, 3);
  ASSERT_EQ(snapAt(kOsnapEnd, {-19.5, -10.5, 0}, &p), 1);
  EXPECT_EQ(g_snap_last_candidate.sub1, 4);
  ASSERT_EQ(snapAt(kOsnapMid, {-10.5, -15, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "-10,-15,0");
}

TEST_F(SnapTest, AFaceEdgeOutsideTheViewOffersNothing) {
  // A face from (0,0) to (40,70) whose left edge is invisible; its top edge lies above the view
  // (which ends at y = 50). Picked by the invisible edge, the top edge's midpoint would be the
  // nearest; only the edges the view shows take part, so the right edge's midpoint is found.
  EntityRecord face;
  face.type = kCoreFace3d;
  face.point1 = {0, 0, 0};
  face.point2 = {40, 0, 0};
  face.point3 = {40, 70, 0};
  face.point4 = {0, 70, 0};
  face.fit_type = 8;
  entities_.push_back(face);
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapMid, {0.5, 40, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "40,35,0");
  // With the view grown to hold the top edge, its midpoint is the nearest again.
  view_.view_upper = 80.0;
  ASSERT_EQ(snapAt(kOsnapMid, {0.5, 40, 0}, &p), 1);
  EXPECT_EQ(text_of(p), "20,70,0");
}

TEST_F(SnapTest, KeywordListsParse) {
  struct Case {
    const char* text;
    uint32_t mask;
    int error;
  } cases[] = {
      {"end", kOsnapEnd, 0},
      {"END", kOsnapEnd, 0},
      {"endpoint", kOsnapEnd, 0},
      {"_int+nea", kOsnapIntersection | kOsnapNearest, 0},
      {"mid,cen", kOsnapMid | kOsnapCentre, 0},
      {"qua,tan+per", kOsnapQuadrant | kOsnapTangent | kOsnapPerpendicular, 0},
      {"nod,ins,app", kOsnapNode | kOsnapInsertion | kOsnapApparent, 0},
      {"qui,end", kOsnapQuick | kOsnapEnd, 0},
      {"none", 0, 0},
      {"en", 0, 1},                    // two letters
      {"endpointsendpointsen", 0, 1},  // twenty letters
      {"end ", 0, 1},                  // a trailing blank
      {"end,", 0, 1},
      {"end;mid", 0, 1},
      {"qui", 0, 1},  // quick alone asks for nothing
      {"xyz", 0, 1},
      {"", 0, 1},
  };
  for (const Case& c : cases) {
    copy_text_bounded(g_input_buffer, c.text, kInputBufferSize - 1);
    EXPECT_EQ(parse_snap_modes(0), c.mask) << c.text;
    EXPECT_EQ(g_snap_input_error, c.error) << c.text;
    EXPECT_STREQ(g_input_buffer, c.text);  // the answer is put back
  }
}

TEST_F(SnapTest, OverridesAreRefusedInPerspectiveAndWhereSnappingIsNotAllowed) {
  copy_text_bounded(g_input_buffer, "end", kInputBufferSize - 1);
  EXPECT_EQ(prompt_snap_override(1, 0, 0), static_cast<int32_t>(kOsnapEnd));
  printed_.clear();
  EXPECT_EQ(prompt_snap_override(1, 1, 0), -1);
  EXPECT_NE(printed_.find("perspective"), std::string::npos) << printed_;
  printed_.clear();
  EXPECT_EQ(prompt_snap_override(0, 0, 0), -1);
  EXPECT_NE(printed_.find("cannot be used for this point"), std::string::npos) << printed_;
  printed_.clear();
  // Text that is no keyword list: -1 without a word.
  copy_text_bounded(g_input_buffer, "3,4", kInputBufferSize - 1);
  EXPECT_EQ(prompt_snap_override(1, 0, 0), -1);
  EXPECT_EQ(printed_, "");
  char names[80];
  snap_mode_names(kOsnapEnd | kOsnapIntersection | kOsnapQuick, names, sizeof names);
  EXPECT_STREQ(names, "endpoint intersection");
}

}  // namespace
}  // namespace tracery
