/*
 * Gives add-on modules a drag object that passes its work to a driver made in the constructor and
 * destroyed in the destructor. The driver receives the facade itself as its client, which is how a
 * derived class's sampler, update and entity can take part in a drag. The forwarding methods test
 * impl_ first and have a fixed answer for a facade without a driver.
 */
#include "core/entity_drag_facade.h"

#include <new>

#include "api/facade.h"
#include "core/typed_input.h"
#include "foundation/input_services.h"
#include "platform/memory_services.h"
#include "platform/reports.h"

namespace tracery {

namespace {

// EntityDragImpl is only an alias of DragDriverImpl, so what is particular to this class's drags
// reaches the driver through this value.
constexpr DragFlavour kEntityDragFlavour{true, kInputText};

RuntimeObject* create_entity_drag() { return new_runtime_object<EntityDragFacade>(); }

}  // namespace

EntityDragFacade::EntityDragFacade() {
  void* memory = mem_alloc(sizeof(EntityDragImpl));
  // While this constructor runs, a virtual call through the client pointer reaches the defaults
  // below, not an add-on's overrides.
  if (memory) impl_ = new (memory) EntityDragImpl(this, kEntityDragFlavour);
}

EntityDragFacade::~EntityDragFacade() {
  if (!impl_) return;
  // The object was built by placement new in mem_alloc memory, so its destructor is called by hand
  // before mem_free; delete would not match.
  impl_->~EntityDragImpl();
  mem_free(impl_);
}

RuntimeClass* EntityDragFacade::isA() const { return entity_drag_class(); }

int EntityDragFacade::sampler() {
  report_assertion("EntityDragFacade::sampler overridden", __FILE__, __LINE__);
  return 0;
}

int EntityDragFacade::update() {
  report_assertion("EntityDragFacade::update overridden", __FILE__, __LINE__);
  return 0;
}

EntityFacade* EntityDragFacade::entity() {
  report_assertion("EntityDragFacade::entity overridden", __FILE__, __LINE__);
  return nullptr;
}

int EntityDragFacade::drag() { return impl_ ? impl_->drag() : kInputCancelled; }

ObjectId* EntityDragFacade::appendEntity(ObjectId* out_id) {
  // Nulled first, so a facade without a driver still hands back a null id.
  if (out_id) *out_id = kNullId;
  if (impl_) impl_->appendToCurrentSpace(out_id);
  return out_id;
}

const char* EntityDragFacade::keywordList() const { return impl_ ? impl_->keywordList() : nullptr; }

const char* EntityDragFacade::setKeywordList(const char* list) {
  if (!impl_) return nullptr;
  impl_->setKeywordList(list);
  return impl_->keywordList();
}

const char* EntityDragFacade::prompt() const { return impl_ ? impl_->prompt() : nullptr; }

void EntityDragFacade::setPrompt(const char* text) {
  if (impl_) impl_->setPrompt(text);
}

int EntityDragFacade::acquireAngle(double* angle, int flag) {
  return impl_ ? impl_->acquireAngle(angle, flag) : kInputCancelled;
}

int EntityDragFacade::acquireDistance(double* distance, int flag) {
  return impl_ ? impl_->acquireDistance(distance, flag) : kInputCancelled;
}

int EntityDragFacade::acquirePoint(Point3* point, int flag) {
  return impl_ ? impl_->acquirePoint(point, flag) : kInputCancelled;
}

int EntityDragFacade::requestValue() const { return impl_ ? impl_->optionValue() : -1; }

int EntityDragFacade::setRequestValue(int value) {
  if (impl_) impl_->setOptionValue(value);
  // The argument comes back even when there is no driver to store it; requestValue then still
  // answers -1.
  return value;
}

uint32_t EntityDragFacade::userInputControls() const { return impl_ ? impl_->userInputControls() : 0; }

uint32_t EntityDragFacade::setUserInputControls(uint32_t controls) {
  return impl_ ? impl_->setUserInputControls(controls) : controls;
}

RuntimeClass* entity_drag_class() {
  // The static is initialised once, so later calls return the same descriptor without registering
  // the class again.
  static RuntimeClass* descriptor = [] {
    RuntimeClass* c = register_runtime_class("EntityDragFacade", "RuntimeObject", 0, create_entity_drag, nullptr, nullptr);
    resolve_runtime_classes();
    return c;
  }();
  return descriptor;
}

}  // namespace tracery
