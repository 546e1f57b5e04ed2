#include "commands/settings/interactive_view_command.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/settings/view_point_command.h"
#include "commands/settings/view_sample_model.h"
#include "core/command_table.h"
#include "core/drag_loop.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/view_commands.h"
#include "display/entity_screen.h"
#include "display/regeneration.h"
#include "display/view_change.h"
#include "display/view_frames.h"
#include "display/view_sliders.h"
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
#include "foundation/disk_list.h"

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
  kToggleKeywordId = 6,
  kAngleRefusedId = 7,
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
  kTwistRefusedId = 16,
  kFrontRefusedId = 22,
  kBackRefusedId = 26,
  kOrbitPromptId = 41,
  kAngleReadoutId = 34,
  kDistanceReadoutId = 35,
  kZoomReadoutId = 36,
  kLargeZoomReadoutId = 37,
  kLensReadoutId = 38,
  kLargeLensReadoutId = 39,
  kOrbitReadoutId = 43,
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

// ---- Pointer drags --------------------------------------------------------------------------
//
// Every option that sets a value by the pointer runs the drag loop: its callback reads the
// pointer in a plain screen frame (the plan of the world, the middle of the view at the origin
// and the view one unit high), so that a position tells where on the view the pointer stands
// whatever the view shows; it then puts the real view back, changes it and hands back to the
// loop, which draws the preview set (the selected objects or the sample model) by exclusive or
// in the changed view. A slider marker is drawn in the plain frame, so it stays put while the
// view zooms. Typed answers are taken in the same prompt.

// The placement factor of the sample model, which also scales the orbit and the sliders.
constexpr double kPlacement = kSampleModelPlacement;
// A pointer move of k times the smaller side of the view turns the view by a quarter turn.
constexpr double kOrbitRate = kQuarterTurn;
// Pointer fraction across the view to the slider's factor t (the square of t scales the value):
// at a quarter of the width t is 1, and the slider's start value -0.5 lies there.
constexpr double kSliderSpan = 4.0;
constexpr double kSliderConstant = 2.0;
// A factor t below this leaves the value as it is.
constexpr double kMinimumFactor = 0.05;
// The front clip plane of a perspective view lies at most this share of the way to the camera.
constexpr double kFrontLimit = 0.99;
constexpr double kFirstPosition = 1e-50;
// The view is re-centred on its target when its middle lies farther from it than this share of
// the view's width or height.
constexpr double kRecentreFraction = 1e-3;

constexpr int kSliderLens = 5;
constexpr int kSliderDistance = 6;
constexpr int kSliderFront = 7;
constexpr int kSliderBack = 8;
constexpr int kSliderZoom = 10;

// The objects the drags show: the selection, or the sample model's reference.
std::vector<ObjectId> g_preview_ids;

// The view's virtual screen before a drag: the drag's transforms have none (so that the preview
// keeps its pixels), and the view gets the same one back, so that its display file still fits it.
struct VirtualView {
  double view[3] = {};
  double saved[3] = {};
};
VirtualView keep_virtual_view() {
  const ViewportRecord* vp = g_current_viewport;
  VirtualView v;
  v.view[0] = vp->virtual_view_height;
  v.view[1] = vp->virtual_centre[0];
  v.view[2] = vp->virtual_centre[1];
  for (int i = 0; i < 3; ++i) v.saved[i] = vp->saved_virtual_view[i];
  return v;
}
// With the view of the start applied.
void put_back_virtual_view(const VirtualView& v) {
  ViewportRecord* vp = g_current_viewport;
  for (int i = 0; i < 3; ++i) vp->saved_virtual_view[i] = v.view[i];
  update_view_transform(kViewAllowVirtualScreen | kViewRestoreSavedVirtual);
  for (int i = 0; i < 3; ++i) vp->saved_virtual_view[i] = v.saved[i];
}

struct PointerDrag {
  // The option's pointer step: the position in the plain frame (the real view current), kDragMoved
  // when the view changed, kDragNothingNew when not.
  int (*pointer)(double x, double y) = nullptr;
  // A typed answer (with the point, normal frame, when it was read as one): kDragMoved when
  // taken (the drag ends), kDragNothingNew after its refusal.
  int (*typed)(const char* text, const Point3* point) = nullptr;
  // An empty answer (null: it ends the drag as it is): kDragMoved when it takes a value.
  int (*empty)() = nullptr;
  // A keyword of the list answered (null: it ends the drag with its number): as typed.
  int (*keyword)(int number) = nullptr;
  // The status-line readout of the drag: what it shows (0 none) and the value or values it shows
  // from the real view, read after every step (the pointer is read in the plain frame, whose
  // values mean nothing to the user).
  int readout = 0;
  void (*readout_values)(double out[2]) = nullptr;
  double readout_now[2] = {};
  double readout_shown[2] = {};
  bool readout_drawn = false;
  // Read in the view of the option's start instead of the plain frame, in the user's coordinate
  // system (the pan's second point).
  bool read_in_start_view = false;
  // The user's coordinate system stays current (the camera and target angles).
  bool keep_system = false;
  uint32_t flags = 0;
  const char* keywords = nullptr;
  ViewSnapshot start;  // the view at the option's start
  double last_x = kFirstPosition, last_y = kFirstPosition;
  // The orbit's base: the picked position and the view direction and twist then.
  double base_x = 0.0, base_y = 0.0;
  // The orbit's last axis angle and turn.
  double orbit[2] = {};
  // A slider while one is shown, its marker's value, and the value the option scales.
  int slider = -1;
  double marker = 0.0;
  double value = 0.0;
  // The clip sliders: the depth nearest the viewer and the depth range they span.
  double near = 0.0, range = 1.0;
  bool refused = false;  // the last pointer step was refused (its message shown once)
  VirtualView virtual_view;
  bool virtual_kept = false;
};
PointerDrag g_pointer_drag;

