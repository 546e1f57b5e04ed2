#include "model/objects/entity_list.h"

#include <unordered_map>
#include <vector>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/entity_impl.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "platform/remembered_cast.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

// ---- Links ---------------------------------------------------------------------------------
// The links of an entity in a database are the entity's own (EntityImpl keeps them, implicit
// when they name the neighbouring id entries). The in-memory chain of entities outside a
// database lives in a store of this unit, keyed by the entity's public object, until the list
// takes its place in a database.

struct IdLinks {
  ObjectId previous;
  ObjectId next;
};
struct ObjectLinks {
  DbObjectFacade* previous = nullptr;
  DbObjectFacade* next = nullptr;
};

std::unordered_map<const DbObjectFacade*, ObjectLinks>& object_links() {
  static std::unordered_map<const DbObjectFacade*, ObjectLinks> links;
  return links;
}

EntityImpl* linked_entity(ObjectId id) { return id.isNull() ? nullptr : entity_of_id(id.entry()); }

IdLinks links_of(ObjectId id) {
  EntityImpl* entity = linked_entity(id);
  if (!entity) return IdLinks{};
  return IdLinks{ObjectId(entity->keptPreviousLink()), ObjectId(entity->keptNextLink())};
}

int id_is_erased(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased) ? 1 : 0;
}

// The neighbour of an entity whose record cannot be read (its links are in that record): the
// entity of the adjacent entry when it links back to it, as the entities of one list filed
// together do; null otherwise (the walk ends there).
IdEntry* neighbour_of_unread(IdEntry* entry, bool forward) {
  if (!entry || entry->page_cell == 0 || !id_left_in_file(entry)) return nullptr;
  const uint32_t cell = entry->page_cell + (forward ? 1u : static_cast<uint32_t>(-1));
  if (cell < 1 || cell > static_cast<uint32_t>(kIdPageEntries)) return nullptr;
  IdEntry* candidate = entry + (forward ? 1 : -1);
  const EntityImpl* neighbour = candidate->flags & kIdUnreadable ? nullptr : entity_of_id(candidate);
  if (!neighbour) return nullptr;
  return (forward ? neighbour->keptPreviousLink() : neighbour->keptNextLink()) == entry ? candidate : nullptr;
}

// The entity an id entry holds in memory, or null when the entry is forwarded or stored, holds
// no object, or its object is no entity of that id entry.
[[gnu::always_inline]] inline const EntityImpl* resident_entity(IdEntry* entry) {
  if ((entry->flags & (kIdForwarded | kIdResident)) != kIdResident || !entry->target) return nullptr;
  const auto* object = static_cast<const DbObjectFacade*>(entry->target);
  const auto* impl = static_cast<const PersistentObject*>(object->heldImpl());
  if (!impl || !(impl->flags() & kObjEntity) || impl->idEntry() != entry) return nullptr;
  return static_cast<const EntityImpl*>(impl);
}

// The entries of a chain mostly follow one another in their id page: while the walk stands on
// one, the objects of the entries some cells on are fetched ahead (the facade of the farther
// one, the implementation of the nearer one), so that the step finds its entity in the cache
// instead of waiting on its loads one after the other.
constexpr int kObjectsAhead = 16, kImplementationsAhead = 8;
[[gnu::always_inline]] inline void fetch_ahead(const IdEntry* entry, bool forward) {
  const int direction = forward ? 1 : -1;
  const auto resident_at = [&](int cells) -> const DbObjectFacade* {
    const uint32_t cell = entry->page_cell + static_cast<uint32_t>(direction * cells);
    if (entry->page_cell == 0 || cell < 1 || cell > static_cast<uint32_t>(kIdPageEntries)) return nullptr;
    const IdEntry* ahead = entry + direction * cells;
    if ((ahead->flags & (kIdForwarded | kIdResident)) != kIdResident) return nullptr;
    return static_cast<const DbObjectFacade*>(ahead->target);
  };
  if (const DbObjectFacade* far = resident_at(kObjectsAhead)) __builtin_prefetch(far);
  // The fields a step reads lie in the first 64 bytes of an entity, which may take two lines.
  if (const DbObjectFacade* near = resident_at(kImplementationsAhead)) {
    const auto* impl = reinterpret_cast<const char*>(near->heldImpl());
    __builtin_prefetch(impl);
    __builtin_prefetch(impl + 63);
  }
}


// The link an entry's entity keeps in the direction, read from the entity held in memory,
// whose walk word is set then. False, with nothing set, when the entry holds no entity of its
// own in memory.
[[gnu::noinline]] bool read_kept_link(IdEntry* entry, bool forward, IdEntry** link) {
  // A stored link the page keeps for the entry spares the read of its entity.
  if ((entry->flags & (kIdForwarded | kIdResident)) == kIdResident && id_stored_link(entry, forward, link)) return true;
  fetch_ahead(entry, forward);
  const EntityImpl* entity = resident_entity(entry);
  if (!entity) return false;
  // A word that tells less than the entity (a link stored when it was set, implicit since) is
  // brought up to date.
  const uintptr_t bits = entity->implicitLinkBits();
  const uintptr_t word = reinterpret_cast<uintptr_t>(entry->target) | bits;
  if (bits && id_walk_hint(entry) != word) set_id_walk_hint(entry, word);
  *link = entity->keptLink(forward ? 1 : -1, entry);
  if (!(bits & (forward ? 1u : 2u))) set_id_stored_link(entry, forward, *link);
  return true;
}

