#include "bridge/entity_writeback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_index_cache.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "drawing/table_kinds.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "model/objects/block_record.h"
#include "model/values/core_record_services.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;
using testing::printed_lines;

constexpr const char* kApp = "TRACERY_TEST";

// A point-like entity of a class of its own, standing in for the class of core type 2: it keeps
// the record's first point.
class MarkImpl : public EntityImpl {
 public:
  using EntityImpl::EntityImpl;
  int storeToCoreRecord() override {
    storeCommonToCore();
    g_current_entity.point1 = where.toPoint3();
    g_current_entity.type = isErased() ? -kCorePoint : kCorePoint;
    return g_current_entity.type;
  }
  Status loadFromCoreRecord() override {
    const Status status = loadCommonFromCore();
    where = Point3d::fromPoint3(g_current_entity.point1);
    return status;
  }
  Status writeBinaryBody(Serializer* filer) override {
    EntityImpl::writeBinaryBody(filer);
    const double xyz[3] = {where.x, where.y, where.z};
    return filer->writePoint3d(xyz);
  }
  Status readBinaryBody(Serializer* filer) override {
    EntityImpl::readBinaryBody(filer);
    double xyz[3] = {};
    filer->readPoint3d(xyz);
    where = Point3d::fromXyz(xyz);
    return filer->status();
  }
  Point3d where;
};
ClassDescriptor* g_test_mark = nullptr;
class MarkFacade : public EntityFacade {
 public:
  MarkFacade() : EntityFacade(0) { bind_impl(this, new (module_alloc(sizeof(MarkImpl))) MarkImpl(this)); }
  RuntimeClass* isA() const override { return g_test_mark; }
};

// A vertex class and a polyline class that keeps its vertices in a vertex list.
class VertexImplForTest : public EntityImpl {
 public:
  using EntityImpl::EntityImpl;
  int storeToCoreRecord() override {
    storeCommonToCore();
    g_current_entity.type = kCoreVertex;
    return kCoreVertex;
  }
};
ClassDescriptor* g_test_vertex = nullptr;
class VertexForTest : public EntityFacade {
 public:
  VertexForTest() : EntityFacade(0) {
    bind_impl(this, new (module_alloc(sizeof(VertexImplForTest))) VertexImplForTest(this));
  }
  RuntimeClass* isA() const override { return g_test_vertex; }
};
class PolylineImplForTest : public EntityImpl, public EntityListOwner {
 public:
  explicit PolylineImplForTest(DbObjectFacade* facade) : EntityImpl(facade), list(facade) {}
  EntityList* ownedEntityList() override { return &list; }
  int isComplexEntity() const override { return 1; }
  int storeToCoreRecord() override {
    storeCommonToCore();
    g_current_entity.type = kCorePolyline;
    return kCorePolyline;
  }
  // The list changes of its undo records, as the complex entities replay them.
  Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls) override {
    if (cls == publicObject()->isA()) return apply_list_change_undo(&list, filer);
    return EntityImpl::applyPartialUndo(filer, cls);
  }
  VertexList list;
};
class PolylineForTest : public EntityFacade {
 public:
  PolylineForTest() : EntityFacade(0) {
    bind_impl(this, new (module_alloc(sizeof(PolylineImplForTest))) PolylineImplForTest(this));
  }
  RuntimeClass* isA() const override { return g_polyline_class_desc; }
  PolylineImplForTest* impl() const { return static_cast<PolylineImplForTest*>(heldImpl()); }
};

// A viewport entity (of a class below the viewport facade).
ClassDescriptor* g_test_viewport = nullptr;
class ViewportForTest : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_test_viewport; }
};
int g_viewport_number = 1;
int viewport_number_of(DbObjectFacade*) { return g_viewport_number; }
int sheet_mode() { return 0; }

template <class F>
RuntimeObject* create_facade() {
  return new (interface_alloc(sizeof(F))) F;
}

class DescriptorSwap {
 public:
  DescriptorSwap(ClassDescriptor*& slot, ClassDescriptor* replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  ~DescriptorSwap() { slot_ = saved_; }

 private:
  ClassDescriptor*& slot_;
  ClassDescriptor* saved_;
};

uint32_t g_modified_marks = 0;
void count_modified(uint32_t) { ++g_modified_marks; }

class EntityBridgeTest : public DatabaseTest {
 protected:
  EntityBridgeTest() : DatabaseTest(DatabaseSetup{true, true, true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    g_test_mark = register_runtime_class("TestMarkFacade", "EntityFacade", 0, create_facade<MarkFacade>, "TEST_MARK",
                                         "TestMark");
    g_test_vertex = register_runtime_class("TestVertexFacade", "VertexFacade", 0, create_facade<VertexForTest>,
                                           "TEST_VERTEX", "TestVertex");
    g_test_viewport = register_runtime_class("TestViewportFacade", "ViewportFacade", 0, create_facade<ViewportForTest>,
                                             "TEST_VIEWPORT", "TestViewport");
    resolve_runtime_classes();
    make_database_current_full(db_);
    g_modified_marks = 0;
    g_bridge_program_hooks.mark_drawing_modified = count_modified;
    g_current_entity = EntityRecord{};
  }
  void TearDown() override {
    close_current_entity();
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }

  template <class R>
  ObjectId addRecord(int kind, const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->getTable(kind, &table, 1), StatusOk);
    auto* record = new (interface_alloc(sizeof(R))) R;
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(table_impl_of(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // A new record of the type, the current entity closed first (as a command begins one).
  static void freshRecord(int16_t type) {
    close_current_entity();
    free_entity_texts(g_current_entity);
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity = EntityRecord{};
    g_current_entity.type = type;
  }
  // A line record as a command leaves it before the commit.
  static void fillLine(const Point3& start, const Point3& end) {
    freshRecord(kCoreLine);
    g_current_entity.layer = 0;
    g_current_entity.point1 = start;
    g_current_entity.point2 = end;
  }
  static ObjectId ownerOf(ObjectId id) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 1) != StatusOk) return kNullId;
    const ObjectId owner = object->persistentImpl()->ownerId();
    object->close();
    return owner;
  }
  static std::vector<ObjectId> listOf(ObjectId owner_id) {
    std::vector<ObjectId> ids;
    DbObjectFacade* owner = nullptr;
    if (open_object(&owner, owner_id, 0, 0) != StatusOk) return ids;
    const EntityList* list = list_owner_of(owner)->ownedEntityList();
    if (!list->inDatabase()) {
      owner->close();
      return ids;
    }
    ObjectIterator it;
    it.start(list, 0);
    for (ObjectId id = it.current(); !id.isNull(); id = it.step(0, 0))
      if (it.state() == 0) ids.push_back(id);
    owner->close();
    return ids;
  }
  static Handle64 handleOf(ObjectId id) {
    Handle64 handle;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 1) == StatusOk) {
      object->getHandle(&handle);
      object->close();
    }
    return handle;
  }
  // Undoes the journal's records back to the mark, last first; the cursor lets go first.
  void undoBackTo(int64_t mark) {
    close_current_entity();
    struct Pending {
      ObjectId id;
      std::unique_ptr<UndoRecorder> filer;
    };
    std::vector<Pending> records;
    UndoJournalRecord record;
    for (int64_t end = undo_journal_end(); end > mark; end = record.start) {
      ASSERT_EQ(undo_journal_record_before(end, &record), StatusOk);
      Stream* stream = undo_journal_seek_body(record);
      Pending pending;
      uint8_t form = 0;
      ASSERT_EQ(read_undo_record_head(stream, &pending.id, &form), StatusOk);
      pending.filer = std::make_unique<UndoRecorder>();
      ASSERT_EQ(pending.filer->load_from(stream), StatusOk);
      pending.filer->set_tag_word(record.tag);
      pending.filer->setEntry(pending.id.entry());
      records.push_back(std::move(pending));
    }
    undo_journal_truncate(mark);
    for (Pending& pending : records) {
      DbObjectFacade* object = nullptr;
      ASSERT_EQ(resolve_id(pending.id.entry(), &object), StatusOk);
      const Status status = persistent_impl_of(object)->applyUndo(pending.filer.get());
      // An object that gave its id back to the object it replaced is no longer needed.
      if (status == StatusHandedOver) {
        delete_runtime_object(object);
      } else {
        ASSERT_EQ(status, StatusOk);
      }
    }
  }
};

