#include "entities/curve_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/persistent_object.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

constexpr double kDeg = kPi / 180.0;

void expect_point(const Point3d& p, const Point3d& q, const std::string& what) {
  EXPECT_NEAR(p.distanceTo(q), 0.0, 1e-9) << what << ": (" << p.x << ", " << p.y << ", " << p.z << ") against ("
                                          << q.x << ", " << q.y << ", " << q.z << ")";
}

LineImpl* as_line(const EntityFacade* e) { return dynamic_cast<LineImpl*>(persistent_impl_of(e)); }
ArcImpl* as_arc(const EntityFacade* e) { return dynamic_cast<ArcImpl*>(persistent_impl_of(e)); }
CircleImpl* as_circle(const EntityFacade* e) { return dynamic_cast<CircleImpl*>(persistent_impl_of(e)); }
PolylineImpl* as_polyline(const EntityFacade* e) { return dynamic_cast<PolylineImpl*>(persistent_impl_of(e)); }

double length_of(const EntityFacade* e) {
  double length = -1.0;
  EXPECT_EQ(curve_length(e, &length), StatusOk);
  return length;
}

class CurveEditTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  template <class T>
  T* keep(T* entity) {
    EXPECT_NE(entity, nullptr);
    loose_.push_back(entity);
    return entity;
  }
  EntityFacade* line(Point3d a, Point3d b) { return keep(new_line(a, b)); }
  EntityFacade* circle(Point3d c, double r) { return keep(new_circle(c, Vector3d(0, 0, 1), r)); }
  EntityFacade* arc(Point3d c, double r, double s, double e) { return keep(new_arc(c, Vector3d(0, 0, 1), r, s, e)); }
  EntityFacade* polyline(const std::vector<Point3d>& points, const std::vector<double>& bulges, int closed) {
    return keep(new_polyline(points, &bulges, closed));
  }
  // The shapes most cases run on.
  EntityFacade* aLine() { return line(Point3d(0, 0, 0), Point3d(10, 0, 0)); }
  EntityFacade* aCircle() { return circle(Point3d(1, 1, 0), 2.0); }
  // From 350 to 10 degrees: it crosses angle 0.
  EntityFacade* aCrossingArc() { return arc(Point3d(0, 0, 0), 5.0, 350 * kDeg, 10 * kDeg); }
  // (0,0) straight to (4,0), a counter-clockwise half turn to (4,2), straight to (0,2).
  EntityFacade* aBulgedPolyline() {
    return polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0), Point3d(0, 2, 0)}, {0.0, 1.0, 0.0, 0.0}, 0);
  }
};

TEST_F(CurveEditTest, ParametersAndPointsAlongEachCurve) {
  struct Case {
    const char* what;
    EntityFacade* curve;
    double start;
    double end;
    double length;
    double parameter;
    Point3d point;
  };
  const Case cases[] = {
      {"line", aLine(), 0.0, 10.0, 10.0, 2.5, Point3d(2.5, 0, 0)},
      {"circle", aCircle(), 0.0, kTwoPi, 4.0 * kPi, kHalfPi, Point3d(1, 3, 0)},
      // Angle 0 of the crossing arc lies at parameter 2pi, inside [350, 370] degrees.
      {"arc across 0", aCrossingArc(), 350 * kDeg, 370 * kDeg, 5.0 * 20 * kDeg, kTwoPi, Point3d(5, 0, 0)},
      {"polyline, on the bulge", aBulgedPolyline(), 0.0, 3.0, 8.0 + kPi, 1.5, Point3d(5, 1, 0)},
      {"polyline, straight", aBulgedPolyline(), 0.0, 3.0, 8.0 + kPi, 2.25, Point3d(3, 2, 0)},
  };
  for (const Case& c : cases) {
    double s = -1.0;
    double e = -1.0;
    ASSERT_EQ(curve_start_parameter(c.curve, &s), StatusOk) << c.what;
    ASSERT_EQ(curve_end_parameter(c.curve, &e), StatusOk) << c.what;
    EXPECT_NEAR(s, c.start, 1e-12) << c.what;
    EXPECT_NEAR(e, c.end, 1e-12) << c.what;
    EXPECT_NEAR(length_of(c.curve), c.length, 1e-9) << c.what;
    Point3d p;
    ASSERT_EQ(curve_point_at_parameter(c.curve, c.parameter, &p), StatusOk) << c.what;
    expect_point(p, c.point, c.what);
    double t = -1.0;
    ASSERT_EQ(curve_parameter_at_point(c.curve, c.point, &t), StatusOk) << c.what;
    EXPECT_NEAR(t, c.parameter, 1e-9) << c.what;
    // A point off the curve has no parameter; a parameter beyond the end no point.
    EXPECT_EQ(curve_parameter_at_point(c.curve, c.point + Vector3d(0, 0, 0.5), &t), StatusInvalidInput) << c.what;
    EXPECT_EQ(curve_point_at_parameter(c.curve, c.end + 1.0, &p), StatusOutOfRange151) << c.what;
  }
  // The arc's circle beyond its ends is not on the arc.
  double t = 0.0;
  EXPECT_EQ(curve_parameter_at_point(aCrossingArc(), Point3d(0, 5, 0), &t), StatusInvalidInput);
  // Ends: a circle has none; the others answer their first and last point.
  Point3d p;
  EXPECT_EQ(curve_start_point(aCircle(), &p), StatusNotApplicable);
  ASSERT_EQ(curve_end_point(aBulgedPolyline(), &p), StatusOk);
  expect_point(p, Point3d(0, 2, 0), "polyline end");
  ASSERT_EQ(curve_start_point(aCrossingArc(), &p), StatusOk);
  expect_point(p, Point3d(5 * std::cos(350 * kDeg), 5 * std::sin(350 * kDeg), 0), "arc start");
  EXPECT_EQ(curve_is_closed(aCircle()), 1);
  EXPECT_EQ(curve_is_closed(aCrossingArc()), 0);
  EXPECT_EQ(curve_is_closed(polyline({Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(0, 1, 0)}, {0, 0, 0}, 1)), 1);
}

