#include "api/owned_object_iterator_facade.h"

#include "foundation/base_services.h"
#include "model/objects/owned_object_iterator.h"
#include "store/status.h"

namespace tracery {

OwnedObjectIteratorFacade::~OwnedObjectIteratorFacade() { delete_runtime_object(impl_); }

void OwnedObjectIteratorFacade::attach(OwnedObjectIteratorImpl* impl) {
  TR_ASSERT(impl_ == nullptr);
  impl_ = impl;
}

bool OwnedObjectIteratorFacade::bound() const {
  if (impl_) return true;
  check_call_result("owned-object iterator", __FILE__, __LINE__, status_text(StatusNullObject));
  return false;
}

int OwnedObjectIteratorFacade::done() const { return bound() ? impl_->done() : 1; }

ObjectId* OwnedObjectIteratorFacade::step(ObjectId* out, int backward, int skip_erased) {
  *out = bound() ? impl_->step(backward, skip_erased) : kNullId;
  return out;
}

void OwnedObjectIteratorFacade::positionA(ObjectId id) {
  if (bound()) impl_->seek(id);
}

DbObjectFacade* OwnedObjectIteratorFacade::stepObject(int backward) {
  return bound() ? impl_->stepObject(backward) : nullptr;
}

void OwnedObjectIteratorFacade::positionB(DbObjectFacade* object) {
  if (bound()) impl_->seekObject(object);
}

DbObjectFacade* OwnedObjectIteratorFacade::currentObject() const { return bound() ? impl_->currentObject() : nullptr; }

ObjectId* OwnedObjectIteratorFacade::currentId(ObjectId* out) const {
  *out = bound() ? impl_->currentId() : kNullId;
  return out;
}

void OwnedObjectIteratorFacade::positionC(int no_position) {
  if (bound()) impl_->start(no_position);
}

OwnedObjectIteratorFacade* new_owned_object_iterator(DbObjectFacade* owner, int skip_erased) {
  TR_ASSERT(owner != nullptr);
  auto* facade = new_runtime_object<OwnedObjectIteratorFacade>();
  if (!facade) return nullptr;
  auto* impl = new_runtime_object<OwnedObjectIteratorImpl>(facade, owner, skip_erased);
  if (!impl) {
    delete_runtime_object(facade);
    return nullptr;
  }
  facade->attach(impl);
  return facade;
}

}  // namespace tracery
