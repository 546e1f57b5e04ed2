#pragma once
// The current database as the command core sees it: making a database current (its eleven
// table ids and its two space block records cached, its header values copied into the core's
// settings) and leaving it again (the header values copied back), creating databases, discarding
// them all, the handle seed, and the services the entity classes and the rest of the bridge ask
// of the program.
//
// While a database is current the core's settings are authoritative for its header values.
// The cached table ids keep their values when the database is left; only the next make-current
// overwrites them. The space block ids are cleared when every database is discarded.
//
// Opening a drawing file into a database and saving the current database (with its handle
// seed) are the drawing files' own (files/drawing_open.h, files/drawing_save.h). Provisional:
// the drawing summary and the check-pass entries are not here yet; the entries come with the
// drawing audit.
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class DatabaseImpl;

// The cached table ids, in table-kind order 1..11.
extern ObjectId g_block_table;
extern ObjectId g_layer_table;
extern ObjectId g_text_style_table;
extern ObjectId g_font_file_table;
extern ObjectId g_linetype_table;
extern ObjectId g_view_table;
extern ObjectId g_coordsys_table;
extern ObjectId g_viewport_config_table;
extern ObjectId g_app_id_table;
extern ObjectId g_dim_style_table;
extern ObjectId g_viewport_entity_table;
// The id of kind 1..11; null outside.
ObjectId cached_table_id(int kind);

// Set by select_sheet_space_block / select_model_space_block; cleared by make-current and
// discard.
extern ObjectId g_space_block_selection;

// What the bridge asks of the program (each may be null: nothing happens, or the default
// given).
struct BridgeProgramHooks {
  // The core works in sheet space (start-up installs the viewports' answer; null: model space).
  int (*in_sheet_space)() = nullptr;
  // The tiled-mode setting of the core (default 1: tiled viewports, no sheet view).
  int (*tiled_mode)() = nullptr;
  // The drawing was changed (kinds as the command loop numbers them).
  void (*mark_drawing_modified)(uint32_t kinds) = nullptr;
  // An event for the external applications (kind 4: an entity is erased).
  void (*notify_event)(int kind, ObjectId id) = nullptr;
  // The spatial index takes (or re-takes) the current entity.
  void (*index_current_entity)() = nullptr;
  void (*reindex_current_entity)() = nullptr;
  // The spatial index takes an entity of a space given by its id, closed. With it the bulk
  // appends link their entities as chains and file those of a space after the chain's closes.
  void (*index_entity_by_id)(ObjectId id) = nullptr;
  // The display forgets an erased entity (drop: its display entries too).
  void (*erase_entity_display)(ObjectId id, int drop) = nullptr;
};
extern BridgeProgramHooks g_bridge_program_hooks;

int in_sheet_space();
int core_tiled_mode();
void mark_drawing_modified_by_bridge(uint32_t kinds);

// Installs the table-index conversions, the space test and the discard steps into the object
// model's hooks (make-current installs them too).
void install_core_record_services();

// ---- Current database ----------------------------------------------------------------------

// Makes the database current: nothing when it is current already. Otherwise the current one is
// left first, the table ids and the two space block records are cached, and with transfer the
// database's header values are copied into the core's settings. Failing steps are reported and
// the next step runs.
void make_database_current(DatabaseImpl* database, int transfer);
// Asserts a facade; make-current with transfer 1.
void make_database_current_full(DatabaseFacade* database);
// Asserts the database is current; copies the core's header values back into it (a failure is
// reported) and leaves no database current.
void leave_current_database(DatabaseImpl* database);
// Asserts no database is current; a new set-up database with the handle seed (8 bytes, most
// significant first), made current with transfer. 1, or 0 when it cannot be made.
int create_database(const uint8_t seed[8]);
// The same with only the minimal set-up and without make-current: the facade becomes current as
// it is (no ids cached, no header copied). 1, or 0.
int create_bare_database(const uint8_t seed[8]);
// Discards every database and makes a new empty one current. 1, or 0 when none can be made.
int new_current_database();
// A new empty database, not current; null when out of memory.
DatabaseFacade* new_database();
void delete_database(DatabaseFacade* database);
int has_current_database();

ObjectId select_sheet_space_block();
ObjectId select_model_space_block();

// ---- Viewport notices ----------------------------------------------------------------------

struct ViewportRecord;
// Told when the display has set up a new view record (added) and before it unlinks one
// (removed). Installed by whoever keeps per-view state of its own; none by default.
struct ViewportListener {
  void (*added)(ViewportRecord* view) = nullptr;
  void (*removed)(ViewportRecord* view) = nullptr;
};
extern const ViewportListener* g_viewport_listener;
void notify_viewport_added(ViewportRecord* view);
void notify_viewport_removed(ViewportRecord* view);

// ---- Handle seed ---------------------------------------------------------------------------

uint64_t current_handle_seed();
void current_handle_seed_bytes(uint8_t out[8]);
// A null handle becomes 1.
void set_current_handle_seed(const uint8_t seed[8]);
// The count of the current database's handle table; 0 without a current database.
int current_database_handle_count();

// Every cached id null, as at start-up.
void reset_database_bridge_state();

}  // namespace tracery
