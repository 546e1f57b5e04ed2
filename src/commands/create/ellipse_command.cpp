/*
 * Asks for the axes of an ellipse in one of three ways, collects the answers in one shared work
 * record and turns that record into a true ellipse object or a closed polyline of eight vertices.
 * Each way has to leave the centre, the end and direction of the first axis and both half lengths
 * in the record, because the ratio check and both output forms read them from there. Prompts that
 * measure from the centre first make it the last point, so the centre must be known before they
 * run. A prompt left unanswered ends the command before anything is appended.
 */
#include "commands/create/ellipse_command.h"

#include <cmath>

#include "bridge/ellipse_object.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/create/closed_shape_commands.h"
#include "commands/create/polyline_command.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

PolylineCurveFit g_ellipse_polyline_fit = nullptr;

namespace {

constexpr int kMsgIsoFirst = 1, kMsgFirst = 2, kMsgIsoKeywords = 3, kMsgKeywords = 4, kMsgOtherEnd = 5;
constexpr int kMsgCentre = 6, kMsgAxisEnd = 7, kMsgIsoCentre = 8, kMsgDiameterKeyword = 9, kMsgIsoRadius = 10;
constexpr int kMsgIsoDiameter = 11, kMsgRotationKeyword = 12, kMsgOtherAxis = 13, kMsgRotation = 14;
constexpr int kMsgIsoArcFirst = 28, kMsgArcFirst = 29, kMsgIsoArcKeywords = 30, kMsgArcKeywords = 31;
constexpr int kMsgArcStart = 32, kMsgArcEnd = 33;
// Keyword 3 has two meanings: the isometric circle under isometric snap, the arc at the first
// prompt without it. Tests of these numbers therefore have to consider the snap style as well.
constexpr int kKeywordCentre = 1, kKeywordIsocircle = 3;
// The arc keyword of the first prompt: after the isometric circle, or after the centre.
constexpr int kKeywordIsoArc = 4, kKeywordArc = 3;

// The direction of the isometric circle's major axis in each isometric plane (left, top,
// right): across the axis that stands out of the plane.
constexpr double kIsoPlaneAxisAngle[3] = {2.0 * kPi / 3.0, 0.0, kPi / 3.0};

// a is the half length along axis_angle and b the half length across it. b may be the longer one,
// since only their ratio is limited. p1 lies at distance a from the centre.
struct EllipseWork {
  Point3 centre{};
  Point3 p1{};
  // In radians, running from the centre towards p1.
  double axis_angle = 0.0;
  double a = 0.0;
  double b = 0.0;
  // The elliptical arc: asked for, and its start and end directions from the centre.
  bool arc = false;
  double start_angle = 0.0;
  double end_angle = 0.0;
};

EllipseWork g_work;

const char* message(int id) { return lookup_message(kClosedShapeMessageGroup, id); }

// Without a current coordinate system the ellipse lies at elevation 0.
double elevation() { return g_current_coordsys ? g_current_coordsys->elevation : 0.0; }

// A distance from the centre (a typed value or a point); false when the command ends.
bool ask_distance_from_centre(int prompt, const char* keywords, double* value, int* keyword) {
  show_prompt(message(prompt));
  InputRequest r{};
  r.flags = kInputFromLastPoint | kInputNoZero | kInputNoNegative | (keywords ? kInputKeywords : 0u);
  r.keywords = keywords;
  // The distance to a picked point is taken from the last point, so the centre has to be put there
  // before the call.
  g_last_point = g_work.centre;
  const int rc = get_distance(&r, nullptr, value, nullptr, nullptr, nullptr, nullptr);
  if (keyword) *keyword = rc > 0 ? rc : 0;
  // A keyword counts as an answer only when the caller gave a place to store it; otherwise nothing
  // but a value succeeds.
  return rc == kInputValue || (keyword && rc > 0);
}

// The other half axis, or the rotation about the first axis; false when not given.
bool ask_other_axis() {
  double b = 0.0;
  int keyword = 0;
  if (!ask_distance_from_centre(kMsgOtherAxis, message(kMsgRotationKeyword), &b, &keyword)) return false;
  if (keyword == 1) {
    show_prompt(message(kMsgRotation));
    InputRequest r{};
    g_last_point = g_work.centre;
    double rotation = 0.0;
    if (get_angle_measured(&r, &rotation) != kInputValue) return false;
    // A circle of radius a, turned about the first axis and seen from above, keeps a and has its
    // other half axis shortened by the cosine. With a = 10, a rotation of 60 degrees gives b = 5;
    // one of 90 degrees gives practically 0, which the ratio check in ellipse_command refuses.
    b = std::fabs(std::cos(rotation)) * g_work.a;
  } else if (keyword) {
    return false;
  }
  g_work.b = b;
  return true;
}

// The isometric circle about a centre: the ellipse a circle of the radius shows in the plane.
bool ask_isometric_circle() {
  show_prompt(message(kMsgIsoCentre));
  InputRequest c{};
  if (get_point(&c, &g_work.centre) != kInputValue) return false;
  double r = 0.0;
  int keyword = 0;
  if (!ask_distance_from_centre(kMsgIsoRadius, message(kMsgDiameterKeyword), &r, &keyword)) return false;
  if (keyword == 1) {
    double d = 0.0;
    if (!ask_distance_from_centre(kMsgIsoDiameter, nullptr, &d, nullptr)) return false;
    r = d / 2.0;
  } else if (keyword) {
    return false;
  }
  const ViewportRecord* v = g_current_viewport;
  // Without a viewport, or with a plane number outside 0 to 2, plane 0 is taken, which keeps the
  // table index in range.
  const int plane = v && v->isometric_plane >= 0 && v->isometric_plane <= 2 ? v->isometric_plane : 0;
  // In an isometric view a circle appears with half axes of about 1.2247 and 0.7071 times its
  // radius, so a radius of 10 gives 12.25 and 7.07.
  g_work.a = r * std::sqrt(1.5);
  g_work.b = r * std::sqrt(0.5);
  g_work.axis_angle = kIsoPlaneAxisAngle[plane] + (v ? v->snap_angle : 0.0) + g_user_frame_angle;
  // No axis end was picked in this way of input, so p1 is computed; both output forms need it.
  polar_point_into(g_work.centre, g_work.axis_angle, g_work.a, g_work.p1);
  return true;
}

// Appends one vertex after the polyline header. Its z stays 0 because the header carries the
// elevation, and the tangent direction is stored together with flag 2 or not at all.
void append_vertex(const Point3& at, double tangent, bool has_tangent) {
  begin_entity_bare(kCoreVertex);
  g_current_entity.point2 = Point3{at.x, at.y, 0.0};
  g_current_entity.vertex_start_width = 0.0;
  g_current_entity.vertex_end_width = 0.0;
  g_current_entity.bulge = 0.0;
  g_current_entity.vertex_flags = has_tangent ? 2 : 0;
  g_current_entity.tangent_direction = has_tangent ? normalize_angle(tangent) : 0.0;
  append_current_entity();
}

// The polyline form: eight vertices, an axis end every quarter turn and between them the points
// at parameter 45 degrees with the ellipse's direction there as their tangent.
void make_ellipse_polyline() {
  const EllipseWork& w = g_work;
  // Measured along its own axes, the point at parameter 45 degrees is (s*a, s*b) and the curve
  // runs there towards (-s*a, s*b). For a = 4 and b = 3 this gives d = 3.54, p = 36.87 degrees and
  // t1 = 143.13 degrees; the other three tangent points follow by symmetry.
  const double s = std::sin(kPi / 4.0);
  const double d = s * std::sqrt(w.a * w.a + w.b * w.b);
  const double p = std::atan2(s * w.b, s * w.a);
  const double t1 = std::atan2(s * w.b, -s * w.a);
  const double A = w.axis_angle;
  const double z = elevation();
  begin_entity(kCorePolyline);
  // Bit 1 closes the polyline, so the last vertex is joined to the first without repeating it.
  g_current_entity.polyline_flags = static_cast<int16_t>(1 | (g_polyline_linetype_continuous ? 128 : 0));
  for (int16_t& m : g_current_entity.mesh_counts) m = 0;
  for (int16_t& m : g_current_entity.mesh_densities) m = 0;
  g_current_entity.fit_type = 0;
  g_current_entity.start_width = g_current_entity.end_width = 0.0;
  g_current_entity.follow_flag = 1;
  g_current_entity.elevation = z;
  if (append_current_entity() != 0) return;
  // The vertices appended next become current in turn, so the header's id is kept for returning to
  // it.
  const ObjectId header = g_current_entity_id;
  Point3 at{};
  // The far end of the first axis is p1 mirrored through the centre.
  Point3 p2{2.0 * w.centre.x - w.p1.x, 2.0 * w.centre.y - w.p1.y, 0.0};
  append_vertex(w.p1, 0.0, false);
  polar_point_into(w.centre, A + p, d, at);
  append_vertex(at, t1 + A, true);
  polar_point_into(w.centre, A + kPi / 2.0, w.b, at);
  append_vertex(at, 0.0, false);
  polar_point_into(w.centre, A + kPi - p, d, at);
  // In the second quarter the curve runs the mirrored way: with a = 4 and b = 3 the tangent is
  // -143.13 degrees from the axis, to the left and down. The two points after p2 repeat the first
  // two tangents turned by half a turn.
  append_vertex(at, A - t1, true);
  append_vertex(p2, 0.0, false);
  polar_point_into(w.centre, A + kPi + p, d, at);
  append_vertex(at, t1 + A + kPi, true);
  polar_point_into(w.centre, A + 1.5 * kPi, w.b, at);
  append_vertex(at, 0.0, false);
  polar_point_into(w.centre, A + 2.0 * kPi - p, d, at);
  append_vertex(at, A - t1 + kPi, true);
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() != 0) return;
  seek_current_entity(header);
  if (g_ellipse_polyline_fit) {
    g_ellipse_polyline_fit();
    // The fit may leave another entity current, and the drawing below needs the header.
    seek_current_entity(header);
  }
  draw_current_object_into_views();
}

