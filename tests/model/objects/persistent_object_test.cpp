/*
 * Drives database objects through open, close, cancel, upgrade, change and id operations and
 * checks what is left behind: the state bits of the implementation, the flags of the id entry, the
 * reports made and the growth of the undo journal. The fixture starts with one object that is
 * attached to its own id entry and still open for write, and its hooks can be told to refuse. One
 * table crosses open states with operations; two others run the general and the plain write path
 * on twin objects and compare the outcomes. Reports and journal are shared state, so those loops
 * empty them between runs.
 */
#include "model/objects/persistent_object.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "model/undo/undo_journal.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/undo/undo_recorder.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// A database object whose hooks can refuse.
class HookedObject : public DbObjectFacade {
 public:
  // StatusOk lets the call pass; another status is what the hook answers to the open, and
  // refuse_mode can limit that to one mode.
  Status refuse_open = StatusOk;
  int refuse_mode = -1;  // the mode the open hook refuses (-1 every mode)
  Status refuse_close = StatusOk;
  Status refuse_cancel = StatusOk;

  // With refuse_mode 1 and refuse_open set, a read open still goes through, while a write open is
  // refused, and so is an upgrade, which asks the hook for mode 1.
  Status openHook(int mode) override { return refuse_mode < 0 || refuse_mode == mode ? refuse_open : StatusOk; }
  Status closeHook() override { return refuse_close; }
  Status cancelHook() override { return refuse_cancel; }
};

// Short names for the rows of the table below, where states combine them: W | Busy is an object
// open for write while it sends notices.
constexpr uint32_t R = kObjReadOpen;
constexpr uint32_t W = kObjWriteOpen;
constexpr uint32_t N = kObjNotifyOpen;
constexpr uint32_t U = kObjUndoing;
constexpr uint32_t Busy = kObjNotifying;

class PersistentObjectTest : public testing::TraceryTest {
 protected:
  // The module has to run before an object is made. The id entry is attached last, because it
  // takes the object as its target.
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    object_ = make();
    impl()->attachIdEntry(&entry_);
  }
  // Undoes SetUp backwards. The object goes first, while the module still runs; the resets follow,
  // so that undo and counter state kept outside the object does not carry over into the next test.
  void TearDown() override {
    discard(object_, &entry_);
    reset_persistent_object_state();
    reset_undo_recorder_state();
    reset_undo_journal_state();
    module_end();
    TraceryTest::TearDown();
  }
  // The object is later freed by delete_runtime_object, so its memory comes from interface_alloc
  // and not from plain new.
  static HookedObject* make() { return new (interface_alloc(sizeof(HookedObject))) HookedObject; }
  // Leaves the object closed without hooks or notices and frees it.
  static void discard(HookedObject* object, IdEntry* entry) {
    PersistentObject* impl = object->persistentImpl();
    // Clearing these bits by hand makes the object count as closed whatever state a test left it
    // in, so a refusing close hook cannot get in the way.
    impl->clearFlags(kObjOpenByte | kObjNotifying);
    entry->flags &= static_cast<uint16_t>(~kIdLocked);
    // A new object that was cancelled has already lost its entry, so there may be nothing to
    // detach.
    if (impl->idEntry()) impl->detachIdEntry();
    delete_runtime_object(object);
  }
  PersistentObject* impl() const { return object_->persistentImpl(); }
  // The new object starts open for write; most cases start from a closed one.
  void closeNew() { ASSERT_EQ(object_->close(), StatusOk); }
  // Modes are 0 for read, 1 for write and 2 for notify. A flag of 1 admits an erased object, which
  // is otherwise refused with StatusOpenRefused.
  Status open(int mode, int flag = 0) { return impl()->open(mode, flag, 0); }
  // The bits that make up the open state; others, such as kObjNew and kObjModified, are masked
  // out.
  uint32_t openState() const { return impl()->flags() & (kObjOpenByte | kObjNotifying); }

  // The object and this entry point at each other, so the entry has to live until discard has
  // parted them.
  IdEntry entry_;
  HookedObject* object_ = nullptr;
};

// A new object counts as open for write, so even a read open is refused. The first close ends
// that, clears kObjNew and gives up the construction block.
TEST_F(PersistentObjectTest, NewObjectIsOpenForWriteUntilItsFirstClose) {
  EXPECT_TRUE(object_->isWriteEnabled());
  EXPECT_TRUE(impl()->hasConstructionBlock());
  EXPECT_EQ(open(0), StatusAlreadyOpenForWrite);
  closeNew();
  EXPECT_FALSE(object_->isOpen());
  EXPECT_FALSE(impl()->flags() & kObjNew);
  EXPECT_FALSE(impl()->hasConstructionBlock());
  EXPECT_EQ(open(0), StatusOk);
}

// Every operation against every open state: the status, the open state and read count left
// behind, and how many status-check reports the operation makes.
enum class State { Closed, R1, R2, R255, W, N, NW, U, Notifying, Erased };
// OpenRErased is a read open with the flag that admits erased objects; in the table it is the one
// open that succeeds on an erased object.
enum class Op { OpenR, OpenW, OpenN, OpenRErased, Close, Cancel, Upgrade, Downgrade, NotifyToWrite, WriteToNotify };

// open_after holds the state bits left behind, count_after the read opens still held, and reports
// the number of reports the row is expected to make.
struct TransitionCase {
  State state;
  Op op;
  Status expected;
  uint32_t open_after;
  int count_after;
  int reports;
};

