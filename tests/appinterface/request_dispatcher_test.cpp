#include "appinterface/request_dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/scripted_peer.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "core/typed_input.h"
#include "foundation/input_services.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::ScriptedPeer;

std::string g_prompts;
void keep_prompt(const char* text) { g_prompts += text ? text : ""; }

class RequestDispatcherTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_prompts.clear();
    set_prompt_writer(keep_prompt);
    AppInputServices input;
    input.point = get_point;
    input.distance = get_distance_value;
    input.real = get_real;
    input.integer = get_integer;
    input.keyword = get_keyword;
    set_app_input_services(input);
  }
  void TearDown() override {
    set_prompt_writer(nullptr);
    DrawingTest::TearDown();
  }
  ObjectId appendLine(int16_t colour, Point3 start) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.colour = colour;
    g_current_entity.point1 = start;
    g_current_entity.point2 = Point3{start.x + 1, start.y + 1, 0};
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  // Runs one exchange with the peer's script, ending with request 1; the dispatch result.
  int run() {
    peer_.end();
    peer_.open();
    return app_request_dispatch(13);
  }
  static void putName(ExchangeBuffer& b, int item, int32_t number, int32_t check) {
    put_buffer_i16(b, item * kItemSize + 2, kTagEntityName);
    put_buffer_i32(b, item * kItemSize + 4, number);
    put_buffer_i32(b, item * kItemSize + 8, check);
  }
  ScriptedPeer peer_;
};

int read_probe(const char* name) {
  if (std::strcmp(name, "probe") != 0) return 0;
  set_item_tag(0, kTagReal);
  put_buffer_f64(g_core_item_array, 4, 2.5);
  return 1;
}

TEST_F(RequestDispatcherTest, SendsTheStatusAndEndsOnTheEndingRequest) {
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(peer_.received.size(), 1u);
  EXPECT_EQ(ScriptedPeer::code(peer_.received[0]), 13);
}

TEST_F(RequestDispatcherTest, WithoutALinkNothingIsSent) {
  EXPECT_EQ(app_request_dispatch(13), -1);
  EXPECT_TRUE(peer_.received.empty());
}

TEST_F(RequestDispatcherTest, SettingsPrintsAndMessagesAreAnswered) {
  set_variable_reader(read_probe);
  peer_.textRequest(kRequestGetVariable, "probe");
  peer_.textRequest(kRequestGetVariable, "nothing");
  peer_.textRequest(kRequestPrint, "printed by the application");
  peer_.request(kRequestMessageText, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, 46);
    put_buffer_i16(b, 4, 2);
  });
  peer_.textRequest(120, "abc");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagReal);
  EXPECT_EQ(buffer_f64(peer_.reply(0), 4), 2.5);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(1)), kReplyFailed);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagNone);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(2)), kReplyOk);
  EXPECT_NE(testing::printed_text().find("printed by the application"), std::string::npos);
  EXPECT_EQ(ScriptedPeer::text(peer_.reply(3)), lookup_message(46, 2));
  EXPECT_EQ(buffer_i16(peer_.reply(4), 4), 25);
}

void put_real_item(ExchangeBuffer& b, int item, double v) {
  put_buffer_i16(b, item * kItemSize + 2, kTagReal);
  put_buffer_f64(b, item * kItemSize + 4, v);
}
void put_short_item(ExchangeBuffer& b, int item, int v) {
  put_buffer_i16(b, item * kItemSize + 2, kTagShort);
  put_buffer_i16(b, item * kItemSize + 4, static_cast<int16_t>(v));
}
void put_point_item(ExchangeBuffer& b, int item, int tag, double x, double y, double z = 0.0) {
  put_buffer_i16(b, item * kItemSize + 2, static_cast<int16_t>(tag));
  put_buffer_f64(b, item * kItemSize + 4, x);
  put_buffer_f64(b, item * kItemSize + 12, y);
  put_buffer_f64(b, item * kItemSize + 20, z);
}

