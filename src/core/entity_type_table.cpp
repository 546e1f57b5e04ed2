/*
 * Builds the run-time entity type table from the compile-time lists, names the types and moves the
 * current entity by walking its list. A start-up object and the registered reset fill the table
 * through one function, so it holds built-in names until build_entity_type_names replaces them
 * from the message catalogue. translate_current_entity chooses between the world offset and the
 * offset in the entity's own frame, then applies it to the type's point items.
 */
#include "core/entity_type_table.h"

#include <type_traits>

#include "appinterface/selection_filter.h"
#include "core/entity_item_lists.h"
#include "foundation/base_services.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

// The field tables hold member offsets.
static_assert(std::is_standard_layout_v<EntityRecord>);

double& entity_companion_field(EntityRecord& r, int index) {
  switch (index) {
    case 0: return r.start_width;
    case 1: return r.end_width;
    default: TR_ASSERT(index == 2); return r.vertex_start_width;
  }
}

namespace {

using namespace entity_item_lists;

// Counts the items that need a presence bit. Through the assertions below, a tested list with too
// many of them, or without its end item, stops the build.
constexpr int optional_items(const EntityItem* items) {
  int n = 0;
  for (; items->op != kOpEnd; ++items)
    if (items->presence != kPresentAlways) ++n;
  return n;
}
constexpr int item_count(const EntityItem* items) {
  int n = 0;
  for (; items->op != kOpEnd; ++items) ++n;
  return n;
}
static_assert(item_count(kDimensionItems) <= kMaxEntityItems);
static_assert(item_count(kAttributeDefinitionItems) <= kMaxEntityItems);
static_assert(optional_items(kDimensionItems) <= 16);
static_assert(optional_items(kAttributeDefinitionItems) <= 16);
static_assert(optional_items(kVertexItems) <= 14);

constexpr const char* kTypeNames[kEntityTypeCount] = {
    "no entity", "line", "point", "circle", "shape", "unused 5", "unused 6", "text", "arc",
    "width band", "shape command", "filled quad", "block begin", "block end", "block reference",
    "attribute definition", "attribute", "sequence end", "jump", "polyline", "vertex", "line",
    "3D face", "dimension", "viewport", "unused 25", "object",
};

}  // namespace

EntityTypeRow g_entity_type_table[kEntityTypeCount];
Vector3 g_entity_offset{0.0, 0.0, 0.0};
int16_t g_entity_offset_active = 0;
TranslateObjectHook g_translate_object_hook = nullptr;

void reset_entity_type_table_state() {
  // A list that begins with the end item, such as kNoItems, becomes null here, so walkers test the
  // pointer first. Message ids are the type number plus 1: type 3 has id 4.
  for (int t = 0; t < kEntityTypeCount; ++t)
    g_entity_type_table[t] = EntityTypeRow{kTypeNames[t], kItemsOfType[t]->op == kOpEnd ? nullptr : kItemsOfType[t], t + 1};
  g_entity_offset = Vector3{0.0, 0.0, 0.0};
  g_entity_offset_active = 0;
  g_translate_object_hook = nullptr;
}
TR_REGISTER_STATE_RESET(reset_entity_type_table_state, kResetRankProgram)

namespace {
// The table is usable before the first reset (at static start-up).
struct TableStart {
  TableStart() { reset_entity_type_table_state(); }
} g_table_start;
}  // namespace

const char* entity_type_name(int type) {
  if (type < 0) type = -type;
  if (type >= kEntityTypeCount) return "?";
  return g_entity_type_table[type].name;
}

void build_entity_type_names() {
  for (int t = 0; t < kEntityTypeCount; ++t) {
    const char* text = lookup_message(kEntityTypeMessageGroup, g_entity_type_table[t].name_message);
    // A null or empty message keeps the built-in name. The table stores the pointer, so the
    // catalogue text has to stay in memory while the name is in use.
    if (text && *text) g_entity_type_table[t].name = text;
  }
  // The filters that applications send name entity types by these names.
  set_filter_type_namer(entity_type_name);
}

void translate_point_item(int index) {
  Point3& p = entity_point_field(g_current_entity, index);
  p.x += g_entity_offset.x;
  p.y += g_entity_offset.y;
  p.z += g_entity_offset.z;
}

void translate_current_entity() {
  if (g_entity_offset_active <= 0) return;
  EntityRecord& e = g_current_entity;
  const int type = e.type < 0 ? -e.type : e.type;
  if (type == kCoreObjectOnly) {
    if (g_translate_object_hook) g_translate_object_hook(g_entity_offset);
    return;
  }
  const bool vertex_in_world = type == kCoreVertex && e.vertex_flags >= 0x20;
  // These types take the offset in world coordinates; the others hold their 2D points relative to
  // the extrusion and need it converted first.
  const bool frame_type = !(type == kCoreLine || type == kCorePoint || type == kCoreOldLine ||
                            type == kCoreFace3d || vertex_in_world);
  Vector3 offset = g_entity_offset;
  if (frame_type) {
    TransformMatrix to_frame;
    world_to_normal_frame_matrix(to_frame, e.extrusion);
    Point3 moved;
    transform_point(moved, Point3{offset.x, offset.y, offset.z}, to_frame, 0);
    offset = Vector3{moved.x, moved.y, moved.z};
  }
  const EntityItem* items = entity_type_items(type);
  for (; items && items->op != kOpEnd; ++items) {
    if (items->op == kOpPoint2d) {
      Point3& p = entity_point_field(e, items->field);
      p.x += offset.x;
      p.y += offset.y;
    } else if (items->op == kOpPoint3d) {
      // A vertex with flags 0x01, for example, lies in the extrusion's frame: it takes x and y of
      // the converted offset here and the z part through the elevation below. The other branch
      // adds the whole world offset.
      if (type == kCoreVertex && !(e.vertex_flags & 0x60)) {
        Point3& p = entity_point_field(e, items->field);
        p.x += offset.x;
        p.y += offset.y;
      } else {
        translate_point_item(items->field);
      }
    }
  }
  if (frame_type) e.elevation += offset.z;
}

}  // namespace tracery
