#pragma once
// Finding files along directory lists, opening files with a retry question, and the work and
// temporary files of a run. Work files and unnamed temporary files live in the private work
// directory of the run (platform/work_dir.h), are created exclusively with mode 0600 and never
// through a symbolic link, and disappear with that directory at exit.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

// Longest path find_file copies out (the output buffer holds kMaxFoundPath + 1 bytes).
constexpr size_t kMaxFoundPath = 260;
// Longest work-file base name (without the extension).
constexpr size_t kMaxWorkBaseName = 19;
// Extension given to every work file, and the mode of work streams.
inline constexpr const char kWorkFileExtension[] = ".wrk";
inline constexpr const char kWorkStreamMode[] = "w+b";

// Flags of find_file beyond those of open_named_file (foundation/file_name_completion.h):
constexpr int kFindNoMessage = 0x2;       // do not report a file that was not found
constexpr int kFindRecordTried = 0x20;    // remember each directory tried (and name them when not found)
constexpr int kFindStartupExtra = 0x202;  // added to the flags for the start-up directory try

// Searches for a file and opens it with the mode. A name with a directory part (or one the path
// test says to take as it is) is first tried as given; then the start-up directory; then, while
// the search may go further, each directory of the null-terminated array of ';'-separated lists.
// On success *stream is the open stream and out_path (kMaxFoundPath + 1 bytes, may be null) the
// path found. 0 found, else the last open result; a name not found is reported unless flag 2.
int find_file(int flags, const char* name, const char* default_extension, const char* mode,
              Stream** stream, char* out_path, const char* const* directory_lists);

// 1 when the text is not empty and none of the first count texts equals it.
int text_not_in_list(const char* text, const char* const* texts, int count);
// 1 when complete_file_name accepts the name with these flags.
int file_name_is_valid(int flags, const char* name);

// Opens directory + name. When that fails and retry is 1 the user is asked whether to try again
// (a write or a read question after the mode); declining is a fatal error with message (221, 3).
Stream* open_with_retry(const char* name, const char* directory, const char* mode, int retry);
Stream* open_in_default_directory(const char* name, const char* mode, int retry);
// Opens the work file base_name + kWorkFileExtension in the private work directory. A mode that
// writes creates the file afresh (exclusively, mode 0600); a read mode opens an existing one.
// A base name with a '.' or longer than kMaxWorkBaseName is refused (null) after an assertion.
Stream* open_work_file(const char* base_name, const char* mode, int retry);
// open_work_file with kWorkStreamMode and retry on.
Stream* create_work_stream(const char* base_name);
// A new uniquely named temporary file with the prefix (no '.', fewer than 20 characters) in
// the directory, or in the private work directory when it is null. Removed when closed with
// close_temp_stream (or close_temp_stream_and_null). The file is always opened for update.
Stream* create_temp_file_in(const char* directory, const char* prefix, const char* mode, int retry);
Stream* create_unique_temp_file(const char* prefix, const char* directory, const char* mode, int retry);

// Kind 1: the temporary directory, else the default directory. Kind 0: the directory named by
// the temporary-directory setting (else the temporary, else the default directory), expanded to
// a full path. The text stays valid until the next call.
const char* get_temp_directory(int kind);

// A number that orders the modification times of files (months of 31 days); 0 when the file
// cannot be examined.
uint32_t file_time_stamp(const char* file_name);

// The directories the file helpers use. The default directory starts as the working directory;
// the start-up directory is the working directory when the program started; the temporary
// directory is the configured one (empty: the private work directory). Null or "" clears.
void set_default_directory(const char* directory);
const char* default_directory();
void set_startup_directory(const char* directory);
const char* startup_directory();
void set_temp_directory(const char* directory);
// Name of the setting that names the temporary directory for get_temp_directory(0).
inline constexpr const char kTempDirectorySetting[] = "TEMPPREFIX";

// The question asked when an open fails and retry is on: write is 1 when the mode writes.
// Returns non-zero to try again. The default asks on the terminal and declines when stdin is
// not one.
using RetryQuestion = int (*)(const char* path, int write);
RetryQuestion set_retry_question(RetryQuestion question);  // null restores the default

// Set by find_file's search when the user cancels the completion prompt; cleared at each search.
extern int g_find_file_cancelled;

void reset_file_search_state();

}  // namespace tracery
