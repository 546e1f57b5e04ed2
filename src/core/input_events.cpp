#include "core/input_events.h"

#include <algorithm>
#include <cmath>

#include "appinterface/app_events.h"
#include "appinterface/request_dispatcher.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "display/display_driver.h"
#include "display/graphics_cursor.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/viewport_record.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

int g_pointer_x = 0;
int g_pointer_y = 0;
int g_pointer_stage = 0;
int g_pointer_placed = 0;
Point3 g_pointer_point = {0.0, 0.0, 0.0};
int g_active_device = kDeviceMouse;
int g_pick_by_key = 0;
int g_platform_cursor = 1;
int g_keyboard_step = 10;
int g_digitizer_mode = 0;
int g_screen_menu_items = 0;
DigitizerArea g_digitizer_areas[kMaxDigitizerAreas];
int16_t g_digitizer_area_count = 0;
DigitizerCalibration g_digitizer_calibration = {};
int32_t g_tablet_screen_area[4] = {};
int32_t g_tablet_floating_width = 0;
int32_t g_tablet_floating_height = 0;
int16_t g_tablet_toggle_button = -1;
int g_tablet_buttons = 0;

namespace {

// The mode-toggle characters of the line editor that the function keys become.
constexpr int kToggleSnap = 2;
constexpr int kToggleOrthogonal = 15;
constexpr int kToggleGrid = 7;
constexpr int kToggleDigitizer = 20;
constexpr int kToggleCoordinates = 4;
constexpr int kToggleIsoPlane = 5;

int g_highlight[4] = {-1, -1, -1, -1};  // slots 1..3
int g_menu_navigation = 0;
int g_raw_digitizer = 0;
int g_pointer_scale = 115;
PixelToDisplay g_pixel_to_display = nullptr;
PointConstraint g_point_constraint = nullptr;
CursorMotionHook g_cursor_motion_hook = nullptr;
PointingDeviceLoader g_pointing_device_loader = nullptr;

void default_pixel_to_display(int x, int y, Point3* out) {
  const ViewportRecord* v = g_current_viewport;
  if (!v) {
    *out = {static_cast<double>(x), static_cast<double>(y), 0.0};
    return;
  }
  double dx = x - v->pixel_box[0], dy = y - std::min(v->pixel_box[1], v->pixel_box[3]);
  *out = {v->view_left + dx * v->units_per_pixel[0], v->view_lower + dy * v->units_per_pixel[1], 0.0};
}

void clamp_into_view(int* x, int* y) {
  const ViewportRecord* v = g_current_viewport;
  if (!v) return;
  *x = std::clamp(*x, std::min(v->pixel_box[0], v->pixel_box[2]), std::max(v->pixel_box[0], v->pixel_box[2]));
  *y = std::clamp(*y, std::min(v->pixel_box[1], v->pixel_box[3]), std::max(v->pixel_box[1], v->pixel_box[3]));
}

// The grid snap of the current viewport: the point rounded to the snap spacing about the snap
// base, along the snap axes turned by the snap angle.
void snap_point(Point3* p) {
  const ViewportRecord* v = g_current_viewport;
  if (!v || !v->snap_on || v->snap_spacing[0] <= 0.0 || v->snap_spacing[1] <= 0.0) return;
  double c = std::cos(v->snap_angle), s = std::sin(v->snap_angle);
  double rx = p->x - v->snap_base[0], ry = p->y - v->snap_base[1];
  double u = rx * c + ry * s, w = -rx * s + ry * c;
  u = std::round(u / v->snap_spacing[0]) * v->snap_spacing[0];
  w = std::round(w / v->snap_spacing[1]) * v->snap_spacing[1];
  p->x = v->snap_base[0] + u * c - w * s;
  p->y = v->snap_base[1] + u * s + w * c;
}

int modifier_offset(int modifiers) {
  return ((modifiers & kModifierFirst) ? 1 : 0) + ((modifiers & kModifierSecond) ? 2 : 0);
}

void set_result_bits(uint32_t* result, const PlatformEvent& e, uint32_t flags) {
  if (!result) return;
  *result &= kResultKeptBits;
  if (e.sub_kind == kPointerExtra && (flags & kRequestExtraPointer)) *result |= 0x4;
  if (e.modifiers & kModifierFirst) *result |= 0x8 | 0x10 | 0x20;
  if (e.modifiers & kModifierSecond) *result |= 0x200;
}

// Moves the pointer by one keyboard step (or one snap spacing with snap on) in a direction.
void step_pointer(int dx, int dy) {
  const ViewportRecord* v = g_current_viewport;
  if (v && v->snap_on && v->units_per_pixel[0] > 0.0 && v->units_per_pixel[1] > 0.0) {
    double c = std::cos(v->snap_angle), s = std::sin(v->snap_angle);
    double ux = (dx * c - dy * s) * v->snap_spacing[0] / v->units_per_pixel[0];
    double uy = (dx * s + dy * c) * v->snap_spacing[1] / v->units_per_pixel[1];
    g_pointer_x += static_cast<int>(std::lround(ux));
    g_pointer_y += static_cast<int>(std::lround(uy));
  } else {
    g_pointer_x += dx * g_keyboard_step;
    g_pointer_y += dy * g_keyboard_step;
  }
  clamp_into_view(&g_pointer_x, &g_pointer_y);
  g_pointer_stage = 0;
  pointer_to_input_point(0, 2);
  move_cursor_to_pointer();
}

int keyboard_event(const PlatformEvent& e, uint32_t flags, int* code, Point3* value) {
  int kind = translate_key(e.key);
  if (g_pick_by_key && (e.key == '\n' || e.key == '\r' || e.key == ' ')) kind = kKeyKindSelect;
  switch (kind) {
    case kKeyKindDelete: *code = 127; return kClassCharacter;
    case 10: *code = kToggleSnap; return kClassCharacter;
    case 11: *code = kToggleOrthogonal; return kClassCharacter;
    case 12: *code = kToggleGrid; return kClassCharacter;
    case 13: *code = kToggleDigitizer; return kClassCharacter;
    case 14: *code = kToggleCoordinates; return kClassCharacter;
    case 16: *code = kToggleIsoPlane; return kClassCharacter;
    case kKeyKindCharacter: case kKeyKindHighBit: case 19: case 21: case 23:
      *code = e.key;
      return kClassCharacter;
    default: break;
  }
  if (g_platform_cursor) {
    if (kind >= 3 && kind <= 6) {
      *code = -(kind + 1);  // -4 up, -5 down, -6 left, -7 right
      return kClassCharacter;
    }
    if (kind == kKeyKindSelect) {
      pointer_to_input_point(flags, 2);
      *value = g_pointer_point;
      return kClassPick;
    }
    *code = e.key;
    return kClassCharacter;
  }
  // The cursor keys drive the pointer and the screen menu.
  if (g_menu_navigation) {
    switch (kind) {
      case 3: case 4: {
        int item = highlighted_menu_item();
        int count = std::max(g_screen_menu_items, 1);
        item = kind == 3 ? (item <= 1 ? count : item - 1) : (item >= count ? 1 : item + 1);
        set_menu_highlight(1, item);
        return kClassNothing;
      }
      case 2: case kKeyKindSelect:
        *code = select_highlighted_item(1);
        g_menu_navigation = 0;
        return kClassMenuByKey;
      case 1: case 5: case 6: case 7: case 8: g_menu_navigation = 0; return kClassNothing;
      default: return kClassNothing;
    }
  }
  switch (kind) {
    case 2:
      if (g_screen_menu_items > 0) {
        g_menu_navigation = 1;
        if (highlighted_menu_item() <= 0) set_menu_highlight(1, 1);
      }
      return kClassNothing;
    case 3: step_pointer(0, 1); return kClassMotion;
    case 4: step_pointer(0, -1); return kClassMotion;
    case 5: step_pointer(-1, 0); return kClassMotion;
    case 6: step_pointer(1, 0); return kClassMotion;
    case 7: g_keyboard_step = std::min(g_keyboard_step * 10, 100); return kClassNothing;
    case 8: g_keyboard_step = std::max(g_keyboard_step / 10, 1); return kClassNothing;
    case 9: return kClassNothing;
    case kKeyKindSelect:
      pointer_to_input_point(flags, 2);
      *value = g_pointer_point;
      return kClassPick;
    default:
      *code = e.key;
      return kClassCharacter;
  }
}

// A pointer position over the screen: motion moves the cursor; a pick in the drawing area is
// the input point.
int screen_area_event(const PlatformEvent& e, uint32_t flags, int* code, Point3* value) {
  int x = e.x, y = e.y;
  bool pick = e.sub_kind == kPointerPick || e.sub_kind == kPointerPickAtPause;
  int area = classify_pointer_position(&x, &y, 0);
  if (area >= 0 && area < 500) {
    // A screen-menu row: highlighted, and selected by a pick.
    set_menu_highlight(1, area + 1);
    if (!pick) return kClassNothing;
    *code = area + 1;
    return kClassScreenMenu;
  }
  if (area > 500 && area % (area > 1000 ? 1000 : 500) != 0) {
    if (!pick) return kClassNothing;
    *code = area;
    return kClassScreenMenu;
  }
  if (area == -2 || area == -3) {
    if (!pick) return kClassNothing;
    *code = select_highlighted_item(1);
    return kClassScreenMenu;
  }
  if (area == -4) return kClassNothing;
  g_pointer_x = x;
  g_pointer_y = y;
  g_pointer_stage = 0;
  g_pointer_placed = 1;
  if (pick) {
    pointer_to_input_point(flags, 2);
    *value = g_pointer_point;
    // The readout shows the picked point even while it does not follow the pointer.
    refresh_coordinate_readout();
    return e.sub_kind == kPointerPickAtPause ? kClassInactivePick : kClassPick;
  }
  move_cursor_to_pointer();
  return kClassMotion;
}

int digitizer_event(const PlatformEvent& e, uint32_t flags, int* code, Point3* value) {
  if (e.sub_kind == kPointerButton) {
    *code = e.buttons;
    return kClassDigitizerButton + modifier_offset(e.modifiers);
  }
  int item = 0;
  // Raw points (the calibration) are taken wherever they are, menu areas included.
  int area = g_raw_digitizer ? 0 : digitizer_menu_item(e.x, e.y, &item);
  if (area > 0) {
    *code = item;
    return 6 + area;
  }
  if (!g_digitizer_mode) return screen_area_event(e, flags, code, value);
  TR_ASSERT(g_raw_digitizer || (g_digitizer_calibration.flags & kCalibrationDone) != 0);
  Point3 p{};
  if (digitizer_to_drawing(e.x, e.y, &p) != 0) {
    sound_beep();
    return kClassNothing;
  }
  snap_point(&p);
  g_pointer_point = p;
  *value = p;
  if (e.sub_kind == kPointerMotion) return kClassMotion;
  return e.sub_kind == kPointerPickAtPause ? kClassInactivePick : kClassPick;
}

}  // namespace

