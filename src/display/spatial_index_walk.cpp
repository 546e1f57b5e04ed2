#include "display/spatial_index_walk.h"

#include <algorithm>
#include <cstring>
#include <functional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

long g_index_walk_nodes_visited = 0;
long g_index_walk_nodes_taken_whole = 0;
void* (*g_index_sort_allocate)(size_t bytes) = mem_alloc;

namespace {

void push_front(IndexQueryMember** list, IndexQueryMember* member) {
  member->next = *list;
  *list = member;
}

// An unsigned box value as the member table keeps it.
int32_t flipped(uint32_t value) { return static_cast<int32_t>(value ^ 0x80000000u); }

// A member's bit in the masks of a walk that keeps them (0 otherwise).
uint64_t slot_bit(const IndexQuery* query, const IndexQueryMember* m) {
  return query->masks ? uint64_t{m->bit_mask} << (8u * m->bit_index) : 0;
}

uint64_t mask_of_list(const IndexQuery* query, const IndexQueryMember* list) {
  uint64_t mask = 0;
  for (const IndexQueryMember* m = list; m; m = m->next) mask |= slot_bit(query, m);
  return mask;
}

// Gives each member its place in the set-up (its byte and bit in sort records and masks) and,
// for a walk of few members, copies their boxes and filters into the member table. The boxes
// are set by the members' owners before the walk begins.
void prepare_member_table(IndexQuery* query) {
  const size_t n = query->members.size();
  for (size_t i = 0; i < n; ++i) {
    query->members[i]->bit_index = static_cast<uint16_t>(i / 8);
    query->members[i]->bit_mask = static_cast<uint8_t>(1u << (i % 8));
  }
  query->masks = n <= kQueryMaskMembers;
  query->active_mask = query->accepted_mask = 0;
  query->results_written = false;
  if (!query->masks) return;
  IndexMemberTable& t = query->table;
  t.count = n;
  t.erased_ok[0] = t.erased_ok[1] = t.sheet_ok[0] = t.sheet_ok[1] = t.frozen_ok[0] = t.frozen_ok[1] = 0;
  t.refuse_off = t.corner_test = 0;
  for (size_t i = 0; i < n; ++i) {
    IndexQueryMember* m = query->members[i];
    const uint64_t bit = uint64_t{1} << i;
    t.member[i] = m;
    for (int a = 0; a < 3; ++a) {
      t.low[a][i] = flipped(m->box.low[a]);
      t.high[a][i] = flipped(m->box.high[a]);
    }
    for (int side = 0; side < 2; ++side) {
      const uint8_t value = static_cast<uint8_t>(side + 1);
      if (m->filters[kClassErased] & value) t.erased_ok[side] |= bit;
      if (m->filters[kClassSheet] & value) t.sheet_ok[side] |= bit;
      if (m->filters[kClassFrozen] & value) t.frozen_ok[side] |= bit;
    }
    if (m->filters[kClassPending] == kFilterClear) t.refuse_off |= bit;
    if (m->corner_test) t.corner_test |= bit;
  }
  // The rest of the last group of four takes in every box.
  for (size_t i = n; i < kQueryMaskMembers && i % 4 != 0; ++i) {
    for (int a = 0; a < 3; ++a) {
      t.low[a][i] = flipped(0);
      t.high[a][i] = flipped(0xFFFFFFFFu);
    }
  }
  query->active_mask = mask_of_list(query, query->active);
}

void set_up_members(IndexQuery* query, ViewportRecord* chain, uint8_t pending, uint8_t frozen) {
  query->active = query->set_aside = nullptr;
  query->members.clear();
  IndexQueryMember** tail = &query->active;
  for (ViewportRecord* vp = chain; vp; vp = vp->next_work) {
    IndexQueryMember* member = &vp->index_state.member;
    member->owner = vp;
    member->filters[kClassPending] = pending;
    member->filters[kClassFrozen] = frozen;
    member->filters[kClassErased] = kFilterClear;
    member->filters[kClassSheet] = (!g_tiled_mode && vp == &g_sheet_viewport) ? kFilterSet : kFilterClear;
    member->dropped_at = nullptr;
    member->next = nullptr;
    *tail = member;
    tail = &member->next;
    query->members.push_back(member);
  }
  query->flags |= kQueryNotStarted;
  prepare_member_table(query);
}

// The owners of a list of members chained through the viewports' work links.
ViewportRecord* chain_owners(IndexQueryMember* list) {
  ViewportRecord* head = nullptr;
  ViewportRecord** tail = &head;
  for (IndexQueryMember* m = list; m; m = m->next) {
    auto* vp = static_cast<ViewportRecord*>(m->owner);
    TR_ASSERT(&vp->index_state.member == m);
    *tail = vp;
    tail = &vp->next_work;
  }
  *tail = nullptr;
  return head;
}

void write_result_lists(IndexQuery* query) {
  switch (query->kind) {
    case QueryKind::kViews: {
      ViewportRecord** tail = &query->accepted;
      for (IndexQueryMember* m = query->active; m; m = m->next) {
        auto* vp = static_cast<ViewportRecord*>(m->owner);
        TR_ASSERT(&vp->index_state.member == m);
        *tail = vp;
        tail = &vp->next_query;
      }
      *tail = nullptr;
      query->results_written = true;
      break;
    }
    case QueryKind::kSplit:
      query->relink_chain = 1;
      query->accepted = chain_owners(query->active);
      query->refused = chain_owners(query->set_aside);
      break;
    case QueryKind::kPick: {
      IndexPickRecord** tail = &query->picked;
      for (IndexQueryMember* m = query->active; m; m = m->next) {
        auto* pick = static_cast<IndexPickRecord*>(m->owner);
        TR_ASSERT(&pick->member == m);
        *tail = pick;
        tail = &pick->next;
      }
      *tail = nullptr;
      break;
    }
  }
}

void write_results(IndexQuery* query) {
  query->accepted_mask = query->active_mask;
  // The chain of accepting views of the previous step still holds when no member changed list.
  if (query->kind == QueryKind::kViews && query->results_written && !(query->flags & kQueryListsChanged)) return;
  write_result_lists(query);
}

void clear_results(IndexQuery* query) {
  query->accepted_mask = 0;
  query->results_written = false;
  query->accepted = nullptr;
  query->refused = nullptr;
  query->picked = nullptr;
}

void restore_entity_drops(IndexQuery* query) {
  while (query->set_aside && !query->set_aside->dropped_at) {
    IndexQueryMember* m = query->set_aside;
    query->set_aside = m->next;
    push_front(&query->active, m);
    query->active_mask |= slot_bit(query, m);
    query->flags |= kQueryListsChanged;
  }
}

enum class WalkState { kEnter, kChild0, kChild1, kLeave };

// Drops the active members that do not accept the given side of the node.
void drop_members_for_side(IndexQuery* query, IndexNode* node, int side) {
  IndexQueryMember** link = &query->active;
  while (IndexQueryMember* m = *link) {
    bool accepts;
    if (node->kind < kNodeClassFirst) {
      const int a = node->kind;
      accepts = side == 0 ? m->box.low[a] < node->split : node->split < m->box.high[a];
    } else {
      accepts = (m->filters[node->kind - kNodeClassFirst] & (side ? 2 : 1)) != 0;
    }
    if (accepts) {
      link = &m->next;
      continue;
    }
    *link = m->next;
    m->dropped_at = node->child[side];
    query->active_mask &= ~slot_bit(query, m);
    push_front(&query->set_aside, m);
    query->flags |= kQueryListsChanged;
  }
}

bool common_filter_skips(const IndexQuery* query, const IndexNode* node, int side) {
  if (node->kind < kNodeClassFirst || node->kind == kNodeLeaf) return false;
  const uint8_t common = query->common[node->kind - kNodeClassFirst];
  return common != 0 && !(common & (side ? 2 : 1));
}

// Moves the walk to the next node with a chain to hand out; false when the walk is over.
bool advance_index_walk(IndexQuery* query) {
  WalkState state = WalkState::kChild0;
  if (query->flags & kQueryNotStarted) {
    query->flags &= static_cast<uint16_t>(~kQueryNotStarted);
    state = WalkState::kEnter;
    if (g_index_rebuild_requested) {
      TR_ASSERT(query->node == g_index_root);
      start_index_rebuild();
    }
  }
  IndexNode* node = query->node;
  const bool all = query->flags & kQueryReturnAll;
  while (node) {
    switch (state) {
      case WalkState::kEnter:
        ++g_index_walk_nodes_visited;
        if (!query->active && !all) {
          state = WalkState::kLeave;
        } else if (!node->head.isNull()) {
          query->node = node;
          return true;
        } else {
          state = WalkState::kChild0;
        }
        break;
      case WalkState::kChild0:
      case WalkState::kChild1: {
        const int side = state == WalkState::kChild0 ? 0 : 1;
        IndexNode* child = node->child[side];
        if (!child || common_filter_skips(query, node, side)) {
          state = side == 0 ? WalkState::kChild1 : WalkState::kLeave;
          break;
        }
        drop_members_for_side(query, node, side);
        TR_ASSERT(child->side == side);
        node = child;
        state = WalkState::kEnter;
        break;
      }
      case WalkState::kLeave: {
        while (query->set_aside && query->set_aside->dropped_at == node) {
          IndexQueryMember* m = query->set_aside;
          query->set_aside = m->next;
          m->dropped_at = nullptr;
          push_front(&query->active, m);
          query->active_mask |= slot_bit(query, m);
          query->flags |= kQueryListsChanged;
        }
        const bool empty = !node->child[0] && !node->child[1] && node->head.isNull();
        IndexNode* parent = node->parent;
        if (!parent) {
          TR_ASSERT(query->set_aside == nullptr);
          finish_index_rebuild();
          query->node = nullptr;
          return false;
        }
        state = node->side == 0 ? WalkState::kChild1 : WalkState::kLeave;
        if (empty && node->depth > kSkeletonDepth) {
          // Nodes that emptied are collected by the walks that pass them.
          parent->child[node->side] = nullptr;
          free_index_subtree(node);
        }
        node = parent;
        break;
      }
    }
  }
  query->node = nullptr;
  return false;
}

// What an entity's own record and layer say, for the tests of every member: read once per
// entity (on the first member that needs it), so that a walk for many views asks the layer table
// and the space once, not once per view.
struct EntityFacts {
  uint8_t erased_side = 0;  // 2 when erased, else 1
  uint8_t sheet_side = 0;   // 2 in sheet space, else 1 (0: not read yet)
  uint8_t frozen_side = 0;  // 2 on a frozen layer, else 1 (0: not read yet)
  bool hidden_when_off = false;  // on an off layer and not kept when off
  bool box_loaded = false;
  GridBox box;
};

void read_layer_facts(const EntityCoreRecord& record, EntityFacts* facts) {
  const int16_t colour =
      g_index_entity_access.layer_colour ? g_index_entity_access.layer_colour(record.layer_index) : 0;
  const bool frozen = g_index_entity_access.layer_colour && colour == kLayerFrozenMarker;
  facts->frozen_side = frozen ? 2 : 1;
  facts->hidden_when_off = !(record.flags & kIndexKeepLayerOff) && g_index_entity_access.layer_colour && colour <= 0;
}

bool member_rejects_entity(const IndexQuery* query, const IndexQueryMember& m, const EntityCoreRecord& record,
                           ObjectId id, EntityFacts* facts) {
  if (query->flags & kQuerySingleLeaf) {
    if (!facts->sheet_side) {
      facts->erased_side = (record.flags & kCoreErased) ? 2 : 1;
      const int sheet = g_index_entity_access.in_sheet_space ? g_index_entity_access.in_sheet_space(id) : 0;
      facts->sheet_side = sheet ? 2 : 1;
    }
    if (!(m.filters[kClassErased] & facts->erased_side)) return true;
    if (!(m.filters[kClassSheet] & facts->sheet_side)) return true;
  }
  if (!facts->frozen_side) read_layer_facts(record, facts);
  if (!(m.filters[kClassFrozen] & facts->frozen_side)) return true;
  if (m.filters[kClassPending] == kFilterClear && facts->hidden_when_off) return true;
  if (!facts->box_loaded) {
    facts->box = g_index_default_box;
    if (g_index_entity_access.read_box) g_index_entity_access.read_box(id, &facts->box);
    facts->box_loaded = true;
  }
  const GridBox& box = facts->box;
  for (int a = 0; a < 3; ++a) {
    if (m.box.high[a] < box.low[a] || box.high[a] < m.box.low[a]) return true;
  }
  return (record.flags & kIndexCornerTest) && m.corner_test && box_outside_window(m, box);
}

// The members of the table whose boxes miss the entity's box: one pass over the table's boxes,
// four members at a time, without a branch per member.
uint64_t members_missing_box(const IndexMemberTable& t, const GridBox& box) {
  uint64_t missing = 0;
  const size_t n = t.count;
#if defined(__SSE2__)
  const __m128i low_x = _mm_set1_epi32(flipped(box.low[0])), high_x = _mm_set1_epi32(flipped(box.high[0]));
  const __m128i low_y = _mm_set1_epi32(flipped(box.low[1])), high_y = _mm_set1_epi32(flipped(box.high[1]));
  const __m128i low_z = _mm_set1_epi32(flipped(box.low[2])), high_z = _mm_set1_epi32(flipped(box.high[2]));
  const auto at = [](const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
  for (size_t i = 0; i < n; i += 4) {
    const __m128i x = _mm_or_si128(_mm_cmplt_epi32(at(&t.high[0][i]), low_x), _mm_cmpgt_epi32(at(&t.low[0][i]), high_x));
    const __m128i y = _mm_or_si128(_mm_cmplt_epi32(at(&t.high[1][i]), low_y), _mm_cmpgt_epi32(at(&t.low[1][i]), high_y));
    const __m128i z = _mm_or_si128(_mm_cmplt_epi32(at(&t.high[2][i]), low_z), _mm_cmpgt_epi32(at(&t.low[2][i]), high_z));
    const __m128i miss = _mm_or_si128(x, _mm_or_si128(y, z));
    missing |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(miss))) << i;
  }
#else
  int32_t low[3], high[3];
  for (int a = 0; a < 3; ++a) {
    low[a] = flipped(box.low[a]);
    high[a] = flipped(box.high[a]);
  }
  for (size_t i = 0; i < n; ++i) {
    unsigned miss = 0;
    for (int a = 0; a < 3; ++a) {
      miss |= static_cast<unsigned>(t.high[a][i] < low[a]) | static_cast<unsigned>(high[a] < t.low[a][i]);
    }
    missing |= uint64_t{miss} << i;
  }
#endif
  // Past the members the table holds boxes that miss nothing; bits there are cut off anyway.
  return n < 64 ? missing & ((uint64_t{1} << n) - 1) : missing;
}

