/*
 * Exercises the undo journal at two levels: the framing of single records, and the marks and
 * before-images that commands write and a walk back replays. A record is a two-byte tag, a body
 * and a four-byte back pointer, so reading starts at the journal's end and passes each record's
 * start on as the end of the one before. The journal is state shared by the whole process, so the
 * fixtures switch recording on before a test and reset everything after it. The second fixture
 * adds captured output, a note of what was marked modified, and clearing of injected file faults.
 */
#include "objectdb/undo_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/path_services.h"
#include "platform/work_dir.h"

#include "support/tracery_test.h"

namespace tracery {
namespace {

class UndoJournalTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // Without this begin_undo_record() returns null and append() fails at its first assertion.
    set_undo_journal_recording(1);
  }
  void TearDown() override {
    reset_undo_journal_state();
    TraceryTest::TearDown();
  }
  static void append(uint16_t tag, const std::vector<uint8_t>& body) {
    Stream* stream = begin_undo_record(tag);
    ASSERT_NE(stream, nullptr);
    // An empty body is valid: the record is then just tag and back pointer, 6 bytes.
    if (!body.empty()) {
      ASSERT_EQ(write_records(body.data(), 1, body.size(), stream), body.size());
    }
    ASSERT_EQ(end_undo_record(), StatusOk);
  }
  // Returns a value, so it can use EXPECT but not ASSERT, which needs a void function; hence the
  // explicit test of stream before reading.
  static std::vector<uint8_t> body(const UndoJournalRecord& record) {
    std::vector<uint8_t> bytes(record.body_size);
    Stream* stream = undo_journal_seek_body(record);
    EXPECT_NE(stream, nullptr);
    if (stream && !bytes.empty()) {
      EXPECT_EQ(read_records(bytes.data(), 1, bytes.size(), stream), bytes.size());
    }
    return bytes;
  }
  // The records from the newest to the oldest.
  static std::vector<UndoJournalRecord> walk() {
    std::vector<UndoJournalRecord> records;
    UndoJournalRecord record;
    int64_t end = undo_journal_end();
    Status status;
    // Any status but StatusOk ends the loop. Reaching offset 0 gives StatusEndOfList; a framing
    // error gives another status and fails the check below.
    while ((status = undo_journal_record_before(end, &record)) == StatusOk) {
      records.push_back(record);
      end = record.start;
    }
    EXPECT_EQ(status, StatusEndOfList);
    return records;
  }
};

TEST_F(UndoJournalTest, RecordsAreFramedSoThatTheJournalWalksBackwards) {
  append(0xE002, {1, 2, 3});
  append(0x8000, {});
  const uint8_t image[5] = {9, 8, 7, 6, 5};
  ASSERT_EQ(record_undo(0x10, image, sizeof image, 1), -1);

  const std::vector<UndoJournalRecord> records = walk();
  // walk() returns the newest first, so records[2] is the first one appended. The records lie at 0
  // to 9 (2+3+4), 9 to 15 (2+0+4) and 15 to 32 (2+6+5+4).
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].start, 0);
  EXPECT_EQ(records[2].tag, 0xE002);
  EXPECT_EQ(body(records[2]), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(records[1].start, 2 + 3 + 4);
  EXPECT_EQ(records[1].tag, 0x8000);
  EXPECT_EQ(records[1].body_size, 0u);
  EXPECT_EQ(records[0].start, records[1].end);
  EXPECT_EQ(records[0].end, undo_journal_end());

  // The before-image: the flags in the tag, the variable's id (never its address), the size,
  // little-endian, then the bytes.
  EXPECT_EQ(records[0].tag, 0x10 | kUndoBeforeImageTag);
  // The header is a four-byte id, 1 for the first variable recorded, and a two-byte size, here 5.
  const std::vector<uint8_t> bytes = body(records[0]);
  ASSERT_EQ(bytes.size(), kUndoBeforeImageHeaderSize + sizeof image);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), (std::vector<uint8_t>{1, 0, 0, 0, 5, 0}));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 6, image, sizeof image));
}

