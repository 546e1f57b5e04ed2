// The handle map of copies: old handles to new ones with chains by the handle's last bytes, in
// memory up to a bound and in a work file past it, the first mapping kept, nothing found without
// a map, and a file that fails breaking the map with its message instead of leaving it half
// written.
#include "files/handle_map.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "bridge/ext_data_items.h"
#include "platform/path_services.h"
#include "platform/work_dir.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

struct Handle {
  uint8_t bytes[8] = {};
};

Handle handle(uint64_t value) {
  Handle h;
  for (int i = 0; i < 8; ++i) h.bytes[7 - i] = static_cast<uint8_t>(value >> (8 * i));
  return h;
}

class HandleMapTest : public testing::DrawingTest {
 protected:
  void TearDown() override {
    set_file_call_fault(kFileCallAny, 0, 0);
    close_handle_map();
    DrawingTest::TearDown();
  }
  static uint64_t value(const Handle& h) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | h.bytes[i];
    return v;
  }
  // Maps old -> new; the result of the add.
  static int add(uint64_t old_value, uint64_t new_value, uint32_t entity = 0) {
    Handle from = handle(old_value);
    Handle to = handle(new_value);
    return handle_map_add(from.bytes, to.bytes, entity);
  }
  // The new handle of old (0 when not found).
  static uint64_t lookup(uint64_t old_value, int* result = nullptr) {
    Handle from = handle(old_value);
    Handle to;
    const int found = handle_map_lookup(from.bytes, to.bytes);
    if (result) *result = found;
    return found == 1 ? value(to) : 0;
  }
};

TEST_F(HandleMapTest, WithoutAMapNothingIsFoundAndNothingIsAdded) {
  ASSERT_FALSE(handle_map_exists());
  Handle from = handle(0x2A);
  Handle to = handle(0x77);
  EXPECT_EQ(handle_map_lookup(from.bytes, to.bytes), 0);
  EXPECT_EQ(value(to), 0x77u);  // left as it was
  EXPECT_EQ(handle_map_add(from.bytes, to.bytes, 0), -1);
  EXPECT_EQ(handle_map_count(), 0u);
}

TEST_F(HandleMapTest, HandlesOfOneChainAreAllFoundAndTheFirstMappingStays) {
  // Records in memory and records read back from the stream walk the chains alike.
  for (size_t cached : {kHandleMapCachedRecords, size_t{0}, size_t{3}}) {
    SCOPED_TRACE(cached);
    ASSERT_EQ(create_handle_map(cached), 0);
    // Three handles that end in the same bytes share a chain, a fourth does not.
    const uint64_t same[] = {0x10005, 0x20005, 0x7700010005};
    ASSERT_EQ(handle_map_chain_of(handle(same[0]).bytes), handle_map_chain_of(handle(same[2]).bytes));
    ASSERT_NE(handle_map_chain_of(handle(same[0]).bytes), handle_map_chain_of(handle(0x10006).bytes));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(add(same[i], 0x900 + i), 0);
    EXPECT_EQ(add(0x10006, 0x999, 7), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lookup(same[i]), 0x900u + i) << i;
    EXPECT_EQ(lookup(0x10006), 0x999u);
    int result = -5;
    EXPECT_EQ(lookup(0x30005, &result), 0u);
    EXPECT_EQ(result, 0);
    // A second mapping of a handle keeps the first and hands it back.
    Handle from = handle(same[1]);
    Handle to = handle(0x5555);
    EXPECT_EQ(handle_map_add(from.bytes, to.bytes, 0), 1);
    EXPECT_EQ(value(to), 0x901u);
    EXPECT_EQ(lookup(same[1]), 0x901u);
    EXPECT_EQ(handle_map_count(), 4u);
    close_handle_map();
    EXPECT_FALSE(handle_map_exists());
  }
}

