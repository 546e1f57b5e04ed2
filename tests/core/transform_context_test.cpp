/*
 * Checks the transform context by opening it from a base, target, scale and axes, or from a
 * matrix, and then mapping entities or points through it. Entity tests fill g_current_entity by
 * hand and call transform_current_entity; points and radii are then read from the g_entity_
 * globals, while widths, thickness and elevation are read from the record itself. The context and
 * the record are global and a second begin is fatal while a context is open, so teardown closes
 * the one and blanks the other.
 */
#include "core/transform_context.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class TransformContextTest : public TraceryTest {
 protected:
  void TearDown() override {
    end_transform();
    g_current_entity = EntityRecord{};
    TraceryTest::TearDown();
  }
  // The rotation takes the sine before the cosine, and the axis is +z, so positive angles turn
  // counterclockwise in the xy plane.
  static AxisPair turned(double angle) {
    AxisPair axes;
    rotation_about_axis(axes, Vector3{0, 0, 1}, std::sin(angle), std::cos(angle));
    return axes;
  }
  // Blanks the whole record first, so extra fields such as thickness must be set after this call,
  // not before it.
  static void circle(double x, double y, double r) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreCircle;
    g_current_entity.centre = Point3{x, y, 0};
    g_current_entity.radius = r;
  }
};

