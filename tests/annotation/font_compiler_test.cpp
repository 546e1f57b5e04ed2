/*
 * Exercises the compiler that turns shape-font source text into font bytes, from its number parser
 * up to whole files on disk. The in-memory tests send a source string through compile_text and
 * look at the error, line, detail and output it returns. Bytes that compile are then given to the
 * font readers, so a change to the layout has to be made on both sides before these tests pass
 * again. The file tests write a source at a temporary path, compile it by name, and compare the
 * printed messages and the .fnx file left behind.
 */
#include "annotation/font_compiler.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "annotation/shape_font.h"
#include "font_test_support.h"

namespace tracery::testing {
namespace {

// Success shows in result.error as kCompileOk. The size travels with the pointer, so the compiler
// finds the end of an empty source, too, without looking for a terminator.
FontCompileResult compile_text(const std::string& source) {
  FontCompileResult result;
  compile_shape_source(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), result);
  return result;
}

// Takes int so that the tables can mix decimal, hex and character values without casts. There is
// no range check: a value above 255 loses its high bits, so 0x1FF would become 0xFF.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Tells whether stat succeeds, so a directory of that name counts as well, and a path that cannot
// be reached counts as absent.
bool file_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file. A test that
// compares two reads has to make sure the first was not empty.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char kHeader[] = "*0,4,test\n9,3,0,0\n";

TEST(ShapeNumberTest, NumbersReadAsTheSourceWritesThem) {
  struct Case {
    const char* text;
    int good;
    long value;
    size_t next;  // where the cursor stands afterwards
  };
  // A leading 0 marks hex, so "020" is 32 and "0ff" is 255. The cursor ends past the separators
  // that follow a number: in "(4,-9)" it goes over the bracket, the 4 and the comma and stops at
  // 3, ready for -9. On a refused number it has still moved, as in "1A", where it stands past the
  // A.
  const Case cases[] = {
      {"020", 1, 32, 3},      {"-0A", 1, -10, 3},  {"1A", 0, 0, 2},      {"(4,-9)", 1, 4, 3},
      {"9)", 1, 9, 2},        {" 12 ,7", 1, 12, 5}, {"", 0, 0, 0},       {"-", 0, 0, 1},
      {"0", 1, 0, 1},         {"+7,", 1, 7, 3},     {"0ff,1", 1, 255, 4}, {"1 2", 0, 0, 3},
      {"99999999999", 0, 0, 11},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    // No case expects -12345, so a parser that reports success without storing a value fails the
    // comparison. After a refusal the value is left unchecked.
    long value = -12345;
    EXPECT_EQ(parse_shape_number(c.text, &position, &value), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(position, c.next) << c.text;
  }
}

TEST(ShapeNumberTest, ReservedNamesAndIndexSizes) {
  // Glyph 0 is a real answer here, so a caller has to test for -1, not for 0, to learn that a name
  // is unknown. The lookup is also case-sensitive: "degree" is not found.
  EXPECT_EQ(lookup_reserved_glyph_name("OBJFONT"), 0);
  EXPECT_EQ(lookup_reserved_glyph_name("DEGREE"), kDegreeGlyph);
  EXPECT_EQ(lookup_reserved_glyph_name("PLUSMINUS"), kPlusMinusGlyph);
  EXPECT_EQ(lookup_reserved_glyph_name("DIAMETER"), kDiameterGlyph);
  EXPECT_EQ(lookup_reserved_glyph_name("degree"), -1);
  EXPECT_EQ(lookup_reserved_glyph_name("ALPHA"), -1);
  // 100 wanted: the window starts at 140 and its first number no divisor strikes is 149.
  EXPECT_EQ(wide_font_index_size(100), 149);
  // One wanted glyph gets one slot and no spare, which the "wide index full" case below uses: its
  // second glyph finds no room.
  EXPECT_EQ(wide_font_index_size(1), 1);
  EXPECT_EQ(wide_font_index_size(0), 0);
  EXPECT_EQ(wide_font_index_size(60000), 0);  // past the 16-bit count
  const int n = wide_font_index_size(1000);
  EXPECT_GE(n, 1400);
  // Trial division up to the square root is enough to show that n is prime, since a composite
  // number has a divisor no larger than its root.
  for (int d = 2; d * d <= n; ++d) EXPECT_NE(n % d, 0) << n << " divisible by " << d;
}

TEST(ShapeSourceTest, BadSourcesAreRefusedWithTheirErrorAndLine) {
  struct Case {
    const char* what;
    std::string source;
    int error;
    int line;
    long detail;
  };
  const Case cases[] = {
      {"empty source", "", kCompileNoHeader, 0, 0},
      {"comments only", "; nothing\n   ; more\n", kCompileNoHeader, 2, 0},
      {"a value line where a header is due", std::string(kHeader) + "1,2,0\n", kCompileNoHeader, 3, 0},
      {"more values than the length", std::string(kHeader) + "*65,3,A\n2,1,0,0\n", kCompileTooManyValues, 4, 0},
      {"0 before the last value", std::string(kHeader) + "*65,3,A\n2,0,0\n", kCompileEarlyEnd, 4, 0},
      {"the file ends inside a definition", std::string(kHeader) + "*65,3,A\n2,1\n", kCompileEndInDefinition, 4, 0},
      {"last value not 0", std::string(kHeader) + "*65,2,A\n2,1\n", kCompileLastNotZero, 4, 0},
      {"ends on an operand", std::string(kHeader) + "*65,2,A\n8,0\n", kCompileLastNotZero, 4, 0},
      {"byte 15", std::string(kHeader) + "*65,2,A\n15,0\n", kCompileByte15, 4, 15},
      {"octant 018", std::string(kHeader) + "*65,4,A\n10,1,018,0\n", kCompileOctant, 4, 24},
      {"octant above 119", std::string(kHeader) + "*65,4,A\n10,1,120,0\n", kCompileOctant, 4, 120},
      {"arc radius 0", std::string(kHeader) + "*65,4,A\n10,0,1,0\n", kCompileArcRadius, 4, 0},
      {"fractional arc's low radius 0", std::string(kHeader) + "*65,7,A\n11,0,0,0,0,1,0\n", kCompileArcRadius, 4, 0},
      {"displacement out of range", std::string(kHeader) + "*65,4,A\n8,128,0,0\n", kCompileBadValue, 4, 128},
      {"bulge out of range", std::string(kHeader) + "*65,5,A\n12,1,1,-128,0\n", kCompileBadValue, 4, -128},
      {"malformed value", std::string(kHeader) + "*65,3,A\n2,1Z,0\n", kCompileBadValue, 4, 0},
      {"glyph above 258", std::string(kHeader) + "*259,2,A\n2,0\n", kCompileGlyphRange, 3, 259},
      {"glyph defined twice", std::string(kHeader) + "*65,2,A\n2,0\n*65,2,A\n2,0\n", kCompileGlyphTwice, 5, 65},
      {"length 0", std::string(kHeader) + "*65,0,A\n", kCompileLengthRange, 3, 0},
      {"length above 2000", std::string(kHeader) + "*65,2001,A\n", kCompileLengthRange, 3, 2001},
      {"header glyph of length 3", "*0,3,x\n9,3,0\n", kCompileLengthRange, 1, 3},
      {"unknown glyph name", std::string(kHeader) + "*ALPHA,2\n2,0\n", kCompileUnknownName, 3, 0},
      {"a line too long", std::string(kHeader) + "*65,2,A\n2," + std::string(130, ' ') + "0\n", kCompileLineTooLong, 4, 0},
      {"object header glyph of length 5", "*OBJFONT,5,o\n9,3,0,0,0\n", kCompileLengthRange, 1, 5},
      {"object code above 65535", "*OBJFONT,6,o\n9,3,0,0,0,0\n*65536,2\n2,0\n", kCompileGlyphRange, 3, 65536},
      {"wide header of size 0", "*WIDEFONT 0,0\n", kCompileWideHeader, 1, 0},
      {"wide header with a range cut short", "*WIDEFONT 10,1,081\n", kCompileWideHeader, 1, 0},
      {"wide glyph defined twice", "*WIDEFONT 10,0\n*0,4,w\n9,3,0,0\n*0,4,w\n9,3,0,0\n", kCompileGlyphTwice, 5, 0},
      {"wide index full", "*WIDEFONT 1,0\n*0,4,w\n9,3,0,0\n*65,2\n2,0\n", kCompileWideIndexFull, 5, 65},
  };
  for (const Case& c : cases) {
    FontCompileResult r = compile_text(c.source);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.line, c.line) << c.what;
    EXPECT_EQ(r.detail, c.detail) << c.what;
    // A refused source must leave no partial font, even when the fault comes after definitions
    // that were good, as with the second glyph 65.
    EXPECT_TRUE(r.output.empty()) << c.what;
  }
  // An unknown name has no number to report, so it comes back in detail_text, in capitals even
  // though the source wrote it in lower case.
  FontCompileResult unknown = compile_text(std::string(kHeader) + "*alpha_x,2\n2,0\n");
  EXPECT_EQ(unknown.error, kCompileUnknownName);
  EXPECT_EQ(unknown.detail_text, "ALPHA_X");
}

TEST(ShapeSourceTest, GoodSourcesCompileToTheBytesTheyDescribe) {
  struct Case {
    const char* what;
    std::string values;  // the value lines of glyph 65 (its length follows from the bytes)
    std::vector<std::uint8_t> code;
  };
  // Negative operands are stored in two ways. Displacements and bulges use two's complement: -1
  // becomes 0xFF and -30 becomes 0xE2. An octant byte keeps its magnitude and sets the top bit, so
  // -012 becomes 0x92. The extended subglyph's 01234 is one source value but takes two bytes, high
  // byte first.
  const Case cases[] = {
      {"vectors and pen", "1,024,020\n2,0\n", bytes_of({1, 0x24, 0x20, 2, 0})},
      {"values across lines", "1,\n024,\n(020),0\n", bytes_of({1, 0x24, 0x20, 0})},
      {"signed displacements", "8,(-1,-128),0\n", bytes_of({8, 0xFF, 0x80, 0})},
      {"displacements until (0,0) then a command", "9,(1,2),(0,0),014,0\n", bytes_of({9, 1, 2, 0, 0, 0x14, 0})},
      {"clockwise octant arc", "10,(1,-012),0\n", bytes_of({10, 1, 0x92, 0})},
      {"fractional arc", "11,(0,255,0,1,034),0\n", bytes_of({11, 0, 255, 0, 1, 0x34, 0})},
      {"bulge arc", "12,(2,-2,127),0\n", bytes_of({12, 2, 0xFE, 127, 0})},
      {"bulge arcs end at (0,0) without a bulge", "13,(1,1,-30),(0,0),0\n", bytes_of({13, 1, 1, 0xE2, 0, 0, 0})},
      {"scale operands", "3,2,4,255,0\n", bytes_of({3, 2, 4, 255, 0})},
      {"subglyph", "7,66,0\n", bytes_of({7, 66, 0})},
      {"extended subglyph", "7,0,01234,1,2,3,4,0\n", bytes_of({7, 0, 0x12, 0x34, 1, 2, 3, 4, 0})},
      {"vertical-only and stack", "14,5,6,0\n", bytes_of({14, 5, 6, 0})},
  };
  for (const Case& c : cases) {
    // The declared length counts compiled bytes, not source values, so it is taken from the
    // expected code. For the extended subglyph that is 9 bytes from 8 values.
    const std::string source = std::string(kHeader) + "*65," + std::to_string(c.code.size()) + ",AY\n" + c.values;
    FontCompileResult r = compile_text(source);
    ASSERT_EQ(r.error, kCompileOk) << c.what << " line " << r.line << " detail " << r.detail;
    EXPECT_EQ(r.kind, kSourceOrdinary);
    // The header glyph 0 counts as a definition beside glyph 65.
    EXPECT_EQ(r.definitions, 2);
    VectorFont font;
    ASSERT_EQ(parse_ordinary_font(r.output.data(), r.output.size(), 2, font), kFontReadOk) << c.what;
    size_t length = 0;
    const std::uint8_t* def = find_glyph_definition(font, 65, &length);
    ASSERT_NE(def, nullptr) << c.what;
    // A stored definition starts with the glyph's name and a zero byte, and its length covers
    // them: "AY" adds three bytes before the code.
    std::vector<std::uint8_t> expected{'A', 'Y', 0};
    expected.insert(expected.end(), c.code.begin(), c.code.end());
    EXPECT_EQ(std::vector<std::uint8_t>(def, def + length), expected) << c.what;
  }
}

TEST(ShapeSourceTest, NamesHeaderAndCommentsAreKeptAsTheFormatWants) {
  FontCompileResult r = compile_text(
      "  ; a font\n*0,5,Plain Test   ; header\n9,3,2,0,0\n*65,2,a\n2,0\n*66,2,B\n2,0\n*DEGREE,2,DEG\n2,0\n");
  ASSERT_EQ(r.error, kCompileOk) << r.line;
  VectorFont font;
  ASSERT_EQ(parse_ordinary_font(r.output.data(), r.output.size(), 2, font), kFontReadOk);
  EXPECT_EQ(font.first, 0);
  EXPECT_EQ(font.last, kDegreeGlyph);
  EXPECT_DOUBLE_EQ(font.above, 9.0);
  // The reader gives the depth below the baseline as a fraction of the height above it, so the
  // source's 9,3 reads back as 9 and 3/9.
  EXPECT_DOUBLE_EQ(font.below, 3.0 / 9.0);
  size_t length = 0;
  const std::uint8_t* header = find_glyph_definition(font, 0, &length);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header)), "Plain Test");
  // A lower-case letter in a glyph's name leaves it without one; capitals are kept.
  const std::uint8_t* a = find_glyph_definition(font, 65, &length);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0);
  // One zero byte for the empty name, then the two code bytes 2 and 0.
  EXPECT_EQ(length, 3u);
  const std::uint8_t* b = find_glyph_definition(font, 66, &length);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b)), "B");
  EXPECT_NE(find_glyph_definition(font, kDegreeGlyph, &length), nullptr);
  // A source of comments alone is empty.
  FontCompileResult none = compile_text("; only a comment\n");
  EXPECT_EQ(none.error, kCompileNoHeader);
}