double frame_aspect() {
  const ViewportRecord* vp = g_current_viewport;
  return vp->aspect_ratio > 0.0 ? vp->aspect_ratio : 1.0;
}

// The plain screen frame; the transform keeps the pixels the preview was drawn with (no virtual
// screen), so that what is drawn in one view is erased in the next.
void enter_plain_frame() {
  ViewportRecord* vp = g_current_viewport;
  vp->view_direction = Vector3{0.0, 0.0, 1.0};
  vp->target = Point3{};
  vp->twist_angle = 0.0;
  vp->view_mode = static_cast<int16_t>(vp->view_mode & 0x8);
  vp->view_height = 1.0;
  vp->view_centre[0] = 0.0;
  vp->view_centre[1] = 0.0;
  update_view_matrices();
  update_view_transform(kViewKeepHeight);
}

void enter_view(const ViewSnapshot& view) {
  apply_view_snapshot(view);
  update_view_transform(kViewKeepHeight);
}

// Moves the marker of the shown slider to the value (the old marker removed first).
void move_marker(double value) {
  PointerDrag& d = g_pointer_drag;
  if (d.slider < 0 || value == d.marker) return;
  const ViewSnapshot real = get_view_record();
  enter_plain_frame();
  move_slider(d.slider, &d.marker);
  d.marker = value;
  move_slider(d.slider, &d.marker);
  enter_view(real);
}

// ---- Status-line readouts ---------------------------------------------------------------------
//
// While a drag runs its value stands where the pointer's coordinates stand otherwise, written only
// when it changed.

// A value shown with its number of decimals, in the exponent form when the field would not hold it.
std::string readout_number(double value, const char* fixed) {
  char out[40];
  format_text(out, sizeof out, math_fabs(value) < 1e7 ? fixed : "%.4e", value);
  return out;
}

double readout_degrees(double angle) {
  // An angle beyond a full turn either way is shown within one turn.
  if (angle <= -kFullTurn || angle >= kFullTurn) angle = normalize_angle(angle);
  return angle * 180.0 / kHalfTurn;
}

int view_drag_readout(char* buffer, size_t size) {
  PointerDrag& d = g_pointer_drag;
  if (!buffer || size == 0 || d.readout == 0) return 0;
  if (d.readout_drawn && d.readout_now[0] == d.readout_shown[0] && d.readout_now[1] == d.readout_shown[1]) return 0;
  d.readout_drawn = true;
  d.readout_shown[0] = d.readout_now[0];
  d.readout_shown[1] = d.readout_now[1];
  const double v = d.readout_now[0];
  // Zoom factors and lens lengths above this are shown by their own message.
  constexpr double kLargeReadout = 1e4;
  std::string first, second;
  int id = d.readout;
  switch (d.readout) {
    case kOrbitReadoutId:
      first = readout_number(normalize_angle(v) * 180.0 / kHalfTurn, "%.2f");
      second = readout_number(normalize_angle(d.readout_now[1]) * 180.0 / kHalfTurn, "%.2f");
      break;
    case kAngleReadoutId:
      first = readout_number(readout_degrees(v), "%.2f");
      break;
    case kDistanceReadoutId: {
      char shown[40];
      double value = v;
      format_real(kFormatDistance, shown, sizeof shown, &value, 16);
      first = shown;
      break;
    }
    case kZoomReadoutId:
      if (v > kLargeReadout) id = kLargeZoomReadoutId;
      first = readout_number(v, v > kLargeReadout ? "%.4e" : "%.4f");
      break;
    case kLensReadoutId:
      if (v > kLargeReadout) id = kLargeLensReadoutId;
      first = readout_number(v, v > kLargeReadout ? "%.4e" : "%.2f");
      break;
    default:
      return 0;
  }
  format_text(buffer, size, text(id), first.c_str(), second.c_str());
  return 1;
}

// Takes the readout's values from the real view and shows them when they changed.
void refresh_view_drag_readout() {
  PointerDrag& d = g_pointer_drag;
  if (!d.readout || !d.readout_values) return;
  d.readout_values(d.readout_now);
  refresh_coordinate_readout();
}

// The drag loop's point callback of every pointer drag.
int read_view_drag_step();
int read_view_drag(DragCursor*) {
  const int rc = read_view_drag_step();
  refresh_view_drag_readout();
  return rc;
}

