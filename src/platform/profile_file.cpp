/*
 * Reads a profile into a list of classified lines and answers queries or rewrites the file from
 * that list. Nothing is cached: each query loads the file afresh, so it sees the file as it is at
 * that moment. Lines keep their original text beside the parsed name and value, which lets a
 * change to one key carry comments, blanks and order through. The parsed fields serve lookups,
 * while the text alone is written back.
 */
#include "platform/profile_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/file_streams.h"
#include "platform/memory_services.h"
#include "platform/path_services.h"
#include "platform/safe_replace.h"

namespace tracery {

namespace {

enum LineKind { kLineBlank, kLineComment, kLineSection, kLinePair, kLineDamaged };

struct Line {
  std::string text;  // as in the file, without its line end
  int kind = kLineBlank;
  std::string name;   // the section's name, or the pair's key
  std::string value;  // the pair's value
};

struct Contents {
  int state = kProfileMissing;
  int damaged_line = 0;
  std::vector<Line> lines;
};

// Takes off spaces and tabs only; a text of nothing else comes back empty.
std::string trimmed(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(start, end - start);
}

// Folds only A to Z, whatever the locale, so bytes of 0x80 and up must match exactly. A null name
// matches nothing, which is how null section and key arguments end up as "not found".
bool same_name(const std::string& a, const char* b) {
  if (!b) return false;
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Line parse_line(const std::string& text) {
  Line line;
  line.text = text;
  // Runs before the line is classified, so a control byte damages even a comment. The unsigned
  // type matters: as a signed char, UTF-8 bytes would be negative and fail the test.
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t') {
      line.kind = kLineDamaged;
      return line;
    }
  const std::string t = trimmed(text);
  if (t.empty()) {
    line.kind = kLineBlank;
  } else if (t[0] == ';' || t[0] == '#') {
    line.kind = kLineComment;
  } else if (t[0] == '[') {
    // "[ net ]" gives "net"; "[net", "[]" and "[ ]" give an empty name and so a damaged line.
    const std::string name = t.size() >= 2 && t.back() == ']' ? trimmed(t.substr(1, t.size() - 2)) : std::string();
    line.kind = name.empty() ? kLineDamaged : kLineSection;
    line.name = name;
  } else {
    // The first '=' splits, so "a = b = c" has key "a" and value "b = c". A ';' later in the line
    // stays part of the value. An empty value is allowed, an empty key is not.
    const size_t equals = t.find('=');
    const std::string key = equals == std::string::npos ? std::string() : trimmed(t.substr(0, equals));
    line.kind = key.empty() ? kLineDamaged : kLinePair;
    line.name = key;
    if (line.kind == kLinePair) line.value = trimmed(t.substr(equals + 1));
  }
  return line;
}

void mark_damaged(Contents& c, int line_number) {
  // The state is tested before it is set, so the number of the first damaged line stays.
  if (c.state != kProfileDamaged) c.damaged_line = line_number;
  c.state = kProfileDamaged;
}

// Reads at most kProfileFileLimit bytes and one byte more (to see a file that is too long).
Contents load(const char* path) {
  Contents c;
  if (!path || !*path) return c;
  struct stat st{};
  if (file_status(path, &st, 1) != 0) {
    c.state = errno == ENOENT ? kProfileMissing : kProfileUnreadable;
    return c;
  }
  // Tested before the open, since opening a FIFO for reading would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    c.state = kProfileUnreadable;
    return c;
  }
  const int handle = file_open(path, O_RDONLY | O_CLOEXEC, 0);
  if (handle < 0) {
    // The file can vanish between the status call and the open; that still counts as missing.
    c.state = errno == ENOENT ? kProfileMissing : kProfileUnreadable;
    return c;
  }
  std::string data;
  char block[4096];
  bool failed = false;
  // A size equal to the limit must go round once more: 16 full blocks make 65536 bytes, and only
  // the next read tells a file that ends there from a longer one. The last block may overshoot,
  // which the resize below cuts off.
  while (data.size() <= kProfileFileLimit) {
    const ssize_t n = file_read(handle, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    data.append(block, static_cast<size_t>(n));
  }
  file_close(handle);
  if (failed) {
    c.state = kProfileUnreadable;
    return c;
  }
  c.state = kProfileReadable;
  const bool too_long = data.size() > kProfileFileLimit;
  if (too_long) data.resize(kProfileFileLimit);
  size_t at = 0;
  int number = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    const bool last = end == std::string::npos;
    if (last) end = data.size();
    std::string text = data.substr(at, end - at);
    at = last ? end : end + 1;
    ++number;
    // Takes the carriage return of a CRLF line end, before the length test, so it does not count
    // towards the limit.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > kProfileLineLimit) {
      mark_damaged(c, number);
      Line damaged;
      damaged.kind = kLineDamaged;
      damaged.text = std::move(text);
      c.lines.push_back(std::move(damaged));
      continue;
    }
    Line line = parse_line(text);
    if (line.kind == kLineDamaged) mark_damaged(c, number);
    c.lines.push_back(std::move(line));
  }
  // Reported on the last line kept, unless an earlier line was already damaged.
  if (too_long) mark_damaged(c, number);
  return c;
}

