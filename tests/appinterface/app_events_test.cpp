#include "appinterface/app_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "appinterface/app_handler_table.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/program_link.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;

std::vector<std::pair<int, int>> g_calls;  // handler number, kind
template <int N>
void handler(int kind, const void*) {
  g_calls.push_back({N, kind});
}
std::vector<std::string> g_texts;
void text_handler(int kind, const void* value) {
  g_texts.push_back(std::to_string(kind) + ":" + (value ? static_cast<const char*>(value) : ""));
}

// The shorts and texts of a buffer's items, in order (a text as its own entry).
struct Items {
  std::vector<int> shorts;
  std::vector<std::string> texts;
};
Items items_of(const ExchangeBuffer& b) {
  Items out;
  for (int i = 0; i < kItemCount - 1; ++i) {
    const int16_t tag = buffer_i16(b, i * kItemSize + 2);
    if (tag == kTagShort) out.shorts.push_back(buffer_i16(b, i * kItemSize + 4));
    if (tag == kTagText) out.texts.emplace_back(reinterpret_cast<const char*>(b.bytes + i * kItemSize + 4));
  }
  return out;
}

class AppEventsTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_calls.clear();
    g_texts.clear();
    app_register_event_handlers();
  }
  void TearDown() override {
    reset_app_events_state();
    DrawingTest::TearDown();
  }
  // Flushes once with the application on the link; the buffers the application received.
  std::vector<ExchangeBuffer> flushToApplication(int* sent) {
    ScriptedPeer peer;
    peer.end();
    peer.open();
    *sent = flush_event_deliveries();
    close_exchange_link();
    return peer.received;
  }
};

TEST_F(AppEventsTest, WithoutAMatchingSubscriptionNothingIsQueued) {
  notify_event(kEventEntityErased, nullptr);
  EXPECT_EQ(events_pending(), 0);
  EXPECT_EQ(live_subscriber_set_count(), 0);
  ASSERT_EQ(subscribe_event_handler(handler<1>, kEventCommandBegin), 1);
  notify_event(kEventCommandEnd, "LINE");
  EXPECT_EQ(events_pending(), 0);
  notify_event(kEventCommandBegin, "LINE");
  EXPECT_EQ(events_pending(), 1);
  EXPECT_EQ(flush_event_deliveries(), 0);  // a built-in handler, no message
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, int>>{{1, kEventCommandBegin}}));
  EXPECT_EQ(events_pending(), 0);
  // Kinds outside 1..13 are refused.
  EXPECT_EQ(subscribe_event_handler(handler<1>, 14), 0);
  EXPECT_EQ(subscribe_event_handler(handler<1>, 0), 0);
  EXPECT_EQ(subscribe_event_handler(handler<1>, -14), 0);
}

// A command may hold its entity across the prompt that waits while deliveries are handed out:
// a built-in handler's delivery leaves the cursor as it was.
TEST_F(AppEventsTest, ABuiltInHandlersDeliveryKeepsTheCurrentEntity) {
  const ObjectId held = line(Point3{0, 0, 0}, Point3{1, 0, 0});
  seek_current_entity(held);
  ASSERT_NE(g_current_entity.object, nullptr);
  ASSERT_EQ(subscribe_event_handler(handler<1>, kEventEntityErased), 1);
  const ObjectId gone = held;
  notify_event(kEventEntityErased, &gone);
  ASSERT_EQ(events_pending(), 1);
  EXPECT_EQ(flush_event_deliveries(), 0);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, int>>{{1, kEventEntityErased}}));
  EXPECT_NE(g_current_entity.object, nullptr);
  EXPECT_EQ(g_current_entity_id, held);
  close_current_entity();
}

TEST_F(AppEventsTest, EachFlushServesOneSubscriberAllItsDeliveriesInQueueOrder) {
  // Handlers 1..4 take the first places; handler 5 and application 100 share kind 3.
  subscribe_event_handler(handler<1>, kEventLinkUpdate);
  subscribe_event_handler(handler<2>, kEventLinkUpdate);
  subscribe_event_handler(handler<3>, kEventLinkUpdate);
  subscribe_event_handler(handler<4>, kEventLinkUpdate);
  ASSERT_EQ(subscribe_event_handler(handler<5>, kEventSelectionScaled), 1);
  subscribe_event_handler(handler<5>, 3);
  ASSERT_EQ(app_subscribe_event(100, 2002, -1), kEventDone);
  ASSERT_EQ(app_subscribe_event(100, 2003, -1), kEventDone);
  const double matrix[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
  notify_event(2, nullptr);                        // (100)
  notify_event(kEventSelectionScaled, matrix);     // (5)
  notify_event(3, nullptr);                        // (100, 5)
  int sent = 0;
  const std::vector<ExchangeBuffer> received = flushToApplication(&sent);
  EXPECT_EQ(sent, 1);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(buffer_i16(received[0], 0), kCodeNotification);
  const Items items = items_of(received[0]);
  EXPECT_EQ(items.shorts, (std::vector<int>{100, 2002, 2003}));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(flush_event_deliveries(), 0);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, int>>{{5, kEventSelectionScaled}, {5, 3}}));
  EXPECT_EQ(events_pending(), 0);
}

