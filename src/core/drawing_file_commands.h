#pragma once
// The drawing-file commands the command loop and the command table call: save requests, the
// quit command and the end of a drawing's editing session. They are built above the core (they
// work on the session the core keeps), so the core reaches them through this table, which the
// program installs at start-up.
namespace tracery {

class DatabaseFacade;

struct DrawingFileCommands {
  // Ends the drawing's editing session; flag 1 (end and quit) also lets the drawing go.
  void (*close_drawing)(int flag);
  // The quit command: flag 0 (the end command) saves the changes first; flag 1 asks whether to
  // save them. 0 when the program is to end, non-zero to stay.
  int (*quit_command)(int flag);
  // Saves the drawing as the mode asks: 6 the automatic save, 4 under a new name (asked), any
  // other to the drawing's own name. Afterwards g_drawing_modified is 0 when it was saved.
  void (*request_save)(int mode, int reason);
  // Writes the automatic-save file; 0 on success. *path (may be null) names the file.
  int (*write_autosave_file)(const char** path);
  // Opens a drawing file into a new database, not yet current: 0 with *out, or -1 after the
  // message of what is wrong with the file (recover: a damaged drawing is read with repairs).
  int (*open_database_file)(DatabaseFacade** out, const char* path, int recover);
  // The start of the editing session on the current database (start mode 0 opened, 1 new, 2
  // recovered); 0 when the session can run.
  int (*begin_editing_session)(int start_mode);
};

// Installs the commands (null takes them back). Until then each call reports that the service
// is missing and does nothing: a save is never reported as done.
void set_drawing_file_commands(const DrawingFileCommands* commands);

int drawing_file_commands_installed();

// Runs first when a drawing's session ends: the program installs the release of what names the
// drawing's entities outside its database (the selection sets), so that nothing refers to the
// entities of a drawing that has gone. Null: nothing to release.
extern void (*g_drawing_closing_hook)();
void reset_drawing_closing_hook_state();

void close_drawing(int flag);
int quit_command(int flag);
void request_save(int mode, int reason);
void save_command();
int write_autosave_file(const char** path);
// Without the commands: -1 (nothing is opened), and 0 (the session runs as it is).
int open_database_file_through_table(DatabaseFacade** out, const char* path, int recover);
int begin_editing_session_through_table(int start_mode);

}  // namespace tracery
