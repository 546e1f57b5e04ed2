#pragma once
// HashMap: the chained hash map of the class-name registry, from keys of one kind to values of
// one type. Nodes come from blocks of blockSize nodes that the map allocates as it grows and
// keeps until hash_map_remove_all; nodes not in use wait on a free list, so that adding and
// removing keys allocates nothing once a block exists (the text map still copies its keys).
// The bucket array (511 buckets unless hash_map_init_table sets another count) is made on the
// first insertion and never resized: a map that will hold many keys sizes it beforehand.
//
// Four instantiations share the design (see the aliases at the end):
//   number keys  bucket = (key / 16, unsigned) modulo the bucket count;
//   pointer keys the same over the address;
//   text keys    h = h * 33 + c over the characters as signed bytes, h unsigned 32-bit,
//                bucket = h modulo the bucket count. The map keeps its own copy of each key.
// A caller fault (see each operation) is reported as an assertion; the operation then answers
// as for a missing key or an ended iteration and touches nothing. Failed allocations are not
// reported: hash_map_insert answers null.
//
// Iteration: a position starts as kHashMapStart and each hash_map_next reports the node there
// and moves on, to kHashMapEnd after the last. Changing the map ends the validity of a walk.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/base_services.h"
#include "store/sorted_pointer_array.h"
#include "store/status.h"

namespace tracery {

using HashMapPosition = uintptr_t;
inline constexpr HashMapPosition kHashMapStart = ~uintptr_t{0};
inline constexpr HashMapPosition kHashMapEnd = 0;
inline constexpr uint32_t kHashMapDefaultBuckets = 511;

// The hash of a text key (before the modulo).
uint32_t hash_map_text_hash(const char* text);
// The map's copy of a text key (container memory, with its terminating zero); null when out of
// memory.
char* hash_map_copy_text(const char* text);

// Key kinds: how a key is hashed, stored, compared and given back.
struct NumberKey {
  using Key = int32_t;
  using Stored = int32_t;
  static size_t hash(Key key) { return static_cast<uint32_t>(key) / 16u; }
  static bool usable(Key) { return true; }
  static bool matches(Stored stored, Key key) { return stored == key; }
  static bool store(Stored* slot, Key key) {
    *slot = key;
    return true;
  }
  static void release(Stored) {}
  static Key view(Stored stored) { return stored; }
};

struct PointerKey {
  using Key = const void*;
  using Stored = const void*;
  static size_t hash(Key key) { return reinterpret_cast<uintptr_t>(key) / 16u; }
  static bool usable(Key) { return true; }
  static bool matches(Stored stored, Key key) { return stored == key; }
  static bool store(Stored* slot, Key key) {
    *slot = key;
    return true;
  }
  static void release(Stored) {}
  static Key view(Stored stored) { return stored; }
};

struct TextKey {
  using Key = const char*;
  using Stored = char*;
  static size_t hash(Key key) { return hash_map_text_hash(key); }
  static bool usable(Key key) { return key != nullptr; }
  static bool matches(Stored stored, Key key) { return std::strcmp(stored, key) == 0; }
  static bool store(Stored* slot, Key key) {
    *slot = hash_map_copy_text(key);
    return *slot != nullptr;
  }
  static void release(Stored stored) { container_free(stored); }
  static Key view(Stored stored) { return stored; }
};

template <class KeyKind, class Value>
class HashMap {
 public:
  using Key = typename KeyKind::Key;

  struct Node {
    Node* next;       // in the bucket, or on the free list
    uint32_t bucket;  // the bucket the node is linked in
    typename KeyKind::Stored key;
    Value value;
  };

  // An empty map of 511 buckets with no bucket array yet. A block size of 0 or less is
  // asserted; such a map can hold nothing (every insertion is refused).
  explicit HashMap(int32_t block_size) : block_size_(block_size) {
    TR_ASSERT(block_size > 0);
  }
  ~HashMap() {
    hash_map_remove_all(*this);
    TR_ASSERT(count_ == 0);
  }
  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;

  uint32_t bucketCount() const { return bucket_count_; }
  int32_t count() const { return count_; }
  int32_t blockSize() const { return block_size_; }
  bool hasTable() const { return buckets_ != nullptr; }
  // The bucket of a key under the current bucket count.
  uint32_t bucketOf(Key key) const {
    return static_cast<uint32_t>(KeyKind::hash(key) % bucket_count_);
  }
  int32_t blockCount() const {
    int32_t n = 0;
    for (const BlockHeader* b = blocks_; b; b = b->next) ++n;
    return n;
  }
  int32_t freeNodeCount() const {
    int32_t n = 0;
    for (const Node* f = free_nodes_; f; f = f->next) ++n;
    return n;
  }

