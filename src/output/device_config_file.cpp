/*
 * Turns a plot device's configuration into lines of "KEYWORD = value" text and back, and packs its
 * pen parameters into a fixed-size byte block and back. Reading goes over the text twice, first
 * for the unit of its lengths and then for all other values, and collects everything in a Reader
 * that holds a copy of the caller's configuration. That copy replaces the caller's configuration
 * at the very end, so a fatal error leaves it untouched, while ordinary errors are printed,
 * counted and passed over. Lengths are held in inches and converted when they enter or leave the
 * text. Import and export wrap this in questions to the user and result messages.
 */
#include "output/device_config_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/answer_lines.h"
#include "core/drawing_session.h"
#include "files/output_target.h"
#include "foundation/base_services.h"
#include "foundation/file_name_completion.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "foundation/units.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

// Returned to its default-constructed values by reset_device_config_state; the reader and the
// writer below work on the configuration handed to them, not on this object.
DeviceParameters g_device_parameters;

namespace {

constexpr int kGroup = 425;
constexpr double kMillimetresPerInch = 25.4;
// Longest plot file name the reader accepts: 256 characters pass, 257 are refused.
constexpr std::size_t kOutputNameLimit = 256;
// One above the highest colour index, 255, so that Reader::section can hold it without clashing
// with a real colour.
constexpr int kAllColours = 256;

// ---- Little-endian fields of the block ----

void put_f64(std::uint8_t* p, double d) {
  // The bits go through an integer and are shifted out lowest byte first, so the block is the same
  // whatever the byte order of the host. 1.0 has the bits 0x3FF0000000000000 and becomes six zero
  // bytes, then F0, then 3F.
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
double get_f64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // The widening to 64 bits must come before the shift: a byte would otherwise be promoted to int,
  // and shifts of 32 and more would be undefined.
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// ---- The keywords of the file, in the order they are matched ----

enum Keyword {
  // The values index kKeywords, so both lists must keep the same order. kKwNumber to kKwWidth must
  // also stay adjacent: parse_inline_pen_values accepts them by a range test, and
  // apply_repeat_requests loops from kKwNumber to kKwRate.
  kKwVersion, kKwColour, kKwEnd, kKwNumber, kKwStyle, kKwRate, kKwWidth, kKwUnits, kKwOrigin, kKwPaper,
  kKwRotation, kKwHidden, kKwPenWidth, kKwScale, kKwFile, kKwFill, kKwLevel, kKwCount
};
// The first keyword whose text occurs in a line's first word is taken, so no text occurs in a
// word of a later one.
const char* const kKeywords[kKwCount] = {"VERSION", "COLOUR",   "END",   "NUMBER", "STYLE",    "SPEED",
                                         "WEIGHT",  "UNITS",    "ORIGIN", "PAPER", "ROTATION", "HIDDEN",
                                         "PENWIDTH", "SCALE",   "PLOTFILE", "AREAFILL", "OPTIMISATION"};
constexpr char kVersionText[] = "1.0";
constexpr char kAllWord[] = "ALL";
constexpr char kRepeatWord[] = "REPEAT";
constexpr char kSeparators[] = " \t=,";

const char* msg(int id) { return lookup_message(kGroup, id); }

int is_blank(char c) { return c == ' ' || c == '\t'; }
// Changes ASCII letters alone, independent of the locale; 32 is the distance between the two
// cases.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Compares the first n characters of a with the whole of b, ignoring case. Since b must end
// exactly at n, "ALL," with n = 3 equals "ALL", but with n = 2 it does not.
int equal_words(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (upper(a[i]) != upper(b[i])) return 0;
  return b[n] == 0;
}

// The n-th (0-based) blank-separated word of a message, into out; 0 when there is none.
int message_word(int id, int n, char* out, std::size_t size) {
  // Emptied before anything can fail, because device_config_text prints the word without looking
  // at the result.
  out[0] = 0;
  const char* p = msg(id);
  if (!p) return 0;
  for (int i = 0;; ++i) {
    while (is_blank(*p)) ++p;
    if (!*p) return 0;
    const char* start = p;
    while (*p && !is_blank(*p)) ++p;
    if (i == n) {
      // A word too long for the buffer is cut to size - 1 characters, which leaves room for the
      // closing zero.
      const std::size_t len = static_cast<std::size_t>(p - start) < size - 1 ? static_cast<std::size_t>(p - start) : size - 1;
      std::memcpy(out, start, len);
      out[len] = 0;
      return 1;
    }
  }
}

// The index of the word of message id that the text (of length n) is, or -1. A word matches
// case-insensitively, in full or by its first letter alone.
int match_message_word(int id, const char* text, std::size_t n) {
  char word[64];
  // The position of a word in its message carries meaning: parse_yes_no takes word 0 as "on" and
  // apply_units takes word 0 as millimetres. Reordering the words of a message therefore changes
  // how files are read. When two words share a first letter, the single letter selects the earlier
  // one.
  for (int i = 0; message_word(id, i, word, sizeof word); ++i) {
    if (n == 0) continue;
    if (equal_words(text, word, n) && std::strlen(word) == n) return i;
    if (n == 1 && upper(text[0]) == upper(word[0])) return i;
  }
  return -1;
}

// Copies a name into a field of the size, cut to fit.
void copy_name(char* out, std::size_t size, const char* name) {
  const std::size_t n = strnlen(name, size - 1);
  std::memcpy(out, name, n);
  // Clears the whole rest of the field, which both ends the name and removes what a longer earlier
  // name left behind. The size must be at least 1.
  std::memset(out + n, 0, size - n);
}

// Shortest form of a real that reads back as the same value.
void format_number(char* out, std::size_t size, double v) {
  if (v == 0.0) v = 0.0;  // no "-0"
  std::snprintf(out, size, "%.15g", v);
  // Fifteen digits keep common values short, so 25.4 stays "25.4". The sum 0.1 + 0.2 prints as
  // "0.3", which reads back as a different value, so it is printed again with 17 digits, enough
  // for any double.
  if (std::strtod(out, nullptr) != v) std::snprintf(out, size, "%.17g", v);
}

// A whole number of digits only (at most 9 of them): 1 with the value.
int parse_digits(const char* text, std::size_t n, long* value) {
  // Nine digits give at most 999999999, which fits even a 32-bit long, so the sum below cannot
  // overflow. Signs and blanks are refused as non-digits.
  if (n == 0 || n > 9) return 0;
  long v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return 1;
}

// ---- Reading ----

struct Reader {
  // Starts as a copy of the caller's configuration, so a setting the file does not mention keeps
  // its earlier value.
  DeviceConfiguration work;
  int file_units = 0;  // lengths in the file: 0 inches, 1 millimetres
  int line_number = 0;
  char line[kDeviceConfigLineLimit + 1] = {};
  // Counts ordinary and fatal errors alike; the total is returned to the caller.
  int errors = 0;
  int fatal = 0;
  int fatal_status = kDeviceConfigDone;
  int section = -1;  // -1 none, a colour, or kAllColours
  // One bit for each pen value kind, 0x4000 >> kind: kKwNumber (3) gives 0x800, kKwStyle (4) 0x400
  // and kKwRate (5) 0x200.
  std::uint32_t repeat_requests = 0;
  // Counts the lines that still have text after cleaning, whether or not their keyword is known;
  // the first of them has to be the version line.
  int keyword_lines = 0;
  int paper_named = 0;
  // Kept apart from the settings because the paper's size is worked out by name once the last line
  // has been read.
  char paper[9] = {};

  // The configuration holds inches. In a millimetre file 254 becomes 10 here, and to_file turns 10
  // back into 254; in an inch file both return the value unchanged.
  double from_file(double v) const { return file_units == 1 ? v / kMillimetresPerInch : v; }
  double to_file(double v) const { return file_units == 1 ? v * kMillimetresPerInch : v; }

  void line_report() {
    print_message(msg(13), line_number, line);
    print_message("\n");
  }
  // Reports an ordinary error: the line is dropped by the caller and reading goes on with the next
  // one.
  void error(int id) {
    ++errors;
    print_message("%s\n", msg(id));
    line_report();
  }
  void value_error(int keyword) {
    ++errors;
    print_message(msg(15), kKeywords[keyword]);
    print_message("\n");
    line_report();
  }
  // Ends the reading. The fatal flag makes the line visitor stop, and read_device_config_text then
  // returns this status without storing anything in the caller's configuration.
  void refuse(int id, int status) {
    ++errors;
    print_message(msg(16), msg(id));
    print_message("\n");
    line_report();
    fatal = 1;
    fatal_status = status;
  }
};

// A number of the file (lengths in the file's unit): 1 with the value.
int parse_file_number(const char* text, double* value) {
  if (!text || !*text) return 0;
  double v;
  // Infinities and NaN are refused here, so the range checks of the callers compare ordinary
  // numbers. The target is written on success alone.
  if (!parse_real(text, &v) || !std::isfinite(v)) return 0;
  *value = v;
  return 1;
}

// The first word of a line and its keyword: the keyword, or -1 for an unknown word.
int line_keyword(const char* line, const char** after) {
  const char* p = line;
  while (is_blank(*p)) ++p;
  const char* start = p;
  while (*p && !std::strchr(kSeparators, *p)) ++p;
  *after = p;
  // Large enough for a whole cleaned line, the longest text the callers pass, so the copy needs no
  // check of its own.
  char word[kDeviceConfigLineLimit + 1];
  const std::size_t n = static_cast<std::size_t>(p - start);
  for (std::size_t i = 0; i < n; ++i) word[i] = upper(start[i]);
  word[n] = 0;
  if (n == 0) return -1;
  // The keyword may stand anywhere inside the word: "MYSPEED2" is read as kKwRate, whose text is
  // SPEED.
  for (int k = 0; k < kKwCount; ++k)
    if (std::strstr(word, kKeywords[k])) return k;
  return -1;
}

// Splits a value at its first "=", or failing that its first ","; each part has its leading
// blanks skipped and ends at the first blank.
void split_value(const char* value, char* first, char* second, std::size_t size) {
  // "=" is tried before "," so that one routine serves both the scale and the origin: "1=48" gives
  // "1" and "48", and "0.5, 1" gives "0.5" and "1". Without either mark the second part is empty,
  // which callers see as a number that fails to parse.
  const char* split = std::strchr(value, '=');
  if (!split) split = std::strchr(value, ',');
  auto take = [size](const char* from, const char* to, char* out) {
    while (from < to && is_blank(*from)) ++from;
    std::size_t n = 0;
    while (from < to && *from && !is_blank(*from) && n + 1 < size) out[n++] = *from++;
    out[n] = 0;
  };
  take(value, split ? split : value + std::strlen(value), first);
  if (split) take(split + 1, split + std::strlen(split), second);
  else second[0] = 0;
}

void apply_units(Reader& r, const char* value) {
  const int word = match_message_word(18, value, std::strlen(value));
  // An unknown word leaves the lengths in inches here; the second pass reports the line.
  if (word < 0) return;
  // The unit is needed twice: file_units steers the conversion of every length read later, while
  // settings.units stays with the configuration and selects the table of standard paper sizes.
  r.file_units = word == 0 ? 1 : 0;
  r.work.settings.units = static_cast<std::uint8_t>(r.file_units);
}

// Each colour gets the pen of its own number, and colours beyond the last pen share that pen. With
// 8 pens, colour 5 gets pen 5 and colour 200 gets pen 8.
std::uint8_t default_pen_number(int colour, const DeviceParameters& p) {
  return static_cast<std::uint8_t>(colour <= p.pen_count ? colour : p.pen_count);
}

// A pen value of the open section.
void parse_pen_value(Reader& r, int kind, const char* value) {
  DeviceParameters& p = r.work.parameters;
  const int all = r.section == kAllColours;
  // ALL covers colours 1 to 255 and leaves entry 0 alone; entry 0 changes only in a section opened
  // for colour 0 itself.
  const int first = all ? 1 : r.section, last = all ? 255 : r.section;
  // The width of one device step, the default for a pen; 0 when the resolution is not known, which
  // also avoids dividing by zero.
  const double step = r.work.settings.steps_per_unit_x > 0.0 ? 1.0 / r.work.settings.steps_per_unit_x : 0.0;
  // The value ends at a blank or comma because further pairs may follow on a colour line.
  const std::size_t n = std::strcspn(value, " \t,");
  // "*" puts the defaults back, and is understood in the ALL section alone. In a section for a
  // single colour it falls through to the checks below and is reported.
  if (all && n == 1 && value[0] == '*') {
    for (int c = first; c <= last; ++c) {
      if (kind == kKwNumber) p.pen_numbers[c] = default_pen_number(c, p);
      else if (kind == kKwStyle) p.pen_styles[c] = 0;
      else if (kind == kKwRate) p.pen_rates[c] = p.max_pen_rate;
      else p.pen_widths[c] = step;
    }
    return;
  }
  // Widths are real lengths and are finished here, so the REPEAT word and the whole-number checks
  // below apply to pen numbers, styles and rates.
  if (kind == kKwWidth) {
    char word[kDeviceConfigLineLimit + 1];
    std::memcpy(word, value, n);
    word[n] = 0;
    double w;
    // A width of 0 is taken; the range is checked in the file's unit.
    if (!parse_file_number(word, &w) || w < 0.0 || w > 1.0) {
      r.value_error(kind);
      return;
    }
    for (int c = first; c <= last; ++c) p.pen_widths[c] = r.from_file(w);
    return;
  }
  if (all && equal_words(value, kRepeatWord, n)) {
    // Only noted for now. The copying waits for the end of the file, so that colour sections
    // further down can still set the values to be repeated.
    r.repeat_requests |= 0x4000u >> kind;
    return;
  }
  long v;
  if (!(value[0] >= '0' && value[0] <= '9')) {
    r.error(9);
    return;
  }
  // Pen numbers count from 1, while 0 is a valid style and rate. The upper limits come from the
  // device's own parameters, so the same file can be accepted for one device and refused for
  // another.
  const long low = kind == kKwNumber ? 1 : 0;
  const long high = kind == kKwNumber ? p.pen_count : kind == kKwStyle ? p.max_pen_style : p.max_pen_rate;
  if (!parse_digits(value, n, &v) || v < low || v > high) {
    r.value_error(kind);
    return;
  }
  std::uint8_t* field = kind == kKwNumber ? p.pen_numbers : kind == kKwStyle ? p.pen_styles : p.pen_rates;
  for (int c = first; c <= last; ++c) field[c] = static_cast<std::uint8_t>(v);
}

// The pen values that follow the colour on its line: "KEYWORD = value" pairs. 1 when any was met.
int parse_inline_pen_values(Reader& r, const char* p) {
  // For " NUMBER = 3, SPEED = 9" the first round stores 3 and stops at the comma; the second skips
  // the comma and the blank and stores 9. The first malformed pair is reported and ends the line,
  // but pairs before it stay in force.
  int any = 0;
  for (;;) {
    while (is_blank(*p) || *p == ',') ++p;
    if (!*p) return any;
    const char* after;
    const int keyword = line_keyword(p, &after);
    p = after;
    while (is_blank(*p)) ++p;
    // An unknown word comes back as -1 and falls below the range too, so one test refuses both
    // unknown words and keywords that are no pen value.
    if (keyword < kKwNumber || keyword > kKwWidth) {
      r.error(38);
      return any;
    }
    if (*p != '=') {
      r.error(36);
      return any;
    }
    ++p;
    while (is_blank(*p)) ++p;
    if (!*p || *p == ',') {
      r.error(37);
      return any;
    }
    // Set before the value is checked, so a pair with a refused value still counts and closes the
    // colour's section.
    any = 1;
    parse_pen_value(r, keyword, p);
    p += std::strcspn(p, " \t,");
  }
}

void parse_colour(Reader& r, const char* value) {
  // A colour line met before the previous section's END is reported, yet it still opens its own
  // section.
  if (r.section >= 0) {
    ++r.errors;
    print_message("%s\n", msg(2));
    r.line_report();
  }
  // Closed first, so that after a bad colour the pen values that follow are reported as standing
  // outside a section and do not change the previous colour.
  r.section = -1;
  const char* p = value;
  const std::size_t n = std::strcspn(p, " \t,=");
  long colour = -1;
  if (p[0] >= '0' && p[0] <= '9') {
    if (!parse_digits(p, n, &colour) || colour > 255) colour = -1;
  } else if (std::isalpha(static_cast<unsigned char>(p[0])) && equal_words(p, kAllWord, n)) {
    colour = kAllColours;
  }
  if (colour < 0) {
    r.error(3);
    return;
  }
  r.section = static_cast<int>(colour);
  p += n;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '*') ++p;
  // Values on the colour's own line close its section again.
  if (parse_inline_pen_values(r, p)) r.section = -1;
}

// Expects upper case. "USER" and "USER0" both give index 0 and "USER4" gives 4. "USER7" or "USERX"
// returns 1 with index -1, which lets the caller report a bad user size and not look it up as a
// standard name.
int is_user_size_name(const char* name, int* index) {
  if (std::strncmp(name, "USER", 4) != 0) return 0;
  if (name[4] == 0) *index = 0;
  else if (name[4] >= '0' && name[4] <= '4' && name[5] == 0) *index = name[4] - '0';
  else *index = -1;
  return 1;
}

void parse_paper(Reader& r, const char* value) {
  PlotSettings& s = r.work.settings;
  char name[kDeviceConfigLineLimit + 1];
  // The part before the colon is the name and the part after it is the size, as in "USER: 8.5,
  // 11".
  const char* colon = std::strchr(value, ':');
  std::size_t n = colon ? static_cast<std::size_t>(colon - value) : std::strlen(value);
  while (n > 0 && is_blank(value[n - 1])) --n;
  for (std::size_t i = 0; i < n; ++i) name[i] = upper(value[i]);
  name[n] = 0;
  int user = -1;
  const int is_user = is_user_size_name(name, &user);
  if (is_user && user < 0) {
    r.error(25);
    return;
  }
  if (!is_user && std::strcmp(name, kMaxPaperName) != 0) {
    int count;
    const PaperSizeEntry* table = standard_paper_sizes(s.units, (s.flags & kPlotAltPaperSizes) != 0, &count);
    int found = 0;
    for (int i = 0; i < count && !found; ++i) found = std::strcmp(table[i].name, name) == 0;
    if (!found) {
      r.error(29);
      return;
    }
  }
  double w = 0.0, h = 0.0;
  int sized = 0;
  if (colon) {
    char first[kDeviceConfigLineLimit + 1], second[kDeviceConfigLineLimit + 1];
    const char* comma = std::strchr(colon + 1, ',');
    if (comma) {
      const std::size_t a = static_cast<std::size_t>(comma - colon - 1);
      std::memcpy(first, colon + 1, a);
      first[a] = 0;
      std::snprintf(second, sizeof second, "%s", comma + 1);
      for (char* t : {first, second}) {
        char* q = t;
        while (is_blank(*q)) ++q;
        std::memmove(t, q, std::strlen(q) + 1);
        std::size_t len = std::strlen(t);
        while (len > 0 && is_blank(t[len - 1])) t[--len] = 0;
      }
      // The room left beyond the origin, in the file's unit. With a maximum width of 11 inches, an
      // origin of 0.5 and a millimetre file it is 10.5 * 25.4 = 266.7. The origin is the one read
      // so far, so an origin line further down does not count in this check.
      const double area_w = r.to_file(s.max_width - s.origin_x), area_h = r.to_file(s.max_height - s.origin_y);
      sized = parse_file_number(first, &w) && parse_file_number(second, &h) && w > 0.0 && h > 0.0 &&
              w <= area_w && h <= area_h;
    }
    if (!sized) {
      r.error(25);
      return;
    }
  } else if (is_user) {
    // A user size has no entry in a table to take its dimensions from, so it must state them.
    r.error(25);
    return;
  }
  if (sized) {
    s.plot_width = r.from_file(w);
    s.plot_height = r.from_file(h);
    if (is_user) {
      // The numbered slot remembers the size as well, besides making it the current plot size.
      s.user_widths[user] = s.plot_width;
      s.user_heights[user] = s.plot_height;
    }
  }
  copy_name(s.paper_name, sizeof s.paper_name, name);
  copy_name(r.paper, sizeof r.paper, name);
  // The name is looked up again after the last line. If set_paper_size_by_name finds it, the size
  // found there replaces the one stated on this line; otherwise this one stands.
  r.paper_named = 1;
}

void parse_plot_value(Reader& r, int keyword, const char* value) {
  PlotSettings& s = r.work.settings;
  char first[kDeviceConfigLineLimit + 1], second[kDeviceConfigLineLimit + 1];
  split_value(value, first, second, sizeof first);
  double a, b;
  switch (keyword) {
    case kKwOrigin: {
      if (!parse_file_number(first, &a) || !parse_file_number(second, &b)) {
        r.error(24);
        return;
      }
      const double x = r.from_file(a), y = r.from_file(b);
      if (x > s.max_width || y > s.max_height) {
        r.error(23);
        return;
      }
      s.origin_x = x;
      s.origin_y = y;
      // A negative origin is reported and counted, but it has already been stored and stays in
      // force, unlike an origin beyond the maximum, which is dropped.
      if (x < 0.0 || y < 0.0) r.error(22);
      return;
    }
    case kKwRotation: {
      // A rotation of 270 is the 90 and 180 bits together. The comparison is exact, so 45, -90 or
      // 360 end in the error below.
      static const struct { double angle; std::uint32_t bits; } kAngles[] = {
          {0.0, 0}, {90.0, kPlotRotate90}, {180.0, kPlotRotate180}, {270.0, kPlotRotate90 | kPlotRotate180}};
      if (parse_file_number(first, &a)) {
        for (const auto& angle : kAngles) {
          if (a == angle.angle) {
            // Both bits are cleared before the new ones are set; going from 270 to 90 would
            // otherwise leave the 180 bit standing.
            s.flags = (s.flags & ~(kPlotRotate90 | kPlotRotate180)) | angle.bits;
            return;
          }
        }
      }
      r.error(26);
      return;
    }
    case kKwPenWidth:
      if (!parse_file_number(first, &a) || !(a > 0.0)) {
        r.value_error(keyword);
        return;
      }
      s.pen_width = r.from_file(a);
      return;
    case kKwScale: {
      char fit[32];
      // The word for a fitted plot must be written in full here; its first letter alone is not
      // accepted, unlike the words matched by match_message_word.
      if (message_word(27, 0, fit, sizeof fit) && equal_words(first, fit, std::strlen(first)) &&
          std::strlen(first) == std::strlen(fit)) {
        s.flags &= ~kPlotScaleGiven;
        return;
      }
      if (!parse_file_number(first, &a) || !(a > 0.0)) {
        r.value_error(keyword);
        return;
      }
      // A missing or unusable second number counts as 1, so "SCALE = 2" means 2 plotted for 1
      // drawn.
      if (!parse_file_number(second, &b) || !(b > 0.0)) b = 1.0;
      // The plotted side alone is a length on paper and is converted. In a millimetre file
      // "25.4=1" is stored as 1 to 1.
      s.scale_plotted = r.from_file(a);
      s.scale_drawing = b;
      s.flags |= kPlotScaleGiven;
      return;
    }
    default:
      return;
  }
}

// The first word of the message sets the bit and any later word clears it; an unknown word is
// reported and leaves the flag as it was.
void parse_yes_no(Reader& r, int keyword, const char* value, std::uint32_t bit) {
  const int word = match_message_word(17, value, std::strlen(value));
  if (word < 0) {
    r.value_error(keyword);
    return;
  }
  if (word == 0) r.work.settings.flags |= bit;
  else r.work.settings.flags &= ~bit;
}

void parse_file_name(Reader& r, const char* value) {
  PlotSettings& s = r.work.settings;
  // A device that plots only to files keeps plotting to one.
  const std::uint32_t keep = s.flags & kPlotNoFileQuestion;
  // Any word of this message stands for "no file name" and clears the name.
  if (match_message_word(4, value, std::strlen(value)) >= 0) {
    if (!keep) s.flags &= ~kPlotToFile;
    r.work.output_name.clear();
    return;
  }
  if (std::strlen(value) > kOutputNameLimit || !file_name_is_valid(kFileNameSilent, value)) {
    if (!keep) s.flags &= ~kPlotToFile;
    r.error(5);
    return;
  }
  // The rest of the line is taken as it stands, so a name may contain blanks.
  r.work.output_name = value;
  s.flags |= kPlotToFile;
}

// Expects a known keyword and a value that is not empty; the caller has already dealt with END and
// with missing values.
void parse_line(Reader& r, int keyword, const char* value) {
  switch (keyword) {
    case kKwVersion:
      // Compared as text, not as a number: "1" or "1.00" is refused just like any other version.
      if (std::strcmp(value, kVersionText) != 0) r.refuse(1, kDeviceConfigWrongVersion);
      return;
    case kKwColour:
      parse_colour(r, value);
      return;
    case kKwNumber:
    case kKwStyle:
    case kKwRate:
    case kKwWidth:
      if (r.section < 0) r.error(8);
      else parse_pen_value(r, keyword, value);
      return;
    case kKwUnits:
      // Applied by the first pass; only checked here.
      if (match_message_word(18, value, std::strlen(value)) < 0) r.value_error(keyword);
      return;
    case kKwOrigin:
    case kKwRotation:
    case kKwPenWidth:
    case kKwScale:
      parse_plot_value(r, keyword, value);
      return;
    case kKwPaper:
      parse_paper(r, value);
      return;
    case kKwHidden:
      parse_yes_no(r, keyword, value, kPlotHideLines);
      return;
    case kKwFill:
      parse_yes_no(r, keyword, value, kPlotAreaFill);
      return;
    case kKwFile:
      parse_file_name(r, value);
      return;
    case kKwLevel: {
      long level;
      if (!parse_digits(value, std::strlen(value), &level) || level > 6) r.value_error(keyword);
      else r.work.settings.optimisation_level = static_cast<std::uint8_t>(level);
      return;
    }
    default:
      return;
  }
}

// The paper's size from its name: the unit's standard sizes that fit the usable area, in table
// order up to the first that does not, then the usable area itself under the maximum name.
void set_paper_size_by_name(Reader& r, const char* name) {
  PlotSettings& s = r.work.settings;
  // Measured with the final origin, since this runs after the last line.
  const double area_w = r.to_file(s.max_width - s.origin_x), area_h = r.to_file(s.max_height - s.origin_y);
  int count;
  const PaperSizeEntry* table = standard_paper_sizes(s.units, (s.flags & kPlotAltPaperSizes) != 0, &count);
  for (int i = 0; i < count; ++i) {
    // The search ends at the first size that does not fit, even if the wanted name comes later in
    // the table. The size then stays as the lines left it.
    if (table[i].width > area_w || table[i].height > area_h) break;
    if (std::strcmp(table[i].name, name) == 0) {
      s.plot_width = r.from_file(table[i].width);
      s.plot_height = r.from_file(table[i].height);
      // copy_name touches just the first 5 bytes, four characters and the closing zero, so the
      // remainder of the field has to be cleared here.
      std::memset(s.paper_name, 0, sizeof s.paper_name);
      copy_name(s.paper_name, 5, name);
      return;
    }
  }
  if (std::strcmp(name, kMaxPaperName) == 0) {
    s.plot_width = r.from_file(area_w);
    s.plot_height = r.from_file(area_h);
    std::memset(s.paper_name, 0, sizeof s.paper_name);
    copy_name(s.paper_name, 5, name);
  }
}

void apply_repeat_requests(Reader& r) {
  DeviceParameters& p = r.work.parameters;
  for (int kind = kKwNumber; kind <= kKwRate; ++kind) {
    if (!(r.repeat_requests & (0x4000u >> kind))) continue;
    std::uint8_t* field = kind == kKwNumber ? p.pen_numbers : kind == kKwStyle ? p.pen_styles : p.pen_rates;
    std::uint8_t first16[16];
    std::memcpy(first16, field + 1, 16);
    for (int i = 1; i <= 15; ++i) std::memcpy(field + 16 * i, first16, 16);
  }
}

// Calls the visitor with each line (without its end, cut at a comment or a NUL byte): 0, or
// -1 after the visitor asked to stop. Lines longer than the limit are handed over with length -1.
template <typename Visit>
int each_line(const char* text, std::size_t size, Visit visit) {
  std::size_t pos = 0;
  int number = 0;
  while (pos < size) {
    const char* start = text + pos;
    const void* nl = std::memchr(start, '\n', size - pos);
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : size - pos;
    // Steps over the line end as well. After a last line without one, the position lands beyond
    // the size and the loop still stops.
    pos += len + 1;
    ++number;
    std::size_t full = len;
    if (full > 0 && start[full - 1] == '\r') --full;
    // An overlong line is handed over as its first kDeviceConfigLineLimit bytes with the last
    // argument set to 1, so the fixed buffers of the visitors can hold it. A carriage return
    // before the line end does not count towards the length.
    if (full > static_cast<std::size_t>(kDeviceConfigLineLimit)) {
      if (!visit(number, start, static_cast<std::size_t>(kDeviceConfigLineLimit), 1)) return -1;
      continue;
    }
    if (!visit(number, start, full, 0)) return -1;
  }
  return 0;
}

// The useful part of a line: up to a comment or NUL, blanks trimmed at both ends.
void clean_line(const char* start, std::size_t len, char* out) {
  std::size_t n = 0;
  // A ";" starts a comment even in the middle of a value, which is why the writer leaves out file
  // names that contain one. The output needs len + 1 bytes.
  for (std::size_t i = 0; i < len && start[i] && start[i] != ';'; ++i) out[n++] = start[i];
  while (n > 0 && (is_blank(out[n - 1]) || out[n - 1] == '\r')) --n;
  out[n] = 0;
}

struct LengthModeGuard {
  // The member initialiser runs before the constructor's body, so the old mode is saved before it
  // is overwritten. The mode is global; the destructor restores it on every return from the
  // reader.
  std::int16_t saved = g_length_unit_mode;
  LengthModeGuard() { g_length_unit_mode = kLengthArchitectural; }
  ~LengthModeGuard() { g_length_unit_mode = saved; }
};

}  // namespace

