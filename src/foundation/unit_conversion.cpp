#include "foundation/unit_conversion.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

#include "foundation/code_page.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

Stream* g_unit_stream = nullptr;
long long g_unit_enum_position = 0;
UnitRecord* g_unit_cache[kUnitCacheSlots] = {};
int16_t g_unit_cache_next = 0;

namespace {

// '=' definitions refer to other units of the file, which are read while the outer definition
// is being read. A circular definition would recurse without end, and a deep tree of wide
// expressions could read the file for ever once the small cache no longer holds its units, so
// both the depth and the number of file searches made for one outer definition are bounded.
constexpr int kMaxDefinitionDepth = 16;
constexpr int kMaxNestedSearches = 64;
// Powers beyond this cannot be held in the 8-bit exponents anyway, and the multiplier is raised
// by repeated multiplication.
constexpr int kMaxUnitPower = 127;

std::string g_search_path;
bool g_search_path_set = false;
std::string g_unit_file_path;  // path of the open file, for the damage reports
std::set<int> g_reported_lines;  // damaged lines of the open file already reported
int g_line_number = 0;         // number of the line last read from g_unit_stream
int g_enum_line_number = 0;    // line number that goes with g_unit_enum_position
int g_definition_depth = 0;
int g_nested_searches = 0;     // file searches made for the current outer definition
bool g_nesting_exceeded = false;

bool file_exists(const std::string& path) { return !path.empty() && file_access(path.c_str(), R_OK) == 0; }

std::string default_search_path() {
  std::string path;
  auto add = [&path](const std::string& directory) {
    if (directory.empty()) return;
    if (!path.empty()) path += ';';
    path += directory;
  };
  if (const char* data = std::getenv("TRACERY_DATA_DIR"); data && *data) add(std::string(data) + "/support");
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    // build/<config>/tracery in the source tree, or <prefix>/bin/tracery beside share/tracery
    if (file_exists(dir + "/../../data/support")) add(dir + "/../../data/support");
    if (file_exists(dir + "/../share/tracery/support")) add(dir + "/../share/tracery/support");
  }
  add(std::string(TRACERY_SOURCE_DIR) + "/data/support");
  return path;
}

const std::string& unit_search_path() {
  if (!g_search_path_set) {
    g_search_path = default_search_path();
    g_search_path_set = true;
  }
  return g_search_path;
}

// Texts of the damage reports (group 76); the builtin forms serve before the catalogue is read.
enum DamageReason {
  kDamageLongLine = 11,
  kDamageLongName = 12,
  kDamageNoDefinition = 13,
  kDamageBadNumbers = 14,
  kDamageBadPower = 15,
  kDamageBadExpression = 16,
  kDamageBadMultiplier = 17,
  kDamageNesting = 18,
};

const char* damage_text(DamageReason reason) {
  if (messages_available()) return lookup_message(76, reason);
  switch (reason) {
    case kDamageLongLine: return "line too long";
    case kDamageLongName: return "first unit name too long";
    case kDamageNoDefinition: return "unit name without a definition";
    case kDamageBadNumbers: return "definition needs five exponents, a multiplier and an offset";
    case kDamageBadPower: return "power word needs a whole number";
    case kDamageBadExpression: return "unit expression cannot be read";
    case kDamageBadMultiplier: return "unit multiplier must be a non-zero number";
    case kDamageNesting: return "unit definitions nest too deeply or refer to each other in a circle";
  }
  return "";
}

