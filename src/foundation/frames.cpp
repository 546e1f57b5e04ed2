#include "foundation/frames.h"

#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "foundation/coordinate_system.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {
// A local copy so that the globals below are initialised as constants, whatever the order in
// which units start.
constexpr TransformMatrix kIdentity = {{{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}}, 0};
}  // namespace

TransformMatrix g_world_to_normal = kIdentity;
TransformMatrix g_normal_to_world = kIdentity;
std::uint16_t g_normal_to_world_valid = kMatrixValid;
TransformMatrix g_user_to_normal = kIdentity;
std::uint16_t g_user_to_normal_valid = kMatrixValid;
TransformMatrix g_normal_to_user = kIdentity;
double g_user_frame_angle = 0.0;
Vector3 g_default_extrusion = {0.0, 0.0, 1.0};
const Vector3 g_world_z_axis = {0.0, 0.0, 1.0};

DrawTransformState g_draw_state = {kIdentity, kIdentity, 1.0, kMatrixValid};
TransformMatrix& g_draw_transform = g_draw_state.transform;
TransformMatrix& g_draw_transform_inverse = g_draw_state.inverse;
double& g_draw_transform_determinant = g_draw_state.determinant;
std::uint16_t& g_draw_transform_validity = g_draw_state.validity;
ByteBuffer* g_transform_stack = nullptr;

namespace {

constexpr Vector3 kWorldX = {1.0, 0.0, 0.0};
constexpr Vector3 kWorldY = {0.0, 1.0, 0.0};
constexpr std::uint32_t kStateSize = sizeof(DrawTransformState);

// An axis of the coordinate system made unit; one that has no direction becomes the world axis.
void normalise_axis(Vector3& axis, const Vector3& world_axis) {
  TR_ASSERT(math_fabs(vec_length(axis) - 1.0) < kAxisTolerance);
  if (vec_normalize(axis, axis) != 0) axis = world_axis;
}

}  // namespace

void update_coordinate_system_matrices() {
  CoordinateSystemRecord* cs = g_current_coordsys;
  TR_ASSERT(cs != nullptr);
  Point3 origin = g_zero_point;
  Vector3 x = kWorldX;
  Vector3 y = kWorldY;
  if (cs) {
    origin = cs->origin;
    x = cs->x_axis;
    y = cs->y_axis;
    normalise_axis(x, kWorldX);
    normalise_axis(y, kWorldY);
  }

  Vector3 z;
  vec_cross(z, x, y);
  if (vec_normalize(z, z) != 0) {
    // X and Y along one line span no plane.
    TR_ASSERT(!"coordinate system axes are parallel");
    x = kWorldX;
    y = kWorldY;
    z = g_world_z_axis;
  } else if (math_fabs(vec_dot(x, y)) >= kAxisTolerance) {
    TR_ASSERT(!"coordinate system axes are not perpendicular");
    vec_cross(y, z, x);
  }
  if (cs) {
    cs->x_axis = x;
    cs->y_axis = y;
  }

  world_to_normal_frame_matrix(g_world_to_normal, z);
  normal_frame_to_world_matrix(g_normal_to_world, z);
  g_normal_to_world_valid |= kMatrixValid;
  g_default_extrusion = {g_world_to_normal.m[2][0], g_world_to_normal.m[2][1], g_world_to_normal.m[2][2]};

  // The user frame is a turn about the normal frame's z: X lies in the normal frame's XY plane
  // because it is perpendicular to the normal.
  Vector3 xn;
  transform_point(xn, x, g_world_to_normal, 0);
  TR_ASSERT(math_fabs(xn.z) < kAxisTolerance);
  const double plan = math_hypot(xn.x, xn.y);
  const double c = plan > 0.0 ? xn.x / plan : 1.0;
  const double s = plan > 0.0 ? xn.y / plan : 0.0;
  Point3 on;
  transform_point(on, origin, g_world_to_normal, 1);
  TransformMatrix& u = g_user_to_normal;
  u.m[0][0] = c;
  u.m[0][1] = -s;
  u.m[0][2] = 0.0;
  u.m[0][3] = on.x;
  u.m[1][0] = s;
  u.m[1][1] = c;
  u.m[1][2] = 0.0;
  u.m[1][3] = on.y;
  u.m[2][0] = 0.0;
  u.m[2][1] = 0.0;
  u.m[2][2] = 1.0;
  u.m[2][3] = on.z;
  matrix_flags(u);
  g_user_to_normal_valid |= kMatrixValid;
  matrix_invert(g_normal_to_user, g_user_to_normal);
  g_user_frame_angle = normalize_angle(math_atan2(s, c));
}

void world_to_normal_point(const Point3& in, Point3& out) { transform_point(out, in, g_world_to_normal, 1); }

void normal_to_world_point(const Point3& in, Point3& out) {
  TR_ASSERT(g_normal_to_world_valid & kMatrixValid);
  transform_point(out, in, g_normal_to_world, 1);
}

