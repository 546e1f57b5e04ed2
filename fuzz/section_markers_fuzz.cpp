// Fuzzes the section-marker scan over arbitrary bytes read as a drawing file: every place found
// holds a whole marker inside the file, the quick test agrees with the full scan, and a file
// shorter than a marker is never recoverable.
#include <cstdint>
#include <cstring>

#include "model/database/section_markers.h"
#include "serialization/memory_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

int never_stop() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size > (1u << 20)) return 0;
  g_section_scan_poll = never_stop;
  MemorySerializer file;
  if (size > 0 && file.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return 0;
  SectionMarkerScan scan;
  const int whole = scan_section_markers(&file, &scan, 0);
  check(scan.complete);
  check(scan.length == static_cast<int32_t>(size));
  int places = 0;
  for (const auto& pair : scan.found)
    for (int32_t at : pair) {
      if (at < 0) continue;
      ++places;
      check(at + kSectionMarkerSize <= scan.length);
    }
  check(places <= scan.matches);
  check(whole == (scan.matches > 1 ? 1 : 0));
  const int quick = drawing_file_recoverable(&file);
  check(quick == whole);
  if (size < static_cast<size_t>(kSectionMarkerSize)) check(quick == 0);
  return 0;
}