// Reports a damaged line of the unit file with its number, so that the user can repair it;
// once for each opening of the file, since every search passes the line again.
void report_damage(DamageReason reason, int line, const char* text) {
  if (!g_reported_lines.insert(line).second) return;
  report_formatted("%s(%d): %s: %.60s", g_unit_file_path.empty() ? "units" : g_unit_file_path.c_str(), line,
                   damage_text(reason), text ? text : "");
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Reads one line of the unit file into a kUnitLineSize buffer, without its end of line. The part
// of a longer line that does not fit is read and dropped, and *too_long is set. A NUL byte is
// read as a blank. 0 at the end of the file.
int read_unit_line(char* buffer, bool* too_long) {
  *too_long = false;
  // The buffer is filled with a non-zero byte first: the terminator the read writes is then the
  // last NUL of the buffer, which gives the count of bytes read even when some of them are NUL.
  std::memset(buffer, 'x', kUnitLineSize);
  if (!stream_read_line(buffer, static_cast<int>(kUnitLineSize), g_unit_stream)) return 0;
  size_t n = std::strlen(buffer);
  if (!(n > 0 && buffer[n - 1] == '\n') && n < kUnitLineSize - 1) {
    // No end of line within the text: the last line of the file, or a line with a NUL byte.
    size_t end = kUnitLineSize - 1;
    while (end > n && buffer[end] != '\0') --end;
    for (size_t i = n; i < end; ++i)
      if (buffer[i] == '\0') buffer[i] = ' ';
    n = end;
  }
  if (n > 0 && buffer[n - 1] == '\n') {
    buffer[--n] = '\0';
  } else if (n == kUnitLineSize - 1) {
    for (int c = stream_get_char(g_unit_stream); c != -1 && c != '\n'; c = stream_get_char(g_unit_stream))
      *too_long = true;
  }
  ++g_line_number;
  return 1;
}

// Cuts the comment that a ';' starts and the blanks at the end.
void cut_comment(char* line) {
  if (char* semicolon = std::strchr(line, ';')) *semicolon = '\0';
  size_t n = std::strlen(line);
  while (n > 0 && is_blank(line[n - 1])) line[--n] = '\0';
}

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

std::string trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void rewind_unit_stream() {
  stream_seek(g_unit_stream, 0, 0);
  g_line_number = 0;
}

void seek_unit_stream(long long position, int line_number) {
  stream_seek(g_unit_stream, position, 0);
  g_line_number = line_number;
}

bool is_term_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalnum(u)) || c == '-' || c == '+' || c == '.' || c == '_' || c == '"' || c == '\'';
}

bool starts_unit_name(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalpha(u)) || c == '_' || c == '"' || c == '\'';
}

// A whole text read as a real (no blanks around it, nothing after it).
bool read_real(const std::string& text, double* value) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  if (*begin == '+') ++begin;  // from_chars takes no leading plus
  if (begin == end) return false;
  auto result = std::from_chars(begin, end, *value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

// An integer at p (optional sign, digits) within [-limit, limit]; *end after it.
bool read_integer(const char* p, int limit, int* value, const char** end) {
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*q))) {
    v = v * 10 + (*q++ - '0');
    if (v > limit) return false;
  }
  *value = static_cast<int>(negative ? -v : v);
  *end = q;
  return true;
}

bool is_power_word(const UnitRecord& unit) { return unit.name[0] == '^' && unit.name[1] == '\0'; }

int8_t add8(int8_t a, int b) { return static_cast<int8_t>(a + b); }

}  // namespace

// ---- Names ------------------------------------------------------------------------------------

void expand_unit_name(const char* name, char* singular_out, char* plural_out) {
  static char singular_buffer[kUnitExpandSize];
  static char plural_buffer[kUnitExpandSize];
  char* singular = singular_out ? singular_out : singular_buffer;
  char* plural = plural_out ? plural_out : plural_buffer;
  size_t s = 0, p = 0;
  auto put = [](char* out, size_t& n, char c) {
    if (n < kUnitExpandSize - 1) out[n++] = c;
  };
  const char* q = name ? name : "";
  while (*q) {
    if (*q != '(') {
      put(singular, s, *q);
      put(plural, p, *q);
      ++q;
      continue;
    }
    // An optional part: (x) only in the plural, (a.b) a in the singular and b in the plural.
    ++q;
    const char* close = std::strchr(q, ')');
    const char* part_end = close ? close : q + std::strlen(q);
    const char* point = static_cast<const char*>(std::memchr(q, '.', static_cast<size_t>(part_end - q)));
    if (point) {
      for (const char* r = q; r < point; ++r) put(singular, s, *r);
      for (const char* r = point + 1; r < part_end; ++r) put(plural, p, *r);
    } else {
      for (const char* r = q; r < part_end; ++r) put(plural, p, *r);
    }
    q = close ? close + 1 : part_end;
  }
  singular[s] = '\0';
  plural[p] = '\0';
}

