#include "model/objects/proxy_objects.h"

#include <algorithm>
#include <new>

#include "foundation/base_services.h"
#include "model/objects/class_name_registry.h"
#include "store/id_list.h"
#include "model/objects/persistent_object.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"

namespace tracery {

namespace {

// Field bits are moved in pieces of this many bytes, so that a count that claims more than
// the serializer holds never makes a buffer of that size.
constexpr int32_t kFieldPiece = 4096;

// The largest field bit count of the plain form: the bits of the largest record body.
constexpr uint32_t kLargestFieldBits = 0x7FFFFFFFu;

bool is_known_kind(int kind) {
  switch (kind) {
    case kReferenceOwningWeak:
    case kReferenceOwningStrong:
    case kReferenceWeak:
    case kReferenceStrong:
    case kReferenceBasedWeak:
    case kReferenceBasedStrong:
      return true;
    default:
      return false;
  }
}

// A reference through the serializer's operation of its kind. The based kinds are based on the
// proxy's own id in a block-memory serializer and plain weak or strong elsewhere.
Status read_reference(Serializer* filer, int kind, ObjectId* id, ObjectId own) {
  auto* block = dynamic_cast<BlockMemorySerializer*>(filer);
  switch (kind) {
    case kReferenceOwningWeak: return filer->readOwningWeakRef(id);
    case kReferenceOwningStrong: return filer->readOwningStrongRef(id);
    case kReferenceWeak: return filer->readWeakRef(id);
    case kReferenceStrong: return filer->readStrongRef(id);
    case kReferenceBasedWeak: return block ? block->readBasedWeakRef(id, &own) : filer->readWeakRef(id);
    default: return block ? block->readBasedStrongRef(id, &own) : filer->readStrongRef(id);
  }
}

Status write_reference(Serializer* filer, int kind, const ObjectId* id, ObjectId own) {
  auto* block = dynamic_cast<BlockMemorySerializer*>(filer);
  switch (kind) {
    case kReferenceOwningWeak: return filer->writeOwningWeakRef(id);
    case kReferenceOwningStrong: return filer->writeOwningStrongRef(id);
    case kReferenceWeak: return filer->writeWeakRef(id);
    case kReferenceStrong: return filer->writeStrongRef(id);
    case kReferenceBasedWeak: return block ? block->writeBasedWeakRef(id, &own) : filer->writeWeakRef(id);
    default: return block ? block->writeBasedStrongRef(id, &own) : filer->writeStrongRef(id);
  }
}

// The kind a reference of the record form has, from its kind byte: the based forms (0x60 ..
// 0xDF) by their weak or strong family; 0 for a byte of no kind.
int kind_of_reference_byte(uint64_t byte) {
  const int code = static_cast<int>(byte) & 0xF0;
  if (code >= 0x60 && code <= 0xD0) return (code & 0x10) ? kReferenceBasedStrong : kReferenceBasedWeak;
  return is_known_kind(code) ? code : 0;
}

// The serializer of the drawing-file record form: a block-memory serializer whose references
// are deferred.
BlockMemorySerializer* record_form_of(Serializer* filer) {
  auto* block = dynamic_cast<BlockMemorySerializer*>(filer);
  return block && block->deferred() ? block : nullptr;
}

}  // namespace

// ---- Proxy data ---------------------------------------------------------------------------

Status ProxyData::read(Serializer* filer, ObjectId own) {
  fieldBits_ = 0;
  fieldBytes_.clear();
  references_.clear();
  try {
    if (BlockMemorySerializer* block = record_form_of(filer)) return readRecordForm(block, own);
    return readPlainForm(filer);
  } catch (const std::bad_alloc&) {
    return filer->setStatus(StatusOutOfMemory);
  }
}

Status ProxyData::write(Serializer* filer, ObjectId own) const {
  if (BlockMemorySerializer* block = record_form_of(filer)) return writeRecordForm(block, own);
  return writePlainForm(filer);
}

Status ProxyData::readRecordForm(BlockMemorySerializer* filer, ObjectId own) {
  if (filer->status() != StatusOk) return filer->status();
  const int64_t bits = filer->referenceRegionStart() - filer->bitPosition();
  if (bits < 0) return filer->setStatus(StatusStreamError);
  fieldBytes_.resize(static_cast<size_t>((bits + 7) / 8));
  BlockMemoryStream& stream = filer->stream();
  for (int64_t done = 0; done < bits;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(bits - done, int64_t{kFieldPiece} * 8));
    if (stream.readBits(fieldBytes_.data() + done / 8, n) != StatusOk) return filer->setStatus(stream.status());
    done += n;
  }
  fieldBits_ = bits;
  // The references fill the region up to the bits that complete the body's last byte.
  while (filer->status() == StatusOk && filer->endInBits() - filer->referenceCursor() >= 8) {
    uint64_t byte = 0;
    if (stream.peekField(filer->referenceCursor(), &byte, 8) != StatusOk) return filer->setStatus(stream.status());
    const int kind = kind_of_reference_byte(byte);
    if (kind == 0) return filer->setStatus(StatusStreamError);
    ProxyReference reference;
    reference.kind = static_cast<uint8_t>(kind);
    const Status status = read_reference(filer, kind, &reference.id, own);
    // A handle without an entry reads as the null id without a held status: the proxy would
    // write it back as null, so the record is not taken.
    if (status != StatusOk) return status == StatusHandleMismatch ? filer->setStatus(StatusStreamError) : status;
    references_.push_back(reference);
  }
  return filer->status();
}

