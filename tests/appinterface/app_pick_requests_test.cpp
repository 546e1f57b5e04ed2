/*
 * Checks the pick, nested pick, redraw and update requests without a display. SetUp swaps the
 * display entries of g_app_entity_services for small lambdas that answer from g_fake and note
 * there what they were asked, so a test sets g_fake, queues requests on a ScriptedPeer, dispatches
 * them, and compares both the replies and the notes. The drawing itself is not faked: lines and
 * polylines are made through the fixture and appear in requests and replies by their two-number
 * names.
 */
#include "appinterface/app_pick_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app_list_fixture.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ListMaker;
using testing::ScriptedPeer;

// What the fake pick answers, and what the fake display was asked to do.
struct FakeDisplay {
  int answer = kAppPickMissed;
  ObjectId picked;
  Point3 point{};
  // Counts from 1 in the keyword list: 2 stands for "Close" in "Undo Close Exit".
  int keyword = 0;
  std::string prompt;
  std::string keywords;
  std::vector<std::pair<ObjectId, int>> replayed;
  std::vector<ObjectId> erased;
  std::vector<ObjectId> drawn;
  int redisplays = 0;
  int highlighting = 1;
  // The nested pick: where it was asked to pick (when given) and the chain it answers.
  bool given = false;
  Point3 at{};
  AppNestedChain chain;
};
// The lambdas in SetUp capture nothing, so they reach their answers and notes through this global.
FakeDisplay g_fake;

class AppPickRequestsTest : public AppListTest {
 protected:
  // The base SetUp assigns the whole service table, so it must run before the fakes go in; run
  // afterwards it would wipe them out. For the same reason the fakes need no removal: the next
  // AppListTest replaces the table again.
  void SetUp() override {
    AppListTest::SetUp();
    g_fake = FakeDisplay{};
    AppEntityServices& s = g_app_entity_services;
    s.pick_entity = [](const char* prompt, const char* keywords, int, ObjectId* picked, Point3* point, int* keyword) {
      // A null prompt or keyword list is noted as an empty string, because a std::string must not
      // be assigned from a null pointer.
      g_fake.prompt = prompt ? prompt : "";
      g_fake.keywords = keywords ? keywords : "";
      *picked = g_fake.picked;
      *point = g_fake.point;
      *keyword = g_fake.keyword;
      return g_fake.answer;
    };
    s.pick_nested_entity = [](const char* prompt, const char*, const Point3* at, ObjectId* picked, Point3* point,
                              int* keyword, AppNestedChain* chain) {
      g_fake.prompt = prompt ? prompt : "";
      // A null point means the pick is to be asked for at the pointer; g_fake.at then keeps its
      // old value, so it may be read only when given is true.
      g_fake.given = at != nullptr;
      if (at) g_fake.at = *at;
      *picked = g_fake.picked;
      *point = g_fake.point;
      *keyword = g_fake.keyword;
      *chain = g_fake.chain;
      return g_fake.answer;
    };
    s.replay_entity_part = [](ObjectId part, int mode) { g_fake.replayed.emplace_back(part, mode); };
    s.highlighting_available = [] { return g_fake.highlighting; };
    s.redisplay_view = [] { ++g_fake.redisplays; };
    s.erase_from_views = [](ObjectId id) { g_fake.erased.push_back(id); };
    // This entry gets no id, so the entity to be drawn must be the current one when it is called.
    s.draw_current = [] { g_fake.drawn.push_back(current_entity_id()); };
  }
  static std::pair<int32_t, int32_t> nameIn(const ExchangeBuffer& b, int item = 0) {
    return {buffer_i32(b, item * kItemSize + 4), buffer_i32(b, item * kItemSize + 8)};
  }
  static std::pair<int32_t, int32_t> nameOf(ObjectId id) {
    int32_t n = 0, c = 0;
    app_name_of(id, &n, &c);
    return {n, c};
  }
  // A polyline with two vertices: the header, the vertices and the end marker.
  std::vector<ObjectId> polyline() {
    ListMaker header, v1, v2, end;
    header.text(0, "POLYLINE").word(66, 1);
    v1.text(0, "POLYLINE_VERTEX").point(10, 1, 2);
    v2.text(0, "POLYLINE_VERTEX").point(10, 3, 4);
    end.text(0, "SEQUENCE_END");
    ObjectId made;
    // The order matters: the header opens the polyline, and the vertices and the end are then
    // taken as its parts. The id left in made is not used; the ids come from the walk below.
    for (const ListMaker* l : {&header, &v1, &v2, &end}) app_make_entity_from_list(l->get(), &made);
    std::vector<ObjectId> parts;
    // The walk gives the drawing's order, so the result is header, first vertex, second vertex,
    // end. Parts of every polyline are collected, so call this while the drawing holds no other
    // one.
    for (const auto& [type, id] : walk())
      if (type == kCorePolyline || type == kCoreVertex || type == kCoreSequenceEnd) parts.push_back(id);
    return parts;
  }
  void keywordsThenPick(const char* keywords, int code = kRequestPickEntity) {
    // The keyword list has to reach the program before the pick that uses it, so it goes in as a
    // request of its own. The pick's answer is therefore reply 1, not reply 0.
    peer_.request(kRequestInputOptions, [keywords](ExchangeBuffer& b) {
      put_buffer_i16(b, 2, kTagShort);
      put_buffer_i16(b, 4, 0);
      ScriptedPeer::putText(b, 1, keywords);
    });
    peer_.request(code);
  }
};