// The same, else read from the entity.
[[gnu::always_inline]] inline bool kept_link_of(IdEntry* entry, bool forward, IdEntry** link) {
  if (hinted_link(entry, forward, link)) [[likely]]
    return true;
  return read_kept_link(entry, forward, link);
}

// The walk's common step, inline: the id's own entry holds its entity in memory and the link it
// keeps names an entity that is not erased (or none) - what the general step answers then. With
// skip_erased, erased entities held in memory are passed over the same way, from the link each
// keeps. False, with nothing set, for anything else (forwarded or stored entries, an erased link
// that is not such an entity, an entity without an id entry), which the general step takes.
[[gnu::noinline]] bool step_in_memory(ObjectId* out, IdEntry* entry, int skip_erased, bool forward) {
  IdEntry* link = nullptr;
  if (!kept_link_of(entry, forward, &link)) return false;
  // Erased entities are passed over as their own links lead; a chain that comes back to the
  // entry it left goes to the general step, which reports it.
  for (int passed = 0; link && skip_erased; ++passed) {
    if ((link->flags & (kIdForwarded | kIdErased)) != kIdErased) {
      if (!(link->flags & kIdForwarded)) break;
      const IdEntry* final_entry = final_id_entry(link);
      if (!final_entry || !(final_entry->flags & kIdErased)) break;
      return false;
    }
    if (link == entry || passed > kIdPageEntries) return false;
    IdEntry* erased = link;
    if (!kept_link_of(erased, forward, &link)) return false;
  }
  *out = ObjectId(link);
  return true;
}

Status follow_link(ObjectId* out, ObjectId id, int skip_erased, bool forward) {
  *out = kNullId;
  if (id.isNull()) return StatusNullId;
  if (step_in_memory(out, id.entry(), skip_erased, forward)) return StatusOk;
  EntityImpl* entity = linked_entity(id);
  if (!entity) {
    IdEntry* link = neighbour_of_unread(final_id_entry(id.entry()), forward);
    // Erased neighbours are passed over from the neighbour on, as its own links lead.
    if (link && skip_erased && (final_id_entry(link)->flags & kIdErased)) return follow_link(out, ObjectId(link), 1, forward);
    *out = ObjectId(link);
    return StatusOk;
  }
  IdEntry* link = nullptr;
  const Status walked = forward ? entity->nextLink(&link, skip_erased, 0) : entity->previousLink(&link, skip_erased, 0);
  *out = ObjectId(link);
  return walked;
}

// ---- Objects ---------------------------------------------------------------------------------

int is_entity_object(const DbObjectFacade* object) {
  const PersistentObject* impl = persistent_impl_of(object);
  return impl && (impl->flags() & kObjEntity) ? 1 : 0;
}

DbObjectFacade* object_of(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || resolve_id(id.entry(), &object) != StatusOk) return nullptr;
  return object;
}

ObjectId id_of(const DbObjectFacade* object) {
  const PersistentObject* impl = persistent_impl_of(object);
  return impl ? ObjectId(impl->idEntry()) : kNullId;
}

DatabaseFacade* database_of_id(ObjectId id) {
  HandleTable* table = handle_table_of_id(final_id_entry(id.entry()));
  return table ? table->database() : nullptr;
}

// The list-leave side of the entity's display.
void tell_left_list(DbObjectFacade* object) {
  if (auto* entity = dynamic_cast<EntityFacade*>(object)) entity->showErased(0);
}

void report_close(Status status, const char* what) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

}  // namespace

EntityListOwner* list_owner_of(const DbObjectFacade* object) {
  if (!object) return nullptr;
  PersistentObject* impl = persistent_impl_of(object);
  // Of the entities only the complex ones own a list: a plain entity is answered without the
  // two class searches (the common case of every walk over a drawing).
  if (impl && (impl->flags() & kObjEntity)) {
    auto* entity = static_cast<EntityImpl*>(impl);
    if (!entity->isComplexEntity()) return nullptr;
    if (EntityListOwner* owner = entity->sequenceListOwner()) return owner;
  }
  // The others (block records above all: every append and every walk of a space asks) by
  // casts that remember their answers.
  if (auto* owner = remembered_cast<EntityListOwner>(impl)) return owner;
  return remembered_cast<EntityListOwner>(const_cast<DbObjectFacade*>(object));
}

Status entity_next_link(ObjectId* out, ObjectId id, int skip_erased) { return follow_link(out, id, skip_erased, true); }

Status entity_previous_link(ObjectId* out, ObjectId id, int skip_erased) {
  return follow_link(out, id, skip_erased, false);
}

void entity_set_next_link(ObjectId id, ObjectId next) {
  if (EntityImpl* entity = linked_entity(id)) entity->storeNextLink(next.entry());
}

void entity_set_previous_link(ObjectId id, ObjectId previous) {
  if (EntityImpl* entity = linked_entity(id)) entity->storePreviousLink(previous.entry());
}

