/*
 * Checks the wildcard matcher for single patterns and for comma-separated lists, with tables of
 * cases and with random patterns compared to a slow but simple matcher. What counts as a letter or
 * as a two-byte character depends on the global drawing code page, so the fixture sets it before
 * each test and resets it afterwards.
 */
#include "foundation/wildcard.h"

#include <cctype>
#include <random>
#include <string>

#include "foundation/code_page.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class WildcardTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // Under this code page the byte 0xE9 counts as a letter, which the "@" case in SinglePatterns
    // relies on.
    g_drawing_code_page = 30;
  }
  void TearDown() override {
    // The code page is global and would otherwise carry over into later tests.
    reset_code_page_state();
    TraceryTest::TearDown();
  }
};

struct Case {
  const char* text;
  const char* pattern;
  int result;
};

TEST_F(WildcardTest, SinglePatterns) {
  // "abcabd" against "*abd" shows a star resuming: the first try matches "ab" and fails at "c",
  // then the star takes more text until "abd" fits at index 3. An empty text against "~" gives 0,
  // because the empty pattern after the "~" does match and the result is turned round.
  const Case cases[] = {
      // letters, digits and other characters
      {"A1", "@#", 1}, {"A-", "A.", 1}, {"AA", "A.", 0}, {"A1", "A.", 0}, {"1", "@", 0}, {"\xE9", "@", 1},
      // stars and single characters
      {"AB", "AB*", 1}, {"AB", "AB?", 0}, {"ABC", "A?C", 1}, {"", "*", 1}, {"", "**", 1}, {"", "", 1},
      {"a", "", 0}, {"", "?", 0}, {"abcabd", "*abd", 1}, {"abcab", "*ab*c", 0}, {"abcab", "a**b", 1},
      {"abc", "ABC", 0}, {"xaaab", "*a*b", 1}, {"ab", "*a*b*", 1},
      // negation applies to the whole pattern, and only at its start
      {"ABC", "~A*", 0}, {"XBC", "~A*", 1}, {"~A", "*~A", 1}, {"", "~", 0}, {"x", "~", 1},
      // sets
      {"]", "[]]", 1}, {"b", "[a-c]", 1}, {"d", "[a-c]", 0}, {"-", "[-a]", 1}, {"-", "[a-]", 1},
      {"a", "[a-]", 1}, {"d", "[~a-c]", 1}, {"a", "[~a-c]", 0}, {"]", "[~]]", 0}, {"x", "[~]]", 1},
      {"x", "[abc", 0}, {"x", "*[abc", 0}, {"-", "[--/]", 1}, {"\xE9", "[a-z]", 0},  // 0xE9 is negative
      {"\xE9", "[\x80-\xFF]", 1},
      // spaces: a pattern run of n spaces takes a text run of n or more
      {"A   B", "A B", 1}, {"AB", "A B", 0}, {"A B", "A  B", 0}, {"A   B", "A  B", 1}, {"A B ", "A B", 0},
      {"A B ", "A B ", 1},
      // backquote
      {"*", "`*", 1}, {"x", "`*", 0}, {"a`", "a`", 1}, {"?", "`?", 1}, {"a", "`?", 0}, {"`", "``", 1},
      {"~x", "`~x", 1}};
  for (const Case& c : cases)
    EXPECT_EQ(match_wildcard(c.text, c.pattern), c.result) << '"' << c.text << "\" against \"" << c.pattern << '"';
  // A null text fails even against "*", unlike an empty text, which "*" accepts.
  EXPECT_EQ(match_wildcard(nullptr, "*"), 0);
  EXPECT_EQ(match_wildcard("a", nullptr), 0);
}

TEST_F(WildcardTest, PatternLists) {
  // One matching entry is enough, and "~" turns round only its own entry: "x" fits "~A,~x" through
  // the first. A backquoted comma belongs to the pattern, but in "a``,b" the second backquote is
  // the quoted character, so that comma does separate.
  const Case cases[] = {{"ABC", "X*,A?C", 1}, {"A,B", "A`,B", 1}, {"A", "A`,B", 0},   {"B", "A,B", 1},
                        {"C", "A,B", 0},      {"x", "~A,~x", 1},  {"A", "~A", 0},      {"a`", "a``,b", 1},
                        {"b", "a``,b", 1},    {"", "", 1},         {"", "a,", 1},      {"x", ",x", 1},
                        {"a,b", "a,b", 0},    {"a,b", "*`,*", 1}};
  for (const Case& c : cases)
    EXPECT_EQ(match_wildcard_list(c.text, c.pattern), c.result) << '"' << c.text << "\" against \"" << c.pattern << '"';
  EXPECT_EQ(match_wildcard_list(nullptr, "*"), 0);
}

