// Definition files: the pattern rules, the reader's handling of damaged lines, loading into the
// linetype table and the rewrite that never touches the original before the copy is complete.
#include "tables/linetype_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/shape_font_file.h"
#include "bridge/table_records.h"
#include "core/message_text.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "platform/path_services.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

std::string message(int id) { return lookup_message(kLinetypeMessageGroup, id); }

class LinetypeFileTest : public testing::DrawingTest {
 protected:
  void TearDown() override {
    close_linetype_file();
    DrawingTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Parses the one definition of a file holding the header and the pattern text.
  int parse(const std::string& pattern) {
    const std::string path = write("one.ltp", "*T,test\n" + pattern + "\n");
    EXPECT_EQ(open_linetype_file(kLinetypeOpenSilent, path.c_str()), 0);
    EXPECT_EQ(find_next_linetype_definition("T", 0, 1), 1);
    const int ok = parse_linetype_definition();
    close_linetype_file();
    return ok;
  }
};

struct PatternCase {
  const char* pattern;
  int ok;
  int error_id;       // the message expected as the error, 0 for none
  const char* arg;    // its argument, when formatted
  int count;
  double total;
};

TEST_F(LinetypeFileTest, PatternLinesAreAcceptedOrRefusedWithTheirMessage) {
  const PatternCase cases[] = {
      {"A,0,0,0.5,-0.25", 0, 42, nullptr, 0, 0},
      {"A,0,-0.25,0,-0.25", 1, 0, nullptr, 4, 0.5},
      {"A,-0.5,0.5", 0, 44, nullptr, 0, 0},
      {"A,0.5", 0, 43, "12", 0, 0},
      {"A,1,-1,1,-1,1,-1,1,-1,1,-1,1,-1,1", 0, 47, "12", 0, 0},
      {"A,1,-1,1,-1,1,-1,1,-1,1,-1,1,-1", 1, 0, nullptr, 12, 12.0},
      {"A,[\"x\",STANDARD],0.5", 0, 48, nullptr, 0, 0},
      {"A,0.5,-0.25,0,-0.25", 1, 0, nullptr, 4, 1.0},
      {"a,0.5,-0.25", 1, 0, nullptr, 2, 0.75},
      {"B,0.5,-0.25", 0, 37, nullptr, 0, 0},
      {"A,0.5,x", 0, 45, nullptr, 0, 0},
      {"A,0.5 x,-1", 0, 46, nullptr, 0, 0},
      {"A,0.5,-0.25,", 0, 38, nullptr, 0, 0},
  };
  for (const PatternCase& c : cases) {
    printed_text().clear();
    EXPECT_EQ(parse(c.pattern), c.ok) << c.pattern << "\n" << printed_text();
    if (c.error_id) {
      const std::string expected = c.arg ? format_message_text(kLinetypeMessageGroup, c.error_id, {c.arg})
                                         : message(c.error_id);
      EXPECT_EQ(g_linetype_error, expected) << c.pattern;
      // The failure names the definition and where it is, then the error.
      EXPECT_NE(printed_text().find("Bad definition of T at line 1"), std::string::npos) << printed_text();
      EXPECT_NE(printed_text().find(expected), std::string::npos) << printed_text();
    } else {
      EXPECT_EQ(g_linetype_record.dashCount, c.count) << c.pattern;
      EXPECT_DOUBLE_EQ(g_linetype_record.patternLength, c.total) << c.pattern;
      EXPECT_STREQ(g_linetype_record.name, "T");
      EXPECT_STREQ(g_linetype_record.description, "test");
    }
  }
}

TEST_F(LinetypeFileTest, AContinuedPatternAndCommentsAreRead) {
  const std::string path = write("cont.ltp",
                                 ";; leading comment\n*FIRST\nA,1,-1\n; between\n*Second , two parts ; note\n"
                                 "A,0.5,-0.25,   ; continued\n\n  0.25,-0.25\n");
  ASSERT_EQ(open_linetype_file(kLinetypeOpenSilent, path.c_str()), 0);
  // A header without a comma has an empty description; names are upper-cased.
  ASSERT_EQ(find_next_linetype_definition("FIRST", 0, 1), 1);
  ASSERT_EQ(parse_linetype_definition(), 1);
  EXPECT_STREQ(g_linetype_record.description, "");
  ASSERT_EQ(find_next_linetype_definition("second", 0, 1), 1);
  ASSERT_EQ(parse_linetype_definition(), 1);
  EXPECT_STREQ(g_linetype_record.name, "SECOND");
  EXPECT_STREQ(g_linetype_record.description, "two parts");
  EXPECT_EQ(g_linetype_record.dashCount, 4);
  EXPECT_DOUBLE_EQ(g_linetype_record.dashLengths[2], 0.25);
  // A wildcard list finds both in file order; an unknown name finds nothing.
  ASSERT_EQ(find_next_linetype_definition("F*,S*", 1, 1), 1);
  EXPECT_STREQ(g_linetype_line, "FIRST");
  ASSERT_EQ(find_next_linetype_definition("F*,S*", 1, 0), 1);
  EXPECT_STREQ(g_linetype_line, "SECOND");
  EXPECT_EQ(find_next_linetype_definition("F*,S*", 1, 0), 0);
  EXPECT_EQ(find_next_linetype_definition("THIRD", 0, 1), 0);
}

TEST_F(LinetypeFileTest, DamagedLinesAreReportedAndSkipped) {
  const std::string long_line(400, 'x');
  const std::string path = write("bad.ltp", "*" + long_line + "\n*BAD NAME,x\nA,1,-1\n*GOOD,ok\nA,1,-1\n");
  ASSERT_EQ(open_linetype_file(kLinetypeOpenSilent, path.c_str()), 0);
  ASSERT_EQ(find_next_linetype_definition("*", 1, 1), 1);
  // The long line and the bad name were passed over with their messages; the good one is found.
  EXPECT_STREQ(g_linetype_line, "GOOD");
  EXPECT_NE(printed_text().find("Line 1 of"), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("longer than 280"), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("Line 2 of"), std::string::npos) << printed_text();
  EXPECT_EQ(parse_linetype_definition(), 1);
  // In dialog mode nothing is printed.
  printed_text().clear();
  g_linetype_dialog_mode = 1;
  ASSERT_EQ(find_next_linetype_definition("*", 1, 1), 1);
  EXPECT_EQ(printed_text(), "");
}

TEST_F(LinetypeFileTest, TextElementsFillThePoolAndAFullPoolIsRefused) {
  // A text style and a shape-file entry of the name a text element may not take.
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  CoreTextStyleRecord style;
  if (find_table_record(styles, "STANDARD", &style) < 0) {
    g_text_style_record = CoreTextStyleRecord{};
    std::strcpy(g_text_style_record.name, "STANDARD");
    ASSERT_EQ(put_text_style_record(table_record_count(styles)), StatusOk);
  }
  g_text_style_record = CoreTextStyleRecord{};
  std::strcpy(g_text_style_record.name, "SHAPES");
  g_text_style_record.flags = 1;
  ASSERT_EQ(put_text_style_record(table_record_count(styles)), StatusOk);
  EXPECT_EQ(parse("A,0.5,[\"GAS\",STANDARD,S=0.1,R=90,X=-0.1,Y=0.05],-0.5"), 1) << printed_text();
  EXPECT_EQ(g_linetype_record.dashCount, 2);
  const CoreDashElement& e = g_linetype_record.elements[0];
  EXPECT_EQ(e.flags, 0x03);
  EXPECT_STREQ(g_linetype_record.textArea + e.shapeNumber, "GAS");
  EXPECT_DOUBLE_EQ(e.scale, 0.1);
  EXPECT_NEAR(e.rotation, M_PI / 2, 1e-12);
  EXPECT_DOUBLE_EQ(e.xOffset, -0.1);
  EXPECT_DOUBLE_EQ(e.yOffset, 0.05);

  const struct {
    std::string pattern;
    int error_id;
  } bad[] = {
      {"A,0.5,[\"GAS,STANDARD],-0.5", 50},
      {"A,0.5,[\"GAS\" STANDARD],-0.5", 54},
      {"A,0.5,[\"GAS\",STANDARD,Q=1],-0.5", 86},
      {"A,0.5,[\"GAS\",STANDARD,S 1],-0.5", 77},
      {"A,0.5,[\"GAS\",STANDARD,S=],-0.5", 76},
      {"A,0.5,[\"GAS\",STANDARD", 56},
      // Texts of 127 and 128 characters need 257 bytes of the 256 of the pool.
      {"A,0.5,[\"" + std::string(127, 'a') + "\",STANDARD],-0.5,\n[\"" + std::string(128, 'b') + "\",STANDARD]", 53},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(parse(b.pattern), 0) << b.pattern;
    EXPECT_EQ(g_linetype_error, message(b.error_id)) << b.pattern;
  }
  // A style that does not exist fails the definition without an error text.
  // 126 and 127 characters fill the pool exactly.
  EXPECT_EQ(parse("A,0.5,[\"" + std::string(126, 'a') + "\",STANDARD],-0.5,\n[\"" + std::string(127, 'b') +
                  "\",STANDARD]"),
            1)
      << g_linetype_error;
  EXPECT_EQ(std::string(g_linetype_record.textArea + g_linetype_record.elements[1].shapeNumber), std::string(127, 'b'));
  for (const char* missing : {"A,0.5,[\"GAS\",NOSUCHSTYLE],-0.5", "A,0.5,[\"GAS\",SHAPES],-0.5"}) {
    EXPECT_EQ(parse(missing), 0) << missing;
    EXPECT_EQ(g_linetype_error, "") << missing;
  }
}

TEST_F(LinetypeFileTest, AShapeInNoShapeFileIsNamed) {
  EXPECT_EQ(parse("A,0.5,[BOX,shapes.shx],-0.5"), 0);
  EXPECT_NE(printed_text().find(format_message_text(kLinetypeMessageGroup, 89, {"BOX"})), std::string::npos)
      << printed_text();
}

TEST_F(LinetypeFileTest, AShapeElementLoadsItsFileAndTakesTheGlyphByName) {
  // A shape file of three named glyphs, found along the font search path.
  auto named = [](const char* name) {
    std::vector<std::uint8_t> def(name, name + std::strlen(name));
    for (std::uint8_t b : {0, 1, 0x10, 0}) def.push_back(b);
    return def;
  };
  const std::vector<std::uint8_t> bytes =
      build_ordinary_font({{3, named("BOX")}, {4, named("Tri")}, {6, named("ARROW")}}, kFontVersionTagCurrent, "symbols");
  write("symbols.fnt", std::string(bytes.begin(), bytes.end()));
  set_font_search_path(tempDir().c_str());
  const ObjectId* styles = current_table_id(kTableKindTextStyle);
  const int before = table_record_count(styles);

  ASSERT_EQ(parse("A,0.5,[tri,symbols.fnt,S=0.2],-0.5"), 1) << printed_text();
  const CoreDashElement& e = g_linetype_record.elements[0];
  EXPECT_EQ(e.flags & 0x06, 0x04);
  EXPECT_EQ(e.shapeNumber, 4);
  EXPECT_DOUBLE_EQ(e.scale, 0.2);
  // The file became the drawing's shape-file record the element names.
  ASSERT_EQ(table_record_count(styles), before + 1);
  ASSERT_EQ(e.styleIndex, before);
  CoreTextStyleRecord record;
  ASSERT_TRUE(get_table_record(styles, e.styleIndex, &record));
  EXPECT_EQ(record.flags & 1, 1);
  EXPECT_STREQ(record.fontName, "symbols");

  // A second definition of the same file reuses its record; a glyph it lacks is named and refused.
  ASSERT_EQ(parse("A,0.5,[ARROW,symbols],-0.5"), 1) << printed_text();
  EXPECT_EQ(g_linetype_record.elements[0].shapeNumber, 6);
  EXPECT_EQ(g_linetype_record.elements[0].styleIndex, before);
  EXPECT_EQ(table_record_count(styles), before + 1);
  EXPECT_EQ(parse("A,0.5,[CIRCLE,symbols],-0.5"), 0);
  EXPECT_NE(printed_text().find(format_message_text(kLinetypeMessageGroup, 89, {"CIRCLE"})), std::string::npos)
      << printed_text();
}

TEST_F(LinetypeFileTest, LoadAppendsTheDefinitionAndAMissingOneGivesMinusOne) {
  const ObjectId* table = current_table_id(kTableKindLinetype);
  const int before = table_record_count(table);
  const int index = load_linetype("DASHED", g_support_base_name);
  ASSERT_EQ(index, before) << printed_text();
  ASSERT_EQ(get_linetype_record(index), 1);
  EXPECT_STREQ(g_linetype_record.name, "DASHED");
  EXPECT_EQ(g_linetype_record.dashCount, 2);
  EXPECT_DOUBLE_EQ(g_linetype_record.patternLength, 0.75);
  EXPECT_EQ(load_linetype("NO_SUCH_LINETYPE", g_support_base_name), -1);
  EXPECT_EQ(load_linetype("DASHED", (tempDir() + "/missing.ltp").c_str()), -1);
  EXPECT_EQ(table_record_count(table), before + 1);
  EXPECT_EQ(g_linetype_stream, nullptr);
}

TEST_F(LinetypeFileTest, NumbersAreWrittenWithoutTrailingZeros) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"}, {3.0, "3"}, {-0.25, "-0.25"}, {0.0, "0"}, {-0.0, "0"}, {1.125, "1.125"}};
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(format_pattern_number(c.value, out, sizeof out), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(out, c.text);
  }
}

