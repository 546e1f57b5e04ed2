/*
 * Implements the symbol tables of a drawing database: arrays of record ids, searched by position
 * or by name, with the iterators and factories that go with them. A name look-up upper-cases its
 * key, then either walks the records or asks a name index that is built on first use. Storing goes
 * through appendRecord, storeRecordAt or storeFixedRecord, which begin a modification first, then
 * add the record to the database if it has no id yet and make the table its owner. Block and
 * linetype tables keep two more records outside the array, under reserved index values. Iterators
 * hold a position, where -1 means past the end.
 */
#include "model/objects/symbol_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string_view>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "platform/remembered_cast.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "model/objects/object_heap.h"

namespace tracery {

// Callbacks installed from outside. Each call below tests its pointer first, so an unset hook just
// drops that step.
TableHooks g_table_hooks;

namespace {
// The running counter of make_unique_block_name.
unsigned g_unique_block_counter = 0;
}  // namespace

// After this the hooks are unset and the next generated block name ends in 0001 again.
void reset_symbol_table_state() {
  g_table_hooks = TableHooks{};
  g_unique_block_counter = 0;
}
TR_REGISTER_STATE_RESET(reset_symbol_table_state, kResetRankDataModel)

namespace {

// Slots a record array grows by at least.
constexpr int kMinGrowth = 16;

// The type names (group 2 of the tagged form), by kind 1..11.
const char* const kTypeNames[] = {nullptr,        "BLOCKS",        "LAYERS",           "TEXT_STYLES",
                                  "FONT_FILES",   "LINETYPES",     "VIEWS",            "COORDINATE_SYSTEMS",
                                  "VIEWPORT_CONFIGS", "APP_NAMES", "DIMENSION_STYLES", "VIEWPORT_ENTITIES"};

// The per-kind values of kindConstant: the core's table type numbers of each kind.
const int kKindConstants[] = {0, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32};

// Reports a failure and returns; the caller's control flow goes on as if the call had succeeded.
// It is used for closes, whose failure must not hide the result already obtained.
void report_status(const char* expr, Status status, const char* file, int line) {
  if (status != StatusOk) check_call_result(expr, file, line, status_text(status));
}
// The expression is evaluated exactly once, as an argument, so it may have side effects such as
// closing an object; its source text becomes the message.
#define TR_REPORT_STATUS(expr) report_status(#expr, (expr), __FILE__, __LINE__)

ObjectId own_id(const PersistentObject* object) { return ObjectId(object->idEntry()); }

// A null object gives the null id. The storing methods read a null id as "not in the database yet"
// and then call addObject.
ObjectId id_of(const DbObjectFacade* object) {
  ObjectId id;
  if (object) object->objectId(&id);
  return id;
}

// The object of an id that is open elsewhere (83 / 84): taken from its id entry.
DbObjectFacade* object_open_elsewhere(ObjectId id) {
  // Nothing is opened here, so the caller must not close the object it gets back; the party that
  // opened it still holds it.
  DbObjectFacade* object = nullptr;
  const Status status = resolve_id(id.entry(), &object);
  if (status != StatusOk) check_call_result("resolve_id(id.entry(), &object)", __FILE__, __LINE__, status_text(status));
  TR_ASSERT(object != nullptr);
  return object;
}

// The record name of an open record: its getName (or lookupName) copy.
std::string name_of_record(const TableRecordImpl* record, int lookup) {
  std::string name;
  if (!record) return name;
  char* text = nullptr;
  const Status status = lookup ? record->lookupName(&text) : record->getName(&text);
  if (status == StatusOk && text) name = text;
  // The text is an allocated copy owned by this function, so it is freed whatever the status was.
  // A null record, a failed call and a null text all give the empty name.
  if (text) module_free(text);
  return name;
}

// An upper-cased copy of a look-up key, as names are stored. Plain ASCII (the common case) is
// mapped here; any other byte sends the key through the code page's upper-casing.
class LookupKey {
 public:
  explicit LookupKey(const char* name) {
    const size_t length = std::strlen(name);
    char* out = local_;
    // The local buffer takes names of up to 255 characters plus the terminator; from 256 on the
    // heap string supplies the space. Most look-ups therefore need no allocation.
    if (length >= sizeof local_) {
      heap_.resize(length + 1);
      out = heap_.data();
    }
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (c >= 0x80) ascii = false;
      out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
    out[length] = '\0';
    if (!ascii) {
      // The loop has already mapped the ASCII letters byte by byte, which could also have hit the
      // second byte of a multi-byte character. The original bytes are restored before the code
      // page's upper-casing sees them.
      std::memcpy(out, name, length + 1);
      upcase_text(out);
    }
    text_ = out;
  }
  // text_ may point into local_ of this very object, so a copied key would refer to the buffer of
  // the other one.
  LookupKey(const LookupKey&) = delete;
  LookupKey& operator=(const LookupKey&) = delete;
  const char* c_str() const { return text_; }

 private:
  char local_[256];
  std::string heap_;
  const char* text_ = nullptr;
};

// The database of an id (the database recorded for its id page); null outside any page.
// Records cache their position as a 16-bit index; positions beyond it stay uncomputed.
void cache_index(TableRecordImpl* record, int position) {
  // The upper limit is a reserved linetype index, so a cached array position can't be mistaken for
  // that fixed record. A position outside the range leaves the record's cached value as it was.
  if (position >= 0 && position < kByBlockLinetypeIndex) record->setCachedIndex(static_cast<int16_t>(position));
}

DatabaseFacade* database_of_id(ObjectId id) {
  HandleTable* table = handle_table_of_id(final_id_entry(id.entry()));
  return table ? table->database() : nullptr;
}

TableImpl* table_of_facade(const DbObjectFacade* table) {
  return remembered_cast<TableImpl>(impl_of(table));
}

}  // namespace

// An id without an entry counts as not erased.
int id_is_erased(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased) ? 1 : 0;
}

// ---- The name index -----------------------------------------------------------------------

namespace {
// The three comparisons must agree on one order, plain byte order of the name, because sorting,
// merging and binary search all rely on it. The two that take a string_view let a search run
// without building an Entry for the key.
bool entry_less(const TableNameIndex::Entry& a, const TableNameIndex::Entry& b) { return a.name < b.name; }
bool entry_below_key(const TableNameIndex::Entry& a, std::string_view key) { return std::string_view(a.name) < key; }
bool key_below_entry(std::string_view key, const TableNameIndex::Entry& a) { return key < std::string_view(a.name); }
}  // namespace

// Leaves the index unbuilt, which makes the next findInIndex build it again from the table.
// Clearing is thus the way out whenever the entries can no longer be matched to the records.
void TableNameIndex::clear() {
  forgetFound();
  main_.clear();
  recent_.clear();
  next_order_ = 0;
  built_ = false;
}

// Reads the name of each stored record, erased ones included, since find decides per look-up
// whether erased records count. One unreadable record fails the whole build and leaves the index
// empty and unbuilt, so a later look-up tries again.
Status TableNameIndex::build(const TableImpl* table) {
  clear();
  const int n = table->storedCount();
  main_.reserve(static_cast<size_t>(n));
  for (int position = 0; position < n; ++position) {
    const ObjectId id = table->slotAt(position);
    // A slot may be null; it has no name to index.
    if (id.isNull()) continue;
    Entry entry;
    int erased = 0;
    const Status status = table->entryName(id, &entry.name, &erased);
    if (status != StatusOk) {
      clear();
      return status;
    }
    entry.id = id;
    entry.order = next_order_++;
    main_.push_back(std::move(entry));
  }
  // Stable: records of equal names keep their table order.
  std::stable_sort(main_.begin(), main_.end(), entry_less);
  built_ = true;
  return StatusOk;
}

