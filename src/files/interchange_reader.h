#pragma once
// The interchange file's group reader: one group at a time from the text or the binary form,
// with its value decoded by the code's type. Every length is bounded: a text line longer than
// kIxLineLimit, a code of no type, a value that does not parse, a caret escape at a line end or
// a chunk longer than 127 bytes ends the reading with a failure the caller reports together with
// the position (line in the text form, byte offset in the binary form). A binary text without
// its zero byte within kIxLineLimit bytes is cut to kIxLineLimit - 1 characters with a warning.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <vector>

#include "files/interchange_format.h"
#include "store/handle64.h"
#include "store/status.h"

namespace tracery {

struct Stream;

// Why readGroup answered 0.
enum InterchangeReadFailure : int {
  kIxReadOk = 0,
  kIxReadEnd = 1,        // the file ends where a group should start
  kIxReadTruncated = 2,  // the file ends within a group
  kIxReadBadCode = 3,    // a code that does not parse or has no value type
  kIxReadBadValue = 4,   // a value that does not parse
  kIxReadLongLine = 5,   // a text line longer than the limit
  kIxReadLongChunk = 6,  // a chunk longer than 127 bytes
};

// The most bytes of a chunk.
inline constexpr int kIxChunkLimit = 127;

// Looks at the start of the stream: 1 for the binary form (the stream is then placed after the
// sentinel and two_byte_codes tells whether codes are 2 bytes), 0 for the text form (the stream
// is placed at its start).
int detect_interchange_form(Stream* stream, int* two_byte_codes);

// The value of each byte as a hexadecimal digit, -1 for a byte that is none.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<size_t>(c)] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                               : -1);
  return table;
}();

class InterchangeGroupReader {
 public:
  // The stream stays the caller's. In the binary form it must stand after the sentinel.
  InterchangeGroupReader(Stream* stream, int binary, int two_byte_codes);

  // 1 when a group was read into the reader, 0 at the end, on a read error or for a damaged
  // group (failure() tells which). A binary group of a number that lies whole in the block is
  // decoded here where it stands; any other group takes the general road.
  [[gnu::always_inline]] int readGroup() {
    const int read = readBinaryInBlock();
    return read >= 0 ? read : readGroupInParts();
  }
  int failure() const { return road() == kRoadGeneral ? failure_ : static_cast<int>(kIxReadOk); }

  int binary() const { return binary_; }
  int code() const { return static_cast<int16_t>(group_ & 0xffff); }
  int valueType() const { return static_cast<int>(group_ >> 16 & 0xff); }
  // Text value (texts and, for chunks, nothing): zero-terminated, shorter than kIxLineLimit.
  // It stays until the next group is read; most texts are read where they stand in the block.
  // A group of another type has the empty text and no chunk bytes.
  const char* text() const {
    if (valueType() != kIxText) return "";
    return textAt_ ? textAt_ : text_;
  }
  // Its length in bytes (a written control character may have been a zero byte).
  int textLength() const { return valueType() == kIxText ? textLength_ : 0; }
  // 1 when the text, up to its first zero byte, is the word of the length (as strcmp finds).
  int textIs(const char* word, int length) const {
    if (textLength() < length) return 0;
    const char* own = text();
    for (int i = 0; i < length; ++i)
      if (own[i] != word[i]) return 0;
    return own[length] == '\0';
  }
  // The same for a word shorter than 16 bytes given in 16 bytes padded with zeros: compared a
  // word pair at once (the text's storage holds 16 bytes wherever a text starts).
  int textIsShort(const char* padded, int length) const {
    if (valueType() != kIxText) return length == 0;
    if (textLength_ < length) return 0;
    if constexpr (std::endian::native != std::endian::little) return textIs(padded, length);
    uint64_t own[2], word[2];
    std::memcpy(own, text(), sizeof own);
    std::memcpy(word, padded, sizeof word);
    // The bytes up to and with the word's zero byte are compared.
    const int bytes = length + 1;
    const uint64_t low = bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
    const uint64_t high = bytes <= 8 ? 0 : bytes >= 16 ? ~uint64_t{0} : (uint64_t{1} << (8 * (bytes - 8))) - 1;
    return (((own[0] ^ word[0]) & low) | ((own[1] ^ word[1]) & high)) == 0;
  }
  // The text as a handle of 1 to 16 hexadecimal digits: 1 with it in out, 0 (out unchanged)
  // for any other text. With digits given (Handle64::kHexBufferSize bytes), a handle's text is
  // copied there with its terminating zero as it is read.
  int textAsHandle(Handle64* out, char* digits = nullptr) const {
    const int n = textLength();
    if (n < 1 || n > 16) return 0;
    const char* own = text();
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
      const int digit = kHexDigitValues[static_cast<unsigned char>(own[i])];
      if (digit < 0) return 0;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    if (digits) {
      // The text's storage holds 16 bytes wherever it starts: one copy of them, then the end.
      std::memcpy(digits, own, 16);
      digits[n] = '\0';
    }
    *out = Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
    return 1;
  }
  // Chunk value, as the text stays.
  const uint8_t* chunk() const { return valueType() == kIxChunk && chunkAt_ ? chunkAt_ : chunk_; }
  int chunkLength() const { return valueType() == kIxChunk ? chunkLength_ : 0; }
  // Real value as read; angles (50..59) are turned into radians.
  double real() const { return real_; }
  int32_t integer() const { return integer_; }

