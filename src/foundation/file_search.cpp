#include "foundation/file_search.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_name_completion.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

int g_find_file_cancelled = 0;

namespace {

constexpr int kMaxTriedDirectories = 20;

std::string g_default_directory;
std::string g_startup_directory;
std::string g_temp_directory;
RetryQuestion g_retry_question = nullptr;

// A catalogue text with its %s filled by value; nothing else of the text is interpreted, since
// the catalogue is read from a file.
std::string fill_message(int id, const char* builtin, const char* value) {
  const char* form = messages_available() ? lookup_message(221, id) : builtin;
  std::string text;
  bool filled = false;
  for (const char* p = form; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && !filled) {
      text += value ? value : "";
      filled = true;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

int ask_on_terminal(const char* path, int write) {
  std::string question = write ? fill_message(4, "Cannot open %s for writing. Try again? <Y> ", path)
                               : fill_message(5, "Cannot open %s for reading. Try again? <Y> ", path);
  if (!isatty(STDIN_FILENO)) return 0;
  print_message("%s", question.c_str());
  char answer[32];
  if (!std::fgets(answer, sizeof answer, stdin)) return 0;
  return answer[0] == '\n' || answer[0] == 'y' || answer[0] == 'Y';
}

bool mode_writes(const char* mode) {
  return std::strchr(mode, 'w') || std::strchr(mode, '+') || std::strchr(mode, 'a');
}

[[noreturn]] void fatal_cannot_open(const std::string& path) {
  fatal_error("%s", fill_message(3, "Cannot open the file %s.", path.c_str()).c_str());
}

// Asks the retry question after a failed open; returns when the user wants another try.
void ask_or_end(const std::string& path, const char* mode) {
  RetryQuestion ask = g_retry_question ? g_retry_question : ask_on_terminal;
  if (!ask(path.c_str(), mode_writes(mode) ? 1 : 0)) fatal_cannot_open(path);
}

std::string join_path(const char* directory, const char* name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// A name with a directory part, a home-directory or drive prefix, is tried as it is first.
int name_path_test(const char* name) {
  if (std::strchr(name, '/') || std::strchr(name, '\\') || name[0] == '~') return 2;
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return 2;
  return 0;
}

// Opens a work file in the private work directory. Writing modes make it afresh, exclusively and
// with mode 0600; a read mode opens an existing ordinary file only. No symbolic link is followed.
Stream* open_work_path(const std::string& path, const char* mode) {
  bool create = std::strchr(mode, 'w') != nullptr;
  bool may_create = create || std::strchr(mode, 'a') || std::strchr(mode, '+');
  struct stat st{};
  bool exists = file_status(path.c_str(), &st, 0) == 0;
  if (exists && create) {
    // Whatever has the name (a file of an earlier open, a link) goes; the file is made anew.
    if (file_remove(path.c_str()) != 0) return nullptr;
    exists = false;
  }
  if (exists && !S_ISREG(st.st_mode)) return nullptr;
  if (!exists) {
    if (!may_create) return nullptr;
    int fd = file_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    file_close(fd);
  }
  return stream_open(path.c_str(), mode);
}

}  // namespace

int text_not_in_list(const char* text, const char* const* texts, int count) {
  if (!text || !*text) return 0;
  for (int i = 0; i < count; ++i)
    if (texts && texts[i] && std::strcmp(texts[i], text) == 0) return 0;
  return 1;
}

int file_name_is_valid(int flags, const char* name) {
  if (!name) return 0;
  char* full = nullptr;
  int rc = complete_file_name(flags, nullptr, name, nullptr, 0, 0, &full);
  mem_free(full);
  return rc == 0 ? 1 : 0;
}

int find_file(int flags, const char* name, const char* default_extension, const char* mode, Stream** stream,
              char* out_path, const char* const* directory_lists) {
  TR_ASSERT(name != nullptr && mode != nullptr && stream != nullptr);
  if (!name || !mode || !stream) return 1;
  *stream = nullptr;
  if (out_path) out_path[0] = '\0';
  g_find_file_cancelled = 0;
  const int try_flags = flags | kFindStartupExtra;
  char* found = nullptr;
  int result = 2;

  std::string tried[kMaxTriedDirectories];
  const char* tried_texts[kMaxTriedDirectories];
  int tried_count = 0;
  auto remember = [&](const char* directory) {
    if ((flags & kFindRecordTried) && tried_count < kMaxTriedDirectories) {
      tried[tried_count] = directory;
      tried_texts[tried_count] = tried[tried_count].c_str();
      ++tried_count;
    }
  };

  if (name_path_test(name) == 2) result = open_named_file(try_flags, nullptr, name, default_extension, mode, stream, &found);
  if (result != 0) {
    mem_free(found);
    found = nullptr;
    const char* start = startup_directory();
    result = open_named_file(try_flags, start, name, default_extension, mode, stream, &found);
    remember(start);
  }
  for (const char* const* list = directory_lists; result == 2 && list && *list; ++list) {
    const char* p = *list;
    while (result == 2 && *p) {
      const char* end = std::strchr(p, ';');
      size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
      std::string directory(p, n);
      p += end ? n + 1 : n;
      if (directory.empty() || !text_not_in_list(directory.c_str(), tried_texts, tried_count)) continue;
      if (poll_cancel()) g_find_file_cancelled = 1;
      if (g_find_file_cancelled) break;
      mem_free(found);
      found = nullptr;
      result = open_named_file(try_flags, directory.c_str(), name, default_extension, mode, stream, &found);
      remember(directory.c_str());
    }
    if (g_find_file_cancelled) break;
  }

  if (result == 0 && out_path) {
    // The caller's buffer holds kMaxFoundPath + 1 bytes: a longer path is refused, not cut.
    size_t length = found ? std::strlen(found) : 0;
    TR_ASSERT(length <= kMaxFoundPath);
    if (length > kMaxFoundPath) {
      stream_close(*stream);
      *stream = nullptr;
      mem_free(found);
      return 1;
    }
    copy_text_bounded(out_path, found ? found : "", kMaxFoundPath);
  }
  mem_free(found);
  if (result != 0 && !(flags & kFindNoMessage) && !g_find_file_cancelled) {
    char* completed = nullptr;
    complete_file_name(kFileNameSilent, nullptr, name, default_extension, 0, 0, &completed);
    const char* shown = completed ? (name_path_test(name) == 2 ? completed : path_file_name_part(completed)) : name;
    std::string text = fill_message(11, "Cannot find %s.", shown);
    mem_free(completed);
    if ((flags & kFindRecordTried) && tried_count > 0) {
      text += "\n" + fill_message(12, "Searched in the start-up directory %s", tried_texts[0]);
      for (int i = 1; i < tried_count; ++i) text += "\n" + fill_message(13, "and in %s", tried_texts[i]);
    }
    print_message("%s\n", text.c_str());
  }
  return result;
}

Stream* open_with_retry(const char* name, const char* directory, const char* mode, int retry) {
  TR_ASSERT(name != nullptr && std::strchr(name, '.') != nullptr);
  TR_ASSERT(directory != nullptr && mode != nullptr);
  TR_ASSERT(retry == 0 || retry == 1);
  if (!name || !directory || !mode) return nullptr;
  std::string path = join_path(directory, name);
  for (;;) {
    if (Stream* s = stream_open(path.c_str(), mode)) return s;
    if (retry != 1) return nullptr;
    ask_or_end(path, mode);
  }
}

Stream* open_in_default_directory(const char* name, const char* mode, int retry) {
  return open_with_retry(name, default_directory(), mode, retry);
}

Stream* open_work_file(const char* base_name, const char* mode, int retry) {
  TR_ASSERT(base_name != nullptr && mode != nullptr);
  if (!base_name || !mode) return nullptr;
  size_t length = std::strlen(base_name);
  TR_ASSERT(std::strchr(base_name, '.') == nullptr && length <= kMaxWorkBaseName);
  // A name with a separator would leave the private directory.
  if (std::strchr(base_name, '.') || length > kMaxWorkBaseName || length == 0 || std::strchr(base_name, '/'))
    return nullptr;
  for (;;) {
    const char* directory = private_work_dir();
    std::string path = join_path(directory ? directory : "", base_name) + kWorkFileExtension;
    if (directory)
      if (Stream* s = open_work_path(path, mode)) return s;
    if (retry != 1) return nullptr;
    ask_or_end(path, mode);
  }
}

Stream* create_work_stream(const char* base_name) { return open_work_file(base_name, kWorkStreamMode, 1); }

Stream* create_temp_file_in(const char* directory, const char* prefix, const char* mode, int retry) {
  TR_ASSERT(prefix != nullptr && std::strchr(prefix, '.') == nullptr && std::strlen(prefix) < 20);
  if (!prefix || std::strchr(prefix, '.') || std::strchr(prefix, '/') || std::strlen(prefix) >= 20) return nullptr;
  return create_unique_temp_file(prefix, directory, mode, retry);
}

Stream* create_unique_temp_file(const char* prefix, const char* directory, const char* mode, int retry) {
  Stream* s = nullptr;
  for (int round = 0; round < 2; ++round) {
    for (int attempt = 0; attempt < 3; ++attempt)
      if (open_temp_file(&s, directory, prefix, "tmp", 0) == 0 && s) return s;
    if (round == 1 || retry != 1) break;
    std::string where = directory ? directory : (private_work_dir() ? private_work_dir() : "");
    ask_or_end(join_path(where.c_str(), prefix ? prefix : ""), mode ? mode : kWorkStreamMode);
  }
  return nullptr;
}

const char* get_temp_directory(int kind) {
  static std::string result;
  if (kind == 1) {
    if (!g_temp_directory.empty()) return g_temp_directory.c_str();
    const char* work = private_work_dir();
    return work ? work : default_directory();
  }
  char* setting = get_setting_copy(kTempDirectorySetting);
  if (setting && *setting) {
    ResolvedPath resolved;
    result = resolve_path_text(setting, nullptr, 0, 0, &resolved) == kResolveOk ? resolved.text : setting;
    mem_free(setting);
    return result.c_str();
  }
  mem_free(setting);
  result = get_temp_directory(1);
  return result.c_str();
}

uint32_t file_time_stamp(const char* file_name) {
  struct stat st{};
  if (!file_name || file_status(file_name, &st, 1) != 0) return 0;
  struct tm t{};
  if (!localtime_r(&st.st_mtime, &t)) return 0;
  uint32_t year = static_cast<uint32_t>(t.tm_year + 1900 - 1980);
  uint32_t stamp = year * 32140800u + static_cast<uint32_t>(t.tm_mon + 1) * 2678400u +
                   static_cast<uint32_t>(t.tm_mday) * 86400u + static_cast<uint32_t>(t.tm_hour) * 3600u +
                   static_cast<uint32_t>(t.tm_min) * 60u + (static_cast<uint32_t>(t.tm_sec) & ~1u);
  return stamp;
}

void set_default_directory(const char* directory) { g_default_directory = directory ? directory : ""; }

const char* default_directory() {
  if (g_default_directory.empty()) g_default_directory = current_directory();
  return g_default_directory.c_str();
}

void set_startup_directory(const char* directory) { g_startup_directory = directory ? directory : ""; }

const char* startup_directory() {
  if (g_startup_directory.empty()) g_startup_directory = current_directory();
  return g_startup_directory.c_str();
}

void set_temp_directory(const char* directory) { g_temp_directory = directory ? directory : ""; }

RetryQuestion set_retry_question(RetryQuestion question) {
  RetryQuestion previous = g_retry_question;
  g_retry_question = question;
  return previous;
}

void reset_file_search_state() {
  g_default_directory.clear();
  g_startup_directory.clear();
  g_temp_directory.clear();
  g_retry_question = nullptr;
  g_find_file_cancelled = 0;
}
TR_REGISTER_STATE_RESET(reset_file_search_state, kResetRankFoundation)

}  // namespace tracery
