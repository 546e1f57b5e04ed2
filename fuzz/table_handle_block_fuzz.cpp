// Fuzzes the table-handle block's readers: the search for the block in arbitrary file bytes and
// the reading of fourteen handle entries from arbitrary bytes. Neither may crash or read beyond
// its input; each gives one of its documented results, and the handles of a failed search are
// null.
#include <cstdint>
#include <string>

#include "foundation/base_services.h"
#include "model/database/table_handle_block.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  if (size > (1u << 16)) return 0;
  static const std::string path = work_file("table_handle_block.bin");
  Stream* stream = open_input_file(path, data, size);
  if (!stream) return 0;
  Handle64 handles[kTableHandleEntryCount];
  {
    StreamSerializer file(stream);
    const Status found = find_table_handle_block(&file, handles);
    check(found == StatusOk || found == StatusSentinelMismatch || found == StatusValueMismatch ||
          found == StatusBadHandleEntry || found == StatusOutOfRange151 || found == StatusBadRecordLength ||
          found == StatusNotVersionText || found == StatusInvalidInput);
    if (found != StatusOk && found != StatusBadHandleEntry)
      for (const Handle64& h : handles) check(h.isNull());
  }
  stream_close(stream);
  BlockMemorySerializer entries;
  if (size > 0) entries.writeRaw(data, static_cast<int32_t>(size));
  entries.seek(0, 0);
  const Status read = read_table_handle_entries(handles, &entries);
  check(read == StatusOk || read == StatusBadHandleEntry || read == StatusOutOfRange151 || read == StatusInvalidInput);
  return 0;
}