int translate_key(int key) {
  switch (key) {
    case kKeyHome: return 1;
    case kKeyMenu: return 2;
    case kKeyUp: return 3;
    case kKeyDown: return 4;
    case kKeyLeft: return 5;
    case kKeyRight: return 6;
    case kKeyPageUp: return 7;
    case kKeyPageDown: return 8;
    case kKeyEnd: return 9;
    case kKeySnap: return 10;
    case kKeyOrthogonal: return 11;
    case kKeyGrid: return 12;
    case kKeyDigitizer: return 13;
    case kKeyCoordinates: return 14;
    case kKeyInsert: return kKeyKindSelect;
    case kKeyIsoPlane: return 16;
    case kKeyDelete: return kKeyKindDelete;
    case kKeyF1: return 19;
    case kKeyF2: return 21;
    case kKeyF3: return 23;
    default: return key >= 0x8000 ? kKeyKindHighBit : kKeyKindCharacter;
  }
}

// Before the input waits, the event of the wait is raised and the queued deliveries are handed
// out, each flush serving one subscriber. Not again while they are being handed out (an
// application's request may wait for input itself).
// Set when the events of the next wait were raised already (take_plain_script_key).
static int g_wait_events_raised = 0;

static void deliver_events_before_waiting() {
  static bool delivering = false;
  if (delivering) return;
  delivering = true;
  // While an application's request asks for input its exchange is open: the deliveries wait
  // for the next input outside it.
  if (g_app_request_depth == 0) raise_and_deliver_event(kEventInputWait);
  else notify_event(kEventInputWait, nullptr);
  delivering = false;
}

