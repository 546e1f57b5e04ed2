#pragma once
// ChunkedList: a first-in first-out list of fixed-size elements kept by value in a chain of
// circular chunks. Elements go in at the tail and come out at the head; a chunk that empties
// is deleted at once, so every chunk in a list holds at least one element. merge moves another
// list's elements behind this list's and compacts the chunks on the way. The handle table's
// lists and the id lists are built on it.
//
// Interface for subclasses: the list's virtual operations after the destructor are isEmpty,
// makeChunk and deleteChunk. A subclass may keep chunks for reuse by overriding the two chunk
// operations (a reused chunk must have this list's element size and capacity; reset() it
// before handing it out). Because the base destructor can only reach the base deleteChunk, a
// subclass that overrides it calls clear() in its own destructor. head_ and tail_ are open to
// subclasses (to exchange contents, for example); every chunk between them is non-empty and
// the tail's next is null.
//
// Statuses: 6 out of memory, 7 chunk full (inside the list only: append then adds a chunk),
// 40 iteration past the end, 151 nothing to remove.
#include <cstddef>
#include <cstdint>

#include "store/status.h"

namespace tracery {

// One circular chunk of capacity slots, of which at most capacity - 1 hold elements: head is
// the first element's slot and tail the last's; the chunk is empty when head is one slot past
// tail and full when head is two slots past it (modulo capacity).
struct ListChunk {
  ListChunk* next;
  unsigned char* storage;  // capacity x element size bytes
  int elementSize;
  int capacity;
  int head;
  int tail;

  // Empty: head 0, tail capacity - 1.
  void reset() {
    next = nullptr;
    head = 0;
    tail = capacity - 1;
  }
  bool isEmpty() const { return head == (tail + 1) % capacity; }
  bool isFull() const { return (tail + 2) % capacity == head; }
  // Elements held: 0..capacity - 1.
  int count() const;
  // count / (capacity - 1): 0 empty, 1 full.
  double fill() const;
  void* slot(int index) const {
    return storage + static_cast<size_t>(index) * static_cast<size_t>(elementSize);
  }
  // Copies the element in behind the tail; 7 when full.
  Status push(const void* element);
  // The first element, or null when empty.
  void* front() const { return isEmpty() ? nullptr : slot(head); }
  // Drops the first element (nothing when empty).
  void dropFront();
};

class ChunkedList {
 public:
  // An element size of 0 or less is asserted and taken as 1; a chunk capacity below 2 (which
  // could hold nothing) is asserted and taken as 2.
  ChunkedList(int element_size, int chunk_capacity);
  virtual ~ChunkedList();
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;

  // True when there is no head chunk or it is empty.
  virtual bool isEmpty() const;
  // A new empty chunk of this list's element size and capacity; null when out of memory.
  virtual ListChunk* makeChunk();
  // Frees a chunk of makeChunk.
  virtual void deleteChunk(ListChunk* chunk);

  int elementSize() const { return element_size_; }
  int chunkCapacity() const { return chunk_capacity_; }
  ListChunk* headChunk() const { return head_; }
  ListChunk* tailChunk() const { return tail_; }
  // The number of elements (walks the chunks).
  long long count() const;

  // Copies the element in at the tail; a full tail chunk (or none) gets a new chunk behind it.
  // 0, or 6 when out of memory (unchanged).
  Status append(const void* element);
  // Copies the first element to out: 1, or 0 when the list is empty.
  int peekFront(void* out) const;
  // Drops the first element; a chunk that empties is unlinked and deleted. 0, or 151 when the
  // list is empty.
  Status popFront();
  // Moves every element of other behind this list's, keeping their order, and leaves other
  // empty. An empty list takes other's chunks as they are. Otherwise elements move from the
  // front of other's chunks into this list's tail chunk until its fill reaches threshold (or it
  // is full); then the rest of that source chunk is linked in and is filled the same way from
  // the chunks after it, and so on. So every chunk but the last ends at least threshold full.
  // Both lists must differ and have the same element size (asserted, refused with 3). 0.
  Status merge(ChunkedList* other, double threshold);
  // Deletes every chunk.
  void clear();

 protected:
  ListChunk* head_ = nullptr;
  ListChunk* tail_ = nullptr;

 private:
  int element_size_;
  int chunk_capacity_;
};

// Walks a list from head to tail: 0 while it has an element, 40 once past the last.
class ChunkedListIterator {
 public:
  explicit ChunkedListIterator(const ChunkedList* list) : list_(list) {}
  // The first element: 0, or 40 for an empty list.
  Status start();
  // The following element: 0, or 40 past the last (and before start).
  Status next();
  // Copies the current element to out: 0, or 40 when there is none.
  Status get(void* out) const;
  // The current element, or null.
  void* current() const;

 private:
  // From the chunk's head slot: the first chunk from chunk on that holds an element.
  Status enter(ListChunk* chunk);

  const ChunkedList* list_;
  ListChunk* chunk_ = nullptr;
  int index_ = -1;
};

}  // namespace tracery
