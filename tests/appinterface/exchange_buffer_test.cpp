#include "appinterface/exchange_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "appinterface/app_values.h"
#include "appinterface/scripted_peer.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/runtime_objects.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::ScriptedPeer;
using testing::TraceryTest;

class ExchangeBufferTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_output_sink(keep);
    printed().clear();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  static std::string& printed() {
    static std::string text;
    return text;
  }
  static void keep(const char* text) { printed() += text; }
  ScriptedPeer peer_;
};

TEST_F(ExchangeBufferTest, TextsTakeItemsByLengthAtTheBoundaries) {
  const struct {
    size_t length;
    int items;
  } cases[] = {{0, 1}, {23, 1}, {24, 2}, {49, 2}, {50, 3}, {75, 3}, {76, 4}, {491, 19}, {492, 20}};
  for (const auto& c : cases) EXPECT_EQ(items_for_text(c.length), c.items) << c.length;
  EXPECT_EQ(items_fit(0, 491), 1);
  EXPECT_EQ(items_fit(0, 492), 0);
  EXPECT_EQ(items_fit(18, 23), 1);
  EXPECT_EQ(items_fit(18, 24), 0);
}

TEST_F(ExchangeBufferTest, FieldsAreLittleEndianAndAPointRunsIntoTheNextCodeWordOnly) {
  std::memset(g_core_item_array.bytes, 0xEE, sizeof g_core_item_array.bytes);
  set_item_code(0, 0x1234);
  set_item_tag(0, kTagPoint3);
  put_buffer_f64(g_core_item_array, 4, 1.0);
  put_buffer_f64(g_core_item_array, 12, 2.0);
  put_buffer_f64(g_core_item_array, 20, -3.5);
  EXPECT_EQ(g_core_item_array.bytes[0], 0x34);
  EXPECT_EQ(g_core_item_array.bytes[1], 0x12);
  EXPECT_EQ(g_core_item_array.bytes[2], 9);
  EXPECT_EQ(g_core_item_array.bytes[3], 0);
  // 1.0 is 0x3FF0000000000000: its high byte is last.
  EXPECT_EQ(g_core_item_array.bytes[11], 0x3F);
  EXPECT_EQ(buffer_f64(g_core_item_array, 20), -3.5);
  // Bytes 26 and 27 (item 1's code word) hold the z; item 1's tag is untouched.
  EXPECT_EQ(item_tag(1), static_cast<int16_t>(0xEEEE));
  EXPECT_NE(item_code(1), static_cast<int16_t>(0xEEEE));
}

TEST_F(ExchangeBufferTest, CopyTextPieceStopsAtTheCountAndAlwaysTerminates) {
  char out[8];
  EXPECT_EQ(copy_text_piece(out, "abcdefghij", 5), 5u);
  EXPECT_STREQ(out, "abcde");
  EXPECT_EQ(copy_text_piece(out, "ab", 5), 2u);
  EXPECT_STREQ(out, "ab");
}

TEST_F(ExchangeBufferTest, WritingPastItem18SendsTheBufferAndStartsAgainAtItem0) {
  peer_.steps.push_back([](ExchangeBuffer&) {});  // the peer takes the full buffer
  peer_.open();
  g_item_cursor = 0;
  set_item_code(0, 4);
  for (int i = 0; i < 19; ++i) {
    const int at = app_reserve_out_items(0);
    ASSERT_EQ(at, i);
    set_item_tag(at, kTagShort);
  }
  EXPECT_TRUE(peer_.received.empty());
  // Cursor at 19: one more value sends the buffer without an end marker in item 19.
  EXPECT_EQ(app_reserve_out_items(0), 0);
  ASSERT_EQ(peer_.received.size(), 1u);
  EXPECT_EQ(ScriptedPeer::code(peer_.received[0]), kCodeMoreFollows);
  EXPECT_EQ(ScriptedPeer::tag(peer_.received[0], 19), 0);
  // A text of two items still fits at item 17; one of three items does not and gets an end
  // marker there.
  g_item_cursor = 17;
  EXPECT_EQ(app_reserve_out_items(30), 17);
  peer_.steps.push_back([](ExchangeBuffer&) {});
  g_item_cursor = 17;
  set_item_tag(17, 0);
  EXPECT_EQ(app_reserve_out_items(50), 0);
  ASSERT_EQ(peer_.received.size(), 2u);
  EXPECT_EQ(ScriptedPeer::tag(peer_.received[1], 17), kTagEndOfBuffer);
}

