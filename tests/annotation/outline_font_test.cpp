#include "annotation/outline_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annotation/shape_font_file.h"
#include "foundation/base_services.h"
#include "support/outline_font_maker.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::Bytes;
using testing::Charstring;
using testing::OutlineFontSpec;
namespace cs = testing::cs;

class OutlineFontTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    set_output_sink([](const char*) {});
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Converts and reads the image back with the ordinary font reader.
  bool convert(const Bytes& file, int form = kOutlineDataDetect) {
    ok_ = convert_outline_font(file.data(), file.size(), "test.pfb", result_, form);
    if (!ok_) return false;
    return parse_ordinary_font(result_.image.data(), result_.image.size(), 2, font_) == kFontReadOk;
  }
  Bytes glyph(int number) const {
    size_t length = 0;
    const std::uint8_t* d = find_glyph_definition(font_, number, &length);
    return d ? Bytes(d, d + length) : Bytes();
  }
  bool reported(int id) const {
    return std::find(result_.messages.begin(), result_.messages.end(), id) != result_.messages.end();
  }
  int ok_ = 0;
  OutlineFontResult result_;
  VectorFont font_;
};

// The scaled matrix of the default font matrix: one charstring unit is one scaled unit.
const double kUnitMatrix[6] = {1, 0, 0, 1, 0, 0};

bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST_F(OutlineFontTest, ASegmentedFontConvertsAndItsGlyphsReadBack) {
  OutlineFontSpec spec;
  spec.glyphs = {{"A", testing::triangle_glyph()}, {"question", testing::bar_glyph()}};
  ASSERT_TRUE(convert(testing::make_outline_font(spec)));
  EXPECT_EQ(result_.font_name, "TestFont");
  EXPECT_DOUBLE_EQ(font_.above, 100.0);
  const Bytes a = glyph('A');
  // Name, push, scale down, the side bearing move, the triangle's strokes, the advance.
  const std::uint8_t m100 = static_cast<std::uint8_t>(-100);
  const Bytes expected{0, 5, 3, 10, 2, 8, 100, 0, 1, 8, 100, 100, 8, 100, m100, 5, 8, m100, 0, 8, m100, 0, 6,
                       6, 2, 4, 100, 8, 5, 0, 3, 100, 4, 10, 0};
  EXPECT_EQ(a, expected);
  // Fixed header and line feed glyphs are always there.
  EXPECT_FALSE(glyph(0).empty());
  EXPECT_FALSE(glyph(10).empty());
  EXPECT_TRUE(result_.messages.empty());
}

TEST_F(OutlineFontTest, AFontNameWithControlBytesDoesNotEndTheHeaderTextEarly) {
  OutlineFontSpec spec;
  spec.name = std::string("Bad\x1a\x01Name");
  spec.glyphs = {{"A", testing::triangle_glyph()}};
  ASSERT_TRUE(convert(testing::make_outline_font(spec)));
  EXPECT_FALSE(glyph('A').empty());
  const std::string header(result_.image.begin(), result_.image.begin() + 40);
  EXPECT_NE(header.find("BadName"), std::string::npos);
}

TEST_F(OutlineFontTest, TheHexadecimalFormLosesItsFirstBytesUnlessTheyArePadded) {
  OutlineFontSpec spec;
  spec.glyphs = {{"A", testing::triangle_glyph()}};
  spec.hexadecimal = true;
  Bytes file = testing::make_outline_font(spec);
  // The six bytes of a segment header are skipped: the plain hexadecimal text does not decode.
  ASSERT_TRUE(convert(file));
  EXPECT_TRUE(glyph('A').empty());
  EXPECT_EQ(result_.glyphs, 2);
  // With six bytes before the digits it reads as the segmented form does.
  const std::string marker = "eexec\n";
  auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end()) + marker.size();
  file.insert(at, 6, ' ');
  ASSERT_TRUE(convert(file));
  EXPECT_FALSE(glyph('A').empty());
  OutlineFontSpec binary = spec;
  binary.hexadecimal = false;
  ASSERT_TRUE(convert(file, kOutlineDataHex));
  const Bytes hex_a = glyph('A');
  ASSERT_TRUE(convert(testing::make_outline_font(binary)));
  EXPECT_EQ(hex_a, glyph('A'));
}

