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

// flag 1 the dialog form (the boundary hatch dialog in its edit mode, while dialogs can be
// shown; else the command line). 1 when the hatch was rebuilt, else 0.
int hatch_edit_command(int flag);

// What the edit dialog works on: the current hatch settings hold the hatch's pattern, which the
// dialog changes in place; the seed point (normal frame) and whether the hatch stays
// associative come and go through the record.
struct HatchEditDialogRecord {
  Point3 seed{};
  int associative = 1;
};
// Results of the edit dialog.
inline constexpr int kHatchEditCancelled = 0;
inline constexpr int kHatchEditApply = 1;
inline constexpr int kHatchEditNewSeed = 2;  // a new seed point was asked for: record it and open it again
inline constexpr int kHatchEditNotShown = -1;
using HatchEditDialogRunner = int (*)(HatchEditDialogRecord* record);
// The previous runner; null runs the command-line form always.
HatchEditDialogRunner set_hatch_edit_dialog_runner(HatchEditDialogRunner runner);
// The hatch picked for editing: its id, or null when the user ended the picking.
ObjectId pick_hatch_for_edit();

// Asks for a new seed point of the hatch being edited (491:7) with a cross on the screen at the
// present one (normal frame), which the answer replaces: 0 a point was given, -1 an empty answer
// (the seed stays), -2 a cancel.
int ask_seed_point(Point3* seed);
// The hatch's recorded seed point becomes the one given (normal frame): 0, or -1 when the hatch
// carries no association record.
int set_association_seed(ObjectId hatch, const Point3& seed);

// The dialog entry (215) and the command-line entry (227).
inline constexpr int kHatchEditCommandNumber = 215;
inline constexpr int kHatchEditLineCommandNumber = 227;
void install_hatch_edit_commands();

}  // namespace tracery
