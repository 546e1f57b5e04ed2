/*
 * Marks a picked line, circle, arc or 2D polyline at equal spacing, given either a number of parts
 * or a part length, with point entities or block references, and samples the same curves into
 * point rows for other callers. The commands pick a curve, ask for the spacing, let
 * curve_marker_points work out positions and angles, and then append one entity per position.
 * Lines and polylines are first broken into straight and arc pieces walked by length, while
 * circles and arcs are stepped by angle. The curve is always read from the shared current entity,
 * and reading a polyline's vertices moves that on, so its header must be made current again before
 * another read.
 */
#include "commands/create/divide_measure_commands.h"

#include <cmath>
#include <cstdio>

#include "bridge/entity_append.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/answer_lines.h"
#include "core/typed_input.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/viewport_record.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

constexpr int kMsgPick = 2, kMsgNotACurve = 3, kMsgDivideWord = 4, kMsgMeasureWord = 5;
constexpr int kMsgParts = 7, kMsgLength = 8, kMsgNothingToMark = 14, kMsgTooMany = 15;
constexpr int kMsgBlockKeyword = 6, kMsgBlockName = 9, kMsgBlockKind = 10, kMsgAlign = 11;
constexpr int kMsgBlockParts = 12, kMsgBlockLength = 13;
constexpr int kKeywordBlock = 1;
// Below this a curve has no length to walk.
constexpr double kMinimumLength = 1e-10;
// Added before a quotient is cut down to a whole count, so rounding does not lose the last mark:
// 0.3 / 0.1 comes out just under 3 and would otherwise count as 2.
constexpr double kCountSlack = 1e-9;

const char* message(int id) { return lookup_message(kDivideMessageGroup, id); }

// One piece of a walked curve: straight from a to b, or an arc about centre from angle start
// through sweep (signed) at radius.
struct Piece {
  // The ends a and b are filled in for arcs too, so the first piece's a and the last piece's b are
  // the curve's ends whatever the shapes. An arc lies level, at the z of a.
  Point3 a{}, b{};
  bool arc = false;
  Point3 centre{};
  double radius = 0.0, start = 0.0, sweep = 0.0;
  double length() const {
    if (arc) return std::fabs(sweep) * radius;
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // The length becomes a fraction of the piece, which scales either the chord or the signed sweep.
  // A piece of no length answers a instead of dividing by zero.
  Point3 at(double s) const {
    const double l = length();
    const double t = l > 0.0 ? s / l : 0.0;
    if (!arc) return Point3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    const double angle = start + t * sweep;
    return Point3{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), a.z};
  }
  // The direction of the piece at a length along it, in the XY plane.
  double direction(double s) const {
    // A piece that is vertical or has no length has no heading in the XY plane, so the user
    // frame's angle stands in.
    if (!arc) return b.x == a.x && b.y == a.y ? g_user_frame_angle : std::atan2(b.y - a.y, b.x - a.x);
    const double l = length();
    const double angle = start + (l > 0.0 ? s / l : 0.0) * sweep;
    // The tangent is a quarter turn from the radius, ahead for a counter-clockwise arc and behind
    // for a clockwise one: at angle 0 the headings are pi/2 and -pi/2 before normalizing.
    return normalize_angle(angle + (sweep < 0.0 ? -kPi / 2.0 : kPi / 2.0));
  }
};

