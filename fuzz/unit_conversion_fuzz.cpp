// Fuzzes the unit definition file reader and the unit expression parser. The input is a unit
// definition file, optionally followed by a line "%%" and expressions, one a line; without
// them a fixed set of expressions is tried. Every expression is parsed against the file, each
// unit of the file is enumerated, and whatever parses is converted. Nothing may crash, a
// refused expression must leave its output untouched, and a parsed unit must convert to itself.
//
// The units found then serve as the program uses them: each becomes the drawing's reference
// unit with named units on, typed distances with unit names are read against it, values are
// shown under every length mode and format option through its display factors, converted to
// the other units of the same kind, and combined as quantities. Last, UNITS runs with named
// units on, answered with the input's expressions: the drawing unit, the further length units
// and the area unit are set from them and the compatible units listed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "commands/settings/status_commands.h"
#include "core/text_screen.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"
#include "platform/work_dir.h"

#include "fuzz_support.h"

namespace {

const char* const kExpressions[] = {
    "m", "ft", "inch", "square feet", "kg m / s^2", "degC ", "a b c", "x^2 / y^-3", "sq sq m", "",
};

// The units an input serves with at most: each costs a few hundred reads and formats.
constexpr size_t kUnitsServed = 12;

// A formatted text fits its buffer and is as long as the formatter says.
void show(int kind, int options, double value) {
  using namespace tracery;
  char buffer[512];
  const int n = format_real(make_format_word(kind, options), buffer, sizeof buffer, &value, kDefaultFormatWidth);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer || std::strlen(buffer) != static_cast<size_t>(n))
    __builtin_trap();
}

// The unit as the drawing's unit: distances typed with its names and others read against it,
// values shown in every mode through its factors, and conversions to the other units.
void serve_unit(const tracery::UnitRecord& unit, const std::vector<tracery::UnitRecord>& others) {
  using namespace tracery;
  reset_units_state();
  set_drawing_reference_unit(&unit);
  g_unit_flags = kUnitFlagNamedUnits;
  const bool usable = std::isfinite(unit.multiplier) && unit.multiplier != 0.0;
  g_drawing_unit_factor = usable ? unit.multiplier : 1.0;
  g_input_unit_factor = usable ? 1.0 / unit.multiplier : 1.0;
  g_display_unit_factor = usable ? unit.multiplier : 1.0;
  g_area_unit_factor = usable ? unit.multiplier * unit.multiplier : 1.0;
  char singular[kUnitExpandSize];
  char plural[kUnitExpandSize];
  expand_unit_name(unit.name, singular, plural);
  const std::string typed[] = {std::string("2.5 ") + singular, std::string("1/2 ") + plural,
                               std::string("3") + singular,    std::string("-1e3 (") + singular + ")",
                               "4 m",                          "1'6\"",
                               "7.25",                         std::string("2 ") + unit.other_names};
  for (const std::string& text : typed) {
    double value = -7.0;
    if (parse_real(text.c_str(), &value)) {
      if (!real_is_valid(value)) __builtin_trap();
    } else if (value != -7.0) {
      __builtin_trap();  // a refused text leaves the value as it was
    }
  }
  for (int mode = kLengthScientific; mode <= kLengthFractional; ++mode) {
    g_length_unit_mode = static_cast<int16_t>(mode);
    g_length_precision = static_cast<int16_t>(mode + 1);
    g_format_mode = static_cast<int16_t>(mode);
    g_format_precision = 3;
    for (int options : {0, kFormatNoZeroFeet | kFormatNoTrailingZeros, kFormatExplicit | kFormatNoLeadingZero,
                        kFormatArea, kFormatDecorated | kFormatSpaced}) {
      for (double value : {0.0, 1.0, -12.5, 1234.0625}) {
        show(kFormatDistance, options, value);
        show(kFormatPlainDistance, options, value);
      }
    }
  }
  for (const UnitRecord& other : others) {
    if (!units_compatible(&unit, &other)) continue;
    convert_units(3.5, &unit, &other);
    Quantity a, b, sum, product, quotient;
    quantity_from_unit(&a, 1.5, &unit);
    quantity_from_unit(&b, 2.0, &other);
    quantity_add(&sum, &a, &b);
    quantity_subtract(&sum, &sum, &b);
    quantity_multiply(&product, &a, &b);
    quantity_divide(&quotient, &product, &b);
    quantity_to_unit(&sum, &unit);
    quantity_to_unit(&quotient, &unit);
  }
  set_drawing_reference_unit(nullptr);
  reset_units_state();
}
std::deque<std::string> g_answers;

int next_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  tracery::copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

