#include "platform/path_services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "platform/state_reset.h"

namespace tracery {

namespace {

// POSIX naming: a full path is absolute, at most kMaxPathText bytes, and no component is
// longer than kMaxPathComponent bytes. A directory and a file are named alike.
class PosixPathRules : public PathRules {
 public:
  explicit PosixPathRules(const char* name) : name_(name ? name : "") {}
  const char* name() const override { return name_.c_str(); }

  int acceptPath(const char* text, int) const override {
    if (!text || text[0] != '/') return 0;
    size_t length = std::strlen(text);
    if (length > kMaxPathText) return 0;
    size_t component = 0;
    for (const char* c = text; *c; ++c) {
      if (*c == '/') {
        component = 0;
      } else if (++component > kMaxPathComponent) {
        return 0;
      }
    }
    return 1;
  }

  int acceptExtension(const char* extension, int) const override {
    if (!extension) return 0;
    const char* e = *extension == '.' ? extension + 1 : extension;
    if (std::strchr(e, '/') || std::strchr(e, '.')) return 0;
    return std::strlen(e) < kMaxPathComponent ? 1 : 0;
  }

  int samePath(const char* a, const char* b) const override {
    if (!a || !b) return 0;
    struct stat sa{}, sb{};
    bool has_a = file_status(a, &sa, 1) == 0;
    bool has_b = file_status(b, &sb, 1) == 0;
    if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
    if (has_a != has_b) return 0;
    // Neither exists yet: the same text names the same future file.
    return std::strcmp(a, b) == 0 ? 1 : 0;
  }

 private:
  std::string name_;
};

PosixPathRules g_native_rules("posix");

struct RulesEntry {
  PathRules* rules;
  std::unique_ptr<PathRules> owned;  // set for the rules the platform made
};

std::vector<RulesEntry>& rules_registry() {
  static std::vector<RulesEntry> registry;
  return registry;
}

bool is_wildcard(char c) { return c == '*' || c == '?' || c == '['; }

// Joins the components of an absolute path text, dropping empty and "." components and
// letting ".." remove the one before it (never above the root).
std::string normalise_absolute(const std::string& text) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    std::string part = text.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  if (parts.empty()) return "/";
  std::string out;
  for (const std::string& part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

}  // namespace

char path_separator() { return kPathSeparator; }

PathRules* native_path_rules() { return &g_native_rules; }

PathRules* find_path_rules(const char* name) {
  if (!name || !*name || std::strcmp(name, g_native_rules.name()) == 0) return &g_native_rules;
  for (RulesEntry& entry : rules_registry())
    if (std::strcmp(entry.rules->name(), name) == 0) return entry.rules;
  // Every file system this platform mounts follows the POSIX rules.
  auto made = std::make_unique<PosixPathRules>(name);
  PathRules* rules = made.get();
  rules_registry().push_back(RulesEntry{rules, std::move(made)});
  return rules;
}

int register_path_rules(PathRules* rules) {
  if (!rules || !rules->name()) return 1;
  if (std::strcmp(rules->name(), g_native_rules.name()) == 0) return 1;
  for (RulesEntry& entry : rules_registry())
    if (std::strcmp(entry.rules->name(), rules->name()) == 0) return 1;
  rules_registry().push_back(RulesEntry{rules, nullptr});
  return 0;
}

// ---- File-call bookkeeping ------------------------------------------------------------------

namespace {

struct FileCallFault {
  int kind = kFileCallAny;
  long remaining = 0;  // 0: disarmed
  int error = 0;
};

FileCallFault g_file_call_fault;
FileCallObserver g_file_call_observer = nullptr;
long g_file_call_counts[kFileCallKindCount] = {};

// Counts one call of the kind; false (errno set) when the fault hook makes it fail.
// The answer file_free_space gives instead of the system's (tests); negative: none.
int64_t g_free_space_answer = -1;

bool file_call_allowed(int kind) {
  ++g_file_call_counts[kFileCallAny];
  ++g_file_call_counts[kind];
  bool failed = false;
  if (g_file_call_fault.remaining > 0 &&
      (g_file_call_fault.kind == kFileCallAny || g_file_call_fault.kind == kind) &&
      --g_file_call_fault.remaining == 0) {
    failed = true;
  }
  if (g_file_call_observer) g_file_call_observer(kind, failed ? 1 : 0);
  if (failed) errno = g_file_call_fault.error;
  return !failed;
}

}  // namespace

void set_file_call_fault(int kind, long n, int error) {
  if (kind < kFileCallAny || kind >= kFileCallKindCount || n < 0) n = 0;
  g_file_call_fault = FileCallFault{kind, n, error ? error : EIO};
}

FileCallObserver set_file_call_observer(FileCallObserver observer) {
  FileCallObserver previous = g_file_call_observer;
  g_file_call_observer = observer;
  return previous;
}

long file_call_count(int kind) {
  return kind >= kFileCallAny && kind < kFileCallKindCount ? g_file_call_counts[kind] : 0;
}

void clear_file_call_counts() {
  for (long& count : g_file_call_counts) count = 0;
}

void reset_path_services_state() {
  rules_registry().clear();
  g_free_space_answer = -1;
  g_file_call_fault = FileCallFault{};
  g_file_call_observer = nullptr;
  clear_file_call_counts();
}
TR_REGISTER_STATE_RESET(reset_path_services_state, kResetRankPlatform)

std::string current_directory() {
  std::vector<char> buffer(kMaxPathText + 2);
  if (!::getcwd(buffer.data(), buffer.size())) return std::string();
  return std::string(buffer.data());
}

int resolve_path_text(const char* text, const char* base, int, int, ResolvedPath* out) {
  if (!out) return kResolveRefused;
  *out = ResolvedPath{};
  if (!text || !*text) return kResolveRefused;

  // Names from other systems: backslashes are separators and a leading drive is dropped.
  std::string name(text);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
  if (name.empty()) return kResolveRefused;

  bool has_directory = name.find('/') != std::string::npos;
  if (name == "~" || name.compare(0, 2, "~/") == 0) {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
      name.replace(0, 1, home);
      has_directory = true;
    }
  }
  bool names_directory = name.back() == '/';

