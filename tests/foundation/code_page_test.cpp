/*
 * Checks the code-page services: text is converted between numbered code pages, and characters the
 * target page lacks travel as \U+XXXX or \M+nXXXX escapes. The same rules are then followed
 * through the text fields and counted texts of a stream, names, upcasing, character tables and the
 * replacement forms for display. Much of the behaviour hangs on global state, above all
 * g_drawing_code_page, so the fixture starts each test at page 30 and resets the services
 * afterwards. Stream tests write a file, compare its raw bytes, then read it back, so that both
 * directions are held to one layout.
 */
#include "foundation/code_page.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>

#include "foundation/messages.h"
#include "foundation/record_stream.h"
#include "platform/code_page_library.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// The code pages, messages, stream settings and LC_ALL belong to the whole process, so a value
// left behind by one test would change the outcome of the next. Tests that need a running service
// call initUnder; the others just rely on the page set in SetUp.
class CodePageTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    const char* all = std::getenv("LC_ALL");
    had_lc_all_ = all != nullptr;
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // in initUnder.
    saved_lc_all_ = all ? all : "";
    g_drawing_code_page = 30;
  }
  void TearDown() override {
    reset_code_page_state();
    reset_message_state();
    reset_record_stream_state();
    // An unset variable and an empty one both leave saved_lc_all_ empty, so had_lc_all_ decides
    // between restoring and removing it.
    if (had_lc_all_) setenv("LC_ALL", saved_lc_all_.c_str(), 1);
    else unsetenv("LC_ALL");
    TraceryTest::TearDown();
  }
  // Starts the services as the program does, under the given locale.
  void initUnder(const char* locale) {
    // The reset lets a test call this more than once, since a second code_page_init without a
    // shut-down is an assertion. LC_ALL must be set before code_page_init, which takes the drawing
    // code page from the locale. That also overwrites g_drawing_code_page, so a test wanting
    // another page sets it after this call.
    reset_code_page_state();
    setenv("LC_ALL", locale, 1);
    code_page_init();
  }
  // The result may be the input pointer itself, when nothing had to change, so the bytes are
  // copied out by length while text is still alive.
  static std::string convert(int target, int source, const std::string& text) {
    size_t length = 0;
    const char* out = nullptr;
    convert_code_page(target, &length, &out, source, text.size(), text.c_str());
    return std::string(out, length);
  }
  std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool had_lc_all_ = false;
  std::string saved_lc_all_;
};

// Each locale's character set selects a page, and a locale that names UTF-8 or no character set
// falls back to kDefaultCodePage. The loop shuts down after every start, so each case begins from
// page 0 with no open handle.
TEST_F(CodePageTest, InitTakesTheSystemCodePageAndShutdownClearsIt) {
  struct Case {
    const char* locale;
    int code_page;
  } cases[] = {{"de_DE.ISO-8859-1", 2}, {"ru_RU.CP1251", 29}, {"ja_JP.SJIS", 22},
               {"en_US.UTF-8", kDefaultCodePage}, {"C", kDefaultCodePage}};
  for (const Case& c : cases) {
    initUnder(c.locale);
    EXPECT_EQ(g_drawing_code_page, c.code_page) << c.locale;
    code_page_shutdown();
    EXPECT_EQ(g_drawing_code_page, 0);
    EXPECT_EQ(code_page_library_open_count(), 0) << "every handle is closed at shut-down";
  }
  initUnder("C");
  code_page_init();  // a second start without shut-down
  expectReports(ReportKind::Assertion, 1);
}

// Starting the services installs the test and shutting them down removes it, while the page is
// looked up at each call: switching to page 30 changes the answer for 0x82 without a new start. A
// value above one byte is taken as a pair, so 0x82A0 gives 3 and the two plain letters 0x4142 give
// 0.
TEST_F(CodePageTest, TheLeadByteTestOfTheBaseServicesFollowsTheDrawingCodePage) {
  initUnder("ja_JP.SJIS");
  EXPECT_NE(char_byte_class(0x82), 0);
  EXPECT_EQ(char_byte_class('A'), 0);
  EXPECT_EQ(char_byte_class(0x82A0), 3);
  EXPECT_EQ(char_byte_class(0x4142), 0);
  g_drawing_code_page = 30;
  EXPECT_EQ(char_byte_class(0x82), 0);
  code_page_shutdown();
  g_drawing_code_page = 22;
  EXPECT_EQ(char_byte_class(0x82), 0) << "uninstalled at shut-down";
}