// The tests of member_rejects_entity for every active member at once, through the member table:
// the same members are refused, the entity's space, layer and box are read only when a member
// reaches their test, and the refused members leave the active list in its order.
void filter_members_by_mask(IndexQuery* query, const EntityCoreRecord& record, ObjectId id) {
  const IndexMemberTable& t = query->table;
  const uint64_t live = query->active_mask;
  if (!live) return;
  uint64_t refused = 0;
  if (query->flags & kQuerySingleLeaf) {
    const int erased = (record.flags & kCoreErased) ? 1 : 0;
    const int sheet = g_index_entity_access.in_sheet_space && g_index_entity_access.in_sheet_space(id) ? 1 : 0;
    refused |= ~t.erased_ok[erased] | ~t.sheet_ok[sheet];
  }
  if (live & ~refused) {
    EntityFacts facts;
    read_layer_facts(record, &facts);
    refused |= ~t.frozen_ok[facts.frozen_side - 1];
    if (facts.hidden_when_off) refused |= t.refuse_off;
    const uint64_t testing = live & ~refused;
    if (testing) {
      GridBox box = g_index_default_box;
      if (g_index_entity_access.read_box) g_index_entity_access.read_box(id, &box);
      refused |= members_missing_box(t, box);
      if (record.flags & kIndexCornerTest) {
        for (uint64_t corner = testing & ~refused & t.corner_test; corner; corner &= corner - 1) {
          const int i = __builtin_ctzll(corner);
          if (box_outside_window(*t.member[i], box)) refused |= uint64_t{1} << i;
        }
      }
    }
  }
  refused &= live;
  if (!refused) return;
  query->active_mask = live & ~refused;
  IndexQueryMember** link = &query->active;
  while (IndexQueryMember* m = *link) {
    if (!(refused & slot_bit(query, m))) {
      link = &m->next;
      continue;
    }
    *link = m->next;
    m->dropped_at = nullptr;
    push_front(&query->set_aside, m);
  }
  query->flags |= kQueryListsChanged;
}

