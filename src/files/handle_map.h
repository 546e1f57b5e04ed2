#pragma once
// The handle map of a copy or an import: old handles to the new handles of the same entities,
// so that the handle items of the copies' extended data can be made to name the copies.
//
// The records are kept in the order they are added (24 bytes each, little-endian: old handle,
// new handle, the entity word, the number of the next record of the same chain, -1 at the end).
// A record's chain is the last two bytes of its old handle; the chain heads stay in memory (a
// fixed table). The records up to the bound given at creation stay in memory too, and nothing
// is written for a map that stays under it (an ordinary import). The add that passes the bound
// makes the map's work file in the private work directory and writes it every record held; each
// record past the bound is written through at its add and read back from there, so that a
// large map does not grow memory past the bound. The file goes when the map is closed.
//
// A stream call that fails breaks the map: the call says so with its message (group 378), the
// map is closed, and the caller takes back the copy or import that used it. The program goes on.
#include <cstddef>
#include <cstdint>

#include "platform/object_id.h"

namespace tracery {

inline constexpr int kHandleMapMessageGroup = 378;
inline constexpr size_t kHandleMapRecordSize = 24;
inline constexpr int kHandleMapChains = 65536;
// Records of a page: the records kept in memory are held in pages, and reach the work file a
// page a write when the bound is passed.
inline constexpr size_t kHandleMapPageRecords = 2048;
// Records kept in memory by default (6 MB).
inline constexpr size_t kHandleMapCachedRecords = 262144;

// A new empty map (an open one is closed first) that keeps the given number of records in
// memory, or without one the number set_handle_map_cached_records last gave: 0.
int create_handle_map();
int create_handle_map(size_t cached_records);
// The number of records the maps created from now on keep in memory when created without one
// (kHandleMapCachedRecords until changed, and again after the state reset); the number before.
size_t set_handle_map_cached_records(size_t records);
// Closes the map; nothing when there is none.
void close_handle_map();
namespace handle_map_detail {
struct HandleMap;
extern HandleMap* g_map;
}  // namespace handle_map_detail

// 1 while a map exists.
inline int handle_map_exists() { return handle_map_detail::g_map ? 1 : 0; }
// The records in the map.
size_t handle_map_count();
// The chain of a handle (8 bytes, most significant first).
int handle_map_chain_of(const uint8_t handle[8]);

// Adds old -> new with the entity word (1 for an entity whose handle items remap_mapped_entities
// rewrites, 0 for a pair without such an entity; no address is kept in the
// stream, the entity is found again by its new handle): 0 added; 1 when the old
// handle is mapped already (the first mapping stays, its new handle copied into new_handle);
// -1 after the message when the work file could not be made or written (the map is then closed)
// or there is no map.
int handle_map_add(const uint8_t old_handle[8], uint8_t new_handle[8], uint32_t entity);
int handle_map_add_pair(const uint8_t old_handle[8], uint8_t new_handle[8]);
// The same with the handles as numbers (the 8 bytes read most significant first): the new
// handle comes in and, when the old one is mapped already, goes back out as the first mapping's.
int handle_map_add_value(uint64_t old_handle, uint64_t* new_handle, uint32_t entity);
// 1 with the new handle when the old one is mapped; 0 when it is not, or when there is no map
// (the out handle then stays as it is); -1 after the message when the stream failed.
int handle_map_lookup(const uint8_t old_handle[8], uint8_t new_handle[8]);

struct ExtDataStore;

// Rewrites the handle items (code 1005) of extended data through the map: every non-zero handle
// the map holds becomes its new handle. The count of items changed; 0 without a map; -1 after
// the message when the map failed (the items are then as they were).
int remap_ext_data_handles(ExtDataStore* store);
// Adds the offset to every non-zero handle item (the 8 bytes as one big-endian number).
void offset_ext_data_handles(ExtDataStore* store, uint64_t offset);

// Rewrites the handle items of the entity's extended data through the map: a mapped handle
// becomes its new handle; an unmapped one becomes the null handle when null_unmapped is set
// (the handles of a file that was read in name nothing of this drawing), else it stays. The
// entity is changed as one step of the undo journal, and only when an item changed. The count
// of items changed (0 also without a map, or for an entity without extended data); -1 after
// the message when the map failed, or when the entity cannot be opened (its items then stay).
int remap_entity_handle_items(ObjectId entity, int null_unmapped);
// Rewrites the handle items of every entity the map records with a non-zero entity word (an
// entity that carries handle items), found by its new handle in the current drawing: the
// count of items changed, or -1 after the message when the map failed (the entities rewritten
// before stay for the caller's undo).
int remap_mapped_entities(int null_unmapped);

void reset_handle_map_state();

}  // namespace tracery