TEST_F(CurveEditTest, SplitAtParametersGivesThePiecesInOrder) {
  struct Piece {
    Point3d start;
    Point3d end;
    double length;
  };
  struct Case {
    const char* what;
    EntityFacade* curve;
    std::vector<double> cuts;
    std::vector<Piece> pieces;
  };
  const Point3d a350(5 * std::cos(350 * kDeg), 5 * std::sin(350 * kDeg), 0);
  const Point3d a10(5 * std::cos(10 * kDeg), 5 * std::sin(10 * kDeg), 0);
  const Case cases[] = {
      // Cuts out of order, one repeated and one at the start: two cuts count.
      {"line",
       aLine(),
       {7.0, 3.0, 0.0, 3.0},
       {{Point3d(0, 0, 0), Point3d(3, 0, 0), 3.0},
        {Point3d(3, 0, 0), Point3d(7, 0, 0), 4.0},
        {Point3d(7, 0, 0), Point3d(10, 0, 0), 3.0}}},
      // Cut at angle 0 given as 0 (not as 2pi): the pieces run 350..360 and 0..10 degrees.
      {"arc across 0",
       aCrossingArc(),
       {0.0},
       {{a350, Point3d(5, 0, 0), 5 * 10 * kDeg}, {Point3d(5, 0, 0), a10, 5 * 10 * kDeg}}},
      // A circle needs two cuts; the last piece runs across its seam.
      {"circle",
       aCircle(),
       {kPi, kHalfPi},
       {{Point3d(1, 3, 0), Point3d(-1, 1, 0), kPi}, {Point3d(-1, 1, 0), Point3d(1, 3, 0), 3 * kPi}}},
      // Cut in the middle of the half turn: each piece keeps a quarter turn.
      {"polyline",
       aBulgedPolyline(),
       {1.5},
       {{Point3d(0, 0, 0), Point3d(5, 1, 0), 4.0 + kHalfPi}, {Point3d(5, 1, 0), Point3d(0, 2, 0), 4.0 + kHalfPi}}},
      {"closed polyline",
       polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 0), Point3d(0, 4, 0)}, {0, 0, 0, 0}, 1),
       {0.5, 3.5},
       {{Point3d(2, 0, 0), Point3d(0, 2, 0), 12.0}, {Point3d(0, 2, 0), Point3d(2, 0, 0), 4.0}}},
  };
  for (const Case& c : cases) {
    EntityPieces pieces;
    ASSERT_EQ(curve_split_at_parameters(c.curve, c.cuts, &pieces), StatusOk) << c.what;
    ASSERT_EQ(pieces.count(), static_cast<int>(c.pieces.size())) << c.what;
    for (int i = 0; i < pieces.count(); ++i) {
      const std::string what = std::string(c.what) + " piece " + std::to_string(i);
      Point3d s;
      Point3d e;
      ASSERT_EQ(curve_start_point(pieces.at(i), &s), StatusOk) << what;
      ASSERT_EQ(curve_end_point(pieces.at(i), &e), StatusOk) << what;
      expect_point(s, c.pieces[static_cast<size_t>(i)].start, what + " start");
      expect_point(e, c.pieces[static_cast<size_t>(i)].end, what + " end");
      EXPECT_NEAR(length_of(pieces.at(i)), c.pieces[static_cast<size_t>(i)].length, 1e-9) << what;
      EXPECT_EQ(curve_is_closed(pieces.at(i)), 0) << what;
    }
  }
  // Nothing to cut: cuts only at the ends of open curves, one cut of a closed curve.
  struct Refusal {
    const char* what;
    EntityFacade* curve;
    std::vector<double> cuts;
  };
  const Refusal refusals[] = {
      {"line at its ends", aLine(), {0.0, 10.0}},
      {"arc at its end angle", aCrossingArc(), {10 * kDeg}},
      {"arc at its start angle, a turn on", aCrossingArc(), {350 * kDeg - kTwoPi}},
      {"circle once", aCircle(), {1.0}},
      {"circle twice at one angle", aCircle(), {1.0, 1.0 + kTwoPi}},
      {"polyline, no cut", aBulgedPolyline(), {}},
  };
  for (const Refusal& r : refusals) {
    EntityPieces pieces;
    EXPECT_EQ(curve_split_at_parameters(r.curve, r.cuts, &pieces), StatusInvalidInput) << r.what;
    EXPECT_EQ(pieces.count(), 0) << r.what;
  }
}

