#include "commands/settings/view_point_command.h"

#include <cmath>
#include <cstring>

#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/typed_input.h"
#include "core/view_commands.h"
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

int g_world_view_setting = 1;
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
  if (rc == kInputEmpty) return kInputEmpty;
  TR_ASSERT(rc != -2);
  return kInputCancelled;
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
  g_world_view_setting = 1;
  g_view_command_active = 0;
}

TR_REGISTER_STATE_RESET(reset_view_point_command_state, kResetRankProgram)

}  // namespace tracery
