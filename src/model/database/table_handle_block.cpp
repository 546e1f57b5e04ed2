/*
 * Saves and recovers the handles of a drawing's tables and root dictionaries as one self-checking
 * block. Writing builds the content in memory, since its size and check value are known once it is
 * complete, and then sends it to the stream between the two sentinels. Searching loads the whole
 * file, walks it backwards and decodes the entries of a block after its frame, check value and
 * stored position agree. Both sides share the sentinel, the check value's start and the entry
 * order, so a change to one must be made to the other.
 */
#include "model/database/table_handle_block.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/record_stream.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/file_layout/section_directory.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"

namespace tracery {

// The search compares these bytes one for one and their inverted form at the block's end; with
// other values here, blocks in drawings already saved are no longer found.
const uint8_t kTableHandleBlockSentinel[kTableHandleSentinelSize] = {
    0x3C, 0x91, 0x5E, 0xA7, 0x02, 0xD8, 0x6B, 0x14, 0xF0, 0x4D, 0xB2, 0x79, 0x8E, 0x25, 0xC6, 0x53,
};

// The order is part of the file format: element 10, the main dictionary, is entry 11. An entry
// stores its index and not its kind, so a reordering would give handles to the wrong tables
// without any read failing.
const int kTableHandleEntryKinds[kTableHandleEntryCount - 1] = {
    kBlockTableKind,         kLayerTableKind,      kTextStyleTableKind,      kLinetypeTableKind,
    kViewTableKind,          kCoordinateSystemTableKind, kViewportConfigTableKind, kAppNameTableKind,
    kDimensionStyleTableKind, kViewportEntryTableKind, kMainDictionaryKind,  kGroupDictionaryKind,
    kMultiLineStyleDictionaryKind,
};

namespace {

// The check value's start: the block's own, so that a copy of another section's bytes does not
// pass for it.
constexpr uint8_t kInitialCheckLow = 0xC3;
constexpr uint8_t kInitialCheckHigh = 0x5A;
// The handle a null id is written as.
constexpr const char* kDefaultHandleText = "0";
// Where the content may lie: the search passes over anything larger.
constexpr int32_t kLargestContent = 4096;
constexpr int64_t kLargestSearchedFile = int64_t{256} << 20;

// The start bytes combine to 0x5AC3, which is also the answer for empty data.
uint16_t block_check_value(const uint8_t* data, int32_t length) {
  const uint16_t start = static_cast<uint16_t>(kInitialCheckLow | (kInitialCheckHigh << 8));
  return length > 0 ? crc16_continue(start, data, static_cast<size_t>(length)) : start;
}

}  // namespace

// The handle goes in from bytes[2] on, leaving the front for length and index, so that the entry
// is a single write. Handle 0x1A2 at index 3 becomes 02 03 01 A2.
Status write_handle_entry(BlockMemorySerializer* out, int index, const Handle64& handle) {
  uint8_t bytes[2 + 8] = {};
  uint8_t length = 0;
  handle.toShortBytes(&length, bytes + 2);
  if (length > 8) length = 8;
  bytes[0] = length;
  bytes[1] = static_cast<uint8_t>(index);
  return out->writeRaw(bytes, length + 2);
}

Status write_handle_entry_of_id(BlockMemorySerializer* out, int index, ObjectId id) {
  // A drawing that lost a table (a repair that could not find it) is saved all the same.
  if (id.isNull()) return write_handle_entry(out, index, Handle64(kDefaultHandleText));
  return write_handle_entry(out, index, id_entry_handle(final_id_entry(id.entry())));
}

Status write_table_handle_entries(BlockMemorySerializer* out, const HeaderVariables& header) {
  Handle64 seed;
  header.handleSeed(&seed);
  Status status = write_handle_entry(out, 0, seed);
  // Entry 0, the seed, has no kind, hence the shift by one. The first failing write ends the loop.
  for (int i = 1; i < kTableHandleEntryCount && status == StatusOk; ++i)
    status = write_handle_entry_of_id(out, i, header.tableIdOfKind(kTableHandleEntryKinds[i - 1]));
  return status;
}

Status write_table_handle_block(Serializer* stream, SectionDirectory* directory, const HeaderVariables& header) {
  if (!stream || !directory) return StatusMissingArgument;
  // Taken before the sentinel is written, because the search compares it with the offset where it
  // finds the sentinel; a block copied to another offset is refused there.
  const int32_t position = stream->tell();
  Status status = stream->writeRaw(kTableHandleBlockSentinel, kTableHandleSentinelSize);
  if (status != StatusOk) return status;
  BlockMemorySerializer block;
  BlockMemorySerializer* content = &block;
  content->seek(0, 0);
  content->writeRaw32(0);
  content->writeUint32(static_cast<uint32_t>(position));
  status = directory->writeSection(content);
  if (status == StatusOk) {
    content->writeUint32(kTableHandleEntryCount);
    status = write_table_handle_entries(content, header);
    }
  if (status == StatusOk) status = content->status();
  if (status == StatusOk) {
    // The stored size counts its own four bytes and the two check bytes: content of 200 bytes
    // stores 202. It replaces the 0 written first, and the check value is computed after that, so
    // it covers the final size.
    const int32_t size = content->length();
    content->seek(0, 0);
    content->writeRaw32(static_cast<uint32_t>(size + 2));
    status = content->status();
      if (status == StatusOk) {
      // The check value runs over the bytes as they go into the file (a partial last byte with
      // its unused bits clear).
      MemorySerializer bytes(size > 0 ? size : 1);
      status = content->copyTo(&bytes);
      const uint8_t* data = bytes.buffer().data();
      if (status == StatusOk && bytes.buffer().dataEnd() != size) status = StatusBadRecordLength;
      if (status == StatusOk) status = stream->writeRaw(data, size);
      const uint16_t check = block_check_value(data, size);
      const uint8_t check_bytes[2] = {static_cast<uint8_t>(check & 0xFF), static_cast<uint8_t>(check >> 8)};
      if (status == StatusOk) status = stream->writeRaw(check_bytes, 2);
    }
  }
  if (status == StatusOk) {
    uint8_t inverted[kTableHandleSentinelSize];
    for (int i = 0; i < kTableHandleSentinelSize; ++i) inverted[i] = static_cast<uint8_t>(~kTableHandleBlockSentinel[i]);
    status = stream->writeRaw(inverted, kTableHandleSentinelSize);
  }
  if (status != StatusOk) report_assertion("table-handle block written", __FILE__, __LINE__);
  return status;
}

Status read_handle_entry(Handle64* handle, Serializer* in, int expected_index) {
  uint8_t head[2] = {};
  if (Status status = in->readRaw(head, 2)) return status;
  if (head[1] != expected_index) return StatusBadHandleEntry;
  const uint8_t length = head[0];
  if (length > 8) return StatusBadHandleEntry;
  // No bytes follow a length of 0. The handle is set from one zero byte, so that a value it held
  // before does not survive.
  if (length == 0) {
    const uint8_t zero = 0;
    handle->fromShortBytes(1, &zero);
    return StatusOk;
  }
  uint8_t bytes[8] = {};
  if (Status status = in->readRaw(bytes, length)) return status;
  handle->fromShortBytes(length, bytes);
  return StatusOk;
}

Status read_table_handle_entries(Handle64 handles[kTableHandleEntryCount], Serializer* in) {
  uint32_t count = 0;
  Status status = in->readUint32(&count);
  // Every entry is read, so that one damaged entry does not lose the others; one that fails
  // names no object.
  for (int i = 0; i < kTableHandleEntryCount; ++i) {
    status = read_handle_entry(&handles[i], in, i);
    if (status != StatusOk) handles[i] = Handle64();
  }
  return status;
}

Status find_table_handle_block(Serializer* file, Handle64 handles[kTableHandleEntryCount]) {
  for (int i = 0; i < kTableHandleEntryCount; ++i) handles[i] = Handle64();
  if (file->seek(0, 2) != StatusOk) return StatusSentinelMismatch;
  const int32_t size = file->tell();
  if (size <= 0 || size > kLargestSearchedFile) return StatusSentinelMismatch;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
  if (file->seek(0, 0) != StatusOk || file->readRaw(bytes.data(), size) != StatusOk) {
    file->clearStatus();
    return StatusSentinelMismatch;
  }
  Status found = StatusSentinelMismatch;
  // Going backwards, the last of several whole blocks wins. A candidate needs at least 38 bytes:
  // two sentinels, the size and the check value.
  for (int32_t start = size - 2 * kTableHandleSentinelSize - 6; start >= 0; --start) {
    const uint8_t* at = bytes.data() + start;
    if (std::memcmp(at, kTableHandleBlockSentinel, kTableHandleSentinelSize) != 0) continue;
    const uint8_t* content = at + kTableHandleSentinelSize;
    const int32_t room = size - start - 2 * kTableHandleSentinelSize - 2;
    if (room < 4) continue;
    Status status = StatusSentinelMismatch;
    uint32_t stored_size = 0;
    BlockMemorySerializer head;
    head.writeRaw(content, 4);
    head.seek(0, 0);
    // These bounds keep the tail inside the buffer. In a file of 1000 bytes with a sentinel at
    // 800, room is 166; content of that length ends at 982, and the check value and end sentinel
    // reach exactly 1000. The lower bound also keeps the subtraction from wrapping.
    if (head.readRaw32(&stored_size) == StatusOk && stored_size >= 6 &&
        stored_size - 2 <= static_cast<uint32_t>(room) && stored_size - 2 <= static_cast<uint32_t>(kLargestContent)) {
      const int32_t length = static_cast<int32_t>(stored_size - 2);
      // The reader holds the block's content alone: no entry is read from beyond it.
      BlockMemorySerializer body;
      BlockMemorySerializer* reader = &body;
      reader->writeRaw(content, length);
      reader->seek(0, 0);
      reader->readRaw32(&stored_size);
      const uint8_t* tail = content + length;
      bool ends = true;
      for (int i = 0; i < kTableHandleSentinelSize; ++i)
        if (tail[2 + i] != static_cast<uint8_t>(~kTableHandleBlockSentinel[i])) ends = false;
      const uint16_t check = block_check_value(content, length);
      uint32_t position = 0;
      if (!ends) {
        status = StatusSentinelMismatch;
      } else if ((tail[0] | (tail[1] << 8)) != check) {
        status = StatusValueMismatch;
      } else if (reader->readUint32(&position) != StatusOk || position != static_cast<uint32_t>(start)) {
        status = StatusSentinelMismatch;
      } else {
        // The directory is decoded to bring the reader to the entry count behind it, and then
        // dropped.
        SectionDirectory* directory = new_runtime_object<SectionDirectory>(0);
        status = directory ? directory->readSection(reader) : StatusOutOfMemory;
        delete_runtime_object(directory);
        if (status == StatusOk) status = read_table_handle_entries(handles, reader);
      }
    }
    if (status == StatusOk) return StatusOk;
    // The first reason other than a missing frame is kept: a last block with a wrong check value
    // still answers StatusValueMismatch when an earlier sentinel turns out to have no end.
    if (found == StatusSentinelMismatch) found = status;
    // A candidate that failed midway may have filled some handles already.
    for (int i = 0; i < kTableHandleEntryCount; ++i) handles[i] = Handle64();
  }
  return found;
}

}  // namespace tracery
