/*
 * Drives a database object with two real fields through open, change, close, cancel, erase and
 * undo, and checks what reaches the object's recorder, the journal and the observers. A setter
 * calls beginModify before it assigns, so the recorder takes the old values; close then commits
 * the recorder to the journal as one record, while cancel replays it into the object. The helper
 * undoLast takes the newest journal record off and replays it through applyUndo. The fixture's
 * tests share one id entry, a live-object count and process-wide recorder and journal state that
 * TearDown resets. The pool tests at the end run without the fixture and empty the pool
 * themselves.
 */
#include "model/undo/undo_recorder.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "api/facade.h"
#include "model/undo/undo_journal.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// A database object with two fields, changed through setters that announce the change.
class PointImpl : public PersistentObject {
 public:
  using PersistentObject::PersistentObject;
  double x = 0;
  double y = 0;

  // The change is announced before the assignment because the recorded image is the object's state
  // at that moment. With x at 1, setX(5) records 1, and a later undo brings 1 back; the other
  // order would record 5.
  void setX(double value) {
    beginModify(1, 1, kUndoKindImage);
    x = value;
  }
  void setY(double value) {
    beginModify(1, 1, kUndoKindImage);
    y = value;
  }
  // Reads the base part, then x, then y, in the order writeBinaryBody files them. The undo image
  // is made by the writer and replayed through this reader, so the two have to change together.
  Status readBinaryBody(Serializer* filer) override {
    PersistentObject::readBinaryBody(filer);
    filer->readReal(&x);
    return filer->readReal(&y);
  }
  Status writeBinaryBody(Serializer* filer) override {
    PersistentObject::writeBinaryBody(filer);
    filer->writeReal(x);
    return filer->writeReal(y);
  }
};

class PointObject : public DbObjectFacade {
 public:
  PointObject() : DbObjectFacade(0) { bind_impl(this, new (module_alloc(sizeof(PointImpl))) PointImpl(this)); }
  // The cast holds because the constructor binds a PointImpl and nothing else.
  PointImpl* point() const { return static_cast<PointImpl*>(persistentImpl()); }
};

// Records the events it hears, by name.
class EventLog : public ExtendedObserverBase {
 public:
  // Kept in order of arrival, since the tests check the sequence and not just which events
  // occurred.
  std::vector<std::string> events;
  void onCancel(const DbObjectFacade*) override { events.push_back("cancel"); }
  void onModifyBegin(const DbObjectFacade*) override { events.push_back("modify-begin"); }
  void onModified(const DbObjectFacade*) override { events.push_back("modified"); }
  void onEraseToggled(const DbObjectFacade*, int erased) override {
    events.push_back(erased ? "erased" : "unerased");
  }
  void onUndoEnd(const DbObjectFacade*) override { events.push_back("undo-end"); }
  void onClosed(ObjectId) override { events.push_back("closed"); }
};

// A global, because the hook that adjusts it is a lambda without captures. It starts at 10 for
// each fixture test, so an undone creation shows as 9 and its redo as 10 again.
int g_live_objects = 0;

class UndoTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // The module is started before PointObject is made, because that constructor allocates its
    // implementation with module_alloc.
    module_start();
    set_undo_journal_recording(1);
    g_live_objects = 10;
    g_database_hooks.adjust_live_count = [](DatabaseFacade*, int delta) { g_live_objects += delta; };
    object_ = new (interface_alloc(sizeof(PointObject))) PointObject;
    impl()->attachIdEntry(&entry_);
  }
  void TearDown() override {
    PersistentObject* p = impl();
    // Several tests end with the object still open, so the open and notifying flags are dropped
    // before the object is detached and deleted.
    p->clearFlags(kObjOpenByte | kObjNotifying);
    // The entry is a fixture member and outlives the object, so the link between them is cut
    // before the object goes.
    if (p->idEntry()) p->detachIdEntry();
    delete_runtime_object(object_);
    reset_persistent_object_state();
    // The recorder and journal resets follow the deletion, because an object left open by a test
    // can still hold a recorder until then.
    reset_undo_recorder_state();
    reset_undo_journal_state();
    module_end();
    TraceryTest::TearDown();
  }
  PointImpl* impl() const { return object_->point(); }
  // Mode 1 opens for write. Mode 0 does not: a change made under it answers StatusNotWriteEnabled.
  Status open(int mode) { return impl()->open(mode, 1, 0); }
  // Closes the new object with x 1 and y 2 and forgets the journal of its creation.
  void makeClosedPoint() {
    // Plain assignments instead of the setters, so that putting the starting values in place
    // announces no change.
    impl()->x = 1;
    impl()->y = 2;
    ASSERT_EQ(object_->close(), StatusOk);
    // The first close journals one record for the creation. Dropping it lets the tests count their
    // own records from 0.
    discard_undo_journal();
  }
  // Walks from the journal's end towards its beginning: the start of each record found serves as
  // the end for the next lookup. The first lookup that fails ends the walk, so an empty journal
  // counts 0.
  int journalRecords() const {
    int count = 0;
    UndoJournalRecord record;
    for (int64_t end = undo_journal_end(); undo_journal_record_before(end, &record) == StatusOk; end = record.start)
      ++count;
    return count;
  }
  // The undo of the last journal record, as the core's undo does it: the record leaves the
  // journal and is replayed into the object its id names.
  Status undoLast() {
    UndoJournalRecord record;
    Status status = undo_journal_record_before(undo_journal_end(), &record);
    // An empty journal is reported to the caller through the status, before anything is read or
    // cut off.
    if (status != StatusOk) return status;
    EXPECT_EQ(record.tag, kUndoObjectTag);
    Stream* stream = undo_journal_seek_body(record);
    ObjectId id;
    uint8_t form = 0;
    // The head, an id and a form byte, comes first in the body. It has to be read before
    // load_from, which takes the recorder's bytes from the same stream position.
    EXPECT_EQ(read_undo_record_head(stream, &id, &form), StatusOk);
    EXPECT_EQ(form, kUndoFormBinary);
    EXPECT_EQ(id.entry(), &entry_);
    UndoRecorder filer;
    EXPECT_EQ(filer.load_from(stream), StatusOk);
    filer.set_tag_word(record.tag);
    filer.setEntry(id.entry());
    // Cut off before the replay, not after it, because the replay can journal records of its own.
    // Undoing a creation removes one record here and then adds two for the redo; a later
    // truncation to this start would drop those as well.
    undo_journal_truncate(record.start);
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(resolve_id(id.entry(), &object), StatusOk);
    return persistent_impl_of(object)->applyUndo(&filer);
  }

  // The tests read its flags directly, and undoLast checks that the id read from the journal leads
  // back to this very entry.
  IdEntry entry_;
  PointObject* object_ = nullptr;
};

TEST_F(UndoTest, TwoSettersRecordOneFullImageAndAThirdPartialRecordFollowsIt) {
  makeClosedPoint();
  ASSERT_EQ(open(1), StatusOk);
  // Opening for write takes no recorder yet; the first change does.
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  impl()->setX(5);
  UndoRecorder* recorder = impl()->undoRecorder();
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->entry(), &entry_);
  EXPECT_EQ(impl()->undoState(), 1);
  // Kind word, class word, the header (owner id, observer count, own dictionary), the two
  // reals and the empty extended data (one 16-bit zero).
  const int32_t image = 2 + 8 + (8 + 4 + 8) + 16 + 2;
  // The sum is 2 + 8 + 20 + 16 + 2 = 48 bytes.
  EXPECT_EQ(recorder->tell(), image);
  impl()->setY(6);
  // Still 48 bytes: the full image already holds the old y, so a second setter in the same open
  // has nothing to add.
  EXPECT_EQ(recorder->tell(), image);
  EXPECT_TRUE(entry_.flags & kIdModified);

  // A first argument of 0 gives a partial record. It goes behind the image as a 4-byte link back
  // and a 2-byte kind word, taking the length from 48 to 54.
  impl()->beginModify(0, 1, kUndoKindImage);
  EXPECT_EQ(recorder->tell(), image + 4 + 2);
  EXPECT_EQ(recorder->recordStart(), image);
  EXPECT_EQ(impl()->undoState(), 1);
  recorder->seek(0, 0);
  uint16_t word = 0;
  recorder->readUint16(&word);
  EXPECT_EQ(word, kUndoKindImage);
  recorder->seek(image, 0);
  // Starts at -1 so that the 0 expected below can only have been read. The link holds the start of
  // the previous record, which is the image at 0.
  int32_t back = -1;
  recorder->readInt32(&back);
  recorder->readUint16(&word);
  EXPECT_EQ(back, 0);
  EXPECT_EQ(word, kUndoKindImage | kUndoPartialBit);
  // Goes back to the end of the data after the reads above, because the recorder still belongs to
  // the open object.
  recorder->seek(0, 2);
}

