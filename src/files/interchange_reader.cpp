#include "files/interchange_reader.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"

namespace tracery {

namespace {

// A line of the limit, a carriage return, the line feed and the terminating zero.
constexpr int kLineBuffer = kIxLineLimit + 3;

inline int hex_digit(char c) { return kHexDigitValues[static_cast<unsigned char>(c)]; }

// The number in a line without its surrounding blanks; 0 when it does not parse whole.
template <typename T>
int parse_number(const char* line, int length, T* out) {
  const char* begin = line;
  const char* end = line + length;
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  if (begin < end && *begin == '+') ++begin;
  if (begin == end) return 0;
  const auto result = std::from_chars(begin, end, *out);
  return result.ec == std::errc() && result.ptr == end;
}

// An integer written as digits, perhaps signed and led by blanks, as codes and integer values
// are: read in one pass. Anything else (a plus sign, trailing blanks, a long run of digits) takes
// the general parse, which gives the same answer.
template <typename T>
int parse_integer(const char* line, int length, T* out) {
  const char* at = line;
  const char* end = line + length;
  while (at < end && *at == ' ') ++at;
  const bool negative = at < end && *at == '-';
  if (negative) ++at;
  const char* digits = at;
  int value = 0;  // nine digits at most: no overflow
  while (at < end && at - digits < 9 && static_cast<unsigned>(*at - '0') < 10) value = value * 10 + (*at++ - '0');
  if (at == digits || at != end) return parse_number(line, length, out);
  *out = static_cast<T>(negative ? -value : value);
  return 1;
}

// A real written as plain decimal digits, perhaps signed and led by blanks, with at most 19
// digits whose value stays within 2^53 and at most 22 after the point: the digits and the power
// of ten are both exact, so one division gives the correctly rounded value the general parse
// gives. Anything else takes the general parse.
int parse_real(const char* line, int length, double* out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* at = line;
  const char* end = line + length;
  while (at < end && *at == ' ') ++at;
  const bool negative = at < end && *at == '-';
  if (negative) ++at;
  uint64_t digits = 0;
  int count = 0, after_point = 0;
  const char* whole = at;
  for (; at < end && static_cast<unsigned>(*at - '0') < 10; ++at, ++count) digits = digits * 10 + static_cast<unsigned>(*at - '0');
  const bool whole_digits = at != whole;
  if (whole_digits && at < end && *at == '.') {
    const char* fraction = ++at;
    for (; at < end && static_cast<unsigned>(*at - '0') < 10; ++at, ++count) digits = digits * 10 + static_cast<unsigned>(*at - '0');
    after_point = static_cast<int>(at - fraction);
    if (!after_point) return parse_number(line, length, out);
  }
  if (!whole_digits || at != end || count > 19 || after_point > 22 || digits > (uint64_t{1} << 53))
    return parse_number(line, length, out);
  const double value = static_cast<double>(digits) / kPowers[after_point];
  *out = negative ? -value : value;
  return 1;
}

}  // namespace

// The code words, from tables made at start-up (the types are a fixed rule of the format):
// every group asks one, so the look-up takes no guard of a first use.
const std::array<uint32_t, 65536> InterchangeGroupReader::kTwoByteCodes = [] {
  std::array<uint32_t, 65536> table{};
  for (int bits = 0; bits < 65536; ++bits) {
    const int code = static_cast<int16_t>(static_cast<uint16_t>(bits));
    const int type = code < kFirstTypedCode || code > kLastTypedCode ? static_cast<int>(kIxInvalid)
                                                                     : interchange_value_type(code);
    uint32_t road = kRoadGeneral;
    int size = 2;
    switch (type) {
      case kIxReal: road = code >= 50 && code <= 59 ? kRoadAngle : kRoadReal, size += 8; break;
      case kIxInt16: road = kRoadInt16, size += 2; break;
      case kIxInt32: road = kRoadInt32, size += 4; break;
      case kIxText: road = kRoadText; break;
      default: break;  // chunks, comments and codes of no type
    }
    table[static_cast<size_t>(bits)] = groupWord(code, type, size, road);
  }
  return table;
}();

const std::array<uint32_t, 256> InterchangeGroupReader::kOneByteCodes = [] {
  std::array<uint32_t, 256> table{};
  for (int code = 0; code < 255; ++code) {
    // The same road as the code of 2 bytes, one byte shorter.
    const uint32_t word = kTwoByteCodes[static_cast<size_t>(code)];
    table[static_cast<size_t>(code)] = word - (uint32_t{1} << kSizeShift);
  }
  table[255] = groupWord(255, kIxInvalid, 1, kRoadGeneral);
  return table;
}();

int InterchangeGroupReader::valueTypeOf(int code) { return static_cast<int>(codeWordOf(code) >> kTypeShift & 0xff); }

int detect_interchange_form(Stream* stream, int* two_byte_codes) {
  if (two_byte_codes) *two_byte_codes = 1;
  uint8_t head[kIxSentinelSize];
  stream_seek(stream, 0, 0);
  const size_t got = read_records(head, 1, kIxSentinelSize, stream);
  if (got < static_cast<size_t>(kIxSentinelCompared) ||
      std::memcmp(head, kIxSentinel, kIxSentinelCompared) != 0) {
    stream_clear_error(stream);
    stream_seek(stream, 0, 0);
    return 0;
  }
  // The first group is a record start (code 0): two zero bytes with 2-byte codes, one zero byte
  // and the first letter of its word with 1-byte codes.
  uint8_t word[2] = {1, 1};
  if (got == static_cast<size_t>(kIxSentinelSize) && read_records(word, 1, 2, stream) == 2 && two_byte_codes)
    *two_byte_codes = word[0] == 0 && word[1] == 0;
  stream_clear_error(stream);
  stream_seek(stream, kIxSentinelSize, 0);
  return 1;
}

InterchangeGroupReader::InterchangeGroupReader(Stream* stream, int binary, int two_byte_codes)
    : stream_(stream),
      binary_(binary ? 1 : 0),
      twoByteCodes_(two_byte_codes ? 1 : 0),
      codeWords_(twoByteCodes_ ? kTwoByteCodes.data() : kOneByteCodes.data()),
      codeMask_(twoByteCodes_ ? 0xffffu : 0xffu),
      codeWidth_(twoByteCodes_ ? 2 : 1) {
  // The first word pair is read by textIsShort whatever text the storage holds.
  std::memset(text_, 0, 16);
  blockStart_ = stream_tell(stream_);
  groupAt_ = -blockStart_;  // no group read: offset 0
}

int InterchangeGroupReader::fill() {
  pinGroupStart();
  const long long read_through = end_ - block_;
  if (!buffer_) buffer_ = std::make_shared<std::vector<uint8_t>>(kBlockBytes + kBlockSlack);
  block_ = buffer_->data();
  blockStart_ += read_through;  // the block is read through: the next starts where it ended
  groupAt_ -= read_through;
  const int got = static_cast<int>(read_records(block_, 1, kBlockBytes, stream_));
  at_ = block_;
  end_ = block_ + got;
  inBlockEnd_ = binary_ && got >= kInBlockReach ? end_ - (kInBlockReach - 1) : block_;
  return got > 0;
}

void InterchangeGroupReader::pinGroupStart() {
  if (road() == kRoadGeneral) return;
  groupAt_ = groupOffset() - blockStart_;
  failure_ = kIxReadOk;
  setGeneralRoad();
}

int InterchangeGroupReader::fail(int failure) {
  failure_ = failure;
  return 0;
}

int InterchangeGroupReader::readBytes(void* out, int count) {
  // Most values lie whole in the block.
  if (bufferLeft() >= count) {
    std::memcpy(out, at_, static_cast<size_t>(count));
    at_ += count;
    return 1;
  }
  auto* to = static_cast<uint8_t*>(out);
  while (count > 0) {
    if (at_ == end_ && !fill()) return 0;
    const int n = count < bufferLeft() ? count : bufferLeft();
    std::memcpy(to, at_, static_cast<size_t>(n));
    at_ += n;
    to += n;
    count -= n;
  }
  return 1;
}

int InterchangeGroupReader::readByte() {
  if (at_ == end_ && !fill()) return -1;
  return *at_++;
}

char* InterchangeGroupReader::readTextLine(char* out, int* length) {
  ++line_;
  // A line that lies whole in the block, with its line feed, is read where it stands.
  if (at_ < end_) {
    char* from = reinterpret_cast<char*>(at_);
    const int available = bufferLeft() < kLineBuffer - 1 ? bufferLeft() : kLineBuffer - 1;
    // Lines are short: one pass finds the line feed or a zero byte before it.
    const char* end = from + available;
    const char* feed = from;
    // Eight bytes at a time while they lie in the block: the lowest byte that is a line feed or
    // a zero is the line's end (the test marks no byte below the first true one).
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (; std::endian::native == std::endian::little && end - feed >= 8; feed += 8) {
      uint64_t word;
      std::memcpy(&word, feed, sizeof word);
      const uint64_t feeds = word ^ (kOnes * '\n');
      const uint64_t hits = (((feeds - kOnes) & ~feeds) | ((word - kOnes) & ~word)) & kHighs;
      if (hits) {
        feed += __builtin_ctzll(hits) / 8;
        break;
      }
    }
    while (feed < end && *feed != '\n' && *feed != '\0') ++feed;
    // A zero byte ends the line where it stands, as it ends a copied one.
    const char* zero = nullptr;
    if (feed < end && *feed == '\0') {
      zero = feed;
      feed = static_cast<const char*>(std::memchr(zero, '\n', static_cast<size_t>(end - zero)));
      if (!feed) feed = end;
    }
    if (feed < end) {
      const int taken = static_cast<int>(feed - from) + 1;
      at_ += taken;
      int n = zero ? static_cast<int>(zero - from) : taken - 1;
      if (n > 0 && from[n - 1] == '\r') --n;
      if (n > kIxLineLimit) {
        failure_ = kIxReadLongLine;
        return nullptr;
      }
      *length = n;
      return from;
    }
  }
  // Up to and with the line feed, as much as the buffer holds; nothing at the end of the file.
  int got = 0;
  while (got < kLineBuffer - 1) {
    if (at_ == end_ && !fill()) break;
    const uint8_t* from = at_;
    const int room = kLineBuffer - 1 - got;
    const int available = bufferLeft() < room ? bufferLeft() : room;
    const void* feed = std::memchr(from, '\n', static_cast<size_t>(available));
    const int n = feed ? static_cast<int>(static_cast<const uint8_t*>(feed) - from) + 1 : available;
    std::memcpy(out + got, from, static_cast<size_t>(n));
    got += n;
    at_ += n;
    if (feed) break;
  }
  if (got == 0) return nullptr;
  out[got] = '\0';
  int n = static_cast<int>(std::strlen(out));
  if (n > 0 && out[n - 1] == '\n') {
    --n;
  } else if (n >= kLineBuffer - 1) {
    failure_ = kIxReadLongLine;  // a line the buffer could not hold
    return nullptr;
  }
  if (n > 0 && out[n - 1] == '\r') --n;
  if (n > kIxLineLimit) {
    failure_ = kIxReadLongLine;
    return nullptr;
  }
  out[n] = '\0';
  *length = n;
  return out;
}

int InterchangeGroupReader::readCode() {
  if (binary_) {
    uint8_t bytes[2];
    int code = 0;
    if (twoByteCodes_) {
      if (!readBytes(bytes, 2)) return fail(kIxReadEnd);
      code = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    } else {
      if (!readBytes(bytes, 1)) return fail(kIxReadEnd);
      code = bytes[0];
      if (code == 255) {
        setGroup(code, kIxInvalid);
        if (!readBytes(bytes, 2)) return fail(kIxReadTruncated);
        code = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
      }
    }
    const int type = valueTypeOf(code);
    setGroup(code, type);
    // Comments belong to the text form only.
    if (type == kIxInvalid || type == kIxComment) return fail(kIxReadBadCode);
    return 1;
  }
  char copy[kLineBuffer];
  int length = 0;
  const char* line = readTextLine(copy, &length);
  if (!line) return fail(failure_ == kIxReadLongLine ? kIxReadLongLine : kIxReadEnd);
  int code = 0;
  if (!parse_integer(line, length, &code)) return fail(kIxReadBadCode);
  // A code of no type is kept in 16 bits: the read fails on it.
  group_ = codeWordOf(code) | uint32_t{kRoadGeneral} << kRoadShift;
  if (valueType() == kIxInvalid) return fail(kIxReadBadCode);
  return 1;
}

int InterchangeGroupReader::decodeText(char* line, int length, int in_block) {
  // Most texts have no control character written out: one in the block is ended where it
  // stands (its line end is taken already), another is taken in one copy.
  if (!std::memchr(line, '^', static_cast<size_t>(length))) {
    textLength_ = length;
    if (in_block) {
      line[length] = '\0';
      textAt_ = line;
      return 1;
    }
    std::memcpy(text_, line, static_cast<size_t>(length));
    text_[length] = '\0';
    return 1;
  }
  int n = 0;
  for (int i = 0; i < length; ++i) {
    char c = line[i];
    if (c == '^') {
      if (i + 1 >= length) return fail(kIxReadBadValue);
      const char next = line[++i];
      c = next == ' ' ? '^' : static_cast<char>(next - 64);
    }
    text_[n++] = c;
  }
  text_[n] = '\0';
  textLength_ = n;
  return 1;
}

int InterchangeGroupReader::readTextValue() {
  char copy[kLineBuffer];
  int length = 0;
  char* line = readTextLine(copy, &length);
  if (!line) return fail(failure_ == kIxReadLongLine ? kIxReadLongLine : kIxReadTruncated);
  switch (valueType()) {
    case kIxComment:
      return 1;
    case kIxText:
      return decodeText(line, length, line != copy);
    case kIxChunk: {
      if (length % 2) return fail(kIxReadBadValue);
      if (length / 2 > kIxChunkLimit) return fail(kIxReadLongChunk);
      for (int i = 0; i < length / 2; ++i) {
        const int high = hex_digit(line[2 * i]);
        const int low = hex_digit(line[2 * i + 1]);
        if (high < 0 || low < 0) return fail(kIxReadBadValue);
        chunk_[i] = static_cast<uint8_t>(high << 4 | low);
      }
      chunkLength_ = length / 2;
      return 1;
    }
    case kIxReal: {
      double value = 0;
      if (!parse_real(line, length, &value) || !std::isfinite(value)) return fail(kIxReadBadValue);
      real_ = value;
      return 1;
    }
    default: {
      long long value = 0;
      if (!parse_integer(line, length, &value)) return fail(kIxReadBadValue);
      if (valueType() == kIxInt16 ? (value < -32768 || value > 32767) : (value < INT32_MIN || value > INT32_MAX))
        return fail(kIxReadBadValue);
      integer_ = static_cast<int32_t>(value);
      return 1;
    }
  }
}

int InterchangeGroupReader::readBinaryValue() {
  uint8_t bytes[8];
  switch (valueType()) {
    case kIxText: {
      // A text whose zero byte lies in the block within the limit is read where it stands.
      if (at_ < end_) {
        const uint8_t* from = at_;
        const int available = bufferLeft() < kIxLineLimit + 1 ? bufferLeft() : kIxLineLimit + 1;
        if (const void* zero = std::memchr(from, 0, static_cast<size_t>(available))) {
          const int n = static_cast<int>(static_cast<const uint8_t*>(zero) - from);
          textAt_ = reinterpret_cast<const char*>(at_);
          textLength_ = n;
          at_ += n + 1;
          return 1;
        }
      }
      int n = 0;
      for (;;) {
        const int c = readByte();
        if (c < 0) return fail(kIxReadTruncated);
        if (c == 0) break;
        if (n < kIxLineLimit) {
          text_[n++] = static_cast<char>(c);
          continue;
        }
        // No end within the limit: the text is cut and the rest up to its zero byte passed over.
        n = kIxLineLimit - 1;
        for (int d = c; d != 0; d = readByte())
          if (d < 0) return fail(kIxReadTruncated);
        if (messages_available()) {
          print_message(lookup_message(158, 98), kIxLineLimit - 1);
          print_message("\n");
          reportPosition(1);
        }
        break;
      }
      text_[n] = '\0';
      textLength_ = n;
      return 1;
    }
    case kIxChunk: {
      if (!readBytes(bytes, 1)) return fail(kIxReadTruncated);
      if (bytes[0] > kIxChunkLimit) {
        if (messages_available()) {
          print_message(lookup_message(158, 97), kIxChunkLimit);
          print_message("\n");
        }
        return fail(kIxReadLongChunk);
      }
      chunkLength_ = bytes[0];
      if (chunkLength_ && !readBytes(chunk_, chunkLength_)) return fail(kIxReadTruncated);
      return 1;
    }
    case kIxReal: {
      if (!readBytes(bytes, 8)) return fail(kIxReadTruncated);
      uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
      double value;
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) return fail(kIxReadBadValue);
      real_ = value;
      return 1;
    }
    case kIxInt16:
      if (!readBytes(bytes, 2)) return fail(kIxReadTruncated);
      integer_ = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
      return 1;
    default:
      if (!readBytes(bytes, 4)) return fail(kIxReadTruncated);
      integer_ = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
      return 1;
  }
}