void reset_device_config_state() { g_device_parameters = DeviceParameters{}; }
TR_REGISTER_STATE_RESET(reset_device_config_state, kResetRankProgram);

// Fields are placed one by one at fixed offsets, each starting where the one before ends, so
// padding and byte order of the struct in memory do not matter. Styles fill 4 to 259, rates 260 to
// 515, widths 785 to 2832, and the last byte used is 3346. Any change here needs the same change
// in decode_device_parameters.
void encode_device_parameters(const DeviceParameters& p, std::uint8_t out[kDeviceParameterBlockSize]) {
  std::memset(out, 0, kDeviceParameterBlockSize);
  std::memcpy(out + 0, p.header, 4);
  std::memcpy(out + 4, p.pen_styles, 256);
  std::memcpy(out + 260, p.pen_rates, 256);
  out[516] = p.pen_count;
  out[517] = p.max_pen_rate;
  out[518] = p.max_pen_style;
  out[519] = p.pen_capabilities;
  std::memcpy(out + 520, p.reserved_520, 5);
  std::memcpy(out + 525, p.pen_numbers, 256);
  std::memcpy(out + 781, p.reserved_781, 4);
  for (int i = 0; i < 256; ++i) put_f64(out + 785 + 8 * i, p.pen_widths[i]);
  std::memcpy(out + 2833, p.reserved_2833, 20);
  std::memcpy(out + 2853, p.device_text1, 80);
  std::memcpy(out + 2933, p.driver_data, 263);
  out[3196] = p.blob_length;
  std::memcpy(out + 3197, p.blob, 50);
  std::memcpy(out + 3247, p.device_text2, 80);
  std::memcpy(out + 3327, p.reserved_3327, 17);
  // Made unsigned before it is split, so a negative word gives its two's complement bytes: -2
  // becomes FE, FF.
  out[3344] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(p.block_word) & 0xff);
  out[3345] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(p.block_word) >> 8);
  out[3346] = p.block_byte;
}