// Each row runs on its own object. A refused operation leaves state and count as they were: one
// more reader at 255 leaves 255. Closing a closed object passes silently, while cancelling it
// passes too but makes one report. A notify open can join a reader or a writer, but a second
// notify open is refused.
const TransitionCase kTransitions[] = {
    {State::Closed, Op::OpenR, StatusOk, R, 1, 0},
    {State::Closed, Op::OpenW, StatusOk, W, 0, 0},
    {State::Closed, Op::OpenN, StatusOk, N, 0, 0},
    {State::Closed, Op::Close, StatusOk, 0, 0, 0},
    {State::Closed, Op::Cancel, StatusOk, 0, 0, 1},
    {State::Closed, Op::Upgrade, StatusNotOpenForRead, 0, 0, 1},
    {State::Closed, Op::Downgrade, StatusNotOpenForWrite, 0, 0, 1},
    {State::Closed, Op::NotifyToWrite, StatusUnbounded, 0, 0, 1},

    {State::R1, Op::OpenR, StatusOk, R, 2, 0},
    {State::R1, Op::OpenW, StatusAlreadyOpenForRead, R, 1, 0},
    {State::R1, Op::OpenN, StatusOk, R | N, 1, 0},
    {State::R1, Op::Close, StatusOk, 0, 0, 0},
    {State::R1, Op::Cancel, StatusOk, 0, 0, 0},
    {State::R1, Op::Upgrade, StatusOk, W, 0, 0},
    {State::R1, Op::Downgrade, StatusNotOpenForWrite, R, 1, 0},
    {State::R1, Op::NotifyToWrite, StatusUnbounded, R, 1, 0},

    {State::R2, Op::OpenR, StatusOk, R, 3, 0},
    {State::R2, Op::OpenW, StatusAlreadyOpenForRead, R, 2, 0},
    {State::R2, Op::Close, StatusOk, R, 1, 0},
    {State::R2, Op::Cancel, StatusOk, R, 1, 0},
    // The other reader keeps its open: the upgrade is refused, nothing changes.
    {State::R2, Op::Upgrade, StatusAlreadyOpenForRead, R, 2, 0},

    {State::R255, Op::OpenR, StatusTooManyReaders, R, 255, 0},
    {State::R255, Op::OpenW, StatusAlreadyOpenForRead, R, 255, 0},
    {State::R255, Op::Close, StatusOk, R, 254, 0},
    {State::R255, Op::Upgrade, StatusAlreadyOpenForRead, R, 255, 0},

    {State::W, Op::OpenR, StatusAlreadyOpenForWrite, W, 0, 0},
    {State::W, Op::OpenW, StatusAlreadyOpenForWrite, W, 0, 0},
    {State::W, Op::OpenN, StatusOk, W | N, 0, 0},
    {State::W, Op::Close, StatusOk, 0, 0, 0},
    {State::W, Op::Cancel, StatusOk, 0, 0, 0},
    {State::W, Op::Upgrade, StatusAlreadyOpenForWrite, W, 0, 0},
    {State::W, Op::Downgrade, StatusOk, R, 1, 0},

    {State::N, Op::OpenR, StatusAlreadyOpenForNotify, N, 0, 0},
    {State::N, Op::OpenW, StatusAlreadyOpenForNotify, N, 0, 0},
    {State::N, Op::OpenN, StatusAlreadyOpenForNotify, N, 0, 0},
    {State::N, Op::Close, StatusOk, 0, 0, 0},
    {State::N, Op::Cancel, StatusOk, 0, 0, 0},
    {State::N, Op::Upgrade, StatusNotOpenForRead, N, 0, 0},
    {State::N, Op::Downgrade, StatusNotOpenForWrite, N, 0, 0},
    {State::N, Op::NotifyToWrite, StatusOk, N | W, 0, 0},
    {State::NW, Op::WriteToNotify, StatusOk, N, 0, 0},
    {State::NW, Op::NotifyToWrite, StatusOk, N | W, 0, 0},

    {State::U, Op::OpenR, StatusBeingUndone, U, 0, 0},
    {State::U, Op::OpenW, StatusBeingUndone, U, 0, 0},
    {State::U, Op::OpenN, StatusOk, U | N, 0, 0},
    {State::U, Op::Close, StatusOk, 0, 0, 0},
    {State::U, Op::Cancel, StatusOk, 0, 0, 1},
    {State::U, Op::Upgrade, StatusBeingUndone, U, 0, 0},

    {State::Notifying, Op::OpenR, StatusBusyNotifying, W | Busy, 0, 0},
    {State::Notifying, Op::OpenW, StatusBusyNotifying, W | Busy, 0, 0},
    {State::Notifying, Op::OpenN, StatusBusyNotifying, W | Busy, 0, 0},
    {State::Notifying, Op::Close, StatusCloseWhileNotifying, W | Busy, 0, 0},
    {State::Notifying, Op::Cancel, StatusCloseWhileNotifying, W | Busy, 0, 0},
    {State::Notifying, Op::Upgrade, StatusBusyNotifying, W | Busy, 0, 0},
    {State::Notifying, Op::Downgrade, StatusCloseWhileNotifying, W | Busy, 0, 0},
    {State::Notifying, Op::NotifyToWrite, StatusBusyNotifying, W | Busy, 0, 0},

    {State::Erased, Op::OpenR, StatusOpenRefused, 0, 0, 0},
    {State::Erased, Op::OpenW, StatusOpenRefused, 0, 0, 0},
    {State::Erased, Op::OpenN, StatusOpenRefused, 0, 0, 0},
    {State::Erased, Op::OpenRErased, StatusOk, R, 1, 0},
};

// Names a row by enumerator positions counted from 0: "state 3, operation 0" is R255 with OpenR.
std::string describe(const TransitionCase& c) {
  return "state " + std::to_string(static_cast<int>(c.state)) + ", operation " + std::to_string(static_cast<int>(c.op));
}

