/*
 * Keeps settings in a tree of named keys and typed values, reads and writes them as sectioned
 * text, and serves environment settings from one such tree. Each file root owns a tree; links join
 * keys across trees, and calls that take a key mostly follow them to their target first. Keys and
 * values are opened with non-blocking locks and must be released, while roots are never locked.
 * Changes leave marks on keys, which decide whether a save writes anything; a reload borrows the
 * same marks to find what the file no longer names. ensure_config_tree must run before the other
 * tree calls.
 */
#include "foundation/config_tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/base_services.h"
#include "foundation/record_stream.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// Top key under which links give names to roots. It is not in g_tree_roots; enum_subkey with a
// null key returns it at index 0, ahead of the roots.
ConfigKey g_tree_anchor;
// Owns the file roots and the nameless volatile ones: free_root and stop_configuration_tree delete
// them.
std::vector<ConfigKey*> g_tree_roots;
// 0 before setup, 1 while the tree is usable, 2 while it is being freed. check_ready asserts 1.
int g_tree_state = 0;
// 0 not started, 1 and 2 during the start, 3 ready for reading, 4 stopped.
// start_configuration_tree acts only at 0, so a stopped tree needs reset_config_tree_state before
// a new start.
int g_settings_state = 0;
const char* g_settings_program_directory = nullptr;
const char* g_settings_support_directory = nullptr;

