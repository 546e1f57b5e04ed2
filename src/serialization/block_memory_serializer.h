#pragma once
// BlockMemorySerializer: the serializer that files objects into a BlockMemoryStream. Object
// records for the drawing file are built in it, and objects are copied, kept for undo and paged
// out through it. Its encodings are compact and bit-packed (bit order of the stream):
//
//   int8, uint8              8 bits
//   bool                     1 bit: 1 for a flag that is set; reads back as 1 or 0
//   int16, uint16            compact 16: prefix 10 for 0; 01 and 8 bits for 1..255; 11 for 256;
//                            00 and the 16 bits, low byte first, for anything else
//   int32, uint32            compact 32: 10 for 0; 01 and 8 bits for 1..255; 00 and the 32 bits,
//                            low byte first, otherwise (a reader takes 11 as 0)
//   real                     compact real: 10 for either zero; 01 for 1.0; 00 and the 64 bits
//                            of the double, low byte first, otherwise (a reader takes 11 as 0.0)
//   point 2d                 the two doubles, 64 bits each
//   point 3d                 three compact reals; vectors and scales as points
//   string                   the length n in compact 16, then the n bytes of the text, without a
//                            terminator, in the filing context's code page
//   byte block               the length in compact 16, then the bytes
//   handle                   a count byte c (0..8), then the c significant bytes, most
//                            significant first
//   raw                      the bytes as they are
//   reference                a byte of kind code (high four bits) and handle-byte count c (low
//                            four bits), then c bytes of a handle value, most significant first
//
// Reference kind codes: 0x20, 0x30, 0x40, 0x50 carry an absolute handle (count 0: the null id).
// The based codes k (0x60 weak, 0x70 strong) are written relative to a base object's handle B:
// k with count 0 is B + 1, k + 0x20 with count 0 is B - 1, k + 0x40 is B + value, k + 0x60 is
// B - value, and k AND 0x50 is the absolute form, used when the difference is not smaller than
// the target's handle.
//
// References read back are resolved to ids through the handle table of the database being read
// (setDatabase). Written references can be recorded (collecting) and, for a drawing-file record,
// kept apart: the fields come first, the references follow them and are read from that region
// while the fields are read from the position. The record form: the writer writes a 32-bit
// placeholder with writeRaw32, calls beginDeferredReferences, lets the object file its fields,
// writes the end bit position over the placeholder, seeks back to the end and calls
// writeDeferredReferences with the object's id. The reader reads the placeholder with readRaw32,
// calls setReferenceRegion with it and beginDeferredReferences, and lets the object read.
//
// The serializer's status is its stream's: 6 (memory) stays for good; 151 for a read past the
// end of the data (never stale bytes) or past the last block; 53 for malformed data (a handle
// or reference count above 8, a negative text length); 35 for a reference read without a
// database; 15 for deferred references wanted without a list. A handle that has no entry reads
// as the null id with 13, which is answered but not held. The serializer does not run the
// filing context's check value over its own transfers; an image carries one on the serializer
// it is written to (writeImage).
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "store/handle64.h"
#include "store/handle_table.h"
#include "store/id_entry.h"
#include "store/id_list.h"
#include "serialization/block_memory_stream.h"
#include "serialization/serializer.h"

namespace tracery {

// Based reference kind codes.
inline constexpr int kReferenceBasedWeak = 0x60;
inline constexpr int kReferenceBasedStrong = 0x70;

inline constexpr int kImageSentinelSize = 16;

// The common fields of an entity in a drawing-file record, in the order the entity's binary
// read takes them one by one: from the reference region the layer, the linetype (only when
// the standard-linetype flag is clear) and the previous and next links (only when the
// adjacent flag is clear), all weak references; from the position the standard-linetype flag
// and the adjacent flag (readBool), the colour (readUint16), the linetype scale (readReal) and
// the visibility bits (readUint16). A handle without an entry gives the null id, as the single
// read does.
struct EntityCommonFields {
  ObjectId layer;
  ObjectId linetype;
  ObjectId previous;
  ObjectId next;
  bool standardLinetype = false;
  bool adjacent = false;
  uint16_t colour = 0;
  uint16_t visibility = 0;
  double scale = 1.0;
};

// The header fields of an object in a drawing-file record, in the order the object header's
// binary read takes them: for an entity the two space flags (readBool), the owner (only when
// neither flag is set; a weak reference based on the object's own handle), the count of
// persistent observers (readUint32) and the own dictionary (an owning strong reference).
struct ObjectHeaderFields {
  bool modelSpace = false;
  bool sheetSpace = false;
  ObjectId owner;
  ObjectId dictionary;
};

class BlockMemorySerializer : public Serializer {
 public:
  // Its own stream of 4088-byte blocks, one at first and one more each time it runs out; no
  // database; erased targets written as null references.
  BlockMemorySerializer();
  // The same with a database (its handle table) and, when given, a stream that takes its blocks
  // from the provider.
  BlockMemorySerializer(HandleTable* database, BlockProvider* provider);
  ~BlockMemorySerializer() override;

  RuntimeClass* isA() const override;
  BlockMemorySerializer* blockMemorySerializer() override { return this; }

  Status status() const final { return stream_.status(); }
  int kind() const override { return kSerializerKindDrawingFile; }
  // Stored through the stream, never over 6; answers the held status. The read road is left
  // first: on it no status is held.
  Status setStatus(Status status) final {
    leaveRoad();
    return stream_.setStatus(status);
  }

  Status readOwningStrongRefGeneral(ObjectId* id) final;
  Status writeOwningStrongRef(const ObjectId* id) final;
  Status readOwningWeakRefGeneral(ObjectId* id) final;
  Status writeOwningWeakRef(const ObjectId* id) final;
  Status readStrongRefGeneral(ObjectId* id) final;
  Status writeStrongRef(const ObjectId* id) final;
  Status readWeakRefGeneral(ObjectId* id) final;
  Status writeWeakRef(const ObjectId* id) final;

