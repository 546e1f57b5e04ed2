#pragma once
// The interchange file's group reader: one group at a time from the text or the binary form,
// with its value decoded by the code's type. Every length is bounded: a text line longer than
// kIxLineLimit, a code of no type, a value that does not parse, a caret escape at a line end or
// a chunk longer than 127 bytes ends the reading with a failure the caller reports together with
// the position (line in the text form, byte offset in the binary form). A binary text without
// its zero byte within kIxLineLimit bytes is cut to kIxLineLimit - 1 characters with a warning.
#include <cstdint>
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

class InterchangeGroupReader {
 public:
  // The stream stays the caller's. In the binary form it must stand after the sentinel.
  InterchangeGroupReader(Stream* stream, int binary, int two_byte_codes);

  // 1 when a group was read into the reader, 0 at the end, on a read error or for a damaged
  // group (failure() tells which).
  int readGroup();
  int failure() const { return failure_; }

  int binary() const { return binary_; }
  int code() const { return code_; }
  int valueType() const { return type_; }
  // Text value (texts and, for chunks, nothing): zero-terminated, shorter than kIxLineLimit.
  // It stays until the next group is read; most texts are read where they stand in the block.
  const char* text() const { return textAt_ < 0 ? text_ : reinterpret_cast<const char*>(block_) + textAt_; }
  // Its length in bytes (a written control character may have been a zero byte).
  int textLength() const { return textLength_; }
  // The text as a handle of 1 to 16 hexadecimal digits: 1 with it in out, 0 (out unchanged)
  // for any other text.
  int textAsHandle(Handle64* out) const;
  // Chunk value, as the text stays.
  const uint8_t* chunk() const { return chunkAt_ < 0 ? chunk_ : block_ + chunkAt_; }
  int chunkLength() const { return chunkLength_; }
  // Real value as read; angles (50..59) are turned into radians.
  double real() const { return real_; }
  int32_t integer() const { return integer_; }

  // Lines read (text form) and the byte offset of the group last read (binary form).
  int line() const { return line_; }
  long long groupOffset() const { return groupOffset_; }
  // Prints where the last group was read: as a failure (158:99 / 158:100) or a warning
  // (158:101 / 158:102).
  void reportPosition(int warning) const;

  // Remembers and returns to a place in the file with its line count.
  long long savePosition(int* line) const;
  void restorePosition(long long offset, int line);
  // 1 when a group of the code comes before the next group 0 (or a code from 999 up), 0 when
  // not, -1 on a read failure; the position is restored either way.
  int findGroupAhead(int code);

 private:
  int fail(int failure);
  int readCode();
  // The next line without its line end, in the block or copied into out; null at the end of
  // the file or for a line over the limit (failure_ then says so).
  char* readTextLine(char* out, int* length);
  // Reads a binary group that lies whole in the block straight from it: 1, or 0 with nothing
  // taken when it does not lie there or is damaged (the group-by-group road then reads it).
  int readBinaryInBlock();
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
  long long groupOffset_ = 0;
  // The file is read a block at a time; the reader counts the bytes it has taken from the
  // start of the file. Copies of the reader share the block, and a return to a saved place
  // drops what the block held.
  static constexpr int kReadBlock = 65536;
  std::shared_ptr<std::vector<uint8_t>> buffer_;
  uint8_t* block_ = nullptr;  // the block's bytes
  // Where in the block the current text and chunk stand; -1 for the reader's own copy.
  int textAt_ = -1;
  int textLength_ = 0;
  int chunkAt_ = -1;
  int bufferAt_ = 0;
  int bufferEnd_ = 0;
  long long offset_ = 0;
  char text_[kIxLineLimit + 1];
  uint8_t chunk_[kIxChunkLimit];
  int chunkLength_ = 0;
  double real_ = 0;
  int32_t integer_ = 0;
};

}  // namespace tracery
