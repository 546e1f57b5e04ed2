/*
 * Joins two picked objects with an arc or a bevel line and keeps the settings that shape the
 * joint. corner_command runs the dialogue for both commands: keywords change settings or take a
 * whole polyline, and two picks are then sent to the routine for their pair of types. Two lines
 * are solved here in a plane of their own: classify_line_pair finds the plane,
 * find_corner_of_lines the corner and the end of each line that moves, and the arc or chamfer
 * routine the new ends. The shared CornerLine array carries these results, so that order is fixed.
 * Entities change only after the geometry has succeeded.
 */
#include "commands/edit/fillet_chamfer_command.h"

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/transform_selection.h"
#include "commands/edit/trim_extend_command.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

// 0 builds the chamfer from two distances, 1 from a length on the first line and an angle there.
// With another value the chamfer command ends before its first prompt.
int16_t g_chamfer_method = 0;
// Nonzero takes the picked objects to the joint, 0 leaves them as they are. corner_command turns
// it into a trim code with one bit for each object: 1 for the first, 2 for the second.
int16_t g_trim_mode = 1;

namespace {

// Messages of group 177.
constexpr int kMsgFilletKeywords = 2, kMsgFilletFirst = 3, kMsgChamferKeywords = 4;
constexpr int kMsgChamferFirst = 5, kMsgFilletSecond = 6, kMsgChamferSecond = 7;
constexpr int kMsgSegmentRefused = 16, kMsgSegmentOf3d = 18, kMsgCannotTake = 21, kMsgFilletWord = 22, kMsgChamferWord = 23, kMsgFilletExtra = 24;
constexpr int kMsgFilletRound = 25, kMsgChamferRound = 26, kMsgBlockWord = 27;
constexpr int kMsgOutsideLimits = 31, kMsgFilletNoun = 32, kMsgChamferNoun = 33, kMsgBeyondKept = 34;
constexpr int kMsgFilletTooLarge = 35, kMsgChamferTooLarge = 36, kMsgParallel = 37;
constexpr int kMsgRadiusPrompt = 40, kMsgDistancePrompt = 41, kMsgSecondWord = 42, kMsgFirstWord = 43;
constexpr int kMsgFilletSettingsNoTrim = 58, kMsgFilletSettingsTrim = 59, kMsgFilletPairRefused = 60;
constexpr int kMsgChamferSettings = 61;  // 61..64 by trim mode and method
constexpr int kMsgZeroLength = 68, kMsgCollinear = 69, kMsgNotPlanar = 70, kMsgLengthPrompt = 71;
constexpr int kMsgAnglePrompt = 72, kMsgAngleDoesNotFit = 73, kMsgTrimKeywords = 74, kMsgTrimPromptOff = 75;
constexpr int kMsgTrimPromptOn = 76, kMsgMethodKeywords = 77, kMsgMethodPromptDistances = 78;
constexpr int kMsgMethodPromptAngle = 79, kMsgChamferPairRefused = 82, kMsgFilletSame = 83, kMsgChamferSame = 84;
constexpr int kMsgParallelBehind = 91;

// Coordinates closer than this (relative to the largest) are one; cross products of unit
// directions below the small tolerance are parallel; a new end may lie this factor of the kept
// length beyond the kept end.
constexpr double kLengthTolerance = 1e-10;
constexpr double kSmall = 1e-10;
constexpr double kResultFactor = 1e-10;

const char* message(int id) { return lookup_message(kCornerMessageGroup, id); }
void say(int id) { print_message("%s\n", message(id)); }

double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(const Vector3& a, const Vector3& b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const Vector3& a) { return std::sqrt(dot(a, a)); }
// A vector without length comes back unchanged, which avoids a division by zero; its cross
// products then stay below the tolerance.
Vector3 unit(const Vector3& a) {
  const double l = norm(a);
  return l > 0.0 ? Vector3{a.x / l, a.y / l, a.z / l} : a;
}
Vector3 minus(const Point3& a, const Point3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Blanks in front of the number are skipped so that it sits close in the prompt; the return copies
// the text out of the local buffer.
std::string real_text(double value, int kind = kFormatDistance) {
  char buffer[64];
  format_real(kind, buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}
// Angles are kept in radians and shown in degrees: 0.785398 reads 45.
std::string degrees_text(double radians) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", radians * 180.0 / kPi);
  return buffer;
}

}  // namespace

// Tells how two segments lie in space: 5 when one has no length, 6 when both are on one line, 3
// when they are parallel and apart, 7 when they share a plane at an angle, 8 when no plane holds
// both. The normal is written for 3 and 7 only, and its sign depends on the order of the points.
int classify_line_pair(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1, Vector3* normal) {
  double largest = 0.0;
  for (const Point3* p : {&a0, &a1, &b0, &b1})
    largest = std::fmax(largest, std::fmax(std::fabs(p->x), std::fmax(std::fabs(p->y), std::fabs(p->z))));
  // The tolerance grows with the coordinates but never drops below 1e-10: a largest coordinate of
  // 5000 gives 5e-7, one of 0.2 still 1e-10.
  const double t = kLengthTolerance * std::fmax(1.0, largest);
  const auto same = [t](const Point3& p, const Point3& q) {
    return std::fabs(p.x - q.x) < t && std::fabs(p.y - q.y) < t && std::fabs(p.z - q.z) < t;
  };
  if (same(a0, a1) || same(b0, b1)) return 5;
  const Vector3 u = unit(minus(a1, a0)), v = unit(minus(b1, b0));
  const Vector3 uv = cross(u, v);
  // With a common first point the joining direction w below would have no length, so this case is
  // settled from the two line directions alone.
  if (same(a0, b0)) {
    if (norm(uv) < kSmall) return 6;
    *normal = unit(uv);
    return 7;
  }
  const Vector3 w = unit(minus(b0, a0));
  // Both products are at right angles to w, so they are parallel when one plane holds everything.
  // For (0,0,0)-(10,0,0) and (5,-5,0)-(5,5,0) both are about (0,0,-0.707), which gives 7 with the
  // normal (0,0,-1); raising the second line by 1 turns them apart and gives 8.
  const Vector3 vw = cross(v, w), uw = cross(u, w);
  if (norm(uv) < kSmall) {
    if (norm(vw) >= kSmall && norm(uw) >= kSmall) {
      *normal = unit(vw);
      return 3;
    }
    return 6;
  }
  // When w runs along one of the lines, a product vanishes. The two lines then surely meet, and
  // the normal comes from u and v instead.
  if (norm(vw) >= kSmall && norm(uw) >= kSmall) {
    if (norm(cross(unit(vw), unit(uw))) >= kSmall) return 8;
    *normal = unit(vw);
    return 7;
  }
  *normal = unit(uv);
  return 7;
}

// Works on the lines as if they had no ends. On success dx, dy and angle of each line point from
// its moving end to its kept end, away from the corner, and the arc and chamfer routines rely on
// that; the end points themselves are still the old ones. A null direct means that no pick decides
// a side. On 3 the corner is not written.
int find_corner_of_lines(CornerLine lines[2], const bool direct[2], const Point3 picks[2], Point3* corner) {
  for (int i = 0; i < 2; ++i) {
    lines[i].dx = lines[i].x[1] - lines[i].x[0];
    lines[i].dy = lines[i].y[1] - lines[i].y[0];
    lines[i].angle = std::atan2(lines[i].dy, lines[i].dx);
  }
  const CornerLine& a = lines[0];
  const CornerLine& b = lines[1];
  const double den = a.dx * b.dy - a.dy * b.dx;
  const double scale = std::hypot(a.dx, a.dy) * std::hypot(b.dx, b.dy);
  // den is the sine of the angle between the lines times both lengths, so measuring it against
  // their product makes the parallel test independent of how long the lines are.
  if (scale == 0.0 || std::fabs(den) <= kSmall * scale) return 3;
  // t is the corner's place along the first line. For (0,0)-(10,0) and (4,-3)-(4,3), den is 60 and
  // t is 24 / 60 = 0.4, which puts the corner at (4,0).
  const double t = ((b.x[0] - a.x[0]) * b.dy - (b.y[0] - a.y[0]) * b.dx) / den;
  *corner = Point3{a.x[0] + t * a.dx, a.y[0] + t * a.dy, 0.0};
  for (int i = 0; i < 2; ++i) {
    CornerLine& l = lines[i];
    const double d0 = (corner->x - l.x[0]) * (corner->x - l.x[0]) + (corner->y - l.y[0]) * (corner->y - l.y[0]);
    const double d1 = (corner->x - l.x[1]) * (corner->x - l.x[1]) + (corner->y - l.y[1]) * (corner->y - l.y[1]);
    const double length = l.dx * l.dx + l.dy * l.dy;
    // Squared distances are compared throughout. The corner is between the ends exactly when
    // neither end is farther from it than the line is long.
    if (direct && direct[i] && std::fmax(d0, d1) <= length) {
      // The corner lies on the line: the picked side stays.
      const double pick0 = (picks[i].x - l.x[0]) * (picks[i].x - l.x[0]) + (picks[i].y - l.y[0]) * (picks[i].y - l.y[0]);
      // On a line from 0 to 10 with the corner at 4, a pick at 2 gives 4 < 16, so end 1 moves and
      // 0 to 4 is kept; a pick at 7 gives 49, so end 0 moves.
      l.moving_end = pick0 < d0 ? 1 : 0;
    } else {
      // With the corner outside the line, or no pick to go by, the end nearer the corner moves; at
      // equal distances it is end 0.
      l.moving_end = d1 < d0 ? 1 : 0;
    }
    // The direction ran from end 0 to end 1 and is turned round here. Choosing the sign of the
    // half turn by the angle keeps it between -pi and pi: 135 degrees becomes -45, and 0 becomes
    // 180.
    if (l.moving_end == 1) {
      l.dx = -l.dx;
      l.dy = -l.dy;
      l.angle += l.angle > 0.0 ? -kPi : kPi;
    }
  }
  return 0;
}

namespace {

// Returns 2 when a line to be trimmed would get its new end past its kept end as seen from the
// corner, that is, when the radius or distance needs more line than there is. Lines that are not
// trimmed cannot fail, since their new ends are not written back.
int check_corner_results(const CornerLine lines[2], const Point3& corner, int trim_code) {
  for (int i = 0; i < 2; ++i) {
    const CornerLine& l = lines[i];
    const int m = l.moving_end, k = 1 - m;
    const double nx = l.x[m], ny = l.y[m], kx = l.x[k], ky = l.y[k];
    const double cn = (corner.x - nx) * (corner.x - nx) + (corner.y - ny) * (corner.y - ny);
    const double ck = (corner.x - kx) * (corner.x - kx) + (corner.y - ky) * (corner.y - ky);
    const double nk = (nx - kx) * (nx - kx) + (ny - ky) * (ny - ky);
    const bool changed = (trim_code & (i == 0 ? 1 : 2)) != 0;
    // The factor applies to squared distances. With the kept end 100 from the corner, ck is 10000
    // and the limit 1e-6, so an overshoot of up to 0.001 still passes.
    if (cn <= ck || nk <= ck * kResultFactor) continue;
    if (changed) return 2;
  }
  return 0;
}

}  // namespace

// Needs the directions and moving ends left by find_corner_of_lines, which has also ruled out
// parallel lines; otherwise the sine or the bisector's length below could be zero.
int compute_fillet_arc_of_lines(CornerLine lines[2], const Point3& corner, double radius, int trim_code,
                                Point3* centre, double* start, double* end) {
  // Counter-clockwise order of the two directions from the corner.
  const bool swapped = lines[0].dx * lines[1].dy - lines[0].dy * lines[1].dx < 0.0;
  const CornerLine& first = swapped ? lines[1] : lines[0];
  const CornerLine& second = swapped ? lines[0] : lines[1];
  const double u0x = std::cos(first.angle), u0y = std::sin(first.angle);
  const double u1x = std::cos(second.angle), u1y = std::sin(second.angle);
  // Rounding can push the dot product of two unit vectors slightly past 1, where acos has no
  // value, hence the limits.
  const double theta = std::acos(std::fmax(-1.0, std::fmin(1.0, u0x * u1x + u0y * u1y)));
  const double bx = u0x + u1x, by = u0y + u1y, bl = std::hypot(bx, by);
  // At this distance along the bisector the centre is one radius from both lines. With the corner
  // at (0,0), lines along +x and +y and radius 2, reach is 2 / 0.7071 = 2.828 and the centre
  // (2,2); the arc runs from 180 to 270 degrees, that is, from (0,2) to (2,0).
  const double reach = radius / std::sin(theta / 2.0);
  *centre = Point3{corner.x + reach * bx / bl, corner.y + reach * by / bl, 0.0};
  *start = normalize_angle(second.angle + kPi / 2.0);
  *end = normalize_angle(first.angle - kPi / 2.0);
  for (int i = 0; i < 2; ++i) {
    CornerLine& l = lines[i];
    const double len = std::hypot(l.dx, l.dy);
    const double ux = l.dx / len, uy = l.dy / len;
    // The foot of the perpendicular from the centre.
    const double along = (centre->x - corner.x) * ux + (centre->y - corner.y) * uy;
    // The moving end becomes the tangent point, in the array only. With radius 0 the centre is the
    // corner itself, and both lines end there.
    l.x[l.moving_end] = corner.x + along * ux;
    l.y[l.moving_end] = corner.y + along * uy;
  }
  return check_corner_results(lines, corner, trim_code);
}

// da belongs to lines[0] and db to lines[1], so the order of the lines matters when they differ.
// Each distance is measured from the corner toward the kept end; 0 puts the end on the corner. The
// directions must already be those set by find_corner_of_lines.
int compute_chamfer_points_of_lines(CornerLine lines[2], const Point3& corner, double da, double db, int trim_code) {
  for (int i = 0; i < 2; ++i) {
    CornerLine& l = lines[i];
    const double d = i == 0 ? da : db, len = std::hypot(l.dx, l.dy);
    l.x[l.moving_end] = corner.x + d * l.dx / len;
    l.y[l.moving_end] = corner.y + d * l.dy / len;
  }
  return check_corner_results(lines, corner, trim_code);
}

// Solves the triangle of the corner and the two chamfer points by the law of sines. Returns 0
// after telling the user when no such triangle exists, so the caller need not report it again.
int chamfer_second_distance(const CornerLine lines[2], double length, double angle, double* out) {
  const double l0 = std::hypot(lines[0].dx, lines[0].dy), l1 = std::hypot(lines[1].dx, lines[1].dy);
  const double c = (lines[0].dx * lines[1].dx + lines[0].dy * lines[1].dy) / (l0 * l1);
  // delta is the triangle's angle at the second line. Lines at 90 degrees with length 5 and angle
  // 30 leave 60, and the second distance is 5 * 0.5 / 0.866 = 2.887. Lines at 150 degrees with
  // angle 45 leave -15, which is refused.
  const double delta = kPi - std::acos(std::fmax(-1.0, std::fmin(1.0, c))) - angle;
  if (!(delta > 0.0 && delta < kPi)) {
    say(kMsgAngleDoesNotFit);
    return 0;
  }
  *out = length * std::sin(angle) / std::sin(delta);
  return 1;
}

namespace {

// ---- Settings -------------------------------------------------------------------------------

void store(double* setting, double value) {
  // The undo call gets the setting's address, not its old value, so it has to come before the
  // assignment.
  record_undo(0, setting, sizeof *setting, 0);
  *setting = value;
}
void store16(int16_t* setting, int16_t value) {
  record_undo(0, setting, sizeof *setting, 0);
  *setting = value;
}

// A distance with the current one shown: kInputValue with it, kInputEmpty, or kInputCancelled.
int ask_distance(const std::string& prompt, double* value) {
  show_prompt(prompt.c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  return get_distance_value(&r, value);
}

// Only an entered value is stored; an empty or cancelled answer keeps the current radius and adds
// no undo record.
void set_fillet_radius() {
  double value = 0.0;
  if (ask_distance(format_message_text(kCornerMessageGroup, kMsgRadiusPrompt, {real_text(g_fillet_radius).c_str()}),
                   &value) == kInputValue)
    store(&g_fillet_radius, value);
}

// Both questions are asked before anything is stored, so cancelling the second one also discards
// the first answer.
void set_chamfer_distances() {
  double first = g_chamfer_distance_1;
  const int rc1 = ask_distance(
      format_message_text(kCornerMessageGroup, kMsgDistancePrompt, {message(kMsgFirstWord), real_text(first).c_str()}),
      &first);
  if (rc1 == kInputCancelled || (rc1 != kInputValue && rc1 != kInputEmpty)) return;
  // The first answer is the second question's default.
  double second = rc1 == kInputValue ? first : g_chamfer_distance_2;
  const int rc2 = ask_distance(
      format_message_text(kCornerMessageGroup, kMsgDistancePrompt, {message(kMsgSecondWord), real_text(second).c_str()}),
      &second);
  if (rc2 == kInputCancelled || (rc2 != kInputValue && rc2 != kInputEmpty)) return;
  // With 3 entered first and the second answer empty, both distances become 3, because 3 was the
  // second default. Two empty answers store no distance, but the method still goes to 0 below.
  if (rc1 == kInputValue || rc2 == kInputValue) {
    store(&g_chamfer_distance_1, first);
    store(&g_chamfer_distance_2, second);
  }
  store16(&g_chamfer_method, 0);
}

// As with the distances, nothing is stored until both questions are answered. Each value is stored
// only if entered, but even two empty answers switch the method to length and angle.
void set_chamfer_length_angle() {
  double length = g_chamfer_length, angle = g_chamfer_angle;
  const int rc1 =
      ask_distance(format_message_text(kCornerMessageGroup, kMsgLengthPrompt, {real_text(length).c_str()}), &length);
  if (rc1 != kInputValue && rc1 != kInputEmpty) return;
  show_prompt(format_message_text(kCornerMessageGroup, kMsgAnglePrompt, {degrees_text(g_chamfer_angle).c_str()}).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  const int rc2 = get_angle_measured(&r, &angle);
  if (rc2 != kInputValue && rc2 != kInputEmpty) return;
  if (rc1 == kInputValue) store(&g_chamfer_length, length);
  if (rc2 == kInputValue) store(&g_chamfer_angle, angle);
  store16(&g_chamfer_method, 1);
}

// Returns the keyword input's result.
int ask_keyword_setting(int prompt, int keywords, int16_t* setting, int16_t first_value, int16_t second_value) {
  // The caller picks the prompt by the current value. An empty or cancelled answer leaves the
  // setting alone; the result is passed on because corner_command ends on a cancel but goes on
  // after an empty answer.
  show_prompt(message(prompt));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = message(keywords);
  const int rc = get_keyword(&r);
  if (rc == 1) store16(setting, first_value);
  else if (rc == 2) store16(setting, second_value);
  return rc;
}

int set_trim_mode() {
  return ask_keyword_setting(g_trim_mode ? kMsgTrimPromptOn : kMsgTrimPromptOff, kMsgTrimKeywords, &g_trim_mode, 1, 0);
}
int set_chamfer_method() {
  return ask_keyword_setting(g_chamfer_method == 1 ? kMsgMethodPromptAngle : kMsgMethodPromptDistances,
                             kMsgMethodKeywords, &g_chamfer_method, 0, 1);
}

// ---- The two lines ----------------------------------------------------------------------------

struct Pick {
  ObjectId id;
  Point3 point{};  // normal frame
  int16_t type = 0;
};

}  // namespace

// Prints the text for a failure code; codes without a case stay silent. corner_two_lines returns
// its codes 9 and 10 without coming here, since their messages are already out.
void report_corner_failure(int code, bool fillet) {
  switch (code) {
    case 1:
      print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgOutsideLimits,
                                                {message(fillet ? kMsgFilletNoun : kMsgChamferNoun)})
                                .c_str());
      break;
    case 2:
      print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgBeyondKept,
                                                {message(fillet ? kMsgFilletTooLarge : kMsgChamferTooLarge)})
                                .c_str());
      break;
    case 3: say(kMsgParallel); break;
    case 5: say(kMsgZeroLength); break;
    case 6: say(kMsgCollinear); break;
    case 8: say(kMsgNotPlanar); break;
    default: break;
  }
}

