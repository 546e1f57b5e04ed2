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

// The text options of the command for the current text-like entity record (a text, an attribute
// definition or an attribute): each asks its new value (the place, height and angle dragged,
// the position with the drag flags given) and changes the record only, which the caller writes
// back. 0 changed; 1 kept (an empty answer, the record read again, or a height or angle the
// text's justification or style fixes, which is not asked); -1 when the input ended. The style
// answers kInputCancelled when cancelled and -1 for a refused style. A changed style does not
// realign the text: the caller does.
int change_text_position(int drag_flags);
int change_text_style();
int change_text_height();
int change_text_rotation();

int change_command();
void install_change_command();
// The drag state of the command's questions, as at start-up.
void reset_change_command_state();

}  // namespace tracery