TEST_F(ExchangeBufferTest, LongTextsGoOutIn495BytePiecesAndTheNextValueFollowsInItem1) {
  std::string text;
  for (int i = 0; i < 1200; ++i) text += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 3; ++i) peer_.steps.push_back([](ExchangeBuffer&) {});
  peer_.open();
  set_item_code(0, 4);
  set_outgoing_long_text(text);
  g_item_cursor = 19;  // the buffer is full: the next value flushes the long text
  EXPECT_EQ(app_reserve_out_items(0), 1);
  EXPECT_EQ(item_tag(0), kTagLongTextAssembled);
  ASSERT_EQ(peer_.received.size(), 3u);  // ceil(1200 / 495)
  std::string joined;
  for (const ExchangeBuffer& b : peer_.received) {
    EXPECT_EQ(ScriptedPeer::tag(b), kTagLongTextInTransit);
    EXPECT_EQ(buffer_i32(b, 4), 1200);
    EXPECT_EQ(buffer_i32(b, 8), kTagText);
    EXPECT_EQ(ScriptedPeer::code(b), kCodeMoreFollows);
    joined.append(reinterpret_cast<const char*>(b.bytes + 12), std::min<size_t>(495, 1200 - joined.size()));
  }
  EXPECT_EQ(joined, text);
  // The last, short piece is terminated.
  EXPECT_EQ(peer_.received[2].bytes[12 + 1200 - 990], 0);
}

TEST_F(ExchangeBufferTest, AnApplicationAbandoningALongTextStopsItsPieces) {
  peer_.steps.push_back([](ExchangeBuffer& b) { put_buffer_i16(b, 0, kCodeAbandonText); });
  peer_.open();
  set_outgoing_long_text(std::string(2000, 'q'));
  g_item_cursor = 19;
  EXPECT_EQ(app_reserve_out_items(0), -1);
  EXPECT_EQ(peer_.received.size(), 1u);
}

// The peer sends a long text of n bytes in pieces, starting in the buffer already there.
void queue_long_text(ScriptedPeer& peer, const std::string& text, int pieces_to_send) {
  for (int piece = 1; piece < pieces_to_send; ++piece) {
    peer.steps.push_back([text, piece](ExchangeBuffer& b) {
      EXPECT_EQ(buffer_i16(b, 0), kCodeNextPiece);
      std::memset(b.bytes, 0, sizeof b.bytes);
      put_buffer_i16(b, 2, kTagLongTextInTransit);
      put_buffer_i32(b, 4, static_cast<int32_t>(text.size()));
      put_buffer_i32(b, 8, kTagText);
      const size_t at = static_cast<size_t>(piece) * kLongTextPiece;
      std::memcpy(b.bytes + 12, text.data() + at, std::min<size_t>(kLongTextPiece, text.size() - at));
    });
  }
}
void first_piece(const std::string& text) {
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  set_item_tag(0, kTagLongTextInTransit);
  put_buffer_i32(g_core_item_array, 4, static_cast<int32_t>(text.size()));
  put_buffer_i32(g_core_item_array, 8, kTagText);
  std::memcpy(g_core_item_array.bytes + 12, text.data(), std::min<size_t>(kLongTextPiece, text.size()));
}

TEST_F(ExchangeBufferTest, IncomingLongTextsAreAssembledFromTheirPiecesAndAcknowledged) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += static_cast<char>('A' + i % 23);
  queue_long_text(peer_, text, 4);  // ceil(1500 / 495) = 4 pieces
  peer_.steps.push_back([](ExchangeBuffer& b) { EXPECT_EQ(buffer_i16(b, 0), kCodeLongTextDone); });
  peer_.open();
  first_piece(text);
  g_item_cursor = 0;
  EXPECT_EQ(app_next_item(), 0);
  EXPECT_EQ(item_tag(0), kTagLongTextAssembled);
  std::string got;
  ASSERT_TRUE(item_text(0, &got));
  EXPECT_EQ(got, text);
  EXPECT_EQ(peer_.received.size(), 4u);  // three more pieces asked, one acknowledgement
}

