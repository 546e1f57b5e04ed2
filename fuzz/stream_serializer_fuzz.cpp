// Fuzzes the stream serializer's typed reads over arbitrary file bytes: the first byte of each
// step chooses the transfer, so every reader meets damaged lengths and short data.
#include <cstdint>
#include <string>

#include "store/handle64.h"
#include "foundation/base_services.h"
#include "store/module_memory.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

// Writes the input after its first byte to a work file and runs up to 64 typed reads over it
// through one serializer, stopping at the first non-zero status. That first byte alone fixes the
// order of the reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  // Without this, size - 1 would wrap and data[0] would lie outside the input.
  if (size == 0) return 0;
  static const std::string path = work_file("stream.bin");
  Stream* stream = open_input_file(path, data + 1, size - 1, "rb");
  if (!stream) return 0;
  {
    StreamSerializer serializer(stream);
    uint8_t plan = data[0];
    for (int step = 0; step < 64 && serializer.status() == 0; ++step) {
      // As 7 and 9 share no factor, nine steps in a row reach every case: plan 0 gives 0, 7, 5, 3,
      // 1, 8, 6, 4, 2.
      switch ((plan + step * 7) % 9) {
        case 0: { char* text = nullptr; serializer.readString(&text); module_free(text); break; }
        case 1: { ByteBlock block; serializer.readBytes(&block); module_free(block.data); break; }
        case 2: { Handle64 handle; serializer.readHandle(&handle); break; }
        case 3: { int32_t v; serializer.readInt32(&v); break; }
        case 4: { int16_t v; serializer.readInt16(&v); break; }
        case 5: { double v; serializer.readReal(&v); break; }
        case 6: { double p[3]; serializer.readPoint3d(p); break; }
        case 7: { int b; serializer.readBool(&b); break; }
        // The length is at most 39, so it fits raw; plan 85 asks for 5 bytes, plan 80 for none.
        default: { uint8_t raw[40]; serializer.readRaw(raw, static_cast<int32_t>(plan % 40)); break; }
      }
    }
  }
  // The inner block has already destroyed the serializer, which was built on this stream.
  stream_close(stream);
  return 0;
}