TEST_F(EntityBridgeTest, CommittedLineLandsInModelSpaceWithAFreshHandleAndReadsBackFieldByField) {
  const ObjectId layer = addRecord<LayerRecordFacade>(kTableKindLayer, "WALLS");
  const ObjectId linetype = addRecord<LinetypeRecordFacade>(kTableKindLinetype, "DASHED");
  addRecord<AppNameRecordFacade>(kTableKindAppName, kApp);

  // A first line gives the extended data the record will carry.
  fillLine({0, 0, 0}, {1, 0, 0});
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId first = current_entity_id();
  close_current_entity();
  uint8_t first_handle[8];
  std::memcpy(first_handle, g_current_entity.handle, 8);
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, first, 1, 0), StatusOk);
    TypedValue* items = app_list_node_new(1001);
    items->value.text = static_cast<char*>(string_heap_alloc(std::strlen(kApp) + 1));
    std::strcpy(items->value.text, kApp);
    items->next = app_list_node_new(1040);
    items->next->value.real = 2.5;
    ASSERT_EQ(object->setExtendedData(items), StatusOk);
    app_list_free(items);
    ASSERT_EQ(object->close(), StatusOk);
  }
  seek_current_entity(first);
  reread_current_entity();
  ASSERT_NE(g_current_entity.extended_data, nullptr);
  RuntimeObject* carried = g_current_entity.extended_data->clone();

  fillLine({1, 2, 3}, {4, 5, 6});
  g_current_entity.extended_data = carried;
  g_current_entity.layer = table_index_of_id(layer, kTableCodeLayer);
  g_current_entity.linetype = table_index_of_id(linetype, kTableCodeLinetype);
  g_current_entity.colour = 3;
  g_current_entity.thickness = 2.5;
  g_current_entity.linetype_scale = 0.5;
  g_current_entity.visibility = 1;
  g_current_entity.extrusion = Vector3{0, 0.6, 0.8};
  const EntityRecord written = g_current_entity;
  const uint32_t marks = g_modified_marks;
  ASSERT_EQ(append_current_entity(), 0);
  EXPECT_GT(g_modified_marks, marks);
  const ObjectId id = current_entity_id();
  ASSERT_FALSE(id.isNull());
  EXPECT_EQ(ownerOf(id), g_model_space_block_id);
  EXPECT_EQ(listOf(g_model_space_block_id), (std::vector<ObjectId>{first, id}));
  // The fresh handle is written into the record and is the object's.
  Handle64 record_handle;
  record_handle.fromBytes(g_current_entity.handle);
  EXPECT_EQ(record_handle, handleOf(id));
  EXPECT_NE(std::memcmp(first_handle, g_current_entity.handle, 8), 0);
  // The shared iterator stands after the new entity, the last of the drawing.
  EXPECT_EQ(next_entity(), 1);

  freshRecord(0);
  seek_current_entity(id);
  reread_current_entity();
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity.layer, written.layer);
  EXPECT_NE(g_current_entity.layer, 0);
  EXPECT_EQ(g_current_entity.colour, 3);
  EXPECT_EQ(g_current_entity.linetype, written.linetype);
  EXPECT_EQ(g_current_entity.thickness, 2.5);
  EXPECT_EQ(g_current_entity.elevation, 0.0);
  EXPECT_EQ(g_current_entity.point1.z, 3.0);
  EXPECT_EQ(g_current_entity.point2.y, 5.0);
  EXPECT_EQ(g_current_entity.extrusion.y, 0.6);
  EXPECT_EQ(g_current_entity.extrusion.z, 0.8);
  EXPECT_EQ(g_current_entity.linetype_scale, 0.5);
  EXPECT_EQ(g_current_entity.visibility, 1);
  EXPECT_EQ(g_current_entity.sheet_space, 0);
  Handle64 read_handle;
  read_handle.fromBytes(g_current_entity.handle);
  EXPECT_EQ(read_handle, record_handle);
  DbObjectFacade* object = g_current_entity.object;
  TypedValue* items = object->extendedDataFor(kApp);
  ASSERT_NE(items, nullptr);
  ASSERT_NE(items->next, nullptr);
  EXPECT_EQ(items->next->code, 1040);
  EXPECT_EQ(items->next->value.real, 2.5);
  app_list_free(items);
}

