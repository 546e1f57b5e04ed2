/*
 * Keeps id pairs and plain ids as small fixed-size elements in paged sorted arrays, ordered by
 * entry address. Each operation builds a probe element on the stack and hands it to the base array
 * with the matching comparator, so inserting, finding and removing agree on one order. The facade
 * forwards to the implementation it owns; translation goes through lookup, and the database
 * queries walk the pairs and resolve one id's entry to its database. Iterators own a walker over
 * the array, and a null walker behaves as an empty walk.
 */
#include "model/objects/id_map.h"

#include <cstring>

#include "foundation/base_services.h"
#include "store/handle_table.h"
#include "store/id_entry.h"
#include "store/status.h"

// A macro, so that __FILE__ and __LINE__ name the place that reports.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

// Elements of the map: the two ids and the flag word.
struct PairElement {
  // Entries are borrowed: nothing here frees them when an element goes away.
  IdEntry* key;
  IdEntry* value;
  uint32_t flags;
};

struct SetElement {
  IdEntry* id;
};

// Compared rather than subtracted, because an address difference may not fit an int. Entries at
// 0x1000 and 0x2000 give -1, and a null entry sorts before all others.
int compare_entries(const IdEntry* a, const IdEntry* b) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// (element, key): the key's id against the element's, both from their first word.
int compare_pairs(const void* element, const void* key) {
  // A null argument compares as equal, so neither pointer is dereferenced.
  TR_ASSERT(element && key);
  if (!element || !key) return 0;
  return compare_entries(static_cast<const PairElement*>(key)->key, static_cast<const PairElement*>(element)->key);
}

int compare_ids(const void* element, const void* key) {
  TR_ASSERT(element && key);
  if (!element || !key) return 0;
  return compare_entries(static_cast<const SetElement*>(key)->id, static_cast<const SetElement*>(element)->id);
}

// Merges only the three pair bits: caller flags 0x0A with element flags 0x05 give 0x08 | 0x05 =
// 0x0D. The pair's key is left to the caller.
void copy_out(const PairElement& element, IdPair* pair) {
  pair->value = ObjectId(element.value);
  pair->flags = (pair->flags & ~kIdPairFlagBits) | (element.flags & kIdPairFlagBits);
}

// Gives null both for a null array and for a failed creation; only the failure is reported. The
// caller owns the walker and releases it with container_delete.
PagedSortedWalker* new_walker(const PagedSortedArray* array) {
  PagedSortedWalker* walker = nullptr;
  if (!array) return nullptr;
  const Status made = array->newWalker(&walker);
  if (made != StatusOk) TR_REPORT_STATUS("newWalker", made);
  return made == StatusOk ? walker : nullptr;
}

}  // namespace

DatabaseFacade* database_of_id(ObjectId id) {
  if (id.isNull()) return nullptr;
  IdEntry* last = final_id_entry(id.entry());
  HandleTable* table = last ? handle_table_of_id(last) : nullptr;
  return table ? table->database() : nullptr;
}

// ---- IdMapImpl ------------------------------------------------------------------------------

IdMapImpl::IdMapImpl(IdMapFacade* facade, int drops_unmapped)
    : PagedSortedArray(sizeof(PairElement)), facade_(facade), drops_unmapped_(drops_unmapped != 0 ? 1 : 0) {}

Status IdMapImpl::assign(const IdPair& pair) {
  const PairElement element{pair.key.entry(), pair.value.entry(), pair.flags & kIdPairFlagBits};
  return insert(&element, compare_pairs);
}

int IdMapImpl::lookup(IdPair* pair) const {
  if (!pair) return 0;
  const PairElement key{pair->key.entry(), nullptr, 0};
  const auto* found = static_cast<const PairElement*>(find(&key, compare_pairs));
  if (!found) return 0;
  copy_out(*found, pair);
  return 1;
}

Status IdMapImpl::remove(ObjectId key) {
  // The comparator reads only the key, so the value and flags given here don't affect which pair
  // matches.
  const PairElement element{key.entry(), nullptr, kIdPairCloned | kIdPairOwnerGiven};
  return PagedSortedArray::remove(&element, compare_pairs) ? StatusOk : StatusKeyNotFound;
}

Status IdMapImpl::destinationDatabase(DatabaseFacade** out) {
  if (!destination_) {
    PagedSortedWalker* walker = new_walker(this);
    // A new walker already stands on the first element, so current() is read before any next().
    for (void* e = walker ? walker->current() : nullptr; e; e = walker->next()) {
      const auto* element = static_cast<const PairElement*>(e);
      if (element->value) {
        // The first non-null value decides, even if its database comes out null; then nothing is
        // kept and the next call walks again.
        destination_ = database_of_id(ObjectId(element->value));
        break;
      }
    }
    container_delete(walker);
    if (!destination_) {
      if (out) *out = nullptr;
      return StatusNullId;
    }
  }
  if (out) *out = destination_;
  return StatusOk;
}

