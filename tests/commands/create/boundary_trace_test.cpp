#include "commands/create/boundary_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/math_library.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

constexpr double kTol = 1e-6;

class BoundaryTraceTest : public testing::TraceryTest {
 protected:
  void TearDown() override {
    if (loop_) free_edge_loop(&loop_);
    TraceryTest::TearDown();
  }
  int trace(const Point3& pick, const Vector3& direction = {0, 0, 0}, int flags = 0) {
    if (loop_) free_edge_loop(&loop_);
    loop_ = new_edge_loop();
    return trace_boundary(pick, direction, set_, loop_, flags, kTol);
  }
  void add(TraceSegment s, int id) {
    s.entity = ObjectId(reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(id) * 64));
    ASSERT_EQ(add_trace_segment(&set_, s, kTol), 1);
  }
  void line(double x1, double y1, double x2, double y2, int id) {
    add(trace_line(Point3{x1, y1, 0}, Point3{x2, y2, 0}, ObjectId()), id);
  }
  // The loop's box and the total turn of its arcs.
  struct Shape {
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
    int pieces = 0;
    double sweep = 0.0;
    bool joined = true;  // each piece starts where the one before ended
  };
  Shape shape() const {
    Shape s;
    const BoundarySegment* previous = nullptr;
    for (const BoundarySegment* b = loop_->first; b; b = b->next) {
      ++s.pieces;
      for (const Point3& p : {b->start, b->end}) {
        s.xmin = std::min(s.xmin, p.x);
        s.xmax = std::max(s.xmax, p.x);
        s.ymin = std::min(s.ymin, p.y);
        s.ymax = std::max(s.ymax, p.y);
      }
      if (b->kind == kSegmentArc) {
        s.sweep += b->sweep;
        const double middle = std::atan2(b->start.y - b->centre.y, b->start.x - b->centre.x) + b->sweep / 2;
        s.ymax = std::max(s.ymax, b->centre.y + b->radius * std::sin(middle));
        s.ymin = std::min(s.ymin, b->centre.y + b->radius * std::sin(middle));
      }
      if (previous && std::hypot(previous->end.x - b->start.x, previous->end.y - b->start.y) > 1e-9) s.joined = false;
      previous = b;
    }
    if (previous && std::hypot(previous->end.x - loop_->first->start.x, previous->end.y - loop_->first->start.y) > 1e-9)
      s.joined = false;
    return s;
  }
  SegmentSet set_;
  EdgeLoop* loop_ = nullptr;
};

TEST_F(BoundaryTraceTest, APointInACircleClosesOnTheWholeCircle) {
  add(trace_circle(Point3{5, 5, 0}, 2, ObjectId()), 1);
  ASSERT_EQ(trace(Point3{5.5, 5, 0}), kTraceClosed);
  const Shape s = shape();
  EXPECT_EQ(loop_->kind, kLoopClosed);
  EXPECT_EQ(s.pieces, 2);
  EXPECT_NEAR(std::fabs(s.sweep), 2 * kPi, 1e-9);
  EXPECT_TRUE(s.joined);
  EXPECT_NEAR(s.xmin, 3, 1e-9);
  EXPECT_NEAR(s.xmax, 7, 1e-9);
  // Outside the circle the loop does not enclose the pick.
  EXPECT_EQ(trace(Point3{8, 5, 0}), kTraceNotEnclosing);
}

TEST_F(BoundaryTraceTest, ASquareOfLinesAndOneWithOverlappingCollinearLinesBothClose) {
  line(0, 0, 6, 0, 1);
  line(4, 0, 10, 0, 2);
  line(10, 0, 10, 10, 3);
  line(10, 10, 0, 10, 4);
  line(0, 10, 0, 0, 5);
  ASSERT_EQ(trace(Point3{5, 1, 0}), kTraceClosed);
  const Shape s = shape();
  EXPECT_TRUE(s.joined);
  EXPECT_NEAR(s.xmin, 0, 1e-9);
  EXPECT_NEAR(s.xmax, 10, 1e-9);
  EXPECT_NEAR(s.ymin, 0, 1e-9);
  EXPECT_NEAR(s.ymax, 10, 1e-9);
  EXPECT_GE(s.pieces, 4);
}