  // Lines read (text form) and the byte offset of the group last read (binary form).
  int line() const { return line_; }
  long long groupOffset() const {
    if (road() == kRoadGeneral) return blockStart_ + groupAt_;
    // A group read in the block ends where the reader stands (a text where its own ends).
    const int size = static_cast<int>(group_ >> kSizeShift & 15);
    const uint8_t* start = road() == kRoadText ? reinterpret_cast<const uint8_t*>(textAt_) - size : at_ - size;
    return blockStart_ + (start - block_);
  }
  // Prints where the last group was read: as a failure (158:99 / 158:100) or a warning
  // (158:101 / 158:102).
  void reportPosition(int warning) const;

  // Remembers and returns to a place in the file with its line count.
  long long savePosition(int* line) const;
  void restorePosition(long long offset, int line);
  // 1 when a group of the code comes before the next group 0 (or a code from 999 up), 0 when
  // not, -1 on a read failure; the position is restored either way.
  int findGroupAhead(int code);

  // The codes of a value type: every group read has a code from kFirstTypedCode to kLastTypedCode.
  static constexpr int kFirstTypedCode = -9, kLastTypedCode = 1071;
  // The bytes the reader asks of its stream at a time.
  static constexpr int kBlockBytes = 65536;

 private:
  // How a group of a code is read in the block: a number of its size, an angle (a real turned
  // into radians), a text up to its zero byte, or the general road (chunks, codes of no type, an
  // escaped 1-byte code, and every group the general road read).
  enum GroupRoad : uint32_t {
    kRoadReal = 0,
    kRoadAngle,
    kRoadInt16,
    kRoadInt32,
    kRoadText,
    kRoadGeneral = 15,  // all the road's bits: set with one or
  };
  // A group's word, as the code tables hold it for each code: the code (16 bits), its value
  // type (8 bits), a size in bytes (4 bits: the whole group for a number, the code alone for a
  // text or a chunk) and the road (4 bits). The reader keeps the word of the group last read.
  static constexpr int kTypeShift = 16, kSizeShift = 24, kRoadShift = 28;
  static constexpr uint32_t groupWord(int code, int type, int size, uint32_t road) {
    return static_cast<uint16_t>(code) | static_cast<uint32_t>(type) << kTypeShift |
           static_cast<uint32_t>(size) << kSizeShift | road << kRoadShift;
  }
  uint32_t road() const { return group_ >> kRoadShift; }
  // The words of the codes: of 16 bits (by their bits) and of 8 bits (255 escapes a longer code
  // and takes the general road). A code read in the binary form is looked up with no bound to test.
  static const std::array<uint32_t, 65536> kTwoByteCodes;
  static const std::array<uint32_t, 256> kOneByteCodes;
  // The bytes a group read in the block may need: a 2-byte code and a text's first two words.
  static constexpr int kInBlockReach = 18;

