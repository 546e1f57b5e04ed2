#include "model/objects/entity_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "api/owned_object_iterator_facade.h"
#include "model/undo/undo_journal.h"
#include "model/objects/entity_impl.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "store/handle_table.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/owned_object_iterator.h"
#include "model/undo/undo_recorder.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// An entity of a chosen class.
class TestEntity : public EntityFacade {
 public:
  explicit TestEntity(ClassDescriptor* cls) : cls_(cls) {}
  RuntimeClass* isA() const override { return cls_; }

 private:
  ClassDescriptor* cls_;
};

// An owner whose implementation keeps a list of a chosen kind and two markers, and replays its
// list-change records.
class OwnerImpl : public PersistentObject, public EntityListOwner {
 public:
  OwnerImpl(DbObjectFacade* facade, EntityListKind kind) : PersistentObject(facade) {
    switch (kind) {
      case EntityListKind::Block: list.reset(new BlockEntityList(facade)); break;
      case EntityListKind::Vertex: list.reset(new VertexList(facade)); break;
      case EntityListKind::Attribute: list.reset(new AttributeList(facade)); break;
      default: list.reset(new EntityList(facade)); break;
    }
  }
  EntityList* ownedEntityList() override { return list.get(); }
  ObjectId beginMarkerId() const override { return begin; }
  ObjectId endMarkerId() const override { return end; }
  Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls) override {
    if (cls == publicObject()->isA()) return apply_list_change_undo(list.get(), filer);
    return PersistentObject::applyPartialUndo(filer, cls);
  }

  std::unique_ptr<EntityList> list;
  ObjectId begin;
  ObjectId end;
};

class OwnerObject : public DbObjectFacade {
 public:
  OwnerObject(ClassDescriptor* cls, EntityListKind kind) : DbObjectFacade(0), cls_(cls) {
    bind_impl(this, new (module_alloc(sizeof(OwnerImpl))) OwnerImpl(this, kind));
  }
  RuntimeClass* isA() const override { return cls_; }
  OwnerImpl* owner() const { return static_cast<OwnerImpl*>(persistentImpl()); }
  EntityList& list() const { return *owner()->list; }

 private:
  ClassDescriptor* cls_;
};

class EntityListTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    set_undo_journal_recording(1);
    db_ = new_database_facade();
    ASSERT_NE(db_, nullptr);
    dbImpl()->setUndoRecording(1);
  }
  void TearDown() override {
    for (DbObjectFacade* object : loose_) delete_runtime_object(object);
    delete_runtime_object(db_);
    reset_entity_list_state();
    reset_persistent_object_state();
    reset_undo_recorder_state();
    reset_undo_journal_state();
    module_end();
    TraceryTest::TearDown();
  }
  DatabaseImpl* dbImpl() const { return database_impl_of(db_); }

  static TestEntity* newEntity(ClassDescriptor* cls) {
    return new (interface_alloc(sizeof(TestEntity))) TestEntity(cls);
  }
  // An owner in the database, closed, its (empty) list given its place there.
  OwnerObject* newOwner(EntityListKind kind = EntityListKind::Plain, ClassDescriptor* cls = nullptr) {
    auto* owner = new (interface_alloc(sizeof(OwnerObject)))
        OwnerObject(cls ? cls : g_block_record_class_desc, kind);
    ObjectId id;
    EXPECT_EQ(dbImpl()->addObject(&id, owner), StatusOk);
    EXPECT_EQ(owner->list().setOwner(id), StatusOk);
    EXPECT_EQ(owner->close(), StatusOk);
    return owner;
  }
  static ObjectId idOf(const DbObjectFacade* object) {
    ObjectId id;
    return *object->objectId(&id);
  }
  // Appends new closed entities of the class; their ids in order.
  std::vector<ObjectId> appendEntities(OwnerObject* owner, int n, ClassDescriptor* cls = nullptr) {
    std::vector<ObjectId> ids;
    for (int i = 0; i < n; ++i) {
      TestEntity* entity = newEntity(cls ? cls : g_line_class_desc);
      ObjectId id;
      EXPECT_EQ(owner->list().appendNew(&id, entity), StatusOk);
      EXPECT_EQ(entity->close(), StatusOk);
      ids.push_back(id);
    }
    return ids;
  }
  // The chain from first to last, checked against the walk from last to first.
  static std::vector<ObjectId> chain(const EntityList& list) {
    std::vector<ObjectId> forward;
    for (ObjectId id = list.first(); !id.isNull() && forward.size() < 10000; entity_next_link(&id, id, 0)) {
      forward.push_back(id);
    }
    std::vector<ObjectId> backward;
    for (ObjectId id = list.last(); !id.isNull() && backward.size() < 10000; entity_previous_link(&id, id, 0)) {
      backward.insert(backward.begin(), id);
    }
    EXPECT_EQ(forward, backward) << "the links disagree";
    return forward;
  }
  void erase(ObjectId id) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    ASSERT_EQ(object->erase(1), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }

  DatabaseFacade* db_ = nullptr;
  std::vector<DbObjectFacade*> loose_;  // objects that never reach the database
};

TEST_F(EntityListTest, AppendNewHandsOutHandlesInOrderAndSetsTheOwner) {
  OwnerObject* owner = newOwner();
  Handle64 seed;
  dbImpl()->handleSeed(&seed);
  const std::vector<ObjectId> ids = appendEntities(owner, 3);
  ASSERT_EQ(chain(owner->list()), ids);
  for (size_t i = 0; i < ids.size(); ++i) {
    Handle64 expected = seed;
    for (size_t k = 0; k < i; ++k) {
      Handle64 before;
      expected.postIncrement(before);
    }
    EXPECT_TRUE(id_entry_handle(ids[i].entry()).equals(expected)) << i;
    ObjectId found;
    EXPECT_EQ(db_->idFromHandle(&found, 0, expected, 0), StatusOk);
    EXPECT_EQ(found, ids[i]);
    DbObjectFacade* entity = nullptr;
    resolve_id(ids[i].entry(), &entity);
    EXPECT_EQ(persistent_impl_of(entity)->ownerId(), idOf(owner));
  }
}