namespace {

// Longest token of the configuration text; a longer one fails the read.
constexpr size_t kMaxTokenSize = 1000000;
// Short real texts: the magnitude times 10,000 must stay within this limit.
constexpr double kShortRealLimit = 2147483647.0;
constexpr const char kBackupExtension[] = ".bak";
// Appended to the whole name, so "app.cfg" is first written as "app.cfg.new", in the same
// directory as its target.
constexpr const char kNewFileSuffix[] = ".new";
// Environment settings: the link name, the file, the variable naming a directory of it, the
// fixed directory, the value that records where the settings came from.
constexpr const char kSettingsKeyName[] = "Environment";
constexpr const char kSettingsFileName[] = "tracery.env";
constexpr const char kSettingsDirVariable[] = "TRACERY_SETTINGS_DIR";
constexpr const char kSettingsFixedDirectory[] = "/etc/tracery";
constexpr const char kSettingsDirValue[] = "SettingsDirectory";
// Tested after each candidate directory: it names an existing entry exactly when the candidate
// is a directory; the directory is the text without its last character.
constexpr const char kSettingsDirSuffix[] = "/.";

// The one link that may name a persistent key: the configuration's preserved section.
constexpr const char kPreservedLinkName[] = "Preserved";

// Holds the text get_environment_setting returns; the next call that reads a setting from the tree
// overwrites it.
std::string g_setting_buffer;

// Frees the tree at the end of the process, before the anchor and the root list go.
struct TreeCleaner {
  // Objects of one source file are destroyed in reverse order of definition, so this object must
  // stay below the anchor, the root list and the buffer that the stop uses.
  ~TreeCleaner() { stop_configuration_tree(); }
} g_tree_cleaner;

// Key and value names compare without regard to case, so "Port" and "PORT" are the same entry.
int names_equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A line feed is not included because the reader has already cut the text at it; a carriage return
// is, which lets files with CR LF line ends read correctly.
int is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A value name of the form '[' and a number names an anonymous line.
int is_anonymous_name(const std::string& name) {
  // "[12" is an anonymous name, while "[" alone and "[1a" are ordinary ones.
  if (name.size() < 2 || name[0] != '[') return 0;
  for (size_t i = 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  return 1;
}

int key_is_volatile(const ConfigKey* key) { return (key->key_flags & kKeyVolatile) != 0; }

void check_ready() { TR_ASSERT(g_tree_state == 1); }

// The lock is 0 when free, a positive count of readers, or -1 for one writer. A conflict returns
// -1 at once instead of waiting, and 32767 readers is the limit because the count is an int16_t.
int lock_one(int16_t* lock, int write) {
  if (write) {
    if (*lock != 0) return -1;
    *lock = -1;
  } else {
    if (*lock == -1 || *lock == 32767) return -1;
    ++*lock;
  }
  return 0;
}

// One call serves both kinds of lock: -1 goes straight to 0, a reader count drops by one.
// Releasing a free lock is a caller's error and asserts.
void unlock_one(int16_t* lock) {
  if (*lock == -1) *lock = 0;
  else if (*lock > 0) --*lock;
  else TR_ASSERT(*lock != 0);
}

// Opens a key and, for a link, every key of its chain; undoes the part done on a conflict.
int lock_key(ConfigKey* key, int write) {
  // Remembers the locks taken, so that a conflict further along the chain can give them back and
  // leave it as it was. The loop's limit of 64 matches this array.
  ConfigKey* done[64];
  int count = 0;
  // Roots are never opened: a chain ends at one.
  for (ConfigKey* k = key; k && count < 64 && !(k->key_flags & kKeyRoot);
       k = (k->key_flags & kKeyLink) ? k->target : nullptr) {
    if (lock_one(&k->key_lock, write) != 0) {
      while (count > 0) unlock_one(&done[--count]->key_lock);
      return -1;
    }
    done[count++] = k;
  }
  return 0;
}

// Frees the key with its whole subtree without looking at locks and without detaching it from its
// parent, which the caller must do. A link lowers its target's count, so the target must still
// exist at that moment.
void free_key(ConfigKey* key) {
  for (ConfigKey* sub : key->subkeys) free_key(sub);
  for (ConfigValue* value : key->values) delete value;
  if ((key->key_flags & kKeyLink) && key->target) --key->target->link_count;
  delete key;
}

// Looks only at the direct subkeys and returns a link itself, not its target.
ConfigKey* find_subkey(ConfigKey* key, const char* name) {
  for (ConfigKey* sub : key->subkeys)
    if (names_equal(sub->key_name, name)) return sub;
  return nullptr;
}

ConfigValue* find_value(ConfigKey* key, const char* name) {
  for (ConfigValue* value : key->values)
    if (names_equal(value->value_name, name)) return value;
  return nullptr;
}

// With self set, the key's own lock is passed over because the caller holds it; its values and
// everything below must still be free.
int subtree_busy(const ConfigKey* key, int self) {
  if (!self && key->key_lock != 0) return 1;
  for (const ConfigValue* value : key->values)
    if (value->value_lock != 0) return 1;
  for (const ConfigKey* sub : key->subkeys)
    if (subtree_busy(sub, 0)) return 1;
  return 0;
}

// Tells whether a change to the value should lead to a save. Anonymous lines do not count,
// although write_key_text does write them when something else causes the save.
int value_marks_key(const ConfigValue* value) {
  return !(value->value_flags & kValueVolatile) && !key_is_volatile(value->owner) &&
         !is_anonymous_name(value->value_name);
}

// Brings data into the stored form that value_text_form relies on: text ends in exactly one 0
// byte, an integer has 4 bytes, a real has 8. Text stops at its first 0 byte or at size, so "abc"
// with size 2 is stored as "ab" and a 0. Short numbers are filled up with zero bytes, longer ones
// are cut.
std::vector<uint8_t> value_data(int type, const void* data, size_t size) {
  std::vector<uint8_t> out;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  switch (type) {
    case kConfigText: {
      size_t n = bytes ? strnlen(reinterpret_cast<const char*>(bytes), size) : 0;
      out.assign(bytes, bytes + n);
      out.push_back(0);
      break;
    }
    case kConfigInteger:
      out.assign(4, 0);
      if (bytes) std::memcpy(out.data(), bytes, size < 4 ? size : 4);
      break;
    case kConfigReal:
      out.assign(8, 0);
      if (bytes) std::memcpy(out.data(), bytes, size < 8 ? size : 8);
      break;
    case kConfigEmpty:
      break;
    default:
      if (bytes) out.assign(bytes, bytes + size);
      break;
  }
  return out;
}

// ---- Text forms ---------------------------------------------------------------------------

int parse_decimal_digits(const char* text, size_t n, int64_t* out) {
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
    // Tested after each digit, so the 64-bit sum cannot overflow however long the text is.
    if (v > 0xFFFFFFFFLL) return 0;
  }
  *out = v;
  return 1;
}

std::string general_real_text(double value) {
  char text[40];
  // Fifteen digits keep the whole long form under 40 characters; the exact value travels in
  // the encoding beside it.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// One general decimal number that fills exactly n characters of the text.
int parse_general_real(const char* text, size_t n, double* value) {
  // Sixty characters and the closing 0 fit in the copy, which is needed because strtod has no
  // length limit and the text may go on after n.
  if (n == 0 || n > 60) return 0;
  char copy[64];
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  // strtod would skip leading blanks, and such a text must not pass as a number.
  if (is_blank(copy[0])) return 0;
  char* end = nullptr;
  double v = std::strtod(copy, &end);
  // The end test refuses trailing characters such as "12x"; the finite test refuses the "inf" and
  // "nan" that strtod accepts, as well as overflow.
  if (end != copy + n || !std::isfinite(v)) return 0;
  *value = v;
  return 1;
}

// The short form: optional '-', at most 6 digits without a leading zero, or digits, '.' and
// 1..4 digits not ending in '0'; at most 11 characters after the sign.
int parse_short_real(const char* text, double* value) {
  size_t n = std::strlen(text);
  if (n >= 13) return 0;
  const char* p = text;
  int negative = 0;
  if (*p == '-') {
    negative = 1;
    ++p;
  }
  size_t rest = std::strlen(p);
  if (rest == 0 || rest > 11) return 0;
  const char* point = std::strchr(p, '.');
  size_t int_len = point ? static_cast<size_t>(point - p) : rest;
  if (int_len == 0) return 0;
  // "0.5" passes but "00.5" does not. Refused spellings still get their chance in
  // parse_general_real.
  if (int_len > 1 && p[0] == '0') return 0;
  int64_t whole = 0;
  if (!parse_decimal_digits(p, int_len, &whole)) return 0;
  int64_t scaled = whole;
  int decimals = 0;
  if (point) {
    size_t frac_len = rest - int_len - 1;
    // point[frac_len] is the last decimal, so "1.50" is refused here, as are "1." and five
    // decimals.
    if (frac_len < 1 || frac_len > 4 || point[frac_len] == '0') return 0;
    int64_t frac = 0;
    if (!parse_decimal_digits(point + 1, frac_len, &frac)) return 0;
    decimals = static_cast<int>(frac_len);
    // For "-12.5" whole is 12 and frac is 5: scaled becomes 120, then 125, and the division by 10
    // below gives 12.5 before the sign is applied.
    for (size_t i = 0; i < frac_len; ++i) scaled *= 10;
    scaled += frac;
  } else if (int_len > 6) {
    return 0;
  }
  if (scaled > 0x7FFFFFFFLL) return 0;
  static const double kPowers[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  // Both operands are exact in a double, so this single division rounds once and yields the double
  // nearest to the decimal.
  double v = static_cast<double>(scaled) / kPowers[decimals];
  *value = negative ? -v : v;
  return 1;
}

// ---- Reader of the configuration text -----------------------------------------------------

struct TextReader {
  const char* data;
  size_t size;
  size_t pos = 0;
  // Set for a line that is too long. read_config_line returns 0 then as well, so this flag is what
  // tells the failure from the normal end of the data.
  int failed = 0;
};

// The next line's text without its end (a 0 byte ends the data). 0 at the end of the data.
int read_config_line(TextReader* reader, std::string* line) {
  line->clear();
  if (reader->pos >= reader->size || reader->data[reader->pos] == '\0') return 0;
  while (reader->pos < reader->size) {
    char c = reader->data[reader->pos];
    if (c == '\0') break;
    ++reader->pos;
    // The line end is consumed but not stored, so an empty line returns 1 with an empty text and
    // reading goes on.
    if (c == '\n') break;
    if (line->size() >= kMaxTokenSize) {
      reader->failed = 1;
      return 0;
    }
    line->push_back(c);
  }
  return 1;
}

std::string trim_blanks(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && is_blank(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// Opens or creates one level of a header below the key, for writing.
ConfigKey* open_header_level(ConfigKey* key, const std::string& name, int volatile_flag) {
  ConfigKey* sub = nullptr;
  // The level is opened for writing, and the caller releases it once it has moved on.
  if (open_subkey(key, name.c_str(), &sub, 1) == 0) {
    TR_ASSERT(!(sub->key_flags & kKeyLink));
    // A persistent read that names a volatile key makes the key persistent, since otherwise the
    // next save would leave it out.
    if (!volatile_flag && key_is_volatile(sub)) {
      TR_ASSERT(sub->link_count == 0);
      if (sub->link_count == 0) sub->key_flags &= ~kKeyVolatile;
    }
    return sub;
  }
  // Reached both when the subkey is missing and when it is busy. In the busy case the name already
  // exists, so the creation fails too and the caller gets null.
  if (create_subkey(key, name.c_str(), volatile_flag, &sub, 1) == 0) return sub;
  return nullptr;
}

// Stores one named text from the file into the key.
int store_line_value(ConfigKey* key, const std::string& name, const std::string& text,
                     int volatile_flag) {
  ConfigValue* value = nullptr;
  int type = text.empty() ? kConfigEmpty : kConfigText;
  // A value that already has a type keeps it if the new text can be read as that type: an integer
  // given "12" stays an integer, while "abc" turns it into text.
  if (open_value(key, name.c_str(), &value, 1) == 0) {
    int old_type = value->value_flags & kValueTypeMask;
    int done = 0;
    if (old_type == kConfigInteger) {
      int32_t v;
      if (parse_integer_text(text.c_str(), &v)) done = set_value(value, kConfigInteger, &v, 4) == 0;
    } else if (old_type == kConfigReal) {
      double v;
      if (parse_real_text(text.c_str(), &v)) done = set_value(value, kConfigReal, &v, 8) == 0;
    } else if (old_type == kConfigBytes) {
      std::vector<uint8_t> v;
      if (decode_bytes_text(text.c_str(), &v)) done = set_value(value, kConfigBytes, v.data(), v.size()) == 0;
    }
    // Also the path for values that were text or empty before; the size includes the closing 0,
    // which value_data trims and puts back.
    if (!done) set_value(value, type, text.c_str(), text.size() + 1);
  } else if (add_value(key, name.c_str(), type, type == kConfigEmpty ? nullptr : text.c_str(),
                       text.size() + 1, volatile_flag, &value, 1) != 0) {
    return -1;
  }
  // Persistent from now on, even if the value had been added as volatile, so that a save writes
  // it.
  if (!volatile_flag) value->value_flags &= ~kValueVolatile;
  // Tells sweep_unseen that the file still names this value.
  value->value_flags &= ~kValueUnseen;
  release_value(value);
  return 0;
}

void finish_current_key(ConfigKey* current, ConfigKey* start) {
  // The start key belongs to the caller, who opened it if it needed opening, so it is neither
  // released nor unmarked here.
  if (current == start) return;
  // Storing lines may have marked the key as modified, but agreeing with the file is not a change
  // to save. During a reload the cleared mark also says that the file named this key.
  current->key_flags &= ~kKeyModified;
  release_key(current);
}

int parse_into_key(TextReader* reader, ConfigKey* start, int volatile_flag) {
  ConfigKey* current = start;
  // Counts over the whole text, not per section, so unnamed lines in two sections get different
  // numbers.
  int anonymous = 0;
  std::string raw;
  // Text after the "]" of a header is handled as a line of its own: "[net] port=1" acts like two
  // lines.
  std::string pending;
  int have_pending = 0;
  for (;;) {
    std::string line;
    if (have_pending) {
      line = pending;
      have_pending = 0;
    } else if (!read_config_line(reader, &raw)) {
      break;
    } else {
      line = raw;
    }
    size_t b = 0;
    while (b < line.size() && is_blank(static_cast<unsigned char>(line[b]))) ++b;
    line.erase(0, b);
    if (trim_blanks(line).empty()) continue;
    size_t close = line.find(']');
    size_t equals = line.find('=');
    // A line such as "[3=x" has "=" but no "]", so it is the named form of an anonymous line and
    // not a header. A line with neither, such as "[net", still counts as a header that runs to the
    // end of the line.
    if (line[0] == '[' && !(close == std::string::npos && equals != std::string::npos)) {
      std::string header = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      if (close != std::string::npos && close + 1 < line.size()) {
        pending = line.substr(close + 1);
        have_pending = 1;
      }
      finish_current_key(current, start);
      // Each header path starts over from the start key; sections do not nest by their position in
      // the text.
      current = start;
      size_t from = 0;
      // For "a/b" the first turn takes "a" and sets from to 2; the second finds no slash, takes
      // "b" and sets from to 4, past the size of 3, which ends the loop.
      while (from <= header.size()) {
        size_t slash = header.find('/', from);
        std::string level = trim_blanks(header.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        from = slash == std::string::npos ? header.size() + 1 : slash + 1;
        // Empty levels are skipped, so "a//b" means "a/b", and "[]" leads back to the start key.
        if (level.empty()) continue;
        ConfigKey* next = open_header_level(current, level, volatile_flag);
        if (!next) {
          finish_current_key(current, start);
          return kTreeParse;
        }
        // Clears the mark on every level of the path, not just the last, so that a reload counts
        // the levels in between as named too.
        next->key_flags &= ~kKeyModified;
        // The upper level is released only after the lower one is open, so after the loop at most
        // the deepest key is held.
        if (current != start) release_key(current);
        current = next;
      }
      continue;
    }
    std::string name;
    std::string text;
    if (equals != std::string::npos) {
      name = trim_blanks(line.substr(0, equals));
      text = trim_blanks(line.substr(equals + 1));
      // Takes off exactly one pair of equal quotes, the counterpart of quoted_if_needed.
      if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"') && text.back() == text[0])
        text = text.substr(1, text.size() - 2);
      // A one-character anonymous line comes back named; later ones keep their numbers.
      if (is_anonymous_name(name)) {
        // After a line named "[5" the next unnamed one becomes "[6". The upper bound keeps the
        // number within an int.
        long number = std::strtol(name.c_str() + 1, nullptr, 10);
        if (number > anonymous && number < 1000000000L) anonymous = static_cast<int>(number);
      }
    } else {
      // The first unnamed line becomes "[1". Its text is trimmed but quotes around it stay.
      name = "[" + std::to_string(++anonymous);
      text = trim_blanks(line);
    }
    if (store_line_value(current, name, text, volatile_flag) != 0) {
      finish_current_key(current, start);
      return kTreeParse;
    }
  }
  finish_current_key(current, start);
  // Lines stored before a failure stay in the tree; nothing is rolled back.
  return reader->failed ? kTreeParse : 0;
}

int read_whole_file(const char* file_name, std::string* out) {
  g_open_failed = 0;
  Stream* stream = stream_open(file_name, "rb");
  if (!stream) return kTreeLoadOpen;
  // Only a file that cannot be opened gives this code, which lets load_file_into_key return before
  // it touches the key.
  char chunk[4096];
  int result = 0;
  for (;;) {
    size_t n = read_records(chunk, 1, sizeof chunk, stream);
    out->append(chunk, n);
    // Caps the text at 64,000,000 bytes, tested after each chunk of 4096.
    if (out->size() > 64 * kMaxTokenSize) {
      result = kTreeParse;
      break;
    }
    // A short chunk means the end of the file or a read error; the stream's error state, asked
    // below, tells which.
    if (n < sizeof chunk) break;
  }
  if (stream_error(stream)) result = kTreeParse;
  stream_close(stream);
  return result;
}

// ---- Writer -------------------------------------------------------------------------------

std::string key_path(const ConfigKey* key) {
  // Built from the key upward without the root's name, in the form that parse_into_key splits at
  // "/".
  std::string path;
  for (const ConfigKey* k = key; k && !(k->key_flags & kKeyRoot); k = k->parent)
    path = path.empty() ? k->key_name : k->key_name + "/" + path;
  return path;
}

std::string quoted_if_needed(const std::string& text) {
  if (text.empty()) return text;
  // The reader trims blanks and strips one pair of quotes, so texts with blank ends need a pair
  // around them, and so do texts that already look quoted: 'x' is written as "'x'" and comes back
  // with its own quotes.
  int enclose = is_blank(static_cast<unsigned char>(text.front())) || is_blank(static_cast<unsigned char>(text.back()));
  if (text.size() > 1 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) enclose = 1;
  return enclose ? "\"" + text + "\"" : text;
}

struct WriteContext {
  std::string* out;
};

// Used with a pre-order walk, so the root's own values are written before the first header; below
// a header they would be read into that section.
int write_key_text(ConfigKey* key, void* context) {
  std::string& out = *static_cast<WriteContext*>(context)->out;
  // Returning 0 makes the walk skip the subkeys as well, which leaves out the whole volatile
  // branch.
  if (key_is_volatile(key)) return 0;
  if (key->key_flags & kKeyLink) return 0;
  if (!(key->key_flags & kKeyRoot)) {
    int persistent_value = 0;
    for (const ConfigValue* value : key->values)
      if (!(value->value_flags & kValueVolatile)) persistent_value = 1;
    // A key that has only subkeys needs no header, because their full paths create it again. A key
    // with neither values nor subkeys gets one, as nothing else would record it.
    if (persistent_value || key->subkeys.empty()) out += "[" + key_path(key) + "]\n";
  }
  for (const ConfigValue* value : key->values) {
    if (value->value_flags & kValueVolatile) continue;
    std::string text = value_text_form(value);
    int type = value->value_flags & kValueTypeMask;
    // A lone "]" stays alone: its named form "[n=]" would read back as a section header.
    if (is_anonymous_name(value->value_name) && (text.size() >= 2 || text == "]")) {
      // Written without its number; the next read counts it afresh by its position.
      out += text + "\n";
    } else if (type == kConfigEmpty) {
      out += value->value_name + "=\n";
    } else {
      // Encoded bytes use characters from the space upward, so they can begin or end with a blank
      // and need quotes as much as text does.
      if (type == kConfigText || type == kConfigBytes) text = quoted_if_needed(text);
      out += value->value_name + "=" + text + "\n";
    }
  }
  return 1;
}

int clear_marks(ConfigKey* key, void*) {
  if (key_is_volatile(key)) return 0;
  key->key_flags &= ~kKeyModified;
  return 1;
}

// For a reload, the modified mark on keys and the unseen mark on values mean "not yet met in the
// file". The parse that follows clears them on what it meets.
int mark_for_reload(ConfigKey* key, void*) {
  if (key_is_volatile(key)) return 0;
  if (!(key->key_flags & kKeyRoot)) key->key_flags |= kKeyModified;
  for (ConfigValue* value : key->values)
    if (!(value->value_flags & kValueVolatile)) value->value_flags |= kValueUnseen;
  return 1;
}

int sweep_unseen(ConfigKey* key, void* context) {
  int* failed = static_cast<int*>(context);
  // Taken before the stale values go: deleting them marks the key too.
  const int unseen = (key->key_flags & kKeyModified) != 0;
  // Collected first, because delete_value removes entries from the very list this loop runs over.
  std::vector<ConfigValue*> stale;
  for (ConfigValue* value : key->values)
    if (value->value_flags & kValueUnseen) stale.push_back(value);
  for (ConfigValue* value : stale) {
    // A value that someone holds open is left in place and reported through failed.
    if (value->value_lock != 0 || lock_one(&value->value_lock, 1) != 0 || delete_value(value) != 0) *failed = 1;
  }
  // A key that links point to (the preserved section) stays whether the file names it or not.
  if (!(key->key_flags & kKeyRoot) && !key_is_volatile(key) && unseen && key->link_count == 0) {
    // delete_key insists on a key opened for writing, hence the lock first.
    if (lock_key(key, 1) != 0 || delete_key(key) != 0) *failed = 1;
  } else {
    key->key_flags &= ~kKeyModified;
  }
  return 1;
}

// Returns 0 once a callback has asked to stop by a negative result, and that ends the walk at all
// levels. In pre-order a result of 0 skips the key's subkeys but goes on with its siblings.
int walk_from(ConfigKey* key, int order, KeyWalkCallback callback, void* context) {
  if (order == 0) {
    int r = callback(key, context);
    if (r < 0) return 0;
    if (r == 0) return 1;
  }
  std::vector<ConfigKey*> subkeys = key->subkeys;  // a post-order callback may free a subkey
  for (ConfigKey* sub : subkeys) {
    // Links are neither visited nor followed, so a walk stays in its own tree and cannot run in
    // circles.
    if (sub->key_flags & kKeyLink) continue;
    if (!walk_from(sub, order, callback, context)) return 0;
  }
  if (order == 1 && callback(key, context) < 0) return 0;
  return 1;
}

}  // namespace

void ensure_config_tree() {
  if (g_tree_state == 0) {
    // As a root the anchor is never locked or deleted, and as volatile it passes that flag on to
    // whatever is created below it.
    g_tree_anchor.key_flags = kKeyRoot | kKeyVolatile;
    g_tree_anchor.key_name.clear();
    g_tree_state = 1;
  }
}

// ---- Text forms ---------------------------------------------------------------------------

std::string format_integer_text(int32_t value) {
  char text[24];
  uint32_t low = static_cast<uint32_t>(value) & 0xFFF;
  // Numbers whose low 12 bits are all 0 or all 1 are written in hexadecimal: 4096 gives "0x1000",
  // 8191 gives "0x1FFF" and -4096 gives "0xFFFFF000". 0 and -1 fit the pattern too but stay
  // decimal.
  if (value != 0 && value != -1 && (low == 0 || low == 0xFFF))
    std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(value));
  else
    std::snprintf(text, sizeof text, "%d", value);
  return text;
}

int parse_integer_text(const char* text, int32_t* value) {
  if (!text) return 0;
  const char* p = text;
  int negative = 0;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  int64_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (!*p) return 0;
    for (; *p; ++p) {
      int d;
      if (*p >= '0' && *p <= '9') d = *p - '0';
      else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
      else return 0;
      v = v * 16 + d;
      // Hexadecimal may use all 32 bits as a bit pattern, so "0xFFFFF000" reads back as -4096.
      if (v > 0xFFFFFFFFLL) return 0;
    }
    uint32_t bits = static_cast<uint32_t>(v);
    // Negated in unsigned arithmetic, where wrapping is defined: "-0x1" becomes 0xFFFFFFFF, which
    // is -1.
    if (negative) bits = 0u - bits;
    *value = static_cast<int32_t>(bits);
    return 1;
  }
  if (!*p) return 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (*p - '0');
    // Allows one more than the largest int32_t because "-2147483648" is valid; the test after the
    // sign refuses the same digits without a minus.
    if (v > 0x80000000LL) return 0;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) return 0;
  *value = static_cast<int32_t>(v);
  return 1;
}

std::string format_real_text(double value) {
  double magnitude = std::fabs(value);
  std::string sign = std::signbit(value) ? "-" : "";  // -0 keeps its sign
  double scaled = magnitude * 10000.0;
  // The short form serves magnitudes up to 214748.3647 that are exact multiples of 1/10000 after
  // rounding back. 12.5 scales to 125000, which splits into 12 and 5000, and dropping the zeros
  // gives "12.5".
  if (std::isfinite(scaled) && scaled <= kShortRealLimit && std::floor(scaled) == scaled &&
      scaled / 10000.0 == magnitude) {
    int64_t n = static_cast<int64_t>(scaled);
    std::string text = sign + std::to_string(n / 10000);
    int64_t frac = n % 10000;
    if (frac != 0) {
      char digits[8];
      std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(frac));
      std::string f = digits;
      while (!f.empty() && f.back() == '0') f.pop_back();
      text += "." + f;
    }
    return text;
  }
  // Other numbers get fifteen digits plus their exact bits, since fifteen digits alone do not
  // identify every double.
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));  // little-endian
  return general_real_text(value) + " (" + encode_bytes_text(bytes, 8) + ")";
}

