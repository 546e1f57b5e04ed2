/*
 * Plays an application's side of the exchange against the selection-set requests and checks the
 * replies. Each test queues requests on a scripted peer, runs the dispatcher once over the whole
 * queue, then reads the replies by index in the order the requests were queued. The set table and
 * g_app_error live outside the fixture, so sets can also be made and inspected directly between
 * runs, errors are cleared by hand where a later check depends on them, and the teardown empties
 * the table. A set is known by a number and a check word, and both must match for a request to
 * reach it.
 */
#include "appinterface/app_selection_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "appinterface/app_handler_table.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "bridge/entity_writeback.h"
#include "foundation/disk_list.h"
#include "foundation/linked_lists.h"
#include "selection/preselection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;

// Writes one item at item * kItemSize: tag at offset 2, number at 4, check word at 8. Offset 0 is
// left untouched because in item 0 it holds the message code.
void put_name(ExchangeBuffer& b, int item, int16_t tag, int32_t number, int32_t check) {
  put_buffer_i16(b, item * kItemSize + 2, tag);
  put_buffer_i32(b, item * kItemSize + 4, number);
  put_buffer_i32(b, item * kItemSize + 8, check);
}
// Reads back the two words put_name writes. The tag is not looked at, so callers check for
// kTagSetName first.
AppSetName set_name_in(const ExchangeBuffer& b, int item) {
  return AppSetName{buffer_i32(b, item * kItemSize + 4), buffer_i32(b, item * kItemSize + 8)};
}

class AppSelectionSetsTest : public testing::SelectionTest {
 protected:
  // The sets outlive a test unless freed here, and a leftover one would upset the next test's set
  // count.
  void TearDown() override {
    app_free_all_selection_sets();
    SelectionTest::TearDown();
  }
  // Closes the script and dispatches everything queued so far, so all requests must be queued
  // before the call.
  int run() {
    peer_.end();
    peer_.open();
    return app_request_dispatch(13);
  }
  static std::pair<int32_t, int32_t> name_of(ObjectId id) {
    int32_t number = 0, check = 0;
    app_name_of(id, &number, &check);
    return {number, check};
  }
  // A request naming an entity (item 0, when given) and a set (item 1, when given).
  void entityAndSet(int code, ObjectId id, const AppSetName* set) {
    // The name is taken now and captured by value with the set, so the queued request does not
    // depend on the caller's pointer afterwards.
    const auto entity = name_of(id);
    const bool has_set = set != nullptr;
    const AppSetName s = set ? *set : AppSetName{};
    peer_.request(code, [=](ExchangeBuffer& b) {
      // The slots are fixed: a request with no entity leaves item 0 unwritten and still puts the
      // set in item 1.
      if (!id.isNull()) put_name(b, 0, kTagEntityName, entity.first, entity.second);
      if (has_set) put_name(b, 1, kTagSetName, s.number, s.check);
    });
  }
  // The default n of -2 means no number item is written, so -2 itself cannot be sent as an index.
  void setRequest(int code, const AppSetName& s, int32_t n = -2) {
    peer_.request(code, [=](ExchangeBuffer& b) {
      put_name(b, 0, kTagSetName, s.number, s.check);
      if (n != -2) {
        put_buffer_i16(b, kItemSize + 2, kTagLong);
        put_buffer_i32(b, kItemSize + 4, n);
      }
    });
  }
  ScriptedPeer peer_;
};

