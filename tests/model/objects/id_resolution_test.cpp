/*
 * Exercises id entries as the link between an id and its object: resolving and opening, locking,
 * forwarding, loading on demand, display data, and the settling of a whole table. An entry's flags
 * decide how its target is read, as another entry when forwarded, as an object when resident, or
 * as a position in the drawing file in storage state 1. Tests often write flags and target by hand
 * to reach a state directly, then check what the calls return and what they leave in the entry.
 * The loading tests install hooks that replace the file reader and the record reader. Objects are
 * attached to entries owned by the fixture, which detaches and deletes them before the entries go.
 */
#include "model/objects/id_resolution.h"

#include <gtest/gtest.h>

#include <deque>
#include <new>
#include <vector>

#include "api/facade.h"
#include "model/objects/entity_impl.h"
#include "model/objects/display_link.h"
#include "store/handle_table.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Counts across all objects of the class and is set back to 0 before each test, so a test can
// compare it with an absolute number.
int g_destroyed = 0;

// A database object that counts its destructions.
class CountedObject : public DbObjectFacade {
 public:
  ~CountedObject() override { ++g_destroyed; }
};

class ComplexImpl : public EntityImpl {
 public:
  using EntityImpl::EntityImpl;
  // The one difference from a plain entity implementation; the display kind test relies on it to
  // get kDisplayKindComplex.
  int isComplexEntity() const override { return 1; }
};

// An entity whose implementation and class the test chooses.
class TestEntity : public EntityFacade {
 public:
  explicit TestEntity(bool complex, ClassDescriptor* cls) : EntityFacade(0), cls_(cls) {
    // The block must be sized for the implementation that is placed in it, so the same flag picks
    // both the size and the type.
    void* memory = module_alloc(complex ? sizeof(ComplexImpl) : sizeof(EntityImpl));
    bind_impl(this, complex ? new (memory) ComplexImpl(this) : new (memory) EntityImpl(this));
  }
  // Without a class of its own the entity reports the ordinary entity class. Passing the sequence
  // end class makes it count as one without a separate C++ type.
  RuntimeClass* isA() const override { return cls_ ? cls_ : EntityFacade::isA(); }
  // The cast holds because the constructor binds either an EntityImpl or a type derived from it.
  EntityImpl* entity() const { return static_cast<EntityImpl*>(persistentImpl()); }

 private:
  ClassDescriptor* cls_;
};

// A fixed answer for the layer hook, so that a 7 in the display info can only have come through
// the hook.
int16_t layer_seven(DbObjectFacade*) { return 7; }

// Brings the module up and clears the shared entry and display link state around each test. It
// owns both the entries and the objects made on them, and takes the objects down first.
class IdEntryTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    reset_id_entry_state();
    reset_display_link_state();
    g_destroyed = 0;
  }
  void TearDown() override {
    for (DbObjectFacade* object : objects_) {
      PersistentObject* impl = persistent_impl_of(object);
      // Some tests have already taken the id away, for example by forwarding with keep, so the
      // entry is detached only where there still is one.
      if (impl->idEntry()) impl->detachIdEntry();
      delete_runtime_object(object);
    }
    reset_id_entry_state();
    reset_display_link_state();
    module_end();
    TraceryTest::TearDown();
  }

  // A closed object on the entry.
  template <class T, class... Args>
  T* make(IdEntry* entry, Args... args) {
    T* object = new (interface_alloc(sizeof(T))) T(args...);
    // The entry is attached while the new object is still open, and close() then ends that state.
    // Tests can therefore treat a later isOpen() as the result of their own calls.
    persistent_impl_of(object)->attachIdEntry(entry);
    EXPECT_EQ(object->close(), StatusOk);
    // From here on TearDown deletes the object. A test whose call deletes it must use forget()
    // first, or it would be deleted twice.
    objects_.push_back(object);
    return object;
  }
  TestEntity* makeEntity(IdEntry* entry, bool complex = false, ClassDescriptor* cls = nullptr) {
    return make<TestEntity>(entry, complex, cls);
  }
  // Gives an object up before the test ends (it is deleted elsewhere).
  void forget(DbObjectFacade* object) { std::erase(objects_, object); }

  // Entries outlive the objects on them: the objects are cleaned up after the test body.
  IdEntry& fresh() { return entries_.emplace_back(); }

  // A deque keeps references to its elements valid when more are appended; a vector could move the
  // entries while objects and other entries still point at them.
  std::deque<IdEntry> entries_;
  std::vector<DbObjectFacade*> objects_;
};

