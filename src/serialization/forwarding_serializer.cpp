/*
 * Passes filing calls on to a target serializer and, beside that, keeps a list of the references
 * written through it, each with its kind. That list drives the filing of a whole ownership tree:
 * an object is written through the serializer, the owned ids it leaves in the list are taken out
 * one by one, and their objects are written the same way, adding their own. The id collectors use
 * a buffer of their own as the target, so callers can ask which objects a record refers to.
 * Facades stand in front of the collectors and forward to an implementation they create and
 * delete. Two replaceable function pointers supply the opening and the writing of objects, and
 * opening needs its pointer set before a tree can be written.
 */
#include "serialization/forwarding_serializer.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "platform/state_reset.h"
#include "serialization/null_serializer.h"
#include "store/id_entry.h"

namespace tracery {

namespace {

// The target of a forwarding serializer made without one.
Serializer* shared_null_serializer() {
  // Built on first use and shared by all forwarding serializers that lack a target, so whatever
  // state it holds is shared between them too.
  static NullSerializer serializer;
  return &serializer;
}

// Opens the object of an id for read (erased objects too), lets it write itself into the
// serializer and closes it; a failing write is answered after the close.
Status file_one_object(ObjectId id, Serializer* serializer) {
  // A null id has its own status and is answered first, whether or not an opener is set.
  if (id.isNull()) return StatusNullId;
  if (!g_filing_object_opener) return StatusNoObject;
  DbObjectFacade* object = nullptr;
  Status status = g_filing_object_opener(&object, id, 0, 1);
  if (status != StatusOk) return status;
  // The opener may answer StatusOk and still deliver no object; that counts as a missing object,
  // and there is nothing to close.
  if (!object) return StatusNoObject;
  // From here on the object is open, so the write's status is held back until close has run.
  status = write_object_whole(object, serializer);
  const Status closed = object->close();
  // The write's failure wins over the close's. With a good write, a failing close becomes the
  // answer.
  return status != StatusOk ? status : closed;
}

}  // namespace

// Null selects the default way of writing in write_object_whole.
WholeObjectWriter g_whole_object_writer = nullptr;
// While this is null no object can be opened, and file_one_object answers StatusNoObject for any
// id that is not null.
FilingObjectOpener g_filing_object_opener = nullptr;

// Writes an already open object; opening and closing stay with the caller.
Status write_object_whole(DbObjectFacade* object, Serializer* serializer) {
  // A set writer replaces the default entirely. It runs before the null tests below, so it must
  // cope itself with a null object or one without an implementation.
  if (g_whole_object_writer) return g_whole_object_writer(object, serializer);
  if (!object || !object->persistentImpl()) return StatusNoObject;
  return object->writeBinary(serializer);
}

// ---- ForwardingSerializer -----------------------------------------------------------------

ForwardingSerializer::ForwardingSerializer(Serializer* target) : wrapped_(target) {
  // The assertion reports the missing target; the fallback after it keeps wrapped_ non-null, which
  // the forwarding methods rely on, as they call through it without a test.
  TR_ASSERT(target != nullptr);
  if (!wrapped_) wrapped_ = shared_null_serializer();
}

ForwardingSerializer::~ForwardingSerializer() = default;

// No status is held here: the target's is the only one, so a failure caused by using the target
// directly shows here as well, and clearing it here clears it there.
Status ForwardingSerializer::status() const { return wrapped_->status(); }
int ForwardingSerializer::kind() const { return wrapped_->kind(); }
Status ForwardingSerializer::setStatus(Status status) { return wrapped_->setStatus(status); }
Status ForwardingSerializer::clearStatus() { return wrapped_->clearStatus(); }

// Second half of a reference write: the argument written is the target's answer, so the target has
// been called before this runs. The id enters the list only if that call succeeded; if it failed,
// its status is returned and the list is unchanged. When adding to the list fails, that status is
// returned although the target already took the reference.
Status ForwardingSerializer::recordAfter(Status written, const ObjectId* id, int kind) {
  if (written != StatusOk) return written;
  // A null pointer is recorded as a null id, so the slot still has an entry of its kind. Readers
  // of the list must therefore expect null ids.
  return recorded_ids_.add(id ? *id : kNullId, kind);
}

// Reads go to the target's method without the General suffix and record nothing; the four
// reference writes are what fills the list.
Status ForwardingSerializer::readOwningStrongRefGeneral(ObjectId* id) { return wrapped_->readOwningStrongRef(id); }
Status ForwardingSerializer::writeOwningStrongRef(const ObjectId* id) {
  return recordAfter(wrapped_->writeOwningStrongRef(id), id, kReferenceOwningStrong);
}
Status ForwardingSerializer::readOwningWeakRefGeneral(ObjectId* id) { return wrapped_->readOwningWeakRef(id); }
Status ForwardingSerializer::writeOwningWeakRef(const ObjectId* id) {
  return recordAfter(wrapped_->writeOwningWeakRef(id), id, kReferenceOwningWeak);
}
Status ForwardingSerializer::readStrongRefGeneral(ObjectId* id) { return wrapped_->readStrongRef(id); }
Status ForwardingSerializer::writeStrongRef(const ObjectId* id) {
  return recordAfter(wrapped_->writeStrongRef(id), id, kReferenceStrong);
}
Status ForwardingSerializer::readWeakRefGeneral(ObjectId* id) { return wrapped_->readWeakRef(id); }
Status ForwardingSerializer::writeWeakRef(const ObjectId* id) {
  return recordAfter(wrapped_->writeWeakRef(id), id, kReferenceWeak);
}

// From here to filingContext the calls go straight to the target, and its answer comes back
// unchanged. None of them touches the recorded ids.
Status ForwardingSerializer::readInt8General(int8_t* value) { return wrapped_->readInt8(value); }
Status ForwardingSerializer::writeInt8(int8_t value) { return wrapped_->writeInt8(value); }
Status ForwardingSerializer::readString(char** text) { return wrapped_->readString(text); }
Status ForwardingSerializer::writeString(const char* text) { return wrapped_->writeString(text); }
Status ForwardingSerializer::readBytes(ByteBlock* block) { return wrapped_->readBytes(block); }
Status ForwardingSerializer::writeBytes(const ByteBlock* block) { return wrapped_->writeBytes(block); }
Status ForwardingSerializer::readHandle(Handle64* handle) { return wrapped_->readHandle(handle); }
Status ForwardingSerializer::writeHandle(const Handle64* handle) { return wrapped_->writeHandle(handle); }
Status ForwardingSerializer::readInt32General(int32_t* value) { return wrapped_->readInt32(value); }
Status ForwardingSerializer::writeInt32(int32_t value) { return wrapped_->writeInt32(value); }
Status ForwardingSerializer::readInt16General(int16_t* value) { return wrapped_->readInt16(value); }
Status ForwardingSerializer::writeInt16(int16_t value) { return wrapped_->writeInt16(value); }
Status ForwardingSerializer::readUint32General(uint32_t* value) { return wrapped_->readUint32(value); }
Status ForwardingSerializer::writeUint32(uint32_t value) { return wrapped_->writeUint32(value); }
Status ForwardingSerializer::readUint16General(uint16_t* value) { return wrapped_->readUint16(value); }
Status ForwardingSerializer::writeUint16(uint16_t value) { return wrapped_->writeUint16(value); }
Status ForwardingSerializer::readUint8General(uint8_t* value) { return wrapped_->readUint8(value); }
Status ForwardingSerializer::writeUint8(uint8_t value) { return wrapped_->writeUint8(value); }
Status ForwardingSerializer::readBoolGeneral(int* value) { return wrapped_->readBool(value); }
Status ForwardingSerializer::writeBool(int value) { return wrapped_->writeBool(value); }
Status ForwardingSerializer::readRealGeneral(double* value) { return wrapped_->readReal(value); }
Status ForwardingSerializer::writeReal(double value) { return wrapped_->writeReal(value); }
Status ForwardingSerializer::readPoint2dGeneral(double* xy) { return wrapped_->readPoint2d(xy); }
Status ForwardingSerializer::writePoint2d(const double* xy) { return wrapped_->writePoint2d(xy); }
Status ForwardingSerializer::readPoint3dGeneral(double* xyz) { return wrapped_->readPoint3d(xyz); }
Status ForwardingSerializer::writePoint3d(const double* xyz) { return wrapped_->writePoint3d(xyz); }
Status ForwardingSerializer::readVector2dGeneral(double* xy) { return wrapped_->readVector2d(xy); }
Status ForwardingSerializer::writeVector2d(const double* xy) { return wrapped_->writeVector2d(xy); }
Status ForwardingSerializer::readVector3dGeneral(double* xyz) { return wrapped_->readVector3d(xyz); }
Status ForwardingSerializer::writeVector3d(const double* xyz) { return wrapped_->writeVector3d(xyz); }
Status ForwardingSerializer::readScale3dGeneral(double* xyz) { return wrapped_->readScale3d(xyz); }
Status ForwardingSerializer::writeScale3d(const double* xyz) { return wrapped_->writeScale3d(xyz); }
Status ForwardingSerializer::readRaw(void* buffer, int32_t count) { return wrapped_->readRaw(buffer, count); }
Status ForwardingSerializer::writeRaw(const void* buffer, int32_t count) { return wrapped_->writeRaw(buffer, count); }
Status ForwardingSerializer::readRawId(ObjectId* id) { return wrapped_->readRawId(id); }
// An id written raw is not recorded, so writeWithOwnedObjects does not follow it.
Status ForwardingSerializer::writeRawId(ObjectId id) { return wrapped_->writeRawId(id); }
// Moves the target only. Ids recorded before a move back stay in the list, so writing the same
// reference slot twice records two entries.
Status ForwardingSerializer::seek(int32_t offset, int origin) { return wrapped_->seek(offset, origin); }
int32_t ForwardingSerializer::tell() const { return wrapped_->tell(); }
FilingContext* ForwardingSerializer::filingContext() const { return wrapped_->filingContext(); }

// Example: with A, B in the given list and C recorded here, the append makes the given list A, B,
// C; the swap makes that the recorded list, and the given list ends empty. The list must not be
// null; both callers test for that first.
Status ForwardingSerializer::mergeInFront(IdList* list) {
  // The given list's entries, then ours: ours go behind the given list's, and the whole
  // becomes ours.
  const Status status = list->append(&recorded_ids_);
  TR_ASSERT(status == StatusOk);
  // Without a complete append there is no swap, so the recorded list is not replaced.
  if (status != StatusOk) return status;
  recorded_ids_.swap(list);
  // After the swap the given list holds the former recorded entries, which the merged list already
  // contains. Clearing it keeps them from being merged a second time.
  list->clear();
  return StatusOk;
}

// A list with at least one owning reference is merged whole, its non-owning entries included. A
// list with none is emptied and its entries are lost. A null list is accepted as nothing to do.
Status ForwardingSerializer::mergeIdList(IdList* list) {
  if (!list) return StatusOk;
  if (!list->hasOwningReference()) {
    list->clear();
    return StatusOk;
  }
  const Status status = mergeInFront(list);
  return status;
}

// Finds the next entry of either kind by using up the list. A null answer is ambiguous: either no
// entry matched or the matching entry was a null id. Ask hasIdOfKinds first to tell them apart.
ObjectId* ForwardingSerializer::nextIdOfKinds(ObjectId* out, int kind_a, int kind_b) {
  *out = kNullId;
  ObjectId id;
  int kind = 0;
  // Entries of other kinds are taken out and dropped on the way. If a weak X comes out before an
  // owning strong Y, a request for the owning kinds returns Y, and X is gone for later calls.
  while (recorded_ids_.take(&id, &kind) == StatusOk) {
    if (kind == kind_a || kind == kind_b) {
      *out = id;
      break;
    }
  }
  return out;
}

// Walks the list without changing it. Answers 1 for a match, 0 when the end is reached without
// one, and otherwise the status that stopped the walk, so the result must not be used as a plain
// truth value.
int ForwardingSerializer::hasIdOfKinds(int kind_a, int kind_b) const {
  IdListIterator walk(&recorded_ids_);
  Status status = walk.start();
  while (status == StatusOk) {
    int kind = 0;
    // Only the kind is asked for, so a recorded null id of a matching kind also counts as a match.
    status = walk.current(nullptr, &kind);
    if (status != StatusOk) break;
    if (kind == kind_a || kind == kind_b) return 1;
    status = walk.step();
  }
  // The loop is left only with a status other than StatusOk; reaching the end is the normal case
  // and becomes 0.
  return status == StatusEndOfList ? 0 : status;
}

ObjectId* ForwardingSerializer::nextOwnedId(ObjectId* out) {
  return nextIdOfKinds(out, kReferenceOwningStrong, kReferenceOwningWeak);
}

int ForwardingSerializer::hasOwnedIds() { return hasIdOfKinds(kReferenceOwningStrong, kReferenceOwningWeak); }

// Works off the list in a loop instead of recursing. If A owns B and B owns C, writing A records
// B, writing B records C, and after C nothing owned is left. Passing this as the serializer is
// what makes each written object add its references to the list. The first failure ends the run
// and is returned.
Status ForwardingSerializer::writeWithOwnedObjects(ObjectId first, int32_t* progress, int quiet) {
  Status status = file_one_object(first, this);
  if (status != StatusOk) return status;
  while (status == StatusOk) {
    const int has = hasOwnedIds();
    if (has == 0) break;
    // Anything but 0 and 1 is the status of a failed walk, and goes back to the caller.
    if (has != 1) return has;
    ObjectId owned;
    // Since an owning entry was just found, a null id here is a recorded empty slot and not an
    // exhausted list. Non-owning entries ahead of it are dropped; those behind the last owning one
    // remain in the list at the end.
    nextOwnedId(&owned);
    // An empty owning slot is written as a null reference; the objects after it still count.
    if (owned.isNull()) continue;
    // The mark is tested and set on the final entry, so ids that lead to the same final entry
    // count as one object.
    IdEntry* entry = final_id_entry(owned.entry());
    // An id without a final entry is passed over without an error. The mark stops shared ownership
    // and cycles from writing an owned object again; marks are not cleared here, so one left from
    // an earlier run also makes its object be skipped.
    if (!entry || (entry->flags & kIdVisitedMark)) continue;
    // Counted before the write, so an object whose write then fails is included. The first object
    // adds no step.
    if (!quiet && progress) *progress += kOwnedObjectProgressStep;
    status = file_one_object(owned, this);
    // Set even when the write failed. Marking after the write is early enough: an object that owns
    // itself merely records its id while being written, and that entry is looked at in a later
    // pass, when the mark is there.
    entry->flags |= kIdVisitedMark;
  }
  return status;
}

// ---- IdCollectingSerializer ---------------------------------------------------------------

IdCollectingSerializer::IdCollectingSerializer() : ForwardingSerializer(&buffer_), owner_(nullptr) {
  // The variant's default constructor comes through here too, so it raises the same report. The
  // owner stays null.
  report_assertion("an id collector is made for its facade", __FILE__, __LINE__);
}

// The base receives the buffer's address before the buffer is constructed. That works because the
// base constructor only tests and stores the pointer; it must not call the target.
IdCollectingSerializer::IdCollectingSerializer(IdCollectingSerializerFacade* owner)
    : ForwardingSerializer(&buffer_), owner_(owner) {}

IdCollectingSerializer::~IdCollectingSerializer() = default;

// Asking for the class registers it if that has not happened yet.
RuntimeClass* IdCollectingSerializer::isA() const { return id_collecting_serializer_class_desc(); }

// ---- IdCollectingSerializerVariant --------------------------------------------------------

IdCollectingSerializerVariant::IdCollectingSerializerVariant() = default;

IdCollectingSerializerVariant::IdCollectingSerializerVariant(IdCollectingSerializerFacade* owner)
    : IdCollectingSerializer(owner) {}

RuntimeClass* IdCollectingSerializerVariant::isA() const { return id_collecting_serializer_variant_class_desc(); }

// Unlike the base version, this keeps a list that has no owning reference, because plain strong
// references matter to nextStrongId.
Status IdCollectingSerializerVariant::mergeIdList(IdList* list) {
  if (!list) return StatusOk;
  return mergeInFront(list);
}

// Uses up the same list as nextOwnedId. This call drops owning weak entries and that one drops
// plain strong entries, so mixing the two loses ids.
ObjectId* IdCollectingSerializerVariant::nextStrongId(ObjectId* out) {
  return nextIdOfKinds(out, kReferenceOwningStrong, kReferenceStrong);
}

int IdCollectingSerializerVariant::hasStrongIds() { return hasIdOfKinds(kReferenceOwningStrong, kReferenceStrong); }

// ---- Facades ------------------------------------------------------------------------------

IdCollectingSerializerFacade::IdCollectingSerializerFacade() {
  // The implementation gets a pointer back to this facade. The other methods allow for impl_ being
  // null.
  impl_ = new_runtime_object<IdCollectingSerializer>(this);
}

// The argument's value is unused; it only selects this constructor, which creates no
// implementation. The variant facade needs that, since it sets impl_ to its own kind.
IdCollectingSerializerFacade::IdCollectingSerializerFacade(int) {}

IdCollectingSerializerFacade::~IdCollectingSerializerFacade() {
  // Covers the variant facade as well, whose implementation is kept in the same pointer.
  if (impl_) impl_->deleteObject(1);
  impl_ = nullptr;
}

// Facade and implementation answer the same descriptor, so isA does not tell them apart.
RuntimeClass* IdCollectingSerializerFacade::isA() const { return id_collecting_serializer_class_desc(); }

// Every transfer goes to the implementation; without one the facade answers out of memory.
#define TR_FORWARD_TO_IMPL(call) return impl_ ? impl_->call : StatusOutOfMemory

Status IdCollectingSerializerFacade::status() const { TR_FORWARD_TO_IMPL(status()); }
// There is no status to return here, so a missing implementation is answered with the fixed kind
// of an id collector.
int IdCollectingSerializerFacade::kind() const { return impl_ ? impl_->kind() : kSerializerKindIdCollecting; }
Status IdCollectingSerializerFacade::setStatus(Status status) { TR_FORWARD_TO_IMPL(setStatus(status)); }
Status IdCollectingSerializerFacade::clearStatus() { TR_FORWARD_TO_IMPL(clearStatus()); }
Status IdCollectingSerializerFacade::readOwningStrongRefGeneral(ObjectId* id) { TR_FORWARD_TO_IMPL(readOwningStrongRef(id)); }
// The facade keeps no list: the id is recorded inside the implementation, where nextOwnedId later
// finds it.
Status IdCollectingSerializerFacade::writeOwningStrongRef(const ObjectId* id) {
  TR_FORWARD_TO_IMPL(writeOwningStrongRef(id));
}
Status IdCollectingSerializerFacade::readOwningWeakRefGeneral(ObjectId* id) { TR_FORWARD_TO_IMPL(readOwningWeakRef(id)); }
Status IdCollectingSerializerFacade::writeOwningWeakRef(const ObjectId* id) {
  TR_FORWARD_TO_IMPL(writeOwningWeakRef(id));
}
Status IdCollectingSerializerFacade::readStrongRefGeneral(ObjectId* id) { TR_FORWARD_TO_IMPL(readStrongRef(id)); }
Status IdCollectingSerializerFacade::writeStrongRef(const ObjectId* id) { TR_FORWARD_TO_IMPL(writeStrongRef(id)); }
Status IdCollectingSerializerFacade::readWeakRefGeneral(ObjectId* id) { TR_FORWARD_TO_IMPL(readWeakRef(id)); }
Status IdCollectingSerializerFacade::writeWeakRef(const ObjectId* id) { TR_FORWARD_TO_IMPL(writeWeakRef(id)); }
Status IdCollectingSerializerFacade::readInt8General(int8_t* value) { TR_FORWARD_TO_IMPL(readInt8(value)); }
Status IdCollectingSerializerFacade::writeInt8(int8_t value) { TR_FORWARD_TO_IMPL(writeInt8(value)); }
Status IdCollectingSerializerFacade::readString(char** text) { TR_FORWARD_TO_IMPL(readString(text)); }
Status IdCollectingSerializerFacade::writeString(const char* text) { TR_FORWARD_TO_IMPL(writeString(text)); }
Status IdCollectingSerializerFacade::readBytes(ByteBlock* block) { TR_FORWARD_TO_IMPL(readBytes(block)); }
Status IdCollectingSerializerFacade::writeBytes(const ByteBlock* block) { TR_FORWARD_TO_IMPL(writeBytes(block)); }
Status IdCollectingSerializerFacade::readHandle(Handle64* handle) { TR_FORWARD_TO_IMPL(readHandle(handle)); }
Status IdCollectingSerializerFacade::writeHandle(const Handle64* handle) { TR_FORWARD_TO_IMPL(writeHandle(handle)); }
Status IdCollectingSerializerFacade::readInt32General(int32_t* value) { TR_FORWARD_TO_IMPL(readInt32(value)); }
Status IdCollectingSerializerFacade::writeInt32(int32_t value) { TR_FORWARD_TO_IMPL(writeInt32(value)); }
Status IdCollectingSerializerFacade::readInt16General(int16_t* value) { TR_FORWARD_TO_IMPL(readInt16(value)); }
Status IdCollectingSerializerFacade::writeInt16(int16_t value) { TR_FORWARD_TO_IMPL(writeInt16(value)); }
Status IdCollectingSerializerFacade::readUint32General(uint32_t* value) { TR_FORWARD_TO_IMPL(readUint32(value)); }
Status IdCollectingSerializerFacade::writeUint32(uint32_t value) { TR_FORWARD_TO_IMPL(writeUint32(value)); }
Status IdCollectingSerializerFacade::readUint16General(uint16_t* value) { TR_FORWARD_TO_IMPL(readUint16(value)); }
Status IdCollectingSerializerFacade::writeUint16(uint16_t value) { TR_FORWARD_TO_IMPL(writeUint16(value)); }
Status IdCollectingSerializerFacade::readUint8General(uint8_t* value) { TR_FORWARD_TO_IMPL(readUint8(value)); }
Status IdCollectingSerializerFacade::writeUint8(uint8_t value) { TR_FORWARD_TO_IMPL(writeUint8(value)); }
Status IdCollectingSerializerFacade::readBoolGeneral(int* value) { TR_FORWARD_TO_IMPL(readBool(value)); }
Status IdCollectingSerializerFacade::writeBool(int value) { TR_FORWARD_TO_IMPL(writeBool(value)); }
Status IdCollectingSerializerFacade::readRealGeneral(double* value) { TR_FORWARD_TO_IMPL(readReal(value)); }
Status IdCollectingSerializerFacade::writeReal(double value) { TR_FORWARD_TO_IMPL(writeReal(value)); }
Status IdCollectingSerializerFacade::readPoint2dGeneral(double* xy) { TR_FORWARD_TO_IMPL(readPoint2d(xy)); }
Status IdCollectingSerializerFacade::writePoint2d(const double* xy) { TR_FORWARD_TO_IMPL(writePoint2d(xy)); }
Status IdCollectingSerializerFacade::readPoint3dGeneral(double* xyz) { TR_FORWARD_TO_IMPL(readPoint3d(xyz)); }
Status IdCollectingSerializerFacade::writePoint3d(const double* xyz) { TR_FORWARD_TO_IMPL(writePoint3d(xyz)); }
Status IdCollectingSerializerFacade::readVector2dGeneral(double* xy) { TR_FORWARD_TO_IMPL(readVector2d(xy)); }
Status IdCollectingSerializerFacade::writeVector2d(const double* xy) { TR_FORWARD_TO_IMPL(writeVector2d(xy)); }
Status IdCollectingSerializerFacade::readVector3dGeneral(double* xyz) { TR_FORWARD_TO_IMPL(readVector3d(xyz)); }
Status IdCollectingSerializerFacade::writeVector3d(const double* xyz) { TR_FORWARD_TO_IMPL(writeVector3d(xyz)); }
Status IdCollectingSerializerFacade::readScale3dGeneral(double* xyz) { TR_FORWARD_TO_IMPL(readScale3d(xyz)); }
Status IdCollectingSerializerFacade::writeScale3d(const double* xyz) { TR_FORWARD_TO_IMPL(writeScale3d(xyz)); }
Status IdCollectingSerializerFacade::readRaw(void* buffer, int32_t count) { TR_FORWARD_TO_IMPL(readRaw(buffer, count)); }
Status IdCollectingSerializerFacade::writeRaw(const void* buffer, int32_t count) {
  TR_FORWARD_TO_IMPL(writeRaw(buffer, count));
}
Status IdCollectingSerializerFacade::readRawId(ObjectId* id) { TR_FORWARD_TO_IMPL(readRawId(id)); }
Status IdCollectingSerializerFacade::writeRawId(ObjectId id) { TR_FORWARD_TO_IMPL(writeRawId(id)); }
Status IdCollectingSerializerFacade::seek(int32_t offset, int origin) { TR_FORWARD_TO_IMPL(seek(offset, origin)); }
// Without an implementation the answer is 0, the same as at the start of a stream; status() tells
// the difference.
int32_t IdCollectingSerializerFacade::tell() const { return impl_ ? impl_->tell() : 0; }
// Without an implementation the list is neither merged nor cleared and stays as the caller had it.
Status IdCollectingSerializerFacade::mergeIdList(IdList* list) { TR_FORWARD_TO_IMPL(mergeIdList(list)); }
FilingContext* IdCollectingSerializerFacade::filingContext() const {
  return impl_ ? impl_->filingContext() : Serializer::filingContext();
}

#undef TR_FORWARD_TO_IMPL

ObjectId* IdCollectingSerializerFacade::nextOwnedId(ObjectId* out) {
  if (!impl_) {
    *out = kNullId;
    return out;
  }
  return impl_->nextOwnedId(out);
}

// Answers 0 without an implementation, so a loop that takes ids while there are some ends at once.
// The missing implementation shows only in the status calls and transfers.
int IdCollectingSerializerFacade::hasOwnedIds() { return impl_ ? impl_->hasOwnedIds() : 0; }

// The tagged base constructor leaves impl_ to be filled here, so no plain collector is made first.
IdCollectingSerializerVariantFacade::IdCollectingSerializerVariantFacade() : IdCollectingSerializerFacade(0) {
  impl_ = new_runtime_object<IdCollectingSerializerVariant>(this);
}

RuntimeClass* IdCollectingSerializerVariantFacade::isA() const { return id_collecting_serializer_variant_class_desc(); }

// The cast holds because this facade's constructor stores a variant in impl_; code that put a
// plain collector there would break it. A null pointer stays null, and the callers test impl_
// beforehand.
IdCollectingSerializerVariant* IdCollectingSerializerVariantFacade::variantImpl() const {
  return static_cast<IdCollectingSerializerVariant*>(impl_);
}

ObjectId* IdCollectingSerializerVariantFacade::nextStrongId(ObjectId* out) {
  if (!impl_) {
    *out = kNullId;
    return out;
  }
  return variantImpl()->nextStrongId(out);
}

int IdCollectingSerializerVariantFacade::hasStrongIds() { return impl_ ? variantImpl()->hasStrongIds() : 0; }

// ---- Run-time classes ---------------------------------------------------------------------

ClassDescriptor* g_id_collecting_serializer_class_desc = nullptr;
ClassDescriptor* g_id_collecting_serializer_variant_class_desc = nullptr;

namespace {

// An object created through the run-time class is the facade, which then makes its own
// implementation.
RuntimeObject* create_id_collecting_serializer_facade() {
  return new_runtime_object<IdCollectingSerializerFacade>();
}

RuntimeObject* create_id_collecting_serializer_variant_facade() {
  return new_runtime_object<IdCollectingSerializerVariantFacade>();
}

}  // namespace

// Can be called any number of times: a descriptor already set is kept, and one that is still null
// is tried again. The base class goes first because the variant's registration names it as its
// parent.
void register_id_collecting_serializer_classes() {
  if (!g_id_collecting_serializer_class_desc)
    g_id_collecting_serializer_class_desc = register_runtime_class(
        "IdCollectingSerializer", "Serializer", 0, create_id_collecting_serializer_facade, nullptr, nullptr);
  if (!g_id_collecting_serializer_variant_class_desc)
    g_id_collecting_serializer_variant_class_desc =
        register_runtime_class("IdCollectingSerializerVariant", "IdCollectingSerializer", 0,
                               create_id_collecting_serializer_variant_facade, nullptr, nullptr);
}

// Registers on demand, so no start-up step has to come before the first use.
ClassDescriptor* id_collecting_serializer_class_desc() {
  register_id_collecting_serializer_classes();
  return g_id_collecting_serializer_class_desc;
}

ClassDescriptor* id_collecting_serializer_variant_class_desc() {
  register_id_collecting_serializer_classes();
  return g_id_collecting_serializer_variant_class_desc;
}

// Only forgets the pointers; nothing is freed here. Afterwards the next request for a descriptor
// registers the classes again, while the writer and opener stay unset until someone assigns them.
void reset_forwarding_serializer_state() {
  g_whole_object_writer = nullptr;
  g_filing_object_opener = nullptr;
  g_id_collecting_serializer_class_desc = nullptr;
  g_id_collecting_serializer_variant_class_desc = nullptr;
}
TR_REGISTER_STATE_RESET(reset_forwarding_serializer_state, kResetRankDataModel)

}  // namespace tracery
