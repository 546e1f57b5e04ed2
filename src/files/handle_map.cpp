#include "files/handle_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "bridge/ext_data_items.h"
#include "core/event_services.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/extended_data.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/file_streams.h"
#include "store/handle64.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr const char* kHandleMapBaseName = "handlemap";
// The most bytes of a name stream_file_name gives.
constexpr size_t kStreamNameLimit = 260;

// Messages of group 378.
constexpr int kCreateFailedId = 1;
constexpr int kRecordReadFailedId = 6;
constexpr int kRecordWriteFailedId = 8;

struct MapRecord {
  uint8_t old_handle[8];
  uint8_t new_handle[8];
  uint32_t entity;
  int32_t next;
};

// Records kept in memory, as the stream holds them, in runs of a page each: one that fills
// takes the next, none is moved as the map grows, and the stream gets them a run at a time.
constexpr size_t kRunBytes = kHandleMapPageRecords * kHandleMapRecordSize;
static_assert((kHandleMapPageRecords & (kHandleMapPageRecords - 1)) == 0, "a run's records are found by shifts");
constexpr unsigned kRunShift = std::countr_zero(kHandleMapPageRecords);
struct CachedRecords {
  std::vector<std::unique_ptr<uint8_t[]>> runs;
  size_t count = 0;
  size_t size() const { return count; }
  const uint8_t* at(size_t n) const {
    return runs[n >> kRunShift].get() + (n & (kHandleMapPageRecords - 1)) * kHandleMapRecordSize;
  }
  uint8_t* append() {
    if ((count & (kHandleMapPageRecords - 1)) == 0) runs.push_back(std::make_unique_for_overwrite<uint8_t[]>(kRunBytes));
    const size_t n = count++;
    return runs[n >> kRunShift].get() + (n & (kHandleMapPageRecords - 1)) * kHandleMapRecordSize;
  }
};

}  // namespace

struct handle_map_detail::HandleMap {
  // Null until the records pass the memory bound.
  Stream* stream = nullptr;
  std::unique_ptr<int32_t[]> heads;
  // The first records, as the stream holds them.
  CachedRecords cached;
  size_t cache_limit = 0;
  size_t count = 0;
  // Where the stream stands: the end after a write, elsewhere after a read of a record.
  long long position = 0;
  // The count up to which an add goes into the last run without further checks: under the
  // memory bound and the record numbers' top, in a run with room (0 until a run is there); and
  // where that add's record goes.
  size_t in_run_until = 0;
  uint8_t* next_in_run = nullptr;
  // The records with a non-zero entity word (those remap_mapped_entities rewrites).
  size_t entity_records = 0;
};

handle_map_detail::HandleMap* handle_map_detail::g_map = nullptr;