int parse_real_text(const char* text, double* value) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  // The long form ends in 17 fixed characters: a space, "(", 14 encoded characters for 8 bytes and
  // ")". At least one character of decimal must come before them, hence 18.
  if (n >= 18 && text[n - 1] == ')' && text[n - 17] == ' ' && text[n - 16] == '(') {
    std::string encoded(text + n - 15, 14);
    std::vector<uint8_t> bytes;
    if (decode_bytes_text(encoded.c_str(), &bytes) && bytes.size() == 8) {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[static_cast<size_t>(i)]) << (8 * i);
      double v;
      std::memcpy(&v, &bits, 8);
      // The exact bits count only while they print as the decimal written beside them, so editing
      // the decimal by hand takes effect.
      if (std::isfinite(v) && general_real_text(v) == std::string(text, n - 17)) {
        *value = v;
        return 1;
      }
    }
  }
  if (parse_short_real(text, value)) return 1;
  if (parse_general_real(text, n, value)) return 1;
  // A number whose encoding no longer matches it (the decimal was edited): the decimal counts.
  const char* open = std::strstr(text, " (");
  if (open && text[n - 1] == ')' && parse_general_real(text, static_cast<size_t>(open - text), value)) return 1;
  return 0;
}

std::string encode_bytes_text(const uint8_t* data, size_t size) {
  std::vector<uint8_t> all(data, data + size);
  // The check value is computed over the data and appended high byte first, so that
  // decode_bytes_text can refuse damaged or unrelated text.
  uint16_t check = crc16_continue(crc16_start_value(), data, size);
  all.push_back(static_cast<uint8_t>(check >> 8));
  all.push_back(static_cast<uint8_t>(check & 0xFF));
  std::string text;
  for (size_t i = 0; i < all.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(all[i]) << 16;
    if (i + 1 < all.size()) group |= static_cast<uint32_t>(all[i + 1]) << 8;
    if (i + 2 < all.size()) group |= all[i + 2];
    // Each group of 3 bytes becomes 4 characters of 6 bits, moved up by 32 into the printable
    // range 32 to 95.
    for (int s = 18; s >= 0; s -= 6) text.push_back(static_cast<char>(((group >> s) & 0x3F) + 32));
  }
  // Drops the characters that only carry padding. Two data bytes plus two check bytes are 32 bits:
  // the loop makes 8 characters, and (8 + 10) / 3 keeps the 6 that are needed.
  text.resize((4 * size + 10) / 3);
  return text;
}