TEST_F(EntityListTest, InsertAfterPlacesTheEntityAndMovesTheEnds) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 2);
  auto insert = [&](ObjectId previous) {
    TestEntity* entity = newEntity(g_circle_class_desc);
    EXPECT_EQ(dbImpl()->addObject(static_cast<ObjectId*>(nullptr), entity), StatusOk);
    EXPECT_EQ(owner->list().insertAfter(previous, entity), StatusOk);
    EXPECT_EQ(entity->close(), StatusOk);
    return idOf(entity);
  };
  const ObjectId front = insert(kNullId);
  const ObjectId back = insert(ids[1]);
  const ObjectId middle = insert(ids[0]);
  EXPECT_EQ(chain(owner->list()), (std::vector<ObjectId>{front, ids[0], middle, ids[1], back}));
  EXPECT_EQ(owner->list().first(), front);
  EXPECT_EQ(owner->list().last(), back);
}

TEST_F(EntityListTest, ChainInsertionLinksARunBetweenItsNeighboursAndCancelsWhole) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 2);
  ASSERT_EQ(owner->owner()->open(1, 0, 0), StatusOk);
  // Runs in the middle, at the front and at the back (the ends of the list move with them).
  auto run = [&](ObjectId previous, ObjectId next, int n) {
    std::vector<DbObjectFacade*> made;
    std::vector<ObjectId> made_ids;
    for (int i = 0; i < n; ++i) {
      TestEntity* entity = newEntity(g_circle_class_desc);
      EXPECT_EQ(dbImpl()->addObject(static_cast<ObjectId*>(nullptr), entity), StatusOk);
      made.push_back(entity);
      made_ids.push_back(idOf(entity));
    }
    EXPECT_EQ(owner->list().insertChainBetween(previous, next, made.data(), made.size()), StatusOk);
    for (DbObjectFacade* entity : made) {
      EXPECT_EQ(persistent_impl_of(entity)->ownerId(), idOf(owner));
      EXPECT_EQ(entity->close(), StatusOk);
    }
    return made_ids;
  };
  const std::vector<ObjectId> middle = run(ids[0], ids[1], 3);
  const std::vector<ObjectId> front = run(kNullId, ids[0], 2);
  const std::vector<ObjectId> back = run(ids[1], kNullId, 1);
  std::vector<ObjectId> expected = front;
  expected.push_back(ids[0]);
  expected.insert(expected.end(), middle.begin(), middle.end());
  expected.push_back(ids[1]);
  expected.insert(expected.end(), back.begin(), back.end());
  EXPECT_EQ(chain(owner->list()), expected);
  EXPECT_EQ(owner->list().first(), front[0]);
  EXPECT_EQ(owner->list().last(), back[0]);
  // Made one after another, the run's inner links need no words.
  DbObjectFacade* inner = nullptr;
  ASSERT_EQ(resolve_id(middle[1].entry(), &inner), StatusOk);
  EXPECT_TRUE(static_cast<EntityImpl*>(persistent_impl_of(inner))->keepsImplicitLinksAndScale());
  // An entity without id refuses the run with nothing changed.
  TestEntity* loose = newEntity(g_circle_class_desc);
  loose_.push_back(loose);
  DbObjectFacade* refused[] = {loose};
  EXPECT_EQ(owner->list().insertChainBetween(ids[0], middle[0], refused, 1), StatusNoDatabase);
  takeReports();
  EXPECT_EQ(chain(owner->list()), expected);
  // The owner's cancel takes every run out again, as one insertion after another.
  ASSERT_EQ(owner->cancel(), StatusOk);
  EXPECT_EQ(chain(owner->list()), ids);
}

// A run linked with its implementations given links as one linked without: the same chain and
// owner, implicit inner links, and no walk hint left on any entry of the run (a walk must read
// the new links).
TEST_F(EntityListTest, AChainLinkedWithItsImplementationsDropsTheWalkHintsOfItsEntries) {
  // 0 objects only, 1 implementations given, 2 entities the caller has just added.
  for (const int way : {0, 1, 2}) {
    const bool with_impls = way > 0;
    SCOPED_TRACE(way == 0 ? "objects only" : way == 1 ? "implementations given" : "just added");
    OwnerObject* owner = newOwner();
    const std::vector<ObjectId> ids = appendEntities(owner, 1);
    ASSERT_EQ(owner->owner()->open(1, 0, 0), StatusOk);
    std::vector<DbObjectFacade*> made;
    std::vector<PersistentObject*> impls;
    std::vector<ObjectId> expected = ids;
    for (int i = 0; i < 5; ++i) {
      TestEntity* entity = newEntity(g_circle_class_desc);
      ASSERT_EQ(dbImpl()->addObject(static_cast<ObjectId*>(nullptr), entity), StatusOk);
      made.push_back(entity);
      impls.push_back(persistent_impl_of(entity));
      expected.push_back(idOf(entity));
      set_id_walk_hint(idOf(entity).entry(), 0x51 + i);
      ASSERT_NE(id_walk_hint(idOf(entity).entry()), 0u);
    }
    ASSERT_EQ(way == 2 ? owner->list().insertAddedChainBetween(owner->list().last(), kNullId, made.data(),
                                                               made.size(), impls.data())
                       : owner->list().insertChainBetween(owner->list().last(), kNullId, made.data(), made.size(),
                                                          with_impls ? impls.data() : nullptr),
              StatusOk);
    for (DbObjectFacade* entity : made) {
      EXPECT_EQ(id_walk_hint(idOf(entity).entry()), 0u);
      EXPECT_EQ(persistent_impl_of(entity)->ownerId(), idOf(owner));
    }
    EXPECT_TRUE(static_cast<EntityImpl*>(impls[2])->keepsImplicitLinksAndScale());
    for (DbObjectFacade* entity : made) EXPECT_EQ(entity->close(), StatusOk);
    EXPECT_EQ(chain(owner->list()), expected);
    EXPECT_EQ(owner->list().last(), expected.back());
    // An implementation without id refuses the run with nothing changed.
    TestEntity* loose = newEntity(g_circle_class_desc);
    loose_.push_back(loose);
    DbObjectFacade* refused[] = {loose};
    PersistentObject* refused_impls[] = {persistent_impl_of(loose)};
    EXPECT_EQ(owner->list().insertChainBetween(ids[0], expected[1], refused, 1, refused_impls), StatusNoDatabase);
    takeReports();
    EXPECT_EQ(chain(owner->list()), expected);
    EXPECT_EQ(owner->owner()->close(), StatusOk);
  }
}

