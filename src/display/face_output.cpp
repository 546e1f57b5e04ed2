/*
 * Draws the current entity's faces into the views of the work list, choosing per view between a
 * filled polygon, an outline and the sides of a prism. A quad enters through draw_filled_quad,
 * which orders its corners, applies the draw transform and goes on to the flat or the thick path.
 * The view being drawn must be the current one, because the clipping and output steps read
 * g_current_viewport. The side edge noted for one face carries over to the next, so joined
 * segments must be drawn in sequence for their common side to be left out.
 */
#include "display/face_output.h"

#include "display/device_output.h"

#include <cmath>
#include <vector>

#include "display/entity_display_state.h"
#include "display/vector_output.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/viewport_record.h"
#include "display/output_device_entries.h"
#include "platform/state_reset.h"

namespace tracery {

PolygonCutter g_face_polygon_cutter;

namespace {

// No real corner comes within the point tolerance of this value, so the first face after a reset
// matches no stored edge and keeps its full outline.
constexpr double kFarAway = 1e300;

// The ends are kept in the coordinates before projection, so one note serves the whole work list.
// After a note, count describes the face being drawn, while a and b already hold the side that the
// next face is compared with.
struct SharedEdge {
  Point3 a = {kFarAway, kFarAway, kFarAway};
  Point3 b = {kFarAway, kFarAway, kFarAway};
  int count = 4;
};
SharedEdge g_shared_edge;

// Points of a face cut to the window; grows with the cut (a cut face is never truncated).
std::vector<Point3> g_face_points;
// Convexity and facing tests of prism bases.
constexpr double kTurnTolerance = 1e-10;
// Slightly below zero, so that rounding in the dot product of two turns does not pass for a turn
// to the other side.
constexpr double kConvexTolerance = -1e-10;

bool near_point(const Point3& p, const Point3& q) {
  return std::fabs(p.x - q.x) < kFacePointTolerance && std::fabs(p.y - q.y) < kFacePointTolerance &&
         std::fabs(p.z - q.z) < kFacePointTolerance;
}

bool mode_bits_3d(const ViewportRecord& v) { return (v.view_mode & 7) != 0; }
// Views of these kinds get a face as whole polygons or quads through the device calls instead of
// as single lines.
bool output_view(const ViewportRecord& v) { return v.view_kind == 2 || v.view_kind == 3; }

// The final 1 transforms a position; directions such as the normal and the thickness are passed
// with 0 instead.
void to_display(Point3& out, const Point3& in, const ViewportRecord& v) {
  transform_point(out, in, v.world_to_display, 1);
}

// A divide installed in the display services takes the place of the built-in one.
void divide(Point3& p) {
  if (g_entity_display_services.perspective_divide) g_entity_display_services.perspective_divide(p);
  else perspective_divide(p);
}

// With clipped, the depth planes and the perspective are applied before the window cut, and
// nothing appears while g_drag_preview is set.
void outline_edge(const Point3& a, const Point3& b, bool clipped) {
  Point3 d[2] = {a, b};
  if (clipped) {
    draw_clipped_segment_3d(d);
  } else if (clip_line_to_view(&d[0].x, &d[0].y, &d[1].x, &d[1].y)) {
    output_device_line(d);
  }
}

// The code is ignored, so points made on the window border become ordinary corners. The depth test
// is already over by then, hence z = 0.
void collect_face_point(int, double x, double y) { g_face_points.push_back({x, y, 0.0}); }

// Convexity of a prism base and whether it faces along the thickness, for output devices.
void send_face_info(const Point3* base, int n, const ViewportRecord& v) {
  // Stays false only for a base of three or more points with a direction for each side, a real
  // bend at each corner and no bend against the first.
  bool non_convex = false;
  Vector3 first{};
  bool have_first = false;
  // The edge that ends at the last point comes first, then the closing edge and the others.
  Vector3 prev_dir{};
  if (n < 3 || vec_unit_between(prev_dir, base[n - 1], base[n - 2]) != 0) non_convex = true;
  for (int k = 0; k < n && !non_convex; ++k) {
    const Point3& from = k == 0 ? base[n - 1] : base[k - 1];
    const Point3& to = base[k];
    Vector3 dir;
    if (vec_unit_between(dir, to, from) != 0) {
      non_convex = true;
      break;
    }
    // With the previous direction reversed, the product equals previous cross next. The square
    // (0,0), (1,0), (1,1), (0,1) starts with (-1,0) cross (0,-1), so z = 1: a left turn.
    Vector3 back = {-prev_dir.x, -prev_dir.y, -prev_dir.z};
    Vector3 cross;
    vec_cross(cross, dir, back);
    if (vec_length(cross) <= kTurnTolerance) non_convex = true;
    if (!have_first) {
      first = cross;
      have_first = true;
    } else if (vec_dot(cross, first) < kConvexTolerance) {
      non_convex = true;
    }
    prev_dir = dir;
  }
  // Views of kind 3 take the thickness as it stands, as they take their points in draw_flat_face.
  Vector3 t = g_entity_display.thickness_vector;
  if (v.view_kind != 3) transform_point(t, t, v.world_to_display, 0);
  int facing = 0;
  double depth = 0.0;
  if (vec_normalize(t, t) != 0) {
    non_convex = true;
  } else {
    depth = t.z;
    facing = (!non_convex && vec_dot(first, t) > kTurnTolerance) ? 1 : 0;
  }
  device_face_info(depth, non_convex ? 1 : 0, facing);
}

// Output views need this order: face information, the n side quads, then the end mark. Other views
// get lines, each step drawing a base edge, the upright at its far end and the top edge.
void draw_prism_sides(const Point3* base, const Point3* top, int n, const ViewportRecord& v, bool clipped) {
  if (output_view(v)) {
    send_face_info(base, n, v);
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      Point3 quad[4] = {base[i], base[j], top[j], top[i]};
      if (clipped) device_output_quad_3d(quad);
      else device_output_quad(quad);
    }
    device_sides_done();
    return;
  }
  // A shared count of 3 leaves out the side from point 3 back to point 0 and both its uprights:
  // the one at 0 belongs to the skipped step, the one at 3 is dropped by the test in the loop. The
  // previous segment drew them as its uprights at points 1 and 2.
  const int edges = n == 4 ? g_shared_edge.count : n;
  for (int i = 0; i < edges; ++i) {
    const int j = (i + 1) % n;
    outline_edge(base[i], base[j], clipped);
    if (!(edges < n && i == edges - 1)) outline_edge(base[j], top[j], clipped);
    outline_edge(top[i], top[j], clipped);
  }
}

// Only a lone view can take the points untransformed; with two or more in the list each needs its
// own projection.
bool single_view_as_given(bool allow_kind3) {
  const ViewportRecord* head = g_viewport_work_list;
  return head && !head->next_work && (head->view_kind == 0 || (allow_kind3 && head->view_kind == 3));
}

void draw_flat_face(Point3* pts, int n) {
  ViewportRecord* current = g_current_viewport;
  if (!current) return;
  if (output_view(*current)) {
    Point3 d[4];
    for (int i = 0; i < n; ++i) {
      if (current->view_kind == 3) d[i] = pts[i];
      else to_display(d[i], pts[i], *current);
    }
    if (mode_bits_3d(*current)) device_clipped_polygon(d, n, 0);
    else device_polygon(d, n, 0);
    return;
  }
  note_shared_edge(pts, n);
  // The face is taken to lie square to the z axis before the draw transform, so its normal starts
  // as that axis and is turned the same way as the corners.
  Vector3 normal = {0.0, 0.0, 1.0};
  if (g_draw_transform.flags & kMatrixElementBits) transform_point(normal, normal, g_draw_transform, 0);
  const bool as_given = single_view_as_given(false);
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) {
    g_current_viewport = v;
    Point3 d[4];
    Vector3 nd = normal;
    for (int i = 0; i < n; ++i) {
      if (as_given) d[i] = pts[i];
      else to_display(d[i], pts[i], *v);
    }
    if (!as_given) transform_point(nd, normal, v->world_to_display, 0);
    // In a view tilted by 30 degrees the normal gets a sideways part of 0.5, so the face is
    // outlined; seen straight on, both parts are 0 and it goes out as a polygon.
    if (std::fabs(nd.x) >= kFaceNormalTolerance || std::fabs(nd.y) >= kFaceNormalTolerance) {
      if (mode_bits_3d(*v)) draw_face_outline_3d(d, n);
      else draw_face_outline(d, n);
    } else {
      output_face_polygon(d, n);
    }
  }
  // The head of the list is left current, whichever view was current on entry.
  g_current_viewport = g_viewport_work_list;
}

