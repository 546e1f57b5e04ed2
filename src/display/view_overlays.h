#pragma once
// The grid and the coordinate-axis indicator of the views on the screen: each view record's grid
// and indicator values and its transformation, handed to the grid (display/grid_display.h) and
// the indicator (display/axis_indicator.h). Both are drawn after a view was redisplayed or
// rebuilt; the grid again when one of its settings changes, the indicator when the coordinate
// system does. Grid dots are plotted inside the view's pixel box only; the indicator is drawn by
// exclusive or and erased by drawing its saved points again.
#include "foundation/viewport_record.h"

namespace tracery {

// Draws the view's grid (nothing when it is off, already drawn, or refused with its message);
// the draw_grid result.
int draw_view_grid(ViewportRecord& view);
// 1 when the view's grid dots are on the screen: drawn, and not refused with a message.
int view_grid_dots_shown(const ViewportRecord& view);
// After a change of the view's grid settings: a view whose old dots were on the screen is
// redisplayed (its new grid drawn afterwards); otherwise a grid that is on is drawn.
void show_view_grid_change(ViewportRecord& view, int dots_were_shown);
// The indicator action (C, I, E, T, U) for the view.
void view_indicator(ViewportRecord& view, char action);
// Every view's indicator drawn anew (after a change of the coordinate system).
void update_all_view_indicators();
// After the view's pixels were cleared and its drawing replayed: the grid, then the indicator.
void finish_view_overlays(ViewportRecord& view);

void reset_view_overlays_state();

}  // namespace tracery