namespace {

void redraw() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

// The half circle joining the end of line A nearer its pick with line B, and the end of B that
// moves across from it: false when both of B's ends lie behind that point (nothing to join).
bool fillet_parallel_lines(CornerLine lines[2], const Point3& pick_a, Point3* centre, double* radius, double* start,
                           double* end) {
  CornerLine& a = lines[0];
  CornerLine& b = lines[1];
  const double d0 = std::hypot(pick_a.x - a.x[0], pick_a.y - a.y[0]), d1 = std::hypot(pick_a.x - a.x[1], pick_a.y - a.y[1]);
  a.moving_end = d1 < d0 ? 1 : 0;
  const int ke = 1 - a.moving_end;
  const double ex = a.x[a.moving_end], ey = a.y[a.moving_end];
  // s is the unit direction from the chosen end E along line A toward its other end; h, at right
  // angles to it, is turned if needed to point at line B.
  double sx = a.x[ke] - ex, sy = a.y[ke] - ey;
  const double sl = std::hypot(sx, sy);
  sx /= sl, sy /= sl;
  double hx = sy, hy = -sx;  // s x (0, 0, 1)
  if ((b.x[0] - a.x[0]) * hx + (b.y[0] - a.y[0]) * hy < 0.0) hx = -hx, hy = -hy;
  const double o = std::fabs((b.x[0] - a.x[0]) * sy - (b.y[0] - a.y[0]) * sx);
  const double tx = ex + o * hx, ty = ey + o * hy;
  // T is the point across from E on line B, and these are the places of B's ends along s, counted
  // from T. With A (0,0)-(10,0) picked near its start and B (3,4)-(12,4), the gap is 4, T is (0,4)
  // and the places are 3 and 12.
  const double along0 = (b.x[0] - tx) * sx + (b.y[0] - ty) * sy, along1 = (b.x[1] - tx) * sx + (b.y[1] - ty) * sy;
  if (along0 < 0.0 && along1 < 0.0) return false;
  // If T lies within B, the end behind T is cut back to it; if both ends are ahead, the nearer one
  // is drawn out to it. In the example that is the end at 3, and the half circle gets radius 2 and
  // centre (0,2).
  if ((along0 < 0.0) != (along1 < 0.0)) b.moving_end = along0 < 0.0 ? 0 : 1;
  else b.moving_end = std::fabs(along0) <= std::fabs(along1) ? 0 : 1;
  b.x[b.moving_end] = tx;
  b.y[b.moving_end] = ty;
  *radius = o / 2.0;
  *centre = Point3{(ex + tx) / 2.0, (ey + ty) / 2.0, 0.0};
  *start = normalize_angle(std::atan2(ey - centre->y, ex - centre->x));
  *end = normalize_angle(std::atan2(ty - centre->y, tx - centre->x));
  // The half circle bulges away from the lines, beyond E.
  const double apex_x = centre->x - *radius * sx, apex_y = centre->y - *radius * sy;
  // The sign tells whether going counter-clockwise from E reaches the outermost point of the bulge
  // first. In the example it is -4, so 270 to 90 is swapped to 90 to 270, which passes through
  // (-2,2).
  const double z = (ex - centre->x) * (apex_y - centre->y) - (ey - centre->y) * (apex_x - centre->x);
  if (z < 0.0) std::swap(*start, *end);
  return true;
}

// Returns 0 when the joint is done, otherwise a failure code after the user has been told. Each
// exit closes the current entity, and neither line is touched before the code is known to be 0.
int corner_two_lines(const Pick& p1, const Pick& p2, int trim_code, bool fillet) {
  EntityRecord rec[2];
  for (int i = 0; i < 2; ++i) {
    seek_current_entity(i == 0 ? p1.id : p2.id);
    rec[i] = g_current_entity;
    // The copies are used after the next seek has replaced the current entity, so they must not
    // carry its pointers along.
    rec[i].object = nullptr;
    rec[i].extended_data = nullptr;
  }
  Vector3 normal{0.0, 0.0, 1.0};
  const int kind = classify_line_pair(rec[0].point1, rec[0].point2, rec[1].point1, rec[1].point2, &normal);
  if (kind == 5 || kind == 6 || kind == 8) {
    report_corner_failure(kind, fillet);
    close_current_entity();
    return kind;
  }
  // The normal's sign came from the order of the points. Turning it to the side of the default
  // extrusion has to happen before the points go into its frame, because the arc's angles and
  // elevation are counted there.
  if (dot(normal, g_default_extrusion) < 0.0) normal = Vector3{-normal.x, -normal.y, -normal.z};
  CornerLine lines[2];
  for (int i = 0; i < 2; ++i) {
    // In the frame of the common normal both lines lie at one height, so the corner can be worked
    // out from x and y alone; z is kept for the way back.
    const Point3 e0 = to_frame(rec[i].point1, normal), e1 = to_frame(rec[i].point2, normal);
    lines[i].x[0] = e0.x, lines[i].y[0] = e0.y, lines[i].z[0] = e0.z;
    lines[i].x[1] = e1.x, lines[i].y[1] = e1.y, lines[i].z[1] = e1.z;
  }
  Point3 picks[2];
  for (int i = 0; i < 2; ++i) {
    Point3 world;
    normal_to_world_point(i == 0 ? p1.point : p2.point, world);
    // Each pick is moved onto its own segment before it enters the plane, so that comparing it
    // with the corner measures along the line. Without a shape the point is used as it is.
    EntityShape* shape = make_segment_shape(rec[i].point1, rec[i].point2);
    const Point3 seen = shape ? project_pick_on_segment(world, *shape) : world;
    free_shape_list(shape);
    picks[i] = to_frame(seen, normal);
  }
  Point3 corner{}, centre{};
  // For parallel lines this radius is replaced by half the gap between them; the stored setting
  // plays no part there.
  double radius = g_fillet_radius, start = 0.0, end = 0.0;
  int code = 0;
  if (kind == 3) {
    if (!fillet) {
      code = 3;
    } else if (!fillet_parallel_lines(lines, picks[0], &centre, &radius, &start, &end)) {
      // Neither end of the second line lies across from the first line's end: nothing joins.
      say(kMsgParallelBehind);
      close_current_entity();
      return 9;
    }
  } else {
    const bool direct[2] = {true, true};
    code = find_corner_of_lines(lines, direct, picks, &corner);
    if (code == 0) {
      if (fillet) {
        code = compute_fillet_arc_of_lines(lines, corner, radius, trim_code, &centre, &start, &end);
      } else if (g_chamfer_method == 1) {
        double d = 0.0;
        // The refusal has already been printed, so this leaves without report_corner_failure.
        if (!chamfer_second_distance(lines, g_chamfer_length, g_chamfer_angle, &d)) {
          close_current_entity();
          return 10;
        }
        code = compute_chamfer_points_of_lines(lines, corner, g_chamfer_length, d, trim_code);
      } else {
        code = compute_chamfer_points_of_lines(lines, corner, g_chamfer_distance_1, g_chamfer_distance_2, trim_code);
      }
    }
  }
  if (code != 0) {
    report_corner_failure(code, fillet);
    close_current_entity();
    return code;
  }
  // The lines to the joint.
  for (int i = 0; i < 2; ++i) {
    if (!(trim_code & (i == 0 ? 1 : 2))) continue;
    seek_current_entity(rec[i].id);
    // Both ends are written, though only the moving one has a new place.
    g_current_entity.point1 = from_frame(Point3{lines[i].x[0], lines[i].y[0], lines[i].z[0]}, normal);
    g_current_entity.point2 = from_frame(Point3{lines[i].x[1], lines[i].y[1], lines[i].z[1]}, normal);
    if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(rec[i].id);
    update_current_entity();
    redraw();
  }
  // A zero radius, two zero distances or a zero length gives a plain corner: the lines have been
  // brought together if trimming is on, and no joining entity is added. Distances of 0 and 5 still
  // make a bevel line.
  bool make = false;
  if (fillet) make = radius != 0.0;
  else if (g_chamfer_method == 0) make = g_chamfer_distance_1 != 0.0 || g_chamfer_distance_2 != 0.0;
  else if (g_chamfer_method == 1) make = g_chamfer_length != 0.0;
  if (make) {
    seek_current_entity(rec[1].id);
    EntityRecord e = rec[1];
    // The new entity starts as a copy of the second line. On different layers it takes layer,
    // colour and linetype all from the current settings; on a common layer only a property in
    // which the two lines differ is replaced.
    if (rec[0].layer != rec[1].layer) {
      e.layer = g_current_layer;
      e.colour = g_current_colour;
      e.linetype = g_current_linetype;
    } else {
      if (rec[0].colour != rec[1].colour) e.colour = g_current_colour;
      if (rec[0].linetype != rec[1].linetype) e.linetype = g_current_linetype;
    }
    e.extrusion = normal;
    if (fillet) {
      e.type = kCoreArc;
      e.centre = Point3{centre.x, centre.y, 0.0};
      // The centre is given in the plane with z 0, and the height of that plane goes into the
      // elevation.
      e.elevation = lines[1].z[0];
      e.radius = radius;
      e.start_angle = start;
      e.end_angle = end;
      e.thickness = rec[1].thickness;
    } else {
      e.type = kCoreLine;
      e.point1 = from_frame(Point3{lines[0].x[lines[0].moving_end], lines[0].y[lines[0].moving_end],
                                   lines[0].z[lines[0].moving_end]},
                            normal);
      e.point2 = from_frame(Point3{lines[1].x[lines[1].moving_end], lines[1].y[lines[1].moving_end],
                                   lines[1].z[lines[1].moving_end]},
                            normal);
    }
    // The copy had its object pointer cleared, so the one open now is put back. The id and handle
    // are blanked so that the new entity does not pass for the second line.
    DbObjectFacade* open = g_current_entity.object;
    g_current_entity = e;
    g_current_entity.object = open;
    g_current_entity.id = kNullId;
    for (uint8_t& b : g_current_entity.handle) b = 0;
    if (append_current_entity() == 0) redraw();
  }
  close_current_entity();
  // This comes after the entity is closed and covers both lines, even when trimming is off.
  notify_if_hatch_linked(rec[0].id, 1);
  notify_if_hatch_linked(rec[1].id, 1);
  return 0;
}

// 1 when the picked entity may take part; 0 after saying why not.
int validate_corner_pick(bool fillet, int16_t type, uint16_t polyline_flags) {
  if (type == kCoreLine || type == kCoreOldLine) return 1;
  if (fillet && (type == kCoreCircle || type == kCoreArc)) return 1;
  if (type == kCorePolyline) {
    // A polyline with any of these bits set is refused with its own message; without them it may
    // be picked by one of its segments.
    if (!(polyline_flags & (0x08 | 0x10 | 0x40))) return 1;
    print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgSegmentRefused,
                                              {message(kMsgSegmentOf3d), message(fillet ? kMsgFilletWord : kMsgChamferWord)})
                              .c_str());
    g_input_pending = 1;
    return 0;
  }
  const bool round = type == kCoreCircle || type == kCoreArc;
  // Parts that do not apply are passed as empty texts, so one message serves all the refused
  // types.
  print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgCannotTake,
                                            {message(fillet ? kMsgFilletWord : kMsgChamferWord),
                                             fillet ? message(kMsgFilletExtra) : "",
                                             round ? message(fillet ? kMsgFilletRound : kMsgChamferRound) : "",
                                             type == kCoreBlockReference ? message(kMsgBlockWord) : ""})
                            .c_str());
  g_input_pending = 1;
  return 0;
}

