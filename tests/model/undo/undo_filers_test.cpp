/*
 * Checks two ways of recording an object's undo image: UndoRecorder, which holds a binary stream,
 * and TaggedUndoFiler, which holds a list of items made of a code and a value. Many tests fill one
 * of them, write it to the undo journal, find the record by stepping back from the journal's end,
 * and then compare its bytes or load them into a second instance. Both forms share a 13-byte
 * record head: 8 bytes of object id, 1 form byte and a 4-byte count. The journal is reached
 * through free functions and outlives a test, so the fixture resets it around each one and
 * switches recording on first. Other tests feed in damaged bytes, failing writes or misused calls
 * and check what is kept afterwards.
 */
#include "model/undo/undo_filers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "platform/path_services.h"
#include "serialization/group_codes.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Gives each test an empty journal that is already recording, so a record's start and end offsets
// can be compared with 0. Tests that need the journal off switch it off themselves.
class UndoFilerTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_undo_journal_state();
    set_undo_journal_recording(1);
  }
  void TearDown() override {
    for (Stream* stream : streams_) stream_close(stream);
    reset_undo_journal_state();
    TraceryTest::TearDown();
  }

  // The body of the last journal record, and its tag.
  std::vector<uint8_t> lastRecordBody(uint16_t* tag = nullptr) {
    // Stepping back one record from the end finds the newest one, so call this before anything
    // else is appended. The checks are EXPECTs because a function that returns a value cannot use
    // the fatal ASSERT forms.
    UndoJournalRecord record;
    EXPECT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusOk);
    if (tag) *tag = record.tag;
    Stream* stream = undo_journal_seek_body(record);
    EXPECT_NE(stream, nullptr);
    std::vector<uint8_t> body(record.body_size);
    if (stream && !body.empty()) {
      EXPECT_EQ(read_records(body.data(), 1, body.size(), stream), body.size());
    }
    return body;
  }

  // The last journal record's stream, positioned at its body.
  Stream* lastRecordStream() {
    UndoJournalRecord record;
    EXPECT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusOk);
    return undo_journal_seek_body(record);
  }

  // A stream over the given bytes, positioned at its start.
  Stream* streamOf(const std::vector<uint8_t>& bytes) {
    // The number of streams opened so far goes into the name, so several streams in one test get
    // different files. The fixture keeps ownership and closes them in TearDown, so callers must
    // not close them.
    Stream* stream = stream_open(tempPath("bytes" + std::to_string(streams_.size())).c_str(), "w+b");
    EXPECT_NE(stream, nullptr);
    if (!bytes.empty()) write_records(bytes.data(), 1, bytes.size(), stream);
    stream_seek(stream, 0, 0);
    streams_.push_back(stream);
    return stream;
  }

  // The top byte is widened before the shift because a value of 0x80 or more moved up by 24 would
  // not fit in a signed int. The bytes are joined lowest first: 4, 3, 2, 1 gives 0x01020304.
  static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
  static uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

  // Its address serves as the object id in the tests and is what the first 8 bytes of a record are
  // compared with.
  IdEntry entry_;
  std::vector<Stream*> streams_;
};

// ---- Binary filer -------------------------------------------------------------------------

TEST_F(UndoFilerTest, RecorderKindWordAndReset) {
  UndoRecorder plain;
  EXPECT_EQ(plain.tagWord(), 0xE002u);
  EXPECT_EQ(plain.kind(), kSerializerKindUndo);
  UndoRecorder recorder(64);
  EXPECT_EQ(recorder.undoKind(), 64);
  // The bits are added to the kind already there: 64 is 0x40, and with 0x800 it becomes 0x840.
  // set_tag_word, by contrast, replaces the whole word.
  recorder.or_tag_word(0x800);
  EXPECT_EQ(recorder.tagWord(), 0x840u);
  recorder.set_tag_word(0x10);
  EXPECT_EQ(recorder.tagWord(), 0x10u);

  recorder.writeInt32(7);
  recorder.setRecordStart(4);
  ASSERT_EQ(recorder.reset(128), StatusOk);
  EXPECT_EQ(recorder.recordStart(), 0);
  EXPECT_EQ(recorder.tagWord(), 128u);
  EXPECT_EQ(recorder.tell(), 0);
  int32_t value = 0;
  EXPECT_NE(recorder.readInt32(&value), StatusOk);  // the stream is empty again
  recorder.clearStatus();
  // What was written before the reset is not appended.
  ASSERT_EQ(recorder.journal_append_object(ObjectId(&entry_)), StatusOk);
  // With an empty image the body is just the head, 8 + 1 + 4 = 13 bytes, and the length at offset
  // 9 is 0. Had the int32 written before the reset survived, the body would be 17 bytes.
  const std::vector<uint8_t> body = lastRecordBody();
  ASSERT_EQ(body.size(), 13u);
  EXPECT_EQ(le32(&body[9]), 0u);
}

