/*
 * Turns typed distances and angles into numbers and numbers back into text, in whatever unit modes
 * and precisions the shared settings select. Reading starts in parse_real or parse_angle, which
 * peel off signs, feet, suffixes or '<' marks and leave the digits to scan_real. Writing starts in
 * format_real, which splits a format word into kind and options, lets unit_format_settings choose
 * mode and precision, and passes the work to format_distance or format_angle. Both directions
 * consult the same globals, so those must be set before a call. Angles are held in radians, and
 * failed reads return zero without storing a value.
 */
#include "foundation/units.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "foundation/code_page.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

char g_drawing_unit_name[kUnitTextBufferSize];
char g_display_unit_name[kUnitTextBufferSize];
char g_input_unit_name[kUnitTextBufferSize];
char g_area_unit_name[kUnitTextBufferSize];
// The length and angle modes steer both the readers and the default output, so changing one alters
// what typed text is accepted as well as how values look.
int16_t g_length_unit_mode = kLengthDecimal;
int16_t g_length_precision = 4;
int16_t g_angle_unit_mode = kAngleDegrees;
int16_t g_angle_precision = 0;
double g_base_angle = 0.0;
int16_t g_angle_clockwise = 0;
// This pair replaces the length or angle pair when a format word carries kFormatExplicit; area
// output and plain distances take it as well.
int16_t g_format_mode = kLengthDecimal;
int16_t g_format_precision = 4;
int16_t g_unit_flags = 0;
// The unit factors count only while kUnitFlagNamedUnits is set in g_unit_flags. Without that flag
// numbers pass through unscaled.
double g_drawing_unit_factor = 1.0;
double g_input_unit_factor = 1.0;
double g_display_unit_factor = 1.0;
double g_area_unit_factor = 1.0;
double g_stacked_fraction_scale = 1.0;

