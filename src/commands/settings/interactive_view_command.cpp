#include "commands/settings/interactive_view_command.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/settings/view_point_command.h"
#include "commands/settings/view_sample_model.h"
#include "core/command_table.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/view_commands.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/frames.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"

namespace tracery {

int g_3d_view_active = 0;
int (*g_hidden_selection_view)() = nullptr;

namespace {

enum : int {
  kToWorldId = 1,
  kKeywordsId = 2,
  kPromptId = 3,
  kBackToUserId = 5,
  kElevationPromptId = 10,
  kAzimuthPromptId = 11,
  kDistancePromptId = 12,
  kTargetPromptId = 13,
  kCameraPromptId = 14,
  kTooShortId = 15,
  kTwistPromptId = 17,
  kLensPromptId = 30,
  kZoomPromptId = 33,
  kTooSmallId = 40,
  kAzimuthRangeId = 8,
  kElevationRangeId = 9,
  kNoCommaId = 42,
  kFirstRangeId = 44,
  kSecondRangeId = 45,
  kRunningId = 46,
  kNotBuiltId = 47,
  kClipKeywordsId = 18,
  kClipPromptId = 19,
  kFrontKeywordsId = 20,
  kFrontPromptId = 23,
  kBackKeywordsId = 25,
  kBackPromptId = 27,
  kPanBasePromptId = 28,
  kPanSecondPromptId = 29,
  kHidingId = 48,
};

enum : int {
  kOptionCamera = 1,
  kOptionClip,
  kOptionDistance,
  kOptionExit,
  kOptionHide,
  kOptionTarget,
  kOptionTwist,
  kOptionOff,
  kOptionPan,
  kOptionPoints,
  kOptionUndo,
  kOptionEnd,
  kOptionZoom,
};

constexpr uint32_t kMainInputFlags = 0xB070C;
constexpr int kSelectionFlags = 384;
constexpr double kFullTurn = 6.283185307179586;
constexpr double kQuarterTurn = 1.5707963267948966;
constexpr double kHalfTurn = 3.141592653589793;
// Distances, lens lengths and zoom factors at or below this are refused.
constexpr double kMinimumLength = 1e-6;

const char* text(int id) { return lookup_message(kInteractiveViewGroup, id); }

Vector3 display_vector_to_world(const Vector3& v) {
  const ViewportRecord* vp = g_current_viewport;
  Point3 out{};
  transform_point(out, Point3{v.x, v.y, v.z}, vp->display_to_world, 0);
  return Vector3{out.x, out.y, out.z};
}

Vector3 rotate(const AxisPair& pair, const Vector3& z, const Vector3& v) {
  return Vector3{v.x * pair.x_axis.x + v.y * pair.y_axis.x + v.z * z.x, v.x * pair.x_axis.y + v.y * pair.y_axis.y + v.z * z.y,
                 v.x * pair.x_axis.z + v.y * pair.y_axis.z + v.z * z.z};
}

// One angle of the typed pair: leading '<' marks choose the override mode (mode 3 without two of
// them). 1 with the raw angle in radians.
int parse_orbit_angle(std::string part, double* raw) {
  int marks = 0;
  while (!part.empty() && part[0] == '<') {
    ++marks;
    part.erase(0, 1);
  }
  while (!part.empty() && part.front() == ' ') part.erase(0, 1);
  while (!part.empty() && part.back() == ' ') part.pop_back();
  if (part.empty()) return 0;
  double angle = 0.0;
  return parse_angle(part.c_str(), marks >= 2 ? marks : 3, &angle, raw);
}

void report_range(int id) {
  char line[200];
  format_text(line, sizeof line, text(id), "0", "360");
  report_input_error(line, 1);
}


double length_of(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The twist after a change of direction: 0 in the world setting, else the user system upright.
void align_twist() {
  ViewportRecord* vp = g_current_viewport;
  vp->twist_angle = (!g_world_view_setting && !coordinate_system_is_world()) ? upright_twist(vp->view_direction) : 0.0;
  update_view_matrices();
}

void prompt_with_value(int id, double value, int kind) {
  char shown[40], prompt[200];
  format_real(kind, shown, sizeof shown, &value, 16);
  format_text(prompt, sizeof prompt, text(id), shown);
  show_prompt(prompt);
}

// A typed length above the minimum: 1 with it, 0 for an empty answer, -1 cancelled.
int ask_length(int prompt_id, double current, double* value) {
  for (;;) {
    prompt_with_value(prompt_id, current, kFormatDistance);
    InputRequest req{};
    req.flags = kInputEmptyAllowed;
    const int rc = get_real(&req, value);
    if (rc == kInputEmpty) return 0;
    if (rc != kInputValue) return -1;
    if (*value > kMinimumLength) return 1;
    print_message("%s\n", text(kTooSmallId));
  }
}

// Twist: a typed angle, normalised.
bool ask_twist() {
  ViewportRecord* vp = g_current_viewport;
  prompt_with_value(kTwistPromptId, vp->twist_angle, kFormatRelativeAngle);
  InputRequest req{};
  req.flags = kInputEmptyAllowed;
  double angle = 0.0;
  if (get_angle_measured(&req, &angle) != kInputValue) return false;
  vp->twist_angle = normalize_angle(angle);
  update_view_matrices();
  return true;
}

// Distance: perspective on, the camera at the typed distance along the direction.
bool ask_distance() {
  ViewportRecord* vp = g_current_viewport;
  double distance = 0.0;
  const double current = length_of(vp->view_direction);
  if (ask_length(kDistancePromptId, current, &distance) != 1 || !(current > 0.0)) return false;
  if (!(vp->view_mode & kViewModePerspective)) {
    vp->view_mode = static_cast<int16_t>(vp->view_mode | kViewModePerspective);
    if (!(vp->view_mode & kViewModeFrontClip)) vp->view_mode = static_cast<int16_t>(vp->view_mode & ~0x10);
  }
  const double k = distance / current;
  vp->view_direction = Vector3{vp->view_direction.x * k, vp->view_direction.y * k, vp->view_direction.z * k};
  update_view_matrices();
  return true;
}

// Zoom (perspective off): the view height divided by the typed factor, a trailing X allowed;
// lens length (perspective on): the typed length.
bool ask_zoom_or_lens() {
  ViewportRecord* vp = g_current_viewport;
  double value = 0.0;
  if (vp->view_mode & kViewModePerspective) {
    if (ask_length(kLensPromptId, vp->lens_length, &value) != 1) return false;
    vp->lens_length = value;
  } else {
    if (ask_length(kZoomPromptId, 1.0, &value) != 1) return false;
    vp->view_height /= value;
  }
  update_view_matrices();
  return true;
}

// Pan: the view follows the displacement from a base point to a second point; the target moves
// the other way in the display plane and keeps its depth.
bool ask_pan() {
  ViewportRecord* vp = g_current_viewport;
  auto ask = [](int id, Point3* world) {
    show_prompt(text(id));
    InputRequest req{};
    req.flags = kInput3dPoint | kInputNoLimitsCheck;
    Point3 normal{};
    if (get_point(&req, &normal) != kInputValue) return false;
    normal_to_world_point(normal, *world);
    return true;
  };
  Point3 base{}, second{};
  if (!ask(kPanBasePromptId, &base) || !ask(kPanSecondPromptId, &second) || !vp->display_to_world_valid) return false;
  Point3 b{}, p{}, t{};
  transform_point(b, base, vp->world_to_display, 1);
  transform_point(p, second, vp->world_to_display, 1);
  transform_point(t, vp->target, vp->world_to_display, 1);
  if (b.x == p.x && b.y == p.y) return false;
  const Point3 moved{t.x - (p.x - b.x), t.y - (p.y - b.y), t.z};
  transform_point(vp->target, moved, vp->display_to_world, 1);
  update_view_matrices();
  return true;
}

// A clip distance from the target along the view (towards the camera is positive), or one of
// the keywords: 1 with the distance, the keyword's number, 0 for an empty answer, -1 cancelled.
int ask_clip_distance(int prompt_id, int keywords_id, double current, double* value) {
  prompt_with_value(prompt_id, current, kFormatDistance);
  InputRequest req{};
  req.flags = kInputEmptyAllowed | kInputKeywords;
  req.keywords = text(keywords_id);
  const int rc = get_real(&req, value);
  if (rc == kInputValue) return 1;
  if (rc == kInputEmpty) return 0;
  if (rc > 0) return 1 + rc;
  return -1;
}

// Clipping: Back and Front set a plane at a typed distance from the target and turn it on (the
// front plane off the camera), or turn it off; the front plane of a perspective view may go
// back to the camera (Eye). Off turns both off.
bool ask_clip() {
  ViewportRecord* vp = g_current_viewport;
  show_prompt(text(kClipPromptId));
  InputRequest req{};
  req.flags = kInputKeywords | kInputEmptyAllowed;
  req.keywords = text(kClipKeywordsId);
  int keyword = get_keyword(&req);
  if (keyword == kInputEmpty) keyword = 3;
  const int16_t mode = vp->view_mode;
  const bool perspective = (mode & kViewModePerspective) != 0;
  int16_t next = mode;
  if (keyword == 1) {
    double distance = 0.0;
    const int rc = ask_clip_distance(kBackPromptId, kBackKeywordsId, vp->back_clip, &distance);
    if (rc == 1) {
      vp->back_clip = distance;
      next = static_cast<int16_t>(next | kViewModeBackClip);
    } else if (rc == 2) {  // On
      next = static_cast<int16_t>(next | kViewModeBackClip);
    } else if (rc == 3) {  // Off
      next = static_cast<int16_t>(next & ~kViewModeBackClip);
    }
  } else if (keyword == 2) {
    double distance = 0.0;
    const int rc = ask_clip_distance(kFrontPromptId, kFrontKeywordsId, vp->front_clip, &distance);
    if (rc == 1) {
      vp->front_clip = distance;
      next = static_cast<int16_t>(next | kViewModeFrontClip | kViewModeFrontClipNotAtEye);
    } else if (rc == 2) {  // On
      next = static_cast<int16_t>(next | kViewModeFrontClip | kViewModeFrontClipNotAtEye);
    } else if (rc == 3) {  // Off
      next = static_cast<int16_t>(next & ~kViewModeFrontClip);
    } else if (rc == 4 && perspective) {  // Eye: the front plane at the camera
      next = static_cast<int16_t>(next & ~kViewModeFrontClipNotAtEye);
    }
  } else if (keyword == 3) {
    next = static_cast<int16_t>(next & ~(kViewModeFrontClip | kViewModeBackClip));
    if (perspective) next = static_cast<int16_t>(next & ~kViewModeFrontClipNotAtEye);
  } else {
    return false;
  }
  if (next == mode && keyword == 3) return false;
  vp->view_mode = next;
  update_view_matrices();
  return true;
}

// Camera angles (target kept) or target angles (camera kept): elevation, then azimuth, each in
// the user system.
bool ask_angles(bool target) {
  ViewportRecord* vp = g_current_viewport;
  Vector3 d{};
  world_to_user_vector(vp->view_direction, d);
  if (target) d = Vector3{-d.x, -d.y, -d.z};
  double azimuth;
  if (d.x > 0.0) azimuth = math_atan(d.y / d.x);
  else if (d.x < 0.0) azimuth = math_atan(d.y / d.x) + kHalfTurn;
  else if (target) azimuth = d.y >= 0.0 ? kQuarterTurn : 3.0 * kQuarterTurn;
  else azimuth = d.y > 0.0 ? kQuarterTurn : 3.0 * kQuarterTurn;
  double distance = length_of(d);
  if (distance == 0.0) distance = 1.0;
  double elevation = math_asin(math_max(-1.0, math_min(1.0, d.z / distance)));
  azimuth = normalize_angle(azimuth);
  const Point3 camera{vp->target.x + vp->view_direction.x, vp->target.y + vp->view_direction.y,
                      vp->target.z + vp->view_direction.z};
  for (int step = 0; step < 2; ++step) {
    const bool asking_elevation = step == 0;
    double* angle = asking_elevation ? &elevation : &azimuth;
    for (;;) {
      // The azimuth is shown between -180 and 180 degrees.
      const double shown = !asking_elevation && *angle > kHalfTurn ? *angle - kFullTurn : *angle;
      prompt_with_value(asking_elevation ? kElevationPromptId : kAzimuthPromptId, shown, kFormatRelativeAngle);
      InputRequest req{};
      req.flags = kInputEmptyAllowed;
      double value = 0.0;
      const int rc = get_signed_angle(&req, &value);
      if (rc == kInputEmpty) break;
      if (rc != kInputValue) return false;
      const double limit = asking_elevation ? kQuarterTurn : kFullTurn;
      if (value < -limit - 1e-12 || value > limit + 1e-12) {
        print_message("%s\n", text(asking_elevation ? kElevationRangeId : kAzimuthRangeId));
        continue;
      }
      *angle = value;
      break;
    }
  }
  const Vector3 user{math_cos(elevation) * math_cos(azimuth) * distance,
                     math_cos(elevation) * math_sin(azimuth) * distance, math_sin(elevation) * distance};
  Vector3 world{};
  user_to_world_vector(user, world);
  if (target) {
    world = Vector3{-world.x, -world.y, -world.z};
    vp->target = Point3{camera.x - world.x, camera.y - world.y, camera.z - world.z};
  }
  vp->view_direction = world;
  align_twist();
  return true;
}

// Target and camera points, typed in the user system; the direction is camera - target.
bool ask_points() {
  ViewportRecord* vp = g_current_viewport;
  const Point3 start_target = vp->target;
  const Vector3 start_direction = vp->view_direction;
  const Point3 start_camera{start_target.x + start_direction.x, start_target.y + start_direction.y,
                            start_target.z + start_direction.z};
  auto prompt_point = [](int id, const Point3& world) {
    Point3 user{};
    world_to_user_point(world, user);
    char x[40], y[40], z[40], prompt[240];
    format_real(kFormatDistance, x, sizeof x, &user.x, 16);
    format_real(kFormatDistance, y, sizeof y, &user.y, 16);
    format_real(kFormatDistance, z, sizeof z, &user.z, 16);
    format_text(prompt, sizeof prompt, text(id), x, y, z);
    show_prompt(prompt);
  };
  auto ask = [](Point3* world) {
    InputRequest req{};
    req.flags = kInputEmptyAllowed | kInput3dPoint | kInputNoLimitsCheck | kInputKeepLastPoint;
    Point3 normal{};
    const int rc = get_point(&req, &normal);
    if (rc == kInputValue) normal_to_world_point(normal, *world);
    return rc;
  };
  prompt_point(kTargetPromptId, start_target);
  Point3 target = start_target;
  int rc = ask(&target);
  if (rc != kInputValue && rc != kInputEmpty) return false;
  for (;;) {
    prompt_point(kCameraPromptId, start_camera);
    Point3 camera = start_camera;
    const int got = ask(&camera);
    if (got != kInputValue && got != kInputEmpty) {
      vp->target = start_target;
      vp->view_direction = start_direction;
      update_view_matrices();
      return false;
    }
    const Vector3 direction{camera.x - target.x, camera.y - target.y, camera.z - target.z};
    if (length_of(direction) <= kMinimumLength) {
      report_input_error(text(kTooShortId), 1);
      continue;
    }
    vp->target = target;
    vp->view_direction = direction;
    align_twist();
    return true;
  }
}

}  // namespace

void orbit_view(double theta, double phi) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  update_view_matrices();
  Vector3 axis = display_vector_to_world(Vector3{math_sin(theta), -math_cos(theta), 0.0});
  const Vector3 up = display_vector_to_world(Vector3{0.0, 1.0, 0.0});
  const double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (!(length > 0.0)) return;
  axis = Vector3{axis.x / length, axis.y / length, axis.z / length};
  AxisPair pair{};
  rotation_about_axis(pair, axis, math_sin(phi), math_cos(phi));
  const Vector3& x = pair.x_axis;
  const Vector3& y = pair.y_axis;
  const Vector3 z{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
  const Vector3 direction = rotate(pair, z, vp->view_direction);
  const Vector3 turned_up = rotate(pair, z, up);
  // The twist that shows the turned up direction upwards on the screen again.
  vp->view_direction = direction;
  vp->twist_angle = 0.0;
  update_view_matrices();
  Point3 on_screen{};
  transform_point(on_screen, Point3{turned_up.x, turned_up.y, turned_up.z}, vp->world_to_display, 0);
  if (std::fabs(on_screen.x) > 0.0 || std::fabs(on_screen.y) > 0.0)
    vp->twist_angle = normalize_angle(kQuarterTurn - math_atan2(on_screen.y, on_screen.x));
  update_view_matrices();
}

int orbit_by_typed_angles(const char* typed) {
  const char* comma = typed ? std::strchr(typed, ',') : nullptr;
  if (!comma) {
    report_input_error(text(kNoCommaId), 1);
    return 0;
  }
  double first = 0.0, second = 0.0;
  if (!parse_orbit_angle(std::string(typed, comma), &first) || first < 0.0 || first > kFullTurn) {
    report_range(kFirstRangeId);
    return 0;
  }
  if (!parse_orbit_angle(std::string(comma + 1), &second) || second < 0.0 || second > kFullTurn) {
    report_range(kSecondRangeId);
    return 0;
  }
  orbit_view(first, second);
  return 1;
}

int interactive_3d_view_command(int, const char*) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return kCommandDone;
  if (g_3d_view_active) {
    print_message("%s\n", text(kRunningId));
    return kCommandDone;
  }
  g_3d_view_active = 1;
  const int selected = select_objects_flags(kSelectionFlags, nullptr, 0);
  if (g_input_terminator == kTerminatorCancel) {
    g_3d_view_active = 0;
    return kCommandDone;
  }
  const bool world_switch = g_world_view_setting && !coordinate_system_is_world();
  CoordinateSystemRecord saved_system{};
  int16_t saved_name = -1;
  if (world_switch) {
    print_message("%s\n", text(kToWorldId));
    saved_name = static_cast<int16_t>(get_coordinate_system(&saved_system));
    set_world_coordinate_system();
  }
  // The aids that would move the pointer off its path are off while the view is set.
  const int16_t saved_snap = vp->snap_on, saved_ortho = g_orthogonal_mode, saved_coords = g_coordinate_display;
  vp->snap_on = 0;
  g_orthogonal_mode = 0;
  g_coordinate_display = 1;
  update_status_text_line();

