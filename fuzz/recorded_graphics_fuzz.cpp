// Fuzzes the reader of the recorded graphics an entity's record carries: arbitrary bytes as the
// block. An accepted block is written again from its pieces and read back to the same pieces.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/recorded_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  std::vector<RecordedPiece> pieces;
  if (read_recorded_graphics(data, size, &pieces) != 0) {
    if (!pieces.empty()) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> again;
  begin_recorded_graphics(&again);
  for (const RecordedPiece& p : pieces) {
    if (p.kind == kRecordedLine) add_recorded_line(&again, p.points[0], p.points[1]);
    else add_recorded_face(&again, p.points, p.count);
  }
  end_recorded_graphics(&again);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  return 0;
}
