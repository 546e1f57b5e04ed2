#pragma once
// The public walk over the entities of a block record. The facade holds only its
// implementation (api/block_record_iterator.h) and forwards every operation to it.
// It belongs to its caller, who destroys it with deleteObject(1); that destroys the
// implementation too. It refers to its block record's facade and must not outlive it.
//
// The usual loop: make the iterator, start(1, 1), then while !done() open the current entity
// with getEntity, use it, close it and step(1, 1).
#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class BlockRecordFacade;
class BlockRecordIteratorImpl;
class DbObjectFacade;
class EntityFacade;

// Not a class of its own for kind tests; made with object_new.
class BlockRecordIteratorFacade : public RuntimeObject {
 public:
  BlockRecordIteratorFacade() = default;
  // Destroys the implementation.
  ~BlockRecordIteratorFacade() override;

  void start(int at_beginning, int skip_erased);
  // Nonzero when no entity is left.
  int done() const;
  // 129 when done.
  Status entityId(ObjectId* out) const;
  // 129 when done; 46 when the object is no entity; the open's failure otherwise.
  Status getEntity(int mode, EntityFacade** out, int open_erased) const;
  BlockRecordFacade* blockRecord() const;
  void step(int forward, int skip_erased);
  // 131 when the entity is not owned by the block record; 46 when the id is no entity.
  Status seek(ObjectId id);
  Status seek(const DbObjectFacade* entity);

  BlockRecordIteratorImpl* impl() const { return impl_; }
  void setImpl(BlockRecordIteratorImpl* impl) { impl_ = impl; }

 private:
  BlockRecordIteratorImpl* impl_ = nullptr;
};

// A new iterator facade over the block record, with its implementation, started with the
// flags: 0, 6 when out of memory, or the implementation's status; *out is null on any failure.
// (The block record's newIterator operation.)
Status block_record_new_iterator(BlockRecordFacade* block, BlockRecordIteratorFacade** out, int at_beginning,
                                 int skip_erased);

}  // namespace tracery
