#pragma once
// Table-type codes of the command core and the conversions between the core's 16-bit record
// indices and the database's record ids, with two-entry caches for the four tables the core
// converts most (layers, linetypes, text styles, blocks); and the conversions between handles
// and ids of the current database.
//
// The core names a table by a code (kTableCodeLayer .. kTableCodeAppName, 29 selects none) and a
// record by its position in that table. A table is opened for read for one look-up only.
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class DatabaseImpl;

inline constexpr int kTableCodeLayer = 22;
inline constexpr int kTableCodeLinetype = 23;
inline constexpr int kTableCodeTextStyle = 24;
inline constexpr int kTableCodeCoordinateSystem = 25;
inline constexpr int kTableCodeDimensionStyle = 26;
inline constexpr int kTableCodeViewportEntry = 27;
inline constexpr int kTableCodeBlock = 28;
inline constexpr int kTableCodeNone = 29;
inline constexpr int kTableCodeAppName = 30;

// Answered for code 29 and codes outside 22..30 (after the assertion report).
inline constexpr Status StatusNoSuchTableCode = StatusInvalidInput;
// The highest index an index argument may have: the core's indices are 16-bit.
inline constexpr int kMaxTableIndex = 32767;

// The table kind (drawing/table_kinds.h) a code selects; 0 for 29 and unknown codes.
int table_kind_of_code(int code);
// The code of a table kind; kTableCodeNone for the kinds the core has no code for.
int table_code_of_kind(int kind);

// The hits on the entry that was not the newest, kept in one word with the newest entry's slot
// (its low bit): the hit that makes the other entry the newest is then one store, not two. It
// reads as the count (31 bits).
struct PreviousHitCount {
  uint32_t word = 0;
  operator uint32_t() const { return word >> 1; }
  unsigned newest() const { return word & 1u; }
  void setNewest(unsigned slot) { word = (word & ~1u) | (slot & 1u); }
  void countAndMakeNewest(unsigned slot) { word = ((word & ~1u) + 2u) | (slot & 1u); }
};

// Last two index -> id conversions of one code. Databases are compared by address; a database
// that is deleted must first clear the caches (reset_table_index_caches). A hit on the older
// entry makes it the newest (the slot kept with previousHits); no entry is moved.
struct IndexCacheEntry {
  int16_t index = -1;
  const DatabaseFacade* database = nullptr;
  ObjectId id;
};

struct IndexToIdCache {
  explicit IndexToIdCache(int table_code = 0) : code(table_code) {}
  int code;
  IndexCacheEntry entries[2];
  uint32_t misses = 0;
  uint32_t newestHits = 0;
  PreviousHitCount previousHits;  // with the slot of the entry that holds the newest conversion
  unsigned newest() const { return previousHits.newest(); }
  const IndexCacheEntry& newestEntry() const { return entries[newest()]; }
  const IndexCacheEntry& previousEntry() const { return entries[newest() ^ 1]; }
  uint32_t lookups() const { return misses + newestHits + previousHits; }
};

// Last two id -> index conversions of one code.
struct IdCacheEntry {
  int16_t index = -1;
  ObjectId id;
};

struct IdToIndexCache {
  explicit IdToIndexCache(int table_code = 0) : code(table_code) {}
  int code;
  IdCacheEntry entries[2];
  uint32_t misses = 0;
  uint32_t newestHits = 0;
  PreviousHitCount previousHits;
  unsigned newest() const { return previousHits.newest(); }
  const IdCacheEntry& newestEntry() const { return entries[newest()]; }
  const IdCacheEntry& previousEntry() const { return entries[newest() ^ 1]; }
  uint32_t lookups() const { return misses + newestHits + previousHits; }
};

// The caches of codes 22, 23, 24, 28.
extern IndexToIdCache g_layer_index_cache;
extern IndexToIdCache g_linetype_index_cache;
extern IndexToIdCache g_text_style_index_cache;
extern IndexToIdCache g_block_index_cache;
extern IdToIndexCache g_layer_id_cache;
extern IdToIndexCache g_linetype_id_cache;
extern IdToIndexCache g_text_style_id_cache;
extern IdToIndexCache g_block_id_cache;