Status ProxyData::writeRecordForm(BlockMemorySerializer* filer, ObjectId own) const {
  if (filer->status() != StatusOk) return filer->status();
  BlockMemoryStream& stream = filer->stream();
  for (int64_t done = 0; done < fieldBits_;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(fieldBits_ - done, int64_t{kFieldPiece} * 8));
    if (stream.writeBits(fieldBytes_.data() + done / 8, n) != StatusOk) return filer->setStatus(stream.status());
    done += n;
  }
  for (const ProxyReference& reference : references_)
    if (write_reference(filer, reference.kind, &reference.id, own) != StatusOk) return filer->status();
  return filer->status();
}

Status ProxyData::readPlainForm(Serializer* filer) {
  uint32_t bits = 0;
  if (filer->readUint32(&bits) != StatusOk) return filer->status();
  if (bits > kLargestFieldBits) return filer->setStatus(StatusStreamError);
  const size_t bytes = (size_t{bits} + 7) / 8;
  // Read piece by piece: the buffer grows only with what the serializer really holds.
  for (size_t done = 0; done < bytes;) {
    const size_t n = std::min<size_t>(bytes - done, kFieldPiece);
    fieldBytes_.resize(done + n);
    if (filer->readRaw(fieldBytes_.data() + done, static_cast<int32_t>(n)) != StatusOk) return filer->status();
    done += n;
  }
  fieldBits_ = bits;
  for (;;) {
    uint8_t kind = 0;
    if (filer->readUint8(&kind) != StatusOk) return filer->status();
    if (kind == 0) break;
    if (!is_known_kind(kind)) {
      report_assertion("a known proxy reference kind", __FILE__, __LINE__);
      return filer->setStatus(StatusStreamError);
    }
    ProxyReference reference;
    reference.kind = kind;
    if (read_reference(filer, kind, &reference.id, ObjectId()) != StatusOk && filer->status() != StatusOk)
      return filer->status();
    references_.push_back(reference);
  }
  return filer->status();
}