// In \M+182A0 the digit 1 stands for page 22 and the four hex digits are the two bytes 82 A0, the
// character that \U+3042 names. Escapes are therefore resolved even when source and target are the
// same page, provided that page has the character.
TEST_F(CodePageTest, ConversionsBetweenCodePages) {
  struct Case {
    int target, source;
    const char* text;
    const char* result;
  } cases[] = {
      {2, 30, "A\xE9", "A\xE9"},               // the same letter in both pages
      {6, 30, "\xE9", "\\U+00E9"},             // not in the Cyrillic page: an escape
      {29, 30, "\\U+0416", "\xC6"},            // an escape resolved where the page has it
      {30, 22, "x\x82\xA0", "x\\U+3042"},
      {22, 30, "\\M+182A0", "\x82\xA0"},        // a two-byte escape of page 22 into that page
      {30, 30, "\\M+182A0", "\\M+182A0"},       // kept when the target cannot hold it
      {30, 30, "a\x81z", "a?z"},               // a byte that is no character of the source
      {1, 0, "abc", "abc"},                    // code page 0 counts as 1
      {30, 30, "\\U+00E9", "\xE9"}};
  for (const Case& c : cases)
    EXPECT_EQ(convert(c.target, c.source, c.text), c.result) << c.target << " from " << c.source << ": " << c.text;
}

// A page without one of the three accented characters carries it as an escape, which the way back
// resolves: through page 6, E9 becomes \U+00E9 and then E9 again. The text must hold no escape of
// its own, since one that page 30 can resolve would come back as a plain byte and differ.
TEST_F(CodePageTest, ConversionRoundTripsThroughEscapes) {
  const std::string text = "Ab\xE9\xFC\xB0-1";
  for (int page = 1; page <= kMaxCodePage; ++page) {
    std::string there = convert(page, 30, text);
    EXPECT_EQ(convert(30, page, there), text) << "through code page " << page;
  }
}

TEST_F(CodePageTest, SamePageAndValidTextGiveTheInputItself) {
  const char* text = "plain text";
  size_t length = 0;
  const char* out = nullptr;
  convert_code_page(30, &length, &out, 30, std::strlen(text), text);
  EXPECT_EQ(out, text);
  EXPECT_EQ(length, std::strlen(text));
  // A non-null start value proves that the call itself sets the pointer to null. Null means the
  // input can be used as it is; otherwise the caller owns the copy and releases it with mem_free.
  char* copy = reinterpret_cast<char*>(1);
  convert_code_page_alloc(30, &length, &copy, 30, 4, text);
  EXPECT_EQ(copy, nullptr);
  // The length is the 4 bytes passed in, not the 10 of the whole text.
  EXPECT_EQ(length, 4u);
  // The letter grows to a 7-character escape and z stays, which makes the length 8.
  convert_code_page_alloc(6, &length, &copy, 30, 2, "\xE9z");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "\\U+00E9z");
  EXPECT_EQ(length, 8u);
  mem_free(copy);
}

