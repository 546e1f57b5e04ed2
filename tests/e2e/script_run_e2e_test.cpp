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

}  // namespace
}  // namespace tracery