TEST_F(CurveEditTest, PiecesOfTheSameClassKeepTheSourcesPropertiesAndThickness) {
  auto* source = keep(new_line(Point3d(0, 0, 0), Point3d(10, 0, 0)));
  source->setColourIndex(5);
  source->setThickness(2.0);
  source->setLinetypeScale(3.0);
  EntityPieces pieces;
  ASSERT_EQ(curve_split_at_parameters(source, {4.0}, &pieces), StatusOk);
  ASSERT_EQ(pieces.count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pieces.at(i)->colourIndex(), 5);
    EXPECT_EQ(as_line(pieces.at(i))->thickness(), 2.0);
    EXPECT_EQ(pieces.at(i)->linetypeScale(), 3.0);
  }
  // The source itself is unchanged.
  Point3d e;
  EXPECT_EQ(source->endPoint(&e)->x, 10.0);
  // A taken piece is the caller's; the holder deletes only what it still holds.
  EntityFacade* taken = keep(pieces.take(0));
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(pieces.at(0), nullptr);
}

TEST_F(CurveEditTest, OffsetMovesEachCurveToTheRightOfItsDirection) {
  struct Case {
    const char* what;
    EntityFacade* curve;
    double distance;
    Point3d start;  // of the offset curve (a circle: the point at angle 0)
    double length;
  };
  const Case cases[] = {
      {"line, right", aLine(), 2.0, Point3d(0, -2, 0), 10.0},
      {"line, left", aLine(), -2.0, Point3d(0, 2, 0), 10.0},
      {"circle grows", aCircle(), 1.0, Point3d(4, 1, 0), 6.0 * kPi},
      {"circle shrinks", aCircle(), -1.5, Point3d(1.5, 1, 0), kPi},
      {"arc across 0", aCrossingArc(), 1.0, Point3d(6 * std::cos(350 * kDeg), 6 * std::sin(350 * kDeg), 0),
       6.0 * 20 * kDeg},
      // The straight segments move by 1 to the right, the counter-clockwise half turn grows from
      // radius 1 to 2; the ends still meet, so no connection is added.
      {"polyline with a bulge", aBulgedPolyline(), 1.0, Point3d(0, -1, 0), 8.0 + 2 * kPi},
      // A square (counter-clockwise) grows by 1 all round: corners where the lines cross.
      {"closed square", polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 0), Point3d(0, 4, 0)}, {0, 0, 0, 0}, 1),
       1.0, Point3d(-1, -1, 0), 24.0},
  };
  for (const Case& c : cases) {
    EntityPieces pieces;
    ASSERT_EQ(curve_offset(c.curve, c.distance, &pieces), StatusOk) << c.what;
    ASSERT_EQ(pieces.count(), 1) << c.what;
    Point3d s;
    if (as_circle(pieces.at(0)) && !as_arc(pieces.at(0))) {
      ASSERT_EQ(curve_point_at_parameter(pieces.at(0), 0.0, &s), StatusOk);
    } else {
      ASSERT_EQ(curve_start_point(pieces.at(0), &s), StatusOk) << c.what;
    }
    expect_point(s, c.start, c.what);
    EXPECT_NEAR(length_of(pieces.at(0)), c.length, 1e-9) << c.what;
    EXPECT_EQ(curve_is_closed(pieces.at(0)), curve_is_closed(c.curve)) << c.what;
  }
  // Refused: nothing to offset by, results without length, and entities that are no curve.
  struct Refusal {
    const char* what;
    EntityFacade* curve;
    double distance;
    Status status;
  };
  const Refusal refusals[] = {
      {"distance 0", aLine(), 0.0, StatusInvalidInput},
      {"distance not a number", aLine(), std::nan(""), StatusInvalidInput},
      {"circle to radius 0", aCircle(), -2.0, StatusInvalidInput},
      {"circle beyond its centre", aCircle(), -3.0, StatusInvalidInput},
      {"arc to radius 0", aCrossingArc(), -5.0, StatusInvalidInput},
      {"half turn to radius 0", aBulgedPolyline(), -1.0, StatusInvalidInput},
      // Inwards by 2 the 4 by 4 square closes up to nothing.
      {"square beyond its middle",
       polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 0), Point3d(0, 4, 0)}, {0, 0, 0, 0}, 1), -2.5,
       StatusInvalidInput},
      {"line without length", line(Point3d(1, 1, 1), Point3d(1, 1, 1)), 1.0, StatusInvalidInput},
      {"line along its normal", line(Point3d(0, 0, 0), Point3d(0, 0, 3)), 1.0, StatusInvalidInput},
  };
  for (const Refusal& r : refusals) {
    EntityPieces pieces;
    EXPECT_EQ(curve_offset(r.curve, r.distance, &pieces), r.status) << r.what;
    EXPECT_EQ(pieces.count(), 0) << r.what;
  }
}

