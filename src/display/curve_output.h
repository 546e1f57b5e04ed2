#pragma once
// Curve output of the current entity: circles, arcs and the arc segments of polylines drawn as
// chord polygons through the pattern engine. The chord count follows each view's resolution;
// in a single view only the angular range that can be visible is generated; several views
// share one vertex sequence (each takes every 2^k-th vertex of the finest), and the pattern is
// fitted to the curve's true length, also where the transforms turn it into an ellipse.
#include <cstdint>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kCurveGroupCount = 10;
// Chord caps: a single screen view (with thickness), output views of kind 2 and 3, and the
// shared sequence of several views (with thickness).
inline constexpr int kSingleViewChordLimit = 600;
inline constexpr int kSingleViewThickChordLimit = 100;
inline constexpr int kHiddenLineChordLimit = 75;
inline constexpr int kPlotFileChordLimit = 100;
inline constexpr int kGroupedChordLimit = 512;
inline constexpr int kGroupedThickChordLimit = 128;
// Chords per full turn: sqrt(first resolution value x radius x stretch) times this.
inline constexpr double kCurveResolutionFactor = 8.0;

struct CurveViewGroup {
  struct ViewportRecord* first_view = nullptr;  // chained through the views' work links
  std::int32_t level_mask = 0;
  std::int32_t level = 0;
  double start_offset = 0.0;
  Point3 last_vertex{};
};

struct CurveState {
  double start_offset = 0.0;
  double inner_radius = 0.0;
  double step_angle = 0.0;
  std::int32_t level = 0;
  double range_start = 0.0;
  double range_end = 0.0;
  double curve_length = 0.0;
  TransformMatrix step_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  Point3 centre{};
  std::int32_t group_count = 0;
  std::int32_t linetype = 0;
  double chord_estimate = 0.0;
  std::int32_t chord_limit = 0;
  CurveViewGroup groups[kCurveGroupCount];
  std::int32_t chord_count = 0;
  std::int32_t max_level = -1;
  Point3 start_vector{};
  std::int16_t clockwise = 0;
};
extern CurveState g_curve_state;
// The vertices of the curve being drawn, kept between curves so that their memory is reused.
extern std::vector<Point3> g_curve_vertices;

// 0 thin, 1 wide band of constant width, 3 tapered band (bit 1: measure the chords first).
extern std::int16_t g_wide_arc_mode;

// Draws the current entity's circle (type 3) or arc (type 8) into the views of the work list.
void draw_curve_with_linetype(int patterned, int continue_run);
// A polyline arc segment from (x1, y1) to (x2, y2) with the bulge, wide when a width is not 0.
void draw_bulge_arc_segment(int patterned, double x1, double y1, double x2, double y2, double bulge,
                            double start_width, double end_width, int continue_run);

// The scale that the drawing transform and the current view's display matrix apply to curves
// in the XY plane.
double combined_view_stretch();
// Chords per full turn of the current entity's circle in the current view.
double curve_resolution();
// The chord count of a sweep (radians) at resolution chords per full turn, rounded and held to
// 1..limit before it becomes an integer (so a huge circle or an invalid resolution cannot
// overflow it; not a number gives 1).
int chords_for_sweep(double resolution, double sweep, int limit);

struct CurveStateSave;
// A copy of the curve state (null when memory runs out); restore puts it back and frees it.
CurveStateSave* save_curve_state();
void restore_curve_state(CurveStateSave* save);

// Length of the arc of radius r from angle a to b (counter-clockwise) after the drawing
// transform and the current view's display matrix; negative when the image is degenerate.
double transformed_arc_length(double r, double a, double b);
// Length of the ellipse (A cos t, B sin t) from t = phi1 counter-clockwise to phi2.
double ellipse_arc_length(double A, double B, double phi1, double phi2);
// The general complete elliptic integral: the integral over 0..pi/2 of
// (a cos^2 + b sin^2) / ((cos^2 + p sin^2) sqrt(cos^2 + kc^2 sin^2)). kc = 0 is a fatal error.
double complete_elliptic_integral(double kc, double p, double a, double b);
// The general elliptic integral of the second kind: the integral over t = 0..x of
// (a + b t^2) / ((1 + t^2) sqrt((1 + t^2)(1 + kc^2 t^2))). 0 for x = 0 or kc = 0.
double incomplete_elliptic_integral(double x, double kc, double a, double b);

void reset_curve_output_state();

}  // namespace tracery