  // Replaces the bucket array by a zeroed one of bucket_count buckets. The map must hold no
  // nodes and the count must not be 0 (asserted, refused with 3). 0; 6 when out of memory (the
  // map unchanged).
  friend Status hash_map_init_table(HashMap& map, uint32_t bucket_count) {
    if (map.count_ != 0) {
      report_assertion("map.count == 0", __FILE__, __LINE__);
      return StatusInvalidInput;
    }
    if (bucket_count == 0) {
      report_assertion("bucket_count != 0", __FILE__, __LINE__);
      return StatusInvalidInput;
    }
    Node** table = allocate_table(bucket_count);
    if (!table) return StatusOutOfMemory;
    container_free(map.buckets_);
    map.buckets_ = table;
    map.bucket_count_ = bucket_count;
    return StatusOk;
  }

  // 1 and the value in *out (when out is given) when the key is present, else 0. Allocates
  // nothing.
  friend int hash_map_lookup(const HashMap& map, Key key, Value* out) {
    uint32_t bucket = 0;
    const Node* node = map.hash_map_find_node(key, &bucket);
    if (!node) return 0;
    if (out) *out = node->value;
    return 1;
  }

  // The address of the key's value: the present node's, or a new node's (value 0) for the
  // caller to fill. Null when memory runs out, for a null text key (asserted), or when the
  // count would pass 2^31 - 1 (asserted).
  friend Value* hash_map_insert(HashMap& map, Key key) {
    uint32_t bucket = 0;
    if (!KeyKind::usable(key)) {
      report_assertion("key != nullptr", __FILE__, __LINE__);
      return nullptr;
    }
    if (Node* present = map.hash_map_find_node(key, &bucket)) return &present->value;
    if (!map.buckets_) {
      map.buckets_ = allocate_table(map.bucket_count_);
      if (!map.buckets_) return nullptr;
    }
    Node* node = map.hash_map_new_node();
    if (!node) return nullptr;
    if (!KeyKind::store(&node->key, key)) {
      map.hash_map_free_node(node);
      return nullptr;
    }
    node->bucket = bucket;
    node->next = map.buckets_[bucket];
    map.buckets_[bucket] = node;
    return &node->value;
  }

  // Unlinks the key's node (the text map frees its copy of the key) and returns it to the free
  // list: 1, or 0 when the key is not present.
  friend int hash_map_remove(HashMap& map, Key key) {
    if (!map.buckets_) return 0;
    if (!KeyKind::usable(key)) {
      report_assertion("key != nullptr", __FILE__, __LINE__);
      return 0;
    }
    Node** link = &map.buckets_[map.bucketOf(key)];
    while (Node* node = *link) {
      if (KeyKind::matches(node->key, key)) {
        *link = node->next;
        KeyKind::release(node->key);
        map.hash_map_free_node(node);
        return 1;
      }
      link = &node->next;
    }
    return 0;
  }

  // Reports the key and value at *position (each out argument may be null) and moves the
  // position to the following node: the next in the same bucket, else the first of the next
  // non-empty bucket, else kHashMapEnd. kHashMapStart stands for the first node of the first
  // non-empty bucket. Asserted, ending the walk: no bucket array, a start on an empty map;
  // asserted with nothing done: a null position pointer or a position at kHashMapEnd.
  friend void hash_map_next(const HashMap& map, HashMapPosition* position, Key* key,
                            Value* value) {
    if (!position || *position == kHashMapEnd) {
      report_assertion("position != null", __FILE__, __LINE__);
      return;
    }
    if (!map.buckets_) {
      report_assertion("map.buckets != nullptr", __FILE__, __LINE__);
      *position = kHashMapEnd;
      return;
    }
    const Node* node = reinterpret_cast<const Node*>(*position);
    if (*position == kHashMapStart) {
      node = map.firstFrom(0);
      if (!node) {
        report_assertion("map.count > 0", __FILE__, __LINE__);
        *position = kHashMapEnd;
        return;
      }
    }
    if (key) *key = KeyKind::view(node->key);
    if (value) *value = node->value;
    const Node* following = node->next ? node->next : map.firstFrom(node->bucket + 1);
    *position = reinterpret_cast<HashMapPosition>(following);
  }