int decode_bytes_text(const char* text, std::vector<uint8_t>* out) {
  size_t n = text ? std::strlen(text) : 0;
  // No data at all still encodes to 3 characters, the two check bytes. A remainder of 1 would
  // leave a character with too few bits for a byte, a length the encoder does not produce.
  if (n <= 2 || n % 4 == 1) return 0;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(text[i]) < 32 || static_cast<unsigned char>(text[i]) > 95) return 0;
  size_t total = n * 3 / 4;
  std::vector<uint8_t> all(total, 0);
  for (size_t bit = 0, i = 0; i < n; ++i) {
    uint32_t six = static_cast<unsigned char>(text[i]) - 32;
    for (int s = 5; s >= 0; --s, ++bit) {
      size_t byte = bit / 8;
      // The last character may hold spare bits beyond the final whole byte; they are ignored.
      if (byte >= total) break;
      if ((six >> s) & 1) all[byte] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
  size_t size = total - 2;
  uint16_t check = crc16_continue(crc16_start_value(), all.data(), size);
  if (all[size] != (check >> 8) || all[size + 1] != (check & 0xFF)) return 0;
  out->assign(all.begin(), all.begin() + static_cast<long>(size));
  return 1;
}

std::string value_text_form(const ConfigValue* value) {
  // Reads the stored bytes without checking their number, relying on value_data for the closing 0
  // of a text and for the 4 and 8 bytes of the numbers.
  switch (value->value_flags & kValueTypeMask) {
    case kConfigText:
      return std::string(reinterpret_cast<const char*>(value->data.data()));
    case kConfigInteger: {
      int32_t v;
      std::memcpy(&v, value->data.data(), 4);
      return format_integer_text(v);
    }
    case kConfigReal: {
      double v;
      std::memcpy(&v, value->data.data(), 8);
      return format_real_text(v);
    }
    case kConfigBytes:
      return encode_bytes_text(value->data.data(), value->data.size());
    default:
      return std::string();
  }
}

// ---- Roots --------------------------------------------------------------------------------

int open_file_root(const char* file_name, ConfigKey** root) {
  check_ready();
  *root = nullptr;
  // Compares names as spelled, so two spellings of one path count as different files. Nameless
  // roots are volatile and may exist in any number.
  if (file_name) {
    for (ConfigKey* r : g_tree_roots)
      if (!r->file_name.empty() && r->file_name == file_name) return kTreeRootExists;
  }
  ConfigKey* key = new ConfigKey;
  key->key_flags = kKeyRoot;
  if (!file_name) {
    key->key_flags |= kKeyVolatile;
  } else {
    key->file_name = file_name;
    if (path_exists(file_name)) {
      g_open_failed = 0;
      // Opened only to show now that the file can be read; its contents enter the tree later,
      // through reload_file_root or load_file_into_key.
      Stream* stream = stream_open(file_name, "rb");
      if (!stream) {
        delete key;
        return kTreeRootFile;
      }
      stream_close(stream);
      key->file_existed = 1;
    } else {
      // A missing file is created empty, so that a directory that cannot hold it shows now.
      g_open_failed = 0;
      // The "x" makes the creation fail if the file has appeared since the test, instead of
      // emptying it.
      Stream* stream = stream_open(file_name, "wxb");
      if (!stream || stream_close(stream) != 0) {
        delete key;
        return kTreeRootFile;
      }
    }
    // Stays set until a successful save_file_root clears it.
    key->key_flags |= kKeyFileReadOnly;
  }
  g_tree_roots.push_back(key);
  *root = key;
  return 0;
}

// The start key's own modified mark is left to the caller: load_file_into_key sets it,
// reload_file_root clears it.
int parse_config_text(const char* data, size_t size, ConfigKey* key, int volatile_flag) {
  check_ready();
  TextReader reader{data, size};
  return parse_into_key(&reader, key, volatile_flag);
}

int load_file_into_key(const char* file_name, ConfigKey* key, int volatile_flag) {
  check_ready();
  key = resolve_link(key);
  // Nothing persistent may come to lie below a volatile key, where a save would not reach it.
  if (key_is_volatile(key)) volatile_flag = 1;
  std::string text;
  int result = read_whole_file(file_name, &text);
  if (result == kTreeLoadOpen) return result;
  if (result == 0) result = parse_config_text(text.data(), text.size(), key, volatile_flag);
  // The parse clears the marks of the keys it passes, so the key itself must carry one for the
  // contents to be saved with this tree.
  if (!volatile_flag) key->key_flags |= kKeyModified;
  return result;
}

int reload_file_root(ConfigKey* root) {
  check_ready();
  if (root->file_name.empty()) return 0;
  // Three steps that depend on their order: mark everything persistent as unseen, let the parse
  // clear what the file names, then sweep what is left.
  walk_keys(root, 0, mark_for_reload, nullptr);
  std::string text;
  int result = read_whole_file(root->file_name.c_str(), &text);
  if (result == 0) result = parse_config_text(text.data(), text.size(), root, 0);
  // A failed read or parse returns before the sweep, so a text that was read only in part does not
  // cause deletions.
  if (result != 0) return result;
  int failed = 0;
  walk_keys(root, 1, sweep_unseen, &failed);
  root->key_flags &= ~kKeyModified;
  return failed ? kTreeReloadDelete : 0;
}

std::string config_backup_name(const std::string& file_name) {
  const char* name = path_file_name_part(file_name.c_str());
  const char* point = path_extension_point(name);
  // A file that itself ends in ".bak" would be its own backup; the empty name tells save_file_root
  // to make none.
  if (point && strcasecmp(point, kBackupExtension) == 0) return std::string();
  // The point lies inside file_name, so the difference is the length up to the extension: 7 for
  // "dir/app.cfg", which gives "dir/app.bak".
  size_t stem = point ? static_cast<size_t>(point - file_name.c_str()) : file_name.size();
  return file_name.substr(0, stem) + kBackupExtension;
}

int save_file_root(ConfigKey* root) {
  check_ready();
  if (root->file_name.empty() || !key_tree_modified(root)) return 0;
  std::string text;
  WriteContext context{&text};
  walk_keys(root, 0, write_key_text, &context);

  // The new contents go to a file beside the old one; only a complete file replaces it.
  const std::string& name = root->file_name;
  std::string fresh = name + kNewFileSuffix;
  // A leftover from an interrupted save would make the exclusive open below fail.
  if (path_exists(fresh.c_str())) path_delete_file(fresh.c_str());
  g_open_failed = 0;
  Stream* stream = stream_open(fresh.c_str(), "wxb");
  if (!stream) return kTreeSaveReopen;
  size_t written = text.empty() ? 0 : write_records(text.data(), 1, text.size(), stream);
  int failed = written != text.size();
  // The data must reach the disk before the renames, or a crash could leave the real name on an
  // incomplete file.
  if (stream_sync(stream) != 0) failed = 1;
  if (stream_close(stream) != 0) failed = 1;
  if (failed) {
    path_delete_file(fresh.c_str());
    return kTreeSaveWrite;
  }
  std::string backup = config_backup_name(name);
  int backed_up = 0;
  if (!backup.empty() && path_exists(name.c_str())) {
    if (path_exists(backup.c_str())) path_delete_file(backup.c_str());
    // The two rename calls report in opposite ways: path_rename gives nonzero for success,
    // file_rename gives 0.
    if (!path_rename(name.c_str(), backup.c_str())) {
      path_delete_file(fresh.c_str());
      return kTreeSaveReopen;
    }
    backed_up = 1;
  }
  if (file_rename(fresh.c_str(), name.c_str()) != 0) {
    // Puts the old file back under its name, so a failed save still leaves a readable
    // configuration.
    if (backed_up) path_rename(backup.c_str(), name.c_str());
    path_delete_file(fresh.c_str());
    return kTreeSaveReopen;
  }
  file_sync_directory(name.c_str());
  // Marks go only after the new file is in place; after a failure they remain, and the next save
  // tries again.
  walk_keys(root, 0, clear_marks, nullptr);
  root->key_flags &= ~(kKeyModified | kKeyFileReadOnly);
  return 0;
}

// Operation 0 saves, any other reloads. An error does not stop the loop; the first one is returned
// after all file roots have had their turn.
int for_each_file_root(int operation) {
  check_ready();
  int first = 0;
  for (ConfigKey* root : g_tree_roots) {
    if (root->file_name.empty() || key_is_volatile(root)) continue;
    int r = operation == 0 ? save_file_root(root) : reload_file_root(root);
    if (r != 0 && first == 0) first = r;
  }
  return first;
}

// Changes are not saved here. Links to the root must be deleted first, since they would keep
// pointing at freed memory.
void free_root(ConfigKey* root) {
  for (size_t i = 0; i < g_tree_roots.size(); ++i)
    if (g_tree_roots[i] == root) g_tree_roots.erase(g_tree_roots.begin() + static_cast<long>(i));
  TR_ASSERT(root->link_count == 0);
  for (ConfigKey* sub : root->subkeys) free_key(sub);
  for (ConfigValue* value : root->values) delete value;
  delete root;
}

// ---- Keys ---------------------------------------------------------------------------------

ConfigKey* resolve_link(ConfigKey* key) {
  // Bounds the walk, so that links forming a circle end after 64 steps instead of looping forever.
  int guard = 0;
  while (key && (key->key_flags & kKeyLink) && key->target && guard++ < 64) key = key->target;
  return key;
}

int open_subkey(ConfigKey* key, const char* name, ConfigKey** subkey, int write) {
  check_ready();
  key = resolve_link(key);
  ConfigKey* sub = find_subkey(key, name);
  if (!sub) return kTreeNoSubkey;
  // Opening a link also locks the keys of its chain, up to a root. The caller gets the link itself
  // and must hand that same key to release_key.
  if (lock_key(sub, write) != 0) return kTreeSubkeyBusy;
  *subkey = sub;
  return 0;
}

int create_subkey(ConfigKey* key, const char* name, int volatile_flag, ConfigKey** subkey, int write) {
  check_ready();
  key = resolve_link(key);
  if (find_subkey(key, name)) return kTreeKeyExists;
  ConfigKey* sub = new ConfigKey;
  sub->key_name = name;
  sub->parent = key;
  // The new key carries the mark itself instead of its parent; key_tree_modified finds it by
  // descending.
  if (volatile_flag || key_is_volatile(key)) sub->key_flags |= kKeyVolatile;
  else sub->key_flags |= kKeyModified;
  key->subkeys.push_back(sub);
  // Cannot conflict, as nobody else knows the key yet. Without a place to return it, the key is
  // released again at once.
  lock_key(sub, write);
  if (subkey) *subkey = sub;
  else release_key(sub);
  return 0;
}

int link_key(ConfigKey* target, ConfigKey* parent, const char* name) {
  check_ready();
  ConfigKey* link = nullptr;
  // Links are created volatile, so they are not written to a file and must be made anew in each
  // run.
  int r = create_subkey(parent, name, 1, &link, 1);
  if (r != 0) return r - 10;
  link->key_flags |= kKeyLink;
  link->target = target;
  ++target->link_count;
  // Cleared directly because the lock was taken before the key became a link: release_key would
  // now follow the chain and unlock a target that was never locked.
  link->key_lock = 0;
  // Only reported; the link is made all the same and the call succeeds.
  if (!key_is_volatile(target) && !(target->key_flags & kKeyRoot) && strcasecmp(name, kPreservedLinkName) != 0)
    report_formatted("link %s names a key that is neither volatile nor a root", name);
  return 0;
}

int delete_key(ConfigKey* key) {
  check_ready();
  if (key->key_flags & kKeyRoot) return kTreeDeleteRoot;
  if (key->link_count > 0) return kTreeDeleteLinked;
  // The caller must have opened the key for writing. Success frees it, so it must not be released
  // afterwards; after a refusal it is still open.
  TR_ASSERT(key->key_lock == -1);
  if (key->key_lock != -1 || subtree_busy(key, 1)) return kTreeDeleteBusy;
  ConfigKey* parent = key->parent;
  if (key->key_flags & kKeyLink) {
    // The link itself is open, and with it its target chain: release the chain.
    for (ConfigKey* k = key->target; k && !(k->key_flags & kKeyRoot); k = (k->key_flags & kKeyLink) ? k->target : nullptr)
      if (k->key_lock != 0) unlock_one(&k->key_lock);
  }
  if (parent) {
    auto& list = parent->subkeys;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == key) list.erase(list.begin() + static_cast<long>(i));
    // The deleted key can no longer carry a mark, so its parent records the change.
    if (!key_is_volatile(key)) parent->key_flags |= kKeyModified;
  }
  free_key(key);
  return 0;
}