  std::string full;
  if (name[0] == '/') {
    full = name;
  } else {
    std::string dir = base ? std::string(base) : current_directory();
    if (dir.empty() || dir[0] != '/') return kResolveNoBase;
    full = dir + "/" + name;
  }
  // A text far beyond any valid path is refused before it is worked on.
  if (full.size() > 4 * kMaxPathText) return kResolveRefused;
  full = normalise_absolute(full);

  int kind = kPathFile;
  const char* part = path_file_name_part(full.c_str());
  bool pattern = false;
  for (const char* c = part; *c; ++c) pattern = pattern || is_wildcard(*c);
  struct stat st{};
  if (full == "/" || names_directory) {
    kind = kPathDirectory;
  } else if (pattern) {
    kind = kPathPattern;
  } else if (file_status(full.c_str(), &st, 1) == 0) {
    if (S_ISDIR(st.st_mode)) kind = kPathDirectory;
    else if (!S_ISREG(st.st_mode)) kind = kPathSpecial;
  }

  PathRules* rules = native_path_rules();
  if (!rules->acceptPath(full.c_str(), kind == kPathDirectory ? 1 : 0)) return kResolveRefused;
  out->text = std::move(full);
  out->kind = kind;
  out->has_directory = has_directory ? 1 : 0;
  out->rules = rules;
  return kResolveOk;
}

const char* path_file_name_part(const char* text) {
  if (!text) return nullptr;
  const char* slash = std::strrchr(text, kPathSeparator);
  return slash ? slash + 1 : text;
}

size_t path_directory_length(const char* text) {
  if (!text) return 0;
  const char* slash = std::strrchr(text, kPathSeparator);
  if (!slash) return 0;
  size_t length = static_cast<size_t>(slash - text);
  return length == 0 ? 1 : length;
}

const char* path_extension_point(const char* name) {
  if (!name || !*name) return nullptr;
  const char* point = std::strrchr(name, '.');
  if (!point || point == name) return nullptr;
  return point;
}

std::string path_display_form(const char* text, size_t n) {
  if (!text) return std::string();
  std::string full(text);
  if (full.size() <= n) return full;
  static const char kEllipsis[] = "...";
  const size_t ellipsis = sizeof kEllipsis - 1;
  if (n <= ellipsis) return full.substr(full.size() - n);
  const char* part = path_file_name_part(text);
  std::string name(part);
  // The leading component ("/home") when it fits beside the whole file-name part.
  size_t lead_end = full.find('/', 1);
  if (lead_end != std::string::npos && static_cast<size_t>(part - text) > lead_end + 1) {
    std::string lead = full.substr(0, lead_end + 1);
    if (lead.size() + ellipsis + 1 + name.size() <= n) return lead + kEllipsis + "/" + name;
  }
  if (ellipsis + 1 + name.size() <= n) return std::string(kEllipsis) + "/" + name;
  return std::string(kEllipsis) + full.substr(full.size() - (n - ellipsis));
}

int path_file_attributes(const char* path) {
  if (!path) return 0;
  struct stat st{};
  if (file_status(path, &st, 1) != 0) return 0;
  int bits = kFileExists;
  if (S_ISDIR(st.st_mode)) bits |= kFileDirectory;
  if (S_ISREG(st.st_mode)) bits |= kFileOrdinary;
  if (file_access(path, W_OK) != 0) bits |= kFileReadOnly;
  return bits;
}

int path_exists(const char* path) {
  struct stat st{};
  return path && file_status(path, &st, 1) == 0 ? 1 : 0;
}

int path_is_ordinary_file(const char* path) {
  struct stat st{};
  return path && file_status(path, &st, 1) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int path_delete_file(const char* path) {
  struct stat st{};
  if (!path || file_status(path, &st, 0) != 0 || S_ISDIR(st.st_mode)) return 0;
  return file_remove(path) == 0 ? 1 : 0;
}

int path_rename(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return 0;
  if (!file_call_allowed(kFileCallRename)) return 0;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  // A file system without the no-replace rename: test first, then rename.
  struct stat st{};
  if (file_status(to, &st, 0) == 0) return 0;
  return file_rename(from, to) == 0 ? 1 : 0;
}

int path_open_handle(const char* path, const char* mode) {
  if (!path || !mode || !*mode) return -1;
  bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC;
  switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return -1;
  }
  if (mode[0] == 'w' && std::strchr(mode, 'x')) flags |= O_EXCL | O_NOFOLLOW;
  return file_open(path, flags, 0666);
}

// ---- File calls -----------------------------------------------------------------------------

int file_open(const char* path, int flags, unsigned mode) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallOpen)) return -1;
  return ::open(path, flags, static_cast<mode_t>(mode));
}