TEST_F(ExchangeBufferTest, DamagedBuffersAreRefusedWithTheDamagedStatus) {
  const struct {
    const char* what;
    int start;
    std::function<void()> damage;
  } cases[] = {
      {"text without a terminator", 0, [] {
         set_item_tag(0, kTagText);
         std::memset(g_core_item_array.bytes + 4, 'x', kExchangeBufferSize - 4);
       }},
      {"text running past item 19", 18, [] {
         set_item_tag(18, kTagText);
         std::memset(g_core_item_array.bytes + value_offset(18), 'x', 40);
         g_core_item_array.bytes[value_offset(18) + 40] = 0;
       }},
      {"assembled long text sent by the peer", 0, [] { set_item_tag(0, kTagLongTextAssembled); }},
      {"long text not at item 0", 1, [] { set_item_tag(1, kTagLongTextInTransit); }},
      {"long text over the bound", 0, [] {
         set_item_tag(0, kTagLongTextInTransit);
         put_buffer_i32(g_core_item_array, 4, static_cast<int32_t>(kMaxLongText + 1));
         put_buffer_i32(g_core_item_array, 8, kTagText);
       }},
      {"long text of a negative length", 0, [] {
         set_item_tag(0, kTagLongTextInTransit);
         put_buffer_i32(g_core_item_array, 4, -1);
         put_buffer_i32(g_core_item_array, 8, kTagText);
       }},
      {"long text of another kind", 0, [] {
         set_item_tag(0, kTagLongTextInTransit);
         put_buffer_i32(g_core_item_array, 4, 10);
         put_buffer_i32(g_core_item_array, 8, 6);
       }},
      {"binary chunk over 127 bytes", 0, [] {
         set_item_tag(0, static_cast<int16_t>(kTagGroupCode | 310));
         put_buffer_i16(g_core_item_array, 4, 200);
       }},
      {"binary chunk of a negative count", 0, [] {
         set_item_tag(0, static_cast<int16_t>(kTagGroupCode | 310));
         put_buffer_i16(g_core_item_array, 4, -3);
       }},
  };
  for (const auto& c : cases) {
    std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
    c.damage();
    g_item_cursor = static_cast<int16_t>(c.start);
    EXPECT_EQ(app_next_item(), kItemDamaged) << c.what;
  }
  // The same kinds, well formed, are read.
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  ScriptedPeer::putText(g_core_item_array, 0, std::string(40, 'x'));
  set_item_tag(2, static_cast<int16_t>(kTagGroupCode | 310));
  put_buffer_i16(g_core_item_array, value_offset(2), 127);
  g_item_cursor = 0;
  EXPECT_EQ(app_next_item(), 0);
  EXPECT_EQ(app_next_item(), 2);  // the 40-character text spans items 0 and 1
  EXPECT_EQ(g_item_cursor, 8);    // 127 bytes from offset 6 span six items
  EXPECT_EQ(app_next_item(), 8);
}

TEST_F(ExchangeBufferTest, ALongTextWhosePiecesChangeTheirHeaderIsRefused) {
  const std::string text(800, 'k');
  peer_.steps.push_back([](ExchangeBuffer& b) {
    std::memset(b.bytes, 0, sizeof b.bytes);
    put_buffer_i16(b, 2, kTagLongTextInTransit);
    put_buffer_i32(b, 4, 5000);  // not the length the first piece gave
    put_buffer_i32(b, 8, kTagText);
  });
  peer_.open();
  first_piece(text);
  g_item_cursor = 0;
  EXPECT_EQ(app_next_item(), kItemDamaged);
}

TEST_F(ExchangeBufferTest, APeerThatHangsUpClosesTheLinkWithAReport) {
  peer_.open();  // no steps: the first transfer finds the peer gone
  EXPECT_EQ(exchange_buffer(), -1);
  EXPECT_EQ(g_link_state.link_active, 0);
  EXPECT_EQ(item_code(0), kCodeLinkGone);
  EXPECT_NE(printed().find(lookup_message(46, 2)), std::string::npos);
}

TEST_F(ExchangeBufferTest, ReadingOnAtTheEndOfABufferAsksForTheNextOne) {
  const struct {
    int answer;
    int expected;
  } cases[] = {{1, 0}, {37, 0}, {4, kItemLinkFailed}};
  for (const auto& c : cases) {
    ScriptedPeer peer;
    peer.steps.push_back([&](ExchangeBuffer& b) {
      EXPECT_EQ(buffer_i16(b, 0), kCodeNextBuffer);
      std::memset(b.bytes, 0, sizeof b.bytes);
      put_buffer_i16(b, 0, static_cast<int16_t>(c.answer));
      put_buffer_i16(b, 2, kTagShort);
    });
    peer.open();
    std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
    set_item_tag(0, kTagShort);
    set_item_tag(1, kTagEndOfBuffer);
    g_item_cursor = 1;
    EXPECT_EQ(app_next_item(), c.expected) << c.answer;
  }
}

// ---- Value lists through the items -------------------------------------------------------

