// Where a session's input comes from, for every kind of start: a script (on standard input, a
// pipe) runs first and the session then goes on from the window's keyboard; /dev/null or a
// closed standard input gives nothing and the window is the input; a terminal's typed lines are
// answers too and its Ctrl+C cancels; without a window the end of the input ends the session
// with the status the usage text gives.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_session.h"
#include "support/run_program.h"
#include "support/tracery_test.h"
#include "support/virtual_display.h"
#include "support/window_capture.h"

namespace tracery {
namespace {

using testing::count_of;
using testing::ProgramSession;
using testing::SessionInput;
using testing::VirtualDisplay;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WindowSessionTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // A missing server fails the test: scripts/deps installs it.
    ASSERT_TRUE(display_.start()) << display_.error();
    other_ = XOpenDisplay(display_.name().c_str());
    ASSERT_NE(other_, nullptr);
    // A stored configuration, as a drafter has after the first start: a start from a terminal
    // goes straight to the drawing instead of the configuration's questions.
    ASSERT_TRUE(testing::store_device_configuration(TRACERY_PROGRAM, tempDir()));
  }
  void TearDown() override {
    if (other_) XCloseDisplay(other_);
    display_.stop();
    TraceryTest::TearDown();
  }
  // Starts the program on the display (or off screen with "--raster" among the arguments),
  // with the entity listing in the test's directory.
  bool start(ProgramSession& session, SessionInput input, const std::string& script,
             const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{TRACERY_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return session.start(argv, input, script,
                         {"DISPLAY=" + display_.name(), "TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120",
                          "TRACERY_ENTITY_LISTING=" + listing()},
                         tempPath("session.out"));
  }
  std::string listing() { return tempPath("entities.txt"); }
  int xdotool(const std::string& arguments) { return testing::run_on_display(display_.name(), "xdotool", arguments); }
  // The program's window once it is mapped, with the pointer over it (the keys go to the window
  // under the pointer without a window manager); 0 when it did not come.
  Window pointAtProgramWindow() {
    Window window = testing::wait_for_program_window(other_);
    if (window && xdotool("mousemove --window " + std::to_string(window) + " 5 5") != 0) return 0;
    return window;
  }
  // Types each line and Return into the window.
  bool typeLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      if (!line.empty() && xdotool("type " + line) != 0) return false;
      if (xdotool("key Return") != 0) return false;
    }
    return true;
  }
  VirtualDisplay display_;
  Display* other_ = nullptr;
};

// Every start leaves the session at the window's prompt after its input: a mistyped command in
// the window is reported and the session goes on, a line drawn from the window's keys is in the
// drawing, and QUIT without saving ends it.
TEST_F(WindowSessionTest, EveryStartGoesOnFromTheWindowAfterItsInput) {
  struct Case {
    const char* name;
    SessionInput input;
    const char* script;
    const char* before_window;  // the output once the input has been read ("" nothing)
    const char* entities;       // the drawing's lines besides the one from the window
    bool escape_first;          // the session waits inside a command: ESC in the window cancels it
    int exit_status;
  } cases[] = {
      {"standard input from /dev/null", SessionInput::Nothing, "", "", "", false, 0},
      {"a closed standard input", SessionInput::Closed, "", "", "", false, 0},
      {"a script that ends", SessionInput::Script, "LINE\n2,2\n3,3\n\n", "To point: \nCommand: ", "1 2,2,0 3,3,0\n", false, 0},
      // The stop is the script's: its next lines are not run, and the status says it stopped.
      {"a script that stops at an error", SessionInput::Script, "LINE\n2,2\n3,3\n\nLINE\n7,7\nnan\n8,8\n\n",
       "The script stops here, at line 7 of standard input: \"nan\" was refused.\nTo point: ", "1 2,2,0 3,3,0\n", true, 1},
      {"a script that stops at an unknown command", SessionInput::Script, "FOO\nLINE\n8,8\n9,9\n\n",
       "The script stops here, at line 1 of standard input: \"FOO\" was refused.\nCommand: ", "", false, 1},
      {"a terminal", SessionInput::Terminal, "", "", "", false, 0},
      // A script named as an argument, with /dev/null on standard input.
      {"a script file", SessionInput::Nothing, "@LINE\n2,2\n3,3\n\n", "To point: \nCommand: ", "1 2,2,0 3,3,0\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(listing().c_str());
    ProgramSession session;
    // A script text beginning with '@' is a script file named as the second argument.
    if (c.script[0] == '@') {
      ASSERT_TRUE(start(session, c.input, "", {".", writeTempFile("run.scr", c.script + 1)}));
    } else {
      ASSERT_TRUE(start(session, c.input, c.script));
    }
    ASSERT_NE(pointAtProgramWindow(), 0u) << session.output();
    ASSERT_TRUE(session.waitForOutput("Command: ")) << session.output();
    if (*c.before_window) {
      ASSERT_TRUE(session.waitForOutput(c.before_window)) << session.output();
    }
    // The input's end did not end the session.
    usleep(300000);
    EXPECT_TRUE(session.running()) << session.output();
    if (c.escape_first) {
      ASSERT_EQ(xdotool("key Escape"), 0);
      ASSERT_TRUE(session.waitForOutput("*Cancel*")) << session.output();
    }
    ASSERT_TRUE(typeLines({"LINX"}));
    ASSERT_TRUE(session.waitForOutput("Unknown command \"LINX\".")) << session.output();
    ASSERT_TRUE(typeLines({"LINE", "1,1", "5,5", "", "QUIT", "N"}));
    EXPECT_EQ(session.waitForExit(), c.exit_status) << session.output();
    const std::string out = session.output();
    // The window's answers are echoed where the session's text goes, the terminal included.
    EXPECT_NE(out.find("Command: LINX"), std::string::npos) << out;
    EXPECT_NE(out.find("From point: 1,1"), std::string::npos) << out;
    EXPECT_EQ(out.find("8,8"), std::string::npos) << out;
    EXPECT_EQ(read_file(listing()), std::string(c.entities) + "1 1,1,0 5,5,0\n") << out;
  }
}

// The terminal's lines are answers while the window is open; Ctrl+C there cancels the command
// in progress (and does nothing harmful at the prompt), and the next lines are read.
TEST_F(WindowSessionTest, CtrlCAtTheTerminalCancelsTheCommandAndTheSessionGoesOn) {
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window ? "with the window" : "off screen");
    std::remove(listing().c_str());
    ProgramSession session;
    ASSERT_TRUE(start(session, SessionInput::Terminal, "", window ? std::vector<std::string>{} : std::vector<std::string>{"--raster"}));
    if (window) {
      ASSERT_NE(pointAtProgramWindow(), 0u) << session.output();
    }
    ASSERT_TRUE(session.waitForOutput("Command: ")) << session.output();
    ASSERT_TRUE(session.typeAtTerminal("LINE\n1,1\n4,4\n"));
    ASSERT_TRUE(session.waitForOutput("To point: ", 2)) << session.output();
    ASSERT_TRUE(session.typeAtTerminal("\x03"));
    ASSERT_TRUE(session.waitForOutput("*Cancel*")) << session.output();
    ASSERT_TRUE(session.waitForOutput("Command: ", 2)) << session.output();
    // A second one while nothing runs.
    ASSERT_TRUE(session.typeAtTerminal("\x03"));
    ASSERT_TRUE(session.waitForOutput("*Cancel*", 2)) << session.output();
    ASSERT_TRUE(session.waitForOutput("Command: ", 3)) << session.output();
    EXPECT_TRUE(session.running());
    ASSERT_TRUE(session.typeAtTerminal("LINE\n2,2\n3,3\n\nQUIT\nN\n"));
    EXPECT_EQ(session.waitForExit(), 0) << session.output();
    // The cancelled LINE kept its finished segment; the unsaved work was not written away.
    EXPECT_EQ(read_file(listing()), "1 1,1,0 4,4,0\n1 2,2,0 3,3,0\n") << session.output();
    EXPECT_EQ(session.output().find("automatic-save"), std::string::npos) << session.output();
    // The terminal showed each typed line once (its own echo), not again from the program.
    EXPECT_EQ(count_of(session.output(), "2,2"), 1u) << session.output();
  }
}