TEST_F(UndoTest, CloseCommitsOneJournalRecordAndItsUndoRestoresTheFields) {
  makeClosedPoint();
  ASSERT_EQ(open(1), StatusOk);
  impl()->setX(5);
  impl()->setY(6);
  ASSERT_EQ(object_->close(), StatusOk);
  // Two setters but one record: the commit is made per close, not per change.
  EXPECT_EQ(journalRecords(), 1);
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
  EXPECT_FALSE(impl()->flags() & (kObjFullUndo | kObjPartialUndo | kObjModified));

  ASSERT_EQ(undoLast(), StatusOk);
  EXPECT_EQ(impl()->x, 1);
  EXPECT_EQ(impl()->y, 2);
  EXPECT_FALSE(object_->isOpen());
  // Reading the image back announces nothing: the replay leaves no record of its own.
  EXPECT_EQ(journalRecords(), 0);
}

TEST_F(UndoTest, CancelPutsTheFieldsBackAsTheyWereAtOpen) {
  makeClosedPoint();
  EventLog log;
  ASSERT_EQ(open(1), StatusOk);
  ASSERT_EQ(object_->addObserver(&log), StatusOk);
  impl()->setX(5);
  impl()->setY(6);
  ASSERT_EQ(object_->erase(1), StatusOk);  // a partial record after the image
  EXPECT_EQ(object_->cancel(), StatusOk);
  EXPECT_EQ(impl()->x, 1);
  EXPECT_EQ(impl()->y, 2);
  EXPECT_FALSE(entry_.flags & kIdErased);
  EXPECT_FALSE(object_->isOpen());
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
  EXPECT_FALSE(impl()->flags() & (kObjFullUndo | kObjPartialUndo | kObjCancelling | kObjChangeBits));
  // A cancelled open never commits its recorder, so there is nothing in the journal to undo.
  EXPECT_EQ(journalRecords(), 0);
  ASSERT_GE(log.events.size(), 2u);
  EXPECT_EQ(log.events[0], "modify-begin");
  // The erase came before the cancel, yet no "erased" stands between these two events: an erase is
  // not announced when it is called. The next test finds it among the notices of the close.
  EXPECT_EQ(log.events[1], "cancel");
  // The cancel closed the object, so it is opened again to take the log off. The log is a local
  // and would otherwise be gone while the object still lists it.
  ASSERT_EQ(open(1), StatusOk);
  ASSERT_EQ(object_->removeObserver(&log), StatusOk);
}

TEST_F(UndoTest, ObserversHearOneModifyBeginPerOpenAndTheNoticesOfTheClose) {
  makeClosedPoint();
  EventLog log;
  ASSERT_EQ(open(1), StatusOk);
  ASSERT_EQ(object_->addObserver(&log), StatusOk);
  impl()->setX(5);
  impl()->setY(6);
  ASSERT_EQ(object_->erase(1), StatusOk);
  ASSERT_EQ(object_->close(), StatusOk);
  // Three changes, one "modify-begin": only the first change in an open sends it.
  const std::vector<std::string> expected = {"modify-begin", "erased", "modified", "closed"};
  EXPECT_EQ(log.events, expected);
  ASSERT_EQ(open(1), StatusOk);
  ASSERT_EQ(object_->removeObserver(&log), StatusOk);
}

TEST_F(UndoTest, NewObjectRecordsNothingUntilItsFirstCloseMakesItsCreationUndoable) {
  EventLog log;
  ASSERT_EQ(object_->addObserver(&log), StatusOk);
  impl()->setX(3);
  // A new object has no earlier state to go back to, so its changes take no recorder and the
  // observers hear nothing.
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  EXPECT_TRUE(log.events.empty());
  ASSERT_EQ(object_->close(), StatusOk);
  EXPECT_EQ(journalRecords(), 1);
  EXPECT_FALSE(impl()->flags() & kObjNew);

  // Undoing the creation erases the object, marks its entry and lowers the live count; the
  // replay records the redo.
  ASSERT_EQ(undoLast(), StatusOk);
  EXPECT_TRUE(entry_.flags & kIdErased);
  EXPECT_TRUE(entry_.flags & kIdCreationUndone);
  EXPECT_EQ(g_live_objects, 9);
  // The creation's own record was taken off by undoLast, so both records counted here come from
  // the replay.
  EXPECT_EQ(journalRecords(), 2);
  // Redo, newest record first: the restore, then the creation (the redo itself is not
  // journalled here).
  set_undo_journal_recording(0);
  ASSERT_EQ(undoLast(), StatusOk);
  // The first redo step only lifts the erasure; the creation mark and the live count are checked
  // after the second.
  EXPECT_FALSE(entry_.flags & kIdErased);
  ASSERT_EQ(undoLast(), StatusOk);
  EXPECT_FALSE(entry_.flags & kIdCreationUndone);
  EXPECT_EQ(g_live_objects, 10);
  EXPECT_EQ(impl()->x, 3);
  ASSERT_EQ(open(1), StatusOk);
  ASSERT_EQ(object_->removeObserver(&log), StatusOk);
}

