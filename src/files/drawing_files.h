#pragma once
// Saving and closing the current drawing: the save requests of the commands and of the automatic
// save, the quit command, and the end of a drawing's editing session.
//
// Provisional: the least of the drawing-file commands. A save writes the whole database to the
// drawing's file (beside it first, then renamed over it); the save-as dialog, backups and the
// save options come with the full commands.
namespace tracery {

// Installs the drawing-file commands into the core's table (core/drawing_file_commands.h); the
// program does this at start-up.
void install_drawing_file_commands();

}  // namespace tracery