TEST_F(CurveEditTest, ExtendMovesAnEndAlongTheCurvesExtension) {
  struct Case {
    const char* what;
    EntityFacade* curve;
    int at_start;
    Point3d to;
    double distance;
    double length;  // afterwards
  };
  const Case cases[] = {
      {"line end", aLine(), 0, Point3d(13, 0, 0), 3.0, 13.0},
      {"line start", aLine(), 1, Point3d(-2, 0, 0), 2.0, 12.0},
      {"arc end, on past 10 degrees", aCrossingArc(), 0, Point3d(0, 5, 0), 5 * 80 * kDeg, 5 * 100 * kDeg},
      {"arc start, back past 350 degrees", aCrossingArc(), 1, Point3d(0, -5, 0), 5 * 80 * kDeg, 5 * 100 * kDeg},
      {"polyline end, straight", aBulgedPolyline(), 0, Point3d(-3, 2, 0), 3.0, 11.0 + kPi},
      {"polyline start, straight", aBulgedPolyline(), 1, Point3d(-1, 0, 0), 1.0, 9.0 + kPi},
      // A polyline ending in a half turn: its end runs on around the circle by a quarter.
      {"polyline end, on the bulge", polyline({Point3d(0, 0, 0), Point3d(2, 0, 0), Point3d(2, 2, 0)}, {0, 1, 0}, 0), 0,
       Point3d(1, 1, 0), kHalfPi, 2.0 + 1.5 * kPi},
  };
  for (const Case& c : cases) {
    double distance = -1.0;
    ASSERT_EQ(curve_extension_distance(c.curve, c.at_start, c.to, &distance), 1) << c.what;
    EXPECT_NEAR(distance, c.distance, 1e-9) << c.what;
    ASSERT_EQ(curve_extend_to(c.curve, c.at_start, c.to), StatusOk) << c.what;
    Point3d p;
    ASSERT_EQ(c.at_start ? curve_start_point(c.curve, &p) : curve_end_point(c.curve, &p), StatusOk) << c.what;
    expect_point(p, c.to, c.what);
    EXPECT_NEAR(length_of(c.curve), c.length, 1e-9) << c.what;
  }
  // Points that are not beyond that end on the extension are refused and change nothing.
  struct Refusal {
    const char* what;
    EntityFacade* curve;
    int at_start;
    Point3d to;
  };
  const Refusal refusals[] = {
      {"line, off its line", aLine(), 0, Point3d(12, 1, 0)},
      {"line, within it", aLine(), 0, Point3d(5, 0, 0)},
      {"line, beyond the other end", aLine(), 0, Point3d(-3, 0, 0)},
      {"arc, off its circle", aCrossingArc(), 0, Point3d(0, 6, 0)},
      {"arc, on itself", aCrossingArc(), 0, Point3d(5, 0, 0)},
      {"circle", aCircle(), 0, Point3d(3, 1, 0)},
      {"polyline, off the last segment's line", aBulgedPolyline(), 0, Point3d(-3, 3, 0)},
  };
  for (const Refusal& r : refusals) {
    const double before = length_of(r.curve);
    double distance = 0.0;
    EXPECT_EQ(curve_extension_distance(r.curve, r.at_start, r.to, &distance), 0) << r.what;
    EXPECT_EQ(curve_extend_to(r.curve, r.at_start, r.to), StatusInvalidInput) << r.what;
    EXPECT_NEAR(length_of(r.curve), before, 1e-12) << r.what;
  }
}