namespace {

// Message group of the compass words and the degree text.
constexpr int kUnitsGroup = 74;
// These ids serve twice, as message numbers in the catalogue and as indexes into kBuiltInCompass
// and the direction table of read_bearing. Renumbering them means reordering both tables.
constexpr int kEastId = 1;
constexpr int kNorthId = 2;
constexpr int kWestId = 3;
constexpr int kSouthId = 4;
constexpr int kDegreeTextId = 5;

// Texts of the forms. The feet separator ends in '-' in its spaced form so that a value with no
// inch part can drop it; both forms read back through parse_real.
const char kFeetMark[] = "'";
const char kInchMark[] = "\"";
const char kFeetSeparatorSpaced[] = "-";
const char kFeetSeparatorCompact[] = "";
const char kFractionSeparatorSpaced[] = " ";
const char kFractionSeparatorCompact[] = "-";
const char kOverflowExponentDigits[] = "**";
// Numerator, denominator and the size factor of a stacked fraction.
const char kStackedFractionFormat[] = "{%lld/%lld;%.3g}";
// Stands for the missing suffix after feet and inches: it names inches.
const char kDefaultInchSuffix[] = "\"";
const char kFeetSuffix[] = "'";
const char kInchSuffix[] = "\"";
// Used when the catalogue lacks a compass word or the degree text.
const char kBuiltInDegreeText[] = "\\U+00B0";
// Slot 0 is a filler so that the ids, which start at 1, index the table directly.
const char kBuiltInCompass[5][2] = {"", "E", "N", "W", "S"};

// Holds a meaningful record only while g_reference_unit_set is true; parse_real checks the flag
// before using it.
UnitRecord g_reference_unit;
bool g_reference_unit_set = false;
UnitFormatter g_previous_formatter = nullptr;
bool g_formatter_installed = false;

// ---- Characters --------------------------------------------------------------------------

const CharClassEntry& char_entry(char c) { return current_char_table()[static_cast<unsigned char>(c)]; }

// The range test comes on top of the code page class because the number readers compute c - '0',
// which gives a digit's value only for '0' to '9'.
bool is_digit(char c) { return c >= '0' && c <= '9' && (char_entry(c).char_class & kCharDigit) != 0; }
bool is_letter(char c) { return (char_entry(c).char_class & kCharLetterBits) != 0; }

// Case-insensitive comparison of a typed character with a letter, through the code page.
bool same_letter(char c, char letter) {
  if (c == letter) return true;
  // The zero test keeps an absent letter from matching through the table entry of character 0.
  return letter != 0 && char_entry(letter).other_case == static_cast<unsigned char>(c);
}

// ---- Numbers -----------------------------------------------------------------------------

std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a stack buffer first and goes to the heap only when the reported length shows that
// the text did not fit. A formatting error yields an empty string.
std::string format_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[128];
  va_list copy;
  // The first pass uses up the copy, so args is still unread if a second pass is needed.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string out;
  if (n < 0) {
    va_end(args);
    return out;
  }
  // n leaves out the terminating zero, so 127 characters still fit here and 128 take the longer
  // path.
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    // One extra character makes room for the terminator that vsnprintf writes; the last resize
    // drops it again.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

// Texts are read and written with the point as decimal mark whatever the process locale says.
locale_t c_locale() {
  // Created once, on first use, and kept for the life of the process. newlocale can return null,
  // which is why scan_real has a fallback to plain strtod.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// Length of a real number at p (digits with an optional point and fraction, then an optional
// exponent that has digits), 0 when none stands there. No sign and no leading blanks are taken.
size_t scan_real(const char* p, double* value) {
  const char* q = p;
  bool digits = false;
  // The digits as a whole number while it is exact in a double (at most 15 of them), and the
  // count of those after the point.
  unsigned long long whole = 0;
  int count = 0, decimals = 0;
  while (is_digit(*q)) {
    // A long run of digits may wrap this unsigned value. That does no harm, because whole is used
    // only when at most 15 digits were counted.
    whole = whole * 10 + static_cast<unsigned>(*q - '0');
    ++q, ++count, digits = true;
  }
  if (*q == '.') {
    ++q;
    while (is_digit(*q)) {
      whole = whole * 10 + static_cast<unsigned>(*q - '0');
      ++q, ++count, ++decimals, digits = true;
    }
  }
  // A point with no digit on either side is not a number, while "5." and ".5" both are.
  if (!digits) return 0;
  bool exponent = false;
  if (*q == 'e' || *q == 'E') {
    const char* r = q + 1;
    if (*r == '+' || *r == '-') ++r;
    // An 'e' counts as part of the number only if digits follow it. In "5e" the length is 1 and
    // the 'e' is left for the caller to judge as a suffix.
    if (is_digit(*r)) {
      while (is_digit(*r)) ++r;
      q = r;
      exponent = true;
    }
  }
  // For "12.50" whole is 1250 and decimals is 2, so the result is 1250 / 100 = 12.5. Leading zeros
  // count towards the 15 digits as well, which merely sends some short values down the slower
  // path.
  if (!exponent && count <= 15) {
    // An exact whole number over an exact power of ten: the one division rounds as the C
    // library's reading does.
    static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    *value = static_cast<double>(whole) / kPowers[decimals];
    return static_cast<size_t>(q - p);
  }
  std::string number(p, static_cast<size_t>(q - p));
  locale_t locale = c_locale();
  double x = locale ? strtod_l(number.c_str(), nullptr, locale) : std::strtod(number.c_str(), nullptr);
  if (!real_is_valid(x)) return 0;  // beyond the range of a double
  *value = x;
  return static_cast<size_t>(q - p);
}

std::string fixed_text(double v, int decimals) { return format_string("%.*f", decimals, v); }
std::string whole_text(double v) { return format_string("%.0f", v); }

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- Catalogue texts -----------------------------------------------------------------------

std::string degree_text() {
  return message_char(kUnitsGroup, kDegreeTextId) ? lookup_message(kUnitsGroup, kDegreeTextId)
                                                  : kBuiltInDegreeText;
}

std::string compass_word(int id) {
  return message_char(kUnitsGroup, id) ? lookup_message(kUnitsGroup, id) : kBuiltInCompass[id];
}

// The localised compass letter, or the fixed one (also for fixed_form: a '_' was typed first).
char compass_letter(int id, bool fixed_form) {
  // A zero character means the catalogue has no such letter, and the fixed form produces the same
  // zero on purpose to reach the built-in table.
  int c = fixed_form ? 0 : message_char(kUnitsGroup, id);
  return c ? static_cast<char>(c) : kBuiltInCompass[id][0];
}

// Which compass letter the character is (kEastId..kSouthId), or 0.
int compass_of(char c, bool fixed_form) {
  // The ids are tried in ascending order, so if two catalogue letters were the same the lower id
  // would win.
  for (int id = kEastId; id <= kSouthId; ++id)
    if (same_letter(c, compass_letter(id, fixed_form))) return id;
  return 0;
}

// ---- Angle reader ------------------------------------------------------------------------

enum class AngleUnit { Degrees, Minutes, Seconds, Grads, Radians };

double in_degrees(double x, AngleUnit unit) {
  switch (unit) {
    case AngleUnit::Minutes: return x / 60.0;
    case AngleUnit::Seconds: return x / 3600.0;
    case AngleUnit::Grads: return x * 0.9;
    case AngleUnit::Radians: return x * 180.0 / kPi;
    case AngleUnit::Degrees: break;
  }
  return x;
}

// Grads and radians are converted directly rather than by way of degrees, so a value typed in
// radians comes back unchanged, without rounding from a round trip.
double in_radians(double x, AngleUnit unit) {
  switch (unit) {
    case AngleUnit::Grads: return x * kPi / 200.0;
    case AngleUnit::Radians: return x;
    default: break;
  }
  return in_degrees(x, unit) * kPi / 180.0;
}

// The unit of a number's mark in the degrees/minutes/seconds form, after two '<' marks and in a
// bearing: a point is no mark, a double quote seconds, an apostrophe minutes, anything else
// degrees.
bool mark_unit(char mark, AngleUnit* unit) {
  // Refusing the point is what rejects a decimal number in front of further parts: in "30.5'20\""
  // the whole-number read stops at the point, and no mark is found there.
  if (mark == '.') return false;
  *unit = mark == '"' ? AngleUnit::Seconds : mark == '\'' ? AngleUnit::Minutes : AngleUnit::Degrees;
  return true;
}

// An angle number as typed: the value and the unit it is written in.
struct AngleNumber {
  double value;
  AngleUnit unit;
};

// Reads the number of an angle: a real alone (in default_unit), a real with one unit letter or
// mark, or the degrees/minutes/seconds form with compulsory marks (its value in degrees).
// marks_only: after two '<' marks or in a bearing, where one character after the real is its
// mark.
bool read_angle_number(const char* text, bool marks_only, AngleUnit default_unit, AngleNumber* out) {
  double x = 0.0;
  size_t n = scan_real(text, &x);
  if (n == 0) return false;
  const char* rest = text + n;
  if (*rest == '\0') {
    *out = {x, default_unit};
    return true;
  }
  // Exactly one character follows the real number, so it has to be the unit. Anything longer can
  // only be the degrees/minutes/seconds form below.
  if (rest[1] == '\0') {
    AngleUnit unit;
    if (marks_only) {
      if (!mark_unit(*rest, &unit)) return false;
    } else if (*rest == '"') {
      unit = AngleUnit::Seconds;
    } else if (*rest == '\'') {
      unit = AngleUnit::Minutes;
    } else if (same_letter(*rest, 'd')) {
      unit = AngleUnit::Degrees;
    } else if (same_letter(*rest, 'g')) {
      unit = AngleUnit::Grads;
    } else if (same_letter(*rest, 'r')) {
      unit = AngleUnit::Radians;
    } else {
      return false;
    }
    *out = {x, unit};
    return true;
  }

  // Degrees/minutes/seconds: whole numbers with their marks; only the last may be a real.
  const char* cursor = text;
  // Starts again from the beginning of the text, this time taking whole digits only. For 45d30'15"
  // the parts are 45, then 30 / 60, then 15 / 3600, about 45.50417 degrees in total.
  double first = read_unsigned_digits(cursor);
  AngleUnit first_unit;
  if (first < 0 || !mark_unit(*cursor, &first_unit)) return false;
  if (first_unit == AngleUnit::Seconds) return false;  // nothing may follow seconds
  ++cursor;
  double total = in_degrees(first, first_unit);

  double second = 0.0;
  size_t m = scan_real(cursor, &second);
  if (m == 0) return false;
  const char* after = cursor + m;
  if (*after == '\0') return false;  // the mark is compulsory
  // The second number ends the text here. Seconds may follow degrees or minutes, but minutes may
  // follow only degrees.
  if (after[1] == '\0') {
    if (*after == '"') total += second / 3600.0;
    else if (*after == '\'' && first_unit == AngleUnit::Degrees) total += second / 60.0;
    else return false;
    *out = {total, AngleUnit::Degrees};
    return true;
  }
  // More follows the second number: it must be whole minutes, then a real and a double quote.
  double minutes = read_unsigned_digits(cursor);
  // Three parts are possible only in the order degrees, minutes, seconds, so a first part in
  // minutes is refused at this point.
  if (minutes < 0 || *cursor != '\'' || first_unit != AngleUnit::Degrees) return false;
  ++cursor;
  double seconds = 0.0;
  size_t s = scan_real(cursor, &seconds);
  if (s == 0 || cursor[s] != '"' || cursor[s + 1] != '\0') return false;
  *out = {total + minutes / 60.0 + seconds / 3600.0, AngleUnit::Degrees};
  return true;
}

// NotBearing lets parse_angle go on and try an ordinary number, Failed makes it give up, and Read
// means the value is ready. Text that has begun as a bearing is therefore not tried again as a
// number.
enum class BearingResult { NotBearing, Failed, Read };

// Reads a compass letter alone or a bearing "N 45d30' E" (a '_' before a letter takes the fixed
// letters N, S, E, W). The result in radians as a user angle.
BearingResult read_bearing(const char* text, double* value) {
  const char* p = text;
  bool fixed_form = false;
  if (*p == '_') fixed_form = true, ++p;
  int first = compass_of(*p, fixed_form);
  if (first == 0) return BearingResult::NotBearing;
  if (p[1] == '\0') {
    // Indexed by compass id: east 0, north a quarter turn, west a half turn, south three quarters.
    // Slot 0 is not reached, since id 0 has already returned.
    static const double kDirection[5] = {0.0, 0.0, kHalfPi, kPi, 3.0 * kHalfPi};
    *value = kDirection[first];
    return BearingResult::Read;
  }
  // A bearing turns away from north or south, so a longer text that begins with east or west is
  // left to the number reader.
  if (first != kNorthId && first != kSouthId) return BearingResult::NotBearing;
  ++p;
  if (*p == ' ') ++p;
  const char* end = p + std::strlen(p);
  if (end == p) return BearingResult::Failed;
  // The length test comes first so that end[-2] is not read in front of the remaining text.
  bool fixed_last = end - p >= 2 && end[-2] == '_';
  int last = compass_of(end[-1], fixed_last);
  if (last != kEastId && last != kWestId) return BearingResult::Failed;
  end -= fixed_last ? 2 : 1;
  if (end > p && end[-1] == ' ') --end;
  // With the letters and one blank on each side removed, only the angle should remain. For "NE"
  // the middle is empty, the number read fails, and the bearing is refused.
  std::string middle(p, static_cast<size_t>(end - p));
  AngleNumber number;
  if (!read_angle_number(middle.c_str(), true, AngleUnit::Degrees, &number)) return BearingResult::Failed;
  // A bearing stays inside its quadrant; exactly 90 degrees is still accepted.
  if (in_degrees(number.value, number.unit) > 90.0) return BearingResult::Failed;
  double x = in_radians(number.value, number.unit);
  // User angles run from east through north. N 30d E gives 90 - 30 = 60 degrees and S 30d W gives
  // 270 - 30 = 240.
  if (first == kNorthId) *value = last == kEastId ? kHalfPi - x : kHalfPi + x;
  else *value = last == kEastId ? 3.0 * kHalfPi + x : 3.0 * kHalfPi - x;
  return BearingResult::Read;
}

// Decimal degrees, degrees/minutes/seconds and bearings all take a number without a mark as
// degrees.
AngleUnit unit_of_angle_mode(int mode) {
  if (mode == kAngleGrads) return AngleUnit::Grads;
  if (mode == kAngleRadians) return AngleUnit::Radians;
  return AngleUnit::Degrees;
}

// ---- Formatter pieces --------------------------------------------------------------------

// A formatted value: the number that zero suppression works on sits between head and tail.
struct Pieces {
  std::string head;
  std::string number;
  std::string tail;
  // Set when the text holds a stacked fraction, whose markup is longer than what is meant to be
  // shown. format_distance then skips its width check.
  bool unlimited_width = false;
  size_t length() const { return head.size() + number.size() + tail.size(); }
  std::string joined() const { return head + number + tail; }
};

void suppress_zeros(std::string& text, int options) {
  // Without a point the zeros are significant, as in "100", and a number with an exponent is left
  // whole. An empty text also leaves here, so text.back() below has a character to read.
  if (text.find('.') == std::string::npos || text.find('E') != std::string::npos) return;
  if (options & kFormatNoTrailingZeros) {
    std::string apart;
    const std::string degree = degree_text();
    // The degree text has to be set aside before the last character is looked at. The built-in one
    // ends in '0', which would otherwise pass for a trailing zero and be cut off.
    if (!degree.empty() && text.size() > degree.size() + 2 && ends_with(text, degree)) {
      apart = degree;
    } else if (!is_digit(text.back())) {
      if (is_letter(text.back()) || text.back() == '"') apart = text.substr(text.size() - 1);
      else report_assertion("final character of a number text", __FILE__, __LINE__);
    }
    text.resize(text.size() - apart.size());
    while (!text.empty() && text.back() == '0') text.pop_back();
    // Removing zeros can leave a bare point: "5.000" becomes "5." and then "5".
    if (!text.empty() && text.back() == '.') text.pop_back();
    text += apart;
  }
  if (options & kFormatNoLeadingZero) {
    // Runs after the trailing zeros are gone, so "0.50" with both options becomes "0.5" and then
    // ".5". A value that has shrunk to "0" has no point left and keeps its zero.
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.compare(i, 2, "0.") == 0) text.erase(i, 1);
  }
}

// Scientific notation with an upper-case E; a three-digit exponent becomes the overflow mark.
std::string scientific_text(double v, int precision, int width) {
  int decimals = precision;
  // Six places go to the leading digit, the point, the 'E', the exponent's sign and two exponent
  // digits. A width of 12 thus leaves at most six decimals.
  int room = width - 6 > 0 ? width - 6 : 0;
  if (room < decimals) decimals = room;
  std::string text = format_string("%.*E", decimals, v);
  size_t e = text.find('E');
  if (e != std::string::npos && e + 1 < text.size()) {
    size_t digits = e + 2;  // after the exponent's sign
    // A padded exponent such as E+005 is shortened to E+05, while E+100 has no two-digit form and
    // is written E+**.
    if (text.size() - digits == 3) {
      if (text[digits] == '0') text.erase(digits, 1);
      else text.replace(digits, 3, kOverflowExponentDigits);
    }
  }
  return text;
}

// Modes 3, 4 and 5: feet (not in mode 5) and inches as decimals (3) or fractions (4, 5).
Pieces feet_and_inches(int mode, int options, int precision, bool compact, double v) {
  // v is not negative here, as format_distance has already taken the sign off. A value of 30.5
  // splits into 2 feet and 6.5 inches.
  double feet = mode == kLengthFractional ? 0.0 : std::trunc(v / 12.0);
  double inches = v - 12.0 * feet;
  // The division may round up to a whole foot when v lies just below one, which would leave a tiny
  // negative remainder.
  if (inches < 0.0) inches = 0.0;
  // Runs at most twice: a carry sets the inches to zero, and zero inches cannot carry again.
  for (;;) {
    Pieces out;
    bool feet_part = false;
    if (mode != kLengthFractional && (feet != 0.0 || !(options & kFormatNoZeroFeet))) {
      out.head = whole_text(feet) + kFeetMark + (compact ? kFeetSeparatorCompact : kFeetSeparatorSpaced);
      feet_part = true;
    }
    bool carry = false;
    bool inch_text = false;
    if (mode == kLengthEngineering) {
      std::string number = fixed_text(inches, precision);
      // Zero inches are dropped only when feet are written, so a zero value does not end up as an
      // empty text.
      if (feet_part && (options & kFormatNoZeroInches) &&
          number.find_first_not_of("0.") == std::string::npos)
        number.clear();
      // Inches are below 12 before formatting, so a leading "12" comes from rounding: 11.996 at
      // two decimals reads "12.00" and has to become the next foot.
      carry = starts_with(number, "12") && (number.size() == 2 || number[2] == '.');
      inch_text = !number.empty();
      out.number = number;
    } else {
      double whole = std::trunc(inches);
      // For fractions the precision is a power of two, so 4 means sixteenths. The shift relies on
      // the caller having limited precision to the range 0 to kMaxFractionPower.
      long long denominator = 1LL << precision;
      // Rounds to the nearest step. For 6.47 inches in sixteenths, 0.47 * 16 + 0.5 is 8.02, so the
      // numerator is 8 and the fraction reduces to 1/2.
      long long numerator = static_cast<long long>((inches - whole) * static_cast<double>(denominator) + 0.5);
      // A fraction that rounds up to a full inch moves into the whole part: 5.99 in sixteenths
      // gives 16/16 and is shown as 6.
      if (numerator >= denominator) numerator = 0, whole += 1.0;
      // The whole number is left out in two cases: a bare fraction without feet, written 1/2 and
      // not 0 1/2, and zero inches after feet when the options ask for that.
      bool write_whole = !((whole == 0.0 && numerator != 0 && !feet_part) ||
                           (whole == 0.0 && numerator == 0 && feet_part && (options & kFormatNoZeroInches)));
      std::string text;
      if (write_whole) text = whole_text(whole);
      if (numerator != 0) {
        if (write_whole && !(options & kFormatDecorated))
          text += compact ? kFractionSeparatorCompact : kFractionSeparatorSpaced;
        while (numerator % 2 == 0) numerator /= 2, denominator /= 2;
        if (options & kFormatDecorated) {
          // With a scale of 1, six and a half inches come out as 6{1/2;1}. The braces already set
          // the fraction apart, so no separator is written before it.
          text += format_string(kStackedFractionFormat, numerator, denominator, g_stacked_fraction_scale);
          out.unlimited_width = true;
        } else {
          text += format_string("%lld/%lld", numerator, denominator);
        }
      }
      carry = mode == kLengthArchitectural && whole >= 12.0;
      inch_text = !text.empty();
      // Fraction text goes into head and leaves number empty, which keeps suppress_zeros away from
      // its digits.
      out.head += text;
    }
    if (carry) {
      // Rounding reached a whole foot: show it as the next foot and no inches.
      feet += 1.0;
      inches = 0.0;
      continue;
    }
    if (!inch_text) {
      // With no inches to follow, the separator would dangle: "2'-" is shown as "2'". The compact
      // form has no '-' to remove.
      if (!out.head.empty() && out.head.back() == '-') out.head.pop_back();
    } else if (mode != kLengthFractional) {
      out.tail = kInchMark;
    }
    return out;
  }
}

std::string format_distance(int kind, int options, double v, int width) {
  // kFormatSpaced in the options overrides the compact flag for a single call.
  bool compact = (g_unit_flags & kUnitFlagCompact) && !(options & kFormatSpaced);
  std::string sign;
  if (v < 0.0) {
    // The sign is removed before any rounding or splitting, so the code below handles magnitudes
    // only. It still takes up one place of the width.
    sign = "-";
    v = -v;
    --width;
  }
  int mode = 0, precision = 0;
  // Also multiplies v by the unit factor when named units are on, so the limits below are tested
  // against the value that will be shown.
  unit_format_settings(kind, options, &v, &mode, &precision);
  if (mode < kLengthScientific || mode > kLengthFractional) mode = kLengthDecimal;
  if (!real_is_valid(v) || (mode >= kLengthEngineering && v > kLargeFeetInchValue)) mode = kLengthScientific;
  if (precision > kMaxFormatDecimals) precision = kMaxFormatDecimals;
  if ((mode == kLengthArchitectural || mode == kLengthFractional) && precision > kMaxFractionPower)
    precision = kMaxFractionPower;

  Pieces out;
  if (mode >= kLengthEngineering) out = feet_and_inches(mode, options, precision, compact, v);
  else if (mode == kLengthDecimal) out.number = fixed_text(v, precision);
  // Scientific notation is also the fallback for text that is too wide. A negative width counts as
  // zero, since converting it to size_t would produce a huge limit.
  if (mode == kLengthScientific || (!out.unlimited_width && out.length() > static_cast<size_t>(width < 0 ? 0 : width))) {
    out = Pieces{};
    out.number = scientific_text(v, precision, width);
  }
  suppress_zeros(out.number, options);
  return sign + out.joined();
}

// Degrees, minutes and seconds of a non-negative angle; the places that fit the width.
std::string dms_text(double v, int precision, int width, int options) {
  // The number of places sets how far the text goes: 0 gives degrees, 1 or 2 add minutes, 3 or 4
  // add whole seconds, and beyond that places - 4 decimals of a second. Width 16 allows 9 places,
  // so a precision of 6 gives two decimals.
  int places = width > 11 ? width - 7 : width > 9 ? width - 6 : width > 6 ? width - 5 : 0;
  if (precision < places) places = precision;
  double total = v * 180.0 / kPi;
  // The last part shown is truncated, so half of its unit is added first: half a degree, or half a
  // minute, which is 1/120 degree. Seconds need no such step because fixed_text rounds them.
  if (places == 0) total += 0.5;
  else if (places <= 2) total += 1.0 / 120.0;
  double degrees = std::trunc(total);
  double minutes_real = (total - degrees) * 60.0;
  double minutes = std::trunc(minutes_real);
  double seconds = (minutes_real - minutes) * 60.0;
  const std::string degree_mark = (options & kFormatDecorated) ? degree_text() : std::string("d");
  for (;;) {
    // Tested inside the loop because a carry from the seconds can also bring the degrees up to a
    // full turn.
    if (degrees == 360.0) degrees = 0.0;
    std::string text = whole_text(degrees) + degree_mark;
    if (places > 0) text += whole_text(minutes) + "'";
    if (places > 2) {
      std::string second_text = fixed_text(seconds, places - 4 > 0 ? places - 4 : 0);
      // The seconds are below 60 before formatting, so "60" at the front can come only from
      // rounding, as when 59.999 is written with two decimals.
      if (starts_with(second_text, "60")) {
        // Rounded up to a whole minute (and maybe a whole degree): carry and build again.
        seconds = 0.0;
        minutes += 1.0;
        if (minutes == 60.0) minutes = 0.0, degrees += 1.0;
        continue;
      }
      text += second_text + "\"";
    }
    suppress_zeros(text, options);
    return text;
  }
}

std::string format_angle(int kind, int options, double value, int width) {
  bool compact = (g_unit_flags & kUnitFlagCompact) && !(options & kFormatSpaced);
  int mode = 0, precision = 0;
  unit_format_settings(kind, options, &value, &mode, &precision);
  if (mode < kAngleDegrees || mode > kAngleBearings) mode = kAngleDegrees;
  if (precision > kMaxFormatDecimals) precision = kMaxFormatDecimals;
  if (!real_is_valid(value)) return format_string("%E", value);

  double v = value;
  if (kind == kFormatAbsoluteAngle) {
    // Measures from the base angle in the user's direction. With a base of 90 degrees and
    // clockwise angles, an absolute 60 degrees is shown as 30.
    v = g_angle_clockwise ? g_base_angle - value : value - g_base_angle;
    if (!real_is_valid(v)) return format_string("%E", v);
    v = normalize_angle(v);
    TR_ASSERT(v < kTwoPi);
    if (v >= kTwoPi) v = 0.0;
  } else if (mode == kAngleBearings) {
    // A relative angle has no compass direction, so the bearing mode falls back to degrees,
    // minutes and seconds.
    mode = kAngleDegreesMinutesSeconds;
  }
  std::string sign;
  if (mode != kAngleBearings && v < 0.0) {
    sign = "-";
    v = -v;
    --width;
  }
  int decimals = width - 4 > 0 ? width - 4 : 0;
  if (precision < decimals) decimals = precision;

  std::string text;
  switch (mode) {
    case kAngleDegrees: {
      text = fixed_text(v * 180.0 / kPi, decimals);
      // Compared as text because the rounding happens in the formatting: 359.9996 at three
      // decimals becomes "360.000" and is shown as "0.000". The test has to come before the degree
      // text is appended.
      if (text == fixed_text(360.0, decimals)) text = fixed_text(0.0, decimals);  // rounded up to a turn
      if (options & kFormatDecorated) text += degree_text();
      suppress_zeros(text, options);
      break;
    }
    case kAngleGrads:
      text = fixed_text(v * 200.0 / kPi, decimals) + "g";
      suppress_zeros(text, options);
      break;
    case kAngleRadians:
      text = fixed_text(v, decimals) + "r";
      suppress_zeros(text, options);
      break;
    case kAngleDegreesMinutesSeconds:
      text = dms_text(v, precision, width, options);
      break;
    case kAngleBearings: {
      v = normalize_angle(v);
      // Quarter 4 is east again, for angles just short of a full turn that quarter 0 would miss.
      for (int quarter = 0; quarter <= 4; ++quarter) {
        if (math_fabs(v - quarter * kHalfPi) < kBearingTolerance) {
          static const int kWordOfQuarter[5] = {kEastId, kNorthId, kWestId, kSouthId, kEastId};
          return compass_word(kWordOfQuarter[quarter]);
        }
      }
      int first, second;
      double x;
      // The reverse of read_bearing. 60 degrees lies 30 below north and is written N 30d E; 240
      // lies 30 below south and is written S 30d W.
      if (v < kPi) {
        first = kNorthId;
        x = v - kHalfPi;
        second = x < 0.0 ? kEastId : kWestId;
      } else {
        first = kSouthId;
        x = v - 3.0 * kHalfPi;
        second = x < 0.0 ? kWestId : kEastId;
      }
      x = math_fabs(x);
      const char* blank = compact ? "" : " ";
      // Four places of the width are kept for the two letters and the two blanks.
      text = std::string(1, compass_letter(first, false)) + blank + dms_text(x, precision, width - 4, options) +
             blank + std::string(1, compass_letter(second, false));
      break;
    }
  }
  return sign + text;
}

int formatter_for_text_layer(char* out, size_t size, double value, int format_word) {
  return format_real(format_word, out, size, &value, kDefaultFormatWidth);
}

}  // namespace

