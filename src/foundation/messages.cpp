/*
 * Parses the catalogue into one hash map keyed by packed (group, id, index) and answers look-ups
 * with pointers straight into the map's strings. Loading fills a new table and only then replaces
 * the old one, so a file that cannot be opened leaves the current texts in place. Plain look-ups
 * pass through a small cache of such pointers, which must be emptied whenever the map is deleted.
 * A text obtained from the map is therefore valid only until the next successful load or reset.
 */
#include "foundation/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "foundation/base_services.h"
#include "foundation/text_utils.h"
#include "platform/code_page_library.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

std::unordered_map<long long, std::string>* g_messages = nullptr;
int g_variant = 0;

// Plain messages and array elements share one map: an element's key carries its index (1 and
// up) in the low 16 bits under the (group, id) part, a plain message has index 0.
long long key_of(int group, int id, int index = 0) {
  // The parts do not overlap because parse_number admits nothing above 65535. Element 291:1[1]
  // becomes 291 << 32, plus 1 << 16, plus 1.
  return (static_cast<long long>(group) << 32) | (static_cast<long long>(id) << 16) | static_cast<unsigned>(index);
}

// The texts found last, by a few bits of their key: the loop asks for the same prompts and
// readouts at every command, and a look-up here spares the map's division and its chain. The
// catalogue's texts never change while it stands; its replacement empties this.
struct RecentMessage {
  // Marks an empty slot. Cached keys have index 0 and so sixteen zero low bits, which -1 can never
  // match.
  long long key = -1;
  const char* text = nullptr;
};
constexpr size_t kRecentMessages = 64;
RecentMessage g_recent_messages[kRecentMessages];

void forget_recent_messages() {
  for (RecentMessage& r : g_recent_messages) r = RecentMessage{};
}

// Moves p past the number only on success. The digit test comes first because strtol would also
// accept leading blanks and a sign; the upper limit keeps each part within its 16 bits of the key.
bool parse_number(const char*& p, long& out) {
  if (!(*p >= '0' && *p <= '9')) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (errno || v > 65535) return false;
  out = v;
  p = end;
  return true;
}

// Decodes the escapes of one message text; false for a bad escape.
bool unescape(const char* p, std::string& out) {
  for (; *p; ++p) {
    if (*p != '\\') {
      out += *p;
      continue;
    }
    // A backslash at the end of the text brings p to the terminator, which falls into the default
    // case, so the loop never steps beyond the string.
    ++p;
    switch (*p) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
  }
  return true;
}

bool file_exists(const std::string& path) {
  struct stat st{};
  return file_status(path.c_str(), &st, 1) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int load_message_catalogue(const char* path) {
  const int handle = path ? path_open_handle(path, "rb") : -1;
  std::FILE* file = handle >= 0 ? file_stream(handle, "rb") : nullptr;
  // Without a stream nothing else would close the handle; once the stream exists, fclose does it.
  if (!file && handle >= 0) file_close(handle);
  if (!file) {
    report_formatted("cannot open the message file %s", path ? path : "(none)");
    return -1;
  }
  auto* table = new std::unordered_map<long long, std::string>;
  int bad_lines = 0;
  int line_number = 0;
  std::string line;
  int c = 0;
  while (c != EOF) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
    // A final newline does not count as one more line, while a last line without a newline is
    // still parsed.
    if (c == EOF && line.empty()) break;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const char* p = line.c_str();
    long group = 0, id = 0, index = 0;
    std::string text;
    // Each step runs only if those before it succeeded, so p is not read again after a mismatch.
    // For 12:3[4] the parts become group 12, id 3 and index 4.
    bool good = parse_number(p, group) && *p++ == ':' && parse_number(p, id);
    // GROUP:ID[INDEX] is element INDEX (1 and up) of the array message GROUP:ID.
    if (good && *p == '[') {
      ++p;
      good = parse_number(p, index) && index > 0 && *p++ == ']';
    }
    // An embedded zero byte would silently cut the text short, because unescape stops at the
    // terminator; such a line is refused instead.
    good = good && *p++ == '\t' && line.find('\0') == std::string::npos && unescape(p, text);
    long long key = key_of(static_cast<int>(group), static_cast<int>(id), static_cast<int>(index));
    // The first text given for a key stays; a repeat is reported and counted as a bad line.
    if (good && table->count(key)) {
      if (index)
        report_formatted("message file %s line %d: message %ld:%ld[%ld] given twice", path, line_number,
                         group, id, index);
      else
        report_formatted("message file %s line %d: message %ld:%ld given twice", path, line_number,
                         group, id);
      ++bad_lines;
      continue;
    }
    if (!good) {
      report_formatted("message file %s line %d: malformed message line", path, line_number);
      ++bad_lines;
      continue;
    }
    (*table)[key] = std::move(text);
  }
  std::fclose(file);
  // The cache points into the old table's strings, so it is cleared before that table is deleted.
  forget_recent_messages();
  delete g_messages;
  g_messages = table;
  auto variant = table->find(key_of(0, 0));
  // Text that does not start with a number gives 0, and larger values keep their low 16 bits, so
  // 65537 gives 1.
  g_variant = variant != table->end() ? static_cast<int>(std::strtol(variant->second.c_str(), nullptr, 10)) & 0xffff : 0;
  return bad_lines;
}

