#include "display/spatial_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "model/objects/display_link.h"
#include "api/facade.h"
#include "store/handle64.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

ObjectId bridge_load(ObjectId id, EntityCoreRecord* record) { return load_entity_record(id, record); }

ObjectId bridge_id_from_handle(const uint8_t handle[8]) {
  ObjectId id;
  return id_from_handle(handle, &id) ? id : kNullId;
}

// The stored grid boxes, by slot (kept by the index itself: the display links may hold no
// extents, or only their high halves).
std::vector<GridBox> g_slot_boxes(1);
uint32_t slot_of(ObjectId id);

void bridge_read_box(ObjectId id, GridBox* box) {
  const uint32_t slot = slot_of(id);
  *box = slot && slot < g_slot_boxes.size() ? g_slot_boxes[slot] : g_index_default_box;
}

void bridge_write_box(ObjectId id, const GridBox* box) {
  const uint32_t slot = slot_of(id);
  if (slot && slot < g_slot_boxes.size()) g_slot_boxes[slot] = *box;
}

// The links go into the entity's long display link, made when the entity has none yet (it is
// placed before it is first drawn).
void bridge_store_links(ObjectId id, const EntityCoreRecord* record) {
  EntityImpl* entity = id.isNull() ? nullptr : entity_of_id(id.entry());
  if (entity && !entity->displayEntry()) {
    if (LongDisplayLink* link = new_long_link()) entity->attachDisplayLink(link);
  }
  TR_ASSERT(!entity || !entity->displayEntry() || entity->displayEntry()->isLong());
  store_core_record_links(id, record);
}

int16_t bridge_layer_colour(int16_t layer) {
  if (layer < 0 || static_cast<size_t>(layer) >= g_layer_colours.size()) return 1;
  return g_layer_colours[static_cast<size_t>(layer)];
}

// The world extents of an entity open for read: 1 with them in min and max, else 0. An entity
// without bounded extents (a ray, a construction line) is left unmeasured: filed with the box
// of the whole space, every region search names it, wherever it passes.
int extents_of_open_entity(ObjectId id, double min[3], double max[3]) {
  EntityImpl* entity = entity_of_id(id.entry());
  EntityExtents box{};
  if (!entity || !entity->hasBoundedExtents() || entity->geomExtents(&box) != StatusOk || box.min[0] > box.max[0])
    return 0;
  for (int a = 0; a < 3; ++a) {
    min[a] = box.min[a];
    max[a] = box.max[a];
  }
  return 1;
}

int bridge_world_extents(ObjectId id, double min[3], double max[3]) {
  DbObjectFacade* opened = nullptr;
  if (open_object(&opened, id, 0, 0) != StatusOk || !opened) return 0;
  const int measured = extents_of_open_entity(id, min, max);
  opened->close();
  return measured;
}

// A part of a sequence lies in no block of its own: the filing takes its owner instead.
bool record_of_part(const EntityCoreRecord& record) {
  const int kind = record.flags & kCoreSequenceKindMask;
  return kind == kCoreSequenceSubEntity || kind == kCoreSequenceEndMarker;
}

// One open for the record, the space and the extents. An entity that does not open for read
// takes the three roads apart, which report and answer as they do alone (the space and the
// extents only for an entity read and filed itself).
ObjectId bridge_load_measured(ObjectId id, EntityCoreRecord* record, int* sheet, int* measured, double min[3],
                              double max[3]) {
  *sheet = *measured = 0;
  DbObjectFacade* opened = nullptr;
  if (open_object(&opened, id, 0, 1) != StatusOk || !opened) {
    const ObjectId loaded = bridge_load(id, record);
    if (loaded.isNull() || record_of_part(*record)) return loaded;
    *sheet = entity_in_sheet_space(id);
    *measured = bridge_world_extents(id, min, max);
    return loaded;
  }
  read_core_record_of(opened, record);
  // A top-level entity's block is its owner, read from the entity as it stands.
  ObjectId block;
  if (!record_of_part(*record))
    if (PersistentObject* impl = persistent_impl_of(opened); impl && (impl->flags() & kObjEntity))
      block = impl->ownerId();
  *sheet = !g_sheet_space_block_id.isNull() && block == g_sheet_space_block_id ? 1 : 0;
  // As world_extents: an erased entity does not open for it, and is left unmeasured.
  const IdEntry* entry = final_id_entry(id.entry());
  *measured = entry && !(entry->flags & kIdErased) ? extents_of_open_entity(id, min, max) : 0;
  opened->close();
  return entity_unreadable(id) ? kNullId : id;
}

// An entity in memory with its long display link gives its links from it without an open
// (nothing is paged in for it, and an entity another holder has open gives them too); any other
// is loaded whole.
void bridge_load_links(ObjectId id, EntityCoreRecord* record) {
  if (!load_resident_core_record_links(id, record)) bridge_load(id, record);
}

void bridge_forget_display(ObjectId id, ViewportRecord* views) { clear_entity_display_entries(id, views); }

// Lines only: a line is drawn as the segment between its two end points, and its filed box
// holds both (with its thickness, more). Other kinds are loaded and tested as they are drawn.
// Only an entity in memory is read, without opening it (nothing is loaded or paged in for it):
// its class, owner, erased flag, display link and layer are read and nothing is changed.
// What bridge_peek reads, from the entity's resolved entry.
int peek_entry(IdEntry* entry, EntityCoreRecord* record, int* sheet) {
  if (!entry || !(entry->flags & kIdResident) || !entry->target || !g_line_class_desc) return 0;
  auto* object = static_cast<DbObjectFacade*>(entry->target);
  if (object->isA() != g_line_class_desc) return 0;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl || !(impl->flags() & kObjEntity)) return 0;
  auto* entity = static_cast<EntityImpl*>(impl);
  const ObjectId owner = entity->ownerId();
  const bool in_sheet = !g_sheet_space_block_id.isNull() && owner == g_sheet_space_block_id;
  if (!in_sheet && (owner.isNull() || owner != g_model_space_block_id)) return 0;
  *record = EntityCoreRecord{};
  if (entry->flags & kIdErased) record->flags |= kCoreErased;
  if (const DisplayLink* link = entity->displayEntry()) {
    if (link->flags & kLinkInfoFlag) record->flags |= kCoreIndexFlag;
    if (link->flags & kLinkRecordFlag) record->flags |= kCoreDisplayFlag;
    record->display_word = link->sheet_position;
    if (link->isLong()) {
      const auto* long_link = static_cast<const LongDisplayLink*>(link);
      if (long_link->word2 & 1u) record->flags |= kCoreLinkABit;
      if (long_link->word3 & 1u) record->flags |= kCoreLinkBBit;
      record->link_a = long_link->word2 & ~1u;
      record->link_b = long_link->word3 & ~1u;
    }
  }
  record->layer_index = core_table_index_of_id(entity->storedLayerId(), kCoreTableLayer);
  *sheet = in_sheet ? 1 : 0;
  return 1;
}

