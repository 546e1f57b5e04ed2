/*
 * Writes object font files to the temp directory or to memory, loads them and draws text with
 * them. What was drawn is read back from the captured segments, and what was reported from the
 * printed lines; both are global, so a test clears them before the step it checks. Test glyphs are
 * single upward lines of different lengths, so the length of a segment tells which glyph was
 * drawn. Opening a font makes it the current one, which the drawing calls then use.
 */
#include "annotation/shape_font.h"

#include <cmath>
#include <string>

#include "font_test_support.h"
#include "foundation/entity_record.h"

namespace tracery::testing {
namespace {

// An object font file of the given records (code, definition), in that order.
std::string object_font_file(const Glyphs& records) {
  // The explicit size copies the whole signature, even if a zero byte should stand in it.
  std::string out(kObjectFontSignature, kObjectFontSignatureSize);
  // Writes the low byte first: 0x0141 goes out as 41 01.
  auto u16 = [&](int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  // Counts records, not distinct codes, so a code given twice is counted twice here.
  u16(static_cast<int>(records.size()));
  for (const auto& r : records) {
    u16(r.first);
    u16(static_cast<int>(r.second.size()));
    out.append(r.second.begin(), r.second.end());
  }
  return out;
}

// The header glyph of an object font: above, below, modes, encoding, type.
std::vector<std::uint8_t> object_header(int encoding) { return {'o', 0, 1, 0, 0, static_cast<std::uint8_t>(encoding), 0, 0}; }

// Glyph i draws one upward line of length i, then moves back down.
std::vector<std::uint8_t> marked(int i) {
  // The move back is made with the pen up, so a glyph yields exactly one segment. The downward
  // step is a signed byte: marked(3) is 8 0 3 2 8 0 253 1, where 253 stands for -3. That keeps i
  // at 127 or less.
  return glyph({8, 0, static_cast<std::uint8_t>(i), 2, 8, 0, static_cast<std::uint8_t>(-i & 0xFF), 1});
}

class ShapeFontTest : public FontTest {
 protected:
  // Draws the text, checks the number of characters reported and returns the line lengths, which
  // name the glyphs: {4} means marked(4) was drawn. Lengths are taken along y, so this works for
  // upright text only.
  std::vector<int> drawn(const char* text, int count) {
    g_captured_segments.clear();
    EXPECT_EQ(drawText(text), count) << text;
    std::vector<int> lengths;
    for (const Segment& s : g_captured_segments) lengths.push_back(static_cast<int>(std::lround(s.to.y - s.from.y)));
    return lengths;
  }
};

TEST_F(ShapeFontTest, LoadsThroughTheLookupAndKeepsTheFirstOfADuplicateCode) {
  writeTempFile("objects.fnt", object_font_file({{0, object_header(0)},
                                                 {'A', marked(1)},
                                                 {'A', marked(9)},
                                                 {'%', marked(2)},
                                                 {'?', marked(3)},
                                                 {'x', marked(4)},
                                                 {123, marked(5)},
                                                 {0x0141, marked(6)}}));
  ASSERT_EQ(open_font_file("objects", kWantTextFont), 1);
  EXPECT_EQ(printed(), "The font defines character 65 twice; the first definition is kept.\n");
  ASSERT_EQ(current_font_is_object(), 1);
  ShapeFont* font = current_object_font();
  // Eight records go in and the second 'A' is dropped. The header record with code 0 is among the
  // seven that remain.
  EXPECT_EQ(font->glyphCount(), 7) << "the records after the duplicate load too";
  EXPECT_EQ(current_font_available(), 1);
  g_printed_lines.clear();

  EXPECT_EQ(drawn("A", 1), (std::vector<int>{1}));
  EXPECT_EQ(drawn("%%%", 1), (std::vector<int>{2}));
  EXPECT_EQ(drawn("%%x", 1), (std::vector<int>{4})) << "another letter after %% draws itself";
  EXPECT_EQ(drawn("%%123", 1), (std::vector<int>{5}));
  EXPECT_EQ(drawn("B", 1), (std::vector<int>{3})) << "a missing glyph draws '?'";
  // The bytes C5 81 carry the bits 00101 and 000001, which together make 0x0141, the code of
  // marked(6).
  EXPECT_EQ(drawn("\xc5\x81", 1), (std::vector<int>{6})) << "a UTF-8 text becomes its 16-bit codes";
  EXPECT_EQ(printed(), "");
}

// An object font draws a text of an entity in the entity's own plane: an upright text facing -y
// at elevation 2 lies in the world plane y = -2, its glyphs' strokes up the world Z axis; the
// same text flat draws them up y at z 2.
TEST_F(ShapeFontTest, AnEntitysTextLiesInItsOwnPlane) {
  writeTempFile("objects.fnt", object_font_file({{0, object_header(0)}, {'A', marked(3)}}));
  ASSERT_EQ(open_font_file("objects", kWantTextFont), 1);
  ASSERT_EQ(current_font_is_object(), 1);
  // In the second case the entity's x axis is world X, its y axis world Z, and elevation 2 along
  // (0, -1, 0) puts its origin at (0, -2, 0). The stroke from y 0 to y 3 thus ends at (0, -2, 3).
  const struct {
    Vector3 extrusion;
    Point3 from, to;
  } cases[] = {
      {{0, 0, 1}, {0, 0, 2}, {0, 3, 2}},
      {{0, -1, 0}, {0, -2, 0}, {0, -2, 3}},
  };
  for (const auto& c : cases) {
    g_current_entity = EntityRecord{};
    g_current_entity.extrusion = c.extrusion;
    g_current_entity.elevation = 2.0;
    g_captured_segments.clear();
    EXPECT_EQ(drawText("A"), 1);
    ASSERT_EQ(g_captured_segments.size(), 1u);
    const Segment& s = g_captured_segments[0];
    EXPECT_NEAR(s.from.x, c.from.x, 1e-9);
    EXPECT_NEAR(s.from.y, c.from.y, 1e-9);
    EXPECT_NEAR(s.from.z, c.from.z, 1e-9);
    EXPECT_NEAR(s.to.x, c.to.x, 1e-9);
    EXPECT_NEAR(s.to.y, c.to.y, 1e-9);
    EXPECT_NEAR(s.to.z, c.to.z, 1e-9);
  }
  // The current entity is global, so it is reset to keep this plane out of later tests.
  g_current_entity = EntityRecord{};
}

TEST_F(ShapeFontTest, ShapeFilesHaveNoStandInAndBrokenGlyphsReport) {
  writeTempFile("objshapes.fnt", object_font_file({{0, object_header(2)}, {'A', marked(1)},
                                                   {'P', glyph({5, 0x10, 5, 5, 5, 5, 0x14, 6, 6, 6, 6, 6, 0x10})},
                                                   {'F', glyph({0x10, 15})}}));
  ASSERT_EQ(open_font_file("objshapes", kWantShapeFile), 1);
  ShapeFont* font = current_object_font();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->isTextFont(), 0);
  EXPECT_EQ(current_font_available(), 0);
  const Point3 origin{0, 0, 0};
  begin_text_output(0, 1.0, &origin, 1.0, 0, 0);
  // Unlike the text font above, a shape file draws no '?' for an unknown code: the call fails and
  // reports it.
  EXPECT_EQ(draw_character('B', 1), -1);
  EXPECT_EQ(printed(), "The font has no glyph for character 66.\n");
  g_printed_lines.clear();
  g_captured_segments.clear();
  // A fifth push reports and the glyph goes on with the four positions kept; so does a sixth pop.
  EXPECT_EQ(draw_character('P', 1), 0);
  EXPECT_EQ(printed(), "More than four positions pushed in the glyph of character 80.\n"
                       "Position taken from an empty stack in the glyph of character 80.\n");
  // The stack keeps (0, 0) and three times (1, 0); the fifth push is dropped. After the upward
  // stroke four pops lead back to (0, 0), and the fifth finds nothing and leaves the pen there.
  // The last stroke therefore starts at x 0.
  ASSERT_EQ(g_captured_segments.size(), 3u);
  EXPECT_NEAR(g_captured_segments[2].from.x, 0, 1e-12) << "the last pop went back to the first push";
  g_printed_lines.clear();
  EXPECT_EQ(draw_character('F', 1), -1);
  EXPECT_EQ(printed(), "Bad byte 15 in the glyph of character 70.\nThe glyph of character 70 cannot be drawn.\n");
  // Takes off the transform that begin_text_output put on, so that the stack is level again.
  pop_draw_transform();
}

TEST_F(ShapeFontTest, ASignatureThatDiffersAnywhereIsRefused) {
  const std::string good = object_font_file({{0, object_header(0)}, {'A', marked(1)}});
  ShapeFont font;
  // A good load comes first, so the first refusal below has to empty a font that already held
  // glyphs.
  ASSERT_EQ(font.load(reinterpret_cast<const std::uint8_t*>(good.data()), good.size()), 1);
  for (size_t i = 0; i < kObjectFontSignatureSize; ++i) {
    std::string bad = good;
    // Flipping one bit changes the byte whatever it is, and turns a letter into its other case.
    // The signature check must therefore be exact in every position.
    bad[i] = static_cast<char>(bad[i] ^ 0x20);
    EXPECT_EQ(font.load(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()), 0) << i;
    EXPECT_EQ(font.glyphCount(), 0);
    EXPECT_EQ(font.loaded(), 0);
  }
  // Cut short anywhere in the records: refused, nothing kept.
  for (size_t cut = kObjectFontSignatureSize; cut < good.size(); ++cut) {
    EXPECT_EQ(font.load(reinterpret_cast<const std::uint8_t*>(good.data()), cut), 0) << cut;
    EXPECT_EQ(font.glyph(0), nullptr);
  }
}

}  // namespace
}  // namespace tracery::testing
