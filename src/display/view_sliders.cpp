#include "display/view_sliders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/device_output.h"
#include "display/view_transform.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/raster_surface.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Widget units: 1000 across the frame's scale.
constexpr double kWidgetUnit = 1.0 / 1000.0;
// Chords per radian per screen pixel of radius.
constexpr double kArcDensity = 0.25;
// A label is drawn when its height on the screen reaches this many pixels.
constexpr double kLabelThreshold = 6.0;
// Glyph units to label height, and where a label's first glyph starts.
constexpr double kGlyphFactor = 1.0 / 100.0;
constexpr double kCentringFactor = 0.5;
constexpr double kBaselineFactor = 50.0;
constexpr int kGlyphGap = 25;
// The marker: position along the bar, the bar's height and the marker's half size.
constexpr double kSliderFactor = 400.0;
constexpr double kSliderOffset = 500.0;
constexpr double kBarHeight = 60.0;
constexpr double kBarHalfThickness = 12.0;
constexpr double kMarkerHalf = 20.0;
constexpr double kDegrees = 3.141592653589793 / 180.0;

// The stroke font: 12 characters, each an advance width and commands ('e' a line, 'f' a
// polyline to 'g', 'i' the end) in glyph units (0..100 high).
struct Glyph {
  char key;
  const signed char* definition;
};
const signed char kGlyphMinus[] = {60, 'e', 5, 50, 55, 50, 'i'};
const signed char kGlyphPlus[] = {60, 'e', 5, 50, 55, 50, 'e', 30, 25, 30, 75, 'i'};
const signed char kGlyph0[] = {60, 'f', 0, 0, 60, 0, 60, 100, 0, 100, 0, 0, 'g', 'i'};
const signed char kGlyph1[] = {30, 'e', 15, 0, 15, 100, 'i'};
const signed char kGlyphX[] = {60, 'e', 0, 0, 60, 100, 'e', 0, 100, 60, 0, 'i'};
const signed char kGlyphD[] = {60, 'f', 0, 0, 40, 0, 60, 50, 40, 100, 0, 100, 0, 0, 'g', 'i'};
const signed char kGlyphF[] = {60, 'f', 60, 100, 0, 100, 0, 0, 'g', 'e', 0, 50, 40, 50, 'i'};
const signed char kGlyphB[] = {60, 'f', 0, 0, 50, 0, 60, 25, 50, 50, 0, 50, 'g', 'f', 0, 50, 50, 50, 60, 75, 50, 100, 0, 100, 0, 0, 'g', 'i'};
const signed char kGlyphL[] = {60, 'f', 0, 100, 0, 0, 60, 0, 'g', 'i'};
const signed char kGlyphZ[] = {60, 'f', 0, 100, 60, 100, 0, 0, 60, 0, 'g', 'i'};
const signed char kGlyphC[] = {60, 'f', 60, 0, 0, 0, 0, 100, 60, 100, 'g', 'i'};
const signed char kGlyphT[] = {60, 'e', 0, 100, 60, 100, 'e', 30, 100, 30, 0, 'i'};
const Glyph kGlyphs[] = {{'-', kGlyphMinus}, {'+', kGlyphPlus}, {'0', kGlyph0}, {'1', kGlyph1},
                         {'X', kGlyphX},     {'D', kGlyphD},    {'F', kGlyphF}, {'B', kGlyphB},
                         {'L', kGlyphL},     {'Z', kGlyphZ},    {'C', kGlyphC}, {'T', kGlyphT}};

const signed char* glyph_of(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.key == c) return g.definition;
  return nullptr;
}

// The widgets: each a bar with its end ticks and the marks of its range, and a letter naming
// what it sets; the horizontal ones along the bottom, the vertical ones at the right end.
const WidgetStroke kBarStrokes[] = {{3, 0, {100, 60, 900, 60, 0}}, {3, 0, {100, 40, 100, 80, 0}},
                                    {3, 0, {900, 40, 900, 80, 0}},  {3, 0, {500, 45, 500, 75, 0}},
                                    {3, 1, {500, 60, 30, 0, 0}}};
