#pragma once
// The dialog forms of the boundary hatch and boundary commands. BOUNDARYHATCHDIALOG: the pattern (from the pattern file's list, by its
// picture, a user-defined or a custom one), its angle, spacing and scale, and buttons that
// close the dialog to pick points, select objects, remove islands, view the boundary's objects,
// preview the hatch or take the settings of a picked hatch and open it again; and the advanced
// options dialog (island detection, ray style, object kind, the
// boundary set, retained boundaries and the hatch style). A cancel takes away the preview and
// puts the settings back. BOUNDARY and BOUNDARYPOLYLINE: the same options (without retained
// boundaries and style) before the points are picked.
//
// The hatch edit command's dialog form is the same dialog in its edit mode: the pattern, its
// values and the associativity of the picked hatch, and a new seed point instead of the picks.
//
// The pattern and style pictures are drawn from the pattern definitions (dialogs/hatch_pictures.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracery {

struct BoundarySet;

inline constexpr const char kBoundaryHatchDialogName[] = "boundary_hatch";
inline constexpr const char kBoundaryOptionsDialogName[] = "boundary_options";
inline constexpr const char kBoundaryCommandOptionsDialogName[] = "boundary_command_options";
inline constexpr const char kHatchContinueDialogName[] = "hatch_continue";
inline constexpr int kBoundaryDialogMessageGroup = 492;

// Results of the options dialog.
inline constexpr int kOptionsCancelled = 0;
inline constexpr int kOptionsAccepted = 1;
inline constexpr int kOptionsSelectSet = 2;  // leave it to select a new boundary set, then reopen
inline constexpr int kOptionsNotShown = -1;

// What the caller gives the options dialog and gets back.
struct BoundaryOptionsRecord {
  BoundarySet* set = nullptr;
  int retain = 0;          // the first flag: keep the boundary objects
  int from_main = 1;       // opened from the boundary hatch dialog
  int selection_failed = 0;  // the last selection of a boundary set was cancelled
  int boundary_command = 0;  // the boundary command's variant (no retained boundaries, no style)
};

// The options dialog: kOptionsAccepted (settings stored), kOptionsCancelled, kOptionsSelectSet
// (the caller hides its dialog, runs select_new_boundary_set and opens this one again with
// reopen 1), or kOptionsNotShown.
int boundary_hatch_options_dialog(BoundaryOptionsRecord* record, int reopen);
// Selects a new boundary set on the command line: 1 taken, 0 cancelled or empty (the old set
// stays and the next opening says so).
int select_new_boundary_set(BoundaryOptionsRecord* record);

// The boundary hatch dialog on the set: 1 when a hatch was made, 0 when cancelled, -1 when the
// dialog cannot be shown (the command-line form runs instead).
int boundary_hatch_dialog(BoundarySet* set);

// The boundary hatch dialog in the edit mode of the hatch edit command, on the current hatch
// settings: kHatchEditApply, kHatchEditNewSeed after the seed point was asked for (the record
// holds it), kHatchEditCancelled (the settings put back), or kHatchEditNotShown.
struct HatchEditDialogRecord;
int hatch_edit_dialog(HatchEditDialogRecord* record);

// The options of the boundary command's dialog form: 1 go on to pick points, 0 cancelled, -1
// the dialog cannot be shown.
int boundary_command_dialog(BoundarySet* set);

// For tests: the pattern names the list shows and the one chosen.
std::vector<std::string> boundary_dialog_patterns();
// The objects the view-selections step shows highlighted now (for tests looking while it runs).
size_t boundary_dialog_highlighted();

void reset_boundary_dialogs_state();

}  // namespace tracery
