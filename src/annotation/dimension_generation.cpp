/*
 * Draws the dimension held in g_current_entity as a block it refers to, as separate entities, or
 * as a preview. generate_dimension_block loads the style and points, turns the points into a frame
 * along the dimension line, runs the generator of the type and turns the points back. The
 * previewing and separate fields of g_dim_work choose the way, and the public wrappers set and
 * reset them around the call. The drawn entities use g_current_entity too, so what the dimension
 * still needs is copied out first and the results are written back last.
 */
#include "annotation/dimension_generation.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "annotation/arrow_blocks.h"
#include "annotation/dimension_emit.h"
#include "annotation/dimension_frame.h"
#include "annotation/dimension_layout_constants.h"
#include "annotation/dimension_layouts.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_styles.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/dimension_entity.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/text_utils.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/values/core_record_services.h"
#include "platform/reports.h"
#include "platform/runtime_objects.h"
#include "store/status.h"

namespace tracery {

namespace {

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) check_call_result(what, __FILE__, __LINE__, status_text(status));
}

// Definition points 1..4 in the record's slots (groups 13, 14, 15, 10).
constexpr int kRecordSlot[4] = {1, 2, 3, 0};

// type is masked for the switches, while flags keeps the unmasked value so that bits such as
// kDimensionUserTextFlag can still be tested. The points are reordered through kRecordSlot:
// definition[0] comes from def_points[1], and definition[3] from def_points[0].
void frame_from_record(const EntityRecord& e) {
  DimensionFramePoints& d = g_dimension_frame_points;
  d.type = e.dimension_type & kDimensionTypeMask;
  d.flags = static_cast<uint16_t>(e.dimension_type);
  for (int i = 0; i < 4; ++i) d.definition[i] = e.def_points[kRecordSlot[i]];
  d.text_position = Point3{e.annotation_point1.x, e.annotation_point1.y, e.elevation};
  d.arc_point = Point3{e.annotation_point2.x, e.annotation_point2.y, e.elevation};
  d.line_rotation = e.annotation_angle;
  d.direction = e.annotation_value3;
  g_dimension_oblique = d.type == 0 || d.type == 1 ? e.annotation_value1 : 0.0;
  g_dimension_leader_length = e.annotation_length;
  g_dimension_text_rotation = e.annotation_value2;
}

// Erases what a regenerated block held before and takes it out of the block's list, so that a
// block generated many times does not keep a growing tail of erased entities.
void clear_block_entities(ObjectId block) {
  DbObjectFacade* object = nullptr;
  if (block.isNull() || open_object(&object, block, 1, 0) != StatusOk) return;
  BlockRecordImpl* record = block_record_impl_of(object);
  // The ids are gathered before anything is erased, because the loop below changes the list that
  // the iterator walks. Without a record ids stays empty, so that loop does not touch the null
  // pointer.
  std::vector<ObjectId> ids;
  if (record && record->entityList()->inDatabase()) {
    ObjectIterator walk;
    walk.start(record->entityList(), 0);
    for (ObjectId id = walk.current(); !id.isNull(); id = walk.step(0, 1)) ids.push_back(id);
  }
  for (const ObjectId& id : ids) {
    DbObjectFacade* entity = nullptr;
    if (open_object(&entity, id, 1, 0) == StatusOk) {
      report_if_failed("erase an entity of a dimension block", entity->erase(1));
      report_if_failed("close an erased entity", entity->close());
    }
    report_if_failed("take an entity out of a dimension block", record->removeEntity(id));
  }
  report_if_failed("close the dimension block", object->close());
}

