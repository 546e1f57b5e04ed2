#include "core/view_box.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/command_loop.h"
#include "core/event_queue.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/view_commands.h"
#include "core/viewport_undo.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/graphics_cursor.h"
#include "display/owed_picture.h"
#include "display/regeneration.h"
#include "display/view_change.h"
#include "display/view_transform.h"
#include "display/viewport_layout.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/raster_surface.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// A box in display coordinates.
struct Box {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  double width() const { return max_x - min_x; }
  double height() const { return max_y - min_y; }
};

// The temporary screen: the display window it shows on the view's pixels.
struct Screen {
  double min_x = 0.0, min_y = 0.0, height = 1.0, aspect = 1.0;
  int origin_x = 0, origin_y = 0;  // the device pixel of the view's top left corner
  int pixel_width = 1, pixel_height = 1;
  double scale_x() const { return pixel_width / (aspect * height); }
  double scale_y() const { return pixel_height / height; }
  double max_x() const { return min_x + aspect * height; }
  double max_y() const { return min_y + height; }
};

// Everything the box works with while it runs.
struct ViewBoxRun {
  int mode = 0;
  Screen screen;
  Box generated, visible, drawing, range, box;
  int generated_integers_x = 1;  // the display file's integer width over the generated window
  int box_mode = 0;              // 0 pan, 1 zoom
  int drawn_mode = 0;
  bool drawn = false;
  bool hourglass_shown = false;
  double mark_x = 1.0, mark_y = 1.0;  // half-sizes of the marks, in pixels
  double hourglass[4] = {};           // view pixels: left, bottom, right, top
  double box_width = 1.0;
  int last_x = -1, last_y = -1;
  // The reduced picture, replayed a slice at a time between input waits: the view-level records
  // first, then the view's entities in replay order.
  std::vector<int32_t> replay_positions;
  size_t replay_next = 0;
  bool replay_view_level = false;
  bool replaying = false;
};
// The run whose picture the replay sink maps (set only while the picture is replayed).
ViewBoxRun* g_replaying = nullptr;

// ---- Pixels -------------------------------------------------------------------------------------

// Display coordinates of the temporary screen to view pixels (x from the left, y from the bottom).
void to_view_pixels(const Screen& s, double x, double y, double* px, double* py) {
  *px = (x - s.min_x) * s.scale_x();
  *py = (y - s.min_y) * s.scale_y();
}

int device_x(const Screen& s, double vx) { return s.origin_x + static_cast<int>(std::lround(vx)); }
int device_y(const Screen& s, double vy) { return s.origin_y + s.pixel_height - 1 - static_cast<int>(std::lround(vy)); }

// Clips the segment (view pixels) to the screen: false when nothing is left.
bool clip_to_screen(const Screen& s, double* x1, double* y1, double* x2, double* y2) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = *x2 - *x1, dy = *y2 - *y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {*x1, (s.pixel_width - 1) - *x1, *y1, (s.pixel_height - 1) - *y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) t0 = math_max(t0, t);
    else t1 = math_min(t1, t);
    if (t0 > t1) return false;
  }
  const double ax = *x1 + t0 * dx, ay = *y1 + t0 * dy, bx = *x1 + t1 * dx, by = *y1 + t1 * dy;
  *x1 = ax, *y1 = ay, *x2 = bx, *y2 = by;
  return true;
}

// A stroke in view pixels, by exclusive or: drawing it again removes it. A dashed one is drawn
// in dashes.
void stroke_pixels(const Screen& s, double x1, double y1, double x2, double y2, int colour, bool dashed = false) {
  if (!g_display_driver || !clip_to_screen(s, &x1, &y1, &x2, &y2)) return;
  g_display_driver->vector(device_x(s, x1), device_y(s, y1), device_x(s, x2), device_y(s, y2),
                           (colour & 0xff) | kRasterXorBit | (dashed ? kRasterHighlightBit : 0));
}

// A stroke in display coordinates of the temporary screen.
void stroke(const Screen& s, double x1, double y1, double x2, double y2, int colour, bool dashed = false) {
  double a, b, c, d;
  to_view_pixels(s, x1, y1, &a, &b);
  to_view_pixels(s, x2, y2, &c, &d);
  stroke_pixels(s, a, b, c, d, colour, dashed);
}

