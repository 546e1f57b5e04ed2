/*
 * Keeps the link between an entity that owns a chain of sub-entities and the object that ends the
 * chain. The owned list can take its owner only once the entity has an id entry, so the methods
 * that walk or change the list try to bind it first. The end object is made on demand:
 * closeSequence calls openSequenceEnd, which hands the address of the stored id to the shared
 * open-or-create helper. A separate flag says that no end is wanted, and a second one holds back
 * its making while sub-entities are still arriving.
 */
#include "entities/complex_entity.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"

// A macro, so that the reported file and line are those of the failing call; control then goes on
// in the caller.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

ComplexEntityImpl::ComplexEntityImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

ComplexEntityImpl::~ComplexEntityImpl() = default;

Status ComplexEntityImpl::ensureListOwner(EntityList* list) {
  // Without an id entry this answers StatusOk with the list still unbound, so callers that need a
  // bound list must test inDatabase() themselves.
  if (!list || list->inDatabase() || !idEntry()) return StatusOk;
  const Status status = list->setOwner(ObjectId(idEntry()));
  if (status != StatusOk) TR_REPORT_STATUS("list->setOwner()", status);
  return status;
}

namespace {

bool id_erased(ObjectId id) {
  // An id that resolves to no entry counts as not erased.
  const IdEntry* entry = final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased);
}

}  // namespace

std::vector<ObjectId> ComplexEntityImpl::listedIds(EntityList* list) const {
  std::vector<ObjectId> ids;
  if (!list) return ids;
  // Listing is const but may bind the list as a side effect; a failed binding shows in the
  // inDatabase() test that follows.
  const_cast<ComplexEntityImpl*>(this)->ensureListOwner(list);
  if (!list->inDatabase()) return ids;
  ObjectId id = list->first();
  if (!id.isNull() && id_erased(id)) entity_next_link(&id, id, 1);
  while (!id.isNull()) {
    ids.push_back(id);
    // Stops at the last entity without asking for its successor. With A erased at the start, then
    // B and C as last, the result is B, C. A failing link ends the walk early, and the ids found
    // so far are returned.
    if (id == list->last()) break;
    ObjectId next;
    if (entity_next_link(&next, id, 1) != StatusOk) break;
    id = next;
  }
  return ids;
}

Status ComplexEntityImpl::openSequenceEnd(DbObjectFacade** out, int mode) {
  if (no_sequence_end_) return StatusMissingArgument;
  if (!idEntry()) return StatusNoDatabase;
  // Raised only around the call, so code that runs inside it can ask isOpeningSequenceEnd(); it is
  // lowered on failure too. Flags of 0x200 become 0x300 and then 0x200 again.
  complex_flags_ |= kComplexOpeningSequenceEnd;
  const Status status = open_or_create_owned(out, &sequence_end_, publicObject(), ObjectId(idEntry()),
                                             g_sequence_end_class_desc, mode);
  complex_flags_ &= static_cast<uint16_t>(~kComplexOpeningSequenceEnd);
  return status;
}

ObjectId ComplexEntityImpl::sequenceEndId() const { return no_sequence_end_ ? kNullId : sequence_end_; }

void ComplexEntityImpl::setSequenceEnd(DbObjectFacade* end) {
  // Null clears just the id: both flags stay, so a later closeSequence may make a new end if
  // neither is set.
  if (!end) {
    sequence_end_ = kNullId;
    return;
  }
  no_sequence_end_ = false;
  follow_ = false;
  if (PersistentObject* impl = persistent_impl_of(end)) {
    const Status owned = impl->setOwnerId(ObjectId(idEntry()));
    if (owned != StatusOk) TR_REPORT_STATUS("end->setOwnerId()", owned);
  }
  ObjectId id;
  sequence_end_ = *end->objectId(&id);
}

void ComplexEntityImpl::setNoSequenceEnd(int flag) {
  no_sequence_end_ = flag != 0;
  if (no_sequence_end_) sequence_end_ = kNullId;
}

