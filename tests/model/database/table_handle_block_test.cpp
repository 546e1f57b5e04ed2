// The table-handle block: the byte form of its handle entries, the reading of damaged entries,
// and the block a saved drawing carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/database/table_handle_block.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/stream_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Copies the block-wise buffer into a contiguous one, so that the bytes can be compared as a
// vector.
std::vector<uint8_t> bytes_of(BlockMemorySerializer& s) {
  MemorySerializer copy;
  EXPECT_EQ(s.copyTo(&copy), StatusOk);
  return std::vector<uint8_t>(copy.buffer().data(), copy.buffer().data() + copy.buffer().dataEnd());
}

// An entry is a length byte, an index byte and then as many handle bytes as the length says. 0x2A
// takes one (01 04 2A), 0x100 two, a null handle none, and a handle using both halves all eight,
// high half first.
TEST(TableHandleEntryTest, EntriesHoldTheSignificantBytesMostSignificantFirst) {
  struct Case {
    Handle64 handle;
    int index;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {Handle64(0, 0x2A), 4, {0x01, 0x04, 0x2A}},
      {Handle64(), 7, {0x00, 0x07}},
      {Handle64(0, 0x100), 1, {0x02, 0x01, 0x01, 0x00}},
      {Handle64(0x01020304, 0x05060708), 13, {0x08, 0x0D, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    BlockMemorySerializer s;
    ASSERT_EQ(write_handle_entry(&s, c.index, c.handle), StatusOk);
    EXPECT_EQ(bytes_of(s), c.expected) << c.index;
    // And back.
    s.seek(0, 0);
    // Starts from a value that no case expects, so the null handle must really be stored by the
    // read.
    Handle64 read(9, 9);
    ASSERT_EQ(read_handle_entry(&read, &s, c.index), StatusOk) << c.index;
    EXPECT_TRUE(read == c.handle) << c.index;
  }
}

// Fourteen entries as raw bytes, one of them replaced.
std::vector<uint8_t> entries_with(int damaged, std::vector<uint8_t> replacement) {
  // Entry i reads 01, i, 0x40 + i, so each handle tells its place: entry 6 holds 0x46. With -1 no
  // entry is replaced.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kTableHandleEntryCount; ++i) {
    if (i == damaged) {
      bytes.insert(bytes.end(), replacement.begin(), replacement.end());
    } else {
      bytes.push_back(1);
      bytes.push_back(static_cast<uint8_t>(i));
      bytes.push_back(static_cast<uint8_t>(0x40 + i));
    }
  }
  return bytes;
}

TEST(TableHandleEntryTest, ADamagedEntryIsRefusedAndTheOthersAreStillRead) {
  struct Case {
    const char* what;
    int damaged;
    std::vector<uint8_t> replacement;
    Status last;  // the answer: the last entry's status
  };
  // Whether the entries after a damaged one can be read depends on where the reader stops. 00 05
  // has no handle bytes, and 09 06 is given up after length and index, so in both cases the next
  // entry starts right behind the two bytes. The overall status is that of entry 13 alone; an
  // earlier refusal shows only as a null handle.
  const Case cases[] = {
      {"undamaged", -1, {}, StatusOk},
      {"index 5 where 4 is expected", 4, {0x00, 0x05}, StatusOk},
      {"a length above 8", 6, {0x09, 0x06}, StatusOk},
      {"the last entry's index", 13, {0x01, 0x0C, 0x4D}, StatusBadHandleEntry},
  };
  for (const Case& c : cases) {
    BlockMemorySerializer s;
    s.writeUint32(kTableHandleEntryCount);
    const std::vector<uint8_t> raw = entries_with(c.damaged, c.replacement);
    s.writeRaw(raw.data(), static_cast<int32_t>(raw.size()));
    s.seek(0, 0);
    Handle64 handles[kTableHandleEntryCount];
    // Filled beforehand so that a null at the damaged place is the reader's doing and not the
    // initial value.
    for (Handle64& h : handles) h = Handle64(7, 7);
    EXPECT_EQ(read_table_handle_entries(handles, &s), c.last) << c.what;
    for (int i = 0; i < kTableHandleEntryCount; ++i) {
      if (i == c.damaged) {
        EXPECT_TRUE(handles[i].isNull()) << c.what;
      } else {
        EXPECT_TRUE(handles[i] == Handle64(0, static_cast<uint32_t>(0x40 + i))) << c.what << " entry " << i;
      }
    }
  }
  // The single entry answers 12 for the wrong index and for a length above 8.
  for (const std::vector<uint8_t>& raw : {std::vector<uint8_t>{0x00, 0x05}, std::vector<uint8_t>{0x09, 0x04}}) {
    BlockMemorySerializer s;
    s.writeRaw(raw.data(), static_cast<int32_t>(raw.size()));
    s.seek(0, 0);
    Handle64 h;
    EXPECT_EQ(read_handle_entry(&h, &s, 4), StatusBadHandleEntry);
  }
}

class TableHandleBlockTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
  }
  // The drawing has to go before module_end, and the base teardown runs last, the reverse of
  // SetUp. facade_ is still set here only when a failed assertion left the test early.
  void TearDown() override {
    if (facade_) delete_runtime_object(facade_);
    module_end();
    TraceryTest::TearDown();
  }
  // Leaves the database alive in facade_ and db_, as the caller compares the file with it. The
  // caller must delete it before the next call, which overwrites both pointers. A file that cannot
  // be opened gives an empty vector.
  std::vector<uint8_t> savedDrawing(int full) {
    facade_ = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    db_ = facade_->databaseImpl();
    EXPECT_EQ(db_->setUp(0), StatusOk);
    const std::string path = tempPath(full ? "full.trd" : "partial.trd");
    EXPECT_EQ(db_->saveToPath(path.c_str(), full), StatusOk);
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return bytes;
  }
  Status find(const std::vector<uint8_t>& bytes, Handle64* handles) {
    const std::string path = writeTempFile("read.trd", std::string(bytes.begin(), bytes.end()));
    Stream* stream = stream_open(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    // The serializer works on the stream, so it is deleted before the stream is closed.
    auto* serializer = new_runtime_object<StreamSerializer>(stream);
    const Status status = find_table_handle_block(serializer, handles);
    delete_runtime_object(serializer);
    stream_close(stream);
    return status;
  }
  DatabaseFacade* facade_ = nullptr;
  DatabaseImpl* db_ = nullptr;
};