TEST(ShapeSourceTest, ObjectAndWideFontsAreReadBackByTheirReaders) {
  // Glyph 0123 declares 7 bytes although six values are written, because the subglyph code 01
  // after command 7 fills two of them.
  FontCompileResult object = compile_text(
      "*OBJFONT,6,object\n9,3,0,0,0,0\n*0123,7\n7,01,2,1,018,0\n*0410,3\n2,1,0\n");
  ASSERT_EQ(object.error, kCompileOk) << object.line << " " << object.detail;
  EXPECT_EQ(object.kind, kSourceObject);
  ShapeFont font;
  ASSERT_EQ(font.load(object.output.data(), object.output.size()), 1);
  EXPECT_EQ(font.glyphCount(), 3);
  EXPECT_EQ(font.above(), 9);
  ASSERT_NE(font.glyph(0x123), nullptr);
  // Command 7 of an object font takes its code as two bytes, high byte first.
  EXPECT_EQ(font.glyph(0x123)->bytes, bytes_of({0, 7, 0, 1, 2, 1, 0x18, 0}));
  ASSERT_NE(font.glyph(0x410), nullptr);

  // The header announces one lead-byte range, and the trailing comma lets its two limits stand on
  // the next line.
  FontCompileResult wide = compile_text(
      "*WIDEFONT 20,1,\n081,09F\n*0,5,wide\n8,2,2,0,0\n*08140,4\n1,014,2,0\n*08141,9\n9,(1,1),(2,-2),(0,0),014,0\n");
  ASSERT_EQ(wide.error, kCompileOk) << wide.line << " " << wide.detail;
  EXPECT_EQ(wide.kind, kSourceWide);
  EXPECT_EQ(wide.definitions, 3);
  VectorFont second;
  ASSERT_EQ(parse_second_font(wide.output.data(), wide.output.size(), second), kFontReadOk);
  // The index gets more slots than the 20 glyphs announced, by the same rule the ordinary size
  // test checks.
  EXPECT_EQ(second.index_count, wide_font_index_size(20));
  ASSERT_EQ(second.lead_ranges.size(), 1u);
  EXPECT_EQ(second.lead_ranges[0], std::make_pair(0x81, 0x9F));
  size_t offset = 0, length = 0;
  ASSERT_EQ(second_font_lookup(second, 0x8141, &offset, &length), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(second.bytes.begin() + static_cast<long>(offset),
                                      second.bytes.begin() + static_cast<long>(offset + length)),
            bytes_of({0, 9, 1, 1, 2, 0xFE, 0, 0, 0x14, 0}));
  EXPECT_EQ(second_font_lookup(second, 0x8142, &offset, &length), 0);
}