TEST_F(EntityBridgeTest, SpaceMoveClassChangeEraseAndRestoreEachUndoToTheStateBefore) {
  DescriptorSwap swap(g_point_class_desc, g_test_mark);
  fillLine({1, 1, 0}, {2, 2, 0});
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId other = current_entity_id();
  fillLine({0, 0, 0}, {5, 0, 0});
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId id = current_entity_id();
  const Handle64 handle = handleOf(id);
  close_current_entity();

  // The space flag moves the entity to the end of sheet space.
  int64_t mark = undo_journal_end();
  seek_current_entity(id);
  reread_current_entity();
  g_current_entity.sheet_space = 1;
  g_current_entity.colour = 5;
  update_current_entity();
  EXPECT_EQ(ownerOf(id), g_sheet_space_block_id);
  EXPECT_EQ(listOf(g_sheet_space_block_id), (std::vector<ObjectId>{id}));
  EXPECT_EQ(listOf(g_model_space_block_id), (std::vector<ObjectId>{other}));
  undoBackTo(mark);
  EXPECT_EQ(ownerOf(id), g_model_space_block_id);
  EXPECT_EQ(listOf(g_model_space_block_id), (std::vector<ObjectId>{other, id}));
  EXPECT_TRUE(listOf(g_sheet_space_block_id).empty());
  seek_current_entity(id);
  reread_current_entity();
  EXPECT_EQ(g_current_entity.colour, kColourByLayer);

  // A record of another type: an object of that class takes the id and the handle.
  mark = undo_journal_end();
  g_current_entity.type = kCorePoint;
  g_current_entity.point1 = Point3{7, 8, 9};
  update_current_entity();
  DbObjectFacade* replaced = g_current_entity.object;
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->isA(), g_test_mark);
  ObjectId replaced_id;
  EXPECT_EQ(*replaced->objectId(&replaced_id), id);
  EXPECT_EQ(handleOf(id), handle);
  EXPECT_EQ(static_cast<MarkImpl*>(replaced->persistentImpl())->where.z, 9.0);
  reread_current_entity();
  EXPECT_EQ(g_current_entity.type, kCorePoint);
  undoBackTo(mark);
  seek_current_entity(id);
  EXPECT_EQ(g_current_entity.object->isA(), g_line_class_desc);
  reread_current_entity();
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity.point2.x, 5.0);
  EXPECT_EQ(handleOf(id), handle);

  // Erase, then restore: the same entity comes back; each undoes to the state before it.
  mark = undo_journal_end();
  erase_current_entity_dropping_display();
  EXPECT_EQ(g_current_entity.type, -kCoreLine);
  EXPECT_NE(g_current_entity_core.flags & kCoreErased, 0);
  EXPECT_EQ(g_current_entity.object->isErased(), 1);
  reread_current_entity();
  EXPECT_EQ(g_current_entity.type, -kCoreLine);  // an erased line stores -1
  const int64_t erased_mark = undo_journal_end();
  const uint32_t marks = g_modified_marks;
  erase_current_entity_dropping_display();  // already erased: nothing, not even the mark
  EXPECT_EQ(g_modified_marks, marks);
  restore_current_entity();
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity_core.flags & kCoreErased, 0);
  EXPECT_EQ(g_current_entity.object->isErased(), 0);
  undoBackTo(erased_mark);
  seek_current_entity(id);
  EXPECT_EQ(g_current_entity.object->isErased(), 1);
  undoBackTo(mark);
  seek_current_entity(id);
  EXPECT_EQ(g_current_entity.object->isErased(), 0);
  reread_current_entity();
  EXPECT_EQ(g_current_entity.point1.x, 0.0);
  EXPECT_EQ(g_current_entity.point2.x, 5.0);

  // The commit itself undoes too: the new line leaves model space and its handle names nothing.
  close_current_entity();
  mark = undo_journal_end();
  fillLine({3, 3, 3}, {4, 4, 4});
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId added = current_entity_id();
  uint8_t added_handle[8];
  std::memcpy(added_handle, g_current_entity.handle, 8);
  EXPECT_EQ(listOf(g_model_space_block_id), (std::vector<ObjectId>{other, id, added}));
  undoBackTo(mark);
  EXPECT_EQ(listOf(g_model_space_block_id), (std::vector<ObjectId>{other, id}));
  ObjectId found;
  EXPECT_EQ(id_from_handle(added_handle, &found), 0);

  // The plain erase and the restore through the cursor.
  seek_current_entity(id);
  erase_current_entity_plain();
  EXPECT_EQ(g_current_entity.type, -kCoreLine);
  restore_current_entity();
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity.object->isErased(), 0);
}

TEST_F(EntityBridgeTest, InPlaceWriteBackTakesOnlyLiveModelSpaceLinesAndUndoesLikeTheUpgradingOne) {
  fillLine({0, 0, 0}, {5, 0, 0});
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId id = current_entity_id();
  fillLine({1, 1, 0}, {2, 2, 0});
  g_current_entity.sheet_space = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId sheet = current_entity_id();
  ASSERT_EQ(ownerOf(sheet), g_sheet_space_block_id);
  fillLine({3, 3, 0}, {4, 4, 0});
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId gone = current_entity_id();
  erase_current_entity_plain();
  close_current_entity();
  // A sheet-space entity and an erased one are refused, and nothing is left open.
  for (ObjectId refused : {sheet, gone}) {
    EXPECT_EQ(make_entity_current_for_write(refused), 0);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, refused, 1, 1), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
  }
  // A live model-space line is current open for write with its record read; the write-back
  // closes it.
  const int64_t mark = undo_journal_end();
  ASSERT_EQ(make_entity_current_for_write(id), 1);
  ASSERT_NE(g_current_entity.object, nullptr);
  EXPECT_EQ(g_current_entity.object->isWriteEnabled(), 1);
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity.point2.x, 5.0);
  g_current_entity.point2.x = 7.0;
  update_current_entity_in_place(0);
  EXPECT_EQ(g_current_entity.object, nullptr);
  seek_current_entity(id);
  EXPECT_EQ(g_current_entity.point2.x, 7.0);
  close_current_entity();
  // Kept readable, it is left open for read as update_current_entity leaves it.
  ASSERT_EQ(make_entity_current_for_write(id), 1);
  g_current_entity.point2.x = 8.0;
  update_current_entity_in_place(1);
  ASSERT_NE(g_current_entity.object, nullptr);
  EXPECT_EQ(g_current_entity.object->isWriteEnabled(), 0);
  EXPECT_EQ(g_current_entity.object->isOpen(), 1);
  close_current_entity();
  // The two changes undo to the state before them.
  undoBackTo(mark);
  seek_current_entity(id);
  EXPECT_EQ(g_current_entity.point2.x, 5.0);
}

TEST_F(EntityBridgeTest, BlockDefinitionTakesThePendingBlockRecordAndClosesWithItsEnd) {
  const ObjectId door = addRecord<BlockRecordFacade>(kTableKindBlock, "DOOR");
  g_pending_block_record = door;
  freshRecord(kCoreBlockBegin);
  ASSERT_EQ(append_current_to_block(0), 0);
  const ObjectId begin = current_entity_id();
  EXPECT_EQ(g_block_append_target.owner, door);
  EXPECT_TRUE(g_pending_block_record.isNull());
  fillLine({0, 0, 0}, {1, 1, 0});
  ASSERT_EQ(append_current_to_block(0), 0);
  const ObjectId inside = current_entity_id();
  freshRecord(kCoreBlockEnd);
  ASSERT_EQ(append_current_to_block(0), 0);
  const ObjectId end = current_entity_id();
  EXPECT_TRUE(g_block_append_target.owner.isNull());
  close_current_entity();

  EXPECT_EQ(listOf(door), (std::vector<ObjectId>{inside}));
  EXPECT_EQ(ownerOf(inside), door);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, door, 0, 0), StatusOk);
  EXPECT_EQ(block_record_impl_of(record)->blockBeginId(), begin);
  EXPECT_EQ(block_record_impl_of(record)->blockEndId(), end);
  ASSERT_EQ(record->close(), StatusOk);
  EXPECT_TRUE(listOf(g_model_space_block_id).empty());
}

