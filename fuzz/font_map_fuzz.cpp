// Fuzzes the font-name map reader with arbitrary map files.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/base_services.h"
#include "foundation/file_name_completion.h"
#include "platform/work_dir.h"

namespace {
void quiet(tracery::ReportKind, const char*) {}
void quiet_output(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  set_report_sink(quiet);
  set_output_sink(quiet_output);
  static std::string path = std::string(private_work_dir()) + "/fonts.fmp";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  clear_font_name_map();
  load_font_name_map(path.c_str());
  map_font_name("txt");
  map_font_name("ROMANS");
  clear_font_name_map();
  return 0;
}
