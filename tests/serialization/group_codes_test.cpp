/*
 * Checks the lookup from group codes to value types, and the functions that free and copy typed
 * values according to that type. The first tests compare group_code_value_type with the range
 * table itself and then with fixed expectations, so a broken lookup and a wrongly edited range
 * both show up. The later tests build nodes whose texts and chunks come from the interface string
 * heap, because free_group_value releases what such a node points to. Copies are read after their
 * source has been freed, which shows that the two share no memory.
 */
#include "serialization/group_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/typed_values.h"
#include "store/interface_strings.h"
#include "platform/runtime_objects.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class GroupCodesTest : public TraceryTest {};

TEST_F(GroupCodesTest, RangesAscendWithoutOverlapsAndEveryCodeGetsItsRangesType) {
  // An empty table has to stop the test here, since the last range is read below at index count -
  // 1.
  ASSERT_GT(g_group_code_range_count, 0);
  for (int i = 0; i < g_group_code_range_count; ++i) {
    const GroupCodeRange& r = g_group_code_ranges[i];
    EXPECT_LE(r.first, r.last) << "range " << i;
    if (i > 0) {
      // Strictly greater, so two neighbouring ranges can't share even a single end code.
      EXPECT_GT(r.first, g_group_code_ranges[i - 1].last) << "range " << i;
    }
  }
  // The lookup array against a plain search of the ranges, a little beyond both ends.
  const int low = g_group_code_ranges[0].first - 3;
  const int high = g_group_code_ranges[g_group_code_range_count - 1].last + 3;
  for (int code = low; code <= high; ++code) {
    // A code in a gap between two ranges, or beyond the ends, keeps this value, so the gaps are
    // tested along with the ranges.
    int expected = kValueUntyped;
    for (int i = 0; i < g_group_code_range_count; ++i) {
      const GroupCodeRange& r = g_group_code_ranges[i];
      if (code >= r.first && code <= r.last) expected = r.type;
    }
    EXPECT_EQ(group_code_value_type(static_cast<int16_t>(code)), expected) << "code " << code;
  }
}

TEST_F(GroupCodesTest, CodesTheObjectModelFilesHaveTheirWritersTypes) {
  struct Case {
    int first, last, type;
  };
  // Written out by hand instead of taken from the table. Entries may lie inside one another: 5 is
  // already covered by 0 to 9.
  const Case cases[] = {
      {0, 9, kValueText},        {100, 100, kValueText},      {300, 300, kValueText},
      {5, 5, kValueText},        {105, 105, kValueText},      {999, 999, kValueText},
      {1001, 1001, kValueText},  {38, 51, kValueReal},        {60, 75, kValueInt16},
      {90, 90, kValueInt32},     {280, 281, kValueInt8},      {310, 310, kValueChunk},
      {10, 12, kValuePoint},     {210, 212, kValuePoint},     {-3, -3, kValueNone},
      {1004, 1004, kValueChunk}, {1010, 1013, kValuePoint},   {1040, 1042, kValueReal},
      {1070, 1070, kValueInt16}, {1071, 1071, kValueInt32},
  };
  for (const Case& c : cases)
    for (int code = c.first; code <= c.last; ++code)
      EXPECT_EQ(group_code_value_type(static_cast<int16_t>(code)), c.type) << "code " << code;
}

TEST_F(GroupCodesTest, TheFourReferenceRangesHaveOneIdTypeEachAndEntityNamesAreIds) {
  // Types 8..11 stand for the kinds owning strong, owning weak, strong and weak: the owner
  // reference of every object header (330) is weak and owned objects (350, 360) are owning.
  const struct {
    // Each entry stands for ten codes: 330 covers 330 to 339, and 340 begins the next kind.
    int first;
    int type;
  } ranges[] = {{330, kValueWeakId}, {340, kValueStrongId}, {350, kValueOwningWeakId}, {360, kValueOwningStrongId}};
  for (const auto& r : ranges)
    for (int code = r.first; code <= r.first + 9; ++code)
      EXPECT_EQ(group_code_value_type(static_cast<int16_t>(code)), r.type) << "code " << code;
  EXPECT_EQ(group_code_value_type(kCodeEntityName), kValueWeakId);
  EXPECT_EQ(group_code_value_type(kCodeReferenceId), kValueWeakId);
}

TEST_F(GroupCodesTest, CodesOutsideEveryRangeAreUntyped) {
  for (int code : {-32768, -9999, -5, 150, 159, 180, 200, 209, 240, 269, 420, 998, 1072, 2000, 32767})
    EXPECT_EQ(group_code_value_type(static_cast<int16_t>(code)), kValueUntyped) << "code " << code;
}

// A node of the code whose text or chunk is a fresh block of the interface string heap.
TypedValue node_with_text(int16_t code, const char* text) {
  TypedValue node{};
  node.code = code;
  // EXPECT and not ASSERT: a failing GoogleTest ASSERT returns without a value, which does not
  // compile in a function that returns a node.
  EXPECT_EQ(duplicate_interface_string(text, &node.value.text), StatusOk);
  return node;
}

TypedValue node_with_chunk(int16_t code, const char* bytes, uint16_t length) {
  TypedValue node{};
  node.code = code;
  node.value.chunk.length = length;
  node.value.chunk.data = string_heap_alloc(length);
  // Copied by length, since a chunk may contain zero bytes.
  std::memcpy(node.value.chunk.data, bytes, length);
  return node;
}