TEST_F(RequestDispatcherTest, ValuesAreFormattedReadIntersectedAndMatchedFromTheRequestItems) {
  g_length_unit_mode = 2;
  g_length_precision = 4;
  g_angle_unit_mode = 0;
  // Formatting: the current settings, given ones, and a mode out of range (no value).
  peer_.request(kRequestFormatReal, [](ExchangeBuffer& b) { put_real_item(b, 0, 2.5); });
  peer_.request(kRequestFormatReal, [](ExchangeBuffer& b) {
    put_real_item(b, 0, 2.5);
    put_short_item(b, 1, 2);
    put_short_item(b, 2, 1);
  });
  peer_.request(kRequestFormatReal, [](ExchangeBuffer& b) {
    put_real_item(b, 0, 2.5);
    put_short_item(b, 1, 9);
  });
  peer_.request(kRequestFormatAngle, [](ExchangeBuffer& b) {
    put_real_item(b, 0, 3.14159265358979323846 / 2);
    put_short_item(b, 1, 0);
    put_short_item(b, 2, 0);
  });
  // Reading: a real with trailing blanks, an angle in degrees, a text that is no number.
  peer_.request(kRequestParseReal, [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 1, "12.5  "); });
  peer_.request(kRequestParseAngle, [](ExchangeBuffer& b) {
    put_short_item(b, 0, 0);
    ScriptedPeer::putText(b, 1, "90");
  });
  peer_.request(kRequestParseReal, [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 1, "twelve"); });
  // Intersections: crossing 2D lines, the same with segments that do not reach, parallel lines.
  peer_.request(kRequestIntersect, [](ExchangeBuffer& b) {
    put_point_item(b, 0, kTagPoint2, 0, 0);
    put_point_item(b, 1, kTagPoint2, 2, 2);
    put_point_item(b, 2, kTagPoint2, 0, 2);
    put_point_item(b, 3, kTagPoint2, 2, 0);
  });
  peer_.request(kRequestIntersect, [](ExchangeBuffer& b) {
    put_point_item(b, 0, kTagPoint2, 0, 0);
    put_point_item(b, 1, kTagPoint2, 1, 1);
    put_point_item(b, 2, kTagPoint2, 4, 0);
    put_point_item(b, 3, kTagPoint2, 3, 1);
    put_short_item(b, 4, 1);
  });
  peer_.request(kRequestIntersect, [](ExchangeBuffer& b) {
    put_point_item(b, 0, kTagPoint3, 0, 0, 0);
    put_point_item(b, 1, kTagPoint3, 1, 0, 0);
    put_point_item(b, 2, kTagPoint3, 0, 1, 0);
    put_point_item(b, 3, kTagPoint3, 1, 1, 0);
  });
  // Wildcards: a match in a list, and none.
  peer_.request(kRequestMatchWildcard, [](ExchangeBuffer& b) {
    ScriptedPeer::putText(b, 0, "WALL-2");
    ScriptedPeer::putText(b, 1, "DOOR*,WALL-#");
  });
  peer_.request(kRequestMatchWildcard, [](ExchangeBuffer& b) {
    ScriptedPeer::putText(b, 0, "WINDOW");
    ScriptedPeer::putText(b, 1, "DOOR*,WALL-#");
  });
  // Name checks: a good name, and one with a blank.
  peer_.request(kRequestCheckName, [](ExchangeBuffer& b) {
    put_short_item(b, 0, 0);
    ScriptedPeer::putText(b, 1, "LAYER_1");
  });
  peer_.request(kRequestCheckName, [](ExchangeBuffer& b) {
    put_short_item(b, 0, 0);
    ScriptedPeer::putText(b, 1, "A B");
  });
  // A real without its value: refused.
  peer_.request(kRequestFormatReal);
  EXPECT_EQ(run(), 1);
  const auto text = [&](int n) { return ScriptedPeer::text(peer_.reply(n)); };
  const auto tag = [&](int n) { return ScriptedPeer::tag(peer_.reply(n)); };
  EXPECT_EQ(text(0), "2.5000");
  EXPECT_EQ(text(1), "2.5");
  EXPECT_EQ(tag(2), kTagNone);
  EXPECT_EQ(text(3), "90");
  EXPECT_EQ(tag(4), kTagReal);
  EXPECT_DOUBLE_EQ(buffer_f64(peer_.reply(4), 4), 12.5);
  EXPECT_NEAR(buffer_f64(peer_.reply(5), 4), 3.14159265358979323846 / 2, 1e-12);
  EXPECT_EQ(tag(6), kTagNone);
  EXPECT_EQ(tag(7), kTagPoint2);
  EXPECT_DOUBLE_EQ(buffer_f64(peer_.reply(7), 4), 1.0);
  EXPECT_DOUBLE_EQ(buffer_f64(peer_.reply(7), 12), 1.0);
  EXPECT_EQ(tag(8), kTagNone) << "the segments do not reach each other";
  EXPECT_EQ(tag(9), kTagNone) << "parallel lines";
  EXPECT_EQ(buffer_i16(peer_.reply(10), 4), 1);
  EXPECT_EQ(buffer_i16(peer_.reply(11), 4), 0);
  EXPECT_EQ(buffer_i16(peer_.reply(12), 4), 1);
  EXPECT_EQ(buffer_i16(peer_.reply(13), 4), 0);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(14)), kReplyFailed);
}