// ---- Resolving and opening ----------------------------------------------------------------

TEST_F(IdEntryTest, ResolveFollowsForwardingToTheLastEntry) {
  IdEntry &first = fresh(), &second = fresh(), &third = fresh();
  CountedObject* object = make<CountedObject>(&third);
  first.flags = kIdForwarded;
  first.target = &second;
  second.flags = kIdForwarded;
  second.target = &third;
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(resolve_id(&first, &out), StatusOk);
  EXPECT_EQ(out, object);
  EXPECT_EQ(resolve_id(nullptr, &out), StatusNullId);
}

TEST_F(IdEntryTest, AForwardingCycleIsReportedNotFollowedForever) {
  IdEntry &a = fresh(), &b = fresh();
  a.flags = b.flags = kIdForwarded;
  a.target = &b;
  b.target = &a;
  // A non-null start value shows that the failed resolve clears the output.
  DbObjectFacade* out = reinterpret_cast<DbObjectFacade*>(uintptr_t{8});
  EXPECT_EQ(resolve_id(&a, &out), StatusNullId);
  EXPECT_EQ(out, nullptr);
  expectReports(ReportKind::Formatted, 1);
}

TEST_F(IdEntryTest, OpenByIdWithoutAnObjectGives81) {
  IdEntry &empty = fresh();  // resident, no object yet
  DbObjectFacade* out = nullptr;
  // A default entry counts as resident with a null target. Opening needs an object and fails with
  // 81, whereas resolving such an entry succeeds with a null result, as the unforwarding test
  // shows.
  EXPECT_EQ(open_by_id(&empty, &out, 0, 0, 0), StatusNoObject);
  EXPECT_EQ(out, nullptr);
}