// The bulge is the tangent of a quarter of the arc's sweep, negative for clockwise. From (0,0) to
// (2,0) with bulge 0.4142 the sweep is pi/2, h is 1, the centre is (1,1) and the radius 1.414.
Piece bulge_piece(const Point3& a, const Point3& b, double bulge, double z) {
  Piece p;
  p.a = Point3{a.x, a.y, z};
  p.b = Point3{b.x, b.y, z};
  // A bulge this small would put the centre almost infinitely far off, so the piece stays
  // straight. Coincident corners also stay straight, since the chord is divided by below.
  if (std::fabs(bulge) < 1e-12) return p;
  const double chord = std::hypot(b.x - a.x, b.y - a.y);
  if (chord <= 0.0) return p;
  const double sweep = 4.0 * std::atan(bulge);
  // The centre lies off the chord's middle along its left normal (right for a clockwise arc or
  // one of more than half a turn).
  const double h = chord / 2.0 / std::tan(sweep / 2.0);
  const double ux = -(b.y - a.y) / chord, uy = (b.x - a.x) / chord;
  p.arc = true;
  p.radius = chord / (2.0 * std::fabs(std::sin(sweep / 2.0)));
  p.centre = Point3{(a.x + b.x) / 2.0 + ux * h, (a.y + b.y) / 2.0 + uy * h, z};
  p.start = std::atan2(a.y - p.centre.y, a.x - p.centre.x);
  p.sweep = sweep;
  return p;
}

// The point at a length along the pieces, and the direction there.
Point3 point_along(const std::vector<Piece>& pieces, double s, double* direction) {
  // Each piece passed takes its length off s: with pieces of 4 and 3, s = 5 lands 1 into the
  // second. The list must not be empty, because a length that rounding carries past the end falls
  // back to the last piece's end.
  for (const Piece& p : pieces) {
    const double l = p.length();
    // A length exactly on a joint stays with the piece that ends there, so the direction is that
    // of the incoming piece.
    if (s <= l) {
      *direction = p.direction(s);
      return p.at(s);
    }
    s -= l;
  }
  *direction = pieces.back().direction(pieces.back().length());
  return pieces.back().at(pieces.back().length());
}

// The pieces of the current polyline (read on to its sequence end); false for a mesh or a 3D
// polyline.
bool polyline_pieces(std::vector<Piece>* pieces, bool* closed) {
  const EntityRecord& h = g_current_entity;
  if (h.polyline_flags & (0x08 | 0x10 | 0x40)) return false;
  *closed = (h.polyline_flags & 1) != 0;
  // Copied before the loop because h refers to the live current entity, which next_entity replaces
  // with the vertices.
  const double z = h.elevation;
  struct Corner {
    Point3 at;
    double bulge;
  };
  std::vector<Corner> corners;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex)
    corners.push_back({g_entity_point2, g_current_entity.bulge});
  if (corners.size() < 2) return false;
  const size_t n = corners.size();
  for (size_t i = 0; i + 1 < n; ++i) pieces->push_back(bulge_piece(corners[i].at, corners[i + 1].at, corners[i].bulge, z));
  // A corner's bulge shapes the piece that leaves it, so the last corner's bulge counts only here.
  // Four corners give four pieces when closed and three when open.
  if (*closed) pieces->push_back(bulge_piece(corners[n - 1].at, corners[0].at, corners[n - 1].bulge, z));
  return true;
}

// The marker block chosen after the Block keyword (-1: point markers) and its alignment.
struct BlockMarker {
  int block_index = -1;
  bool align = true;
};

bool default_extrusion(const Vector3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 1.0; }

// The number of parts (divide) or the length of a part; the Block keyword first asks the marker
// block and its alignment. False when the command ends.
bool ask_marker_spacing(int divide, double* value, BlockMarker* marker) {
  // The first round offers the Block keyword; once a block is chosen, the second asks for the
  // spacing again without it, so the block question cannot repeat.
  for (int round = 0; round < 2; ++round) {
    const bool block = marker->block_index >= 0;
    show_prompt(message(divide ? (block ? kMsgBlockParts : kMsgParts) : (block ? kMsgBlockLength : kMsgLength)));
    InputRequest r{};
    if (!block) {
      r.flags = kInputKeywords;
      r.keywords = message(kMsgBlockKeyword);
    }
    int rc = 0;
    if (divide) {
      int parts = 0;
      rc = get_integer(&r, &parts, 2, kDivideMaximumParts);
      *value = parts;
    } else {
      // Added to the flags, not assigned, to keep the keyword flag set above. Zero must be kept
      // out because the length is later a divisor.
      r.flags |= kInputNoZero | kInputNoNegative;
      rc = get_distance_value(&r, value);
    }
    if (rc == kInputValue) return true;
    if (block || rc != kKeywordBlock) return false;
    // The marker block: an existing block, then whether the markers turn with the curve.
    show_prompt(message(kMsgBlockName));
    InputRequest name{};
    CoreBlockRecord record{};
    int index = -1;
    if (get_existing_table_name(&name, message(kMsgBlockKind), &g_block_table, &record, 1, &index) != 0 || index < 0)
      return false;
    const int align = ask_yes_no(message(kMsgAlign), 1);
    // The yes/no answer alone does not show a cancel, so this is checked before the marker is
    // filled in.
    if (input_cancelled()) return false;
    marker->block_index = index;
    marker->align = align != 0;
  }
  return false;
}