const WidgetStroke kUpStrokes[] = {{3, 0, {900, 100, 900, 900, 0}}, {3, 0, {880, 100, 920, 100, 0}},
                                   {3, 0, {880, 900, 920, 900, 0}}, {3, 0, {885, 500, 915, 500, 0}}};
constexpr int kBarStrokeCount = static_cast<int>(sizeof kBarStrokes / sizeof kBarStrokes[0]);
constexpr int kUpStrokeCount = static_cast<int>(sizeof kUpStrokes / sizeof kUpStrokes[0]);

const WidgetLabel kLabels[kViewWidgetCount][3] = {
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "X"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "T"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "C"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "TX"}},
    {{2, 900, 60, 40, "0"}, {2, 900, 940, 40, "1"}, {2, 840, 500, 40, "T"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "L"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "D"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "F"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "B"}},
    {{2, 900, 60, 40, "0"}, {2, 900, 940, 40, "1"}, {2, 840, 500, 40, "C"}},
    {{2, 60, 60, 40, "-"}, {2, 940, 60, 40, "+"}, {2, 500, 130, 40, "Z"}},
    {{2, 900, 60, 40, "0"}, {2, 900, 940, 40, "1"}, {2, 840, 500, 40, "Z"}},
};
const bool kUpright[kViewWidgetCount] = {false, false, false, false, true, false,
                                          false, false, false, true, false, true};

ViewWidget g_widgets[kViewWidgetCount];
bool g_widgets_made = false;

void make_widgets() {
  if (g_widgets_made) return;
  for (int i = 0; i < kViewWidgetCount; ++i) {
    const bool up = kUpright[i];
    g_widgets[i] = ViewWidget{up ? 0 : 1, up ? 1 : 0, up ? kUpStrokes : kBarStrokes, up ? kUpStrokeCount : kBarStrokeCount,
                              kLabels[i], 3};
  }
  g_widgets_made = true;
}

struct Frame {
  double scale, x, y;
};
// The frame of an anchor in the current view's window.
Frame frame_of(int anchor) {
  const ViewportRecord* vp = g_current_viewport;
  const double h = vp->view_height, a = vp->aspect_ratio > 0.0 ? vp->aspect_ratio : 1.0;
  const double left = vp->view_centre[0] - a * h / 2.0, lower = vp->view_centre[1] - h / 2.0;
  if (anchor == 0) return Frame{h * kWidgetUnit, left + (a - 1.0) * h, lower};
  return Frame{a * h * kWidgetUnit, left, lower};
}

// A widget point to the view's pixel, relative to its box with y downwards (the virtual-screen
// integers taken to pixels as the replay of the view maps them), so that anchor 1 lies along the
// bottom of the view.
void to_pixel(const Frame& f, double u, double v, int32_t* px, int32_t* py) {
  const ViewportRecord& vp = *g_current_viewport;
  int32_t ix = 0, iy = 0;
  world_to_pixel(u * f.scale + f.x, v * f.scale + f.y, &ix, &iy);
  const double fx = vp.virtual_x_factor > 0.0 ? vp.virtual_x_factor : 1.0;
  const double fy = vp.virtual_y_factor > 0.0 ? vp.virtual_y_factor : 1.0;
  *px = static_cast<int32_t>(std::floor((ix - vp.window_left) * fx));
  *py = view_pixel_height(vp) - 1 - static_cast<int32_t>(std::floor((iy - vp.window_lower) * fy));
}

void line_in(const Frame& f, double u0, double v0, double u1, double v1, int colour) {
  int32_t x0, y0, x1, y1;
  to_pixel(f, u0, v0, &x0, &y0);
  to_pixel(f, u1, v1, &x1, &y1);
  draw_viewport_vector(x0, y0, x1, y1, colour);
}

// The size of one pixel in display units (the smaller of the two).
double pixel_size() {
  const ViewportRecord* vp = g_current_viewport;
  const double a = std::fabs(vp->units_per_pixel[0]), b = std::fabs(vp->units_per_pixel[1]);
  const double m = std::min(a > 0.0 ? a : b, b > 0.0 ? b : a);
  return m > 0.0 ? m : 1.0;
}

