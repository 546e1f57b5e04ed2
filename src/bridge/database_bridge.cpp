/*
 * Switches the command core from one database to another and keeps at most one current.
 * make_database_current leaves the previous database, points the current globals at the new one,
 * caches its table and space block ids and loads its header into the core; leave_current_database
 * stores the header back and clears the pointers. Creation and deletion build on these two, except
 * create_bare_database, which sets just the pointers. The services installed on the way let the
 * object model call back here for index conversions and for the clean-up around a discard. A
 * failing status inside a switch is reported and the switch goes on.
 */
#include "bridge/database_bridge.h"

#include "model/database/multi_line_style.h"

#include <new>

#include "api/facade.h"
#include "store/handle64.h"
#include "api/table_facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/ext_data_items.h"
#include "bridge/header_transfer.h"
#include "bridge/table_index_cache.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/object_module.h"
#include "platform/state_reset.h"
#include "model/objects/block_record.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

ObjectId g_block_table;
ObjectId g_layer_table;
ObjectId g_text_style_table;
ObjectId g_font_file_table;
ObjectId g_linetype_table;
ObjectId g_view_table;
ObjectId g_coordsys_table;
ObjectId g_viewport_config_table;
ObjectId g_app_id_table;
ObjectId g_dim_style_table;
ObjectId g_viewport_entity_table;
ObjectId g_space_block_selection;
BridgeProgramHooks g_bridge_program_hooks;

namespace {

// The position is the table kind less one, so the order must stay that of kinds 1 to 11:
// make_database_current writes through this array and cached_table_id reads through it.
ObjectId* const kTableIds[kDatabaseTableKinds] = {
    &g_block_table, &g_layer_table,           &g_text_style_table, &g_font_file_table,
    &g_linetype_table, &g_view_table,         &g_coordsys_table,   &g_viewport_config_table,
    &g_app_id_table, &g_dim_style_table,      &g_viewport_entity_table,
};

// Reporting does not change the control flow, so each caller carries on with its next step after a
// failure.
void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

ObjectId id_of_index_service(int index, int code, DatabaseFacade* database) {
  return cached_id_of_table_index(index, code, database);
}

ObjectId sheet_space_block_service() { return g_sheet_space_block_id; }

// Before a discard: the core lets go of its current entity and its extended data, and forgets
// the index conversions of the database.
void before_discard() {
  close_current_entity();
  if (g_current_entity.extended_data) {
    delete_runtime_object(g_current_entity.extended_data);
    // Cleared because the entity record outlives the discard and would otherwise keep a pointer to
    // deleted data.
    g_current_entity.extended_data = nullptr;
  }
  reset_table_index_caches();
}

void after_discard() {
  g_model_space_block_id = kNullId;
  g_sheet_space_block_id = kNullId;
  g_space_block_selection = kNullId;
}

// The three globals change together: the implementation and the header variables are derived from
// the facade, and a null facade clears them all.
void set_current_pointers(DatabaseFacade* database) {
  g_current_database = database;
  g_current_database_impl = database ? database_impl_of(database) : nullptr;
  g_current_header_variables = g_current_database_impl ? g_current_database_impl->headerVariables() : nullptr;
}

DatabaseFacade* allocate_facade(int set_up) {
  // The memory comes from the runtime's own allocator and the facade is constructed in place. A
  // facade that ends up without an implementation is deleted here, so callers need to test for
  // null only.
  void* memory = object_new(sizeof(DatabaseFacade));
  if (!memory) return nullptr;
  auto* database = new (memory) DatabaseFacade(set_up);
  if (!database->heldImpl()) {
    database->deleteObject(1);
    return nullptr;
  }
  return database;
}

}  // namespace

ObjectId cached_table_id(int kind) {
  // Kind 1 reads entry 0 and kind 11 entry 10; kinds 0 and 12 fall outside and give the null id.
  return kind >= 1 && kind <= kDatabaseTableKinds ? *kTableIds[kind - 1] : kNullId;
}

int in_sheet_space() {
  if (g_bridge_program_hooks.in_sheet_space) return g_bridge_program_hooks.in_sheet_space();
  return 0;
}

int core_tiled_mode() { return g_bridge_program_hooks.tiled_mode ? g_bridge_program_hooks.tiled_mode() : 1; }