  Status readInt8General(int8_t* value) final;
  Status writeInt8(int8_t value) final;
  // The write converts from the drawing's code page into the context's; a null text is the
  // length 0. Texts of more than 32767 bytes are refused with 3. The read allocates the text
  // (module heap, always terminated; the caller frees it with module_free) and converts it back;
  // out of memory answers 6 without holding it.
  Status readString(char** text) final;
  Status writeString(const char* text) final;
  // The read allocates the data from the module heap (none for an empty block).
  Status readBytes(ByteBlock* block) final;
  Status writeBytes(const ByteBlock* block) final;
  using Serializer::readBytes;
  using Serializer::writeBytes;
  Status readHandle(Handle64* handle) final;
  Status writeHandle(const Handle64* handle) final;
  Status readInt32General(int32_t* value) final;
  Status writeInt32(int32_t value) final;
  Status readInt16General(int16_t* value) final;
  Status writeInt16(int16_t value) final;
  Status readUint32General(uint32_t* value) final;
  Status writeUint32(uint32_t value) final;
  Status readUint16General(uint16_t* value) final;
  Status writeUint16(uint16_t value) final;
  Status readUint8General(uint8_t* value) final;
  Status writeUint8(uint8_t value) final;
  Status readBoolGeneral(int* value) final;
  Status writeBool(int value) final;
  Status readRealGeneral(double* value) final;
  Status writeReal(double value) final;
  Status readPoint2dGeneral(double* xy) final;
  Status writePoint2d(const double* xy) final;
  Status readPoint3dGeneral(double* xyz) final;
  Status writePoint3d(const double* xyz) final;
  // Vectors and scales as points, without the base class's hop, on the road and off it.
  Status writeVector3d(const double* xyz) final { return writePoint3d(xyz); }
  Status writeScale3d(const double* xyz) final { return writePoint3d(xyz); }
  Status readVector2dGeneral(double* xy) final { return readPoint2dGeneral(xy); }
  Status readVector3dGeneral(double* xyz) final { return readPoint3dGeneral(xyz); }
  Status readScale3dGeneral(double* xyz) final { return readPoint3dGeneral(xyz); }
  // Count compact reals in a row, as that many writeReal calls write them (points, vectors and
  // scales are three each): with room for them all at their longest in one pass on the write road.
  Status writeRealRun(const double* values, int count);
  Status readRaw(void* buffer, int32_t count) final;
  Status writeRaw(const void* buffer, int32_t count) final;
  // Drops the partial bits of the position, then seeks the stream (byte offsets).
  Status seek(int32_t offset, int origin) override;
  int32_t tell() const override { return road_.base ? static_cast<int32_t>((road_.position + 7) >> 3) : stream_.tell(); }
  // Appends the list's pairs (moved out of it) to the extra list, made on first use.
  Status mergeIdList(IdList* list) override;

  // ---- Further operations --------------------------------------------------------------

  // Ready for another record: no database, the stream cleared, both lists emptied and let go,
  // cursor, region, deferral and auxiliary value 0, the context's filing-state bits clear.
  virtual void reset();
  // Ready to read count bytes: after a reset, the stream gets them and the position goes to
  // their start. Nothing while a status is held.
  Status load(const void* data, int32_t count);
  // Bytes in the stream.
  virtual int32_t length() const {
    return road_.writable ? static_cast<int32_t>((road_.end + 7) >> 3) : stream_.length();
  }
  // Called before an image is written and after one is read when the caller asks for it; here
  // they do nothing.
  virtual Status beforeImageWritten() { return StatusOk; }
  virtual Status afterImageRead() { return StatusOk; }
  // Written references are only recorded from now on, and read ones come from the reference
  // region; the list of recorded references starts empty.
  [[gnu::always_inline]] virtual void beginDeferredReferences() {
    keptCount_ = 0;
    keptLimit_ = kKeptReferences;
    if (collectList_) collectList_->clear();
    deferred_ = 1;
    collectList_ = &ownList_;
  }
  // Ends deferral; records written references (from an empty list) when the flag is set.
  virtual void setCollecting(int flag);
  // Writes every recorded reference in order, based on the object for the based kinds. 15
  // without a list; stops at the first failure.
  virtual Status writeDeferredReferences(ObjectId object);
  virtual Status writeBasedWeakRef(const ObjectId* id, const ObjectId* base);
  virtual Status writeBasedStrongRef(const ObjectId* id, const ObjectId* base);
  virtual Status readBasedWeakRef(ObjectId* id, const ObjectId* base);
  virtual Status readBasedStrongRef(ObjectId* id, const ObjectId* base);

  // Merges the recorded references, then the extra list, into another serializer's lists
  // (mergeIdList). 3 without one, 15 when nothing is recorded; a failure is stored in the other.
  Status handReferencesTo(Serializer* other);
  // The bit position where the record's fields end and its references begin; the reference
  // cursor starts there.
  Status setReferenceRegion(int64_t bit_position);
  int64_t referenceRegionStart() const { return referenceRegionStart_; }
  int64_t referenceCursor() const { return referenceCursor_; }
  // The handle table through which read references become ids (the database's).
  void setDatabase(HandleTable* database) { database_ = database; }
  HandleTable* database() const { return database_; }
  void setAuxiliaryValue(int32_t value) { auxiliaryValue_ = value; }
  int32_t auxiliaryValue() const { return auxiliaryValue_; }
  // While set (as made), a reference to an erased object is written and recorded as null.
  void setNullErased(int flag) { nullErased_ = flag; }
  int nullErased() const { return nullErased_; }
  // The list of recorded references; null while not collecting. The first references recorded
  // while deferred wait in the serializer itself; they are moved into the list here first (a
  // failure to move them is held as the status).
  IdList* collectList() const {
    if (keptCount_ > 0) moveKeptReferences();
    return collectList_;
  }
  IdList* extraList() const { return extraList_; }
  int deferred() const { return deferred_; }

