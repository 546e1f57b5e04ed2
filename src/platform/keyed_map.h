#pragma once
// The keyed map of the run-time object library: names mapped to entry objects that
// each hold an object id, kept in insertion order. The dictionary of the object core
// keeps its entries in one and adds name rules, ownership and undo on top.
//
// Positions count from 1 in map order; 0 stands for "no position". Inserting or removing shifts
// the positions behind. Names compare byte for byte: any case rule is the caller's.
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/object_id.h"
#include "platform/runtime_objects.h"

namespace tracery {

// An entry of a keyed map: a run-time object holding one object id (made empty or with an id;
// the id can be read and replaced). Made with new_runtime_object.
class KeyedMapEntry : public RuntimeObject {
 public:
  KeyedMapEntry() = default;
  explicit KeyedMapEntry(ObjectId id) : id_(id) {}
  ObjectId id() const { return id_; }
  void setId(ObjectId id) { id_ = id; }
  RuntimeClass* isA() const override;
  RuntimeObject* clone() const override;

 private:
  ObjectId id_;
};

// Answers of the map's changing operations that can be refused.
enum class KeyedMapAnswer {
  Ok = 0,
  NotPresent,      // the name (or position) is not in the map
  AlreadyPresent,  // the name is in the map already
  BadPosition,     // a position outside 1 .. count + 1 for an insertion
  BadArgument,     // a null name, prefix or entry
  OutOfMemory,
};

class KeyedMapIterator;

// Entries given to the map belong to it until they are removed (remove hands them back) or
// replaced; the map deletes those it still holds when it is destroyed. When an operation is
// refused the entry stays the caller's. Key objects are the map's own RuntimeStrings.
class KeyedMap : public RuntimeObject {
 public:
  // initial_size: the number of names to make room for at once.
  explicit KeyedMap(int initial_size = 0);
  ~KeyedMap() override;
  RuntimeClass* isA() const override;

  int count() const { return static_cast<int>(order_.size()); }
  // The entry under the name, or null.
  KeyedMapEntry* lookup(const char* name) const;
  // The entry, key object and key text at a position, or null.
  KeyedMapEntry* entryAt(int position) const;
  const RuntimeString* keyAt(int position) const;
  const char* keyTextAt(int position) const;
  int contains(const char* name) const { return positionOf(name) != 0; }
  // The position of the name, 0 when it is not present.
  int positionOf(const char* name) const;

  // Puts the entry under the name: a present name keeps its position and gets the new entry
  // (the one held before goes to *replaced when given, else it is deleted); a new name is added
  // at the end. 1 when the name was present, 0 when it was not, -1 when refused (null name or
  // entry, out of memory).
  int set(const char* name, KeyedMapEntry* entry, KeyedMapEntry** replaced = nullptr);
  // Inserts a new name at a position (1 .. count + 1); the entries from there on move back one.
  KeyedMapAnswer insertAt(int position, const char* name, KeyedMapEntry* entry);
  // Adds the entry at the end under a name made of the prefix and a decimal number that no name
  // of the map has; the map never hands out the same number twice. The position, or 0 when
  // refused; the number goes to *number when given.
  int insertUnique(const char* prefix, KeyedMapEntry* entry, unsigned* number = nullptr);
  // Takes the name's entry out and hands it back (null when the name is not present).
  KeyedMapEntry* remove(const char* name);
  KeyedMapEntry* removeAt(int position);
  // Gives an entry a new name; its position stays. Renaming a name to itself is Ok.
  KeyedMapAnswer rename(const char* old_name, const char* new_name);
  KeyedMapAnswer renameAt(int position, const char* new_name);

  // A new iterator over the map (delete it with delete_runtime_object), or null when out of
  // memory.
  KeyedMapIterator* newIterator() const;

 private:
  friend class KeyedMapIterator;
  struct Item {
    RuntimeString* key;
    KeyedMapEntry* entry;
    size_t index;
  };

  Item* itemAt(int position) const;
  Item* itemOf(const char* name) const;
  KeyedMapAnswer insertItem(size_t index, const char* name, KeyedMapEntry* entry);
  KeyedMapEntry* removeItem(Item* item);
  KeyedMapAnswer renameItem(Item* item, const char* new_name);
  void renumberFrom(size_t index);

  std::vector<Item*> order_;
  std::unordered_map<std::string_view, Item*> by_name_;  // views of the key objects' texts
  unsigned next_unique_ = 1;
  mutable KeyedMapIterator* iterators_ = nullptr;  // the live iterators, kept in step
};

// Walks a map in position order. It stays usable while the map changes: removing the current
// entry leaves the iterator between entries (key and entry are null) until the next step,
// which lands on the entry that followed; insertions keep it on its entry. When the map is
// destroyed first, the iterator is done.
class KeyedMapIterator : public RuntimeObject {
 public:
  explicit KeyedMapIterator(const KeyedMap* map);
  ~KeyedMapIterator() override;
  KeyedMapIterator(const KeyedMapIterator&) = delete;
  KeyedMapIterator& operator=(const KeyedMapIterator&) = delete;
  RuntimeClass* isA() const override;

  // Back to the first entry.
  void restart();
  // Non-zero when there is no current or following entry.
  int done() const;
  // Moves to the next entry; non-zero when the iterator is on one afterwards.
  int step();
  const RuntimeString* key() const;
  const char* keyText() const;
  KeyedMapEntry* entry() const;
  // The current entry's position, 0 when there is none.
  int position() const;
  const KeyedMap* map() const { return map_; }

 private:
  friend class KeyedMap;
  void attach(const KeyedMap* map);
  void detach();
  KeyedMap::Item* current() const;

  const KeyedMap* map_ = nullptr;
  size_t index_ = 0;      // 0-based place of the current (or, after a removal, the next) entry
  bool removed_ = false;  // the current entry was removed
  KeyedMapIterator* prev_ = nullptr;
  KeyedMapIterator* next_ = nullptr;
};

const RuntimeClass* keyed_map_descriptor();
const RuntimeClass* keyed_map_entry_descriptor();
const RuntimeClass* keyed_map_iterator_descriptor();

}  // namespace tracery
