#include "platform/safe_replace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_streams.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

// New names tried before the replacement gives up (each one is taken by something else).
constexpr unsigned kNewNameTries = 1000;
constexpr char kNewFileEnding[] = ".saving";
// The check number that stands for the cut-off part of a long name: "~" and 16 hex digits.
constexpr size_t kCheckNumberLength = 17;

// A 64-bit FNV-1a check number of the text.
uint64_t check_number_of(const char* text) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    h ^= *c;
    h *= 1099511628211ull;
  }
  return h;
}

// The longest ending of a new name: the highest number tried and the ending.
constexpr size_t kLongestNewNameEnding = 4 + sizeof kNewFileEnding - 1;

// The part of a new file's name before its number, the same for every number: the target's
// path, or, when the file name and the longest ending would not fit into one name, its first
// part (cut between characters) and the check number of the whole file name.
std::string replacement_stem_of(const char* path) {
  const char* name = path_file_name_part(path);
  const size_t directory = static_cast<size_t>(name - path);
  if (std::strlen(name) + kLongestNewNameEnding <= kLongestFileName) return path;
  size_t keep = kLongestFileName - kLongestNewNameEnding - kCheckNumberLength;
  // Not inside a character of several bytes.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  char check[24];
  std::snprintf(check, sizeof check, "~%016llx", static_cast<unsigned long long>(check_number_of(name)));
  return std::string(path, directory + keep) + check;
}

int fail(ReplaceOutcome* outcome, int step, int error) {
  outcome->step = step;
  outcome->error = error;
  return step;
}

// The permissions a file gets that is made new: 0666 less the process's umask.
unsigned new_file_permissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