int decode_device_parameters(const std::uint8_t* in, std::size_t size, DeviceParameters* out) {
  // The size must match exactly, and the stored blob length must not exceed its limit. Otherwise
  // -1 is returned and the target is left alone.
  if (!in || !out || size != kDeviceParameterBlockSize || in[3196] > kDeviceParameterBlobLimit) return -1;
  DeviceParameters p;
  std::memcpy(p.header, in + 0, 4);
  std::memcpy(p.pen_styles, in + 4, 256);
  std::memcpy(p.pen_rates, in + 260, 256);
  p.pen_count = in[516];
  p.max_pen_rate = in[517];
  p.max_pen_style = in[518];
  p.pen_capabilities = in[519];
  std::memcpy(p.reserved_520, in + 520, 5);
  std::memcpy(p.pen_numbers, in + 525, 256);
  std::memcpy(p.reserved_781, in + 781, 4);
  for (int i = 0; i < 256; ++i) p.pen_widths[i] = get_f64(in + 785 + 8 * i);
  std::memcpy(p.reserved_2833, in + 2833, 20);
  std::memcpy(p.device_text1, in + 2853, 80);
  // The block may fill all 80 bytes with text, so the last one is overwritten to make sure the
  // string ends; the second text below gets the same treatment.
  p.device_text1[79] = 0;
  std::memcpy(p.driver_data, in + 2933, 263);
  p.blob_length = in[3196];
  std::memcpy(p.blob, in + 3197, 50);
  std::memcpy(p.device_text2, in + 3247, 80);
  p.device_text2[79] = 0;
  std::memcpy(p.reserved_3327, in + 3327, 17);
  p.block_word = static_cast<std::int16_t>(in[3344] | (in[3345] << 8));
  p.block_byte = in[3346];
  *out = p;
  return 0;
}