TEST_F(AppPickRequestsTest, APickAnsweredByAKeywordRepliesTheKeyword) {
  line(0, 0, 1, 1);
  g_fake.answer = kAppPickKeyword;
  g_fake.keyword = 2;
  keywordsThenPick("Undo Close Exit");
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g_fake.keywords, "Undo Close Exit");
  const ExchangeBuffer& reply = peer_.reply(1);
  EXPECT_EQ(ScriptedPeer::code(reply), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(reply), kTagText);
  EXPECT_EQ(ScriptedPeer::text(reply), "Close");
}

TEST_F(AppPickRequestsTest, APickRepliesTheEntityAndThePointOrFails) {
  const ObjectId picked = line(0, 0, 4, 4);
  g_fake.answer = kAppPickObject;
  g_fake.picked = picked;
  g_fake.point = Point3{2, 2, 0};
  peer_.textRequest(kRequestPickEntity, "Pick the edge: ");
  ASSERT_EQ(run(), 1);
  const ExchangeBuffer& reply = peer_.reply(0);
  EXPECT_EQ(g_fake.prompt, "Pick the edge: ");
  EXPECT_EQ(g_fake.keywords, "");
  ASSERT_EQ(ScriptedPeer::tag(reply, 0), kTagEntityName);
  EXPECT_EQ(nameIn(reply), nameOf(picked));
  ASSERT_EQ(ScriptedPeer::tag(reply, 1), kTagPoint3);
  // Item 1 holds the point: x lies four bytes into the item and y eight bytes later.
  EXPECT_DOUBLE_EQ(buffer_f64(reply, kItemSize + 4), 2.0);
  EXPECT_DOUBLE_EQ(buffer_f64(reply, kItemSize + 12), 2.0);
  EXPECT_EQ(ScriptedPeer::tag(reply, 2), kTagNone);

  struct Case {
    const char* what;
    int answer;
    int keyword;
    int code;
    int16_t error;
  };
  const Case cases[] = {
      {"nothing under the pick", kAppPickMissed, 0, kReplyOk, kAppErrorNothingPicked},
      {"an empty answer", kInputEmpty, 0, kReplyOk, kAppErrorNoKeyword},
      {"a keyword number beyond the list", kAppPickKeyword, 9, kReplyOk, kAppErrorNoKeyword},
      {"a cancel", kInputCancelled, 0, kReplyCancelled, 0},
  };
  for (const Case& c : cases) {
    g_fake.answer = c.answer;
    g_fake.keyword = c.keyword;
    // Cleared for each case, so that the cancel can show that it sets no error.
    g_app_error = 0;
    ScriptedPeer peer;
    peer.request(kRequestInputOptions, [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 1, "Undo Close"); });
    peer.request(kRequestPickEntityBox);
    peer.end();
    peer.open();
    ASSERT_EQ(app_request_dispatch(13), 1) << c.what;
    // A miss, an empty answer and a bad keyword number all reply kReplyOk with tag kTagNone, so
    // only g_app_error tells what happened; a cancel has its own reply code instead.
    EXPECT_EQ(ScriptedPeer::code(peer.reply(1)), c.code) << c.what;
    EXPECT_EQ(ScriptedPeer::tag(peer.reply(1)), kTagNone) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
    // Without its own prompt the box form asks with the standard one.
    EXPECT_FALSE(g_fake.prompt.empty()) << c.what;
  }
}