// The close of a run of entities by their class's close of many leaves each as its own close
// does: under a recording database each new entity's creation is recorded (an undo of the owner
// and the entities takes the run away again), and with or without the database's pass the
// flags end as close() leaves them. One not open is passed over, one without id reported.
TEST_F(EntityListTest, ARunOfEntitiesClosedByTheirClassEndsAsEachClosedByItself) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 1);
  ASSERT_EQ(owner->owner()->open(1, 0, 0), StatusOk);
  for (const bool with_pass : {false, true}) {
    SCOPED_TRACE(with_pass ? "pass" : "no pass");
    std::vector<DbObjectFacade*> made;
    for (int i = 0; i < 6; ++i) {
      TestEntity* entity = newEntity(g_line_class_desc);
      ASSERT_EQ(dbImpl()->addObject(static_cast<ObjectId*>(nullptr), entity), StatusOk);
      made.push_back(entity);
    }
    ASSERT_EQ(owner->list().insertChainBetween(owner->list().last(), kNullId, made.data(), made.size()), StatusOk);
    // The first three by close(), the other three by one closeRun.
    std::vector<uint32_t> by_close;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(made[i]->close(), StatusOk);
      by_close.push_back(persistent_impl_of(made[i])->flags());
    }
    PersistentObject* run[] = {persistent_impl_of(made[3]), persistent_impl_of(made[4]), persistent_impl_of(made[5])};
    PlainWritePass pass;
    const bool taken = with_pass && take_plain_write_pass(run[0], &pass);
    EXPECT_EQ(taken, with_pass);
    static int failures;
    failures = 0;
    run[0]->closeRun(run, 3, taken ? &pass : nullptr, [](Status) { ++failures; });
    EXPECT_EQ(failures, 0);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(run[i]->isOpen());
      EXPECT_EQ(run[i]->flags(), by_close[i]);
    }
    // Closed already: nothing to do, nothing failed.
    run[0]->closeRun(run, 1, nullptr, [](Status) { ++failures; });
    EXPECT_EQ(failures, 0);
  }
  // An open entity without id fails its close.
  TestEntity* loose = newEntity(g_line_class_desc);
  loose_.push_back(loose);
  PersistentObject* alone[] = {persistent_impl_of(loose)};
  ASSERT_TRUE(alone[0]->isOpen());
  static int refused;
  refused = 0;
  alone[0]->closeRun(alone, 1, nullptr, [](Status status) { refused += status == StatusNoDatabase; });
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(chain(owner->list()).size(), ids.size() + 12);
  // The owner's cancel takes both runs out again.
  ASSERT_EQ(owner->cancel(), StatusOk);
  EXPECT_EQ(chain(owner->list()), ids);
}

// Entities made to be read start without words: in a run whose neighbours stand beside them in
// their id pages nothing is stored, and an entity whose neighbour stands elsewhere keeps the
// link explicitly. Both walks follow the run either way.
TEST_F(EntityListTest, ChainOfEntitiesMadeToBeReadStoresOnlyTheLinksThePagesDoNotGive) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 2);
  ASSERT_EQ(owner->owner()->open(1, 0, 0), StatusOk);
  std::vector<DbObjectFacade*> made;
  std::vector<ObjectId> made_ids;
  for (int i = 0; i < 5; ++i) {
    ++g_objects_built_for_reading;
    TestEntity* entity = newEntity(g_circle_class_desc);
    --g_objects_built_for_reading;
    if (i == 3) {
      // Far from the others in the handle table.
      IdEntry* entry = nullptr;
      ASSERT_EQ(dbImpl()->addObjectWithHandle(&entry, entity, Handle64(0, 0x90000)), StatusOk);
    } else {
      ASSERT_EQ(dbImpl()->addObject(static_cast<ObjectId*>(nullptr), entity), StatusOk);
    }
    made.push_back(entity);
    made_ids.push_back(idOf(entity));
  }
  ASSERT_EQ(owner->list().insertChainBetween(ids[1], kNullId, made.data(), made.size()), StatusOk);
  std::vector<ObjectId> expected = ids;
  expected.insert(expected.end(), made_ids.begin(), made_ids.end());
  EXPECT_EQ(chain(owner->list()), expected);
  auto impl = [&](size_t i) { return static_cast<EntityImpl*>(persistent_impl_of(made[i])); };
  // The first two stand beside both neighbours; the third and fifth beside only one, the
  // fourth beside none; the last one's next is the list's end.
  EXPECT_TRUE(impl(0)->keepsImplicitLinksAndScale());
  EXPECT_TRUE(impl(1)->keepsImplicitLinksAndScale());
  for (size_t i = 2; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(impl(i)->keepsImplicitLinksAndScale());
  }
  for (DbObjectFacade* entity : made) EXPECT_EQ(entity->close(), StatusOk);
  EXPECT_EQ(chain(owner->list()), expected);
}

