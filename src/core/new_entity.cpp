#include "core/new_entity.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_records.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "entities/ellipse_entity.h"
#include "entities/leader_entity.h"
#include "entities/styled_text_entity.h"
#include "entities/paragraph_text_entity.h"
#include "store/interface_strings.h"
#include "entities/unbounded_line_entity.h"
#include "entities/embedded_data_entity.h"
#include "model/objects/proxy_objects.h"
#include "entities/multi_line_entity.h"
#include "entities/paragraph_text_entity.h"
#include "bridge/table_buffers.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/values/core_record_services.h"
#include "store/interface_strings.h"
#include "model/database/multi_line_style.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/table_kinds.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "annotation/font_services.h"
#include "annotation/shape_font_file.h"
#include "annotation/shape_files.h"
#include "core/answer_lines.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

NewEntityHooks g_new_entity_hooks;
LineSnapHooks g_line_snap_hooks;
double g_band_width = kDefaultBandWidth;
LineContinuation g_line_continuation;
char g_entity_listing_path[256] = "";
char g_last_shape_name[kShapeNameFieldSize] = "";
int g_entity_listing_handles = 0;

namespace {

constexpr int kGroup = 160;
constexpr int kCommandLoopGroup = 65, kNotAvailableId = 60;
constexpr int kFirstPointId = 5, kNothingToContinueId = 6, kLineKeywordsId = 7;
constexpr int kLengthId = 8, kNextPointId = 9, kCloseNeedsTwoId = 12, kNothingToUndoId = 13;
constexpr int kKeywordClose = 1, kKeywordUndo = 2;
constexpr int kPointId = 19;
constexpr int kFaceFirstId = 44, kFaceKeywordsId = 45, kFaceSecondId = 46, kFaceThirdId = 47, kFaceFourthId = 48;
constexpr int kKeywordInvisible = 1;
constexpr int kBandWidthId = 34, kBandStartId = 35, kBandNextId = 49;
constexpr int kQuadFirstId = 40, kQuadSecondId = 41, kQuadThirdId = 42, kQuadFourthId = 43;
// The 3D face command, which makes entities of type 22.
constexpr int kFaceCommandNumber = 111;
// The band's corners lie half its width from its centre line; the joint's half turn is half the
// turn between two segments.
constexpr double kBandHalfFactor = 0.5;
constexpr double kQuarterTurn = 1.5707963267948966;
constexpr double kHalfTurn = 3.141592653589793;
constexpr double kZeroLength = 1e-12;
// Deferred line ends: the message of a snap without a point on its arc and the snaps' names;
// the messages of pairs that no line fits.
constexpr int kNoPointOnArcId = 1, kTangentNameId = 2, kPerpendicularNameId = 3;
constexpr int kInsideCircleId = 14, kConcentricId = 15, kAtCentreId = 16, kNestedCirclesId = 17, kNoLineFitsId = 18;
// Relative tolerance of the solvers (tangent points of a point on the circle, concentric circles,
// arc ranges in radians).
constexpr double kSolverTolerance = 1e-10;

int erase_last_of_type(int16_t type) {
  const ObjectId id = last_entity(0, 1);
  if (id.isNull()) return -1;
  seek_current_entity(id);
  if (g_current_entity.type != type) return -1;
  erase_current_entity_dropping_display();
  return 0;
}

void update_listing() {
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

// Appends one segment from a to b (normal frame).
int commit_segment(int16_t type, const Point3& a, const Point3& b) {
  begin_entity(type);
  g_entity_point1 = a;
  g_entity_point2 = b;
  const int status = commit_new_entity();
  update_listing();
  return status;
}

// The tangent start from the end of an arc: the length is asked and the segment drawn along the
// arc's end direction. 1 when a segment was committed (its end in *end), 0 on cancel.
int continue_tangent(int16_t type, Point3* start, Point3* end) {
  Vector3 direction = g_line_continuation.direction;
  const double length2 = vec_length_squared(direction);
  TR_ASSERT(std::fabs(length2 - 1.0) < 1e-9);
  if (length2 > 0.0) vec_scale(direction, 1.0 / std::sqrt(length2), direction);
  Point3 a, o;
  const Point3 zero = {0.0, 0.0, 0.0};
  world_to_normal_point(direction, a);
  world_to_normal_point(zero, o);
  vec_sub(direction, a, o);
  *start = g_line_continuation.point;
  g_last_point = *start;
  InputRequest r{};
  r.flags = kInputNoZero | kInputNoNegative;
  show_prompt(lookup_message(kGroup, kLengthId));
  double length = 0.0;
  if (get_distance_value(&r, &length) != kInputValue) return 0;
  vec_combine(*end, 1.0, *start, length, direction);
  commit_segment(type, *start, *end);
  return 1;
}

// One corner of a 3D face: the Invisible keyword before the point marks the edge that starts at
// it (its bit in *edges) and the point is asked again. kInputValue with the point, or the
// input's code (empty, cancel).
int face_corner(int prompt_id, int16_t edge_bit, int16_t* edges, const Point3* base, Point3* corner) {
  for (;;) {
    InputRequest r{};
    r.flags = kInput3dPoint | kInputEmptyAllowed | kInputKeywords;
    r.keywords = lookup_message(kGroup, kFaceKeywordsId);
    show_prompt(lookup_message(kGroup, prompt_id));
    if (base && g_new_entity_hooks.rubber_band) g_new_entity_hooks.rubber_band(base);
    const int rc = get_point(&r, corner);
    if (base && g_new_entity_hooks.rubber_band) g_new_entity_hooks.rubber_band(nullptr);
    if (rc != kKeywordInvisible) return rc;
    *edges = static_cast<int16_t>(*edges | edge_bit);
  }
}

// The 3D face command: faces of four corners (a triangle when the fourth is empty), each
// following face starting on the last two corners of the one before. The edge bits 1, 2, 4, 8
// mark the edges from the first, second, third and fourth corner as invisible.
void prompt_face() {
  Point3 first, second;
  int16_t edges = 0;
  if (face_corner(kFaceFirstId, 1, &edges, nullptr, &first) != kInputValue) return;
  if (face_corner(kFaceSecondId, 2, &edges, &first, &second) != kInputValue) return;
  for (;;) {
    Point3 third, fourth;
    if (face_corner(kFaceThirdId, 4, &edges, &second, &third) != kInputValue) return;
    const int rc = face_corner(kFaceFourthId, 8, &edges, &third, &fourth);
    if (rc == kInputEmpty) {
      fourth = third;
      edges = static_cast<int16_t>((edges & ~8) | ((edges & 4) ? 8 : 0));
    } else if (rc != kInputValue) {
      return;
    }
    begin_entity(kCoreFace3d);
    g_current_entity.point1 = first;
    g_current_entity.point2 = second;
    g_current_entity.point3 = third;
    g_current_entity.point4 = fourth;
    g_current_entity.fit_type = edges;
    commit_new_entity();
    update_listing();
    // The next face starts on this face's third and fourth corners.
    first = third;
    second = fourth;
    edges = static_cast<int16_t>(((edges & 4) ? 1 : 0) | (edges & 2));
  }
}

// The angle of the current coordinate system's X axis in the frame of the entity's normal: the
// point's symbol then stands square to the coordinate system it was placed in.
double coordinate_system_point_angle() {
  const Vector3 n = g_current_entity.extrusion;
  Vector3 ax;
  if (arbitrary_axis(ax, n) != 0) return 0.0;
  const Vector3 ay{n.y * ax.z - n.z * ax.y, n.z * ax.x - n.x * ax.z, n.x * ax.y - n.y * ax.x};
  Vector3 ux;
  normal_to_world_vector(Vector3{1.0, 0.0, 0.0}, ux);
  const double x = ux.x * ax.x + ux.y * ax.y + ux.z * ax.z;
  const double y = ux.x * ay.x + ux.y * ay.y + ux.z * ay.z;
  if (x == 0.0 && y == 0.0) return 0.0;
  return normalize_angle(std::atan2(y, x));
}

// The point command: one 3D point, its angle the coordinate system's.
void prompt_point() {
  InputRequest r{};
  r.flags = kInput3dPoint;
  show_prompt(lookup_message(kGroup, kPointId));
  Point3 point;
  if (get_point(&r, &point) != kInputValue) return;
  g_current_entity.point1 = point;
  g_current_entity.point_angle = coordinate_system_point_angle();
  commit_new_entity();
  update_listing();
}

Point3 along(const Point3& p, double angle, double distance) {
  return Point3{p.x + distance * std::cos(angle), p.y + distance * std::sin(angle), p.z};
}

void commit_band(const Point3& c1, const Point3& c2, const Point3& c3, const Point3& c4) {
  begin_entity(kCoreFilledQuad);
  g_current_entity.point1 = c1;
  g_current_entity.point2 = c2;
  g_current_entity.point3 = c3;
  g_current_entity.point4 = c4;
  commit_new_entity();
  update_listing();
}

// A point of the band: kInputValue with it, or the input's code.
int band_point(int prompt_id, const Point3* base, Point3* point) {
  InputRequest r{};
  r.flags = kInput3dPoint | kInputEmptyAllowed;
  show_prompt(lookup_message(kGroup, prompt_id));
  if (base && g_new_entity_hooks.rubber_band) g_new_entity_hooks.rubber_band(base);
  const int rc = get_point(&r, point);
  if (base && g_new_entity_hooks.rubber_band) g_new_entity_hooks.rubber_band(nullptr);
  return rc;
}

// The four-corner filled entity: a first and second corner, then third and fourth corners (an
// empty fourth repeats the third) until an empty or cancelled third; each next entity starts on
// the last one's third and fourth corners. The first corner's height is the entities' elevation.
void prompt_filled_quad() {
  const Point3 kept_last_point = g_last_point;
  Point3 first, second;
  if (band_point(kQuadFirstId, nullptr, &first) == kInputValue &&
      band_point(kQuadSecondId, &first, &second) == kInputValue) {
    const double elevation = first.z;
    for (;;) {
      Point3 third, fourth;
      if (band_point(kQuadThirdId, &second, &third) != kInputValue) break;
      const int rc = band_point(kQuadFourthId, &third, &fourth);
      if (rc == kInputEmpty) fourth = third;
      else if (rc != kInputValue) break;
      begin_entity(kCoreFilledQuadVariant);
      g_current_entity.elevation = elevation;
      Point3* corners[4] = {&g_current_entity.point1, &g_current_entity.point2, &g_current_entity.point3,
                            &g_current_entity.point4};
      const Point3 given[4] = {first, second, third, fourth};
      for (int i = 0; i < 4; ++i) *corners[i] = Point3{given[i].x, given[i].y, elevation};
      commit_new_entity();
      update_listing();
      first = third;
      second = fourth;
    }
  }
  g_last_point = kept_last_point;
}

// The 3D face command: entities of type 22.
int face_command(int, const char*) { return create_entity_of_current_type(kCoreFace3d); }

// ---- Deferred line ends ------------------------------------------------------------------

struct LineCandidate {
  Point3 start;
  Point3 end;
};

double planar_length(double x, double y) { return std::sqrt(x * x + y * y); }

Point3 circle_at(const LineEndSnap& c, double ux, double uy) {
  return {c.a.x + c.b.x * ux, c.a.y + c.b.x * uy, c.a.z};
}

// The tangent points of the circle seen from p (two), or kInsideCircleId.
int tangent_points(const LineEndSnap& c, const Point3& p, Point3 out[2]) {
  const double r = c.b.x;
  const double d = planar_length(p.x - c.a.x, p.y - c.a.y);
  if (!(d > r * (1.0 + kSolverTolerance))) return kInsideCircleId;
  const double a = std::acos(r / d), b = std::atan2(p.y - c.a.y, p.x - c.a.x);
  out[0] = circle_at(c, std::cos(b + a), std::sin(b + a));
  out[1] = circle_at(c, std::cos(b - a), std::sin(b - a));
  return 0;
}

// The foot of the perpendicular from p on the (unbounded) line of the snap; false for a line
// without length.
bool line_foot(const LineEndSnap& l, const Point3& p, Point3* foot) {
  Vector3 v, w;
  vec_sub(v, l.b, l.a);
  vec_sub(w, p, l.a);
  const double l2 = v.x * v.x + v.y * v.y;
  if (l2 <= kZeroLength * kZeroLength) return false;
  const double t = (w.x * v.x + w.y * v.y) / l2;
  vec_combine(*foot, 1.0, l.a, t, v);
  return true;
}

// The unit direction of the line of the snap in the plane; false without length.
bool line_direction(const LineEndSnap& l, double* ux, double* uy) {
  const double dx = l.b.x - l.a.x, dy = l.b.y - l.a.y, len = planar_length(dx, dy);
  if (len <= kZeroLength) return false;
  *ux = dx / len;
  *uy = dy / len;
  return true;
}

// 1 when the point of a circle end lies on its object (an arc's angle range, with a tolerance).
bool on_arc_of(const LineEndSnap& c, const Point3& p) {
  if (c.type != kCoreArc) return true;
  const double start = c.b.y, end = c.b.z;
  const double sweep = normalize_angle(end - start);
  const double at = normalize_angle(std::atan2(p.y - c.a.y, p.x - c.a.x) - start);
  return at <= sweep + kSolverTolerance || at >= 2.0 * kHalfTurn - kSolverTolerance;
}

// The candidates of a deferred end (kind k, snap c) against a definite point p: the line runs from
// the candidate's start on the object to p.
int point_candidates(int k, const LineEndSnap& c, const Point3& p, std::vector<LineCandidate>* out) {
  if (k == 2) {
    Point3 t[2];
    const int failed = tangent_points(c, p, t);
    if (failed) return failed;
    for (const Point3& q : t) out->push_back({q, p});
  } else if (k == 3) {
    const double dx = p.x - c.a.x, dy = p.y - c.a.y, d = planar_length(dx, dy);
    if (d <= c.b.x * kSolverTolerance) return kAtCentreId;
    // Where the line through the centre meets the circle: the near and the far point.
    out->push_back({circle_at(c, dx / d, dy / d), p});
    out->push_back({circle_at(c, -dx / d, -dy / d), p});
  } else if (k == 6) {
    Point3 foot{};
    if (!line_foot(c, p, &foot)) return kNoLineFitsId;
    out->push_back({foot, p});
  } else {
    return kNoLineFitsId;
  }
  return 0;
}

// The candidates of two deferred ends: the start on the first's object, the end on the second's.
int pair_candidates(int ka, const LineEndSnap& a, int kb, const LineEndSnap& b, std::vector<LineCandidate>* out) {
  const double dx = b.a.x - a.a.x, dy = b.a.y - a.a.y, d = planar_length(dx, dy);
  const double scale = std::max(a.b.x, b.b.x);
  if (ka == 2 && kb == 2) {
    if (d <= scale * kSolverTolerance) return kConcentricId;
    const double ux = dx / d, uy = dy / d, vx = -uy, vy = ux;
    // Outer tangents (both circles on the same side, s = 1) and inner ones (s = -1): the normal n
    // of the tangent has n . (c2 - c1) = r1 - s r2.
    for (double s : {1.0, -1.0}) {
      double k = (a.b.x - s * b.b.x) / d;
      if (std::fabs(k) > 1.0 + kSolverTolerance) continue;
      k = std::max(-1.0, std::min(1.0, k));
      const double h = std::sqrt(1.0 - k * k);
      for (double side : {1.0, -1.0}) {
        const double nx = k * ux + side * h * vx, ny = k * uy + side * h * vy;
        out->push_back({circle_at(a, nx, ny), circle_at(b, s * nx, s * ny)});
        if (h == 0.0) break;
      }
    }
    return out->empty() ? kNestedCirclesId : 0;
  }
  if (ka == 3 && kb == 3) {
    if (d <= scale * kSolverTolerance) return kConcentricId;
    const double ux = dx / d, uy = dy / d;
    for (double sa : {1.0, -1.0})
      for (double sb : {1.0, -1.0}) out->push_back({circle_at(a, sa * ux, sa * uy), circle_at(b, sb * ux, sb * uy)});
    return 0;
  }
  if (ka == 2 && kb == 3) {
    // Through the second circle's centre, tangent to the first.
    Point3 t[2];
    const int failed = tangent_points(a, b.a, t);
    if (failed) return failed;
    for (const Point3& q : t) {
      const double wx = q.x - b.a.x, wy = q.y - b.a.y, w = planar_length(wx, wy);
      for (double sb : {1.0, -1.0}) out->push_back({q, circle_at(b, sb * wx / w, sb * wy / w)});
    }
    return 0;
  }
  if (ka == 2 && kb == 6) {
    // At right angles to the line: the tangent points lie along the line's direction.
    double ux, uy;
    if (!line_direction(b, &ux, &uy)) return kNoLineFitsId;
    for (double sa : {1.0, -1.0}) {
      const Point3 q = circle_at(a, sa * ux, sa * uy);
      Point3 foot{};
      line_foot(b, q, &foot);
      out->push_back({q, foot});
    }
    return 0;
  }
  if (ka == 3 && kb == 6) {
    Point3 foot{};
    double ux, uy;
    if (!line_foot(b, a.a, &foot) || !line_direction(b, &ux, &uy)) return kNoLineFitsId;
    // Along the line's normal through the centre.
    for (double sa : {1.0, -1.0}) out->push_back({circle_at(a, -sa * uy, sa * ux), foot});
    return 0;
  }
  // Perpendicular to two lines, or a tangent on a line: no single line fits.
  return kNoLineFitsId;
}

// Through the input error report, which also stops a running script.
void report_line_message(int id, int kind) {
  char text[200];
  if (id == kNoPointOnArcId)
    std::snprintf(text, sizeof text, lookup_message(kGroup, kNoPointOnArcId),
                  lookup_message(kGroup, kind == 2 ? kTangentNameId : kPerpendicularNameId));
  else
    std::snprintf(text, sizeof text, "%s", lookup_message(kGroup, id));
  report_input_error(text, 0);
}

bool is_deferred_kind(int kind) { return kind >= 2; }

}  // namespace

int line_end_kind(const LineEndSnap& snap) {
  const uint32_t deferred = snap.bits & (kLineSnapTangent | kLineSnapPerpendicular);
  const bool definite = (snap.bits & kLineSnapDefinite) != 0;
  const bool on_line = snap.type == kCoreLine;
  if (definite) return deferred == (kLineSnapTangent | kLineSnapPerpendicular) ? 1 : deferred ? -1 : 0;
  if (deferred == kLineSnapTangent) return on_line ? 5 : 2;
  if (deferred == kLineSnapPerpendicular) return on_line ? 6 : 3;
  TR_ASSERT(!"a line end that is neither a point nor one deferred snap");
  return -1;
}

int solve_line_ends(const LineEndSnap& first, const LineEndSnap& second, Point3* start, Point3* end) {
  int ka = line_end_kind(first), kb = line_end_kind(second);
  if (ka < 0 || kb < 0) {
    report_line_message(kNoLineFitsId, 0);
    return kNoLineFitsId;
  }
  if (ka == 1) ka = 0;
  if (kb == 1) kb = 0;
  // The solvers take the deferred end first, and of two deferred ends the tangent, then the
  // circle: a swapped pair gives its ends back the other way round.
  const bool swap = !is_deferred_kind(ka) || (is_deferred_kind(kb) && (kb < ka));
  const LineEndSnap& a = swap ? second : first;
  const LineEndSnap& b = swap ? first : second;
  const int k1 = swap ? kb : ka, k2 = swap ? ka : kb;
  std::vector<LineCandidate> candidates;
  int failed = is_deferred_kind(k2) ? pair_candidates(k1, a, k2, b, &candidates) : point_candidates(k1, a, b.pick, &candidates);
  if (failed) {
    report_line_message(failed, 0);
    return failed;
  }
  // Candidates off an arc are dropped; of the others the one whose ends lie nearest the picks.
  const LineCandidate* best = nullptr;
  double best_distance = 0.0;
  int dropped_kind = 0;  // the snap of an arc that dropped a candidate
  for (const LineCandidate& c : candidates) {
    const bool a_ok = !is_deferred_kind(k1) || k1 >= 5 || on_arc_of(a, c.start);
    const bool b_ok = !is_deferred_kind(k2) || k2 >= 5 || on_arc_of(b, c.end);
    if (!a_ok || !b_ok) {
      if (!dropped_kind) dropped_kind = !a_ok ? k1 : k2;
      continue;
    }
    if (point_distance(c.start, c.end) <= kZeroLength) continue;
    const double distance = point_distance(c.start, a.pick) + point_distance(c.end, b.pick);
    if (!best || distance < best_distance) {
      best = &c;
      best_distance = distance;
    }
  }
  if (!best) {
    const int id = dropped_kind ? kNoPointOnArcId : kNoLineFitsId;
    report_line_message(id, dropped_kind);
    return id;
  }
  *start = swap ? best->end : best->start;
  *end = swap ? best->start : best->end;
  return 0;
}

void prompt_band() {
  char prompt[200];
  std::snprintf(prompt, sizeof prompt, lookup_message(kGroup, kBandWidthId), g_band_width);
  show_prompt(prompt);
  InputRequest wr{};
  wr.flags = kInputEmptyAllowed | kInputNoNegative;
  double width = g_band_width;
  const int wrc = get_distance_value(&wr, &width);
  if (wrc == kInputCancelled) return;
  if (wrc == kInputValue && width != g_band_width) {
    record_undo(0, &g_band_width, sizeof g_band_width, 0);
    g_band_width = width;
  }
  const double h = g_band_width * kBandHalfFactor;
  Point3 start, next;
  if (band_point(kBandStartId, nullptr, &start) != kInputValue) return;
  if (band_point(kBandNextId, &start, &next) != kInputValue) return;
  double d = std::atan2(next.y - start.y, next.x - start.x);
  Point3 c1 = along(start, d + kQuarterTurn, h), c2 = along(start, d - kQuarterTurn, h);
  Point3 joint = next;
  for (;;) {
    Point3 p;
    const int rc = band_point(kBandNextId, &joint, &p);
    if (rc != kInputValue) break;
    const double d2 = std::atan2(p.y - joint.y, p.x - joint.x);
    // Half the turn, folded into a quarter turn either way: the corners are then the meeting
    // points of the left sides (c3) and of the right sides (c4) however the directions wrap, so
    // the next segment starts from them in the same order (swapping them at a fold would twist
    // the band where its direction passes the zero angle).
    double u = (d - d2) * kBandHalfFactor;
    while (u > kQuarterTurn) u -= kHalfTurn;
    while (u < -kQuarterTurn) u += kHalfTurn;
    const double c = std::cos(u);
    // A turn straight back has no meeting point: the joint is square.
    const double reach = c > 1e-9 ? h / c : h;
    const Point3 c3 = along(joint, d + kQuarterTurn - u, reach);
    const Point3 c4 = along(joint, d + kQuarterTurn - u, -reach);
    commit_band(c1, c2, c3, c4);
    c1 = c3;
    c2 = c4;
    d = d2;
    joint = p;
  }
  commit_band(c1, c2, along(joint, d + kQuarterTurn, h), along(joint, d - kQuarterTurn, h));
}

int commit_new_entity() {
  switch (g_current_entity.type) {
    case kCoreFace3d:
      current_points_normal_to_world();
      corner_points_normal_to_world();
      break;
    case kCoreLine:
    case kCoreOldLine:
      current_points_normal_to_world();
      break;
    case kCorePoint:
      point1_normal_to_world();
      break;
    default:
      break;
  }
  if (g_new_entity_hooks.append) {
    if (g_new_entity_hooks.append() != 0) return -1;
    if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
    return 0;
  }
  // The bridge's append files the entity itself: it is drawn without being filed again. Within a
  // run of bulk appends (an import) a plain entity takes that road; elsewhere it is the one-by-one
  // append of the space.
  if (bulk_append_current_entity_to_space(0) != 0) return -1;
  if (g_new_entity_hooks.draw_appended) g_new_entity_hooks.draw_appended();
  else if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
  return 0;
}

namespace {

void allow_deferred_snaps(int allow) {
  if (g_line_snap_hooks.allow) g_line_snap_hooks.allow(allow);
}

LineEndSnap end_snap_of_point(const Point3& point) {
  LineEndSnap snap;
  snap.bits = kLineSnapDefinite;
  snap.pick = point;
  return snap;
}

// What the snap found for the point just read.
LineEndSnap end_snap_of(const Point3& point) {
  LineEndSnap snap = end_snap_of_point(point);
  if (g_line_snap_hooks.report) g_line_snap_hooks.report(point, &snap);
  return snap;
}

}  // namespace

void prompt_line(const char* prompt) {
  int16_t type = g_current_entity.type;
  if (type == kCoreOldLine) {
    TR_ASSERT(type != kCoreOldLine);
    type = kCoreLine;
  }
  Point3 first{};
  Point3 last{};
  std::vector<Point3> starts;  // the start of every committed segment of this run
  // The snap of the run's start while it waits for the next point to be solved with.
  LineEndSnap start_snap;
  bool start_deferred = false;
  for (;;) {
    InputRequest r{};
    r.flags = kInput3dPoint | kInputEmptyAllowed;
    show_prompt(prompt ? prompt : lookup_message(kGroup, kFirstPointId));
    allow_deferred_snaps(1);
    const int rc = get_point(&r, &first);
    if (rc == kInputValue) {
      start_snap = end_snap_of(first);
      start_deferred = is_deferred_kind(line_end_kind(start_snap));
      allow_deferred_snaps(0);
      last = first;
      break;
    }
    allow_deferred_snaps(0);
    if (rc != kInputEmpty) return;
    if (g_line_continuation.type == kCoreLine) {
      first = last = g_line_continuation.point;
      g_last_point = first;
      break;
    }
    if (g_line_continuation.type == kCoreArc) {
      Point3 end;
      if (!continue_tangent(type, &first, &end)) return;
      starts.push_back(first);
      last = end;
      break;
    }
    report_input_error(lookup_message(kGroup, kNothingToContinueId));
  }
  g_last_point = last;
  for (;;) {
    InputRequest r{};
    r.flags = kInput3dPoint | kInputEmptyAllowed | kInputKeywords | kInputBasePointShown;
    r.keywords = lookup_message(kGroup, kLineKeywordsId);
    show_prompt(lookup_message(kGroup, kNextPointId));
    Point3 p;
    if (g_new_entity_hooks.rubber_band) g_new_entity_hooks.rubber_band(&last);
    allow_deferred_snaps(start_deferred ? 1 : 0);
    const int rc = get_point(&r, &p);
    const LineEndSnap end_snap = rc == kInputValue ? end_snap_of(p) : LineEndSnap{};
    allow_deferred_snaps(0);
    if (g_new_entity_hooks.rubber_band) g_new_entity_hooks.rubber_band(nullptr);
    if (rc == kInputValue && (start_deferred || is_deferred_kind(line_end_kind(end_snap)))) {
      // The two ends are solved together; a pair that no line fits asks for the point again.
      Point3 solved_start{};
      if (solve_line_ends(start_deferred ? start_snap : end_snap_of_point(last), end_snap, &solved_start, &p) != 0) {
        g_last_point = last;
        continue;
      }
      last = solved_start;
      if (starts.empty()) first = solved_start;
      start_deferred = false;
    }
    if (rc == kInputValue) {
      if (commit_segment(type, last, p) == 0) {
        starts.push_back(last);
        last = p;
      }
      g_last_point = last;
      continue;
    }
    if (rc == kKeywordUndo) {
      if (starts.empty()) {
        report_input_error(lookup_message(kGroup, kNothingToUndoId));
        continue;
      }
      if ((g_new_entity_hooks.erase_last ? g_new_entity_hooks.erase_last(type) : erase_last_of_type(type)) == 0) {
        last = starts.back();
        starts.pop_back();
        update_listing();
      }
      g_last_point = last;
      continue;
    }
    if (rc == kKeywordClose) {
      if (starts.size() < 2) {
        report_input_error(lookup_message(kGroup, kCloseNeedsTwoId));
        continue;
      }
      if (commit_segment(type, last, first) == 0) {
        starts.push_back(last);
        last = first;
      }
    }
    break;  // empty, cancel or closed
  }
  if (starts.empty()) return;
  // The continuation's fields go into the undo journal before they change, so that undoing the
  // run continues from what was there before it.
  record_undo(0, &g_line_continuation, sizeof g_line_continuation, 1);
  Point3 a, b;
  normal_to_world_point(starts.back(), a);
  normal_to_world_point(last, b);
  Vector3 d;
  vec_sub(d, b, a);
  const double length = vec_length(d);
  if (length > kZeroLength) vec_scale(d, 1.0 / length, d);
  else {
    Point3 x = {1.0, 0.0, 0.0}, o = {0.0, 0.0, 0.0};
    user_to_normal_point(x, x);
    user_to_normal_point(o, o);
    normal_to_world_vector(x, x);
    normal_to_world_vector(o, o);
    vec_sub(d, x, o);
  }
  g_line_continuation.point = last;
  g_line_continuation.direction = d;
  g_line_continuation.type = type;
}

namespace {

// Shapes and shape files. A shape file is a text-style record flagged as one; its font file is
// named in the record's font field.
constexpr int kShapeNameId = 20, kShapeNameMissingId = 21, kShapeNameTooLongId = 22, kShapeNotFoundId = 23;
constexpr int kShapePointId = 24, kShapeRotationId = 25, kShapePatternId = 26, kShapeListHeadId = 27;
constexpr int kShapeFileLineId = 28, kShapeNoneListedId = 31, kShapeListKeywordId = 53, kShapeSizeId = 50;
constexpr int kLoadTitleId = 36, kLoadPromptId = 37, kLoadListKeywordId = 38, kLoadNoneId = 39;
constexpr const char* kShapeFileExtension = "fnx";
constexpr double kDegreesPerRadian = 57.29577951308232;

// The loaded shape files by file name, each with its glyph names that match a pattern asked
// for (empty: all), two to a line.
void list_shapes() {
  show_prompt(lookup_message(kGroup, kShapePatternId));
  if (read_answer_result(kAnswerWord) == kInputCancelled) return;
  char pattern[kInputBufferSize];
  copy_text_bounded(pattern, g_input_buffer[0] ? g_input_buffer : "*", sizeof pattern - 1);
  upcase_in_place(pattern);
  print_message("%s\n", lookup_message(kGroup, kShapeListHeadId));
  int listed = 0;
  for_each_shape_file([&](int, const CoreTextStyleRecord& record, const VectorFont& font) {
    // Provisional: shape files of attached drawings are not told apart yet, so no qualifier.
    const char* format = lookup_message(kGroup, kShapeFileLineId);
    if (format_has_one_conversion(format, 's')) print_formatted(format, shape_file_name(record));
    else print_message("%s", format);
    print_message("\n");
    int column = 0;
    for (int n = font.first; n <= font.last; ++n) {
      char name[kShapeNameFieldSize];
      if (!shape_glyph_name(font, n, name, sizeof name)) continue;
      char upper[kShapeNameFieldSize];
      copy_text_bounded(upper, name, sizeof upper - 1);
      upcase_in_place(upper);
      if (!match_wildcard(upper, pattern)) continue;
      if (column) print_message("%s\n", name);
      else print_message("  %-30s", name);
      column ^= 1;
      ++listed;
    }
    if (column) print_message("\n");
    return 0;
  });
  if (!listed) print_message("%s\n", lookup_message(kGroup, kShapeNoneListedId));
}

// The shape command: a glyph name of the loaded shape files, then its insertion point, size and
// rotation.
void prompt_shape() {
  char name[kShapeNameFieldSize];
  int number = 0, style = -1;
  for (;;) {
    prompt_with_default(lookup_message(kGroup, kShapeNameId), g_last_shape_name);
    const int rc = read_answer_result(kAnswerWord);
    if (rc == kInputCancelled) return;
    if (rc == kInputEmpty) {
      if (!g_last_shape_name[0]) {
        report_input_error(lookup_message(kGroup, kShapeNameMissingId));
        continue;
      }
      copy_text_bounded(name, g_last_shape_name, sizeof name - 1);
    } else if (std::strlen(g_input_buffer) > static_cast<size_t>(kShapeNameFieldSize - 1)) {
      report_input_error(lookup_message(kGroup, kShapeNameTooLongId));
      continue;
    } else if (match_keyword(lookup_message(kGroup, kShapeListKeywordId), 0) == 1) {
      list_shapes();
      continue;
    } else {
      copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    }
    upcase_in_place(name);
    if (find_loaded_shape(name, &number, &style)) break;
    const char* format = lookup_message(kGroup, kShapeNotFoundId);
    char text[kShapeNameFieldSize + 256];
    if (format_has_one_conversion(format, 's')) std::snprintf(text, sizeof text, format, name);
    else copy_text_bounded(text, format, sizeof text - 1);
    report_input_error(text);
  }
  EntityRecord& e = g_current_entity;
  e.shape_number = static_cast<int16_t>(number);
  e.shape_style = static_cast<int16_t>(style);
  e.text_style = static_cast<int16_t>(style);
  e.text_height = 1.0;
  e.width_factor = 1.0;
  e.oblique_angle = 0.0;
  const double snap_angle = g_current_viewport ? g_current_viewport->snap_angle : 0.0;
  e.text_rotation = normalize_angle(snap_angle + g_base_angle);
  // Provisional: the three steps take typed or picked answers; dragging the glyph waits for its
  // preview.
  InputRequest pr{};
  pr.flags = kInput3dPoint;
  show_prompt(lookup_message(kGroup, kShapePointId));
  Point3 point;
  if (get_point(&pr, &point) != kInputValue) return;
  e.text_point = Point3{point.x, point.y, 0.0};
  e.elevation = point.z;
  g_last_point = point;
  InputRequest sr{};
  sr.flags = kInputNoZero | kInputNoNegative | kInputEmptyAllowed;
  char size_prompt[256];
  const char* size_format = lookup_message(kGroup, kShapeSizeId);
  if (format_has_one_conversion(size_format, 'g')) std::snprintf(size_prompt, sizeof size_prompt, size_format, e.text_height);
  else copy_text_bounded(size_prompt, size_format, sizeof size_prompt - 1);
  show_prompt(size_prompt);
  double size = e.text_height;
  const int size_rc = get_distance_value(&sr, &size);
  if (size_rc == kInputCancelled) return;
  if (size_rc == kInputValue) e.text_height = size;
  InputRequest rr{};
  rr.flags = kInputEmptyAllowed;
  char rotation_prompt[256];
  const char* rotation_format = lookup_message(kGroup, kShapeRotationId);
  if (format_has_one_conversion(rotation_format, 'g'))
    std::snprintf(rotation_prompt, sizeof rotation_prompt, rotation_format, e.text_rotation * kDegreesPerRadian);
  else copy_text_bounded(rotation_prompt, rotation_format, sizeof rotation_prompt - 1);
  show_prompt(rotation_prompt);
  double rotation = e.text_rotation;
  const int rotation_rc = get_angle_absolute(&rr, &rotation);
  if (rotation_rc == kInputCancelled) return;
  if (rotation_rc == kInputValue) e.text_rotation = rotation;
  if (commit_new_entity() != 0) return;
  update_listing();
  copy_text_bounded(g_last_shape_name, name, sizeof g_last_shape_name - 1);
}

// The shape-file loader: a font file loaded as a shape file and kept as the drawing's shape-file
// record of its name (the first free record when there is none).
void prompt_shape_load() {
  for (;;) {
    if (ask_file_name(lookup_message(kGroup, kLoadTitleId), "", kShapeFileExtension, 0,
                      lookup_message(kGroup, kLoadPromptId)) != 0)
      return;
    if (match_keyword(lookup_message(kGroup, kLoadListKeywordId), 0) != 1) break;
    int listed = 0;
    for_each_shape_file([&](int, const CoreTextStyleRecord& record, const VectorFont&) {
      print_message("  %s\n", shape_file_name(record));
      ++listed;
      return 0;
    });
    if (!listed) print_message("%s\n", lookup_message(kGroup, kLoadNoneId));
  }
  char name[kCoreFontNameSize];
  copy_text_bounded(name, g_input_buffer, sizeof name - 1);
  cut_at_char_and_trim(name, '\0');
  load_shape_file_record(name, kWantNoAlternate);
}

}  // namespace

int create_entity_of_current_type_here(int type) {
  begin_entity(static_cast<int16_t>(type));
  g_current_entity.follow_flag = 0;
  switch (type) {
    case kCoreLine:
    case kCoreOldLine:
      prompt_line(nullptr);
      break;
    case kCoreFace3d:
      prompt_face();
      break;
    case kCorePoint:
      prompt_point();
      break;
    case kCoreFilledQuad:
      prompt_band();
      break;
    case kCoreFilledQuadVariant:
      prompt_filled_quad();
      break;
    case kCoreShape:
      prompt_shape();
      break;
    case kShapeFileLoaderType:
      prompt_shape_load();
      break;
    default: {
      // Provisional: the types without a prompt sequence here yet answer as a command not built
      // yet does, with the command's word.
      const char* format = lookup_message(kCommandLoopGroup, kNotAvailableId);
      const char* word = type >= 1 && type <= kEntityCommandCount && g_command_names[type - 1]
                             ? command_name_text(g_command_names[type - 1])
                             : "";
      if (format_has_one_conversion(format, 's')) print_formatted(format, *word ? word : "?");
      else print_message("%s", format);
      print_message("\n");
      break;
    }
  }
  return kCommandDone;
}

namespace {
// A listed coordinate: rounding noise of a turn (below 1e-9) is listed as 0.
double listed(double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; }
// The multi-line of the current entity record when it is one (with its implementation).
const MultiLineFacade* listed_multi_line() {
  if (g_current_entity.type != kCoreObjectOnly) return nullptr;
  const auto* facade = dynamic_cast<const MultiLineFacade*>(g_current_entity.object);
  return facade && facade->multiLineImpl() ? facade : nullptr;
}

// The paragraph text of the current entity record when it is one.
const ParagraphTextFacade* listed_paragraph_text() {
  if (g_current_entity.type != kCoreObjectOnly) return nullptr;
  const auto* facade = dynamic_cast<const ParagraphTextFacade*>(g_current_entity.object);
  return facade && facade->paragraphTextImpl() ? facade : nullptr;
}

// The ellipse of the current entity record when it is one.
const EllipseFacade* listed_ellipse() {
  if (g_current_entity.type != kCoreObjectOnly) return nullptr;
  return dynamic_cast<const EllipseFacade*>(g_current_entity.object);
}
// The framed text of the current entity record when it is one (with its implementation).
const StyledTextImpl* listed_framed_text() {
  if (g_current_entity.type != kCoreObjectOnly) return nullptr;
  const auto* facade = dynamic_cast<const StyledTextFacade*>(g_current_entity.object);
  return facade ? facade->styledTextImpl() : nullptr;
}
// The leader of the current entity record when it is one (with its implementation).
const LeaderImpl* listed_leader() {
  if (g_current_entity.type != kCoreObjectOnly) return nullptr;
  const auto* facade = dynamic_cast<const LeaderFacade*>(g_current_entity.object);
  return facade ? facade->leaderImpl() : nullptr;
}
// The name of a dimension style record, "?" when it has none.
std::string listed_style_name(ObjectId style) {
  char name[kCoreNameSize + 16] = "?";
  const int index = style.isNull() ? -1 : core_table_index_of_id(style, kCoreTableDimensionStyle);
  if (index < 0 || !dimension_style_name(index, name, sizeof name)) return "?";
  return name;
}
// The ray or construction line of the current entity record when it is one.
const UnboundedLineCommon* listed_unbounded_line() {
  if (g_current_entity.type != kCoreObjectOnly) return nullptr;
  return unbounded_line_of(g_current_entity.object);
}
// The texts of the paragraph-text entities of a block (a dimension's picture), joined by '|'.
std::string block_paragraph_texts(int block_index) {
  std::string out;
  const ObjectId id = core_id_of_table_index(block_index, kCoreTableBlock, g_current_database);
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return out;
  std::vector<ObjectId> ids;
  if (BlockRecordImpl* block = block_record_impl_of(object); block && block->entityList()->inDatabase()) {
    ObjectIterator walk;
    walk.start(block->entityList(), 0);
    for (ObjectId e = walk.current(); !e.isNull(); e = walk.step(0, 1)) ids.push_back(e);
  }
  object->close();
  for (const ObjectId& e : ids) {
    DbObjectFacade* entity = nullptr;
    if (open_object(&entity, e, 0, 0) != StatusOk) continue;
    const auto* text = dynamic_cast<const ParagraphTextFacade*>(entity);
    if (text && text->paragraphTextImpl() && !entity->isErased()) {
      char* contents = text->paragraphTextImpl()->contents();
      if (!out.empty()) out += '|';
      out += contents ? contents : "";
      free_interface_string(&contents);
    }
    entity->close();
  }
  return out;
}
// The vertex flags of the vertices that lie in space (3D polylines and meshes), not in a plane.
constexpr uint16_t kVertex3dFlags = 0x20 | 0x40;
// The vertex flags of a polyface mesh's face record.
constexpr uint16_t kFaceRecordFlags = 0x80;
}  // namespace

int write_entity_listing(const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) return -1;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    if (g_current_entity.type <= 0) continue;
    if (g_entity_listing_handles) {
      bool digits = false;
      for (uint8_t byte : g_current_entity.handle) {
        if (!digits && byte == 0) continue;
        std::fprintf(out, digits ? "%02X" : "%X", byte);
        digits = true;
      }
      std::fprintf(out, digits ? " " : "0 ");
    }
    if (g_current_entity.type == kCoreLine)
      std::fprintf(out, "%d %.6g,%.6g,%.6g %.6g,%.6g,%.6g\n", g_current_entity.type, listed(g_entity_point1.x),
                   listed(g_entity_point1.y), listed(g_entity_point1.z), listed(g_entity_point2.x),
                   listed(g_entity_point2.y), listed(g_entity_point2.z));
    else if (g_current_entity.type == kCorePoint)
      std::fprintf(out, "%d %.6g,%.6g,%.6g %.6g %.6g\n", g_current_entity.type, listed(g_current_entity.point1.x),
                   listed(g_current_entity.point1.y), listed(g_current_entity.point1.z), listed(g_current_entity.thickness),
                   listed(g_current_entity.point_angle));
    else if (g_current_entity.type == kCoreBlockReference) {
      // Block name, insertion point (normal frame, the elevation as z), scales, rotation in
      // degrees, column and row counts and spacings.
      const EntityRecord& e = g_current_entity;
      const int16_t index = e.block_index;
      const bool named = index >= 0 && get_block_record(index);
      std::fprintf(out, "%d %s %.6g,%.6g,%.6g %.6g,%.6g,%.6g %.6g %d,%d %.6g,%.6g\n", e.type,
                   named ? g_block_record.name : "?", listed(e.point1.x), listed(e.point1.y), listed(e.elevation),
                   e.scale[0], e.scale[1], e.scale[2], listed(e.rotation * 180.0 / M_PI), e.column_count, e.row_count,
                   e.column_spacing, e.row_spacing);
    } else if (g_current_entity.type == kCoreFilledQuad || g_current_entity.type == kCoreFilledQuadVariant) {
      // The corners in the entity's plane, the elevation, thickness and normal.
      const EntityRecord& e = g_current_entity;
      std::fprintf(out, "%d %.6g,%.6g %.6g,%.6g %.6g,%.6g %.6g,%.6g %.6g %.6g %.6g,%.6g,%.6g\n", e.type,
                   listed(e.point1.x), listed(e.point1.y), listed(e.point2.x), listed(e.point2.y), listed(e.point3.x),
                   listed(e.point3.y), listed(e.point4.x), listed(e.point4.y), listed(e.elevation),
                   listed(e.thickness), listed(e.extrusion.x), listed(e.extrusion.y), listed(e.extrusion.z));
    } else if (g_current_entity.type == kCoreCircle)
      std::fprintf(out, "%d %.6g,%.6g,%.6g %.6g\n", g_current_entity.type, g_entity_centre.x, g_entity_centre.y,
                   g_entity_elevation, g_entity_radius);
    else if (g_current_entity.type == kCoreArc)
      std::fprintf(out, "%d %.6g,%.6g,%.6g %.6g %.6g %.6g\n", g_current_entity.type, g_entity_centre.x,
                   g_entity_centre.y, g_entity_elevation, g_entity_radius, g_entity_start_angle * 180.0 / M_PI,
                   g_entity_end_angle * 180.0 / M_PI);
    else if (g_current_entity.type == kCorePolyline && (g_current_entity.polyline_flags & (0x10 | 0x40)))
      // A mesh: its flags, counts, densities and surface type.
      std::fprintf(out, "%d %d %d,%d %d,%d %d\n", g_current_entity.type, g_current_entity.polyline_flags,
                   g_current_entity.mesh_counts[0], g_current_entity.mesh_counts[1],
                   g_current_entity.mesh_densities[0], g_current_entity.mesh_densities[1], g_current_entity.fit_type);
    else if (g_current_entity.type == kCorePolyline)
      std::fprintf(out, "%d %d %.6g %.6g,%.6g\n", g_current_entity.type, g_current_entity.polyline_flags,
                   g_current_entity.elevation, g_current_entity.start_width, g_current_entity.end_width);
    else if (g_current_entity.type == kCoreVertex && (g_current_entity.vertex_flags & 0xC0) == kFaceRecordFlags)
      // A face of a polyface mesh: the numbers of its corners.
      std::fprintf(out, "%d %d,%d,%d,%d %d\n", g_current_entity.type, g_current_entity.face_vertices[0],
                   g_current_entity.face_vertices[1], g_current_entity.face_vertices[2],
                   g_current_entity.face_vertices[3], g_current_entity.vertex_flags);
    else if (g_current_entity.type == kCoreVertex && (g_current_entity.vertex_flags & kVertex3dFlags))
      // A vertex of a 3D polyline or a mesh: its world position and flags.
      std::fprintf(out, "%d %.6g,%.6g,%.6g %d\n", g_current_entity.type, listed(g_entity_point2.x),
                   listed(g_entity_point2.y), listed(g_entity_point2.z), g_current_entity.vertex_flags);
    else if (g_current_entity.type == kCoreVertex)
      std::fprintf(out, "%d %.6g,%.6g %.6g %.6g,%.6g\n", g_current_entity.type, listed(g_entity_point2.x),
                   listed(g_entity_point2.y), listed(g_current_entity.bulge), g_current_entity.vertex_start_width,
                   g_current_entity.vertex_end_width);
    else if (g_current_entity.type == kCoreFace3d) {
      const EntityRecord& e = g_current_entity;
      std::fprintf(out, "%d %.6g,%.6g,%.6g %.6g,%.6g,%.6g %.6g,%.6g,%.6g %.6g,%.6g,%.6g %d\n", e.type, e.point1.x,
                   e.point1.y, e.point1.z, e.point2.x, e.point2.y, e.point2.z, e.point3.x, e.point3.y, e.point3.z,
                   e.point4.x, e.point4.y, e.point4.z, e.fit_type);
    } else if (g_current_entity.type == kCoreText) {
      // Position (normal frame, the elevation as z), height, rotation in degrees, width factor,
      // justification, the measured box (left, bottom, right, top at rotation 0 about the
      // position) and the text.
      const EntityRecord& e = g_current_entity;
      double box[4] = {0.0, 0.0, 0.0, 0.0};
      if (g_text_extents_hook.extents && e.text) g_text_extents_hook.extents(e.text, e.text_height, e.width_factor, e.text_style, box);
      std::fprintf(out, "%d %.6g,%.6g,%.6g %.6g %.6g %.6g %d,%d %.6g,%.6g %.6g,%.6g %s\n", e.type, listed(e.text_point.x),
                   listed(e.text_point.y), listed(e.elevation), e.text_height, listed(e.text_rotation * 180.0 / M_PI),
                   e.width_factor, e.horizontal_justification, e.vertical_justification, listed(box[0]),
                   listed(box[1]), listed(box[2]), listed(box[3]), e.text ? e.text : "");
    } else if (g_current_entity.type == kCoreAttribute) {
      // Tag, position (normal frame, the elevation as z), height, rotation in degrees, width
      // factor, flags and the value.
      const EntityRecord& e = g_current_entity;
      std::fprintf(out, "%d %s %.6g,%.6g,%.6g %.6g %.6g %.6g %d %s\n", e.type, e.tag ? e.tag : "",
                   listed(e.text_point.x), listed(e.text_point.y), listed(e.elevation), listed(e.text_height),
                   listed(e.text_rotation * 180.0 / M_PI), listed(e.width_factor), e.attribute_flags,
                   e.text ? e.text : "");
    } else if (g_current_entity.type == kCoreShape) {
      // Position (normal frame, the elevation as z), size, rotation in degrees, the shape's
      // number and its shape file's record index.
      const EntityRecord& e = g_current_entity;
      std::fprintf(out, "%d %.6g,%.6g,%.6g %.6g %.6g %d %d\n", e.type, listed(e.text_point.x), listed(e.text_point.y),
                   listed(e.elevation), e.text_height, listed(e.text_rotation * 180.0 / M_PI), e.shape_number,
                   e.shape_style);
    } else if (const ParagraphTextFacade* paragraph = listed_paragraph_text()) {
      // A paragraph text: its location (world), height, attachment and contents.
      const ParagraphTextImpl* p = paragraph->paragraphTextImpl();
      Point3d at;
      p->location(&at);
      char* contents = p->contents();
      std::fprintf(out, "%d paragraph %.6g,%.6g,%.6g %.6g %d %s\n", g_current_entity.type, listed(at.x), listed(at.y),
                   listed(at.z), listed(p->height()), p->attachment(), contents ? contents : "");
      free_interface_string(&contents);
    } else if (const EllipseFacade* ellipse = listed_ellipse()) {
      // An ellipse: centre, major axis, ratio, start and end parameters in degrees (world).
      const Point3d c = ellipse->center();
      const Vector3d m = ellipse->majorAxis();
      std::fprintf(out, "%d ellipse %.6g,%.6g,%.6g %.6g,%.6g,%.6g %.6g %.6g %.6g\n", g_current_entity.type,
                   listed(c.x), listed(c.y), listed(c.z), listed(m.x), listed(m.y), listed(m.z),
                   ellipse->radiusRatio(), listed(ellipse->startParameter() * 180.0 / M_PI),
                   listed(ellipse->endParameter() * 180.0 / M_PI));
    } else if (const UnboundedLineCommon* unbounded = listed_unbounded_line()) {
      // A ray or construction line: its base point and direction (world).
      const Point3d b = unbounded->basePoint();
      const Vector3d d = unbounded->direction();
      std::fprintf(out, "%d %s %.6g,%.6g,%.6g %.6g,%.6g,%.6g\n", g_current_entity.type,
                   unbounded->bothWays() ? "xline" : "ray", listed(b.x), listed(b.y), listed(b.z), listed(d.x),
                   listed(d.y), listed(d.z));
    } else if (const MultiLineFacade* multi_line = listed_multi_line()) {
      // A multi-line: its style's name, scale, justification, closed flag and vertices (world).
      const MultiLineImpl* m = multi_line->multiLineImpl();
      const CachedStyleUse style_use;  // the style is let go of once its name is written
      std::fprintf(out, "%d multiline %s %.6g %d %d", g_current_entity.type, m->styleRef().styleName(),
                   listed(m->scale()), m->justification(), m->isClosed());
      for (int i = 0; i < m->numVertices(); ++i) {
        const Point3d p = m->vertexAt(i);
        std::fprintf(out, " %.6g,%.6g,%.6g", listed(p.x), listed(p.y), listed(p.z));
      }
      std::fprintf(out, "\n");
    } else if (g_current_entity.type == kCoreDimension) {
      // A dimension: its kind and flags, its block, the definition points 1..4 (world), the text
      // position (plane) and the texts of its block.
      const EntityRecord& e = g_current_entity;
      const int block = e.block_index;
      CoreBlockRecord record;
      const char* name = block >= 0 && get_table_record(current_table_id(kTableKindBlock), block, &record) ? record.name : "-";
      std::fprintf(out, "%d %d %s", e.type, e.dimension_type & 0xff, name);
      for (int slot : {1, 2, 3, 0})
        std::fprintf(out, " %.6g,%.6g,%.6g", listed(e.def_points[slot].x), listed(e.def_points[slot].y),
                     listed(e.def_points[slot].z));
      const std::string texts = block >= 0 ? block_paragraph_texts(block) : std::string();
      std::fprintf(out, " %.6g,%.6g %s", listed(e.annotation_point1.x), listed(e.annotation_point1.y), texts.c_str());
      // After the block's texts: the kind, style, own text, text position, the same points and
      // the oblique and text angles in degrees.
      char style[kCoreNameSize + 16] = "?";
      if (e.dim_style >= 0 && !dimension_style_name(e.dim_style, style, sizeof style)) std::snprintf(style, sizeof style, "?");
      std::fprintf(out, " || dimension %d %s [%s] %.6g,%.6g", e.dimension_type & 0x0f, style,
                   e.annotation_text ? e.annotation_text : "", listed(e.annotation_point1.x),
                   listed(e.annotation_point1.y));
      for (int slot : {1, 2, 3, 0})
        std::fprintf(out, " %.6g,%.6g,%.6g", listed(e.def_points[slot].x), listed(e.def_points[slot].y),
                     listed(e.def_points[slot].z));
      std::fprintf(out, " %.6g %.6g\n", listed(e.annotation_value1 * 180.0 / M_PI),
                   listed(e.annotation_value2 * 180.0 / M_PI));
    } else if (const StyledTextImpl* framed = listed_framed_text()) {
      // A framed text: location (world), style, height, gap and the text (rows parted by '|').
      const Point3d at = framed->location();
      std::string contents = framed->contents();
      for (char& c : contents)
        if (c == kStyledTextRowSeparator) c = '|';
      std::fprintf(out, "%d framed %.6g,%.6g,%.6g %s %.6g %.6g %s\n", g_current_entity.type, listed(at.x),
                   listed(at.y), listed(at.z), listed_style_name(framed->dimensionStyle()).c_str(),
                   listed(framed->height()), listed(framed->gap()), contents.c_str());
    } else if (const LeaderImpl* leader = listed_leader()) {
      // A leader: its style, arrowhead shown, hook line and vertices (world).
      std::fprintf(out, "%d leader %s %d %d", g_current_entity.type, listed_style_name(leader->dimensionStyle()).c_str(),
                   leader->arrowheadShown(), leader->hasHookLine());
      for (int i = 0; i < leader->numVertices(); ++i) {
        const Point3d p = leader->vertexAt(i);
        std::fprintf(out, " %.6g,%.6g,%.6g", listed(p.x), listed(p.y), listed(p.z));
      }
      std::fprintf(out, "\n");
    } else if (const ProxyEntity* proxy = g_current_entity.type == kCoreObjectOnly
                                              ? proxy_entity_of(g_current_entity.object)
                                              : nullptr) {
      // A stand-in for an entity of a class the program lacks: the missing class's number.
      std::fprintf(out, "%d proxy %d\n", g_current_entity.type, static_cast<int>(proxy->classNumber(nullptr)));
    } else if (const auto* embedded = g_current_entity.type == kCoreObjectOnly
                                          ? dynamic_cast<const EmbeddedDataEntityFacade*>(g_current_entity.object)
                                          : nullptr;
               embedded && embedded->embeddedImpl()) {
      // Embedded data: the size of its stored block.
      std::fprintf(out, "%d embedded %zu\n", g_current_entity.type, embedded->embeddedImpl()->block().size());
    } else std::fprintf(out, "%d\n", g_current_entity.type);
  }
  rewind_entity_iterator();
  return std::fclose(out) == 0 ? 0 : -1;
}

void install_new_entity_commands() {
  install_point_entry();
  set_entity_creator(create_entity_of_current_type_here);
  set_command_handler(kFaceCommandNumber, face_command);
}

void reset_new_entity_state() {
  g_new_entity_hooks = NewEntityHooks{};
  g_line_snap_hooks = LineSnapHooks{};
  g_band_width = kDefaultBandWidth;
  g_line_continuation = LineContinuation{};
  g_entity_listing_path[0] = '\0';
  g_entity_listing_handles = 0;
  g_last_shape_name[0] = '\0';
}
TR_REGISTER_STATE_RESET(reset_new_entity_state, kResetRankProgram);

}  // namespace tracery