// Asks until an object is picked, and answers 0 on an empty or cancelled entry. The first object
// found is left as the current entity; whether it is a usable curve is for the caller to test.
int pick_curve(int divide, Point3* pick) {
  char prompt[160];
  std::snprintf(prompt, sizeof prompt, message(kMsgPick), message(divide ? kMsgDivideWord : kMsgMeasureWord));
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(prompt, "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return 0;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    seek_current_entity(found.front().id);
    *pick = found.front().point;
    return 1;
  }
}

void divide_or_measure(int divide) {
  Point3 pick{};
  if (!pick_curve(divide, &pick)) return;
  // Kept so the header can be made current again after the questions and after a polyline's
  // vertices have been read.
  const ObjectId picked = g_current_entity_id;
  const int type = g_current_entity.type;
  if (type != kCoreLine && type != kCoreCircle && type != kCoreArc && type != kCorePolyline) {
    char line[200];
    std::snprintf(line, sizeof line, message(kMsgNotACurve), message(divide ? kMsgDivideWord : kMsgMeasureWord));
    print_message("%s\n", line);
    return;
  }
  double value = 0.0;
  BlockMarker marker;
  if (!ask_marker_spacing(divide, &value, &marker)) return;
  // The walk runs from the start unless the pick lies nearer the curve's far end.
  seek_current_entity(picked);
  bool from_start = true;
  // Only measuring depends on the end, since equal parts fall at the same places from either one.
  // For circles and closed polylines a and b both stay at the origin, the distances tie and the
  // walk runs from the start.
  if (!divide) {
    Point3 a{}, b{};
    const EntityRecord& e = g_current_entity;
    if (type == kCoreLine) {
      a = g_entity_point1;
      b = g_entity_point2;
    } else if (type == kCoreArc) {
      polar_point_into(g_entity_centre, g_entity_start_angle, g_entity_radius, a);
      polar_point_into(g_entity_centre, e.end_angle, g_entity_radius, b);
    } else if (type == kCorePolyline && !(e.polyline_flags & 1)) {
      std::vector<Piece> pieces;
      bool closed = false;
      if (polyline_pieces(&pieces, &closed)) {
        a = pieces.front().a;
        b = pieces.back().b;
      }
      seek_current_entity(picked);
    }
    from_start = planar_distance(pick, a) <= planar_distance(pick, b);
  }
  std::vector<Point3> points;
  std::vector<double> angles;
  const int rc = curve_marker_points(divide, value, from_start, &points, &angles);
  // Results other than 0 are also message numbers, which is why rc can be looked up directly.
  if (rc != 0) {
    char line[200];
    std::snprintf(line, sizeof line, message(rc == 3 ? kMsgNotACurve : rc), message(divide ? kMsgDivideWord : kMsgMeasureWord));
    print_message("%s\n", line);
    return;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const Point3& p = points[i];
    if (marker.block_index >= 0) {
      // A reference of the marker block at the point, turned along the curve when aligned.
      begin_entity(kCoreBlockReference);
      EntityRecord& e = g_current_entity;
      e.block_index = static_cast<int16_t>(marker.block_index);
      e.point1 = Point3{p.x, p.y, 0.0};
      e.elevation = p.z;
      for (double& s : e.scale) s = 1.0;
      // An unaligned marker follows the user frame only when its extrusion is exactly 0,0,1;
      // otherwise its rotation is 0.
      e.rotation = marker.align ? angles[i] : (default_extrusion(e.extrusion) ? g_user_frame_angle : 0.0);
      e.column_count = e.row_count = 0;
      e.column_spacing = e.row_spacing = 0.0;
      e.follow_flag = 0;
      // A failed commit stops the loop, but markers already written stay and the listing below is
      // still written.
      if (commit_new_entity() != 0) break;
      continue;
    }
    begin_entity(kCorePoint);
    g_current_entity.point1 = p;
    g_current_entity.point_angle = 0.0;
    if (append_current_entity() != 0) break;
    if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
  }
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

int divide_handler(int, const char*) {
  divide_command();
  return kCommandDone;
}
int measure_handler(int, const char*) {
  measure_command();
  return kCommandDone;
}

}  // namespace

