/*
 * Checks how observers are put on an object's list, told of its events and taken off again, using
 * observers that write what they hear to one shared log. Most tests add transient observers by
 * pointer and persistent ones by id, raise an event directly with a notify function, and then
 * compare the log, the flags, the list and the captured reports. The first fixture builds objects
 * on hand-made entries with no database. The second adds a database with undo recording, so that
 * closing an object after a write raises the notices by itself.
 */
#include "model/objects/observers.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "model/objects/entity_impl.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Shared by the observer classes below, so the order between different observers shows up in one
// sequence. It outlives a test, which is why both fixtures clear it in SetUp.
std::vector<std::string> g_log;

// A transient observer that logs every event with its name, and may act while it is called.
class LoggingObserver : public ExtendedObserverBase {
 public:
  explicit LoggingObserver(std::string name) : name_(std::move(name)) {}
  // Runs inside the notification, after the event is logged. Tests use it to remove observers,
  // raise another event or read flags while the notifier is still walking its list.
  std::function<void()> on_call;
  const DbObjectFacade* last_object = nullptr;
  // The flags of the watched object as they stood during the latest event; a later event
  // overwrites them. Stays 0 while watched is null.
  uint32_t notifier_flags = 0;
  PersistentObject* watched = nullptr;

  void onModified(const DbObjectFacade* object) override { log("modified", object); }
  void onModifyBegin(const DbObjectFacade* object) override { log("modify begin", object); }
  void onExtendedDataModified(const DbObjectFacade* object) override { log("extended data", object); }
  void onCancel(const DbObjectFacade* object) override { log("cancel", object); }
  void onGoingAway(const DbObjectFacade* object) override { log("going away", object); }
  void onEraseToggled(const DbObjectFacade* object, int erased) override {
    log(erased ? "erased" : "unerased", object);
  }
  void onCopied(const DbObjectFacade* object, const DbObjectFacade* copy) override {
    log("copied", object);
    // Set after log() returns, so an on_call running for this event still sees the previous copy.
    last_copy = copy;
  }
  void onClosed(ObjectId id) override {
    // Stored before logging, so on_call can already read it. A close passes an id and no object,
    // which is why last_object becomes null here.
    closed_id = id;
    log("closed", nullptr);
  }
  const DbObjectFacade* last_copy = nullptr;
  ObjectId closed_id;

 private:
  void log(const char* event, const DbObjectFacade* object) {
    g_log.push_back(name_ + " " + event);
    last_object = object;
    if (watched) notifier_flags = watched->flags();
    // Must stay last: the callback may change the notifier, and by then the log entry and the
    // sampled flags already describe the state at the time of the call.
    if (on_call) on_call();
  }
  std::string name_;
};

// A database object that watches others as a persistent observer.
class WatchingObject : public DbObjectFacade, public ExtendedObserverBase {
 public:
  std::string name = "watcher";
  int was_open_for_notify = 0;
  void onModified(const DbObjectFacade*) override {
    // Samples the observer's own open state, not the notifier's. It can only be seen from inside
    // the call, because an observer opened for the event is closed again afterwards.
    was_open_for_notify = persistentImpl()->flags() & kObjNotifyOpen ? 1 : 0;
    g_log.push_back(name + " modified");
  }
  void onClosed(ObjectId) override { g_log.push_back(name + " closed"); }
  void onGoingAway(const DbObjectFacade*) override { g_log.push_back(name + " going away"); }
};

// An entity that watches others and hears the entity event.
class WatchingEntity : public EntityFacade, public EntityObserver {
 public:
  // Passes 0 to the base and then binds an EntityImpl built by placement new in module memory. The
  // constructor takes no arguments because make() creates objects with T().
  WatchingEntity() : EntityFacade(0) {
    void* memory = module_alloc(sizeof(EntityImpl));
    bind_impl(this, new (memory) EntityImpl(this));
  }
  void onEntityNotice(const RuntimeObject*) override { g_log.push_back("entity notice"); }
};

