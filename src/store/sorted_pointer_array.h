#pragma once
// The base of the object core's container library: the memory the containers take, the
// comparator convention and binary search they share, the sorted pointer array (a block of
// pointers kept in a caller's order, which splits in halves so that an insertion never moves
// more than one block), the sorted pointer vector, and the progress counter of long passes.
//
// Comparators of the sorted containers take (element, key) and answer exactly -1 when the key
// sorts before the element, 0 when they are equal and 1 when the key sorts after it. Any other
// answer is reported through the status-check report and the search ends as not found.
//
// The paged containers built from these arrays are in store/paged_sorted_array.h.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/base_services.h"
#include "store/status.h"

namespace tracery {

// ---- Memory of the containers -------------------------------------------------------------

// Blocks, nodes and chunks of the containers come from run-time object memory and may be
// null when memory is short; every caller tests the result.
void* container_alloc(size_t size);
void container_free(void* memory);

// Out-of-memory runs of the containers: with n >= 0 the next n container allocations succeed
// and every later one fails; -1 (as at start-up) lets every allocation through.
extern int g_container_allocs_before_failure;
void reset_container_memory_state();

// Makes a container object in container memory; null when out of memory.
template <class T, class... Args>
T* container_new(Args&&... args) {
  void* memory = container_alloc(sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
// The deleting destructor of container objects (virtual destructors reach the right class).
template <class T>
void container_delete(T* object) {
  if (!object) return;
  object->~T();
  container_free(object);
}

// ---- Comparison and search ----------------------------------------------------------------

using SortCompare = int (*)(const void* element, const void* key);
// Filters: the predicate answers non-zero for an element to remove; the release callback, when
// given, receives each removed element.
using ElementPredicate = int (*)(void* element, void* user);
using ElementRelease = void (*)(void* element, void* user);

// Reports a comparator answer other than -1, 0 or 1.
void report_bad_comparison(int answer);

inline bool comparison_is_valid(int answer) { return answer >= -1 && answer <= 1; }

// The outcome of the binary search of the sorted containers.
struct SortedSearch {
  int index;  // the last element that does not sort after the key; -1 when the key sorts
              // before every element, when there is none, or when the search failed
  int equal;  // non-zero when the element at index compares equal to the key
  int valid;  // zero when the comparator gave a bad answer (already reported)
};

// Binary search over count elements: at(i) gives element i, compare(element) the comparator's
// answer for the key. low and high close in with the middle rounded up; an equal answer ends
// the search at once. A search of one element compares once.
template <class At, class Compare>
SortedSearch sorted_search(int count, const At& at, const Compare& compare) {
  if (count <= 0) return {-1, 0, 1};
  int low = 0;
  int high = count - 1;
  while (low < high) {
    int middle = low + (high - low + 1) / 2;
    int answer = compare(at(middle));
    if (answer == 0) return {middle, 1, 1};
    if (answer == -1) {
      high = middle - 1;
    } else if (answer == 1) {
      low = middle;
    } else {
      report_bad_comparison(answer);
      return {-1, 0, 0};
    }
  }
  // Above 0, low was reached by an answer of 1: the key sorts after that element.
  if (low > 0) return {low, 0, 1};
  int answer = compare(at(0));
  if (!comparison_is_valid(answer)) {
    report_bad_comparison(answer);
    return {-1, 0, 0};
  }
  if (answer == -1) return {-1, 0, 1};
  return {0, answer == 0, 1};
}

// Compares a key with the range [first, last] of a sorted run of elements (count of them):
// -1 before first, 1 after last, 0 within. A run of one element compares with it alone. A bad
// answer of the comparator is passed on for the search to report.
inline int compare_range(const void* first, const void* last, int count, const void* key,
                         SortCompare cmp) {
  if (count <= 0) return 0;
  int answer = cmp(first, key);
  if (count == 1 || answer != 1) return answer == 0 ? 0 : answer;
  answer = cmp(last, key);
  if (answer == -1) return 0;
  return answer;
}

// The growth on insert that the sorted containers share: a full block first moves to storage
// larger by extra elements (an extra below 1 is asserted and taken as 1), then insert (block,
// index, element) places the element. Out of memory gives 6 with the block unchanged.
template <class Block, class Element, class Insert>
Status insert_growing_block(Block& block, int index, Element element, int extra, Insert insert) {
  TR_ASSERT(block.count() <= block.capacity());
  if (block.count() >= block.capacity()) {
    if (extra < 1) {
      report_assertion("extra >= 1", __FILE__, __LINE__);
      extra = 1;
    }
    Status grown = block.reserve(block.capacity() + extra);
    if (grown != StatusOk) return grown;
  }
  return insert(block, index, element);
}

// The split of a full block into fresh that the sorted containers share. Fresh must be empty
// with room for the upper count - count / 2 elements and the element, and fits (fresh) must
// hold; the index must lie in 0..count and the element be given (each asserted and refused with
// 151). move (fresh, lower, upper, element) hands the upper elements to fresh and leaves lower
// in the block (it may first copy an element that lies in the block and point element at the
// copy); then insert (block, index, element) places the element in the half that holds index.
template <class Block, class Element, class Fits, class Move, class Insert>
Status split_block_into(Block& block, Block* fresh, int index, Element element, Fits fits,
                        Move move, Insert insert) {
  const int lower = block.count() / 2;
  const int upper = block.count() - lower;
  if (!fresh || fresh->count() != 0 || fresh->capacity() < upper + 1 || !fits(*fresh)) {
    report_assertion("fresh block empty with room for its half", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  if (index < 0 || index > block.count() || !element) {
    report_assertion("0 <= index && index <= count && element != nullptr", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  Status moved = move(*fresh, lower, upper, element);
  if (moved != StatusOk) return moved;
  if (index > lower) return insert(*fresh, index - lower, element);
  return insert(block, index, element);
}

// The split on insert that the sorted containers share. A block with room takes the element at
// index through insert (block, index, element). A full block hands its upper count - count / 2
// elements to a new block of its class, made by makeEmpty with room for capacity elements (and at
// least for that half and the element), through Block::splitInto, which also places the element;
// the new block goes back in *out_new for the caller to link (null when no split happened). A
// block without storage first gets capacity elements (at least 1). An index outside 0..count, a
// null element or no out_new when a split is due are asserted and refused with 151; out of
// memory gives 6 with the block unchanged.
template <class Block, class Element, class Insert>
Status insert_splitting_block(Block& block, Block** out_new, int index, Element element,
                              int capacity, Insert insert) {
  if (out_new) *out_new = nullptr;
  if (block.capacity() == 0) {
    Status made = block.reserve(capacity > 0 ? capacity : 1);
    if (made != StatusOk) return made;
  }
  if (block.count() < block.capacity()) return insert(block, index, element);
  if (index < 0 || index > block.count() || !element) {
    report_assertion("0 <= index && index <= count && element != nullptr", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  if (!out_new) {
    // Nobody to take the new half: splitting would lose elements.
    report_assertion("out_new != nullptr", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  const int needed = block.count() - block.count() / 2 + 1;
  Block* fresh = block.makeEmpty();
  if (!fresh) return StatusOutOfMemory;
  if (fresh->reserve(capacity > needed ? capacity : needed) != StatusOk) {
    container_delete(fresh);
    return StatusOutOfMemory;
  }
  *out_new = fresh;
  return block.splitInto(fresh, index, element);
}

// ---- SortedPointerArray -------------------------------------------------------------------

// Opaque pointers kept in comparator order in one block of capacity slots (none until the
// first insertion). The array does not own what the pointers name. A full array either grows
// (insert_growing) or splits in halves (insert_splitting), handing the upper half to a new
// array of the same class made by makeEmpty; the paged containers are built on the split.
class SortedPointerArray {
 public:
  SortedPointerArray() = default;
  // Frees the block; subclasses that own their elements delete them first.
  virtual ~SortedPointerArray();
  SortedPointerArray(const SortedPointerArray&) = delete;
  SortedPointerArray& operator=(const SortedPointerArray&) = delete;

  // A new empty array of this array's class, with no block; null when out of memory.
  virtual SortedPointerArray* makeEmpty() const;

  int capacity() const { return capacity_; }
  int count() const { return count_; }
  // Element index, or null outside 0..count - 1.
  void* at(int index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }
  void* first() const { return at(0); }
  void* last() const { return at(count_ - 1); }

  // Inserts at index 0..count (count appends), moving the tail up one slot. A full array or an
  // index outside that range is asserted and refused with 151; so is a null element.
  Status insert_at(int index, void* element);
  // As insert_at; a full array first moves to a block larger by extra slots (at least 1).
  // 6 when out of memory, the array unchanged.
  Status insert_growing(int index, void* element, int extra);
  // As insert_at; a full array first splits: a new array of this class with capacity slots
  // (at least enough for its half and the element) takes the upper count - count / 2 elements,
  // and the element goes into the half that holds index (the new array when index is beyond
  // the lower half, at index less the lower half's count). The new array is handed back in
  // *out_new for the caller to link, null when no split happened. An array without a block
  // first gets one of capacity slots. 6 when out of memory, the array unchanged.
  Status insert_splitting(SortedPointerArray** out_new, int index, void* element, int capacity);
  // The element that compares equal to the key, else null.
  void* find(const void* key, SortCompare cmp) const;
  // The index of the last element that does not sort after the key; -1 when the array is
  // empty, every element sorts after the key, or the comparator failed.
  int lower_index(const void* key, SortCompare cmp) const;
  // Inserts behind lower_index, with the element as the key (insert_growing). A failing
  // comparator refuses the insertion with 3.
  Status insert_sorted(void* element, SortCompare cmp, int extra);
  // The same through insert_splitting; an array without a block first gets capacity slots.
  Status insert_sorted_splitting(SortedPointerArray** out_new, void* element, SortCompare cmp,
                                 int capacity);
  // Removes every element for which pred (element, user) is non-zero, handing it to release
  // when given; the rest keep their order. When none is left the block is freed and the
  // result is 1, else 0.
  int remove_if(ElementPredicate pred, ElementRelease release, void* user);

  // Takes element index out and closes the gap (nothing outside 0..count - 1); an emptied
  // array frees its block. The element itself is not released.
  void removeAt(int index);
  // Makes sure of a block of at least capacity slots (the paged containers prepare their
  // splits before they change anything). 6 when out of memory.
  Status reserve(int capacity);
  // The split of a full array into fresh, an empty array with a block that holds the upper
  // half and the element (see insert_splitting). Refused with 151 when fresh does not fit.
  Status splitInto(SortedPointerArray* fresh, int index, void* element);

 protected:
  // Frees the block; count and capacity 0.
  void freeItems();

 private:
  int capacity_ = 0;
  int count_ = 0;
  void** items_ = nullptr;
};

// A new empty SortedPointerArray; null when out of memory. Free it with container_delete.
SortedPointerArray* new_sorted_pointer_array();

// Walks one array from the first element: index -1 when done.
class SortedPointerArrayIterator {
 public:
  explicit SortedPointerArrayIterator(const SortedPointerArray* array) : array_(array) {}
  // Index 0, or -1 for an empty (or missing) array.
  void start();
  // The next element; null and index -1 past the last.
  void* next();
  bool done() const { return index_ < 0; }
  // The element at the index; null when done.
  void* current() const;
  int index() const { return index_; }

 private:
  const SortedPointerArray* array_;
  int index_ = -1;
};

// ---- SortedPointerVector ------------------------------------------------------------------

// A growable array of pointers in the order of a comparison callback that answers like a
// difference (element - key): negative when the key sorts after the element, 0 equal, positive
// when it sorts before. Any sign is accepted. No virtual operations; free() before it goes.
using VectorCompare = int (*)(const void* element, const void* key);

class SortedPointerVector {
 public:
  SortedPointerVector() = default;
  ~SortedPointerVector() { free(); }
  SortedPointerVector(const SortedPointerVector&) = delete;
  SortedPointerVector& operator=(const SortedPointerVector&) = delete;

  // Empty, growing by step slots (at least 1).
  void init(int step);
  // Frees the items; count and capacity 0.
  void free();
  // Inserts behind the last element that does not compare greater than the element; grows by
  // the step. 6 when out of memory (unchanged), 151 for a null element (asserted).
  Status insert(void* element, VectorCompare cmp);
  // The last element that is not greater than the key when it compares equal, else null.
  void* find(const void* key, VectorCompare cmp) const;
  // Removes every element for which pred is non-zero, handing it to release when given, and
  // compacts; an emptied vector frees its items.
  void remove_if(ElementPredicate pred, ElementRelease release, void* user = nullptr);

  int count() const { return count_; }
  int capacity() const { return capacity_; }
  void* at(int index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }

 private:
  // Number of elements that do not compare greater than the key.
  int upperBound(const void* key, VectorCompare cmp) const;

  int step_ = 8;
  int capacity_ = 0;
  int count_ = 0;
  void** items_ = nullptr;
};

// ---- ProgressCounter ----------------------------------------------------------------------

// The percentage shown by a long pass (load, save, table reading, cloning). The pass counts its
// items and steps the counter whenever the count exceeds the step, so that a pass shows about
// 16 updates whatever its size.
class ProgressCounter {
 public:
  static constexpr int kDefaultTotal = 100;
  static constexpr int kMaxStep = 8192;

  explicit ProgressCounter(int total = kDefaultTotal) : total_(total) {}

  void setTotal(int total) { total_ = total; }
  int total() const { return total_; }
  int progress() const { return progress_; }
  int step() const { return step_; }
  int calls() const { return calls_; }
  // The percentage shown last; -1 before the first step.
  int shown() const { return shown_; }

  // Clears progress and calls, sets the step to total / 16 within 1..8192 and starts the
  // platform's progress display with the text over 0..100.
  void start(const char* text);
  // Clears the call count, advances the progress by the step and shows progress * 100 / total,
  // or 99 once the progress has reached the total. Returns the value shown.
  int progress_step();
  // Shows 100: the work is done (the steps stop short of it, since not every counted total is
  // reached item by item).
  void complete();
  // Ends the platform's progress display.
  void finish();
  // Counts one item; steps when the count exceeds the step. Non-zero when it stepped.
  int countItem();

 private:
  int total_;
  int calls_ = 0;
  int progress_ = 0;
  int step_ = 1;
  int shown_ = -1;
};

}  // namespace tracery
