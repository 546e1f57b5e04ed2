#pragma once
// Serializer: the binary filing interface. An object's binary filer takes a Serializer and
// makes one typed transfer per field, base class first; how each value becomes bytes is the
// implementation's. Every transfer returns the serializer's status and does nothing once a
// failure has been recorded (the sticky status), so a filer may make all its calls and test
// the status once at the end. seek and tell do not consult the status.
//
// Every serializer owns one SerializerContext, which carries the filing word that object copies
// set, the running check value, the filing-state bits of the object-header filers and the code
// page of the filed texts.
//
// Provisional: this is the part of the family that the memory serializer needs. The virtual
// operations stand in their final order; the serializer kinds beyond these few, the check-value
// update over the filed bytes and the other implementations come with the serializer family.
#include <cstdint>

#include "objectdb/object_id.h"
#include "objectdb/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class Handle64;
class IdList;

// Serializer kinds, as filers branch on them.
inline constexpr int kSerializerKindDrawingFile = 0;
inline constexpr int kSerializerKindMemory = 1;
inline constexpr int kSerializerKindPageFile = 5;

// Bits of SerializerContext::flags.
inline constexpr uint32_t kFilingHeaderFiled = 0x1;  // the object header of this object is filed
inline constexpr uint32_t kFilingHeaderBusy = 0x2;   // must be clear when header filing starts

struct SerializerContext {
  SerializerContext();

  // Starts the running check value from its start value.
  void startCheck();
  // The running value: checkLow plus 256 times checkHigh.
  uint16_t checkValue() const { return static_cast<uint16_t>((checkLow & 0xFF) | ((checkHigh & 0xFF) << 8)); }
  void stopCheck() { checkEnabled = 0; }

  int32_t classWord = 0;     // set by an object copy before the target reads its fields
  uint16_t checkLow = 0;     // low byte of the running check value
  uint16_t checkHigh = 0;    // high byte
  int32_t checkEnabled = 0;  // non-zero while the check value runs
  uint32_t flags = 0;        // kFilingHeaderFiled, kFilingHeaderBusy
  int32_t codePage = 0;      // code page of the filed texts: the drawing's at construction
};

// A block of bytes filed with its length: the 16-bit count and the data. A block that a
// serializer reads is new memory of the module heap, owned by the caller (module_free).
struct ByteBlock {
  uint16_t length = 0;
  void* data = nullptr;
};

class Serializer : public RuntimeObject {
 public:
  // Makes the context; when it cannot be had the context is null and the serializer must not
  // be used for filing.
  Serializer();
  ~Serializer() override;

  RuntimeClass* isA() const override;

  virtual Status status() const = 0;
  virtual int kind() const = 0;
  virtual Status setStatus(Status status) = 0;
  // setStatus(0) through the interface.
  virtual Status clearStatus();

  // Object ids, one pair per reference kind: owning strong (0x30), owning weak (0x20), strong
  // (0x50) and weak (0x40). A read that fails stores the null id.
  virtual Status readOwningStrongRef(ObjectId* id) = 0;
  virtual Status writeOwningStrongRef(const ObjectId* id) = 0;
  virtual Status readOwningWeakRef(ObjectId* id) = 0;
  virtual Status writeOwningWeakRef(const ObjectId* id) = 0;
  virtual Status readStrongRef(ObjectId* id) = 0;
  virtual Status writeStrongRef(const ObjectId* id) = 0;
  virtual Status readWeakRef(ObjectId* id) = 0;
  virtual Status writeWeakRef(const ObjectId* id) = 0;

  virtual Status readInt8(int8_t* value) = 0;
  virtual Status writeInt8(int8_t value) = 0;
  // A zero-terminated text. The read allocates it from the module heap (the caller frees it
  // with module_free).
  virtual Status readString(char** text) = 0;
  virtual Status writeString(const char* text) = 0;
  virtual Status readChunk(ByteBlock* block) = 0;
  virtual Status writeChunk(const ByteBlock* block) = 0;
  virtual Status readHandle(Handle64* handle) = 0;
  virtual Status writeHandle(const Handle64* handle) = 0;
  virtual Status readInt32(int32_t* value) = 0;
  virtual Status writeInt32(int32_t value) = 0;
  virtual Status readInt16(int16_t* value) = 0;
  virtual Status writeInt16(int16_t value) = 0;
  virtual Status readUint32(uint32_t* value) = 0;
  virtual Status writeUint32(uint32_t value) = 0;
  virtual Status readUint16(uint16_t* value) = 0;
  virtual Status writeUint16(uint16_t value) = 0;
  virtual Status readUint8(uint8_t* value) = 0;
  virtual Status writeUint8(uint8_t value) = 0;
  // A flag: 0 or not 0.
  virtual Status readBool(int* value) = 0;
  virtual Status writeBool(int value) = 0;
  virtual Status readReal(double* value) = 0;
  virtual Status writeReal(double value) = 0;
  // Points, vectors and scales are arrays of two or three doubles (x, y[, z]). The vector and
  // scale transfers default to the point transfers of the same dimension.
  virtual Status readPoint2d(double* xy) = 0;
  virtual Status writePoint2d(const double* xy) = 0;
  virtual Status readPoint3d(double* xyz) = 0;
  virtual Status writePoint3d(const double* xyz) = 0;
  virtual Status readVector2d(double* xy);
  virtual Status writeVector2d(const double* xy);
  virtual Status readVector3d(double* xyz);
  virtual Status writeVector3d(const double* xyz);
  virtual Status readScale3d(double* xyz);
  virtual Status writeScale3d(const double* xyz);
  // Raw bytes, no length.
  virtual Status readBytes(void* buffer, int32_t count) = 0;
  virtual Status writeBytes(const void* buffer, int32_t count) = 0;
  // A 4-byte word; defaults to the unsigned 32-bit transfers.
  virtual Status readWord(uint32_t* value);
  virtual Status writeWord(uint32_t value);
  // Origin 0 the start, 1 the position, 2 the end of the data.
  virtual Status seek(int32_t offset, int origin) = 0;
  virtual int32_t tell() const = 0;
  // Lets the collecting serializers file the listed objects too; the base leaves the list
  // alone and answers 0.
  virtual Status mergeIdList(IdList* list);
  virtual SerializerContext* filingContext() const;

  // The classWord of the context (0 without one).
  int32_t contextWord() const { return context_ ? context_->classWord : 0; }

 private:
  SerializerContext* context_;
};

}  // namespace tracery