namespace {

using handle_map_detail::g_map;
using handle_map_detail::HandleMap;

size_t g_default_cache_records = kHandleMapCachedRecords;

struct Handle8 {
  uint8_t bytes[8];
};

void put32(uint8_t* out, uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  std::memcpy(out, &value, sizeof value);
}

uint32_t get32(const uint8_t* in) {
  uint32_t value;
  std::memcpy(&value, in, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

// A handle's 8 bytes (most significant first) as one number, and back.
uint64_t get_handle(const uint8_t* in) {
  uint64_t value;
  std::memcpy(&value, in, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

void put_handle(uint8_t* out, uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  std::memcpy(out, &value, sizeof value);
}

void encode(uint64_t old_handle, uint64_t new_handle, uint32_t entity, int32_t next, uint8_t out[kHandleMapRecordSize]) {
  put_handle(out, old_handle);
  put_handle(out + 8, new_handle);
  put32(out + 16, entity);
  put32(out + 20, static_cast<uint32_t>(next));
}

void decode(const uint8_t in[kHandleMapRecordSize], MapRecord* record) {
  std::memcpy(record->old_handle, in, 8);
  std::memcpy(record->new_handle, in + 8, 8);
  record->entity = get32(in + 16);
  record->next = static_cast<int32_t>(get32(in + 20));
}

// A broken map is not used again: the message, then the map goes.
int fail(int id, long long offset) {
  const char* format = lookup_message(kHandleMapMessageGroup, id);
  print_formatted(format ? format : "%lld", offset);
  print_formatted("\n");
  close_handle_map();
  return -1;
}

// Record n, from memory or from the stream: 0, or -1 after the failure.
int read_record(int32_t n, MapRecord* out) {
  if (static_cast<size_t>(n) < g_map->cached.size()) {
    decode(g_map->cached.at(static_cast<size_t>(n)), out);
    return 0;
  }
  const long long offset = static_cast<long long>(n) * static_cast<long long>(kHandleMapRecordSize);
  uint8_t bytes[kHandleMapRecordSize];
  if (stream_seek(g_map->stream, offset, 0) != 0) return fail(kRecordReadFailedId, offset);
  g_map->position = -1;
  if (read_records(bytes, kHandleMapRecordSize, 1, g_map->stream) != 1) return fail(kRecordReadFailedId, offset);
  decode(bytes, out);
  return 0;
}

// The chain of a handle: its last two bytes.
int chain_of(uint64_t handle) { return static_cast<int>(handle & 0xFFFF); }

// The record number of the old handle, with its new handle in found_new; -1 when it is not
// mapped, -2 after a failure.
inline int32_t find(uint64_t old_handle, uint64_t* found_new) {
  const CachedRecords& cached = g_map->cached;
  for (int32_t n = g_map->heads[chain_of(old_handle)]; n >= 0;) {
    // Records in memory are compared where they stand.
    if (static_cast<size_t>(n) < cached.size()) {
      const uint8_t* record = cached.at(static_cast<size_t>(n));
      if (get_handle(record) == old_handle) {
        *found_new = get_handle(record + 8);
        return n;
      }
      n = static_cast<int32_t>(get32(record + 20));
      continue;
    }
    MapRecord found;
    if (read_record(n, &found) != 0) return -2;
    if (get_handle(found.old_handle) == old_handle) {
      *found_new = get_handle(found.new_handle);
      return n;
    }
    n = found.next;
  }
  return -1;
}

// Writes bytes at the offset, which is the stream's end: 0, or -1 after the failure.
int write_at_end(const uint8_t* bytes, size_t size, long long offset) {
  if (g_map->position != offset && stream_seek(g_map->stream, offset, 0) != 0) return fail(kRecordWriteFailedId, offset);
  if (write_records(bytes, size, 1, g_map->stream) != 1 || stream_error(g_map->stream))
    return fail(kRecordWriteFailedId, offset);
  g_map->position = offset + static_cast<long long>(size);
  return 0;
}

// The records pass the memory bound: the work file is made and gets every record held, a run
// at a time, so that the records from now on follow them there. 0, or -1 after the failure.
int begin_stream() {
  g_map->stream = open_work_file(kHandleMapBaseName, kWorkStreamMode, 0);
  if (!g_map->stream) {
    const char* format = lookup_message(kHandleMapMessageGroup, kCreateFailedId);
    print_formatted("%s\n", format ? format : "");
    close_handle_map();
    return -1;
  }
  const CachedRecords& cached = g_map->cached;
  for (size_t first = 0; first < cached.size(); first += kHandleMapPageRecords) {
    const size_t records = std::min(kHandleMapPageRecords, cached.size() - first);
    const long long offset = static_cast<long long>(first) * static_cast<long long>(kHandleMapRecordSize);
    if (write_at_end(cached.at(first), records * kHandleMapRecordSize, offset) != 0) return -1;
  }
  return 0;
}

}  // namespace

int handle_map_chain_of(const uint8_t handle[8]) { return (handle[6] << 8) | handle[7]; }

int create_handle_map() { return create_handle_map(g_default_cache_records); }

int create_handle_map(size_t cached_records) {
  close_handle_map();
  g_map = new HandleMap;
  // Every chain empty: -1 in every byte, set as bytes at once.
  g_map->heads = std::make_unique_for_overwrite<int32_t[]>(kHandleMapChains);
  std::memset(g_map->heads.get(), 0xFF, kHandleMapChains * sizeof(int32_t));
  g_map->cache_limit = cached_records;
  return 0;
}

size_t set_handle_map_cached_records(size_t records) {
  const size_t before = g_default_cache_records;
  g_default_cache_records = records;
  return before;
}

void close_handle_map() {
  if (!g_map) return;
  if (g_map->stream) {
    // The file goes with the map; a name cut at the buffer's end is not one to remove.
    char name[kStreamNameLimit + 2] = {};
    stream_file_name(g_map->stream, name, sizeof name);
    stream_close(g_map->stream);
    if (name[0] && std::strlen(name) < kStreamNameLimit) delete_file(name);
  }
  delete g_map;
  g_map = nullptr;
}

size_t handle_map_count() { return g_map ? g_map->count : 0; }

namespace {

// The add's general road: a chain that reaches into the work file, a record past the memory
// bound, the most records.
[[gnu::noinline]] int add_on_general_road(uint64_t old_handle, uint64_t* new_handle, uint32_t entity) {
  const int32_t known = find(old_handle, new_handle);
  if (known == -2) return -1;
  if (known >= 0) return 1;
  // The record numbers are 32-bit: a map never holds more.
  if (g_map->count >= 0x7FFFFFFF) return fail(kRecordWriteFailedId, -1);
  const int chain = chain_of(old_handle);
  const int32_t number = static_cast<int32_t>(g_map->count);
  if (g_map->cached.size() < g_map->cache_limit) {
    encode(old_handle, *new_handle, entity, g_map->heads[chain], g_map->cached.append());
    g_map->heads[chain] = number;
    ++g_map->count;
    if (entity) ++g_map->entity_records;
    // The run the record went into takes the adds that follow up to its end.
    const size_t run_end = (g_map->count + kHandleMapPageRecords - 1) & ~(kHandleMapPageRecords - 1);
    g_map->in_run_until = std::min({run_end, g_map->cache_limit, size_t{0x7FFFFFFF}});
    g_map->next_in_run = g_map->cached.runs.back().get() +
                         (g_map->count & (kHandleMapPageRecords - 1)) * kHandleMapRecordSize;
    return 0;
  }
  // A record past the bound is read back from the file: the file is made with the records held
  // when there is none yet, the record is written through, and it is only counted once it
  // reached the file.
  if (!g_map->stream && begin_stream() != 0) return -1;
  const long long offset = static_cast<long long>(number) * static_cast<long long>(kHandleMapRecordSize);
  uint8_t bytes[kHandleMapRecordSize];
  encode(old_handle, *new_handle, entity, g_map->heads[chain], bytes);
  if (write_at_end(bytes, kHandleMapRecordSize, offset) != 0) return -1;
  if (stream_flush(g_map->stream) != 0) return fail(kRecordWriteFailedId, offset);
  g_map->heads[chain] = number;
  ++g_map->count;
  if (entity) ++g_map->entity_records;
  return 0;
}

}  // namespace

int handle_map_add_value(uint64_t old_handle, uint64_t* new_handle, uint32_t entity) {
  HandleMap* const map = g_map;
  if (!map) return -1;
  // Under the memory bound, with a chain whose records are all in memory and a run with room,
  // the add is done here; anything else takes the general road.
  CachedRecords& cached = map->cached;
  int32_t* const head = &map->heads[chain_of(old_handle)];
  for (int32_t n = *head; n >= 0;) {
    if (static_cast<size_t>(n) >= cached.size()) return add_on_general_road(old_handle, new_handle, entity);
    const uint8_t* record = cached.at(static_cast<size_t>(n));
    if (get_handle(record) == old_handle) {
      *new_handle = get_handle(record + 8);
      return 1;
    }
    n = static_cast<int32_t>(get32(record + 20));
  }
  const size_t count = map->count;
  if (count >= map->in_run_until) return add_on_general_road(old_handle, new_handle, entity);
  // The record lives in memory only, put together where it is kept: in the last run, which has
  // room.
  uint8_t* record = map->next_in_run;
  map->next_in_run = record + kHandleMapRecordSize;
  ++cached.count;
  encode(old_handle, *new_handle, entity, *head, record);
  *head = static_cast<int32_t>(count);
  map->count = count + 1;
  map->entity_records += entity != 0;
  return 0;
}

int handle_map_add(const uint8_t old_handle[8], uint8_t new_handle[8], uint32_t entity) {
  uint64_t mapped = get_handle(new_handle);
  const int added = handle_map_add_value(get_handle(old_handle), &mapped, entity);
  if (added == 1) put_handle(new_handle, mapped);
  return added;
}

int handle_map_add_pair(const uint8_t old_handle[8], uint8_t new_handle[8]) {
  return handle_map_add(old_handle, new_handle, 0);
}

int handle_map_lookup(const uint8_t old_handle[8], uint8_t new_handle[8]) {
  if (!g_map) return 0;
  uint64_t mapped = 0;
  const int32_t known = find(get_handle(old_handle), &mapped);
  if (known == -2) return -1;
  if (known < 0) return 0;
  put_handle(new_handle, mapped);
  return 1;
}

namespace {

constexpr int16_t kHandleItemCode = 1005;

bool is_live_handle(const ExtDataItem& item) {
  if (item.code != kHandleItemCode || item.bytes.size() != 8) return false;
  for (uint8_t byte : item.bytes)
    if (byte) return true;
  return false;
}

}  // namespace

int remap_ext_data_handles(ExtDataStore* store) {
  if (!store || !g_map) return 0;
  // The new handles are all looked up first: a map that fails changes no item.
  std::vector<std::pair<ExtDataItem*, Handle8>> changes;
  for (ExtDataGroup& group : store->groups) {
    for (ExtDataItem& item : group.items) {
      if (!is_live_handle(item)) continue;
      Handle8 mapped{};
      const int found = handle_map_lookup(item.bytes.data(), mapped.bytes);
      if (found < 0) return -1;
      if (found == 1) changes.emplace_back(&item, mapped);
    }
  }
  for (auto& [item, mapped] : changes) item->bytes.assign(mapped.bytes, mapped.bytes + 8);
  return static_cast<int>(changes.size());
}

void offset_ext_data_handles(ExtDataStore* store, uint64_t offset) {
  if (!store) return;
  for (ExtDataGroup& group : store->groups) {
    for (ExtDataItem& item : group.items) {
      if (!is_live_handle(item)) continue;
      uint64_t value = 0;
      for (uint8_t byte : item.bytes) value = (value << 8) | byte;
      value += offset;
      for (int i = 7; i >= 0; --i, value >>= 8) item.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    }
  }
}

namespace {

// The new handle of one item through the map: 1 with the new (or the null) handle, 0 to keep
// it, -1 when the map failed.
int remap_one_handle(const uint8_t old_handle[8], uint8_t out[8], void* context) {
  const int null_unmapped = *static_cast<const int*>(context);
  const int found = handle_map_lookup(old_handle, out);
  if (found < 0) return -1;
  if (found == 1) return 1;
  if (!null_unmapped) return 0;
  std::memset(out, 0, 8);
  return 1;
}

}  // namespace

int remap_entity_handle_items(ObjectId entity, int null_unmapped) {
  if (!g_map) return 0;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, entity, 0, 0) != StatusOk || !object) return -1;
  PersistentObject* impl = persistent_impl_of(object);
  const auto* held = impl ? dynamic_cast<const ExtendedDataList*>(impl->extendedData()) : nullptr;
  if (!held || held->empty()) {
    object->close();
    return 0;
  }
  // The copy is rewritten, and takes the list's place only when an item changed.
  ExtendedDataList copy;
  copy.copyFrom(*held);
  int context = null_unmapped;
  const int changed = copy.rewriteHandleItems(remap_one_handle, &context);
  Status status = StatusOk;
  if (changed > 0) {
    status = object->upgradeOpen();
    if (status == StatusOk) status = impl->setExtendedDataList(&copy);
  }
  object->close();
  return changed < 0 || status != StatusOk ? -1 : changed;
}

int remap_mapped_entities(int null_unmapped) {
  // Most maps name no entity with handle items: nothing to walk.
  if (!g_map || !g_map->entity_records) return 0;
  DatabaseImpl* database = g_current_database ? g_current_database->databaseImpl() : nullptr;
  int total = 0;
  // A failing read closes the map: the count is taken before the walk.
  const size_t count = g_map->count;
  for (size_t n = 0; n < count; ++n) {
    // Most records name no such entity: a record in memory is asked for its entity word where
    // it stands.
    if (g_map && n < g_map->cached.size() && get32(g_map->cached.at(n) + 16) == 0) continue;
    MapRecord record;
    if (!g_map || read_record(static_cast<int32_t>(n), &record) != 0) return -1;
    if (!record.entity || !database) continue;
    Handle64 handle;
    handle.fromBytes(record.new_handle);
    IdEntry* entry = nullptr;
    if (handle.isNull() || database->findId(&entry, 0, handle) != StatusOk || !entry) continue;
    const int changed = remap_entity_handle_items(ObjectId(entry), null_unmapped);
    if (changed < 0) return -1;
    total += changed;
  }
  return total;
}

void reset_handle_map_state() {
  close_handle_map();
  g_default_cache_records = kHandleMapCachedRecords;
}

TR_REGISTER_STATE_RESET(reset_handle_map_state, kResetRankProgram)

}  // namespace tracery