TEST_F(RequestDispatcherTest, ConfigurationValuesByPathAndAlertsAreServed) {
  set_configuration_directory(tempDir().c_str());
  config_section_of(0);  // the configuration is loaded, as at start-up
  g_alerts_redirected = 1;
  peer_.request(kRequestSetConfigText, [](ExchangeBuffer& b) {
    // The path runs on into item 1: the value follows it.
    ScriptedPeer::putText(b, 0, "Configuration/Made/New/Value");
    ScriptedPeer::putText(b, items_for_text(28), "x y");
  });
  peer_.textRequest(kRequestGetConfigText, "Configuration/Made/New/Value");
  peer_.request(kRequestSetConfigText, [](ExchangeBuffer& b) {
    ScriptedPeer::putText(b, 0, "Nowhere/Key/Value");
    ScriptedPeer::putText(b, 1, "1");
  });
  peer_.textRequest(kRequestGetConfigText, "Nowhere/Key/Value");
  peer_.textRequest(kRequestAlert, "an alert from the application");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyOk);
  EXPECT_EQ(ScriptedPeer::text(peer_.reply(1)), "x y");
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(2)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorConfigNotWritten);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(3)), kTagNone);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(4)), kReplyOk);
  EXPECT_NE(testing::printed_text().find("an alert from the application"), std::string::npos);
}

const char* other_name(const char* name, int from_untranslated) {
  if (std::strcmp(name, from_untranslated ? "LINE" : "LIGNE") == 0) return from_untranslated ? "LIGNE" : "LINE";
  return nullptr;
}
int g_help_shown_command = -1;
int show_probe_help(const char*, const char* topic, int command) {
  g_help_shown_command = command;
  return topic && std::strcmp(topic, "GRID") == 0 ? 0 : -1;
}

TEST_F(RequestDispatcherTest, CommandNamesAndHelpGoThroughTheProgramsServices) {
  // Without the services the requests are refused.
  peer_.textRequest(kRequestOtherCommandName, "LIGNE");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyFailed);

  AppProgramServices services;
  services.other_command_name = other_name;
  services.show_help = show_probe_help;
  set_app_program_services(services);
  peer_.received.clear();
  peer_.textRequest(kRequestOtherCommandName, "LIGNE");
  peer_.textRequest(kRequestOtherCommandName, "_LINE");
  peer_.textRequest(kRequestOtherCommandName, "NOTHING");
  peer_.request(kRequestShowHelp, [](ExchangeBuffer& b) {
    ScriptedPeer::putText(b, 1, "GRID");
    ScriptedPeer::putText(b, 2, "4");
  });
  peer_.request(kRequestShowHelp, [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 1, "NOSUCH"); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::text(peer_.reply(0)), "_LINE");
  EXPECT_EQ(ScriptedPeer::text(peer_.reply(1)), "LIGNE");
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(2)), kTagNone);
  EXPECT_EQ(buffer_i16(peer_.reply(3), 4), 0);
  EXPECT_EQ(buffer_i16(peer_.reply(4), 4), -1);
  EXPECT_EQ(g_help_shown_command, 0);
}