int release_key(ConfigKey* key) {
  check_ready();
  if (!key || (key->key_flags & kKeyRoot)) return 0;
  // Follows the same chain as lock_key and stops at the same place, a root, so each lock taken
  // there is given back once.
  for (ConfigKey* k = key; k; k = (k->key_flags & kKeyLink) ? k->target : nullptr) {
    if (k->key_flags & kKeyRoot) break;
    unlock_one(&k->key_lock);
  }
  return 0;
}

int enum_subkey(ConfigKey* key, int index, char* name, size_t* size, ConfigKey** subkey, int write) {
  check_ready();
  ConfigKey* found = nullptr;
  if (!key) {
    // Without a key the call lists the top level: index 0 is the anchor, and index 1 is the first
    // entry of g_tree_roots.
    if (index == 0) found = &g_tree_anchor;
    else if (index > 0 && static_cast<size_t>(index) <= g_tree_roots.size()) found = g_tree_roots[static_cast<size_t>(index) - 1];
  } else {
    key = resolve_link(key);
    if (index >= 0 && static_cast<size_t>(index) < key->subkeys.size()) found = key->subkeys[static_cast<size_t>(index)];
  }
  if (!found) {
    if (size) *size = 0;
    return kTreeNoKeyIndex;
  }
  if (name && size && *size > 0) copy_text_bounded(name, found->key_name.c_str(), *size - 1);
  // Always the full length with the closing 0, even if the copy was cut, so a caller can tell that
  // its buffer was too small. The old content of size is used before this line overwrites it.
  if (size) *size = found->key_name.size() + 1;
  if (subkey) {
    if (!(found->key_flags & kKeyRoot) && lock_key(found, write) != 0) return kTreeEnumKeyBusy;
    *subkey = found;
  }
  return 0;
}