TEST_F(TableHandleBlockTest, ASavedDrawingCarriesTheHandlesOfItsHeader) {
  for (int full = 1; full >= 0; --full) {
    const std::vector<uint8_t> bytes = savedDrawing(full);
    Handle64 handles[kTableHandleEntryCount];
    ASSERT_EQ(find(bytes, handles), StatusOk) << full;
    Handle64 seed;
    db_->handleSeed(&seed);
    EXPECT_TRUE(handles[0] == seed);
    // Entry 0 is the handle seed, so the kinds are shifted by one: entry i belongs to kind i - 1,
    // and the main dictionary, at index 10 of the kinds, sits in entry 11.
    for (int i = 1; i < kTableHandleEntryCount; ++i) {
      const ObjectId id = db_->tableId(kTableHandleEntryKinds[i - 1]);
      ASSERT_FALSE(id.isNull()) << i;
      EXPECT_TRUE(handles[i] == id_entry_handle(final_id_entry(id.entry()))) << "entry " << i;
    }
    EXPECT_EQ(kTableHandleEntryKinds[10], kMainDictionaryKind);
    // The end sentinel is the start sentinel inverted.
    const auto start = std::search(bytes.begin(), bytes.end(), std::begin(kTableHandleBlockSentinel),
                                   std::end(kTableHandleBlockSentinel));
    ASSERT_NE(start, bytes.end());
    std::vector<uint8_t> inverted;
    for (uint8_t b : kTableHandleBlockSentinel) inverted.push_back(static_cast<uint8_t>(~b));
    EXPECT_NE(std::search(start, bytes.end(), inverted.begin(), inverted.end()), bytes.end());

    // A flipped byte of the content fails the check value; a lost sentinel leaves no block.
    std::vector<uint8_t> flipped = bytes;
    // Offset 9 past the sentinel lies in the content, so the block is still found and only its
    // check value disagrees. All handles come back null then, not just the one hit.
    flipped[static_cast<size_t>(start - bytes.begin()) + kTableHandleSentinelSize + 9] ^= 0x10;
    EXPECT_EQ(find(flipped, handles), StatusValueMismatch);
    for (const Handle64& h : handles) EXPECT_TRUE(h.isNull());
    std::vector<uint8_t> unmarked = bytes;
    unmarked[static_cast<size_t>(start - bytes.begin())] ^= 0xFF;
    EXPECT_EQ(find(unmarked, handles), StatusSentinelMismatch);
    // Cut inside the block: nothing is read beyond the file.
    std::vector<uint8_t> cut(bytes.begin(), start + kTableHandleSentinelSize + 12);
    EXPECT_NE(find(cut, handles), StatusOk);
    // Deleted at the end of each round, after the last use of db_, and reset so that TearDown does
    // not delete it again.
    delete_runtime_object(facade_);
    facade_ = nullptr;
    db_ = nullptr;
  }
}

}  // namespace
}  // namespace tracery