TEST_F(UndoFilerTest, ChunksAreCopiedIntoTheStream) {
  UndoRecorder recorder;
  char bytes[] = "image";
  // The length is 5, so the array's terminating zero is not part of the chunk.
  ByteBlock block{5, bytes};
  ASSERT_EQ(recorder.writeBytes(&block), StatusOk);
  std::memcpy(bytes, "XXXXX", 5);  // the stream must not depend on the caller's memory
  recorder.rewind();
  ByteBlock read;
  ASSERT_EQ(recorder.readBytes(&read), StatusOk);
  ASSERT_EQ(read.length, 5);
  EXPECT_EQ(std::memcmp(read.data, "image", 5), 0);
  // readBytes hands over memory that the caller must release with module_free.
  module_free(read.data);
  // A 2-byte length and 5 bytes of data make 7.
  EXPECT_EQ(recorder.tell(), 7);  // the length and the bytes, nothing else
}

TEST_F(UndoFilerTest, AShortChunkReadIsStickyAndDeliversNothing) {
  UndoRecorder recorder;
  recorder.writeUint16(10);  // claims ten bytes
  recorder.writeUint8(1);    // only one follows
  recorder.rewind();
  // Starts with a length and a pointer that are not empty, so the checks below show that a failed
  // read clears both instead of leaving old values for the caller to use.
  ByteBlock read{3, &entry_};
  EXPECT_EQ(recorder.readBytes(&read), StatusStreamError);
  EXPECT_EQ(read.length, 0);
  EXPECT_EQ(read.data, nullptr);
  // Going back to the start does not clear the error: a byte is available there, yet the read
  // still fails until the status is cleared.
  recorder.seek(0, 0);
  int8_t byte = 0;
  EXPECT_EQ(recorder.readInt8(&byte), StatusStreamError);  // sticky
}

TEST_F(UndoFilerTest, AppendWritesOneObjectRecordAndEmptiesTheStream) {
  UndoRecorder recorder(64);
  recorder.writeInt32(0x01020304);
  recorder.writeInt16(-2);
  const ObjectId id(&entry_);
  ASSERT_EQ(recorder.journal_append_object(id), StatusOk);

  uint16_t tag = 0;
  const std::vector<uint8_t> body = lastRecordBody(&tag);
  EXPECT_EQ(tag, kUndoObjectTag);
  // Id, form byte, image length, then the image itself: 4 bytes of int32 and 2 of int16.
  ASSERT_EQ(body.size(), 8u + 1 + 4 + 6);
  EXPECT_EQ(le64(body.data()), reinterpret_cast<uintptr_t>(&entry_));
  EXPECT_EQ(body[8], kUndoFormBinary);
  EXPECT_EQ(le32(&body[9]), 6u);
  // Both values are stored lowest byte first: 0x01020304 becomes 04 03 02 01, and -2, which is
  // 0xFFFE in 16 bits, becomes FE FF.
  const uint8_t image[] = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF};
  EXPECT_EQ(std::memcmp(&body[13], image, sizeof image), 0);
  EXPECT_EQ(recorder.buffer().dataEnd(), 0);  // emptied
  EXPECT_EQ(recorder.tell(), 0);

  // The replay side: the head, then the stream back into a recorder.
  Stream* stream = lastRecordStream();
  // The head has to be read first: it leaves the stream at the 4-byte length, which is where
  // load_from starts. load_from then leaves the recorder at offset 0, so the values can be read
  // without a rewind.
  ObjectId read_id;
  uint8_t form = 0;
  ASSERT_EQ(read_undo_record_head(stream, &read_id, &form), StatusOk);
  EXPECT_EQ(read_id, id);
  EXPECT_EQ(form, kUndoFormBinary);
  UndoRecorder replay;
  ASSERT_EQ(replay.load_from(stream), StatusOk);
  EXPECT_EQ(replay.tell(), 0);
  int32_t word = 0;
  int16_t half = 0;
  replay.readInt32(&word);
  replay.readInt16(&half);
  EXPECT_EQ(replay.status(), StatusOk);
  EXPECT_EQ(word, 0x01020304);
  EXPECT_EQ(half, -2);
}