// Creates a new file of the first free name for path: its handle, or -1 with errno.
int create_new_beside(const char* path, std::string* name) {
  char text[kMaxPathText + 1];
  for (unsigned n = 0; n < kNewNameTries; ++n) {
    if (replacement_file_name(path, n, text, sizeof text) != 0) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int handle = file_open(text, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle >= 0) {
      *name = text;
      return handle;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Copies the old file into a new file beside it (for a file system without hard links): 0 with
// the copy's name, or -1 with errno (nothing is left behind).
int copy_beside(const char* path, unsigned permissions, std::string* name) {
  const int from = file_open(path, O_RDONLY | O_CLOEXEC, 0);
  if (from < 0) return -1;
  const int to = create_new_beside(path, name);
  if (to < 0) {
    const int error = errno;
    file_close(from);
    errno = error;
    return -1;
  }
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t got = file_read(from, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got && !error;) {
      const ssize_t put = file_write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) error = put < 0 ? errno : EIO;
      else done += put;
    }
    if (error) break;
  }
  if (!error && file_sync(to) != 0) error = errno;
  if (file_close(to) != 0 && !error) error = errno;
  file_close(from);
  if (!error && file_set_mode(name->c_str(), permissions) != 0) error = errno;
  if (error) {
    file_remove(name->c_str());
    errno = error;
    return -1;
  }
  return 0;
}

// Gives the old file a second name beside it: a hard link, else a copy. 0 with the name.
int second_name_of(const char* path, unsigned permissions, std::string* name) {
  char text[kMaxPathText + 1];
  for (unsigned n = 0; n < kNewNameTries; ++n) {
    if (replacement_file_name(path, n, text, sizeof text) != 0) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (file_link(path, text) == 0) {
      *name = text;
      return 0;
    }
    if (errno == EEXIST) continue;
    // No hard links here (or not for this file): the old bytes are copied instead.
    if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP || errno == ENOSYS)
      return copy_beside(path, permissions, name);
    return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int replacement_file_name(const char* path, unsigned number, char* out, size_t size) {
  if (!path || !out || size == 0) return -1;
  char ending[32];
  std::snprintf(ending, sizeof ending, ".%u%s", number, kNewFileEnding);
  const std::string stem = replacement_stem_of(path);
  const int length = std::snprintf(out, size, "%s%s", stem.c_str(), ending);
  if (stem.empty() || length < 0 || static_cast<size_t>(length) >= size) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}

int replacement_file_stem(const char* path, std::string* stem) {
  if (!path) return 0;
  const size_t length = std::strlen(path);
  const size_t ending = sizeof kNewFileEnding - 1;
  if (length <= ending || std::strcmp(path + length - ending, kNewFileEnding) != 0) return 0;
  size_t digits_start = length - ending;
  while (digits_start > 0 && path[digits_start - 1] >= '0' && path[digits_start - 1] <= '9') --digits_start;
  if (digits_start == length - ending || digits_start < 2 || path[digits_start - 1] != '.') return 0;
  const size_t stem_length = digits_start - 1;
  if (path[stem_length - 1] == '/') return 0;
  if (stem) stem->assign(path, stem_length);
  return 1;
}

int remove_stale_replacement_files(const char* path) {
  if (!path || !*path) return 0;
  // Every new name of the target has the same stem: the name of number 0 gives it.
  char first[kMaxPathText + 1];
  std::string stem;
  if (replacement_file_name(path, 0, first, sizeof first) != 0 || !replacement_file_stem(first, &stem)) return 0;
  std::string pattern;
  for (const char c : stem) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += ".*";
  pattern += kNewFileEnding;
  glob_t found{};
  const int searched = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
  if (searched != 0) {
    globfree(&found);
    return searched == GLOB_NOMATCH ? 0 : -1;
  }
  int removed = 0;
  for (size_t i = 0; i < found.gl_pathc; ++i) {
    const char* name = found.gl_pathv[i];
    std::string its_stem;
    if (!replacement_file_stem(name, &its_stem) || its_stem != stem) continue;
    struct stat st {};
    if (file_status(name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (file_remove(name) == 0) ++removed;
  }
  globfree(&found);
  return removed;
}

void ignore_write_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

int64_t free_space_for(const char* path) {
  uint64_t bytes = 0;
  if (!path || file_free_space(path, &bytes) != 0) return -1;
  return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

int replace_file_safely(const char* path, const char* backup, ReplaceWriter writer, void* context,
                        ReplaceOutcome* outcome) {
  return replace_file_within_space(path, backup, 0, writer, context, outcome);
}

int replace_file_within_space(const char* path, const char* backup, uint64_t needed, ReplaceWriter writer,
                              void* context, ReplaceOutcome* outcome) {
  ReplaceOutcome local;
  if (!outcome) outcome = &local;
  *outcome = ReplaceOutcome{};
  if (!path || !*path || !writer) return fail(outcome, kReplaceRefused, EINVAL);

  // The old file: its permissions pass to the new one. Only an ordinary file is replaced.
  struct stat old_file {};
  bool old_exists = false;
  if (file_status(path, &old_file, 1) == 0) {
    if (S_ISDIR(old_file.st_mode)) return fail(outcome, kReplaceRefused, EISDIR);
    if (!S_ISREG(old_file.st_mode)) return fail(outcome, kReplaceRefused, EINVAL);
    old_exists = true;
  } else if (errno != ENOENT) {
    return fail(outcome, kReplaceRefused, errno);
  }
  const unsigned permissions = old_exists ? static_cast<unsigned>(old_file.st_mode & 07777) : new_file_permissions();

  // The device's room, known before anything is made. A file system that does not keep the
  // count is written without a limit (a full device still shows as a failed write); any other
  // failure to ask refuses the replacement, as the calls after it would fail too.
  uint64_t room = 0;
  if (file_free_space(path, &room) == 0) {
    outcome->free_space = room > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(room);
    if (room < needed) return fail(outcome, kReplaceNoRoom, ENOSPC);
  } else if (errno != ENOSYS && errno != ENOTSUP) {
    return fail(outcome, kReplaceRefused, errno);
  }

  std::string fresh;
  const int handle = create_new_beside(path, &fresh);
  if (handle < 0) return fail(outcome, kReplaceCreate, errno);
  Stream* stream = stream_over_handle(handle, fresh.c_str(), "w+b");
  if (!stream) {
    const int error = errno;
    file_close(handle);
    file_remove(fresh.c_str());
    return fail(outcome, kReplaceCreate, error);
  }
  if (outcome->free_space >= 0) file_stream_set_limit(handle, outcome->free_space);

  int step = kReplaceDone;
  int error = 0;
  errno = 0;
  const int written = writer(stream, context);
  if (written != 0) {
    step = kReplaceWrite;
    // The stream keeps the error of its first failed call; errno may have moved on since.
    error = file_stream_error(handle) ? file_stream_error(handle) : errno;
    outcome->writer_result = written;
  }
  if (step == kReplaceDone && stream_sync(stream) != 0) {
    // Data still buffered that could not be written is a failed write (a full device shows
    // here); otherwise the system could not put the file on disk.
    const int failed_write = file_stream_error(handle);
    error = failed_write ? failed_write : errno;
    step = failed_write ? kReplaceWrite : kReplaceSync;
  }
  if (stream_close(stream) != 0 && step == kReplaceDone) {
    step = kReplaceSync;
    error = errno;
  }
  if (step == kReplaceDone && file_set_mode(fresh.c_str(), permissions) != 0) {
    step = kReplaceMode;
    error = errno;
  }
  std::string kept;
  if (step == kReplaceDone && backup && old_exists && second_name_of(path, permissions, &kept) != 0) {
    step = kReplaceBackup;
    error = errno;
  }
  if (step == kReplaceDone && file_rename(fresh.c_str(), path) != 0) {
    step = kReplaceRename;
    error = errno;
  }
  if (step != kReplaceDone) {
    file_remove(fresh.c_str());
    if (!kept.empty()) file_remove(kept.c_str());
    return fail(outcome, step, error);
  }
  outcome->replaced = 1;

  // The old file's second name becomes the backup only now, so that a failure before this
  // point kept the previous backup as well.
  if (!kept.empty()) {
    if (file_rename(kept.c_str(), backup) == 0) {
      outcome->backup_kept = 1;
    } else {
      outcome->backup_error = errno ? errno : EIO;
      file_remove(kept.c_str());
    }
  }
  if (file_sync_directory(path) != 0) return fail(outcome, kReplaceDirectorySync, errno);
  return kReplaceDone;
}

}  // namespace tracery
