#include "bridge/entity_cursor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "bridge/entity_append.h"
#include "bridge/ext_data_items.h"
#include "model/objects/display_link.h"
#include "api/table_record_facade.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/block_record.h"
#include "support/database_fixture.h"
#include "support/unreadable_entity.h"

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
  ~Entity() override {
    if (destroyed) ++*destroyed;
  }
  int* destroyed = nullptr;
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
  // Long display links that keep full extents (the pool has none out yet).
  static void use_extents_links() {
    ASSERT_EQ(end_display_links(), 0);
    start_display_links(kExtentsFull);
    ASSERT_EQ(g_display_link_mode, kExtentsFull);
  }
  // Gives the entity a display link with the next drawing-order position; the position.
  static uint32_t link(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 1, 0), StatusOk);
    LongDisplayLink* link = new_long_link();
    EXPECT_NE(link, nullptr);
    static_cast<EntityImpl*>(persistent_impl_of(object))->attachDisplayLink(link);
    EXPECT_EQ(object->close(), StatusOk);
    return link ? link->sequence() : 0;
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

// The block of an entity comes from the entity whatever was asked before it: entities of other
// types and objects that are no entities (which answer none), asked in turn and repeated.
TEST_F(EntityCursorTest, BlockIdsOfEntitiesAndOtherObjectsAskedInAnyOrder) {
  const ObjectId model = line(g_model_space_block_id);
  const ObjectId sheet = line(g_sheet_space_block_id);
  const ObjectId complex = polyline(g_model_space_block_id, {0})[0];
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->layerTable(&table, 0), StatusOk);
  ObjectId layer;
  ASSERT_EQ(static_cast<TableFacade*>(table)->getIdByName("0", &layer, 0), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  struct Ask {
    ObjectId id;
    ObjectId block;
  };
  const Ask asks[] = {{model, g_model_space_block_id}, {model, g_model_space_block_id}, {layer, kNullId},
                      {layer, kNullId},  {sheet, g_sheet_space_block_id},  {g_model_space_block_id, kNullId},
                      {complex, g_model_space_block_id}, {sheet, g_sheet_space_block_id}, {layer, kNullId},
                      {model, g_model_space_block_id}};
  for (size_t i = 0; i < std::size(asks); ++i) {
    ObjectId block = layer;
    EXPECT_EQ(*entity_block_id(&block, asks[i].id), asks[i].block) << i;
  }
  EXPECT_EQ(entity_in_sheet_space(sheet), 1);
  EXPECT_EQ(entity_in_sheet_space(model), 0);
  EXPECT_EQ(entity_in_sheet_space(layer), 0);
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

std::string g_cursor_printed;
void keep_cursor_output(const char* text) { g_cursor_printed += text; }

TEST_F(EntityCursorTest, AnEntityThatCannotBeReadIsToldOnceAndPassedOverByEveryWalk) {
  loadMessages();
  use_extents_links();
  // Drawing order: s (sheet space), then a, b, c (model space).
  const ObjectId s = line(g_sheet_space_block_id);
  link(s);
  const ObjectId a = line(g_model_space_block_id);
  link(a);
  const ObjectId b = line(g_model_space_block_id);
  link(b);
  const ObjectId c = line(g_model_space_block_id);
  link(c);
  set_output_sink(keep_cursor_output);
  struct Case {
    const char* what;
    ObjectId damaged;
    std::vector<ObjectId> walk;    // the cursor's walk: model space, then sheet space
    std::vector<ObjectId> order;   // entity_after_id from the start: drawing order
    ObjectId last;
  } cases[] = {
      {"the first of model space", a, {b, c, s}, {s, b, c}, c},
      {"one in the middle", b, {a, c, s}, {s, a, c}, c},
      {"the last of the drawing", c, {a, b, s}, {s, a, b}, b},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_cursor_printed.clear();
    // Before: every entity is walked.
    rewind_entity_iterator();
    EXPECT_EQ(walk(), (std::vector<ObjectId>{a, b, c, s}));
    const testing::UnreadableEntity damage(k.damaged);
    for (int pass = 0; pass < 2; ++pass) {
      rewind_entity_iterator();
      EXPECT_EQ(walk(1), k.walk);
      rewind_entity_iterator();
      EXPECT_EQ(walk(0), k.walk);
    }
    std::vector<ObjectId> order;
    for (ObjectId e = entity_after_id(kNullId); !e.isNull() && order.size() < 10; e = entity_after_id(e)) order.push_back(e);
    EXPECT_EQ(order, k.order);
    EXPECT_EQ(last_entity(0, 1), k.last);
    // Sought, it leaves no entity current (no fatal error); its record reads as nothing, the
    // others' as before.
    seek_current_entity(k.damaged);
    EXPECT_EQ(g_current_entity.object, nullptr);
    EXPECT_TRUE(g_current_entity_id.isNull());
    EntityCoreRecord record;
    EXPECT_TRUE(load_entity_record(k.damaged, &record).isNull());
    EXPECT_EQ(load_entity_record(k.walk[0], &record), k.walk[0]);
    // A walk position taken while the read-ahead stands on it restores to the entity after it.
    rewind_entity_iterator();
    for (size_t i = 0; i < k.walk.size(); ++i) {
      ASSERT_EQ(next_entity(), 0);
      const EntityPosition position = entity_iterator_position();
      set_entity_iterator(position);
      if (i + 1 < k.walk.size()) {
        ASSERT_EQ(next_entity(), 0);
        EXPECT_EQ(current_entity_id(), k.walk[i + 1]);
        set_entity_iterator(position);
      }
    }
    EXPECT_EQ(next_entity(), 1);
    // Told once, in the user's words, by its handle.
    const Handle64 handle = id_entry_handle(final_id_entry(k.damaged.entry()));
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llX",
                  static_cast<unsigned long long>((uint64_t{handle.highWord()} << 32) | handle.lowWord()));
    const std::string notice = std::string("The drawing is damaged: object ") + hex + " cannot be read.";
    EXPECT_NE(g_cursor_printed.find(notice), std::string::npos) << g_cursor_printed;
    EXPECT_EQ(g_cursor_printed.find("cannot be read"), g_cursor_printed.rfind("cannot be read")) << g_cursor_printed;
    EXPECT_EQ(close_current_entity(), StatusOk);
  }
  set_output_sink(nullptr);
  // No internal report was made for it.
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(EntityCursorTest, SeekingAnIdThatNamesNoEntityIsFatal30) {
  const ObjectId a = line(g_model_space_block_id);
  try {
    seek_current_entity(g_model_space_block_id);
    ADD_FAILURE() << "no fatal error";
  } catch (const testing::FatalErrorThrown& error) {
    EXPECT_NE(std::string(error.what()).find("(30)"), std::string::npos) << error.what();
  }
  takeReports();
  // A loose entity on no list is still an entity: seeking it makes it current.
  auto* loose = new (interface_alloc(sizeof(Entity))) Entity(g_line_class_desc, 1);
  ObjectId id;
  ASSERT_EQ(database_impl_of(db_)->addObject(&id, loose), StatusOk);
  ASSERT_EQ(loose->close(), StatusOk);
  seek_current_entity(id);
  EXPECT_EQ(current_entity_id(), id);
  seek_current_entity(a);
  EXPECT_EQ(current_entity_id(), a);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

TEST_F(EntityCursorTest, DetachedEntityIsKeptAcrossANestedWalkAndDeletedOnRelease) {
  const ObjectId a = line(g_model_space_block_id);
  int destroyed = 0;
  auto* detached = new (interface_alloc(sizeof(Entity))) Entity(g_line_class_desc, 1);
  detached->destroyed = &destroyed;
  g_current_entity.object = detached;
  g_detached_entity = detached;
  g_detached_entity_owned = 1;
  g_saved_detached_id = a;

  SavedCursorState* saved = new_entity_walker();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(g_detached_entity, nullptr);
  EXPECT_TRUE(g_saved_detached_id.isNull());
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(current_entity_id(), a);
  delete_entity_walker(saved);
  EXPECT_EQ(destroyed, 0);  // the inner walk did not release it
  EXPECT_EQ(g_current_entity.object, detached);
  EXPECT_EQ(g_detached_entity, detached);
  EXPECT_EQ(g_detached_entity_owned, 1);
  EXPECT_EQ(g_saved_detached_id, a);
  EXPECT_TRUE(g_current_entity_id.isNull());

  EXPECT_EQ(close_current_entity(), StatusOk);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(g_detached_entity, nullptr);
  EXPECT_EQ(g_current_entity.object, nullptr);
  // Making a database entity current clears the saved id.
  g_saved_detached_id = a;
  seek_current_entity(a);
  EXPECT_TRUE(g_saved_detached_id.isNull());
  EXPECT_EQ(close_current_entity(), StatusOk);
  EXPECT_TRUE(takeReports().empty());
}

TEST_F(EntityCursorTest, LoadingAtTheIteratorAfterAnIdAndBackwardsGivesTheWalkOrder) {
  const ObjectId a = line(g_model_space_block_id);
  const std::vector<ObjectId> poly = polyline(g_model_space_block_id, {0});
  const ObjectId s = line(g_sheet_space_block_id);
  const std::vector<ObjectId> order{a, poly[0], poly[1], poly[2], s};
  EntityCoreRecord record;

  rewind_entity_iterator();
  std::vector<ObjectId> forward;
  ObjectId out;
  while (!load_entity_at_iterator(&out, &record).isNull()) {
    forward.push_back(out);
    // Only the caller's record is filled; the current entity stays none.
    EXPECT_EQ(g_current_entity.object, nullptr);
  }
  EXPECT_EQ(forward, order);
  EXPECT_EQ(record.flags & kCoreSequenceKindMask, kCoreSequencePlain);

  // Backwards from the end of sheet space: the exact reverse, an end marker before its
  // sub-entities and the complex entity.
  set_entity_iterator_to_end();
  std::vector<ObjectId> backward;
  while (!load_previous_entity(&out, &record).isNull()) backward.push_back(out);
  EXPECT_EQ(backward, (std::vector<ObjectId>(order.rbegin(), order.rend())));

  // The entity after each id, the shared iterator left where it stands.
  rewind_entity_iterator();
  const EntityPosition before = entity_iterator_position();
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    ObjectId after;
    EXPECT_EQ(load_entity_record_at(order[i], &after, &record), order[i + 1]) << i;
    EXPECT_EQ(after, order[i + 1]);
  }
  ObjectId after = a;
  EXPECT_TRUE(load_entity_record_at(s, &after, &record).isNull());
  EXPECT_TRUE(after.isNull());
  EXPECT_EQ(entity_iterator_position(), before);
  EXPECT_TRUE(takeReports().empty());
}

int g_input_resets = 0;
void count_input_reset() { ++g_input_resets; }
int viewport_number_one(DbObjectFacade*) { return 1; }

TEST_F(EntityCursorTest, LastEntityComparesBothSpacesAndDropsInputWhenThereIsNone) {
  use_extents_links();
  g_input_resets = 0;
  g_cursor_hooks.reset_input_queue = count_input_reset;
  EXPECT_TRUE(last_entity(0, 0).isNull());
  EXPECT_EQ(g_input_resets, 1);
  EXPECT_TRUE(last_entity(0, 1).isNull());
  EXPECT_EQ(g_input_resets, 1);

  // Sheet space holds only its own viewport: it is the answer unless model space is later.
  g_cursor_hooks.viewport_number = viewport_number_one;
  const ObjectId viewport =
      append(new (interface_alloc(sizeof(Entity))) Entity(g_viewport_class_desc, 24), g_sheet_space_block_id);
  link(viewport);
  EXPECT_EQ(last_entity(0, 0), viewport);
  const ObjectId a = line(g_model_space_block_id);
  link(a);
  EXPECT_EQ(last_entity(0, 0), a);
  // A later sheet entity wins over model space; the viewport is passed over for it even when it
  // comes after it in the list.
  const ObjectId s = line(g_sheet_space_block_id);
  link(s);
  EXPECT_EQ(last_entity(0, 0), s);
  const ObjectId b = line(g_model_space_block_id);
  link(b);
  EXPECT_EQ(last_entity(0, 0), b);
  erase(b);
  EXPECT_EQ(last_entity(0, 0), s);
  EXPECT_EQ(g_input_resets, 1);
}

TEST_F(EntityCursorTest, EntityAfterIdFollowsDrawingOrderAcrossSpaces) {
  use_extents_links();
  g_tagged_list_error = 0;
  EXPECT_TRUE(entity_after_id(kNullId).isNull());
  EXPECT_EQ(g_tagged_list_error, kTaggedNoNextEntity);

  // Positions 1..5 in this order: a (model), s (sheet), b (model), gone (model, erased), c.
  const ObjectId a = line(g_model_space_block_id);
  link(a);
  const ObjectId s = line(g_sheet_space_block_id);
  link(s);
  const ObjectId b = line(g_model_space_block_id);
  link(b);
  const ObjectId gone = line(g_model_space_block_id);
  link(gone);
  const ObjectId c = line(g_model_space_block_id);
  link(c);
  erase(gone);

  struct Case {
    ObjectId id;
    ObjectId next;
  };
  const Case cases[] = {{kNullId, a}, {a, s}, {s, b}, {b, c}, {gone, c}};
  for (const Case& step : cases) {
    g_tagged_list_error = 0;
    EXPECT_EQ(entity_after_id(step.id), step.next);
    EXPECT_EQ(g_tagged_list_error, 0);
  }
  g_tagged_list_error = 0;
  EXPECT_TRUE(entity_after_id(c).isNull());
  EXPECT_EQ(g_tagged_list_error, kTaggedNoNextEntity);

  // Inside a sequence the walk order decides; its end has no successor inside it.
  const std::vector<ObjectId> poly = polyline(g_model_space_block_id, {0});
  EXPECT_EQ(entity_after_id(poly[1]), poly[2]);
  // An object that is no entity with an owner.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
  ObjectId table_id;
  table->objectId(&table_id);
  ASSERT_EQ(table->close(), StatusOk);
  g_tagged_list_error = 0;
  EXPECT_TRUE(entity_after_id(table_id).isNull());
  EXPECT_EQ(g_tagged_list_error, kTaggedNotAnEntity);
}

TEST_F(EntityCursorTest, EntityAfterIdStartsTheOtherSpaceAtItsRecentEntities) {
  use_extents_links();
  // Positions: a 1, s1 2, b 3, s2 4, s3 5, c 6 (a, b, c in model space, s1..s3 in sheet space).
  const ObjectId a = line(g_model_space_block_id);
  link(a);
  const ObjectId s1 = line(g_sheet_space_block_id);
  link(s1);
  const ObjectId b = line(g_model_space_block_id);
  link(b);
  const ObjectId s2 = line(g_sheet_space_block_id);
  link(s2);
  const ObjectId s3 = line(g_sheet_space_block_id);
  link(s3);
  const ObjectId c = line(g_model_space_block_id);
  link(c);
  auto set_recent = [](std::initializer_list<ObjectId> ids) {
    for (ObjectId& slot : g_recent_sheet_entities) slot = kNullId;
    int i = 0;
    for (ObjectId id : ids) g_recent_sheet_entities[i++] = id;
  };

  // Nothing usable (s3 lies beyond b's successor, a is no longer of sheet space and is
  // cleared): the search starts at the space's start and keeps the last entity it passed.
  set_recent({s3, a});
  EXPECT_EQ(entity_after_id(b), s2);
  EXPECT_EQ(g_recent_sheet_entities[0], s1);
  EXPECT_TRUE(g_recent_sheet_entities[1].isNull());

  // The newest usable entry holding the successor's position is the answer, the list kept.
  set_recent({s1, s2});
  EXPECT_EQ(entity_after_id(b), s2);
  EXPECT_EQ(g_recent_sheet_entities[0], s1);
  EXPECT_EQ(g_recent_sheet_entities[1], s2);
  // From a, s1 is the first usable entry (s2 lies beyond 2): it holds the successor.
  EXPECT_EQ(entity_after_id(a), s1);

  // An erased entry at the successor's position: the walk goes on from it to the next live one,
  // which still comes before b's own successor c.
  erase(s2);
  set_recent({s1, s2});
  EXPECT_EQ(entity_after_id(b), s3);
  EXPECT_EQ(g_recent_sheet_entities[1], s2);
  // Past the last sheet entity the model space's own successor is taken.
  EXPECT_EQ(entity_after_id(s3), c);
}

TEST_F(EntityCursorTest, LinksAndExtentsGoBackIntoTheEntitysDisplayLink) {
  use_extents_links();
  const ObjectId a = line(g_model_space_block_id);
  link(a);
  const std::vector<ObjectId> poly = polyline(g_model_space_block_id, {0});
  link(poly[1]);

  EntityCoreRecord record;
  record.flags = kCoreSequencePlain | kCoreLinkABit | kCoreIndexFlag;
  record.link_a = 0x1000;
  record.link_b = 0x2000;
  store_core_record_links(a, &record);
  load_entity_record(a, &record);
  EXPECT_EQ(record.link_a, 0x1000u);
  EXPECT_EQ(record.link_b, 0x2000u);
  EXPECT_EQ(record.flags & (kCoreLinkABit | kCoreLinkBBit | kCoreIndexFlag), kCoreLinkABit | kCoreIndexFlag);
  EXPECT_EQ(record.flags & kCoreSequenceKindMask, kCoreSequencePlain);
  EXPECT_EQ(is_usable_entity_id(a), 1);

  // A sub-entity keeps its links.
  EntityCoreRecord sub;
  sub.flags = kCoreSequenceSubEntity | kCoreLinkBBit;
  sub.link_b = 0x3000;
  store_core_record_links(poly[1], &sub);
  load_entity_record(poly[1], &sub);
  EXPECT_EQ(sub.link_b, 0u);

  const DisplayExtents box{{-5, -6, -7}, {8, 9, 10}};
  set_entity_extents(a, &box);
  DisplayExtents read{};
  entity_extents(a, &read);
  EXPECT_EQ(std::vector<int32_t>(read.min, read.min + 3), (std::vector<int32_t>{-5, -6, -7}));
  EXPECT_EQ(std::vector<int32_t>(read.max, read.max + 3), (std::vector<int32_t>{8, 9, 10}));
  // Without a link the default box, and storing does nothing.
  const ObjectId bare = line(g_model_space_block_id);
  EXPECT_EQ(is_usable_entity_id(bare), 0);
  set_entity_extents(bare, &box);
  entity_extents(bare, &read);
  EXPECT_EQ(read.min[0], g_default_display_extents.min[0]);
  EXPECT_EQ(read.max[2], g_default_display_extents.max[2]);
}

ObjectId g_items_source;
int load_one_text_item(ObjectId source, ExtDataStore* out) {
  if (source.isNull()) return 0;
  if (source == g_items_source) {
    ExtDataGroup group;
    ExtDataItem item;
    item.code = 1000;
    item.text = "abc";
    group.items.push_back(item);
    out->groups.push_back(group);
  }
  return 1;
}

TEST_F(EntityCursorTest, FreeExtendedDataRoomCountsWhatTheEntityHolds) {
  const ObjectId plain = line(g_model_space_block_id);
  g_items_source = line(g_model_space_block_id);
  g_ext_data_object_hooks.load = load_one_text_item;
  EXPECT_EQ(free_ext_data_room(plain), kMaxExtDataBytes);
  // One application group (3) and one text item of three characters (2 + 2 + 3).
  EXPECT_EQ(free_ext_data_room(g_items_source), kMaxExtDataBytes - 10);
  EXPECT_EQ(g_current_entity.object, nullptr);
  EXPECT_TRUE(takeReports().empty());
}

TEST_F(EntityCursorTest, CheckEntityOpenableRefusesAnObjectThatIsNoEntity) {
  const ObjectId a = line(g_model_space_block_id);
  g_tagged_list_error = 0;
  EXPECT_EQ(check_entity_openable(a), 0);
  EXPECT_EQ(g_tagged_list_error, 0);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, a, 0, 0), StatusOk);
  EXPECT_EQ(object->isOpen(), 1);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(object->isOpen(), 0);  // the check closed what it opened
  EXPECT_EQ(check_entity_openable(g_model_space_block_id), 1);
  EXPECT_EQ(g_tagged_list_error, kTaggedCannotOpen);
}

}  // namespace
}  // namespace tracery
