/*
 * Turns typed values into a packed run of bits over a BlockMemoryStream and back, and resolves
 * object references through a table of handles. The typed calls try a road first, a direct view of
 * the stream's bytes with its own position and end, and fall back to the stream where room or data
 * run short. The road must be left before the stream itself is used, because its position and end
 * run ahead of the stream's. While references are deferred, writing gathers them until
 * writeDeferredReferences puts them behind the fields, and reading takes them at a reference
 * cursor that moves apart from the field position. The one-pass decoders move neither position
 * until everything has been checked, so a false result lets the caller read field by field.
 */
#include "serialization/block_memory_serializer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <type_traits>

#include "store/handle64.h"
#include "store/interface_strings.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "store/handle_table.h"
#include "store/id_entry.h"
#include "store/module_memory.h"
#include "serialization/road_bit_decoding.h"

namespace tracery {

namespace {

// The longest text the signed 16-bit length holds.
constexpr size_t kMaxTextBytes = INT16_MAX;
// Pieces in which fields are copied between streams.
constexpr int32_t kCopyPiece = 512;
// The most bytes one raw transfer hands to the stream at a time (its bit count fits 31 bits).
constexpr int32_t kRawPiece = 1 << 24;

// Two-bit prefixes of the compact forms.
using read_road::kPrefix256;
using read_road::kPrefixByte;
using read_road::kPrefixWide;
using read_road::kPrefixZero;

// Values laid out low byte first are read most significant first as their byte-swapped form.
constexpr uint32_t swap_bytes(uint32_t value) { return __builtin_bswap32(value); }
constexpr uint64_t swap_bytes(uint64_t value) { return __builtin_bswap64(value); }

RuntimeObject* create_block_memory_serializer() { return new_runtime_object<BlockMemorySerializer>(); }

// Joins the two 32-bit halves into one number, so that based references can compare handles and
// take their difference.
uint64_t handle_value(const Handle64& handle) {
  return (uint64_t{handle.highWord()} << 32) | handle.lowWord();
}

// The handle of an id, forwarding followed; 0 for the null id.
uint64_t handle_of(ObjectId id) {
  if (!id) return 0;
  return handle_value(id_entry_handle(final_id_entry(id.entry())));
}

// The bit length 64 - clz rounded up to bytes: 0x1FF has 55 leading zeros, and (71 - 55) >> 3
// gives 2. Zero is answered apart because __builtin_clzll has no defined result for it.
int significant_bytes(uint64_t value) { return value ? (71 - __builtin_clzll(value)) >> 3 : 0; }

// A handle's kind byte and c bytes, most significant first, into out (9 bytes); the count of
// bytes made.
int32_t encode_reference(uint8_t* out, int code, uint64_t value, int count) {
  // The kind sits in the high four bits and the count in the low four. Code 0x50 with value 0x1FF
  // and count 2 becomes the bytes 52 01 FF; code 0 leaves the bare count.
  out[0] = static_cast<uint8_t>((code & 0xF0) | count);
  for (int i = 0; i < count; ++i) out[1 + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
  return 1 + count;
}

// Kind codes written as plain references: a based code becomes its weak or strong plain kind.
int plain_code(int code) { return code >= kReferenceBasedWeak ? (code & 0x50) : code; }

// The written form of a reference of a kind code to a target's final entry (none for the null
// form), based on the handle b when based: the form's kind code, its value and value bytes.
struct ReferenceForm {
  int form;
  // Either the target's whole handle or its distance from the base, as the form tells.
  uint64_t value;
  // 0 for the null form, and for a based form whose code alone tells the target.
  int count;
};

// With base 100, handle 101 becomes the code itself and 99 becomes code + 0x20, both without
// bytes. Handle 112 becomes code + 0x40 with distance 12, and 90 becomes code + 0x60 with distance
// 10. Handle 40 is 60 away, which is no smaller than 40, so it is written whole.
inline ReferenceForm reference_form(int code, IdEntry* final_entry, bool as_null, bool based, uint64_t b) {
  // A plain kind without handle bytes is what the readers take for the null id, so a based code
  // has to be turned into its plain kind here.
  if (as_null) return {plain_code(code), 0, 0};
  const uint64_t h = handle_value(id_entry_handle(final_entry));
  if (based) {
    int form = 0;
    uint64_t d = 0;
    if (h > b) {
      d = h - b;
      form = d == 1 ? code : code + 0x40;
    } else {
      // A target equal to the base also comes here: the distance is 0, which gives code + 0x60
      // with no bytes, and the reader subtracts 0 from the base.
      d = b - h;
      form = d == 1 ? code + 0x20 : code + 0x60;
    }
    if (d == 1) return {form, 0, 0};
    // A distance is used while it is smaller than the handle, so its bytes are at most as many as
    // the handle's own.
    if (d < h) return {form, d, significant_bytes(d)};
  }
  return {plain_code(code), h, significant_bytes(h)};
}

// The bits from a bit position on at the top of a word (57 of them valid at least), from the
// bytes of a block in which the 8 bytes there may be loaded.
using read_road::bits_at;

// The bits of a compact real at most: the prefix and the 64 bits of the double.
constexpr int32_t kLongestCompactReal = static_cast<int32_t>(read_road::kLongestCompactReal);
// The most bytes one raw write takes on the write road (larger ones go through the stream,
// which copies them a block at a time).
constexpr int32_t kRoadRawBytes = 256;

// A bit cursor over the bytes of a block that BlockMemoryStream::directSpan vouched for: every
// load it makes lies inside the block, and the fields it decodes lie inside the data.
struct SpanCursor {
  // Stays where it is while the cursor runs; the whole advance is in bit.
  const uint8_t* at;
  // Counted from at, and not limited to 0..7: callers that pass the base of a longer run put the
  // full bit position here.
  uint32_t bit;

  // The bits from the cursor on at the top of a word (57 of them valid at least).
  uint64_t window() const {
    // The copy loads from an address of any alignment. After the swap the first byte is on top,
    // and the shift drops up to 7 used bits of it, which is why 57 bits are sure and not 64.
    uint64_t word;
    std::memcpy(&word, at + (bit >> 3), 8);
    return swap_bytes(word) << (bit & 7);
  }
  uint64_t take64() {
    // A double needs 64 bits, more than window() can vouch for, so it has a load of its own.
    const uint64_t word = read_road::take64(at, bit);
    bit += 64;
    return word;
  }
  // The compact real as readCompactReal decodes it.
  double compactReal() {
    // The decoder moves a 64-bit position; the cursor's narrower one is set from it afterwards.
    int64_t position = bit;
    const double value = read_road::compact_real(at, &position);
    bit = static_cast<uint32_t>(position);
    return value;
  }
};

}  // namespace

ClassDescriptor* block_memory_serializer_class_desc() {
  // The static local registers the class on the first call and gives the same descriptor to later
  // ones.
  static ClassDescriptor* cls = register_runtime_class("BlockMemorySerializer", "Serializer", 0,
                                                       create_block_memory_serializer, nullptr, nullptr);
  return cls;
}

// Every reference read ends here, once per reference: kept inline in its callers.
[[gnu::always_inline]] inline Status BlockMemorySerializer::lookUp(uint64_t handle, ObjectId* id) const {
  *id = kNullId;
  // The id has been set to null by now, so a caller that ignores the result still holds a defined
  // value.
  if (!database_) return StatusWrongDatabase;
  IdEntry* entry = database_->find(Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle)));
  // A handle the table does not know is reported to the caller, but readReference does not put
  // this result into the stream's status, so one dangling reference does not stop the reading of
  // what follows.
  if (!entry) return StatusHandleMismatch;
  *id = ObjectId(entry);
  return StatusOk;
}

BlockMemorySerializer::BlockMemorySerializer() : stream_(nullptr, kBlockMemoryBlockSize, 1) {}

BlockMemorySerializer::BlockMemorySerializer(HandleTable* database, BlockProvider* provider)
    : stream_(provider, kBlockMemoryBlockSize, 1) {
  database_ = database;
}

BlockMemorySerializer::~BlockMemorySerializer() {
  // These lists are emptied and not deleted: where they are set here they point to ownList_ and
  // extraOwnList_, members of this object.
  if (collectList_) collectList_->clear();
  if (extraList_) extraList_->clear();
}

RuntimeClass* BlockMemorySerializer::isA() const { return block_memory_serializer_class_desc(); }

// ---- The read road ------------------------------------------------------------------------

bool BlockMemorySerializer::enterRoadFor(int64_t bits) {
  // With a base set the road is already in use and has too little room, so entering it again could
  // not help.
  if (road_.base || !enterRoad()) return false;
  // The road may stay entered although the answer is false; the off-road readers therefore begin
  // with leaveRoad.
  return road_.position + bits <= road_.limit;
}

// Tries bytes read in place first and then the stream's first block. From then on the road's
// position is the current one, and the stream's own falls behind until the road is left.
bool BlockMemorySerializer::enterRoad() {
  if (!roadAllowed_) return false;
  // Bytes read in place: the stream keeps their limit ready.
  if (stream_.borrowedRoad(&road_.base, &road_.position, &road_.end, &road_.limit)) return true;
  const uint8_t* block = nullptr;
  int64_t limit = 0;
  if (!stream_.firstBlockRoad(&block, &limit)) return false;
  road_.base = block;
  road_.position = stream_.bitPosition();
  // end marks where the data stop, while limit bounds the positions from which loads may be made.
  // A decoder may load past end, so it compares the bits it used with end afterwards.
  road_.end = stream_.endInBits();
  road_.limit = limit;
  return true;
}

// ---- Bit fields ---------------------------------------------------------------------------

// The decoders every typed read goes through are expanded into their callers (they are used in
// this file only).
#define TR_BMS_INLINE [[gnu::always_inline]] inline


// ---- The write road -----------------------------------------------------------------------

void BlockMemorySerializer::leaveWriteRoad() const {
  // Writes on the road moved only the road's end, so the stream has to learn it before the write
  // road is closed.
  stream_.placeEndInFirstBlock(road_.end);
  road_.writable = nullptr;
  // No position plus bit count can be within -1, so a later comparison with this limit fails until
  // a write road is entered again.
  road_.writeLimit = -1;
}

// Opens the first block for writing at the current position, provided that bits more bits fit
// there. False leaves the caller to write through the stream.
bool BlockMemorySerializer::enterWriteRoadFor(int64_t bits) {
  // On the road for writes already: the room is spent; other roads are left first.
  if (!writeRoadAllowed_ || road_.writable) return false;
  // A read road may hold a position ahead of the stream's; leaving it first makes the bitPosition
  // and endInBits read below the current ones.
  leaveRoad();
  uint8_t* block = nullptr;
  int64_t limit = 0;
  if (!stream_.firstBlockWriteRoad(&block, &limit)) return false;
  const int64_t position = stream_.bitPosition();
  // Tested before road_ is filled, so a block without room leaves no half-entered road behind.
  if (position + bits > limit) return false;
  road_.base = block;
  road_.writable = block;
  road_.position = position;
  road_.end = stream_.endInBits();
  road_.writeLimit = limit;
  // Reads may share the road where they are allowed; otherwise -1 keeps their range check failing.
  road_.limit = roadAllowed_ ? limit : -1;
  return true;
}

// The caller must have checked the room with writeRoadAhead; nothing is tested here.
void BlockMemorySerializer::roadPutBytes(const uint8_t* bytes, int32_t count) {
  if ((road_.position & 7) == 0) {
    // At a byte position the bytes are copied as they are.
    std::memcpy(road_.writable + (road_.position >> 3), bytes, static_cast<size_t>(count));
    road_.position += int64_t{count} * 8;
    // The end only grows: writing over bytes inside the data leaves it where it was.
    if (road_.position > road_.end) road_.end = road_.position;
    return;
  }
  // Off a byte border, 7 bytes make a 56-bit piece, which one roadPut can take. Sixteen bytes go
  // out as 7, 7 and 2.
  for (; count > 0; bytes += 7, count -= 7) {
    const int n = count < 7 ? count : 7;
    uint64_t value = 0;
    // The first byte ends up on top, so the bytes keep their order in the bit stream.
    for (int i = 0; i < n; ++i) value = (value << 8) | bytes[i];
    roadPut(value, 8 * n);
  }
}

