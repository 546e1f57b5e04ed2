/*
 * Drives the object selection request end to end: a ScriptedPeer queues requests in the exchange
 * buffer's item layout, app_request_dispatch serves them, and the tests judge the replies and the
 * selection sets left behind. Many cases go through the fixture's select, which sends one request
 * and turns the reply into a member count. Two tests also queue their own requests, because they
 * need several in one run or bytes that select cannot write. Selection sets, event subscriptions
 * and g_app_error are global, so the tests clear them or compare them with their earlier state.
 */
#include "appinterface/app_object_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "appinterface/app_events.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "appinterface/selection_filter.h"
#include "core/entity_type_table.h"
#include "foundation/disk_list.h"
#include "selection/application_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;

// Writers of request items: each returns the item after the value.
int put_short(ExchangeBuffer& b, int item, int16_t v) {
  // The tag lies two bytes into an item and the value four bytes in. The first two bytes are left
  // alone, since in item 0 they are the start of the buffer, where the request code is.
  put_buffer_i16(b, item * kItemSize + 2, kTagShort);
  put_buffer_i16(b, item * kItemSize + 4, v);
  return item + 1;
}
int put_point(ExchangeBuffer& b, int item, double x, double y) {
  put_buffer_i16(b, item * kItemSize + 2, kTagPoint2);
  put_buffer_f64(b, item * kItemSize + 4, x);
  put_buffer_f64(b, item * kItemSize + 12, y);
  return item + 1;
}
int put_group_text(ExchangeBuffer& b, int item, int code, const char* text) {
  put_buffer_i16(b, item * kItemSize + 2, app_group_tag(code, 0));
  std::memcpy(b.bytes + item * kItemSize + 4, text, std::strlen(text) + 1);
  return item + 1;
}
int put_text(ExchangeBuffer& b, int item, const char* text) {
  put_buffer_i16(b, item * kItemSize + 2, kTagText);
  std::memcpy(b.bytes + item * kItemSize + 4, text, std::strlen(text) + 1);
  return item + 1;
}

struct Point2 {
  double x, y;
};

class AppObjectSelectionTest : public testing::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    build_entity_type_names();
    set_filter_type_namer(entity_type_name);
    set_app_selection_runner(select_with_answers);
  }
  // Sets are freed here so that the next test starts counting from none; one test expects exactly
  // one set at its end.
  void TearDown() override {
    app_free_all_selection_sets();
    SelectionTest::TearDown();
  }
  // One selection request: the mode letters, the points and an optional filter (code, text);
  // the number of members of the set it made (0 when the reply named none).
  int select(const char* letters, const std::vector<Point2>& points,
             const std::vector<std::pair<int, const char*>>& filter = {}) {
    ScriptedPeer peer;
    // The mode word holds the first letter in its low byte and the second in its high byte: "W"
    // gives 0x0057 and "WP" gives 0x5057.
    const int16_t word = static_cast<int16_t>(letters[0] | (letters[1] ? letters[1] << 8 : 0));
    peer.request(kRequestSelectObjects, [=](ExchangeBuffer& b) {
      int at = put_short(b, 0, word);
      for (const Point2& p : points) at = put_point(b, at, p.x, p.y);
      for (const auto& f : filter) at = put_group_text(b, at, f.first, f.second);
    });
    peer.end();
    peer.open();
    // The dispatcher is expected to return 1 even when the request selects nothing; the outcome
    // shows only in the reply.
    EXPECT_EQ(app_request_dispatch(13), 1);
    const ExchangeBuffer& reply = peer.reply(0);
    if (ScriptedPeer::tag(reply) != kTagSetName) return 0;
    const AppSetName name{buffer_i32(reply, 4), buffer_i32(reply, 8)};
    TempList* members = app_find_selection_set(name, 1);
    // A set that is named but cannot be found gives -1, which no test expects, so it cannot pass
    // for an empty result.
    if (!members) return -1;
    const int count = temp_list_live_count(members);
    // The lookup leaves the set locked, so it is released once the count is taken.
    app_unlock_selection_set(members);
    return count;
  }
};

TEST_F(AppObjectSelectionTest, WindowAndCrossingTakeWhatTheirCornersSay) {
  line(1, 1, 2, 2);
  // This line starts inside the window at (4, 4) and leaves it at (5, 5), so only the crossing
  // counts it.
  line(4, 4, 6, 6);
  EXPECT_EQ(select("W", {{0, 0}, {5, 5}}), 1);
  EXPECT_EQ(select("C", {{0, 0}, {5, 5}}), 2);
  EXPECT_EQ(select("W", {{0, 0}}), 0);  // one corner only
  EXPECT_EQ(select("W", {{10, 10}, {20, 20}}), 0);
}

TEST_F(AppObjectSelectionTest, AWindowPolygonNeedsThreePointsAndAFenceTwo) {
  line(1, 1, 2, 2);
  EXPECT_EQ(select("WP", {{0, 0}, {5, 0}}), 0);
  EXPECT_EQ(select("WP", {{0, 0}, {5, 0}, {0, 5}}), 1);
  EXPECT_EQ(select("WP", {{0, 0}, {5, 0}, {5, 5}, {0, 5}}), 1);
  EXPECT_EQ(select("WP", {{0, 0}, {3, 0}, {0, 3}}), 0);  // the line's end (2, 2) lies outside
  EXPECT_EQ(select("F", {{0, 2}}), 0);
  // The fence runs along 2x + 3y = 6 and meets the diagonal line at (1.2, 1.2), between its ends
  // (1, 1) and (2, 2).
  EXPECT_EQ(select("F", {{0, 2}, {3, 0}}), 1);
  EXPECT_EQ(select("F", {{5, 5}, {6, 0}}), 0);
}