DeviceParameters default_device_parameters(std::uint8_t capabilities, std::uint8_t pen_count, double steps_per_unit) {
  DeviceParameters p;
  p.pen_capabilities = capabilities;
  // Must be set before the loop, because default_pen_number reads it.
  p.pen_count = pen_count;
  // With 1000 steps to the unit the default width is 0.001; an unknown resolution gives 0.
  const double step = steps_per_unit > 0.0 ? 1.0 / steps_per_unit : 0.0;
  for (int c = 0; c < 256; ++c) {
    p.pen_numbers[c] = default_pen_number(c, p);
    p.pen_rates[c] = p.max_pen_rate;
    p.pen_widths[c] = step;
  }
  return p;
}

DeviceConfigReadResult read_device_config_text(const char* text, std::size_t size, DeviceConfiguration* config) {
  DeviceConfigReadResult result;
  if (size > kDeviceConfigMaxBytes) {
    result.status = kDeviceConfigTooLarge;
    print_message("%s\n", msg(48));
    return result;
  }
  LengthModeGuard mode;
  Reader r;
  r.work = *config;
  r.file_units = 0;  // without a units line the lengths are in the first unit
  if (size > 0 && text[size - 1] != '\n') {
    // The file's writer ends every line; a last line without its end was cut off.
    int lines = 0;
    for (std::size_t i = 0; i < size; ++i) lines += text[i] == '\n';
    r.line_number = lines + 1;
    r.refuse(39, kDeviceConfigCut);
    result.status = r.fatal_status;
    result.errors = r.errors;
    result.fatal_line = r.line_number;
    return result;
  }
  // First pass: the unit of the file's lengths, wherever its line stands.
  char clean[kDeviceConfigLineLimit + 1];
  // A visitor returns 1 to go on and 0 to stop. Nothing is reported in this pass, since the second
  // one sees the same lines again.
  each_line(text, size, [&](int, const char* start, std::size_t len, int too_long) {
    if (too_long) return 1;
    clean_line(start, len, clean);
    const char* after;
    if (line_keyword(clean, &after) != kKwUnits) return 1;
    while (is_blank(*after)) ++after;
    if (*after != '=') return 1;
    ++after;
    while (is_blank(*after)) ++after;
    // The first units line that has an "=" decides and ends the pass, even if its word is unknown.
    apply_units(r, after);
    return 0;
  });
  each_line(text, size, [&](int number, const char* start, std::size_t len, int too_long) {
    r.line_number = number;
    // Fits the buffer because each_line never hands over more than kDeviceConfigLineLimit bytes.
    std::memcpy(r.line, start, len);
    r.line[len] = 0;
    for (char* c = r.line; *c; ++c)
      if (static_cast<unsigned char>(*c) < 32) *c = ' ';  // reported lines stay printable
    if (too_long) {
      r.error(41);
      return 1;
    }
    clean_line(start, len, clean);
    if (!clean[0]) return 1;
    const char* after;
    const int keyword = line_keyword(clean, &after);
    // Blank lines and pure comments have been skipped by now, so they may stand before the version
    // line, as they do in the files written below.
    if (r.keyword_lines++ == 0 && keyword != kKwVersion) {
      r.refuse(40, kDeviceConfigNoVersion);
      return 0;
    }
    if (keyword < 0) {
      r.error(38);
      return 1;
    }
    const char* p = after;
    while (is_blank(*p)) ++p;
    if (*p != '=') {
      // END needs no value. With one, as in "END = 5", it closes the section just the same a few
      // lines down.
      if (keyword == kKwEnd) r.section = -1;
      else r.error(36);
      return 1;
    }
    ++p;
    while (is_blank(*p)) ++p;
    if (keyword == kKwEnd) {
      r.section = -1;
      return 1;
    }
    if (!*p) {
      r.error(37);
      return 1;
    }
    parse_line(r, keyword, p);
    return r.fatal ? 0 : 1;
  });
  // A text of nothing but blank lines, comments or overlong lines never reached the version check
  // above, so it is refused here, with line number 0.
  if (!r.fatal && r.keyword_lines == 0) {
    r.line_number = 0;
    r.line[0] = 0;
    r.refuse(40, kDeviceConfigNoVersion);
  }
  // A section still open at the end means that its END is missing, so the text is treated as cut
  // off even though its last line is complete.
  if (!r.fatal && r.section >= 0) r.refuse(39, kDeviceConfigCut);
  result.errors = r.errors;
  if (r.fatal) {
    result.status = r.fatal_status;
    result.fatal_line = r.line_number;
    return result;
  }
  apply_repeat_requests(r);
  // Has to wait until now: the origin, which limits the usable area, may stand below the paper
  // line.
  if (r.paper_named) set_paper_size_by_name(r, r.paper);
  *config = r.work;
  return result;
}

