#include "bridge/entity_append.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <typeinfo>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "store/handle_table.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"
#include "store/module_memory.h"
#include "model/objects/block_record.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

AppendTarget g_space_append_target;
AppendTarget g_block_append_target;
AppendTarget g_third_append_target;
ObjectId g_pending_block_record;
ObjectId g_insertion_owner;
ObjectId g_insertion_after;
ObjectId g_last_space_appended;
ObjectId g_last_entity_appended;
ObjectId g_recent_model_entities[kRecentEntities];
ObjectId g_recent_sheet_entities[kRecentEntities];

namespace {

constexpr uint32_t kModifiedEntities = 1;
// The answer of a failed append. A refused misplaced entity fails too: its object is gone, so
// the caller must not go on as if it were current.
constexpr int kAppendFailed = -1;

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

void close_failed(Status status) { report_if_failed("close()", status); }

ObjectId id_of(const DbObjectFacade* object) {
  ObjectId id;
  return object ? *object->objectId(&id) : kNullId;
}

bool is_space(ObjectId id) { return !id.isNull() && (id == g_model_space_block_id || id == g_sheet_space_block_id); }

// What the append rules ask of the object's class, found once per append.
struct AppendKind {
  bool block_begin = false;
  bool block_end = false;
  bool sequence_end = false;
  bool complex = false;
  bool marker() const { return block_begin || block_end || sequence_end; }
};

AppendKind kind_of_object(const DbObjectFacade* object) {
  AppendKind kind;
  const ClassDescriptor* cls = object ? object->isA() : nullptr;
  if (!cls) return kind;
  // Most appended entities are of none of the marker classes: their own class is not one.
  if (cls == g_block_begin_class_desc || cls->isDerivedFrom(g_block_begin_class_desc)) kind.block_begin = true;
  else if (cls == g_block_end_class_desc || cls->isDerivedFrom(g_block_end_class_desc)) kind.block_end = true;
  else if (cls == g_sequence_end_class_desc || cls->isDerivedFrom(g_sequence_end_class_desc)) kind.sequence_end = true;
  PersistentObject* impl = persistent_impl_of(object);
  kind.complex = impl && (impl->flags() & kObjEntity) && static_cast<EntityImpl*>(impl)->isComplexEntity();
  return kind;
}


// The object is given up: it never joined the database, so it is deleted with what it holds.
int failure_tail(DbObjectFacade* object, int value) {
  if (object) {
    if (id_of(object).isNull()) {
      delete_runtime_object(object);
    } else {
      report_if_failed("cancel()", object->cancel());
    }
  }
  return value;
}

// An add that failed with the status: its report (a class the owner refuses, or another
// failure), and the object given up.
int add_failure_tail(DbObjectFacade* object, Status status) {
  if (status == StatusWrongClass) report_append_failure(2);
  else report_if_failed("add_object_to_owner", status);
  return failure_tail(object, kAppendFailed);
}

// The shared iterator after the new entity, or for a block begin at the end of its owner.
void place_iterator_after(ObjectId id, const AppendKind& kind, const AppendTarget* target, bool owner_before) {
  if (kind.block_begin && !owner_before) {
    if (g_entity_iterator) g_entity_iterator->startOnId(target->owner, 1);
    return;
  }
  set_entity_iterator(reinterpret_cast<uintptr_t>(id.entry()) | kPositionAfter);
}

// The new entity becomes the current one, open for read.
void adopt_appended_object(ObjectId id, DbObjectFacade* object) {
  if (g_detached_entity) {
    TR_ASSERT(g_detached_entity == object);
    g_detached_entity = nullptr;
    g_detached_entity_owned = 0;
  }
  g_current_entity.object = object;
  g_current_entity.id = id;
  g_current_entity_id = id;
  g_current_entity_id_shadow = id;
  if (EntityFacade* entity = object ? object->asEntityFacade() : nullptr)
    report_if_failed("changeNotice(0)", entity->changeNotice(0));
  if (object->isWriteEnabled()) report_if_failed("downgradeOpen()", object->downgradeOpen());
  g_saved_detached_id = kNullId;
  read_core_record_of(object, &g_current_entity_core);
}

// Steps 5 to 8 of an append, shared by records and made objects: 0 with the id, or the failure
// value of the tail (the object is then gone).
int link_into_target(AppendTarget* target, DbObjectFacade* object, const AppendKind& kind, ObjectId* out,
                     bool existing) {
  auto add = [&]() -> Status {
    if (!existing) return add_object_to_owner(target, out, 1, object);
    const ObjectId list_owner = !target->open_complex.isNull() ? target->open_complex : target->owner;
    if (list_owner.isNull()) return StatusNoEntityList;
    DbObjectFacade* owner = nullptr;
    Status status = open_object(&owner, list_owner, 1, 0);
    if (status != StatusOk) return status;
    EntityListOwner* lists = list_owner_of(owner);
    EntityList* list = lists ? lists->ownedEntityList() : nullptr;
    status = list ? list->append(object, nullptr) : StatusNoEntityList;
    if (status == StatusOk) {
      *out = id_of(object);
      note_appended_entity(*out, list_owner);
    }
    if (EntityFacade* owning = owner->asEntityFacade()) report_if_failed("changeNotice(0)", owning->changeNotice(0));
    report_if_failed("owner->close()", owner->close());
    return status;
  };
  Status status = add();
  if (status == StatusWrongClass) {
    if (target->open_complex.isNull()) {
      report_append_failure(2);
      return failure_tail(object, kAppendFailed);
    }
    // The sequence that was being built is abandoned; the entity goes to the owner itself.
    report_append_failure(0);
    target->open_complex = kNullId;
    status = add();
  }
  if (status == StatusHandleExists || status == StatusNullHandle || status == 12 || status == StatusHandleInUse)
    return failure_tail(object, kAppendFailed);
  if (status != StatusOk) {
    report_if_failed("add_object_to_owner", status);
    if (out->isNull()) return failure_tail(object, kAppendFailed);
  }
  mark_drawing_modified_by_bridge(kModifiedEntities);
  if (kind.sequence_end) {
    TR_ASSERT(!target->open_complex.isNull());
    target->open_complex = kNullId;
  } else if (kind.complex) {
    TR_ASSERT(target->open_complex.isNull());
    target->open_complex = *out;
  } else if (kind.block_end) {
    TR_ASSERT(target->open_complex.isNull() && !target->owner.isNull());
    target->owner = kNullId;
  }
  DbObjectFacade* resolved = nullptr;
  report_if_failed("resolve_id", resolve_id(out->entry(), &resolved));
  TR_ASSERT(resolved == object);
  return 0;
}

// The fit rules: a block begin only into a target without owner (it takes the pending block
// record), an end of block never into a space.
bool fits_target(AppendTarget* target, const AppendKind& kind, bool end_rule) {
  if (kind.block_begin) return target->owner.isNull();
  if (end_rule && kind.block_end && is_space(target->owner)) return false;
  return !target->owner.isNull() || !target->open_complex.isNull();
}

void open_block_definition(AppendTarget* target) {
  TR_ASSERT(target->open_complex.isNull() && target == &g_block_append_target);
  TR_ASSERT(!g_pending_block_record.isNull());
  target->owner = g_pending_block_record;
  g_pending_block_record = kNullId;
}

}  // namespace