void stroke_box(const Screen& s, const Box& b, int colour, bool dashed = false) {
  stroke(s, b.min_x, b.min_y, b.max_x, b.min_y, colour, dashed);
  stroke(s, b.max_x, b.min_y, b.max_x, b.max_y, colour, dashed);
  stroke(s, b.max_x, b.max_y, b.min_x, b.max_y, colour, dashed);
  stroke(s, b.min_x, b.max_y, b.min_x, b.min_y, colour, dashed);
}

// The generated window's corners: two strokes along the edges at each corner.
void draw_generated_window_corners(const ViewBoxRun& run, double s) {
  const Box& g = run.generated;
  const double shorter = math_min(g.width(), g.height());
  const double len = shorter <= 2.0 * s ? shorter * kViewBoxCornerFactor : s;
  const double xs[2] = {g.min_x, g.max_x}, ys[2] = {g.min_y, g.max_y};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const double sx = i == 0 ? len : -len, sy = j == 0 ? len : -len;
      stroke(run.screen, xs[i], ys[j], xs[i] + sx, ys[j], kViewBoxGeneratedColour);
      stroke(run.screen, xs[i], ys[j], xs[i], ys[j] + sy, kViewBoxGeneratedColour);
    }
}

// ---- The replayed picture -------------------------------------------------------------------

// A virtual-screen point of the view's display file to view pixels of the temporary screen.
void replayed_point(int ix, int iy, double* px, double* py) {
  double x, y;
  pixel_to_view(ix, iy, &x, &y);
  to_view_pixels(g_replaying->screen, x, y, px, py);
}

void replay_vector(ViewportRecord&, int x1, int y1, int x2, int y2, int colour) {
  if (!g_replaying || !g_display_driver) return;
  double a, b, c, d;
  replayed_point(x1, y1, &a, &b);
  replayed_point(x2, y2, &c, &d);
  const Screen& s = g_replaying->screen;
  if (!clip_to_screen(s, &a, &b, &c, &d)) return;
  g_display_driver->vector(device_x(s, a), device_y(s, b), device_x(s, c), device_y(s, d), colour);
}

void replay_polygon(ViewportRecord&, const DevicePoint* points, int count, int colour) {
  if (!g_replaying || !g_display_driver || count <= 0) return;
  // The display file holds polygons of at most 10 vertices.
  DevicePoint mapped[10];
  if (count > 10) count = 10;
  const Screen& s = g_replaying->screen;
  for (int i = 0; i < count; ++i) {
    double x, y;
    replayed_point(points[i].x, points[i].y, &x, &y);
    mapped[i] = DevicePoint{device_x(s, x), device_y(s, y)};
  }
  g_display_driver->polygon(mapped, count, 1, colour, 0);
}

// Starts the replay of the view's display file, reduced, into the temporary screen: the
// entities the view's replay takes, in its order.
void begin_reduced_picture(ViewBoxRun& run, ViewportRecord& vp) {
  if (g_regeneration_hooks.refresh_region) g_regeneration_hooks.refresh_region(vp);
  run.replay_positions = view_replay_positions(vp);
  run.replay_next = 0;
  run.replay_view_level = true;
  run.replaying = true;
}

// One slice of the reduced picture: whole entities until kViewBoxSliceRecords records were
// replayed (the view-level records with the first slice). False once the picture is complete.
bool replay_reduced_slice(ViewBoxRun& run, ViewportRecord& vp, long* records = nullptr) {
  if (!run.replaying) return false;
  const DisplayReplaySink saved_sink = g_display_replay_sink;
  g_display_replay_sink = DisplayReplaySink{replay_vector, replay_polygon};
  g_replaying = &run;
  DisplayReplayPolls polls;
  if (run.replay_view_level) {
    run.replay_view_level = false;
    if (rewind_view_display_file(vp) == kDisplayOk) replay_display_polled(vp, polls);
  }
  while (run.replay_next < run.replay_positions.size() && polls.records < kViewBoxSliceRecords)
    replay_display_entities(vp, &run.replay_positions[run.replay_next++], 1, polls);
  g_replaying = nullptr;
  g_display_replay_sink = saved_sink;
  if (records) *records = polls.records;
  run.replaying = run.replay_next < run.replay_positions.size();
  return run.replaying;
}

