#include "output/plot_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/command_table.h"
#include "core/view_box.h"
#include "core/view_commands.h"
#include "dialogs/dialog_manager.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/entity_screen.h"
#include "display/regeneration.h"
#include "display/vector_output.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "output/plot_device.h"
#include "output/plot_engine.h"
#include "output/snapshot_file.h"
#include "platform/dialog_tiles.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

std::int16_t g_preview_zoomed = 0;

namespace {

constexpr int kPreviewCommandNumber = 246;
constexpr int kPreviewGroup = 123;
constexpr int kAreaGroup = 263;
// The margin around the paper: this part of the picture's width.
constexpr double kMarginFraction = 1.0 / 32.0;
// The paper takes this part of a partial preview's picture.
constexpr double kPaperFraction = 0.9;
// The narrowest zoom window, in pixels.
constexpr int kSmallestZoomPixels = 4;

struct Kept {
  std::vector<PreviewVector> picture;
  std::uint8_t settings[kPlotSettingsSize] = {};
  int valid = 0;
  int plots = 0;
  double paper_steps[2] = {0, 0};  // the paper in device steps
};
Kept s_kept;

// The part of the kept picture the full preview shows, in device steps (x0, y0, x1, y1): the
// whole paper unless zoomed.
double s_shown[4] = {0, 0, 0, 0};

void show_whole_paper() {
  s_shown[0] = s_shown[1] = 0.0;
  s_shown[2] = std::max(s_kept.paper_steps[0], 1.0);
  s_shown[3] = std::max(s_kept.paper_steps[1], 1.0);
  g_preview_zoomed = 0;
}

// Pixels per device step of the shown part on a view of the given size, and the margin.
double shown_scale(int view_width, int view_height, int* margin) {
  *margin = static_cast<int>(view_width * kMarginFraction);
  const double sw = std::max(s_shown[2] - s_shown[0], 1e-9), sh = std::max(s_shown[3] - s_shown[1], 1e-9);
  return std::min((view_width - 2.0 * *margin) / sw, (view_height - 2.0 * *margin) / sh);
}

// The shown part moved to lie within the paper where it fits, and the whole paper once it is
// no smaller than it.
void hold_shown_to_paper() {
  const double pw = std::max(s_kept.paper_steps[0], 1.0), ph = std::max(s_kept.paper_steps[1], 1.0);
  if (s_shown[2] - s_shown[0] >= pw && s_shown[3] - s_shown[1] >= ph) {
    show_whole_paper();
    return;
  }
  for (int axis = 0; axis < 2; ++axis) {
    const double size = axis ? ph : pw;
    double& lo = s_shown[axis];
    double& hi = s_shown[axis + 2];
    const double span = hi - lo;
    if (span >= size) {
      lo = (size - span) / 2;
      hi = lo + span;
      continue;
    }
    if (lo < 0) {
      hi -= lo;
      lo = 0;
    }
    if (hi > size) {
      lo -= hi - size;
      hi = size;
    }
  }
  g_preview_zoomed = 1;
}

int record_vector(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  s_kept.picture.push_back({g_draw_colour, x1, y1, x2, y2});
  return 0;
}

}  // namespace

int clamp_preview_rectangle(int* x1, int* y1, int* x2, int* y2, int width, int height) {
  int edges = 0;
  if (*x1 < 0) { *x1 = 0; edges |= 1; }
  if (*x2 > width - 1) { *x2 = width - 1; edges |= 2; }
  if (*y1 < 0) { *y1 = 0; edges |= 4; }
  if (*y2 > height - 1) { *y2 = height - 1; edges |= 8; }
  return edges;
}