// A fence is left out: it goes through pick_object_flags like a single pick, which supplies a
// point for each object.
bool is_area_method(int method) {
  return method == kMethodWindow || method == kMethodCrossing || method == kMethodCrossingPolygon ||
         method == kMethodWindowPolygon;
}

// The objects of the fillet's first selection not taken yet: the second object comes from them
// without a prompt while any is left.
struct SelectionRest {
  std::vector<PickedObject> objects;
  // Index of the next object to offer; it starts at 1 because object 0 was taken as the first
  // pick.
  size_t next = 0;
  // Stays false after an ordinary pick, so that the second object is then prompted for even though
  // objects has been filled.
  bool from_selection = false;
};

// A selection by an area gives no point on the object: a line stands for its midpoint, a circle
// or an arc for the point halfway round it (normal frame).
Point3 point_standing_for(ObjectId id, const Point3& fallback) {
  seek_current_entity(id);
  const EntityRecord& e = g_current_entity;
  Point3 world{};
  bool moved = true;
  if (e.type == kCoreLine || e.type == kCoreOldLine) {
    world = Point3{(e.point1.x + e.point2.x) / 2.0, (e.point1.y + e.point2.y) / 2.0, (e.point1.z + e.point2.z) / 2.0};
  } else if (e.type == kCoreCircle || e.type == kCoreArc) {
    double a = kPi;
    if (e.type == kCoreArc) {
      // The end is raised past the start before halving. An arc from 350 to 10 degrees becomes 350
      // to 370, with its middle at 360, that is 0; halving the plain sum would give 180, on the
      // opposite side.
      double end = e.end_angle;
      while (end < e.start_angle) end += 2.0 * kPi;
      a = normalize_angle((e.start_angle + end) / 2.0);
    }
    world = from_frame(Point3{e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a), e.elevation},
                       e.extrusion);
  } else {
    moved = false;
  }
  close_current_entity();
  // Other types, such as a polyline, keep the caller's point, which is the first point of the
  // area.
  if (!moved) return fallback;
  Point3 out{};
  world_to_normal_point(world, out);
  return out;
}