int read_view_drag_step() {
  PointerDrag& d = g_pointer_drag;
  const ViewSnapshot real = get_view_record();
  if (d.read_in_start_view) enter_view(d.start);
  else enter_plain_frame();
  InputRequest r{};
  r.flags = d.flags | kInputEmptyAllowed | kInputArbitraryText | kInputNoLimitsCheck | kInputKeepLastPoint;
  if (d.keywords) {
    r.flags |= kInputKeywords;
    r.keywords = d.keywords;
  }
  Point3 p{};
  int rc = get_point(&r, &p);
  // A grid redraw asked for while the view is set cancels the drag.
  if (g_view_command_state & 2) {
    g_view_command_state = 1;
    rc = kInputCancelled;
  }
  const bool motion = rc == kInputValue && g_drag_state != 0 && answer_was_motion();
  const bool pointer = rc == kInputValue && answer_was_from_pointer();
  Point3 at{};
  if (pointer) normal_to_display_point(p, at);
  enter_view(real);
  if (!motion && g_drag_state != 0) end_drag();
  if (pointer) {
    if (motion && at.x == d.last_x && at.y == d.last_y) return kDragNothingNew;
    d.last_x = at.x;
    d.last_y = at.y;
    const int moved = d.pointer ? d.pointer(at.x, at.y) : kDragNothingNew;
    if (motion) return moved;
    return kInputValue;  // a pick takes the value at the pointer
  }
  if (rc == kInputValue || rc == kInputText || (rc == kInputEmpty && d.empty) || (rc > 0 && d.keyword)) {
    int taken = kDragNothingNew;
    if (rc == kInputEmpty) taken = d.empty();
    else if (rc > 0) taken = d.keyword(rc);
    else if (d.typed) taken = d.typed(g_input_buffer, rc == kInputValue ? &p : nullptr);
    g_input_pending = 0;
    if (taken == kDragMoved) {
      if (g_drag_state != 0) end_drag();
      return kInputValue;
    }
    // Refused: the drag goes on (started again when the answer ended it).
    return g_drag_state != 0 ? kDragNothingNew : -5;
  }
  return rc;
}

// Runs one pointer drag over the preview set: the input result that ended it (0 a value taken,
// -1 an empty answer, a keyword number, -4 cancelled).
int run_view_drag() {
  PointerDrag& d = g_pointer_drag;
  ViewportRecord* vp = g_current_viewport;
  d.start = get_view_record();
  d.last_x = d.last_y = kFirstPosition;
  if (!d.virtual_kept) d.virtual_view = keep_virtual_view();
  d.virtual_kept = true;
  CoordinateSystemRecord saved_system{};
  const int16_t saved_name = static_cast<int16_t>(get_coordinate_system(&saved_system));
  const bool user_system = !d.read_in_start_view && !d.keep_system && !coordinate_system_is_world();
  if (user_system) set_world_coordinate_system();
  // Only the preview set shows while the pointer moves.
  clear_view_pixels(*vp);
  enter_view(d.start);
  if (d.slider >= 0) {
    enter_plain_frame();
    show_widget(d.slider);
    begin_slider(d.slider, &d.marker);
    move_slider(d.slider, &d.marker);
    enter_view(d.start);
  }
  DragEntityList list{g_preview_ids.data(), g_preview_ids.size()};
  // The drag's readout stands in the status line while it runs.
  CoordinateReadoutHook saved_readout = nullptr;
  if (d.readout) {
    saved_readout = set_coordinate_readout_hook(view_drag_readout);
    refresh_view_drag_readout();
  }
  // Pointer motion answers the callback while the drag runs.
  const int saved_motion = g_motion_answers;
  g_motion_answers = 1;
  int rc = -5;
  while (rc == -5) rc = run_drag_loop(0, read_view_drag, &list, nullptr, nullptr);
  g_motion_answers = saved_motion;
  if (d.readout) {
    set_coordinate_readout_hook(saved_readout);
    if (g_coordinate_display) refresh_coordinate_readout();
    else show_last_point_readout();
  }
  if (d.slider >= 0) {
    const ViewSnapshot real = get_view_record();
    enter_plain_frame();
    end_slider(d.slider);
    erase_widget(d.slider);
    enter_view(real);
  }
  if (user_system) set_coordinate_system(saved_system, saved_name);
  return rc;
}

// The view values after a drag, shown with the transform of the view as it was before: the main
// loop's view change then rebuilds it. The picture is drawn again here when nothing changed.
void finish_view_drag(bool keep) {
  PointerDrag& d = g_pointer_drag;
  const ViewSnapshot now = keep ? get_view_record() : d.start;
  uint8_t a[kViewSnapshotBytes], b[kViewSnapshotBytes];
  pack_view_snapshot(now, a);
  pack_view_snapshot(d.start, b);
  apply_view_snapshot(d.start);
  put_back_virtual_view(d.virtual_view);
  apply_view_snapshot(now);
  g_pointer_drag = PointerDrag{};
  if (std::memcmp(a, b, sizeof a) == 0) redisplay_current_view_command();
}

void begin_pointer_drag(int (*pointer)(double, double), int (*typed)(const char*, const Point3*)) {
  g_pointer_drag = PointerDrag{};
  g_pointer_drag.pointer = pointer;
  g_pointer_drag.typed = typed;
}

