#pragma once
// The walk over the entities a block record owns. BlockRecordIteratorImpl keeps the block
// record's facade and an ObjectIterator (model/objects/entity_list.h) over the record's entity list;
// the public BlockRecordIteratorFacade (api/block_record_iterator_facade.h) forwards to it one
// to one.
//
// The iterator holds no lock and does not keep the block record open: it may stand on an
// entity that is removed from the block meanwhile, and the next step goes on from that
// entity's own links. A block record that is in no database yet has no ids to walk, so an
// iterator over it is done at once.
#include "model/objects/entity_list.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class BlockRecordFacade;
class BlockRecordIteratorFacade;
class DbObjectFacade;
class EntityFacade;

class BlockRecordIteratorImpl : public RuntimeObject {
 public:
  // Keeps the two facades and starts with the flags; *status 0, or 15 (reported as an
  // assertion) without a block record, which leaves the iterator done.
  BlockRecordIteratorImpl(Status* status, BlockRecordIteratorFacade* owner, BlockRecordFacade* block,
                          int at_beginning, int skip_erased);
  ~BlockRecordIteratorImpl() override = default;

  // On the first entity (at_beginning) or the last; with skip_erased, moves on past erased
  // entities in the same direction.
  virtual void start(int at_beginning, int skip_erased);
  virtual int done() const;
  // 129 when done.
  virtual Status entityId(ObjectId* out) const;
  // Opens the current entity: 129 when done (out untouched); the open's failure (80 for an
  // erased entity without open_erased); 46 when the object is no entity (it is closed again,
  // out null).
  virtual Status getEntity(int mode, EntityFacade** out, int open_erased) const;
  virtual BlockRecordFacade* blockRecord() const { return block_; }
  virtual void step(int forward, int skip_erased);
  // 131 when the entity is not owned by this block record; 20 for a null entity, 16 for one
  // without an id.
  virtual Status seek(const DbObjectFacade* entity);
  // Opens the id for read (erased entities too): the open's failure, 46 when it is no entity.
  virtual Status seek(ObjectId id);

  BlockRecordIteratorFacade* owner() const { return owner_; }

 private:
  ObjectId blockId() const;

  BlockRecordIteratorFacade* owner_;
  BlockRecordFacade* block_;
  ObjectIterator iterator_;
};

}  // namespace tracery