const char* default_message_catalogue_path() {
  static std::string found;
  std::string candidates[3];
  if (const char* dir = std::getenv("TRACERY_DATA_DIR")) candidates[0] = std::string(dir) + "/messages/messages.txt";
  char exe[4096];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    // build/<config>/tracery in the source tree, or <prefix>/bin/tracery beside share/tracery
    candidates[1] = dir + "/../../data/messages/messages.txt";
    if (!file_exists(candidates[1])) candidates[1] = dir + "/../share/tracery/messages/messages.txt";
  }
  candidates[2] = std::string(TRACERY_SOURCE_DIR) + "/data/messages/messages.txt";
  for (const std::string& c : candidates)
    if (!c.empty() && file_exists(c)) {
      // Static storage keeps the returned pointer valid after the call; a later successful call
      // overwrites it.
      found = c;
      return found.c_str();
    }
  return nullptr;
}

const char* lookup_message(int group, int id, int) {
  if (g_messages) {
    const long long key = key_of(group, id);
    // Each key has one slot and a newer text displaces the older: 291:1 gives 2038, which is slot
    // 54. The unsigned cast keeps the index in range even for negative arguments.
    RecentMessage& recent = g_recent_messages[static_cast<size_t>(group * 7 + id) % kRecentMessages];
    if (recent.key == key) return recent.text;
    auto it = g_messages->find(key);
    if (it != g_messages->end()) {
      recent = RecentMessage{key, it->second.c_str()};
      return recent.text;
    }
  }
  // A ring of placeholder buffers so that a few missing texts can be used together.
  static char placeholders[8][32];
  // The ninth placeholder reuses the first buffer, so a caller may hold at most eight at a time.
  static unsigned next = 0;
  char* text = placeholders[next++ % 8];
  std::snprintf(text, sizeof placeholders[0], "[message %d:%d]", group, id);
  return text;
}

// Searches the map directly, since lookup_message would give the '[' of a placeholder for an
// absent text. The unsigned cast keeps bytes above 127 positive.
int message_char(int group, int id) {
  if (!g_messages) return 0;
  auto it = g_messages->find(key_of(group, id));
  if (it == g_messages->end() || it->second.empty()) return 0;
  return static_cast<unsigned char>(it->second[0]);
}

const char* lookup_message_element(int group, int id, int index) {
  // Index 0 would find the plain message, and an index above 65535 would spill into the id bits of
  // the key.
  if (!g_messages || index <= 0 || index > 65535) return nullptr;
  auto it = g_messages->find(key_of(group, id, index));
  return it != g_messages->end() ? it->second.c_str() : nullptr;
}

int message_table_variant() { return g_variant; }

int format_has_one_conversion(const char* format, char conversion) {
  if (!format) return 0;
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    // Flags, widths and length modifiers are refused too: for 'd', "%d%%" passes but "%5d" and
    // "%ld" do not.
    if (p[1] != conversion) return 0;
    ++conversions;
    ++p;
  }
  return conversions == 1 ? 1 : 0;
}

int check_message_file_version(char* program, size_t program_size, char* version, size_t version_size) {
  const char* found_program = lookup_message_element(291, 1, 1);
  const char* found_version = lookup_message_element(291, 2, 1);
  // The buffers are filled before the comparison, so a caller can show what was found even when
  // the result is -1.
  if (program && program_size) copy_text_bounded(program, found_program ? found_program : "", program_size - 1);
  if (version && version_size) copy_text_bounded(version, found_version ? found_version : "", version_size - 1);
  const bool same = found_program && found_version && compare_nocase(found_program, kMessageFileProgram) == 0 &&
                    compare_nocase(found_version, kMessageFileVersion) == 0;
  return same ? 0 : -1;
}

int messages_available() { return g_messages ? 1 : 0; }

int code_page_from_name(const char* name) { return code_page_number_from_name(name); }

void reset_message_state() {
  forget_recent_messages();
  delete g_messages;
  g_messages = nullptr;
  g_variant = 0;
}
TR_REGISTER_STATE_RESET(reset_message_state, kResetRankFoundation)

}  // namespace tracery