  // Appends to a stream the bits from the position up to the start of the reference region.
  Status copyFieldsTo(BlockMemoryStream* target);
  // Rewrites the reference region into a stream: per reference its kind code as a byte (count
  // 0) and, when it has a handle, the id of that handle as a native pointer (64 bits, low byte
  // first). Stops at the first failure, which is stored.
  Status resolveReferencesTo(BlockMemoryStream* target);
  // The stream's copyTo and fillFrom; this serializer itself is refused with 3.
  Status copyTo(Serializer* target);
  Status fillFrom(Serializer* source, int32_t byte_count);
  Status flushProvider() {
    leaveRoad();
    return stream_.flushProvider();
  }

  // The stream framed for a file: the 16-byte sentinel, the length (writeUint32), the bytes,
  // with checked the 16-bit check value of the destination's context over length and bytes
  // (writeUint16), and the sentinel with every byte inverted. With prepare the before-image hook
  // runs first and a held status stops the write.
  Status writeImage(Serializer* destination, const uint8_t* sentinel, int checked, int prepare);
  // Reads such an image and appends its bytes to the stream, then seeks to 0. 66 for a wrong
  // sentinel at either end; with checked and the verification setting on (check_options), 65
  // when the stored check value differs. With prepare the after-image hook runs after the bytes
  // are in and a held status stops the read.
  Status readImage(Serializer* source, const uint8_t* sentinel, int checked, int prepare);

  Status seekBits(int64_t bit_offset, int origin) {
    if (road_.base && (origin == 0 || origin == 1)) {
      const int64_t target = origin == 0 ? bit_offset : road_.position + bit_offset;
      if (target >= 0 && target <= road_.end && target <= road_.limit) {
        road_.position = target;
        return StatusOk;
      }
    }
    leaveRoad();
    return stream_.seekBits(bit_offset, origin);
  }
  int64_t bitPosition() const { return road_.base ? road_.position : stream_.bitPosition(); }
  int64_t endInBits() const { return road_.writable ? road_.end : stream_.endInBits(); }

  // The common pieces of an object record, each decoded in one pass from the current block. The
  // opening: the class number (as readUint16 reads it) and the handle (as readHandle reads it,
  // up to six handle bytes). The middle for a record without extended data: the length 0 that
  // ends the empty extended-data field (as readInt16 reads it), for an entity the graphics flag
  // 0 (readBool), and the data end (readRaw32). True with the values read; false, with nothing
  // read or moved, for any other form or where the bits do not lie whole in the current block or
  // the data (the single reads then give the values or the status).
  bool readRecordOpening(uint16_t* class_number, Handle64* handle);
  bool readPlainRecordMiddle(bool entity, uint32_t* data_end);
  // The same two pieces decoded from bytes in memory at a bit offset, for a reader that frames
  // records itself: the 8 bytes at every byte the piece's longest form may touch must be loadable
  // (kLongestRecordOpening and kLongestPlainRecordMiddle bits from bit on, and 9 bytes behind);
  // left is the bits of data from bit on. True with the values and the bits used; false for any
  // other form (nothing is read then).
  static constexpr int32_t kLongestRecordOpening = 18 + 8 + 48;  // class number, count byte, six handle bytes
  static constexpr int32_t kLongestPlainRecordMiddle = 2 + 1 + 32;  // empty extended data, graphics flag, data end
  [[gnu::always_inline]] static bool decodeRecordOpeningAt(const uint8_t* at, uint32_t bit, int64_t left,
                                                           uint16_t* class_number, Handle64* handle, int* used) {
    const uint32_t start = bit;
    uint64_t window = loadBitsAt(at, bit);
    uint16_t number = 0;
    switch (window >> 62) {
      case 2: bit += 2; break;                    // 1 0: zero
      case 3: bit += 2; number = 256; break;      // 1 1: 256
      case 1:                                     // 0 1: a byte follows
        bit += 10;
        number = static_cast<uint16_t>((window >> 54) & 0xFF);
        break;
      default: {                                  // 0 0: 16 bits, low byte first
        bit += 18;
        const auto field = static_cast<uint16_t>((window >> 46) & 0xFFFF);
        number = static_cast<uint16_t>((field >> 8) | (field << 8));
        break;
      }
    }
    window = loadBitsAt(at, bit);
    const int count = static_cast<int>(window >> 56);
    if (count > 6) return false;
    const uint64_t value = count ? (window << 8) >> (64 - 8 * count) : 0;
    bit += static_cast<uint32_t>(8 + 8 * count);
    const int bits = static_cast<int>(bit - start);
    if (bits > left) return false;
    *used = bits;
    *class_number = number;
    *handle = Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
    return true;
  }
  [[gnu::always_inline]] static bool decodePlainRecordMiddleAt(const uint8_t* at, uint32_t bit, int64_t left,
                                                               bool entity, uint32_t* data_end, int* used) {
    const uint64_t window = loadBitsAt(at, bit);
    // The compact 16 zero (prefix 1 0) that is the empty extended data; then the clear graphics
    // flag of an entity; then 32 bits as they are, low byte first.
    if ((window >> 62) != 2) return false;
    int bits = 2;
    if (entity) {
      if ((window >> 61) & 1) return false;
      bits = 3;
    }
    const auto field = static_cast<uint32_t>(loadBitsAt(at, bit + static_cast<uint32_t>(bits)) >> 32);
    bits += 32;
    if (bits > left) return false;
    *used = bits;
    *data_end = __builtin_bswap32(field);
    return true;
  }

