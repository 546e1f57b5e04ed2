#pragma once
// Drawing sessions: the drawing that is open while the command loop runs, how a session begins
// (a new unnamed drawing, a new drawing of a name, or an existing drawing file) and the drawing's
// name.
//
// A drawing is opened through the drawing files' open (core/drawing_file_commands.h), which
// judges the file by its first bytes; a drawing opened for writing, or made under a name, holds
// its lock (core/drawing_file_check.h) while it is open. A new drawing's answer
// "name=prototype" chooses the prototype (nothing or "." after the sign: none).
//
// Provisional: the screen set-up of a later session, the name dialogs, code-page answers and the
// question about a directory that cannot take a lock file come with the full session start.
namespace tracery {

// Session kinds.
constexpr int kSessionOpen = 0;
constexpr int kSessionNewNamed = 1;
constexpr int kSessionNewUnnamed = 3;
// Session results: 0 a new drawing, 1 an opened drawing, 2 an opened read-only drawing, 3 a
// recovered drawing; -1 ask again, -2 the user cancelled.
constexpr int kSessionNew = 0;
constexpr int kSessionOpened = 1;
constexpr int kSessionReadOnly = 2;
// A drawing read with repairs (the recover command): its session begins with an audit that
// fixes what it finds, and it counts as changed.
constexpr int kSessionRecovered = 3;

// Begins a session of the kind. The start-up drawing (g_startup_drawing) is offered to the
// first call only; later calls ask for a name. *out_name gets a copy of the drawing's name (the
// caller frees it with mem_free). flag is 1 when the drawing was replaced by an import.
int begin_drawing_session(int kind, char** out_name, int flag);
// Replaces the current drawing by a new empty one, made as a new unnamed session makes it (from
// the prototype, else a fresh database): current, untouched (an import loads it whole) and
// unmodified, with an empty undo journal. Its name and lock are left to the next session, which
// begins on it (kCommandDrawingReplaced). 0, or -1 when no database could be made (the current
// drawing then stays; the message has been printed).
int replace_with_new_drawing();
// The editing session of the drawing begins with the loop's start value; negative ends the loop.
// The display's session start (the screen's view and the drawing drawn into it) runs first.
int start_editing_session(int start);
// The hook takes the start value: a drawing opened from its file (not a new one) may leave its
// first picture owed (display/owed_picture.h).
using SessionDisplayHook = void (*)(int start);
extern SessionDisplayHook g_session_display_hook;

// Runs after a drawing was opened from its file and made current (the references to other
// drawings are resolved again); null while none is installed.
using OpenedDrawingHook = void (*)();
extern OpenedDrawingHook g_opened_drawing_references_hook;

// The current drawing's file name (full path), or null while it is unnamed.
extern char* g_drawing_name;
// Set when the current drawing was opened read-only.
extern int g_drawing_read_only;
// Counts the drawings a session began on; the session start tells a new drawing from the loop
// starting again on the same one by it.
extern unsigned g_drawing_session_serial;
int drawing_is_unnamed();
// Names the current drawing (null: unnamed) and sets the drawing directory from it.
void set_drawing_name(const char* name);

// Completes a name with the extension and checks that its directory exists. 0 and the full
// name in out (size bytes), or -1 when it cannot name a file there; the message id (group 44)
// is printed unless quiet.
int find_file_on_path(const char* name, int message_id, const char* extension, char* out, int size, int quiet);

void reset_drawing_session_state();

}  // namespace tracery
