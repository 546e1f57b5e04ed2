#pragma once
// The coordinate-axis indicator: a small icon of the current coordinate system drawn directly on
// the screen in each view (not into the display records), in the system's XY plane so that its
// shape shows the plane's orientation, at the system's origin or in the view's lower-left
// corner, with marks for the world system and for a plane seen from above, and special icons in
// perspective views and for a plane seen nearly edge-on. It is drawn by exclusive-or (colour
// value 256) and its device points are saved, so drawing them again erases it.
//
// The indicator works on an AxisIndicatorView the caller fills from its view and draws through
// AxisIndicatorOutput; display/view_overlays.h fills them from a view record, and keeps each
// view's saved points.
#include <cstdint>
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

// Mode bits and state bits of a view's indicator.
inline constexpr std::int16_t kIndicatorOn = 1;
inline constexpr std::int16_t kIndicatorAtOrigin = 2;
inline constexpr std::int16_t kIndicatorDrawn = 1;

// Colour value of the indicator's strokes: exclusive-or.
inline constexpr int kIndicatorColour = 256;
// The saved points' room, in 32-bit words (the scratch area of the view).
inline constexpr int kIndicatorScratchWords = 512;
// The world mark (message 404:1) holds at most this many point bytes.
inline constexpr int kWorldMarkMaxBytes = 19;
// The icon's size is this fraction of the smaller side of the virtual window; the corner
// placement sits this many icon sizes in from the corner; one grid step of the stroke tables
// is kIndicatorScale of the icon's size; a plane whose normal's display z is below the edge-on
// limit is seen edge-on.
inline constexpr double kIndicatorSizeFraction = 0.1;
inline constexpr double kIndicatorMarginFactor = 0.3;
inline constexpr double kIndicatorScale = 1.0 / 12.0;
inline constexpr double kIndicatorEdgeOnLimit = 0.05;

struct AxisIndicatorSettings {
  std::int16_t mode = kIndicatorOn;
  std::int16_t state = 0;
  // Saved strokes: device (x, y) pairs, -1 after each stroke, -2 at the end.
  std::vector<std::int32_t> saved;
};

struct AxisIndicatorView {
  AxisIndicatorSettings* settings = nullptr;
  int perspective = 0;
  int driver_hook_value = 0;
  // The current coordinate system's Z axis as a display direction, and whether it is the world.
  Vector3 plane_normal_display = {0.0, 0.0, 1.0};
  int coordsys_is_world = 1;
  // Sheet mode (not tiled), this view is the sheet view, and the sheet view heads the list.
  int sheet_mode = 0;
  int is_sheet_view = 0;
  int sheet_view_at_head = 0;
  double virtual_window[4] = {0.0, 0.0, 0.0, 0.0};  // minimum and maximum x, minimum and maximum y
  int pixel_size[2] = {0, 0};
  // A point of the current coordinate system in display coordinates.
  void (*user_to_display)(void* context, const Point3& user, Point3* display) = nullptr;
  // A display point's device pixel in the view.
  void (*display_to_pixel)(void* context, double x, double y, int* px, int* py) = nullptr;
  void* context = nullptr;
};

struct AxisIndicatorOutput {
  void (*vector)(void* context, int x1, int y1, int x2, int y2, int colour) = nullptr;
  void (*driver_hook)(void* context, int value) = nullptr;
  // The world mark's stroke text (message 404:1), or null for the built-in one.
  const char* world_mark = nullptr;
  void* context = nullptr;
};

// An AxisIndicatorOutput whose strokes go to the open display driver's vector slot and whose
// world mark is the message file's.
AxisIndicatorOutput axis_indicator_output_to_display();

// The world mark of the message file (message 404:1), or null when the catalogue has none.
const char* indicator_world_mark();

// C forgets the indicator (not drawn) without erasing; I clears its whole state; E and T erase
// it; U erases it and draws it anew. Any other letter is an assertion.
void viewport_indicator(char action, AxisIndicatorView& view, const AxisIndicatorOutput& out);
void erase_axis_indicator(AxisIndicatorView& view, const AxisIndicatorOutput& out);

// Which figures the last update drew (for tests and the 3D view command).
enum IndicatorFigure : int {
  kFigureModel = 1,
  kFigureSheet = 2,
  kFigureOrigin = 4,
  kFigureFromAbove = 8,
  kFigurePerspective = 16,
  kFigureEdgeOn = 32,
  kFigureWorld = 64,
  kFigureAtOrigin = 128,  // placed at the origin, not in the corner
};
int last_indicator_figures();

void reset_axis_indicator_state();

}  // namespace tracery
