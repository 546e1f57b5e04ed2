#pragma once
// The CHANGE command (21): a change point moves the nearer end of every selected line, sets the
// radius of a single circle, relocates a single text or attribute definition, or becomes the
// insertion point of a single block reference; without one it asks per object the radius of a
// circle, the location, style, height, rotation and text of a text (tag, prompt and value of an
// attribute definition), and the insertion point and rotation of a block reference, whose
// attributes follow. Keyword Properties hands the selection to CHANGEPROPERTIES. The fixed
// keyword instead of a change point drags each line's nearer end to the pointer, and the radius
// question previews the circle as the pointer moves. With ortho on a line end moves to the point
// constrained to the snap axes through its other end.
#include "foundation/vector3.h"

namespace tracery {

// Moves the end of the current line (world points) nearer to the point (normal frame; a tie
// moves the second end) to it, keeping the end's height unless z_typed.
void move_line_end_to_point(const Point3& point, int z_typed);

int change_command();
void install_change_command();
// The drag state of the command's questions, as at start-up.
void reset_change_command_state();

}  // namespace tracery
