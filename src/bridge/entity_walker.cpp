#include "bridge/entity_walker.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "objectdb/entity_impl.h"
#include "objectdb/entity_list.h"
#include "objectdb/id_entry.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

bool entry_erased(ObjectId id) {
  const IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased);
}

const EntityList* list_of(DbObjectFacade* owner) {
  EntityListOwner* lists = list_owner_of(owner);
  return lists ? lists->ownedEntityList() : nullptr;
}

}  // namespace

Status resolve_id_following(IdEntry* entry, DbObjectFacade** out) {
  *out = nullptr;
  if (!entry) return StatusNullId;
  return resolve_id(final_id_entry(entry), out);
}

Status open_entity_of_entry(IdEntry* entry, DbObjectFacade** out) {
  DbObjectFacade* object = nullptr;
  Status status = resolve_id_following(entry, &object);
  if (status != StatusOk) return status;
  if (!object) return StatusNoObject;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return StatusNoObject;
  status = impl->open_object_for_read();
  if (status == StatusOk) *out = object;
  return status;
}

EntityWalker::~EntityWalker() { release(); }

void EntityWalker::closeObject() {
  if (!object_) return;
  if (PersistentObject* impl = persistent_impl_of(object_)) {
    const Status closed = impl->close_object_for_read();
    if (closed != StatusOk) TR_REPORT_STATUS("close_object_for_read()", closed);
  }
  object_ = nullptr;
}

void EntityWalker::release() {
  closeObject();
  id_ = kNullId;
  state_ = 0;
}

bool EntityWalker::openLive(ObjectId id) {
  ObjectId at = id;
  // Erased entities and entities whose records cannot be read are passed over.
  while (!at.isNull() && (entry_erased(at) || entity_unreadable(at))) {
    ObjectId next;
    if (entity_next_link(&next, at, 1) != StatusOk) next = kNullId;
    at = next;
  }
  state_ = 0;
  id_ = kNullId;
  if (at.isNull()) return false;
  DbObjectFacade* object = nullptr;
  const Status status = open_entity_of_entry(at.entry(), &object);
  if (status != StatusOk) {
    TR_REPORT_STATUS("open the walker's entity", status);
    return false;
  }
  PersistentObject* impl = persistent_impl_of(object);
  TR_ASSERT(impl && (impl->flags() & kObjEntity));
  object_ = object;
  id_ = at;
  return true;
}

void EntityWalker::startOnOwner(ObjectId owner) {
  release();
  if (owner.isNull()) return;
  DbObjectFacade* object = nullptr;
  if (resolve_id_following(owner.entry(), &object) != StatusOk || !object) return;
  const EntityList* list = list_of(object);
  TR_ASSERT(list);
  if (!list || !list->inDatabase()) return;
  openLive(list->first());
}

void EntityWalker::startOnPosition(EntityPosition position) {
  startOnOwner(ObjectId(reinterpret_cast<IdEntry*>(position & ~kPositionTagMask)));
}

void EntityWalker::rewind() {
  startOnOwner(g_model_space_block_id);
  if (id_.isNull()) startOnOwner(g_sheet_space_block_id);
}

void EntityWalker::moveTo(ObjectId id) {
  TR_ASSERT(checkInvariant());
  if (!id.isNull() && id == id_) return;
  release();
  if (!id.isNull()) openLive(id);
}

DbObjectFacade* EntityWalker::reopen() {
  state_ = 0;
  if (id_.isNull()) return nullptr;
  const ObjectId id = id_;
  closeObject();
  DbObjectFacade* object = nullptr;
  const Status status = open_entity_of_entry(id.entry(), &object);
  if (status != StatusOk) {
    TR_REPORT_STATUS("reopen the walker's entity", status);
    id_ = kNullId;
    return nullptr;
  }
  object_ = object;
  return object_;
}

ObjectId EntityWalker::next() {
  if (id_.isNull()) return kNullId;
  ObjectId following;
  if (entity_next_link(&following, id_, 1) != StatusOk) following = kNullId;
  // The list's last entity ends the walk even where a link runs on.
  DbObjectFacade* owner = nullptr;
  if (PersistentObject* impl = persistent_impl_of(object_)) {
    if (resolve_id_following(impl->ownerId().entry(), &owner) == StatusOk && owner) {
      const EntityList* list = list_of(owner);
      if (list && list->last() == id_) following = kNullId;
    }
  }
  release();
  if (following.isNull()) return kNullId;
  openLive(following);
  return id_;
}

ObjectId EntityWalker::nextInDrawing() {
  if (id_.isNull()) return kNullId;
  PersistentObject* impl = persistent_impl_of(object_);
  const ObjectId owner = impl ? impl->ownerId() : kNullId;
  const ObjectId following = next();
  if (!following.isNull()) return following;
  if (owner == g_model_space_block_id && !g_sheet_space_block_id.isNull()) startOnOwner(g_sheet_space_block_id);
  return id_;
}

void EntityWalker::fillCoreRecord() {
  TR_ASSERT(object_ && !id_.isNull());
  if (!object_) return;
  read_core_record_of(object_, &record_);
  TR_ASSERT((record_.flags & kCoreSequenceKindMask) != kCoreSequenceEndMarker);
  state_ |= kWalkerRecordFilled;
}

void EntityWalker::coreRecord(EntityCoreRecord* out) {
  if (!(state_ & kWalkerRecordFilled)) fillCoreRecord();
  *out = record_;
}

int EntityWalker::inSheetSpace() const {
  TR_ASSERT(object_);
  return !id_.isNull() && entity_in_sheet_space(id_) ? 1 : 0;
}

void EntityWalker::extents(DisplayExtents* out) const {
  TR_ASSERT(object_);
  entity_extents(id_, out);
}

bool EntityWalker::checkInvariant() const {
  if (id_.isNull()) return object_ == nullptr;
  if (!object_) return false;
  ObjectId own;
  return *object_->objectId(&own) == id_;
}

}  // namespace tracery