// ---- Readers --------------------------------------------------------------------------------

double read_unsigned_digits(const char*& cursor) {
  // Returns -1 and leaves the cursor alone when no digit stands there; otherwise the cursor ends
  // up behind the last digit. Callers tell "no number" from zero by the sign.
  if (!cursor || !is_digit(*cursor)) return -1.0;
  double value = 0.0;
  while (is_digit(*cursor)) value = value * 10.0 + (*cursor++ - '0');
  return value;
}

// Returns the number of characters used, counting the sign, so that the caller can find a suffix
// behind the number. Zero means failure and leaves *value untouched.
size_t parse_distance(const char* text, double* value, int allow_trailing) {
  if (!text || !value) return 0;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    if (*p == '+' || *p == '-') return 0;
  }
  double result = 0.0;
  size_t count = 0;
  bool fraction = false;
  const char* after_digits = p;
  while (is_digit(*after_digits)) ++after_digits;
  // Only a fraction reads its whole number here (a '/' or the '-' or blank before a numerator
  // follows it); any other number is read once, below.
  if (after_digits != p && (*after_digits == '/' || *after_digits == '-' || *after_digits == ' ')) {
    const char* q = p;
    double whole = read_unsigned_digits(q);
    if (*q == '/') {
      ++q;
      double denominator = read_unsigned_digits(q);
      // One test covers both a missing denominator, which reads as -1, and a zero one.
      if (denominator < 1.0) return 0;
      result = whole / denominator;
      fraction = true;
    } else if (*q == '-' || *q == ' ') {
      ++q;
      double numerator = read_unsigned_digits(q);
      if (numerator < 0.0 || *q != '/') return 0;
      ++q;
      double denominator = read_unsigned_digits(q);
      // After a whole number the fraction must be a proper one: "1-3/2" is refused, while "3/2" on
      // its own reads as 1.5.
      if (denominator < 1.0 || !(denominator > numerator)) return 0;
      result = whole + numerator / denominator;
      fraction = true;
    }
    if (fraction) {
      if (*q != '\0' && !allow_trailing) return 0;
      count = static_cast<size_t>(q - text);
    }
  }
  if (!fraction) {
    size_t n = scan_real(p, &result);
    if (n == 0 || (p[n] != '\0' && !allow_trailing)) return 0;
    count = n + static_cast<size_t>(p - text);
  }
  if (!real_is_valid(result)) return 0;
  TR_ASSERT(count != 0);
  *value = negative ? -result : result;
  return count;
}