int bridge_peek(ObjectId id, EntityCoreRecord* record, int* sheet) {
  return peek_entry(id.isNull() ? nullptr : final_id_entry(id.entry()), record, sheet);
}

void bridge_space_entities(int sheet, std::vector<ObjectId>* out) {
  out->clear();
  const ObjectId space = sheet ? g_sheet_space_block_id : g_model_space_block_id;
  if (space.isNull()) return;
  ObjectIterator iterator;
  iterator.startOnId(space, 0);
  if (iterator.done()) return;  // an empty space
  for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 0)) out->push_back(id);
}

ObjectId bridge_space_entity_after(int sheet, ObjectId id) {
  if (id.isNull()) {
    const ObjectId space = sheet ? g_sheet_space_block_id : g_model_space_block_id;
    if (space.isNull()) return kNullId;
    ObjectIterator iterator;
    iterator.startOnId(space, 0);
    return iterator.done() ? kNullId : iterator.current();
  }
  // As the iterator steps: the entity's next link, erased entities included.
  ObjectId next;
  const Status followed = entity_next_link(&next, id, 0);
  if (followed != StatusOk) check_call_result("entity link", __FILE__, __LINE__, status_text(followed));
  return next;
}

uint64_t handle_value_of_entry(const IdEntry* entry) {
  const Handle64 handle = entry ? id_entry_handle(entry) : Handle64();
  return (uint64_t{handle.highWord()} << 32) | handle.lowWord();
}

uint64_t bridge_handle_value(ObjectId id) {
  return handle_value_of_entry(id.isNull() ? nullptr : final_id_entry(id.entry()));
}

// peek, handle_value and space_entity_after of one entity, its entry resolved once.
int bridge_peek_listed(int sheet, ObjectId id, EntityCoreRecord* record, int* in_sheet, uint64_t* handle,
                       ObjectId* next) {
  IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  // An entity in memory gives its next link as the list's step does (entity_next_link).
  PersistentObject* impl = entry && (entry->flags & kIdResident) && entry->target
                               ? persistent_impl_of(static_cast<DbObjectFacade*>(entry->target))
                               : nullptr;
  if (impl && (impl->flags() & kObjEntity)) *next = ObjectId(static_cast<EntityImpl*>(impl)->keptNextLink());
  else *next = bridge_space_entity_after(sheet, id);
  *handle = handle_value_of_entry(entry);
  return peek_entry(entry, record, in_sheet);
}

IndexEntityAccess bridge_access() {
  IndexEntityAccess access;
  access.load = bridge_load;
  access.store_links = bridge_store_links;
  access.handle_of = handle_of_id;
  access.id_from_handle = bridge_id_from_handle;
  access.in_sheet_space = entity_in_sheet_space;
  access.read_box = bridge_read_box;
  access.write_box = bridge_write_box;
  access.layer_colour = bridge_layer_colour;
  access.world_extents = bridge_world_extents;
  access.load_measured = bridge_load_measured;
  access.load_links = bridge_load_links;
  access.entity_after = entity_after_id;
  access.space_entities = bridge_space_entities;
  access.forget_display = bridge_forget_display;
  access.peek = bridge_peek;
  access.handle_value = bridge_handle_value;
  access.space_entity_after = bridge_space_entity_after;
  access.peek_listed = bridge_peek_listed;
  return access;
}

// The slot of each placed entity by its id entry: open addressing with linear probing over a
// power-of-two table kept at most half full, so that the look-up made at every placing and
// every link read is one probe or two in one array.
class SlotMap {
 public:
  // The entry's slot, given as `slot` when the entry is new; whether it was added.
  std::pair<uint32_t, bool> findOrAdd(const IdEntry* entry, uint32_t slot) {
    if (2 * (count_ + 1) > cells_.size()) grow();
    Cell& cell = probe(entry);
    if (cell.entry) return {cell.slot, false};
    cell = Cell{entry, slot};
    ++count_;
    return {slot, true};
  }
  bool contains(const IdEntry* entry) const {
    if (cells_.empty()) return false;
    return const_cast<SlotMap*>(this)->probe(entry).entry != nullptr;
  }
  // Empties the map, keeping its table for the next filing.
  void clear() {
    std::fill(cells_.begin(), cells_.end(), Cell{});
    count_ = 0;
  }

 private:
  struct Cell {
    const IdEntry* entry = nullptr;
    uint32_t slot = 0;
  };
  static constexpr size_t kBlockCells = 16;  // the table's size is a multiple of it
  // Entries made one after another lie next to one another in their id page: the entries of
  // one 256-byte stretch share a block of 16 cells, in their order, and the blocks are spread
  // by the hash. Filing the entities as they were made then reads the same few cache lines in
  // turn, not a far cell for each. A taken cell sends the probe on to the next place of the
  // next block: the odd step reaches every cell of the table, however the entries fall among
  // the places of a block (entries 256 bytes apart all take the same place).
  Cell& probe(const IdEntry* entry) {
    const size_t mask = cells_.size() - 1;
    const auto address = reinterpret_cast<uintptr_t>(entry);
    const auto block = static_cast<size_t>((address >> 8) * 0x9E3779B97F4A7C15ull >> 20);
    size_t at = ((block << 4) | ((address >> 4) & 15)) & mask;
    while (cells_[at].entry && cells_[at].entry != entry) at = (at + kBlockCells + 1) & mask;
    return cells_[at];
  }
  void grow() {
    std::vector<Cell> old;
    old.swap(cells_);
    cells_.assign(old.empty() ? 1024 : 2 * old.size(), Cell{});
    for (const Cell& c : old)
      if (c.entry) probe(c.entry) = c;
  }
  std::vector<Cell> cells_;
  size_t count_ = 0;
};

