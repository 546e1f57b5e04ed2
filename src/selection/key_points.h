#pragma once
// Key points of selected objects: the characteristic points of each entity (ends, midpoints,
// centres, quadrants, insertion and alignment points, vertices, definition points, corners),
// each with a flag bit naming the kind of point, kept in one three-dimensional k-d tree shared by
// every entity so that coincident points of different entities form one node (one marker) with
// a record per entity. The markers are small squares on the screen: filled while the node is
// selected, an outline while unselected. The drag-edit modes ask which nodes are selected, which
// entities own them and where an entity's points lie.
//
// Positions are world points. A node's records name the owner (the top-level entity whose key
// points they are) and the point entity (the entity the point belongs to: the entity itself, a
// vertex, an attribute) and the viewports in which the record applies.
#include <cstdint>
#include <vector>

#include "foundation/disk_list.h"
#include "foundation/linked_lists.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

// Flag bits of a record.
inline constexpr uint32_t kKeyPointCentre = 0x1;
inline constexpr uint32_t kKeyPointStart = 0x2;
inline constexpr uint32_t kKeyPointEnd = 0x4;
inline constexpr uint32_t kKeyPointCorner3 = 0x8;
inline constexpr uint32_t kKeyPointCorner4 = 0x10;
inline constexpr uint32_t kKeyPointInsertion = 0x20;
inline constexpr uint32_t kKeyPointAlignment = 0x40;
inline constexpr uint32_t kKeyPointMidpoint = 0x80;
inline constexpr uint32_t kKeyPointPosition = 0x100;
inline constexpr uint32_t kKeyPointDef1 = 0x100;
inline constexpr uint32_t kKeyPointDef2 = 0x200;
inline constexpr uint32_t kKeyPointDef3 = 0x400;
inline constexpr uint32_t kKeyPointDef4 = 0x800;
inline constexpr uint32_t kKeyPointTextPoint = 0x1000;
inline constexpr uint32_t kKeyPointArcPoint = 0x2000;
inline constexpr uint32_t kKeyPointQuadrantX = 0x4000;
inline constexpr uint32_t kKeyPointQuadrantY = 0x8000;
inline constexpr uint32_t kKeyPointQuadrantMinusX = 0x10000;
inline constexpr uint32_t kKeyPointQuadrantMinusY = 0x20000;
inline constexpr uint32_t kKeyPointRaised = 0x40000000;  // the copy raised by the entity's thickness
// Entities that answer their own points (measurement annotations, entities of the object
// model): the flag of a point is not a bit but its grip index plus this.
inline constexpr uint32_t kFirstOwnKeyPoint = 2;

// Node states.
inline constexpr int16_t kKeySelected = 1;
inline constexpr int16_t kKeyUnselected = 2;

struct KeyPointRecord {
  KeyPointRecord* next = nullptr;  // next record of the same node
  ViewportSet* viewports = nullptr;
  int16_t kind = 1;
  ObjectId owner;
  ObjectId point_entity;
  uint32_t flags = 0;
};

struct KeyPointNode {
  KeyPointRecord* first = nullptr;
  Point3 position{};
  int16_t state = kKeyUnselected;
  int16_t deleted = 0;
  KeyPointNode* parent = nullptr;
  KeyPointNode* lower = nullptr;
  KeyPointNode* upper = nullptr;
  int16_t axis = 0;
  int32_t quantized[3] = {};
};

extern KeyPointNode* g_key_point_tree;
// Settings. g_key_points_enabled: key points are shown for pre-selected objects (on unless a
// drafter turns them off).
extern int16_t g_key_points_enabled;
extern int16_t g_key_points_in_blocks;
extern int16_t g_key_point_unselected_colour;
extern int16_t g_key_point_selected_colour;
extern int16_t g_key_point_size;  // marker half size in pixels; below 1 the pick-box size

// ---- The tree -----------------------------------------------------------------------------

// The quantized coordinates of a world point over the current space's extents; all three 0
// when any axis lies outside them.
void quantize_key_point(const Point3& point, int32_t out[3]);
void kd_tree_insert(KeyPointNode* node);
// An inclusive box of quantized coordinates.
struct KeyPointBox {
  int32_t min[3];
  int32_t max[3];
};
// Depth-first over the nodes inside the box (null box: every node); null at the end.
KeyPointNode* kd_tree_first_in_box(const KeyPointBox* box);
KeyPointNode* kd_tree_next_in_box(KeyPointNode* node, const KeyPointBox* box);
// Frees the nodes left without records that have no children, walking up to parents emptied
// by it; the count freed.
int kd_tree_free_empty_nodes();
// Re-inserts every node (after the extents changed).
void rebuild_key_point_tree();

