#pragma once
// Editing a polygon mesh (picked by EDITPOLYLINE): a marker walked over its M x N control
// vertices in storage order, or by rows and columns, moves the marked vertex; the mesh can be
// smoothed by a surface fit and the smoothing taken away, opened or closed in either direction
// (a smoothed mesh is fitted again), and an option undone. A vertex that no view shows cannot be
// marked: steps pass over it.
#include "platform/object_id.h"

namespace tracery {

inline constexpr int kMeshEditMessageGroup = 224;

// The option loop over the mesh: the command's result.
int edit_mesh_vertices(ObjectId mesh);
// The grid position of the marked vertex (rows in the M direction), for the tests.
void marked_mesh_vertex(int* m, int* n);
// Installs the mesh editor into EDITPOLYLINE.
void install_mesh_vertex_edit();

void reset_mesh_vertex_edit_state();

}  // namespace tracery
