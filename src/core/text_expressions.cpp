/*
 * Expands texts containing calls of the form $(NAME,argument,...) and uses the result for the
 * status line and for macros. The expander copies plain text, splits a call into unexpanded
 * elements and hands them to the handler found by name; the handler expands the arguments it
 * needs, which leads back into the expander. Errors are not raised but written into the resulting
 * text. Global counters bound the recursion, and both users clear the evaluation depth before they
 * start. The status line keeps the text and colour it last showed and sends the text again only
 * when one of them changes.
 */
#include "core/text_expressions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/system_variables.h"
#include "bridge/table_records.h"
#include "core/day_time.h"
#include "core/startup.h"
#include "core/text_screen.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "core/line_reader.h"
#include "foundation/base_services.h"
#include "foundation/config_tree.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "platform/state_reset.h"

namespace tracery {

// Counts EVALUATE calls running inside one another, apart from g_nesting, which counts calls of
// every kind.
int g_expression_depth = 0;
int g_status_width = kDefaultStatusWidth;
int16_t g_status_layer_colour_override = 0;

namespace {

// Messages 1 to 7 and 8 to 14 are the two forms of the weekday names starting with Sunday, 15 to
// 26 and 27 to 38 the two forms of the month names starting with January.
constexpr int kDayNameGroup = 506;  // weekday and month names (foundation/date_format.h)

// The cache of the last status shown; it means something only while g_status_shown is 1.
std::string g_shown_status;
int g_shown_colour = -1;
int g_status_shown = 0;
// Taken once per status refresh, so that several DATETEXT calls in one expression agree on the
// moment.
DayTime g_expression_clock{0, 0};
int g_nesting = 0;  // calls being expanded inside one another

using Arguments = std::vector<std::string>;
// A handler fills result from the (unexpanded) arguments: false when the call fails.
using Handler = bool (*)(const Arguments& args, std::string* result);

// Declared ahead because the handlers and the expander call each other. The return value is the
// offset in the text where expansion stopped; failed becomes 1 only for a call that cannot be
// split or is nested too deeply.
size_t expand_into(const char* text, std::string* out, int* failed);

// The failure flag is dropped because the error form already stands in the returned text, where it
// makes a numeric argument unreadable.
std::string expanded(const std::string& text) {
  std::string out;
  int failed = 0;
  expand_into(text.c_str(), &out, &failed);
  return out;
}

// The whole expanded argument must be one finite number, with blanks allowed around it: " 2.5 " is
// read, while "2.5x", an empty text and "inf" fail. The value is left alone on failure.
bool read_real(const std::string& text, double* value) {
  const std::string t = expanded(text);
  const char* p = t.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(p, &end);
  if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *value = v;
  return true;
}

// Decimal only and limited to 32 bits even where long is wider. "2.0" fails because ".0" is left
// over after the digits.
bool read_integer(const std::string& text, long* value) {
  const std::string t = expanded(text);
  const char* p = t.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  // The range test keeps the later cast to int32_t in fold_bits from changing a value.
  if (end == p || errno == ERANGE || v > 2147483647L || v < -2147483648L) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *value = v;
  return true;
}

// Starts at 1 because element 0 is the function's name.
bool reals_of(const Arguments& args, std::vector<double>* values) {
  for (size_t i = 1; i < args.size(); ++i) {
    double v = 0;
    if (!read_real(args[i], &v)) return false;
    values->push_back(v);
  }
  return true;
}

bool number_result(double value, std::string* result) {
  if (!std::isfinite(value)) return false;
  format_real_value(value, result);
  return true;
}

// Folds the arguments from left to right; op is 0 sum, 1 difference, 2 product, 3 quotient.
// Without arguments the result is the given empty value.
bool fold_reals(const Arguments& args, std::string* result, double empty, int op) {
  std::vector<double> v;
  if (!reals_of(args, &v)) return false;
  if (v.empty()) return number_result(empty, result);
  double acc = v[0];
  // Sum and product start from their neutral value and take in every argument. The other two start
  // from the first argument, so DIFFERENCE of 10, 3 and 2 is 5 and a single argument is returned
  // as it is.
  if (op == 0 || op == 2) acc = op == 0 ? 0.0 : 1.0;
  for (size_t i = op == 0 || op == 2 ? 0 : 1; i < v.size(); ++i) {
    switch (op) {
      case 0: acc += v[i]; break;
      case 1: acc -= v[i]; break;
      case 2: acc *= v[i]; break;
      default:
        // A zero divisor makes the call fail, so the text shows the function's error form and no
        // infinity.
        if (v[i] == 0.0) return false;
        acc /= v[i];
        break;
    }
  }
  return number_result(acc, result);
}

bool sum_of(const Arguments& a, std::string* r) { return fold_reals(a, r, 0.0, 0); }
bool difference_of(const Arguments& a, std::string* r) { return fold_reals(a, r, 0.0, 1); }
bool product_of(const Arguments& a, std::string* r) { return fold_reals(a, r, 1.0, 2); }
bool quotient_of(const Arguments& a, std::string* r) { return fold_reals(a, r, 0.0, 3); }

// Needs exactly two operands; the size 3 includes the name. Only the equality tests use the
// tolerance, the ordering tests compare exactly, so two numbers a hair apart can be both EQUAL and
// LESS.
bool compare(const Arguments& args, std::string* result, int op) {
  if (args.size() != 3) return false;
  double a = 0, b = 0;
  if (!read_real(args[1], &a) || !read_real(args[2], &b)) return false;
  bool answer = false;
  switch (op) {
    case 0: answer = std::fabs(a - b) < kExpressionTolerance; break;
    case 1: answer = std::fabs(a - b) >= kExpressionTolerance; break;
    case 2: answer = a < b; break;
    case 3: answer = a > b; break;
    case 4: answer = !(a < b); break;
    default: answer = !(a > b); break;
  }
  *result = answer ? "1" : "0";
  return true;
}
bool equal_numbers(const Arguments& a, std::string* r) { return compare(a, r, 0); }
bool unequal_numbers(const Arguments& a, std::string* r) { return compare(a, r, 1); }
bool less_than(const Arguments& a, std::string* r) { return compare(a, r, 2); }
bool greater_than(const Arguments& a, std::string* r) { return compare(a, r, 3); }
bool not_less(const Arguments& a, std::string* r) { return compare(a, r, 4); }
bool not_greater(const Arguments& a, std::string* r) { return compare(a, r, 5); }

bool fold_bits(const Arguments& args, std::string* result, int op) {
  // All bits set is the neutral start for "and", zero for "or" and "xor". For 12 and 10 the three
  // results are 8, 14 and 6.
  long acc = op == 0 ? -1L : 0L;
  // A call without arguments has fixed answers: 1 for "and", 0 for the others.
  if (args.size() == 1) acc = op == 0 ? 1 : 0;
  for (size_t i = 1; i < args.size(); ++i) {
    long v = 0;
    if (!read_integer(args[i], &v)) return false;
    if (op == 0) acc &= v;
    else if (op == 1) acc |= v;
    else acc ^= v;
  }
  *result = std::to_string(static_cast<int32_t>(acc));
  return true;
}
bool bits_and(const Arguments& a, std::string* r) { return fold_bits(a, r, 0); }
bool bits_or(const Arguments& a, std::string* r) { return fold_bits(a, r, 1); }
bool bits_xor(const Arguments& a, std::string* r) { return fold_bits(a, r, 2); }

// Compares the expanded texts byte by byte, so case and blanks count.
bool same_text(const Arguments& args, std::string* result) {
  if (args.size() != 3) return false;
  *result = expanded(args[1]) == expanded(args[2]) ? "1" : "0";
  return true;
}

// Expands twice: the first pass yields a text, the second treats that text as an expression. The
// quoted argument "$(SUM,1,2)" first becomes $(SUM,1,2) and then 3.
bool evaluate_again(const Arguments& args, std::string* result) {
  if (args.size() != 2) return false;
  // Stops an expression that keeps producing further evaluations of itself. The test comes before
  // the increment, so a refused call leaves the counter untouched.
  if (g_expression_depth >= kExpressionEvaluateDepth) return false;
  ++g_expression_depth;
  const std::string once = expanded(args[1]);
  *result = expanded(once);
  --g_expression_depth;
  return true;
}

// Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
bool truncate_real(const Arguments& args, std::string* result) {
  double v = 0;
  if (args.size() != 2 || !read_real(args[1], &v)) return false;
  const double t = std::trunc(v);
  // Below this bound a double still holds every whole number exactly, and the cast to long long
  // cannot overflow.
  if (std::fabs(t) > 9.0e15) return false;
  *result = std::to_string(static_cast<long long>(t));
  return true;
}

// Only the chosen branch is expanded, so an error or a costly call in the other one has no effect.
// Without a third argument a zero condition gives an empty text.
bool choose(const Arguments& args, std::string* result) {
  if (args.size() != 3 && args.size() != 4) return false;
  long condition = 0;
  if (!read_integer(args[1], &condition)) return false;
  if (condition != 0) *result = expanded(args[2]);
  else if (args.size() == 4) *result = expanded(args[3]);
  else result->clear();
  return true;
}

// Picks a comma-separated item counted from 0: item 1 of a,b,c is b, and an index past the end
// gives an empty text. The list is one argument, so its commas must stand in quotes or come out of
// a nested call; otherwise split_call would divide it.
bool list_item(const Arguments& args, std::string* result) {
  if (args.size() != 3) return false;
  long index = 0;
  if (!read_integer(args[1], &index) || index < 0) return false;
  const std::string text = expanded(args[2]);
  size_t from = 0;
  for (long k = 0; k < index; ++k) {
    const size_t comma = text.find(',', from);
    if (comma == std::string::npos) {
      result->clear();
      return true;
    }
    from = comma + 1;
  }
  const size_t comma = text.find(',', from);
  *result = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
  return true;
}

// Picks among the call's own arguments, counted from 0 after the index: PICK,1,a,b has four
// elements and returns element 3, b. Unlike list_item it fails when the index is out of range. The
// arguments not picked stay unexpanded.
bool argument_pick(const Arguments& args, std::string* result) {
  if (args.size() < 2) return false;
  long index = 0;
  if (!read_integer(args[1], &index) || index < 0 || static_cast<size_t>(index) + 2 >= args.size()) return false;
  *result = expanded(args[static_cast<size_t>(index) + 2]);
  return true;
}

// The bytes after the first one of a UTF-8 sequence have the bit form 10xxxxxx.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Characters are UTF-8 sequences.
size_t character_count(const std::string& text) {
  // Counting the bytes that begin a sequence counts the characters.
  size_t n = 0;
  for (unsigned char c : text) n += continuation(c) ? 0 : 1;
  return n;
}
// The byte offset of character k (0-based), or the text's size.
size_t character_offset(const std::string& text, size_t k) {
  // For a text of a one-byte, a two-byte and a one-byte character, character 2 is at byte 3.
  // Offsets found this way never split a sequence.
  size_t at = 0;
  for (size_t n = 0; at < text.size(); ++at) {
    if (continuation(static_cast<unsigned char>(text[at]))) continue;
    if (n++ == k) return at;
  }
  return text.size();
}

bool text_length(const Arguments& args, std::string* result) {
  if (args.size() != 2) return false;
  *result = std::to_string(character_count(expanded(args[1])));
  return true;
}

// The start counts from 1: PART,abcdef,2,3 gives bcd. A start outside the text gives an empty
// result, whereas a negative count makes the call fail. Without a count at most 257 characters are
// taken.
bool part_of_text(const Arguments& args, std::string* result) {
  if (args.size() != 3 && args.size() != 4) return false;
  long start = 0, count = 257;
  if (!read_integer(args[2], &start)) return false;
  if (args.size() == 4 && (!read_integer(args[3], &count) || count < 0)) return false;
  const std::string text = expanded(args[1]);
  const size_t chars = character_count(text);
  result->clear();
  if (start < 1 || static_cast<size_t>(start) > chars) return true;
  const size_t from = character_offset(text, static_cast<size_t>(start - 1));
  // A count reaching past the end is harmless, since character_offset then returns the text's
  // size.
  const size_t to = character_offset(text, static_cast<size_t>(start - 1) + static_cast<size_t>(count));
  *result = text.substr(from, to - from);
  return true;
}

// Changes only the letters a to z; the bytes of longer UTF-8 sequences lie outside that range and
// pass through unchanged.
bool upper_case(const Arguments& args, std::string* result) {
  if (args.size() > 2) return false;
  result->clear();
  if (args.size() == 2) {
    *result = expanded(args[1]);
    for (char& c : *result)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return true;
}

// The value formatted with an explicit mode and precision; a negative mode is the alternative
// form of its absolute value (no trailing zeros). The shared settings are restored afterwards.
bool format_with_mode(const Arguments& args, std::string* result, int kind, int current_mode, int current_precision,
                      int low_mode, int high_mode) {
  if (args.size() < 2 || args.size() > 4) return false;
  double value = 0;
  if (!read_real(args[1], &value)) return false;
  long mode = current_mode, precision = current_precision;
  if (args.size() >= 3 && !read_integer(args[2], &mode)) return false;
  if (args.size() == 4 && !read_integer(args[3], &precision)) return false;
  int options = kFormatExplicit;
  // Mode -2, for example, formats as mode 2 without trailing zeros. The sign is removed before the
  // range test, so both forms obey the same limits.
  if (mode < 0) {
    mode = -mode;
    options |= kFormatNoTrailingZeros;
  }
  if (mode < low_mode || mode > high_mode || precision < 0 || precision > 8) return false;
  // format_real takes mode and precision from these globals, hence the swap around the call. Every
  // failing return lies above this point, so the settings cannot stay changed.
  const int16_t saved_mode = g_format_mode, saved_precision = g_format_precision;
  g_format_mode = static_cast<int16_t>(mode);
  g_format_precision = static_cast<int16_t>(precision);
  char buffer[96] = {};
  format_real(make_format_word(kind, options), buffer, sizeof buffer, &value, kDefaultFormatWidth);
  g_format_mode = saved_mode;
  g_format_precision = saved_precision;
  *result = buffer;
  return true;
}

// Mode and precision default to the current angle settings; the modes allowed are 0 to 4.
bool angle_text(const Arguments& args, std::string* result) {
  return format_with_mode(args, result, kFormatRelativeAngle, g_angle_unit_mode, g_angle_precision, 0, 4);
}

// The counterpart for lengths, with the modes 1 to 5 allowed.
bool real_text(const Arguments& args, std::string* result) {
  return format_with_mode(args, result, kFormatPlainDistance, g_length_unit_mode, g_length_precision, 1, 5);
}

// Pictures: YYYY and YY the year, MO the month's number, MON and MONTH its name, DD and D the
// day, DDD and DDDD the weekday's name, HH the hour (24-hour clock), H the hour on the 12-hour
// clock, MM the minutes, SS the seconds, AP "A" or "P" for the half of the day; other characters
// are copied. The day value is a day number with its fraction of a day (0: the clock).
bool date_text(const Arguments& args, std::string* result) {
  if (args.size() != 3) return false;
  double value = 0;
  // The upper bound also keeps the whole day number well within the 32-bit field it is cast to.
  if (!read_real(args[1], &value) || value < 0 || value > 1.0e7) return false;
  DayTime when = g_expression_clock;
  if (value != 0) {
    // The whole part is the day and the fraction its time: a value ending in .5 is noon if days
    // begin at midnight, half of kDayTimeMsPerDay.
    when.day = static_cast<int32_t>(std::floor(value));
    when.ms = static_cast<int32_t>(std::floor((value - std::floor(value)) * kDayTimeMsPerDay));
    if (when.ms >= kDayTimeMsPerDay) when.ms = kDayTimeMsPerDay - 1;
  }
  DateTimeRecord r{};
  day_ms_to_datetime(when, &r);
  const std::string picture = expanded(args[2]);
  std::string out;
  char buffer[16];
  auto two = [&](int v) {
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    out += buffer;
  };
  for (size_t i = 0; i < picture.size();) {
    auto at = [&](const char* token) { return picture.compare(i, std::strlen(token), token) == 0; };
    // The second addition and remainder keep the result between 0 and 6 for negative days also.
    // Day 6 gives 7 % 7 = 0, a Sunday.
    const int weekday = ((when.day + 1) % 7 + 7) % 7;  // 0 Sunday
    // At each position the longer pictures are tried before their own beginnings, MONTH before MON
    // before MO; in another order YYYY would be read as YY twice. On the 12-hour clock hours 0 and
    // 12 both show as 12, and 13 as 1.
    if (at("YYYY")) { out += std::to_string(r.year); i += 4; }
    else if (at("YY")) { two(r.year % 100); i += 2; }
    else if (at("MONTH")) { out += lookup_message(kDayNameGroup, r.month + 26); i += 5; }
    else if (at("MON")) { out += lookup_message(kDayNameGroup, r.month + 14); i += 3; }
    else if (at("MO")) { two(r.month); i += 2; }
    else if (at("DDDD")) { out += lookup_message(kDayNameGroup, weekday + 8); i += 4; }
    else if (at("DDD")) { out += lookup_message(kDayNameGroup, weekday + 1); i += 3; }
    else if (at("DD")) { two(r.day); i += 2; }
    else if (at("D")) { out += std::to_string(r.day); i += 1; }
    else if (at("HH")) { two(r.hour); i += 2; }
    else if (at("H")) { out += std::to_string(r.hour % 12 == 0 ? 12 : r.hour % 12); i += 1; }
    else if (at("MM")) { two(r.minute); i += 2; }
    else if (at("SS")) { two(r.second); i += 2; }
    else if (at("AP")) { out += r.hour < 12 ? "A" : "P"; i += 2; }
    else out += picture[i++];
  }
  *result = out;
  return true;
}

// Leading blanks of the name are skipped, trailing ones are kept. A setting that does not exist
// gives an empty text and is not a failure.
bool environment_value(const Arguments& args, std::string* result) {
  if (args.size() != 2) return false;
  std::string name = expanded(args[1]);
  size_t skip = name.find_first_not_of(" \t");
  name = skip == std::string::npos ? std::string() : name.substr(skip);
  const char* value = name.empty() ? nullptr : get_environment_setting(name.c_str());
  *result = value ? value : "";
  return true;
}

// An unknown name or a value of an unsupported kind makes the call fail.
bool variable_value(const Arguments& args, std::string* result) {
  if (args.size() != 2) return false;
  char buffer[kExpressionResultLimit + 1] = {};
  if (!variable_value_text(expanded(args[1]).c_str(), buffer, sizeof buffer)) return false;
  *result = buffer;
  return true;
}

// Takes no arguments. It reports the width last stored by refresh_status_line, which updates it
// before expanding.
bool status_width(const Arguments& args, std::string* result) {
  if (args.size() != 1) return false;
  *result = std::to_string(g_status_width);
  return true;
}

// The handler receives the elements with the name as element 0.
struct FunctionEntry {
  const char* name;
  Handler handler;
};

// Names must be in capitals, because run_call raises the called name to capitals before comparing.
const FunctionEntry kFunctions[] = {
    {"SUM", sum_of},
    {"DIFFERENCE", difference_of},
    {"PRODUCT", product_of},
    {"QUOTIENT", quotient_of},
    {"EQUAL", equal_numbers},
    {"UNEQUAL", unequal_numbers},
    {"LESS", less_than},
    {"GREATER", greater_than},
    {"NOTLESS", not_less},
    {"NOTGREATER", not_greater},
    {"BITAND", bits_and},
    {"BITOR", bits_or},
    {"BITXOR", bits_xor},
    {"SAMETEXT", same_text},
    {"EVALUATE", evaluate_again},
    {"TRUNCATE", truncate_real},
    {"CHOOSE", choose},
    {"ITEM", list_item},
    {"PICK", argument_pick},
    {"LENGTH", text_length},
    {"PART", part_of_text},
    {"UPPER", upper_case},
    {"ANGLETEXT", angle_text},
    {"REALTEXT", real_text},
    {"DATETEXT", date_text},
    {"ENVIRONMENT", environment_value},
    {"VARIABLE", variable_value},
    {"STATUSWIDTH", status_width},
};
// The count has to be changed together with the table.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 28);

// Appends text within the limit; false (out then holds the overlong text's replacement) when
// the limit would be passed.
bool append_limited(std::string* out, const std::string& text) {
  // The limit applies to the whole output so far. On overflow the text gathered is replaced, not
  // shortened, and the callers stop expanding.
  if (out->size() + text.size() > kExpressionResultLimit) {
    *out = kExpressionTooLong;
    return false;
  }
  *out += text;
  return true;
}

// Splits the call whose text starts after "$(": the position after its closing parenthesis, or
// 0 when it does not parse (too many elements, no closing parenthesis).
size_t split_call(const char* text, size_t at, Arguments* elements) {
  // Parentheses are counted and quotes respected, so only commas at the call's own level separate.
  // From SUM,1,$(SUM,2,3)) come the elements SUM, 1 and $(SUM,2,3), the last still to be expanded
  // by the handler.
  std::string element;
  int depth = 0;
  bool quoted = false;
  for (;;) {
    const char c = text[at];
    if (!c) return 0;
    ++at;
    // Quotes stay in the element, doubled ones too, because the later expansion of the argument
    // interprets and removes them.
    if (quoted) {
      element += c;
      if (c == '"') {
        if (text[at] == '"') element += text[at++];
        else quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      element += c;
    } else if (c == '(') {
      ++depth;
      element += c;
    } else if (c == ')' && depth > 0) {
      --depth;
      element += c;
    } else if (c == ')') {
      elements->push_back(element);
      return at;
    } else if (c == ',' && depth == 0) {
      elements->push_back(element);
      element.clear();
      // Tested at a comma, when another element is sure to follow; a call may therefore have as
      // many elements as the limit, its name included.
      if (static_cast<int>(elements->size()) >= kExpressionElementLimit) return 0;
    } else {
      element += c;
    }
  }
}

// Expands one call: the text that replaces it.
std::string run_call(const Arguments& elements) {
  // The name is expanded as well, so a nested call can compute which function runs.
  std::string name = expanded(elements[0]);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string result;
  const FunctionEntry* entry = nullptr;
  for (const FunctionEntry& f : kFunctions)
    if (name == f.name) entry = &f;
  if (!entry) {
    // One question mark marks an unknown function, two a known one that rejected its arguments.
    // Either way the expansion of the surrounding text goes on.
    result = "[" + name + "?]";
  } else if (!entry->handler(elements, &result)) {
    result = "[" + name + "??]";
  }
  if (g_macro_trace_setting & 1) print_message("$(%s) = %s\n", name.c_str(), result.c_str());
  return result;
}

size_t expand_into(const char* text, std::string* out, int* failed) {
  out->clear();
  size_t at = 0;
  bool quoted = false;
  while (text[at]) {
    const char c = text[at];
    if (c == '"') {
      // Within quotes a doubled quote stands for one: "a""b" becomes a"b. Single quotes of the
      // pair that opens and closes are dropped.
      if (quoted && text[at + 1] == '"') {
        if (!append_limited(out, "\"")) return at;
        at += 2;
        continue;
      }
      quoted = !quoted;
      ++at;
      continue;
    }
    // Inside quotes no call is recognized, which lets a quoted expression pass through intact for
    // EVALUATE.
    if (c == '$' && !quoted && text[at + 1] == '(') {
      Arguments elements;
      // Past the nesting limit the call is not even split and is treated like one that does not
      // parse.
      const size_t end = g_nesting < kExpressionNestingLimit ? split_call(text, at + 2, &elements) : 0;
      // Without a known end of the call there is no place to resume, so the rest of the text is
      // given up after the error form.
      if (end == 0) {
        *failed = 1;
        if (out->size() + 2 > kExpressionResultLimit) *out = kExpressionTooLong;
        else *out += kExpressionErrorForm;
        return at;
      }
      // Raised around the call because its handler expands the arguments through this same
      // function: in $(SUM,1,$(SUM,2,3)) the inner call is met with the counter one higher.
      ++g_nesting;
      const std::string result = run_call(elements);
      --g_nesting;
      if (!append_limited(out, result)) return end;
      at = end;
      continue;
    }
    // A dollar sign that starts no call is copied along with the next character, so $$(SUM,1)
    // comes out as written.
    if (c == '$' && text[at + 1]) {
      if (!append_limited(out, std::string(text + at, 2))) return at;
      at += 2;
      continue;
    }
    if (!append_limited(out, std::string(1, c))) return at;
    ++at;
  }
  return at;
}

}  // namespace

// Returns the offset where expansion stopped, which is short of the end after an error or
// overflow. A null text gives an empty result.
size_t expand_text_expression(const char* text, std::string* out) {
  if (!out) return 0;
  out->clear();
  if (!text) return 0;
  int failed = 0;
  return expand_into(text, out, &failed);
}

// Uses a fixed mode and precision, so results do not depend on the drawing's unit settings and can
// be read back as arguments.
void format_real_value(double value, std::string* out) {
  if (!out) return;
  const int16_t saved_mode = g_format_mode, saved_precision = g_format_precision;
  g_format_mode = 2;
  g_format_precision = 8;
  char buffer[96] = {};
  format_real(make_format_word(kFormatPlainDistance, 0), buffer, sizeof buffer, &value, 20);
  g_format_mode = saved_mode;
  g_format_precision = saved_precision;
  std::string text = buffer;
  const size_t point = text.find('.');
  // With an exponent the last zeros may belong to it, as in 1E+10, so such a text is left alone.
  if (text.find_first_of("Ee") == std::string::npos && point != std::string::npos) {
    // 2.50000000 becomes 2.5. In 3.00000000 the last character that is not a zero is the point, so
    // 3.0 remains for a moment and the test below reduces it to 3.
    size_t last = text.find_last_not_of('0');
    if (last == point) ++last;  // the digit right after the point stays
    text.resize(last + 1);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  }
  *out = text;
}

// Returns 1 with the value as text, or 0 with an empty buffer when the setting is not found or its
// kind has no text form.
int variable_value_text(const char* name, char* out, size_t size) {
  if (!name || !out || size == 0) return 0;
  out[0] = '\0';
  SettingValue value;
  if (!get_setting_value(name, nullptr, &value, 0)) return 0;
  std::string text, part;
  switch (value.kind) {
    case kSettingReal:
      format_real_value(value.real, &text);
      break;
    case kSettingShort:
    case kSettingLong:
      text = std::to_string(value.integer);
      break;
    case kSettingText:
      // Cut by bytes, not by characters.
      text = value.text.substr(0, 235);
      break;
    case kSettingPoint2:
    case kSettingPoint3:
      // Coordinates are joined by commas, as in 1,2.5,0, which is the form list_item takes apart.
      for (int k = 0; k < (value.kind == kSettingPoint2 ? 2 : 3); ++k) {
        format_real_value(value.point[k], &part);
        if (k) text += ',';
        text += part;
      }
      break;
    default:
      return 0;
  }
  copy_text_bounded(out, text.c_str(), size - 1);
  return 1;
}

// ---- The status line -------------------------------------------------------------------------

namespace {

// Resolves the current colour to a definite number: 0 becomes 7, and 256 stands for the layer's
// colour.
int status_colour() {
  int colour = g_current_colour;
  if (colour == 0) return 7;
  if (colour == 256) {
    // A positive override wins over the layer, and a layer that cannot be read gives 7 too.
    if (g_status_layer_colour_override > 0) return 7;
    colour = get_layer_record(g_current_layer) ? g_layer_record.colour : 7;
    // A layer's colour number may be stored negative; its magnitude is the colour.
    return colour < 0 ? -colour : colour;
  }
  return colour;
}

}  // namespace

void refresh_status_line() {
  // Only once the display is up; without a screen there is nowhere to show it (every command
  // cycle refreshes it again).
  if (g_display_phase != 3 || !g_display_driver) return;
  // The status slot is as wide as the screen's text line.
  const int columns = g_display_driver->commandLineWidth();
  // Stored before the expansion so that STATUSWIDTH already reports the new width; a driver
  // without a usable width leaves the old one.
  if (columns > 0) g_status_width = columns;
  const int colour = status_colour();
  std::string text;
  if (g_status_expression && *g_status_expression) {
    g_expression_clock = current_day_time();
    g_expression_depth = 0;
    expand_text_expression(g_status_expression, &text);
    const int width = g_status_width > 0 ? g_status_width : kDefaultStatusWidth;
    // Finds the byte where the first character beyond the width begins, so the cut never falls
    // within a UTF-8 sequence. A shorter text runs to its end and is kept whole.
    size_t cut = 0;
    for (int n = 0; cut < text.size(); ++cut) {
      if (continuation(static_cast<unsigned char>(text[cut]))) continue;
      if (n++ == width) break;
    }
    text.resize(cut);
  }
  // An unchanged status is not sent again, which matters as this runs on every command cycle. With
  // no expression the text is empty, and sending it once clears the slot.
  if (g_status_shown && text == g_shown_status && colour == g_shown_colour) return;
  g_status_shown = 1;
  g_shown_status = text;
  g_shown_colour = colour;
  show_status_slot_text(text.c_str(), 0);
}

// Mode 0 refreshes at once if there is an expression. Mode 1 only marks the slot as not shown, so
// the next refresh sends the text even if it is the same. Other modes do nothing.
int reset_status_line_cache(int mode) {
  if (mode == 0 && g_status_expression && *g_status_expression) refresh_status_line();
  if (mode == 1) g_status_shown = 0;
  return mode;
}

const std::string& shown_status_text() { return g_shown_status; }
int shown_status_colour() { return g_shown_colour; }

namespace {

// The hook for macros. It returns -1 only without an output buffer; errors in the expression still
// give 0 and appear in the text, which is cut to fit the buffer.
int macro_expression(const char* text, char* out, size_t size) {
  if (!out || size == 0) return -1;
  std::string result;
  g_expression_depth = 0;
  expand_text_expression(text, &result);
  copy_text_bounded(out, result.c_str(), size - 1);
  return 0;
}

}  // namespace

void install_text_expressions() {
  // The present hooks are read, one is changed and the set is written back, so the hooks installed
  // by others survive.
  ViewChainHooks hooks = view_chain_hooks();
  hooks.refresh_status_line = refresh_status_line;
  set_view_chain_hooks(hooks);
  set_text_expression_hook(macro_expression);
}

// Puts back the starting values declared at the top, so nothing shown or counted earlier affects
// what follows.
void reset_text_expressions_state() {
  g_status_layer_colour_override = 0;
  g_expression_depth = 0;
  g_status_width = kDefaultStatusWidth;
  g_shown_status.clear();
  g_shown_colour = -1;
  g_status_shown = 0;
  g_expression_clock = DayTime{0, 0};
  g_nesting = 0;
}
TR_REGISTER_STATE_RESET(reset_text_expressions_state, kResetRankProgram)

}  // namespace tracery
