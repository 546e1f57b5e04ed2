/*
 * Maintains blocks of opaque pointers in comparator order and turns the item counts of long passes
 * into percentages. Both containers draw their blocks from container_alloc, so one failure counter
 * governs them together. The array's sorted inserts search first, then pass the position to the
 * growing or splitting path, whose shared templates come back to insert_at through insert_pointer.
 * The vector runs its own search because its comparators may answer with any sign. Filtering in
 * both goes through keep_unless, and a container left empty gives its block back.
 */
#include "store/sorted_pointer_array.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/base_services.h"
#include "platform/runtime_objects.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// ---- Memory -------------------------------------------------------------------------------

int g_container_allocs_before_failure = -1;

// With the counter at 2, two calls take it to 1 and then 0, and the third returns null. It stays
// at 0 from then on, so later calls fail too. At -1 neither test applies and the counter is never
// touched.
void* container_alloc(size_t size) {
  if (g_container_allocs_before_failure == 0) return nullptr;
  if (g_container_allocs_before_failure > 0) --g_container_allocs_before_failure;
  return object_new(size);
}

void container_free(void* memory) {
  if (memory) object_delete(memory);
}

void reset_container_memory_state() { g_container_allocs_before_failure = -1; }
TR_REGISTER_STATE_RESET(reset_container_memory_state, kResetRankDataModel)

void report_bad_comparison(int answer) {
  // An int with its sign and terminator fits well within 32 bytes. The file and line reported are
  // those of this function, not of the container call that met the bad answer.
  char text[32];
  std::snprintf(text, sizeof text, "%d", answer);
  check_call_result("cmp(element, key)", __FILE__, __LINE__, text);
}

namespace {

// Keeps, in order, the first count items for which pred (item, user) is 0 and hands every other
// one to release (when given); answers how many are kept.
int keep_unless(void** items, int count, ElementPredicate pred, ElementRelease release, void* user) {
  // Compacts in place: kept never passes i, so no unread item is overwritten. Removing b from a b
  // c d moves c to slot 1 and d to slot 2 and answers 3. The callers lower their count only
  // afterwards, so release runs while the container still shows its old count.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    void* element = items[i];
    if (pred && pred(element, user)) {
      if (release) release(element, user);
    } else {
      items[kept++] = element;
    }
  }
  return kept;
}

Status insert_pointer(SortedPointerArray& array, int index, void* element) {
  return array.insert_at(index, element);
}

void** allocate_items(int capacity) {
  // Tested before the cast, which would turn a negative capacity into a huge size.
  if (capacity <= 0) return nullptr;
  return static_cast<void**>(container_alloc(sizeof(void*) * static_cast<size_t>(capacity)));
}

}  // namespace

// ---- SortedPointerArray -------------------------------------------------------------------

SortedPointerArray::~SortedPointerArray() { freeItems(); }

// Virtual because a split gets its new half here: a subclass that overrides it has both halves of
// its own class.
SortedPointerArray* SortedPointerArray::makeEmpty() const {
  return container_new<SortedPointerArray>();
}

