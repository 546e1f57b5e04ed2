#include "core/drawing_file_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>

#include "core/event_services.h"
#include "foundation/base_services.h"
#include "drawing/header_section.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kNamesGroup = 44;
constexpr int kNotFoundId = 62;
constexpr int kNotADrawingId = 63;
constexpr int kDamagedStartId = 110;
constexpr int kNewerVersionId = 111;
constexpr int kDirectoryId = 112;
constexpr int kUnreadableId = 113;
constexpr int kEmptyId = 114;
constexpr int kLockExtensionLength = 4;
constexpr char kLockExtension[] = ".lck";

int g_lock_handle = -1;
std::string g_lock_drawing;
std::string g_lock_path;

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kNamesGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// A version text starts the file; its area is 12 bytes, zero-filled after the text.
bool looks_like_version_text(const unsigned char* bytes, int size) {
  return size >= 2 && bytes[0] == 'T' && bytes[1] == 'R';
}

}  // namespace

int classify_drawing_start(const unsigned char* bytes, int size) {
  if (size <= 0) return kDrawingEmpty;
  if (!looks_like_version_text(bytes, size)) return kDrawingNotADrawing;
  if (size < kDrawingProbeSize) return kDrawingDamagedStart;
  char text[kDrawingProbeSize] = {};
  std::memcpy(text, bytes, kDrawingProbeSize - 1);
  // The record format names itself by its own text and two version digits (14 to 18 are read).
  if (std::strncmp(text, "TRACERY-RF", 10) == 0 && text[10] >= '0' && text[10] <= '9' && text[11] >= '0' &&
      text[11] <= '9') {
    const int version = (text[10] - '0') * 10 + (text[11] - '0');
    return version >= 14 && version <= 18 ? kDrawingRecordFormat : kDrawingNotADrawing;
  }
  const int index = file_version_index(text);
  if (index < 0) {
    // A version text of this program's family that this version does not know.
    return std::strncmp(text, kCurrentVersionText, 4) == 0 ? kDrawingNewerVersion : kDrawingNotADrawing;
  }
  return index >= kCurrentVersionIndex ? kDrawingObjectMap : kDrawingRecordFormat;
}