// The pointer's share of the view's width, from its left edge.
double pointer_fraction(double x) {
  const double a = frame_aspect();
  return (x + a / 2.0) / a;
}

// A length typed in a drag: 1 with it above the minimum, else 0 after the message.
int typed_length(const char* typed, double* value) {
  double v = 0.0;
  if (parse_real(typed, &v) && v > kMinimumLength) {
    *value = v;
    return 1;
  }
  print_message("%s\n", text(kTooSmallId));
  return 0;
}

// Orbit: the view turns about the screen axis across the pointer's way from the base by the
// length of the way.
int orbit_pointer(double x, double y) {
  PointerDrag& d = g_pointer_drag;
  const double s = kPlacement * math_min(frame_aspect(), 1.0);
  const double dx = (x - d.base_x) / s, dy = (y - d.base_y) / s;
  apply_view_snapshot(d.start);
  update_view_transform(kViewKeepHeight);
  d.orbit[0] = math_atan2(dy, dx);
  d.orbit[1] = std::sqrt(dx * dx + dy * dy) * kOrbitRate;
  orbit_view(d.orbit[0], d.orbit[1]);
  update_view_transform(kViewKeepHeight);
  return kDragMoved;
}
int orbit_typed(const char* typed, const Point3*) {
  apply_view_snapshot(g_pointer_drag.start);
  if (!orbit_by_typed_angles(typed)) return kDragNothingNew;
  update_view_transform(kViewKeepHeight);
  return kDragMoved;
}

// The slider factor t of a pointer position: 0 when it is below the minimum (the message shown
// once while the pointer stays there).
double slider_factor(double x) {
  PointerDrag& d = g_pointer_drag;
  const double t = pointer_fraction(x) * kSliderSpan;
  if (t >= kMinimumFactor) {
    d.refused = false;
    return t;
  }
  if (!d.refused) print_message("%s\n", text(kTooSmallId));
  d.refused = true;
  return 0.0;
}

int distance_pointer(double x, double) {
  PointerDrag& d = g_pointer_drag;
  const double t = slider_factor(x);
  if (t == 0.0) return kDragNothingNew;
  ViewportRecord* vp = g_current_viewport;
  const Vector3& base = d.start.direction;
  vp->view_direction = Vector3{base.x * t * t, base.y * t * t, base.z * t * t};
  update_view_matrices();
  update_view_transform(kViewKeepHeight);
  move_marker((t - kSliderConstant) * kPlacement);
  return kDragMoved;
}
int distance_typed(const char* typed, const Point3*) {
  double distance = 0.0;
  if (!typed_length(typed, &distance)) return kDragNothingNew;
  ViewportRecord* vp = g_current_viewport;
  const Vector3& base = g_pointer_drag.start.direction;
  const double k = distance / length_of(base);
  vp->view_direction = Vector3{base.x * k, base.y * k, base.z * k};
  update_view_matrices();
  return kDragMoved;
}

// Zoom (perspective off): the view height over the square of t; the lens length (perspective
// on): times it.
int zoom_pointer(double x, double) {
  PointerDrag& d = g_pointer_drag;
  const double t = slider_factor(x);
  if (t == 0.0) return kDragNothingNew;
  ViewportRecord* vp = g_current_viewport;
  if (vp->view_mode & kViewModePerspective) vp->lens_length = d.value * t * t;
  else vp->view_height = d.value / (t * t);
  update_view_matrices();
  update_view_transform(kViewKeepHeight);
  move_marker((t - kSliderConstant) * kPlacement);
  return kDragMoved;
}
int zoom_typed(const char* typed, const Point3*) {
  ViewportRecord* vp = g_current_viewport;
  std::string factor = typed;
  const bool perspective = (vp->view_mode & kViewModePerspective) != 0;
  // A zoom factor may end in the zoom mark (2x).
  if (!perspective && !factor.empty() && (factor.back() == 'x' || factor.back() == 'X')) factor.pop_back();
  double value = 0.0;
  if (!typed_length(factor.c_str(), &value)) return kDragNothingNew;
  if (perspective) vp->lens_length = value;
  else vp->view_height = g_pointer_drag.value / value;
  update_view_matrices();
  return kDragMoved;
}

// Twist: the angle of the pointer about the middle of the view.
int twist_pointer(double x, double y) {
  if (x == 0.0 && y == 0.0) return kDragNothingNew;
  ViewportRecord* vp = g_current_viewport;
  const double angle = normalize_angle(math_atan2(y, x));
  if (angle == vp->twist_angle) return kDragNothingNew;
  vp->twist_angle = angle;
  update_view_matrices();
  update_view_transform(kViewKeepHeight);
  return kDragMoved;
}
int twist_typed(const char* typed, const Point3*) {
  double angle = 0.0;
  if (!parse_angle(typed, 0, &angle, nullptr)) {
    print_message("%s\n", text(kTwistRefusedId));
    return kDragNothingNew;
  }
  ViewportRecord* vp = g_current_viewport;
  vp->twist_angle = normalize_angle(angle);
  update_view_matrices();
  return kDragMoved;
}

