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
#include <cstring>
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
  int failure() const { return failure_; }

  int binary() const { return binary_; }
  int code() const { return code_; }
  int valueType() const { return type_; }
  // Text value (texts and, for chunks, nothing): zero-terminated, shorter than kIxLineLimit.
  // It stays until the next group is read; most texts are read where they stand in the block.
  // A group of another type has the empty text and no chunk bytes.
  const char* text() const {
    if (type_ != kIxText) return "";
    return textAt_ < 0 ? text_ : reinterpret_cast<const char*>(block_) + textAt_;
  }
  // Its length in bytes (a written control character may have been a zero byte).
  int textLength() const { return type_ == kIxText ? textLength_ : 0; }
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
    if (type_ != kIxText) return length == 0;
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
  const uint8_t* chunk() const { return type_ == kIxChunk && chunkAt_ >= 0 ? block_ + chunkAt_ : chunk_; }
  int chunkLength() const { return type_ == kIxChunk ? chunkLength_ : 0; }
  // Real value as read; angles (50..59) are turned into radians.
  double real() const { return real_; }
  int32_t integer() const { return integer_; }

  // Lines read (text form) and the byte offset of the group last read (binary form).
  int line() const { return line_; }
  long long groupOffset() const { return blockStart_ + groupAt_; }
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

 private:
  // The value types of the codes of 16 bits, by their bits (kIxInvalid outside the typed codes):
  // a code read in the binary form is looked up with no bound to test.
  static const std::array<int8_t, 65536> kValueTypes;
  // The longest group of a fixed size: a 1-byte code escaped to 3 bytes and a real.
  static constexpr int kLongestFixedGroup = 11;

  static int valueTypeOf(int code);
  int readGroupInParts();
  int fail(int failure);
  int readCode();
  // The next line without its line end, in the block or copied into out; null at the end of
  // the file or for a line over the limit (failure_ then says so).
  char* readTextLine(char* out, int* length);
  // Reads a binary group that lies whole in the block straight from it: 1, or -1 with nothing
  // taken when it does not lie there or is damaged (the general road then reads it).
  [[gnu::always_inline]] int readBinaryInBlock();
  // The same for a text or a chunk, whose code of the type is read: 1, or -1 with nothing taken.
  int readBinaryBytesInBlock(int code, int type, int code_width);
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
  int failure_ = kIxReadOk;
  int code_ = 0;
  int type_ = 0;
  int line_ = 0;
  // Where the group last read starts, from the block's start (moved with it: before it when the
  // group began in a block read through).
  long long groupAt_ = 0;
  // The file is read a block at a time; where the reader stands in the file is the block's
  // start and the bytes taken from it. Copies of the reader share the block, and a return to a saved place
  // drops what the block held.
  static constexpr int kReadBlock = 65536;
  // Bytes the block's storage holds past its end: a group's first words can be loaded wherever
  // it starts in the block (what they hold past the data is never taken).
  static constexpr int kBlockSlack = 16;
  std::shared_ptr<std::vector<uint8_t>> buffer_;
  uint8_t* block_ = nullptr;  // the block's bytes
  // Where in the block the current text and chunk stand; -1 for the reader's own copy.
  int textAt_ = -1;
  int textLength_ = 0;
  int chunkAt_ = -1;
  int bufferAt_ = 0;
  int bufferEnd_ = 0;
  // bufferEnd_ in the binary form, 0 in the text form: the one bound of the in-block road.
  int binaryEnd_ = 0;
  long long blockStart_ = 0;  // where the block starts in the file
  char text_[kIxLineLimit + 1];
  uint8_t chunk_[kIxChunkLimit];
  int chunkLength_ = 0;
  double real_ = 0;
  int32_t integer_ = 0;
};

[[gnu::always_inline]] inline int InterchangeGroupReader::readBinaryInBlock() {
  if (binaryEnd_ - bufferAt_ < kLongestFixedGroup) return -1;
  const uint8_t* at = block_ + bufferAt_;
  int code, width;
  if (twoByteCodes_) {
    code = static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
    width = 2;
  } else if (at[0] != 255) {
    code = at[0];
    width = 1;
  } else {
    code = static_cast<int16_t>(static_cast<uint16_t>(at[1] | at[2] << 8));
    width = 3;
  }
  const int type = kValueTypes[static_cast<uint16_t>(code)];
  at += width;
  int taken;
  // Reals are most groups (coordinates): tested first.
  switch (__builtin_expect(type, kIxReal)) {
    case kIxReal: {
      uint64_t bits;
      std::memcpy(&bits, at, sizeof bits);
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) return -1;
      real_ = static_cast<unsigned>(code - 50) < 10 ? value / kIxDegreesPerRadian : value;
      taken = width + 8;
      break;
    }
    case kIxInt16:
      integer_ = static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
      taken = width + 2;
      break;
    case kIxInt32: {
      uint32_t bits;
      std::memcpy(&bits, at, sizeof bits);
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
      integer_ = static_cast<int32_t>(bits);
      taken = width + 4;
      break;
    }
    case kIxText: {
      // A short text's zero byte is found in its first two words (the block's storage reaches a
      // word pair past its end, so both can be loaded; a zero found past the data is no end).
      if constexpr (std::endian::native != std::endian::little) return readBinaryBytesInBlock(code, type, width);
      constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
      uint64_t words[2];
      std::memcpy(words, at, sizeof words);
      const uint64_t zeros0 = (words[0] - kOnes) & ~words[0] & kHighs;
      const uint64_t zeros1 = (words[1] - kOnes) & ~words[1] & kHighs;
      int length;
      if (zeros0) length = __builtin_ctzll(zeros0) / 8;
      else if (zeros1) length = 8 + __builtin_ctzll(zeros1) / 8;
      else return readBinaryBytesInBlock(code, type, width);
      const int text_at = static_cast<int>(at - block_);
      if (text_at + length >= binaryEnd_) return readBinaryBytesInBlock(code, type, width);
      textAt_ = text_at;
      textLength_ = length;
      taken = width + length + 1;
      break;
    }
    default: return readBinaryBytesInBlock(code, type, width);
  }
  // The text and chunk fields are left as they were: they are read for their types only.
  failure_ = kIxReadOk;
  code_ = code;
  type_ = type;
  groupAt_ = bufferAt_;
  bufferAt_ += taken;
  return 1;
}

}  // namespace tracery