TEST_F(CurveEditTest, ExplodeTurnsAPolylineIntoLinesAndArcs) {
  // Closed: four segments, the second a counter-clockwise half turn, the third clockwise.
  EntityFacade* source = polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0), Point3d(0, 2, 0)},
                                  {0.0, 1.0, -0.5, 0.0}, 1);
  as_polyline(source)->setThickness(1.5);
  source->setColourIndex(4);
  EntityPieces pieces;
  ASSERT_EQ(explode_entity(source, &pieces), StatusOk);
  ASSERT_EQ(pieces.count(), 4);
  ASSERT_NE(as_line(pieces.at(0)), nullptr);
  ASSERT_NE(as_arc(pieces.at(1)), nullptr);
  ASSERT_NE(as_arc(pieces.at(2)), nullptr);
  ASSERT_NE(as_line(pieces.at(3)), nullptr);
  // The half turn: centre (4, 1), radius 1, from -90 to 90 degrees.
  ArcImpl* half = as_arc(pieces.at(1));
  Point3d c;
  half->center(&c);
  expect_point(c, Point3d(4, 1, 0), "half turn centre");
  EXPECT_NEAR(half->radius(), 1.0, 1e-12);
  EXPECT_NEAR(half->startAngle(), 270 * kDeg, 1e-12);
  EXPECT_NEAR(half->endAngle(), 90 * kDeg, 1e-12);
  // The clockwise segment from (4, 2) to (0, 2) becomes a counter-clockwise arc from (0, 2) to
  // (4, 2): its ends are exchanged, its length kept.
  Point3d s;
  Point3d e;
  ASSERT_EQ(curve_start_point(pieces.at(2), &s), StatusOk);
  ASSERT_EQ(curve_end_point(pieces.at(2), &e), StatusOk);
  expect_point(s, Point3d(0, 2, 0), "clockwise arc start");
  expect_point(e, Point3d(4, 2, 0), "clockwise arc end");
  const double theta = 4.0 * std::atan(0.5);
  EXPECT_NEAR(length_of(pieces.at(2)), 2.0 / std::sin(theta / 2.0) * theta, 1e-9);
  // The closing segment is there too.
  ASSERT_EQ(curve_start_point(pieces.at(3), &s), StatusOk);
  expect_point(s, Point3d(0, 2, 0), "closing segment");
  for (int i = 0; i < pieces.count(); ++i) {
    EXPECT_EQ(pieces.at(i)->colourIndex(), 4) << i;
    const double t = as_line(pieces.at(i)) ? as_line(pieces.at(i))->thickness() : as_circle(pieces.at(i))->thickness();
    EXPECT_EQ(t, 1.5) << i;
  }
  // The pieces' lengths add up to the polyline's.
  double sum = 0.0;
  for (int i = 0; i < pieces.count(); ++i) sum += length_of(pieces.at(i));
  EXPECT_NEAR(sum, length_of(source), 1e-9);
  // The current-entity record the bulge routine works on is left as it was.
  EXPECT_EQ(g_current_entity.bulge, 0.0);
  EXPECT_EQ(g_current_entity.radius, 0.0);

  // A line cannot be exploded.
  EntityPieces none;
  EXPECT_EQ(explode_entity(aLine(), &none), StatusUnbounded);
  EXPECT_EQ(none.count(), 0);
}

TEST_F(CurveEditTest, ExplodeOfATiltedPolylineKeepsItsPlane) {
  const Vector3d normal = Vector3d(0, 1, 1).normal();
  EntityFacade* source = polyline({Point3d(0, 0, 0), Point3d(2, 0, 0), Point3d(2, 2, 0)}, {1.0, 0.0, 0.0}, 0);
  as_polyline(source)->setNormal(normal);
  as_polyline(source)->setElevation(3.0);
  Point3d first;
  Point3d last;
  ASSERT_EQ(curve_start_point(source, &first), StatusOk);
  ASSERT_EQ(curve_end_point(source, &last), StatusOk);
  EntityPieces pieces;
  ASSERT_EQ(explode_entity(source, &pieces), StatusOk);
  ASSERT_EQ(pieces.count(), 2);
  Point3d s;
  Point3d e;
  // The half turn with a positive bulge runs counter-clockwise from the first vertex.
  ASSERT_EQ(curve_start_point(pieces.at(0), &s), StatusOk);
  expect_point(s, first, "arc start");
  Vector3d arc_normal;
  as_arc(pieces.at(0))->normal(&arc_normal);
  EXPECT_NEAR((arc_normal - normal).length(), 0.0, 1e-12);
  ASSERT_EQ(curve_end_point(pieces.at(1), &e), StatusOk);
  expect_point(e, last, "line end");
}

