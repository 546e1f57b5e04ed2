#pragma once
// How a dimension's entities are stored: each is begun in the current-entity record in the
// dimension frame (the rotation state holds the frame angle) and goes through
// emit_dimension_entity, into the block being generated, to the display in a drag preview, or
// into the drawing when the dimension is drawn as separate entities.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// A fresh record of the type in the colour: flat, world Z, layer 0, by-block linetype. The object
// appended last stays the current one until the next append closes it.
void begin_dimension_entity(int16_t type, int16_t colour);
// The current entity (begun by a generator, turned out of the frame) stored as part of the
// dimension.
void emit_dimension_entity();
// A line between two points of the dimension frame, in the colour.
void add_dimension_line(const Point3& from, const Point3& to, int16_t colour);
void add_dimension_line_xy(double x1, double y1, double x2, double y2, int16_t colour);
// Turns every point, angle and direction of the current entity about the origin.
void rotate_current_entity(double angle);

// Draws an entity of a dimension preview (installed by the program: the display's drawing of
// the current entity). Without it a preview draws nothing.
extern void (*g_dimension_preview_draw)();

void reset_dimension_emit_state();

}  // namespace tracery