TEST_F(AppSelectionSetsTest, SetsAreBuiltReadAndChangedThroughTheirRequests) {
  const ObjectId a = line(0, 0, 1, 1);
  const ObjectId b = line(2, 2, 3, 3);
  // With no set named, the add request makes a new set holding the entity and replies with its
  // name.
  entityAndSet(kRequestSetAdd, a, nullptr);
  ASSERT_EQ(run(), 1);
  const ExchangeBuffer made = peer_.reply(0);
  EXPECT_EQ(ScriptedPeer::code(made), kReplyOk);
  ASSERT_EQ(ScriptedPeer::tag(made), kTagSetName);
  const AppSetName set = set_name_in(made, 0);
  EXPECT_EQ(app_selection_set_count(), 1);

  // A fresh peer starts the reply numbering at 0 again; the set is not held by the peer and
  // remains usable by name.
  peer_ = ScriptedPeer{};
  entityAndSet(kRequestSetAdd, b, &set);
  entityAndSet(kRequestSetAdd, b, &set);  // already a member: unchanged, the name again
  setRequest(kRequestSetLength, set);
  // Positions count from 0: with a at 0 and b at 1, asking for 1 gives b, and asking for 2 is past
  // the end and gives kTagNone.
  setRequest(kRequestSetNth, set, 1);
  setRequest(kRequestSetNth, set, 2);
  entityAndSet(kRequestSetMember, a, &set);
  // The first delete replies with the set's name. After it the membership test and a second delete
  // both reply kTagNone, and the length drops from 2 to 1.
  entityAndSet(kRequestSetDelete, a, &set);
  entityAndSet(kRequestSetMember, a, &set);
  entityAndSet(kRequestSetDelete, a, &set);
  setRequest(kRequestSetLength, set);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagSetName);
  EXPECT_EQ(set_name_in(peer_.reply(1), 0).number, set.number);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(2)), kTagLong);
  EXPECT_EQ(buffer_i32(peer_.reply(2), 4), 2);
  ASSERT_EQ(ScriptedPeer::tag(peer_.reply(3)), kTagEntityName);
  EXPECT_EQ(buffer_i32(peer_.reply(3), 4), name_of(b).first);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(4)), kTagNone);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(5)), kTagEntityName);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(6)), kTagSetName);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(7)), kTagNone);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(8)), kTagNone);
  EXPECT_EQ(buffer_i32(peer_.reply(9), 4), 1);

  peer_ = ScriptedPeer{};
  setRequest(kRequestFreeSet, set);
  setRequest(kRequestSetLength, set);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorNoSuchSet);
  EXPECT_EQ(app_selection_set_count(), 0);
}

TEST_F(AppSelectionSetsTest, ErasedMembersAreNotCountedAndAVanishedEntityIsNotAdded) {
  const ObjectId a = line(0, 0, 1, 1);
  const ObjectId b = line(2, 2, 3, 3);
  AppSetName set;
  TempList* members = app_new_selection_set(-1, &set);
  ASSERT_NE(members, nullptr);
  temp_list_append(members, a, viewport_set_of_all_views(), nullptr, 0);
  temp_list_append(members, b, viewport_set_of_all_views(), nullptr, 0);
  // The erase works on the current entity, so a has to be sought first. The set is not told, and
  // its list was given both lines.
  seek_current_entity(a);
  erase_current_entity_forced();
  close_current_entity();
  setRequest(kRequestSetLength, set);
  entityAndSet(kRequestSetAdd, a, &set);
  ASSERT_EQ(run(), 1);
  // Two members were appended and one is erased, so the length is 1.
  EXPECT_EQ(buffer_i32(peer_.reply(0), 4), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorNoEntity);
}

TEST_F(AppSelectionSetsTest, TheSetBeforeTheLastRepliesCode12AndTheOneAfterTheLastIsRefused) {
  // With room for 128 sets this makes 126 directly, leaving the next add request to take the last
  // place but one.
  for (int i = 0; i < kMaxAppSelectionSets - 2; ++i) ASSERT_NE(app_new_selection_set(-1, nullptr), nullptr);
  peer_.request(kRequestSetAdd);  // the 127th
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplySetsNearlyFull);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagSetName);
  EXPECT_EQ(app_selection_set_count(), kMaxAppSelectionSets - 1);

  ASSERT_NE(app_new_selection_set(-1, nullptr), nullptr);  // the 128th
  // Cleared so that the error checked below can only come from the refused request.
  g_app_error = 0;
  peer_ = ScriptedPeer{};
  peer_.request(kRequestSetAdd);  // the 129th
  ASSERT_EQ(run(), 1);
  // The code is the same as for the 127th set, which was made; only the tag tells the two apart, a
  // set name there and kTagNone here.
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplySetsNearlyFull);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorTooManySets);
  EXPECT_EQ(app_selection_set_count(), kMaxAppSelectionSets);
}

TEST_F(AppSelectionSetsTest, ANameFromAnEarlierDrawingSessionOrWithAWrongCheckWordIsRefused) {
  AppSetName set;
  ASSERT_NE(app_new_selection_set(-1, &set), nullptr);
  // The find with 1 locks the set, so it is paired with an unlock.
  TempList* found = app_find_selection_set(set, 1);
  EXPECT_NE(found, nullptr);
  app_unlock_selection_set(found);
  g_app_error = 0;
  // Flipping the lowest bit keeps the number of a live set but spoils the check word, so the
  // number alone is shown not to be enough.
  EXPECT_EQ(app_find_selection_set(AppSetName{set.number, set.check ^ 1}, 1), nullptr);
  EXPECT_EQ(g_app_error, kAppErrorNoSuchSet);

  app_end_selection_session();
  EXPECT_EQ(app_selection_set_count(), 0);
  AppSetName fresh;
  ASSERT_NE(app_new_selection_set(-1, &fresh), nullptr);
  EXPECT_NE(fresh.number, set.number);  // names are never reused
  g_app_error = 0;
  // The old name is asked first and the new one second: the error from the first is still set
  // after the second succeeds.
  setRequest(kRequestSetLength, set);
  setRequest(kRequestSetLength, fresh);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorNoSuchSet);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagLong);
}