void expect_point(const Point3& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

TEST_F(TransformContextTest, QuarterTurnAboutTheOriginTurnsCentresAndArcAngles) {
  const AxisPair axes = turned(kHalfPi);
  begin_transform(nullptr, Point3{0, 0, 0}, nullptr, &axes);
  circle(2, 0, 1);
  ASSERT_EQ(transform_current_entity(), 0);
  expect_point(g_entity_centre, 0, 2, 0, "centre");
  EXPECT_NEAR(g_entity_radius, 1.0, 1e-12);
  // An arc's angles grow by a quarter turn (normalised).
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreArc;
  g_current_entity.centre = Point3{1, 0, 0};
  g_current_entity.radius = 1.0;
  g_current_entity.start_angle = 0.0;
  // 1.75 pi plus the quarter turn is 2.25 pi, which passes a full circle and so comes back as 0.25
  // pi.
  g_current_entity.end_angle = 1.75 * kPi;
  ASSERT_EQ(transform_current_entity(), 0);
  EXPECT_NEAR(g_entity_start_angle, kHalfPi, 1e-12);
  EXPECT_NEAR(g_entity_end_angle, 0.25 * kPi, 1e-12);
  expect_point(g_entity_centre, 0, 1, 0, "arc centre");
  EXPECT_NEAR(transform_context_rotation(), kHalfPi, 1e-12);
  // A line's world points turn as well.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1 = Point3{1, 0, 3};
  g_current_entity.point2 = Point3{2, 0, 3};
  ASSERT_EQ(transform_current_entity(), 0);
  expect_point(g_entity_point1, 0, 1, 3, "line start");
  expect_point(g_entity_point2, 0, 2, 3, "line end");
}

TEST_F(TransformContextTest, ScaleAboutABasePointScalesDistancesWidthsAndThickness) {
  // Base and target are the same point, so there is a scale but no move. Centre (2,1) lies 1 to
  // the right of the base; doubled, that gives x = 1 + 2 = 3.
  const Point3 base{1, 1, 0};
  const double two = 2.0;
  begin_transform(&base, base, &two, nullptr);
  circle(2, 1, 1.5);
  g_current_entity.thickness = 3.0;
  ASSERT_EQ(transform_current_entity(), 0);
  expect_point(g_entity_centre, 3, 1, 0, "centre moves away from the base");
  EXPECT_EQ(g_entity_radius, 3.0);
  EXPECT_EQ(g_current_entity.thickness, 6.0);
  // A polyline header and its vertex: default widths, vertex widths and positions; the bulge
  // stays.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  g_current_entity.start_width = 0.5;
  g_current_entity.end_width = 0.25;
  g_current_entity.elevation = 2.0;
  ASSERT_EQ(transform_current_entity(), 0);
  EXPECT_EQ(g_current_entity.start_width, 1.0);
  EXPECT_EQ(g_current_entity.end_width, 0.5);
  EXPECT_NEAR(g_current_entity.elevation, 4.0, 1e-12);
  // Only the type changes here and the record is not blanked, because the header's widths have to
  // survive into the vertex. The vertex (3,2) is offset (2,1) from the base, giving (1+4, 1+2) =
  // (5,3).
  g_current_entity.type = kCoreVertex;
  g_current_entity.follow_flag = 0;
  g_current_entity.point2 = Point3{3, 2, 0};
  g_current_entity.vertex_start_width = 1.0;
  g_current_entity.vertex_end_width = 2.0;
  g_current_entity.bulge = 0.5;
  ASSERT_EQ(transform_current_entity(), 0);
  expect_point(g_entity_point2, 5, 3, 0, "vertex");
  EXPECT_EQ(g_current_entity.vertex_start_width, 2.0);
  EXPECT_EQ(g_current_entity.vertex_end_width, 4.0);
  EXPECT_EQ(g_current_entity.bulge, 0.5);
  // The header's transformed widths stay in the record for the vertices.
  EXPECT_EQ(g_current_entity.start_width, 1.0);
  // The composed matrix is the same mapping.
  const TransformMatrix& m = compose_transform_context();
  Point3 p;
  transform_point(p, Point3{2, 1, 0}, m, 1);
  expect_point(p, 3, 1, 0, "composed");
}

TEST_F(TransformContextTest, MatricesThatMirrorOrSkewAreRefusedAndASecondContextIsFatal) {
  TransformMatrix mirror;
  matrix_identity(mirror);
  // Negating one axis makes the determinant negative. The flags are recomputed after each hand
  // edit so that they describe the edited matrix.
  mirror.m[0][0] = -1.0;
  matrix_flags(mirror);
  EXPECT_EQ(begin_transform_from_matrix(mirror), 0);
  EXPECT_EQ(transform_context_open(), 0);
  TransformMatrix skew;
  matrix_identity(skew);
  skew.m[0][1] = 0.5;
  matrix_flags(skew);
  EXPECT_EQ(begin_transform_from_matrix(skew), 0);
  // A turn with a uniform scale of 3 and a move is taken.
  TransformMatrix good;
  matrix_identity(good);
  // The columns are (0,3,0), (-3,0,0) and (0,0,3): perpendicular, equally long and right-handed.
  // Point (1,0) goes to (0,3), and the move of 10 makes it (10,3).
  good.m[0][0] = 0.0, good.m[0][1] = -3.0, good.m[1][0] = 3.0, good.m[1][1] = 0.0, good.m[2][2] = 3.0;
  good.m[0][3] = 10.0;
  matrix_flags(good);
  ASSERT_EQ(begin_transform_from_matrix(good), 1);
  circle(1, 0, 1);
  ASSERT_EQ(transform_current_entity(), 0);
  expect_point(g_entity_centre, 10, 3, 0, "centre");
  EXPECT_NEAR(g_entity_radius, 3.0, 1e-9);
  EXPECT_THROW(begin_transform(nullptr, Point3{0, 0, 0}, nullptr, nullptr), testing::FatalErrorThrown);
  expectReports(ReportKind::Fatal, 1);
  // Without a context nothing is transformed.
  end_transform();
  // The call reports -1, and g_entity_centre then holds the record's own centre, unturned and
  // unscaled.
  circle(1, 0, 1);
  EXPECT_EQ(transform_current_entity(), -1);
  EXPECT_EQ(g_entity_centre.x, 1.0);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(TransformContextTest, InvertedContextMapsBack) {
  const AxisPair axes = turned(0.3);
  const Point3 base{1, 2, 0};
  const double scale = 1.5;
  begin_transform(&base, Point3{5, -1, 0}, &scale, &axes);
  Point3 there;
  // The source comes first and the result second, the reverse of transform_point. The inversion
  // acts on the context already open, so no new begin is needed before mapping back.
  transform_copied_point(Point3{4, 4, 0}, there);
  invert_transform();
  Point3 back;
  transform_copied_point(there, back);
  expect_point(back, 4, 4, 0);
}

}  // namespace
}  // namespace tracery
