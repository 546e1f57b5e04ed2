/*
 * Checks how display events travel from a source to a sink: the deliver functions hand an event to
 * the matching entry of the installed sink, and polling calls the installed source, which can
 * deliver events while it runs. The sink entries here append one line per event to g_seen, which
 * SetUp empties and the tests compare as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display_events.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::vector<std::string> g_seen;

void seen_key(int code, int modifiers) { g_seen.push_back("key " + std::to_string(code) + " " + std::to_string(modifiers)); }
void seen_button(int button, int pressed, int x, int y, int) {
  g_seen.push_back("button " + std::to_string(button) + " " + std::to_string(pressed) + " " + std::to_string(x) + "," +
                   std::to_string(y));
}
// Starts at a timeout no test polls with, so finding -1 later proves that poll_two ran and got the
// caller's value.
int g_polled_timeout = 99;
int poll_two(int timeout) {
  g_polled_timeout = timeout;
  deliver_display_key('a', 0);
  deliver_display_motion(1, 2, 0);
  return 2;
}
int descriptor_seven() { return 7; }

class DisplayEventsTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_seen.clear();
  }
};

TEST_F(DisplayEventsTest, EventsReachTheInstalledSinkAndAreDroppedWithoutOne) {
  deliver_display_key('x', 0);
  deliver_display_close_request();
  EXPECT_TRUE(g_seen.empty());
  DisplayEventSink sink{};
  sink.key = seen_key;
  sink.button = seen_button;
  install_display_event_sink(&sink);
  deliver_display_key(13, kDisplayModifierShift);
  deliver_display_button(1, 1, 20, 30, 0);
  deliver_display_motion(5, 5, 0);    // no motion entry: dropped
  deliver_display_close_request();    // nor close
  EXPECT_EQ(g_seen, (std::vector<std::string>{"key 13 1", "button 1 1 20,30"}));
  // Installing answers with the sink it displaces; null leaves none installed, so the key below is
  // dropped and g_seen stays at two lines.
  DisplayEventSink previous = install_display_event_sink(nullptr);
  EXPECT_EQ(previous.key, seen_key);
  deliver_display_key('y', 0);
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(DisplayEventsTest, PollingAsksTheOpenSourceAndAnswersZeroWithoutOne) {
  EXPECT_EQ(poll_display_events(10), 0);
  EXPECT_EQ(display_event_descriptor(), -1);
  DisplayEventSink sink{};
  sink.key = seen_key;
  install_display_event_sink(&sink);
  DisplayEventSource source{poll_two, descriptor_seven};
  install_display_event_source(&source);
  EXPECT_EQ(poll_display_events(-1), 2);
  EXPECT_EQ(g_polled_timeout, -1);
  EXPECT_EQ(display_event_descriptor(), 7);
  // The source reports two events but one line appears: 'a' is code 97, and the motion finds no
  // entry in this sink.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"key 97 0"}));
  reset_display_events_state();
  EXPECT_EQ(poll_display_events(0), 0);
}

}  // namespace
}  // namespace tracery
