#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// The program with a drawing and a start-up script; standard input follows the script.
class ScriptRunTest : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script_text, const std::string& input) {
    std::string script = writeTempFile("run.scr", script_text);
    return run_program({TRACERY_PROGRAM, tempPath("plan"), script}, input, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(ScriptRunTest, AScriptRunsToItsEndAndTheProgramEndsWithItsInput) {
  auto r = run("; the start-up script\nAXIS HELP\n;AXIS\nAXIS\n", "");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A blank ends a command word; comment lines are not run; the end of all input quits.
  EXPECT_TRUE(has(r.out, "Command: AXIS\nAXIS is not available yet.\nCommand: HELP\nType a command name")) << r.out;
  EXPECT_EQ(count(r.out, "AXIS is not available yet."), 2u) << r.out;
  EXPECT_TRUE(has(r.out, "Tracery ended.")) << r.out;
  EXPECT_FALSE(has(r.out, "menu file")) << "the shipped menu file loads without a fault";
}

TEST_F(ScriptRunTest, AfterTheScriptTheInputReturnsToTheKeyboard) {
  auto r = run("AXIS", "HELP\nQUIT\nAXIS\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Command: AXIS\nAXIS is not available yet.\nCommand: HELP\n")) << r.out;
  EXPECT_EQ(count(r.out, "AXIS is not available yet."), 1u) << "the line after QUIT did not run";
}

TEST_F(ScriptRunTest, AnUnknownCommandStopsTheScriptAndTheKeyboardGoesOn) {
  auto r = run("AXIS\nFROBNICATE\nHELP\n", "QUIT\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Unknown command \"FROBNICATE\".\nThe script stops here, at line 2 of " + tempPath("run.scr") +
                             ": \"FROBNICATE\" was refused.\n"))
      << r.out;
  EXPECT_EQ(count(r.out, "The script stops here"), 1u) << r.out;
  EXPECT_FALSE(has(r.out, "Type a command name")) << "HELP after the stop ran";
  EXPECT_TRUE(has(r.out, "Command: QUIT")) << r.out;
}

TEST_F(ScriptRunTest, CarriageReturnsAndALongLineAreTakenSafely) {
  std::string longline(3000, 'Q');
  auto r = run("AXIS\r\n" + longline + "\r\nAXIS\r\n", "");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;  // the long word is no command: the script stops
  EXPECT_TRUE(has(r.out, "The line is longer than 2047 bytes")) << r.out.substr(0, 400);
  EXPECT_EQ(count(r.out, "AXIS is not available yet."), 1u) << r.out.substr(0, 400);
  EXPECT_FALSE(has(r.out, "Command: \nCommand:")) << "a CR LF pair is one line end";
}

