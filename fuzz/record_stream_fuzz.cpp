// Fuzzes the checked section reader with arbitrary file contents. The input is read as a run of
// sections, each a record-size byte (size = byte % 32 + 1), a 16-bit record count (low byte
// first), the records and the stored 16-bit check value. Whatever the bytes, the reader must
// not crash, must end each section, and a section it accepts must carry the value of exactly
// the bytes it read. The sections read are written again through the checked writer, in
// records or byte by byte as the size byte's top bits say, and must read back the same; the
// value of a block of 16 to 255 bytes must be the same by the short and the general sum. The
// same bytes read from a stream in memory give the same sections, and those are written again
// into memory as well, where they must read back too.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "platform/file_streams.h"
#include "foundation/record_stream.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

struct Section {
  size_t record;
  std::vector<uint8_t> bytes;
  int way;  // how it is written again
};

// Reads the sections from the stream: those accepted whole, up to the first that is not.
std::vector<Section> read_sections(Stream* in) {
  std::vector<uint8_t> buffer;
  std::vector<Section> accepted;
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
    const size_t length = record * got;
    if (length >= 16 && length <= 255)
      check(crc16_continue_short(crc16_start_value(), buffer.data(), length) == expected);
    uint16_t stored = 0;
    const int verdict = crc_verify_value(in, &stored);
    if (g_crc_active != 0) __builtin_trap();
    if (verdict == 0 && stored != expected) __builtin_trap();
    if (verdict == 1 && stored == expected) __builtin_trap();
    if (verdict == 0 && got == count) accepted.push_back({record, buffer, head[0] >> 5});
    if (verdict != 0 || got < count) break;
  }
  return accepted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(quiet_report);
  static const std::string path = work_file("sections.bin");
  static const std::string again_path = work_file("sections_again.bin");
  Stream* in = open_input_file(path, data, size, "rb");
  if (!in) return 0;
  const std::vector<Section> accepted = read_sections(in);
  // A stream opened for reading takes no write: the value still counts the bytes, and no value
  // is stored.
  for (const Section& s : accepted) {
    if (s.bytes.empty()) continue;
    crc_start();
    check(crc_write(s.bytes.data(), s.record, s.bytes.size() / s.record, in) < s.bytes.size() / s.record);
    check(crc_peek() == crc16_continue(crc16_start_value(), s.bytes.data(), s.bytes.size()));
    check(crc_store_value(in) == -1);
    check(g_crc_active == 0);
    stream_clear_error(in);
    break;
  }
  // A section left open is closed by the reset.
  crc_start();
  reset_record_stream_state();
  check(g_crc_active == 0);
  stream_close(in);
  // The same bytes from a stream in memory give the same sections.
  if (Stream* memory = stream_over_bytes(data, size)) {
    const std::vector<Section> again = read_sections(memory);
    check(again.size() == accepted.size());
    for (size_t i = 0; i < again.size() && i < accepted.size(); ++i)
      check(again[i].record == accepted[i].record && again[i].bytes == accepted[i].bytes);
    stream_close(memory);
  }
  std::vector<uint8_t> buffer;

  // Written again, the sections read back as they were written, each with its stored value.
  if (Stream* out = stream_open(again_path.c_str(), "w+b")) {
    for (const Section& s : accepted) {
      const size_t count = s.bytes.size() / s.record;
      crc_start();
      if (s.way & 1) {
        // The value of the pieces is that of the whole.
        crc_update(s.bytes.data(), s.bytes.size() / 2);
        crc_update(s.bytes.data() + s.bytes.size() / 2, s.bytes.size() - s.bytes.size() / 2);
        const uint16_t pieces = crc_peek();
        crc_finish();
        crc_start();
        check(pieces == crc16_continue(crc16_start_value(), s.bytes.data(), s.bytes.size()));
      }
      if (s.way & 2) {
        for (size_t i = 0; i < s.bytes.size(); ++i) check(crc_write(&s.bytes[i], 1, 1, out) == 1);
      } else {
        check(crc_write(s.bytes.data(), s.record, count, out) == count);
      }
      check(crc_store_value(out) == 0);
    }
    stream_seek(out, 0, 0);
    for (const Section& s : accepted) {
      const size_t count = s.bytes.size() / s.record;
      buffer.assign(s.bytes.size(), 0);
      crc_start();
      check(crc_read(buffer.data(), s.record, count, out) == count);
      uint16_t stored = 0;
      check(crc_verify_value(out, &stored) == 0);
      check(buffer == s.bytes);
    }
    stream_close(out);
  }
  reset_record_stream_state();
  return 0;
}
