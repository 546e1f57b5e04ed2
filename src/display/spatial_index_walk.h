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
// Besides the viewport walks there are walks for pick records (a box around a picked point or a
// selection window: object snap and selection find their candidates through them), a split walk
// that also names the viewports that refuse each entity, and two walks that run over the
// drawing's own order (from a given entity, or over the database order) rather than the tree.
//
// Here the entity cursor and the drawing's database order run over the same order of entities,
// so the sequence and database walks differ only in their start; both skip the sub-entities of a
// complex entity (they come with their owner). The split walk steps through the same access
// table as the tree walk (the cursor-mode flag is kept for the callers that test it).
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
inline constexpr uint16_t kQueryCursorMode = 0x100;

inline constexpr size_t kQueryMaxMembers = 262136;
// Walks of at most this many members also keep their members as bits (bit i: the i-th member of
// the set-up) and test each entity against all of them at once.
inline constexpr size_t kQueryMaskMembers = 64;

// The members of such a walk by their place in the set-up: their query boxes axis by axis, read
// in one loop per entity, and for each filter the members that let an entity through. The box
// values are kept with their top bit flipped, so that signed compares order them as unsigned.
struct IndexMemberTable {
  size_t count = 0;
  alignas(16) int32_t low[3][kQueryMaskMembers] = {};
  alignas(16) int32_t high[3][kQueryMaskMembers] = {};
  uint64_t erased_ok[2] = {};  // [0]: members taking entities not erased, [1]: erased ones
  uint64_t sheet_ok[2] = {};   // [0]: model space, [1]: sheet space
  uint64_t frozen_ok[2] = {};  // [0]: thawed layers, [1]: frozen layers
  uint64_t refuse_off = 0;     // members refusing entities on off layers (pending filter 1)
  uint64_t corner_test = 0;    // members with the corner test
  IndexQueryMember* member[kQueryMaskMembers] = {};
};

// A pick record: the query member of one picked point or window, with the link that chains the
// records accepting an entity (pick walks). data is the caller's.
struct IndexPickRecord {
  IndexQueryMember member;
  IndexPickRecord* next = nullptr;
  void* data = nullptr;
};

// What a walk hands out and how its result lists are chained.
enum class QueryKind : uint8_t { kViews, kSplit, kPick };
// Where the entities come from.
enum class QuerySource : uint8_t { kTree, kSequence, kDatabase };

struct IndexQuery {
  IndexQueryMember* active = nullptr;
  IndexQueryMember* set_aside = nullptr;
  IndexNode* node = nullptr;
  ObjectId next_entity;
  uint16_t flags = 0;
  uint8_t common[4] = {};
  // Results of the last step: the accepting viewports (through next_query) of an index query.
  ViewportRecord* accepted = nullptr;
  // Split, sequence and database walks: the accepting viewports and the others, each chained
  // through next_work (the caller's chain is linked again in its order by end_index_query).
  ViewportRecord* refused = nullptr;
  // Pick walks: the pick records that accept the entity, through their next.
  IndexPickRecord* picked = nullptr;
  QueryKind kind = QueryKind::kViews;
  QuerySource source = QuerySource::kTree;
  ObjectId sequence_at;     // sequence and database walks: the entity of the next step
  int relink_chain = 0;     // the viewports' work links were used for results
  // Handle-ordered walks: every member in set-up order, and the spill stream of records.
  std::vector<IndexQueryMember*> members;
  Stream* spill = nullptr;
  size_t record_size = 0;
  size_t spill_count = 0;
  size_t spill_position = 0;
  int spill_failed = 0;  // the spill stream failed: the walk is over
  // Walks of at most kQueryMaskMembers members (masks set): the active members as bits, and the
  // members that accept the entity of the last step (0 at the end of the walk).
  bool masks = false;
  uint64_t active_mask = 0;
  uint64_t accepted_mask = 0;
  bool results_written = false;  // the result lists of the last step are in place
  IndexMemberTable table;
};

// Messages of group 408.
inline constexpr int kSortMemoryMessage = 1;
inline constexpr int kSpillFailedMessage = 26;
// The may-fail allocation of the in-memory sort (tests make it fail).
extern void* (*g_index_sort_allocate)(size_t bytes);

// Nodes entered by walks since the last reset (a measure of pruning).
extern long g_index_walk_nodes_visited;
// Nodes that region searches took whole (inside the caller's region) since the last reset.
extern long g_index_walk_nodes_taken_whole;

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

// The split walk: every entity of the tree (accepted or not, no subtree skipped), with the
// viewports that accept it in query->accepted and the others in query->refused (next_work).
ObjectId begin_split_query(IndexQuery* query, ViewportRecord* chain, int handle_order, int both_spaces,
                           uint8_t frozen_filter, EntityCoreRecord* record, ObjectId* out);
ObjectId split_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out);
// Walks over the drawing's order from start (null: the first entity): every top-level entity,
// with the accepting and refusing viewports as the split walk; erased entities and the space are
// tested per entity.
ObjectId begin_sequence_query(IndexQuery* query, ViewportRecord* chain, ObjectId start, EntityCoreRecord* record,
                              ObjectId* out);
