/*
 * Builds tiny fonts in memory, draws single characters from them and compares the captured
 * strokes, printed messages and return values with hand-worked results. Each test hands a glyph's
 * byte code to the fixture, which writes and opens a font file; drawing then runs the interpreter,
 * and the line hook and output sink fill two global lists. Those lists keep growing until they are
 * cleared, so a test that draws more than once clears the strokes between draws. A closing
 * straight stroke after an arc reveals where the arc left the pen.
 */
#include "annotation/glyph_interpreter.h"

#include <cmath>
#include <string>

#include "font_test_support.h"

namespace tracery::testing {
namespace {

constexpr double kEps = 1e-9;

// Compares x and y only; z is ignored.
bool near(const Point3& p, double x, double y) { return std::fabs(p.x - x) < kEps && std::fabs(p.y - y) < kEps; }

// A glyph that runs another 128 times.
std::vector<std::uint8_t> many_calls(int other) {
  std::vector<std::uint8_t> code;
  for (int i = 0; i < 128; ++i) {
    // Byte 7 runs the glyph whose number is in the next byte.
    code.push_back(7);
    code.push_back(static_cast<std::uint8_t>(other));
  }
  return glyph(code);
}

class GlyphInterpreterTest : public FontTest {
 protected:
  // A font of one unit per text height whose glyph 'X' is the given code; 'Y' and 'Z' nest.
  void useGlyph(const std::vector<std::uint8_t>& code, const std::string& name) {
    // The header's height above the line is 1 and the text is drawn 1 high, so a vector length in
    // the byte code equals the same distance in the captured strokes.
    Glyphs glyphs{{0, header_glyph(1)},
                  {'R', glyph({7, 'R'})},
                  {'S', glyph({0x10})},
                  {'T', many_calls('S')},
                  {'U', many_calls('T')},
                  {'V', many_calls('U')},
                  {'W', many_calls('V')},
                  {'X', code},
                  {'Y', glyph({0x14, 7, 'Z', 0x14})},
                  {'Z', glyph({0x18})}};
    writeFont(name + ".fnt", glyphs);
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(open_font_file(name.c_str(), kWantTextFont), 1);
  }
  // Returns 0 when the glyph ran to its end byte and -1 when it was broken off. The result is held
  // until the transform is popped, so failed glyphs leave the transform stack balanced too.
  int drawGlyph(int code) {
    const Point3 origin{0, 0, 0};
    begin_text_output(0, 1.0, &origin, 1.0, 0, 0);
    int result = draw_character(code, 0);
    pop_draw_transform();
    return result;
  }
};

TEST_F(GlyphInterpreterTest, StraightCommandsDrawWhatTheyShould) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> code;
    std::vector<Segment> segments;
  };
  // In a vector byte the high half is the length and the low half the direction: 0x10 is one unit
  // right, 0x14 one up, 0x18 one left, and 0x22 goes to (2, 2). Operands are signed, so 0xFF is
  // -1. Command 14 drops the whole command after it: 9, 1, 0, 0, 0 disappears with its closing
  // pair, and only 0x14 draws. The closing (0, 0) of command 13 has no bulge byte, so the
  // following 0x10 is a vector again.
  const Case cases[] = {
      {"pen up and down", glyph({0x10, 0x02, 0x10, 0x01, 0x10}), {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}}},
      {"diagonal and half directions", glyph({0x22, 0x11}), {{{0, 0, 0}, {2, 2, 0}}, {{2, 2, 0}, {3, 2.5, 0}}}},
      {"signed byte pair 0x80 0x80", glyph({8, 0x80, 0x80}), {{{0, 0, 0}, {-128, -128, 0}}}},
      {"displacements until (0, 0)", glyph({9, 1, 2, 0xFF, 0, 0, 0, 0x10}),
       {{{0, 0, 0}, {1, 2, 0}}, {{1, 2, 0}, {0, 2, 0}}, {{0, 2, 0}, {1, 2, 0}}}},
      {"vertical-only skips one vector in horizontal text", glyph({14, 0x10, 0x14}), {{{0, 0, 0}, {0, 1, 0}}}},
      {"vertical-only before a run skips the run", glyph({14, 9, 1, 0, 0, 0, 0x14}), {{{0, 0, 0}, {0, 1, 0}}}},
      {"scale multiplied and divided", glyph({4, 3, 0x10, 3, 3, 0x10}), {{{0, 0, 0}, {3, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}}},
      {"a divisor of 0 is ignored", glyph({3, 0, 0x10}), {{{0, 0, 0}, {1, 0, 0}}}},
      {"push and pop", glyph({5, 0x10, 6, 0x14}), {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}}},
      {"bulge arcs with bulge 0 are straight", glyph({13, 2, 0, 0, 0, 0, 0x10}), {{{0, 0, 0}, {2, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}}},
      {"nested subglyphs return to the right byte", glyph({0x10, 7, 'Y', 0x10}),
       {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, {{1, 1, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 2, 0}}, {{0, 2, 0}, {1, 2, 0}}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    g_captured_segments.clear();
    useGlyph(c.code, "straight" + std::to_string(n++));
    EXPECT_EQ(drawGlyph('X'), 0) << c.what;
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(g_captured_segments.size(), c.segments.size()) << c.what;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_TRUE(near(g_captured_segments[i].from, c.segments[i].from.x, c.segments[i].from.y)) << c.what << " " << i;
      EXPECT_TRUE(near(g_captured_segments[i].to, c.segments[i].to.x, c.segments[i].to.y)) << c.what << " " << i;
    }
  }
  // The printed lines are not cleared between cases, so a message from any of them fails here.
  EXPECT_EQ(printed(), "");
}

TEST_F(GlyphInterpreterTest, BrokenGlyphsEndWithTheirMessages) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> code;
    int glyph_code;
    std::string message;
    size_t segments;
  };
  // The segment count shows where drawing stopped. In the first case four pushes fit, 0x10 draws
  // one stroke, the fifth push fails and the last 0x10 is never reached. Reading past the
  // definition yields -1, the byte named in those messages.
  const Case cases[] = {
      {"a fifth push", glyph({5, 5, 5, 5, 0x10, 5, 0x10}), 'X',
       "Font error: More than four positions pushed in the glyph of character 88.\n", 1},
      {"a pop of the empty stack", glyph({0x10, 6}), 'X', "Font error: Position taken from an empty stack in the glyph of character 88.\n", 1},
      {"byte 15", glyph({0x10, 15, 0x10}), 'X', "Bad byte 15 in the glyph of character 88.\n", 1},
      {"no end byte", {0, 0x10}, 'X', "Bad byte -1 in the glyph of character 88.\n", 1},
      {"an operand missing", {0, 8, 1}, 'X', "Bad byte -1 in the glyph of character 88.\n", 0},
      {"a glyph that calls itself", glyph({}), 'R', "Subglyphs nested too deep in the glyph of character 82.\n", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    g_captured_segments.clear();
    // Each message is compared whole, so text from the previous case must go first.
    g_printed_lines.clear();
    useGlyph(c.code, "broken" + std::to_string(n++));
    EXPECT_EQ(drawGlyph(c.glyph_code), -1) << c.what;
    EXPECT_EQ(printed(), c.message) << c.what;
    EXPECT_EQ(g_captured_segments.size(), c.segments) << c.what;
  }
}

