/*
 * Walks the objects an owner holds, handing them out as ids or as objects. The list is looked up
 * from the owner again in each call that needs it, while the position lives in iterator_. A list
 * in a database is stepped by id and the id then resolved; one still in memory is stepped by
 * object. The constructor calls start(), so a new walk is already positioned.
 */
#include "model/objects/owned_object_iterator.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/id_resolution.h"
#include "model/objects/persistent_object.h"

namespace tracery {

namespace {

int is_erased_id(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased) ? 1 : 0;
}

// Null covers both a null id and one that fails to resolve, so a null object alone does not mark
// the end of a walk.
DbObjectFacade* resident_object(ObjectId id) {
  if (id.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  return resolve_id(id.entry(), &object) == StatusOk ? object : nullptr;
}

}  // namespace

OwnedObjectIteratorImpl::OwnedObjectIteratorImpl(OwnedObjectIteratorFacade* facade, DbObjectFacade* owner,
                                                 int skip_erased)
    : facade_(facade), owner_(owner), skip_erased_(skip_erased) {
  start(0);
}

void OwnedObjectIteratorImpl::start(int no_position) {
  EntityListOwner* list_owner = list_owner_of(owner_);
  const EntityList* list = list_owner ? list_owner->ownedEntityList() : nullptr;
  iterator_.start(list, no_position);
  // A walk placed before the first object needs no erased check here: stepObject passes
  // skip_erased_ with its first step.
  if (no_position || !skip_erased_ || !list || !list->inDatabase()) return;
  // The walk starts on the first live object.
  if (!iterator_.done() && is_erased_id(iterator_.current())) iterator_.step(0, 1);
}

int OwnedObjectIteratorImpl::done() const { return iterator_.done(); }

ObjectId OwnedObjectIteratorImpl::step(int backward, int skip_erased) { return iterator_.step(backward, skip_erased); }

DbObjectFacade* OwnedObjectIteratorImpl::stepObject(int backward) {
  const EntityListOwner* list_owner = list_owner_of(owner_);
  const EntityList* list = list_owner ? const_cast<EntityListOwner*>(list_owner)->ownedEntityList() : nullptr;
  // In-memory stepping takes no skip_erased_, so that setting matters only for lists in a
  // database.
  if (list && !list->inDatabase()) return iterator_.stepInMemory(backward);
  return resident_object(iterator_.step(backward, skip_erased_));
}

void OwnedObjectIteratorImpl::seek(ObjectId id) { iterator_.seek(id); }

void OwnedObjectIteratorImpl::seekObject(DbObjectFacade* object) { iterator_.seekObject(object); }

DbObjectFacade* OwnedObjectIteratorImpl::currentObject() const {
  EntityListOwner* list_owner = list_owner_of(owner_);
  const EntityList* list = list_owner ? list_owner->ownedEntityList() : nullptr;
  if (!list || iterator_.done()) return nullptr;
  if (!list->inDatabase()) return iterator_.currentInMemory();
  return resident_object(iterator_.current());
}

ObjectId OwnedObjectIteratorImpl::currentId() const { return iterator_.done() ? kNullId : iterator_.current(); }

}  // namespace tracery
