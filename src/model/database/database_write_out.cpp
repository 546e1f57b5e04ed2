#include "model/database/database_write_out.h"

#include <cstring>
#include <string>
#include <utility>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/geometry_values.h"
#include "model/database/database_insert.h"
#include "model/objects/block_record.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/deep_clone.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_list.h"
#include "model/objects/group.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_map.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "platform/state_reset.h"
#include "store/interface_strings.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

WriteOutListener* g_write_out_listener = nullptr;

void WriteOutListener::beginWriteOutDatabase(DatabaseFacade*, DatabaseFacade*) {}
void WriteOutListener::beginWriteOutBlock(DatabaseFacade*, DatabaseFacade*, ObjectId) {}
void WriteOutListener::beginWriteOutObjects(DatabaseFacade*, DatabaseFacade*, const Point3d&) {}
void WriteOutListener::beforeTranslation(DatabaseFacade*, IdMapFacade*, DatabaseFacade*) {}
void WriteOutListener::endWriteOut(DatabaseFacade*) {}

void reset_database_write_out_state() { g_write_out_listener = nullptr; }
TR_REGISTER_STATE_RESET(reset_database_write_out_state, kResetRankDataModel)

namespace {

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

// The tables of the source that come along, in their order (the font-file table stays: the new
// drawing finds its fonts itself), then the main dictionary.
constexpr int kWrittenTables[] = {kBlockTableKind,          kLinetypeTableKind,       kLayerTableKind,
                                  kTextStyleTableKind,      kDimensionStyleTableKind, kAppNameTableKind,
                                  kViewTableKind,           kCoordinateSystemTableKind, kViewportConfigTableKind,
                                  kViewportEntryTableKind,  kMainDictionaryKind};

ObjectId block_named(DatabaseFacade* db, const char* name) {
  DbObjectFacade* table = nullptr;
  ObjectId id;
  if (db->blockTable(&table, 0) != StatusOk) return id;
  if (auto* impl = dynamic_cast<TableImpl*>(persistent_impl_of(table))) impl->getIdByName(name, &id, 0, 0);
  report_if_failed("close the block table", table->close());
  return id;
}

// The source's added classes (numbers from 500 up) under the same numbers in the new database.
void copy_added_classes(DatabaseFacade* source, DatabaseFacade* written) {
  ClassNameRegistry* from = source->databaseImpl()->classRegistry();
  ClassNameRegistry* to = written->databaseImpl()->classRegistry();
  if (!from || !to) return;
  for (int32_t number = 500; number <= from->lastNumber(); ++number) {
    const ClassNameEntry* entry = from->entryOf(number);
    if (!entry || to->entryOf(number)) continue;
    to->defineClass(number, entry->className, entry->recordName, entry->secondName, entry->fileFlag, entry->isEntity,
                    entry->descriptorValue);
  }
}

// 1 when the object or one of its owners is an entity: its copy belongs to a copied block and
// must not stand in for the entity copies of the write-out.
bool within_an_entity(ObjectId id) {
  for (int depth = 0; depth < 64 && !id.isNull(); ++depth) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) return false;
    const bool entity = object->asEntityFacade() != nullptr;
    ObjectId owner;
    object->ownerId(&owner);
    report_if_failed("close an object of the id map", object->close());
    if (entity) return true;
    id = owner;
  }
  return false;
}

// The new database with the source's classes and tables: the records are copied and their
// references translated among themselves. *records receives the pairs of every record and
// dictionary entry (the copies that are no entity and belong to none), for the entity copies.
Status copy_between_databases(DatabaseFacade* source, DatabaseFacade** out, IdMapFacade* records) {
  *out = new_database_facade();
  if (!*out) return StatusOutOfMemory;
  DatabaseFacade* written = *out;
  copy_added_classes(source, written);
  IdMapFacade map(1);
  Status status = begin_deep_clone(written, &map, kCloneKindInsertCopying);
  for (int kind : kWrittenTables) {
    if (status != StatusOk) break;
    status = merge_table_by_name(source, written, kind, &map);
  }
  if (status != StatusOk) {
    abandon_deep_clone(written, &map);
    return status;
  }
  status = end_deep_clone(written, &map, 1);
  if (status != StatusOk) return status;
  // The pairs go over as matches: the copies are translated already.
  IdMapIteratorFacade walk(&map);
  for (walk.start(); status == StatusOk && !walk.done(); walk.next()) {
    IdPair pair;
    if (!walk.getPair(&pair) || pair.value.isNull() || within_an_entity(pair.key)) continue;
    status = records->assign(IdPair(pair.key, pair.value, 0, 0, 1));
  }
  return status;
}