DbObjectFacade* entity_next_object(const DbObjectFacade* entity) {
  auto& links = object_links();
  auto it = links.find(entity);
  return it == links.end() ? nullptr : it->second.next;
}

DbObjectFacade* entity_previous_object(const DbObjectFacade* entity) {
  auto& links = object_links();
  auto it = links.find(entity);
  return it == links.end() ? nullptr : it->second.previous;
}

void entity_set_next_object(const DbObjectFacade* entity, DbObjectFacade* next) {
  if (entity) object_links()[entity].next = next;
}

void entity_set_previous_object(const DbObjectFacade* entity, DbObjectFacade* previous) {
  if (entity) object_links()[entity].previous = previous;
}

void forget_entity_links(const IdEntry* entry) {
  if (EntityImpl* entity = linked_entity(ObjectId(const_cast<IdEntry*>(entry)))) {
    entity->storePreviousLink(nullptr);
    entity->storeNextLink(nullptr);
  }
}

void forget_entity_object_links(const DbObjectFacade* entity) { object_links().erase(entity); }

void reset_entity_list_state() { object_links().clear(); }
TR_REGISTER_STATE_RESET(reset_entity_list_state, kResetRankDataModel + 5)

// ---- EntityList ------------------------------------------------------------------------------

EntityList::EntityList(DbObjectFacade* owner) : ownerObject_(owner) { TR_ASSERT(owner); }

Status EntityList::acceptsMember(const DbObjectFacade* object) const {
  return is_entity_object(object) ? StatusOk : StatusWrongClass;
}

ObjectId EntityList::ownerId() const {
  TR_ASSERT(inDatabase_);
  return inDatabase_ ? owner_ : kNullId;
}

DbObjectFacade* EntityList::ownerObject() const {
  TR_ASSERT(!inDatabase_);
  if (inDatabase_) return nullptr;
  return is_entity_object(ownerObject_) ? ownerObject_ : nullptr;
}

DatabaseFacade* EntityList::database() const {
  if (inDatabase_) return database_of_id(owner_);
  return ownerObject_ ? database_of_id(id_of(ownerObject_)) : nullptr;
}

ObjectId* EntityList::firstId(ObjectId* out) const {
  *out = first_;
  return out;
}

ObjectId* EntityList::lastId(ObjectId* out) const {
  *out = last_;
  return out;
}

Status EntityList::appendNew(ObjectId* out, DbObjectFacade* object) {
  Handle64 handle;
  if (inDatabase_ && object) {
    // A refused member takes no handle.
    const Status accepted = acceptsMember(object);
    if (accepted != StatusOk) return accepted;
    if (DatabaseImpl* db = database_impl_of(database())) db->nextHandle(&handle);
  }
  return appendNewWithHandle(out, object, handle);
}

Status EntityList::appendNewWithHandle(ObjectId* out, DbObjectFacade* object, const Handle64& handle) {
  if (!object) return StatusNullObject;
  if (inDatabase_) {
    // The member rule is checked before the database takes the object, so that a refused
    // object changes nothing.
    const Status accepted = acceptsMember(object);
    if (accepted != StatusOk) return accepted;
    DatabaseImpl* db = database_impl_of(database());
    if (!db) return StatusNoDatabase;
    IdEntry* entry = nullptr;
    const Status added = db->addObjectWithHandle(&entry, object, handle);
    if (added != StatusOk) return added;
  }
  const Status appended = append(object, nullptr);
  if (appended != StatusOk) return appended;
  if (out) *out = id_of(object);
  return StatusOk;
}

Status EntityList::append(DbObjectFacade* object, IdEntry* entry) {
  if (!inDatabase_) return StatusWrongDatabase;
  if (!object) return StatusNullObject;
  const Status accepted = acceptsMember(object);
  if (accepted != StatusOk) return accepted;
  PersistentObject* impl = persistent_impl_of(object);
  if (entry) {
    report_assertion("append with an id entry", __FILE__, __LINE__);
    if (!impl->idEntry()) impl->attachIdEntry(entry);
  }
  TR_ASSERT(impl->idEntry());
  if (!impl->idEntry()) return StatusNoDatabase;
  return insertAfter(last_, object);
}

Status EntityList::insertAfter(ObjectId previous, DbObjectFacade* object) {
  if (!inDatabase_) {
    TR_REPORT_STATUS("entity list in a database", StatusNoDatabase);
    return StatusNoDatabase;
  }
  const ObjectId id = id_of(object);
  if (id.isNull()) {
    TR_REPORT_STATUS("entity with an id", StatusNoDatabase);
    return StatusNoDatabase;
  }
  ObjectId next;
  if (!previous.isNull()) {
    if (!is_entity_object(object_of(previous))) return StatusNotAnEntity;
    const Status linked = entity_next_link(&next, previous, 0);
    TR_ASSERT(linked == StatusOk);
    if (linked != StatusOk) return linked;
  } else {
    next = first_;
  }
  if (!next.isNull() && !is_entity_object(object_of(next))) return StatusNotAnEntity;
  return insertBetween(previous, next, object);
}