void draw_arc(const Frame& f, const WidgetStroke& s, int colour) {
  const double start = s.v[3] * kDegrees;
  double span = (s.v[4] - s.v[3]) * kDegrees;
  if (span <= 0.0) span += 2.0 * 3.141592653589793;
  const int n = arc_chord_count(s.v[2] * f.scale / pixel_size(), span);
  const double step = span / n, c = std::cos(step), sn = std::sin(step);
  double dx = s.v[2] * std::cos(start), dy = s.v[2] * std::sin(start);
  for (int i = 0; i < n; ++i) {
    const double nx = dx * c - dy * sn, ny = dx * sn + dy * c;
    line_in(f, s.v[0] + dx, s.v[1] + dy, s.v[0] + nx, s.v[1] + ny, colour);
    dx = nx;
    dy = ny;
  }
}

// One glyph at the pen (widget units) and scale (widget units a glyph unit): its advance.
int draw_glyph(const Frame& f, const signed char* g, double pen_x, double pen_y, double scale, int colour) {
  int i = 1;
  for (;;) {
    const int command = g[i++];
    if (command == 'i') break;
    if (command == 'e') {
      line_in(f, pen_x + g[i] * scale, pen_y + g[i + 1] * scale, pen_x + g[i + 2] * scale, pen_y + g[i + 3] * scale, colour);
      i += 4;
    } else if (command == 'f') {
      double lx = pen_x + g[i] * scale, ly = pen_y + g[i + 1] * scale;
      i += 2;
      while (g[i] != 'g') {
        const double x = pen_x + g[i] * scale, y = pen_y + g[i + 1] * scale;
        line_in(f, lx, ly, x, y, colour);
        lx = x, ly = y;
        i += 2;
      }
      ++i;
    } else if (command == 'h') {
      print_message("%s\n", lookup_message(kViewSliderGroup, 1));
      i += 7;
    } else {
      report_assertion("a stroke-font command", __FILE__, __LINE__);
      break;
    }
  }
  return g[0];
}

void draw_label(const Frame& f, const WidgetLabel& label, int colour) {
  int width = 0, count = 0;
  for (const char* p = label.text; *p; ++p, ++count) {
    const signed char* g = glyph_of(*p);
    if (!g) {
      report_assertion("a character of the stroke font", __FILE__, __LINE__);
      return;
    }
    width += g[0];
  }
  if (count == 0) return;
  width += kGlyphGap * (count - 1);
  const double g = label.height * kGlyphFactor;
  double pen_x = label.x - width * g * kCentringFactor, pen_y = label.y - g * kBaselineFactor;
  for (const char* p = label.text; *p; ++p) {
    const int advance = draw_glyph(f, glyph_of(*p), pen_x, pen_y, g, colour);
    pen_x += (advance + kGlyphGap) * g;
  }
}

// The slider: one at a time.
struct Slider {
  int active = 0;
  int index = -1;
  double start = 0.0, current = 0.0;
  int shown = 0;  // the marker is on the screen (each drawing toggles it)
};
Slider g_slider;

double clamp_value(double* value) {
  if (!(*value >= -1.0)) *value = -1.0;  // a NaN too
  if (*value > 1.0) *value = 1.0;
  return *value;
}

// The marker at the value, by exclusive or: the outline from the start position to it across
// the bar, and a diamond on it.
void draw_marker(int index, double value) {
  if (!g_current_viewport) return;
  const ViewWidget* w = view_widget(index);
  if (!w) return;
  const bool up = w->vertical != 0;
  const Frame f = frame_of(up ? 0 : 1);
  const double p = value * kSliderFactor + kSliderOffset, s = g_slider.start * kSliderFactor + kSliderOffset;
  const int colour = (g_draw_colour & 0xff) | kRasterXorBit;
  const double across = up ? 900.0 : kBarHeight;
  auto seg = [&](double a0, double b0, double a1, double b1) {
    // (along, across) into widget units.
    int32_t x0, y0, x1, y1;
    if (up) to_pixel(f, b0, a0, &x0, &y0), to_pixel(f, b1, a1, &x1, &y1);
    else to_pixel(f, a0, b0, &x0, &y0), to_pixel(f, a1, b1, &x1, &y1);
    draw_viewport_vector_2(x0, y0, x1, y1, colour);
  };
  const double t = kBarHalfThickness;
  if (p != s) {
    seg(s, across - t, p, across - t);
    seg(s, across + t, p, across + t);
    seg(s, across - t, s, across + t);
  }
  const double m = kMarkerHalf;
  seg(p - m, across, p, across + m);
  seg(p, across + m, p + m, across);
  seg(p + m, across, p, across - m);
  seg(p, across - m, p - m, across);
  g_slider.shown = !g_slider.shown;
}

}  // namespace