// UNITS under named units: each menu choice answered with expressions of the input, "?" lists
// what is compatible with the unit shown, and running out of answers ends the command.
void run_units_command(const std::vector<std::string>& expressions) {
  using namespace tracery;
  reset_units_state();
  g_unit_flags = kUnitFlagNamedUnits;
  g_drawing_unit_name[0] = '\0';
  g_answers.clear();
  const std::string first = expressions.empty() ? std::string("meter") : expressions[0];
  const std::string second = expressions.size() > 1 ? expressions[1] : std::string("?");
  for (const char* step : {"Drawing", "?", first.c_str(), "Further", "2", "", second.c_str(), first.c_str(), "Area",
                           second.c_str(), "?", first.c_str(), "Angles", "", "", "", "", "Plain"})
    g_answers.emplace_back(step);
  units_command();
  // Without named units: the length system and its precision, then the angle system, its
  // precision, the base angle typed in the new units and the direction.
  for (const std::vector<const char*>& steps :
       {std::vector<const char*>{"4", "16", "5", "2", "N45d0'0\"E", "Y"},
        std::vector<const char*>{"3", "2", "2", "4", "100g", "N"},
        std::vector<const char*>{"1", "9", "3", "3", "1.5r", ""},
        std::vector<const char*>{"5", "3", "8", "2", "2", "<30", "N"}}) {
    reset_units_state();
    g_answers.assign(steps.begin(), steps.end());
    units_command();
    for (double angle : {0.0, 1.0, 4.5}) {
      show(kFormatAbsoluteAngle, 0, angle);
      show(kFormatRelativeAngle, kFormatDecorated, angle);
    }
  }
  g_answers.clear();
  g_drawing_unit_name[0] = '\0';
  reset_units_state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  // The code pages as the program sets them up at its start.
  static const bool started = [] {
    code_page_init();
    set_output_sink(quiet_output);
    load_message_catalogue(default_message_catalogue_path());
    set_answer_source(next_answer);
    g_command_line_output = 1;  // the unit lists are printed (to nowhere)
    return true;
  }();
  (void)started;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string file = input;
  std::vector<std::string> expressions;
  const size_t split = input.find("\n%%\n");
  if (split != std::string::npos) {
    file = input.substr(0, split + 1);
    std::string rest = input.substr(split + 4);
    size_t begin = 0;
    while (begin <= rest.size()) {
      size_t end = rest.find('\n', begin);
      if (end == std::string::npos) end = rest.size();
      expressions.push_back(rest.substr(begin, end - begin));
      begin = end + 1;
    }
  } else {
    expressions.assign(std::begin(kExpressions), std::end(kExpressions));
  }

  static std::string directory = private_work_dir();
  static std::string path = directory + "/" + kUnitFileBaseName + kUnitFileExtension;
  write_input_file(path, reinterpret_cast<const uint8_t*>(file.data()), file.size());
  reset_unit_conversion_state();
  set_unit_search_path(directory.c_str());

  std::vector<UnitRecord> parsed;
  for (const std::string& text : expressions) {
    UnitRecord unit;
    std::memset(&unit, 0xa5, sizeof unit);
    UnitRecord before = unit;
    if (parse_unit_expression(text.c_str(), &unit, nullptr, 1)) {
      if (std::memchr(unit.name, '\0', sizeof unit.name) == nullptr) __builtin_trap();
      if (std::memchr(unit.other_names, '\0', sizeof unit.other_names) == nullptr) __builtin_trap();
      parsed.push_back(unit);
    } else if (std::memcmp(&unit, &before, sizeof unit) != 0) {
      __builtin_trap();
    }
  }
  for (const UnitRecord& unit : parsed) {
    const double back = convert_units(1.0, &unit, &unit);
    if (std::isfinite(unit.multiplier) && std::isfinite(unit.offset) && std::fabs(unit.offset) < 1e300 &&
        std::isfinite(back) && std::fabs(back - 1.0) > 1e-6 * (1.0 + std::fabs(unit.offset / unit.multiplier)))
      __builtin_trap();
    Quantity q;
    quantity_from_unit(&q, 2.0, &unit);
    quantity_to_unit(&q, &unit);
  }

  std::vector<UnitRecord> served(parsed.begin(), parsed.begin() + std::min(parsed.size(), kUnitsServed / 2));
  if (open_unit_file()) {
    UnitRecord unit;
    int guard = 0;
    for (int flags = kUnitEnumRestart; next_unit_definition(&unit, parsed.empty() ? nullptr : &parsed[0], flags);
         flags = 0) {
      if (std::memchr(unit.name, '\0', sizeof unit.name) == nullptr) __builtin_trap();
      if (++guard > 100000) __builtin_trap();  // the enumeration must move forward
      if (served.size() < kUnitsServed) served.push_back(unit);
    }
    // The primary units alone, as the unit lists show them.
    for (int flags = kUnitEnumRestart | kUnitEnumPrimaryOnly; next_unit_definition(&unit, nullptr, flags);
         flags = kUnitEnumPrimaryOnly) {
      if (++guard > 200000) __builtin_trap();
      if (served.size() < kUnitsServed) served.push_back(unit);
    }
  }
  for (const UnitRecord& unit : served) serve_unit(unit, served);
  run_units_command(expressions);
  reset_unit_conversion_state();
  return 0;
}