// Newer input waits (an event queued, or one the event pump posts).
bool box_input_waiting() {
  if (queued_event_count() > 0) return true;
  EventPump pump = event_pump();
  return pump && pump() > 0 && queued_event_count() > 0;
}

// The reduced picture goes on while the user thinks: a slice before each input wait, and more
// as long as no input waits.
void replay_while_idle(ViewBoxRun& run, ViewportRecord& vp) {
  if (!replay_reduced_slice(run, vp)) return;
  while (!box_input_waiting() && replay_reduced_slice(run, vp)) {
  }
}

// ---- The movable box ----------------------------------------------------------------------------

int view_box_needs_regeneration(const ViewBoxRun& run) {
  const ViewportRecord* vp = g_current_viewport;
  if (g_rebuild_pending || (vp && vp->driver_window.needs_regeneration)) return 1;
  const Box& b = run.box;
  const Box& g = run.generated;
  const double slack = 1e-9 * math_max(g.width(), g.height());
  if (b.min_x < g.min_x - slack || b.min_y < g.min_y - slack || b.max_x > g.max_x + slack || b.max_y > g.max_y + slack)
    return 1;
  // The display file's resolution would be magnified.
  return b.width() / g.width() * run.generated_integers_x + slack < run.screen.pixel_width ? 1 : 0;
}

void draw_hourglass(const ViewBoxRun& run) {
  const Screen& s = run.screen;
  const double* h = run.hourglass;
  stroke_pixels(s, h[0], h[3], h[2], h[3], kViewBoxColour);
  stroke_pixels(s, h[0], h[1], h[2], h[1], kViewBoxColour);
  stroke_pixels(s, h[0], h[3], h[2], h[1], kViewBoxColour);
  stroke_pixels(s, h[0], h[1], h[2], h[3], kViewBoxColour);
}

// Draws the box with the mark of the mode (0 pan, 1 zoom); a negative mode (-1 pan, -2 zoom)
// draws the same figure without touching the hourglass, which removes a drawn box.
void draw_view_box_marker(ViewBoxRun& run, int mode) {
  const Screen& s = run.screen;
  const int box_mode = mode < 0 ? -mode - 1 : mode;
  double x1, y1, x2, y2;
  to_view_pixels(s, run.box.min_x, run.box.min_y, &x1, &y1);
  to_view_pixels(s, run.box.max_x, run.box.max_y, &x2, &y2);
  stroke_pixels(s, x1, y1, x2, y1, kViewBoxColour);
  stroke_pixels(s, x2, y1, x2, y2, kViewBoxColour);
  stroke_pixels(s, x2, y2, x1, y2, kViewBoxColour);
  stroke_pixels(s, x1, y2, x1, y1, kViewBoxColour);
  const double hx = run.mark_x, hy = run.mark_y;
  const double right = s.pixel_width - 1, top = s.pixel_height - 1;
  if (box_mode == 1) {
    // An arrow at the middle of the right edge.
    const double my = (y1 + y2) / 2.0;
    if (x2 >= 2.0 * hx && x2 < right && my >= hy && my + hy < top) {
      stroke_pixels(s, x2 - 2.0 * hx, my, x2, my, kViewBoxColour);
      stroke_pixels(s, x2 - hx, my + hy, x2, my, kViewBoxColour);
      stroke_pixels(s, x2 - hx, my - hy, x2, my, kViewBoxColour);
    }
  } else {
    // An X at the centre.
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    if (cx >= hx && cx + hx < right && cy >= hy && cy + hy < top) {
      stroke_pixels(s, cx - hx, cy - hy, cx + hx, cy + hy, kViewBoxColour);
      stroke_pixels(s, cx - hx, cy + hy, cx + hx, cy - hy, kViewBoxColour);
    }
  }
  if (run.mode == 0 && mode >= 0) {
    const bool needed = view_box_needs_regeneration(run) != 0;
    if (needed != run.hourglass_shown) {
      run.hourglass_shown = needed;
      draw_hourglass(run);
    }
  }
}