TEST_F(PersistentObjectTest, OpenCloseTransitionsGiveTheirStatusesAndStates) {
  for (const TransitionCase& c : kTransitions) {
    SCOPED_TRACE(describe(c));
    HookedObject* object = make();
    IdEntry entry;
    PersistentObject* impl = object->persistentImpl();
    impl->attachIdEntry(&entry);
    // Ends the write open that comes with construction, so that the start states are built from a
    // closed object.
    ASSERT_EQ(object->close(), StatusOk);
    switch (c.state) {
      case State::Closed:
        break;
      case State::R1:
      case State::R2:
      case State::R255: {
        // The last value is kMaxReadOpens, for which the table expects a read count of 255.
        const int n = c.state == State::R1 ? 1 : c.state == State::R2 ? 2 : kMaxReadOpens;
        for (int i = 0; i < n; ++i) ASSERT_EQ(impl->open(0, 0, 0), StatusOk);
        break;
      }
      case State::W:
        ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
        break;
      case State::N:
        ASSERT_EQ(impl->open(2, 0, 0), StatusOk);
        break;
      case State::NW: {
        ASSERT_EQ(impl->open(2, 0, 0), StatusOk);
        // notifyToWrite tells through its argument whether the object was writable before. From a
        // plain notify open that is 0; called again on the state built here it is 1, which is
        // checked further down.
        int was = -1;
        ASSERT_EQ(impl->notifyToWrite(&was), StatusOk);
        ASSERT_EQ(was, 0);
        break;
      }
      case State::U:
        // Set directly on the object and not by an open; the notifying bit below is set the same
        // way.
        impl->setFlags(kObjUndoing);
        break;
      case State::Notifying:
        ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
        impl->setFlags(kObjNotifying);
        break;
      case State::Erased:
        // Erasure is marked on the id entry and not on the object, so an open has to look there as
        // well.
        entry.flags |= kIdErased;
        break;
    }
    int was_writable = -1;
    Status status = StatusOk;
    switch (c.op) {
      case Op::OpenR: status = impl->open(0, 0, 0); break;
      case Op::OpenW: status = impl->open(1, 0, 0); break;
      case Op::OpenN: status = impl->open(2, 0, 0); break;
      case Op::OpenRErased: status = impl->open(0, 1, 0); break;
      case Op::Close: status = object->close(); break;
      case Op::Cancel: status = object->cancel(); break;
      case Op::Upgrade: status = object->upgradeOpen(); break;
      case Op::Downgrade: status = object->downgradeOpen(); break;
      case Op::NotifyToWrite: status = impl->notifyToWrite(&was_writable); break;
      case Op::WriteToNotify: status = impl->writeToNotify(0); break;
    }
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(impl->flags() & (kObjOpenByte | kObjNotifying), c.open_after);
    EXPECT_EQ(impl->readCount(), c.count_after);
    if (c.op == Op::NotifyToWrite && c.state == State::NW) {
      EXPECT_EQ(was_writable, 1);
    }
    // takeReports also empties the list, so the next row counts from zero.
    EXPECT_EQ(takeReports().size(), static_cast<size_t>(c.reports));
    discard(object, &entry);
  }
}

// The plain write open and close against open(1, 1, 1) and close() on twin objects, from every
// open state, with and without a change, with refusing hooks and with undo recording on: the
// same statuses, flags, read count, entry marks, reports and journal growth.
// NewForReading: new as an object made to be read is (no construction block), which a close
// under a pass that records nothing may end at once.
enum class PlainStart { Closed, Erased, Reader, Writer, Notify, Undoing, Notifying, Held, Pageable, New, UndoOff, NewForReading };
// What is done between the open and the close. The edit is skipped when the open was refused or
// the object is not open for write.
enum class PlainEdit { None, Modify, Erase };

// What one road leaves behind, in members that compare with ==. journalled is the growth of the
// journal and not its end, so the position it started from does not matter.
struct PlainOutcome {
  Status opened = StatusOk;
  Status closed = StatusOk;
  uint32_t flags = 0;
  int count = 0;
  uint16_t entry_flags = 0;
  size_t reports = 0;
  int64_t journalled = 0;
};

// Each combination runs three times on new objects, and roads 1 and 2 are compared with road 0.
// Here road 1 uses openPlainWrite and closePlainWrite, and road 2 the general open followed by
// closePlainWrite, so the plain close is also tried after an open it does not belong to.
TEST_F(PersistentObjectTest, PlainWriteOpenAndCloseMatchTheGeneralOnes) {
  const PlainStart starts[] = {PlainStart::Closed,  PlainStart::Erased,    PlainStart::Reader,
                               PlainStart::Writer,  PlainStart::Notify,    PlainStart::Undoing,
                               PlainStart::Notifying, PlainStart::Held,    PlainStart::Pageable,
                               PlainStart::New,     PlainStart::UndoOff,   PlainStart::NewForReading};
  // Ends at 54: the closed, erased and undo-off starts times three edits, three hook settings and
  // two recording settings, counted on road 1 alone.
  int plain_opens = 0;
  int changes_recorded = 0;
  for (PlainStart start : starts) {
    for (PlainEdit edit : {PlainEdit::None, PlainEdit::Modify, PlainEdit::Erase}) {
      for (int hooks = 0; hooks < 3; ++hooks) {  // 0 none, 1 the open refused, 2 the close refused
        for (int recording = 0; recording < 2; ++recording) {
          SCOPED_TRACE(::testing::Message() << "start " << static_cast<int>(start) << ", edit "
                                            << static_cast<int>(edit) << ", hooks " << hooks << ", recording "
                                            << recording);
          // Road 0 the general open and close, 1 the plain ones with a pass, 2 the general ones
          // with the close under a pass scope.
          PlainOutcome outcome[3];
          for (int road = 0; road < 3; ++road) {
            // Switched before the object is made, so construction and first close run under the
            // same setting as the calls being compared.
            set_undo_journal_recording(recording);
            const bool made_new = start == PlainStart::New || start == PlainStart::NewForReading;
            // Raised for the one call to make() and lowered straight after, so that objects made
            // later get their construction block again.
            if (start == PlainStart::NewForReading) ++g_objects_built_for_reading;
            HookedObject* object = make();
            if (start == PlainStart::NewForReading) --g_objects_built_for_reading;
            IdEntry entry;
            PersistentObject* impl = object->persistentImpl();
            impl->attachIdEntry(&entry);
            if (start == PlainStart::NewForReading) {
              ASSERT_FALSE(impl->hasConstructionBlock());
              ASSERT_TRUE(impl->flags() & kObjNew);
            }
            // The two new starts skip this close, since it would end the new state they are there
            // to test.
            if (!made_new) {
              ASSERT_EQ(object->close(), StatusOk);
            }
            switch (start) {
              case PlainStart::Closed:
              case PlainStart::New:
              case PlainStart::NewForReading: break;
              case PlainStart::Erased: entry.flags |= kIdErased; break;
              case PlainStart::Reader: ASSERT_EQ(impl->open(0, 0, 0), StatusOk); break;
              case PlainStart::Writer: ASSERT_EQ(impl->open(1, 0, 0), StatusOk); break;
              case PlainStart::Notify: ASSERT_EQ(impl->open(2, 0, 0), StatusOk); break;
              case PlainStart::Undoing: impl->setFlags(kObjUndoing); break;
              case PlainStart::Notifying:
                ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
                impl->setFlags(kObjNotifying);
                break;
              case PlainStart::Held: impl->setFlags(kObjTransactionHeld); break;
              case PlainStart::Pageable: impl->setFlags(kObjPageable); break;
              case PlainStart::UndoOff: impl->setUndoOff(1); break;
            }
            // Asked before the open, since the open changes the answer.
            if (road == 1 && impl->isPlainClosed()) ++plain_opens;
            // The hooks begin to refuse after the start state is built; set earlier, they would
            // refuse the opens and closes that build it.
            object->refuse_open = hooks == 1 ? StatusInvalidInput : StatusOk;
            object->refuse_close = hooks == 2 ? StatusInvalidInput : StatusOk;
            // Throws away reports from the set-up, so that the count taken below covers the
            // compared calls alone.
            takeReports();
            const int64_t journal_before = undo_journal_end();
            PlainOutcome& out = outcome[road];
            out.opened = road != 1 ? impl->open(1, 1, 1) : impl->openPlainWrite();
            // Both conditions count. With the Writer start the object is writable already, but the
            // second open is refused, so this road makes no edit.
            if (out.opened == StatusOk && impl->isWriteEnabled()) {
              if (edit == PlainEdit::Modify) impl->beginModify(1, 1, kUndoKindImage);
              if (edit == PlainEdit::Erase) impl->erase(1);
            }
            if (road == 1 && (impl->flags() & kObjModified)) ++changes_recorded;
            out.closed = road == 0 ? object->close() : impl->closePlainWrite();
            out.flags = impl->flags();
            out.count = impl->readCount();
            out.entry_flags = entry.flags;
            out.reports = takeReports().size();
            out.journalled = undo_journal_end() - journal_before;
            // Takes off the bits that a start state set by hand and that discard does not clear
            // itself.
            impl->clearFlags(kObjTransactionHeld | kObjUndoing | kObjPageable);
            // A refused close keeps its record; it goes with the object.
            impl->dropUndoRecord();
            discard(object, &entry);
            // The next road starts with an empty journal and with recording off until it sets its
            // own value.
            discard_undo_journal();
            set_undo_journal_recording(0);
          }
          for (int road = 1; road < 3; ++road) {
            SCOPED_TRACE(::testing::Message() << "road " << road);
            EXPECT_EQ(outcome[road].opened, outcome[0].opened);
            EXPECT_EQ(outcome[road].closed, outcome[0].closed);
            EXPECT_EQ(outcome[road].flags, outcome[0].flags);
            EXPECT_EQ(outcome[road].count, outcome[0].count);
            EXPECT_EQ(outcome[road].entry_flags, outcome[0].entry_flags);
            EXPECT_EQ(outcome[road].reports, outcome[0].reports);
            EXPECT_EQ(outcome[road].journalled, outcome[0].journalled);
          }
        }
      }
    }
  }
  // The table reaches the plain road itself (closed, erased and undo-off starts) and records
  // changes on it, not only the fallbacks.
  EXPECT_EQ(plain_opens, 3 * 3 * 3 * 2);
  // Equal outcomes would also come from roads that modify nothing; this shows that road 1 did
  // change objects.
  EXPECT_GT(changes_recorded, 0);
}

