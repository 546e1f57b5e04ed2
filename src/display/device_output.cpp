/*
 * Turns drawing requests given in a viewport's own pixels into calls on the display driver or, for
 * views with list_kept set, into display list entries. start_display has to succeed first, because
 * it reads the driver's abilities into the globals on which the later routines branch. The
 * viewport drawing routines share the current viewport: its pixel box gives the offset to screen
 * pixels and its window size the clip rectangle. A linked list records which view numbers have an
 * open window, and it has to be empty again before stop_display. The surrounding program takes
 * part through a table of optional callbacks, tested for null before use.
 */
#include "display/device_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// Set only after the driver has opened. While it is 1 start_display returns early, and while it is
// 0 handle_screen_resize does nothing.
int16_t g_command_window_present = 0;
int16_t g_display_lists = 0;
int16_t g_driver_kind = 0;
// Row distance of the scan fill done here; 0 leaves polygons of three or more points to the
// driver.
int16_t g_polygon_fill_step = 0;
// Set only for driver code 3; it changes which mode and view number the driver's polygon call
// receives.
int16_t g_driver_fills_polygons = 0;
int16_t g_polygon_fill_code = 1;
int16_t g_text_screen_shown = 0;
int16_t g_draw_colour = 7;
int16_t g_highlight_mode = 0;
int16_t g_line_style = 0;
int16_t g_max_views = 16;
int16_t g_command_line_width = 80;
// Goes up with code 2 and down with code -2 in driver_display_list_call, so those two codes have
// to come in pairs.
int g_display_list_level = 0;
void (*g_display_character_hook)(int c) = nullptr;

