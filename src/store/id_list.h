#pragma once
// IdList: the (id, reference kind) pairs in which the serializers collect the references of
// the objects they file, first in first out, kept in chunks of 256 pairs. The list remembers
// whether an owning reference (kind 0x20 or 0x30) was ever added, which tells a collector that
// the objects it gathered own further objects.
//
// While a drawing is saved, lists are made and emptied for every object; chunks then go to a
// process-wide free list for reuse instead of back to memory (set_id_list_chunk_recycling), and
// free_recycled_id_list_chunks gives them back afterwards.
#include <cstdint>

#include "store/chunked_list.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

// Reference kinds: each has its own transfer in the serializers, which keep the kind beside
// the id when they collect references.
inline constexpr int kReferenceOwningWeak = 0x20;
inline constexpr int kReferenceOwningStrong = 0x30;
inline constexpr int kReferenceWeak = 0x40;  // the owner reference of every object header
inline constexpr int kReferenceStrong = 0x50;

inline constexpr int kIdListChunkElements = 256;

class IdListIterator;

class IdList : private ChunkedList {
 public:
  IdList();
  ~IdList() override;

  // Appends a pair (only the low 8 bits of the kind are kept): 0, or 6 when out of memory.
  Status add(ObjectId id, int kind);
  // Removes the first pair into the out values (either may be null): 0, or 40 when empty.
  Status take(ObjectId* out_id, int* out_kind);
  // Moves every pair of other behind this list's, keeping their order; other is left empty with
  // its flag clear, and this list's flag is set when either flag was. Appending a list to
  // itself is refused with 3.
  Status append(IdList* other);
  // Exchanges pairs and flags with other.
  void swap(IdList* other);
  // Removes every pair and clears the flag.
  void clear();

  using ChunkedList::count;
  using ChunkedList::isEmpty;
  // Set once a pair of kind 0x20 or 0x30 has been added.
  bool hasOwningReference() const { return has_owning_; }
  // Whether the list is as clear leaves it: no chunk and the flag clear.
  bool cleared() const { return !headChunk() && !has_owning_; }

 private:
  friend class IdListIterator;

  ListChunk* makeChunk() override;
  void deleteChunk(ListChunk* chunk) override;

  bool has_owning_ = false;
};

// Walks a list from its first pair to its last without changing it.
class IdListIterator {
 public:
  explicit IdListIterator(const IdList* list);
  // The first pair: 0, or 40 for an empty list.
  Status start();
  // The following pair: 0, or 40 past the last.
  Status step();
  // The current pair into the out values (either may be null): 0 when there is one, else 40.
  Status current(ObjectId* out_id, int* out_kind) const;
  bool done() const;

 private:
  ChunkedListIterator walk_;
};

// While on, emptied chunks of every id list are kept on the process-wide free list and reused;
// turning it off keeps what is on the list until it is freed. The save turns it on and off.
extern int g_id_list_chunk_recycling;
void set_id_list_chunk_recycling(int on);
// Frees every chunk on the free list.
void free_recycled_id_list_chunks();
// Chunks on the free list now.
int recycled_id_list_chunk_count();
// Frees the free list and turns recycling off, as at start-up.
void reset_id_list_state();

}  // namespace tracery
