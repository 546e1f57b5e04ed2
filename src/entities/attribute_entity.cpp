/*
 * Extends the text entity with a tag, mode flags and a field length, and for the definition also a
 * prompt. The strings are copies owned on the module heap; callers get interface strings that they
 * free themselves. The values travel by three ways: the shared record g_current_entity, the binary
 * filer and the tagged filer, and each class lets its base handle its part first or places the
 * base's pieces itself. When a facade closes, its hook realigns the text before the entity's own
 * close work runs.
 */
#include "entities/attribute_entity.h"

#include <cstring>
#include <new>

#include "store/interface_strings.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kAttributeSubclassMarker = "Attribute";
const char* const kAttributeDefinitionSubclassMarker = "AttributeDefinition";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupTag = 2;
constexpr int16_t kGroupPrompt = 3;
constexpr int16_t kGroupFlags = 70;
constexpr int16_t kGroupFieldLength = 73;
constexpr int16_t kGroupVertical = 74;

// A copy on the module heap (null for null); *failed when out of memory.
char* copy_string(const char* text, bool* failed) {
  *failed = false;
  // Null is a valid text and not a failure, which is why running out of memory is told through the
  // flag and not by the null result alone.
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(module_alloc(n + 1));
  if (!copy) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(copy, text, n + 1);
  return copy;
}

// Replaces the slot by a copy of the text: 0, or 6 with the old text kept.
Status replace_string(char** slot, const char* text) {
  bool failed = false;
  // The copy is made before the old text is freed. So a text that points into the slot's own
  // string still works, and running out of memory loses nothing.
  char* copy = copy_string(text, &failed);
  if (failed) {
    TR_REPORT_STATUS("copy the text", StatusOutOfMemory);
    return StatusOutOfMemory;
  }
  module_free(*slot);
  *slot = copy;
  return StatusOk;
}

// A copy in an interface string (free_interface_string); null for none or out of memory.
char* copy_out(const char* text) {
  if (!text) return nullptr;
  char* out = nullptr;
  const Status status = duplicate_interface_string(text, &out);
  if (status != StatusOk) {
    TR_REPORT_STATUS("copy the text", status);
    return nullptr;
  }
  return out;
}

// The string read from the filer, the old one freed first; a failed read keeps the old one.
Status read_string_into(Serializer* filer, char** slot) {
  char* read = nullptr;
  if (filer->readString(&read) != StatusOk) {
    // Releases whatever the failed read may have handed over; the slot is not touched.
    module_free(read);
    return filer->status();
  }
  // The slot takes over the filer's string without another copy, so that string must come from the
  // module heap.
  module_free(*slot);
  *slot = read;
  return StatusOk;
}

// 1 when the owner is the model-space or the sheet-space block record.
int owned_by_a_space(ObjectId owner) {
  if (owner.isNull()) return 0;
  DbObjectFacade* object = nullptr;
  // The owner is often open already (an entity appended to it is closed first).
  if (resolve_id(owner.entry(), &object) == StatusOk && object && object->persistentImpl() &&
      object->persistentImpl()->isOpen()) {
    // Somebody else has this object open, so the name is only looked at, not freed, and the object
    // is not closed here.
    BlockRecordImpl* record = block_record_impl_of(object);
    const char* name = record ? record->storedName() : nullptr;
    return name && (std::strcmp(name, kModelSpaceBlockName) == 0 || std::strcmp(name, kSheetSpaceBlockName) == 0);
  }
  // The lookup above may have left a pointer to an object that is not open; opening starts again
  // from null.
  object = nullptr;
  if (open_object(&object, owner, 0, 0) != StatusOk) return 0;
  int space = 0;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    // Unlike storedName above, getName hands over a string that has to be freed here.
    char* name = nullptr;
    if (record->getName(&name) == StatusOk && name)
      space = std::strcmp(name, kModelSpaceBlockName) == 0 || std::strcmp(name, kSheetSpaceBlockName) == 0;
    module_free(name);
  }
  // Balances the open above. Each path after a successful open comes through here, also when the
  // owner is no block record.
  object->close();
  return space;
}

}  // namespace

// ---- The attribute ----------------------------------------------------------------------------

AttributeImpl::AttributeImpl(DbObjectFacade* facade) : TextImpl(facade) { setFlags(kObjSubEntityFlag); }

AttributeImpl::~AttributeImpl() { module_free(tag_); }

void AttributeImpl::checkAttributeOpen() const {
  // Only reports; the getters that call it carry on and answer from the kept fields.
  if (!isOpen()) TR_REPORT_STATUS("attribute open", StatusNotOpen);
}

