#pragma once
// Dimension block generation: a dimension (core type 23) is drawn from a block of ordinary
// entities that generate_dimension_block builds from the dimension's definition points and
// flags in the current-entity record, its style with the overrides of its extended data, and
// the drawing's scale. Every entity of a dimension goes through emit_dimension_entity: into the
// block while generating, straight to the display in a drag preview.
//
// The current entity's definition points 1..4 are the record's def_points[1], [2], [3] and [0]
// (groups 13, 14, 15 and 10); the text position is annotation_point1 and kind 2's arc point
// annotation_point2, both in the plane of the normal.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// Builds the current dimension's block (or draws its preview while g_dim_work.previewing is
// set) and leaves the record's block index on it with flag 0x20; the record's text position
// and its definition points 3 and 4 take what the layout made of them; the block is placed at
// the origin, scale 1, rotation 0. The current settings are as before afterwards.
void generate_dimension_block();

// The current entity (begun by a generator, in the dimension frame but turned back out of it)
// stored as part of the dimension.
void emit_dimension_entity();
// A line between two points of the dimension frame, in the colour.
void add_dimension_line(const Point3& from, const Point3& to, int16_t colour);
void add_dimension_line_xy(double x1, double y1, double x2, double y2, int16_t colour);
// A point entity on the definition-point layer, appended to the block being generated.
void add_definition_point(const Point3& point);
// Turns every point, angle and direction of the current entity about the origin.
void rotate_current_entity(double angle);

// The layer of the name: its index, made when the drawing has none; -1 when it cannot be made.
int find_or_create_layer(const char* name);

// Draws an entity of a dimension preview (installed by the program: the display's drawing of
// the current entity). Without it a preview draws nothing.
extern void (*g_dimension_preview_draw)();

// The current dimension drawn from its points for a drag preview (nothing is stored).
void preview_dimension();
// Installs generation into the dimension entities' close hooks.
void install_dimension_generation();

void reset_dimension_generation_state();

}  // namespace tracery