int parse_real(const char* text, double* value) {
  if (!text || !value) return 0;
  const bool named = (g_unit_flags & kUnitFlagNamedUnits) != 0;
  // Suffixes are allowed with named units or in the two feet-and-inches modes. Otherwise the
  // number has to fill the whole text.
  const bool suffixes = named || g_length_unit_mode == kLengthEngineering ||
                        g_length_unit_mode == kLengthArchitectural;

  // Feet and inches: [sign] digits ' [- or blank] then the inches, which start with '.' or a digit.
  const char* rest = text;
  bool feet_form = false, negative = false;
  double feet = 0.0;
  if (suffixes) {
    // Works on its own pointer so that a text which turns out not to be feet and inches is still
    // read from the start. "5'" ends after the mark, so it is read below as 5 with a feet suffix,
    // giving 60.
    const char* q = text;
    bool minus = false;
    if (*q == '+' || *q == '-') minus = *q == '-', ++q;
    double f = read_unsigned_digits(q);
    if (f >= 0.0 && *q == '\'') {
      ++q;
      // This '-' only separates the parts and is not a sign: 5'-6 means 66 inches.
      if (*q == '-' || *q == ' ') ++q;
      if (*q == '.' || is_digit(*q)) {
        feet_form = true;
        negative = minus;
        feet = f;
        rest = q;
      }
    }
  }

  double number = 0.0;
  size_t n = parse_distance(rest, &number, suffixes ? 1 : 0);
  if (n == 0) return 0;
  const char* suffix = rest + n;
  if (feet_form) {
    // The combined value is in inches, so a missing mark is filled in and the total takes the same
    // suffix conversion as if it had been typed.
    if (*suffix == '\0') suffix = kDefaultInchSuffix;
    else if (*suffix != '"') return 0;
    // Inches beside feet must stay below a foot, so 5'12 is refused. Written with a negation, the
    // test also rejects a value that is not a number.
    if (!(number < 12.0)) return 0;
    number = feet * 12.0 + number;
    // The sign stood in front of the feet, where parse_distance did not see it. It applies to the
    // sum, so -5'-6 is -66 and not -54.
    if (negative) number = -number;
  }

  if (*suffix != '\0') {
    if (!suffixes) {
      report_assertion("unit suffix where none is allowed", __FILE__, __LINE__);
      return 0;
    }
    // One enclosing pair of parentheses (the closing one only when present) and outer blanks go.
    const char* start = suffix;
    while (*start == ' ') ++start;
    bool opened = *start == '(';
    if (opened) ++start;
    const char* end = start + std::strlen(start);
    while (end > start && end[-1] == ' ') --end;
    if (opened && end > start && end[-1] == ')') --end;
    while (start < end && *start == ' ') ++start;
    while (end > start && end[-1] == ' ') --end;
    size_t length = static_cast<size_t>(end - start);
    // The limit includes the terminating zero, so the longest accepted suffix is one character
    // shorter than the buffer.
    if (length >= kUnitSuffixLimit) {
      TR_ASSERT(length < kUnitSuffixLimit);
      return 0;
    }
    char unit_text[kUnitSuffixLimit];
    std::memcpy(unit_text, start, length);
    unit_text[length] = '\0';
    if (named) {
      UnitRecord reference;
      // An explicitly set reference unit takes precedence; otherwise the drawing unit's name is
      // looked up on each call. With neither, a suffix cannot be interpreted and the read fails.
      if (g_reference_unit_set) reference = g_reference_unit;
      else if (!g_drawing_unit_name[0] || !lookup_unit(g_drawing_unit_name, &reference, 1)) return 0;
      UnitRecord unit;
      if (!parse_unit_expression(unit_text, &unit, &reference, 1)) return 0;
      if (g_drawing_unit_factor == 0.0) return 0;
      // Goes from the typed unit to the drawing unit by the ratio of their factors: a multiplier
      // of 25.4 against a drawing factor of 1 turns 2 into 50.8.
      number = number * unit.multiplier / g_drawing_unit_factor;
    } else if (std::strcmp(unit_text, kFeetSuffix) == 0) {
      number *= 12.0;
    } else if (std::strcmp(unit_text, kInchSuffix) != 0) {
      return 0;
    }
  } else if (named) {
    // A number without a suffix is taken to be in the input unit.
    number *= g_input_unit_factor;
  }
  if (!real_is_valid(number)) return 0;
  *value = number;
  return 1;
}