TEST_F(EntityBridgeTest, MisplacedBlockMarkersAreRefusedDroppedAndReported) {
  struct Case {
    int16_t type;
    bool to_block;  // else to model space
  };
  const Case cases[] = {{kCoreBlockBegin, false}, {kCoreBlockEnd, false}};
  for (const Case& c : cases) {
    printed_lines().clear();
    g_current_entity = EntityRecord{};
    g_current_entity.type = c.type;
    EXPECT_EQ(append_current_entity(), -1) << c.type;
    EXPECT_EQ(g_current_entity.object, nullptr);
    ASSERT_EQ(printed().size(), 1u) << c.type;
    EXPECT_NE(printed()[0].find("does not belong"), std::string::npos) << printed()[0];
  }
  // A second block begin before the end of the first: the block target has an owner.
  g_pending_block_record = addRecord<BlockRecordFacade>(kTableKindBlock, "A");
  freshRecord(kCoreBlockBegin);
  ASSERT_EQ(append_current_to_block(0), 0);
  g_pending_block_record = addRecord<BlockRecordFacade>(kTableKindBlock, "B");
  freshRecord(kCoreBlockBegin);
  printed_lines().clear();
  EXPECT_EQ(append_current_to_block(0), -1);
  EXPECT_EQ(printed().size(), 1u);
  EXPECT_TRUE(listOf(g_model_space_block_id).empty());
}

TEST_F(EntityBridgeTest, TakenHandlesAreRedrawnUntilAFreeOneAndTheRecordsOwnTakenHandleFails) {
  std::vector<ObjectId> lines;
  for (int i = 0; i < 20; ++i) {
    fillLine({double(i), 0, 0}, {double(i), 1, 0});
    ASSERT_EQ(append_current_entity(), 0);
    lines.push_back(current_entity_id());
  }
  std::set<uint64_t> taken;
  for (ObjectId id : lines) {
    const Handle64 h = handleOf(id);
    taken.insert((uint64_t(h.highWord()) << 32) | h.lowWord());
  }
  // The seed goes back to the first line's handle: the next twenty draws are all taken.
  uint8_t seed[8];
  handleOf(lines.front()).toBytes(seed);
  set_current_handle_seed(seed);
  fillLine({0, 0, 0}, {9, 9, 0});
  ASSERT_EQ(append_current_entity(), 0);
  Handle64 fresh;
  fresh.fromBytes(g_current_entity.handle);
  EXPECT_EQ(taken.count((uint64_t(fresh.highWord()) << 32) | fresh.lowWord()), 0u);
  EXPECT_EQ(fresh, handleOf(current_entity_id()));

  // Keeping the record's handle, which is taken: the append fails, nothing is added.
  const size_t count = listOf(g_model_space_block_id).size();
  fillLine({0, 0, 0}, {3, 3, 0});
  handleOf(lines[3]).toBytes(g_current_entity.handle);
  printed_lines().clear();
  EXPECT_EQ(append_current_entity_to_space(1), -1);
  takeReports();
  EXPECT_EQ(listOf(g_model_space_block_id).size(), count);
  EXPECT_EQ(g_current_entity.object, nullptr);
}

// A bulk run of lines under their records' handles, consecutive across a leaf of the handle
// table, with one handle taken before in the middle: that append fails (reported) and the run
// goes on; after each append the record names the new entity, and at the run's end the space
// lists the others in order under their handles, closed, the drawing marked modified. Undone,
// the run leaves the space as before.
TEST_F(EntityBridgeTest, ABulkRunOfRecordHandlesAcrossALeafSkipsATakenOneAndUndoesWhole) {
  fillLine({0, 0, 0}, {1, 0, 0});
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId taken = current_entity_id();
  close_current_entity();
  const Handle64 taken_handle = handleOf(taken);
  const uint64_t taken_value = (uint64_t{taken_handle.highWord()} << 32) | taken_handle.lowWord();
  // Five handles on from the next leaf's start, the taken one among them.
  const uint64_t first = ((taken_value + 0x300) & ~uint64_t{0xFF}) - 3;
  const std::vector<ObjectId> before = listOf(g_model_space_block_id);
  const int64_t mark = undo_journal_end();
  g_modified_marks = 0;
  std::vector<ObjectId> appended;
  std::vector<uint64_t> handles;
  const size_t made_before = bulk_appends_made();
  begin_bulk_append(1);
  for (uint64_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    fillLine({double(i), 1, 0}, {double(i), 2, 0});
    const uint64_t value = i == 3 ? taken_value : first + i;
    Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)).toBytes(g_current_entity.handle);
    if (i == 3) {
      EXPECT_EQ(bulk_append_current_entity_to_space(1), -1);
      EXPECT_FALSE(takeReports().empty());
      continue;
    }
    ASSERT_EQ(bulk_append_current_entity_to_space(1), 0);
    ASSERT_FALSE(g_current_entity.id.isNull());
    EXPECT_NE(g_current_entity.id, taken);
    appended.push_back(g_current_entity.id);
    handles.push_back(value);
  }
  end_bulk_append();
  EXPECT_EQ(bulk_appends_made() - made_before, appended.size());
  std::vector<ObjectId> expected = before;
  expected.insert(expected.end(), appended.begin(), appended.end());
  EXPECT_EQ(listOf(g_model_space_block_id), expected);
  for (size_t i = 0; i < appended.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(handleOf(appended[i]), Handle64(static_cast<uint32_t>(handles[i] >> 32), static_cast<uint32_t>(handles[i])));
    EXPECT_EQ(ownerOf(appended[i]), g_model_space_block_id);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(resolve_id(appended[i].entry(), &object), StatusOk);
    EXPECT_FALSE(object->isOpen());
  }
  EXPECT_GE(g_modified_marks, 1u);
  EXPECT_EQ(g_last_entity_appended, appended.back());
  EXPECT_EQ(g_last_space_appended, g_model_space_block_id);
  undoBackTo(mark);
  EXPECT_EQ(listOf(g_model_space_block_id), before);
  for (ObjectId id : appended) {
    DbObjectFacade* object = nullptr;
    EXPECT_NE(open_object(&object, id, 0, 0), StatusOk);
  }
}