// Folds the short recent run into the main run. Both are sorted by name, which inplace_merge
// requires, and the boundary between them is the main run's size before the append.
void TableNameIndex::mergeRecent() {
  forgetFound();
  const auto old_size = static_cast<std::ptrdiff_t>(main_.size());
  // Reserving twice the needed size keeps reallocation rare: with 1000 main and 50 recent entries
  // it makes room for 2100, enough for many further merges.
  if (main_.capacity() < main_.size() + recent_.size()) main_.reserve(2 * (main_.size() + recent_.size()));
  std::move(recent_.begin(), recent_.end(), std::back_inserter(main_));
  recent_.clear();
  // A stable merge: among equal names the older entries (the main run's) stay ahead.
  std::inplace_merge(main_.begin(), main_.begin() + old_size, main_.end(), entry_less);
}

// New entries go into the small sorted recent run, so an insertion shifts few elements instead of
// the whole index. A null name is stored as the empty name.
void TableNameIndex::insert(const char* name, ObjectId id) {
  Entry entry;
  entry.name = name ? name : "";
  entry.id = id;
  entry.order = next_order_++;
  forgetFound();
  // upper_bound places the entry behind those of equal name, so equal names stay in insertion
  // order.
  auto at = std::upper_bound(recent_.begin(), recent_.end(), std::string_view(entry.name), key_below_entry);
  recent_.insert(at, std::move(entry));
  if (recent_.size() >= kRecentLimit) mergeRecent();
}

// Searches by id through both runs, without using the name order, because a renamed record is
// still filed under its old name. It takes out one entry and returns 1, or returns 0 when the id
// isn't indexed.
int TableNameIndex::remove(ObjectId id) {
  for (std::vector<Entry>* run : {&recent_, &main_}) {
    for (auto it = run->begin(); it != run->end(); ++it) {
      if (it->id == id) {
        // Erasing shifts the entries behind it, so remembered start positions would point at the
        // wrong names. The return right after the erase matters too, as the iterator is no longer
        // valid.
        forgetFound();
        run->erase(it);
        return 1;
      }
    }
  }
  return 0;
}

// The remembered look-ups are plain offsets into the two runs. Any change to either run must call
// this, or find would start at stale offsets.
void TableNameIndex::forgetFound() {
  for (Found& f : found_) f.valid = false;
}

// Returns the first entry of that exact name, or the null id. The key must already be upper-cased
// as stored names are. Although const, it writes to the remembered look-ups.
ObjectId TableNameIndex::find(const char* key_text, int include_erased) const {
  const std::string_view key(key_text ? key_text : "");
  // The first positions of a name in both runs: from the last two names looked up when one
  // matches (the index has not changed since), else by binary search, kept for the next time.
  size_t starts[2];
  if (found_[0].valid && found_[0].name == key) {
    starts[0] = found_[0].starts[0];
    starts[1] = found_[0].starts[1];
  } else if (found_[1].valid && found_[1].name == key) {
    starts[0] = found_[1].starts[0];
    starts[1] = found_[1].starts[1];
  } else {
    const std::vector<Entry>* runs[2] = {&main_, &recent_};
    for (int r = 0; r < 2; ++r)
      starts[r] = static_cast<size_t>(std::lower_bound(runs[r]->begin(), runs[r]->end(), key, entry_below_key) -
                                      runs[r]->begin());
    // The two slots are overwritten in turn, and a hit doesn't change whose turn it is: after
    // looking up A, B and A again, a new name C replaces A. Misses are remembered as well, since
    // the offsets then point at where the name would stand.
    Found& slot = found_[found_older_];
    found_older_ ^= 1;
    slot.name.assign(key);
    slot.starts[0] = starts[0];
    slot.starts[1] = starts[1];
    slot.valid = true;
  }
  // Every entry of the recent run was inserted after every entry of the main run, so the first
  // qualifying entry of the main run's equal names is the earliest of all.
  const std::vector<Entry>* runs[2] = {&main_, &recent_};
  for (int r = 0; r < 2; ++r) {
    const std::vector<Entry>& run = *runs[r];
    // The bounds test comes first because a start offset may equal the run's size when the name
    // sorts behind all entries. With erased records excluded, the walk goes on through equal names
    // to the first live one.
    for (size_t i = starts[r]; i < run.size() && run[i].name == key; ++i)
      if (include_erased || !id_is_erased(run[i].id)) return run[i].id;
  }
  return kNullId;
}

// Gives the ids sorted by name, and by order of insertion among equal names. It sorts pointers, so
// the entries and their strings aren't copied.
void TableNameIndex::ids(std::vector<ObjectId>* out) const {
  out->clear();
  std::vector<const Entry*> all;
  for (const Entry& e : main_) all.push_back(&e);
  for (const Entry& e : recent_) all.push_back(&e);
  std::stable_sort(all.begin(), all.end(), [](const Entry* a, const Entry* b) {
    if (a->name != b->name) return a->name < b->name;
    return a->order < b->order;
  });
  for (const Entry* e : all) out->push_back(e->id);
}

// ---- TableImpl ---------------------------------------------------------------------------

TableImpl::TableImpl(DbObjectFacade* facade) : PersistentObject(facade) {}

// ids_ is raw memory from mem_alloc holding ids built in place, so it is released with mem_free
// and not with delete[].
TableImpl::~TableImpl() {
  mem_free(ids_);
  mem_free(type_name_);
}

// Kinds outside 1 to 11 give null instead of reading past the array.
const char* table_type_name(int kind) {
  return kind >= kTableKindBlock && kind <= kTableKindViewportEntity ? kTypeNames[kind] : nullptr;
}

RuntimeClass* TableImpl::desc() { return g_table_class_desc; }
RuntimeClass* TableImpl::isA() const { return desc(); }

// The name must not be null. The copy is made before the old name is freed, so a failed allocation
// keeps the old name and passing the table's own current name works.
void TableImpl::setTypeName(const char* name) {
  const size_t length = std::strlen(name);
  TR_ASSERT(length <= static_cast<size_t>(kMaxTableTypeName));
  char* copy = static_cast<char*>(mem_alloc(length + 1));
  if (!copy) {
    check_call_result("setTypeName(name)", __FILE__, __LINE__, status_text(StatusOutOfMemory));
    return;
  }
  std::memcpy(copy, name, length + 1);
  mem_free(type_name_);
  type_name_ = copy;
}

// Reports a table that isn't open. The callers here ignore the result and carry on, so it is a
// diagnostic and doesn't guard the access.
int TableImpl::checkOpen(const char* where) const {
  if (isOpen()) return 1;
  check_call_result(where, __FILE__, __LINE__, status_text(StatusNotOpen));
  return 0;
}

// The values can't be computed from the kind: kind 8 gives 28 but kind 9 gives 30. Kinds outside 1
// to 11 give 0.
int TableImpl::kindConstant() const {
  const int k = kind();
  return k >= 1 && k <= 11 ? kKindConstants[k] : 0;
}

