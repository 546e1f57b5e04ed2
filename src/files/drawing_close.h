#pragma once
// The end of a drawing's editing session: the quit commands, the close that the command table,
// the command loop and shut-down use, the close at exit with its save and the rotation of backup
// names, and the one close-down of the session's transient state that all of them share.
#include <cstdint>

namespace tracery {

struct CoordinateSystemRecord;

// How the next session is entered, as the close-down records it in g_session_reason
// (core/startup.h); the configuration's text is the one the session start recognises.
inline constexpr const char kQuitModeText[] = "QUIT";
inline constexpr const char kCloseModeText[] = "CLOSE";

// The exit question's answer without asking: 0x20 save, 0x10 (without 0x20) discard.
inline constexpr uint16_t kExitSaveUnasked = 0x20;
inline constexpr uint16_t kExitDiscardUnasked = 0x10;
extern uint16_t g_exit_save_policy;

// The references' housekeeping at quit, once the save question is settled: erases the
// references nothing uses. Installed at start-up; null: nothing is erased.
extern void (*g_references_discarded_at_close)();

// The quit commands (the core's quit_command reaches it through its table): a modified drawing is saved through the save request first (flag 1 asks
// whether to save, flag 0 saves); a save refused or cancelled keeps the session as it was and
// answers -1. Otherwise the session ends, every database is discarded and the answer is 0.
int quit_current_drawing(int flag);
// Ends the session (the core's close_drawing): both coordinate-system records return to the world, every database is
// discarded, the current coordinate system is the model-space one and tiled mode is on. Flag 1
// also settles a running script and lets the drawing's lock go; flag 0 leaves them.
void close_current_drawing(int flag);
// The close-down shared by every end of a session; records the mode text.
void end_session_state(const char* mode_text);
// A running script goes on into the next session; a suspended one is stopped.
void settle_script_at_close();
// The record becomes the world system; returns it.
CoordinateSystemRecord* reset_coordsys_record(CoordinateSystemRecord* record);

// The exit handler: a modified drawing is saved or discarded (asked unless the policy answers),
// and the session ends.
void close_at_exit();
// 1 save, 0 discard: the policy's answer, else the question's.
int ask_save_at_exit(const char* question);
// The exit question into the buffer (at least 256 bytes); returns it.
char* build_save_question(char* buffer, int size);
// Saves the drawing at exit: into a work file beside it first; then the older backup is moved
// aside, the drawing becomes the backup and the work file the drawing (or, when that cannot be
// done, the rescue file beside it). 0, or -1 when nothing could be written (the drawing's file is
// then as it was).
int save_at_exit(int keep);
// Frees the backup path's name: keep 0 removes the file; otherwise it is renamed to the first
// free name whose last two characters run "k1".."k9", "ka".."kz", "l1".. up to "zz" (removed
// when every one is taken). 1 when a file was moved or removed, else 0.
int move_aside_old_backup(const char* path, int keep);

void reset_drawing_close_state();

}  // namespace tracery