// The capacity counts the terminator, and the returned length does not. A text that has to be cut
// is an assertion here, whereas convert_field_to_local answers 0 and leaves the field as it was.
TEST_F(CodePageTest, ConversionInPlaceIsBoundedByTheCapacity) {
  char text[16] = "ab\xE9";
  EXPECT_EQ(convert_text_in_place(2, sizeof text, text, 30), 3u);
  EXPECT_STREQ(text, "ab\xE9");
  // Into the Cyrillic page the letter becomes a 7-character escape: 9 bytes do not fit in 8,
  // and the result is cut before the escape rather than inside it.
  char small[9] = "ab\xE9";
  EXPECT_EQ(convert_text_in_place(6, sizeof small, small, 30), 2u);
  EXPECT_STREQ(small, "ab");
  expectReports(ReportKind::Assertion, 1);
  // A field's text converts to the drawing code page only when it fits.
  char field[9] = "\x82\xA0";
  EXPECT_EQ(convert_field_to_local(22, sizeof field, field), 1);
  EXPECT_STREQ(field, "\\U+3042");
  // The escape needs 7 characters and a terminator, 8 bytes in all, so it fits the 9 bytes above
  // but not these 7.
  char tight[7] = "\x82\xA0";
  EXPECT_EQ(convert_field_to_local(22, sizeof tight, tight), 0);
  EXPECT_STREQ(tight, "\x82\xA0");
}

