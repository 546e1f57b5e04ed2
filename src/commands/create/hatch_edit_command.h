#pragma once
// HATCHEDIT: changes the pattern of an associative hatch, or ends its associativity, by
// rebuilding it from its recorded boundary (commands/create/hatch_association.h). The user picks
// the hatch (anything else is refused and asked again) and chooses to drop the links or to give
// the pattern anew; settings that come out as the hatch had them change nothing. A hatch with a
// boundary object on a frozen or locked layer is left alone. The current hatch settings are the
// same after the command as before it.
#include "platform/object_id.h"

namespace tracery {

// flag 1 the dialog form. 1 when the hatch was rebuilt, else 0.
int hatch_edit_command(int flag);
// The hatch picked for editing: its id, or null when the user ended the picking.
ObjectId pick_hatch_for_edit();

// The dialog entry (215) and the command-line entry (227).
inline constexpr int kHatchEditCommandNumber = 215;
inline constexpr int kHatchEditLineCommandNumber = 227;
void install_hatch_edit_commands();

}  // namespace tracery
