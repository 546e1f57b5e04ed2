// Fuzzes the salvage of a record-format drawing: the input is the whole file, scanned for its
// sentinels and its table-locator copy. Whatever the bytes, the salvage returns; on success
// every sentinel it chose lies inside the file. An input whose first byte is odd is then loaded
// with recovery, which goes through the salvage when the header is damaged.
#include <cstdint>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "entities/entity_classes.h"
#include "files/record_format_file.h"
#include "files/record_format_load.h"
#include "files/record_salvage.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "platform/file_streams.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  static const bool started = [] {
    start_module_quietly();
    install_entity_classes();
    install_table_hooks();
    init_cursor_module();
    return true;
  }();
  (void)started;
  static const std::string path = work_file("salvage_input.rfd");
  Stream* stream = open_input_file(path, data, size, "rb");
  if (!stream) return 0;
  DrawingFileContext context;
  RecordHeaderExtras extras;
  const int result = salvage_records_file(stream, static_cast<long long>(size), "input", &context, &extras);
  stream_close(stream);
  if (result == 0) {
    for (long long at : g_salvage_report.chosen) check(at < 0 || at + kSentinelBytes <= static_cast<long long>(size));
  }
  if (size > 0 && (data[0] & 1)) {
    reset_table_index_caches();
    DatabaseFacade* database = new_database();
    if (!database) __builtin_trap();
    load_record_format_from_memory(data, size, database, 1);
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    g_current_database = nullptr;
    g_current_database_impl = nullptr;
    delete_database(database);
    reset_table_index_caches();
  }
  return 0;
}