TEST_F(LinetypeFileTest, TheWriterBreaksThePatternLineAfterSixtyFiveColumns) {
  CoreLinetypeRecord r;
  std::strcpy(r.name, "LONG");
  r.alignment = 'A';
  r.dashCount = 12;
  for (int i = 0; i < 12; ++i) r.dashLengths[i] = i % 2 ? -1.123456 : 2.123456;
  const std::string text = linetype_definition_text(r);
  // Header without a description: no comma after the name.
  ASSERT_EQ(text.rfind("*LONG\nA,", 0), 0u) << text;
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_LE(line.size(), 66u + 10u) << line;
  }
  EXPECT_EQ(count, 3) << text;
  // The first pattern line ends with a comma where the break came.
  const size_t second = text.find('\n') + 1;
  const std::string first_pattern = text.substr(second, text.find('\n', second) - second);
  EXPECT_EQ(first_pattern.back(), ',');
  EXPECT_GT(first_pattern.size(), 65u);
  // A short pattern stays on one line.
  r.dashCount = 2;
  std::strcpy(r.description, "two");
  EXPECT_EQ(linetype_definition_text(r), "*LONG,two\nA,2.123456,-1.123456\n");
}

TEST_F(LinetypeFileTest, ReplacingADefinitionCommentsTheOldOneInTheCopy) {
  const std::string original = ";; text-coding utf-8\n*KEEP,kept\nA,1,-1\n*OLD,first\nA,2,-2\n";
  const std::string path = write("rewrite.ltp", original);
  ASSERT_EQ(open_linetype_file(kLinetypeOpenSilent, path.c_str()), 0);
  ASSERT_EQ(find_next_linetype_definition("OLD", 0, 1), 1);
  ASSERT_EQ(comment_out_linetype_definition(), 1);
  // Marking touches nothing on disk.
  EXPECT_EQ(read(path), original);
  CoreLinetypeRecord r;
  std::strcpy(r.name, "OLD");
  std::strcpy(r.description, "second");
  r.alignment = 'A';
  r.dashCount = 2;
  r.dashLengths[0] = 2.5;
  r.dashLengths[1] = -3.0;
  ASSERT_EQ(write_linetype_definition(r), 1);
  const std::string now = read(path);
  EXPECT_NE(now.find(";OLD,first\nA,2,-2\n*OLD,second\nA,2.5,-3\n"), std::string::npos) << now;
  EXPECT_NE(now.find("*KEEP,kept\nA,1,-1\n"), std::string::npos) << now;
  // One code-page line, at the top.
  EXPECT_EQ(now.rfind(";; text-coding", 0), 0u) << now;
  EXPECT_EQ(now.find("text-coding", 5), std::string::npos) << now;
  // The reopened file finds the new definition, and the old one is a comment now.
  ASSERT_EQ(find_next_linetype_definition("OLD", 0, 1), 1);
  ASSERT_EQ(parse_linetype_definition(), 1);
  EXPECT_STREQ(g_linetype_record.description, "second");
  EXPECT_EQ(find_next_linetype_definition("OLD", 0, 0), 0);
  // Without a header there is nothing to comment out.
  g_linetype_header_position = -1;
  EXPECT_EQ(comment_out_linetype_definition(), 0);
}