void filter_members_for_entity(IndexQuery* query, const EntityCoreRecord& record, ObjectId id) {
  if (query->masks) {
    filter_members_by_mask(query, record, id);
    return;
  }
  EntityFacts facts;
  IndexQueryMember** link = &query->active;
  while (IndexQueryMember* m = *link) {
    if (!member_rejects_entity(query, *m, record, id, &facts)) {
      link = &m->next;
      continue;
    }
    *link = m->next;
    m->dropped_at = nullptr;
    push_front(&query->set_aside, m);
    query->flags |= kQueryListsChanged;
  }
}

ObjectId load_entity(ObjectId id, EntityCoreRecord* record) {
  if (!g_index_entity_access.load || !g_index_entity_access.load(id, record)) {
    TR_ASSERT(!"an entity of an index chain cannot be loaded");
    return kNullId;
  }
  return id;
}

// One step in tree order; null at the end.
ObjectId tree_step(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  const bool backwards = query->flags & kQueryBackwards;
  for (;;) {
    restore_entity_drops(query);
    ObjectId id = query->next_entity;
    if (id.isNull()) {
      if (!advance_index_walk(query)) {
        *out = kNullId;
        return kNullId;
      }
      id = backwards ? query->node->tail : query->node->head;
    }
    if (load_entity(id, record).isNull()) {
      query->next_entity = kNullId;
      continue;
    }
    *out = id;
    // The successor is taken first, so that the caller may re-place the entity it is given.
    if (backwards) {
      query->next_entity = (record->flags & kIndexFirst) ? kNullId : entity_by_link(record->link_b);
    } else {
      query->next_entity = (record->flags & kIndexLast) ? kNullId : entity_by_link(record->link_a);
    }
    filter_members_for_entity(query, *record, id);
    if (query->active || (query->flags & kQueryReturnAll)) return id;
  }
}

void start_tree_walk(IndexQuery* query) {
  query->set_aside = nullptr;
  query->node = g_index_root;
  query->next_entity = kNullId;
  if (index_is_single_leaf()) query->flags |= kQuerySingleLeaf;
  query->flags |= kQueryNotStarted;
  for (int bit = 0; bit < 4; ++bit) {
    uint8_t common = query->active ? query->active->filters[bit] : 0;
    for (IndexQueryMember* m = query->active; m; m = m->next) {
      if (m->filters[bit] != common) common = 0;
    }
    query->common[bit] = common;
  }
  if (query->flags & kQueryBothSpaces) query->common[kClassSheet] = kFilterBoth;
  query->active_mask = mask_of_list(query, query->active);
}

// A failed spill stream ends the walk: the caller gets no more entities, the program goes on.
void spill_failed(IndexQuery* query) {
  print_message("%s\n", lookup_message(408, kSpillFailedMessage));
  query->spill_failed = 1;
  query->node = nullptr;
}

// Reads count records from the start of the spill stream into block; false on a failure.
bool read_back(IndexQuery* query, uint8_t* block, size_t count) {
  if (stream_seek(query->spill, 0, 0) != 0) return false;
  return read_records(block, query->record_size, count, query->spill) == count;
}

// Walks the whole query unsorted and writes one record per entity into the spill stream: its
// significant handle bytes, then the bits of the members that accepted it. The records are then
// sorted by handle in memory when a block for all of them can be had, else they stay in walk
// order (with a message).
void prepare_sorted_walk(IndexQuery* query) {
  query->flags &= static_cast<uint16_t>(~kQuerySortedReady);
  const size_t n = query->members.size();
  TR_ASSERT(n <= kQueryMaxMembers);
  for (size_t i = 0; i < n; ++i) {
    query->members[i]->bit_index = static_cast<uint16_t>(i / 8);
    query->members[i]->bit_mask = static_cast<uint8_t>(1u << (i % 8));
  }
  const size_t length = static_cast<size_t>(g_index_handle_length);
  const size_t bits = (n + 7) / 8;
  query->record_size = length + bits;
  query->spill = create_unique_temp_file("idxsort", nullptr, kWorkStreamMode, 1);
  if (!query->spill) {
    spill_failed(query);
    return;
  }
  std::vector<uint8_t> record(query->record_size);
  EntityCoreRecord core;
  ObjectId id;
  size_t count = 0;
  const uint16_t saved = query->flags;
  query->flags &= static_cast<uint16_t>(~kQueryHandleOrder);
  while (!tree_step(query, &core, &id).isNull()) {
    uint8_t handle[8] = {};
    if (g_index_entity_access.handle_of) g_index_entity_access.handle_of(id, handle);
    std::memcpy(record.data(), handle + 8 - length, length);
    std::memset(record.data() + length, 0, bits);
    for (IndexQueryMember* m = query->active; m; m = m->next) record[length + m->bit_index] |= m->bit_mask;
    if (write_records(record.data(), query->record_size, 1, query->spill) != 1) {
      // The tree walk is over once it failed: what was written is not enough to go on.
      query->flags = saved;
      spill_failed(query);
      return;
    }
    ++count;
  }
  query->flags = saved;
  if (stream_flush(query->spill) != 0 || stream_error(query->spill)) {
    spill_failed(query);
    return;
  }
  TR_ASSERT(stream_tell(query->spill) == static_cast<long long>(count * query->record_size));
  query->spill_count = count;
  if (count > 0) {
    const size_t bytes = count * query->record_size;
    auto* block = static_cast<uint8_t*>(g_index_sort_allocate ? g_index_sort_allocate(bytes) : nullptr);
    if (!block) {
      print_message("%s\n", lookup_message(408, kSortMemoryMessage));
    } else {
      if (!read_back(query, block, count)) {
        mem_free(block);
        spill_failed(query);
        return;
      }
      const size_t size = query->record_size;
      const bool descending = query->flags & kQueryBackwards;
      std::vector<uint32_t> order(count);
      for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
      std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        const int c = std::memcmp(block + x * size, block + y * size, length);
        return descending ? c > 0 : c < 0;
      });
      bool written = stream_seek(query->spill, 0, 0) == 0;
      for (size_t i = 0; written && i < count; ++i)
        written = write_records(block + order[i] * size, size, 1, query->spill) == 1;
      written = written && stream_flush(query->spill) == 0 && !stream_error(query->spill);
      mem_free(block);
      if (!written) {
        spill_failed(query);
        return;
      }
    }
  }
  if (stream_seek(query->spill, 0, 0) != 0) {
    spill_failed(query);
    return;
  }
  query->spill_position = 0;
  query->flags |= kQuerySortedReady;
}

