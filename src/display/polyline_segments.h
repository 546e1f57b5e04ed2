#pragma once
// Walking a polyline that is the current entity segment by segment, and the lengths of its
// segments. Each step makes the next vertex current; the record's first point holds the
// segment's start, its second point the end (the vertex just read) and its bulge the bulge of
// the segment's start vertex, its widths the start vertex's segment widths. Vertex flag 0x10
// divides the vertices into two kinds that are walked separately (the plain ones and the flagged
// ones).
#include <cstdint>

#include "platform/object_id.h"

namespace tracery {

// Vertex flag that divides the two kinds of vertices.
inline constexpr uint16_t kFlaggedVertex = 0x10;
// Vertex flag of a 3D vertex: its segment is measured in 3D.
inline constexpr uint16_t kVertex3D = 0x20;

// What the walk reads through: the next entity into g_current_entity (0 read, anything else
// a failed read), and making the polyline that owns the current sequence end current (0 done).
// The defaults use the bridge's entity cursor; tests install their own.
// save and restore keep the entity cursor around a nested walk (polyline_length). seek makes an
// entity current (the cursor then reads on after it) and add_current adds the current entity to
// the drawing (readd_entities_to_sequence_end).
struct PolylineWalkHooks {
  int (*read_next)() = nullptr;
  int (*to_owner)() = nullptr;
  void* (*save)() = nullptr;
  void (*restore)(void* saved) = nullptr;
  void (*seek)(ObjectId id) = nullptr;
  void (*add_current)() = nullptr;
};
PolylineWalkHooks set_polyline_walk_hooks(const PolylineWalkHooks& hooks);

// Reads entities until a vertex without (with) flag 0x10, or the sequence end. 0, or the
// failed read's result (reported by assertion).
int next_plain_vertex();
int next_flagged_vertex();

// One segment further over the plain vertices: 0 for an ordinary segment; at the sequence end
// the owner's first plain vertex becomes the end point and the answer is 1 when the polyline is
// closed, else -1. A failed read answers -2 (reported by assertion).
int next_polyline_segment();
// The same over the vertices with flag 0x10; the current entity must be such a vertex.
int next_flagged_polyline_segment();

// The length of the current segment: straight (3D with vertex flag 0x20, else 2D) when the
// bulge is near zero, else the arc's length.
double current_segment_length();
// The length of the current segment as drawn in the current view. When the drawing transform is
// not plain (or in sheet mode while patterns scale by sheet viewport) both ends go through it and
// the view's display matrix and a straight segment is measured in 2D there (a 3D segment is
// reported by assertion), an arc as its projected image (-1 when that image is degenerate).
// Otherwise a straight segment is measured in 2D and an arc as radius times its sweep; an arc's
// radius grows by half the segment's start width when that is positive.
double current_segment_length_in_view();

// The length of the polyline that is the current entity (asserted), summed over its plain
// segments, the closing one of a closed polyline included; the cursor is saved and restored
// around the walk. -1 when a read fails. The sum is scaled by the square root of the area scale
// of the drawing transform's 2D part when that transform is not plain. With in_view the segments
// are measured as drawn (current_segment_length_in_view, which takes the transform into account
// itself); a segment whose two widths differ, or whose length cannot be formed, makes it -1.
double polyline_length(int in_view = 0);

// With a sequence end current: makes the entity start current and adds it and every entity after
// it to the drawing, up to and with the sequence end. 0, or the failed read's result (with what
// was added before it kept); -1 for a null start or without a sequence end current (reported by
// assertion).
int readd_entities_to_sequence_end(ObjectId start);

// Puts the default hooks back.
void reset_polyline_segments_state();

}  // namespace tracery
