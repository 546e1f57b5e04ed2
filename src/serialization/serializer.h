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
// The common typed reads are inline: while a serializer reads on its read road (a run of bytes in
// memory it vouches for, see Serializer::ReadRoad) the value is decoded right there, with one
// comparison and no call; otherwise, and for every serializer that has no road (its limit stays
// -1), the read goes to the serializer's own virtual read, named with the suffix General.
//
// Every serializer owns one FilingContext: the word that object copies set for the filers, the
// running 16-bit check value with its enable flag, the filing-state bits of the object-header
// filers and the code page of the filed texts.
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/object_id.h"
#include "store/handle64.h"
#include "store/status.h"
#include "platform/runtime_objects.h"
#include "serialization/road_bit_decoding.h"

namespace tracery {

class BlockMemorySerializer;
class HandleTable;
class IdList;
struct IdEntry;

// The entry of a handle in a database's handle table, or null (HandleTable::find); defined with
// the handle table, so that the serializers read references without knowing its layout.
IdEntry* find_handle_entry(const HandleTable* table, const Handle64& handle);

// Serializer kinds, as filers branch on them. Reference kinds are those of store/id_list.h.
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
  // A copy takes the check value as it stands, the bytes its serializer still holds for it
  // included; the copy holds none (it has no serializer). An assignment keeps the target's own
  // serializer and drops what it held for the value that is replaced.
  FilingContext(const FilingContext& other);
  FilingContext& operator=(const FilingContext& other);

  // Starts the running check value from its start value (entry 1 of the check table).
  void startCheck();
  // The running value: checkLow plus 256 times checkHigh.
  uint16_t checkValue() const {
    settleCheck();
    return static_cast<uint16_t>((checkLow & 0xFF) | ((checkHigh & 0xFF) << 8));
  }
  void stopCheck() {
    settleCheck();
    checkEnabled = 0;
  }
  // Puts the check state (enable flag and value) back as a copy made earlier holds it.
  void restoreCheck(const FilingContext& saved);

  // A serializer that adds the bytes it moves to the check value later, over its buffer several
  // at a time, names itself here; settleCheck has it add what it holds. Read checkLow and
  // checkHigh directly only after settleCheck (checkValue and copies settle by themselves).
  struct PendingCheck {
    void (*settle)(const void* owner) = nullptr;
    const void* owner = nullptr;
  };
  void settleCheck() const {
    if (pending.settle) pending.settle(pending.owner);
  }

  int32_t classWord = 0;     // set by an object copy before the target reads its fields
  uint16_t checkLow = 0;     // low byte of the running check value
  uint16_t checkHigh = 0;    // high byte
  int32_t checkEnabled = 0;  // non-zero while the check value runs
  uint32_t flags = 0;        // kFilingHeaderFiled, kFilingHeaderBusy
  int32_t codePage = 0;      // code page of the filed texts: the drawing's at construction
  PendingCheck pending;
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

  // ---- Reads: inline on the read road, else the serializer's own --------------------------
  //
  // Each read gives exactly what its General read gives; on the road no status is held, so
  // none is consulted there.

  // Object ids, one read per reference kind: owning strong (0x30), owning weak (0x20), strong
  // (0x50) and weak (0x40).
  Status readOwningStrongRef(ObjectId* id) { return roadReference(id, 0x30) ? StatusOk : readOwningStrongRefGeneral(id); }
  Status readOwningWeakRef(ObjectId* id) { return roadReference(id, 0x20) ? StatusOk : readOwningWeakRefGeneral(id); }
  Status readStrongRef(ObjectId* id) { return roadReference(id, 0x50) ? StatusOk : readStrongRefGeneral(id); }
  Status readWeakRef(ObjectId* id) { return roadReference(id, 0x40) ? StatusOk : readWeakRefGeneral(id); }
  Status readInt8(int8_t* value) {
    if (roadByteAhead()) {
      *value = static_cast<int8_t>(takeRoadByte());
      return StatusOk;
    }
    return readInt8General(value);
  }
  Status readUint8(uint8_t* value) {
    if (roadByteAhead()) {
      *value = takeRoadByte();
      return StatusOk;
    }
    return readUint8General(value);
  }
  // A 32-bit flag: 0 or not 0.
  Status readBool(int* value) {
    if (road_.position + 1 <= road_.limit && road_.position < road_.end) {
      *value = static_cast<int>(read_road::bits_at(road_.base, road_.position) >> 63);
      road_.position += 1;
      return StatusOk;
    }
    return readBoolGeneral(value);
  }
  Status readInt16(int16_t* value) {
    uint16_t word;
    if (roadCompact16(&word)) {
      *value = static_cast<int16_t>(word);
      return StatusOk;
    }
    return readInt16General(value);
  }
  Status readUint16(uint16_t* value) { return roadCompact16(value) ? StatusOk : readUint16General(value); }
  Status readInt32(int32_t* value) {
    uint32_t word;
    if (roadCompact32(&word)) {
      *value = static_cast<int32_t>(word);
      return StatusOk;
    }
    return readInt32General(value);
  }
  Status readUint32(uint32_t* value) { return roadCompact32(value) ? StatusOk : readUint32General(value); }
  Status readReal(double* value) { return roadCompactReal(value) ? StatusOk : readRealGeneral(value); }
  // Points, vectors and scales are arrays of two or three doubles (x, y[, z]). The vector and
  // scale reads default to the point reads of the same dimension.
  Status readPoint2d(double* xy) { return roadPoint2d(xy) ? StatusOk : readPoint2dGeneral(xy); }
  Status readPoint3d(double* xyz) { return roadPoint3d(xyz) ? StatusOk : readPoint3dGeneral(xyz); }
  Status readVector2d(double* xy) { return roadPoint2d(xy) ? StatusOk : readVector2dGeneral(xy); }
  Status readVector3d(double* xyz) { return roadPoint3d(xyz) ? StatusOk : readVector3dGeneral(xyz); }
  Status readScale3d(double* xyz) { return roadPoint3d(xyz) ? StatusOk : readScale3dGeneral(xyz); }

