/*
 * Builds small font files in memory, parses them and compares the glyph definitions and metrics
 * that come out. Detection runs on the first bytes and also yields the version tag, which the
 * ordinary parser takes as an argument. Lookups then go through the parsed VectorFont by glyph
 * number. Damaged input is made by changing or cutting a good file, so each refusal has one known
 * cause. The two global vectors at the top are shared with the object font tests, which clear and
 * read them.
 */
#include "annotation/shape_font_file.h"

#include <cstring>
#include <string>

#include "font_test_support.h"

namespace tracery::testing {

// These two stand outside the unnamed namespace, because inside it they would have internal
// linkage and the other tests could not link to them.
std::vector<Segment> g_captured_segments;
std::vector<std::string> g_printed_lines;

namespace {

std::vector<std::uint8_t> bytes_of(const Glyphs& glyphs, const char* tag = kFontVersionTagCurrent) {
  return build_ordinary_font(glyphs, tag, "x");
}

// Copies a definition out so that it can be compared by value. A glyph that is not there and a
// definition of length 0 both come back as an empty vector.
std::vector<std::uint8_t> definition_of(const VectorFont& font, int glyph_number) {
  size_t length = 0;
  const std::uint8_t* def = find_glyph_definition(font, glyph_number, &length);
  return def ? std::vector<std::uint8_t>(def, def + length) : std::vector<std::uint8_t>{};
}

class ShapeFontFileTest : public TraceryTest {};

TEST_F(ShapeFontFileTest, ReadsAnOrdinaryFontAndItsHeaderGlyph) {
  Glyphs glyphs{{0, header_glyph(9, 3, 1)}, {65, glyph({0x14})}, {66, glyph({0x20})}};
  std::vector<std::uint8_t> file = bytes_of(glyphs);
  int tag = 0;
  ASSERT_EQ(detect_font_format(file.data(), file.size(), &tag), kFontFormatOrdinary);
  EXPECT_EQ(tag, 2);
  VectorFont font;
  ASSERT_EQ(parse_ordinary_font(file.data(), file.size(), tag, font), kFontReadOk);
  EXPECT_EQ(font.first, 0);
  EXPECT_EQ(font.last, 66);
  EXPECT_DOUBLE_EQ(font.above, 9);
  // The depth below the line is kept as a fraction of the height above it, not as the raw byte: 3
  // of 9 here, and 4 of 8 in the next font.
  EXPECT_DOUBLE_EQ(font.below, 3.0 / 9.0);
  EXPECT_EQ(font.kind, kFontKindText | kFontKindModeFlag2) << "a header glyph makes a text font";
  EXPECT_EQ(definition_of(font, 65), glyph({0x14}));
  EXPECT_EQ(definition_of(font, 66), glyph({0x20}));
  EXPECT_TRUE(definition_of(font, 67).empty());

  // Above 0 stands for 8; modes bit 1 alone gives flag 4.
  file = bytes_of({{0, header_glyph(0, 4, 2)}, {65, glyph({})}});
  ASSERT_EQ(parse_ordinary_font(file.data(), file.size(), 2, font), kFontReadOk);
  EXPECT_DOUBLE_EQ(font.above, 8);
  EXPECT_DOUBLE_EQ(font.below, 0.5);
  EXPECT_EQ(font.kind, kFontKindModeFlag4);

  // Without glyph 0 the file is a shape file.
  file = bytes_of({{5, glyph({0x14})}});
  ASSERT_EQ(parse_ordinary_font(file.data(), file.size(), 2, font), kFontReadOk);
  // The same VectorFont is parsed into again. The exact comparison shows that no flag of the font
  // before it stays behind.
  EXPECT_EQ(font.kind, kFontKindShape);
}

TEST_F(ShapeFontFileTest, DamagedOrdinaryFontsAreRefusedWithTheirStatus) {
  const std::vector<std::uint8_t> good = bytes_of({{0, header_glyph(9)}, {65, glyph({0x14, 0x20})}});
  VectorFont font;
  ASSERT_EQ(parse_ordinary_font(good.data(), good.size(), 2, font), kFontReadOk);
  // Offsets below count from here, with numbers stored low byte first: the index count is at +4
  // and the entries start at +6, four bytes each, a glyph number and then a length. The second
  // entry is therefore at +10.
  const size_t header_end = skip_header_text(good.data(), good.size());
  ASSERT_GT(header_end, 0u);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int status;
  };
  std::vector<Case> cases;
  // Dropping the last byte of the header text takes away its end mark, which gives
  // kFontUnreadable. Damage after that point gives kFontMalformed.
  cases.push_back({"no header text end", std::vector<std::uint8_t>(good.begin(), good.begin() + header_end - 1), kFontUnreadable});
  // Cut at every length after the header text: each is refused, none is read past its end.
  for (size_t cut = header_end; cut < good.size(); ++cut)
    cases.push_back({"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + cut), kFontMalformed});
  std::vector<std::uint8_t> trailer = good;
  trailer.back() = 'X';
  cases.push_back({"different trailer", trailer, kFontMalformed});
  std::vector<std::uint8_t> outside = good;
  outside[header_end + 6 + 4] = 70;  // the second index entry names glyph 70, past last (65)
  cases.push_back({"glyph outside first..last", outside, kFontMalformed});
  std::vector<std::uint8_t> empty_index = good;
  // The count is 2, so its high byte is already 0 and clearing the low byte makes the whole count
  // 0.
  empty_index[header_end + 4] = 0;
  cases.push_back({"index count 0", empty_index, kFontMalformed});
  std::vector<std::uint8_t> long_length = good;
  // This is the high byte of the length, so the definition claims at least 0x7F00, or 32512,
  // bytes.
  long_length[header_end + 6 + 4 + 3] = 0x7F;  // glyph 65's length far past the end
  cases.push_back({"definition past the end", long_length, kFontMalformed});

  for (const Case& c : cases) {
    VectorFont damaged;
    // A value no good parse of these files would give, so that reading 0 afterwards proves the
    // parser reset the font even though it refused the file.
    damaged.first = 99;
    EXPECT_EQ(parse_ordinary_font(c.bytes.data(), c.bytes.size(), 2, damaged), c.status) << c.what << " " << c.bytes.size();
    EXPECT_TRUE(damaged.bytes.empty()) << c.what;
    EXPECT_EQ(damaged.first, 0) << c.what << ": a refused font is left empty";
  }
}

TEST_F(ShapeFontFileTest, AGlyphNamedTwiceKeepsItsFirstDefinition) {
  // The second definition of 65 is longer than the first. The reader has to step over it by its
  // own length, or glyph 66 would be read from the wrong place.
  std::vector<std::uint8_t> file =
      bytes_of({{0, header_glyph(9)}, {65, glyph({0x14})}, {65, glyph({0x20, 0x30})}, {66, glyph({0x40})}});
  VectorFont font;
  ASSERT_EQ(parse_ordinary_font(file.data(), file.size(), 2, font), kFontReadOk);
  EXPECT_EQ(definition_of(font, 65), glyph({0x14}));
  EXPECT_EQ(definition_of(font, 66), glyph({0x40})) << "the glyph after the duplicate reads right";
}

TEST_F(ShapeFontFileTest, OldKindFontsGetTheSymbolGlyphs) {
  std::vector<std::uint8_t> file = bytes_of(
      {{0, header_glyph(9)}, {127, glyph({0x11})}, {128, glyph({0x12})}, {241, glyph({0x13})}}, kFontVersionTagOld);
  int tag = 0;
  detect_font_format(file.data(), file.size(), &tag);
  ASSERT_EQ(tag, 1);
  VectorFont font;
  ASSERT_EQ(parse_ordinary_font(file.data(), file.size(), tag, font), kFontReadOk);
  // The range is stretched to take in kDiameterGlyph even though this file has nothing to fill it
  // with, so a number within first..last may still have no definition.
  EXPECT_EQ(font.last, kDiameterGlyph);
  EXPECT_EQ(definition_of(font, kDegreeGlyph), glyph({0x11})) << "127 without 248";
  // Both 128 (0x12) and 241 (0x13) can supply this glyph, and 241 wins when both are present.
  EXPECT_EQ(definition_of(font, kPlusMinusGlyph), glyph({0x13})) << "the later of 128 and 241";
  EXPECT_TRUE(definition_of(font, kDiameterGlyph).empty());

  // The current version tag adds nothing.
  ASSERT_EQ(parse_ordinary_font(file.data(), file.size(), 2, font), kFontReadOk);
  EXPECT_EQ(font.last, 241);
  EXPECT_TRUE(definition_of(font, kDegreeGlyph).empty());
}

// The home slot is the byte-swapped glyph number modulo the slot count. With four slots, 0x0500
// becomes 5 and 5 mod 4 is 1, which 0x0100 already holds, so it sits in slot 2. A lookup has to
// walk on in the same way to find it.
TEST_F(ShapeFontFileTest, SecondFontLookupProbesFromTheHomeSlot) {
  // Four slots: glyph 0 at home slot 0; glyph 0x0100 (swapped 0x0001) at home 1; glyph 0x0500
  // (home 1 too) moved on to slot 2; slot 3 empty.
  std::vector<std::uint8_t> file = second_font_file(
      {{0, {'s', 0, 12, 3, 2, 10, 0}}, {0x0100, glyph({0x14})}, {0x0500, glyph({0x24})}, {-1, {}}});
  ASSERT_EQ(detect_font_format(file.data(), file.size(), nullptr), kFontFormatSecond);
  VectorFont font;
  ASSERT_EQ(parse_second_font(file.data(), file.size(), font), kFontReadOk);
  EXPECT_EQ(font.kind, kFontKindSecond | kFontKindModeFlag4);
  EXPECT_DOUBLE_EQ(font.above, 12);
  EXPECT_DOUBLE_EQ(font.width, 10) << "one byte after the modes byte, then the end";
  ASSERT_EQ(font.lead_ranges.size(), 1u);
  EXPECT_EQ(font.lead_ranges[0], std::make_pair(0x81, 0x9F));
  EXPECT_EQ(definition_of(font, 0x0100), glyph({0x14}));
  EXPECT_EQ(definition_of(font, 0x0500), glyph({0x24}));
  // 0x0900 has home slot 1 and is not there: the probe stops at the empty slot 3.
  EXPECT_TRUE(definition_of(font, 0x0900).empty());

  // A full table with the glyph missing stops after every slot has been looked at.
  file = second_font_file({{0, {'s', 0, 12, 3, 0, 0}}, {0x0100, glyph({0x14})}});
  ASSERT_EQ(parse_second_font(file.data(), file.size(), font), kFontReadOk);
  EXPECT_DOUBLE_EQ(font.width, 12) << "no width byte: the above value";
  // Two slots: 0x0300 becomes 3, home slot 1. The probe looks at slot 1, wraps to slot 0 and must
  // then give up, as no empty slot is there to stop it.
  EXPECT_TRUE(definition_of(font, 0x0300).empty());

  // No header glyph; a short index; a wrong entry size.
  file = second_font_file({{0x0100, glyph({0x14})}, {-1, {}}});
  // A file that reads well but lacks glyph 0 has a status of its own, apart from the unreadable
  // ones.
  EXPECT_EQ(parse_second_font(file.data(), file.size(), font), kSecondFontNoHeader);
  file = second_font_file({{0, {'s', 0, 12, 3, 0, 0}}, {0x0100, glyph({0x14})}});
  EXPECT_EQ(parse_second_font(file.data(), 30, font), kSecondFontUnreadable);
  file[kSecondFontSignatureSize + 1] = 9;
  // The full size is passed again, so the changed entry size is the only cause left for the
  // refusal.
  EXPECT_EQ(parse_second_font(file.data(), file.size(), font), kSecondFontUnreadable);
}

TEST_F(ShapeFontFileTest, FormatsAreToldApartByTheirFirstBytes) {
  struct Case {
    std::string bytes;
    FontFormat format;
  };
  const Case cases[] = {
      {std::string(kOrdinaryFontSignature) + " 9.9\x1a", kFontFormatOrdinary},
      {std::string(kSecondFontSignature) + "\x1a", kFontFormatSecond},
      {std::string(kObjectFontSignature), kFontFormatObject},
      {"\x80\x01rest", kFontFormatOutlineSegmented},
      {"%!PS", kFontFormatOutlineText},
      {"D1.0 data", kFontFormatPlatformD1},
      {"TRACERY SHAPEFON", kFontFormatUnknown},
      {"plain text", kFontFormatUnknown},
  };
  for (const Case& c : cases) {
    // Starts at 0, so the -1 expected for an ordinary font must have been written by the detector.
    // An unknown version does not change the format it reports.
    int tag = 0;
    auto data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(detect_font_format(data, c.bytes.size(), &tag), c.format) << c.bytes;
    if (c.format == kFontFormatOrdinary) {
      EXPECT_EQ(tag, -1) << "an unknown version tag";
    }
  }
}

}  // namespace
}  // namespace tracery::testing
