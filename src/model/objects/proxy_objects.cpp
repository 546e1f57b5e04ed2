#include "model/objects/proxy_objects.h"

#include <algorithm>
#include <new>
#include <string>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/table_record.h"
#include "platform/recorded_graphics.h"
#include "serialization/tagged_serializer.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "store/id_list.h"
#include "model/objects/persistent_object.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"

namespace tracery {

const char* const kProxyObjectSubclassMarker = "ProxyObject";
const char* const kProxyEntitySubclassMarker = "ProxyEntity";
const char* const kProxyObjectRecordName = "PROXY_OBJECT";
const char* const kProxyEntityRecordName = "PROXY_ENTITY";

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


void ProxyData::setFromStreams(std::vector<uint8_t> bytes, int64_t bits, std::vector<ProxyReference> references) {
  empty_ = 0;
  fieldBytes_ = std::move(bytes);
  fieldBits_ = bits;
  references_ = std::move(references);
}

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupProxyClass = 90;
constexpr int16_t kGroupMissingClass = 91;
constexpr int16_t kGroupGraphicsLength = 92;
constexpr int16_t kGroupFieldBits = 93;
constexpr int16_t kGroupEnd = 94;
constexpr int16_t kGroupChunk = 310;

// The tagged code of a reference kind, and the kind of a tagged code (0 for none).
int16_t code_of_kind(int kind) {
  switch (kind) {
    case kReferenceOwningWeak: return 350;
    case kReferenceOwningStrong: return 360;
    case kReferenceWeak:
    case kReferenceBasedWeak: return 330;
    default: return 340;
  }
}

uint8_t kind_of_code(int16_t code) {
  switch (code) {
    case 330: return kReferenceWeak;
    case 340: return kReferenceStrong;
    case 350: return kReferenceOwningWeak;
    case 360: return kReferenceOwningStrong;
    default: return 0;
  }
}

Status refuse(TaggedSerializer* filer, const char* what) {
  if (filer->status() != StatusOk) return filer->status();
  return filer->reportError(StatusTaggedInvalid, "proxy: %s", what);
}

Status write_chunks(TaggedSerializer* filer, const uint8_t* bytes, size_t size) {
  for (size_t done = 0; done < size && filer->status() == StatusOk;) {
    const size_t n = std::min<size_t>(size - done, kProxyChunkBytes);
    uint8_t work[kProxyChunkBytes];
    std::copy(bytes + done, bytes + done + n, work);
    ByteBlock chunk;
    chunk.length = static_cast<uint16_t>(n);
    chunk.data = work;
    filer->writeBytes(kGroupChunk, &chunk);
    done += n;
  }
  return filer->status();
}

}  // namespace

