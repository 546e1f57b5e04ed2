// Fuzzes the font-name map reader with arbitrary map files.
#include <cstdint>
#include <string>

#include "annotation/font_services.h"
#include "foundation/base_services.h"
#include "foundation/file_name_completion.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  install_font_lookup_hooks();  // the map normalises its names through the font module, as at start-up
  static const std::string path = work_file("fonts.fmp");
  write_input_file(path, data, size);
  clear_font_name_map();
  load_font_name_map(path.c_str());
  map_font_name("plain");
  map_font_name("ROMANS");
  clear_font_name_map();
  return 0;
}