TEST_F(HandleMapTest, HandlesAddedAsNumbersAreTheBytesReadMostSignificantFirst) {
  uint64_t to = 0x42;
  EXPECT_EQ(handle_map_add_value(0x2A, &to, 0), -1);  // no map
  // In memory and in the work file alike.
  for (size_t cached : {kHandleMapCachedRecords, size_t{0}}) {
    SCOPED_TRACE(cached);
    ASSERT_EQ(create_handle_map(cached), 0);
    to = 0x1122334455667788;
    EXPECT_EQ(handle_map_add_value(0x0102030405060708, &to, 1), 0);
    EXPECT_EQ(to, 0x1122334455667788u);
    EXPECT_EQ(lookup(0x0102030405060708), 0x1122334455667788u);
    EXPECT_EQ(lookup(0x0807060504030201), 0u);
    // A handle mapped as bytes is known as a number, and the other way round: the first
    // mapping stays and comes back.
    ASSERT_EQ(add(0xABCD0708, 0x99), 0);
    to = 0x5;
    EXPECT_EQ(handle_map_add_value(0xABCD0708, &to, 0), 1);
    EXPECT_EQ(to, 0x99u);
    Handle from = handle(0x0102030405060708);
    Handle back = handle(0x7);
    EXPECT_EQ(handle_map_add(from.bytes, back.bytes, 0), 1);
    EXPECT_EQ(value(back), 0x1122334455667788u);
    EXPECT_EQ(handle_map_count(), 2u);
    close_handle_map();
  }
}

TEST_F(HandleMapTest, AFailingWriteBreaksTheMapWithItsMessage) {
  // Each n-th write of the file service fails once; the map that met it is gone, and an add
  // before it did not fail.
  for (long failing : {1L, 3L}) {
    SCOPED_TRACE(failing);
    printed_text().clear();
    ASSERT_EQ(create_handle_map(0), 0);
    EXPECT_EQ(add(1, 101), 0);
    set_file_call_fault(kFileCallWrite, failing, ENOSPC);
    int failed_at = -1;
    for (int i = 2; i < 100 && failed_at < 0; ++i)
      if (add(i, 100 + i) != 0) failed_at = i;
    EXPECT_EQ(failed_at, 1 + failing);
    EXPECT_FALSE(handle_map_exists());
    EXPECT_NE(printed_text().find("cannot be written"), std::string::npos) << printed_text();
    // Nothing is looked up in a broken map, and a new map starts empty.
    EXPECT_EQ(lookup(1), 0u);
    ASSERT_EQ(create_handle_map(0), 0);
    EXPECT_EQ(handle_map_count(), 0u);
    EXPECT_EQ(lookup(1), 0u);
    EXPECT_EQ(add(1, 202), 0);
    EXPECT_EQ(lookup(1), 202u);
    close_handle_map();
  }
}

// The map's work file, there or not.
bool work_file_exists() {
  struct stat st{};
  return file_status((std::string(private_work_dir()) + "/handlemap.wrk").c_str(), &st, 0) == 0;
}

// The old handle of the i-th record of the bound tests: two in each chain, so that walks go
// through memory and the file alike.
uint64_t old_of(uint64_t i) { return (i % 2) << 32 | (0x100 + i / 2); }