// Holds a notifier that is left open for write, plus whatever other objects a test makes. A test
// that needs a closed notifier closes it itself.
class ObserversTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    g_log.clear();
    // The false keeps the notifier open, so adding and removing observers in the tests raises no
    // report about its open state.
    notifier_object_ = make<DbObjectFacade>(&notifier_entry_, false);
    notifier_ = notifier_object_->persistentImpl();
  }
  void TearDown() override {
    // Deletes in reverse order of creation, so the notifier, made first in SetUp, goes last.
    // Objects are detached from their entries before deletion, and module_end() runs only when
    // they are gone.
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
      PersistentObject* impl = persistent_impl_of(*it);
      if (impl->idEntry()) impl->detachIdEntry();
      delete_runtime_object(*it);
    }
    module_end();
    TraceryTest::TearDown();
  }

  // An object on the entry; closed unless keep_open.
  template <class T>
  T* make(IdEntry* entry, bool close = true) {
    // The storage comes from interface_alloc, so the object is released through
    // delete_runtime_object in TearDown and not with a plain delete.
    T* object = new (interface_alloc(sizeof(T))) T();
    persistent_impl_of(object)->attachIdEntry(entry);
    if (close) {
      EXPECT_EQ(object->close(), StatusOk);
    }
    objects_.push_back(object);
    return object;
  }

  // Tells two empty states apart: -1 means there is no array at all, as before the first add or
  // after a drop, while 0 means the array exists but its last observer was removed.
  int observerCount() {
    ObserverArray* array = observers_of(notifier_);
    return array ? array->count() : -1;
  }

  // Entries outlive the objects on them: the objects are cleaned up after the test body.
  IdEntry& fresh() { return entries_.emplace_back(); }

  // A deque, because emplace_back leaves references to existing elements valid. Ids and objects
  // hold the addresses of these entries, and a vector would move them as it grew.
  std::deque<IdEntry> entries_;
  IdEntry notifier_entry_;
  DbObjectFacade* notifier_object_ = nullptr;
  PersistentObject* notifier_ = nullptr;  // new, open for write
  std::vector<DbObjectFacade*> objects_;
};

// ---- Adding and removing ------------------------------------------------------------------

TEST_F(ObserversTest, EachObserverIsListedOnce) {
  LoggingObserver a("a");
  IdEntry &watcher_entry = fresh();
  const ObjectId watcher(&watcher_entry);
  notifier_entry_.flags |= 0x1;
  EXPECT_EQ(observers_of(notifier_), nullptr);
  // Of the six adds that follow, two repeat a listed observer and two pass 0 or the null id. Those
  // four return StatusOk but list nothing, which leaves a count of 2.
  ASSERT_EQ(add_observer(notifier_, observer_word(&a)), StatusOk);
  ASSERT_EQ(add_observer(notifier_, observer_word(&a)), StatusOk);
  ASSERT_EQ(add_persistent_observer(notifier_, watcher), StatusOk);
  ASSERT_EQ(add_persistent_observer(notifier_, watcher), StatusOk);
  ASSERT_EQ(add_observer(notifier_, 0), StatusOk);
  ASSERT_EQ(add_persistent_observer(notifier_, kNullId), StatusOk);
  ObserverArray* array = observers_of(notifier_);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->count(), 2);
  EXPECT_EQ(array->getAt(0), observer_word(&a));
  // A persistent observer is stored as the address of its entry with the lowest bit set, which
  // tells it apart from a transient one in the same array.
  EXPECT_EQ(array->getAt(1), reinterpret_cast<uintptr_t>(&watcher_entry) | 1u);
  EXPECT_TRUE(notifier_entry_.flags & kIdHasObservers);
  EXPECT_TRUE(notifier_entry_.flags & kIdModified);  // persistent observers are filed
  // The bits under kIdStorageMask end up clear although bit 0 of the flags was set by hand at the
  // start.
  EXPECT_EQ(notifier_entry_.flags & kIdStorageMask, 0);
}

