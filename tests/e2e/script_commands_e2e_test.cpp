#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// The script commands and the words of scripts, run from standard input (itself read as a script)
// in a session of a new drawing.
class ScriptCommandsTest : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& input) {
    return run_program({TRACERY_PROGRAM, "--raster", tempPath("plan")}, input, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
  // The position of a piece in the output (npos when missing).
  static size_t at(const std::string& text, const std::string& piece) { return text.find(piece); }
};

TEST_F(ScriptCommandsTest, ScriptRunsAFileFromInsideTheSessionAndTheInputReturnsAfterIt) {
  std::string script = writeTempFile("part.scr", "; two words\nAXIS\nHELP\n");
  auto r = run("STATUS\nSCRIPT\n" + script + "\nTABLET\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Command: SCRIPT\nScript file name: " + script + "\nCommand: AXIS\nAXIS is not available yet.\n"))
      << r.out;
  // The script's lines run after the line that started it and before the lines that follow it.
  size_t help = at(r.out, "Command: HELP");
  size_t list = at(r.out, "Command: TABLET");
  ASSERT_NE(help, std::string::npos) << r.out;
  ASSERT_NE(list, std::string::npos) << r.out;
  EXPECT_LT(at(r.out, "Command: STATUS"), at(r.out, "Command: AXIS"));
  EXPECT_LT(help, list) << r.out;
  EXPECT_FALSE(has(r.out, "The script stops")) << r.out;
}