int parse_angle(const char* text, int level, double* angle, double* raw) {
  if (!text || !angle) return 0;
  const char* p = text;
  while (*p == '<') ++level, ++p;
  // The level is the caller's starting value plus the '<' marks typed. Levels 0 and 1 follow the
  // base angle and direction, 2 takes plain numbers as degrees, and 3 keeps the current unit; 2
  // and 3 both ignore base and direction.
  if (level < 0 || level > 3) return 0;
  bool minus = false;
  if (*p == '-') minus = true, ++p;
  else if (*p == '+') ++p;

  double value = 0.0;
  BearingResult bearing = BearingResult::NotBearing;
  if (g_angle_unit_mode == kAngleBearings && level != 2) {
    bearing = read_bearing(p, &value);
    if (bearing == BearingResult::Failed) return 0;
  }
  if (bearing == BearingResult::NotBearing) {
    AngleUnit plain = level == 2 ? AngleUnit::Degrees : unit_of_angle_mode(g_angle_unit_mode);
    AngleNumber number;
    if (!read_angle_number(p, level == 2, plain, &number)) return 0;
    value = in_radians(number.value, number.unit);
  }

  if (level <= 1) {
    // A minus sign and clockwise measuring cancel each other, so the value is negated only when
    // exactly one of them applies.
    if (minus != (g_angle_clockwise != 0)) value = -value;
    value += g_base_angle;
  } else if (minus) {
    value = -value;
  }
  if (!real_is_valid(value) || math_fabs(value) > kAngleRangeLimit) return 0;
  // raw receives the angle before it is brought into one turn, so a caller can still tell 370
  // degrees from 10.
  if (raw) *raw = value;
  *angle = normalize_angle(value);
  return 1;
}

