/*
 * Implements a sorted block of by-value elements and, through one shared template engine, two
 * three-level sorted containers. A family struct supplies the leaf and node operations, so the
 * engine's descent is the same whether a leaf holds bytes or pointers. An insertion picks a middle
 * node by range, then a leaf by range, then a position in the leaf; a full leaf splits, and the
 * new half is linked upward into the node and, if that splits too, into the top. The searches rely
 * on existing order, so a container has to be used with one consistent comparator throughout its
 * life.
 */
#include "store/paged_sorted_array.h"

#include <cstring>

#include "foundation/messages.h"

namespace tracery {

namespace {

// Messages of the diagnostic dumps.
constexpr int kDumpGroup = 697;
constexpr int kDumpTop = 30;
constexpr int kDumpNode = 31;
constexpr int kDumpLeaf = 32;

// Handed to the shared growing and splitting helpers as the way to place one element in a block of
// this kind.
Status insert_element(SortedBlock& block, int index, const void* element) {
  return block.insertAt(index, element);
}

}  // namespace

// ---- SortedBlock --------------------------------------------------------------------------

SortedBlock::SortedBlock(int element_size) : element_size_(element_size) {
  // Slot addresses are multiples of this size: with 0 all slots would coincide, and a negative
  // size would become huge when cast to size_t.
  if (element_size <= 0) {
    report_assertion("element size > 0", __FILE__, __LINE__);
    element_size_ = 1;
  }
}

SortedBlock::~SortedBlock() { freeStorage(); }

SortedBlock* SortedBlock::makeEmpty() const { return container_new<SortedBlock>(element_size_); }

// Pointer, capacity and count are cleared together, so that a later reserve sees a block without
// storage and allocates again instead of trusting the old capacity.
void SortedBlock::freeStorage() {
  container_free(storage_);
  storage_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

void* SortedBlock::elementAt(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  // Index 3 of 12-byte elements is byte 36. The address points into the block itself, so it goes
  // stale when reserve replaces the storage, and shows another element after an insertion or
  // removal before it.
  return storage_ + static_cast<size_t>(index) * static_cast<size_t>(element_size_);
}

// Never shrinks. The old storage is released only after the new block exists and is filled, so a
// failed allocation leaves the elements where they were. Slots from count_ up to the new capacity
// are left uninitialized.
Status SortedBlock::reserve(int capacity) {
  if (capacity <= capacity_) return StatusOk;
  size_t bytes = static_cast<size_t>(capacity) * static_cast<size_t>(element_size_);
  auto* block = static_cast<unsigned char*>(container_alloc(bytes));
  if (!block) return StatusOutOfMemory;
  if (count_ > 0) std::memcpy(block, storage_, static_cast<size_t>(count_) * element_size_);
  container_free(storage_);
  storage_ = block;
  capacity_ = capacity;
  return StatusOk;
}

Status SortedBlock::insertAt(int index, const void* element) {
  if (count_ >= capacity_) {
    report_assertion("count < capacity", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  if (index < 0 || index > count_) {
    report_assertion("0 <= index && index <= count", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  const size_t size = static_cast<size_t>(element_size_);
  unsigned char* slot = storage_ + static_cast<size_t>(index) * size;
  // One element past the present end, because the move writes there too. With 8-byte elements,
  // count 5 and index 2, the guarded range is bytes 16 to 48; an element at index 1 ends at byte
  // 16 and is still accepted.
  unsigned char* moved_end = storage_ + static_cast<size_t>(count_ + 1) * size;
  auto* source = static_cast<const unsigned char*>(element);
  // An element inside the part that moves would change under the move.
  if (!source || (source + size > slot && source < moved_end)) {
    report_assertion("element outside the moving part of the block", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  // The ranges overlap, hence memmove. Count 5 and index 2 shift three elements; an append at
  // index 5 shifts none. The source lies outside the range, so its bytes are unchanged when they
  // are copied next.
  std::memmove(slot + size, slot, static_cast<size_t>(count_ - index) * size);
  std::memcpy(slot, source, size);
  ++count_;
  return StatusOk;
}

Status SortedBlock::insertAtGrowing(int index, const void* element, int growth) {
  return insert_growing_block(*this, index, element, growth, insert_element);
}

Status SortedBlock::splitInto(SortedBlock* fresh, int index, const void* element) {
  // The element may be one of this block's own: it is copied before the halves change.
  unsigned char local[64];
  // For a full block of 256 and index 200, 128 elements stay, 128 move, and the element enters
  // fresh at 200 - 128 = 72. Index 128 itself still goes to the end of the lower block.
  return split_block_into(
      *this, fresh, index, element,
      [this](const SortedBlock& to) { return to.element_size_ == element_size_; },
      [this, &local](SortedBlock& to, int lower, int upper, const void*& source) {
        // Does the moving step of the split: the first lower elements stay here and the next upper
        // ones go to the other block.
        const size_t size = static_cast<size_t>(element_size_);
        auto* bytes = static_cast<const unsigned char*>(source);
        if (bytes + size > storage_ && bytes < storage_ + static_cast<size_t>(count_) * size) {
          // Only an element taken from this block needs the buffer. One larger than 64 bytes is
          // refused here, before either block has changed.
          if (size > sizeof local) {
            report_assertion("element outside the block", __FILE__, __LINE__);
            return StatusOutOfRange151;
          }
          std::memcpy(local, bytes, size);
          // The source is a reference, so redirecting it reaches the caller of this lambda. The
          // buffer belongs to splitInto and therefore still exists when the insertion that follows
          // reads it.
          source = local;
        }
        std::memcpy(to.storage_, storage_ + static_cast<size_t>(lower) * size,
                    static_cast<size_t>(upper) * size);
        // The counts decide which copy is in use: the moved bytes remain in this storage, but lie
        // beyond count_ and are free to be overwritten.
        to.count_ = upper;
        count_ = lower;
        return StatusOk;
      },
      insert_element);
}

Status SortedBlock::insertAtSplitting(SortedBlock** new_block, int index, const void* element,
                                      int block_size) {
  return insert_splitting_block(*this, new_block, index, element, block_size, insert_element);
}

namespace {

// Binds the key so that the comparator gets the block's element first and the key second.
// Comparators that treat the two arguments differently, such as a record against a bare id, depend
// on this order.
SortedSearch search_block(const SortedBlock& block, const void* key, SortCompare cmp) {
  return sorted_search(
      block.count(), [&block](int i) { return block.elementAt(i); },
      [key, cmp](const void* element) { return cmp(element, key); });
}

}  // namespace

Status SortedBlock::insertSorted(const void* element, SortCompare cmp, int growth) {
  SortedSearch found = search_block(*this, element, cmp);
  if (!found.valid) return StatusInvalidInput;
  // The search gives the last element not sorting after the new one, so the slot is one further:
  // among 10, 20, 30 the value 25 finds 1 and goes to 2, while 5 finds -1 and goes to 0. An equal
  // element lands behind its equals.
  return insertAtGrowing(found.index + 1, element, growth);
}

Status SortedBlock::insertSortedSplitting(SortedBlock** new_block, const void* element,
                                          SortCompare cmp, int block_size) {
  // Cleared before the search, so that the caller sees null on the comparator failure below too,
  // and does not link a leftover pointer.
  if (new_block) *new_block = nullptr;
  SortedSearch found = search_block(*this, element, cmp);
  if (!found.valid) return StatusInvalidInput;
  return insertAtSplitting(new_block, found.index + 1, element, block_size);
}

void* SortedBlock::find(const void* key, SortCompare cmp) const {
  SortedSearch found = search_block(*this, key, cmp);
  return found.equal ? elementAt(found.index) : nullptr;
}

int SortedBlock::findPosition(const void* key, SortCompare cmp) const {
  return search_block(*this, key, cmp).index;
}

// Closes the gap by moving count_ - index - 1 elements, none for the last one. Storage and
// capacity stay even when the block becomes empty, unlike in filter.
void SortedBlock::removeAt(int index) {
  if (index < 0 || index >= count_) {
    report_assertion("0 <= index && index < count", __FILE__, __LINE__);
    return;
  }
  const size_t size = static_cast<size_t>(element_size_);
  unsigned char* slot = storage_ + static_cast<size_t>(index) * size;
  std::memmove(slot, slot + size, static_cast<size_t>(count_ - index - 1) * size);
  --count_;
}

int SortedBlock::removeKey(const void* key, SortCompare cmp) {
  SortedSearch found = search_block(*this, key, cmp);
  if (found.equal) removeAt(found.index);
  // Tells emptiness, not success: a missing key in an already empty block gives 1 as well.
  // PagedSortedArray::remove compares counts for this reason.
  return count_ == 0 ? 1 : 0;
}

// Compacts in place in one pass. Of five elements with 1 and 3 rejected, element 2 moves to slot 1
// and element 4 to slot 2, leaving kept at 3. Since kept is at most i, no unvisited element is
// overwritten. A null predicate keeps everything.
int SortedBlock::filter(ElementPredicate predicate, ElementRelease on_removed, void* user) {
  const size_t size = static_cast<size_t>(element_size_);
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    unsigned char* element = storage_ + static_cast<size_t>(i) * size;
    if (predicate && predicate(element, user)) {
      if (on_removed) on_removed(element, user);
    } else {
      if (kept != i) std::memmove(storage_ + static_cast<size_t>(kept) * size, element, size);
      ++kept;
    }
  }
  // Updated only after the loop, so the callbacks still see the old count. An address given to
  // on_removed may be overwritten by the next kept element and must not be stored.
  count_ = kept;
  if (kept == 0) {
    freeStorage();
    return 1;
  }
  return 0;
}

Status SortedBlock::iterator(SortedBlockIterator** out) {
  if (!out) return StatusNullArgument;
  *out = container_new<SortedBlockIterator>(this);
  return *out ? StatusOk : StatusOutOfMemory;
}

void* SortedBlockIterator::next() {
  // The end state lasts until start is called again, so further calls keep giving null rather than
  // wrapping to index 0.
  if (index_ < 0 || !block_) return nullptr;
  if (++index_ >= block_->count()) {
    index_ = -1;
    return nullptr;
  }
  return block_->elementAt(index_);
}

// ---- The three-level engine ---------------------------------------------------------------
//
// One implementation of insertion, search, filtering and the dump for both paged containers.
// A family names its node and leaf classes and says how a leaf is searched, split and filtered.

namespace {

// Leaves hold copies of the elements' bytes. The element type is a pointer to const because
// insertion merely reads from it.
struct BlockFamily {
  using Leaf = PagedSortedLeaf;
  using Node = PagedSortedNode;
  using Element = const void*;

  static int count(const Leaf* leaf) { return leaf->count(); }
  static const void* element(const Leaf* leaf, int index) { return leaf->elementAt(index); }
  // Validity is passed separately because an index of -1 is ambiguous: it also stands for a key
  // that sorts before the first element.
  static int position(const Leaf* leaf, const void* key, SortCompare cmp, int* valid) {
    SortedSearch found = search_block(*leaf, key, cmp);
    *valid = found.valid;
    return found.index;
  }
  static bool full(const Leaf* leaf) { return leaf->count() >= leaf->capacity(); }
  static Status insertAt(Leaf* leaf, int index, Element element) {
    return leaf->insertAt(index, element);
  }
  static Status splitInto(Leaf* leaf, Leaf* fresh, int index, Element element) {
    return leaf->splitInto(fresh, index, element);
  }
  static void* find(const Leaf* leaf, const void* key, SortCompare cmp) {
    return leaf->find(key, cmp);
  }
  static int filter(Leaf* leaf, ElementPredicate pred, ElementRelease release, void* user) {
    return leaf->filter(pred, release, user);
  }
  // All slots are reserved at once, because insertAt refuses a full block instead of growing it. A
  // leaf that gets no storage is deleted, so callers receive either a usable leaf or null.
  static Leaf* newLeaf(int element_size) {
    Leaf* leaf = container_new<Leaf>(element_size);
    if (leaf && leaf->reserve(kPagedBlockSlots) != StatusOk) {
      container_delete(leaf);
      leaf = nullptr;
    }
    return leaf;
  }
  static Node* newNode(int element_size) {
    Node* node = container_new<Node>(element_size);
    if (node && node->reserve(kPagedBlockSlots) != StatusOk) {
      container_delete(node);
      node = nullptr;
    }
    return node;
  }
};

// Leaves hold the caller's pointers, and the comparator receives the stored pointer itself, not
// the address of its slot as in BlockFamily.
struct PointerFamily {
  using Leaf = PagedIndexLeaf;
  using Node = PagedIndexNode;
  using Element = void*;

  static int count(const Leaf* leaf) { return leaf->count(); }
  static const void* element(const Leaf* leaf, int index) { return leaf->at(index); }
  static int position(const Leaf* leaf, const void* key, SortCompare cmp, int* valid) {
    SortedSearch found = sorted_search(
        leaf->count(), [leaf](int i) { return leaf->at(i); },
        [key, cmp](const void* element) { return cmp(element, key); });
    *valid = found.valid;
    return found.index;
  }
  static bool full(const Leaf* leaf) { return leaf->count() >= leaf->capacity(); }
  static Status insertAt(Leaf* leaf, int index, Element element) {
    return leaf->insert_at(index, element);
  }
  static Status splitInto(Leaf* leaf, Leaf* fresh, int index, Element element) {
    return leaf->splitInto(fresh, index, element);
  }
  static void* find(const Leaf* leaf, const void* key, SortCompare cmp) {
    return leaf->find(key, cmp);
  }
  static int filter(Leaf* leaf, ElementPredicate pred, ElementRelease release, void* user) {
    return leaf->remove_if(pred, release, user);
  }
  // The unnamed element size is accepted so that the engine can call both families alike.
  static Leaf* newLeaf(int) {
    Leaf* leaf = container_new<Leaf>();
    if (leaf && leaf->reserve(kPagedBlockSlots) != StatusOk) {
      container_delete(leaf);
      leaf = nullptr;
    }
    return leaf;
  }
  static Node* newNode(int) {
    Node* node = container_new<Node>();
    if (node && node->reserve(kPagedBlockSlots) != StatusOk) {
      container_delete(node);
      node = nullptr;
    }
    return node;
  }
};

// Has no state of its own: top is the container, passed as its base class. Entries are untyped
// pointers cast back to Node and Leaf, so a container must be handled with the same family F for
// its whole life.
template <class F>
struct Paged {
  using Leaf = typename F::Leaf;
  using Node = typename F::Node;

  static Node* node_at(const SortedPointerArray& top, int index) {
    return static_cast<Node*>(top.at(index));
  }
  static Leaf* leaf_at(const SortedPointerArray& node, int index) {
    return static_cast<Leaf*>(node.at(index));
  }

  // The key against a leaf's range, and against a middle node's (its leaves' ranges joined).
  static int compare_leaf(const Leaf* leaf, const void* key, SortCompare cmp) {
    int n = F::count(leaf);
    if (n <= 0) return 0;
    return compare_range(F::element(leaf, 0), F::element(leaf, n - 1), n, key, cmp);
  }
  // With leaves 10..40 and 50..90 the node's range is 10..90, so 45 matches the node although
  // neither leaf covers it; the search one level down settles that. A single leaf is delegated,
  // since its first and last element may be the same one.
  static int compare_node(const Node* node, const void* key, SortCompare cmp) {
    int n = node->count();
    if (n <= 0) return 0;
    const Leaf* first = leaf_at(*node, 0);
    if (n == 1) return compare_leaf(first, key, cmp);
    const Leaf* last = leaf_at(*node, n - 1);
    int last_count = F::count(last);
    if (F::count(first) <= 0 || last_count <= 0) return 0;
    return compare_range(F::element(first, 0), F::element(last, last_count - 1), 2, key, cmp);
  }

  static SortedSearch search_top(const SortedPointerArray& top, const void* key, SortCompare cmp) {
    return sorted_search(
        top.count(), [&top](int i) { return top.at(i); },
        [key, cmp](const void* node) { return compare_node(static_cast<const Node*>(node), key, cmp); });
  }
  static SortedSearch search_node(const Node& node, const void* key, SortCompare cmp) {
    return sorted_search(
        node.count(), [&node](int i) { return node.at(i); },
        [key, cmp](const void* leaf) { return compare_leaf(static_cast<const Leaf*>(leaf), key, cmp); });
  }

  static Status insert(SortedPointerArray& top, int element_size, typename F::Element element,
                       SortCompare cmp) {
    if (top.count() == 0) {
      TR_ASSERT(top.capacity() == 0);
      Node* node = F::newNode(element_size);
      if (!node) return StatusOutOfMemory;
      Leaf* leaf = F::newLeaf(element_size);
      if (!leaf || top.reserve(1) != StatusOk) {
        container_delete(leaf);
        container_delete(node);
        return StatusOutOfMemory;
      }
      // Built from the bottom up: the leaf is filled, then linked to the node, and the node
      // reaches the top last. Until then the container is still empty and a failure just deletes
      // both.
      Status status = F::insertAt(leaf, 0, element);
      if (status == StatusOk) status = node->insert_at(0, leaf);
      if (status != StatusOk) {
        container_delete(leaf);
        container_delete(node);
        return status;
      }
      return top.insert_at(0, node);
    }

    SortedSearch at_top = search_top(top, element, cmp);
    if (!at_top.valid) return StatusInvalidInput;
    // A new smallest element finds -1 at both upper levels and is steered to the first node and
    // first leaf. The position inside the leaf stays -1, so the insertion at position + 1 makes it
    // the first element.
    int middle_index = at_top.index < 0 ? 0 : at_top.index;
    Node* node = node_at(top, middle_index);

    if (node->count() == 0) {
      // Not kept by the containers; mended by giving the node a first leaf.
      report_assertion("middle node has children", __FILE__, __LINE__);
      Leaf* leaf = F::newLeaf(element_size);
      if (!leaf) return StatusOutOfMemory;
      if (node->reserve(kPagedBlockSlots) != StatusOk) {
        container_delete(leaf);
        return StatusOutOfMemory;
      }
      Status status = F::insertAt(leaf, 0, element);
      if (status == StatusOk) status = node->insert_at(0, leaf);
      if (status != StatusOk) container_delete(leaf);
      return status;
    }

    SortedSearch in_node = search_node(*node, element, cmp);
    if (!in_node.valid) return StatusInvalidInput;
    int leaf_index = in_node.index < 0 ? 0 : in_node.index;
    Leaf* leaf = leaf_at(*node, leaf_index);
    int valid = 1;
    int position = F::position(leaf, element, cmp, &valid);
    if (!valid) return StatusInvalidInput;
    if (!F::full(leaf)) return F::insertAt(leaf, position + 1, element);

    // The leaf splits: make every block the change needs first.
    bool node_splits = node->count() >= node->capacity();
    // The top needs another slot only when the node splits as well and no slot is spare.
    bool top_grows = node_splits && top.count() >= top.capacity();
    // Changes capacity but no entry, so the larger top may stay if one of the next allocations
    // fails.
    if (top_grows && top.reserve(top.capacity() + 1) != StatusOk) return StatusOutOfMemory;
    Leaf* fresh_leaf = F::newLeaf(element_size);
    if (!fresh_leaf) return StatusOutOfMemory;
    Node* fresh_node = nullptr;
    if (node_splits) {
      fresh_node = F::newNode(element_size);
      if (!fresh_node) {
        container_delete(fresh_leaf);
        return StatusOutOfMemory;
      }
    }
    // A refusal leaves the old leaf whole, and the fresh blocks are not linked anywhere yet, so
    // deleting them undoes everything.
    Status status = F::splitInto(leaf, fresh_leaf, position + 1, element);
    if (status != StatusOk) {
      container_delete(fresh_leaf);
      container_delete(fresh_node);
      return status;
    }
    // The fresh leaf holds the upper half, so it belongs directly behind the leaf it came from;
    // any other slot would break the order of the ranges.
    if (!node_splits) return node->insert_at(leaf_index + 1, fresh_leaf);
    status = node->splitInto(fresh_node, leaf_index + 1, fresh_leaf);
    // Asserted rather than handled: the leaf has already given its upper half away, and the
    // storage for this step was obtained beforehand.
    TR_ASSERT(status == StatusOk);
    return top.insert_at(middle_index + 1, fresh_node);
  }

  // The leaf whose range holds the key, or null.
  static const Leaf* leaf_of(const SortedPointerArray& top, const void* key, SortCompare cmp) {
    if (top.count() == 0) return nullptr;
    int middle_index = 0;
    // With a single child there is nothing to choose, so the range comparison is skipped and the
    // leaf's own search decides.
    if (top.count() > 1) {
      SortedSearch found = search_top(top, key, cmp);
      if (!found.equal) return nullptr;
      middle_index = found.index;
    }
    const Node* node = node_at(top, middle_index);
    if (node->count() == 0) return nullptr;
    int leaf_index = 0;
    if (node->count() > 1) {
      SortedSearch found = search_node(*node, key, cmp);
      // With several leaves a key between two ranges is in none of them: 45 against 10..40 and
      // 50..90 ends here without a look into a leaf.
      if (!found.equal) return nullptr;
      leaf_index = found.index;
    }
    return leaf_at(*node, leaf_index);
  }

  static void* find(const SortedPointerArray& top, const void* key, SortCompare cmp) {
    const Leaf* leaf = leaf_of(top, key, cmp);
    return leaf ? F::find(leaf, key, cmp) : nullptr;
  }

  // Packs the caller's two functions and user pointer together, because remove_if carries one
  // context pointer through the levels.
  struct FilterContext {
    ElementPredicate pred;
    ElementRelease release;
    void* user;
  };
  // The result 1 for an emptied leaf doubles as the predicate's "remove this entry", upon which
  // the node's remove_if calls delete_leaf. filter_node and delete_node repeat the pattern one
  // level up.
  static int filter_leaf(void* leaf, void* context) {
    auto* c = static_cast<FilterContext*>(context);
    return F::filter(static_cast<Leaf*>(leaf), c->pred, c->release, c->user);
  }
  static void delete_leaf(void* leaf, void*) { container_delete(static_cast<Leaf*>(leaf)); }
  static int filter_node(void* node, void* context) {
    return static_cast<Node*>(node)->SortedPointerArray::remove_if(filter_leaf, delete_leaf, context);
  }
  static void delete_node(void* node, void*) { container_delete(static_cast<Node*>(node)); }

  static int filter(SortedPointerArray& top, ElementPredicate pred, ElementRelease release,
                    void* user) {
    FilterContext context{pred, release, user};
    // The qualified name selects the plain pointer-array operation; PagedSortedIndex has a
    // remove_if of its own, which leads back to this function.
    return top.SortedPointerArray::remove_if(filter_node, delete_node, &context);
  }

  // Adds up leaf counts without reading elements, so the cost grows with the number of leaves; a
  // caller in a loop should keep the result.
  static int element_count(const SortedPointerArray& top) {
    int total = 0;
    for (int m = 0; m < top.count(); ++m) {
      const Node* node = node_at(top, m);
      for (int l = 0; l < node->count(); ++l) total += F::count(leaf_at(*node, l));
    }
    return total;
  }

  static void dump(const SortedPointerArray& top) {
    print_message(lookup_message(kDumpGroup, kDumpTop), top.count());
    for (int m = 0; m < top.count(); ++m) {
      const Node* node = node_at(top, m);
      print_message(lookup_message(kDumpGroup, kDumpNode), m, node->count());
      for (int l = 0; l < node->count(); ++l) {
        print_message(lookup_message(kDumpGroup, kDumpLeaf), l, F::count(leaf_at(*node, l)));
      }
    }
  }

};

}  // namespace

// ---- PagedSortedArray ---------------------------------------------------------------------

SortedBlock* PagedSortedLeaf::makeEmpty() const {
  // Keeps the element size, since splitInto accepts only a fresh block whose size is equal.
  return container_new<PagedSortedLeaf>(elementSize());
}

PagedSortedNode::PagedSortedNode(int leaf_element_size) : leaf_element_size_(leaf_element_size) {}

// The base array knows its entries as untyped pointers, so the leaves are deleted here. A leaf
// must therefore be linked in one node at a time.
PagedSortedNode::~PagedSortedNode() {
  for (int i = 0; i < count(); ++i) container_delete(leaf(i));
}

SortedPointerArray* PagedSortedNode::makeEmpty() const {
  return container_new<PagedSortedNode>(leaf_element_size_);
}

PagedSortedArray::PagedSortedArray(int leaf_element_size) : leaf_element_size_(leaf_element_size) {
  if (leaf_element_size <= 0) {
    report_assertion("leaf element size > 0", __FILE__, __LINE__);
    leaf_element_size_ = 1;
  }
}

// Each node deletes its leaves in turn. No release function runs for the elements, so whatever
// they refer to has to be released beforehand, for instance through filter.
PagedSortedArray::~PagedSortedArray() {
  for (int i = 0; i < count(); ++i) container_delete(node(i));
}

SortedPointerArray* PagedSortedArray::makeEmpty() const {
  return container_new<PagedSortedArray>(leaf_element_size_);
}

int PagedSortedArray::elementCount() const { return Paged<BlockFamily>::element_count(*this); }

Status PagedSortedArray::insert(const void* element, SortCompare cmp) {
  // Checked before the descent, because the element serves as its own key and would reach the
  // comparator long before insertAt could refuse it.
  if (!element) {
    report_assertion("element != nullptr", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  return Paged<BlockFamily>::insert(*this, leaf_element_size_, element, cmp);
}

void* PagedSortedArray::find(const void* key, SortCompare cmp) const {
  return Paged<BlockFamily>::find(*this, key, cmp);
}

int PagedSortedArray::remove(const void* key, SortCompare cmp) {
  using P = Paged<BlockFamily>;
  if (count() == 0) return 0;
  SortedSearch at_top = P::search_top(*this, key, cmp);
  // A match is not required here: a key in a gap goes on to the nearest lower leaf, where
  // removeKey finds nothing equal.
  if (at_top.index < 0) return 0;
  PagedSortedNode* middle = node(at_top.index);
  SortedSearch in_node = P::search_node(*middle, key, cmp);
  if (in_node.index < 0) return 0;
  PagedSortedLeaf* leaf = middle->leaf(in_node.index);
  int before = leaf->count();
  if (leaf->removeKey(key, cmp)) {
    // Unlinked before it is deleted, or the node would keep a dangling pointer. If that was its
    // last leaf, the middle node goes the same way.
    middle->removeAt(in_node.index);
    container_delete(leaf);
    if (middle->count() == 0) {
      removeAt(at_top.index);
      container_delete(middle);
    }
    // Leaves in the container are never empty, so one that is empty now has just lost an element.
    return 1;
  }
  return leaf->count() < before ? 1 : 0;
}

int PagedSortedArray::filter(ElementPredicate predicate, ElementRelease on_removed, void* user) {
  return Paged<BlockFamily>::filter(*this, predicate, on_removed, user);
}

Status PagedSortedArray::newWalker(PagedSortedWalker** out) const {
  if (!out) return StatusNullArgument;
  *out = container_new<PagedSortedWalker>(this);
  return *out ? StatusOk : StatusOutOfMemory;
}

void PagedSortedArray::dump() const { Paged<BlockFamily>::dump(*this); }

// ---- PagedSortedIndex ---------------------------------------------------------------------

SortedPointerArray* PagedIndexLeaf::makeEmpty() const { return container_new<PagedIndexLeaf>(); }

// Deletes the leaves but not the objects whose pointers they hold; these remain the caller's.
PagedIndexNode::~PagedIndexNode() {
  for (int i = 0; i < count(); ++i) container_delete(leaf(i));
}

SortedPointerArray* PagedIndexNode::makeEmpty() const { return container_new<PagedIndexNode>(); }

PagedSortedIndex::~PagedSortedIndex() {
  for (int i = 0; i < count(); ++i) container_delete(node(i));
}

SortedPointerArray* PagedSortedIndex::makeEmpty() const {
  return container_new<PagedSortedIndex>();
}

int PagedSortedIndex::elementCount() const { return Paged<PointerFamily>::element_count(*this); }

Status PagedSortedIndex::insert(void* element, SortCompare cmp) {
  if (!element) {
    report_assertion("element != nullptr", __FILE__, __LINE__);
    return StatusOutOfRange151;
  }
  // The element size is 0 because PointerFamily ignores it.
  return Paged<PointerFamily>::insert(*this, 0, element, cmp);
}

void* PagedSortedIndex::find(const void* key, SortCompare cmp) const {
  return Paged<PointerFamily>::find(*this, key, cmp);
}

// Hides the base class operation of the same name, which would treat the middle nodes as the
// elements.
int PagedSortedIndex::remove_if(ElementPredicate pred, ElementRelease release, void* user) {
  return Paged<PointerFamily>::filter(*this, pred, release, user);
}

Status PagedSortedIndex::new_iterator(PagedSortedIndexIterator** out) const {
  if (!out) return StatusNullArgument;
  *out = container_new<PagedSortedIndexIterator>(this);
  return *out ? StatusOk : StatusOutOfMemory;
}

void PagedSortedIndex::dump() const { Paged<PointerFamily>::dump(*this); }

}  // namespace tracery
