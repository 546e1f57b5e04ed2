/*
 * Records a line and a four-cornered face into a byte block, reads it back and compares the
 * pieces, then damages copies of that block in different ways and expects each to be rejected
 * whole. Recording runs in a fixed order: begin, the pieces, then end, after which the length
 * field at the front matches the size of the block.
 */
#include "platform/recorded_graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

std::vector<std::uint8_t> line_and_face() {
  std::vector<std::uint8_t> block;
  begin_recorded_graphics(&block);
  const double a[3] = {1, 2, 3}, b[3] = {-4, 5.5, 0};
  add_recorded_line(&block, a, b);
  const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  add_recorded_face(&block, corners, 4);
  end_recorded_graphics(&block);
  return block;
}

TEST(RecordedGraphicsTest, PiecesAreReadBackAsTheyWereRecorded) {
  const std::vector<std::uint8_t> block = line_and_face();
  // The length field, then a line (kind and 2 points) and a face (kind, count and 4 corners).
  ASSERT_EQ(block.size(), 4u + 1 + 48 + 2 + 96);
  // The block is 151 bytes long, which fits in the lowest byte of the length field, and that byte
  // comes first.
  EXPECT_EQ(block[0], block.size());
  std::vector<RecordedPiece> pieces;
  ASSERT_EQ(read_recorded_graphics(block.data(), block.size(), &pieces), 0);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].kind, kRecordedLine);
  EXPECT_EQ(pieces[0].count, 2);
  EXPECT_EQ(pieces[0].points[1][0], -4.0);
  EXPECT_EQ(pieces[0].points[1][1], 5.5);
  EXPECT_EQ(pieces[1].kind, kRecordedFace);
  EXPECT_EQ(pieces[1].count, 4);
  EXPECT_EQ(pieces[1].points[2][1], 1.0);
  // An empty block holds no pieces and is sound.
  std::vector<std::uint8_t> empty;
  begin_recorded_graphics(&empty);
  end_recorded_graphics(&empty);
  // The vector still holds the two pieces from the read above, so a successful read must also
  // clear it.
  EXPECT_EQ(read_recorded_graphics(empty.data(), empty.size(), &pieces), 0);
  EXPECT_TRUE(pieces.empty());
}

// A damaged block gives no pieces at all, so that nothing half-read is written as the entity.
TEST(RecordedGraphicsTest, DamagedBlocksGiveNoPieces) {
  const std::vector<std::uint8_t> good = line_and_face();
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
  } cases[] = {
      {"a length that is not the block's", [](std::vector<std::uint8_t>& b) { b[0] = static_cast<std::uint8_t>(b[0] + 1); }},
      {"cut short", [](std::vector<std::uint8_t>& b) {
         b.resize(b.size() - 8);
         b[0] = static_cast<std::uint8_t>(b.size());
       }},
      {"an unknown kind", [](std::vector<std::uint8_t>& b) { b[4] = 7; }},
      {"a face of five corners", [](std::vector<std::uint8_t>& b) { b[4 + 49 + 1] = 5; }},
      {"a coordinate that is no number", [](std::vector<std::uint8_t>& b) {
         const double nan = std::nan("");
         std::memcpy(&b[b.size() - 8], &nan, 8);
       }},
      {"shorter than the length field", [](std::vector<std::uint8_t>& b) { b.resize(3); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> block = good;
    c.damage(block);
    // Starts with one piece, so that an empty result shows the failed read cleared it.
    std::vector<RecordedPiece> pieces(1);
    EXPECT_EQ(read_recorded_graphics(block.data(), block.size(), &pieces), -1) << c.what;
    EXPECT_TRUE(pieces.empty()) << c.what;
  }
  std::vector<RecordedPiece> pieces;
  EXPECT_EQ(read_recorded_graphics(good.data(), good.size(), &pieces), 0);
}

}  // namespace
}  // namespace tracery
