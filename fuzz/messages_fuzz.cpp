// Fuzzes the message catalogue reader with arbitrary file contents.
#include <cstdint>
#include <string>
#include <unistd.h>

#include "foundation/base_services.h"
#include "foundation/messages.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  static const std::string path = work_file("messages.txt");
  write_input_file(path, data, size);
  load_message_catalogue(path.c_str());
  for (int id = 0; id < 8; ++id) {
    const char* text = lookup_message(7, id);
    if (!text) __builtin_trap();
    message_char(7, id);
    lookup_message_element(7, id, 1);
  }
  return 0;
}