int InterchangeGroupReader::readBinaryBytesInBlock(uint32_t word) {
  const int code_width = static_cast<int>(word >> kSizeShift & 15);
  const uint8_t* at = at_ + code_width;
  const int left = bufferLeft() - code_width;
  const char* text_at = nullptr;
  const uint8_t* chunk_at = nullptr;
  int text_length = 0, chunk_length = 0;
  switch (word >> kTypeShift & 0xff) {
    case kIxText: {
      const void* zero = std::memchr(at, 0, static_cast<size_t>(left < kIxLineLimit + 1 ? left : kIxLineLimit + 1));
      if (!zero) return -1;
      text_at = reinterpret_cast<const char*>(at);
      text_length = static_cast<int>(static_cast<const uint8_t*>(zero) - at);
      at += text_length + 1;
      break;
    }
    case kIxChunk: {
      chunk_length = *at;
      if (chunk_length > kIxChunkLimit || left - 1 < chunk_length) return -1;
      chunk_at = at + 1;
      at += 1 + chunk_length;
      break;
    }
    default: return -1;  // no value type, or a comment, which the binary form has not
  }
  failure_ = kIxReadOk;
  group_ = word | uint32_t{kRoadGeneral} << kRoadShift;
  textAt_ = text_at;
  text_[0] = '\0';
  textLength_ = text_length;
  chunkAt_ = chunk_at;
  chunkLength_ = chunk_length;
  groupAt_ = bufferAt();
  at_ = block_ + (at - block_);
  return 1;
}

