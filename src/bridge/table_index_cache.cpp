/*
 * Translates between table indices, object ids and handles, keeping recent index and id answers in
 * small caches per table code. An index lookup goes through the database's record list, while an
 * id lookup opens the object and asks its record for the index; both store what they find. Because
 * a cached answer is returned without consulting the table again, the caches of a kind have to be
 * reset when its table changes. The remaining functions find ids by handle, by standard linetype
 * or by type and record name.
 */
#include "bridge/table_index_cache.h"

#include "api/facade.h"
#include "store/handle64.h"
#include "foundation/base_services.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "platform/state_reset.h"

namespace tracery {

// Each cache carries the code of its table, and the resets below rebuild it with that same code.
IndexToIdCache g_layer_index_cache{kTableCodeLayer};
IndexToIdCache g_linetype_index_cache{kTableCodeLinetype};
IndexToIdCache g_text_style_index_cache{kTableCodeTextStyle};
IndexToIdCache g_block_index_cache{kTableCodeBlock};
IdToIndexCache g_layer_id_cache{kTableCodeLayer};
IdToIndexCache g_linetype_id_cache{kTableCodeLinetype};
IdToIndexCache g_text_style_id_cache{kTableCodeTextStyle};
IdToIndexCache g_block_id_cache{kTableCodeBlock};

namespace {

// Reports a failure without changing the control flow, so callers go on with the result they
// already have.
void report_status(const char* what, Status status) {
  if (status != StatusOk) check_call_result(what, __FILE__, __LINE__, status_text(status));
}

}  // namespace

int table_kind_of_code(int code) {
  switch (code) {
    case kTableCodeLayer: return kTableKindLayer;
    case kTableCodeLinetype: return kTableKindLinetype;
    case kTableCodeTextStyle: return kTableKindTextStyle;
    case kTableCodeCoordinateSystem: return kTableKindCoordinateSystem;
    case kTableCodeDimensionStyle: return kTableKindDimensionStyle;
    case kTableCodeViewportEntry: return kTableKindViewportEntity;
    case kTableCodeBlock: return kTableKindBlock;
    case kTableCodeAppName: return kTableKindAppName;
    default: return 0;
  }
}

// Inverts table_kind_of_code by trying the codes in order, so a code added to that switch is found
// here only if it lies between the layer and application-name codes.
int table_code_of_kind(int kind) {
  for (int code = kTableCodeLayer; code <= kTableCodeAppName; ++code)
    if (code != kTableCodeNone && table_kind_of_code(code) == kind) return code;
  return kTableCodeNone;
}

// The cache has two entries and a bit telling which is newest. Flipping the bit first makes the
// older entry the one overwritten: with entry 0 newest, the new pair goes into entry 1 and entry 0
// stays as the previous answer.
void index_cache_store(IndexToIdCache* cache, int index, const DatabaseFacade* database, ObjectId id) {
  cache->previousHits.setNewest(cache->newest() ^ 1u);
  IndexCacheEntry& entry = cache->entries[cache->newest()];
  // The index narrows to 16 bits here; id_of_table_index has already turned away negative values
  // and those above kMaxTableIndex.
  entry.index = static_cast<int16_t>(index);
  entry.database = database;
  entry.id = id;
}

void id_cache_store(IdToIndexCache* cache, int16_t index, ObjectId id) {
  cache->previousHits.setNewest(cache->newest() ^ 1u);
  IdCacheEntry& entry = cache->entries[cache->newest()];
  entry.index = index;
  entry.id = id;
}

Status id_of_table_index(ObjectId* out, int index, int code, DatabaseFacade* database) {
  *out = kNullId;
  // An index that names no record is a valid question with a null answer, not an error. For
  // viewport entries 0 also means none, so their first usable index is 1.
  if (code == kTableCodeViewportEntry ? index <= 0 : index < 0) return StatusOk;
  const int kind = table_kind_of_code(code);
  TR_ASSERT(kind != 0);
  if (kind == 0) return StatusNoSuchTableCode;
  if (index > kMaxTableIndex) return StatusIndexOutOfRange;
  TR_ASSERT(database != nullptr);
  DatabaseImpl* impl = database ? database_impl_of(database) : nullptr;
  if (!impl) return StatusNoDatabase;
  ObjectId id;
  const Status status = impl->recordIdAt(kind, index, &id);
  if (status != StatusOk) return status;
  *out = id;
  // Reached only after success, so a failed lookup is not remembered and the next call asks the
  // database again.
  if (IndexToIdCache* cache = index_to_id_cache(code)) index_cache_store(cache, index, database, id);
  return StatusOk;
}

ObjectId cached_id_of_table_index_slow(int index, int code, DatabaseFacade* database) {
  ObjectId id;
  return id_of_table_index(&id, index, code, database) == StatusOk ? id : kNullId;
}

// The "none" value, 0 for viewport entries and -1 otherwise, is set first, so it stands for a null
// id and when the open fails. The object is closed again before the result is cached.
Status table_index_of_object(int16_t* out, ObjectId id, int code) {
  *out = code == kTableCodeViewportEntry ? 0 : -1;
  if (!id.isNull()) {
    DbObjectFacade* object = nullptr;
    // A viewport entity keeps its number while its entry is erased, so that the audit can
    // restore the entry.
    const Status status = open_object(&object, id, 0, code == kTableCodeViewportEntry ? 1 : 0);
    if (status != StatusOk) return status;
    TableRecordImpl* record = table_record_impl_of(object);
    TR_ASSERT(record != nullptr);
    if (record) *out = table_record_index(record);
    report_status("object->close()", object->close());
  }
  if (IdToIndexCache* cache = id_to_index_cache(code)) id_cache_store(cache, *out, id);
  return StatusOk;
}

// Looks in the newest entry, then the other one, and opens the object only when both miss. A
// failure is reported and the caller gets the "none" value.
int16_t table_index_of_id(ObjectId id, int code) {
  if (IdToIndexCache* cache = id_to_index_cache(code)) {
    const unsigned newest = cache->newest();
    const IdCacheEntry& first = cache->entries[newest];
    // Index -1 marks an entry that holds no answer, so its id is not compared.
    if (first.index != -1 && first.id == id) {
      ++cache->newestHits;
      return first.index;
    }
    const IdCacheEntry& previous = cache->entries[newest ^ 1];
    if (previous.index != -1 && previous.id == id) {
      // A hit on the older entry makes it the newest, so the next store replaces the other one.
      // With A newest and B older, asking for B and then storing C drops A and keeps B.
      cache->previousHits.countAndMakeNewest(newest ^ 1u);
      return previous.index;
    }
    ++cache->misses;
  }
  int16_t index = -1;
  report_status("table_index_of_object(&index, id, code)", table_index_of_object(&index, id, code));
  return index;
}

// Both directions are cleared together, since a changed table can invalidate either. A kind whose
// code has no cache is left alone.
void reset_table_index_caches_of_kind(int kind) {
  const int code = table_code_of_kind(kind);
  if (IndexToIdCache* cache = index_to_id_cache(code)) *cache = IndexToIdCache{code};
  if (IdToIndexCache* cache = id_to_index_cache(code)) *cache = IdToIndexCache{code};
}

void reset_table_index_caches() {
  // The pointers are used unchecked, so a code may be listed here only if it has a cache in both
  // directions.
  for (int code : {kTableCodeLayer, kTableCodeLinetype, kTableCodeTextStyle, kTableCodeBlock}) {
    *index_to_id_cache(code) = IndexToIdCache{code};
    *id_to_index_cache(code) = IdToIndexCache{code};
  }
}
TR_REGISTER_STATE_RESET(reset_table_index_caches, kResetRankBridge)

int id_from_handle(const uint8_t handle[8], ObjectId* out) {
  *out = kNullId;
  DatabaseImpl* database = g_current_database ? database_impl_of(g_current_database) : nullptr;
  if (!database) return 0;
  Handle64 value;
  value.fromBytes(handle);
  IdEntry* entry = nullptr;
  const Status status = database->findId(&entry, 0, value);
  TR_ASSERT((status == StatusOk) == (entry != nullptr));
  if (status != StatusOk || !entry) return 0;
  // The creation of the handle's object was taken back: the handle names nothing.
  if (entry->flags & kIdCreationUndone) return 0;
  // The entry may lead on to another one. The final entry is used to check that an object really
  // exists, but the id returned is built from the entry the handle named.
  IdEntry* final_entry = final_id_entry(entry);
  if (!final_entry) return 0;
  DbObjectFacade* object = nullptr;
  // A resident object is taken straight from its entry; otherwise resolving has to produce it, and
  // a failure there gives 0.
  if (final_entry->flags & kIdResident) {
    object = static_cast<DbObjectFacade*>(final_entry->target);
  } else if (resolve_id(final_entry, &object) != StatusOk) {
    return 0;
  }
  if (!object) return 0;
  *out = ObjectId(entry);
  return 1;
}

// Writes the handle of the final entry, which can differ from that of the id passed in. A null id,
// or one without a final entry, gives the default handle.
void handle_of_id(ObjectId id, uint8_t out[8]) {
  IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  const Handle64 handle = entry ? id_entry_handle(entry) : Handle64();
  handle.toBytes(out);
}

Status standard_linetype_id(DatabaseImpl* database, ObjectId* out, int index) {
  *out = kNullId;
  TR_ASSERT(index >= 0 && index < 3);
  if (index < 0 || index >= 3) return StatusIndexOutOfRange;
  if (!database) return StatusNoDatabase;
  // Index 0 selects by-layer, 1 by-block, and 2 the linetype at table position 0.
  static constexpr int kPositions[3] = {kByLayerLinetypeIndex, kByBlockLinetypeIndex, 0};
  return database->recordIdAt(kTableKindLinetype, kPositions[index], out);
}

// A block record is replaced by the id of its block-begin entity. Any other object, and an id that
// is null or cannot be opened, comes back unchanged.
ObjectId resolve_owner_record(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk || !object) return id;
  ObjectId result = id;
  if (const BlockRecordImpl* block = block_record_impl_of(object)) result = block->blockBeginId();
  report_status("object->close()", object->close());
  return result;
}

ObjectId table_record_id_by_type_name(const char* type_name, const char* record_name) {
  if (!type_name || !record_name || !g_current_database) return kNullId;
  int kind = 0;
  // The scan stops at the first kind whose type name matches, ignoring case; kind stays 0 when
  // none does.
  for (int k = kTableKindBlock; k <= kTableKindViewportEntity && !kind; ++k) {
    const char* name = table_type_name(k);
    if (name && compare_nocase(name, type_name) == 0) kind = k;
  }
  DatabaseImpl* database = database_impl_of(g_current_database);
  if (!kind || !database) return kNullId;
  DbObjectFacade* table = nullptr;
  if (database->getTable(kind, &table, 0) != StatusOk || !table) return kNullId;
  ObjectId id;
  const TableImpl* impl = table_impl_of(table);
  if (!impl || impl->getIdByName(record_name, &id, 0, 0) != StatusOk) id = kNullId;
  // The table is closed before resolve_owner_record opens the record found in it.
  report_status("table->close()", table->close());
  return id.isNull() ? id : resolve_owner_record(id);
}

}  // namespace tracery