// ---- Adding and removing ------------------------------------------------------------------

// What the records of one entity's points share while they are added.
struct TransformMatrix;

struct KeyPointContext {
  ObjectId owner;
  ObjectId point_entity;
  ViewportSet* viewports = nullptr;
  int raised = 0;         // the entity has a thickness: each point is added raised too
  Vector3 raise{};        // extrusion times thickness
  // Inside a block reference's walk: the reference's placement of its block's coordinates in
  // the world (null outside), and how many references deep the walk stands.
  const TransformMatrix* placement = nullptr;
  int block_depth = 0;
};

// A record for the point, inserted at its node; with the context's thickness a second record
// at the raised point.
void add_key_point(const KeyPointContext& context, const Point3& world, uint32_t flags);
KeyPointRecord* new_key_point_record(const KeyPointContext& context, ObjectId point_entity, uint32_t flags);
// Links the record first in the node at the point (made when none is there), drawing the
// node's marker in the viewports of the record where the node had no record yet.
KeyPointNode* insert_key_point(KeyPointRecord* record, const Point3& world);

// The key points of one entity (made current and closed again): 1, or 0 when the user broke off
// (its key points are then removed). An erased entity, or one of the other space, has none.
int key_points_of_entity(ObjectId id);
int compute_key_points(ObjectId id);
// Every member of the list: 1, or 0 after removing the key points of all members.
int key_points_of_selection(TempList* list);
// Removes the records of the owner (all records for a null id), erasing markers no longer
// backed in a viewport; emptied nodes are freed.
void remove_key_points(ObjectId owner);
void remove_key_points_of_list(TempList* list);
void drop_viewport_from_key_points(ViewportRecord* viewport);

// ---- Markers ------------------------------------------------------------------------------

// The pixel of a world point in the current viewport, clamped to it: 0, or -1 when the point is
// not on the viewport.
int world_to_viewport_pixel_clipped(const Point3& world, int* x, int* y);
// Draws (draw 1) or erases (0) the node's marker in the current viewport in the state.
void draw_key_point_marker(KeyPointNode* node, int draw, int16_t state);
// The node whose marker lies under the point (normal frame) in the current viewport: the
// nearest in the display plane, or null.
KeyPointNode* key_point_marker_size(const Point3& point);
void redraw_key_points(int draw);
void redraw_key_points_in_all_views(int draw);

// ---- States -------------------------------------------------------------------------------

void set_key_point_state(KeyPointNode* node, int draw, int16_t state);
void toggle_key_point_state(KeyPointNode* node);
void select_key_point(KeyPointNode* node);
void unselect_all_key_points();
// Unselects each selected node all of whose records' owners are in the list (or are the entity).
void unselect_key_points_of_list(TempList* list);
void unselect_key_points_of_entity(ObjectId owner);

// ---- Queries ------------------------------------------------------------------------------

int key_point_is_selected(const KeyPointNode* node);
// 1 when a record of the node has its owner in the list.
int key_point_node_in_list(const KeyPointNode* node, const std::vector<ObjectId>& list);
// 1 when a selected node has a record whose owner is in the list.
int selected_key_point_in_list(const std::vector<ObjectId>& list);
// Appends the owners of selected nodes (or of one node) that the list lacks; 1 when any was.
int add_selected_key_point_owners(std::vector<ObjectId>* list);
int add_key_point_node_owners(std::vector<ObjectId>* list, const KeyPointNode* node);
// The number of selected records of the point entity, and the flags of the index-th one.
int count_selected_key_points_of_entity(ObjectId point_entity, int index, uint32_t* flags);
// The union of the flags of the selected records of the point entity.
uint32_t selected_key_point_flags_of_entity(ObjectId point_entity);
// The position of the point entity's record with exactly these flags (selected or not): 1, or 0
// when it has none.
int find_selected_key_point(Point3* out, ObjectId point_entity, uint32_t flags);
// 1 when a selected node lies at the world point.
int selected_key_point_at(const Point3& world);
int entity_has_key_points(ObjectId point_entity);
// Every node, for the tests and the listing: depth-first.
std::vector<const KeyPointNode*> key_point_nodes();

void reset_key_points_state();

}  // namespace tracery