TEST_F(ExchangeBufferTest, EveryPlainValueKindRoundTripsThroughTheItems) {
  TypedValue* list = nullptr;
  TypedValue* tail = nullptr;
  auto add = [&](int16_t code) {
    TypedValue* n = app_list_node_new(code);
    if (tail) tail->next = n; else list = n;
    tail = n;
    return n;
  };
  add(5001)->value.real = -2.25;
  auto* p2 = add(5002);
  p2->value.point[0] = 1.5;
  p2->value.point[1] = -7;
  add(5003)->value.int16 = -32768;
  auto* t = add(5005);
  t->value.text = static_cast<char*>(string_heap_alloc(41));
  std::memcpy(t->value.text, "a text of forty characters, more or less", 41);
  auto* name = add(5006);
  name->value.words[0] = 7;
  name->value.words[1] = 0x7abcdef0;
  auto* set = add(5007);
  set->value.words[0] = 3;
  set->value.words[1] = -9;
  auto* p3 = add(5009);
  p3->value.point[0] = 1e300;
  p3->value.point[1] = -0.0;
  p3->value.point[2] = 42;
  add(5010)->value.int32 = -2147483647 - 1;
  add(5016);
  add(5017);

  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  g_item_cursor = 0;
  ASSERT_EQ(app_list_to_items(list), 0);
  TypedValue* back = nullptr;
  ASSERT_EQ(app_items_to_list(&back), 100);
  const TypedValue* a = list;
  const TypedValue* b = back;
  for (; a && b; a = a->next, b = b->next) {
    ASSERT_EQ(a->code, b->code);
    switch (a->code) {
      case 5005: EXPECT_STREQ(a->value.text, b->value.text); break;
      case 5016: case 5017: EXPECT_EQ(b->value.int16, -1); break;
      case 5003: EXPECT_EQ(a->value.int16, b->value.int16); break;
      case 5010: EXPECT_EQ(a->value.int32, b->value.int32); break;
      case 5006: case 5007:
        EXPECT_EQ(a->value.words[0], b->value.words[0]);
        EXPECT_EQ(a->value.words[1], b->value.words[1]);
        break;
      default:
        for (int i = 0; i < 3; ++i) EXPECT_EQ(std::signbit(a->value.point[i]), std::signbit(b->value.point[i]));
        EXPECT_EQ(std::memcmp(a->value.point, b->value.point, a->code == 5001 ? 8 : 24), 0) << a->code;
    }
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  app_list_free(list);
  app_list_free(back);
}

TEST_F(ExchangeBufferTest, GroupCodeListsRoundTripWithTheirTagsAndAPlainValueAfterThem) {
  // Object data, the extended-data marker and extended data of every class, then a plain real.
  TypedValue* list = nullptr;
  TypedValue* tail = nullptr;
  auto add = [&](int16_t code) {
    TypedValue* n = app_list_node_new(code);
    if (tail) tail->next = n; else list = n;
    tail = n;
    return n;
  };
  auto text = [](const char* t) {
    char* copy = static_cast<char*>(string_heap_alloc(std::strlen(t) + 1));
    std::memcpy(copy, t, std::strlen(t) + 1);
    return copy;
  };
  auto* name = add(-1);
  name->value.words[0] = 4;
  name->value.words[1] = 0x1234;
  add(0)->value.text = text("LINE");
  add(8)->value.text = text("WALLS");
  auto* start = add(10);
  start->value.point[0] = 1.5;
  start->value.point[1] = -2;
  start->value.point[2] = 3;
  add(40)->value.real = 0.25;
  add(62)->value.int16 = -7;
  add(90)->value.int32 = 70000;
  add(-3);
  add(1001)->value.text = text("SURVEY");
  add(1071)->value.int32 = -123456;
  add(1070)->value.int16 = 12;
  auto* chunk = add(1004);
  chunk->value.chunk.length = 3;
  chunk->value.chunk.data = string_heap_alloc(3);
  std::memcpy(chunk->value.chunk.data, "\x01\x00\xff", 3);
  add(5001)->value.real = 9.5;

  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  g_item_cursor = 0;
  ASSERT_EQ(app_list_to_items(list), 0);
  // The tags as the items carry them.
  const int16_t expected_tags[] = {0x1801, 0x1000, 0x1008, 0x300a, 0x1028, 0x103e, 0x105a,
                                   0x1803, 0x5001, 0x5047, 0x5046, 0x5004, 1, 0};
  int index = 0;
  for (int16_t tag : expected_tags) {
    EXPECT_EQ(item_tag(index), tag) << "item " << index;
    index += item_span(index) > 0 ? item_span(index) : 1;
  }
  TypedValue* back = nullptr;
  ASSERT_EQ(app_items_to_list(&back), 100);
  const TypedValue* a = list;
  const TypedValue* b = back;
  for (; a && b; a = a->next, b = b->next) {
    ASSERT_EQ(a->code, b->code);
    switch (a->code) {
      case 0: case 8: case 1001: EXPECT_STREQ(a->value.text, b->value.text); break;
      case -1:
        EXPECT_EQ(b->value.words[0], 4);
        EXPECT_EQ(b->value.words[1], 0x1234);
        break;
      case 10: EXPECT_EQ(std::memcmp(a->value.point, b->value.point, 24), 0); break;
      case 40: case 5001: EXPECT_EQ(a->value.real, b->value.real); break;
      case 62: case 1070: EXPECT_EQ(a->value.int16, b->value.int16); break;
      case 90: case 1071: EXPECT_EQ(a->value.int32, b->value.int32); break;
      case 1004:
        ASSERT_EQ(b->value.chunk.length, 3);
        EXPECT_EQ(std::memcmp(b->value.chunk.data, "\x01\x00\xff", 3), 0);
        break;
      default: break;
    }
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  app_list_free(list);
  app_list_free(back);
}

TEST_F(ExchangeBufferTest, AGroupCodeChunkLongerThanItsItemsIsDamage) {
  for (int count : {127, 128, -1}) {
    std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
    // A chunk of 127 bytes at item 15 cannot fit before the end of the buffer.
    set_item_tag(15, app_group_tag(1004, 0));
    put_buffer_i16(g_core_item_array, value_offset(15), static_cast<int16_t>(count));
    TypedValue* list = nullptr;
    EXPECT_EQ(app_items_to_group_list(nullptr, 1, 15, &list), kItemDamaged) << count;
    EXPECT_EQ(list, nullptr);
  }
  // The same chunk at item 0 is taken, and a binary writer refuses 128 bytes.
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  g_item_cursor = 0;
  uint8_t bytes[128] = {7};
  EXPECT_EQ(app_put_binary_item(1004, bytes, 128), -2);
  ASSERT_EQ(app_put_binary_item(1004, bytes, 127), 0);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_items_to_group_list(nullptr, 0, 0, &list), 100);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->code, 1004);
  EXPECT_EQ(list->value.chunk.length, 127);
  EXPECT_EQ(static_cast<uint8_t*>(list->value.chunk.data)[0], 7);
  app_list_free(list);
}

