// Fuzzes the hatch pattern file readers with arbitrary files: the list of headers the hatch
// dialog offers (names without the comma and description, no longer than a line), and the first
// pattern header found read; the families it gives must be usable by the generator (finite
// values, at most six dashes, lines that step across, dashes that advance), or the error must
// name a message.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/create/hatch_patterns.h"
#include "platform/file_streams.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  start_module_quietly();
  std::vector<PatternHeader> headers;
  read_pattern_headers_from_stream(stream_over_bytes(data, size), &headers);
  for (const PatternHeader& h : headers) {
    check(h.name.find(',') == std::string::npos);
    check(h.name.size() <= static_cast<size_t>(kPatternLineMax));
  }
  const char* names[] = {"P", "A", ""};
  for (const char* name : names) {
    PatternFile file;
    Stream* stream = stream_over_bytes(data, size);
    if (!stream) return 0;
    if (find_pattern_in_stream(&file, stream, name, 0) != 1) continue;
    std::vector<PatternLineFamily> families;
    PatternFileError error;
    if (read_pattern_families(&file, &families, &error)) {
      check(!families.empty());
      for (const PatternLineFamily& f : families) {
        check(f.dash_count >= 0 && f.dash_count <= kPatternMaxDashes);
        check(std::isfinite(f.angle) && std::isfinite(f.offset_x) && std::isfinite(f.offset_y));
        double sum = 0.0;
        for (int i = 0; i < f.dash_count; ++i) sum += std::fabs(f.dashes[i]);
        check(f.dash_count < 2 || sum > 0.0);
      }
    } else {
      check(error.message == 14 || error.message == 15 || error.message == 16 || error.message == 28 ||
            error.message == 29);
    }
    close_pattern_file(&file);
  }
  return 0;
}
