/*
 * Checks how dialog fields are filled, read, validated and reported, then how a boundary notice
 * marks its problem in the drawing. The field tests load one small dialog definition and either
 * set tile texts and read them back directly, or queue a script of events and let run_dialog play
 * it through a button callback. The notice tests replace two drawing hooks with recorders and
 * compare the sequence of calls. Callbacks and hooks here are plain functions, so what they share
 * with the tests lives at namespace scope, and the recorded output is cleared before a scripted
 * round starts.
 */
#include "dialogs/field_lists.h"

#include <string>
#include <vector>

#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "support/drawing_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

const char kDefinitions[] =
    "dialog fields\n"
    "  tile count edit\n"
    "  tile label edit\n"
    "  tile size edit\n"
    "  tile scale edit\n"
    "  tile style edit\n"
    "  tile number edit\n"
    "  tile other button\n"
    "  tile strange button\n"
    "  tile accept button\n"
    "  tile cancel button\n"
    "  tile error error\n"
    "end\n";

// Text sent to the output sink gathers here; capture has no context argument, so it can reach only
// a namespace-scope string.
std::string g_printed;
void capture(const char* text) { g_printed += text; }

class FieldListsTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    previous_ = set_output_sink(capture);
    definition_set_push(definition_set_new(25, 0, "test"));
    // The size leaves out the terminating null of the array. A failed ASSERT returns from SetUp at
    // once, so dialog_ would stay null.
    ASSERT_EQ(dialog_load_definition_text(kDefinitions, sizeof kDefinitions - 1, "fields.dlg"), 1);
    dialog_ = dialog_new("fields", nullptr, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    // The sink is process-wide, so the previous one goes back before the base fixture is torn
    // down.
    set_output_sink(previous_);
    TraceryTest::TearDown();
  }
  // Reads one field of the type and rules from the text: the failing position (0 passed).
  int read(int32_t type, void* value, int32_t rules, const char* text) {
    // The same "count" tile serves every type, since the type comes from the table entry and not
    // from the tile. With a single entry before the null key, the result can only be 1 for a
    // failure or 0.
    dialog_set_text(dialog_, "count", text);
    const FieldListEntry fields[] = {{"count", type, value, rules}, {nullptr, 0, nullptr, 0}};
    return dialog_read_fields(dialog_, fields);
  }
  static std::string message(int id) { return lookup_message(487, id); }
  TileDialog* dialog_ = nullptr;
  OutputSink previous_ = nullptr;
};

TEST_F(FieldListsTest, ScalesReadTheirNumberAndKind) {
  struct Case {
    const char* text;
    int failed;
    int kind;
    double value;
  };
  // The suffix picks the kind: "2" gives 0, "2x" gives 1 and "2xP" gives 2, with the letter's case
  // and an underscore before it making no difference. Blank text passes as kind 0 with value 1.0,
  // while an unknown letter or a missing number fails.
  const Case cases[] = {{"2xP", 0, 2, 2.0},  {"2x", 0, 1, 2.0},  {"2", 0, 0, 2.0},   {"2XP", 0, 2, 2.0},
                        {"2x_p", 0, 2, 2.0}, {"2xQ", 1, -1, 0}, {"abcx", 1, -1, 0}, {"", 0, 0, 1.0}};
  for (const Case& c : cases) {
    // The -1 values match no passing case, so a kind still at -1 after a failure shows that it was
    // not written.
    ScaleField scale{-1, 0, -1.0};
    EXPECT_EQ(read(kListScale, &scale, 0, c.text), c.failed) << c.text;
    if (c.failed) {
      EXPECT_EQ(field_list_error(), message(3)) << c.text;
      EXPECT_EQ(scale.kind, -1) << c.text;
    } else {
      EXPECT_STREQ(field_list_error(), "") << c.text;
      EXPECT_EQ(scale.kind, c.kind) << c.text;
      EXPECT_DOUBLE_EQ(scale.value, c.value) << c.text;
    }
  }
  // A blank scale that is required fails.
  ScaleField scale{0, 0, 0};
  EXPECT_EQ(read(kListScale, &scale, kRuleRequired, "  "), 1);
}

