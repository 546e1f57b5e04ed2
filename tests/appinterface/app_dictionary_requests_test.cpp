/*
 * Drives the dictionary requests through scripted peers and checks the replies, the error number
 * and the group dictionary behind them. SetUp makes two groups, DOORS and GATES, of one shared
 * line, so that replies have known objects to name. A test first queues its requests with fillers
 * that write the items, then dispatches once, and reads replies by the position of their request.
 * Objects travel as pairs of 32-bit numbers, so identities are compared as pairs from app_name_of.
 */
#include "appinterface/app_dictionary_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "api/facade.h"
#include "app_list_fixture.h"
#include "appinterface/request_codes.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/tagged_list_objects.h"
#include "bridge/group_access.h"
#include "model/objects/current_database.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ScriptedPeer;

class AppDictionaryRequestsTest : public AppListTest {
 protected:
  void SetUp() override {
    AppListTest::SetUp();
    member_ = line(0, 0, 1, 1);
    ASSERT_EQ(make_named_group("DOORS", "front", {member_}, &doors_), StatusOk);
    ASSERT_EQ(make_named_group("GATES", "", {member_}, &gates_), StatusOk);
    groups_ = group_dictionary_id();
    ASSERT_FALSE(groups_.isNull());
  }
  // An item holds its tag at offset 2 and its value from offset 4, so the two halves of a name in
  // item 2 lie at 2 * kItemSize + 4 and + 8.
  static std::pair<int32_t, int32_t> nameIn(const ExchangeBuffer& b, int item = 0) {
    return {buffer_i32(b, item * kItemSize + 4), buffer_i32(b, item * kItemSize + 8)};
  }
  static std::pair<int32_t, int32_t> nameOf(ObjectId id) {
    int32_t n = 0, c = 0;
    app_name_of(id, &n, &c);
    return {n, c};
  }
  static void putShort(ExchangeBuffer& b, int item, int16_t v) {
    put_buffer_i16(b, item * kItemSize + 2, kTagShort);
    put_buffer_i16(b, item * kItemSize + 4, v);
  }
  // The object an entry's reply names first (its entity-name result in item 0).
  static std::pair<int32_t, int32_t> objectOfReply(const ExchangeBuffer& b) {
    EXPECT_EQ(ScriptedPeer::tag(b), kTagEntityName);
    return nameIn(b);
  }
  // 1 when an item of the reply names the id.
  static bool replyNames(const ExchangeBuffer& b, ObjectId id) {
    // Item 0 is the entry's own name, so the scan begins at 1. It ends at the first untagged item,
    // or at kItemCount when the reply is full.
    for (int i = 1; i < kItemCount && ScriptedPeer::tag(b, i) != kTagNone; ++i)
      if (ScriptedPeer::tag(b, i) == app_group_tag(340, 0) && nameIn(b, i) == nameOf(id)) return true;
    return false;
  }
  void search(ScriptedPeer& peer, int16_t flag, ObjectId dictionary, const char* key) {
    // Captured by value: the filler has its own flag and dictionary but only the pointer of key,
    // which must stay valid until the filler has run. The literals passed here do.
    peer.request(kRequestDictionarySearch, [=](ExchangeBuffer& b) {
      putShort(b, 0, flag);
      putName(b, 1, kTagEntityName, dictionary);
      ScriptedPeer::putText(b, 2, key);
    });
  }
  void next(ScriptedPeer& peer, int16_t rewind) {
    peer.request(kRequestDictionaryNext, [=, this](ExchangeBuffer& b) {
      putShort(b, 0, rewind);
      putName(b, 1, kTagEntityName, groups_);
    });
  }
  ObjectId member_, doors_, gates_, groups_;
};

TEST_F(AppDictionaryRequestsTest, TheRootDictionaryIsNamed) {
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(g_current_database->rootDictionary(&root, 0), StatusOk);
  ObjectId root_id;
  root->objectId(&root_id);
  root->close();
  peer_.request(kRequestRootDictionary);
  ASSERT_EQ(run(), 1);
  ASSERT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagEntityName);
  EXPECT_EQ(nameIn(peer_.reply(0)), nameOf(root_id));
}

