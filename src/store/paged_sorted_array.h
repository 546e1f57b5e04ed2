#pragma once
// Sorted containers in pages: the sorted block (fixed-size elements by value in comparator
// order), and two three-level containers that keep large sorted collections in blocks of at
// most 256 so that an insertion never moves more than one block:
//   PagedSortedArray  fixed-size elements by value (the id maps and id sets are built on it);
//   PagedSortedIndex  opaque pointers (the elements are not owned).
// Both have a top level of middle nodes and middle nodes of leaves; the top and middle levels
// are SortedPointerArrays. A node's key range runs from its first element to its last (one
// level up, from its first child's first element to its last child's last); the search at the
// upper levels compares the key with these ranges, at the leaves with the elements.
// Comparators follow store/sorted_pointer_array.h: (element, key) -> -1, 0 or 1; for the
// element containers the element argument is the address of the element in its block.
//
// Leaves and middle nodes split in halves when full; the top grows one slot at a time. An
// insertion prepares every block it may need before it changes anything, so that running out
// of memory (6) leaves the container as it was. Emptied leaves and nodes are deleted.
// Walkers do not survive a change of their container.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"
#include "store/sorted_pointer_array.h"
#include "store/status.h"

namespace tracery {

// Slots of the leaves and middle nodes (a middle node's block is 256 pointers).
inline constexpr int kPagedBlockSlots = 256;

// ---- SortedBlock --------------------------------------------------------------------------

// Fixed-size elements, kept in comparator order in one block of capacity elements (none while
// the capacity is 0). Elements are copied in and out by value.
class SortedBlock {
 public:
  // An element size of 0 or less is asserted and taken as 1.
  explicit SortedBlock(int element_size);
  virtual ~SortedBlock();
  SortedBlock(const SortedBlock&) = delete;
  SortedBlock& operator=(const SortedBlock&) = delete;

  // A new empty block of this block's class and element size, without storage; null when out
  // of memory.
  virtual SortedBlock* makeEmpty() const;

  int elementSize() const { return element_size_; }
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  // The address of element index, or null outside 0..count - 1.
  void* elementAt(int index) const;

  // Copies the element in at index 0..count, moving the tail up one element. A full block, an
  // index outside that range, or an element that lies in the part of the block that moves is
  // asserted and refused with 151.
  Status insertAt(int index, const void* element);
  // As insertAt; a full block first grows by growth elements (at least 1). 6 when out of
  // memory, unchanged.
  Status insertAtGrowing(int index, const void* element, int growth);
  // As insertAt; a full block first splits: an empty block of this class made by makeEmpty,
  // with storage for block_size elements (at least its half and the element), takes the upper
  // count - count / 2 elements, and the element goes into the block that holds index (the new
  // one when index > count / 2, at index - count / 2). The new block is handed back for the
  // caller to link (null when no split happened). A block without storage first gets
  // block_size elements. 6 when out of memory, unchanged.
  Status insertAtSplitting(SortedBlock** new_block, int index, const void* element,
                           int block_size);
  // Inserts at findPosition + 1 with the element as the key, through insertAtGrowing. A failing
  // comparator refuses the insertion with 3.
  Status insertSorted(const void* element, SortCompare cmp, int growth);
  // The same through insertAtSplitting; storage of block_size elements is made first when the
  // block has none.
  Status insertSortedSplitting(SortedBlock** new_block, const void* element, SortCompare cmp,
                               int block_size);
  // The element that compares equal to the key, else null.
  void* find(const void* key, SortCompare cmp) const;
  // The index of the last element that does not sort after the key; -1 when the key sorts
  // before the first element, the block is empty or the comparator failed.
  int findPosition(const void* key, SortCompare cmp) const;
  // Removes the element at findPosition when it compares equal to the key (a missing key
  // removes nothing) and closes the gap. 1 when the block is now empty.
  int removeKey(const void* key, SortCompare cmp);
  // Keeps, in order, the elements for which the predicate gives 0, and hands every other one to
  // on_removed (when given) before it goes. An emptied block frees its storage (capacity 0).
  // 1 when the block is now empty.
  int filter(ElementPredicate predicate, ElementRelease on_removed, void* user);
  // A new iterator over this block (free it with container_delete). 6 when out of memory.
  Status iterator(class SortedBlockIterator** out);