TEST_F(AppObjectSelectionTest, AFilterRestrictsWhatTheMethodFinds) {
  const int16_t walls = layer("WALLS", 0);
  line(1, 1, 2, 2, walls);
  line(1, 2, 2, 3);
  circle(3, 3, 0.5);
  EXPECT_EQ(select("C", {{0, 0}, {5, 5}}, {{0, "LINE"}}), 2);
  // Code 8 filters by layer, which leaves the one line drawn on WALLS although all three entities
  // lie in the window.
  EXPECT_EQ(select("C", {{0, 0}, {5, 5}}, {{8, "WALLS"}}), 1);
  EXPECT_EQ(select("X", {}, {{0, "CIRCLE"}}), 1);
  EXPECT_EQ(select("X", {}), 3);
  EXPECT_EQ(select("X", {}, {{0, "ARC"}}), 0);
}

TEST_F(AppObjectSelectionTest, RequestsThatCannotBeUnderstoodSelectNothing) {
  line(1, 1, 2, 2);
  EXPECT_EQ(select("Q", {}), 0);
  EXPECT_EQ(select("X", {{0, 0}}), 0);  // All takes no points
  EXPECT_EQ(select("L", {}), 1);
  // A filter that does not compile: its error number.
  g_app_error = 0;
  EXPECT_EQ(select("X", {}, {{5, "1F"}}), 0);
  EXPECT_EQ(g_app_error, kFilterCodeRefused);
  // A mode text whose flags ask for prompts that are missing.
  ScriptedPeer peer;
  // The same mode text is sent twice, first without and then with the two prompts it needs, so the
  // missing prompts alone explain the first reply.
  peer.request(kRequestSelectObjects, [](ExchangeBuffer& b) { put_text(b, 0, ":$"); });
  peer.request(kRequestSelectObjects, [](ExchangeBuffer& b) {
    int at = put_text(b, 0, ":$");
    at = put_text(b, at, "Pick:");
    put_text(b, at, "Drop:");
  });
  peer.end();
  peer.open();
  answers({"_ALL", ""});  // the user answers the interactive selection
  EXPECT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer.reply(0)), kTagNone);
  EXPECT_EQ(ScriptedPeer::tag(peer.reply(1)), kTagSetName);
}

TEST_F(AppObjectSelectionTest, DamagedItemsGetTheFailureReplyAndChangeNothing) {
  line(1, 1, 2, 2);
  app_register_event_handlers();
  // A text that runs to the end of the buffer without its terminator.
  const auto unterminated = [](ExchangeBuffer& b, int item, int16_t tag) {
    put_buffer_i16(b, item * kItemSize + 2, tag);
    std::memset(b.bytes + item * kItemSize + 4, 'A', kExchangeBufferSize - item * kItemSize - 4);
  };
  struct Case {
    const char* what;
    int code;
    std::function<void(ExchangeBuffer&)> fill;
    int reply;
  };
  const std::vector<Case> cases = {
      {"a filter text past the buffer", kRequestSelectObjects,
       [&](ExchangeBuffer& b) {
         const int at = put_short(b, 0, 'X');
         unterminated(b, at, app_group_tag(0, 0));
       },
       kReplyFailed},
      {"a mode text past the buffer", kRequestSelectObjects, [&](ExchangeBuffer& b) { unterminated(b, 0, kTagText); },
       kReplyFailed},
      {"a pattern past the buffer", kRequestSubscribeEvent,
       [&](ExchangeBuffer& b) {
         int at = put_short(b, 0, 100);
         // An event kind is sent as 2000 plus its number, the same form the direct subscription at
         // the end uses.
         at = put_short(b, at, 2000 + kEventCommandBegin);
         unterminated(b, at, kTagText);
       },
       kReplyFailed},
      {"a good selection", kRequestSelectObjects,
       [&](ExchangeBuffer& b) {
         const int at = put_short(b, 0, 'X');
         put_group_text(b, at, 0, "LINE");
       },
       kReplyOk},
      {"a good pattern", kRequestSubscribeEvent,
       [&](ExchangeBuffer& b) {
         int at = put_short(b, 0, 100);
         at = put_short(b, at, 2000 + kEventCommandBegin);
         put_text(b, at, "LINE");
       },
       kReplyOk},
  };
  for (const Case& c : cases) {
    // Taken afresh for each case, so a failed request is measured against the sets that stood just
    // before it.
    const int sets_before = app_selection_set_count();
    ScriptedPeer peer;
    peer.request(c.code, c.fill);
    peer.end();
    peer.open();
    ASSERT_EQ(app_request_dispatch(13), 1) << c.what;
    EXPECT_EQ(ScriptedPeer::code(peer.reply(0)), c.reply) << c.what;
    if (c.reply == kReplyFailed) {
      EXPECT_EQ(app_selection_set_count(), sets_before) << c.what;
      EXPECT_EQ(ScriptedPeer::tag(peer.reply(0)), kTagNone) << c.what;
    }
  }
  EXPECT_EQ(app_selection_set_count(), 1);  // the good selection's
  // The good pattern was taken, the damaged one not: a second subscription is refused as a copy.
  ScriptedPeer::putText(g_core_item_array, 2, "LINE");
  // The last argument is the item that holds the pattern, written to item 2 just above.
  EXPECT_EQ(app_subscribe_event(100, 2000 + kEventCommandBegin, 2), kEventAlreadySubscribed);
  // The subscription outlives the peers and TearDown does not drop it, so it is cleared here.
  reset_app_events_state();
}

}  // namespace
}  // namespace tracery