// The same table with the database's facts taken once for a pass (take_plain_write_pass, after
// the open as an editing pass takes them) and handed to the plain modify and close, and with the
// general close under a pass scope: the same statuses, flags, read count, entry marks, reports
// and journal growth as the general road.
TEST_F(PersistentObjectTest, PlainWritePassMatchesThePerObjectQueries) {
  const PlainStart starts[] = {PlainStart::Closed,  PlainStart::Erased,    PlainStart::Reader,
                               PlainStart::Writer,  PlainStart::Notify,    PlainStart::Undoing,
                               PlainStart::Notifying, PlainStart::Held,    PlainStart::Pageable,
                               PlainStart::New,     PlainStart::UndoOff,   PlainStart::NewForReading};
  // Ends at 216: 12 starts, three edits, three hook settings and two recording settings, with one
  // pass taken on road 1 of each.
  int passes = 0;
  int changes_recorded = 0;
  for (PlainStart start : starts) {
    for (PlainEdit edit : {PlainEdit::None, PlainEdit::Modify, PlainEdit::Erase}) {
      for (int hooks = 0; hooks < 3; ++hooks) {  // 0 none, 1 the open refused, 2 the close refused
        for (int recording = 0; recording < 2; ++recording) {
          SCOPED_TRACE(::testing::Message() << "start " << static_cast<int>(start) << ", edit "
                                            << static_cast<int>(edit) << ", hooks " << hooks << ", recording "
                                            << recording);
          // Road 0 the general open and close, 1 the plain ones with a pass, 2 the general ones
          // with the close under a pass scope.
          PlainOutcome outcome[3];
          for (int road = 0; road < 3; ++road) {
            set_undo_journal_recording(recording);
            const bool made_new = start == PlainStart::New || start == PlainStart::NewForReading;
            if (start == PlainStart::NewForReading) ++g_objects_built_for_reading;
            HookedObject* object = make();
            if (start == PlainStart::NewForReading) --g_objects_built_for_reading;
            IdEntry entry;
            PersistentObject* impl = object->persistentImpl();
            impl->attachIdEntry(&entry);
            if (!made_new) {
              ASSERT_EQ(object->close(), StatusOk);
            }
            switch (start) {
              case PlainStart::Closed:
              case PlainStart::New:
              case PlainStart::NewForReading: break;
              case PlainStart::Erased: entry.flags |= kIdErased; break;
              case PlainStart::Reader: ASSERT_EQ(impl->open(0, 0, 0), StatusOk); break;
              case PlainStart::Writer: ASSERT_EQ(impl->open(1, 0, 0), StatusOk); break;
              case PlainStart::Notify: ASSERT_EQ(impl->open(2, 0, 0), StatusOk); break;
              case PlainStart::Undoing: impl->setFlags(kObjUndoing); break;
              case PlainStart::Notifying:
                ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
                impl->setFlags(kObjNotifying);
                break;
              case PlainStart::Held: impl->setFlags(kObjTransactionHeld); break;
              case PlainStart::Pageable: impl->setFlags(kObjPageable); break;
              case PlainStart::UndoOff: impl->setUndoOff(1); break;
            }
            object->refuse_open = hooks == 1 ? StatusInvalidInput : StatusOk;
            object->refuse_close = hooks == 2 ? StatusInvalidInput : StatusOk;
            takeReports();
            const int64_t journal_before = undo_journal_end();
            PlainOutcome& out = outcome[road];
            out.opened = road != 1 ? impl->open(1, 1, 1) : impl->openPlainWrite();
            // Filled on road 1 alone, after the open and whether or not that open succeeded. The
            // object has no database here, so the pass is expected to hold a null one and still
            // count as taken.
            PlainWritePass pass;
            if (road == 1) {
              ASSERT_EQ(take_plain_write_pass(impl, &pass), 1);
              EXPECT_EQ(pass.database, nullptr);
              EXPECT_EQ(pass.recording, impl->isRecording());
              EXPECT_EQ(pass.suspended, 0);
              ++passes;
            }
            if (out.opened == StatusOk && impl->isWriteEnabled()) {
              if (edit == PlainEdit::Modify) {
                // On road 1 the same pass goes to the modify and to the close, so both work from
                // facts taken at one moment instead of asking again.
                if (road != 1)
                  impl->beginModify(1, 1, kUndoKindImage);
                else
                  impl->beginPlainModify(pass, kUndoKindImage);
              }
              if (edit == PlainEdit::Erase) impl->erase(1);
            }
            if (road == 1 && (impl->flags() & kObjModified)) ++changes_recorded;
            if (road == 2) {
              // The scope covers the close alone: it ends with this block, before the flags and
              // counts are read.
              ClosePassScope scope(impl);
              out.closed = object->close();
            } else {
              out.closed = road == 0 ? object->close() : impl->closePlainWrite(pass);
            }
            out.flags = impl->flags();
            out.count = impl->readCount();
            out.entry_flags = entry.flags;
            out.reports = takeReports().size();
            out.journalled = undo_journal_end() - journal_before;
            impl->clearFlags(kObjTransactionHeld | kObjUndoing | kObjPageable);
            impl->dropUndoRecord();
            discard(object, &entry);
            discard_undo_journal();
            set_undo_journal_recording(0);
          }
          // Made to be read and closed while nothing records: no longer new, and closed.
          if (start == PlainStart::NewForReading && hooks == 0 && !recording) {
            // Checked on road 2. The comparison below holds the flags of both other roads against
            // road 0, so the result carries over to all three.
            EXPECT_EQ(outcome[2].flags & (kObjNew | kObjOpenByte), 0u);
          }
          for (int road = 1; road < 3; ++road) {
            SCOPED_TRACE(::testing::Message() << "road " << road);
            EXPECT_EQ(outcome[road].opened, outcome[0].opened);
            EXPECT_EQ(outcome[road].closed, outcome[0].closed);
            EXPECT_EQ(outcome[road].flags, outcome[0].flags);
            EXPECT_EQ(outcome[road].count, outcome[0].count);
            EXPECT_EQ(outcome[road].entry_flags, outcome[0].entry_flags);
            EXPECT_EQ(outcome[road].reports, outcome[0].reports);
            EXPECT_EQ(outcome[road].journalled, outcome[0].journalled);
          }
        }
      }
    }
  }
  EXPECT_EQ(passes, 12 * 3 * 3 * 2);
  EXPECT_GT(changes_recorded, 0);
}

