// Fuzzes the drawing file's header-section reader and its subset reader with arbitrary file
// contents. Whatever the bytes, the readers must not crash or end the program, must close their
// checked section and must give one of their documented results; the variables are put back to
// their defaults after each input so that one input does not shape the next.
#include <cstdint>
#include <string>

#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "drawing/header_section.h"
#include "foundation/record_stream.h"
#include "foundation/scratch_stream.h"

#include "fuzz_support.h"

namespace {

// The program's start-up: code pages, the scratch stream and its header regions.
bool start_up() {
  using namespace tracery;
  code_page_init();
  open_scratch_stream();
  const ScratchRegionSlot slots[] = {{&g_header_defaults_base, snapshot_header_defaults},
                                     {&g_header_descriptors_base, store_header_descriptors}};
  layout_scratch_regions(slots, 2);
  return g_header_var_count == kHeaderVarCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  static const bool started = start_up();
  if (!started) __builtin_trap();
  if (size > (1u << 16)) return 0;
  static const std::string path = work_file("header_section.bin");
  Stream* in = open_input_file(path, data, size, "rb");
  if (!in) return 0;
  for (int recovery : {0, 1}) {
    g_recovery_mode = recovery;
    const int result = read_header_section(in);
    if (g_crc_active != 0) __builtin_trap();
    if (result < -3 || result > 2) __builtin_trap();
    restore_header_variables();
  }
  g_recovery_mode = 0;
  HeaderSubset subset;
  const int subset_result = read_header_subset(in, &subset);
  if (g_crc_active != 0) __builtin_trap();
  if (subset_result != 0 && subset_result != 2 && subset_result != -2 && subset_result != -3) __builtin_trap();
  if (subset.drawing_unit_name[kHeaderSubsetUnitNameSize - 1] != '\0') __builtin_trap();
  const long long position = stream_tell(in);
  drawing_file_is_valid(in);
  if (stream_tell(in) != position || g_crc_active != 0) __builtin_trap();
  stream_close(in);
  restore_header_variables();
  return 0;
}