  // The word of a code (one of no type: kIxInvalid, on the general road, kept in 16 bits).
  static uint32_t codeWordOf(int code) {
    return code < kFirstTypedCode || code > kLastTypedCode ? groupWord(code, kIxInvalid, 0, kRoadGeneral)
                                                           : kTwoByteCodes[static_cast<uint16_t>(code)];
  }
  static int valueTypeOf(int code);
  // The unsigned number of the type's size at the place, least significant byte first.
  template <class Bits>
  [[gnu::always_inline]] static Bits loadLittle(const uint8_t* at) {
    Bits bits;
    std::memcpy(&bits, at, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) {
      if constexpr (sizeof bits == 2) bits = __builtin_bswap16(bits);
      else if constexpr (sizeof bits == 4) bits = __builtin_bswap32(bits);
      else bits = __builtin_bswap64(bits);
    }
    return bits;
  }
  // The real of 8 bytes at the place into out: 0 (out unchanged) when it is not finite.
  [[gnu::always_inline]] static int loadReal(const uint8_t* at, double* out) {
    const uint64_t bits = loadLittle<uint64_t>(at);
    // Finite when the exponent's bits are not all set: told on the bits, without a move to a
    // floating register and a compare there.
    constexpr uint64_t kExponentAllSet = 0xffe0000000000000ULL;
    if ((bits << 1) >= kExponentAllSet) return 0;
    std::memcpy(out, &bits, sizeof bits);
    return 1;
  }
  // The length of the text at the place when its zero byte is within its first 16 bytes (which
  // must be readable), else -1.
  [[gnu::always_inline]] static ptrdiff_t shortTextLength(const uint8_t* text) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    return zeros ? __builtin_ctz(zeros) : -1;
#else
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (int half = 0; half < 2; ++half) {
      const uint64_t bits = loadLittle<uint64_t>(text + 8 * half);
      // The lowest byte marked is the first zero byte.
      const uint64_t zeros = (bits - kOnes) & ~bits & kHighs;
      if (zeros) return 8 * half + __builtin_ctzll(zeros) / 8;
    }
    return -1;
#endif
  }
  // The group's word of the general road.
  void setGroup(int code, int type) { group_ = groupWord(code, type, 0, kRoadGeneral); }
  void setGeneralRoad() { group_ |= uint32_t{kRoadGeneral} << kRoadShift; }
  // Notes where the group last read starts, as the general road does, before the block moves.
  void pinGroupStart();
  int bufferAt() const { return static_cast<int>(at_ - block_); }
  int bufferLeft() const { return static_cast<int>(end_ - at_); }
  int readGroupInParts();
  int fail(int failure);
  int readCode();
  // The next line without its line end, in the block or copied into out; null at the end of
  // the file or for a line over the limit (failure_ then says so).
  char* readTextLine(char* out, int* length);
  // Reads a binary group that lies whole in the block straight from it: 1, or -1 with nothing
  // taken when it does not lie there or is damaged (the general road then reads it).
  [[gnu::always_inline]] int readBinaryInBlock();
  // The same for a text or a chunk of the group's word: 1, or -1 with nothing taken.
  int readBinaryBytesInBlock(uint32_t word);
  // Copies a text or chunk read in place into the reader's own storage, before the block is
  // refilled under it or the reader is copied.
  void keepValue();
  // The text value from its line; in_block when the line stands in the block.
  int decodeText(char* line, int length, int in_block);
  int readBinaryValue();
  int readTextValue();
  int readBytes(void* out, int count);
  int readByte();
  int fill();

  Stream* stream_;
  int binary_;
  int twoByteCodes_;
  // The code words of the form, and the bits of a code's first bytes that index them.
  const uint32_t* codeWords_;
  uint32_t codeMask_;
  ptrdiff_t codeWidth_;  // in the pointer's width: added to it as it stands
  int failure_ = kIxReadOk;  // of the general road
  uint32_t group_ = groupWord(0, 0, 0, kRoadGeneral);
  int line_ = 0;
  // Where the group last read by the general road starts, from the block's start (moved with
  // it: before it when the group began in a block read through).
  long long groupAt_ = 0;
  // The file is read a block (kBlockBytes) at a time; where the reader stands in the file is the
  // block's start and the bytes taken from it. Copies of the reader share the block, and a return
  // to a saved place drops what the block held.
  // Bytes the block's storage holds past its end: a group's first words can be loaded wherever
  // it starts in the block (what they hold past the data is never taken).
  static constexpr int kBlockSlack = 16;
  std::shared_ptr<std::vector<uint8_t>> buffer_;
  uint8_t* block_ = nullptr;  // the block's bytes
  uint8_t* at_ = nullptr;     // the next byte to take
  uint8_t* end_ = nullptr;    // the end of the block's data
  // The in-block road reads a group that starts before this (the block itself in the text form).
  const uint8_t* inBlockEnd_ = nullptr;
  // Where in the block the current text and chunk stand; null for the reader's own copy.
  const char* textAt_ = nullptr;
  int textLength_ = 0;
  const uint8_t* chunkAt_ = nullptr;
  long long blockStart_ = 0;  // where the block starts in the file
  char text_[kIxLineLimit + 1];
  uint8_t chunk_[kIxChunkLimit];
  int chunkLength_ = 0;
  double real_ = 0;
  int32_t integer_ = 0;
};