int get_key_name(ConfigKey* key, char* out, size_t* size) {
  // size must not be null here, though out may be. A link gives its own name, not its target's.
  if (out && *size > 0) copy_text_bounded(out, key->key_name.c_str(), *size - 1);
  *size = key->key_name.size() + 1;
  return 0;
}

int empty_key(ConfigKey* key) {
  key = resolve_link(key);
  int result = 0;
  // Works on a copy because delete_key removes entries from the original list.
  std::vector<ConfigKey*> subkeys = key->subkeys;
  for (ConfigKey* sub : subkeys) {
    // Subkeys that are linked to or open stay, and the result becomes -1, but the rest is still
    // emptied.
    if (sub->link_count > 0 || lock_key(sub, 1) != 0) {
      result = -1;
      continue;
    }
    if (delete_key(sub) != 0) {
      release_key(sub);
      result = -1;
    }
  }
  std::vector<ConfigValue*> values = key->values;
  for (ConfigValue* value : values) {
    if (lock_one(&value->value_lock, 1) != 0 || delete_value(value) != 0) result = -1;
  }
  return result;
}

int key_tree_modified(ConfigKey* key) {
  // Volatile branches and links do not count, since a save would not write them.
  if (key_is_volatile(key) || (key->key_flags & kKeyLink)) return 0;
  if (key->key_flags & kKeyModified) return 1;
  for (ConfigKey* sub : key->subkeys)
    if (key_tree_modified(sub)) return 1;
  return 0;
}

