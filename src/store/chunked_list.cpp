/*
 * Implements a queue of fixed-size elements as a chain of circular chunks, plus the iterator that
 * walks it. Appending tries the tail chunk and links a new one only when that is full; popping
 * advances the head chunk's index and frees the chunk once it is empty. head_ and tail_ are set
 * and cleared together, and merge, clear and popFront rely on that. Elements are moved with
 * memcpy, so they must be types that survive a bytewise copy.
 */
#include "store/chunked_list.h"

#include <cstring>
#include <new>

#include "foundation/base_services.h"
#include "store/sorted_pointer_array.h"

namespace tracery {

// ---- ListChunk ----------------------------------------------------------------------------

int ListChunk::count() const {
  // The empty test must come first: with capacity 8, an empty chunk has head 0 and tail 7, which
  // the arithmetic below would count as 8.
  if (isEmpty()) return 0;
  int difference = tail - head;
  // A negative difference means the elements wrap round: capacity 8, head 6, tail 1 gives 8 - 5 +
  // 1 = 4, the slots 6, 7, 0 and 1.
  return difference >= 0 ? difference + 1 : capacity + difference + 1;
}

double ListChunk::fill() const {
  return static_cast<double>(count()) / static_cast<double>(capacity - 1);
}

Status ListChunk::push(const void* element) {
  if (isFull()) return StatusChunkFull;
  // After reset the tail is capacity - 1, so the first push wraps to slot 0, where head already
  // points.
  tail = (tail + 1) % capacity;
  std::memcpy(slot(tail), element, static_cast<size_t>(elementSize));
  return StatusOk;
}

void ListChunk::dropFront() {
  if (!isEmpty()) head = (head + 1) % capacity;
}

// ---- ChunkedList --------------------------------------------------------------------------

namespace {

// The chunk record and its storage share one allocation; the storage starts on a 16-byte
// boundary behind the record.
constexpr size_t kChunkHeaderBytes = (sizeof(ListChunk) + 15) & ~size_t{15};

}  // namespace

ChunkedList::ChunkedList(int element_size, int chunk_capacity)
    : element_size_(element_size), chunk_capacity_(chunk_capacity) {
  if (element_size <= 0) {
    report_assertion("element size > 0", __FILE__, __LINE__);
    element_size_ = 1;
  }
  if (chunk_capacity < 2) {
    report_assertion("chunk capacity >= 2", __FILE__, __LINE__);
    chunk_capacity_ = 2;
  }
}

ChunkedList::~ChunkedList() { clear(); }

bool ChunkedList::isEmpty() const { return !head_ || head_->isEmpty(); }

ListChunk* ChunkedList::makeChunk() {
  // Both factors are widened before multiplying, so the product is not computed in int.
  size_t bytes = kChunkHeaderBytes +
                 static_cast<size_t>(chunk_capacity_) * static_cast<size_t>(element_size_);
  void* memory = container_alloc(bytes);
  if (!memory) return nullptr;
  auto* chunk = new (memory) ListChunk;
  chunk->storage = static_cast<unsigned char*>(memory) + kChunkHeaderBytes;
  chunk->elementSize = element_size_;
  chunk->capacity = chunk_capacity_;
  chunk->reset();
  return chunk;
}

// Record and storage are one block, so a single free releases both.
void ChunkedList::deleteChunk(ListChunk* chunk) { container_free(chunk); }

long long ChunkedList::count() const {
  long long total = 0;
  for (const ListChunk* chunk = head_; chunk; chunk = chunk->next) total += chunk->count();
  return total;
}

Status ChunkedList::append(const void* element) {
  if (!element) {
    report_assertion("element != nullptr", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (tail_ && tail_->push(element) == StatusOk) return StatusOk;
  ListChunk* chunk = makeChunk();
  if (!chunk) return StatusOutOfMemory;
  // A fresh chunk has room for at least one element, because the constructor keeps the capacity at
  // 2 or more.
  chunk->push(element);
  if (tail_) tail_->next = chunk;
  else head_ = chunk;
  tail_ = chunk;
  return StatusOk;
}

int ChunkedList::peekFront(void* out) const {
  if (!head_ || head_->isEmpty()) return 0;
  if (out) std::memcpy(out, head_->front(), static_cast<size_t>(element_size_));
  return 1;
}

Status ChunkedList::popFront() {
  if (!head_) return StatusOutOfRange151;
  if (head_->isEmpty()) {
    // Not kept by the list; the empty chunk goes and the next one is tried.
    report_assertion("chunk in the list holds an element", __FILE__, __LINE__);
  } else {
    head_->dropFront();
    if (!head_->isEmpty()) return StatusOk;
  }
  ListChunk* emptied = head_;
  head_ = emptied->next;
  if (!head_) tail_ = nullptr;
  deleteChunk(emptied);
  return StatusOk;
}

Status ChunkedList::merge(ChunkedList* other, double threshold) {
  if (!other || other == this || other->element_size_ != element_size_) {
    report_assertion("other list distinct, with the same element size", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  // The chain is detached from other first, so no chunk is owned by two lists on any return below.
  ListChunk* source = other->head_;
  ListChunk* source_tail = other->tail_;
  other->head_ = nullptr;
  other->tail_ = nullptr;
  if (!source) return StatusOk;
  if (isEmpty()) {
    // isEmpty is also true for a head chunk without elements; clear frees it before head_ is
    // overwritten.
    clear();
    head_ = source;
    tail_ = source_tail;
    return StatusOk;
  }
  ListChunk* node = tail_;
  while (source) {
    // With capacity 5 and threshold 0.5, a tail holding 1 element (0.25) takes one more and stops
    // at 0.5; a source chunk left with 3 is then linked behind it.
    while (source && !node->isFull() && node->fill() < threshold) {
      if (!source->isEmpty()) {
        node->push(source->front());
        source->dropFront();
      }
      if (source->isEmpty()) {
        ListChunk* next = source->next;
        other->deleteChunk(source);
        source = next;
      }
    }
    if (source) {
      node->next = source;
      node = source;
      source = source->next;
    }
  }
  // The last node may still point at a source chunk that was drained and deleted, so its link is
  // cut here.
  node->next = nullptr;
  tail_ = node;
  return StatusOk;
}

void ChunkedList::clear() {
  ListChunk* chunk = head_;
  head_ = nullptr;
  tail_ = nullptr;
  while (chunk) {
    ListChunk* next = chunk->next;
    deleteChunk(chunk);
    chunk = next;
  }
}

// ---- ChunkedListIterator ------------------------------------------------------------------

Status ChunkedListIterator::enter(ListChunk* chunk) {
  while (chunk && chunk->isEmpty()) chunk = chunk->next;
  chunk_ = chunk;
  index_ = chunk ? chunk->head : -1;
  return chunk ? StatusOk : StatusEndOfList;
}

Status ChunkedListIterator::start() { return enter(list_ ? list_->headChunk() : nullptr); }

Status ChunkedListIterator::next() {
  if (!chunk_ || index_ < 0) return StatusEndOfList;
  // Tested for equality, since in a wrapped chunk the tail index is lower than the head index.
  if (index_ == chunk_->tail) return enter(chunk_->next);
  index_ = (index_ + 1) % chunk_->capacity;
  return StatusOk;
}

Status ChunkedListIterator::get(void* out) const {
  void* element = current();
  if (!element) return StatusEndOfList;
  if (out) std::memcpy(out, element, static_cast<size_t>(chunk_->elementSize));
  return StatusOk;
}

void* ChunkedListIterator::current() const {
  return chunk_ && index_ >= 0 ? chunk_->slot(index_) : nullptr;
}

}  // namespace tracery