TEST_F(EntityBridgeTest, SubEntitiesAreInsertedAfterTheHeaderThenEachAfterTheLastInserted) {
  DescriptorSwap swap(g_polyline_vertex_class_desc, g_test_vertex);
  // A polyline with two vertices in model space.
  auto* poly = new (interface_alloc(sizeof(PolylineForTest))) PolylineForTest;
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(open_object(&space, g_model_space_block_id, 1, 0), StatusOk);
  ObjectId poly_id;
  ASSERT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&poly_id, poly), StatusOk);
  ASSERT_EQ(space->close(), StatusOk);
  ASSERT_EQ(poly->impl()->list.setOwner(poly_id), StatusOk);
  std::vector<ObjectId> old;
  for (int i = 0; i < 2; ++i) {
    auto* vertex = new (interface_alloc(sizeof(VertexForTest))) VertexForTest;
    ObjectId vid;
    ASSERT_EQ(poly->impl()->list.appendNew(&vid, vertex), StatusOk);
    ASSERT_EQ(vertex->close(), StatusOk);
    old.push_back(vid);
  }
  ASSERT_EQ(poly->close(), StatusOk);

  seek_current_entity(poly_id);
  begin_sub_entity_insertion();
  EXPECT_EQ(g_insertion_owner, poly_id);
  std::vector<ObjectId> added;
  for (int i = 0; i < 2; ++i) {
    freshRecord(kCoreVertex);
    insert_entity_after_remembered();
    added.push_back(current_entity_id());
    ASSERT_FALSE(added.back().isNull());
  }
  EXPECT_EQ(end_sub_entity_insertion(7), 7);
  EXPECT_EQ(listOf(poly_id), (std::vector<ObjectId>{added[0], added[1], old[0], old[1]}));

  // From a vertex: the insertion goes after that vertex.
  seek_current_entity(old[0]);
  begin_sub_entity_insertion();
  EXPECT_EQ(g_insertion_owner, poly_id);
  freshRecord(kCoreVertex);
  insert_entity_after_remembered();
  const ObjectId middle = current_entity_id();
  end_sub_entity_insertion(0);
  EXPECT_EQ(listOf(poly_id), (std::vector<ObjectId>{added[0], added[1], old[0], middle, old[1]}));
  EXPECT_EQ(ownerOf(middle), poly_id);
}

TEST_F(EntityBridgeTest, RunOfSubEntitiesIsOneChainWithTheOwnerHeldAndUndoesWhole) {
  DescriptorSwap swap(g_polyline_vertex_class_desc, g_test_vertex);
  auto* poly = new (interface_alloc(sizeof(PolylineForTest))) PolylineForTest;
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(open_object(&space, g_model_space_block_id, 1, 0), StatusOk);
  ObjectId poly_id;
  ASSERT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&poly_id, poly), StatusOk);
  ASSERT_EQ(space->close(), StatusOk);
  ASSERT_EQ(poly->impl()->list.setOwner(poly_id), StatusOk);
  std::vector<ObjectId> old;
  for (int i = 0; i < 2; ++i) {
    auto* vertex = new (interface_alloc(sizeof(VertexForTest))) VertexForTest;
    ObjectId vid;
    ASSERT_EQ(poly->impl()->list.appendNew(&vid, vertex), StatusOk);
    ASSERT_EQ(vertex->close(), StatusOk);
    old.push_back(vid);
  }
  ASSERT_EQ(poly->close(), StatusOk);

  // A run long enough to take an arena, then one more on its own, in one run from the first
  // vertex; and a short run from the header.
  const int64_t mark = undo_journal_end();
  struct Case {
    bool from_header;
    size_t count;
  };
  std::vector<ObjectId> expected = old;
  for (const Case& c : {Case{false, 70}, Case{true, 3}}) {
    seek_current_entity(c.from_header ? poly_id : old[0]);
    begin_sub_entity_insertion();
    int filled = 0;
    const size_t made = insert_entities_after_remembered(
        c.count,
        [](void* context, size_t) {
          g_current_entity = EntityRecord{};
          g_current_entity.type = kCoreVertex;
          ++*static_cast<int*>(context);
        },
        &filled);
    EXPECT_EQ(made, c.count);
    EXPECT_EQ(filled, static_cast<int>(c.count));
    // The owner is held for write while the run lasts.
    EXPECT_NE(persistent_impl_of(poly)->isWriteEnabled(), 0);
    const ObjectId last = current_entity_id();
    EXPECT_EQ(g_insertion_after, last);
    freshRecord(kCoreVertex);
    insert_entity_after_remembered();
    const ObjectId single = current_entity_id();
    EXPECT_EQ(end_sub_entity_insertion(0), 0);
    EXPECT_EQ(persistent_impl_of(poly)->isOpen(), 0);
    std::vector<ObjectId> inserted = listOf(poly_id);
    ASSERT_EQ(inserted.size(), expected.size() + c.count + 1);
    // The new ones follow the remembered entity in the order they were made.
    const auto at = inserted.begin() + (c.from_header ? 0 : 1);
    EXPECT_EQ(*(at + static_cast<long>(c.count) - 1), last);
    EXPECT_EQ(*(at + static_cast<long>(c.count)), single);
    for (auto it = at; it != at + static_cast<long>(c.count) + 1; ++it) EXPECT_EQ(ownerOf(*it), poly_id);
    // Walked backwards from the last vertex the chain is the same.
    std::vector<ObjectId> backwards{inserted.back()};
    for (ObjectId id = inserted.back(), previous; entity_previous_link(&previous, id, 0) == StatusOk && !previous.isNull();
         id = previous)
      backwards.insert(backwards.begin(), previous);
    EXPECT_EQ(backwards, inserted);
    expected = inserted;
  }
  // Undone, the list is the one before the runs.
  undoBackTo(mark);
  EXPECT_EQ(listOf(poly_id), old);
}

// A run of vertices whose records repeat the first one's common fields takes them from the first
// vertex; each record that differs in one of them keeps its own: every vertex reads back with
// the layer, colour, linetype, linetype scale and visibility its record gave.
TEST_F(EntityBridgeTest, ARunOfInsertionsGivesEachEntityTheCommonFieldsOfItsRecord) {
  const ObjectId walls = addRecord<LayerRecordFacade>(kTableKindLayer, "WALLS");
  const ObjectId dashed = addRecord<LinetypeRecordFacade>(kTableKindLinetype, "DASHED");
  freshRecord(kCorePolyline);
  g_current_entity.follow_flag = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId head = current_entity_id();
  freshRecord(kCoreVertex);
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId first_vertex = current_entity_id();
  freshRecord(kCoreSequenceEnd);
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();

  struct Fields {
    int16_t layer, colour, linetype, visibility;
    double scale;
  };
  const int16_t walls_index = core_table_index_of_id(walls, kCoreTableLayer);
  const int16_t dashed_index = core_table_index_of_id(dashed, kCoreTableLinetype);
  ASSERT_GT(walls_index, 0);
  ASSERT_GE(dashed_index, 0);
  struct Run {
    std::vector<Fields> fields;
  } run;
  for (int i = 0; i < 80; ++i) {
    Fields f{walls_index, 1, dashed_index, 0, 2.0};
    if (i % 9 == 4) f.colour = 5;
    if (i % 13 == 7) f.layer = 0;
    if (i % 11 == 5) f.scale = 1.0;
    if (i % 17 == 3) f.visibility = 1;
    if (i % 19 == 10) f.linetype = kLinetypeByLayer;
    run.fields.push_back(f);
  }
  seek_current_entity(first_vertex);
  begin_sub_entity_insertion();
  const size_t made = insert_entities_after_remembered(
      run.fields.size(),
      [](void* context, size_t i) {
        const Fields& f = static_cast<Run*>(context)->fields[i];
        g_current_entity = EntityRecord{};
        g_current_entity.type = kCoreVertex;
        g_current_entity.point2 = {static_cast<double>(i), 0, 0};
        g_current_entity.layer = f.layer;
        g_current_entity.colour = f.colour;
        g_current_entity.linetype = f.linetype;
        g_current_entity.visibility = f.visibility;
        g_current_entity.linetype_scale = f.scale;
      },
      &run);
  EXPECT_EQ(made, run.fields.size());
  EXPECT_EQ(end_sub_entity_insertion(0), 0);
  close_current_entity();
  seek_current_entity(head);
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(current_entity_id(), first_vertex);
  for (size_t i = 0; i < run.fields.size(); ++i) {
    ASSERT_EQ(next_entity(), 0);
    ASSERT_EQ(g_current_entity.type, kCoreVertex) << i;
    const Fields& f = run.fields[i];
    EXPECT_EQ(g_current_entity.point2.x, static_cast<double>(i));
    EXPECT_EQ(g_current_entity.layer, f.layer) << i;
    EXPECT_EQ(g_current_entity.colour, f.colour) << i;
    EXPECT_EQ(g_current_entity.linetype, f.linetype) << i;
    EXPECT_EQ(g_current_entity.visibility, f.visibility) << i;
    EXPECT_EQ(g_current_entity.linetype_scale, f.scale) << i;
  }
  close_current_entity();
}

