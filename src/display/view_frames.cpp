/*
 * Builds each view's display matrix and carries points and vectors between the user, normal, world
 * and display frames and the view's pixels. Nearly all of it works on g_current_viewport, so a
 * caller that wants another view makes it current first and restores the old one afterwards. A
 * change of view settings runs through update_view_matrices into set_display_matrix, which stores
 * the matrix, its inverse and the construction plane together. A change of coordinate system runs
 * through apply_coordinate_system, which refreshes the views in the list. Conversions between
 * distant frames are chained through the normal frame.
 */
#include "display/view_frames.h"

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "display/graphics_cursor.h"
#include "display/view_overlays.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "drawing/table_kinds.h"
#include "foundation/viewport_record.h"

namespace tracery {

namespace {

constexpr double kViewPlaneTolerance = 1e-10;

// Asserts that a view is current but still returns the null pointer, so callers test the result
// and leave when there is none.
ViewportRecord* current() {
  TR_ASSERT(g_current_viewport != nullptr);
  return g_current_viewport;
}

// Also zeroes the translation of the row. The matrix flags are not touched here, so matrix_flags
// has to run once the rows are set.
void set_row(TransformMatrix& m, int row, const Vector3& v) {
  m.m[row][0] = v.x;
  m.m[row][1] = v.y;
  m.m[row][2] = v.z;
  m.m[row][3] = 0.0;
}

}  // namespace

// The rows are built with cross products: X is world Z crossed with the view direction, and Y is Z
// crossed with X. For direction (1, 0, 0) this gives X = (0, 1, 0) and Y = (0, 0, 1), so world Z
// points up on the display. The identity is written first, so an early return still leaves a
// usable matrix.
void view_direction_frame(TransformMatrix& out, const Vector3& direction) {
  matrix_identity(out);
  Vector3 z;
  if (vec_normalize(z, direction) != 0) return;
  // Looking along world Z the cross product below would have almost no length, so this case is
  // settled by hand. From above the identity stands; from below X and Z are both negated, which
  // keeps the frame right-handed with Y unchanged.
  if (math_fabs(z.x) < g_vector_tolerance && math_fabs(z.y) < g_vector_tolerance) {
    if (z.z < 0.0) {
      out.m[0][0] = -1.0;
      out.m[2][2] = -1.0;
      matrix_flags(out);
    }
    return;
  }
  Vector3 x, y;
  vec_cross(x, g_world_z_axis, z);
  if (vec_normalize(x, x) != 0) return;
  vec_cross(y, z, x);
  if (vec_normalize(y, y) != 0) return;
  set_row(out, 0, x);
  set_row(out, 1, y);
  set_row(out, 2, z);
  matrix_flags(out);
}

void update_construction_plane() {
  ViewportRecord* vp = current();
  if (!vp) return;
  const CoordinateSystemRecord& cs = (vp == &g_sheet_viewport && !g_tiled_mode) ? g_sheet_coordsys : g_model_coordsys;
  Point3 a, b, c;
  transform_point(a, g_zero_point, vp->world_to_display, 1);
  transform_point(b, cs.x_axis, vp->world_to_display, 1);
  transform_point(c, cs.y_axis, vp->world_to_display, 1);
  PlaneRecord plane;
  // When the three points span no plane, the view keeps the plane it had.
  if (plane_from_three_points(plane, a, b, c) == 0) vp->construction_plane = plane;
}

// The one place here that writes world_to_display. The inverse and the construction plane depend
// on it and are renewed at once, so storing the matrix directly would leave both stale.
void set_display_matrix(const TransformMatrix& matrix) {
  ViewportRecord* vp = current();
  if (!vp) return;
  vp->world_to_display = matrix;
  matrix_invert(vp->display_to_world, vp->world_to_display);
  vp->display_to_world_valid |= kMatrixValid;
  update_construction_plane();
}

void update_view_matrices() {
  ViewportRecord* vp = current();
  if (!vp) return;
  TransformMatrix m;
  view_direction_frame(m, vp->view_direction);
  if (vp->twist_angle != 0.0) {
    // The twist turns the display about its Z axis.
    const double c = math_cos(vp->twist_angle), s = math_sin(vp->twist_angle);
    TransformMatrix twist;
    matrix_from_columns(twist, {c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}, g_zero_point);
    matrix_multiply(m, m, twist);
  }
  // The target is carried through the rotation alone and the result subtracted as translation,
  // which puts the target at the display origin. With direction +Z, no twist and target (5, 0, 0),
  // t.x is 5 and m[0][3] becomes -5. The twist must already be in the matrix, or the offset would
  // belong to another rotation.
  Point3 t;
  transform_point(t, vp->target, m, 1);
  m.m[0][3] -= t.x;
  m.m[1][3] -= t.y;
  m.m[2][3] -= t.z;
  matrix_flags(m);
  set_display_matrix(m);
  if (vp->view_mode & (kViewModePerspective | kViewModeFrontClip | kViewModeBackClip)) update_perspective();
  // The kind is 0 only without perspective and with no element bits in the matrix flags; any other
  // view gets 1.
  vp->view_kind = (vp->view_mode & kViewModePerspective) || (m.flags & kMatrixElementBits) ? 1 : 0;
}

// Clears the mode bit only; view_kind and the matrices are not worked out again here.
void clear_perspective() {
  ViewportRecord* vp = current();
  if (!vp) return;
  vp->view_mode &= static_cast<int16_t>(~kViewModePerspective);
}

double view_plane_angle(const Vector3& vector, const Vector3& direction) {
  TransformMatrix frame;
  view_direction_frame(frame, direction);
  Vector3 v;
  transform_point(v, vector, frame, 0);
  // A vector that runs along the viewing direction shrinks to a point in the view and has no
  // angle, so 0 is returned.
  if (math_fabs(v.x) < kViewPlaneTolerance && math_fabs(v.y) < kViewPlaneTolerance) return 0.0;
  // Angles are measured from display -Y with the sign reversed: for a vector along -Y, atan2 gives
  // minus a quarter turn and the sum is 0.
  return normalize_angle(-math_atan2(v.y, v.x) - kHalfPi);
}

void apply_coordinate_system() {
  const CoordinateSystemRecord* expected =
      (!g_tiled_mode && g_current_viewport == &g_sheet_viewport) ? &g_sheet_coordsys : &g_model_coordsys;
  // The current system must be the one of the active space: the sheet's when the sheet view is
  // current outside tiled mode, otherwise the model's.
  TR_ASSERT(g_current_coordsys == expected);
  update_coordinate_system_matrices();
  draw_cursor();
  ViewportRecord* saved = g_current_viewport;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    // Both updates below act on the current view, so each view of the list is made current in
    // turn.
    g_current_viewport = v;
    update_construction_plane();
    update_crosshair_axes();
  }
  // With an empty list the loop does nothing, so the current view is updated on its own.
  if (!g_viewport_list && saved) {
    update_construction_plane();
    update_crosshair_axes();
  }
  g_current_viewport = saved;
  // The axis indicator shows the new system.
  update_all_view_indicators();
}

