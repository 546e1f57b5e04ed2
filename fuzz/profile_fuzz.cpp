// Fuzzes the reader of the profile file with arbitrary contents.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/startup.h"

#include "fuzz_support.h"

// Writes the input as tracery.ini, points g_config_directory at its folder and only then runs the
// settings reader, whose prototype name must keep within its limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  // The lambda runs on the first call only, so later inputs reuse one allocated copy.
  static char* directory = [] {
    const char* dir = private_work_dir();
    char* copy = static_cast<char*>(alloc_checked(std::strlen(dir) + 1));
    std::strcpy(copy, dir);
    return copy;
  }();
  g_config_directory = directory;
  static const std::string path = std::string(directory) + "/tracery.ini";
  write_input_file(path, data, size);
  read_profile_settings();
  check(std::strlen(profile_prototype_name()) <= kProfilePrototypeSize);
  g_config_directory = nullptr;
  return 0;
}