Status EntityList::insertBetween(ObjectId previous, ObjectId next, DbObjectFacade* object) {
  if (!inDatabase_) {
    TR_REPORT_STATUS("entity list in a database", StatusNoDatabase);
    return StatusNoDatabase;
  }
  const ObjectId id = id_of(object);
  if (id.isNull()) {
    TR_REPORT_STATUS("entity with an id", StatusNoDatabase);
    return StatusNoDatabase;
  }
  recordListChange(kListChangeInsertion, kNullId, id);
  if (!previous.isNull()) {
    entity_set_next_link(previous, id);
  } else {
    first_ = id;
  }
  if (!next.isNull()) entity_set_previous_link(next, id);
  if (EntityImpl* entity = linked_entity(id)) entity->storeLinks(previous.entry(), next.entry());
  if (previous == last_) last_ = id;
  persistent_impl_of(object)->setOwnerId(owner_);
  return StatusOk;
}

Status EntityList::insertChainBetween(ObjectId previous, ObjectId next, DbObjectFacade* const* objects,
                                      size_t count, PersistentObject* const* impls) {
  // Outside a database the chain's own step refuses it.
  for (size_t i = 0; inDatabase_ && i < count; ++i) {
    const PersistentObject* const impl = impls ? impls[i] : persistent_impl_of(objects[i]);
    if (!impl || !impl->idEntry()) {
      TR_REPORT_STATUS("entity with an id", StatusNoDatabase);
      return StatusNoDatabase;
    }
  }
  return insertAddedChainBetween(previous, next, objects, count, impls);
}

Status EntityList::insertAddedChainBetween(ObjectId previous, ObjectId next, DbObjectFacade* const* objects,
                                           size_t count, PersistentObject* const* impls) {
  if (!inDatabase_) {
    TR_REPORT_STATUS("entity list in a database", StatusNoDatabase);
    return StatusNoDatabase;
  }
  if (count == 0) return StatusOk;
  TR_ASSERT(!impls || (impls[0]->idEntry() && impls[count - 1]->idEntry()));
  recordInsertions(objects, count);
  if (impls) linkChain(previous, next, impls, count, [](PersistentObject* impl) { return impl; });
  else linkChain(previous, next, objects, count, [](DbObjectFacade* object) { return persistent_impl_of(object); });
  return StatusOk;
}

template <typename Item, typename ImplOf>
void EntityList::linkChain(ObjectId previous, ObjectId next, Item const* items, size_t count, ImplOf impl_of) {
  PersistentObject* impl = impl_of(items[0]);
  const ObjectId first(impl->idEntry()), last(impl_of(items[count - 1])->idEntry());
  if (!previous.isNull()) {
    entity_set_next_link(previous, first);
  } else {
    first_ = first;
  }
  if (!next.isNull()) entity_set_previous_link(next, last);
  IdEntry* before = previous.entry();
  for (size_t i = 0; i < count; ++i) {
    PersistentObject* const following = i + 1 < count ? impl_of(items[i + 1]) : nullptr;
    IdEntry* const own = impl->idEntry();
    IdEntry* const after = following ? following->idEntry() : next.entry();
    if (impl->flags() & kObjEntity) static_cast<EntityImpl*>(impl)->storeLinks(before, after);
    impl->setOwnerId(owner_);
    before = own;
    impl = following;
  }
  if (previous == last_) last_ = last;
}

Status EntityList::insertEachAfter(const ObjectId* previous, DbObjectFacade* const* objects, size_t count,
                                   void (*linked)(void* context, size_t index), void* context) {
  if (!inDatabase_) {
    TR_REPORT_STATUS("entity list in a database", StatusNoDatabase);
    return StatusNoDatabase;
  }
  if (count == 0) return StatusOk;
  // Everything insertAfter checks, checked for the whole batch before anything changes: the
  // entity after a previous one is the one there now, or one of the batch (an entity). The
  // entities found are kept for the links.
  std::vector<EntityImpl*> entities(count), before(count);
  for (size_t i = 0; i < count; ++i) {
    PersistentObject* impl = persistent_impl_of(objects[i]);
    if (!impl || !impl->idEntry()) {
      TR_REPORT_STATUS("entity with an id", StatusNoDatabase);
      return StatusNoDatabase;
    }
    if (!(impl->flags() & kObjEntity)) return StatusNotAnEntity;
    entities[i] = static_cast<EntityImpl*>(impl);
    if (previous[i].isNull()) {
      if (!first_.isNull() && !linked_entity(first_)) return StatusNotAnEntity;
      continue;
    }
    before[i] = linked_entity(previous[i]);
    if (!before[i] || before[i]->ownerId() != owner_) return StatusNotAnEntity;
    // The entity after the place is mostly the next place, which the next step checks.
    IdEntry* const next = before[i]->keptNextLink();
    const bool next_place = i + 1 < count && previous[i + 1].entry() == next;
    if (next && !next_place && !linked_entity(ObjectId(next))) return StatusNotAnEntity;
  }
  recordInsertions(objects, count);
  for (size_t i = 0; i < count; ++i) {
    IdEntry* const id = entities[i]->idEntry();
    ObjectId next;
    if (before[i]) {
      next = ObjectId(before[i]->keptNextLink());
      before[i]->storeNextLink(id);
    } else {
      next = first_;
      first_ = ObjectId(id);
    }
    EntityImpl* const after = i + 1 < count && previous[i + 1] == next ? before[i + 1] : linked_entity(next);
    if (after) after->storePreviousLink(id);
    entities[i]->storeLinks(previous[i].entry(), next.entry());
    if (previous[i] == last_) last_ = ObjectId(id);
    entities[i]->setOwnerId(owner_);
    if (linked) linked(context, i);
  }
  return StatusOk;
}