// Takes the picked object and checks it: 1 when it may take part, -1 after a refusal.
int take_pick(const PickedObject& picked, bool fillet, Pick* out) {
  out->id = picked.id;
  out->point = picked.point;
  seek_current_entity(out->id);
  out->type = g_current_entity.type;
  const uint16_t flags = g_current_entity.polyline_flags;
  close_current_entity();
  // A refusal becomes -1 because 0 would make pick_one's caller end the command.
  return validate_corner_pick(fillet, out->type, flags) ? 1 : -1;
}

// One pick of the command: 1 with it, 0 to end the command, -1 to ask again. The fillet's first
// pick (rest given) takes a window, crossing or fence as well and keeps the other objects found.
int pick_one(const char* prompt, const char* keywords, bool fillet, Pick* out, int* keyword,
             SelectionRest* rest = nullptr) {
  MethodEntry entry;
  const int method = enter_keyword_or_name(prompt, "", 1, keywords, 0, &entry);
  *keyword = 0;
  if (method == kMethodNone) {
    if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return 0;
    *keyword = entry.keyword;
    // A keyword counts as an answer only where keywords were offered, and out is then left
    // untouched. The second prompt offers none, so there a result of 1 always means a pick.
    return keywords && entry.keyword > 0 ? 1 : -1;
  }
  std::vector<PickedObject> found;
  if (rest && is_area_method(method)) {
    std::vector<FoundObject> objects;
    find_entry_objects(entry, &objects);
    for (const FoundObject& f : objects) found.push_back(PickedObject{f.id, point_standing_for(f.id, entry.first_point)});
    if (found.empty()) return -1;
  } else {
    if (!is_pick_method(method) && method != kMethodFence) return -1;
    if (pick_object_flags(entry, &found) == 0) return -1;
  }
  if (rest) {
    // Kept before the first object is checked. If that one is refused, the user is prompted again
    // and the next successful pick replaces the whole list.
    rest->objects = found;
    rest->next = 1;
    rest->from_selection = method == kMethodFence || is_area_method(method);
  }
  return take_pick(found.front(), fillet, out);
}