// A field goes on the write road when the block has room for it; anything else takes the
// stream's road.
TR_BMS_INLINE Status BlockMemorySerializer::putField(uint64_t value, int count) {
  // A count of zero or less goes off the road, where it writes nothing and returns the status.
  if (count > 0 && writeRoadAhead(count)) {
    if (count <= 57) {
      roadPut(value, count);
    } else {
      // Fields of 58 to 64 bits are too long for one put, so the high part goes first and the low
      // 32 bits follow.
      roadPut(value >> 32, count - 32);
      roadPut(value & 0xFFFFFFFFu, 32);
    }
    return StatusOk;
  }
  return putFieldOffRoad(value, count);
}

Status BlockMemorySerializer::putFieldOffRoad(uint64_t value, int count) {
  leaveRoad();
  if (count <= 0) return status();
  uint8_t bytes[8];
  // Moves the field's first bit to the top, since the bytes are cut from there. A 10-bit 0x2AB
  // becomes the bytes AA C0, of which writeBits takes 10 bits.
  const uint64_t top = count == 64 ? value : value << (64 - count);
  const int n = (count + 7) / 8;
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(top >> (56 - 8 * i));
  return stream_.writeBits(bytes, count);
}

// Reads count bits, first bit most significant, through the stream. It leaves the road, so callers
// that can stay on it do their own decoding before coming here.
TR_BMS_INLINE Status BlockMemorySerializer::getField(uint64_t* value, int count) {
  leaveRoad();
  if (count <= 0) {
    *value = 0;
    return status();
  }
  if (count <= 32) return stream_.readField(value, count);
  if (count == 64) return stream_.readField64(value);
  // Lengths of 33 to 63 bits come in two reads, the high part first: a 48-bit field is 16 bits and
  // then 32. The value is stored once both have succeeded.
  uint64_t high = 0;
  uint64_t low = 0;
  if (stream_.readField(&high, count - 32) != StatusOk || stream_.readField(&low, 32) != StatusOk) return status();
  *value = (high << 32) | low;
  return StatusOk;
}

// Reads count bytes at a given bit position and leaves the stream's position alone, which is what
// deferred references need. Zero bytes give the value 0.
Status BlockMemorySerializer::peekBytes(int64_t bit_position, uint64_t* value, int count) {
  leaveRoad();
  *value = 0;
  if (count <= 0) return status();
  if (count <= 4) return stream_.peekField(bit_position, value, 8 * count);
  // For 5 to 8 bytes the high part is peeked first: with 6 bytes, 16 bits at the position and 32
  // bits 16 further on.
  uint64_t high = 0;
  uint64_t low = 0;
  if (stream_.peekField(bit_position, &high, 8 * (count - 4)) != StatusOk ||
      stream_.peekField(bit_position + 8 * (count - 4), &low, 32) != StatusOk)
    return status();
  *value = (high << 32) | low;
  return StatusOk;
}

// Takes 2, 10 or 18 bits, without testing for room, so callers must have 18 free. The forms must
// stay equal to those of writeCompact16, as the same readers decode both.
void BlockMemorySerializer::roadPutCompact16(uint16_t value) {
  if (value == 0) {
    roadPut(kPrefixZero, 2);
  } else if (value == 256) {
    roadPut(kPrefix256, 2);
  } else if (value < 256) {
    roadPut((kPrefixByte << 8) | value, 10);
  } else {
    // The wide form carries the low byte first: 300, which is 0x012C, follows its prefix as 2C 01.
    roadPut((kPrefixWide << 16) | (uint64_t{value & 0xFFu} << 8) | (value >> 8), 18);
  }
}

// Asks for the exact length of the chosen form through putField, so a short value can still go on
// the road where 18 bits would no longer fit.
Status BlockMemorySerializer::writeCompact16(uint16_t value) {
  if (value == 0) return putField(kPrefixZero, 2);
  if (value == 256) return putField(kPrefix256, 2);
  if (value < 256) return putField((kPrefixByte << 8) | value, 10);
  return putField((kPrefixWide << 16) | (uint64_t{value & 0xFFu} << 8) | (value >> 8), 18);
}

// 18 bits is the longest form, a prefix of 2 and a value of 16, so one range check covers
// whichever form turns up.
TR_BMS_INLINE bool BlockMemorySerializer::enterRoadCompact16(uint16_t* value) {
  return roadAhead(18) && decodeCompact16OnRoad(value);
}

TR_BMS_INLINE Status BlockMemorySerializer::readCompact16(uint16_t* value) {
  if (enterRoadCompact16(value)) return StatusOk;
  return readCompact16OffRoad(value);
}

Status BlockMemorySerializer::readCompact16OffRoad(uint16_t* value) {
  leaveRoad();
  // Within the current block the prefix and its bits are decoded from one load.
  uint64_t window = 0;
  int available = 0;
  // Two bits suffice to learn the form; whether its value bits are there too is tested case by
  // case below.
  if (stream_.peekWindow(&window, &available) && available >= 2) {
    switch (window >> 62) {
      case kPrefixZero: stream_.skipInWindow(2); *value = 0; return StatusOk;
      case kPrefix256: stream_.skipInWindow(2); *value = 256; return StatusOk;
      case kPrefixByte:
        // Nothing has been skipped yet, so after this break the piecewise reader starts again at
        // the prefix.
        if (available < 10) break;
        stream_.skipInWindow(10);
        *value = static_cast<uint16_t>((window >> 54) & 0xFF);
        return StatusOk;
      default: {
        if (available < 18) break;
        stream_.skipInWindow(18);
        const auto field = static_cast<uint16_t>((window >> 46) & 0xFFFF);
        *value = static_cast<uint16_t>((field >> 8) | (field << 8));
        return StatusOk;
      }
    }
  }
  return readCompact16Piecewise(value);
}

// Reads the prefix and the value bits as separate fields, which lets the value lie partly in the
// next block. On failure the caller's value is not touched.
Status BlockMemorySerializer::readCompact16Piecewise(uint16_t* value) {
  uint64_t prefix = 0;
  uint64_t field = 0;
  if (getField(&prefix, 2) != StatusOk) return status();
  switch (prefix) {
    case kPrefixZero: *value = 0; return StatusOk;
    case kPrefix256: *value = 256; return StatusOk;
    case kPrefixByte:
      if (getField(&field, 8) != StatusOk) return status();
      *value = static_cast<uint16_t>(field);
      return StatusOk;
    default:
      if (getField(&field, 16) != StatusOk) return status();
      *value = static_cast<uint16_t>((field >> 8) | ((field & 0xFF) << 8));
      return StatusOk;
  }
}

// Unlike the 16-bit form there is no short code for 256 here; it takes the full 34 bits.
Status BlockMemorySerializer::writeCompact32(uint32_t value) {
  if (value == 0) return putField(kPrefixZero, 2);
  if (value < 256) return putField((kPrefixByte << 8) | value, 10);
  // The swap puts the low byte first: 300 follows its prefix as 2C 01 00 00.
  return putField((kPrefixWide << 32) | swap_bytes(value), 34);
}

TR_BMS_INLINE bool BlockMemorySerializer::enterRoadCompact32(uint32_t* value) {
  return roadAhead(34) && decodeCompact32OnRoad(value);
}

TR_BMS_INLINE Status BlockMemorySerializer::readCompact32(uint32_t* value) {
  if (enterRoadCompact32(value)) return StatusOk;
  return readCompact32OffRoad(value);
}

Status BlockMemorySerializer::readCompact32OffRoad(uint32_t* value) {
  leaveRoad();
  uint64_t window = 0;
  int available = 0;
  if (stream_.peekWindow(&window, &available) && available >= 2) {
    const uint64_t form = window >> 62;
    // The writer does not use the 256 prefix for 32-bit values, and it is read as 0.
    if (form == kPrefixZero || form == kPrefix256) {
      stream_.skipInWindow(2);
      *value = 0;
      return StatusOk;
    }
    if (form == kPrefixByte && available >= 10) {
      stream_.skipInWindow(10);
      *value = static_cast<uint32_t>((window >> 54) & 0xFF);
      return StatusOk;
    }
    // After the shift by 30 the prefix lies just above the low 32 bits, and the cast cuts it off.
    if (form == kPrefixWide && available >= 34) {
      stream_.skipInWindow(34);
      *value = swap_bytes(static_cast<uint32_t>(window >> 30));
      return StatusOk;
    }
  }
  return readCompact32Piecewise(value);
}

// The counterpart of readCompact16Piecewise for values that cross a block border, with the same
// rule that a failed read leaves the value alone.
Status BlockMemorySerializer::readCompact32Piecewise(uint32_t* value) {
  uint64_t prefix = 0;
  uint64_t field = 0;
  if (getField(&prefix, 2) != StatusOk) return status();
  if (prefix == kPrefixZero || prefix == kPrefix256) {
    *value = 0;
    return StatusOk;
  }
  if (prefix == kPrefixByte) {
    if (getField(&field, 8) != StatusOk) return status();
    *value = static_cast<uint32_t>(field);
    return StatusOk;
  }
  if (getField(&field, 32) != StatusOk) return status();
  *value = swap_bytes(static_cast<uint32_t>(field));
  return StatusOk;
}

Status BlockMemorySerializer::writeCompactReal(double value) {
  // Room for the longest form is asked for up front, although 0.0 and 1.0 take 2 bits; close to
  // the limit they go off the road with the others.
  if (writeRoadAhead(kLongestCompactReal)) {
    roadPutReal(value);
    return StatusOk;
  }
  return writeCompactRealOffRoad(value);
}

Status BlockMemorySerializer::writeCompactRealOffRoad(double value) {
  // Negative zero compares equal to 0.0, so it takes this form too and reads back as positive
  // zero.
  if (value == 0.0) return putField(kPrefixZero, 2);
  if (value == 1.0) return putField(kPrefixByte, 2);
  // The prefix and the double are 66 bits together, more than one putField can carry.
  if (putField(kPrefixWide, 2) != StatusOk) return status();
  return putField(swap_bytes(std::bit_cast<uint64_t>(value)), 64);
}

TR_BMS_INLINE bool BlockMemorySerializer::enterRoadCompactReal(double* value) {
  return roadAhead(kLongestCompactReal) && decodeCompactRealOnRoad(value);
}

TR_BMS_INLINE Status BlockMemorySerializer::readCompactReal(double* value) {
  if (enterRoadCompactReal(value)) return StatusOk;
  return readCompactRealOffRoad(value);
}

// Three ways, fastest first: one decode over a span that holds the longest form, a window that
// holds at least the prefix, and single fields.
Status BlockMemorySerializer::readCompactRealOffRoad(double* value) {
  leaveRoad();
  const uint8_t* block = nullptr;
  int32_t byte = 0;
  int32_t bit = 0;
  int64_t left = 0;
  if (stream_.directSpan(kLongestCompactReal, &block, &byte, &bit, &left)) {
    SpanCursor cursor{block + byte, static_cast<uint32_t>(bit)};
    const double decoded = cursor.compactReal();
    // The cursor started at bit and not at 0, so the difference is the true length, 2 or 66.
    const int used = static_cast<int>(cursor.bit) - bit;
    // The span may reach beyond the data, so the decoded value counts only when its bits lie
    // within what is left.
    if (used <= left) {
      *value = decoded;
      stream_.skipInWindow(used);
      return StatusOk;
    }
  }
  uint64_t window = 0;
  int available = 0;
  if (stream_.peekWindow(&window, &available) && available >= 2) {
    const uint64_t prefix = window >> 62;
    // The prefix is consumed at once; readField64 then continues behind it, so the double need not
    // lie in the window.
    stream_.skipInWindow(2);
    if (prefix != kPrefixWide) {
      *value = prefix == kPrefixByte ? 1.0 : 0.0;
      return StatusOk;
    }
    uint64_t field = 0;
    if (stream_.readField64(&field) != StatusOk) return status();
    *value = std::bit_cast<double>(swap_bytes(field));
    return StatusOk;
  }
  return readCompactRealPiecewise(value);
}

