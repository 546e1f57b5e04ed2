#pragma once
// The id translation map and the id set. When objects are copied, within a database or from one
// database into another, every id a copy holds must be translated into the id of the copy of
// the object it named: the map keeps the pairs (source id, copy id) in key order, each with
// three flags, and the set collects ids. Both are paged sorted arrays of fixed-size elements;
// their own code is the comparator and a few fields.
//
// Ids compare as unsigned addresses of their entries. An assignment of a key that is present
// already adds a second pair behind the first (the insertion of the paged array); a lookup then
// finds one of them.
#include <cstdint>

#include "platform/object_id.h"
#include "store/paged_sorted_array.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class IdMapFacade;

// The pair flags, in the order of the constructor's flag arguments.
inline constexpr uint32_t kIdPairCloned = 1u << 0;      // the value is a copy made through the map
inline constexpr uint32_t kIdPairPrimary = 1u << 1;     // the copy was asked for, not owned
inline constexpr uint32_t kIdPairOwnerGiven = 1u << 2;  // the copy was given its owner
inline constexpr uint32_t kIdPairFlagBits = 7u;

// The clone kinds stored in a map.
inline constexpr int kCloneKindMoveAllowed = 6;  // an object open once may move instead of copying
inline constexpr int kCloneKindObjects = 8;      // deepCloneObjects
inline constexpr int kCloneKindReferencedRecords = 5;
inline constexpr int kCloneKindInsertCopying = 7;  // an insertion that leaves its source as it was

struct IdPair {
  IdPair() = default;
  IdPair(ObjectId key_id, ObjectId value_id, int cloned, int primary, int owner_given)
      : key(key_id),
        value(value_id),
        flags((cloned ? kIdPairCloned : 0u) | (primary ? kIdPairPrimary : 0u) | (owner_given ? kIdPairOwnerGiven : 0u)) {}
  void clear() { *this = IdPair(); }
  bool isCloned() const { return (flags & kIdPairCloned) != 0; }
  bool isPrimary() const { return (flags & kIdPairPrimary) != 0; }
  bool isOwnerGiven() const { return (flags & kIdPairOwnerGiven) != 0; }

  ObjectId key;
  ObjectId value;
  // Bits 0..2 are the pair's; the others belong to the caller and survive a lookup.
  uint32_t flags = 0;
};

// The database that holds an id's object: the forwarding chain is followed to its last entry
// and the database of that entry's id page taken; null for the null id.
DatabaseFacade* database_of_id(ObjectId id);

class IdMapImpl : public PagedSortedArray {
 public:
  // drops_unmapped: an id without a pair translates to the null id, else it stays as it is.
  IdMapImpl(IdMapFacade* facade, int drops_unmapped);

  IdMapFacade* facade() const { return facade_; }
  // 0; 6 when out of memory (the map is unchanged).
  Status assign(const IdPair& pair);
  // 1 with the value and the three flags copied into *pair (its other flag bits kept); 0 and
  // *pair unchanged when the key has no pair.
  int lookup(IdPair* pair) const;
  // 0 when a pair was removed, 22 when the key had none.
  Status remove(ObjectId key);
  // The database of the first pair whose value is not null, kept for later calls; 16 when
  // there is none.
  Status destinationDatabase(DatabaseFacade** out);
  void setDestinationDatabase(DatabaseFacade* database) { destination_ = database; }
  // The database of the first pair's key (not kept); 16 for an empty map.
  Status sourceDatabase(DatabaseFacade** out) const;
  int dropsUnmappedIds() const { return drops_unmapped_; }
  void setDropsUnmappedIds(int value) { drops_unmapped_ = value != 0 ? 1 : 0; }
  int copyContext() const { return copy_context_; }
  void setCopyContext(int kind) { copy_context_ = kind; }
  int cloneInProgress() const { return clone_in_progress_; }
  void setCloneInProgress(int flag) { clone_in_progress_ = flag != 0 ? 1 : 0; }
  int32_t spareWord() const { return spare_word_; }
  // Every pair of this map is replaced by those of the other; its spare word, drops-unmapped
  // flag and clone kind are taken too.
  void copyFrom(const IdMapImpl& other);
  // The translation of one id: the value of its pair, else null or the id itself as the
  // drops-unmapped flag says. The null id stays null.
  ObjectId translate(ObjectId id) const;
  int pairCount() const { return elementCount(); }