namespace {

constexpr int kDisplayGroup = 128;
constexpr int kCannotOpenId = 1;
constexpr int kNoViewLeftId = 2;
constexpr int kListColour = 1024;
constexpr int kFillMode = 1024;
constexpr int kFillModeHighlight = 5120;
constexpr int kMaxCommandLineWidth = 240;

DisplayServices g_services;

// Owned by g_windows: open_viewport_window allocates a node, and closing or the state reset
// deletes it. It holds the view's number and not its address, so the lookup matches by number. The
// tag lets the assertions notice a node that is no longer live.
struct WindowNode {
  uint32_t tag;
  WindowNode* next;
  int16_t number;
};
WindowNode* g_windows = nullptr;

void flush_if_text_shown() {
  if (g_text_screen_shown && g_services.flush_pending_output) g_services.flush_pending_output();
}

// Offset from viewport pixels to screen pixels. With no current viewport it is (0, 0), so both
// systems then coincide.
void origin(int* x, int* y) {
  ViewportRecord* v = g_current_viewport;
  *x = v ? v->pixel_box[0] : 0;
  *y = v ? v->pixel_box[1] : 0;
}

int view_number() { return g_current_viewport ? g_current_viewport->view_number : 0; }
// False without a current viewport, so code that runs after a true result may use
// g_current_viewport without a null test.
bool list_kept() { return g_current_viewport && g_current_viewport->driver_window.list_kept; }
bool view_visible() { return g_current_viewport && g_current_viewport->driver_window.visible; }

// Cohen-Sutherland against the current viewport's pixels (0..width-1, 0..height-1); false when
// nothing is visible.
int out_code(int x, int y, int w, int h) {
  // One bit for each edge crossed, two at a corner: in a 100 x 50 view the point (120, -3) gives 2
  // | 4 = 6.
  int code = 0;
  if (x < 0) code |= 1;
  else if (x > w - 1) code |= 2;
  if (y < 0) code |= 4;
  else if (y > h - 1) code |= 8;
  return code;
}

// Clips a line in place. The endpoints are written back only when true is returned; after false
// they still hold the unclipped values.
bool clip_to_view(int* x1, int* y1, int* x2, int* y2) {
  ViewportRecord* v = g_current_viewport;
  if (!v) return true;
  int w = v->window_width, h = v->window_height;
  if (w <= 0 || h <= 0) return false;
  // The cuts are kept as doubles, so that a second cut of the same line starts from the exact
  // crossing and not from a rounded one.
  double ax = *x1, ay = *y1, bx = *x2, by = *y2;
  // Each round moves one endpoint onto one edge. The bound makes sure that the loop ends; a line
  // not settled by then counts as invisible.
  for (int round = 0; round < 8; ++round) {
    // The test uses the rounded pixel, so x = -0.4 rounds to 0 and is already inside.
    int ca = out_code(static_cast<int>(std::lround(ax)), static_cast<int>(std::lround(ay)), w, h);
    int cb = out_code(static_cast<int>(std::lround(bx)), static_cast<int>(std::lround(by)), w, h);
    if (!(ca | cb)) {
      *x1 = static_cast<int>(std::lround(ax));
      *y1 = static_cast<int>(std::lround(ay));
      *x2 = static_cast<int>(std::lround(bx));
      *y2 = static_cast<int>(std::lround(by));
      return true;
    }
    // Both endpoints lie beyond the same edge, so no part of the line can cross the view.
    if (ca & cb) return false;
    // Example in a 100 x 50 view: the line (0, 0) to (200, 100) has code 10 at its second end. The
    // cut at y = 49 gives x = 200 * 49 / 100 = 98, and the next round accepts (98, 49).
    int c = ca ? ca : cb;
    double x = 0, y = 0;
    // The divisors below cannot be 0: the two codes share no bit here, so the other endpoint is
    // not beyond this edge and differs in the coordinate being divided by.
    if (c & 8) {
      y = h - 1;
      x = ax + (bx - ax) * (y - ay) / (by - ay);
    } else if (c & 4) {
      y = 0;
      x = ax + (bx - ax) * (y - ay) / (by - ay);
    } else if (c & 2) {
      x = w - 1;
      y = ay + (by - ay) * (x - ax) / (bx - ax);
    } else {
      x = 0;
      y = ay + (by - ay) * (x - ax) / (bx - ax);
    }
    if (c == ca) ax = x, ay = y;
    else bx = x, by = y;
  }
  return false;
}

// Sutherland-Hodgman against the current viewport's pixel rectangle.
std::vector<DevicePoint> clip_polygon_to_view(const DevicePoint* points, int count) {
  std::vector<DevicePoint> result(points, points + count);
  ViewportRecord* v = g_current_viewport;
  // Without a current viewport there is no rectangle, and the points come back unchanged.
  if (!v) return result;
  // The order is left, right, top, bottom. The edge number indexes this array, and inside and
  // cross rely on edges 0 and 1 being limits in x and 2 and 3 limits in y.
  double limits[4] = {0.0, static_cast<double>(v->window_width - 1), 0.0, static_cast<double>(v->window_height - 1)};
  std::vector<std::pair<double, double>> poly;
  for (const DevicePoint& p : result) poly.emplace_back(p.x, p.y);
  // Each pass cuts the polygon left by the pass before. Once nothing remains the loop stops, and
  // the result is empty.
  for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
    auto inside = [&](const std::pair<double, double>& p) {
      switch (edge) {
        case 0: return p.first >= limits[0];
        case 1: return p.first <= limits[1];
        case 2: return p.second >= limits[2];
        default: return p.second <= limits[3];
      }
    };
    // Called only for two points on opposite sides of the edge, which keeps the divisor away from
    // 0. For the left edge, (-10, 0) to (10, 20) gives t = 0.5 and the point (0, 10).
    auto cross = [&](const std::pair<double, double>& a, const std::pair<double, double>& b) {
      double t;
      if (edge < 2) {
        double x = limits[edge];
        t = (x - a.first) / (b.first - a.first);
        return std::make_pair(x, a.second + (b.second - a.second) * t);
      }
      double y = limits[edge];
      t = (y - a.second) / (b.second - a.second);
      return std::make_pair(a.first + (b.first - a.first) * t, y);
    };
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto& cur = poly[i];
      // The vertex before number 0 is the last one, which closes the polygon. The size is added
      // before 1 is taken off because the index is unsigned.
      const auto& prev = poly[(i + poly.size() - 1) % poly.size()];
      bool in_cur = inside(cur), in_prev = inside(prev);
      if (in_cur) {
        // The entry point has to go in ahead of the current vertex, or the outline would lose its
        // order.
        if (!in_prev) out.push_back(cross(prev, cur));
        out.push_back(cur);
      } else if (in_prev) {
        out.push_back(cross(prev, cur));
      }
    }
    poly.swap(out);
  }
  result.clear();
  for (const auto& p : poly)
    result.push_back({static_cast<int32_t>(std::lround(p.first)), static_cast<int32_t>(std::lround(p.second))});
  return result;
}

