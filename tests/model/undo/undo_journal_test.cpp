#include "model/undo/undo_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/entity_record.h"
#include "platform/file_streams.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/object_memory.h"
#include "platform/path_services.h"
#include "platform/work_dir.h"

#include "support/tracery_test.h"

namespace tracery {
namespace {

class UndoJournalTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    set_undo_journal_recording(1);
  }
  void TearDown() override {
    reset_undo_journal_state();
    TraceryTest::TearDown();
  }
  static void append(uint16_t tag, const std::vector<uint8_t>& body) {
    Stream* stream = begin_undo_record(tag);
    ASSERT_NE(stream, nullptr);
    if (!body.empty()) {
      ASSERT_EQ(write_records(body.data(), 1, body.size(), stream), body.size());
    }
    ASSERT_EQ(end_undo_record(), StatusOk);
  }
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
  const std::vector<uint8_t> bytes = body(records[0]);
  ASSERT_EQ(bytes.size(), kUndoBeforeImageHeaderSize + sizeof image);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), (std::vector<uint8_t>{1, 0, 0, 0, 5, 0}));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 6, image, sizeof image));
}

TEST_F(UndoJournalTest, NothingIsWrittenWhileTheJournalDoesNotRecord) {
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
  EXPECT_EQ(undo_journal_end(), end);

  // A record begun while another is open abandons both.
  ASSERT_NE(begin_undo_record(0xE002), nullptr);
  EXPECT_EQ(begin_undo_record(0xE002), nullptr);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(end_undo_record(), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  append(0x8000, {2});
  const std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].start, end);
  EXPECT_EQ(body(records[0]), std::vector<uint8_t>{2});
}

TEST_F(UndoJournalTest, TruncateDropsTheNewestRecordsAndDiscardEmptiesTheJournal) {
  append(0xE002, {1});
  append(0xE002, {2, 2});
  std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  undo_journal_truncate(records[0].start);
  EXPECT_EQ(walk().size(), 1u);
  undo_journal_truncate(undo_journal_end() + 1);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(walk().size(), 1u);

  discard_undo_journal();
  EXPECT_EQ(undo_journal_end(), 0);
  UndoJournalRecord record;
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
    ASSERT_EQ(stream_seek(stream, records[0].end - kUndoRecordTrailerSize, 0), 0);
    ASSERT_EQ(write_records(damage.pointer, 1, 4, stream), 4u);
    EXPECT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusStreamError);
  }
  // An end that is not a record end is refused as well.
  EXPECT_EQ(undo_journal_record_before(undo_journal_end() + 4, &record), StatusStreamError);
}

TEST_F(UndoJournalTest, BeforeImageWithoutDataAddressIsAnAssertion) {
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
void note_modified(uint32_t kinds) { g_modified |= kinds; }

class CoreJournalTest : public UndoJournalTest {
 protected:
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
    set_file_call_fault(kFileCallAny, 0, 0);
    UndoJournalTest::TearDown();
  }
  static std::vector<uint16_t> tags() {
    std::vector<uint16_t> out;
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
    EXPECT_EQ(stream_seek(stream, 0, 0), 0);
    EXPECT_EQ(read_records(bytes.data(), 1, bytes.size(), stream), bytes.size());
    return bytes;
  }
  OutputSink previous_sink_ = nullptr;
};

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
  EXPECT_EQ(g_modified, 4u);
  EXPECT_EQ(undo_variable_count(), 2);
  EXPECT_EQ(tags(), (std::vector<uint16_t>{kUndoCommandBeginMark, kUndoBeforeImageTag, kUndoBeforeImageTag,
                                           0x0100 | kUndoBeforeImageTag, kUndoCommandNameMark}));
  // The name record: length with the terminator, then the name.
  const std::vector<UndoJournalRecord> records = walk();
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{5, 0, 'S', 'N', 'A', 'P', 0}));
  int refused = -1;
  EXPECT_EQ(undo_journal_walk_back(0, &refused), StatusOk);
  EXPECT_EQ(refused, 0);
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
    const auto size = static_cast<uint16_t>(1 + (i * 37) % 300);
    states.push_back(snapshot());
    ASSERT_EQ(record_undo(0, g_blocks[b], size, 0), -1);
    std::memset(g_blocks[b], value, size);
  };
  for (int i = 0; i < 3000; ++i) change(i, static_cast<uint8_t>(i));
  ASSERT_GT(undo_journal_end(), 300 * 1024);
  // Walk back to the middle: the state before record 1500.
  std::vector<int64_t> ends;
  for (const UndoJournalRecord& r : walk()) ends.insert(ends.begin(), r.start);
  ASSERT_EQ(ends.size(), 3000u);
  EXPECT_EQ(undo_journal_walk_back(ends[1500], nullptr), StatusOk);
  EXPECT_TRUE(snapshot() == states[1500]);
  states.resize(1500);
  // A few new records over the bytes the walk has just read, then back to the very start.
  for (int i = 0; i < 5; ++i) change(i * 7 + 3, static_cast<uint8_t>(0xA0 + i));
  const std::vector<uint8_t> newest = snapshot();
  ends.clear();
  for (const UndoJournalRecord& r : walk()) ends.insert(ends.begin(), r.start);
  ASSERT_EQ(ends.size(), 1505u);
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
    EXPECT_EQ(undo_journal_end(), first_size) << command;
    EXPECT_EQ(tags().front(), kUndoCommandBeginMark) << command;
    EXPECT_EQ(tags().size(), 6u) << command;
    // The file on disk holds that one command, not the ones before it.
    Stream* stream = undo_journal_seek_body(walk().front());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream_flush(stream), 0);
    char name[300] = {};
    stream_file_name(stream, name, sizeof name);
    struct stat st {};
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_EQ(static_cast<int64_t>(st.st_size), first_size) << command;
  }
  // In mode 2 the commands follow each other.
  set_undo_mode(2);
  record_undo_command(1, "LIMITS");
  record_undo(0, &g_limits[0], sizeof g_limits[0], 0);
  record_undo_command(0, nullptr);
  EXPECT_GT(undo_journal_end(), first_size);
}

TEST_F(CoreJournalTest, OffOrSuspendedRecordsNothingButStillMarksTheDrawingModified) {
  for (int16_t mode : {int16_t{0}, int16_t{-2}}) {
    set_undo_mode(mode);
    g_modified = 0;
    EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 1), 0) << mode;
    record_undo_mark(0x40);
    EXPECT_EQ(g_modified, 4u | 2u) << mode;
    EXPECT_EQ(undo_journal_end(), 0) << mode;
  }
  // The end of a command turns a suspended journal on again.
  reset_undo_journal();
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
  EXPECT_EQ(records[1].tag, 0x0440);
  EXPECT_EQ(body(records[1]), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
  std::vector<uint8_t> name = body(records[0]);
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
  other->next_viewport = again;
  again->next_viewport = nullptr;
  g_viewport_list = other;
  EXPECT_EQ(undo_journal_walk_back(0, nullptr), StatusOk);
  EXPECT_EQ(again->snap_on, 1);
  EXPECT_EQ(other->snap_on, 0);
  g_viewport_list = saved_list;
  delete again;
  delete other;
}