int probe_drawing_file(const char* path) {
  if (!path || !*path) return kDrawingNotFound;
  const int attributes = path_file_attributes(path);
  if (!(attributes & kFileExists)) return kDrawingNotFound;
  if (attributes & kFileDirectory) return kDrawingIsDirectory;
  errno = 0;
  const int handle = file_open(path, O_RDONLY | O_CLOEXEC, 0);
  if (handle < 0) return errno == ENOENT ? kDrawingNotFound : kDrawingUnreadable;
  unsigned char bytes[kDrawingProbeSize];
  int got = 0;
  while (got < kDrawingProbeSize) {
    const ssize_t n = file_read(handle, bytes + got, static_cast<size_t>(kDrawingProbeSize - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file_close(handle);
      return kDrawingUnreadable;
    }
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  file_close(handle);
  return classify_drawing_start(bytes, got);
}

void report_drawing_file_problem(int kind, const char* path) {
  switch (kind) {
    case kDrawingNotADrawing: print_line_with(kNotADrawingId, path); break;
    case kDrawingIsDirectory: print_line_with(kDirectoryId, path); break;
    case kDrawingDamagedStart: print_line_with(kDamagedStartId, path); break;
    case kDrawingNotFound: print_line_with(kNotFoundId, path); break;
    case kDrawingNewerVersion: print_line_with(kNewerVersionId, path); break;
    case kDrawingUnreadable: print_line_with(kUnreadableId, path); break;
    case kDrawingEmpty: print_line_with(kEmptyId, path); break;
    default: break;
  }
}

int open_drawing_file_checked(const char* path, int quiet) {
  const int kind = probe_drawing_file(path);
  if (kind != kDrawingObjectMap && kind != kDrawingRecordFormat && !quiet) report_drawing_file_problem(kind, path);
  return kind;
}

void lock_file_path(const char* drawing_path, char* out, int size) {
  if (!out || size <= 0) return;
  std::string path = drawing_path ? drawing_path : "";
  const size_t directory = path_directory_length(path.c_str());
  const char* point = path_extension_point(path.c_str() + directory);
  if (point) path.resize(static_cast<size_t>(point - path.c_str()));
  if (path.size() + kLockExtensionLength >= static_cast<size_t>(size)) {
    out[0] = '\0';
    return;
  }
  path += kLockExtension;
  copy_text_bounded(out, path.c_str(), static_cast<size_t>(size) - 1);
}

namespace {

// Opens and locks the lock file of the path: the handle (>= 0), or -2 when another session
// holds it, -1 when it cannot be made.
int lock_handle_for(const char* drawing_path, std::string* lock_path) {
  char path[4096];
  lock_file_path(drawing_path, path, sizeof path);
  if (!path[0]) return -1;
  *lock_path = path;
  // A lock taken on a file that its holder removed in the meantime is taken again on the new one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int handle = file_open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (handle < 0) return -1;
    const int locked = file_advisory_lock(handle, 1);
    if (locked != 0) {
      file_close(handle);
      return locked == 1 ? -2 : -1;
    }
    if (path_file_attributes(path) & kFileExists) return handle;
    file_close(handle);
  }
  return -1;
}

}  // namespace

int take_drawing_lock(const char* drawing_path) {
  if (!drawing_path || !*drawing_path) return -1;
  if (g_lock_handle >= 0 && g_lock_drawing == drawing_path) return 0;
  std::string lock_path;
  const int handle = lock_handle_for(drawing_path, &lock_path);
  if (handle == -2) return 1;
  if (handle < 0) return -1;
  release_drawing_lock();
  g_lock_handle = handle;
  g_lock_drawing = drawing_path;
  g_lock_path = lock_path;
  return 0;
}

void release_drawing_lock() {
  if (g_lock_handle < 0) return;
  // Removed while still held, so that no other session takes the lock of a file about to go.
  file_remove(g_lock_path.c_str());
  file_close(g_lock_handle);
  g_lock_handle = -1;
  g_lock_drawing.clear();
  g_lock_path.clear();
}

const char* held_drawing_lock() { return g_lock_handle >= 0 ? g_lock_drawing.c_str() : nullptr; }

int drawing_locked_elsewhere(const char* drawing_path) {
  if (!drawing_path || !*drawing_path) return 0;
  if (g_lock_handle >= 0 && g_lock_drawing == drawing_path) return 0;
  char path[4096];
  lock_file_path(drawing_path, path, sizeof path);
  if (!path[0] || !(path_file_attributes(path) & kFileExists)) return 0;
  const int handle = file_open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (handle < 0) return 0;
  // A shared lock conflicts only with a holder's exclusive one.
  const int locked = file_advisory_lock(handle, 0);
  file_close(handle);
  return locked == 1 ? 1 : 0;
}

int take_file_lock(const char* drawing_path) {
  if (!drawing_path || !*drawing_path) return -1;
  std::string lock_path;
  const int handle = lock_handle_for(drawing_path, &lock_path);
  return handle >= 0 ? handle : handle == -2 ? -2 : -1;
}

void release_file_lock(int handle, const char* drawing_path) {
  if (handle < 0) return;
  char path[4096];
  lock_file_path(drawing_path, path, sizeof path);
  // Removed while still held, as the session's own lock is.
  if (path[0]) file_remove(path);
  file_close(handle);
}

void adopt_drawing_lock(int handle, const char* drawing_path) {
  if (handle < 0 || !drawing_path) return;
  char path[4096];
  lock_file_path(drawing_path, path, sizeof path);
  release_drawing_lock();
  g_lock_handle = handle;
  g_lock_drawing = drawing_path;
  g_lock_path = path;
}

int retake_drawing_lock(const char* drawing_path) {
  if (!drawing_path || g_lock_handle < 0 || g_lock_drawing != drawing_path) return -1;
  // The lock holds the file it was taken on: when the name now leads elsewhere (the file was
  // removed, or replaced by another session), the lock no longer keeps anyone out.
  struct stat held {}, named {};
  const bool same = file_handle_status(g_lock_handle, &held) == 0 && file_status(g_lock_path.c_str(), &named, 0) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  if (same) {
    const int locked = file_advisory_lock(g_lock_handle, 1);
    return locked == 0 ? 0 : locked == 1 ? 1 : 2;
  }
  std::string lock_path;
  const int handle = lock_handle_for(drawing_path, &lock_path);
  if (handle < 0) return handle == -2 ? 1 : 2;
  // The old handle locks a file without that name now: closed without removing the name.
  file_close(g_lock_handle);
  g_lock_handle = handle;
  g_lock_path = lock_path;
  return 0;
}

int g_file_locking = -1;

namespace {
// The environment's TRACERY_FILE_LOCKING: 0 "0", 1 any other value, -1 not set.
int environment_file_locking() {
  const char* value = get_environment_value("TRACERY_FILE_LOCKING");
  if (!value) return -1;
  return std::strcmp(value, "0") == 0 ? 0 : 1;
}
}  // namespace

int file_locking_enabled() {
  if (g_file_locking < 0) {
    const int environment = environment_file_locking();
    g_file_locking = environment < 0 ? 1 : environment;
  }
  return g_file_locking;
}

void apply_stored_file_locking(int stored) {
  const int environment = environment_file_locking();
  g_file_locking = environment >= 0 ? environment : (stored ? 1 : 0);
}

void reset_drawing_file_check_state() {
  release_drawing_lock();
  g_file_locking = -1;
}
TR_REGISTER_STATE_RESET(reset_drawing_file_check_state, kResetRankProgram)

}  // namespace tracery
