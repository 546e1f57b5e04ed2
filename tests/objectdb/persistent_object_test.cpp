/*
 * Drives a database object through opens, closes, upgrades, downgrades and cancels, and checks
 * after each step both the returned status and the state left behind. The fixture builds a new
 * object and links it to an id entry of its own; most cases close the object first, since it
 * starts out open for write. Opens go straight to the implementation object, closes and mode
 * changes through the facade, which also carries the hooks that a case can make refuse. Modes are
 * 0 for read, 1 for write and 2 for notify, and read opens are counted.
 */
#include "objectdb/persistent_object.h"

#include <gtest/gtest.h>

#include <new>

#include "api/facade.h"
#include "core/entity_record.h"
#include "objectdb/id_entry.h"
#include "objectdb/object_module.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// A database object whose hooks can refuse, counting their calls.
class HookedObject : public DbObjectFacade {
 public:
  Status refuse_open = StatusOk;
  int refuse_mode = -1;  // the mode the open hook refuses (-1 every mode)
  Status refuse_close = StatusOk;
  int open_hooks = 0;

  Status openHook(int mode) override {
    ++open_hooks;
    // With refuse_mode 1 and refuse_open StatusInvalidInput, a read open passes and an upgrade,
    // which asks the hook for mode 1, fails. While refuse_open is StatusOk, refuse_mode has no
    // effect.
    return refuse_mode < 0 || refuse_mode == mode ? refuse_open : StatusOk;
  }
  Status closeHook() override { return refuse_close; }
};

class PersistentObjectTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    // The object is placed in interface_alloc memory, so it is released with delete_runtime_object
    // and not with a plain delete.
    object_ = new (interface_alloc(sizeof(HookedObject))) HookedObject;
    impl()->attachIdEntry(&entry_);
  }
  void TearDown() override {
    // The link goes first, while object and entry both exist; the object then goes before the
    // module it was made under ends.
    impl()->detachIdEntry();
    delete_runtime_object(object_);
    module_end();
    TraceryTest::TearDown();
  }
  PersistentObject* impl() const { return object_->persistentImpl(); }
  // The new object starts open for write; most cases start from a closed one.
  void closeNew() { ASSERT_EQ(object_->close(), StatusOk); }
  // A flag of 1 also opens an object whose id entry is marked erased; the default 0 refuses it.
  Status open(int mode, int flag = 0) { return impl()->open(mode, flag, 0); }
  // A failed assertion returns from this helper, so a refused close ends the loop instead of
  // repeating for ever.
  void closeAll() {
    while (object_->isOpen()) ASSERT_EQ(object_->close(), StatusOk);
  }

  IdEntry entry_;
  HookedObject* object_ = nullptr;
};

TEST_F(PersistentObjectTest, NewObjectIsOpenForWriteUntilItsFirstClose) {
  EXPECT_TRUE(object_->isWriteEnabled());
  EXPECT_EQ(open(0), StatusAlreadyOpenForWrite);
  closeNew();
  EXPECT_FALSE(object_->isOpen());
  EXPECT_FALSE(impl()->flags() & kObjNew);
  EXPECT_EQ(open(0), StatusOk);
}

TEST_F(PersistentObjectTest, ReadOpensAreCountedAndEachCloseEndsOne) {
  closeNew();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(open(0), StatusOk);
    EXPECT_EQ(impl()->readCount(), i);
  }
  // Three read opens need three closes: isOpen() stays 1 at counts 2 and 1 and drops to 0 with the
  // last.
  for (int left = 2; left >= 0; --left) {
    ASSERT_EQ(object_->close(), StatusOk);
    EXPECT_EQ(impl()->readCount(), left);
    EXPECT_EQ(object_->isOpen(), left > 0 ? 1 : 0);
  }
}

TEST_F(PersistentObjectTest, The256thReaderIsRefusedAndTheCountStaysAt255) {
  closeNew();
  for (int i = 0; i < kMaxReadOpens; ++i) ASSERT_EQ(open(0), StatusOk) << i;
  EXPECT_EQ(open(0), StatusTooManyReaders);
  EXPECT_EQ(impl()->readCount(), kMaxReadOpens);
  closeAll();
}