// The system's scan fill: horizontal spans every step rows, drawn with the line routine.
void scan_fill(const std::vector<DevicePoint>& poly, int step, void (*line)(int, int, int, int)) {
  // A step below 1 would never move the row forward, so it is refused together with shapes that
  // enclose no area.
  if (poly.size() < 3 || step < 1) return;
  int ymin = poly[0].y, ymax = poly[0].y;
  for (const DevicePoint& p : poly) ymin = std::min<int>(ymin, p.y), ymax = std::max<int>(ymax, p.y);
  std::vector<double> xs;
  for (int y = ymin; y <= ymax; y += step) {
    xs.clear();
    double sy = y + 0.5 > ymax ? y : y + 0.5;
    for (size_t i = 0; i < poly.size(); ++i) {
      const DevicePoint& a = poly[i];
      const DevicePoint& b = poly[(i + 1) % poly.size()];
      // A horizontal edge has no single crossing with a row and would divide by zero; its
      // neighbours supply the ends of the span.
      if (a.y == b.y) continue;
      double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
      // The lower end counts and the upper end does not, so a row through a vertex shared by a
      // rising and a following edge is crossed once and the crossings stay paired.
      if (sy < lo || sy >= hi) continue;
      xs.push_back(a.x + (b.x - a.x) * (sy - a.y) / static_cast<double>(b.y - a.y));
    }
    // Sorted crossings are taken in pairs (even-odd rule): 2, 5, 9, 14 draws 2 to 5 and 9 to 14
    // and leaves the gap between them open.
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      line(static_cast<int>(std::lround(xs[i])), y, static_cast<int>(std::lround(xs[i + 1])), y);
  }
}

// This and the next function give viewport routines the four-argument form that scan_fill and
// fill_viewport_polygon take as their line routine.
void draw_edges_as_boxes(int x1, int y1, int x2, int y2) { draw_viewport_box(x1, y1, x2, y2); }
void draw_edges_unclipped(int x1, int y1, int x2, int y2) { draw_unclipped_vector(x1, y1, x2, y2, g_draw_colour); }

// Falls back to 80 columns without a driver. The clamp to 0..240 also makes the narrowing to 16
// bits lossless.
void recompute_text_metrics() {
  int width = g_display_driver ? g_display_driver->commandLineWidth() : 80;
  g_command_line_width = static_cast<int16_t>(std::clamp(width, 0, kMaxCommandLineWidth));
}

WindowNode* find_window(int number) {
  for (WindowNode* n = g_windows; n; n = n->next)
    if (n->number == number) return n;
  return nullptr;
}

}  // namespace

const DisplayServices& display_services() { return g_services; }

// Hands back the former table, so that a caller can install its own for a while and then restore
// it.
DisplayServices set_display_services(const DisplayServices& services) {
  DisplayServices previous = g_services;
  g_services = services;
  return previous;
}

// Returns 0 when the display runs, also when it was running already, and -1 when no driver could
// be opened.
int start_display(const char* argument) {
  if (g_command_window_present) {
    flush_if_text_shown();
    return 0;
  }
  g_draw_colour = 7;
  g_max_views = 16;
  g_highlight_mode = 0;
  g_line_style = 0;
  // Set before the driver opens; the failure path and the driver kind test below take it away
  // again.
  g_display_character_hook = g_services.character_writer;
  if (!open_selected_display_driver(argument)) {
    g_display_character_hook = nullptr;
    sound_beep();
    print_message("%s\n", lookup_message(kDisplayGroup, kCannotOpenId));
    return -1;
  }
  g_command_window_present = 1;
  g_driver_kind = static_cast<int16_t>(g_display_driver->driverKind());
  // Kinds 1 and 3 keep the character hook and any other kind loses it; kind 1 also marks the text
  // screen as not shown.
  if (g_driver_kind == 1) g_text_screen_shown = 0;
  else if (g_driver_kind != 3) g_display_character_hook = nullptr;

  // The driver's answer is split into three globals. Code 0 gives step 1, -4 gives step 4, and
  // anything below -32 gives step 1, each with fill code 1. Code 3 sets g_driver_fills_polygons
  // with fill code 2. Codes 1 and 2 are kept with step 0.
  int code = g_display_driver->polygonFillCode();
  g_polygon_fill_step = 0;
  g_driver_fills_polygons = 0;
  if (code <= 0 && code >= -32) {
    g_polygon_fill_step = static_cast<int16_t>(code == 0 ? 1 : -code);
    code = 1;
  } else if (code < -32) {
    g_polygon_fill_step = 1;
    code = 1;
  } else if (code == 3) {
    g_driver_fills_polygons = 1;
    code = 2;
  }
  TR_ASSERT(code == 1 || code == 2);
  g_polygon_fill_code = static_cast<int16_t>(code == 2 ? 2 : 1);

  g_display_lists = display_offers(kServiceOpenWindow);
  recompute_text_metrics();
  return 0;
}