TEST_F(BoundaryTraceTest, AtATJunctionTheWalkTurnsToThePickedSide) {
  line(0, 0, 10, 0, 1);
  line(10, 0, 10, 4, 2);
  line(10, 4, 0, 4, 3);
  line(0, 4, 0, 0, 4);
  line(5, 0, 5, 4, 5);  // divides the rectangle
  struct {
    Point3 pick;
    Vector3 direction;
    double xmin, xmax;
  } cases[] = {{{2, 2, 0}, {0, 0, 0}, 0, 5},  {{7, 2, 0}, {0, 0, 0}, 5, 10}, {{4.5, 2, 0}, {0, 0, 0}, 0, 5},
               {{2, 2, 0}, {1, 0, 0}, 0, 5},  {{2, 2, 0}, {0, -1, 0}, 0, 5}, {{9, 1, 0}, {-1, 0, 0}, 5, 10}};
  for (const auto& c : cases) {
    ASSERT_EQ(trace(c.pick, c.direction), kTraceClosed) << c.pick.x << " dir " << c.direction.x;
    const Shape s = shape();
    EXPECT_TRUE(s.joined);
    EXPECT_NEAR(s.xmin, c.xmin, 1e-9) << c.pick.x;
    EXPECT_NEAR(s.xmax, c.xmax, 1e-9) << c.pick.x;
    EXPECT_EQ(s.pieces, 4) << c.pick.x;
  }
}

// A set large enough for the walk to look up its segments by place: a lattice of 24 by 24
// lines, a diagonal across all of it and a circle inside one cell. Each pick closes on exactly
// its own cell, or the part of it the diagonal or the circle leaves.
TEST_F(BoundaryTraceTest, InALargeLatticeEachPickClosesOnItsOwnCell) {
  constexpr int kLines = 24;
  int id = 1;
  for (int i = 0; i < kLines; ++i) {
    line(i, 0, i, kLines - 1, id++);
    line(0, i, kLines - 1, i, id++);
  }
  line(0, 0, kLines - 1, kLines - 1, id++);
  add(trace_circle(Point3{20.5, 3.5, 0}, 0.25, ObjectId()), id++);
  struct Case {
    Point3 pick;
    double xmin, ymin, xmax, ymax;
    int pieces;
  } const cases[] = {
      {{0.5, 5.5, 0}, 0, 5, 1, 6, 4},          // a plain cell at the edge
      {{17.5, 2.5, 0}, 17, 2, 18, 3, 4},       // one in the middle
      {{22.9, 22.1, 0}, 22, 22, 23, 23, 3},    // below the diagonal: a triangle
      {{9.2, 9.8, 0}, 9, 9, 10, 10, 3},        // above it
      {{20.5, 3.5, 0}, 20.25, 3.25, 20.75, 3.75, 2},  // inside the circle
  };
  for (const Case& c : cases) {
    ASSERT_EQ(trace(c.pick), kTraceClosed) << c.pick.x << "," << c.pick.y;
    const Shape s = shape();
    EXPECT_TRUE(s.joined) << c.pick.x << "," << c.pick.y;
    EXPECT_EQ(s.pieces, c.pieces) << c.pick.x << "," << c.pick.y;
    EXPECT_NEAR(s.xmin, c.xmin, 1e-9) << c.pick.x << "," << c.pick.y;
    EXPECT_NEAR(s.ymin, c.ymin, 1e-9) << c.pick.x << "," << c.pick.y;
    EXPECT_NEAR(s.xmax, c.xmax, 1e-9) << c.pick.x << "," << c.pick.y;
    EXPECT_NEAR(s.ymax, c.ymax, 1e-9) << c.pick.x << "," << c.pick.y;
  }
  // The cell around the circle is the square less the circle: the walk meets the square first
  // from a pick between them and closes on the square's four sides.
  ASSERT_EQ(trace(Point3{20.1, 3.1, 0}), kTraceClosed);
  EXPECT_EQ(shape().pieces, 4);
  // Outside the lattice nothing encloses the pick.
  EXPECT_NE(trace(Point3{30, 30, 0}), kTraceClosed);
}

TEST_F(BoundaryTraceTest, APickOnALineAnOpenShapeAndAnEmptySetAreRefused) {
  EXPECT_EQ(trace(Point3{1, 1, 0}), kTraceNoBoundary);
  line(0, 0, 10, 0, 1);
  line(10, 0, 10, 10, 2);
  line(0, 10, 0, 0, 3);  // a U, open at the top
  EXPECT_EQ(trace(Point3{5, 0, 0}), kTraceOnBoundary);
  EXPECT_EQ(trace(Point3{5, 5, 0}), kTraceNotClosed);
  // A ray that meets nothing finds no boundary.
  EXPECT_EQ(trace(Point3{5, 5, 0}, Vector3{0, 1, 0}), kTraceNoBoundary);
  line(10, 10, 0, 10, 4);  // closed now
  EXPECT_EQ(trace(Point3{5, 5, 0}), kTraceClosed);
}

