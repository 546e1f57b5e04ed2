#include "objectdb/entity_impl.h"

#include "api/facade.h"
#include "objectdb/display_link.h"

namespace tracery {

EntityImpl::EntityImpl(DbObjectFacade* public_object) : PersistentObject(public_object) {
  setFlags(kObjEntity | kObjGraphicsModified);
}

Status EntityImpl::identityTransferHook(DbObjectFacade* other) {
  auto* entity = dynamic_cast<EntityImpl*>(persistent_impl_of(other));
  if (!entity || !(entity->flags() & kObjEntity)) return StatusHandOverRefused;
  entity->setOwnerId(ownerId());
  entity->setOwnerObject(owner_object_);
  setOwnerId(kNullId);
  owner_object_ = nullptr;
  return StatusOk;
}

Status EntityImpl::takeOverFrom(DbObjectFacade*) { return StatusOk; }

EntityImpl::~EntityImpl() { free_link(display_link_); }

void EntityImpl::attachDisplayLink(DisplayLink* link) {
  if (link == display_link_) return;
  free_link(display_link_);
  display_link_ = link;
}

int EntityImpl::isComplexEntity() const { return 0; }

}  // namespace tracery