void stop_display() {
  for (WindowNode* n = g_windows; n; n = n->next) TR_ASSERT(n->tag == kWindowNodeLive);
  TR_ASSERT(g_windows == nullptr);  // every window is closed before the display stops
  // The driver closes while the presence flag is still set; clearing the flag afterwards lets
  // start_display open a driver again.
  close_display_driver();
  g_display_character_hook = nullptr;
  g_command_window_present = 0;
  if (g_services.release_text_screen) g_services.release_text_screen();
}

// The cursor is erased and dragging suspended before the view is cleared, and dragging resumes
// only after the axis indicator is back.
void redraw_screen() {
  flush_if_text_shown();
  if (g_services.erase_cursor) g_services.erase_cursor();
  if (g_services.suspend_drag) g_services.suspend_drag();
  if (g_services.reset_status_fields) g_services.reset_status_fields();
  if (g_current_viewport) g_current_viewport->driver_window.redraw_needed = 0;
  clear_viewport();
  if (g_services.draw_axis_indicator) g_services.draw_axis_indicator();
  if (g_services.resume_drag) g_services.resume_drag();
}

// Tries the means in order: a refresh of the whole screen when there is only one viewport, then
// the view's display list, then the driver's own box erase, and last a polygon filled with colour
// 0.
void clear_viewport() {
  if (!g_display_driver) return;
  if (!g_multiple_viewports) {
    g_display_driver->refresh();
    return;
  }
  if (list_kept()) {
    display_clear_list(view_number());
    return;
  }
  ViewportRecord* v = g_current_viewport;
  if (!v) return;
  if (display_offers(kServiceErasePixelBox)) {
    display_erase_pixel_box(v->pixel_box[0], v->pixel_box[1], v->pixel_box[2], v->pixel_box[3]);
    return;
  }
  int w = v->window_width, h = v->window_height;
  // Corners are inclusive pixels, hence the - 1. They are in viewport pixels, since
  // fill_viewport_polygon adds the origin itself.
  DevicePoint box[4] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
  // The fill takes its colour and highlight from the globals, so both are set for this one call
  // and put back after it.
  int16_t colour = g_draw_colour, highlight = g_highlight_mode;
  g_draw_colour = 0;
  g_highlight_mode = 0;
  fill_viewport_polygon(box, 4, 0, 1);
  g_draw_colour = colour;
  g_highlight_mode = highlight;
}

void redraw_all_viewports() {
  flush_if_text_shown();
  if (g_services.erase_cursor) g_services.erase_cursor();
  if (g_services.suspend_drag) g_services.suspend_drag();
  if (g_services.reset_status_fields) g_services.reset_status_fields();
  if (g_display_driver) g_display_driver->refresh();
  ViewportRecord* saved = g_current_viewport;
  int phase = g_services.display_phase ? g_services.display_phase() : 0;
  // The refresh above covered the whole screen, so no view keeps a pending redraw; only bit 0 of
  // redraw_state is cleared and its other bits stay.
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    v->driver_window.redraw_needed = 0;
    v->driver_window.redraw_state = static_cast<int16_t>(v->driver_window.redraw_state & ~1);
  }
  if (g_tiled_mode && phase == 3) {
    const ViewChainHooks& hooks = view_chain_hooks();
    if (hooks.draw_border)
      for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) hooks.draw_border(v, 1, 0);
  }
  g_current_viewport = saved;
  if (g_services.resume_drag) g_services.resume_drag();
}

void handle_screen_resize() {
  if (!g_command_window_present || !g_display_driver) return;
  if (!g_display_driver->screenSizeChanged()) return;
  if (g_services.erase_cursor) g_services.erase_cursor();
  recompute_text_metrics();
  const ViewChainHooks& hooks = view_chain_hooks();
  ViewportRecord* former = g_current_viewport;
  if (g_viewport_list && g_tiled_mode) {
    for (g_current_viewport = g_viewport_list; next_view(); g_current_viewport = g_current_viewport->next_viewport) {
      if (g_services.remap_view) g_services.remap_view(g_current_viewport);
      if (g_display_lists) configure_viewport_window(g_current_viewport);
      if (hooks.draw_border) hooks.draw_border(g_current_viewport, 1, 0);
    }
    if (hooks.draw_border && g_current_viewport) hooks.draw_border(g_current_viewport, 2, 0);
  } else if (g_viewport_list) {
    // Sheet mode: the sheet view is mapped again first, then the former view is made current
    // again, or the first other view; with none left the space has no model view.
    if (g_services.remap_view) g_services.remap_view(&g_sheet_viewport);
    // The former view is only compared by address while the list is walked, so it is chosen again
    // only if it is still in the list.
    ViewportRecord* next = nullptr;
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
      if (v == former && v != &g_sheet_viewport) next = v;
    if (!next)
      for (ViewportRecord* v = g_viewport_list; v && !next; v = v->next_viewport)
        if (v != &g_sheet_viewport) next = v;
    if (next) move_view_to_front(next);
    else print_message("%s\n", lookup_message(kDisplayGroup, kNoViewLeftId));
    mark_all_views(0);
  }
  if (g_services.show_prompt_again) g_services.show_prompt_again();
}