  // ---- The serializer's own transfers ------------------------------------------------------

  virtual Status readOwningStrongRefGeneral(ObjectId* id) = 0;
  virtual Status writeOwningStrongRef(const ObjectId* id) = 0;
  virtual Status readOwningWeakRefGeneral(ObjectId* id) = 0;
  virtual Status writeOwningWeakRef(const ObjectId* id) = 0;
  virtual Status readStrongRefGeneral(ObjectId* id) = 0;
  virtual Status writeStrongRef(const ObjectId* id) = 0;
  virtual Status readWeakRefGeneral(ObjectId* id) = 0;
  virtual Status writeWeakRef(const ObjectId* id) = 0;

  virtual Status readInt8General(int8_t* value) = 0;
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
  virtual Status readInt32General(int32_t* value) = 0;
  virtual Status writeInt32(int32_t value) = 0;
  virtual Status readInt16General(int16_t* value) = 0;
  virtual Status writeInt16(int16_t value) = 0;
  virtual Status readUint32General(uint32_t* value) = 0;
  virtual Status writeUint32(uint32_t value) = 0;
  virtual Status readUint16General(uint16_t* value) = 0;
  virtual Status writeUint16(uint16_t value) = 0;
  virtual Status readUint8General(uint8_t* value) = 0;
  virtual Status writeUint8(uint8_t value) = 0;
  virtual Status readBoolGeneral(int* value) = 0;
  virtual Status writeBool(int value) = 0;
  virtual Status readRealGeneral(double* value) = 0;
  virtual Status writeReal(double value) = 0;
  virtual Status readPoint2dGeneral(double* xy) = 0;
  virtual Status writePoint2d(const double* xy) = 0;
  virtual Status readPoint3dGeneral(double* xyz) = 0;
  virtual Status writePoint3d(const double* xyz) = 0;
  // The defaults read and write the point of the same dimension.
  virtual Status readVector2dGeneral(double* xy);
  virtual Status writeVector2d(const double* xy);
  virtual Status readVector3dGeneral(double* xyz);
  virtual Status writeVector3d(const double* xyz);
  virtual Status readScale3dGeneral(double* xyz);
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

 protected:
  // The read road: bytes in memory that a serializer reads at a bit position of its own. Only a
  // serializer whose reads give exactly the inline decodes above sets it (the block-memory
  // serializer). While it is set no status is held, every 8 bytes (9 for a 64-bit field) at a
  // byte whose bit is below limit may be loaded, and a read's bits must end by end; off it base
  // is null and limit -1, so that every inline read fails its one comparison.
  struct ReadRoad {
    const uint8_t* base = nullptr;  // the bytes
    int64_t position = 0;           // the bit position
    int64_t end = 0;                // the bits of data
    int64_t limit = -1;             // a read's bits may reach this far; -1 off the road
    uint8_t* writable = nullptr;    // the same bytes when they may be written (a serializer's write road)
    int64_t writeLimit = -1;        // a write's bits may reach this far; -1 off
  };
  mutable ReadRoad road_;
  // The road's references: read at referenceCursor_ while deferred_ is set (at the position
  // otherwise), their handles looked up in database_ (none: the General read answers).
  int deferred_ = 0;
  int64_t referenceCursor_ = 0;
  HandleTable* database_ = nullptr;