// The value of the key in the section, or null.
const std::string* find_value(const Contents& c, const char* section, const char* key) {
  // The unnamed section is open from the start, before any head. The first matching pair wins, and
  // a section whose head appears twice is searched in both places. A damaged head does not change
  // the current section. The pointer returned points into c, so c must outlive it.
  bool inside = section && !*section;
  for (const Line& line : c.lines) {
    if (line.kind == kLineSection) inside = same_name(line.name, section);
    else if (inside && line.kind == kLinePair && same_name(line.name, key)) return &line.value;
  }
  return nullptr;
}

// Names must be non-empty and free of '=', '[' and ']', which would change how the line is split;
// values may hold them. Control bytes are refused because parse_line would call the line damaged.
bool storable(const char* text, bool name) {
  if (!text) return false;
  if (name && !*text) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x20 && *p != '\t') return false;
    if (name && (*p == '=' || *p == '[' || *p == ']')) return false;
  }
  return true;
}

struct WriteContext {
  const std::string* text;
};

int write_text(Stream* stream, void* context) {
  const std::string& text = *static_cast<WriteContext*>(context)->text;
  if (text.empty()) return 0;
  return write_records(text.data(), 1, text.size(), stream) == text.size() ? 0 : 1;
}

}  // namespace

ProfileCheck check_profile_file(const char* path) {
  const Contents c = load(path);
  ProfileCheck check;
  check.state = c.state;
  check.line = c.damaged_line;
  return check;
}

int profile_get_int(const char* path, const char* section, const char* key, int default_value) {
  const Contents c = load(path);
  const std::string* value = find_value(c, section, key);
  if (!value || value->empty()) return default_value;
  const char* text = value->c_str();
  char* end = nullptr;
  // strtol sets errno only on failure, so an old ERANGE would otherwise spoil a good number.
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  // The whole value must be a number: "12x" and "0x10" stop at the x and give the default. The
  // explicit bounds catch a value such as 3000000000, which fits a 64-bit long but not an int.
  if (end == text || *end || errno == ERANGE || number < -2147483647L - 1 || number > 2147483647L)
    return default_value;
  return static_cast<int>(number);
}

size_t profile_get_text(const char* path, const char* section, const char* key, const char* default_text,
                        char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const Contents c = load(path);
  const std::string* value = find_value(c, section, key);
  // Unlike profile_get_int, a key that is present with an empty value yields the empty text, not
  // the default.
  const char* text = value ? value->c_str() : (default_text ? default_text : "");
  copy_text_bounded(buffer, text, size - 1);
  return std::strlen(buffer);
}