// ---- Device output ------------------------------------------------------------------------

void mark_viewport_point(int x, int y) {
  flush_if_text_shown();
  if (!g_display_driver) return;
  int ox, oy;
  origin(&ox, &oy);
  g_display_driver->markPoint(ox + x, oy + y);
}

void draw_viewport_vector(int x1, int y1, int x2, int y2, int colour) {
  flush_if_text_shown();
  if (!g_display_driver) return;
  if (g_highlight_mode) colour |= kHighlightColourBit;
  // List entries keep the unclipped viewport coordinates. Only the direct path clips and adds the
  // origin.
  if (list_kept()) {
    int32_t points[4] = {x1, y1, x2, y2};
    display_list_vector(g_draw_colour, g_line_style, view_number(), colour, points);
    return;
  }
  // Clipping has to come before the origin is added, because the clip rectangle starts at (0, 0).
  if (!clip_to_view(&x1, &y1, &x2, &y2)) return;
  int ox, oy;
  origin(&ox, &oy);
  g_display_driver->box(ox + x1, oy + y1, ox + x2, oy + y2, colour, g_line_style, 1, 0);
}

// Unlike draw_viewport_vector, this uses the list only if lists are on and the view is also
// visible; otherwise it draws directly with the driver's vector call, which takes no line style.
void draw_viewport_vector_2(int x1, int y1, int x2, int y2, int colour) {
  flush_if_text_shown();
  if (!g_display_driver) return;
  if (g_highlight_mode) colour |= kHighlightColourBit;
  if (g_display_lists && list_kept() && view_visible()) {
    int32_t points[4] = {x1, y1, x2, y2};
    display_list_vector(g_draw_colour, g_line_style, view_number(), colour, points);
    return;
  }
  if (!clip_to_view(&x1, &y1, &x2, &y2)) return;
  int ox, oy;
  origin(&ox, &oy);
  g_display_driver->vector(ox + x1, oy + y1, ox + x2, oy + y2, colour);
}

// Nothing is clipped here, so points outside the view reach the driver or the list as they are.
void draw_unclipped_vector(int x1, int y1, int x2, int y2, int colour) {
  flush_if_text_shown();
  if (!g_display_driver) return;
  if (list_kept()) {
    // The display list holds window units: the points scaled by window size over pixel size.
    ViewportRecord* v = g_current_viewport;
    // With a window of 2000 units over 500 pixels, 100 becomes 100 * 2000 / 500 = 400. The product
    // is formed in 64 bits so that it cannot overflow. A size that is not positive, or a window
    // size of kNoDriverWindow or more, leaves the value unscaled.
    auto scale = [](int value, int32_t window, int32_t pixels) {
      if (pixels <= 0 || window <= 0 || window >= kNoDriverWindow) return value;
      return static_cast<int>(static_cast<int64_t>(value) * window / pixels);
    };
    int32_t points[4] = {scale(x1, v->driver_window.window_size[0], v->window_width),
                         scale(y1, v->driver_window.window_size[1], v->window_height),
                         scale(x2, v->driver_window.window_size[0], v->window_width),
                         scale(y2, v->driver_window.window_size[1], v->window_height)};
    display_list_vector(g_draw_colour, g_line_style, view_number(), colour, points);
    return;
  }
  int ox, oy;
  origin(&ox, &oy);
  g_display_driver->vector(ox + x1, oy + y1, ox + x2, oy + y2, colour);
}

void draw_viewport_box(int x1, int y1, int x2, int y2) {
  flush_if_text_shown();
  if (!g_display_driver) return;
  if (list_kept()) {
    int32_t points[4] = {x1, y1, x2, y2};
    display_list_box(g_draw_colour, g_line_style, view_number(), points);
    return;
  }
  if (!clip_to_view(&x1, &y1, &x2, &y2)) return;
  int ox, oy;
  origin(&ox, &oy);
  g_display_driver->box(ox + x1, oy + y1, ox + x2, oy + y2, g_draw_colour, g_line_style, 0, 0);
}

