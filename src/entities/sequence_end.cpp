/*
 * Implements the entity that closes a complex entity's sub-entities; it has no data of its own and
 * works from the common entity part and its owner id. The block is found through the owner, the
 * core record gets the common part plus the owner id, and the facade creates and binds the
 * implementation.
 */
#include "entities/sequence_end.h"

#include <new>

#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

constexpr int16_t kGroupOwner = -2;

}  // namespace

SequenceEndImpl::SequenceEndImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

EntityImpl* SequenceEndImpl::ownerEntity() const {
  const ObjectId owner = ownerId();
  if (owner.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  const Status status = resolve_id(owner.entry(), &object);
  if (status != StatusOk) TR_REPORT_STATUS("resolve the owner", status);
  PersistentObject* impl = persistent_impl_of(object);
  // The flag test must come before the unchecked cast; an owner that is not an entity gives null.
  return impl && (impl->flags() & kObjEntity) ? static_cast<EntityImpl*>(impl) : nullptr;
}

ObjectId* SequenceEndImpl::blockId(ObjectId* out) const {
  if (!isOpen()) TR_REPORT_STATUS("sequence end open", StatusNotOpen);
  *out = kNullId;
  if (!idEntry() || ownerId().isNull()) return out;
  EntityImpl* owner = ownerEntity();
  TR_ASSERT(owner);
  // The owner is the complex entity, so its own owner is the block.
  if (owner) *out = owner->ownerId();
  return out;
}

int SequenceEndImpl::storeToCoreRecord() {
  EntityRecord& record = g_current_entity;
  // Saved around storeCommonToCore, which fills the same global record, and put back afterwards.
  const double elevation = record.elevation;
  const double thickness = record.thickness;
  storeCommonToCore();
  record.elevation = elevation;
  record.thickness = thickness;
  record.owner_id = ownerId();
  record.follow_flag = 0;
  record.type = kCoreSequenceEnd;
  return record.type;
}

Status SequenceEndImpl::loadFromCoreRecord() { return loadCommonFromCore(); }

Status SequenceEndImpl::objectHook(std::intptr_t) { return StatusOperationRefused; }

Status SequenceEndImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  // The owner id is extra output, filed only when the filer asks for every value.
  if (filer->fileEveryValue()) {
    const ObjectId owner = ownerId();
    filer->writeId(kGroupOwner, &owner);
  }
  return filer->status();
}

SequenceEndFacade::SequenceEndFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(SequenceEndImpl));
  if (memory) bind_impl(this, new (memory) SequenceEndImpl(this));
}

RuntimeClass* SequenceEndFacade::isA() const { return g_sequence_end_class_desc; }

SequenceEndImpl* SequenceEndFacade::sequenceEndImpl() const { return static_cast<SequenceEndImpl*>(heldImpl()); }

RuntimeObject* create_sequence_end_facade() {
  void* memory = interface_alloc(sizeof(SequenceEndFacade));
  if (!memory) return nullptr;
  auto* end = new (memory) SequenceEndFacade();
  // The constructor cannot return a failure, so a facade left without an implementation is found
  // here and deleted, and the caller gets either a complete object or null.
  if (!end->heldImpl()) {
    end->deleteObject(1);
    return nullptr;
  }
  return end;
}

}  // namespace tracery
