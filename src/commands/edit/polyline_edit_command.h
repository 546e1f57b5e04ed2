#pragma once
// EDITPOLYLINE (command 78): edits one 2D or 3D polyline through a loop of options: close and
// open (a closing segment after an arc continues it as a tangent arc), join lines, arcs and
// other polylines that meet its ends (reversed where needed), one width for every segment,
// fitting arcs through the vertices and taking a fit away again, the continuous-linetype flag,
// undo of the last option, and the vertex editor (a marker walked over the vertices to break,
// insert, move, straighten, set a tangent or the widths). A line or an arc picked can first be
// turned into a polyline; a polygon mesh goes to the mesh vertex editor; a polyface mesh is
// refused.
//
// A vertex list that does not end with a sequence end (a damaged drawing) is refused with a
// message: nothing is changed and the session goes on.
#include <cstdint>

#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int kPolylineEditMessageGroup = 279;

// Polyline flags.
inline constexpr uint16_t kPolylineClosed = 0x1;
inline constexpr uint16_t kPolylineCurveFit = 0x2;
inline constexpr uint16_t kPolylineSplineFit = 0x4;
inline constexpr uint16_t kPolyline3d = 0x8;
inline constexpr uint16_t kPolylineMesh = 0x10;
inline constexpr uint16_t kPolylinePolyface = 0x40;
inline constexpr uint16_t kPolylineContinuousLinetype = 0x80;
// Vertex flags.
inline constexpr uint16_t kVertexCurveFit = 0x1;
inline constexpr uint16_t kVertexTangent = 0x2;
inline constexpr uint16_t kVertexSplineFit = 0x8;
inline constexpr uint16_t kVertexSplineFrame = 0x10;
inline constexpr uint16_t kVertex3d = 0x20;

// Removes a curve or spline fit from the polyline: the vertices a fit made are erased (their end
// widths kept by the vertex before them), frame vertices become plain vertices, and every
// segment becomes straight. 0, or -1 when the vertex list is damaged (nothing changed then).
int decurve_polyline(ObjectId id);
// The bulge of the arc from p1 to p2 that leaves p1 in the direction of the angle.
double closing_arc_bulge(const Point3& p1, const Point3& p2, double angle);
// The current arc's end points (world) and its bulge tan(sweep / 4).
void arc_end_points_and_bulge(Point3* start, Point3* end, double* bulge);
// Replaces the current line or arc by a 2D polyline of two vertices: its id (null on failure).
ObjectId convert_to_polyline();

int polyline_edit_command();
// The option loop over the polyline (the command after its pick).
int edit_polyline(ObjectId id);
// The polyline being edited (a join or a break may make a new one in its place).
ObjectId edited_polyline();
void install_polyline_edit_command();

// The editor of a polygon mesh picked here (installed by the mesh editor); without one a polygon
// mesh is refused like a polyface mesh.
using MeshVertexEditor = int (*)(ObjectId mesh);
MeshVertexEditor set_mesh_vertex_editor(MeshVertexEditor editor);
// The spline fit of the polyline whose header is current (installed by the spline fitting);
// null: the Spline option reports that no spline fit is available.
using PolylineSplineFitter = int (*)(ObjectId polyline);
PolylineSplineFitter set_polyline_spline_fitter(PolylineSplineFitter fitter);

// Called with the polyline when EDITPOLYLINE ends, so that associative hatches bounded by it are
// rebuilt (the start-up installs the hatches' rebuild).
using PolylineEditedHook = void (*)(ObjectId polyline);
PolylineEditedHook set_polyline_edited_hook(PolylineEditedHook hook);

void reset_polyline_edit_state();

}  // namespace tracery
