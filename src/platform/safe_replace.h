#pragma once
// Replacing a file so that a failure never leaves less on disk than before: every save of a
// drawing (whatever its format) and every other file the program rewrites in place goes
// through replace_file_safely.
//
// The new content is written into a new file beside the target, created exclusively (never an
// existing file, never through a symbolic link) with permissions 0600, then flushed and put on
// disk. Only then does it get the old file's permissions (a new target: 0666 less the umask) and
// take the target's name by one rename, which replaces the old file in a single step. Until that
// rename the target is exactly as it was; the new file is removed on every failure. With a
// backup name, the old file is kept under that name as well: it gets a second name (a hard link,
// or a copy where the file system has none) before the rename, and that name replaces the old
// backup only after the new file is in place, so that a failed save keeps the old backup too.
// Last, the directory is put on disk so that the renames survive a power cut.
//
// The free space of the target's device is asked first: a replacement that needs more than is
// free is refused before anything is made, and the new file may not grow past what was free
// (a write past it fails as on a full device), so that a save never fills the device to the
// point where the rename or the next program has no room.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tracery {

struct Stream;

// The step a replacement stopped at (replace_file_safely's result).
enum ReplaceStep {
  kReplaceDone = 0,
  kReplaceRefused = 1,          // no name, or the target is a directory or a device
  kReplaceCreate = 2,           // the new file beside the target could not be made
  kReplaceWrite = 3,            // the writer failed (or a write of its data)
  kReplaceSync = 4,             // the data could not be put on disk, or the close failed
  kReplaceMode = 5,             // the old file's permissions could not be given to the new file
  kReplaceBackup = 6,           // the second name of the old file could not be made
  kReplaceRename = 7,           // the new file could not take the target's name
  kReplaceDirectorySync = 8,    // after the rename: the directory could not be put on disk
  kReplaceNoRoom = 9,           // less room on the device than the replacement needs (nothing made)
};

struct ReplaceOutcome {
  int step = kReplaceDone;   // the step that failed, kReplaceDone on success
  int error = 0;             // errno of the failing call; 0 when the writer failed on its own
  int writer_result = 0;     // the writer's result when it failed
  int replaced = 0;          // 1 once the new file holds the target's name
  int backup_kept = 0;       // 1 when the backup name holds the old file
  int backup_error = 0;      // errno when the backup name could not take the old file at the end
                             // (the new file is in place; the previous backup stays)
  int64_t free_space = -1;   // the bytes free on the device before the new file, -1 unknown
};

// Writes the new content into the stream (a new, empty file open for update, at position 0);
// 0 when everything was written, any other value is a failure that is handed back.
using ReplaceWriter = int (*)(Stream* stream, void* context);

// Replaces the file at path by what the writer writes; backup (null for none) is the name that
// keeps the old file when there was one. kReplaceDone, or the step that failed with the details
// in outcome (may be null). On every failure up to kReplaceRename the target and the old backup
// are exactly as before and nothing else is left behind; kReplaceDirectorySync comes after the
// rename (the new file is in place).
int replace_file_safely(const char* path, const char* backup, ReplaceWriter writer, void* context,
                        ReplaceOutcome* outcome);
// The same, refused with kReplaceNoRoom before anything is made when the device has fewer than
// needed bytes free (what the new content takes at the least).
int replace_file_within_space(const char* path, const char* backup, uint64_t needed, ReplaceWriter writer,
                              void* context, ReplaceOutcome* outcome);
// The bytes free on the device that would hold the file of that path, or -1 when the system
// cannot tell.
int64_t free_space_for(const char* path);

// The longest name of one file (a path's last part) that the file systems take.
inline constexpr size_t kLongestFileName = 255;

// The name of the nth new file tried for a target: "<path>.<n>.saving"; the replacement takes
// the first n from 0 up that names nothing yet. A target whose file name leaves no room for the
// ending keeps the first part of its name and a check number of the whole name in place of the
// rest: "<directory>/<first part>~<16 hex digits>.<n>.saving", so that every target has new
// names of its own that fit. 0 with the name in out, -1 when it does not fit into size bytes.
int replacement_file_name(const char* path, unsigned number, char* out, size_t size);
// 1 when the path has the form of a replacement's new file ("<stem>.<digits>.saving", the
// stem not empty), with the stem in *stem (may be null); 0 otherwise.
int replacement_file_stem(const char* path, std::string* stem);
// Removes the new files that replacements of the target left behind when they were cut off
// (an ordinary file of one of the target's new names; a link or a directory of such a name is
// left alone). Only a caller that keeps every other writer away from the target (its lock)
// may call it. The count removed, or -1 when the directory cannot be searched.
int remove_stale_replacement_files(const char* path);

// Makes a write past the file-size limit, or into a pipe nobody reads, fail with its error
// (EFBIG, EPIPE) instead of ending the process, so that a failed save goes the way of every
// failed save: the target as it was, the new file removed, the reason said.
void ignore_write_signals();

}  // namespace tracery
