#pragma once
// Appending new entities: the current-entity record (or a ready-made object) becomes an object
// of the class its core type selects, gets an id and a handle in the current database and joins
// its owner's entity list: model space or sheet space, the block definition being built, or the
// complex entity whose sub-entities are arriving. Afterwards the new entity is the current one
// and the shared iterator stands after it. Also the insertion of sub-entities between the
// vertices of an existing polyline.
//
// A taken handle is redrawn, at most once per handle of the database (each refusal names a
// distinct used handle, so a free one is reached within that many draws); with the record's own
// handle the first refusal fails the append.
#include <cstddef>
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;

struct AppendTarget {
  // The block record whose entity list takes top-level entities; null for the block target
  // before its block begin and after its block end.
  ObjectId owner;
  // The complex entity whose sub-entities are being appended; null when none.
  ObjectId open_complex;
};
extern AppendTarget g_space_append_target;
extern AppendTarget g_block_append_target;
extern AppendTarget g_third_append_target;

// The block record that the next block begin opens.
extern ObjectId g_pending_block_record;
// The polyline into whose vertex list insert_entity_after_remembered inserts, and the
// sub-entity after which the next insertion goes (null: right after the header).
extern ObjectId g_insertion_owner;
extern ObjectId g_insertion_after;
// The space block record and id of the last top-level entity appended to either space, and the
// five latest before them per space.
extern ObjectId g_last_space_appended;
extern ObjectId g_last_entity_appended;
inline constexpr int kRecentEntities = 5;
extern ObjectId g_recent_model_entities[kRecentEntities];
extern ObjectId g_recent_sheet_entities[kRecentEntities];

// Status of an owner that keeps no entity list.
inline constexpr Status StatusNoEntityList = 171;

// Messages of the append failures (group 567).
inline constexpr int kAppendMessageSequenceAbandoned = 101;
inline constexpr int kAppendMessageNoObject = 102;
inline constexpr int kAppendMessageMisplaced = 103;
inline constexpr int kAppendMessageHandleRefused = 104;

// 0, or -1 when the entity could not be appended (no current entity is left then).
int append_current_entity();
int append_current_entity_thunk();
// To sheet space when g_entity_sheet_space is set, else model space; keep_handle 1 keeps the
// record's handle, otherwise a new one is drawn and written into the record.
int append_current_entity_to_space(int keep_handle);
int append_object_to_space(DbObjectFacade* object, int sheet);
void append_to_block_definition();
int append_current_to_block(int keep_handle);
int append_object_to_block(DbObjectFacade* object);
// To the third target with a new handle.
int append_current_to_third_target();

int append_current_to_target(AppendTarget* target, int new_handle);
int append_object_to_target(AppendTarget* target, DbObjectFacade* object);
// Adds the object to the target's list owner (the open complex entity, else the owner) under a
// new handle or the record's: 0 with the id; 171 without an owner; the open or list failure.
Status add_object_to_owner(AppendTarget* target, ObjectId* out, int new_handle, DbObjectFacade* object);

// A run of insertions into the vertex list of a polyline: begin takes the owner from the
// current entity (the polyline, or one of its sub-entities, after which the run inserts); each
// insertion makes the record an entity after the remembered one (g_insertion_after), which it
// remembers in turn and makes current; end closes the run. The owner is open for write from the
// first insertion to the end (nothing else may open it meanwhile) and is filed in the spatial
// index once, at the end, through the current entity when that is one of its sub-entities
// (with none current, through the last inserted, which is current afterwards).
void begin_sub_entity_insertion();
void insert_entity_after_remembered();
// As insert_entity_after_remembered, but the new entity is closed at once (told of its change
// as a member of a chain is) and no entity is current afterwards: for a run that goes on to
// other entities of the list between its insertions. Its id, or null when it could not be made
// or linked.
ObjectId insert_closed_entity_after_remembered();
// Inserts count entities after the remembered one, each after the one before it: fill(context,
// i) puts the record of the i-th into g_current_entity (its object and id left alone); from the
// second on, the record holds what the fill before left there (a fill may change only what
// differs). Every entity but the last is closed as soon as it is linked; the last one is
// remembered and current as insert_entity_after_remembered leaves it. The count inserted (the run stops at the first
// entity that cannot be made or linked).
size_t insert_entities_after_remembered(size_t count, void (*fill)(void* context, size_t index), void* context);
// A batch of count insertions, the i-th new entity after after[i] (an entity of the run's list
// standing there before the batch): what count calls of insert_closed_entity_after_remembered
// give, the i-th with g_insertion_after set to after[i] and the record fill(context, i) leaves
// in g_current_entity (as in insert_entities_after_remembered, from the second on the record
// holds what the fill before left; a fill may make an entity current to read its record, which
// the batch closes again): the same entities, handles, links, undo records and notices. The
// owner is asked once, the handles and id entries are taken in one step and the links made in
// one pass. All or nothing: count, or 0 with nothing made, added or linked (reported) when a
// record makes no entity, the database refuses one or an after is no entity of the list. No
// entity is current afterwards; the last one inserted is remembered.
size_t insert_entities_after_each(const ObjectId* after, size_t count, void (*fill)(void* context, size_t index),
                                  void* context);
int end_sub_entity_insertion(int value);

void erase_pending_complex_entity(AppendTarget* target);
void erase_pending_complex_in_space();
void forget_target_complex(AppendTarget* target, DbObjectFacade* object);
void reset_append_targets();
void clear_append_targets();
void reset_cursor_for_drawing();
void drop_cursor_state();
// Prints the report of an append failure of the kind (0 sequence abandoned, 1 no object, 2 an
// entity that does not belong where it was appended, 3 a handle refused); 0.
int report_append_failure(int kind);
void note_appended_entity(ObjectId id, ObjectId owner);

void reset_entity_append_state();

// A run of appends for a load into a drawing (begin to end; runs nest, the outermost counts):
// the bulk appends below take the plain entities of a block record's own list (not a sequence's
// sub-entities, markers, complex entities or ready-made objects) with the block record held
// open for write across them, instead of opening and closing it for each one, and place the
// shared iterator once, when the record is let go. Each entity gets its handle, is linked at
// the list's end and recorded for undo; the owner hears of its changes at its one close. With an
// index that files only the current entity (g_bridge_program_hooks.index_current_entity alone)
// each is made current as the append above makes it; otherwise the entities are linked as
// chains and closed together (at the latest when the record is let go), none is left current
// and the record keeps the id of the last; an index that files by id (index_entity_by_id) then
// takes a chain's entities of a space, in order, after their closes, in a run begun as one whose
// entities are not drawn as they come (a load; begin_bulk_append(1)): a run that draws each
// appended entity keeps it current for the drawing. A record whose common fields repeat those of
// the entity before takes them from it. Every other append lets the held record go first, as must any code that opens the record
// meanwhile (release_bulk_append_owner).
void begin_bulk_append(int undrawn = 0);
void end_bulk_append();
void release_bulk_append_owner();
// As append_current_to_target, append_current_entity_to_space and append_current_to_block.
int bulk_append_current_to_target(AppendTarget* target, int new_handle);
int bulk_append_current_entity_to_space(int keep_handle);
int bulk_append_current_to_block(int keep_handle);
// With 0 the bulk appends go the one-by-one way; the setting before.
int set_bulk_append_enabled(int enabled);
// The entities appended the bulk way since the state was reset.
size_t bulk_appends_made();
void reset_bulk_append_state();

}  // namespace tracery
