// The handle map of copies: old handles to new ones in a scratch stream with chains by the
// handle's last bytes, the first mapping kept, nothing found without a map, and a stream that
// fails breaking the map with its message instead of leaving it half written.
#include "files/handle_map.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "bridge/ext_data_items.h"
#include "platform/path_services.h"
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

// Records kept in memory reach the file a page at a time, and the records past them one at a
// time after that page: all are found again, and a write that fails surfaces on the add that
// made it, the page's last.
TEST_F(HandleMapTest, PagesOfRecordsAreWrittenAtOnceAndAFailedPageFailsItsAdd) {
  const size_t cached = kHandleMapPageRecords + 5;
  ASSERT_EQ(create_handle_map(cached), 0);
  const uint64_t total = 2 * kHandleMapPageRecords + 10;
  // Two in each chain: walks go through memory and the file alike.
  for (uint64_t i = 0; i < total; ++i) ASSERT_EQ(add((i % 2) << 32 | (0x100 + i / 2), 0x5000 + i), 0) << i;
  EXPECT_EQ(handle_map_count(), total);
  for (uint64_t i = 0; i < total; ++i) ASSERT_EQ(lookup((i % 2) << 32 | (0x100 + i / 2)), 0x5000 + i) << i;
  close_handle_map();
  printed_text().clear();
  ASSERT_EQ(create_handle_map(), 0);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  for (uint64_t i = 1; i < kHandleMapPageRecords; ++i) ASSERT_EQ(add(i, 0x100 + i), 0) << i;
  EXPECT_EQ(printed_text().find("cannot be written"), std::string::npos) << printed_text();
  EXPECT_EQ(lookup(1), 0x101u);
  EXPECT_EQ(add(kHandleMapPageRecords, 1), -1);
  EXPECT_FALSE(handle_map_exists());
  EXPECT_NE(printed_text().find("cannot be written"), std::string::npos) << printed_text();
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
