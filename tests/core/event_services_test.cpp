/*
 * Covers message arrays filled from a catalogue, keyboard waits, the echo of input and the polling
 * for a cancel. These services keep state outside the test objects, so the fixture resets it after
 * each test, before the base class tears down. Keys come from a string through a callback, and the
 * echo is read back from a recording display driver.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/event_services.h"
#include "display/display_driver.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class EventServicesTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_event_services_state();
    reset_display_driver_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
};

TEST_F(EventServicesTest, MessageArrayFillsEveryElementOrSaysWhichAreMissing) {
  std::string path = writeTempFile("m.txt", "9:1[1]\tA\n9:1[2]\tB\n9:1[4]\tD\n");
  ASSERT_EQ(load_message_catalogue(path.c_str()), 0);
  const char* two[2];
  EXPECT_EQ(load_message_array(9, 1, two, sizeof two[0], 2), 1);
  EXPECT_STREQ(two[0], "A");
  EXPECT_STREQ(two[1], "B");
  const char* four[4];
  // The result is 0 although three of the four elements are found. Catalogue indices start at 1,
  // so the absent [3] belongs to four[2], and the elements after the gap are still filled.
  EXPECT_EQ(load_message_array(9, 1, four, sizeof four[0], 4), 0);
  EXPECT_STREQ(four[1], "B");
  EXPECT_EQ(four[2], nullptr);  // the missing element
  EXPECT_STREQ(four[3], "D");
  const char* none[1];
  EXPECT_EQ(load_message_array(9, 2, none, sizeof none[0], 1), 0);
}

TEST_F(EventServicesTest, MessageArrayOfAnotherElementSizeIsRefused) {
  const char* buffer[2] = {nullptr, nullptr};
  EXPECT_EQ(load_message_array(9, 1, buffer, 4, 2), 0);
  expectReports(ReportKind::Assertion, 1);
}

const char* g_keys = "";
// The cast keeps bytes above 127 from turning negative, where 0xFF would look like the -1 that
// marks the end of input.
int next_key() { return *g_keys ? static_cast<unsigned char>(*g_keys++) : -1; }

TEST_F(EventServicesTest, KeyboardIsTheOnlyEventOfTheTerminal) {
  g_keys = "q";
  set_key_source(next_key);
  PlatformEvent event{};
  wait_platform_event(&event, kEventMouse | kEventDigitizer);
  EXPECT_EQ(event.device, 0);  // no pointer: nothing to wait for
  wait_platform_event(&event, kEventKeyboard | kEventMouse);
  EXPECT_EQ(event.device, kEventKeyboard);
  EXPECT_EQ(event.key, 'q');
  wait_platform_event(&event, kEventKeyboard);
  EXPECT_EQ(event.device, 0);  // end of input
}

TEST_F(EventServicesTest, EchoedInputGoesToTheDriversCommandLine) {
  echo_input_line("lost");  // no driver open: nothing, and no failure
  testing::clear_recorded_display_calls();
  testing::install_recording_display_driver();
  ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
  echo_input_line("ZOOM");
  EXPECT_EQ(testing::recorded_command_line(), "ZOOM\n");
}

TEST_F(EventServicesTest, InterruptDropsPendingMenuTextOnlyWhenTheUserAskedToStop) {
  g_pending_menu_text = "^C^CLINE";
  EXPECT_EQ(poll_interrupt(), 0);
  EXPECT_NE(g_pending_menu_text, nullptr);
  // The first poll found no request and left the text alone; with this one pending, the same poll
  // reports it and drops the text.
  request_cancel();
  EXPECT_NE(poll_interrupt(), 0);
  EXPECT_EQ(g_pending_menu_text, nullptr);
}

}  // namespace
}  // namespace tracery