// ---- Values -------------------------------------------------------------------------------

int open_value(ConfigKey* key, const char* name, ConfigValue** value, int write) {
  check_ready();
  key = resolve_link(key);
  ConfigValue* found = find_value(key, name);
  if (!found) return kTreeNoValue;
  // Values have locks of their own; the lock of the key is not consulted.
  if (lock_one(&found->value_lock, write) != 0) return kTreeValueBusy;
  *value = found;
  return 0;
}

int add_value(ConfigKey* key, const char* name, int type, const void* data, size_t size,
              int volatile_flag, ConfigValue** value, int write) {
  check_ready();
  key = resolve_link(key);
  TR_ASSERT(type >= 1 && type <= 15);
  TR_ASSERT(data || type == kConfigEmpty);
  // Only the empty type may come without data.
  if (type < 1 || type > 15 || (!data && type != kConfigEmpty)) return kTreeValueOutOfMemory;
  if (find_value(key, name)) return kTreeValueExists;
  ConfigValue* v = new ConfigValue;
  v->value_name = name;
  v->owner = key;
  v->value_flags = type;
  if (volatile_flag || key_is_volatile(key)) v->value_flags |= kValueVolatile;
  v->data = value_data(type, data, size);
  key->values.push_back(v);
  if (value_marks_key(v)) key->key_flags |= kKeyModified;
  // Without a place to return it the value is left unlocked; otherwise the caller gets it open and
  // must release it.
  if (value) {
    lock_one(&v->value_lock, write);
    *value = v;
  }
  return 0;
}

int delete_value(ConfigValue* value) {
  check_ready();
  TR_ASSERT(value->value_lock == -1);
  ConfigKey* key = value->owner;
  // Must come before the delete, since the test reads the value's flags, name and owner.
  if (value_marks_key(value)) key->key_flags |= kKeyModified;
  auto& list = key->values;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) list.erase(list.begin() + static_cast<long>(i));
  delete value;
  return 0;
}

int release_value(ConfigValue* value) {
  check_ready();
  unlock_one(&value->value_lock);
  return 0;
}

int get_value(ConfigValue* value, int* type, void* out, size_t* size) {
  check_ready();
  if (type) *type = value->value_flags & kValueTypeMask;
  size_t needed = value->data.size();
  // With a null out the call only reports the size. A buffer that is too small gets the needed
  // size and no data, though type is already filled in.
  if (out) {
    if (*size < needed) {
      *size = needed;
      return kTreeBufferTooSmall;
    }
    if (needed) std::memcpy(out, value->data.data(), needed);
  }
  *size = needed;
  return 0;
}

int convert_value(ConfigValue* value, int type) {
  check_ready();
  int from = value->value_flags & kValueTypeMask;
  if (from == type) return 0;
  // Built aside, so a failed conversion leaves the value as it was. Only conversions from or to
  // text exist; an integer becomes a real by way of text.
  std::vector<uint8_t> data;
  if (from == kConfigText) {
    const char* text = reinterpret_cast<const char*>(value->data.data());
    if (type == kConfigInteger) {
      int32_t v;
      if (!parse_integer_text(text, &v)) return kTreeConvert;
      data = value_data(type, &v, 4);
    } else if (type == kConfigBytes) {
      if (!decode_bytes_text(text, &data)) return kTreeConvert;
    } else if (type == kConfigReal) {
      double v;
      if (!parse_real_text(text, &v)) return kTreeConvert;
      data = value_data(type, &v, 8);
    } else if (type == kConfigEmpty) {
      if (*text) return kTreeConvert;
    } else {
      return kTreeConvert;
    }
  } else if (type == kConfigText) {
    std::string text = value_text_form(value);
    data = value_data(kConfigText, text.c_str(), text.size() + 1);
  } else {
    return kTreeConvert;
  }
  value->data = std::move(data);
  // Unlike set_value, a conversion does not mark the key as modified.
  value->value_flags = (value->value_flags & ~kValueTypeMask) | type;
  return 0;
}

int set_value(ConfigValue* value, int type, const void* data, size_t size) {
  check_ready();
  // Copied before the old data goes, so data may point into the value itself.
  std::vector<uint8_t> fresh = value_data(type, data, size);
  // Setting the same type and content again is no change and does not cause a save.
  int changed = (value->value_flags & kValueTypeMask) != type || fresh != value->data;
  value->data = std::move(fresh);
  value->value_flags = (value->value_flags & ~kValueTypeMask) | type;
  if (changed && value_marks_key(value)) value->owner->key_flags |= kKeyModified;
  return 0;
}

