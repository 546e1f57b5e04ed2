/*
 * Finds the block that stands for an arrowhead name and builds the built-in ones on demand. A name
 * check first looks for an existing block, then for a built-in kind, and only then has
 * define_builtin_arrow_block add a table record and fill it entity by entity. Each entity is
 * prepared in the shared current-entity record and stored by append_current_to_block, which is why
 * the append target and pending block record have to be set before the first append and cleared
 * after the last.
 */
#include "annotation/arrow_blocks.h"

#include <cstring>

#include "annotation/dimension_work.h"
#include "bridge/entity_append.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "platform/memory_services.h"
#include "model/objects/current_database.h"
#include "model/objects/header_variables.h"
#include "model/values/core_record_services.h"
#include "platform/reports.h"
#include "platform/runtime_objects.h"

namespace tracery {

namespace {

constexpr double kSixth = 0.16666666666666666;

// The index of the live block of the name, or -1.
int find_block(const char* name) {
  ObjectId* table = current_table_id(kTableKindBlock);
  if (!table || !name || !*name) return -1;
  CoreBlockRecord record;
  // Only the index matters here; the record is a scratch buffer for the lookup. Index 0 counts as
  // found, so callers test for >= 0.
  return find_table_record(table, name, &record);
}

// Begins an entity of the block at unit size: layer 0, by block, flat, world Z.
void begin_block_entity(int16_t type) {
  // The record is reused, not cleared: fields not set here keep the values of the entity before,
  // so each append function must set all the geometry its type needs.
  EntityRecord& e = g_current_entity;
  e.type = type;
  e.follow_flag = 0;
  e.visibility = 0;
  e.sheet_space = 0;
  e.linetype_scale = 1.0;
  if (e.extended_data) {
    // The record owns its extended data, so the old object is deleted before the pointer is
    // dropped and does not reach the new entity.
    delete_runtime_object(e.extended_data);
    e.extended_data = nullptr;
  }
  e.extended_data_flags = 0;
  e.layer = 0;
  e.colour = kColourByBlock;
  e.linetype = kLinetypeByBlock;
  e.thickness = 0.0;
  e.elevation = 0.0;
  e.extrusion = Vector3{0.0, 0.0, 1.0};
}

bool append_line(double x1, double y1, double x2, double y2) {
  begin_block_entity(kCoreLine);
  g_current_entity.point1 = Point3{x1, y1, 0.0};
  g_current_entity.point2 = Point3{x2, y2, 0.0};
  return append_current_to_block(0) == 0;
}

bool append_circle(double radius) {
  begin_block_entity(kCoreCircle);
  g_current_entity.centre = Point3{0.0, 0.0, 0.0};
  g_current_entity.radius = radius;
  return append_current_to_block(0) == 0;
}

// A closed polyline of width 0.5 over two half-circle segments: a filled disc of radius 0.5.
bool append_disc() {
  begin_block_entity(kCorePolyline);
  EntityRecord& e = g_current_entity;
  e.polyline_flags = 1;
  for (int16_t& w : e.mesh_counts) w = 0;
  for (int16_t& w : e.mesh_densities) w = 0;
  e.fit_type = 0;
  e.start_width = e.end_width = 0.5;
  // Set after begin_block_entity, which clears it: vertices follow this polyline and a sequence
  // end must close them.
  e.follow_flag = 1;
  if (append_current_to_block(0) != 0) return false;
  // The vertices lie 0.25 either side of the origin and a bulge of 1 makes each segment a half
  // circle, so the centre line has radius 0.25. A width of 0.5 reaches 0.25 to each side of it and
  // covers radius 0 to 0.5.
  for (double x : {-0.25, 0.25}) {
    begin_block_entity(kCoreVertex);
    g_current_entity.point2 = Point3{x, 0.0, 0.0};
    g_current_entity.vertex_start_width = g_current_entity.vertex_end_width = 0.5;
    g_current_entity.bulge = 1.0;
    g_current_entity.vertex_flags = 0;
    if (append_current_to_block(0) != 0) return false;
  }
  begin_block_entity(kCoreSequenceEnd);
  return append_current_to_block(0) == 0;
}

// Shapes that fill radius 0.5 get a tail from -0.5 to -1, so that they join a dimension line which
// stops one unit from the tip. The && chains stop at the first append that fails, and a kind
// without a case counts as failure.
bool append_kind_entities(int kind) {
  switch (kind) {
    case 3: return append_disc() && append_line(-0.5, 0.0, -1.0, 0.0);
    case 6: return append_circle(0.5) && append_line(-0.5, 0.0, -1.0, 0.0);
    case 7: return append_circle(0.5) && append_circle(0.25) && append_line(-0.5, 0.0, -1.0, 0.0);
    case 8:
      return append_line(-1.0, kSixth, 0.0, 0.0) && append_line(0.0, 0.0, -1.0, -kSixth) &&
             append_line(0.0, 0.0, -1.0, 0.0);
    case 12:
      return append_line(-0.5, 0.5, 0.0, 0.0) && append_line(0.0, 0.0, -0.5, -0.5) &&
             append_line(0.0, 0.0, -1.0, 0.0);
    case 9:
      return append_line(-1.0, kSixth, 0.0, 0.0) && append_line(0.0, 0.0, -1.0, -kSixth) &&
             append_line(-1.0, kSixth, -1.0, -kSixth);
    case 13: return append_line(-0.5, -0.5, 0.5, 0.5);
    case 11: return append_circle(0.25);
    default: return false;
  }
}

int check_arrow_name_hook(const char* name) { return check_arrow_block_name(name); }

}  // namespace

const char* resolve_arrow_block_name(const char* name) {
  if (!name || !*name) return nullptr;
  if (find_block(name) >= 0) return name;
  return builtin_arrow_block_name(builtin_arrow_kind(name));
}

int arrow_block_index(const char* name) {
  if (!name || !*name) return -1;
  int index = find_block(name);
  if (index >= 0) return index;
  // A built-in kind resolves to its internal name even before its block is defined, so this lookup
  // can still give -1. That is the case in which check_arrow_block_name goes on to define the
  // block.
  return find_block(resolve_arrow_block_name(name));
}

int arrow_name_resolvable(const char* name) {
  TR_ASSERT(name != nullptr);
  if (!name) return 0;
  return !*name || arrow_block_index(name) >= 0 ? 1 : 0;
}

int check_arrow_block_name(const char* name) {
  if (arrow_name_resolvable(name)) return 1;
  if (!name) return 0;
  // Defining a block overwrites the current entity, the append target and the pending block
  // record, while emit_dimension_entity is storing the generated block through the same append
  // function.
  if (g_dim_work.generating) {
    TR_ASSERT(!g_dim_work.generating);
    return 0;
  }
  int kind = builtin_arrow_kind(name);
  if (!kind) return 0;
  return define_builtin_arrow_block(kind) >= 0 ? 1 : 0;
}

const char* arrow_block_name(int which) {
  const DimensionSettings& settings = g_dimension_settings;
  if (settings.flags[11]) {
    // An end whose own name is empty or resolves to nothing falls back to the common name in slot
    // 0.
    if (const char* own = resolve_arrow_block_name(settings.block_names[which ? 1 : 2])) return own;
  }
  return resolve_arrow_block_name(settings.block_names[0]);
}

int define_builtin_arrow_block(int kind) {
  const char* block_name = builtin_arrow_block_name(kind);
  ObjectId* table = current_table_id(kTableKindBlock);
  if (!block_name || !table) return -1;
  // The record count is the first free index, so the new block goes at the end and existing
  // indices stay as they are.
  const int index = table_record_count(table);
  g_block_record = CoreBlockRecord{};
  copy_text_bounded(g_block_record.name, block_name, sizeof g_block_record.name - 1);
  if (put_block_record(index) != StatusOk) return -1;
  const ObjectId id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
  if (id.isNull()) return -1;
  g_block_append_target = AppendTarget{};
  g_pending_block_record = id;
  begin_block_entity(kCoreBlockBegin);
  // The base point is the arrow's tip, so an insertion places the tip at the insertion point.
  g_current_entity.base_point = Point3{0.0, 0.0, 0.0};
  bool ok = append_current_to_block(0) == 0;
  if (ok) ok = append_kind_entities(kind);
  if (ok) {
    begin_block_entity(kCoreBlockEnd);
    ok = append_current_to_block(0) == 0;
  }
  // Both are put back on success and failure alike; otherwise later appends would still be aimed
  // at this block.
  g_pending_block_record = kNullId;
  g_block_append_target = AppendTarget{};
  return ok ? index : -1;
}

void install_arrow_block_check() { g_arrow_block_name_check = check_arrow_name_hook; }

}  // namespace tracery
