// The walk over a block record's entities: both directions, erased entities passed over or
// not, an empty block, seeking, and an iterator whose entity is removed under it.
#include "api/block_record_iterator.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "api/block_record_iterator_facade.h"
#include "api/facade.h"
#include "api/table_record_facade.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

// A bare entity that reports the line class as its own, which is enough for it to be appended to a
// block, opened and erased.
class PlainEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

// Owns the iterators its tests create. They refer to block records, so they are deleted before the
// base class tears the database down.
class BlockRecordIteratorTest : public testing::DatabaseTest {
 protected:
  void TearDown() override {
    for (BlockRecordIteratorFacade* it : iterators_) it->deleteObject(1);
    iterators_.clear();
    DatabaseTest::TearDown();
  }

  // A block record in the database, open for write, holding count closed entities.
  BlockRecordFacade* newBlock(int count, std::vector<ObjectId>* ids) {
    auto* block = addedObject<BlockRecordFacade>();
    for (int i = 0; i < count; ++i) {
      DbObjectFacade* entity = new (interface_alloc(sizeof(PlainEntity))) PlainEntity;
      ObjectId entity_id;
      EXPECT_EQ(block->impl()->appendEntity(&entity_id, entity), StatusOk);
      // The entity is still open after appendEntity and is closed here, so that a walk can open it
      // later. The ids are collected in the order of appending, which is the order a forward walk
      // is expected to follow.
      EXPECT_EQ(entity->close(), StatusOk);
      ids->push_back(entity_id);
    }
    return block;
  }
  BlockRecordIteratorFacade* iterate(BlockRecordFacade* block, int at_beginning, int skip_erased) {
    BlockRecordIteratorFacade* it = nullptr;
    EXPECT_EQ(block_record_new_iterator(block, &it, at_beginning, skip_erased), StatusOk);
    // A failed creation leaves a null, which is not kept, since TearDown calls deleteObject
    // through every stored pointer.
    if (it) iterators_.push_back(it);
    return it;
  }
  // The ids the iterator visits from where it stands; each current entity is opened and closed
  // as the callers' loop does.
  static std::vector<ObjectId> walk(BlockRecordIteratorFacade* it, int forward, int skip_erased) {
    std::vector<ObjectId> seen;
    // Starts wherever the iterator stands and does not rewind it. The limit of 20 ends a walk that
    // never reports done; the longest block here has 4 entities.
    for (; it && !it->done() && seen.size() < 20; it->step(forward, skip_erased)) {
      ObjectId id;
      EXPECT_EQ(it->entityId(&id), StatusOk);
      EntityFacade* entity = nullptr;
      // Erased entities may be opened here, because walks that do not skip them pass through this
      // loop too.
      EXPECT_EQ(it->getEntity(0, &entity, 1), StatusOk);
      if (entity) {
        ObjectId opened;
        EXPECT_EQ(*entity->objectId(&opened), id);
        EXPECT_EQ(entity->close(), StatusOk);
      }
      seen.push_back(id);
    }
    return seen;
  }
  // Walks with a new iterator. The starting end and the direction are separate arguments: 1, 1
  // covers the block forward and 0, 0 covers it backward, while a mixed pair yields just the
  // entity at that end.
  static std::vector<ObjectId> walkFresh(BlockRecordIteratorTest* test, BlockRecordFacade* block, int at_beginning,
                                         int forward, int skip_erased) {
    return walk(test->iterate(block, at_beginning, skip_erased), forward, skip_erased);
  }
  // Opens the entity for writing, sets or clears its erased state and closes it again, so that a
  // later walk can open it.
  static void erase(ObjectId id, int flag) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 1), StatusOk);
    ASSERT_EQ(object->erase(flag), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }

  std::vector<BlockRecordIteratorFacade*> iterators_;
};

TEST_F(BlockRecordIteratorTest, WalksInBothDirectionsFromEitherEnd) {
  std::vector<ObjectId> e;
  BlockRecordFacade* block = newBlock(3, &e);
  struct Case {
    const char* what;
    int at_beginning;
    int forward;
    std::vector<ObjectId> expected;
  } cases[] = {
      {"forward from the first", 1, 1, {e[0], e[1], e[2]}},
      {"backward from the last", 0, 0, {e[2], e[1], e[0]}},
      {"forward from the last", 0, 1, {e[2]}},
      {"backward from the first", 1, 0, {e[0]}},
  };
  // With three entities, going forward from the last visits e[2] and is then done; the walk does
  // not wrap round to e[0].
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walkFresh(this, block, c.at_beginning, c.forward, 1), c.expected);
  }
  // A restart puts a used iterator back on either end.
  BlockRecordIteratorFacade* it = iterate(block, 1, 1);
  EXPECT_EQ(it->blockRecord(), block);
  // Runs the iterator to its end first, so that the restart is tried from the done state.
  walk(it, 1, 1);
  ASSERT_TRUE(it->done());
  it->start(0, 1);
  EXPECT_EQ(walk(it, 0, 1), (std::vector<ObjectId>{e[2], e[1], e[0]}));
}

