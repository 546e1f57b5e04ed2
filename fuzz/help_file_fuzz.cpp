// Fuzzes the help file: the kind test of its first bytes and the plain-text viewer that finds a
// topic's section, through show_help with the file in the private work directory.
//
// Input: a topic, a zero byte, then the bytes of the help file. A file that begins as a compiled
// one goes to the default engine, which has none and refuses.
#include <cstdint>
#include <cstring>
#include <string>

#include "commands/settings/help_access.h"
#include "core/startup.h"
#include "foundation/base_services.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    set_fatal_handler(trap_on_fatal);
    return true;
  }();
  (void)started;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::string topic(reinterpret_cast<const char*>(data), zero ? static_cast<size_t>(zero - data) : 0);
  const uint8_t* file = zero ? zero + 1 : data;
  const size_t file_size = size - static_cast<size_t>(file - data);
  const std::string path = work_file("fuzz.hlp");
  write_input_file(path, file, file_size);
  is_compiled_help(file, static_cast<int>(file_size < kHelpKindBytes ? file_size : kHelpKindBytes));
  const int result = show_help(path.c_str(), topic.empty() ? nullptr : topic.c_str(), 0);
  check(result == 0 || result == -1);
  return 0;
}