  // The inline decodes: true with the value and the position (or the reference cursor) behind
  // it, false with nothing stored or moved. Each needs the longest form of its value within the
  // limit and the form read within the data.
  [[gnu::always_inline]] bool roadByteAhead() const {
    return road_.position + 8 <= road_.limit && road_.position + 8 <= road_.end;
  }
  [[gnu::always_inline]] uint8_t takeRoadByte() {
    const auto byte = static_cast<uint8_t>(read_road::bits_at(road_.base, road_.position) >> 56);
    road_.position += 8;
    return byte;
  }
  [[gnu::always_inline]] bool roadCompact16(uint16_t* value) {
    return road_.position + 18 <= road_.limit && decodeCompact16OnRoad(value);
  }
  [[gnu::always_inline]] bool roadCompact32(uint32_t* value) {
    return road_.position + 34 <= road_.limit && decodeCompact32OnRoad(value);
  }
  [[gnu::always_inline]] bool roadCompactReal(double* value) {
    return road_.position + read_road::kLongestCompactReal <= road_.limit && decodeCompactRealOnRoad(value);
  }
  [[gnu::always_inline]] bool roadPoint2d(double* xy) {
    return road_.position + 128 <= road_.limit && decodePoint2dOnRoad(xy);
  }
  [[gnu::always_inline]] bool roadPoint3d(double* xyz) {
    return road_.position + 3 * read_road::kLongestCompactReal <= road_.limit && decodePoint3dOnRoad(xyz);
  }
  // A plain reference of the kind code with up to six handle bytes whose handle has an entry
  // (or the null reference). The bits needed at the reference's place are checked here.
  [[gnu::always_inline]] bool roadReference(ObjectId* id, int code) {
    const int64_t at = deferred_ ? referenceCursor_ : road_.position;
    if (at < 0 || at + read_road::kReferenceWindow > road_.limit || !id) return false;
    const uint64_t w = read_road::bits_at(road_.base, at);
    const auto kind = static_cast<unsigned>(w >> 56);
    const unsigned count = kind & 0x0F;
    const int64_t used = 8 + 8 * int64_t{count};
    if (static_cast<int>(kind & 0xF0) != code || count > 6 || used > road_.end - at) return false;
    ObjectId found;
    if (count > 0) {
      if (!database_) return false;
      const uint64_t handle = (w << 8) >> (64 - 8 * count);
      IdEntry* entry =
          find_handle_entry(database_, Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle)));
      if (!entry) return false;
      found = ObjectId(entry);
    }
    *id = found;
    if (deferred_) referenceCursor_ = at + used;
    else road_.position = at + used;
    return true;
  }

  // The decodes with the longest form's bits already known to lie within the limit.
  [[gnu::always_inline]] bool decodeCompact16OnRoad(uint16_t* value) {
    int64_t bit = road_.position;
    const uint16_t decoded = road_bits::compact16(road_.base, &bit);
    if (bit > road_.end) return false;
    road_.position = bit;
    *value = decoded;
    return true;
  }
  [[gnu::always_inline]] bool decodeCompact32OnRoad(uint32_t* value) {
    const int64_t p = road_.position;
    const uint64_t w = read_road::bits_at(road_.base, p);
    int used = 2;
    uint32_t decoded = 0;
    const uint64_t form = w >> 62;
    if (form == read_road::kPrefixByte) {
      used = 10;
      decoded = static_cast<uint32_t>((w >> 54) & 0xFF);
    } else if (form == read_road::kPrefixWide) {
      used = 34;
      decoded = __builtin_bswap32(static_cast<uint32_t>(w >> 30));
    }
    if (used > road_.end - p) return false;
    road_.position = p + used;
    *value = decoded;
    return true;
  }
  [[gnu::always_inline]] bool decodeCompactRealOnRoad(double* value) {
    int64_t bit = road_.position;
    const double decoded = read_road::compact_real(road_.base, &bit);
    if (bit > road_.end) return false;
    road_.position = bit;
    *value = decoded;
    return true;
  }
  [[gnu::always_inline]] bool decodePoint2dOnRoad(double* xy) {
    const int64_t p = road_.position;
    if (p + 128 > road_.end) return false;
    const uint64_t x = read_road::take64(road_.base, p);
    const uint64_t y = read_road::take64(road_.base, p + 64);
    xy[0] = std::bit_cast<double>(__builtin_bswap64(x));
    xy[1] = std::bit_cast<double>(__builtin_bswap64(y));
    road_.position = p + 128;
    return true;
  }
  [[gnu::always_inline]] bool decodePoint3dOnRoad(double* xyz) {
    int64_t bit = road_.position;
    const double x = read_road::compact_real(road_.base, &bit);
    const double y = read_road::compact_real(road_.base, &bit);
    const double z = read_road::compact_real(road_.base, &bit);
    if (bit > road_.end) return false;
    xyz[0] = x;
    xyz[1] = y;
    xyz[2] = z;
    road_.position = bit;
    return true;
  }

 private:
  FilingContext* context_;
};

}  // namespace tracery
