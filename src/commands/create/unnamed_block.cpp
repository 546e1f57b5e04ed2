/*
 * Makes an anonymous block in two halves: the first adds a new record to the block table and
 * writes the block begin, the second writes the block end and, on request, a reference to the
 * block. Between the two, the caller's entities go into the record named by the shared
 * pending-block and append-target globals. The index handed out by the first half must be passed
 * to the second.
 */
#include "commands/create/unnamed_block.h"

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/current_entity.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "foundation/text_utils.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

namespace tracery {

namespace {

ObjectId record_id_at(ObjectId* table, int index) {
  ObjectId id;
  DbObjectFacade* facade = table ? open_table(table, 0) : nullptr;
  if (!facade) return id;
  if (TableImpl* impl = table_impl_of(facade)) impl->getIdAt(index, &id);
  facade->close();
  return id;
}

}  // namespace

// The record count taken before the record is put is the slot the new one gets: with 7 records in
// the table, the block is index 7.
int begin_unnamed_block() {
  ObjectId* table = current_table_id(kTableKindBlock);
  if (!table) return -1;
  CoreBlockRecord fresh;
  copy_text_bounded(fresh.name, "*U", sizeof fresh.name - 1);
  fresh.flags = 1;
  const int index = table_record_count(table);
  if (put_table_record(table, index, &fresh) != StatusOk) return -1;
  const ObjectId id = record_id_at(table, index);
  if (id.isNull()) return -1;
  g_block_append_target = AppendTarget{};
  g_pending_block_record = id;
  begin_entity(kCoreBlockBegin);
  g_current_entity.base_point = Point3{0.0, 0.0, 0.0};
  g_current_entity.elevation = 0.0;
  if (append_current_to_block(0) != 0) {
    g_pending_block_record = kNullId;
    g_block_append_target = AppendTarget{};
    return -1;
  }
  return index;
}

ObjectId end_unnamed_block(int index, bool filled) {
  // The -1 of a failed begin may be passed straight in: nothing is written then.
  if (index < 0) return kNullId;
  begin_entity(kCoreBlockEnd);
  const bool ended = append_current_to_block(0) == 0;
  // The target is cleared whether or not the end was written, so a failed end does not leave later
  // entities going into this block.
  g_block_append_target = AppendTarget{};
  if (!ended || !filled) return kNullId;
  begin_entity(kCoreBlockReference);
  EntityRecord& e = g_current_entity;
  e.block_index = static_cast<int16_t>(index);
  e.point1 = Point3{0.0, 0.0, 0.0};
  e.elevation = 0.0;
  e.extrusion = Vector3{0.0, 0.0, 1.0};
  e.scale[0] = e.scale[1] = e.scale[2] = 1.0;
  e.rotation = 0.0;
  e.column_count = e.row_count = 0;
  e.column_spacing = e.row_spacing = 0.0;
  e.follow_flag = 0;
  if (append_current_entity() != 0) return kNullId;
  return g_current_entity_id;
}

}  // namespace tracery