int unit_name_matches(const char* typed_upper, const char* name_line) {
  if (!typed_upper || !name_line) return 0;
  // Worked in a local copy without allocation: every name line of the file passes through here
  // on each search. Name lines of the file are shorter than the buffer; a longer text is cut.
  char names[2 * kUnitLineSize];
  const char* start = name_line;
  while (*start == '*') ++start;
  copy_text_bounded(names, start, sizeof names - 1);
  size_t length = std::strlen(names);
  while (length > 0 && (names[length - 1] == '\n' || names[length - 1] == '\r')) names[--length] = '\0';
  upcase_in_place(names);
  char singular[kUnitExpandSize];
  char plural[kUnitExpandSize];
  char* p = names;
  for (;;) {
    char* comma = std::strchr(p, ',');
    if (comma) *comma = '\0';
    while (is_blank(*p)) ++p;
    size_t n = std::strlen(p);
    while (n > 0 && is_blank(p[n - 1])) p[--n] = '\0';
    if (n > 0) {
      expand_unit_name(p, singular, plural);
      if (std::strcmp(typed_upper, singular) == 0 || std::strcmp(typed_upper, plural) == 0) return 1;
    }
    if (!comma) break;
    p = comma + 1;
  }
  return 0;
}

// ---- Cache ------------------------------------------------------------------------------------

namespace {

std::string singular_upper(const char* name) {
  char singular[kUnitExpandSize];
  expand_unit_name(name, singular, nullptr);
  std::string text = trimmed(singular);
  upcase_in_place(text.data());
  return text;
}

// The first name joined by a comma with the other names: the name line of a cached unit.
bool cached_name_line(const UnitRecord& unit, std::string* line) {
  *line = unit.name;
  if (unit.other_names[0]) *line += std::string(",") + unit.other_names;
  TR_ASSERT(line->size() <= kUnitLineSize - 1);
  return line->size() <= kUnitLineSize - 1;
}

}  // namespace

void cache_unit(const UnitRecord* unit) {
  TR_ASSERT(unit != nullptr);
  if (!unit) return;
  const std::string key = singular_upper(unit->name);
  for (UnitRecord* slot : g_unit_cache)
    if (slot && singular_upper(slot->name) == key) return;
  int16_t index = g_unit_cache_next;
  if (index < 0 || index >= kUnitCacheSlots) index = 0;
  if (!g_unit_cache[index]) {
    g_unit_cache[index] = static_cast<UnitRecord*>(mem_alloc(sizeof(UnitRecord)));
    if (!g_unit_cache[index]) return;  // not cached; the lookup still has its result
  }
  *g_unit_cache[index] = *unit;
  g_unit_cache_next = static_cast<int16_t>(index + 1 < kUnitCacheSlots ? index + 1 : 0);
}

void clear_unit_cache() {
  for (UnitRecord*& slot : g_unit_cache) slot = nullptr;
  g_unit_cache_next = 0;
}

void release_unit_cache() {
  for (UnitRecord*& slot : g_unit_cache) free_and_null(slot);
  clear_unit_cache();
}

// ---- File -------------------------------------------------------------------------------------

void set_unit_search_path(const char* directories) {
  g_search_path_set = directories != nullptr;
  g_search_path = directories ? directories : "";
}

int open_unit_file() {
  close_unit_file();
  const std::string& path = unit_search_path();
  const char* lists[] = {path.c_str(), nullptr};
  char found[kMaxFoundPath + 1];
  Stream* stream = nullptr;
  std::string name = std::string(kUnitFileBaseName) + kUnitFileExtension;
  if (find_file(kFindNoMessage, name.c_str(), kUnitFileExtension, "rb", &stream, found, lists) != 0 || !stream)
    return 0;
  g_unit_stream = stream;
  g_unit_file_path = found;
  g_unit_enum_position = 0;
  g_enum_line_number = 0;
  g_line_number = 0;
  return 1;
}

