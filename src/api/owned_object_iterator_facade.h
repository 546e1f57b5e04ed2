#pragma once
// The public iterator over the objects an object owns. Made by new_owned_object_iterator
// (model/objects/owned_object_iterator.h); the caller deletes it when done. Two ways to walk: by id
// (currentId, done, and in each round open the id, work, close, step(0, 1)), or by object while
// the owner's objects are all in memory (currentObject, done, stepObject(0)).
#include "platform/object_id.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DbObjectFacade;
class OwnedObjectIteratorImpl;

class OwnedObjectIteratorFacade : public RuntimeObject {
 public:
  // Unbound (a null implementation) until its maker attaches one.
  OwnedObjectIteratorFacade() = default;
  ~OwnedObjectIteratorFacade() override;

  OwnedObjectIteratorImpl* impl() const { return impl_; }
  // Takes the implementation, which the facade then owns.
  void attach(OwnedObjectIteratorImpl* impl);

  // Each forwards to the implementation; an unbound facade is reported and answers done, null.
  int done() const;
  // The next owned id (backward: the previous one), erased ones passed over with skip_erased.
  ObjectId* step(ObjectId* out, int backward, int skip_erased);
  // Positions on an owned id.
  void positionA(ObjectId id);
  // The next owned object itself (callers pass 0).
  DbObjectFacade* stepObject(int backward);
  // Positions on an owned object that may not be in a database yet.
  void positionB(DbObjectFacade* object);
  DbObjectFacade* currentObject() const;
  ObjectId* currentId(ObjectId* out) const;
  // Starts again: on the first owned object with 0, before it otherwise.
  void positionC(int no_position);

 private:
  bool bound() const;
  OwnedObjectIteratorImpl* impl_ = nullptr;
};

// A new iterator over what the owner owns (a null owner is reported and walks nothing),
// started on the first owned object; skip_erased as for OwnedObjectIteratorImpl. The caller
// deletes it (delete_runtime_object); null when out of memory.
OwnedObjectIteratorFacade* new_owned_object_iterator(DbObjectFacade* owner, int skip_erased);

}  // namespace tracery
