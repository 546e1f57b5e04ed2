/*
 * Writes interchange groups, each a code and a value, as text lines or in a binary form, and holds
 * the code table and number formatting they rest on. The put methods check the code against
 * interchange_value_type and append to one buffer, which flush hands to the stream once it passes
 * 64 KB. The serializer's write methods adapt an object's fields and end in those put methods. The
 * first failure stays in status_ and turns later writes into no-ops, which is why many calls
 * ignore intermediate results. A record can be held in the buffer and then kept or taken back
 * whole.
 */
#include "files/interchange_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/handle64.h"
#include "bridge/table_index_cache.h"
#include "foundation/base_services.h"

namespace tracery {

const char* const kIxSectionStart = "SECTION";
const char* const kIxSectionEnd = "ENDSEC";
const char* const kIxEndOfFile = "EOF";
const char* const kIxTableStart = "TABLE";
const char* const kIxTableEnd = "ENDTAB";
const char* const kIxHeaderSection = "HEADER";
const char* const kIxClassesSection = "CLASSES";
const char* const kIxTablesSection = "TABLES";
const char* const kIxBlocksSection = "BLOCKS";
const char* const kIxEntitiesSection = "ENTITIES";
const char* const kIxObjectsSection = "OBJECTS";

// 18 identifying bytes, then carriage return, line feed, end-of-file mark and a zero byte.
const uint8_t kIxSentinel[kIxSentinelSize] = {'T', 'r', 'a', 'c', 'e', 'r', 'y', ' ', 'g', 'r', 'o',
                                             'u', 'p', 's', ' ', 'b', 'i', 'n', '\r', '\n', 0x1a, 0};

const double kIxDegreesPerRadian = 180.0 / M_PI;

namespace {
// Output is gathered in a buffer and handed to the stream in large pieces.
constexpr size_t kIxFlushSize = 1 << 16;
}  // namespace

// Gives the kind of value that follows a code, the same for text and binary. The comment code 999
// is tested first because its decade, 99, would otherwise come out invalid. Codes 80..89 and
// 180..189 are invalid here; putInt moves them before asking.
int interchange_value_type(int code) {
  if (code == 999) return kIxComment;
  if (code < -9 || code > 1071) return kIxInvalid;
  if (code >= 1000) {
    if (code == 1004) return kIxChunk;
    if (code <= 1009) return kIxText;
    // Codes 1010..1049 are reals and 1050..1059 invalid; 1060..1069 pass this line and fall to the
    // invalid return below.
    if (code <= 1059) return code <= 1049 ? kIxReal : kIxInvalid;
    if (code == 1071) return kIxInt32;
    if (code >= 1070) return kIxInt16;
    return kIxInvalid;
  }
  const int decade = code / 10;  // truncates toward zero: -9..-1 give decade 0
  switch (decade) {
    case 0: return kIxText;
    case 1: case 2: case 3: case 4: case 5: return kIxReal;
    case 6: case 7: return kIxInt16;
    case 9: return kIxInt32;
    case 10: return kIxText;
    case 14: return kIxReal;
    case 17: return kIxInt16;
    case 21: case 22: case 23: return kIxReal;
    case 27: case 28: return kIxInt16;
    // Groups of the object-era records: flags (29), references and names (32..36, 39, 41,
    // 43, 47), integers (37, 38, 40), 32-bit values (42, 44, 45) and reals (46).
    case 29: return kIxInt16;
    case 30: return kIxText;
    case 31: return kIxChunk;
    case 32: case 33: case 34: case 35: case 36: return kIxText;
    case 37: case 38: case 40: return kIxInt16;
    case 39: case 41: case 43: case 47: return kIxText;
    case 42: case 44: case 45: return kIxInt32;
    case 46: return kIxReal;
    default: return kIxInvalid;
  }
}

// Writes the number with a closing zero byte and returns its length without it. The size must be
// at least 2, enough for the fallback "0". The precision is clamped here because writeReal passes
// on whatever its caller gave.
int format_interchange_real(double value, int precision, char* out, size_t size) {
  if (precision < 0) precision = 0;
  if (precision > kIxMaxPrecision) precision = kIxMaxPrecision;
  if (!std::isfinite(value)) value = 0.0;  // no number the reader could not read back
  auto result = std::to_chars(out, out + size - 1, value, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) {
    // A value whose fixed form does not fit is tried in exponent form before it is given up as 0.
    result = std::to_chars(out, out + size - 1, value, std::chars_format::scientific, precision);
    if (result.ec != std::errc()) {
      out[0] = '0';
      out[1] = '\0';
      return 1;
    }
    *result.ptr = '\0';
    return static_cast<int>(result.ptr - out);  // the exponent form stays as formatted
  }
  // The fixed form of a finite value has no exponent.
  char* end = result.ptr;
  *end = '\0';
  // Zeros are trimmed only behind a point, down to one decimal: 2.5000 becomes 2.5 and 3.0000
  // becomes 3.0. With precision 0 there is no point, and trimming 100 would turn it into 1.
  char* point = static_cast<char*>(std::memchr(out, '.', static_cast<size_t>(end - out)));
  if (!point) return static_cast<int>(end - out);
  while (end > point + 2 && end[-1] == '0') --end;
  *end = '\0';
  return static_cast<int>(end - out);
}

// Appends to out without clearing it and without a closing zero byte. A control byte becomes a
// caret and the byte plus 64, so a tab (9) is written ^I; a caret itself becomes a caret and a
// space. The bytes are read unsigned so that those from 128 up are not taken for control bytes.
void escape_interchange_text(const char* text, std::vector<char>* out) {
  if (!text) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 32) {
      out->push_back('^');
      out->push_back(static_cast<char>(*p + 64));
    } else if (*p == '^') {
      out->push_back('^');
      out->push_back(' ');
    } else {
      out->push_back(static_cast<char>(*p));
    }
  }
}

