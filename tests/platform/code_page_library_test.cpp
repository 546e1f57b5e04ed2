/*
 * Exercises the conversion between code page bytes and 16-bit characters, the backslash escapes
 * for characters a code page cannot hold, the lookup of code pages by name, and the case mapping
 * of single characters. Most tests run through a table of cases and print the case that failed.
 * Handles opened through the fixture are remembered and closed at the end of the test, before the
 * library itself is released. Two helpers wrap the conversion calls so that whole results can be
 * compared by value.
 */
#include "platform/code_page_library.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

class CodePageLibraryTest : public testing::TraceryTest {
 protected:
  CodePageHandle* open(int number) {
    CodePageHandle* h = code_page_library_open(code_page_encoding_name(number));
    handles_.push_back(h);
    return h;
  }
  void TearDown() override {
    for (CodePageHandle* h : handles_) code_page_library_close(h);
    code_page_library_release();
    TraceryTest::TearDown();
  }
  std::vector<CodePageHandle*> handles_;
};

// The returned count is the length of the full result and can exceed the capacity, so the string
// is cut to whichever is smaller. Without that, resize would add zero bytes that were not
// converted.
std::string narrow(const CodePageHandle* h, const std::vector<uint16_t>& wide, size_t capacity = 64) {
  std::string out(capacity, '\0');
  size_t n = code_page_from_wide(h, wide.data(), wide.size(), out.data(), capacity);
  out.resize(n < capacity ? n : capacity);
  return out;
}