  // Takes element index out and closes the gap (nothing outside 0..count - 1).
  void removeAt(int index);
  // Makes sure of storage for at least capacity elements. 6 when out of memory.
  Status reserve(int capacity);
  // The split of a full block into fresh, an empty block with room for the upper half and the
  // element (see insertAtSplitting). Refused with 151 when fresh does not fit.
  Status splitInto(SortedBlock* fresh, int index, const void* element);

 private:
  void freeStorage();

  int element_size_;
  int capacity_ = 0;
  int count_ = 0;
  unsigned char* storage_ = nullptr;
};

// Walks one block: index -1 when done.
class SortedBlockIterator {
 public:
  explicit SortedBlockIterator(const SortedBlock* block) : block_(block) { start(); }
  // Index 0, or -1 for an empty block.
  void start() { index_ = block_ && block_->count() > 0 ? 0 : -1; }
  // The following element; null and index -1 past the last.
  void* next();
  void* current() const { return index_ >= 0 && block_ ? block_->elementAt(index_) : nullptr; }
  bool done() const { return index_ < 0; }

 private:
  const SortedBlock* block_;
  int index_ = -1;
};

// ---- Walking the three levels --------------------------------------------------------------

// The position of a walk over a three-level container: middle node, leaf and element (-1 when
// done). Leaf is a class with count() and elementAt(index). Entering an empty node or leaf is
// asserted (the containers never keep one) and skipped.
template <class Leaf>
class PagedWalker {
 public:
  explicit PagedWalker(const SortedPointerArray* top) : top_(top) { start(); }

  void start() {
    middle_index_ = 0;
    leaf_index_ = 0;
    element_index_ = -1;
    middle_ = nullptr;
    leaf_ = nullptr;
    if (!top_ || top_->count() == 0) return;
    settle();
  }
  // The following element; null and element index -1 past the last.
  void* next() {
    if (element_index_ < 0) return nullptr;
    ++element_index_;
    if (element_index_ >= leaf_->count()) {
      element_index_ = 0;
      ++leaf_index_;
      settle();
    }
    return current();
  }
  void* current() const { return element_index_ >= 0 ? leaf_->elementAt(element_index_) : nullptr; }
  bool done() const { return element_index_ < 0; }

 private:
  // From (middle index, leaf index) with element index 0, moves to the first element there or
  // after it; done past the last middle node.
  void settle() {
    while (middle_index_ < top_->count()) {
      middle_ = static_cast<const SortedPointerArray*>(top_->at(middle_index_));
      if (!middle_ || middle_->count() == 0) {
        report_assertion("middle node has children", __FILE__, __LINE__);
      } else {
        while (leaf_index_ < middle_->count()) {
          leaf_ = static_cast<const Leaf*>(middle_->at(leaf_index_));
          if (leaf_ && leaf_->count() > 0) {
            element_index_ = 0;
            return;
          }
          report_assertion("leaf has elements", __FILE__, __LINE__);
          ++leaf_index_;
        }
      }
      ++middle_index_;
      leaf_index_ = 0;
    }
    middle_ = nullptr;
    leaf_ = nullptr;
    element_index_ = -1;
  }

  const SortedPointerArray* top_;
  int middle_index_ = 0;
  const SortedPointerArray* middle_ = nullptr;
  int leaf_index_ = 0;
  const Leaf* leaf_ = nullptr;
  int element_index_ = -1;
};

// ---- PagedSortedArray ---------------------------------------------------------------------

// A leaf: elements of the array's element size.
class PagedSortedLeaf : public SortedBlock {
 public:
  explicit PagedSortedLeaf(int element_size) : SortedBlock(element_size) {}
  SortedBlock* makeEmpty() const override;
};

// A middle node: a sorted array of leaves, which it deletes.
class PagedSortedNode : public SortedPointerArray {
 public:
  explicit PagedSortedNode(int leaf_element_size);
  ~PagedSortedNode() override;
  SortedPointerArray* makeEmpty() const override;
  int leafElementSize() const { return leaf_element_size_; }
  PagedSortedLeaf* leaf(int index) const { return static_cast<PagedSortedLeaf*>(at(index)); }