// Works on the current entity and answers 0, 3 for an unusable curve, or a message number. The
// angles may be null; they are appended without clearing, so pass an empty list to keep them in
// step with the points. A polyline leaves the current entity past its header.
int curve_marker_points(int divide, double value, bool from_start, std::vector<Point3>* out,
                        std::vector<double>* angles) {
  out->clear();
  const EntityRecord& e = g_current_entity;
  const int type = e.type;
  // A circle has no start of its own, so its division begins at the viewport's snap angle, or at 0
  // without a viewport.
  const double snap = g_current_viewport ? g_current_viewport->snap_angle : 0.0;
  if (type == kCoreCircle || type == kCoreArc) {
    const Point3 c{g_entity_centre.x, g_entity_centre.y, g_entity_elevation};
    const double r = g_entity_radius;
    if (!(r > 0.0)) return 3;
    const bool circle = type == kCoreCircle;
    double sweep = circle ? 2.0 * kPi : e.end_angle - g_entity_start_angle;
    // Covers arcs that cross angle zero: from 270 to 90 degrees the difference is -180, which
    // becomes 180. Equal angles become a full turn.
    if (sweep <= 0.0) sweep += 2.0 * kPi;
    const double begin = circle ? snap : g_entity_start_angle;
    double step = 0.0, first = 0.0;
    long count = 0;
    if (divide) {
      step = sweep / value;
      // A circle in 4 parts needs 4 marks, the first at its beginning; an arc in 4 parts needs
      // only the 3 between its ends.
      count = circle ? static_cast<long>(value) : static_cast<long>(value) - 1;
      first = circle ? begin : begin + step;
    } else {
      step = value / r;
      count = static_cast<long>(sweep / step + kCountSlack);
      // Walking from the far end still lists marks in rising angle: a 100 degree sweep in 30
      // degree steps gives 10, 40 and 70, which are 90, 60 and 30 from the end.
      first = circle || from_start ? begin + step : begin + sweep - count * step;
    }
    if (count < 1) return kMsgNothingToMark;
    if (count > kDivideMaximumParts) return kMsgTooMany;
    for (long i = 0; i < count; ++i) {
      Point3 p;
      polar_point_into(c, first + i * step, r, p);
      p.z = c.z;
      out->push_back(p);
      if (angles) angles->push_back(normalize_angle(first + i * step + kPi / 2.0));
    }
    return 0;
  }
  std::vector<Piece> pieces;
  bool closed = false;
  if (type == kCoreLine) {
    Piece p;
    p.a = g_entity_point1;
    p.b = g_entity_point2;
    pieces.push_back(p);
  } else if (type == kCorePolyline) {
    if (!polyline_pieces(&pieces, &closed)) return 3;
  } else {
    return 3;
  }
  double length = 0.0;
  for (const Piece& p : pieces) length += p.length();
  if (length < kMinimumLength) return 3;
  double step = 0.0, first = 0.0;
  long count = 0;
  if (divide) {
    step = length / value;
    count = closed ? static_cast<long>(value) : static_cast<long>(value) - 1;
    first = closed ? 0.0 : step;
  } else {
    step = value;
    count = static_cast<long>(length / step + kCountSlack);
    // The same backward walk by length: a line of 10 measured by 3 from its far end starts at 10 -
    // 9 = 1, giving 1, 4 and 7.
    first = closed || from_start ? (closed ? 0.0 : step) : length - count * step;
  }
  if (count < 1) return kMsgNothingToMark;
  if (count > kDivideMaximumParts) return kMsgTooMany;
  for (long i = 0; i < count; ++i) {
    double direction = 0.0;
    out->push_back(point_along(pieces, first + i * step, &direction));
    if (angles) angles->push_back(direction);
  }
  return 0;
}