TEST_F(AppSelectionSetsTest, ASetFreedWhileLockedIsFreedAtTheUnlock) {
  AppSetName set;
  ASSERT_NE(app_new_selection_set(-1, &set), nullptr);
  TempList* members = app_find_selection_set(set, 1);
  ASSERT_NE(members, nullptr);
  // The set is locked by the find above, so the free is only noted and the count stays 1. The
  // unlock takes the member list, not the name, and completes the free.
  app_free_selection_set(0, &set);
  EXPECT_EQ(app_selection_set_count(), 1);
  app_unlock_selection_set(members);
  EXPECT_EQ(app_selection_set_count(), 0);
}

TEST_F(AppSelectionSetsTest, TwoWindowMembersShareOnePolygonThatIsDescribedOnce) {
  const ObjectId a = line(0, 0, 1, 1);
  const ObjectId b = line(2, 2, 3, 3);
  const ObjectId c = line(5, 5, 6, 6);
  AppSetName set;
  TempList* members = app_new_selection_set(-1, &set);
  ASSERT_NE(members, nullptr);
  // The 2 and the 3 given to new_reference come back as the method of each member in the reply.
  ReferenceNode* window = new_reference(2);
  add_pick_reference(window, Point3{0, 0, 0});
  add_pick_reference(window, Point3{40, 40, 0});
  ReferenceNode* crossing = new_reference(3);
  add_pick_reference(crossing, Point3{45, 45, 0});
  add_pick_reference(crossing, Point3{70, 70, 0});
  temp_list_append(members, a, viewport_set_of_all_views(), window, 0);
  temp_list_append(members, b, viewport_set_of_all_views(), window, 0);
  temp_list_append(members, c, viewport_set_of_all_views(), crossing, 0);
  // The test gives up its own references once the members are appended; the reply must still be
  // able to describe both polygons from what the list holds.
  release_reference(window);
  release_reference(crossing);
  setRequest(kRequestSelectionInfo, set);
  // The reply takes more than one buffer: the peer takes each (code 16 asks nothing further).
  for (int i = 0; i < 4; ++i) peer_.request(16);
  ASSERT_EQ(run(), 1);
  // The reply items, gathered over as many buffers as it took.
  std::vector<std::pair<int16_t, int16_t>> items;  // tag, short value
  // Starts at 1 because the first message received is the one that opens the exchange, not a
  // reply.
  for (size_t n = 1; n < peer_.received.size(); ++n) {
    const ExchangeBuffer& r = peer_.received[n];
    // The last item of a buffer never holds a value.
    for (int i = 0; i < kItemCount - 1; ++i) {
      const int16_t tag = buffer_i16(r, i * kItemSize + 2);
      // The end-of-buffer tag is dropped, while kTagNone is stored before the loop stops, so it
      // ends up as the last item.
      if (tag == kTagEndOfBuffer) break;
      items.push_back({tag, buffer_i16(r, i * kItemSize + 4)});
      if (tag == kTagNone) break;
    }
    // Any code other than kCodeMoreFollows marks the final buffer of the reply.
    if (buffer_i16(r, 0) != kCodeMoreFollows) break;
  }
  // Per member: begin, method, name, value word, polygon number, end.
  std::vector<int16_t> member_polygons;
  std::vector<int16_t> methods;
  int polygon_lists = 0;
  // The bound keeps items[i + 4] in range, and adding to i rather than subtracting from the size
  // stays correct for an empty list.
  for (size_t i = 0; i + 5 < items.size(); ++i) {
    // Tag 16 opens members, polygon lists and point sub-lists alike, so the following items
    // decide. Line a reads 16, short 2, name, value word, short -1; a polygon list has a negative
    // short straight after the 16; a point sub-list has a point there and matches neither branch.
    if (items[i].first == 16 && items[i + 1].first == kTagShort && items[i + 2].first == kTagEntityName) {
      methods.push_back(items[i + 1].second);
      member_polygons.push_back(items[i + 4].second);
    } else if (items[i].first == 16 && items[i + 1].first == kTagShort && items[i + 1].second < 0) {
      ++polygon_lists;
      EXPECT_EQ(items[i + 2].first, 16);  // a point sub-list per vertex
      EXPECT_EQ(items[i + 3].first, kTagPoint3);
    }
  }
  EXPECT_EQ(methods, (std::vector<int16_t>{2, 2, 3}));
  // Lines a and b share the window and both carry -1, while c carries -2, so three members give
  // two polygon lists.
  EXPECT_EQ(member_polygons, (std::vector<int16_t>{-1, -1, -2}));
  EXPECT_EQ(polygon_lists, 2);
  EXPECT_EQ(items.back().first, kTagNone);
}

