#include "bridge/entity_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "objectdb/entity_impl.h"
#include "objectdb/id_entry.h"
#include "serialization/block_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

// An entity that reports a core type (and vertex flags) when the cursor reads it.
class TypedImpl : public EntityImpl {
 public:
  TypedImpl(DbObjectFacade* facade, int16_t type, uint8_t vertex_flags)
      : EntityImpl(facade), type_(type), vertex_flags_(vertex_flags) {}
  int storeToCoreRecord() override {
    g_current_entity.vertex_flags = vertex_flags_;
    return type_;
  }

 private:
  int16_t type_;
  uint8_t vertex_flags_;
};

// A complex entity: its sub-entities in a list of its own, and a sequence end after them.
class ComplexImpl : public TypedImpl, public EntityListOwner {
 public:
  explicit ComplexImpl(DbObjectFacade* facade) : TypedImpl(facade, 19, 0), list(facade) {}
  EntityList* ownedEntityList() override { return &list; }
  ObjectId endMarkerId() const override { return end; }
  int isComplexEntity() const override { return 1; }

  EntityList list;
  ObjectId end;
};

class Entity : public EntityFacade {
 public:
  Entity(ClassDescriptor* cls, int16_t type, uint8_t vertex_flags = 0) : EntityFacade(0), cls_(cls) {
    bind_impl(this, new (module_alloc(sizeof(TypedImpl))) TypedImpl(this, type, vertex_flags));
  }
  explicit Entity(ClassDescriptor* cls) : EntityFacade(0), cls_(cls) {
    bind_impl(this, new (module_alloc(sizeof(ComplexImpl))) ComplexImpl(this));
  }
  RuntimeClass* isA() const override { return cls_; }

 private:
  ClassDescriptor* cls_;
};

class EntityCursorTest : public DatabaseTest {
 protected:
  EntityCursorTest() : DatabaseTest(DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    init_cursor_module();
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &g_model_space_block_id, 0);
    static_cast<TableFacade*>(table)->getIdByName(kSheetSpaceBlockName, &g_sheet_space_block_id, 0);
    ASSERT_EQ(table->close(), StatusOk);
  }
  void TearDown() override {
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }

  // Appends an entity to a space and closes it; its id.
  ObjectId append(DbObjectFacade* entity, ObjectId space) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, space, 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, entity), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(entity->close(), StatusOk);
    return id;
  }
  ObjectId line(ObjectId space) {
    return append(new (interface_alloc(sizeof(Entity))) Entity(g_line_class_desc, 1), space);
  }
  // A polyline with vertices of the given flags and its sequence end, in a space. The ids:
  // the polyline, the vertices, the end.
  std::vector<ObjectId> polyline(ObjectId space, const std::vector<uint8_t>& vertex_flags) {
    auto* poly = new (interface_alloc(sizeof(Entity))) Entity(g_polyline_class_desc);
    auto* impl = static_cast<ComplexImpl*>(persistent_impl_of(poly));
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, space, 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, poly), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    std::vector<ObjectId> ids{id};
    EXPECT_EQ(impl->list.setOwner(id), StatusOk);
    for (uint8_t flags : vertex_flags) {
      auto* vertex = new (interface_alloc(sizeof(Entity))) Entity(g_vertex_class_desc, 20, flags);
      ObjectId vertex_id;
      EXPECT_EQ(impl->list.appendNew(&vertex_id, vertex), StatusOk);
      EXPECT_EQ(vertex->close(), StatusOk);
      ids.push_back(vertex_id);
    }
    auto* end = new (interface_alloc(sizeof(Entity))) Entity(g_sequence_end_class_desc, 17);
    EXPECT_EQ(database_impl_of(db_)->addObject(&impl->end, end), StatusOk);
    persistent_impl_of(end)->setOwnerId(id);
    EXPECT_EQ(end->close(), StatusOk);
    ids.push_back(impl->end);
    EXPECT_EQ(poly->close(), StatusOk);
    return ids;
  }
  void erase(ObjectId id) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    ASSERT_EQ(object->erase(1), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // The ids next_entity (or the unskipped walk) gives until its end.
  static std::vector<ObjectId> walk(int skip = 1) {
    std::vector<ObjectId> ids;
    while ((skip ? next_entity() : next_entity_unskipped()) == 0) ids.push_back(current_entity_id());
    return ids;
  }
};

