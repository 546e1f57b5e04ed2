#pragma once
// Saving and closing the current drawing: the save requests of the commands and of the automatic
// save, the quit command, and the end of a drawing's editing session.
//
// The saves themselves are files/drawing_save.h, the close and quit commands
// files/drawing_close.h; this unit puts them into the core's table.
namespace tracery {

// Installs the drawing-file commands into the core's table (core/drawing_file_commands.h); the
// program does this at start-up.
void install_drawing_file_commands();

}  // namespace tracery