// Without a window the end of the input ends the session: 0, or 1 when a script stopped at a
// refused line or the unsaved drawing went to its automatic-save file.
TEST_F(WindowSessionTest, WithoutAWindowTheEndOfInputEndsTheSessionWithItsStatus) {
  struct Case {
    const char* name;
    SessionInput input;
    const char* script;
    int exit_status;
    const char* said;
  } cases[] = {
      {"/dev/null", SessionInput::Nothing, "", 0, "Tracery ended."},
      {"a closed standard input", SessionInput::Closed, "", 0, "Tracery ended."},
      {"a script that quits", SessionInput::Script, "LINE\n1,1\n2,2\n\nQUIT\nN\n", 0, "Tracery ended."},
      {"a script that ends with nothing unsaved", SessionInput::Script, "ZOOM\nE\n", 0, "Tracery ended."},
      {"a script that ends with unsaved changes", SessionInput::Script, "LINE\n1,1\n2,2\n\n", 1, "nobody to ask: they were written to"},
      {"a script that stops at an error", SessionInput::Script, "ZOOM\nQQ\nLINE\n1,1\n2,2\n\n", 1,
       "The script stops here, at line 2 of standard input: \"QQ\" was refused."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSession session;
    ASSERT_TRUE(start(session, c.input, c.script, {"--raster"}));
    EXPECT_EQ(session.waitForExit(), c.exit_status) << session.output();
    EXPECT_NE(session.output().find(c.said), std::string::npos) << session.output();
  }
}

// Closing the window while a script on standard input has not ended (its pipe stays open) ends
// the script and the session.
TEST_F(WindowSessionTest, ClosingTheWindowEndsAScriptThatNeverEnds) {
  ProgramSession session;
  ASSERT_TRUE(start(session, SessionInput::OpenScript, "LINE\n1,1\n2,2\n\n"));
  const Window window = pointAtProgramWindow();
  ASSERT_NE(window, 0u) << session.output();
  ASSERT_TRUE(session.waitForOutput("To point: \nCommand: ")) << session.output();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(other_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(other_, "WM_DELETE_WINDOW", False));
  XSendEvent(other_, window, False, NoEventMask, &event);
  XFlush(other_);
  ASSERT_TRUE(session.waitForOutput("Save the changes")) << session.output();
  ASSERT_TRUE(typeLines({"N"}));
  EXPECT_EQ(session.waitForExit(), 0) << session.output();
}

}  // namespace
}  // namespace tracery