// A new entity made to be read, closed under a pass of its database: while the database records
// no undo the close ends the open at once and the entity is no longer new, as the general close
// leaves it; while it records, the close records the creation as the general close does.
TEST_F(EntityListTest, NewEntityClosedUnderAPassEndsAsTheGeneralCloseLeavesIt) {
  for (int recording = 0; recording < 2; ++recording) {
    SCOPED_TRACE(recording);
    dbImpl()->setUndoRecording(recording);
    uint32_t flags[2] = {};
    int64_t journalled[2] = {};
    for (int road = 0; road < 2; ++road) {  // 0 the general close, 1 the close under a pass
      ++g_objects_built_for_reading;
      TestEntity* entity = newEntity(g_line_class_desc);
      --g_objects_built_for_reading;
      ASSERT_EQ(dbImpl()->addObject(static_cast<ObjectId*>(nullptr), entity), StatusOk);
      PersistentObject* impl = persistent_impl_of(entity);
      ASSERT_TRUE(impl->flags() & kObjNew);
      ASSERT_FALSE(impl->hasConstructionBlock());
      const int64_t before = undo_journal_end();
      if (road == 1) {
        PlainWritePass pass;
        ASSERT_EQ(take_plain_write_pass(impl, &pass), 1);
        EXPECT_EQ(pass.recording, recording);
        ClosePassScope scope(pass);
        ASSERT_EQ(entity->close(), StatusOk);
      } else {
        ASSERT_EQ(entity->close(), StatusOk);
      }
      flags[road] = impl->flags();
      journalled[road] = undo_journal_end() - before;
    }
    EXPECT_EQ(flags[1], flags[0]);
    EXPECT_EQ(flags[1] & (kObjNew | kObjOpenByte), 0u);
    EXPECT_EQ(journalled[1], journalled[0]);
    if (recording) {
      EXPECT_GT(journalled[1], 0);
    } else {
      EXPECT_EQ(journalled[1], 0);
    }
  }
}

TEST_F(EntityListTest, RemoveUnlinksAndTheRemovedEntityKeepsItsLinks) {
  struct Case {
    const char* name;
    std::vector<int> remove;    // indices into five entities
    std::vector<int> expected;  // what stays
  };
  const Case cases[] = {
      {"first", {0}, {1, 2, 3, 4}},
      {"middle", {2}, {0, 1, 3, 4}},
      {"last", {4}, {0, 1, 2, 3}},
      {"all, last first", {4, 3, 2, 1, 0}, {}},
      {"all, first first", {0, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerObject* owner = newOwner();
    const std::vector<ObjectId> ids = appendEntities(owner, 5);
    for (int index : c.remove) {
      ObjectId previous_before;
      ObjectId next_before;
      entity_previous_link(&previous_before, ids[index], 0);
      entity_next_link(&next_before, ids[index], 0);
      ASSERT_EQ(owner->list().remove(ids[index]), StatusOk);
      ObjectId previous_after;
      ObjectId next_after;
      entity_previous_link(&previous_after, ids[index], 0);
      entity_next_link(&next_after, ids[index], 0);
      EXPECT_EQ(previous_after, previous_before);
      EXPECT_EQ(next_after, next_before);
    }
    std::vector<ObjectId> expected;
    for (int index : c.expected) expected.push_back(ids[index]);
    EXPECT_EQ(chain(owner->list()), expected);
    if (expected.empty()) {
      EXPECT_TRUE(owner->list().first().isNull());
      EXPECT_TRUE(owner->list().last().isNull());
    }
  }
}

TEST_F(EntityListTest, CancelOfTheOwnerReplaysItsListChanges) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 3);
  ASSERT_EQ(owner->owner()->open(1, 0, 0), StatusOk);
  ASSERT_EQ(owner->list().remove(ids[1]), StatusOk);
  TestEntity* added = newEntity(g_line_class_desc);
  ObjectId added_id;
  ASSERT_EQ(owner->list().appendNew(&added_id, added), StatusOk);
  ASSERT_EQ(added->close(), StatusOk);
  ASSERT_EQ(owner->list().remove(ids[0]), StatusOk);
  ASSERT_EQ(chain(owner->list()), (std::vector<ObjectId>{ids[2], added_id}));
  ASSERT_EQ(owner->cancel(), StatusOk);
  EXPECT_EQ(chain(owner->list()), ids);
}

TEST_F(EntityListTest, ListChangeOfAClosedOwnerGoesToTheJournalAndUndoesFromThere) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 3);
  discard_undo_journal();
  ASSERT_EQ(owner->list().remove(ids[1]), StatusOk);
  EXPECT_FALSE(owner->isOpen());
  UndoJournalRecord record;
  ASSERT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusOk);
  ASSERT_EQ(record.tag, kUndoObjectTag);
  Stream* stream = undo_journal_seek_body(record);
  ObjectId id;
  uint8_t form = 0;
  ASSERT_EQ(read_undo_record_head(stream, &id, &form), StatusOk);
  EXPECT_EQ(id, idOf(owner));
  UndoRecorder filer;
  ASSERT_EQ(filer.load_from(stream), StatusOk);
  filer.set_tag_word(record.tag);
  filer.setEntry(id.entry());
  undo_journal_truncate(record.start);
  ASSERT_EQ(owner->owner()->applyUndo(&filer), StatusOk);
  EXPECT_EQ(chain(owner->list()), ids);
}