void mark_drawing_modified_by_bridge(uint32_t kinds) {
  if (g_bridge_program_hooks.mark_drawing_modified) g_bridge_program_hooks.mark_drawing_modified(kinds);
}

// Plain assignments, so repeated calls do no harm; make_database_current calls this before its
// early return, which means the services are in place even when the database was current already.
void install_core_record_services() {
  g_core_record_services.index_of_id = table_index_of_id;
  g_core_record_services.id_of_index = id_of_index_service;
  g_core_record_services.in_sheet_space = in_sheet_space;
  g_core_record_services.sheet_space_block = sheet_space_block_service;
  g_database_discard_hooks.before = before_discard;
  g_database_discard_hooks.after = after_discard;
  // The multi-line styles turn linetype table indices into ids and back through the core's
  // index caches.
  g_multi_line_style_services.id_of_table_index = id_of_table_index;
  g_multi_line_style_services.table_index_of_object = table_index_of_object;
}

// ---- Current database ----------------------------------------------------------------------

void make_database_current(DatabaseImpl* database, int transfer) {
  TR_ASSERT(database);
  if (!database) return;
  install_core_record_services();
  if (database->facade() == g_current_database) return;
  // Leaving comes before anything of the new database is touched: it copies the core's settings
  // into the old header, and the load further down overwrites those settings.
  if (g_current_database) leave_current_database(database_impl_of(g_current_database));
  TR_ASSERT(!g_current_database);
  // The ids of the previous database name nothing in this one: its conversions are forgotten.
  reset_table_index_caches();
  set_current_pointers(database->facade());
  for (int kind = 1; kind <= kDatabaseTableKinds; ++kind) *kTableIds[kind - 1] = database->tableId(kind);
  // Without transfer the core keeps the settings it has, and a later leave writes those into this
  // database's header.
  if (transfer) report_if_failed("load_header_into_core(header)", load_header_into_core(database->headerVariables()));

  // Nulled before the lookups, so that a block table that cannot be opened leaves null ids and not
  // those of the previous database.
  g_model_space_block_id = kNullId;
  g_sheet_space_block_id = kNullId;
  DbObjectFacade* table = nullptr;
  Status status = open_object(&table, g_block_table, 0, 0);
  // The cast to TableFacade below relies on this check. An object of another class is closed at
  // once, and the replaced status both gets reported and skips the lookups.
  if (status == StatusOk && !is_kind_of(table, g_block_table_class_desc)) {
    report_if_failed("table->close()", table->close());
    table = nullptr;
    status = StatusUnexpectedClass;
  }
  report_if_failed("open the block table", status);
  if (status == StatusOk) {
    auto* blocks = static_cast<TableFacade*>(table);
    report_if_failed("sheet-space block", blocks->getIdByName(kSheetSpaceBlockName, &g_sheet_space_block_id, 0));
    report_if_failed("model-space block", blocks->getIdByName(kModelSpaceBlockName, &g_model_space_block_id, 0));
    report_if_failed("table->close()", table->close());
  }
  g_space_block_selection = kNullId;
  rewind_entity_iterator();
}

void make_database_current_full(DatabaseFacade* database) {
  TR_ASSERT(database);
  if (database) make_database_current(database_impl_of(database), 1);
}

void leave_current_database(DatabaseImpl* database) {
  TR_ASSERT(database && database->facade() == g_current_database);
  if (!database || database->facade() != g_current_database) return;
  // The current entity belongs to the database that is left.
  close_current_entity();
  // The header goes back while the database is still current; the pointers are cleared last. The
  // cached table ids are left as they are.
  report_if_failed("store_core_header(header)", store_core_header(database->headerVariables()));
  set_current_pointers(nullptr);
}

int create_database(const uint8_t seed[8]) {
  TR_ASSERT(!g_current_database);
  // Allocated with set-up off, so that the handle seed can be stored before setUpNewDatabase runs.
  // new_current_database gives no seed and lets the constructor do the set-up.
  DatabaseFacade* database = allocate_facade(0);
  if (!database) return 0;
  DatabaseImpl* impl = database_impl_of(database);
  Handle64 handle;
  handle.fromBytes(seed);
  impl->setHandleSeed(handle);
  report_if_failed("setUpNewDatabase(1)", impl->setUpNewDatabase(1));
  make_database_current(impl, 1);
  return 1;
}

