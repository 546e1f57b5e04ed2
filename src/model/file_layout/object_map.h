#pragma once
// The object map of a drawing file: for every object its handle and the position of its record.
// Opening a drawing reads the map into the handle table with entries that are not yet loaded and
// point at their records (each object is read on first use of its id); a full save writes the
// map anew from the sorted (handle, position) pairs of the records it wrote; a partial save
// merges the handles that changed into the sections it read.
//
// A map is a run of sections and ends with an empty one. A section, as stored:
//   0      2      length L, big-endian: bytes from offset 0 to the end of the entries (2..2048)
//   2      L - 2  entries
//   L      2      16-bit check value over the L bytes from offset 0, high byte first
// An entry is the handle as the unsigned difference from the previous entry's handle, then the
// record position as the signed difference from the previous entry's position; the first entry
// of a section counts from handle 0 and position 0. Both numbers are cut into 7-bit groups,
// least significant first, one group a byte, with 0x80 on every byte that another follows. The
// position's last byte carries the sign in bit 0x40; when its top group already uses that bit a
// further byte with group 0 carries the sign. A section takes no further entry once L has
// reached 2032, so that the longest entry (10 + 6 bytes) still fits.
//
// Readers are bounded: every number is decoded within its section, and a section's length is
// checked before its bytes are read. Reading is linear in the bytes of the map.
#include <cstdint>

#include "store/handle64.h"
#include "store/chunked_list.h"
#include "store/status.h"

namespace tracery {

class FreeSpace;
class HandleTable;
class Serializer;
struct IdEntry;

// ---- Number coding ------------------------------------------------------------------------

inline constexpr int kMaxHandleCodeBytes = 10;   // 64 bits in 7-bit groups
inline constexpr int kMaxPositionCodeBytes = 6;  // 5 groups of a 32-bit magnitude and the sign byte

// Codes a handle difference into out (room for kMaxHandleCodeBytes); the bytes used.
int encode_handle_difference(uint64_t difference, uint8_t* out);
// Codes a position difference (|difference| below 2^35) into out (room for
// kMaxPositionCodeBytes); the bytes used.
int encode_position_difference(int64_t difference, uint8_t* out);
// Decodes from at most available bytes: the bytes used, or 0 when the number is cut off by the
// end of the data or longer than its coding allows.
int decode_handle_difference(const uint8_t* data, int32_t available, uint64_t* difference);
int decode_position_difference(const uint8_t* data, int32_t available, int64_t* difference);

// ---- Sections -----------------------------------------------------------------------------

inline constexpr int32_t kMapSectionEmptyLength = 2;
inline constexpr int32_t kMapSectionFullLength = 2032;
inline constexpr int32_t kMapSectionMaxLength = 2048;

// One section in memory: the stored bytes with their check value, and the state of writing or
// reading its entries.
struct MapSection {
  uint8_t bytes[kMapSectionMaxLength + 2];
  int32_t length;      // L
  int32_t readIndex;   // -1 while writing; the next entry's offset while reading
  uint64_t firstHandle;  // of the entries held
  uint64_t lastHandle;
  int64_t lastPosition;
  int32_t entryCount;
  uint64_t cursorHandle;  // the entry read last
  int64_t cursorPosition;
  MapSection* poolNext;

  // Empty, for writing.
  void startWrite();
  bool isEmpty() const { return length <= kMapSectionEmptyLength; }
  bool isFull() const { return length >= kMapSectionFullLength; }
  // Appends an entry: 0, or 40 when the section is full. Positions lie in 0..2^31 - 1.
  Status append(uint64_t handle, int32_t position);
  // Stores the length prefix and the check value into the bytes.
  void seal();
  // The bytes of the stored form: L + 2.
  int32_t storedSize() const { return length + 2; }
  // Seals the section and writes its stored form at the serializer's position: the status.
  Status write(Serializer* serializer);
  // Reads a stored section at the serializer's position, checks every entry and starts reading
  // them: 67 for a length outside 2..2048 or a damaged entry, 65 for a check value that differs
  // (only with the verification switch), or the serializer's failure.
  Status read(Serializer* serializer);
  // Restarts reading the entries of the bytes held.
  void startRead();
  // The next entry: 0, 40 when there is none, 67 when an entry is cut off, overlong or places a
  // record outside 0..2^31 - 1.
  Status next(uint64_t* handle, int32_t* position);
  // The check value of the first L bytes.
  uint16_t computedCheckValue() const;
};

// Section buffers come from a process-wide pool that keeps at most g_map_section_pool_limit
// free buffers. take_map_section gives null when out of memory.
extern int g_map_section_pool_limit;
MapSection* take_map_section();
void give_back_map_section(MapSection* section);
// Free buffers held by the pool.
int map_section_pool_size();
// Frees the pool's buffers and restores the pool limit.
void reset_object_map_state();

// ---- Changed-handle list ------------------------------------------------------------------

// One record of the changed-handle list: a handle and the position of its record (0 when the
// object has no record any more). link chains the records in ascending order once sorted.
struct ChangedHandle {
  IdEntry* id = nullptr;  // null for a pair given without an id
  ChangedHandle* link = nullptr;
  uint32_t handleLow = 0;
  uint32_t handleHigh = 0;
  int32_t position = 0;

