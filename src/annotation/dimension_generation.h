#pragma once
// Dimension block generation: a dimension (core type 23) is drawn from a block of ordinary
// entities that generate_dimension_block builds from the dimension's definition points and
// flags in the current-entity record, its style with the overrides of its extended data, and
// the drawing's scale. Every entity of a dimension goes through emit_dimension_entity
// (annotation/dimension_emit.h).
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

// A point entity on the definition-point layer, appended to the block being generated.
void add_definition_point(const Point3& point);

// The layer of the name: its index, made when the drawing has none; -1 when it cannot be made.
int find_or_create_layer(const char* name);

// The current dimension drawn from its points for a drag preview (nothing is stored).
void preview_dimension();
// The current dimension's lines, arrows and text added to the drawing as entities of their own,
// on the current layer (a dimension made while associative dimensions are off); the record is
// left as a generation leaves it, without a block.
void draw_dimension_as_entities();
// The centre mark of a circle (centre in the plane of the normal, at the elevation) added to the
// drawing as lines of their own, by the current settings.
void draw_centre_mark_entities(const Point3& centre, double radius, const Vector3& normal, double elevation);
// Installs generation into the dimension entities' close hooks.
void install_dimension_generation();

}  // namespace tracery
