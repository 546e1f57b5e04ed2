#pragma once
// Picks that reach inside an object: the entity of a block (through references nested in it)
// that lies under a pick of a block reference, carried out of the blocks into the drawing, and
// the segment of a polyline under a pick, as a line or an arc. The commands that measure or
// follow single curves (dimensions) take what these leave as the current entity. The record
// left current is a transformed copy: nothing is written back to the drawing.
#include <vector>

#include "foundation/matrix.h"
#include "platform/object_id.h"

namespace tracery {

struct MethodEntry;

// Where a nested pick found its entity: the entity of the block (a polyline's header for one of
// its segments), the placement that takes the block's coordinates into the drawing, and the
// block references that hold it, outermost first.
struct NestedPickChain {
  ObjectId entity;
  TransformMatrix placement{};
  std::vector<ObjectId> references;
};

// References nested deeper than this inside blocks are not entered (a block that holds a
// reference to itself, in a damaged drawing, would never end the walk).
inline constexpr int kNestedPickDepth = 64;

// With a block reference current, picked by the entry's pick: makes current the entity of its
// block, or of a reference nested in it, under the pick (a polyline's segment as a line or an
// arc), in drawing coordinates; only lines, points, circles, arcs and polylines are met (texts,
// attributes and entities of the object model are passed over).
// 1 found; 0 nothing under the pick; -1 nothing but inside a reference that cannot be undone
// as a motion with a uniform scale (scaled unevenly, or mirrored). When chain is given it
// receives where the entity was found.
int take_nested_pick(const MethodEntry& entry, NestedPickChain* chain = nullptr);

// With a polyline current: makes current its segment under the entry's pick, a straight one as
// a line (world points), a curved one as an arc in the polyline's plane. 1, or 0 when no segment
// lies under the pick (or the polyline is a mesh).
int take_polyline_segment(const MethodEntry& entry);

}  // namespace tracery