// ---- Formatter ------------------------------------------------------------------------------

void unit_format_settings(int kind, int options, double* value, int* mode, int* precision) {
  int m, p;
  if (kind == kFormatDistance) {
    // Area is tested first and so wins over kFormatExplicit. Feet and inches have no area form and
    // become decimal.
    if (options & kFormatArea) {
      m = g_format_mode;
      if (m == kLengthEngineering || m == kLengthArchitectural) m = kLengthDecimal;
      p = g_format_precision;
      // Turns a fraction power into a comparable number of decimals: sixteenths, power 4, give (4
      // + 2) / 3 = 2.
      if (g_format_mode == kLengthArchitectural) p = (p + 2) / 3;
    } else if (options & kFormatExplicit) {
      m = g_format_mode;
      p = g_format_precision;
    } else {
      m = g_length_unit_mode;
      p = g_length_precision;
    }
    // Scales the caller's value in place, so passing the same variable twice would apply the
    // factor twice. A null value asks for the settings alone.
    if (value && (g_unit_flags & kUnitFlagNamedUnits))
      *value *= (options & kFormatArea) ? g_area_unit_factor : g_display_unit_factor;
  } else if (kind == kFormatAbsoluteAngle || kind == kFormatRelativeAngle) {
    bool explicit_settings = (options & kFormatExplicit) != 0;
    m = explicit_settings ? g_format_mode : g_angle_unit_mode;
    p = explicit_settings ? g_format_precision : g_angle_precision;
  } else {
    // Remaining kinds take the explicit settings and are not scaled by a unit factor.
    m = g_format_mode;
    p = g_format_precision;
  }
  if (p < 0) {
    TR_ASSERT(p >= 0);
    // Later code shifts by the precision and uses it as a count of decimals, so it must not be
    // negative.
    p = 0;
  }
  if (mode) *mode = m;
  if (precision) *precision = p;
}