int wait_input_event(uint32_t flags, uint32_t* result_bits, int* code, Point3* value, int drag_state) {
  int dummy_code = 0;
  Point3 dummy_value{};
  if (!code) code = &dummy_code;
  if (!value) value = &dummy_value;
  if (drag_state < 0) drag_state = g_drag_state;
  if (g_wait_events_raised) g_wait_events_raised = 0;
  else deliver_events_before_waiting();
  for (;;) {
    int classes = drag_state >= 2 ? 15 : (g_active_device == kDeviceDigitizer && g_digitizer_area_count ? 31 : 23);
    if (flags & kRequestExtraPointer) classes |= 0x20;
    PlatformEvent e{};
    wait_platform_event(&e, classes);
    if (e.device == kDeviceNone) {
      if (key_source_ended() && !queued_event_count()) return kClassNothing;
      continue;
    }
    if (e.device != kDeviceKeyboard && e.device != g_active_device) {
      // Switching devices takes the cursor and the menu highlight away.
      set_menu_highlight(1, -1);
      g_active_device = e.device;
    }
    set_result_bits(result_bits, e, flags);
    *code = 0;
    int cls = kClassNothing;
    if (e.device == kDeviceKeyboard) {
      cls = keyboard_event(e, flags, code, value);
    } else if (e.device == kDeviceMouse) {
      if (e.sub_kind == kPointerButton) {
        *code = e.buttons;
        cls = kClassMouseButton + (e.buttons >= 500 ? 0 : modifier_offset(e.modifiers));
      } else {
        cls = screen_area_event(e, flags, code, value);
      }
    } else if (e.device == kDeviceDigitizer) {
      cls = digitizer_event(e, flags, code, value);
    }
    if (g_drag_state >= 1 && (cls == kClassPick || cls == kClassSheetPick))
      cls = cls == kClassSheetPick ? kClassSheetDragPick : kClassDragPick;
    if (cls != kClassNothing) return cls;
  }
}