// A script on standard input (without a window) that stops at a refused answer: the notice
// names the line and the answer once, the lines after it are not run, the status is 1, and the
// unsaved drawing goes to its automatic-save file.
TEST_F(ScriptRunTest, EveryRefusedAnswerStopsTheScriptWithOneNoticeOfItsLine) {
  struct Case {
    const char* name;
    const char* script;
    int line;
    const char* refused;
    bool unsaved;  // something was drawn before the stop
  } cases[] = {
      {"a number where a point is asked", "LINE\n5\n1,1\n2,2\n\n", 2, "5", false},
      {"nan", "LINE\n0,0\n1,1\nnan\n2,2\n\n", 4, "nan", true},
      {"a number too large for a distance", "CIRCLE\n1,1\n1e400\nLINE\n1,1\n2,2\n\n", 3, "1e400", false},
      {"an infinite coordinate", "LINE\n0,0\ninf,1\n2,2\n\n", 3, "inf,1", false},
      {"a bad keyword", "ORTHO\nMAYBE\nLINE\n1,1\n2,2\n\n", 2, "MAYBE", false},
      {"an answer after the command word on its line", "LINE 0,0\n1,1\nQQ\n2,2\n\n", 3, "QQ", true},
      {"an unknown command", "LINE\n0,0\n1,1\n\nFROB\nLINE\n2,2\n3,3\n\n", 5, "FROB", true},
      // The drawing that is not there: the following lines are commands, not drawing names.
      {"a drawing to open that is not there", "OPEN\nnothere.trd\nLINE\n1,1\n2,2\n\n", 2, "nothere.trd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_program({TRACERY_PROGRAM, "--raster"}, c.script, {"TRACERY_CONFIG_DIR=" + tempDir()});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string notice = "The script stops here, at line " + std::to_string(c.line) + " of standard input: \"" +
                               c.refused + "\" was refused.\n";
    EXPECT_EQ(count(r.out, notice), 1u) << r.out;
    EXPECT_EQ(count(r.out, "The script stops"), 1u) << r.out;
    EXPECT_FALSE(has(r.out, "2,2")) << "a line after the stop ran: " << r.out;
    EXPECT_FALSE(has(r.out, "LINE.trd")) << r.out;
    EXPECT_EQ(has(r.out, "nobody to ask: they were written to"), c.unsaved) << r.out;
    EXPECT_TRUE(has(r.out, "Tracery ended.")) << r.out;
  }
  // The same answers accepted: the script runs to its end.
  auto good = run_program({TRACERY_PROGRAM, "--raster"}, "LINE\n0,0\n1,1\n\nORTHO\nON\nCIRCLE\n1,1\n1e3\nQUIT\nN\n",
                          {"TRACERY_CONFIG_DIR=" + tempDir()});
  EXPECT_EQ(good.exit_code, 0) << good.out;
  EXPECT_FALSE(has(good.out, "The script stops")) << good.out;
}

// A script file stops at a refused answer: its notice names the file and the line (comment
// lines counted), its remaining lines are not run, and the input goes on from standard input.
TEST_F(ScriptRunTest, AScriptFileStoppedAtARefusedAnswerNamesItsLineAndTheKeyboardGoesOn) {
  auto r = run("; draws one line\r\nLINE\r\n0,0\r\n;the next point\r\nnan\r\nAXIS\r\n", "\nHELP\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(count(r.out, "The script stops here, at line 5 of " + tempPath("run.scr") + ": \"nan\" was refused.\n"), 1u)
      << r.out;
  EXPECT_FALSE(has(r.out, "AXIS is not available yet.")) << r.out;
  // A comment line ended by CR LF is one line: no empty answer ends LINE before the refused point.
  EXPECT_TRUE(has(r.out, "To point: nan\nInvalid input.\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Type a command name")) << "HELP from standard input ran: " << r.out;
}

// --help: the usage with every option and every setting the program reads, and status 0.
TEST_F(ScriptRunTest, HelpPrintsTheUsageWithEveryOptionAndSettingAndEndsWithZero) {
  auto r = run_program({TRACERY_PROGRAM, "--help"}, "LINE\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "Command: LINE")) << "no session ran: " << r.out;
  std::vector<std::string> named = {"--raster", "-r ", "--help", "DISPLAY", "TRACERY_TEMPPREFIX", "configuration folder",
                                    "Exit status"};
  // Every TRACERY_ setting named in the sources (the settings read through get_setting_copy get
  // the prefix added to their name, as TRACERY_TEMPPREFIX above).
  const std::string sources = testing::source_path("src");
  auto grep = run_program({"grep", "-rhoE", "\"TRACERY_[A-Z_]+\"", sources});
  ASSERT_EQ(grep.exit_code, 0) << grep.err;
  size_t settings = 0;
  for (size_t at = 0; at < grep.out.size();) {
    size_t end = grep.out.find('\n', at);
    if (end == std::string::npos) end = grep.out.size();
    std::string name = grep.out.substr(at + 1, end - at - 2);
    at = end + 1;
    if (name.empty()) continue;
    named.push_back(name);
    ++settings;
  }
  EXPECT_GE(settings, 10u) << grep.out;
  for (const std::string& name : named) EXPECT_TRUE(has(r.out, name)) << name << " is not in:\n" << r.out;
  // Among the arguments, it wins over the others and over a bad one.
  auto mixed = run_program({TRACERY_PROGRAM, "--raster", "-x", "--help"}, "", {"TRACERY_CONFIG_DIR=" + tempDir()});
  EXPECT_EQ(mixed.exit_code, 0) << mixed.out;
  EXPECT_TRUE(has(mixed.out, "TRACERY_SCREEN_PNG")) << mixed.out;
  // Without it a bad option is still refused.
  auto bad = run_program({TRACERY_PROGRAM, "-x"}, "", {"TRACERY_CONFIG_DIR=" + tempDir()});
  EXPECT_EQ(bad.exit_code, 2) << bad.out;
}

}  // namespace
}  // namespace tracery
