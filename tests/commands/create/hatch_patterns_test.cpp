/*
 * Checks the path from pattern text to line families: finding a header by name, reading its data
 * lines, parsing what a user types for a pattern, and scaling and turning the families that
 * result. Most cases sit in tables, with text or an answer on one side and the expected values or
 * refusal on the other. The fixture's read helper feeds text through an in-memory stream, so only
 * the tests that use the standard pattern file depend on its contents. Angles are degrees in
 * pattern text and radians in the families.
 */
#include "commands/create/hatch_patterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/file_streams.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class HatchPatternTest : public TraceryTest {
 protected:
  // The base set-up runs first, and the messages are loaded on top of it.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
  }
  // Reads pattern P from the text: 1 with the families, else 0 with the error.
  int read(const std::string& text, std::vector<PatternLineFamily>* families, PatternFileError* error,
           const char* name = "P") {
    PatternFile file;
    Stream* stream = stream_over_bytes(text.data(), text.size());
    // A header that is not found gives -1, apart from the 0 of a pattern that is found but
    // refused. In that case the families and the error are not touched here.
    if (find_pattern_in_stream(&file, stream, name, 0) != 1) return -1;
    return read_pattern_families(&file, families, error);
  }
};

constexpr double kDeg = 3.14159265358979323846 / 180.0;

struct FileCase {
  const char* what;
  std::string text;
  int ok;
  int message;      // when refused
  int line_number;  // of the refusal
  int families;     // when accepted
  int dashes;       // of the first family
};

const std::vector<FileCase> kFileCases = {
    {"plain family", "*P\n0,0,0,0,1\n", 1, 0, 0, 1, 0},
    {"comment and blank lines are skipped", ";; notes\n\n*P ; the pattern\n; a comment\n0, 0,0, 0,1 ; lines\n\n", 1, 0, 0,
     1, 0},
    {"header with a description", "*p,Some lines\n45,0,0,0,0.5\n90,0,0,0,0.5\n", 1, 0, 0, 2, 0},
    {"six dashes are the most", "*P\n0,0,0,0,1,1,-1,1,-1,1,-1\n", 1, 0, 0, 1, 6},
    {"a trailing comma continues on the next line", "*P\n0,0,0,\n0,1,0.5,\n-0.25\n", 1, 0, 0, 1, 2},
    {"one dash", "*P\n0,0,0,0,1,0.5\n", 1, 0, 0, 1, 1},
    {"the next header ends the pattern", "*P\n0,0,0,0,1\n*Q\n0,0,0,0,2\n", 1, 0, 0, 1, 0},
    {"seven dashes", "*P\n0,0,0,0,1,1,-1,1,-1,1,-1,1\n", 0, 15, 2, 0, 0},
    {"fewer than five values", "*P\n0,0,0,1\n", 0, 14, 2, 0, 0},
    {"a bad field among the values", "*P\n0,0,x,0,1\n", 0, 14, 2, 0, 0},
    {"a header without data", "*P\n*Q\n0,0,0,0,1\n", 0, 16, 1, 0, 0},
    {"a header at the end of the file", "*P\n", 0, 16, 1, 0, 0},
    {"dashes adding up to nothing", "*P\n0,0,0,0,1,0,0\n", 0, 28, 2, 0, 0},
    {"lines that do not step across", "*P\n0,0,0,1,0\n", 0, 29, 2, 0, 0},
    {"an infinite value", "*P\n0,0,0,0,inf\n", 0, 14, 2, 0, 0},
    {"an over-long line is no data", "*P\n0,0,0,0,1," + std::string(90, '1') + "\n", 0, 14, 2, 0, 0},
};

TEST_F(HatchPatternTest, PatternFileLinesAreReadOrRefusedWithTheLineNamed) {
  for (const FileCase& c : kFileCases) {
    std::vector<PatternLineFamily> families;
    PatternFileError error;
    const int got = read(c.text, &families, &error);
    EXPECT_EQ(got, c.ok) << c.what;
    if (c.ok == 1) {
      // The size is asserted, not just expected, because the next line reads the first family.
      ASSERT_EQ(families.size(), static_cast<size_t>(c.families)) << c.what;
      EXPECT_EQ(families[0].dash_count, c.dashes) << c.what;
      EXPECT_EQ(error.message, 0) << c.what;
    } else {
      EXPECT_EQ(error.message, c.message) << c.what;
      EXPECT_EQ(error.line_number, c.line_number) << c.what;
    }
  }
}