// The block record the dimension gets: its index (a new one unless the dimension owns one).
int begin_dimension_block(const EntityRecord& dimension, ObjectId* id) {
  ObjectId* table = current_table_id(kTableKindBlock);
  if (!table) return -1;
  int index = -1;
  // The old block is reused when its index is set, the dimension owns it, its record can be read
  // and flag 0x80 is clear. get_block_record has to come before the flag test, as it fills
  // g_block_record. Otherwise the index is the record count: records 0 to 11 give 12.
  if (dimension.block_index >= 0 && (dimension.dimension_type & kDimensionOwnBlockFlag) &&
      get_block_record(dimension.block_index) && !(g_block_record.flags & 0x80)) {
    index = dimension.block_index;
    clear_block_entities(core_id_of_table_index(index, kCoreTableBlock, g_current_database));
  } else {
    index = table_record_count(table);
  }
  g_block_record = CoreBlockRecord{};
  copy_text_bounded(g_block_record.name, kDimensionBlockName, sizeof g_block_record.name - 1);
  g_block_record.flags = 0x41;
  if (put_block_record(index) != StatusOk) return -1;
  *id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
  if (id->isNull()) return -1;
  // The pending block and the append target now lead into this block. Both are cleared again if
  // its first entity cannot be appended, so that later entities are not sent to it.
  g_block_append_target = AppendTarget{};
  g_pending_block_record = *id;
  begin_dimension_entity(kCoreBlockBegin, kColourByBlock);
  g_current_entity.base_point = Point3{0.0, 0.0, 0.0};
  if (append_current_to_block(0) != 0) {
    g_pending_block_record = kNullId;
    g_block_append_target = AppendTarget{};
    return -1;
  }
  return index;
}

// Called when begin_dimension_block returned an index. The closing entity must be appended before
// the pending block and the target are cleared.
void end_dimension_block() {
  begin_dimension_entity(kCoreBlockEnd, kColourByBlock);
  append_current_to_block(0);
  g_pending_block_record = kNullId;
  g_block_append_target = AppendTarget{};
}

void add_definition_points() {
  const DimensionFramePoints& d = g_dimension_frame_points;
  switch (d.type) {
    case 0:
    case 1:
    case 6:
      for (int i : {0, 1, 3}) add_definition_point(d.definition[i]);
      break;
    case 2:
      add_definition_point(d.arc_point);
      for (int i : {2, 0, 1, 3}) add_definition_point(d.definition[i]);
      break;
    case 3:
    case 4:
      for (int i : {2, 3}) add_definition_point(d.definition[i]);
      break;
    case 5:
      for (int i : {2, 0, 1, 3}) add_definition_point(d.definition[i]);
      break;
    default: break;
  }
}

// Runs once the frame and direction are turned off but before the points return to world, so the
// kept points lie in the dimension's plane. Types 2 and 5 set last_type here because their
// generators do not; the linear generator sets it itself.
void keep_points() {
  DimensionWorkState& work = g_dim_work;
  const DimensionFramePoints& d = g_dimension_frame_points;
  switch (d.type) {
    case 0:
    case 1:
      work.work_points[2] = d.definition[3];
      work.work_points[0] = d.definition[0];
      work.work_points[1] = d.definition[1];
      break;
    case 6:
      work.work_points[0] = d.definition[0];
      work.work_points[1] = d.definition[1];
      break;
    case 2:
    case 5:
      work.last_type = static_cast<int16_t>(d.type);
      for (int i = 0; i < 4; ++i) work.work_points[i] = d.definition[i];
      break;
    default: work.last_type = -1; break;
  }
}

void run_generator(int type) {
  switch (type) {
    case 0:
    case 1: generate_linear_dimension(); break;
    case 2: generate_angular_2line_dimension(); break;
    case 3: generate_diameter_dimension(); break;
    case 4: generate_radius_dimension(); break;
    case 5: generate_angular_3point_dimension(); break;
    case 6: generate_ordinate_dimension(); break;
    default: break;
  }
}

// The style of a new dimension: the current one (a child style of the kind when the table has
// one is left to the dimension commands).
int style_for_type(int16_t) { return g_current_dimension_style; }

int generate_block_hook() {
  generate_dimension_block();
  return 1;
}

void* save_cursor_hook() { return new_entity_walker(); }
void restore_cursor_hook(void* saved) { delete_entity_walker(static_cast<SavedCursorState*>(saved)); }

}  // namespace

