#pragma once
// The current-entity cursor: the bridge state that ties the command core's current-entity
// record to one entity of the current database, and the one shared iterator that walks the
// drawing in the order the core expects: the entities of model space, then those of sheet
// space, each complex entity followed by its sub-entities and its end marker. Between core
// operations the current entity is open for read only.
//
// Walks read ahead: the shared iterator always stands on the next entity to be read. A command
// that walks inside another walk saves the cursor (new_entity_walker) and restores it
// (delete_entity_walker), so that the outer walk goes on where it was.
//
// An entity's drawing-order position is the sequence number of its display link. When the
// order runs from one space into the other, entity_after_id starts its search of the other
// space at the newest of the append code's recent entities of that space (bridge/entity_append.h)
// that lies at or before the position sought. The extended data counted by free_ext_data_room
// is the object's own, read through the extended-data hooks.
#include <cstdint>

#include "foundation/entity_record.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;
class ObjectIterator;
struct DisplayExtents;

// Cursor state.
extern ObjectId g_current_entity_id;
// Written together with the id whenever an entity is made current.
extern ObjectId g_current_entity_id_shadow;
// Not null while the current entity is lent by set_current_entity.
extern ObjectId g_borrowed_entity_id;
// The two space block records of the current database.
extern ObjectId g_model_space_block_id;
extern ObjectId g_sheet_space_block_id;
// While 0, the frame-control vertices of spline-fit polylines are passed over by next_entity.
extern int g_show_spline_frame;
// The one shared entity iterator.
extern ObjectIterator* g_entity_iterator;
// The current object when it is in no database (its id is then null), and whether releasing it
// deletes it.
extern DbObjectFacade* g_detached_entity;
extern int g_detached_entity_owned;
// The id saved when a detached entity replaced a database one; cleared whenever an entity is
// made current.
extern ObjectId g_saved_detached_id;
// The last error number of an entity request of the external application interface.
extern int g_tagged_list_error;

// Error numbers of the external application interface's entity requests.
inline constexpr int kTaggedNoNextEntity = 8;
inline constexpr int kTaggedNoNextInBlock = 9;
inline constexpr int kTaggedCannotOpen = 101;
inline constexpr int kTaggedNotAnEntity = 102;

// Services of the program that the cursor calls: dropping pending input (when a request for the
// last entity finds none), and the viewport number of a viewport entity (the sheet's own
// viewport is number 1). Each may be null: no input is dropped, no entity is the sheet's own
// viewport.
struct CursorHooks {
  void (*reset_input_queue)() = nullptr;
  int (*viewport_number)(DbObjectFacade* viewport) = nullptr;
};
extern CursorHooks g_cursor_hooks;

// Vertex flag of a frame-control vertex (the core record's vertex flags).
inline constexpr uint8_t kFrameControlVertex = 0x10;

// Fatal codes of walks that cannot go on (message group 567).
inline constexpr int kCursorMessageGroup = 567;
inline constexpr int kCursorFatalBeginMarker = 5;
inline constexpr int kCursorFatalNoObject = 10;
inline constexpr int kCursorFatalNoObjectBackward = 20;
inline constexpr int kCursorFatalNoEntity = 30;
inline constexpr int kCursorFatalBadPosition = 70;
// The report of an entity that cannot be opened.
inline constexpr int kCursorMessageCannotOpen = 2;
// The notice of an entity whose record cannot be read (the drawing is damaged), with its handle.
inline constexpr int kCursorMessageUnreadable = 3;

// Iterator position words: an id with a tag in its two low bits.
using EntityPosition = uintptr_t;
inline constexpr uintptr_t kPositionTagMask = 3;
inline constexpr uintptr_t kPositionOn = 0;      // stand on the entity (value 0: rewind)
inline constexpr uintptr_t kPositionAfter = 1;   // after the entity (the end of its list)
inline constexpr uintptr_t kPositionStart = 2;   // at the start of the owner's list
inline constexpr uintptr_t kPositionNone = 3;

// ---- Making current and reading -----------------------------------------------------------