TEST_F(UndoJournalTest, NothingIsWrittenWhileTheJournalDoesNotRecord) {
  // A journal that is off turns records away quietly: the single report expected below comes from
  // end_undo_record(), which finds no record open yet returns StatusOk.
  set_undo_journal_recording(0);
  EXPECT_EQ(begin_undo_record(0xE002), nullptr);
  const uint8_t byte = 1;
  EXPECT_EQ(record_undo(0, &byte, 1, 0), 0);
  EXPECT_EQ(undo_journal_end(), 0);
  EXPECT_EQ(end_undo_record(), StatusOk);  // nothing open
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(UndoJournalTest, OnlyTagsWithAJournalBitBeginARecord) {
  const struct {
    uint16_t tag;
    bool accepted;
  } cases[] = {{0x0000, false}, {0x0004, false}, {0x1FFC, false}, {0x0001, true},
               {0x0002, true},  {0x2000, true},  {0x4000, true},  {0xE002, true}};
  // A tag is accepted when it has a bit of 0xE003. 0x1FFC sets every bit outside that mask and is
  // still refused. A refused begin leaves no record open, so the next case can begin one at once.
  for (const auto& c : cases) {
    Stream* stream = begin_undo_record(c.tag);
    EXPECT_EQ(stream != nullptr, c.accepted) << c.tag;
    if (stream) {
      EXPECT_EQ(end_undo_record(), StatusOk);
    } else {
      expectReports(ReportKind::Assertion, 1);
    }
  }
  EXPECT_EQ(walk().size(), 5u);
}

TEST_F(UndoJournalTest, AbandonedAndNestedRecordsLeaveNoTrace) {
  append(0xE002, {1});
  const int64_t end = undo_journal_end();
  Stream* stream = begin_undo_record(0xE002);
  ASSERT_NE(stream, nullptr);
  const uint8_t junk[3] = {7, 7, 7};
  write_records(junk, 1, sizeof junk, stream);
  abandon_undo_record();
  // Abandoning moves the end back to where the record began, even though junk bytes already went
  // to the stream.
  EXPECT_EQ(undo_journal_end(), end);

  // A record begun while another is open abandons both.
  ASSERT_NE(begin_undo_record(0xE002), nullptr);
  // The refused begin takes the outer record down as well, which is why the end_undo_record() that
  // follows finds nothing open and reports it.
  EXPECT_EQ(begin_undo_record(0xE002), nullptr);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(end_undo_record(), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  append(0x8000, {2});
  const std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  // The next record starts exactly where the abandoned ones did, at offset 7 after the first
  // record's 2+1+4 bytes.
  EXPECT_EQ(records[0].start, end);
  EXPECT_EQ(body(records[0]), std::vector<uint8_t>{2});
}

TEST_F(UndoJournalTest, TruncateDropsTheNewestRecordsAndDiscardEmptiesTheJournal) {
  append(0xE002, {1});
  append(0xE002, {2, 2});
  std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  // The records span 0 to 7 and 7 to 15, so truncating to 7 leaves the first one whole. Truncating
  // to a place past the end is reported and changes nothing.
  undo_journal_truncate(records[0].start);
  EXPECT_EQ(walk().size(), 1u);
  undo_journal_truncate(undo_journal_end() + 1);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(walk().size(), 1u);

  discard_undo_journal();
  EXPECT_EQ(undo_journal_end(), 0);
  UndoJournalRecord record;
  // An empty journal is the normal end of a walk, not a stream error, and its next record starts
  // at 0 again.
  EXPECT_EQ(undo_journal_record_before(0, &record), StatusEndOfList);
  append(0x8000, {3});
  records = walk();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].start, 0);
}

TEST_F(UndoJournalTest, ADamagedBackPointerIsRefused) {
  append(0xE002, {1, 2});
  append(0xE002, {3});
  const std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  // Point the newest record's back pointer past its own end, then at a place without a tag.
  Stream* stream = undo_journal_seek_body(records[0]);
  ASSERT_NE(stream, nullptr);
  const struct {
    uint8_t pointer[4];
  } damages[] = {{{0xFF, 0xFF, 0xFF, 0x7F}}, {{0x01, 0, 0, 0}}};
  UndoJournalRecord record;
  for (const auto& damage : damages) {
    // The records span 0 to 8 and 8 to 15, so the pointer to overwrite is at 11. It normally holds
    // the record's own start, 8; the damaged values are 0x7FFFFFFF and 1, the latter inside the
    // first record.
    ASSERT_EQ(stream_seek(stream, records[0].end - kUndoRecordTrailerSize, 0), 0);
    ASSERT_EQ(write_records(damage.pointer, 1, 4, stream), 4u);
    EXPECT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusStreamError);
  }
  // An end that is not a record end is refused as well.
  EXPECT_EQ(undo_journal_record_before(undo_journal_end() + 4, &record), StatusStreamError);
}

