// Fuzzes the checked section reader with arbitrary file contents. The input is read as a run of
// sections, each a record-size byte (size = byte % 32 + 1), a 16-bit record count (low byte
// first), the records and the stored 16-bit check value. Whatever the bytes, the reader must
// not crash, must end each section, and a section it accepts must carry the value of exactly
// the bytes it read.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/record_stream.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  static const std::string path = work_file("sections.bin");
  Stream* in = open_input_file(path, data, size, "rb");
  if (!in) return 0;
  std::vector<uint8_t> buffer;
  for (;;) {
    uint8_t head[3];
    if (read_records(head, 1, 3, in) != 3) break;
    const size_t record = head[0] % 32u + 1u;
    const size_t count = static_cast<size_t>(head[1] | head[2] << 8);
    buffer.assign(record * count, 0);
    crc_start();
    const size_t got = crc_read(buffer.data(), record, count, in);
    if (got > count) __builtin_trap();
    const uint16_t expected = crc16_continue(crc16_start_value(), buffer.data(), record * got);
    if (crc_peek() != expected) __builtin_trap();
    uint16_t stored = 0;
    const int verdict = crc_verify_value(in, &stored);
    if (g_crc_active != 0) __builtin_trap();
    if (verdict == 0 && stored != expected) __builtin_trap();
    if (verdict == 1 && stored == expected) __builtin_trap();
    if (verdict != 0 || got < count) break;
  }
  stream_close(in);
  reset_record_stream_state();
  return 0;
}
