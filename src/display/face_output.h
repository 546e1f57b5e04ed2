#pragma once
// Filled faces of the current entity (solid-filled quadrilaterals, 3D faces, wide polyline
// segments and the dashes of wide segments) in every view of the work list, and single
// segments in views with clipping planes or perspective. A face is filled only where it is
// seen square-on; seen at an angle it is drawn as its outline. A face with thickness becomes a
// prism. Filled output reaches the device vector hook as a polygon (begin, edges, end).
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// |N.x| or |N.y| of a display face normal at or above this: the face is seen at an angle.
inline constexpr double kFaceNormalTolerance = 1e-8;
// Points closer than this in every coordinate are the same point (shared edges, prism tops).
inline constexpr double kFacePointTolerance = 1e-9;
// Border points of a cut face merge when closer than the window's larger side over this.
inline constexpr double kFaceMergeDivisor = 1000000.0;

// Four points in filled-quad order (3 and 4 on the far side).
void draw_filled_quad_at_elevation(const Point3& a, const Point3& b, const Point3& c, const Point3& d);
void draw_filled_quad(const Point3* points);
// The outline of a face in display coordinates, the first shared-edge-count edges.
void draw_face_outline(const Point3* points, int count);
void draw_face_outline_3d(const Point3* points, int count);
// One display segment in a view with clipping planes or perspective.
void draw_clipped_segment_3d(const Point3* points);
// 0 when the segment lies wholly in front of the front plane or behind the back plane; else 1
// with the points moved onto the planes.
int clip_segment_front_back(Point3* points);
// Cuts a polygon at the front and back planes into out (room for capacity points); returns the
// new count and remaps the edge flags (bit i: edge i is invisible).
int clip_polygon_front_back(const Point3* points, int count, Point3* out, int capacity,
                            std::uint32_t* edge_flags);

// The shared side edge: the last side edge of the previous thick segment.
void set_shared_edge(const Point3& a, const Point3& b);
void get_shared_edge(Point3* a, Point3* b);
// The edge count of a face outline (3 when its closing side repeats the stored edge, else the
// point count), and stores its side edge (points 2 and 3).
void note_shared_edge(const Point3* points, int count);
int shared_edge_count();

// A face polygon in display coordinates: cut to the view, then filled (or outlined) through the
// device vector hook.
void output_face_polygon(const Point3* points, int count);

// The polygon cutter that output_face_polygon cuts faces with: begin (window as xmin, ymin,
// xmax, ymax, the merge tolerance divisor and the routine that receives each point of the cut
// polygon with its code, negative for points made on the window border), the points as (x, y)
// pairs, end. The output folder installs its polygon point accumulator here at start-up; while
// none is installed a face reaching past the window is drawn uncut.
struct PolygonCutter {
  void (*begin)(double xmin, double ymin, double xmax, double ymax, double divisor,
                void (*point)(int code, double x, double y)) = nullptr;
  void (*add_points)(int count, const double* xy) = nullptr;
  void (*end)() = nullptr;
};
extern PolygonCutter g_face_polygon_cutter;

void reset_face_output_state();

}  // namespace tracery