// Moves the box after a pointer motion to the display point (x, y).
void follow_pointer(ViewBoxRun& run, double x, double y) {
  Box& b = run.box;
  const Screen& s = run.screen;
  double width = run.box_width;
  if (run.box_mode == 1) {
    const double smallest = kViewBoxSmallestPixels / s.scale_x();
    width = math_max(smallest, math_min(s.max_x() - b.min_x, (x - b.min_x) * kViewBoxZoomWidthFactor));
  } else {
    b.min_x = x + width * kViewBoxCentring;
  }
  const double height = width / s.aspect;
  b.min_y = y + height * kViewBoxCentring;
  b.max_x = b.min_x + width;
  b.max_y = b.min_y + height;
  run.box_width = width;
  // Inside the window: left, bottom, right, top.
  if (b.min_x < s.min_x) b.min_x = s.min_x, b.max_x = b.min_x + width;
  if (b.min_y < s.min_y) b.min_y = s.min_y, b.max_y = b.min_y + height;
  if (b.max_x > s.max_x()) b.max_x = s.max_x(), b.min_x = b.max_x - width;
  if (b.max_y > s.max_y()) b.max_y = s.max_y(), b.min_y = b.max_y - height;
}

// ---- Set-up -----------------------------------------------------------------------------------

// The drawing's box in display coordinates: the limits and extents of the active space (less the
// target), or in a perspective or rotated view the window that shows the whole drawing.
Box drawing_box(const ViewportRecord& vp, double aspect) {
  Box d;
  const bool rotated = (vp.view_mode & kViewModePerspective) || (vp.world_to_display.flags & 0x777);
  double window[4];
  if (rotated && drawing_extents_window(window, aspect)) {
    // height, centre x, centre y, width
    d.min_x = window[1] + window[3] * kViewBoxCentring;
    d.min_y = window[2] + window[0] * kViewBoxCentring;
    d.max_x = d.min_x + window[3];
    d.max_y = d.min_y + window[0];
    return d;
  }
  const bool sheet = sheet_space_active() != 0;
  const SpaceSettings& space = sheet ? g_sheet_space : g_model_space;
  d.min_x = space.limits_min[0];
  d.min_y = space.limits_min[1];
  d.max_x = space.limits_max[0];
  d.max_y = space.limits_max[1];
  if (!(space.extents_max.x < space.extents_min.x)) {
    d.min_x = math_min(d.min_x, space.extents_min.x);
    d.min_y = math_min(d.min_y, space.extents_min.y);
    d.max_x = math_max(d.max_x, space.extents_max.x);
    d.max_y = math_max(d.max_y, space.extents_max.y);
  }
  d.min_x -= vp.target.x, d.max_x -= vp.target.x;
  d.min_y -= vp.target.y, d.max_y -= vp.target.y;
  return d;
}