// Three switches are tried in turn: the database's recording hook, the object's own undo setting
// and the journal's recording flag. Each is put back before the next is tried, so that one alone
// accounts for the empty journal.
TEST_F(UndoTest, WithRecordingOffChangesMarkTheEntryButRecordNothing) {
  makeClosedPoint();
  g_database_hooks.recording = [](DatabaseFacade*) { return 0; };
  entry_.flags = static_cast<uint16_t>(entry_.flags | 0x0002);
  ASSERT_EQ(open(1), StatusOk);
  impl()->setX(5);
  EXPECT_TRUE(entry_.flags & kIdModified);
  EXPECT_EQ(entry_.flags & kIdStorageMask, 0);
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  ASSERT_EQ(object_->close(), StatusOk);
  EXPECT_EQ(journalRecords(), 0);

  // Undo off for the object, or a journal that does not record, keep the journal empty too.
  g_database_hooks.recording = nullptr;
  impl()->setUndoOff(1);
  ASSERT_EQ(open(1), StatusOk);
  impl()->setX(6);
  // With undo off for the object no recorder is even opened for the change, not only no record
  // written. (A journal that does not record still takes the recorder that a cancel replays.)
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
  ASSERT_EQ(object_->close(), StatusOk);
  impl()->setUndoOff(0);
  set_undo_journal_recording(0);
  ASSERT_EQ(open(1), StatusOk);
  impl()->setX(7);
  ASSERT_EQ(object_->close(), StatusOk);
  EXPECT_EQ(journalRecords(), 0);
  // The recorder taken for the change goes back to the pool at close even though nothing was
  // committed from it.
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
}

TEST_F(UndoTest, EraseRecordsOnlyRealChangesAndItsUndoRestores) {
  makeClosedPoint();
  ASSERT_EQ(open(1), StatusOk);
  EXPECT_EQ(object_->erase(0), StatusOk);  // already live: nothing
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  ASSERT_EQ(object_->erase(1), StatusOk);
  ASSERT_EQ(object_->erase(0), StatusOk);
  // Erased and restored within one open, the object stands as it did at open, so the toggle flag
  // is off although both steps were recorded.
  EXPECT_FALSE(impl()->flags() & kObjEraseToggled);
  ASSERT_EQ(object_->erase(1), StatusOk);
  EXPECT_TRUE(impl()->justErased());
  ASSERT_EQ(object_->close(), StatusOk);
  EXPECT_TRUE(entry_.flags & kIdErased);
  ASSERT_EQ(journalRecords(), 1);
  // The three erase records replay backwards: erase, restore, erase undone in turn.
  ASSERT_EQ(undoLast(), StatusOk);
  EXPECT_FALSE(entry_.flags & kIdErased);
}

TEST_F(UndoTest, ARefusedJournalAppendIsFatal) {
  makeClosedPoint();
  ASSERT_EQ(open(1), StatusOk);
  impl()->setX(5);
  impl()->undoRecorder()->setStatus(StatusStreamError);
  // The failure set on the recorder surfaces when close tries to commit it. The test support turns
  // the fatal error into an exception that can be caught here.
  EXPECT_THROW(object_->close(), testing::FatalErrorThrown);
  takeReports();
  // The close did not finish and the object still holds its recorder, so the forced failure is
  // cleared and the position put at the end before TearDown runs.
  impl()->undoRecorder()->clearStatus();
  impl()->undoRecorder()->seek(0, 2);
}

TEST_F(UndoTest, ChangeOfAnObjectNotOpenForWriteIsReportedAndNotRecorded) {
  makeClosedPoint();
  ASSERT_EQ(open(0), StatusOk);
  EXPECT_EQ(impl()->beginModify(1, 1, kUndoKindImage), StatusNotWriteEnabled);
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(impl()->undoRecorder(), nullptr);
  EXPECT_EQ(object_->erase(1), StatusNotWriteEnabled);
  // One report again, not two: the first expectReports has already used up the report from
  // beginModify.
  expectReports(ReportKind::CallResult, 1);
  EXPECT_FALSE(entry_.flags & kIdErased);
}