// The thickness is added to corners that the draw transform has already moved, so thickness_vector
// must be given in that transformed frame.
void draw_thick_face(Point3* base, int n) {
  const Vector3 t = g_entity_display.thickness_vector;
  Point3 top[4];
  for (int i = 0; i < n; ++i) top[i] = {base[i].x + t.x, base[i].y + t.y, base[i].z + t.z};
  // The base was counted in draw_filled_quad, so only the top is added. grow_extents takes points
  // in pairs, so a triangle passes its third point twice.
  if (g_extents_tracking) {
    grow_extents(top[0], top[1]);
    grow_extents(top[2], top[n == 4 ? 3 : 2]);
  }
  ViewportRecord* current = g_current_viewport;
  if (!current) return;
  if (!output_view(*current)) note_shared_edge(base, n);
  const bool as_given = single_view_as_given(true);
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) {
    g_current_viewport = v;
    Point3 db[4], dt[4];
    for (int i = 0; i < n; ++i) {
      if (as_given) {
        db[i] = base[i];
        dt[i] = top[i];
      } else {
        to_display(db[i], base[i], *v);
        to_display(dt[i], top[i], *v);
      }
    }
    // The order of these tests matters: an output view with 3D mode bits must get clipped quads,
    // and one without them gets its sides even where base and top coincide on the screen.
    if (mode_bits_3d(*v)) {
      draw_prism_sides(db, dt, n, *v, true);
    } else if (output_view(*v)) {
      draw_prism_sides(db, dt, n, *v, false);
    } else if (std::fabs(db[0].x - dt[0].x) < kFacePointTolerance &&
               std::fabs(db[0].y - dt[0].y) < kFacePointTolerance) {
      output_face_polygon(db, n);  // the thickness points at the viewer
    } else {
      draw_prism_sides(db, dt, n, *v, false);
    }
  }
  g_current_viewport = g_viewport_work_list;
}

