// Applications inside the program's process: the register refuses what cannot be one, the
// start-up opens the link over the one of the module's name when no application process is
// configured (the opening status with the identification; a close answer or a hang-up closes it
// again), and once open it gets its events and is asked the selection options as one on the
// socket is; the end of the session tells it and closes the link.
#include "appinterface/application_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "appinterface/app_events.h"
#include "appinterface/app_selection_option.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/program_link.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;

constexpr const char* kModule = "tracery-applications";

int refuse_all(ExchangeBuffer*, void*) { return 0; }

class InProcessApplicationTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    unsetenv("TRACERY_APPLICATION");
    open_application_module(kModule);
    app_register_event_handlers();
  }
  void TearDown() override {
    reset_app_events_state();
    reset_application_module_state();
    close_exchange_link();
    DrawingTest::TearDown();
  }
  ScriptedPeer peer_;
};

TEST_F(InProcessApplicationTest, TheRegisterTakesNamedRoutinesOnceAndRefusesTheRest) {
  EXPECT_EQ(register_in_process_application("", refuse_all, nullptr), -1);
  EXPECT_EQ(register_in_process_application(nullptr, refuse_all, nullptr), -1);
  EXPECT_EQ(register_in_process_application("none", nullptr, nullptr), -1);
  EXPECT_EQ(register_in_process_application(std::string(64, 'a').c_str(), refuse_all, nullptr), -1);
  EXPECT_EQ(register_in_process_application(std::string(63, 'a').c_str(), refuse_all, nullptr), 0);
  EXPECT_EQ(register_in_process_application(std::string(63, 'a').c_str(), refuse_all, nullptr), -1);
  for (int i = 1; i < kInProcessApplicationMax; ++i)
    EXPECT_EQ(register_in_process_application(("app" + std::to_string(i)).c_str(), refuse_all, nullptr), 0) << i;
  EXPECT_EQ(register_in_process_application("one too many", refuse_all, nullptr), -1);
  unregister_in_process_application("app3");
  EXPECT_EQ(register_in_process_application("one too many", refuse_all, nullptr), 0);
}

TEST_F(InProcessApplicationTest, WithoutARegisteredApplicationTheLinkStaysClosed) {
  ASSERT_EQ(register_in_process_application("another module", ScriptedPeer::transfer, &peer_), 0);
  EXPECT_EQ(start_application_link(), 0);
  EXPECT_EQ(g_link_state.link_active, 0);
  EXPECT_TRUE(peer_.received.empty());
}

TEST_F(InProcessApplicationTest, TheOpeningStatusGoesToItAndACloseAnswerOrAHangUpClosesTheLink) {
  struct Case {
    const char* what;
    int answer;  // the code the application answers; 0 hangs up
    int result;
  };
  const Case cases[] = {{"taken", 1, 1}, {"close answer", 3, -1}, {"hung up", 0, -1}};
  for (const Case& c : cases) {
    ScriptedPeer peer;
    if (c.answer) peer.request(c.answer);
    ASSERT_EQ(register_in_process_application(kModule, ScriptedPeer::transfer, &peer), 0) << c.what;
    EXPECT_EQ(start_application_link(), c.result) << c.what;
    ASSERT_FALSE(peer.received.empty()) << c.what;
    // The opening status with the identification word at offset 4.
    EXPECT_EQ(ScriptedPeer::code(peer.received[0]), 10) << c.what;
    EXPECT_EQ(ScriptedPeer::tag(peer.received[0]), kTagEndOfBuffer) << c.what;
    EXPECT_NE(buffer_i16(peer.received[0], 4), 0) << c.what;
    EXPECT_EQ(g_link_state.link_active, c.result == 1 ? 1 : 0) << c.what;
    EXPECT_EQ(g_application_link.in_process, c.result == 1 ? 1 : 0) << c.what;
    unregister_in_process_application(kModule);
    EXPECT_EQ(g_link_state.link_active, 0) << c.what;
  }
}

TEST_F(InProcessApplicationTest, ItsEventsAndSelectionOptionsReachItAndTheEndOfTheSessionTellsIt) {
  // At the opening status it subscribes to the beginning of commands, then ends the exchange.
  peer_.request(kRequestSubscribeEvent, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagShort);
    put_buffer_i16(b, 4, 0);
    put_buffer_i16(b, kItemSize + 2, kTagShort);
    put_buffer_i16(b, kItemSize + 4, 2000 + kEventCommandBegin);
  });
  peer_.end();
  ASSERT_EQ(register_in_process_application(kModule, ScriptedPeer::transfer, &peer_), 0);
  ASSERT_EQ(start_application_link(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyOk);

  // The event is queued for it and handed over at the flush, as one event message.
  notify_event(kEventCommandBegin, "LINE");
  ASSERT_EQ(events_pending(), 1);
  peer_.end();
  const size_t before = peer_.received.size();
  EXPECT_EQ(flush_event_deliveries(), 1);
  ASSERT_GT(peer_.received.size(), before);
  const ExchangeBuffer& message = peer_.received[before];
  EXPECT_EQ(ScriptedPeer::code(message), kCodeNotification);
  bool named = false;
  for (int i = 0; i < kItemCount - 1; ++i)
    named = named || (ScriptedPeer::tag(message, i) == kTagText && ScriptedPeer::text(message, i) == "LINE");
  EXPECT_TRUE(named);
  EXPECT_EQ(events_pending(), 0);

  // A selection option is asked of it: its short -1 stops the selection.
  peer_.request(1, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagShort);
    put_buffer_i16(b, 4, -1);
  });
  EXPECT_EQ(app_selection_listening(), 1);
  TempList* list = nullptr;
  EXPECT_EQ(app_selection_option(&list, 32, "NEAR"), -14);
  EXPECT_EQ(ScriptedPeer::code(peer_.received.back()), 26);

  peer_.end();
  end_application_link();
  EXPECT_EQ(ScriptedPeer::code(peer_.received.back()), 16);
  EXPECT_EQ(g_link_state.link_active, 0);
  EXPECT_EQ(g_application_link.in_process, 0);
}

}  // namespace
}  // namespace tracery