TEST_F(FieldListsTest, NumbersFollowTheBlankAndSignRules) {
  struct Case {
    int32_t type;
    int32_t rules;
    const char* text;
    int message;  // 0 passes
    double value;
  };
  // Blank text counts as 0, so it passes without rules but fails kRuleNoZero with message 8. With
  // both sign rules set, "0" gives message 6 instead. Spaces around a number are accepted, but
  // anything else after it, as in "12 3" or "2.5mm", gives message 3.
  const Case cases[] = {
      {kListInteger, 0, "", 0, 0},           {kListInteger, kRuleNoZero, "", 8, 0},
      {kListInteger, 0, " 12 ", 0, 12},      {kListInteger, 0, "12 3", 3, 0},
      {kListInteger, 0, "x", 3, 0},          {kListInteger, kRuleRequired, " ", 3, 0},
      {kListInteger, kRuleNoNegative, "-1", 7, 0}, {kListInteger, kRuleNoZero | kRuleNoNegative, "0", 6, 0},
      {kListReal, 0, "2.5", 0, 2.5},         {kListReal, 0, "2.5mm", 3, 0},
      {kListDistance, 0, "3", 0, 3},         {kListDistance, kRuleNoZero, "0", 8, 0},
      {kListDistance, 0, "three", 3, 0},     {kListDistance, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    int32_t i = 99;
    double d = 99;
    // The value travels as an untyped pointer, so the variable behind it must match the type:
    // int32_t for kListInteger, double for the other two.
    void* value = c.type == kListInteger ? static_cast<void*>(&i) : static_cast<void*>(&d);
    EXPECT_EQ(read(c.type, value, c.rules, c.text), c.message ? 1 : 0) << c.text;
    EXPECT_EQ(field_list_error(), c.message ? message(c.message) : std::string()) << c.text;
    const double got = c.type == kListInteger ? i : d;
    // A failed read must leave the starting 99 in place.
    EXPECT_DOUBLE_EQ(got, c.message ? 99.0 : c.value) << c.text;
  }
}

TEST_F(FieldListsTest, ChoicesCountsAndTextsFillAndReadBack) {
  int32_t index = 1;
  // Both the comma and the semicolon separate choices, and the space after the comma is not part
  // of the name: index 1 shows as "Outer".
  ChoiceField choice{"Normal, Outer;Ignore", &index};
  int32_t number = 4;
  CountField count{1, &number};
  char label[6] = "ab";
  double size = 1.25;
  // For a text field the last member carries the buffer size instead of rules. With 6 bytes,
  // "longer text" is cut to "longe" plus the terminating null.
  const FieldListEntry fields[] = {{"style", kListChoice, &choice, 0},
                                   {"number", kListCount, &count, 0},
                                   {"label", kListText, label, sizeof label},
                                   {"size", kListDistance, &size, 0},
                                   {nullptr, 0, nullptr, 0}};
  ASSERT_EQ(dialog_fill_fields(dialog_, fields), 1);
  char text[32];
  dialog_get_text(dialog_, "style", text, sizeof text);
  EXPECT_STREQ(text, "Outer");
  dialog_get_text(dialog_, "number", text, sizeof text);
  EXPECT_STREQ(text, "4");
  dialog_set_text(dialog_, "style", "Ignore");
  dialog_set_text(dialog_, "label", "longer text");
  EXPECT_EQ(dialog_read_fields(dialog_, fields), 0);
  EXPECT_EQ(index, 2);
  EXPECT_STREQ(label, "longe");
  // An unmatched choice fails and leaves the index; the fields after it are not read.
  dialog_set_text(dialog_, "style", "ignore");
  // "7" would be valid, so number staying at 4 proves that reading stopped at the style field.
  dialog_set_text(dialog_, "number", "7");
  EXPECT_EQ(dialog_read_fields(dialog_, fields), 1);
  EXPECT_EQ(field_list_error(), message(4));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(number, 4);
  dialog_set_text(dialog_, "style", "Normal");
  dialog_set_text(dialog_, "number", "7x");
  // Positions count from 1, so the failing second entry returns 2.
  EXPECT_EQ(dialog_read_fields(dialog_, fields), 2);
  EXPECT_EQ(field_list_error(), message(5));
  EXPECT_EQ(index, 0);  // the field before it kept its new value
  // A field of an unknown type is reported and stops the filling.
  const FieldListEntry bad[] = {{"count", 9, &number, 0}, {nullptr, 0, nullptr, 0}};
  EXPECT_EQ(dialog_fill_fields(dialog_, bad), 0);
  const auto reports = expectReports(ReportKind::Formatted, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].text.find(message(2)), std::string::npos) << reports[0].text;
}

