#pragma once
// Boundary tracing: from a point picked inside an area and a set of candidate segments (lines,
// arcs and circles in the plane of the current coordinate system), the closed loop of segment
// pieces around the point. The walk starts on the segment nearest the point (or the first one a
// ray from the point meets), with the point on its left, and at every meeting point takes the
// sharpest left turn, so that it runs once around the area that holds the point. A walk that
// has to turn back at a loose end is no closed boundary. A ray test then checks that the loop
// encloses the point, with rays drawn from a seeded generator, the same on every run.
#include <cstdint>
#include <vector>

#include "foundation/edge_loops.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr std::int16_t kTraceLine = 0;
inline constexpr std::int16_t kTraceArc = 1;
inline constexpr std::int16_t kTraceCircle = 2;

inline constexpr std::int32_t kTracePartChord = -1;

// A candidate segment, in the user frame (x and y only).
struct TraceSegment {
  std::int16_t kind = kTraceLine;
  Point3 start{}, end{};       // lines and arcs
  Point3 centre{};             // arcs and circles
  double radius = 0.0;
  double start_angle = 0.0;    // arcs: counterclockwise from the start angle
  double sweep = 0.0;          // arcs: 0 < sweep < 2 pi
  ObjectId entity;             // the object the segment belongs to
  ObjectId owner;              // the outermost object it came from (a block reference)
  std::int16_t layer = 0;
  std::int32_t part = 0;       // kTracePartChord: a chord of an approximated curve
  double box[4] = {};          // x low, y low, x high, y high, widened by the margin
  double length = 0.0;         // lines: from start to end (kept by add_trace_segment)
  double unit[2] = {};         // lines: the unit direction from start to end (kept with length)
};

struct SegmentSet {
  std::vector<TraceSegment> segments;
  double low[2] = {1e20, 1e20};
  double high[2] = {-1e20, -1e20};
};

// Adds the segment (its box and the set's extents computed): 1, or 0 for a segment of no length
// or radius.
int add_trace_segment(SegmentSet* set, TraceSegment segment, double margin);
TraceSegment trace_line(const Point3& a, const Point3& b, ObjectId entity);
TraceSegment trace_circle(const Point3& centre, double radius, ObjectId entity);
// The arc counterclockwise from the start to the end angle.
TraceSegment trace_arc(const Point3& centre, double radius, double start_angle, double end_angle, ObjectId entity);
// The arc of a polyline segment from a to b with the bulge (a line for a bulge of 0).
TraceSegment trace_bulge_segment(const Point3& a, const Point3& b, double bulge, ObjectId entity);

// Results of trace_boundary.
inline constexpr int kTraceClosed = 0;
inline constexpr int kTraceNoBoundary = -1;
inline constexpr int kTraceNotClosed = -2;
inline constexpr int kTraceNotEnclosing = -3;
inline constexpr int kTraceOnBoundary = -4;
// Flag: do not test that the loop encloses the point (the island pass).
inline constexpr int kTraceSkipEnclosure = 2;

// Traces the loop around the pick: a zero direction starts at the nearest segment, another
// along the first segment the ray in that direction meets. The loop gets the closed chain of
// pieces (kind kLoopClosed), each piece's source its segment's entity (owner when it has one);
// a piece of a chord is marked kSegmentPieceOfCurve.
// The length tolerance is the size below which points are taken as one.
int trace_boundary(const Point3& pick, const Vector3& direction, const SegmentSet& set, EdgeLoop* loop, int flags,
                   double length_tolerance);
// 1 when the point lies inside the closed loop, 0 outside (or when no ray gives a clear count).
int point_in_boundary(const Point3& point, const EdgeLoop* loop, const SegmentSet& set);
// The next number in [0, 1) of the seeded generator; a non-zero seed restarts it.
double next_random(std::int32_t seed);

// The direction table of the ray styles: 0 the zero vector (start at the nearest segment),
// 1 to 4 the four axis directions, 5 the user's angle. 0 with the direction, -1 for an index
// outside 0..5 (out untouched).
int ray_direction(int index, Vector3* out);
void set_ray_direction_angle(double angle);

void reset_boundary_trace_state();

}  // namespace tracery
