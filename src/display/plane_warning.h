#pragma once
// The warning that the construction plane is not parallel to the current view: what is drawn on
// that plane (or projected onto it) is then not seen flat.

namespace tracery {

// Message 242:1 when the current view's viewing axis (the world direction of its display z) is
// not nearly the construction plane's normal (the extrusion new entities take). 1 when warned.
int warn_plane_not_parallel_to_view();

}  // namespace tracery