  // Frees the key copies (text map), the bucket array and every block; count 0, no free
  // nodes. The bucket count and block size stay.
  friend void hash_map_remove_all(HashMap& map) {
    if (map.buckets_) {
      for (uint32_t b = 0; b < map.bucket_count_; ++b) {
        for (Node* node = map.buckets_[b]; node; node = node->next) KeyKind::release(node->key);
      }
    }
    container_free(map.buckets_);
    map.buckets_ = nullptr;
    map.count_ = 0;
    map.free_nodes_ = nullptr;
    while (BlockHeader* block = map.blocks_) {
      map.blocks_ = block->next;
      container_free(block);
    }
  }

 private:
  // A node block: this header, then block_size nodes, in one allocation.
  struct BlockHeader {
    BlockHeader* next;
    int32_t node_count;
    int32_t zero;
  };
  static constexpr size_t kNodesOffset =
      (sizeof(BlockHeader) + alignof(Node) - 1) / alignof(Node) * alignof(Node);

  static Node** allocate_table(uint32_t bucket_count) {
    size_t bytes = sizeof(Node*) * static_cast<size_t>(bucket_count);
    auto** table = static_cast<Node**>(container_alloc(bytes));
    if (table) std::memset(table, 0, bytes);
    return table;
  }

  // The key's node or null; *bucket always receives the key's bucket.
  Node* hash_map_find_node(Key key, uint32_t* bucket) const {
    if (!KeyKind::usable(key)) {
      *bucket = 0;
      return nullptr;
    }
    *bucket = bucketOf(key);
    if (!buckets_) return nullptr;
    for (Node* node = buckets_[*bucket]; node; node = node->next) {
      if (KeyKind::matches(node->key, key)) return node;
    }
    return nullptr;
  }

  // A node from the free list (a new block when it is empty), counted, with key and value
  // cleared; null when out of memory or refused.
  Node* hash_map_new_node() {
    if (!free_nodes_ && block_size_ > 0) {
      void* memory = container_alloc(kNodesOffset + sizeof(Node) * static_cast<size_t>(block_size_));
      if (!memory) return nullptr;
      auto* block = static_cast<BlockHeader*>(memory);
      block->next = blocks_;
      block->node_count = block_size_;
      block->zero = 0;
      blocks_ = block;
      Node* nodes = reinterpret_cast<Node*>(static_cast<unsigned char*>(memory) + kNodesOffset);
      // Pushed last to first, so that the block's first node is taken first.
      for (int32_t i = block_size_ - 1; i >= 0; --i) {
        nodes[i].next = free_nodes_;
        free_nodes_ = &nodes[i];
      }
    }
    if (!free_nodes_) {
      report_assertion("free list not empty after a new block", __FILE__, __LINE__);
      return nullptr;
    }
    if (count_ == INT32_MAX) {
      report_assertion("count < 2^31 - 1", __FILE__, __LINE__);
      return nullptr;
    }
    Node* node = free_nodes_;
    free_nodes_ = node->next;
    ++count_;
    node->next = nullptr;
    node->key = typename KeyKind::Stored{};
    node->value = Value{};
    return node;
  }

  // Puts a node back on the free list and uncounts it.
  void hash_map_free_node(Node* node) {
    node->next = free_nodes_;
    free_nodes_ = node;
    if (count_ <= 0) report_assertion("count > 0", __FILE__, __LINE__);
    else --count_;
  }

  // The first node of the first non-empty bucket from bucket on, or null.
  const Node* firstFrom(uint32_t bucket) const {
    for (uint32_t b = bucket; b < bucket_count_; ++b) {
      if (buckets_[b]) return buckets_[b];
    }
    return nullptr;
  }

  Node** buckets_ = nullptr;
  uint32_t bucket_count_ = kHashMapDefaultBuckets;
  int32_t count_ = 0;
  Node* free_nodes_ = nullptr;
  BlockHeader* blocks_ = nullptr;
  int32_t block_size_;
};

// The registry's maps: class number to descriptor or entry, descriptor or entry to class
// number, descriptor to entry, and record name to descriptor or entry.
using NumberToPointerMap = HashMap<NumberKey, void*>;
using PointerToNumberMap = HashMap<PointerKey, int32_t>;
using PointerToPointerMap = HashMap<PointerKey, void*>;
using TextToPointerMap = HashMap<TextKey, void*>;

}  // namespace tracery