TEST_F(GroupCodesTest, FreeGroupValueFreesTextsAndChunksAndLeavesOtherValuesAlone) {
  // The node itself is a local variable; only the block its value points to is released.
  TypedValue text = node_with_text(1, "wall");
  free_group_value(&text);
  EXPECT_EQ(text.value.text, nullptr);

  TypedValue chunk = node_with_chunk(310, "\x01\x02\x03", 3);
  free_group_value(&chunk);
  EXPECT_EQ(chunk.value.chunk.data, nullptr);
  EXPECT_EQ(chunk.value.chunk.length, 0);

  // An untyped code owns nothing, whatever its value looks like.
  char keep[] = "not the node's";
  // Code 150 lies in no range. The pointer leads to a local array, so freeing it would hand the
  // heap memory it never gave out.
  TypedValue untyped{};
  untyped.code = 150;
  untyped.value.text = keep;
  free_group_value(&untyped);
  EXPECT_EQ(untyped.value.text, keep);
  free_group_value(nullptr);
}

TEST_F(GroupCodesTest, CopyGivesTextsAndChunksTheirOwnMemoryAndCopiesOtherValuesWhole) {
  TypedValue text = node_with_text(8, "0");
  TypedValue text_copy{};
  EXPECT_EQ(copy_group_value(&text_copy, &text), StatusOk);
  EXPECT_EQ(text_copy.code, 8);
  ASSERT_NE(text_copy.value.text, nullptr);
  EXPECT_NE(text_copy.value.text, text.value.text);
  EXPECT_STREQ(text_copy.value.text, "0");
  free_group_value(&text);
  EXPECT_STREQ(text_copy.value.text, "0");  // still there after the source is gone
  free_group_value(&text_copy);

  // The chunk begins with a zero byte, so a copy that treated it as text would stop before the
  // first byte that matters.
  TypedValue chunk = node_with_chunk(1004, "\x00\xff\x10", 3);
  TypedValue chunk_copy{};
  EXPECT_EQ(copy_group_value(&chunk_copy, &chunk), StatusOk);
  EXPECT_EQ(chunk_copy.value.chunk.length, 3);
  ASSERT_NE(chunk_copy.value.chunk.data, chunk.value.chunk.data);
  EXPECT_EQ(std::memcmp(chunk_copy.value.chunk.data, "\x00\xff\x10", 3), 0);
  free_group_value(&chunk);
  free_group_value(&chunk_copy);

  TypedValue point{};
  point.code = 10;
  point.value.point[0] = 1.5;
  point.value.point[1] = -2.0;
  point.value.point[2] = 3.25;
  TypedValue point_copy{};
  EXPECT_EQ(copy_group_value(&point_copy, &point), StatusOk);
  // Compares the whole value and not just the three reals, as the copy takes it over in one piece.
  EXPECT_EQ(std::memcmp(&point_copy.value, &point.value, sizeof point.value), 0);
}

TEST_F(GroupCodesTest, ChunkCountingBytesWithoutDataIsAnAssertionAndCopiesNothing) {
  TypedValue broken{};
  broken.code = 310;
  // The data pointer is still null from the initialisation, so the chunk claims 12 bytes that it
  // does not have.
  broken.value.chunk.length = 12;
  TypedValue copy{};
  copy_group_value(&copy, &broken);
  expectReports(ReportKind::Assertion, 1);
  // The target must not take over the length of 12 either, or a later reader would follow a null
  // pointer.
  EXPECT_EQ(copy.value.chunk.data, nullptr);
  EXPECT_EQ(copy.value.chunk.length, 0);
}

TEST_F(GroupCodesTest, ListCopyKeepsOrderAndOwnsItsValues) {
  EXPECT_EQ(copy_group_value_list(nullptr), nullptr);

  // One node each of text, real and chunk, so that both owned and plain values pass through the
  // list copy.
  TypedValue* first = app_list_node_new(0);
  ASSERT_EQ(duplicate_interface_string("LINE", &first->value.text), StatusOk);
  TypedValue* second = app_list_node_new(40);
  second->value.real = 2.5;
  TypedValue* third = app_list_node_new(310);
  third->value.chunk.length = 2;
  third->value.chunk.data = string_heap_alloc(2);
  std::memcpy(third->value.chunk.data, "ab", 2);
  first->next = second;
  second->next = third;

  TypedValue* copy = copy_group_value_list(first);
  app_list_free(first);  // the copy must not depend on the source
  // Each link is asserted before the next one is followed; a list cut short ends the test instead
  // of crashing it.
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->next, nullptr);
  ASSERT_NE(copy->next->next, nullptr);
  EXPECT_EQ(copy->next->next->next, nullptr);
  EXPECT_EQ(copy->code, 0);
  EXPECT_STREQ(copy->value.text, "LINE");
  EXPECT_EQ(copy->next->code, 40);
  EXPECT_EQ(copy->next->value.real, 2.5);
  EXPECT_EQ(copy->next->next->value.chunk.length, 2);
  EXPECT_EQ(std::memcmp(copy->next->next->value.chunk.data, "ab", 2), 0);
  app_list_free(copy);
}

}  // namespace
}  // namespace tracery
