#include "objectdb/undo_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
  ASSERT_EQ(record_undo(0x10, image, sizeof image, 1), StatusOk);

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

  // The before-image: flags, address, size and flag, little-endian, then the bytes.
  EXPECT_EQ(records[0].tag, kUndoBeforeImageTag);
  const std::vector<uint8_t> bytes = body(records[0]);
  ASSERT_EQ(bytes.size(), 4u + 8u + 4u + 4u + sizeof image);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x10, 0, 0, 0}));
  uint64_t address = 0;
  for (int i = 7; i >= 0; --i) address = (address << 8) | bytes[4 + i];
  EXPECT_EQ(address, reinterpret_cast<uintptr_t>(image));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 20), (std::vector<uint8_t>{5, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 20, image, sizeof image));
}

TEST_F(UndoJournalTest, NothingIsWrittenWhileTheJournalDoesNotRecord) {
  set_undo_journal_recording(0);
  EXPECT_EQ(begin_undo_record(0xE002), nullptr);
  const uint8_t byte = 1;
  EXPECT_EQ(record_undo(0, &byte, 1, 0), StatusOk);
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
  EXPECT_EQ(record_undo(0, nullptr, 4, 0), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(undo_journal_end(), 0);
  // A mark carries no data.
  EXPECT_EQ(record_undo(kUndoViewFlag, nullptr, 0, 0), StatusOk);
  EXPECT_EQ(walk().size(), 1u);
}

}  // namespace
}  // namespace tracery