DeviceConfigReadResult read_device_config_file(const char* path, DeviceConfiguration* config) {
  DeviceConfigReadResult result;
  if (!path || !path_exists(path)) {
    result.status = kDeviceConfigNotFound;
    return result;
  }
  Stream* stream = stream_open(path, "rb");
  if (!stream) {
    result.status = kDeviceConfigUnreadable;
    return result;
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const std::size_t n = read_records(chunk, 1, sizeof chunk, stream);
    text.append(chunk, n);
    // Stops a large file from being loaded whole. The text is then at most one chunk over the
    // limit, enough for read_device_config_text to refuse it by its size.
    if (text.size() > kDeviceConfigMaxBytes) break;
    if (n < sizeof chunk) break;
  }
  // Asked before the stream is closed. A short read ends the loop at the end of the file and on a
  // failure alike, and this tells the two apart.
  const int failed = stream_error(stream);
  stream_close(stream);
  if (failed) {
    result.status = kDeviceConfigUnreadable;
    return result;
  }
  return read_device_config_text(text.data(), text.size(), config);
}

std::string device_config_text(const DeviceConfiguration& config, int include_drawing) {
  const PlotSettings& s = config.settings;
  const DeviceParameters& p = config.parameters;
  const int units = s.units == 1 ? 1 : 0;
  auto to_file = [units](double v) { return units == 1 ? v * kMillimetresPerInch : v; };
  std::string out;
  char line[512], a[40], b[40], word[64];
  auto add = [&out, &line]() {
    // The cut at the limit may shorten a long comment; the file name has its own check below, so
    // it is never written in part.
    line[kDeviceConfigLineLimit] = 0;  // every line the file holds fits the reader's limit
    out += line;
    out += '\n';
  };
  auto printable = [](const char* text, std::size_t limit) {
    // The fixed text fields are read up to their size at most, so one without a closing zero does
    // no harm. Control characters become blanks, which keeps a line end in the text from starting
    // a new line.
    std::string t(text, strnlen(text, limit));
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    return t;
  };
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
  std::snprintf(line, sizeof line, "; %s, %s", msg(50), when);
  add();
  if (include_drawing) {
    for (const std::string& t : {printable(g_drawing_name ? g_drawing_name : "", 260),
                                 printable(p.device_text1, sizeof p.device_text1),
                                 printable(p.device_text2, sizeof p.device_text2)}) {
      if (t.empty()) continue;
      std::snprintf(line, sizeof line, "; %s", t.c_str());
      add();
    }
  }
  // Must come before any other keyword line, since the reader refuses a file that starts with
  // something else.
  std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwVersion], kVersionText);
  add();
  // Word 0 is millimetres and word 1 inches, the same order apply_units relies on.
  message_word(18, units == 1 ? 0 : 1, word, sizeof word);
  std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwUnits], word);
  add();
  // Written ahead of the paper line because parse_paper checks a stated size against the origin
  // read so far.
  format_number(a, sizeof a, to_file(s.origin_x));
  format_number(b, sizeof b, to_file(s.origin_y));
  std::snprintf(line, sizeof line, "%s = %s, %s", kKeywords[kKwOrigin], a, b);
  add();
  const std::string paper = printable(s.paper_name[0] ? s.paper_name : kUserPaperName, sizeof s.paper_name);
  // Names beginning with the user name carry their size, since the reader refuses them without it;
  // for other names the reader looks the size up.
  if (paper.compare(0, 4, kUserPaperName) == 0) {
    format_number(a, sizeof a, to_file(s.plot_width));
    format_number(b, sizeof b, to_file(s.plot_height));
    std::snprintf(line, sizeof line, "%s = %s: %s, %s", kKeywords[kKwPaper], paper.c_str(), a, b);
  } else {
    std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwPaper], paper.c_str());
  }
  add();
  std::snprintf(line, sizeof line, "%s = %d", kKeywords[kKwRotation], plot_rotation_quarters(s) * 90);
  add();
  message_word(17, (s.flags & kPlotHideLines) ? 0 : 1, word, sizeof word);
  std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwHidden], word);
  add();
  // A width of 0 is left out because the reader accepts positive values alone for this keyword.
  if (s.pen_width > 0.0) {
    format_number(a, sizeof a, to_file(s.pen_width));
    std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwPenWidth], a);
    add();
  }
  if (s.flags & kPlotScaleGiven) {
    format_number(a, sizeof a, to_file(s.scale_plotted));
    format_number(b, sizeof b, s.scale_drawing);
    std::snprintf(line, sizeof line, "%s = %s=%s", kKeywords[kKwScale], a, b);
  } else {
    message_word(27, 0, word, sizeof word);
    std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwScale], word);
  }
  add();
  // A name that a line cannot hold (too long, or with a comment mark or a line end in it) is not
  // written; the reader then takes no name.
  const std::string& name = config.output_name;
  // The 3 stands for " = ". PLOTFILE has 8 letters, so the name may be as long as the line limit
  // less 11.
  const int name_fits = !name.empty() && name.size() + std::strlen(kKeywords[kKwFile]) + 3 <= kDeviceConfigLineLimit &&
                        name.find_first_of(";\n\r") == std::string::npos;
  if ((s.flags & kPlotToFile) && name_fits) {
    std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwFile], name.c_str());
  } else {
    message_word(4, 0, word, sizeof word);
    std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwFile], word);
  }
  add();
  message_word(17, (s.flags & kPlotAreaFill) ? 0 : 1, word, sizeof word);
  std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwFill], word);
  add();
  // Held to 6, the highest level the reader accepts.
  std::snprintf(line, sizeof line, "%s = %d", kKeywords[kKwLevel], s.optimisation_level > 6 ? 6 : s.optimisation_level);
  add();
  const std::uint8_t caps = p.pen_capabilities & 0xf;
  // A device without any of the four pen abilities gets a comment in place of the 255 colour
  // sections.
  if (!caps) {
    std::snprintf(line, sizeof line, "; %s", msg(51));
    add();
    return out;
  }
  // Entry 0 is not written. Each section holds just the values the device takes, and its END line
  // is needed even when the next section follows at once.
  for (int c = 1; c <= 255; ++c) {
    std::snprintf(line, sizeof line, "%s = %d", kKeywords[kKwColour], c);
    add();
    if (caps & kPenTakesNumbers) {
      std::snprintf(line, sizeof line, "%s = %d", kKeywords[kKwNumber], p.pen_numbers[c]);
      add();
    }
    if (caps & kPenTakesStyles) {
      std::snprintf(line, sizeof line, "%s = %d", kKeywords[kKwStyle], p.pen_styles[c]);
      add();
    }
    if (caps & kPenTakesRates) {
      std::snprintf(line, sizeof line, "%s = %d", kKeywords[kKwRate], p.pen_rates[c]);
      add();
    }
    if (caps & kPenTakesWidths) {
      format_number(a, sizeof a, to_file(p.pen_widths[c]));
      std::snprintf(line, sizeof line, "%s = %s", kKeywords[kKwWidth], a);
      add();
    }
    std::snprintf(line, sizeof line, "%s", kKeywords[kKwEnd]);
    add();
  }
  return out;
}