void raising_handler(int kind, const void*) {
  g_calls.push_back({9, kind});
  notify_event(kEventCommandBegin, "LINE");
}

// Raising and delivering at once gives the calls that queuing the event and flushing until none
// is pending gives: in subscription order, after what was queued before, followed by what the
// handlers raise.
TEST_F(AppEventsTest, RaisingAndDeliveringServesLikeQueuingAndFlushing) {
  using Calls = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    bool queued_before;
    bool raising;
    Calls expected;
  };
  const Case cases[] = {
      {"two handlers", false, false, {{1, kEventInputWait}, {2, kEventInputWait}}},
      {"after a queued delivery", true, false, {{3, kEventCommandBegin}, {1, kEventInputWait}, {2, kEventInputWait}}},
      {"a handler raising another", false, true, {{1, kEventInputWait}, {9, kEventInputWait}, {3, kEventCommandBegin}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_app_events_state();
    app_register_event_handlers();
    g_calls.clear();
    raise_and_deliver_event(kEventInputWait);  // nobody hears it yet
    EXPECT_TRUE(g_calls.empty());
    ASSERT_EQ(subscribe_event_handler(handler<1>, kEventInputWait), 1);
    ASSERT_EQ(subscribe_event_handler(c.raising ? raising_handler : handler<2>, kEventInputWait), 1);
    ASSERT_EQ(subscribe_event_handler(handler<3>, kEventCommandBegin), 1);
    if (c.queued_before) notify_event(kEventCommandBegin, "LINE");
    raise_and_deliver_event(kEventInputWait);
    EXPECT_EQ(g_calls, c.expected);
    EXPECT_EQ(events_pending(), 0);
  }
}

// The handlers found for a raise follow every later change of the subscriptions.
TEST_F(AppEventsTest, ARaiseCallsTheHandlersSubscribedAtItsTime) {
  using Calls = std::vector<std::pair<int, int>>;
  app_register_event_handlers();
  g_calls.clear();
  ASSERT_EQ(subscribe_event_handler(handler<1>, kEventInputWait), 1);
  raise_and_deliver_event(kEventInputWait);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{1, kEventInputWait}, {1, kEventInputWait}}));
  g_calls.clear();
  ASSERT_EQ(subscribe_event_handler(handler<2>, kEventInputWait), 1);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{1, kEventInputWait}, {2, kEventInputWait}}));
  g_calls.clear();
  ASSERT_EQ(subscribe_event_handler(handler<1>, -kEventInputWait), 1);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{2, kEventInputWait}}));
  g_calls.clear();
  ASSERT_EQ(subscribe_event_handler(handler<2>, -kEventInputWait), 1);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_TRUE(g_calls.empty());
  // After a reset the same kind starts with no handler, then the one subscribed again.
  ASSERT_EQ(subscribe_event_handler(handler<3>, kEventInputWait), 1);
  reset_app_events_state();
  app_register_event_handlers();
  raise_and_deliver_event(kEventInputWait);
  EXPECT_TRUE(g_calls.empty());
  ASSERT_EQ(subscribe_event_handler(handler<2>, kEventInputWait), 1);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{2, kEventInputWait}}));
}

