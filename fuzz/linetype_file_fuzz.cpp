// Fuzzes the linetype definition reader with arbitrary files: every definition is found and
// parsed (in both message modes), and the pattern of a definition is taken as typed text; the
// parsed record must keep its counts and text offsets inside the record.
#include <cstdint>
#include <cstring>
#include <string>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "tables/linetype_file.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  start_module_quietly();
  static const std::string path = work_file("fuzz.ltp");
  write_input_file(path, data, size);
  reset_linetype_file_state();
  g_linetype_dialog_mode = size > 0 && (data[0] & 1);
  if (open_linetype_file(kLinetypeOpenSilent, path.c_str()) == 0) {
    int restart = 1;
    while (find_next_linetype_definition(kMatchEveryName, 1, restart)) {
      restart = 0;
      if (parse_linetype_definition()) {
        const CoreLinetypeRecord& r = g_linetype_record;
        check(r.dashCount >= 2 && r.dashCount <= kCoreMaxDashes);
        for (int i = 0; i < r.dashCount; ++i) {
          if (r.elements[i].flags & 0x02) check(r.elements[i].shapeNumber > 0 && r.elements[i].shapeNumber < 256);
        }
        check(std::strlen(r.description) <= static_cast<size_t>(kLinetypeDescriptionMax));
      }
    }
    close_linetype_file();
  }
  // The same bytes as a typed pattern line, without continuation lines.
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));
  CoreLinetypeRecord record;
  std::string error;
  if (parse_pattern_elements(line.c_str(), 0, nullptr, nullptr, &record, &error))
    check_pattern_elements(&record, &error);
  check(record.dashCount <= kCoreMaxDashes);
  return 0;
}