// The entities into the new database's record, through the map (a begun clone).
Status clone_entities(const std::vector<ObjectId>& ids, ObjectId into, IdMapFacade* map) {
  DbObjectFacade* owner = nullptr;
  Status status = open_object(&owner, into, 1, 0);
  if (status != StatusOk) return status;
  for (ObjectId id : ids) {
    DbObjectFacade* entity = nullptr;
    status = open_object(&entity, id, 0, 0);
    if (status != StatusOk) break;
    // A record is paired already and would pass unnoticed: only entities are written out.
    if (!entity->asEntityFacade()) {
      report_if_failed("close a listed object", entity->close());
      status = StatusWrongClass;
      break;
    }
    DbObjectFacade* copy = nullptr;
    status = deep_clone_object(entity, owner, &copy, map, 1);
    report_if_failed("close a source entity", entity->close());
    if (copy) report_if_failed("close a copied entity", copy->close());
    if (status != StatusOk) break;
  }
  report_if_failed("close the receiving block", owner->close());
  return status;
}

// The variables a write-out does not take from the source: the handle seed belongs to the new
// drawing, the base point and the coordinate systems are set afterwards, and the source's
// extents do not bound what was written out.
bool header_value_carried(const char* name) {
  static const char* const kKept[] = {"modelBasePoint",    "sheetBasePoint",     "modelExtentsMin",
                                      "modelExtentsMax",   "sheetExtentsMin",    "sheetExtentsMax",
                                      "modelCoordSysOrigin", "modelCoordSysXAxis", "modelCoordSysYAxis",
                                      "sheetCoordSysOrigin", "sheetCoordSysXAxis", "sheetCoordSysYAxis"};
  for (const char* kept : kKept)
    if (std::strcmp(name, kept) == 0) return false;
  return true;
}

