// Fuzzes loading a record-format drawing from memory into a new database, without and with
// recovery (the first input byte's low bit chooses). Whatever the bytes, the load returns a
// status; afterwards the database is walked and discarded.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "entities/entity_classes.h"
#include "files/record_format_load.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"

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
  if (size < 1) return 0;
  reset_table_index_caches();
  DatabaseFacade* database = new_database();
  if (!database) __builtin_trap();
  const int loaded = load_record_format_from_memory(data + 1, size - 1, database, data[0] & 1);
  // The load leaves the database; a loaded one is made current and walked as the program would.
  if (loaded == 0 && !g_current_database) {
    make_database_current(database_impl_of(database), 1);
    rewind_entity_iterator();
    for (int n = 0; n < 100000 && next_entity() == 0; ++n) {
    }
    close_current_entity();
    leave_current_database(database_impl_of(database));
  }
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  delete_database(database);
  reset_table_index_caches();
  return 0;
}