int file_create_unique(char* name_template, int suffix_length) {
  if (!name_template || suffix_length < 0) {
    errno = EINVAL;
    return -1;
  }
  if (!file_call_allowed(kFileCallOpen)) return -1;
  return ::mkstemps(name_template, suffix_length);
}

ssize_t file_read(int handle, void* data, size_t size) {
  if (!file_call_allowed(kFileCallRead)) return -1;
  return ::read(handle, data, size);
}

ssize_t file_read_at(int handle, void* data, size_t size, int64_t offset) {
  if (!file_call_allowed(kFileCallRead)) return -1;
  return ::pread(handle, data, size, static_cast<off_t>(offset));
}

ssize_t file_write(int handle, const void* data, size_t size) {
  if (!file_call_allowed(kFileCallWrite)) return -1;
  return ::write(handle, data, size);
}

int64_t file_seek(int handle, int64_t offset, int origin) {
  if (!file_call_allowed(kFileCallSeek)) return -1;
  return static_cast<int64_t>(::lseek(handle, static_cast<off_t>(offset), origin));
}

int file_sync(int handle) {
  if (!file_call_allowed(kFileCallSync)) return -1;
  return ::fsync(handle);
}

int file_close(int handle) {
  if (!file_call_allowed(kFileCallClose)) {
    // The handle is let go all the same, as the system's close does on an error.
    const int error = errno;
    ::close(handle);
    errno = error;
    return -1;
  }
  return ::close(handle);
}

int file_truncate(int handle, int64_t length) {
  if (!file_call_allowed(kFileCallTruncate)) return -1;
  return ::ftruncate(handle, static_cast<off_t>(length));
}

int file_lock(int handle, int operation) {
  if (!file_call_allowed(kFileCallLock)) return -1;
  return ::flock(handle, operation);
}

int file_advisory_lock(int handle, int exclusive) {
  if (!file_call_allowed(kFileCallLock)) return -1;
  struct flock lock{};
  lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  int result = ::fcntl(handle, F_OFD_SETLK, &lock);
  if (result != 0 && errno == EINVAL) result = ::fcntl(handle, F_SETLK, &lock);
#else
  int result = ::fcntl(handle, F_SETLK, &lock);
#endif
  if (result == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

int file_handle_status(int handle, struct stat* out) {
  if (!out) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallStatus)) return -1;
  return ::fstat(handle, out);
}