void close_unit_file() {
  if (g_unit_stream) stream_close(g_unit_stream);
  g_unit_stream = nullptr;
  g_unit_file_path.clear();
  g_reported_lines.clear();
  g_line_number = 0;
}

int print_unit_notice() {
  print_message("%s\n", lookup_message(76, 10));
  return 0;
}

// ---- Definitions ------------------------------------------------------------------------------

namespace {

// The seven-number form: five exponents, the multiplier and the offset, separated by blanks or
// commas; nothing may follow.
bool read_seven_numbers(const char* text, UnitRecord* unit) {
  std::string fields[8];
  int count = 0;
  for (const char* p = text; *p;) {
    while (*p && (is_blank(*p) || *p == ',')) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !is_blank(*p) && *p != ',') ++p;
    if (count == 8) return false;
    fields[count++].assign(start, static_cast<size_t>(p - start));
  }
  if (count != 7) return false;
  for (int i = 0; i < kUnitDimensions; ++i) {
    int exponent = 0;
    const char* end = nullptr;
    if (!read_integer(fields[i].c_str(), 127, &exponent, &end) || *end) return false;
    unit->exponents[i] = static_cast<int8_t>(exponent);
  }
  return read_real(fields[5], &unit->multiplier) && read_real(fields[6], &unit->offset);
}

}  // namespace

int read_unit_definition(const char* name_line, UnitRecord* unit_out) {
  TR_ASSERT(name_line != nullptr && unit_out != nullptr);
  if (!name_line || !unit_out || !g_unit_stream) return 0;
  if (g_definition_depth == 0) {
    g_nested_searches = 0;
    g_nesting_exceeded = false;
  }
  const int name_line_number = g_line_number;
  char line[kUnitLineSize];
  bool too_long = false;
  bool found = false;
  while (read_unit_line(line, &too_long)) {
    cut_comment(line);
    if (line[0]) {
      found = true;
      break;
    }
  }
  if (!found) {
    report_damage(kDamageNoDefinition, name_line_number, name_line);
    return 0;
  }
  const int line_number = g_line_number;
  if (too_long) {
    report_damage(kDamageLongLine, line_number, line);
    return 0;
  }
  UnitRecord unit{};
  const char* p = skip_blanks(line);
  if (*p == '*') {
    report_damage(kDamageNoDefinition, name_line_number, name_line);
    return 0;
  }
  if (*p == '^') {
    int power = 0;
    const char* end = nullptr;
    p = skip_blanks(p + 1);
    if (!read_integer(p, kMaxUnitPower, &power, &end) || *skip_blanks(end)) {
      report_damage(kDamageBadPower, line_number, line);
      return 0;
    }
    unit.exponents[0] = static_cast<int8_t>(power);
    unit.name[0] = '^';
    *unit_out = unit;
    return 1;
  }
  if (*p == '=') {
    if (g_definition_depth >= kMaxDefinitionDepth) g_nesting_exceeded = true;
    int ok = 0;
    if (!g_nesting_exceeded) {
      ++g_definition_depth;
      ok = parse_unit_expression(p + 1, &unit, nullptr, 0);
      --g_definition_depth;
    }
    if (!ok) {
      report_damage(g_nesting_exceeded ? kDamageNesting : kDamageBadExpression, line_number, line);
      return 0;
    }
  } else if (!read_seven_numbers(p, &unit)) {
    report_damage(kDamageBadNumbers, line_number, line);
    return 0;
  }
  if (!std::isfinite(unit.multiplier) || unit.multiplier == 0.0 || !std::isfinite(unit.offset)) {
    report_damage(kDamageBadMultiplier, line_number, line);
    return 0;
  }

  // The names: the first up to the comma, the rest as the other names when they fit.
  std::string names(name_line);
  while (!names.empty() && (names.back() == '\n' || names.back() == '\r')) names.pop_back();
  size_t start = names.find_first_not_of('*');
  names = start == std::string::npos ? std::string() : names.substr(start);
  size_t comma = names.find(',');
  std::string first = trimmed(names.substr(0, comma));
  std::string others = comma == std::string::npos ? std::string() : trimmed(names.substr(comma + 1));
  if (first.empty() || first.size() >= kUnitFirstNameLimit) {
    report_damage(kDamageLongName, name_line_number, name_line);
    return 0;
  }
  std::memset(unit.name, 0, sizeof unit.name);
  std::memset(unit.other_names, 0, sizeof unit.other_names);
  copy_text_bounded(unit.name, first.c_str(), kUnitNameSize - 1);
  if (others.size() < kUnitFirstNameLimit) copy_text_bounded(unit.other_names, others.c_str(), kUnitOtherNamesSize - 1);
  *unit_out = unit;
  return 1;
}