Status ProxyData::writePlainForm(Serializer* filer) const {
  if (filer->writeUint32(static_cast<uint32_t>(fieldBits_)) != StatusOk) return filer->status();
  if (!fieldBytes_.empty() &&
      filer->writeRaw(fieldBytes_.data(), static_cast<int32_t>(fieldBytes_.size())) != StatusOk)
    return filer->status();
  for (const ProxyReference& reference : references_) {
    if (filer->writeUint8(reference.kind) != StatusOk) return filer->status();
    if (write_reference(filer, reference.kind, &reference.id, ObjectId()) != StatusOk) return filer->status();
  }
  return filer->writeUint8(0);
}

// ---- The proxy classes --------------------------------------------------------------------

namespace {

ObjectId own_id(const DbObjectFacade* object) {
  ObjectId id;
  object->objectId(&id);
  return id;
}

}  // namespace

RuntimeClass* ProxyObject::isA() const { return proxy_object_class_desc(); }

Status ProxyObject::readBinaryBody(Serializer* filer) {
  if (DbObjectFacade::readBinaryBody(filer) != StatusOk) return filer->status();
  return data_.read(filer, own_id(this));
}

Status ProxyObject::writeBinaryBody(Serializer* filer) {
  if (DbObjectFacade::writeBinaryBody(filer) != StatusOk) return filer->status();
  return data_.write(filer, own_id(this));
}

Status ProxyObject::identityTransferHook(DbObjectFacade* other) {
  return other && other->persistentImpl() ? StatusOk : StatusHandOverRefused;
}

RuntimeClass* ProxyEntity::isA() const { return proxy_entity_class_desc(); }

Status ProxyEntity::readBinaryBody(Serializer* filer) {
  if (EntityFacade::readBinaryBody(filer) != StatusOk) return filer->status();
  return data_.read(filer, own_id(this));
}

Status ProxyEntity::writeBinaryBody(Serializer* filer) {
  if (EntityFacade::writeBinaryBody(filer) != StatusOk) return filer->status();
  return data_.write(filer, own_id(this));
}

ClassDescriptor* proxy_object_class_desc() {
  static ClassDescriptor* cls = register_runtime_class("ProxyObject", "DbObjectFacade", 0, create_facade<ProxyObject>,
                                                       "PROXY_OBJECT", "ProxyObject");
  return cls;
}

ClassDescriptor* proxy_entity_class_desc() {
  static ClassDescriptor* cls = register_runtime_class("ProxyEntity", "EntityFacade", 0, create_facade<ProxyEntity>,
                                                       "PROXY_ENTITY", "ProxyEntity");
  return cls;
}

void register_proxy_classes() {
  ClassDescriptor* object = proxy_object_class_desc();
  ClassDescriptor* entity = proxy_entity_class_desc();
  resolve_runtime_classes();
  set_proxy_class_descriptors(entity, object);
}

ProxyData* proxy_data_of(DbObjectFacade* object) {
  // Both proxy classes are final and answer their own class, so any other class answer rules
  // them out without a dynamic_cast (every record read asks this).
  if (!object) return nullptr;
  const RuntimeClass* cls = object->isA();
  if (cls != proxy_object_class_desc() && cls != proxy_entity_class_desc()) return nullptr;
  if (auto* proxy = dynamic_cast<ProxyObject*>(object)) return &proxy->data();
  if (auto* proxy = dynamic_cast<ProxyEntity*>(object)) return &proxy->data();
  return nullptr;
}

ProxyEntity* proxy_entity_of(DbObjectFacade* object) {
  return object && object->isA() == proxy_entity_class_desc() ? dynamic_cast<ProxyEntity*>(object) : nullptr;
}

DbObjectFacade* make_proxy(int32_t class_number, int is_entity) {
  RuntimeObject* made = is_entity ? create_facade<ProxyEntity>() : create_facade<ProxyObject>();
  auto* object = dynamic_cast<DbObjectFacade*>(made);
  if (!object) {
    if (made) made->deleteObject(1);
    return nullptr;
  }
  ProxyData* data = proxy_data_of(object);
  data->setFileClassNumber(class_number);
  data->setMissingClassNumber(class_number);
  return object;
}

}  // namespace tracery