TEST_F(ExchangeBufferTest, ATwoDPointItemReadsWithZeroZAndAnEmptyListIsNull) {
  std::memset(g_core_item_array.bytes, 0xAB, sizeof g_core_item_array.bytes);
  set_item_tag(0, kTagPoint2);
  put_buffer_f64(g_core_item_array, 4, 1);
  put_buffer_f64(g_core_item_array, 12, 2);
  TypedValue node{};
  EXPECT_EQ(app_item_to_node(0, &node), kTagPoint2);
  EXPECT_EQ(node.value.point[2], 0.0);

  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  TypedValue* list = reinterpret_cast<TypedValue*>(&node);
  EXPECT_EQ(app_items_to_list(&list), 100);
  EXPECT_EQ(list, nullptr);
  // An unknown plain tag refuses the whole list.
  set_item_tag(0, kTagReal);
  set_item_tag(1, 77);
  EXPECT_EQ(app_items_to_list(&list), kItemDamaged);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ExchangeBufferTest, EntityNamesCarryACheckWordOfTheSession) {
  start_name_session(0x11111111u, 0x22222222u);
  int32_t number = 0, check = 0;
  ObjectId fake(reinterpret_cast<IdEntry*>(0x1000));
  app_name_of(fake, &number, &check);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(app_name_check(number, check), 1);
  g_app_error = 0;
  EXPECT_EQ(app_name_check(number, check ^ 1), 0);
  EXPECT_EQ(g_app_error, kAppErrorBadName);
  // The same id is handed out under the same name.
  int32_t again = 0, again_check = 0;
  app_name_of(fake, &again, &again_check);
  EXPECT_EQ(again, number);
  EXPECT_EQ(again_check, check);
  // In the next session the old name fails.
  start_name_session(0x33333333u, 0x44444444u);
  EXPECT_EQ(app_name_check(number, check), 0);
}

}  // namespace
}  // namespace tracery
