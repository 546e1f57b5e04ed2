// Fuzzes the check of a drawing file's end and the recovery-trailer reader with arbitrary file
// contents: both answer 0 or 1, close their checked section and keep the stream's position.
// The bytes are read from a stream in memory, which the checks position and read as they do a
// file: no file is written and opened for every input.
#include <cstdint>

#include "foundation/base_services.h"
#include "platform/file_streams.h"
#include "foundation/code_page.h"
#include "drawing/drawing_setup.h"
#include "drawing/header_section.h"
#include "foundation/record_stream.h"
#include "foundation/scratch_stream.h"

#include "fuzz_support.h"

namespace {

// The header reader that the check uses needs the program's header regions.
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
  Stream* in = stream_over_bytes(data, size);
  if (!in) return 0;
  const int trailer = read_file_trailer(in);
  check(trailer == 0 || trailer == 1);
  check(g_crc_active == 0);
  // From the file's start, as an open checks it, and from a later position, which it keeps.
  for (long long at : {0LL, 1LL}) {
    stream_seek(in, at, 0);
    const int complete = drawing_file_end_is_complete(in);
    check(complete == 0 || complete == 1);
    check(g_crc_active == 0);
    check(stream_tell(in) == at || size == 0);
  }
  stream_close(in);
  return 0;
}