  // For a reader that frames records in memory itself (the record run of a full load): whether
  // the body can be set for a record read in place by beginRecordInPlace: no status held, off
  // the read road with the road allowed, its stream empty at its start in its own single block,
  // no reference collected and no extra list; and count bytes (above 0) fit its stream's block.
  // A body just reset and cleared of its status is, for any such count.
  [[gnu::always_inline]] bool readyForRecordInPlace(int32_t count) const {
    return !road_.base && roadAllowed_ && count > 0 && count <= stream_.blockSize() && stream_.emptyForBorrowing() &&
           !extraList_ &&
           (!collectList_ || collectList_ == &ownList_) && ownList_.cleared();
  }
  // Marks the body ready for a run of records read in place, so that the run asks
  // armedForRecordsInPlace (one load) instead of readyForRecordInPlace before each record: true
  // when readyForRecordInPlace holds for every count up to kBlockMemoryBlockSize. The mark lasts
  // while nothing else uses the body: reset and setReadRoad clear it, and endRecordInPlace keeps
  // it only for a read that left the body as ready as it found it.
  bool armRecordsInPlace() {
    recordsInPlaceReady_ = stream_.blockSize() >= kBlockMemoryBlockSize && readyForRecordInPlace(1);
    return recordsInPlaceReady_;
  }
  [[gnu::always_inline]] bool armedForRecordsInPlace() const { return recordsInPlaceReady_; }
  // Sets a ready body (readyForRecordInPlace(count), which the caller asks first) to read the
  // record of count bytes at data where they lie, readable (at least
  // count) bytes from data on being loadable, from the bit position fields_at on, with
  // references deferred and read from data_end on, through the handle table: as reset,
  // clearStatus, setDatabase, the stream's borrowForReading, seekBits(fields_at, 0),
  // setReferenceRegion(data_end) and beginDeferredReferences leave it, on the read road where
  // the bytes leave room for it (9 loadable bytes at least).
  [[gnu::always_inline]] void beginRecordInPlace(const uint8_t* data, int32_t count, int32_t readable,
                                                 HandleTable* table, int64_t fields_at, int64_t data_end) {
    const int64_t limit = stream_.borrowEmptyForReading(data, count, readable);
    if (limit >= 0) [[likely]] {
      road_.base = data;
      road_.position = fields_at;
      road_.end = int64_t{count} * 8;
      road_.limit = limit;
    } else {
      stream_.placeInFirstBlock(fields_at);
    }
    database_ = table;
    collectList_ = &ownList_;
    deferred_ = 1;
    auxiliaryValue_ = 0;
    referenceRegionStart_ = data_end;
    referenceCursor_ = data_end;
  }
  // Ends a read begun by beginRecordInPlace as the stream's endBorrowing does (the body keeps no
  // pointer into the record's bytes); the status stays. With keep_ready (a read that succeeded)
  // the mark of armRecordsInPlace stays (unless cleared meanwhile) when the read left nothing
  // readyForRecordInPlace refuses: no status held, the record's bytes still borrowed until here
  // (the stream is then back empty at its start in its own single block: writes into borrowed
  // bytes are refused with a status), the road allowed, no extra list, the references collected
  // into the own list, which stays cleared, and none kept. Any other end clears the mark.
  [[gnu::always_inline]] void endRecordInPlace(bool keep_ready = false) {
    // A read that wrote (into a stream it cleared) leaves the write road as any use does.
    if (road_.writable) [[unlikely]]
      leaveRoad();
    road_.base = nullptr;
    road_.limit = -1;
    const bool borrowing = stream_.borrowed();
    stream_.endBorrowing();
    // Each term is 0 exactly when its part is as the next record needs it.
    const uintptr_t left_over = reinterpret_cast<uintptr_t>(extraList_) | static_cast<unsigned>(keptCount_) |
                                static_cast<unsigned>(stream_.status()) | uintptr_t{collectList_ != &ownList_};
    recordsInPlaceReady_ =
        recordsInPlaceReady_ && keep_ready && borrowing && roadAllowed_ && left_over == 0 && ownList_.cleared();
  }

