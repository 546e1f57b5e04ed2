#pragma once
// The boundary segment that boundary tracing produces and the edge loops hold: a line or an arc
// of a traced boundary, with the entity it was traced from and the entity made to show it.
//
// Provisional: the fields the edge loops use and the recomputation that runs after a loop is
// closed. The boundary tracer adds what else it keeps per segment when it is built.
#include <cstdint>

#include "foundation/linked_lists.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr std::int16_t kSegmentLine = 0;
inline constexpr std::int16_t kSegmentArc = 1;
inline constexpr std::int16_t kSegmentArcUnchecked = 2;  // an arc still to be checked

inline constexpr std::int16_t kSegmentTraced = 0;         // made by the tracer
inline constexpr std::int16_t kSegmentPieceOfEntity = 1;  // a piece of an existing entity
inline constexpr std::int16_t kSegmentPieceOfCurve = 2;   // a chord of a curve that no line or arc follows

struct BoundarySegment {
  std::int16_t kind;               // kSegmentLine, kSegmentArc, kSegmentArcUnchecked
  std::int16_t origin;             // kSegmentTraced or kSegmentPieceOfEntity
  BoundarySegment* next;
  ListNode* attached;              // owned list of attached nodes, freed with the segment
  ObjectId source;                 // the entity the segment was traced from
  ObjectId existing;               // the existing entity it is a piece of
  std::uint16_t property;          // copied into an entity made for the segment
  Point3 start;                    // in the user frame
  Point3 end;
  ObjectId created;                // the entity made to show the segment, or null
  Point3 centre;                   // arcs
  double radius;
  double sweep;                    // signed: positive counter-clockwise
};

// A zero-filled segment (never null: exhaustion is fatal).
BoundarySegment* new_boundary_segment(std::int16_t kind);
// Frees the segment and its attached nodes; null is ignored.
void free_boundary_segment(BoundarySegment* segment);
void free_segment_attachments(BoundarySegment* segment);

// Recomputes what follows from a segment's end points after they changed: for an arc, the
// centre from the chord, the radius and the sweep (the centre lies on the side the sweep turns
// to, and the radius grows to half the chord when the chord is longer than the diameter); a
// line has nothing to recompute. 0, or -1 for a segment of another kind or with coincident ends.
int compute_boundary_segment(BoundarySegment* segment);

}  // namespace tracery