namespace {
// A decimal integer right-aligned in the width (wider numbers take the room they need).
int format_right_aligned(long value, int width, char* out, size_t size) {
  // A 64-bit number with its sign takes at most 20 characters, so the conversion cannot run out of
  // room.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  const int length = static_cast<int>(r.ptr - digits);
  const int pad = length < width ? width - length : 0;
  // The closing zero byte needs a place too, hence >=; on 0 the output has not been touched.
  if (static_cast<size_t>(pad + length) >= size) return 0;
  std::memset(out, ' ', static_cast<size_t>(pad));
  std::memcpy(out + pad, digits, static_cast<size_t>(length));
  out[pad + length] = '\0';
  return pad + length;
}
}  // namespace

int format_interchange_code(int code, char* out, size_t size) { return format_right_aligned(code, 3, out, size); }

InterchangeGroupWriter::InterchangeGroupWriter(Stream* stream, int precision) : stream_(stream) {
  setPrecision(precision);
  // Outside a held record used_ stays below 65536 between calls, so a piece of up to 4096 bytes
  // fits without growing the buffer.
  pending_.resize(kIxFlushSize + 4096);
}

// The result of this last flush is lost; a caller that must know whether the file was written
// calls endOfFile or flush first. The stream has to outlive the writer.
InterchangeGroupWriter::~InterchangeGroupWriter() { flush(); }

// The lowest setting accepted is kIxBinary, not 0; anything below it is raised to it.
void InterchangeGroupWriter::setPrecision(int precision) {
  if (precision < kIxBinary) precision = kIxBinary;
  if (precision > kIxMaxPrecision) precision = kIxMaxPrecision;
  precision_ = precision;
}

// Keeps the first failure, so a later one that merely follows from it does not hide the cause.
Status InterchangeGroupWriter::fail(Status status) {
  if (status_ == StatusOk) status_ = status;
  return status_;
}