 private:
  int leaf_element_size_;
};

using PagedSortedWalker = PagedWalker<PagedSortedLeaf>;

// The top: a sorted array of middle nodes, which it deletes. Its own array operations are for
// the container's use; callers go through insert, find, remove, filter and the walker.
class PagedSortedArray : public SortedPointerArray {
 public:
  // A leaf element size of 0 or less is asserted and taken as 1.
  explicit PagedSortedArray(int leaf_element_size);
  ~PagedSortedArray() override;
  SortedPointerArray* makeEmpty() const override;

  int leafElementSize() const { return leaf_element_size_; }
  PagedSortedNode* node(int index) const { return static_cast<PagedSortedNode*>(at(index)); }
  // The number of elements (walks the middle nodes and leaves).
  int elementCount() const;

  // Copies the element in at its place, the element being its own key: behind the last
  // element that does not sort after it, in the first leaf when it sorts before every element.
  // 0; 6 when out of memory (unchanged); 3 when the comparator failed.
  Status insert(const void* element, SortCompare cmp);
  // The address of the element that compares equal to the key, or null.
  void* find(const void* key, SortCompare cmp) const;
  // Removes the element equal to the key from the leaf whose range holds it; an emptied leaf
  // leaves its middle node and an emptied middle node the top. 1 when an element was removed,
  // 0 when none compares equal (among them a key that sorts before every element).
  int remove(const void* key, SortCompare cmp);
  // Filters every leaf (see SortedBlock::filter) in order; emptied leaves and middle nodes are
  // deleted and their arrays compacted. 1 when the array is now empty.
  int filter(ElementPredicate predicate, ElementRelease on_removed, void* user);
  // A new walker started on this array (free it with container_delete). 6 when out of memory.
  Status newWalker(PagedSortedWalker** out) const;
  // Prints the child count of the top, of each middle node and of each leaf (a diagnostic).
  void dump() const;

 private:
  int leaf_element_size_;
};

// ---- PagedSortedIndex ---------------------------------------------------------------------

// A leaf of the index: the user's element pointers (not owned).
class PagedIndexLeaf : public SortedPointerArray {
 public:
  SortedPointerArray* makeEmpty() const override;
  // The element pointer itself (the walker's view of a leaf).
  void* elementAt(int index) const { return at(index); }
};

// A middle node of the index: leaves, which it deletes.
class PagedIndexNode : public SortedPointerArray {
 public:
  ~PagedIndexNode() override;
  SortedPointerArray* makeEmpty() const override;
  PagedIndexLeaf* leaf(int index) const { return static_cast<PagedIndexLeaf*>(at(index)); }
};

using PagedSortedIndexIterator = PagedWalker<PagedIndexLeaf>;

// The root of the index: middle nodes, which it deletes. As with PagedSortedArray, its own
// array operations are for the container's use.
class PagedSortedIndex : public SortedPointerArray {
 public:
  PagedSortedIndex() = default;
  ~PagedSortedIndex() override;
  SortedPointerArray* makeEmpty() const override;

  PagedIndexNode* node(int index) const { return static_cast<PagedIndexNode*>(at(index)); }
  int elementCount() const;

  // Inserts the element (its own key) at its place. 0; 6 when out of memory (unchanged); 3
  // when the comparator failed; 151 for a null element.
  Status insert(void* element, SortCompare cmp);
  // The element that compares equal to the key, or null.
  void* find(const void* key, SortCompare cmp) const;
  // Removes the elements for which pred is non-zero at every leaf, handing them to release when
  // given; emptied leaves and nodes are deleted. 1 when the index is now empty.
  int remove_if(ElementPredicate pred, ElementRelease release, void* user);
  // A new iterator started on this index (free it with container_delete). 6 when out of
  // memory.
  Status new_iterator(PagedSortedIndexIterator** out) const;
  // Prints the counts of each level (a diagnostic).
  void dump() const;
};

}  // namespace tracery