  // The common fields of an entity (EntityCommonFields), decoded in one pass. True with every
  // field decoded, the position and the reference cursor behind them; false, with nothing read
  // or moved, unless references are deferred, a database is set, no status is held, every
  // reference is a weak one of up to six handle bytes and every bit read lies whole in the
  // current block and in the data (the single reads then give the values or the status).
  bool readEntityCommon(EntityCommonFields* out);
  // Writes the common fields as the entity's binary write files them one by one (the layer, the
  // standard-linetype flag, the linetype unless the flag is set, the adjacent flag, the links
  // unless it is set, the colour, the linetype scale and the visibility bits), in one pass while
  // references are deferred and kept here and the block has room; through the single writes,
  // with the same bytes and statuses, otherwise.
  Status writeEntityCommon(const EntityCommonFields& fields);
  // Writes an object's header fields (ObjectHeaderFields) of an object that lists no persistent
  // observer, as the header's binary write files them one by one: for an entity the two space
  // flags, the owner unless one is set (based on self), the count 0 and the own dictionary. In one
  // pass while references are deferred and kept here and the block has room; through the single
  // writes, with the same bytes and statuses, otherwise.
  Status writeObjectHeaderFields(bool entity, ObjectId self, const ObjectHeaderFields& fields);
  // Count (1..16) compact reals in a row, as that many readReal calls read them (points and
  // vectors are three each), decoded in one pass. True with the values and the position behind
  // them; false, with nothing read or moved, unless no status is held and every bit read lies
  // whole in the current block and in the data.
  bool readRealRun(double* values, int count);
  // The header fields of an object (ObjectHeaderFields) based on its own id, decoded in one
  // pass. True with every field decoded, the position and the reference cursor behind them;
  // false, with nothing read or moved, unless references are deferred, a database is set, no
  // status is held, the object has an id, at most one space flag is set, no persistent observer
  // is listed, both references have up to six handle bytes in a form their reads take, and every
  // bit read lies whole in the current block and in the data.
  bool readObjectHeaderFields(bool entity, ObjectId self, ObjectHeaderFields* out);
  // The header of a plain object read on the read road in one pass, its owner resolved: for an
  // entity both space flags clear; no persistent observer listed (the count's two-bit forms);
  // the owner a weak reference of up to five handle bytes, absolute or in a based form taken
  // against the handle of self (the object's own id entry, not forwarded); no own dictionary
  // (the single byte of a null owning strong reference). True with *owner the owner's entry
  // (null for the null id and for a handle without an entry, as the based read answers them),
  // the position and the reference cursor behind the header; false, with nothing read or moved,
  // for any other form, off the road, without deferral, for an owner to look up without a
  // database or an own entry, or where a bit read does not lie whole in the data
  // (readObjectHeaderFields and the single reads then give the values or the status).
  bool readPlainObjectHeader(bool entity, const IdEntry* self, IdEntry** owner) {
    uint64_t references = 0;
    const int form = readPlainObjectHeaderStart(entity, &references);
    if (form == kPlainHeaderRead) {
      *owner = nullptr;
      return true;
    }
    return form == kPlainHeaderOwnerLeft && readPlainObjectHeaderOwner(entity, references, self, owner);
  }
  // Its two halves. The first checks the fields and the reference bits and, when they name no
  // owner, reads the header whole (kPlainHeaderRead); with an owner to look up it moves nothing
  // and leaves the bits at the cursor (the reference's at the top) in *references
  // (kPlainHeaderOwnerLeft); kPlainHeaderRefused for anything else. Inline: the full load asks
  // it once an object, and an object without an owner needs no more than its tests. The second
  // half takes those bits on, with nothing done to the serializer in between: it looks the
  // owner up and moves the position and the cursor behind the header; false, with nothing
  // moved, for a form it does not take.
  static constexpr int kPlainHeaderRefused = 0;
  static constexpr int kPlainHeaderRead = 1;
  static constexpr int kPlainHeaderOwnerLeft = 2;
  [[gnu::always_inline]] int readPlainObjectHeaderStart(bool entity, uint64_t* references) {
    // The forms taken lie within the road's limit (off the road the limit is -1), so the 8
    // bytes at the position and at the cursor may be loaded.
    const int64_t position = road_.position;
    const int64_t cursor = referenceCursor_;
    if (position + 4 > road_.limit || cursor < 0 || cursor + 56 > road_.limit || !deferred_) return kPlainHeaderRefused;
    // The space flags of an entity, clear, then the observer count 0 as 10 (or 11, which reads
    // as 0): the top one or three bits 1 or 001.
    const int flag_bits = entity ? 2 : 0;
    const uint64_t mask = static_cast<uint64_t>(INT64_MIN >> flag_bits);
    if ((roadBitsAt(position) & mask) != (uint64_t{1} << 63) >> flag_bits || 2 + flag_bits > road_.end - position)
      return kPlainHeaderRefused;
    // The owner's kind byte and handle bytes, then the dictionary's byte (57 bits of the window
    // are valid at least: the two bytes and five handle bytes).
    const uint64_t bits = roadBitsAt(cursor);
    // No owner and no dictionary, as most objects other than entities file them: the two bytes
    // at once.
    constexpr uint64_t kNoOwnerNoDictionary =
        (static_cast<uint64_t>(kReferenceWeak) << 8) | static_cast<uint64_t>(kReferenceOwningStrong);
    if ((bits >> 48) == kNoOwnerNoDictionary) {
      if (16 > road_.end - cursor) return kPlainHeaderRefused;
      road_.position = position + 2 + flag_bits;
      referenceCursor_ = cursor + 16;
      return kPlainHeaderRead;
    }
    const auto kind = static_cast<uint32_t>(bits >> 56);
    const uint32_t count = kind & 0x0F;
    const int64_t region_used = 16 + 8 * int64_t{count};
    if (count > 5 || ((bits << (8 * count + 8)) >> 56) != static_cast<uint64_t>(kReferenceOwningStrong) ||
        region_used > road_.end - cursor)
      return kPlainHeaderRefused;
    // The null owner is the weak kind without handle bytes.
    if (kind != static_cast<uint32_t>(kReferenceWeak)) {
      *references = bits;
      return kPlainHeaderOwnerLeft;
    }
    road_.position = position + 2 + flag_bits;
    referenceCursor_ = cursor + region_used;
    return kPlainHeaderRead;
  }
  // Inline as well, expanded where the caller knows entity; the owner comes from the handle
  // table's findRepeated, which answers the owner shared by a run of objects at once. An absolute
  // owner's bits are kept for readPlainObjectHeaderRepeated.
  [[gnu::always_inline]] bool readPlainObjectHeaderOwner(bool entity, uint64_t references, const IdEntry* self,
                                                         IdEntry** owner) {
    if (!database_ || !self || (self->flags & kIdForwarded)) return false;
    const auto kind = static_cast<uint32_t>(references >> 56);
    const uint32_t count = kind & 0x0F;
    const uint64_t value = (references << 8) >> 1 >> (63 - 8 * count);
    uint64_t handle = value;
    if ((kind & 0xF0) != static_cast<uint32_t>(kReferenceWeak)) {
      // The handle of the own entry as id_entry_handle gives it; an entry whose cell is not its
      // place in its page (which id_page_of reports) is left to the single reads.
      uint64_t base = self->handle_offset;
      if (self->page_cell != 0) {
        const auto* page = reinterpret_cast<const IdPage*>(reinterpret_cast<uintptr_t>(self) &
                                                           ~(uintptr_t{kIdPageAlignment} - 1));
        const uint32_t cell = self->page_cell - 1;
        if (cell >= static_cast<uint32_t>(kIdPageEntries) || &page->cells[cell] != self) return false;
        base += (uint64_t{page->base_high} << 32) | page->base_low;
      }
      switch (kind & 0xF0) {
        case kReferenceBasedWeak:
          if (count != 0) return false;
          handle = base + 1;
          break;
        case kReferenceBasedWeak + 0x20:
          if (count != 0) return false;
          handle = base - 1;
          break;
        case kReferenceBasedWeak + 0x40: handle = base + value; break;
        case kReferenceBasedWeak + 0x60: handle = base - value; break;
        default: return false;
      }
    } else {
      // An absolute owner: its bytes and the dictionary's byte name the handle alone, so the same
      // bits again name it again (readPlainObjectHeaderRepeated).
      const int used = 16 + 8 * static_cast<int>(count);
      repeatedOwner_.mask = ~uint64_t{0} << (64 - used);
      repeatedOwner_.bits = references & repeatedOwner_.mask;
      repeatedOwner_.handle = handle;
      repeatedOwner_.bitsUsed = used;
    }
    *owner = database_->findRepeated(handle);
    road_.position += entity ? 4 : 2;
    referenceCursor_ += 16 + 8 * int64_t{count};
    return true;
  }
  // readPlainObjectHeader(true, self, owner) for the header of an entity that repeats the last
  // absolute owner readPlainObjectHeaderOwner took here: both space flags clear, no observer,
  // and at the cursor the same kind byte, handle bytes and dictionary byte, bit for bit, the
  // handle table still keeping that owner's entry for findRepeated. The same owner, position,
  // cursor and answer as that read, from one load of the fields and one of the references, with
  // no call; false, with nothing read or moved, for anything else (the two halves then read it).
  // Most entities of a drawing share the owner of the one before.
  [[gnu::always_inline]] bool readPlainObjectHeaderRepeated(const IdEntry* self, IdEntry** owner) {
    // The tests of the two halves, in an order that keeps few values at hand at once.
    if (!self || (self->flags & kIdForwarded) || !deferred_ || !database_) return false;
    const int64_t position = road_.position;
    if (position + 4 > road_.limit || 4 > road_.end - position || (roadBitsAt(position) >> 61) != 1) return false;
    const int64_t cursor = referenceCursor_;
    if (cursor < 0 || cursor + 56 > road_.limit) return false;
    const int64_t used = repeatedOwner_.bitsUsed;
    if ((roadBitsAt(cursor) & repeatedOwner_.mask) != repeatedOwner_.bits || used > road_.end - cursor) return false;
    IdEntry* const kept = database_->keptRepeated(repeatedOwner_.handle);
    if (!kept) return false;
    *owner = kept;
    road_.position = position + 4;
    referenceCursor_ = cursor + used;
    return true;
  }