TEST_F(LinetypeFileTest, AFailedRewriteLeavesTheFileAsItWas) {
  const std::string original = "*KEEP,kept\nA,1,-1\n";
  const std::string path = write("file.ltp", original);
  CoreLinetypeRecord r;
  std::strcpy(r.name, "NEW");
  r.dashCount = 2;
  r.dashLengths[0] = 1;
  r.dashLengths[1] = -1;
  // A failing write of the copy, a failing rename and a failing creation of the copy.
  for (int kind : {kFileCallWrite, kFileCallRename, kFileCallOpen}) {
    ASSERT_EQ(open_linetype_file(kLinetypeOpenSilent, path.c_str()), 0);
    ASSERT_EQ(find_next_linetype_definition("KEEP", 0, 1), 1);
    set_file_call_fault(kind, 1, EIO);
    EXPECT_EQ(write_linetype_definition(r), 0) << kind;
    set_file_call_fault(kind, 0, 0);
    EXPECT_EQ(read(path), original) << kind;
    EXPECT_EQ(g_linetype_header_position, -1) << kind;
    close_linetype_file();
  }
  // Without a fault the same write succeeds.
  ASSERT_EQ(open_linetype_file(kLinetypeOpenSilent, path.c_str()), 0);
  EXPECT_EQ(write_linetype_definition(r), 1);
  EXPECT_EQ(read(path), ";; text-coding utf-8\n" + original + "*NEW\nA,1,-1\n");
}

}  // namespace
}  // namespace tracery
