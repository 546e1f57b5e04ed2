#pragma once
// The services the symbol tables and their records ask of the command core, installed into
// the tables' hooks (model/objects/symbol_table.h, model/objects/table_record.h) at program
// start-up:
// - whether a database is the current one (a table's write close refreshes the cached record
//   indices only then);
// - the header's reference flag as the core holds it, that is the current drawing's (it keeps
//   dependent layers, linetypes and shape styles in the drawing file);
// - the core's index of the special layer, which a layer record's close keeps current when
//   the layer is erased or restored;
// - the reset of the bridge's index caches of a table kind when the table is closed after a
//   write (bridge/table_index_cache.h);
// - the copy of the core's header values into the current database's header before a save
//   (model/objects/database_impl.h, g_core_header_store).
//
// Not installed yet, because their services do not exist: the database's registration of its
// fixed records and the database's flag that keeps the properties of dependent layers.
#include <cstdint>

namespace tracery {

class DatabaseFacade;

// The core's index of the layer with the special-layer name; -1 when there is none. The layer
// maps (bridge/table_records.h) rebuild it.
extern int16_t g_special_layer_index;

// 1 when the database is the current database (null is never current).
int database_is_current(DatabaseFacade* database);
// The reference flag of the current drawing: its header variable while a database is current,
// the core's copy otherwise. 0 or 1.
int current_reference_flag();
// Stores the core's special-layer index.
void store_special_layer_index(int index);

// Installs the hooks above into the table and record hook tables (start-up calls it).
void install_table_hooks();

// The special-layer index back to -1.
void reset_table_hooks_state();

}  // namespace tracery
