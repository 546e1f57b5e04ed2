#include "commands/create/polyline_command.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/drag_loop.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_polyline_linetype_continuous = 0;

namespace {

// Messages of group 15.
constexpr int kMsgCentre = 1, kMsgIncludedAngle = 2, kMsgFirstPoint = 3, kMsgCurrentWidth = 4;
constexpr int kMsgCloseNeedsSegment = 6, kMsgStartHalfWidth = 7, kMsgEndHalfWidth = 8, kMsgNothingToUndo = 9;
constexpr int kMsgStartWidth = 10, kMsgEndWidth = 11, kMsgNextPoint = 12, kMsgLineKeywords = 13;
constexpr int kMsgLength = 14, kMsgArcEnd = 15, kMsgArcKeywords = 16, kMsgArcEndPoint = 17;
constexpr int kMsgRadius = 19, kMsgDirection = 22, kMsgSecondPoint = 24, kMsgNotInPlane = 29;
constexpr int kMsgOutlineFirst = 30, kMsgOutlineNext = 33, kMsgOutlineLineKeywords = 34;
constexpr int kMsgOutlineArcEnd = 31, kMsgOutlineArcKeywords = 32;

// The options the segment prompts share.
enum Option { kOptionNone = 0, kOptionClose, kOptionHalfWidth, kOptionUndo, kOptionWidth };
// Line mode (message 13): Arc Close Halfwidth Length Undo Width.
enum LineKeyword { kLineArc = 1, kLineClose, kLineHalfWidth, kLineLength, kLineUndo, kLineWidth };
// Arc mode (message 16): Angle CLose CEnter Halfwidth Direction Line Radius Second Undo Width.
enum ArcKeyword {
  kArcAngle = 1, kArcClose, kArcCentre, kArcHalfWidth, kArcDirection, kArcLine, kArcRadius, kArcSecond, kArcUndo,
  kArcWidth
};
// What one segment prompt gave.
enum SegmentResult { kSegmentMade, kSegmentAgain, kSegmentEnd, kSegmentOption };

constexpr int kModeLine = 1;
constexpr int kModeArc = 8;
// The view-independent tolerances of the command: a squared distance below which the closing
// arc is straight, a bulge below which a segment is straight, and the plane test of the
// direction.
constexpr double kClosePointToleranceSq = 1e-18;
constexpr double kBulgeTolerance = 1e-12;
constexpr double kPlaneTolerance = 1e-9;

struct PolylineWork {
  int mode_arg = 0;
  ObjectId header_id;
  ObjectId open_id;  // the vertex worked on
  int vertex_count = 0;
  int segment_mode = kModeLine;
  int redraw = 0;
  Point3 first{};
  Point3 segment_start{};
  double start_width = 0.0;  // the open vertex's widths: those of the next segment
  double end_width = 0.0;
  double elevation = 0.0;
  // The vertices stored so far (the open one last) with the bulges of their segments.
  struct Corner {
    ObjectId id;
    Point3 at;
    double bulge;
  };
  std::vector<Corner> corners;
};

PolylineWork g_work;

const char* message(int id) { return lookup_message(kPolylineMessageGroup, id); }
bool outline() { return g_work.mode_arg != 0; }

void draw_current() {
  if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
}

void update_listing() {
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

Vector3 world_to_normal_vector(const Vector3& v) {
  Point3 a, o;
  world_to_normal_point(v, a);
  world_to_normal_point(Point3{0.0, 0.0, 0.0}, o);
  Vector3 d;
  vec_sub(d, a, o);
  return d;
}

double x_axis_angle() {
  Point3 x, o;
  user_to_normal_point(Point3{1.0, 0.0, 0.0}, x);
  user_to_normal_point(Point3{0.0, 0.0, 0.0}, o);
  return std::atan2(x.y - o.y, x.x - o.x);
}

double current_direction() {
  const LineContinuation& c = g_line_continuation;
  if (c.type == 0) return x_axis_angle();
  const Vector3 d = world_to_normal_vector(c.direction);
  if (std::fabs(d.z) > kPlaneTolerance) {
    print_message("%s\n", message(kMsgNotInPlane));
    return x_axis_angle();
  }
  return std::atan2(d.y, d.x);
}

// The continuation of the next line or arc: the end point (normal frame) and the direction
// (an angle in the plane) turned into a world unit vector.
void set_continuation(int type, const Point3& end, double angle) {
  Vector3 d{std::cos(angle), std::sin(angle), 0.0};
  Vector3 world;
  normal_to_world_vector(d, world);
  g_line_continuation.type = static_cast<int16_t>(type);
  g_line_continuation.point = end;
  g_line_continuation.direction = world;
}

double angle_between(const Point3& a, const Point3& b) { return std::atan2(b.y - a.y, b.x - a.x); }
double distance_sq(const Point3& a, const Point3& b) {
  return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}
// The angle in (-pi, pi].
double signed_angle(double a) {
  a = std::fmod(a, kTwoPi);
  if (a > kPi) a -= kTwoPi;
  if (a <= -kPi) a += kTwoPi;
  return a;
}

// Bulges of the arc constructions; false when the construction is refused.
bool bulge_from_tangent(const Point3& p1, double direction, const Point3& p3, double* bulge) {
  if (distance_sq(p1, p3) <= kClosePointToleranceSq) return false;
  const double delta = signed_angle(angle_between(p1, p3) - direction);
  if (std::fabs(delta) >= kPi - 1e-12) return false;
  *bulge = std::tan(delta / 2.0);
  return true;
}

bool bulge_from_centre(const Point3& p1, const Point3& centre, const Point3& toward, Point3* end, double* bulge) {
  const double r = std::sqrt(distance_sq(centre, p1));
  if (!(r > 0.0) || distance_sq(centre, toward) <= kClosePointToleranceSq) return false;
  const double a0 = angle_between(centre, p1);
  const double a1 = angle_between(centre, toward);
  double included = std::fmod(a1 - a0, kTwoPi);
  if (included <= 0.0) included += kTwoPi;
  *end = Point3{centre.x + r * std::cos(a1), centre.y + r * std::sin(a1), p1.z};
  *bulge = std::tan(included / 4.0);
  return true;
}

bool bulge_from_radius(const Point3& p1, double direction, double radius, const Point3& p3, double* bulge) {
  const double chord = std::sqrt(distance_sq(p1, p3));
  if (!(chord > 0.0) || !(radius > 0.0) || chord > 2.0 * radius) return false;
  const double included = 2.0 * std::asin(chord / (2.0 * radius));
  // Counter-clockwise when the end lies left of the current direction.
  const double side = std::cos(direction) * (p3.y - p1.y) - std::sin(direction) * (p3.x - p1.x);
  *bulge = (side >= 0.0 ? 1.0 : -1.0) * std::tan(included / 4.0);
  return true;
}

bool bulge_from_three_points(const Point3& p1, const Point3& p2, const Point3& p3, double* bulge) {
  const double ax = p2.x - p1.x, ay = p2.y - p1.y, bx = p3.x - p1.x, by = p3.y - p1.y;
  const double d = 2.0 * (ax * by - ay * bx);
  if (std::fabs(d) < 1e-12) return false;
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
  const Point3 c{p1.x + (by * a2 - ay * b2) / d, p1.y + (ax * b2 - bx * a2) / d, p1.z};
  const double a0 = angle_between(c, p1), a1 = angle_between(c, p3);
  double included;
  if (d > 0.0) {
    included = std::fmod(a1 - a0, kTwoPi);
    if (included <= 0.0) included += kTwoPi;
  } else {
    included = std::fmod(a0 - a1, kTwoPi);
    if (included <= 0.0) included += kTwoPi;
    included = -included;
  }
  *bulge = std::tan(included / 4.0);
  return true;
}

// The direction at the end of a segment from a to b with the bulge.
double end_direction(const Point3& a, const Point3& b, double bulge) {
  return angle_between(a, b) + 2.0 * std::atan(bulge);
}

// ---- Writing the polyline ----------------------------------------------------------------

void fill_vertex_record(const Point3& at, double start_width, double end_width, double bulge) {
  g_current_entity.point2 = Point3{at.x, at.y, 0.0};
  g_current_entity.vertex_start_width = start_width;
  g_current_entity.vertex_end_width = end_width;
  g_current_entity.bulge = bulge;
  g_current_entity.vertex_flags = 0;
  g_current_entity.tangent_direction = 0.0;
}

// Appends a vertex at the point; false when it could not be appended.
bool append_vertex(const Point3& at, double start_width, double end_width) {
  begin_entity_bare(kCoreVertex);
  fill_vertex_record(at, start_width, end_width, 0.0);
  if (append_current_entity() != 0) return false;
  draw_current();
  g_work.open_id = g_current_entity_id;
  g_work.corners.push_back({g_work.open_id, at, 0.0});
  return true;
}

// Writes the open vertex's widths and bulge back.
void write_open_vertex(double bulge) {
  seek_current_entity(g_work.open_id);
  fill_vertex_record(g_work.corners.back().at, g_work.start_width, g_work.end_width, bulge);
  update_current_entity();
  g_work.corners.back().bulge = bulge;
}

void write_header_widths(double start_width, double end_width) {
  seek_current_entity(g_work.header_id);
  g_current_entity.start_width = start_width;
  g_current_entity.end_width = end_width;
  update_current_entity();
}

// One accepted segment from the open vertex to the point with the bulge.
void accept_segment(const Point3& to, double bulge) {
  if (g_work.vertex_count == 1) write_header_widths(g_work.start_width, g_work.end_width);
  write_open_vertex(bulge);
  if (g_work.segment_mode == kModeLine && (g_work.start_width != 0.0 || g_work.end_width != 0.0)) g_work.redraw = 1;
  // The arc was drawn as the chord of the vertex appended without its bulge.
  if (std::fabs(bulge) > kBulgeTolerance) g_work.redraw = 1;
  const Point3 from = g_work.segment_start;
  g_work.start_width = g_work.end_width;
  g_work.segment_start = Point3{to.x, to.y, g_work.elevation};
  if (!append_vertex(g_work.segment_start, g_work.start_width, g_work.end_width)) return;
  ++g_work.vertex_count;
  set_continuation(std::fabs(bulge) > kBulgeTolerance ? kCoreArc : kCoreLine, g_work.segment_start,
                   end_direction(from, to, bulge));
  g_last_point = g_work.segment_start;
  update_listing();
}

// ---- Input -------------------------------------------------------------------------------

// A point of the segment prompts; the input result.
int ask_point(int prompt, const char* keywords, uint32_t flags, Point3* out, bool rubber_band) {
  InputRequest r{};
  r.flags = flags | (keywords ? kInputKeywords : 0);
  r.keywords = keywords;
  show_prompt(message(prompt));
  g_last_point = g_work.segment_start;
  return rubber_band ? get_point_from_base(&r, out) : get_point(&r, out);
}

// ---- The arc segment's preview -------------------------------------------------------------

// How the arc of the segment being asked follows the pointer: its end is the pointer, and the
// bulge comes from what is known already.
enum ArcPreviewKind { kPreviewTangent, kPreviewAngle, kPreviewCentre, kPreviewRadius, kPreviewThreePoints };
struct ArcPreview {
  ArcPreviewKind kind = kPreviewTangent;
  Point3 start{};
  double direction = 0.0;  // tangent: the start direction; radius: the direction the side is taken from
  double bulge = 0.0;      // angle: the bulge of the included angle
  double radius = 0.0;
  Point3 other{};          // centre: the centre; three points: the second point
};
ArcPreview g_arc_preview;

// The chords the preview draws an arc with.
constexpr int kArcPreviewChords = 32;

void draw_arc_preview(const Point3& at) {
  const ArcPreview& a = g_arc_preview;
  Point3 end{at.x, at.y, a.start.z};
  double bulge = a.bulge;
  bool ok = true;
  switch (a.kind) {
    case kPreviewTangent: ok = bulge_from_tangent(a.start, a.direction, end, &bulge); break;
    case kPreviewAngle: ok = distance_sq(a.start, end) > kClosePointToleranceSq; break;
    case kPreviewCentre: ok = bulge_from_centre(a.start, a.other, at, &end, &bulge); break;
    case kPreviewRadius: ok = bulge_from_radius(a.start, a.direction, a.radius, end, &bulge); break;
    case kPreviewThreePoints: ok = bulge_from_three_points(a.start, a.other, end, &bulge); break;
  }
  if (!ok) {
    // No arc there: the chord shows where the pointer is.
    draw_line_preview(a.start, end);
    return;
  }
  Point3 points[kArcPreviewChords + 1];
  const double included = 4.0 * std::atan(bulge);
  const double half_chord = std::sqrt(distance_sq(a.start, end)) / 2.0;
  if (std::fabs(bulge) <= kBulgeTolerance || half_chord <= 0.0) {
    draw_line_preview(a.start, end);
    return;
  }
  // The centre lies left of the chord by half the chord over the tangent of half the angle.
  const double h = half_chord / std::tan(included / 2.0);
  const double ux = (end.x - a.start.x) / (2.0 * half_chord), uy = (end.y - a.start.y) / (2.0 * half_chord);
  const Point3 centre{(a.start.x + end.x) / 2.0 - uy * h, (a.start.y + end.y) / 2.0 + ux * h, a.start.z};
  const double r = std::sqrt(distance_sq(centre, a.start));
  const double a0 = angle_between(centre, a.start);
  for (int i = 0; i <= kArcPreviewChords; ++i) {
    const double t = a0 + included * i / kArcPreviewChords;
    points[i] = Point3{centre.x + r * std::cos(t), centre.y + r * std::sin(t), a.start.z};
  }
  points[kArcPreviewChords] = end;
  draw_path_preview(points, kArcPreviewChords + 1, 0);
}

// The end point of an arc segment, the arc following the pointer as the preview says.
int ask_arc_end(int prompt, const char* keywords, uint32_t flags, Point3* out, const ArcPreview& preview) {
  InputRequest r{};
  r.flags = flags | (keywords ? kInputKeywords : 0);
  r.keywords = keywords;
  show_prompt(message(prompt));
  g_last_point = g_work.segment_start;
  const ArcPreview outer = g_arc_preview;
  g_arc_preview = preview;
  const int rc = drag_point_answer(&r, out, 1, draw_arc_preview);
  g_arc_preview = outer;
  return rc;
}

ArcPreview arc_preview(ArcPreviewKind kind, const Point3& start) {
  ArcPreview p;
  p.kind = kind;
  p.start = start;
  return p;
}

// The widths prompts: empty keeps the value, no negative. The input result.
int ask_width(int prompt, double* value) {
  char text[64];
  format_real(make_format_word(kFormatDistance, 0), text, sizeof text, value, 20);
  prompt_with_default(message(prompt), text);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  double answer = *value;
  const int rc = get_distance_value(&r, &answer);
  if (rc == kInputValue) *value = answer;
  return rc;
}

// Asks the two values; false when cancelled.
bool ask_two_widths(int first_prompt, double* first, int second_prompt, double* second) {
  if (ask_width(first_prompt, first) == kInputCancelled) return false;
  *second = *first;
  return ask_width(second_prompt, second) != kInputCancelled;
}

// The result of a prompt's answer that is no value: an empty answer or a cancel ends the
// polyline.
SegmentResult ended(int rc) { return rc == kInputEmpty || rc == kInputCancelled ? kSegmentEnd : kSegmentAgain; }
// A sub-prompt: a cancel ends the polyline, anything else but a value asks the segment again.
SegmentResult sub_ended(int rc) { return rc == kInputCancelled ? kSegmentEnd : kSegmentAgain; }

// A line segment: kSegmentMade with the point in *to, or what else was answered.
SegmentResult line_segment(Point3* to, Option* option) {
  const int rc = ask_point(outline() ? kMsgOutlineNext : kMsgNextPoint,
                           message(outline() ? kMsgOutlineLineKeywords : kMsgLineKeywords),
                           kInputEmptyAllowed | kInputBasePointShown, to, true);
  if (rc == kInputValue) return kSegmentMade;
  switch (rc) {
    case kLineArc: g_work.segment_mode = kModeArc; return kSegmentAgain;
    case kLineClose: *option = kOptionClose; return kSegmentOption;
    case kLineHalfWidth: *option = kOptionHalfWidth; return kSegmentOption;
    case kLineUndo: *option = kOptionUndo; return kSegmentOption;
    case kLineWidth: *option = kOptionWidth; return kSegmentOption;
    case kLineLength: {
      show_prompt(message(kMsgLength));
      InputRequest r{};
      double length = 0.0;
      const int got = get_distance_value(&r, &length);
      if (got != kInputValue) return sub_ended(got);
      const double d = current_direction();
      *to = Point3{g_work.segment_start.x + length * std::cos(d), g_work.segment_start.y + length * std::sin(d),
                   g_work.elevation};
      return kSegmentMade;
    }
    default: return ended(rc);
  }
}

// An arc segment: kSegmentMade with the end point and bulge, or what else was answered.
SegmentResult arc_segment(Point3* to, double* bulge, Option* option) {
  const Point3 p1 = g_work.segment_start;
  double direction = current_direction();
  ArcPreview tangent = arc_preview(kPreviewTangent, p1);
  tangent.direction = direction;
  const int rc = ask_arc_end(outline() ? kMsgOutlineArcEnd : kMsgArcEnd,
                             message(outline() ? kMsgOutlineArcKeywords : kMsgArcKeywords),
                             kInputEmptyAllowed | kInputBasePointShown, to, tangent);
  auto made = [](bool ok) { return ok ? kSegmentMade : kSegmentAgain; };
  if (rc == kInputValue) return made(bulge_from_tangent(p1, direction, *to, bulge));
  int got = 0;
  switch (rc) {
    case kArcClose: *option = kOptionClose; return kSegmentOption;
    case kArcHalfWidth: *option = kOptionHalfWidth; return kSegmentOption;
    case kArcUndo: *option = kOptionUndo; return kSegmentOption;
    case kArcWidth: *option = kOptionWidth; return kSegmentOption;
    case kArcLine: g_work.segment_mode = kModeLine; return kSegmentAgain;
    case kArcAngle: {
      show_prompt(message(kMsgIncludedAngle));
      InputRequest r{};
      r.flags = kInputNoZero;
      double angle = 0.0, raw = 0.0;
      if ((got = get_checked_angle(&r, &angle, &raw)) != kInputValue) return sub_ended(got);
      angle = signed_angle(raw);
      if (std::fabs(angle) < 1e-12) return kSegmentAgain;
      ArcPreview by_angle = arc_preview(kPreviewAngle, p1);
      by_angle.bulge = std::tan(angle / 4.0);
      if ((got = ask_arc_end(kMsgArcEndPoint, nullptr, kInputBasePointShown, to, by_angle)) != kInputValue)
        return sub_ended(got);
      *bulge = std::tan(angle / 4.0);
      return kSegmentMade;
    }
    case kArcCentre: {
      Point3 centre, toward;
      if ((got = ask_point(kMsgCentre, nullptr, 0, &centre, false)) != kInputValue) return sub_ended(got);
      ArcPreview about = arc_preview(kPreviewCentre, p1);
      about.other = centre;
      if ((got = ask_arc_end(kMsgArcEndPoint, nullptr, kInputBasePointShown, &toward, about)) != kInputValue)
        return sub_ended(got);
      return made(bulge_from_centre(p1, centre, toward, to, bulge));
    }
    case kArcDirection: {
      show_prompt(message(kMsgDirection));
      InputRequest r{};
      g_last_point = p1;
      if ((got = get_angle_absolute(&r, &direction)) != kInputValue) return sub_ended(got);
      ArcPreview directed = arc_preview(kPreviewTangent, p1);
      directed.direction = direction;
      if ((got = ask_arc_end(kMsgArcEndPoint, nullptr, kInputBasePointShown, to, directed)) != kInputValue)
        return sub_ended(got);
      return made(bulge_from_tangent(p1, direction, *to, bulge));
    }
    case kArcRadius: {
      show_prompt(message(kMsgRadius));
      InputRequest r{};
      r.flags = kInputNoZero | kInputNoNegative;
      double radius = 0.0;
      if ((got = get_distance_value(&r, &radius)) != kInputValue) return sub_ended(got);
      ArcPreview sized = arc_preview(kPreviewRadius, p1);
      sized.direction = direction;
      sized.radius = radius;
      if ((got = ask_arc_end(kMsgArcEndPoint, nullptr, kInputBasePointShown, to, sized)) != kInputValue)
        return sub_ended(got);
      return made(bulge_from_radius(p1, direction, radius, *to, bulge));
    }
    case kArcSecond: {
      Point3 p2;
      if ((got = ask_point(kMsgSecondPoint, nullptr, kInputBasePointShown, &p2, true)) != kInputValue)
        return sub_ended(got);
      ArcPreview through = arc_preview(kPreviewThreePoints, p1);
      through.other = p2;
      if ((got = ask_arc_end(kMsgArcEndPoint, nullptr, kInputBasePointShown, to, through)) != kInputValue)
        return sub_ended(got);
      return made(bulge_from_three_points(p1, p2, *to, bulge));
    }
    default: return ended(rc);
  }
}

// Takes the last segment back: the open vertex is erased and the one before it is open again.
void undo_segment() {
  TR_ASSERT(g_work.vertex_count >= 2);
  seek_current_entity(g_work.open_id);
  TR_ASSERT(g_current_entity.type == kCoreVertex);
  erase_current_entity_plain();
  g_work.corners.pop_back();
  --g_work.vertex_count;
  g_work.redraw = 1;
  const PolylineWork::Corner& open = g_work.corners.back();
  g_work.open_id = open.id;
  g_work.segment_start = open.at;
  g_work.segment_mode = kModeLine;
  // The open vertex keeps the widths it had for the segment taken back.
  seek_current_entity(open.id);
  g_work.start_width = g_current_entity.vertex_start_width;
  g_work.end_width = g_current_entity.vertex_end_width;
  if (g_work.corners.size() < 2) {
    g_line_continuation.type = 0;
  } else {
    const PolylineWork::Corner& before = g_work.corners[g_work.corners.size() - 2];
    const bool arc = std::fabs(before.bulge) > kBulgeTolerance;
    if (arc) g_work.segment_mode = kModeArc;
    set_continuation(arc ? kCoreArc : kCoreLine, open.at, end_direction(before.at, open.at, before.bulge));
  }
  g_last_point = g_work.segment_start;
  update_listing();
}

void finish(bool closing) {
  if (g_work.vertex_count < 2) {
    // Fewer than two vertices make no polyline: the header and its vertex go again.
    erase_pending_complex_in_space();
    if (!outline()) {
      record_undo(0, &g_polyline_width, sizeof g_polyline_width, 1);
      g_polyline_width = g_work.end_width;
    }
    update_listing();
    return;
  }
  double closing_bulge = 0.0;
  if (closing) {
    const Point3 first = g_work.first;
    if (g_work.segment_mode == kModeArc) {
      if (distance_sq(g_work.segment_start, first) < kClosePointToleranceSq ||
          !bulge_from_tangent(g_work.segment_start, current_direction(), first, &closing_bulge))
        closing_bulge = 0.0;
    }
    set_continuation(std::fabs(closing_bulge) > kBulgeTolerance ? kCoreArc : kCoreLine, first,
                     end_direction(g_work.segment_start, first, closing_bulge));
  }
  write_open_vertex(closing_bulge);
  begin_entity_bare(kCoreSequenceEnd);
  ObjectId sequence_end;
  if (append_current_entity() == 0) {
    sequence_end = g_current_entity_id;
    draw_current();
  }
  // Each part was drawn as it was appended, before its widths, its bulge or the closing were
  // known: the polyline goes from the views and is drawn again whole, as a regeneration draws
  // it.
  if (g_work.redraw) {
    erase_entity_from_views(g_work.header_id, 0);
    for (const PolylineWork::Corner& c : g_work.corners) erase_entity_from_views(c.id, 0);
    if (!sequence_end.isNull()) erase_entity_from_views(sequence_end, 0);
  }
  seek_current_entity(g_work.header_id);
  if (closing) {
    g_current_entity.polyline_flags |= 1;
    update_current_entity();
  }
  // The polyline draws itself whole: the header, its vertices and the sequence end, which is
  // left current.
  if (g_work.redraw && !sequence_end.isNull()) {
    seek_current_entity(g_work.header_id);
    draw_current_object_into_views();
  }
  if (!outline()) {
    record_undo(0, &g_polyline_width, sizeof g_polyline_width, 1);
    g_polyline_width = g_work.end_width;
  }
  update_listing();
}

}  // namespace

ObjectId polyline_command(int mode) {
  g_work = PolylineWork{};
  g_work.mode_arg = mode;
  Point3 first;
  {
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInput3dPoint;
    show_prompt(message(mode > 0 ? kMsgOutlineFirst : kMsgFirstPoint));
    if (get_point(&r, &first) != kInputValue) return kNullId;
  }
  g_work.elevation = first.z;
  const double width = mode == 0 ? g_polyline_width : 0.0;
  if (mode == 0) {
    char text[64];
    format_real(make_format_word(kFormatDistance, 0), text, sizeof text, &width, 20);
    char line[160];
    std::snprintf(line, sizeof line, message(kMsgCurrentWidth), text);
    print_message("%s\n", line);
  }
  begin_entity(kCorePolyline);
  g_current_entity.polyline_flags = g_polyline_linetype_continuous ? 128 : 0;
  for (int16_t& w : g_current_entity.mesh_counts) w = 0;
  for (int16_t& w : g_current_entity.mesh_densities) w = 0;
  g_current_entity.fit_type = 0;
  g_current_entity.start_width = width;
  g_current_entity.end_width = width;
  g_current_entity.follow_flag = 1;
  g_current_entity.elevation = g_work.elevation;
  if (append_current_entity() != 0) return kNullId;
  draw_current();
  g_work.header_id = g_current_entity_id;
  g_work.vertex_count = 1;
  g_work.segment_mode = kModeLine;
  g_work.start_width = g_work.end_width = width;
  g_work.first = g_work.segment_start = Point3{first.x, first.y, g_work.elevation};
  g_work.redraw = g_polyline_linetype_continuous ? 1 : 0;
  if (!append_vertex(g_work.segment_start, width, width)) {
    erase_pending_complex_in_space();
    return g_work.header_id;
  }
  g_last_point = g_work.segment_start;
  bool closing = false;
  for (;;) {
    Point3 to;
    double bulge = 0.0;
    Option option = kOptionNone;
    const SegmentResult result =
        g_work.segment_mode == kModeArc ? arc_segment(&to, &bulge, &option) : line_segment(&to, &option);
    if (result == kSegmentMade) {
      accept_segment(to, bulge);
      continue;
    }
    if (result == kSegmentEnd) break;
    if (result == kSegmentAgain) continue;
    if (option == kOptionClose) {
      if (g_work.vertex_count > 1) {
        closing = true;
        g_work.redraw = 1;
        break;
      }
      report_input_error(message(kMsgCloseNeedsSegment));
    } else if (option == kOptionHalfWidth) {
      double start = g_work.end_width / 2.0, end = 0.0;
      if (!ask_two_widths(kMsgStartHalfWidth, &start, kMsgEndHalfWidth, &end)) break;
      g_work.start_width = 2.0 * start;
      g_work.end_width = 2.0 * end;
    } else if (option == kOptionUndo) {
      if (g_work.vertex_count > 1) undo_segment();
      else report_input_error(message(kMsgNothingToUndo));
    } else if (option == kOptionWidth) {
      double start = g_work.end_width, end = 0.0;
      if (!ask_two_widths(kMsgStartWidth, &start, kMsgEndWidth, &end)) break;
      g_work.start_width = start;
      g_work.end_width = end;
    }
  }
  finish(closing);
  return g_work.header_id;
}

int polyline_command_handler(int, const char*) {
  polyline_command(0);
  return kCommandDone;
}

void install_polyline_command() { set_command_handler(kPolylineCommandNumber, polyline_command_handler); }

void reset_polyline_command_state() {
  g_work = PolylineWork{};
  g_arc_preview = ArcPreview{};
  g_polyline_linetype_continuous = 0;
}
TR_REGISTER_STATE_RESET(reset_polyline_command_state, kResetRankProgram)

}  // namespace tracery
