#pragma once
// The file services of a drawing session: what a file named as a drawing holds, judged by its
// first bytes and never by its extension, and the lock file kept beside an open drawing.
//
// The lock is an advisory lock (fcntl) on "<drawing without its extension>.lck" in the
// drawing's directory, held by this session's open of that file for as long as the drawing is
// open. A drawing whose lock another session holds opens read-only (when the user agrees) or
// not at all, and no new drawing is made under its name.
namespace tracery {

// What a file holds.
constexpr int kDrawingObjectMap = 0;     // a drawing of the current object-map format
constexpr int kDrawingRecordFormat = 1;  // a drawing of the record format (older versions)
constexpr int kDrawingNotADrawing = 2;
constexpr int kDrawingIsDirectory = 3;
constexpr int kDrawingDamagedStart = 4;  // begins like a drawing but its first record is cut off
constexpr int kDrawingNotFound = 5;
constexpr int kDrawingNewerVersion = 6;
constexpr int kDrawingUnreadable = 7;  // exists but cannot be opened for reading
constexpr int kDrawingEmpty = 8;

// The bytes that decide: the version text area and the byte after it.
constexpr int kDrawingProbeSize = 13;

// One of the kinds above for the file's first bytes (size of them given).
int classify_drawing_start(const unsigned char* bytes, int size);
// The kind of the file of that path.
int probe_drawing_file(const char* path);
// Prints the message of a kind that cannot be opened (2..8) with the path; nothing for 0 and 1.
void report_drawing_file_problem(int kind, const char* path);
// The kind of the file; every kind but 0 and 1 is reported first unless quiet.
int open_drawing_file_checked(const char* path, int quiet);

// The lock file's path of a drawing path.
void lock_file_path(const char* drawing_path, char* out, int size);
// Takes the lock of the drawing: 0 held (also when this session holds it already), 1 another
// session holds it, -1 the lock file cannot be made (the drawing may go on without a lock).
int take_drawing_lock(const char* drawing_path);
// The lock this session holds goes (its file removed first); nothing when none is held.
void release_drawing_lock();
// The drawing path whose lock this session holds, or null.
const char* held_drawing_lock();
// 1 when another session holds the drawing's lock; leaves this session's lock as it is.
int drawing_locked_elsewhere(const char* drawing_path);
// Takes the lock of a drawing file other than the session's own for a while (a save onto it):
// the lock's handle (>= 0), -2 when another session (or the session's own drawing lock) holds
// it, -1 when the lock file cannot be made.
int take_file_lock(const char* drawing_path);
// Lets a lock of take_file_lock go, its lock file removed first.
void release_file_lock(int handle, const char* drawing_path);
// Makes a lock of take_file_lock the session's drawing lock; the lock held before goes.
void adopt_drawing_lock(int handle, const char* drawing_path);

// Takes the session's drawing lock again before a save over the drawing's own file: 0 held (the
// lock file at its name is still the one this session locks, or it was gone or replaced and is
// locked anew), 1 another session holds it now, 2 it cannot be taken (the lock file cannot be made
// or locked), -1 the session holds no lock on that drawing.
int retake_drawing_lock(const char* drawing_path);

// The file-locking setting: 1 a save takes the lock of its target (and refuses a target whose
// lock it cannot take), 0 it checks only that the target can be written. The stored operating
// parameters set it when they load (apply_stored_file_locking), and an answer in their menu
// changes it at once. The environment's TRACERY_FILE_LOCKING, when set ("0" off, any other
// value on), overrides the stored setting for the session; with neither, locking is on.
extern int g_file_locking;
int file_locking_enabled();
// Puts the stored locking setting (0 off, else on) into effect unless TRACERY_FILE_LOCKING is set.
void apply_stored_file_locking(int stored);

void reset_drawing_file_check_state();

}  // namespace tracery