// Records up to the bound stay in memory without a file call; the add that passes it makes the
// work file with every record held, and the records past it are read back from there: every
// handle answers the same before and after.
TEST_F(HandleMapTest, RecordsPastTheBoundGoToTheWorkFileAndAnswerAsBefore) {
  const size_t bound = kHandleMapPageRecords + 5;
  ASSERT_EQ(create_handle_map(bound), 0);
  clear_file_call_counts();
  for (uint64_t i = 0; i < bound; ++i) ASSERT_EQ(add(old_of(i), 0x5000 + i, static_cast<uint32_t>(i & 1)), 0) << i;
  for (uint64_t i = 0; i < bound; ++i) ASSERT_EQ(lookup(old_of(i)), 0x5000 + i) << i;
  EXPECT_EQ(lookup(0x77), 0u);
  EXPECT_EQ(file_call_count(kFileCallAny), 0);
  EXPECT_FALSE(work_file_exists());
  const uint64_t total = 2 * kHandleMapPageRecords + 10;
  ASSERT_EQ(add(old_of(bound), 0x5000 + bound), 0);
  EXPECT_TRUE(work_file_exists());
  EXPECT_GT(file_call_count(kFileCallWrite), 0);
  for (uint64_t i = bound + 1; i < total; ++i) ASSERT_EQ(add(old_of(i), 0x5000 + i), 0) << i;
  EXPECT_EQ(handle_map_count(), total);
  for (uint64_t i = 0; i < total; ++i) ASSERT_EQ(lookup(old_of(i)), 0x5000 + i) << i;
  // A second mapping of a handle in memory and of one in the file keeps the first.
  for (uint64_t i : {uint64_t{3}, total - 2}) {
    Handle from = handle(old_of(i));
    Handle to = handle(0x1);
    EXPECT_EQ(handle_map_add(from.bytes, to.bytes, 0), 1) << i;
    EXPECT_EQ(value(to), 0x5000 + i);
  }
  EXPECT_EQ(handle_map_count(), total);
  EXPECT_EQ(lookup(0x77), 0u);
  // The file goes with the map.
  close_handle_map();
  EXPECT_FALSE(work_file_exists());
}

// A map past the bound that is replaced by a new one leaves nothing of it: the new map starts
// empty, in memory, without a file.
TEST_F(HandleMapTest, AMapEmptiedAndReusedStartsInMemory) {
  ASSERT_EQ(create_handle_map(4), 0);
  for (uint64_t i = 0; i < 10; ++i) ASSERT_EQ(add(old_of(i), 0x600 + i), 0);
  ASSERT_TRUE(work_file_exists());
  ASSERT_EQ(create_handle_map(4), 0);
  EXPECT_FALSE(work_file_exists());
  EXPECT_EQ(handle_map_count(), 0u);
  clear_file_call_counts();
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(lookup(old_of(i)), 0u) << i;
  for (uint64_t i = 0; i < 4; ++i) ASSERT_EQ(add(old_of(i), 0x700 + i), 0);
  for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(lookup(old_of(i)), 0x700 + i) << i;
  EXPECT_EQ(file_call_count(kFileCallAny), 0);
  // Past the bound again, the file is made anew and holds the new records only.
  for (uint64_t i = 4; i < 8; ++i) ASSERT_EQ(add(old_of(i), 0x700 + i), 0);
  EXPECT_TRUE(work_file_exists());
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(lookup(old_of(i)), i < 8 ? 0x700 + i : 0u) << i;
}

// The default bound is the one set for the maps created without one, and the state reset
// brings back the standard one.
TEST_F(HandleMapTest, MapsCreatedWithoutABoundTakeTheOneSet) {
  EXPECT_EQ(set_handle_map_cached_records(3), kHandleMapCachedRecords);
  ASSERT_EQ(create_handle_map(), 0);
  for (uint64_t i = 0; i < 3; ++i) ASSERT_EQ(add(old_of(i), 0x800 + i), 0);
  EXPECT_FALSE(work_file_exists());
  ASSERT_EQ(add(old_of(3), 0x803), 0);
  EXPECT_TRUE(work_file_exists());
  reset_handle_map_state();
  EXPECT_FALSE(handle_map_exists());
  EXPECT_FALSE(work_file_exists());
  EXPECT_EQ(set_handle_map_cached_records(kHandleMapCachedRecords), kHandleMapCachedRecords);
}

