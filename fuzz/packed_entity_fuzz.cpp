// Fuzzes the packed entity record readers. The first input byte picks the reader: bit 0 clear
// decodes the rest as one record form in memory (the version is the second byte), bit 0 set
// reads the rest as a run of file records (bit 1 also verifies their check values). Whatever
// the bytes, no read may go past its record, and a record that decodes must pack again and
// decode again to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/packed_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/record_stream.h"

#include "fuzz_support.h"

namespace {

void clear_entity() {
  using namespace tracery;
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
}

// A decoded record packs and decodes to the same bytes.
void check_repack() {
  using namespace tracery;
  if (std::abs(g_current_entity.type) == kCoreJump) return;
  if (pack_entity_body(0) != kPackOk) return;
  const std::vector<uint8_t> first(g_pack_buffer, g_pack_buffer + g_pack_used);
  const double companions[3] = {g_current_entity.start_width, g_current_entity.end_width,
                                g_current_entity.vertex_start_width};
  clear_entity();
  g_current_entity.start_width = companions[0];
  g_current_entity.end_width = companions[1];
  g_current_entity.vertex_start_width = companions[2];
  if (unpack_entity_bytes(first.data(), first.size(), kEntityFormatVersion) != kPackOk) __builtin_trap();
  if (pack_entity_body(0) != kPackOk) __builtin_trap();
  if (g_pack_used != first.size() || std::memcmp(g_pack_buffer, first.data(), first.size()) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  if (size < 2) return 0;
  clear_entity();
  g_entity_recovery = 0;
  g_pack_ext_flags = 0;  // a copy's extended flags travel beside its bytes
  if (!(data[0] & 1)) {
    // An exact-size copy, so that the sanitizer sees any read past the record.
    std::vector<uint8_t> record(data + 2, data + size);
    if (unpack_entity_bytes(record.data(), record.size(), data[1]) == kPackOk && data[1] >= 12) check_repack();
    clear_entity();
    return 0;
  }
  static const std::string path = work_file("entities.bin");
  Stream* in = open_input_file(path, data + 1, size - 1, "rb");
  if (!in) return 0;
  g_entity_check_values = (data[0] & 2) ? 1 : 0;
  EntityStream stream{in, kEntityFormatVersion, 0};
  for (int records = 0; records < 64; ++records) {
    const int status = read_and_unpack_entity(stream);
    if (g_crc_active) __builtin_trap();  // every record ends its checked section
    if (status != kPackOk) break;
    check_repack();
  }
  stream_close(in);
  clear_entity();
  g_entity_check_values = 1;
  return 0;
}
