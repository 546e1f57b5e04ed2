#pragma once
// What the data model does with id entries (store/id_entry.h): resolving an id to its object
// (loading or paging it in), opening, locking and forwarding through ids, the display info of an
// entity exchanged through its id, and the loading of objects from the drawing file.
#include <cstdint>

#include "store/handle64.h"
#include "store/id_entry.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;
class PersistentObject;

// The object of an id: follows forwarding; a resident entry gives its target (possibly null)
// and 0. Otherwise the out value is null first; a not-yet-loaded object (state 1) is loaded
// from the drawing file and that status returned; an object paged out to a page file (state 2)
// is paged back in and that status returned. Any other state is reported and gives 0 with a
// null object. A null id gives 16.
Status resolve_id(IdEntry* id, DbObjectFacade** out);

// Resolves the id and opens its object (mode 0 read, 1 write, 2 notify; flag allows an erased
// object). 81 when there is no object; otherwise the status of the object's open. The out value
// holds the facade whenever the object exists.
Status open_by_id(IdEntry* id, DbObjectFacade** out, int mode, int flag, int internal);
// The same for an entity: an object that is not an entity is closed again and refused with 93
// (the out value is then null).
Status open_by_id_live(IdEntry* id, DbObjectFacade** out, int mode, int flag, int internal);

// ---- Locking, forwarding and marks --------------------------------------------------------

// The object of the id, made resident and locked in memory (the lock bit is set only when there
// is an object). Follows forwarding; locking a locked entry is an assertion. Null for null.
DbObjectFacade* lock_id_entry(IdEntry* id);
// Clears the lock bit (asserted to be set).
void unlock_id_entry(IdEntry* id);

// Makes id an alias of target: from then on every operation on id reaches target's object.
// The object id named is opened for notify, its whole image is recorded for undo (kind 512),
// the record is committed and the object is closed and left without an id; its facade is
// deleted unless keep is set. A not-yet-loaded object is loaded only when it has observers.
// A null target takes the forwarding back (only the forwarded bit is cleared). Asserted: id
// not null, id differs from target, target not itself forwarded. An open failure other than
// 81 is returned (nothing changes); else 0.
Status forward_id(IdEntry* id, IdEntry* target, int keep);
// The undo of a forwarding, for the object that takes the id back: 213 when id is not
// forwarded, 15 without an object (both asserted). Clears the forwarded bit and the storage
// state and marks the entry modified.
Status unforward_id(IdEntry* id, DbObjectFacade* object);
// Sets (on) or clears the sub-entity mark of the final entry. 0.
Status set_id_mark(IdEntry* id, int on);

// ---- Entities through their ids -----------------------------------------------------------

class EntityImpl;
struct DisplayLink;

// The entity implementation when the id names an entity, else null (also when the id does not
// resolve).
EntityImpl* entity_of_id(IdEntry* id);
// The entity's display link; the id must name an entity (asserted; null otherwise).
DisplayLink* entity_display_record(IdEntry* id);

// Bits of EntityDisplayInfo::flags.
inline constexpr uint8_t kDisplayKindMask = 0x03;   // 0 plain, 1 complex, 2 flagged, 3 sequence end
inline constexpr uint8_t kDisplayKindComplex = 1;
inline constexpr uint8_t kDisplayKindFlagged = 2;    // the implementation's 0x4000 flag is set
inline constexpr uint8_t kDisplayKindSequenceEnd = 3;
inline constexpr uint8_t kDisplayInfoErased = 0x08;
inline constexpr uint8_t kDisplayInfoLinkFlag = 0x10;    // the link's 0x20000000 flag
inline constexpr uint8_t kDisplayInfoRecordFlag = 0x20;  // the link's 0x40000000 flag
inline constexpr uint8_t kDisplayInfoSecondBit = 0x40;   // bit 0 of the link's word 3
inline constexpr uint8_t kDisplayInfoFirstBit = 0x80;    // bit 0 of the link's word 2
// The implementation flag that gives display kind 2.
inline constexpr uint32_t kObjDisplayFlagged = 0x4000;