// Samples the current curve in density parts: density + 1 points for an open curve, density points
// for a closed one, whose first point is not repeated. An open curve needs a density of at least
// 2, or there are no inner marks and kMsgNothingToMark comes back.
int curve_sample_row(int density, std::vector<Point3>* out, int* closed, Point3* start, Point3* end) {
  out->clear();
  const EntityRecord& e = g_current_entity;
  const int type = e.type;
  if (type == kCorePoint) {
    *closed = -1;
    *start = *end = e.point1;
    // A point is repeated as often as an open curve has samples, so the two rows pair up one to
    // one.
    out->assign(static_cast<size_t>(density) + 1, e.point1);
    return 0;
  }
  if (type == kCoreCircle) {
    *closed = 1;
  } else if (type == kCoreLine) {
    *closed = 0;
    *start = g_entity_point1;
    *end = g_entity_point2;
  } else if (type == kCoreArc) {
    *closed = 0;
    const Point3 c{g_entity_centre.x, g_entity_centre.y, g_entity_elevation};
    polar_point_into(c, g_entity_start_angle, g_entity_radius, *start);
    polar_point_into(c, e.end_angle, g_entity_radius, *end);
    start->z = end->z = c.z;
  } else if (type == kCorePolyline) {
    const ObjectId id = g_current_entity_id;
    std::vector<Piece> pieces;
    bool is_closed = false;
    if (!polyline_pieces(&pieces, &is_closed)) return 3;
    // Finding the ends has read past the vertices, and curve_marker_points below needs the header
    // again.
    seek_current_entity(id);
    *closed = is_closed ? 1 : 0;
    *start = pieces.front().a;
    *end = is_closed ? pieces.front().a : pieces.back().b;
  } else {
    return 3;
  }
  std::vector<Point3> inner;
  const int rc = curve_marker_points(1, density, true, &inner);
  if (rc != 0) return rc;
  if (*closed == 1) {
    *out = inner;
    if (!out->empty()) *start = *end = out->front();
    return 0;
  }
  out->push_back(*start);
  out->insert(out->end(), inner.begin(), inner.end());
  out->push_back(*end);
  return 0;
}

// Takes the corners only, ignoring bulges, all at the header's elevation. Fewer than two corners
// answer 3, and the current entity is left past the vertices.
int polyline_vertex_row(std::vector<Point3>* out, int* closed) {
  out->clear();
  const EntityRecord& h = g_current_entity;
  if (h.type != kCorePolyline || (h.polyline_flags & (0x08 | 0x10 | 0x40))) return 3;
  *closed = (h.polyline_flags & 1) ? 1 : 0;
  const double z = h.elevation;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex)
    out->push_back(Point3{g_entity_point2.x, g_entity_point2.y, z});
  return out->size() < 2 ? 3 : 0;
}

void divide_command() { divide_or_measure(1); }
void measure_command() { divide_or_measure(0); }

void install_divide_measure_commands() {
  set_command_handler(kDivideCommandNumber, divide_handler);
  set_command_handler(kMeasureCommandNumber, measure_handler);
}

}  // namespace tracery