// Slots of placed entities and numbers of live nodes, so that 32-bit links name both.
SlotMap g_slot_of_entity;
std::vector<ObjectId> g_slot_entities(1);
std::vector<IndexNode*> g_nodes_by_number(1);
std::vector<uint32_t> g_free_node_numbers;
int g_node_limit_noticed = 0;
int g_node_memory_noticed = 0;
const char* g_node_memory_text = nullptr;

// The database whose entities the tree holds: a tree left from another drawing is let go before
// anything is placed in it, and its slots are never read through.
const DatabaseImpl* g_filed_database = nullptr;
// The drawing whose filing is owed (see owe_drawing_filing), or null.
const DatabaseImpl* g_owed_filing_database = nullptr;

constexpr int kDefaultNodeLimit = 1 << 20;

[[noreturn]] void index_fatal(int number) { fatal_error("spatial index: fatal error %d", number); }

uint32_t entity_link(ObjectId id) {
  // One look-up: a new entity takes the next slot in the same step.
  const auto [slot, added] = g_slot_of_entity.findOrAdd(id.entry(), static_cast<uint32_t>(g_slot_entities.size()));
  if (added) {
    g_slot_entities.push_back(id);
    g_slot_boxes.push_back(g_index_default_box);
  }
  return slot << 1;
}

uint32_t slot_of(ObjectId id) { return id.isNull() ? 0 : entity_link(id) >> 1; }

uint32_t node_link(const IndexNode* node) { return node->number << 1; }

void load_record(ObjectId id, EntityCoreRecord* record) {
  ++g_index_records_loaded;
  if (!g_index_entity_access.load || !g_index_entity_access.load(id, record)) {
    TR_ASSERT(!"entity of an index chain cannot be loaded");
  }
}

// The links of an entity of an index chain, to be changed and stored back.
void load_chain_links(ObjectId id, EntityCoreRecord* record) {
  if (!g_index_entity_access.load_links) {
    load_record(id, record);
    return;
  }
  ++g_index_records_loaded;
  g_index_entity_access.load_links(id, record);
}

// Loads the record of an entity about to be filed; false when it cannot be read (the drawing is
// damaged there): such an entity is never filed.
bool load_record_to_file(ObjectId id, EntityCoreRecord* record) {
  ++g_index_records_loaded;
  return g_index_entity_access.load && !g_index_entity_access.load(id, record).isNull();
}

void store_record(ObjectId id, const EntityCoreRecord* record) {
  ++g_index_records_stored;
  if (g_index_entity_access.store_links) g_index_entity_access.store_links(id, record);
}

bool in_chain(const EntityCoreRecord& record) { return (record.flags & kIndexFirst) || record.link_b != 0; }

void node_limit_notice() {
  if (g_node_limit_noticed) return;
  g_node_limit_noticed = 1;
  print_message("%s\n", lookup_message(408, 24));
}

IndexNode* allocate_index_node(bool must_succeed) {
  // Fetched before memory runs out, so that it can still be shown then.
  if (!g_node_memory_text) g_node_memory_text = lookup_message(408, 25);
  if (!must_succeed && g_index_node_count >= g_index_node_limit) {
    node_limit_notice();
    return nullptr;
  }
  auto* node = new (std::nothrow) IndexNode;
  if (!node) {
    if (must_succeed) fatal_error("spatial index: out of memory for the skeleton");
    if (!g_node_memory_noticed) {
      g_node_memory_noticed = 1;
      print_message("%s\n", g_node_memory_text);
    }
    return nullptr;
  }
  if (!g_free_node_numbers.empty()) {
    node->number = g_free_node_numbers.back();
    g_free_node_numbers.pop_back();
    g_nodes_by_number[node->number] = node;
  } else {
    node->number = static_cast<uint32_t>(g_nodes_by_number.size());
    g_nodes_by_number.push_back(node);
  }
  ++g_index_node_count;
  return node;
}

void free_index_node(IndexNode* node) {
  TR_ASSERT(g_index_node_count > 0);
  g_nodes_by_number[node->number] = nullptr;
  g_free_node_numbers.push_back(node->number);
  --g_index_node_count;
  delete node;
}

// Sets the kind and split of a node from its depth, axes and region.
void choose_node_kind(IndexNode* node, uint8_t parent_axis) {
  const int limit = node->decided[kClassSheet] == kFilterSet ? g_index_depth_sheet : g_index_depth_model;
  if (node->depth >= limit) {
    node->kind = kNodeLeaf;
    return;
  }
  uint8_t axis = static_cast<uint8_t>(parent_axis + 1);
  if (axis >= node->axes) axis = 0;
  const uint32_t split = node->low[axis] + (node->high[axis] - node->low[axis]) / 2;
  node->split = split;
  node->kind = split == node->low[axis] ? kNodeLeaf : axis;
}