TEST_F(GlyphInterpreterTest, SubglyphsThatMultiplyTheWorkAreStopped) {
  // W runs V 128 times, V runs U 128 times, and so on: 128^4 strokes unless bounded.
  useGlyph(glyph({}), "work");
  EXPECT_EQ(drawGlyph('W'), -1);
  const std::string text = printed();
  // The message names 83, 'S', the innermost glyph running when the allowance ran out, not the 'W'
  // that was asked for.
  EXPECT_EQ(text.find("The glyph of character 83 takes too long to draw.\n"), 0u) << text;
  // Searching on from the first line's end shows that the callers add no report of their own as
  // the nested calls unwind.
  EXPECT_EQ(text.find("takes too long", text.find('\n')), std::string::npos) << "reported once";
  EXPECT_LT(g_captured_segments.size(), static_cast<size_t>(kMaxGlyphWork));
  // A lower bound too: a limit that cut in after a handful of strokes would fail.
  EXPECT_GT(g_captured_segments.size(), 1000u);
  // The next character starts with a full allowance.
  g_printed_lines.clear();
  g_captured_segments.clear();
  EXPECT_EQ(drawGlyph('T'), 0);
  EXPECT_EQ(g_captured_segments.size(), 128u);
  EXPECT_EQ(printed(), "");
}

// Every chord of an arc lies on its circle; the pen ends where the glyph says.
void expect_arc(const char* what, size_t arc_segments, double cx, double cy, double r, double y_sign) {
  // Callers pass the stroke count less one. With nothing captured that wraps to the largest
  // size_t, and this check fails before the loop can index the empty list.
  ASSERT_GT(g_captured_segments.size(), arc_segments) << what;
  for (size_t i = 0; i < arc_segments; ++i) {
    const Segment& s = g_captured_segments[i];
    EXPECT_NEAR(std::hypot(s.to.x - cx, s.to.y - cy), r, 1e-9) << what;
    // A y_sign of 1 demands the upper half, -1 the lower, and 0 switches the check off for a full
    // circle.
    EXPECT_GE(y_sign * (s.to.y - cy), -1e-9) << what << ": the arc runs on the wrong side";
  }
}

