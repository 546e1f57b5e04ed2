#include "model/objects/deep_clone.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_impl.h"
#include "model/objects/extended_data.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "serialization/forwarding_serializer.h"
#include "serialization/serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kAnonymousCopyName = "*COPY";

namespace {

// A memory serializer of the references-only kind that writes every id translated through a
// map, so that an object filed into it and read back holds the translated ids.
class TranslatingSerializer : public MemorySerializer {
 public:
  explicit TranslatingSerializer(const IdMapFacade* map) : map_(map) {}
  int kind() const override { return kSerializerKindIdMapping; }
  Status writeOwningStrongRef(const ObjectId* id) override {
    const ObjectId t = translated(id);
    return MemorySerializer::writeOwningStrongRef(&t);
  }
  Status writeOwningWeakRef(const ObjectId* id) override {
    const ObjectId t = translated(id);
    return MemorySerializer::writeOwningWeakRef(&t);
  }
  Status writeStrongRef(const ObjectId* id) override {
    const ObjectId t = translated(id);
    return MemorySerializer::writeStrongRef(&t);
  }
  Status writeWeakRef(const ObjectId* id) override {
    const ObjectId t = translated(id);
    return MemorySerializer::writeWeakRef(&t);
  }

 private:
  ObjectId translated(const ObjectId* id) const { return id ? map_->translate(*id) : kNullId; }
  const IdMapFacade* map_;
};

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

// Gets rid of a copy whose making failed: closed, out of its id entry, deleted.
void discard_copy(DbObjectFacade* copy) {
  PersistentObject* impl = persistent_impl_of(copy);
  if (impl) {
    if (impl->idEntry()) impl->detachIdEntry();
    if (impl->isOpen()) impl->quickClose();
  }
  delete_runtime_object(copy);
}

BlockRecordImpl* block_record_of(DbObjectFacade* object) {
  return dynamic_cast<BlockRecordImpl*>(persistent_impl_of(object));
}

ObjectId id_of_object(const PersistentObject* object) { return object ? ObjectId(object->idEntry()) : kNullId; }

Status copy_under_owner_hook(DbObjectFacade* object, DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map,
                             int flag) {
  return deep_clone_object(object, owner, copy, map, flag);
}

Status copy_to_other_database_hook(DbObjectFacade* object, RuntimeObject* owner, DbObjectFacade** copy,
                                   IdMapFacade* map, int flag) {
  return clone_object_into_database(object, owner, copy, map, flag);
}

// Clones the object at one id with an owner (its public copy operation of the given form); its
// copy, when one was made, is closed.
Status clone_collected(ObjectId id, RuntimeObject* owner, IdMapFacade* map, bool into_database) {
  DbObjectFacade* object = nullptr;
  Status status = open_object(&object, id, 0, 0);
  if (status != StatusOk) return status;
  DbObjectFacade* copy = nullptr;
  if (into_database) {
    status = object->copyToOtherDatabase(owner, &copy, map, 0);
  } else {
    status = object->copyUnderOwner(dynamic_cast<DbObjectFacade*>(owner), &copy, map, 0);
  }
  report_if_failed("close a cloned object", object->close());
  // A moved object is its own copy: closed once.
  if (copy && copy != object) report_if_failed("close a copy", copy->close());
  return status;
}

// Open exactly once: one read open, or a write or notify open alone.
bool opened_once(const PersistentObject* object) {
  const uint32_t f = object->flags();
  const int opens = object->readCount() + ((f & kObjWriteOpen) ? 1 : 0) + ((f & kObjNotifyOpen) ? 1 : 0);
  return opens == 1;
}

// An object moves into the destination instead of being copied when the map's kind allows it,
// it is open only by the clone, it lies in another database than the destination, it has no
// pending undo record (its image would be lost) and, for an entity, nothing displays it.
bool moves_instead_of_copying(const PersistentObject* src, const IdMapFacade* map, DatabaseFacade* destination,
                              DbObjectFacade* owner_object, int primary) {
  if (map->copyContext() != kCloneKindMoveAllowed || !owner_object) return false;
  // A block record takes entities only: anything else is refused as a copy would be.
  if (primary && block_record_of(owner_object) && !dynamic_cast<const EntityImpl*>(src)) return false;
  if (!src->idEntry() || src->database() == destination || src->undoState() != 0) return false;
  if (const auto* entity = dynamic_cast<const EntityImpl*>(src); entity && entity->displayEntry()) return false;
  return opened_once(src);
}

// A moving entity leaves the entity list of its owner, unless the owner itself was cloned or
// moved through the map (the owner's translated list then names the moved entity).
Status leave_source_owner(PersistentObject* src, const IdMapFacade* map) {
  if (!dynamic_cast<EntityImpl*>(src)) return StatusOk;
  const ObjectId owner_id = src->ownerId();
  if (owner_id.isNull()) return StatusOk;
  IdPair owner_pair(owner_id, kNullId, 0, 0, 0);
  if (map->lookup(&owner_pair) && owner_pair.isCloned()) return StatusOk;
  DbObjectFacade* owner = nullptr;
  Status status = open_object(&owner, owner_id, 1, 0);
  if (status != StatusOk) return status;
  if (BlockRecordImpl* block = block_record_of(owner)) status = block->removeEntity(ObjectId(src->idEntry()));
  report_if_failed("close the owner a moved entity leaves", owner->close());
  return status;
}

// The move form: the source itself leaves its database, becomes new, and the destination adds
// it under a new id; the old id is forwarded to the new one, so that what still names the
// old id reaches the moved object.
Status move_object(PersistentObject* src, DatabaseFacade* destination, IdMapFacade* map, Serializer* s,
                   int32_t start, int primary) {
  // The record filed here is what the collecting serializer walks for owned or referenced ids.
  Status status = src->writeBinary(s);
  if (status == StatusOk) status = s->seek(start, 0);
  if (status == StatusOk) status = leave_source_owner(src, map);
  if (status != StatusOk) {
    TR_REPORT_STATUS("move an object", status);
    return status;
  }
  IdEntry* old_entry = src->idEntry();
  src->detachIdEntry();
  src->resetToNew();
  ObjectId new_id;
  status = destination->databaseImpl()->addObject(&new_id, src->publicObject());
  if (status != StatusOk) {
    TR_REPORT_STATUS("add a moved object", status);
    // Back under its old id, so that the object is not lost.
    src->attachIdEntry(old_entry);
    return status;
  }
  status = map->assign(IdPair(ObjectId(old_entry), new_id, 1, primary, primary));
  if (status != StatusOk) {
    TR_REPORT_STATUS("pair a moved object", status);
    return status;
  }
  status = forward_id(old_entry, new_id.entry(), 1);
  if (status != StatusOk) {
    TR_REPORT_STATUS("forward the id of a moved object", status);
    return status;
  }
  if (primary) status = src->setOwnerId(kNullId);
  return status;
}

// What the copy and the moved object share: the close hook held back until the clone ends,
// then the owner: a primary copy into a block record is appended to it, a primary copy into
// anything else is left for its owner to store; a copy that is not primary takes the owner
// object or the source's owner (a moved object keeps its old owner id, which the translation
// at the end of the clone maps).
Status finish_copy(DbObjectFacade* copy, PersistentObject* src, DbObjectFacade* owner_object, int primary,
                   bool moved, DbObjectFacade** out) {
  PersistentObject* copy_impl = persistent_impl_of(copy);
  copy_impl->setFlags(kObjNoCloseHook);
  Status status = StatusOk;
  if (primary) {
    if (BlockRecordImpl* block = owner_object ? block_record_of(owner_object) : nullptr) {
      if (!dynamic_cast<EntityImpl*>(copy_impl)) {
        report_if_failed("close a copy that is no entity", copy->close());
        return StatusWrongClass;
      }
      status = block->linkEntity(copy);
    } else {
      // The owner (a table, a dictionary, a database) stores the copy itself; a record filed
      // with its header may have brought the source's owner along.
      status = copy_impl->setOwnerId(kNullId);
    }
  } else if (!moved) {
    const ObjectId new_owner = owner_object ? id_of_object(persistent_impl_of(owner_object)) : src->ownerId();
    status = copy_impl->setOwnerId(new_owner);
  }
  if (status != StatusOk) {
    if (!moved) report_if_failed("close a copy", copy->close());
    return status;
  }
  *out = copy;
  return StatusOk;
}

}  // namespace