TEST_F(EntityListTest, TypedListsRefuseTheWrongClassBeforeAnythingChanges) {
  struct Case {
    EntityListKind kind;
    ClassDescriptor** cls;
    Status expected;
  };
  const Case cases[] = {
      {EntityListKind::Vertex, &g_line_class_desc, StatusWrongClass},
      {EntityListKind::Vertex, &g_polyline_vertex_class_desc, StatusOk},
      {EntityListKind::Vertex, &g_polyface_face_record_class_desc, StatusOk},
      {EntityListKind::Attribute, &g_attribute_class_desc, StatusOk},
      {EntityListKind::Attribute, &g_text_class_desc, StatusWrongClass},
      {EntityListKind::Block, &g_line_class_desc, StatusOk},
      {EntityListKind::Block, &g_polyline_vertex_class_desc, StatusWrongClass},
      {EntityListKind::Block, &g_attribute_class_desc, StatusWrongClass},
      {EntityListKind::Block, &g_sequence_end_class_desc, StatusWrongClass},
      {EntityListKind::Block, &g_block_begin_class_desc, StatusWrongClass},
      {EntityListKind::Plain, &g_line_class_desc, StatusOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((*c.cls)->name());
    OwnerObject* owner = newOwner(c.kind, g_polyline_class_desc);
    Handle64 seed_before;
    dbImpl()->handleSeed(&seed_before);
    TestEntity* entity = newEntity(*c.cls);
    ObjectId id;
    EXPECT_EQ(owner->list().appendNew(&id, entity), c.expected);
    if (c.expected == StatusOk) {
      EXPECT_EQ(chain(owner->list()), std::vector<ObjectId>{id});
      EXPECT_EQ(persistent_impl_of(entity)->ownerId(), idOf(owner));
      EXPECT_EQ(entity->close(), StatusOk);
    } else {
      Handle64 seed_after;
      dbImpl()->handleSeed(&seed_after);
      EXPECT_TRUE(seed_after.equals(seed_before)) << "the handle was used";
      EXPECT_TRUE(idOf(entity).isNull());
      EXPECT_TRUE(owner->list().first().isNull());
      loose_.push_back(entity);
    }
  }
}

TEST_F(EntityListTest, ListOutsideADatabaseRefusesDatabaseOperations) {
  TestEntity* holder = newEntity(g_polyline_class_desc);
  loose_.push_back(holder);
  EntityList list(holder);
  TestEntity* entity = newEntity(g_line_class_desc);
  loose_.push_back(entity);
  ObjectId id;
  EXPECT_EQ(list.appendNew(&id, entity), StatusWrongDatabase);
  EXPECT_EQ(list.insertAfter(kNullId, entity), StatusNoDatabase);
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(list.setDisplayed(1, 0), StatusNoDatabase);
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(list.appendNewWithHandle(&id, nullptr, Handle64()), StatusNullObject);
  EXPECT_EQ(list.ownerObject(), holder);
  EXPECT_EQ(list.database(), nullptr);
}

TEST_F(EntityListTest, SetOwnerGivesAnInMemoryChainIdsLinkedBothWays) {
  auto* owner = new (interface_alloc(sizeof(OwnerObject))) OwnerObject(g_polyline_class_desc, EntityListKind::Vertex);
  std::vector<TestEntity*> vertices;
  for (int i = 0; i < 3; ++i) {
    vertices.push_back(newEntity(g_polyline_vertex_class_desc));
    ASSERT_EQ(owner->list().appendInMemory(vertices.back()), StatusOk);
  }
  ObjectIterator walk;
  walk.start(&owner->list(), 0);
  std::vector<DbObjectFacade*> seen;
  for (DbObjectFacade* o = walk.currentInMemory(); o; o = walk.stepInMemory(0)) seen.push_back(o);
  EXPECT_EQ(seen, (std::vector<DbObjectFacade*>{vertices[0], vertices[1], vertices[2]}));

  ObjectId owner_id;
  ASSERT_EQ(dbImpl()->addObject(&owner_id, owner), StatusOk);
  ASSERT_EQ(owner->list().setOwner(owner_id), StatusOk);
  ASSERT_EQ(owner->close(), StatusOk);
  EXPECT_TRUE(owner->list().inDatabase());
  std::vector<ObjectId> expected;
  for (TestEntity* v : vertices) {
    ASSERT_FALSE(idOf(v).isNull());
    EXPECT_FALSE(v->isOpen()) << "closed after the conversion";
    EXPECT_EQ(persistent_impl_of(v)->ownerId(), owner_id);
    expected.push_back(idOf(v));
  }
  EXPECT_EQ(chain(owner->list()), expected);
  EXPECT_EQ(owner->list().last(), expected.back());
}

TEST_F(EntityListTest, FilingWritesTheFirstLiveEntitiesAndReadsBackTheEnds) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 5);
  erase(ids[0]);
  erase(ids[1]);
  erase(ids[4]);
  MemorySerializer filer;
  ASSERT_EQ(owner->list().write(&filer), StatusOk);
  filer.rewind();
  OwnerObject* copy = newOwner();
  ASSERT_EQ(copy->list().read(&filer), StatusOk);
  EXPECT_EQ(copy->list().first(), ids[2]);
  EXPECT_EQ(copy->list().last(), ids[3]);

  // The undo form keeps the ends as they are.
  UndoRecorder undo_form;
  ASSERT_EQ(owner->list().write(&undo_form), StatusOk);
  undo_form.seek(0, 0);
  ASSERT_EQ(copy->list().read(&undo_form), StatusOk);
  EXPECT_EQ(copy->list().first(), ids[0]);
  EXPECT_EQ(copy->list().last(), ids[4]);
  EXPECT_EQ(chain(copy->list()), ids);
}