// No current system counts as world. Only origin, X and Y axes are compared, within tolerance; a
// nonzero elevation does not matter.
int coordinate_system_is_world() {
  const CoordinateSystemRecord* cs = g_current_coordsys;
  if (!cs) return 1;
  const Vector3 wx = {1.0, 0.0, 0.0}, wy = {0.0, 1.0, 0.0};
  return vec_equal_tol(cs->origin, g_zero_point) && vec_equal_tol(cs->x_axis, wx) && vec_equal_tol(cs->y_axis, wy) ? 1 : 0;
}

// The result -1 is ambiguous: it means no current system, but set_world_coordinate_system also
// stores -1 as the name index. A null out just asks for the index.
int get_coordinate_system(CoordinateSystemRecord* out) {
  if (!g_current_coordsys) return -1;
  if (out) *out = *g_current_coordsys;
  return g_current_coordsys->name_index;
}

void set_coordinate_system(const CoordinateSystemRecord& system, int16_t name_index) {
  if (!g_current_coordsys) return;
  // The assignment below overwrites the whole record, so the elevation and the ring fields are
  // saved first and put back after it.
  const double elevation = g_current_coordsys->elevation;
  const int16_t count = g_current_coordsys->previous_count, position = g_current_coordsys->previous_position;
  *g_current_coordsys = system;
  g_current_coordsys->name_index = name_index;
  g_current_coordsys->elevation = elevation;
  // The ring of previous systems belongs to the space, not to the system.
  g_current_coordsys->previous_count = count;
  g_current_coordsys->previous_position = position;
  apply_coordinate_system();
}