// Takes screen pixels: neither origin nor clipping is applied. scan_fill and the outline loop can
// use it because their points were already shifted.
void draw_device_line(int x1, int y1, int x2, int y2) {
  flush_if_text_shown();
  if (g_display_driver) g_display_driver->box(x1, y1, x2, y2, g_draw_colour, g_line_style, 0, 0);
}

void fill_device_line(int x1, int y1, int x2, int y2) {
  flush_if_text_shown();
  if (g_display_driver)
    g_display_driver->box(x1, y1, x2, y2, g_draw_colour, g_line_style, 1,
                          g_highlight_mode ? kFillModeHighlight : kFillMode);
}

void draw_device_vector(int x1, int y1, int x2, int y2, int colour) {
  flush_if_text_shown();
  if (!g_display_driver) return;
  if (g_highlight_mode) colour |= kHighlightColourBit;
  g_display_driver->vector(x1, y1, x2, y2, colour);
}

// Points are viewport pixels. A nonzero per_view requires a visible view and, when no list is
// kept, clips to it. Mode 0 draws the outline when the scan fill is in use, and other modes fill.
// Points past kDevicePolygonMaxPoints are dropped.
void fill_viewport_polygon(const DevicePoint* points, int count, int per_view, int mode) {
  if (per_view) TR_ASSERT(view_visible());
  if (!g_display_driver || !points || count <= 0) return;
  count = std::min(count, kDevicePolygonMaxPoints);
  std::vector<DevicePoint> poly;
  void (*line)(int, int, int, int) = nullptr;
  if (list_kept()) {
    poly.assign(points, points + count);
    // fill_device_line draws straight to the screen and needs shifted points. The routines in the
    // other branch work in viewport pixels, so their points must not be shifted here.
    if (mode == 2 && !per_view) {
      int ox, oy;
      origin(&ox, &oy);
      for (DevicePoint& p : poly) p.x += ox, p.y += oy;
      line = fill_device_line;
    } else {
      line = mode == 0 ? draw_edges_as_boxes : draw_edges_unclipped;
    }
  } else {
    // Clipped first and shifted afterwards, as for lines.
    poly = per_view ? clip_polygon_to_view(points, count) : std::vector<DevicePoint>(points, points + count);
    int ox, oy;
    origin(&ox, &oy);
    for (DevicePoint& p : poly) p.x += ox, p.y += oy;
    line = mode == 0 ? draw_device_line : fill_device_line;
  }
  flush_if_text_shown();
  int n = static_cast<int>(poly.size());
  // Clipping may have removed every point, and may also leave just one or two; those are drawn as
  // a line, a single point as one of zero length.
  if (n == 0) return;
  if (n == 1) {
    line(poly[0].x, poly[0].y, poly[0].x, poly[0].y);
    return;
  }
  if (n == 2) {
    line(poly[0].x, poly[0].y, poly[1].x, poly[1].y);
    return;
  }
  if (g_polygon_fill_step) {
    if (mode == 0) {
      // The modulo joins the last vertex to the first and so closes the outline.
      for (int i = 0; i < n; ++i) line(poly[i].x, poly[i].y, poly[(i + 1) % n].x, poly[(i + 1) % n].y);
    } else {
      scan_fill(poly, g_polygon_fill_step, line);
    }
    return;
  }
  // These drivers get a plain 0 or 1 as mode and the view number for per_view calls; the call
  // further down passes the negated mode and view 0 instead.
  if (g_driver_fills_polygons) {
    g_display_driver->polygon(poly.data(), n, mode != 0 ? 1 : 0, g_draw_colour, per_view ? view_number() : 0);
    return;
  }
  // The vertex stream: (count, -mode), the vertices, (count, -mode).
  g_display_driver->polygon(poly.data(), n, -mode, g_draw_colour, 0);
}

void draw_display_list_vector(int x1, int y1, int x2, int y2) {
  flush_if_text_shown();
  if (display_offers(kServiceListViewVector)) {
    int32_t points[4] = {x1, y1, x2, y2};
    display_list_view_vector(view_number(), points);
    return;
  }
  if (g_display_driver) g_display_driver->vector(x1, y1, x2, y2, kListColour);
}

// ---- Viewport windows ---------------------------------------------------------------------

int viewport_window_is_open(const ViewportRecord* view) { return view && find_window(view->view_number) ? 1 : 0; }

void recompute_command_line_area() { recompute_text_metrics(); }