Status InterchangeGroupWriter::flush() {
  if (used_ == 0) return status_;
  if (status_ == StatusOk) {
    // With a record size of 1 the count returned is in bytes, so a short write shows as a
    // difference from used_.
    if (!stream_) fail(StatusTaggedWriteRefused);
    else if (write_records(pending_.data(), 1, used_, stream_) != used_)
      fail(StatusTaggedWriteRefused);
  }
  // Emptied after a failure as well: the bytes are discarded, and the buffer does not grow behind
  // a dead stream.
  used_ = 0;
  return status_;
}

// Marks where a record starts and suspends the automatic flushes. There is one mark, so holds do
// not nest, and neither flush nor endOfFile may be called before keepRecord or dropRecord: held_
// is an offset into the buffer that a flush empties.
void InterchangeGroupWriter::holdRecord() {
  held_ = used_;
  holding_ = 1;
}

// Makes up for the flush the hold put off, since a long record may have carried the buffer past
// the limit.
Status InterchangeGroupWriter::keepRecord() {
  holding_ = 0;
  if (used_ >= kIxFlushSize) return flush();
  return status_;
}

// Takes back the bytes only: a failure met while writing the record stays in status_, and ids
// gathered in collected_ stay there. Without a hold it changes nothing.
void InterchangeGroupWriter::dropRecord() {
  if (holding_) used_ = held_;
  holding_ = 0;
}

Status InterchangeGroupWriter::putBytes(const void* data, size_t length) {
  if (status_ != StatusOk) return status_;
  std::memcpy(room(length), data, length);
  used_ += length;
  if (used_ >= kIxFlushSize && !holding_) return flush();
  return StatusOk;
}

Status InterchangeGroupWriter::putLine(const char* text, size_t length) {
  if (status_ != StatusOk) return status_;
  char* at = room(length + 1);
  std::memcpy(at, text, length);
  at[length] = '\n';
  used_ += length + 1;
  if (used_ >= kIxFlushSize && !holding_) return flush();
  return StatusOk;
}

// Returns the write position with at least length bytes behind it but does not advance used_; the
// caller does. Growing may move the buffer, so the pointer is good only until the next call of
// room.
char* InterchangeGroupWriter::room(size_t length) {
  // The buffer holds a flush's worth and more; only a longer piece grows it.
  if (pending_.size() - used_ < length) pending_.resize(used_ + length);
  return pending_.data() + used_;
}

// Comments exist in the text form only, so 999 is refused in binary although the table knows it.
Status InterchangeGroupWriter::putCode(int code) {
  if (interchange_value_type(code) == kIxInvalid || (binary() && code == 999)) return fail(StatusTaggedInvalid);
  return putCheckedCode(code);
}

Status InterchangeGroupWriter::putCheckedCode(int code) {
  if (binary()) {
    // Two bytes, low one first, with negative codes in two's complement: 1071 goes out as 2F 04
    // and -5 as FB FF.
    const uint16_t word = static_cast<uint16_t>(static_cast<int16_t>(code));
    const uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xff), static_cast<uint8_t>(word >> 8)};
    return putBytes(bytes, 2);
  }
  char line[16];
  int n;
  if (code >= 0 && code <= 999) {
    // Right-aligned in three columns.
    line[0] = code >= 100 ? static_cast<char>('0' + code / 100) : ' ';
    line[1] = code >= 10 ? static_cast<char>('0' + code / 10 % 10) : ' ';
    line[2] = static_cast<char>('0' + code % 10);
    n = 3;
  } else {
    n = format_interchange_code(code, line, sizeof line);
  }
  return putLine(line, static_cast<size_t>(n));
}

// Writes the code line and returns where the value goes. The 16 extra bytes cover the code line
// and the newline that endTextGroup adds. Neither method checks the code or status_, so the caller
// does that first, and nothing counts as written until endTextGroup moves used_; no other write
// may come between.
char* InterchangeGroupWriter::beginTextGroup(int code, size_t value_room) {
  char* at = room(16 + value_room);
  int n;
  if (code >= 0 && code <= 999) {
    at[0] = code >= 100 ? static_cast<char>('0' + code / 100) : ' ';
    at[1] = code >= 10 ? static_cast<char>('0' + code / 10 % 10) : ' ';
    at[2] = static_cast<char>('0' + code % 10);
    n = 3;
  } else {
    n = format_interchange_code(code, at, 16);
  }
  // Replaces the zero byte that format_interchange_code leaves behind the digits.
  at[n] = '\n';
  return at + n + 1;
}