TEST_F(RequestDispatcherTest, PointAndDistanceRequestsAskThroughTheInputRoutines) {
  answers({"3,4", "", "right", "5"});
  peer_.request(kRequestPoint);  // no prompt text: the interface's own prompt
  peer_.request(kRequestPoint);  // an empty answer
  peer_.request(kRequestInputOptions, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagShort);
    ScriptedPeer::putText(b, 1, "Left Right");
  });
  peer_.request(kRequestPoint, [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 3, "Where: "); });
  peer_.request(kRequestDistance);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagPoint3);
  EXPECT_EQ(buffer_f64(peer_.reply(0), 4), 3.0);
  EXPECT_EQ(buffer_f64(peer_.reply(0), 12), 4.0);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(1)), kTagNone);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(3)), kTagText);
  EXPECT_EQ(ScriptedPeer::text(peer_.reply(3)), "Right");
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(4)), kTagReal);
  EXPECT_EQ(buffer_f64(peer_.reply(4), 4), 5.0);
  EXPECT_NE(g_prompts.find(lookup_message(46, 1)), std::string::npos);
  EXPECT_NE(g_prompts.find("Where: "), std::string::npos);
}

TEST_F(RequestDispatcherTest, ACancelledPointRequestRepliesCancelled) {
  peer_.request(kRequestPoint);  // no answers left: the input is cancelled
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyCancelled);
}

TEST_F(RequestDispatcherTest, WithoutTheInputServicesPromptingRequestsAreRefused) {
  set_app_input_services(AppInputServices{});
  answers({"1,1"});
  peer_.request(kRequestPoint);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyFailed);
  EXPECT_EQ(testing::queued_answers().size(), 1u);
}

TEST_F(RequestDispatcherTest, AKeywordRequestWithoutAKeywordListRepliesNothingWithoutAsking) {
  answers({"left"});
  peer_.request(kRequestKeyword);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagNone);
  EXPECT_EQ(testing::queued_answers().size(), 1u);
}

std::string g_ran;
int run_command_text(const char* text) {
  g_ran = text;
  return 0;
}

TEST_F(RequestDispatcherTest, CommandTextGoesToTheCommandRunner) {
  g_ran.clear();
  set_command_runner(run_command_text);
  peer_.textRequest(kRequestCommand, "LINE 0,0 1,1");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(g_ran, "LINE 0,0 1,1");
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyOk);
}

TEST_F(RequestDispatcherTest, EntityWalksNameEntitiesAndLeaveTheCommandsCursorWhereItWas) {
  const ObjectId first = appendLine(3, Point3{0, 0, 0});
  const ObjectId second = appendLine(5, Point3{10, 0, 0});
  // The command line's own walk stands on the first entity.
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(g_current_entity_id, first);

  int32_t n1 = 0, c1 = 0, n2 = 0, c2 = 0;
  app_name_of(first, &n1, &c1);
  app_name_of(second, &n2, &c2);
  peer_.request(kRequestNextEntity);
  peer_.request(kRequestNextEntity, [=](ExchangeBuffer& b) { putName(b, 0, n1, c1); });
  peer_.request(kRequestLastEntity);
  peer_.request(kRequestEntityData, [=](ExchangeBuffer& b) { putName(b, 0, n2, c2); });
  peer_.request(kRequestEntityData, [=](ExchangeBuffer& b) { putName(b, 0, n2, c2 ^ 0x10); });
  EXPECT_EQ(run(), 1);
  const auto named = [](const ExchangeBuffer& b) {
    return std::pair<int32_t, int32_t>(buffer_i32(b, 4), buffer_i32(b, 8));
  };
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagEntityName);
  EXPECT_EQ(named(peer_.reply(0)), std::make_pair(n1, c1));
  EXPECT_EQ(named(peer_.reply(1)), std::make_pair(n2, c2));
  EXPECT_EQ(named(peer_.reply(2)), std::make_pair(n2, c2));
  // The entity's list: its name first, its colour and its start point among the items, and an
  // item of tag 0 at the end.
  const ExchangeBuffer& data = peer_.reply(3);
  EXPECT_EQ(ScriptedPeer::tag(data, 0), kTagGroupCode | kTagNegativeCode | 1);
  int colour_at = -1, start_at = -1, end_at = -1;
  for (int i = 1; i < kItemCount && end_at < 0; ++i) {
    const int tag = ScriptedPeer::tag(data, i);
    if (tag == (kTagGroupCode | 62)) colour_at = i;
    if ((tag & ~kTagPointHint) == (kTagGroupCode | 10)) start_at = i;
    if (tag == kTagNone) end_at = i;
  }
  ASSERT_GT(colour_at, 0);
  ASSERT_GT(start_at, 0);
  EXPECT_GT(end_at, start_at);
  EXPECT_EQ(buffer_i16(data, colour_at * kItemSize + 4), 5);
  EXPECT_EQ(buffer_f64(data, start_at * kItemSize + 4), 10.0);
  // A name whose check word was changed by one bit is refused.
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(4)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorBadName);
  // The walk goes on at the second entity.
  EXPECT_EQ(g_entity_cursor_depth, 0);
  EXPECT_EQ(g_current_entity_id, first);
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(g_current_entity_id, second);
}