void set_world_coordinate_system() {
  CoordinateSystemRecord world;
  set_world_coordinate_record(world);
  set_coordinate_system(world, -1);
}

int coordinate_system_name(int index, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  // Emptied before any lookup, so each later failure leaves an empty string.
  buffer[0] = '\0';
  if (index < 0) return 0;
  const ObjectId* table = current_table_id(kTableKindCoordinateSystem);
  if (!table) return 0;
  CoreRecordHead head;
  if (get_table_record_name(table, index, &head) != -1 || (head.flags & 0x80)) return 0;
  copy_text_bounded(buffer, head.name, size - 1);
  return 1;
}

// The last argument of transform_point is 0 for vectors, which leaves the translation out, and 1
// for points.
void world_to_normal_vector(const Vector3& in, Vector3& out) { transform_point(out, in, g_world_to_normal, 0); }
void normal_to_user_vector(const Vector3& in, Vector3& out) { transform_point(out, in, g_normal_to_user, 0); }
void user_to_normal_vector(const Vector3& in, Vector3& out) {
  TR_ASSERT(g_user_to_normal_valid & kMatrixValid);
  transform_point(out, in, g_user_to_normal, 0);
}
void user_to_world_vector(const Vector3& in, Vector3& out) {
  user_to_normal_vector(in, out);
  // Input and output are the same object here and in the other chained conversions, so each step
  // must accept that.
  normal_to_world_vector(out, out);
}
void user_to_world_point(const Point3& in, Point3& out) {
  user_to_normal_point(in, out);
  normal_to_world_point(out, out);
}
void world_to_user_vector(const Vector3& in, Vector3& out) {
  world_to_normal_vector(in, out);
  normal_to_user_vector(out, out);
}
void world_to_user_point(const Point3& in, Point3& out) {
  world_to_normal_point(in, out);
  normal_to_user_point(out, out);
}
void user_to_display_vector(const Vector3& in, Vector3& out) {
  user_to_world_vector(in, out);
  const ViewportRecord* vp = current();
  if (vp) transform_point(out, out, vp->world_to_display, 0);
}
void display_to_user_point(const Point3& in, Point3& out) {
  display_to_normal_point(in, out);
  normal_to_user_point(out, out);
}
void display_to_normal_vector(const Vector3& in, Vector3& out) {
  const ViewportRecord* vp = current();
  out = in;
  if (vp) {
    TR_ASSERT(vp->display_to_world_valid & kMatrixValid);
    transform_point(out, out, vp->display_to_world, 0);
  }
  world_to_normal_vector(out, out);
  normal_to_user_vector(out, out);
}

void normal_to_pixel_point(const Point3& point, int32_t* x, int32_t* y) {
  Point3 d;
  normal_to_display_point(point, d);
  const ViewportRecord* vp = current();
  // The divide applies only in perspective and must come before the conversion to integers.
  if (vp && (vp->view_mode & kViewModePerspective)) perspective_divide(d);
  world_to_pixel(d.x, d.y, x, y);
}

void normal_points_to_pixels(const double* coordinates, int count, int32_t* pixels) {
  for (int i = 0; i < count; ++i) {
    const Point3 p = {coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]};
    // Three doubles are read and two integers written per point: i = 2 reads coordinates 6 to 8
    // and fills pixels 4 and 5.
    normal_to_pixel_point(p, &pixels[2 * i], &pixels[2 * i + 1]);
  }
}

void user_points_to_pixels(const double* coordinates, int count, int32_t* pixels) {
  for (int i = 0; i < count; ++i) {
    Point3 p = {coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]};
    user_to_normal_point(p, p);
    normal_to_pixel_point(p, &pixels[2 * i], &pixels[2 * i + 1]);
  }
}

void pixel_to_plane_point(int32_t x, int32_t y, Point3& out) {
  double vx = 0.0, vy = 0.0;
  pixel_to_view(x, y, &vx, &vy);
  display_to_elevation_point(vx, vy, out);
}