Status EntityList::remove(ObjectId id) {
  if (!inDatabase_) {
    TR_REPORT_STATUS("entity list in a database", StatusNoDatabase);
    return StatusNoDatabase;
  }
  DbObjectFacade* entity = nullptr;
  const Status opened = open_object_live(&entity, id, 0, 1);
  if (opened != StatusOk) {
    TR_REPORT_STATUS("open_object_live(&entity, id, 0, 1)", opened);
    return opened;
  }
  TR_ASSERT(entity);
  tell_left_list(entity);
  const IdLinks links = links_of(id);
  recordListChange(kListChangeRemoval, links.previous, id);
  if (links.previous.isNull() && id == first_) first_ = links.next;
  if (links.next.isNull() && id == last_) last_ = links.previous;
  if (!links.previous.isNull()) entity_set_next_link(links.previous, links.next);
  if (!links.next.isNull()) entity_set_previous_link(links.next, links.previous);
  report_close(entity->close(), "entity->close()");
  return StatusOk;
}

Status EntityList::unlinkUnreadable(ObjectId id) {
  if (!inDatabase_) return StatusNoDatabase;
  if (id.isNull()) return StatusNullId;
  ObjectId previous, next;
  follow_link(&previous, id, 0, false);
  follow_link(&next, id, 0, true);
  recordListChange(kListChangeRemoval, previous, id);
  if (id == first_) first_ = next;
  if (id == last_) last_ = previous;
  if (!previous.isNull()) entity_set_next_link(previous, next);
  if (!next.isNull()) entity_set_previous_link(next, previous);
  return StatusOk;
}

Status EntityList::removeAll() {
  while (!last_.isNull()) {
    const ObjectId before = last_;
    const Status removed = remove(last_);
    if (removed != StatusOk || last_ == before) break;
  }
  first_ = kNullId;
  last_ = kNullId;
  return StatusOk;
}

Status EntityList::clear() {
  first_ = kNullId;
  last_ = kNullId;
  firstObject_ = nullptr;
  lastObject_ = nullptr;
  return StatusOk;
}

Status EntityList::recordListChange(int16_t operation, ObjectId previous, ObjectId id) {
  return recordListChanges(operation, previous, &id, nullptr, 1);
}

Status EntityList::recordInsertions(DbObjectFacade* const* objects, size_t count) {
  return recordListChanges(kListChangeInsertion, kNullId, nullptr, objects, count);
}

// One record per entity (its id, or the id of objects[i]).
Status EntityList::recordListChanges(int16_t operation, ObjectId previous, const ObjectId* ids,
                                     DbObjectFacade* const* objects, size_t count) {
  DbObjectFacade* owner = object_of(owner_);
  PersistentObject* impl = persistent_impl_of(owner);
  if (!impl) {
    TR_REPORT_STATUS("resolve the list's owner", StatusNoObject);
    return StatusNoObject;
  }
  // A cancel puts the list back from its own records: nothing to record. So does an undo
  // replay, but while the core's undo walks (writing into the redo journal) the change it makes
  // is recorded, so that a redo can link the entity in again where it was.
  if (impl->flags() & kObjCancelling) return StatusOk;
  if ((impl->flags() & kObjUndoing) && selected_undo_journal() != 1) return StatusOk;
  bool opened_here = false;
  if (!impl->isWriteEnabled()) {
    const Status opened = impl->open(1, 1, 1);
    if (opened != StatusOk) {
      TR_REPORT_STATUS("open the list's owner for write", opened);
      return opened;
    }
    opened_here = true;
  }
  TR_ASSERT(impl->isWriteEnabled());
  Status result = StatusOk;
  if (impl->isRecording() && !(impl->flags() & (kObjUndoOff | kObjNew | kObjTransactionHeld))) {
    const auto* const owner_class = owner->isA();
    // Each change is a record of its own (the modify announcement starts it).
    for (size_t i = 0; i < count; ++i) {
      impl->beginModify(0, 1, kUndoKindImage);
      UndoRecorder* recorder = impl->undoRecorder();
      TR_ASSERT(recorder);
      if (!recorder) break;
      ObjectId id = ids ? ids[i] : id_of(objects[i]);
      write_undo_class(recorder, owner_class);
      recorder->writeInt16(operation);
      if (operation == kListChangeRemoval) recorder->writeWeakRef(&previous);
      recorder->writeWeakRef(&id);
      result = recorder->status();
      if (result != StatusOk) {
        TR_REPORT_STATUS("list-change undo record", result);
        break;
      }
    }
  }
  if (IdEntry* entry = final_id_entry(owner_.entry())) entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
  if (opened_here) report_close(impl->close(), "close the list's owner");
  return result;
}