TEST_F(PersistentObjectTest, ConflictingOpensAreRefused) {
  struct Case {
    int first;
    int second;
    Status expected;
  };
  const Case cases[] = {
      {0, 1, StatusAlreadyOpenForRead},    // write while others read
      {1, 1, StatusAlreadyOpenForWrite},   // a second writer
      {1, 0, StatusAlreadyOpenForWrite},   // a reader while written
      {2, 0, StatusAlreadyOpenForNotify},  // anything while open for notify
      {2, 1, StatusAlreadyOpenForNotify},
      {0, 0, StatusOk},
  };
  closeNew();
  // Each pair starts from a closed object. closeAll() ends one open after a refused second, but
  // two after {0, 0}.
  for (const Case& c : cases) {
    ASSERT_EQ(open(c.first), StatusOk);
    EXPECT_EQ(open(c.second), c.expected) << c.first << " then " << c.second;
    closeAll();
  }
}

TEST_F(PersistentObjectTest, UpgradeNeedsAReadOpen) {
  closeNew();
  EXPECT_EQ(object_->upgradeOpen(), StatusNotOpenForRead);
  expectReports(ReportKind::CallResult, 1);  // the closed object is reported (status 44)

  ASSERT_EQ(open(1), StatusOk);
  EXPECT_EQ(object_->upgradeOpen(), StatusAlreadyOpenForWrite);
  closeAll();

  ASSERT_EQ(open(0), StatusOk);
  EXPECT_EQ(object_->upgradeOpen(), StatusOk);
  EXPECT_TRUE(object_->isWriteEnabled());
  // The upgrade turns the one read open into the write open, so the count goes from 1 to 0.
  EXPECT_EQ(impl()->readCount(), 0);
  closeAll();
}

TEST_F(PersistentObjectTest, RefusedUpgradeKeepsTheReadOpen) {
  closeNew();
  object_->refuse_open = StatusInvalidInput;
  // Limiting the refusal to mode 1 lets the read open through, so it is the upgrade that meets it.
  object_->refuse_mode = 1;
  ASSERT_EQ(open(0), StatusOk);
  EXPECT_EQ(object_->upgradeOpen(), StatusInvalidInput);
  EXPECT_FALSE(object_->isWriteEnabled());
  EXPECT_EQ(impl()->readCount(), 1);
  EXPECT_EQ(object_->close(), StatusOk);
  EXPECT_FALSE(object_->isOpen());
}

TEST_F(PersistentObjectTest, DowngradeTurnsAWriteOpenIntoOneReadOpen) {
  closeNew();
  ASSERT_EQ(open(0), StatusOk);
  EXPECT_EQ(object_->downgradeOpen(), StatusNotOpenForWrite);
  closeAll();
  ASSERT_EQ(open(1), StatusOk);
  EXPECT_EQ(object_->downgradeOpen(), StatusOk);
  EXPECT_FALSE(object_->isWriteEnabled());
  EXPECT_EQ(impl()->readCount(), 1);
  closeAll();
}

TEST_F(PersistentObjectTest, ErasedObjectOpensOnlyWhenErasedObjectsAreAllowed) {
  closeNew();
  // The erased mark sits on the id entry and not on the object, and it counts at every open: set
  // once, it holds for all three modes.
  entry_.flags |= kIdErased;
  for (int mode = 0; mode <= 2; ++mode) {
    EXPECT_EQ(open(mode, 0), StatusOpenRefused) << mode;
    EXPECT_FALSE(object_->isOpen());
    EXPECT_EQ(open(mode, 1), StatusOk) << mode;
    closeAll();
  }
}

TEST_F(PersistentObjectTest, RefusingOpenHookLeavesTheObjectAsItWas) {
  closeNew();
  object_->refuse_open = StatusInvalidInput;
  for (int mode = 0; mode <= 2; ++mode) {
    EXPECT_EQ(open(mode), StatusInvalidInput);
    EXPECT_FALSE(object_->isOpen());
    EXPECT_EQ(impl()->readCount(), 0);
  }
}