// Viewports made and freed by the test, linked into g_viewport_list in the order given.
class ViewportJournalTest : public CoreJournalTest {
 protected:
  void TearDown() override {
    g_viewport_list = nullptr;
    free_views();
    CoreJournalTest::TearDown();
  }
  void free_views() {
    for (auto& v : views_) delete[] v->layer_bits;
    views_.clear();
  }
  // Frees the test's viewports and makes new ones with the numbers (new addresses).
  std::vector<ViewportRecord*> make_views(std::initializer_list<int16_t> numbers) {
    g_viewport_list = nullptr;
    free_views();
    std::vector<std::unique_ptr<ViewportRecord>> made;
    for (int16_t n : numbers) {
      made.push_back(std::make_unique<ViewportRecord>());
      made.back()->view_number = n;
    }
    for (size_t i = 0; i < made.size(); ++i)
      made[i]->next_viewport = i + 1 < made.size() ? made[i + 1].get() : nullptr;
    views_ = std::move(made);
    g_viewport_list = views_.empty() ? nullptr : views_.front().get();
    std::vector<ViewportRecord*> out;
    for (auto& v : views_) out.push_back(v.get());
    return out;
  }
  static uint16_t offset_of(const ViewportRecord* view, const void* field) {
    return static_cast<uint16_t>(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(view));
  }
  std::vector<std::unique_ptr<ViewportRecord>> views_;
};

ViewportRecord* g_pointer_to_view = nullptr;

TEST_F(ViewportJournalTest, APointerIntoAViewportIsRestoredIntoTheViewportMadeAgain) {
  std::vector<ViewportRecord*> views = make_views({1, 3});
  set_undo_mode(2);
  g_pointer_to_view = views[1];
  ASSERT_EQ(record_undo(kUndoViewportPointer, &g_pointer_to_view, sizeof g_pointer_to_view, 1), -1);
  g_pointer_to_view = views[0];
  ASSERT_EQ(record_undo(kUndoViewportPointer, &g_pointer_to_view, sizeof g_pointer_to_view, 1), -1);
  g_pointer_to_view = nullptr;
  // A null pointer is written in the plain form.
  ASSERT_EQ(record_undo(kUndoViewportPointer, &g_pointer_to_view, sizeof g_pointer_to_view, 1), -1);
  std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].tag, kUndoBeforeImageTag | kUndoViewportPointer);
  // The variable's id, then the target's viewport number and offset: no address.
  EXPECT_EQ(body(records[2]), (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(body(records[1]), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(records[0].tag, kUndoBeforeImageTag);
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(undo_variable_count(), 1);

  // The viewports are freed and made again elsewhere, in another order.
  g_pointer_to_view = reinterpret_cast<ViewportRecord*>(&g_snap);  // garbage that the undo replaces
  views = make_views({3, 1});
  ASSERT_EQ(restore_undo_before_image(records[0]), StatusOk);
  EXPECT_EQ(g_pointer_to_view, nullptr);
  ASSERT_EQ(restore_undo_before_image(records[1]), StatusOk);
  EXPECT_EQ(g_pointer_to_view, views[1]);
  ASSERT_EQ(restore_undo_before_image(records[2], 1), StatusOk);
  EXPECT_EQ(g_pointer_to_view, views[0]);
  // The inverse written while restoring is of the pointer form again.
  records = walk();
  EXPECT_EQ(records[0].tag, kUndoBeforeImageTag | kUndoViewportPointer);
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));

  // With no viewport of that number the pointer is left alone.
  views = make_views({1});
  g_pointer_to_view = views[0];
  EXPECT_EQ(restore_undo_before_image(records[3]), StatusNoObject);
  EXPECT_EQ(g_pointer_to_view, views[0]);
}

TEST_F(ViewportJournalTest, OnlyTheSettingsOfAViewportRecordAreRecorded) {
  std::vector<ViewportRecord*> views = make_views({2});
  ViewportRecord* view = views[0];
  set_undo_mode(2);
  const int64_t empty = undo_journal_end();
  // Links, streams, buffers and ranges leaving the record: refused, nothing written.
  const struct {
    const char* what;
    const void* address;
    uint16_t size;
  } refused[] = {
      {"list link", &view->next_viewport, sizeof view->next_viewport},
      {"layer bits pointer", &view->layer_bits, sizeof view->layer_bits},
      {"display buffer", view->display_file.buffer, 16},
      {"past the record's end", reinterpret_cast<uint8_t*>(view) + sizeof(ViewportRecord) - 2, 8},
      {"a field and the next", &view->snap_on, 4 + sizeof view->snap_on},
      {"half of a field with a range of values", &view->previous_view_count, 1},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(record_undo(0, r.address, r.size, 0), 0) << r.what;
    expectReports(ReportKind::Assertion, 1);
    EXPECT_EQ(undo_journal_end(), empty) << r.what;
  }
  // A pointer that points neither into a viewport record nor at null.
  g_pointer_to_view = reinterpret_cast<ViewportRecord*>(&g_snap);
  EXPECT_EQ(record_undo(kUndoViewportPointer, &g_pointer_to_view, sizeof g_pointer_to_view, 0), 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(undo_journal_end(), empty);
  EXPECT_EQ(undo_variable_count(), 0);
  // One element of an array field and a whole field are accepted.
  EXPECT_EQ(record_undo(0, &view->snap_spacing[1], sizeof view->snap_spacing[1], 0), -1);
  EXPECT_EQ(record_undo(0, &view->view_centre, sizeof view->view_centre, 0), -1);
  EXPECT_EQ(walk().size(), 2u);
}

TEST_F(ViewportJournalTest, ADamagedViewportRecordIsRefusedWithItsReport) {
  std::vector<ViewportRecord*> views = make_views({4});
  ViewportRecord* view = views[0];
  set_undo_mode(2);
  view->previous_view_count = 3;
  view->grid_spacing[0] = 2.5;
  ASSERT_EQ(record_undo(0, &view->previous_view_count, 2, 0), -1);
  ASSERT_EQ(record_undo(0, &view->grid_spacing[0], 8, 0), -1);
  g_pointer_to_view = view;
  ASSERT_EQ(record_undo(kUndoViewportPointer, &g_pointer_to_view, sizeof g_pointer_to_view, 0), -1);
  const std::vector<uint8_t> good = journal_bytes();
  const auto link_at = offset_of(view, &view->next_viewport);
  // [0] count: tag, number 4, offset, size 2, value, BP (14 bytes); [14] spacing: tag, number,
  // offset, size 8, value, BP (20 bytes); [34] pointer: tag, id 1, number 4, offset 0, BP.
  ASSERT_EQ(good.size(), 14u + 20u + 14u);
  struct Change {
    size_t at;
    uint8_t value;
  };
  struct Case {
    const char* what;
    std::vector<Change> changes;
    Status status;  // of restoring the record changed
    size_t record;  // index from the newest
  };
  const Case cases[] = {
      {"intact count", {}, StatusOk, 2},
      {"intact pointer", {}, StatusOk, 0},
      {"count of a viewport that is gone", {{2, 9}}, StatusNoObject, 2},
      {"count moved onto the list link", {{4, static_cast<uint8_t>(link_at)}, {5, static_cast<uint8_t>(link_at >> 8)}},
       StatusNoObject, 2},
      {"count offset past the record", {{4, 0xFF}, {5, 0xFF}}, StatusNoObject, 2},
      {"count out of its range", {{8, 11}}, StatusStreamError, 2},
      {"count negative", {{8, 0xFF}, {9, 0xFF}}, StatusStreamError, 2},
      {"spacing size cut with the record", {{20, 4}}, StatusStreamError, 1},
      {"pointer to a viewport that is gone", {{40, 7}}, StatusNoObject, 0},
      {"pointer into the display buffer",
       {{42, static_cast<uint8_t>(offset_of(view, view->display_file.buffer))},
        {43, static_cast<uint8_t>(offset_of(view, view->display_file.buffer) >> 8)}},
       StatusNoObject, 0},
      {"pointer form naming the count's field", {{35, 0x0C}}, StatusStreamError, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    for (const Change& change : c.changes) bytes[change.at] = change.value;
    ASSERT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk) << c.what;
    const std::vector<UndoJournalRecord> records = walk();
    ASSERT_EQ(records.size(), 3u) << c.what;
    view->previous_view_count = 7;
    view->grid_spacing[0] = 9.0;
    g_pointer_to_view = nullptr;
    EXPECT_EQ(restore_undo_before_image(records[c.record]), c.status) << c.what;
    const bool restored = c.status == StatusOk;
    if (c.record == 2) {
      EXPECT_EQ(view->previous_view_count, restored ? 3 : 7) << c.what;
    } else if (c.record == 1) {
      EXPECT_EQ(view->grid_spacing[0], 9.0) << c.what;
    } else {
      EXPECT_EQ(g_pointer_to_view, restored ? view : nullptr) << c.what;
    }
  }
  // A plain record over a pointer variable holds only null.
  std::vector<uint8_t> raw = {0x02, 0x00, 1, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  ASSERT_EQ(load_undo_journal_bytes(raw.data(), raw.size()), StatusOk);
  g_pointer_to_view = view;
  EXPECT_EQ(restore_undo_before_image(walk().front()), StatusStreamError);
  EXPECT_EQ(g_pointer_to_view, view);
}

std::vector<int16_t> list_numbers() {
  std::vector<int16_t> out;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) out.push_back(v->view_number);
  return out;
}

TEST_F(ViewportJournalTest, TheViewportListIsPutBackInItsRecordedOrder) {
  std::vector<ViewportRecord*> views = make_views({1, 2, 3});
  set_undo_mode(2);
  g_modified = 0;
  record_undo_view_list(0x40);
  EXPECT_EQ(g_modified, 8u);
  std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, 0x40 | kUndoViewListTag);
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{3, 0, 1, 0, 2, 0, 3, 0}));
  // A command puts viewport 3 first.
  views[2]->next_viewport = views[0];
  views[1]->next_viewport = nullptr;
  g_viewport_list = views[2];
  g_current_viewport = views[1];
  ASSERT_EQ(restore_undo_view_list(records[0], 1), StatusOk);
  EXPECT_EQ(list_numbers(), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(g_current_viewport, views[0]);
  // The inverse holds the order the undo replaced.
  records = walk();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{3, 0, 3, 0, 1, 0, 2, 0}));

  // Damaged or foreign lists change nothing.
  const struct {
    const char* what;
    std::vector<uint8_t> body;
    Status status;
  } cases[] = {
      {"no viewport", {0, 0}, StatusStreamError},
      {"count beyond the numbers", {4, 0, 1, 0, 2, 0, 3, 0}, StatusStreamError},
      {"count short of the numbers", {2, 0, 1, 0, 2, 0, 3, 0}, StatusStreamError},
      {"a number not in the list", {3, 0, 1, 0, 2, 0, 9, 0}, StatusNoObject},
      {"a number twice", {3, 0, 1, 0, 2, 0, 1, 0}, StatusNoObject},
      {"fewer viewports than the list", {2, 0, 2, 0, 1, 0}, StatusNoObject},
      {"the list reversed", {3, 0, 3, 0, 2, 0, 1, 0}, StatusOk},
  };
  for (const auto& c : cases) {
    make_views({1, 2, 3});
    std::vector<uint8_t> bytes = {0x02, 0xC0};
    bytes.insert(bytes.end(), c.body.begin(), c.body.end());
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    ASSERT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk) << c.what;
    EXPECT_EQ(restore_undo_view_list(walk().front(), 0), c.status) << c.what;
    EXPECT_EQ(list_numbers(), c.status == StatusOk ? (std::vector<int16_t>{3, 2, 1}) : (std::vector<int16_t>{1, 2, 3}))
        << c.what;
  }
}