PartialPreview partial_preview(const PlotSettings& s, const PlotGeometry& g, int plot_flags, int width, int height) {
  PartialPreview p;
  p.flags = plot_flags & 0x1F;
  if (s.plot_width > 0.0 && s.plot_height > 0.0 && width > 0 && height > 0) {
    p.scale = width * kPaperFraction / s.plot_width;
    if (s.plot_height * p.scale > height * kPaperFraction) p.scale = height * kPaperFraction / s.plot_height;
  }
  p.margin = static_cast<int>(width * kMarginFraction);
  p.paper[0] = p.margin;
  p.paper[1] = p.margin;
  p.paper[2] = p.margin + static_cast<int>(s.plot_width * p.scale);
  p.paper[3] = p.margin + static_cast<int>(s.plot_height * p.scale);
  // The area from the plot's origin on the paper, its size the plotted one; a half or quarter
  // turn puts it against the opposite edges.
  const int w = static_cast<int>(g.width * p.scale), h = static_cast<int>(g.height * p.scale);
  const int ox = static_cast<int>(s.origin_x * p.scale), oy = static_cast<int>(s.origin_y * p.scale);
  const int q = plot_rotation_quarters(s);
  int x1 = p.paper[0] + ox, x2 = x1 + w;
  if (q == 2 || q == 3) {
    x2 = p.paper[2] - ox;
    x1 = x2 - w;
  }
  // Paper y runs down the picture: the origin is the paper's lower edge.
  int y2 = p.paper[3] - oy, y1 = y2 - h;
  if (q == 1 || q == 2) {
    y1 = p.paper[1] + oy;
    y2 = y1 + h;
  }
  p.quarters = q;
  if (w < 5 || h < 7) {
    p.flags |= kPreviewAreaTiny;
  } else {
    p.clamped = clamp_preview_rectangle(&x1, &y1, &x2, &y2, width, height);
    if (x2 - x1 < 7 || y2 - y1 < 5) p.flags |= kPreviewAreaClamped;
    else p.drawn = 1;
  }
  p.area[0] = x1;
  p.area[1] = y1;
  p.area[2] = x2;
  p.area[3] = y2;
  return p;
}

std::vector<PreviewLine> preview_area_lines(const PartialPreview& p) {
  std::vector<PreviewLine> out;
  if (!p.drawn) return out;
  // An edge on the paper's outline moves 2 pixels inwards, so that both show, and is dashed.
  const int* a = p.area;
  const bool on[4] = {a[0] <= p.paper[0], a[1] <= p.paper[1], a[2] >= p.paper[2], a[3] >= p.paper[3]};
  const int x1 = on[0] ? a[0] + 2 : a[0], y1 = on[1] ? a[1] + 2 : a[1];
  const int x2 = on[2] ? a[2] - 2 : a[2], y2 = on[3] ? a[3] - 2 : a[3];
  const int held[4] = {p.clamped & 1, p.clamped & 4, p.clamped & 2, p.clamped & 8};
  const int ends[4][4] = {{x1, y1, x1, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x1, y2, x2, y2}};
  for (int e = 0; e < 4; ++e)
    out.push_back({ends[e][0], ends[e][1], ends[e][2], ends[e][3], held[e] ? 3 : 5, on[e] ? 1 : 0});
  // The origin's corner: lower left unturned, then upper left, upper right and lower right as
  // the plot turns; the mark's two short lines run inwards along its edges.
  const int q = ((p.quarters % 4) + 4) % 4;
  const bool right = q == 2 || q == 3, top = q == 1 || q == 2;
  const int cx = right ? x2 - 2 : x1 + 2, cy = top ? y1 + 2 : y2 - 2;
  const int dx = right ? -4 : 4, dy = top ? 4 : -4;
  out.push_back({cx, cy, cx + dx, cy, -1, 0});
  out.push_back({cx, cy, cx, cy + dy, -1, 0});
  return out;
}

std::vector<std::array<int, 4>> dashed_image_line(int x1, int y1, int x2, int y2, int horizontal) {
  std::vector<std::array<int, 4>> out;
  const int from = horizontal ? x1 : y1, to = horizontal ? x2 : y2;
  const int step = to >= from ? 1 : -1, length = (to - from) * step;
  for (int at = 0; at <= length; at += 6) {
    const int a = from + step * at, b = from + step * std::min(at + 2, length);
    if (horizontal) out.push_back({a, y1, b, y1});
    else out.push_back({x1, a, x1, b});
  }
  return out;
}

std::vector<std::string> preview_warning_lines(int flags) {
  static const struct {
    int flag, id;
  } kWarnings[] = {{0x40, 16}, {0x20, 17}, {0x10, 18}, {0x1, 19}, {0x2, 20}, {0x4, 21}, {0x8, 22}};
  std::vector<std::string> lines;
  for (const auto& w : kWarnings)
    if (flags & w.flag) lines.push_back(lookup_message(kPreviewGroup, w.id));
  char count[160];
  std::snprintf(count, sizeof count, lookup_message(kPreviewGroup, 23), static_cast<int>(lines.size()));
  lines.push_back(count);
  return lines;
}