// Images of every size land in the journal in the same layout, whether the record fits the
// one-write path or goes field by field: the walk from the end finds each record, its head and
// its exact image bytes, and each record starts where the one before it ended.
TEST_F(UndoFilerTest, ImagesOfEverySizeAreJournalledInTheSameLayout) {
  // 2029 is the largest image written in one piece (15 bytes of tag and head, 4 of trailer).
  const int32_t sizes[] = {0, 1, 37, 2028, 2029, 2030, 5000};
  std::vector<std::vector<uint8_t>> images;
  std::vector<int64_t> ends;
  for (int32_t size : sizes) {
    std::vector<uint8_t> image(static_cast<size_t>(size));
    // Neighbouring bytes differ by 7 and the size shifts the pattern, so a lost byte, a moved byte
    // or the image of a neighbouring size shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + size);
    UndoRecorder recorder(64);
    for (uint8_t byte : image) recorder.writeUint8(byte);
    ASSERT_EQ(recorder.journal_append_object(ObjectId(&entry_)), StatusOk) << size;
    EXPECT_EQ(recorder.buffer().dataEnd(), 0) << size;
    ends.push_back(undo_journal_end());
    images.push_back(image);
  }
  int64_t end = undo_journal_end();
  // Runs from the newest record to the oldest. The test comes before the decrement, so k takes the
  // values 6 down to 0 and the unsigned index never wraps inside the body.
  for (size_t k = images.size(); k-- > 0;) {
    UndoJournalRecord record;
    ASSERT_EQ(undo_journal_record_before(end, &record), StatusOk) << sizes[k];
    EXPECT_EQ(record.end, ends[k]) << sizes[k];
    EXPECT_EQ(record.start, k == 0 ? 0 : ends[k - 1]) << sizes[k];
    EXPECT_EQ(record.tag, kUndoObjectTag) << sizes[k];
    // The body size counts the 13 head bytes and the image, but neither the tag nor the trailer.
    ASSERT_EQ(record.body_size, 13u + images[k].size()) << sizes[k];
    Stream* stream = undo_journal_seek_body(record);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> body(record.body_size);
    ASSERT_EQ(read_records(body.data(), 1, body.size(), stream), body.size());
    EXPECT_EQ(le64(body.data()), reinterpret_cast<uintptr_t>(&entry_)) << sizes[k];
    EXPECT_EQ(body[8], kUndoFormBinary) << sizes[k];
    EXPECT_EQ(le32(&body[9]), images[k].size()) << sizes[k];
    EXPECT_TRUE(std::equal(images[k].begin(), images[k].end(), body.begin() + 13)) << sizes[k];
    end = record.start;
  }
  // The oldest record starts at offset 0, so the walk has accounted for every byte of the journal.
  EXPECT_EQ(end, 0);
}