ObjectId sequence_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out);
ObjectId begin_database_query(IndexQuery* query, ViewportRecord* chain, ObjectId start, EntityCoreRecord* record,
                              ObjectId* out);
ObjectId database_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out);
// The pick walk: the entities that at least one of the count pick records accepts, tail to head
// of each chain (in descending handle order with handle_order), with the accepting records in
// query->picked. The records' boxes are set by the caller.
ObjectId begin_pick_query(IndexQuery* query, int count, IndexPickRecord* records, int handle_order,
                          EntityCoreRecord* record, ObjectId* out);
// The same for the entities of one space (0 model, 1 sheet) whatever viewport is current.
ObjectId begin_pick_query_in_space(IndexQuery* query, int count, IndexPickRecord* records, int handle_order,
                                   int sheet, EntityCoreRecord* record, ObjectId* out);
ObjectId pick_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out);
// Takes a pick record out of the walk for good (its pick is used up) and out of the result
// list; it must be on both.
void drop_pick_record(IndexQuery* query, IndexPickRecord** result_list, IndexPickRecord* record);

// The candidates of a search in a display rectangle (x min, x max, y min, y max) of the current
// viewport: the entities of the space (0 model, 1 sheet) whose stored boxes meet the world region
// the rectangle covers, found by a pick walk and given in ascending handle order (the order in
// which the drawing holds them). Erased entities and those on frozen or off layers are left out
// (index_layer_hides). 0 when the index cannot answer (no index or no current viewport with a
// valid display transform) or more than limit entities meet the region (the walk stops there):
// the caller then walks the drawing itself.
int entities_under_display_box(const double box[4], int sheet, size_t limit, std::vector<ObjectId>* out);
// One entity of a region search. inside: the node it is filed in lies wholly inside the
// caller's region and its drawn geometry inside its filed box, so it is inside the region too;
// its record (with the layer index) and space were read without opening it, and it was not on
// an erased record nor on a frozen or hidden off layer. Otherwise only the id is meant to be used
// (the entity's stored box meets the region; the caller opens and tests it).
struct IndexRegionEntity {
  ObjectId id;
  uint64_t handle = 0;
  EntityCoreRecord record;
  int sheet = 0;
  bool inside = false;
};
// 1 when every point of the world box (min, max) lies inside the caller's region as the
// current viewport shows it.
using IndexWorldBoxInside = int (*)(const double min[3], const double max[3], void* data);

// The search of entities_under_display_box for a region whose inside the caller can test
// (inside may be null): a node whose world region lies inside it is taken whole, its entities
// read without opening them where the index access can (peek). The entities come in ascending
// handle order. 1 done; 0 when more than limit entities meet the region, or more than seek_limit
// of them are not inside (the walk stops there: the caller walks the drawing itself); -1 when
// no node can be taken whole now (no index or view as for entities_under_display_box, a
// rebuild pending, a tree of a single leaf): the caller searches as before.
int entities_in_display_region(const double box[4], int sheet, size_t limit, size_t seek_limit,
                               IndexWorldBoxInside inside, void* data, std::vector<IndexRegionEntity>* out);
// Takes the entities of a region search as it finds them, in the order of its result: take for
// each; restart when the search gives them again from the first (what was taken is forgotten).
// reserve (may be null) is told, before the entities come, the most that may come.
struct IndexRegionReceiver {
  void (*take)(const IndexRegionEntity& entity, void* data) = nullptr;
  void (*restart)(void* data) = nullptr;
  void (*reserve)(size_t most, void* data) = nullptr;
  void* data = nullptr;
};
// entities_in_display_region handing the entities of its result to the receiver (null: left in
// scratch as the result) instead of gathering them first where it can: the entities of the
// nodes taken whole, read in the drawing's order, go to it as they are read. scratch holds what
// the search keeps meanwhile and is left empty. The same return; after 0 or -1, what the
// receiver took is to be forgotten.
int entities_in_display_region_to(const double box[4], int sheet, size_t limit, size_t seek_limit,
                                  IndexWorldBoxInside inside, void* data, IndexRegionReceiver* receiver,
                                  std::vector<IndexRegionEntity>* scratch);
// When the region holds the drawing (its box leaves no filed entity out), the entities of the
// nodes taken whole are read in the drawing's order instead of along their chains (the same
// entities, records, marks and result): on by default, off to make every search follow the
// chains.
extern int g_index_region_in_drawing_order;
// Region searches that read the drawing's order since the last reset.
extern long g_index_region_drawing_order_walks;

// 1 when the entity's layer keeps it from being seen or picked: frozen, or off without the
// record's keep-when-off flag.
int index_layer_hides(const EntityCoreRecord& record);

// 1 when every corner of the grid box, shown by the current viewport, lies beyond one edge of
// the member's window.
int box_outside_window(const IndexQueryMember& member, const GridBox& box);

void reset_spatial_index_walk_state();

}  // namespace tracery