int lookup_unit(const char* name, UnitRecord* unit_out, int open_flag) {
  TR_ASSERT(name != nullptr && unit_out != nullptr);
  if (!name || !unit_out) return 0;
  size_t length = std::strlen(name);
  TR_ASSERT(length < kUnitNameSize);
  if (length >= kUnitNameSize) return 0;
  char typed[kUnitNameSize];
  copy_text_bounded(typed, name, kUnitNameSize - 1);
  upcase_in_place(typed);

  std::string line_text;
  for (UnitRecord* slot : g_unit_cache) {
    if (slot && cached_name_line(*slot, &line_text) && unit_name_matches(typed, line_text.c_str())) {
      *unit_out = *slot;
      return 1;
    }
  }

  bool opened_here = false;
  if (!g_unit_stream && open_flag) opened_here = open_unit_file() != 0;
  if (!g_unit_stream) return 0;
  if (g_definition_depth > 0 && (g_nesting_exceeded || ++g_nested_searches > kMaxNestedSearches)) {
    g_nesting_exceeded = true;
    return 0;
  }

  rewind_unit_stream();
  char line[kUnitLineSize];
  bool too_long = false;
  while (read_unit_line(line, &too_long)) {
    if (line[0] != '*') continue;
    if (too_long) {
      report_damage(kDamageLongLine, g_line_number, line);
      continue;
    }
    cut_comment(line);
    if (!unit_name_matches(typed, line)) continue;
    UnitRecord unit;
    if (!read_unit_definition(line, &unit)) return 0;
    // A power word's record is named "^", so the cache could never find it again.
    if (!is_power_word(unit)) cache_unit(&unit);
    *unit_out = unit;
    return 1;
  }
  if (opened_here) close_unit_file();
  return 0;
}

int next_unit_definition(UnitRecord* unit_out, const UnitRecord* filter, int flags) {
  TR_ASSERT(unit_out != nullptr);
  if (!unit_out || !g_unit_stream) return 0;
  if (flags & kUnitEnumRestart) {
    g_unit_enum_position = 0;
    g_enum_line_number = 0;
  }
  seek_unit_stream(g_unit_enum_position, g_enum_line_number);
  char line[kUnitLineSize];
  bool too_long = false;
  while (read_unit_line(line, &too_long)) {
    if (line[0] != '*') continue;
    if ((flags & kUnitEnumPrimaryOnly) && line[1] != '*') continue;
    g_unit_enum_position = stream_tell(g_unit_stream);
    g_enum_line_number = g_line_number;
    if (too_long) {
      report_damage(kDamageLongLine, g_line_number, line);
      continue;
    }
    cut_comment(line);
    UnitRecord unit;
    // Power words are not units of their own and are left out of the enumeration.
    if (read_unit_definition(line, &unit) && !is_power_word(unit) && (!filter || units_compatible(&unit, filter))) {
      *unit_out = unit;
      return 1;
    }
    seek_unit_stream(g_unit_enum_position, g_enum_line_number);
  }
  g_unit_enum_position = stream_tell(g_unit_stream);
  g_enum_line_number = g_line_number;
  return 0;
}

// ---- Expressions ------------------------------------------------------------------------------