// Pan: the target moves the other way from the pointer's way from the base point, in the plane
// of the screen of the pan's start, keeping its depth.
int pan_pointer(double x, double y) {
  PointerDrag& d = g_pointer_drag;
  ViewportRecord* vp = g_current_viewport;
  apply_view_snapshot(d.start);
  if (!(vp->display_to_world_valid & kMatrixValid)) return kDragNothingNew;
  Point3 t{};
  transform_point(t, d.start.target, vp->world_to_display, 1);
  const Point3 moved{t.x - (x - d.base_x), t.y - (y - d.base_y), t.z};
  transform_point(vp->target, moved, vp->display_to_world, 1);
  update_view_matrices();
  update_view_transform(kViewKeepHeight);
  return kDragMoved;
}
int pan_typed(const char*, const Point3* point) {
  if (!point) return kDragNothingNew;
  apply_view_snapshot(g_pointer_drag.start);
  Point3 display{};
  normal_to_display_point(*point, display);
  return pan_pointer(display.x, display.y);
}

// The clip planes: the pointer across the view sets the plane from the depth nearest the
// viewer (left) over the depth range of the command box (right).
bool g_clip_front = false;
int clip_pointer(double x, double) {
  PointerDrag& d = g_pointer_drag;
  ViewportRecord* vp = g_current_viewport;
  const double t = pointer_fraction(x);
  const double clip = d.near - t * d.range;
  if (g_clip_front) vp->front_clip = clip;
  else vp->back_clip = clip;
  update_view_matrices();
  move_marker((t - kPlacement) * kSliderConstant);
  return kDragMoved;
}
int clip_typed(const char* typed, const Point3*) {
  double v = 0.0;
  if (!parse_real(typed, &v)) {
    print_message("%s\n", text(g_clip_front ? kFrontRefusedId : kBackRefusedId));
    return kDragNothingNew;
  }
  ViewportRecord* vp = g_current_viewport;
  if (g_clip_front) vp->front_clip = v;
  else vp->back_clip = v;
  update_view_matrices();
  return kDragMoved;
}

// The values the readouts show, from the real view.
void orbit_readout_values(double out[2]) {
  out[0] = g_pointer_drag.orbit[0];
  out[1] = g_pointer_drag.orbit[1];
}
void twist_readout_values(double out[2]) { out[0] = g_current_viewport->twist_angle; }
void distance_readout_values(double out[2]) { out[0] = length_of(g_current_viewport->view_direction); }
void clip_readout_values(double out[2]) {
  out[0] = g_clip_front ? g_current_viewport->front_clip : g_current_viewport->back_clip;
}
// The zoom factor from the view height at the option's start; the lens length in perspective.
void zoom_readout_values(double out[2]) {
  const ViewportRecord* vp = g_current_viewport;
  if (vp->view_mode & kViewModePerspective) out[0] = vp->lens_length;
  else out[0] = vp->view_height > 0.0 ? g_pointer_drag.value / vp->view_height : 0.0;
}

void show_readout(int id, void (*values)(double out[2])) {
  g_pointer_drag.readout = id;
  g_pointer_drag.readout_values = values;
}

void prompt_with_value(int id, double value, int kind) {
  char shown[40], prompt[200];
  format_real(kind, shown, sizeof shown, &value, 16);
  format_text(prompt, sizeof prompt, text(id), shown);
  show_prompt(prompt);
}

// Twist: by the pointer about the middle of the view, or a typed angle.
bool ask_twist() {
  ViewportRecord* vp = g_current_viewport;
  prompt_with_value(kTwistPromptId, vp->twist_angle, kFormatRelativeAngle);
  begin_pointer_drag(twist_pointer, twist_typed);
  show_readout(kAngleReadoutId, twist_readout_values);
  const int rc = run_view_drag();
  finish_view_drag(rc == kInputValue);
  return rc == kInputValue;
}

// Distance: perspective on, the camera along the view direction at the distance that the
// pointer's place on the slider gives, or at a typed distance.
bool ask_distance() {
  ViewportRecord* vp = g_current_viewport;
  const double current = length_of(vp->view_direction);
  if (!(current > 0.0)) return false;
  // Turning perspective on rescales the view height and drops the virtual screen: a cancel puts
  // the whole view back, with its virtual screen.
  const ViewSnapshot before = get_view_record();
  const VirtualView virtual_view = keep_virtual_view();
  if (!(vp->view_mode & kViewModePerspective)) {
    vp->view_mode = static_cast<int16_t>(vp->view_mode | kViewModePerspective);
    if (!(vp->view_mode & kViewModeFrontClip)) vp->view_mode = static_cast<int16_t>(vp->view_mode & ~0x10);
    update_view_matrices();
  }
  prompt_with_value(kDistancePromptId, current, kFormatDistance);
  begin_pointer_drag(distance_pointer, distance_typed);
  show_readout(kDistanceReadoutId, distance_readout_values);
  g_pointer_drag.virtual_view = virtual_view;
  g_pointer_drag.virtual_kept = true;
  g_pointer_drag.slider = kSliderDistance;
  g_pointer_drag.marker = -0.5;
  const int rc = run_view_drag();
  finish_view_drag(rc == kInputValue);
  if (rc != kInputValue) {
    apply_view_snapshot(before);
    put_back_virtual_view(virtual_view);
    redisplay_current_view_command();
  }
  return rc == kInputValue;
}