TEST(ShapeSourceTest, OutlineFontsAndOwnNamesAreTold) {
  // The explicit length 15 is needed because the string holds zero bytes; without it the
  // constructor would stop after the third byte. The six bytes in front are a segment header, so
  // "%!" stands at offset 6 and is still recognised, while at offset 15 below it is not.
  const std::string segmented = std::string("\x80\x01\x10\x00\x00\x00%!PS-Font", 15);
  EXPECT_EQ(is_outline_font_source(reinterpret_cast<const std::uint8_t*>(segmented.data()), segmented.size()), 1);
  const std::string late = std::string(15, ' ') + "%!";
  EXPECT_EQ(is_outline_font_source(reinterpret_cast<const std::uint8_t*>(late.data()), late.size()), 0);
  const std::string text = "*0,4,x\n";
  EXPECT_EQ(is_outline_font_source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
  EXPECT_EQ(compiled_font_path("dir/font.fns"), "dir/font.fnx");
  // An empty result means that no output path can be given, either because the name already has
  // the compiled extension or because it is empty.
  EXPECT_EQ(compiled_font_path("font.fnx"), "");
  EXPECT_EQ(compiled_font_path(""), "");
}

class FontCompileFileTest : public FontTest {};

// The compiled file is read by the font lookup and draws the strokes its source describes.
TEST_F(FontCompileFileTest, ACompiledFontDrawsItsSourcesStrokes) {
  // The header sets one unit per text height. In each vector byte the high digit is the length and
  // the low digit the direction: 010, 014, 018 and 01C go one unit right, up, left and down, which
  // closes a square of side 1.
  const std::string source = writeTempFile(
      "boxes.fns", "*0,4,boxes\n1,0,0,0\n*65,6,A\n1,010,014,018,01C,0\n*66,5,B\n2,8,(2,1),0\n");
  ASSERT_EQ(compile_font_file(tempPath("boxes").c_str()), 1) << printed();
  EXPECT_NE(printed().find("Written: " + tempPath("boxes.fnx")), std::string::npos) << printed();
  ASSERT_EQ(open_font_file("boxes", kWantTextFont), 1) << printed();
  g_captured_segments.clear();
  drawText("A");
  ASSERT_EQ(g_captured_segments.size(), 4u);
  // The first corner is repeated at the end, so stroke i runs from corner i to corner i + 1
  // without a special case for the last one.
  const double corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(g_captured_segments[i].from.x, corners[i][0], 1e-9) << i;
    EXPECT_NEAR(g_captured_segments[i].from.y, corners[i][1], 1e-9) << i;
    EXPECT_NEAR(g_captured_segments[i].to.x, corners[i + 1][0], 1e-9) << i;
    EXPECT_NEAR(g_captured_segments[i].to.y, corners[i + 1][1], 1e-9) << i;
  }
  (void)source;
}