void set_up(ViewBoxRun& run, ViewportRecord& vp) {
  const double aspect = vp.aspect_ratio > 0.0 ? vp.aspect_ratio : 1.0;
  Screen& s = run.screen;
  s.aspect = aspect;
  s.origin_x = vp.pixel_box[0] < vp.pixel_box[2] ? vp.pixel_box[0] : vp.pixel_box[2];
  s.origin_y = vp.pixel_box[1] < vp.pixel_box[3] ? vp.pixel_box[1] : vp.pixel_box[3];
  s.pixel_width = view_pixel_width(vp);
  s.pixel_height = view_pixel_height(vp);
  // The window the display file covers, and what the view shows.
  run.generated = Box{vp.screen_window[0], vp.screen_window[2], vp.screen_window[1], vp.screen_window[3]};
  run.visible = Box{vp.view_centre[0] - vp.view_height * aspect / 2.0, vp.view_centre[1] - vp.view_height / 2.0,
                    vp.view_centre[0] + vp.view_height * aspect / 2.0, vp.view_centre[1] + vp.view_height / 2.0};
  if (!(run.generated.width() > 0.0) || !(run.generated.height() > 0.0)) run.generated = run.visible;
  const double slack = 1e-9 * math_max(run.generated.width(), run.generated.height());
  TR_ASSERT(run.visible.min_x >= run.generated.min_x - slack && run.visible.max_x <= run.generated.max_x + slack);
  TR_ASSERT(run.visible.min_y >= run.generated.min_y - slack && run.visible.max_y <= run.generated.max_y + slack);
  run.generated_integers_x =
      vp.virtual_screen_coords && vp.virtual_width > 1 ? vp.virtual_width - 1 : math_max(1, vp.window_width);
  if (run.mode == 1) {
    run.drawing = run.generated;
    run.range = run.generated;
  } else {
    run.drawing = drawing_box(vp, aspect);
    clamp_box_to_limits(run.drawing.min_x, run.drawing.max_x, run.generated.min_x, run.generated.max_x,
                        run.visible.min_x, run.visible.max_x, &run.range.min_x, &run.range.max_x);
    clamp_box_to_limits(run.drawing.min_y, run.drawing.max_y, run.generated.min_y, run.generated.max_y,
                        run.visible.min_y, run.visible.max_y, &run.range.min_y, &run.range.max_y);
  }
  // The new screen: the display range with a margin on every side.
  const double needed = math_max(run.range.width() / aspect, run.range.height());
  const double margin = run.mode == 1 ? 0.0 : needed * kViewBoxMarginFactor;
  s.min_x = run.range.min_x - aspect * margin;
  s.min_y = run.range.min_y - margin;
  s.height = needed + margin * kViewBoxMarginMultiple;
  // The marks and the hourglass in the lower-left margin.
  const double size = s.height * kViewBoxMarginFactor;
  double x0, y0, x1, y1;
  to_view_pixels(s, s.min_x + size * kViewBoxMarginFactor, s.min_y + size * kViewBoxMarginFactor, &x0, &y0);
  to_view_pixels(s, s.min_x + size * 0.5, s.min_y + size * kViewBoxHourglassTop, &x1, &y1);
  run.hourglass[0] = x0, run.hourglass[1] = y0, run.hourglass[2] = x1, run.hourglass[3] = y1;
  run.mark_x = math_max(1.0, size * kViewBoxMarkFactor * s.scale_x());
  run.mark_y = math_max(1.0, size * kViewBoxMarkFactor * s.scale_y());
  // The box starts as the view when the shrunk screen holds it, else as the shrunk screen.
  if (run.mode == 1) {
    run.box = run.generated;
  } else {
    Box shrunk{s.min_x + aspect * margin / 2.0, s.min_y + margin / 2.0, s.max_x() - aspect * margin / 2.0,
               s.max_y() - margin / 2.0};
    const Box& v = run.visible;
    const bool holds = shrunk.min_x <= v.min_x && shrunk.min_y <= v.min_y && shrunk.max_x >= v.max_x && shrunk.max_y >= v.max_y;
    run.box = holds ? v : shrunk;
  }
  run.box_width = run.box.width();
}

void draw_picture(ViewBoxRun& run, double size) {
  stroke_box(run.screen, run.drawing, kViewBoxDrawingColour);
  // The visible box is dashed while the display's highlighting is on.
  stroke_box(run.screen, run.visible, kViewBoxVisibleColour, g_screen_highlight_mode != 0);
  draw_generated_window_corners(run, size);
}

// The pointer's pixel as a display point of the temporary screen.
void pointer_display_point(const Screen& s, double* x, double* y) {
  const double vx = g_pointer_x - s.origin_x + 0.5;
  const double vy = s.origin_y + s.pixel_height - 1 - g_pointer_y + 0.5;
  *x = s.min_x + vx / s.scale_x();
  *y = s.min_y + vy / s.scale_y();
}

// One answer of the loop: 0 motion, 1 pick, 2 Enter, 3 cancel.
enum { kBoxMotion = 0, kBoxPick = 1, kBoxEnter = 2, kBoxCancel = 3 };
int read_box_input() {
  for (;;) {
    const int16_t saved_drag = g_drag_state;
    const int saved_motion = g_motion_answers;
    g_drag_state = 1;
    g_motion_answers = 1;
    uint32_t bits = 0;
    const int n = read_input_line(kRequestPointerPoints | kLineBlankEndsEmpty, &bits);
    g_drag_state = saved_drag;
    g_motion_answers = saved_motion;
    // A grid redraw asked meanwhile ends the box as a cancel does.
    if (g_view_command_state & 0x2) return kBoxCancel;
    if (n < 0 || g_input_terminator == 3) return kBoxCancel;
    size_t len = std::strlen(g_input_line);
    while (len > 0 && (g_input_line[len - 1] == '\n' || g_input_line[len - 1] == ' ')) --len;
    if (len == 0) {
      if (!answer_was_from_pointer()) return kBoxEnter;
      return answer_was_motion() ? kBoxMotion : kBoxPick;
    }
    // Typed text means nothing here.
    beep_if_enabled();
  }
}

}  // namespace

