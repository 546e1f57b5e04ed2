// Fuzzes the unit definition file reader and the unit expression parser. The input is a unit
// definition file, optionally followed by a line "%%" and expressions, one a line; without
// them a fixed set of expressions is tried. Every expression is parsed against the file, each
// unit of the file is enumerated, and whatever parses is converted. Nothing may crash, a
// refused expression must leave its output untouched, and a parsed unit must convert to itself.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/unit_conversion.h"
#include "platform/work_dir.h"

#include "fuzz_support.h"

namespace {

const char* const kExpressions[] = {
    "m", "ft", "inch", "square feet", "kg m / s^2", "degC ", "a b c", "x^2 / y^-3", "sq sq m", "",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  // The code pages as the program sets them up at its start.
  static const bool started = (code_page_init(), true);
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

  if (open_unit_file()) {
    UnitRecord unit;
    int guard = 0;
    for (int flags = kUnitEnumRestart; next_unit_definition(&unit, parsed.empty() ? nullptr : &parsed[0], flags);
         flags = 0) {
      if (std::memchr(unit.name, '\0', sizeof unit.name) == nullptr) __builtin_trap();
      if (++guard > 100000) __builtin_trap();  // the enumeration must move forward
    }
  }
  reset_unit_conversion_state();
  return 0;
}