// With inside at z = 0, outside at z = 10 and the plane at 5, t is 0.5. The result takes z itself,
// not an interpolated value, so rounding cannot leave it beyond the plane.
Point3 cut_segment_at_depth(const Point3& inside, const Point3& outside, double z) {
  TR_ASSERT(inside.z != outside.z);
  if (inside.z == outside.z) return inside;
  const double t = (z - inside.z) / (outside.z - inside.z);
  return {inside.x + (outside.x - inside.x) * t, inside.y + (outside.y - inside.y) * t, z};
}

}  // namespace

// Leaves the edge count alone; the new edge takes effect at the next note_shared_edge.
void set_shared_edge(const Point3& a, const Point3& b) {
  g_shared_edge.a = a;
  g_shared_edge.b = b;
}

void get_shared_edge(Point3* a, Point3* b) {
  if (a) *a = g_shared_edge.a;
  if (b) *b = g_shared_edge.b;
}

void note_shared_edge(const Point3* points, int count) {
  TR_ASSERT(!g_current_viewport || !output_view(*g_current_viewport));
  // Must be tested before the stored edge is replaced. After the face (0,0), (1,0), (1,1), (0,1)
  // the edge is (1,0)-(1,1); a next face (1,0), (2,0), (2,1), (1,1) has these as points 0 and 3,
  // so it gets 3 edges.
  g_shared_edge.count = (count == 4 && near_point(points[0], g_shared_edge.a) &&
                         near_point(points[3], g_shared_edge.b))
                            ? 3
                            : count;
  if (count >= 3) {
    g_shared_edge.a = points[1];
    g_shared_edge.b = points[2];
  }
}

int shared_edge_count() { return g_shared_edge.count; }

// The z of the four arguments is ignored.
void draw_filled_quad_at_elevation(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  const double z = g_entity_elevation;
  const Point3 points[4] = {{a.x, a.y, z}, {b.x, b.y, z}, {c.x, c.y, z}, {d.x, d.y, z}};
  draw_filled_quad(points);
}

void draw_filled_quad(const Point3* in) {
  // Polygon order, then a repeated corner makes a triangle.
  Point3 pts[4] = {in[0], in[1], in[3], in[2]};
  // Only x and y are compared, and only the first repeated pair is reduced. When point 3 repeats
  // point 0 it is simply cut off; otherwise the later point of the pair goes and the rest move
  // down.
  int n = 4;
  for (int i = 0; i < 4; ++i) {
    const Point3& p = pts[i];
    const Point3& q = pts[(i + 1) % 4];
    if (p.x == q.x && p.y == q.y) {
      const int drop = i == 3 ? 3 : i + 1;
      for (int k = drop; k < 3; ++k) pts[k] = pts[k + 1];
      n = 3;
      break;
    }
  }
  if (g_draw_transform.flags & kMatrixElementBits)
    for (int i = 0; i < n; ++i) transform_point(pts[i], pts[i], g_draw_transform, 1);
  if (g_extents_tracking) {
    grow_extents(pts[0], pts[1]);
    grow_extents(pts[2], pts[n == 4 ? 3 : 2]);
  }
  if (g_entity_display.thickness_on) draw_thick_face(pts, n);
  else draw_flat_face(pts, n);
}

