// The database-object facade's operations that reach the database: the attached dictionary,
// the check of an object, the copies (whose deep clone is a hook until it is built), the
// notification handlers of an object that watches another, and the state predicates.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "store/check_report.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// No class is overridden here, so objects of this type answer with the descriptor of the base
// facade.
class DataObject : public DbObjectFacade {};

// A database object that watches others through the facade's own handlers only.
class WatchingObject : public DbObjectFacade {
 public:
  // Each call is noted in order, so a test can check both which notifications arrive and their
  // sequence.
  void onModified(const DbObjectFacade*) override { heard.push_back("modified"); }
  void onEraseToggled(const DbObjectFacade*, int erased) override { heard.push_back(erased ? "erased" : "unerased"); }
  std::vector<std::string> heard;
};

class FacadeOperationsTest : public testing::DatabaseTest {
 protected:
  FacadeOperationsTest() : DatabaseTest({.undo = true}) {}
  template <class T = DataObject>
  T* closedObject() {
    // The returned pointer stays usable after the close, but an operation that changes the object
    // needs it reopened for write first.
    T* object = addedObject<T>();
    EXPECT_EQ(object->close(), StatusOk);
    return object;
  }
  // The first argument of open selects the mode: 1 for write, 0 for read.
  static Status openForWrite(DbObjectFacade* object) { return object->persistentImpl()->open(1, 0, 0); }
};

TEST_F(FacadeOperationsTest, AttachedDictionaryIsMadeOnceOwnedByTheObjectAndReleasedWithoutHarm) {
  DataObject* object = closedObject();
  ASSERT_EQ(openForWrite(object), StatusOk);
  ASSERT_EQ(object->createAttachedDictionary(), StatusOk);
  ObjectId dictionary;
  ASSERT_FALSE(object->attachedDictionaryId(&dictionary)->isNull());
  // A second request is refused and must keep the first dictionary, which the comparison of the
  // two ids confirms.
  EXPECT_EQ(object->createAttachedDictionary(), StatusAlreadyHasExtension);
  ObjectId again;
  EXPECT_EQ(*object->attachedDictionaryId(&again), dictionary);
  ASSERT_EQ(object->close(), StatusOk);

  DbObjectFacade* opened = nullptr;
  // The dictionary is an object of the database in its own right, so it can be opened by id while
  // the object that owns it is closed.
  ASSERT_EQ(open_object(&opened, dictionary, 0, 0), StatusOk);
  EXPECT_TRUE(is_kind_of(opened, g_dictionary_class_desc));
  ObjectId owner;
  EXPECT_EQ(*opened->ownerId(&owner), idOf(object));
  EXPECT_EQ(opened->database(), db_);
  ASSERT_EQ(opened->close(), StatusOk);

  // Released, the object has none; the dictionary itself stays.
  ASSERT_EQ(openForWrite(object), StatusOk);
  // Releasing changes the owner, so the owner is open for write here. It cuts the link from the
  // object and does not erase the dictionary.
  object->releaseAttachedDictionary();
  EXPECT_TRUE(object->attachedDictionaryId(&again)->isNull());
  ASSERT_EQ(object->close(), StatusOk);
  ASSERT_EQ(open_object(&opened, dictionary, 0, 0), StatusOk);
  EXPECT_FALSE(opened->isErased());
  ASSERT_EQ(opened->close(), StatusOk);

  // A change needs the object open for write.
  ASSERT_EQ(object->persistentImpl()->open(0, 0, 0), StatusOk);
  EXPECT_EQ(object->createAttachedDictionary(), StatusNotWriteEnabled);
  // The refused call also leaves exactly one report, which the test has to account for.
  expectReports(ReportKind::CallResult, 1);
  ASSERT_EQ(object->close(), StatusOk);
}

TEST_F(FacadeOperationsTest, CheckObjectAnswers123ForAnObjectWithoutHandle) {
  DataObject* in_database = closedObject();
  auto* loose = looseObject<DataObject>();
  // The number says whether the check may repair: 0 only looks, 1 also fixes.
  const CheckReport checking{0};
  const CheckReport fixing{1};
  ASSERT_EQ(in_database->persistentImpl()->open(0, 0, 0), StatusOk);
  EXPECT_EQ(in_database->checkObject(&checking), StatusOk);
  ASSERT_EQ(in_database->close(), StatusOk);
  EXPECT_EQ(loose->checkObject(&checking), StatusObjectHandleNull);
  // Asking for a fix makes no difference here: an object outside a database still has no handle
  // and gets the same status.
  EXPECT_EQ(loose->checkObject(&fixing), StatusObjectHandleNull);
  // A closed object checked without fixing is reported (44) and still answers for its handle.
  EXPECT_EQ(in_database->checkObject(&checking), StatusOk);
  expectReports(ReportKind::CallResult, 1);
}