ObjectId sorted_step(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  const size_t length = static_cast<size_t>(g_index_handle_length);
  std::vector<uint8_t> buffer(query->record_size);
  for (;;) {
    if (query->spill_position >= query->spill_count) {
      end_index_query(query);
      *out = kNullId;
      return kNullId;
    }
    if (read_records(buffer.data(), query->record_size, 1, query->spill) != 1) {
      spill_failed(query);
      end_index_query(query);
      *out = kNullId;
      return kNullId;
    }
    ++query->spill_position;
    const uint8_t* r = buffer.data();
    IndexQueryMember* active = nullptr;
    IndexQueryMember* set_aside = nullptr;
    IndexQueryMember** active_tail = &active;
    IndexQueryMember** aside_tail = &set_aside;
    for (IndexQueryMember* m : query->members) {
      m->dropped_at = nullptr;
      if (r[length + m->bit_index] & m->bit_mask) {
        *active_tail = m;
        active_tail = &m->next;
      } else {
        *aside_tail = m;
        aside_tail = &m->next;
      }
    }
    *active_tail = nullptr;
    *aside_tail = nullptr;
    query->active = active;
    query->set_aside = set_aside;
    query->active_mask = mask_of_list(query, active);
    query->flags |= kQueryListsChanged;
    if (!active && !(query->flags & kQueryReturnAll)) continue;
    uint8_t handle[8] = {};
    std::memcpy(handle + 8 - length, r, length);
    const ObjectId id = g_index_entity_access.id_from_handle ? g_index_entity_access.id_from_handle(handle) : kNullId;
    if (id.isNull()) {
      // The record names no entity (the stream was changed under the walk): the walk ends.
      spill_failed(query);
      end_index_query(query);
      *out = kNullId;
      return kNullId;
    }
    load_entity(id, record);
    *out = id;
    return id;
  }
}

ObjectId first_step(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  start_tree_walk(query);
  if ((query->flags & kQueryHandleOrder) && !(query->flags & kQuerySingleLeaf)) {
    prepare_sorted_walk(query);
    if (query->spill_failed) {
      end_index_query(query);
      *out = kNullId;
      return kNullId;
    }
    start_tree_walk(query);
    query->flags &= static_cast<uint16_t>(~kQueryNotStarted);
  }
  const ObjectId id = index_query_next(query, record, out);
  query->flags |= kQueryListsChanged;
  return id;
}

// Every member back on the active list, in set-up order.
void activate_all_members(IndexQuery* query) {
  IndexQueryMember** tail = &query->active;
  for (IndexQueryMember* m : query->members) {
    m->dropped_at = nullptr;
    *tail = m;
    tail = &m->next;
  }
  *tail = nullptr;
  query->set_aside = nullptr;
  query->active_mask = mask_of_list(query, query->active);
}

bool is_sub_entity(const EntityCoreRecord& record) {
  const uint8_t kind = record.flags & kCoreSequenceKindMask;
  return kind == kCoreSequenceSubEntity || kind == kCoreSequenceEndMarker;
}

// One step of a sequence or database walk: the next top-level entity of the drawing's order.
ObjectId sequence_step(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  for (;;) {
    const ObjectId id = query->sequence_at;
    if (id.isNull()) {
      finish_index_rebuild();
      *out = kNullId;
      return kNullId;
    }
    // The successor is taken first, so that the caller may re-place the entity it is given.
    query->sequence_at = g_index_entity_access.entity_after ? g_index_entity_access.entity_after(id) : kNullId;
    if (load_entity(id, record).isNull() || is_sub_entity(*record)) continue;
    activate_all_members(query);
    filter_members_for_entity(query, *record, id);
    query->flags |= kQueryListsChanged;
    *out = id;
    return id;
  }
}

ObjectId begin_sequence_walk(IndexQuery* query, ViewportRecord* chain, ObjectId start, QuerySource source,
                             EntityCoreRecord* record, ObjectId* out) {
  end_index_query(query);
  query->spill_failed = 0;
  query->kind = QueryKind::kSplit;
  query->source = source;
  query->flags = kQueryReturnAll | kQuerySingleLeaf;
  set_up_members(query, chain, kFilterBoth, kFilterBoth);
  query->flags &= static_cast<uint16_t>(~kQueryNotStarted);
  query->node = nullptr;
  query->next_entity = kNullId;
  if (g_index_rebuild_requested && g_index_root) start_index_rebuild();
  query->sequence_at = start;
  if (start.isNull() && g_index_entity_access.entity_after) query->sequence_at = g_index_entity_access.entity_after(kNullId);
  const ObjectId id = sequence_step(query, record, out);
  if (id.isNull()) clear_results(query);
  else write_results(query);
  return id;
}

}  // namespace

int box_outside_window(const IndexQueryMember& member, const GridBox& box) {
  TR_ASSERT(member.corner_test == 1);
  const ViewportRecord* vp = g_current_viewport;
  if (!vp) return 0;
  const bool sheet = !g_tiled_mode && vp == &g_sheet_viewport;
  const IndexGrid& grid = sheet ? g_sheet_index_grid : g_model_index_grid;
  unsigned all = 15;
  for (int i = 0; i < 8; ++i) {
    const uint32_t g[3] = {(i & 1) ? box.high[0] : box.low[0], (i & 2) ? box.high[1] : box.low[1],
                           (i & 4) ? box.high[2] : box.low[2]};
    Point3 p;
    double w[3];
    for (int a = 0; a < 3; ++a) w[a] = grid.scale[a] != 0.0 ? g[a] / grid.scale[a] + grid.origin[a] : grid.origin[a];
    p = {w[0], w[1], w[2]};
    transform_point(p, p, vp->world_to_display, 1);
    unsigned mask = 15;
    if (p.x >= member.window[0]) mask &= ~1u;
    if (p.x <= member.window[1]) mask &= ~2u;
    if (p.y >= member.window[2]) mask &= ~4u;
    if (p.y <= member.window[3]) mask &= ~8u;
    all &= mask;
    if (all == 0) return 0;
  }
  return 1;
}

ObjectId begin_index_query(IndexQuery* query, ViewportRecord* chain, int handle_order, int backwards,
                           EntityCoreRecord* record, ObjectId* out) {
  file_owed_drawing();
  end_index_query(query);
  query->spill_failed = 0;
  query->kind = QueryKind::kViews;
  query->source = QuerySource::kTree;
  query->flags = static_cast<uint16_t>((handle_order ? kQueryHandleOrder : 0) | (backwards ? kQueryBackwards : 0));
  set_up_members(query, chain, kFilterClear, kFilterClear);
  return first_step(query, record, out);
}

