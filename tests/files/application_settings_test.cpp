#include "files/application_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "drawing/header_globals.h"
#include "bridge/system_variables.h"
#include "core/command_loop.h"
#include "foundation/units.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::ScriptedPeer;

class ApplicationSettingsTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_application_settings();
    peer_.open();
  }
  // Serves one set request whose value item is filled by fill, the name following it, then a
  // read of the same name; returns the set's reply buffer and leaves the read's in read_.
  ExchangeBuffer set_then_read(const std::string& name, std::function<void(ExchangeBuffer&)> fill, int name_item = 1) {
    peer_.received.clear();
    peer_.request(kRequestSetVariable, [=](ExchangeBuffer& b) {
      fill(b);
      ScriptedPeer::putText(b, name_item, name);
    });
    peer_.textRequest(kRequestGetVariable, name);
    peer_.end();
    g_app_error = 0;
    EXPECT_EQ(app_request_dispatch(13), 1);
    read_ = peer_.reply(1);
    return peer_.reply(0);
  }
  static std::function<void(ExchangeBuffer&)> short_value(int v) {
    return [v](ExchangeBuffer& b) {
      put_buffer_i16(b, 2, kTagShort);
      put_buffer_i16(b, 4, static_cast<int16_t>(v));
    };
  }
  static std::function<void(ExchangeBuffer&)> real_value(double v) {
    return [v](ExchangeBuffer& b) {
      put_buffer_i16(b, 2, kTagReal);
      put_buffer_f64(b, 4, v);
    };
  }
  static std::function<void(ExchangeBuffer&)> point_value(int tag, double x, double y, double z) {
    return [=](ExchangeBuffer& b) {
      put_buffer_i16(b, 2, static_cast<int16_t>(tag));
      put_buffer_f64(b, 4, x);
      put_buffer_f64(b, 12, y);
      put_buffer_f64(b, 20, z);
    };
  }
  ScriptedPeer peer_;
  ExchangeBuffer read_{};
};

TEST_F(ApplicationSettingsTest, SettingsAreSetByNameWithoutRegardToCaseAndReadBackLive) {
  // A short from a short and from a real; the core's own copy follows.
  ExchangeBuffer set = set_then_read("LENGTHPRECISION", short_value(6));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(read_), kTagShort);
  EXPECT_EQ(buffer_i16(read_, 4), 6);
  EXPECT_EQ(g_length_precision, 6);
  set = set_then_read("lengthprecision", real_value(3.0));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(buffer_i16(read_, 4), 3);
  // A real from a short; a 2D point given to a 3D point takes z 0; a text.
  set = set_then_read("filletRadius", short_value(2));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(read_), kTagReal);
  EXPECT_DOUBLE_EQ(buffer_f64(read_, 4), 2.0);
  set = set_then_read("modelBasePoint", point_value(kTagPoint2, 1.5, -2.0, 99.0));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(read_), kTagPoint3);
  EXPECT_DOUBLE_EQ(buffer_f64(read_, 4), 1.5);
  EXPECT_DOUBLE_EQ(buffer_f64(read_, 12), -2.0);
  EXPECT_DOUBLE_EQ(buffer_f64(read_, 20), 0.0);
  set = set_then_read("unitsName", [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 0, "mm"); });
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(ScriptedPeer::text(read_), "mm");
}

TEST_F(ApplicationSettingsTest, RefusedSetsLeaveTheValueAndSayWhy) {
  g_length_precision = 4;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    const char* name;
    std::function<void(ExchangeBuffer&)> fill;
    int16_t error;  // 0: refused without an error number
  } cases[] = {
      {"unknown name", "noSuchSetting", short_value(1), 0},
      {"text for a short", "lengthPrecision", [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 0, "6"); }, 0},
      {"long for a short", "lengthPrecision",
       [](ExchangeBuffer& b) {
         put_buffer_i16(b, 2, kTagLong);
         put_buffer_i32(b, 4, 6);
       },
       22},
      {"real out of the short range", "lengthPrecision", real_value(1e9), 22},
      {"not a number", "lengthPrecision", real_value(nan), 22},
      {"the variable's own check", "dragMode", short_value(7), 22},
      {"handle seed is read-only", "handleSeed", short_value(7), 20},
  };
  for (const Case& c : cases) {
    const int16_t drag = g_drag_mode;
    ExchangeBuffer set = set_then_read(c.name, c.fill);
    EXPECT_EQ(ScriptedPeer::code(set), kReplyFailed) << c.what;
    EXPECT_EQ(ScriptedPeer::tag(set), kTagNone) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
    EXPECT_EQ(g_length_precision, 4) << c.what;
    EXPECT_EQ(g_drag_mode, drag) << c.what;
  }
  // An unknown name reads as nothing; a read-only one still reads (as its handle's text).
  EXPECT_EQ(app_read_setting("noSuchSetting"), 0);
  EXPECT_EQ(item_tag(0), kTagNone);
  EXPECT_EQ(app_read_setting("HANDLESEED"), 1);
  EXPECT_EQ(item_tag(0), kTagText);
}