// ---- Appending -----------------------------------------------------------------------------

int append_current_entity() { return append_current_entity_to_space(0); }
int append_current_entity_thunk() { return append_current_entity(); }

int append_current_entity_to_space(int keep_handle) {
  g_space_append_target.owner = g_current_entity.sheet_space ? g_sheet_space_block_id : g_model_space_block_id;
  if (append_current_to_target(&g_space_append_target, keep_handle == 1 ? 0 : 1) != 0) return -1;
  if (g_bridge_program_hooks.index_current_entity) g_bridge_program_hooks.index_current_entity();
  return 0;
}

int append_object_to_space(DbObjectFacade* object, int sheet) {
  TR_ASSERT(object);
  g_space_append_target.owner = sheet ? g_sheet_space_block_id : g_model_space_block_id;
  if (append_object_to_target(&g_space_append_target, object) != 0) return -1;
  if (g_bridge_program_hooks.index_current_entity) g_bridge_program_hooks.index_current_entity();
  return 0;
}

void append_to_block_definition() { append_current_to_block(0); }

int append_current_to_block(int keep_handle) {
  return append_current_to_target(&g_block_append_target, keep_handle == 1 ? 0 : 1);
}

int append_object_to_block(DbObjectFacade* object) {
  TR_ASSERT(object);
  return append_object_to_target(&g_block_append_target, object);
}

int append_current_to_third_target() { return append_current_to_target(&g_third_append_target, 1); }

int append_current_to_target(AppendTarget* target, int new_handle) {
  release_bulk_append_owner();
  g_current_entity.extended_data_flags |= 2;
  DbObjectFacade* object = nullptr;
  if (g_current_entity.type == kCoreObjectOnly) {
    TR_ASSERT(g_current_entity.object);
    if (!g_current_entity.object) return kAppendFailed;
    if (!id_of(g_current_entity.object).isNull()) {
      detach_current_entity();
      if (PersistentObject* impl = persistent_impl_of(g_current_entity.object))
        report_if_failed("loadFromCoreRecord()", impl->loadFromCoreRecord());
    }
    TR_ASSERT(g_current_entity.object == g_detached_entity);
    object = g_current_entity.object;
    g_current_entity.object = nullptr;
  } else {
    close_current_entity();
    EntityFacade* made = nullptr;
    report_if_failed("new_entity_object(&made)", new_entity_object(&made));
    TR_ASSERT(made);
    if (!made) {
      report_append_failure(1);
      return kAppendFailed;
    }
    object = made;
  }
  const AppendKind kind = kind_of_object(object);
  if (!fits_target(target, kind, true)) {
    // A refused entity is a failed append, whatever its report said.
    report_append_failure(2);
    return failure_tail(object, kAppendFailed);
  }
  const bool owner_before = !target->owner.isNull();
  if (kind.block_begin) open_block_definition(target);
  ObjectId id;
  Status status = StatusOk;
  auto add = [&]() { status = add_object_to_owner(target, &id, new_handle, object); };
  add();
  if (status == StatusWrongClass && !target->open_complex.isNull()) {
    report_append_failure(0);
    target->open_complex = kNullId;
    add();
  }
  if (status != StatusOk) return add_failure_tail(object, status);
  mark_drawing_modified_by_bridge(kModifiedEntities);
  if (kind.sequence_end) {
    TR_ASSERT(!target->open_complex.isNull());
    target->open_complex = kNullId;
  } else if (kind.complex) {
    TR_ASSERT(target->open_complex.isNull());
    target->open_complex = id;
  } else if (kind.block_end) {
    TR_ASSERT(target->open_complex.isNull() && !target->owner.isNull());
    target->owner = kNullId;
  }
  place_iterator_after(id, kind, target, owner_before);
  adopt_appended_object(id, object);
  return 0;
}

int append_object_to_target(AppendTarget* target, DbObjectFacade* object) {
  if (!object) return kAppendFailed;
  release_bulk_append_owner();
  close_current_entity();
  const AppendKind kind = kind_of_object(object);
  if (!fits_target(target, kind, false)) {
    report_append_failure(2);
    failure_tail(object, 0);
    return kAppendFailed;
  }
  const bool owner_before = !target->owner.isNull();
  if (kind.block_begin) open_block_definition(target);
  ObjectId id;
  const int linked = link_into_target(target, object, kind, &id, !id_of(object).isNull());
  if (linked != 0) return kAppendFailed;
  place_iterator_after(id, kind, target, owner_before);
  TR_ASSERT(object != g_current_entity.object);
  g_current_entity.type = static_cast<int16_t>(load_core_record_from_object(object));
  adopt_appended_object(id, object);
  return 0;
}

// The report of the record's own handle refused with the status.
void report_record_handle_refusal(Status status) {
  if (status == StatusHandleExists || status == StatusNullHandle || status == 12) {
    report_if_failed("the record's handle", status);
    report_append_failure(3);
  } else if (status == StatusHandleInUse) {
    report_if_failed("the record's handle", status);
  }
}

// Adds the current record's entity under its own handle, or under the database's next handle
// past any in use: add takes the handle and gives its status. The handle drawn is written back
// into the record; a refused handle is reported as the appends report it.
template <class Add>
Status add_under_record_handle(DatabaseImpl* database, int new_handle, Add add) {
  // Every refused draw names a handle in use; the table holds no more of them than its count.
  const HandleTable* handles = database->handleTable();
  const uint32_t draws = (handles ? handles->count() : 0) + 1;
  Status status = StatusOk;
  for (uint32_t draw = 0; draw < draws; ++draw) {
    Handle64 handle;
    if (new_handle) {
      database->nextHandle(&handle);
    } else {
      static_assert(sizeof g_current_entity.handle == 8);
      handle.fromBytes(g_current_entity.handle);
    }
    status = add(handle);
    if (status == StatusOk) {
      if (new_handle) handle.toBytes(g_current_entity.handle);
      return status;
    }
    if (status == StatusHandleInUse && new_handle) continue;
    if (!new_handle) {
      report_record_handle_refusal(status);
    } else if (status == StatusHandleExists || status == StatusNullHandle || status == 12) {
      report_append_failure(3);
    }
    return status;
  }
  return status;
}

