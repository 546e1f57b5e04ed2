#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster_font.h"
#include "platform/raster_surface.h"

namespace tracery {
namespace {

// Every printable character has a glyph of its own: no two alike, none empty but the blank,
// each inside its 5 columns; control characters have none; beyond ASCII the box.
TEST(RasterFont, EveryPrintableCharacterHasItsOwnGlyph) {
  std::vector<std::vector<std::uint8_t>> seen;
  for (int c = 0x20; c <= 0x7E; ++c) {
    const std::uint8_t* rows = glyph_rows(static_cast<unsigned char>(c));
    ASSERT_NE(rows, nullptr) << c;
    std::vector<std::uint8_t> glyph(rows, rows + kGlyphRows);
    int bits = 0;
    for (std::uint8_t r : glyph) {
      EXPECT_EQ(r & ~0x1F, 0) << static_cast<char>(c);
      bits += r != 0;
    }
    EXPECT_EQ(bits == 0, c == ' ') << static_cast<char>(c);
    for (const auto& other : seen) EXPECT_NE(glyph, other) << static_cast<char>(c);
    seen.push_back(glyph);
  }
  for (int c : {0, 7, 10, 0x1F, 0x7F}) EXPECT_EQ(glyph_rows(static_cast<unsigned char>(c)), nullptr) << c;
  EXPECT_EQ(glyph_rows(0xC3), glyph_rows(0xE2));
  EXPECT_NE(glyph_rows(0xC3), nullptr);
}

// A cell: the background over all of it, the glyph one pixel in from its left and top edges.
TEST(RasterFont, ACellHoldsItsGlyphOnePixelInFromTheTopLeft) {
  struct Case {
    char c;
    int x, y;  // a pixel of the cell, relative to its corner
    bool lit;
  };
  const Case cases[] = {
      {'|', 3, 1, true},  {'|', 3, 7, true},  {'|', 3, 8, false}, {'|', 2, 4, false},
      {'_', 1, 8, true},  {'_', 5, 8, true},  {'_', 0, 8, false}, {'-', 3, 4, true},
      {'-', 3, 3, false}, {'g', 5, 8, true},  {'g', 3, 9, true},  {'g', 3, 10, false},
      {'.', 2, 7, true},  {' ', 3, 4, false}, {'A', 0, 4, false}, {'A', 1, 4, true},
  };
  for (const Case& k : cases) {
    RasterSurface s;
    s.resize(20, 20);
    s.clear(5);
    draw_text_cell(s, 4, 3, static_cast<unsigned char>(k.c), 7, 0);
    EXPECT_EQ(s.pixel(4 + k.x, 3 + k.y), k.lit ? 7 : 0) << k.c << " " << k.x << "," << k.y;
    // Outside the cell nothing changed.
    EXPECT_EQ(s.pixel(3, 3), 5);
    EXPECT_EQ(s.pixel(4 + kTextCellWidth, 3), 5);
    EXPECT_EQ(s.pixel(4, 3 + kTextCellHeight), 5);
  }
}

TEST(RasterFont, ACharacterOfSeveralBytesTakesOneCell) {
  struct Case {
    std::string text;
    int cells;
  };
  const Case cases[] = {{"", 0}, {"abc", 3}, {"\xC3\xA9t\xC3\xA9", 3}, {"\xE2\x82\xAC" "5", 2}, {"\xF0\x9F\x98\x80", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(text_cell_count(c.text.data(), c.text.size()), c.cells) << c.text;
    RasterSurface s;
    s.resize(60, kTextCellHeight);
    EXPECT_EQ(draw_text_cells(s, 0, 0, c.text.data(), c.text.size(), 7, 0), c.cells) << c.text;
    // Nothing right of the cells drawn.
    for (int x = c.cells * kTextCellWidth; x < 60; ++x)
      for (int y = 0; y < kTextCellHeight; ++y) ASSERT_EQ(s.pixel(x, y), 0) << c.text;
  }
}

// A mask partly outside the surface draws the part inside and marks only that changed.
TEST(RasterSurfaceText, AMaskIsClippedToTheSurface) {
  const std::uint8_t bits[3] = {0x7, 0x5, 0x7};
  struct Case {
    int x, y;
    std::vector<std::pair<int, int>> lit;
  };
  const Case cases[] = {
      {-1, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 2}, {1, 2}}},
      {8, 8, {{8, 8}, {9, 8}, {8, 9}}},
      {-3, 0, {}},
  };
  for (const Case& c : cases) {
    RasterSurface s;
    s.resize(10, 10);
    s.takeDirty();
    s.drawMask(c.x, c.y, 3, 3, bits, 4, 0);
    int lit = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) lit += s.pixel(x, y) == 4;
    EXPECT_EQ(lit, static_cast<int>(c.lit.size())) << c.x << "," << c.y;
    for (auto [x, y] : c.lit) EXPECT_EQ(s.pixel(x, y), 4) << x << "," << y;
    EXPECT_EQ(s.dirty().empty(), c.lit.empty());
  }
}

TEST(RasterSurfaceText, RowsScrollUpAndPastedSurfacesLandAtTheirRow) {
  RasterSurface s;
  s.resize(4, 6);
  for (int y = 0; y < 6; ++y) s.fillBox(0, y, 3, y, y + 1);
  s.scrollRowsUp(1, 4, 2, 9);  // rows 1..4: 3 and 4 move to 1 and 2, 3 and 4 become 9
  const int expected[6] = {1, 4, 5, 9, 9, 6};
  for (int y = 0; y < 6; ++y) EXPECT_EQ(s.pixel(2, y), expected[y]) << y;
  RasterSurface small;
  small.resize(2, 3);
  small.clear(7);
  s.paste(small, 4);  // rows 4 and 5 of the surface, the first two columns; the third row falls off
  EXPECT_EQ(s.pixel(1, 4), 7);
  EXPECT_EQ(s.pixel(1, 5), 7);
  EXPECT_EQ(s.pixel(2, 4), 9);
  EXPECT_EQ(s.pixel(0, 3), 9);
}

}  // namespace
}  // namespace tracery