TEST_F(OutlineFontTest, MissingGlyphsTakeTheQuestionMarkAndTheSymbolCodesFillTheExtraGlyphs) {
  OutlineFontSpec spec;
  spec.glyphs = {{"question", testing::bar_glyph()}, {"degree", testing::triangle_glyph()}};
  ASSERT_TRUE(convert(testing::make_outline_font(spec)));
  const Bytes question = glyph('?');
  ASSERT_FALSE(question.empty());
  EXPECT_EQ(glyph('B'), question);
  EXPECT_EQ(glyph(128), question);
  EXPECT_EQ(glyph(257), question);
  const Bytes degree = glyph(127);
  ASSERT_FALSE(degree.empty());
  EXPECT_NE(degree, question);
  EXPECT_EQ(glyph(kDegreeGlyph), degree);
  // Codes without a standard name get nothing.
  EXPECT_TRUE(glyph(200).empty());
}

TEST_F(OutlineFontTest, ACustomEncodingDropsCodesOutsideTheTableAndTheLineFeed) {
  OutlineFontSpec spec;
  spec.encoding =
      "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 66 /A put\ndup 10 /A put\n"
      "dup 300 /A put\ndup -4 /A put\nreadonly def\n";
  spec.glyphs = {{"A", testing::triangle_glyph()}, {"question", testing::bar_glyph()}};
  ASSERT_TRUE(convert(testing::make_outline_font(spec)));
  EXPECT_FALSE(glyph('B').empty());
  EXPECT_TRUE(glyph('A').empty());  // the standard name of 65 is no longer in use
  EXPECT_EQ(result_.glyphs, 3);     // 0, 10 and 66
  EXPECT_NE(glyph(10), glyph('B'));
}

TEST_F(OutlineFontTest, PenUpMovesGoInHundredsAndPenDownLinesInHalves) {
  struct Case {
    long dx;
    int op;
    Bytes expected;
  } cases[] = {
      {300, cs::kRmoveto, {2, 4, 100, 8, 3, 0, 3, 100}},
      {350, cs::kRmoveto, {2, 4, 100, 8, 3, 0, 3, 100, 8, 50, 0}},
      {-250, cs::kRmoveto, {2, 4, 100, 8, static_cast<std::uint8_t>(-2), 0, 3, 100, 8, static_cast<std::uint8_t>(-50), 0}},
      {300, cs::kRlineto, {8, 75, 0, 8, 75, 0, 8, 75, 0, 8, 75, 0}},
      {127, cs::kRlineto, {8, 127, 0}},
  };
  for (const Case& c : cases) {
    Charstring s;
    s.n(0).n(0).op(cs::kHsbw).n(c.dx).n(0).op(c.op).op(cs::kEndchar);
    Bytes out;
    std::vector<int> messages;
    run_outline_charstring(s.bytes, {}, kUnitMatrix, out, messages);
    EXPECT_TRUE(contains(out, c.expected)) << c.dx;
    EXPECT_TRUE(messages.empty()) << c.dx;
  }
}