Status TableImpl::tableName(char** out) const {
  *out = nullptr;
  // A table without a type name is no error: the output is null with StatusOk, so callers must
  // test the pointer as well. A non-null result is a fresh copy that the caller owns.
  if (!type_name_) return StatusOk;
  const size_t length = std::strlen(type_name_);
  TR_ASSERT(length <= static_cast<size_t>(kMaxTableTypeName));
  char* copy = static_cast<char*>(mem_alloc(length + 1));
  if (!copy) return StatusOutOfMemory;
  std::memcpy(copy, type_name_, length + 1);
  *out = copy;
  return StatusOk;
}

Status TableImpl::getIdAt(int index, ObjectId* out) const {
  checkOpen("TableImpl::getIdAt");
  *out = kNullId;
  // Covers the array only; the reserved indexes of tables with fixed records are answered by their
  // override before they get here. Erased and null slots are returned like others.
  if (index < 0 || index >= count_) return StatusValueOutOfRange;
  *out = ids_[index];
  return StatusOk;
}

int TableImpl::count() const {
  checkOpen("TableImpl::count");
  return count_;
}

// Plain tables have no fixed records. A table that has them returns 2 and fills both ids, either
// of which may still be null, so callers test each one.
int TableImpl::fixedRecords(ObjectId out[2]) const {
  out[0] = out[1] = kNullId;
  return 0;
}

// Compares ids one by one, so the cost grows with the table. On StatusNotInTable the output keeps
// whatever the caller had in it.
Status TableImpl::indexOf(ObjectId id, int* out) const {
  checkOpen("TableImpl::indexOf");
  for (int position = 0; position < count_; ++position) {
    if (ids_[position] == id) {
      *out = position;
      return StatusOk;
    }
  }
  return StatusNotInTable;
}

// Opens erased records too and reports the erased state separately. An object that isn't a table
// record gives the empty name with StatusOk.
Status TableImpl::entryName(ObjectId id, std::string* name, int* erased) const {
  name->clear();
  *erased = id_is_erased(id);
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 0, 1);
  bool close_it = opened == StatusOk;
  // A record already open for write, or being undone, can't be opened again, yet its name is
  // needed, for example when a renamed record is reindexed while still open. The object is then
  // read through its id entry.
  if (opened == StatusAlreadyOpenForWrite || opened == StatusBeingUndone) {
    object = object_open_elsewhere(id);
    TR_ASSERT(!object || (object->persistentImpl() && object->persistentImpl()->isWriteEnabled()));
  } else if (opened != StatusOk) {
    report_assertion("open_object(&object, id, 0, 1) == StatusOk", __FILE__, __LINE__);
    return opened;
  }
  if (!object) return StatusNoObject;
  *name = name_of_record(table_record_impl_of(object), 0);
  // Only an open made here is closed; closing a record that someone else has open would end their
  // access.
  if (close_it) TR_REPORT_STATUS(object->close());
  return StatusOk;
}

// Expects a key that is already upper-cased and compares it exactly. Tests the fixed records
// first, as they are not in the array that the index is built from; one whose name can't be read
// is passed over.
Status TableImpl::findInIndex(const char* key, ObjectId* out, int include_erased) const {
  *out = kNullId;
  TR_ASSERT(key != nullptr);
  if (!key) return StatusInvalidInput;
  ObjectId fixed[2];
  const int n = fixedRecords(fixed);
  TR_ASSERT(n == 0 || n == 2);
  for (int i = 0; i < n && i < 2; ++i) {
    if (fixed[i].isNull()) continue;
    TR_ASSERT(!id_is_erased(fixed[i]));
    std::string name;
    int erased = 0;
    if (entryName(fixed[i], &name, &erased) == StatusOk && name == key) {
      *out = fixed[i];
      return StatusOk;
    }
  }
  // The index is built by the first look-up that needs it, so tables that are merely loaded or
  // walked don't pay for opening all their records.
  if (!index_.isBuilt()) {
    const Status built = index_.build(this);
    if (built != StatusOk) return built;
  }
  *out = index_.find(key, include_erased);
  return out->isNull() ? StatusKeyNotFound : StatusOk;
}

Status TableImpl::getIdByName(const char* name, ObjectId* out, int by_lookup_name, int include_erased) const {
  *out = kNullId;
  checkOpen("TableImpl::getIdByName");
  if (!name) return StatusNullArgument;
  const LookupKey key(name);
  // The index holds the names from getName, so a search by lookup name can't use it. Block tables
  // take the linear way as well.
  if (!by_lookup_name && kind() != kTableKindBlock) return findInIndex(key.c_str(), out, include_erased);

  // Linear, in the iterators' order: the fixed records first, then the record array.
  ObjectId fixed[2];
  const int n_fixed = fixedRecords(fixed);
  // Steps count through both groups: with two fixed and three stored records, steps 0 and 1 are
  // the fixed ones and step 4 is ids_[2].
  const int total = n_fixed + count_;
  for (int step = 0; step < total; ++step) {
    const ObjectId id = step < n_fixed ? fixed[step] : ids_[step - n_fixed];
    if (id.isNull()) continue;
    if (!include_erased && id_is_erased(id)) continue;
    DbObjectFacade* object = nullptr;
    // Erased records were filtered above if unwanted, so the open admits them. Any failure other
    // than "open elsewhere" ends the search with StatusKeyNotFound, even if a later record has the
    // name.
    const Status opened = open_object(&object, id, 0, 1);
    if (opened == StatusAlreadyOpenForWrite || opened == StatusBeingUndone)
      object = object_open_elsewhere(id);
    else if (opened != StatusOk)
      return StatusKeyNotFound;
    if (!object) return StatusKeyNotFound;
    const std::string record_name = name_of_record(table_record_impl_of(object), by_lookup_name);
    if (opened == StatusOk) TR_REPORT_STATUS(object->close());
    if (record_name == key.c_str()) {
      *out = id;
      return StatusOk;
    }
  }
  return StatusKeyNotFound;
}

Status TableImpl::getIdByName(const TextSource* name, ObjectId* out, int include_erased) const {
  const char* text = name ? name->text() : nullptr;
  // A missing text counts as a failed conversion and is reported as StatusOutOfMemory, unlike the
  // null name of the plain overload, which gives StatusNullArgument.
  if (!text) {
    *out = kNullId;
    return StatusOutOfMemory;
  }
  return getIdByName(text, out, 0, include_erased);
}

namespace {
// Opens the id and requires a record: 46 (closed again, out null) otherwise.
Status open_record(ObjectId id, int mode, DbObjectFacade** out, int open_erased) {
  const Status opened = open_object(out, id, mode, open_erased);
  if (opened != StatusOk) return opened;
  // The object was opened successfully, so it has to be closed again before it is refused, or it
  // would stay open with nobody holding it.
  if (!table_record_impl_of(*out)) {
    TR_REPORT_STATUS((*out)->close());
    *out = nullptr;
    return StatusUnexpectedClass;
  }
  return StatusOk;
}
}  // namespace

Status TableImpl::getRecordAt(int index, int mode, DbObjectFacade** out, int open_erased) const {
  *out = nullptr;
  ObjectId id;
  const Status found = getIdAt(index, &id);
  if (found != StatusOk) return found;
  return open_record(id, mode, out, open_erased);
}

Status TableImpl::getRecord(const char* name, int mode, DbObjectFacade** out, int open_erased) const {
  *out = nullptr;
  ObjectId id;
  // open_erased governs the search as well as the opening: without it an erased record is passed
  // over, and a live record of the same name further on can be found.
  const Status found = getIdByName(name, &id, 0, open_erased);
  if (found != StatusOk) return found;
  return open_record(id, mode, out, open_erased);
}