ObjectId index_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  query->flags &= static_cast<uint16_t>(~kQueryListsChanged);
  if (query->source != QuerySource::kTree) {
    const ObjectId id = sequence_step(query, record, out);
    if (id.isNull()) clear_results(query);
    else write_results(query);
    return id;
  }
  if ((!g_index_root && !(query->flags & kQuerySortedReady)) || query->spill_failed) {
    clear_results(query);
    *out = kNullId;
    return kNullId;
  }
  const ObjectId id = (query->flags & kQuerySortedReady) ? sorted_step(query, record, out) : tree_step(query, record, out);
  if (!id.isNull()) write_results(query);
  else clear_results(query);
  return id;
}

ObjectId begin_unpruned_query(IndexQuery* query, ViewportRecord* chain, int handle_order, int both_spaces,
                              uint8_t frozen_filter, EntityCoreRecord* record, ObjectId* out) {
  file_owed_drawing();
  end_index_query(query);
  query->spill_failed = 0;
  query->kind = QueryKind::kViews;
  query->source = QuerySource::kTree;
  query->flags = static_cast<uint16_t>(kQueryReturnAll | (handle_order ? kQueryHandleOrder : 0) |
                                       (both_spaces ? kQueryBothSpaces : 0));
  set_up_members(query, chain, kFilterBoth, frozen_filter);
  return first_step(query, record, out);
}

ObjectId unpruned_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  return index_query_next(query, record, out);
}

void end_index_query(IndexQuery* query) {
  if (query->spill) close_temp_stream(query->spill);
  query->spill = nullptr;
  query->spill_count = query->spill_position = 0;
  query->flags &= static_cast<uint16_t>(~kQuerySortedReady);
  if (query->relink_chain) {
    // The result lists ran through the work links: the caller's chain is given back.
    ViewportRecord* previous = nullptr;
    for (IndexQueryMember* m : query->members) {
      auto* vp = static_cast<ViewportRecord*>(m->owner);
      if (previous) previous->next_work = vp;
      previous = vp;
    }
    if (previous) previous->next_work = nullptr;
    query->relink_chain = 0;
  }
}

ObjectId begin_split_query(IndexQuery* query, ViewportRecord* chain, int handle_order, int both_spaces,
                           uint8_t frozen_filter, EntityCoreRecord* record, ObjectId* out) {
  file_owed_drawing();
  end_index_query(query);
  query->spill_failed = 0;
  query->kind = QueryKind::kSplit;
  query->source = QuerySource::kTree;
  query->flags = static_cast<uint16_t>(kQueryCursorMode | kQueryReturnAll | (handle_order ? kQueryHandleOrder : 0) |
                                       (both_spaces ? kQueryBothSpaces : 0));
  set_up_members(query, chain, kFilterBoth, frozen_filter);
  return first_step(query, record, out);
}

ObjectId split_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  return index_query_next(query, record, out);
}

ObjectId begin_sequence_query(IndexQuery* query, ViewportRecord* chain, ObjectId start, EntityCoreRecord* record,
                              ObjectId* out) {
  file_owed_drawing();
  return begin_sequence_walk(query, chain, start, QuerySource::kSequence, record, out);
}

ObjectId sequence_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  return index_query_next(query, record, out);
}

ObjectId begin_database_query(IndexQuery* query, ViewportRecord* chain, ObjectId start, EntityCoreRecord* record,
                              ObjectId* out) {
  file_owed_drawing();
  return begin_sequence_walk(query, chain, start, QuerySource::kDatabase, record, out);
}

ObjectId database_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  return index_query_next(query, record, out);
}

ObjectId begin_pick_query(IndexQuery* query, int count, IndexPickRecord* records, int handle_order,
                          EntityCoreRecord* record, ObjectId* out) {
  file_owed_drawing();
  return begin_pick_query_in_space(query, count, records, handle_order, -1, record, out);
}

ObjectId begin_pick_query_in_space(IndexQuery* query, int count, IndexPickRecord* records, int handle_order,
                                   int space, EntityCoreRecord* record, ObjectId* out) {
  file_owed_drawing();
  end_index_query(query);
  query->spill_failed = 0;
  query->kind = QueryKind::kPick;
  query->source = QuerySource::kTree;
  query->flags = static_cast<uint16_t>(kQueryBackwards | kQueryNotStarted | (handle_order ? kQueryHandleOrder : 0));
  query->active = query->set_aside = nullptr;
  query->members.clear();
  const bool sheet_space = space < 0 ? (!g_tiled_mode && g_current_viewport == &g_sheet_viewport) : space != 0;
  const uint8_t sheet = sheet_space ? kFilterSet : kFilterClear;
  IndexQueryMember** tail = &query->active;
  for (int i = 0; i < count; ++i) {
    IndexQueryMember* member = &records[i].member;
    member->owner = &records[i];
    member->filters[kClassPending] = kFilterClear;
    member->filters[kClassErased] = kFilterClear;
    member->filters[kClassFrozen] = kFilterClear;
    member->filters[kClassSheet] = sheet;
    member->dropped_at = nullptr;
    member->next = nullptr;
    *tail = member;
    tail = &member->next;
    query->members.push_back(member);
  }
  prepare_member_table(query);
  return first_step(query, record, out);
}

ObjectId pick_query_next(IndexQuery* query, EntityCoreRecord* record, ObjectId* out) {
  return index_query_next(query, record, out);
}

void drop_pick_record(IndexQuery* query, IndexPickRecord** result_list, IndexPickRecord* record) {
  IndexQueryMember* member = &record->member;
  bool on_active = false;
  for (IndexQueryMember** link = &query->active; *link; link = &(*link)->next) {
    if (*link == member) {
      *link = member->next;
      on_active = true;
      break;
    }
  }
  TR_ASSERT(on_active);
  bool on_results = false;
  for (IndexPickRecord** link = result_list; link && *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      on_results = true;
      break;
    }
  }
  TR_ASSERT(on_results);
  // Out of the walk for good: neither list holds it, and the sorted steps no longer see it.
  auto it = std::find(query->members.begin(), query->members.end(), member);
  if (it != query->members.end()) query->members.erase(it);
  query->active_mask &= ~slot_bit(query, member);
  member->next = nullptr;
  member->dropped_at = nullptr;
  query->flags |= kQueryListsChanged;
}

int index_layer_hides(const EntityCoreRecord& record) {
  if (layer_is_frozen(record.layer_index)) return 1;
  return !(record.flags & kIndexKeepLayerOff) && g_index_entity_access.layer_colour &&
                 g_index_entity_access.layer_colour(record.layer_index) <= 0
             ? 1
             : 0;
}