// Only "other" needs an entry to end with its own status; accept and cancel end with 1 and 0
// without one.
const ButtonStatus kButtons[] = {{"other", 3}, {nullptr, 0}};
int32_t g_value = 0;
const FieldListEntry kFields[] = {{"count", kListInteger, &g_value, kRuleNoZero}, {nullptr, 0, nullptr, 0}};
void button(TileActionPacket* packet) { field_button_callback(kButtons, kFields, packet->dialog, packet->tile); }

TEST_F(FieldListsTest, ButtonsReadTheFieldsAndEndWithTheirStatus) {
  struct Case {
    const char* events;
    int status;
  };
  // With count 0, kRuleNoZero refuses the field and the run returns 2, not the 3 listed for
  // "other".
  const Case cases[] = {{"set count 5\npress accept\n", 1},
                        {"set count 5\npress other\n", 3},
                        {"set count 0\npress other\n", 2},
                        {"set count 5\npress cancel\n", 0},
                        {"set count 5\npress strange\n", 0}};
  for (const Case& c : cases) {
    // "strange" is wired to the same callback, so its press arrives there and is found to be
    // missing from kButtons.
    const TilePair pairs[] = {{"accept", button}, {"cancel", button}, {"other", button}, {"strange", button}, {nullptr, nullptr}};
    TileDialog* dialog = open_dialog("fields", const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog_script_from_text(c.events, nullptr));
    g_printed.clear();
    EXPECT_EQ(run_dialog(dialog), c.status) << c.events;
    // The unknown key is reported, and cancels.
    const auto reports = takeReports();
    const bool strange = std::string(c.events).find("strange") != std::string::npos;
    ASSERT_EQ(reports.size(), strange ? 1u : 0u) << c.events;
    if (strange) {
      EXPECT_NE(reports[0].text.find(message(1)), std::string::npos) << reports[0].text;
    }
  }
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// What a notice did to the drawing, in order: "loop 1", "point 1", ...
std::vector<std::string> g_shown;
void fake_loop(void*, int on) { g_shown.push_back("loop " + std::to_string(on)); }
// Only the x coordinate is recorded, and std::to_string writes six decimals: 2.0 becomes
// "2.000000".
void fake_point(const double* p, int on) { g_shown.push_back("point " + std::to_string(on) + " " + std::to_string(p[0])); }

class NoticeTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    g_shown.clear();
    g_notice_hooks.make_loop_entities = fake_loop;
    g_notice_hooks.draw_point_mark = fake_point;
  }
  void TearDown() override {
    // The hooks are global, so the defaults must return before another test runs.
    g_notice_hooks = NoticeHooks{};
    dialog_clear_script();
    end_all_dialogs();
    DrawingTest::TearDown();
  }
};

// "Show me" shows the loop and the point until the drafter answers, then takes them away; a
// notice shows only what it names; OK shows nothing.
TEST_F(NoticeTest, ShowingTheProblemMarksTheLoopAndThePointUntilTheAnswer) {
  // Only the address matters, because fake_loop ignores the pointer it receives.
  int loop = 0;
  const double point[3] = {2.0, 3.0, 0.0};
  const struct {
    int notice;
    const char* events;
    std::vector<std::string> shown;
  } kCases[] = {
      {1, "press show_problem\n", {"loop 1", "point 1 2.000000", "point 0 2.000000", "loop 0"}},
      {3, "press show_problem\n", {"point 1 2.000000", "point 0 2.000000"}},
      {6, "press show_problem\n", {"loop 1", "loop 0"}},
      {1, "press accept\n", {}},
  };
  for (const auto& c : kCases) {
    g_shown.clear();
    ASSERT_EQ(dialog_script_from_text(c.events, nullptr), 1);
    answers({""});
    EXPECT_EQ(boundary_notice(c.notice, &loop, point), 1) << c.notice;
    // Comparing the whole vector checks the order too: for notice 1 the point is taken away before
    // the loop, the reverse of how they were shown.
    EXPECT_EQ(g_shown, c.shown) << c.notice << c.events;
    // The accept round shows nothing to wait on, so an answer left in the queue must not reach a
    // later round.
    testing::queued_answers().clear();
  }
  // The default hooks are the drawing's own.
  g_notice_hooks = NoticeHooks{};
  EXPECT_EQ(g_notice_hooks.make_loop_entities, &show_notice_loop);
  EXPECT_EQ(g_notice_hooks.draw_point_mark, &show_notice_point);
}

}  // namespace
}  // namespace tracery
