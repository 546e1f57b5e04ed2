/*
 * Checks how the prologue text is located, cut into sections and searched for the page font that
 * stands for a drawing font. The look-ups take the text as a string, so most cases use small
 * made-up texts, while the shipped file is read for the real font map. The search for the file
 * depends on TRACERY_DATA_DIR, which the fixture clears after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/page_description_export.h"
#include "output/page_description_prologue.h"
#include "support/page_render.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class PagePrologue : public testing::TraceryTest {
 protected:
  void TearDown() override {
    // The environment belongs to the whole process, so a value left behind would send later tests
    // to a temporary directory. Doing it here also covers a test that a failed ASSERT ends early.
    unsetenv("TRACERY_DATA_DIR");
    TraceryTest::TearDown();
  }
};

TEST_F(PagePrologue, TheShippedFontMapNamesThePageFonts) {
  const std::string shipped = testing::file_text(testing::source_path("data/support/tracery.pro"));
  // The look-up drops directories with either kind of slash, the extension and trailing
  // underscores, so romans__ is sought as romans. A name of underscores alone leaves nothing to
  // seek and is not found.
  const struct { const char* file; int found; const char* name; bool never_reencode; } kCases[] = {
      {"txt", 1, "Helvetica", false},
      {"/usr/share/fonts/Plain.fnt", 1, "Helvetica", false},
      {"romans__", 1, "Times-Roman", false},
      {"C:\\fonts\\italic.pfb", 1, "Times-Italic", false},
      {"symbol", 1, "Symbol", true},
      {"unknown", 0, "", false},
      {"", 0, "", false},
      {"___", 0, "", false},
  };
  for (const auto& c : kCases) {
    PageFontMapping m;
    EXPECT_EQ(find_page_font_mapping(shipped, c.file, &m), c.found) << c.file;
    // A missing entry has no name or flag to compare.
    if (!c.found) continue;
    EXPECT_EQ(m.name, c.name) << c.file;
    EXPECT_EQ(m.never_reencode, c.never_reencode) << c.file;
  }
}

TEST_F(PagePrologue, SectionsEndAtTheNextHeaderAndLeaveCommentsOut) {
  const std::string text =
      "; head comment\n*first % the first part\nA\n; not copied\nB\r\n*Second;x\nC\n*FIRST\nD";
  std::vector<std::string> lines;
  // Names match without regard to case, and the header's name ends at a blank or a semicolon. The
  // carriage return after B is removed as well.
  ASSERT_EQ(prologue_section_lines(text, "first", &lines), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"A", "B"}));  // the first section of the name only
  lines.clear();
  ASSERT_EQ(prologue_section_lines(text, "SECOND", &lines), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"C"}));
  lines.clear();
  EXPECT_EQ(prologue_section_lines(text, "THIRD", &lines), 0);
  EXPECT_TRUE(lines.empty());
  lines.clear();
  // An empty section exists.
  EXPECT_EQ(prologue_section_lines("*EMPTY\n*NEXT\nx\n", "EMPTY", &lines), 1);
  EXPECT_TRUE(lines.empty());
}

// Damaged or hostile prologue texts: the look-up answers "not found" (the text goes out as
// vectors), never a name the page cannot carry.
TEST_F(PagePrologue, DamagedFontMapsAreRefusedEntryByEntry) {
  // The text is a std::string so that the last case can carry a zero byte; its length is given
  // explicitly because a plain literal would end at that byte.
  const struct { std::string text; int found; const char* name; } kCases[] = {
      {"", 0, ""},
      {"TXT Helvetica\n", 0, ""},                          // no section
      {"*FONTS\nTXT\n", 0, ""},                            // no font name
      {"*FONTS\nTXT Bad/Name\n", 0, ""},                   // a delimiter in the name
      {"*FONTS\nTXT (Name)\n", 0, ""},
      {"*FONTS\nTXT Na\xe9me\n", 0, ""},                   // not printable
      {"*FONTS\nTXT " + std::string(65, 'N') + "\n", 0, ""},  // too long
      {"*FONTS\n; TXT Courier\nTXT Helvetica\n", 1, "Helvetica"},
      {"*FONTS\r\n  txt   Courier ; comment\r\n", 1, "Courier"},
      {"*FONTS\nTXT;Courier\nTXT Helvetica", 1, "Helvetica"},  // ';' ends the first word
      {"*OTHER\nTXT Courier\n*FONTS\n*\nTXT Helvetica\n", 0, ""},  // a bare '*' ends the map
      {std::string("*FONTS\nTXT Cour\0ier\n", 21), 0, ""},
  };
  for (const auto& c : kCases) {
    PageFontMapping m;
    // The same key serves all cases: txt.fnt loses its extension and matches TXT whatever the case
    // of the letters.
    EXPECT_EQ(find_page_font_mapping(c.text, "txt.fnt", &m), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(m.name, c.name) << c.text;
    }
  }
}

TEST_F(PagePrologue, TheFileIsFoundAlongTheSupportPath) {
  std::string text, path;
  ASSERT_EQ(read_prologue_file(&text, &path), 0);
  EXPECT_EQ(path, testing::source_path("data/support/tracery.pro"));
  EXPECT_NE(text.find("*FONTS"), std::string::npos);
  // The data directory comes before the shipped file.
  std::filesystem::create_directories(tempDir() + "/support");
  writeTempFile("support/tracery.pro", "*FONTS\nTXT Courier\n");
  // The last argument 1 replaces a value already set; the support directory and its file are in
  // place before the next search.
  setenv("TRACERY_DATA_DIR", tempDir().c_str(), 1);
  ASSERT_EQ(read_prologue_file(&text, &path), 0);
  EXPECT_EQ(path, tempDir() + "/support/tracery.pro");
  EXPECT_EQ(text, "*FONTS\nTXT Courier\n");
  // One larger than the limit is passed over.
  writeTempFile("support/tracery.pro", std::string(kPrologueFileLimit + 1, ';'));
  // The oversized file does not make the call fail: the search moves on and returns the shipped
  // file, even though the data directory comes first.
  ASSERT_EQ(read_prologue_file(&text, &path), 0);
  EXPECT_EQ(path, testing::source_path("data/support/tracery.pro"));
}

}  // namespace
}  // namespace tracery
