// Fuzzes the profile-file readers and the start-up settings reader with arbitrary contents:
// every value read stays within its buffer, a section list is well formed, a damaged file is
// never rewritten, and the settings record always names a current entry.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/profile_settings.h"
#include "platform/profile_file.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  if (size > 2 * kProfileFileLimit) return 0;
  static const std::string directory = private_work_dir();
  static const std::string path = directory + "/" + kProfileFileName;
  write_input_file(path, data, size);
  const ProfileCheck state = check_profile_file(path.c_str());
  char text[32];
  const size_t length = profile_get_text(path.c_str(), "tracery", "settings", "x", text, sizeof text);
  check(length < sizeof text && std::strlen(text) == length);
  char section[64];
  const size_t used = profile_get_section(path.c_str(), "settings", section, sizeof section);
  check(used < sizeof section);
  check(section[used] == '\0');
  if (state.state == kProfileDamaged) check(profile_put_text(path.c_str(), "a", "b", "c") == 0);
  set_profile_directory(directory.c_str());
  ProfileSettings settings{};
  read_profile_section(&settings);
  check(settings.current_entry >= 0 && settings.current_entry < settings.entry_count);
  check(std::strlen(settings.current_name) < kProfileNameSize);
  free_profile_settings(&settings);
  return 0;
}
