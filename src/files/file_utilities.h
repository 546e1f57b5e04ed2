#pragma once
// The file utilities command: a numbered menu on the command line that lists files matching a
// pattern, deletes and renames files, copies one file to another, removes the lock files that
// drawing sessions keep beside the drawings they have open, and removes what interrupted saves
// left.
//
// Patterns are matched by the C library's pattern matcher (never by a shell): '*', '?' and
// '[set]' in the file-name part; a pattern naming a directory stands for every file in it.
// Nothing is deleted, renamed or written over while a drawing session holds the file's lock, and
// a copy never writes into its source: "the same file" is decided by device and inode (so a hard
// link or a symbolic link to the source is refused) without touching either file. A copy writes
// through the safe replacement, so that a failed copy leaves the destination as it was; an
// existing destination is replaced only when the user agrees, and neither a copy nor a rename
// takes the name of the drawing being edited (files/output_target). A seventh choice names the
// files that interrupted saves left beside their drawings and removes those the user agrees to.
//
// The dialog variant (when file dialogs are wanted and dialogs can be shown) takes the file name
// or pattern, and the new name of a rename or copy, in edit tiles of its own, since this system
// has no file dialogs: its buttons list, copy, rename, delete and unlock with the same checks as
// the menu, show the outcome in the dialog and ask their questions in an alert with Yes and No.
// Listings on the command line are not paged.
#include <string>
#include <vector>

namespace tracery {

// One enumeration of the files a pattern matches.
struct FileEnumeration {
  int wildcard = 0;       // the pattern named no single file (no file-name part, or a wildcard)
  std::string directory;  // the directory of the pattern, as a full path
  int count = 0;          // files handled by the operation
  int column = 0;         // the listing's column
  std::vector<std::string> names;  // the matches, full paths, sorted
  size_t next = 0;
};

// The lock of a file, as query_file_lock finds it.
constexpr int kLockHeldHere = -7;       // this session's drawing holds it
constexpr int kLockNotOrdinary = -4;    // something that is not an ordinary file has the lock's name
constexpr int kLockNone = -3;           // no lock file
constexpr int kLockUnreadable = -2;     // the lock file cannot be examined
constexpr int kLockLeftOver = -1;       // a lock file that no session holds
constexpr int kLockHeldElsewhere = 0;   // another running session holds it

struct FileLockInfo {
  std::string lock_path;
  std::string owner;  // the user who owns the lock file
  std::string when;   // its time, "YYYY-MM-DD HH:MM" local time
};

// The lock state of the file of that full path (a lock file's own path names itself).
int query_file_lock(const char* path, FileLockInfo* info);

// 1 when the pattern could be resolved (its matches are then in the enumeration); 0 after
// message (175, 37).
int begin_file_enumeration(FileEnumeration* e, const char* pattern);
// 1 with the next match (its full path with with_directory, else its file name); 0 at the end.
int next_enumerated_file(FileEnumeration* e, std::string* name, int with_directory);

// 0 when the file may be used for the operation (question: its verb, for the messages); -1 after
// reporting why not. mode 1 lets the drawing of this session through (reading it is harmless).
int check_file_unlocked(const char* path, const char* question, int mode, int dialog);
// 1 (after message (175, 40)) when the name holds one of the characters.
int refuse_wildcards(const char* name, const char* characters);

// The operations of the menu. default_pattern non-empty: a directory is asked for and the
// pattern applied in it; otherwise pattern is listed as it is.
void list_files(FileEnumeration* e, const char* pattern, const char* default_pattern);
void delete_files(FileEnumeration* e, int dialog);
void unlock_files(FileEnumeration* e, int dialog);
// The files that saves cut off left beside their targets (the new files they had not renamed
// yet): each enumerated one is named with its drawing and removed when the user agrees; one
// whose drawing another session holds stays (that session may be saving it). Counts the removed.
void remove_interrupted_save_files(FileEnumeration* e, int dialog);
// Asks for a source and a destination and copies: the text to show (empty after a cancel).
std::string copy_file(void* dialog);

// The dialogs and the help topic of the command.
inline constexpr char kFileUtilitiesDialogName[] = "file_utilities";
inline constexpr char kFileQuestionDialogName[] = "file_question";
inline constexpr char kFileUtilitiesHelpTopic[] = "FILES";
// The help button of the dialog: the command's topic of the help file.
void file_utilities_help();

// dialog: the dialog variant is wanted (it runs when dialogs can be shown; otherwise the menu).
int file_utilities_command(int dialog);
void install_file_utilities_command();

}  // namespace tracery