// A journal that cannot be written (a full disk) fails the append that meets the failure (the one
// whose record passes the journal's memory budget, or a record too large to be taken whole), with
// undo switched off; the recorder keeps its image, so nothing of the open is lost, and later
// appends give the sticky failure without writing.
TEST_F(UndoFilerTest, AnAppendThatCannotBeWrittenFailsAndKeepsTheImage) {
  for (const int32_t size : {100, 3000}) {
    reset_undo_journal_state();
    set_undo_journal_recording(1);
    set_file_call_fault(kFileCallWrite, 1, ENOSPC);
    Status status = StatusOk;
    // One recorder serves the whole loop. A successful append empties it, so each pass starts from
    // nothing, and after the failing append it holds exactly one image of size bytes.
    UndoRecorder recorder(64);
    int appended = 0;
    // An upper bound that ends the loop even if no append ever fails. The images alone reach the
    // memory budget after budget / size records, and the extra 10000 leaves a margin.
    const int enough = static_cast<int>(kUndoJournalMemoryBudget / static_cast<size_t>(size)) + 10000;
    for (; appended < enough && status == StatusOk; ++appended) {
      for (int32_t i = 0; i < size; ++i) recorder.writeUint8(static_cast<uint8_t>(i));
      status = recorder.journal_append_object(ObjectId(&entry_));
    }
    // The fault is lifted before the checks, so the second append below fails because the journal
    // remembers the earlier failure, not because a new write goes wrong.
    set_file_call_fault(kFileCallWrite, 0, 0);
    EXPECT_EQ(status, StatusStreamError) << size;
    EXPECT_GT(appended, 0) << size;
    EXPECT_EQ(undo_journal_write_failed(), 1) << size;
    EXPECT_EQ(get_undo_mode(), 0) << size;
    EXPECT_EQ(recorder.buffer().dataEnd(), size) << size;
    EXPECT_EQ(recorder.journal_append_object(ObjectId(&entry_)), StatusStreamError) << size;
    EXPECT_EQ(recorder.buffer().dataEnd(), size) << size;
  }
}

// A good record is still written after the journal is switched on again.
TEST_F(UndoFilerTest, AfterAFailedJournalAFreshOneTakesRecordsAgain) {
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  Status status = StatusOk;
  // Enough records to pass the bytes the journal holds in memory.
  const int enough = static_cast<int>(kUndoJournalMemoryBudget / 200) + 2000;
  for (int n = 0; n < enough && status == StatusOk; ++n) {
    UndoRecorder recorder(64);
    for (int i = 0; i < 200; ++i) recorder.writeUint8(1);
    status = recorder.journal_append_object(ObjectId(&entry_));
  }
  set_file_call_fault(kFileCallWrite, 0, 0);
  ASSERT_EQ(status, StatusStreamError);
  // No reset is made here: switching recording on again is enough for the journal to take records
  // after a failed write.
  set_undo_journal_recording(1);
  UndoRecorder recorder(64);
  recorder.writeInt32(9);
  ASSERT_EQ(recorder.journal_append_object(ObjectId(&entry_)), StatusOk);
  const std::vector<uint8_t> body = lastRecordBody();
  ASSERT_EQ(body.size(), 13u + 4);
  EXPECT_EQ(le32(&body[13]), 9u);
}

TEST_F(UndoFilerTest, AppendWhileTheJournalIsOffKeepsTheStream) {
  // Undoes what SetUp switched on. The append then reports success without writing, and the 4
  // bytes of the int32 stay in the recorder, so a caller cannot tell from the status that a record
  // was made.
  set_undo_journal_recording(0);
  UndoRecorder recorder;
  recorder.writeInt32(5);
  EXPECT_EQ(recorder.journal_append_object(ObjectId(&entry_)), StatusOk);
  EXPECT_EQ(undo_journal_end(), 0);
  EXPECT_EQ(recorder.buffer().dataEnd(), 4);
}