int create_bare_database(const uint8_t seed[8]) {
  TR_ASSERT(!g_current_database);
  DatabaseFacade* database = allocate_facade(0);
  if (!database) return 0;
  DatabaseImpl* impl = database_impl_of(database);
  Handle64 handle;
  handle.fromBytes(seed);
  impl->setHandleSeed(handle);
  report_if_failed("setUpForReading()", impl->setUpForReading());
  install_core_record_services();
  // Sets the pointers directly, so a later make_database_current for this database finds it
  // current and returns without caching ids or loading the header.
  set_current_pointers(database);
  return 1;
}

int new_current_database() {
  // The discard comes first, so when the allocation then fails the earlier databases are already
  // gone.
  discard_all_databases();
  DatabaseFacade* database = allocate_facade(1);
  if (!database) return 0;
  make_database_current(database_impl_of(database), 1);
  return 1;
}

DatabaseFacade* new_database() { return allocate_facade(1); }

void delete_database(DatabaseFacade* database) {
  TR_ASSERT(database);
  if (!database) return;
  // A current database is left first, so that nothing keeps pointing at it.
  if (database == g_current_database) leave_current_database(database_impl_of(database));
  delete_runtime_object(database);
}

int has_current_database() { return g_current_database ? 1 : 0; }

// Returns the id that make_database_current looked up, which is null when that lookup found no
// block.
ObjectId select_sheet_space_block() {
  TR_ASSERT(g_current_database);
  g_space_block_selection = g_sheet_space_block_id;
  return g_space_block_selection;
}

ObjectId select_model_space_block() {
  TR_ASSERT(g_current_database);
  g_space_block_selection = g_model_space_block_id;
  return g_space_block_selection;
}

// ---- Handle seed ---------------------------------------------------------------------------

uint64_t current_handle_seed() {
  TR_ASSERT(g_current_database);
  if (!g_current_database) return 0;
  Handle64 seed;
  database_impl_of(g_current_database)->handleSeed(&seed);
  // The high word is widened before the shift so that its bits are kept: high 0x1 and low 0x2A
  // give 0x10000002A.
  return (static_cast<uint64_t>(seed.highWord()) << 32) | seed.lowWord();
}

void current_handle_seed_bytes(uint8_t out[8]) {
  TR_ASSERT(out);
  if (!out) return;
  Handle64 seed;
  // Without a current database the bytes of a default-constructed handle are written, so the
  // output is filled in either case.
  if (g_current_database) database_impl_of(g_current_database)->handleSeed(&seed);
  seed.toBytes(out);
}

void set_current_handle_seed(const uint8_t seed[8]) {
  TR_ASSERT(seed && g_current_database);
  if (!seed || !g_current_database) return;
  Handle64 handle;
  handle.fromBytes(seed);
  if (handle.isNull()) handle = Handle64(0, 1);
  database_impl_of(g_current_database)->setHandleSeed(handle);
}

int current_database_handle_count() {
  if (!g_current_database) return 0;
  HandleTable* table = database_impl_of(g_current_database)->handleTable();
  return table ? static_cast<int>(table->count()) : 0;
}

// Held as a plain pointer and not owned here: the listener must stay alive until it is replaced or
// the state is reset.
const ViewportListener* g_viewport_listener = nullptr;

// The listener and its callback are tested separately, since a listener may fill in just one of
// the two.
void notify_viewport_added(ViewportRecord* view) {
  if (g_viewport_listener && g_viewport_listener->added) g_viewport_listener->added(view);
}

void notify_viewport_removed(ViewportRecord* view) {
  if (g_viewport_listener && g_viewport_listener->removed) g_viewport_listener->removed(view);
}

// Also drops the program's hooks, so in_sheet_space answers 0 and core_tiled_mode 1 until they are
// installed again. The current database pointers are not touched.
void reset_database_bridge_state() {
  g_viewport_listener = nullptr;
  for (ObjectId* id : kTableIds) *id = kNullId;
  g_space_block_selection = kNullId;
  g_bridge_program_hooks = BridgeProgramHooks{};
}
TR_REGISTER_STATE_RESET(reset_database_bridge_state, kResetRankBridge)

}  // namespace tracery
