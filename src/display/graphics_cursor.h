#pragma once
// The graphics cursor of the current viewport: the figure drawn at the pointer position
// (crosshair, rubber bands from a base point, pick and aperture boxes, the arrow). Every figure
// is drawn by exclusive or, so drawing it a second time erases it: the cursor remembers what it
// drew and erases exactly that, once. The driver draws the figures (drawCursor, eraseCursor) unless the
// core draws them itself with colour-32 vectors (g_system_cursor_drawing).
//
// The crosshair axes of each view follow its snap rotation and isometric plane; they are kept
// in the view's cursor state: crosshair_x and crosshair_y hold the device slopes of the two axes
// in 1/32768 units, style bit 0 and bit 1 mark an axis as steep (its slope is dx per dy), and
// shown is 1 while the axes are rotated.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// Cursor kinds.
constexpr int kCursorCrosshair = 0;
constexpr int kCursorRubberLine = 1;
constexpr int kCursorFixedSegment = 2;
constexpr int kCursorCrosshairAfterSegment = 3;
constexpr int kCursorAperture = 4;
constexpr int kCursorRotatedCrosshair = 5;
constexpr int kCursorRotatedAfterSegment = 6;
constexpr int kCursorPlainCrosshair = 7;
constexpr int kCursorNone = 8;
constexpr int kCursorPickBox = 9;
constexpr int kCursorArrow = 10;
constexpr int kCursorArrowAlt = 11;
constexpr int kCursorRubberBox = 12;
constexpr int kCursorPickBoxAlt = 13;
constexpr int kCursorCrosshairSnap = 14;
constexpr int kCursorKeepKind = 15;

// The colour of the system's own figures: exclusive or.
constexpr int kCursorXorColour = 32;

extern int16_t g_cursor_kind;        // the figure being drawn
extern int16_t g_cursor_shown_kind;  // the kind the last move_cursor asked for
extern int32_t g_cursor_x;           // -1 (or the one's complement of the position while erased): none
extern int32_t g_cursor_y;
extern int16_t g_cursor_box_too;
extern Point3 g_rubber_base_point;    // world
extern Point3 g_rubber_second_point;  // world
extern int32_t g_rubber_segment[4];   // base pixel x, y and far end x, y; x -1 when not visible
extern int16_t g_aperture_shown;
extern int16_t g_aperture_size;       // half-size of the aperture box in pixels
extern int16_t g_pick_box_size;       // half-size of the pick box in pixels
extern int16_t g_object_snap_running;
extern int16_t g_rubber_band_style;   // 0 solid, 1 dashed while not right of the base, 2 dashed
extern int16_t g_arrow_shown;         // the arrow figure is drawn
using AfterCursorHook = void (*)();
extern AfterCursorHook g_after_cursor_hook;

// Shows the cursor of the kind at a pixel position of the current viewport.
void move_cursor(int32_t x, int32_t y, int kind);
// The figure a prompt asks for while its answer is read (a shown cursor changes at once): the
// pick box at an object selection, the crosshair at a point. The crosshair of a point prompt
// (kind 14) comes with the aperture box while running object-snap modes are set. The kinds
// drawn from a base point show the crosshair (their rubber lines are the drag's preview).
// Answers the kind asked before, which the prompt gives back when its answer is read.
int request_cursor_kind(int kind);
// Non-zero while running object-snap modes are set; installed by object snap (null: none).
using RunningSnapSource = int (*)();
extern RunningSnapSource g_running_snap_source;
// Erases the shown cursor; a second call does nothing.
void draw_cursor();
// Shows the erased cursor again where it was (after output that was drawn while it was hidden);
// nothing when no cursor was shown.
void restore_cursor();
// 1 when a kind-11 cursor is shown (erased first when flag is set), else 0.
int erase_cursor_kind11(int flag);
// Recomputes the crosshair axes of the current viewport.
void update_crosshair_axes();
// The system's own figure drawer: the figure of g_cursor_kind at device position (x, y).
void draw_cursor_figure(int32_t x, int32_t y);
// A box outline around a point, clipped to the viewport: drawn in colour 7, or erased (colour 0).
void draw_pixel_box(int32_t x, int32_t y, int32_t half_width, int32_t half_height, int visible);

void reset_graphics_cursor_state();

}  // namespace tracery