[[gnu::always_inline]] inline int InterchangeGroupReader::readBinaryInBlock() {
  uint8_t* const at = at_;
  if (at >= inBlockEnd_) return -1;
  uint16_t first;
  std::memcpy(&first, at, sizeof first);
  if constexpr (std::endian::native == std::endian::big) first = __builtin_bswap16(first);
  const uint32_t word = codeWords_[first & codeMask_];
  // The code's width is the form's, so that where the next group starts hangs on this group's
  // bytes only through a text's length (not on the code's word loaded from the table).
  uint8_t* const value_at = at + codeWidth_;
  // Reals are most groups (coordinates): tested first, alone.
  // (The road is the word's top bits: a real's word is below the next road's first word, and a
  // text's lies in its road's range; told by one compare each, the road not taken out.)
  static_assert(kRoadReal == 0);
  constexpr uint32_t kRoadUnit = uint32_t{1} << kRoadShift;
  if (__builtin_expect(word < kRoadUnit, 1)) {
    if (!loadReal(value_at, &real_)) return -1;
    at_ = value_at + 8;
    group_ = word;
    return 1;
  }
  // Texts come next (record names, handles, layers, subclass markers).
  if (word - kRoadText * kRoadUnit < kRoadUnit) {
    // A short text's zero byte is found in its first 16 bytes, which lie in the block's storage.
    const ptrdiff_t length = shortTextLength(value_at);
    if (length < 0) return readBinaryBytesInBlock(word);
    textAt_ = reinterpret_cast<const char*>(value_at);
    textLength_ = static_cast<int>(length);
    at_ = value_at + length + 1;
    group_ = word;
    return 1;
  }
  uint8_t* next;
  switch (word >> kRoadShift) {
    case kRoadAngle:
      if (!loadReal(value_at, &real_)) return -1;
      real_ /= kIxDegreesPerRadian;
      next = value_at + 8;
      break;
    case kRoadInt16:
      integer_ = static_cast<int16_t>(loadLittle<uint16_t>(value_at));
      next = value_at + 2;
      break;
    case kRoadInt32:
      integer_ = static_cast<int32_t>(loadLittle<uint32_t>(value_at));
      next = value_at + 4;
      break;
    default: return readBinaryBytesInBlock(word);
  }
  // The text and chunk fields are left as they were: they are read for their types only.
  at_ = next;
  group_ = word;
  return 1;
}

}  // namespace tracery