TEST_F(FacadeOperationsTest, CopiesGoThroughTheDeepCloneHookAndAnswerNotImplementedWithoutIt) {
  DataObject* object = closedObject();
  DataObject* owner = closedObject();
  // The result starts as a real object, so a null afterwards shows that the failing call cleared
  // it. It is set again before the second call for the same reason.
  DbObjectFacade* copy = object;
  // The object module installs the deep clone; without it copies are not implemented.
  EXPECT_NE(g_object_copy_hooks.under_owner, nullptr);
  EXPECT_NE(g_object_copy_hooks.to_other_database, nullptr);
  // Default-constructed hooks are empty, which puts the facade in the state where no deep clone is
  // installed.
  g_object_copy_hooks = ObjectCopyHooks();
  EXPECT_EQ(object->copyUnderOwner(owner, &copy, nullptr, 1), StatusNotImplemented);
  EXPECT_EQ(copy, nullptr);
  copy = object;
  EXPECT_EQ(object->copyToOtherDatabase(db_, &copy, nullptr, 1), StatusNotImplemented);
  EXPECT_EQ(copy, nullptr);

  // The lambdas below capture nothing, so what they see is kept in statics, which they can reach
  // without a capture.
  static DbObjectFacade* seen_object = nullptr;
  static RuntimeObject* seen_target = nullptr;
  static int seen_flag = -1;
  g_object_copy_hooks.under_owner = [](DbObjectFacade* o, DbObjectFacade* w, DbObjectFacade** c, IdMapFacade*,
                                       int flag) {
    seen_object = o;
    seen_target = w;
    seen_flag = flag;
    *c = w;
    return StatusOk;
  };
  // This one leaves the result pointer alone and fails. Since copy still held the owner from the
  // call before, the null checked afterwards must come from the facade clearing it before the hook
  // runs.
  g_object_copy_hooks.to_other_database = [](DbObjectFacade* o, RuntimeObject* t, DbObjectFacade**, IdMapFacade*,
                                             int flag) {
    seen_object = o;
    seen_target = t;
    seen_flag = flag;
    return StatusWrongDatabase;
  };
  EXPECT_EQ(object->copyUnderOwner(owner, &copy, nullptr, 0), StatusOk);
  EXPECT_EQ(copy, owner);
  EXPECT_EQ(seen_object, object);
  EXPECT_EQ(seen_target, owner);
  EXPECT_EQ(seen_flag, 0);
  EXPECT_EQ(object->copyToOtherDatabase(db_, &copy, nullptr, 1), StatusWrongDatabase);
  EXPECT_EQ(copy, nullptr);
  // The target of this copy is a database, not an owner, and it must reach the hook unchanged. The
  // flag is 1 this time and was 0 before, so a fixed value would be noticed.
  EXPECT_EQ(seen_target, db_);
  EXPECT_EQ(seen_flag, 1);
}

TEST_F(FacadeOperationsTest, AnObjectWatchingAnotherByIdHearsThroughItsOwnHandlers) {
  // The watcher is closed and stays so for the whole test, as its handlers are reached through its
  // id.
  auto* watcher = closedObject<WatchingObject>();
  DataObject* watched = closedObject();
  ASSERT_EQ(openForWrite(watched), StatusOk);
  ASSERT_EQ(watched->addPersistentObserver(idOf(watcher)), StatusOk);
  ASSERT_EQ(watched->close(), StatusOk);
  ASSERT_EQ(openForWrite(watched), StatusOk);
  // Announcing a change is enough to be heard as one, even though no data of the object is
  // altered.
  ASSERT_EQ(watched->beginModify(1, 1), StatusOk);
  ASSERT_EQ(watched->close(), StatusOk);
  ASSERT_EQ(openForWrite(watched), StatusOk);
  // The three write sessions give four notes: one for taking the observer, one for the announced
  // change, and two for the erase, where "erased" comes before "modified".
  ASSERT_EQ(watched->erase(1), StatusOk);
  ASSERT_EQ(watched->close(), StatusOk);
  // Taking the observer was a change of the watched object too; an erase is also a change.
  EXPECT_EQ(watcher->heard, (std::vector<std::string>{"modified", "modified", "erased", "modified"}));
}

TEST_F(FacadeOperationsTest, StatePredicatesAnswerTheStatesTheyName) {
  auto* object = addedObject<DataObject>();
  EXPECT_EQ(object->statePredicateG(), 1) << "new until its first close";
  ASSERT_EQ(object->close(), StatusOk);
  ASSERT_EQ(openForWrite(object), StatusOk);
  // Closing once ends the state of being new, and opening the object again does not bring it back.
  EXPECT_EQ(object->statePredicateG(), 0);
  EXPECT_EQ(object->statePredicateD(), 0);
  // Being open for write is not yet a modification: the predicate checked just above answers 0
  // until this call and 1 after it.
  ASSERT_EQ(object->beginModify(1, 1), StatusOk);
  EXPECT_EQ(object->statePredicateD(), 1);
  EXPECT_EQ(object->statePredicateE(), 1);
  EXPECT_EQ(object->statePredicateF(), 1);
  EXPECT_EQ(object->statePredicateK(), 0);
  // The erase happens while the object is still open, and the predicate that was 0 before it turns
  // to 1 at once, without waiting for the close.
  ASSERT_EQ(object->erase(1), StatusOk);
  EXPECT_EQ(object->statePredicateK(), 1);
  // These three answer 0 even for an object that is open for write, modified and erased, so none
  // of them may be tied to those states.
  EXPECT_EQ(object->statePredicateA(), 0);
  EXPECT_EQ(object->statePredicateB(), 0);
  EXPECT_EQ(object->statePredicateH(), 0);
  ASSERT_EQ(object->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
