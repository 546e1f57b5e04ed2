/*
 * Runs the built program on prepared input and judges it from outside, by its exit status, its two
 * output streams and the files it leaves. The output echoes each answer after its prompt, so a
 * piece such as "Command: QUIT" shows which prompt took which line. Three statuses are told apart:
 * 0 for a session ended by QUIT or by the end of input, 1 for a stopped script or a fatal error, 2
 * for refused arguments. Tests that save and reopen a drawing make several runs over one temporary
 * directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// run() sets the configuration directory and nothing else; tests that need further environment
// variables call run_program themselves.
class ProgramTest : public TraceryTest {
 protected:
  testing::ProgramResult run(std::vector<std::string> args, const std::string& input) {
    // args is a copy, so putting the program in front leaves the caller's list alone: args[0] of a
    // test case is still its first real argument when a failure prints it.
    args.insert(args.begin(), TRACERY_PROGRAM);
    return run_program(args, input, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  }
};

TEST_F(ProgramTest, ScriptOnStandardInputRunsItsCommandsAndQuits) {
  // The LINE after QUIT must stay unread; its echo at a command prompt would show that the loop
  // went on.
  auto r = run({}, "AXIS\nhelp\nQUIT\nLINE\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Tracery version " TRACERY_VERSION_TEXT)) << r.out;
  EXPECT_TRUE(has(r.out, "Command: AXIS\nAXIS is not available yet.\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Command: help\nType a command name")) << r.out;
  EXPECT_TRUE(has(r.out, "  LINE  POINT  CIRCLE")) << r.out;
  EXPECT_FALSE(has(r.out, "Command: LINE")) << "a line after QUIT ran";
  EXPECT_TRUE(has(r.out, "Tracery ended.")) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(ProgramTest, CommandTypedInsideAnotherAndBuiltInPrefixRun) {
  auto r = run({}, "UNDEFINE\n'AXIS\nLINE\n.LINE\n0,0\n\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // AXIS runs at UNDEFINE's prompt, which is asked again and takes LINE; LINE then runs only
  // with the built-in prefix.
  EXPECT_TRUE(has(r.out, "Command name: 'AXIS\nAXIS is not available yet.\nResuming UNDEFINE.\nCommand name: LINE\n"))
      << r.out;
  // The empty line ends LINE at its second "To point" prompt; without it QUIT would be taken there
  // as an answer and not as a command.
  EXPECT_TRUE(has(r.out, "Command: .LINE\nFrom point: 0,0\nTo point: \nCommand: QUIT\n")) << r.out;
}

TEST_F(ProgramTest, EndOfInputAtTheCommandPromptQuits) {
  auto r = run({}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // With no input there is nothing to echo, so the prompt is followed directly by a line break and
  // the closing message.
  EXPECT_TRUE(has(r.out, "Command: \nTracery ended.")) << r.out;
}

TEST_F(ProgramTest, UnknownCommandStopsTheScriptWithAFailureStatus) {
  auto r = run({}, "AXIS\nFROBNICATE\nAXIS\n");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has(r.out, "Unknown command \"FROBNICATE\".\nThe script stops here, at line 2 of standard input: "
                        "\"FROBNICATE\" was refused.\n"))
      << r.out;
  EXPECT_EQ(r.out.find("AXIS is not available"), r.out.rfind("AXIS is not available")) << "ran after the stop";
}

TEST_F(ProgramTest, BadArgumentsGiveAMessageAndAFailureStatus) {
  std::string t = tempDir() + "/";
  // Each case has one fault: an unknown option, a third argument after the drawing and the script,
  // a missing script, an unknown code page after the comma, and a name of 300 characters against
  // the limit of 256.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "-x is not an option"},
      {{"a", "b", "c"}, "Too many arguments, starting at c"},
      {{t + "plan", t + "no-such-script"}, "The script " + t + "no-such-script cannot be found"},
      {{t + "plan,KLINGON"}, "KLINGON is not a known code page"},
      {{std::string(300, 'p')}, "longer than 256 characters"},
  };
  for (const Case& c : cases) {
    auto r = run(c.args, "QUIT\n");
    EXPECT_EQ(r.exit_code, 2) << c.args[0] << "\n" << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    // The messages for the code page and the long name satisfy this by themselves; the other three
    // cases need the usage text as well.
    EXPECT_TRUE(has(r.out, "Usage: tracery") || has(r.out, "longer than") || has(r.out, "code page")) << r.out;
  }
}

TEST_F(ProgramTest, NamedDrawingIsMadeSavedAndOpenedAgain) {
  std::string name = tempPath("plan");
  auto made = run({name}, "SAVE\nQUIT\n");
  EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
  EXPECT_TRUE(has(made.out, "Saved " + name + ".trd")) << made.out;
  // The later runs open this file, so the test stops here if it was not made.
  ASSERT_TRUE(exists(name + ".trd"));

  auto opened = run({name}, "QUIT\n");
  EXPECT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  EXPECT_TRUE(has(opened.out, "Opened " + name + ".trd.")) << opened.out;

  // A start-up script whose first line is 9 opens the drawing of its second line read-only.
  std::string script = writeTempFile("open.scr", "; opens the plan\n9\n" + name + "\nSAVE\nQUIT\n");
  // The commands come from the script given as second argument, and standard input is empty. The
  // script's leading ";" line is skipped, so 9 still counts as its first line.
  auto read_only = run({tempPath("other"), script}, "");
  // A refused SAVE does not stop the script: QUIT still runs and the status is 0, unlike the 1
  // after an unknown command.
  EXPECT_EQ(read_only.exit_code, 0) << read_only.out << read_only.err;
  EXPECT_TRUE(has(read_only.out, "Opened " + name + ".trd read-only.")) << read_only.out;
  EXPECT_TRUE(has(read_only.out, "was opened read-only; save it under another name")) << read_only.out;
}

// With a small memory limit the drawing's objects are paged out while it grows: the drawing
// the program keeps, saves and opens again is the one it keeps without a limit.
TEST_F(ProgramTest, AMemoryLimitPagesObjectsOutAndKeepsTheDrawingWhole) {
  std::string script;
  for (int i = 0; i < 150; ++i) {
    const std::string x = std::to_string(i);
    // One pass draws one vertical line, and its empty line ends LINE: for i = 3 the input is LINE,
    // then 3,0, then 3,10, then nothing.
    script += "LINE\n" + x + ",0\n" + x + ",10\n\n";
  }
  struct Case {
    const char* name;
    const char* limit;
  } cases[] = {{"free", nullptr}, {"limited", "TRACERY_MEMORY_LIMIT=30000"}};
  std::string listings[2];
  for (int k = 0; k < 2; ++k) {
    const std::string drawing = tempPath(cases[k].name);
    const std::string listing = tempPath(std::string(cases[k].name) + ".lst");
    std::vector<std::string> env = {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing};
    // A null limit leaves the variable unset for the run; it must not reach push_back, which would
    // build a string from a null pointer.
    if (cases[k].limit) env.push_back(cases[k].limit);
    auto made = run_program({TRACERY_PROGRAM, drawing}, script + "SAVE\nQUIT\n", env);
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    EXPECT_TRUE(has(made.out, "Saved " + drawing + ".trd")) << cases[k].name;
    auto opened = run_program({TRACERY_PROGRAM, drawing}, "QUIT\n", env);
    EXPECT_EQ(opened.exit_code, 0) << opened.out << opened.err;
    std::ifstream in(listing);
    listings[k].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A listing that cannot be opened reads as empty, and two empty listings would compare equal, so
  // the comparison needs this check first.
  ASSERT_FALSE(listings[0].empty());
  EXPECT_EQ(listings[1], listings[0]);
}

TEST_F(ProgramTest, FatalErrorEndsThroughTheFatalReportWithItsMessage) {
  // A message file without the command names: the command loop cannot run.
  std::string data = tempDir() + "/data";
  ::mkdir(data.c_str(), 0700);
  ::mkdir((data + "/messages").c_str(), 0700);
  // The temporary stream closes at the end of this statement, so the messages are on disk before
  // the program starts.
  std::ofstream(data + "/messages/messages.txt") << "1:1\tTracery\n65:5\tCommand: \n";
  auto r = run_program({TRACERY_PROGRAM}, "QUIT\n", {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_DATA_DIR=" + data});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "fatal error: The command names are missing from the message file.")) << r.err;
  EXPECT_FALSE(has(r.out, "Command: QUIT")) << r.out;
}

TEST_F(ProgramTest, DamagedDrawingIsReportedAndANewDrawingStarts) {
  std::string path = writeTempFile("broken.trd", "this is no drawing");
  auto r = run({path}, "QUIT\n");
  // A damaged drawing is no refused argument: the session goes on to the command prompt and ends
  // with 0, not 2.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, path + " cannot be read as a drawing.")) << r.out;
  EXPECT_TRUE(has(r.out, "Command: QUIT")) << r.out;
}

}  // namespace
}  // namespace tracery