// ---- A batch of insertions, each after its own entity ---------------------------------------

// A polyline of vertices at x = 0, 1, ..., in model space: its header and vertices.
struct Polyline {
  ObjectId head;
  std::vector<ObjectId> vertices;
};

uint64_t value_of(const Handle64& handle) { return (uint64_t{handle.highWord()} << 32) | handle.lowWord(); }

void set_seed(uint64_t value) {
  uint8_t bytes[8];
  Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)).toBytes(bytes);
  set_current_handle_seed(bytes);
}

// The places of a batch: the vertex after which each new one goes (-1: right after the header).
struct Batch {
  std::vector<int> after;
  // The record of the index-th new vertex: at x = 100 + index (or of no class at bad_record).
  size_t bad_record = SIZE_MAX;
};
void fill_batch_vertex(void* context, size_t index) {
  const Batch* batch = static_cast<const Batch*>(context);
  g_current_entity = EntityRecord{};
  g_current_entity.type = index == batch->bad_record ? int16_t{0} : kCoreVertex;
  g_current_entity.point2 = {100.0 + static_cast<double>(index), 0, 0};
}

class EntityBatchTest : public EntityBridgeTest {
 protected:
  static Polyline polyline(int vertices) {
    Polyline p;
    freshRecord(kCorePolyline);
    g_current_entity.follow_flag = 1;
    EXPECT_EQ(append_current_entity(), 0);
    p.head = current_entity_id();
    for (int i = 0; i < vertices; ++i) {
      freshRecord(kCoreVertex);
      g_current_entity.point2 = {static_cast<double>(i), 0, 0};
      EXPECT_EQ(append_current_entity(), 0);
      p.vertices.push_back(current_entity_id());
    }
    freshRecord(kCoreSequenceEnd);
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return p;
  }
  static std::vector<ObjectId> places(const Polyline& p, const Batch& batch) {
    std::vector<ObjectId> out;
    for (int k : batch.after) out.push_back(k < 0 ? kNullId : p.vertices[static_cast<size_t>(k)]);
    return out;
  }
  // The list read forwards, each entry as its role: "v<k>" an old vertex, "n<handle - seed>@<x>"
  // a new one; and the same read backwards from the last, which must give the same.
  static std::vector<std::string> roles(const Polyline& p, uint64_t seed) {
    std::vector<std::string> out;
    const std::vector<ObjectId> list = listOf(p.head);
    for (ObjectId id : list) {
      const auto old = std::find(p.vertices.begin(), p.vertices.end(), id);
      if (old != p.vertices.end()) {
        out.push_back("v" + std::to_string(old - p.vertices.begin()));
        continue;
      }
      open_entity_as_current(id, &g_current_entity_core);
      reread_current_entity();
      out.push_back("n" + std::to_string(value_of(handleOf(id)) - seed) + "@" +
                    std::to_string(static_cast<int>(g_current_entity.point2.x)) +
                    (ownerOf(id) == p.head ? "" : " (other owner)"));
      close_current_entity();
    }
    std::vector<ObjectId> backwards;
    if (!list.empty()) {
      backwards.push_back(list.back());
      for (ObjectId id = list.back(), previous;
           entity_previous_link(&previous, id, 0) == StatusOk && !previous.isNull() && previous != p.head; id = previous)
        backwards.insert(backwards.begin(), previous);
    }
    if (backwards != list) out.push_back("backwards differs");
    return out;
  }
  // The journal's records after the mark, oldest first, each as its object's role, kind and size.
  static std::vector<std::string> records(const Polyline& p, int64_t mark, uint64_t seed) {
    std::vector<std::string> out;
    UndoJournalRecord record;
    for (int64_t end = undo_journal_end(); end > mark; end = record.start) {
      EXPECT_EQ(undo_journal_record_before(end, &record), StatusOk);
      ObjectId id;
      uint8_t form = 0;
      EXPECT_EQ(read_undo_record_head(undo_journal_seek_body(record), &id, &form), StatusOk);
      const std::string who = id == p.head ? "owner" : "n" + std::to_string(value_of(handleOf(id)) - seed);
      out.insert(out.begin(), who + " " + std::to_string(record.tag) + " " + std::to_string(record.body_size));
    }
    return out;
  }
};