TEST_F(OutlineFontTest, FaultsOfAGlyphProgramEndTheGlyphWithTheirReport) {
  Charstring deep;  // subroutine 0 calls itself
  deep.n(0).op(cs::kCallsubr);
  Charstring ret;
  ret.op(cs::kReturn);
  // Subroutine 3 calls 4 four times, 4 calls 5 four times, ... down to 11: a few operators that
  // run many million times.
  std::vector<Bytes> subrs = {deep.bytes, {}, ret.bytes};
  for (int level = 3; level <= 11; ++level) {
    Charstring c;
    for (int i = 0; i < 4 && level < 11; ++i) c.n(level + 1).op(cs::kCallsubr);
    if (level == 11) c.n(1).n(1).op(cs::kRmoveto);
    c.op(cs::kReturn);
    subrs.push_back(c.bytes);
  }
  struct Case {
    const char* what;
    Bytes program;
    int message;
  } cases[] = {
      {"calls 11 deep", Charstring().n(0).n(0).op(cs::kHsbw).n(0).op(cs::kCallsubr).bytes, kOutlineCallsTooDeep},
      {"no endchar", Charstring().n(0).n(0).op(cs::kHsbw).bytes, kOutlineRunsPastEnd},
      {"cut number", Bytes{255, 1}, kOutlineRunsPastEnd},
      {"div by 0", Charstring().n(4).n(0).op12(cs::kDiv).op(cs::kEndchar).bytes, kOutlineDivideByZero},
      {"pop past results", Charstring().n(3).n(1).n(3).op12(cs::kCallOther).op12(cs::kPop).op12(cs::kPop).op12(cs::kPop).bytes,
       kOutlinePopPastResults},
      {"subroutine out of range", Charstring().n(70).op(cs::kCallsubr).bytes, kOutlineSubroutineRange},
      {"empty subroutine", Charstring().n(1).op(cs::kCallsubr).bytes, kOutlineSubroutineMissing},
      {"return without call", Charstring().op(cs::kReturn).bytes, kOutlineReturnWithoutCall},
      {"too few operands", Charstring().n(1).op(cs::kRlineto).bytes, kOutlineTooFewOperands},
      {"accent outside the table", Charstring().n(0).n(0).n(0).n(65).n(300).op12(cs::kSeac).bytes,
       kOutlineAccentMissing},
      {"halves that stop shrinking", Charstring().n(0).n(0).op(cs::kHsbw).n(1).n(0).op(cs::kRlineto).bytes,
       kOutlineLineNotShrinking},
      {"a line too long to write", Charstring().n(0).n(0).op(cs::kHsbw).n(10000000).n(0).op(cs::kRlineto).bytes,
       kOutlineGlyphTooLarge},
      {"calls that run on", Charstring().n(0).n(0).op(cs::kHsbw).n(3).op(cs::kCallsubr).bytes, kOutlineGlyphTooLarge},
  };
  const double huge[6] = {1e6, 0, 0, 1e6, 0, 0};
  for (const Case& c : cases) {
    Bytes out;
    std::vector<int> messages;
    const bool huge_matrix = std::string(c.what) == "halves that stop shrinking";
    run_outline_charstring(c.program, subrs, huge_matrix ? huge : kUnitMatrix, out, messages);
    ASSERT_FALSE(messages.empty()) << c.what;
    EXPECT_EQ(messages.front(), kOutlineHeading) << c.what;
    EXPECT_EQ(messages.back(), c.message) << c.what;
    EXPECT_LE(out.size(), kOutlineMaxGlyphBytes) << c.what;
  }
  // The glyph keeps what it drew before the fault: the push and the scale.
  Bytes out;
  std::vector<int> messages;
  run_outline_charstring(cases[0].program, subrs, kUnitMatrix, out, messages);
  EXPECT_EQ(out, (Bytes{5, 3, 10}));
  // A good subroutine call runs and returns.
  out.clear();
  messages.clear();
  run_outline_charstring(Charstring().n(0).n(0).op(cs::kHsbw).n(2).op(cs::kCallsubr).op(cs::kEndchar).bytes, subrs,
                         kUnitMatrix, out, messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(out, (Bytes{5, 3, 10, 6, 2, 4, 10}));
}

TEST_F(OutlineFontTest, AnAccentedCharacterDrawsBaseAndAccent) {
  Charstring seac;
  seac.n(0).n(500).op(cs::kHsbw).n(0).n(20).n(30).n('A').n('B').op12(cs::kSeac);
  OutlineFontSpec spec;
  spec.glyphs = {{"A", testing::triangle_glyph()}, {"B", testing::bar_glyph()}, {"C", seac.bytes}};
  ASSERT_TRUE(convert(testing::make_outline_font(spec)));
  const Bytes c = glyph('C');
  ASSERT_FALSE(c.empty());
  // The base's strokes and the accent's line are both there; the glyph ends at its advance.
  EXPECT_TRUE(contains(c, {8, 100, 100}));
  EXPECT_TRUE(contains(c, {8, 0, 90}));
  EXPECT_TRUE(contains(c, {6, 2, 6, 5, 8, 20, 30}));  // the base ended, the accent placed by its offset
  EXPECT_TRUE(contains(c, {4, 100, 8, 5, 0, 3, 100, 4, 10, 0}));
  EXPECT_TRUE(result_.messages.empty());
}

TEST_F(OutlineFontTest, DamagedFilesAreRefusedOrReadAsFarAsTheyGo) {
  OutlineFontSpec spec;
  spec.glyphs = {{"A", testing::triangle_glyph()}};
  const Bytes file = testing::make_outline_font(spec);
  // Ending in the clear text: no font.
  const Bytes clear(file.begin(), file.begin() + 40);
  EXPECT_EQ(convert_outline_font(clear.data(), clear.size(), "x", result_), 0);
  const Bytes none;
  EXPECT_EQ(convert_outline_font(none.data(), none.size(), "x", result_), 0);
  // Cut anywhere in the encrypted part: read as far as it goes, never past it.
  for (size_t cut = 150; cut < file.size(); cut += 7) {
    const Bytes part(file.begin(), file.begin() + static_cast<long>(cut));
    convert_outline_font(part.data(), part.size(), "x", result_);
  }
  // A charstring length far beyond the file is held to the bytes there.
  Bytes plain = testing::private_part(spec);
  std::string text(plain.begin(), plain.end());
  const size_t glyph_at = text.find("/A ");
  ASSERT_NE(glyph_at, std::string::npos);
  text.replace(glyph_at + 3, text.find(' ', glyph_at + 3) - glyph_at - 3, "99999999");
  const std::string long_clear = "%!FontType1\n/FontName /Long def\ncurrentfile eexec\n";
  Bytes lying(long_clear.begin(), long_clear.end());
  lying.insert(lying.end(), 6, 0);
  const Bytes secret = testing::encrypt(Bytes(text.begin(), text.end()), 55665, true);
  lying.insert(lying.end(), secret.begin(), secret.end());
  EXPECT_EQ(convert_outline_font(lying.data(), lying.size(), "x", result_, kOutlineDataBinary), 1);
  EXPECT_EQ(result_.font_name, "Long");
  // A bad hexadecimal digit ends the data with its report.
  OutlineFontSpec hex = spec;
  hex.hexadecimal = true;
  Bytes h = testing::make_outline_font(hex);
  const std::string marker = "eexec\n";
  auto at = std::search(h.begin(), h.end(), marker.begin(), marker.end()) + marker.size();
  at = h.insert(at, 6, ' ');
  at[40] = 'z';
  EXPECT_EQ(convert_outline_font(h.data(), h.size(), "x", result_), 1);
  EXPECT_TRUE(reported(kOutlineBadHexDigit));
}

TEST_F(OutlineFontTest, BinaryDataInTheWrongPlaceIsReportedAndSkipped) {
  // A charstring before any glyph name, and a subroutine index beyond the declared count.
  OutlineFontSpec spec;
  spec.glyphs = {{"A", testing::triangle_glyph()}};
  Bytes plain = testing::private_part(spec);
  const std::string extra =
      "/CharStrings 1 dict dup begin\n9 RD 123456789 ND\n/Subrs 1 array\ndup 5 9 RD 123456789 NP\n";
  std::string text(plain.begin(), plain.end());
  text.insert(text.find("/Subrs"), extra);
  text.erase(text.find("/Subrs 0 array\n"), std::string("/Subrs 0 array\n").size());
  text.insert(0, "9 RD 123456789\n");
  Bytes secret = testing::encrypt(Bytes(text.begin(), text.end()), 55665, true);
  std::string clear = "%!FontType1\n/FontName /Bad def\n/Encoding StandardEncoding def\ncurrentfile eexec\n";
  Bytes file(clear.begin(), clear.end());
  file.insert(file.end(), 6, 0);  // where a segment header would be
  file.insert(file.end(), secret.begin(), secret.end());
  ASSERT_EQ(convert_outline_font(file.data(), file.size(), "bad.pfb", result_, kOutlineDataBinary), 1);
  EXPECT_TRUE(reported(kOutlineSubroutineIndex));
  EXPECT_TRUE(reported(kOutlineDataWithoutName));
  EXPECT_TRUE(reported(kOutlineDataOutsideSections));
  EXPECT_EQ(result_.font_name, "Bad");
  EXPECT_EQ(result_.messages.front(), kOutlineHeading);
  ASSERT_EQ(parse_ordinary_font(result_.image.data(), result_.image.size(), 2, font_), kFontReadOk);
  EXPECT_FALSE(glyph('A').empty());
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The pen's end point after a glyph's byte code: the sum of its displacements (vector commands
// 8 only; the push, pop and scale commands do not move it within one scale).
struct PenTrack {
  long x = 0, y = 0;
  int lines = 0;
};
PenTrack track(const testing::Bytes& out) {
  PenTrack t;
  for (size_t i = 0; i < out.size(); ++i) {
    const int b = out[i];
    if (b == 8 && i + 2 < out.size()) {
      t.x += static_cast<int8_t>(out[i + 1]);
      t.y += static_cast<int8_t>(out[i + 2]);
      ++t.lines;
      i += 2;
    } else if (b == 3 || b == 4) {
      ++i;
    }
  }
  return t;
}

TEST(OutlineCurves, CurvesAndFlexEndExactlyAtTheirLastPoint) {
  using testing::Charstring;
  namespace cs = testing::cs;
  const double unit[6] = {1, 0, 0, 1, 0, 0};
  set_output_sink([](const char*) {});
  struct Case {
    const char* what;
    testing::Bytes program;
    long x, y;
    int min_lines;
  } cases[] = {
      {"rrcurveto", Charstring().n(0).n(0).op(cs::kHsbw).n(30).n(0).n(30).n(40).n(-20).n(60).op(cs::kRrcurveto).bytes,
       40, 100, 4},
      {"vhcurveto", Charstring().n(0).n(0).op(cs::kHsbw).n(50).n(20).n(30).n(40).op(30).bytes, 60, 80, 3},
      {"hvcurveto", Charstring().n(0).n(0).op(cs::kHsbw).n(50).n(20).n(30).n(40).op(31).bytes, 70, 70, 3},
      {"a large curve", Charstring().n(0).n(0).op(cs::kHsbw).n(0).n(900).n(900).n(0).n(0).n(-900).op(cs::kRrcurveto).bytes,
       900, 0, 8},
  };
  for (const Case& c : cases) {
    testing::Bytes program = c.program;
    program.push_back(static_cast<std::uint8_t>(cs::kClosepath));  // nothing open: no line
    testing::Bytes out;
    std::vector<int> messages;
    program.push_back(12);
    program.push_back(7);  // sbw with no operands: stops the glyph with a report
    run_outline_charstring(program, {}, unit, out, messages);
    const PenTrack t = track(out);
    EXPECT_EQ(t.x, c.x) << c.what;
    EXPECT_EQ(t.y, c.y) << c.what;
    EXPECT_GE(t.lines, c.min_lines) << c.what;
    ASSERT_FALSE(messages.empty()) << c.what;
    EXPECT_EQ(messages.back(), kOutlineTooFewOperands) << c.what;
  }
  // A flex of seven collected points is drawn as a straight line to the last one, and its two
  // results are handed out by pop.
  Charstring flex;
  flex.n(0).n(0).op(cs::kHsbw).n(0).n(1).op12(cs::kCallOther);
  for (int i = 0; i < 7; ++i) flex.n(10).n(5).op(cs::kRmoveto).n(0).n(2).op12(cs::kCallOther);
  flex.n(50).n(77).n(88).n(3).n(0).op12(cs::kCallOther).op12(cs::kPop).op12(cs::kPop).op(cs::kRlineto);
  flex.op(cs::kEndchar);
  testing::Bytes out;
  std::vector<int> messages;
  run_outline_charstring(flex.bytes, {}, unit, out, messages);
  EXPECT_TRUE(messages.empty());
  const PenTrack t = track(out);
  // The flex's points are its start and the seven moves; it ends at the last, (70, 35), and the
  // line goes on by the two results (50, 77).
  EXPECT_EQ(t.x, 70 + 50);
  EXPECT_EQ(t.y, 35 + 77);
  set_output_sink(nullptr);
}

}  // namespace
}  // namespace tracery
