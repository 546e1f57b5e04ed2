/*
 * Connects the table code to the command core by putting function pointers into hook tables that
 * the table and record code call through. Two of the hooks answer from the current database, while
 * the others store the special-layer index, clear index caches and copy the header.
 */
#include "bridge/table_hooks.h"

#include "bridge/header_transfer.h"
#include "bridge/table_index_cache.h"

#include "api/facade.h"
#include "model/objects/current_database.h"
#include "drawing/header_globals.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "platform/state_reset.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

namespace tracery {

int16_t g_special_layer_index = -1;

int database_is_current(DatabaseFacade* database) {
  return database && database == g_current_database ? 1 : 0;
}

// The core's copy also answers when the current database yields no implementation object.
int current_reference_flag() {
  const DatabaseImpl* current = g_current_database ? database_impl_of(g_current_database) : nullptr;
  if (current) return current->headerVariables()->referenceTablesFlag() ? 1 : 0;
  return g_reference_tables_flag ? 1 : 0;
}

// For example, 40000 is stored as -1, where a bare cast would wrap it to -25536.
void store_special_layer_index(int index) {
  // The core keeps a 16-bit index; anything outside it means no special layer.
  g_special_layer_index = index >= INT16_MIN && index <= INT16_MAX ? static_cast<int16_t>(index) : -1;
}

void install_table_hooks() {
  g_table_hooks.is_current_database = database_is_current;
  g_table_hooks.reference_flag = current_reference_flag;
  g_table_hooks.reset_lookup_caches = reset_table_index_caches_of_kind;
  g_record_hooks.set_special_layer_index = store_special_layer_index;
  g_core_header_store = store_core_header;
}

// Only the index goes back; the installed hooks stay in place.
void reset_table_hooks_state() { g_special_layer_index = -1; }
TR_REGISTER_STATE_RESET(reset_table_hooks_state, kResetRankBridge)

}  // namespace tracery