TEST_F(EntityListTest, IteratorWalksBothWaysAndPassesOverErasedEntities) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 4);
  erase(ids[1]);
  struct Case {
    int backward;
    int skip;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {0, 0, {0, 1, 2, 3}},
      {0, 1, {0, 2, 3}},
      {1, 0, {3, 2, 1, 0}},
      {1, 1, {3, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "backward " << c.backward << " skip " << c.skip);
    ObjectIterator it;
    std::vector<ObjectId> seen;
    if (c.backward) {
      it.startOnId(idOf(owner), 1);
      for (ObjectId id = it.step(1, c.skip); !id.isNull(); id = it.step(1, c.skip)) seen.push_back(id);
    } else {
      it.startOnId(idOf(owner), 0);
      for (; !it.done(); it.step(0, c.skip)) seen.push_back(it.current());
    }
    EXPECT_TRUE(it.done());
    std::vector<ObjectId> expected;
    for (int index : c.expected) expected.push_back(ids[index]);
    EXPECT_EQ(seen, expected);
  }
}

// The walk takes each link inline from the entity: whichever of the packed words an entity
// keeps (a stored previous or next link, a linetype scale, an explicit linetype), the links it
// walks are those the entity keeps, both ways, erased entities passed over or not.
TEST_F(EntityListTest, IteratorFollowsTheKeptLinksWhateverWordsTheEntitiesKeep) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 12);
  // Moved out of order, so that their neighbours and the entities around them store links.
  for (int moved : {3, 7, 10}) {
    ASSERT_EQ(owner->list().remove(ids[moved]), StatusOk);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, ids[moved], 0, 0), StatusOk);
    ASSERT_EQ(owner->list().insertAfter(moved == 10 ? kNullId : ids[moved - 2], object), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, ids[i], 1, 0), StatusOk);
    auto* entity = static_cast<EntityImpl*>(persistent_impl_of(object));
    if (i % 2) entity->storeLinetypeScale(2.5);
    if (i % 3 == 1) entity->storeLinetype(idOf(owner));
    ASSERT_EQ(object->close(), StatusOk);
  }
  erase(ids[4]);
  erase(ids[10]);
  const std::vector<ObjectId> order = chain(owner->list());
  ASSERT_EQ(order.size(), ids.size());
  int stored = 0;
  for (ObjectId id : order) {
    const EntityImpl* entity = entity_of_id(id.entry());
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->keptLink(1), entity->keptNextLink());
    EXPECT_EQ(entity->keptLink(-1), entity->keptPreviousLink());
    stored += entity->keepsImplicitLinksAndScale() ? 0 : 1;
  }
  EXPECT_GE(stored, 8) << "most entities keep words";
  for (int skip : {0, 1}) {
    std::vector<ObjectId> expected;
    for (ObjectId id : order)
      if (!skip || (id != ids[4] && id != ids[10])) expected.push_back(id);
    ObjectIterator it;
    std::vector<ObjectId> forward, backward;
    it.startOnId(idOf(owner), 0);
    if (skip && !it.done() && it.current() == ids[10]) it.step(0, 1);
    for (; !it.done(); it.step(0, skip)) forward.push_back(it.current());
    it.startOnId(idOf(owner), 1);
    for (ObjectId id = it.step(1, skip); !id.isNull(); id = it.step(1, skip)) backward.insert(backward.begin(), id);
    EXPECT_EQ(forward, expected) << "skip " << skip;
    EXPECT_EQ(backward, expected) << "skip " << skip;
  }
}

// A walk keeps what it read of each entity beside its id entry; whatever changes the links
// afterwards (removal, a move, an insertion from another id page, a link stored directly), the
// next walk follows the links as they are now, both ways.
TEST_F(EntityListTest, IteratorFollowsLinksChangedAfterAWalk) {
  const struct {
    const char* change;
    std::vector<int> expected;
  } kCases[] = {
      {"remove", {0, 1, 3, 4, 5, 6, 7}},
      {"move to front", {5, 0, 1, 2, 3, 4, 6, 7}},
      {"insert far", {0, 1, 8, 2, 3, 4, 5, 6, 7}},
      {"store a link", {0, 1, 3, 4, 5, 6, 7}},
  };
  const auto walk = [&](OwnerObject* owner, int backward) {
    ObjectIterator it;
    std::vector<ObjectId> seen;
    it.startOnId(idOf(owner), backward);
    // Bounded: a walk led astray may go round in circles.
    if (backward) {
      for (ObjectId id = it.step(1, 1); !id.isNull() && seen.size() < 100; id = it.step(1, 1)) seen.insert(seen.begin(), id);
    } else {
      for (; !it.done() && seen.size() < 100; it.step(0, 1)) seen.push_back(it.current());
    }
    return seen;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.change);
    OwnerObject* owner = newOwner();
    std::vector<ObjectId> ids = appendEntities(owner, 8);
    ASSERT_EQ(walk(owner, 0), ids);
    ASSERT_EQ(walk(owner, 1), ids);
    const std::string change = c.change;
    if (change == "remove") {
      ASSERT_EQ(owner->list().remove(ids[2]), StatusOk);
    } else if (change == "move to front") {
      ASSERT_EQ(owner->list().remove(ids[5]), StatusOk);
      DbObjectFacade* object = nullptr;
      ASSERT_EQ(open_object(&object, ids[5], 0, 0), StatusOk);
      ASSERT_EQ(owner->list().insertAfter(kNullId, object), StatusOk);
      ASSERT_EQ(object->close(), StatusOk);
    } else if (change == "insert far") {
      // An entity whose entry lies in another id page, linked in after the second.
      TestEntity* entity = newEntity(g_line_class_desc);
      ASSERT_EQ(dbImpl()->addObjectWithHandle(nullptr, entity, Handle64(0, 0x100000)), StatusOk);
      ASSERT_EQ(owner->list().insertAfter(ids[1], entity), StatusOk);
      ids.push_back(idOf(entity));
      ASSERT_EQ(entity->close(), StatusOk);
    } else {
      entity_set_next_link(ids[1], ids[3]);
      entity_set_previous_link(ids[3], ids[1]);
    }
    std::vector<ObjectId> expected;
    for (int index : c.expected) expected.push_back(ids[static_cast<size_t>(index)]);
    EXPECT_EQ(walk(owner, 0), expected);
    EXPECT_EQ(walk(owner, 1), expected);
  }
}