int arc_chord_count(double radius_pixels, double span) {
  const double n = span * std::fabs(radius_pixels) * kArcDensity;
  if (!(n >= 1.0)) return 1;
  return n > 4096.0 ? 4096 : static_cast<int>(n);
}

const ViewWidget* view_widget(int index) {
  if (index < 0 || index >= kViewWidgetCount) {
    report_assertion("a widget index of 0..11", __FILE__, __LINE__);
    return nullptr;
  }
  make_widgets();
  return &g_widgets[index];
}

void draw_widget(const ViewWidget& widget, int erase) {
  if (!g_current_viewport) return;
  const Frame f = frame_of(widget.anchor);
  const int16_t saved = g_draw_colour;
  for (int i = 0; i < widget.stroke_count; ++i) {
    const WidgetStroke& s = widget.strokes[i];
    const int colour = erase ? 0 : s.colour;
    g_draw_colour = static_cast<int16_t>(colour);
    if (s.kind == 0) line_in(f, s.v[0], s.v[1], s.v[2], s.v[3], colour);
    else if (s.kind == 1) draw_arc(f, s, colour);
    else report_assertion("a stroke kind of 0 or 1", __FILE__, __LINE__);
  }
  int smallest = 32767;
  for (int i = 0; i < widget.label_count; ++i) smallest = std::min<int>(smallest, widget.labels[i].height);
  if (widget.label_count > 0 && smallest * f.scale / pixel_size() >= kLabelThreshold) {
    for (int i = 0; i < widget.label_count; ++i) {
      const int colour = erase ? 0 : widget.labels[i].colour;
      g_draw_colour = static_cast<int16_t>(colour);
      draw_label(f, widget.labels[i], colour);
    }
  }
  g_draw_colour = saved;
}

void show_widget(int index) {
  if (const ViewWidget* w = view_widget(index)) draw_widget(*w, 0);
}
void erase_widget(int index) {
  if (const ViewWidget* w = view_widget(index)) draw_widget(*w, 1);
}

void begin_slider(int index, double* value) {
  if (!value || !view_widget(index)) return;
  if (g_slider.active) {
    // A second slider would leave the first one's marker behind: that one is ended first.
    report_assertion("no slider is active when one begins", __FILE__, __LINE__);
    end_slider(g_slider.index);
  }
  g_slider.start = g_slider.current = clamp_value(value);
  g_slider.index = index;
  g_slider.active = 1;
}

void move_slider(int index, double* value) {
  if (!value || !view_widget(index)) return;
  if (!g_slider.active) {
    report_assertion("a slider is active when it moves", __FILE__, __LINE__);
    return;
  }
  g_slider.current = clamp_value(value);
  draw_marker(g_slider.index, g_slider.current);
}

void end_slider(int index) {
  if (!view_widget(index)) return;
  if (!g_slider.active) {
    report_assertion("a slider is active when it ends", __FILE__, __LINE__);
    return;
  }
  // The marker shown goes: a slider ended never leaves one behind.
  if (g_slider.shown) draw_marker(g_slider.index, g_slider.current);
  g_slider = Slider{};
}

int slider_active() { return g_slider.active; }

void reset_view_sliders_state() { g_slider = Slider{}; }
TR_REGISTER_STATE_RESET(reset_view_sliders_state, kResetRankProgram)

}  // namespace tracery
