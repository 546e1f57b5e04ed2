#include "commands/settings/view_point_command.h"

#include <cmath>
#include <cstring>

#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/typed_input.h"
#include "core/view_commands.h"
#include "display/entity_screen.h"
#include "display/regeneration.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/coordinate_system.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

int g_view_command_active = 0;

namespace {

enum : int {
  kToWorldId = 1,
  kBackToUserId = 2,
  kCancelledBackId = 3,
  kDirectionPromptId = 4,
  kKeywordsId = 5,
  kPlaneAnglePromptId = 6,
  kElevationPromptId = 7,
  kNotThreeValuesId = 8,
  kNotAnAnswerId = 9,
  kRunningId = 10,
  kCompassPromptId = 13,
};

constexpr double kHalfTurn = 3.141592653589793;
// The screen's up direction: the axis the twist turns the coordinate system's Z (or Y) onto.
constexpr double kUpAngle = 1.5707963267948966;
// Below this on screen, the Z axis points along the view and the Y axis decides the twist.
constexpr double kAlongViewTolerance = 1e-9;
constexpr int kDirectionInputFlags = 0x470c;
constexpr int kAngleInputFlags = 0x105;

const char* text(int id) { return lookup_message(kViewPointGroup, id); }

void format_value(double value, int kind, char* out, size_t size) { format_real(kind, out, size, &value, 16); }

bool is_zero(const Vector3& v) { return std::fabs(v.x) < 1e-12 && std::fabs(v.y) < 1e-12 && std::fabs(v.z) < 1e-12; }

// The two-angle dialogue: the current direction's angles proposed, each one asked in turn.
int ask_two_angles(Vector3* direction) {
  const ViewportRecord* vp = g_current_viewport;
  Vector3 d{};
  world_to_user_vector(vp->view_direction, d);
  double a;
  if (d.x > 0.0) a = math_atan(d.y / d.x);
  else if (d.x < 0.0) a = math_atan(d.y / d.x) + kHalfTurn;
  else a = d.y > 0.0 ? 1.5707963267948966 : 4.71238898038469;
  double r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (r == 0.0) r = 1.0;
  double b = math_asin(math_max(-1.0, math_min(1.0, d.z / r)));
  a = normalize_angle(a);
  int answered = 0;
  for (int step = 0; step < 2; ++step) {
    double* angle = step == 0 ? &a : &b;
    char shown[40], prompt[200];
    format_value(*angle, kFormatRelativeAngle, shown, sizeof shown);
    format_text(prompt, sizeof prompt, text(step == 0 ? kPlaneAnglePromptId : kElevationPromptId), shown);
    show_prompt(prompt);
    InputRequest req{};
    req.flags = kAngleInputFlags;
    double value = 0.0;
    const int rc = get_angle_measured(&req, &value);
    if (rc == kInputCancelled) return kInputCancelled;
    if (rc == kInputValue) {
      *angle = value;
      answered = 1;
    }
  }
  if (!answered) return kInputEmpty;
  const Vector3 user{r * math_cos(b) * math_cos(a), r * math_sin(a) * math_cos(b), r * math_sin(b)};
  user_to_world_vector(user, *direction);
  return 0;
}

// The window that shows the whole drawing along the new direction (its limits as a box when it
// is empty); the change is remembered as the previous view and recorded for undo.
void fit_to_drawing(const ViewSnapshot& old) {
  ViewportRecord* vp = g_current_viewport;
  recompute_drawing_extents();
  const double aspect = vp->aspect_ratio > 0.0 ? vp->aspect_ratio : 1.0;
  // The drawing's box on the screen as it is (aspect 0), centred in the window; the longer side
  // after the aspect fills the view.
  double window[4];
  if (drawing_extents_window(window, 0.0)) {
    const double height = math_max(window[0], window[3] / aspect);
    vp->view_height = height > 0.0 ? height : 1.0;
    vp->view_centre[0] = window[1];
    vp->view_centre[1] = window[2];
  }
  finish_view_change(old, 1);
}

// The compass borrows the current view as a plan view of its own: centre 0,0, kCompassSize high
// (or as wide, in a view taller than wide). The two circles stand in its upper right corner; the
// tripod of the candidate direction stands at its centre.
constexpr double kCompassSize = 28.0;
constexpr double kCompassCentre = 10.5;
constexpr double kCompassRadiusShare = 1.25 / 28.0;
constexpr double kTripodLength = 7.0;
constexpr double kCursorArm = 0.6;
constexpr double kChord = 0.17453292519943295;
constexpr uint32_t kCompassInputFlags = 0x80000744;

// The radius of the inner circle (the horizon); the outer circle has twice that.
double g_compass_radius = 1.25;
// The compass view's size while the compass is shown.
double g_compass_size = kCompassSize;
// The last pointer position (compass coordinates) and the candidate direction (world).
Point3 g_compass_cursor{};
Vector3 g_compass_candidate{0.0, 0.0, 1.0};

// Compass coordinates to the view's virtual-screen integers.
void compass_pixel(double x, double y, int32_t* px, int32_t* py) { world_to_pixel_clamped(x, y, px, py); }

void set_compass_view() {
  ViewportRecord* vp = g_current_viewport;
  vp->view_direction = Vector3{0.0, 0.0, 1.0};
  vp->target = Point3{};
  vp->twist_angle = 0.0;
  vp->view_mode = static_cast<int16_t>(vp->view_mode & 0x8);
  vp->view_height = g_compass_size;
  vp->view_centre[0] = 0.0;
  vp->view_centre[1] = 0.0;
  update_view_matrices();
  update_view_transform(kViewKeepHeight);
}

// The circle as 36 chords of ten degrees, appended to the segments (compass coordinates).
int add_view_circle(double cx, double cy, double radius, double (*segs)[4], int n) {
  for (int i = 0; i < 36; ++i, ++n) {
    segs[n][0] = cx + radius * math_cos(i * kChord), segs[n][1] = cy + radius * math_sin(i * kChord);
    segs[n][2] = cx + radius * math_cos((i + 1) * kChord), segs[n][3] = cy + radius * math_sin((i + 1) * kChord);
  }
  return n;
}

// The circles of the compass (the horizon and, outside, the view from below) and its cross.
int add_view_compass(double (*segs)[4], int n) {
  const double c = kCompassCentre, r = g_compass_radius;
  n = add_view_circle(c, c, r, segs, n);
  n = add_view_circle(c, c, 2.0 * r, segs, n);
  const double cross[2][4] = {{c - 2.0 * r, c, c + 2.0 * r, c}, {c, c - 2.0 * r, c, c + 2.0 * r}};
  for (const auto& line : cross) {
    for (int k = 0; k < 4; ++k) segs[n][k] = line[k];
    ++n;
  }
  return n;
}

// Where the three world axes and their letters fall in a view along the direction, as eleven
// segments in compass coordinates, then the cursor cross at the pointer (clamped to the view),
// after the compass itself: the whole figure is drawn by exclusive or, so drawing it again erases.
constexpr int kCompassSegments = 2 * 36 + 2 + 11 + 2;
int tripod_segments(const Vector3& direction, const Point3& cursor, int32_t out[kCompassSegments][4]) {
  TransformMatrix m{};
  view_direction_frame(m, direction);
  auto project = [&](double x, double y, double z, double* sx, double* sy) {
    *sx = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z;
    *sy = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z;
  };
  double segs[kCompassSegments][4];
  int n = add_view_compass(segs, 0);
  double tips[3][2];
  for (int axis = 0; axis < 3; ++axis) {
    double e[3] = {0.0, 0.0, 0.0};
    e[axis] = kTripodLength;
    project(e[0], e[1], e[2], &tips[axis][0], &tips[axis][1]);
    segs[n][0] = 0.0, segs[n][1] = 0.0, segs[n][2] = tips[axis][0], segs[n][3] = tips[axis][1];
    ++n;
  }
  // The letters, upright on the screen just beyond each tip: X two strokes, Y three, Z three.
  const double h = 0.5;
  static const double kLetters[3][3][4] = {
      {{-1, -1, 1, 1}, {-1, 1, 1, -1}, {0, 0, 0, 0}},
      {{-1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, -1}},
      {{-1, 1, 1, 1}, {1, 1, -1, -1}, {-1, -1, 1, -1}},
  };
  for (int axis = 0; axis < 3; ++axis) {
    const double lx = tips[axis][0] * 1.15, ly = tips[axis][1] * 1.15;
    const int strokes = axis == 0 ? 2 : 3;
    for (int k = 0; k < strokes; ++k, ++n) {
      segs[n][0] = lx + h * kLetters[axis][k][0], segs[n][1] = ly + h * kLetters[axis][k][1];
      segs[n][2] = lx + h * kLetters[axis][k][2], segs[n][3] = ly + h * kLetters[axis][k][3];
    }
  }
  const ViewportRecord* vp = g_current_viewport;
  const double aspect = vp->aspect_ratio > 0.0 ? vp->aspect_ratio : 1.0;
  const double half_h = vp->view_height / 2.0, half_w = half_h * aspect;
  const double cx = math_max(-half_w, math_min(half_w, cursor.x));
  const double cy = math_max(-half_h, math_min(half_h, cursor.y));
  const double arms[2][4] = {{cx - kCursorArm, cy, cx + kCursorArm, cy}, {cx, cy - kCursorArm, cx, cy + kCursorArm}};
  for (const auto& a : arms) {
    segs[n][0] = math_max(-half_w, a[0]), segs[n][1] = math_max(-half_h, a[1]);
    segs[n][2] = math_min(half_w, a[2]), segs[n][3] = math_min(half_h, a[3]);
    ++n;
  }
  for (int i = 0; i < n; ++i) {
    compass_pixel(segs[i][0], segs[i][1], &out[i][0], &out[i][1]);
    compass_pixel(segs[i][2], segs[i][3], &out[i][2], &out[i][3]);
  }
  return n;
}

void draw_candidate() {
  int32_t segments[kCompassSegments][4];
  const int n = tripod_segments(g_compass_candidate, g_compass_cursor, segments);
  draw_segments_preview(segments, n);
}

// The pointer over the compass: inside it the candidate follows, elsewhere only the cross.
void compass_preview(const Point3& normal) {
  Point3 d{};
  normal_to_display_point(normal, d);
  g_compass_cursor = Point3{d.x, d.y, 0.0};
  const double px = d.x - kCompassCentre, py = d.y - kCompassCentre;
  if (std::hypot(px, py) <= 2.0 * g_compass_radius)
    user_to_world_vector(compass_point_to_direction(px, py), g_compass_candidate);
  draw_candidate();
}

// The compass: the pointer picks the direction on it, or x,y,z is typed. 0 with the direction
// (world), -1 when it was left without one, -4 cancelled, -3 after text that is no x,y,z.
int ask_on_compass(Vector3* direction) {
  ViewportRecord* vp = g_current_viewport;
  const ViewSnapshot saved = get_view_record();
  const int16_t saved_snap = vp->snap_on;
  vp->snap_on = 0;
  const double aspect = vp->aspect_ratio > 0.0 ? vp->aspect_ratio : 1.0;
  g_compass_size = math_max(kCompassSize / aspect, kCompassSize);
  g_compass_radius = g_compass_size * kCompassRadiusShare;
  if (aspect < 1.0) g_compass_radius *= aspect;
  set_compass_view();
  g_compass_candidate = saved.direction;
  g_compass_cursor = Point3{};
  draw_candidate();
  show_prompt(text(kCompassPromptId));
  InputRequest req{};
  req.flags = kCompassInputFlags;
  Point3 at{};
  const int answer = drag_point_answer(&req, &at, 0, compass_preview);
  erase_preview();
  int rc = answer == kInputCancelled ? kInputCancelled : kInputEmpty;
  if (answer == kInputValue && answer_was_from_pointer()) {
    Point3 d{};
    normal_to_display_point(at, d);
    const double px = d.x - kCompassCentre, py = d.y - kCompassCentre;
    if (std::hypot(px, py) <= 2.0 * g_compass_radius) {
      // The compass is read in the current coordinate system.
      user_to_world_vector(compass_point_to_direction(px, py), *direction);
      rc = 0;
    }
  } else if (answer == kInputValue || answer == kInputText) {
    // Typed: three values, in the current coordinate system.
    Point3 p{};
    if (parse_xyz_text(g_input_buffer, &p)) {
      user_to_world_vector(Vector3{p.x, p.y, p.z}, *direction);
      rc = 0;
    } else {
      print_message("%s\n", text(kNotThreeValuesId));
      rc = kInputText;
    }
    g_input_pending = 0;
  }
  if (vp->snap_on == 0) vp->snap_on = saved_snap;
  apply_view_snapshot(saved);
  update_view_transform(kViewAllowVirtualScreen);
  // Without a new direction nothing else draws the view again: the compass is taken off here.
  if (rc != 0) redisplay_current_view_command();
  return rc;
}

void report_coordinate_system(int id) { print_message("%s\n", text(id)); }

}  // namespace