TEST_F(ObserversTest, RemovingTheLastObserverClearsTheMarkButKeepsTheHolder) {
  LoggingObserver a("a"), b("b");
  add_observer(notifier_, observer_word(&a));
  add_observer(notifier_, observer_word(&b));
  remove_observer(notifier_, observer_word(&a));
  EXPECT_TRUE(notifier_entry_.flags & kIdHasObservers);
  remove_observer(notifier_, observer_word(&a));  // not listed: nothing
  EXPECT_EQ(observerCount(), 1);
  remove_observer(notifier_, observer_word(&b));
  // 0 and not -1: the array stays after its last observer leaves, and only the mark on the entry
  // is taken away.
  EXPECT_EQ(observerCount(), 0);
  EXPECT_FALSE(notifier_entry_.flags & kIdHasObservers);
}

TEST_F(ObserversTest, OperationsOnAClosedNotifierAreReported) {
  ASSERT_EQ(notifier_object_->close(), StatusOk);
  LoggingObserver a("a");
  EXPECT_EQ(add_observer(notifier_, observer_word(&a)), StatusOk);
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(observerCount(), 1);  // the addition still happens
  // This id was never added, so there is nothing to remove, yet the call still reports that the
  // notifier is not open for write and returns StatusOk.
  EXPECT_EQ(remove_persistent_observer(notifier_, ObjectId(&notifier_entry_)), StatusOk);
  expectReports(ReportKind::CallResult, 1);  // not open for write
  // A null notifier is the one case here that fails: it returns an error status and raises an
  // assertion instead of a call result report.
  EXPECT_EQ(add_observer(nullptr, 4), StatusNullObject);
  expectReports(ReportKind::Assertion, 1);
}

// ---- Delivery -----------------------------------------------------------------------------

TEST_F(ObserversTest, ObserversHearEventsInOrderWhileTheNotifierIsNotifying) {
  LoggingObserver a("a"), b("b");
  a.watched = notifier_;
  add_observer(notifier_, observer_word(&a));
  add_observer(notifier_, observer_word(&b));
  notify_modified(notifier_);
  notify_erase_toggled(notifier_, 1);
  notify_cancel(notifier_);
  IdEntry &copy_entry = fresh();
  DbObjectFacade* copy = make<DbObjectFacade>(&copy_entry);
  notify_copied(notifier_, copy);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a modified", "b modified", "a erased", "b erased", "a cancel",
                                             "b cancel", "a copied", "b copied"}));
  EXPECT_EQ(a.last_object, notifier_object_);
  EXPECT_EQ(b.last_copy, copy);
  // Sampled during the last event a heard, the copy. The next check shows the mark is gone once
  // the notification returns.
  EXPECT_TRUE(a.notifier_flags & kObjNotifying);
  EXPECT_FALSE(notifier_->flags() & kObjNotifying);
  ASSERT_NE(notifier_->observerHolder(), nullptr);
  // The holder keeps the position of the walk while observers are being called; -1 means no
  // notification is running.
  EXPECT_EQ(notifier_->observerHolder()->notifyPosition(), -1);
}

// One removal made from inside a notification. Both numbers are positions in the starting list 0,
// 1, 2, 3, and heard names the observers that must be called, in order.
struct RemovalCase {
  const char* what;
  int caller;   // the observer that removes
  int removed;  // the observer it removes
  std::vector<std::string> heard;
};

class ObserverRemovalTest : public ObserversTest, public ::testing::WithParamInterface<RemovalCase> {};

// Only one observer acts, and the one it removes is listed, so three remain in each case. The
// removal happens while the list is being walked, so the walk's position has to follow the shift.
TEST_P(ObserverRemovalTest, ARemovalDuringTheCallNeitherSkipsNorRepeats) {
  const RemovalCase& c = GetParam();
  LoggingObserver o0("0"), o1("1"), o2("2"), o3("3");
  LoggingObserver* all[] = {&o0, &o1, &o2, &o3};
  for (LoggingObserver* o : all) add_observer(notifier_, observer_word(o));
  all[c.caller]->on_call = [this, &c, &all] { remove_observer(notifier_, observer_word(all[c.removed])); };
  notify_modified(notifier_);
  std::vector<std::string> expected;
  for (const std::string& name : c.heard) expected.push_back(name + " modified");
  EXPECT_EQ(g_log, expected) << c.what;
  EXPECT_EQ(observerCount(), 3);
}