 private:
  // The last absolute owner's reference bits (at the top of mask), the handle they name and the
  // bits they take; the mask of none matches no bits at first.
  struct RepeatedOwner {
    uint64_t mask = 0;
    uint64_t bits = 1;
    uint64_t handle = 0;
    int64_t bitsUsed = 0;
  };
  RepeatedOwner repeatedOwner_;

 public:

  // For a class's one-pass reader of its record body (the decoders of road_bit_decoding.h): the
  // read road's bytes, the position and the reference cursor, with the bits of data left behind
  // each, and the handle table. True (the road entered if need be) when references are deferred,
  // a database is set and the longest forms of field_bits bits at the position and of
  // reference_bits bits at the reference cursor lie within the road's limit; false, with nothing
  // moved, otherwise. The reader compares the bits it used with the bits left and moves on with
  // passRecordRoad only when they lie within.
  struct RecordRoad {
    const uint8_t* base;
    int64_t position;
    int64_t fieldsLeft;
    int64_t cursor;
    int64_t referencesLeft;
  };
  [[gnu::always_inline]] bool recordRoad(int64_t field_bits, int64_t reference_bits, RecordRoad* out) {
    if (!deferred_ || !database_ || !roadAhead(field_bits) || !roadAt(referenceCursor_, reference_bits)) return false;
    *out = RecordRoad{road_.base, road_.position, road_.end - road_.position, referenceCursor_,
                      road_.end - referenceCursor_};
    return true;
  }
  // Moves the position and the reference cursor on by the bits a reader used on the road.
  [[gnu::always_inline]] void passRecordRoad(int64_t field_bits, int64_t reference_bits) {
    road_.position += field_bits;
    referenceCursor_ += reference_bits;
  }

  // 16 or 32 bits as they are (low byte first), not compact; nothing while a status is held.
  Status writeRaw16(uint16_t value);
  Status writeRaw32(uint32_t value);
  Status readRaw16(uint16_t* value);
  Status readRaw32(uint32_t* value);

  // The stream, its position brought up to date first.
  [[gnu::always_inline]] BlockMemoryStream& stream() {
    leaveRoad();
    return stream_;
  }
  [[gnu::always_inline]] const BlockMemoryStream& stream() const {
    leaveRoad();
    return stream_;
  }

  // The read road (on as made): while the stream's data lie in its first block and may be
  // loaded 8 bytes at a time there (bytes read in place, or a stream's own first block), the
  // typed reads decode straight from those bytes at one bit position held here, with one bound
  // check a read, instead of going through the stream's position bookkeeping. Off, every read
  // takes the stream's road; both give the same values, statuses and positions.
  void setReadRoad(bool on) {
    leaveRoad();
    roadAllowed_ = on;
    recordsInPlaceReady_ = false;
  }
  bool readRoad() const { return roadAllowed_; }
  // Whether reads are on the road now (for tests).
  bool onReadRoad() const { return road_.base != nullptr && road_.limit >= 0; }
  // The write road (on as made): while the stream's own first block has room for a value's
  // longest form, the typed writes encode straight into its bytes at the road's bit position with
  // whole-word stores, the end kept here; the stream's position and end are brought up to date
  // before any other use of it. Off, every write takes the stream's road; both give the same
  // bytes, statuses, positions and ends.
  void setWriteRoad(bool on) {
    leaveRoad();
    writeRoadAllowed_ = on;
  }
  bool writeRoad() const { return writeRoadAllowed_; }
  // Whether writes are on the road now (for tests).
  bool onWriteRoad() const { return road_.writable != nullptr; }

