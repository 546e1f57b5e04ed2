#pragma once
// Vector output of the current entity: the line entry points, the display's own line output
// into every view of the work list (display matrix, clipping to the view window, device
// integers, the device vector hook), the linetype pattern engine that breaks a line or a run of
// lines into dashes, dots and gaps per view, wide-segment output (each dash of a wide polyline
// segment a filled quadrilateral) and the drawn-extents box.
#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/pattern_state.h"
#include "foundation/vector3.h"

namespace tracery {

// Receives every line as two consecutive points; the display's is display_line_output.
using LineOutputHook = void (*)(Point3* points);
extern LineOutputHook g_line_output_hook;

// Device vector hook values: the first argument says what the others are.
inline constexpr std::int32_t kDeviceVector = 1;        // x1, y1, x2, y2
inline constexpr std::int32_t kDevicePolygonBegin = 2;  // 0, -1, seed x, seed y; or 0, -kind, count, -2
inline constexpr std::int32_t kDevicePolygonEdge = 3;   // x1, y1, x2, y2
inline constexpr std::int32_t kDevicePolygonEnd = 4;    // 0, -9, the two begin values
// Receives device output in the current view's integer coordinates; the display files install
// their writer. The default drops it.
using DeviceVectorHook = void (*)(std::int32_t what, std::int32_t a, std::int32_t b, std::int32_t c,
                                  std::int32_t d);
extern DeviceVectorHook g_device_vector_hook;

extern std::int16_t g_extents_tracking;  // non-zero: every drawn line grows g_drawn_extents
extern double g_drawn_extents[6];        // minimum x, y, z, maximum x, y, z
extern std::int16_t g_view_clipped;      // set when a line was found not wholly inside a view

// Wide-segment output: 0 thin, 1 wide straight segment, 2 wide arc segment.
inline constexpr std::int32_t kWideOff = 0;
inline constexpr std::int32_t kWideStraight = 1;
inline constexpr std::int32_t kWideArc = 2;
extern std::int32_t g_wide_segment_mode;

extern TransformMatrix g_element_frame;   // frame of the symbol elements of the current line
extern std::int32_t g_element_frame_valid;
extern std::int32_t g_in_pattern_symbol;  // a symbol element is being drawn
extern std::int32_t g_pattern_has_symbols;
extern Point3 g_pattern_run_start;        // first point of the current run

// Step tolerance of the pattern engine.
inline constexpr double kPatternStepTolerance = 1e-9;
// Runs of more patterns than these are drawn solid (the second while dragging).
inline constexpr std::int32_t kPatternRepeatLimit = 50000;
inline constexpr std::int32_t kPatternDragRepeatLimit = 1000;

// Line entry points: the line at the entity's elevation, or as given, through the drawing
// transform to g_line_output_hook.
void output_flat_line(double x1, double y1, double x2, double y2);
void output_line_at_elevation(const Point3& a, const Point3& b);
void output_line(Point3* points);  // two points, transformed in place
void display_line_output(Point3* points);
// A line with the effective linetype; continue_run non-zero carries on the run begun in every
// view (a polyline whose pattern runs across its vertices).
void output_line_with_linetype(Point3* points, int continue_run);

// Starts a run of length run_length whose first visible point lies start_offset along it;
// alignment 'A', 'S', or '*' for the linetype's own.
void linetype_pattern_begin(double run_length, double start_offset, int alignment, int linetype,
                            PatternState& state);
// Draws the pieces of the run that fall on the line points[0] - points[1].
void step_pattern_along_line(const Point3* points, PatternState& state);
// One dash (or a dot: equal points).
void output_pattern_piece(const Point3* points, PatternState& state);
// Moves the run on by a distance without drawing; with a dot point, dots passed on the way are
// drawn there in the current view.
void advance_pattern(double distance, PatternState& state, const Point3* dot_point);

// 1 with the line clipped in place when part of it lies in the current view's window, else 0.
int clip_line_to_view(double* x1, double* y1, double* x2, double* y2);
// Two clipped display points to device integers and g_device_vector_hook.
void output_device_line(const Point3* points);
// A display point to the current view's device integers.
void display_to_device(const Point3& point, std::int32_t* x, std::int32_t* y);
// A line of the current view clipped, converted to device integers and drawn straight to the
// screen (mode 0 the display start's viewport vector, else its second form): that routine's
// result, or 0 when nothing is visible.
int emit_clipped_line(double x1, double y1, double x2, double y2, int mode, int colour);
void grow_extents(const Point3& a, const Point3& b);
// Sets up wide output for a segment of direction (dx, dy) (zero for an arc whose band's outer
// radius at the start is outer_radius); all-zero widths switch it off. Returns the new mode.
std::int32_t begin_wide_segment(double dx, double dy, double start_width, double end_width,
                                double outer_radius);

// The symbol of an element at a point of the line; line_angle is the angle of the line.
void draw_pattern_symbol(const Point3& point, double line_angle, PatternState& state, int element);

void reset_vector_output_state();

}  // namespace tracery