Status EntityList::setDisplayed(int flag, int propagate) {
  if (!inDatabase_) {
    if (flag) {
      TR_REPORT_STATUS("entity list in a database", StatusNoDatabase);
      return StatusNoDatabase;
    }
    displayed_ = 0;
    return StatusOk;
  }
  if ((flag ? 1 : 0) == displayed_) return StatusOk;
  if (IdEntry* entry = final_id_entry(owner_.entry())) {
    TR_ASSERT(entry->flags & kIdResident);
    entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
  }
  // Showing and hiding each entity's display belongs to the entity classes; until they exist
  // the flag alone is kept, and propagate walks nothing.
  (void)propagate;
  displayed_ = flag ? 1 : 0;
  return StatusOk;
}

Status EntityList::setOwner(ObjectId owner) {
  if (inDatabase_) {
    if (owner == owner_) return StatusOk;
    if (database_of_id(owner) == database_of_id(owner_)) {
      owner_ = owner;
      return StatusOk;
    }
    report_assertion("owner in the list's database", __FILE__, __LINE__);
    return StatusWrongDatabase;
  }
  TR_ASSERT(!owner.isNull());
  if (owner.isNull()) return StatusNullId;
  DatabaseImpl* db = database_impl_of(database_of_id(owner));
  if (!db) return StatusNoDatabase;

  DbObjectFacade* previous_object = nullptr;
  ObjectId previous_id;
  DbObjectFacade* object = firstObject_;
  while (object) {
    DbObjectFacade* next_object = entity_next_object(object);
    Handle64 handle;
    db->nextHandle(&handle);
    IdEntry* entry = nullptr;
    const Status added = db->addObjectWithHandle(&entry, object, handle);
    if (added != StatusOk) {
      // The pointer chain is untouched by the conversion: the list stays outside the database
      // as it was, and the id links given to the objects converted so far are taken back (they
      // keep their ids in the database).
      for (DbObjectFacade* o = firstObject_; o != object; o = entity_next_object(o)) forget_entity_links(id_of(o).entry());
      first_ = kNullId;
      return added;
    }
    const ObjectId id(entry);
    persistent_impl_of(object)->setOwnerId(owner);
    entity_set_previous_link(id, previous_id);
    entity_set_next_link(id, kNullId);
    if (!previous_id.isNull()) {
      entity_set_next_link(previous_id, id);
    } else {
      first_ = id;
    }
    if (previous_object) report_close(previous_object->close(), "previous_object->close()");
    previous_object = object;
    previous_id = id;
    object = next_object;
  }
  for (DbObjectFacade* o = firstObject_; o;) {
    DbObjectFacade* next = entity_next_object(o);
    forget_entity_object_links(o);
    o = next;
  }
  last_ = previous_id;
  if (previous_object) report_close(previous_object->close(), "previous_object->close()");
  firstObject_ = nullptr;
  lastObject_ = nullptr;
  owner_ = owner;
  ownerObject_ = nullptr;
  inDatabase_ = 1;
  return StatusOk;
}

Status EntityList::write(Serializer* filer) const {
  if (!inDatabase_) {
    report_assertion("inDatabase", __FILE__, __LINE__);
    filer->setStatus(StatusNoDatabase);
    return StatusNoDatabase;
  }
  const int kind = filer->kind();
  if (kind == kSerializerKindUndo || kind == kSerializerKindIdMapping) {
    filer->writeWeakRef(&first_);
    return filer->writeWeakRef(&last_);
  }
  if (kind == kSerializerKindPageFile) {
    filer->writeBool(displayed_);
    filer->writeWeakRef(&first_);
    return filer->writeWeakRef(&last_);
  }
  IdList listed;
  ObjectId first_live;
  ObjectId last_live;
  ObjectId id = first_;
  if (!id.isNull() && id_is_erased(id)) entity_next_link(&id, id, 1);
  while (!id.isNull()) {
    if (first_live.isNull()) first_live = id;
    last_live = id;
    const Status added = listed.add(id, kReferenceOwningStrong);
    if (added != StatusOk) return filer->setStatus(added);
    if (id == last_) break;
    entity_next_link(&id, id, 1);
  }
  filer->writeWeakRef(&first_live);
  filer->writeWeakRef(&last_live);
  if (filer->status() != StatusOk) return filer->status();
  return filer->mergeIdList(&listed);
}

Status EntityList::read(Serializer* filer) {
  TR_ASSERT(inDatabase_);
  if (filer->kind() == kSerializerKindPageFile) filer->readBool(&displayed_);
  filer->readWeakRef(&first_);
  filer->readWeakRef(&last_);
  return filer->status();
}

Status EntityList::appendInMemory(DbObjectFacade* object) {
  if (inDatabase_) return StatusWrongDatabase;
  if (!object) return StatusNullObject;
  const Status accepted = acceptsMember(object);
  if (accepted != StatusOk) return accepted;
  entity_set_previous_object(object, lastObject_);
  entity_set_next_object(object, nullptr);
  if (lastObject_) {
    entity_set_next_object(lastObject_, object);
  } else {
    firstObject_ = object;
  }
  lastObject_ = object;
  if (PersistentObject* impl = persistent_impl_of(object)) {
    if (auto* entity = dynamic_cast<EntityImpl*>(impl)) entity->setOwnerObject(ownerObject_);
  }
  return StatusOk;
}