int prepare_full_preview(const PlotSettings& settings) {
  PlotSettings s = settings;
  std::uint8_t bytes[kPlotSettingsSize];
  encode_plot_settings(s, bytes);
  if (s_kept.valid && std::memcmp(bytes, s_kept.settings, sizeof bytes) == 0) return 1;
  s_kept.valid = 0;
  s_kept.picture.clear();
  PlotAreaSources sources = current_plot_area_sources();
  if (s.area_kind == 'V') {
    char view[sizeof s.area + 1] = {};
    std::memcpy(view, s.area, sizeof s.area);
    sources.has_view = named_view_window(view, sources.view, &sources.named_view);
    if (!sources.has_view) {
      print_message(lookup_message(kAreaGroup, 4), view);
      print_message("\n");
      print_message("%s\n", lookup_message(kPreviewGroup, 12));
      return 2;
    }
  }
  PlotGeometry g;
  compute_plot_transform(s, sources, 2, 0, &g);
  plot_begin(record_vector, (s.flags & kPlotNoCulling) != 0, 1);
  g_plot_cancel_poll = poll_cancel;
  const int done = plot_run(s, g);
  g_plot_cancel_poll = nullptr;
  plot_end();
  ++s_kept.plots;
  if (!done) {
    s_kept.picture.clear();
    print_message("%s\n", lookup_message(kPreviewGroup, 12));
    return 2;
  }
  s_kept.paper_steps[0] = s.plot_width * s.steps_per_unit_x;
  s_kept.paper_steps[1] = s.plot_height * s.steps_per_unit_y;
  std::memcpy(s_kept.settings, bytes, sizeof bytes);
  s_kept.valid = 1;
  show_whole_paper();  // a new picture is shown whole
  return 0;
}

void preview_pixel(int view_width, int view_height, std::int32_t x, std::int32_t y, int* px, int* py) {
  if (!g_preview_zoomed) show_whole_paper();
  int margin = 0;
  const double scale = shown_scale(view_width, view_height, &margin);
  *px = margin + static_cast<int>(std::floor((x - s_shown[0]) * scale));
  *py = view_height - 1 - margin - static_cast<int>(std::floor((y - s_shown[1]) * scale));
}

int preview_zoom_to_pixels(int view_width, int view_height, int x1, int y1, int x2, int y2) {
  if (!s_kept.valid) return 0;
  if (std::abs(x2 - x1) < kSmallestZoomPixels || std::abs(y2 - y1) < kSmallestZoomPixels) return 0;
  if (!g_preview_zoomed) show_whole_paper();
  int margin = 0;
  const double scale = shown_scale(view_width, view_height, &margin);
  const auto step_x = [&](int px) { return s_shown[0] + (px - margin) / scale; };
  const auto step_y = [&](int py) { return s_shown[1] + (view_height - 1 - margin - py) / scale; };
  const double a = step_x(std::min(x1, x2)), b = step_x(std::max(x1, x2));
  const double c = step_y(std::max(y1, y2)), d = step_y(std::min(y1, y2));
  s_shown[0] = a;
  s_shown[1] = c;
  s_shown[2] = b;
  s_shown[3] = d;
  hold_shown_to_paper();
  return 1;
}

void preview_zoom_by(double factor) {
  if (!s_kept.valid || !(factor > 0.0) || !std::isfinite(factor)) return;
  if (!g_preview_zoomed) show_whole_paper();
  const double cx = (s_shown[0] + s_shown[2]) / 2, cy = (s_shown[1] + s_shown[3]) / 2;
  const double hw = (s_shown[2] - s_shown[0]) / 2 / factor, hh = (s_shown[3] - s_shown[1]) / 2 / factor;
  s_shown[0] = cx - hw;
  s_shown[2] = cx + hw;
  s_shown[1] = cy - hh;
  s_shown[3] = cy + hh;
  hold_shown_to_paper();
}

void preview_pan_pixels(int view_width, int view_height, int dx, int dy) {
  if (!s_kept.valid || !g_preview_zoomed) return;
  int margin = 0;
  const double scale = shown_scale(view_width, view_height, &margin);
  // The picture follows the pointer: the shown part moves the other way (y is down on screen).
  s_shown[0] -= dx / scale;
  s_shown[2] -= dx / scale;
  s_shown[1] += dy / scale;
  s_shown[3] += dy / scale;
  hold_shown_to_paper();
}

void preview_show_whole_paper() { show_whole_paper(); }

int run_full_preview(ViewportRecord& view) {
  if (!s_kept.valid || !g_display_driver) return 1;
  const int left = std::min(view.pixel_box[0], view.pixel_box[2]);
  const int top = std::min(view.pixel_box[1], view.pixel_box[3]);
  const int w = view_pixel_width(view), h = view_pixel_height(view);
  clear_view_pixels(view);
  int x1, y1, x2, y2;
  preview_pixel(w, h, 0, 0, &x1, &y1);
  preview_pixel(w, h, static_cast<std::int32_t>(s_kept.paper_steps[0]), static_cast<std::int32_t>(s_kept.paper_steps[1]),
                &x2, &y2);
  // A zoomed picture reaches past the view: every line is held to the view's pixels.
  const auto draw = [&](int a, int b, int c, int d, int colour) {
    double fa = a, fb = b, fc = c, fd = d;
    if (!clip_line_to_pixels(&fa, &fb, &fc, &fd, w, h)) return;
    g_display_driver->vector(left + static_cast<int>(fa), top + static_cast<int>(fb), left + static_cast<int>(fc),
                             top + static_cast<int>(fd), colour);
  };
  const int corners[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (int i = 0; i < 4; ++i) draw(corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], 7);
  int polled = 0;
  for (const PreviewVector& v : s_kept.picture) {
    if (++polled % 256 == 0 && poll_cancel()) break;
    if (v.colour < 1 || v.colour > 255) continue;
    preview_pixel(w, h, v.x1, v.y1, &x1, &y1);
    preview_pixel(w, h, v.x2, v.y2, &x2, &y2);
    draw(x1, y1, x2, y2, v.colour);
  }
  return 0;
}