TEST_F(EntityCursorTest, EmptyDrawingEndsAtOnceAndEmptyModelSpaceStartsOnSheetSpace) {
  rewind_entity_iterator();
  EXPECT_EQ(next_entity(), 1);
  EXPECT_EQ(g_current_entity.object, nullptr);
  const ObjectId sheet = line(g_sheet_space_block_id);
  rewind_entity_iterator();
  EXPECT_EQ(walk(), (std::vector<ObjectId>{sheet}));
  EXPECT_EQ(next_entity(), 1);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

TEST_F(EntityCursorTest, WalkGivesModelSpaceThenSheetSpaceWithEachPolylineItsVerticesAndItsEnd) {
  const ObjectId a = line(g_model_space_block_id);
  const std::vector<ObjectId> poly = polyline(g_model_space_block_id, {0, kFrameControlVertex, 0});
  const ObjectId b = line(g_model_space_block_id);
  const std::vector<ObjectId> empty = polyline(g_model_space_block_id, {});
  const ObjectId s = line(g_sheet_space_block_id);

  rewind_entity_iterator();
  // The frame-control vertex is passed over while the spline frame is not shown.
  EXPECT_EQ(walk(), (std::vector<ObjectId>{a, poly[0], poly[1], poly[3], poly[4], b, empty[0], empty[1], s}));
  g_show_spline_frame = 1;
  rewind_entity_iterator();
  EXPECT_EQ(walk(), (std::vector<ObjectId>{a, poly[0], poly[1], poly[2], poly[3], poly[4], b, empty[0], empty[1], s}));

  // The head data tell the sequence kinds apart.
  seek_current_entity(poly[0]);
  EXPECT_EQ(g_current_entity_core.flags & kCoreSequenceKindMask, kCoreSequenceComplex);
  seek_current_entity(poly[1]);
  EXPECT_EQ(g_current_entity_core.flags & kCoreSequenceKindMask, kCoreSequenceSubEntity);
  seek_current_entity(poly[4]);
  EXPECT_EQ(g_current_entity_core.flags & kCoreSequenceKindMask, kCoreSequenceEndMarker);
  EXPECT_EQ(g_current_entity_core.owner, poly[0]);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

TEST_F(EntityCursorTest, ErasedEntitiesArePassedOverUnlessTheWalkReadsThemToo) {
  const ObjectId a = line(g_model_space_block_id);
  const ObjectId gone = line(g_model_space_block_id);
  const ObjectId b = line(g_model_space_block_id);
  const ObjectId sheet_gone = line(g_sheet_space_block_id);
  const ObjectId s = line(g_sheet_space_block_id);
  erase(gone);
  erase(sheet_gone);
  rewind_entity_iterator();
  EXPECT_EQ(walk(1), (std::vector<ObjectId>{a, b, s}));
  rewind_entity_iterator();
  EXPECT_EQ(walk(0), (std::vector<ObjectId>{a, gone, b, sheet_gone, s}));
  // Seeking an erased entity makes it current.
  seek_current_entity(gone);
  EXPECT_EQ(current_entity_id(), gone);
  EXPECT_NE(g_current_entity_core.flags & kCoreErased, 0);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

TEST_F(EntityCursorTest, PositionWordsRestoreTheWalkAndTheEndOfSheetSpaceIsAfterItsLastEntity) {
  const ObjectId a = line(g_model_space_block_id);
  const ObjectId b = line(g_model_space_block_id);
  const ObjectId s = line(g_sheet_space_block_id);
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);  // a current, the iterator on b
  const EntityPosition on_b = entity_iterator_position();
  EXPECT_EQ(on_b, reinterpret_cast<uintptr_t>(b.entry()) | kPositionOn);
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(current_entity_id(), s);
  const EntityPosition at_end = entity_iterator_position();
  EXPECT_EQ(at_end, reinterpret_cast<uintptr_t>(s.entry()) | kPositionAfter);
  EXPECT_EQ(next_entity(), 1);

  set_entity_iterator(on_b);
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(current_entity_id(), b);
  set_entity_iterator(at_end);
  EXPECT_EQ(next_entity(), 1);
  set_entity_iterator(0);
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(current_entity_id(), a);
  set_entity_iterator(reinterpret_cast<uintptr_t>(g_sheet_space_block_id.entry()) | kPositionStart);
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(current_entity_id(), s);
  EXPECT_THROW(set_entity_iterator(reinterpret_cast<uintptr_t>(a.entry()) | kPositionNone),
               testing::FatalErrorThrown);
  EXPECT_EQ(takeReports().size(), 1u);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

TEST_F(EntityCursorTest, NestedWalkerLeavesTheOuterWalkWhereItWas) {
  std::vector<ObjectId> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(line(g_model_space_block_id));
  rewind_entity_iterator();
  std::vector<ObjectId> outer;
  std::vector<size_t> inner_lengths;
  while (next_entity() == 0) {
    outer.push_back(current_entity_id());
    SavedCursorState* saved = new_entity_walker();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(g_current_entity.object, nullptr);
    rewind_entity_iterator();
    size_t inner = 0;
    while (next_entity() == 0) {
      SavedCursorState* deeper = new_entity_walker();
      set_entity_iterator(0);
      ASSERT_EQ(next_entity(), 0);
      delete_entity_walker(deeper);
      ++inner;
    }
    inner_lengths.push_back(inner);
    delete_entity_walker(saved);
    EXPECT_EQ(current_entity_id(), outer.back());
  }
  EXPECT_EQ(outer, ids);
  EXPECT_EQ(inner_lengths, (std::vector<size_t>(4, 4)));
  delete_entity_walker(nullptr);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

TEST_F(EntityCursorTest, AdvanceReadsOnlyTheHeadDataAndAnswersMinusOneAtTheEnd) {
  const ObjectId a = line(g_model_space_block_id);
  const ObjectId gone = line(g_model_space_block_id);
  erase(gone);
  rewind_entity_iterator();
  EXPECT_EQ(advance_entity_iterator(), 0);
  EXPECT_EQ(current_entity_id(), a);
  EXPECT_EQ(g_current_entity.type, 0);  // the record itself is not read
  reread_current_entity();
  EXPECT_EQ(g_current_entity.type, 1);
  EXPECT_EQ(advance_entity_iterator(), -1);
  EXPECT_EQ(advance_entity_iterator(), -1);
  EXPECT_EQ(close_current_entity(), StatusOk);
  EXPECT_TRUE(g_current_entity_id.isNull());
}

TEST_F(EntityCursorTest, EntitiesKnowTheirSpaceAndAWalkFromTheEndOfSheetSpaceGivesNothing) {
  const ObjectId a = line(g_model_space_block_id);
  seek_current_entity(a);
  EXPECT_EQ(current_entity_id(), a);
  EXPECT_EQ(entity_in_sheet_space(a), 0);
  const ObjectId s = line(g_sheet_space_block_id);
  EXPECT_EQ(entity_in_sheet_space(s), 1);
  EXPECT_EQ(close_current_entity(), StatusOk);
  set_entity_iterator_to_end();
  EXPECT_EQ(next_entity(), 1);
}

TEST_F(EntityCursorTest, WalkOverManyEntitiesVisitsEachOnce) {
  constexpr int kCount = 100000;
  std::vector<ObjectId> ids;
  ids.reserve(kCount);
  for (int i = 0; i < kCount; ++i) ids.push_back(line(i % 10 == 9 ? g_sheet_space_block_id : g_model_space_block_id));
  rewind_entity_iterator();
  size_t count = 0;
  size_t model = 0;
  bool order_kept = true;
  size_t next_model = 0;
  while (next_entity() == 0) {
    const ObjectId id = current_entity_id();
    if (count < kCount - kCount / 10) {
      while (next_model < ids.size() && next_model % 10 == 9) ++next_model;
      order_kept = order_kept && next_model < ids.size() && ids[next_model] == id;
      ++next_model;
      ++model;
    }
    ++count;
  }
  EXPECT_EQ(count, static_cast<size_t>(kCount));
  EXPECT_EQ(model, static_cast<size_t>(kCount - kCount / 10));
  EXPECT_TRUE(order_kept);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

}  // namespace
}  // namespace tracery