char* AttributeImpl::tag() const {
  checkAttributeOpen();
  return copy_out(tag_);
}

Status AttributeImpl::setTag(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  return replace_string(&tag_, text);
}

int AttributeImpl::isInvisible() const {
  checkAttributeOpen();
  return (flags_ & kAttributeInvisible) ? 1 : 0;
}

// Any flag other than 0 sets the bit, 0 clears it, and the other bits stay. With flags_ 0x03, bit
// 0x01 and flag 0 the result is 0x02. The cast is needed because ~bit is computed as an int.
Status AttributeImpl::setFlagBit(uint8_t bit, int flag) {
  beginModify(1, 1, kUndoKindImage);
  flags_ = static_cast<uint8_t>(flag ? (flags_ | bit) : (flags_ & ~bit));
  return StatusOk;
}

Status AttributeImpl::setInvisible(int flag) { return setFlagBit(kAttributeInvisible, flag); }

int AttributeImpl::isConstant() const {
  checkAttributeOpen();
  return (flags_ & kAttributeConstant) ? 1 : 0;
}

int AttributeImpl::isVerifiable() const {
  checkAttributeOpen();
  return (flags_ & kAttributeVerifiable) ? 1 : 0;
}

int AttributeImpl::isPreset() const {
  checkAttributeOpen();
  return (flags_ & kAttributePreset) ? 1 : 0;
}

int16_t AttributeImpl::fieldLength() const {
  checkAttributeOpen();
  return field_length_;
}

Status AttributeImpl::setFieldLength(int16_t length) {
  beginModify(1, 1, kUndoKindImage);
  field_length_ = length;
  return StatusOk;
}

void AttributeImpl::alignOnClose() {
  // An object closed after mere reading keeps its alignment; only a new or modified one that is
  // open for write is aligned again.
  if (!isWriteEnabled() || !(isNew() || isModified())) return;
  adjustAlignment(keptText() ? keptText() : "");
}

int AttributeImpl::storeToCoreRecord() {
  // Must run first: the type written at the end has to be the attribute's and not one left by the
  // text's store.
  TextImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  set_entity_text(record.tag, tag_ ? tag_ : "");
  record.field_length = field_length_;
  record.attribute_flags = flags_;
  // The sign of the type carries the erased state: negative for an erased attribute, positive for
  // a live one.
  record.type = isErased() ? static_cast<int16_t>(-kCoreAttribute) : kCoreAttribute;
  return record.type;
}

Status AttributeImpl::loadFromCoreRecord() {
  const EntityRecord& record = g_current_entity;
  bool failed = false;
  // The only allocation of this class comes before the base's load, so running out of memory here
  // leaves the object as it was. Once the base has loaded, the remaining steps cannot fail.
  char* copy = copy_string(record.tag ? record.tag : "", &failed);
  if (failed) return StatusOutOfMemory;
  const Status status = TextImpl::loadFromCoreRecord();
  if (status != StatusOk) {
    module_free(copy);
    return status;
  }
  module_free(tag_);
  tag_ = copy;
  field_length_ = record.field_length;
  // Only the low 8 bits of the record's flags are kept.
  flags_ = static_cast<uint8_t>(record.attribute_flags);
  return StatusOk;
}

Status AttributeImpl::writeBinaryBody(Serializer* filer) {
  const Status base = TextImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // A missing tag is filed as an empty string, so after a round trip it is no longer null.
  filer->writeString(tag_ ? tag_ : "");
  // The signed length travels as its bit pattern: -1 is written as 65535, and the reader's cast
  // turns it back into -1.
  filer->writeUint16(static_cast<uint16_t>(field_length_));
  filer->writeUint8(flags_);
  return filer->status();
}

Status AttributeImpl::readBinaryBody(Serializer* filer) {
  const Status base = TextImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  char* tag = nullptr;
  uint16_t length = 0;
  uint8_t flags = 0;
  // Reads in the writer's order and stops at the first failure. The members are replaced together
  // only when all three values have arrived.
  if (filer->readString(&tag) != StatusOk || filer->readUint16(&length) != StatusOk ||
      filer->readUint8(&flags) != StatusOk) {
    module_free(tag);
    // A read can fail while the filer's own status is still StatusOk; the fallback keeps that from
    // being answered as success.
    return filer->status() != StatusOk ? filer->status() : StatusInvalidInput;
  }
  module_free(tag_);
  tag_ = tag;
  field_length_ = static_cast<int16_t>(length);
  flags_ = flags;
  return StatusOk;
}