TEST_F(BlockRecordIteratorTest, PassesOverErasedEntitiesOnlyWhenAsked) {
  // Positions stand in for ids, which are not known until the block is filled. With 1 and 2 erased
  // out of four, the forward walk gives 0, 3 and the backward walk 3, 0.
  struct Case {
    const char* what;
    std::vector<int> erased;
    std::vector<int> forward;  // positions visited from the first
    std::vector<int> backward;  // positions visited from the last
  } cases[] = {
      {"first erased", {0}, {1, 2, 3}, {3, 2, 1}},
      {"last erased", {3}, {0, 1, 2}, {2, 1, 0}},
      {"two in the middle", {1, 2}, {0, 3}, {3, 0}},
      {"both ends", {0, 3}, {1, 2}, {2, 1}},
      {"all erased", {0, 1, 2, 3}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ObjectId> e;
    // Every case gets a new block, because the erasures of the case before would still be in
    // place.
    BlockRecordFacade* block = newBlock(4, &e);
    for (int position : c.erased) erase(e[position], 1);
    std::vector<ObjectId> forward;
    for (int position : c.forward) forward.push_back(e[position]);
    std::vector<ObjectId> backward;
    for (int position : c.backward) backward.push_back(e[position]);
    EXPECT_EQ(walkFresh(this, block, 1, 1, 1), forward);
    EXPECT_EQ(walkFresh(this, block, 0, 0, 1), backward);
    // Without skipping, every entity is visited.
    EXPECT_EQ(walkFresh(this, block, 1, 1, 0), e);
  }
}

TEST_F(BlockRecordIteratorTest, AnErasedCurrentEntityOpensOnlyWithOpenErased) {
  std::vector<ObjectId> e;
  BlockRecordFacade* block = newBlock(2, &e);
  erase(e[0], 1);
  // Created without skipping, so that it stands on the erased e[0]; with skipping it would begin
  // at e[1].
  BlockRecordIteratorFacade* it = iterate(block, 1, 0);
  EntityFacade* entity = nullptr;
  EXPECT_EQ(it->getEntity(0, &entity, 0), StatusOpenRefused);
  // Opened for writing, since the erase(0) below restores the entity.
  ASSERT_EQ(it->getEntity(1, &entity, 1), StatusOk);
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->isErased());
  // Restored while the walk stands on it: a new walk that skips erased entities sees it again.
  ASSERT_EQ(entity->erase(0), StatusOk);
  ASSERT_EQ(entity->close(), StatusOk);
  EXPECT_EQ(walkFresh(this, block, 1, 1, 1), e);
}

TEST_F(BlockRecordIteratorTest, AnEmptyBlockIsDoneAtOnce) {
  std::vector<ObjectId> e;
  BlockRecordFacade* emptied = newBlock(2, &e);
  // Removing is not erasing: the entities leave the block altogether, so even a walk that keeps
  // erased ones would find nothing.
  for (ObjectId id : e) ASSERT_EQ(emptied->impl()->removeEntity(id), StatusOk);
  std::vector<ObjectId> none;
  auto* loose = looseObject<BlockRecordFacade>();
  struct Case {
    const char* what;
    BlockRecordFacade* block;
  } cases[] = {
      {"never filled", newBlock(0, &none)},
      {"emptied", emptied},
      {"in no database", loose},
  };
  for (const Case& c : cases) {
    for (int at_beginning = 0; at_beginning < 2; ++at_beginning) {
      SCOPED_TRACE(c.what);
      BlockRecordIteratorFacade* it = iterate(c.block, at_beginning, 1);
      ASSERT_NE(it, nullptr);
      EXPECT_TRUE(it->done());
      // The out slots keep what they held.
      ObjectId out = e[0];
      EXPECT_EQ(it->entityId(&out), StatusIteratorPastEnd);
      EXPECT_EQ(out, e[0]);
      // A non-null address that is compared and never dereferenced. It shows that a failing
      // getEntity leaves the pointer alone and does not even set it to null.
      EntityFacade* const sentinel = reinterpret_cast<EntityFacade*>(&out);
      EntityFacade* entity = sentinel;
      EXPECT_EQ(it->getEntity(0, &entity, 0), StatusIteratorPastEnd);
      EXPECT_EQ(entity, sentinel);
      // Stepping an iterator that is already done is allowed and leaves it done.
      it->step(1, 1);
      EXPECT_TRUE(it->done());
    }
  }
}

