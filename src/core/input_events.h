#pragma once
// Keyboard, pointer and digitizer events as the line editor sees them: one platform event at a
// time, interpreted by device, giving an event class with a code and a value. Also the pointer
// position and its conversion into the input point, the screen-menu highlight and the
// digitizer's menu areas and calibration.
#include "display/entity_display_state.h"
#include <cstddef>
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// Event classes returned to the line editor.
constexpr int kClassNothing = 0;
constexpr int kClassMotion = 1;
constexpr int kClassCharacter = 2;
constexpr int kClassPick = 3;
constexpr int kClassMenuByKey = 4;
constexpr int kClassDragPick = 5;
constexpr int kClassDigitizerArea1 = 7;  // 7..10: digitizer menu areas 1..4
constexpr int kClassInactivePick = 12;
constexpr int kClassScreenMenu = 13;
constexpr int kClassSheetPick = 14;
constexpr int kClassSheetDragPick = 15;
constexpr int kClassDigitizerButton = 16;  // 16..19 by modifiers
constexpr int kClassMouseButton = 20;      // 20..23 by modifiers

// Key kinds of translate_key.
constexpr int kKeyKindCharacter = 0;
constexpr int kKeyKindSelect = 15;
constexpr int kKeyKindHighBit = 17;
constexpr int kKeyKindDelete = 18;
int translate_key(int key);

// Request flags and result bits that the event layer reads and sets.
constexpr uint32_t kRequestPointerPoints = 0x1;   // the request accepts picked points
constexpr uint32_t kRequestBaseShown = 0x2;       // a base point is shown (orthogonal mode applies)
constexpr uint32_t kRequestExtraPointer = 0x1000000;
constexpr uint32_t kResultKeptBits = 0x1 | 0x2 | 0x40 | ~0x3FFu;  // z typed, relative, pause taken, 0x400 up

// Waits for one event of the classes the state allows and interprets it: the event class, with
// the code (character, item, button) and, for picks, the input point. drag_state -1 takes the
// current one. The request's result bits are updated.
int wait_input_event(uint32_t flags, uint32_t* result_bits, int* code, Point3* value, int drag_state);
// A plain character (0x21..0x7E, or Enter or the blank while they do not pick) of a script on
// standard input that its buffer already holds, taken as a wait for the next event would take
// it: the events of the wait are raised and handed out first, the result bits are cleared as that wait clears them, and the key counts as
// one of the key source. -1, with nothing taken, when the next event is anything else (a
// cancel, a queued event, a window's event, another byte, or none buffered); a wait that then
// follows does not raise the events a second time.
// *settled (null: none kept) says for the keys of one answer whether the raise before an
// earlier key settled the events (event_raise_settled): while it is 1 the events are not raised
// again; the call sets it after its own raise and clears it when no key is taken. The caller
// starts each answer with 0 and clears it whenever it takes input any other way.
int take_plain_script_key(uint32_t* result_bits, int* settled);
// After a plain key taken with *settled left 1: the printable bytes (0x21..0x7E) that follow it
// in standard input's buffer, at most room, taken at once as plain keys would be taken one by
// one (no raise is owed them); 0 when settled is 0 or a cancel, a queued event or a window's
// pump comes first.
size_t take_plain_script_run(char* out, size_t room, int settled);

// Opens the pointer (and the digitizer when one is configured) and clears the highlight.
void start_pointer_input();
// Reads which pointing device is configured (setting g_tablet_buttons); installed by the
// configuration, run by start_pointer_input. Null: none is read.
using PointingDeviceLoader = void (*)();
PointingDeviceLoader set_pointing_device_loader(PointingDeviceLoader loader);

// The pointer in pixels, its stage (0 raw, 1 snapped, 2 final, 3 final after the orthogonal
// constraint) and the input point made from it.
extern int g_pointer_x;
extern int g_pointer_y;
extern int g_pointer_stage;
extern Point3 g_pointer_point;
extern int g_active_device;       // 1 digitizer, 2 mouse, 4 keyboard
// g_drag_state (0 none, 1 dragging, 2 inside the callback or resumed) is the display's.
extern int g_pick_by_key;         // Enter and the blank pick
extern int g_platform_cursor;     // the platform moves the cursor itself (cursor keys are characters)
extern int g_keyboard_step;       // pixels per cursor key, 1..100
extern int g_digitizer_mode;
extern int g_screen_menu_items;   // items of the screen menu (0: none)