void SortedPointerArray::freeItems() {
  container_free(items_);
  items_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

Status SortedPointerArray::insert_at(int index, void* element) {
  if (count_ >= capacity_) {
    report_assertion("count < capacity", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  if (index < 0 || index > count_) {
    report_assertion("0 <= index && index <= count", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  if (!element) {
    report_assertion("element != nullptr", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  // An append has no tail to move. Otherwise the ranges overlap, hence memmove: with 5 elements
  // and index 2, slots 2..4 go to 3..5.
  if (index < count_) {
    TR_ASSERT(index == 0 || items_[index - 1] != element);
    std::memmove(items_ + index + 1, items_ + index,
                 sizeof(void*) * static_cast<size_t>(count_ - index));
  }
  items_[index] = element;
  ++count_;
  return StatusOk;
}

Status SortedPointerArray::reserve(int capacity) {
  if (capacity <= capacity_) return StatusOk;
  // The old block is freed only once the new one is filled, so a failed allocation leaves the
  // array as it was.
  void** block = allocate_items(capacity);
  if (!block) return StatusOutOfMemory;
  if (count_ > 0) std::memcpy(block, items_, sizeof(void*) * static_cast<size_t>(count_));
  container_free(items_);
  items_ = block;
  capacity_ = capacity;
  return StatusOk;
}

Status SortedPointerArray::insert_growing(int index, void* element, int extra) {
  return insert_growing_block(*this, index, element, extra, insert_pointer);
}

Status SortedPointerArray::splitInto(SortedPointerArray* fresh, int index, void* element) {
  // With 5 elements, 2 stay and 3 go to fresh. An insertion at index 4 then lands at index 2 of
  // fresh, while one at index 2 is appended to the lower half. Both counts are set before the
  // insertion, since insert_at relies on them for room and range.
  return split_block_into(
      *this, fresh, index, element, [](const SortedPointerArray&) { return true; },
      [this](SortedPointerArray& to, int lower, int upper, void*&) {
        std::memcpy(to.items_, items_ + lower, sizeof(void*) * static_cast<size_t>(upper));
        to.count_ = upper;
        count_ = lower;
        return StatusOk;
      },
      insert_pointer);
}

Status SortedPointerArray::insert_splitting(SortedPointerArray** out_new, int index,
                                            void* element, int capacity) {
  return insert_splitting_block(*this, out_new, index, element, capacity, insert_pointer);
}

void* SortedPointerArray::find(const void* key, SortCompare cmp) const {
  SortedSearch found = sorted_search(
      count_, [this](int i) { return items_[i]; },
      [key, cmp](const void* element) { return cmp(element, key); });
  // A failed search also has equal at 0, so it looks like a missing key here. Among several equal
  // elements the result is whichever the search meets first.
  return found.equal ? items_[found.index] : nullptr;
}

int SortedPointerArray::lower_index(const void* key, SortCompare cmp) const {
  return sorted_search(
             count_, [this](int i) { return items_[i]; },
             [key, cmp](const void* element) { return cmp(element, key); })
      .index;
}

Status SortedPointerArray::insert_sorted(void* element, SortCompare cmp, int extra) {
  SortedSearch found = sorted_search(
      count_, [this](int i) { return items_[i]; },
      [element, cmp](const void* e) { return cmp(e, element); });
  // A failed search gives index -1; without this test the element would go in at index 0 and could
  // break the order.
  if (!found.valid) return StatusInvalidInput;
  // The search stops at the first equal element it meets, so equal elements need not keep their
  // order of insertion. Adding 20 to 10 20 20 20 30 stops at index 2 and inserts at 3, ahead of
  // the last 20.
  return insert_growing(found.index + 1, element, extra);
}

Status SortedPointerArray::insert_sorted_splitting(SortedPointerArray** out_new, void* element,
                                                   SortCompare cmp, int capacity) {
  // Cleared before the search so that the caller also reads null when a bad comparator answer
  // returns early.
  if (out_new) *out_new = nullptr;
  SortedSearch found = sorted_search(
      count_, [this](int i) { return items_[i]; },
      [element, cmp](const void* e) { return cmp(e, element); });
  if (!found.valid) return StatusInvalidInput;
  return insert_splitting(out_new, found.index + 1, element, capacity);
}

int SortedPointerArray::remove_if(ElementPredicate pred, ElementRelease release, void* user) {
  const int kept = keep_unless(items_, count_, pred, release, user);
  count_ = kept;
  // Also true for an array that was empty beforehand, so 1 means nothing is left, not that
  // something was removed.
  if (kept == 0) {
    freeItems();
    return 1;
  }
  return 0;
}

void SortedPointerArray::removeAt(int index) {
  if (index < 0 || index >= count_) {
    report_assertion("0 <= index && index < count", __FILE__, __LINE__);
    return;
  }
  std::memmove(items_ + index, items_ + index + 1,
               sizeof(void*) * static_cast<size_t>(count_ - index - 1));
  --count_;
  if (count_ == 0) freeItems();
}

SortedPointerArray* new_sorted_pointer_array() { return container_new<SortedPointerArray>(); }

void SortedPointerArrayIterator::start() {
  index_ = array_ && array_->count() > 0 ? 0 : -1;
}

void* SortedPointerArrayIterator::next() {
  // Steps first and reads afterwards: after start the first element comes from current, and next
  // gives the second. Once the index is -1, only start revives the walk.
  if (index_ < 0 || !array_) return nullptr;
  if (++index_ >= array_->count()) {
    index_ = -1;
    return nullptr;
  }
  return array_->at(index_);
}

void* SortedPointerArrayIterator::current() const {
  return index_ >= 0 && array_ ? array_->at(index_) : nullptr;
}

// ---- SortedPointerVector ------------------------------------------------------------------

void SortedPointerVector::init(int step) {
  free();
  // Growth adds step slots to a full block, so a step below 1 would leave no slot for the new
  // element.
  if (step < 1) {
    report_assertion("step >= 1", __FILE__, __LINE__);
    step = 1;
  }
  step_ = step;
}

void SortedPointerVector::free() {
  container_free(items_);
  items_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

int SortedPointerVector::upperBound(const void* key, VectorCompare cmp) const {
  // Elements before low do not compare greater than the key, and those from high on do. For 20 in
  // 10 20 20 30, middle 2 raises low to 3, then middle 3 lowers high to 3, giving 3. Equality does
  // not end the loop, so insert places a new element behind all its equals.
  int low = 0;
  int high = count_;
  while (low < high) {
    int middle = low + (high - low) / 2;
    if (cmp(items_[middle], key) <= 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

Status SortedPointerVector::insert(void* element, VectorCompare cmp) {
  if (!element) {
    report_assertion("element != nullptr", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  if (count_ >= capacity_) {
    void** block = allocate_items(capacity_ + step_);
    if (!block) return StatusOutOfMemory;
    if (count_ > 0) std::memcpy(block, items_, sizeof(void*) * static_cast<size_t>(count_));
    container_free(items_);
    items_ = block;
    capacity_ += step_;
  }
  int position = upperBound(element, cmp);
  TR_ASSERT(position >= 0 && position <= count_);
  std::memmove(items_ + position + 1, items_ + position,
               sizeof(void*) * static_cast<size_t>(count_ - position));
  items_[position] = element;
  ++count_;
  return StatusOk;
}

void* SortedPointerVector::find(const void* key, VectorCompare cmp) const {
  // An equal element, if there is one, sits just before the upper bound, so one more comparison
  // settles it. In 10 20 20 30, key 25 also leads to index 2, where 20 differs and the answer is
  // null.
  int position = upperBound(key, cmp) - 1;
  if (position < 0) return nullptr;
  return cmp(items_[position], key) == 0 ? items_[position] : nullptr;
}

void SortedPointerVector::remove_if(ElementPredicate pred, ElementRelease release, void* user) {
  const int kept = keep_unless(items_, count_, pred, release, user);
  count_ = kept;
  if (kept == 0) free();
}

// ---- ProgressCounter ----------------------------------------------------------------------

void ProgressCounter::start(const char* text) {
  progress_ = 0;
  calls_ = 0;
  shown_ = -1;
  // The total has to be set by now, as later changes do not alter the step. A total of 1000 gives
  // 62, 10 gives 0 raised to 1, and 200000 gives 12500 cut to 8192.
  int step = total_ / 16;
  step_ = step < 1 ? 1 : (step > kMaxStep ? kMaxStep : step);
  progress_start(text, 0, 100);
}

int ProgressCounter::progress_step() {
  calls_ = 0;
  progress_ += step_;
  // A total of 0 ends up here too, which keeps the division below from dividing by zero.
  if (progress_ >= total_) {
    shown_ = 99;
  } else {
    // Widened first because progress * 100 can exceed an int. Progress 62 of 1000 shows 6.
    shown_ = static_cast<int>(static_cast<int64_t>(progress_) * 100 / total_);
  }
  progress_value(shown_);
  return shown_;
}

void ProgressCounter::complete() {
  shown_ = 100;
  progress_value(shown_);
}

void ProgressCounter::finish() { progress_end(); }

int ProgressCounter::countItem() {
  // The step comes on the call after step_ items: with 62 it is the 63rd, which then advances the
  // progress by 62.
  if (++calls_ > step_) {
    progress_step();
    return 1;
  }
  return 0;
}

}  // namespace tracery
