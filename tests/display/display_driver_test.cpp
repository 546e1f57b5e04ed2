/*
 * Checks how a display driver is selected, opened and closed, and what happens to an optional
 * service that the open driver does not offer. Calls go through display-layer functions, which
 * either reach the driver or fall back to the service's default: a fatal error or nothing. A table
 * of services with one sample call each feeds several tests. The driver registry, the open driver
 * and the offered services are global, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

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
  // Messages are loaded because the fatal reports take their text from the message catalogue, and
  // the tests look for words in that text.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    reset_display_driver_state();
    testing::clear_recorded_display_calls();
  }
  // The environment outlives a test, so the variable is removed here as well; a test that stops at
  // a failed ASSERT would otherwise switch display lists off for those after it.
  void TearDown() override {
    unsetenv(kNoDisplayListsVariable);
    reset_display_driver_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
};

// Each service, called through the display layer.
struct ServiceCase {
  DisplayService service;
  ServiceDefault expected;
  // A plain function pointer, so the lambdas in the table can capture nothing; this is why the box
  // they use is at namespace scope.
  void (*call)();
};
const int32_t kBox[4] = {0, 0, 639, 479};
// Only services listed here are covered by the default, name and disabling tests, so a new service
// needs a row. Twelve rows expect a fatal error; the list level and the pass-through expect
// nothing to happen.
const ServiceCase kServiceCases[] = {
    {kServiceMenuText, ServiceDefault::Fatal, [] { display_menu_text(4, "MENU"); }},
    {kServiceOpenWindow, ServiceDefault::Fatal, [] {
       int32_t width = 0, height = 0;
       display_open_window(1, &width, &height, kBox);
     }},
    {kServiceCloseWindow, ServiceDefault::Fatal, [] { display_close_window(1); }},
    {kServiceSetWindowView, ServiceDefault::Fatal, [] {
       const double extents[4] = {0, 10, 0, 10};
       display_set_window_view(1, 3, 0, 3, extents);
     }},
    {kServiceConfigureWindow, ServiceDefault::Fatal, [] { display_configure_window(1, kBox); }},
    {kServiceListBox, ServiceDefault::Fatal, [] { display_list_box(1, 0, 1, kBox); }},
    {kServiceListVector, ServiceDefault::Fatal, [] { display_list_vector(1, 0, 1, 7, kBox); }},
    {kServiceListViewVector, ServiceDefault::Fatal, [] { display_list_view_vector(1, kBox); }},
    {kServiceClearList, ServiceDefault::Fatal, [] { display_clear_list(1); }},
    {kServiceRegenerateFromList, ServiceDefault::Fatal, [] { display_regenerate_from_list(1, 0); }},
    {kServiceResizeWindow, ServiceDefault::Fatal, [] { display_resize_window(1, kBox); }},
    {kServiceListLevel, ServiceDefault::Nothing, [] { display_list_level(2); }},
    {kServiceErasePixelBox, ServiceDefault::Fatal, [] { display_erase_pixel_box(0, 0, 639, 479); }},
    {kServicePassThrough, ServiceDefault::Nothing, [] { display_pass_through(7, 1); }},
};

TEST_F(DisplayDriverTest, ServicesNoDriverOffersEndFatallyOrDoNothingByService) {
  // Once with no driver open, once with the null driver, which offers none.
  for (bool open : {false, true}) {
    if (open) {
      ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
    }
    int fatal = 0;
    for (const ServiceCase& c : kServiceCases) {
      EXPECT_EQ(display_offers(c.service), 0) << display_service_name(c.service);
      EXPECT_EQ(display_service_default(c.service), c.expected) << display_service_name(c.service);
      // A call without effect has nothing to catch: it passes by returning, and it is left out of
      // the fatal count.
      if (c.expected == ServiceDefault::Nothing) {
        c.call();
        continue;
      }
      ++fatal;
      try {
        c.call();
        // Under test a fatal error is thrown as an exception instead of ending the process, so
        // reaching this statement means that the missing service was silently ignored.
        ADD_FAILURE() << display_service_name(c.service) << " returned";
      } catch (const FatalErrorThrown& e) {
        // The report names the missing service through message 128:5.
        std::string text = e.what();
        EXPECT_NE(text.find("display driver lacks"), std::string::npos) << text;
        EXPECT_NE(text.find(display_service_name(c.service)), std::string::npos) << text;
      }
    }
    // Checked inside the loop, so that each pass accounts for its own twelve reports and the
    // second starts with none pending.
    expectReports(ReportKind::Fatal, static_cast<size_t>(fatal));
  }
}

TEST_F(DisplayDriverTest, EveryServiceHasANameOfItsOwn) {
  std::set<std::string> names;
  for (const ServiceCase& c : kServiceCases) {
    std::string name = display_service_name(c.service);
    EXPECT_NE(name, "unknown");
    // insert gives false in second when the name is already in the set, which catches two services
    // sharing a name.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

TEST_F(DisplayDriverTest, RecordingDriverLogsItsMembersAndTheServicesItOffers) {
  testing::install_recording_display_driver();
  // The log is not cleared after opening, unlike in the tests below, because the open call and its
  // argument are part of what is compared.
  DisplayDriver* driver = open_selected_display_driver("arg");
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver, testing::recording_driver());
  EXPECT_EQ(driver->offeredServices(), testing::kRecordingDriverServices);
  EXPECT_TRUE(display_offers(kServiceOpenWindow));
  EXPECT_FALSE(display_offers(kServiceMenuText));
  driver->vector(1, 2, 3, 4, 7);
  driver->commandLineChar('A');
  driver->endPromptLine();
  DevicePoint points[] = {{0, 0}, {5, 0}, {5, 5}};
  driver->polygon(points, 3, 1, 2, 0);
  int32_t width = 0, height = 0;
  display_open_window(1, &width, &height, kBox);
  display_list_level(2);
  close_display_driver();
  // Characters are logged by their code, 'A' as 65, while the recorded command line keeps the text
  // itself, with endPromptLine adding the line break.
  std::vector<std::string> expected = {"open arg",      "vector 1 2 3 4 7", "commandLineChar 65", "endPromptLine",
                                       "polygon 3 0,0 5,0 5,5 1 2 0", "openWindow 1 0 0 639 479",
                                       "listLevel 2",   "close"};
  EXPECT_EQ(testing::recorded_display_calls(), expected);
  EXPECT_EQ(testing::recorded_command_line(), "A\n");
  EXPECT_EQ(g_display_driver, nullptr);
}

TEST_F(DisplayDriverTest, AServiceReachesTheDriverOnlyWhileItIsOffered) {
  testing::install_recording_display_driver();
  DisplayDriver* driver = open_selected_display_driver(nullptr);
  ASSERT_NE(driver, nullptr);
  testing::clear_recorded_display_calls();
  // The pass-through is served once offered; withdrawn, it does nothing again.
  display_pass_through(5, 2);
  driver->offer(kServicePassThrough);
  EXPECT_TRUE(display_offers(kServicePassThrough));
  display_pass_through(7, 3);
  driver->withdraw(kServicePassThrough);
  display_pass_through(9, 4);
  // Only the middle call leaves a trace. The driver implements the pass-through all along, so it
  // is the offer, not the presence of the member, that decides whether 5 2 and 9 4 arrive.
  EXPECT_EQ(testing::recorded_display_calls(), (std::vector<std::string>{"passThrough 7 3"}));
  // A withdrawn service whose default is fatal ends the program even though the driver has it.
  driver->withdraw(kServiceClearList);
  EXPECT_THROW(display_clear_list(1), FatalErrorThrown);
  expectReports(ReportKind::Fatal, 1);
  // The log still holds just the pass-through: the fatal default struck before the driver's own
  // clear was reached.
  EXPECT_EQ(testing::recorded_display_calls().size(), 1u);
}

TEST_F(DisplayDriverTest, DisablingDisplayListsWithdrawsTheListServicesAndTheCoreDrawsTheCursor) {
  // The variable takes effect when a driver is opened, so it must be set before the open; removing
  // it later needs a new open to bring the list services back.
  setenv(kNoDisplayListsVariable, "1", 1);
  testing::install_recording_display_driver();
  DisplayDriver* driver = open_selected_display_driver(nullptr);
  ASSERT_NE(driver, nullptr);
  driver->offer(kServicePassThrough | kServiceErasePixelBox);
  for (const ServiceCase& c : kServiceCases) {
    const bool list_service = (kDisplayListServices & c.service) != 0;
    // The conditional binds more loosely than ||, so this reads as (list service or menu text) ? 0
    // : 1. Menu text is expected to be absent because the recording driver does not offer it in
    // the first place.
    EXPECT_EQ(display_offers(c.service), list_service || c.service == kServiceMenuText ? 0 : 1)
        << display_service_name(c.service);
  }
  EXPECT_EQ(g_system_cursor_drawing, 1);
  unsetenv(kNoDisplayListsVariable);
  ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
  EXPECT_TRUE(display_offers(kServiceOpenWindow));
  EXPECT_EQ(g_system_cursor_drawing, 0);
}

DisplayDriver* refusing_open(const char*) { return nullptr; }

TEST_F(DisplayDriverTest, DriverThatCannotOpenLeavesNoDriverAndNoServices) {
  testing::install_recording_display_driver();
  // A working driver is opened first, so that the failed open has something to drop: both the old
  // driver and its services must be gone afterwards.
  ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
  register_display_driver(2, refusing_open);
  // Selecting succeeds although this driver cannot open: selection only needs an entry registered
  // under that number, and the refusal shows at the open.
  EXPECT_EQ(select_driver(2), 0);
  EXPECT_EQ(open_selected_display_driver(nullptr), nullptr);
  EXPECT_EQ(g_display_driver, nullptr);
  EXPECT_FALSE(display_offers(kServiceOpenWindow));
  EXPECT_EQ(select_driver(3), -1);  // no driver registered there
  register_display_driver(0, open_null_display_driver);
  EXPECT_EQ(select_driver(0), 0);
  // A failed open does not block later ones: another selected driver opens normally.
  DisplayDriver* null_driver = open_selected_display_driver(nullptr);
  ASSERT_NE(null_driver, nullptr);
  EXPECT_STREQ(null_driver->name(), "null");
  EXPECT_EQ(null_driver->isGraphical(), 0);
}

// The sink is a plain function with no object to write to, so the text is gathered in a global,
// which the test empties before use.
std::string g_printed;
void keep_print(const char* text) { g_printed += text; }

TEST_F(DisplayDriverTest, NullDriverWritesTheCommandLineToTheProgramOutput) {
  g_printed.clear();
  set_output_sink(keep_print);
  NullDisplayDriver driver;
  driver.commandLineChar('O');
  driver.textScreenChar('K');
  driver.endPromptLine();
  // Drawing must add no text: the output is compared whole, so anything written here would break
  // the match with "OK" and its line break.
  driver.vector(0, 0, 10, 10, 1);
  set_output_sink(nullptr);
  EXPECT_EQ(g_printed, "OK\n");
  EXPECT_EQ(driver.screenSizeChanged(), 0);
}

}  // namespace
}  // namespace tracery