TEST_F(RequestDispatcherTest, ANameOfAnErasedEntityIsRefusedAsGone) {
  const ObjectId id = appendLine(1, Point3{0, 0, 0});
  int32_t n = 0, c = 0;
  app_name_of(id, &n, &c);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  peer_.request(kRequestEntityData, [=](ExchangeBuffer& b) { putName(b, 0, n, c); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::tag(peer_.reply(0)), kTagNone);
  EXPECT_EQ(g_app_error, kAppErrorNoEntity);
}

TEST_F(RequestDispatcherTest, RequestsAreRefusedWhileADialogIsOpenOrInputIsBusy) {
  const struct {
    int16_t dialog;
    uint16_t busy;
    int code;
    int item0_short;  // -1: item 0 empty
    int expected;
    int16_t error;
  } cases[] = {
      {1, 0, kRequestPoint, -1, kReplyFailed, kAppErrorDialogOpen},
      {1, 0, 25, -1, kReplyFailed, kAppErrorDialogOpen},
      {1, 0, 25, 63, kReplyFailed, kAppErrorDialogOpen},
      {1, 0, 120, -1, kReplyFailed, 0},  // 120 with no text: refused by its own check, not the dialog
      {0, 1, kRequestDistance, -1, kReplyFailed, 0},
      {0, 1, 16, -1, kReplyOk, 0},
      {1, 0, 16, -1, kReplyOk, 0},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer;
    g_dialog_open = c.dialog;
    g_input_busy = c.busy;
    g_app_error = 0;
    peer.request(c.code, [c](ExchangeBuffer& b) {
      if (c.item0_short >= 0) {
        put_buffer_i16(b, 2, kTagShort);
        put_buffer_i16(b, 4, static_cast<int16_t>(c.item0_short));
      }
    });
    peer.end();
    peer.open();
    EXPECT_EQ(app_request_dispatch(13), 1);
    EXPECT_EQ(ScriptedPeer::code(peer.reply(0)), c.expected) << c.code;
    EXPECT_EQ(g_app_error, c.error) << c.code;
    if (c.busy && c.expected == kReplyFailed) {
      EXPECT_EQ(g_input_busy & 2, 2);
    }
  }
}

TEST_F(RequestDispatcherTest, UnknownCodesAndDamagedRequestsGetTheFailureReplyAndTheExchangeGoesOn) {
  peer_.request(777);
  peer_.request(kRequestPrint, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagText);
    std::memset(b.bytes + 4, 'z', kExchangeBufferSize - 4);  // no terminator
  });
  peer_.request(kRequestPrint, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagLongTextAssembled);  // only the program makes these
  });
  peer_.request(kRequestPrint, [](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagLongTextInTransit);
    put_buffer_i32(b, 4, -20);
    put_buffer_i32(b, 8, kTagText);
  });
  peer_.textRequest(kRequestPrint, "still here");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(0)), kReplyFailed);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(1)), kReplyFailed);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(2)), kReplyFailed);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(3)), kReplyFailed);
  EXPECT_EQ(g_app_error, kAppErrorDamagedRequest);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(4)), kReplyOk);
  EXPECT_NE(testing::printed_text().find("still here"), std::string::npos);
}