TEST_F(AppDictionaryRequestsTest, SearchAndNextReplyTheEntriesObjectsAsItems) {
  search(peer_, 1, groups_, "DOORS");
  // With two entries the walk is DOORS (found by the search), GATES, then an untagged reply at the
  // end. The rewind flag of the last call takes it back to DOORS.
  next(peer_, 0);
  next(peer_, 0);
  next(peer_, 1);
  search(peer_, 0, groups_, "NONE");
  search(peer_, 0, member_, "DOORS");  // a line is no dictionary
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(objectOfReply(peer_.reply(0)), nameOf(doors_));
  EXPECT_TRUE(replyNames(peer_.reply(0), member_));
  // The search with the flag is where next goes on from.
  EXPECT_EQ(objectOfReply(peer_.reply(1)), nameOf(gates_));
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(2)), kTagNone);
  EXPECT_EQ(objectOfReply(peer_.reply(3)), nameOf(doors_));
  // A missing key and an object that is no dictionary are failures with their error number.
  for (int n : {4, 5}) EXPECT_EQ(ScriptedPeer::code(peer_.reply(n)), kReplyFailed) << n;
  EXPECT_EQ(g_app_error, kListErrorDictionary);
}

TEST_F(AppDictionaryRequestsTest, EntriesAreRenamedRemovedAndAddedOrRefused) {
  auto rename = [this](ScriptedPeer& peer, const char* from, const char* to) {
    peer.request(kRequestDictionaryRename, [=, this](ExchangeBuffer& b) {
      putName(b, 0, kTagEntityName, groups_);
      ScriptedPeer::putText(b, 1, from);
      ScriptedPeer::putText(b, 2, to);
    });
  };
  rename(peer_, "DOORS", "PORTALS");
  ASSERT_EQ(run(), 1);
  ASSERT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagText);
  EXPECT_EQ(ScriptedPeer::text(peer_.reply(0)), "PORTALS");

  // peer_ goes through run(); a peer made inside a test is ended, then opened, then dispatched by
  // hand.
  ScriptedPeer taken;
  rename(taken, "PORTALS", "GATES");
  taken.end();
  taken.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::tag(taken.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, kDictionaryKeyExists);

  ScriptedPeer moves;
  // Removing an entry replies its object's name and leaves the group itself alive: the add that
  // follows in the same script files the same gates_ under MOVED.
  moves.request(kRequestDictionaryRemove, [=, this](ExchangeBuffer& b) {
    putName(b, 0, kTagEntityName, groups_);
    ScriptedPeer::putText(b, 1, "GATES");
  });
  auto add = [this](ScriptedPeer& peer, const char* key, ObjectId object) {
    peer.request(kRequestDictionaryAdd, [=, this](ExchangeBuffer& b) {
      putName(b, 0, kTagEntityName, groups_);
      ScriptedPeer::putText(b, 1, key);
      putName(b, 2, kTagEntityName, object);
    });
  };
  add(moves, "MOVED", gates_);
  moves.end();
  moves.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(nameIn(moves.reply(0)), nameOf(gates_));
  EXPECT_EQ(nameIn(moves.reply(1)), nameOf(gates_));
  ObjectId found;
  EXPECT_EQ(find_named_group("MOVED", &found), StatusOk);
  EXPECT_EQ(found, gates_);

  // An entity is refused, and so is a dictionary name with a wrong check word.
  ScriptedPeer refused;
  add(refused, "LINE", member_);
  refused.end();
  refused.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::tag(refused.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, kDictionaryEntityRefused);
  ScriptedPeer forged;
  forged.request(kRequestDictionaryRemove, [=, this](ExchangeBuffer& b) {
    putName(b, 0, kTagEntityName, groups_);
    // Offset 8 of item 0 is the second half of the name. Flipping its lowest bit always changes it
    // while the first half stays right, so the refusal can rest only on that second word.
    put_buffer_i32(b, 8, buffer_i32(b, 8) ^ 1);
    ScriptedPeer::putText(b, 1, "MOVED");
  });
  forged.end();
  forged.open();
  ASSERT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(ScriptedPeer::tag(forged.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorBadName);
  // The refused removal must leave the entry in place, so MOVED is still found.
  EXPECT_EQ(find_named_group("MOVED", &found), StatusOk);
}

}  // namespace
}  // namespace tracery