Status TableImpl::getRecord(const TextSource* name, int mode, DbObjectFacade** out, int open_erased) const {
  const char* text = name ? name->text() : nullptr;
  if (!text) {
    *out = nullptr;
    return StatusOutOfMemory;
  }
  return getRecord(text, mode, out, open_erased);
}

// Tells whether a live record has the name. An erased record doesn't count, and a search that
// fails for another reason also gives 0.
int TableImpl::has(const char* name) const {
  ObjectId id;
  return getIdByName(name, &id, 0, 0) == StatusOk ? 1 : 0;
}

int TableImpl::has(const TextSource* name) const {
  const char* text = name ? name->text() : nullptr;
  return text ? has(text) : 0;
}

namespace {
// A new iterator of the class, started with the flags once it is fully constructed (the start
// uses the class's visiting order). Null with the status of the failure.
template <class T>
TableIteratorImpl* make_started_iterator(Status* status, TableIteratorFacade* iterator, DbObjectFacade* table,
                                         int at_beginning, int skip_erased) {
  // The constructor writes its own status, so it is tested before start runs. The two flags take
  // effect in start, not in the constructor.
  auto* made = new_runtime_object<T>(status, iterator, table, at_beginning, skip_erased);
  if (!made) {
    *status = StatusOutOfMemory;
    return nullptr;
  }
  if (*status == StatusOk) *status = made->start(at_beginning, skip_erased);
  if (*status != StatusOk) {
    // A half-started iterator is not handed out: on failure the caller gets null and the status,
    // and has nothing to release.
    delete_runtime_object(made);
    return nullptr;
  }
  return made;
}
}  // namespace

TableIteratorImpl* TableImpl::newIterator(Status* status, TableIteratorFacade* iterator, DbObjectFacade* table,
                                          int at_beginning, int skip_erased) const {
  return make_started_iterator<TableIteratorImpl>(status, iterator, table, at_beginning, skip_erased);
}

std::string TableImpl::recordName(DbObjectFacade* record) { return name_of_record(table_record_impl_of(record), 0); }

// Makes room for one more id. Capacity grows by half, but by at least 16 slots: 0, 16, 32, 48, 72,
// and so on. On failure the old array is untouched.
Status TableImpl::grow() {
  if (count_ < capacity_) return StatusOk;
  const int step = std::max(capacity_ / 2, kMinGrowth);
  const int capacity = capacity_ + step;
  auto* grown = static_cast<ObjectId*>(mem_alloc(sizeof(ObjectId) * static_cast<size_t>(capacity)));
  if (!grown) return StatusOutOfMemory;
  // mem_alloc returns raw memory, so each slot is constructed before it is assigned to; the slots
  // behind count_ are null ids.
  for (int i = 0; i < capacity; ++i) new (&grown[i]) ObjectId();
  for (int i = 0; i < count_; ++i) grown[i] = ids_[i];
  mem_free(ids_);
  ids_ = grown;
  capacity_ = capacity;
  return StatusOk;
}

// Puts an id in the next slot and nothing more: no undo, no owner, no cached position and no name
// index entry. A caller that needs those uses appendRecord.
Status TableImpl::appendSlot(ObjectId id) {
  const Status grown = grow();
  if (grown != StatusOk) return grown;
  ids_[count_++] = id;
  return StatusOk;
}

// The common path of the add methods. check_duplicates refuses a name that a live record already
// has; require_id refuses a record that isn't in the database yet. The output is the null id after
// every failure.
Status TableImpl::appendRecord(ObjectId* out, DbObjectFacade* record, int check_duplicates, int require_id) {
  if (out) *out = kNullId;
  // The modification begins before anything is changed, so that the undo image shows the table
  // without the new record.
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  TableRecordImpl* impl = table_record_impl_of(record);
  if (!impl) return record ? StatusUnexpectedClass : StatusNullObject;
  const std::string name = recordName(record);
  // Unnamed records may repeat, and an empty table needs no look-up. The search leaves out erased
  // records, so the name of an erased record can be used again.
  if (check_duplicates && holdsRecords() && !name.empty()) {
    ObjectId existing;
    if (getIdByName(name.c_str(), &existing, 0, 0) == StatusOk) return StatusRecordNameTaken;
  }
  // The slot is secured before addObject runs. Were it the other way round, a failed allocation
  // would leave a record in the database that no table slot refers to.
  const Status grown = grow();
  if (grown != StatusOk) return grown;
  DatabaseFacade* db = database();
  if (!db) return StatusNoDatabase;
  ObjectId id = id_of(record);
  if (id.isNull()) {
    if (require_id) return StatusNullId;
    const Status added = db->addObject(&id, record);
    if (added != StatusOk) return added;
  }
  record->setOwnerId(own_id(this));
  // count_ is still the position the record is about to take; after the increment on the next line
  // it would be one too high.
  cache_index(impl, count_);
  ids_[count_++] = id;
  // An index that isn't built needs no entry, as building it later will read this slot.
  if (index_.isBuilt()) index_.insert(name.c_str(), id);
  if (out) *out = id;
  return StatusOk;
}

// Fixed records count too, so a linetype table with an empty array still has its names checked
// against them.
int TableImpl::holdsRecords() const {
  if (count_ > 0) return 1;
  ObjectId fixed[2];
  const int n = fixedRecords(fixed);
  for (int i = 0; i < n && i < 2; ++i)
    if (!fixed[i].isNull()) return 1;
  return 0;
}

Status TableImpl::add(ObjectId* out, DbObjectFacade* record) { return appendRecord(out, record, 1, 0); }

Status TableImpl::add(DbObjectFacade* record) {
  ObjectId id;
  return add(&id, record);
}

Status TableImpl::addExisting(DbObjectFacade* record) { return appendRecord(nullptr, record, 1, 1); }

// Replaces the record at an index, or appends when the index equals count_. With three records, 0
// to 2 replace, 3 appends, and 4 gives StatusValueOutOfRange, so the array can't get gaps.
Status TableImpl::storeRecordAt(int index, ObjectId* out, DbObjectFacade* record, int check_duplicates) {
  if (out) *out = kNullId;
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  if (index < 0 || index > count_) return StatusValueOutOfRange;
  TableRecordImpl* impl = table_record_impl_of(record);
  if (!impl) return record ? StatusUnexpectedClass : StatusNullObject;
  const std::string name = recordName(record);
  if (check_duplicates && holdsRecords() && !name.empty()) {
    ObjectId existing;
    const ObjectId at_index = index < count_ ? ids_[index] : kNullId;
    // Finding the name at the very index being replaced is no clash, which lets a record be
    // exchanged for another of the same name.
    if (getIdByName(name.c_str(), &existing, 0, 0) == StatusOk && !(existing == at_index))
      return StatusRecordNameTaken;
  }
  // The name has been checked above where asked for, so appendRecord is told not to search again.
  if (index == count_) return appendRecord(out, record, 0, 0);
  ObjectId id = id_of(record);
  if (id.isNull()) {
    DatabaseFacade* db = database();
    if (!db) return StatusNoDatabase;
    const Status added = db->addObject(&id, record);
    if (added != StatusOk) return added;
  }
  record->setOwnerId(own_id(this));
  cache_index(impl, index);
  if (index_.isBuilt()) {
    // The old entry is removed by the id still in the slot, so this has to come before the slot is
    // overwritten.
    index_.remove(ids_[index]);
    index_.insert(name.c_str(), id);
  }
  ids_[index] = id;
  if (out) *out = id;
  return StatusOk;
}