TEST_F(UndoFilerTest, AFailedRecorderAppendsNothing) {
  UndoRecorder recorder;
  recorder.writeInt32(5);
  // A status set beforehand is returned unchanged by the append, and the journal stays empty.
  recorder.setStatus(StatusStreamError);
  EXPECT_EQ(recorder.journal_append_object(ObjectId(&entry_)), StatusStreamError);
  EXPECT_EQ(undo_journal_end(), 0);
  EXPECT_EQ(journal_append_object(nullptr, ObjectId(&entry_)), StatusMissingArgument);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(UndoFilerTest, LoadFromAShortStreamFails) {
  // A length of 8 with only 3 bytes behind it.
  Stream* stream = streamOf({8, 0, 0, 0, 1, 2, 3});
  UndoRecorder recorder;
  EXPECT_EQ(recorder.load_from(stream), StatusStreamError);
  EXPECT_EQ(recorder.status(), StatusStreamError);
}

// ---- Tagged filer -------------------------------------------------------------------------

TEST_F(UndoFilerTest, ATextItemIsWrittenWithItsTerminatingZero) {
  TaggedUndoFiler filer;
  ASSERT_EQ(filer.push_text(1, "abc"), StatusOk);
  const ObjectId id(&entry_);
  ASSERT_EQ(filer.flush_to_journal(id), StatusOk);
  EXPECT_EQ(filer.head(), nullptr);

  uint16_t tag = 0;
  const std::vector<uint8_t> body = lastRecordBody(&tag);
  EXPECT_EQ(tag, kUndoObjectTag);
  // The item is a 2-byte code (1), a 4-byte length (4, which counts the zero) and the characters
  // with their zero.
  const std::vector<uint8_t> item = {1, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0};
  ASSERT_EQ(body.size(), 8u + 1 + 4 + item.size());
  EXPECT_EQ(le64(body.data()), reinterpret_cast<uintptr_t>(&entry_));
  EXPECT_EQ(body[8], kUndoFormTagged);
  // In the tagged form these four bytes hold the number of items, where the binary form has the
  // image's length in bytes.
  EXPECT_EQ(le32(&body[9]), 1u);
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 13, body.end()), item);
}

TEST_F(UndoFilerTest, AGivenTagTagsTheRecord) {
  TaggedUndoFiler filer(0xE001);
  filer.push_int16(70, 3);
  ASSERT_EQ(filer.flush_to_journal(ObjectId(&entry_)), StatusOk);
  uint16_t tag = 0;
  lastRecordBody(&tag);
  EXPECT_EQ(tag, 0xE001);
}

// Item 70 comes out last although it was pushed first, because later pushes go in front of it. The
// outer group keeps 71, 72, 73 in push order among themselves, including 72 from the nested group.
TEST_F(UndoFilerTest, PushesInAGroupComeOutInTheirOrderAheadOfEarlierOnes) {
  TaggedUndoFiler filer;
  filer.push_int16(70, 100);
  filer.begin_group();
  filer.push_int16(71, 1);
  filer.begin_group();  // nested: the inner end does not reorder yet
  filer.push_int16(72, 2);
  filer.end_group();
  filer.push_int16(73, 3);
  filer.end_group();
  EXPECT_EQ(filer.nesting(), 0);

  std::vector<int16_t> codes;
  TypedValue node{};
  while (filer.pop(&node) == StatusOk) codes.push_back(node.code);
  EXPECT_EQ(codes, (std::vector<int16_t>{71, 72, 73, 70}));
  EXPECT_EQ(filer.pop(&node), StatusStreamError);
}

TEST_F(UndoFilerTest, EndingAGroupThatWasNotBegunIsAnAssertion) {
  TaggedUndoFiler filer;
  filer.push_int16(70, 1);
  // With no group open the nesting stays at 0 and does not drop to -1, so a group begun later
  // still balances.
  filer.end_group();
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(filer.nesting(), 0);
  filer.begin_group();
  filer.begin_group();
  filer.push_int16(71, 2);
  // Closes both open levels at once. Item 71 then comes out ahead of the 70 recorded before the
  // groups.
  filer.end_all();
  EXPECT_EQ(filer.nesting(), 0);
  TypedValue node{};
  ASSERT_EQ(filer.pop(&node), StatusOk);
  EXPECT_EQ(node.code, 71);
}