// A modification announced through a pass on an object that is not open for write is reported
// and changes nothing, as beginModify does.
TEST_F(PersistentObjectTest, APlainModifyOfAnObjectNotOpenForWriteIsReported) {
  closeNew();
  PlainWritePass pass;
  // The pass is taken while the object is closed and used again after the open. It does not carry
  // the open state, so beginPlainModify has to look at the object itself.
  ASSERT_EQ(take_plain_write_pass(impl(), &pass), 1);
  const uint16_t entry_before = entry_.flags;
  takeReports();
  impl()->beginPlainModify(pass, kUndoKindImage);
  EXPECT_EQ(takeReports().size(), 1u);
  EXPECT_EQ(entry_.flags, entry_before);
  EXPECT_EQ(impl()->flags() & kObjModified, 0u);
  // Open for write, the same call marks the entry modified.
  ASSERT_EQ(open(1), StatusOk);
  impl()->beginPlainModify(pass, kUndoKindImage);
  EXPECT_EQ(takeReports().size(), 0u);
  EXPECT_NE(entry_.flags & kIdModified, 0);
  EXPECT_EQ(impl()->closePlainWrite(pass), StatusOk);
  EXPECT_EQ(openState(), 0u);
}

// A reader that upgrades while another reader still holds the object must not take the other
// reader's open away: that reader's close would otherwise end the write open early.
TEST_F(PersistentObjectTest, UpgradeWithOtherReadersLeavesEveryReadOpenInPlace) {
  // The object knows a count of read opens and not who made them. The count goes to 2, the upgrade
  // is refused, one close brings it to 1, and then the upgrade turns the last read into a write
  // open with a count of 0.
  closeNew();
  ASSERT_EQ(open(0), StatusOk);  // reader A
  ASSERT_EQ(open(0), StatusOk);  // reader B
  EXPECT_EQ(object_->upgradeOpen(), StatusAlreadyOpenForRead);
  EXPECT_FALSE(object_->isWriteEnabled());
  EXPECT_EQ(object_->close(), StatusOk);  // B is done
  EXPECT_EQ(openState(), R);
  EXPECT_EQ(object_->upgradeOpen(), StatusOk);  // A is alone now
  EXPECT_EQ(openState(), W);
  EXPECT_EQ(object_->close(), StatusOk);
  EXPECT_EQ(openState(), 0u);
}

TEST_F(PersistentObjectTest, RefusingHooksLeaveTheOpenStateAsItWas) {
  closeNew();
  object_->refuse_open = StatusInvalidInput;
  // refuse_mode is still -1, so all three modes are refused. The read open must not leave the
  // count raised either.
  for (int mode = 0; mode <= 2; ++mode) {
    EXPECT_EQ(open(mode), StatusInvalidInput) << mode;
    EXPECT_EQ(openState(), 0u);
    EXPECT_EQ(impl()->readCount(), 0);
  }
  object_->refuse_open = StatusOk;
  ASSERT_EQ(open(0), StatusOk);
  object_->refuse_open = StatusInvalidInput;
  // One reader already holds the object. The refused second open has to leave the count at 1, or
  // the first reader's close would not close the object.
  EXPECT_EQ(open(0), StatusInvalidInput);
  EXPECT_EQ(impl()->readCount(), 1);
  // A refused upgrade keeps the read open.
  object_->refuse_mode = 1;
  // refuse_open still holds StatusInvalidInput from above, and the upgrade asks the hook for mode
  // 1, the one mode now refused.
  EXPECT_EQ(object_->upgradeOpen(), StatusInvalidInput);
  EXPECT_EQ(openState(), R);
  EXPECT_EQ(impl()->readCount(), 1);
  object_->refuse_cancel = StatusNotApplicable;
  EXPECT_EQ(object_->cancel(), StatusNotApplicable);
  EXPECT_EQ(openState(), R);
}

