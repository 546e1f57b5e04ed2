#pragma once
// The table-handle block of a drawing file: near the end of a saved drawing, a copy of the file's
// section directory and the handles of the objects the header names (its handle seed, its
// tables and its root dictionaries), so that the repair reading can find those objects again
// when the header is damaged.
//
// The block: the 16-byte start sentinel; then, built in a block-memory serializer, a 32-bit size
// (the content's byte length plus 2), the drawing stream's position of the start sentinel and the
// section directory, the entry count 14 and the fourteen handle entries; a 16-bit check value
// over that content (low byte first); the start sentinel with every byte inverted. An entry is a
// length byte L (0..8), its index, and the L significant bytes of the handle, most significant
// first. Entry 0 is the handle seed; entries 1..13 the tables and dictionaries in the order of
// kTableHandleEntryKinds (entry 11 the main dictionary).
#include <cstdint>

#include "store/handle64.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class BlockMemorySerializer;
class HeaderVariables;
class SectionDirectory;
class Serializer;

inline constexpr int kTableHandleEntryCount = 14;
inline constexpr int kTableHandleSentinelSize = 16;
extern const uint8_t kTableHandleBlockSentinel[kTableHandleSentinelSize];
// The table kinds (database_impl.h) of entries 1..13.
extern const int kTableHandleEntryKinds[kTableHandleEntryCount - 1];

// One entry: L, the index, the L bytes. The serializer's status.
Status write_handle_entry(BlockMemorySerializer* out, int index, const Handle64& handle);
// The entry for the handle of an id (a forwarded id gives the handle it forwards to); a null id
// is written as the null handle.
Status write_handle_entry_of_id(BlockMemorySerializer* out, int index, ObjectId id);
// Entries 0..13 from the header.
Status write_table_handle_entries(BlockMemorySerializer* out, const HeaderVariables& header);
// The whole block at the stream's position.
Status write_table_handle_block(Serializer* stream, SectionDirectory* directory, const HeaderVariables& header);

// One entry into handle: the read's status, 12 for an index other than expected (the entry's
// bytes are still taken, so the next entry reads from the byte after them) or a length above 8.
Status read_handle_entry(Handle64* handle, Serializer* in, int expected_index);
// The entry count and the fourteen entries; every entry is read, the answer is the status of the
// last one (a failure before is reported).
Status read_table_handle_entries(Handle64 handles[kTableHandleEntryCount], Serializer* in);
// Looks for the last whole block of a drawing file (size, both sentinels, its position and the
// check value agree) and reads its entries. 0 with handles filled; else the reason none was
// found (66 no block, 65 a block whose check value differs), handles left null.
Status find_table_handle_block(Serializer* file, Handle64 handles[kTableHandleEntryCount]);

}  // namespace tracery