// Take the case where 2 removes 0. The walk is at index 2, and the list shrinks to 1, 2, 3, which
// moves observer 3 from index 3 to index 2. Stepping on to index 3 would run past the end and miss
// it. When 1 removes 2, observer 3 moves to index 2 and is heard next, while 2 is never called.
INSTANTIATE_TEST_SUITE_P(Removals, ObserverRemovalTest,
                         ::testing::Values(RemovalCase{"itself", 1, 1, {"0", "1", "2", "3"}},
                                           RemovalCase{"the first, itself", 0, 0, {"0", "1", "2", "3"}},
                                           RemovalCase{"an earlier one", 2, 0, {"0", "1", "2", "3"}},
                                           RemovalCase{"the next one", 1, 2, {"0", "1", "3"}},
                                           RemovalCase{"the last one", 0, 3, {"0", "1", "2"}},
                                           RemovalCase{"the first, last of all", 3, 0, {"0", "1", "2", "3"}}));

TEST_F(ObserversTest, ANotificationInsideAnotherIsRefused) {
  LoggingObserver a("a"), b("b");
  // If the inner notification were delivered, a would hear the cancel and run this callback again,
  // without end. It is refused with one assertion, and the outer walk still goes on to b.
  a.on_call = [this] { notify_cancel(notifier_); };
  add_observer(notifier_, observer_word(&a));
  add_observer(notifier_, observer_word(&b));
  notify_modified(notifier_);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a modified", "b modified"}));
}

TEST_F(ObserversTest, ClosedCarriesTheIdWithTheEntryLockedAndNoNotifyingMark) {
  LoggingObserver a("a");
  a.watched = notifier_;
  uint16_t entry_flags = 0;
  // Reads the entry during the call, since the lock set for the notice is released before
  // notify_closed returns.
  a.on_call = [this, &entry_flags] { entry_flags = notifier_entry_.flags; };
  add_observer(notifier_, observer_word(&a));
  notify_closed(notifier_);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a closed"}));
  EXPECT_EQ(a.closed_id, ObjectId(&notifier_entry_));
  EXPECT_TRUE(entry_flags & kIdLocked);
  EXPECT_FALSE(notifier_entry_.flags & kIdLocked);
  EXPECT_FALSE(a.notifier_flags & kObjNotifying);
  // An entry locked already stays locked.
  notifier_entry_.flags |= kIdLocked;
  notify_closed(notifier_);
  EXPECT_TRUE(notifier_entry_.flags & kIdLocked);
  // Takes back the lock set by hand above, because notify_closed leaves a lock it found in place.
  notifier_entry_.flags &= ~kIdLocked;
}