TEST_F(PersistentObjectTest, RefusingCloseHookKeepsALiveObjectOpenButNotAnErasedOne) {
  closeNew();
  // Stays set to the end of the test. Both rounds of the loop get this status back from close(),
  // but the live object keeps its write open while the erased one is closed all the same.
  object_->refuse_close = StatusInvalidInput;
  for (uint16_t erased : {uint16_t{0}, kIdErased}) {
    entry_.flags = static_cast<uint16_t>((entry_.flags & ~kIdErased) | erased);
    // The flag 1 is there for the erased round; without it the open itself would be refused.
    ASSERT_EQ(open(1, 1), StatusOk);
    EXPECT_EQ(object_->close(), StatusInvalidInput);
    EXPECT_EQ(openState(), erased ? 0u : W);
    // The live round ends with the object still open, so the bits are cleared by hand for the next
    // open.
    impl()->clearFlags(kObjOpenByte);
  }
  // A marked copy skips the hook.
  entry_.flags &= static_cast<uint16_t>(~kIdErased);
  ASSERT_EQ(open(1), StatusOk);
  object_->markCopy();
  EXPECT_EQ(object_->close(), StatusOk);
  EXPECT_EQ(openState(), 0u);
}

TEST_F(PersistentObjectTest, DirectReadOpensCountAndANewObjectClosesFully) {
  // The new object still has its construction block: the read close is a full close.
  impl()->clearFlags(kObjOpenByte);
  // The open bits were cleared by hand above and not by a close, so the construction block is
  // still there when this read begins.
  impl()->quickReadOpen();
  ASSERT_TRUE(impl()->hasConstructionBlock());
  EXPECT_EQ(impl()->close_object_for_read(), StatusOk);
  EXPECT_FALSE(impl()->hasConstructionBlock());
  EXPECT_FALSE(object_->isOpen());

  // The direct open counts even while the object is transaction-held; the plain open does not.
  impl()->setFlags(kObjTransactionHeld);
  // Two opens succeed while the object is held, yet the count is 1. Once the held bit is off, a
  // single read close is therefore enough to close the object.
  ASSERT_EQ(impl()->open_object_for_read(), StatusOk);
  ASSERT_EQ(open(0), StatusOk);
  EXPECT_EQ(impl()->readCount(), 1);
  impl()->clearFlags(kObjTransactionHeld);
  EXPECT_EQ(impl()->close_object_for_read(), StatusOk);
  EXPECT_FALSE(object_->isOpen());

  // Fills the count to its limit. One more open answers StatusTooManyReaders; quickReadOpen makes
  // a report instead, and the count stays at the limit and does not wrap.
  for (int i = 0; i < kMaxReadOpens; ++i) ASSERT_EQ(impl()->open_object_for_read(), StatusOk);
  EXPECT_EQ(impl()->open_object_for_read(), StatusTooManyReaders);
  impl()->quickReadOpen();
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(impl()->readCount(), kMaxReadOpens);
  // Drops all the read opens in one step, in place of kMaxReadOpens closes, so that the write open
  // below can succeed.
  impl()->clearFlags(kObjOpenByte);

  ASSERT_EQ(open(1), StatusOk);
  EXPECT_EQ(impl()->open_object_for_read(), StatusAlreadyOpenForWrite);
}

// The optional fields share one block with the owner id; every order of setting and clearing
// them must keep each field and the owner where they belong, in the construction block and in
// the compact block after the first close.
TEST_F(PersistentObjectTest, OptionalFieldsKeepTheirValuesWhileOthersComeAndGo) {
  // Made-up addresses with no entry behind them: these ids serve as values to compare and must not
  // be opened or followed.
  const ObjectId owner(reinterpret_cast<IdEntry*>(uintptr_t{0x1110}));
  const ObjectId dictionary(reinterpret_cast<IdEntry*>(uintptr_t{0x2220}));
  // The test keeps holder and list as its own and deletes them at the end, when the fields that
  // pointed at them have been cleared.
  auto* holder = new_runtime_object<ObserverHolder>();
  auto* list = new_runtime_object<RuntimeString>("data");
  struct Order {
    int set[3];    // 0 observers, 1 extended data, 2 dictionary
    int clear[3];
  };
  // The second order sets 2, 1, 0 and clears 1, 2, 0, so the extended data goes first while
  // dictionary and observers have to stay readable.
  const Order orders[] = {{{0, 1, 2}, {0, 1, 2}}, {{2, 1, 0}, {1, 2, 0}}, {{1, 2, 0}, {2, 0, 1}}};
  for (bool compact : {false, true}) {
    if (compact) {
      // The first close trades the construction block for the compact one, and the test has no way
      // back, so the construction round has to run first.
      ASSERT_EQ(object_->close(), StatusOk);
      ASSERT_FALSE(impl()->hasConstructionBlock());
      ASSERT_EQ(open(1), StatusOk);
    }
    for (const Order& order : orders) {
      SCOPED_TRACE(compact ? "compact block" : "construction block");
      impl()->setOwnerId(owner);
      // The owner alone takes one slot and each optional field adds one: 4 with all three set,
      // then 3, 2 and 1 as they are cleared.
      EXPECT_EQ(impl()->blockSlotCount(), 1);
      for (int f : order.set) {
        if (f == 0) impl()->setObserverHolder(holder);
        if (f == 1) impl()->setExtendedData(list);
        if (f == 2) impl()->setOwnDictionaryId(dictionary);
      }
      EXPECT_EQ(impl()->blockSlotCount(), 4);
      ObjectId id;
      EXPECT_EQ(impl()->observerHolder(), holder);
      EXPECT_EQ(impl()->extendedData(), list);
      EXPECT_EQ(*impl()->ownDictionaryId(&id), dictionary);
      EXPECT_EQ(impl()->ownerId(), owner);
      for (int i = 0; i < 3; ++i) {
        const int f = order.clear[i];
        if (f == 0) impl()->setObserverHolder(nullptr);
        if (f == 1) impl()->setExtendedData(nullptr);
        if (f == 2) impl()->setOwnDictionaryId(kNullId);
        EXPECT_EQ(impl()->blockSlotCount(), 3 - i);
        EXPECT_EQ(impl()->ownerId(), owner);
        // Looks at the fields not cleared yet. With the clear order 1, 2, 0 and i = 0 these are
        // the dictionary and then the observers.
        for (int g = i + 1; g < 3; ++g) {
          const int left = order.clear[g];
          if (left == 0) {
            EXPECT_EQ(impl()->observerHolder(), holder);
          } else if (left == 1) {
            EXPECT_EQ(impl()->extendedData(), list);
          } else {
            EXPECT_EQ(*impl()->ownDictionaryId(&id), dictionary);
          }
        }
      }
      EXPECT_EQ(impl()->observerHolder(), nullptr);
      // The made-up owner is taken off before the next round and before the close at the end.
      impl()->setOwnerId(kNullId);
    }
  }
  EXPECT_EQ(object_->close(), StatusOk);
  delete_runtime_object(holder);
  delete_runtime_object(list);
}

