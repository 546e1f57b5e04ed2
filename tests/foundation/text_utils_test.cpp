/*
 * Exercises the text, stream and memory helpers, mostly through tables of inputs and expected
 * results. The text functions depend on the global g_drawing_code_page, which decides whether a
 * byte such as 0x82 begins a two-byte character, so tests switch it before a call. Other tests
 * cover helpers that release a resource and clear the caller's variable, the wording of the
 * out-of-memory error, chunked copying and the reuse of an owned buffer. The fixture sets page 30
 * first and resets the shared state afterwards.
 */
#include "foundation/text_utils.h"

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class TextUtilsTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_drawing_code_page = 30;
  }
  void TearDown() override {
    reset_code_page_state();
    reset_message_state();
    reset_text_utils_state();
    TraceryTest::TearDown();
  }
};

// On page 22 the second byte of a pair can equal a letter, as 0x61 does 'a', and changing it would
// produce another character. Literals such as "\x82\x81" "b" are split because b is a hex digit
// and would otherwise join the escape.
TEST_F(TextUtilsTest, CaseConversionInPlace) {
  struct Case {
    int page;
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {{30, "aBc1-\xE9\xC9", "ABC1-\xC9\xC9", "abc1-\xE9\xE9"},
               {22, "a\x82\x61z", "A\x82\x61Z", "a\x82\x61z"},  // the pair is left as it is
               {22, "\x82\x81" "b", "\x82\x81" "B", "\x82\x81" "b"},
               {10, "I\xDD", "I\xDD", "i\xDD"},                  // the dotted capital keeps its case
               {22, "x\x82", "X\x82", "x\x82"}};                 // a lead byte at the end
  for (const Case& c : cases) {
    g_drawing_code_page = c.page;
    std::string text = c.text;
    // The conversion works inside the string's own storage, which is possible because it keeps the
    // length unchanged.
    upcase_in_place(text.data());
    EXPECT_EQ(text, c.upper) << c.text;
    text = c.text;
    downcase_in_place(text.data());
    EXPECT_EQ(text, c.lower) << c.text;
  }
}

// Results are exactly -1, 0 or 1, not a byte difference. 0xE9 is -23 as a signed value and so
// sorts before 'a', which is 97.
TEST_F(TextUtilsTest, ComparisonWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {{"abc", "ABD", -1}, {"ABC", "abc", 0}, {"a", "", 1},      {"", "", 0},
               {"abc", "abcd", -1}, {"b", "A", 1},    {"\xE9", "a", -1},  // bytes order as signed values
               {"\xC9", "\xE9", 0}, {"[", "A", -1}};  // 'A' compares as 'a', which lies above '['
  for (const Case& c : cases) EXPECT_EQ(compare_nocase(c.a, c.b), c.result) << c.a << " / " << c.b;
  g_drawing_code_page = 22;
  // The second bytes 0x61 and 0x41 would be equal as letters. As parts of pairs they are compared
  // as they stand, and 0x61 is larger.
  EXPECT_EQ(compare_nocase("\x82\x61", "\x82\x41"), 1) << "pairs compare without case mapping";
  EXPECT_EQ(compare_nocase("a\x82\x61", "A\x82\x61"), 0);
}

// For "a" and "B" the mapped letters would give -1, but the raw bytes 0x61 and 0x42 give 1.
// compare_nocase decides by the mapped letters, as "abc" against "ABD" shows, so the two functions
// cannot be exchanged for sorting. The end of a text stops the comparison before n is reached.
TEST_F(TextUtilsTest, ComparisonOfAtMostNCharacters) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;
    int result;
  } cases[] = {{"abcX", "ABCY", 3, 0}, {"abcX", "ABCY", 4, -1}, {"ab", "ab", 5, 0}, {"ab", "abc", 5, -1},
               {"a", "B", 1, 1},  // differing after mapping: the unmapped bytes decide
               {"x", "y", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(compare_nocase_n(c.a, c.b, c.n), c.result) << c.a << " / " << c.b;
  g_drawing_code_page = 22;
  // A two-byte character counts as one.
  EXPECT_EQ(compare_nocase_n("\x82\xA0" "aX", "\x82\xA0" "AY", 2), 0);
}

// Eight bytes hold seven characters and the terminator, so the ten characters of the second call
// are cut after g. A null text counts as empty.
TEST_F(TextUtilsTest, ConcatenationIsBounded) {
  char out[8];
  EXPECT_EQ(concat_texts(out, sizeof out, "abc", "de"), 0);
  EXPECT_STREQ(out, "abcde");
  concat_texts(out, sizeof out, "abcdef", "ghij");
  EXPECT_STREQ(out, "abcdefg");
  concat_texts(out, sizeof out, nullptr, "x");
  EXPECT_STREQ(out, "x");
}

// The helpers take the variable by reference and set it to null, which makes a second call
// harmless: it does nothing, and the stream version returns 0.
TEST_F(TextUtilsTest, OwnershipHelpersClearTheirVariables) {
  char* block = static_cast<char*>(alloc_checked(10));
  free_and_null(block);
  EXPECT_EQ(block, nullptr);
  free_and_null(block);  // nothing for null

  std::string path = tempPath("plain.txt");
  Stream* s = stream_open(path.c_str(), "wb");
  EXPECT_EQ(close_stream_and_null(s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(close_stream_and_null(s), 0);
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << "a plain stream's file stays";

  Stream* temp = nullptr;
  ASSERT_EQ(open_temp_file(&temp, tempDir().c_str(), "tu", "tmp", 0), 0);
  char name[300];
  // The name has to be fetched while the stream is open, since closing clears the variable and
  // removes the file.
  stream_file_name(temp, name, sizeof name);
  EXPECT_EQ(close_temp_stream_and_null(temp), 0);
  EXPECT_EQ(temp, nullptr);
  EXPECT_NE(stat(name, &st), 0) << "a temporary stream's file is removed";
}

TEST_F(TextUtilsTest, RewindGoesBackToTheStart) {
  std::string path = writeTempFile("r.txt", "xy");
  Stream* s = stream_open(path.c_str(), "rb");
  EXPECT_EQ(stream_get_char(s), 'x');
  EXPECT_EQ(stream_get_char(s), 'y');
  // Reading past the last byte puts the stream in its end state, so the rewind is tested from
  // there and must make reading possible again.
  EXPECT_EQ(stream_get_char(s), -1);
  EXPECT_EQ(rewind_stream(s), 0);
  EXPECT_EQ(stream_get_char(s), 'x');
  stream_close(s);
}

TEST_F(TextUtilsTest, Swaps) {
  double a = 1, b = 2;
  swap_doubles(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  double p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
  swap_points(p, q);
  EXPECT_EQ(p[0], 4);
  EXPECT_EQ(p[2], 6);
  EXPECT_EQ(q[1], 2);
}

TEST_F(TextUtilsTest, OutOfMemoryIsFatalWithTheSize) {
  try {
    // Runs before any catalogue is loaded, so the message must carry the size without help from
    // one.
    fatal_out_of_memory(123456);
    FAIL() << "no fatal error";
  } catch (const testing::FatalErrorThrown& e) {
    EXPECT_NE(std::string(e.what()).find("123456"), std::string::npos) << e.what();
  }
  loadMessages();
  try {
    fatal_out_of_memory(0);
    FAIL() << "no fatal error";
  } catch (const testing::FatalErrorThrown& e) {
    // A size of 0 selects message 2, which has no place for a number. Other sizes use message 1,
    // as the damaged catalogue below shows.
    EXPECT_STREQ(e.what(), lookup_message(221, 2));
  }
  // A damaged catalogue text with conversions other than %s is shown, not interpreted.
  std::string bad = writeTempFile("bad.txt", "221:1\tno memory %d %s %n\n");
  ASSERT_EQ(load_message_catalogue(bad.c_str()), 0);
  try {
    fatal_out_of_memory(77);
    FAIL() << "no fatal error";
  } catch (const testing::FatalErrorThrown& e) {
    // Just %s is replaced, by 77. Passing the text to a printf-style function would read arguments
    // that do not exist for %d and %n.
    EXPECT_STREQ(e.what(), "no memory %d 77 %n");
  }
  expectReports(ReportKind::Fatal, 3);
}

// After two percent signs, exactly three digits are read: 127, 128 and 129 become d, p and c, and
// 126 stays. In "%%1279" the 9 is therefore ordinary text. A converted code shrinks from five
// characters to three, which is why the work can be done in place.
TEST_F(TextUtilsTest, PercentCodes) {
  struct Case {
    const char* text;
    const char* result;
    int converted;
  } cases[] = {{"%%127", "%%d", 1},        {"a%%128b%%129", "a%%pb%%c", 1}, {"%%126", "%%126", 0},
               {"%%12", "%%12", 0},        {"%%%127", "%%%d", 1},           {"%%1279", "%%d9", 1},
               {"", "", 0},                {"100%", "100%", 0}};
  for (const Case& c : cases) {
    char out[32];
    EXPECT_EQ(convert_percent_codes_to(c.text, out, sizeof out), c.converted) << c.text;
    EXPECT_STREQ(out, c.result) << c.text;
    std::string in_place = c.text;
    convert_percent_codes(in_place.data());
    EXPECT_STREQ(in_place.c_str(), c.result) << c.text;
  }
  char small[4];
  // One more character would fit after "ab", but a lone percent sign would be half a code.
  convert_percent_codes_to("ab%%127", small, sizeof small);
  EXPECT_STREQ(small, "ab") << "a code that does not fit is left out whole";
}

TEST_F(TextUtilsTest, CopyingBetweenStreams) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += static_cast<char>('a' + i % 26);
  std::string source_path = writeTempFile("source.bin", data);
  std::string copy_path = tempPath("copy.bin");
  Stream* source = stream_open(source_path.c_str(), "rb");
  Stream* copy = stream_open(copy_path.c_str(), "wb");
  EXPECT_EQ(copy_stream_bytes(source, copy, 15000), 1);
  // Only 5000 bytes are left: asking for more fails.
  EXPECT_EQ(copy_stream_bytes(source, copy, 6000), 0);
  stream_close(source);
  stream_close(copy);
  // Both streams are closed by now, so buffered bytes have reached the file. Just the first 15000
  // are compared, as the failed second copy promises nothing about what follows them.
  std::ifstream in(copy_path, std::ios::binary);
  std::string copied((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(copied.substr(0, 15000), data.substr(0, 15000));
}

std::vector<size_t> g_chunks;
// Number of the call that fails, counted from 1. With -1 no call fails, because the count of
// recorded chunks is never negative.
int g_fail_at = -1;
// Ignores the streams, so the tests can pass null for both. It returns 1 to continue and 0 to
// stop.
int record_chunk(Stream*, Stream*, void* buffer, size_t bytes) {
  EXPECT_NE(buffer, nullptr);
  g_chunks.push_back(bytes);
  return static_cast<int>(g_chunks.size()) != g_fail_at;
}

// 10000 bytes arrive as 4096 + 4096 + 1808. With a failure at the second call the third is not
// made, and a request for 0 bytes succeeds without any call.
TEST_F(TextUtilsTest, ChunksAreHalfTheWorkBuffer) {
  g_chunks.clear();
  g_fail_at = -1;
  EXPECT_EQ(copy_in_chunks(nullptr, nullptr, 10000, record_chunk), 1);
  EXPECT_EQ(g_chunks, (std::vector<size_t>{4096, 4096, 1808}));
  g_chunks.clear();
  g_fail_at = 2;
  EXPECT_EQ(copy_in_chunks(nullptr, nullptr, 10000, record_chunk), 0);
  EXPECT_EQ(g_chunks.size(), 2u) << "stops at the routine's failure";
  g_chunks.clear();
  g_fail_at = -1;
  EXPECT_EQ(copy_in_chunks(nullptr, nullptr, 0, record_chunk), 1);
  EXPECT_TRUE(g_chunks.empty());
}

// Whether the block is kept depends on the length of the text in it now, not on the room it was
// allocated with. After 20 characters are replaced by 10, a text of 11 gets a new block although
// the old one had room for 20.
TEST_F(TextUtilsTest, OwnedTextBuffersAreReusedWithinSixteenCharacters) {
  char* owned = nullptr;
  copy_into_buffer("abcdefghijklmnopqrst", owned);  // 20 characters
  struct Case {
    const char* text;
    bool same;
  } cases[] = {{"abcdefghij", true},      // 10 shorter: kept
               {"abcdefghij", true},      // as long: kept
               {"abcdefghijk", false},    // longer than the text it holds now: replaced
               {nullptr, false}};
  for (const Case& c : cases) {
    char* before = owned;
    char* result = copy_into_buffer(c.text, owned);
    EXPECT_EQ(result, owned);
    if (!c.text) {
      EXPECT_EQ(owned, nullptr);
      continue;
    }
    EXPECT_STREQ(owned, c.text);
    EXPECT_EQ(owned == before, c.same) << c.text;
  }
  copy_into_buffer("abcdefghijklmnopqrst", owned);
  char* before = owned;
  copy_into_buffer("abc", owned);  // 17 shorter: replaced
  EXPECT_NE(owned, before);
  // The source overlaps the destination, and "bc" is one character shorter than "abc", so the copy
  // must not damage the source before it has been read.
  copy_into_buffer(owned + 1, owned);  // a text inside the owned buffer
  EXPECT_STREQ(owned, "bc");
  copy_into_buffer(nullptr, owned);
  EXPECT_EQ(accept_all(nullptr), 1);
}

}  // namespace
}  // namespace tracery