TEST_F(ObserversTest, DroppingTheObserversSaysGoingAwayAndDeletesTheHolder) {
  LoggingObserver a("a");
  add_observer(notifier_, observer_word(&a));
  // Checked first so that the later test of the same flag proves the drop cleared it.
  ASSERT_TRUE(notifier_->flags() & kObjNew);
  drop_observers(notifier_);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a going away"}));
  // Null here, unlike after removing the last observer one by one, which leaves an empty array
  // behind.
  EXPECT_EQ(observers_of(notifier_), nullptr);
  EXPECT_FALSE(notifier_entry_.flags & kIdHasObservers);
  EXPECT_FALSE(notifier_->flags() & kObjNew);
  drop_observers(notifier_);  // nothing left: nothing heard
  EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(ObserversTest, DroppingTheObserversDuringANotificationIsRefused) {
  LoggingObserver a("a"), b("b");
  // Dropping would delete the holder whose list is being walked. The call is refused with one
  // assertion, so b is still heard and both observers stay listed.
  a.on_call = [this] { drop_observers(notifier_); };
  add_observer(notifier_, observer_word(&a));
  add_observer(notifier_, observer_word(&b));
  notify_modified(notifier_);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a modified", "b modified"}));
  EXPECT_EQ(observerCount(), 2);
}

// ---- Persistent observers -----------------------------------------------------------------

TEST_F(ObserversTest, APersistentObserverIsOpenedForTheEventAndClosedAgain) {
  IdEntry &watcher_entry = fresh(), &erased_entry = fresh();
  WatchingObject* watcher = make<WatchingObject>(&watcher_entry);
  WatchingObject* erased = make<WatchingObject>(&erased_entry);
  erased->name = "erased watcher";
  erased_entry.flags |= kIdErased;  // still hears: erased observers are opened too
  LoggingObserver a("a");
  // The transient observer is added between the two persistent ones to show that both kinds share
  // one list and are called in the order they were added.
  add_persistent_observer(notifier_, ObjectId(&watcher_entry));
  add_observer(notifier_, observer_word(&a));
  add_persistent_observer(notifier_, ObjectId(&erased_entry));
  notify_modified(notifier_);
  EXPECT_EQ(g_log, (std::vector<std::string>{"watcher modified", "a modified", "erased watcher modified"}));
  EXPECT_TRUE(watcher->was_open_for_notify);
  EXPECT_FALSE(watcher->isOpen());
  EXPECT_FALSE(erased->isOpen());
}

TEST_F(ObserversTest, AnObserverOpenForNotifyHearsAndStaysOpenAndANotifyingOneIsSkipped) {
  IdEntry &open_entry = fresh(), &busy_entry = fresh();
  WatchingObject* open_watcher = make<WatchingObject>(&open_entry);
  WatchingObject* busy = make<WatchingObject>(&busy_entry);
  busy->name = "busy";
  // Opens the watcher for notify, as the flag check below confirms. The notification must use that
  // open state and leave it alone, so the test closes the watcher itself at the end.
  ASSERT_EQ(open_watcher->persistentImpl()->open(2, 0, 0), StatusOk);
  // Set by hand to imitate an observer in the middle of its own notification. It is listed first,
  // so the test also shows that skipping it does not stop the walk.
  busy->persistentImpl()->setFlags(kObjNotifying);
  add_persistent_observer(notifier_, ObjectId(&busy_entry));
  add_persistent_observer(notifier_, ObjectId(&open_entry));
  notify_modified(notifier_);
  EXPECT_EQ(g_log, (std::vector<std::string>{"watcher modified"}));
  EXPECT_TRUE(open_watcher->persistentImpl()->flags() & kObjNotifyOpen);
  busy->persistentImpl()->clearFlags(kObjNotifying);
  EXPECT_EQ(open_watcher->close(), StatusOk);
}

TEST_F(ObserversTest, AnObserverWhoseObjectIsGoneIsDroppedAtTheFirstEvent) {
  IdEntry &gone = fresh(), &watcher_entry = fresh();  // gone: resident with no object
  make<WatchingObject>(&watcher_entry);
  // No object is ever made on this entry. It is listed first, so dropping it during the walk
  // shifts the watcher from index 1 to index 0, and the watcher must still be heard.
  add_persistent_observer(notifier_, ObjectId(&gone));
  add_persistent_observer(notifier_, ObjectId(&watcher_entry));
  notify_modified(notifier_);
  EXPECT_EQ(g_log, (std::vector<std::string>{"watcher modified"}));
  ASSERT_EQ(observerCount(), 1);
  EXPECT_EQ(observers_of(notifier_)->getAt(0), persistent_observer_word(ObjectId(&watcher_entry)));
}

TEST_F(ObserversTest, AtCloseAGoneObserverIsRemovedToo) {
  IdEntry &gone = fresh(), &watcher_entry = fresh();
  make<WatchingObject>(&watcher_entry);
  add_persistent_observer(notifier_, ObjectId(&gone));
  add_persistent_observer(notifier_, ObjectId(&watcher_entry));
  // Adding persistent observers has already set this mark. Clearing it lets the last check show
  // that the removal during notify_closed sets it again.
  notifier_entry_.flags &= ~kIdModified;
  notify_closed(notifier_);
  EXPECT_EQ(g_log, (std::vector<std::string>{"watcher closed"}));
  ASSERT_EQ(observerCount(), 1);
  EXPECT_EQ(observers_of(notifier_)->getAt(0), persistent_observer_word(ObjectId(&watcher_entry)));
  EXPECT_TRUE(notifier_entry_.flags & kIdModified);
}

TEST_F(ObserversTest, ProxiesEqualWhenTheyHoldTheSameId) {
  IdEntry &one = fresh(), &two = fresh();
  PersistentObserverProxy a{ObjectId(&one)}, b{ObjectId(&one)}, c{ObjectId(&two)};
  EntityObserverProxy entity_proxy{ObjectId(&one)};
  DatabaseHolder other;
  EXPECT_TRUE(a.isEqualTo(&b));
  EXPECT_FALSE(a.isEqualTo(&c));
  // Equality goes by the id held, even between a plain proxy and an entity proxy. The
  // DatabaseHolder below compares unequal.
  EXPECT_TRUE(a.isEqualTo(&entity_proxy));
  EXPECT_FALSE(a.isEqualTo(&other));
  ObjectId id;
  EXPECT_EQ(*c.id(&id), ObjectId(&two));
}

TEST_F(ObserversTest, EntityEventsReachEntityObserversOnly) {
  IdEntry &entity_entry = fresh(), &erased_entry = fresh(), &plain_entry = fresh();
  make<WatchingEntity>(&entity_entry);
  make<WatchingEntity>(&erased_entry);
  make<WatchingObject>(&plain_entry);
  erased_entry.flags |= kIdErased;
  add_persistent_observer(notifier_, ObjectId(&entity_entry));
  add_persistent_observer(notifier_, ObjectId(&erased_entry));
  add_persistent_observer(notifier_, ObjectId(&plain_entry));
  // Unlike notify_modified, this does not open erased observers, so only the first of the three
  // hears the event.
  notify_entity_observers(notifier_, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"entity notice"}));
  // The erased entity refuses the open (reported with its status); the object that is no
  // entity is an assertion.
  const std::vector<testing::CapturedReport> reports = takeReports();
  ASSERT_EQ(reports.size(), 2u);
  // The reports come in list order: first the erased entity, added second, and then the plain
  // object, added third.
  EXPECT_EQ(reports[0].kind, ReportKind::CallResult);
  EXPECT_EQ(reports[1].kind, ReportKind::Assertion);
}