// previewing is cleared first because generate_dimension_block ignores separate while a preview is
// on. separate goes back to 0 so that the next generation builds a block.
void draw_dimension_as_entities() {
  const int16_t kept = g_dim_work.previewing;
  g_dim_work.previewing = 0;
  g_dim_work.separate = 1;
  generate_dimension_block();
  g_dim_work.separate = 0;
  g_dim_work.previewing = kept;
}

// Borrows the shared layout state, so g_dim_work and the frame points are copied and put back
// whole. scale must be set before add_centre_mark, which asserts that it is not 0. With direction,
// frame angle and rotation at 0 the centre is used as given, and with generating at 0 no block is
// the target.
void draw_centre_mark_entities(const Point3& centre, double radius, const Vector3& normal, double elevation) {
  DimensionWorkState& work = g_dim_work;
  const DimensionWorkState kept = work;
  const DimensionFramePoints frame = g_dimension_frame_points;
  work.generating = work.previewing = 0;
  work.separate = 1;
  work.scale = dimension_scale_factor();
  work.saved_normal = Point3{normal.x, normal.y, normal.z};
  work.saved_elevation = elevation;
  g_dimension_frame_points.direction = 0.0;
  g_dimension_frame_points.frame_angle = 0.0;
  set_dimension_normal(normal);
  set_rotation_angle(0.0);
  add_centre_mark(centre, radius);
  g_dimension_frame_points = frame;
  work = kept;
}

void preview_dimension() {
  const int16_t kept = g_dim_work.previewing;
  g_dim_work.previewing = 1;
  generate_dimension_block();
  g_dim_work.previewing = kept;
}

// An existing layer is returned as it stands. A new one goes at the end of the table, at the index
// equal to the record count. Callers must test for -1 before they store the result as a layer.
int find_or_create_layer(const char* name) {
  ObjectId* table = current_table_id(kTableKindLayer);
  if (!table || !name || !*name) return -1;
  CoreLayerRecord record;
  int index = find_table_record(table, name, &record);
  if (index >= 0) return index;
  CoreLayerRecord fresh;
  copy_text_bounded(fresh.name, name, sizeof fresh.name - 1);
  index = table_record_count(table);
  if (put_table_record(table, index, &fresh) != StatusOk) return -1;
  return index;
}

void add_definition_point(const Point3& point) {
  const DimensionWorkState& work = g_dim_work;
  TR_ASSERT(work.generating);
  if (!work.generating) return;
  begin_dimension_entity(kCorePoint, kColourByBlock);
  EntityRecord& e = g_current_entity;
  // The block's contents leave out the elevation, which the dimension carries itself: a point at z
  // 5 with elevation 5 is stored at 0.
  e.point1 = Point3{point.x, point.y, point.z - work.saved_elevation};
  e.point_angle = g_dimension_frame_points.direction;
  const int layer = find_or_create_layer(kDefinitionPointLayerName);
  e.layer = static_cast<int16_t>(layer < 0 ? 0 : layer);
  append_current_to_block(0);
}

