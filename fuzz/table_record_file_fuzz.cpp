// Fuzzes the table sections of record-format drawing files: the first bytes choose the table's
// kind, file version, stride, count and whether it is an older drawing being converted; the rest
// is the section. Every record and record head is read, a name is looked up, a flag byte is
// changed in place and, at the written version, a record read is written back past the end.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/table_record_file.h"
#include "fuzz_support.h"

using namespace tracery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::start_module_quietly();
  if (size < 6) return 0;
  static const std::string path = fuzzing::work_file("table_section.bin");
  Stream* stream = fuzzing::open_input_file(path, data + 6, size - 6);
  if (!stream) return 0;
  TypedRecordTable table;
  table.kind = static_cast<int16_t>(1 + data[0] % kTypedTableKinds);
  table.version = static_cast<int16_t>(8 + (data[1] & 0x7F) % 12);
  table.converting = table.version <= 10 && (data[1] & 0x80);
  table.stride = static_cast<int16_t>(data[2] | ((data[3] & 0x1F) << 8));
  table.count = static_cast<int16_t>(data[4] % 64);
  table.record_size = static_cast<int16_t>(1 + data[5]);
  table.stream = stream;

  // Big enough for the record of any kind, and for a raw font-file record.
  alignas(8) unsigned char record[4096];
  std::memset(record, 0, sizeof record);
  TypedRecordHead head;
  for (int i = -1; i <= table.count; ++i) {
    const int read = read_typed_record(&table, i, record);
    fuzzing::check(read <= 1);
    if (table.kind != 4) read_typed_record_head(&table, i, &head);
    if (read == 1 && table.kind == 8) {
      const auto* config = reinterpret_cast<const TypedViewportConfigRecord*>(record);
      for (double corner : config->corners) fuzzing::check(corner >= 0.0 && corner <= 1.0);
    }
    if (read == 1 && table.kind != 4) {
      const auto* read_head = reinterpret_cast<const TypedRecordHead*>(record);
      fuzzing::check(std::strlen(read_head->name) <= kTypedNameCapacity);
    }
  }
  find_typed_record(&table, "LAYER0", record);
  if (table.count > 0) set_typed_record_flags(&table, 0, 0xFF, 0x40);
  if (table.version == kTypedWriteVersion && !table.converting && read_typed_record(&table, 0, record) == 1)
    write_typed_record(&table, table.count + 2, record);
  stream_close(stream);
  return 0;
}
