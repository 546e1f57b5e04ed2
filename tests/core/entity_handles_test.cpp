/*
 * Checks 8-byte entity handles, stored with the most significant byte first, through increment,
 * addition, hexadecimal text, comparison and copying. Table loops compare whole arrays, so a stray
 * change in another byte shows as well. The arithmetic calls write through the pointer they get,
 * which is why the loops work on a copy of the row.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "core/entity_handles.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::array<uint8_t, 8>;

class EntityHandlesTest : public TraceryTest {};

TEST_F(EntityHandlesTest, IncrementCarriesAcrossBytesButNeverIntoTheTopByte) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1}},
      {{0, 0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 1, 0}},
      {{1, 0, 0, 0, 0, 0, 0xFF, 0xFF}, {1, 0, 0, 0, 0, 1, 0, 0}},
      // The carry across the two 32-bit words.
      {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 1, 0, 0, 0, 0}},
      // The largest handle the increment gives out: the carry out of byte 1 is dropped.
      {{0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x12, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bytes h = c.in;
    EXPECT_EQ(increment_handle(h.data()), h.data());
    EXPECT_EQ(h, c.out);
  }
}

TEST_F(EntityHandlesTest, AddCarriesUpwardsAndDropsTheCarryOutOfTheTopByte) {
  struct Case {
    Bytes sum, addend, out;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 0}},
      {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 1, 0, 0, 0, 1}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {{0x10, 0x20, 0, 0, 0, 0, 0, 0}, {0x01, 0x02, 0, 0, 0, 0, 0, 3}, {0x11, 0x22, 0, 0, 0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    // Row two adds 2 to 0xFFFFFFFF: the last byte comes to 0x101, so 1 stays there and the carry
    // runs through the other 0xFF bytes into byte 3.
    Bytes h = c.sum;
    add_handles(h.data(), c.addend.data());
    EXPECT_EQ(h, c.out);
  }
}

TEST_F(EntityHandlesTest, HexTextDropsLeadingZerosAndReadsBackInEitherCase) {
  struct Case {
    Bytes h;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
      {{0, 0, 0, 0, 0, 0, 0, 0x0A}, "A"},
      {{0, 0, 0, 0, 0, 0, 0x01, 0x2A}, "12A"},
      {{0, 0, 0, 0, 0, 0, 0x10, 0x00}, "1000"},
      {{0, 0, 0, 1, 0, 0, 0, 0}, "100000000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    char text[kHandleTextSize];
    handle_to_hex(c.h.data(), text);
    EXPECT_STREQ(text, c.text);
    // No expected handle contains a 9, so a conversion that returned 1 but left a byte unwritten
    // would fail the comparison.
    Bytes back{9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(hex_to_handle(text, back.data()), 1);
    EXPECT_EQ(back, c.h) << c.text;
  }
  Bytes h{};
  EXPECT_EQ(hex_to_handle("  12a", h.data()), 1);
  EXPECT_EQ(h, (Bytes{0, 0, 0, 0, 0, 0, 0x01, 0x2A}));
  // Empty text reads as zero. h still holds 0x12A here, so the next check also proves that the old
  // value is overwritten.
  EXPECT_EQ(hex_to_handle("", h.data()), 1);
  EXPECT_EQ(h, Bytes{});
}

TEST_F(EntityHandlesTest, HexTextTooLongOrWithABadCharacterFails) {
  Bytes h{1, 2, 3, 4, 5, 6, 7, 8};
  // Seventeen digits are one more than eight bytes can hold, and the refusal must come before
  // anything is written.
  EXPECT_EQ(hex_to_handle("12345678901234567", h.data()), 0);
  EXPECT_EQ(h, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));  // untouched
  EXPECT_EQ(hex_to_handle("1234567890123456", h.data()), 1);
  EXPECT_EQ(h, (Bytes{0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}));
  EXPECT_EQ(hex_to_handle("12G4", h.data()), 0);
}

TEST_F(EntityHandlesTest, CompareOrdersByUnsignedBytesFromTheTop) {
  const Bytes a{0, 0, 0, 0, 0, 0, 1, 0};
  const Bytes b{0, 0, 0, 0, 0, 0, 0, 0xFF};
  // As a signed byte 0x80 would be negative and sort below a; it has to sort above.
  const Bytes c{0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(compare_handles(a.data(), b.data()), 1);
  EXPECT_EQ(compare_handles(b.data(), a.data()), -1);
  EXPECT_EQ(compare_handles(a.data(), a.data()), 0);
  EXPECT_EQ(compare_handles(c.data(), a.data()), 1);
  Bytes copy{};
  copy_handle(copy.data(), c.data());
  EXPECT_EQ(copy, c);
  EXPECT_EQ(handle_is_set(copy.data()), 1);
  // clear_handle returns the handle it cleared, so it can be tested in the same expression; the
  // next line confirms that copy itself changed.
  EXPECT_EQ(handle_is_zero(clear_handle(copy.data())), 1);
  EXPECT_EQ(handle_is_set(copy.data()), 0);
}

}  // namespace
}  // namespace tracery