TEST_F(ViewportJournalTest, AViewportsLayerBitsArePutBackIntoTheViewportOfThatNumber) {
  std::vector<ViewportRecord*> views = make_views({1, 2});
  views[1]->layer_bits = new uint8_t[2]{0x05, 0x80};
  views[1]->layer_bits_count = 2;
  g_current_viewport = views[1];
  set_undo_mode(2);
  record_undo_viewport_data(0);
  g_current_viewport = views[0];  // no bits: a count of 0
  record_undo_viewport_data(0);
  std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].tag, kUndoViewportDataTag);
  EXPECT_EQ(body(records[1]), (std::vector<uint8_t>{2, 0, 2, 0, 0x05, 0x80}));
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{1, 0, 0, 0}));
  // The viewports are made again; viewport 2 now leaves out other layers, 1 some.
  views = make_views({2, 1});
  views[0]->layer_bits = new uint8_t[1]{0xFF};
  views[0]->layer_bits_count = 1;
  views[1]->layer_bits = new uint8_t[3]{1, 2, 3};
  views[1]->layer_bits_count = 3;
  ASSERT_EQ(restore_undo_viewport_data(records[0], 1), StatusOk);
  EXPECT_EQ(views[1]->layer_bits, nullptr);
  EXPECT_EQ(views[1]->layer_bits_count, 0);
  ASSERT_EQ(restore_undo_viewport_data(records[1], 1), StatusOk);
  ASSERT_EQ(views[0]->layer_bits_count, 2);
  EXPECT_EQ(views[0]->layer_bits[0], 0x05);
  EXPECT_EQ(views[0]->layer_bits[1], 0x80);
  // The inverses hold what was replaced, newest first.
  records = walk();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{2, 0, 1, 0, 0xFF}));
  EXPECT_EQ(body(records[1]), (std::vector<uint8_t>{1, 0, 3, 0, 1, 2, 3}));

  const struct {
    const char* what;
    std::vector<uint8_t> body;
    Status status;
  } cases[] = {
      {"count beyond the bytes", {2, 0, 3, 0, 9, 9}, StatusStreamError},
      {"count negative", {2, 0, 0xFF, 0xFF}, StatusStreamError},
      {"no count", {2, 0}, StatusStreamError},
      {"a viewport that is gone", {7, 0, 1, 0, 9}, StatusNoObject},
      {"good", {2, 0, 1, 0, 0x42}, StatusOk},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = {0x03, 0xC0};
    bytes.insert(bytes.end(), c.body.begin(), c.body.end());
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    ASSERT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk) << c.what;
    EXPECT_EQ(restore_undo_viewport_data(walk().front(), 0), c.status) << c.what;
    if (c.status == StatusOk) {
      ASSERT_EQ(views[0]->layer_bits_count, 1);
      EXPECT_EQ(views[0]->layer_bits[0], 0x42);
    } else {
      EXPECT_EQ(views[0]->layer_bits_count, 2) << c.what;
    }
  }
}

char* g_text_held = nullptr;