// A raise repeated with nothing changed does nothing new only while the kind is heard by
// nobody or by settled built-in handlers alone, with nothing queued; a settled handler is still
// called on every raise.
TEST_F(AppEventsTest, ARaiseIsSettledOnlyWhileSettledBuiltInHandlersAloneHearIt) {
  using Calls = std::vector<std::pair<int, int>>;
  EXPECT_EQ(event_raise_settled(kEventInputWait), 1);  // nobody hears it
  ASSERT_EQ(subscribe_settled_event_handler(handler<1>, kEventInputWait), 1);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 1);
  raise_and_deliver_event(kEventInputWait);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{1, kEventInputWait}, {1, kEventInputWait}}));
  // A handler that needs every raise beside it.
  ASSERT_EQ(subscribe_event_handler(handler<2>, kEventInputWait), 1);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 0);
  ASSERT_EQ(subscribe_event_handler(handler<2>, -kEventInputWait), 1);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 1);
  // The same handler subscribed again as one that is not settled.
  ASSERT_EQ(subscribe_event_handler(handler<1>, kEventInputWait), 1);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 0);
  ASSERT_EQ(subscribe_settled_event_handler(handler<1>, kEventInputWait), 1);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 1);
  // An application hears it.
  ASSERT_EQ(app_subscribe_event(100, 2000 + kEventInputWait, -1), kEventDone);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 0);
  ASSERT_EQ(app_subscribe_event(100, -(2000 + kEventInputWait), -1), kEventDone);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 1);
  // A delivery of another kind waits to be handed out.
  ASSERT_EQ(subscribe_event_handler(handler<3>, kEventCommandBegin), 1);
  notify_event(kEventCommandBegin, "LINE");
  ASSERT_EQ(events_pending(), 1);
  EXPECT_EQ(event_raise_settled(kEventInputWait), 0);
  flush_event_deliveries();
  EXPECT_EQ(event_raise_settled(kEventInputWait), 1);
  // Kinds out of range are never settled.
  EXPECT_EQ(event_raise_settled(0), 0);
  EXPECT_EQ(event_raise_settled(kEventKindCount), 0);
}

// A handler that changes the subscriptions of the kind being raised changes the next raise, not
// the one under way: the handlers called are those subscribed when it began.
void subscribing_handler(int kind, const void*) {
  g_calls.push_back({7, kind});
  subscribe_event_handler(handler<2>, kEventInputWait);
  subscribe_event_handler(handler<3>, -kEventInputWait);
}

TEST_F(AppEventsTest, SubscriptionsChangedDuringARaiseCountFromTheNextRaise) {
  using Calls = std::vector<std::pair<int, int>>;
  ASSERT_EQ(subscribe_event_handler(subscribing_handler, kEventInputWait), 1);
  ASSERT_EQ(subscribe_event_handler(handler<3>, kEventInputWait), 1);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{7, kEventInputWait}, {3, kEventInputWait}}));
  g_calls.clear();
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{7, kEventInputWait}, {2, kEventInputWait}}));
  // Another kind keeps its own handlers beside them.
  g_calls.clear();
  ASSERT_EQ(subscribe_event_handler(handler<1>, kEventSelectionMoved), 1);
  raise_and_deliver_event(kEventSelectionMoved);
  raise_and_deliver_event(kEventInputWait);
  EXPECT_EQ(g_calls, (Calls{{1, kEventSelectionMoved}, {7, kEventInputWait}, {2, kEventInputWait}}));
}

TEST_F(AppEventsTest, SubscriptionCodesAndTheirStatuses) {
  EXPECT_EQ(app_subscribe_event(100, 2000 + kEventEntityErased, -1), kEventDone);
  EXPECT_EQ(app_subscribe_event(100, 2000 + kEventEntityErased, -1), kEventAlreadySubscribed);
  EXPECT_EQ(app_subscribe_event(100, 0, -1), kEventCodeZero);
  EXPECT_EQ(app_subscribe_event(100, 2014, -1), kEventCodeZero);  // no kind 14
  EXPECT_EQ(app_subscribe_event(5, 2000 + kEventEntityErased, -1), kEventItemRefused);  // not an application's id
  const ObjectId nothing;
  notify_event(kEventEntityErased, &nothing);
  EXPECT_EQ(events_pending(), 1);
  reset_event_state();
  EXPECT_EQ(app_subscribe_event(100, 2000 + kEventEntityErased, -1), kEventDone);
  EXPECT_EQ(app_subscribe_event(100, -(2000 + kEventEntityErased), -1), kEventDone);
  EXPECT_EQ(app_subscribe_event(100, -(2000 + kEventEntityErased), -1), kEventNotSubscribed);
  notify_event(kEventEntityErased, &nothing);
  EXPECT_EQ(events_pending(), 0);
  EXPECT_EQ(live_subscriber_set_count(), 0);
}

TEST_F(AppEventsTest, APatternSubscriptionReceivesTheCommandsItNamesOnly) {
  ScriptedPeer::putText(g_core_item_array, 3, "LINE,ERASE");
  ASSERT_EQ(app_subscribe_event(100, 2000 + kEventCommandBegin, 3), kEventDone);
  EXPECT_EQ(app_subscribe_event(100, 2000 + kEventCommandBegin, 3), kEventAlreadySubscribed);
  notify_event(kEventCommandBegin, "LINE");
  notify_event(kEventCommandBegin, "CIRCLE");
  notify_event(kEventCommandBegin, "ERASE");
  notify_event(kEventCommandEnd, "LINE");
  int sent = 0;
  const std::vector<ExchangeBuffer> received = flushToApplication(&sent);
  EXPECT_EQ(sent, 1);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(items_of(received[0]).texts, (std::vector<std::string>{"LINE", "ERASE"}));
  EXPECT_EQ(events_pending(), 0);
}

