/*
 * Lays out short texts in tiny fonts that the tests write themselves, then compares the line
 * segments, glyph counts and extents that come out. A font is written and opened first; the layout
 * calls then add their strokes to g_captured_segments, which is cleared where the next check has
 * to start from nothing. The glyphs measure a few whole units, so the expected coordinates follow
 * by hand from the units, the text height and the origin.
 */
#include "annotation/text_output.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "font_test_support.h"

namespace tracery::testing {
namespace {

constexpr double kEps = 1e-9;

// Compares x and y with an absolute tolerance and leaves z out, since the texts here lie in the
// plane.
bool near(const Point3& p, double x, double y) { return std::fabs(p.x - x) < kEps && std::fabs(p.y - y) < kEps; }

class TextOutputTest : public FontTest {};

TEST_F(TextOutputTest, LaysOutSymbolsAndAnUnderline) {
  // Four units per text height. A: a line up, then on 2 units. Degree (256): a diagonal unit,
  // then on. B: a line of 4 units along the base line.
  writeFont("small.fnt", {{0, header_glyph(4)},
                          {'A', glyph({0x44, 0x02, 0x4C, 0x20})},
                          {'B', glyph({0x40})},
                          {kDegreeGlyph, glyph({0x12, 0x02, 0x1E})}});
  ASSERT_EQ(open_font_file("small", kWantTextFont), 1);
  // The count is 3 because the two %%u switch the underline and are not glyphs. A unit is 0.25
  // here: A moves on 2 units to 0.5, the degree sign ends at 1, and B's 4 units reach 2. The
  // underline is B's span shifted by -0.15 in x and -0.2 in y.
  EXPECT_EQ(drawText("A%%d%%uB%%u"), 3);
  const Segment expected[] = {
      {{0, 0, 0}, {0, 1, 0}},           // A
      {{0.5, 0, 0}, {0.75, 0.25, 0}},   // degree
      {{1, 0, 0}, {2, 0, 0}},           // B
      {{0.85, -0.2, 0}, {1.85, -0.2, 0}},  // the underline from B's start to its end
  };
  ASSERT_EQ(g_captured_segments.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_TRUE(near(g_captured_segments[i].from, expected[i].from.x, expected[i].from.y)) << i;
    EXPECT_TRUE(near(g_captured_segments[i].to, expected[i].to.x, expected[i].to.y)) << i;
  }
  // At height 2 the numbers double: the right edge goes from 2 to 4, the underline from -0.2 to
  // -0.4 and the top of A from 1 to 2.
  ASSERT_EQ(text_extents("A%%d%%uB%%u", 2.0, 0, -1, 0), 0);
  EXPECT_NEAR(g_text_output.extents[0], 0, kEps);
  EXPECT_NEAR(g_text_output.extents[1], 4, kEps);
  EXPECT_NEAR(g_text_output.extents[2], -0.4, kEps);
  EXPECT_NEAR(g_text_output.extents[3], 2, kEps);

  // An unclosed underline is drawn at the end of the string.
  g_captured_segments.clear();
  EXPECT_EQ(drawText("%%uB"), 1);
  ASSERT_EQ(g_captured_segments.size(), 2u);
  EXPECT_TRUE(near(g_captured_segments[1].from, -0.15, -0.2));
  EXPECT_TRUE(near(g_captured_segments[1].to, 0.85, -0.2));

  Point3 box[4];
  ASSERT_EQ(text_extents_box("B", box, -1, 0), 0);
  // B is a flat line, so the box has no height and its upper corners fall on the lower ones.
  EXPECT_TRUE(near(box[0], 0, 0) && near(box[1], 1, 0) && near(box[2], 1, 0) && near(box[3], 0, 0));

  // Empty texts lay out nothing and measure nothing.
  EXPECT_EQ(drawText(""), 0);
  EXPECT_EQ(text_extents("", 1.0, 1, -1, 0), -1);
  EXPECT_EQ(g_text_output.extents[0], 0);
  EXPECT_EQ(g_text_output.extents[3], 0);
}

TEST_F(TextOutputTest, ControlSequencesAndLiteralText) {
  // Each glyph draws one upward line of its own length, so the strokes tell which glyphs ran.
  Glyphs glyphs{{0, header_glyph(1)}};
  const int codes[] = {6, '%', 'A', 'Z', 'd', kDegreeGlyph, 123};
  // Glyph i rises i + 1 units and goes back by the same distance, whose negative is masked to a
  // byte, so -3 is stored as 253. The lengths are 1 for code 6, 2 for '%', 3 for 'A', 4 for 'Z', 5
  // for 'd', 6 for the degree sign and 7 for 123.
  for (int i = 0; i < 7; ++i) glyphs.push_back({codes[i], glyph({8, 0, static_cast<std::uint8_t>(i + 1), 2, 8, 0, static_cast<std::uint8_t>(-(i + 1) & 0xFF), 1})});
  // The codes are listed with 256 before 123, so the glyphs are put in ascending order before the
  // font is written.
  std::sort(glyphs.begin(), glyphs.end());
  writeFont("codes.fnt", glyphs);
  ASSERT_EQ(open_font_file("codes", kWantTextFont), 1);
  auto drawn = [&](const char* text, int literal, int count) {
    g_captured_segments.clear();
    EXPECT_EQ(drawText(text, literal), count) << text;
    std::vector<int> lengths;
    for (const Segment& s : g_captured_segments) lengths.push_back(static_cast<int>(std::lround(s.to.y - s.from.y)));
    return lengths;
  };
  EXPECT_EQ(drawn("%%%", 0, 1), (std::vector<int>{2}));
  EXPECT_EQ(drawn("%%065", 0, 1), (std::vector<int>{3})) << "a decimal code of three digits";
  EXPECT_EQ(drawn("%%6Z", 0, 2), (std::vector<int>{1, 4})) << "digits end at the first non-digit";
  EXPECT_EQ(drawn("%%123", 0, 1), (std::vector<int>{7}));
  EXPECT_EQ(drawn("%%D", 0, 1), (std::vector<int>{6})) << "the degree sign in either case";
  EXPECT_EQ(drawn("%%dA", 1, 4), (std::vector<int>{2, 2, 5, 3})) << "a literal request draws the sequence itself";
  EXPECT_EQ(drawn("%%qA", 0, 1), (std::vector<int>{3})) << "an unknown sequence is dropped";
  EXPECT_EQ(drawn("A%%", 0, 1), (std::vector<int>{3}));
  EXPECT_EQ(printed(), "");
}

TEST_F(TextOutputTest, MirroredTextTurnsTheStrokes) {
  writeFont("mirror.fnt", {{0, header_glyph(1)}, {'L', glyph({0x14, 0x02, 0x1C, 0x01, 0x20})}});
  ASSERT_EQ(open_font_file("mirror", kWantTextFont), 1);
  const Point3 origin{10, 5, 0};
  struct Case {
    int flags;
    double x_sign, y_sign;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{kTextBackwards, -1, 1}, Case{kTextUpsideDown, 1, -1},
                        Case{kTextBackwards | kTextUpsideDown, -1, -1}}) {
    g_captured_segments.clear();
    // Height 2 gives a stroke 2 up and one 4 along from (10, 5). Backwards text ends the second at
    // x = 6, and upside-down text ends the first at y = 3.
    begin_text_output(0, 2.0, &origin, 1.0, 0, c.flags);
    EXPECT_EQ(layout_text_string(TextLayoutRequest{"L", 1, -1, 0}), 1);
    // Pairs with begin_text_output, so that one case's transform does not carry over into the
    // next.
    pop_draw_transform();
    ASSERT_EQ(g_captured_segments.size(), 2u) << c.flags;
    EXPECT_TRUE(near(g_captured_segments[0].to, 10, 5 + 2 * c.y_sign)) << c.flags;
    EXPECT_TRUE(near(g_captured_segments[1].to, 10 + 4 * c.x_sign, 5)) << c.flags;
  }
  // Rotated a quarter turn, the base line runs up.
  g_captured_segments.clear();
  begin_text_output(std::acos(0.0), 1.0, &origin, 1.0, 0, 0);
  layout_text_string(TextLayoutRequest{"L", 1, -1, 0});
  pop_draw_transform();
  ASSERT_EQ(g_captured_segments.size(), 2u);
  EXPECT_TRUE(near(g_captured_segments[1].to, 10, 7));
}

}  // namespace
}  // namespace tracery::testing