TEST_F(CoreJournalTest, ATextHeldByAPointerIsPutBack) {
  set_undo_mode(2);
  g_text_held = new char[4]{'a', 'b', 'c', 0};
  record_undo_string(&g_text_held);
  delete[] g_text_held;
  g_text_held = nullptr;
  record_undo_string(&g_text_held);  // a null pointer: length 0
  g_text_held = new char[3]{'x', 'y', 0};
  std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].tag, kUndoTextTag);
  EXPECT_EQ(body(records[1]), (std::vector<uint8_t>{1, 0, 0, 0, 4, 0, 'a', 'b', 'c', 0}));
  EXPECT_EQ(body(records[0]), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
  ASSERT_EQ(restore_undo_string(records[0], 1), StatusOk);
  EXPECT_EQ(g_text_held, nullptr);
  ASSERT_EQ(restore_undo_string(records[1], 1), StatusOk);
  ASSERT_NE(g_text_held, nullptr);
  EXPECT_STREQ(g_text_held, "abc");
  records = walk();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(body(records[1]), (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 'x', 'y', 0}));
  // The text variable is never recorded as plain bytes (they would be its address).
  EXPECT_EQ(record_undo(0, &g_text_held, sizeof g_text_held, 0), 0);
  expectReports(ReportKind::Assertion, 1);
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);  // id 2, a plain variable

  const struct {
    const char* what;
    std::vector<uint8_t> body;
    Status status;
  } cases[] = {
      {"no terminator", {1, 0, 0, 0, 3, 0, 'p', 'q', 'r'}, StatusStreamError},
      {"terminator inside", {1, 0, 0, 0, 3, 0, 'p', 0, 0}, StatusStreamError},
      {"length beyond the bytes", {1, 0, 0, 0, 5, 0, 'p', 'q', 0}, StatusStreamError},
      {"a plain variable", {2, 0, 0, 0, 2, 0, 'p', 0}, StatusNoObject},
      {"no variable", {9, 0, 0, 0, 2, 0, 'p', 0}, StatusNoObject},
      {"good", {1, 0, 0, 0, 3, 0, 'p', 'q', 0}, StatusOk},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = {0x00, 0xE0};
    bytes.insert(bytes.end(), c.body.begin(), c.body.end());
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    ASSERT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk) << c.what;
    EXPECT_EQ(restore_undo_string(walk().front(), 0), c.status) << c.what;
    EXPECT_STREQ(g_text_held, c.status == StatusOk ? "pq" : "abc") << c.what;
  }
  delete[] g_text_held;
  g_text_held = nullptr;
}

TEST_F(CoreJournalTest, TemporaryUndoSwitchesAJournalThatIsOffOnAndOffAgain) {
  set_undo_mode(0);
  EXPECT_EQ(set_temporary_undo(1), 0);
  EXPECT_EQ(get_undo_mode(), 2);
  EXPECT_EQ(undo_journal_forced(), 1);
  EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  EXPECT_EQ(set_temporary_undo(1), 1);  // on twice while forced
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(set_temporary_undo(0), 1);
  EXPECT_EQ(get_undo_mode(), 0);
  EXPECT_EQ(undo_journal_forced(), 0);
  EXPECT_EQ(undo_journal_end(), 0);
  // A journal that is on is left alone, and so is it at the end.
  set_undo_mode(2);
  EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  const int64_t end = undo_journal_end();
  EXPECT_EQ(set_temporary_undo(1), 0);
  EXPECT_EQ(undo_journal_forced(), 0);
  EXPECT_EQ(set_temporary_undo(0), 0);
  EXPECT_EQ(get_undo_mode(), 2);
  EXPECT_EQ(undo_journal_end(), end);
}

TEST_F(CoreJournalTest, ClosingTheJournalDeletesItsFilesAndLeavesTheModeAtTwo) {
  set_undo_mode(1);
  record_undo_command(1, "SNAP");
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  Stream* stream = undo_journal_seek_body(walk().front());
  ASSERT_NE(stream, nullptr);
  char name[300] = {};
  stream_file_name(stream, name, sizeof name);
  g_undo_group_state = 2;
  g_undo_mark_count = 3;
  g_undo_command_pending = 1;
  g_undo_redo_blocked[0] = 1;
  close_undo_journal();
  struct stat st {};
  EXPECT_NE(lstat(name, &st), 0);
  EXPECT_EQ(undo_journal_end(), 0);
  EXPECT_EQ(get_undo_mode(), 2);
  EXPECT_EQ(g_undo_group_state, 0);
  EXPECT_EQ(g_undo_mark_count, 0);
  EXPECT_EQ(g_undo_command_name[0], 0);
  EXPECT_EQ(g_undo_command_pending, 1);
  EXPECT_EQ(g_undo_redo_blocked[0], -1);
  EXPECT_EQ(undo_variable_count(), 0);
}