TEST_F(UndoJournalTest, BeforeImageWithoutDataAddressIsAnAssertion) {
  // A size above zero needs an address. The call is reported and returns 0, its value for nothing
  // recorded; -1 means the record was written.
  EXPECT_EQ(record_undo(0, nullptr, 4, 0), 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(undo_journal_end(), 0);
  // A mark carries no data.
  EXPECT_EQ(record_undo(kUndoViewFlag, nullptr, 0, 0), -1);
  EXPECT_EQ(walk().size(), 1u);
}

// ---- The core's records -------------------------------------------------------------------------

std::string g_printed;
void capture_output(const char* text) { g_printed += text; }
uint32_t g_modified = 0;
// The bits pile up over a test, so a check sees every kind marked since g_modified was last set to
// 0.
void note_modified(uint32_t kinds) { g_modified |= kinds; }

class CoreJournalTest : public UndoJournalTest {
 protected:
  // The captured text and bits are globals that outlive a test, so they are cleared before the
  // sink and the hook that fill them are installed.
  void SetUp() override {
    UndoJournalTest::SetUp();
    g_printed.clear();
    g_modified = 0;
    previous_sink_ = set_output_sink(capture_output);
    UndoJournalHooks hooks;
    hooks.mark_modified = note_modified;
    set_undo_journal_hooks(hooks);
  }
  void TearDown() override {
    set_output_sink(previous_sink_);
    // The full-disk test arms a write fault; clearing it before the base TearDown keeps it out of
    // later file calls and the next test.
    set_file_call_fault(kFileCallAny, 0, 0);
    UndoJournalTest::TearDown();
  }
  static std::vector<uint16_t> tags() {
    std::vector<uint16_t> out;
    // Inserting at the front turns the walk round, so the tags come out in the order they were
    // written.
    for (const UndoJournalRecord& r : walk()) out.insert(out.begin(), r.tag);
    return out;
  }
  static std::vector<uint8_t> journal_bytes() {
    std::vector<uint8_t> bytes(static_cast<size_t>(undo_journal_end()));
    UndoJournalRecord first;
    std::vector<UndoJournalRecord> records = walk();
    if (records.empty()) return {};
    first = records.back();
    Stream* stream = undo_journal_seek_body(first);
    EXPECT_NE(stream, nullptr);
    // The stream can be had only through a record, positioned behind its tag, so it is moved back
    // to 0 to take in the first tag as well. That is also why an empty journal returns early.
    EXPECT_EQ(stream_seek(stream, 0, 0), 0);
    EXPECT_EQ(read_records(bytes.data(), 1, bytes.size(), stream), bytes.size());
    return bytes;
  }
  OutputSink previous_sink_ = nullptr;
};

// A walk back writes into these variables, so they have static storage and keep their place for as
// long as the journal knows them.
int16_t g_snap = 0;
double g_scale = 1.0;
int32_t g_limits[4] = {};

TEST_F(CoreJournalTest, ACommandLeavesItsMarksAndBeforeImagesAndWalkingBackRestoresThem) {
  set_undo_mode(2);
  g_snap = 1;
  g_scale = 2.5;
  record_undo_command(1, "SNAP");
  EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 1), -1);
  g_snap = 2;
  EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 1), -1);  // the same variable again
  g_snap = 3;
  EXPECT_EQ(record_undo(0x0100, &g_scale, sizeof g_scale, 0), -1);
  g_scale = 7.0;
  record_undo_command(0, nullptr);
  // The two records of g_snap pass 1 as last argument and mark the drawing modified with bit 4;
  // the record of g_scale passes 0 and adds no bit.
  EXPECT_EQ(g_modified, 4u);
  // Three images but two variables: recording g_snap again reuses its id.
  EXPECT_EQ(undo_variable_count(), 2);
  EXPECT_EQ(tags(), (std::vector<uint16_t>{kUndoCommandBeginMark, kUndoBeforeImageTag, kUndoBeforeImageTag,
                                           0x0100 | kUndoBeforeImageTag, kUndoCommandNameMark}));
  // The name record: length with the terminator, then the name.
  const std::vector<UndoJournalRecord> records = walk();
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{5, 0, 'S', 'N', 'A', 'P', 0}));
  // Starts at -1 so that the 0 checked below must have been written by the walk.
  int refused = -1;
  EXPECT_EQ(undo_journal_walk_back(0, &refused), StatusOk);
  EXPECT_EQ(refused, 0);
  // Undoing newest first puts back 2.5 in g_scale, then 2 and finally 1 in g_snap. The walk also
  // cuts off what it has replayed, so the journal ends at 0.
  EXPECT_EQ(g_snap, 1);  // the oldest image is put back last
  EXPECT_EQ(g_scale, 2.5);
  EXPECT_EQ(undo_journal_end(), 0);
}