// The start and end directions of the elliptical arc, from the centre; false when the command
// ends.
bool ask_arc_angles() {
  for (int k = 0; k < 2; ++k) {
    show_prompt(message(k == 0 ? kMsgArcStart : kMsgArcEnd));
    InputRequest r{};
    r.flags = kInputFromLastPoint;
    g_last_point = g_work.centre;
    double angle = 0.0;
    if (get_angle_absolute(&r, &angle) != kInputValue) return false;
    (k == 0 ? g_work.start_angle : g_work.end_angle) = angle;
  }
  return true;
}

int ellipse_handler(int, const char*) {
  ellipse_command();
  return kCommandDone;
}

}  // namespace

void ellipse_command() {
  EllipseWork& w = g_work;
  // A fresh record keeps an arc request or axes of an earlier run from leaking into this one.
  w = EllipseWork{};
  begin_entity(kCoreCircle);
  const bool iso = g_current_viewport && g_current_viewport->snap_style != 0;
  Point3 first{};
  int answer = kInputValue;
  bool asked = false;
  if (g_ellipse_setting == 0) {
    // A true ellipse may be cut to an arc: the arc keyword asks the first prompt again, any
    // other answer is that prompt's answer.
    show_prompt(message(iso ? kMsgIsoArcFirst : kMsgArcFirst));
    InputRequest r{};
    r.flags = kInputKeywords;
    r.keywords = message(iso ? kMsgIsoArcKeywords : kMsgArcKeywords);
    answer = get_point(&r, &first);
    asked = answer != (iso ? kKeywordIsoArc : kKeywordArc);
    w.arc = !asked;
  }
  if (!asked) {
    show_prompt(message(iso ? kMsgIsoFirst : kMsgFirst));
    InputRequest r{};
    r.flags = kInputKeywords;
    r.keywords = message(iso ? kMsgIsoKeywords : kMsgKeywords);
    answer = get_point(&r, &first);
  }
  if (answer == kInputValue) {
    w.p1 = first;
    show_prompt(message(kMsgOtherEnd));
    InputRequest e{};
    e.flags = kInputBasePointShown;
    g_last_point = first;
    Point3 p2{};
    if (get_point_from_base(&e, &p2) != kInputValue) return;
    // For ends at (0,0) and (10,0) the centre is (5,0), a is 5 and the axis angle is 180 degrees,
    // because it points from the second end to the first.
    w.centre = Point3{(first.x + p2.x) / 2.0, (first.y + p2.y) / 2.0, first.z};
    w.axis_angle = angle_of(p2, first);
    w.a = planar_distance(w.centre, first);
    // Two equal points give a = 0 and end the command here, before the ratio divides by a. Written
    // this way the test also refuses a value that is not a number.
    if (!(w.a > 0.0) || !ask_other_axis()) return;
  } else if (answer == kKeywordCentre) {
    show_prompt(message(kMsgCentre));
    InputRequest c{};
    if (get_point(&c, &w.centre) != kInputValue) return;
    show_prompt(message(kMsgAxisEnd));
    InputRequest e{};
    e.flags = kInputBasePointShown;
    g_last_point = w.centre;
    if (get_point_from_base(&e, &w.p1) != kInputValue) return;
    w.axis_angle = angle_of(w.centre, w.p1);
    w.a = planar_distance(w.centre, w.p1);
    if (!(w.a > 0.0) || !ask_other_axis()) return;
  } else if (answer == kKeywordIsocircle && iso) {
    if (!ask_isometric_circle()) return;
  } else {
    return;
  }
  g_last_point = w.centre;
  const double ratio = w.b / w.a;
  // The shape is judged before the arc angles are asked and before an object is made, so a refused
  // ellipse leaves the drawing as it was.
  if (!(w.b > 0.0) || ratio < kEllipseRatioLow || ratio > kEllipseRatioHigh) return;
  if (g_ellipse_setting != 0) {
    make_ellipse_polyline();
  } else {
    if (w.arc && !ask_arc_angles()) return;
    const ObjectId made = w.arc ? create_elliptical_arc_object(w.centre, w.p1, w.b, elevation(), w.start_angle,
                                                               w.end_angle)
                                : create_ellipse_object(w.centre, w.p1, w.b, elevation());
    // A null id means that no object was made, so there is nothing to draw.
    if (!made.isNull()) draw_current_entity_into_views();
  }
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

void install_ellipse_command() { set_command_handler(kEllipseCommandNumber, ellipse_handler); }

void reset_ellipse_command_state() {
  g_work = EllipseWork{};
  // The fit routine is dropped too and has to be installed again, or later polylines stay
  // unfitted.
  g_ellipse_polyline_fit = nullptr;
}
TR_REGISTER_STATE_RESET(reset_ellipse_command_state, kResetRankProgram)

}  // namespace tracery
