#pragma once
// The spatial index of entities: an in-memory binary tree over every indexed entity of the
// current drawing. Its top levels are a fixed skeleton that sorts entities by four
// classification bits (pending, sheet space, frozen layer, erased); below it each space has a
// k-d tree that halves the index grid along the axes in turn. Nodes hold only the two ends of a
// chain that runs through the previous and next link fields of the entities' own core records.
//
// Link values are 32-bit: 0 is null; an entity is named by its slot (a number the index gives
// it when first placed) and a node by its node number, each shifted left by one (the low bit
// carries the end mark when stored). The first/last flag bits of the record tell which link
// names the node. Entities are reached through g_index_entity_access, so that the index runs
// on the bridge's entities in the program and on plain records in tests.
#include <cstdint>
#include <vector>

#include "foundation/entity_record.h"
#include "platform/object_id.h"
#include "foundation/spatial_index_view_state.h"

namespace tracery {

struct ViewportRecord;

inline constexpr uint8_t kNodeAxisX = 0;
inline constexpr uint8_t kNodeAxisZ = 2;
inline constexpr uint8_t kNodeClassFirst = 3;  // kinds 3..6 split on classification bit kind - 3
inline constexpr uint8_t kNodeLeaf = 7;
inline constexpr uint8_t kUndecided = 3;

// Flag-byte bits used by the index (the sequence kind is in bits 0..1).
inline constexpr uint8_t kIndexFirst = kCoreLinkBBit;  // the previous link is the node
inline constexpr uint8_t kIndexLast = kCoreLinkABit;   // the next link is the node
inline constexpr uint8_t kIndexCornerTest = kCoreIndexFlag;
inline constexpr uint8_t kIndexKeepLayerOff = kCoreDisplayFlag;

inline constexpr uint32_t kReservedBandSplit = 0xFFFFFFFCu;
inline constexpr int kSkeletonDepth = 5;  // nodes at this depth or above are never freed

struct IndexNode {
  ObjectId tail;
  ObjectId head;
  IndexNode* parent = nullptr;
  IndexNode* child[2] = {nullptr, nullptr};
  uint8_t axes = 1;
  uint8_t side = 0;
  int8_t depth = 0;
  uint8_t kind = kNodeLeaf;
  uint32_t low[3] = {};
  uint32_t high[3] = {};
  uint8_t decided[4] = {kUndecided, kUndecided, kUndecided, kUndecided};
  uint32_t split = 0;
  uint32_t number = 0;  // the node's link value is number << 1
};

// How the index reaches entities. load fills a core record (returns the id, null when there is
// no such entity); store_links writes the record's links and flag bits back.
struct IndexEntityAccess {
  ObjectId (*load)(ObjectId id, EntityCoreRecord* record) = nullptr;
  void (*store_links)(ObjectId id, const EntityCoreRecord* record) = nullptr;
  void (*handle_of)(ObjectId id, uint8_t out[8]) = nullptr;      // most significant byte first
  ObjectId (*id_from_handle)(const uint8_t handle[8]) = nullptr;  // null when it names none
  int (*in_sheet_space)(ObjectId id) = nullptr;
  void (*read_box)(ObjectId id, GridBox* box) = nullptr;         // the stored grid box
  void (*write_box)(ObjectId id, const GridBox* box) = nullptr;
  int16_t (*layer_colour)(int16_t layer) = nullptr;              // kLayerFrozenMarker when frozen
  // The entity's world extents from its geometry: 1, or 0 when it has none.
  int (*world_extents)(ObjectId id, double min[3], double max[3]) = nullptr;
  // What load, in_sheet_space and world_extents give, the entity opened once for the three: the
  // id as load returns it, *sheet as in_sheet_space and *measured as world_extents return (for
  // a part of a sequence *sheet is 0: its owner is filed). Null when the three are to be called.
  ObjectId (*load_measured)(ObjectId id, EntityCoreRecord* record, int* sheet, int* measured, double min[3],
                            double max[3]) = nullptr;
  // The index links of an entity of a chain (its flags with the link bits and the index flag,
  // link_a and link_b), as load gives them: all that storing the links back uses. Null: load.
  void (*load_links)(ObjectId id, EntityCoreRecord* record) = nullptr;
  // The entities of the current drawing in database order (erased ones too): the first after
  // null, then the one after each; null at the end.
  ObjectId (*entity_after)(ObjectId id) = nullptr;
  // The top-level entities of one space (0 model, 1 sheet) in its list order, erased ones too.
  // Filing reads the drawing through it when it is set: the order over both spaces that
  // entity_after follows comes from the entities' display links, which entities read from a
  // file or appended without being drawn do not have yet.
  void (*space_entities)(int sheet, std::vector<ObjectId>* out) = nullptr;
  // Forgets the entity's positions in the display files of the views (linked by next_work).
  void (*forget_display)(ObjectId id, ViewportRecord* views) = nullptr;
  // Reads the entity's record as load does, with its layer index, and its space (1 sheet) from
  // the entity in memory without opening it: 1 only for an entity whose drawn geometry lies
  // inside its filed box (a walk may then take it with a node it knows to be inside a region),
  // else 0 and nothing read (load it).
  int (*peek)(ObjectId id, EntityCoreRecord* record, int* sheet) = nullptr;
  // The handle handle_of gives, as one number (the bytes most significant first).
  uint64_t (*handle_value)(ObjectId id) = nullptr;
  // The entities of space_entities one at a time: the first after null, then the one after
  // each; null at the end. A walk that reads each entity as it steps finds it still in the cache.
  ObjectId (*space_entity_after)(int sheet, ObjectId id) = nullptr;
  // For a walk over a space's list: what peek reads (the same return), the handle as
  // handle_value gives it and the entity after it as space_entity_after gives it, the entity
  // found once for the three.
  int (*peek_listed)(int sheet, ObjectId id, EntityCoreRecord* record, int* in_sheet, uint64_t* handle,
                     ObjectId* next) = nullptr;
};
extern IndexEntityAccess g_index_entity_access;
inline constexpr int16_t kLayerFrozenMarker = static_cast<int16_t>(0x8044);

extern const GridBox g_index_default_box;
extern IndexNode* g_index_root;
extern IndexNode* g_index_old_root;
extern int16_t g_index_depth_model;
extern int16_t g_index_depth_sheet;
extern int g_index_planar;
extern int g_index_rebuild_requested;
extern int g_index_handle_length;
extern int g_index_node_count;
extern int g_index_node_limit;
extern int16_t g_index_depth_setting;
// Skeleton leaves carried whole from the old tree to the new one by a rebuild (null ended).
extern const char* const g_index_transplant_paths[];

// Fatal error numbers of the index and its walks.
inline constexpr int kIndexFatalChildOfLeaf = 1;
inline constexpr int kIndexFatalNoEntityForHandle = 2;
inline constexpr int kIndexFatalTransplantMissing = 4;
inline constexpr int kIndexFatalOldTreeNotEmpty = 6;

void read_index_depth_setting();
void build_index_tree();
void destroy_index_tree();
int index_is_single_leaf();

void index_entity(EntityCoreRecord* record, ObjectId id, const GridBox* box, int pending);
void index_insert_entity(EntityCoreRecord* record, ObjectId id);
void index_entity_pending(EntityCoreRecord* record, ObjectId id);
void index_entity_by_id(ObjectId id);
// The current entity (g_current_entity_core), placed and its links stored.
void index_current_entity();
void reindex_current_entity();
void reindex_entity_by_id(ObjectId id);
// Places the entity with a grid box (stored with the entity through the access).
void index_entity_with_box(EntityCoreRecord* record, ObjectId id, const GridBox& box);
void unindex_entity(EntityCoreRecord* record, ObjectId id);

// ---- Filing the drawing ---------------------------------------------------------------------
// The drawing's entities are filed with the grid boxes of their geometry. file_drawing_entities
// builds the index anew: the extents of each space are measured, the index frames recomputed
// from them (update_space_extents) and every entity placed with its box; links left in the
// entities by an earlier tree are cleared first. Between two filings, an entity that is added,
// changed, moved, erased or restored is placed again with file_entity_by_id or
// file_current_entity; an entity outside the frames gets the default box, which every walk
// still hands out (only less selectively).
void file_drawing_entities();
// A drawing just opened owes its filing until a walk, a pick or a rebuild of the views first
// needs the index (the first drawing of the views, when there is a screen), so that a session
// that never walks it never files every entity. owe_drawing_filing marks it owed for the current drawing;
// file_owed_drawing files it then (nothing when the current drawing owes none or is filed);
// cancel_owed_filing forgets it (the drawing goes).
void owe_drawing_filing();
void file_owed_drawing();
void cancel_owed_filing();
int drawing_filing_owed();
void file_entity_by_id(ObjectId id);
void file_current_entity();
// The grid box of a world box in the frame of a space (0 model, 1 sheet).
GridBox grid_box_of_world(int sheet, const double min[3], const double max[3]);
// Every entity the index knows of (filed now, or filed by an earlier tree of this drawing and
// since taken out of its list) forgets its positions in the display files of the views: a
// rebuild that starts their files anew calls it, so that no entity it does not draw again (one
// erased, out of every view, or no longer in the drawing's list) keeps a position into the old
// records.
void forget_filed_display_positions(ViewportRecord* views);

// The classification word of an entity: bit 0 pending, 1 sheet space, 2 frozen layer, 3 erased.
unsigned index_classification(const EntityCoreRecord& record, ObjectId id, int pending);
int layer_is_frozen(int16_t layer);
IndexNode* find_index_node(const GridBox& box, unsigned classification);
IndexNode* find_node_by_path(IndexNode* start, const char* path);
// The node that holds an entity now (through its chain), or null.
IndexNode* node_of_entity(const EntityCoreRecord& record);

void request_index_rebuild(int flag);
void reset_node_limit_notice();
int subtree_has_entities(const IndexNode* node);
int grid_boxes_disjoint(const GridBox& box, ObjectId id);
// The grid box of an int32 index region (the whole-grid region gives the default box).
GridBox grid_box_from_region(const int32_t region[6]);

// Internal services of the walks.
IndexNode* node_by_link(uint32_t link);
ObjectId entity_by_link(uint32_t link);
void start_index_rebuild();
void finish_index_rebuild();
void free_index_subtree(IndexNode* node);
// Records loaded and stored by the index since the last reset (moves touch at most three).
extern long g_index_records_loaded;
extern long g_index_records_stored;

void reset_spatial_index_state();

}  // namespace tracery