// The items are pushed inside a group so that they come back in push order, which the checks by
// index below rely on. A value added in the middle shifts the later indexes and both counts of 13.
TEST_F(UndoFilerTest, EveryValueTypeSurvivesTheJournal) {
  TaggedUndoFiler filer;
  const double point[3] = {1.5, -2.25, 1e10};
  const double point2[2] = {4.0, 8.0};
  // Holds a zero byte and a value above 127, so a chunk treated as text or as signed characters
  // would not compare equal.
  const uint8_t chunk[] = {0, 1, 2, 250};
  const Handle64 handle(0x1, 0x00ABCDEF);
  filer.begin_group();
  filer.push_real(40, -0.125);
  filer.push_int32(90, -123456789);
  filer.push_int16(70, -300);
  filer.push_int8(280, -7);
  filer.push_text(300, "");
  filer.push_text(1, "layer name");
  filer.push_chunk(310, chunk, sizeof chunk);
  filer.push_handle(160, handle);
  filer.push_handle(161, Handle64());
  filer.push_point3(10, point);
  filer.push_point2(11, point2);
  filer.push_words(41, 0x12345678, 7);
  filer.push_id(340, ObjectId(&entry_));
  filer.end_group();
  ASSERT_EQ(filer.status(), StatusOk);
  ASSERT_EQ(filer.itemCount(), 13);
  ASSERT_EQ(filer.flush_to_journal(ObjectId(&entry_)), StatusOk);
  EXPECT_EQ(filer.itemCount(), 0);

  Stream* stream = lastRecordStream();
  ObjectId id;
  uint8_t form = 1;
  ASSERT_EQ(read_undo_record_head(stream, &id, &form), StatusOk);
  EXPECT_EQ(form, kUndoFormTagged);
  TaggedUndoFiler replay;
  ASSERT_EQ(replay.read_from_journal(stream), StatusOk);
  EXPECT_EQ(replay.itemCount(), 13);

  std::vector<TypedValue> items;
  TypedValue node{};
  while (replay.pop(&node) == StatusOk) items.push_back(node);
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(items[0].code, 40);
  EXPECT_EQ(items[0].value.real, -0.125);
  EXPECT_EQ(items[1].value.int32, -123456789);
  EXPECT_EQ(items[2].value.int16, -300);
  // An 8-bit value is read back through the 16-bit field, with its sign kept.
  EXPECT_EQ(items[3].value.int16, -7);
  EXPECT_STREQ(items[4].value.text, "");
  EXPECT_STREQ(items[5].value.text, "layer name");
  ASSERT_EQ(items[6].value.chunk.length, sizeof chunk);
  EXPECT_EQ(std::memcmp(items[6].value.chunk.data, chunk, sizeof chunk), 0);
  Handle64 read_handle;
  read_handle.fromBytes(items[7].value.handle);
  EXPECT_EQ(read_handle, handle);
  read_handle.fromBytes(items[8].value.handle);
  EXPECT_TRUE(read_handle.isNull());
  EXPECT_EQ(std::memcmp(items[9].value.point, point, sizeof point), 0);
  EXPECT_EQ(items[10].value.point[0], 4.0);
  EXPECT_EQ(items[10].value.point[1], 8.0);
  // A point pushed with two coordinates comes back with 0 as its third.
  EXPECT_EQ(items[10].value.point[2], 0.0);
  EXPECT_EQ(items[11].value.words[0], 0x12345678);
  EXPECT_EQ(items[11].value.words[1], 7);
  EXPECT_EQ(typed_value_id(&items[12]), ObjectId(&entry_));
  // The popped values are the caller's now.
  for (TypedValue& item : items) free_group_value(&item);
}

TEST_F(UndoFilerTest, AFlushWhileTheJournalIsOffWritesNothingAndKeepsTheItems) {
  set_undo_journal_recording(0);
  TaggedUndoFiler filer;
  filer.push_int16(70, 1);
  EXPECT_EQ(filer.flush_to_journal(ObjectId(&entry_)), StatusOk);
  EXPECT_EQ(undo_journal_end(), 0);
  EXPECT_EQ(filer.itemCount(), 1);
  EXPECT_NE(filer.head(), nullptr);
}

TEST_F(UndoFilerTest, ItemsTheRecordCannotHoldAreRefusedBeforeAnythingIsWritten) {
  // 200 has no value type; -3 (the extended-data marker) carries no value.
  for (int16_t code : {int16_t{200}, int16_t{-3}}) {
    TaggedUndoFiler filer;
    filer.push_int16(70, 1);
    // The push accepts the code; the refusal comes at the flush. The good item in front of it is
    // not written either, so the items are checked before the record is begun.
    filer.push_words(code, 1, 2);
    EXPECT_EQ(filer.flush_to_journal(ObjectId(&entry_)), StatusStreamError) << code;
    EXPECT_EQ(undo_journal_end(), 0) << code;
    EXPECT_EQ(filer.status(), StatusStreamError);
    EXPECT_EQ(filer.push_int16(70, 2), StatusStreamError);  // sticky
    filer.clear_status();
    EXPECT_EQ(filer.push_int16(70, 2), StatusOk);
  }
}

