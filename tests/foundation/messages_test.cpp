#include <string>

#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class MessagesTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_message_state();
    TraceryTest::TearDown();
  }
};

TEST_F(MessagesTest, ShippedCatalogueLoadsCleanly) {
  loadMessages();
  EXPECT_TRUE(messages_available());
  EXPECT_STREQ(lookup_message(1, 1), "Tracery");
  EXPECT_EQ(message_table_variant(), 1);
  EXPECT_EQ(message_char(1, 1), 'T');
}

TEST_F(MessagesTest, EscapesCommentsAndBlankLines) {
  std::string path = writeTempFile("m.txt",
                                   "# comment\n\n7:3\tone\\ttwo\\nthree \\\\ four\r\n"
                                   "7:4\t\n0:0\t12\n");
  ASSERT_EQ(load_message_catalogue(path.c_str()), 0);
  EXPECT_STREQ(lookup_message(7, 3), "one\ttwo\nthree \\ four");
  EXPECT_STREQ(lookup_message(7, 4), "");
  EXPECT_EQ(message_char(7, 4), 0);
  EXPECT_EQ(message_table_variant(), 12);
}

TEST_F(MessagesTest, MissingMessageGivesAPlaceholderNamingIt) {
  loadMessages();
  std::string a = lookup_message(999, 17);
  EXPECT_EQ(a, "[message 999:17]");
  EXPECT_EQ(message_char(999, 17), 0);
}

// Texts asked for again come from the catalogue loaded at the time: a new catalogue's own, the
// placeholder once none is loaded; messages whose keys share the recent-texts slot stay apart.
TEST_F(MessagesTest, TextsAskedForAgainFollowTheCatalogueLoaded) {
  const std::string first = writeTempFile("first.txt", "7:3\tfirst\n7:67\tsame slot\n");
  const std::string second = writeTempFile("second.txt", "7:3\tsecond\n");
  ASSERT_EQ(load_message_catalogue(first.c_str()), 0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_STREQ(lookup_message(7, 3), "first");
    EXPECT_STREQ(lookup_message(7, 67), "same slot");
  }
  ASSERT_EQ(load_message_catalogue(second.c_str()), 0);
  EXPECT_STREQ(lookup_message(7, 3), "second");
  EXPECT_STREQ(lookup_message(7, 67), "[message 7:67]");
  reset_message_state();
  EXPECT_STREQ(lookup_message(7, 3), "[message 7:3]");
}

TEST_F(MessagesTest, MissingFileIsReportedAndLeavesNothingLoaded) {
  EXPECT_EQ(load_message_catalogue(tempPath("absent.txt").c_str()), -1);
  auto reports = expectReports(ReportKind::Formatted, 1);
  EXPECT_NE(reports[0].text.find("absent.txt"), std::string::npos);
  EXPECT_FALSE(messages_available());
  EXPECT_STREQ(lookup_message(1, 1), "[message 1:1]");
}

TEST_F(MessagesTest, MalformedLinesAreReportedWithTheirNumberAndSkipped) {
  struct Case {
    const char* line;
  } bad[] = {{"7:1 no tab"}, {"x:1\ttext"}, {"7\ttext"}, {"7:\ttext"}, {"7:2\tbad \\q escape"},
             {"70000:1\ttoo big a group"}, {"7:5\tgood"}};
  std::string contents = "7:5\tfirst\n";
  for (const Case& c : bad) contents += std::string(c.line) + "\n";
  std::string path = writeTempFile("bad.txt", contents);
  EXPECT_EQ(load_message_catalogue(path.c_str()), 7);
  auto reports = expectReports(ReportKind::Formatted, 7);
  for (size_t i = 0; i < reports.size(); ++i)
    EXPECT_NE(reports[i].text.find("line " + std::to_string(i + 2)), std::string::npos) << reports[i].text;
  EXPECT_STREQ(lookup_message(7, 5), "first");  // a repeated id keeps the first text
}

TEST_F(MessagesTest, ArrayElementsAreKeptApartFromThePlainMessage) {
  std::string path = writeTempFile("a.txt", "65:1\tplain\n65:1[1]\tLINE\n65:1[2]\tPOINT\n65:2[1]\tother\n");
  ASSERT_EQ(load_message_catalogue(path.c_str()), 0);
  EXPECT_STREQ(lookup_message(65, 1), "plain");
  EXPECT_STREQ(lookup_message_element(65, 1, 1), "LINE");
  EXPECT_STREQ(lookup_message_element(65, 1, 2), "POINT");
  EXPECT_STREQ(lookup_message_element(65, 2, 1), "other");
  EXPECT_EQ(lookup_message_element(65, 1, 3), nullptr);
  EXPECT_EQ(lookup_message_element(65, 1, 0), nullptr);
  EXPECT_EQ(lookup_message_element(65, 3, 1), nullptr);
}

TEST_F(MessagesTest, MalformedArrayElementsAreReportedAndSkipped) {
  const char* bad[] = {"65:1[0]\tzero index", "65:1[\tno index", "65:1[2\tunclosed", "65:1[x]\tletter",
                       "65:1[70000]\ttoo big", "65:1[1]\trepeated"};
  std::string contents = "65:1[1]\tfirst\n";
  for (const char* line : bad) contents += std::string(line) + "\n";
  std::string path = writeTempFile("bad.txt", contents);
  EXPECT_EQ(load_message_catalogue(path.c_str()), 6);
  expectReports(ReportKind::Formatted, 6);
  EXPECT_STREQ(lookup_message_element(65, 1, 1), "first");
  EXPECT_EQ(lookup_message_element(65, 1, 2), nullptr);
}

TEST_F(MessagesTest, CodePageNamesGiveTheNumberedCodePages) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {{"ANSI_1252", 30}, {"dos437", 11}, {"ISO8859-2", 3}, {"cp1252", 30},
               {"KLINGON", -1},   {"", -1},       {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(code_page_from_name(c.name), c.number) << (c.name ? c.name : "null");
}

TEST_F(MessagesTest, OnlyCatalogueFormatsWithTheOneExpectedConversionServe) {
  struct Case {
    const char* format;
    char conversion;
    int usable;
  } cases[] = {{"status %d", 'd', 1}, {"100%% done: %d", 'd', 1}, {"%d of %d", 'd', 0},
               {"no conversion", 'd', 0}, {"%s", 'd', 0},       {"%n", 'd', 0},
               {"%5d", 'd', 0},           {"version %s", 's', 1}, {"trailing %", 'd', 0},
               {nullptr, 'd', 0}};
  for (const Case& c : cases)
    EXPECT_EQ(format_has_one_conversion(c.format, c.conversion), c.usable) << (c.format ? c.format : "null");
}

}  // namespace
}  // namespace tracery