// The caches of a code (22, 23, 24, 28); null for the other codes.
inline IndexToIdCache* index_to_id_cache(int code) {
  switch (code) {
    case kTableCodeLayer: return &g_layer_index_cache;
    case kTableCodeLinetype: return &g_linetype_index_cache;
    case kTableCodeTextStyle: return &g_text_style_index_cache;
    case kTableCodeBlock: return &g_block_index_cache;
    default: return nullptr;
  }
}
inline IdToIndexCache* id_to_index_cache(int code) {
  switch (code) {
    case kTableCodeLayer: return &g_layer_id_cache;
    case kTableCodeLinetype: return &g_linetype_id_cache;
    case kTableCodeTextStyle: return &g_text_style_id_cache;
    case kTableCodeBlock: return &g_block_id_cache;
    default: return nullptr;
  }
}

// The id of the record at an index of a code's table in the database. A negative index (for
// code 27 also 0, which stands for no viewport entry) gives the null id and 0 without opening
// the table. An index above kMaxTableIndex is refused with StatusIndexOutOfRange; one past the
// table's records gives 24 and leaves the caches alone.
Status id_of_table_index(ObjectId* out, int index, int code, DatabaseFacade* database);
// Through the cache for codes 22, 23, 24, 28; null on any failure. The two cache entries are
// tried inline; the rest is cached_id_of_table_index_slow.
ObjectId cached_id_of_table_index_slow(int index, int code, DatabaseFacade* database);
inline ObjectId cached_id_of_table_index(int index, int code, DatabaseFacade* database) {
  if (IndexToIdCache* cache = index_to_id_cache(code)) {
    if (database) {
      // Both entries are compared, and the one hit is named by the comparisons, not by the
      // newest slot; a hit is one update of one word. So a look-up does not wait for the
      // previous one's updates.
      const bool hit0 = cache->entries[0].index == index && cache->entries[0].database == database;
      const bool hit1 = cache->entries[1].index == index && cache->entries[1].database == database;
      const unsigned newest = cache->newest();
      if (newest ? hit1 : hit0) {
        ++cache->newestHits;
        return cache->entries[newest].id;
      }
      if (hit0 || hit1) {
        const unsigned slot = hit0 ? 0 : 1;
        cache->previousHits.countAndMakeNewest(slot);
        return cache->entries[slot].id;
      }
    }
    ++cache->misses;
  }
  return cached_id_of_table_index_slow(index, code, database);
}
// The index of a record id in its table: -1 for a null id (0 for code 27). The open failure,
// else 0; the conversion is stored in the code's cache (also for a null id).
Status table_index_of_object(int16_t* out, ObjectId id, int code);
// Through the cache for codes 22, 23, 24, 28; a failure is reported and gives the default index.
int16_t table_index_of_id(ObjectId id, int code);

// The cache steps, for the look-ups above.
void index_cache_store(IndexToIdCache* cache, int index, const DatabaseFacade* database, ObjectId id);
void id_cache_store(IdToIndexCache* cache, int16_t index, ObjectId id);

// Every cache back to empty, or the caches of one table kind (a table's write close: its
// records may have moved).
void reset_table_index_caches();
void reset_table_index_caches_of_kind(int kind);
// The unit's state as at start-up: every cache empty.
inline void reset_table_index_cache_state() { reset_table_index_caches(); }

// 1 and the id when the 8 handle bytes (most significant first) name a live object of the
// current database; else 0 and the null id. The id is the entry the handle names, not the
// target of its forwarding.
int id_from_handle(const uint8_t handle[8], ObjectId* out);
// The handle of an id (of the final entry of a forwarding), 8 bytes most significant first;
// zeros for the null id.
void handle_of_id(ObjectId id, uint8_t out[8]);

// One of the database's three standard linetypes: 0 by layer, 1 by block, 2 the continuous
// linetype at index 0. Another index is reported and gives the null id.
Status standard_linetype_id(DatabaseImpl* database, ObjectId* out, int index);

// The id of a named record of the current database's table whose type name is given (the group-2
// name of the table's tagged form, compared ignoring case); null when either is unknown. A block
// record gives the id of its block-begin entity.
ObjectId table_record_id_by_type_name(const char* type_name, const char* record_name);
// The block-begin entity of a block record, else the id itself (also when it cannot be opened).
ObjectId resolve_owner_record(ObjectId id);

}  // namespace tracery
