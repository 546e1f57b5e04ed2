#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/page_description_writer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using PageWriter = testing::TraceryTest;

// The lines of the writer's text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST_F(PageWriter, NumbersLoseTrailingZerosButKeepTheirValue) {
  const struct { double value; int precision; const char* text; } kCases[] = {
      {1.0, 0, "1"},        {0.5, 0, "0.5"},      {12.34, 0, "12.34"},  {2.5, 0, "2.5"},
      {3.0, 0, "3"},        {-0.0, 0, "-0"},      {0.24, 0, "0.24"},    {1500, 0, "1500"},
      {0.00004, 0, "0"},    {0.00005, 8, "0.00005"}, {1.0 / 3.0, 0, "0.3333"}, {-2.75, 0, "-2.75"},
      {123456.5, 12, "123456.5"}, {10.0, 0, "10"}, {100.05, 0, "100.05"},
  };
  for (const auto& c : kCases) EXPECT_EQ(format_page_number(c.value, c.precision), c.text) << c.value;
}

TEST_F(PageWriter, ColoursGiveTheirRgbTriples) {
  const struct { int colour; double r, g, b; } kCases[] = {
      {0, 1, 1, 1},       {1, 1, 0, 0},     {2, 1, 1, 0},     {3, 0, 1, 0},     {4, 0, 1, 1},
      {5, 0, 0, 1},       {6, 1, 0, 1},     {7, 0, 0, 0},     {8, 0, 0, 0},     {9, 0, 0, 0},
      // Hue 0: colour 10 full red at the first brightness; 15 the third brightness, half
      // saturation.
      {10, 1, 0, 0},      {15, 0.6, 0.3, 0.3},
      // Hue 4 (colour 50) is the start of the second sector: yellow-green at full value.
      {50, 1, 1, 0},      {250, 0.33, 0.33, 0.33}, {255, 0.83, 0.83, 0.83},
  };
  for (const auto& c : kCases) {
    double rgb[3];
    colour_to_rgb(c.colour, rgb);
    EXPECT_NEAR(rgb[0], c.r, 1e-12) << c.colour;
    EXPECT_NEAR(rgb[1], c.g, 1e-12) << c.colour;
    EXPECT_NEAR(rgb[2], c.b, 1e-12) << c.colour;
  }
  // The wheel stays within 0..1 everywhere.
  for (int c = 10; c < 250; ++c) {
    double rgb[3];
    colour_to_rgb(c, rgb);
    for (double v : rgb) {
      EXPECT_GE(v, 0.0) << c;
      EXPECT_LE(v, 1.0) << c;
    }
  }
}