TEST_F(BoundaryTraceTest, ACircleNearestThePickInsideASquareIsNoEnclosingLoopUnlessAsked) {
  line(0, 0, 10, 0, 1);
  line(10, 0, 10, 10, 2);
  line(10, 10, 0, 10, 3);
  line(0, 10, 0, 0, 4);
  add(trace_circle(Point3{5, 5, 0}, 2, ObjectId()), 5);
  EXPECT_EQ(trace(Point3{5, 7.5, 0}), kTraceNotEnclosing);
  // The island pass takes it as it is: the circle traced around from outside.
  ASSERT_EQ(trace(Point3{5, 7.5, 0}, Vector3{0, 0, 0}, kTraceSkipEnclosure), kTraceClosed);
  EXPECT_NEAR(std::fabs(shape().sweep), 2 * kPi, 1e-9);
  // Towards the square the ray finds the enclosing loop.
  ASSERT_EQ(trace(Point3{5, 7.5, 0}, Vector3{0, 1, 0}), kTraceClosed);
  EXPECT_NEAR(shape().xmax, 10, 1e-9);
}

TEST_F(BoundaryTraceTest, AnIslandIsTracedFromOutsideStartingAtItsNearestCorner) {
  line(3, 3, 7, 3, 1);
  line(7, 3, 7, 7, 2);
  line(7, 7, 3, 7, 3);
  line(3, 7, 3, 3, 4);
  ASSERT_EQ(trace(Point3{1, 1, 0}, Vector3{0, 0, 0}, kTraceSkipEnclosure), kTraceClosed);
  const Shape s = shape();
  EXPECT_TRUE(s.joined);
  EXPECT_EQ(s.pieces, 4);
  EXPECT_NEAR(s.xmin, 3, 1e-9);
  EXPECT_NEAR(s.xmax, 7, 1e-9);
  EXPECT_EQ(trace(Point3{1, 1, 0}), kTraceNotEnclosing);
}

TEST_F(BoundaryTraceTest, AHalfDiscOfALineAndAnArcCloses) {
  line(0, 0, 10, 0, 1);
  add(trace_arc(Point3{5, 0, 0}, 5, 0, kPi, ObjectId()), 2);
  ASSERT_EQ(trace(Point3{5, 2, 0}), kTraceClosed);
  const Shape s = shape();
  EXPECT_TRUE(s.joined);
  EXPECT_NEAR(std::fabs(s.sweep), kPi, 1e-9);
  EXPECT_NEAR(s.ymax, 5, 1e-9);
  // A bulge segment gives the same arc.
  const TraceSegment bulge = trace_bulge_segment(Point3{10, 0, 0}, Point3{0, 0, 0}, 1.0, ObjectId());
  EXPECT_EQ(bulge.kind, kTraceArc);
  EXPECT_NEAR(bulge.centre.x, 5, 1e-12);
  EXPECT_NEAR(bulge.radius, 5, 1e-12);
  EXPECT_NEAR(bulge.sweep, kPi, 1e-12);
}

TEST_F(BoundaryTraceTest, TheInsideTestUsesTheSameRaysOnEveryRun) {
  const double a = next_random(123456);
  const double b = next_random(0);
  EXPECT_EQ(next_random(123456), a);
  EXPECT_EQ(next_random(0), b);
  EXPECT_NE(a, b);
  for (int i = 0; i < 1000; ++i) {
    const double r = next_random(0);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  line(0, 0, 10, 0, 1);
  line(10, 0, 10, 10, 2);
  line(10, 10, 0, 10, 3);
  line(0, 10, 0, 0, 4);
  ASSERT_EQ(trace(Point3{3, 3, 0}), kTraceClosed);
  EXPECT_EQ(point_in_boundary(Point3{5, 5, 0}, loop_, set_), 1);
  EXPECT_EQ(point_in_boundary(Point3{0.001, 9.999, 0}, loop_, set_), 1);
  EXPECT_EQ(point_in_boundary(Point3{11, 5, 0}, loop_, set_), 0);
  EXPECT_EQ(point_in_boundary(Point3{-3, -3, 0}, loop_, set_), 0);
}

TEST_F(BoundaryTraceTest, RayDirectionsOutsideTheTableAreRefused) {
  Vector3 d{9, 9, 9};
  EXPECT_EQ(ray_direction(-1, &d), -1);
  EXPECT_EQ(ray_direction(6, &d), -1);
  EXPECT_EQ(d.x, 9);
  ASSERT_EQ(ray_direction(0, &d), 0);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  set_ray_direction_angle(kPi / 2);
  ASSERT_EQ(ray_direction(5, &d), 0);
  EXPECT_NEAR(d.x, 0, 1e-12);
  EXPECT_NEAR(d.y, 1, 1e-12);
}

}  // namespace
}  // namespace tracery