int file_status(const char* path, struct stat* out, int follow_links) {
  if (!path || !out) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallStatus)) return -1;
  return follow_links ? ::stat(path, out) : ::lstat(path, out);
}

int file_access(const char* path, int how) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallStatus)) return -1;
  return ::access(path, how);
}

int file_set_mode(const char* path, unsigned mode) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallSetMode)) return -1;
  return ::chmod(path, static_cast<mode_t>(mode));
}

int file_rename(const char* from, const char* to) {
  if (!from || !to) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallRename)) return -1;
  return ::rename(from, to);
}

int file_remove(const char* path) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallRemove)) return -1;
  return ::unlink(path);
}

int file_link(const char* existing, const char* new_name) {
  if (!existing || !new_name) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallLink)) return -1;
  return ::link(existing, new_name);
}

int file_sync_directory(const char* path) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  if (!file_call_allowed(kFileCallDirectorySync)) return -1;
  const size_t length = path_directory_length(path);
  const std::string directory = length ? std::string(path, length) : std::string(".");
  const int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return -1;
  const int synced = ::fsync(handle);
  const int error = errno;
  ::close(handle);
  errno = error;
  return synced;
}

namespace {

// The stream functions of file_stream. The cookie keeps the handle and where the handle stands,
// so that the stream's frequent position questions (a seek by 0 from the current position) are
// answered without a call.
struct StreamCookie {
  int handle;
  bool append;       // writes go to the end: the position is never kept
  int64_t position;  // -1 when unknown (at first, and after a failed call)
  bool failed;       // a call failed, even one the stream went on without
  int error;         // the error number of the first failed call
  int64_t limit;     // the most bytes the file may hold, -1 for no limit
  StreamCookie* previous;
  StreamCookie* next;
};

// The cookies of the open streams. Only the system's stream record points at a cookie, and a
// leak check does not look into those: a stream the program keeps open to its end (a scratch
// file) would otherwise be reported as leaked.
StreamCookie* g_open_cookies = nullptr;

StreamCookie* cookie_of(void* cookie) { return static_cast<StreamCookie*>(cookie); }

// The cookie of the open stream over the handle, or null.
StreamCookie* cookie_of_handle(int handle) {
  for (StreamCookie* c = g_open_cookies; c; c = c->next)
    if (c->handle == handle) return c;
  return nullptr;
}

ssize_t stream_cookie_read(void* cookie, char* data, size_t size) {
  StreamCookie* c = cookie_of(cookie);
  const ssize_t n = file_read(c->handle, data, size);
  if (n < 0) {
    c->position = -1;
    if (!c->failed) c->error = errno;
    c->failed = true;
  } else if (c->position >= 0) {
    c->position += n;
  }
  return n;
}

ssize_t stream_cookie_write(void* cookie, const char* data, size_t size) {
  // Short writes are finished here: the stream takes a short count as an error.
  StreamCookie* c = cookie_of(cookie);
  if (c->limit >= 0) {
    // A write that would take the file past its limit is not made: the device has no room.
    int64_t at = c->position;
    if (c->append || at < 0) at = file_seek(c->handle, 0, c->append ? SEEK_END : SEEK_CUR);
    if (at < 0 || at + static_cast<int64_t>(size) > c->limit) {
      if (!c->failed) c->error = at < 0 ? errno : ENOSPC;
      c->failed = true;
      c->position = -1;
      return 0;
    }
    if (!c->append) c->position = at;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = file_write(c->handle, data + done, size - done);
    if (n <= 0) {
      c->position = -1;
      if (!c->failed) c->error = n < 0 ? errno : EIO;
      c->failed = true;
      // Never a negative count: the stream takes it as an unsigned count of bytes written and
      // copies past the caller's data (a failed write is told by a short count, 0 at worst).
      return static_cast<ssize_t>(done);
    }
    done += static_cast<size_t>(n);
    if (c->position >= 0) c->position += n;
  }
  return static_cast<ssize_t>(done);
}

int stream_cookie_seek(void* cookie, off64_t* offset, int origin) {
  StreamCookie* c = cookie_of(cookie);
  // The handle already stands there: a seek back to where a stream stands needs no call (the
  // position is known only after a call that moved the handle, so the file can be positioned).
  if (c->position >= 0 && ((origin == SEEK_CUR && *offset == 0) || (origin == SEEK_SET && *offset == c->position))) {
    *offset = c->position;
    return 0;
  }
  const int64_t position = file_seek(c->handle, *offset, origin);
  c->position = c->append ? -1 : position;
  if (position < 0) {
    if (!c->failed) c->error = errno;
    c->failed = true;
    return -1;
  }
  *offset = position;
  return 0;
}

int stream_cookie_close(void* cookie) {
  StreamCookie* c = cookie_of(cookie);
  const int closed = file_close(c->handle);
  if (c->previous) c->previous->next = c->next;
  else g_open_cookies = c->next;
  if (c->next) c->next->previous = c->previous;
  delete c;
  return closed;
}

}  // namespace

