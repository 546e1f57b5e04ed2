#pragma once
// The facade pattern of the programming interface: a public object is a handle that holds one
// reference to its implementation, which belongs to the object database core, and forwards its
// operations to it. Implementations are made, bound and found again through the one process-wide
// implementation dispatcher; facades never name an implementation class themselves.
//
// Here: the class-level allocation of database-object facades, the common facade base, and the
// facade bases DbObjectFacade, EntityFacade, CurveFacade and DatabaseFacade with the operations
// the object core uses so far (class, id, the open-mode changes, close, cancel and the identity
// hand-over).
#include <cstddef>
#include <new>

#include "objectdb/object_id.h"
#include "objectdb/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class PersistentObject;
class EntityImpl;
class Handle64;
class DatabaseImpl;
class ImplDispatcher;
class Facade;

// Memory of database-object facades, from the object core's module heap; null when out of
// memory.
void* interface_alloc(size_t size);
// Returns memory of interface_alloc; null does nothing.
void free_facade_memory(void* memory);

// Stores the implementation reference of a facade; what was held before is replaced, not
// destroyed.
void bind_impl(Facade* facade, RuntimeObject* impl);

// The base of every facade: the implementation reference and nothing else.
class Facade : public RuntimeObject {
 public:
  // The implementation bound last; null while the facade is unbound.
  RuntimeObject* heldImpl() const { return impl_; }

 protected:
  Facade() = default;
  RuntimeObject* impl_ = nullptr;

 private:
  friend void bind_impl(Facade* facade, RuntimeObject* impl);
};

// The public base of every database object. Its implementation is a PersistentObject, which it
// owns: destroying the facade destroys the object's state.
class DbObjectFacade : public Facade {
 public:
  // The registering constructor: asks the dispatcher for a new PersistentObject and holds it.
  DbObjectFacade();
  // The plain constructor (callers pass 0): no implementation is made.
  explicit DbObjectFacade(int);
  ~DbObjectFacade() override;

  RuntimeClass* isA() const override;
  ClassDescriptor* classDesc() const { return isA(); }

  PersistentObject* persistentImpl() const;

  // The object's id, read straight from the implementation's id entry; null until the object is
  // added to a database. Returns out.
  ObjectId* objectId(ObjectId* out) const;
  // The object's 64-bit handle. Returns out.
  Handle64* getHandle(Handle64* out) const;
  // 1 while the object is open in any mode (the implementation's open byte).
  int isOpen() const;
  int isWriteEnabled() const;

  Status upgradeOpen();
  Status downgradeOpen();
  // Closes and abandons the changes made since the object was opened.
  Status cancel();
  Status close();
  // Gives this object's identity (its id entry) to another object: 36 when done, 39 when this
  // object has no id or the other has one, or the hand-over hook's refusal.
  Status transferIdentityTo(DbObjectFacade* other, int flag);
  Status handOverTo(DbObjectFacade* other, int flag) { return transferIdentityTo(other, flag); }

  // Hooks the implementation calls on its public object; a non-zero status refuses the step.
  // The bases answer 0, except the hand-over hook, which asks the implementation (whose own
  // base answers 39).
  virtual Status openHook(int mode);
  virtual Status cancelHook();
  virtual Status closeHook();
  virtual Status identityTransferHook(DbObjectFacade* other);

 protected:
  ReleaseRoutine releaseRoutine() const override { return free_facade_memory; }
};

// The abstract base of every entity facade; it reaches its EntityImpl through the dispatcher.
class EntityFacade : public DbObjectFacade {
 public:
  // The registering constructor: binds a new EntityImpl through the dispatcher.
  EntityFacade();
  explicit EntityFacade(int);

  RuntimeClass* isA() const override;

  EntityImpl* entityImplForRead() const;
  EntityImpl* entityImplForWrite() const;
};

// The abstract base of lines, arcs, circles, polylines and the other curves. It has no
// implementation of its own: derived classes bind theirs.
class CurveFacade : public EntityFacade {
 public:
  explicit CurveFacade(int);
  RuntimeClass* isA() const override;
};

// The public class of one drawing database; its implementation is a DatabaseImpl, which it
// owns. Made with object_new and freed with object_delete.
class DatabaseFacade : public Facade {
 public:
  // The registering constructor: a new DatabaseImpl from the dispatcher; with a non-zero flag
  // the new database is set up empty.
  explicit DatabaseFacade(int flag);
  ~DatabaseFacade() override;

  RuntimeClass* isA() const override;
  DatabaseImpl* databaseImpl() const;
};

// The creator of a facade class's descriptor: one facade of interface_alloc built with its
// registering constructor; null when out of memory or when no implementation could be bound.
template <class T>
RuntimeObject* create_facade() {
  void* memory = interface_alloc(sizeof(T));
  if (!memory) return nullptr;
  T* facade = new (memory) T();
  if (!facade->heldImpl()) {
    facade->deleteObject(1);
    return nullptr;
  }
  return facade;
}

}  // namespace tracery