// For a quad, note_shared_edge must have run for this very face, since its count decides whether
// the closing side is drawn.
void draw_face_outline(const Point3* points, int count) {
  const int edges = count == 4 ? g_shared_edge.count : count;
  for (int i = 0; i < edges && i < count; ++i) outline_edge(points[i], points[(i + 1) % count], false);
}

void draw_face_outline_3d(const Point3* points, int count) {
  const int edges = count == 4 ? g_shared_edge.count : count;
  for (int i = 0; i < edges && i < count; ++i) outline_edge(points[i], points[(i + 1) % count], true);
}

int clip_segment_front_back(Point3* p) {
  const ViewportRecord* v = g_current_viewport;
  if (!v) return 1;
  // Larger z is nearer the viewer. The front limit also holds in perspective (bit 1), so that no
  // point beyond it reaches the divide. A point exactly on a plane is kept.
  if (v->view_mode & 3) {
    const double front = v->front_limit;
    const bool a_out = p[0].z > front, b_out = p[1].z > front;
    if (a_out && b_out) return 0;
    if (a_out) p[0] = cut_segment_at_depth(p[1], p[0], front);
    else if (b_out) p[1] = cut_segment_at_depth(p[0], p[1], front);
  }
  // Works on the ends as the front cut left them.
  if (v->view_mode & 4) {
    const double back = v->back_limit;
    const bool a_out = p[0].z < back, b_out = p[1].z < back;
    if (a_out && b_out) return 0;
    if (a_out) p[0] = cut_segment_at_depth(p[1], p[0], back);
    else if (b_out) p[1] = cut_segment_at_depth(p[0], p[1], back);
  }
  return 1;
}

int clip_polygon_front_back(const Point3* points, int count, Point3* out, int capacity,
                            std::uint32_t* edge_flags) {
  // out must not be the input array: a cut edge can add two points, which would overwrite corners
  // still to be read.
  TR_ASSERT(count <= 10);
  const std::uint32_t flags_in = edge_flags ? *edge_flags : 0;
  std::uint32_t flags_out = 0;
  int n = 0;
  // An edge's start that repeats the point just appended (the previous edge's end) takes this
  // edge's visibility; an end point always starts an invisible stretch until the next start.
  auto append = [&](const Point3& p, bool invisible_edge_from_here, bool edge_start) {
    if (n > 0 && vec_equal_tol(out[n - 1], p)) {
      if (edge_start && n - 1 < 32) {
        if (invisible_edge_from_here) flags_out |= 1u << (n - 1);
        else flags_out &= ~(1u << (n - 1));
      }
      return;
    }
    if (n >= capacity) return;
    out[n] = p;
    if (invisible_edge_from_here && n < 32) flags_out |= 1u << n;
    ++n;
  };
  // A triangle with z = 0, 0, 10 and the front plane at 5 gives points 0 and 1 and two cut points.
  // Only bit 2 is set, for the edge along the plane between the cuts, so the flags come back as 4.
  for (int i = 0; i < count; ++i) {
    Point3 seg[2] = {points[i], points[(i + 1) % count]};
    const bool invisible = (flags_in >> i) & 1u;
    if (!clip_segment_front_back(seg)) continue;
    append(seg[0], invisible, true);
    // The stretch along a clipping plane from this end to the next kept start is not an edge
    // of the face.
    append(seg[1], true, false);
  }
  // The last edge normally ends where the first began; that repeat goes, together with its flag.
  if (n > 1 && vec_equal_tol(out[n - 1], out[0])) {
    --n;
    if (n < 32) flags_out &= ~(1u << n);
  }
  if (edge_flags) *edge_flags = flags_out;
  return n;
}

void draw_clipped_segment_3d(const Point3* points) {
  if (g_drag_preview) return;
  Point3 d[2] = {points[0], points[1]};
  if (!clip_segment_front_back(d)) return;
  // The divide has to follow the depth cut, whose limits are in undivided depth, and precede the
  // window cut, which works on the projected picture.
  if (g_current_viewport && (g_current_viewport->view_mode & 1)) {
    divide(d[0]);
    divide(d[1]);
  }
  if (clip_line_to_view(&d[0].x, &d[0].y, &d[1].x, &d[1].y)) output_device_line(d);
}