TEST_F(CoreJournalTest, RenewingMovesBothJournalsWithTheirBytesAndPositions) {
  set_undo_mode(2);
  g_snap = 1;
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  g_snap = 2;
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  g_snap = 3;
  const std::vector<UndoJournalRecord> records = walk();
  const int64_t full = undo_journal_end();
  // The newest record is walked over: its bytes stay in the file past the end.
  undo_journal_truncate(records[0].start);
  select_undo_journal(1);
  ASSERT_EQ(record_undo(0x40, nullptr, 0, 0), -1);
  select_undo_journal(0);
  auto file_of = [](int which) {
    walk_undo_journal(which);
    std::vector<UndoJournalRecord> r = walk();
    Stream* stream = r.empty() ? nullptr : undo_journal_seek_body(r.front());
    char name[300] = {};
    if (stream) stream_file_name(stream, name, sizeof name);
    walk_undo_journal(0);
    return std::string(name);
  };
  const std::string undo_before = file_of(0), redo_before = file_of(1);
  ASSERT_FALSE(undo_before.empty());
  ASSERT_FALSE(redo_before.empty());
  ASSERT_EQ(renew_undo_files(), StatusOk);
  const std::string undo_after = file_of(0), redo_after = file_of(1);
  EXPECT_NE(undo_after, undo_before);
  EXPECT_NE(redo_after, redo_before);
  struct stat st {};
  EXPECT_NE(lstat(undo_before.c_str(), &st), 0);
  ASSERT_EQ(lstat(undo_after.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(undo_journal_end(), records[0].start);
  walk_undo_journal(1);
  EXPECT_EQ(walk().size(), 1u);
  walk_undo_journal(0);
  // The walked-over record came along, and the next record goes at the end.
  ASSERT_EQ(undo_journal_extend_to(full), StatusOk);
  EXPECT_EQ(undo_journal_walk_back(0, nullptr), StatusOk);
  EXPECT_EQ(g_snap, 1);
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  EXPECT_EQ(walk().size(), 1u);

  // A copy that cannot be written (a full disk) switches undo off with the warning.
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  EXPECT_EQ(renew_undo_files(), StatusStreamError);
  EXPECT_EQ(get_undo_mode(), 0);
  EXPECT_EQ(undo_journal_write_failed(), 1);
  EXPECT_NE(g_printed.find(lookup_message(699, 1)), std::string::npos) << g_printed;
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
  EXPECT_EQ(path.rfind(std::string(private_work_dir()) + "/", 0), 0u) << path;
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CoreJournalTest, AFullDiskSwitchesUndoOffWithAWarningAndTheSessionGoesOn) {
  set_undo_mode(2);
  ASSERT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  // Enough records that the bytes held in memory must reach the file.
  static uint8_t block[1000];
  int written = 0;
  const int enough = static_cast<int>(kUndoJournalMemoryBudget / sizeof block) + 10;
  for (int i = 0; i < enough && undo_journal_recording(); ++i) written += record_undo(0, block, sizeof block, 0) ? 1 : 0;
  EXPECT_GT(written, 1000);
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

// Whole records are held in memory and reach the file later; every reader of the journal sees
// them all the same: the walk, a record's body, a cut taken back, the walk back that restores,
// the move into fresh files and the command's end. The walk, the cut, its take-back, the walk
// back and the command's end write nothing to the file.
TEST_F(CoreJournalTest, GatheredRecordsAreSeenByEveryReaderOfTheJournal) {
  constexpr int kRecords = 40;
  const auto gather = []() {
    reset_undo_journal_state();
    set_undo_mode(2);
    clear_file_call_counts();
    for (int16_t value = 1; value <= kRecords; ++value) {
      g_snap = value;
      EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1);
    }
    // Nothing has been written to the file yet (its creation is the only call).
    EXPECT_EQ(file_call_count(kFileCallWrite), 0);
    g_snap = 999;
  };
  // The value each before-image holds, oldest first.
  const auto values = []() {
    std::vector<int16_t> out;
    for (const UndoJournalRecord& r : walk()) {
      const std::vector<uint8_t> bytes = body(r);
      EXPECT_EQ(bytes.size(), 8u);
      if (bytes.size() == 8) out.insert(out.begin(), static_cast<int16_t>(bytes[6] | (bytes[7] << 8)));
    }
    return out;
  };
  std::vector<int16_t> all;
  for (int16_t value = 1; value <= kRecords; ++value) all.push_back(value);

  gather();
  // A record's body is read through the stream handed out: the walk itself reads the memory.
  EXPECT_EQ(walk().size(), static_cast<size_t>(kRecords));
  EXPECT_EQ(file_call_count(kFileCallWrite), 0) << "walk";
  EXPECT_EQ(values(), all) << "walk";

  gather();
  const int64_t end = undo_journal_end();
  const std::vector<UndoJournalRecord> records = walk();
  // Cut at the start of the record kRecords / 2 from the newest: the older ones stay.
  undo_journal_truncate(records[kRecords / 2].start);
  EXPECT_EQ(walk().size(), static_cast<size_t>(kRecords - kRecords / 2 - 1)) << "cut";
  ASSERT_EQ(undo_journal_extend_to(end), StatusOk);
  EXPECT_EQ(walk().size(), static_cast<size_t>(kRecords)) << "cut taken back";
  EXPECT_EQ(file_call_count(kFileCallWrite), 0) << "cut taken back";
  EXPECT_EQ(values(), all) << "cut taken back";
  undo_journal_truncate(records[kRecords / 2].start);
  EXPECT_EQ(values(), std::vector<int16_t>(all.begin(), all.begin() + (kRecords - kRecords / 2 - 1))) << "cut";
  ASSERT_EQ(undo_journal_extend_to(end), StatusOk);
  EXPECT_EQ(values(), all) << "cut taken back from the file";
  // Past what was ever written nothing is taken back.
  EXPECT_EQ(undo_journal_extend_to(end + 1), StatusStreamError);

  gather();
  EXPECT_EQ(undo_journal_walk_back(0, nullptr), StatusOk);
  EXPECT_EQ(g_snap, 1) << "walk back";
  EXPECT_EQ(undo_journal_end(), 0);
  EXPECT_EQ(file_call_count(kFileCallWrite), 0) << "walk back";

  gather();
  ASSERT_EQ(renew_undo_files(), StatusOk);
  EXPECT_EQ(values(), all) << "fresh files";

  gather();
  record_undo_command(0, nullptr);
  EXPECT_EQ(file_call_count(kFileCallWrite), 0) << "command end";
  EXPECT_EQ(values(), all) << "command end";
  ASSERT_EQ(flush_undo_journal(), StatusOk);
  EXPECT_GT(file_call_count(kFileCallWrite), 0) << "flush";
  EXPECT_EQ(values(), all) << "flush";
  EXPECT_EQ(undo_journal_write_failed(), 0);
}

// A disk that cannot take held records fails the write that meets it: an explicit flush, the
// stream handed out (a record begun field by field, a record's body), the move into fresh files
// or a take-back beyond what memory holds; undo goes off with the warning, and recording starts
// afresh once undo is switched on again. Records that still fit the memory are taken until then.
TEST_F(CoreJournalTest, AWriteFailureOfGatheredRecordsIsReportedWhereTheyAreWritten) {
  const struct Case {
    const char* name;
    void (*write)();
  } cases[] = {
      {"flush", []() { EXPECT_EQ(flush_undo_journal(), StatusStreamError); }},
      {"record begun", []() { EXPECT_EQ(begin_undo_record(0xE002), nullptr); }},
      {"body handed out",
       []() {
         UndoJournalRecord record;
         ASSERT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusOk);
         EXPECT_EQ(undo_journal_seek_body(record), nullptr);
       }},
      {"fresh files", []() { EXPECT_EQ(renew_undo_files(), StatusStreamError); }},
  };
  for (const Case& c : cases) {
    reset_undo_journal_state();
    g_printed.clear();
    set_undo_mode(2);
    record_undo_command(1, "MOVE");
    g_snap = 5;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1) << c.name;
    EXPECT_EQ(undo_journal_write_failed(), 0) << c.name;
    set_file_call_fault(kFileCallWrite, 1, ENOSPC);
    c.write();
    set_file_call_fault(kFileCallWrite, 0, 0);
    EXPECT_EQ(undo_journal_write_failed(), 1) << c.name;
    EXPECT_EQ(get_undo_mode(), 0) << c.name;
    EXPECT_EQ(undo_journal_end(), 0) << c.name;
    EXPECT_NE(g_printed.find(lookup_message(699, 1)), std::string::npos) << c.name << ": " << g_printed;
    EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), 0) << c.name;
    set_undo_mode(2);
    g_snap = 6;
    EXPECT_EQ(record_undo(0, &g_snap, sizeof g_snap, 0), -1) << c.name;
    EXPECT_EQ(flush_undo_journal(), StatusOk) << c.name;
    ASSERT_EQ(walk().size(), 1u) << c.name;
    EXPECT_EQ(body(walk().front()), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 6, 0})) << c.name;
  }
}