int format_real(int format_word, char* buffer, size_t size, const double* value, int width) {
  if (!buffer || size == 0) return 0;
  // Cleared before the other checks, so a caller that ignores a zero return still finds an empty
  // string.
  buffer[0] = '\0';
  if (!value) {
    TR_ASSERT(value != nullptr);
    return 0;
  }
  // The low byte is the kind and the next byte the options: 0x0201 means kind 1 with option bit 2.
  int kind = format_word & 0xff;
  int options = (format_word >> 8) & 0xff;
  if (kind > kFormatRelativeAngle) {
    TR_ASSERT(kind <= kFormatRelativeAngle);
    kind = kFormatDistance;
  }
  std::string text = kind <= kFormatPlainDistance ? format_distance(kind, options, *value, width)
                                                  : format_angle(kind, options, *value, width);
  copy_text_bounded(buffer, text.c_str(), size - 1);
  // Measured after the copy, so the result is the length actually stored, even if the text was cut
  // to fit.
  return static_cast<int>(std::strlen(buffer));
}

// Undoes what parse_angle does at levels 0 and 1. With a base of 90 degrees and clockwise angles,
// 60 gives -30, then 30.
double user_angle_from_absolute(double angle) {
  double v = angle - g_base_angle;
  if (g_angle_clockwise) v = -v;
  if (!real_is_valid(v)) return 0.0;
  return normalize_angle(v);
}