// A field size has the form 8n + 1 and stands for n bytes of text, so 9 means one byte and 17
// means two. In the file a field takes n + 1 bytes, the first being the number of its code page
// (0x1E is 30), and short text is filled up with zeros. The calls return the bytes written or
// read, hence 2 even for an empty text.
TEST_F(CodePageTest, FieldsOfOneCharacter) {
  std::string path = tempPath("field.bin");
  Stream* s = stream_open(path.c_str(), "w+b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(write_text_field_plain(s, "A", 9), 2u);
  EXPECT_EQ(write_text_field_plain(s, "", 9), 2u);
  stream_close(s);
  // The literal is split because A is a hex digit and would otherwise be read as part of \x1E.
  EXPECT_EQ(fileBytes(path), std::string("\x1E" "A" "\x1E", 3) + std::string(1, '\0'));

  s = stream_open(path.c_str(), "rb");
  char buffer[9];
  EXPECT_EQ(read_text_field_plain(s, buffer, sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "A");
  EXPECT_EQ(read_text_field_plain(s, buffer, sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(read_text_field_plain(s, buffer, sizeof buffer), 0u) << "end of file";
  stream_close(s);
}

TEST_F(CodePageTest, AFieldTakesAnotherCodePageWhenTheDrawingsDoesNotFit) {
  // U+3042 needs an escape of 7 bytes in page 30 but is 2 bytes in page 22.
  EXPECT_EQ(fits_text_field(9, "\\U+3042"), 0);
  EXPECT_EQ(fits_text_field(17, "\\U+3042"), 1);
  int page = 0;
  size_t length = 0, padding = 0;
  const char* converted = nullptr;
  // Size 25 leaves three bytes: the 7-byte escape of page 30 is too long, the 2 bytes of page 22
  // fit, and one byte of padding remains.
  ASSERT_EQ(choose_field_code_page(&page, &length, &converted, &padding, 25, "\\U+3042"), 1);
  EXPECT_EQ(page, 22);
  EXPECT_EQ(std::string(converted, length), "\x82\xA0");
  EXPECT_EQ(padding, 1u);

  std::string path = tempPath("field.bin");
  Stream* s = stream_open(path.c_str(), "w+b");
  EXPECT_EQ(write_text_field_plain(s, "\\U+3042", 17), 3u);
  stream_close(s);
  // The leading 0x16 is page 22, not the drawing's 30. The reader needs it to know how to turn the
  // two bytes back into the escape.
  EXPECT_EQ(fileBytes(path), "\x16\x82\xA0");
  s = stream_open(path.c_str(), "rb");
  char buffer[17];
  EXPECT_EQ(read_text_field_plain(s, buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "\\U+3042");
  stream_close(s);
}

TEST_F(CodePageTest, ATextThatFitsNoFieldIsAnAssertionAndWrittenShortened) {
  // The outputs are null here, so the failing path must not write through them.
  EXPECT_EQ(choose_field_code_page(nullptr, nullptr, nullptr, nullptr, 9, "ab"), 0);
  expectReports(ReportKind::Assertion, 1);
  char shortened[9];
  EXPECT_STREQ(shorten_to_field(shortened, "abcdef", 9), "a");
  EXPECT_STREQ(shorten_to_field(shortened, "x\\U+3042", 9), "x") << "the escape goes as a whole";

  std::string path = tempPath("field.bin");
  Stream* s = stream_open(path.c_str(), "w+b");
  // Size 17 holds two bytes, so c is dropped, yet the call still returns the full 3 bytes. That
  // keeps whatever follows the field at its expected place. A size not of the form 8n + 1, such as
  // 10, writes nothing, as the file's bytes show below.
  EXPECT_EQ(write_text_field_plain(s, "abc", 17), 3u);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(write_text_field_plain(s, "x", 10), 0u) << "not a field size";
  expectReports(ReportKind::Assertion, 1);
  stream_close(s);
  EXPECT_EQ(fileBytes(path), "\x1E" "ab") << "the field keeps its n + 1 bytes";
}

TEST_F(CodePageTest, DamagedFieldsReadWithoutHarm) {
  // The first field has the page byte 0xC8, which is 200. The second consists of its page byte
  // alone, with both text bytes missing.
  std::string path = writeTempFile("bad.bin", std::string("\xC8" "ab", 3) + std::string("\x1E", 1));
  Stream* s = stream_open(path.c_str(), "rb");
  char buffer[17];
  // A code-page byte outside 1..32 is taken as the drawing's page.
  EXPECT_EQ(read_text_field_plain(s, buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "ab");
  // A field cut short by the end of the file.
  EXPECT_EQ(read_text_field_plain(s, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  stream_close(s);
  // Bytes that are no characters of the field's page become '?'.
  path = writeTempFile("bad2.bin", std::string("\x16\x82", 2) + std::string(1, '\0'));
  // In page 22 the byte 0x82 opens a pair, and the zero after it cannot complete one. The count is
  // still 3, since it tells how far the stream moved and not how long the text became.
  s = stream_open(path.c_str(), "rb");
  EXPECT_EQ(read_text_field_plain(s, buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "?");
  stream_close(s);
}

TEST_F(CodePageTest, OlderFieldsAreConvertedFromTheFilesCodePage) {
  // Unlike the newer fields, these bytes start with the text and carry no page number, so the page
  // has to come from g_stream_code_page.
  std::string path = writeTempFile("old.bin", std::string("\x82\xA0\0", 3));
  g_stream_code_page = 22;
  Stream* s = stream_open(path.c_str(), "rb");
  char buffer[17];
  EXPECT_EQ(read_text_field_old_plain(s, buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "\\U+3042");
  stream_close(s);
}

// The check value covers every byte between crc_start and crc_finish: 3 of the field, 5 of the
// counted text (a two-byte length, low byte first, and three characters) and 3 zeros, 11 in all.
TEST_F(CodePageTest, CheckedFieldsRunThroughTheCheckValue) {
  std::string path = tempPath("checked.bin");
  Stream* s = stream_open(path.c_str(), "w+b");
  crc_start();
  EXPECT_EQ(write_text_field(s, "AB", 17), 3u);
  EXPECT_EQ(write_counted_text(s, "xyz"), 5u);
  EXPECT_EQ(write_zero_bytes(s, 3), 1);
  uint16_t written = crc_finish();
  stream_close(s);
  std::string bytes = fileBytes(path);
  ASSERT_EQ(bytes, std::string("\x1E" "AB" "\x03\x00" "xyz" "\0\0\0", 11));
  // Running the file's bytes through crc16_continue in one go must give the same value as the
  // separate writes, so no byte may reach the file without being counted.
  EXPECT_EQ(written, crc16_continue(crc16_start_value(), bytes.data(), bytes.size()));

  s = stream_open(path.c_str(), "rb");
  crc_start();
  char field[17];
  char* text = nullptr;
  EXPECT_EQ(read_text_field(s, field, sizeof field), 3u);
  EXPECT_EQ(read_counted_text(30, s, &text), 5u);
  EXPECT_STREQ(field, "AB");
  EXPECT_STREQ(text, "xyz");
  mem_free(text);
  char zeros[3];
  // The zeros must be read through the check value too; leaving them out would cover just 8 of the
  // 11 bytes and the values would differ.
  crc_read(zeros, 1, 3, s);
  EXPECT_EQ(crc_finish(), written);
  stream_close(s);
}

// A counted text stores a 16-bit length and the bytes, but no code page, so the reader is told the
// source page as an argument.
TEST_F(CodePageTest, CountedTexts) {
  std::string path = tempPath("counted.bin");
  Stream* s = stream_open(path.c_str(), "w+b");
  EXPECT_EQ(write_counted_text_plain(s, ""), 2u);
  EXPECT_EQ(write_counted_text_plain(s, "\x82\xA0"), 4u);
  EXPECT_EQ(write_zero_bytes_plain(s, 130), 1);
  stream_close(s);
  std::string bytes = fileBytes(path);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\x02\0\x82\xA0", 6));
  EXPECT_EQ(bytes.size(), 6u + 130u);
  EXPECT_EQ(bytes.find_first_not_of('\0', 6), std::string::npos);

  s = stream_open(path.c_str(), "rb");
  char* text = nullptr;
  // An empty text still comes back as a terminated string for the caller to release, unlike a
  // failed read, which gives 0 and a null pointer.
  EXPECT_EQ(read_counted_text_plain(30, s, &text), 2u);
  EXPECT_STREQ(text, "");
  mem_free(text);
  EXPECT_EQ(read_counted_text_plain(22, s, &text), 4u);
  EXPECT_STREQ(text, "\\U+3042");
  mem_free(text);
  stream_close(s);

  // A length that promises more bytes than the file holds.
  path = writeTempFile("short.bin", std::string("\x0A\0abc", 5));
  // The length says 10 and three bytes follow. The pointer starts non-null so that the null after
  // the failed read is known to come from the call.
  s = stream_open(path.c_str(), "rb");
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(read_counted_text_plain(30, s, &text), 0u);
  EXPECT_EQ(text, nullptr);
  stream_close(s);
  // A text too long for the 16-bit length.
  std::string huge(70000, 'x');
  s = stream_open(path.c_str(), "wb");
  // 70000 exceeds 65535, the largest value the length can hold.
  EXPECT_EQ(write_counted_text_plain(s, huge.c_str()), 0u);
  expectReports(ReportKind::Assertion, 1);
  stream_close(s);
}

// An escape is judged by the character it names: \U+007C is a bar and needs the flag, \U+0020 is a
// space and is refused, and \M+10041 is a plain A. A bar, where allowed, must have text on both
// sides.
TEST_F(CodePageTest, NameCharacters) {
  struct Case {
    const char* name;
    int allow_bar;
    int valid;
  } cases[] = {{"A$-_1", 0, 1},         {"A B", 0, 0},          {"A|", 0, 0},
               {"A|B", 1, 1},           {"A|B", 0, 0},          {"A|", 1, 0},
               {"|A", 1, 0},            {"", 0, 0},             {"\xC9t\xE9", 0, 1},
               {"\\U+00C9X", 0, 1},     {"\\U+0020", 0, 0},     {"A\\U+007CB", 1, 1},
               {"A\\U+007CB", 0, 0},    {"\\M+182A0", 0, 1},    {"\\M+10041", 0, 1},
               {"\\M+1002E", 0, 0},     {"a\\b", 0, 0},         {"A.B", 0, 0},
               {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0, 1}};  // 32 characters: no short field
  for (const Case& c : cases)
    EXPECT_EQ(check_name_characters(c.name, c.allow_bar), c.valid) << c.name << " flag " << c.allow_bar;
  EXPECT_EQ(check_name_characters(nullptr, 1), 0);
  // The name field holds 248 characters; a 249th does not fit.
  const std::string longest(248, 'N');
  EXPECT_EQ(check_name_characters(longest.c_str(), 0), 1);
  EXPECT_EQ(check_name_characters((longest + "N").c_str(), 0), 0);
  // The bar counts towards the limit: 1 + 1 + 246 makes 248.
  EXPECT_EQ(check_name_characters(("A|" + std::string(246, 'B')).c_str(), 1), 1);
}

TEST_F(CodePageTest, TwoByteNamesAndTheVariantThatRefusesThem) {
  g_drawing_code_page = 22;
  EXPECT_EQ(check_name_characters("\x82\xA0" "A", 0), 1);
  EXPECT_EQ(check_name_characters("A\x82", 0), 0) << "a lead byte without its pair";
  // The same name is accepted before this catalogue is loaded and refused after it, with the
  // drawing page unchanged. AB stays valid, which shows that plain names are not affected.
  std::string path = writeTempFile("variant.txt", "0:0\t13807\n");
  ASSERT_EQ(load_message_catalogue(path.c_str()), 0);
  EXPECT_EQ(check_name_characters("\x82\xA0" "A", 0), 0);
  EXPECT_EQ(check_name_characters("AB", 0), 1);
}

TEST_F(CodePageTest, StoredCopiesHaveRoomForEscapes) {
  char* owned = nullptr;
  ASSERT_NE(store_text_copy("abc", owned), nullptr);
  EXPECT_STREQ(owned, "abc");
  // Three characters need 8 * 3 + 1 = 25 bytes, enough for each to become an 8-character escape.
  // The comparison is "at least" because malloc may hand out more than was asked.
  // malloc_usable_size also requires that owned is exactly the pointer malloc returned.
  EXPECT_GE(malloc_usable_size(owned), 25u);
  char* first = owned;
  store_text_copy("xy", owned);
  EXPECT_EQ(owned, first) << "a large enough buffer is kept";
  EXPECT_STREQ(owned, "xy");
  store_text_copy("a longer text", owned);
  EXPECT_GE(malloc_usable_size(owned), 8u * 13 + 1);
  EXPECT_STREQ(owned, "a longer text");
  // The source lies in the buffer being replaced, so it must not be released or overwritten before
  // its text has been taken.
  store_text_copy(owned + 2, owned);  // a text inside the owned buffer itself
  EXPECT_STREQ(owned, "longer text");
  // A null text leaves owned null, so the test has nothing to release at the end.
  EXPECT_EQ(store_text_copy(nullptr, owned), nullptr);
  EXPECT_EQ(owned, nullptr);
}

TEST_F(CodePageTest, UpcasingFollowsTheDrawingCodePage) {
  struct Case {
    int page;
    const char* text;
    const char* result;
  } cases[] = {{30, "abc\xE9", "ABC\xC9"},
               {30, "\xFF", "\x9F"},        // y with diaeresis has its capital in page 30
               {2, "\xFF", "\xFF"},         // but not in page 2
               {30, "\xDF", "\xDF"},        // sharp s has no one-character capital
               {22, "a\x82\x61", "A\x82\x61"},  // the second byte of a pair is not a letter
               {30, "x\\U+00e9", "X\\U+00e9"}};  // escapes are left as they are
  for (const Case& c : cases) {
    g_drawing_code_page = c.page;
    // The text is changed in place, so it needs a writable copy of the literal.
    std::string text = c.text;
    upcase_text(text.data());
    EXPECT_EQ(text, c.result) << c.text << " in " << c.page;
  }
}

TEST_F(CodePageTest, CharacterTableOfTheDrawingCodePage) {
  struct Case {
    int page;
    unsigned char byte;
    uint16_t char_class;
    // Holds the byte itself where the page has no counterpart: 0xFF is a lower-case letter in both
    // pages, but its capital exists in page 30 and not in page 2.
    unsigned char other;
  } cases[] = {{30, 'a', kCharLower, 'A'},    {30, 'Q', kCharUpper, 'q'},    {30, '5', kCharDigit, '5'},
               {30, 0xE9, kCharLower, 0xC9},  {30, 0xFF, kCharLower, 0x9F},  {2, 0xFF, kCharLower, 0xFF},
               {30, '-', 0, '-'},             {22, 0x82, kCharLeadByte, 0x82},
               {10, 0xDD, kCharUpper | kCharKeepsCase, 0xDD},  // capital dotted I of the Turkish page
               {9, 0xE0, kCharCaseless, 0xE0},                 // Hebrew alef
               {0, 'a', kCharLower, 'A'},     {0, 0xE9, 0, 0xE9}};
  for (const Case& c : cases) {
    g_drawing_code_page = c.page;
    // The table is fetched after the page is set, as it belongs to the current page. The index is
    // an unsigned char, so 0xE9 selects entry 233 and not a negative one.
    const CharClassEntry& e = current_char_table()[c.byte];
    EXPECT_EQ(e.char_class, c.char_class) << c.page << " byte " << int(c.byte);
    EXPECT_EQ(e.other_case, c.other) << c.page << " byte " << int(c.byte);
  }
}

// Text without escapes that is valid in the drawing's page passes unchanged. A single escape
// alters the treatment of the rest, so the E9 that was copied before becomes a question mark. Each
// \U+ escape turns into one $, even for a plain A, and an \M+ escape into two, one for each of its
// bytes.
TEST_F(CodePageTest, EscapingForTheLocalCodePage) {
  struct Case {
    int page;
    const char* text;
    const char* result;
    int changed;
  } cases[] = {{30, "plain", "plain", 0},
               {30, "\xE9t\xE9", "\xE9t\xE9", 0},      // valid in the drawing's page: copied
               {30, "a\\U+3042b", "a$b", 1},
               {30, "\\M+182A0!", "$$!", 1},
               {30, "\xE9\\U+0041", "?$", 1},          // page 1 cannot show the letter
               {22, "\x82\xA0\\U+0041", "?$", 1}};
  for (const Case& c : cases) {
    g_drawing_code_page = c.page;
    char out[32];
    EXPECT_EQ(escape_for_local(out, c.text), c.changed) << c.text;
    EXPECT_STREQ(out, c.result) << c.text;
  }
  g_drawing_code_page = 30;
  char out[32];
  // The result is 1 when either the case mapping or the escapes changed something, and 0 for text
  // that was already in its final form.
  EXPECT_EQ(text_to_case_mapped_local(out, "ab\\U+3042"), 1);
  EXPECT_STREQ(out, "AB$");
  EXPECT_EQ(text_to_case_mapped_local(out, "ab\xE9"), 1);
  EXPECT_STREQ(out, "AB\xC9");
  EXPECT_EQ(text_to_case_mapped_local(out, "AB1"), 0);
}

// Here 9 is an ordinary buffer size, 8 characters and the terminator, not the one-byte field that
// write_text_field_plain makes of it. Both a replaced escape and a cut text return 1.
TEST_F(CodePageTest, CopyingToAField) {
  char field[9];
  EXPECT_EQ(copy_to_text_field(field, "ab", sizeof field), 0);
  EXPECT_STREQ(field, "ab");
  EXPECT_EQ(copy_to_text_field(field, "a\\U+3042", sizeof field), 1);
  EXPECT_STREQ(field, "a$");
  EXPECT_EQ(copy_to_text_field(field, "abcdefghijkl", sizeof field), 1);
  EXPECT_STREQ(field, "abcdefgh") << "never more than the field holds";
}

TEST_F(CodePageTest, SpecialCharactersBecomePercentCodes) {
  struct Case {
    const char* text;
    const char* result;
    int replaced;
  } cases[] = {{"90\xB0", "90%%d", 1},           {"\xB1" "5", "%%p5", 1},  {"\\U+2205" "10", "%%c10", 1},
               {"\\U+00B0", "%%d", 1},          {"\\U+0041", "\\U+0041", 0}, {"\\M+182A0", "\\M+182A0", 0},
               {"plain", "plain", 0}};
  for (const Case& c : cases) {
    char out[32];
    EXPECT_EQ(text_to_escaped_form(out, sizeof out, c.text), c.replaced) << c.text;
    EXPECT_STREQ(out, c.result) << c.text;
  }
  char small[5];
  // One code takes 3 characters and a terminator; a second would need 7 bytes in all, and there
  // are 5.
  EXPECT_EQ(text_to_escaped_form(small, sizeof small, "\xB0\xB0"), 1);
  EXPECT_STREQ(small, "%%d") << "a code that does not fit is left out whole";
}

TEST_F(CodePageTest, CodePageNumbersDigitsAndAvailability) {
  EXPECT_EQ(code_page_handle(0), nullptr);
  EXPECT_EQ(code_page_handle(33), nullptr);
  expectReports(ReportKind::Assertion, 2);
  struct Case {
    // Either an escape digit or a page number: '1' gives page 22, while 7 and 32 come back as
    // themselves. Anything that is neither gives 0.
    int character;
    int page;
  } digits[] = {{'0', 1}, {'1', 22}, {'2', 24}, {'3', 25}, {'4', 26}, {'5', 31}, {'6', 0}, {7, 7}, {32, 0x20}, {'A', 0}};
  for (const Case& c : digits) EXPECT_EQ(code_page_from_digit(c.character), c.page) << c.character;
  for (int page = 1; page <= kMaxCodePage; ++page) {
    int marker = code_page_marker(page);
    // A page without an escape digit is marked by '?', which has no way back to a page number.
    if (marker != '?') {
      EXPECT_EQ(code_page_from_digit(marker), page);
    }
  }
  EXPECT_EQ(code_page_is_available(22), 1) << "pages with an escape digit always are";
  // This must be asked before code_page_handle(6), because opening the page is what makes it
  // available. It also shows that code_page_marker in the loop above opens nothing.
  EXPECT_EQ(code_page_is_available(6), 0);
  ASSERT_NE(code_page_handle(6), nullptr);
  EXPECT_EQ(code_page_is_available(6), 1);
  EXPECT_EQ(code_page_is_available(33), 0);
  struct Lead {
    int page, byte, lead;
  } leads[] = {{22, 0x82, 1}, {22, 0x41, 0}, {24, 0xA4, 1}, {30, 0x82, 0}, {2, 0xE9, 0}, {31, 0xB0, 1}};
  // The answer depends on the page passed in; the drawing page stays at 30 throughout.
  for (const Lead& l : leads) EXPECT_EQ(is_lead_byte_in(l.page, l.byte), l.lead) << l.page << " " << l.byte;
}

TEST_F(CodePageTest, HexDigits) {
  EXPECT_EQ(hex_digit(0), '0');
  EXPECT_EQ(hex_digit(9), '9');
  EXPECT_EQ(hex_digit(10), 'A');
  EXPECT_EQ(hex_digit(15), 'F');
  EXPECT_THROW(hex_digit(16), testing::FatalErrorThrown);
  EXPECT_THROW(hex_digit(-1), testing::FatalErrorThrown);
  expectReports(ReportKind::Fatal, 2);
}

TEST_F(CodePageTest, CharactersForTheOutputCodePage) {
  initUnder("de_DE.ISO-8859-5");  // a running system other than the output page
  // Set after initUnder, which would otherwise replace it with the page of the locale.
  g_drawing_code_page = 22;
  char text[] = "\x82\xA0x";
  // The character is replaced in the text as well: two bytes shrink to one question mark and x
  // moves up behind it.
  EXPECT_EQ(local_char_of(text), '?');
  EXPECT_STREQ(text, "?x");
  char plain[] = "Q";
  EXPECT_EQ(local_char_of(plain), 'Q');
  g_drawing_code_page = 2;
  char latin[] = "\xE9";
  EXPECT_EQ(local_char_of(latin), 0xE9);
  // A running system on the output page returns every character as it is.
  initUnder("en_US.CP1252");
  g_drawing_code_page = 22;
  char same[] = "\x82\xA0";
  // The result is the byte as an unsigned value, 130, and the text's second byte is not looked at
  // as part of a pair.
  EXPECT_EQ(local_char_of(same), 0x82);

  // Covers a character the output page has, one it lacks, and an escape cut short, which stays as
  // ordinary text.
  char escaped[] = "a\\U+00E9b\\U+3042\\U+0";
  escapes_to_output_code_page(escaped);
  EXPECT_STREQ(escaped, "a\xE9" "b?\\U+0");
}

}  // namespace
}  // namespace tracery