// A walk over a chain that goes on in another id page reads the links stored at the page's
// end once and keeps them; whatever changes such a stored link afterwards (a removal or an
// insertion at the page's end, an append after the last, a move to the end), the next walks
// follow the links as they are now, both ways.
TEST_F(EntityListTest, IteratorFollowsStoredLinksChangedAfterAWalk) {
  enum Change { kRemoveFirstOfNextPage, kRemoveLastOfPage, kInsertAtPageEnd, kAppend, kMoveFirstToEnd };
  const Change kCases[] = {kRemoveFirstOfNextPage, kRemoveLastOfPage, kInsertAtPageEnd, kAppend, kMoveFirstToEnd};
  const auto walk = [&](OwnerObject* owner, int backward) {
    ObjectIterator it;
    std::vector<ObjectId> seen;
    it.startOnId(idOf(owner), backward);
    // Bounded: a walk led astray may go round in circles.
    if (backward) {
      for (ObjectId id = it.step(1, 1); !id.isNull() && seen.size() < 1000; id = it.step(1, 1)) seen.insert(seen.begin(), id);
    } else {
      for (; !it.done() && seen.size() < 1000; it.step(0, 1)) seen.push_back(it.current());
    }
    return seen;
  };
  for (const Change change : kCases) {
    SCOPED_TRACE(::testing::Message() << "change " << static_cast<int>(change));
    OwnerObject* owner = newOwner();
    std::vector<ObjectId> ids = appendEntities(owner, kIdPageEntries + 4);
    // The last entity of the first page the chain leaves.
    size_t end = 0;
    while (end + 1 < ids.size() && id_page_of(ids[end].entry()) == id_page_of(ids[end + 1].entry())) ++end;
    ASSERT_LT(end + 1, ids.size());
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(walk(owner, 0), ids);
      ASSERT_EQ(walk(owner, 1), ids);
    }
    std::vector<ObjectId> expected = ids;
    const auto relink = [&](ObjectId id, ObjectId after) {
      ASSERT_EQ(owner->list().remove(id), StatusOk);
      DbObjectFacade* object = nullptr;
      ASSERT_EQ(open_object(&object, id, 0, 0), StatusOk);
      ASSERT_EQ(owner->list().insertAfter(after, object), StatusOk);
      ASSERT_EQ(object->close(), StatusOk);
    };
    switch (change) {
      case kRemoveFirstOfNextPage:
        ASSERT_EQ(owner->list().remove(ids[end + 1]), StatusOk);
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(end + 1));
        break;
      case kRemoveLastOfPage:
        ASSERT_EQ(owner->list().remove(ids[end]), StatusOk);
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(end));
        break;
      case kInsertAtPageEnd:
        // The first entity goes between the pages.
        relink(ids[0], ids[end]);
        expected.erase(expected.begin());
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(end), ids[0]);
        break;
      case kAppend:
        expected.push_back(appendEntities(owner, 1).front());
        break;
      case kMoveFirstToEnd:
        relink(ids[0], ids.back());
        expected.erase(expected.begin());
        expected.push_back(ids[0]);
        break;
    }
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(walk(owner, 0), expected) << "pass " << pass;
      EXPECT_EQ(walk(owner, 1), expected) << "pass " << pass;
    }
  }
}

// Runs of erased entities, at the front, inside and at the end of a list, are passed over in
// one step both ways; a run across the end of an id page as well (the entries there are not
// neighbours, so the entities keep their links).
TEST_F(EntityListTest, IteratorPassesOverRunsOfErasedEntitiesInOneStep) {
  const struct {
    int count;
    std::vector<int> erased;
  } kCases[] = {
      {10, {0, 1, 2}}, {10, {3, 4, 5, 6}}, {10, {7, 8, 9}}, {10, {1, 3, 4, 8}},
      {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {kIdPageEntries + 20, {kIdPageEntries - 3, kIdPageEntries - 2,
      kIdPageEntries - 1, kIdPageEntries, kIdPageEntries + 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.count << " entities, first erased " << c.erased.front());
    OwnerObject* owner = newOwner();
    const std::vector<ObjectId> ids = appendEntities(owner, c.count);
    for (int index : c.erased) erase(ids[static_cast<size_t>(index)]);
    std::vector<ObjectId> expected;
    for (int i = 0; i < c.count; ++i) {
      if (std::find(c.erased.begin(), c.erased.end(), i) == c.erased.end()) expected.push_back(ids[static_cast<size_t>(i)]);
    }
    // From every live entity, one step reaches the next live one.
    for (size_t i = 0; i < expected.size(); ++i) {
      ObjectIterator it;
      it.seek(expected[i]);
      EXPECT_EQ(it.step(0, 1), i + 1 < expected.size() ? expected[i + 1] : kNullId);
      it.seek(expected[i]);
      EXPECT_EQ(it.step(1, 1), i > 0 ? expected[i - 1] : kNullId);
    }
    ObjectIterator it;
    std::vector<ObjectId> backward;
    it.startOnId(idOf(owner), 1);
    for (ObjectId id = it.step(1, 1); !id.isNull(); id = it.step(1, 1)) backward.insert(backward.begin(), id);
    EXPECT_EQ(backward, expected);
  }
}

// A damaged chain whose erased entities link back to one another does not hold the walk: the
// loop is reported and the walk ends.
TEST_F(EntityListTest, IteratorEndsAtALoopOfErasedEntities) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 6);
  erase(ids[2]);
  erase(ids[3]);
  entity_set_next_link(ids[3], ids[2]);
  ObjectIterator it;
  it.seek(ids[1]);
  EXPECT_EQ(it.step(0, 1), kNullId);
  EXPECT_TRUE(it.done());
  const std::vector<testing::CapturedReport> reports = takeReports();
  EXPECT_FALSE(reports.empty());
  // Without the loop the same step passes over both.
  entity_set_next_link(ids[3], ids[4]);
  it.seek(ids[1]);
  EXPECT_EQ(it.step(0, 1), ids[4]);
}