  // Nothing selected: the sample model stands in for the drawing while the command runs.
  SampleModel sample;
  if (!selected) {
    double box[6];
    view_command_box(box);
    if (insert_sample_model(box, &sample)) finish_view_change(get_view_record(), 0);
  }

  const ViewSnapshot start = get_view_record();
  // The view after each completed step; Undo steps back through them, never past the start.
  std::vector<ViewSnapshot> steps{start};
  bool cancelled = false;
  for (;;) {
    show_prompt(text(kPromptId));
    InputRequest req{};
    req.flags = kMainInputFlags;
    req.keywords = text(kKeywordsId);
    Point3 point{};
    const int rc = get_point(&req, &point);
    const ViewSnapshot before = get_view_record();
    bool changed = false;
    if (rc == kInputValue || rc == kInputText) {
      // A typed point or text is the pair of orbit angles as typed.
      if (!orbit_by_typed_angles(g_input_buffer)) continue;
      changed = true;
    } else if (rc == kInputEmpty || rc == kOptionExit || rc == kOptionEnd) {
      break;
    } else if (rc == kOptionOff) {
      if (vp->view_mode & 1) {
        vp->view_mode = static_cast<int16_t>(vp->view_mode & ~1);
        update_view_matrices();
        changed = true;
      }
    } else if (rc == kOptionTwist) {
      changed = ask_twist();
    } else if (rc == kOptionDistance) {
      changed = ask_distance();
    } else if (rc == kOptionZoom) {
      changed = ask_zoom_or_lens();
    } else if (rc == kOptionCamera || rc == kOptionTarget) {
      changed = ask_angles(rc == kOptionTarget);
    } else if (rc == kOptionPoints) {
      changed = ask_points();
    } else if (rc == kOptionPan) {
      changed = ask_pan();
    } else if (rc == kOptionClip) {
      changed = ask_clip();
    } else if (rc == kOptionHide && g_hidden_selection_view) {
      // A look at the selection with hidden lines: the view itself does not change.
      print_message("%s\n", text(kHidingId));
      g_hidden_selection_view();
      continue;
    } else if (rc == kOptionUndo) {
      if (steps.size() > 1) {
        steps.pop_back();
        apply_view_snapshot(steps.back());
        finish_view_change(before, 0);
      }
      continue;
    } else if (rc > 0) {
      print_message("%s\n", text(kNotBuiltId));
      continue;
    } else {
      cancelled = true;
      break;
    }
    if (changed) finish_view_change(before, 0);
    steps.push_back(get_view_record());
  }

  if (sample.inserted) remove_sample_model(&sample);
  if (vp->snap_on == 0) vp->snap_on = saved_snap;
  if (g_orthogonal_mode == 0) g_orthogonal_mode = saved_ortho;
  if (g_coordinate_display == 1) g_coordinate_display = saved_coords;
  update_status_text_line();
  if (world_switch) {
    print_message("%s\n", text(kBackToUserId));
    set_coordinate_system(saved_system, saved_name);
  }
  g_input_pending = 0;
  if (cancelled) {
    const ViewSnapshot shown = get_view_record();
    apply_view_snapshot(start);
    finish_view_change(shown, 0);
  } else {
    // One view change for undo and the previous-view ring: the start against the view now.
    finish_view_change(start, 1);
  }
  g_3d_view_active = 0;
  return kCommandDone;
}

void install_interactive_view_command() {
  set_command_handler(kInteractiveViewCommandNumber, interactive_3d_view_command);
}

void reset_interactive_view_command_state() { g_3d_view_active = 0; }

TR_REGISTER_STATE_RESET(reset_interactive_view_command_state, kResetRankProgram)

}  // namespace tracery