Status TableImpl::setAt(int index, ObjectId* out, DbObjectFacade* record) {
  return storeRecordAt(index, out, record, 1);
}

Status TableImpl::setAt(int index, DbObjectFacade* record) {
  ObjectId id;
  return setAt(index, &id, record);
}

// Stores one of the two records kept outside the array, in the slot the caller passes. The
// reserved index also serves as the key under which the hooks register the record for the database
// and table kind.
Status TableImpl::storeFixedRecord(ObjectId* slot, int index, ObjectId* out, DbObjectFacade* record) {
  if (out) *out = kNullId;
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  TableRecordImpl* impl = table_record_impl_of(record);
  if (!impl) return record ? StatusUnexpectedClass : StatusNullObject;
  DatabaseFacade* db = database();
  if (!db) return StatusNoDatabase;
  ObjectId id = id_of(record);
  if (id.isNull()) {
    const Status added = db->addObject(&id, record);
    if (added != StatusOk) return added;
  }
  *slot = id;
  // Set directly, because cache_index lets through array positions only and would drop a reserved
  // index such as kByBlockLinetypeIndex.
  impl->setCachedIndex(static_cast<int16_t>(index));
  const ObjectId registered =
      g_table_hooks.registered_fixed_record ? g_table_hooks.registered_fixed_record(db, kind(), index) : kNullId;
  if (!registered.isNull() && !(registered == id)) return StatusInvalidInput;
  if (g_table_hooks.register_fixed_record) g_table_hooks.register_fixed_record(db, kind(), index, id);
  record->setOwnerId(own_id(this));
  if (out) *out = id;
  return StatusOk;
}

// Files a record under its current name after a rename. With no index built there is nothing to
// do, since a build reads the names afresh.
Status TableImpl::reindexRecord(ObjectId id) {
  if (!index_.isBuilt()) return StatusOk;
  index_.remove(id);
  std::string name;
  int erased = 0;
  const Status status = entryName(id, &name, &erased);
  if (status != StatusOk) {
    // The record's entry is already gone, so an index kept now would miss it. Clearing makes the
    // next look-up build a complete one.
    index_.clear();
    return status;
  }
  index_.insert(name.c_str(), id);
  return StatusOk;
}

// Runs finish on the fixed records and then on each live stored one, stopping at the first
// failure; records before that point stay finished. Null slots and erased stored records are
// skipped.
Status TableImpl::finishRecords() {
  ObjectId fixed[2];
  const int n_fixed = fixedRecords(fixed);
  const int total = n_fixed + count_;
  for (int step = 0; step < total; ++step) {
    const ObjectId id = step < n_fixed ? fixed[step] : ids_[step - n_fixed];
    if (id.isNull() || (step >= n_fixed && id_is_erased(id))) continue;
    DbObjectFacade* object = nullptr;
    const Status opened = open_record(id, 1, &object, 0);
    if (opened != StatusOk) return opened;
    const Status finished = table_record_impl_of(object)->finish();
    // The record is closed before its result is looked at, so a failed finish doesn't leave it
    // open.
    TR_REPORT_STATUS(object->close());
    if (finished != StatusOk) return finished;
  }
  return StatusOk;
}

// Fills gaps with records from the factory, which must return them open, as they are closed here.
// A null slot gets a new object with a new id; an id whose object is absent gets an object under
// that same id, so references to it stay valid. A slot that can't be filled is passed over, and
// the result is StatusOk regardless.
Status TableImpl::replaceMissingRecords(void* argument, DbObjectFacade* (*factory)(void* argument)) {
  // The replaced records bring other names, so the old index can't be kept.
  index_.clear();
  DatabaseFacade* db = database();
  for (int position = 0; position < count_; ++position) {
    if (ids_[position].isNull()) {
      DbObjectFacade* record = factory ? factory(argument) : nullptr;
      if (!record || !db) continue;
      ObjectId id;
      if (db->addObject(&id, record) == StatusOk) {
        ids_[position] = id;
        record->setOwnerId(own_id(this));
        TR_REPORT_STATUS(record->close());
      } else {
        // addObject failed, so the database didn't take the record and it is disposed of here.
        record->deleteObject(1);
      }
      continue;
    }
    IdEntry* entry = final_id_entry(ids_[position].entry());
    // Only an entry flagged resident that has no object is missing one. An entry that isn't
    // resident, or that has its object, is left alone.
    if (!entry || !(entry->flags & kIdResident) || entry->target) continue;
    entry->target = nullptr;
    entry->flags |= kIdResident;
    DbObjectFacade* record = factory ? factory(argument) : nullptr;
    PersistentObject* impl = persistent_impl_of(record);
    if (!impl) continue;
    impl->attachIdEntry(entry);
    record->setOwnerId(own_id(this));
    TR_REPORT_STATUS(record->close());
  }
  return StatusOk;
}

// Clears out ids after another drawing's database is discarded. Slots are first dropped from the
// end while they are null, belong to the discarded database or no longer resolve. For slots A, X,
// B, X, null, with X from the discarded database, this leaves A, X, B.
Status TableImpl::removeDatabaseEntries(DatabaseFacade* discarded) {
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  while (count_ > 0) {
    const ObjectId last = ids_[count_ - 1];
    bool drop = last.isNull() || database_of_id(last) == discarded;
    if (!drop) {
      DbObjectFacade* object = nullptr;
      drop = resolve_id(last.entry(), &object) != StatusOk || !object;
    }
    // The first usable id stops the shortening, because removing a slot in front of it would move
    // that record to another index.
    if (!drop) break;
    ids_[--count_] = kNullId;
    index_.clear();
  }
  if (kind() != kTableKindBlock) return StatusOk;
  // Blocks keep their positions (entities name them by index): every other slot of the
  // discarded drawing gets an erased block record of a unique name.
  DatabaseFacade* db = database();
  for (int position = 0; position < count_ && db; ++position) {
    const ObjectId id = ids_[position];
    bool replace = id.isNull() || database_of_id(id) == discarded;
    if (!replace) {
      DbObjectFacade* object = nullptr;
      replace = resolve_id(id.entry(), &object) != StatusOk || !object;
    }
    if (!replace) continue;
    // Cleared for each replaced slot, so an early return on a later failure still leaves no index
    // with outdated ids.
    index_.clear();
    auto* record = static_cast<DbObjectFacade*>(create_block_record_facade());
    if (!record) return StatusOutOfMemory;
    TableRecordImpl* impl = table_record_impl_of(record);
    char name[kUniqueBlockNameSize];
    make_unique_block_name(name);
    ObjectId made;
    // The name is stored before the record enters the database. If either step fails the record is
    // deleted and the slot keeps its old id; slots replaced earlier stay replaced.
    Status status = impl ? impl->storeName(name) : StatusOutOfMemory;
    if (status == StatusOk) status = db->addObject(&made, record);
    if (status != StatusOk) {
      record->deleteObject(1);
      return status;
    }
    ids_[position] = made;
    record->setOwnerId(own_id(this));
    cache_index(impl, position);
    // Erasing comes after the record has its id, slot, owner and cached position. It then holds
    // the index without appearing in searches that leave out erased records.
    TR_REPORT_STATUS(record->erase(1));
    TR_REPORT_STATUS(record->close());
  }
  return StatusOk;
}

