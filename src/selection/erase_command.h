#pragma once
// The erase command: deletes the objects of a selection (or of the objects pre-selected at the
// command prompt) and keeps their ids in g_last_erased, from which the restore command brings
// the last erased objects back.
#include "foundation/disk_list.h"

namespace tracery {

extern TempList g_last_erased;
// Outside the selection: non-zero when a selection was prepared for the command beforehand (the
// existing previous selection is then erased unless objects are pre-selected). Null: none.
extern int (*g_prepared_selection_test)();

// 1 when the deletion ran, 0 when nothing was selected.
int erase_command();
int erase_command_entry();
// 1 when there is something to erase in g_previous_selection.
int select_for_erase();
// Erases every member of the previous selection and moves the list into g_last_erased.
void erase_previous_selection();
// The halves that the block-definition command reuses.
int select_into_previous();
void erase_selected_objects();

// Closes every selection set of the program (the running levels', the previous selection, the
// pre-selection and the last erased objects), releasing their references: run when the drawing
// whose entities they name goes.
void release_drawing_selection_sets();

// Installs the erase command into the command table.
void install_erase_command();

void reset_erase_command_state();

}  // namespace tracery