// Registers the view's window and sets its size in driver units. The view must not have an open
// window yet.
void open_viewport_window(ViewportRecord* view) {
  if (!view) return;
  for (WindowNode* n = g_windows; n; n = n->next) TR_ASSERT(n->tag == kWindowNodeLive);
  TR_ASSERT(find_window(view->view_number) == nullptr);
  if (find_window(view->view_number)) return;
  // The node is added even when the driver has no windows of its own, so close_viewport_window
  // finds one in both cases.
  WindowNode* node = new WindowNode{kWindowNodeLive, g_windows, view->view_number};
  g_windows = node;
  ViewWindowState& w = view->driver_window;
  if (!g_display_lists) {
    w.window_size[0] = w.window_size[1] = kNoDriverWindow;
    return;
  }
  // The sizes are handled as highest coordinates, so an answer of 639 becomes 640. If the call
  // leaves them as they are, the increment yields exactly kNoDriverWindow, the mark for no
  // scaling.
  int32_t width = kNoDriverWindow - 1, height = kNoDriverWindow - 1;
  display_open_window(view->view_number, &width, &height, view->pixel_box);
  if (width < kNoDriverWindow) ++width;
  if (height < kNoDriverWindow) ++height;
  // If either size is smaller than the view or beyond the limit, both are replaced by the view's
  // pixel size, which makes the scale 1.
  if (width < view->window_width || height < view->window_height || width > kNoDriverWindow ||
      height > kNoDriverWindow) {
    width = view->window_width;
    height = view->window_height;
  }
  w.window_size[0] = width;
  w.window_size[1] = height;
}

void close_viewport_window(ViewportRecord* view) {
  if (!view) return;
  // Walks the links themselves and not the nodes, so removing the first node needs no special
  // case.
  WindowNode** link = &g_windows;
  while (*link && (*link)->number != view->view_number) link = &(*link)->next;
  TR_ASSERT(*link != nullptr);
  if (!*link) return;
  WindowNode* node = *link;
  TR_ASSERT(node->tag == kWindowNodeLive);
  node->tag = kWindowNodeDead;
  *link = node->next;
  delete node;
  if (g_display_lists) display_close_window(view->view_number);
}

// Returns 0 when the window keeps its size or the driver resized it, and -1 when the size came out
// different or the resize failed.
int reopen_viewport_window(ViewportRecord* view) {
  if (!view) return -1;
  if (!display_offers(kServiceResizeWindow)) {
    // Copied first, because opening the window again overwrites both sizes.
    int32_t old_w = view->driver_window.window_size[0], old_h = view->driver_window.window_size[1];
    close_viewport_window(view);
    open_viewport_window(view);
    if (view->driver_window.window_size[0] != old_w || view->driver_window.window_size[1] != old_h) return -1;
    set_viewport_window_view(view, 0);
    return 0;
  }
  return display_resize_window(view->view_number, view->pixel_box) < 0 ? -1 : 0;
}

void set_viewport_window_view(ViewportRecord* view, int flag) {
  if (!view || !g_display_lists) return;
  double extents[4] = {view->view_left, view->view_right, view->view_lower, view->view_upper};
  // Extends the view to the whole driver window, keeping its left and lower edges. A view from 0
  // to 10 over 500 pixels in a window of 2000 units gets the factor 4 and a right edge of 40.
  if (flag) {
    double sx = view->window_width > 0 ? static_cast<double>(view->driver_window.window_size[0]) / view->window_width : 1;
    double sy = view->window_height > 0 ? static_cast<double>(view->driver_window.window_size[1]) / view->window_height : 1;
    extents[1] = extents[0] + (extents[1] - extents[0]) * sx;
    extents[3] = extents[2] + (extents[3] - extents[2]) * sy;
  }
  // A visible view takes over the list id of another visible view with the same direction, target,
  // mode, clipping, twist and lens. The comparison is exact, so the slightest difference leads to
  // a separate id.
  int list_id = 0;
  if (view->driver_window.visible) {
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
      if (v == view || !v->driver_window.visible || !v->driver_window.display_list_id) continue;
      if (v->view_direction.x == view->view_direction.x && v->view_direction.y == view->view_direction.y &&
          v->view_direction.z == view->view_direction.z && v->target.x == view->target.x &&
          v->target.y == view->target.y && v->target.z == view->target.z && v->view_mode == view->view_mode &&
          v->front_clip == view->front_clip && v->back_clip == view->back_clip &&
          v->twist_angle == view->twist_angle && v->lens_length == view->lens_length) {
        list_id = v->driver_window.display_list_id;
        break;
      }
    }
  }
  if (!list_id) list_id = allocate_display_list_id(view);
  view->driver_window.display_list_id = list_id;
  // The window id is never shared, even when the list id is.
  view->driver_window.window_id = allocate_window_id(view);
  display_set_window_view(view->view_number, view->driver_window.window_id, flag, list_id, extents);
  configure_viewport_window(view);
}