// Zoom (perspective off) or the lens length (perspective on), by the slider or typed.
bool ask_zoom_or_lens() {
  ViewportRecord* vp = g_current_viewport;
  const bool perspective = (vp->view_mode & kViewModePerspective) != 0;
  if (perspective) prompt_with_value(kLensPromptId, vp->lens_length, kFormatDistance);
  else prompt_with_value(kZoomPromptId, 1.0, kFormatDistance);
  begin_pointer_drag(zoom_pointer, zoom_typed);
  show_readout(perspective ? kLensReadoutId : kZoomReadoutId, zoom_readout_values);
  g_pointer_drag.slider = perspective ? kSliderLens : kSliderZoom;
  g_pointer_drag.marker = -0.5;
  g_pointer_drag.value = perspective ? vp->lens_length : vp->view_height;
  const int rc = run_view_drag();
  finish_view_drag(rc == kInputValue);
  return rc == kInputValue;
}

// Pan: a base point, then the view follows the pointer's way from it (or a typed second point).
bool ask_pan() {
  ViewportRecord* vp = g_current_viewport;
  show_prompt(text(kPanBasePromptId));
  InputRequest req{};
  req.flags = kInput3dPoint | kInputNoLimitsCheck;
  Point3 normal{};
  if (get_point(&req, &normal) != kInputValue || !(vp->display_to_world_valid & kMatrixValid)) return false;
  Point3 base{};
  normal_to_display_point(normal, base);
  show_prompt(text(kPanSecondPromptId));
  begin_pointer_drag(pan_pointer, pan_typed);
  g_pointer_drag.read_in_start_view = true;
  g_pointer_drag.flags = kInput3dPoint;
  g_pointer_drag.base_x = base.x;
  g_pointer_drag.base_y = base.y;
  const int rc = run_view_drag();
  finish_view_drag(rc == kInputValue);
  return rc == kInputValue;
}

// The depth range of the clip sliders: the command box's corners seen along the view, with the
// clip's start value.
void clip_depth_range(double start, double* near, double* range) {
  ViewportRecord* vp = g_current_viewport;
  double box[6];
  view_command_box(box);
  double high = start, low = start;
  for (int i = 0; i < 8; ++i) {
    Point3 c{box[i & 1], box[2 + ((i >> 1) & 1)], box[4 + ((i >> 2) & 1)]}, d{};
    transform_point(d, c, vp->world_to_display, 1);
    high = math_max(high, d.z);
    low = math_min(low, d.z);
  }
  if (vp->view_mode & kViewModePerspective) high = math_min(high, length_of(vp->view_direction) * kFrontLimit);
  *near = high;
  *range = math_max(high - low, math_fabs(high) * kMinimumLength);
  if (!(*range > 0.0)) *range = 1.0;
}