// Past the memory budget the oldest bytes go to the file and the newest stay in memory: the walk
// reads both parts alike, a walk back below the memory part and a take-back of all of it give
// every record with its own bytes, and the bytes read through the stream are the same.
TEST_F(CoreJournalTest, RecordsPastTheMemoryBudgetReadBackTheSameFromFileAndMemory) {
  set_undo_mode(2);
  static uint8_t block[1000];
  const int count = static_cast<int>(kUndoJournalMemoryBudget / (sizeof block + 10)) * 3 / 2;
  clear_file_call_counts();
  for (int i = 0; i < count; ++i) {
    std::memcpy(block, &i, sizeof i);
    block[sizeof block - 1] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(record_undo(0, block, sizeof block, 0), -1) << i;
  }
  EXPECT_GT(file_call_count(kFileCallWrite), 0);
  const int64_t end = undo_journal_end();
  ASSERT_EQ(end, static_cast<int64_t>(count) * (2 + 6 + sizeof block + 4));
  const auto check_all = [&](const char* what) {
    int i = count;
    for (int64_t at = undo_journal_end(); at > 0;) {
      UndoJournalRecord record;
      ASSERT_EQ(undo_journal_record_before(at, &record), StatusOk) << what << " " << i;
      --i;
      ASSERT_EQ(record.body_size, 6u + sizeof block) << what;
      if (i % 997 == 0 || i >= count - 2 || i < 2) {
        const std::vector<uint8_t> bytes = body(record);
        int value = -1;
        std::memcpy(&value, bytes.data() + 6, sizeof value);
        EXPECT_EQ(value, i) << what;
        EXPECT_EQ(bytes.back(), static_cast<uint8_t>(i * 7)) << what;
      }
      at = record.start;
    }
    EXPECT_EQ(i, 0) << what;
  };
  check_all("walk");
  // Back to the tenth record: the cut passes below the memory part; the bytes past it are kept.
  const int64_t tenth = 10 * static_cast<int64_t>(2 + 6 + sizeof block + 4);
  EXPECT_EQ(undo_journal_walk_back(tenth, nullptr), StatusOk);
  EXPECT_EQ(undo_journal_end(), tenth);
  int value = -1;
  std::memcpy(&value, block, sizeof value);
  EXPECT_EQ(value, 10);
  ASSERT_EQ(undo_journal_extend_to(end), StatusOk);
  check_all("taken back");
  const std::vector<uint8_t> bytes = journal_bytes();
  ASSERT_EQ(bytes.size(), static_cast<size_t>(end));
  const size_t record_size = 2 + 6 + sizeof block + 4;
  for (int i : {0, count / 2, count - 1}) {
    const size_t at = static_cast<size_t>(i) * record_size;
    EXPECT_EQ(bytes[at], 2);
    int held = -1;
    std::memcpy(&held, bytes.data() + at + 8, sizeof held);
    EXPECT_EQ(held, i);
    const uint8_t* back = bytes.data() + at + record_size - 4;
    EXPECT_EQ(size_t{back[0]} | (size_t{back[1]} << 8) | (size_t{back[2]} << 16) | (size_t{back[3]} << 24), at);
  }
  EXPECT_EQ(undo_journal_write_failed(), 0);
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
    ASSERT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk) << c.what;
    g_snap = 22;
    g_scale = 8.0;
    int refused = 0;
    EXPECT_EQ(undo_journal_walk_back(0, &refused), c.status) << c.what;
    EXPECT_EQ(refused, c.status == StatusNoObject ? 1 : 0) << c.what;
    EXPECT_EQ(g_snap, c.snap) << c.what;
    EXPECT_EQ(g_scale, c.scale) << c.what;
  }
}

// Appends a record of the tag and body in one piece (it goes to the bytes held in memory).
void append_whole(uint16_t tag, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes(2 + body.size() + kUndoRecordTrailerSize);
  bytes[0] = static_cast<uint8_t>(tag);
  bytes[1] = static_cast<uint8_t>(tag >> 8);
  std::copy(body.begin(), body.end(), bytes.begin() + 2);
  ASSERT_EQ(append_whole_undo_record(bytes.data(), bytes.size()), 1);
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

// The bytes a stream gives from where it stands to its end (at most limit).
std::vector<uint8_t> rest_of(Stream* stream, size_t limit) {
  std::vector<uint8_t> bytes(limit + 1);
  bytes.resize(read_records(bytes.data(), 1, bytes.size(), stream));
  return bytes;
}

// Bodies held in memory are read from there without a file call, and give exactly the bytes
// the journal stream gives once the held bytes are written; a body in the file is read through
// the journal stream as before.
TEST_F(UndoJournalTest, BodiesHeldInMemoryReadTheSameWithoutTheFile) {
  append(0xE002, pattern(300, 1));  // through the stream: in the file
  const size_t sizes[] = {0, 1, 4, 37, 2030, 5000, 70000};
  std::vector<std::vector<uint8_t>> bodies;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    bodies.push_back(pattern(sizes[i], static_cast<uint8_t>(i + 3)));
    append_whole(0xE002, bodies.back());
  }
  const std::vector<UndoJournalRecord> records = walk();  // newest first
  ASSERT_EQ(records.size(), std::size(sizes) + 1);

  clear_file_call_counts();
  std::vector<std::vector<uint8_t>> fast;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const UndoJournalRecord& record = records[std::size(sizes) - 1 - i];
    ASSERT_EQ(record.body_size, sizes[i]);
    UndoJournalBodyReader reader(record);
    ASSERT_NE(reader.get(), nullptr) << sizes[i];
    EXPECT_TRUE(reader.in_memory()) << sizes[i];
    const std::vector<uint8_t> read = rest_of(reader.get(), sizes[i]);
    EXPECT_EQ(read, bodies[i]) << sizes[i];
    if (sizes[i] >= 4) {
      // Positions relative to where the reader stands, as the replay uses them.
      ASSERT_EQ(stream_seek(reader.get(), -4, 1), 0);
      EXPECT_EQ(rest_of(reader.get(), 4), std::vector<uint8_t>(bodies[i].end() - 4, bodies[i].end())) << sizes[i];
    }
    std::vector<uint8_t> copied(sizes[i] + 1, 0xEE);
    EXPECT_TRUE(read_undo_journal_body(record, copied.data(), static_cast<uint32_t>(copied.size())));
    copied.resize(sizes[i]);
    EXPECT_EQ(copied, bodies[i]) << sizes[i];
    if (sizes[i] > 0) {
      EXPECT_FALSE(read_undo_journal_body(record, copied.data(), static_cast<uint32_t>(sizes[i] - 1)))
          << "a body longer than the room is refused";
    }
    fast.push_back(read);
  }
  // The old record in the file, read through the window: no write either.
  std::vector<uint8_t> old(300);
  EXPECT_TRUE(read_undo_journal_body(records.back(), old.data(), 300));
  EXPECT_EQ(old, pattern(300, 1));
  EXPECT_EQ(file_call_count(kFileCallWrite), 0);

  // A body that is not held in memory: the stream hands the held bytes to the file first.
  {
    UndoJournalBodyReader reader(records.back());
    ASSERT_NE(reader.get(), nullptr);
    EXPECT_FALSE(reader.in_memory());
    std::vector<uint8_t> read(300);
    ASSERT_EQ(read_records(read.data(), 1, read.size(), reader.get()), read.size());
    EXPECT_EQ(read, pattern(300, 1)) << "the file's reader starts at the body";
  }
  EXPECT_GT(file_call_count(kFileCallWrite), 0);
  // The general road (everything in the file now) gives the same bytes.
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const UndoJournalRecord& record = records[std::size(sizes) - 1 - i];
    EXPECT_EQ(body(record), fast[i]) << sizes[i];
    UndoJournalBodyReader reader(record);
    EXPECT_FALSE(reader.in_memory()) << sizes[i];
  }
  EXPECT_EQ(undo_journal_write_failed(), 0);
}

// With a full disk, a body held in memory is still read (the file is not asked); a body in the
// file needs the held bytes written first, which fails and switches undo off, as it always has.
TEST_F(UndoJournalTest, AFullDiskDoesNotStopReadingBodiesHeldInMemory) {
  append(0xE002, pattern(40, 9));
  append_whole(0xE002, pattern(60, 2));
  const std::vector<UndoJournalRecord> records = walk();
  ASSERT_EQ(records.size(), 2u);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  {
    UndoJournalBodyReader reader(records[0]);
    ASSERT_NE(reader.get(), nullptr);
    EXPECT_TRUE(reader.in_memory());
    EXPECT_EQ(rest_of(reader.get(), 60), pattern(60, 2));
  }
  EXPECT_EQ(undo_journal_write_failed(), 0);
  {
    UndoJournalBodyReader reader(records[1]);
    EXPECT_EQ(reader.get(), nullptr);
    EXPECT_FALSE(reader.in_memory());
  }
  set_file_call_fault(kFileCallWrite, 0, 0);
  EXPECT_EQ(undo_journal_write_failed(), 1);
  EXPECT_EQ(get_undo_mode(), 0);
}

