/*
 * Keeps a list of file paths handed to the library and answers each request with a status number.
 * Callers come through runtime_file_library(), which gives the installed replacement or else
 * builds the Linux form at first need. Loading tests that the file opens; check, release, list and
 * queryName then work on the same list of paths.
 */
#include "platform/runtime_file_library.h"

#include <algorithm>
#include <memory>

#include "platform/file_streams.h"
#include "platform/state_reset.h"

namespace tracery {

int runtime_status_succeeded(int status) {
  // A bare 100 is no success: it becomes -4900, just as 5004 becomes 4.
  const long long reduced = status >= 0 ? static_cast<long long>(status) - 5000 : static_cast<long long>(status) + 5000;
  return reduced == 100 ? 1 : 0;
}

namespace {

bool readable(const char* path) {
  Stream* stream = path && *path ? stream_open(path, "rb") : nullptr;
  if (!stream) return false;
  stream_close(stream);
  return true;
}

std::unique_ptr<LinuxRuntimeFileLibrary> g_linux_library;
RuntimeFileLibrary* g_library = nullptr;

}  // namespace

int LinuxRuntimeFileLibrary::loadFile(const char* path, int flag) {
  if (!readable(path)) return kRuntimeStatusNotFound;
  // Without bit 0 a readable file still answers success but is not remembered. Paths are compared
  // as text, so two spellings of one file make two entries.
  if (flag & 1 && std::find(loaded_.begin(), loaded_.end(), path) == loaded_.end()) loaded_.push_back(path);
  return kRuntimeStatusOk;
}

int LinuxRuntimeFileLibrary::chooseName(const char*, char* name, size_t size) {
  if (name && size) name[0] = '\0';
  return kRuntimeStatusTyped;
}

int LinuxRuntimeFileLibrary::runFile(const char*) { return kRuntimeStatusNotAvailable; }

int LinuxRuntimeFileLibrary::runOperation(int operation) {
  switch (operation) {
    case kRuntimeCheck:
      loaded_.erase(std::remove_if(loaded_.begin(), loaded_.end(), [](const std::string& p) { return !readable(p.c_str()); }),
                    loaded_.end());
      return kRuntimeStatusOk;
    case kRuntimeRelease:
      loaded_.clear();
      return kRuntimeStatusOk;
    case kRuntimeList:
      // A copy: later loads or a release do not show in listedFiles() until the next List.
      listed_ = loaded_;
      return kRuntimeStatusOk;
    default:
      return kRuntimeStatusNotAvailable;
  }
}

int LinuxRuntimeFileLibrary::queryName(const char* name, int* answer) {
  if (answer) *answer = name && std::find(loaded_.begin(), loaded_.end(), name) != loaded_.end() ? 1 : 0;
  return kRuntimeStatusOk;
}

RuntimeFileLibrary* runtime_file_library() {
  if (g_library) return g_library;
  if (!g_linux_library) g_linux_library = std::make_unique<LinuxRuntimeFileLibrary>();
  return g_linux_library.get();
}

RuntimeFileLibrary* set_runtime_file_library(RuntimeFileLibrary* library) {
  // Asked before the switch, so the result is never null: the Linux form is made here if need be.
  RuntimeFileLibrary* previous = runtime_file_library();
  g_library = library;
  return previous;
}

void reset_runtime_file_library_state() {
  // An installed library is only forgotten, not deleted; the Linux form is destroyed, and pointers
  // to it end here.
  g_library = nullptr;
  g_linux_library.reset();
}
TR_REGISTER_STATE_RESET(reset_runtime_file_library_state, kResetRankPlatform)

}  // namespace tracery
