#pragma once
// Saving the current drawing in the drawing-file format: every save the program asks for (the
// SAVE, SAVEAS and QUICKSAVE commands, the save answers of the end, quit, new and open
// questions) and the automatic save.
//
// A save writes the whole database through replace_file_safely: the new drawing takes the
// file's name only when all of it is on disk, so a failed save leaves the old file as it was,
// says why, and leaves the drawing marked modified (the caller's question comes again and
// nothing is lost). A save onto the drawing's own file keeps the previous file as the backup
// (the drawing's name with the backup extension). Success clears the modified word; the
// automatic save writes its own file and leaves the word alone, since the drawing's file still
// lacks the changes.
//
// Before anything is written a save takes the target's lock: onto the drawing's own file the
// session's lock (taken again when it was let go), onto another file that file's lock, which
// the drawing keeps when it takes the name; a file another session holds is refused with a
// message. A device with less room than the smallest drawing refuses the save before anything
// is written, and the new file may not grow past the room that was free.
#include <cstddef>

#include "store/status.h"

namespace tracery {

// Save modes of request_drawing_save.
inline constexpr int kSaveAskName = 4;    // SAVEAS: asks for the name, the drawing takes it
inline constexpr int kSaveDrawing = 5;    // SAVE: the drawing's name (asked when it has none)
inline constexpr int kSaveAutomatic = 6;  // the automatic-save file
inline constexpr int kSaveCurrent = 8;    // QUICKSAVE and the questions: as SAVE

// The extension of a drawing's backup.
inline constexpr const char kBackupExtension[] = "bak";

// Saves the drawing as the mode asks; the reason (14 a command, 15 end, 16 quit, 27 before
// open, 28 before new) is not needed by this save. g_drawing_modified is 0 afterwards when the
// drawing was saved to its file.
void request_drawing_save(int mode, int reason);
// Writes the automatic-save file; 0 on success. *path (may be null) names the file.
int write_autosave_drawing(const char** path);

// Saves the current database to a full path. With same_file the previous file is kept as the
// backup (printed), and the incremental save is tried first: it is taken when the file is the
// drawing's own as last read or saved and little changed, else the full save runs. A failure
// prints why and that the file on disk is unchanged. The save's
// status (74 without a current database).
Status save_current_drawing_to(const char* path, int same_file);

// The backup name of a drawing file: its extension replaced by the backup extension (added when
// it has none). 0, or -1 when it does not fit into size bytes.
int drawing_backup_name(const char* path, char* out, size_t size);
// The automatic-save file of the current drawing, a full path: the file this session made for
// the drawing's session, else the first name it would try: the drawing's base name (or
// "unnamed") with ".autosave" and the drawing extension, in the temporary directory, else the
// drawing's directory, else the working directory. A session writes only a file it made itself
// (created new, never one another session or an earlier one left there): when the first name
// is taken it tries "<base>-2.autosave.<ext>" and on, so that two unnamed drawings, or two
// drawings of one name in different folders, never write over each other's file. The text
// stays valid until the next call.
const char* autosave_file_name();

// Removes what saves of the drawing file that were cut off left beside it (the new files they
// had not renamed yet) and says so. Only while this session holds the file's lock.
void remove_interrupted_saves(const char* path);

// Saves the current drawing as a record-format file at a full path: the progress and result
// lines, the backup for a save onto the drawing's own file. The drawing keeps its name and its
// modified word (the record format may not hold everything the drawing holds). The save's status:
// 71 when the target check refuses it (said why, nothing written). With file locking on
// (file_locking_enabled) another file is saved only under its lock, taken for the save and let go
// after it (another session's lock, a lock file that cannot be made or locked, or a file that
// cannot be written refuses the save); the drawing's own file only while the session holds its
// drawing lock, which is taken again before the save and after it. With locking off no lock is
// asked for and a file that cannot be written is refused.
//
// The locks are the advisory locks of the lock files beside the drawings (core/drawing_file_check):
// the drawing file itself is replaced by a rename on every save, so a lock on the file would stay
// with the old file, while the lock file keeps its name; and a lock held by an open file
// description dies with its session, so a session that ends abruptly leaves no lock behind.
Status save_record_format_to(const char* path, int same_file);
// The status sent to a linked application before a record-format save is written.
inline constexpr int kRecordSaveNotification = 14;
// The record-format save command (command 174): asks for the name, and asks before replacing
// an existing file.
int record_format_save_command(int number, const char* variable_name);
void install_record_format_save_command();

void reset_drawing_save_state();

}  // namespace tracery