TEST_F(WildcardTest, TwoByteCharactersMatchAsPairs) {
  g_drawing_code_page = 22;
  const Case cases[] = {{"\x82\xA0", "\x82\xA0", 1}, {"\x82\xA0", "\x82\xA1", 0}, {"\x82\xA0", "?", 0},
                        {"\x82\xA0", "??", 1},       {"\x82\xA0", ".", 1},        {"\x82\xA0x", "*x", 1},
                        {"x\x82\xA0", "x*", 1},      {"\x82\xA0", "`\x82\xA0", 1}};
  for (const Case& c : cases) EXPECT_EQ(match_wildcard(c.text, c.pattern), c.result) << c.pattern;
  g_drawing_code_page = 1;  // without the code page's letters, 0xE9 is no letter
  EXPECT_EQ(match_wildcard("\xE9", "@"), 0);
}

// The matcher resumes only the latest '*'. This oracle tries every position for every '*', as
// the pattern language defines it, over the elements whose amount of text is fixed.
bool oracle(const char* t, const char* p) {
  while (*t && *p) {
    switch (*p) {
      case '*': {
        while (*p == '*') ++p;
        if (!*p) return true;
        // The empty rest of the text needs no try: what follows the star here is not another star,
        // so it needs at least one character.
        for (const char* s = t; *s; ++s)
          if (oracle(s, p)) return true;
        return false;
      }
      case ' ':
        if (*t != ' ') return false;
        // Each space but the last in a pattern run takes one text space, and the last takes all
        // that remain. "A   B" fits "A  B" as 1 + 2; "A B" fails because the second space finds
        // "B".
        if (p[1] == ' ') ++t;
        else
          while (*t == ' ') ++t;
        ++p;
        break;
      case '#':
        if (!std::isdigit(static_cast<unsigned char>(*t))) return false;
        ++p, ++t;
        break;
      case '@':
        if (!std::isalpha(static_cast<unsigned char>(*t))) return false;
        ++p, ++t;
        break;
      case '.':
        if (std::isalnum(static_cast<unsigned char>(*t))) return false;
        ++p, ++t;
        break;
      case '?':
        ++p, ++t;
        break;
      default:
        if (*p != *t) return false;
        ++p, ++t;
    }
  }
  // Text left over is a failure, while pattern left over is fine as long as it is only stars,
  // since they can match nothing.
  if (*t) return false;
  while (*p == '*') ++p;
  return !*p;
}

TEST_F(WildcardTest, AgreesWithTryingEveryPositionForEveryStar) {
  // The fixed seed gives the same cases on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  const char text_chars[] = "ab 1-";
  // The star is listed twice to make it twice as likely as the other characters.
  const char pattern_chars[] = "ab 1-**?#@.";
  for (int i = 0; i < 50000; ++i) {
    std::string text, pattern;
    int text_length = static_cast<int>(random() % 9), pattern_length = static_cast<int>(random() % 7);
    // The - 1 leaves out the terminating null, which would cut the string short at c_str().
    for (int k = 0; k < text_length; ++k) text += text_chars[random() % (sizeof text_chars - 1)];
    for (int k = 0; k < pattern_length; ++k) pattern += pattern_chars[random() % (sizeof pattern_chars - 1)];
    if (!pattern.empty() && pattern[0] == '~') continue;
    ASSERT_EQ(match_wildcard(text.c_str(), pattern.c_str()), oracle(text.c_str(), pattern.c_str()) ? 1 : 0)
        << '"' << text << "\" against \"" << pattern << '"';
  }
}

TEST_F(WildcardTest, ManyStarsOnALongTextFinishQuickly) {
  // With no "b" in the text, a matcher that tries every position must exhaust all combinations
  // before it can answer 0. No time is measured; a slow matcher shows as a test that doesn't end.
  std::string text(2000, 'a');
  // Trying every position for every star would take exponential time here.
  EXPECT_EQ(match_wildcard(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b"), 0);
  text += 'b';
  EXPECT_EQ(match_wildcard(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b"), 1);
}

}  // namespace
}  // namespace tracery
