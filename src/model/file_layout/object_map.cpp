/*
 * Stores the map from handles to file positions as a run of checked sections that hold differences
 * between neighbouring entries, with an empty section as the end mark. ChangedHandleList collects
 * and sorts records, write_object_map packs them into sections, and read_object_map decodes such
 * sections and places the positions in a HandleTable. Both can pass their sections to a
 * SectionList, whose merge later rewrites the map with a list of changes worked in. MapSection
 * buffers come from a shared pool and go back to it, so a section must not be used once it has
 * been given back.
 */
#include "model/file_layout/object_map.h"

#include <array>
#include <cstring>
#include <new>

#include "foundation/base_services.h"
#include "foundation/record_stream.h"
#include "model/file_layout/file_free_space.h"
#include "store/handle_table.h"
#include "store/id_entry.h"
#include "model/file_layout/section_directory.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"

namespace tracery {

namespace {

constexpr int32_t kLargestPosition = 0x7FFFFFFF;
constexpr uint16_t kIdStateInFile = 1;
constexpr int kDefaultPoolLimit = 8;

// Unused sections, linked through poolNext; g_pool_size must change together with this list, since
// it is what decides whether a returned section is kept or freed.
MapSection* g_pool_head = nullptr;
int g_pool_size = 0;

}  // namespace

// Compared when a section is given back. Lowering it does not free sections already in the pool;
// they stay until taken or until reset_object_map_state runs.
int g_map_section_pool_limit = kDefaultPoolLimit;

// ---- Number coding ------------------------------------------------------------------------

int encode_handle_difference(uint64_t difference, uint8_t* out) {
  // Seven bits go into each byte, lowest group first, with 0x80 set while more follow. 300 is 0x2C
  // with 2 above it, so it is coded AC 02. The loop tests at its end so that a difference of 0
  // still yields one byte, 00.
  int n = 0;
  do {
    uint8_t group = difference & 0x7F;
    difference >>= 7;
    if (difference) group |= 0x80;
    out[n++] = group;
  } while (difference);
  return n;
}

// Uses the same seven-bit groups as a handle difference, except that the last byte gives up bit
// 0x40 for the sign and so carries six bits of magnitude: 5 is 05, -5 is 45, 300 is AC 02 and -300
// is AC 42. Returns the number of bytes written to out.
int encode_position_difference(int64_t difference, uint8_t* out) {
  const bool negative = difference < 0;
  // Negated as an unsigned number, because negating the smallest int64_t as a signed one would
  // overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(difference) : static_cast<uint64_t>(difference);
  const uint8_t sign = negative ? 0x40 : 0x00;
  int n = 0;
  for (;;) {
    const uint8_t group = magnitude & 0x7F;
    magnitude >>= 7;
    if (magnitude) {
      out[n++] = group | 0x80;
    } else if (group & 0x40) {
      // The last group fills the bit the sign needs, so it is marked as continued and a further
      // byte carries the sign alone: 100 (0x64) becomes E4 00 and -100 becomes E4 40.
      out[n++] = group | 0x80;
      out[n++] = sign;
      return n;
    } else {
      out[n++] = group | sign;
      return n;
    }
  }
}

// Returns the number of bytes used, or 0 when the data ends before a byte without 0x80 or the
// value does not fit 64 bits. *difference is written on success alone, so a caller must test the
// result first.
int decode_handle_difference(const uint8_t* data, int32_t available, uint64_t* difference) {
  uint64_t value = 0;
  for (int i = 0; i < kMaxHandleCodeBytes && i < available; ++i) {
    const uint8_t byte = data[i];
    const uint64_t group = byte & 0x7F;
    // The tenth group holds bit 63 alone.
    if (i == kMaxHandleCodeBytes - 1 && (group > 1 || (byte & 0x80))) return 0;
    value |= group << (7 * i);
    if (!(byte & 0x80)) {
      *difference = value;
      return i + 1;
    }
  }
  return 0;
}

// Undoes encode_position_difference: bytes with 0x80 give seven bits, the closing byte six bits
// and the sign. Returns the bytes used, or 0, with *difference untouched, when no closing byte
// comes within the available data or the longest code.
int decode_position_difference(const uint8_t* data, int32_t available, int64_t* difference) {
  uint64_t magnitude = 0;
  for (int i = 0; i < kMaxPositionCodeBytes && i < available; ++i) {
    const uint8_t byte = data[i];
    if (byte & 0x80) {
      magnitude |= uint64_t{byte & 0x7Fu} << (7 * i);
      continue;
    }
    // The closing byte is masked with 0x3F, not 0x7F, so that its sign bit does not count as
    // magnitude: for AC 42 this adds 2 << 7 to 44 and the sign makes it -300.
    magnitude |= uint64_t{byte & 0x3Fu} << (7 * i);
    *difference = (byte & 0x40) ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return i + 1;
  }
  return 0;
}

// ---- Sections -----------------------------------------------------------------------------

namespace {

// Every entry takes at least two bytes.
constexpr int kMaxSectionEntries = (kMapSectionMaxLength - kMapSectionEmptyLength) / 2;

// The decoded entries of a section, handles and positions apart so that the handles go to the
// handle table in one call.
struct MapEntries {
  // handles[i] and positions[i] belong to the same entry; the slots below the section's entryCount
  // are the ones a read has filled.
  uint64_t handles[kMaxSectionEntries];
  int32_t positions[kMaxSectionEntries];
};

// Decodes the next entry at *index (below length) against the cursor: false when it is cut off,
// overlong or places its record outside 0..2^31 - 1. One-byte numbers, the common case in a
// dense map, skip the general decoders.
inline bool decode_entry(const uint8_t* bytes, int32_t length, int32_t* index, uint64_t* handle, int64_t* position) {
  int32_t at = *index;
  uint64_t handle_difference = 0;
  // This byte is read without a bounds check, which is why *index must be below length on entry.
  if (bytes[at] < 0x80) {
    handle_difference = bytes[at];
    ++at;
  } else {
    const int used = decode_handle_difference(bytes + at, length - at, &handle_difference);
    if (used == 0) return false;
    at += used;
  }
  int64_t position_difference = 0;
  // The handle code may have used the last byte, so the bounds are tested again from here on. With
  // nothing left both short cuts fail, the general decoder gets 0 available bytes and the entry is
  // refused as cut off.
  if (at < length && bytes[at] < 0x80) {
    const uint8_t byte = bytes[at];
    position_difference = (byte & 0x40) ? -int64_t{byte & 0x3F} : int64_t{byte & 0x3F};
    ++at;
  } else if (at + 1 < length && bytes[at + 1] < 0x80) {
    // The first byte has 0x80 set here, or the branch above would have taken it, so this is a
    // two-byte code of 7 + 6 bits: AC 42 gives 44 | (2 << 7) = 300, then -300.
    const int64_t magnitude = int64_t{bytes[at] & 0x7F} | (int64_t{bytes[at + 1] & 0x3F} << 7);
    position_difference = (bytes[at + 1] & 0x40) ? -magnitude : magnitude;
    at += 2;
  } else {
    const int used = decode_position_difference(bytes + at, length - at, &position_difference);
    if (used == 0) return false;
    at += used;
  }
  // Added in 64 bits so that a step below 0 or past the largest position is seen before the value
  // is narrowed to int32_t. The outputs change after this check, so a refused entry leaves the
  // caller's cursor where it was.
  const int64_t new_position = *position + position_difference;
  if (new_position < 0 || new_position > kLargestPosition) return false;
  *index = at;
  *handle += handle_difference;
  *position = new_position;
  return true;
}

}  // namespace

// Empties the section for appending. Length starts behind the space kept for the stored length,
// the last handle and position start at 0 so that the first entry is coded as its full values, and
// a readIndex of -1 makes next() report the end until startRead() is called.
void MapSection::startWrite() {
  length = kMapSectionEmptyLength;
  readIndex = -1;
  firstHandle = 0;
  lastHandle = 0;
  lastPosition = 0;
  entryCount = 0;
}

// Adds an entry as its differences from the last one: 5 at 100 and then 7 at 90 are stored as 05
// E4 00 and 02 4A. A full section is refused before anything changes, so the caller can write it
// out, call startWrite() and append the same entry again.
Status MapSection::append(uint64_t handle, int32_t position) {
  if (isFull()) return StatusEndOfList;
  int32_t at = length;
  at += encode_handle_difference(handle - lastHandle, bytes + at);
  at += encode_position_difference(int64_t{position} - lastPosition, bytes + at);
  length = at;
  if (entryCount++ == 0) firstHandle = handle;
  lastHandle = handle;
  lastPosition = position;
  return StatusOk;
}

// Covers the bytes from the stored length up to the end of the entries, so the length bytes must
// be in place before this is called.
uint16_t MapSection::computedCheckValue() const {
  return crc16_continue(crc16_start_value(), bytes, static_cast<size_t>(length));
}

// Stores the length, high byte first, and behind the entries the check value computed over both.
// It has to run after the last append, because a later entry would be written over the check value
// and change the length.
void MapSection::seal() {
  bytes[0] = static_cast<uint8_t>(length >> 8);
  bytes[1] = static_cast<uint8_t>(length);
  const uint16_t check = computedCheckValue();
  bytes[length] = static_cast<uint8_t>(check >> 8);
  bytes[length + 1] = static_cast<uint8_t>(check);
}

// Seals on each call, so a section that was read or merged can be written again without
// preparation. The entries stay in the buffer afterwards.
Status MapSection::write(Serializer* serializer) {
  seal();
  return serializer->writeRaw(bytes, storedSize());
}

namespace {

// The position differences of one byte (below 0x80): six bits of magnitude, the sign in 0x40.
constexpr auto kOneBytePositionSteps = [] {
  std::array<int8_t, 0x80> steps{};
  for (int byte = 0; byte < 0x80; ++byte) steps[byte] = static_cast<int8_t>((byte & 0x40) ? -(byte & 0x3F) : (byte & 0x3F));
  return steps;
}();

// Reads a stored section at the serializer's position and decodes every entry once, checking
// each before anything uses them: the section's first and last handle and its count are set,
// the entries go to entries when kept, and reading restarts. A damaged section is left empty.
template <bool kKeep>
Status read_section(MapSection* section, Serializer* serializer, MapEntries* entries) {
  uint8_t* bytes = section->bytes;
  Status status = serializer->readRaw(bytes, 2);
  if (status != StatusOk) return status;
  // The stored length counts its own two bytes but not the check value. Reading that many bytes
  // more therefore takes in the entries and the two check bytes: a length of 10 leaves 8 bytes of
  // entries and 2 of check value.
  const int32_t stored_length = (int32_t{bytes[0]} << 8) | bytes[1];
  // The range is tested before the length is used to size the next read into the buffer.
  if (stored_length < kMapSectionEmptyLength || stored_length > kMapSectionMaxLength) return StatusBadRecordLength;
  status = serializer->readRaw(bytes + 2, stored_length);
  if (status != StatusOk) return status;
  const int32_t length = stored_length;
  section->length = length;
  if (stored_check_values_verified()) {
    const uint16_t stored = static_cast<uint16_t>((bytes[length] << 8) | bytes[length + 1]);
    if (stored != section->computedCheckValue()) return StatusValueMismatch;
  }
  int32_t count = 0;
  uint64_t handle = 0;
  int64_t position = 0;
  uint64_t first = 0;
  status = StatusOk;
  // An entry takes two bytes at least, so the entries of a section never pass
  // kMaxSectionEntries, and a last byte alone is no entry.
  static_assert(2 * kMaxSectionEntries >= kMapSectionMaxLength - kMapSectionEmptyLength);
  const uint8_t* at = bytes + kMapSectionEmptyLength;
  const uint8_t* const end = bytes + length;
  while (end - at >= 2) {
    // A dense map's entry is two bytes, one a number: decoded here as decode_entry would, two
    // entries at a time where four such bytes follow. A position outside 0..2^31 - 1 sets a
    // bit above the largest in the two positions' union.
    if (end - at >= 4 && ((at[0] | at[1] | at[2] | at[3]) & 0x80) == 0) {
      // The middle position is kept apart because it belongs to the first entry of the pair and
      // must be in range itself, even when the second step would bring the position back into it.
      const int64_t middle_position = position + kOneBytePositionSteps[at[1]];
      const int64_t next_position = middle_position + kOneBytePositionSteps[at[3]];
      // A negative position turns into a huge unsigned number, so a single comparison catches both
      // ends of the range for both entries.
      if ((static_cast<uint64_t>(middle_position) | static_cast<uint64_t>(next_position)) >
          static_cast<uint64_t>(kLargestPosition)) {
        status = StatusBadRecordLength;
        break;
      }
      const uint64_t middle_handle = handle + at[0];
      handle = middle_handle + at[2];
      position = next_position;
      at += 4;
      if constexpr (kKeep) {
        entries->handles[count] = middle_handle;
        entries->positions[count] = static_cast<int32_t>(middle_position);
        entries->handles[count + 1] = handle;
        entries->positions[count + 1] = static_cast<int32_t>(position);
      }
      if constexpr (!kKeep) {
        // The first handle is noted here when entries are not kept; otherwise it is taken from
        // entries->handles[0] after the loop, which spares this test for each entry.
        if (count == 0) first = middle_handle;
      }
      count += 2;
      continue;
    }
    const unsigned handle_byte = at[0];
    const unsigned position_byte = at[1];
    if (((handle_byte | position_byte) & 0x80) == 0) [[likely]] {
      const int64_t next_position = position + kOneBytePositionSteps[position_byte];
      if (static_cast<uint64_t>(next_position) > static_cast<uint64_t>(kLargestPosition)) {
        status = StatusBadRecordLength;
        break;
      }
      handle += handle_byte;
      position = next_position;
      at += 2;
    } else {
      // At least one of the two numbers is longer than a byte. decode_entry works with an index
      // from the start of the section, so the pointer is converted there and back.
      int32_t index = static_cast<int32_t>(at - bytes);
      if (!decode_entry(bytes, length, &index, &handle, &position)) {
        status = StatusBadRecordLength;
        break;
      }
      at = bytes + index;
    }
    if constexpr (kKeep) {
      entries->handles[count] = handle;
      entries->positions[count] = static_cast<int32_t>(position);
    }
    if constexpr (!kKeep) {
      if (count == 0) first = handle;
    }
    ++count;
  }
  const int32_t index = static_cast<int32_t>(at - bytes);
  // The loop stops when fewer than two bytes remain. A single byte left over cannot be an entry,
  // so the section counts as damaged.
  if (status == StatusOk && index < length) status = StatusBadRecordLength;
  if (count) {
    if constexpr (kKeep) first = entries->handles[0];
    section->firstHandle = first;
    section->lastHandle = handle;
    section->lastPosition = position;
  }
  section->entryCount = count;
  // Entries decoded before the fault are dropped as well: the empty length makes next() report the
  // end at once, and the count of 0 keeps callers from using what was put in entries.
  if (status != StatusOk) {
    section->length = kMapSectionEmptyLength;
    section->entryCount = 0;
  }
  section->startRead();
  return status;
}

}  // namespace

Status MapSection::read(Serializer* serializer) { return read_section<false>(this, serializer, nullptr); }

// Puts the read cursor before the first entry. The cursor fields are separate from lastHandle and
// lastPosition, so reading does not disturb the state that append() works from.
void MapSection::startRead() {
  readIndex = kMapSectionEmptyLength;
  cursorHandle = 0;
  cursorPosition = 0;
}

// Decodes one entry from the cursor. StatusEndOfList covers both a finished section and one where
// startRead() has not been called. On a damaged entry neither the index nor the cursor moves, so
// calling again gives the same error.
Status MapSection::next(uint64_t* handle, int32_t* position) {
  if (readIndex < kMapSectionEmptyLength || readIndex >= length) return StatusEndOfList;
  uint64_t new_handle = cursorHandle;
  int64_t new_position = cursorPosition;
  if (!decode_entry(bytes, length, &readIndex, &new_handle, &new_position)) return StatusBadRecordLength;
  cursorHandle = new_handle;
  cursorPosition = new_position;
  *handle = new_handle;
  *position = static_cast<int32_t>(new_position);
  return StatusOk;
}

// Hands out a pooled section or a new one, started for writing, and returns null when memory runs
// out. The caller owns it until it goes to give_back_map_section or to a node that takes it over.
MapSection* take_map_section() {
  MapSection* section = g_pool_head;
  if (section) {
    g_pool_head = section->poolNext;
    --g_pool_size;
  } else {
    void* memory = object_new(sizeof(MapSection));
    if (!memory) return nullptr;
    section = new (memory) MapSection;
  }
  section->poolNext = nullptr;
  section->startWrite();
  return section;
}

// Null is accepted, so callers may pass a node's buffer without testing it. A section is kept
// while the pool is below its limit and freed otherwise.
void give_back_map_section(MapSection* section) {
  if (!section) return;
  if (g_pool_size < g_map_section_pool_limit) {
    section->poolNext = g_pool_head;
    g_pool_head = section;
    ++g_pool_size;
    return;
  }
  object_delete(section);
}

int map_section_pool_size() { return g_pool_size; }

// Frees the pooled sections and restores the default limit. Sections in use are not on this list
// and are unaffected.
void reset_object_map_state() {
  while (g_pool_head) {
    // The link is read before the section holding it is freed.
    MapSection* next = g_pool_head->poolNext;
    object_delete(g_pool_head);
    g_pool_head = next;
  }
  g_pool_size = 0;
  g_map_section_pool_limit = kDefaultPoolLimit;
}
TR_REGISTER_STATE_RESET(reset_object_map_state, kResetRankDataModel + 1)

// ---- Changed-handle list ------------------------------------------------------------------

ChangedHandleList::ChangedHandleList() : records_(sizeof(ChangedHandle), kChangedRecordsPerChunk + 1) {
  std::memset(heads_, 0, sizeof heads_);
  std::memset(tails_, 0, sizeof tails_);
}

ChangedHandleList::~ChangedHandleList() { clearMarks(); }

void ChangedHandleList::clearMarks() {
  // sort() takes the marks off as it goes, so after it the ids are not touched here. Until then
  // the ids in the list must stay alive, as both functions write to their flags.
  if (sorted_) return;
  ChunkedListIterator it(&records_);
  for (Status s = it.start(); s == StatusOk; s = it.next()) {
    auto* record = static_cast<ChangedHandle*>(it.current());
    if (record->id) record->id->flags &= static_cast<uint16_t>(~kIdInChangedList);
  }
}

void ChangedHandleList::clear() {
  clearMarks();
  records_.clear();
  sortedHead_ = nullptr;
  sorted_ = false;
  ascending_ = true;
  lastHandle_ = 0;
}

// Appends a copy of the record and keeps track of whether handles have come in ascending order.
// The sorted state is dropped, so sort() must run again before the links are followed.
Status ChangedHandleList::add(const ChangedHandle& record) {
  ChangedHandle copy = record;
  copy.link = nullptr;
  const Status status = records_.append(&copy);
  if (status != StatusOk) return status;
  // The first record has nothing to compare with. Equal handles still count as ascending, and one
  // step down clears the flag until clear() is called.
  if (records_.count() > 1 && copy.handle() < lastHandle_) ascending_ = false;
  lastHandle_ = copy.handle();
  sorted_ = false;
  sortedHead_ = nullptr;
  return StatusOk;
}

Status ChangedHandleList::add(IdEntry* id, int32_t position) {
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  // The handle comes from the end of the forwarding chain, while the record and the mark keep the
  // id that was passed in, so that clearing later reaches the same entry that was marked.
  const Handle64 handle = id_entry_handle(final_id_entry(id));
  ChangedHandle record;
  record.id = id;
  record.handleLow = handle.lowWord();
  record.handleHigh = handle.highWord();
  record.position = position;
  const Status status = add(record);
  // Marked after the record is in the list; an id marked without a record would not be found again
  // when the marks are cleared.
  if (status == StatusOk) id->flags |= kIdInChangedList;
  return status;
}

namespace {

// The byte of a handle that radix pass `pass` (0..7) sorts on.
inline unsigned handle_byte(const ChangedHandle* record, int pass) {
  return static_cast<unsigned>(record->handle() >> (8 * pass)) & 0xFF;
}

}  // namespace

void ChangedHandleList::sort() {
  if (ascending_) {
    // Added in handle order already: the records are linked as they stand.
    ChangedHandle* head = nullptr;
    ChangedHandle* tail = nullptr;
    ChunkedListIterator it(&records_);
    for (Status s = it.start(); s == StatusOk; s = it.next()) {
      // Nothing is moved in storage: sorting sets the link fields and leaves the records in the
      // order they were added.
      auto* record = static_cast<ChangedHandle*>(it.current());
      if (record->id) record->id->flags &= static_cast<uint16_t>(~kIdInChangedList);
      record->link = nullptr;
      if (tail) tail->link = record;
      else head = record;
      tail = record;
    }
    sortedHead_ = head;
    sorted_ = true;
    return;
  }
  // A radix sort from the lowest byte up, which keeps records with equal bytes in their earlier
  // order. Handles 0201, 0102, 0101 (hex) become 0201, 0101, 0102 after the first pass and 0101,
  // 0102, 0201 after the second. Records with the same handle stay in the order they were added.
  std::memset(heads_, 0, sizeof heads_);
  std::memset(tails_, 0, sizeof tails_);
  uint64_t all_bits = 0;
  // The first pass distributes by the lowest byte in the order the records were added.
  ChunkedListIterator it(&records_);
  for (Status s = it.start(); s == StatusOk; s = it.next()) {
    auto* record = static_cast<ChangedHandle*>(it.current());
    if (record->id) record->id->flags &= static_cast<uint16_t>(~kIdInChangedList);
    record->link = nullptr;
    // Collects the bits used by the handles so that passes over high bytes that are zero
    // throughout can be left out: with 0303 (hex) collected, two passes are enough.
    all_bits |= record->handle();
    const unsigned b = handle_byte(record, 0);
    if (tails_[b]) tails_[b]->link = record;
    else heads_[b] = record;
    tails_[b] = record;
  }
  ChangedHandle* list = nullptr;
  for (int pass = 1;; ++pass) {
    // Concatenates the buckets 0..255 into one list.
    ChangedHandle* head = nullptr;
    ChangedHandle* tail = nullptr;
    for (int b = 0; b < 256; ++b) {
      if (!heads_[b]) continue;
      if (tail) tail->link = heads_[b];
      else head = heads_[b];
      tail = tails_[b];
      // The buckets are emptied as they are joined, ready for the next pass to fill.
      heads_[b] = tails_[b] = nullptr;
    }
    if (tail) tail->link = nullptr;
    list = head;
    // No record has a bit at or above this pass's byte: the order is final.
    if (pass == 8 || (all_bits >> (8 * pass)) == 0) break;
    for (ChangedHandle* record = list; record;) {
      // The following record is fetched before the link is cleared, because the link is reused for
      // the bucket.
      ChangedHandle* next = record->link;
      record->link = nullptr;
      const unsigned b = handle_byte(record, pass);
      if (tails_[b]) tails_[b]->link = record;
      else heads_[b] = record;
      tails_[b] = record;
      record = next;
    }
  }
  sortedHead_ = list;
  sorted_ = true;
}

// ---- Section list -------------------------------------------------------------------------

SectionList::SectionList(Serializer* serializer, int load)
    : serializer_(serializer), load_(load), changes_(sizeof(ChangedHandle), kChangedRecordsPerChunk + 1) {}

SectionList::~SectionList() { reset(); }

// The node owns its buffer, which returns to the pool, while the node's own memory is freed.
void SectionList::freeNode(SectionNode* node) {
  give_back_map_section(node->buffer);
  node->~SectionNode();
  object_delete(node);
}

// Drops the nodes and the pending changes; the serializer and the load setting remain, so the list
// can be filled again.
void SectionList::reset() {
  for (SectionNode* node = head_; node;) {
    SectionNode* next = node->next;
    freeNode(node);
    node = next;
  }
  head_ = tail_ = nullptr;
  changes_.clear();
}

int SectionList::nodeCount() const {
  int n = 0;
  for (const SectionNode* node = head_; node; node = node->next) ++n;
  return n;
}

// Appends a node for a section that stands at position in the stream. The section stays the
// caller's: with load_ set its contents are copied into a buffer of the node's own, otherwise just
// its place, size and handle range are kept and loadNode reads it when needed. Nodes must be added
// in handle order, since merge goes through them from head to tail.
Status SectionList::addNode(const MapSection& section, int32_t position) {
  void* memory = object_new(sizeof(SectionNode));
  if (!memory) return StatusOutOfMemory;
  auto* node = new (memory) SectionNode;
  node->position = position;
  node->size = section.storedSize();
  node->firstHandle = section.firstHandle;
  node->lastHandle = section.lastHandle;
  // stored is 1 while the contents have to be fetched from the stream and 0 once buffer holds
  // them.
  node->stored = 1;
  if (load_) {
    MapSection* copy = take_map_section();
    if (!copy) {
      object_delete(node);
      return StatusOutOfMemory;
    }
    std::memcpy(copy->bytes, section.bytes, static_cast<size_t>(section.storedSize()));
    copy->length = section.length;
    copy->firstHandle = section.firstHandle;
    copy->lastHandle = section.lastHandle;
    copy->entryCount = section.entryCount;
    node->buffer = copy;
    node->stored = 0;
  }
  if (tail_) tail_->next = node;
  else head_ = node;
  tail_ = node;
  return StatusOk;
}

// Makes sure the node's entries are in memory. The stream is put back where it was even after a
// failed read, and the node takes the new section only on success, so a failure leaves it as it
// was.
Status SectionList::loadNode(SectionNode* node) {
  if (!node->stored && node->buffer) return StatusOk;
  if (!serializer_) return StatusStreamError;
  MapSection* section = take_map_section();
  if (!section) return StatusOutOfMemory;
  const int32_t back = serializer_->tell();
  Status status = serializer_->seek(node->position, 0);
  if (status == StatusOk) status = section->read(serializer_);
  const Status back_status = serializer_->seek(back, 0);
  // An error from reading outranks one from moving back.
  if (status == StatusOk) status = back_status;
  if (status != StatusOk) {
    give_back_map_section(section);
    return status;
  }
  give_back_map_section(node->buffer);
  node->buffer = section;
  node->stored = 0;
  return StatusOk;
}

// Changes the stream and the load setting, then fetches the contents of nodes that lack them. With
// load 0 nothing is released: buffers already held stay. On failure the nodes loaded so far keep
// their contents and the new settings stand.
Status SectionList::reload(Serializer* serializer, int load) {
  serializer_ = serializer;
  load_ = load;
  if (!load) return StatusOk;
  for (SectionNode* node = head_; node; node = node->next) {
    const Status status = loadNode(node);
    if (status != StatusOk) {
      check_call_result("loadNode(node)", __FILE__, __LINE__, status_text(status));
      return status;
    }
  }
  return StatusOk;
}

// Notes a change for merge() to apply: a position other than 0 adds or replaces the handle's
// entry, and 0 drops it. Changes have to come in ascending handle order, as merge() reports and
// skips one that does not ascend.
Status SectionList::addChangedHandle(const Handle64& handle, int32_t position) {
  ChangedHandle record;
  record.handleLow = handle.lowWord();
  record.handleHigh = handle.highWord();
  record.position = position;
  return changes_.append(&record);
}

// Position 0 asks merge() to take the id's entry out of the map.
Status SectionList::add_changed(IdEntry* id) { return add_changed(id, 0); }

Status SectionList::add_changed(IdEntry* id, int32_t position) {
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  return addChangedHandle(id_entry_handle(final_id_entry(id)), position);
}

Handle64 SectionList::last_handle() const {
  // An empty list gives a default Handle64; otherwise the tail holds the highest handle, as the
  // nodes are in ascending order.
  if (!tail_) return Handle64();
  return Handle64(static_cast<uint32_t>(tail_->lastHandle >> 32), static_cast<uint32_t>(tail_->lastHandle));
}

// Writes the section at the stream's current position and makes the node describe it. The section
// is taken over even when writing fails: it becomes the node's buffer or goes back to the pool, so
// the caller must replace its pointer afterwards.
Status SectionList::writeInto(SectionNode* node, MapSection* section) {
  node->position = serializer_->tell();
  const Status status = section->write(serializer_);
  node->size = section->storedSize();
  node->firstHandle = section->firstHandle;
  node->lastHandle = section->lastHandle;
  // When a node is rewritten unchanged, section is its own buffer, and giving that back here would
  // put a section still in use into the pool.
  if (node->buffer != section) give_back_map_section(node->buffer);
  node->buffer = nullptr;
  if (load_) {
    section->startRead();
    node->buffer = section;
    node->stored = 0;
  } else {
    give_back_map_section(section);
    node->stored = 1;
  }
  return status;
}

// Rewrites the whole map from the stream's current position, with the ascending changes worked
// into the ordered entries. Untouched nodes are written again as they are, changed ones are
// rebuilt in a scratch section, and an overfull one is split by new nodes. start and size receive
// the place and length of the result, and records of dropped entries are released to allocator if
// there is one.
Status SectionList::merge(FreeSpace* allocator, int32_t* start, int32_t* size) {
  if (start) *start = 0;
  if (size) *size = 0;
  if (!serializer_) {
    report_assertion("serializer_", __FILE__, __LINE__);
    return StatusStreamError;
  }
  const int32_t begin = serializer_->tell();
  if (start) *start = begin;
  // Every section is read before any is written, since the map may be written over them.
  for (SectionNode* node = head_; node; node = node->next) {
    const Status status = loadNode(node);
    if (status != StatusOk) return status;
  }

  ChunkedListIterator changes(&changes_);
  const ChangedHandle* change = changes.start() == StatusOk ? static_cast<ChangedHandle*>(changes.current()) : nullptr;
  // Moves past the current change; a following change whose handle does not ascend is
  // reported and skipped.
  auto take_change = [&] {
    const uint64_t taken = change->handle();
    for (;;) {
      change = changes.next() == StatusOk ? static_cast<ChangedHandle*>(changes.current()) : nullptr;
      if (!change || change->handle() > taken) return;
      report_assertion("changes in ascending handle order", __FILE__, __LINE__);
    }
  };

  Status failure = StatusOk;
  // Keeps the first error; later ones do not replace it.
  auto note = [&failure](Status status) {
    if (failure == StatusOk && status != StatusOk) failure = status;
  };
  MapSection* scratch = take_map_section();
  if (!scratch) return StatusOutOfMemory;

  // previous is the node before the one being merged (the last node once past them all).
  SectionNode* previous = nullptr;
  // Writes the full scratch section as a new node before `before` and starts a new scratch.
  auto flush_before = [&](SectionNode* before) -> bool {
    // The node and the next scratch are both obtained before anything is written, so running out
    // of memory leaves the list and the scratch intact. A failed write still returns true and is
    // found through failure.
    void* memory = object_new(sizeof(SectionNode));
    MapSection* fresh = take_map_section();
    if (!memory || !fresh) {
      if (memory) object_delete(memory);
      give_back_map_section(fresh);
      note(StatusOutOfMemory);
      return false;
    }
    auto* node = new (memory) SectionNode;
    note(writeInto(node, scratch));
    node->next = before;
    if (previous) previous->next = node;
    else head_ = node;
    if (!before) tail_ = node;
    previous = node;
    // The old scratch now belongs to the node or to the pool, so it must not be filled further.
    scratch = fresh;
    return true;
  };
  auto emit = [&](SectionNode* before, uint64_t handle, int32_t position) -> bool {
    // A refused append means the section is full. It is written out as a node of its own and the
    // entry is tried again in the fresh section.
    if (scratch->append(handle, position) == StatusOk) return true;
    if (!flush_before(before)) return false;
    return scratch->append(handle, position) == StatusOk;
  };

  SectionNode* node = head_;
  while (node && failure == StatusOk) {
    SectionNode* following = node->next;
    // Changes up to a node's last handle belong to it, including those in the gap before its
    // first. With nodes for 10..20 and 30..40, a change for 25 leaves the first node as it is and
    // goes into the second.
    if (!change || change->handle() > node->lastHandle) {
      note(writeInto(node, node->buffer));
      previous = node;
      node = following;
      continue;
    }
    scratch->startWrite();
    MapSection* entries = node->buffer;
    entries->startRead();
    uint64_t handle = 0;
    int32_t position = 0;
    Status entry_status = entries->next(&handle, &position);
    bool ok = true;
    // Merges two ordered sequences. Entries 10 at 100, 20 at 200, 30 at 300 with changes 20 to 0
    // and 25 to 250: 10 is copied, 20 is released and left out, 25 is inserted and 30 is copied.
    // The loop goes on after the entries end while changes for this node remain.
    while (ok && (entry_status == StatusOk || (change && change->handle() <= node->lastHandle))) {
      const bool change_first = change && change->handle() <= node->lastHandle &&
                                (entry_status != StatusOk || change->handle() <= handle);
      // The entry is copied before a change with a higher handle; on equal handles the change goes
      // first, so that it can replace the entry.
      if (!change_first) {
        ok = emit(node, handle, position);
        entry_status = entries->next(&handle, &position);
        continue;
      }
      if (entry_status == StatusOk && change->handle() == handle) {
        // position is still the entry's old one here, so it must be released before next()
        // overwrites it. A change to another position does not release the old one.
        if (change->position == 0 && allocator) note(allocator->release(position));
        // Passes over the old entry, which the change replaces or drops; without this it would be
        // copied behind the change.
        entry_status = entries->next(&handle, &position);
      }
      if (change->position != 0) ok = emit(node, change->handle(), change->position);
      take_change();
    }
    // StatusEndOfList is the normal end of a section; other results mean it could not be decoded
    // to its end.
    if (entry_status != StatusOk && entry_status != StatusEndOfList) note(entry_status);
    if (!ok || failure != StatusOk) break;
    if (scratch->entryCount == 0) {
      // Every entry was dropped: the node goes.
      if (previous) previous->next = following;
      else head_ = following;
      if (tail_ == node) tail_ = previous;
      freeNode(node);
    } else {
      MapSection* fresh = take_map_section();
      if (!fresh) {
        note(StatusOutOfMemory);
        break;
      }
      // The node's old buffer is given back inside writeInto, which is possible now that its
      // entries have been read.
      note(writeInto(node, scratch));
      scratch = fresh;
      previous = node;
    }
    node = following;
  }

  // Changes beyond the last node become new nodes at the end; one without a record is skipped.
  if (failure == StatusOk) {
    // The nodes from here on are linked behind the tail, and flush_before(nullptr) moves the tail
    // along with them.
    previous = tail_;
    scratch->startWrite();
    while (change && failure == StatusOk) {
      if (change->position != 0 && !emit(nullptr, change->handle(), change->position)) break;
      take_change();
    }
    if (failure == StatusOk && scratch->entryCount > 0) flush_before(nullptr);
  }
  // The map ends with an empty section, which is where read_object_map stops. It is left out after
  // a failure.
  scratch->startWrite();
  if (failure == StatusOk) note(scratch->write(serializer_));
  give_back_map_section(scratch);
  if (size) *size = serializer_->tell() - begin;
  // The changes are dropped after a failure too, so a caller that wants to repeat the merge has to
  // add them again.
  changes_.clear();
  return failure;
}

// ---- Reading and writing the map ----------------------------------------------------------

Status write_object_map(Serializer* serializer, ChangedHandleList* sorted, SectionList* sections) {
  if (!serializer || !sorted) {
    report_assertion("serializer && sorted", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  // The loop below follows the link fields, which are valid after sort() alone, so an unsorted
  // list is reported and then sorted.
  if (!sorted->isSorted()) {
    report_assertion("sorted->isSorted()", __FILE__, __LINE__);
    sorted->sort();
  }
  MapSection* section = take_map_section();
  if (!section) return StatusOutOfMemory;
  Status status = StatusOk;
  // The position is taken before writing, because that is where the node must later find its
  // section. Errors go to the shared status, which ends the loop over the records.
  auto write_section = [&]() {
    const int32_t position = serializer->tell();
    status = section->write(serializer);
    if (status == StatusOk && sections) status = sections->addNode(*section, position);
  };
  bool have_previous = false;
  uint64_t previous = 0;
  for (const ChangedHandle* record = sorted->first(); record && status == StatusOk; record = record->link) {
    const uint64_t handle = record->handle();
    // Handles must ascend strictly. Of records with the same handle the first in the list is
    // written and the others are reported and skipped.
    if (handle == 0 || (have_previous && handle <= previous)) {
      report_assertion("map handles not null and ascending", __FILE__, __LINE__);
      continue;
    }
    if (record->position < 0) {
      report_assertion("record position not negative", __FILE__, __LINE__);
      continue;
    }
    have_previous = true;
    previous = handle;
    // A full section is written, emptied and given the same record again, so the section is never
    // empty after a record was accepted.
    if (section->append(handle, record->position) == StatusOk) continue;
    write_section();
    section->startWrite();
    section->append(handle, record->position);
  }
  if (status == StatusOk) {
    if (section->isEmpty()) {
      report_assertion("object map with entries", __FILE__, __LINE__);
      // With no entries one empty section is both the map and its end mark. No node is added for
      // it.
      status = section->write(serializer);
    } else {
      write_section();
      if (status == StatusOk) {
        // The closing empty section, written straight to the stream so that the section list gets
        // no node for it.
        section->startWrite();
        status = section->write(serializer);
      }
    }
  }
  give_back_map_section(section);
  return status;
}

namespace {

// The entry of a map's handle takes the record's position unless its object is in memory.
// False for an entry whose forwarding does not end.
inline bool place_map_entry(IdEntry* entry, int32_t position) {
  IdEntry* final_entry = (entry->flags & kIdForwarded) ? final_id_entry(entry) : entry;
  if (!final_entry) return false;
  const uint16_t flags = final_entry->flags;
  // An object already in memory keeps its pointer, which the position would otherwise overwrite.
  if ((flags & kIdResident) && final_entry->target) return true;
  final_entry->flags = static_cast<uint16_t>((flags & ~(kIdStorageMask | kIdResident)) | kIdStateInFile);
  // The position is kept in the pointer field itself, so the storage bits in flags must be tested
  // before target is used as an address.
  final_entry->target = reinterpret_cast<void*>(static_cast<intptr_t>(position));
  return true;
}

// Adds and places a section's entries one at a time, for a table that held entries before the
// map (one of them may forward without end, which ends the section where it stands).
Status place_entries_in_turn(HandleTable* table, const MapEntries& entries, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t handle = entries.handles[i];
    // Differences start from 0, so a leading difference of 0 gives a null handle, which is
    // refused. Entries placed before an error remain in the table.
    if (handle == 0) return StatusNullHandle;
    IdEntry* entry = nullptr;
    const Status status =
        table->find_or_add(&entry, Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle)));
    if (status != StatusOk) return status;
    if (!place_map_entry(entry, entries.positions[i])) return StatusHandleMismatch;
  }
  return StatusOk;
}

// The same for a table that was empty before the map: the handles go to the table in one call
// that places each entry as it is found. Every entry of such a table was made by this read, so
// none forwards or holds an object.
Status place_entries_at_once(HandleTable* table, const MapEntries& entries, int32_t count) {
  // The entries come in index order, one for each index: the positions are taken in turn.
  const int32_t* position = entries.positions;
  return table->find_or_add_each(entries.handles, count, nullptr, [&position](int32_t, IdEntry* entry) {
    entry->flags = static_cast<uint16_t>((entry->flags & ~(kIdStorageMask | kIdResident)) | kIdStateInFile);
    entry->target = reinterpret_cast<void*>(static_cast<intptr_t>(*position++));
  });
}

}  // namespace

// Reads sections until the empty one, placing their entries in the table and, if sections is
// given, adding a node for each. The stream is then just behind the end mark. After an error, what
// earlier sections placed in the table and the list stays there.
Status read_object_map(HandleTable* table, Serializer* serializer, SectionList* sections) {
  if (!table || !serializer) {
    report_assertion("table && serializer", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  MapSection* section = take_map_section();
  if (!section) return StatusOutOfMemory;
  // Asked once, before the first section: the count grows with the map, but entries added by this
  // read do not call for the careful way of placing.
  const bool fresh_table = table->count() == 0;
  MapEntries entries;
  Status status = StatusOk;
  for (;;) {
    // Taken before the read moves the stream, since the node needs the section's start.
    const int32_t position = serializer->tell();
    status = read_section<true>(section, serializer, &entries);
    if (status != StatusOk || section->isEmpty()) break;
    status = fresh_table ? place_entries_at_once(table, entries, section->entryCount)
                         : place_entries_in_turn(table, entries, section->entryCount);
    if (status != StatusOk) break;
    status = sections ? sections->addNode(*section, position) : StatusOk;
    if (status != StatusOk) break;
  }
  give_back_map_section(section);
  return status;
}

}  // namespace tracery
