#pragma once
// HATCHEDIT: changes the pattern of an associative hatch, or ends its associativity, by
// rebuilding it from its recorded boundary (commands/create/hatch_association.h). The user picks
// the hatch (anything else is refused and asked again) and chooses to drop the links or to give
// the pattern anew; settings that come out as the hatch had them change nothing. A hatch with a
// boundary object on a frozen or locked layer is left alone. The current hatch settings are the
// same after the command as before it.
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

// flag 1 the dialog form. 1 when the hatch was rebuilt, else 0.
int hatch_edit_command(int flag);
// The hatch picked for editing: its id, or null when the user ended the picking.
ObjectId pick_hatch_for_edit();

// Asks for a new seed point of the hatch being edited (491:7) with a cross on the screen at the
// present one (normal frame), which the answer replaces: 0 a point was given, -1 an empty answer
// (the seed stays), -2 a cancel. Provisional: the keyword the dialog's edit mode offers at this
// question waits for that dialog.
int ask_seed_point(Point3* seed);
// The hatch's recorded seed point becomes the one given (normal frame): 0, or -1 when the hatch
// carries no association record.
int set_association_seed(ObjectId hatch, const Point3& seed);

// The dialog entry (215) and the command-line entry (227).
inline constexpr int kHatchEditCommandNumber = 215;
inline constexpr int kHatchEditLineCommandNumber = 227;
void install_hatch_edit_commands();

}  // namespace tracery
