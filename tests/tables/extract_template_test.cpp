// The extraction template read from its bytes: the record layout of the delimited and fixed
// forms, the quote and delimiter lines, and every kind of damaged line refused by its number.
#include "tables/extract_template.h"

#include <gtest/gtest.h>

#include <string>

namespace tracery {
namespace {

TEST(ExtractTemplate, FieldsLayOutTheRecordOfEachForm) {
  const std::string text = "REF_BLOCK C 10 0\nsize n 8 2\nname C 10 0\n";
  ExtractTemplate t;
  ExtractTemplateError e;
  // Delimited: a C field of width 10 takes 13 characters, an N field of width 8 nine.
  ASSERT_EQ(read_extract_template(text, kExtractDelimited, &t, &e), 13 + 9 + 13) << e.text;
  ASSERT_EQ(t.fields.size(), 3u);
  EXPECT_EQ(t.fields[0].predefined, 0);
  EXPECT_EQ(t.fields[1].name, "SIZE");
  EXPECT_EQ(t.fields[1].kind, 'N');
  EXPECT_EQ(t.fields[1].offset, 13);
  EXPECT_EQ(t.fields[1].decimals, 2);
  EXPECT_EQ(t.fields[2].offset, 22);
  EXPECT_EQ(t.fields[2].predefined, -1);
  EXPECT_EQ(read_extract_template(text, kExtractFixedWidth, &t, &e), 28);
  EXPECT_EQ(t.fields[2].offset, 18);
}

TEST(ExtractTemplate, QuoteAndDelimiterLinesSetTheirCharacters) {
  ExtractTemplate t;
  ExtractTemplateError e;
  ASSERT_GT(read_extract_template("SET_DELIMITER   ;rest\nset_quote \"\nTAG C 4 0\r\n", 0, &t, &e), 0) << e.text;
  EXPECT_EQ(t.delimiter, ';');
  EXPECT_EQ(t.quote, '"');
  EXPECT_EQ(t.fields.size(), 1u);
}

TEST(ExtractTemplate, DamagedLinesAreRefusedByTheirNumberAndNothingIsKept) {
  struct Case {
    std::string text;
    int reason;
    int line;
  };
  const Case cases[] = {
      // A predefined number given as text; a tag with a blank; widths and decimals out of range.
      {"TAG C 4 0\nREF_X C 10 0\n", kTemplateBadLine, 2},
      {"MY TAG C 4 0\n", kTemplateBadLine, 1},
      {"TAG C 0 0\n", kTemplateBadLine, 1},
      {"TAG C 257 0\n", kTemplateBadLine, 1},
      {"TAG N 4 5\n", kTemplateBadLine, 1},
      {"TAG X 4 0\n", kTemplateBadLine, 1},
      {"TAG N 4\n", kTemplateBadLine, 1},
      {"TAG N 4 0 9\n", kTemplateBadLine, 1},
      {" C 4 0\n", kTemplateBadLine, 1},
      {"SET_QUOTE\nTAG C 4 0\n", kTemplateBadLine, 1},
      {"SET_QUOTE   \n", kTemplateBadLine, 1},
      // No line break at the end, an empty line, a long line, a NUL byte.
      {"TAG C 4 0\nOTHER C 4 0", kTemplateBadLine, 2},
      {"TAG C 4 0\n\nOTHER C 4 0\n", kTemplateBadLine, 2},
      {"TAG C 4 0\n" + std::string(75, 'A') + " C 4 0\n", kTemplateBadLine, 2},
      {std::string("TAG C 4 0\nOT\0HER C 4 0\n", 24), kTemplateBadLine, 2},
      {"TAG C 4 0\ntag N 4 0\n", kTemplateDuplicate, 2},
      {"REF_X N 4 0\nREF_X N 4 0\n", kTemplateDuplicate, 2},
      // Only predefined fields, or nothing at all.
      {"REF_BLOCK C 10 0\n", kTemplateNoAttribute, 0},
      {"", kTemplateNoAttribute, 0},
  };
  for (const Case& c : cases) {
    ExtractTemplate t;
    ExtractTemplateError e;
    EXPECT_EQ(read_extract_template(c.text, 0, &t, &e), 0) << c.text;
    EXPECT_EQ(e.reason, c.reason) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_TRUE(t.fields.empty()) << c.text;
  }
  // The longest line allowed is taken.
  ExtractTemplate t;
  ExtractTemplateError e;
  EXPECT_GT(read_extract_template(std::string(74, 'A') + " C 4 0\n", 0, &t, &e), 0) << e.text;
}

}  // namespace
}  // namespace tracery