// Works in four stages: save what will be overwritten, load style and points, lay out and draw,
// then restore the settings and write the results back. A preview wins over separate entities;
// with neither asked for a block is built, and if it cannot be begun nothing is drawn.
void generate_dimension_block() {
  DimensionWorkState& work = g_dim_work;
  EntityRecord& dimension = g_current_entity;
  const bool previewing = work.previewing != 0;
  const bool separate = work.separate != 0 && !previewing;
  TR_ASSERT(dimension.type == kCoreDimension);
  // The dimension commands journal the work state and the last point before each dimension
  // they make; an undo of a dimension puts back its block through the entity itself.
  const DimensionSettings saved_settings = g_dimension_settings;
  const CoreDimStyleRecord saved_style_record = g_dim_settings;
  {
    ExtDataStore overrides;
    load_ext_data_list(dimension.extended_data, &overrides);
    load_dimension_style_with_overrides(dimension.dim_style, &overrides);
  }
  frame_from_record(dimension);
  g_dimension_user_text = dimension.annotation_text ? dimension.annotation_text : "";
  const int16_t old_index = dimension.block_index;
  // These fields are needed after g_current_entity has been reused for lines and text.
  // begin_dimension_block also gets this copy, since it starts a block entity in that same record.
  const EntityRecord head = [&] {
    EntityRecord copy;
    copy.block_index = dimension.block_index;
    copy.dimension_type = dimension.dimension_type;
    copy.elevation = dimension.elevation;
    copy.extrusion = dimension.extrusion;
    return copy;
  }();
  SavedCursorState* walker = new_entity_walker();
  if (!walker) {
    g_dimension_settings = saved_settings;
    g_dim_settings = saved_style_record;
    return;
  }
  work.saved_elevation = head.elevation;
  work.scale = dimension_scale_factor();
  set_dimension_normal(head.extrusion);
  work.saved_normal = Point3{head.extrusion.x, head.extrusion.y, head.extrusion.z};
  int index = old_index;
  ObjectId block;
  const DimensionFramePoints& d = g_dimension_frame_points;
  bool building = false;
  if (separate) {
    work.generating = 0;
  } else if (!previewing) {
    for (const char* name : g_dimension_settings.block_names)
      if (*name) check_arrow_block_name(name);
    index = begin_dimension_block(head, &block);
    building = index >= 0;
    work.generating = building ? 1 : 0;
  } else {
    work.generating = 0;
  }
  if (previewing || building || separate) {
    // The points go from world into the dimension's plane, then turn by the direction, then by the
    // frame angle that brings the dimension line along x. The steps after the generator undo this
    // in reverse order, so a change to one step needs the same change in its inverse.
    transform_definition_points(0);
    rotate_definition_points(d.direction);
    compute_dimension_frame_angle();
    work.frame_angle = d.frame_angle;
    rotate_points_into_frame();
    TR_ASSERT(d.type >= 0 && d.type <= 6);
    run_generator(d.type);
    rotate_points_out_of_frame();
    rotate_definition_points(-d.direction);
    keep_points();
    // The definition points are added in the dimension's plane, hence after the two turns are
    // undone and before the return to world.
    if (building) add_definition_points();
    // Back to world in a preview too: the record keeps world definition points.
    transform_definition_points(1);
    if (building) end_dimension_block();
  }
  work.generating = 0;
  g_dimension_settings = saved_settings;
  g_dim_settings = saved_style_record;
  // Generators may have moved these points. definition[2] goes back to def_points[3] and
  // definition[3] to def_points[0], the reverse of frame_from_record.
  const Point3 text = d.text_position;
  const Point3 third = d.definition[2], fourth = d.definition[3];
  delete_entity_walker(walker);
  EntityRecord& e = g_current_entity;
  // A block that could not be made leaves the dimension with the block and flags it had.
  if (building || previewing) e.dimension_type = static_cast<int16_t>(e.dimension_type | kDimensionOwnBlockFlag);
  e.block_index = static_cast<int16_t>(building ? index : old_index);
  e.elevation = head.elevation;
  e.point1.x = e.point1.y = 0.0;
  e.scale[0] = e.scale[1] = e.scale[2] = 1.0;
  e.rotation = 0.0;
  e.annotation_point1 = Point3{text.x, text.y, 0.0};
  e.def_points[kRecordSlot[2]] = third;
  e.def_points[kRecordSlot[3]] = fourth;
  // The generators assert that scale is not 0, so leaving 0 here catches one that is run without
  // the setup above.
  work.scale = 0.0;
}

void install_dimension_generation() {
  g_dimension_block_hooks.style_for_type = style_for_type;
  g_dimension_block_hooks.generate_block = generate_block_hook;
  g_dimension_block_hooks.save_cursor = save_cursor_hook;
  g_dimension_block_hooks.restore_cursor = restore_cursor_hook;
}

}  // namespace tracery