 private:
  IdMapFacade* facade_;
  int drops_unmapped_;
  int32_t spare_word_ = 0;
  int copy_context_ = 0;
  int clone_in_progress_ = 0;
  DatabaseFacade* destination_ = nullptr;
};

// The public map. It owns its implementation, made at construction (impl() null when out of
// memory: every operation then answers 6 or 0).
class IdMapFacade {
 public:
  explicit IdMapFacade(int drops_unmapped);
  ~IdMapFacade();
  IdMapFacade(const IdMapFacade&) = delete;
  IdMapFacade& operator=(const IdMapFacade&) = delete;

  IdMapImpl* impl() const { return impl_; }
  Status assign(const IdPair& pair) { return impl_ ? impl_->assign(pair) : StatusOutOfMemory; }
  int lookup(IdPair* pair) const { return impl_ ? impl_->lookup(pair) : 0; }
  Status remove(ObjectId key) { return impl_ ? impl_->remove(key) : StatusOutOfMemory; }
  // The code of the copy operation that fills the map.
  int copyContext() const { return impl_ ? impl_->copyContext() : 0; }
  void setCopyContext(int kind) {
    if (impl_) impl_->setCopyContext(kind);
  }
  // The database of the first pair in key order with a value, kept after the first answer; 16
  // when no pair has a value.
  Status destinationDatabase(DatabaseFacade** out) {
    if (!impl_) {
      *out = nullptr;
      return StatusNullId;
    }
    return impl_->destinationDatabase(out);
  }
  // The database of the keys; 16 for an empty map.
  Status sourceDatabase(DatabaseFacade** out) const {
    if (!impl_) {
      *out = nullptr;
      return StatusNullId;
    }
    return impl_->sourceDatabase(out);
  }
  int dropsUnmappedIds() const { return impl_ ? impl_->dropsUnmappedIds() : 0; }
  void setDropsUnmappedIds(int flag) {
    if (impl_) impl_->setDropsUnmappedIds(flag);
  }
  ObjectId translate(ObjectId id) const { return impl_ ? impl_->translate(id) : id; }

 private:
  IdMapImpl* impl_;
};

// Walks the pairs of a map in key order. The walk does not survive a change of the map.
class IdMapIteratorFacade {
 public:
  explicit IdMapIteratorFacade(const IdMapFacade* map);
  ~IdMapIteratorFacade();
  IdMapIteratorFacade(const IdMapIteratorFacade&) = delete;
  IdMapIteratorFacade& operator=(const IdMapIteratorFacade&) = delete;

  // Starts over the pairs of another map; 6 (and done) when the walk cannot be had.
  Status setMap(const IdMapFacade* map);
  void start();
  // 1 with the current pair copied as lookup copies it; 0 past the end.
  int getPair(IdPair* out) const;
  void next();
  bool done() const;

 private:
  PagedSortedWalker* walker_ = nullptr;
};

class IdSet : public PagedSortedArray {
 public:
  IdSet();
  // 0; 6 when out of memory. An id already present is not added again.
  Status insert(ObjectId id);
  // 0 when removed, 22 when absent.
  Status remove(ObjectId id);
  int contains(ObjectId id) const;
  int count() const { return elementCount(); }
};

class IdSetIterator {
 public:
  explicit IdSetIterator(const IdSet* set);
  ~IdSetIterator();
  IdSetIterator(const IdSetIterator&) = delete;
  IdSetIterator& operator=(const IdSetIterator&) = delete;

  void start();
  // The current id (null past the end).
  ObjectId current() const;
  // Steps and gives the new current id.
  ObjectId next();
  bool done() const;

 private:
  PagedSortedWalker* walker_ = nullptr;
};

}  // namespace tracery