uint8_t g_blocks[40][300];

// Many before-images of different sizes, walked back partly, written over and walked back to
// the start: the walk reads across many stretches of the file, and what it read before the
// newer records were written must not be taken for them.
TEST_F(CoreJournalTest, AWalkAfterNewRecordsOverTheWalkedPartRestoresTheNewestImages) {
  set_undo_mode(2);
  std::vector<std::vector<uint8_t>> states;  // the blocks before each record
  auto snapshot = [] {
    return std::vector<uint8_t>(&g_blocks[0][0], &g_blocks[0][0] + sizeof g_blocks);
  };
  for (auto& block : g_blocks) std::memset(block, 0, sizeof block);
  auto change = [&](int i, uint8_t value) {
    const int b = i % 40;
    // Sizes run through 1 to 300, so they never exceed a block: i = 1 gives 38 and i = 9 gives 34.
    const auto size = static_cast<uint16_t>(1 + (i * 37) % 300);
    // The state is kept and the image recorded before the block changes, so states[i] is what
    // undoing record i must bring back.
    states.push_back(snapshot());
    ASSERT_EQ(record_undo(0, g_blocks[b], size, 0), -1);
    std::memset(g_blocks[b], value, size);
  };
  for (int i = 0; i < 3000; ++i) change(i, static_cast<uint8_t>(i));
  // The sizes sum to 451500 bytes and each record adds 12 for tag, header and back pointer, 487500
  // in all.
  ASSERT_GT(undo_journal_end(), 300 * 1024);
  // Walk back to the middle: the state before record 1500.
  std::vector<int64_t> ends;
  // ends[i] is the start of record i, oldest first, and so the place to walk back to for
  // states[i].
  for (const UndoJournalRecord& r : walk()) ends.insert(ends.begin(), r.start);
  ASSERT_EQ(ends.size(), 3000u);
  EXPECT_EQ(undo_journal_walk_back(ends[1500], nullptr), StatusOk);
  EXPECT_TRUE(snapshot() == states[1500]);
  // Records 1500 to 2999 are gone from the journal. Dropping their states keeps the indexes in
  // step: the next change() is record 1500 again.
  states.resize(1500);
  // A few new records over the bytes the walk has just read, then back to the very start.
  for (int i = 0; i < 5; ++i) change(i * 7 + 3, static_cast<uint8_t>(0xA0 + i));
  const std::vector<uint8_t> newest = snapshot();
  ends.clear();
  for (const UndoJournalRecord& r : walk()) ends.insert(ends.begin(), r.start);
  ASSERT_EQ(ends.size(), 1505u);
  // Undoes the three newest records, 1502 to 1504, and leaves 1500 and 1501 in place. The
  // comparison with newest shows that the walk did change something.
  EXPECT_EQ(undo_journal_walk_back(ends[1502], nullptr), StatusOk);
  EXPECT_TRUE(snapshot() == states[1502]);
  EXPECT_FALSE(snapshot() == newest);
  EXPECT_EQ(undo_journal_walk_back(0, nullptr), StatusOk);
  EXPECT_TRUE(snapshot() == states[0]);
}

TEST_F(CoreJournalTest, ModeOneKeepsOnlyTheRunningCommand) {
  set_undo_mode(1);
  int64_t first_size = 0;
  for (int command = 0; command < 3; ++command) {
    record_undo_command(0, nullptr);
    record_undo_command(1, "LIMITS");
    for (int i = 0; i < 4; ++i) record_undo(0, &g_limits[i], sizeof g_limits[i], 0);
    record_undo_command(0, nullptr);
    if (command == 0) first_size = undo_journal_end();
    // Each command writes the same six records: the begin mark, four images and the name. An
    // unchanged size therefore means that the earlier command has gone.
    EXPECT_EQ(undo_journal_end(), first_size) << command;
    EXPECT_EQ(tags().front(), kUndoCommandBeginMark) << command;
    EXPECT_EQ(tags().size(), 6u) << command;
  }
  // In mode 2 the commands follow each other.
  set_undo_mode(2);
  record_undo_command(1, "LIMITS");
  record_undo(0, &g_limits[0], sizeof g_limits[0], 0);
  record_undo_command(0, nullptr);
  // A command with one image is shorter than one with four, so the end can pass first_size only if
  // the earlier records were kept.
  EXPECT_GT(undo_journal_end(), first_size);
}