TEST_F(RequestDispatcherTest, ALongTextOfARequestArrivesInPiecesAndIsPrintedWhole) {
  const std::string text(700, 'w');
  peer_.request(kRequestPrint, [text](ExchangeBuffer& b) {
    put_buffer_i16(b, 2, kTagLongTextInTransit);
    put_buffer_i32(b, 4, 700);
    put_buffer_i32(b, 8, kTagText);
    std::memcpy(b.bytes + 12, text.data(), 495);
  });
  peer_.steps.push_back([text](ExchangeBuffer& b) {
    EXPECT_EQ(buffer_i16(b, 0), kCodeNextPiece);
    std::memcpy(b.bytes + 12, text.data() + 495, 205);
    b.bytes[12 + 205] = 0;
  });
  peer_.steps.push_back([](ExchangeBuffer& b) { EXPECT_EQ(buffer_i16(b, 0), kCodeLongTextDone); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(ScriptedPeer::code(peer_.reply(2)), kReplyOk);
  EXPECT_NE(testing::printed_text().find(text), std::string::npos);
}

int read_long_setting(const char*) {
  set_outgoing_long_text(std::string(600, 'v'));
  return 1;
}

TEST_F(RequestDispatcherTest, AReplyTooLongForTheBufferLeavesInPiecesTheLastWithTheReplyCode) {
  set_variable_reader(read_long_setting);
  peer_.textRequest(kRequestGetVariable, "long");
  peer_.steps.push_back([](ExchangeBuffer& b) { put_buffer_i16(b, 0, 2); });  // takes the first piece
  EXPECT_EQ(run(), 1);
  const ExchangeBuffer& first = peer_.received.at(1);
  const ExchangeBuffer& last = peer_.received.at(2);
  EXPECT_EQ(ScriptedPeer::code(first), kCodeMoreFollows);
  EXPECT_EQ(ScriptedPeer::tag(first), kTagLongTextInTransit);
  EXPECT_EQ(buffer_i32(first, 4), 600);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.bytes + 12), 495), std::string(495, 'v'));
  EXPECT_EQ(ScriptedPeer::code(last), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(last), kTagLongTextInTransit);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.bytes + 12)), std::string(105, 'v'));
}

TEST_F(RequestDispatcherTest, ACommandRunByTheApplicationNestsTheSession) {
  peer_.request(19);
  peer_.open();
  EXPECT_EQ(app_request_dispatch(13), 19);
  EXPECT_EQ(g_nested_session, 1);
  const size_t sent = peer_.received.size();
  // Input during the application's command is recorded without an exchange.
  EXPECT_EQ(app_request_dispatch(24), 24);
  EXPECT_EQ(g_exchange_status, 24);
  EXPECT_EQ(peer_.received.size(), sent);
  EXPECT_EQ(app_request_dispatch(25), 25);
  EXPECT_EQ(g_nested_session, 0);
  EXPECT_EQ(peer_.received.size(), sent);
  // Exchanges resume.
  peer_.end();
  EXPECT_EQ(app_request_dispatch(13), 1);
  EXPECT_EQ(peer_.received.size(), sent + 1);
}

TEST_F(RequestDispatcherTest, AnApplicationThatHangsUpEndsTheLinkAndLaterRequestsAreSkipped) {
  peer_.textRequest(kRequestPrint, "one");
  peer_.open();  // then the script runs out: the peer is gone
  EXPECT_EQ(app_request_dispatch(13), -1);
  EXPECT_EQ(g_link_state.link_active, 0);
  EXPECT_NE(testing::printed_text().find(lookup_message(46, 2)), std::string::npos);
  const size_t sent = peer_.received.size();
  EXPECT_EQ(app_request_dispatch(13), -1);
  EXPECT_EQ(peer_.received.size(), sent);
}

}  // namespace
}  // namespace tracery