TEST_F(UndoFilerTest, TheSerializerWritersRecordInTheWidthOfTheCode) {
  TaggedUndoFiler filer;
  TaggedSerializer& tagged = filer;
  const ObjectId owner(&entry_);
  const double xy[2] = {1.0, 2.0};
  filer.begin_group();
  tagged.writeInt16(70, -2);
  // The same 32 bits are read back as signed, so 0xFFFFFFFF appears as -1 below, while 0xFFFF
  // under the 32-bit code 91 stays 65535.
  tagged.writeUint32(90, 0xFFFFFFFFu);
  tagged.writeUint16(91, 0xFFFF);  // a 32-bit code keeps the whole value
  // A boolean is stored as 0 or 1, so 5 comes back as 1.
  tagged.writeBool(290, 5);         // an 8-bit code
  tagged.writeText(1, "text");
  tagged.writeId(330, &owner);
  tagged.writeVector2d(11, xy, 4);
  filer.end_group();
  EXPECT_EQ(tagged.kind(), kSerializerKindUndo);
  EXPECT_EQ(tagged.fileEveryValue(), 1);

  TypedValue pair{};
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.code, 70);
  EXPECT_EQ(pair.value.int16, -2);
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.value.int32, -1);
  // A pair pushed back comes again.
  ASSERT_EQ(tagged.pushBack(), StatusOk);
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.code, 90);
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.value.int32, 0xFFFF);
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.value.int16, 1);
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_STREQ(tagged.currentText(), "text");
  // Unlike pop, readPair does not pass the value to the caller, so nothing read in this test is
  // freed here.
  EXPECT_STREQ(pair.value.text, "text");  // still the filer's
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_EQ(typed_value_id(&pair), owner);
  EXPECT_EQ(tagged.currentText(), nullptr);
  ASSERT_EQ(tagged.readPair(&pair), StatusOk);
  EXPECT_EQ(pair.value.point[1], 2.0);
  EXPECT_EQ(pair.value.point[2], 0.0);
  // Running out of pairs gives StatusEndOfList and a marker code, whereas pop on an empty list
  // gives StatusStreamError.
  EXPECT_EQ(tagged.readPair(&pair), StatusEndOfList);
  EXPECT_EQ(pair.code, kCodeNoPair);
  EXPECT_EQ(filer.itemCount(), 0);
}

TEST_F(UndoFilerTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Status expected;
    // The number of items left in the filer after the failed read. An item whose value cannot be
    // read still counts, but one whose code has no value type is not added.
    int nodes_kept;
  };
  // Counts and codes are stored lowest byte first. In the first case the count says 2 but just 70
  // = 5 follows, so that one item is kept. In the second, code 90 needs four bytes and finds two.
  const Case cases[] = {
      {"count beyond the items", {2, 0, 0, 0, 70, 0, 5, 0}, StatusStreamError, 1},
      {"value cut short", {1, 0, 0, 0, 90, 0, 1, 2}, StatusStreamError, 1},
      {"code without a value type", {1, 0, 0, 0, 200, 0, 1, 2, 3, 4}, StatusStreamError, 0},
      {"text without even its zero", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0}, StatusStreamError, 1},
      {"handle longer than 8 bytes", {1, 0, 0, 0, 160, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, StatusStreamError, 1},
      {"no count", {1, 0}, StatusStreamError, 0},
  };
  for (const Case& c : cases) {
    TaggedUndoFiler filer;
    EXPECT_EQ(filer.read_from_journal(streamOf(c.bytes)), c.expected) << c.what;
    EXPECT_EQ(filer.itemCount(), c.nodes_kept) << c.what;
  }
}