IndexNode* make_child(IndexNode* parent, int side, bool must_succeed) {
  if (parent->kind == kNodeLeaf) index_fatal(kIndexFatalChildOfLeaf);
  IndexNode* child = allocate_index_node(must_succeed);
  if (!child) return nullptr;
  const uint32_t number = child->number;
  *child = *parent;
  child->number = number;
  child->parent = parent;
  child->side = static_cast<uint8_t>(side);
  child->depth = static_cast<int8_t>(parent->depth + 1);
  child->head = kNullId;
  child->tail = kNullId;
  child->child[0] = child->child[1] = nullptr;
  uint8_t parent_axis = 0;
  if (parent->kind >= kNodeClassFirst) {
    child->decided[parent->kind - kNodeClassFirst] = side ? kFilterSet : kFilterClear;
    // The first k-d level below the skeleton splits x again.
    parent_axis = static_cast<uint8_t>(child->axes - 1);
  } else {
    parent_axis = parent->kind;
    if (side == 0) {
      child->high[parent->kind] = parent->split;
    } else {
      child->low[parent->kind] = parent->split;
    }
  }
  parent->child[side] = child;
  choose_node_kind(child, parent_axis);
  return child;
}

// A skeleton node of a fixed kind.
IndexNode* skeleton_child(IndexNode* parent, int side, uint8_t kind, uint32_t split = 0, uint8_t axes = 1) {
  IndexNode* child = make_child(parent, side, true);
  child->kind = kind;
  child->split = split;
  child->axes = axes;
  return child;
}

void detach_entity_from_node(EntityCoreRecord* record, ObjectId id) {
  (void)id;
  const bool first = record->flags & kIndexFirst;
  const bool last = record->flags & kIndexLast;
  IndexNode* node = nullptr;
  if (first) node = node_by_link(record->link_b);
  if (last) node = node_by_link(record->link_a);
  if (first) {
    if (node && !last) node->head = entity_by_link(record->link_a);
  } else {
    const ObjectId previous = entity_by_link(record->link_b);
    EntityCoreRecord other;
    load_chain_links(previous, &other);
    TR_ASSERT(!(other.flags & kIndexLast));
    other.link_a = record->link_a;
    other.flags = static_cast<uint8_t>((other.flags & ~kIndexLast) | (record->flags & kIndexLast));
    store_record(previous, &other);
  }
  if (last) {
    if (first) {
      TR_ASSERT(record->link_b == record->link_a);
      if (node) node->head = node->tail = kNullId;
    } else if (node) {
      node->tail = entity_by_link(record->link_b);
    }
  } else {
    const ObjectId next = entity_by_link(record->link_a);
    EntityCoreRecord other;
    load_chain_links(next, &other);
    TR_ASSERT(!(other.flags & kIndexFirst));
    other.link_b = record->link_b;
    other.flags = static_cast<uint8_t>((other.flags & ~kIndexFirst) | (record->flags & kIndexFirst));
    store_record(next, &other);
  }
  record->flags &= static_cast<uint8_t>(~(kIndexFirst | kIndexLast));
  record->link_a = record->link_b = 0;
}

void attach_entity_to_node(IndexNode* node, EntityCoreRecord* record, ObjectId id) {
  TR_ASSERT((record->flags & kCoreSequenceKindMask) <= kCoreSequenceComplex);
  if (in_chain(*record)) {
    if (index_is_single_leaf() && !g_index_old_root) {
      TR_ASSERT(node == g_index_root);
      return;
    }
    // Already the last of the node's chain (filed again unchanged): taking it out and putting
    // it back at the end would leave the chain as it is.
    if ((record->flags & kIndexLast) && record->link_a == node_link(node) && node->tail == id) return;
    detach_entity_from_node(record, id);
  }
  const uint32_t self = entity_link(id);
  if (node->head.isNull()) {
    node->head = node->tail = id;
    record->link_a = record->link_b = node_link(node);
    record->flags |= kIndexFirst | kIndexLast;
    return;
  }
  EntityCoreRecord tail;
  load_chain_links(node->tail, &tail);
  TR_ASSERT((tail.flags & kIndexLast) && tail.link_a == node_link(node));
  tail.flags &= static_cast<uint8_t>(~kIndexLast);
  tail.link_a = self;
  store_record(node->tail, &tail);
  record->link_a = node_link(node);
  record->link_b = entity_link(node->tail);
  record->flags = static_cast<uint8_t>((record->flags & ~kIndexFirst) | kIndexLast);
  node->tail = id;
}

void widen_handle_length(ObjectId id) {
  if (!g_index_entity_access.handle_of) return;
  uint8_t handle[8] = {};
  g_index_entity_access.handle_of(id, handle);
  for (int i = 0; i < 8 - g_index_handle_length; ++i) {
    if (handle[i]) {
      g_index_handle_length = 8 - i;
      break;
    }
  }
}

// Descends as placing does; make_missing makes absent children (may fail: the descent stops).
IndexNode* descend(const GridBox& box, unsigned word, bool make_missing) {
  IndexNode* node = g_index_root;
  while (node && node->kind != kNodeLeaf) {
    int side;
    if (node->kind < kNodeClassFirst) {
      const int a = node->kind;
      TR_ASSERT(node->low[a] <= node->split && node->split <= node->high[a]);
      TR_ASSERT(box.low[a] <= box.high[a]);
      if (box.high[a] < node->split) {
        side = 0;
      } else if (box.low[a] < node->split) {
        break;  // straddles the split
      } else {
        side = 1;
      }
    } else {
      const int bit = node->kind - kNodeClassFirst;
      TR_ASSERT(node->decided[bit] == kUndecided && node->child[0] && node->child[1]);
      side = (word >> bit) & 1;
    }
    IndexNode* child = node->child[side];
    if (!child) {
      if (!make_missing) break;
      child = make_child(node, side, false);
      if (!child) break;
    }
    node = child;
  }
  return node;
}

}  // namespace