int entities_under_display_box(const double box[4], int sheet, size_t limit, std::vector<ObjectId>* out) {
  file_owed_drawing();
  out->clear();
  const ViewportRecord* vp = g_current_viewport;
  if (!g_index_root || !vp || !(vp->display_to_world_valid & kMatrixValid)) return 0;
  int32_t region[6];
  for (int k = 0; k < 6; ++k) region[k] = g_default_index_region[k];
  projected_box_extents(box[0], box[2], box[1], box[3], region);
  IndexPickRecord pick;
  pick.member.box = grid_box_from_region(region);
  IndexQuery query;
  EntityCoreRecord record;
  ObjectId id;
  std::vector<std::pair<uint64_t, ObjectId>> found;
  for (ObjectId e = begin_pick_query_in_space(&query, 1, &pick, 0, sheet, &record, &id); !e.isNull();
       e = pick_query_next(&query, &record, &id)) {
    uint8_t handle[8] = {};
    if (g_index_entity_access.handle_of) g_index_entity_access.handle_of(e, handle);
    uint64_t value = 0;
    for (int b = 0; b < 8; ++b) value = (value << 8) | handle[b];
    found.emplace_back(value, e);
    if (found.size() > limit) {
      end_index_query(&query);
      return 0;
    }
  }
  end_index_query(&query);
  // Handle order in memory: the candidates of a small box are few, and a spill stream per pick
  // would cost more than the search.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out->reserve(found.size());
  for (const auto& f : found) out->push_back(f.second);
  return 1;
}

namespace {

struct RegionSearch {
  IndexQuery query;  // only its flags are read by the entity tests
  IndexQueryMember member;
  const IndexGrid* grid = nullptr;
  int sheet = 0;
  IndexWorldBoxInside inside = nullptr;
  void* data = nullptr;
  size_t limit = 0;
  size_t seek_limit = 0;
  size_t outside = 0;
  bool over = false;
  std::vector<IndexRegionEntity>* out = nullptr;
  // The region holds the whole grid of the space: the chains of nodes taken whole are not
  // walked (their entities are read in drawing order afterwards); every entity of the other
  // nodes, searched or left out, is named in excluded so that the drawing walk passes it by.
  bool defer_inside = false;
  // The region leaves out entities by their boxes, or more than kMostExcluded entities lie in
  // other nodes: the search starts again along the chains.
  bool abandoned = false;
  std::vector<IdEntry*> excluded;
  std::vector<const IndexNode*> left_out;  // subtrees of classes the search leaves out
  bool in_handle_order = false;            // the drawing walk merged everything in handle order
  // Set: the drawing walk hands its entities to the receiver as it merges them (emitted of
  // them so far) instead of keeping them in out.
  IndexRegionReceiver* receiver = nullptr;
  size_t emitted = 0;
  bool restart = false;  // the drawing's order stepped down: the walk is to be made again into out
};

// The drawing walk pays when the nodes taken whole hold most of the drawing: past this many
// entities in other nodes (another space, erased, frozen or pending entities, nodes the region
// meets without holding them) the search starts again along the chains.
constexpr size_t kMostExcluded = 4096;
// The most entities the drawing walk reserves room for in advance (about 21 MB).
constexpr size_t kMostReserved = size_t{1} << 18;

// Names an entity of a node the drawing walk must pass by; false when there are too many.
bool exclude_entity(RegionSearch& s, ObjectId id) {
  s.excluded.push_back(id.entry());
  if (s.excluded.size() <= kMostExcluded) return true;
  s.abandoned = true;
  s.over = true;
  return false;
}

// A node's cells cover the world from its low cell to the far side of its high cell. A node
// that reaches past the grid in x or y may hold entities filed with the default box (whose
// geometry lies anywhere): it is never taken whole. The z cells of a tree that does not split z
// are those of the grid.
bool node_inside_region(const RegionSearch& s, const IndexNode* node) {
  constexpr uint32_t kLastCell = static_cast<uint32_t>(kIndexRange) - 1;
  if (node->high[0] > kLastCell || node->high[1] > kLastCell) return false;
  double min[3], max[3];
  for (int a = 0; a < 3; ++a) {
    const uint32_t low = std::min(node->low[a], kLastCell), high = std::min(node->high[a], kLastCell);
    min[a] = s.grid->origin[a] + static_cast<double>(low) / s.grid->scale[a];
    max[a] = s.grid->origin[a] + (static_cast<double>(high) + 1.0) / s.grid->scale[a];
  }
  return s.inside(min, max, s.data) != 0;
}

uint64_t handle_value(ObjectId id) {
  if (g_index_entity_access.handle_value) return g_index_entity_access.handle_value(id);
  uint8_t handle[8] = {};
  if (g_index_entity_access.handle_of) g_index_entity_access.handle_of(id, handle);
  uint64_t value = 0;
  for (int b = 0; b < 8; ++b) value = (value << 8) | handle[b];
  return value;
}

// Names every entity filed in the subtree in s.excluded.
void exclude_subtree(RegionSearch& s, const IndexNode* node) {
  for (ObjectId id = node->head; !id.isNull();) {
    if (!exclude_entity(s, id)) return;
    EntityCoreRecord record;
    if (load_entity(id, &record).isNull()) break;
    id = (record.flags & kIndexLast) ? kNullId : entity_by_link(record.link_a);
  }
  for (const IndexNode* child : node->child) {
    if (child && !s.over) exclude_subtree(s, child);
  }
}

// The entities of one node taken whole, as the chain walk would hand them out: its own state
// may refuse an entity read in place; one read by loading is tested as an outside entity.
// false when the entity is refused (or the search is over: a limit passed).
bool admit_entity_of_inside_node(RegionSearch& s, IndexRegionEntity& entity, bool peeked) {
  const EntityCoreRecord& record = entity.record;
  EntityFacts facts;
  if (peeked) {
    read_layer_facts(record, &facts);
    if ((record.flags & kCoreErased) || facts.frozen_side == 2 || facts.hidden_when_off || entity.sheet != s.sheet) {
      return false;
    }
    entity.inside = true;
  } else {
    entity.sheet = 0;
    if (member_rejects_entity(&s.query, s.member, record, entity.id, &facts)) return false;
    if (++s.outside > s.seek_limit) {
      s.over = true;
      return false;
    }
  }
  return true;
}

// The entities the drawing walk adds come after those the tree walk found in other nodes, and
// the result is that whole sequence in handle order (stably). The drawing's order is mostly
// handle order: while it is, the few entities found first are merged in as it goes (each before
// the first later one with a higher handle), so that no sort of the whole result is needed.
// At the first step down in handle, the entities are put back in the order they were found and
// the general sort at the end does the rest.
struct DrawingOrderMerge {
  std::vector<IndexRegionEntity> found_first;  // in the order found
  std::vector<uint32_t> by_handle;             // their places in found_first, stably by handle
  size_t next = 0;                             // of by_handle: the next to merge in
  std::vector<size_t> merged_at;               // where each merged one went in the result
  bool merging = true;
  bool any_later = false;
  uint64_t last_later = 0;  // the handle of the last entity the drawing walk added
};

void start_drawing_order_merge(RegionSearch& s, DrawingOrderMerge& m) {
  // Copied out, so that the result keeps the storage the caller gave it.
  m.found_first.assign(s.out->begin(), s.out->end());
  s.out->clear();
  m.by_handle.resize(m.found_first.size());
  for (size_t i = 0; i < m.by_handle.size(); ++i) m.by_handle[i] = static_cast<uint32_t>(i);
  std::stable_sort(m.by_handle.begin(), m.by_handle.end(), [&](uint32_t a, uint32_t b) {
    return m.found_first[a].handle < m.found_first[b].handle;
  });
}

// Back to the order found: the entities found first, then those the drawing walk added.
void stop_drawing_order_merge(RegionSearch& s, DrawingOrderMerge& m) {
  m.merging = false;
  std::vector<IndexRegionEntity> later;
  later.reserve(s.out->size() - m.merged_at.size());
  size_t k = 0;
  for (size_t i = 0; i < s.out->size(); ++i) {
    if (k < m.merged_at.size() && m.merged_at[k] == i) {
      ++k;
      continue;
    }
    later.push_back((*s.out)[i]);
  }
  s.out->assign(m.found_first.begin(), m.found_first.end());
  s.out->insert(s.out->end(), later.begin(), later.end());
}

// One entity of the result, in its place: to the receiver, or at the end of out.
void put_result(RegionSearch& s, const IndexRegionEntity& e) {
  if (s.receiver) {
    s.receiver->take(e, s.receiver->data);
    ++s.emitted;
  } else {
    s.out->push_back(e);
  }
}

void merge_found_first_up_to(RegionSearch& s, DrawingOrderMerge& m, uint64_t handle, bool all) {
  while (m.next < m.by_handle.size()) {
    const IndexRegionEntity& e = m.found_first[m.by_handle[m.next]];
    if (!all && e.handle > handle) break;
    if (!s.receiver) m.merged_at.push_back(s.out->size());
    put_result(s, e);
    ++m.next;
  }
}

// Adds one entity of the drawing walk; false when the search is over (or, handing entities to
// a receiver, must be made again).
bool add_later_entity(RegionSearch& s, DrawingOrderMerge& m, const IndexRegionEntity& entity) {
  if (m.merging && m.any_later && entity.handle < m.last_later) {
    if (s.receiver) {
      // What the receiver took cannot be put back in the order found.
      s.restart = true;
      return false;
    }
    stop_drawing_order_merge(s, m);
  }
  m.any_later = true;
  m.last_later = entity.handle;
  if (m.merging && m.next < m.by_handle.size() && m.found_first[m.by_handle[m.next]].handle <= entity.handle) {
    merge_found_first_up_to(s, m, entity.handle, false);
  }
  put_result(s, entity);
  const size_t waiting = m.merging ? m.by_handle.size() - m.next : 0;
  if (s.out->size() + s.emitted + waiting > s.limit) {
    s.over = true;
    return false;
  }
  return true;
}

// The entities of the nodes taken whole, read in drawing order: every filed top-level entity
// that no searched or left-out node holds lies in one of them.
// The space's own list is read where it can be: the order entity_after follows comes from the
// display links, which entities appended without being drawn do not have yet.
void take_inside_entities_in_drawing_order(RegionSearch& s) {
  // The entities to pass by, looked up once per entity of the drawing: an open-addressed table
  // at most a quarter full, so that most look-ups end at their first slot.
  size_t slots = 16;
  while (slots < 4 * s.excluded.size()) slots *= 2;
  std::vector<IdEntry*> passed_by(s.excluded.empty() ? 0 : slots, nullptr);
  const auto slot_of_entry = [&](const IdEntry* entry) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(entry) * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
  };
  for (IdEntry* entry : s.excluded) {
    size_t at_slot = slot_of_entry(entry);
    while (passed_by[at_slot] && passed_by[at_slot] != entry) at_slot = (at_slot + 1) & (slots - 1);
    passed_by[at_slot] = entry;
  }
  const auto is_passed_by = [&](const IdEntry* entry) {
    if (!entry) return false;
    for (size_t at_slot = slot_of_entry(entry);; at_slot = (at_slot + 1) & (slots - 1)) {
      if (passed_by[at_slot] == entry) return true;
      if (!passed_by[at_slot]) return false;
    }
  };
  std::vector<ObjectId> listed;
  const bool by_step = g_index_entity_access.space_entity_after != nullptr;
  const bool by_list = !by_step && g_index_entity_access.space_entities != nullptr;
  if (by_list) g_index_entity_access.space_entities(s.sheet, &listed);
  size_t at = 0;
  const auto next = [&](ObjectId id) {
    if (by_step) return g_index_entity_access.space_entity_after(s.sheet, id);
    if (by_list) return at < listed.size() ? listed[at++] : kNullId;
    return g_index_entity_access.entity_after ? g_index_entity_access.entity_after(id) : kNullId;
  };
  DrawingOrderMerge merge;
  start_drawing_order_merge(s, merge);
  // Room for as many entities as the limit lets through, reserved (not touched) at once: the
  // result of a large drawing is not copied from block to block as it grows.
  const size_t most = std::min(s.limit, kMostReserved) + 1;
  if (!s.receiver) s.out->reserve(most);
  else if (s.receiver->reserve) s.receiver->reserve(most, s.receiver->data);
  const size_t outside_before = s.outside;
  // Stepping through the list, the access may read each entity, its handle and the next one at
  // once.
  const bool at_once = by_step && g_index_entity_access.peek_listed;
  for (ObjectId id = next(kNullId), following; !id.isNull() && !s.over; id = following) {
    IndexRegionEntity entity;
    entity.id = id;
    int sheet = 0;
    bool peeked = false, handle_read = false;
    if (at_once) {
      peeked = g_index_entity_access.peek_listed(s.sheet, id, &entity.record, &sheet, &entity.handle, &following);
      handle_read = true;
    } else {
      following = next(id);
    }
    if (!passed_by.empty() && is_passed_by(id.entry())) continue;
    if (!at_once) peeked = g_index_entity_access.peek && g_index_entity_access.peek(id, &entity.record, &sheet);
    if (!peeked && (!g_index_entity_access.load || !g_index_entity_access.load(id, &entity.record))) continue;
    const EntityCoreRecord& record = entity.record;
    // Sub-entities are never filed; an entity outside every chain is not filed now.
    if (is_sub_entity(record) || !((record.flags & kIndexFirst) || record.link_b != 0)) continue;
    entity.sheet = sheet;
    if (!admit_entity_of_inside_node(s, entity, peeked)) continue;
    if (!handle_read) entity.handle = handle_value(entity.id);
    if (!add_later_entity(s, merge, entity)) break;
  }
  if (s.restart) {
    // Made again into out, from the entities found first, as a search without a receiver.
    s.receiver->restart(s.receiver->data);
    s.receiver = nullptr;
    s.restart = false;
    s.emitted = 0;
    s.outside = outside_before;
    s.out->assign(merge.found_first.begin(), merge.found_first.end());
    take_inside_entities_in_drawing_order(s);
    return;
  }
  if (!s.over && merge.merging) {
    merge_found_first_up_to(s, merge, 0, true);
    s.in_handle_order = true;
  }
}