TEST_F(PageWriter, AColourOutsideTheTableIsReportedAndBlack) {
  double rgb[3] = {0.5, 0.5, 0.5};
  colour_to_rgb(256, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0);
  expectReports(ReportKind::Assertion, 1);
  colour_to_rgb(-3, rgb);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(PageWriter, StringLiteralsEscapeParenthesesBackslashesAndHighBytes) {
  const struct { std::string text; const char* literal; } kCases[] = {
      {"A(B)", "(A\\(B\\))"},
      {"50%", "(50%)"},
      {"a\\b", "(a\\\\b)"},
      {"caf\xe9", "(caf\\351)"},
      {std::string("\x01tab\x7f", 5), "(\\001tab\\177)"},
      {"", "()"},
  };
  for (const auto& c : kCases) {
    const std::vector<std::string> l = page_string_literals(c.text);
    ASSERT_EQ(l.size(), 1u) << c.text;
    EXPECT_EQ(l[0], c.literal);
  }
}

TEST_F(PageWriter, ALongTextIsSplitIntoLiteralsWithinTheLimit) {
  // Escapes are never cut apart: 200 accented letters of four bytes each.
  const std::string text(200, '\xe9');
  const std::vector<std::string> l = page_string_literals(text);
  ASSERT_GT(l.size(), 1u);
  std::string joined;
  for (const std::string& s : l) {
    EXPECT_LE(s.size(), static_cast<std::size_t>(kPageStringLimit));
    ASSERT_EQ(s.front(), '(');
    ASSERT_EQ(s.back(), ')');
    ASSERT_EQ((s.size() - 2) % 4, 0u) << s;
    joined += s.substr(1, s.size() - 2);
  }
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "\\351";
  EXPECT_EQ(joined, expected);
}

TEST_F(PageWriter, Utf8TextBecomesLatinOneWithQuestionMarksForTheRest) {
  EXPECT_EQ(page_text_from_utf8("caf\xc3\xa9"), "caf\xe9");
  EXPECT_EQ(page_text_from_utf8("\xe2\x82\xac 5"), "? 5");         // the euro sign has no Latin-1 code
  EXPECT_EQ(page_text_from_utf8("a\xc3"), "a?");                    // cut off
  EXPECT_EQ(page_text_from_utf8("\xff\xc0\x80z"), "???z");          // never valid
  EXPECT_EQ(page_text_from_utf8("plain"), "plain");
}

TEST_F(PageWriter, WordsFillLinesUpToTheLimit) {
  PageDescriptionWriter w;
  for (int i = 0; i < 30; ++i) w.word("12345");
  w.flush();
  const std::vector<std::string> l = lines_of(w.text());
  ASSERT_EQ(l.size(), 3u);
  // Thirteen words of five characters and twelve blanks make 77 characters; the fourteenth
  // would make 83.
  EXPECT_EQ(l[0].size(), 77u);
  EXPECT_EQ(l[1].size(), 77u);
  for (const std::string& s : l) EXPECT_LE(s.size(), static_cast<std::size_t>(kPageLineLimit));
  // A word longer than a line stands alone; empty words and an empty flush write nothing.
  PageDescriptionWriter v;
  v.word("a");
  v.word(std::string(90, 'x'));
  v.word("");
  v.word("b");
  v.flush();
  v.flush();
  EXPECT_EQ(v.text(), "a\n" + std::string(90, 'x') + "\nb\n");
}

TEST_F(PageWriter, LinesThatMeetAreJoinedIntoOnePath) {
  PageDescriptionWriter w;
  w.segment(0, 0, 10, 0);
  w.segment(10, 0, 10, 10);
  w.segment(10, 10, 0, 0);  // back to the start: closed and stroked
  EXPECT_FALSE(w.pathOpen());
  w.segment(5, 5, 6, 6);
  w.segment(7, 7, 8, 8);    // does not meet: the old path is stroked in the same word
  w.endPath();
  w.endPath();              // nothing open: nothing more
  w.flush();
  EXPECT_EQ(w.text(), "0 0 10 0 TrML 10 10 TrL TrCS 5 5 6 6 TrML 7 7 8 8 TrSML TrS\n");
}

// The clip box strokes an open path first (the clip would otherwise throw it away).
TEST_F(PageWriter, CoordinatesCarryThePlotOffset) {
  PageDescriptionWriter w;
  w.setOffset(100, -5);
  w.segment(0, 0, 10, 0);
  w.clipBox(0, 0, 50, 40);
  w.flush();
  EXPECT_EQ(w.text(), "100 -5 110 -5 TrML TrS 80 -25 80 55 170 55 170 -25 TrCl\n");
}

TEST_F(PageWriter, PolygonsAreFilledAndTheirExtraVerticesDropped) {
  PageDescriptionWriter w;
  w.segment(0, 0, 1, 1);
  w.beginPolygon();
  w.polygonVertex(0, 0);
  w.polygonVertex(10, 0);
  w.polygonVertex(10, 10);
  w.endPolygon();  // the open path is stroked first
  w.beginPolygon();
  w.polygonVertex(0, 0);
  w.polygonVertex(1, 0);
  w.endPolygon();  // two vertices: nothing to fill
  w.flush();
  EXPECT_EQ(w.text(), "0 0 1 1 TrML TrS 0 0 TrPm 10 0 TrPl 10 10 TrPl TrPf\n");
  PageDescriptionWriter big;
  big.beginPolygon();
  for (int i = 0; i < kPagePolygonLimit + 3; ++i) big.polygonVertex(i, i % 2);
  EXPECT_EQ(big.droppedVertices(), 3);
  big.endPolygon();
  big.flush();
  std::size_t count = 0;
  for (std::size_t at = big.text().find("TrPl"); at != std::string::npos; at = big.text().find("TrPl", at + 1)) ++count;
  EXPECT_EQ(count, static_cast<std::size_t>(kPagePolygonLimit - 1));
}

TEST_F(PageWriter, ThePenIsWrittenOnlyWhereItChanges) {
  PageDescriptionWriter w;
  w.pen(1, 0, "0", 0, "CONTINUOUS", {}, 'A');
  w.segment(0, 0, 5, 0);
  w.pen(1, 0, "0", 0, "CONTINUOUS", {}, 'A');  // unchanged: the path goes on
  w.segment(5, 0, 5, 5);
  w.pen(3, 2, "WALLS (OLD)", 1, "DASHED", {0.5, -0.25}, 'A');
  w.segment(5, 5, 9, 9);
  w.flush();
  EXPECT_EQ(w.text(),
            "1 1 0 0 TrC (0) TrLy (CONTINUOUS) [ ] 65 TrLt 0 0 5 0 TrML 5 5 TrL TrS\n"
            "3 0 1 0 TrC (WALLS \\(OLD\\)) TrLy (DASHED) [ 0.5 -0.25 ] 65 TrLt 5 5 9 9 TrML\n");
}

TEST_F(PageWriter, TheFileHasItsSectionsInOrder) {
  PageDescriptionWriter w;
  PageDescriptionWriter::HeaderInfo info;
  info.title = "plan (1).eps";
  info.creator = "Tracery 1";
  info.user = "me";
  info.year = 2026;
  info.month = 3;
  info.day = 7;
  info.width_points = 360;
  info.height_points = 216;
  w.header(info);
  w.prologue({"% extra"}, 1500, 900);
  w.segment(0, 0, 10, 0);
  w.trailer();
  const std::vector<std::string> l = lines_of(w.text());
  ASSERT_GE(l.size(), 12u);
  // Without a preview the version of the conventions is 2; a preview in the header makes it 3.
  PageDescriptionWriter v;
  info.version = 3;
  v.header(info);
  EXPECT_EQ(v.text().substr(0, v.text().find('\n')), "%!PS-Adobe-3.0 EPSF-3.0");
  EXPECT_EQ(l[0], "%!PS-Adobe-2.0 EPSF-2.0");
  EXPECT_EQ(l[1], "%%BoundingBox: 20 20 380 236");
  EXPECT_EQ(l[2], "%%Title: plan (1).eps");
  EXPECT_EQ(l[3], "%%Creator: Tracery 1");
  EXPECT_EQ(l[4], "%%For: me");
  EXPECT_EQ(l[8], "%%CreationDate: 2026-03-07");
  EXPECT_EQ(l[9], "%%EndComments");
  EXPECT_EQ(l[10], "%%BeginProlog");
  const std::string& t = w.text();
  const std::size_t extra = t.find("% extra\n"), end_prolog = t.find("%%EndProlog\n"), page = t.find("%%Page: 1 1\n"),
                    clip = t.find("-20 -20 -20 920 1520 920 1520 -20 TrCl"), line = t.find("0 0 10 0 TrML TrS"),
                    trailer = t.find("%%Trailer\n");
  ASSERT_NE(extra, std::string::npos);
  EXPECT_LT(t.find("/TrML"), extra);
  EXPECT_LT(extra, end_prolog);
  EXPECT_LT(end_prolog, page);
  EXPECT_LT(page, clip);
  EXPECT_LT(clip, line);
  EXPECT_LT(line, trailer);
  // No texts: both font lists are empty.
  EXPECT_EQ(t.substr(trailer), "%%Trailer\n%%DocumentFonts:\n%%DocumentNeededFonts:\n%%EOF\n");
}

TEST_F(PageWriter, TextsUseTheirFontAndReencodeItOnceForHighCharacters) {
  PageDescriptionWriter w;
  PageFont& helvetica = w.font("txt", "Helvetica", false);
  w.textLine(helvetica, "plain", 0, 0, 100, 0, 1, 0);
  w.textLine(helvetica, "caf\xe9", 0, 0, 100, 90, 1, 0);
  w.textLine(helvetica, "d\xe9j\xe0", 0, 0, 100, 0, 1, 0);
  PageFont& symbol = w.font("sym", "Symbol", true);
  w.textLine(symbol, "\xe9", 0, 0, 50, 0, 1, 0);
  EXPECT_EQ(&w.font("txt", "Other", false), &helvetica);  // found again by its key
  w.trailer();
  const std::string& t = w.text();
  EXPECT_NE(t.find("/Helvetica [100 0 0 100 0 0] TrT (plain) TrTs TrTe"), std::string::npos) << t;
  std::size_t defs = 0;
  for (std::size_t at = t.find("TrRe"); at != std::string::npos; at = t.find("TrRe", at + 1)) ++defs;
  EXPECT_EQ(defs, 1u);  // Helvetica's one definition
  EXPECT_NE(t.find("/Helvetica-TrLatin1 /Helvetica TrRe\n"), std::string::npos) << t;
  // Turned a quarter: the x axis along y.
  EXPECT_NE(t.find("/Helvetica-TrLatin1 [0 100 -100 0 0 0] TrT (caf\\351) TrTs TrTe"), std::string::npos) << t;
  EXPECT_NE(t.find("/Symbol [50 0 0 50 0 0] TrT (\\351) TrTs TrTe"), std::string::npos) << t;
  EXPECT_NE(t.find("%%DocumentFonts: Helvetica\n%%+ Symbol\n%%DocumentNeededFonts: Helvetica\n%%+ Symbol\n"),
            std::string::npos)
      << t;
}

}  // namespace
}  // namespace tracery