// Writes a name from the local time and a running counter. The buffer must hold
// kUniqueBlockNameSize bytes. The counter tells apart names made within the same second.
void make_unique_block_name(char* out) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // Every field is brought into its printed width first, so the name always has 21 characters
  // and fits the buffer (the calendar fields are in range already; the year is kept to 4 digits).
  const unsigned year = static_cast<unsigned>(parts.tm_year + 1900) % 10000u;
  const unsigned month = static_cast<unsigned>(parts.tm_mon + 1) % 100u;
  const unsigned day = static_cast<unsigned>(parts.tm_mday) % 100u;
  const unsigned hour = static_cast<unsigned>(parts.tm_hour) % 100u;
  const unsigned minute = static_cast<unsigned>(parts.tm_min) % 100u;
  const unsigned second = static_cast<unsigned>(parts.tm_sec) % 100u;
  // Four hex digits hold 65,536 values: after FFFF comes 0000. The counter is raised before use,
  // so the first name ends in 0001. The hex letters are upper-case, like stored names.
  const unsigned counter = static_cast<unsigned>(++g_unique_block_counter) & 0xFFFFu;
  std::snprintf(out, kUniqueBlockNameSize, "A$C%04u%02u%02u%02u%02u%02u%04X", year, month, day, hour, minute, second,
                counter);
}

// Refuses whatever the argument, so a table can be neither erased nor unerased through this hook.
Status TableImpl::eraseHook(int) { return StatusTableNotErasable; }

// Work needed after a table was open for write. For the current database the records' cached
// positions are written anew, erased records included. A record that can't be opened is skipped
// and doesn't make the close fail.
Status TableImpl::closeHook() {
  DatabaseFacade* db = database();
  const int write_open = isWriteEnabled();
  if (write_open && kind() != kTableKindBlock) note_table_change();
  if (write_open && db && g_table_hooks.is_current_database && g_table_hooks.is_current_database(db)) {
    for (int position = 0; position < count_; ++position) {
      IdEntry* entry = ids_[position].entry();
      if (!entry || (entry->flags & kIdForwarded)) continue;
      DbObjectFacade* object = nullptr;
      if (open_record(ids_[position], 0, &object, 1) != StatusOk) continue;
      cache_index(table_record_impl_of(object), position);
      TR_REPORT_STATUS(object->close());
    }
  }
  // Done last, and for every kind, once the cached positions are up to date.
  if (write_open && g_table_hooks.reset_lookup_caches) g_table_hooks.reset_lookup_caches(kind());
  return StatusOk;
}

Status TableImpl::applyUndo(UndoRecorder* filer) {
  const bool counted = kind() != kTableKindBlock;
  // The change is noted on both sides of the restore, the second time even if the restore failed.
  // Block tables are left out, as they are in closeHook and readBinary.
  if (counted) note_table_change();
  const Status status = PersistentObject::applyUndo(filer);
  if (counted) note_table_change();
  return status;
}

Status TableImpl::readBinary(Serializer* filer) {
  // Noted before the base class reads, so it holds even when reading fails midway.
  if (kind() != kTableKindBlock) note_table_change();
  return PersistentObject::readBinary(filer);
}

TableImpl* table_impl_of(const DbObjectFacade* object) {
  return object ? remembered_cast<TableImpl>(object->heldImpl()) : nullptr;
}

// ---- Tables with fixed records ---------------------------------------------------------

template <int16_t First, int16_t Second>
Status TableWithFixedRecordsImpl<First, Second>::getIdAt(int index, ObjectId* out) const {
  // The reserved indexes are answered from fixed_ and must be tested first, since the base class
  // would refuse any index outside the array.
  if (index == First || index == Second) {
    checkOpen("TableWithFixedRecordsImpl::getIdAt");
    *out = fixed_[index == First ? 0 : 1];
    TR_ASSERT(!out->isNull());
    return StatusOk;
  }
  return TableImpl::getIdAt(index, out);
}

// A fixed record goes into its own slot without a check for duplicate names; any other index takes
// the ordinary path with that check.
template <int16_t First, int16_t Second>
Status TableWithFixedRecordsImpl<First, Second>::setAt(int index, ObjectId* out, DbObjectFacade* record) {
  if (index == First) return storeFixedRecord(&fixed_[0], index, out, record);
  if (index == Second) return storeFixedRecord(&fixed_[1], index, out, record);
  return TableImpl::setAt(index, out, record);
}

// Counts both fixed records, so array positions run from 0 to count() - 3. The iterators' position
// arithmetic depends on this extra 2.
template <int16_t First, int16_t Second>
int TableWithFixedRecordsImpl<First, Second>::count() const {
  TR_ASSERT(!fixed_[0].isNull() && !fixed_[1].isNull());
  return TableImpl::count() + 2;
}

// A null id is not matched against the fixed slots, as it would otherwise equal one that hasn't
// been filled.
template <int16_t First, int16_t Second>
Status TableWithFixedRecordsImpl<First, Second>::indexOf(ObjectId id, int* out) const {
  for (int i = 0; i < 2; ++i) {
    if (!id.isNull() && id == fixed_[i]) {
      *out = i == 0 ? First : Second;
      return StatusOk;
    }
  }
  return TableImpl::indexOf(id, out);
}

template <int16_t First, int16_t Second>
int TableWithFixedRecordsImpl<First, Second>::fixedRecords(ObjectId out[2]) const {
  out[0] = fixed_[0];
  out[1] = fixed_[1];
  return 2;
}

// Takes the status of the part read before it, so a reader can pass its base class result straight
// in; a failed body leaves the fixed ids unread. The First id comes before the Second, in the
// order writeBinaryBody writes them.
template <int16_t First, int16_t Second>
Status TableWithFixedRecordsImpl<First, Second>::readFixedRecordIds(Serializer* filer, Status body) {
  if (body != StatusOk) return body;
  filer->readOwningStrongRef(&fixed_[0]);
  filer->readOwningStrongRef(&fixed_[1]);
  return filer->status();
}

template <int16_t First, int16_t Second>
Status TableWithFixedRecordsImpl<First, Second>::readBinaryBody(Serializer* filer) {
  return readFixedRecordIds(filer, TableImpl::readBinaryBody(filer));
}

template <int16_t First, int16_t Second>
Status TableWithFixedRecordsImpl<First, Second>::writeBinaryBody(Serializer* filer) {
  const Status status = TableImpl::writeBinaryBody(filer);
  if (status != StatusOk) return status;
  filer->writeOwningStrongRef(&fixed_[0]);
  filer->writeOwningStrongRef(&fixed_[1]);
  return filer->status();
}

// The member definitions are in this source file and not in the header, so each index pair in use
// must be instantiated here, or other sources fail to link.
template class TableWithFixedRecordsImpl<kModelSpaceIndex, kSheetSpaceIndex>;
template class TableWithFixedRecordsImpl<kByBlockLinetypeIndex, kByLayerLinetypeIndex>;

// ---- Block table ------------------------------------------------------------------------

Status BlockTableImpl::add(ObjectId* out, DbObjectFacade* record) {
  // Anonymous block names (beginning with '*') may repeat.
  const std::string name = recordName(record);
  // An unnamed record is passed with the check switched on, but appendRecord skips the search for
  // an empty name.
  return appendRecord(out, record, name.empty() || name[0] != '*', 0);
}