Status InterchangeGroupWriter::endTextGroup(char* end) {
  *end = '\n';
  used_ = static_cast<size_t>(end + 1 - pending_.data());
  if (used_ >= kIxFlushSize && !holding_) return flush();
  return StatusOk;
}

Status InterchangeGroupWriter::writeSentinel() {
  if (!binary()) return status_;
  return putBytes(kIxSentinel, kIxSentinelSize);
}

Status InterchangeGroupWriter::putText(int code, const char* text) {
  const int type = interchange_value_type(code);
  if (type != kIxText && type != kIxComment) return fail(StatusTaggedInvalid);
  if (!text) text = "";
  if (!binary()) {
    // A text without control bytes or carets and short enough is its own line, written with
    // its code line straight into the output.
    size_t plain = 0;
    // The limit itself is included so that a text of exactly kIxLineLimit characters still finds
    // its zero byte here; a longer one leaves the loop and is cut below.
    while (plain <= static_cast<size_t>(kIxLineLimit)) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c == 0) {
        if (status_ != StatusOk) return status_;
        char* at = beginTextGroup(code, plain);
        std::memcpy(at, text, plain);
        return endTextGroup(at + plain);
      }
      if (c < 32 || c == '^') break;
      ++plain;
    }
  }
  if (putCode(code) != StatusOk) return status_;
  if (binary()) {
    // The reader takes at most kIxLineLimit - 1 bytes before the zero byte.
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(kIxLineLimit - 1)) length = kIxLineLimit - 1;
    if (putBytes(text, length) != StatusOk) return status_;
    const uint8_t zero = 0;
    return putBytes(&zero, 1);
  }
  std::vector<char>& escaped = scratch_;
  escaped.clear();
  escape_interchange_text(text, &escaped);
  // A line the reader could not take in one piece is cut, never split across groups; a cut
  // never separates a caret from its character.
  if (escaped.size() > static_cast<size_t>(kIxLineLimit)) {
    size_t cut = kIxLineLimit;
    // In a run of carets the first opens a pair, so an odd count before the cut means the last one
    // has lost its partner. Byte 30 is written ^^, an even run that may be cut after; a caret
    // whose space lies past the cut makes the run odd and is dropped.
    size_t carets = 0;
    for (size_t i = cut; i > 0 && escaped[i - 1] == '^'; --i) ++carets;
    if (carets % 2) --cut;
    escaped.resize(cut);
  }
  return putLine(escaped.data(), escaped.size());
}

Status InterchangeGroupWriter::realWithPrecision(int code, double value, int precision) {
  if (interchange_value_type(code) != kIxReal) return fail(StatusTaggedInvalid);
  if (!binary()) {
    // The code line and the number go straight into the output.
    if (status_ != StatusOk) return status_;
    // The largest double has 309 digits before the point; the rest is for the sign, the point and
    // the decimals.
    constexpr size_t kNumberRoom = 400;
    char* at = beginTextGroup(code, kNumberRoom);
    const int n = format_interchange_real(value, precision, at, kNumberRoom);
    return endTextGroup(at + n);
  }
  if (putCheckedCode(code) != StatusOk) return status_;
  // The binary form ignores the precision: the eight bytes of the double go out low byte first,
  // taken by shifts so that the order does not depend on the machine.
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return putBytes(bytes, 8);
}

Status InterchangeGroupWriter::putReal(int code, double value) {
  // Directions are written with every decimal place.
  const int places = (code >= 210 && code <= 239) ? kIxMaxPrecision : precision_;
  return realWithPrecision(code, value, places);
}