TEST_F(AppPickRequestsTest, ANestedPickRepliesTheEntityItsTransformAndItsReferences) {
  const ObjectId inner = line(0, 0, 2, 0);
  const ObjectId outer_ref = line(5, 5, 6, 6), inner_ref = line(7, 7, 8, 8);
  g_fake.answer = kAppPickObject;
  g_fake.picked = inner;
  g_fake.point = Point3{2, 5, 0};
  // Only four entries of the chain are set. The others keep their defaults, which the expected
  // rows below show as Y axis (0, 1, 0) and Z axis (0, 0, 1).
  g_fake.chain.rows[0][1] = 2.0;  // X axis (0, 2, 0)
  g_fake.chain.rows[0][0] = 0.0;
  g_fake.chain.rows[3][0] = 2.0;  // origin (2, 4, 0)
  g_fake.chain.rows[3][1] = 4.0;
  g_fake.chain.references = {outer_ref, inner_ref};
  // A 2D point given: the pick is made there, at the current elevation, without asking.
  peer_.request(kRequestPickNestedEntity, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagPoint2);
    put_buffer_f64(b, 4, 2.0);
    put_buffer_f64(b, 12, 5.0);
    ScriptedPeer::putText(b, 4, "Pick inside: ");
  });
  ASSERT_EQ(run(), 1);
  const ExchangeBuffer& reply = peer_.reply(0);
  EXPECT_EQ(ScriptedPeer::code(reply), kReplyOk);
  EXPECT_TRUE(g_fake.given);
  EXPECT_DOUBLE_EQ(g_fake.at.x, 2.0);
  EXPECT_DOUBLE_EQ(g_fake.at.y, 5.0);
  EXPECT_EQ(g_fake.prompt, "Pick inside: ");
  ASSERT_EQ(ScriptedPeer::tag(reply, 0), kTagEntityName);
  EXPECT_EQ(nameIn(reply), nameOf(inner));
  EXPECT_EQ(ScriptedPeer::tag(reply, 1), kTagPoint3);
  // The reply holds the entity in item 0, the point in item 1, the three axes and the origin in
  // items 2 to 5 and the references in items 6 and 7. For r = 3 and k = 1 the offset is 5 *
  // kItemSize + 12, which holds 4.
  const double rows[4][3] = {{0, 2, 0}, {0, 1, 0}, {0, 0, 1}, {2, 4, 0}};
  for (int r = 0; r < 4; ++r) {
    ASSERT_EQ(ScriptedPeer::tag(reply, 2 + r), kTagPoint3) << r;
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(buffer_f64(reply, (2 + r) * kItemSize + 4 + 8 * k), rows[r][k]) << r;
  }
  ASSERT_EQ(ScriptedPeer::tag(reply, 6), kTagEntityName);
  EXPECT_EQ(nameIn(reply, 6), nameOf(outer_ref));
  EXPECT_EQ(nameIn(reply, 7), nameOf(inner_ref)) << "the innermost reference last";
  EXPECT_EQ(ScriptedPeer::tag(reply, 8), kTagNone);

  // Asked without a point; nothing under the pick: tag 0 and error 7. A point of another tag
  // is refused with code 5 and nothing picked.
  g_fake.answer = kAppPickMissed;
  // Set to true beforehand, so that false afterwards proves the fake was called with no point.
  g_fake.given = true;
  ScriptedPeer second;
  second.request(kRequestPickNestedEntity);
  second.request(kRequestPickNestedEntity, [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 0, "2,5"); });
  second.end();
  second.open();
  g_app_error = 0;
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::code(second.reply(0)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(second.reply(0)), kTagNone);
  EXPECT_FALSE(g_fake.given) << "asked at the pointer";
  EXPECT_FALSE(g_fake.prompt.empty()) << "with the standard prompt";
  EXPECT_EQ(ScriptedPeer::code(second.reply(1)), kReplyFailed);
  // Both requests share g_app_error, so this is the error of the second, which came last.
  EXPECT_EQ(g_app_error, kAppErrorDamagedRequest);
}