std::FILE* file_stream(int handle, const char* mode) {
  if (handle < 0 || !mode || !std::strchr("rwa", mode[0])) {
    errno = EINVAL;
    return nullptr;
  }
  char stream_mode[3] = {mode[0], std::strchr(mode, '+') ? '+' : '\0', '\0'};
  auto* cookie = new (std::nothrow) StreamCookie{handle, mode[0] == 'a', -1, false, 0, -1, nullptr, g_open_cookies};
  if (!cookie) {
    errno = ENOMEM;
    return nullptr;
  }
  cookie_io_functions_t functions{stream_cookie_read, stream_cookie_write, stream_cookie_seek, stream_cookie_close};
  std::FILE* stream = fopencookie(cookie, stream_mode, functions);
  if (!stream) {
    delete cookie;
    return nullptr;
  }
  if (g_open_cookies) g_open_cookies->previous = cookie;
  g_open_cookies = cookie;
  return stream;
}

int file_stream_error(int handle) {
  const StreamCookie* c = cookie_of_handle(handle);
  return c ? c->error : 0;
}

long long file_stream_write_through(int handle, const void* data, size_t size) {
  if (StreamCookie* c = cookie_of_handle(handle)) return stream_cookie_write(c, static_cast<const char*>(data), size);
  errno = EBADF;
  return -1;
}

long long file_stream_read_through(int handle, void* data, size_t size) {
  if (StreamCookie* c = cookie_of_handle(handle)) return stream_cookie_read(c, static_cast<char*>(data), size);
  errno = EBADF;
  return -1;
}

long long file_stream_read_at(int handle, void* data, size_t size, int64_t offset) {
  StreamCookie* c = cookie_of_handle(handle);
  if (!c) {
    errno = EBADF;
    return -1;
  }
  const ssize_t n = file_read_at(c->handle, data, size, offset);
  if (n < 0) {
    if (!c->failed) c->error = errno;
    c->failed = true;
  }
  return n;
}

int file_stream_set_limit(int handle, int64_t limit) {
  StreamCookie* c = cookie_of_handle(handle);
  if (!c) {
    errno = EBADF;
    return -1;
  }
  c->limit = limit < 0 ? -1 : limit;
  return 0;
}

int file_free_space(const char* path, uint64_t* bytes) {
  if (!path || !*path || !bytes) {
    errno = EINVAL;
    return -1;
  }
  if (!file_call_allowed(kFileCallStatus)) return -1;
  if (g_free_space_answer >= 0) {
    *bytes = static_cast<uint64_t>(g_free_space_answer);
    return 0;
  }
  // A file that does not exist yet is asked about through its directory.
  struct statvfs info {};
  if (::statvfs(path, &info) != 0) {
    std::string directory = path;
    const size_t slash = directory.find_last_of('/');
    directory = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : directory.substr(0, slash);
    if (::statvfs(directory.c_str(), &info) != 0) return -1;
  }
  // The blocks an ordinary user may take; the super-user may also take the reserved ones.
  const uint64_t blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
  const uint64_t size = info.f_frsize ? info.f_frsize : info.f_bsize;
  *bytes = size && blocks > UINT64_MAX / size ? UINT64_MAX : blocks * size;
  return 0;
}

void set_free_space_answer(int64_t bytes) { g_free_space_answer = bytes < 0 ? -1 : bytes; }

int file_stream_failed(int handle) {
  const StreamCookie* c = cookie_of_handle(handle);
  return c && c->failed ? 1 : 0;
}

}  // namespace tracery