TEST_F(HatchPatternTest, ACommaContinuedLineGivesTheDashesOfBothLines) {
  std::vector<PatternLineFamily> families;
  PatternFileError error;
  // The three lines join to 0,0,0,0,1,0.5,-0.25: five values and two dashes.
  ASSERT_EQ(read("*P\n0,0,0,\n0,1,0.5,\n-0.25\n", &families, &error), 1);
  ASSERT_EQ(families.size(), 1u);
  EXPECT_DOUBLE_EQ(families[0].offset_y, 1.0);
  EXPECT_DOUBLE_EQ(families[0].dashes[0], 0.5);
  EXPECT_DOUBLE_EQ(families[0].dashes[1], -0.25);
}

TEST_F(HatchPatternTest, TheOffsetAlongAndAcrossTheLineIsTurnedWithTheLine) {
  std::vector<PatternLineFamily> families;
  PatternFileError error;
  // At 90 degrees the offset (0.5, 1) turns to x = 0.5 * 0 - 1 * 1 = -1 and y = 0.5 * 1 + 1 * 0 =
  // 0.5. The origin (1, 2) is taken as written and is not turned.
  ASSERT_EQ(read("*P\n90, 1,2, 0.5,1\n", &families, &error), 1);
  const PatternLineFamily& f = families[0];
  EXPECT_NEAR(f.angle, 90 * kDeg, 1e-12);
  EXPECT_DOUBLE_EQ(f.origin_x, 1.0);
  EXPECT_DOUBLE_EQ(f.origin_y, 2.0);
  // Along the line is up, across it is to the left.
  EXPECT_NEAR(f.offset_x, -1.0, 1e-12);
  EXPECT_NEAR(f.offset_y, 0.5, 1e-12);
}

TEST_F(HatchPatternTest, ANamedPatternIsFoundAsAHeaderOnlyByItsWholeName) {
  const std::string text = "*PLAIN,plain\n0,0,0,0,1\n*PLAINER\n0,0,0,0,2\n";
  std::vector<PatternLineFamily> families;
  PatternFileError error;
  ASSERT_EQ(read(text, &families, &error, "PLAINER"), 1);
  // The offset tells the two patterns apart: 1 belongs to PLAIN and 2 to PLAINER.
  EXPECT_DOUBLE_EQ(families[0].offset_y, 2.0);
  EXPECT_EQ(read(text, &families, &error, "PLAI"), -1);
}

TEST_F(HatchPatternTest, TheShippedPatternsAllRead) {
  std::vector<PatternHeader> headers;
  ASSERT_EQ(read_pattern_headers(kStandardPatternFile, &headers), 1);
  // Without a lower bound, an empty header list would let the loop pass without checking anything.
  ASSERT_GE(headers.size(), 5u);
  for (const PatternHeader& h : headers) {
    std::vector<PatternLineFamily> families;
    EXPECT_EQ(load_named_pattern(h.name.c_str(), &families), 1) << h.name;
    EXPECT_FALSE(families.empty()) << h.name;
  }
}

struct SpecCase {
  const char* text;
  int result;
  int exploded, user, style;
  const char* name;
};

const SpecCase kSpecCases[] = {
    {"lines", 0, 0, 0, 0, "LINES"},
    {"*lines", 0, 1, 0, 0, "LINES"},
    {"_*Lines,o", 0, 1, 0, 1, "LINES"},
    {"grid,I", 0, 0, 0, 2, "GRID"},
    {"grid,normal", 0, 0, 0, 0, "GRID"},
    {"u", 0, 0, 1, 0, "U"},
    {"U,O", 0, 0, 1, 1, "U"},
    {"UU", 0, 0, 0, 0, "UU"},
    {"grid,sideways", -1, 0, 0, 0, "GRID"},
    {"grid,", -1, 0, 0, 0, "GRID"},
    {"*", -1, 1, 0, 0, ""},
};