Status EntityList::removeInMemory(DbObjectFacade* object) {
  if (inDatabase_) {
    TR_REPORT_STATUS("entity list outside a database", StatusWrongDatabase);
    return StatusWrongDatabase;
  }
  if (!object) return StatusNullObject;
  DbObjectFacade* previous = entity_previous_object(object);
  DbObjectFacade* next = entity_next_object(object);
  if (previous) entity_set_next_object(previous, next);
  if (next) entity_set_previous_object(next, previous);
  if (firstObject_ == object) firstObject_ = next;
  if (lastObject_ == object) lastObject_ = previous;
  forget_entity_object_links(object);
  return StatusOk;
}

// ---- Typed lists -----------------------------------------------------------------------------

Status BlockEntityList::acceptsMember(const DbObjectFacade* object) const {
  if (!is_entity_object(object)) return StatusWrongClass;
  return is_subentity_kind(object) || is_marker_entity(object) ? StatusWrongClass : StatusOk;
}

Status VertexList::acceptsMember(const DbObjectFacade* object) const {
  if (!object) return StatusWrongClass;
  if (is_kind_of(object, g_vertex_class_desc)) return StatusOk;
  return object->isA() == g_polyface_face_record_class_desc ? StatusOk : StatusWrongClass;
}

Status VertexList::append(DbObjectFacade* object, IdEntry* entry) {
  const Status appended = EntityList::append(object, entry);
  if (appended == StatusOk) persistent_impl_of(object)->setOwnerId(owner_);
  return appended;
}

Status VertexList::insertWithHandle(ObjectId* out, ObjectId previous, DbObjectFacade* object, const Handle64& handle) {
  TR_ASSERT(acceptsMember(object) == StatusOk);
  if (acceptsMember(object) != StatusOk) return StatusWrongClass;
  if (!inDatabase_) return StatusWrongDatabase;
  DatabaseImpl* db = database_impl_of(database());
  if (!db) return StatusNoDatabase;
  IdEntry* entry = nullptr;
  const Status added = db->addObjectWithHandle(&entry, object, handle);
  if (added != StatusOk) return added;
  const Status inserted = insertAfter(previous, object);
  if (inserted == StatusOk && out) *out = ObjectId(entry);
  return inserted;
}

Status AttributeList::acceptsMember(const DbObjectFacade* object) const {
  return is_kind_of(object, g_attribute_class_desc) ? StatusOk : StatusWrongClass;
}

Status AttributeList::append(DbObjectFacade* object, IdEntry* entry) {
  const Status appended = EntityList::append(object, entry);
  if (appended == StatusOk) persistent_impl_of(object)->setOwnerId(owner_);
  return appended;
}

Status apply_list_change_undo(EntityList* list, Serializer* filer) {
  if (!list || !filer) return StatusNullObject;
  int16_t operation = 0;
  filer->readInt16(&operation);
  ObjectId previous;
  ObjectId id;
  if (operation == kListChangeRemoval) filer->readWeakRef(&previous);
  filer->readWeakRef(&id);
  if (filer->status() != StatusOk) return filer->status();
  if (operation == kListChangeRemoval) {
    DbObjectFacade* entity = object_of(id);
    if (!entity) return StatusNoObject;
    return list->insertAfter(previous, entity);
  }
  if (operation == kListChangeInsertion) return list->remove(id);
  report_assertion("list-change operation", __FILE__, __LINE__);
  return StatusInvalidInput;
}

// ---- ObjectIterator --------------------------------------------------------------------------

void ObjectIterator::start(const EntityList* list, int no_position) {
  state_ = 0;
  current_ = kNullId;
  currentObject_ = nullptr;
  if (!list) {
    inDatabase_ = 0;
    owner_ = kNullId;
    ownerObject_ = nullptr;
    return;
  }
  inDatabase_ = list->inDatabase();
  if (inDatabase_) {
    owner_ = list->ownerId();
    ownerObject_ = nullptr;
    if (!no_position) current_ = list->first();
  } else {
    owner_ = kNullId;
    ownerObject_ = list->ownerObject();
    if (!no_position) currentObject_ = list->firstObject();
  }
}

void ObjectIterator::startOnId(ObjectId owner, int no_position) {
  DbObjectFacade* object = object_of(owner);
  EntityListOwner* list_owner = list_owner_of(object);
  start(list_owner ? list_owner->ownedEntityList() : nullptr, no_position);
}

const EntityList* ObjectIterator::listOfOwner() const {
  EntityListOwner* owner = list_owner_of(object_of(owner_));
  return owner ? owner->ownedEntityList() : nullptr;
}

