/*
 * Drives database objects through their facade and checks the status of the calls against the
 * implementation and the id entry behind it. The tests open an object through its implementation,
 * then go on through the facade to change, erase, hand over, observe or close it. The fixture
 * makes the objects and remembers the entry made for each, because an entry can sit on another
 * object by the end of a test. The module is started before the first object is made and ended
 * after the last one is deleted.
 */
#include <gtest/gtest.h>

#include <new>

#include "api/facade.h"
#include "store/handle64.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// A database object whose class takes part in identity transfers and whose erase hook can
// refuse.
class TransferableObject : public DbObjectFacade {
 public:
  // Both answers default to StatusOk, so an object agrees to a transfer and to an erase until a
  // test sets one of them before the call.
  Status transfer_answer = StatusOk;
  Status refuse_erase = StatusOk;
  Status identityTransferHook(DbObjectFacade*) override { return transfer_answer; }
  // The argument is ignored, so a refusal stops erase(0) and erase(1) alike.
  Status eraseHook(int) override { return refuse_erase; }
};

class DbObjectFacadeTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
  }
  void TearDown() override {
    // Entries move between objects in a hand-over: every object leaves its entry first.
    for (auto& made : made_) {
      PersistentObject* impl = made.first->persistentImpl();
      // A test may leave an object open, so the open state is cleared by force; a real close could
      // be refused by a hook or for want of a database.
      impl->clearFlags(kObjOpenByte);
      if (impl->idEntry()) impl->detachIdEntry();
    }
    // Deleting starts only when no object holds an entry any more. After a hand-over from A to B,
    // A's pair still names the entry that B held; deleting it before B is detached would leave B
    // with a dangling pointer.
    for (auto& [object, entry] : made_) {
      delete_runtime_object(object);
      delete entry;
    }
    reset_persistent_object_state();
    reset_undo_recorder_state();
    module_end();
    TraceryTest::TearDown();
  }
  // A new object, with an id entry unless in_database is false; closed unless keep_new.
  template <class T = DbObjectFacade>
  T* make(bool in_database = true, bool keep_new = false) {
    T* object = new (interface_alloc(sizeof(T))) T;
    IdEntry* entry = in_database ? new IdEntry : nullptr;
    made_.push_back({object, entry});
    // The entry goes on before the close below, since an object without a database cannot end its
    // new write open.
    if (entry) object->persistentImpl()->attachIdEntry(entry);
    if (entry && !keep_new) {
      EXPECT_EQ(object->close(), StatusOk);
    }
    return object;
  }
  static IdEntry* entryOf(const DbObjectFacade* object) {
    ObjectId id;
    return object->objectId(&id)->entry();
  }

  // The entry of a pair is the one made for that object, not the one it holds now; it is null for
  // an object outside a database.
  std::vector<std::pair<DbObjectFacade*, IdEntry*>> made_;
};

TEST_F(DbObjectFacadeTest, AnObjectOutsideADatabaseHasNoIdentity) {
  DbObjectFacade* object = make(false);
  ASSERT_NE(object->persistentImpl(), nullptr);
  // The made-up address only has to be non-null: it shows that the getter overwrites the caller's
  // id with null instead of leaving it alone. It is set again before the next getters for the same
  // reason.
  ObjectId id(reinterpret_cast<IdEntry*>(uintptr_t{0x10}));
  EXPECT_TRUE(object->objectId(&id)->isNull());
  id = ObjectId(reinterpret_cast<IdEntry*>(uintptr_t{0x10}));
  EXPECT_TRUE(object->ownerId(&id)->isNull());
  id = ObjectId(reinterpret_cast<IdEntry*>(uintptr_t{0x10}));
  EXPECT_TRUE(object->attachedDictionaryId(&id)->isNull());
  Handle64 handle(1, 2);
  EXPECT_TRUE(object->getHandle(&handle)->isNull());
  EXPECT_EQ(object->database(), nullptr);
  // Its new write open cannot end: there is no database to close it in.
  EXPECT_EQ(object->close(), StatusNoDatabase);
  EXPECT_TRUE(object->isWriteEnabled());

  const ObjectId owner(reinterpret_cast<IdEntry*>(uintptr_t{0x20}));
  EXPECT_EQ(object->setOwnerId(owner), StatusOk);
  EXPECT_EQ(*object->ownerId(&id), owner);

  DbObjectFacade* added = make();
  EXPECT_NE(entryOf(added), nullptr);
  EXPECT_EQ(entryOf(added)->target, added);
}

