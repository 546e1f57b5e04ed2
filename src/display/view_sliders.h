#pragma once
// The sliders of the interactive 3D view: twelve screen widgets of line and arc strokes with
// labels in a small stroke font, each on an edge of the current view (anchor 0: a square at the
// right end of the window; anchor 1: a band along the bottom), and the one moving marker of a
// slider that shows a value in [-1, 1]. Everything goes straight to the screen in the current
// view's pixels, never into a display file; the marker is drawn by exclusive or, so that drawing
// it again at the same value removes it.
#include <cstdint>

namespace tracery {

inline constexpr int kViewWidgetCount = 12;
inline constexpr int kViewSliderGroup = 155;

// A widget stroke in widget units: a line (x0, y0, x1, y1) or an arc (centre x, centre y,
// radius, start and end angles in degrees; an end at or before the start adds a full turn).
struct WidgetStroke {
  std::uint8_t colour;
  std::uint8_t kind;  // 0 line, 1 arc
  std::int16_t v[5];
};
// A label centred on (x, y), its height in widget units, in the stroke font's characters.
struct WidgetLabel {
  std::uint8_t colour;
  std::int16_t x, y, height;
  const char* text;
};
struct ViewWidget {
  int anchor;
  int vertical;  // the slider's bar runs up the widget (anchor 0) instead of along it
  const WidgetStroke* strokes;
  int stroke_count;
  const WidgetLabel* labels;
  int label_count;
};
// The widget of the index (null outside 0..11, reported).
const ViewWidget* view_widget(int index);

// Draws a widget's strokes and labels in their colours, or in colour 0. Labels that would be
// too small to read on the screen are left out. The pen colour is put back.
void show_widget(int index);
void erase_widget(int index);
// Draws one widget record (the tests' own widgets go through it too).
void draw_widget(const ViewWidget& widget, int erase);

// The slider of a widget: begin clamps the value into [-1, 1] (written back) and makes it the
// start and current value, drawing nothing; a second begin while one is active is reported and
// ends the active one first. Move clamps and writes back the value and draws the marker at it
// (a move with the old value removes the old marker); end draws the marker once more at the
// current value when it is shown (removing it) and ends the slider. Out of order calls are
// reported.
void begin_slider(int index, double* value);
void move_slider(int index, double* value);
void end_slider(int index);
// 1 while a slider is active.
int slider_active();

// The pixel chords of an arc (the widget frame's scale, origin and the view's pixel size): the
// number drawn (at least 1).
int arc_chord_count(double radius_on_screen_pixels, double span);

void reset_view_sliders_state();

}  // namespace tracery