Status add_object_to_owner(AppendTarget* target, ObjectId* out, int new_handle, DbObjectFacade* object) {
  *out = kNullId;
  const ObjectId list_owner = !target->open_complex.isNull() ? target->open_complex : target->owner;
  if (list_owner.isNull()) return StatusNoEntityList;
  DatabaseImpl* database = g_current_database ? database_impl_of(g_current_database) : nullptr;
  if (!database) return StatusNoDatabase;
  DbObjectFacade* owner = nullptr;
  Status status = open_object(&owner, list_owner, 1, 0);
  if (status != StatusOk) return status;
  BlockRecordImpl* block = block_record_impl_of(owner);
  // A block record appends through itself: the list and its owner serve the other owners.
  EntityListOwner* lists = block ? nullptr : list_owner_of(owner);
  EntityList* list = lists ? lists->ownedEntityList() : nullptr;
  const AppendKind kind = kind_of_object(object);
  const bool marker = kind.marker();
  status = add_under_record_handle(database, new_handle, [&](const Handle64& handle) {
    if (marker) {
      IdEntry* entry = nullptr;
      const Status added = database->addObjectWithHandle(&entry, object, handle);
      if (added == StatusOk) {
        *out = ObjectId(entry);
        persistent_impl_of(object)->setOwnerId(list_owner);
      }
      return added;
    }
    if (block) return block->appendEntityWithHandle(out, object, handle);
    if (!list) return StatusNoEntityList;
    if (PersistentObject* owner_impl = persistent_impl_of(owner)) owner_impl->beginModify(0, 0, kUndoKindImage);
    return list->appendNewWithHandle(out, object, handle);
  });
  if (status == StatusOk) {
    if (block && kind.block_end) block->setBlockEnd(object);
    if (block && kind.block_begin) block->setBlockBegin(object);
    // A sequence end appended after the sub-entities of a complex entity becomes its end.
    if (!block && lists && kind.sequence_end) report_if_failed("takeEndMarker", lists->takeEndMarker(object));
    note_appended_entity(*out, list_owner);
  }
  // The core draws what it appends itself: an owning entity whose list grew is not queued for
  // a redraw of its own.
  if (EntityFacade* owning = owner->asEntityFacade()) report_if_failed("changeNotice(0)", owning->changeNotice(0));
  report_if_failed("owner->close()", owner->close());
  return status;
}

// ---- Sub-entity insertion ------------------------------------------------------------------

namespace {

// The run of insertions between begin_sub_entity_insertion and its end: the owner is opened for
// write once for the whole run (its list changes go into that one open, and it is told once,
// at the run's end, that its list changed), each new entity is made as a list member that its
// insertion links at once, and the owner is filed in the spatial index once, after its close,
// instead of after each insertion (filing it measures the whole owner). A long run cuts the
// memory of its entities (and of the links its insertions give their neighbours) from an arena
// of its own, as a drawing's load does, unless the object heap has a limit; the arena takes no
// more blocks once the run ends, and its slabs go back with their last blocks.
constexpr int kRunArenaAfter = 64;
constexpr size_t kRunArenaBytes = size_t{1} << 20;
// About the memory of one vertex with its blocks, for the arena of a run whose length is known.
constexpr size_t kRunBytesPerEntity = 320;
struct InsertionRun {
  DbObjectFacade* owner = nullptr;
  EntityList* list = nullptr;
  MemoryArena* arena = nullptr;
  int inserted = 0;
  ObjectId last_inserted;
  // The owner is taken at the first insertion, after the current entity (often the owner
  // itself) has been closed.
  bool tried = false;
};
InsertionRun g_insertion_run;

// The type and the common fields of a record, as a run compares them with those of the record
// whose entity may give its fields: the type, layer, colour and linetype, which lie together in
// the record, in one word.
struct EntityCommonOfRecord {
  uint64_t type_and_indices;
  int16_t visibility;
  double linetype_scale;
  bool operator==(const EntityCommonOfRecord& other) const {
    return type_and_indices == other.type_and_indices && visibility == other.visibility &&
           linetype_scale == other.linetype_scale;
  }
};
static_assert(offsetof(EntityRecord, layer) == offsetof(EntityRecord, type) + 2 &&
              offsetof(EntityRecord, colour) == offsetof(EntityRecord, type) + 4 &&
              offsetof(EntityRecord, linetype) == offsetof(EntityRecord, type) + 6);

EntityCommonOfRecord common_of_record(const EntityRecord& r) {
  EntityCommonOfRecord common;
  std::memcpy(&common.type_and_indices, &r.type, sizeof common.type_and_indices);
  common.visibility = r.visibility;
  common.linetype_scale = r.linetype_scale;
  return common;
}

void hold_insertion_owner() {
  g_insertion_run.tried = true;
  DbObjectFacade* owner = nullptr;
  if (open_object_live(&owner, g_insertion_owner, 1, 0) != StatusOk) return;
  EntityListOwner* lists = list_owner_of(owner);
  EntityList* list = lists ? lists->ownedEntityList() : nullptr;
  if (!list) {
    report_if_failed("owner->close()", owner->close());
    return;
  }
  persistent_impl_of(owner)->beginModify(0, 0, kUndoKindImage);
  g_insertion_run.owner = owner;
  g_insertion_run.list = list;
}

// The new entity in the database and in the list after the remembered one: 0 with its id, or
// the failure (the entity is then deleted when it took no id).
Status insert_made_entity(EntityList* list, EntityFacade* made, ObjectId* id) {
  DatabaseImpl* database = g_current_database ? database_impl_of(g_current_database) : nullptr;
  if (!database) return StatusNoDatabase;
  Status status = database->addObject(id, made);
  if (status == StatusOk) status = list->insertAfter(g_insertion_after, made);
  if (status != StatusOk) {
    if (id->isNull()) {
      delete_runtime_object(made);
    } else if (PersistentObject* impl = persistent_impl_of(made); impl && (impl->flags() & kObjEntity)) {
      // Outside the list: no link to its neighbouring entries.
      static_cast<EntityImpl*>(impl)->storeLinks(nullptr, nullptr);
    }
  }
  return status;
}

}  // namespace

