/*
 * Tests the geometry helpers: vectors and matrices, conversion between coordinate frames, implicit
 * lines, segments, circles and arcs given by bulge. Expected values come from hand-worked cases,
 * from definitions written out again here, or from sending a result back through its inverse.
 * Frame conversions depend on the global current coordinate system, which set_user_frame changes
 * and the fixture resets before and after each test. Line, segment and circle helpers work in
 * plan, so many cases carry odd Z values that must not affect the answer.
 */
#include "foundation/tracer_kit.h"

#include <cmath>
#include <string>

#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/coordinate_system.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Calculated here so that expected angles do not rely on a constant of the code being tested.
const double kPiValue = std::acos(-1.0);

class TracerKitTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_coordinate_system_state();
    reset_frames_state();
  }
  void TearDown() override {
    reset_coordinate_system_state();
    reset_frames_state();
    TraceryTest::TearDown();
  }

  // Makes the coordinate system of the origin and the two unit, perpendicular axes current.
  static void set_user_frame(const Point3& origin, const Vector3& x, const Vector3& y) {
    g_current_coordsys->origin = origin;
    g_current_coordsys->x_axis = x;
    g_current_coordsys->y_axis = y;
    // Has to come last, because the matrices are derived from the origin and axes stored above and
    // would otherwise still describe the previous frame.
    update_coordinate_system_matrices();
  }
};

// Divides by the length without a check, so the vector must not be zero. All callers here pass
// non-zero ones.
Vector3 unit(Vector3 v) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / len, v.y / len, v.z / len};
}