  uint64_t handle() const { return (uint64_t{handleHigh} << 32) | handleLow; }
};

inline constexpr int kChangedRecordsPerChunk = 4096;

// The records a save wrote, in the order they were written, sorted by handle before the map is
// written. Adding an id marks its entry with kIdInChangedList; sorting or discarding the list
// clears the mark again, so the ids' entries must outlive a list that is not sorted.
class ChangedHandleList {
 public:
  ChangedHandleList();
  // Clears the marks of the records not yet sorted.
  ~ChangedHandleList();
  ChangedHandleList(const ChangedHandleList&) = delete;
  ChangedHandleList& operator=(const ChangedHandleList&) = delete;

  // Adds a record as given: 0, or 6 when out of memory. The list is unsorted afterwards.
  Status add(const ChangedHandle& record);
  // Adds an id with its record position under the handle of the entry the id finally forwards
  // to, and marks the id's entry: 0, 15 for a null id, 6 when out of memory.
  Status add(IdEntry* id, int32_t position);
  // Sorts by handle, least significant byte first and stably (records of equal handles keep
  // their order), and clears the marks.
  void sort();
  bool isSorted() const { return sorted_; }
  // The first record in handle order; null when empty or not sorted.
  const ChangedHandle* first() const { return sorted_ ? sortedHead_ : nullptr; }
  long long count() const { return records_.count(); }
  // Drops every record, clearing the marks of those not yet sorted.
  void clear();

 private:
  void clearMarks();

  ChunkedList records_;
  ChangedHandle* heads_[256];
  ChangedHandle* tails_[256];
  ChangedHandle* sortedHead_ = nullptr;
  bool sorted_ = false;
  // Whether the records were added in handle order (the sort then only links them), and the
  // handle added last.
  bool ascending_ = true;
  uint64_t lastHandle_ = 0;
};

// ---- Section list -------------------------------------------------------------------------

// One stored section of the map.
struct SectionNode {
  int32_t position = 0;           // of the stored section in the file
  int32_t size = 0;               // its stored bytes, L + 2
  int stored = 0;                 // 1: the buffer is released; the bytes are in the file
  MapSection* buffer = nullptr;   // the bytes while in memory
  uint64_t firstHandle = 0;
  uint64_t lastHandle = 0;
  uint64_t cursorHandle = 0;
  int32_t cursorPosition = 0;
  SectionNode* next = nullptr;
};

// The sections of a drawing file's map in handle order, and the changes a partial save merges
// into them.
class SectionList {
 public:
  // With load set, the sections added keep their bytes in memory; otherwise only their place.
  SectionList(Serializer* serializer, int load);
  // Frees the nodes, their buffers and the changes.
  ~SectionList();
  SectionList(const SectionList&) = delete;
  SectionList& operator=(const SectionList&) = delete;

  // Takes another serializer; with load set, reads every stored section back into memory (a
  // failure is reported and returned; the serializer's position is kept).
  Status reload(Serializer* serializer, int load);
  // Drops every node and change.
  void reset();
  // A change of an object that no longer has a record.
  Status add_changed(IdEntry* id);
  // A change of an object whose record now lies at position.
  Status add_changed(IdEntry* id, int32_t position);
  // The same by handle, for a caller that holds no id.
  Status addChangedHandle(const Handle64& handle, int32_t position);
  // The last handle of the last node, or the null handle.
  Handle64 last_handle() const;
  // Merges the changes (ascending handles) into the sections and writes the whole map at the
  // serializer's position: a node without changes is written as it is, a node with changes is
  // written merged (split when it overflows, removed when it ends empty), changes beyond the last
  // node become new nodes, and an empty section ends the map. A change without a position drops
  // its handle's entry and gives the record's space back to the allocator (when there is one).
  // *start and *size give the map's place; the changes are emptied. The first failure.
  Status merge(FreeSpace* allocator, int32_t* start, int32_t* size);

  // Adds a node after the last for a section at a position (used by the map's reader and
  // writer). The section's bytes are copied when the list loads. 0, or 6 when out of memory.
  Status addNode(const MapSection& section, int32_t position);
  const SectionNode* firstNode() const { return head_; }
  int nodeCount() const;
  long long changeCount() const { return changes_.count(); }
  Serializer* serializer() const { return serializer_; }
  int loads() const { return load_; }

 private:
  // Makes the node's bytes resident, reading them from the file when stored.
  Status loadNode(SectionNode* node);
  // Writes a section at the serializer's position into the node (which takes the buffer when the
  // list loads; otherwise the buffer is given back). 0 or the serializer's failure.
  Status writeInto(SectionNode* node, MapSection* section);
  void freeNode(SectionNode* node);

  Serializer* serializer_;
  int load_;
  SectionNode* head_ = nullptr;
  SectionNode* tail_ = nullptr;
  ChunkedList changes_;
};

// ---- Reading and writing the map ----------------------------------------------------------

// Writes the map of the sorted list at the serializer's position and adds a node per section to
// the section list when one is given. A list that is not sorted is reported and sorted; a
// record whose handle does not ascend is reported and left out; an empty list is reported and
// written as one empty section. The first failure.
Status write_object_map(Serializer* serializer, ChangedHandleList* sorted, SectionList* sections);

// Reads sections from the serializer's position until an empty one. Each entry's handle is
// added to the table (11 for the null handle, 6 when out of memory) and its final entry becomes
// not yet loaded, with the record position as its target; a handle that occurs twice keeps the
// later position. An entry whose object is resident keeps it. Nodes go to the section list when
// one is given. 67 for a damaged section, 65 for a check value that differs (only with the
// verification switch), or the serializer's failure.
Status read_object_map(HandleTable* table, Serializer* serializer, SectionList* sections);

}  // namespace tracery