int corner_command(bool fillet) {
  if (fillet) {
    print_message("%s\n", format_message_text(kCornerMessageGroup,
                                              g_trim_mode ? kMsgFilletSettingsTrim : kMsgFilletSettingsNoTrim,
                                              {real_text(g_fillet_radius).c_str()})
                              .c_str());
  } else {
    // The message number is computed from both settings, so values other than 0 and 1 would lead
    // to an unrelated text. Trim on with method 0 gives 61 + 2 + 0 = 63.
    if ((g_trim_mode != 0 && g_trim_mode != 1) || (g_chamfer_method != 0 && g_chamfer_method != 1)) return kCommandDone;
    const int id = kMsgChamferSettings + g_trim_mode * 2 + g_chamfer_method;
    const std::string a = g_chamfer_method ? real_text(g_chamfer_length) : real_text(g_chamfer_distance_1);
    const std::string b = g_chamfer_method ? degrees_text(g_chamfer_angle) : real_text(g_chamfer_distance_2);
    print_message("%s\n", format_message_text(kCornerMessageGroup, id, {a.c_str(), b.c_str()}).c_str());
  }
  Pick first;
  SelectionRest rest;
  for (;;) {
    // Worked out on each pass, because the trim keyword can change the mode and come back to this
    // prompt.
    const int trim_code = g_trim_mode ? 3 : 0;
    int keyword = 0;
    const int rc = pick_one(message(fillet ? kMsgFilletFirst : kMsgChamferFirst),
                            message(fillet ? kMsgFilletKeywords : kMsgChamferKeywords), fillet, &first, &keyword,
                            fillet ? &rest : nullptr);
    if (rc == 0) return kCommandDone;
    if (rc < 0) continue;
    if (keyword == 0) break;
    if (keyword == 1) {
      corner_whole_polyline(fillet, trim_code);
      if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
      return kCommandDone;
    }
    if (fillet) {
      // Setting the radius ends the command, while the trim mode returns to the first prompt
      // unless it was cancelled. The chamfer below does the same: its distances and its length and
      // angle end the command, trim mode and method go on.
      if (keyword == 2) {
        set_fillet_radius();
        return kCommandDone;
      }
      if (keyword == 3 && set_trim_mode() != kInputCancelled) continue;
      return kCommandDone;
    }
    if (keyword == 2) {
      set_chamfer_distances();
      return kCommandDone;
    }
    if (keyword == 3) {
      set_chamfer_length_angle();
      return kCommandDone;
    }
    if (keyword == 4 && set_trim_mode() != kInputCancelled) continue;
    if (keyword == 5 && set_chamfer_method() != kInputCancelled) continue;
    return kCommandDone;
  }
  Pick second;
  for (;;) {
    // The rest of a selection first, without a prompt; then the second prompt.
    if (rest.from_selection) {
      // A refused object is passed over after its message. Once the list is used up, the command
      // turns to prompting.
      if (rest.next < rest.objects.size()) {
        if (take_pick(rest.objects[rest.next++], fillet, &second) == 1) break;
        continue;
      }
      rest.from_selection = false;
    }
    int keyword = 0;
    const int rc = pick_one(message(fillet ? kMsgFilletSecond : kMsgChamferSecond), nullptr, fillet, &second, &keyword);
    // Only a cancel ends the command here; an empty answer brings the prompt back.
    if (rc == 0 && input_cancelled()) return kCommandDone;
    if (rc == 1) break;
  }
  const int trim_code = g_trim_mode ? 3 : 0;
  // Two picks of one polyline name two of its segments.
  if (first.id == second.id && first.type != kCorePolyline) {
    say(fillet ? kMsgFilletSame : kMsgChamferSame);
    return kCommandDone;
  }
  // Pairs are told apart by type only; both picks have already passed validate_corner_pick, so a
  // round object can occur in the fillet alone.
  const bool lines = (first.type == kCoreLine || first.type == kCoreOldLine) &&
                     (second.type == kCoreLine || second.type == kCoreOldLine);
  const auto round = [](int16_t type) { return type == kCoreCircle || type == kCoreArc; };
  Point3 w1, w2;
  normal_to_world_point(first.point, w1);
  normal_to_world_point(second.point, w2);
  if (lines) corner_two_lines(first, second, trim_code, fillet);
  else if (fillet && round(second.type) && !round(first.type)) fillet_line_and_curve(first.id, w1, second.id, w2, trim_code);
  else if (fillet && round(first.type) && !round(second.type)) {
    // The line is the routine's first object.
    const int swapped_code = ((trim_code & 1) << 1) | ((trim_code & 2) >> 1);
    fillet_line_and_curve(second.id, w2, first.id, w1, swapped_code);
  } else if (fillet && round(first.type) && round(second.type)) {
    fillet_two_curves(first.id, w1, second.id, w2, trim_code);
  } else if (first.type == kCorePolyline && second.type == kCorePolyline) {
    corner_two_segments(first.id, w1, second.id, w2, trim_code, fillet);
  } else if (first.type == kCorePolyline && (second.type == kCoreLine || second.type == kCoreOldLine)) {
    // The line goes in front whichever was picked first; the last argument is true when the
    // polyline was the first pick.
    corner_line_and_segment(second.id, w2, first.id, w1, trim_code, fillet, true);
  } else if (second.type == kCorePolyline && (first.type == kCoreLine || first.type == kCoreOldLine)) {
    corner_line_and_segment(first.id, w1, second.id, w2, trim_code, fillet, false);
  } else {
    say(fillet ? kMsgFilletPairRefused : kMsgChamferPairRefused);
  }
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

int fillet_handler(int, const char*) { return fillet_command(); }
int chamfer_handler(int, const char*) { return chamfer_command(); }

}  // namespace

int fillet_command() { return corner_command(true); }
int chamfer_command() { return corner_command(false); }

void install_fillet_chamfer_commands() {
  set_command_handler(43, fillet_handler);
  set_command_handler(81, chamfer_handler);
}

void reset_fillet_chamfer_state() {
  // These must stay equal to the initial values at the definitions, so that a reset gives the same
  // state as a fresh start.
  g_chamfer_method = 0;
  g_trim_mode = 1;
}
TR_REGISTER_STATE_RESET(reset_fillet_chamfer_state, kResetRankProgram)

}  // namespace tracery