TEST_F(IdEntryTest, OpenByIdHandsOutTheObjectAlsoWhenTheOpenIsRefused) {
  IdEntry &entry = fresh();
  CountedObject* object = make<CountedObject>(&entry);
  DbObjectFacade* out = nullptr;
  // Mode 1 opens for writing. The following open with mode 0, for reading, is refused but still
  // fills in the object, so a caller has to go by the status and not by the pointer.
  ASSERT_EQ(open_by_id(&entry, &out, 1, 0, 0), StatusOk);
  DbObjectFacade* second = nullptr;
  EXPECT_EQ(open_by_id(&entry, &second, 0, 0, 0), StatusAlreadyOpenForWrite);
  EXPECT_EQ(second, object);
  // One close is enough, since the refused open added nothing that would have to be closed.
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(IdEntryTest, OpenByIdLiveRefusesAnObjectThatIsNoEntity) {
  IdEntry &plain = fresh(), &entity_entry = fresh();
  CountedObject* object = make<CountedObject>(&plain);
  TestEntity* entity = makeEntity(&entity_entry);
  DbObjectFacade* out = object;
  // The object has to be opened before it proves to be no entity, so the refusal must close it
  // again and clear the output, which starts out pointing at the object.
  EXPECT_EQ(open_by_id_live(&plain, &out, 0, 0, 0), StatusNotAnEntity);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(object->isOpen());  // closed again
  EXPECT_EQ(open_by_id_live(&entity_entry, &out, 0, 0, 0), StatusOk);
  EXPECT_EQ(out, entity);
  EXPECT_EQ(entity->close(), StatusOk);
}

TEST_F(IdEntryTest, AnImageInPageBlocksThatIsNotThereIsRefused) {
  IdEntry &entry = fresh();
  // Paged out to page blocks in memory, but the handle names no block (and the entry no
  // database): the page-in refuses it and the entry stays as it was.
  entry.flags = 0x3;
  entry.target = reinterpret_cast<void*>(uintptr_t{0x1230});
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(resolve_id(&entry, &out), StatusPageInFailed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(entry.flags, 0x3);
  EXPECT_EQ(entry.target, reinterpret_cast<void*>(uintptr_t{0x1230}));
}

// ---- Locks and marks ----------------------------------------------------------------------

TEST_F(IdEntryTest, LockingTwiceIsAnAssertionAndUnlockClears) {
  IdEntry &alias = fresh(), &entry = fresh();
  CountedObject* object = make<CountedObject>(&entry);
  alias.flags = kIdForwarded;
  alias.target = &entry;
  EXPECT_EQ(lock_id_entry(&alias), object);
  EXPECT_TRUE(entry.flags & kIdLocked);
  EXPECT_FALSE(alias.flags & kIdLocked);
  // A second lock still returns the object, but reports an assertion. Locks are not counted: the
  // one unlock below clears the bit in spite of two lock calls.
  EXPECT_EQ(lock_id_entry(&entry), object);
  expectReports(ReportKind::Assertion, 1);
  // Unlocking follows the alias just as locking did. The next unlock finds the bit already clear
  // and reports the second assertion.
  unlock_id_entry(&alias);
  EXPECT_FALSE(entry.flags & kIdLocked);
  unlock_id_entry(&entry);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(IdEntryTest, AnEntryWithoutAnObjectIsNotLocked) {
  IdEntry &empty = fresh();
  // Without an object the call returns null and must not leave the lock bit behind, since the
  // caller has nothing in hand that would tell it to unlock.
  EXPECT_EQ(lock_id_entry(&empty), nullptr);
  EXPECT_FALSE(empty.flags & kIdLocked);
  EXPECT_EQ(lock_id_entry(nullptr), nullptr);
}

TEST_F(IdEntryTest, TheSubentityMarkIsSetOnTheFinalEntry) {
  IdEntry &alias = fresh(), &entry = fresh();
  alias.flags = kIdForwarded;
  alias.target = &entry;
  // The mark belongs to the entry at the end of the forwarding chain. Setting it on the alias
  // would hide it from a caller that comes through another id for the same object.
  EXPECT_EQ(set_id_mark(&alias, 1), StatusOk);
  EXPECT_TRUE(entry.flags & kIdSubentityMark);
  EXPECT_FALSE(alias.flags & kIdSubentityMark);
  EXPECT_EQ(set_id_mark(&alias, 0), StatusOk);
  EXPECT_FALSE(entry.flags & kIdSubentityMark);
}

// ---- Forwarding ---------------------------------------------------------------------------

TEST_F(IdEntryTest, ForwardingHandsTheIdToTheTargetAndDeletesTheOldObject) {
  IdEntry &old_entry = fresh(), &target = fresh();
  CountedObject* old_object = make<CountedObject>(&old_entry);
  CountedObject* new_object = make<CountedObject>(&target);
  // Forwarding without keep deletes the old object, so the fixture must no longer hold it.
  forget(old_object);
  ASSERT_EQ(forward_id(&old_entry, &target, 0), StatusOk);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_TRUE(old_entry.flags & kIdForwarded);
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(resolve_id(&old_entry, &out), StatusOk);
  EXPECT_EQ(out, new_object);
  // The target's object is untouched by the old object's going.
  EXPECT_EQ(target.target, new_object);
}

TEST_F(IdEntryTest, ForwardingWithKeepLeavesTheOldObjectAliveWithoutAnId) {
  IdEntry &old_entry = fresh(), &target = fresh();
  CountedObject* old_object = make<CountedObject>(&old_entry);
  make<CountedObject>(&target);
  // The last argument, 1, keeps the old object: it loses its entry but is not destroyed, so it
  // stays in the fixture's list and is deleted in TearDown.
  ASSERT_EQ(forward_id(&old_entry, &target, 1), StatusOk);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(old_object->persistentImpl()->idEntry(), nullptr);
  EXPECT_FALSE(old_object->isOpen());
}

TEST_F(IdEntryTest, AnIdForwardedTwiceResolvesToTheLastObject) {
  IdEntry &first = fresh(), &second = fresh(), &third = fresh();
  make<CountedObject>(&first);
  make<CountedObject>(&second);
  CountedObject* last = make<CountedObject>(&third);
  // The order counts: second may be a target only while it is not forwarded itself. After the next
  // call first reaches third in two hops, by way of second.
  ASSERT_EQ(forward_id(&first, &second, 1), StatusOk);
  ASSERT_EQ(forward_id(&second, &third, 1), StatusOk);
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(resolve_id(&first, &out), StatusOk);
  EXPECT_EQ(out, last);
}

TEST_F(IdEntryTest, ForwardingToNullOnlyTakesTheForwardingBack) {
  IdEntry &entry = fresh(), &target = fresh();
  entry.flags = kIdForwarded | kIdHasObservers | 0x1;
  entry.target = &target;
  // A null target clears the forwarded bit alone. The observer bit and storage state 1 stay, and
  // the target pointer is not put back to what it was before the forwarding.
  EXPECT_EQ(forward_id(&entry, nullptr, 0), StatusOk);
  EXPECT_EQ(entry.flags, kIdHasObservers | 0x1);
  EXPECT_EQ(entry.target, &target);
}

TEST_F(IdEntryTest, ForwardingThatWouldLoopIsRefused) {
  IdEntry &a = fresh(), &b = fresh();
  b.flags = kIdForwarded;
  b.target = &a;  // b already leads to a
  EXPECT_EQ(forward_id(&a, &a, 0), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  // A target that is itself forwarded is refused, which also closes the path to a loop: here b
  // leads to a, so a leading to b would never end.
  EXPECT_EQ(forward_id(&a, &b, 0), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);  // b is forwarded itself
  EXPECT_FALSE(a.flags & kIdForwarded);
  EXPECT_EQ(forward_id(nullptr, &a, 0), StatusNullId);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(IdEntryTest, AnObjectNotYetLoadedIsLoadedForForwardingOnlyWithObservers) {
  IdEntry &entry = fresh(), &target = fresh();
  entry.flags = 0x1;  // in the drawing file, not resident: there is nothing to load it from
  entry.target = reinterpret_cast<void*>(intptr_t{64});
  // Nothing watches the object, so the entry is forwarded without loading it; the position 64 in
  // target is never read.
  ASSERT_EQ(forward_id(&entry, &target, 0), StatusOk);
  EXPECT_TRUE(entry.flags & kIdForwarded);

  IdEntry &watched = fresh();
  watched.flags = 0x1 | kIdHasObservers;
  // With observers the object must be loaded first, and this entry lives in no database.
  EXPECT_EQ(forward_id(&watched, &target, 0), StatusNoDatabase);
  EXPECT_FALSE(watched.flags & kIdForwarded);
}

TEST_F(IdEntryTest, UnforwardNeedsAForwardedIdAndAnObject) {
  IdEntry &entry = fresh(), &target = fresh();
  CountedObject* object = make<CountedObject>(&target);
  EXPECT_EQ(unforward_id(&entry, object), StatusNotForwarded);
  expectReports(ReportKind::Assertion, 1);
  entry.flags = kIdForwarded | 0x2;
  // Storage state 2 and the target entry are both leftovers that unforwarding has to clear. If the
  // target stayed, the entry would be taken for resident with another entry's address as its
  // object.
  entry.target = &target;
  EXPECT_EQ(unforward_id(&entry, nullptr), StatusMissingArgument);
  expectReports(ReportKind::Assertion, 1);
  // The entry ends with storage state 0 and the modified mark. It does not take over the object
  // passed in, as the resolve below finds none.
  ASSERT_EQ(unforward_id(&entry, object), StatusOk);
  EXPECT_EQ(entry.flags & (kIdForwarded | kIdStorageMask), 0);
  EXPECT_TRUE(entry.flags & kIdModified);
  DbObjectFacade* out = object;
  EXPECT_EQ(resolve_id(&entry, &out), StatusOk);
  EXPECT_EQ(out, nullptr);  // no longer reaches the target's object
}

// ---- Loading from the drawing file --------------------------------------------------------

MemorySerializer* g_file = nullptr;
// Ignores the database asked about and returns the reader the fixture has set.
Serializer* file_of(DatabaseFacade*) { return g_file; }
Handle64 g_record_handle;
int g_reads = 0;
// Plays the record reader: it consumes one int32 and makes an object on the entry. The read is
// checked before anything is allocated, so a short record leaves neither an object nor a changed
// entry. The handle it reports comes from g_record_handle, which lets a test claim that the record
// belongs to another object.
Status read_record(Serializer* reader, IdEntry* id, DbObjectFacade** out, Handle64* handle_read) {
  ++g_reads;
  int32_t marker = 0;
  if (reader->readInt32(&marker) != StatusOk) return reader->status();
  auto* object = new (interface_alloc(sizeof(CountedObject))) CountedObject;
  persistent_impl_of(object)->attachIdEntry(id);
  object->close();
  *out = object;
  *handle_read = g_record_handle;
  return StatusOk;
}

// Sets up one entry in the state of an object not yet loaded: storage state 1, not resident, and
// the file position in target. The entry comes from a handle table tied to a database, because
// loading fails with StatusNoDatabase for an entry outside one.
class LazyLoadTest : public IdEntryTest {
 protected:
  void SetUp() override {
    IdEntryTest::SetUp();
    database_ = new_database_facade();
    ASSERT_NE(database_, nullptr);
    table_ = new HandleTable(database_);
    ASSERT_EQ(table_->add(&entry_, Handle64(0, 0x2A)), StatusOk);
    // Four filler bytes put the record at position 4, so a load that ignored the position would
    // start at the wrong place.
    file_.writeInt32(0);
    file_.writeInt32(0x5EC0);  // the record, at position 4
    g_file = &file_;
    g_reads = 0;
    g_record_handle = Handle64(0, 0x2A);
    g_drawing_file_reader_of = file_of;
    g_object_record_reader = read_record;
    entry_->flags = 0x1;
    // While the entry is not resident, target holds a number and not an address; it must not be
    // followed before the resident bit is set.
    entry_->target = reinterpret_cast<void*>(intptr_t{4});
  }
  void TearDown() override {
    DbObjectFacade* object = nullptr;
    // The loaded object is not in the fixture's list, so it is deleted here, before the table that
    // owns its entry. The resident bit is tested first, as target may still be the file position
    // 4.
    if ((entry_->flags & kIdResident) && (object = static_cast<DbObjectFacade*>(entry_->target))) {
      persistent_impl_of(object)->detachIdEntry();
      delete_runtime_object(object);
    }
    delete table_;
    delete_runtime_object(database_);
    g_file = nullptr;
    IdEntryTest::TearDown();
  }

  DatabaseFacade* database_ = nullptr;
  HandleTable* table_ = nullptr;
  IdEntry* entry_ = nullptr;
  MemorySerializer file_;
};

TEST_F(LazyLoadTest, TheFirstResolveLoadsTheObjectFromItsRecord) {
  DbObjectFacade* out = nullptr;
  ASSERT_EQ(resolve_id(entry_, &out), StatusOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(entry_->flags & (kIdResident | kIdStorageMask), kIdResident | 0x1);
  DbObjectFacade* again = nullptr;
  // The second resolve must find the object through the entry: the read count stays at 1 and the
  // pointer is the same. The storage state remains 1 next to the resident bit, so residence and
  // storage are kept apart.
  ASSERT_EQ(resolve_id(entry_, &again), StatusOk);
  EXPECT_EQ(again, out);
  EXPECT_EQ(g_reads, 1);
}

TEST_F(LazyLoadTest, ARecordOfAnotherHandleGives13AndStillMarksTheState) {
  // The entry was added under handle 0x2A while the record now claims 0x2B. The mismatch is found
  // only after the object has been made, so the output is set although the status is an error.
  g_record_handle = Handle64(0, 0x2B);
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(resolve_id(entry_, &out), StatusHandleMismatch);
  EXPECT_EQ(entry_->flags & kIdStorageMask, 0x1);
  EXPECT_NE(out, nullptr);
}

TEST_F(LazyLoadTest, MissingSourcesAndBadPositionsAreStatuses) {
  DbObjectFacade* out = nullptr;
  g_drawing_file_reader_of = nullptr;
  EXPECT_EQ(resolve_id(entry_, &out), StatusNoFileSerializer);
  g_drawing_file_reader_of = file_of;
  g_object_record_reader = nullptr;
  EXPECT_EQ(resolve_id(entry_, &out), StatusFileNotAvailable);
  g_object_record_reader = read_record;
  EXPECT_EQ(load_object_from_file(entry_, -1, &out), StatusStreamError);  // the seek fails
  // A record cut short: the reader's failure is returned and the state stays.
  EXPECT_EQ(load_object_from_file(entry_, 6, &out), StatusStreamError);
  // After all four failures the entry is still in state 1 and not resident, so a later resolve
  // could load it normally.
  EXPECT_EQ(entry_->flags & (kIdResident | kIdStorageMask), 0x1);
  EXPECT_EQ(out, nullptr);
  IdEntry &outside = fresh();  // no page, no database
  EXPECT_EQ(load_object_from_file(&outside, 4, &out), StatusNoDatabase);
}

// ---- Entities: display info and extents ---------------------------------------------------

TEST_F(IdEntryTest, EntityOfIdAnswersOnlyForEntities) {
  IdEntry &plain = fresh(), &entity_entry = fresh();
  make<CountedObject>(&plain);
  TestEntity* entity = makeEntity(&entity_entry);
  EXPECT_EQ(entity_of_id(&entity_entry), entity->entity());
  EXPECT_EQ(entity_of_id(&plain), nullptr);
  EXPECT_EQ(entity_of_id(nullptr), nullptr);
  // Asking for the display record of an object that is no entity is an assertion, unlike
  // entity_of_id, which simply answers null.
  EXPECT_EQ(entity_display_record(&plain), nullptr);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(IdEntryTest, DisplayKindFollowsTheEntity) {
  struct Case {
    const char* what;
    bool complex;
    bool flagged;
    bool sequence_end;
    bool erased;
    uint8_t flags;
  };
  // The kinds exclude one another, and complex wins over flagged when both apply. Erased is a
  // separate bit taken from the entry's flags, not from the entity.
  const Case cases[] = {
      {"plain", false, false, false, false, 0},
      {"complex", true, false, false, false, kDisplayKindComplex},
      {"complex before flagged", true, true, false, false, kDisplayKindComplex},
      {"flagged", false, true, false, false, kDisplayKindFlagged},
      {"sequence end", false, false, true, false, kDisplayKindSequenceEnd},
      {"erased plain", false, false, false, true, kDisplayInfoErased},
  };
  g_layer_index_of_entity = layer_seven;
  IdEntry &owner = fresh();
  for (const Case& c : cases) {
    IdEntry &entry = fresh();
    TestEntity* entity = makeEntity(&entry, c.complex, c.sequence_end ? sequence_end_class_desc() : nullptr);
    // Each entity gets the same owner, yet the info carries it only for a sequence end; the other
    // rows must report the null id.
    entity->entity()->setOwnerId(ObjectId(&owner));
    if (c.flagged) entity->entity()->setFlags(kObjDisplayFlagged);
    if (c.erased) entry.flags |= kIdErased;
    EntityDisplayInfo info;
    ASSERT_EQ(get_entity_display_info(&entry, &info, nullptr, 0), StatusOk) << c.what;
    EXPECT_EQ(info.flags, c.flags) << c.what;
    EXPECT_EQ(info.layer_index, 7) << c.what;
    EXPECT_EQ(info.owner, c.sequence_end ? ObjectId(&owner) : kNullId) << c.what;
    EXPECT_FALSE(entity->isOpen()) << c.what;  // opened for the info and closed again
    entity->persistentImpl()->detachIdEntry();
  }
}

TEST_F(IdEntryTest, DisplayInfoCarriesTheLongLinkWordsAndFlags) {
  start_display_links(kExtentsNone);
  IdEntry &entry = fresh();
  TestEntity* entity = makeEntity(&entry);
  LongDisplayLink* link = new_long_link();
  ASSERT_NE(link, nullptr);
  link->sheet_position = 77;
  // Bit 0 of each link word is split off into the info's flags. 0x1001 gives the word 0x1000 and
  // kDisplayInfoFirstBit, while 0x2000 passes unchanged and sets no bit.
  link->word2 = 0x1000 | 1;
  link->word3 = 0x2000;
  link->flags |= kLinkRecordFlag;
  entity->entity()->attachDisplayLink(link);

  EntityDisplayInfo info;
  DbObjectFacade* out = nullptr;
  // Passing an output pointer changes who closes the object: it is handed out open, and the caller
  // must close it. With a null pointer the call closes it itself.
  ASSERT_EQ(get_entity_display_info(&entry, &info, &out, 0), StatusOk);
  EXPECT_EQ(out, entity);
  EXPECT_TRUE(entity->isOpen());  // handed out open
  EXPECT_EQ(info.sheet_position, 77u);
  EXPECT_EQ(info.words[0], 0x1000u);
  EXPECT_EQ(info.words[1], 0x2000u);
  EXPECT_EQ(info.flags, kDisplayInfoFirstBit | kDisplayInfoRecordFlag);
  EXPECT_EQ(entity->close(), StatusOk);

  // Back: the flags go into bit 0 of each word and the link's info flag.
  info.words[0] = 0x30;
  info.words[1] = 0x40;
  info.flags = kDisplayInfoSecondBit | kDisplayInfoLinkFlag;
  set_entity_display_info(&entry, &info);
  EXPECT_EQ(link->word2, 0x30u);
  EXPECT_EQ(link->word3, 0x41u);
  EXPECT_TRUE(link->flags & kLinkInfoFlag);
  EXPECT_TRUE(link->flags & kLinkRecordFlag);  // not the info's to change
  info.flags = 0;
  set_entity_display_info(&entry, &info);
  EXPECT_FALSE(link->flags & kLinkInfoFlag);

  // Kinds 2 and 3 change nothing.
  info.flags = kDisplayKindFlagged | kDisplayInfoLinkFlag;
  info.words[0] = 0x50;
  set_entity_display_info(&entry, &info);
  EXPECT_EQ(link->word2, 0x30u);
  EXPECT_FALSE(link->flags & kLinkInfoFlag);

  // A word that carries a bit of its own is an assertion.
  info.flags = 0;
  // Bit 0 is reserved for the flag, so the word is stored without it: 0x51 becomes 0x50, since the
  // info's flags are 0.
  info.words[0] = 0x51;
  set_entity_display_info(&entry, &info);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(link->word2, 0x50u);
}

TEST_F(IdEntryTest, WithoutALongLinkTheInfoHasTheDefaultWords) {
  start_display_links(kExtentsNone);
  // Two different defaults, so that swapped words would be noticed.
  g_default_display_words[0] = 0xA0;
  g_default_display_words[1] = 0xB0;
  IdEntry &with_short = fresh(), &without = fresh();
  TestEntity* entity = makeEntity(&with_short);
  DisplayLink* link = new_short_link();
  ASSERT_NE(link, nullptr);
  // A short link does carry a sheet position but no words. The info then mixes the link's 5 with
  // the default words, while an entity with no link gets position 0 and the same defaults.
  link->sheet_position = 5;
  entity->entity()->attachDisplayLink(link);
  makeEntity(&without);

  EntityDisplayInfo info;
  ASSERT_EQ(get_entity_display_info(&with_short, &info, nullptr, 0), StatusOk);
  EXPECT_EQ(info.sheet_position, 5u);
  EXPECT_EQ(info.words[0], 0xA0u);
  EXPECT_EQ(info.words[1], 0xB0u);
  ASSERT_EQ(get_entity_display_info(&without, &info, nullptr, 0), StatusOk);
  EXPECT_EQ(info.sheet_position, 0u);
  EXPECT_EQ(info.words[1], 0xB0u);

  // A short link has no words to take the info back.
  set_entity_display_info(&with_short, &info);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(IdEntryTest, DisplayInfoOfAnAlreadyOpenObjectOnlyResolves) {
  IdEntry &plain = fresh(), &entity_entry = fresh();
  make<CountedObject>(&plain);
  TestEntity* entity = makeEntity(&entity_entry);
  // Open for writing beforehand. The last argument, 1, tells the call that the object is already
  // open, so it must neither open nor close it; the entity is still write-enabled afterwards.
  ASSERT_EQ(persistent_impl_of(entity)->open(1, 0, 0), StatusOk);
  EntityDisplayInfo info;
  // Opening again for read would be refused (83); resolving is all that happens.
  EXPECT_EQ(get_entity_display_info(&entity_entry, &info, nullptr, 1), StatusOk);
  EXPECT_TRUE(entity->isWriteEnabled());
  EXPECT_EQ(entity->close(), StatusOk);
  // With 1 the caller vouches for an open entity, so a plain object is an assertion besides the
  // status.
  EXPECT_EQ(get_entity_display_info(&plain, &info, nullptr, 1), StatusNotAnEntity);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(get_entity_display_info(&plain, &info, nullptr, 0), StatusNotAnEntity);
}

TEST_F(IdEntryTest, ExtentsGoThroughTheEntitysLink) {
  start_display_links(kExtentsFull);
  IdEntry &entry = fresh(), &plain = fresh();
  TestEntity* entity = makeEntity(&entry);
  entity->entity()->attachDisplayLink(new_long_link());
  make<CountedObject>(&plain);
  const DisplayExtents box = {{-1, -2, -3}, {4, 5, 6}};
  ASSERT_EQ(set_entity_extents(&entry, &box), StatusOk);
  // Zeroed first, so the values checked below can only come from the link.
  DisplayExtents read{};
  ASSERT_EQ(get_entity_extents(&entry, &read), StatusOk);
  EXPECT_EQ(read.min[2], -3);
  EXPECT_EQ(read.max[0], 4);
  EXPECT_EQ(get_entity_extents(&plain, &read), StatusNotAnEntity);
  EXPECT_EQ(get_entity_extents(nullptr, &read), StatusNullId);
}

// The detach's settling of entries gives every entry the table holds what the handle-order walk
// gives it: storage state 1 becomes 0, the modified mark goes, a forwarded entry keeps its flags,
// and neither a paged-out state nor another flag is touched. Handles lie in several pages (in
// and beyond one page's span, with a high word), some groups only partly used.
TEST_F(IdEntryTest, SettlingAfterDetachMatchesTheWalkOverEveryEntry) {
  const uint16_t kFlagCases[] = {
      1,
      kIdResident | 1,
      2,
      3,
      0,
      kIdModified | 1,
      kIdModified | 2,
      kIdModified | kIdResident,
      kIdForwarded | 1,
      kIdForwarded | kIdModified | 1,
      kIdErased | kIdModified | 1,
      static_cast<uint16_t>(kIdLocked | kIdHasObservers | kIdSubentityMark | kIdModified | 3),
      kIdResident,
  };
  HandleTable table(nullptr);
  std::vector<uint64_t> handles;
  // The step is 3 after a multiple of 5 and 1 otherwise, giving 1 to 5, 8 to 10, 13 to 15 and so
  // on. The gaps leave cells without a handle inside groups that are in use.
  for (uint64_t h = 1; h <= 700; h += (h % 5 == 0 ? 3 : 1)) handles.push_back(h);
  for (uint64_t h = 70000; h < 70040; ++h) handles.push_back(h);
  // The high word is 3, which puts these handles after all the others. The list is thus in
  // ascending order and can be compared position by position with the iterator.
  handles.push_back((uint64_t{3} << 32) | 17);
  handles.push_back((uint64_t{3} << 32) | 18);
  std::vector<std::pair<IdEntry*, uint16_t>> expected;
  for (size_t i = 0; i < handles.size(); ++i) {
    IdEntry* entry = nullptr;
    ASSERT_EQ(table.add_new(&entry, Handle64(static_cast<uint32_t>(handles[i] >> 32), static_cast<uint32_t>(handles[i]))),
              StatusOk);
    const uint16_t flags = kFlagCases[i % std::size(kFlagCases)];
    entry->flags = flags;
    uint16_t want = flags;
    if (!(flags & kIdForwarded)) {
      // The masked state is compared with 1 as a whole, since state 3 has the low bit set too and
      // must stay. For example, kIdErased | kIdModified | 1 ends as kIdErased, and kIdModified | 2
      // ends as 2.
      if ((flags & kIdStorageMask) == 1) want &= static_cast<uint16_t>(~kIdStorageMask);
      want &= static_cast<uint16_t>(~kIdModified);
    }
    expected.emplace_back(entry, want);
  }
  ASSERT_GT(table.pageCount(), 2);
  settle_entries_after_detach(&table);
  size_t seen = 0;
  for (HandleTableIterator it(&table); !it.done(); it.next(), ++seen) {
    // Stops before the index runs past the expected list if the walk yields too many entries; the
    // count after the loop catches too few.
    ASSERT_LT(seen, expected.size());
    EXPECT_EQ(it.current(), expected[seen].first);
    EXPECT_EQ(it.current()->flags, expected[seen].second) << "handle " << handles[seen];
  }
  EXPECT_EQ(seen, expected.size());
  // A cell of a group that no handle was added for stays as a new entry.
  IdEntry* lone = nullptr;
  ASSERT_EQ(table.add_new(&lone, Handle64(0, 900)), StatusOk);
  // lone[1] is the cell next to the entry just added. It was created along with it but belongs to
  // no added handle, so it must keep the flags of a new entry when the table is settled.
  EXPECT_EQ(lone[1].flags, kIdResident);
  settle_entries_after_detach(&table);
  EXPECT_EQ(lone[1].flags, kIdResident);
  EXPECT_EQ(lone->flags, kIdResident);
  // A null table is accepted and does nothing.
  settle_entries_after_detach(nullptr);
}

}  // namespace
}  // namespace tracery
