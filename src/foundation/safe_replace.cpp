#include "foundation/safe_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base_services.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

// New names tried before the replacement gives up (each one is taken by something else).
constexpr unsigned kNewNameTries = 1000;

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
  const int length = std::snprintf(out, size, "%s.%u.saving", path, number);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    out[0] = '\0';
    return -1;
  }
  return 0;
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