// Each row puts a fresh object into a start state, does one operation and compares the status and
// the open state after it. Row 5, {Read, Raise}, expects StatusUnbounded with the object still
// open and not writable, so a refused operation must leave the state as it was.
TEST_F(DbObjectFacadeTest, OpenProtocolThroughTheFacadeGivesTheObjectsStatuses) {
  enum Start { Closed, Read, Write, Notify };
  enum Op { Close, Upgrade, Downgrade, Raise, Lower, Cancel };
  const struct {
    Start start;
    Op op;
    Status expected;
    int open_after;
    int writable_after;
  } cases[] = {
      {Closed, Close, StatusOk, 0, 0},
      {Read, Upgrade, StatusOk, 1, 1},
      {Write, Upgrade, StatusAlreadyOpenForWrite, 1, 1},
      {Read, Downgrade, StatusNotOpenForWrite, 1, 0},
      {Write, Downgrade, StatusOk, 1, 0},
      {Read, Raise, StatusUnbounded, 1, 0},
      {Notify, Raise, StatusOk, 1, 1},
      {Write, Cancel, StatusOk, 0, 0},
      {Notify, Close, StatusOk, 0, 0},
      {Read, Close, StatusOk, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    DbObjectFacade* object = make();
    PersistentObject* impl = object->persistentImpl();
    if (c.start != Closed) {
      // The open modes are 0 for read, 1 for write and 2 for notify; all three count as open in
      // isOpen.
      ASSERT_EQ(impl->open(c.start == Read ? 0 : c.start == Write ? 1 : 2, 0, 0), StatusOk);
    }
    EXPECT_EQ(object->isOpen(), c.start == Closed ? 0 : 1);
    int was = -1;
    Status status = StatusOk;
    switch (c.op) {
      case Close: status = object->close(); break;
      case Upgrade: status = object->upgradeOpen(); break;
      case Downgrade: status = object->downgradeOpen(); break;
      case Raise: status = object->raiseNotifyToWrite(&was); break;
      case Lower: status = object->lowerWriteToNotify(0); break;
      case Cancel: status = object->cancel(); break;
    }
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(object->isOpen(), c.open_after);
    EXPECT_EQ(object->isWriteEnabled(), c.writable_after);
    // Only the {Notify, Raise} row gets here. The raise replaces the -1 in was with 0, and handing
    // that value back to lowerWriteToNotify returns the object to its notify open.
    if (c.op == Raise && status == StatusOk) {
      EXPECT_EQ(was, 0);
      EXPECT_EQ(object->lowerWriteToNotify(was), StatusOk);
      EXPECT_EQ(object->isWriteEnabled(), 0);
      EXPECT_EQ(impl->isOpenForNotify(), 1);
    }
  }
}

TEST_F(DbObjectFacadeTest, ChangesNeedAWriteOpen) {
  DbObjectFacade* object = make();
  object->assertOpen();
  expectReports(ReportKind::CallResult, 1);
  ASSERT_EQ(object->persistentImpl()->open(0, 0, 0), StatusOk);
  // With the object open for read this call adds no report, so the one expected below belongs to
  // the refused beginModify.
  object->assertOpen();
  EXPECT_EQ(object->beginModify(1, 1), StatusNotWriteEnabled);
  expectReports(ReportKind::CallResult, 1);
  ASSERT_EQ(object->upgradeOpen(), StatusOk);
  EXPECT_EQ(object->beginModify(1, 1), StatusOk);
  ASSERT_NE(object->undoRecorder(), nullptr);
  EXPECT_GT(object->undoRecorder()->tell(), 0);
  EXPECT_EQ(object->close(), StatusOk);
  // The recorder is there only while the object is open with changes; the close takes it away.
  EXPECT_EQ(object->undoRecorder(), nullptr);
}

TEST_F(DbObjectFacadeTest, EraseChangesOnlyADifferentStateAndHonoursItsHook) {
  auto* object = make<TransferableObject>();
  ASSERT_EQ(object->persistentImpl()->open(1, 0, 0), StatusOk);
  EXPECT_EQ(object->erase(0), StatusOk);
  EXPECT_EQ(object->isErased(), 0);
  EXPECT_FALSE(object->persistentImpl()->flags() & kObjEraseToggled);
  ASSERT_EQ(object->erase(1), StatusOk);
  EXPECT_EQ(object->isErased(), 1);
  EXPECT_TRUE(entryOf(object)->flags & kIdErased);
  // The whole flag word is compared, so a repeated erase(1) may not touch any other flag either.
  const uint32_t flags = object->persistentImpl()->flags();
  EXPECT_EQ(object->erase(1), StatusOk);
  EXPECT_EQ(object->persistentImpl()->flags(), flags);

  object->refuse_erase = StatusNotApplicable;
  // The hook's status comes back unchanged and the object stays erased, though it is open for
  // write.
  EXPECT_EQ(object->erase(0), StatusNotApplicable);
  EXPECT_EQ(object->isErased(), 1);
  EXPECT_EQ(object->close(), StatusOk);
  // Erased objects open only when the caller allows them.
  EXPECT_EQ(object->persistentImpl()->open(0, 0, 0), StatusOpenRefused);
}

// The first row meets every condition: the source has an id, the other object has none and the
// hook agrees. Each later row breaks one of them. A refusal by the hook itself comes back as the
// hook's own status, here StatusWrongClass.
TEST_F(DbObjectFacadeTest, IdentityTransferGivesTheIdToTheOtherObjectOr39) {
  const struct {
    bool other_in_database;
    bool source_in_database;
    bool base_hook;
    Status hook_answer;
    Status expected;
  } cases[] = {
      {false, true, false, StatusOk, StatusHandedOver},
      {true, true, false, StatusOk, StatusHandOverRefused},     // the other object has an id
      {false, false, false, StatusOk, StatusHandOverRefused},   // this object has none
      {false, true, true, StatusOk, StatusHandOverRefused},     // the base hook takes no part
      {false, true, false, StatusWrongClass, StatusWrongClass},  // the class refuses
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    DbObjectFacade* source = nullptr;
    if (c.base_hook) {
      source = make(c.source_in_database, true);
    } else {
      auto* transferable = make<TransferableObject>(c.source_in_database, true);
      transferable->transfer_answer = c.hook_answer;
      source = transferable;
    }
    DbObjectFacade* other = make(c.other_in_database, true);
    // Taken before the transfer, because afterwards the objects can no longer tell which entry
    // they started with.
    IdEntry* source_entry = entryOf(source);
    IdEntry* other_entry = entryOf(other);
    EXPECT_EQ(source->transferIdentityTo(other, 1), c.expected);
    if (c.expected == StatusHandedOver) {
      EXPECT_EQ(entryOf(other), source_entry);
      EXPECT_EQ(source_entry->target, other);
      EXPECT_EQ(entryOf(source), nullptr);
    } else {
      EXPECT_EQ(entryOf(source), source_entry);
      EXPECT_EQ(entryOf(other), other_entry);
    }
  }
}

TEST_F(DbObjectFacadeTest, MarkedCopyClosesWithoutItsCloseHook) {
  struct Refusing : DbObjectFacade {
    Status closeHook() override { return StatusNotApplicable; }
  };
  // Kept new because make would otherwise close the object and fail its own check on the hook's
  // refusal.
  auto* object = make<Refusing>(true, true);
  EXPECT_EQ(object->isMarkedCopy(), 0);
  // The refused close leaves the object open, which gives the second close something to end.
  EXPECT_EQ(object->close(), StatusNotApplicable);
  object->markCopy();
  EXPECT_EQ(object->isMarkedCopy(), 1);
  EXPECT_EQ(object->close(), StatusOk);
  EXPECT_EQ(object->isOpen(), 0);
}

TEST_F(DbObjectFacadeTest, ObserversAreAttachedAndDetachedThroughTheFacade) {
  struct Counter : ExtendedObserverBase {
    int modified = 0;
    void onModified(const DbObjectFacade*) override { ++modified; }
  } counter;
  DbObjectFacade* object = make();
  ASSERT_EQ(object->persistentImpl()->open(1, 0, 0), StatusOk);
  EXPECT_EQ(object->observers(), nullptr);
  ASSERT_EQ(object->addObserver(&counter), StatusOk);
  ASSERT_NE(object->observers(), nullptr);
  EXPECT_EQ(object->observers()->count(), 1);
  EXPECT_EQ(object->beginModify(1, 1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(counter.modified, 1);
  ASSERT_EQ(object->persistentImpl()->open(1, 0, 0), StatusOk);
  // The counter lives on the test's stack and the object is deleted only in TearDown, so it must
  // be detached before the test returns.
  ASSERT_EQ(object->removeObserver(&counter), StatusOk);
  // Removing the last observer leaves an empty list; the pointer was null only before the first
  // one was added.
  EXPECT_EQ(object->observers()->count(), 0);
  EXPECT_EQ(object->beginModify(1, 1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(counter.modified, 1);
}

}  // namespace
}  // namespace tracery
