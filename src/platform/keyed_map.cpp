/*
 * Keeps named entries in order, with two structures over the same heap-allocated items: a vector
 * gives the order and a hash map finds an item by name. Each item stores its own 0-based index, so
 * going from name to position needs no scan, but a change of order must renumber the items behind
 * it. Insertions and removals go through insertItem and removeItem, which update both structures
 * and then correct the index of every iterator linked to the map. Iterators link themselves into
 * the map's list when made and leave it when either side is destroyed.
 */
#include "platform/keyed_map.h"

#include <cstring>
#include <new>
#include <string>

namespace tracery {

namespace {

RuntimeClass* g_keyed_map_class = nullptr;
RuntimeClass* g_keyed_map_entry_class = nullptr;
RuntimeClass* g_keyed_map_iterator_class = nullptr;

RuntimeObject* create_keyed_map() { return new_runtime_object<KeyedMap>(); }
RuntimeObject* create_keyed_map_entry() { return new_runtime_object<KeyedMapEntry>(); }

// Registers the class on first use and keeps the result in the slot, so later calls return the
// same pointer. While the slot is still null, the next call tries again.
RuntimeClass* library_class(RuntimeClass*& slot, const char* name, ClassCreator creator) {
  if (!slot) slot = register_runtime_class(name, "RuntimeObject", 0, creator, nullptr, nullptr);
  return slot;
}

}  // namespace

const RuntimeClass* keyed_map_descriptor() {
  return library_class(g_keyed_map_class, "KeyedMap", create_keyed_map);
}
const RuntimeClass* keyed_map_entry_descriptor() {
  return library_class(g_keyed_map_entry_class, "KeyedMapEntry", create_keyed_map_entry);
}
const RuntimeClass* keyed_map_iterator_descriptor() {
  // No creator is given, because an iterator can only be constructed with a map argument.
  return library_class(g_keyed_map_iterator_class, "KeyedMapIterator", nullptr);
}

// ---- Entries ----------------------------------------------------------------------------

RuntimeClass* KeyedMapEntry::isA() const { return const_cast<RuntimeClass*>(keyed_map_entry_descriptor()); }
// The copy carries the id alone; it is in no map until the caller puts it in one.
RuntimeObject* KeyedMapEntry::clone() const { return new_runtime_object<KeyedMapEntry>(id_); }

// ---- The map ----------------------------------------------------------------------------

KeyedMap::KeyedMap(int initial_size) {
  if (initial_size <= 0) return;
  try {
    order_.reserve(static_cast<size_t>(initial_size));
    by_name_.reserve(static_cast<size_t>(initial_size));
  } catch (const std::bad_alloc&) {
    // Room is made as names arrive.
  }
}

// Each detach moves the head of the list on, so the loop ends with no iterator pointing here.
// Iterators that outlive the map then have a null map and report done.
KeyedMap::~KeyedMap() {
  while (iterators_) iterators_->detach();
  for (Item* item : order_) {
    delete_runtime_object(item->entry);
    delete_runtime_object(item->key);
    delete item;
  }
}

RuntimeClass* KeyedMap::isA() const { return const_cast<RuntimeClass*>(keyed_map_descriptor()); }

// Turns a 1-based position into a vector index: with 3 items, position 3 gives order_[2], while 0
// and 4 give null.
KeyedMap::Item* KeyedMap::itemAt(int position) const {
  if (position < 1 || position > count()) return nullptr;
  return order_[static_cast<size_t>(position - 1)];
}

KeyedMap::Item* KeyedMap::itemOf(const char* name) const {
  if (!name) return nullptr;
  auto found = by_name_.find(std::string_view(name));
  return found == by_name_.end() ? nullptr : found->second;
}

KeyedMapEntry* KeyedMap::lookup(const char* name) const {
  Item* item = itemOf(name);
  return item ? item->entry : nullptr;
}

KeyedMapEntry* KeyedMap::entryAt(int position) const {
  Item* item = itemAt(position);
  return item ? item->entry : nullptr;
}

const RuntimeString* KeyedMap::keyAt(int position) const {
  Item* item = itemAt(position);
  return item ? item->key : nullptr;
}

// The text belongs to the key object, so the pointer is good only until the name is removed or
// renamed or the map is destroyed.
const char* KeyedMap::keyTextAt(int position) const {
  Item* item = itemAt(position);
  return item ? item->key->text() : nullptr;
}

int KeyedMap::positionOf(const char* name) const {
  Item* item = itemOf(name);
  return item ? static_cast<int>(item->index + 1) : 0;
}

// Restores the invariant order_[i]->index == i from the given index to the end; items before it
// are unaffected by the change.
void KeyedMap::renumberFrom(size_t index) {
  for (size_t i = index; i < order_.size(); ++i) order_[i]->index = i;
}

// A refusal frees only the key and item made here, never the entry, which stays with the caller.
KeyedMapAnswer KeyedMap::insertItem(size_t index, const char* name, KeyedMapEntry* entry) {
  if (!name || !entry) return KeyedMapAnswer::BadArgument;
  if (index > order_.size()) return KeyedMapAnswer::BadPosition;
  if (itemOf(name)) return KeyedMapAnswer::AlreadyPresent;
  RuntimeString* key = new_runtime_object<RuntimeString>(name);
  if (!key) return KeyedMapAnswer::OutOfMemory;
  Item* item = new (std::nothrow) Item{key, entry, index};
  if (!item) {
    delete_runtime_object(key);
    return KeyedMapAnswer::OutOfMemory;
  }
  try {
    // Room is made before the name is added, so the vector insert below needs no allocation and
    // cannot fail with the name already in the hash map.
    order_.reserve(order_.size() + 1);
    // The hash key is a view of the key object's own text, not of the caller's name, which may go
    // away after the call.
    by_name_.emplace(std::string_view(key->text()), item);
  } catch (const std::bad_alloc&) {
    delete_runtime_object(key);
    delete item;
    return KeyedMapAnswer::OutOfMemory;
  }
  order_.insert(order_.begin() + static_cast<ptrdiff_t>(index), item);
  renumberFrom(index);
  // An iterator on or behind the insertion point moves along with its entry. One resting in the
  // gap of a removed entry stays, so its next step lands on the new item. One past the end stays
  // past the end after an append: 3 items and index 3 become 4 and 4.
  for (KeyedMapIterator* it = iterators_; it; it = it->next_)
    if (index < it->index_ || (index == it->index_ && !it->removed_)) ++it->index_;
  return KeyedMapAnswer::Ok;
}

KeyedMapEntry* KeyedMap::removeItem(Item* item) {
  size_t index = item->index;
  // The name must leave the hash map while the key object still exists, since the stored view
  // points into its text.
  by_name_.erase(std::string_view(item->key->text()));
  order_.erase(order_.begin() + static_cast<ptrdiff_t>(index));
  renumberFrom(index);
  for (KeyedMapIterator* it = iterators_; it; it = it->next_) {
    if (index < it->index_) --it->index_;
    else if (index == it->index_) it->removed_ = true;
  }
  KeyedMapEntry* entry = item->entry;
  delete_runtime_object(item->key);
  delete item;
  return entry;
}

// The new key is added before the old one is dropped, so running out of memory leaves the item
// under its old name. Position and iterators are untouched.
KeyedMapAnswer KeyedMap::renameItem(Item* item, const char* new_name) {
  if (!new_name) return KeyedMapAnswer::BadArgument;
  // This test comes first because the lookup below would find the item itself and answer
  // AlreadyPresent.
  if (!std::strcmp(item->key->text(), new_name)) return KeyedMapAnswer::Ok;
  if (itemOf(new_name)) return KeyedMapAnswer::AlreadyPresent;
  RuntimeString* key = new_runtime_object<RuntimeString>(new_name);
  if (!key) return KeyedMapAnswer::OutOfMemory;
  try {
    by_name_.emplace(std::string_view(key->text()), item);
  } catch (const std::bad_alloc&) {
    delete_runtime_object(key);
    return KeyedMapAnswer::OutOfMemory;
  }
  by_name_.erase(std::string_view(item->key->text()));
  delete_runtime_object(item->key);
  item->key = key;
  return KeyedMapAnswer::Ok;
}

int KeyedMap::set(const char* name, KeyedMapEntry* entry, KeyedMapEntry** replaced) {
  if (replaced) *replaced = nullptr;
  if (!name || !entry) return -1;
  if (Item* item = itemOf(name)) {
    KeyedMapEntry* previous = item->entry;
    item->entry = entry;
    // Setting the entry a name already holds must not delete it or hand it back as replaced;
    // *replaced stays null.
    if (previous == entry) return 1;
    if (replaced) *replaced = previous;
    else delete_runtime_object(previous);
    return 1;
  }
  return insertItem(order_.size(), name, entry) == KeyedMapAnswer::Ok ? 0 : -1;
}

KeyedMapAnswer KeyedMap::insertAt(int position, const char* name, KeyedMapEntry* entry) {
  // The position is tested before the other arguments, so a bad position with a null name answers
  // BadPosition. count + 1 appends.
  if (position < 1 || position > count() + 1) return KeyedMapAnswer::BadPosition;
  return insertItem(static_cast<size_t>(position - 1), name, entry);
}

int KeyedMap::insertUnique(const char* prefix, KeyedMapEntry* entry, unsigned* number) {
  if (!prefix || !entry) return 0;
  std::string name;
  try {
    // Skips numbers whose names are taken already (names read from a file, for example).
    for (;;) {
      // The counter starts at 1 and reaches 0 only by wrapping around after the largest unsigned
      // value.
      if (next_unique_ == 0) return 0;  // every number has been handed out
      // The number is used up even if the name is taken or the insertion is refused, and the
      // counter is shared by all prefixes. With "A1" present in a fresh map, prefix "A" gives
      // "A2", and prefix "B" then gives "B3".
      unsigned candidate = next_unique_++;
      name.assign(prefix);
      name += std::to_string(candidate);
      if (itemOf(name.c_str())) continue;
      if (insertItem(order_.size(), name.c_str(), entry) != KeyedMapAnswer::Ok) return 0;
      if (number) *number = candidate;
      // The entry was appended, so the count is also its position.
      return count();
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

KeyedMapEntry* KeyedMap::remove(const char* name) {
  Item* item = itemOf(name);
  return item ? removeItem(item) : nullptr;
}

KeyedMapEntry* KeyedMap::removeAt(int position) {
  Item* item = itemAt(position);
  return item ? removeItem(item) : nullptr;
}

KeyedMapAnswer KeyedMap::rename(const char* old_name, const char* new_name) {
  if (!old_name || !new_name) return KeyedMapAnswer::BadArgument;
  Item* item = itemOf(old_name);
  return item ? renameItem(item, new_name) : KeyedMapAnswer::NotPresent;
}

KeyedMapAnswer KeyedMap::renameAt(int position, const char* new_name) {
  if (!new_name) return KeyedMapAnswer::BadArgument;
  Item* item = itemAt(position);
  return item ? renameItem(item, new_name) : KeyedMapAnswer::NotPresent;
}

KeyedMapIterator* KeyedMap::newIterator() const { return new_runtime_object<KeyedMapIterator>(this); }

// ---- Iterator ---------------------------------------------------------------------------

KeyedMapIterator::KeyedMapIterator(const KeyedMap* map) { attach(map); }

KeyedMapIterator::~KeyedMapIterator() { detach(); }

RuntimeClass* KeyedMapIterator::isA() const {
  return const_cast<RuntimeClass*>(keyed_map_iterator_descriptor());
}

// Links the iterator at the head of the map's list. The head is mutable, which lets an iterator
// register with a const map.
void KeyedMapIterator::attach(const KeyedMap* map) {
  map_ = map;
  if (!map_) return;
  next_ = map_->iterators_;
  if (next_) next_->prev_ = this;
  map_->iterators_ = this;
}

// Clearing map_ makes a second call harmless, as when the map detaches the iterator before its
// destructor runs.
void KeyedMapIterator::detach() {
  if (!map_) return;
  if (prev_) prev_->next_ = next_;
  else map_->iterators_ = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  map_ = nullptr;
}

void KeyedMapIterator::restart() {
  index_ = 0;
  removed_ = false;
}

// After the current entry is removed this stays zero as long as another entry follows, although
// key and entry are null until the next step.
int KeyedMapIterator::done() const { return !map_ || index_ >= map_->order_.size(); }

int KeyedMapIterator::step() {
  if (!map_) return 0;
  // The removal already moved the following entry into this index, so clearing the mark is the
  // whole step. On B of A, B, C the index is 1; once B is removed, index 1 holds C, and advancing
  // would skip it.
  if (removed_) removed_ = false;
  else if (index_ < map_->order_.size()) ++index_;
  return index_ < map_->order_.size();
}

KeyedMap::Item* KeyedMapIterator::current() const {
  if (!map_ || removed_ || index_ >= map_->order_.size()) return nullptr;
  return map_->order_[index_];
}

const RuntimeString* KeyedMapIterator::key() const {
  KeyedMap::Item* item = current();
  return item ? item->key : nullptr;
}

const char* KeyedMapIterator::keyText() const {
  KeyedMap::Item* item = current();
  return item ? item->key->text() : nullptr;
}

KeyedMapEntry* KeyedMapIterator::entry() const {
  KeyedMap::Item* item = current();
  return item ? item->entry : nullptr;
}

int KeyedMapIterator::position() const {
  KeyedMap::Item* item = current();
  return item ? static_cast<int>(item->index + 1) : 0;
}

}  // namespace tracery