TEST_F(AppSelectionSetsTest, AnUnhandledCodeRepliesFailureAndTheExchangeGoesOn) {
  AppSetName set;
  ASSERT_NE(app_new_selection_set(-1, &set), nullptr);
  // Neither code has a handler, yet each gets its own failure reply, so the length request after
  // them is still answered as reply 2.
  peer_.request(600);
  peer_.request(30000);
  setRequest(kRequestSetLength, set);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyFailed);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(1)), kReplyFailed);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(2)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(2)), kTagLong);
  EXPECT_EQ(app_has_table_handler(600), 0);
  EXPECT_EQ(app_has_table_handler(kRequestSetLength), 1);
}

// Collects the ids in list order, which the comparisons rely on. Stepping starts from index -1,
// before the first entry, and goes on while the step returns 0; entries with a null id are
// skipped.
std::vector<ObjectId> ids_in(TempList* list) {
  std::vector<ObjectId> out;
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(list, &index, &e) == 0)
    if (!e.id.isNull()) out.push_back(e.id);
  return out;
}

TEST_F(AppSelectionSetsTest, TheSelectionOptionsHandTheirTwoSetsOutAndTakeTwoIn) {
  const ObjectId a = line(0, 0, 1, 1);
  const ObjectId b = line(2, 2, 3, 3);
  set_app_selection_option_routine(apply_selection_option);
  g_preselection_enabled = 1;
  // Both lists are opened before use, though only the pre-selection is given a member; the
  // key-point list stays empty to exercise the kTagNone item.
  open_temp_list(&g_preselection);
  open_temp_list(&g_key_point_entities);
  temp_list_append(&g_preselection, a, nullptr, nullptr, 0);
  // Out: the key-point objects are none (tag 0, the set freed again), the pre-selection is a.
  peer_.request(kRequestOptionSetsOut);
  ASSERT_EQ(run(), 1);
  const ExchangeBuffer out = peer_.reply(0);
  EXPECT_EQ(ScriptedPeer::code(out), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(out, 0), kTagNone);
  ASSERT_EQ(ScriptedPeer::tag(out, 1), kTagSetName);
  EXPECT_EQ(app_selection_set_count(), 1);
  TempList* taken = app_find_selection_set(set_name_in(out, 1), 1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(ids_in(taken), (std::vector<ObjectId>{a}));
  app_unlock_selection_set(taken);

  // In: a set of b and a set of a and b become the key-point objects and the pre-selection.
  AppSetName only_b, both;
  temp_list_append(app_new_selection_set(-1, &only_b), b, nullptr, nullptr, 0);
  TempList* both_members = app_new_selection_set(-1, &both);
  temp_list_append(both_members, a, nullptr, nullptr, 0);
  temp_list_append(both_members, b, nullptr, nullptr, 0);
  peer_ = ScriptedPeer{};
  peer_.request(kRequestOptionSetsIn, [=](ExchangeBuffer& x) {
    put_name(x, 0, kTagSetName, only_b.number, only_b.check);
    put_name(x, 1, kTagSetName, both.number, both.check);
  });
  // A name that does not resolve is refused and changes nothing.
  peer_.request(kRequestOptionSetsIn, [=](ExchangeBuffer& x) {
    // Only the first name is spoiled. Had the second been applied regardless, the pre-selection
    // would shrink to b alone instead of staying a and b.
    put_name(x, 0, kTagSetName, only_b.number, only_b.check ^ 1);
    put_name(x, 1, kTagSetName, only_b.number, only_b.check);
  });
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(1)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorNoSuchSet);
  EXPECT_EQ(ids_in(&g_key_point_entities), (std::vector<ObjectId>{b}));
  EXPECT_EQ(ids_in(&g_preselection), (std::vector<ObjectId>{a, b}));
  // The three are the set handed out earlier, only_b and both.
  EXPECT_EQ(app_selection_set_count(), 3) << "the sets handed in are kept";
}

}  // namespace
}  // namespace tracery