// ---- One object ---------------------------------------------------------------------------

Status clone_one_object(DbObjectFacade* source, RuntimeObject* owner, DbObjectFacade** out, IdMapFacade* map,
                        Serializer* s, int primary) {
  if (out) *out = nullptr;
  PersistentObject* src = persistent_impl_of(source);
  if (!src || !out || !map || !map->impl() || !s) return StatusNullObject;
  const int32_t start = s->tell();
  const ObjectId source_id = id_of_object(src);
  IdPair known(source_id, kNullId, 0, 0, 0);
  if (!source_id.isNull() && map->lookup(&known)) return StatusOk;

  auto* owner_database = dynamic_cast<DatabaseFacade*>(owner);
  auto* owner_object = owner_database ? nullptr : dynamic_cast<DbObjectFacade*>(owner);
  DatabaseFacade* destination = owner_database;
  if (!destination && owner_object) {
    PersistentObject* owner_impl = persistent_impl_of(owner_object);
    destination = owner_impl ? owner_impl->database() : nullptr;
    TR_ASSERT(destination != nullptr);
  }
  if (!destination || !destination->databaseImpl()) return StatusNotDbObject;

  if (moves_instead_of_copying(src, map, destination, owner_object, primary)) {
    const Status moved = move_object(src, destination, map, s, start, primary);
    if (moved != StatusOk) return moved;
    return finish_copy(source, src, owner_object, primary, true, out);
  }

  RuntimeObject* made = source->isA() ? source->isA()->create() : nullptr;
  auto* copy = dynamic_cast<DbObjectFacade*>(made);
  if (!copy) {
    delete_runtime_object(made);
    return StatusOutOfMemory;
  }
  PersistentObject* copy_impl = persistent_impl_of(copy);
  ObjectId copy_id;
  Status status = copy_impl ? destination->databaseImpl()->addObject(&copy_id, copy) : StatusOutOfMemory;
  if (status == StatusOk) status = src->writeBinary(s);
  if (status == StatusOk) status = s->seek(start, 0);
  if (status == StatusOk) status = copy_impl->readBinary(s);
  if (status == StatusOk) status = map->assign(IdPair(source_id, copy_id, 1, primary, owner_object != nullptr));
  if (status == StatusOk) status = s->seek(start, 0);
  if (status != StatusOk) {
    TR_REPORT_STATUS("clone an object", status);
    discard_copy(copy);
    return status;
  }
  return finish_copy(copy, src, owner_object, primary, false, out);
}

