/*
 * Drives the window side of the input path and checks what reaches the core. Keys, buttons, motion
 * and a close request go in through the deliver_display functions and are read back as
 * QueuedEvents from the core's queue. A second group puts a scripted window behind the event pump
 * and checks how waiting, a vanished window and the fallback key source work together. The last
 * test checks that choosing the screen driver also decides whether the window's input gets
 * installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/event_queue.h"
#include "core/event_services.h"
#include "display/display_choice.h"
#include "core/window_input.h"
#include "platform/display_events.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Empties the queue as it reads, so each call returns just what was posted since the last one and
// a loop over cases starts each case clean.
std::vector<QueuedEvent> take_all() {
  std::vector<QueuedEvent> events;
  QueuedEvent e{};
  while (take_queued_event(&e)) events.push_back(e);
  return events;
}

class WindowInputTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_window_input();
  }
};

TEST_F(WindowInputTest, WindowKeysBecomeTheCoresKeyCodesAndModifiers) {
  struct Case {
    int code, modifiers;
    // The key codes expected in the queue, in order. An empty list means the key is dropped; two
    // entries mean one key press posts two events, as 0xE9 does: 0xC0 | (0xE9 >> 6) = 0xC3, then
    // 0x80 | (0xE9 & 0x3F) = 0xA9.
    std::vector<int> keys;
    int core_modifiers;
  } cases[] = {
      {'a', 0, {'a'}, 0},
      {'B', kDisplayModifierShift, {'B'}, kModifierFirst},
      {3, kDisplayModifierControl, {3}, kModifierSecond},
      {'x', kDisplayModifierAlt, {'x'}, 0},
      {'z', kDisplayModifierShift | kDisplayModifierControl, {'z'}, kModifierFirst | kModifierSecond},
      {13, 0, {13}, 0},
      {8, 0, {8}, 0},
      {27, 0, {27}, 0},
      {127, 0, {kKeyDelete}, 0},
      {kDisplayKeyUp, 0, {kKeyUp}, 0},
      {kDisplayKeyDown, 0, {kKeyDown}, 0},
      {kDisplayKeyLeft, 0, {kKeyLeft}, 0},
      {kDisplayKeyRight, 0, {kKeyRight}, 0},
      {kDisplayKeyHome, 0, {kKeyHome}, 0},
      {kDisplayKeyEnd, 0, {kKeyEnd}, 0},
      {kDisplayKeyPageUp, 0, {kKeyPageUp}, 0},
      {kDisplayKeyPageDown, 0, {kKeyPageDown}, 0},
      {kDisplayKeyInsert, 0, {kKeyInsert}, 0},
      {kDisplayKeyF1, 0, {kKeyF1}, 0},
      {kDisplayKeyF1 + 1, 0, {kKeyF2}, 0},
      {kDisplayKeyF1 + 2, 0, {kKeyF3}, 0},
      {kDisplayKeyF1 + 3, 0, {kKeyDigitizer}, 0},
      {kDisplayKeyF1 + 4, 0, {kKeyIsoPlane}, 0},
      {kDisplayKeyF1 + 5, 0, {kKeyCoordinates}, 0},
      {kDisplayKeyF1 + 6, 0, {kKeyGrid}, 0},
      {kDisplayKeyF1 + 7, 0, {kKeyOrthogonal}, 0},
      {kDisplayKeyF1 + 8, 0, {kKeySnap}, 0},
      // Keys the core has no code for are dropped.
      {kDisplayKeyF1 + 9, 0, {}, 0},
      {0x85, 0, {}, 0},
      {0x200, 0, {}, 0},
      // A Latin-1 character from the window is one UTF-8 character on the input line.
      {0xE9, 0, {0xC3, 0xA9}, 0},
      {0xA0, 0, {0xC2, 0xA0}, 0},
  };
  for (const Case& c : cases) {
    deliver_display_key(c.code, c.modifiers);
    std::vector<QueuedEvent> events = take_all();
    // The size must match before the loop below indexes c.keys by the event's position. For
    // dropped keys this is the whole check, as the loop then has no rounds.
    ASSERT_EQ(events.size(), c.keys.size()) << c.code;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].device, kDeviceKeyboard) << c.code;
      EXPECT_EQ(events[i].key, c.keys[i]) << c.code;
      EXPECT_EQ(events[i].modifiers, c.core_modifiers) << c.code;
    }
  }
}

TEST_F(WindowInputTest, PressesArePicksOrMenuButtonsAndMotionIsMouseMotion) {
  deliver_display_button(1, 1, 20, 30, kDisplayModifierShift);
  deliver_display_button(1, 0, 20, 30, 0);  // releases are dropped
  deliver_display_button(3, 1, 5, 6, kDisplayModifierControl);
  deliver_display_button(2, 1, 7, 8, 0);
  deliver_display_button(4, 1, 7, 8, 0);  // the wheel is dropped
  deliver_display_motion(40, 50, 0);
  std::vector<QueuedEvent> events = take_all();
  // Five button calls and one motion go in; the release and button 4 leave no event, so four
  // remain. Button 1 becomes a pick, while buttons 3 and 2 arrive as menu buttons 2 and 1, one
  // less than the window's number.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].device, kDeviceMouse);
  EXPECT_EQ(events[0].sub_kind, kPointerPick);
  EXPECT_EQ(events[0].x, 20);
  EXPECT_EQ(events[0].y, 30);
  EXPECT_EQ(events[0].modifiers, kModifierFirst);
  EXPECT_EQ(events[1].sub_kind, kPointerButton);
  EXPECT_EQ(events[1].button, 2);
  EXPECT_EQ(events[1].modifiers, kModifierSecond);
  EXPECT_EQ(events[2].sub_kind, kPointerButton);
  EXPECT_EQ(events[2].button, 1);
  EXPECT_EQ(events[3].device, kDeviceMouse);
  EXPECT_EQ(events[3].sub_kind, kPointerMotion);
  EXPECT_EQ(events[3].x, 40);
  EXPECT_EQ(events[3].y, 50);
}

TEST_F(WindowInputTest, ACloseRequestCancelsAndTypesTheQuitCommand) {
  deliver_display_close_request();
  std::string typed;
  for (const QueuedEvent& e : take_all()) {
    EXPECT_EQ(e.device, kDeviceKeyboard);
    typed += static_cast<char>(e.key);
  }
  // Two cancel characters come before the command, and the carriage return ends it as if it had
  // been typed.
  EXPECT_EQ(typed, "\x03\x03QUIT\r");
}

// A fake window: its poll delivers the keys of the script in turn (one a poll, 0 none), and its
// descriptor is a pipe the test makes readable.
std::vector<int> g_script;
size_t g_next = 0;
int g_pipe[2] = {-1, -1};
int g_key_source_reads = 0;

// Returns -1 once the script is used up, which stands for a window that is gone, 0 for a poll that
// found nothing and 1 after a key was delivered. The key goes through the installed sink during
// the poll, so it is already queued when the poll returns.
int fake_poll(int) {
  if (g_next >= g_script.size()) return -1;
  int key = g_script[g_next++];
  if (key == 0) return 0;
  deliver_display_key(key, 0);
  return 1;
}
int fake_descriptor() { return g_pipe[0]; }
// Counts its calls and never has a key, so a test can tell both whether the wait turned to it and
// what the wait reports when it yields nothing.
int counting_key_source() {
  ++g_key_source_reads;
  return -1;
}

class WindowPumpTest : public WindowInputTest {
 protected:
  void SetUp() override {
    WindowInputTest::SetUp();
    g_script.clear();
    g_next = 0;
    g_key_source_reads = 0;
    // The pipe has to exist before the source is installed, because fake_descriptor hands out its
    // read end.
    ASSERT_EQ(pipe(g_pipe), 0);
    // A byte always waits on the descriptor: every wait ends at once.
    ASSERT_EQ(write(g_pipe[1], "x", 1), 1);
    DisplayEventSource source{fake_poll, fake_descriptor};
    install_display_event_source(&source);
    set_key_source(counting_key_source);
  }
  void TearDown() override {
    // The source is removed before the pipe is closed, so no installed source refers to a closed
    // descriptor.
    install_display_event_source(nullptr);
    close(g_pipe[0]);
    close(g_pipe[1]);
    WindowInputTest::TearDown();
  }
};

TEST_F(WindowPumpTest, ThePumpWaitsUntilTheWindowPostsAndSaysHowMany) {
  g_script = {0, 0, 'a'};
  EXPECT_EQ(pump_window_events(), 1);
  // All three script entries were used: the two empty polls did not end the pump, and the third,
  // which posted 'a', did.
  EXPECT_EQ(g_next, 3u);
  std::vector<QueuedEvent> events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 'a');
  // A window that is gone, and no window at all, leave the reading to the key source.
  g_script = {};
  g_next = 0;
  EXPECT_EQ(pump_window_events(), 0);
  install_display_event_source(nullptr);
  EXPECT_EQ(pump_window_events(), 0);
}

TEST_F(WindowPumpTest, TheWaitForAKeyTakesTheWindowsKeysBeforeTheKeySource) {
  g_script = {0, 'Q'};
  PlatformEvent e{};
  wait_platform_event(&e, kEventKeyboard);
  EXPECT_EQ(e.device, kDeviceKeyboard);
  EXPECT_EQ(e.key, 'Q');
  EXPECT_EQ(g_key_source_reads, 0);
  // Once the window is gone the key source is read.
  wait_platform_event(&e, kEventKeyboard);
  // The script ran out with 'Q', so the next poll gives -1 and the wait reads the key source once;
  // its -1 comes back as an event with no device.
  EXPECT_EQ(g_key_source_reads, 1);
  EXPECT_EQ(e.device, kDeviceNone);
}

// Derives from TraceryTest directly, since WindowInputTest would already have installed the input
// whose absence is checked here. The process's DISPLAY is changed by the test and put back
// afterwards, including the case where it was not set at all.
class WindowInputChoiceTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    const char* d = std::getenv("DISPLAY");
    had_display_ = d != nullptr;
    // Copied into a string because the pointer from getenv may not survive the later setenv and
    // unsetenv calls.
    if (d) old_display_ = d;
  }
  void TearDown() override {
    if (had_display_) setenv("DISPLAY", old_display_.c_str(), 1);
    else unsetenv("DISPLAY");
    unsetenv(kDisplayChoiceVariable);
    TraceryTest::TearDown();
  }
  static void setDisplay(const char* value) {
    if (value) setenv("DISPLAY", value, 1);
    else unsetenv("DISPLAY");
  }
  bool had_display_ = false;
  std::string old_display_;
};

TEST_F(WindowInputChoiceTest, ChoosingTheWindowInstallsItsInputAndTheRasterDoesNot) {
  // With the choice variable unset, DISPLAY alone makes the difference between the two halves of
  // the test.
  unsetenv(kDisplayChoiceVariable);
  setDisplay(nullptr);
  EXPECT_EQ(install_screen_driver_and_input(0), ScreenDriverChoice::Raster);
  // The raster half comes first, so these null checks run before the window half installs its pump
  // and sink.
  EXPECT_EQ(event_pump(), nullptr);
  EXPECT_EQ(g_display_event_sink.key, nullptr);
  setDisplay(":7391");
  EXPECT_EQ(install_screen_driver_and_input(0), ScreenDriverChoice::Window);
  EXPECT_EQ(event_pump(), &pump_window_events);
  EXPECT_EQ(g_display_event_sink.key, &post_window_key);
  EXPECT_EQ(g_display_event_sink.button, &post_window_button);
  EXPECT_EQ(g_display_event_sink.pointer_motion, &post_window_motion);
  EXPECT_EQ(g_display_event_sink.close_request, &post_window_close_request);
}

}  // namespace
}  // namespace tracery