// The source's header values into the new database (read through the getters, so a current
// source gives its live values). A value the new database's setter refuses keeps its default.
// Ids follow when what they name came along; the coordinate system names do not (the systems
// become the world axes). A copy of part of the drawing shows its model space: no current
// sheet viewport, tiled mode on.
void carry_header_values(DatabaseFacade* source, DatabaseFacade* written, IdMapFacade* map, bool whole) {
  HeaderVariables* from = source->databaseImpl()->headerVariables();
  HeaderVariables* to = written->databaseImpl()->headerVariables();
#define TR_WO_PLAIN(n, N, ...) \
  if (header_value_carried(#n)) (void)to->set##N(from->n());
#define TR_WO_POINT(n, N, d, c, f, undo, Type) \
  if (header_value_carried(#n)) {               \
    Type value;                                 \
    from->n(&value);                            \
    (void)to->set##N(value);                    \
  }
#define TR_WO_P3(n, N, d, c, f, undo) TR_WO_POINT(n, N, d, c, f, undo, Point3d)
#define TR_WO_V3(n, N, d, c, f, undo) TR_WO_POINT(n, N, d, c, f, undo, Vector3d)
#define TR_WO_P2(n, N, d, c, f, undo) TR_WO_POINT(n, N, d, c, f, undo, Point2d)
#define TR_WO_TEXT(n, N, d, c, f, size, max)               \
  {                                                        \
    char* text = nullptr;                                  \
    if (from->n(&text) == StatusOk) (void)to->set##N(text); \
    free_interface_string(&text);                          \
  }
#define TR_WO_DT(n, N, d, c, f, word) \
  {                                   \
    DateTimeImpl value;               \
    from->n(&value);                  \
    (void)to->set##N(value);          \
  }
#define TR_WO_ID(n, N, ...)                                              \
  if (std::strstr(#n, "CoordSysNameId") == nullptr) {                    \
    ObjectId id;                                                         \
    from->n(&id);                                                        \
    if (const ObjectId copy = mapped_id(map, id); !copy.isNull())        \
      report_if_failed("carry a header id", to->set##N(copy));          \
  }
  TR_HEADER_VARIABLES(TR_WO_PLAIN, TR_WO_PLAIN, TR_WO_PLAIN, TR_WO_PLAIN, TR_WO_P3, TR_WO_V3, TR_WO_P2, TR_WO_TEXT,
                      TR_WO_DT, TR_WO_PLAIN, TR_HEADER_SKIP, TR_WO_ID, TR_WO_ID, TR_HEADER_SKIP)
#undef TR_WO_PLAIN
#undef TR_WO_POINT
#undef TR_WO_P3
#undef TR_WO_V3
#undef TR_WO_P2
#undef TR_WO_TEXT
#undef TR_WO_DT
#undef TR_WO_ID
  ObjectId style;
  from->currentMultiLineStyleId(&style);
  if (const ObjectId copy = mapped_id(map, style); !copy.isNull()) to->setCurrentMultiLineStyleId(copy);
  if (!whole) {
    (void)to->setCurrentViewportEntryId(kNullId);
    (void)to->setTiledMode(1);
  }
}

// World to the source's current coordinate system of model space: the copies are carried by it
// so that the drafter's coordinate system becomes the world of the new drawing. false when that
// system is the world (or cannot be inverted): the copies stay as they are.
bool world_to_current_system(DatabaseFacade* source, Matrix3d* out) {
  HeaderVariables* header = source->databaseImpl()->headerVariables();
  Point3d origin;
  Vector3d x_axis;
  Vector3d y_axis;
  header->modelCoordSysOrigin(&origin);
  header->modelCoordSysXAxis(&x_axis);
  header->modelCoordSysYAxis(&y_axis);
  Matrix3d to_world;
  to_world.setCoordinateSystem(origin, x_axis, y_axis, x_axis.cross(y_axis));
  bool ok = false;
  *out = to_world.inverse(&ok);
  return ok && !out->isEqualTo(Matrix3d(), 0.0);
}

// Moves every entity of the block by the matrix; the first failure stops the walk.
Status transform_entities(ObjectId block, const Matrix3d& matrix) {
  for (ObjectId id : entities_of(block)) {
    DbObjectFacade* object = nullptr;
    Status status = open_object(&object, id, 1, 0);
    if (status != StatusOk) return status;
    if (EntityFacade* entity = object->asEntityFacade()) status = entity->transformBy(matrix);
    report_if_failed("close a moved copy", object->close());
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

enum class WriteOutKind { Database, Block, Objects };

struct WriteOutRequest {
  WriteOutKind kind;
  ObjectId block;
  const std::vector<ObjectId>* ids;
  Point3d base;
};

Status write_out(DatabaseFacade* source, DatabaseFacade** out, const WriteOutRequest& request) {
  if (!out) return StatusNullArgument;
  *out = nullptr;
  if (!source || !source->databaseImpl()) return StatusNullObject;
  // The entities to copy, with the records of the new database that receive them.
  std::vector<ObjectId> model;
  std::vector<ObjectId> sheet;
  Point3d base = request.base;
  switch (request.kind) {
    case WriteOutKind::Database:
      model = entities_of(block_named(source, kModelSpaceBlockName));
      sheet = entities_of(block_named(source, kSheetSpaceBlockName));
      source->databaseImpl()->headerVariables()->modelBasePoint(&base);
      if (Matrix3d to_current; world_to_current_system(source, &to_current)) base.transformBy(to_current);
      break;
    case WriteOutKind::Block: {
      DbObjectFacade* record = nullptr;
      Status status = open_object(&record, request.block, 0, 0);
      if (status != StatusOk) return status;
      BlockRecordImpl* block = block_record_impl_of(record);
      double origin[3] = {0, 0, 0};
      if (block) block->origin(origin);
      report_if_failed("close the written block", record->close());
      if (!block) return StatusUnexpectedClass;
      base = Point3d(origin[0], origin[1], origin[2]);
      model = entities_of(request.block);
      break;
    }
    case WriteOutKind::Objects: model = *request.ids; break;
  }

  IdMapFacade map(1);
  DatabaseFacade* written = nullptr;
  Status status = copy_between_databases(source, &written, &map);
  WriteOutListener* listener = g_write_out_listener;
  if (status == StatusOk && listener) {
    switch (request.kind) {
      case WriteOutKind::Database: listener->beginWriteOutDatabase(written, source); break;
      case WriteOutKind::Block: listener->beginWriteOutBlock(written, source, request.block); break;
      case WriteOutKind::Objects: listener->beginWriteOutObjects(written, source, base); break;
    }
  }
  // The seeded map holds pairs: the clone is begun on an empty one and the pairs taken after.
  IdMapFacade entities(1);
  bool begun = false;
  if (status == StatusOk) status = begin_deep_clone(written, &entities, kCloneKindInsertCopying);
  if (status == StatusOk) {
    begun = true;
    IdMapIteratorFacade walk(&map);
    for (walk.start(); status == StatusOk && !walk.done(); walk.next()) {
      IdPair pair;
      if (walk.getPair(&pair)) status = entities.assign(pair);
    }
  }
  if (status == StatusOk) status = clone_entities(model, block_named(written, kModelSpaceBlockName), &entities);
  if (status == StatusOk && !sheet.empty())
    status = clone_entities(sheet, block_named(written, kSheetSpaceBlockName), &entities);
  if (status == StatusOk) {
    if (listener) listener->beforeTranslation(written, &entities, source);
    status = end_deep_clone(written, &entities, 1);
  } else if (begun) {
    abandon_deep_clone(written, &entities);
  }
  // The copies of a block keep the block's own coordinates; the others take the drafter's
  // current coordinate system as their world.
  if (Matrix3d to_current; status == StatusOk && request.kind != WriteOutKind::Block &&
                           world_to_current_system(source, &to_current))
    status = transform_entities(block_named(written, kModelSpaceBlockName), to_current);
  if (status == StatusOk) status = copy_groups(source, written, &entities, request.kind == WriteOutKind::Database);
  if (status == StatusOk) {
    carry_header_values(source, written, &entities, request.kind == WriteOutKind::Database);
    status = written->databaseImpl()->headerVariables()->setModelBasePoint(base);
  }
  if (listener && written && (status == StatusOk || begun)) listener->endWriteOut(written);
  if (status != StatusOk) {
    if (written) delete_runtime_object(written);
    return status;
  }
  *out = written;
  return StatusOk;
}

}  // namespace

Status write_out_database(DatabaseFacade* source, DatabaseFacade** out) {
  return write_out(source, out, WriteOutRequest{WriteOutKind::Database, kNullId, nullptr, Point3d()});
}

Status write_out_block(DatabaseFacade* source, DatabaseFacade** out, ObjectId block) {
  return write_out(source, out, WriteOutRequest{WriteOutKind::Block, block, nullptr, Point3d()});
}

Status write_out_objects(DatabaseFacade* source, DatabaseFacade** out, const std::vector<ObjectId>& ids,
                         const Point3d& base) {
  return write_out(source, out, WriteOutRequest{WriteOutKind::Objects, kNullId, &ids, base});
}

Status DatabaseFacade::writeOutDatabase(DatabaseFacade** out) { return write_out_database(this, out); }

Status DatabaseFacade::writeOutBlock(DatabaseFacade** out, ObjectId block) { return write_out_block(this, out, block); }

Status DatabaseFacade::writeOutObjects(DatabaseFacade** out, const ObjectId* ids, int count, const Point3d& base) {
  if (!ids && count > 0) return StatusNullArgument;
  return write_out_objects(this, out, std::vector<ObjectId>(ids, ids + (count > 0 ? count : 0)), base);
}

Status save_written_database(DatabaseFacade* written, const char* path) {
  if (!written || !written->databaseImpl()) return StatusNullObject;
  return written->databaseImpl()->saveToPath(path, 1);
}

}  // namespace tracery