TEST_F(CurveEditTest, GripPointsAndTheirMoves) {
  struct Case {
    const char* what;
    EntityFacade* entity;
    std::vector<Point3d> grips;
    std::vector<int> moved;
    Vector3d offset;
    std::vector<Point3d> after;
  };
  const Point3d a350(5 * std::cos(350 * kDeg), 5 * std::sin(350 * kDeg), 0);
  const Point3d a10(5 * std::cos(10 * kDeg), 5 * std::sin(10 * kDeg), 0);
  const Case cases[] = {
      {"line end", aLine(), {Point3d(0, 0, 0), Point3d(5, 0, 0), Point3d(10, 0, 0)}, {2}, Vector3d(0, 4, 0),
       {Point3d(0, 0, 0), Point3d(5, 2, 0), Point3d(10, 4, 0)}},
      {"line midpoint moves it whole", aLine(), {Point3d(0, 0, 0), Point3d(5, 0, 0), Point3d(10, 0, 0)}, {1},
       Vector3d(0, 1, 0), {Point3d(0, 1, 0), Point3d(5, 1, 0), Point3d(10, 1, 0)}},
      {"circle quadrant sets the radius", aCircle(),
       {Point3d(1, 1, 0), Point3d(3, 1, 0), Point3d(1, 3, 0), Point3d(-1, 1, 0), Point3d(1, -1, 0)}, {2},
       Vector3d(0, 1, 0), {Point3d(1, 1, 0), Point3d(4, 1, 0), Point3d(1, 4, 0), Point3d(-2, 1, 0), Point3d(1, -2, 0)}},
      // The end at 10 degrees turns to 90 degrees: the arc then runs from 350 to 90.
      {"arc end across 0", aCrossingArc(), {a350, Point3d(5, 0, 0), a10, Point3d(0, 0, 0)}, {2},
       Vector3d(0, 5, 0) - (a10 - Point3d(0, 0, 0)),
       {a350, Point3d(5 * std::cos(40 * kDeg), 5 * std::sin(40 * kDeg), 0), Point3d(0, 5, 0), Point3d(0, 0, 0)}},
      {"polyline vertex", aBulgedPolyline(), {Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0), Point3d(0, 2, 0)},
       {3}, Vector3d(-1, 1, 0), {Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0), Point3d(-1, 3, 0)}},
  };
  for (const Case& c : cases) {
    std::vector<Point3d> grips;
    ASSERT_EQ(entity_grip_points(c.entity, &grips), StatusOk) << c.what;
    ASSERT_EQ(grips.size(), c.grips.size()) << c.what;
    for (size_t i = 0; i < grips.size(); ++i) expect_point(grips[i], c.grips[i], std::string(c.what) + " grip");
    ASSERT_EQ(move_entity_grip_points(c.entity, c.moved, c.offset), StatusOk) << c.what;
    grips.clear();
    ASSERT_EQ(entity_grip_points(c.entity, &grips), StatusOk) << c.what;
    ASSERT_EQ(grips.size(), c.after.size()) << c.what;
    for (size_t i = 0; i < grips.size(); ++i) expect_point(grips[i], c.after[i], std::string(c.what) + " moved");
  }
  // Refused: an index past the grips, a quadrant dragged onto the centre. Nothing moves.
  EntityFacade* line = aLine();
  EXPECT_EQ(move_entity_grip_points(line, {3}, Vector3d(1, 0, 0)), StatusOutOfRange151);
  EXPECT_NEAR(length_of(line), 10.0, 1e-12);
  EntityFacade* round = aCircle();
  EXPECT_EQ(move_entity_grip_points(round, {1}, Vector3d(-2, 0, 0)), StatusInvalidInput);
  EXPECT_NEAR(length_of(round), 4.0 * kPi, 1e-12);
  // Stretch points: a line's ends; a circle's centre moves it whole.
  std::vector<Point3d> ends;
  ASSERT_EQ(entity_stretch_points(line, &ends), StatusOk);
  ASSERT_EQ(ends.size(), 2u);
  ASSERT_EQ(move_entity_stretch_points(line, {0}, Vector3d(-2, 0, 0)), StatusOk);
  EXPECT_NEAR(length_of(line), 12.0, 1e-12);
  ASSERT_EQ(move_entity_stretch_points(round, {0}, Vector3d(0, 0, 5)), StatusOk);
  Point3d p;
  ASSERT_EQ(curve_point_at_parameter(round, 0.0, &p), StatusOk);
  expect_point(p, Point3d(3, 1, 5), "moved circle");
  EXPECT_EQ(move_entity_stretch_points(round, {1}, Vector3d(1, 0, 0)), StatusOutOfRange151);
}