TEST_F(GlyphInterpreterTest, ArcsRunOnTheirCircleAndLeaveThePenAtTheirEnd) {
  // Octant arc: radius 2, from octant 0 counter-clockwise through 4 octants: a half circle above
  // its centre (-2, 0), ending at (-4, 0).
  useGlyph(glyph({10, 2, 0x04, 0x14}), "octant");
  ASSERT_EQ(drawGlyph('X'), 0);
  // The last stroke is the straight one after the arc, so it is left out of the circle check.
  size_t arc = g_captured_segments.size() - 1;
  expect_arc("octant", arc, -2, 0, 2, 1);
  EXPECT_TRUE(near(g_captured_segments.front().from, 0, 0));
  EXPECT_TRUE(near(g_captured_segments.back().from, -4, 0));
  EXPECT_TRUE(near(g_captured_segments.back().to, -4, 1));

  // Clockwise from octant 4 through 2 octants: centre (2, 0), the quarter above it, ending (2, 2).
  g_captured_segments.clear();
  // 0xC2 has the top bit set for clockwise, then start octant 4 and a count of 2.
  useGlyph(glyph({10, 2, 0xC2, 0x10}), "clockwise");
  ASSERT_EQ(drawGlyph('X'), 0);
  expect_arc("clockwise", g_captured_segments.size() - 1, 2, 0, 2, 1);
  EXPECT_TRUE(near(g_captured_segments.back().from, 2, 2));

  // A full circle leaves the pen where it was.
  g_captured_segments.clear();
  // An octant count of 0 means all eight.
  useGlyph(glyph({10, 1, 0x00, 0x10}), "circle");
  ASSERT_EQ(drawGlyph('X'), 0);
  expect_arc("circle", g_captured_segments.size() - 1, -1, 0, 1, 0.0);
  EXPECT_TRUE(near(g_captured_segments.back().from, 0, 0));

  // Fractional arc: radius 0x0002, octant 0, two octants, no offsets: a quarter to (-2, 2).
  g_captured_segments.clear();
  useGlyph(glyph({11, 0, 0, 0, 2, 0x02, 0x10}), "fraction");
  ASSERT_EQ(drawGlyph('X'), 0);
  expect_arc("fraction", g_captured_segments.size() - 1, -2, 0, 2, 1);
  EXPECT_TRUE(near(g_captured_segments.back().from, -2, 2));

  // Bulge arc: chord (4, 0), bulge 127: a half circle below the chord, ending at (4, 0).
  g_captured_segments.clear();
  useGlyph(glyph({12, 4, 0, 127, 0x14}), "bulge");
  ASSERT_EQ(drawGlyph('X'), 0);
  expect_arc("bulge", g_captured_segments.size() - 1, 2, 0, 2, -1);
  EXPECT_TRUE(near(g_captured_segments.back().from, 4, 0));
  // A negative bulge runs above.
  g_captured_segments.clear();
  // 0x81 is -127 as a signed byte.
  useGlyph(glyph({12, 4, 0, 0x81, 0x14}), "bulge_negative");
  ASSERT_EQ(drawGlyph('X'), 0);
  expect_arc("negative bulge", g_captured_segments.size() - 1, 2, 0, 2, 1);
  EXPECT_TRUE(near(g_captured_segments.back().from, 4, 0));
  EXPECT_EQ(printed(), "");
}

TEST_F(GlyphInterpreterTest, PenUpArcsMoveThePenWhenMeasuringToo) {
  // Pen-up half circle, then a pen-down unit line: measured and drawn alike.
  useGlyph(glyph({2, 12, 4, 0, 127, 1, 0x10}), "penup");
  ASSERT_EQ(drawGlyph('X'), 0);
  // The arc itself must leave no stroke.
  ASSERT_EQ(g_captured_segments.size(), 1u);
  EXPECT_TRUE(near(g_captured_segments[0].from, 4, 0));
  ASSERT_EQ(text_extents("X", 1.0, 0, -1, 0), 0);
  // The extents start at x = 4, not 0: the pen-up arc moves the pen but adds nothing to the
  // measured box.
  EXPECT_NEAR(g_text_output.extents[0], 4, kEps);
  EXPECT_NEAR(g_text_output.extents[1], 5, kEps);
}

}  // namespace
}  // namespace tracery::testing