TEST_F(HatchPatternTest, PatternAnswersGiveNameStarAndStyle) {
  for (const SpecCase& c : kSpecCases) {
    PatternAnswer spec;
    EXPECT_EQ(parse_pattern_answer(c.text, &spec), c.result) << c.text;
    EXPECT_STREQ(spec.name, c.name) << c.text;
    EXPECT_EQ(spec.exploded, c.exploded) << c.text;
    // A refused answer still fills in the name and the star, but its user flag and style are not
    // compared.
    if (c.result == 0) {
      EXPECT_EQ(spec.user_defined, c.user) << c.text;
      EXPECT_EQ(spec.style, c.style) << c.text;
    }
  }
  EXPECT_EQ(hatch_style_of_name("grid,o"), 1);
  EXPECT_EQ(hatch_style_of_name("grid"), 0);
  // The result is 1 for a user defined pattern, 0 for a named pattern that exists, and -1 for a
  // null name, an unknown name or a bad style.
  EXPECT_EQ(classify_pattern_name(nullptr), -1);
  EXPECT_EQ(classify_pattern_name("u,i"), 1);
  EXPECT_EQ(classify_pattern_name("grid"), 0);
  EXPECT_EQ(classify_pattern_name("grid,sideways"), -1);
  EXPECT_EQ(classify_pattern_name("nosuchpattern"), -1);
}

TEST_F(HatchPatternTest, OnlyABareShortBaseNameNamesAPatternFileOfItsOwn) {
  // The last two names have 32 and 31 characters, which puts the limit at 31. Separators and dots
  // are refused because the name becomes part of a file name and must not lead to another
  // directory.
  struct {
    const char* name;
    int allowed;
  } cases[] = {{"BRICK", 1},        {"MY_PATTERN-2", 1}, {"", 0},
               {"../etc/passwd", 0}, {"a/b", 0},          {"..", 0},
               {"A2345678901234567890123456789012", 0},  {"A234567890123456789012345678901", 1}};
  for (const auto& c : cases) EXPECT_EQ(pattern_file_name_allowed(c.name), c.allowed) << c.name;
}

TEST_F(HatchPatternTest, ScaleAngleAndOriginApplyToEveryFamily) {
  std::vector<PatternLineFamily> families(1);
  families[0].angle = 0.0;
  families[0].origin_x = 1.0;
  families[0].offset_y = 0.5;
  families[0].dash_count = 2;
  families[0].dashes[0] = 1.0;
  families[0].dashes[1] = -0.5;
  // The origin (1, 0) is scaled to (2, 0), turned to (0, 2) and moved by (10, 20) to (10, 22). The
  // offset (0, 0.5) becomes (0, 1) and then (-1, 0); it is a step between lines, so the move does
  // not apply to it. Dashes are scaled and keep their sign.
  scale_and_turn_families(&families, 2.0, 90 * kDeg, 10.0, 20.0);
  const PatternLineFamily& f = families[0];
  EXPECT_NEAR(f.angle, 90 * kDeg, 1e-12);
  EXPECT_NEAR(f.origin_x, 10.0, 1e-12);
  EXPECT_NEAR(f.origin_y, 22.0, 1e-12);
  EXPECT_NEAR(f.offset_x, -1.0, 1e-12);
  EXPECT_NEAR(f.offset_y, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(f.dashes[0], 2.0);
  EXPECT_DOUBLE_EQ(f.dashes[1], -1.0);
}

TEST_F(HatchPatternTest, AUserDefinedPatternIsOneOrTwoContinuousFamiliesSpacingApart) {
  std::vector<PatternLineFamily> one = user_defined_families(0.0, 2.0, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].dash_count, 0);
  EXPECT_NEAR(one[0].offset_x, 0.0, 1e-12);
  EXPECT_NEAR(one[0].offset_y, 2.0, 1e-12);
  std::vector<PatternLineFamily> two = user_defined_families(30 * kDeg, 1.0, 1);
  ASSERT_EQ(two.size(), 2u);
  // The second family is at right angles to the first, 30 + 90 = 120 degrees.
  EXPECT_NEAR(two[1].angle, 120 * kDeg, 1e-12);
  // The length of the offset is checked instead of its parts, since the spacing must be the same
  // whichever way the lines run.
  EXPECT_NEAR(std::hypot(two[1].offset_x, two[1].offset_y), 1.0, 1e-12);
}

}  // namespace
}  // namespace tracery