TEST_F(AppEventsTest, BuiltInHandlersKeepTheirSubscriptionsAfterTheDrawingIsClosed) {
  ASSERT_EQ(subscribe_event_handler(text_handler, kEventCommandBegin), 1);
  ASSERT_EQ(app_subscribe_event(100, 2000 + kEventCommandBegin, -1), kEventDone);
  notify_event(kEventCommandBegin, "LINE");
  reset_event_state();  // the first drawing closes
  EXPECT_EQ(events_pending(), 0);
  check_event_state_empty();  // the second begins
  notify_event(kEventCommandBegin, "ERASE");
  int sent = 0;
  flushToApplication(&sent);
  EXPECT_EQ(sent, 0);  // the application's subscription went with the drawing
  EXPECT_EQ(g_texts, (std::vector<std::string>{"5:ERASE"}));
  EXPECT_EQ(events_pending(), 0);
}

TEST_F(AppEventsTest, TheNextDrawingTakesTheApplicationsSubscriptionsAndSetsAndKeepsTheBuiltInOnes) {
  ASSERT_EQ(subscribe_event_handler(text_handler, kEventCommandBegin), 1);
  ASSERT_EQ(app_subscribe_event(100, 2000 + kEventCommandBegin, -1), kEventDone);
  AppSetName set;
  ASSERT_NE(app_new_selection_set(-1, &set), nullptr);
  app_next_drawing_session();
  EXPECT_EQ(app_selection_set_count(), 0);
  EXPECT_EQ(app_find_selection_set(set, 1), nullptr);
  // The application subscribes afresh; the handler is still there.
  EXPECT_EQ(app_subscribe_event(100, 2000 + kEventCommandBegin, -1), kEventDone);
  EXPECT_EQ(subscribe_event_handler(text_handler, kEventCommandBegin), 1);
  notify_event(kEventCommandBegin, "LINE");
  EXPECT_EQ(flush_event_deliveries(), 0);  // the handler comes first: it subscribed first
  EXPECT_EQ(g_texts, (std::vector<std::string>{"5:LINE"}));
  app_free_all_selection_sets();
}

TEST_F(AppEventsTest, TwoApplicationsOnOneObjectShareOneSet) {
  const ObjectId pair[2] = {};
  ASSERT_EQ(app_subscribe_event(100, 2000 + kEventEntityCopied, -1), kEventDone);
  ASSERT_EQ(app_subscribe_event(101, 2000 + kEventEntityCopied, -1), kEventDone);
  ASSERT_EQ(app_subscribe_event(100, 2000 + kEventCommandEnd, -1), kEventDone);
  ASSERT_EQ(app_subscribe_event(101, 2000 + kEventCommandEnd, -1), kEventDone);
  // Kinds 12 and 6 hold the one set {100, 101}.
  EXPECT_EQ(live_subscriber_set_count(), 1);
  notify_event(kEventEntityCopied, pair);
  notify_event(kEventCommandEnd, "LINE");
  EXPECT_EQ(live_subscriber_set_count(), 1);
  EXPECT_EQ(app_subscribe_event(100, -(2000 + kEventCommandEnd), -1), kEventDone);
  // Kind 6 now holds {101}; the deliveries keep {100, 101}.
  EXPECT_EQ(live_subscriber_set_count(), 2);
}

TEST_F(AppEventsTest, TheSubscriptionRequestTakesTheSubscriberFromTheLinkAndRefusesMalformedItems) {
  ScriptedPeer peer;
  peer.request(kRequestSubscribeEvent, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagShort);
    put_buffer_i16(b, 4, 5);  // an id of a built-in handler: the link's id is used instead
    put_buffer_i16(b, kItemSize + 2, kTagShort);
    put_buffer_i16(b, kItemSize + 4, 2000 + kEventCommandBegin);
  });
  peer.request(kRequestSubscribeEvent, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagShort);
    put_buffer_i16(b, kItemSize + 2, kTagReal);  // no code
  });
  peer.end();
  peer.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::code(peer.reply(0)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::code(peer.reply(1)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorBadSubscription);
  close_exchange_link();
  EXPECT_EQ(app_subscribe_event(app_link_subscriber(), 2000 + kEventCommandBegin, -1), kEventAlreadySubscribed);
}

}  // namespace
}  // namespace tracery