TEST_F(AppPickRequestsTest, RedrawWorksOnTheEntityAndItsPartsOrOnItsFirstPart) {
  const std::vector<ObjectId> parts = polyline();
  ASSERT_EQ(parts.size(), 4u);
  const ObjectId plain = line(0, 0, 1, 0);
  auto redraw = [this](ScriptedPeer& peer, ObjectId id, int16_t mode) {
    peer.request(kRequestRedrawEntity, [=](ExchangeBuffer& b) {
      putName(b, 0, kTagEntityName, id);
      put_buffer_i16(b, kItemSize + 2, kTagShort);
      put_buffer_i16(b, kItemSize + 4, mode);
    });
  };
  // A positive mode is replayed for the header and each of its parts, here four calls with mode 3.
  redraw(peer_, parts[0], 3);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyOk);
  ASSERT_EQ(g_fake.replayed.size(), 4u);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(g_fake.replayed[i].first, parts[i]) << i;
    EXPECT_EQ(g_fake.replayed[i].second, 3) << i;
  }

  g_fake.replayed.clear();
  g_fake.highlighting = 0;
  ScriptedPeer second;
  // A negative mode limits the redraw to the named entity and is passed on without its sign: -2
  // replays parts[0] with mode 2.
  redraw(second, parts[0], -2);
  redraw(second, plain, 4);  // no highlighting on this display: nothing drawn
  second.request(kRequestRedrawEntity);
  second.end();
  second.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  // Three requests ran, and the single replay is the one of mode -2: the highlighting request and
  // the one without an entity added none.
  ASSERT_EQ(g_fake.replayed.size(), 1u);
  EXPECT_EQ(g_fake.replayed[0], std::make_pair(parts[0], 2));
  EXPECT_EQ(ScriptedPeer::code(second.reply(1)), kReplyOk);
  // Without an entity the current view is drawn again.
  EXPECT_EQ(g_fake.redisplays, 1);

  // An erased entity is refused and nothing is drawn.
  seek_current_entity(plain);
  erase_current_entity_dropping_display();
  close_current_entity();
  g_fake.replayed.clear();
  ScriptedPeer third;
  redraw(third, plain, 1);
  third.end();
  third.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::code(third.reply(0)), kReplyFailed);
  EXPECT_TRUE(g_fake.replayed.empty());
}

TEST_F(AppPickRequestsTest, UpdateFromAVertexDrawsTheWholePolylineAgain) {
  const std::vector<ObjectId> parts = polyline();
  ASSERT_EQ(parts.size(), 4u);
  const ObjectId plain = line(0, 0, 1, 0);
  // A vertex, the end marker and the header itself must all lead to the same single erase and draw
  // of the header.
  for (const ObjectId& from : {parts[1], parts[3], parts[0]}) {
    // The notes pile up in g_fake, so both lists are emptied before each start to show exactly one
    // call.
    g_fake.erased.clear();
    g_fake.drawn.clear();
    ScriptedPeer peer;
    peer.request(kRequestUpdateComplexEntity, [=](ExchangeBuffer& b) { putName(b, 0, kTagEntityName, from); });
    peer.end();
    peer.open();
    ASSERT_EQ(app_request_dispatch(13), 1);
    EXPECT_EQ(ScriptedPeer::tag(peer.reply(0)), kTagEntityName);
    EXPECT_EQ(g_fake.erased, std::vector<ObjectId>{parts[0]});
    EXPECT_EQ(g_fake.drawn, std::vector<ObjectId>{parts[0]});
  }
  // An erased entity, and a name that is no entity's, are refused.
  seek_current_entity(plain);
  erase_current_entity_dropping_display();
  close_current_entity();
  g_fake.drawn.clear();
  peer_.request(kRequestUpdateComplexEntity, [=](ExchangeBuffer& b) { putName(b, 0, kTagEntityName, plain); });
  peer_.request(kRequestUpdateComplexEntity, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagEntityName);
    put_buffer_i32(b, 4, 77777);
    put_buffer_i32(b, 8, 1);
  });
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagNone);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagNone);
  EXPECT_TRUE(g_fake.drawn.empty());
}

}  // namespace
}  // namespace tracery