Status BlockMemorySerializer::readCompactRealPiecewise(double* value) {
  uint64_t prefix = 0;
  if (getField(&prefix, 2) != StatusOk) return status();
  if (prefix == kPrefixZero || prefix == kPrefix256) {
    *value = 0.0;
    return StatusOk;
  }
  if (prefix == kPrefixByte) {
    *value = 1.0;
    return StatusOk;
  }
  uint64_t field = 0;
  if (getField(&field, 64) != StatusOk) return status();
  *value = std::bit_cast<double>(swap_bytes(field));
  return StatusOk;
}

// ---- Numbers, flags, points ---------------------------------------------------------------

Status BlockMemorySerializer::readInt8General(int8_t* value) {
  if (roadAhead(8) && roadByteAhead()) {
    *value = static_cast<int8_t>(takeRoadByte());
    return StatusOk;
  }
  return readInt8OffRoad(value);
}

Status BlockMemorySerializer::readInt8OffRoad(int8_t* value) {
  leaveRoad();
  uint64_t field = 0;
  // The caller's value changes only on success; the status tells which case it was.
  if (getField(&field, 8) == StatusOk) *value = static_cast<int8_t>(field);
  return status();
}

Status BlockMemorySerializer::writeInt8(int8_t value) { return putField(static_cast<uint8_t>(value), 8); }

Status BlockMemorySerializer::readUint8General(uint8_t* value) {
  if (roadAhead(8) && roadByteAhead()) {
    *value = takeRoadByte();
    return StatusOk;
  }
  return readUint8OffRoad(value);
}

Status BlockMemorySerializer::readUint8OffRoad(uint8_t* value) {
  leaveRoad();
  uint64_t field = 0;
  if (getField(&field, 8) == StatusOk) *value = static_cast<uint8_t>(field);
  return status();
}

Status BlockMemorySerializer::writeUint8(uint8_t value) { return putField(value, 8); }

Status BlockMemorySerializer::readBoolGeneral(int* value) {
  // Two limits are tested: roadAhead that the load may be made, and the comparison with end that
  // the bit belongs to the data.
  if (roadAhead(1) && road_.position < road_.end) {
    *value = static_cast<int>(bits_at(road_.base, road_.position) >> 63);
    road_.position += 1;
    return StatusOk;
  }
  return readBoolOffRoad(value);
}

Status BlockMemorySerializer::readBoolOffRoad(int* value) {
  leaveRoad();
  uint64_t field = 0;
  if (getField(&field, 1) == StatusOk) *value = static_cast<int>(field);
  return status();
}

// Any nonzero value is written as 1, so it reads back as 1 and not as the original number.
Status BlockMemorySerializer::writeBool(int value) { return putField(value != 0 ? 1 : 0, 1); }

template <class Value>
TR_BMS_INLINE Status BlockMemorySerializer::readCompactGeneral(Value* value) {
  // The form is chosen at compile time by the type: reals, 16-bit and 32-bit values. Signed and
  // unsigned types share a decoder and differ in the final cast.
  if constexpr (std::is_same_v<Value, double>) {
    double real = 0.0;
    if (enterRoadCompactReal(&real)) {
      *value = real;
      return StatusOk;
    }
    // The decoder fills a local first, so the caller's variable keeps its old content when reading
    // fails.
    if (readCompactRealOffRoad(&real) == StatusOk) *value = real;
  } else if constexpr (sizeof(Value) == 2) {
    uint16_t word = 0;
    if (enterRoadCompact16(&word)) {
      *value = static_cast<Value>(word);
      return StatusOk;
    }
    if (readCompact16OffRoad(&word) == StatusOk) *value = static_cast<Value>(word);
  } else {
    static_assert(sizeof(Value) == 4, "a compact value of 16 or 32 bits or a real");
    uint32_t word = 0;
    if (enterRoadCompact32(&word)) {
      *value = static_cast<Value>(word);
      return StatusOk;
    }
    if (readCompact32OffRoad(&word) == StatusOk) *value = static_cast<Value>(word);
  }
  return status();
}

Status BlockMemorySerializer::readInt16General(int16_t* value) { return readCompactGeneral(value); }

Status BlockMemorySerializer::writeInt16(int16_t value) { return writeCompact16(static_cast<uint16_t>(value)); }

Status BlockMemorySerializer::readUint16General(uint16_t* value) { return readCompactGeneral(value); }

Status BlockMemorySerializer::writeUint16(uint16_t value) { return writeCompact16(value); }

Status BlockMemorySerializer::readInt32General(int32_t* value) { return readCompactGeneral(value); }

Status BlockMemorySerializer::writeInt32(int32_t value) { return writeCompact32(static_cast<uint32_t>(value)); }

Status BlockMemorySerializer::readUint32General(uint32_t* value) { return readCompactGeneral(value); }

Status BlockMemorySerializer::writeUint32(uint32_t value) { return writeCompact32(value); }

Status BlockMemorySerializer::readRealGeneral(double* value) { return readCompactGeneral(value); }

Status BlockMemorySerializer::writeReal(double value) { return writeCompactReal(value); }

Status BlockMemorySerializer::readPoint2dGeneral(double* xy) {
  // A 2D point is two full doubles without prefixes, 128 bits whatever the values, unlike a 3D
  // point with its compact reals.
  if (roadAhead(128) && decodePoint2dOnRoad(xy)) return StatusOk;
  return readPoint2dOffRoad(xy);
}

Status BlockMemorySerializer::readPoint2dOffRoad(double* xy) {
  leaveRoad();
  uint64_t x = 0;
  uint64_t y = 0;
  // Both coordinates are read before either is stored, so a failure does not leave half a point.
  if (getField(&x, 64) == StatusOk && getField(&y, 64) == StatusOk) {
    xy[0] = std::bit_cast<double>(swap_bytes(x));
    xy[1] = std::bit_cast<double>(swap_bytes(y));
  }
  return status();
}

Status BlockMemorySerializer::writePoint2d(const double* xy) {
  // The swapped form puts each double's low byte first, which the reader undoes with the same
  // swap.
  if (putField(swap_bytes(std::bit_cast<uint64_t>(xy[0])), 64) != StatusOk) return status();
  return putField(swap_bytes(std::bit_cast<uint64_t>(xy[1])), 64);
}

Status BlockMemorySerializer::readPoint3dGeneral(double* xyz) {
  // Three times 66 bits, 198 in all, covers the longest point with one range check.
  if (roadAhead(3 * kLongestCompactReal) && decodePoint3dOnRoad(xyz)) return StatusOk;
  return readPoint3dOffRoad(xyz);
}

Status BlockMemorySerializer::readPoint3dOffRoad(double* xyz) {
  leaveRoad();
  // The three coordinates are decoded in one pass when the longest form of all three lies in
  // the current block.
  const uint8_t* block = nullptr;
  int32_t byte = 0;
  int32_t bit = 0;
  int64_t left = 0;
  if (stream_.directSpan(3 * kLongestCompactReal, &block, &byte, &bit, &left)) {
    SpanCursor cursor{block + byte, static_cast<uint32_t>(bit)};
    const double x = cursor.compactReal();
    const double y = cursor.compactReal();
    const double z = cursor.compactReal();
    const int used = static_cast<int>(cursor.bit) - bit;
    // Short points may end well before the span does; one that would need bits beyond the data
    // falls through to the reading of single coordinates.
    if (used <= left) {
      xyz[0] = x;
      xyz[1] = y;
      xyz[2] = z;
      stream_.skipInWindow(used);
      return StatusOk;
    }
  }
  // The coordinates gather in a local, so xyz stays as it was when the second or third one fails.
  double p[3];
  for (double& c : p)
    if (readCompactReal(&c) != StatusOk) return status();
  std::copy(p, p + 3, xyz);
  return StatusOk;
}

Status BlockMemorySerializer::writeRealRun(const double* values, int count) {
  // The room is asked for at 66 bits per value, 4224 for the full 64; longer runs and runs without
  // that room are written value by value below.
  if (count > 0 && count <= 64 && writeRoadAhead(int64_t{count} * kLongestCompactReal)) {
    // The bits gather in a word and go out 32 at a time, the bits already used of the first byte
    // taken in first; the last few are merged into the bytes behind them, which keep their bits.
    const int64_t start = road_.position;
    uint8_t* q = road_.writable + (start >> 3);
    const int offset = static_cast<int>(start & 7);
    // With 3 bits of the first byte used, its top 3 bits come down by a shift of 5 and go out
    // again unchanged with the first word.
    uint64_t gathered = offset ? (q[0] >> (8 - offset)) : 0;
    int held = offset;
    int64_t written = 0;
    // At most 31 bits are held before a push and at most 32 come in, so the 64-bit word does not
    // lose bits still waiting.
    auto push = [&](uint64_t bits, int n) {
      gathered = (gathered << n) | bits;
      held += n;
      written += n;
      if (held >= 32) {
        held -= 32;
        // Takes the oldest 32 held bits. Bits already sent may still stand above them, and the
        // cast drops those.
        const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(gathered >> held));
        std::memcpy(q, &word, 4);
        q += 4;
      }
    };
    for (int i = 0; i < count; ++i) {
      const double value = values[i];
      if (value == 0.0) {
        push(kPrefixZero, 2);
      } else if (value == 1.0) {
        push(kPrefixByte, 2);
      } else {
        const uint64_t bits = swap_bytes(std::bit_cast<uint64_t>(value));
        // The double goes in two halves because a push may bring no more than 32 bits.
        push(kPrefixWide, 2);
        push(bits >> 32, 32);
        push(bits & 0xFFFFFFFFu, 32);
      }
    }
    // One to 31 bits may be left over. With 5 held, the mask covers the top 5 bits of the word at
    // q, and the 59 bits below it are written back as they were.
    if (held > 0) {
      uint64_t word;
      std::memcpy(&word, q, 8);
      const uint64_t mask = ~uint64_t{0} << (64 - held);
      word = swap_bytes((swap_bytes(word) & ~mask) | ((gathered << (64 - held)) & mask));
      std::memcpy(q, &word, 8);
    }
    // written leaves out the bits taken over from the first byte, so the position is the old one
    // plus the new bits.
    road_.position = start + written;
    if (road_.position > road_.end) road_.end = road_.position;
    return StatusOk;
  }
  for (int i = 0; i < count; ++i)
    if (writeCompactReal(values[i]) != StatusOk) return status();
  return status();
}

Status BlockMemorySerializer::writePoint3d(const double* xyz) {
  // One check for 198 bits lets the three puts go without checks of their own.
  if (writeRoadAhead(3 * kLongestCompactReal)) {
    roadPutReal(xyz[0]);
    roadPutReal(xyz[1]);
    roadPutReal(xyz[2]);
    return StatusOk;
  }
  for (int i = 0; i < 3; ++i)
    if (writeCompactReal(xyz[i]) != StatusOk) return status();
  return StatusOk;
}

// ---- Raw bytes, texts, blocks, handles ----------------------------------------------------