void ObjectIterator::seek(ObjectId id) {
  if (id.isNull()) {
    report_assertion("seek to a null id", __FILE__, __LINE__);
    return;
  }
  inDatabase_ = 1;
  currentObject_ = nullptr;
  ownerObject_ = nullptr;
  IdEntry* entry = final_id_entry(id.entry());
  const bool lock_here = entry && !(entry->flags & kIdLocked);
  DbObjectFacade* object = lock_here ? lock_id_entry(entry) : object_of(id);
  const bool locked = lock_here && entry && (entry->flags & kIdLocked);
  if (!is_entity_object(object)) {
    state_ = 0;
    current_ = kNullId;
  } else {
    const ClassDescriptor* cls = object->isA();
    owner_ = persistent_impl_of(object)->ownerId();
    if (cls == g_block_begin_class_desc) {
      state_ = 1;
      current_ = kNullId;
    } else if (cls == g_sequence_end_class_desc || cls == g_block_end_class_desc) {
      state_ = 2;
      current_ = kNullId;
    } else {
      state_ = 0;
      current_ = id;
    }
  }
  if (locked) unlock_id_entry(entry);
}

void ObjectIterator::seekObject(DbObjectFacade* entity) {
  if (!entity) {
    report_assertion("seek to a null entity", __FILE__, __LINE__);
    return;
  }
  if (is_marker_entity(entity)) report_assertion("seek to a marker entity", __FILE__, __LINE__);
  state_ = 0;
  const ObjectId id = id_of(entity);
  if (!id.isNull()) {
    inDatabase_ = 1;
    owner_ = persistent_impl_of(entity)->ownerId();
    ownerObject_ = nullptr;
    current_ = id;
    currentObject_ = nullptr;
  } else {
    inDatabase_ = 0;
    auto* impl = dynamic_cast<EntityImpl*>(persistent_impl_of(entity));
    ownerObject_ = impl ? impl->ownerObject() : nullptr;
    owner_ = kNullId;
    current_ = kNullId;
    currentObject_ = entity;
  }
}

ObjectId ObjectIterator::stepOn(int backward, int skip_erased) {
  if (state_ == 0 && inDatabase_ && !current_.isNull() && !owner_.isNull()) {
    ObjectId link;
    if (step_in_memory(&link, current_.entry(), skip_erased, !backward)) {
      current_ = link;
      return link;
    }
  }
  return stepAnyway(backward, skip_erased);
}

ObjectId ObjectIterator::stepAnyway(int backward, int skip_erased) {
  if (!inDatabase_) {
    TR_REPORT_STATUS("iterator over a database list", StatusWrongDatabase);
    return kNullId;
  }
  bool from_marker = false;
  if (state_ != 0) {
    const bool goes_on = (state_ == 1 && !backward) || (state_ == 2 && backward);
    if (!goes_on) {
      state_ = 0;
      current_ = kNullId;
      return kNullId;
    }
    EntityListOwner* owner = list_owner_of(object_of(owner_));
    const EntityList* list = owner ? owner->ownedEntityList() : nullptr;
    if (!list) {
      if (state_ == 1 && owner && !owner->endMarkerId().isNull()) {
        state_ = 2;
      } else if (state_ == 2 && owner && !owner->beginMarkerId().isNull()) {
        state_ = 1;
      } else {
        state_ = 0;
      }
      current_ = kNullId;
      return current();
    }
    // Off the marker onto the list, before its first (forward) or after its last (backward).
    state_ = 0;
    current_ = kNullId;
    from_marker = true;
  }
  if (owner_.isNull()) return kNullId;
  if (current_.isNull()) {
    const EntityList* list = listOfOwner();
    if (!list) return kNullId;
    ObjectId end = backward ? list->last() : list->first();
    if (!end.isNull() && skip_erased && id_is_erased(end)) {
      if (backward) {
        entity_previous_link(&end, end, 1);
      } else {
        entity_next_link(&end, end, 1);
      }
    }
    if (backward || from_marker) {
      current_ = end;
      return current_;
    }
    return kNullId;
  }
  ObjectId link;
  const Status followed =
      backward ? entity_previous_link(&link, current_, skip_erased) : entity_next_link(&link, current_, skip_erased);
  if (followed != StatusOk) TR_REPORT_STATUS("entity link", followed);
  current_ = link;
  return current_;
}

ObjectId ObjectIterator::current() const {
  if (!inDatabase_) {
    TR_REPORT_STATUS("iterator over a database list", StatusWrongDatabase);
    return kNullId;
  }
  if (state_ == 0) return current_;
  EntityListOwner* owner = list_owner_of(object_of(owner_));
  if (!owner) return kNullId;
  return state_ == 2 ? owner->endMarkerId() : owner->beginMarkerId();
}

DbObjectFacade* ObjectIterator::stepInMemory(int backward) {
  if (inDatabase_) {
    TR_REPORT_STATUS("iterator over an in-memory chain", StatusWrongDatabase);
    return nullptr;
  }
  TR_ASSERT(!backward);
  if (currentObject_) currentObject_ = entity_next_object(currentObject_);
  return currentObject_;
}

DbObjectFacade* ObjectIterator::currentInMemory() const {
  TR_ASSERT(state_ == 0);
  if (inDatabase_) {
    TR_REPORT_STATUS("iterator over an in-memory chain", StatusWrongDatabase);
    return nullptr;
  }
  return currentObject_;
}

}  // namespace tracery