// Rays and construction lines: parameters from the base point, a ray's start and no end, cuts
// into lines and rays, the offset to the right, and only a ray's start moving back.
TEST_F(CurveEditTest, RaysAndConstructionLinesAreCutShiftedAndARaysStartMovedBack) {
  EntityFacade* ray = keep(new_unbounded_line(0, Point3d(2, 0, 0), Vector3d(1, 0, 0)));
  EntityFacade* twin = keep(new_unbounded_line(1, Point3d(2, 0, 0), Vector3d(1, 0, 0)));
  // The pieces take the line's properties: it has the drawing's.
  g_current_database = db_;
  for (EntityFacade* e : {ray, twin}) ASSERT_EQ(e->setDatabaseDefaults(db_), StatusOk);
  EXPECT_EQ(is_editable_curve(ray), 1);
  EXPECT_EQ(curve_is_closed(twin), 0);
  double t = 0.0;
  EXPECT_EQ(curve_start_parameter(ray, &t), StatusOk);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(curve_end_parameter(ray, &t), StatusNotApplicable);
  EXPECT_EQ(curve_start_parameter(twin, &t), StatusNotApplicable);
  EXPECT_EQ(curve_parameter_at_point(ray, Point3d(5, 0, 0), &t), StatusOk);
  EXPECT_NEAR(t, 3.0, 1e-12);
  EXPECT_EQ(curve_parameter_at_point(ray, Point3d(0, 0, 0), &t), StatusInvalidInput);  // behind its base
  EXPECT_EQ(curve_parameter_at_point(twin, Point3d(0, 0, 0), &t), StatusOk);
  EXPECT_NEAR(t, -2.0, 1e-12);
  EXPECT_EQ(curve_parameter_at_point(twin, Point3d(0, 1, 0), &t), StatusInvalidInput);
  // Cut in any order: the ray gives a line to each cut and a ray from the last; a cut at its
  // base cuts nothing.
  EntityPieces pieces;
  ASSERT_EQ(curve_split_at_parameters(ray, {4.0, 0.0, 1.0}, &pieces), StatusOk);
  ASSERT_EQ(pieces.count(), 3);
  Point3d start, end;
  as_line(pieces.at(0))->startPoint(&start);
  expect_point(start, Point3d(2, 0, 0), "first line");
  as_line(pieces.at(1))->endPoint(&end);
  expect_point(end, Point3d(6, 0, 0), "second line's end");
  auto* rest = dynamic_cast<UnboundedLineCommon*>(persistent_impl_of(pieces.at(2)));
  ASSERT_NE(rest, nullptr);
  expect_point(rest->basePoint(), Point3d(6, 0, 0), "the ray left");
  EntityPieces halves;
  ASSERT_EQ(curve_split_at_parameters(twin, {-1.0}, &halves), StatusOk);
  ASSERT_EQ(halves.count(), 2);
  EXPECT_EQ(curve_split_at_parameters(ray, {0.0}, &halves), StatusInvalidInput);
  // Right of the direction seen from above.
  EntityPieces shifted;
  ASSERT_EQ(curve_offset(ray, 2.0, &shifted), StatusOk);
  ASSERT_EQ(shifted.count(), 1);
  expect_point(dynamic_cast<UnboundedLineCommon*>(persistent_impl_of(shifted.at(0)))->basePoint(), Point3d(2, -2, 0),
               "offset");
  double past = 0.0;
  EXPECT_EQ(curve_extension_distance(ray, 1, Point3d(-1, 0, 0), &past), 1);
  EXPECT_NEAR(past, 3.0, 1e-12);
  EXPECT_EQ(curve_extension_distance(ray, 1, Point3d(4, 0, 0), &past), 0);  // not behind it
  EXPECT_EQ(curve_extension_distance(ray, 0, Point3d(9, 0, 0), &past), 0);  // no end
  EXPECT_EQ(curve_extension_distance(twin, 1, Point3d(-1, 0, 0), &past), 0);
  ASSERT_EQ(curve_extend_to(ray, 1, Point3d(-1, 0, 0)), StatusOk);
  expect_point(dynamic_cast<UnboundedLineCommon*>(persistent_impl_of(ray))->basePoint(), Point3d(-1, 0, 0), "moved");
  g_current_database = nullptr;
}

