#pragma once
// The walk over the objects that an object owns (the entities of a block record, the vertices of
// a polyline or mesh, the attributes of a block reference), as the public owned-object iterator
// offers it: the owner's entity list walked by id, or by object while the owner's chain is still
// in memory. The facade (api/owned_object_iterator_facade.h) forwards to this implementation.
#include "model/objects/entity_list.h"
#include "platform/object_id.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DbObjectFacade;
class OwnedObjectIteratorFacade;

class OwnedObjectIteratorImpl : public RuntimeObject {
 public:
  // Walks the owner's entity list; with skip_erased set the walk starts on the first live
  // object and the object steps pass over erased ones.
  OwnedObjectIteratorImpl(OwnedObjectIteratorFacade* facade, DbObjectFacade* owner, int skip_erased);

  // Back on the first owned object (no_position 0) or before it (non-zero).
  virtual void start(int no_position);
  virtual int done() const;
  // The next owned id (backward the previous one), passing over erased ones when asked; null at
  // the end.
  virtual ObjectId step(int backward, int skip_erased);
  // The next owned object itself: the in-memory chain's next object, or the object of the next
  // id (null at the end).
  virtual DbObjectFacade* stepObject(int backward);
  // Positions on an owned id (or on one of the owner's markers).
  virtual void seek(ObjectId id);
  // Positions on an owned object that may not be in a database yet.
  virtual void seekObject(DbObjectFacade* object);
  virtual DbObjectFacade* currentObject() const;
  virtual ObjectId currentId() const;

  OwnedObjectIteratorFacade* facade() const { return facade_; }
  DbObjectFacade* owner() const { return owner_; }

 private:
  OwnedObjectIteratorFacade* facade_;
  DbObjectFacade* owner_;
  int skip_erased_;
  ObjectIterator iterator_;
};

}  // namespace tracery