Status deep_clone_object(DbObjectFacade* source, DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map,
                         int primary) {
  if (copy) *copy = nullptr;
  IdCollectingSerializerFacade collector;
  IdCollectingSerializer* s = collector.impl();
  if (!s) return StatusOutOfMemory;
  Status status = clone_one_object(source, owner, copy, map, s, primary);
  if (status != StatusOk || !*copy) return status;
  while (s->hasOwnedIds() == 1) {
    ObjectId id;
    s->nextOwnedId(&id);
    if (id.isNull()) continue;
    status = clone_collected(id, *copy, map, false);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

Status clone_object_into_database(DbObjectFacade* source, RuntimeObject* owner_or_database, DbObjectFacade** copy,
                                  IdMapFacade* map, int primary) {
  if (copy) *copy = nullptr;
  IdCollectingSerializerVariantFacade collector;
  auto* s = dynamic_cast<IdCollectingSerializerVariant*>(collector.impl());
  if (!s) return StatusOutOfMemory;
  // Taken before the clone: a moved source is in the destination afterwards, under a new id.
  PersistentObject* src = persistent_impl_of(source);
  DatabaseFacade* home = src ? src->database() : nullptr;
  const ObjectId source_id = id_of_object(src);
  Status status = clone_one_object(source, owner_or_database, copy, map, s, primary);
  if (status != StatusOk || !*copy) return status;
  while (s->hasStrongIds() == 1) {
    ObjectId id;
    s->nextStrongId(&id);
    if (id.isNull() || database_of_id(id) != home) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) continue;
    const bool owned = persistent_impl_of(object)->ownerId() == source_id;
    report_if_failed("close a referenced object", object->close());
    RuntimeObject* owner = owned ? static_cast<RuntimeObject*>(*copy) : persistent_impl_of(*copy)->database();
    status = clone_collected(id, owner, map, true);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

// ---- Translation --------------------------------------------------------------------------

Status translate_object_references(PersistentObject* object, IdMapFacade* map, int keep_owner, int translate_extended,
                                   int owner_given) {
  if (!object || !map || !map->impl()) return StatusNullObject;
  if (!keep_owner && !owner_given) {
    const ObjectId owner = object->ownerId();
    if (!owner.isNull()) {
      IdPair pair(owner, kNullId, 0, 0, 0);
      if (!map->lookup(&pair)) return StatusNotOwned;
      object->setOwnerId(pair.value);
    }
  }
  TranslatingSerializer s(map);
  Status status = object->writeBinary(&s);
  if (status == StatusOk) status = s.seek(0, 0);
  if (status == StatusOk) status = object->readBinary(&s);
  if (status != StatusOk) return status;
  status = object->translateHeldReferences(map);
  if (status != StatusOk) return status;
  // The references-only filing passes extended data by: its applications and handles are
  // translated by the list itself.
  if (translate_extended) {
    if (auto* list = dynamic_cast<ExtendedDataList*>(object->extendedData())) {
      status = list->translateReferences(map);
      if (status != StatusOk) return status;
    }
  }
  // A copy that its owner's list appended has its links from the list; any other copy came
  // with the source's links, which name the source's neighbours.
  if (!keep_owner) {
    if (auto* entity = dynamic_cast<EntityImpl*>(object)) {
      IdEntry* previous = entity->keptPreviousLink();
      IdEntry* next = entity->keptNextLink();
      IdPair p(ObjectId(previous), kNullId, 0, 0, 0);
      IdPair n(ObjectId(next), kNullId, 0, 0, 0);
      const bool map_previous = previous && map->lookup(&p);
      const bool map_next = next && map->lookup(&n);
      if (map_previous) entity->storePreviousLink(p.value.entry());
      if (map_next) entity->storeNextLink(n.value.entry());
    }
  }
  return StatusOk;
}

void copy_object_from(PersistentObject* object, DbObjectFacade* other) {
  PersistentObject* source = persistent_impl_of(other);
  if (!object || !source || !object->isWriteEnabled()) return;
  if (!object->publicObject() || object->publicObject()->isA() != other->isA()) return;
  MemorySerializer s;
  if (source->writeBinary(&s) != StatusOk) return;
  s.seek(0, 0);
  report_if_failed("read a copied object", object->readBinary(&s));
  if (source->observerHolder()) {
    source->setFlags(kObjNotifying);
    notify_copied(source, object->publicObject());
    source->clearFlags(kObjNotifying);
  }
}

Status copy_object_detached(DbObjectFacade* source, DbObjectFacade** out) {
  if (out) *out = nullptr;
  PersistentObject* src = persistent_impl_of(source);
  if (!src || !out) return StatusNullObject;
  RuntimeObject* made = source->isA() ? source->isA()->create() : nullptr;
  auto* copy = dynamic_cast<DbObjectFacade*>(made);
  PersistentObject* copy_impl = copy ? persistent_impl_of(copy) : nullptr;
  if (!copy_impl) {
    delete_runtime_object(made);
    return StatusOutOfMemory;
  }
  MemorySerializer s;
  Status status = src->writeBinary(&s);
  if (status == StatusOk) status = s.seek(0, 0);
  if (status == StatusOk) status = copy_impl->readBinary(&s);
  if (status != StatusOk) {
    discard_copy(copy);
    return status;
  }
  *out = copy;
  return StatusOk;
}

// ---- Clones through a database --------------------------------------------------------------

Status begin_deep_clone(DatabaseFacade* database, IdMapFacade* map, int kind) {
  if (!map || !map->impl()) return StatusNullObject;
  IdMapImpl* impl = map->impl();
  if (impl->cloneInProgress() || impl->pairCount() > 0) return StatusIdMapNotUsable;
  impl->setCloneInProgress(1);
  if (DatabaseImpl* db = database ? database->databaseImpl() : nullptr) db->suspendNotifications();
  impl->setCopyContext(kind);
  return StatusOk;
}

void abandon_deep_clone(DatabaseFacade* database, IdMapFacade* map) {
  if (DatabaseImpl* db = database ? database->databaseImpl() : nullptr) db->resumeNotifications();
  if (map && map->impl()) map->impl()->setCloneInProgress(0);
}

Status end_deep_clone(DatabaseFacade* database, IdMapFacade* map, int translate_extended) {
  if (!map || !map->impl()) return StatusNullObject;
  if (DatabaseImpl* db = database ? database->databaseImpl() : nullptr) db->resumeNotifications();
  // The pairs are taken first: the walk does not survive a change of the map.
  std::vector<IdPair> pairs;
  for (IdMapIteratorFacade it(map); !it.done(); it.next()) {
    IdPair pair;
    if (!it.getPair(&pair)) return StatusOutOfRange151;
    pairs.push_back(pair);
  }
  Status status = StatusOk;
  for (const IdPair& pair : pairs) {
    if (!pair.isCloned()) continue;
    DbObjectFacade* copy = nullptr;
    status = open_object_upgrading(&copy, pair.value, 1, 0);
    if (status != StatusOk) break;
    PersistentObject* impl = persistent_impl_of(copy);
    status = translate_object_references(impl, map, pair.isPrimary(), translate_extended, pair.isOwnerGiven());
    impl->clearFlags(kObjNoCloseHook);
    report_if_failed("close a translated copy", copy->close());
    if (status != StatusOk) break;
  }
  map->impl()->setCloneInProgress(0);
  return status;
}

Status deep_clone_objects(DatabaseFacade* database, const std::vector<ObjectId>& ids, ObjectId owner_id,
                          IdMapFacade* map, int keep_open) {
  if (!map || !map->impl()) return StatusNullObject;
  if (!map->impl()->cloneInProgress()) {
    const Status begun = begin_deep_clone(database, map, kCloneKindObjects);
    if (begun != StatusOk) return begun;
  }
  DbObjectFacade* owner = nullptr;
  Status status = open_object(&owner, owner_id, 1, 0);
  if (status != StatusOk) {
    abandon_deep_clone(database, map);
    return status;
  }
  BlockRecordImpl* block = block_record_of(owner);
  auto* dictionary = dynamic_cast<DictionaryImpl*>(persistent_impl_of(owner));
  if (!block && !dictionary) {
    report_if_failed("close the owner", owner->close());
    abandon_deep_clone(database, map);
    return StatusNotDbObject;
  }
  for (ObjectId id : ids) {
    DbObjectFacade* object = nullptr;
    status = open_object(&object, id, 0, 0);
    if (status != StatusOk) break;
    DbObjectFacade* copy = nullptr;
    status = object->copyUnderOwner(owner, &copy, map, 1);
    // A moved object is its own copy and stays open as the copy.
    if (copy != object) report_if_failed("close a cloned object", object->close());
    if (status != StatusOk) break;
    if (!copy) continue;
    PersistentObject* copy_impl = persistent_impl_of(copy);
    if (copy_impl->ownerId().isNull()) {
      if (block) {
        if (!dynamic_cast<EntityImpl*>(copy_impl)) {
          report_if_failed("close a copy that is no entity", copy->close());
          status = StatusWrongClass;
          break;
        }
        status = block->linkEntity(copy);
      } else {
        status = dictionary->setAt(kAnonymousCopyName, copy, nullptr);
      }
    }
    report_if_failed("close a copy", copy->close());
    if (status != StatusOk) break;
  }
  report_if_failed("close the owner", owner->close());
  if (status != StatusOk) {
    abandon_deep_clone(database, map);
    return status;
  }
  return keep_open ? status : end_deep_clone(database, map, 1);
}

void install_object_copy() {
  g_object_copy_hooks.under_owner = copy_under_owner_hook;
  g_object_copy_hooks.to_other_database = copy_to_other_database_hook;
}

}  // namespace tracery
