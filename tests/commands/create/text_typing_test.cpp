/*
 * Feeds keys to TypedLines one byte at a time and checks the lines it collects, the result of the
 * last key and the beeps for refused characters. One object carries its state from call to call,
 * so a later type() continues where the former stopped. Enter on an empty line ends the typing,
 * which is why most key strings close with two Enters. The remaining tests cover two plain
 * functions, one turning a justification and two points into a rotation, the other deciding
 * whether a line makes a text.
 */
#include "commands/create/text_typing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/event_services.h"

namespace tracery {
namespace {

// Types the text key by key; the result of the last key.
int type(TypedLines* typed, const std::string& keys) {
  int result = TypedLines::kGoOn;
  // Where char is signed, a byte such as \xc3 would reach key() as a negative number without the
  // cast. Only the last result is kept.
  for (char c : keys) result = typed->key(static_cast<unsigned char>(c));
  return result;
}

TEST(TypedLinesTest, EnterEndsALineAndOnAnEmptyLineEndsTheTyping) {
  struct Case {
    const char* what;
    std::string keys;
    int result;
    std::vector<std::string> lines;
  };
  // A literal is split before a "b" because a hex escape takes in every hex digit after it, so
  // \x02b would be read as one escape.
  const Case cases[] = {
      {"Enter at once", "\r", TypedLines::kEnded, {}},
      {"two lines", "abc\rde\r\r", TypedLines::kEnded, {"abc", "de"}},
      {"Backspace within a line", "abx\bc\r\r", TypedLines::kEnded, {"abc"}},
      // Backspace at the start of the second line returns to the end of the first, whose
      // characters it then erases in turn.
      {"Backspace across a line start", "ab\r\b\bz\r\r", TypedLines::kEnded, {"az"}},
      {"Ctrl+X clears the line", "one\rtwo\x18three\r\r", TypedLines::kEnded, {"one", "three"}},
      {"a cancel", "abc\rde\x03", TypedLines::kCancelled, {"abc", "de"}},
      {"control keys are no characters", "a\x01\x02" "b\r\r", TypedLines::kEnded, {"ab"}},
  };
  for (const Case& c : cases) {
    TypedLines typed;
    EXPECT_EQ(type(&typed, c.keys), c.result) << c.what;
    // The empty line that ends the typing is not among the lines, whereas a cancel keeps the
    // unfinished "de".
    EXPECT_EQ(typed.lines(), c.lines) << c.what;
  }
}

TEST(TypedLinesTest, TheCharacterAfterTheLastOfAFullLineIsRefusedWithThreeBeepsAtMost) {
  TypedLines typed;
  type(&typed, std::string(TypedLines::kMaxLineLength, 'x'));
  EXPECT_EQ(typed.lines().back().size(), 256u);
  EXPECT_EQ(typed.beeps(), 0);
  type(&typed, "yyyyy");
  EXPECT_EQ(typed.lines().back(), std::string(256, 'x'));
  // Five keys are refused but only the first three beep.
  EXPECT_EQ(typed.beeps(), TypedLines::kRefusalBeeps);
  // Taking the beeps clears those still to be sounded but not the total from beeps(), which
  // reaches 4 below.
  EXPECT_EQ(typed.takeBeeps(), 3);
  EXPECT_EQ(typed.takeBeeps(), 0);
  // Room again after a Backspace; the next line starts with its own refusals.
  type(&typed, "\bz");
  EXPECT_EQ(typed.lines().back().back(), 'z');
  type(&typed, "\r");
  type(&typed, std::string(257, 'w'));
  EXPECT_EQ(typed.lines().back().size(), 256u);
  // Three from the first line plus one for the 257th w: the limit of three applies to each line.
  EXPECT_EQ(typed.beeps(), 4);
}

TEST(TypedLinesTest, AUtf8SequenceIsOneCharacter) {
  struct Case {
    const char* what;
    std::string keys;
    std::vector<std::string> lines;
  };
  // \xc3\xa9 is e acute, \xe2\x82\xac the euro sign, \xf0\x9f\x99\x82 a four-byte face.
  const Case cases[] = {
      {"two- three- and four-byte characters", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\r\r",
       {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"}},
      {"Backspace takes the whole sequence", "x\xe2\x82\xac\b\r\r", {"x"}},
      {"Backspace across a line start then within a sequence", "\xc3\xa9\xc3\xa9\r\b\bz\r\r", {"\xc3\xa9z"}},
      {"a lead byte cut short by another key is dropped", "a\xe2\x82" "b\r\r", {"ab"}},
      {"a stray continuation byte is dropped", "a\x82" "b\r\r", {"ab"}},
      {"bytes no sequence uses are dropped", "a\xc0\xc1\xf8" "b\r\r", {"ab"}},
  };
  for (const Case& c : cases) {
    TypedLines typed;
    EXPECT_EQ(type(&typed, c.keys), TypedLines::kEnded) << c.what;
    EXPECT_EQ(typed.lines(), c.lines) << c.what;
  }
  // A full line counts characters, not bytes: 256 euro signs fit, the 257th is refused.
  TypedLines typed;
  std::string euros;
  for (int i = 0; i < TypedLines::kMaxLineLength + 1; ++i) euros += "\xe2\x82\xac";
  type(&typed, euros);
  EXPECT_EQ(typed.lineCharacters(), TypedLines::kMaxLineLength);
  // Each euro sign takes three bytes, so 256 of them make 768.
  EXPECT_EQ(typed.lines().back().size(), 3u * TypedLines::kMaxLineLength);
  EXPECT_EQ(typed.beeps(), 1);
  // Backspace at the start of the next line returns to the full line with its count.
  type(&typed, "\r\b\b");
  // Enter opens an empty second line, the first Backspace removes it and the second erases one
  // euro sign, leaving 255.
  EXPECT_EQ(typed.lines().size(), 1u);
  EXPECT_EQ(typed.lineCharacters(), TypedLines::kMaxLineLength - 1);
  type(&typed, "ab");
  EXPECT_EQ(typed.lineCharacters(), TypedLines::kMaxLineLength);
  // The "a" fills the one free place and the "b" is refused.
  EXPECT_EQ(typed.lines().back().back(), 'a');
}

TEST(TypedTextRotationTest, AlignedAndFittedTextsRunFromTheirFirstToTheirSecondPoint) {
  const double kQuarter = 1.5707963267948966;
  // Justifications 3 and 5, aligned and fitted, take the direction between the points; the others
  // return the 0.25 passed in. A vertical style adds three quarter turns: downwards is -1 quarter,
  // and -1 + 3 gives 2.
  struct Case {
    const char* what;
    int justification;
    Point3 second;
    bool vertical;
    double rotation;
  } cases[] = {
      {"aligned, up at 45 degrees", 3, {2, 2, 0}, false, kQuarter / 2},
      {"fitted, to the left", 5, {-3, 0, 0}, false, 2 * kQuarter},
      {"fitted in a vertical style, downwards: the turn of vertical texts added", 5, {0, -4, 0}, true, 2 * kQuarter},
      {"aligned in a vertical style, to the right", 3, {4, 0, 0}, true, 3 * kQuarter},
      {"left justified keeps its rotation", 0, {2, 2, 0}, false, 0.25},
      {"centred keeps its rotation", 1, {2, 2, 0}, false, 0.25},
      {"aligned on one point keeps its rotation", 3, {0, 0, 0}, false, 0.25},
  };
  for (const Case& c : cases) {
    const double r = typed_text_rotation(c.justification, Point3{0, 0, 0}, c.second, 0.25, c.vertical);
    // The remainder by a full turn lets equal directions match, such as half a turn either way.
    EXPECT_NEAR(std::remainder(r - c.rotation, 4 * kQuarter), 0.0, 1e-12) << c.what;
  }
}

TEST(TypedLinesTest, APickBreaksOnlyALineThatHasCharacters) {
  TypedLines typed;
  // A break on an empty line does nothing and, unlike Enter there, does not end the typing: the
  // "ab" that follows is still taken.
  EXPECT_FALSE(typed.breakLine());
  type(&typed, "ab");
  EXPECT_TRUE(typed.breakLine());
  type(&typed, "cd\r\r");
  EXPECT_EQ(typed.lines(), (std::vector<std::string>{"ab", "cd"}));
}

TEST(TypedLinesTest, OnlyLinesWithMoreThanBlanksMakeTexts) {
  EXPECT_EQ(typed_line_makes_text("   "), 0);
  EXPECT_EQ(typed_line_makes_text(""), 0);
  // Blanks around a character do not matter; one character that is not a blank is enough.
  EXPECT_EQ(typed_line_makes_text("  a "), 1);
}

}  // namespace
}  // namespace tracery