// ---- Undo of the persistent-observer operations -------------------------------------------

TEST_F(ObserversTest, TheUndoRecordAddsARemovedObserverAndRemovesAnAddedOne) {
  IdEntry &watcher_entry = fresh();
  const ObjectId watcher(&watcher_entry);
  struct Case {
    int16_t operation;
    bool listed_before;
    bool listed_after;
    Status status;
  };
  const Case cases[] = {
      {kObserverUndoRemoved, false, true, StatusOk},
      {kObserverUndoAdded, true, false, StatusOk},
      {3, true, true, StatusUnbounded},
  };
  for (const Case& c : cases) {
    // Resets the list between cases: the first case leaves the watcher listed, and the second must
    // start from a known state.
    remove_persistent_observer(notifier_, watcher);
    if (c.listed_before) add_persistent_observer(notifier_, watcher);
    MemorySerializer filer;
    // The operation comes first and the observer's id second, the order in which the record is
    // read back. The rewind is needed so that reading starts at the operation.
    filer.writeInt16(c.operation);
    filer.writeWeakRef(&watcher);
    filer.rewind();
    EXPECT_EQ(apply_observer_undo(notifier_, &filer), c.status) << c.operation;
    ObserverArray* array = observers_of(notifier_);
    int index = -1;
    // The null check comes first because there may be no array. The index find() fills in is not
    // needed here.
    const bool listed = array && array->find(persistent_observer_word(watcher), index);
    EXPECT_EQ(listed, c.listed_after) << c.operation;
  }
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(ObserversTest, CancelTakesBackAPersistentObserverAddedSinceTheOpen) {
  IdEntry& watcher_entry = fresh();
  make<DbObjectFacade>(&watcher_entry);
  // Closing and reopening for write ends the notifier's time as a new object, so the cancel only
  // has to take back what was added since this open.
  ASSERT_EQ(notifier_object_->close(), StatusOk);
  ASSERT_EQ(notifier_->open(1, 0, 0), StatusOk);
  ASSERT_EQ(add_persistent_observer(notifier_, ObjectId(&watcher_entry)), StatusOk);
  ASSERT_EQ(observerCount(), 1);
  // The replay of the observer record must neither record anew nor report.
  EXPECT_EQ(notifier_object_->cancel(), StatusOk);
  // Accepts both 0 and -1: what matters is that the observer is gone, not whether the empty array
  // remains.
  EXPECT_LE(observerCount(), 0);
  EXPECT_FALSE(notifier_->flags() & kObjWriteOpen);
}

// ---- With a database: the notices of a write close ------------------------------------

class DatabaseObserversTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    // The undo journal state is shared between tests, so it is reset here and again in TearDown to
    // keep records from carrying over.
    reset_undo_journal_state();
    g_log.clear();
    database_ = new_database_facade();
    ASSERT_NE(database_, nullptr);
    database_->databaseImpl()->setUndoRecording(1);  // a new database records no undo
    table_ = new HandleTable(database_);
    // The table supplies the entry for handle 0x40 and returns it through entry_.
    ASSERT_EQ(table_->add(&entry_, Handle64(0, 0x40)), StatusOk);
    object_ = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade();
    object_->persistentImpl()->attachIdEntry(entry_);
    ASSERT_EQ(object_->close(), StatusOk);  // no longer new
  }
  void TearDown() override {
    // The entry came from the table, so the object is detached and deleted before the table, and
    // the table before the database it was built on.
    object_->persistentImpl()->detachIdEntry();
    delete_runtime_object(object_);
    delete table_;
    delete_runtime_object(database_);
    reset_undo_journal_state();
    module_end();
    TraceryTest::TearDown();
  }

  DatabaseFacade* database_ = nullptr;
  HandleTable* table_ = nullptr;
  IdEntry* entry_ = nullptr;
  DbObjectFacade* object_ = nullptr;
};