// What the command core's display needs of an entity, exchanged through its id.
struct EntityDisplayInfo {
  uint8_t flags = 0;          // kind and the bits above
  int16_t layer_index = 0;    // the entity's layer in the core's layer table
  ObjectId owner;             // the owner of a sequence end; null otherwise
  uint32_t sheet_position = 0;  // display position in the fixed sheet viewport
  uint32_t words[2] = {};     // the link's words 2 and 3 without their bit 0
};

// The layer index in the core's layer table that the display info carries. The bridge sets
// it to its one-entry cache of table indices; until then every entity reports index 0.
using LayerIndexOfEntity = int16_t (*)(DbObjectFacade* entity);
extern LayerIndexOfEntity g_layer_index_of_entity;
// The words that an entity without a long link reports.
extern uint32_t g_default_display_words[2];

// Fills the display info of an entity. With already_open the id is only resolved (the entity
// must be open); otherwise it is opened for read as a live entity and a failure is returned.
// The entity goes to *out_object when out_object is given, else it is closed again when it was
// opened here.
Status get_entity_display_info(IdEntry* id, EntityDisplayInfo* info, DbObjectFacade** out_object,
                               int already_open);
// Writes the two words and their flags back into the entity's long link; nothing for display
// kinds 2 and 3.
void set_entity_display_info(IdEntry* id, const EntityDisplayInfo* info);

struct DisplayExtents;
// The entity's stored extents, in the form of the display-link mode (the default box when the
// entity has no long link or the mode keeps none). 0, or the resolve failure (93 when the id
// is not an entity).
Status get_entity_extents(IdEntry* id, DisplayExtents* box);
Status set_entity_extents(IdEntry* id, const DisplayExtents* box);

// ---- Loading from the drawing file --------------------------------------------------------

class Serializer;
class DatabaseFacade;

// The serializer kept open on a database's drawing file for objects not yet loaded, and the
// reader of one object record (it makes the object, reads it and makes the id resident). The
// database and the object-record filer install them; while they are null a lazy load answers
// 68 (no serializer) and 74 (nothing can read the record).
using DrawingFileReaderOf = Serializer* (*)(DatabaseFacade* database);
using ObjectRecordReader = Status (*)(Serializer* reader, IdEntry* id, DbObjectFacade** out, Handle64* handle_read);
extern DrawingFileReaderOf g_drawing_file_reader_of;
// 1 when the id's object is still only in the drawing file: not loaded yet, or its record could
// not be read (a load that fails leaves the entry pointing at its record). Such an object is
// neither gone nor erased: writers keep their references to it.
int id_left_in_file(const IdEntry* id);
extern ObjectRecordReader g_object_record_reader;

// Loads the object of a not-yet-loaded id from its record at the position in the drawing
// file: 124 without a database, 68 without a file serializer, a seek or read failure as it
// is, 13 when the record carries another handle than the id. The entry's storage state is
// 1 afterwards in every case that read a record.
Status load_object_from_file(IdEntry* id, int32_t position, DbObjectFacade** out);
// The same through a reader the caller found already (its database's drawing-file serializer),
// for a loop over many entries; a pageable object comes back closed to the pager, as from
// resolve_id. The entry must be its own final entry, not resident, in storage state 1.
Status load_object_with_reader(IdEntry* id, Serializer* reader, DbObjectFacade** out);
// What a record at position that could not be read leaves in its entry (unless an object
// lives there already): the entry in storage state 1 with the record's place.
void keep_record_in_file(IdEntry* id, int32_t position);
// What a detach from the file leaves in every entry of the table that is not forwarded: storage
// state 1 (not yet loaded) becomes 0 and the modified mark is cleared. The table's id pages are
// walked cell by cell; a cell no handle was added for holds the flags of a new entry, which
// this leaves as they are.
void settle_entries_after_detach(HandleTable* table);

// Puts the hooks and defaults of this unit back as at start-up.
void reset_id_entry_state();

}  // namespace tracery