TableIteratorImpl* BlockTableImpl::newIterator(Status* status, TableIteratorFacade* iterator, DbObjectFacade* table,
                                               int at_beginning, int skip_erased) const {
  return make_started_iterator<BlockTableIteratorImpl>(status, iterator, table, at_beginning, skip_erased);
}

// ---- Layer, text style, font file, views, coordinate systems, app names, styles, entities --

Status FontFileTableImpl::add(ObjectId* out, DbObjectFacade* record) { return appendRecord(out, record, 0, 0); }
// As in add, names may repeat in this table. A look-up by name then gives the earliest live record
// of that name.
Status FontFileTableImpl::setAt(int index, ObjectId* out, DbObjectFacade* record) {
  return storeRecordAt(index, out, record, 0);
}

ViewTableBaseImpl::ViewTableBaseImpl(DbObjectFacade* facade) : TableImpl(facade) {}
RuntimeClass* ViewTableBaseImpl::desc() { return g_view_table_base_class_desc; }
RuntimeClass* ViewTableBaseImpl::isA() const { return desc(); }

// Several records may share a name here, so add, addExisting and setAt all switch the duplicate
// check off.
Status ViewportConfigTableImpl::add(ObjectId* out, DbObjectFacade* record) { return appendRecord(out, record, 0, 0); }
Status ViewportConfigTableImpl::addExisting(DbObjectFacade* record) { return appendRecord(nullptr, record, 0, 1); }
Status ViewportConfigTableImpl::setAt(int index, ObjectId* out, DbObjectFacade* record) {
  return storeRecordAt(index, out, record, 0);
}

Status ViewportEntityTableImpl::add(ObjectId* out, DbObjectFacade* record) { return appendRecord(out, record, 0, 0); }
Status ViewportEntityTableImpl::setAt(int index, ObjectId* out, DbObjectFacade* record) {
  return storeRecordAt(index, out, record, 0);
}

// ---- Linetype table ----------------------------------------------------------------------

LinetypeTableImpl::~LinetypeTableImpl() { mem_free(translation_); }

// Index 0 is an ordinary array position, not a fixed record, but it is registered through the same
// hooks, after the base class has stored the record.
Status LinetypeTableImpl::setAt(int index, ObjectId* out, DbObjectFacade* record) {
  const Status stored = TableWithFixedRecordsImpl::setAt(index, out, record);
  if (stored != StatusOk || index != 0) return stored;
  // The record at index 0 is the database's default linetype.
  DatabaseFacade* db = database();
  const ObjectId id = id_of(record);
  const ObjectId registered =
      g_table_hooks.registered_fixed_record ? g_table_hooks.registered_fixed_record(db, kind(), 0) : kNullId;
  if (!registered.isNull() && !(registered == id)) return StatusInvalidInput;
  if (g_table_hooks.register_fixed_record) g_table_hooks.register_fixed_record(db, kind(), 0, id);
  return StatusOk;
}

Status LinetypeTableImpl::add(ObjectId* out, DbObjectFacade* record) {
  if (out) *out = kNullId;
  const std::string name = recordName(record);
  // The two reserved names are refused outright. appendRecord would find them only through the
  // fixed records, which may not be stored yet.
  if (name == kByBlockLinetypeName || name == kByLayerLinetypeName) return StatusRecordNameTaken;
  return appendRecord(out, record, 1, 0);
}

TableIteratorImpl* LinetypeTableImpl::newIterator(Status* status, TableIteratorFacade* iterator, DbObjectFacade* table,
                                                  int at_beginning, int skip_erased) const {
  return make_started_iterator<LinetypeTableIteratorImpl>(status, iterator, table, at_beginning, skip_erased);
}

// Maps a linetype index as stored to one of this table. The two reserved indexes stay the same,
// and so does every index when there is no translation. With a translation of 2, 0, 1 the stored
// index 0 becomes 2, while 3 lies outside and gives -1.
int16_t LinetypeTableImpl::translateIndex(int16_t stored) const {
  if (stored == kByBlockLinetypeIndex || stored == kByLayerLinetypeIndex) return stored;
  if (!translation_) return stored;
  if (stored < 0 || stored >= translation_count_) return -1;
  return translation_[stored];
}

// ---- Iterators ---------------------------------------------------------------------------

TableIteratorImpl::TableIteratorImpl(Status* status, TableIteratorFacade* owner, DbObjectFacade* table,
                                     int at_beginning, int skip_erased)
    : owner_(owner), table_(table) {
  // Only the table argument is checked here. The position is set by start, which needs the
  // finished object because the visiting order comes from the derived class.
  if (!table) {
    *status = StatusMissingArgument;
    return;
  }
  *status = StatusOk;
  (void)at_beginning;
  (void)skip_erased;
}

const TableImpl* TableIteratorImpl::tableImpl() const { return table_of_facade(table_); }

// An empty table starts past the end at -1. With four records the walk starts at 0 or at 3.
int TableIteratorImpl::firstPosition(int at_beginning, int count) const {
  if (count < 1) return -1;
  return at_beginning ? 0 : count - 1;
}

// With three records the forward walk goes 0, 1, 2, -1. Backwards, position 0 minus 1 gives the
// same -1, so both directions end alike, and -1 stays -1.
int TableIteratorImpl::nextPosition(int position, int forward, int count) const {
  TR_ASSERT(position >= -1);
  if (position < 0) return -1;
  if (forward) return position + 1 >= count ? -1 : position + 1;
  return position - 1;
}

// Finds the first position and, if asked to, moves on over erased records: forwards when starting
// at the beginning, backwards when starting at the end. Ending at -1 is a success and means there
// is nothing to visit.
Status TableIteratorImpl::start(int at_beginning, int skip_erased) {
  const TableImpl* table = tableImpl();
  if (!table) {
    position_ = -1;
    return StatusNullObject;
  }
  position_ = firstPosition(at_beginning, table->count());
  if (!skip_erased) return StatusOk;
  // Fixed positions are accepted without opening the record, so they are visited whatever its
  // state.
  while (position_ != -1 && !isFixedPosition(position_)) {
    DbObjectFacade* record = nullptr;
    const Status opened = table->getRecordAt(position_, 0, &record, 0);
    if (opened == StatusOk) {
      TR_REPORT_STATUS(record->close());
      return StatusOk;
    }
    // A record open elsewhere is live.
    if (opened == StatusAlreadyOpenForWrite || opened == StatusBeingUndone) return StatusOk;
    // The open asks for live records only, so StatusOpenRefused is taken to mean an erased one and
    // the walk goes on. Any other failure ends the start.
    if (opened != StatusOpenRefused) return opened;
    position_ = nextPosition(position_, at_beginning, table->count());
  }
  return StatusOk;
}

Status TableIteratorImpl::getRecordId(ObjectId* out) const {
  if (position_ == -1) return StatusIteratorPastEnd;
  const TableImpl* table = tableImpl();
  if (!table) return StatusNullObject;
  return table->getIdAt(position_, out);
}