int preview_zoom() {
  ViewportRecord* vp = g_current_viewport;
  if (!s_kept.valid || !vp) return -1;
  const int w = view_pixel_width(*vp), h = view_pixel_height(*vp);
  if (!g_preview_zoomed) show_whole_paper();
  int margin = 0;
  const double scale = shown_scale(w, h, &margin);
  if (!(scale > 0.0) || !std::isfinite(scale)) return -1;  // a view too small to show the paper
  // For the box the view's window is the preview's picture in device steps: the box is then the
  // part of the paper to show.
  const double aspect = vp->aspect_ratio > 0.0 ? vp->aspect_ratio : static_cast<double>(w) / std::max(h, 1);
  const double height = h / scale, width = height * aspect;
  const double left = s_shown[0] - margin / scale, lower = s_shown[1] - margin / scale;
  const ViewSnapshot before = get_view_record();
  double window[4];
  std::memcpy(window, vp->screen_window, sizeof window);
  vp->screen_window[0] = left;
  vp->screen_window[1] = left + width;
  vp->screen_window[2] = lower;
  vp->screen_window[3] = lower + height;
  vp->view_centre[0] = left + width / 2.0;
  vp->view_centre[1] = lower + height / 2.0;
  vp->view_height = height;
  double box[4] = {};
  const int rc = run_view_box_zoom(1, box);
  std::memcpy(vp->screen_window, window, sizeof window);
  apply_view_snapshot(before);
  if (rc != 0) return -1;
  if (!(box[2] - box[0] > 0.0) || !(box[3] - box[1] > 0.0)) return 0;
  s_shown[0] = box[0];
  s_shown[1] = box[1];
  s_shown[2] = box[2];
  s_shown[3] = box[3];
  hold_shown_to_paper();
  return 0;
}

namespace {

// The floating dialog over the full preview: 1 zoom, 0 end (also when it is closed otherwise).
void on_preview_zoom(TileActionPacket* p) { end_dialog(p->dialog, 2); }
void on_preview_end(TileActionPacket* p) { end_dialog(p->dialog, kDialogAccepted); }
const TilePair kPreviewZoomTiles[] = {{"zoom", on_preview_zoom}, {"end", on_preview_end}, {nullptr, nullptr}};

int ask_preview_zoom() {
  TileDialog* d = open_dialog(kPreviewZoomDialogName, const_cast<TilePair*>(kPreviewZoomTiles), nullptr, kDialogPairTable);
  if (!d) return -1;
  return run_dialog(d) == 2 ? 1 : 0;
}

}  // namespace

int run_preview_session() {
  ViewportRecord* vp = g_current_viewport;
  if (!vp || run_full_preview(*vp) != 0) return 0;
  if (!dialogs_available()) return 0;
  for (;;) {
    const int choice = ask_preview_zoom();
    if (choice < 0) return 0;
    if (choice == 0 || preview_zoom() != 0) return 1;
    vp = g_current_viewport;
    if (!vp || run_full_preview(*vp) != 0) return 1;
  }
}

const std::vector<PreviewVector>& preview_picture() { return s_kept.picture; }
int preview_plot_count() { return s_kept.plots; }

namespace {

int preview_handler(int, const char*) {
  PlotDevice device;
  load_plot_device(&device);
  if (prepare_full_preview(device.c.settings) == 2) return kCommandDone;
  // Ended in its floating dialog, the preview gives the screen back to the drawing; without
  // dialogs it stays until the screen is drawn again.
  if (run_preview_session()) redisplay_current_view_command();
  return kCommandDone;
}

}  // namespace

void install_preview_command() { set_command_handler(kPreviewCommandNumber, preview_handler); }

void reset_plot_preview_state() {
  s_kept = Kept{};
  show_whole_paper();
}
TR_REGISTER_STATE_RESET(reset_plot_preview_state, kResetRankProgram)

}  // namespace tracery