TEST_F(CoreJournalTest, OffOrSuspendedRecordsNothingButStillMarksTheDrawingModified) {
  for (int16_t mode : {int16_t{0}, int16_t{-2}}) {
    set_undo_mode(mode);
    g_modified = 0;
    EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 1), 0) << mode;
    record_undo_mark(0x40);
    // Bit 4 comes from record_undo() with 1 as last argument, bit 2 from record_undo_mark().
    EXPECT_EQ(g_modified, 4u | 2u) << mode;
    EXPECT_EQ(undo_journal_end(), 0) << mode;
  }
  // The end of a command turns a suspended journal on again.
  reset_undo_journal();
  // The loop left mode -2 behind and resetting the journal keeps it. Ending a command then flips
  // the sign, giving 2.
  EXPECT_EQ(get_undo_mode(), -2);
  record_undo_command(0, nullptr);
  EXPECT_EQ(get_undo_mode(), 2);
  EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
}

TEST_F(CoreJournalTest, ALongCommandNameIsCutAndEntityMarksNameTheHandle) {
  set_undo_mode(2);
  record_undo_command(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  g_current_entity.type = 20;  // a vertex: a sub-entity
  for (int i = 0; i < 8; ++i) g_current_entity.handle[i] = static_cast<uint8_t>(0x10 + i);
  record_undo_entity(0x40);
  record_undo_command(0, nullptr);
  const std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 3u);
  // 0x0400 is added by the call itself to the flag 0x40 passed in. The body is the bare eight-byte
  // handle, without a size.
  EXPECT_EQ(records[1].tag, 0x0440);
  EXPECT_EQ(body(records[1]), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
  std::vector<uint8_t> name = body(records[0]);
  // The stored length counts the terminator: 20 bytes hold 19 letters, A to S, behind the two-byte
  // length.
  ASSERT_EQ(name.size(), 2u + 20u);
  EXPECT_EQ(name[0], 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data() + 2)), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(g_modified, 1u);
  // A flag no caller may pass is an assertion; the mark is written without it.
  record_undo_entity(0x0008);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(walk().front().tag, 0x0400);
}

TEST_F(CoreJournalTest, AViewportFieldIsRestoredIntoTheViewportMadeAgain) {
  ViewportRecord* const saved_list = g_viewport_list;
  auto* view = new ViewportRecord{};
  view->view_number = 5;
  view->snap_on = 1;
  view->next_viewport = nullptr;
  g_viewport_list = view;
  set_undo_mode(2);
  EXPECT_EQ(record_undo(0, &view->snap_on, sizeof view->snap_on, 0), -1);
  const std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, kUndoBeforeImageTag | kUndoViewportAddress);
  const auto offset = static_cast<uint16_t>(reinterpret_cast<uint8_t*>(&view->snap_on) - reinterpret_cast<uint8_t*>(view));
  // A viewport's image names the view number, 5, and the field's offset in the record, then size 2
  // and value 1, two bytes each. No address is kept, so the image survives the record being freed.
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{5, 0, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                                    2, 0, 1, 0}));
  EXPECT_EQ(undo_variable_count(), 0);  // nothing of the viewport went into the variable table
  delete view;
  // The viewport is freed and made again, somewhere else in memory.
  auto* other = new ViewportRecord{};
  other->view_number = 4;
  auto* again = new ViewportRecord{};
  again->view_number = 5;
  again->snap_on = 0;
  // Viewport 4 stands first in the list, so the walk must find its target by number; taking the
  // head would change the wrong snap_on.
  other->next_viewport = again;
  again->next_viewport = nullptr;
  g_viewport_list = other;
  EXPECT_EQ(undo_journal_walk_back(0, nullptr), StatusOk);
  EXPECT_EQ(again->snap_on, 1);
  EXPECT_EQ(other->snap_on, 0);
  // The global list is put back before the records are deleted, so it does not end up naming freed
  // memory.
  g_viewport_list = saved_list;
  delete again;
  delete other;
}

