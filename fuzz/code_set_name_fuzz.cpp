// Fuzzes the character set named by the locale settings: the code-set name taken from LC_ALL,
// LC_CTYPE or LANG, the code page it names, and the start of the code-page services with it.
//
// Input: one byte telling which of the three settings are set (bits 0, 1, 2), then their values
// separated by zero bytes. A text converted from the chosen code page for display follows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/code_page.h"
#include "platform/code_page_library.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr size_t kLongestCodeSetName = 40;
const char* const kSettings[] = {"LC_ALL", "LC_CTYPE", "LANG"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size < 1) return 0;
  const uint8_t which = data[0];
  std::vector<std::string> values;
  const char* at = reinterpret_cast<const char*>(data + 1);
  const char* end = reinterpret_cast<const char*>(data + size);
  while (values.size() < 4) {
    const char* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    const char* stop = zero ? zero : end;
    values.emplace_back(at, stop);
    at = zero ? zero + 1 : end;
  }
  for (int i = 0; i < 3; ++i) {
    if (which & (1 << i)) setenv(kSettings[i], values[static_cast<size_t>(i)].c_str(), 1);
    else unsetenv(kSettings[i]);
  }
  const std::string name = system_code_set_name();
  check(name.size() <= kLongestCodeSetName);
  check(name.find('@') == std::string::npos);
  const int number = code_page_number_from_name(name.c_str());
  check(number == -1 || (number >= 1 && number <= kCodePageCount));
  if (number > 0) check(code_page_encoding_name(number) != nullptr);

  if (g_drawing_code_page != 0) code_page_shutdown();
  code_page_init();
  check(g_drawing_code_page >= 1 && g_drawing_code_page <= kMaxCodePage);
  if (number >= 1 && number <= kMaxCodePage) check(g_drawing_code_page == number);
  const std::string& text = values[3];
  size_t length = 0;
  const char* converted = nullptr;
  convert_code_page(kOutputCodePage, &length, &converted, g_drawing_code_page, text.size(), text.c_str());
  check(converted != nullptr || text.empty());
  code_page_shutdown();
  for (const char* setting : kSettings) unsetenv(setting);
  return 0;
}
