#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_services.h"
#include "support/entity_listing_run.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// One session on a named drawing that meets the prompts of object snap, a command whose entity
// is not built yet, the save-as and plot file questions and a whole-number question with
// keywords: each reads as the program prints it.
class SessionPromptsRun : public TraceryTest {};

TEST_F(SessionPromptsRun, PromptsAndAnswersReadAsPrinted) {
  const std::string drawing = tempDir() + "/plan";
  const std::string script =
      "LINE\n0,0\n10,0\n\n"
      "LINE\nEND\n9,0\n5,5\n\n"
      "EXTRUDE\n"
      "SAVEAS\n\n"
      "PLOT\n\n\n\n"
      "EXPORT\n" + tempDir() + "/plan\n20\n";
  const auto r = run_program({TRACERY_PROGRAM, "--raster", drawing}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  const struct {
    const char* what;
    std::string printed;
  } expected[] = {
      {"the snap word and the point answered after it", "From point: END\nof 9,0\nTo point: 5,5\n"},
      {"a command whose entity is not built yet", "Command: EXTRUDE\nEXTRUDE is not available yet.\nCommand: SAVEAS\n"},
      {"the save name with its default", "Save the drawing as <" + drawing + ".trd>: \n"},
      {"the plot file named after the drawing", "Name of the plot file <" + drawing + ">: \n"},
      {"a whole number or a keyword", "Decimal places (0 to 16), or Binary or Objects: 20\n"
                                      "Requires a whole number between 0 and 16, or an option keyword.\n"},
  };
  for (const auto& e : expected) EXPECT_TRUE(has(r.out, e.printed)) << e.what << "\n--\n" << r.out;
  // The faults these prompts had: no line ends with a stray mark, nothing names an internal type.
  EXPECT_FALSE(has(r.out, " *\n")) << r.out;
  EXPECT_FALSE(has(r.out, "of type")) << r.out;
  EXPECT_FALSE(has(r.out, ":  <")) << r.out;
  // The plot went where its default said.
  EXPECT_TRUE(path_exists((drawing + ".plt").c_str())) << r.out;
}

// At a terminal a save shows its progress, which ends at 100 percent when the save is done.
TEST_F(SessionPromptsRun, TheSaveProgressEndsAtAHundredPercent) {
  std::string script;
  for (int i = 0; i < 13; ++i) script += "LINE\n0," + std::to_string(i) + "\n10," + std::to_string(i) + "\n\n";
  script += "SAVE\nQUIT\n";
  const auto r = testing::run_program_with_error_terminal({TRACERY_PROGRAM, "--raster", tempDir() + "/lines"}, script,
                                                          {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(has(r.out, "Saved " + tempDir() + "/lines.trd")) << r.out;
  // The percentages shown, in order: rising, the last one 100.
  std::vector<int> shown;
  for (size_t at = r.err.find('%'); at != std::string::npos; at = r.err.find('%', at + 1)) {
    size_t from = at;
    while (from > 0 && r.err[from - 1] >= '0' && r.err[from - 1] <= '9') --from;
    if (from < at) shown.push_back(std::stoi(r.err.substr(from, at - from)));
  }
  ASSERT_FALSE(shown.empty()) << r.err;
  EXPECT_EQ(shown.back(), 100) << r.err;
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1], shown[i]) << r.err;
}

// Answers typed on one line with blanks between them, as a drafter writes a script: a blank ends
// a command word, a point, a number, a colour and a keyword, but a text keeps its blanks.
class BlankEndedAnswersRun : public testing::EntityListingRun {};

TEST_F(BlankEndedAnswersRun, BlanksEndEveryAnswerButATextsOwn) {
  const auto r = run("LAYER M walls C 1 walls \n"
                     "LINE 0,0 10,0 10,5 \n"
                     "CIRCLE 5,5 2\n"
                     "TEXT 1,1 2 0 two words\n"
                     "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Layer name(s) for colour 1 (red) <WALLS>: walls\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Text: two words\n")) << r.out;
  EXPECT_FALSE(has(r.out, "refused")) << r.out;
  const auto lines = entities();
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "1 0,0,0 10,0,0");
  EXPECT_EQ(lines[1], "1 10,0,0 10,5,0");
  EXPECT_TRUE(has(lines[3], "two words")) << lines[3];
}

}  // namespace
}  // namespace tracery