namespace {

// Handed to replace_file_safely as the routine that fills the new file, with the text as its
// context; 0 means success. An empty text succeeds without a write.
int write_text(Stream* stream, void* context) {
  const std::string& text = *static_cast<const std::string*>(context);
  if (text.empty()) return 0;
  return write_records(text.data(), 1, text.size(), stream) == text.size() ? 0 : 1;
}

int has_extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // The dot must come after the first character of the last path part: "dir/a.b" has an extension,
  // while "a.d/b" and "dir/.x" have none.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// The directory part of the configuration file's path, or empty when that path has no slash.
std::string configuration_directory() {
  std::string path = configuration_file_path();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Asks the file's name with the default shown: 1 with the name, 0 when cancelled.
int ask_config_name(int id, std::string* name) {
  const std::string fallback = default_device_config_path();
  print_message(msg(id), fallback.c_str());
  const int r = read_answer_result(kAnswerText);
  if (r == kInputCancelled) return 0;
  std::string answer = r == kInputEmpty ? std::string() : std::string(g_input_buffer);
  while (!answer.empty() && is_blank(answer.back())) answer.pop_back();
  while (!answer.empty() && is_blank(answer.front())) answer.erase(0, 1);
  // An answer of blanks alone counts as empty and takes the default, just like a bare return.
  if (answer.empty()) {
    *name = fallback;
    return 1;
  }
  if (!has_extension(answer)) answer += kDeviceConfigExtension;
  *name = answer;
  return 1;
}

}  // namespace

int write_device_config_file(const char* path, const DeviceConfiguration& config, int include_drawing, int* error) {
  // The whole text is built before the file is touched.
  std::string text = device_config_text(config, include_drawing);
  ReplaceOutcome outcome;
  const int step = replace_file_safely(path, nullptr, write_text, &text, &outcome);
  if (error) *error = outcome.error;
  // A replacement that got as far as the directory sync counts as written, although the error
  // number is still passed on.
  return step == kReplaceDone || step == kReplaceDirectorySync ? kDeviceConfigDone : kDeviceConfigNotWritten;
}

std::string default_device_config_path() {
  const std::string dir = configuration_directory();
  const std::string name = std::string("device") + kDeviceConfigExtension;
  return dir.empty() ? name : dir + "/" + name;
}

int import_device_config(DeviceConfiguration* config) {
  std::string name;
  if (!ask_config_name(35, &name)) return 0;
  std::string path = name;
  // A bare name is looked for in the working directory, then in the configuration directory.
  if (name.find('/') == std::string::npos && !path_exists(name.c_str())) {
    const std::string dir = configuration_directory();
    if (!dir.empty() && path_exists((dir + "/" + name).c_str())) path = dir + "/" + name;
  }
  const DeviceConfigReadResult r = read_device_config_file(path.c_str(), config);
  switch (r.status) {
    case kDeviceConfigDone:
      // Lines with errors do not undo an import: the accepted values are in force, the count is
      // shown and the function still returns 1.
      print_message(msg(r.errors ? 43 : 42), path.c_str(), r.errors);
      break;
    case kDeviceConfigNotFound:
      print_message(msg(47), path.c_str());
      break;
    case kDeviceConfigUnreadable:
      print_message(msg(44), path.c_str());
      break;
    // Covers a text that is too large, cut off, or has a wrong or missing version; the reason
    // itself has already been printed by the reader.
    default:
      print_message(msg(45), path.c_str());
      break;
  }
  print_message("\n");
  return r.status == kDeviceConfigDone ? 1 : 0;
}

int export_device_config(const DeviceConfiguration& config) {
  std::string path;
  if (!ask_config_name(34, &path)) return 0;
  // The target is checked before the question about overwriting, so the user is not asked about a
  // path that would be refused anyway.
  if (refuse_output_target(path.c_str()) != kOutputTargetGo) return 0;
  if (path_exists(path.c_str())) {
    print_message(msg(30), path.c_str());
    print_message("\n");
    if (!ask_yes_no(msg(31), 0)) {
      print_message("%s\n", msg(32));
      return 0;
    }
  }
  int error = 0;
  if (write_device_config_file(path.c_str(), config, 1, &error) != kDeviceConfigDone) {
    // Without an error number from the system there is nothing for strerror to explain, so a
    // general message takes its place.
    print_message(msg(46), path.c_str(), error ? std::strerror(error) : msg(49));
    print_message("\n");
    return 0;
  }
  print_message(msg(33), path.c_str());
  print_message("\n");
  return 1;
}

}  // namespace tracery
