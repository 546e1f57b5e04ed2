/*
 * Forwards the public iterator operations to a BlockRecordIteratorImpl and builds the two objects
 * as a pair. block_record_new_iterator makes the facade first, because the implementation's
 * constructor takes it as owner, and then joins them with setImpl. A facade without an
 * implementation acts like a finished walk: done gives 1, start and step do nothing, and the
 * status operations give StatusNullObject.
 */
#include "api/block_record_iterator_facade.h"

#include "api/block_record_iterator.h"
#include "api/table_record_facade.h"

namespace tracery {

BlockRecordIteratorFacade::~BlockRecordIteratorFacade() {
  // The member is cleared before the deletion, so a call that reaches this facade meanwhile finds
  // no implementation.
  BlockRecordIteratorImpl* impl = impl_;
  impl_ = nullptr;
  if (impl) impl->deleteObject(1);
}

void BlockRecordIteratorFacade::start(int at_beginning, int skip_erased) {
  if (impl_) impl_->start(at_beginning, skip_erased);
}

int BlockRecordIteratorFacade::done() const { return impl_ ? impl_->done() : 1; }

Status BlockRecordIteratorFacade::entityId(ObjectId* out) const {
  return impl_ ? impl_->entityId(out) : StatusNullObject;
}

Status BlockRecordIteratorFacade::getEntity(int mode, EntityFacade** out, int open_erased) const {
  return impl_ ? impl_->getEntity(mode, out, open_erased) : StatusNullObject;
}

BlockRecordFacade* BlockRecordIteratorFacade::blockRecord() const { return impl_ ? impl_->blockRecord() : nullptr; }

void BlockRecordIteratorFacade::step(int forward, int skip_erased) {
  if (impl_) impl_->step(forward, skip_erased);
}

Status BlockRecordIteratorFacade::seek(ObjectId id) { return impl_ ? impl_->seek(id) : StatusNullObject; }

Status BlockRecordIteratorFacade::seek(const DbObjectFacade* entity) {
  return impl_ ? impl_->seek(entity) : StatusNullObject;
}

Status block_record_new_iterator(BlockRecordFacade* block, BlockRecordIteratorFacade** out, int at_beginning,
                                 int skip_erased) {
  *out = nullptr;
  BlockRecordIteratorFacade* iterator = new_runtime_object<BlockRecordIteratorFacade>();
  if (!iterator) return StatusOutOfMemory;
  // Holds until the constructor writes its own status.
  Status status = StatusOutOfMemory;
  BlockRecordIteratorImpl* impl =
      new_runtime_object<BlockRecordIteratorImpl>(&status, iterator, block, at_beginning, skip_erased);
  // Joined before the test, so that deleting the facade on failure also destroys an implementation
  // whose constructor refused, as it does for a null block.
  iterator->setImpl(impl);
  if (!impl || status != StatusOk) {
    iterator->deleteObject(1);
    return impl ? status : StatusOutOfMemory;
  }
  *out = iterator;
  return StatusOk;
}

Status BlockRecordFacade::newIterator(BlockRecordIteratorFacade** out, int at_beginning, int skip_erased) {
  return block_record_new_iterator(this, out, at_beginning, skip_erased);
}

}  // namespace tracery