// An object with no other optional field takes a two-element block for one and gives it back
// when the field goes: the spare block serves the next field of any kind, the owner stays
// where it belongs, never more than eight spares are kept, and the reset frees them.
TEST_F(PersistentObjectTest, PairBlocksOfASingleOptionalFieldAreReusedAndBounded) {
  // Gets rid of the construction block first, since the slots and spares counted below belong to
  // the compact form.
  closeNew();
  ASSERT_EQ(open(1), StatusOk);
  // Spare blocks are kept outside the objects, so the store is emptied to make the counts below
  // start at 0.
  reset_spare_pair_blocks();
  const ObjectId owner(reinterpret_cast<IdEntry*>(uintptr_t{0x1110}));
  auto* holder = new_runtime_object<ObserverHolder>();
  auto* list = new_runtime_object<RuntimeString>("data");
  impl()->setOwnerId(owner);
  impl()->setObserverHolder(holder);
  EXPECT_EQ(impl()->blockSlotCount(), 2);
  EXPECT_EQ(impl()->observerHolder(), holder);
  impl()->setObserverHolder(nullptr);
  EXPECT_EQ(impl()->blockSlotCount(), 1);
  EXPECT_EQ(impl()->ownerId(), owner);
  EXPECT_EQ(spare_pair_block_count(), 1);
  // Takes the block that the observer holder gave back, so the spares fall from 1 to 0. The
  // observer field must then read null and not show an old pointer out of the reused block.
  impl()->setExtendedData(list);
  EXPECT_EQ(spare_pair_block_count(), 0);
  EXPECT_EQ(impl()->extendedData(), list);
  EXPECT_EQ(impl()->observerHolder(), nullptr);
  EXPECT_EQ(impl()->ownerId(), owner);
  impl()->setExtendedData(nullptr);
  EXPECT_EQ(impl()->ownerId(), owner);

  // Twelve objects giving their blocks back one after another.
  IdEntry entries[12];
  std::vector<HookedObject*> others;
  // All twelve objects take their blocks before the next loop gives them back. Done in one loop, a
  // single spare would pass from object to object and the limit would not be reached.
  for (IdEntry& entry : entries) {
    HookedObject* other = make();
    other->persistentImpl()->attachIdEntry(&entry);
    ASSERT_EQ(other->close(), StatusOk);
    // The owner differs from object to object, so one mixed up while blocks change hands would
    // show in the check below.
    other->persistentImpl()->setOwnerId(ObjectId(&entry));
    other->persistentImpl()->setObserverHolder(holder);
    others.push_back(other);
  }
  for (HookedObject* other : others) other->persistentImpl()->setObserverHolder(nullptr);
  // Twelve blocks come back and eight are kept, which is the limit.
  EXPECT_EQ(spare_pair_block_count(), 8);
  for (size_t i = 0; i < others.size(); ++i) {
    EXPECT_EQ(others[i]->persistentImpl()->ownerId(), ObjectId(&entries[i]));
    EXPECT_EQ(others[i]->persistentImpl()->blockSlotCount(), 1);
    discard(others[i], &entries[i]);
  }
  reset_spare_pair_blocks();
  EXPECT_EQ(spare_pair_block_count(), 0);
  EXPECT_EQ(object_->close(), StatusOk);
  delete_runtime_object(holder);
  delete_runtime_object(list);
}

// The mark is set when an object without an owner gets one, and the close clears it. Setting the
// owner again in a later open leaves the mark off, because the object already has one.
TEST_F(PersistentObjectTest, FirstOwnerOfAnOpenIsMarked) {
  const ObjectId owner(reinterpret_cast<IdEntry*>(uintptr_t{0x40}));
  impl()->setOwnerId(owner);
  EXPECT_TRUE(impl()->flags() & kObjOwnerAssigned);
  ObjectId out;
  EXPECT_EQ(*object_->ownerId(&out), owner);
  closeNew();
  EXPECT_FALSE(impl()->flags() & kObjOwnerAssigned);
  ASSERT_EQ(open(1), StatusOk);
  impl()->setOwnerId(owner);  // not the first owner
  EXPECT_FALSE(impl()->flags() & kObjOwnerAssigned);
}

// With N = 3 every third close that leaves a pageable object closed trims the pager, read
// closes and full closes counted apart; closes that leave it open, objects that are not
// pageable and closes while paging is disabled do not count.
int g_trims = 0;
// The pager hooks are lambdas without captures, so their counts live at namespace scope; the test
// sets them to zero before it uses them.
int g_uses = 0;
int g_releases = 0;
int g_disabled = 0;

