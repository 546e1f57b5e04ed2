// The global change of EDITATTRIBUTE: only the first occurrence of the string is replaced, an
// empty string to change puts the new one in front, and a string that does not occur changes
// nothing. The one-by-one prompt leaves out the options a text's justification fixes while its
// keywords keep their numbers.
#include "tables/attribute_edit_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/drawing_fixture.h"

namespace tracery {
namespace {

TEST(ReplaceInValue, TheFirstOccurrenceIsReplacedAndAnEmptyStringPrefixes) {
  struct Case {
    const char* value;
    const char* old_text;
    const char* new_text;
    int replaced;
    const char* result;
  };
  const Case cases[] = {
      {"one and one", "one", "two", 1, "two and one"},
      {"abc", "", "x-", 1, "x-abc"},
      {"abc", "c", "", 1, "ab"},
      {"abc", "abc", "", 1, ""},
      // Matched as typed: another case does not occur.
      {"abc", "B", "x", 0, "abc"},
      {"abc", "abcd", "x", 0, "abc"},
      {"", "a", "x", 0, ""},
      {"", "", "x", 1, "x"},
  };
  for (const Case& c : cases) {
    std::string value = c.value;
    EXPECT_EQ(replace_in_value(&value, c.old_text, c.new_text), c.replaced) << c.value << " / " << c.old_text;
    EXPECT_EQ(value, c.result) << c.value << " / " << c.old_text;
  }
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

using AttributeEditPrompt = testing::DrawingTest;

TEST_F(AttributeEditPrompt, AlignedTextOffersNoHeightAndAlignedOrFittedNoAngleWithTheNumbersKept) {
  struct Case {
    int16_t justification;
    bool height, angle;
  };
  const Case cases[] = {{0, true, true}, {1, true, true}, {3, false, false}, {4, true, true}, {5, true, false}};
  for (const Case& c : cases) {
    std::string prompt, keywords;
    attribute_edit_prompt(c.justification, &prompt, &keywords);
    EXPECT_EQ(prompt.find("Height/") != std::string::npos, c.height) << c.justification << ": " << prompt;
    EXPECT_EQ(prompt.find("Angle/") != std::string::npos, c.angle) << c.justification << ": " << prompt;
    const size_t cut = keywords.find(" _");
    ASSERT_NE(cut, std::string::npos) << keywords;
    // Both halves hold the eleven keywords in their places.
    for (const std::string& half : {keywords.substr(0, cut), keywords.substr(cut + 2)}) {
      const std::vector<std::string> words = words_of(half);
      ASSERT_EQ(words.size(), 11u) << c.justification << ": " << half;
      EXPECT_EQ(words[0], "Value") << half;
      EXPECT_EQ(words[2], c.height ? "Height" : "~") << half;
      EXPECT_EQ(words[3], c.angle ? "Angle" : "~") << half;
      EXPECT_EQ(words[4], "Style") << half;
      EXPECT_EQ(words[5], "Layer") << half;
      EXPECT_EQ(words[9], "Next") << half;
    }
  }
}

}  // namespace
}  // namespace tracery