TEST(UndoRecorderPoolTest, KeepsFourRecordersAndDeletesTheRest) {
  UndoRecorder* taken[6];
  // Six are requested, more than the pool has slots. The surplus recorders are handed out all the
  // same but are not counted as filled or in use.
  for (int i = 0; i < 6; ++i) taken[i] = undo_recorder_pool_acquire(kUndoKindImage);
  EXPECT_EQ(undo_recorder_pool_filled(), kUndoRecorderPoolSlots);
  EXPECT_EQ(undo_recorder_pool_in_use(), kUndoRecorderPoolSlots);
  taken[0]->writeInt32(42);
  // The same call serves both kinds: a pooled recorder stays in its slot, a surplus one is
  // deleted. After this loop only the pooled pointers may be used, which is why the check below
  // compares taken[0].
  for (UndoRecorder* recorder : taken) undo_recorder_pool_release(recorder);
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
  EXPECT_EQ(undo_recorder_pool_filled(), kUndoRecorderPoolSlots);
  // A pooled recorder comes back reset with the new kind.
  UndoRecorder* again = undo_recorder_pool_acquire(kUndoKindErase);
  EXPECT_EQ(again, taken[0]);
  EXPECT_EQ(again->tell(), 0);
  EXPECT_EQ(again->recordStart(), 0);
  EXPECT_EQ(again->undoKind(), kUndoKindErase);
  undo_recorder_pool_release(again);
  reset_undo_recorder_state();
  EXPECT_EQ(undo_recorder_pool_filled(), 0);
}

// Each use is applied to a plain recorder that is then reset, and to a pooled one that is released
// and acquired again. The two must end up alike, for both kinds.
TEST(UndoRecorderPoolTest, ARecorderGivenBackInAnyStateComesBackAsAResetLeavesIt) {
  const struct Case {
    const char* name;
    void (*use)(UndoRecorder*);
  } cases[] = {
      {"untouched", [](UndoRecorder*) {}},
      {"bytes written", [](UndoRecorder* r) { r->writeInt32(7); }},
      {"written and rewound", [](UndoRecorder* r) {
         r->writeInt32(7);
         r->rewind();
       }},
      {"grown past its capacity and rewound", [](UndoRecorder* r) {
         // Three times the initial capacity forces the buffer to grow, so the capacity check below
         // shows that the growth is not kept.
         const std::vector<uint8_t> bytes(static_cast<size_t>(g_memory_buffer_initial_capacity) * 3, 0x5a);
         r->writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
         r->rewind();
       }},
      {"a record start", [](UndoRecorder* r) { r->setRecordStart(12); }},
      {"another tag word", [](UndoRecorder* r) { r->or_tag_word(0x10000u); }},
      {"a failed transfer", [](UndoRecorder* r) {
         int32_t value = 0;
         r->readInt32(&value);
       }},
  };
  for (const Case& c : cases) {
    for (const int kind : {kUndoKindImage, kUndoKindErase}) {
      // What the reset itself leaves after the same use.
      UndoRecorder reference(kUndoKindImage);
      c.use(&reference);
      reference.reset(static_cast<uint32_t>(kind));

      UndoRecorder* first = undo_recorder_pool_acquire(kUndoKindImage);
      ASSERT_NE(first, nullptr) << c.name;
      c.use(first);
      undo_recorder_pool_release(first);
      UndoRecorder* again = undo_recorder_pool_acquire(kind);
      // Without this the checks below could pass on a fresh recorder that never saw the use.
      ASSERT_EQ(again, first) << c.name;
      EXPECT_EQ(again->tagWord(), static_cast<uint32_t>(kind)) << c.name;
      EXPECT_EQ(again->tagWord(), reference.tagWord()) << c.name;
      EXPECT_EQ(again->recordStart(), 0) << c.name;
      EXPECT_EQ(again->tell(), 0) << c.name;
      EXPECT_EQ(again->status(), reference.status()) << c.name;
      EXPECT_EQ(again->buffer().dataEnd(), 0) << c.name;
      EXPECT_EQ(again->buffer().length(), reference.buffer().length()) << c.name;
      EXPECT_EQ(again->buffer().capacity(), g_memory_buffer_initial_capacity) << c.name;
      EXPECT_EQ(again->buffer().status(), StatusOk) << c.name;
      // Nothing of the earlier use can be read back.
      int32_t value = 0;
      EXPECT_NE(again->buffer().getInt32(&value), StatusOk) << c.name;
      undo_recorder_pool_release(again);
      // Empties the pool so that the next round starts with a new recorder and not the one used
      // here.
      reset_undo_recorder_state();
    }
  }
}

}  // namespace
}  // namespace tracery
