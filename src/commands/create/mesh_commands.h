#pragma once
// The commands that build polylines in space (core type 19, world coordinates): the 3D polyline
// (flag 8, vertices flagged 0x20) drawn point by point as it grows, with undo of the last point
// and closing; the M x N polygon mesh (flag 16, vertices 0x40) asked row by row; and the
// polyface mesh (flag 64): its vertices (0xC0), then its faces as lists of vertex numbers, a
// negative number hiding the edge that starts at that vertex. A face of more than four vertices
// is stored as a fan of face records (0x80) about its first vertex whose inner edges are
// hidden. Each mesh is stored only once its input is complete: a cancel leaves nothing.
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kMeshMessageGroup = 13;
inline constexpr int kPolyline3dMessageGroup = 14;

// Mesh counts run from 2 to 256 each way.
inline constexpr int kMeshCountLow = 2;
inline constexpr int kMeshCountHigh = 256;
// A polyface holds at most this many vertices (their numbers are 16-bit).
inline constexpr int kPolyfaceVertexLimit = 32767;

// The face records of one face (its 1-based vertex numbers, negative for hidden edges): one
// record of up to four numbers, or the fan of records for more.
std::vector<std::array<int16_t, 4>> polyface_face_records(const std::vector<int16_t>& numbers);

// Stores a polygon mesh of the flags (0x10 with 0x01 closed in M, 0x20 closed in N) and counts
// whose M x N vertices (world, row by row) are given, and draws it; false when it could not be
// stored (nothing is left of it then). With a cancel poll, it is asked every 16 vertices: non-zero
// ends the writing and takes away what was written.
bool store_polygon_mesh(int16_t flags, int m, int n, const std::vector<Point3>& world_points,
                        int (*cancel_poll)() = nullptr);

void polyline3d_command();
void mesh_command();
void polyface_command();

inline constexpr int kPolyline3dCommandNumber = 128;
inline constexpr int kMeshCommandNumber = 129;
inline constexpr int kPolyfaceCommandNumber = 145;
void install_mesh_commands();

}  // namespace tracery
