#pragma once
// Serializer: the binary filing interface. An object's binary filer takes a Serializer and
// makes one typed transfer per field, base class first; how each value becomes bytes is the
// implementation's (the stream serializer over the drawing file, the block-memory serializer,
// the memory serializer of object copies, the forwarding, id-collecting and null serializers).
//
// Sticky status: every implementation holds one status word, 0 when made. Each transfer first
// answers the held status when it is not 0 and then moves nothing; a failing transfer stores its
// status there and answers it. The first failure thus survives every later call until
// clearStatus, and a filer may make all its calls and test status() once at the end. seek and
// tell do not consult the held status.
//
// Every serializer owns one FilingContext: the word that object copies set for the filers, the
// running 16-bit check value with its enable flag, the filing-state bits of the object-header
// filers and the code page of the filed texts.
#include <cstdint>

#include "foundation/object_id.h"
#include "objectdb/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class BlockMemorySerializer;
class Handle64;
class IdList;

// Serializer kinds, as filers branch on them. Reference kinds are those of objectdb/id_list.h.
inline constexpr int kSerializerKindDrawingFile = 0;   // stream and block-memory serializers
inline constexpr int kSerializerKindMemory = 1;        // object copies in memory
inline constexpr int kSerializerKindIdMapping = 4;     // references only, no value fields
inline constexpr int kSerializerKindPageFile = 5;      // references as raw ids
inline constexpr int kSerializerKindIdCollecting = 6;
inline constexpr int kSerializerKindIdCollectingVariant = 7;

// Bits of FilingContext::flags.
inline constexpr uint32_t kFilingHeaderFiled = 0x1;  // the object header of this object is filed
inline constexpr uint32_t kFilingHeaderBusy = 0x2;   // must be clear when header filing starts

// Bit of the check_options setting that turns on the comparison of stored check values.
inline constexpr int kCheckOptionVerify = 8;

struct FilingContext {
  // classWord and checkEnabled 0, flags clear, the code page of the current drawing.
  FilingContext();

  // Starts the running check value from its start value (entry 1 of the check table).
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

// The object core's name for the same record.
using SerializerContext = FilingContext;

// Runs length bytes through the context's check value, in order, with the record stream's check
// table; a length of 0 or below, or a null context, changes nothing. The value does not depend
// on how the bytes are split into calls.
void crc16_block(FilingContext* context, const void* data, int32_t length);

// Whether stored check values are compared when sections are read (bit 8 of check_options).
bool check_values_verified();

// A block of bytes filed with its length: the 16-bit count and the data. A block that a
// serializer reads is new memory of the module heap, owned by the caller (module_free).
struct ByteBlock {
  uint16_t length = 0;
  void* data = nullptr;
};

class Serializer : public RuntimeObject {
 public:
  // Makes the context; when it cannot be had the context is null, no status is recorded, and
  // the serializer must not be used for filing.
  Serializer();
  ~Serializer() override;

  RuntimeClass* isA() const override;

  virtual Status status() const = 0;
  virtual int kind() const = 0;
  virtual Status setStatus(Status status) = 0;
  // setStatus(0) through the interface.
  virtual Status clearStatus();

  // Object ids, one pair per reference kind: owning strong (0x30), owning weak (0x20), strong
  // (0x50) and weak (0x40).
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
  // A byte block with its 16-bit length; the read allocates the data.
  virtual Status readBytes(ByteBlock* block) = 0;
  virtual Status writeBytes(const ByteBlock* block) = 0;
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
  // A 32-bit flag: 0 or not 0.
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
  virtual Status readRaw(void* buffer, int32_t count) = 0;
  virtual Status writeRaw(const void* buffer, int32_t count) = 0;
  // An id carried as itself instead of as a reference (page-file filing). The base reports that
  // the serializer has no raw ids, stores nothing and answers 0.
  virtual Status readRawId(ObjectId* id);
  virtual Status writeRawId(ObjectId id);
  // Origin 0 the start, 1 the position, 2 the end of the data.
  virtual Status seek(int32_t offset, int origin) = 0;
  virtual int32_t tell() const = 0;
  // The position as tell answers it, for a writer that only notes where its next bytes go: a
  // serializer that keeps a buffer of its own answers from it without bringing its stream up to
  // date (tell's answer here).
  virtual int32_t writePosition() const { return tell(); }
  // Exchanges the references the serializer recorded with the list (collecting serializers);
  // the base leaves the list alone and answers 0.
  virtual Status mergeIdList(IdList* list);
  virtual FilingContext* filingContext() const;
  // The bytes from the position to the end of the data, in *count, when they lie in memory as
  // one block that stays put while nothing is written; null (the base's answer) otherwise.
  // Nothing moves and no status changes.
  virtual const uint8_t* bytesAhead(int32_t* count) const;
  // This serializer as a block-memory serializer, null for any other (a class tag: the filers'
  // branches on it need no dynamic_cast).
  virtual BlockMemorySerializer* blockMemorySerializer() { return nullptr; }

  // The classWord of the context (0 without one).
  int32_t contextWord() const { return context_ ? context_->classWord : 0; }

  // The names the object core's filers use for three of the transfers: readChunk is the byte
  // block, readBytes (buffer, count) the raw transfer, readWord an unsigned 32-bit word. A
  // derived class that overrides readBytes (ByteBlock*) brings these in with
  // `using Serializer::readBytes; using Serializer::writeBytes;`.
  Status readChunk(ByteBlock* block) { return readBytes(block); }
  Status writeChunk(const ByteBlock* block) { return writeBytes(block); }
  Status readBytes(void* buffer, int32_t count) { return readRaw(buffer, count); }
  Status writeBytes(const void* buffer, int32_t count) { return writeRaw(buffer, count); }
  Status readWord(uint32_t* value) { return readUint32(value); }
  Status writeWord(uint32_t value) { return writeUint32(value); }

 private:
  FilingContext* context_;
};

}  // namespace tracery