void normal_to_world_vector(const Vector3& in, Vector3& out) {
  TR_ASSERT(g_normal_to_world_valid & kMatrixValid);
  transform_point(out, in, g_normal_to_world, 0);
}

void user_to_normal_point(const Point3& in, Point3& out) {
  TR_ASSERT(g_user_to_normal_valid & kMatrixValid);
  transform_point(out, in, g_user_to_normal, 1);
}

void normal_to_user_point(const Point3& in, Point3& out) { transform_point(out, in, g_normal_to_user, 1); }

void normal_to_display_point(const Point3& in, Point3& out) {
  normal_to_world_point(in, out);
  const ViewportRecord* vp = g_current_viewport;
  TR_ASSERT(vp != nullptr);
  if (vp) transform_point(out, out, vp->world_to_display, 1);
}

void user_to_display_point(const Point3& in, Point3& out) {
  user_to_normal_point(in, out);
  normal_to_display_point(out, out);
}

void display_to_normal_point(const Point3& in, Point3& out) {
  const ViewportRecord* vp = g_current_viewport;
  TR_ASSERT(vp != nullptr);
  out = in;
  if (vp) {
    TR_ASSERT(vp->display_to_world_valid & kMatrixValid);
    transform_point(out, out, vp->display_to_world, 1);
  }
  world_to_normal_point(out, out);
}

void display_to_elevation_point(double x, double y, Point3& out) {
  const ViewportRecord* vp = g_current_viewport;
  const PlaneRecord plane = vp ? vp->construction_plane : PlaneRecord{{0.0, 0.0, 1.0}, 0.0};
  const double e = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
  const double a = plane.normal.x;
  const double b = plane.normal.y;
  const double c = plane.normal.z;
  Point3 p = {x, y, 0.0};
  if (math_fabs(c) > kEdgeOnTolerance) {
    // The display z at which the plane, moved along its normal to the elevation, lies under
    // (x, y).
    p.z = -(a * x + b * y - e + plane.d) / c;
    display_to_normal_point(p, out);
    out.z = e;
    return;
  }
  TR_ASSERT(math_fabs(c) < kEdgeOnAssertionBound);
  display_to_normal_point(p, out);
}

void compose_draw_transform(const TransformMatrix& m) {
  matrix_multiply(g_draw_transform, m, g_draw_transform);
  g_draw_transform_validity &= static_cast<std::uint16_t>(~kMatrixValid);
}

namespace {

int save_draw_state() {
  if (!g_transform_stack) buffer_create(g_transform_stack, kStateSize, kStateSize);
  return buffer_append(g_transform_stack, &g_draw_state, kStateSize) == 0 ? -1 : 0;
}

}  // namespace

int push_draw_transform(const TransformMatrix& m) {
  if (save_draw_state() != 0) return -1;
  compose_draw_transform(m);
  return 0;
}

int push_and_set_draw_transform(const TransformMatrix& m) {
  if (save_draw_state() != 0) return -1;
  g_draw_transform = m;
  g_draw_transform_validity &= static_cast<std::uint16_t>(~kMatrixValid);
  return 0;
}

int pop_draw_transform() {
  if (!g_transform_stack) return 0;
  DrawTransformState saved;
  if (buffer_pop(g_transform_stack, &saved, kStateSize) != 0) return 0;
  g_draw_state = saved;
  return 1;
}

void draw_to_local_point(const Point3& in, Point3& out) {
  if (!(g_draw_transform_validity & kMatrixValid)) {
    matrix_invert(g_draw_transform_inverse, g_draw_transform);
    g_draw_transform_validity |= kMatrixValid;
  }
  transform_point(out, in, g_draw_transform_inverse, 1);
}

void compose_insert_transform(const Point3& base, const Point3& insertion, const double* scales,
                              const AxisPair* pair, const double* oblique) {
  TransformMatrix m;
  build_scaled_matrix(m, &g_zero_point, scales, pair, oblique);
  Point3 b;
  transform_point(b, base, m, 1);
  Point3 t;
  vec_sub(t, insertion, b);
  matrix_set_translation(m, t);
  // Setting the translation rebuilt the flag word; a scale or shear must still be inverted by
  // elimination.
  if (scales || oblique) m.flags |= kMatrixGeneral;
  compose_draw_transform(m);
}

void reset_frames_state() {
  g_world_to_normal = g_identity_matrix;
  g_normal_to_world = g_identity_matrix;
  g_normal_to_world_valid = kMatrixValid;
  g_user_to_normal = g_identity_matrix;
  g_user_to_normal_valid = kMatrixValid;
  g_normal_to_user = g_identity_matrix;
  g_user_frame_angle = 0.0;
  g_default_extrusion = g_world_z_axis;
  g_draw_state = {g_identity_matrix, g_identity_matrix, 1.0, kMatrixValid};
  buffer_free(g_transform_stack);
}
TR_REGISTER_STATE_RESET(reset_frames_state, kResetRankFoundation)

}  // namespace tracery