// A pixel is first clamped into the view, then scaled down to virtual-screen units. With width
// 800, factor 2 and window_left 100, x = 900 becomes 799, and 799 / 2 truncated gives 100 + 399 =
// 499.
void clamped_pixel_to_plane_point(int32_t x, int32_t y, Point3& out) {
  const ViewportRecord* vp = current();
  if (!vp) return;
  const int32_t w = view_pixel_width(*vp), h = view_pixel_height(*vp);
  if (x < 0) x = 0;
  if (x > w - 1) x = w - 1;
  if (y < 0) y = 0;
  if (y > h - 1) y = h - 1;
  const int32_t vx = vp->window_left + static_cast<int32_t>(x / vp->virtual_x_factor);
  const int32_t vy = vp->window_lower + static_cast<int32_t>(y / vp->virtual_y_factor);
  pixel_to_plane_point(vx, vy, out);
}

int normal_to_view_pixel(const Point3& point, int32_t* x, int32_t* y) {
  const ViewportRecord* vp = current();
  Point3 d, shown;
  normal_to_display_point(point, d);
  // The projection is tested first, since shown is meaningful only when it succeeds. Points
  // exactly on the virtual window's edges count as inside.
  if (vp && project_point_if_visible(d, shown) && shown.x >= vp->virtual_window[0] && shown.x <= vp->virtual_window[1] &&
      shown.y >= vp->virtual_window[2] && shown.y <= vp->virtual_window[3]) {
    int32_t px, py;
    world_to_pixel(shown.x, shown.y, &px, &py);
    *x = static_cast<int32_t>((px - vp->window_left) * vp->virtual_x_factor) + vp->pixel_box[0];
    *y = static_cast<int32_t>((py - vp->window_lower) * vp->virtual_y_factor) + vp->pixel_box[1];
    return 1;
  }
  *x = -1;
  // Only x is marked; y keeps the caller's value, so test the result before using it.
  return 0;
}

void window_to_view_offset(int32_t x, int32_t y, int32_t* vx, int32_t* vy) {
  const ViewportRecord* vp = current();
  if (!vp) return;
  const int32_t rx = x - vp->pixel_box[0], ry = y - vp->pixel_box[1];
  // The position must lie inside the pixel box, with the right and upper limits excluded. With box
  // corner 10, factor 2 and window_left 100, x = 31 gives 100 + 21 / 2 = 110 after truncation;
  // view_position_to_screen scales 110 back to 30, so a round trip can lose a pixel.
  TR_ASSERT(rx >= 0 && rx < view_pixel_width(*vp) && ry >= 0 && ry < view_pixel_height(*vp));
  *vx = vp->window_left + static_cast<int32_t>(rx / vp->virtual_x_factor);
  *vy = vp->window_lower + static_cast<int32_t>(ry / vp->virtual_y_factor);
}

// Unlike normal_to_view_pixel, this makes no visibility test, so the result may fall outside the
// pixel box.
void view_position_to_screen(const Point3& point, int32_t* x, int32_t* y) {
  const ViewportRecord* vp = current();
  if (!vp) return;
  int32_t px, py;
  normal_to_pixel_point(point, &px, &py);
  *x = static_cast<int32_t>((px - vp->window_left) * vp->virtual_x_factor) + vp->pixel_box[0];
  *y = static_cast<int32_t>((py - vp->window_lower) * vp->virtual_y_factor) + vp->pixel_box[1];
}

void translate_draw_transform(const Vector3& offset) {
  g_draw_transform.m[0][3] += offset.x;
  g_draw_transform.m[1][3] += offset.y;
  g_draw_transform.m[2][3] += offset.z;
  g_draw_transform.flags |= kMatrixTranslationBits;
  // The stored inverse no longer matches, so its valid bit is dropped;
  // inverse_draw_transform_vector works it out again on its next call.
  g_draw_transform_validity &= static_cast<std::uint16_t>(~kMatrixValid);
}

void inverse_draw_transform_vector(const Vector3& in, Vector3& out) {
  if (!(g_draw_transform_validity & kMatrixValid)) {
    matrix_invert(g_draw_transform_inverse, g_draw_transform);
    g_draw_transform_validity |= kMatrixValid;
  }
  transform_point(out, in, g_draw_transform_inverse, 0);
}

void save_or_restore_transforms(int flag) {
  if (flag == 0) {
    // The valid bit is dropped only when the push succeeds, because the identity then replaces the
    // transform the inverse was made for. Each successful save needs a matching restore.
    if (push_and_set_draw_transform(g_identity_matrix) == 0) g_draw_transform_validity &= static_cast<std::uint16_t>(~kMatrixValid);
  } else {
    pop_draw_transform();
  }
}

}  // namespace tracery