 private:
  // The bits from a bit offset on at the top of a word (57 of them valid at least), from bytes
  // where the 8 bytes at the offset's byte may be loaded.
  [[gnu::always_inline]] static uint64_t loadBitsAt(const uint8_t* at, uint32_t bit) {
    uint64_t word;
    std::memcpy(&word, at + (bit >> 3), 8);
    return __builtin_bswap64(word) << (bit & 7);
  }
  // Writes the low count (0..64) bits of value, most significant first.
  Status putField(uint64_t value, int count);
  [[gnu::noinline]] Status putFieldOffRoad(uint64_t value, int count);
  [[gnu::noinline]] Status writeCompactRealOffRoad(double value);
  [[gnu::noinline]] Status writeRawOffRoad(const void* buffer, int32_t count);
  // Reads count (0..64) bits into the low bits of *value.
  Status getField(uint64_t* value, int count);
  // Reads count (0..8) bytes at a bit position as one number, most significant first, without
  // moving the position.
  Status peekBytes(int64_t bit_position, uint64_t* value, int count);
  Status writeCompact16(uint16_t value);
  Status readCompact16(uint16_t* value);
  Status writeCompact32(uint32_t value);
  Status readCompact32(uint32_t* value);
  Status writeCompactReal(double value);
  Status readCompactReal(double* value);
  // The same, field by field through getField: where the value may cross a block or the end.
  [[gnu::noinline]] Status readCompact16Piecewise(uint16_t* value);
  [[gnu::noinline]] Status readCompact32Piecewise(uint32_t* value);
  [[gnu::noinline]] Status readCompactRealPiecewise(double* value);
  // The bodies of the one-pass decoders: the bits at bit from at on (and, for references, from
  // region_bit from region on), whose longest forms may be loaded; the bits used are compared
  // with the bits of data left there (left, region_left).
  bool decodeRecordOpening(const uint8_t* at, uint32_t bit, int64_t left, uint16_t* class_number, Handle64* handle);
  bool decodePlainRecordMiddle(const uint8_t* at, uint32_t bit, int64_t left, bool entity, uint32_t* data_end);
  bool decodeEntityCommon(const uint8_t* at, uint32_t bit, int64_t left, const uint8_t* region, uint32_t region_bit,
                          int64_t region_left, EntityCommonFields* out);
  bool decodeRealRun(const uint8_t* at, uint32_t bit, int64_t left, double* values, int count);
  // The run on the read road (which vouches for its loads), decoded in one pass with one window;
  // the value-by-value decodeRealRun serves off the road.
  template <int N>
  bool readRealRunOnRoad(double* values);
  // The bits from a bit position on the read road at the top of a word (57 of them valid at
  // least), for a position within the road's limit.
  uint64_t roadBitsAt(int64_t bit) const {
    uint64_t word;
    std::memcpy(&word, road_.base + (bit >> 3), 8);
    return __builtin_bswap64(word) << (bit & 7);
  }
  bool decodeObjectHeaderFields(const uint8_t* at, uint32_t bit, int64_t left, const uint8_t* region,
                                uint32_t region_bit, int64_t region_left, bool entity, ObjectId self,
                                ObjectHeaderFields* out);
  // The reads off the read road (the stream's road), and the road's own compact decoders.
  [[gnu::noinline]] Status readInt8OffRoad(int8_t* value);
  [[gnu::noinline]] Status readUint8OffRoad(uint8_t* value);
  [[gnu::noinline]] Status readBoolOffRoad(int* value);
  [[gnu::noinline]] Status readPoint2dOffRoad(double* xy);
  [[gnu::noinline]] Status readPoint3dOffRoad(double* xyz);
  [[gnu::noinline]] Status readRaw32OffRoad(uint32_t* value);
  [[gnu::noinline]] Status readHandleOffRoad(Handle64* handle);
  [[gnu::noinline]] bool readRecordOpeningOffRoad(uint16_t* class_number, Handle64* handle);
  [[gnu::noinline]] bool readPlainRecordMiddleOffRoad(bool entity, uint32_t* data_end);
  [[gnu::noinline]] bool readEntityCommonOffRoad(EntityCommonFields* out);
  [[gnu::noinline]] bool readRealRunOffRoad(double* values, int count);
  [[gnu::noinline]] bool readObjectHeaderFieldsOffRoad(bool entity, ObjectId self, ObjectHeaderFields* out);
  // The compact decodes on the road, entering it first when off it.
  [[gnu::always_inline]] inline bool enterRoadCompact16(uint16_t* value);
  [[gnu::noinline]] Status readCompact16OffRoad(uint16_t* value);
  [[gnu::always_inline]] inline bool enterRoadCompact32(uint32_t* value);
  [[gnu::noinline]] Status readCompact32OffRoad(uint32_t* value);
  [[gnu::always_inline]] inline bool enterRoadCompactReal(double* value);
  [[gnu::noinline]] Status readCompactRealOffRoad(double* value);
  // The general read of a compact 16-bit, 32-bit or real value (by the value's type): on the
  // road, entering it first when off it, else off the road; the value is stored once read.
  template <class Value>
  Status readCompactGeneral(Value* value);
  // A count byte (code in its high four bits, count in its low four) and count (0..8) bytes of
  // value, most significant first: handles and references.
  Status putCounted(int code, uint64_t value, int count);
  // Keeps a reference recorded while deferred (the room checked), as null when its target is
  // erased and erased targets are written as null.
  void keepReference(ObjectId target, int code);
  // Moves the kept references into the list, in order.
  Status moveKeptReferences() const;
  // A reference of a kind code; collect records it, base is for the based codes.
  Status writeReference(const ObjectId* id, int code, bool collect, const ObjectId* base);
  Status readReference(ObjectId* id, int expected, const ObjectId* base);
  [[gnu::noinline]] Status readReferenceOffRoad(ObjectId* id, int expected, const ObjectId* base);
  // The id of a handle: 35 without a database, 13 (id null) when the table has no entry.
  Status lookUp(uint64_t handle, ObjectId* id) const;