int parse_unit_expression(const char* text, UnitRecord* unit_out, const UnitRecord* expected, int open_flag) {
  TR_ASSERT(text != nullptr && unit_out != nullptr);
  if (!text || !unit_out) return 0;
  char taken[kUnitExpressionLimit + 1];
  copy_text_bounded(taken, text, kUnitExpressionLimit);

  double multiplier = 1.0;
  double offset = 0.0;
  int8_t exponents[kUnitDimensions] = {};
  int pending_power = 0;
  bool power_pending = false;
  bool denominator = false;
  bool single_term = true;
  bool any_term = false;
  UnitRecord result{};

  const char* p = taken;
  for (;;) {
    p = skip_blanks(p);
    if (!*p) break;
    const char* start = p;
    while (is_term_char(*p)) ++p;
    if (p == start) return 0;
    std::string term(start, static_cast<size_t>(p - start));
    any_term = true;

    if (!starts_unit_name(term[0])) {
      double x = 0.0;
      if (!read_real(term, &x)) return 0;
      if (denominator) {
        if (x == 0.0) return 0;
        multiplier /= x;
      } else {
        multiplier *= x;
      }
      single_term = false;
    } else {
      UnitRecord unit;
      if (!lookup_unit(term.c_str(), &unit, open_flag)) return 0;
      const bool power_word = is_power_word(unit);
      if (single_term && !*p && !power_word) {
        result = unit;
        if (expected && !units_compatible(&result, expected)) return 0;
        *unit_out = result;
        return 1;
      }
      single_term = false;
      if (power_word) {
        if (!*skip_blanks(p)) return 0;
        pending_power += unit.exponents[0];
        power_pending = true;
        if (pending_power > kMaxUnitPower || pending_power < -kMaxUnitPower) return 0;
      } else {
        const char* q = skip_blanks(p);
        if (*q == '^') {
          int power = 0;
          const char* end = nullptr;
          if (!read_integer(q + 1, kMaxUnitPower, &power, &end)) return 0;
          pending_power += power;
          power_pending = true;
          if (pending_power > kMaxUnitPower || pending_power < -kMaxUnitPower) return 0;
          p = end;
        }
        double unit_multiplier = unit.multiplier;
        int8_t unit_exponents[kUnitDimensions];
        std::memcpy(unit_exponents, unit.exponents, sizeof unit_exponents);
        if (power_pending) {
          for (int8_t& e : unit_exponents) e = static_cast<int8_t>(e * pending_power);
          const int magnitude = pending_power < 0 ? -pending_power : pending_power;
          if (magnitude >= 2) {
            const double base = unit_multiplier;
            for (int i = 1; i < magnitude; ++i) unit_multiplier *= base;
          }
          if (pending_power < 0) {
            if (unit_multiplier == 0.0) return 0;
            unit_multiplier = 1.0 / unit_multiplier;
          }
          pending_power = 0;
          power_pending = false;
        }
        offset += unit.offset;
        for (int i = 0; i < kUnitDimensions; ++i)
          exponents[i] = add8(exponents[i], denominator ? -unit_exponents[i] : unit_exponents[i]);
        if (denominator) {
          if (unit_multiplier == 0.0) return 0;
          multiplier /= unit_multiplier;
        } else {
          multiplier *= unit_multiplier;
        }
      }
    }

    p = skip_blanks(p);
    if (!*p) break;
    if (*p == '/') {
      if (denominator) return 0;
      denominator = true;
      ++p;
    } else if (*p == '*') {
      ++p;
    } else if (!is_blank(p[-1])) {
      return 0;  // a character that neither separates nor starts a term
    }
  }
  // Nothing named, or a power word left without its unit: no unit.
  if (!any_term || power_pending) return 0;
  // A unit has to convert both ways.
  if (!std::isfinite(multiplier) || multiplier == 0.0 || !std::isfinite(offset)) return 0;

  result.multiplier = multiplier;
  result.offset = offset;
  std::memcpy(result.exponents, exponents, sizeof exponents);
  if (fits_text_field(kUnitNameSize, taken))
    copy_text_bounded(result.name, taken, kUnitNameSize - 1);
  else
    copy_text_bounded(result.name, kCompositeUnitName, kUnitNameSize - 1);
  result.other_names[0] = '\0';
  if (expected && !units_compatible(&result, expected)) return 0;
  *unit_out = result;
  return 1;
}