int translate_mode_bits(int setting) {
  static const int kZeroParts[4] = {
      kFormatNoZeroFeet | kFormatNoZeroInches,  // 0: neither zero part shown
      0,                                        // 1: both shown
      kFormatNoZeroInches,                      // 2: zero feet shown, zero inches left out
      kFormatNoZeroFeet,                        // 3: zero inches shown, zero feet left out
  };
  // The low two bits select the feet and inches rule, and the leading and trailing zero bits pass
  // through at their own positions. Setting 0 therefore hides both zero parts.
  return kZeroParts[setting & 3] | (setting & (kFormatNoLeadingZero | kFormatNoTrailingZeros));
}

void set_drawing_reference_unit(const UnitRecord* unit) {
  // Null withdraws the reference. A record is copied, so the caller's need not outlive the call.
  g_reference_unit_set = unit != nullptr;
  if (unit) g_reference_unit = *unit;
}

void start_units_module() {
  UnitFormatter previous = set_unit_formatter(formatter_for_text_layer);
  // On a repeated start the formatter handed back is the module's own. Remembering it would make
  // stop_units_module restore the wrong one, so only the first is kept.
  if (!g_formatter_installed) g_previous_formatter = previous;
  g_formatter_installed = true;
}

void stop_units_module() {
  if (!g_formatter_installed) return;
  set_unit_formatter(g_previous_formatter);
  g_previous_formatter = nullptr;
  g_formatter_installed = false;
}

// These values repeat the initializers at the top, so a changed default has to be changed in both
// places. The installed formatter is left as it is; only stop_units_module removes it.
void reset_units_state() {
  g_length_unit_mode = kLengthDecimal;
  g_length_precision = 4;
  g_angle_unit_mode = kAngleDegrees;
  g_angle_precision = 0;
  g_base_angle = 0.0;
  g_angle_clockwise = 0;
  g_format_mode = kLengthDecimal;
  g_format_precision = 4;
  g_unit_flags = 0;
  g_drawing_unit_factor = 1.0;
  g_input_unit_factor = 1.0;
  g_display_unit_factor = 1.0;
  g_area_unit_factor = 1.0;
  g_stacked_fraction_scale = 1.0;
  g_reference_unit_set = false;
}
TR_REGISTER_STATE_RESET(reset_units_state, kResetRankFoundation)

}  // namespace tracery