TEST_F(PersistentObjectTest, RefusingCloseHookKeepsALiveObjectOpenButNotAnErasedOne) {
  closeNew();
  ASSERT_EQ(open(0), StatusOk);
  object_->refuse_close = StatusInvalidInput;
  EXPECT_EQ(object_->close(), StatusInvalidInput);
  EXPECT_TRUE(object_->isOpen());
  // For an erased object the hook's status still comes back but the close goes through, so the
  // status alone does not tell whether the object is open.
  entry_.flags |= kIdErased;
  EXPECT_EQ(object_->close(), StatusInvalidInput);
  EXPECT_FALSE(object_->isOpen());
}

TEST_F(PersistentObjectTest, ClosingAnObjectWithoutIdIsRefusedAndClosingAClosedOneIsNothing) {
  impl()->detachIdEntry();
  EXPECT_EQ(object_->close(), StatusNoDatabase);
  EXPECT_TRUE(object_->isWriteEnabled());
  // The refused close left the write open in place, so with the entry back the same close
  // succeeds.
  impl()->attachIdEntry(&entry_);
  closeNew();
  EXPECT_EQ(object_->close(), StatusOk);
}

TEST_F(PersistentObjectTest, CancelEndsAReadOpenAndANewObjectLeavesItsId) {
  // The new object's cancelled write open was the one that made it: it leaves its id.
  EXPECT_EQ(object_->cancel(), StatusOk);
  EXPECT_FALSE(object_->isOpen());
  EXPECT_EQ(impl()->idEntry(), nullptr);
  EXPECT_EQ(entry_.target, nullptr);
  // The cancel cleared the link from both ends. It is made again for the read opens below, of
  // which a cancel ends one: 2 to 1.
  impl()->attachIdEntry(&entry_);

  ASSERT_EQ(open(0), StatusOk);
  ASSERT_EQ(open(0), StatusOk);
  EXPECT_EQ(object_->cancel(), StatusOk);
  EXPECT_EQ(impl()->readCount(), 1);
  closeAll();
}

TEST_F(PersistentObjectTest, AttachingAnIdMakesTheObjectItsResidentTarget) {
  EXPECT_EQ(entry_.target, object_);
  EXPECT_TRUE(entry_.flags & kIdResident);
  ObjectId id;
  EXPECT_EQ(object_->objectId(&id)->entry(), &entry_);

  // A forwarded entry names the object of the entry it forwards to.
  IdEntry alias;
  // With kIdForwarded set, target points to another IdEntry instead of an object, so the flag
  // decides how target is read.
  alias.flags = kIdForwarded;
  alias.target = &entry_;
  DbObjectFacade* found = nullptr;
  EXPECT_EQ(resolve_id(&alias, &found), StatusOk);
  EXPECT_EQ(found, object_);
}

TEST_F(PersistentObjectTest, HandOverIsRefusedByTheObjectBaseAndWhenTheReceiverHasAnId) {
  auto* receiver = new (interface_alloc(sizeof(HookedObject))) HookedObject;
  IdEntry other;
  receiver->persistentImpl()->attachIdEntry(&other);
  EXPECT_EQ(object_->transferIdentityTo(receiver, 1), StatusHandOverRefused);
  // This takes away the first ground for refusal, leaving the hook as the ground for the next one.
  // The receiver must also let go of the local entry before that goes out of scope.
  receiver->persistentImpl()->detachIdEntry();
  // The base hand-over hook takes no part in a hand-over.
  EXPECT_EQ(object_->transferIdentityTo(receiver, 1), StatusHandOverRefused);
  EXPECT_EQ(impl()->idEntry(), &entry_);
  EXPECT_EQ(receiver->persistentImpl()->idEntry(), nullptr);
  delete_runtime_object(receiver);
}

}  // namespace
}  // namespace tracery
