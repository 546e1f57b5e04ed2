#pragma once
// Rendering of the current view through an output stage instead of the display's own output:
// the hidden-line view (HIDE) and the shaded raster view (SHADE) of the current viewport on the
// screen. The output hooks of the display (device vectors, entity begins and ends), the polygon
// entries of the output device and the current view's output kind are saved, replaced for the
// one pass and put back on every path out, whatever the pass did.
//
// The hidden-line view rebuilds the current view into the hidden-line stage; the stage's flush
// then writes what no face in front hides into the view's display file, entity by entity, so
// that a redraw shows the hidden picture again until the view is regenerated. The shaded view
// renders the view's faces into its pixels in bands (the nearer face wins), straight onto the
// screen; the next redraw shows the display file's picture again.
//
// A stage that cannot open, or a flush or render that fails, shows its message and leaves the
// view rebuilt as it normally is: never a fatal error.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"

namespace tracery {

// Modes: 2 hidden-line view of the current viewport; 3 the same, the stage left open with its
// items unflushed (its caller flushes and closes it); 4 hidden-line view of the members of the
// previous selection alone (a break shows what was drawn so far); 5 shaded raster view of the
// current viewport; 6 the vector plot file of the drawing (its name in g_vector_plot_file_name).
// 0 done, 1 the stage failed (message shown; the view is rebuilt plainly), -1 no
// view or an unknown mode.
int select_output_device(int mode);

// The HIDE (73) and SHADE (143) commands.
void install_output_view_commands();

void reset_output_device_selection_state();

// The vector plot file of the members (nullptr: the whole drawing) through the current viewport
// (mode 6), with normals when asked (an application's request): 0 with the file's name, else 1
// (no current viewport, no file made, a write failed or a break). A run that never started
// leaves no request behind.
int vector_plot_file_of_members(const std::vector<ObjectId>* members, int normals, std::string* name);

}  // namespace tracery