Status BlockMemorySerializer::readRaw(void* buffer, int32_t count) {
  leaveRoad();
  if (status() != StatusOk) return status();
  if (count < 0 || (count > 0 && !buffer)) {
    report_assertion("count >= 0 && (count == 0 || buffer)", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  auto* out = static_cast<uint8_t*>(buffer);
  // The stream takes its length in bits as a 32-bit number; pieces of 1 << 24 bytes are 134217728
  // bits and fit.
  for (int32_t at = 0; at < count; at += kRawPiece) {
    const int32_t n = std::min(kRawPiece, count - at);
    if (stream_.readBits(out + at, n * 8) != StatusOk) return status();
  }
  return StatusOk;
}

Status BlockMemorySerializer::writeRaw(const void* buffer, int32_t count) {
  // An empty write must not end the write road, so it is answered before the off-road path could
  // leave it.
  if (road_.writable && count == 0) return StatusOk;
  // A null buffer or a negative count fails this test as well, and writeRawOffRoad then reports
  // it.
  if (count > 0 && buffer && count <= kRoadRawBytes && writeRoadAhead(int64_t{count} * 8)) {
    roadPutBytes(static_cast<const uint8_t*>(buffer), count);
    return StatusOk;
  }
  return writeRawOffRoad(buffer, count);
}

Status BlockMemorySerializer::writeRawOffRoad(const void* buffer, int32_t count) {
  leaveRoad();
  if (status() != StatusOk) return status();
  if (count < 0 || (count > 0 && !buffer)) {
    report_assertion("count >= 0 && (count == 0 || buffer)", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (int32_t at = 0; at < count; at += kRawPiece) {
    const int32_t n = std::min(kRawPiece, count - at);
    if (stream_.writeBits(in + at, n * 8) != StatusOk) return status();
  }
  return StatusOk;
}

// Fills the stream with count bytes in one step where fillEmptyAtOnce accepts them, and otherwise
// by an ordinary write.
Status BlockMemorySerializer::load(const void* data, int32_t count) {
  leaveRoad();
  if (status() != StatusOk) return status();
  if (count < 0 || (count > 0 && !data)) {
    report_assertion("count >= 0 && (count == 0 || data)", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  if (stream_.fillEmptyAtOnce(data, count)) return StatusOk;
  if (writeRaw(data, count) != StatusOk) return status();
  // The ordinary write leaves the position behind the data, so it goes back to the start for
  // reading.
  return seek(0, 0);
}

Status BlockMemorySerializer::writeRaw16(uint16_t value) {
  if (writeRoadAhead(16)) {
    // The swap puts the low byte first, as the byte array below does: 0x1234 goes out as 34 12
    // either way.
    roadPut(__builtin_bswap16(value), 16);
    return StatusOk;
  }
  leaveRoad();
  if (status() != StatusOk) return status();
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return stream_.writeBits(bytes, 16);
}

Status BlockMemorySerializer::writeRaw32(uint32_t value) {
  if (writeRoadAhead(32)) {
    roadPut(swap_bytes(value), 32);
    return StatusOk;
  }
  leaveRoad();
  if (status() != StatusOk) return status();
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return stream_.writeBits(bytes, 32);
}

Status BlockMemorySerializer::readRaw16(uint16_t* value) {
  leaveRoad();
  if (status() != StatusOk) return status();
  uint8_t bytes[2];
  // Puts the low byte, which comes first, back into the low half; a failed read leaves the value
  // untouched.
  if (stream_.readBits(bytes, 16) == StatusOk) *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return status();
}

// Each one-pass decoder finds its bytes on the read road (one comparison per span against the
// road's limit) or, off it, through the stream: borrowedSpan for a record read in place,
// directSpan elsewhere. Every way, every bit used is then compared with the bits of data left.
namespace {
// The longest forms each decoder may use: at the position, and at the reference cursor.
constexpr int32_t kLongestOpening = BlockMemorySerializer::kLongestRecordOpening;
constexpr int32_t kLongestPlainMiddle = BlockMemorySerializer::kLongestPlainRecordMiddle;
// 104 bits at most. One check for this length lets the decoder run on without testing between the
// fields.
constexpr int32_t kLongestEntityCommon = 1 + 1 + 18 + kLongestCompactReal + 18;  // two flags, two 16s, a real
// A kind byte and six handle bytes are 56 bits, which still fit the 57 that one window vouches
// for. That is where the limit of six bytes in the one-pass decoders comes from.
constexpr int32_t kLongestEntityReferences = 4 * 56;       // four references of six handle bytes
constexpr int32_t kLongestHeader = 2 + 34;                  // two flags and a compact 32
constexpr int32_t kLongestHeaderReferences = 2 * 56;       // owner and dictionary
// Also the size of the local array in decodeRealRun, so callers must refuse longer runs.
constexpr int kLongestRealRun = 16;
}  // namespace

// Moves the position by the decoded length, and only when the whole opening was accepted.
TR_BMS_INLINE bool BlockMemorySerializer::decodeRecordOpening(const uint8_t* at, uint32_t bit, int64_t left,
                                                uint16_t* class_number, Handle64* handle) {
  int used = 0;
  if (!decodeRecordOpeningAt(at, bit, left, class_number, handle, &used)) return false;
  advance(used);
  return true;
}

bool BlockMemorySerializer::readRecordOpening(uint16_t* class_number, Handle64* handle) {
  // On the road the span starts at the road's base, so the full position serves as the bit offset.
  if (roadAhead(kLongestOpening))
    return decodeRecordOpening(road_.base, static_cast<uint32_t>(road_.position), road_.end - road_.position,
                               class_number, handle);
  return readRecordOpeningOffRoad(class_number, handle);
}

bool BlockMemorySerializer::readRecordOpeningOffRoad(uint16_t* class_number, Handle64* handle) {
  leaveRoad();
  int64_t borrowed_left = 0;
  // A borrowed span is addressed from its base with the stream's whole bit position, while
  // directSpan below gives a byte and a bit inside one block.
  if (const uint8_t* base = stream_.borrowedSpan(kLongestOpening, &borrowed_left))
    return decodeRecordOpening(base, static_cast<uint32_t>(stream_.bitPosition()), borrowed_left, class_number, handle);
  const uint8_t* block = nullptr;
  int32_t byte = 0;
  int32_t bit = 0;
  int64_t left = 0;
  // False here means that the fast way does not apply and says nothing about damage; the position
  // has not moved.
  if (!stream_.directSpan(kLongestOpening, &block, &byte, &bit, &left)) return false;
  return decodeRecordOpening(block + byte, static_cast<uint32_t>(bit), left, class_number, handle);
}

// Works like decodeRecordOpening for the fields that follow it: false leaves the position where
// the middle begins.
TR_BMS_INLINE bool BlockMemorySerializer::decodePlainRecordMiddle(const uint8_t* at, uint32_t bit, int64_t left,
                                                                  bool entity, uint32_t* data_end) {
  int used = 0;
  if (!decodePlainRecordMiddleAt(at, bit, left, entity, data_end, &used)) return false;
  advance(used);
  return true;
}

bool BlockMemorySerializer::readPlainRecordMiddle(bool entity, uint32_t* data_end) {
  if (roadAhead(kLongestPlainMiddle))
    return decodePlainRecordMiddle(road_.base, static_cast<uint32_t>(road_.position), road_.end - road_.position,
                                   entity, data_end);
  return readPlainRecordMiddleOffRoad(entity, data_end);
}

bool BlockMemorySerializer::readPlainRecordMiddleOffRoad(bool entity, uint32_t* data_end) {
  // The spans below are asked of the stream, so the road's position has to be handed back first.
  leaveRoad();
  int64_t borrowed_left = 0;
  if (const uint8_t* base = stream_.borrowedSpan(kLongestPlainMiddle, &borrowed_left))
    return decodePlainRecordMiddle(base, static_cast<uint32_t>(stream_.bitPosition()), borrowed_left, entity,
                                   data_end);
  const uint8_t* block = nullptr;
  int32_t byte = 0;
  int32_t bit = 0;
  int64_t left = 0;
  if (!stream_.directSpan(kLongestPlainMiddle, &block, &byte, &bit, &left)) return false;
  return decodePlainRecordMiddle(block + byte, static_cast<uint32_t>(bit), left, entity, data_end);
}

// Decodes two places in one pass: the fields at the position and up to four references at the
// reference cursor. Results, position and cursor change only after both have been checked.
TR_BMS_INLINE bool BlockMemorySerializer::decodeEntityCommon(const uint8_t* at, uint32_t bit, int64_t left,
                                                             const uint8_t* region, uint32_t region_bit,
                                                             int64_t region_left, EntityCommonFields* out) {
  SpanCursor cursor{at, bit};
  uint64_t window = cursor.window();
  const bool standard_linetype = (window >> 63) != 0;
  const bool adjacent = ((window >> 62) & 1) != 0;
  cursor.bit += 2;
  // The same forms as in readCompact16OffRoad, but without range tests: the span holds the longest
  // form, and the bits used are compared with the data once at the end.
  auto compact16 = [&cursor]() {
    const uint64_t w = cursor.window();
    switch (w >> 62) {
      case kPrefixZero: cursor.bit += 2; return uint16_t{0};
      case kPrefix256: cursor.bit += 2; return uint16_t{256};
      case kPrefixByte: cursor.bit += 10; return static_cast<uint16_t>((w >> 54) & 0xFF);
      default: {
        cursor.bit += 18;
        const auto field = static_cast<uint16_t>((w >> 46) & 0xFFFF);
        return static_cast<uint16_t>((field >> 8) | (field << 8));
      }
    }
  };
  // Colour, scale and visibility must stand in the order in which writeEntityCommon puts them,
  // since nothing in the data names them.
  const uint16_t colour = compact16();
  const double scale = cursor.compactReal();
  const uint16_t visibility = compact16();
  const int used = static_cast<int>(cursor.bit - bit);
  if (used > left) return false;

  // The references at the cursor, at most four of the kind byte and six handle bytes each.
  SpanCursor references{region, region_bit};
  // One weak reference of up to six handle bytes at the cursor (false for any other form), taken
  // into named values rather than an array, so that nothing goes through memory on the way.
  auto take = [&references](uint64_t* handle, int* count) {
    const uint64_t w = references.window();
    const int kind_byte = static_cast<int>(w >> 56);
    const int n = kind_byte & 0x0F;
    // Seven or eight handle bytes would not fit the window and are refused, and a based form is
    // refused by its kind. For a count of 2 and the bytes 01 FF, the shifts by 8 and 48 leave
    // 0x1FF; a count of 0 is kept from a shift by 64.
    if ((kind_byte & 0xF0) != kReferenceWeak || n > 6) return false;
    *handle = n ? (w << 8) >> (64 - 8 * n) : 0;
    *count = n;
    references.bit += static_cast<uint32_t>(8 + 8 * n);
    return true;
  };
  uint64_t layer_handle = 0, linetype_handle = 0, previous_handle = 0, next_handle = 0;
  int layer_count = 0, linetype_count = 0, previous_count = 0, next_count = 0;
  if (!take(&layer_handle, &layer_count)) return false;
  // Which references exist depends on the two flags, so they must be taken in writing order:
  // layer, linetype, previous, next.
  if (!standard_linetype && !take(&linetype_handle, &linetype_count)) return false;
  if (!adjacent && (!take(&previous_handle, &previous_count) || !take(&next_handle, &next_count))) return false;
  const int region_used = static_cast<int>(references.bit - region_bit);
  // The second of the two range checks; after it nothing can fail, and the results may be stored.
  if (region_used > region_left) return false;

  // Sound: the look-ups (a count of 0 is the null id, looked up in no table), then the moves.
  out->layer = kNullId;
  // The result of the look-up is not tested: an unknown handle leaves the null id, and the entity
  // is still read.
  if (layer_count > 0) lookUp(layer_handle, &out->layer);
  out->linetype = kNullId;
  if (linetype_count > 0) lookUp(linetype_handle, &out->linetype);
  out->previous = kNullId;
  if (previous_count > 0) lookUp(previous_handle, &out->previous);
  out->next = kNullId;
  if (next_count > 0) lookUp(next_handle, &out->next);
  out->standardLinetype = standard_linetype;
  out->adjacent = adjacent;
  out->colour = colour;
  out->scale = scale;
  out->visibility = visibility;
  advance(used);
  // The cursor moves by whole references, while advance has moved the field position apart from
  // it.
  referenceCursor_ += region_used;
  return true;
}

bool BlockMemorySerializer::readEntityCommon(EntityCommonFields* out) {
  // Without deferral the references would lie among the fields and not at a cursor of their own,
  // and without a table no handle could be resolved.
  if (!deferred_ || !database_) return false;
  if (roadAhead(kLongestEntityCommon)) {
    // The fields are on the road but the references are not, so the caller gets false and reads
    // them one at a time; nothing has moved.
    if (!roadAt(referenceCursor_, kLongestEntityReferences)) return false;
    return decodeEntityCommon(road_.base, static_cast<uint32_t>(road_.position), road_.end - road_.position,
                              road_.base, static_cast<uint32_t>(referenceCursor_), road_.end - referenceCursor_, out);
  }
  return readEntityCommonOffRoad(out);
}

bool BlockMemorySerializer::readEntityCommonOffRoad(EntityCommonFields* out) {
  leaveRoad();
  if (!deferred_ || !database_) return false;
  int64_t borrowed_left = 0;
  int64_t borrowed_region_left = 0;
  if (const uint8_t* base = stream_.borrowedSpan(kLongestEntityCommon, &borrowed_left)) {
    // Both spans come from the same borrowed bytes, which is why one base is passed for the fields
    // and for the references.
    if (!stream_.borrowedSpanAt(referenceCursor_, kLongestEntityReferences, &borrowed_region_left)) return false;
    return decodeEntityCommon(base, static_cast<uint32_t>(stream_.bitPosition()), borrowed_left, base,
                              static_cast<uint32_t>(referenceCursor_), borrowed_region_left, out);
  }
  const uint8_t* block = nullptr;
  int32_t byte = 0;
  int32_t bit = 0;
  int64_t left = 0;
  if (!stream_.directSpan(kLongestEntityCommon, &block, &byte, &bit, &left)) return false;
  const uint8_t* region = nullptr;
  int32_t region_byte = 0;
  int32_t region_bit = 0;
  int64_t region_left = 0;
  // The references get a block pointer of their own, so they need not lie in the same block as the
  // fields.
  if (!stream_.directSpanAt(referenceCursor_, kLongestEntityReferences, &region, &region_byte, &region_bit,
                            &region_left))
    return false;
  return decodeEntityCommon(block + byte, static_cast<uint32_t>(bit), left, region + region_byte,
                                  static_cast<uint32_t>(region_bit), region_left, out);
}

TR_BMS_INLINE bool BlockMemorySerializer::decodeRealRun(const uint8_t* at, uint32_t bit, int64_t left, double* values,
                                                        int count) {
  SpanCursor cursor{at, bit};
  // Decoded values wait here until the length has been checked, so a false result leaves the
  // caller's array unchanged. The count must be 1 to 16.
  double decoded[kLongestRealRun];
  for (int i = 0; i < count; ++i) decoded[i] = cursor.compactReal();
  const int used = static_cast<int>(cursor.bit - bit);
  if (used > left) return false;
  // A copy of a size known here is a few register moves; one of a size known only at run time
  // becomes a string move, which costs more to start than the whole run takes to decode.
  switch (count) {
#define TR_COPY_RUN(n) \
  case n: std::memcpy(values, decoded, (n) * sizeof(double)); break;
    TR_COPY_RUN(1) TR_COPY_RUN(2) TR_COPY_RUN(3) TR_COPY_RUN(4) TR_COPY_RUN(5) TR_COPY_RUN(6) TR_COPY_RUN(7)
    TR_COPY_RUN(8) TR_COPY_RUN(9) TR_COPY_RUN(10) TR_COPY_RUN(11) TR_COPY_RUN(12) TR_COPY_RUN(13) TR_COPY_RUN(14)
    TR_COPY_RUN(15) TR_COPY_RUN(16)
#undef TR_COPY_RUN
    default: break;
  }
  advance(used);
  return true;
}

// On the road the position plus the longest forms of the whole run lies within the limit, 9
// bytes before the end of what may be loaded: so a value that starts at p has p + 66 bits
// within the limit, and its byte plus 16 lies within what may be loaded.
template <int N>
[[gnu::always_inline]] inline bool BlockMemorySerializer::readRealRunOnRoad(double* values) {
  double decoded[N];
  // The run's length is known at compile time here and its load range has been checked by the
  // caller; what remains is to see that the bits used are data.
  const int64_t used = road_bits::real_run<N>(road_.base, road_.position, decoded);
  if (used > road_.end - road_.position) return false;
  std::memcpy(values, decoded, sizeof decoded);
  road_.position += used;
  return true;
}

bool BlockMemorySerializer::readRealRun(double* values, int count) {
  // False is no error for a run outside 1 to 16: the caller reads the values one by one.
  if (count < 1 || count > kLongestRealRun) return false;
  if (roadAhead(int64_t{count} * kLongestCompactReal)) {
    // Turns the run-time count into a template argument, so each length gets its own decoder.
    switch (count) {
#define TR_ROAD_RUN(n) \
  case n: return readRealRunOnRoad<n>(values);
      TR_ROAD_RUN(1) TR_ROAD_RUN(2) TR_ROAD_RUN(3) TR_ROAD_RUN(4) TR_ROAD_RUN(5) TR_ROAD_RUN(6) TR_ROAD_RUN(7)
      TR_ROAD_RUN(8) TR_ROAD_RUN(9) TR_ROAD_RUN(10) TR_ROAD_RUN(11) TR_ROAD_RUN(12) TR_ROAD_RUN(13) TR_ROAD_RUN(14)
      TR_ROAD_RUN(15) TR_ROAD_RUN(16)
#undef TR_ROAD_RUN
      default: break;
    }
  }
  return readRealRunOffRoad(values, count);
}

bool BlockMemorySerializer::readRealRunOffRoad(double* values, int count) {
  leaveRoad();
  if (count < 1 || count > kLongestRealRun) return false;
  int64_t borrowed_left = 0;
  if (const uint8_t* base = stream_.borrowedSpan(count * kLongestCompactReal, &borrowed_left))
    return decodeRealRun(base, static_cast<uint32_t>(stream_.bitPosition()), borrowed_left, values, count);
  const uint8_t* block = nullptr;
  int32_t byte = 0;
  int32_t bit = 0;
  int64_t left = 0;
  if (!stream_.directSpan(count * kLongestCompactReal, &block, &byte, &bit, &left)) return false;
  return decodeRealRun(block + byte, static_cast<uint32_t>(bit), left, values, count);
}

// Decodes the flags and the observer count at the position, and the owner and dictionary at the
// reference cursor. As in decodeEntityCommon, a false result means that neither place has moved.
TR_BMS_INLINE bool BlockMemorySerializer::decodeObjectHeaderFields(const uint8_t* at, uint32_t bit, int64_t left,
                                                     const uint8_t* region, uint32_t region_bit, int64_t region_left,
                                                     bool entity, ObjectId self, ObjectHeaderFields* out) {
  SpanCursor cursor{at, bit};
  bool model_space = false;
  bool sheet_space = false;
  if (entity) {
    const uint64_t window = cursor.window();
    model_space = (window >> 63) != 0;
    sheet_space = ((window >> 62) & 1) != 0;
    cursor.bit += 2;
    // An object cannot be taken as lying in both spaces, so this combination is left to the
    // caller's other way of reading.
    if (model_space && sheet_space) return false;
  }
  // Observers listed: their references are read one by one.
  const uint64_t count_window = cursor.window();
  // Accepts a count of zero in whichever form it comes: the two 2-bit prefixes, a byte of 0 or a
  // wide 0. With another count, observer references would stand between the owner and the
  // dictionary expected below.
  switch (count_window >> 62) {
    case kPrefixZero:
    case kPrefix256: cursor.bit += 2; break;
    case kPrefixByte:
      if (((count_window >> 54) & 0xFF) != 0) return false;
      cursor.bit += 10;
      break;
    default:
      if (((count_window >> 30) & 0xFFFFFFFFu) != 0) return false;
      cursor.bit += 34;
      break;
  }
  const int used = static_cast<int>(cursor.bit - bit);
  if (used > left) return false;

  // The owner (when no space flag names it) and the dictionary at the reference cursor.
  SpanCursor references{region, region_bit};
  // An object that is not an entity has no flags, so its owner is expected among the references.
  const bool owner_filed = !model_space && !sheet_space;
  bool owner_looked_up = false;
  uint64_t owner_handle = 0;
  if (owner_filed) {
    const uint64_t w = references.window();
    const int kind_byte = static_cast<int>(w >> 56);
    const int code = kind_byte & 0xF0;
    const int count = kind_byte & 0x0F;
    if (count > 6) return false;
    const uint64_t value = count ? (w << 8) >> (64 - 8 * count) : 0;
    // The step from the based kind: 0x00 and 0x20 are one after and one before the base, 0x40 and
    // 0x60 a distance after and before. Plain kinds come out below 0.
    const int offset = (code & 0xE0) - kReferenceBasedWeak;
    if (code == (kReferenceBasedWeak & 0x50)) {
      // The absolute form; without handle bytes the null id.
      owner_looked_up = count > 0;
      owner_handle = value;
    } else if (offset >= 0 && offset <= 0x60 && ((code ^ kReferenceBasedWeak) & ~0xE0) == 0 &&
               (offset >= 0x40 || count == 0)) {
      // The object being read is the base. With its handle 0x2A, step 0x20 names 0x29, and step
      // 0x40 with value 5 names 0x2F.
      const uint64_t base = handle_of(self);
      owner_looked_up = true;
      switch (offset) {
        case 0x00: owner_handle = base + 1; break;
        case 0x20: owner_handle = base - 1; break;
        case 0x40: owner_handle = base + value; break;
        default: owner_handle = base - value; break;
      }
    } else {
      // A kind that fits neither form is not judged here; the general reader decides whether it is
      // damage.
      return false;
    }
    references.bit += static_cast<uint32_t>(8 + 8 * count);
  }
  const uint64_t w = references.window();
  const int kind_byte = static_cast<int>(w >> 56);
  const int count = kind_byte & 0x0F;
  // The dictionary has to come as an owning strong reference; another kind here may mean a
  // different layout, so nothing is taken over.
  if ((kind_byte & 0xF0) != kReferenceOwningStrong || count > 6) return false;
  const uint64_t dictionary_handle = count ? (w << 8) >> (64 - 8 * count) : 0;
  references.bit += static_cast<uint32_t>(8 + 8 * count);
  const int region_used = static_cast<int>(references.bit - region_bit);
  if (region_used > region_left) return false;

  // From here on the results are written; the returns above leave out untouched.
  out->modelSpace = model_space;
  out->sheetSpace = sheet_space;
  out->owner = kNullId;
  // As with the entity fields, an unknown handle leaves the null id and is not treated as a
  // failure of the header.
  if (owner_looked_up) lookUp(owner_handle, &out->owner);
  out->dictionary = kNullId;
  if (count > 0) lookUp(dictionary_handle, &out->dictionary);
  advance(used);
  referenceCursor_ += region_used;
  return true;
}

bool BlockMemorySerializer::readObjectHeaderFields(bool entity, ObjectId self, ObjectHeaderFields* out) {
  // The owner may be written relative to the object itself, so the object's own id is needed as
  // the base.
  if (!deferred_ || !database_ || !self) return false;
  if (roadAhead(kLongestHeader)) {
    if (!roadAt(referenceCursor_, kLongestHeaderReferences)) return false;
    return decodeObjectHeaderFields(road_.base, static_cast<uint32_t>(road_.position), road_.end - road_.position,
                                    road_.base, static_cast<uint32_t>(referenceCursor_), road_.end - referenceCursor_,
                                    entity, self, out);
  }
  return readObjectHeaderFieldsOffRoad(entity, self, out);
}

bool BlockMemorySerializer::readObjectHeaderFieldsOffRoad(bool entity, ObjectId self, ObjectHeaderFields* out) {
  leaveRoad();
  // The conditions are tested again because this way does not rely on having been reached through
  // readObjectHeaderFields.
  if (!deferred_ || !database_ || !self) return false;
  int64_t borrowed_left = 0;
  int64_t borrowed_region_left = 0;
  if (const uint8_t* base = stream_.borrowedSpan(kLongestHeader, &borrowed_left)) {
    if (!stream_.borrowedSpanAt(referenceCursor_, kLongestHeaderReferences, &borrowed_region_left)) return false;
    return decodeObjectHeaderFields(base, static_cast<uint32_t>(stream_.bitPosition()), borrowed_left, base,
                                    static_cast<uint32_t>(referenceCursor_), borrowed_region_left, entity, self, out);
  }
  const uint8_t* block = nullptr;
  int32_t byte = 0;
  int32_t bit = 0;
  int64_t left = 0;
  if (!stream_.directSpan(kLongestHeader, &block, &byte, &bit, &left)) return false;
  const uint8_t* region = nullptr;
  int32_t region_byte = 0;
  int32_t region_bit = 0;
  int64_t region_left = 0;
  if (!stream_.directSpanAt(referenceCursor_, kLongestHeaderReferences, &region, &region_byte, &region_bit,
                            &region_left))
    return false;
  return decodeObjectHeaderFields(block + byte, static_cast<uint32_t>(bit), left, region + region_byte,
                                        static_cast<uint32_t>(region_bit), region_left, entity, self, out);
}

Status BlockMemorySerializer::readRaw32(uint32_t* value) {
  // The first test allows the load, the second makes sure that the 32 bits are data and not the
  // room behind them.
  if (roadAhead(32) && road_.position + 32 <= road_.end) {
    *value = __builtin_bswap32(static_cast<uint32_t>(bits_at(road_.base, road_.position) >> 32));
    road_.position += 32;
    return StatusOk;
  }
  return readRaw32OffRoad(value);
}

Status BlockMemorySerializer::readRaw32OffRoad(uint32_t* value) {
  leaveRoad();
  if (status() != StatusOk) return status();
  uint64_t field = 0;
  if (stream_.readField(&field, 32) == StatusOk) *value = __builtin_bswap32(static_cast<uint32_t>(field));
  return status();
}

Status BlockMemorySerializer::writeString(const char* text) {
  if (status() != StatusOk) return status();
  // A null text is written as length 0 and reads back as an empty text, so the difference between
  // the two is lost.
  if (!text) return writeCompact16(0);
  const FilingContext* context = filingContext();
  size_t length = std::strlen(text);
  const char* converted = text;
  // Replaces both the pointer and the length, so the length written below is that of the converted
  // bytes.
  if (context) convert_code_page(context->codePage, &length, &converted, g_drawing_code_page, length, text);
  // Tested after the conversion because that may change the number of bytes; the reader takes the
  // length as signed 16-bit and refuses negative ones.
  if (length > kMaxTextBytes) {
    report_assertion("text length <= 32767", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  // The closing zero is not counted and not written; readString adds it again.
  if (writeCompact16(static_cast<uint16_t>(length)) != StatusOk) return status();
  return writeRaw(converted, static_cast<int32_t>(length));
}

// Hands out a new text on the module heap, which the caller must free. The pointer is set only at
// the end, so on failure the caller's variable is unchanged.
Status BlockMemorySerializer::readString(char** text) {
  if (status() != StatusOk) return status();
  if (!text) {
    report_assertion("text", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  uint16_t word = 0;
  if (readCompact16(&word) != StatusOk) return status();
  const int16_t length = static_cast<int16_t>(word);
  // No text has a negative length: the data are damaged.
  if (length < 0) return setStatus(StatusStreamError);
  char* block = nullptr;
  // One byte more than the length for the closing zero, which also gives an empty text a block of
  // its own.
  if (alloc_module_string(&block, static_cast<size_t>(length) + 1) != StatusOk || !block) return StatusOutOfMemory;
  if (readRaw(block, length) != StatusOk) {
    module_free(block);
    return status();
  }
  block[length] = '\0';
  const FilingContext* context = filingContext();
  // Equal code pages need no conversion, and without a filing context the text's code page is not
  // known.
  if (context && context->codePage != g_drawing_code_page) {
    size_t converted_length = 0;
    char* converted = nullptr;
    convert_code_page_alloc(g_drawing_code_page, &converted_length, &converted, context->codePage,
                            static_cast<size_t>(length), block);
    // If the conversion gives nothing, the text is returned as it was read.
    if (converted) {
      // The conversion's copy is not of the module heap; the caller frees the text there.
      module_free(block);
      // Cleared before the new allocation, so that the test after mem_free can tell whether a
      // block came back.
      block = nullptr;
      const Status status = alloc_module_string(&block, converted_length + 1);
      if (status == StatusOk && block) {
        std::memcpy(block, converted, converted_length);
        block[converted_length] = '\0';
      }
      // Freed before that test, so the converted copy is released on the out-of-memory return as
      // well.
      mem_free(converted);
      if (!block) return StatusOutOfMemory;
    }
  }
  *text = block;
  return StatusOk;
}

Status BlockMemorySerializer::readBytes(ByteBlock* block) {
  if (status() != StatusOk) return status();
  if (!block) {
    report_assertion("block", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  // The length is used unsigned here, up to 65535, unlike that of a text.
  uint16_t length = 0;
  if (readCompact16(&length) != StatusOk) return status();
  void* data = nullptr;
  // An empty block gets a null data pointer and no allocation, and writeBytes accepts exactly that
  // pair.
  if (length > 0) {
    data = module_alloc(length);
    if (!data) return StatusOutOfMemory;
    if (readRaw(data, length) != StatusOk) {
      module_free(data);
      return status();
    }
  }
  // Filled in after the bytes have arrived; until then a failure frees the memory and leaves the
  // caller's block as it was. On success the caller owns the data.
  block->length = length;
  block->data = data;
  return StatusOk;
}

Status BlockMemorySerializer::writeBytes(const ByteBlock* block) {
  if (status() != StatusOk) return status();
  if (!block || (block->length > 0 && !block->data)) {
    report_assertion("block && (block->length == 0 || block->data)", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  // The 16-bit length comes first, so the reader knows how much to allocate before it meets the
  // bytes.
  if (writeCompact16(block->length) != StatusOk) return status();
  return writeRaw(block->data, block->length);
}

Status BlockMemorySerializer::readHandle(Handle64* handle) {
  // A count byte and six handle bytes, the most that one load can deliver.
  if (roadAhead(56)) {
    const int64_t p = road_.position;
    const uint64_t w = bits_at(road_.base, p);
    // A handle written by itself has no kind, so the whole first byte is its count.
    const int count = static_cast<int>(w >> 56);
    // Larger counts, and handles that run past the data, go to the off-road reader, which tells a
    // long handle from a damaged one.
    if (count <= 6 && 8 + 8 * count <= road_.end - p) {
      road_.position = p + 8 + 8 * count;
      const uint64_t value = count ? (w << 8) >> (64 - 8 * count) : 0;
      // With a null pointer the handle is still read past, so it can be skipped this way.
      if (handle) *handle = Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
      return StatusOk;
    }
  }
  return readHandleOffRoad(handle);
}

Status BlockMemorySerializer::readHandleOffRoad(Handle64* handle) {
  leaveRoad();
  // A handle of up to six bytes within the current block comes with its count from one load.
  uint64_t window = 0;
  int available = 0;
  if (stream_.peekWindow(&window, &available) && available >= 8) {
    const int count = static_cast<int>(window >> 56);
    // A 57-bit window holds the count and six bytes; when the block ends earlier, the fields are
    // read one at a time below.
    if (count <= 6 && 8 + 8 * count <= available) {
      stream_.skipInWindow(8 + 8 * count);
      const uint64_t value = count ? (window << 8) >> (64 - 8 * count) : 0;
      if (handle) *handle = Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
      return StatusOk;
    }
  }
  if (status() != StatusOk) return status();
  int8_t count = 0;
  if (readInt8(&count) != StatusOk) return status();
  // The count was read as signed, so bytes from 0x80 on appear negative and are refused together
  // with counts above the handle's size.
  if (count < 0 || count > Handle64::kByteSize) return setStatus(StatusStreamError);
  uint64_t value = 0;
  if (getField(&value, 8 * count) != StatusOk) return status();
  if (handle) *handle = Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
  return StatusOk;
}

Status BlockMemorySerializer::writeHandle(const Handle64* handle) {
  if (status() != StatusOk) return status();
  if (!handle) {
    report_assertion("handle", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  const uint64_t value = handle_value(*handle);
  // Kind 0 leaves the bare count in the first byte: 0x1FF is written as 02 01 FF, and a zero
  // handle as a single 00.
  return putCounted(0, value, significant_bytes(value));
}

// Writes a first byte of kind and count and then count bytes of the value, either directly on the
// road or built in a local buffer. Handles and references share it.
Status BlockMemorySerializer::putCounted(int code, uint64_t value, int count) {
  if (writeRoadAhead(8 + 8 * count)) {
    roadPutCounted(code, value, count);
    return StatusOk;
  }
  uint8_t bytes[1 + Handle64::kByteSize];
  // Both arguments are complete before the call starts, so the buffer has been filled when the
  // bytes are written.
  return writeRawOffRoad(bytes, encode_reference(bytes, code, value, count));
}

// ---- References ---------------------------------------------------------------------------

Status BlockMemorySerializer::readOwningStrongRefGeneral(ObjectId* id) { return readReference(id, kReferenceOwningStrong, nullptr); }
// The writers from here on pass collect as true, so the reference may be gathered for later and
// not written at this place.
Status BlockMemorySerializer::writeOwningStrongRef(const ObjectId* id) {
  return writeReference(id, kReferenceOwningStrong, true, nullptr);
}
Status BlockMemorySerializer::readOwningWeakRefGeneral(ObjectId* id) { return readReference(id, kReferenceOwningWeak, nullptr); }
Status BlockMemorySerializer::writeOwningWeakRef(const ObjectId* id) {
  return writeReference(id, kReferenceOwningWeak, true, nullptr);
}
Status BlockMemorySerializer::readStrongRefGeneral(ObjectId* id) { return readReference(id, kReferenceStrong, nullptr); }
Status BlockMemorySerializer::writeStrongRef(const ObjectId* id) { return writeReference(id, kReferenceStrong, true, nullptr); }
Status BlockMemorySerializer::readWeakRefGeneral(ObjectId* id) { return readReference(id, kReferenceWeak, nullptr); }
Status BlockMemorySerializer::writeWeakRef(const ObjectId* id) { return writeReference(id, kReferenceWeak, true, nullptr); }

// The base matters only when the reference is written at once. A gathered one keeps its id and
// code alone, and writeDeferredReferences supplies its own object as the base, so that must be the
// same object.
Status BlockMemorySerializer::writeBasedWeakRef(const ObjectId* id, const ObjectId* base) {
  return writeReference(id, kReferenceBasedWeak, true, base);
}
Status BlockMemorySerializer::writeBasedStrongRef(const ObjectId* id, const ObjectId* base) {
  return writeReference(id, kReferenceBasedStrong, true, base);
}
// The base must be the one used in writing, since a based form holds no more than a step or a
// distance from it.
Status BlockMemorySerializer::readBasedWeakRef(ObjectId* id, const ObjectId* base) {
  return readReference(id, kReferenceBasedWeak, base);
}
Status BlockMemorySerializer::readBasedStrongRef(ObjectId* id, const ObjectId* base) {
  return readReference(id, kReferenceBasedStrong, base);
}

// Gathers the reference, writes it, or does both. It is gathered when collect is set and a list is
// there, and written unless references are deferred.
Status BlockMemorySerializer::writeReference(const ObjectId* id, int code, bool collect, const ObjectId* base) {
  if (status() != StatusOk) return status();
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  const ObjectId target = *id;
  IdEntry* final_entry = target ? final_id_entry(target.entry()) : nullptr;
  // An erased target counts as null only while nullErased_ is set, judged by the entry at the end
  // of the forwarding.
  const bool as_null = !target || (nullErased_ && final_entry && (final_entry->flags & kIdErased));
  if (collect) {
    // The array serves only this object's own list and while it has room; otherwise the list
    // itself is used.
    if (deferred_ && collectList_ == &ownList_ && keptCount_ < keptLimit_) {
      // A record's references wait here for writeDeferredReferences, as the list would keep them.
      keptReferences_[keptCount_++] = KeptReference{as_null ? kNullId : target, code};
      return StatusOk;
    }
    if (collectList_) {
      // References already in the array came earlier, so they must reach the list before this one
      // to keep the reading order.
      if (keptCount_ > 0 && moveKeptReferences() != StatusOk) return status();
      const Status status = collectList_->add(as_null ? kNullId : target, code);
      if (status != StatusOk) return setStatus(status);
    } else if (deferred_) {
      // Deferring without a list would lose the reference, so it is an error and goes into the
      // status.
      return setStatus(StatusMissingArgument);
    }
    // A list without deferral only records the reference, which is then also written at this
    // place.
    if (deferred_) return StatusOk;
  }
  if (base && code < kReferenceBasedWeak) {
    report_assertion("code >= 0x60 with a base", __FILE__, __LINE__);
    base = nullptr;
  }
  const bool based = code >= kReferenceBasedWeak && base;
  // Without a base a based code is reported and then written in its absolute form, which the
  // reader accepts for a based kind.
  if (code >= kReferenceBasedWeak && !base && !as_null) report_assertion("base", __FILE__, __LINE__);
  const ReferenceForm f = reference_form(code, final_entry, as_null, based, based ? handle_of(*base) : 0);
  return putCounted(f.form, f.value, f.count);
}

// Adds to the array without testing for room, so callers compare keptCount_ with keptLimit_ for
// the whole group first.
TR_BMS_INLINE void BlockMemorySerializer::keepReference(ObjectId target, int code) {
  IdEntry* final_entry = target ? final_id_entry(target.entry()) : nullptr;
  const bool as_null = !target || (nullErased_ && final_entry && (final_entry->flags & kIdErased));
  keptReferences_[keptCount_++] = KeptReference{as_null ? kNullId : target, code};
}

Status BlockMemorySerializer::writeEntityCommon(const EntityCommonFields& fields) {
  // Up to four kept references, and the fields' bits at their longest: two flags, two compact
  // 16-bit values and a compact real.
  if (deferred_ && collectList_ == &ownList_ && keptCount_ + 4 <= keptLimit_ && writeRoadAhead(2 + 36 + 66)) {
    // The layer, linetype, previous and next entity are kept in this order, the one in which
    // decodeEntityCommon takes them, while the flags and values go on the road at once.
    auto keep = [this](ObjectId target) { keepReference(target, kReferenceWeak); };
    keep(fields.layer);
    roadPut(fields.standardLinetype ? 1 : 0, 1);
    if (!fields.standardLinetype) keep(fields.linetype);
    roadPut(fields.adjacent ? 1 : 0, 1);
    if (!fields.adjacent) {
      keep(fields.previous);
      keep(fields.next);
    }
    roadPutCompact16(fields.colour);
    roadPutReal(fields.scale);
    roadPutCompact16(fields.visibility);
    return StatusOk;
  }
  // The same fields one by one, for when references are not gathered in the array or the road
  // lacks room. Both branches must give the same bits, since the readers cannot tell them apart.
  writeWeakRef(&fields.layer);
  writeBool(fields.standardLinetype ? 1 : 0);
  if (!fields.standardLinetype) writeWeakRef(&fields.linetype);
  writeBool(fields.adjacent ? 1 : 0);
  if (!fields.adjacent) {
    writeWeakRef(&fields.previous);
    writeWeakRef(&fields.next);
  }
  writeUint16(fields.colour);
  writeReal(fields.scale);
  writeUint16(fields.visibility);
  return status();
}

Status BlockMemorySerializer::writeObjectHeaderFields(bool entity, ObjectId self, const ObjectHeaderFields& fields) {
  // The flags are written for entities alone, so for other objects both must be unset; otherwise
  // the owner would be missing where the reader expects it.
  const bool in_space = fields.modelSpace || fields.sheetSpace;
  if (deferred_ && collectList_ == &ownList_ && keptCount_ + 2 <= keptLimit_ && writeRoadAhead(4)) {
    if (entity) {
      roadPut(fields.modelSpace ? 1 : 0, 1);
      roadPut(fields.sheetSpace ? 1 : 0, 1);
    }
    // self is not stored here, so the owner's base will be the object given to
    // writeDeferredReferences.
    if (!in_space) keepReference(fields.owner, kReferenceBasedWeak);
    // An observer count of zero in its 2-bit form, the same bits that writeUint32(0) gives below.
    roadPut(kPrefixZero, 2);
    keepReference(fields.dictionary, kReferenceOwningStrong);
    return StatusOk;
  }
  if (entity) {
    writeBool(fields.modelSpace ? 1 : 0);
    writeBool(fields.sheetSpace ? 1 : 0);
  }
  if (!in_space) writeBasedWeakRef(&fields.owner, &self);
  writeUint32(0);
  writeOwningStrongRef(&fields.dictionary);
  return status();
}

Status BlockMemorySerializer::moveKeptReferences() const {
  const int count = keptCount_;
  // The count is taken and cleared first, so writeDeferredReferences will not write these
  // references a second time from the array.
  keptCount_ = 0;
  // Later references go to the list behind these.
  keptLimit_ = 0;
  for (int i = 0; i < count; ++i) {
    const Status status = collectList_->add(keptReferences_[i].id, keptReferences_[i].code);
    // The method is const but setStatus is not, hence the cast for recording a failed add.
    if (status != StatusOk) return const_cast<BlockMemorySerializer*>(this)->setStatus(status);
  }
  return StatusOk;
}

// Decodes one reference from a single load where it can, at the reference cursor when deferred and
// otherwise at the position. expected is the kind the caller wants, and base must be given exactly
// for the based kinds.
Status BlockMemorySerializer::readReference(ObjectId* id, int expected, const ObjectId* base) {
  if (status() != StatusOk) return status();
  // A deferred reference whose kind byte and handle bytes lie in the current block is decoded
  // from one load; anything else (damage included) takes the general path below.
  uint64_t window = 0;
  int available = 0;
  // On the read road the reference is decoded at the cursor (deferred) or the position from the
  // bytes themselves.
  bool windowed = false;
  const bool road = id && (base != nullptr) == (expected >= kReferenceBasedWeak) && roadAhead(0) &&
                    roadAt(deferred_ ? referenceCursor_ : road_.position, 56);
  if (road) {
    const int64_t at = deferred_ ? referenceCursor_ : road_.position;
    window = bits_at(road_.base, at);
    const int64_t left = road_.end - at;
    // The load vouches for 57 bits, and fewer are available when the data end sooner; the tests
    // below then see only real data.
    available = left < 57 ? static_cast<int>(left) : 57;
    windowed = true;
  } else if (deferred_ && id && (base != nullptr) == (expected >= kReferenceBasedWeak)) {
    // The road does not cover the cursor here, so the stream must be current before it is asked
    // for a window.
    leaveRoad();
    windowed = stream_.peekWindowAt(referenceCursor_, &window, &available);
  }
  if (windowed && available >= 8) {
    const int kind_byte = static_cast<int>(window >> 56);
    const int code = kind_byte & 0xF0;
    const int count = kind_byte & 0x0F;
    const int offset = (code & 0xE0) - kReferenceBasedWeak;
    if (count <= 6 && 8 + 8 * count <= available) {
      const uint64_t value = count ? (window << 8) >> (64 - 8 * count) : 0;
      Status result = StatusOk;
      bool decoded = false;
      // A based reference may also arrive with its whole handle, under the plain kind that its
      // code maps to.
      if (expected < kReferenceBasedWeak ? code == expected : offset < 0 && code == (expected & 0x50)) {
        // The plain (absolute) form.
        *id = kNullId;
        if (count > 0) result = lookUp(value, id);
        decoded = true;
      } else if (expected >= kReferenceBasedWeak && offset >= 0 && offset <= 0x60 &&
                 ((code ^ expected) & ~0xE0) == 0 && (offset >= 0x40 || count == 0)) {
        // With b = 100, step 0x00 gives 101 and 0x20 gives 99; with a value of 12, step 0x40 gives
        // 112 and 0x60 gives 88.
        const uint64_t b = handle_of(*base);
        uint64_t handle = 0;
        switch (offset) {
          case 0x00: handle = b + 1; break;
          case 0x20: handle = b - 1; break;
          case 0x40: handle = b + value; break;
          default: handle = b - value; break;
        }
        result = lookUp(handle, id);
        decoded = true;
      }
      if (decoded) {
        // Without deferral a window was taken only on the road, so the road's position is the one
        // to move.
        if (deferred_) referenceCursor_ += 8 * (1 + count);
        else road_.position += 8 * (1 + count);
        // An unknown handle is returned to the caller but not recorded, so that reading can go on;
        // a missing table is recorded and stops it.
        if (result != StatusOk && result != StatusHandleMismatch) setStatus(result);
        return result;
      }
    }
  }
  // Nothing has moved up to here, so the general reader meets the same bytes from the start.
  return readReferenceOffRoad(id, expected, base);
}

Status BlockMemorySerializer::readReferenceOffRoad(ObjectId* id, int expected, const ObjectId* base) {
  leaveRoad();
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  *id = kNullId;
  if (base && expected < kReferenceBasedWeak) {
    // A base given for a plain kind is reported and then ignored.
    report_assertion("expected >= 0x60 with a base", __FILE__, __LINE__);
    base = nullptr;
  }
  // Deferred references are read at the reference cursor; the position stays with the fields.
  int32_t consumed = 0;
  uint64_t kind_byte = 0;
  uint64_t value_of_bytes = 0;
  // Within the current block the kind byte and the handle bytes come from one load.
  uint64_t window = 0;
  int available = 0;
  const bool in_window =
      (deferred_ ? stream_.peekWindowAt(referenceCursor_, &window, &available) : stream_.peekWindow(&window, &available)) &&
      available >= 8;
  Status result = StatusOk;
  if (in_window) {
    kind_byte = window >> 56;
    // Without deferral the position moves part by part as the bytes are taken; with deferral the
    // cursor moves once, at the end.
    if (!deferred_) stream_.skipInWindow(8);
  } else {
    result = deferred_ ? stream_.peekField(referenceCursor_, &kind_byte, 8) : getField(&kind_byte, 8);
  }
  if (result == StatusOk) {
    consumed = 1;
    const int code = static_cast<int>(kind_byte) & 0xF0;
    const int count = static_cast<int>(kind_byte) & 0x0F;
    const int offset = (code & 0xE0) - kReferenceBasedWeak;  // below 0 for the plain codes
    // A kind other than the one the filer expects, no kind code of this form, a count above 8,
    // or a count with the forms that take none: the data are damaged.
    // A based reference may also come in its absolute form, the plain kind of its code.
    const bool kind_ok = expected < kReferenceBasedWeak
                             ? code == expected
                             : (offset < 0 ? code == (expected & 0x50) : ((code ^ expected) & ~0xE0) == 0);
    // The steps 0x00 and 0x20 name a neighbour of the base and carry no bytes, so a count with
    // them is damage. Counts of 7 and 8, which the one-load path leaves out, are valid here.
    if (!kind_ok || count > Handle64::kByteSize || offset > 0x60 || (offset >= 0 && offset < 0x40 && count != 0)) {
      result = StatusStreamError;
    } else if (in_window && 8 + 8 * count <= available) {
      if (count > 0) {
        value_of_bytes = (window << 8) >> (64 - 8 * count);
        if (!deferred_) stream_.skipInWindow(8 * count);
      }
    } else if ((deferred_ ? peekBytes(referenceCursor_ + 8, &value_of_bytes, count)
                          : getField(&value_of_bytes, 8 * count)) != StatusOk) {
      result = status();
    }
    if (result == StatusOk) {
      consumed += count;
      const uint64_t value = value_of_bytes;
      if (offset < 0) {
        // A plain kind without bytes is the null reference: the id stays null, and the table is
        // not asked.
        if (count > 0) result = lookUp(value, id);
      } else if (!base) {
        report_assertion("base", __FILE__, __LINE__);
        result = StatusStreamError;
      } else {
        const uint64_t b = handle_of(*base);
        uint64_t handle = 0;
        switch (offset) {
          case 0x00: handle = b + 1; break;
          case 0x20: handle = b - 1; break;
          case 0x40: handle = b + value; break;
          default: handle = b - value; break;
        }
        result = lookUp(handle, id);
      }
    }
  }
  // consumed is 1 once the kind byte was read and grows by the count only when the value bytes
  // were read, so after damage the cursor stands just behind the kind byte.
  if (deferred_) referenceCursor_ += 8 * consumed;
  if (result != StatusOk && result != StatusHandleMismatch) setStatus(result);
  return result;
}

// ---- Recorded and deferred references -----------------------------------------------------

Status BlockMemorySerializer::mergeIdList(IdList* list) {
  if (!list) {
    report_assertion("list", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  // The merged references get a list of their own. writeDeferredReferences does not write it;
  // handReferencesTo passes it on.
  if (!extraList_) extraList_ = &extraOwnList_;
  return extraList_->append(list);
}

void BlockMemorySerializer::reset() {
  // Done while the stream still holds its data, so that leaving the road does not put an old end
  // into the cleared stream.
  leaveRoad();
  recordsInPlaceReady_ = false;
  keptCount_ = 0;
  keptLimit_ = kKeptReferences;
  database_ = nullptr;
  stream_.clear();
  // The lists are emptied before their pointers are dropped, because ownList_ and extraOwnList_
  // live on and would bring old references into the next use.
  if (collectList_) collectList_->clear();
  if (extraList_) extraList_->clear();
  collectList_ = nullptr;
  extraList_ = nullptr;
  referenceCursor_ = 0;
  deferred_ = 0;
  auxiliaryValue_ = 0;
  referenceRegionStart_ = 0;
  // Clears the two header flags and leaves the context's other flags as they are.
  if (FilingContext* context = filingContext()) context->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
}

// Starts gathering afresh or ends it. It also turns deferral off, so a caller that wants
// references deferred has to ask for that after this call.
void BlockMemorySerializer::setCollecting(int flag) {
  keptCount_ = 0;
  keptLimit_ = kKeptReferences;
  if (collectList_) collectList_->clear();
  deferred_ = 0;
  collectList_ = flag ? &ownList_ : nullptr;
}

// Writes the gathered references at the current position in the order in which they came, with
// object as the base of the based ones. It does not empty them, so a second call would write them
// again.
Status BlockMemorySerializer::writeDeferredReferences(ObjectId object) {
  if (!collectList_) return StatusMissingArgument;
  // The references kept here come before any in the list (the list gets them first when more
  // come than they hold). With room for all of them at their longest they go on the road at once.
  if (keptCount_ > 0 && writeRoadAhead(int64_t{keptCount_} * 72)) {
    // Each reference takes at most 72 bits, a kind byte and eight handle bytes, so the check above
    // covers them together and the loop tests nothing.
    const uint64_t b = handle_of(object);
    for (int i = 0; i < keptCount_; ++i) {
      const KeptReference& kept = keptReferences_[i];
      IdEntry* final_entry = kept.id ? final_id_entry(kept.id.entry()) : nullptr;
      // Judged again although it was judged on gathering, since a target may have been erased in
      // between.
      const bool as_null = !kept.id || (nullErased_ && final_entry && (final_entry->flags & kIdErased));
      const ReferenceForm f = reference_form(kept.code, final_entry, as_null, kept.code >= kReferenceBasedWeak, b);
      roadPutCounted(f.form, f.value, f.count);
    }
  } else {
    for (int i = 0; i < keptCount_; ++i) {
      const KeptReference& kept = keptReferences_[i];
      const Status status =
          writeReference(&kept.id, kept.code, false, kept.code >= kReferenceBasedWeak ? &object : nullptr);
      if (status != StatusOk) return status;
    }
  }
  if (collectList_->isEmpty()) return status();
  IdListIterator it(collectList_);
  for (Status more = it.start(); more == StatusOk; more = it.step()) {
    ObjectId id;
    int kind = 0;
    it.current(&id, &kind);
    // The list holds ids and kinds only, so the base comes from object here as well.
    const Status status = writeReference(&id, kind, false, kind >= kReferenceBasedWeak ? &object : nullptr);
    if (status != StatusOk) return status;
  }
  return status();
}

Status BlockMemorySerializer::handReferencesTo(Serializer* other) {
  if (!other) return StatusInvalidInput;
  if (!collectList_) return StatusMissingArgument;
  // The array has to be emptied into the list first, or the other serializer would miss the
  // references kept there.
  if (keptCount_ > 0 && moveKeptReferences() != StatusOk) return status();
  Status status = other->mergeIdList(collectList_);
  if (status != StatusOk) {
    // A failed merge is recorded in the receiver, and this object's own status is returned, which
    // need not show it.
    other->setStatus(status);
    return status;
  }
  if (extraList_) {
    status = other->mergeIdList(extraList_);
    if (status != StatusOk) {
      other->setStatus(status);
      return status;
    }
  }
  return StatusOk;
}

Status BlockMemorySerializer::setReferenceRegion(int64_t bit_position) {
  // The start stays as the end of the fields for copyFieldsTo, while the cursor moves on as
  // references are read.
  referenceRegionStart_ = bit_position;
  referenceCursor_ = bit_position;
  return StatusOk;
}

// ---- Copies between streams ---------------------------------------------------------------

Status BlockMemorySerializer::copyFieldsTo(BlockMemoryStream* target) {
  leaveRoad();
  if (!target) {
    report_assertion("target", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (status() != StatusOk) return status();
  // The fields run from the position to the start of the references; a position already beyond
  // that start is refused.
  int64_t bits = referenceRegionStart_ - bitPosition();
  if (bits < 0) {
    report_assertion("position <= reference region", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  uint8_t piece[kCopyPiece];
  while (bits >= 8) {
    // For 4100 bits the loop copies 512 bytes, which are 4096 bits, and the 4 bits left go out
    // below.
    const auto n = static_cast<int32_t>(std::min<int64_t>(bits / 8, kCopyPiece));
    if (readRaw(piece, n) != StatusOk) return status();
    if (target->writeBits(piece, n * 8) != StatusOk) return target->status();
    bits -= int64_t{n} * 8;
  }
  if (bits > 0) {
    // The last 1 to 7 bits are copied by number, so that the target does not gain padding bits.
    if (stream_.readBits(piece, static_cast<int32_t>(bits)) != StatusOk) return status();
    return target->writeBits(piece, static_cast<int32_t>(bits));
  }
  return StatusOk;
}

// Reads references from the cursor to the end of the data and writes each kind to target, followed
// by the id its handle resolves to. A reference without bytes takes one byte in the target, one
// with bytes takes nine.
Status BlockMemorySerializer::resolveReferencesTo(BlockMemoryStream* target) {
  leaveRoad();
  if (!target) {
    report_assertion("target", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (status() != StatusOk) return status();
  Status status = stream_.seekBits(referenceCursor_, 0);
  if (status != StatusOk) return setStatus(status);
  // Fewer than 8 bits cannot hold a kind byte, so a part byte at the end is left alone.
  while (endInBits() - bitPosition() >= 8) {
    uint8_t bytes[1 + Handle64::kByteSize];
    if (readRaw(bytes, 1) != StatusOk) return this->status();
    // The count is dropped from the written byte, because the id behind it has a fixed length of 8
    // bytes.
    const uint8_t code = bytes[0] & 0xF0;
    const int count = bytes[0] & 0x0F;
    if (target->writeBits(&code, 8) != StatusOk) return setStatus(target->status());
    if (count == 0) continue;
    if (count > Handle64::kByteSize) return setStatus(StatusStreamError);
    if (readRaw(bytes + 1, count) != StatusOk) return this->status();
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[1 + i];
    ObjectId id;
    status = lookUp(value, &id);
    // Unlike in readReference, an unknown handle ends the work here and is recorded in the status.
    if (status != StatusOk) return setStatus(status);
    // An id is an address of this process run: it is written as the native pointer it is.
    const auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id.entry()));
    uint8_t out[8];
    // Low byte first, whatever the pointer's order in memory.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
    if (target->writeBits(out, 64) != StatusOk) return setStatus(target->status());
  }
  return StatusOk;
}

Status BlockMemorySerializer::copyTo(Serializer* target) {
  leaveRoad();
  // Copying onto itself would read and write the same stream, so it is refused before the stream
  // is touched.
  if (target == this) {
    report_assertion("target != this", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  return stream_.copyTo(target);
}

Status BlockMemorySerializer::fillFrom(Serializer* source, int32_t byte_count) {
  // The stream is about to be filled directly, so the road with its own position and end has to be
  // given up first.
  leaveRoad();
  if (source == this) {
    report_assertion("source != this", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  return stream_.fillFrom(source, byte_count);
}

Status BlockMemorySerializer::seek(int32_t offset, int origin) {
  leaveRoad();
  // Drops the position within a byte before the seek, so that a former bit offset does not carry
  // over to the new place.
  stream_.clearBitOffset();
  return stream_.seek(offset, origin);
}

// ---- Images -------------------------------------------------------------------------------

Status BlockMemorySerializer::writeImage(Serializer* destination, const uint8_t* sentinel, int checked, int prepare) {
  // An image is the sentinel, the length as a compact 32-bit value, the bytes, a 16-bit check
  // value when checked, and the sentinel with its bits inverted.
  if (!destination || !sentinel || destination == this) {
    report_assertion("destination && sentinel && destination != this", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (prepare) {
    // Runs before the length is taken below, so what it changes in the data is still counted and
    // copied.
    beforeImageWritten();
    if (status() != StatusOk) return status();
  }
  // Written before the check is started, so the sentinel does not enter the check value.
  Status status = destination->writeRaw(sentinel, kImageSentinelSize);
  if (status != StatusOk) return status;
  FilingContext* context = destination->filingContext();
  // The image's own check value runs over its length and bytes only: the destination's check
  // state is put back as it was afterwards, so that it does not run on over whatever is written
  // behind the image.
  const FilingContext saved = context ? *context : FilingContext();
  auto restore = [&](Status result) {
    // Every return between starting the check and the closing sentinel passes through here with
    // its result unchanged.
    if (context) context->restoreCheck(saved);
    return result;
  };
  if (context) {
    if (checked) context->startCheck();
    else context->stopCheck();
  }
  status = destination->writeUint32(static_cast<uint32_t>(length()));
  if (status != StatusOk) return restore(status);
  status = copyTo(destination);
  if (status != StatusOk) return restore(status);
  if (checked && context) {
    // Taken before the value itself is written, and the check is stopped, so that it does not
    // cover its own bytes.
    const uint16_t value = context->checkValue();
    context->stopCheck();
    destination->writeUint16(value);
  }
  // The destination's own check state is back before the closing sentinel, which therefore counts
  // as ordinary data there.
  restore(StatusOk);
  uint8_t inverted[kImageSentinelSize];
  // The inverted bytes tell the end of an image from its beginning.
  for (int i = 0; i < kImageSentinelSize; ++i) inverted[i] = static_cast<uint8_t>(~sentinel[i]);
  return destination->writeRaw(inverted, kImageSentinelSize);
}

Status BlockMemorySerializer::readImage(Serializer* source, const uint8_t* sentinel, int checked, int prepare) {
  if (!source || !sentinel || source == this) {
    report_assertion("source && sentinel && source != this", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  uint8_t bytes[kImageSentinelSize];
  Status status = source->readRaw(bytes, kImageSentinelSize);
  if (status != StatusOk) return status;
  // Compared before anything here is replaced, so a wrong start leaves this serializer's content
  // as it was.
  if (std::memcmp(bytes, sentinel, kImageSentinelSize) != 0) return StatusSentinelMismatch;
  // Checking can be switched off as a whole; the stored value is then still read past but not
  // compared.
  const bool verify = checked && check_values_verified();
  FilingContext* context = source->filingContext();
  if (context) {
    if (verify) context->startCheck();
    else context->stopCheck();
  }
  uint32_t size = 0;
  status = source->readUint32(&size);
  if (status != StatusOk) return status;
  // The stream takes its length as a signed 32-bit number, so a larger one can only be damage.
  if (size > static_cast<uint32_t>(INT32_MAX)) return setStatus(StatusStreamError);
  status = fillFrom(source, static_cast<int32_t>(size));
  if (status != StatusOk) return status;
  if (prepare) {
    // Runs on the filled content before the check value and the closing sentinel have been read
    // from the source.
    afterImageRead();
    if (this->status() != StatusOk) return this->status();
  }
  if (checked) {
    // Taken before the stored value is read, because that read goes through the same context and
    // would change the running check.
    const uint16_t computed = context ? context->checkValue() : 0;
    uint16_t stored = 0;
    // Read whenever the image is marked as checked, so that the closing sentinel is met at its
    // right place even when nothing is compared.
    status = source->readUint16(&stored);
    if (status != StatusOk) return status;
    if (verify && context && stored != computed) return StatusValueMismatch;
  }
  status = source->readRaw(bytes, kImageSentinelSize);
  if (status != StatusOk) return status;
  for (int i = 0; i < kImageSentinelSize; ++i)
    if (bytes[i] != static_cast<uint8_t>(~sentinel[i])) return StatusSentinelMismatch;
  // Leaves the position at the start, ready for the image's first field.
  return seek(0, 0);
}

}  // namespace tracery
