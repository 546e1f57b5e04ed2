#pragma once
// STRETCH (command 100): the points of the selected objects that lie inside the window or
// polygon they were selected with move by a displacement, the points outside stay; objects that
// cross the window are stretched, objects wholly inside move. The inside test is made on the
// screen: each point is projected into the display integers of the view (as the selection's
// window was) and compared with the window's corners (borders inside) or with the polygon (by
// the parity of the edges an upward ray crosses). A point of an entity with thickness that lies
// outside is tested again raised by the thickness.
#include <cstdint>

#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int kWindowStretchMessageGroup = 313;

// The displacement (world), the phase (0 dragging, 1 applying, 2 classifying), whether the
// current entity (or a sub-entity's owner so far) had a point inside, and whether a point did
// not project into the view.
extern Point3 g_window_offset;
extern int g_window_phase;
extern int g_window_touched;
extern int g_window_point_hidden;

// 1 when the world point (or, for an entity with thickness, its raised point) lies inside the
// kept window or polygon.
int point_in_window(const Point3& world);
// 1 when the display point lies inside the kept polygon.
int point_in_selection_polygon(int32_t x, int32_t y);
// When the point is inside: adds the displacement and sets g_window_touched; 1 then.
int move_point_in_window(Point3* world);
// Stretches the current entity by the window (a complex entity's head prepares its sequence,
// which follows it); -6.
int stretch_entity_in_window();

int selection_transform_command();
void install_window_stretch_command();

void reset_window_stretch_state();

}  // namespace tracery
