#pragma once
// The select command: runs an object selection and leaves its result as the previous selection,
// which the editing commands that follow take with the Previous keyword. Nothing is changed; the
// selected objects are un-highlighted when the selection ends.
namespace tracery {

// The objects selected (0 when nothing was selected; the previous selection then stays).
int select_command();
// Installs select_command into the command table.
void install_select_command();

}  // namespace tracery
