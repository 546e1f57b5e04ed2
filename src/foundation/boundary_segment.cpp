/*
 * Creates and frees boundary segments, and derives an arc's centre and radius from its two ends
 * and signed sweep.
 */
#include "foundation/boundary_segment.h"

#include <new>

#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "foundation/tracer_kit.h"

namespace tracery {

BoundarySegment* new_boundary_segment(std::int16_t kind) {
  auto* segment = new (alloc_zeroed(1, sizeof(BoundarySegment))) BoundarySegment{};
  segment->kind = kind;
  return segment;
}

void free_segment_attachments(BoundarySegment* segment) {
  if (segment) list_free(&segment->attached);
}

void free_boundary_segment(BoundarySegment* segment) {
  if (!segment) return;
  // Must come first: the list hangs from the segment's own field, and mem_free runs no destructor.
  free_segment_attachments(segment);
  mem_free(segment);
}

// Answers 0, or -1 with the segment unchanged, since each check precedes the first write.
int compute_boundary_segment(BoundarySegment* segment) {
  if (!segment) return -1;
  if (segment->kind == kSegmentLine) {
    segment->sweep = 0.0;
    return 0;
  }
  if (segment->kind != kSegmentArc && segment->kind != kSegmentArcUnchecked) return -1;
  if (dist2d_squared(segment->start, segment->end) == 0.0) return -1;
  // A quarter of the sweep is the bulge's angle; a full turn has no chord to stand on.
  const double sweep = segment->sweep;
  if (sweep == 0.0 || math_fabs(sweep) >= kTwoPi) return -1;
  // A half turn, sweep pi, gives tan(pi/4) = 1; a negative sweep gives a negative bulge.
  const double bulge = math_tan(sweep / 4.0);
  double start_angle;
  double end_angle;
  bulge_to_arc(segment->start, segment->end, bulge, segment->centre, segment->radius, start_angle,
               end_angle);
  return 0;
}

}  // namespace tracery