// Follows one full write: open for read, add observers, upgrade, change, close. Each notice
// reaches both a and b before the next kind of notice begins.
TEST_F(DatabaseObserversTest, AWriteCloseTellsItsChangesInOrderAndThenTheClose) {
  PersistentObject* impl = object_->persistentImpl();
  ASSERT_EQ(impl->isRecording(), 1);
  ASSERT_EQ(impl->open(0, 0, 0), StatusOk);
  LoggingObserver a("a"), b("b");
  add_observer(impl, observer_word(&a));
  add_observer(impl, observer_word(&b));
  ASSERT_EQ(object_->upgradeOpen(), StatusOk);
  // The erase notice waits for the close: in the log it comes after the extended data notice,
  // whose flag is set only later in this test. The erase and the beginModify call together yield a
  // single "modify begin" for each observer.
  ASSERT_EQ(impl->erase(1), StatusOk);
  impl->beginModify(1, 1, 64);
  impl->setFlags(kObjExtendedDataModified);
  ASSERT_EQ(object_->close(), StatusOk);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a modify begin", "b modify begin", "a extended data",
                                             "b extended data", "a erased", "b erased", "a modified",
                                             "b modified", "a closed", "b closed"}));
  EXPECT_EQ(a.closed_id, ObjectId(entry_));

  // A read close tells only that the object is closed.
  g_log.clear();
  // Opened without an upgrade and with nothing changed, so the close has no modify, erase or
  // extended data notice to give.
  ASSERT_EQ(impl->open(0, 1, 0), StatusOk);
  ASSERT_EQ(object_->close(), StatusOk);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a closed", "b closed"}));
}

}  // namespace
}  // namespace tracery