void begin_sub_entity_insertion() {
  TR_ASSERT(g_insertion_owner.isNull());
  DbObjectFacade* object = g_current_entity.object;
  TR_ASSERT(object);
  if (!object) return;
  // Every polyline kind is a complex entity: a vertex is answered without the class searches.
  PersistentObject* impl = persistent_impl_of(object);
  const bool complex = impl && (impl->flags() & kObjEntity) && static_cast<EntityImpl*>(impl)->isComplexEntity();
  if (complex && is_polyline_kind(object)) {
    g_insertion_owner = g_current_entity_id;
    g_insertion_after = kNullId;
  } else {
    const ObjectId owner_id = impl ? impl->ownerId() : kNullId;
    DbObjectFacade* owner = nullptr;
    const Status status = open_object(&owner, owner_id, 0, 0);
    report_if_failed("open the owner", status);
    if (status != StatusOk) return;
    TR_ASSERT(is_polyline_kind(owner));
    report_if_failed("owner->close()", owner->close());
    g_insertion_owner = owner_id;
    g_insertion_after = g_current_entity_id;
  }
  g_insertion_run = InsertionRun{};
}

namespace {

// One insertion of the run after the remembered entity: the new entity made current (keep) or
// closed at once, as the members of a chain are. Its id, or null.
ObjectId insert_one_after_remembered(bool keep) {
  close_current_entity();
  TR_ASSERT(!g_insertion_owner.isNull());
  if (!g_insertion_run.tried && !g_insertion_owner.isNull()) hold_insertion_owner();
  EntityFacade* made = nullptr;
  const bool held = g_insertion_run.owner != nullptr;
  if (held && !g_insertion_run.arena && ++g_insertion_run.inserted >= kRunArenaAfter && !object_heap_is_limited())
    g_insertion_run.arena = arena_create(kRunArenaBytes);
  ObjectArenaScope arena(held ? g_insertion_run.arena : g_object_arena);
  report_if_failed("new_entity_object(&made)", held ? new_list_member_object(&made) : new_entity_object(&made));
  TR_ASSERT(made);
  if (!made) return kNullId;
  ObjectId id;
  Status status = StatusOk;
  if (held) {
    status = insert_made_entity(g_insertion_run.list, made, &id);
  } else {
    // The owner could not be held for the run: it is opened for this insertion alone.
    DbObjectFacade* owner = nullptr;
    status = open_object_live(&owner, g_insertion_owner, 1, 0);
    report_if_failed("open the insertion owner", status);
    EntityListOwner* lists = status == StatusOk ? list_owner_of(owner) : nullptr;
    EntityList* list = lists ? lists->ownedEntityList() : nullptr;
    TR_ASSERT(list);
    if (!list) {
      if (owner) report_if_failed("owner->close()", owner->close());
      delete_runtime_object(made);
      return kNullId;
    }
    persistent_impl_of(owner)->beginModify(0, 0, kUndoKindImage);
    status = insert_made_entity(list, made, &id);
    report_if_failed("owner->close()", owner->close());
  }
  report_if_failed("insertAfter", status);
  if (status != StatusOk) return kNullId;
  made->objectId(&id);
  g_insertion_after = id;
  if (held) g_insertion_run.last_inserted = id;
  if (keep || !held) {
    adopt_appended_object(id, made);
    // Without a held owner the entity is filed now (the run's end files nothing).
    if (!held && g_bridge_program_hooks.index_current_entity) g_bridge_program_hooks.index_current_entity();
    if (keep) return id;
    close_current_entity();
    return id;
  }
  report_if_failed("changeNotice(0)", made->changeNotice(0));
  report_if_failed("close()", made->close());
  return id;
}

}  // namespace

void insert_entity_after_remembered() { insert_one_after_remembered(true); }

ObjectId insert_closed_entity_after_remembered() { return insert_one_after_remembered(false); }

size_t insert_entities_after_remembered(size_t count, void (*fill)(void* context, size_t index), void* context) {
  TR_ASSERT(!g_insertion_owner.isNull());
  close_current_entity();
  if (!g_insertion_run.tried && !g_insertion_owner.isNull()) hold_insertion_owner();
  EntityList* const list = g_insertion_run.list;
  DatabaseImpl* const database = g_current_database ? database_impl_of(g_current_database) : nullptr;
  // The entity that follows the run: the one after the remembered entity now.
  ObjectId next;
  bool chained = list && database;
  if (chained && !g_insertion_after.isNull()) {
    DbObjectFacade* after = nullptr;
    chained = resolve_id(g_insertion_after.entry(), &after) == StatusOk && after && after->asEntityFacade() &&
              entity_next_link(&next, g_insertion_after, 0) == StatusOk;
  } else if (chained) {
    next = list->first();
  }
  if (!chained) {
    // Without a held owner (or a remembered entity to follow) each entity is inserted on its
    // own, as insert_entity_after_remembered reports what it cannot do.
    size_t made = 0;
    EntityRecord filled;
    for (; made < count; ++made) {
      // The entity made last stays the one the insertion closes; the record is the one the fill
      // before left (the insertion makes the entity current).
      DbObjectFacade* const open = g_current_entity.object;
      if (made > 0) g_current_entity = filled;
      fill(context, made);
      filled = g_current_entity;
      g_current_entity.object = open;
      const ObjectId before = g_insertion_after;
      insert_entity_after_remembered();
      if (g_insertion_after == before) break;
    }
    return made;
  }
  if (!g_insertion_run.arena && count >= static_cast<size_t>(kRunArenaAfter) && !object_heap_is_limited())
    g_insertion_run.arena = arena_create(count * kRunBytesPerEntity);
  ObjectArenaScope arena(g_insertion_run.arena);
  // The handles and id entries of the whole run, taken in one step when the seed's next handles
  // are all free; otherwise each entity draws its own, and the run ends at a handle in use.
  Handle64 seed;
  database->handleSeed(&seed);
  std::vector<IdEntry*> entries(count);
  const bool reserved = database->reserveNextHandles(count, entries.data()) == StatusOk;
  if (!reserved) database->setHandleSeed(seed);
  // Made and added first, all open for write; then linked as one chain; then closed (the last
  // one made current), so that whoever hears of a close finds the list whole.
  std::vector<DbObjectFacade*> entities;
  entities.reserve(count);
  // The common fields of the first record: a record that repeats them has its entity take them
  // from the first entity instead of converting them again.
  EntityCommonOfRecord first{};
  for (size_t i = 0; i < count; ++i) {
    g_current_entity.object = nullptr;
    g_current_entity.id = kNullId;
    fill(context, i);
    g_current_entity.object = nullptr;
    const EntityCommonOfRecord common = common_of_record(g_current_entity);
    if (i == 0) first = common;
    const bool repeats = i > 0 && common == first && !entities.empty();
    if (repeats) EntityImpl::setCommonFieldsSource(static_cast<EntityImpl*>(persistent_impl_of(entities[0])));
    EntityFacade* entity = nullptr;
    report_if_failed("new_entity_object(&made)", new_list_member_object(&entity));
    if (repeats) EntityImpl::setCommonFieldsSource(nullptr);
    if (!entity) break;
    ObjectId id;
    const Status added = reserved ? database->addObjectToEntry(entries[i], entity) : database->addObject(&id, entity);
    if (added != StatusOk) {
      report_if_failed("addObject", added);
      if (reserved || id.isNull()) delete_runtime_object(entity);
      break;
    }
    entities.push_back(entity);
  }
  if (reserved && entities.size() < count) {
    // A run cut short gives back the handles its entities did not take.
    Handle64 next;
    database->setHandleSeed(seed.add(next, Handle64(0, static_cast<uint32_t>(entities.size()))));
  }
  const Status linked = list->insertChainBetween(g_insertion_after, next, entities.data(), entities.size());
  report_if_failed("insertChainBetween", linked);
  if (linked != StatusOk) {
    // Not in the list: no links to neighbouring entries, and closed as they are.
    for (DbObjectFacade* entity : entities) {
      if (PersistentObject* impl = persistent_impl_of(entity); impl && (impl->flags() & kObjEntity))
        static_cast<EntityImpl*>(impl)->storeLinks(nullptr, nullptr);
      report_if_failed("close()", entity->close());
    }
    return 0;
  }
  const size_t made = entities.size();
  {
    // The closes of the new entities run no outside code: the database's facts are taken once.
    ClosePassScope pass(made > 1 ? persistent_impl_of(entities[0]) : nullptr);
    for (size_t i = 0; i + 1 < made; ++i) {
      // As the current entity it would be told and closed when the next one is made.
      DbObjectFacade* entity = entities[i];
      if (EntityFacade* told = entity->asEntityFacade()) report_if_failed("changeNotice(0)", told->changeNotice(0));
      report_if_failed("close()", entity->close());
    }
  }
  if (made > 0) {
    DbObjectFacade* last = entities[made - 1];
    ObjectId id;
    last->objectId(&id);
    g_insertion_after = id;
    g_insertion_run.last_inserted = id;
    adopt_appended_object(id, last);
  }
  return made;
}

