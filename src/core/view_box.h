#pragma once
// The interactive view box of ZOOM Dynamic (and of window picking for plots): the screen shows
// a wider area for a while (the drawing's limits and extents, the current view and the window
// that the view's display file covers, with the display file replayed reduced into it) and a
// box that follows the pointer. A pick toggles between panning (the box follows the pointer,
// marked with an X) and sizing (the box's right edge follows the pointer, marked with an
// arrow); Enter accepts, a cancel puts everything back. An hourglass in the lower-left margin
// shows while the box cannot be shown from the existing display file (a regeneration follows).
// The box and its marks are drawn by exclusive or, so that drawing one again removes it.
//
// The reduced picture is replayed a slice at a time (whole entities, about kViewBoxSliceRecords
// records) before each input wait and for as long as no input waits, so that the box follows
// the pointer at once on a large drawing. The visible box is dashed while the display's
// highlighting is on. The device cursor is parked (no figure) while the box runs; the pointer's
// pixels are read directly, so no object snap applies to them.
//
// The box reaches as far as the window of the view's virtual screen (which its display file
// covers); without a virtual screen (fast zoom off) that is the visible window and the margin.
#include <cstdint>

namespace tracery {

// Fixed factors of the box (display range, margins, marks).
inline constexpr double kViewBoxRangeMultiple = 4.0;  // a range wider than this many visible widths
inline constexpr double kViewBoxRangeWidth = 3.0;     // is narrowed to this many
inline constexpr double kViewBoxMarginFactor = 0.1;   // margin around the display range (mode 0)
inline constexpr double kViewBoxMarginMultiple = 2.0; // equal margins on both sides
inline constexpr double kViewBoxMarkFactor = 0.3;     // half-size of the X and arrow marks, of s
inline constexpr double kViewBoxHourglassTop = 0.9;   // height of the hourglass, of s
inline constexpr double kViewBoxZoomWidthFactor = 1.0;
inline constexpr double kViewBoxCentring = -0.5;      // the box centred on the pointer
inline constexpr double kViewBoxCornerFactor = 0.25;  // corner strokes of a small window
inline constexpr int kViewBoxSmallestPixels = 4;      // the narrowest box, in pixels
inline constexpr long kViewBoxSliceRecords = 200;     // display records a replay slice takes

// Pen colours of the picture.
inline constexpr int kViewBoxDrawingColour = 7;
inline constexpr int kViewBoxVisibleColour = 3;
inline constexpr int kViewBoxGeneratedColour = 1;
inline constexpr int kViewBoxColour = 7;

// Runs the box. Mode 0 (ZOOM Dynamic): the accepted box becomes the current view; the result is
// 1 when the view changed, 0 when it was cancelled or refused. Mode 1: the box (minimum x,
// minimum y, maximum x, maximum y in display coordinates) goes to out_box and the result is 0,
// or -1 when cancelled (the input buffer is then empty).
int run_view_box_zoom(int mode, double out_box[4]);

// The display range on one axis: the drawing's range clipped to the generated range (the whole
// generated range when nothing or a single value is left), narrowed around the visible range
// when it is wider than kViewBoxRangeMultiple visible widths and kept inside the clipped range.
void clamp_box_to_limits(double low, double high, double generated_low, double generated_high, double visible_low,
                         double visible_high, double* out_low, double* out_high);

// ZOOM's keywords 9 and 10: a window typed as four numbers, the view then regenerated with its
// saved virtual screen restored (option kViewRestoreSavedVirtual) or scaled
// (kViewScaleSavedVirtual).
void zoom_window_numbers_regenerating(int option);

// The reduced picture of the current view's display file replayed whole into the box's
// temporary screen (mode 0), a slice at a time as the box does while it waits, without the box
// itself (for measurements of the replay). The number of slices; the largest count of records
// one slice replayed in *largest; the map from the display file's integers to device pixels in
// map (x scale, x offset, y scale, y offset) when it is not null.
int replay_view_box_picture(long* largest, double map[4]);

void reset_view_box_state();

}  // namespace tracery