Status ComplexEntityImpl::writeSequenceEnd(Serializer* filer) const {
  // readSequenceEnd must branch on the same filer kind, or the reference is read in another form
  // than it was written.
  if (filer->kind() == kSerializerKindPageFile) return filer->writeRawId(sequence_end_);
  return filer->writeOwningStrongRef(&sequence_end_);
}

Status ComplexEntityImpl::readSequenceEnd(Serializer* filer) {
  ObjectId id;
  const Status status =
      filer->kind() == kSerializerKindPageFile ? filer->readRawId(&id) : filer->readOwningStrongRef(&id);
  // A failed read keeps the previous id.
  if (status == StatusOk) sequence_end_ = id;
  return filer->status();
}

Status ComplexEntityImpl::removeSubEntity(ObjectId id) {
  beginModify(0, 0, kUndoKindImage);
  EntityList* list = ownedEntityList();
  if (!list) return StatusNullObject;
  ensureListOwner(list);
  return list->remove(id);
}

int ComplexEntityImpl::isOpeningSequenceEnd() const {
  if (!isOpen()) TR_REPORT_STATUS("complex entity open", StatusNotOpen);
  return (complex_flags_ & kComplexOpeningSequenceEnd) ? 1 : 0;
}

int ComplexEntityImpl::isFlag200() const {
  if (!isOpen()) TR_REPORT_STATUS("complex entity open", StatusNotOpen);
  return (complex_flags_ & kComplexFlag200) ? 1 : 0;
}

void ComplexEntityImpl::setFlag200(int flag) {
  if (flag) complex_flags_ |= kComplexFlag200;
  else complex_flags_ &= static_cast<uint16_t>(~kComplexFlag200);
}

Status ComplexEntityImpl::closeSequence() {
  // An end that already exists makes repeated closes do nothing.
  if (!idEntry() || !isWriteEnabled() || no_sequence_end_ || follow_ || !sequence_end_.isNull()) return StatusOk;
  DbObjectFacade* end = nullptr;
  Status status = openSequenceEnd(&end, 1);
  if (status != StatusOk) {
    TR_REPORT_STATUS("openSequenceEnd(&end, 1)", status);
    return status;
  }
  status = end->close();
  if (status != StatusOk) TR_REPORT_STATUS("end->close()", status);
  return status;
}

Status ComplexEntityImpl::takeEndMarker(DbObjectFacade* marker) {
  // A refused marker leaves the id and both flags untouched.
  if (!marker || !marker->isA() || !marker->isA()->isDerivedFrom(g_sequence_end_class_desc)) return StatusWrongClass;
  setSequenceEnd(marker);
  return StatusOk;
}

Status ComplexEntityImpl::ownedObjectPosition(int* out_position) {
  *out_position = 0;
  return StatusOk;
}

Status ComplexEntityImpl::addOwnedObject(int, DbObjectFacade* object, ObjectId* cell) {
  DatabaseImpl* db = database() ? database_impl_of(database()) : nullptr;
  if (!db) return StatusNoDatabase;
  ObjectId id;
  const Status added = db->addObject(&id, object);
  if (added != StatusOk) return added;
  *cell = id;
  // The object is already in the database with its id handed out, so a failed property copy is
  // reported but does not fail the call.
  auto* entity = dynamic_cast<EntityImpl*>(persistent_impl_of(object));
  auto* self = dynamic_cast<EntityFacade*>(publicObject());
  if (entity && self) {
    const Status copied = entity->setPropertiesFrom(self);
    if (copied != StatusOk) TR_REPORT_STATUS("setPropertiesFrom(owner)", copied);
  }
  return StatusOk;
}

Status ComplexEntityImpl::applyPartialUndo(Serializer* filer, ClassDescriptor* cls) {
  // Only records filed under exactly this object's class are list changes; those of other classes
  // go to the base.
  if (!publicObject() || cls != publicObject()->isA()) return EntityImpl::applyPartialUndo(filer, cls);
  EntityList* list = ownedEntityList();
  if (!list) return StatusNullObject;
  return apply_list_change_undo(list, filer);
}

}  // namespace tracery