// Ellipses: parameters round the curve, cuts of a whole and of a part ellipse into part
// ellipses, the end carried round the ellipse, and no offset.
TEST_F(CurveEditTest, EllipsesAreCutAndTheirEndsCarriedRound) {
  auto* facade = keep(static_cast<EllipseFacade*>(create_ellipse_facade()));
  EllipseImpl* e = facade->ellipseImpl();
  ASSERT_EQ(e->set(Point3d(1, 2, 0), Vector3d(0, 0, 1), Vector3d(4, 0, 0), 0.5), StatusOk);
  EXPECT_EQ(is_editable_curve(facade), 1);
  EXPECT_EQ(curve_is_closed(facade), 1);
  double t = 0.0;
  ASSERT_EQ(curve_parameter_at_point(facade, Point3d(1, 4, 0), &t), StatusOk);
  EXPECT_NEAR(t, kPi / 2, 1e-9);
  EXPECT_EQ(curve_parameter_at_point(facade, Point3d(1, 3, 0), &t), StatusInvalidInput);
  Point3d near;
  ASSERT_EQ(curve_closest_point(facade, Point3d(1, 7, 5), Vector3d(0, 0, 1), &near, 0), StatusOk);
  expect_point(near, Point3d(1, 4, 0), "nearest seen from above");
  // A whole ellipse needs two cuts and gives as many parts.
  EntityPieces one;
  EXPECT_EQ(curve_split_at_parameters(facade, {1.0}, &one), StatusInvalidInput);
  EntityPieces two;
  ASSERT_EQ(curve_split_at_parameters(facade, {kPi / 2, 1.5 * kPi}, &two), StatusOk);
  ASSERT_EQ(two.count(), 2);
  auto* upper = dynamic_cast<EllipseImpl*>(persistent_impl_of(two.at(0)));
  auto* lower = dynamic_cast<EllipseImpl*>(persistent_impl_of(two.at(1)));
  EXPECT_NEAR(upper->startParameter(), kPi / 2, 1e-12);
  EXPECT_NEAR(upper->endParameter(), 1.5 * kPi, 1e-12);
  EXPECT_NEAR(lower->startParameter(), 1.5 * kPi, 1e-12);
  EXPECT_NEAR(lower->endParameter(), 2.5 * kPi, 1e-12);
  // The half from 90 to 270 degrees: its end goes on round to the point at 300 degrees, not
  // back past its start.
  EntityFacade* half = two.at(0);
  EXPECT_EQ(curve_is_closed(half), 0);
  double past = 0.0;
  const Point3d at300(1 + 4 * std::cos(300 * kDeg), 2 + 2 * std::sin(300 * kDeg), 0);
  EXPECT_EQ(curve_extension_distance(half, 0, at300, &past), 1);
  EXPECT_GT(past, 0.0);
  EXPECT_EQ(curve_extension_distance(half, 0, Point3d(1, 4, 0), &past), 0);
  ASSERT_EQ(curve_extend_to(half, 0, at300), StatusOk);
  EXPECT_NEAR(upper->endParameter(), 300 * kDeg, 1e-9);
  EntityPieces offset;
  EXPECT_EQ(curve_offset(facade, 1.0, &offset), StatusNotImplemented);
  double length = 0.0;
  ASSERT_EQ(curve_length(facade, &length), StatusOk);
  EXPECT_NEAR(length, 19.3769, 1e-3);  // the perimeter of half axes 4 and 2
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// A point on an arc's circle a hair outside the arc (within the on-curve tolerance) takes the
// parameter of the end it lies nearer to, before the start as after the end, for an arc and for
// a polyline's bulged segment; the same circle farther away is off the curve.
TEST_F(CurveEditTest, APointOnTheCircleJustOutsideAnArcTakesTheNearerEnd) {
  // The arc: radius 5 about the origin from 30 to 150 degrees. The polyline: a half turn from
  // (0,0) to (4,0) about (2,0), through (2,-2), then straight up to (4,4).
  EntityFacade* round = arc(Point3d(0, 0, 0), 5.0, 30 * kDeg, 150 * kDeg);
  EntityFacade* bulged = polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 0)}, {1.0, 0.0, 0.0}, 0);
  auto on_arc = [](double degrees, double beside) {
    const double a = degrees * kDeg + beside;
    return Point3d(5 * std::cos(a), 5 * std::sin(a), 0);
  };
  auto on_bulge = [](double degrees, double beside) {
    const double a = degrees * kDeg + beside;
    return Point3d(2 + 2 * std::cos(a), 2 * std::sin(a), 0);
  };
  const struct {
    const char* what;
    EntityFacade* curve;
    Point3d point;
    Status status;
    double parameter;
  } cases[] = {
      {"arc, just before its start", round, on_arc(30, -4e-9), StatusOk, 30 * kDeg},
      {"arc, just after its end", round, on_arc(150, 4e-9), StatusOk, 150 * kDeg},
      {"arc, before its start beyond the tolerance", round, on_arc(30, -1e-6), StatusInvalidInput, 0},
      {"arc, after its end beyond the tolerance", round, on_arc(150, 1e-6), StatusInvalidInput, 0},
      // The bulge runs counter-clockwise from angle 180 to 360 degrees.
      {"bulge, just before its start", bulged, on_bulge(180, -1e-8), StatusOk, 0.0},
      {"bulge, just after its end", bulged, on_bulge(360, 1e-8), StatusOk, 1.0},
      {"bulge, before its start beyond the tolerance", bulged, on_bulge(180, -1e-5), StatusInvalidInput, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double t = -1.0;
    EXPECT_EQ(curve_parameter_at_point(c.curve, c.point, &t), c.status);
    if (c.status == StatusOk) {
      EXPECT_NEAR(t, c.parameter, 1e-7);
    }
  }
}

}  // namespace
}  // namespace tracery