TEST_F(EntityListTest, IteratorSurvivesTheRemovalOfTheEntryItStandsOn) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 3);
  ObjectIterator forward;
  forward.seek(ids[1]);
  ObjectIterator backward;
  backward.seek(ids[1]);
  ASSERT_EQ(owner->list().remove(ids[1]), StatusOk);
  EXPECT_EQ(forward.step(0, 0), ids[2]);
  EXPECT_EQ(backward.step(1, 0), ids[0]);
}

TEST_F(EntityListTest, IteratorVisitsTheMarkersOfTheOwner) {
  OwnerObject* owner = newOwner(EntityListKind::Vertex, g_polyline_class_desc);
  const std::vector<ObjectId> vertices = appendEntities(owner, 3, g_polyline_vertex_class_desc);
  auto marker = [&](ClassDescriptor* cls) {
    TestEntity* entity = newEntity(cls);
    ObjectId id;
    EXPECT_EQ(dbImpl()->addObject(&id, entity), StatusOk);
    persistent_impl_of(entity)->setOwnerId(idOf(owner));
    EXPECT_EQ(entity->close(), StatusOk);
    return id;
  };
  owner->owner()->begin = marker(g_block_begin_class_desc);
  owner->owner()->end = marker(g_sequence_end_class_desc);

  ObjectIterator it;
  it.seek(owner->owner()->end);
  EXPECT_EQ(it.state(), 2);
  EXPECT_EQ(it.current(), owner->owner()->end);
  EXPECT_EQ(it.step(1, 0), vertices[2]) << "backward from the end marker";
  it.seek(owner->owner()->end);
  EXPECT_TRUE(it.step(0, 0).isNull()) << "forward from the end marker";
  EXPECT_TRUE(it.done());
  it.seek(owner->owner()->begin);
  EXPECT_EQ(it.state(), 1);
  EXPECT_EQ(it.current(), owner->owner()->begin);
  EXPECT_EQ(it.step(0, 0), vertices[0]) << "forward from the begin marker";
  EXPECT_EQ(it.step(0, 0), vertices[1]);
  it.seek(owner->owner()->begin);
  EXPECT_TRUE(it.step(1, 0).isNull()) << "backward from the begin marker";
}

TEST_F(EntityListTest, IteratorOverAnEmptyListOrNoListIsDone) {
  ObjectIterator none;
  none.start(nullptr, 0);
  EXPECT_TRUE(none.done());
  OwnerObject* owner = newOwner();
  ObjectIterator it;
  it.startOnId(idOf(owner), 0);
  EXPECT_TRUE(it.done());
  EXPECT_TRUE(it.step(1, 0).isNull());
  it.startOnId(kNullId, 0);
  EXPECT_TRUE(it.done());
}

TEST_F(EntityListTest, OwnedObjectIteratorWalksTheOwnersObjectsByIdAndByObject) {
  OwnerObject* owner = newOwner();
  const std::vector<ObjectId> ids = appendEntities(owner, 4);
  erase(ids[0]);
  erase(ids[2]);
  struct Case {
    int skip_erased;
    std::vector<int> expected;
  };
  const Case cases[] = {{0, {0, 1, 2, 3}}, {1, {1, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip_erased);
    OwnedObjectIteratorFacade* it = new_owned_object_iterator(owner, c.skip_erased);
    ASSERT_NE(it, nullptr);
    ASSERT_NE(it->impl(), nullptr);
    std::vector<ObjectId> seen;
    ObjectId id;
    for (; !it->done(); it->step(&id, 0, c.skip_erased)) seen.push_back(*it->currentId(&id));
    std::vector<ObjectId> expected;
    for (int index : c.expected) expected.push_back(ids[index]);
    EXPECT_EQ(seen, expected);
    // Again by object, after starting over.
    it->positionC(0);
    std::vector<ObjectId> objects;
    for (DbObjectFacade* object = it->currentObject(); object && !it->done(); object = it->stepObject(0))
      objects.push_back(idOf(object));
    EXPECT_EQ(objects, expected);
    // Positioned on an id, the walk goes on from there.
    it->positionA(ids[1]);
    EXPECT_EQ(*it->currentId(&id), ids[1]);
    EXPECT_EQ(*it->step(&id, 0, 0), ids[2]);
    delete_runtime_object(it);
  }
}

TEST_F(EntityListTest, OwnedObjectIteratorOverAnOwnerWithoutListOrUnboundIsDone) {
  OwnerObject* owner = newOwner();
  OwnedObjectIteratorFacade* empty = new_owned_object_iterator(owner, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->done());
  ObjectId id;
  EXPECT_TRUE(empty->step(&id, 0, 0)->isNull());
  delete_runtime_object(empty);
  auto* plain = new (interface_alloc(sizeof(TestEntity))) TestEntity(g_line_class_desc);
  loose_.push_back(plain);
  OwnedObjectIteratorFacade* none = new_owned_object_iterator(plain, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->done());
  EXPECT_EQ(none->currentObject(), nullptr);
  delete_runtime_object(none);
  // A facade that no maker bound is reported and walks nothing.
  OwnedObjectIteratorFacade unbound;
  EXPECT_EQ(unbound.impl(), nullptr);
  EXPECT_TRUE(unbound.done());
  EXPECT_TRUE(unbound.currentId(&id)->isNull());
  expectReports(ReportKind::CallResult, 2);
}

}  // namespace
}  // namespace tracery