namespace {

// The closes of a batch's entities, each as soon as it is in its place.
struct BatchCloses {
  DbObjectFacade* const* entities;
};
void close_inserted(void* context, size_t index) {
  DbObjectFacade* const entity = static_cast<BatchCloses*>(context)->entities[index];
  if (EntityFacade* told = entity->asEntityFacade()) report_if_failed("changeNotice(0)", told->changeNotice(0));
  report_if_failed("close()", entity->close());
}

}  // namespace

size_t insert_entities_after_each(const ObjectId* after, size_t count, void (*fill)(void* context, size_t index),
                                  void* context) {
  TR_ASSERT(!g_insertion_owner.isNull());
  close_current_entity();
  if (count == 0) return 0;
  if (!g_insertion_run.tried && !g_insertion_owner.isNull()) hold_insertion_owner();
  EntityList* const list = g_insertion_run.list;
  DatabaseImpl* const database = g_current_database ? database_impl_of(g_current_database) : nullptr;
  if (!list || !database) {
    report_if_failed("open the insertion owner", list ? StatusNoDatabase : StatusNoEntityList);
    return 0;
  }
  // The handles and id entries of the whole batch, taken in one step.
  Handle64 seed;
  database->handleSeed(&seed);
  std::vector<IdEntry*> entries(count);
  const Status reserved = database->reserveNextHandles(count, entries.data());
  report_if_failed("reserveNextHandles", reserved);
  if (reserved != StatusOk) return 0;
  if (!g_insertion_run.arena && count >= static_cast<size_t>(kRunArenaAfter) && !object_heap_is_limited())
    g_insertion_run.arena = arena_create(count * kRunBytesPerEntity);
  ObjectArenaScope arena(g_insertion_run.arena);
  // Every entity is made and added first, open for write; then each is linked and closed in
  // turn, so that whoever hears of a close finds the list as the insertions so far leave it.
  std::vector<DbObjectFacade*> entities;
  entities.reserve(count);
  // Nothing of a batch that fails before its links: the entities go, their handles come back.
  auto drop_made = [&entities, database, &seed] {
    for (DbObjectFacade* entity : entities) {
      persistent_impl_of(entity)->detachIdEntry();
      delete_runtime_object(entity);
    }
    database->setHandleSeed(seed);
    return size_t{0};
  };
  // A record that repeats the common fields of the first has its entity take them from the
  // first entity instead of converting them again.
  EntityCommonOfRecord first{};
  for (size_t i = 0; i < count; ++i) {
    fill(context, i);
    if (g_current_entity.object) close_current_entity();
    g_current_entity.id = kNullId;
    const EntityCommonOfRecord common = common_of_record(g_current_entity);
    if (i == 0) first = common;
    const bool repeats = i > 0 && common == first;
    if (repeats) EntityImpl::setCommonFieldsSource(static_cast<EntityImpl*>(persistent_impl_of(entities[0])));
    EntityFacade* entity = nullptr;
    report_if_failed("new_entity_object(&made)", new_list_member_object(&entity));
    if (repeats) EntityImpl::setCommonFieldsSource(nullptr);
    if (!entity) return drop_made();
    const Status added = database->addObjectToEntry(entries[i], entity);
    if (added != StatusOk) {
      report_if_failed("addObjectToEntry", added);
      delete_runtime_object(entity);
      return drop_made();
    }
    entities.push_back(entity);
  }
  BatchCloses closes{entities.data()};
  Status linked = StatusOk;
  {
    // The closes of the new entities run no outside code: the database's facts are taken once.
    ClosePassScope pass(persistent_impl_of(entities[0]));
    linked = list->insertEachAfter(after, entities.data(), count, close_inserted, &closes);
  }
  report_if_failed("insertEachAfter", linked);
  if (linked != StatusOk) return drop_made();
  const ObjectId last(entries[count - 1]);
  g_insertion_after = last;
  g_insertion_run.last_inserted = last;
  return count;
}

