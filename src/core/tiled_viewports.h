#pragma once
// The tiled viewports of the screen in tiled mode: the current view split into two, three or
// four panes, two neighbours joined, a return to a single view, and named configurations saved
// to, restored from, deleted from and listed from the viewport-configuration table. VIEWPORTS
// and TILES run the same command. A view reshaped by a split or a join has its driver window
// opened again on its new pixel box.
#include <cstdint>

namespace tracery {

inline constexpr int kTiledViewportsCommand = 134;
inline constexpr int kTilesCommand = 137;
// Messages of the tiled viewports.
inline constexpr int kTiledViewportsGroup = 240;

// The most tiled views that may exist at once.
extern int16_t g_max_tiled_viewports;

// A pane of the rectangle (left, bottom, right, top): the quarters 1 (upper right), 2 (upper
// left), 3 (lower left), 4 (lower right); the halves T, B, L, R; the thirds a (bottom), b
// (middle row), c (top), x (left), y (middle column), z (right). Any other code keeps it whole.
void apply_pane_code(double rect[4], char code);
// 1 when the rectangle divided by n across and up (direction 0), across (1) or up (2) leaves a
// pane of at least the smallest size and area.
int pane_size_fits(const double rect[4], int direction, int n);
// 1 when the two rectangles share a whole edge: side by side with equal bottoms and tops, or
// stacked with equal lefts and rights.
int rectangles_share_edge(const double a[4], const double b[4]);

int tiled_viewports_command(int, const char*);
void install_tiled_viewports_command();
void reset_tiled_viewports_state();

}  // namespace tracery