TEST_F(BlockRecordIteratorTest, AWalkGoesOnPastAnEntityRemovedUnderIt) {
  struct Case {
    const char* what;
    int forward;
    int next;  // the position reached after the removal of position 1
  } cases[] = {{"forward", 1, 2}, {"backward", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ObjectId> e;
    BlockRecordFacade* block = newBlock(3, &e);
    BlockRecordIteratorFacade* it = iterate(block, 1, 1);
    // Both cases begin at the first entity and step once, so the iterator stands on e[1] when that
    // entity is removed.
    it->step(1, 1);
    ObjectId id;
    ASSERT_EQ(it->entityId(&id), StatusOk);
    ASSERT_EQ(id, e[1]);
    ASSERT_EQ(block->impl()->removeEntity(e[1]), StatusOk);
    // The iterator has to find its neighbours although its own entity has left the block: forward
    // gives e[2], backward e[0].
    it->step(c.forward, 1);
    ASSERT_EQ(it->entityId(&id), StatusOk);
    EXPECT_EQ(id, e[c.next]);
    // A new walk no longer meets the removed entity.
    EXPECT_EQ(walkFresh(this, block, 1, 1, 1), (std::vector<ObjectId>{e[0], e[2]}));
    EXPECT_EQ(walkFresh(this, block, 0, 0, 1), (std::vector<ObjectId>{e[2], e[0]}));
  }
}

TEST_F(BlockRecordIteratorTest, SeeksOnlyToEntitiesOfItsBlock) {
  std::vector<ObjectId> e;
  BlockRecordFacade* block = newBlock(3, &e);
  std::vector<ObjectId> other;
  BlockRecordFacade* second = newBlock(1, &other);
  // Both blocks are closed before the iterator is made, so the seeks here do not depend on a block
  // being open for writing.
  ASSERT_EQ(block->close(), StatusOk);
  ASSERT_EQ(second->close(), StatusOk);
  BlockRecordIteratorFacade* it = iterate(block, 1, 1);

  // By id: an entity of this block, one of another block, an object that is no entity, none.
  ObjectId block_id;
  // The block record's own id serves as a valid object that is not an entity.
  block->objectId(&block_id);
  struct Case {
    const char* what;
    ObjectId id;
    Status status;
  } cases[] = {
      {"own entity", e[2], StatusOk},
      {"another block's entity", other[0], StatusEntityNotInBlock},
      {"no entity", block_id, StatusUnexpectedClass},
      {"null id", kNullId, StatusNullId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the iterator back on e[0] before each seek. A refused seek must leave it there, and the
    // e[2] reached in the first case cannot be mistaken for a later result.
    it->start(1, 1);
    EXPECT_EQ(it->seek(c.id), c.status);
    ObjectId current;
    ASSERT_EQ(it->entityId(&current), StatusOk);
    EXPECT_EQ(current, c.status == StatusOk ? c.id : e[0]);
  }

  // By entity: the walk goes on from the entity sought.
  DbObjectFacade* entity = nullptr;
  ASSERT_EQ(open_object(&entity, e[1], 0, 0), StatusOk);
  it->start(1, 1);
  EXPECT_EQ(it->seek(entity), StatusOk);
  // The entity sought is still open for reading while the walk opens it for reading once more, so
  // the two have to be able to overlap.
  EXPECT_EQ(walk(it, 1, 1), (std::vector<ObjectId>{e[1], e[2]}));
  ASSERT_EQ(entity->close(), StatusOk);
  ASSERT_EQ(open_object(&entity, other[0], 0, 0), StatusOk);
  it->start(1, 1);
  EXPECT_EQ(it->seek(entity), StatusEntityNotInBlock);
  ASSERT_EQ(entity->close(), StatusOk);
  // The refused seek did not move the iterator, so the walk still covers the whole block from its
  // first entity.
  EXPECT_EQ(walk(it, 1, 1), e);
}

TEST_F(BlockRecordIteratorTest, AnIteratorNeedsABlockRecord) {
  int slot = 0;
  // The pointer starts out non-null, so the null check below proves that the failed call cleared
  // it. This differs from getEntity, which leaves its slot as it was.
  auto* it = reinterpret_cast<BlockRecordIteratorFacade*>(&slot);
  EXPECT_EQ(block_record_new_iterator(nullptr, &it, 1, 1), StatusMissingArgument);
  EXPECT_EQ(it, nullptr);
  // Passing no block is also reported as an assertion, exactly once.
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery
