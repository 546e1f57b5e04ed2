// The object selection's application options: a caller keyword typed during a selection is
// handed to the application (status 26, a short 1 and the keyword), whose answer of entity and
// set names gives the objects selected, whose -1 stops the selection, and whose text is reported.
#include "appinterface/app_selection_option.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "appinterface/app_selection_sets.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/scripted_peer.h"
#include "foundation/disk_list.h"
#include "selection/application_selection.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;

void put_name(ExchangeBuffer& b, int item, int16_t tag, int32_t number, int32_t check) {
  put_buffer_i16(b, item * kItemSize + 2, tag);
  put_buffer_i32(b, item * kItemSize + 4, number);
  put_buffer_i32(b, item * kItemSize + 8, check);
}

class AppSelectionOptionTest : public testing::SelectionTest {
 protected:
  void TearDown() override {
    app_free_all_selection_sets();
    SelectionTest::TearDown();
  }
  // The application's answer to the status: the end request with the items fill writes.
  void answer(std::function<void(ExchangeBuffer&)> fill) {
    peer_.request(1, std::move(fill));
    peer_.open();
  }
  static std::vector<ObjectId> members(TempList* list) {
    std::vector<ObjectId> out;
    int index = -1;
    TempListEntry e;
    while (list && temp_list_step_next(list, &index, &e) == 0) out.push_back(e.id);
    return out;
  }
  ScriptedPeer peer_;
};

TEST_F(AppSelectionOptionTest, TheAnswerIsAListAStopAnotherShortOrAReportedText) {
  const ObjectId a = line(1, 1, 2, 2);
  const ObjectId b = line(4, 4, 6, 6);
  int32_t na = 0, ca = 0, nb = 0, cb = 0;
  app_name_of(a, &na, &ca);
  app_name_of(b, &nb, &cb);
  // A set holding b, and a name whose check word is wrong: the list holds a and b once.
  AppSetName set;
  TempList* set_members = app_new_selection_set(-1, &set);
  ASSERT_NE(set_members, nullptr);
  temp_list_append(set_members, b, nullptr, nullptr, 0);
  answer([=](ExchangeBuffer& buffer) {
    put_name(buffer, 0, kTagEntityName, na, ca);
    put_name(buffer, 1, kTagSetName, set.number, set.check);
    put_name(buffer, 2, kTagEntityName, nb, cb);
    put_name(buffer, 3, kTagEntityName, na, ca ^ 1);
  });
  TempList* list = nullptr;
  EXPECT_EQ(app_selection_option(&list, 32, "Extra"), -9);
  EXPECT_EQ(members(list), (std::vector<ObjectId>{a, b}));
  delete_temp_list(list);
  // What the application was sent: status 26, the short 1 and the keyword.
  ASSERT_FALSE(peer_.received.empty());
  const ExchangeBuffer& sent = peer_.received.front();
  EXPECT_EQ(ScriptedPeer::code(sent), kStatusSelectionOption);
  EXPECT_EQ(ScriptedPeer::tag(sent, 0), kTagShort);
  EXPECT_EQ(buffer_i16(sent, 4), 1);
  EXPECT_EQ(ScriptedPeer::text(sent, 1), "Extra");

  const struct {
    const char* what;
    std::function<void(ExchangeBuffer&)> fill;
    int result;
  } cases[] = {
      {"nothing", [](ExchangeBuffer&) {}, -1},
      {"the short -1 stops", [](ExchangeBuffer& x) { put_buffer_i16(x, 2, kTagShort); put_buffer_i16(x, 4, -1); }, -14},
      {"another short", [](ExchangeBuffer& x) { put_buffer_i16(x, 2, kTagShort); put_buffer_i16(x, 4, 3); }, -15},
      {"a text is reported", [](ExchangeBuffer& x) { ScriptedPeer::putText(x, 0, "no such group"); }, -13},
      {"only names that fail", [=](ExchangeBuffer& x) { put_name(x, 0, kTagEntityName, na, ca ^ 1); }, -9},
  };
  for (const auto& c : cases) {
    answer(c.fill);
    list = nullptr;
    EXPECT_EQ(app_selection_option(&list, 64, "typed"), c.result) << c.what;
    if (c.result == -9) EXPECT_TRUE(members(list).empty()) << c.what;
    else EXPECT_EQ(list, nullptr) << c.what;
    delete_temp_list(list);
  }
  EXPECT_EQ(buffer_i16(peer_.received.back(), 4), 2) << "option 64 sends the short 2";
}

TEST_F(AppSelectionOptionTest, WithoutALinkNothingIsAsked) {
  close_exchange_link();
  TempList* list = nullptr;
  EXPECT_EQ(app_selection_option(&list, 32, "Extra"), -1);
  EXPECT_EQ(list, nullptr);
}

TEST_F(AppSelectionOptionTest, ACallerKeywordTypedInTheSelectLoopSelectsWhatTheApplicationNames) {
  line(1, 1, 2, 2);
  const ObjectId b = line(4, 4, 6, 6);
  int32_t nb = 0, cb = 0;
  app_name_of(b, &nb, &cb);
  set_application_selection_asker(app_selection_option);
  answer([=](ExchangeBuffer& buffer) { put_name(buffer, 0, kTagEntityName, nb, cb); });
  EXPECT_EQ(select_with_answers(kSelectExtraKeywords, "", 0, {"Extra"}, nullptr, nullptr, "Extra _Extra", nullptr), 1);
  EXPECT_EQ(members(&g_previous_selection), (std::vector<ObjectId>{b}));
  // A stop ends the selection with nothing selected.
  answer([](ExchangeBuffer& x) { put_buffer_i16(x, 2, kTagShort); put_buffer_i16(x, 4, -1); });
  EXPECT_EQ(select_with_answers(kSelectExtraKeywords, "", 0, {"Extra"}, nullptr, nullptr, "Extra _Extra", nullptr), 0);
  // Without the asker the keyword ends the selection and is left for the caller.
  set_application_selection_asker(nullptr);
  EXPECT_EQ(select_with_answers(kSelectExtraKeywords, "", 0, {"Extra"}, nullptr, nullptr, "Extra _Extra", nullptr), 0);
  EXPECT_EQ(g_selection_extra_keyword, 8);
}

TEST_F(AppSelectionOptionTest, ATextTheSelectLoopDoesNotKnowIsHandedToAListeningApplication) {
  line(1, 1, 2, 2);
  const ObjectId b = line(4, 4, 6, 6);
  int32_t nb = 0, cb = 0;
  app_name_of(b, &nb, &cb);
  set_application_selection_asker(app_selection_option, app_selection_listening);
  answer([=](ExchangeBuffer& buffer) { put_name(buffer, 0, kTagEntityName, nb, cb); });
  EXPECT_EQ(select_with_answers(0, "", 0, {"DOORS"}, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(members(&g_previous_selection), (std::vector<ObjectId>{b}));
  ASSERT_FALSE(peer_.received.empty());
  EXPECT_EQ(ScriptedPeer::code(peer_.received.front()), kStatusSelectionOption);
  EXPECT_EQ(buffer_i16(peer_.received.front(), 4), 2);
  EXPECT_EQ(ScriptedPeer::text(peer_.received.front(), 1), "DOORS");
  // The application's stop ends the selection; the previous selection stays.
  answer([](ExchangeBuffer& x) { put_buffer_i16(x, 2, kTagShort); put_buffer_i16(x, 4, -1); });
  EXPECT_EQ(select_with_answers(0, "", 0, {"DOORS", "_ALL"}, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(members(&g_previous_selection), (std::vector<ObjectId>{b}));
  // With no link the text is not offered: the loop goes on to the next answer.
  close_exchange_link();
  const size_t sent = peer_.received.size();
  EXPECT_EQ(select_with_answers(0, "", 0, {"DOORS", "_ALL"}, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(peer_.received.size(), sent);
}

}  // namespace
}  // namespace tracery