TEST_F(ScriptCommandsTest, ScriptWithAnEmptyAnswerRunsTheLastScriptAgainAndAMissingOneIsReported) {
  std::string script = writeTempFile("again.scr", "AXIS\n");
  auto r = run("SCRIPT\n" + script + "\nSCRIPT\n\nSCRIPT\n" + tempPath("none.scr") + "\nHELP\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "AXIS is not available yet."), 2u) << r.out;
  EXPECT_TRUE(has(r.out, "The script \"" + tempPath("none.scr") + "\" cannot be found.\nCommand: HELP")) << r.out;
}

// RESUME goes on with a script suspended at an error, at the line after the one refused; with
// no script waiting it says so.
TEST_F(ScriptCommandsTest, ResumeGoesOnAfterTheLineThatStoppedTheScript) {
  std::string script = writeTempFile("stops.scr", "AXIS\nFROBNICATE\nHELP\nSTATUS\n");
  auto r = run("RESUME\nSCRIPT\n" + script + "\nTABLET\nRESUME\nQUIT\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;  // the script was stopped by an error once
  EXPECT_TRUE(has(r.out, "Command: RESUME\nNo script is waiting to be resumed.\n")) << r.out;
  EXPECT_EQ(count(r.out, "The script stops here, at line 2 of " + script + ": \"FROBNICATE\" was refused.\n"), 1u)
      << r.out;
  // After the stop standard input goes on (TABLET), then RESUME runs the script's lines 3 and 4.
  size_t list = at(r.out, "Command: TABLET");
  size_t help = at(r.out, "Command: HELP");
  size_t status = at(r.out, "Command: STATUS");
  ASSERT_NE(help, std::string::npos) << r.out;
  ASSERT_NE(status, std::string::npos) << r.out;
  EXPECT_LT(list, help) << r.out;
  EXPECT_LT(help, status) << r.out;
  EXPECT_EQ(count(r.out, "Command: AXIS"), 1u) << "the script did not start again: " << r.out;
  EXPECT_EQ(count(r.out, "Command: FROBNICATE"), 1u) << "the refused line is not run again: " << r.out;
}

// RESTARTSCRIPT runs the last script again from its first line, also after it ended.
TEST_F(ScriptCommandsTest, RestartScriptRunsTheLastScriptFromItsFirstLine) {
  std::string script = writeTempFile("twice.scr", "AXIS\nHELP\n");
  auto none = run("RESTARTSCRIPT\nQUIT\n");
  EXPECT_EQ(none.exit_code, 0) << none.out;
  EXPECT_TRUE(has(none.out, "Command: RESTARTSCRIPT\nNo script has run yet")) << none.out;

  auto r = run("SCRIPT\n" + script + "\nRESTARTSCRIPT\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "Command: AXIS\nAXIS is not available yet.\nCommand: HELP"), 2u) << r.out;
  EXPECT_LT(at(r.out, "Command: RESTARTSCRIPT"), r.out.rfind("Command: AXIS")) << r.out;
}

TEST_F(ScriptCommandsTest, DelayInAScriptTakesItsAnswerFromTheScriptAndTheScriptGoesOn) {
  std::string script = writeTempFile("wait.scr", "DELAY\n0\nAXIS\nDELAY\n-5\nHELP\n");
  auto r = run("SCRIPT\n" + script + "\nQUIT\n");
  EXPECT_TRUE(has(r.out, "Command: DELAY\nDelay in milliseconds: 0\nCommand: AXIS\nAXIS is not available yet.\n"))
      << r.out;
  // A refused delay stops the script at its line.
  EXPECT_TRUE(has(r.out, "The script stops here, at line 5 of " + script + ": \"-5\" was refused.")) << r.out;
  EXPECT_FALSE(has(r.out, "Command: HELP")) << r.out;
  EXPECT_EQ(r.exit_code, 1) << r.out;
}

// With the profile's setting on, scripts give names in their untranslated form: a local name is
// refused (and stops the script), the '_' form and a repetition run.
TEST_F(ScriptCommandsTest, LocalNamesAreRefusedInScriptsWhenUntranslatedNamesAreAsked) {
  struct Case {
    const char* name;
    const char* profile;
    const char* input;
    size_t runs;
    bool refused;
  } cases[] = {
      {"local name refused", "[tracery]\nUntranslatedNamesInScripts=1\n", "AXIS\nAXIS\n", 0, true},
      {"untranslated name runs", "[tracery]\nUntranslatedNamesInScripts=1\n", "_AXIS\n", 1, false},
      {"a repetition runs", "[tracery]\nUntranslatedNamesInScripts=1\n", "_AXIS\n\n", 2, false},
      {"setting off", "[tracery]\nUntranslatedNamesInScripts=0\n", "AXIS\n", 1, false},
      {"no profile", "", "AXIS\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeTempFile("tracery.ini", c.profile);
    auto r = run(c.input);
    EXPECT_EQ(count(r.out, "AXIS is not available yet."), c.runs) << r.out;
    EXPECT_EQ(has(r.out, "Scripts and menus give command names in their untranslated form, with a leading "
                         "underscore.\n\"AXIS\" is not run.\nThe script stops here, at line 1 of standard input"),
              c.refused)
        << r.out;
    EXPECT_EQ(r.exit_code, c.refused ? 1 : 0) << r.out;
  }
}

// A single character of a script that names no command stands for a command word; one that is
// a command's own name stays that command.
TEST_F(ScriptCommandsTest, SingleCharactersOfAScriptStandForCommandWords) {
  struct Case {
    const char* name;
    const char* input;
    const char* shown;   // in the output
    const char* absent;  // not in the output
    int exit_code;
  } cases[] = {
      {"C is CIRCLE", "C\n1,1\n2\nQUIT\nN\n", "Command: C\nCentre point", "Unknown command", 0},
      {"R is REDRAW", "R\nQUIT\n", "Command: R\nCommand: QUIT", "Unknown command", 0},
      {"Q stops the script and quits", "Q\nHELP\n", "Command: Q\nTracery ended.", "Command: HELP", 0},
      {"N only after a quit was answered", "N\n", "Unknown command \"N\"", "Name of the new drawing", 1},
      {"a lower-case character too", "c\n1,1\n2\nQUIT\nN\n", "Centre point", "Unknown command", 0},
      {"two characters are no such word", "CC\n", "Unknown command \"CC\"", "Centre point", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.input);
    EXPECT_TRUE(has(r.out, c.shown)) << r.out;
    EXPECT_FALSE(has(r.out, c.absent)) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
  }
  // In a script file too, and Q there ends the program before standard input's next line.
  std::string script = writeTempFile("short.scr", "C\n0,0\n1\nQ\n");
  auto r = run("SCRIPT\n" + script + "\nN\nHELP\n");
  EXPECT_TRUE(has(r.out, "Command: C\nCentre point")) << r.out;
  EXPECT_FALSE(has(r.out, "Command: HELP")) << r.out;
}

}  // namespace
}  // namespace tracery