// Right-handed product: X cross Y gives Z. It supplies the third axis of a user frame, which
// UserFrame does not store.
Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Also used for vectors. A tolerance of 0.0 demands equal values, though 0.0 and -0.0 still count
// as equal.
void expect_near(const Point3& actual, const Point3& expected, double tol, const std::string& what = "") {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// Elements are addressed as m[row][column], with the translation in column 3 of the first three
// rows.
void expect_matrix_near(const Matrix4& a, const Matrix4& b, double tol, const std::string& what = "") {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << what << " [" << r << "][" << c << "]";
}

// A user frame given by its origin and two unit perpendicular axes.
struct UserFrame {
  const char* name;
  Point3 origin;
  Vector3 x;
  Vector3 y;
};

// The world point of a user point, from the definition of the frame.
Point3 user_to_world_by_definition(const UserFrame& f, const Point3& p) {
  // Written out from the axes without the tested matrices, so it can serve as an independent
  // reference. In the frame "moved and turned", user point (1, 0, 0) becomes (5 + 0.6, -3 + 0.8,
  // 2) = (5.6, -2.2, 2).
  const Vector3 z = cross(f.x, f.y);
  return {f.origin.x + p.x * f.x.x + p.y * f.y.x + p.z * z.x,
          f.origin.y + p.x * f.x.y + p.y * f.y.y + p.z * z.y,
          f.origin.z + p.x * f.x.z + p.y * f.y.z + p.z * z.z};
}

// Frames with normals along the axes, tilted, upside down and close to world Z on both sides of
// the arbitrary-axis limit.
const UserFrame kFrames[] = {
    {"world", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    {"moved and turned", {5, -3, 2}, {0.6, 0.8, 0}, {-0.8, 0.6, 0}},
    {"upside down", {1, 1, 1}, {1, 0, 0}, {0, -1, 0}},
    {"standing", {0, 2, 0}, {1, 0, 0}, {0, 0, 1}},
    {"tilted", {-4, 7, 3}, unit({1, 1, 0}), unit({-1, 1, 1})},
    {"near Z inside the limit", {2, 0, 0}, unit({1, 0, -0.01}), {0, 1, 0}},
    {"near Z outside the limit", {0, 0, 9}, unit({1, 0, -0.02}), {0, 1, 0}},
};

TEST_F(TracerKitTest, ScalarAndVectorHelpers) {
  EXPECT_EQ(sign3(2.5), 1);
  // sign3 has no tolerance: even this tiny value counts as negative.
  EXPECT_EQ(sign3(-1e-300), -1);
  EXPECT_EQ(sign3(0.0), 0);
  EXPECT_EQ(sign3(-0.0), 0);
  Vector3 v = {3, -4, 12};
  vec3_normalize_in_place(v);
  expect_near(v, {3.0 / 13, -4.0 / 13, 12.0 / 13}, 1e-16);
  vec3_abs(v);
  expect_near(v, {3.0 / 13, 4.0 / 13, 12.0 / 13}, 1e-16);
  Vector3 a = {1, 2, 3};
  // (1, 2, 3) cross (0, 0, 1) is (2, -1, 0). Writing x into a before y and z are worked out would
  // spoil the inputs, so the function must cope with sharing them.
  vec3_cross_to(a, Vector3{0, 0, 1}, a);  // out is an input
  expect_near(a, {2, -1, 0}, 0.0);
  vec3_sub_to(a, Vector3{2, 2, 2}, a);
  vec3_scale_to(a, -2, a);
  expect_near(a, {0, 6, 4}, 0.0);
  EXPECT_DOUBLE_EQ(vec3_distance({1, 1, 1}, {1, 4, 5}), 5.0);
  // The Z values differ by 200 but do not count: 3 squared plus 4 squared is 25.
  EXPECT_DOUBLE_EQ(dist2d_squared({1, 1, 100}, {4, 5, -100}), 25.0);
  // This is the direction from the first point to the second, (-1, 1), hence 135 degrees. The
  // angle between the two as vectors would be 45 degrees.
  EXPECT_DOUBLE_EQ(vec3_angle_xy({1, 1, 0}, {0, 2, 0}), 3 * kPiValue / 4);

  Vector3 zero = {0, 1e-6, 0};
  vec3_normalize_in_place(zero);  // |v|^2 below the zero tolerance
  expectReports(ReportKind::Assertion, 1);
}

// Turn 1 measures counter-clockwise from the edge to a round to the edge to b, and turn 0
// clockwise. From +X to +Y that is 90 or 270 degrees. Results lie from 0 up to but not including a
// full turn, so equal directions give 0 and not 360 degrees.
TEST_F(TracerKitTest, AngleBetweenEdgesTurnsTheAskedWay) {
  struct Case {
    Point3 a;
    Point3 b;
    int turn;
    double expected;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 1, kPiValue / 2},
      {{1, 0, 0}, {0, 1, 0}, 0, 3 * kPiValue / 2},
      {{0, 1, 0}, {1, 0, 0}, 0, kPiValue / 2},
      {{2, 0, 0}, {5, 5, 0}, 1, kPiValue / 4},
      {{2, 0, 0}, {5, 0, 0}, 1, 0.0},  // same direction: no turn either way
      {{2, 0, 0}, {5, 0, 0}, 0, 0.0},
      {{2, 0, 0}, {-1, 0, 0}, 1, kPiValue},
  };
  for (const Case& c : cases) {
    const double angle = angle_between_edges({0, 0, 0}, c.a, c.b, c.turn);
    EXPECT_NEAR(angle, c.expected, 1e-12);
    EXPECT_GE(angle, 0.0);
    EXPECT_LT(angle, 2 * kPiValue);
  }
  // The vertex need not be the origin.
  EXPECT_NEAR(angle_between_edges({10, 10, 0}, {11, 10, 0}, {10, 9, 0}, 1), 3 * kPiValue / 2, 1e-12);
}

// Axis numbers 0, 1 and 2 stand for X, Y and Z.
TEST_F(TracerKitTest, RotationsScalesAndProducts) {
  struct Case {
    int axis;
    Vector3 from;
    Vector3 to;
  };
  // A quarter turn counter-clockwise about each axis.
  const Case cases[] = {{2, {1, 0, 0}, {0, 1, 0}}, {0, {0, 1, 0}, {0, 0, 1}}, {1, {0, 0, 1}, {1, 0, 0}}};
  for (const Case& c : cases) {
    Matrix4 m;
    matrix4_rotation(kPiValue / 2, c.axis, m);
    Vector3 out;
    apply_linear_3x3(m, c.from, out);
    expect_near(out, c.to, 1e-15, "axis " + std::to_string(c.axis));
  }
  Matrix4 bad;
  // An axis number out of range is reported, and the output still gets a defined value, the
  // identity.
  matrix4_rotation(1.0, 3, bad);
  expectReports(ReportKind::Assertion, 1);
  expect_matrix_near(bad, g_identity_matrix4, 0.0);

  // out = a . b applies b first: scale, then move.
  Matrix4 scale;
  Matrix4 move;
  matrix4_scale(2, 3, 4, scale);
  matrix4_translation({10, 20, 30}, move);
  Matrix4 both = move;
  // Scaling first gives (2, 3, 4), and the move makes it (12, 23, 34). In the other order below,
  // (11, 21, 31) is scaled to (22, 63, 124). Swapping the factors therefore changes the result.
  matrix4_multiply(both, scale, both);  // out is the first input
  Point3 p;
  apply_affine_3x4(both, {1, 1, 1}, p);
  expect_near(p, {12, 23, 34}, 0.0);
  matrix4_multiply(scale, move, both);
  apply_affine_3x4(both, {1, 1, 1}, p);
  expect_near(p, {22, 63, 124}, 0.0);
  Vector3 v;
  apply_linear_3x3(both, {1, 1, 1}, v);  // no translation for a vector
  expect_near(v, {2, 3, 4}, 0.0);
}

TEST_F(TracerKitTest, ExtrusionFrameMatchesTheCoreFrame) {
  // The X or Y parts 0.01 and 0.02 lie on either side of 1/64 = 0.015625, where the arbitrary-axis
  // rule switches between world Y and world Z as its helper axis. The last normal is not of unit
  // length, which matrix4_of_extrusion must accept. The core function is given a unit vector.
  const Vector3 normals[] = {{0, 0, 1}, {0, 0, -1}, {0.01, 0, 1}, {0, 0.02, 1}, {1, 1, 1}, {0, -1, 0}, {2, 0, 0}};
  for (const Vector3& n : normals) {
    const std::string what = std::to_string(n.x) + "," + std::to_string(n.y) + "," + std::to_string(n.z);
    Matrix4 m;
    matrix4_of_extrusion(n, m);
    TransformMatrix core;
    normal_frame_to_world_matrix(core, unit(n));
    // The core matrix is compared over three rows, so the corner of the 4x4 matrix is checked
    // separately.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], core.m[r][c], 1e-15) << what;
    EXPECT_EQ(m.m[3][3], 1.0);
  }
  Matrix4 down;
  matrix4_of_extrusion({0, 0, -1}, down);
  Point3 x;
  apply_linear_3x3(down, {1, 0, 0}, x);
  // For a normal of -Z the X axis is world Y cross (0, 0, -1) = (-1, 0, 0), so the frame is turned
  // about Y and not simply mirrored.
  expect_near(x, {-1, 0, 0}, 0.0);
  // Within the relative factor of +Z the frame is the world.
  Matrix4 near_z;
  // The tilt relative to the length is 1e-14 / 5 = 2e-15, small enough to be treated as exactly
  // +Z. The result is then the exact identity without rounding noise.
  matrix4_of_extrusion({1e-14, 0, 5}, near_z);
  expect_matrix_near(near_z, g_identity_matrix4, 0.0);
}

// World points are checked against the definition of the frame, and the way back against the
// starting point. A pair of conversions with matching errors would pass a round trip alone, so the
// first check is needed too.
TEST_F(TracerKitTest, FrameConversionsFollowTheUserFrame) {
  const Point3 samples[] = {{0, 0, 0}, {1, 2, 3}, {-7, 0.5, -2}};
  for (const UserFrame& f : kFrames) {
    set_user_frame(f.origin, f.x, f.y);
    const FrameSelector user = frame_by_code(kFrameUser);
    const FrameSelector world = frame_by_code(kFrameWorld);
    for (const Point3& p : samples) {
      Point3 w;
      ASSERT_EQ(convert_between_frames(p, user, world, 0, w), 0);
      expect_near(w, user_to_world_by_definition(f, p), 1e-12, f.name);
      Point3 back;
      ASSERT_EQ(convert_between_frames(w, world, user, 0, back), 0);
      expect_near(back, p, 1e-12, f.name);
      // A vector does not move with the origin.
      Point3 v;
      // The fourth argument is 1 for a vector and 0 for a point. The expected vector is the
      // converted point less the frame's origin.
      ASSERT_EQ(convert_between_frames(p, user, world, 1, v), 0);
      const Point3 moved = user_to_world_by_definition(f, p);
      expect_near(v, {moved.x - f.origin.x, moved.y - f.origin.y, moved.z - f.origin.z}, 1e-12, f.name);
      // Into the entity frame of a direction and back.
      const FrameSelector entity = frame_by_direction({0.3, -2, 0.7});
      Point3 e;
      ASSERT_EQ(convert_between_frames(p, user, entity, 0, e), 0);
      ASSERT_EQ(convert_between_frames(e, entity, user, 0, back), 0);
      expect_near(back, p, 1e-12, f.name);
    }
  }
}

// The direction passed to the conversion is ten times d, yet it must select the same frame as the
// matrix built from d.
TEST_F(TracerKitTest, DirectionFramesAreTheExtrusionFrames) {
  const Vector3 d = {0.3, -2, 0.7};
  Matrix4 to_world;
  matrix4_of_extrusion(d, to_world);
  Point3 expected;
  apply_affine_3x4(to_world, {1, 2, 3}, expected);
  Point3 w;
  // The length of the direction does not matter.
  ASSERT_EQ(convert_between_frames({1, 2, 3}, frame_by_direction({3, -20, 7}), frame_by_code(kFrameWorld), 0, w), 0);
  expect_near(w, expected, 1e-14);
}

// Each bad selector is tried as source and as target: unknown codes, a first field of 5, and a
// zero direction that defines no axis. Both functions must return -1 before writing any output.
TEST_F(TracerKitTest, UnsupportedSelectorsAreRefused) {
  set_user_frame({1, 2, 3}, {0, 1, 0}, {-1, 0, 0});
  const FrameSelector bad[] = {frame_by_code(2), frame_by_code(-1), FrameSelector{5, 0, {0, 0, 1}},
                               frame_by_direction({0, 0, 0})};
  for (const FrameSelector& s : bad) {
    Point3 out = {9, 9, 9};
    EXPECT_EQ(convert_between_frames({1, 1, 1}, s, frame_by_code(kFrameWorld), 0, out), -1);
    EXPECT_EQ(convert_between_frames({1, 1, 1}, frame_by_code(kFrameUser), s, 0, out), -1);
    expect_near(out, {9, 9, 9}, 0.0);
    Matrix4 m = g_identity_matrix4;
    // A marker value that would disappear if a refused call wrote to the matrix.
    m.m[0][3] = 42;
    EXPECT_EQ(matrix4_between_frames(frame_by_code(kFrameUser), s, m), -1);
    EXPECT_EQ(matrix4_between_frames(s, frame_by_code(kFrameWorld), m), -1);
    EXPECT_EQ(m.m[0][3], 42);
  }
  Point3 same;
  EXPECT_EQ(convert_between_frames({4, 5, 6}, frame_by_code(kFrameWorld), frame_by_code(kFrameWorld), 0, same), 0);
  expect_near(same, {4, 5, 6}, 0.0);
}

TEST_F(TracerKitTest, MatricesBetweenFramesAgreeWithPointConversion) {
  Matrix4 m;
  // No user frame has been set yet, so user and world are the same frame and the matrix must be
  // the exact identity.
  ASSERT_EQ(matrix4_between_frame_codes(kFrameUser, kFrameWorld, m), 0);
  expect_matrix_near(m, g_identity_matrix4, 0.0, "world frame current");

  const Point3 samples[] = {{0, 0, 0}, {3, -1, 4}, {10, 10, -10}};
  for (const UserFrame& f : kFrames) {
    set_user_frame(f.origin, f.x, f.y);
    const FrameSelector pairs[][2] = {
        {frame_by_code(kFrameUser), frame_by_code(kFrameWorld)},
        {frame_by_code(kFrameWorld), frame_by_code(kFrameUser)},
        {frame_by_code(kFrameUser), frame_by_direction({1, 2, 3})},
        {frame_by_direction({0, 0, -1}), frame_by_code(kFrameUser)},
    };
    for (const auto& pair : pairs) {
      ASSERT_EQ(matrix4_between_frames(pair[0], pair[1], m), 0);
      // The matrix is affine, with a bottom row ending in 1. apply_affine_3x4 does not read that
      // row, so the comparison of points below could not reveal an error there.
      EXPECT_EQ(m.m[3][0], 0.0);
      EXPECT_EQ(m.m[3][3], 1.0);
      for (const Point3& p : samples) {
        Point3 by_matrix;
        Point3 by_conversion;
        apply_affine_3x4(m, p, by_matrix);
        ASSERT_EQ(convert_between_frames(p, pair[0], pair[1], 0, by_conversion), 0);
        expect_near(by_matrix, by_conversion, 1e-12, f.name);
      }
    }
    Matrix4 there;
    Matrix4 back;
    matrix4_between_frame_codes(kFrameUser, kFrameWorld, there);
    matrix4_between_frame_codes(kFrameWorld, kFrameUser, back);
    // The right factor acts first: user to world, then world to user, which must cancel to the
    // identity.
    matrix4_multiply(back, there, m);
    expect_matrix_near(m, g_identity_matrix4, 1e-12, f.name);
  }
}

TEST_F(TracerKitTest, UserToExtrusionFrameOfTheUserZAxis) {
  for (const UserFrame& f : kFrames) {
    set_user_frame(f.origin, f.x, f.y);
    Matrix4 m;
    // The vector has no influence on the result. The call with null at the end of the loop must
    // give exactly the same matrix.
    const Vector3 ignored = {1, 0, 0};
    ASSERT_EQ(user_to_extrusion_matrix4(m, &ignored), 0);
    // The user Z axis is the entity frame's Z, and the user XY plane stays parallel to its XY
    // plane: a turn about Z, never a mirror.
    Vector3 z;
    apply_linear_3x3(m, {0, 0, 1}, z);
    expect_near(z, {0, 0, 1}, 1e-12, f.name);
    // All three tests are requested and the mirror bit is absent from the expected result, which
    // is what tells a plain turn from a reflection.
    EXPECT_EQ(classify_2d_transform(m, 7), kTransformKeepsZ | kTransformSimilar2d) << f.name;
    // A user point lands where the core's entity frame of the user normal puts its world point.
    const Point3 p = {2, -3, 5};
    const Point3 w = user_to_world_by_definition(f, p);
    TransformMatrix to_entity;
    // The reference takes another route, from the world point through the core's matrix for the
    // user normal.
    world_to_normal_frame_matrix(to_entity, cross(f.x, f.y));
    Point3 expected;
    transform_point(expected, w, to_entity, 1);
    Point3 got;
    apply_affine_3x4(m, p, got);
    expect_near(got, expected, 1e-12, f.name);
    Matrix4 same;
    ASSERT_EQ(user_to_extrusion_matrix4(same, nullptr), 0);
    expect_matrix_near(same, m, 0.0, f.name);
  }
}

// The second argument selects tests by bit and the result contains no bits beyond those asked for.
// Bit 1 means Z is kept, bit 2 that plan shapes stay similar and bit 4 that they are mirrored. A
// uniform scale still counts as similar, and so does a mirror image, but a stretch by 2 along Y
// alone leaves just bit 1.
TEST_F(TracerKitTest, ClassifyTwoDimensionalTransforms) {
  Matrix4 turn;
  matrix4_rotation(kPiValue / 6, 2, turn);
  Matrix4 mirror_y;
  matrix4_scale(1, -1, 1, mirror_y);
  Matrix4 stretch;
  matrix4_scale(1, 2, 1, stretch);
  Matrix4 tilt;
  matrix4_rotation(kPiValue / 6, 0, tilt);
  Matrix4 scaled_turn;
  Matrix4 by_two;
  matrix4_scale(2, 2, 2, by_two);
  matrix4_multiply(by_two, turn, scaled_turn);
  struct Case {
    const char* name;
    const Matrix4* m;
    int tests;
    int expected;
  };
  const Case cases[] = {
      {"turn by 30 degrees", &turn, 7, 3},
      {"mirror in Y", &mirror_y, 7, 7},
      {"mirror, test 4 only", &mirror_y, 4, 4},
      {"mirror, tests 1 and 2", &mirror_y, 3, 3},
      {"stretched", &stretch, 7, 1},
      {"tilted about X", &tilt, 7, 0},
      {"turned and scaled", &scaled_turn, 7, 3},
      {"identity, no tests", &g_identity_matrix4, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_2d_transform(*c.m, c.tests), c.expected) << c.name;
}

// A line is stored as a, b, c with a x + b y + c = 0, and need not be normalised. Here y = x meets
// x + y = 4 at (2, 2).
TEST_F(TracerKitTest, ImplicitLinesAndTheirIntersections) {
  ImplicitLine l1;
  ImplicitLine l2;
  EXPECT_EQ(implicit_line_of_points({1, 1, 0}, {1, 1, 5}, l1), -1);  // coincide in plan
  ASSERT_EQ(implicit_line_of_points({0, 0, 0}, {4, 4, 0}, l1), 0);
  ASSERT_EQ(implicit_line_of_points({0, 4, 0}, {4, 0, 0}, l2), 0);
  Point3 x = {9, 9, 9};
  ASSERT_EQ(intersect_line_pair(l1, l2, x), 1);
  expect_near(x, {2, 2, 0}, 1e-15);
  // Parallel lines, exactly and within the parallel factor, leave out alone.
  ImplicitLine l3;
  implicit_line_of_points({0, 1, 0}, {4, 5, 0}, l3);
  x = {9, 9, 9};
  EXPECT_EQ(intersect_line_pair(l1, l3, x), 0);
  // The slopes differ by one part in 1e14. Dividing by so small a determinant would give a
  // meaningless far-away point, so the pair counts as parallel.
  ImplicitLine nearly = {l1.a, l1.b * (1 + 1e-14), 3};
  EXPECT_EQ(intersect_line_pair(l1, nearly, x), 0);
  expect_near(x, {9, 9, 9}, 0.0);

  EXPECT_EQ(intersect_segment_lines({0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, x), 1);
  expect_near(x, {3, 0, 0}, 1e-15);  // the lines, not the segments
  // A segment without length defines no line, and the answer is 0 as for parallel lines.
  EXPECT_EQ(intersect_segment_lines({0, 0, 0}, {0, 0, 0}, {3, -1, 0}, {3, 1, 0}, x), 0);
  EXPECT_EQ(intersect_segment_lines({0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {5, 2, 0}, x), 0);

  // Distances and feet on a line that is not normalised.
  const ImplicitLine diagonal = {3, 3, -6};  // x + y = 2
  // The value 3*2 + 3*2 - 6 = 6 has to be divided by the length of (3, 3), about 4.243, to give
  // the distance 1.414.
  EXPECT_NEAR(distance_point_to_line({2, 2, 7}, diagonal), std::sqrt(2.0), 1e-15);
  Point3 foot;
  EXPECT_EQ(foot_on_implicit_line({2, 2, 7}, diagonal, foot), 0);
  expect_near(foot, {1, 1, 0}, 1e-15);
  foot_on_implicit_line({5, 5, 0}, ImplicitLine{0, 1, 0}, foot);
  expect_near(foot, {5, 0, 0}, 0.0);

  // With a and b both 0 there is no direction to divide by. The distance falls back to the size of
  // c, the foot to the point itself in plan, and each call leaves one report.
  const ImplicitLine none = {0, 0, 2};
  EXPECT_EQ(distance_point_to_line({1, 1, 0}, none), 2.0);
  foot_on_implicit_line({1, 3, 4}, none, foot);
  expect_near(foot, {1, 3, 0}, 0.0);
  expectReports(ReportKind::Assertion, 2);
}

// A point is placed by its projection on the line, so (2, 3, 0) is inside although it lies off the
// segment. The tests for the two ends take precedence. (1e-4, 0, 0) counts as being at a with a
// tolerance of 1e-6, since the tolerance is held against the squared distance, here 1e-8.
TEST_F(TracerKitTest, ClassifyPointsAgainstASegment) {
  const Point3 a = {0, 0, 0};
  const Point3 b = {10, 0, 0};
  struct Case {
    Point3 p;
    int on_segment;
  };
  const Case cases[] = {
      {{5, 0, 0}, kSegmentInside},    {{2, 3, 0}, kSegmentInside},   {{12, 0, 0}, kSegmentBeyondB},
      {{-1, 0, 0}, kSegmentBeforeA},  {{0, 0, 0}, kSegmentAtA},      {{10, 0, 0}, kSegmentAtB},
      {{1e-4, 0, 0}, kSegmentAtA},    {{11, 2, 0}, kSegmentBeyondB}, {{-3, 0, 9}, kSegmentBeforeA},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classify_point_on_segment(c.p, a, b, 1e-6), c.on_segment) << c.p.x << "," << c.p.y;
  // The side test replaces the inside test: right of a->b counts for sign 1, left for -1;
  // a point on the other side is classed by its nearer end.
  EXPECT_EQ(classify_point_side({3, 2, 0}, a, b, 1, 1e-6), kSegmentBeforeA);
  EXPECT_EQ(classify_point_side({5, -2, 0}, a, b, 1, 1e-6), kSegmentInside);
  EXPECT_EQ(classify_point_side({5, 2, 0}, a, b, -1, 1e-6), kSegmentInside);
  EXPECT_EQ(classify_point_side({7, 2, 0}, a, b, -1, 1e-6), kSegmentInside);
  // The point lies left of a->b while sign 1 asks for the right. It is 3 units along from b and 7
  // from a, so it is classed as beyond b.
  EXPECT_EQ(classify_point_side({7, 2, 0}, a, b, 1, 1e-6), kSegmentBeyondB);
  // The point is on neither side of the line, and being at an end is reported before the side
  // matters.
  EXPECT_EQ(classify_point_side({10, 0, 0}, a, b, 1, 1e-6), kSegmentAtB);
}

// A foot between the ends gets Z 0, while a clamped result is a copy of the end point with its own
// Z, such as 2 for b. Callers that need a height must allow for both.
TEST_F(TracerKitTest, ClampAndDistanceToSegments) {
  const Point3 a = {0, 0, 1};
  const Point3 b = {4, 4, 2};
  Point3 out;
  clamp_to_segment({4, 0, 0}, a, b, 1e-12, out);
  expect_near(out, {2, 2, 0}, 1e-15);
  clamp_to_segment({7, 7, 0}, a, b, 1e-12, out);
  expect_near(out, b, 0.0);
  clamp_to_segment({-3, -1, 0}, a, b, 1e-12, out);
  expect_near(out, a, 0.0);
  // The ends differ in Z alone, so the plan length is zero and cannot be used as a divisor. The
  // first end is returned.
  clamp_to_segment({5, 5, 0}, a, {0, 0, 7}, 1e-12, out);  // no segment in plan
  expect_near(out, a, 0.0);
  EXPECT_NEAR(distance_to_segment({4, 0, 9}, a, b), std::sqrt(8.0), 1e-15);
  // The nearest place is the end (4, 4), and the offset (3, 4) has length 5.
  EXPECT_NEAR(distance_to_segment({7, 8, 0}, a, b), 5.0, 1e-15);
  EXPECT_NEAR(distance_to_segment({0, 3, 0}, {0, 0, 0}, {0, 0, 0}), 3.0, 0.0);
}

TEST_F(TracerKitTest, CircleConic) {
  Conic c;
  ASSERT_EQ(circle_conic_at({2, -1, 5}, 3, c), 0);
  EXPECT_EQ(c.a, 1);
  EXPECT_EQ(c.b, 0);
  EXPECT_EQ(c.c, 1);
  // Expanding (x - 2)^2 + (y + 1)^2 = 9 gives x^2 + y^2 - 4x + 2y - 4, so the last coefficient is
  // 4 + 1 - 9. The centre's Z plays no part.
  EXPECT_EQ(c.d, -4);
  EXPECT_EQ(c.e, 2);
  EXPECT_EQ(c.f, -4);
  Conic untouched = {7, 7, 7, 7, 7, 7};
  // A radius this small is refused and the output is left alone.
  EXPECT_EQ(circle_conic_at({0, 0, 0}, 1e-6, untouched), -1);
  EXPECT_EQ(untouched.f, 7);
}

// Every point found lies on the line and on the circle.
TEST_F(TracerKitTest, LineMeetsAnOriginCircle) {
  struct Case {
    const char* name;
    ImplicitLine line;
    double radius;
    int count;
  };
  // The table mixes lines with a or b equal to 0, where solving for one coordinate would divide by
  // zero. The scaled line has coefficients a million times larger and must give the same count, so
  // the tangent test cannot depend on their size.
  const Case cases[] = {
      {"horizontal secant", {0, 1, -0.5}, 1, 2},
      {"vertical secant", {1, 0, -0.6}, 1, 2},
      {"oblique secant", {1, 1, -1}, 1, 2},
      {"scaled line", {1e6, 1e6, -1e6}, 1, 2},
      {"through the centre", {1, -2, 0}, 5, 2},
      {"tangent", {0, 1, -1}, 1, 1},
      {"steep tangent", {2, 0, 6}, 3, 1},
      {"miss", {0, 1, -2}, 1, 0},
      {"no line", {0, 0, 1}, 1, 0},
  };
  for (const Case& c : cases) {
    Point3 out[2] = {{99, 99, 99}, {99, 99, 99}};
    ASSERT_EQ(intersect_line_with_origin_circle(c.line, c.radius, out), c.count) << c.name;
    // Turns the residual of the line equation into a true distance. For the entry "no line" it is
    // 0, but the count there is 0 too, so nothing is divided by it.
    const double scale = std::hypot(c.line.a, c.line.b);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_NEAR((c.line.a * out[i].x + c.line.b * out[i].y + c.line.c) / scale, 0.0, 1e-12) << c.name;
      EXPECT_NEAR(std::hypot(out[i].x, out[i].y), c.radius, 1e-12) << c.name;
      EXPECT_EQ(out[i].z, 0.0) << c.name;
    }
    // Slots beyond the returned count must not be written, so callers have to look at the count
    // first.
    for (int i = c.count; i < 2; ++i) expect_near(out[i], {99, 99, 99}, 0.0, c.name);
    if (c.count == 2) {
      EXPECT_GT(std::hypot(out[0].x - out[1].x, out[0].y - out[1].y), 1e-6) << c.name;
    }
  }
  Point3 out[2];
  intersect_line_with_origin_circle({0, 1, -1}, 1, out);
  expect_near(out[0], {0, 1, 0}, 1e-15);
}

TEST_F(TracerKitTest, TwoCirclesOneAtTheOrigin) {
  Point3 out[2];
  ASSERT_EQ(intersect_origin_circles(1, {1, 0, 5}, 1, out), 2);
  const double h = std::sqrt(0.75);
  EXPECT_NEAR(out[0].x, 0.5, 1e-15);
  EXPECT_NEAR(out[1].x, 0.5, 1e-15);
  // Which of the two points comes first is left open, so the test checks the size of Y and that
  // the signs are opposite.
  EXPECT_NEAR(std::fabs(out[0].y), h, 1e-15);
  EXPECT_NEAR(out[0].y, -out[1].y, 1e-15);
  // Z is taken from the centre of the second circle.
  EXPECT_EQ(out[0].z, 5);
  EXPECT_EQ(out[1].z, 5);

  // The centres are 2 apart and the radii add up to 2, so the circles touch and one point is
  // returned, not the same point twice.
  ASSERT_EQ(intersect_origin_circles(1, {2, 0, 0}, 1, out), 1);
  expect_near(out[0], {1, 0, 0}, 1e-15);

  struct Case {
    const char* name;
    double r1;
    Point3 offset;
    double r2;
    int count;
  };
  // The inner touch has a centre distance of 2 = 3 - 1. Two equal circles with nearly the same
  // centre share endless points or none, so they are reported as 0, like any concentric pair.
  const Case cases[] = {
      {"mostly along y", 1, {0.2, 1.5, 0}, 1, 2},
      {"first larger, not reordered", 2, {2, 0, 0}, 1, 2},
      {"inner touch", 3, {0, -2, 0}, 1, 1},
      {"apart", 1, {3, 0, 0}, 1, 0},
      {"nested", 3, {0.2, 0, 0}, 1, 0},
      {"concentric", 1, {0, 0, 0}, 2, 0},
      {"concentric within the factor", 1, {1e-13, 0, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    Point3 pts[2];
    ASSERT_EQ(intersect_origin_circles(c.r1, c.offset, c.r2, pts), c.count) << c.name;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), c.r1, 1e-12) << c.name;
      EXPECT_NEAR(std::hypot(pts[i].x - c.offset.x, pts[i].y - c.offset.y), c.r2, 1e-12) << c.name;
    }
  }
}

// A bulge is the tangent of a quarter of the arc's sweep, positive for counter-clockwise. A bulge
// of 1 is a half circle, so the chord of length 5 then has radius 2.5, and 2.5 as a bulge means a
// sweep of about 273 degrees. The table covers arcs below, at and above the half circle in both
// directions.
TEST_F(TracerKitTest, BulgeAndArcConvertBothWays) {
  const Point3 p1 = {1, 2, 3};
  const Point3 p2 = {5, -1, 3};
  const double bulges[] = {0.25, 1.0, 2.5, -0.5, -1.0, -3.0};
  for (const double b : bulges) {
    const std::string what = "bulge " + std::to_string(b);
    Point3 centre;
    double radius;
    double a1;
    double a2;
    bulge_to_arc(p1, p2, b, centre, radius, a1, a2);
    EXPECT_EQ(centre.z, 3.0) << what;
    EXPECT_NEAR(std::hypot(p1.x - centre.x, p1.y - centre.y), radius, 1e-12) << what;
    EXPECT_NEAR(std::hypot(p2.x - centre.x, p2.y - centre.y), radius, 1e-12) << what;
    Point3 s;
    Point3 e;
    double back;
    ASSERT_EQ(arc_points_and_bulge(centre, radius, a1, a2, s, e, back), 0) << what;
    // The arc runs counter-clockwise, so a clockwise bulge comes back reversed and positive.
    const Point3& first = b > 0 ? p1 : p2;
    const Point3& second = b > 0 ? p2 : p1;
    expect_near(s, first, 1e-12, what);
    expect_near(e, second, 1e-12, what);
    EXPECT_NEAR(back, std::fabs(b), 1e-12) << what;
  }
  // A zero bulge is no arc.
  Point3 centre;
  double radius = -1;
  double a1 = -1;
  double a2 = -1;
  bulge_to_arc(p1, p2, 0.0, centre, radius, a1, a2);
  // The centre falls back to the middle of the chord, and the radius 0 tells callers that the
  // segment is straight.
  expect_near(centre, {3, 0.5, 3}, 0.0);
  EXPECT_EQ(radius, 0.0);
}

TEST_F(TracerKitTest, BulgeFromRadius) {
  const Point3 p1 = {0, 0, 0};
  const Point3 p2 = {2, 0, 0};
  const Point3 left = {1, 5, 0};
  const Point3 right = {1, -5, 0};
  // A chord as long as the diameter, or longer, is a half circle.
  EXPECT_EQ(bulge_from_radius(p1, p2, 1.0, left, 1), 1.0);
  EXPECT_EQ(bulge_from_radius(p1, p2, 1.0, left, 0), -1.0);
  // A radius of 0.5 cannot span a chord of 2, so the half circle is used instead of taking the
  // root of a negative number.
  EXPECT_EQ(bulge_from_radius(p1, p2, 0.5, right, 1), 1.0);
  struct Case {
    Point3 reference;
    int direction;
    double expected;
  };
  // With radius 2 and chord 2 the short arc sweeps 60 degrees and the long one 300. Their bulges
  // are tan 15 = 2 - sqrt 3, about 0.268, and tan 75 = 2 + sqrt 3, about 3.732.
  const double small = 2 - std::sqrt(3.0);
  const double large = 2 + std::sqrt(3.0);
  // The reference point picks the side of the chord on which the centre lies. Counter-clockwise
  // from p1 to p2, a centre on the left gives the short arc and one on the right the long arc.
  // Direction 0 swaps that and makes the bulge negative.
  const Case cases[] = {
      {left, 1, small}, {right, 1, large}, {right, 0, -small}, {left, 0, -large},
  };
  for (const Case& c : cases) {
    const double b = bulge_from_radius(p1, p2, 2.0, c.reference, c.direction);
    EXPECT_NEAR(b, c.expected, 1e-14);
    // The arc of that bulge has the radius asked for.
    Point3 centre;
    double radius;
    double a1;
    double a2;
    bulge_to_arc(p1, p2, b, centre, radius, a1, a2);
    EXPECT_NEAR(radius, 2.0, 1e-12);
  }
  EXPECT_EQ(bulge_from_radius(p1, p1, 2.0, left, 1), 0.0);
  // A direction of 7 gives the same result as 1. The whole test leaves one assertion report.
  EXPECT_NEAR(bulge_from_radius(p1, p2, 2.0, left, 7), small, 1e-14);
  expectReports(ReportKind::Assertion, 1);
}

// Equal start and end angles are a full circle, which has no bulge (a quarter of its sweep is a
// right angle): a defined refusal, never the fatal math error of a tangent at its pole.
TEST_F(TracerKitTest, FullCircleHasNoSingleBulge) {
  const Point3 c = {1, 1, 4};
  struct Case {
    double a1;
    double a2;
  };
  // The pair 3.0 and 3.0 - 1e-15 would wrap to a sweep just under a full turn. It has to be
  // recognised as a full circle through a tolerance.
  const Case full[] = {{0.0, 0.0}, {1.25, 1.25}, {0.0, 2 * kPiValue}, {3.0, 3.0 - 1e-15}, {kPiValue, kPiValue}};
  for (const Case& f : full) {
    Point3 s = {9, 9, 9};
    Point3 e = {9, 9, 9};
    double bulge = 9;
    // Despite the -1, both points are set to the start of the circle and the bulge to 0, so the
    // outputs are defined even for a caller that goes on to use them.
    EXPECT_EQ(arc_points_and_bulge(c, 2.0, f.a1, f.a2, s, e, bulge), -1) << f.a1 << " " << f.a2;
    EXPECT_EQ(bulge, 0.0);
    expect_near(s, {1 + 2 * std::cos(f.a1), 1 + 2 * std::sin(f.a1), 4}, 1e-14);
    expect_near(e, s, 0.0);
  }
  // Just short of a full turn is still an arc.
  Point3 s;
  Point3 e;
  double bulge;
  ASSERT_EQ(arc_points_and_bulge(c, 2.0, 0.0, 2 * kPiValue - 0.01, s, e, bulge), 0);
  // A quarter of this sweep is 0.0025 short of a right angle, so the tangent is about 400: large
  // but still usable.
  EXPECT_NEAR(bulge, std::tan((2 * kPiValue - 0.01) / 4), 1e-6);
  EXPECT_GT(bulge, 100.0);
  // A wrapped arc: from 350 to 10 degrees is 20 degrees.
  ASSERT_EQ(arc_points_and_bulge(c, 2.0, 350 * kPiValue / 180, 10 * kPiValue / 180, s, e, bulge), 0);
  EXPECT_NEAR(bulge, std::tan(5 * kPiValue / 180), 1e-14);

  // The full circle as two half arcs of bulge 1.
  Point3 halves[2];
  // The first point lies at the given angle, 90 degrees, and the second directly opposite it.
  full_circle_half_arcs(c, 2.0, kPiValue / 2, halves);
  expect_near(halves[0], {1, 3, 4}, 1e-15);
  expect_near(halves[1], {1, -1, 4}, 1e-15);
  for (int i = 0; i < 2; ++i) {
    Point3 centre;
    double radius;
    double a1;
    double a2;
    // Each half runs from one point to the other with bulge 1. Going both ways must give the same
    // centre and radius, or the two halves would not close into the circle.
    bulge_to_arc(halves[i], halves[1 - i], 1.0, centre, radius, a1, a2);
    expect_near(centre, c, 1e-15);
    EXPECT_NEAR(radius, 2.0, 1e-15);
  }
}

}  // namespace
}  // namespace tracery