void clamp_box_to_limits(double low, double high, double generated_low, double generated_high, double visible_low,
                         double visible_high, double* out_low, double* out_high) {
  const double slack = 1e-9 * math_max(1.0, math_fabs(generated_high - generated_low));
  TR_ASSERT(visible_low >= generated_low - slack);
  TR_ASSERT(visible_high <= generated_high + slack);
  double a = math_max(low, generated_low), b = math_min(high, generated_high);
  if (!(b > a)) a = generated_low, b = generated_high;
  const double clipped_low = a, clipped_high = b;
  const double visible = visible_high - visible_low;
  if (b - a > kViewBoxRangeMultiple * visible && visible > 0.0) {
    const double width = kViewBoxRangeWidth * visible;
    const double centre = (visible_low + visible_high) / 2.0;
    a = centre - width / 2.0;
    b = centre + width / 2.0;
    if (a < clipped_low) b += clipped_low - a, a = clipped_low;
    if (b > clipped_high) a -= b - clipped_high, b = clipped_high;
  }
  *out_low = a;
  *out_high = b;
}

int run_view_box_zoom(int mode, double out_box[4]) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return mode == 1 ? -1 : 0;
  TR_ASSERT(g_drag_state == 0);
  // The box is drawn over the picture and replays it reduced.
  draw_owed_picture();
  flush_pending_output();
  const int16_t saved_view_state = g_view_command_state;
  g_view_command_state = 1;
  const ViewSnapshot old = get_view_record();
  const int16_t saved_snap = vp->snap_on;
  vp->snap_on = 0;
  const int16_t saved_mode = vp->view_mode;
  // The device cursor is parked: no crosshair (nor aperture) is drawn over the picture while the
  // box follows the pointer.
  const int saved_cursor = request_cursor_kind(kCursorNone);

  ViewBoxRun run;
  run.mode = mode;
  set_up(run, *vp);
  const double size = run.screen.height * kViewBoxMarginFactor;
  if (mode == 0) {
    clear_view_pixels(*vp);
    draw_picture(run, size);
    begin_reduced_picture(run, *vp);
    replay_while_idle(run, *vp);
  } else {
    vp->view_mode = static_cast<int16_t>(vp->view_mode & ~kViewModePerspective);
  }
  run.box_mode = 0;
  draw_view_box_marker(run, 0);
  run.drawn = true;
  run.drawn_mode = 0;
  run.last_x = g_pointer_x;
  run.last_y = g_pointer_y;

  int answer;
  for (;;) {
    if (mode == 0 && run.replaying) {
      // The box steps aside while a slice is drawn, so that its erasing later leaves the
      // picture's pixels under it as they are.
      if (run.drawn) draw_view_box_marker(run, -run.drawn_mode - 1);
      replay_while_idle(run, *vp);
      if (run.drawn) draw_view_box_marker(run, -run.drawn_mode - 1);
    }
    answer = read_box_input();
    if (answer == kBoxEnter || answer == kBoxCancel) break;
    if (answer == kBoxMotion && g_pointer_x == run.last_x && g_pointer_y == run.last_y) continue;
    if (run.drawn) draw_view_box_marker(run, -run.drawn_mode - 1);
    run.drawn = false;
    run.last_x = g_pointer_x;
    run.last_y = g_pointer_y;
    if (answer == kBoxPick) {
      run.box_mode = 1 - run.box_mode;
    } else {
      double x, y;
      pointer_display_point(run.screen, &x, &y);
      follow_pointer(run, x, y);
    }
    draw_view_box_marker(run, run.box_mode);
    run.drawn = true;
    run.drawn_mode = run.box_mode;
  }

  // Everything put back.
  request_cursor_kind(saved_cursor);
  if (vp->snap_on == 0) vp->snap_on = saved_snap;
  vp->view_mode = saved_mode;
  g_view_command_state = saved_view_state;
  apply_view_snapshot(old);

  if (mode == 1) {
    // The box leaves the screen as it found it.
    if (run.drawn) draw_view_box_marker(run, -run.drawn_mode - 1);
    if (answer == kBoxCancel) {
      g_input_terminator = ' ';
      g_input_pending = 0;
      reset_input_queue();
      g_input_buffer[0] = '\0';
      return -1;
    }
    if (out_box) {
      out_box[0] = run.box.min_x, out_box[1] = run.box.min_y;
      out_box[2] = run.box.max_x, out_box[3] = run.box.max_y;
    }
    return 0;
  }
  update_view_transform(kViewAllowVirtualScreen);
  if (answer == kBoxCancel) {
    redisplay_current_view_command();
    return 0;
  }
  // The box's height over the visible height scales the view; the box's place moves it.
  const double aspect = run.screen.aspect;
  const double r = run.box.height() / run.visible.height();
  const double visible_cx = (run.visible.min_x + run.visible.max_x) / 2.0;
  const double visible_cy = (run.visible.min_y + run.visible.max_y) / 2.0;
  const double cx = run.box.min_x + aspect * run.box.height() / 2.0 + r * (vp->view_centre[0] - visible_cx);
  const double cy = run.box.min_y + run.box.height() / 2.0 + r * (vp->view_centre[1] - visible_cy);
  vp->view_height *= r;
  vp->view_centre[0] = cx;
  vp->view_centre[1] = cy;
  if (!finish_view_change(old, 1)) {
    redisplay_current_view_command();
    return 0;
  }
  return 1;
}