IndexEntityAccess g_index_entity_access = bridge_access();
const GridBox g_index_default_box = {{0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
IndexNode* g_index_root = nullptr;
IndexNode* g_index_old_root = nullptr;
int16_t g_index_depth_model = 0;
int16_t g_index_depth_sheet = 0;
int g_index_planar = 0;
int g_index_rebuild_requested = 0;
int g_index_handle_length = 1;
int g_index_node_count = 0;
int g_index_node_limit = kDefaultNodeLimit;
int16_t g_index_depth_setting = 3020;
long g_index_records_loaded = 0;
long g_index_records_stored = 0;
// The erased-entities leaf and the two frozen-layer leaves: rebuild walks visit none of them.
const char* const g_index_transplant_paths[] = {"1", "010", "011", nullptr};

IndexNode* node_by_link(uint32_t link) {
  const uint32_t number = link >> 1;
  if (number == 0 || number >= g_nodes_by_number.size()) return nullptr;
  return g_nodes_by_number[number];
}

ObjectId entity_by_link(uint32_t link) {
  const uint32_t slot = link >> 1;
  if (slot == 0 || slot >= g_slot_entities.size()) return kNullId;
  return g_slot_entities[slot];
}

void read_index_depth_setting() {
  const int v = g_index_depth_setting;
  g_index_planar = v < 0 ? 1 : 0;
  const int m = v < 0 ? -v : v;
  g_index_depth_model = static_cast<int16_t>(m / 100);
  g_index_depth_sheet = static_cast<int16_t>(m % 100);
}

void build_index_tree() {
  TR_ASSERT(g_index_root == nullptr);
  g_index_handle_length = 1;
  read_index_depth_setting();
  IndexNode* root = allocate_index_node(true);
  root->side = 0;
  root->depth = 0;
  root->axes = 1;
  for (int a = 0; a < 3; ++a) {
    root->low[a] = 0;
    root->high[a] = 0xFFFFFFFFu;
  }
  g_index_root = root;
  if (g_index_depth_model <= 0 && g_index_depth_sheet <= 0) {
    root->kind = kNodeLeaf;
    return;
  }
  root->kind = kNodeClassFirst + kClassErased;
  skeleton_child(root, 1, kNodeLeaf);
  IndexNode* n0 = skeleton_child(root, 0, kNodeClassFirst + kClassFrozen);
  IndexNode* n01 = skeleton_child(n0, 1, kNodeClassFirst + kClassSheet);
  skeleton_child(n01, 0, kNodeLeaf);
  skeleton_child(n01, 1, kNodeLeaf);
  IndexNode* n00 = skeleton_child(n0, 0, kNodeClassFirst + kClassSheet);
  for (int space = 0; space < 2; ++space) {
    IndexNode* pending = skeleton_child(n00, space, kNodeClassFirst + kClassPending);
    skeleton_child(pending, 1, kNodeLeaf);
    IndexNode* band = skeleton_child(pending, 0, kNodeAxisX, kReservedBandSplit);
    const uint8_t axes = space == 0 ? (g_index_planar ? 2 : 3) : 2;
    skeleton_child(band, 0, kNodeAxisX, kReservedBandSplit / 2, axes);
  }
}

void free_index_subtree(IndexNode* node) {
  if (!node) return;
  free_index_subtree(node->child[0]);
  free_index_subtree(node->child[1]);
  free_index_node(node);
}

void destroy_index_tree() {
  if (!g_index_root) return;
  free_index_subtree(g_index_root);
  free_index_subtree(g_index_old_root);
  g_index_root = g_index_old_root = nullptr;
  g_node_limit_noticed = g_node_memory_noticed = 0;
  g_filed_database = nullptr;
}

int index_is_single_leaf() { return g_index_root && g_index_root->kind == kNodeLeaf; }

int layer_is_frozen(int16_t layer) {
  if (!g_index_entity_access.layer_colour) return 0;
  return g_index_entity_access.layer_colour(layer) == kLayerFrozenMarker;
}

namespace {

// As index_classification; sheet is the entity's space when the caller has it already (from the
// one open that read the record), -1 when it is still to be asked.
unsigned classification_in_space(const EntityCoreRecord& record, ObjectId id, int pending, int sheet) {
  unsigned word = pending ? 1u : 0u;
  if (sheet < 0) sheet = g_index_entity_access.in_sheet_space && g_index_entity_access.in_sheet_space(id) ? 1 : 0;
  if (sheet) word |= 2u;
  if (layer_is_frozen(record.layer_index)) word |= 4u;
  if (record.flags & kCoreErased) word |= 8u;
  return word;
}

void index_entity_in_space(EntityCoreRecord* record, ObjectId id, const GridBox* box, int pending, int sheet) {
  if (!g_index_root) return;
  if ((record->flags & kCoreSequenceKindMask) > kCoreSequenceComplex) return;
  const GridBox& place = box ? *box : g_index_default_box;
  if (!in_chain(*record)) widen_handle_length(id);
  if (index_is_single_leaf() && !g_index_old_root && in_chain(*record)) return;
  IndexNode* node = descend(place, classification_in_space(*record, id, pending, sheet), true);
  attach_entity_to_node(node, record, id);
}

}  // namespace

unsigned index_classification(const EntityCoreRecord& record, ObjectId id, int pending) {
  return classification_in_space(record, id, pending, -1);
}

void index_entity(EntityCoreRecord* record, ObjectId id, const GridBox* box, int pending) {
  index_entity_in_space(record, id, box, pending, -1);
}

void index_insert_entity(EntityCoreRecord* record, ObjectId id) { index_entity(record, id, nullptr, 0); }
void index_entity_pending(EntityCoreRecord* record, ObjectId id) { index_entity(record, id, nullptr, 1); }

void index_current_entity() {
  const ObjectId id = current_entity_id();
  if (id.isNull()) return;
  index_insert_entity(&g_current_entity_core, id);
  store_record(id, &g_current_entity_core);
}

void reindex_current_entity() {
  const ObjectId id = current_entity_id();
  if (id.isNull()) return;
  index_entity_pending(&g_current_entity_core, id);
  store_record(id, &g_current_entity_core);
}

void index_entity_by_id(ObjectId id) {
  if (!g_index_root) return;
  EntityCoreRecord record;
  load_record(id, &record);
  index_insert_entity(&record, id);
  store_record(id, &record);
}

void reindex_entity_by_id(ObjectId id) {
  if (!g_index_root) return;
  EntityCoreRecord record;
  load_record(id, &record);
  index_entity_pending(&record, id);
  store_record(id, &record);
}

void index_entity_with_box(EntityCoreRecord* record, ObjectId id, const GridBox& box) {
  if (g_index_entity_access.write_box) g_index_entity_access.write_box(id, &box);
  index_entity(record, id, &box, 0);
}

void unindex_entity(EntityCoreRecord* record, ObjectId id) {
  if ((record->flags & kCoreSequenceKindMask) > kCoreSequenceComplex) return;
  if (!in_chain(*record)) return;
  detach_entity_from_node(record, id);
}

IndexNode* find_index_node(const GridBox& box, unsigned classification) {
  return descend(box, classification, false);
}

IndexNode* find_node_by_path(IndexNode* start, const char* path) {
  IndexNode* node = start;
  for (const char* p = path; node && *p; ++p) node = node->child[*p == '1' ? 1 : 0];
  return node;
}

IndexNode* node_of_entity(const EntityCoreRecord& record) {
  if (record.flags & kIndexFirst) return node_by_link(record.link_b);
  if (record.flags & kIndexLast) return node_by_link(record.link_a);
  // A middle entity: follow the next links to the chain's end.
  uint32_t link = record.link_a;
  for (;;) {
    const ObjectId next = entity_by_link(link);
    if (next.isNull()) return nullptr;
    EntityCoreRecord other;
    load_chain_links(next, &other);
    if (other.flags & kIndexLast) return node_by_link(other.link_a);
    link = other.link_a;
  }
}

void request_index_rebuild(int flag) {
  TR_ASSERT(g_index_root && !g_index_old_root && !g_index_rebuild_requested);
  if (!g_index_root) return;
  if (flag || g_index_root->kind != kNodeLeaf) g_index_rebuild_requested = 1;
}

void reset_node_limit_notice() { g_node_limit_noticed = 0; }

int subtree_has_entities(const IndexNode* node) {
  if (!node) return 0;
  const IndexNode* top = node;
  const IndexNode* n = node;
  for (;;) {
    if (!n->head.isNull()) return 1;
    if (n->child[0]) {
      n = n->child[0];
      continue;
    }
    if (n->child[1]) {
      n = n->child[1];
      continue;
    }
    // Climb until a right sibling not yet seen.
    for (;;) {
      if (n == top) return 0;
      const IndexNode* parent = n->parent;
      if (n->side == 0 && parent->child[1]) {
        n = parent->child[1];
        break;
      }
      n = parent;
    }
  }
}

void start_index_rebuild() {
  const int length = g_index_handle_length;
  g_index_old_root = g_index_root;
  g_index_root = nullptr;
  build_index_tree();
  g_index_rebuild_requested = 0;
  g_index_handle_length = length;
}

namespace {

// Moves every entity still in the old subtree into the new tree with its stored box.
void drain_old_subtree(IndexNode* node) {
  if (!node) return;
  while (!node->head.isNull()) {
    const ObjectId id = node->head;
    EntityCoreRecord record;
    if (!load_record_to_file(id, &record)) {
      // Its links cannot be read to take it off the chain: the chain is let go from here, so
      // that the drain ends (the entities behind it are filed again with the drawing's next
      // filing).
      node->head = node->tail = kNullId;
      break;
    }
    GridBox box = g_index_default_box;
    if (g_index_entity_access.read_box) g_index_entity_access.read_box(id, &box);
    index_entity(&record, id, &box, 0);
    store_record(id, &record);
  }
  drain_old_subtree(node->child[0]);
  drain_old_subtree(node->child[1]);
}

void transplant_leaf(const char* path) {
  IndexNode* old_node = find_node_by_path(g_index_old_root, path);
  if (!old_node || !subtree_has_entities(old_node)) return;
  IndexNode* new_node = find_node_by_path(g_index_root, path);
  if (!new_node) index_fatal(kIndexFatalTransplantMissing);
  ObjectId new_head, new_tail;
  if (subtree_has_entities(new_node)) {
    TR_ASSERT(!new_node->child[0] && !new_node->child[1] && !old_node->child[0] && !old_node->child[1]);
    new_head = new_node->head;
    new_tail = new_node->tail;
  }
  TR_ASSERT(old_node->side == new_node->side);
  IndexNode* old_parent = old_node->parent;
  IndexNode* new_parent = new_node->parent;
  old_parent->child[old_node->side] = nullptr;
  new_parent->child[new_node->side] = old_node;
  old_node->parent = new_parent;
  free_index_subtree(new_node);
  if (new_head.isNull()) return;
  const uint32_t node_self = node_link(old_node);
  EntityCoreRecord old_tail;
  load_chain_links(old_node->tail, &old_tail);
  old_tail.link_a = entity_link(new_head);
  old_tail.flags &= static_cast<uint8_t>(~kIndexLast);
  store_record(old_node->tail, &old_tail);
  EntityCoreRecord head;
  load_chain_links(new_head, &head);
  head.link_b = entity_link(old_node->tail);
  head.flags &= static_cast<uint8_t>(~kIndexFirst);
  store_record(new_head, &head);
  EntityCoreRecord tail;
  load_chain_links(new_tail, &tail);
  tail.link_a = node_self;
  store_record(new_tail, &tail);
  old_node->tail = new_tail;
}

}  // namespace

void finish_index_rebuild() {
  if (!g_index_old_root) return;
  TR_ASSERT(g_index_root != nullptr);
  const bool single = g_index_root->kind == kNodeLeaf || g_index_old_root->kind == kNodeLeaf;
  if (single) {
    // Neither tree has the skeleton leaves to carry over: every entity left behind is placed
    // anew, so that none is lost when the depth setting changed to or from a single leaf.
    drain_old_subtree(g_index_old_root);
  } else {
    for (const char* const* path = g_index_transplant_paths; *path; ++path) transplant_leaf(*path);
    // Entities that the rebuilding walk passed over (a subtree its filters skipped, as model
    // space's in the sheet view) are placed anew rather than left in the old tree.
    drain_old_subtree(g_index_old_root);
  }
  if (subtree_has_entities(g_index_old_root)) index_fatal(kIndexFatalOldTreeNotEmpty);
  free_index_subtree(g_index_old_root);
  g_index_old_root = nullptr;
}

int grid_boxes_disjoint(const GridBox& box, ObjectId id) {
  GridBox entity = g_index_default_box;
  if (g_index_entity_access.read_box) g_index_entity_access.read_box(id, &entity);
  for (int a = 0; a < 3; ++a) {
    if (box.high[a] < entity.low[a] || entity.high[a] < box.low[a]) return 1;
  }
  return 0;
}

GridBox grid_box_from_region(const int32_t region[6]) {
  if (std::memcmp(region, g_default_index_region, sizeof(int32_t) * 6) == 0) return g_index_default_box;
  GridBox box;
  for (int a = 0; a < 3; ++a) {
    box.low[a] = static_cast<uint32_t>(region[a]);
    box.high[a] = static_cast<uint32_t>(region[a + 3]);
  }
  return box;
}

GridBox grid_box_of_world(int sheet, const double min[3], const double max[3]) {
  const Box3 world = {Point3{min[0], min[1], min[2]}, Point3{max[0], max[1], max[2]}};
  int32_t region[6];
  box_to_index_region(sheet ? g_sheet_index_grid : g_model_index_grid, world, region);
  return grid_box_from_region(region);
}

namespace {

bool tree_of_current_drawing() {
  if (!g_index_root) return false;
  if (g_filed_database == g_current_database_impl) return true;
  destroy_index_tree();
  return false;
}

int entity_space(ObjectId id) {
  return g_index_entity_access.in_sheet_space && g_index_entity_access.in_sheet_space(id) ? 1 : 0;
}

GridBox measured_box(ObjectId id, int sheet) {
  double min[3], max[3];
  if (!g_index_entity_access.world_extents || !g_index_entity_access.world_extents(id, min, max))
    return g_index_default_box;
  return grid_box_of_world(sheet, min, max);
}

}  // namespace

namespace {

// Sub-entities and end markers are filed with the entity that owns them, whose box covers them:
// a walk hands out the owner, which is drawn with its parts.
bool is_part_of_sequence(const EntityCoreRecord& record) {
  const int kind = record.flags & kCoreSequenceKindMask;
  return kind == kCoreSequenceSubEntity || kind == kCoreSequenceEndMarker;
}

ObjectId owner_of_part(ObjectId id) {
  const EntityImpl* entity = id.isNull() ? nullptr : entity_of_id(id.entry());
  return entity ? entity->ownerId() : kNullId;
}

}  // namespace

void file_drawing_entities() {
  // The entities the old tree of this drawing filed. Their links name its slots and nodes,
  // which are given out anew: one that the filing below does not reach (an undo took it out of
  // its list) has them cleared here, or it would enter the new tree as if it lay in a chain.
  std::vector<ObjectId> earlier;
  if (g_index_root && g_filed_database == g_current_database_impl)
    earlier.assign(g_slot_entities.begin() + 1, g_slot_entities.end());
  destroy_index_tree();
  g_slot_of_entity.clear();
  g_slot_entities.assign(1, kNullId);
  g_slot_boxes.assign(1, g_index_default_box);
  struct Measured {
    ObjectId id;
    int sheet;
    int known;
    double min[3], max[3];
  };
  std::vector<Measured> entities;
  SpaceSettings* spaces[2] = {&g_model_space, &g_sheet_space};
  bool measured_space[2] = {false, false};
  Point3 low[2], high[2];
  std::vector<ObjectId> drawing;
  if (g_index_entity_access.space_entities) {
    std::vector<ObjectId> one;
    for (int s = 0; s < 2; ++s) {
      g_index_entity_access.space_entities(s, &one);
      drawing.insert(drawing.end(), one.begin(), one.end());
    }
  } else if (g_index_entity_access.entity_after) {
    for (ObjectId e = g_index_entity_access.entity_after(kNullId); !e.isNull(); e = g_index_entity_access.entity_after(e))
      drawing.push_back(e);
  }
  {
    for (ObjectId e : drawing) {
      Measured m{e, entity_space(e), 0, {}, {}};
      m.known = g_index_entity_access.world_extents && g_index_entity_access.world_extents(e, m.min, m.max);
      EntityCoreRecord record;
      if (!load_record_to_file(e, &record)) continue;  // unreadable: neither measured nor filed
      if (m.known && !(record.flags & kCoreErased)) {
        const int s = m.sheet;
        if (!measured_space[s]) {
          low[s] = Point3{m.min[0], m.min[1], m.min[2]};
          high[s] = Point3{m.max[0], m.max[1], m.max[2]};
          measured_space[s] = true;
        }
        low[s] = Point3{std::min(low[s].x, m.min[0]), std::min(low[s].y, m.min[1]), std::min(low[s].z, m.min[2])};
        high[s] = Point3{std::max(high[s].x, m.max[0]), std::max(high[s].y, m.max[1]), std::max(high[s].z, m.max[2])};
      }
      entities.push_back(m);
    }
  }
  // The frames cover what the drawing holds now (and its limits), with room to grow. The
  // drawing's recorded extents are left as they are: only the frames take the measured ones.
  for (int s = 0; s < 2; ++s) {
    const Point3 kept_min = spaces[s]->extents_min, kept_max = spaces[s]->extents_max;
    if (measured_space[s]) {
      spaces[s]->extents_min = low[s];
      spaces[s]->extents_max = high[s];
    }
    update_space_extents(s);
    spaces[s]->extents_min = kept_min;
    spaces[s]->extents_max = kept_max;
  }
  build_index_tree();
  g_filed_database = g_current_database_impl;
  g_owed_filing_database = nullptr;
  for (const Measured& m : entities) {
    EntityCoreRecord record;
    if (!load_record_to_file(m.id, &record) || is_part_of_sequence(record)) continue;
    record.flags &= static_cast<uint8_t>(~(kIndexFirst | kIndexLast));
    record.link_a = record.link_b = 0;
    const GridBox box = m.known ? grid_box_of_world(m.sheet, m.min, m.max) : g_index_default_box;
    if (g_index_entity_access.write_box) g_index_entity_access.write_box(m.id, &box);
    index_entity(&record, m.id, &box, 0);
    store_record(m.id, &record);
  }
  for (ObjectId e : earlier) {
    if (g_slot_of_entity.contains(e.entry())) continue;
    EntityCoreRecord record;
    if (!g_index_entity_access.load || g_index_entity_access.load(e, &record).isNull()) continue;
    record.flags &= static_cast<uint8_t>(~(kIndexFirst | kIndexLast));
    record.link_a = record.link_b = 0;
    store_record(e, &record);
    // Known but in no chain: its display positions are still forgotten with the others'.
    entity_link(e);
  }
}

void owe_drawing_filing() {
  // A tree of this drawing is kept as it is; one left from another drawing goes now, so that
  // no walk reads it before the filing.
  if (tree_of_current_drawing()) return;
  g_owed_filing_database = g_current_database_impl;
}

int drawing_filing_owed() {
  return g_owed_filing_database && g_owed_filing_database == g_current_database_impl ? 1 : 0;
}

void file_owed_drawing() {
  if (!drawing_filing_owed()) return;
  g_owed_filing_database = nullptr;
  if (g_index_root && g_filed_database == g_current_database_impl) return;
  // Filing loads nearly every object of the drawing: it reads the drawing file's copy in memory.
  FileImageReading image(g_current_database_impl);
  file_drawing_entities();
}

void cancel_owed_filing() { g_owed_filing_database = nullptr; }

void forget_filed_display_positions(ViewportRecord* views) {
  if (!views || !g_index_entity_access.forget_display || !g_index_root) return;
  // The slots of a tree filed for another drawing name that drawing's entities.
  if (g_filed_database != g_current_database_impl) return;
  for (size_t slot = 1; slot < g_slot_entities.size(); ++slot)
    g_index_entity_access.forget_display(g_slot_entities[slot], views);
}

namespace {

// Files the entity (a part of a sequence: its owner) with its measured box; true when the
// record stored is the entity's own, in *stored.
bool file_entity(ObjectId id, EntityCoreRecord* stored) {
  if (!tree_of_current_drawing() || id.isNull()) return false;
  EntityCoreRecord& record = *stored;
  int sheet = 0, measured = 0;
  double min[3], max[3];
  bool own = true;
  if (g_index_entity_access.load_measured) {
    ++g_index_records_loaded;
    if (g_index_entity_access.load_measured(id, &record, &sheet, &measured, min, max).isNull()) return false;
  } else if (!load_record_to_file(id, &record)) {
    return false;
  }
  const bool part = is_part_of_sequence(record);
  if (part) {
    own = false;
    id = owner_of_part(id);
    if (id.isNull() || !load_record_to_file(id, &record) || is_part_of_sequence(record)) return false;
  }
  GridBox box = g_index_default_box;
  // The space the one open read serves the classification too; an owner filed for its part is
  // asked for its own.
  int known_sheet = -1;
  if (g_index_entity_access.load_measured && !part) {
    if (measured) box = grid_box_of_world(sheet, min, max);
    known_sheet = sheet;
  } else {
    box = measured_box(id, entity_space(id));
  }
  if (g_index_entity_access.write_box) g_index_entity_access.write_box(id, &box);
  index_entity_in_space(&record, id, &box, 0, known_sheet);
  store_record(id, &record);
  return own;
}

}  // namespace

void file_entity_by_id(ObjectId id) {
  EntityCoreRecord record;
  file_entity(id, &record);
}

void file_current_entity() {
  if (!tree_of_current_drawing() || !g_current_entity.object) return;
  const ObjectId id = current_entity_id();
  if (id.isNull()) return;
  // A part of a sequence files its owner; its own record keeps no index links.
  if ((g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceSubEntity ||
      (g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceEndMarker) {
    file_entity_by_id(id);
    return;
  }
  // The current entity's own record buffer stays as its holder keeps it; the links go through
  // a copy: the record the filing stored, read from the entity itself, so that the erased bit
  // is the entity's own. The links come back as a load after the store gives them.
  EntityCoreRecord fresh;
  if (file_entity(id, &fresh)) {
    fresh.link_a &= ~1u;
    fresh.link_b &= ~1u;
  } else {
    load_record(id, &fresh);
  }
  g_current_entity_core.flags = static_cast<uint8_t>((g_current_entity_core.flags & ~(kIndexFirst | kIndexLast)) |
                                                     (fresh.flags & (kIndexFirst | kIndexLast)));
  g_current_entity_core.link_a = fresh.link_a;
  g_current_entity_core.link_b = fresh.link_b;
}

void reset_spatial_index_state() {
  // Nodes are freed through the table so that a tree left by a failed test goes too.
  for (IndexNode* node : g_nodes_by_number) delete node;
  g_nodes_by_number.assign(1, nullptr);
  g_free_node_numbers.clear();
  g_slot_of_entity = SlotMap{};
  g_slot_entities.assign(1, kNullId);
  g_slot_boxes.assign(1, g_index_default_box);
  g_index_root = g_index_old_root = nullptr;
  g_index_entity_access = bridge_access();
  g_index_depth_model = g_index_depth_sheet = 0;
  g_index_planar = 0;
  g_index_rebuild_requested = 0;
  g_index_handle_length = 1;
  g_index_node_count = 0;
  g_index_node_limit = kDefaultNodeLimit;
  g_index_depth_setting = 3020;
  g_index_records_loaded = g_index_records_stored = 0;
  g_node_limit_noticed = g_node_memory_noticed = 0;
  g_node_memory_text = nullptr;
  g_filed_database = nullptr;
  g_owed_filing_database = nullptr;
}
TR_REGISTER_STATE_RESET(reset_spatial_index_state, kResetRankProgram);

}  // namespace tracery