// ---- Conversion and quantities ----------------------------------------------------------------

int units_compatible(const UnitRecord* a, const UnitRecord* b) {
  TR_ASSERT(a != nullptr && b != nullptr);
  if (!a || !b) return 0;
  return std::memcmp(a->exponents, b->exponents, sizeof a->exponents) == 0 ? 1 : 0;
}

double convert_units(double value, const UnitRecord* from, const UnitRecord* to) {
  TR_ASSERT(from != nullptr && to != nullptr);
  if (!from || !to) return value;
  const int compatible = units_compatible(from, to);
  TR_ASSERT(compatible);
  TR_ASSERT(to->multiplier != 0.0);
  if (!compatible || to->multiplier == 0.0) return value;
  return (value * from->multiplier + from->offset - to->offset) / to->multiplier;
}

namespace {
bool same_exponents(const Quantity* a, const Quantity* b) {
  return std::memcmp(a->exponents, b->exponents, sizeof a->exponents) == 0;
}
}  // namespace

void quantity_add(Quantity* out, const Quantity* a, const Quantity* b) {
  TR_ASSERT(out != nullptr && a != nullptr && b != nullptr);
  if (!out || !a || !b) return;
  TR_ASSERT(same_exponents(a, b));
  const double value = a->value + b->value;
  std::memmove(out->exponents, a->exponents, sizeof out->exponents);
  out->value = value;
}

void quantity_subtract(Quantity* out, const Quantity* a, const Quantity* b) {
  TR_ASSERT(out != nullptr && a != nullptr && b != nullptr);
  if (!out || !a || !b) return;
  TR_ASSERT(same_exponents(a, b));
  const double value = a->value - b->value;
  std::memmove(out->exponents, a->exponents, sizeof out->exponents);
  out->value = value;
}

void quantity_multiply(Quantity* out, const Quantity* a, const Quantity* b) {
  TR_ASSERT(out != nullptr && a != nullptr && b != nullptr);
  if (!out || !a || !b) return;
  Quantity r;
  for (int i = 0; i < kUnitDimensions; ++i) r.exponents[i] = add8(a->exponents[i], b->exponents[i]);
  r.value = a->value * b->value;
  *out = r;
}

void quantity_divide(Quantity* out, const Quantity* a, const Quantity* b) {
  TR_ASSERT(out != nullptr && a != nullptr && b != nullptr);
  if (!out || !a || !b) return;
  Quantity r;
  for (int i = 0; i < kUnitDimensions; ++i) r.exponents[i] = add8(a->exponents[i], -b->exponents[i]);
  r.value = a->value / b->value;
  *out = r;
}

void quantity_from_unit(Quantity* out, double x, const UnitRecord* unit) {
  TR_ASSERT(out != nullptr && unit != nullptr);
  if (!out || !unit) return;
  std::memcpy(out->exponents, unit->exponents, sizeof out->exponents);
  out->value = x * unit->multiplier + unit->offset;
}

double quantity_to_unit(const Quantity* quantity, const UnitRecord* unit) {
  TR_ASSERT(quantity != nullptr && unit != nullptr);
  if (!quantity || !unit) return 0.0;
  TR_ASSERT(std::memcmp(quantity->exponents, unit->exponents, sizeof unit->exponents) == 0);
  TR_ASSERT(unit->multiplier != 0.0);
  if (unit->multiplier == 0.0) return 0.0;
  return (quantity->value - unit->offset) / unit->multiplier;
}

void reset_unit_conversion_state() {
  close_unit_file();
  release_unit_cache();
  g_unit_enum_position = 0;
  g_enum_line_number = 0;
  g_definition_depth = 0;
  g_nested_searches = 0;
  g_nesting_exceeded = false;
  g_search_path.clear();
  g_search_path_set = false;
}
TR_REGISTER_STATE_RESET(reset_unit_conversion_state, kResetRankFoundation)

}  // namespace tracery