void zoom_window_numbers_regenerating(int option) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    // Messages 398:46..49: left x, lower y, right x, upper y.
    show_prompt(lookup_message(kViewCommandGroup, 46 + i));
    InputRequest r{};
    r.flags = kInputKeepLastPoint | kInputNoLimitsCheck;
    if (get_real(&r, &v[i]) != kInputValue) return;
  }
  double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 && y1 == y2) {
    print_message("%s\n", lookup_message(kViewCommandGroup, 42));
    return;
  }
  const ViewSnapshot old = get_view_record();
  // In sheet space the old view is remembered and every viewport recorded before the change, as
  // for the other zooms there; elsewhere the old view is recorded now and remembered after.
  const bool sheet = sheet_space_active() != 0;
  if (sheet) {
    remember_view(old);
    record_undo_views(0);
  } else {
    uint8_t bytes[kViewSnapshotBytes];
    pack_view_snapshot(old, bytes);
    record_undo_view_record(vp->view_number, bytes);
    record_undo(0, &vp->previous_view_count, sizeof vp->previous_view_count, 0);
    record_undo(0, &vp->previous_view_index, sizeof vp->previous_view_index, 0);
  }
  const double aspect = vp->aspect_ratio > 0.0 ? vp->aspect_ratio : 1.0;
  const double h = math_max((x2 - x1) / aspect, y2 - y1);
  vp->view_height = h;
  vp->view_centre[0] = x1 + h * aspect / 2.0;
  vp->view_centre[1] = y1 + h / 2.0;
  // Applied without the redisplay-or-rebuild choice: the view is rebuilt with its saved virtual
  // screen.
  update_view_transform(option | kViewAllowVirtualScreen);
  rebuild_current_view();
  if (!sheet) remember_view(old);
}

int replay_view_box_picture(long* largest, double map[4]) {
  ViewportRecord* vp = g_current_viewport;
  if (largest) *largest = 0;
  if (!vp) return 0;
  ViewBoxRun run;
  run.mode = 0;
  set_up(run, *vp);
  if (map) {
    // A display-file integer goes to display coordinates, then to the temporary screen's pixels.
    const Screen& s = run.screen;
    map[0] = vp->units_per_integer[0] * s.scale_x();
    map[1] = s.origin_x + ((kPixelCentreOffset * vp->units_per_integer[0] + vp->view_left) - s.min_x) * s.scale_x();
    map[2] = -vp->units_per_integer[1] * s.scale_y();
    map[3] = s.origin_y + s.pixel_height - 1 - ((kPixelCentreOffset * vp->units_per_integer[1] + vp->view_lower) - s.min_y) * s.scale_y();
  }
  begin_reduced_picture(run, *vp);
  int slices = 0;
  bool more = true;
  while (more) {
    long records = 0;
    more = replay_reduced_slice(run, *vp, &records);
    ++slices;
    if (largest && records > *largest) *largest = records;
  }
  return slices;
}

void reset_view_box_state() { g_replaying = nullptr; }
TR_REGISTER_STATE_RESET(reset_view_box_state, kResetRankProgram);

}  // namespace tracery