Status TableIteratorImpl::getRecord(int mode, DbObjectFacade** out, int open_erased) const {
  if (position_ == -1) return StatusIteratorPastEnd;
  const TableImpl* table = tableImpl();
  if (!table) return StatusNullObject;
  const Status opened = table->getRecordAt(position_, mode, out, open_erased);
  // When the record is open elsewhere, the caller gets the object along with the failure status.
  // It was not opened for this caller, who must go by the status and not close it.
  if (opened != StatusAlreadyOpenForWrite && opened != StatusBeingUndone) return opened;
  ObjectId id;
  if (table->getIdAt(position_, &id) != StatusOk) return opened;
  DbObjectFacade* object = object_open_elsewhere(id);
  TR_ASSERT(object && object->isOpen());
  *out = object;
  return opened;
}

// Moves one visited record on. Past the end it does nothing, so stepping back from there isn't
// possible; the iterator has to be started again.
void TableIteratorImpl::step(int forward, int skip_erased) {
  const TableImpl* table = tableImpl();
  if (!table || position_ == -1) return;
  const int count = table->count();
  for (;;) {
    position_ = nextPosition(position_, forward, count);
    if (!skip_erased || position_ == -1 || isFixedPosition(position_)) return;
    DbObjectFacade* record = nullptr;
    // Unlike start, this opens erased records as well and then asks them. A record that can't be
    // opened, such as one open for write elsewhere, counts as a stop, not as something to skip.
    if (table->getRecordAt(position_, 0, &record, 1) != StatusOk) return;
    const int erased = record->isErased();
    TR_REPORT_STATUS(record->close());
    if (!erased) return;
  }
}

// Places the iterator on a record that this table owns. On any failure the position stays where it
// was.
Status TableIteratorImpl::seek(DbObjectFacade* record) {
  TableRecordImpl* impl = table_record_impl_of(record);
  if (!impl) return StatusUnexpectedClass;
  ObjectId owner;
  record->ownerId(&owner);
  ObjectId table_id;
  table_->objectId(&table_id);
  if (owner.isNull() || !(owner == table_id)) return StatusNotInTable;
  position_ = table_record_index(impl);
  return StatusOk;
}

// Opens the record for the duration of the check. Erased records are not admitted, so seeking one
// by id fails with the status of the open.
Status TableIteratorImpl::seek(ObjectId id) {
  DbObjectFacade* record = nullptr;
  const Status opened = open_object(&record, id, 0, 0);
  if (opened != StatusOk) return opened;
  if (!table_record_impl_of(record)) {
    TR_REPORT_STATUS(record->close());
    return StatusUnexpectedClass;
  }
  const Status sought = seek(record);
  TR_REPORT_STATUS(record->close());
  return sought;
}

namespace {
// The visiting order of tables with two fixed records: first, second, then 0 .. upwards.
int fixed_first_position(int first, int second, int at_beginning, int count) {
  TR_ASSERT(count >= 2);
  if (at_beginning) return first;
  // The count includes the two fixed records: with a count of 5 the array holds positions 0 to 2,
  // and 5 - 3 gives the last. With a count of 2 the array is empty and the backward walk starts at
  // the second fixed record.
  return count - 2 > 0 ? count - 3 : second;
}

int fixed_next_position(int first, int second, int position, int forward, int count) {
  const int stored = count - 2;
  if (position == -1) return -1;
  // With three stored records the order is first, second, 0, 1, 2, -1, and backwards exactly the
  // reverse. The reserved values are tested before any arithmetic, as they are not array positions
  // and adding 1 to them has no meaning here.
  if (forward) {
    if (position == first) return second;
    if (position == second) return stored > 0 ? 0 : -1;
    return position + 1 < stored ? position + 1 : -1;
  }
  if (position == first) return -1;
  if (position == second) return first;
  return position > 0 ? position - 1 : second;
}
}  // namespace

int BlockTableIteratorImpl::firstPosition(int at_beginning, int count) const {
  return fixed_first_position(kModelSpaceIndex, kSheetSpaceIndex, at_beginning, count);
}
int BlockTableIteratorImpl::nextPosition(int position, int forward, int count) const {
  // The reserved block indexes are allowed for separately, beside the ordinary range from -1
  // upwards.
  TR_ASSERT(position >= -1 || position == kModelSpaceIndex || position == kSheetSpaceIndex);
  return fixed_next_position(kModelSpaceIndex, kSheetSpaceIndex, position, forward, count);
}
int BlockTableIteratorImpl::isFixedPosition(int position) const {
  return position == kModelSpaceIndex || position == kSheetSpaceIndex;
}

int LinetypeTableIteratorImpl::firstPosition(int at_beginning, int count) const {
  return fixed_first_position(kByBlockLinetypeIndex, kByLayerLinetypeIndex, at_beginning, count);
}
int LinetypeTableIteratorImpl::nextPosition(int position, int forward, int count) const {
  return fixed_next_position(kByBlockLinetypeIndex, kByLayerLinetypeIndex, position, forward, count);
}
// start and step stop at these positions without testing for erasure.
int LinetypeTableIteratorImpl::isFixedPosition(int position) const {
  return position == kByBlockLinetypeIndex || position == kByLayerLinetypeIndex;
}

// ---- Dispatcher factories ----------------------------------------------------------------

namespace {
template <class T>
TableImpl* new_table_impl(DbObjectFacade* facade) {
  // Memory is obtained first and the object is built in it, so running out of memory gives null
  // instead of an exception.
  void* memory = object_alloc(sizeof(T));
  return memory ? new (memory) T(facade) : nullptr;
}
}  // namespace

// The factories all return the base type. The concrete class chosen here settles the table's
// duplicate rule, its fixed records and its iterator.
TableImpl* ImplDispatcher::createTable(DbObjectFacade* facade) { return new_table_impl<TableImpl>(facade); }
TableImpl* ImplDispatcher::createBlockTable(DbObjectFacade* facade) { return new_table_impl<BlockTableImpl>(facade); }
TableImpl* ImplDispatcher::createLayerTable(DbObjectFacade* facade) { return new_table_impl<LayerTableImpl>(facade); }
TableImpl* ImplDispatcher::createTextStyleTable(DbObjectFacade* facade) {
  return new_table_impl<TextStyleTableImpl>(facade);
}
TableImpl* ImplDispatcher::createFontFileTable(DbObjectFacade* facade) {
  return new_table_impl<FontFileTableImpl>(facade);
}
TableImpl* ImplDispatcher::createLinetypeTable(DbObjectFacade* facade) {
  return new_table_impl<LinetypeTableImpl>(facade);
}
TableImpl* ImplDispatcher::createViewTableBase(DbObjectFacade* facade) {
  return new_table_impl<ViewTableBaseImpl>(facade);
}
TableImpl* ImplDispatcher::createViewTable(DbObjectFacade* facade) { return new_table_impl<ViewTableImpl>(facade); }
TableImpl* ImplDispatcher::createCoordinateSystemTable(DbObjectFacade* facade) {
  return new_table_impl<CoordinateSystemTableImpl>(facade);
}
TableImpl* ImplDispatcher::createViewportConfigTable(DbObjectFacade* facade) {
  return new_table_impl<ViewportConfigTableImpl>(facade);
}
TableImpl* ImplDispatcher::createAppNameTable(DbObjectFacade* facade) { return new_table_impl<AppNameTableImpl>(facade); }
TableImpl* ImplDispatcher::createDimensionStyleTable(DbObjectFacade* facade) {
  return new_table_impl<DimensionStyleTableImpl>(facade);
}
TableImpl* ImplDispatcher::createViewportEntityTable(DbObjectFacade* facade) {
  return new_table_impl<ViewportEntityTableImpl>(facade);
}

}  // namespace tracery
