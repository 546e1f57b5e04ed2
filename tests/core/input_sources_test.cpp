// Where answers come from: standard input read as a script first, then the window's keyboard and
// pointer; what is echoed from each; the terminal's cancel; the notice of a stopped script.
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "core/window_input.h"
#include "display/display_driver.h"
#include "appinterface/app_events.h"
#include "foundation/base_services.h"
#include "platform/display_events.h"
#include "platform/shell.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::string g_keys;
size_t g_key_at = 0;
int g_key_reads = 0;
int next_key() {
  ++g_key_reads;
  return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1;
}
std::string g_out;
void keep_output(const char* text) { g_out += text; }

// The window: each poll delivers its next key; while standard input is read as a script it
// delivers nothing (the user waits for the script); when its keys are used up it is gone.
std::string g_window_keys;
size_t g_window_at = 0;
int g_pipe[2] = {-1, -1};
int window_poll(int) {
  if (standard_input_script_running()) return 0;
  if (g_window_at >= g_window_keys.size()) return -1;
  deliver_display_key(static_cast<unsigned char>(g_window_keys[g_window_at++]), 0);
  return 1;
}
int window_descriptor() { return g_pipe[0]; }

// Standard input replaced by a pipe holding the text (its writer closed), for as long as it
// lives; the key source is standard input.
class StandardInputText {
 public:
  explicit StandardInputText(const std::string& text) {
    saved_ = dup(0);
    int fds[2];
    if (pipe(fds) != 0) return;
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    std::clearerr(stdin);
    set_key_source(nullptr);
  }
  ~StandardInputText() {
    dup2(saved_, 0);
    close(saved_);
    std::clearerr(stdin);
  }

 private:
  int saved_ = -1;
};

class InputSourcesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_out.clear();
    set_output_sink(keep_output);
    typeAtKeySource("");
    g_window_keys.clear();
    g_window_at = 0;
    g_key_reads = 0;
  }
  void TearDown() override {
    install_display_event_source(nullptr);
    if (g_pipe[0] >= 0) {
      close(g_pipe[0]);
      close(g_pipe[1]);
      g_pipe[0] = g_pipe[1] = -1;
    }
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  static void typeAtKeySource(const std::string& keys) {
    g_keys = keys;
    g_key_at = 0;
    set_key_source(next_key);
  }
  // A window whose keys are those given (Return as '\r'); gone once they are delivered.
  void openWindow(const std::string& keys) {
    ASSERT_EQ(pipe(g_pipe), 0);
    // A byte always waits on the descriptor: every wait for the window ends at once.
    ASSERT_EQ(write(g_pipe[1], "x", 1), 1);
    DisplayEventSource source{window_poll, window_descriptor};
    install_display_event_source(&source);
    install_window_input();
    g_window_keys = keys;
    g_window_at = 0;
  }
  static std::string answer(uint32_t flags = 0) {
    int n = read_input_line(flags, nullptr);
    if (n < 0) return "<end>";
    if (g_input_terminator == 3) return "<cancel>";
    return std::string(g_input_line, static_cast<size_t>(n));
  }
  static size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(InputSourcesTest, TheWindowGoesOnAfterStandardInputHasEnded) {
  struct Case {
    const char* name;
    int stdin_is_script;
    const char* stdin_text;
    std::vector<std::string> answers;
    size_t window_from;  // the first answer from the window
  } cases[] = {
      // /dev/null or a closed input: nothing is read there, the window's lines are the answers.
      {"nothing on standard input", 0, nullptr, {"ZOOM", "E", "<end>"}, 0},
      // A script first, then the window.
      {"a script on standard input", 1, "LINE\n1,1\n", {"LINE", "1,1", "ZOOM", "E", "<end>"}, 2},
      {"a script that stops at an error", 1, "LINE\n1,1\nQQ\n2,2\n", {"LINE", "1,1", "QQ", "ZOOM", "E", "<end>"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script_input_state();
    reset_event_services_state();
    reset_window_input_state();
    reset_event_queue_state();
    install_display_event_source(nullptr);
    if (g_pipe[0] >= 0) {
      close(g_pipe[0]);
      close(g_pipe[1]);
      g_pipe[0] = g_pipe[1] = -1;
    }
    g_out.clear();
    StandardInputText input(c.stdin_text ? c.stdin_text : "");
    g_stdin_is_script = c.stdin_is_script;
    if (!c.stdin_text) end_key_source();
    openWindow("ZOOM\rE\r");
    for (size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(answer(), c.answers[i]) << i;
      // Abbreviations and the like are for the window's answers, not the script's.
      EXPECT_EQ(input_is_interactive(), i >= c.window_from ? 1 : 0) << i;
      // The refused answer stops the script: the rest of it is not read.
      if (c.answers[i] == "QQ") report_input_error(nullptr, 0);
    }
    EXPECT_EQ(g_out.find("2,2"), std::string::npos) << g_out;
    // Once the window is gone too, the input has ended.
    EXPECT_EQ(input_ended(), 1);
  }
}

int g_input_waits = 0;
void count_input_wait(int, const void*) { ++g_input_waits; }

// A script's keys already buffered, Enter and the blank included, are taken as the wait's key
// events: each raises the input-wait event once, and the answers are those the waits give.
// While Enter and the blank pick, they are left to the wait.
TEST_F(InputSourcesTest, BufferedScriptKeysAreTakenAsTheirWaitsWouldTakeThem) {
  // What an earlier script left in the stream's buffer is not this one's.
  __fpurge(stdin);
  StandardInputText text("LINE\n1,2 3,4\n\n");
  g_stdin_is_script = 1;
  ASSERT_EQ(subscribe_event_handler(count_input_wait, kEventInputWait), 1);
  struct Unsubscribe {
    ~Unsubscribe() { subscribe_event_handler(count_input_wait, -kEventInputWait); }
  } unsubscribe;
  g_input_waits = 0;
  EXPECT_EQ(answer(), "LINE");
  EXPECT_EQ(answer(kLineBlankEnds), "1,2");
  EXPECT_EQ(answer(kLineBlankEnds), "3,4");
  EXPECT_EQ(answer(), "");
  // One raise for every key: 5 + 4 + 4 + 1.
  EXPECT_EQ(g_input_waits, 14);

  StandardInputText picks("A\n");
  ASSERT_EQ(buffered_standard_key(), -1);  // nothing read yet: the first key comes through a wait
  PlatformEvent event{};
  wait_platform_event(&event, kEventKeyboard);
  ASSERT_EQ(event.key, 'A');
  uint32_t bits = 0;
  g_pick_by_key = 1;
  EXPECT_EQ(take_plain_script_key(&bits, nullptr), -1);
  EXPECT_EQ(buffered_standard_key(), '\n');
  g_pick_by_key = 0;
  EXPECT_EQ(take_plain_script_key(&bits, nullptr), '\n');
  EXPECT_EQ(buffered_standard_key(), -1);
}

// Where only settled handlers hear the wait, the keys of one answer take one raise between
// them: the answers and the echo are those of a raise per key.
TEST_F(InputSourcesTest, BufferedScriptKeysOfOneAnswerTakeOneRaiseWhereTheHandlersAreSettled) {
  struct Case {
    bool settled;
    int raises;
  } cases[] = {
      // The first key comes through a wait (its read fills the buffer), the next one raises and
      // the rest of that answer takes none; each later answer raises once.
      {true, 5},
      // One raise for every key: 5 + 4 + 4 + 1.
      {false, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settled);
    __fpurge(stdin);
    StandardInputText text("LINE\n1,2 3,4\n\n");
    g_stdin_is_script = 1;
    testing::RecordingDisplayDriver driver;
    DisplayDriver* saved = g_display_driver;
    g_display_driver = &driver;
    testing::recorded_command_line().clear();
    ASSERT_EQ((c.settled ? subscribe_settled_event_handler : subscribe_event_handler)(count_input_wait, kEventInputWait), 1);
    struct Restore {
      DisplayDriver* saved;
      ~Restore() {
        subscribe_event_handler(count_input_wait, -kEventInputWait);
        g_display_driver = saved;
      }
    } restore{saved};
    g_input_waits = 0;
    EXPECT_EQ(answer(), "LINE");
    EXPECT_EQ(answer(kLineBlankEnds), "1,2");
    EXPECT_EQ(answer(kLineBlankEnds), "3,4");
    EXPECT_EQ(answer(), "");
    EXPECT_EQ(g_input_waits, c.raises);
    EXPECT_EQ(testing::recorded_command_line(), "LINE\n1,2\n3,4\n\n");
  }
}

// A run of keys longer than the line can hold: what fits goes in, the rest is cut with one
// message, as key by key; the next line is an answer of its own.
TEST_F(InputSourcesTest, ABufferedScriptRunLongerThanTheLineIsCutOnce) {
  __fpurge(stdin);
  const std::string longer(kInputLineSize + 40, 'A');
  StandardInputText text(longer + "\nB\n");
  g_stdin_is_script = 1;
  ASSERT_EQ(subscribe_settled_event_handler(count_input_wait, kEventInputWait), 1);
  struct Unsubscribe {
    ~Unsubscribe() { subscribe_event_handler(count_input_wait, -kEventInputWait); }
  } unsubscribe;
  EXPECT_EQ(answer(), std::string(kInputLineSize - 1, 'A'));
  EXPECT_EQ(answer(), "B");
  EXPECT_EQ(count(g_out, "\n"), 2u) << "one message of the cut: " << g_out;
}

TEST_F(InputSourcesTest, KeysTypedInTheWindowWhileAScriptRunsAreDroppedWithOneNote) {
  g_stdin_is_script = 1;
  typeAtKeySource("LINE\n");
  EXPECT_EQ(standard_input_script_running(), 1);
  post_window_key('A', 0);
  post_window_button(1, 1, 10, 10, 0);
  post_window_key('B', 0);
  EXPECT_EQ(queued_event_count(), 0);
  EXPECT_EQ(count(g_out, "Type-ahead is ignored while a script runs."), 1u) << g_out;
  // The script's end: the window's keys are answers from now on.
  EXPECT_EQ(answer(), "LINE");
  EXPECT_EQ(answer(), "<end>");
  EXPECT_EQ(standard_input_script_running(), 0);
  post_window_key('C', 0);
  post_window_button(1, 1, 10, 10, 0);
  EXPECT_EQ(queued_event_count(), 2);
}

TEST_F(InputSourcesTest, AWindowCloseRequestEndsTheScriptOnStandardInputAndQuits) {
  g_stdin_is_script = 1;
  typeAtKeySource("LINE\n1,1\n");
  openWindow("");
  post_window_close_request();
  EXPECT_EQ(standard_input_script_running(), 0);
  EXPECT_EQ(g_key_reads, 0) << "the script is not read after the close request";
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "QUIT");
}

TEST_F(InputSourcesTest, TheTerminalsKeysAreNotEchoedAgainButTheWindowsAre) {
  struct Case {
    int terminal_echoes;
    const char* echoed;
    const char* shown_only;  // given to the driver's command area without an echo
  } cases[] = {
      // Started at a terminal: the terminal has shown "AB" itself; the window shows it too.
      {1, "CD\n", "AB\n"},
      // Standard input of another kind: everything read is shown.
      {0, "CD\nAB\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal_echoes);
    reset_event_services_state();
    reset_window_input_state();
    reset_event_queue_state();
    install_display_event_source(nullptr);
    if (g_pipe[0] >= 0) {
      close(g_pipe[0]);
      close(g_pipe[1]);
      g_pipe[0] = g_pipe[1] = -1;
    }
    reset_display_driver_state();
    testing::clear_recorded_display_calls();
    testing::install_recording_display_driver();
    ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
    g_terminal_echoes = c.terminal_echoes;
    typeAtKeySource("AB\n");
    openWindow("CD\r");
    // The window's keys come first (its events wait in the queue), then the terminal's line.
    EXPECT_EQ(answer(), "CD");
    EXPECT_EQ(answer(), "AB");
    EXPECT_EQ(testing::recorded_command_line(), c.echoed);
    EXPECT_EQ(testing::recorded_terminal_shown(), c.shown_only);
  }
}

TEST_F(InputSourcesTest, AnErrorInAnAnswerFromTheWindowDoesNotEndTheInput) {
  // The script on standard input has ended.
  g_stdin_is_script = 1;
  end_key_source();
  openWindow("FOO\rLINE\r");
  EXPECT_EQ(answer(), "FOO");
  EXPECT_EQ(input_is_interactive(), 1);
  report_input_error("refused", 0);
  EXPECT_EQ(g_script_stopped_by_error, 0);
  EXPECT_EQ(input_ended(), 0);
  EXPECT_EQ(answer(), "LINE");
  EXPECT_EQ(g_out.find("The script stops"), std::string::npos) << g_out;
}

TEST_F(InputSourcesTest, TheTerminalsInterruptIsACancelAndTheNextLineIsRead) {
  typeAtKeySource("LINE\n");
  // No wait for keys: the request stays for the next one.
  request_cancel();
  PlatformEvent event{};
  wait_platform_event(&event, kEventMouse);
  EXPECT_EQ(event.device, 0);
  EXPECT_EQ(cancel_pending(), 1);
  wait_platform_event(&event, kEventKeyboard | kEventMouse);
  EXPECT_EQ(event.device, kEventKeyboard);
  EXPECT_EQ(event.key, kCancelKey);
  EXPECT_EQ(last_event_from_key_source(), 1);
  EXPECT_EQ(g_key_reads, 0);
  EXPECT_EQ(cancel_pending(), 0) << "the request was taken";
  // In the line reader: the answer is cancelled, the input goes on with the next line.
  request_cancel();
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_NE(g_out.find("*Cancel*"), std::string::npos) << g_out;
  EXPECT_EQ(answer(), "LINE");
  EXPECT_EQ(answer(), "<end>");
}

// A script stops at a refused answer: the notice names the script's line and the answer, once.
TEST_F(InputSourcesTest, AStoppedScriptNamesItsLineAndTheRefusedAnswerOnce) {
  struct Case {
    const char* name;
    bool file;  // a script file, else standard input read as a script
    std::string text;
    uint32_t flags;
    int answers;  // read before the error
    const char* notice;
  } cases[] = {
      {"the first line", true, "FOO\nBAR\n", 0, 1, "line 1 of %s: \"FOO\""},
      {"comment lines count", true, ";one\n;two\nLINE\nQQ\n", 0, 2, "line 4 of %s: \"QQ\""},
      {"CR LF pairs are one line end", true, "LINE\r\n1,1\r\n\r\nQQ\r\n", 0, 4, "line 4 of %s: \"QQ\""},
      {"words of one line", true, "LINE 1,1 QQ\n", kLineBlankEnds, 3, "line 1 of %s: \"QQ\""},
      {"the last line without its end", true, "LINE\nQQ", 0, 2, "line 2 of %s: \"QQ\""},
      {"standard input", false, "LINE\n1,1\nnan\n", 0, 3, "line 3 of standard input: \"nan\""},
      {"standard input, words", false, "LINE\n1,1 2,2 inf\n", kLineBlankEnds, 4, "line 2 of standard input: \"inf\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script_input_state();
    reset_event_services_state();
    g_out.clear();
    std::string path;
    if (c.file) {
      path = writeTempFile("run.scr", c.text);
      Stream* stream = stream_open(path.c_str(), "rb");
      ASSERT_NE(stream, nullptr);
      start_script(stream, path.c_str());
      typeAtKeySource("");
    } else {
      g_stdin_is_script = 1;
      typeAtKeySource(c.text + "AFTER\n");
    }
    for (int i = 0; i < c.answers; ++i) ASSERT_NE(answer(c.flags), "<end>") << i;
    report_input_error("Invalid input.", 0);
    // The callers suspend again after their own message: still one notice.
    if (script_running()) control_script(kScriptSuspend);
    control_script(kScriptSuspend);
    std::string notice = c.notice;
    size_t at = notice.find("%s");
    if (at != std::string::npos) notice.replace(at, 2, path);
    EXPECT_EQ(count(g_out, "Invalid input.\nThe script stops here, at " + notice + " was refused.\n"), 1u) << g_out;
    EXPECT_EQ(count(g_out, "The script stops"), 1u) << g_out;
    EXPECT_EQ(g_script_stopped_by_error, 1);
    // The rest of the script is not read: without a window the input has ended.
    EXPECT_EQ(answer(), "<end>");
  }
}

TEST_F(InputSourcesTest, ALongRefusedAnswerIsShortenedAtACharacterBoundary) {
  g_stdin_is_script = 1;
  std::string word = std::string(59, 'x') + "\xC3\xA9" + std::string(100, 'y');
  typeAtKeySource(word + "\n");
  ASSERT_EQ(answer(), word);
  report_input_error(nullptr, 0);
  EXPECT_NE(g_out.find("line 1 of standard input: \"" + std::string(59, 'x') + "...\" was refused."), std::string::npos)
      << g_out;
}

}  // namespace
}  // namespace tracery