TEST(MemoryStream, HoldsACopyAndReadsLikeAFile) {
  std::vector<uint8_t> bytes = pattern(100, 5);
  Stream* stream = stream_over_bytes(bytes.data(), bytes.size());
  ASSERT_NE(stream, nullptr);
  bytes[0] ^= 0xFF;  // the stream has its own copy
  EXPECT_EQ(stream_get_char(stream), pattern(1, 5)[0]);
  ASSERT_EQ(stream_seek(stream, 10, 0), 0);
  EXPECT_EQ(stream_tell(stream), 10);
  EXPECT_EQ(rest_of(stream, 100), std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));
  EXPECT_EQ(stream_get_char(stream), -1);
  EXPECT_EQ(stream_truncate(stream), -1) << "no file to cut";
  EXPECT_EQ(stream_close(stream), 0);

  Stream* empty = stream_over_bytes(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(stream_get_char(empty), -1);
  EXPECT_EQ(stream_close(empty), 0);
  EXPECT_EQ(stream_over_bytes(nullptr, 3), nullptr);
}

// A journal that ends (closed with its drawing, reset, or switched off by a failed write) leaves
// its memory to the next journal, which takes it when recording goes on again: none of the old
// journal's bytes is seen by any reader or taken back, and the new records read back alone.
TEST_F(UndoJournalTest, AnEndedJournalsMemoryGoesToTheNextJournalWithNoneOfItsBytes) {
  const struct {
    const char* name;
    void (*end)();
  } endings[] = {
      {"closed", [] { close_undo_journal(); }},
      {"reset", [] { reset_undo_journal(); }},
      {"full disk", [] {
         // The held bytes reach the file and fail there: undo goes off with the warning.
         set_file_call_fault(kFileCallWrite, 1, ENOSPC);
         EXPECT_EQ(flush_undo_journal(), StatusStreamError);
         set_file_call_fault(kFileCallWrite, 0, 0);
       }},
  };
  release_kept_large_blocks();
  for (const auto& ending : endings) {
    set_undo_journal_recording(1);
    EXPECT_EQ(kept_large_block_bytes(), 0u) << ending.name << ": the journal holds its memory";
    const size_t with_journal = object_memory_system_bytes();
    for (uint8_t i = 0; i < 20; ++i) append_whole(0xE002, pattern(500 + i, static_cast<uint8_t>(0xA0 + i)));
    const int64_t old_end = undo_journal_end();
    ASSERT_GT(old_end, 0);
    ending.end();
    EXPECT_GE(kept_large_block_bytes(), kUndoJournalMemoryBudget) << ending.name;
    EXPECT_EQ(object_memory_system_bytes(), with_journal) << ending.name << ": kept, not freed";

    set_undo_journal_recording(1);
    EXPECT_EQ(kept_large_block_bytes(), 0u) << ending.name << ": taken again";
    EXPECT_EQ(object_memory_system_bytes(), with_journal) << ending.name << ": no second block";
    EXPECT_EQ(undo_journal_end(), 0) << ending.name;
    UndoJournalRecord record;
    EXPECT_EQ(undo_journal_record_before(old_end, &record), StatusStreamError) << ending.name;
    EXPECT_EQ(undo_journal_extend_to(old_end), StatusStreamError) << ending.name;
    const UndoJournalRecord old_last{old_end - 519 - 6, old_end, 0xE002, 519};
    std::vector<uint8_t> read(519);
    EXPECT_FALSE(read_undo_journal_body(old_last, read.data(), 519)) << ending.name;

    const std::vector<uint8_t> fresh = pattern(40, 0x11);
    append_whole(0xE002, fresh);
    const std::vector<UndoJournalRecord> records = walk();
    ASSERT_EQ(records.size(), 1u) << ending.name;
    EXPECT_EQ(records[0].start, 0);
    EXPECT_EQ(body(records[0]), fresh) << ending.name;
    EXPECT_EQ(undo_journal_extend_to(old_end), StatusStreamError) << ending.name;
    EXPECT_EQ(undo_journal_end(), records[0].end) << ending.name;
    discard_undo_journal();
  }
  EXPECT_EQ(undo_journal_write_failed(), 0);
}

// The kept memory stays within the object-memory cap: under a cap that leaves no room for it the
// journal does without memory and writes to the file, and a journal's memory that is kept goes
// back when other memory needs the room.
TEST_F(UndoJournalTest, TheJournalsMemoryStaysWithinTheCapAndGoesBackWhenMemoryIsShort) {
  reset_undo_journal_state();
  release_kept_large_blocks();
  const size_t base = object_memory_system_bytes();
  set_object_memory_limit(base + (size_t{1} << 20));
  set_undo_journal_recording(1);
  EXPECT_EQ(object_memory_system_bytes(), base) << "no memory under the cap";
  append_whole(0xE002, pattern(64, 3));
  append_whole(0xE002, pattern(65, 4));
  {
    const std::vector<UndoJournalRecord> records = walk();
    ASSERT_EQ(records.size(), 2u);
    UndoJournalBodyReader reader(records[0]);
    EXPECT_FALSE(reader.in_memory()) << "written to the file";
    EXPECT_EQ(body(records[0]), pattern(65, 4));
  }
  set_object_memory_limit(0);
  reset_undo_journal_state();
  set_undo_journal_recording(1);
  EXPECT_GT(object_memory_system_bytes(), base);
  close_undo_journal();
  ASSERT_GE(kept_large_block_bytes(), kUndoJournalMemoryBudget);
  // Plain memory over a cap that only the kept block fills: given back, then had.
  set_object_memory_limit(object_memory_system_bytes() + 4096);
  MemoryHeap* heap = heap_create("short");
  ASSERT_NE(heap, nullptr);
  BlockHandle block = block_alloc(heap, 100000);
  EXPECT_NE(block, kNullBlock);
  EXPECT_EQ(kept_large_block_bytes(), 0u);
  set_object_memory_limit(0);
  block_free(block);
  heap_destroy(heap);
}

// A record reserved in the journal's memory, written and committed as an editing pass does for
// each member; where nothing is reserved or the reservation is handed back, the owner appends the
// record itself (as the object's recorder does). reserved (optional) tells whether the reservation
// road took it.
struct ReservingOwner {
  std::vector<uint8_t> given;
};
void give_back_to_owner(void* owner, const uint8_t* bytes, size_t size) {
  static_cast<ReservingOwner*>(owner)->given.assign(bytes, bytes + size);
}
std::vector<uint8_t> whole_record(uint16_t tag, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.resize(bytes.size() + kUndoRecordTrailerSize);
  return bytes;
}
void record_reserved(const std::vector<uint8_t>& body, bool* reserved = nullptr) {
  const std::vector<uint8_t> bytes = whole_record(0xE002, body);
  ReservingOwner owner;
  // Room for more than is written, as an image's writer reserves its largest size.
  uint8_t* at = reserve_undo_record(bytes.size() + 9, &owner, give_back_to_owner);
  if (reserved) *reserved = at != nullptr;
  if (at) {
    std::memcpy(at, bytes.data(), bytes.size());
    set_reserved_undo_record_size(&owner, bytes.size());
    if (commit_reserved_undo_record(&owner)) return;
    if (reserved) *reserved = false;
  }
  append_undo_record_pieces(bytes.data(), bytes.size() - kUndoRecordTrailerSize, nullptr, 0);
}
void record_appended(const std::vector<uint8_t>& body) {
  const std::vector<uint8_t> bytes = whole_record(0xE002, body);
  append_undo_record_pieces(bytes.data(), bytes.size() - kUndoRecordTrailerSize, nullptr, 0);
}