int parse_xyz_text(const char* source, Point3* point) {
  if (!source || !point) return 0;
  const char* first = std::strchr(source, ',');
  const char* second = first ? std::strchr(first + 1, ',') : nullptr;
  if (!second || std::strchr(second + 1, ',')) return 0;
  char parts[3][80];
  const char* begins[3] = {source, first + 1, second + 1};
  const char* ends[3] = {first, second, source + std::strlen(source)};
  double values[3];
  for (int i = 0; i < 3; ++i) {
    const size_t length = static_cast<size_t>(ends[i] - begins[i]);
    if (length == 0 || length >= sizeof parts[i]) return 0;
    std::memcpy(parts[i], begins[i], length);
    parts[i][length] = '\0';
    if (!parse_real(parts[i], &values[i])) return 0;
  }
  *point = Point3{values[0], values[1], values[2]};
  return 1;
}

int ask_view_direction(Vector3* direction) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp || !direction) return kInputCancelled;
  Vector3 current{};
  world_to_user_vector(vp->view_direction, current);
  char x[40], y[40], z[40], prompt[240];
  format_value(current.x, kFormatDistance, x, sizeof x);
  format_value(current.y, kFormatDistance, y, sizeof y);
  format_value(current.z, kFormatDistance, z, sizeof z);
  format_text(prompt, sizeof prompt, text(kDirectionPromptId), x, y, z);
  show_prompt(prompt);
  InputRequest req{};
  req.flags = kDirectionInputFlags;
  req.keywords = text(kKeywordsId);
  Point3 normal{};
  const int rc = get_point(&req, &normal);
  if (rc == kInputValue) {
    Point3 user{};
    normal_to_user_point(normal, user);
    user_to_world_vector(Vector3{user.x, user.y, user.z}, *direction);
    return 0;
  }
  if (rc == kInputText) {
    print_message("%s\n", text(kNotAnAnswerId));
    return kInputText;
  }
  if (rc == kInputCancelled) return kInputCancelled;
  if (rc == 1) return ask_two_angles(direction);
  if (rc == kInputEmpty) return preview_can_drag() ? ask_on_compass(direction) : kInputEmpty;
  TR_ASSERT(rc != -2);
  return kInputCancelled;
}