int end_sub_entity_insertion(int value) {
  TR_ASSERT(!g_insertion_owner.isNull());
  const ObjectId owner_id = g_insertion_owner;
  g_insertion_owner = kNullId;
  InsertionRun run = g_insertion_run;
  g_insertion_run = InsertionRun{};
  if (!run.owner) return value;
  if (run.arena) arena_close(run.arena);
  report_if_failed("owner->close()", run.owner->close());
  // Filing any entity of the owner files the owner: the current one, when it is one of them
  // (the last inserted, as the run left it, or a neighbour the caller went on to); with none
  // current (a run of closed insertions), the last inserted, made current for it.
  if (run.last_inserted.isNull() || !g_bridge_program_hooks.index_current_entity) return value;
  if (!g_current_entity.object) {
    open_entity_as_current(run.last_inserted, &g_current_entity_core);
    if (g_current_entity_id != run.last_inserted) return value;
    reread_current_entity();
  }
  PersistentObject* current = persistent_impl_of(g_current_entity.object);
  if (current && !g_current_entity_id.isNull() && current->ownerId() == owner_id)
    g_bridge_program_hooks.index_current_entity();
  return value;
}

// ---- Targets -------------------------------------------------------------------------------

void erase_pending_complex_entity(AppendTarget* target) {
  if (target->open_complex.isNull()) return;
  report_append_failure(0);
  const ObjectId id = target->open_complex;
  target->open_complex = kNullId;
  seek_current_entity(id);
  erase_current_entity_dropping_display_1();
}

void erase_pending_complex_in_space() { erase_pending_complex_entity(&g_space_append_target); }

void forget_target_complex(AppendTarget* target, DbObjectFacade* object) {
  if (!target->open_complex.isNull() && target->open_complex == id_of(object)) target->open_complex = kNullId;
}

void reset_append_targets() {
  TR_ASSERT(!g_detached_entity);
  for (AppendTarget* target : {&g_space_append_target, &g_block_append_target, &g_third_append_target})
    *target = AppendTarget{};
  for (int i = 0; i < kRecentEntities; ++i) {
    g_recent_model_entities[i] = kNullId;
    g_recent_sheet_entities[i] = kNullId;
  }
  g_last_space_appended = kNullId;
  g_last_entity_appended = kNullId;
}

void clear_append_targets() {
  for (AppendTarget* target : {&g_space_append_target, &g_block_append_target, &g_third_append_target})
    target->open_complex = kNullId;
}

void reset_cursor_for_drawing() {
  reset_append_targets();
  clear_append_targets();
}

void drop_cursor_state() {
  if (g_detached_entity) {
    g_current_entity_id = kNullId;
    drop_detached_entity();
  }
  close_current_entity();
  g_insertion_owner = kNullId;
}

int report_append_failure(int kind) {
  static const int kMessages[] = {kAppendMessageSequenceAbandoned, kAppendMessageNoObject, kAppendMessageMisplaced,
                                  kAppendMessageHandleRefused};
  if (kind < 0 || kind > 3) return 0;
  const char* text = lookup_message(kCursorMessageGroup, kMessages[kind]);
  if (kind == 2) {
    print_message("%s (%d)\n", text && *text ? text : "The entity does not belong there and was not added",
                  g_current_entity.type);
  } else {
    print_message("%s\n", text && *text ? text : "The entity was not added");
  }
  return 0;
}

void note_appended_entity(ObjectId id, ObjectId owner) {
  if (!is_space(owner)) return;
  if (owner != g_last_space_appended && !g_last_space_appended.isNull()) {
    ObjectId* recent = g_last_space_appended == g_sheet_space_block_id ? g_recent_sheet_entities : g_recent_model_entities;
    if (!recent[kRecentEntities - 1].isNull()) {
      for (int i = 0; i < kRecentEntities - 1; ++i) recent[i] = recent[i + 1];
      recent[kRecentEntities - 1] = g_last_entity_appended;
    } else {
      int slot = 0;
      for (int i = kRecentEntities - 2; i >= 0; --i) {
        if (!recent[i].isNull()) {
          slot = i + 1;
          break;
        }
      }
      recent[slot] = g_last_entity_appended;
    }
  }
  g_last_space_appended = owner;
  g_last_entity_appended = id;
}

void reset_entity_append_state() {
  for (AppendTarget* target : {&g_space_append_target, &g_block_append_target, &g_third_append_target})
    *target = AppendTarget{};
  g_pending_block_record = kNullId;
  g_insertion_owner = kNullId;
  g_insertion_after = kNullId;
  g_insertion_run = InsertionRun{};
  g_last_space_appended = kNullId;
  g_last_entity_appended = kNullId;
  for (int i = 0; i < kRecentEntities; ++i) {
    g_recent_model_entities[i] = kNullId;
    g_recent_sheet_entities[i] = kNullId;
  }
}
TR_REGISTER_STATE_RESET(reset_entity_append_state, kResetRankBridge)

// ---- Bulk appends --------------------------------------------------------------------------