// A write that fails while the records held reach the new file, or a file that cannot be made,
// fails the add that passed the bound with its message: the map and its file are gone, and
// every add before went through without a message.
TEST_F(HandleMapTest, AFailureAtTheSwitchToTheFileFailsTheAddThatPassedTheBound) {
  const size_t bound = kHandleMapPageRecords + 5;
  struct Case {
    int kind;
    long failing;
    const char* message;
  };
  const Case cases[] = {{kFileCallWrite, 1, "cannot be written"},
                        {kFileCallWrite, 2, "cannot be written"},
                        {kFileCallOpen, 1, "cannot be made"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.failing);
    printed_text().clear();
    ASSERT_EQ(create_handle_map(bound), 0);
    set_file_call_fault(c.kind, c.failing, ENOSPC);
    for (uint64_t i = 0; i < bound; ++i) ASSERT_EQ(add(old_of(i), 0x100 + i), 0) << i;
    EXPECT_EQ(lookup(old_of(bound - 1)), 0x100 + bound - 1);
    EXPECT_EQ(printed_text().find("handle map"), std::string::npos) << printed_text();
    EXPECT_EQ(add(old_of(bound), 1), -1);
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_FALSE(handle_map_exists());
    EXPECT_FALSE(work_file_exists());
    EXPECT_NE(printed_text().find(c.message), std::string::npos) << printed_text();
    EXPECT_EQ(lookup(old_of(0)), 0u);
  }
  // Without the fault the same adds go through.
  ASSERT_EQ(create_handle_map(bound), 0);
  for (uint64_t i = 0; i <= bound; ++i) ASSERT_EQ(add(old_of(i), 0x100 + i), 0) << i;
  EXPECT_EQ(lookup(old_of(bound)), 0x100 + bound);
}

TEST_F(HandleMapTest, AFailingReadBreaksTheMap) {
  ASSERT_EQ(create_handle_map(0), 0);
  ASSERT_EQ(add(0x105, 1), 0);
  set_file_call_fault(kFileCallRead, 1, EIO);
  int result = 5;
  lookup(0x105, &result);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(handle_map_exists());
  EXPECT_NE(printed_text().find("cannot be read"), std::string::npos) << printed_text();
}

ExtDataItem handle_item(uint64_t value) {
  ExtDataItem item;
  item.code = 1005;
  const Handle h = handle(value);
  item.bytes.assign(h.bytes, h.bytes + 8);
  return item;
}

uint64_t item_value(const ExtDataItem& item) {
  uint64_t v = 0;
  for (uint8_t byte : item.bytes) v = (v << 8) | byte;
  return v;
}

TEST_F(HandleMapTest, HandleItemsOfExtendedDataAreRemappedAndOffset) {
  ExtDataStore store;
  store.groups.resize(2);
  ExtDataItem text;
  text.code = 1000;
  text.text = "0x105";
  store.groups[0].items = {handle_item(0x105), text, handle_item(0)};
  store.groups[1].items = {handle_item(0x777), handle_item(0x106)};
  // Without a map nothing changes.
  EXPECT_EQ(remap_ext_data_handles(&store), 0);
  EXPECT_EQ(item_value(store.groups[0].items[0]), 0x105u);
  ASSERT_EQ(create_handle_map(), 0);
  ASSERT_EQ(add(0x105, 0x9105), 0);
  ASSERT_EQ(add(0x106, 0x9106), 0);
  ASSERT_EQ(add(0, 0x5), 0);
  EXPECT_EQ(remap_ext_data_handles(&store), 2);
  EXPECT_EQ(item_value(store.groups[0].items[0]), 0x9105u);
  EXPECT_EQ(store.groups[0].items[1].text, "0x105");
  // A zero handle names nothing and stays zero; a handle the map lacks stays as it is.
  EXPECT_EQ(item_value(store.groups[0].items[2]), 0u);
  EXPECT_EQ(item_value(store.groups[1].items[0]), 0x777u);
  EXPECT_EQ(item_value(store.groups[1].items[1]), 0x9106u);
  // The offset carries from the last byte upwards.
  store.groups[1].items[0] = handle_item(0x1FF);
  offset_ext_data_handles(&store, 1);
  EXPECT_EQ(item_value(store.groups[1].items[0]), 0x200u);
  EXPECT_EQ(item_value(store.groups[0].items[2]), 0u);
  EXPECT_EQ(item_value(store.groups[0].items[0]), 0x9106u);
}

}  // namespace
}  // namespace tracery