TEST_F(FontCompileFileTest, AFailedCompileKeepsTheOldFontAndSaysWhere) {
  const std::string good = "*0,4,f\n1,0,0,0\n*65,2,A\n2,0\n";
  writeTempFile("keep.fns", good);
  ASSERT_EQ(compile_font_file(tempPath("keep.fns").c_str()), 1) << printed();
  const std::string before = read_file(tempPath("keep.fnx"));
  // Without this check, a missing file would read as empty both times and the final comparison
  // would hold for nothing.
  ASSERT_FALSE(before.empty());
  writeTempFile("keep.fns", good + "*66,3,B\n2,15,0\n");
  g_printed_lines.clear();
  EXPECT_EQ(compile_font_file(tempPath("keep.fns").c_str()), 0);
  EXPECT_NE(printed().find("Error in line 6: " + tempPath("keep.fns")), std::string::npos) << printed();
  EXPECT_NE(printed().find("Byte 15 is not a command."), std::string::npos) << printed();
  EXPECT_EQ(read_file(tempPath("keep.fnx")), before);
}

TEST_F(FontCompileFileTest, SourcesAreFoundByTheirExtensionsAndPaddedNames) {
  // A two-letter name not found as it is, nor as an outline, is tried padded to eight.
  writeTempFile("ab______.fns", "*0,4,f\n1,0,0,0\n*65,2,A\n2,0\n");
  EXPECT_EQ(compile_font_file(tempPath("ab").c_str()), 1) << printed();
  EXPECT_TRUE(file_exists(tempPath("ab______.fnx")));
  // Printed lines pile up across calls, so they are cleared before each step whose messages are
  // checked; otherwise an earlier message could satisfy the search.
  g_printed_lines.clear();
  EXPECT_EQ(compile_font_file(tempPath("missing").c_str()), 0);
  EXPECT_NE(printed().find(tempPath("missing.fns")), std::string::npos) << printed();
  // An outline font is found by its extension; one that ends in its clear text writes nothing.
  writeTempFile("outline.pfb", std::string("\x80\x01\x10\x00\x00\x00%!FontType1", 17));
  g_printed_lines.clear();
  EXPECT_EQ(compile_font_file(tempPath("outline").c_str()), 0);
  EXPECT_NE(printed().find("outline.pfb is not a readable outline font"), std::string::npos) << printed();
  EXPECT_FALSE(file_exists(tempPath("outline.fnx")));
  // A source whose name ends in the compiled file's mark would be overwritten by its result.
  writeTempFile("self.fnx", "*0,4,f\n1,0,0,0\n*65,2,A\n2,0\n");
  g_printed_lines.clear();
  EXPECT_EQ(compile_font_file(tempPath("self.fnx").c_str()), 0);
  // Comparing the content, and not just the return value, shows that the source was not written
  // over.
  EXPECT_EQ(read_file(tempPath("self.fnx")), "*0,4,f\n1,0,0,0\n*65,2,A\n2,0\n");
  // A source without glyphs writes nothing.
  writeTempFile("empty.fns", "; nothing here\n");
  g_printed_lines.clear();
  EXPECT_EQ(compile_font_file(tempPath("empty").c_str()), 0);
  EXPECT_FALSE(file_exists(tempPath("empty.fnx")));
}

}  // namespace
}  // namespace tracery::testing