TEST_F(ApplicationSettingsTest, TheNameMustFollowTheValueInsideTheBuffer) {
  // A value that runs into the last item leaves no room for the name: the request is damaged
  // and refused, the value kept.
  g_length_precision = 4;
  ExchangeBuffer set = set_then_read(
      "lengthPrecision",
      [](ExchangeBuffer& b) {
        put_buffer_i16(b, 2, kTagText);
        std::memset(b.bytes + 4, 'x', kExchangeBufferSize - 5);
        b.bytes[kExchangeBufferSize - 1] = '\0';
      },
      19);
  EXPECT_EQ(ScriptedPeer::code(set), kReplyFailed);
  EXPECT_EQ(g_length_precision, 4);
  // The same name after a value of one item is taken.
  set = set_then_read("lengthPrecision", short_value(5), 1);
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(g_length_precision, 5);
}

TEST_F(ApplicationSettingsTest, TheVariablesTableServesApplicationsWithItsOwnRules) {
  // A real is truncated into a short of the table; a hidden variable is read and set.
  g_length_precision = 4;
  ExchangeBuffer set = set_then_read("LENGTHPRECISION", real_value(2.9));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(buffer_i16(read_, 4), 2);
  g_plotting = 0;
  set = set_then_read("plotting", short_value(1));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(read_), kTagShort);
  EXPECT_EQ(buffer_i16(read_, 4), 1);
  EXPECT_EQ(g_plotting, 1);
  // A text of the table: the dot empties it and the empty text reads back.
  set = set_then_read("UNITSNAME", [](ExchangeBuffer& b) { ScriptedPeer::putText(b, 0, "."); });
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(ScriptedPeer::tag(read_), kTagText);
  EXPECT_EQ(ScriptedPeer::text(read_), "");
  // A variable not settable inside a command is refused to an application at level 1 with 20,
  // and taken with no command running.
  g_tiled_mode = 1;
  g_command_nesting = 1;
  set = set_then_read("TILEDMODE", short_value(0));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyFailed);
  EXPECT_EQ(g_app_error, 20);
  EXPECT_EQ(g_tiled_mode, 1);
  g_command_nesting = 0;
  set = set_then_read("TILEDMODE", short_value(0));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyOk);
  EXPECT_EQ(g_tiled_mode, 0);
  // Zero for a not-zero real is refused with 21.
  const double scale = g_global_linetype_scale;
  set = set_then_read("LINETYPESCALE", real_value(-0.0));
  EXPECT_EQ(ScriptedPeer::code(set), kReplyFailed);
  EXPECT_EQ(g_app_error, 21);
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, scale);
}

TEST_F(ApplicationSettingsTest, AVariableIsSetFromOneTypedNode) {
  g_length_precision = 4;
  const double scale = g_global_linetype_scale;
  TypedValue real{};
  real.code = kTypeCodeBase + kTagReal;
  real.value.real = 2.9;
  TypedValue zero = real;
  zero.value.real = 0.0;
  char units[] = "inches";
  TypedValue text{};
  text.code = kTypeCodeBase + kTagText;
  text.value.text = units;
  TypedValue none{};
  none.code = kTypeCodeBase;
  const struct {
    const char* what;
    const char* name;
    const TypedValue* node;
    int result;
  } cases[] = {
      {"a real into a short", "LENGTHPRECISION", &real, 100},
      {"a text", "unitsname", &text, 100},
      {"a node of no value", "LENGTHPRECISION", &none, -1},
      {"no node", "LENGTHPRECISION", nullptr, -1},
      {"a refused value", "LINETYPESCALE", &zero, -1},
      {"an unknown name", "NOSUCH", &real, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(set_setting_from_list(c.name, c.node), c.result) << c.what;
  EXPECT_EQ(g_length_precision, 2);
  EXPECT_STREQ(g_display_unit_name, "inches");
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, scale);
}

}  // namespace
}  // namespace tracery