  // The road's state is the base's (road_): base null while off it (the stream's position is
  // then the position); on it the read limit lies 9 bytes before the loadable end of the first
  // block. The write road shares it: entered for writes, reads run on it too when the read road
  // is allowed; writable and writeLimit are set only on the write road.
  // Takes the road at the stream's position when the stream allows it.
  bool enterRoad();
  // On the road (entered if need be), with bits more bits from the position within the limit:
  // one comparison while on the road (off it the limit is -1; on it no status is held).
  [[gnu::always_inline]] bool roadAhead(int64_t bits) {
    return road_.position + bits <= road_.limit || enterRoadFor(bits);
  }
  // roadAhead's other half: enters the road when off it and compares again.
  bool enterRoadFor(int64_t bits);
  // The same for bits at a bit position (the reference cursor).
  [[gnu::always_inline]] bool roadAt(int64_t bit_position, int64_t bits) const {
    return bit_position >= 0 && bit_position + bits <= road_.limit;
  }
  // Leaves the road: the stream's position becomes the road's, and after writes its end too.
  [[gnu::always_inline]] void leaveRoad() const {
    if (road_.base) {
      if (road_.writable) [[unlikely]]
        leaveWriteRoad();
      stream_.placeInFirstBlock(road_.position);
      road_.base = nullptr;
      road_.limit = -1;
    }
  }
  // The write road's half of leaving: the stream's end becomes the road's (kept out of the
  // readers' way).
  [[gnu::noinline, gnu::cold]] void leaveWriteRoad() const;
  // On the write road (entered if need be), with bits more bits from the position within its
  // limit: one comparison while on it.
  [[gnu::always_inline]] bool writeRoadAhead(int64_t bits) {
    return road_.position + bits <= road_.writeLimit || enterWriteRoadFor(bits);
  }
  bool enterWriteRoadFor(int64_t bits);
  // Writes the low count (1..57) bits of value at the road's position, most significant first,
  // with one 8-byte load and store (the other bits of the bytes kept), and moves on; the end
  // follows the position. writeRoadAhead vouched for the room.
  [[gnu::always_inline]] void roadPut(uint64_t value, int count) {
    const int64_t p = road_.position;
    uint8_t* q = road_.writable + (p >> 3);
    const int shift = 64 - static_cast<int>(p & 7) - count;
    uint64_t word;
    std::memcpy(&word, q, 8);
    const uint64_t mask = (~uint64_t{0} >> (64 - count)) << shift;
    word = __builtin_bswap64((__builtin_bswap64(word) & ~mask) | ((value << shift) & mask));
    std::memcpy(q, &word, 8);
    road_.position = p + count;
    if (road_.position > road_.end) road_.end = road_.position;
  }
  // A compact real on the road (66 bits of room vouched for): the prefix 10 for either zero, 01
  // for 1.0, else 00 and the double's 64 bits, low byte first.
  [[gnu::always_inline]] void roadPutReal(double value) {
    if (value == 0.0) {
      roadPut(2, 2);
    } else if (value == 1.0) {
      roadPut(1, 2);
    } else {
      const uint64_t bits = __builtin_bswap64(std::bit_cast<uint64_t>(value));
      roadPut(bits >> 32, 34);
      roadPut(bits & 0xFFFFFFFFu, 32);
    }
  }
  // A compact 16-bit value on the road (18 bits of room vouched for).
  void roadPutCompact16(uint16_t value);
  // putCounted on the road (its room vouched for).
  [[gnu::always_inline]] void roadPutCounted(int code, uint64_t value, int count) {
    const uint64_t lead = static_cast<uint64_t>((code & 0xF0) | count);
    if (count <= 6) {
      roadPut((lead << (8 * count)) | value, 8 + 8 * count);
    } else {
      roadPut(lead, 8);
      roadPut(value >> 32, 8 * count - 32);
      roadPut(value & 0xFFFFFFFFu, 32);
    }
  }
  // count bytes as they are, on the road (their room vouched for).
  void roadPutBytes(const uint8_t* bytes, int32_t count);
  // Moves the position on by count bits: the road's, or the stream's within its window.
  [[gnu::always_inline]] void advance(int count) {
    if (road_.base) road_.position += count;
    else stream_.skipInWindow(count);
  }

  // The reference cursor, the deferral flag and the handle table are the base's
  // (referenceCursor_, deferred_, database_): the inline reads of references use them.
  mutable BlockMemoryStream stream_;
  bool roadAllowed_ = true;
  bool writeRoadAllowed_ = true;
  bool recordsInPlaceReady_ = false;  // see armRecordsInPlace
  int32_t auxiliaryValue_ = 0;
  int64_t referenceRegionStart_ = 0;
  IdList* collectList_ = nullptr;
  IdList ownList_;
  IdList* extraList_ = nullptr;
  IdList extraOwnList_;
  // References recorded while deferred, before they go into the list (a record's few).
  struct KeptReference {
    ObjectId id;
    int code = 0;
  };
  static constexpr int kKeptReferences = 16;
  mutable int keptCount_ = 0;
  mutable int keptLimit_ = kKeptReferences;  // 0 once the list holds references
  KeptReference keptReferences_[kKeptReferences];
  int nullErased_ = 1;
};

// The run-time class of the block-memory serializer, registered on first use below Serializer;
// its creator makes a serializer with its own stream.
ClassDescriptor* block_memory_serializer_class_desc();

}  // namespace tracery