namespace {

// The longest chain of entities waiting to be linked (BulkRun::pending).
constexpr size_t kBulkChainLength = 256;

// The run between begin_bulk_append and end_bulk_append. The block record that takes the plain
// entities is held open for write from the first of them to the next append of another kind (or
// to another owner, or the run's end): each entity is made as a list member, added under its
// handle and linked at the list's end at once, then made current as any append makes it. The
// shared iterator is placed after the last of them when the owner is let go.
struct BulkRun {
  int depth = 0;
  int enabled = 1;
  // The outermost run's entities are not drawn as they come (begin_bulk_append).
  int undrawn = 0;
  ObjectId owner_id;
  DbObjectFacade* owner = nullptr;
  BlockRecordImpl* block = nullptr;
  EntityList* list = nullptr;
  ObjectId last;  // the entity appended last while the owner was held
  size_t made = 0;
  // The class of the last entity the held list took: neither a marker nor refused by the list,
  // which depends on the class alone.
  const ClassDescriptor* plain_class = nullptr;
  // A long run cuts its entities from an arena of its own, as a drawing's load does, unless the
  // object heap has a limit; the arena takes no more blocks once the run ends.
  MemoryArena* arena = nullptr;
  int counted = 0;
  // The database's facts for the closes of the run's entities, taken when the owner is held
  // (0: its database has observers, and each close asks for them).
  PlainWritePass pass;
  int pass_taken = 0;
  // The entity appended last while the owner was held, with the type and common fields of its
  // record: the next record of that type with the same common fields takes them from it instead
  // of converting them again.
  const EntityImpl* common_source = nullptr;
  EntityCommonOfRecord common{};
  // The entities added under their handles since the last link, open for write, in order: they
  // are linked at the list's end as one chain and closed, before the owner is let go (or when
  // they are many). Only while no index files each entity as it comes.
  DbObjectFacade* pending[kBulkChainLength];
  // Their implementations, in the same order, and their number.
  PersistentObject* pending_impls[kBulkChainLength];
  size_t pending_count = 0;
  // The database the run adds to, and the class it last found numbered there.
  DatabaseFacade* database_facade = nullptr;
  DatabaseImpl* database = nullptr;
  const ClassDescriptor* numbered_class = nullptr;
  // The drawing was marked modified since the owner was held.
  int marked = 0;
  // The ids of the linked entities of a space that the index files by id (link_pending_entities).
  std::vector<ObjectId> to_file;
};
BulkRun g_bulk_run;
constexpr int kBulkArenaAfter = 64;
constexpr size_t kBulkArenaBytes = size_t{4} << 20;

// 1 when the current record may go the bulk way: a plain entity for a block record's own list
// (no sequence open, no markers, no complex entity, no ready-made object).
bool bulk_candidate(const AppendTarget* target) {
  const int16_t type = g_current_entity.type;
  return g_bulk_run.depth > 0 && g_bulk_run.enabled && target->open_complex.isNull() && !target->owner.isNull() &&
         !g_current_entity.follow_flag && type != kCoreObjectOnly && type != kCoreBlockBegin &&
         type != kCoreBlockEnd && type != kCoreSequenceEnd;
}

// Holds the owner open for write for the run: true, or false when it is no block record whose
// list is in the database (the owner is then left closed).
bool hold_bulk_owner(ObjectId owner_id) {
  if (g_bulk_run.owner && g_bulk_run.owner_id == owner_id) return true;
  release_bulk_append_owner();
  DbObjectFacade* owner = nullptr;
  if (open_object(&owner, owner_id, 1, 0) != StatusOk) return false;
  BlockRecordImpl* block = block_record_impl_of(owner);
  EntityList* list = block ? block->listForAppends() : nullptr;
  if (!list || !list->inDatabase()) {
    report_if_failed("owner->close()", owner->close());
    return false;
  }
  // The owner's write check, made once for the entities it takes while held.
  block->beginModify(0, 0, 0x40);
  g_bulk_run.owner_id = owner_id;
  // The database is looked up again for each owner held (add_to_held_list), and the drawing
  // marked modified again by its first entity.
  g_bulk_run.marked = 0;
  g_bulk_run.database_facade = nullptr;
  g_bulk_run.database = nullptr;
  g_bulk_run.plain_class = nullptr;
  g_bulk_run.common_source = nullptr;
  g_bulk_run.pass_taken = take_plain_write_pass(persistent_impl_of(owner), &g_bulk_run.pass);
  g_bulk_run.owner = owner;
  g_bulk_run.block = block;
  g_bulk_run.list = list;
  return true;
}

// Adds the made entity to the database under a new handle or the record's and, unless link is
// false (the entity then waits among the pending ones), links it at the end of the held list: 0
// with the id, or the failure (reported as the one-by-one road does).
Status add_to_held_list(DbObjectFacade* object, PersistentObject* impl, const ClassDescriptor* cls, int new_handle,
                        bool link, ObjectId* out) {
  *out = kNullId;
  if (g_current_database != g_bulk_run.database_facade || !g_current_database) {
    g_bulk_run.database_facade = g_current_database;
    g_bulk_run.database = g_current_database ? database_impl_of(g_current_database) : nullptr;
    g_bulk_run.numbered_class = nullptr;
  }
  DatabaseImpl* database = g_bulk_run.database;
  if (!database) return StatusNoDatabase;
  EntityList* list = g_bulk_run.list;
  IdEntry* entry = nullptr;
  Status status = StatusOk;
  if (!new_handle && impl) {
    // The record's handle, as add_under_record_handle takes and reports it.
    static_assert(sizeof g_current_entity.handle == 8);
    Handle64 record_handle;
    record_handle.fromBytes(g_current_entity.handle);
    status = database->addRunObjectWithHandle(&g_bulk_run.numbered_class, &entry, impl, const_cast<ClassDescriptor*>(cls),
                                              record_handle);
    if (status != StatusOk) report_record_handle_refusal(status);
  } else {
    status = add_under_record_handle(
        database, new_handle, [&](const Handle64& h) { return database->addObjectWithHandle(&entry, object, h); });
  }
  if (status != StatusOk) return status;
  *out = ObjectId(entry);
  if (link) {
    status = list->insertBetween(list->last(), kNullId, object);
    if (status != StatusOk) return status;
  }
  // The owner is the one appended to last after the first of its entities: only the last
  // entity moves.
  if (g_bulk_run.owner_id == g_last_space_appended) g_last_entity_appended = *out;
  else note_appended_entity(*out, g_bulk_run.owner_id);
  return StatusOk;
}

// Links the pending entities at the end of the held list as one chain and closes them in turn
// (each told of its change when it was added), under the run's facts of the database; then an
// index that files entities by id takes those of a space, linked, in order.
void link_pending_entities() {
  const size_t count = g_bulk_run.pending_count;
  if (count == 0) return;
  PersistentObject* const* const impls = g_bulk_run.pending_impls;
  EntityList* list = g_bulk_run.list;
  const Status linked =
      list ? list->insertAddedChainBetween(list->last(), kNullId, g_bulk_run.pending, count, impls) : StatusNoEntityList;
  report_if_failed("insertChainBetween", linked);
  std::vector<ObjectId>& filed = g_bulk_run.to_file;
  const bool file = linked == StatusOk && g_bridge_program_hooks.index_entity_by_id && is_space(g_bulk_run.owner_id);
  if (linked != StatusOk || file) {
    for (PersistentObject* impl : std::span(impls, count)) {
      // Outside the list: no links to neighbouring entries.
      if (linked != StatusOk && (impl->flags() & kObjEntity)) static_cast<EntityImpl*>(impl)->storeLinks(nullptr, nullptr);
      if (file) filed.push_back(ObjectId(impl->idEntry()));
    }
  }
  {
    // The closes, each stretch of one class by its class's close of many; they are all of the
    // current database, the pass's (close_failed reports each failure).
    std::optional<ClosePassScope> scope;
    if (g_bulk_run.pass_taken) scope.emplace(g_bulk_run.pass);
    const PlainWritePass* const pass = g_bulk_run.pass_taken ? &g_bulk_run.pass : nullptr;
    PersistentObject* const* const run = impls;
    for (size_t i = 0; i < count;) {
      const std::type_info& type = typeid(*run[i]);
      size_t end = i + 1;
      while (end < count && typeid(*run[end]) == type) ++end;
      run[i]->closeRun(run + i, end - i, pass, close_failed);
      i = end;
    }
  }
  g_bulk_run.pending_count = 0;
  for (const ObjectId& id : filed) g_bridge_program_hooks.index_entity_by_id(id);
  filed.clear();
}

}  // namespace

void begin_bulk_append(int undrawn) {
  if (g_bulk_run.depth++ == 0) {
    g_bulk_run.undrawn = undrawn ? 1 : 0;
  }
  begin_list_member_run();
}

