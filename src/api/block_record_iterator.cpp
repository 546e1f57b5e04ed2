/*
 * Walks the entities of one block record by id and opens them when asked. start chooses the end to
 * begin from and places an ObjectIterator on the block's entity list; done, entityId and step work
 * on that iterator's position, and getEntity opens whatever entityId finds there. Both seek forms
 * move the same iterator, the id form by opening the object and handing it to the pointer form,
 * which checks the owner first. An entity from getEntity is left open for the caller, while seek
 * closes what it opened.
 */
#include "api/block_record_iterator.h"

#include <new>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "foundation/base_services.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

namespace tracery {

namespace {

// Only reports: the status of a failed close does not replace the result the calling method
// returns.
void report_failure(const char* expr, Status status, const char* file, int line) {
  if (status != StatusOk) check_call_result(expr, file, line, status_text(status));
}

// The object when it is an entity facade, else null.
EntityFacade* as_entity(DbObjectFacade* object) {
  // The class descriptor is tested first and the C++ cast then gives the adjusted pointer, so
  // callers need one null test for both.
  if (!object || !kind_cast(object, g_entity_class_desc)) return nullptr;
  return dynamic_cast<EntityFacade*>(object);
}

}  // namespace

BlockRecordIteratorImpl::BlockRecordIteratorImpl(Status* status, BlockRecordIteratorFacade* owner,
                                                 BlockRecordFacade* block, int at_beginning, int skip_erased)
    : owner_(owner), block_(block) {
  // start is not run here, so iterator_ keeps its default-constructed state.
  if (!block) {
    report_assertion("block record iterator without a block record", __FILE__, __LINE__);
    if (status) *status = StatusMissingArgument;
    return;
  }
  start(at_beginning, skip_erased);
  if (status) *status = StatusOk;
}

ObjectId BlockRecordIteratorImpl::blockId() const {
  ObjectId id;
  return block_ ? *block_->objectId(&id) : kNullId;
}

void BlockRecordIteratorImpl::start(int at_beginning, int skip_erased) {
  BlockRecordImpl* impl = block_record_impl_of(block_);
  const EntityList* list = impl ? impl->entityList() : nullptr;
  // Entities of a block outside a database have no ids to stand on.
  if (!list || !list->inDatabase()) {
    iterator_.start(nullptr, 1);
    return;
  }
  if (at_beginning) {
    iterator_.start(list, 0);
    const ObjectId first = iterator_.current();
    // start lands on the first entity even if it is erased. With A erased and B live, the walk
    // stands on A and this step takes it to B. The null test comes first so that id_is_erased is
    // not asked about a null id.
    if (skip_erased && !first.isNull() && id_is_erased(first)) iterator_.step(0, 1);
  } else {
    // Before the first, a backward step lands on the last entity, passing erased ones.
    iterator_.start(list, 1);
    iterator_.step(1, skip_erased);
  }
}

int BlockRecordIteratorImpl::done() const { return iterator_.done(); }

Status BlockRecordIteratorImpl::entityId(ObjectId* out) const {
  if (iterator_.done()) return StatusIteratorPastEnd;
  const ObjectId current = iterator_.current();
  if (current.isNull()) {
    report_assertion("null current entity id", __FILE__, __LINE__);
    return StatusNullId;
  }
  *out = current;
  return StatusOk;
}

Status BlockRecordIteratorImpl::getEntity(int mode, EntityFacade** out, int open_erased) const {
  ObjectId id;
  const Status found = entityId(&id);
  if (found != StatusOk) return found;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, mode, open_erased);
  if (opened != StatusOk) return opened;
  EntityFacade* entity = as_entity(object);
  if (!entity) {
    report_failure("object->close()", object->close(), __FILE__, __LINE__);
    *out = nullptr;
    return StatusUnexpectedClass;
  }
  *out = entity;
  return StatusOk;
}

void BlockRecordIteratorImpl::step(int forward, int skip_erased) {
  if (iterator_.done()) return;
  // The iterator's first argument means backward, the reverse of forward here: forward 1 is passed
  // as 0, forward 0 as 1.
  iterator_.step(forward ? 0 : 1, skip_erased);
}

Status BlockRecordIteratorImpl::seek(const DbObjectFacade* entity) {
  if (!entity) return StatusNullObject;
  ObjectId owner;
  entity->ownerId(&owner);
  const ObjectId block = blockId();
  // A null block id is refused before the comparison, since an object without an owner would
  // otherwise match a block without an id.
  if (block.isNull() || !(owner == block)) return StatusEntityNotInBlock;
  ObjectId id;
  entity->objectId(&id);
  if (id.isNull()) return StatusNullId;
  iterator_.seek(id);
  return StatusOk;
}

Status BlockRecordIteratorImpl::seek(ObjectId id) {
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 0, 1);
  if (opened != StatusOk) return opened;
  const EntityFacade* entity = as_entity(object);
  // The owner check reads the object, so it must run before the close below; the close then
  // follows for a wrong class or a refused seek too.
  const Status sought = entity ? seek(static_cast<const DbObjectFacade*>(entity)) : StatusUnexpectedClass;
  report_failure("object->close()", object->close(), __FILE__, __LINE__);
  return sought;
}

}  // namespace tracery
