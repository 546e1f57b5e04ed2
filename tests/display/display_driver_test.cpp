#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "display/display_driver.h"
#include "display/null_display_driver.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

class DisplayDriverTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    reset_display_driver_state();
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    unsetenv(kNoDisplayListsVariable);
    reset_display_driver_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
};

TEST_F(DisplayDriverTest, DefaultHookEntriesEndFatallyDoNothingOrAnswerZeroByEntry) {
  reset_display_hooks();
  for (int entry = 0; entry < kDisplayHookCount; ++entry) {
    EXPECT_TRUE(display_hook_is_default(entry)) << entry;
    HookDefault kind = display_hook_default_kind(entry);
    bool nothing = entry == 11 || entry == 19 || entry == 21 || entry == 23;
    bool zero = entry == 22 || entry == 24;
    if (nothing || zero) {
      EXPECT_EQ(kind, nothing ? HookDefault::Nothing : HookDefault::Zero) << entry;
      EXPECT_EQ(call_display_hook(entry, 1, 2, 3), 0) << entry;
      continue;
    }
    EXPECT_EQ(kind, HookDefault::Fatal) << entry;
    try {
      call_display_hook(entry);
      ADD_FAILURE() << "entry " << entry << " returned";
    } catch (const FatalErrorThrown& e) {
      // The report names the missing service through message 128:5.
      std::string text = e.what();
      EXPECT_NE(text.find("display driver lacks"), std::string::npos) << text;
    }
  }
  expectReports(ReportKind::Fatal, kDisplayHookCount - 6);
}

TEST_F(DisplayDriverTest, HookOutsideTheTableIsAnAssertionAndAnswersZero) {
  EXPECT_EQ(call_display_hook(27), 0);
  EXPECT_EQ(call_display_hook(-1), 0);
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(DisplayDriverTest, RecordingDriverLogsSlotsAndTheHooksItInstalled) {
  testing::install_recording_display_driver();
  DisplayDriver* driver = open_selected_display_driver("arg");
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver, testing::recording_driver());
  EXPECT_FALSE(display_hook_is_default(kHookOpenWindow));
  EXPECT_TRUE(display_hook_is_default(kHookMenuBox));
  driver->vector(1, 2, 3, 4, 7);
  driver->commandLineChar('A');
  driver->endPromptLine();
  DevicePoint points[] = {{0, 0}, {5, 0}, {5, 5}};
  driver->polygon(points, 3, 1, 2, 0);
  call_display_hook(kHookOpenWindow, 1, 0, 0, 640, 480);
  close_display_driver();
  std::vector<std::string> expected = {"open arg",        "slot 7 1 2 3 4 7",        "slot 8 65",
                                       "slot 9",          "slot 4 3 0,0 5,0 5,5 1 2 0", "hook 5 1 0 0 640 480 0",
                                       "slot 0"};
  EXPECT_EQ(testing::recorded_display_calls(), expected);
  EXPECT_EQ(testing::recorded_command_line(), "A\n");
  EXPECT_EQ(g_display_driver, nullptr);
}

TEST_F(DisplayDriverTest, DisablingDisplayListsPutsTheListHooksBackAndTheCoreDrawsTheCursor) {
  setenv(kNoDisplayListsVariable, "1", 1);
  testing::install_recording_display_driver();
  ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
  for (int entry = kHookOpenWindow; entry <= kHookListLevel; ++entry) EXPECT_TRUE(display_hook_is_default(entry)) << entry;
  EXPECT_EQ(g_system_cursor_drawing, 1);
  unsetenv(kNoDisplayListsVariable);
  ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
  EXPECT_FALSE(display_hook_is_default(kHookOpenWindow));
  EXPECT_EQ(g_system_cursor_drawing, 0);
}

DisplayDriver* refusing_open(const char*) { return nullptr; }

TEST_F(DisplayDriverTest, DriverThatCannotOpenLeavesNoDriverAndDefaultHooks) {
  register_display_driver(2, refusing_open);
  EXPECT_EQ(select_driver(2), 0);
  EXPECT_EQ(open_selected_display_driver(nullptr), nullptr);
  EXPECT_EQ(g_display_driver, nullptr);
  EXPECT_TRUE(display_hook_is_default(kHookOpenWindow));
  EXPECT_EQ(select_driver(3), -1);  // no driver registered there
  EXPECT_EQ(select_driver(0), 0);
  DisplayDriver* null_driver = open_selected_display_driver(nullptr);
  ASSERT_NE(null_driver, nullptr);
  EXPECT_STREQ(null_driver->name(), "null");
  EXPECT_EQ(null_driver->isGraphical(), 0);
}

std::string g_printed;
void keep_print(const char* text) { g_printed += text; }

TEST_F(DisplayDriverTest, NullDriverWritesTheCommandLineToTheProgramOutput) {
  g_printed.clear();
  set_output_sink(keep_print);
  NullDisplayDriver driver;
  driver.commandLineChar('O');
  driver.textScreenChar('K');
  driver.endPromptLine();
  driver.vector(0, 0, 10, 10, 1);
  set_output_sink(nullptr);
  EXPECT_EQ(g_printed, "OK\n");
  EXPECT_EQ(driver.screenSizeChanged(), 0);
}

}  // namespace
}  // namespace tracery