// Reads the entity's head data into the record, opening it for read. For the cursor's own
// record the entity becomes the current one (the previous one is closed first); any other
// record only receives the data and the entity is closed again.
void open_entity_as_current(ObjectId id, EntityCoreRecord* record);
ObjectId load_entity_record(ObjectId id, EntityCoreRecord* record);
// Fills the record from an entity that is open already (nothing is opened or closed).
void read_core_record_of(DbObjectFacade* object, EntityCoreRecord* record);
// Fills the current-entity record from the current entity.
void reread_current_entity();
ObjectId current_entity_id();
// Closes the current entity; 0.
Status close_current_entity();
// Lends an object that another holder keeps open as the current entity; 0.
Status set_current_entity(DbObjectFacade* object, const EntityCoreRecord* record);
void release_borrowed_entity();
// 0 plain, 1 complex, 2 sub-entity, 3 end marker, from the current record's type.
int current_entity_sequence_kind();
// The block record that owns the entity; null when the id is not an entity.
ObjectId* entity_block_id(ObjectId* out, ObjectId id);
int entity_in_sheet_space(ObjectId id);
// The owner of the current end-of-sequence marker: the complex entity whose sequence it ends.
ObjectId sequence_end_owner_id();
// 1 when the entry names an entity with a display link whose flag word is not 0.
int is_usable_entity_id(ObjectId id);
// The spatial-index links and index flag of an entity in memory with a long display link, read
// from the link without an open (the rest of the record empty): 1; 0 for any other entity.
int load_resident_core_record_links(ObjectId id, EntityCoreRecord* record);
// The record's spatial-index links (with their low bits) and index flag back into the entity's
// display link; only for plain and complex entities with a long link.
void store_core_record_links(ObjectId id, const EntityCoreRecord* record);
// The extents kept in the entity's display link (the default box without a link).
void entity_extents(ObjectId id, DisplayExtents* extents);
void set_entity_extents(ObjectId id, const DisplayExtents* extents);
// The bytes of extended data the entity may still take.
int free_ext_data_room(ObjectId id);
// 1 when the id names an entity whose record cannot be read from the drawing file (the drawing
// is damaged there): it stays in the file as it is, every walk passes over it and nothing
// selects it. The first time this is found the user is told once, by the entity's handle; an
// entity not read yet is read to find out.
int entity_unreadable(ObjectId id);
// 0 when the object opens for read (it is closed again); 1 with g_tagged_list_error 101 and a
// printed report when it does not.
int check_entity_openable(ObjectId id);

// ---- Walking ------------------------------------------------------------------------------

void rewind_entity_iterator();
void set_entity_iterator_to_end();
// One forward (or backward) step of an iterator in the walk order; 1 when it moved, 0 at the
// end.
int iterator_step_entity(ObjectIterator* iterator, int backward, int skip);
// 1 when an entity was made current (its head data read), 0 at the end.
int step_entity_iterator(int skip);
// 0 when an entity was made current and read, 1 at the end.
int next_entity_scan(int ignored, int skip);
int next_entity();
int next_entity_skipping();
int next_entity_unskipped();
// 0 when an entity was made current, -1 at the end; only the head data is read.
int advance_entity_iterator();
// Makes the entity current and reads it (an erased one too); no entity there is fatal. An
// entity whose record cannot be read leaves no entity current.
void seek_current_entity(ObjectId id);
// As seek_current_entity for a plain or complex entity of a set, but the shared iterator is not
// moved: a pass over many entities positions it once at its end with place_iterator_after
// (where the last seek would have left it). Anything else (an id that does not open, a
// sub-entity) goes through seek_current_entity.
void make_entity_current(ObjectId id);
// Puts the shared iterator where seek_current_entity(id) leaves it: on the entity after id.
void place_iterator_after(ObjectId id);
// For a pass that writes many entities back in place: makes a live plain entity of model
// space that has no observers current open for write at once (the core's marked open), so that its
// write-back (update_current_entity_in_place, bridge/entity_writeback.h) needs no upgrade. 1
// when it is current so; 0 when the entity is of another kind (an erased entity, a complex
// entity, a sub-entity, one of sheet space, one with observers) or does not open for write: then nothing was
// opened and the caller makes it current for read. The shared iterator is not moved. A caller
// that passes the record over (a viewport) cancels the open.
int make_entity_current_for_write(ObjectId id);
ObjectId seek_and_load_entity(ObjectId id, EntityCoreRecord* record);
// Loads the entity after the id into the record with a private iterator (the shared one stays
// where it is); its id, stored in *out too, or null when none follows.
ObjectId load_entity_record_at(ObjectId id, ObjectId* out, EntityCoreRecord* record);
// Loads the entity the shared iterator stands on and steps it; null when it is done.
ObjectId load_entity_at_iterator(ObjectId* out, EntityCoreRecord* record);
// Steps the shared iterator back and loads the entity it reaches; null when nothing is before.
ObjectId load_previous_entity(ObjectId* out, EntityCoreRecord* record);
// The entity last in drawing order over both spaces (erased ones passed over); null for an
// empty drawing, and then pending input is dropped unless keep_input is set.
ObjectId last_entity(int must_be_0, int keep_input);
// The entity after the id in drawing order over both spaces, or the first with a null id; null
// with g_tagged_list_error 8 (none), 9 (none inside a block definition or sequence) or 102 (the
// id is no entity with an owner).
ObjectId entity_after_id(ObjectId id);

EntityPosition entity_iterator_position();
void set_entity_iterator(EntityPosition position);

// The saved cursor of a nested walk.
struct SavedCursorState {
  EntityRecord entity;
  EntityCoreRecord core;
  EntityPosition position = 0;
  ObjectId current_id;
  ObjectId saved_detached_id;
  DbObjectFacade* object = nullptr;
  uint8_t detached = 0;
  uint8_t detached_owned = 0;
};
// Saves the cursor and leaves it with no current entity; null when out of memory.
SavedCursorState* new_entity_walker();
// Restores the cursor and frees the record; null does nothing.
void delete_entity_walker(SavedCursorState* state);

// Start-up: the shared iterator, empty.
void init_cursor_module();
// Closes the current entity and puts the cursor back as at start-up.
void reset_entity_cursor_state();

}  // namespace tracery
