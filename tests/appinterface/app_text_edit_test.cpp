/*
 * Plays an application on the far end of the exchange link and checks what
 * ask_application_to_edit_text sends it and makes of its answers. A ScriptedPeer is given its
 * answers first, then opened as the link, and after the call its received buffers show the name,
 * the contents and the closing status. The link is shared state, so it is closed between cases and
 * after each test.
 */
#include "appinterface/app_text_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "entities/paragraph_text_entity.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;

class AppTextEditTest : public testing::DrawingTest {
 protected:
  // An ASSERT that fails inside the loop returns before the close there, so the link is closed
  // here too, ahead of the base teardown.
  void TearDown() override {
    close_exchange_link();
    DrawingTest::TearDown();
  }
  ScriptedPeer peer_;
};

TEST_F(AppTextEditTest, TheContentsTravelAsAValueOfTheirOwnAndAnAnswerComesBack) {
  struct Case {
    const char* what;
    std::function<void(ExchangeBuffer&)> answer;
    int kind;
    std::string text;
    long integer;
  } cases[] = {
      {"a text", [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 0, "new \\\\P text"); }, kApplicationEditText,
       "new \\\\P text", 0},
      {"a short 0", [](ExchangeBuffer& b) { put_buffer_i16(b, 2, kTagShort); }, kApplicationEditInteger, "", 0},
      {"a long 7", [](ExchangeBuffer& b) { put_buffer_i16(b, 2, kTagLong); put_buffer_i32(b, 4, 7); },
       kApplicationEditInteger, "", 7},
      {"a real", [](ExchangeBuffer& b) { put_buffer_i16(b, 2, kTagReal); }, kApplicationEditOther, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh peer drops the steps and buffers of the case before, so received[0] and the count of
    // two belong to this call alone.
    peer_ = ScriptedPeer{};
    peer_.request(1, c.answer);
    peer_.end();  // the close status's exchange
    peer_.open();
    std::string text;
    // Starts at -1 so that the "short 0" case proves the integer is written: left untouched it
    // would not equal 0.
    long integer = -1;
    // A name that looks like an expression stays a name: the contents are never spliced into it.
    EXPECT_EQ(ask_application_to_edit_text("EDITOR", "a\\\\b) (x", &text, &integer), c.kind);
    ASSERT_EQ(peer_.received.size(), 2u);
    const ExchangeBuffer& sent = peer_.received[0];
    EXPECT_EQ(ScriptedPeer::code(sent), kStatusEditByApplication);
    EXPECT_EQ(ScriptedPeer::tag(sent, 0), kTagText);
    EXPECT_EQ(ScriptedPeer::text(sent, 0), "EDITOR");
    // The contents start after however many items the name fills; 6 is the length of "EDITOR".
    const int item = items_for_text(6);
    EXPECT_EQ(ScriptedPeer::tag(sent, item), kTagText);
    EXPECT_EQ(ScriptedPeer::text(sent, item), "a\\\\b) (x");
    EXPECT_EQ(ScriptedPeer::code(peer_.received[1]), kStatusCloseEdit);
    EXPECT_EQ(text, c.text);
    if (c.kind == kApplicationEditInteger) {
      EXPECT_EQ(integer, c.integer);
    }
    close_exchange_link();
  }
}

TEST_F(AppTextEditTest, WithoutALinkNoApplicationIsAsked) {
  std::string text;
  long integer = 0;
  // No peer is open yet, which gives Absent; an open link that yields no usable answer gives Other
  // instead.
  EXPECT_EQ(ask_application_to_edit_text("EDITOR", "abc", &text, &integer), kApplicationEditAbsent);
  // A peer that hangs up at once gives no answer.
  peer_.open();
  EXPECT_EQ(ask_application_to_edit_text("EDITOR", "abc", &text, &integer), kApplicationEditOther);
  EXPECT_TRUE(text.empty());
  takeReports();
}

}  // namespace
}  // namespace tracery