int enum_value(ConfigKey* key, int index, char* name, size_t* size, ConfigValue** value, int write) {
  check_ready();
  key = resolve_link(key);
  if (index < 0 || static_cast<size_t>(index) >= key->values.size()) {
    if (size) *size = 0;
    return kTreeNoValueIndex;
  }
  ConfigValue* v = key->values[static_cast<size_t>(index)];
  if (name && size && *size > 0) copy_text_bounded(name, v->value_name.c_str(), *size - 1);
  if (size) *size = v->value_name.size() + 1;
  if (value) {
    if (lock_one(&v->value_lock, write) != 0) return kTreeEnumValueBusy;
    *value = v;
  }
  return 0;
}

int walk_keys(ConfigKey* start, int order, KeyWalkCallback callback, void* context) {
  // Order 0 calls back before the subkeys, 1 after them; any other order makes no calls.
  return walk_from(start, order, callback, context);
}

void dump_key(ConfigKey* key, int indent) {
  if (!key) return;
  print_message("%*s[%s] flags 0x%X lock %d links %d\n", indent, "", key->key_name.c_str(),
                static_cast<unsigned>(key->key_flags), key->key_lock, key->link_count);
  // A link is shown by its own line only, so its target is not printed twice.
  if (key->key_flags & kKeyLink) return;
  for (const ConfigValue* value : key->values) {
    std::string text;
    if ((value->value_flags & kValueTypeMask) == kConfigBytes) {
      char hex[4];
      // Shows at most the first 20 bytes.
      for (size_t i = 0; i < value->data.size() && i < 20; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", value->data[i]);
        text += hex;
      }
    } else {
      text = value_text_form(value);
    }
    print_message("%*s  %s (type %d, flags 0x%X) = %s\n", indent, "", value->value_name.c_str(),
                  value->value_flags & kValueTypeMask, static_cast<unsigned>(value->value_flags), text.c_str());
  }
  for (ConfigKey* sub : key->subkeys) dump_key(sub, indent + 2);
}

// ---- Environment settings -----------------------------------------------------------------

void start_configuration_tree() {
  if (g_settings_state != 0) return;
  // Set at once so that a nested call returns; until the state is 3, get_environment_setting reads
  // the process environment directly.
  g_settings_state = 1;
  ensure_config_tree();
  g_settings_state = 2;
  std::string directory;
  // In order of preference. The first one that is a directory wins, whether or not it holds the
  // settings file.
  const char* candidates[] = {g_settings_program_directory, get_environment_value(kSettingsDirVariable),
                              g_settings_support_directory, kSettingsFixedDirectory};
  for (const char* candidate : candidates) {
    if (!candidate || !*candidate) continue;
    std::string test = std::string(candidate) + kSettingsDirSuffix;
    if (path_exists(test.c_str())) {
      // "/etc/tracery/." loses its last character and becomes "/etc/tracery/", ready for the file
      // name.
      directory = test.substr(0, test.size() - 1);
      break;
    }
  }
  ConfigKey* root = nullptr;
  // A nameless root is volatile, so settings are not written back to the file. The link below the
  // anchor is how get_environment_setting finds them.
  if (open_file_root(nullptr, &root) != 0 || link_key(root, &g_tree_anchor, kSettingsKeyName) != 0)
    fatal_error("configuration tree: the environment settings cannot be started (code 1)");
  if (!directory.empty()) {
    std::string file = directory + kSettingsFileName;
    // A missing or unreadable file is no error; settings then come from the process environment.
    if (path_is_ordinary_file(file.c_str())) load_file_into_key(file.c_str(), root, 1);
  }
  // The settings file may contain a value of this name; it is replaced so that the value tells the
  // directory really used, or an empty text if none was found.
  ConfigValue* stale = nullptr;
  if (open_value(root, kSettingsDirValue, &stale, 1) == 0 && delete_value(stale) != 0)
    fatal_error("configuration tree: the environment settings cannot be started (code 2)");
  if (add_value(root, kSettingsDirValue, kConfigText, directory.c_str(), directory.size() + 1, 1, nullptr, 0) != 0)
    fatal_error("configuration tree: the environment settings cannot be started (code 3)");
  g_settings_state = 3;
}

void stop_configuration_tree() {
  g_setting_buffer.clear();
  if (g_tree_state == 1) {
    // From here check_ready would assert, so the code below frees the keys directly and not
    // through the tree calls. Changes that were not saved are dropped.
    g_tree_state = 2;
    // The anchor's links go before the roots, because freeing a link still lowers the count in its
    // target.
    for (ConfigKey* sub : g_tree_anchor.subkeys) free_key(sub);
    g_tree_anchor.subkeys.clear();
    g_tree_anchor.values.clear();
    std::vector<ConfigKey*> roots = g_tree_roots;
    g_tree_roots.clear();
    for (ConfigKey* root : roots) {
      root->link_count = 0;
      for (ConfigKey* sub : root->subkeys) free_key(sub);
      for (ConfigValue* value : root->values) delete value;
      delete root;
    }
    g_tree_state = 0;
  }
  if (g_settings_state != 0) g_settings_state = 4;
}

const char* get_environment_setting(const char* name) {
  TR_ASSERT(name && *name);
  if (!name || !*name) return nullptr;
  if (g_settings_state < 3) return get_environment_value(name);
  ConfigKey* settings = nullptr;
  // Opened for writing because the value may be added or converted below.
  if (open_subkey(&g_tree_anchor, kSettingsKeyName, &settings, 1) != 0)
    fatal_error("configuration tree: the environment settings cannot be read (code 4)");
  ConfigValue* value = nullptr;
  if (open_value(settings, name, &value, 1) != 0) {
    // The settings file comes before the process environment. A name found only in the environment
    // is added to the tree, so later changes to that variable go unnoticed; a name found nowhere
    // is looked up again each time.
    const char* text = get_environment_value(name);
    if (!text) {
      release_key(settings);
      return nullptr;
    }
    if (add_value(settings, name, kConfigText, text, std::strlen(text) + 1, 1, &value, 1) != 0)
      fatal_error("configuration tree: the environment settings cannot be read (code 5)");
  }
  // Values of other types are turned into text for good. A line "NAME=" in the file is an empty
  // value and gives "", not null.
  if (convert_value(value, kConfigText) != 0)
    fatal_error("configuration tree: the environment settings cannot be read (code 6)");
  // Copied so that the caller's pointer does not depend on the value once it is released.
  g_setting_buffer.assign(reinterpret_cast<const char*>(value->data.data()));
  release_value(value);
  release_key(settings);
  return g_setting_buffer.c_str();
}

void reset_config_tree_state() {
  // Brings an unused tree to state 1 first, so that the stop below also frees roots and clears the
  // lists.
  if (g_tree_state == 0) {
    ensure_config_tree();
  }
  stop_configuration_tree();
  g_tree_anchor = ConfigKey{};
  g_tree_state = 0;
  // Leaves the stopped state, so that start_configuration_tree works again.
  g_settings_state = 0;
  g_settings_program_directory = nullptr;
  g_settings_support_directory = nullptr;
  g_setting_buffer.clear();
  g_setting_buffer.shrink_to_fit();
}
TR_REGISTER_STATE_RESET(reset_config_tree_state, kResetRankFoundation)

}  // namespace tracery