std::vector<uint16_t> widen(const CodePageHandle* h, const std::string& text) {
  // One slot per byte is enough for these texts, as a byte gives at most one character here. The
  // extra slot keeps the buffer from being empty for an empty text.
  std::vector<uint16_t> out(text.size() + 1);
  size_t n = code_page_to_wide(h, text.data(), text.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

// Letter case and the choice of hyphen, underscore or nothing do not matter in a name. An empty,
// null, overlong or unknown name gives -1, as does a prefix with nothing after it.
TEST_F(CodePageLibraryTest, NamesGiveNumbers) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {{"CP1252", 30},    {"cp1252", 30},    {"ANSI_1252", 30}, {"DOS437", 11},  {"IBM437", 11},
               {"ISO-8859-1", 2}, {"iso8859_1", 2},  {"ISO8859-2", 3},  {"Shift_JIS", 22}, {"big5", 24},
               {"EUC-KR", 25},    {"GB2312", 31},    {"ANSI_X3.4-1968", 1}, {"UTF-8", -1},  {"ANSI_", -1},
               {"", -1},          {"KLINGON", -1},   {nullptr, -1},
               {"CP1252CP1252CP1252CP1252CP1252CP1252CP1252CP1252", -1}};
  for (const Case& c : cases) EXPECT_EQ(code_page_number_from_name(c.name), c.number) << (c.name ? c.name : "null");
  // Each number's own name must lead back to that number, which also shows that no two code pages
  // share a name.
  for (int number = 1; number <= kCodePageCount; ++number)
    EXPECT_EQ(code_page_number_from_name(code_page_encoding_name(number)), number) << number;
  EXPECT_EQ(code_page_encoding_name(0), nullptr);
  EXPECT_EQ(code_page_encoding_name(kCodePageCount + 1), nullptr);
  EXPECT_EQ(code_page_library_open("NO-SUCH-ENCODING"), nullptr);
}

// LC_ALL goes before LANG, but an empty LC_ALL counts as unset. The code set is what lies between
// the dot and the '@', so "de_DE.ISO-8859-1@euro" gives "ISO-8859-1", and a locale without a dot
// gives an empty name.
TEST_F(CodePageLibraryTest, SystemCodeSetComesFromTheLocaleVariables) {
  struct Case {
    const char* lc_all;
    const char* lang;
    const char* code_set;
  } cases[] = {{"de_DE.ISO-8859-1@euro", "en_US.UTF-8", "ISO-8859-1"},
               {nullptr, "en_US.UTF-8", "UTF-8"},
               {"", "ja_JP.SJIS", "SJIS"},
               {"C", "ja_JP.SJIS", ""}};
  // The values are copied because a later setenv may invalidate what getenv returned. The separate
  // flags tell a variable that was unset from one that was empty.
  std::string saved_all = getenv("LC_ALL") ? getenv("LC_ALL") : "";
  bool had_all = getenv("LC_ALL") != nullptr;
  std::string saved_lang = getenv("LANG") ? getenv("LANG") : "";
  bool had_lang = getenv("LANG") != nullptr;
  std::string saved_ctype = getenv("LC_CTYPE") ? getenv("LC_CTYPE") : "";
  bool had_ctype = getenv("LC_CTYPE") != nullptr;
  // Cleared for the whole run, since a value from the tester's own environment could decide the
  // result in place of LANG.
  unsetenv("LC_CTYPE");
  for (const Case& c : cases) {
    if (c.lc_all) setenv("LC_ALL", c.lc_all, 1);
    else unsetenv("LC_ALL");
    setenv("LANG", c.lang, 1);
    EXPECT_STREQ(system_code_set_name(), c.code_set) << (c.lc_all ? c.lc_all : "unset");
  }
  if (had_all) setenv("LC_ALL", saved_all.c_str(), 1); else unsetenv("LC_ALL");
  if (had_lang) setenv("LANG", saved_lang.c_str(), 1); else unsetenv("LANG");
  if (had_ctype) setenv("LC_CTYPE", saved_ctype.c_str(), 1);
}

TEST_F(CodePageLibraryTest, EveryCodePageOpensAndOnlyTheTwoByteOnesHaveLeadBytes) {
  for (int number = 1; number <= kCodePageCount; ++number) {
    CodePageHandle* h = open(number);
    ASSERT_NE(h, nullptr) << code_page_encoding_name(number);
    bool two_byte = number == 22 || number == 24 || number == 25 || number == 26 || number == 31;
    EXPECT_EQ(code_page_is_double_byte(h), two_byte ? 1 : 0) << number;
  }
  // Each code page was opened once and nothing is closed before TearDown, so the count must equal
  // the number of code pages.
  EXPECT_EQ(code_page_library_open_count(), kCodePageCount);
}

// Decodes each byte and encodes the result again. Getting the same byte back is only possible if
// no two bytes of a code page share a character.
TEST_F(CodePageLibraryTest, SingleByteCharactersRoundTrip) {
  for (int number = 1; number <= kCodePageCount; ++number) {
    CodePageHandle* h = open(number);
    ASSERT_NE(h, nullptr);
    if (code_page_is_double_byte(h)) continue;
    for (int b = 1; b < 256; ++b) {
      char byte = static_cast<char>(b);
      int code = code_page_char_code(h, &byte, 1);
      if (code < 0) continue;  // a byte the code page leaves undefined
      // Room for two bytes, the longest character a code page here can have.
      char back[2];
      ASSERT_EQ(code_page_encode_char(h, static_cast<uint16_t>(code), back), 1) << number << " byte " << b;
      EXPECT_EQ(static_cast<unsigned char>(back[0]), b) << number;
    }
  }
}

TEST_F(CodePageLibraryTest, TwoByteCharactersConvertBothWays) {
  struct Case {
    int number;
    const char* bytes;
    uint16_t code;
  } cases[] = {{22, "\x82\xA0", 0x3042}, {24, "\xA4\x40", 0x4E00}, {25, "\xB0\xA1", 0xAC00},
               {26, "\x88\x61", 0xAC00}, {31, "\xB0\xA1", 0x554A}};
  // Each pair is checked from both sides, with plain letters around it, so a conversion that takes
  // one byte too many or too few would spoil the neighbours.
  for (const Case& c : cases) {
    CodePageHandle* h = open(c.number);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(code_page_lead_byte(h, static_cast<unsigned char>(c.bytes[0])), 1) << c.number;
    EXPECT_EQ(code_page_lead_byte(h, 'A'), 0) << c.number;
    EXPECT_EQ(code_page_char_length(h, c.bytes, 2), 2);
    EXPECT_EQ(code_page_char_code(h, c.bytes, 2), c.code) << c.number;
    EXPECT_EQ(narrow(h, {'a', c.code, 'b'}), std::string("a") + c.bytes + "b") << c.number;
    EXPECT_EQ(widen(h, std::string("a") + c.bytes), (std::vector<uint16_t>{'a', c.code})) << c.number;
  }
  // Half-width katakana are one-byte characters of code page 22.
  CodePageHandle* sjis = open(22);
  // 0xB1 is above the ASCII range but still stands alone, so a high byte must not be taken for a
  // lead byte by its value alone.
  EXPECT_EQ(code_page_lead_byte(sjis, 0xB1), 0);
  EXPECT_EQ(code_page_char_code(sjis, "\xB1", 1), 0xFF71);
}

TEST_F(CodePageLibraryTest, BytesThatStartNoCharacterBecomeQuestionMarks) {
  CodePageHandle* ascii = open(1);
  CodePageHandle* sjis = open(22);
  CodePageHandle* western = open(30);
  EXPECT_EQ(code_page_char_length(ascii, "\x80", 1), -1);
  EXPECT_EQ(widen(ascii, "a\x80z"), (std::vector<uint16_t>{'a', '?', 'z'}));
  // A lead byte at the end of the text, or followed by a byte that cannot end the pair.
  EXPECT_EQ(code_page_char_length(sjis, "\x82", 1), -1);
  // The unfinished pair costs one question mark, and the text before it is kept.
  EXPECT_EQ(widen(sjis, "x\x82"), (std::vector<uint16_t>{'x', '?'}));
  EXPECT_EQ(code_page_char_length(western, "\x81", 1), -1);  // undefined in that code page
  EXPECT_EQ(code_page_char_length(western, "", 0), 0);
}

TEST_F(CodePageLibraryTest, CharactersACodePageCannotHoldBecomeEscapes) {
  CodePageHandle* western = open(30);
  // The character 0x3042 has no byte in this code page and becomes the seven characters \U+3042,
  // while 0xE9 has one and stays a single byte.
  EXPECT_EQ(narrow(western, {'A', 0x3042, 0xE9}), "A\\U+3042\xE9");
  // The count is that of the whole result; a character that does not fit is not cut in two.
  char out[5];
  uint16_t wide[] = {'A', 0x3042, 'B'};
  // The full result is 1 + 7 + 1 = 9 bytes. After the 'A' only four bytes of the buffer are left,
  // too few for the seven of the escape.
  EXPECT_EQ(code_page_from_wide(western, wide, 3, out, sizeof out), 9u);
  EXPECT_EQ(out[0], 'A');
  uint16_t small[4] = {};
  // The other direction counts in the same way: six characters are reported, though only the first
  // four are stored.
  EXPECT_EQ(code_page_to_wide(western, "abcdef", 6, small, 4), 6u);
  EXPECT_EQ(small[3], 'd');
}

TEST_F(CodePageLibraryTest, ValidationAndCharacterCounts) {
  CodePageHandle* ascii = open(1);
  CodePageHandle* sjis = open(22);
  // An escape counts as one character but makes the text invalid, so the two results are
  // independent. In the fifth case the letter, the byte pair and the escape make three characters.
  // A lone lead byte is invalid and still counts as one.
  struct Case {
    CodePageHandle* h;
    const char* text;
    int valid;
    size_t chars;
  } cases[] = {{ascii, "abc", 1, 3},
               {ascii, "a\\U+0041", 0, 2},        // an escape is not a valid stored character
               {ascii, "a\\x", 1, 3},             // a backslash that starts no escape is itself
               {ascii, "\x80", 0, 1},
               {sjis, "a\x82\xA0\\M+1829F", 0, 3},
               {sjis, "\x82\xA0z", 1, 2},
               {sjis, "\x82", 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(code_page_validate(c.h, c.text, std::strlen(c.text)), c.valid) << c.text;
    EXPECT_EQ(code_page_count_chars(c.h, c.text, std::strlen(c.text)), c.chars) << c.text;
  }
}

// The result is the length of the escape at the start of the text, or 0 if there is none. \U+
// takes four hex digits, 7 characters in all, and reports digit 0; \M+ takes a decimal digit and
// four hex digits, 8 in all, and reports the digit as a character. Text after the escape is
// ignored.
TEST_F(CodePageLibraryTest, EscapesParseAndFormat) {
  struct Case {
    const char* text;
    int length;
    int digit;
    uint16_t code;
  } cases[] = {{"\\U+00e9", 7, 0, 0xE9},     {"\\U+3042rest", 7, 0, 0x3042}, {"\\M+1829F", 8, '1', 0x829F},
               {"\\m+5b0a1", 8, '5', 0xB0A1}, {"\\U+00G9", 0, 0, 0},          {"\\U+12", 0, 0, 0},
               {"\\X+0000", 0, 0, 0},        {"\\M+x829F", 0, 0, 0},         {"\\M+1829", 0, 0, 0}};
  for (const Case& c : cases) {
    // Starting with -1 makes sure that a digit of 0 was really stored by the call.
    EscapeCode e{-1, 0};
    EXPECT_EQ(parse_escape(c.text, std::strlen(c.text), &e), c.length) << c.text;
    if (c.length) {
      EXPECT_EQ(e.digit, c.digit) << c.text;
      EXPECT_EQ(e.code, c.code) << c.text;
    }
  }
  // The longest escape has eight characters, and the ninth byte is for the terminating zero.
  char out[9];
  EXPECT_EQ(format_unicode_escape(0xAB0F, out), 7);
  EXPECT_STREQ(out, "\\U+AB0F");
  EXPECT_EQ(format_two_byte_escape('1', 0x829F, out), 8);
  EXPECT_STREQ(out, "\\M+1829F");
}

// 0xFF is the case to watch, because its capital 0x178 no longer fits in one byte. 0x5D0 is a
// letter without case: it maps to itself and is neither upper nor lower.
TEST_F(CodePageLibraryTest, CaseMappingOfSixteenBitCharacters) {
  struct Case {
    uint16_t c, upper, lower;
    int is_upper, is_lower, is_alpha;
  } cases[] = {{'a', 'A', 'a', 0, 1, 1},           {'Z', 'Z', 'z', 1, 0, 1},
               {0xE9, 0xC9, 0xE9, 0, 1, 1},        {0x3B1, 0x391, 0x3B1, 0, 1, 1},
               {0x416, 0x416, 0x436, 1, 0, 1},     {0xFF, 0x178, 0xFF, 0, 1, 1},
               {0x5D0, 0x5D0, 0x5D0, 0, 0, 1},     {'1', '1', '1', 0, 0, 0},
               {'$', '$', '$', 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(wide_to_upper(c.c), c.upper) << c.c;
    EXPECT_EQ(wide_to_lower(c.c), c.lower) << c.c;
    EXPECT_EQ(wide_is_upper(c.c), c.is_upper) << c.c;
    EXPECT_EQ(wide_is_lower(c.c), c.is_lower) << c.c;
    EXPECT_EQ(wide_is_alpha(c.c), c.is_alpha) << c.c;
  }
  EXPECT_EQ(wide_is_digit('7'), 1);
  EXPECT_EQ(wide_is_digit(0x661), 0);  // only the ASCII digits count as digits
}

}  // namespace
}  // namespace tracery