// Each journal's end and records (start, tag, body), read without changing the journals.
struct JournalBytes {
  int64_t end[2] = {};
  std::vector<std::vector<uint8_t>> records[2];
  bool operator==(const JournalBytes& o) const {
    return end[0] == o.end[0] && end[1] == o.end[1] && records[0] == o.records[0] && records[1] == o.records[1];
  }
};
JournalBytes journal_bytes() {
  JournalBytes out;
  const int walked = walk_undo_journal(0);
  for (int i = 0; i < 2; ++i) {
    walk_undo_journal(i);
    out.end[i] = undo_journal_end();
    UndoJournalRecord record;
    for (int64_t end = out.end[i]; end > 0 && undo_journal_record_before(end, &record) == StatusOk; end = record.start) {
      std::vector<uint8_t> bytes(record.body_size + 10);
      bytes[0] = static_cast<uint8_t>(record.start);
      bytes[1] = static_cast<uint8_t>(record.start >> 8);
      bytes[2] = static_cast<uint8_t>(record.tag);
      bytes[3] = static_cast<uint8_t>(record.tag >> 8);
      EXPECT_TRUE(read_undo_journal_body(record, bytes.data() + 10, record.body_size));
      out.records[i].push_back(bytes);
    }
  }
  walk_undo_journal(walked);
  return out;
}

// A pass of reserved records keeps its journal checks while nothing changes the journal: every
// change of the state they guard between two members (anything written, read, flushed, cut,
// switched, renewed, discarded or reset, undo switched off or suspended, a pending mark, a
// command begun, the journal's bytes replaced) is met, and the journals end up with exactly the
// bytes that appending every record gives. Where the state leaves room for it, the next member is
// reserved again.
TEST_F(UndoJournalTest, EveryChangeBetweenTwoReservedRecordsGivesTheBytesOfAppendingThem) {
  static int32_t variable = 7;
  const struct {
    const char* name;
    std::function<void()> change;
    bool reserved_after;  // the member after the change is reserved again
  } changes[] = {
      {"nothing", [] {}, true},
      {"a record through the stream", [] { append(0x8000, {4, 5, 6}); }, true},
      {"a whole record", [] { append_whole(0xE002, {1, 2}); }, true},
      {"a before-image", [] { EXPECT_EQ(record_undo(0, &variable, sizeof variable, 0), -1); }, true},
      {"a flush", [] { EXPECT_EQ(flush_undo_journal(), StatusOk); }, true},
      {"a cut", [] { undo_journal_truncate(walk().at(1).start); }, false},
      {"the redo journal selected", [] { select_undo_journal(1); }, true},
      {"a walk of the redo journal", [] { walk_undo_journal(1); walk_undo_journal(0); }, true},
      {"renewed files", [] { EXPECT_EQ(renew_undo_files(), StatusOk); }, true},
      {"discarded", [] { discard_undo_journal(); }, true},
      {"emptied", [] { empty_selected_undo_journal(); }, true},
      {"a body read", [] {
         const UndoJournalRecord last = walk().front();
         UndoJournalBodyReader reader(last);
         EXPECT_NE(reader.get(), nullptr);
         EXPECT_EQ(body(last).size(), last.body_size);
       }, true},
      {"a take-back", [] {
         const int64_t end = undo_journal_end();
         undo_journal_truncate(walk().at(1).start);
         EXPECT_EQ(undo_journal_extend_to(end), StatusOk);
       }, true},
      {"a cut and a partial take-back", [] {
         const std::vector<UndoJournalRecord> records = walk();
         undo_journal_truncate(records.at(1).start);
         EXPECT_EQ(undo_journal_extend_to(records.at(1).end), StatusOk);
       }, true},
      {"undo off and on", [] { set_undo_mode(0); set_undo_mode(2); }, true},
      {"undo off", [] { set_undo_mode(0); }, false},
      {"recording suspended", [] { g_undo_mode = -2; }, false},
      {"a pending command mark", [] { g_undo_command_pending = 1; }, true},
      {"a pending group end", [] { g_undo_end_pending = 1; }, true},
      {"a command begun", [] { record_undo_command(1, "MOVE"); }, true},
      {"a command begun and ended", [] { record_undo_command(1, "MOVE"); record_undo_command(0, nullptr); }, true},
      {"other bytes loaded", [] {
         const std::vector<uint8_t> bytes = whole_record(0xE002, {9, 9, 9});
         EXPECT_EQ(load_undo_journal_bytes(bytes.data(), bytes.size()), StatusOk);
       }, true},
      {"the journal reset", [] { reset_undo_journal(); set_undo_mode(2); }, true},
      {"the journal reset and its mode set back", [] { reset_undo_journal(); g_undo_mode = 2; }, true},
      {"the journal closed", [] { close_undo_journal(); }, true},
  };
  for (const auto& c : changes) {
    JournalBytes result[2];
    for (int fused = 0; fused < 2; ++fused) {
      reset_undo_journal_state();
      set_undo_journal_recording(1);
      // The journal's stream is made by its first record.
      append(0x8000, {1});
      const auto member = [&](uint8_t n, bool* reserved) {
        const std::vector<uint8_t> body = pattern(150 + n, n);
        if (fused)
          record_reserved(body, reserved);
        else
          record_appended(body);
      };
      bool reserved = false;
      member(1, &reserved);
      if (fused) {
        EXPECT_TRUE(reserved) << c.name;
      }
      member(2, &reserved);
      c.change();
      member(3, &reserved);
      member(4, &reserved);
      if (fused) {
        EXPECT_EQ(reserved, c.reserved_after) << c.name;
      }
      g_undo_command_pending = g_undo_end_pending = 0;
      select_undo_journal(0);
      result[fused] = journal_bytes();
    }
    EXPECT_TRUE(result[0] == result[1]) << c.name;
    EXPECT_GT(result[0].end[0] + result[0].end[1], 0) << c.name;
  }
}

// Reserved records across the stretches of pages the journal takes ahead (a journal whose memory
// was not readied) and up to the budget, where the held bytes go to the file: the same bytes as
// appending them.
TEST_F(UndoJournalTest, ReservedRecordsAcrossPageStretchesAndTheBudgetGiveTheBytesOfAppendingThem) {
  JournalBytes result[2];
  int reserved_count = 0;
  int refused_count = 0;
  for (int fused = 0; fused < 2; ++fused) {
    reset_undo_journal_state();
    g_undo_mode = 2;  // on without readying the memory: its pages come a stretch at a time
    append(0x8000, {1});
    const size_t body_size = 20000;
    const int count = static_cast<int>(kUndoJournalMemoryBudget / body_size) + 40;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> body = pattern(body_size, static_cast<uint8_t>(i));
      if (fused) {
        bool reserved = false;
        record_reserved(body, &reserved);
        (reserved ? reserved_count : refused_count) += 1;
      } else {
        record_appended(body);
      }
    }
    result[fused] = journal_bytes();
  }
  EXPECT_TRUE(result[0] == result[1]);
  EXPECT_GT(reserved_count, refused_count);
  EXPECT_GT(refused_count, 0) << "past the budget the held bytes go to the file";
  EXPECT_EQ(undo_journal_write_failed(), 0);
}

}  // namespace
}  // namespace tracery
