#include "annotation/font_services.h"

#include <cmath>
#include <string>
#include <unistd.h>

#include "font_test_support.h"
#include "support/outline_font_maker.h"

namespace tracery::testing {
namespace {

class FontLookupTest : public FontTest {
 protected:
  // With one unit per text height, 0x14 draws one height up and 0x10 one height to the right. The
  // direction of a captured stroke therefore tells whether '?' or 'A' was drawn.
  Glyphs textFont() { return {{0, header_glyph(1)}, {'?', glyph({0x14})}, {'A', glyph({0x10})}}; }
  // Has no glyph 0, hence no header with a text height; the tests below expect it to be taken for
  // a shape file and not for a font.
  Glyphs shapeFile() { return {{1, glyph({0x10})}, {2, glyph({0x14})}}; }
};

TEST_F(FontLookupTest, FindsFontsByBaseNameInAnyCaseAndPadded) {
  std::string upper = writeFont("MONO.FNT", textFont());
  std::string padded = writeFont("short___.vfn", textFont());
  writeFont("exact.vfn", textFont());
  struct Case {
    const char* asked;
    std::string path;
  };
  const Case cases[] = {
      {"mono", upper},               // no extension, found in upper case
      {"short", padded},             // 5 characters, padded to 8 with the second extension
      {"exact", tempPath("exact.vfn")},  // the second extension
  };
  for (const Case& c : cases) {
    ASSERT_EQ(open_font_file(c.asked, kWantTextFont), 1) << c.asked;
    FontFileEntry entry;
    // A found entry has an index of 0 or more, a missing one a negative index. The path in the
    // entry shows which of the possible file names was really opened.
    ASSERT_GE(find_font_file_entry(c.asked, &entry), 0) << c.asked;
    EXPECT_EQ(std::string(entry.path), c.path) << c.asked;
    EXPECT_EQ(current_font_available(), 1) << c.asked;
  }
  EXPECT_EQ(open_font_file("absent", kWantTextFont), 0);
  // A font that is simply not there gives 0 without a message, unlike a damaged file or one of the
  // wrong kind.
  EXPECT_EQ(printed(), "");
  // A loaded font answers by its name without the file.
  ASSERT_EQ(unlink(upper.c_str()), 0);
  EXPECT_EQ(open_font_file("MONO", kWantTextFont), 1);
}

TEST_F(FontLookupTest, AnOutlineFontLoadsConvertedAsATextFont) {
  OutlineFontSpec spec;
  spec.glyphs = {{"A", triangle_glyph()}, {"question", bar_glyph()}};
  const Bytes bytes = make_outline_font(spec);
  writeTempFile("curves.pfb", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(open_font_file("curves", kWantTextFont), 1) << printed();
  FontFileEntry entry;
  ASSERT_GE(find_font_file_entry("curves", &entry), 0);
  EXPECT_EQ(std::string(entry.path), tempPath("curves.pfb"));
  // The triangle: three strokes inside the character cell, one text height being 1000 units.
  EXPECT_EQ(drawText("A"), 1);
  ASSERT_EQ(g_captured_segments.size(), 4u);
  // Takes the higher end of each stroke, since the apex may be either its start or its end. With
  // 1000 units to the text height, a top of 0.1 stands for 100 units.
  double top = 0.0;
  for (const Segment& s : g_captured_segments) top = std::fmax(top, std::fmax(s.from.y, s.to.y));
  EXPECT_NEAR(top, 0.1, 1e-9);
  EXPECT_NEAR(g_captured_segments[0].from.x, 0.1, 1e-9);
  EXPECT_EQ(printed(), "");
  // An outline font that is cut in its clear text is refused with a report; a shape file is not
  // what it is.
  writeTempFile("cut.pfb", std::string(bytes.begin(), bytes.begin() + 60));
  EXPECT_EQ(open_font_file("cut", kWantTextFont), 0);
  EXPECT_NE(printed().find("cut.pfb"), std::string::npos) << printed();
  g_printed_lines.clear();
  // The converted outline serves as a text font only, so the request for a shape file fails even
  // though the font is already loaded.
  EXPECT_EQ(open_font_file("curves", kWantShapeFile), 0);
}

TEST_F(FontLookupTest, AMissingGlyphFallsBackToTheQuestionMark) {
  writeFont("text.fnt", textFont());
  ASSERT_EQ(open_font_file("text", kWantTextFont), 1);
  // The font has no 'Q', yet the text still counts as one character drawn.
  EXPECT_EQ(drawText("Q"), 1);
  ASSERT_EQ(g_captured_segments.size(), 1u);
  EXPECT_NEAR(g_captured_segments[0].to.y, 1.0, 1e-12) << "the '?' glyph draws a line up";
  EXPECT_EQ(printed(), "");

  // A shape file has no stand-in glyph.
  g_captured_segments.clear();
  writeFont("shapes.fnt", shapeFile());
  ASSERT_EQ(open_font_file("shapes", kWantShapeFile), 1);
  const Point3 origin{0, 0, 0};
  // draw_character is called directly here, so the test sets up the output itself and takes the
  // transform off again with pop_draw_transform.
  begin_text_output(0, 1.0, &origin, 1.0, 0, 0);
  // A glyph that is missing returns -1 and draws nothing, which the single segment counted below
  // confirms; glyph 2, which exists, returns 0.
  EXPECT_EQ(draw_character(3, 1), -1);
  EXPECT_EQ(draw_character(2, 1), 0);
  pop_draw_transform();
  EXPECT_EQ(g_captured_segments.size(), 1u);
  EXPECT_EQ(printed(), "No glyph for character 3.\n");
}

TEST_F(FontLookupTest, AFontOfTheWrongKindIsRefusedWithItsMessages) {
  writeFont("text.fnt", textFont());
  writeFont("shapes.fnt", shapeFile());
  struct Case {
    const char* name;
    int wanted;
    std::string message;
  };
  // At a first load the messages name the full path of the file, so the expected texts are built
  // from the temporary paths.
  const std::string text = tempPath("text.fnt"), shapes = tempPath("shapes.fnt");
  const Case cases[] = {
      {"text", kWantShapeFile, text + " is a text font\n and cannot serve as a shape file.\n"},
      {"text", kWantSecondFont, text + " is a text font\n and cannot serve as a second font.\n"},
      {"shapes", kWantTextFont, shapes + " is a shape file, not a font.\n"},
  };
  for (const Case& c : cases) {
    g_printed_lines.clear();
    EXPECT_EQ(open_font_file(c.name, c.wanted), 0) << c.name;
    EXPECT_EQ(printed(), c.message) << c.name;
    // If a refused font stayed in the table, a later request could find it there without going
    // through the file again.
    EXPECT_LT(find_font_file_entry(c.name, nullptr), 0) << "a refused font is not kept";
  }
  // The same fonts load as what they are.
  EXPECT_EQ(open_font_file("text", kWantTextFont), 1);
  EXPECT_EQ(open_font_file("shapes", kWantShapeFile), 1);
  // The wanted kinds are bits that can be combined, and a font passes when its own kind is among
  // them.
  EXPECT_EQ(open_font_file("shapes", kWantTextFont | kWantShapeFile | kWantSecondFont), 1);
  // Once loaded, the kind is still checked.
  g_printed_lines.clear();
  EXPECT_EQ(open_font_file("text", kWantShapeFile), 0);
  // For a font already loaded the message gives the name as it was asked, "text", instead of the
  // path used at first load.
  EXPECT_EQ(printed(), "text is a text font\n and cannot serve as a shape file.\n");
}

TEST_F(FontLookupTest, DamagedAndForeignFilesAreReportedAndNotKept) {
  std::vector<std::uint8_t> good = build_ordinary_font(textFont(), kFontVersionTagCurrent, "");
  // Dropping five bytes from the end leaves the start intact, so the file is still known as a font
  // and is reported as damaged. The other two fail earlier: one has text where a font's start
  // should be, and the three bytes of the last are too few to read.
  std::string cut(good.begin(), good.end() - 5);
  writeTempFile("cut.fnt", cut);
  writeTempFile("other.fnt", "this is no font at all");
  writeTempFile("tiny.fnt", "abc");
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"cut", "The font file " + tempPath("cut.fnt") + " is damaged.\n"},
      {"other", tempPath("other.fnt") + " is not a font file.\n"},
      {"tiny", "Cannot read the font file " + tempPath("tiny.fnt") + ".\n"},
  };
  for (const Case& c : cases) {
    g_printed_lines.clear();
    EXPECT_EQ(open_font_file(c.name, kWantTextFont), 0) << c.name;
    EXPECT_EQ(printed(), c.message) << c.name;
    EXPECT_LT(find_font_file_entry(c.name, nullptr), 0) << c.name;
  }
  // No font was loaded before in this test, so the current font still has to be null.
  EXPECT_EQ(current_main_font(), nullptr) << "a failed load leaves the current font as it was";
}

TEST_F(FontLookupTest, TheShippedFontHasEveryPrintableCharacter) {
  set_font_search_path(source_path("data/support").c_str());
  ASSERT_EQ(open_font_file("plain", kWantTextFont), 1);
  ASSERT_EQ(current_font_available(), 1);
  const VectorFont* font = current_main_font();
  ASSERT_NE(font, nullptr);
  EXPECT_DOUBLE_EQ(font->above, 9);
  std::vector<int> codes;
  // 32 to 126 are the 95 printable ASCII characters; the three reserved symbols are added after
  // them.
  for (int c = 32; c < 127; ++c) codes.push_back(c);
  for (int c : {kDegreeGlyph, kPlusMinusGlyph, kDiameterGlyph}) codes.push_back(c);
  for (int c : codes) {
    size_t length = 0;
    ASSERT_NE(find_glyph_definition(*font, c, &length), nullptr) << c;
    // A code of 256 or more does not fit in one char, so it is written as the control sequence
    // "%%" followed by its decimal number.
    std::string text = c < 256 ? std::string(1, static_cast<char>(c)) : "%%" + std::to_string(c);
    // The advance (pen-up moves included) stays within 0..10/9 of the height; strokes within
    // the cell from the descender to a little above the capitals.
    ASSERT_EQ(text_extents(text.c_str(), 1.0, 1, -1, 0), 0) << c;
    const double* e = g_text_output.extents;
    EXPECT_NEAR(e[0], 0, 1e-9) << c;
    EXPECT_GT(e[1], 0.3) << c;
    EXPECT_LE(e[1], 10.0 / 9 + 1e-9) << c;
    EXPECT_GE(e[2], -3.0 / 9 - 1e-9) << c;
    EXPECT_LE(e[3], 10.0 / 9 + 1e-9) << c;
    if (c != ' ') {
      ASSERT_EQ(text_extents(text.c_str(), 1.0, 0, -1, 0), 0) << c << " draws something";
      // Width and height are added because a character made of a single upright or level bar has
      // almost nothing in one of them.
      EXPECT_GT(e[3] - e[2] + e[1] - e[0], 0.05) << c;
    }
  }
  // With moves left out there is nothing to measure, and -1 reports that; this is why the loop
  // skips the space in its strokes-only check.
  EXPECT_EQ(text_extents(" ", 1.0, 0, -1, 0), -1) << "a space has no strokes";
  EXPECT_EQ(printed(), "");
  // The symbols of the control sequences come from the same font.
  EXPECT_EQ(drawText("%%d%%p%%c"), 3);
  EXPECT_FALSE(g_captured_segments.empty());
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace tracery::testing

namespace tracery::testing {
namespace {

class FontByNameTest : public FontTest {};

TEST_F(FontByNameTest, ALoadedFontAskedWithoutItsExtensionGivesItsFullName) {
  writeFont("Roman.fnt", {{0, header_glyph(1)}, {'A', glyph({0x10})}});
  char name[kFontNameSize] = "Roman.fnt";
  // The result tells three outcomes apart: 1 for a font loaded now, -1 for one that was loaded
  // already, 0 for none found.
  ASSERT_EQ(load_font_by_name(name, sizeof name, kWantTextFont, 0), 1);
  EXPECT_STREQ(name, "Roman.fnt");
  // The buffer is both input and output. "roman" grows to "Roman.fnt", in the case used at
  // loading, so the array has to be larger than the name put into it.
  char bare[kFontNameSize] = "roman";
  EXPECT_EQ(load_font_by_name(bare, sizeof bare, kWantTextFont, 0), -1);
  EXPECT_STREQ(bare, "Roman.fnt");
  char spaced[kFontNameSize] = " Roman.fnt ";
  EXPECT_EQ(load_font_by_name(spaced, sizeof spaced, kWantTextFont, 0), -1) << "a normalised name";
  EXPECT_STREQ(spaced, "Roman.fnt");
  char absent[kFontNameSize] = "nothere";
  EXPECT_EQ(load_font_by_name(absent, sizeof absent, kWantTextFont, 0), 0);
  ASSERT_NE(current_main_font(), nullptr) << "a failed lookup leaves the current font";
  char empty[kFontNameSize] = "";
  // An empty name returns 0 just as a failed lookup does, but it also drops the main font. The
  // return value alone does not tell the two apart.
  EXPECT_EQ(load_font_by_name(empty, sizeof empty, kWantTextFont, 0), 0);
  EXPECT_EQ(current_main_font(), nullptr) << "an empty name drops the main font";

  // The extension is cut off in place, so the name must be a writable array. The match ignores
  // case, and an extension that is not a font's stays.
  char strip[] = "Some.FNT";
  strip_font_extensions(strip);
  EXPECT_STREQ(strip, "Some");
  char keep[] = "Some.txt";
  strip_font_extensions(keep);
  EXPECT_STREQ(keep, "Some.txt");
}

}  // namespace
}  // namespace tracery::testing

namespace tracery::testing {
namespace {

class SecondFontTest : public FontTest {};

TEST_F(SecondFontTest, ASecondFontThatHoldsTheGlyphWinsOverTheMainFont) {
  writeFont("main.fnt", {{0, header_glyph(1)}, {'A', glyph({0x10})}, {'B', glyph({0x10})}, {'X', glyph({0x10})}});
  // Second font, 2 units per height, five slots: glyph 0 at its home slot 0; 'A' (home 0 too)
  // moved on to slot 1; the double-byte 0x8140 at its home slot 3.
  std::vector<std::uint8_t> file = second_font_file({{0, {'s', 0, 2, 0, 0, 0}},
                                                     {'A', glyph({0x24})},
                                                     {-1, {}},
                                                     {0x8140, glyph({0x22})},
                                                     {-1, {}}});
  writeTempFile("wide.fnt", std::string(file.begin(), file.end()));
  ASSERT_EQ(open_font_file("main", kWantTextFont), 1);
  ASSERT_EQ(open_font_file("wide", kWantSecondFont), 1);
  ASSERT_EQ(second_font_active(), 1);
  EXPECT_EQ(is_lead_byte(0x81), 1);
  EXPECT_EQ(is_lead_byte(0x41), 0);

  EXPECT_EQ(drawText("AB\x81\x40"), 3) << "a lead byte and its trail byte are one character";
  // The first stroke starts at the origin, so its end can be checked directly; the later ones
  // start where the advances before them ended and are checked by their differences. 0x22 runs
  // diagonally, 2 units across and 2 up, which makes its rise one text height.
  ASSERT_EQ(g_captured_segments.size(), 3u);
  EXPECT_NEAR(g_captured_segments[0].to.y, 1.0, 1e-12) << "'A' of the second font: 2 of its 2 units up";
  EXPECT_NEAR(g_captured_segments[1].to.x - g_captured_segments[1].from.x, 1.0, 1e-12) << "'B' of the main font";
  EXPECT_NEAR(g_captured_segments[2].to.y - g_captured_segments[2].from.y, 1.0, 1e-12) << "the double-byte glyph";
  EXPECT_EQ(printed(), "");

  // A second font asked as a text font is refused with its messages.
  drop_second_font();
  g_printed_lines.clear();
  EXPECT_EQ(open_font_file("wide", kWantTextFont), 0);
  EXPECT_EQ(printed(), "wide is a font of double-byte glyphs\n and cannot serve as a text font.\n");
}

TEST_F(SecondFontTest, CharacterPositionsFollowTheSpacingFactor) {
  // 'A' draws one unit and moves one more with the pen up, an advance of 2. The space only moves,
  // by 1.
  writeFont("space.fnt", {{0, header_glyph(1)}, {'A', glyph({0x10, 0x02, 0x10})}, {' ', glyph({0x02, 0x10})}});
  ASSERT_EQ(open_font_file("space", kWantTextFont), 1);
  // Element 0 counts the characters; element 1 is the number a caller expects; the positions follow.
  double positions[8] = {0, 3, 0, 0, 0, 0, 0, 0};
  g_text_output.char_positions = positions;
  g_text_output.char_spacing = 2.0;
  g_text_output.output_mode = kTextMeasureMoves;
  const Point3 origin{0, 0, 0};
  begin_text_output(0, 1.0, &origin, 1.0, 0, 0);
  EXPECT_EQ(layout_text_string(TextLayoutRequest{"AA ", 1, -1, 0}), 3);
  pop_draw_transform();
  g_text_output.output_mode = kTextDraw;
  // The array is local to this test, so the shared pointer must be cleared before the test
  // returns, or later output would write through a dangling pointer.
  g_text_output.char_positions = nullptr;
  EXPECT_EQ(positions[0], 3);
  // Each advance of 2 units from the position before it doubles.
  EXPECT_DOUBLE_EQ(positions[2], (2 - 3) * 2.0 + 3);
  EXPECT_DOUBLE_EQ(positions[3], (positions[2] + 2 - positions[2]) * 2.0 + positions[2]);
  EXPECT_DOUBLE_EQ(positions[4], (positions[3] + 1 - positions[3]) * 2.0 + positions[3]);
}

TEST_F(SecondFontTest, TrailingSpacesWidenOnlyTheExtentsWithMoves) {
  set_font_search_path(source_path("data/support").c_str());
  ASSERT_EQ(open_font_file("plain", kWantTextFont), 1);
  ASSERT_EQ(text_extents("A", 9.0, 0, -1, 0), 0);
  // Copied out because the next call to text_extents overwrites the shared extents.
  const double strokes_only = g_text_output.extents[1];
  ASSERT_EQ(text_extents("A  ", 9.0, 0, -1, 0), 0);
  EXPECT_DOUBLE_EQ(g_text_output.extents[1], strokes_only);
  // The font is 9 units high and the text height is 9.0, so one unit measures 1.0 and the advances
  // can be read as units.
  ASSERT_EQ(text_extents("A  ", 9.0, 1, -1, 0), 0);
  EXPECT_DOUBLE_EQ(g_text_output.extents[1], 24.0) << "three advances of 8 units";
  // A length limit counts bytes.
  ASSERT_EQ(text_extents("A  ", 9.0, 1, 1, 0), 0);
  EXPECT_DOUBLE_EQ(g_text_output.extents[1], 8.0);
}

}  // namespace
}  // namespace tracery::testing

namespace tracery::testing {
namespace {

class ExtendedSubglyphTest : public FontTest {};

TEST_F(ExtendedSubglyphTest, AGlyphDrawnIntoABoxReturnsToItsOrigin) {
  // 'B' is not in the second font, so the extended subglyph has to fetch it from this main font,
  // where one unit is a whole text height.
  writeFont("base.fnt", {{0, header_glyph(1)}, {'B', glyph({0x10})}});
  // Two units per height; the width value is the above value (no width byte). Glyph 0x8140
  // places 'B' 1 unit to the right in a box 2 units wide and 2 high, then draws a line up.
  std::vector<std::uint8_t> file = second_font_file({{0, {'s', 0, 2, 0, 0, 0}},
                                                     {-1, {}},
                                                     {-1, {}},
                                                     {0x8140, glyph({7, 0, 0x00, 'B', 1, 0, 2, 2, 0x14})},
                                                     {-1, {}}});
  writeTempFile("boxes.fnt", std::string(file.begin(), file.end()));
  ASSERT_EQ(open_font_file("base", kWantTextFont), 1);
  ASSERT_EQ(open_font_file("boxes", kWantSecondFont), 1);
  EXPECT_EQ(drawText("\x81\x40"), 1);
  ASSERT_EQ(g_captured_segments.size(), 2u);
  // Box factors: x = scale 1/2 * width 2 / W 2 / A 1 = 0.5, y = 2 / 1 * 1/2 = 1.
  EXPECT_NEAR(g_captured_segments[0].from.x, 0.5, 1e-12);
  EXPECT_NEAR(g_captured_segments[0].to.x, 1.0, 1e-12);
  EXPECT_NEAR(g_captured_segments[1].from.x, 0.0, 1e-12) << "back at the glyph's origin";
  EXPECT_NEAR(g_captured_segments[1].to.y, 0.5, 1e-12) << "the outer glyph's scale again";
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace tracery::testing
