#pragma once
// Saving and closing the current drawing: the save requests of the commands and of the automatic
// save, the quit command, and the end of a drawing's editing session.
//
// Provisional: the least of the drawing-file commands. A save writes the whole database to the
// drawing's file (beside it first, then renamed over it); the save-as dialog, backups and the
// save options come with the full commands.
namespace tracery {

// Ends the drawing's editing session; flag 1 (end and quit) also lets the drawing go.
void close_drawing(int flag);
// The quit command: flag 0 (the end command) saves the changes first; flag 1 asks whether to
// save them. 0 when the program is to end, 1 to stay.
int quit_command(int flag);
// Saves the drawing as the mode asks: 6 the automatic save, 4 under a new name (asked), any
// other to the drawing's own name (asked while it is unnamed). Afterwards g_drawing_modified is
// 0 when the drawing was saved (the automatic save leaves it as it is).
void request_save(int mode, int reason);
// The save command.
void save_command();
// Writes the automatic-save file; 0 on success. *path (may be null) names the file, valid until
// the next call.
int write_autosave_file(const char** path);

}  // namespace tracery