// The next event is a plain character of the key source: no cancel asked for, no queued
// event (they come first), no window's events to pump. Enter and the blank are plain unless
// they pick (keyboard_event turns them into the select key then).
static bool plain_byte_next() {
  const int c = buffered_standard_key();
  return (c >= 0x21 && c <= 0x7E) || ((c == '\n' || c == ' ') && !g_pick_by_key);
}
static bool plain_key_next() {
  return plain_byte_next() && !cancel_pending() && queued_event_count() == 0 && !event_pump();
}

int take_plain_script_key(uint32_t* result_bits, int* settled) {
  // A cancel or a queued event met after the raise is the wait's to take, and the wait would
  // have raised the events first: they are raised here once either way. A window's pump
  // leaves the whole wait to its road.
  if (!plain_byte_next() || event_pump()) {
    if (settled) *settled = 0;
    return -1;
  }
  // A raise that settled the events of this answer's wait is not repeated for its next keys.
  const bool raised = settled && *settled;
  if (!raised) deliver_events_before_waiting();
  // What the deliveries brought comes first, through the wait, which does not raise the events
  // again.
  if (!plain_key_next()) {
    if (!raised) g_wait_events_raised = 1;
    if (settled) *settled = 0;
    return -1;
  }
  if (settled && !raised) *settled = g_app_request_depth == 0 && event_raise_settled(kEventInputWait);
  if (result_bits) *result_bits &= kResultKeptBits;
  return take_buffered_standard_key();
}

size_t take_plain_script_run(char* out, size_t room, int settled) {
  if (!settled || cancel_pending() || queued_event_count() != 0 || event_pump()) return 0;
  return take_buffered_standard_run(out, room);
}

