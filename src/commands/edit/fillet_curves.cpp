// Fillets in which circles and arcs take part: a line with a circle or arc, and two circles or
// arcs. The fillet centre lies on the parallel of the line (or the offset circle of the first
// curve) and on the offset circle of the curve, on the sides the picks choose; arcs and the line
// are trimmed to the tangent points, circles never.
#include <cmath>
#include <string>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/fillet_chamfer_command.h"
#include "commands/edit/transform_selection.h"
#include "commands/edit/trim_extend_command.h"
#include "core/message_text.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"

namespace tracery {

namespace {

constexpr int kMsgNoFillet = 1, kMsgNotInPlane = 66;
constexpr double kSmall = 1e-10;
constexpr double kLengthTolerance = 1e-10;

const char* message(int id) { return lookup_message(kCornerMessageGroup, id); }

void say_no_fillet() {
  char buffer[64];
  double r = g_fillet_radius;
  format_real(kFormatDistance, buffer, sizeof buffer, &r, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgNoFillet, {p}).c_str());
}

double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(const Vector3& a, const Vector3& b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 unit(const Vector3& a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0.0 ? Vector3{a.x / l, a.y / l, a.z / l} : a;
}

double angle_of(double x, double y) { return normalize_angle(std::atan2(y, x)); }

double angle_distance(double a, double b) {
  const double d = normalize_angle(a - b);
  return d > kPi ? kTwoPi - d : d;
}
bool within_quarter_turn(double a, double b) { return angle_distance(a, b) < kPi / 2.0; }

// 1 unless t lies strictly inside the sweep from start counter-clockwise to end.
bool angle_outside_arc(double t, double end, double start) {
  const double sweep = normalize_angle(end - start), at = normalize_angle(t - start);
  return !(at > kLengthTolerance && at < sweep - kLengthTolerance);
}

// The world point moved along the view direction onto the plane through q with normal n.
Point3 project_pick_onto_plane(const Point3& p, const Point3& q, const Vector3& n) {
  const Vector3 v = pick_view_direction();
  const double den = dot(v, n);
  if (std::fabs(den) < 1e-12) return p;
  const double t = ((q.x - p.x) * n.x + (q.y - p.y) * n.y + (q.z - p.z) * n.z) / den;
  return Point3{p.x + t * v.x, p.y + t * v.y, p.z + t * v.z};
}

struct Curve {
  EntityRecord rec;
  Vector3 normal;
  Point3 world_centre;
};

Curve read_curve(ObjectId id) {
  seek_current_entity(id);
  Curve c;
  c.rec = g_current_entity;
  c.rec.object = nullptr;
  c.rec.extended_data = nullptr;
  c.normal = unit(c.rec.extrusion);
  c.world_centre = from_frame(Point3{c.rec.centre.x, c.rec.centre.y, c.rec.elevation}, c.normal);
  return c;
}

// The angle (own frame) of the point of the curve nearest to the world point.
double nearest_angle(const Curve& c, const Point3& world) {
  const Point3 q = to_frame(world, c.normal);
  const double a = angle_of(q.x - c.rec.centre.x, q.y - c.rec.centre.y);
  if (c.rec.type != kCoreArc || !angle_outside_arc(a, c.rec.end_angle, c.rec.start_angle)) return a;
  return angle_distance(a, c.rec.start_angle) <= angle_distance(a, c.rec.end_angle) ? c.rec.start_angle
                                                                                     : c.rec.end_angle;
}

void redraw() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

void write_back(ObjectId id) {
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
  update_current_entity();
  redraw();
}

// Moves one end of the picked arc to the tangent point T (centre F of the fillet), both in the
// arc's own frame unless mirrored (then in the frame seen from the other side). h: the angle of
// the arc's point nearest its pick.
void trim_arc_to_point(ObjectId id, Point3 f, Point3 t_point, bool mirrored, bool swapped, double h) {
  seek_current_entity(id);
  EntityRecord& e = g_current_entity;
  if (e.type != kCoreArc) return;
  if (mirrored) {
    f.x = -f.x;
    t_point.x = -t_point.x;
    swapped = !swapped;
  }
  const double t = angle_of(t_point.x - e.centre.x, t_point.y - e.centre.y);
  if (g_fillet_radius == 0.0) {
    if (angle_outside_arc(t, e.end_angle, e.start_angle)) {
      if (angle_distance(h, e.start_angle) < angle_distance(h, e.end_angle)) e.start_angle = t;
      else e.end_angle = t;
    } else if (angle_outside_arc(h, t, e.start_angle)) {
      // The pick lies on the part from the joint to the end: that part stays.
      e.start_angle = t;
    } else {
      e.end_angle = t;
    }
  } else {
    const double fillet_direction = angle_of(t_point.x - f.x, t_point.y - f.y) + (swapped ? -kPi / 2.0 : kPi / 2.0);
    if (within_quarter_turn(fillet_direction, t - kPi / 2.0)) e.end_angle = t;
    else e.start_angle = t;
  }
  write_back(id);
}

// The new arc, with the properties of the objects by the two-line rule.
void add_fillet_arc(const Vector3& extrusion, const Point3& centre, double radius, double start, double end,
                    const EntityRecord& a, const EntityRecord& b, bool flip) {
  EntityRecord e = b;
  if (a.layer != b.layer) {
    e.layer = g_current_layer;
    e.colour = g_current_colour;
    e.linetype = g_current_linetype;
  } else {
    if (a.colour != b.colour) e.colour = g_current_colour;
    if (a.linetype != b.linetype) e.linetype = g_current_linetype;
  }
  e.type = kCoreArc;
  e.extrusion = extrusion;
  e.centre = Point3{centre.x, centre.y, 0.0};
  e.elevation = centre.z;
  e.radius = radius;
  e.start_angle = start;
  e.end_angle = end;
  if (flip) {
    e.extrusion = Vector3{-extrusion.x, -extrusion.y, -extrusion.z};
    e.centre.x = -e.centre.x;
    e.elevation = -e.elevation;
    e.start_angle = normalize_angle(kPi - end);
    e.end_angle = normalize_angle(kPi - start);
  }
  seek_current_entity(b.id);
  DbObjectFacade* open = g_current_entity.object;
  g_current_entity = e;
  g_current_entity.object = open;
  g_current_entity.extended_data = nullptr;
  g_current_entity.id = kNullId;
  for (uint8_t& byte : g_current_entity.handle) byte = 0;
  if (append_current_entity() == 0) redraw();
}

}  // namespace

int fillet_line_and_curve(ObjectId line_id, const Point3& line_pick, ObjectId curve_id, const Point3& curve_pick,
                          int trim_code) {
  const double radius = g_fillet_radius;
  seek_current_entity(line_id);
  EntityRecord line = g_current_entity;
  line.object = nullptr;
  line.extended_data = nullptr;
  const Curve c = read_curve(curve_id);
  close_current_entity();
  const Vector3 n = c.normal;
  const double mx = c.rec.centre.x, my = c.rec.centre.y, r = c.rec.radius, z0 = c.rec.elevation;
  const Point3 a = to_frame(line.point1, n), b = to_frame(line.point2, n);
  const double scale = std::fmax(1.0, std::fmax(std::fabs(z0), std::fmax(std::fabs(a.z), std::fabs(b.z))));
  if (std::fabs(a.z - z0) > kSmall * scale || std::fabs(b.z - z0) > kSmall * scale) {
    print_message("%s\n", message(kMsgNotInPlane));
    return 0;
  }
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  if (!(len > 0.0)) {
    print_message("%s\n", message(kMsgNotInPlane));
    return 0;
  }
  const double ux = dx / len, uy = dy / len;
  // The side of the line on which the curve's picked point lies.
  const double h = nearest_angle(c, curve_pick);
  const double px = mx + r * std::cos(h), py = my + r * std::sin(h);
  const bool left = normalize_angle(std::atan2(py - a.y, px - a.x) - std::atan2(dy, dx)) < kPi;
  const double side = left ? 1.0 : -1.0;
  const double ox = a.x - uy * radius * side, oy = a.y + ux * radius * side;  // a point of the parallel
  // The fillet centre's circle about the curve's centre, inside it when the line's pick is.
  const Point3 seen = to_frame(project_pick_onto_plane(line_pick, c.world_centre, n), n);
  const bool inside = std::hypot(seen.x - mx, seen.y - my) < r;
  const double rr = inside ? r - radius : r + radius;
  if (!(rr > 0.0)) {
    say_no_fillet();
    return 0;
  }
  // The parallel meets that circle.
  const double fx = ox - mx, fy = oy - my;
  const double qb = 2.0 * (fx * ux + fy * uy), qc = fx * fx + fy * fy - rr * rr;
  const double disc = qb * qb - 4.0 * qc;
  if (disc < 0.0) {
    say_no_fillet();
    return 0;
  }
  const double root = std::sqrt(disc);
  const double ts[2] = {(-qb - root) / 2.0, (-qb + root) / 2.0};
  // Of two centres, the one whose tangent point on the line lies nearer the line's pick.
  int k = 0;
  const double along_pick = (seen.x - a.x) * ux + (seen.y - a.y) * uy;
  const double foot0 = (ox + ts[0] * ux - a.x) * ux + (oy + ts[0] * uy - a.y) * uy;
  const double foot1 = (ox + ts[1] * ux - a.x) * ux + (oy + ts[1] * uy - a.y) * uy;
  if (root > 0.0 && std::fabs(foot1 - along_pick) < std::fabs(foot0 - along_pick)) k = 1;
  const Point3 f{ox + ts[k] * ux, oy + ts[k] * uy, z0};
  const double foot = (f.x - a.x) * ux + (f.y - a.y) * uy;
  const Point3 t_line{a.x + foot * ux, a.y + foot * uy, z0};
  const double fm = std::hypot(f.x - mx, f.y - my);
  const Point3 t_curve = fm > 0.0 ? Point3{mx + r * (f.x - mx) / fm, my + r * (f.y - my) / fm, z0} : t_line;
  double start = 0.0, end = 0.0;
  bool swapped = false;
  if (radius != 0.0) {
    start = angle_of(t_line.x - f.x, t_line.y - f.y);
    end = angle_of(t_curve.x - f.x, t_curve.y - f.y);
    if (normalize_angle(end - start) > kPi) std::swap(start, end), swapped = true;
  }
  if (trim_code & 1) {
    seek_current_entity(line_id);
    bool start_moves;
    if (radius != 0.0) {
      const double away = angle_of(t_line.x - f.x, t_line.y - f.y) + (swapped ? kPi / 2.0 : -kPi / 2.0);
      start_moves = within_quarter_turn(away, std::atan2(dy, dx));
    } else {
      const double d0 = std::hypot(t_line.x - a.x, t_line.y - a.y), d1 = std::hypot(t_line.x - b.x, t_line.y - b.y);
      if (foot > kLengthTolerance * len && foot < len * (1.0 - kLengthTolerance)) {
        // The joint lies within the line: the picked side stays.
        start_moves = along_pick > foot;
      } else {
        start_moves = d0 < d1;
      }
    }
    (start_moves ? g_current_entity.point1 : g_current_entity.point2) = from_frame(t_line, n);
    write_back(line_id);
  }
  if (trim_code & 2) trim_arc_to_point(curve_id, f, t_curve, false, swapped, h);
  if (radius != 0.0) {
    // A curve seen from below the coordinate system gives the arc seen from above.
    add_fillet_arc(n, f, radius, start, end, line, c.rec, dot(n, g_default_extrusion) < 0.0);
  }
  close_current_entity();
  notify_if_hatch_linked(line_id, 1);
  notify_if_hatch_linked(curve_id, 1);
  return 0;
}

int fillet_two_curves(ObjectId id1, const Point3& pick1, ObjectId id2, const Point3& pick2, int trim_code) {
  const double radius = g_fillet_radius;
  const Curve c1 = read_curve(id1), c2 = read_curve(id2);
  close_current_entity();
  const Vector3 between{c2.world_centre.x - c1.world_centre.x, c2.world_centre.y - c1.world_centre.y,
                        c2.world_centre.z - c1.world_centre.z};
  const double scale = std::fmax(1.0, std::sqrt(dot(between, between)));
  if (std::sqrt(dot(cross(c1.normal, c2.normal), cross(c1.normal, c2.normal))) >= kSmall ||
      std::fabs(dot(between, c1.normal)) >= kSmall * scale) {
    print_message("%s\n", message(kMsgNotInPlane));
    return 0;
  }
  // The common frame: the second curve's normal turned towards the viewer.
  Vector3 o = c2.normal;
  if (dot(o, g_default_extrusion) < 0.0) o = Vector3{-o.x, -o.y, -o.z};
  const Point3 k1 = to_frame(c1.world_centre, o), k2 = to_frame(c2.world_centre, o);
  const bool mirrored1 = dot(c1.normal, o) < 0.0, mirrored2 = dot(c2.normal, o) < 0.0;
  const double r1 = c1.rec.radius, r2 = c2.rec.radius;
  const Point3 seen2 = to_frame(project_pick_onto_plane(pick2, c1.world_centre, o), o);
  const Point3 seen1 = to_frame(project_pick_onto_plane(pick1, c2.world_centre, o), o);
  const double rr1 = std::hypot(seen2.x - k1.x, seen2.y - k1.y) < r1 ? r1 - radius : r1 + radius;
  const double rr2 = std::hypot(seen1.x - k2.x, seen1.y - k2.y) < r2 ? r2 - radius : r2 + radius;
  if (!(rr1 > 0.0) || !(rr2 > 0.0)) {
    say_no_fillet();
    return 0;
  }
  const double ddx = k2.x - k1.x, ddy = k2.y - k1.y, d = std::hypot(ddx, ddy);
  if (d <= 0.0 || d > rr1 + rr2 || d < std::fabs(rr1 - rr2)) {
    say_no_fillet();
    return 0;
  }
  const double along = (rr1 * rr1 - rr2 * rr2 + d * d) / (2.0 * d);
  const double hh = std::sqrt(std::fmax(0.0, rr1 * rr1 - along * along));
  const double mx = k1.x + along * ddx / d, my = k1.y + along * ddy / d;
  const Point3 candidates[2] = {{mx + hh * ddy / d, my - hh * ddx / d, k1.z}, {mx - hh * ddy / d, my + hh * ddx / d, k1.z}};
  const Point3 p1 = to_frame(project_pick_onto_plane(pick1, c1.world_centre, o), o);
  const Point3 p2 = seen2;
  auto tangent = [](const Point3& centre, double r, const Point3& f) {
    const double l = std::hypot(f.x - centre.x, f.y - centre.y);
    return l > 0.0 ? Point3{centre.x + r * (f.x - centre.x) / l, centre.y + r * (f.y - centre.y) / l, centre.z} : f;
  };
  int k = 0;
  if (hh > 0.0) {
    double sums[2];
    for (int i = 0; i < 2; ++i) {
      const Point3 a = tangent(k1, r1, candidates[i]), b = tangent(k2, r2, candidates[i]);
      sums[i] = std::hypot(p1.x - a.x, p1.y - a.y) + std::hypot(p2.x - b.x, p2.y - b.y);
    }
    if (sums[1] < sums[0]) k = 1;
  }
  const Point3 f = candidates[k];
  const Point3 t1 = tangent(k1, r1, f), t2 = tangent(k2, r2, f);
  double start = 0.0, end = 0.0;
  bool swapped = false;
  if (radius != 0.0) {
    start = angle_of(t1.x - f.x, t1.y - f.y);
    end = angle_of(t2.x - f.x, t2.y - f.y);
    if (normalize_angle(end - start) > kPi) std::swap(start, end), swapped = true;
  }
  // The tangent points in each curve's own frame (the common frame seen from its side).
  if (trim_code & 2) trim_arc_to_point(id2, f, t2, mirrored2, swapped, nearest_angle(c2, pick2));
  swapped = !swapped;
  if (trim_code & 1) trim_arc_to_point(id1, f, t1, mirrored1, swapped, nearest_angle(c1, pick1));
  if (radius != 0.0) add_fillet_arc(o, Point3{f.x, f.y, k1.z}, radius, start, end, c1.rec, c2.rec, false);
  close_current_entity();
  notify_if_hatch_linked(id1, 1);
  notify_if_hatch_linked(id2, 1);
  return 0;
}

}  // namespace tracery