TEST_F(CoreJournalTest, TheJournalFileIsPrivate) {
  set_undo_mode(2);
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  Stream* stream = undo_journal_seek_body(walk().front());
  ASSERT_NE(stream, nullptr);
  char name[300] = {};
  stream_file_name(stream, name, sizeof name);
  const std::string path = name;
  ASSERT_NE(private_work_dir(), nullptr);
  // Searching from position 0 makes this a starts-with test, and the added slash keeps out a
  // neighbouring directory whose name merely begins the same.
  EXPECT_EQ(path.rfind(std::string(private_work_dir()) + "/", 0), 0u) << path;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the file's place would fail the
  // regular-file check.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CoreJournalTest, AFullDiskSwitchesUndoOffWithAWarningAndTheSessionGoesOn) {
  set_undo_mode(2);
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  // Enough records that the stream's buffer must reach the file.
  static uint8_t block[1000];
  int written = 0;
  // Each record takes 1012 bytes, so the loop offers about a million at most. It stops as soon as
  // the failed write switches recording off.
  for (int i = 0; i < 1000 && undo_journal_recording(); ++i) written += record_undo(0, block, sizeof block, 0) ? 1 : 0;
  EXPECT_FALSE(undo_journal_recording());
  EXPECT_EQ(undo_journal_write_failed(), 1);
  EXPECT_EQ(get_undo_mode(), 0);
  EXPECT_NE(g_printed.find(lookup_message(699, 1)), std::string::npos) << g_printed;
  EXPECT_EQ(undo_journal_end(), 0);
  // Nothing more is recorded, and nothing fails for it.
  EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), 0);
  EXPECT_EQ(begin_undo_record(0xE002), nullptr);
  // Switching undo on again starts a fresh journal.
  set_undo_mode(2);
  EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  EXPECT_EQ(walk().size(), 1u);
}

TEST_F(CoreJournalTest, ADamagedJournalReplaysNothingItCannotVerify) {
  set_undo_mode(2);
  g_snap = 11;
  g_scale = 4.0;
  record_undo(0, &g_snap, sizeof g_snap, 0);
  record_undo(0, &g_scale, sizeof g_scale, 0);
  const std::vector<uint8_t> good = journal_bytes();
  // Layout: [0] tag 2, id 1, size 2, 2 bytes, BP 0 (14 bytes); [14] tag 2, id 2, size 8, 8 bytes, BP 14.
  ASSERT_EQ(good.size(), 14u + 20u);
  struct Case {
    const char* what;
    size_t at;     // byte changed (or the new length when cut)
    uint8_t value;
    bool cut;
    Status status;
    int16_t snap;  // after the walk
    double scale;
  };
  // In the second record the id is at 16, the size at 20 and the back pointer at 30. Id 2 in the
  // first record names g_scale, 8 bytes, while the record holds 2, so it is refused. The first
  // record's body is 4+2+2 = 8 bytes, just the length of a handle, which is why tag 0 passes for
  // an entity mark and tag 1 does not.
  const Case cases[] = {
      {"intact", 34, 0, true, StatusOk, 11, 4.0},
      {"cut by one byte", 33, 0, true, StatusStreamError, 22, 8.0},
      {"cut inside the first record", 10, 0, true, StatusStreamError, 22, 8.0},
      {"last back pointer flipped", 30, 0x0F, false, StatusStreamError, 22, 8.0},
      {"last size flipped", 20, 9, false, StatusStreamError, 22, 8.0},
      {"last id names nothing", 16, 0x77, false, StatusNoObject, 11, 8.0},
      {"first id names the other variable", 2, 2, false, StatusNoObject, 22, 4.0},
      // Its body happens to frame an entity mark, which restores nothing.
      {"first tag turned into an entity mark", 0, 0x00, false, StatusOk, 22, 4.0},
      {"first tag turned into a plain mark", 0, 0x01, false, StatusStreamError, 22, 4.0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.cut) bytes.resize(c.at);
    else bytes[c.at] = c.value;
    // Loading accepts damaged bytes too; the damage comes to light in the walk. Ids 1 and 2 still
    // name g_snap and g_scale.
    ASSERT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk) << c.what;
    // Neither image holds 22 or 8.0, so a variable that the walk did not restore shows it.
    g_snap = 22;
    g_scale = 8.0;
    int refused = 0;
    EXPECT_EQ(undo_journal_walk_back(0, &refused), c.status) << c.what;
    // A record whose variable does not match is counted and skipped, and the walk goes on to older
    // ones. A framing error stops the walk and is not counted; what newer records restored by then
    // stays, as in the last case.
    EXPECT_EQ(refused, c.status == StatusNoObject ? 1 : 0) << c.what;
    EXPECT_EQ(g_snap, c.snap) << c.what;
    EXPECT_EQ(g_scale, c.scale) << c.what;
  }
}

}  // namespace
}  // namespace tracery