PointingDeviceLoader set_pointing_device_loader(PointingDeviceLoader loader) {
  PointingDeviceLoader previous = g_pointing_device_loader;
  g_pointing_device_loader = loader;
  return previous;
}

void start_pointer_input() {
  if (g_pointing_device_loader) g_pointing_device_loader();
  g_active_device = kDeviceMouse;
  set_pointer_scale();
  for (int& slot : g_highlight) slot = -1;
  g_menu_navigation = 0;
}

void pointer_to_input_point(uint32_t flags, int stage) {
  if (g_pointer_stage < 1 && stage >= 1) {
    // While a viewport is picked, the view the pointer was pressed in answers.
    if (g_pick_viewport_mode)
      if (ViewportRecord* pressed = view_at_pixel(g_pointer_x, g_pointer_y))
        if (pressed != g_current_viewport) make_view_current(pressed);
    clamp_into_view(&g_pointer_x, &g_pointer_y);
    Point3 p{};
    (g_pixel_to_display ? g_pixel_to_display : default_pixel_to_display)(g_pointer_x, g_pointer_y, &p);
    snap_point(&p);
    g_pointer_point = p;
    g_pointer_stage = 1;
  }
  if (g_pointer_stage < 2 && stage >= 2) {
    Point3 p = g_pointer_point;
    if ((flags & kRequestBaseShown) && g_point_constraint && g_point_constraint(flags, &p) == 0) {
      g_pointer_point = p;
      g_pointer_stage = 3;
    } else {
      g_pointer_stage = 2;
    }
  }
}

void show_cursor_at_pointer() {
  const ViewportRecord* v = g_current_viewport;
  if (!v || !g_display_driver) return;
  const int left = std::min(v->pixel_box[0], v->pixel_box[2]), top = std::min(v->pixel_box[1], v->pixel_box[3]);
  if (!g_pointer_placed) {
    // Before the pointer has moved, the cursor stands in the middle of the view.
    g_pointer_x = (v->pixel_box[0] + v->pixel_box[2]) / 2;
    g_pointer_y = (v->pixel_box[1] + v->pixel_box[3]) / 2;
    g_pointer_stage = 0;
    g_pointer_placed = 1;
  }
  move_cursor(g_pointer_x - left, g_pointer_y - top, kCursorKeepKind);
}

void move_cursor_to_pointer() {
  g_pointer_placed = 1;
  if (g_coordinate_display) {
    pointer_to_input_point(0, 1);
    refresh_coordinate_readout();
  }
  // The cursor figure follows the pointer inside the current view and leaves it outside;
  // what else follows the pointer (a drag's preview) is drawn through the hook.
  show_cursor_at_pointer();
  if (g_cursor_motion_hook) g_cursor_motion_hook(g_pointer_x, g_pointer_y);
}

CursorMotionHook set_cursor_motion_hook(CursorMotionHook hook) {
  CursorMotionHook previous = g_cursor_motion_hook;
  g_cursor_motion_hook = hook;
  return previous;
}

PixelToDisplay set_pixel_to_display(PixelToDisplay convert) {
  PixelToDisplay previous = g_pixel_to_display;
  g_pixel_to_display = convert;
  return previous;
}

PointConstraint set_point_constraint(PointConstraint constraint) {
  PointConstraint previous = g_point_constraint;
  g_point_constraint = constraint;
  return previous;
}

void set_menu_highlight(int slot, int item) {
  if (slot < 1 || slot > 3) return;
  g_highlight[slot] = item;
}

int highlighted_menu_item() {
  for (int slot = 3; slot >= 1; --slot)
    if (g_highlight[slot] >= 0) return g_highlight[slot];
  return -1;
}

int select_highlighted_item(int flag) {
  int item = highlighted_menu_item();
  if (item <= 0) {
    if (!flag) return 0;
    item = 1;
  }
  return item;
}