Status IdMapImpl::sourceDatabase(DatabaseFacade** out) const {
  if (out) *out = nullptr;
  PagedSortedWalker* walker = new_walker(this);
  const auto* first = walker ? static_cast<const PairElement*>(walker->current()) : nullptr;
  // The key is taken out while the walker still exists; afterwards only the entry pointer is used.
  const IdEntry* key = first ? first->key : nullptr;
  container_delete(walker);
  if (!first) return StatusNullId;
  if (out) *out = database_of_id(ObjectId(const_cast<IdEntry*>(key)));
  return StatusOk;
}

void IdMapImpl::copyFrom(const IdMapImpl& other) {
  // The predicate accepts every element, which empties this map before the other's pairs go in.
  filter([](void*, void*) { return 1; }, nullptr, nullptr);
  PagedSortedWalker* walker = new_walker(&other);
  for (void* e = walker ? walker->current() : nullptr; e; e = walker->next()) {
    const Status inserted = insert(e, compare_pairs);
    if (inserted != StatusOk) {
      TR_REPORT_STATUS("insert while copying an id map", inserted);
      // A failed insertion keeps the pairs copied so far, and the fields below are still taken
      // over.
      break;
    }
  }
  container_delete(walker);
  spare_word_ = other.spare_word_;
  drops_unmapped_ = other.drops_unmapped_;
  copy_context_ = other.copy_context_;
}

ObjectId IdMapImpl::translate(ObjectId id) const {
  if (id.isNull()) return id;
  IdPair pair(id, kNullId, 0, 0, 0);
  // A pair whose value is null translates to null whatever the drops-unmapped flag says; the flag
  // matters only when no pair is found.
  if (lookup(&pair)) return pair.value;
  return drops_unmapped_ ? kNullId : id;
}

// ---- IdMapFacade ----------------------------------------------------------------------------

IdMapFacade::IdMapFacade(int drops_unmapped) : impl_(container_new<IdMapImpl>(this, drops_unmapped)) {}

IdMapFacade::~IdMapFacade() { container_delete(impl_); }

// ---- IdMapIteratorFacade --------------------------------------------------------------------------

IdMapIteratorFacade::IdMapIteratorFacade(const IdMapFacade* map) : walker_(new_walker(map ? map->impl() : nullptr)) {}

IdMapIteratorFacade::~IdMapIteratorFacade() { container_delete(walker_); }

Status IdMapIteratorFacade::setMap(const IdMapFacade* map) {
  container_delete(walker_);
  walker_ = new_walker(map ? map->impl() : nullptr);
  // A null map, or one without an implementation, counts as a valid empty walk. Out of memory is
  // answered only when there was an array to walk but no walker came back.
  return walker_ || !map || !map->impl() ? StatusOk : StatusOutOfMemory;
}

void IdMapIteratorFacade::start() {
  if (walker_) walker_->start();
}

int IdMapIteratorFacade::getPair(IdPair* out) const {
  const auto* element = walker_ ? static_cast<const PairElement*>(walker_->current()) : nullptr;
  if (!element || !out) return 0;
  out->key = ObjectId(element->key);
  copy_out(*element, out);
  return 1;
}

void IdMapIteratorFacade::next() {
  if (walker_) walker_->next();
}

bool IdMapIteratorFacade::done() const { return !walker_ || walker_->done(); }

// ---- IdSet ----------------------------------------------------------------------------------

IdSet::IdSet() : PagedSortedArray(sizeof(SetElement)) {}

Status IdSet::insert(ObjectId id) {
  // The paged array would accept a second equal element, so presence is checked first; inserting
  // the same id twice leaves the count at 1.
  if (contains(id)) return StatusOk;
  const SetElement element{id.entry()};
  return PagedSortedArray::insert(&element, compare_ids);
}

Status IdSet::remove(ObjectId id) {
  const SetElement element{id.entry()};
  return PagedSortedArray::remove(&element, compare_ids) ? StatusOk : StatusKeyNotFound;
}

int IdSet::contains(ObjectId id) const {
  const SetElement element{id.entry()};
  return find(&element, compare_ids) ? 1 : 0;
}

// Expects a set to walk, unlike the map iterator, which accepts a null map.
IdSetIterator::IdSetIterator(const IdSet* set) : walker_(new_walker(set)) { TR_ASSERT(walker_ != nullptr); }

IdSetIterator::~IdSetIterator() { container_delete(walker_); }

void IdSetIterator::start() {
  if (walker_) walker_->start();
}

ObjectId IdSetIterator::current() const {
  const auto* element = walker_ ? static_cast<const SetElement*>(walker_->current()) : nullptr;
  // A stored null id reads the same as the end of the walk; done() tells them apart.
  return element ? ObjectId(element->id) : kNullId;
}

ObjectId IdSetIterator::next() {
  if (walker_) walker_->next();
  return current();
}

bool IdSetIterator::done() const { return !walker_ || walker_->done(); }

}  // namespace tracery