// The batch leaves the same list, handles, links, owners and undo records as the insertions one
// by one, for places in order, out of order, named twice and at the front; undone, the list is
// the one before.
TEST_F(EntityBatchTest, ABatchInsertsWhatInsertionsOneByOneWouldAndUndoesWhole) {
  const struct Case {
    const char* what;
    Batch batch;
  } cases[] = {
      {"each vertex in turn", Batch{{0, 1, 2, 3, 4}}},
      {"out of order, a vertex twice and the front", Batch{{3, 1, 3, -1, 0, -1}}},
  };
  uint64_t seed = 0x10000;
  for (const Case& c : cases) {
    const Polyline one = polyline(5), batched = polyline(5);
    const std::vector<ObjectId> before = listOf(batched.head);
    Batch batch = c.batch;

    set_seed(seed);
    int64_t mark = undo_journal_end();
    seek_current_entity(one.head);
    begin_sub_entity_insertion();
    close_current_entity();
    const std::vector<ObjectId> one_places = places(one, batch);
    for (size_t i = 0; i < one_places.size(); ++i) {
      g_insertion_after = one_places[i];
      fill_batch_vertex(&batch, i);
      ASSERT_FALSE(insert_closed_entity_after_remembered().isNull()) << c.what;
    }
    const ObjectId one_last = g_insertion_after;
    end_sub_entity_insertion(0);
    const std::vector<std::string> one_roles = roles(one, seed);
    const std::vector<std::string> one_records = records(one, mark, seed);

    seed += 0x1000;
    set_seed(seed);
    mark = undo_journal_end();
    seek_current_entity(batched.head);
    begin_sub_entity_insertion();
    const std::vector<ObjectId> batch_places = places(batched, batch);
    EXPECT_EQ(insert_entities_after_each(batch_places.data(), batch_places.size(), fill_batch_vertex, &batch),
              batch_places.size())
        << c.what;
    EXPECT_EQ(g_current_entity.object, nullptr) << c.what << ": no entity is current";
    EXPECT_EQ(value_of(handleOf(g_insertion_after)) - seed, value_of(handleOf(one_last)) - (seed - 0x1000)) << c.what;
    end_sub_entity_insertion(0);
    EXPECT_EQ(current_handle_seed(), seed + batch_places.size()) << c.what;
    EXPECT_EQ(roles(batched, seed), one_roles) << c.what;
    EXPECT_EQ(records(batched, mark, seed), one_records) << c.what;
    ASSERT_EQ(one_roles.size(), before.size() + batch_places.size()) << c.what;

    undoBackTo(mark);
    EXPECT_EQ(listOf(batched.head), before) << c.what;
    EXPECT_EQ(roles(batched, seed), (std::vector<std::string>{"v0", "v1", "v2", "v3", "v4"})) << c.what;
    seed += 0x1000;
  }
  EXPECT_EQ(pendingReports(), 0u);
}

// A batch that cannot make one of its entities, or whose place lies in another list, inserts
// nothing, gives its handles back and leaves the journal as it was; the same batch with good
// records and places then inserts them all under those handles.
TEST_F(EntityBatchTest, ABatchThatFailsHalfWayInsertsNothingAndGivesItsHandlesBack) {
  const struct Case {
    const char* what;
    Batch batch;
    bool other_list;
  } cases[] = {
      {"a record of no class", Batch{{0, 1, 2, 3}, 2}, false},
      {"a place in another list", Batch{{0, 1, 2, 3}}, true},
  };
  for (const Case& c : cases) {
    const Polyline p = polyline(4), other = polyline(2);
    const std::vector<ObjectId> before = listOf(p.head);
    Batch batch = c.batch;
    std::vector<ObjectId> at = places(p, batch);
    if (c.other_list) at[2] = other.vertices[1];
    const uint64_t seed = current_handle_seed();
    const int64_t mark = undo_journal_end();
    seek_current_entity(p.head);
    begin_sub_entity_insertion();
    EXPECT_EQ(insert_entities_after_each(at.data(), at.size(), fill_batch_vertex, &batch), 0u) << c.what;
    end_sub_entity_insertion(0);
    EXPECT_FALSE(takeReports().empty()) << c.what << ": the failure is reported";
    EXPECT_EQ(g_current_entity.object, nullptr) << c.what;
    EXPECT_EQ(listOf(p.head), before) << c.what;
    EXPECT_EQ(listOf(other.head), other.vertices) << c.what;
    EXPECT_EQ(current_handle_seed(), seed) << c.what;
    EXPECT_EQ(undo_journal_end(), mark) << c.what << ": nothing recorded";

    batch.bad_record = SIZE_MAX;
    at = places(p, batch);
    seek_current_entity(p.head);
    begin_sub_entity_insertion();
    EXPECT_EQ(insert_entities_after_each(at.data(), at.size(), fill_batch_vertex, &batch), at.size()) << c.what;
    end_sub_entity_insertion(0);
    EXPECT_EQ(roles(p, seed), (std::vector<std::string>{"v0", "n0@100", "v1", "n1@101", "v2", "n2@102", "v3", "n3@103"}))
        << c.what;
  }
  EXPECT_EQ(pendingReports(), 0u);
}

// A run of insertions in a chain takes the seed's next handles in order and leaves the seed after
// the last one it used: a run cut short by a record of no class gives back the handles it did not
// use, and a handle in use in the way ends the run there, reported; undone, the list is as before.
TEST_F(EntityBatchTest, AChainRunTakesTheSeedsNextHandlesInOrder) {
  const struct Case {
    const char* what;
    size_t count;
    size_t bad_record;
    bool handle_in_the_way;
    size_t made;
    std::vector<std::string> roles;
  } cases[] = {
      {"all handles free", 4, SIZE_MAX, false, 4, {"v0", "v1", "n0@100", "n1@101", "n2@102", "n3@103", "v2"}},
      {"a record of no class", 4, 2, false, 2, {"v0", "v1", "n0@100", "n1@101", "v2"}},
      {"a handle in use", 4, SIZE_MAX, true, 2, {"v0", "v1", "n0@100", "n1@101", "v2"}},
  };
  uint64_t base = 0x20000;
  for (const Case& c : cases) {
    set_seed(base);
    const Polyline p = polyline(3);
    const std::vector<ObjectId> before = listOf(p.head);
    // With a handle in the way the seed stands two free handles before the polyline's header.
    const uint64_t seed = c.handle_in_the_way ? base - 2 : base + 0x100;
    ASSERT_EQ(value_of(handleOf(p.head)), base);
    base += 0x1000;
    set_seed(seed);
    Batch batch{{}, c.bad_record};
    const int64_t mark = undo_journal_end();
    seek_current_entity(p.vertices[1]);
    begin_sub_entity_insertion();
    EXPECT_EQ(insert_entities_after_remembered(c.count, fill_batch_vertex, &batch), c.made) << c.what;
    end_sub_entity_insertion(0);
    close_current_entity();
    EXPECT_EQ(roles(p, seed), c.roles) << c.what;
    if (!c.handle_in_the_way) {
      EXPECT_EQ(current_handle_seed(), seed + c.made) << c.what;
    }
    EXPECT_EQ(takeReports().empty(), c.made == c.count) << c.what;
    undoBackTo(mark);
    EXPECT_EQ(listOf(p.head), before) << c.what;
  }
  EXPECT_EQ(pendingReports(), 0u);
}

// The entity the spatial index was last asked to file, through the current entity.
ObjectId g_filed_entity;
int g_filings = 0;
void note_filing() {
  g_filed_entity = g_current_entity_id;
  ++g_filings;
}