// A text item's length is bounded before anything is made for it: the longest text a record may
// carry is read, one byte more is taken as damage even when the bytes are all there.
TEST_F(UndoFilerTest, ATextLongerThanTheJournalAllowsIsRefused) {
  // The limit, 16777216 bytes, includes the terminating zero, so the longest text has one
  // character fewer.
  constexpr uint32_t kLongest = 1u << 24;
  for (uint32_t size : {kLongest, kLongest + 1}) {
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 1, 0};
    // Appends the length lowest byte first: 1 << 24 gives 0, 0, 0, 1, and one more gives 1, 0, 0,
    // 1.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(size >> shift));
    bytes.resize(bytes.size() + size, 'a');
    bytes.back() = 0;
    TaggedUndoFiler filer;
    const Status status = filer.read_from_journal(streamOf(bytes));
    if (size == kLongest) {
      ASSERT_EQ(status, StatusOk);
      ASSERT_EQ(filer.itemCount(), 1);
      TypedValue node{};
      ASSERT_EQ(filer.pop(&node), StatusOk);
      EXPECT_EQ(node.code, 1);
      EXPECT_EQ(std::strlen(node.value.text), kLongest - 1);
      free_group_value(&node);
    } else {
      EXPECT_EQ(status, StatusStreamError);
    }
  }
}

// The record's items keep their own order, 71 then 72, and both come out before the 70 pushed
// earlier.
TEST_F(UndoFilerTest, ARecordReadsInFrontOfWhatIsRecorded) {
  TaggedUndoFiler filer;
  filer.push_int16(70, 9);
  // Two items: 71 = 1, then 72 = 2.
  ASSERT_EQ(filer.read_from_journal(streamOf({2, 0, 0, 0, 71, 0, 1, 0, 72, 0, 2, 0})), StatusOk);
  std::vector<int16_t> codes;
  TypedValue node{};
  while (filer.pop(&node) == StatusOk) codes.push_back(node.code);
  EXPECT_EQ(codes, (std::vector<int16_t>{71, 72, 70}));
}

TEST_F(UndoFilerTest, Pushing32BitsUnderAnotherCodeIsAnAssertionButRecorded) {
  TaggedUndoFiler filer;
  // Code 70 is used for 16-bit values elsewhere. The mismatch is reported, but the push succeeds
  // and the value stays in the 32-bit field.
  EXPECT_EQ(filer.push_int32(70, 5), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  TypedValue node{};
  ASSERT_EQ(filer.pop(&node), StatusOk);
  EXPECT_EQ(node.code, 70);
  EXPECT_EQ(node.value.int32, 5);
}

TEST_F(UndoFilerTest, ANullTextIsRefused) {
  TaggedUndoFiler filer;
  EXPECT_EQ(filer.push_text(1, nullptr), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(filer.itemCount(), 0);
  // A refused text does not set the sticky status, so later pushes still work.
  EXPECT_EQ(filer.status(), StatusOk);
}

TEST_F(UndoFilerTest, AChainBecomesTheRecordedList) {
  TaggedUndoFiler filer;
  filer.push_int16(70, 1);
  TypedValue* first = app_list_node_new(1);
  TypedValue* second = app_list_node_new(40);
  ASSERT_TRUE(first && second);
  char* text = nullptr;
  // The node gets its own allocated copy of the text, not the literal, since the chain is released
  // as a whole further down.
  ASSERT_EQ(duplicate_interface_string("name", &text), StatusOk);
  first->value.text = text;
  first->next = second;
  second->value.real = 2.5;
  ASSERT_EQ(filer.push_chain(first), StatusOk);
  app_list_free(first);  // the filer holds copies

  // The chain replaces the list: the count is 2, not 3, so the 70 pushed earlier is gone. Since
  // the chain was freed before the pops, reading "name" below depends on the filer's own copy.
  EXPECT_EQ(filer.itemCount(), 2);
  TypedValue node{};
  ASSERT_EQ(filer.pop(&node), StatusOk);
  EXPECT_EQ(node.code, 1);
  EXPECT_STREQ(node.value.text, "name");
  free_group_value(&node);
  ASSERT_EQ(filer.pop(&node), StatusOk);
  EXPECT_EQ(node.value.real, 2.5);
  EXPECT_EQ(filer.pop(&node), StatusStreamError);
}

}  // namespace
}  // namespace tracery
