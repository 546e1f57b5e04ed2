/*
 * Supplies the defaults behind the tagged filing interface: an operation that has no
 * implementation here reports its own name as unsupported and hands back a fixed neutral answer,
 * so a derived reader or writer overrides what it can do. Three paths hold logic of their own:
 * finalStatus forwards to status, both reportError forms gather their arguments for
 * reportErrorList, and writeItem picks a typed writer from a node's group code. These forwards are
 * virtual calls, so they land in the derived class's overrides. The filing contexts are made on
 * construction and destroyed with their serializer.
 */
#include "serialization/tagged_serializer.h"

#include <new>

#include "store/handle64.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "serialization/group_codes.h"

namespace tracery {

namespace {

// Allocation and construction are split so that the memory comes from object_new. When that gives
// null, no constructor runs and the serializer is still built, which is why contextWord tests the
// pointer before reading through it.
SerializerContext* make_context() {
  void* memory = object_new(sizeof(SerializerContext));
  return memory ? new (memory) SerializerContext : nullptr;
}

void delete_context(SerializerContext* context) {
  if (!context) return;
  // The context was built by placement new, so its destructor is run by hand, and it has to run
  // while the storage is still allocated. The storage then goes back through object_delete, the
  // counterpart of object_new.
  context->~SerializerContext();
  object_delete(context);
}

}  // namespace

// ---- TaggedSerializer ---------------------------------------------------------------------

TaggedSerializer::TaggedSerializer() : context_(make_context()) {}

TaggedSerializer::~TaggedSerializer() { delete_context(context_); }

// The file and line passed on are those of this helper, the same for each caller, so the operation
// text is what tells the reports apart.
void TaggedSerializer::reportUnsupported(const char* operation) {
  check_call_result(operation, __FILE__, __LINE__, "not supported by this tagged serializer");
}

Status TaggedSerializer::status() const {
  reportUnsupported("TaggedSerializer::status");
  return StatusOk;
}

// Calls status virtually, so a serializer that overrides status alone changes this answer too.
Status TaggedSerializer::finalStatus() const { return status(); }

Status TaggedSerializer::reportError(const char* text, ...) {
  va_list args;
  va_start(args, text);
  // The result is held in a local because va_end has to run before the function returns.
  const Status result = reportErrorList(StatusTaggedInvalid, text, args);
  va_end(args);
  return result;
}

Status TaggedSerializer::reportError(Status status, const char* text, ...) {
  va_list args;
  va_start(args, text);
  const Status result = reportErrorList(status, text, args);
  va_end(args);
  return result;
}

int TaggedSerializer::kind() const {
  reportUnsupported("TaggedSerializer::kind");
  return 0;
}

// The node is left untouched, so after this StatusOk it holds whatever the caller had put there.
Status TaggedSerializer::readPair(TypedValue*) {
  reportUnsupported("TaggedSerializer::readPair");
  return StatusOk;
}

Status TaggedSerializer::writeItem(const TypedValue* node) {
  if (!node) return StatusNullArgument;
  const int16_t code = node->code;
  // The code alone decides which member of value is read, so a node's code and its filled member
  // have to agree.
  switch (group_code_value_type(code)) {
    case kValueReal:
      return writeReal(code, node->value.real, kDefaultPrecision);
    case kValueInt32:
      return writeInt32(code, node->value.int32);
    case kValueInt16:
    // Eight-bit values share the 16-bit path: they are read from the int16 member and go out
    // through writeInt16, so writeInt8 is not reached from here.
    case kValueInt8:
      return writeInt16(code, node->value.int16);
    case kValueText:
      return writeText(code, node->value.text);
    case kValueChunk: {
      // This block is a local that ends with the case, so a writer may use its address during the
      // call but must not keep it. The same holds for the handle and the id below.
      ByteBlock chunk;
      chunk.length = node->value.chunk.length;
      chunk.data = node->value.chunk.data;
      return writeBytes(code, &chunk);
    }
    case kValueHandle: {
      Handle64 handle;
      handle.fromBytes(node->value.handle);
      return writeHandle(code, &handle);
    }
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId: {
      // The four reference kinds share one writer, and the code passed along is what still
      // separates them.
      const ObjectId id = typed_value_id(node);
      return writeId(code, &id);
    }
    case kValuePoint:
      return writePoint3d(code, node->value.point, kDefaultPrecision);
    default:
      check_call_result("TaggedSerializer::writeItem", __FILE__, __LINE__, "group code without a value type");
      return StatusOk;
  }
}

// This and the typed writers after it drop both code and value yet answer StatusOk, so the report
// is the one sign that nothing was written.
Status TaggedSerializer::writeId(int16_t, const ObjectId*) {
  reportUnsupported("TaggedSerializer::writeId");
  return StatusOk;
}
Status TaggedSerializer::writeInt8(int16_t, int8_t) {
  reportUnsupported("TaggedSerializer::writeInt8");
  return StatusOk;
}
Status TaggedSerializer::writeText(int16_t, const char*) {
  reportUnsupported("TaggedSerializer::writeText");
  return StatusOk;
}
Status TaggedSerializer::writeBytes(int16_t, const ByteBlock*) {
  reportUnsupported("TaggedSerializer::writeBytes");
  return StatusOk;
}
Status TaggedSerializer::writeHandle(int16_t, const Handle64*) {
  reportUnsupported("TaggedSerializer::writeHandle");
  return StatusOk;
}
Status TaggedSerializer::writeInt32(int16_t, int32_t) {
  reportUnsupported("TaggedSerializer::writeInt32");
  return StatusOk;
}
Status TaggedSerializer::writeInt16(int16_t, int16_t) {
  reportUnsupported("TaggedSerializer::writeInt16");
  return StatusOk;
}
Status TaggedSerializer::writeUint32(int16_t, uint32_t) {
  reportUnsupported("TaggedSerializer::writeUint32");
  return StatusOk;
}
Status TaggedSerializer::writeUint16(int16_t, uint16_t) {
  reportUnsupported("TaggedSerializer::writeUint16");
  return StatusOk;
}
Status TaggedSerializer::writeUint8(int16_t, uint8_t) {
  reportUnsupported("TaggedSerializer::writeUint8");
  return StatusOk;
}
Status TaggedSerializer::writeBool(int16_t, int) {
  reportUnsupported("TaggedSerializer::writeBool");
  return StatusOk;
}
Status TaggedSerializer::writeReal(int16_t, double, int) {
  reportUnsupported("TaggedSerializer::writeReal");
  return StatusOk;
}
Status TaggedSerializer::writePoint2d(int16_t, const double*, int) {
  reportUnsupported("TaggedSerializer::writePoint2d");
  return StatusOk;
}
Status TaggedSerializer::writePoint3d(int16_t, const double*, int) {
  reportUnsupported("TaggedSerializer::writePoint3d");
  return StatusOk;
}
Status TaggedSerializer::writeVector2d(int16_t, const double*, int) {
  reportUnsupported("TaggedSerializer::writeVector2d");
  return StatusOk;
}
Status TaggedSerializer::writeVector3d(int16_t, const double*, int) {
  reportUnsupported("TaggedSerializer::writeVector3d");
  return StatusOk;
}
Status TaggedSerializer::writeScale3d(int16_t, const double*, int) {
  reportUnsupported("TaggedSerializer::writeScale3d");
  return StatusOk;
}

int TaggedSerializer::fileEveryValue() const {
  reportUnsupported("TaggedSerializer::fileEveryValue");
  return 0;
}

Status TaggedSerializer::pushBack() {
  reportUnsupported("TaggedSerializer::pushBack");
  return StatusOk;
}

int TaggedSerializer::expectSubclassMarker(const char*) {
  reportUnsupported("TaggedSerializer::expectSubclassMarker");
  return 0;
}

// The arguments stay unread, and the reportError form that started the list also ends it. The
// incoming status does not affect the answer: reportError(StatusTaggedStopped, ...) on the base
// passes 41 in and returns 150.
Status TaggedSerializer::reportErrorList(Status, const char*, va_list) {
  reportUnsupported("TaggedSerializer::reportErrorList");
  return StatusTaggedUnreported;
}

int TaggedSerializer::fetchPair() {
  reportUnsupported("TaggedSerializer::fetchPair");
  return 0;
}

double TaggedSerializer::capturedElevation() const {
  reportUnsupported("TaggedSerializer::capturedElevation");
  return kUncapturedReal;
}

double TaggedSerializer::capturedThickness() const {
  reportUnsupported("TaggedSerializer::capturedThickness");
  return kUncapturedReal;
}

int TaggedSerializer::atEndOfObject() {
  reportUnsupported("TaggedSerializer::atEndOfObject");
  return 0;
}

int TaggedSerializer::atExtendedData() {
  reportUnsupported("TaggedSerializer::atExtendedData");
  return 0;
}

Status TaggedSerializer::acceptHandlePair(const TypedValue*) {
  reportUnsupported("TaggedSerializer::acceptHandlePair");
  return StatusOk;
}

const char* TaggedSerializer::currentText() const {
  reportUnsupported("TaggedSerializer::currentText");
  return nullptr;
}

int TaggedSerializer::readingObject() const {
  reportUnsupported("TaggedSerializer::readingObject");
  return 0;
}

// ---- ContextTaggedSerializer --------------------------------------------------------------

ContextTaggedSerializer::ContextTaggedSerializer() : second_context_(make_context()) {}

// Frees the second context alone; the first is a separate object from its own make_context call
// and is left to the base destructor.
ContextTaggedSerializer::~ContextTaggedSerializer() { delete_context(second_context_); }

}  // namespace tracery
