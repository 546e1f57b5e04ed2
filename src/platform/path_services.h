#pragma once
// Path services of the platform: the directory separator, the naming rules of the file system
// and their registry, the resolver that turns a typed or stored file name into a full path, the
// file operations that the path-name objects use (delete, rename, attributes, the existence
// test), and the file calls: the one way by which the program reaches the operating system's
// files, with the test hook that makes any one of them fail.
//
// On Linux a full path is absolute, '/'-separated and lexically normalised ("." and ".." and
// doubled separators removed). Names written on other systems are accepted at the edge: a
// backslash is taken as a separator and a leading drive ("C:") is dropped. A leading "~/" is the
// user's home directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

struct stat;

namespace tracery {

inline constexpr char kPathSeparator = '/';
// Longest full path and longest single component these services produce or accept.
inline constexpr size_t kMaxPathText = 4095;
inline constexpr size_t kMaxPathComponent = 255;

// The platform's directory separator.
char path_separator();

// The naming rules of one file system.
class PathRules {
 public:
  virtual ~PathRules() = default;
  virtual const char* name() const = 0;
  // Non-zero when the text is a valid full path under these rules (flag 1: the path object
  // holds a directory).
  virtual int acceptPath(const char* text, int flag) const = 0;
  // Non-zero when the text is a valid extension (with or without its leading point).
  virtual int acceptExtension(const char* extension, int flag) const = 0;
  // Non-zero when two full paths name the same file as the file system sees it.
  virtual int samePath(const char* a, const char* b) const = 0;
};

// The rules of the native file system (name "posix"); never freed.
PathRules* native_path_rules();
// The registered rules of that name, or a new rules object made for it by the platform (and
// registered). A null or empty name gives the native rules.
PathRules* find_path_rules(const char* name);
// Registers rules owned by the caller, who keeps them alive while registered. 0 on success,
// 1 when rules of that name are registered already (nothing changes).
int register_path_rules(PathRules* rules);
// Forgets every registered rules object (the ones the platform made are freed), disarms the
// file-call fault, removes the observer and clears the call counts.
void reset_path_services_state();

// Kinds of a resolved path (the `kind` of a path-name object).
inline constexpr int kPathEmpty = 0;
inline constexpr int kPathFile = 1;       // an ordinary path: an ordinary file or nothing yet
inline constexpr int kPathDirectory = 2;  // an existing directory, or a text ending in a separator
inline constexpr int kPathPattern = 3;    // the file-name part holds '*', '?' or '['
inline constexpr int kPathSpecial = 4;    // an existing device, pipe or socket
// Kind 5 (openable only) is not produced by this platform.

// Resolver results.
inline constexpr int kResolveOk = 0;
inline constexpr int kResolveRefused = 1;  // null or empty text, or refused by the rules
inline constexpr int kResolveNoBase = 2;   // the base (or the current directory) is not usable

struct ResolvedPath {
  std::string text;         // the full path
  int kind = kPathEmpty;
  int has_directory = 0;    // the text named a directory part
  PathRules* rules = nullptr;
};

// Resolves a text against a base directory (null: the current directory). options and
// reserved are passed through from the callers and not needed by this platform.
int resolve_path_text(const char* text, const char* base, int options, int reserved,
                      ResolvedPath* out);

// The file-name part of a path text: a pointer into the text after its last separator.
const char* path_file_name_part(const char* text);
// The length of the directory part of a full path: up to its last separator, which is kept
// only for the root ("/a" gives 1, "/a/b" gives 2).
size_t path_directory_length(const char* text);
// The position of the extension's point in the file-name part starting at name, or null when
// there is none. A leading point (a hidden file) does not start an extension.
const char* path_extension_point(const char* name);

// A display form of a path of at most n characters: the leading component and the file-name
// part with "..." between them, or the tail of the file-name part after "...".
std::string path_display_form(const char* text, size_t n);

// File attribute bits.
inline constexpr int kFileExists = 1;
inline constexpr int kFileDirectory = 2;
inline constexpr int kFileOrdinary = 4;
inline constexpr int kFileReadOnly = 8;  // the file may not be written by this user
int path_file_attributes(const char* path);  // 0 when the file does not exist
int path_exists(const char* path);            // the path test: 1 when something has this name
int path_is_ordinary_file(const char* path);  // 1 for an existing ordinary file
int path_delete_file(const char* path);       // 1 when an ordinary file was deleted
// Renames a file; never replaces an existing file. 1 on success.
int path_rename(const char* from, const char* to);
// Opens a low-level handle with a stream mode text ("r", "w", "a", with '+' and 'b'; 'x' with
// "w": only a new file, never through a symbolic link); new files get mode 0666 less the
// umask. The handle, or -1.
int path_open_handle(const char* path, const char* mode);
// The current directory, or an empty text when it cannot be had.
std::string current_directory();

// ---- File calls -----------------------------------------------------------------------------
// Every call of the program to the operating system's files goes through these, so that a test
// can make any one of them fail. Each answers as the system call it stands for (the descriptor,
// the byte count, 0, or -1 with errno set) and is counted by kind.

enum FileCallKind {
  kFileCallAny = 0,  // every kind, for the counts and the fault hook
  kFileCallOpen,
  kFileCallRead,
  kFileCallWrite,
  kFileCallSeek,
  kFileCallSync,
  kFileCallClose,
  kFileCallTruncate,
  kFileCallLock,
  kFileCallStatus,         // stat, lstat, access
  kFileCallSetMode,
  kFileCallRename,
  kFileCallRemove,
  kFileCallDirectorySync,
  kFileCallLink,
  kFileCallKindCount
};

int file_open(const char* path, int flags, unsigned mode);  // open(2); mode for O_CREAT
ssize_t file_read(int handle, void* data, size_t size);
ssize_t file_read_at(int handle, void* data, size_t size, int64_t offset);  // pread(2); counts as a read
ssize_t file_write(int handle, const void* data, size_t size);
int64_t file_seek(int handle, int64_t offset, int origin);  // origin SEEK_SET, SEEK_CUR, SEEK_END
int file_sync(int handle);                                  // the file's data and size on disk
// The handle is closed whatever the answer; -1 tells that written data may be lost.
int file_close(int handle);
int file_truncate(int handle, int64_t length);
int file_lock(int handle, int operation);  // flock(2) operations
// An advisory lock of the whole file through fcntl(2), held by the open file description (a
// second open of the same file, in this process or another, conflicts with it); released when
// the handle is closed. 0 taken, 1 held elsewhere, -1 another failure.
int file_advisory_lock(int handle, int exclusive);
int file_status(const char* path, struct stat* out, int follow_links);
int file_handle_status(int handle, struct stat* out);  // fstat(2); counts as a status call
int file_access(const char* path, int how);  // access(2): R_OK, W_OK, F_OK
int file_set_mode(const char* path, unsigned mode);
int file_rename(const char* from, const char* to);  // replaces an existing file of the new name
int file_remove(const char* path);                  // an ordinary file, not a directory
// Creates a new file of a unique name, mode 0600, from the template (its six X's before the last
// suffix_length bytes replaced, in place): mkstemps(3). Counts as an open.
int file_create_unique(char* name_template, int suffix_length);
// A second name for an existing file (link(2)); never replaces a file of the new name.
int file_link(const char* existing, const char* new_name);
// Puts the directory that holds the path on disk (its entries, after a create or a rename).
int file_sync_directory(const char* path);

// A buffered stream over an open handle, mode as fopen's ("r", "w", "a", each with '+'); its
// reads, writes, seeks and its close go through the calls above. The stream owns the handle
// from then on (fclose closes it); null when the stream cannot be made (the handle stays open).
std::FILE* file_stream(int handle, const char* mode);
// Non-zero when a call made for the stream over the handle has failed, also one the stream went
// on without (a read ahead on a seek is dropped and the seek made plainly): what was written
// through it may not be what the caller wrote.
int file_stream_failed(int handle);
// The error number of the first call made for the stream over the handle that failed; 0 when
// none has (the caller's errno may have changed since).
int file_stream_error(int handle);
// Writes the bytes through the stream over the handle past its buffer, at the handle's place,
// as the stream writes its buffer (the limit and the record of failures apply): the count
// written (short on a failure), or -1 when no stream is over the handle. The caller flushes the
// stream first.
long long file_stream_write_through(int handle, const void* data, size_t size);
// Reads up to size bytes through the stream over the handle past its buffer, at the handle's
// place, as the stream fills its buffer (its position follows, failures are recorded): the
// count read (0 at the end), or -1 on a failure or when no stream is over the handle. The
// caller flushes the stream first.
long long file_stream_read_through(int handle, void* data, size_t size);

// Reads up to size bytes at the offset of the file under the stream over the handle, past the
// stream's buffer and without moving the handle (the failures are recorded as the stream's
// own): the count read (0 at the end), or -1 on a failure or when no stream is over the handle.
// The caller writes what the stream holds to write first.
long long file_stream_read_at(int handle, void* data, size_t size, int64_t offset);

// The most bytes the file under the stream over the handle may hold: a write through the
// stream that would take it past the limit is not made and fails with ENOSPC (negative: no
// limit). 0, or -1 when no stream is over the handle.
int file_stream_set_limit(int handle, int64_t limit);
// The bytes free for this process on the file system that holds the path (for a path that
// names nothing yet, its directory's): 0 with the count, or -1 with errno. A status call.
int file_free_space(const char* path, uint64_t* bytes);
// Test hook: the count file_free_space answers from now on (negative: the system's again).
void set_free_space_answer(int64_t bytes);

// Test hook: the nth call from now of the kind (kFileCallAny: of any kind) fails with the error
// number and is not made (a close still lets go of the handle). Fires once; n 0 disarms.
void set_file_call_fault(int kind, long n, int error);
// Sees every file call made (after the fault hook has had its say); null removes it.
using FileCallObserver = void (*)(int kind, int failed);
FileCallObserver set_file_call_observer(FileCallObserver observer);
// The calls made of a kind (kFileCallAny: of all kinds) since the counts were cleared.
long file_call_count(int kind);
void clear_file_call_counts();

}  // namespace tracery