TEST_F(EntityBridgeTest, ClosedInsertionsGoBetweenTheVerticesTheRunVisitsAndTheOwnerIsFiledOnce) {
  DescriptorSwap swap(g_polyline_vertex_class_desc, g_test_vertex);
  auto* poly = new (interface_alloc(sizeof(PolylineForTest))) PolylineForTest;
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(open_object(&space, g_model_space_block_id, 1, 0), StatusOk);
  ObjectId poly_id;
  ASSERT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&poly_id, poly), StatusOk);
  ASSERT_EQ(space->close(), StatusOk);
  ASSERT_EQ(poly->impl()->list.setOwner(poly_id), StatusOk);
  std::vector<ObjectId> old;
  for (int i = 0; i < 3; ++i) {
    auto* vertex = new (interface_alloc(sizeof(VertexForTest))) VertexForTest;
    ObjectId vid;
    ASSERT_EQ(poly->impl()->list.appendNew(&vid, vertex), StatusOk);
    ASSERT_EQ(vertex->close(), StatusOk);
    old.push_back(vid);
  }
  ASSERT_EQ(poly->close(), StatusOk);
  g_bridge_program_hooks.index_current_entity = note_filing;
  g_filings = 0;
  g_filed_entity = kNullId;

  // One new vertex after each old one, the run going back to the old one before each insertion
  // (as a fit writes a vertex back, then puts its joint after it).
  const int64_t mark = undo_journal_end();
  seek_current_entity(old[0]);
  begin_sub_entity_insertion();
  std::vector<ObjectId> joints;
  for (const ObjectId& vertex : old) {
    seek_current_entity(vertex);
    g_insertion_after = vertex;
    freshRecord(kCoreVertex);
    const ObjectId joint = insert_closed_entity_after_remembered();
    ASSERT_FALSE(joint.isNull());
    joints.push_back(joint);
    // Closed at once: nothing is current, the joint is remembered.
    EXPECT_EQ(g_current_entity.object, nullptr);
    EXPECT_TRUE(g_current_entity_id.isNull());
    EXPECT_EQ(g_insertion_after, joint);
    DbObjectFacade* made = nullptr;
    ASSERT_EQ(open_object(&made, joint, 0, 1), StatusOk);
    EXPECT_EQ(made->persistentImpl()->isOpen(), 1);  // only this open
    ASSERT_EQ(made->close(), StatusOk);
    EXPECT_EQ(made->persistentImpl()->isOpen(), 0);
  }
  EXPECT_EQ(g_filings, 0);
  EXPECT_EQ(end_sub_entity_insertion(4), 4);
  // The owner is filed once, through the last inserted, which the end makes current.
  EXPECT_EQ(g_filings, 1);
  EXPECT_EQ(g_filed_entity, joints.back());
  EXPECT_EQ(current_entity_id(), joints.back());
  EXPECT_EQ(listOf(poly_id), (std::vector<ObjectId>{old[0], joints[0], old[1], joints[1], old[2], joints[2]}));
  for (const ObjectId& joint : joints) EXPECT_EQ(ownerOf(joint), poly_id);
  // Walked backwards the links agree.
  std::vector<ObjectId> backwards{joints.back()};
  for (ObjectId id = joints.back(), previous; entity_previous_link(&previous, id, 0) == StatusOk && !previous.isNull();
       id = previous)
    backwards.insert(backwards.begin(), previous);
  EXPECT_EQ(backwards, listOf(poly_id));

  // A run that leaves its last insertion current files through it, as before.
  g_filings = 0;
  seek_current_entity(old[2]);
  begin_sub_entity_insertion();
  freshRecord(kCoreVertex);
  insert_entity_after_remembered();
  const ObjectId kept = current_entity_id();
  end_sub_entity_insertion(0);
  EXPECT_EQ(g_filings, 1);
  EXPECT_EQ(g_filed_entity, kept);
  g_bridge_program_hooks.index_current_entity = nullptr;

  undoBackTo(mark);
  EXPECT_EQ(listOf(poly_id), old);
}

TEST_F(EntityBridgeTest, MadeObjectsAppendToTheirSpaceAndTheSheetsOwnViewportIsErasedOnlyWhenForced) {
  g_cursor_hooks.viewport_number = viewport_number_of;
  g_bridge_program_hooks.tiled_mode = sheet_mode;
  auto* viewport = new (interface_alloc(sizeof(ViewportForTest))) ViewportForTest;
  ASSERT_EQ(append_object_to_space(viewport, 1), 0);
  const ObjectId id = current_entity_id();
  EXPECT_EQ(g_current_entity.object, viewport);
  EXPECT_EQ(ownerOf(id), g_sheet_space_block_id);
  EXPECT_EQ(listOf(g_sheet_space_block_id), (std::vector<ObjectId>{id}));
  EXPECT_EQ(g_current_entity.type, kCoreObjectOnly);  // the base class has no record layout

  // In sheet mode the sheet's own viewport stays; the drawing still counts as changed.
  uint32_t marks = g_modified_marks;
  erase_current_entity_dropping_display();
  EXPECT_EQ(viewport->isErased(), 0);
  EXPECT_EQ(g_current_entity.type, kCoreObjectOnly);
  EXPECT_EQ(g_modified_marks, marks + 1);
  // Another viewport, or a forced erase, goes.
  erase_current_entity_forced();
  EXPECT_EQ(viewport->isErased(), 1);
  EXPECT_EQ(g_current_entity.type, -kCoreObjectOnly);
  restore_current_entity();
  g_viewport_number = 2;
  marks = g_modified_marks;
  erase_current_entity_dropping_display();
  EXPECT_EQ(viewport->isErased(), 1);
  EXPECT_EQ(g_modified_marks, marks + 1);
  g_viewport_number = 1;
}

TEST_F(EntityBridgeTest, AnObjectModelEntityCommittedAgainIsAddedAsACopyOfItself) {
  // An entity of a class without a record layout of its own (core type 26).
  auto* entity = new (interface_alloc(sizeof(ViewportForTest))) ViewportForTest;
  ASSERT_EQ(entity->setColourIndex(5), StatusOk);
  ASSERT_EQ(append_object_to_space(entity, 0), 0);
  const ObjectId first = current_entity_id();
  ASSERT_EQ(g_current_entity.type, kCoreObjectOnly);
  // Committing the current type-26 entity again (as a copy command does) adds a copy.
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId second = current_entity_id();
  EXPECT_NE(second, first);
  EXPECT_EQ(listOf(g_model_space_block_id), (std::vector<ObjectId>{first, second}));
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, second, 0, 0), StatusOk);
  EXPECT_EQ(object->isA(), g_test_viewport);
  EXPECT_EQ(static_cast<EntityFacade*>(object)->colourIndex(), 5);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(EntityBridgeTest, RecentListsKeepTheFiveLatestLastEntitiesOfEachSpace) {
  std::vector<ObjectId> model_lasts;
  for (int round = 0; round < 7; ++round) {
    fillLine({0, 0, 0}, {1, 0, 0});
    ASSERT_EQ(append_current_entity(), 0);
    model_lasts.push_back(current_entity_id());
    fillLine({0, 0, 0}, {1, 0, 0});
    g_current_entity.sheet_space = 1;
    ASSERT_EQ(append_current_entity(), 0);
  }
  for (int i = 0; i < kRecentEntities; ++i) EXPECT_EQ(g_recent_model_entities[i], model_lasts[i + 2]) << i;
  EXPECT_EQ(g_last_space_appended, g_sheet_space_block_id);
}

}  // namespace
}  // namespace tracery