void configure_viewport_window(ViewportRecord* view) {
  if (!view) return;
  if (!g_display_lists) {
    view->driver_window.list_kept = 0;
    return;
  }
  intptr_t answer = display_configure_window(view->view_number, view->pixel_box);
  // Bit 1 of the answer means that no list is kept, and the drawing routines then go directly to
  // the driver.
  view->driver_window.list_kept = (answer & 0x2) ? 0 : 1;
}

namespace {

int allocate_id(ViewportRecord* view, int32_t ViewWindowState::*field) {
  // The search starts between 3 and 14, depending on the view's present id, and goes up in steps
  // of 2 past ids held by other views. From 0 it starts at 3 and, with 3 taken, gives 5; from 6 it
  // starts at (6 & 11) + 3 = 5.
  int32_t id = (view->driver_window.*field & 0xB) + 3;
  for (int guard = 0; guard < 100000; ++guard, id += 2) {
    bool used = false;
    for (ViewportRecord* v = g_viewport_list; v && !used; v = v->next_viewport)
      if (v != view && v->driver_window.*field == id) used = true;
    if (!used) break;
  }
  TR_ASSERT(id != 0);
  return id;
}

}  // namespace

int allocate_window_id(ViewportRecord* view) { return view ? allocate_id(view, &ViewWindowState::window_id) : 0; }

int allocate_display_list_id(ViewportRecord* view) {
  return view ? allocate_id(view, &ViewWindowState::display_list_id) : 0;
}

int regenerate_display_list(int flag) {
  // Stops a nested call from starting another regeneration while the callback below is at work.
  static int running = 0;
  if (!g_display_lists || running || !g_current_viewport) return -1;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    // One other view that waits for regeneration is enough to have all views regenerated at once.
    if (v != g_current_viewport && v->driver_window.needs_regeneration) {
      running = 1;
      if (g_services.regenerate_all_views) g_services.regenerate_all_views();
      running = 0;
      return 0;
    }
  }
  // If only the current view is waiting, its mark is cleared and -1 tells the caller that nothing
  // was regenerated here.
  if (g_current_viewport->driver_window.needs_regeneration) {
    g_current_viewport->driver_window.needs_regeneration = 0;
    return -1;
  }
  if (display_offers(kServiceRegenerateFromList))
    return display_regenerate_from_list(view_number(), flag) < 0 ? -1 : 0;
  // Without the driver service, several viewports give -1 and a single one gives 0.
  if (g_multiple_viewports) return -1;
  return 0;
}

// For code 2 the level goes up before the driver call, and for -2 it goes down after it, so the
// call itself runs at the raised level in both cases.
void driver_display_list_call(int code) {
  if (code == 2) {
    if (g_current_viewport) g_current_viewport->driver_window.needs_regeneration = 0;
    ++g_display_list_level;
  }
  display_list_level(code);
  if (code == -2) {
    --g_display_list_level;
    if (g_display_driver) g_display_driver->refresh();
  } else if (code == -4 && g_display_driver) {
    g_display_driver->refresh();
  }
}

int viewport_window_count() {
  int count = 0;
  for (WindowNode* n = g_windows; n; n = n->next) ++count;
  return count;
}

// Frees the window nodes without calling the driver or touching the view records, unlike
// close_viewport_window. The values below repeat the initial ones at the top, so a change there
// has to be made here too.
void reset_device_output_state() {
  while (g_windows) {
    WindowNode* next = g_windows->next;
    g_windows->tag = kWindowNodeDead;
    delete g_windows;
    g_windows = next;
  }
  g_command_window_present = 0;
  g_display_lists = 0;
  g_driver_kind = 0;
  g_polygon_fill_step = 0;
  g_driver_fills_polygons = 0;
  g_polygon_fill_code = 1;
  g_text_screen_shown = 0;
  g_draw_colour = 7;
  g_highlight_mode = 0;
  g_line_style = 0;
  g_max_views = 16;
  g_command_line_width = 80;
  g_display_list_level = 0;
  g_display_character_hook = nullptr;
  g_services = DisplayServices{};
}
TR_REGISTER_STATE_RESET(reset_device_output_state, kResetRankProgram)

}  // namespace tracery