int InterchangeGroupReader::readGroupInParts() {
  failure_ = kIxReadOk;
  setGeneralRoad();
  textAt_ = nullptr;
  chunkAt_ = nullptr;
  text_[0] = '\0';
  textLength_ = 0;
  chunkLength_ = 0;
  for (;;) {
    groupAt_ = bufferAt();
    if (!readCode()) return 0;
    if (binary_) {
      if (!readBinaryValue()) return 0;
    } else {
      if (!readTextValue()) return 0;
      if (valueType() == kIxComment) continue;
    }
    if (code() >= 50 && code() <= 59) real_ /= kIxDegreesPerRadian;
    return 1;
  }
}

void InterchangeGroupReader::reportPosition(int warning) const {
  if (binary_)
    print_message(lookup_message(158, warning ? 101 : 99), groupOffset());
  else
    print_message(lookup_message(158, warning ? 102 : 100), line_);
  print_message("\n");
}

void InterchangeGroupReader::keepValue() {
  // A text read in the block tells where its group starts: noted first.
  pinGroupStart();
  if (valueType() == kIxText && textAt_) {
    std::memcpy(text_, textAt_, static_cast<size_t>(textLength_) + 1);
    textAt_ = nullptr;
  }
  if (valueType() == kIxChunk && chunkAt_) {
    std::memcpy(chunk_, chunkAt_, static_cast<size_t>(chunkLength_));
    chunkAt_ = nullptr;
  }
}

long long InterchangeGroupReader::savePosition(int* line) const {
  if (line) *line = line_;
  return blockStart_ + bufferAt();
}

void InterchangeGroupReader::restorePosition(long long offset, int line) {
  // The group last read stays readable when the block is read anew.
  keepValue();
  stream_clear_error(stream_);
  stream_seek(stream_, offset, 0);
  at_ = end_ = block_;
  inBlockEnd_ = block_;
  groupAt_ = blockStart_ + groupAt_ - offset;
  blockStart_ = offset;
  line_ = line;
}

int InterchangeGroupReader::findGroupAhead(int code) {
  // The group last read stays the current one.
  keepValue();
  const InterchangeGroupReader current = *this;
  const long long offset = savePosition(nullptr);
  int answer = 0;
  for (;;) {
    if (!readGroup()) {
      answer = -1;
      break;
    }
    if (this->code() == code) {
      answer = 1;
      break;
    }
    if (this->code() == 0 || this->code() >= 999) break;
  }
  *this = current;
  restorePosition(offset, current.line_);
  return answer;
}

}  // namespace tracery