void search_node(RegionSearch& s, IndexNode* node, bool inside) {
  ++g_index_walk_nodes_visited;
  if (!inside && s.inside && node_inside_region(s, node)) {
    inside = true;
    ++g_index_walk_nodes_taken_whole;
  }
  for (ObjectId id = inside && s.defer_inside ? kNullId : node->head; !id.isNull();) {
    if (s.defer_inside && !exclude_entity(s, id)) return;
    IndexRegionEntity entity;
    entity.id = id;
    int sheet = 0;
    const bool peeked = inside && g_index_entity_access.peek && g_index_entity_access.peek(id, &entity.record, &sheet);
    if (!peeked && load_entity(id, &entity.record).isNull()) break;
    const EntityCoreRecord& record = entity.record;
    id = (record.flags & kIndexLast) ? kNullId : entity_by_link(record.link_a);
    EntityFacts facts;
    if (peeked) {
      // The node holds the entity's box, so only its own state can refuse it.
      read_layer_facts(record, &facts);
      if ((record.flags & kCoreErased) || facts.frozen_side == 2 || facts.hidden_when_off || sheet != s.sheet) continue;
      entity.sheet = sheet;
      entity.inside = true;
    } else {
      if (member_rejects_entity(&s.query, s.member, record, entity.id, &facts)) continue;
      if (++s.outside > s.seek_limit) {
        s.over = true;
        return;
      }
    }
    entity.handle = handle_value(entity.id);
    s.out->push_back(entity);
    if (s.out->size() > s.limit) {
      s.over = true;
      return;
    }
  }
  for (int side = 0; side < 2 && !s.over; ++side) {
    IndexNode* child = node->child[side];
    if (!child) continue;
    if (node->kind >= kNodeClassFirst && node->kind != kNodeLeaf) {
      if (!(s.member.filters[node->kind - kNodeClassFirst] & (side ? 2 : 1))) {
        if (s.defer_inside) s.left_out.push_back(child);
        continue;
      }
    } else if (node->kind < kNodeClassFirst && !inside) {
      const int a = node->kind;
      if (side == 0 ? !(s.member.box.low[a] < node->split) : !(node->split < s.member.box.high[a])) {
        // Entities beyond the region: it does not hold the drawing.
        if (s.defer_inside && subtree_has_entities(child)) {
          s.abandoned = s.over = true;
          return;
        }
        continue;
      }
    }
    search_node(s, child, inside);
  }
}

}  // namespace