void output_face_polygon(const Point3* in, int count) {
  const ViewportRecord* v = g_current_viewport;
  if (!v || count <= 0) return;
  // One corner's depth stands for the whole face, so the face must lie at a single depth.
  if (((v->view_mode & 3) && in[0].z > v->front_limit) || ((v->view_mode & 4) && in[0].z < v->back_limit))
    return;
  g_face_points.assign(in, in + count);
  if (v->view_mode & 1)
    for (Point3& p : g_face_points) divide(p);
  if (g_device_polygon_mode >= 2 && count >= 3) {
    int left = 0, right = 0;
    for (int i = 0; i < count; ++i) {
      const Point3& a = g_face_points[(i + count - 1) % count];
      const Point3& b = g_face_points[i];
      const Point3& c = g_face_points[(i + 1) % count];
      const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
      if (cross > kTurnTolerance) ++left;
      else if (cross != 0.0) ++right;
    }
    // Mostly right turns mean a clockwise face. For three or four corners the swaps reverse it: 0
    // 1 2 3 becomes 1 0 3 2.
    if (right > left) {
      std::swap(g_face_points[0], g_face_points[1]);
      if (count == 4) std::swap(g_face_points[2], g_face_points[3]);
    }
  }
  const double left = v->screen_window[0], right = v->screen_window[1];
  const double lower = v->screen_window[2], upper = v->screen_window[3];
  bool outside = false;
  for (const Point3& p : g_face_points)
    if (p.x < left || p.x > right || p.y < lower || p.y > upper) outside = true;
  const PolygonCutter& cutter = g_face_polygon_cutter;
  if (outside && cutter.begin && cutter.add_points && cutter.end) {
    // The corners are copied out first, because the cutter delivers its result into g_face_points.
    std::vector<double> xy;
    xy.reserve(2 * g_face_points.size());
    for (const Point3& p : g_face_points) {
      xy.push_back(p.x);
      xy.push_back(p.y);
    }
    g_face_points.clear();
    cutter.begin(left, lower, right, upper, kFaceMergeDivisor, collect_face_point);
    cutter.add_points(static_cast<int>(xy.size() / 2), xy.data());
    cutter.end();
    if (g_face_points.size() < 2) {
      g_view_clipped = 1;
      return;
    }
  }
  const int n = static_cast<int>(g_face_points.size());
  // Comes after the winding test and the cut, which both need display coordinates.
  if (g_device_polygon_mode != 0) device_convert_points(g_face_points.data(), n);
  const bool fill = g_fill_mode != 0 && g_drag_state == 0 && n >= 3;
  std::int32_t begin_a = 0, begin_b = 0;
  std::int32_t edge_kind = kDeviceVector;
  if (fill) {
    // Code 1 announces the polygon by the mean of its corners, (2,1) for a 4 by 2 rectangle at the
    // origin, and sends plain vectors as edges. Other codes announce the corner count and send
    // polygon edges.
    if (g_polygon_fill_code == 1) {
      Point3 centroid = {0.0, 0.0, 0.0};
      for (const Point3& p : g_face_points) {
        centroid.x += p.x / n;
        centroid.y += p.y / n;
      }
      display_to_device(centroid, &begin_a, &begin_b);
      g_device_vector_hook(kDevicePolygonBegin, 0, -1, begin_a, begin_b);
    } else {
      begin_a = n;
      begin_b = -2;
      g_device_vector_hook(kDevicePolygonBegin, 0, -g_polygon_fill_code, begin_a, begin_b);
      edge_kind = kDevicePolygonEdge;
    }
  }
  // Two points left by the cut make one line, not a line there and back.
  const int edges = n == 2 ? 1 : n;
  for (int i = 0; i < edges; ++i) {
    std::int32_t x1, y1, x2, y2;
    display_to_device(g_face_points[i], &x1, &y1);
    display_to_device(g_face_points[(i + 1) % n], &x2, &y2);
    g_device_vector_hook(edge_kind, x1, y1, x2, y2);
  }
  // The end record repeats the pair sent at the beginning.
  if (fill) g_device_vector_hook(kDevicePolygonEnd, 0, -9, begin_a, begin_b);
}

// The cutter is dropped too and must be installed again before faces are cut to the window.
void reset_face_output_state() {
  g_face_polygon_cutter = PolygonCutter{};
  g_shared_edge = SharedEdge{};
  g_face_points.clear();
  g_face_points.shrink_to_fit();
}
TR_REGISTER_STATE_RESET(reset_face_output_state, kResetRankProgram)

}  // namespace tracery
