/*
 * Checks the expansion of $(name,arguments) text, the text forms of numbers and system variables,
 * and the status line built from them. The expansion tests pass a string through the fixture's
 * helper and compare the whole result, error forms included. The status tests put an expression in
 * g_status_expression, call refresh_status_line and look at what it cached and what it drew. They
 * work through globals, so the display phase, current colour and driver must be in place before
 * each refresh, and the driver pointer is put back at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/system_variables.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/startup.h"
#include "core/text_expressions.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "display/display_driver.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class TextExpressionTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
  }
  void TearDown() override {
    // Message state is dropped before the base teardown, the reverse of the order in SetUp.
    reset_message_state();
    TraceryTest::TearDown();
  }
  // Drops the returned count of consumed characters; a test that needs it calls
  // expand_text_expression itself.
  static std::string expand(const std::string& text) {
    std::string out;
    expand_text_expression(text.c_str(), &out);
    return out;
  }
};

struct Case {
  const char* text;
  const char* expansion;
};

TEST_F(TextExpressionTest, FunctionsGiveTheirResults) {
  // One question mark marks an unknown function name, two mark a known function given unusable
  // arguments. Some rows join several calls: the bit row gives 1 for the empty bitand, then 12&10
  // = 8, 12|3 = 15 and 6^3 = 5, hence 18155. Lengths count characters, not bytes, so the two-byte
  // letter in the length row counts once. The item and pick functions count from 0, part from 1.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"$(sum,1,2)", "3"},
      {"$(SUM)", "0"},
      {"$(sum, 1.5, 2)", "3.5"},
      {"$(difference,10,2,3)", "5"},
      {"$(product)", "1"},
      {"$(product,2,2.5)", "5"},
      {"$(quotient,9,2)", "4.5"},
      {"$(quotient,1,0)", "[QUOTIENT??]"},
      {"$(equal,1,1.00000000001)", "1"},
      {"$(unequal,1,2)", "1"},
      {"$(less,1,2)$(greater,1,2)$(notless,2,2)$(notgreater,3,2)", "1010"},
      {"$(less,1)", "[LESS??]"},
      {"$(bitand)$(bitand,12,10)$(bitor,12,3)$(bitxor,6,3)", "18155"},
      {"$(sametext,ab,ab)$(sametext,ab,AB)", "10"},
      {"$(truncate,-2.7)", "-2"},
      {"$(choose,1,yes,no)$(choose,0,yes,no)[$(choose,0,yes)]", "yesno[]"},
      {"$(item,1,\"a,b,c\")|$(item,5,\"a,b\")|", "b||"},
      {"$(item,-1,a)", "[ITEM??]"},
      {"$(pick,1,zero,one)", "one"},
      {"$(pick,2,zero,one)", "[PICK??]"},
      {"$(length,h\xc3\xa9llo)", "5"},
      {"$(part,abcdef,2,3)|$(part,abcdef,5)|$(part,abc,0)|$(part,abc,4)|", "bcd|ef|||"},
      {"$(upper,abc)$(upper)", "ABC"},
      {"$(sum,$(product,2,3),1)", "7"},
      {"$(nosuch,1)", "[NOSUCH?]"},
      {"$(statuswidth)", "80"},
      {"$(statuswidth,1)", "[STATUSWIDTH??]"},
      {"$x stays", "$x stays"},
      {"$(realtext,2.5,2,3)", "2.500"},
      {"$(realtext,2.5,-2,3)", "2.5"},
      {"$(datetext,2451545.5,YYYY-MO-DD HH:MM)", "2000-01-01 12:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.text), c.expansion) << c.text;
}

TEST_F(TextExpressionTest, QuotesKeepCommasAndDoubledQuotesGiveOne) {
  EXPECT_EQ(expand("$(length,\"a,b\")"), "3");
  EXPECT_EQ(expand("\"say \"\"hi\"\"\""), "say \"hi\"");
  EXPECT_EQ(expand("$(upper,\"x\"\"y\")"), "X\"Y");
  // A quoted call is text.
  EXPECT_EQ(expand("\"$(sum,1,2)\""), "$(sum,1,2)");
}

TEST_F(TextExpressionTest, TheResultLimitAndParseErrors) {
  const std::string full(kExpressionResultLimit, 'x');
  EXPECT_EQ(expand(full), full);
  EXPECT_EQ(expand(full + "y"), kExpressionTooLong);
  // The limit applies to the result, not the source: this source is nine characters over it, yet
  // its result fits exactly.
  EXPECT_EQ(expand("$(upper," + full + ")"), std::string(kExpressionResultLimit, 'X'));
  // Nine arguments parse, ten do not; an unclosed call does not either.
  EXPECT_EQ(expand("$(sum,1,1,1,1,1,1,1,1,1)"), "9");
  std::string out;
  const char* ten = "ok $(sum,1,1,1,1,1,1,1,1,1,1) after";
  // Expansion stops at the call that does not parse: the text before it is kept, the error form
  // follows and " after" is never reached. The returned count is the offset of that call, 3 for
  // "ok ".
  size_t used = expand_text_expression(ten, &out);
  EXPECT_EQ(out, std::string("ok ") + kExpressionErrorForm);
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(expand("a$(sum,1,2"), std::string("a") + kExpressionErrorForm);
}

// Wraps from the inside out: n = 2 gives $(evaluate,$(evaluate,x)).
std::string nested_evaluations(int n) {
  std::string text = "x";
  for (int k = 0; k < n; ++k) text = "$(evaluate," + text + ")";
  return text;
}

TEST_F(TextExpressionTest, EvaluateAgainNestsTenDeep) {
  EXPECT_EQ(expand(nested_evaluations(10)), "x");
  // Searches for the marker instead of comparing the whole text, so the test does not depend on
  // what surrounds it.
  EXPECT_NE(expand(nested_evaluations(11)).find("[EVALUATE??]"), std::string::npos);
  // The result is expanded once more: a quoted call inside runs.
  EXPECT_EQ(expand("$(evaluate,\"$(sum,2,2)\")"), "4");
  // Deep nesting of other calls ends as a parse error, never a crash.
  std::string deep = "1";
  // Each pass adds seven characters, ending at 35,001 with 5000 calls open at once.
  for (int k = 0; k < 5000; ++k) deep = "$(sum," + deep + ")";
  EXPECT_EQ(expand(deep), "[SUM??]");
}

TEST_F(TextExpressionTest, NumbersLoseTrailingZerosButNotInAnExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"}, {3.0, "3"}, {-0.125, "-0.125"}, {100.0, "100"}, {0.1, "0.1"}};
  for (const auto& c : cases) {
    std::string out;
    format_real_value(c.value, &out);
    EXPECT_EQ(out, c.text) << c.value;
  }
  std::string big;
  format_real_value(1.0e30, &big);
  // Trimming zeros from the end of exponent text would turn an exponent of 30 into 3, so here the
  // zeros of the mantissa have to stay. The next check means something only if an exponent was
  // written, hence the assertion.
  ASSERT_NE(big.find_first_of("Ee"), std::string::npos) << big;
  EXPECT_NE(big.find(".00000000"), std::string::npos) << big;
}

TEST_F(TextExpressionTest, VariableValuesByKind) {
  g_length_precision = 4;
  char out[64];
  // Names match in either case; the return is 1 for a known variable and 0 for an unknown one,
  // which the variable function turns into its error form.
  ASSERT_EQ(variable_value_text("lengthprecision", out, sizeof out), 1);
  EXPECT_STREQ(out, "4");
  ASSERT_EQ(variable_value_text("STATUSEXPRESSION", out, sizeof out), 1);
  EXPECT_STREQ(out, "");
  g_model_space.limits_max[0] = 12;
  g_model_space.limits_max[1] = 9.5;
  ASSERT_EQ(variable_value_text("LIMITSMAX", out, sizeof out), 1);
  EXPECT_STREQ(out, "12,9.5");
  EXPECT_EQ(variable_value_text("NOSUCHVARIABLE", out, sizeof out), 0);
  EXPECT_EQ(expand("$(variable,lengthprecision)"), "4");
  EXPECT_EQ(expand("$(variable,nosuch)"), "[VARIABLE??]");
}

// The status line on a recording screen: drawn when it changes, cut to the status width, and
// only while the display is up.
TEST_F(TextExpressionTest, TheStatusLineShowsTheExpansionWhenItChanges) {
  // The width is a member so that the test can narrow the screen midway.
  struct Screen : testing::RecordingDisplayDriver {
    int commandLineWidth() const override { return columns; }
    int columns = 80;
  } screen;
  // The screen is a local object, so the global must not point to it after the test returns.
  DisplayDriver* previous = g_display_driver;
  g_display_driver = &screen;
  // Returns the draws into slot 0 and empties the log, so each call sees only what was drawn since
  // the one before.
  auto slot_calls = [] {
    std::vector<std::string> calls;
    for (const std::string& call : testing::recorded_display_calls())
      if (call.rfind("showInSlot 0", 0) == 0) calls.push_back(call);
    testing::clear_recorded_display_calls();
    return calls;
  };
  testing::clear_recorded_display_calls();
  g_current_colour = 3;  // no drawing here: not by layer
  copy_into_buffer("$(sum,1,2)", g_status_expression);
  g_display_phase = 2;
  refresh_status_line();
  EXPECT_TRUE(slot_calls().empty());
  g_display_phase = 3;
  refresh_status_line();
  EXPECT_EQ(slot_calls(), std::vector<std::string>{"showInSlot 0 3"});
  EXPECT_EQ(shown_status_text(), "3");
  EXPECT_EQ(shown_status_colour(), 3);
  refresh_status_line();
  EXPECT_TRUE(slot_calls().empty());
  // A new colour alone draws again; by block is shown in 7.
  g_current_colour = 0;
  refresh_status_line();
  EXPECT_EQ(slot_calls().size(), 1u);
  EXPECT_EQ(shown_status_colour(), 7);
  // With 1 the cache is only forgotten: the next refresh draws although text and colour are
  // unchanged.
  reset_status_line_cache(1);
  refresh_status_line();
  EXPECT_EQ(slot_calls().size(), 1u);
  copy_into_buffer("$(statuswidth)", g_status_expression);
  refresh_status_line();
  EXPECT_EQ(shown_status_text(), "80");  // the screen's text line
  // Called only to empty the log, so that the count below covers the narrow screen alone.
  slot_calls();
  screen.columns = 4;
  copy_into_buffer("$(upper,abcdef)", g_status_expression);
  // With 0 the line is drawn by the reset itself, as no refresh follows; six letters are cut to
  // the four columns.
  reset_status_line_cache(0);
  EXPECT_EQ(shown_status_text(), "ABCD");
  EXPECT_EQ(slot_calls().size(), 1u);
  // Without an expression the default text (empty) is shown.
  copy_into_buffer(nullptr, g_status_expression);
  refresh_status_line();
  EXPECT_EQ(shown_status_text(), "");
  EXPECT_EQ(slot_calls().size(), 1u);
  g_display_driver = previous;
}

// The status text's colour with a drawing: by layer it is the current layer's (an off layer's
// negative colour made positive), or 7 while the configuration fixes it.
class StatusColourTest : public testing::DrawingTest {};

TEST_F(StatusColourTest, ByLayerShowsTheLayersColourUnlessTheConfigurationFixesIt) {
  testing::RecordingDisplayDriver screen;
  DisplayDriver* previous = g_display_driver;
  g_display_driver = &screen;
  static CoreLayerRecord walls;
  copy_text_bounded(walls.name, "WALLS", sizeof walls.name - 1);
  walls.colour = -5;
  const ObjectId* table = current_table_id(kTableKindLayer);
  // The count serves as the index, which places the record after those already in the table.
  ASSERT_EQ(put_table_record(table, table_record_count(table), &walls), StatusOk);
  CoreLayerRecord found;
  const int index = find_table_record(table, "WALLS", &found);
  ASSERT_GT(index, 0);
  g_current_layer = static_cast<decltype(g_current_layer)>(index);
  g_display_phase = 3;
  copy_into_buffer("$(sum,1,2)", g_status_expression);
  struct Case {
    int colour;
    int16_t override_setting;
    int shown;
  } cases[] = {{256, 0, 5}, {256, 1, 7}, {256, -1, 5}, {0, 0, 7}, {0, 1, 7}, {3, 1, 3}};
  for (const Case& c : cases) {
    g_current_colour = static_cast<decltype(g_current_colour)>(c.colour);
    g_status_layer_colour_override = c.override_setting;
    refresh_status_line();
    EXPECT_EQ(shown_status_colour(), c.shown) << c.colour << " override " << c.override_setting;
    // The text is the same in every case, so a changed colour has to be noticed by itself.
    EXPECT_EQ(shown_status_text(), "3");
  }
  g_display_driver = previous;
}

}  // namespace
}  // namespace tracery