void end_bulk_append() {
  TR_ASSERT(g_bulk_run.depth > 0);
  if (g_bulk_run.depth == 0) return;
  end_list_member_run();
  if (--g_bulk_run.depth > 0) return;
  release_bulk_append_owner();
  if (g_bulk_run.arena) arena_close(g_bulk_run.arena);
  g_bulk_run.arena = nullptr;
  g_bulk_run.counted = 0;
}

int set_bulk_append_enabled(int enabled) {
  const int was = g_bulk_run.enabled;
  release_bulk_append_owner();
  g_bulk_run.enabled = enabled ? 1 : 0;
  return was;
}

void release_bulk_append_owner() {
  if (!g_bulk_run.owner) return;
  link_pending_entities();
  DbObjectFacade* owner = g_bulk_run.owner;
  const ObjectId last = g_bulk_run.last;
  g_bulk_run.owner = nullptr;
  g_bulk_run.block = nullptr;
  g_bulk_run.list = nullptr;
  g_bulk_run.owner_id = kNullId;
  g_bulk_run.last = kNullId;
  g_bulk_run.common_source = nullptr;
  g_bulk_run.pass_taken = 0;
  report_if_failed("owner->close()", owner->close());
  if (!last.isNull()) set_entity_iterator(reinterpret_cast<uintptr_t>(last.entry()) | kPositionAfter);
}

int bulk_append_current_to_target(AppendTarget* target, int new_handle) {
  if (!bulk_candidate(target) || !hold_bulk_owner(target->owner)) return append_current_to_target(target, new_handle);
  g_current_entity.extended_data_flags |= 2;
  // After the first of a run no entity is current: nothing to close.
  if (g_current_entity.object) close_current_entity();
  else g_current_entity_id = kNullId;
  EntityFacade* made = nullptr;
  if (!g_bulk_run.arena && ++g_bulk_run.counted >= kBulkArenaAfter && !object_heap_is_limited())
    g_bulk_run.arena = arena_create(kBulkArenaBytes);
  const EntityCommonOfRecord common = common_of_record(g_current_entity);
  const bool repeats = g_bulk_run.common_source && common == g_bulk_run.common;
  {
    ObjectArenaScope arena(g_bulk_run.arena ? g_bulk_run.arena : g_object_arena);
    if (repeats) EntityImpl::setCommonFieldsSource(g_bulk_run.common_source);
    report_if_failed("new_list_member_object(&made)", new_list_member_object(&made));
    if (repeats) EntityImpl::setCommonFieldsSource(nullptr);
  }
  TR_ASSERT(made);
  if (!made) {
    report_append_failure(1);
    return kAppendFailed;
  }
  // A record whose class turns out a marker or a complex entity goes the one-by-one way.
  const ClassDescriptor* cls = made->isA();
  PersistentObject* const made_impl = persistent_impl_of(made);
  const bool complex =
      made_impl && (made_impl->flags() & kObjEntity) && static_cast<const EntityImpl*>(made_impl)->isComplexEntity();
  if (complex || (cls != g_bulk_run.plain_class && kind_of_object(made).marker())) {
    delete_runtime_object(made);
    return append_current_to_target(target, new_handle);
  }
  Status status = cls == g_bulk_run.plain_class ? StatusOk : g_bulk_run.list->acceptsMember(made);
  if (status == StatusOk) g_bulk_run.plain_class = cls;
  // Without an index to file each entity as it comes (or with one that files them by id after
  // their chain), the entities wait to be linked as a chain.
  const bool chained = !g_bridge_program_hooks.index_current_entity ||
                       (g_bridge_program_hooks.index_entity_by_id && g_bulk_run.undrawn);
  if (!chained) link_pending_entities();
  ObjectId id;
  if (status == StatusOk) status = add_to_held_list(made, made_impl, cls, new_handle, !chained, &id);
  if (status != StatusOk) return add_failure_tail(made, status);
  // Marked once for the owner's entities: the later marks of a run would change nothing.
  if (!g_bulk_run.marked) {
    mark_drawing_modified_by_bridge(kModifiedEntities);
    g_bulk_run.marked = 1;
  }
  g_bulk_run.last = id;
  ++g_bulk_run.made;
  // The entity keeps its fields as made (unless the pager may take a closed one away): the next
  // record may take its common fields from it.
  const bool source = made_impl && (made_impl->flags() & kObjEntity) && !(made_impl->flags() & kObjPageable);
  g_bulk_run.common_source = source ? static_cast<const EntityImpl*>(made_impl) : nullptr;
  g_bulk_run.common = common;
  if (!chained) {
    // The spatial index files the current entity, open for read; its close takes the run's
    // facts of the database.
    std::optional<ClosePassScope> pass;
    if (g_bulk_run.pass_taken) pass.emplace(g_bulk_run.pass);
    adopt_appended_object(id, made);
    return 0;
  }
  // With no index to file it in, the entity is told of its change and waits to be linked and
  // closed with the others, as insertion batches do theirs: no entity is current afterwards,
  // the record keeps its id.
  // changeNotice(0) of the entity, asked of its implementation at hand.
  if (made_impl && (made_impl->flags() & kObjEntity))
    static_cast<EntityImpl*>(made_impl)->setModifiedNotify(0);
  const size_t waiting = g_bulk_run.pending_count;
  g_bulk_run.pending[waiting] = made;
  g_bulk_run.pending_impls[waiting] = made_impl;
  g_bulk_run.pending_count = waiting + 1;
  if (waiting + 1 >= kBulkChainLength) link_pending_entities();
  g_current_entity.object = nullptr;
  g_current_entity.id = id;
  g_current_entity_id = kNullId;
  g_saved_detached_id = kNullId;
  return 0;
}

int bulk_append_current_entity_to_space(int keep_handle) {
  g_space_append_target.owner = g_current_entity.sheet_space ? g_sheet_space_block_id : g_model_space_block_id;
  if (bulk_append_current_to_target(&g_space_append_target, keep_handle == 1 ? 0 : 1) != 0) return -1;
  // An entity left current is filed now; one waiting for its chain is filed after it.
  if (g_bridge_program_hooks.index_current_entity && g_current_entity.object)
    g_bridge_program_hooks.index_current_entity();
  return 0;
}

int bulk_append_current_to_block(int keep_handle) {
  return bulk_append_current_to_target(&g_block_append_target, keep_handle == 1 ? 0 : 1);
}

size_t bulk_appends_made() { return g_bulk_run.made; }

void reset_bulk_append_state() { g_bulk_run = BulkRun{}; }
TR_REGISTER_STATE_RESET(reset_bulk_append_state, kResetRankBridge)

}  // namespace tracery
