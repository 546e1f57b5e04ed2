#pragma once
// Display start and stop, one driver window per viewport, and the device-level drawing that the
// display code calls with pixel coordinates of the current viewport: points, vectors, boxes and
// filled polygons, straight to the driver or into the display list the driver keeps for the
// viewport. Also the screen redraw and the reaction to a change of the screen size.
//
// Coordinates given to the drawing routines are relative to the current viewport's pixel origin
// (the left and bottom of its pixel box); the routines add the origin.
#include <cstdint>

#include "display/display_driver.h"
#include "foundation/viewport_record.h"

namespace tracery {

extern int16_t g_command_window_present;  // 1 while the display driver is open
extern int16_t g_display_lists;           // the driver keeps display lists per viewport
extern int16_t g_driver_kind;             // the kind the driver reported when it opened
extern int16_t g_polygon_fill_step;       // non-zero: the system fills polygons with this step
extern int16_t g_driver_fills_polygons;   // the driver takes whole polygon records
extern int16_t g_polygon_fill_code;       // the normalised fill code: 1 or 2
extern int16_t g_text_screen_shown;       // the text screen covers the graphics screen
extern int16_t g_draw_colour;             // colour of what is drawn
extern int16_t g_highlight_mode;          // highlighted drawing: 0x1000 added to colours
extern int16_t g_line_style;              // passed with every slot-3 primitive (0 solid)
extern int16_t g_max_views;               // the most views the display takes
extern int16_t g_command_line_width;      // characters, 0..240
extern int g_display_list_level;          // nesting of driver_display_list_call (2 / -2)

constexpr int kHighlightColourBit = 0x1000;
constexpr uint32_t kWindowNodeLive = 0x23549867u;
constexpr uint32_t kWindowNodeDead = 0xDCAB6798u;
constexpr int32_t kNoDriverWindow = 0x7FFFFFFE;

// Services of the layers above (text screen, cursor, drag loop, status line, view mapping) that
// the display calls. Unset entries do nothing.
struct DisplayServices {
  void (*flush_pending_output)() = nullptr;   // the text screen's pending output
  void (*character_writer)(int c) = nullptr;  // the command line's character output
  void (*release_text_screen)() = nullptr;    // frees the text screen and the prompt slots
  void (*erase_cursor)() = nullptr;
  void (*suspend_drag)() = nullptr;
  void (*resume_drag)() = nullptr;
  void (*reset_status_fields)() = nullptr;
  void (*draw_axis_indicator)() = nullptr;
  int (*display_phase)() = nullptr;            // 3 once a session's screen is drawn
  void (*remap_view)(ViewportRecord* view) = nullptr;  // recompute the view's screen mapping
  void (*regenerate_all_views)() = nullptr;
  void (*show_prompt_again)() = nullptr;
  // Writes the status field held back for the driver until its text is drawn (see
  // defersStatusField); the driver may be closing, no longer the display's.
  void (*settle_status_field)(const DisplayDriver* driver) = nullptr;
};
DisplayServices set_display_services(const DisplayServices& services);
const DisplayServices& display_services();
// The command line's character output while the display is open (null when the driver kind
// has none).
extern void (*g_display_character_hook)(int c);

// ---- Life cycle ---------------------------------------------------------------------------

// Opens the selected driver: 0, or -1 when it cannot open (beep and message 128:1).
int start_display(const char* argument);
void stop_display();
// Asks the driver whether the screen changed and, when it did, maps every viewport again.
void handle_screen_resize();
void redraw_screen();
void redraw_all_viewports();
void clear_viewport();

// ---- Device output ------------------------------------------------------------------------

void mark_viewport_point(int x, int y);
void draw_viewport_vector(int x1, int y1, int x2, int y2, int colour);
void draw_viewport_vector_2(int x1, int y1, int x2, int y2, int colour);
void draw_unclipped_vector(int x1, int y1, int x2, int y2, int colour);
void draw_viewport_box(int x1, int y1, int x2, int y2);
void draw_device_line(int x1, int y1, int x2, int y2);
void fill_device_line(int x1, int y1, int x2, int y2);
void draw_device_vector(int x1, int y1, int x2, int y2, int colour);
// Fills (mode non-zero) or outlines (mode 0) a polygon of count points; per_view clips it to the
// current viewport first. At most kDevicePolygonMaxPoints points are taken.
constexpr int kDevicePolygonMaxPoints = 4096;
void fill_viewport_polygon(const DevicePoint* points, int count, int per_view, int mode);
void draw_display_list_vector(int x1, int y1, int x2, int y2);

// ---- Viewport windows ---------------------------------------------------------------------

void open_viewport_window(ViewportRecord* view);
void close_viewport_window(ViewportRecord* view);
int reopen_viewport_window(ViewportRecord* view);
void set_viewport_window_view(ViewportRecord* view, int flag);
void configure_viewport_window(ViewportRecord* view);
int allocate_window_id(ViewportRecord* view);
int allocate_display_list_id(ViewportRecord* view);
int regenerate_display_list(int flag);
void driver_display_list_call(int code);
// The number of windows registered (each a live node).
int viewport_window_count();
// 1 when the view has a window registered under its number.
int viewport_window_is_open(const ViewportRecord* view);
// The command line's and status line's width taken again from the driver's screen.
void recompute_command_line_area();

void reset_device_output_state();

}  // namespace tracery