Status InterchangeGroupWriter::putInt(int code, int32_t value) {
  // Byte-valued codes 80..89 and 180..189 go out under the code ten below.
  if ((code >= 80 && code <= 89) || (code >= 180 && code <= 189)) code -= 10;
  const int type = interchange_value_type(code);
  if (type != kIxInt16 && type != kIxInt32) return fail(StatusTaggedInvalid);
  if (!binary()) {
    if (status_ != StatusOk) return status_;
    // Makes the text agree with the binary form, which keeps only the low two bytes: 40000 from
    // writeUint16 is written as -25536 either way.
    if (type == kIxInt16) value = static_cast<int16_t>(value);
    constexpr size_t kNumberRoom = 24;
    char* at = beginTextGroup(code, kNumberRoom);
    const int n = format_right_aligned(value, 6, at, kNumberRoom);
    return endTextGroup(at + n);
  }
  if (putCheckedCode(code) != StatusOk) return status_;
  uint8_t bytes[4];
  const uint32_t word = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
  return putBytes(bytes, type == kIxInt32 ? 4 : 2);
}

Status InterchangeGroupWriter::putChunk(int code, const uint8_t* bytes, int length) {
  if (interchange_value_type(code) != kIxChunk) return fail(StatusTaggedInvalid);
  // The binary form counts a chunk in one byte of at most 127; longer data is refused rather
  // than written as a group no reader takes.
  if (length < 0 || length > 127 || (length && !bytes)) return fail(StatusTaggedInvalid);
  if (putCode(code) != StatusOk) return status_;
  if (binary()) {
    const uint8_t count = static_cast<uint8_t>(length);
    if (putBytes(&count, 1) != StatusOk) return status_;
    return putBytes(bytes, static_cast<size_t>(length));
  }
  static const char kDigits[] = "0123456789ABCDEF";
  // Two digits a byte for the 127 bytes allowed above; byte 3F is written as the characters 3F,
  // and an empty chunk gives an empty line.
  char line[2 * 127 + 1];
  for (int i = 0; i < length; ++i) {
    line[2 * i] = kDigits[bytes[i] >> 4];
    line[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return putLine(line, static_cast<size_t>(2 * length));
}

// The handle goes out as hexadecimal text even in a binary file, so the code must be one of the
// text codes.
Status InterchangeGroupWriter::putHandleText(int code, const ObjectId& id) {
  uint8_t bytes[8];
  handle_of_id(id, bytes);
  Handle64 handle;
  handle.fromBytes(bytes);
  char hex[Handle64::kHexBufferSize];
  handle.toHex(hex);
  return putText(code, hex);
}

Status InterchangeGroupWriter::beginSection(const char* name) {
  putText(0, kIxSectionStart);
  return putText(2, name);
}

Status InterchangeGroupWriter::endSection() { return putText(0, kIxSectionEnd); }

// Flushes whatever is still buffered, so its result covers the whole file.
Status InterchangeGroupWriter::endOfFile() {
  putText(0, kIxEndOfFile);
  return flush();
}

// Applies once, to the next group 0 that comes through writeText. The pointers are kept, not the
// texts, so both must stay valid until that record's name has been written.
void InterchangeGroupWriter::replaceNextRecordName(const char* word, const char* name) {
  record_word_ = word;
  record_word_name_ = name;
}

// Hands over the ids in the order written, repeats included, and leaves the collection empty for
// the next round.
std::vector<ObjectId> InterchangeGroupWriter::takeCollected() {
  std::vector<ObjectId> out;
  out.swap(collected_);
  return out;
}

// ---- TaggedSerializer writers ---------------------------------------------------------------

int InterchangeGroupWriter::kind() const { return kSerializerKindDrawingFile; }

Status InterchangeGroupWriter::writeId(int16_t code, const ObjectId* id) {
  const ObjectId value = id ? *id : kNullId;
  // Ids under codes 350..369 are noted for the caller while collecting is on; a null id is still
  // written but not noted.
  if (collecting_ && code >= 350 && code <= 369 && !value.isNull()) collected_.push_back(value);
  return putHandleText(code, value);
}

Status InterchangeGroupWriter::writeInt8(int16_t code, int8_t value) { return putInt(code, value); }

Status InterchangeGroupWriter::writeText(int16_t code, const char* text) {
  if (code == 0 && record_word_) {
    const char* word = record_word_;
    const char* name = record_word_name_;
    record_word_ = nullptr;
    record_word_name_ = nullptr;
    // These go to putText directly, so they do not pass through the name check below.
    putText(0, word);
    putText(2, name ? name : "");
    // The object's own naming group says the same again and is dropped.
    skip_name_ = name;
    return status_;
  }
  if (skip_name_) {
    const char* name = skip_name_;
    // Cleared at the first writeText after the replacement, whether it matches or not: a group 2
    // with the same name is dropped, anything else is written as usual. Groups written by the
    // other methods do not clear it.
    skip_name_ = nullptr;
    if (code == 2 && text && std::strcmp(text, name) == 0) return status_;
  }
  return putText(code, text);
}

Status InterchangeGroupWriter::writeBytes(int16_t code, const ByteBlock* chunk) {
  if (!chunk) return putChunk(code, nullptr, 0);
  return putChunk(code, static_cast<const uint8_t*>(chunk->data), chunk->length);
}

Status InterchangeGroupWriter::writeHandle(int16_t code, const Handle64* handle) {
  // A null pointer is written as the null handle, 0.
  char hex[Handle64::kHexBufferSize] = "0";
  if (handle) handle->toHex(hex);
  return putText(code, hex);
}

Status InterchangeGroupWriter::writeInt32(int16_t code, int32_t value) { return putInt(code, value); }
Status InterchangeGroupWriter::writeInt16(int16_t code, int16_t value) { return putInt(code, value); }
// Keeps the bits rather than the value: 4294967295 appears as -1 in a text file.
Status InterchangeGroupWriter::writeUint32(int16_t code, uint32_t value) {
  return putInt(code, static_cast<int32_t>(value));
}
Status InterchangeGroupWriter::writeUint16(int16_t code, uint16_t value) { return putInt(code, value); }
Status InterchangeGroupWriter::writeUint8(int16_t code, uint8_t value) { return putInt(code, value); }
Status InterchangeGroupWriter::writeBool(int16_t code, int value) { return putInt(code, value ? 1 : 0); }

Status InterchangeGroupWriter::writeReal(int16_t code, double value, int precision) {
  // Objects hand over angles in radians and the file has degrees, so half of pi becomes 90.
  // putReal does not convert; its callers give degrees.
  if (code >= 50 && code <= 59) value *= kIxDegreesPerRadian;
  if (code >= 210 && code <= 239) return realWithPrecision(code, value, kIxMaxPrecision);
  // A negative precision stands for the writer's own setting.
  return realWithPrecision(code, value, precision >= 0 ? precision : precision_);
}

Status InterchangeGroupWriter::writePoint2d(int16_t code, const double* xy, int precision) {
  writeReal(code, xy[0], precision);
  return writeReal(static_cast<int16_t>(code + 10), xy[1], precision);
}

// The coordinates go under the code, the code plus 10 and the code plus 20: a point at 11 is
// written as 11, 21 and 31. Each of the three must be a real code.
Status InterchangeGroupWriter::writePoint3d(int16_t code, const double* xyz, int precision) {
  writeReal(code, xyz[0], precision);
  writeReal(static_cast<int16_t>(code + 10), xyz[1], precision);
  return writeReal(static_cast<int16_t>(code + 20), xyz[2], precision);
}

Status InterchangeGroupWriter::writeVector2d(int16_t code, const double* xy, int precision) {
  return writePoint2d(code, xy, precision);
}
Status InterchangeGroupWriter::writeVector3d(int16_t code, const double* xyz, int precision) {
  return writePoint3d(code, xyz, precision);
}
Status InterchangeGroupWriter::writeScale3d(int16_t code, const double* xyz, int precision) {
  return writePoint3d(code, xyz, precision);
}

}  // namespace tracery
