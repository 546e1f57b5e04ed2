#include "commands/create/text_typing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_services.h"

namespace tracery {
namespace {

// Types the text key by key; the result of the last key.
int type(TypedLines* typed, const std::string& keys) {
  int result = TypedLines::kGoOn;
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
  EXPECT_EQ(typed.beeps(), TypedLines::kRefusalBeeps);
  EXPECT_EQ(typed.takeBeeps(), 3);
  EXPECT_EQ(typed.takeBeeps(), 0);
  // Room again after a Backspace; the next line starts with its own refusals.
  type(&typed, "\bz");
  EXPECT_EQ(typed.lines().back().back(), 'z');
  type(&typed, "\r");
  type(&typed, std::string(257, 'w'));
  EXPECT_EQ(typed.lines().back().size(), 256u);
  EXPECT_EQ(typed.beeps(), 4);
}

TEST(TypedLinesTest, APickBreaksOnlyALineThatHasCharacters) {
  TypedLines typed;
  EXPECT_FALSE(typed.breakLine());
  type(&typed, "ab");
  EXPECT_TRUE(typed.breakLine());
  type(&typed, "cd\r\r");
  EXPECT_EQ(typed.lines(), (std::vector<std::string>{"ab", "cd"}));
}

TEST(TypedLinesTest, OnlyLinesWithMoreThanBlanksMakeTexts) {
  EXPECT_EQ(typed_line_makes_text("   "), 0);
  EXPECT_EQ(typed_line_makes_text(""), 0);
  EXPECT_EQ(typed_line_makes_text("  a "), 1);
}

}  // namespace
}  // namespace tracery