// The part that attribute and definition share, written after the marker of the class. The tag and
// the flags are filed every time. The field length goes out only when the filer asks for every
// value, the vertical mode also when it is not 0.
Status AttributeImpl::writeTaggedAttributeTail(TaggedSerializer* filer) {
  const int every = filer->fileEveryValue();
  filer->writeText(kGroupTag, tag_ ? tag_ : "");
  filer->writeInt16(kGroupFlags, flags_);
  if (every) filer->writeInt16(kGroupFieldLength, field_length_);
  if (every || vertical_mode_ != 0) filer->writeInt16(kGroupVertical, vertical_mode_);
  return filer->status();
}

Status AttributeImpl::writeTaggedBody(TaggedSerializer* filer) {
  // Calls the entity base and not TextImpl's version, then places the text's two pieces itself, so
  // that the attribute's marker comes after the text tail and before the tag.
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  Status status = writeTaggedText(filer);
  if (status != StatusOk) return status;
  status = writeTaggedTextTail(filer);
  if (status != StatusOk) return status;
  filer->writeText(kGroupMarker, kAttributeSubclassMarker);
  return writeTaggedAttributeTail(filer);
}

Status AttributeImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- The definition ---------------------------------------------------------------------------

AttributeDefinitionImpl::AttributeDefinitionImpl(DbObjectFacade* facade) : AttributeImpl(facade) {
  // The attribute's constructor has already run and set this flag; a definition is not a
  // sub-entity, so it is taken off again.
  clearFlags(kObjSubEntityFlag);
}

AttributeDefinitionImpl::~AttributeDefinitionImpl() { module_free(prompt_); }

char* AttributeDefinitionImpl::prompt() const {
  checkAttributeOpen();
  return copy_out(prompt_);
}

Status AttributeDefinitionImpl::setPrompt(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  return replace_string(&prompt_, text);
}

Status AttributeDefinitionImpl::setConstant(int flag) { return setFlagBit(kAttributeConstant, flag); }
Status AttributeDefinitionImpl::setVerifiable(int flag) { return setFlagBit(kAttributeVerifiable, flag); }
Status AttributeDefinitionImpl::setPreset(int flag) { return setFlagBit(kAttributePreset, flag); }

void AttributeDefinitionImpl::alignOnClose() {
  if (!isWriteEnabled() || !(isNew() || isModified())) return;
  // A definition that lies directly in model or sheet space is aligned by its tag, one in another
  // block by its text. The two usually differ in length, so the choice changes where the text is
  // placed.
  const char* text = owned_by_a_space(ownerId()) ? tag_ : keptText();
  adjustAlignment(text ? text : "");
}

int AttributeDefinitionImpl::storeToCoreRecord() {
  AttributeImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  set_entity_text(record.prompt, prompt_ ? prompt_ : "");
  // Replaces the attribute type that the call above has just put into the record.
  record.type = isErased() ? static_cast<int16_t>(-kCoreAttributeDefinition) : kCoreAttributeDefinition;
  return record.type;
}

Status AttributeDefinitionImpl::loadFromCoreRecord() {
  const EntityRecord& record = g_current_entity;
  bool failed = false;
  // Copied before the attribute's load for the same reason as the tag there: a failed allocation
  // must not leave a half-loaded definition.
  char* copy = copy_string(record.prompt ? record.prompt : "", &failed);
  if (failed) return StatusOutOfMemory;
  const Status status = AttributeImpl::loadFromCoreRecord();
  if (status != StatusOk) {
    module_free(copy);
    return status;
  }
  module_free(prompt_);
  prompt_ = copy;
  return StatusOk;
}

Status AttributeDefinitionImpl::writeBinaryBody(Serializer* filer) {
  const Status base = AttributeImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  filer->writeString(prompt_ ? prompt_ : "");
  return filer->status();
}

Status AttributeDefinitionImpl::readBinaryBody(Serializer* filer) {
  const Status base = AttributeImpl::readBinaryBody(filer);
  // Here a failed base answers with its own status; the filer's is used only when id mapping ends
  // the reading.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return base != StatusOk ? base : filer->status();
  return read_string_into(filer, &prompt_);
}

Status AttributeDefinitionImpl::writeTaggedBody(TaggedSerializer* filer) {
  // Goes past the attribute's version, which would write the attribute's marker. The prompt
  // follows the definition's marker, ahead of the shared tail.
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  Status status = writeTaggedText(filer);
  if (status != StatusOk) return status;
  status = writeTaggedTextTail(filer);
  if (status != StatusOk) return status;
  filer->writeText(kGroupMarker, kAttributeDefinitionSubclassMarker);
  filer->writeText(kGroupPrompt, prompt_ ? prompt_ : "");
  return writeTaggedAttributeTail(filer);
}