int digitizer_menu_item(double x, double y, int* item) {
  for (int i = 0; i < g_digitizer_area_count && i < kMaxDigitizerAreas; ++i) {
    const DigitizerArea& a = g_digitizer_areas[i];
    if (x < a.min_x || x > a.max_x || y < a.min_y || y > a.max_y) continue;
    if (a.cell_width <= 0 || a.cell_height <= 0 || a.columns <= 0 || a.rows <= 0) continue;
    double rx = x - a.origin_x, ry = y - a.origin_y;
    double u = rx * a.cos_rotation + ry * a.sin_rotation;
    double v = -rx * a.sin_rotation + ry * a.cos_rotation;
    int column = static_cast<int>(std::floor(u / a.cell_width));
    int row = static_cast<int>(std::floor(v / a.cell_height));
    if (column < 0 || row < 0 || column >= a.columns || row >= a.rows) continue;
    if (item) *item = row * a.columns + column;
    return i + 1;
  }
  return 0;
}

int digitizer_calibrated_for(int sheet) {
  const uint16_t f = g_digitizer_calibration.flags;
  if (!(f & kCalibrationDone)) return 0;
  return ((f & kCalibrationSheetSpace) != 0) == (sheet != 0) ? 1 : 0;
}

int digitizer_to_drawing(double x, double y, Point3* point) {
  if (!point) return -1;
  if (g_raw_digitizer) {
    *point = {x, y, 0.0};
    return 0;
  }
  const double* m = g_digitizer_calibration.m;
  double px = m[0] * x + m[1] * y + m[2];
  double py = m[3] * x + m[4] * y + m[5];
  if (g_digitizer_calibration.flags & kCalibrationProjective) {
    double w = m[6] * x + m[7] * y + m[8];
    if (std::fabs(w) < 1e-20) return -1;
    px /= w;
    py /= w;
  }
  *point = {px, py, 0.0};
  return 0;
}

int set_raw_digitizer(int flag) {
  int previous = g_raw_digitizer;
  g_raw_digitizer = flag ? 1 : 0;
  return previous;
}

void set_pointer_scale() { g_pointer_scale = g_platform_cursor ? 115 : 100; }

void pointer_to_pixels(int device_x, int device_y, int* pixel_x, int* pixel_y) {
  int w = g_current_viewport ? g_current_viewport->screen_width : 0;
  int h = g_current_viewport ? g_current_viewport->screen_height : 0;
  double cx = w / 2.0, cy = h / 2.0;
  double x = cx + (device_x - cx) * g_pointer_scale / 100.0;
  double y = cy + (device_y - cy) * g_pointer_scale / 100.0;
  if (pixel_x) *pixel_x = std::clamp(static_cast<int>(std::lround(x)), 0, std::max(w - 1, 0));
  if (pixel_y) *pixel_y = std::clamp(static_cast<int>(std::lround(y)), 0, std::max(h - 1, 0));
}

void reset_input_events_state() {
  g_wait_events_raised = 0;
  g_pointer_x = g_pointer_y = 0;
  g_pointer_placed = 0;
  g_pointer_stage = 0;
  g_pointer_point = {0.0, 0.0, 0.0};
  g_active_device = kDeviceMouse;
  g_pick_by_key = 0;
  g_platform_cursor = 1;
  g_keyboard_step = 10;
  g_digitizer_mode = 0;
  g_screen_menu_items = 0;
  g_digitizer_area_count = 0;
  for (DigitizerArea& a : g_digitizer_areas) a = DigitizerArea{};
  g_digitizer_calibration = {};
  for (int32_t& v : g_tablet_screen_area) v = 0;
  g_tablet_floating_width = g_tablet_floating_height = 0;
  g_tablet_toggle_button = -1;
  g_tablet_buttons = 0;
  for (int& slot : g_highlight) slot = -1;
  g_menu_navigation = 0;
  g_raw_digitizer = 0;
  g_pointer_scale = 115;
  g_pixel_to_display = nullptr;
  g_point_constraint = nullptr;
  g_cursor_motion_hook = nullptr;
  g_pointing_device_loader = nullptr;
}
TR_REGISTER_STATE_RESET(reset_input_events_state, kResetRankProgram)

}  // namespace tracery