Status ProxyData::readTagged(TaggedSerializer* filer) {
  TypedValue pair{};
  if (empty_) {
    // A proxy of its own class keeps nothing: its part is passed over.
    while (filer->readPair(&pair) == StatusOk)
      if (pair.code == kGroupEnd) break;
    return filer->status();
  }
  std::vector<uint8_t> bytes;
  std::vector<ProxyReference> references;
  bool announced = false;
  int64_t bits = 0, have = 0;
  try {
    while (filer->readPair(&pair) == StatusOk) {
      switch (pair.code) {
        case kGroupFieldBits:
          if (announced || pair.value.int32 < 0) return refuse(filer, "field bit count");
          bits = pair.value.int32;
          announced = true;
          break;
        case kGroupChunk:
          if (!announced || bits == 0 || have >= bits) return refuse(filer, "field bits without their count");
          // The chunks follow one another until every announced bit is in.
          for (;;) {
            const int64_t chunk_bits = int64_t{pair.value.chunk.length} * 8;
            const int64_t take = std::min(chunk_bits, bits - have);
            if (take <= 0 || !pair.value.chunk.data) return refuse(filer, "empty field chunk");
            const auto* from = static_cast<const uint8_t*>(pair.value.chunk.data);
            bytes.insert(bytes.end(), from, from + (take + 7) / 8);
            have += take;
            if (have >= bits) break;
            if (filer->readPair(&pair) != StatusOk) return refuse(filer, "field bits cut short");
            if (pair.code != kGroupChunk) return refuse(filer, "field bits cut short");
          }
          break;
        case kGroupEnd:
          if (!announced || have != bits) return refuse(filer, "end before the field bits");
          fieldBytes_.swap(bytes);
          fieldBits_ = bits;
          references_.swap(references);
          return filer->status();
        default: {
          const uint8_t kind = kind_of_code(pair.code);
          if (!kind) return refuse(filer, "unexpected group");
          ProxyReference reference;
          reference.kind = kind;
          reference.id = typed_value_id(&pair);
          references.push_back(reference);
          break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return filer->reportError(StatusOutOfMemory, "proxy data");
  }
  return refuse(filer, "no end");
}

Status ProxyData::writeTagged(TaggedSerializer* filer) const {
  if (empty_) return filer->status();
  filer->writeInt32(kGroupFieldBits, static_cast<int32_t>(fieldBits_));
  // Whole chunks of 1016 bits, then the rest rounded up to whole bytes.
  const auto bytes = static_cast<size_t>((fieldBits_ + 7) / 8);
  if (bytes > fieldBytes_.size()) {
    report_assertion("proxy field bytes hold the bit count", __FILE__, __LINE__);
    return filer->reportError(StatusStreamError, "proxy field bits");
  }
  if (write_chunks(filer, fieldBytes_.data(), bytes) != StatusOk) return filer->status();
  for (const ProxyReference& reference : references_) filer->writeId(code_of_kind(reference.kind), &reference.id);
  filer->writeInt32(kGroupEnd, 0);
  return filer->status();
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


namespace {

// The number of a proxy class in the object's database (the fixed number without one).
int32_t proxy_class_number(const DbObjectFacade* object, DatabaseFacade* database, ClassDescriptor* cls,
                           int32_t fixed) {
  if (!database) database = object->database();
  DatabaseImpl* impl = database ? database_impl_of(database) : nullptr;
  ClassNameRegistry* registry = impl ? impl->classRegistry() : nullptr;
  const int32_t number = registry && cls ? registry->numberOf(cls) : 0;
  return number ? number : fixed;
}

int32_t reported_class_number(const DbObjectFacade* object, const ProxyData& data, DatabaseFacade* database,
                              ClassDescriptor* cls, int32_t fixed) {
  return data.isEmpty() ? proxy_class_number(object, database, cls, fixed) : data.missingClassNumber();
}

// The marker, then 90 and 91: the data's class numbers, or empty data when they are equal.
Status read_tagged_class_numbers(TaggedSerializer* filer, const char* marker, ProxyData* data) {
  if (!take_subclass_marker(filer, marker)) return filer->status() != StatusOk ? filer->status() : refuse(filer, "marker");
  TypedValue pair{};
  if (filer->readPair(&pair) != StatusOk) return refuse(filer, "proxy class number");
  if (pair.code != kGroupProxyClass) return refuse(filer, "proxy class number");
  const int32_t proxy_number = pair.value.int32;
  if (filer->readPair(&pair) != StatusOk) return refuse(filer, "missing class number");
  if (pair.code != kGroupMissingClass) return refuse(filer, "missing class number");
  const int32_t missing = pair.value.int32;
  data->setEmpty(proxy_number == missing);
  data->setFileClassNumber(proxy_number);
  data->setMissingClassNumber(missing);
  return StatusOk;
}

Status write_tagged_class_numbers(TaggedSerializer* filer, const char* marker, int32_t proxy_number,
                                  const ProxyData& data) {
  filer->writeText(kGroupMarker, marker);
  filer->writeInt32(kGroupProxyClass, proxy_number);
  filer->writeInt32(kGroupMissingClass, data.isEmpty() ? proxy_number : data.missingClassNumber());
  return filer->status();
}

void list_proxy(const DbObjectFacade* object, int32_t number) {
  DatabaseFacade* database = object->database();
  DatabaseImpl* impl = database ? database_impl_of(database) : nullptr;
  ClassNameRegistry* registry = impl ? impl->classRegistry() : nullptr;
  const ClassNameEntry* entry = registry ? registry->entryOf(number) : nullptr;
  if (!entry) return;
  const char* texts[3] = {entry->recordName, entry->className, entry->secondName};
  for (int i = 0; i < 3; ++i) {
    // The catalogue text with its %s replaced by the entry's text (never used as a format).
    const char* format = lookup_message(kProxyListMessageGroup, i + 1);
    std::string line;
    for (const char* p = format ? format : "%s"; *p; ++p) {
      if (p[0] == '%' && p[1] == 's') {
        line += texts[i] ? texts[i] : "";
        ++p;
      } else {
        line += *p;
      }
    }
    print_message("%s\n", line.c_str());
  }
}

}  // namespace

int32_t ProxyObject::classNumber(DatabaseFacade* database) const {
  return reported_class_number(this, data_, database, proxy_object_class_desc(), kProxyObjectClassNumber);
}

Status ProxyObject::readTaggedProxy(TaggedSerializer* filer) {
  if (read_tagged_class_numbers(filer, kProxyObjectSubclassMarker, &data_) != StatusOk) return filer->status() != StatusOk ? filer->status() : StatusTaggedInvalid;
  return data_.readTagged(filer);
}

Status ProxyObject::writeTaggedProxy(TaggedSerializer* filer) const {
  const int32_t own = proxy_class_number(this, nullptr, proxy_object_class_desc(), kProxyObjectClassNumber);
  if (write_tagged_class_numbers(filer, kProxyObjectSubclassMarker, own, data_) != StatusOk) return filer->status();
  return data_.writeTagged(filer);
}

void ProxyObject::list() const { list_proxy(this, classNumber(nullptr)); }

int32_t ProxyEntity::classNumber(DatabaseFacade* database) const {
  return reported_class_number(this, data_, database, proxy_entity_class_desc(), kProxyEntityClassNumber);
}

Status ProxyEntity::readTaggedProxy(TaggedSerializer* filer) {
  if (read_tagged_class_numbers(filer, kProxyEntitySubclassMarker, &data_) != StatusOk) return filer->status() != StatusOk ? filer->status() : StatusTaggedInvalid;
  TypedValue pair{};
  if (filer->readPair(&pair) != StatusOk || pair.code != kGroupGraphicsLength || pair.value.int32 < 0)
    return refuse(filer, "graphics length");
  const int64_t length = pair.value.int32;
  std::vector<uint8_t> graphics;
  try {
    // The block grows with the chunks the input delivers, never to a size it only claims.
    while (static_cast<int64_t>(graphics.size()) < length) {
      if (filer->readPair(&pair) != StatusOk || pair.code != kGroupChunk || !pair.value.chunk.data)
        return refuse(filer, "graphics cut short");
      const auto* from = static_cast<const uint8_t*>(pair.value.chunk.data);
      if (static_cast<int64_t>(graphics.size()) + pair.value.chunk.length > length)
        return refuse(filer, "graphics longer than announced");
      graphics.insert(graphics.end(), from, from + pair.value.chunk.length);
    }
  } catch (const std::bad_alloc&) {
    return filer->reportError(StatusOutOfMemory, "proxy graphics");
  }
  const Status status = data_.readTagged(filer);
  if (status != StatusOk) return status;
  graphics_.swap(graphics);
  return StatusOk;
}

Status ProxyEntity::writeTaggedProxy(TaggedSerializer* filer) const {
  const int32_t own = proxy_class_number(this, nullptr, proxy_entity_class_desc(), kProxyEntityClassNumber);
  if (write_tagged_class_numbers(filer, kProxyEntitySubclassMarker, own, data_) != StatusOk) return filer->status();
  filer->writeInt32(kGroupGraphicsLength, static_cast<int32_t>(graphics_.size()));
  if (write_chunks(filer, graphics_.data(), graphics_.size()) != StatusOk) return filer->status();
  return data_.writeTagged(filer);
}

void ProxyEntity::list() const { list_proxy(this, classNumber(nullptr)); }

int ProxyEntity::draw(GraphicsRecorder* to) const {
  if (graphics_.empty()) return 1;
  if (replay_recorded_graphics(graphics_.data(), graphics_.size(), to) != 0)
    report_assertion("proxy graphics block well formed", __FILE__, __LINE__);
  return 1;
}


ClassDescriptor* proxy_object_class_desc() {
  static ClassDescriptor* cls = register_runtime_class("ProxyObject", "DbObjectFacade", 0, create_facade<ProxyObject>,
                                                       kProxyObjectRecordName, kProxyObjectSubclassMarker);
  return cls;
}

ClassDescriptor* proxy_entity_class_desc() {
  static ClassDescriptor* cls = register_runtime_class("ProxyEntity", "EntityFacade", 0, create_facade<ProxyEntity>,
                                                       kProxyEntityRecordName, kProxyEntitySubclassMarker);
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

Status write_tagged_proxy_part(const DbObjectFacade* object, TaggedSerializer* filer) {
  if (!object) return StatusOk;
  const RuntimeClass* cls = object->isA();
  if (cls == proxy_entity_class_desc()) return static_cast<const ProxyEntity*>(object)->writeTaggedProxy(filer);
  if (cls == proxy_object_class_desc()) return static_cast<const ProxyObject*>(object)->writeTaggedProxy(filer);
  return StatusOk;
}

Status read_tagged_proxy_part(DbObjectFacade* object, TaggedSerializer* filer) {
  if (!object) return StatusOk;
  const RuntimeClass* cls = object->isA();
  if (cls == proxy_entity_class_desc()) return static_cast<ProxyEntity*>(object)->readTaggedProxy(filer);
  if (cls == proxy_object_class_desc()) return static_cast<ProxyObject*>(object)->readTaggedProxy(filer);
  return StatusOk;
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