// ---- The facades ------------------------------------------------------------------------------

AttributeFacade::AttributeFacade() : TextFacade(0) {
  void* memory = object_alloc(sizeof(AttributeImpl));
  if (memory) bind_impl(this, new (memory) AttributeImpl(this));
}

RuntimeClass* AttributeFacade::isA() const { return g_attribute_class_desc; }

AttributeImpl* AttributeFacade::attributeImpl() const { return static_cast<AttributeImpl*>(heldImpl()); }

// The alignment has to come before the base hook, because it does nothing unless the object is
// still enabled for write.
Status AttributeFacade::closeHook() {
  if (AttributeImpl* impl = attributeImpl()) impl->alignOnClose();
  return EntityFacade::closeHook();
}

char* AttributeFacade::tag() const { return attributeImpl() ? attributeImpl()->tag() : nullptr; }
Status AttributeFacade::setTag(const char* text) {
  return attributeImpl() ? attributeImpl()->setTag(text) : StatusNullObject;
}
// The bit read here is the invisible one; modeBit4 and modeBit8 below are the verifiable and the
// preset bit. Without an implementation each answers 0, the same as for a clear bit.
int AttributeFacade::modeBit1() const { return attributeImpl() ? attributeImpl()->isInvisible() : 0; }
Status AttributeFacade::setModeBit1(int flag) {
  return attributeImpl() ? attributeImpl()->setInvisible(flag) : StatusNullObject;
}
int AttributeFacade::isConstant() const { return attributeImpl() ? attributeImpl()->isConstant() : 0; }
int AttributeFacade::modeBit4() const { return attributeImpl() ? attributeImpl()->isVerifiable() : 0; }
int AttributeFacade::modeBit8() const { return attributeImpl() ? attributeImpl()->isPreset() : 0; }
int16_t AttributeFacade::fieldLength() const { return attributeImpl() ? attributeImpl()->fieldLength() : 0; }
Status AttributeFacade::setFieldLength(int16_t length) {
  return attributeImpl() ? attributeImpl()->setFieldLength(length) : StatusNullObject;
}

// The base is built with 0 and not by its default constructor, which would bind a plain
// AttributeImpl first.
AttributeDefinitionFacade::AttributeDefinitionFacade() : AttributeFacade(0) {
  void* memory = object_alloc(sizeof(AttributeDefinitionImpl));
  if (memory) bind_impl(this, new (memory) AttributeDefinitionImpl(this));
}

RuntimeClass* AttributeDefinitionFacade::isA() const { return g_attribute_definition_class_desc; }

AttributeDefinitionImpl* AttributeDefinitionFacade::attributeDefinitionImpl() const {
  // Holds only for a facade whose implementation was bound by the definition's constructor, as the
  // cast is not checked.
  return static_cast<AttributeDefinitionImpl*>(heldImpl());
}

char* AttributeDefinitionFacade::prompt() const {
  return attributeDefinitionImpl() ? attributeDefinitionImpl()->prompt() : nullptr;
}
Status AttributeDefinitionFacade::setPrompt(const char* text) {
  return attributeDefinitionImpl() ? attributeDefinitionImpl()->setPrompt(text) : StatusNullObject;
}
Status AttributeDefinitionFacade::setConstant(int flag) {
  return attributeDefinitionImpl() ? attributeDefinitionImpl()->setConstant(flag) : StatusNullObject;
}
Status AttributeDefinitionFacade::setModeBit4(int flag) {
  return attributeDefinitionImpl() ? attributeDefinitionImpl()->setVerifiable(flag) : StatusNullObject;
}
Status AttributeDefinitionFacade::setModeBit8(int flag) {
  return attributeDefinitionImpl() ? attributeDefinitionImpl()->setPreset(flag) : StatusNullObject;
}

namespace {

// Makes a facade whose constructor allocates its own implementation. If that allocation failed,
// the facade is destroyed again, so the caller gets either a complete pair or null.
template <class Facade>
RuntimeObject* make_facade() {
  void* memory = interface_alloc(sizeof(Facade));
  if (!memory) return nullptr;
  auto* facade = new (memory) Facade();
  if (!facade->heldImpl()) {
    facade->deleteObject(1);
    return nullptr;
  }
  return facade;
}

}  // namespace

RuntimeObject* create_attribute_facade() { return make_facade<AttributeFacade>(); }
RuntimeObject* create_attribute_definition_facade() { return make_facade<AttributeDefinitionFacade>(); }

}  // namespace tracery
