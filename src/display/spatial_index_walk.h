#pragma once
// Walks over the spatial index on behalf of a set of members (one per viewport). A walk hands
// back, entity by entity, the entities that at least one member accepts, with the viewports that
// accept it chained through their query link. Members are pruned per subtree by their query
// boxes and classification filters, so a walk for a small viewport visits only the nodes its box
// reaches. Walks can run in tree order (forwards or backwards) or in handle order.
//
// A handle-ordered walk first walks the tree and writes one record per entity (its significant
// handle bytes and the bits of the members that accept it) into a spill stream in the private
// work directory; the records are sorted in memory when a block for all of them can be had, else
// they are handed out in walk order with a message. A spill stream that cannot be made, written
// or read back ends the walk with a message (the caller sees the end of the walk).
//
// Provisional: the walks by entity cursor, sequence, database order and pick records are not
// built yet.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/spatial_index.h"
#include "foundation/viewport_record.h"

namespace tracery {

struct Stream;

inline constexpr uint16_t kQueryBackwards = 0x001;
inline constexpr uint16_t kQueryListsChanged = 0x002;
inline constexpr uint16_t kQueryNotStarted = 0x004;
inline constexpr uint16_t kQuerySingleLeaf = 0x008;
inline constexpr uint16_t kQueryReturnAll = 0x010;
inline constexpr uint16_t kQueryHandleOrder = 0x020;
inline constexpr uint16_t kQuerySortedReady = 0x040;
inline constexpr uint16_t kQueryBothSpaces = 0x080;

inline constexpr size_t kQueryMaxMembers = 262136;

struct IndexQuery {
  IndexQueryMember* active = nullptr;
  IndexQueryMember* set_aside = nullptr;
  IndexNode* node = nullptr;
  ObjectId next_entity;
  uint16_t flags = 0;
  uint8_t common[4] = {};
  // Results of the last step: the accepting viewports (through next_query) of an index query.
  ViewportRecord* accepted = nullptr;
  // Handle-ordered walks: every member in set-up order, and the spill stream of records.
  std::vector<IndexQueryMember*> members;
  Stream* spill = nullptr;
  size_t record_size = 0;
  size_t spill_count = 0;
  size_t spill_position = 0;
  int spill_failed = 0;  // the spill stream failed: the walk is over
};

// Messages of group 408.
inline constexpr int kSortMemoryMessage = 1;
inline constexpr int kSpillFailedMessage = 26;
// The may-fail allocation of the in-memory sort (tests make it fail).
extern void* (*g_index_sort_allocate)(size_t bytes);

// Nodes entered by walks since the last reset (a measure of pruning).
extern long g_index_walk_nodes_visited;

// Walks for the viewports of a chain linked through next_work. handle_order asks for ascending
// handle order; backwards for tail-to-head (descending when in handle order).
ObjectId begin_index_query(IndexQuery* query, ViewportRecord* chain, int handle_order, int backwards,
                           EntityCoreRecord* record, ObjectId* out);
ObjectId index_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out);
// The same over every entity: entities no member accepts are returned too (accepted is then
// null), and no subtree is skipped. frozen_filter is the members' frozen filter.
ObjectId begin_unpruned_query(IndexQuery* query, ViewportRecord* chain, int handle_order, int both_spaces,
                              uint8_t frozen_filter, EntityCoreRecord* record, ObjectId* out);
ObjectId unpruned_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out);
void end_index_query(IndexQuery* query);

// 1 when every corner of the grid box, shown by the current viewport, lies beyond one edge of
// the member's window.
int box_outside_window(const IndexQueryMember& member, const GridBox& box);

void reset_spatial_index_walk_state();

}  // namespace tracery