Vector3 compass_point_to_direction(double px, double py) {
  const double r = g_compass_radius;
  const double d = std::hypot(px, py);
  if (d < r) return Vector3{px, py, r - d};
  // The outer ring mirrors the inner disc below the horizon; its circle looks straight up.
  if (d >= 2.0 * r) return Vector3{0.0, 0.0, -1.0};
  const double inward = (2.0 * r - d) / d;
  return Vector3{px * inward, py * inward, -(d - r)};
}

double upright_twist(const Vector3& direction) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return 0.0;
  vp->view_direction = direction;
  vp->twist_angle = 0.0;
  update_view_matrices();
  Vector3 v{};
  user_to_display_vector(Vector3{0.0, 0.0, 1.0}, v);
  if (std::fabs(v.x) < kAlongViewTolerance && std::fabs(v.y) < kAlongViewTolerance)
    user_to_display_vector(Vector3{0.0, 1.0, 0.0}, v);
  return normalize_angle(kUpAngle - math_atan2(v.y, v.x));
}

int view_point_command(int, const char*) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return kCommandDone;
  if (g_view_command_active) {
    print_message("%s\n", text(kRunningId));
    return kCommandDone;
  }
  g_view_command_active = 1;
  const ViewSnapshot old = get_view_record();
  // The world switch: the direction is read in the world system, the user's put back after.
  const bool world_switch = g_world_view_setting && !coordinate_system_is_world();
  CoordinateSystemRecord saved{};
  int16_t saved_name = -1;
  if (world_switch) {
    report_coordinate_system(kToWorldId);
    saved_name = static_cast<int16_t>(get_coordinate_system(&saved));
    set_world_coordinate_system();
  }
  Vector3 direction{};
  int rc;
  do rc = ask_view_direction(&direction);
  while (rc != 0 && rc != kInputEmpty && rc != kInputCancelled);
  if (rc != 0) {
    if (world_switch) {
      report_coordinate_system(kCancelledBackId);
      set_coordinate_system(saved, saved_name);
    }
    g_view_command_active = 0;
    return kCommandDone;
  }
  // The plan view of the system the direction was read in.
  if (is_zero(direction)) direction = world_switch ? g_default_extrusion : g_world_z_axis;
  double twist = 0.0;
  if (!g_world_view_setting && !coordinate_system_is_world()) twist = upright_twist(direction);
  vp->view_mode = static_cast<int16_t>(vp->view_mode & ~1);
  vp->view_direction = direction;
  vp->twist_angle = twist;
  update_view_matrices();
  if (world_switch) {
    // The system is put back before the zoom, so that the rebuilt view shows it.
    report_coordinate_system(kBackToUserId);
    set_coordinate_system(saved, saved_name);
  }
  fit_to_drawing(old);
  g_view_command_active = 0;
  return kCommandDone;
}

void install_view_point_command() { set_command_handler(kViewPointCommandNumber, view_point_command); }

void reset_view_point_command_state() {
  g_view_command_active = 0;
  g_compass_radius = 1.25;
  g_compass_size = kCompassSize;
}

TR_REGISTER_STATE_RESET(reset_view_point_command_state, kResetRankProgram)

}  // namespace tracery
