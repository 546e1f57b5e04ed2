// Fuzzes the text-expression evaluator with arbitrary texts: the expansion never passes its
// limit and never consumes more than the text holds, however the calls nest.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text_expressions.h"
#include "foundation/base_services.h"

#include "fuzz_support.h"

namespace {
void no_output(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(no_output);
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::string out;
  g_expression_depth = 0;
  const size_t used = expand_text_expression(text.c_str(), &out);
  check(used <= text.size());
  check(out.size() <= kExpressionResultLimit);
  check(g_expression_depth == 0);
  std::string number;
  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    format_real_value(value, &number);
  }
  set_output_sink(nullptr);
  return 0;
}