namespace {

// A radix sort of (handle, position) pairs by handle, eleven bits a pass from the lowest, as
// many passes as the largest handle needs (two for a drawing of a million handles).
void sort_by_handle(std::vector<std::pair<uint64_t, uint32_t>>* keys) {
  constexpr int kBits = 11;
  constexpr size_t kDigits = size_t{1} << kBits;
  uint64_t top = 0;
  for (const auto& k : *keys) top |= k.first;
  std::vector<std::pair<uint64_t, uint32_t>> other(keys->size());
  std::vector<size_t> start(kDigits + 1);
  for (int shift = 0; shift < 64 && (top >> shift) != 0; shift += kBits) {
    std::fill(start.begin(), start.end(), 0);
    for (const auto& k : *keys) ++start[((k.first >> shift) & (kDigits - 1)) + 1];
    for (size_t d = 1; d <= kDigits; ++d) start[d] += start[d - 1];
    for (const auto& k : *keys) other[start[(k.first >> shift) & (kDigits - 1)]++] = k;
    keys->swap(other);
  }
}

}  // namespace

int g_index_region_in_drawing_order = 1;
long g_index_region_drawing_order_walks = 0;

int entities_in_display_region(const double box[4], int sheet, size_t limit, size_t seek_limit,
                               IndexWorldBoxInside inside, void* data, std::vector<IndexRegionEntity>* out) {
  file_owed_drawing();
  return entities_in_display_region_to(box, sheet, limit, seek_limit, inside, data, nullptr, out);
}

namespace {
int search_display_region(const double box[4], int sheet, size_t limit, size_t seek_limit, IndexWorldBoxInside inside,
                          void* data, IndexRegionReceiver* receiver, std::vector<IndexRegionEntity>* out);
}  // namespace

int entities_in_display_region_to(const double box[4], int sheet, size_t limit, size_t seek_limit,
                                  IndexWorldBoxInside inside, void* data, IndexRegionReceiver* receiver,
                                  std::vector<IndexRegionEntity>* scratch) {
  file_owed_drawing();
  const int result = search_display_region(box, sheet, limit, seek_limit, inside, data, receiver, scratch);
  if (receiver && result == 1) {
    // What the search kept (in handle order) goes to the receiver after what it handed out.
    if (receiver->reserve && !scratch->empty()) receiver->reserve(scratch->size(), receiver->data);
    for (const IndexRegionEntity& e : *scratch) receiver->take(e, receiver->data);
    scratch->clear();
  }
  return result;
}

namespace {

int search_display_region(const double box[4], int sheet, size_t limit, size_t seek_limit, IndexWorldBoxInside inside,
                          void* data, IndexRegionReceiver* receiver, std::vector<IndexRegionEntity>* out) {
  out->clear();
  const ViewportRecord* vp = g_current_viewport;
  if (!g_index_root || !vp || !(vp->display_to_world_valid & kMatrixValid)) return -1;
  if (g_index_rebuild_requested || g_index_old_root || index_is_single_leaf()) return -1;
  RegionSearch s;
  int32_t region[6];
  for (int k = 0; k < 6; ++k) region[k] = g_default_index_region[k];
  projected_box_extents(box[0], box[2], box[1], box[3], region);
  s.member.box = grid_box_from_region(region);
  s.member.filters[kClassPending] = kFilterClear;
  s.member.filters[kClassErased] = kFilterClear;
  s.member.filters[kClassFrozen] = kFilterClear;
  s.member.filters[kClassSheet] = sheet ? kFilterSet : kFilterClear;
  s.grid = sheet ? &g_sheet_index_grid : &g_model_index_grid;
  s.sheet = sheet ? 1 : 0;
  s.inside = inside;
  s.data = data;
  s.limit = limit;
  s.seek_limit = seek_limit;
  s.out = out;
  // A region that holds the drawing: the walk of the drawing reads the entities of the nodes
  // taken whole in order, where chasing their chains would jump through memory. It is given up
  // (and the chains searched) at the first subtree of entities the region's box leaves out, or
  // when too many entities lie in other nodes.
  s.defer_inside = inside && g_index_region_in_drawing_order &&
                   (g_index_entity_access.space_entity_after || g_index_entity_access.space_entities ||
                    g_index_entity_access.entity_after);
  search_node(s, g_index_root, false);
  for (size_t i = 0; s.defer_inside && !s.over && i < s.left_out.size(); ++i) exclude_subtree(s, s.left_out[i]);
  if (s.abandoned) {
    out->clear();
    s.excluded.clear();
    s.left_out.clear();
    s.defer_inside = s.abandoned = s.over = false;
    s.outside = 0;
    search_node(s, g_index_root, false);
  }
  if (s.defer_inside && !s.over) {
    ++g_index_region_drawing_order_walks;
    s.receiver = receiver;
    take_inside_entities_in_drawing_order(s);
  }
  if (s.over) {
    out->clear();
    return 0;
  }
  if (s.in_handle_order) return 1;
  bool ascending = true;
  for (size_t i = 1; i < out->size() && ascending; ++i) ascending = (*out)[i - 1].handle <= (*out)[i].handle;
  if (ascending) return 1;
  // Sorted by keys, the entities moved once.
  std::vector<std::pair<uint64_t, uint32_t>> keys(out->size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = {(*out)[i].handle, static_cast<uint32_t>(i)};
  sort_by_handle(&keys);
  // Position i takes the entity at keys[i].second: each cycle of that permutation followed once,
  // in place.
  std::vector<IndexRegionEntity>& v = *out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].second == i) continue;
    IndexRegionEntity first = v[i];
    size_t j = i;
    for (;;) {
      const size_t from = keys[j].second;
      keys[j].second = static_cast<uint32_t>(j);
      if (from == i) {
        v[j] = first;
        break;
      }
      v[j] = v[from];
      j = from;
    }
  }
  return 1;
}

}  // namespace

void reset_spatial_index_walk_state() {
  g_index_region_in_drawing_order = 1;
  g_index_region_drawing_order_walks = 0;
  g_index_walk_nodes_visited = 0;
  g_index_walk_nodes_taken_whole = 0;
  g_index_sort_allocate = mem_alloc;
}
TR_REGISTER_STATE_RESET(reset_spatial_index_walk_state, kResetRankProgram);

}  // namespace tracery