// A clip distance from the target along the view (towards the camera is positive) by the
// slider or typed, or one of the keywords: 1 with the distance (in *value), the keyword's
// number + 1, 0 for an empty answer, -1 cancelled. The clip plane follows the pointer in the
// preview with its clipping on; the view mode and the plane are put back before returning.
int ask_clip_distance(int prompt_id, int keywords_id, double current, double* value) {
  ViewportRecord* vp = g_current_viewport;
  prompt_with_value(prompt_id, current, kFormatDistance);
  g_clip_front = prompt_id == kFrontPromptId;
  const int16_t mode = vp->view_mode;
  const double saved_front = vp->front_clip, saved_back = vp->back_clip;
  vp->view_mode = static_cast<int16_t>(vp->view_mode | (g_clip_front ? kViewModeFrontClip | kViewModeFrontClipNotAtEye : kViewModeBackClip));
  update_view_matrices();
  begin_pointer_drag(clip_pointer, clip_typed);
  show_readout(kDistanceReadoutId, clip_readout_values);
  g_pointer_drag.keywords = text(keywords_id);
  g_pointer_drag.slider = g_clip_front ? kSliderFront : kSliderBack;
  clip_depth_range(current, &g_pointer_drag.near, &g_pointer_drag.range);
  g_pointer_drag.marker = ((g_pointer_drag.near - current) / g_pointer_drag.range - kPlacement) * kSliderConstant;
  const int rc = run_view_drag();
  *value = g_clip_front ? vp->front_clip : vp->back_clip;
  vp->view_mode = mode;
  vp->front_clip = saved_front;
  vp->back_clip = saved_back;
  update_view_matrices();
  finish_view_drag(false);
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
// The angles of the camera (or target) option while it runs.
struct AngleDrag {
  bool target = false;
  double angle[2] = {};  // 0 elevation, 1 azimuth
  double start[2] = {};
  bool entered[2] = {};
  int asking = 0;
  double distance = 1.0;
  Point3 camera{};
};
AngleDrag g_angle_drag;

void prompt_angle() {
  const AngleDrag& a = g_angle_drag;
  // The azimuth is shown between -180 and 180 degrees.
  const double value = a.angle[a.asking];
  const double shown = a.asking == 1 && value > kHalfTurn ? value - kFullTurn : value;
  prompt_with_value(a.asking == 0 ? kElevationPromptId : kAzimuthPromptId, shown, kFormatRelativeAngle);
}

// The direction from the two angles in the user system; the target angles keep the camera.
void set_direction_from_angles() {
  const AngleDrag& a = g_angle_drag;
  ViewportRecord* vp = g_current_viewport;
  const double e = a.angle[0], z = a.angle[1];
  const Vector3 user{math_cos(e) * math_cos(z) * a.distance, math_cos(e) * math_sin(z) * a.distance,
                     math_sin(e) * a.distance};
  Vector3 world{};
  user_to_world_vector(user, world);
  if (a.target) {
    world = Vector3{-world.x, -world.y, -world.z};
    vp->target = Point3{a.camera.x - world.x, a.camera.y - world.y, a.camera.z - world.z};
  }
  vp->view_direction = world;
  align_twist();
  update_view_transform(kViewKeepHeight);
}

// A value for the angle asked: the drag ends once both are entered, else the other is asked.
int take_angle(double value) {
  AngleDrag& a = g_angle_drag;
  a.angle[a.asking] = value;
  a.entered[a.asking] = true;
  set_direction_from_angles();
  if (a.entered[0] && a.entered[1]) return kDragMoved;
  a.asking = 1 - a.asking;
  prompt_angle();
  return kDragNothingNew;
}

// The pointer across the view sets the azimuth, up and down the elevation (each until typed).
int angles_pointer(double x, double y) {
  AngleDrag& a = g_angle_drag;
  const double half_width = frame_aspect() / 2.0;
  if (!a.entered[1]) a.angle[1] = normalize_angle(x / half_width * kHalfTurn);
  if (!a.entered[0]) a.angle[0] = math_max(-kQuarterTurn, math_min(kQuarterTurn, 2.0 * y * kQuarterTurn));
  set_direction_from_angles();
  return kDragMoved;
}
int angles_typed(const char* typed, const Point3*) {
  AngleDrag& a = g_angle_drag;
  double angle = 0.0, raw = 0.0;
  if (!parse_angle(typed, 0, &angle, &raw)) {
    print_message("%s\n", text(kAngleRefusedId));
    prompt_angle();
    return kDragNothingNew;
  }
  // Typed angles keep their sign: an elevation below the plane, an azimuth turning clockwise.
  const double value = raw;
  const double limit = a.asking == 0 ? kQuarterTurn : kFullTurn;
  if (value < -limit - 1e-12 || value > limit + 1e-12) {
    print_message("%s\n", text(a.asking == 0 ? kElevationRangeId : kAzimuthRangeId));
    prompt_angle();
    return kDragNothingNew;
  }
  return take_angle(a.asking == 1 ? normalize_angle(value) : value);
}
// An empty answer takes the angle asked as it was at the start.
int angles_empty() { return take_angle(g_angle_drag.start[g_angle_drag.asking]); }
// The switch keyword asks the other angle next, which follows the pointer again until typed.
int angles_keyword(int) {
  AngleDrag& a = g_angle_drag;
  a.asking = 1 - a.asking;
  a.entered[a.asking] = false;
  prompt_angle();
  return kDragNothingNew;
}
// The readout shows the angle being asked.
void angle_readout_values(double out[2]) {
  out[0] = g_angle_drag.angle[g_angle_drag.asking];
  out[1] = g_angle_drag.asking;
}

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
  AngleDrag& a = g_angle_drag;
  a = AngleDrag{};
  a.target = target;
  a.distance = distance;
  a.angle[0] = a.start[0] = math_asin(math_max(-1.0, math_min(1.0, d.z / distance)));
  a.angle[1] = a.start[1] = normalize_angle(azimuth);
  a.camera = Point3{vp->target.x + vp->view_direction.x, vp->target.y + vp->view_direction.y,
                    vp->target.z + vp->view_direction.z};
  prompt_angle();
  begin_pointer_drag(angles_pointer, angles_typed);
  g_pointer_drag.empty = angles_empty;
  g_pointer_drag.keyword = angles_keyword;
  g_pointer_drag.keywords = text(kToggleKeywordId);
  show_readout(kAngleReadoutId, angle_readout_values);
  // The angles are read in the user's coordinate system.
  g_pointer_drag.keep_system = true;
  const int rc = run_view_drag();
  finish_view_drag(rc == kInputValue);
  return rc == kInputValue;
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

// Orbit from a point picked at the main prompt: the view turns as the pointer moves away from it.
bool orbit_drag() {
  const int px = g_pointer_x, py = g_pointer_y;
  show_prompt(text(kOrbitPromptId));
  begin_pointer_drag(orbit_pointer, orbit_typed);
  show_readout(kOrbitReadoutId, orbit_readout_values);
  g_pointer_drag.virtual_view = keep_virtual_view();
  g_pointer_drag.virtual_kept = true;
  const ViewSnapshot real = get_view_record();
  enter_plain_frame();
  Point3 picked{}, at{};
  screen_pixel_to_point(px, py, &picked);
  normal_to_display_point(picked, at);
  apply_view_snapshot(real);
  g_pointer_drag.base_x = at.x;
  g_pointer_drag.base_y = at.y;
  const int rc = run_view_drag();
  // A pick, a typed pair or an empty answer keeps the orbit.
  const bool keep = rc == kInputValue || rc == kInputEmpty;
  finish_view_drag(keep);
  return keep;
}

// The view turns about its target: when the middle of the view lies away from the target, the
// target goes under it, at the mean depth of the command box, and the view's centre to the
// target. The picture stays as it is; the clip planes keep their places.
void recentre_on_view_centre(const double box[6]) {
  ViewportRecord* vp = g_current_viewport;
  const double h = vp->view_height, a = frame_aspect();
  const double cx = vp->view_centre[0], cy = vp->view_centre[1];
  if (math_fabs(cx) <= kRecentreFraction * a * h && math_fabs(cy) <= kRecentreFraction * h) return;
  update_view_matrices();
  if (!(vp->display_to_world_valid & kMatrixValid)) {
    TR_ASSERT(vp->display_to_world_valid & kMatrixValid);
    return;
  }
  double depth = 0.0;
  for (int i = 0; i < 8; ++i) {
    const Point3 c{box[i & 1], box[2 + ((i >> 1) & 1)], box[4 + ((i >> 2) & 1)]};
    Point3 d{};
    transform_point(d, c, vp->world_to_display, 1);
    depth += d.z / 8.0;
  }
  transform_point(vp->target, Point3{cx, cy, depth}, vp->display_to_world, 1);
  vp->view_centre[0] = vp->view_centre[1] = 0.0;
  vp->front_clip -= depth;
  vp->back_clip -= depth;
  update_view_matrices();
}

// The preview set: the selected objects, or the sample model standing in for them.
void collect_preview_set(const SampleModel& sample, int selected) {
  g_preview_ids.clear();
  if (sample.inserted) {
    g_preview_ids.push_back(sample.reference);
    return;
  }
  if (!selected || temp_list_has_no_stream(&g_previous_selection)) return;
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(&g_previous_selection, &index, &e) == 0) g_preview_ids.push_back(e.id);
}

