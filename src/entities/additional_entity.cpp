#include "entities/additional_entity.h"

#include <new>

#include "entities/entity_facade_making.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"

namespace tracery {

AdditionalEntityFacade::AdditionalEntityFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(AdditionalEntityImpl));
  if (memory) bind_impl(this, new (memory) AdditionalEntityImpl(this));
}
AdditionalEntityFacade::AdditionalEntityFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) AdditionalEntityImpl(this));
}
AdditionalEntityFacade::AdditionalEntityFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) AdditionalEntityImpl(this, BuiltForReading{}));
}
RuntimeClass* AdditionalEntityFacade::isA() const { return g_additional_entity_class_desc; }

Status AdditionalEntityFacade::validateGeometry() const {
  return additionalImpl() ? additionalImpl()->validateGeometry() : StatusNullObject;
}
intptr_t AdditionalEntityFacade::queryA() const { return additionalImpl() ? additionalImpl()->queryA() : 0; }
Status AdditionalEntityFacade::changeA(intptr_t word) {
  return additionalImpl() ? additionalImpl()->changeA(word, 0) : StatusNullObject;
}
TypedValue* AdditionalEntityFacade::valueAt(intptr_t word, TypedValue* slot) const {
  return additionalImpl() ? additionalImpl()->valueAt(word, slot) : slot;
}
intptr_t AdditionalEntityFacade::queryB(intptr_t word) const {
  return additionalImpl() ? additionalImpl()->queryB(word) : 0;
}

namespace {

template <class Call>
Status with_temporary_facade(Call call) {
  void* memory = interface_alloc(sizeof(AdditionalEntityFacade));
  if (!memory) return StatusOutOfMemory;
  auto* facade = new (memory) AdditionalEntityFacade();
  AdditionalEntityImpl* impl = facade->additionalImpl();
  const Status status = impl ? call(impl) : StatusOutOfMemory;
  facade->deleteObject(1);
  return status;
}

}  // namespace

Status AdditionalEntityFacade::classOperationA(intptr_t first, intptr_t second) {
  return with_temporary_facade([&](AdditionalEntityImpl* impl) { return impl->classOperationA(first, 1, second); });
}
Status AdditionalEntityFacade::classOperationB(intptr_t first, intptr_t second) {
  return with_temporary_facade([&](AdditionalEntityImpl* impl) { return impl->classOperationB(first, 1, second); });
}

RuntimeObject* create_additional_entity_facade() {
  return create_entity_facade<AdditionalEntityFacade, AdditionalEntityImpl>();
}

}  // namespace tracery