// Two direct closes bring that counter to 2; a full close and the two-reader step bring the other
// to 2; the next two steps count nothing. Then a full close is the third of its kind and trims,
// and so does the direct close after it. The last two steps are too few to trim again.
TEST_F(PersistentObjectTest, CloseCounterTrimsEveryNthCloseOfAPageableObject) {
  g_pager_hooks.use = [](PersistentObject*) { ++g_uses; };
  g_pager_hooks.release = [](PersistentObject*, int) { ++g_releases; };
  g_pager_hooks.trim = [](long long bytes) {
    EXPECT_EQ(bytes, kCloseCounterTrimBytes);
    ++g_trims;
  };
  g_pager_hooks.disable_count = [] { return g_disabled; };
  g_close_counter_setting = 3;
  g_trims = g_uses = g_releases = g_disabled = 0;
  closeNew();
  // Set after the first close, so that close is not counted.
  impl()->setFlags(kObjPageable);

  enum Step { DirectRead, FullRead, TwoReadersOneClose, NotPageable, Disabled };
  struct Case {
    Step step;
    int trims_after;
  };
  const Case steps[] = {
      {DirectRead, 0}, {DirectRead, 0}, {FullRead, 0},   {TwoReadersOneClose, 0}, {NotPageable, 0},
      {Disabled, 0},   {FullRead, 1},   {DirectRead, 2}, {FullRead, 2},           {DirectRead, 2},
  };
  for (const Case& c : steps) {
    switch (c.step) {
      case DirectRead:
        ASSERT_EQ(impl()->open_object_for_read(), StatusOk);
        ASSERT_EQ(impl()->close_object_for_read(), StatusOk);
        break;
      case FullRead:
        ASSERT_EQ(open(0), StatusOk);
        ASSERT_EQ(object_->close(), StatusOk);
        break;
      case TwoReadersOneClose:
        ASSERT_EQ(open(0), StatusOk);
        ASSERT_EQ(open(0), StatusOk);
        ASSERT_EQ(object_->close(), StatusOk);  // still open: not counted
        // The 1 comes from the full close one step earlier; the close just made left a reader
        // behind and added nothing.
        EXPECT_EQ(g_close_counters[1], 1);
        ASSERT_EQ(object_->close(), StatusOk);
        EXPECT_EQ(g_close_counters[1], 2);
        break;
      case NotPageable:
        // Off for the whole open and close, so the pager hears of neither, and g_uses and
        // g_releases stay in step.
        impl()->clearFlags(kObjPageable);
        ASSERT_EQ(open(0), StatusOk);
        ASSERT_EQ(object_->close(), StatusOk);
        impl()->setFlags(kObjPageable);
        break;
      case Disabled:
        g_disabled = 1;
        ASSERT_EQ(open(0), StatusOk);
        ASSERT_EQ(object_->close(), StatusOk);
        g_disabled = 0;
        break;
    }
    EXPECT_EQ(g_trims, c.trims_after) << "after step " << static_cast<int>(&c - steps);
  }
  // The pager hears of each first open and each last close of the pageable object.
  EXPECT_EQ(g_uses, g_releases);
  // The equality above would also hold at 0 and 0, so this shows that the hooks were called.
  EXPECT_GT(g_uses, 0);

  // A locked entry keeps the pager out; 0 turns the counter off.
  g_close_counter_setting = 0;
  const int releases = g_releases;
  entry_.flags |= kIdLocked;
  ASSERT_EQ(open(0), StatusOk);
  ASSERT_EQ(object_->close(), StatusOk);
  entry_.flags &= static_cast<uint16_t>(~kIdLocked);
  EXPECT_EQ(g_releases, releases);
  // Five closes are more than the three that trimmed before; with the setting at 0 the trims stay
  // at 2.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(open(0), StatusOk);
    ASSERT_EQ(object_->close(), StatusOk);
  }
  EXPECT_EQ(g_trims, 2);
}

TEST_F(PersistentObjectTest, CloseCounterSettingComesFromItsEnvironmentText) {
  // The order of the rows counts: the last one passes no text and has to keep the -2 set by the
  // row before it.
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"7", 7}, {"0", 0}, {"-2", -2}, {nullptr, -2}};
  for (const auto& c : cases) {
    apply_close_counter_setting(c.text);
    EXPECT_EQ(g_close_counter_setting, c.expected) << (c.text ? c.text : "unset");
  }
}

TEST_F(PersistentObjectTest, CancelOfANewObjectLeavesItsIdAndAReadCancelEndsOneOpen) {
  // Cancelling a new object breaks the link on both sides: the object has no entry and the entry
  // has no target.
  EXPECT_EQ(object_->cancel(), StatusOk);
  EXPECT_FALSE(object_->isOpen());
  EXPECT_EQ(impl()->idEntry(), nullptr);
  EXPECT_EQ(entry_.target, nullptr);
  // Attached again so that the read opens below run on an object with an id.
  impl()->attachIdEntry(&entry_);

  ASSERT_EQ(open(0), StatusOk);
  ASSERT_EQ(open(0), StatusOk);
  // With two read opens held, a cancel ends one of them, as a close would.
  EXPECT_EQ(object_->cancel(), StatusOk);
  EXPECT_EQ(impl()->readCount(), 1);
}

TEST_F(PersistentObjectTest, QueriesOfAClosedObjectAreReported) {
  closeNew();
  // The first three queries answer 0 silently. The next three answer 0 as well but make one report
  // each on a closed object, three in all.
  EXPECT_EQ(impl()->isWriteEnabled(), 0);
  EXPECT_EQ(impl()->isOpenForNotify(), 0);
  EXPECT_EQ(impl()->isNotifying(), 0);
  EXPECT_EQ(takeReports().size(), 0u);
  EXPECT_EQ(impl()->isNew(), 0);
  EXPECT_EQ(impl()->isModified(), 0);
  EXPECT_EQ(impl()->isReallyOpen(), 0);
  expectReports(ReportKind::CallResult, 3);

  ASSERT_EQ(open(2), StatusOk);
  // A notify open is enough to count as really open, but not while the object is sending notices.
  EXPECT_EQ(impl()->isReallyOpen(), 1);
  impl()->setFlags(kObjNotifying);
  EXPECT_EQ(impl()->isReallyOpen(), 0);
  impl()->clearFlags(kObjNotifying);
}

TEST_F(PersistentObjectTest, AttachingAnIdMakesTheObjectItsResidentTarget) {
  EXPECT_EQ(entry_.target, object_);
  EXPECT_TRUE(entry_.flags & kIdResident);
  ObjectId id;
  EXPECT_EQ(object_->objectId(&id)->entry(), &entry_);

  // A forwarded entry names the object of the entry it forwards to.
  IdEntry alias;
  // The target of a forwarded entry is another entry and not an object, so code that reads target
  // has to look at kIdForwarded first. resolve_id goes from alias to entry_ and from there to the
  // object.
  alias.flags = kIdForwarded;
  alias.target = &entry_;
  DbObjectFacade* found = nullptr;
  EXPECT_EQ(resolve_id(&alias, &found), StatusOk);
  EXPECT_EQ(found, object_);

  // Detaching clears the target but leaves kIdResident set, so that flag alone does not prove that
  // an object stands behind the entry.
  impl()->detachIdEntry();
  EXPECT_EQ(entry_.target, nullptr);
  EXPECT_TRUE(entry_.flags & kIdResident);
  impl()->attachIdEntry(&entry_);
}

}  // namespace
}  // namespace tracery
