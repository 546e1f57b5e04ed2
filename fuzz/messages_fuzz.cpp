// Fuzzes the message catalogue reader with arbitrary file contents.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/work_dir.h"

namespace {
void quiet(tracery::ReportKind, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  set_report_sink(quiet);
  static std::string path = std::string(private_work_dir()) + "/messages.txt";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  load_message_catalogue(path.c_str());
  for (int id = 0; id < 8; ++id) {
    const char* text = lookup_message(7, id);
    if (!text) __builtin_trap();
    message_char(7, id);
  }
  return 0;
}