// Shows the view with the preview set alone: the other entities of the drawing are not drawn
// while the command runs (the view's display file holds the preview only). A view that cannot
// be shown (no finite height or centre) goes back to the one before.
void show_preview(const ViewSnapshot& before) {
  const ViewSnapshot now = get_view_record();
  if (!(now.height > 0.0) || !std::isfinite(now.height) || !std::isfinite(now.centre[0]) ||
      !std::isfinite(now.centre[1]))
    apply_view_snapshot(before);
  update_view_matrices();
  rebuild_current_view_showing(g_preview_ids.data(), g_preview_ids.size());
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
  // While the view is set the grid key does not draw the grid into the preview.
  g_view_command_state = 1;

  // Nothing selected: the sample model stands in for the drawing while the command runs.
  SampleModel sample;
  double box[6];
  view_command_box(box);
  if (!selected) insert_sample_model(box, &sample);
  const ViewSnapshot entry = get_view_record();
  recentre_on_view_centre(box);

  collect_preview_set(sample, selected);
  show_preview(entry);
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
    if (rc == kInputValue && answer_was_from_pointer()) {
      changed = orbit_drag();
      if (!changed) continue;
    } else if (rc == kInputValue || rc == kInputText) {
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
        show_preview(before);
      }
      continue;
    } else if (rc > 0) {
      print_message("%s\n", text(kNotBuiltId));
      continue;
    } else {
      cancelled = true;
      break;
    }
    if (changed) show_preview(before);
    steps.push_back(get_view_record());
  }

  g_preview_ids.clear();
  if (sample.inserted) remove_sample_model(&sample);
  if (vp->snap_on == 0) vp->snap_on = saved_snap;
  if (g_orthogonal_mode == 0) g_orthogonal_mode = saved_ortho;
  if (g_coordinate_display == 1) g_coordinate_display = saved_coords;
  g_view_command_state = 0;
  update_status_text_line();
  if (world_switch) {
    print_message("%s\n", text(kBackToUserId));
    set_coordinate_system(saved_system, saved_name);
  }
  g_input_pending = 0;
  // The view's display file holds the preview alone: the view is rebuilt with the whole drawing
  // whatever the change.
  g_forced_rebuild = 1;
  if (cancelled) {
    const ViewSnapshot shown = get_view_record();
    apply_view_snapshot(start);
    finish_view_change(shown, 0);
  } else {
    // One view change for undo and the previous-view ring: the start against the view now.
    finish_view_change(start, 1);
  }
  g_3d_view_active = 0;
  if (g_forced_rebuild) {
    g_forced_rebuild = 0;
    rebuild_current_view_rescaled();
  }
  return kCommandDone;
}

void install_interactive_view_command() {
  set_command_handler(kInteractiveViewCommandNumber, interactive_3d_view_command);
}

void reset_interactive_view_command_state() {
  g_3d_view_active = 0;
  g_pointer_drag = PointerDrag{};
  g_angle_drag = AngleDrag{};
  g_preview_ids.clear();
  g_clip_front = false;
}

TR_REGISTER_STATE_RESET(reset_interactive_view_command_state, kResetRankProgram)

}  // namespace tracery