// Advances the pointer's stage up to the one asked: 0 -> 1 clamps into the current viewport,
// converts to display coordinates and applies the grid snap; 1 -> 2 copies (or constrains).
void pointer_to_input_point(uint32_t flags, int stage);
void move_cursor_to_pointer();
// Shows the cursor figure at the pointer (in the middle of the current view while the pointer
// has not been placed), without anything else that follows the pointer.
void show_cursor_at_pointer();
extern int g_pointer_placed;  // the pointer has a position of its own
// Told the pointer's device position whenever it moves (the cursor figure and rubber bands
// follow it); returns the previous hook.
using CursorMotionHook = void (*)(int x, int y);
CursorMotionHook set_cursor_motion_hook(CursorMotionHook hook);
// Converts a pixel of the current viewport to display coordinates; replaceable by the view
// transformation (the default maps the view window linearly onto the pixel box).
using PixelToDisplay = void (*)(int x, int y, Point3* out);
PixelToDisplay set_pixel_to_display(PixelToDisplay convert);
// The constraint of stage 1 -> 2 (orthogonal mode); null copies the point.
using PointConstraint = int (*)(uint32_t flags, Point3* point);
PointConstraint set_point_constraint(PointConstraint constraint);

// The screen-menu highlight: slots 1..3, the highest non-negative one wins.
void set_menu_highlight(int slot, int item);
int highlighted_menu_item();
// Selects the highlighted item (item 1 when none): the item, or 0 with flag 0 and none shown.
int select_highlighted_item(int flag);

// Digitizer menu areas and calibration, in tablet units (core/tablet_setup.h sets them up).
// A menu area: the bounding box of its four corners, its lower-left corner, the lengths of its
// lower and left sides, the rotation of the lower side, the size of a cell (width / columns and
// height / rows in whole units) and the divisions.
struct DigitizerArea {
  int32_t min_x, min_y, max_x, max_y;
  int32_t origin_x, origin_y;
  int32_t width, height;
  double cos_rotation, sin_rotation;
  int32_t cell_width, cell_height;
  int32_t columns, rows;
};
constexpr int kMaxDigitizerAreas = 4;
extern DigitizerArea g_digitizer_areas[kMaxDigitizerAreas];
extern int16_t g_digitizer_area_count;
// The mapping of tablet points to drawing points: u = m0 x + m1 y + m2, v = m3 x + m4 y + m5,
// w = m6 x + m7 y + m8, the point (u / w, v / w); with it the coordinate system it was made in,
// the scale (1.0), a marker (kCalibrationMarker) and the flags.
constexpr uint16_t kCalibrationDone = 0x01;
constexpr uint16_t kCalibrationSheetSpace = 0x04;
constexpr uint16_t kCalibrationProjective = 0x08;
constexpr double kCalibrationMarker = 1.23e50;
constexpr size_t kCalibrationSystemBlockSize = 24;
struct DigitizerCalibration {
  double m[9];
  uint8_t system_block[kCalibrationSystemBlockSize];
  double scale;
  double marker;
  uint16_t flags;
};
extern DigitizerCalibration g_digitizer_calibration;
// 1 when the calibration is made and belongs to the space (sheet 1, model 0).
int digitizer_calibrated_for(int sheet);
// The screen pointing area (lower-left x, y, upper-right x, y), the floating screen area's
// width and height (0 when none) and its toggle button (-1 when none).
extern int32_t g_tablet_screen_area[4];
extern int32_t g_tablet_floating_width;
extern int32_t g_tablet_floating_height;
extern int16_t g_tablet_toggle_button;
// The buttons of the configured tablet; 0 when no tablet is configured (the configuration sets
// it from the pointing-device slot).
extern int g_tablet_buttons;
// The area (1..n) holding the position with the item of its cell; 0 when none.
int digitizer_menu_item(double x, double y, int* item);
// 0, or -1 when a projective calibration puts the point at infinity.
int digitizer_to_drawing(double x, double y, Point3* point);
int set_raw_digitizer(int flag);
void set_pointer_scale();
void pointer_to_pixels(int device_x, int device_y, int* pixel_x, int* pixel_y);

void reset_input_events_state();

}  // namespace tracery