int profile_find_text(const char* path, const char* section, const char* key, char* buffer, size_t size) {
  // Emptied before the lookup, so a miss leaves no old text. A null buffer is allowed and only
  // asks whether the key exists.
  if (buffer && size) buffer[0] = '\0';
  const Contents c = load(path);
  const std::string* value = find_value(c, section, key);
  if (!value) return 0;
  if (buffer && size) copy_text_bounded(buffer, value->c_str(), size - 1);
  return 1;
}

size_t profile_get_section(const char* path, const char* section, char* buffer, size_t size) {
  if (!buffer || size < 2) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
  }
  const Contents c = load(path);
  size_t used = 0;
  bool inside = section && !*section;
  for (const Line& line : c.lines) {
    if (line.kind == kLineSection) inside = same_name(line.name, section);
    if (!inside || line.kind != kLinePair) continue;
    const std::string pair = line.name + "=" + line.value;
    // The pair, its zero and the final zero must fit.
    if (used + pair.size() + 2 > size) break;
    std::memcpy(buffer + used, pair.c_str(), pair.size() + 1);
    used += pair.size() + 1;
  }
  buffer[used] = '\0';
  // An empty list still gets both zeros, so a reader looking for the double zero stops.
  if (used == 0 && size > 1) buffer[1] = '\0';
  return used;
}

int profile_put_text(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !*path || !storable(section, true) || !storable(key, true) || !storable(value, false)) return 0;
  Contents c = load(path);
  // A missing file passes: it has no lines, and the head and pair are built below.
  if (c.state == kProfileDamaged || c.state == kProfileUnreadable) return 0;
  const std::string pair = trimmed(key) + "=" + trimmed(value);
  // The 2 counts the brackets around the section name.
  if (pair.size() > kProfileLineLimit || std::strlen(section) + 2 > kProfileLineLimit) return 0;
  // Replace the key's line in the section, else add it after the section's last pair, else add
  // the section at the end.
  bool inside = false, found = false;
  size_t insert_at = std::string::npos;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    Line& line = c.lines[i];
    if (line.kind == kLineSection) {
      inside = same_name(line.name, section);
      // Holds for a section without pairs: the new pair goes right below its head. If the head
      // appears twice, the later one decides.
      if (inside) insert_at = i + 1;
      continue;
    }
    if (!inside || line.kind != kLinePair) continue;
    insert_at = i + 1;
    if (same_name(line.name, key)) {
      line.text = pair;
      found = true;
      break;
    }
  }
  if (!found) {
    Line line;
    line.kind = kLinePair;
    line.text = pair;
    if (insert_at == std::string::npos) {
      Line head;
      head.kind = kLineSection;
      head.text = std::string("[") + section + "]";
      if (!c.lines.empty() && c.lines.back().kind != kLineBlank) c.lines.push_back(Line{});
      c.lines.push_back(head);
      c.lines.push_back(line);
    } else {
      c.lines.insert(c.lines.begin() + static_cast<long>(insert_at), line);
    }
  }
  std::string text;
  // Lines were stored without their ends, so a CRLF file comes out with plain line feeds.
  for (const Line& line : c.lines) text += line.text + "\n";
  // A longer file would count as damaged at the next load and refuse further changes.
  if (text.size() > kProfileFileLimit) return 0;
  WriteContext context{&text};
  return replace_file_safely(path, nullptr, write_text, &context, nullptr) == kReplaceDone ? 1 : 0;
}

int profile_create(const char* path, const char* text) {
  if (!path || !*path || !text) return 0;
  const int handle = file_open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle < 0) return 0;
  size_t length = std::strlen(text), done = 0;
  bool failed = false;
  while (done < length) {
    const ssize_t n = file_write(handle, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (file_close(handle) != 0) failed = true;
  if (failed) {
    // O_EXCL means this call created the file, so removing it cannot take away one that was there
    // before.
    file_remove(path);
    return 0;
  }
  return 1;
}

}  // namespace tracery
