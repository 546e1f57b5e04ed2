#include "commands/create/text_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/text_entity_services.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/creation_commands.h"
#include "core/current_entity.h"
#include "core/text_measure_hooks.h"
#include "entities/text_entity.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "drawing/table_kinds.h"
#include "annotation/font_services.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "selection/object_selection.h"
#include "support/drawing_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

constexpr double kTurn = 2.0 * M_PI;

struct MadeText {
  Point3 point, align;
  double elevation, height, rotation, width;
  int horizontal, vertical, style;
  std::string text;
};

class TextCommandTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_text_entity_services();
    install_core_text_measure_hooks();
    set_font_search_path(testing::source_path("data/support").c_str());
  }
  // Runs TEXT once with the answers.
  static void text(std::initializer_list<const char*> list) {
    answers(list);
    create_entity_here(kCoreText);
  }
  static std::vector<MadeText> texts() {
    std::vector<MadeText> out;
    rewind_entity_iterator();
    while (next_entity() == 0) {
      const EntityRecord& e = g_current_entity;
      if (e.type != kCoreText) continue;
      out.push_back({e.text_point, e.align_point, e.elevation, e.text_height, e.text_rotation, e.width_factor,
                     e.horizontal_justification, e.vertical_justification, e.text_style, e.text ? e.text : ""});
    }
    close_current_entity();
    return out;
  }
  // The box (left, bottom, right, top) of the text as it was made.
  static TextBox measured(const MadeText& t) {
    TextBox box;
    const ObjectId style = core_id_of_table_index(t.style, kCoreTableTextStyle, g_current_database);
    EXPECT_EQ(measure_text_in_style(t.text.c_str(), style, t.height, t.width, 0.0, 0, 1, &box), 0);
    return box;
  }
  static bool printed(const std::string& piece) { return testing::printed_text().find(piece) != std::string::npos; }
  // A copy of the standard style under another name, with a fixed height (0: asked).
  static int addStyle(const char* name, double fixed_height, uint8_t flags = 0) {
    const ObjectId* table = current_table_id(kTableKindTextStyle);
    CoreTextStyleRecord record;
    EXPECT_EQ(get_table_record(table, 0, &record), 1);
    copy_text_bounded(record.name, name, sizeof record.name - 1);
    record.fixedHeight = fixed_height;
    record.flags = flags;
    const int index = table_record_count(table);
    EXPECT_EQ(put_table_record(table, index, &record), StatusOk);
    return index;
  }
};

TEST_F(TextCommandTest, StartPointHeightRotationAndStringMakeATextAndBecomeTheDefaults) {
  text({"2,3", "0.5", "30", "Hello world"});
  auto made = texts();
  ASSERT_EQ(made.size(), 1u) << testing::printed_text();
  EXPECT_NEAR(made[0].point.x, 2.0, 1e-12);
  EXPECT_NEAR(made[0].point.y, 3.0, 1e-12);
  EXPECT_NEAR(made[0].height, 0.5, 1e-12);
  EXPECT_NEAR(made[0].rotation, M_PI / 6.0, 1e-12);
  EXPECT_EQ(made[0].text, "Hello world");
  EXPECT_EQ(made[0].horizontal, 0);
  EXPECT_TRUE(printed("Height of the text <0.2000>: ")) << testing::printed_text();
  // The next text offers the height and rotation of this one.
  EXPECT_NEAR(g_text_height, 0.5, 1e-12);
  EXPECT_NEAR(g_current_coordsys->default_text_rotation, M_PI / 6.0, 1e-12);
  testing::printed_text().clear();
  text({"5,5", "", "", "Next"});
  made = texts();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NEAR(made[1].height, 0.5, 1e-12);
  EXPECT_NEAR(made[1].rotation, M_PI / 6.0, 1e-12);
  EXPECT_TRUE(printed("Height of the text <0.5000>: ")) << testing::printed_text();
  EXPECT_TRUE(printed("Rotation angle of the text <30>: ")) << testing::printed_text();
}

TEST_F(TextCommandTest, EveryJustificationPlacesTheTextByItsPointAndAsksOnlyWhatItUses) {
  struct Case {
    const char* keyword;
    int horizontal, vertical;
    double x_factor;  // the point is this part of the box's width from the left edge
    double lift;      // the baseline lies this many heights below the point (middle: the box's middle)
  };
  const Case cases[] = {
      {"C", 1, 0, 0.5, 0.0},  {"M", 4, 0, 0.5, -1.0}, {"R", 2, 0, 1.0, 0.0},  {"TL", 0, 3, 0.0, 1.0},
      {"TC", 1, 3, 0.5, 1.0}, {"TR", 2, 3, 1.0, 1.0}, {"ML", 0, 2, 0.0, 0.5}, {"MC", 1, 2, 0.5, 0.5},
      {"MR", 2, 2, 1.0, 0.5}, {"BL", 0, 1, 0.0, -kTextDescentFactor}, {"BC", 1, 1, 0.5, -kTextDescentFactor},
      {"BR", 2, 1, 1.0, -kTextDescentFactor},
  };
  const double h = 0.4;
  for (const Case& k : cases) {
    for (bool through_justify : {false, true}) {
      testing::printed_text().clear();
      if (through_justify) text({"J", k.keyword, "4,6", "0.4", "0", "Tag"});
      else text({k.keyword, "4,6", "0.4", "0", "Tag"});
      const MadeText t = texts().back();
      ASSERT_EQ(t.text, "Tag") << k.keyword << testing::printed_text();
      EXPECT_EQ(t.horizontal, k.horizontal) << k.keyword;
      EXPECT_EQ(t.vertical, k.vertical) << k.keyword;
      EXPECT_NEAR(t.align.x, 4.0, 1e-12) << k.keyword;
      EXPECT_NEAR(t.align.y, 6.0, 1e-12) << k.keyword;
      const TextBox box = measured(t);
      const double x_offset = k.x_factor == 0.0 ? 0.0 : k.x_factor == 1.0 ? box.max_x : (box.min_x + box.max_x) / 2;
      EXPECT_NEAR(t.point.x, 4.0 - x_offset, 1e-9) << k.keyword;
      const double lift = k.lift == -1.0 ? (box.min_y + box.max_y) / 2 : k.lift * h;
      EXPECT_NEAR(t.point.y, 6.0 - lift, 1e-9) << k.keyword;
      EXPECT_TRUE(printed("Height of the text")) << k.keyword;
      EXPECT_TRUE(printed("Rotation angle of the text")) << k.keyword;
    }
  }
}

TEST_F(TextCommandTest, AlignedAndFittedTextsMeasureToTheDistanceBetweenTheirPoints) {
  // Aligned: two points and the string; no height and no rotation are asked.
  text({"A", "1,1", "7,4", "Aligned"});
  ASSERT_FALSE(printed("Height of the text")) << testing::printed_text();
  ASSERT_FALSE(printed("Rotation angle")) << testing::printed_text();
  testing::printed_text().clear();
  // Fitted: two points, the height and the string; no rotation.
  text({"J", "F", "0,0", "0,5", "0.6", "Fitted"});
  EXPECT_TRUE(printed("Height of the text")) << testing::printed_text();
  EXPECT_FALSE(printed("Rotation angle")) << testing::printed_text();
  const auto made = texts();
  ASSERT_EQ(made.size(), 2u) << testing::printed_text();
  const MadeText& aligned = made[0];
  EXPECT_EQ(aligned.horizontal, 3);
  EXPECT_NEAR(aligned.rotation, std::atan2(3.0, 6.0), 1e-12);
  TextBox box = measured(aligned);
  EXPECT_NEAR(box.max_x - box.min_x, std::hypot(6.0, 3.0), 1e-9);
  EXPECT_NEAR(aligned.width, 1.0, 1e-12);  // aligned text keeps its proportions
  const MadeText& fitted = made[1];
  EXPECT_EQ(fitted.horizontal, 5);
  EXPECT_NEAR(fitted.height, 0.6, 1e-12);
  EXPECT_NEAR(fitted.rotation, M_PI / 2.0, 1e-12);
  box = measured(fitted);
  EXPECT_NEAR(box.max_x - box.min_x, 5.0, 1e-9);
  // Coinciding points are refused and the second point is asked again.
  testing::printed_text().clear();
  text({"A", "2,2", "2,2", "3,2", "X"});
  EXPECT_TRUE(printed("The two ends of the baseline cannot be the same point.")) << testing::printed_text();
  ASSERT_EQ(texts().size(), 3u);
  EXPECT_NEAR(texts()[2].rotation, 0.0, 1e-12);
}

TEST_F(TextCommandTest, TheStyleOptionRefusesABadNameAndAStyleWithAFixedHeightAsksNone) {
  const int fixed = addStyle("FIXED", 1.25);
  addStyle("SHAPES", 0.0, 1);  // a shape file: texts may not use it
  text({"S", "NOSUCH", "SHAPES", "FIXED", "3,3", "15", "Fixed"});
  EXPECT_TRUE(printed("There is no text style of that name that texts can use.")) << testing::printed_text();
  EXPECT_FALSE(printed("Height of the text")) << testing::printed_text();
  auto made = texts();
  ASSERT_EQ(made.size(), 1u) << testing::printed_text();
  EXPECT_EQ(made[0].style, fixed);
  EXPECT_NEAR(made[0].height, 1.25, 1e-12);
  EXPECT_NEAR(made[0].rotation, M_PI / 12.0, 1e-12);
  EXPECT_EQ(g_current_text_style, fixed);
  // Fitted text in the fixed style takes the fixed height too.
  testing::printed_text().clear();
  text({"F", "0,0", "4,0", "Fit"});
  EXPECT_FALSE(printed("Height of the text")) << testing::printed_text();
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_NEAR(texts()[1].height, 1.25, 1e-12);
  // "?" lists the styles and asks again.
  testing::printed_text().clear();
  text({"S", "?", "", "1,1", "", "", "Listed"});
  EXPECT_TRUE(printed("FIXED")) << testing::printed_text();
  EXPECT_EQ(texts().size(), 3u);
}

TEST_F(TextCommandTest, AnEmptyFirstAnswerContinuesOneLineBelowTheLastTextAndEmptyStringsEachAdvance) {
  // With no text yet the empty answer is not taken: the prompt is asked again.
  text({"", "1,8", "0.6", "0", "First"});
  ASSERT_EQ(texts().size(), 1u) << testing::printed_text();
  const double line = 0.6 * kTextLineSpacing;
  text({"", "Second"});
  // Two empty strings each move the next line down, then a text is made there.
  text({"", ""});
  text({"", ""});
  text({"", "Fifth"});
  const auto made = texts();
  ASSERT_EQ(made.size(), 3u) << testing::printed_text();
  EXPECT_EQ(made[1].text, "Second");
  EXPECT_NEAR(made[1].point.x, 1.0, 1e-9);
  EXPECT_NEAR(made[1].point.y, 8.0 - line, 1e-9);
  EXPECT_NEAR(made[1].height, 0.6, 1e-12);
  EXPECT_EQ(made[2].text, "Fifth");
  EXPECT_NEAR(made[2].point.y, 8.0 - 4 * line, 1e-9);
  // A rotated, centred text continues along its own down direction, keeping its justification.
  text({"C", "0,0", "1", "90", "Up"});
  text({"", "Below"});
  const auto more = texts();
  ASSERT_EQ(more.size(), 5u);
  EXPECT_EQ(more[4].horizontal, 1);
  EXPECT_NEAR(more[4].align.x, kTextLineSpacing, 1e-9);
  EXPECT_NEAR(more[4].align.y, 0.0, 1e-9);
  EXPECT_NEAR(more[4].rotation, M_PI / 2.0, 1e-12);
}

// The highlight calls of the last text, with the answers still queued at each.
struct HighlightCall {
  bool on;
  ObjectId id;
  size_t answers_left;
};
std::vector<HighlightCall> g_highlight_calls;
ViewportSet* const kFakeViews = reinterpret_cast<ViewportSet*>(&g_highlight_calls);
ViewportSet* note_highlight(ObjectId id) {
  g_highlight_calls.push_back({true, id, testing::queued_answers().size()});
  return kFakeViews;
}
void note_unhighlight(ObjectId id, const ViewportSet* views) {
  EXPECT_EQ(views, kFakeViews) << "un-highlighted in the views it was highlighted in";
  g_highlight_calls.push_back({false, id, testing::queued_answers().size()});
}

// The last text is highlighted while the placement of the next one is asked and un-highlighted
// before its string is, only when both highlight settings are on and the last text is an object
// (not a line below it after an empty string).
TEST_F(TextCommandTest, TheLastTextIsHighlightedWhileThePlacementIsAsked) {
  g_highlight_calls.clear();
  g_text_highlight_hooks = TextHighlightHooks{note_highlight, note_unhighlight};
  text({"1,8", "0.6", "0", "First"});
  EXPECT_TRUE(g_highlight_calls.empty()) << "no last text yet";
  const ObjectId first = g_current_coordsys->last_text_id;
  ASSERT_FALSE(first.isNull());
  text({"", "Second"});
  ASSERT_EQ(g_highlight_calls.size(), 2u);
  EXPECT_TRUE(g_highlight_calls[0].on);
  EXPECT_EQ(g_highlight_calls[0].id, first);
  EXPECT_EQ(g_highlight_calls[0].answers_left, 2u);  // before the first prompt
  EXPECT_FALSE(g_highlight_calls[1].on);
  EXPECT_EQ(g_highlight_calls[1].id, first);
  EXPECT_EQ(g_highlight_calls[1].answers_left, 1u);  // after the placement, before the string
  // A new placement at a point highlights the last text too, and a cancel un-highlights it.
  g_highlight_calls.clear();
  text({"5,5"});
  ASSERT_EQ(g_highlight_calls.size(), 2u);
  EXPECT_FALSE(g_highlight_calls[1].on);
  // Either highlight setting off: nothing is highlighted.
  for (int16_t* setting : {&g_highlight_setting, &g_highlight_during_selection}) {
    g_highlight_calls.clear();
    *setting = 0;
    text({""});
    EXPECT_TRUE(g_highlight_calls.empty());
    *setting = 1;
  }
  // After an empty string the next text continues from a template: no object to highlight.
  text({"", ""});
  ASSERT_EQ(g_current_coordsys->last_text, kLastTextTemplate);
  g_highlight_calls.clear();
  text({"", "Fourth"});
  EXPECT_TRUE(g_highlight_calls.empty());
  ASSERT_EQ(texts().size(), 3u) << testing::printed_text();
}

// A last text erased since is no text to continue from: the empty answer is asked again, as with
// no text at all; a live one is continued from.
TEST_F(TextCommandTest, AnErasedLastTextIsNotContinuedFrom) {
  text({"1,8", "0.6", "0", "First"});
  text({"", "Second"});
  ASSERT_EQ(texts().size(), 2u);
  const ObjectId second = g_current_coordsys->last_text_id;
  seek_current_entity(second);
  erase_current_entity_dropping_display();
  ASSERT_EQ(texts().size(), 1u);
  text({"", "3,3", "0.5", "0", "Third"});
  const auto made = texts();
  ASSERT_EQ(made.size(), 2u) << testing::printed_text();
  EXPECT_EQ(made[1].text, "Third");
  EXPECT_NEAR(made[1].point.x, 3.0, 1e-9);
  EXPECT_NEAR(made[1].point.y, 3.0, 1e-9);
  EXPECT_NEAR(made[1].height, 0.5, 1e-12);
  // Third is live: the next empty answer continues below it.
  text({"", "Fourth"});
  const auto after = texts();
  ASSERT_EQ(after.size(), 3u) << testing::printed_text();
  EXPECT_NEAR(after[2].point.x, 3.0, 1e-9);
  EXPECT_NEAR(after[2].point.y, 3.0 - 0.5 * kTextLineSpacing, 1e-9);
}

// A line reader that hands the queued answers over as they stand, blanks included (the
// source's own reader takes blanks off both ends).
int verbatim_line(InputRequest*) {
  auto& queue = testing::queued_answers();
  g_input_pending = 1;
  g_input_terminator = kTerminatorEnter;
  if (queue.empty()) {
    g_input_buffer[0] = '\0';
    g_input_terminator = kTerminatorCancel;
    return 0;
  }
  copy_text_bounded(g_input_buffer, queue.front().c_str(), kInputBufferSize - 1);
  queue.pop_front();
  return static_cast<int>(std::strlen(g_input_buffer));
}

// A string of blanks only, as the input buffer may hold it, makes no text; blanks before and
// after other characters are kept as typed.
TEST_F(TextCommandTest, AStringOfBlanksOnlyMakesNoText) {
  const RequestLineReader before = set_request_line_reader(verbatim_line);
  const struct {
    const char* typed;
    bool made;
  } cases[] = {{" ", false}, {"    ", false}, {"  ab", true}, {" a ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.typed + "'");
    const size_t before_count = texts().size();
    text({"1,1", "0.5", "0", c.typed});
    const auto made = texts();
    ASSERT_EQ(made.size(), before_count + (c.made ? 1 : 0)) << testing::printed_text();
    if (c.made) {
      EXPECT_EQ(made.back().text, c.typed);
    }
  }
  set_request_line_reader(before);
}

TEST_F(TextCommandTest, CancelledPlacementsMakeNothing) {
  for (std::initializer_list<const char*> script :
       {std::initializer_list<const char*>{}, {"1,1"}, {"1,1", "0.5"}, {"A", "1,1"}, {"S"}, {"J"}}) {
    text(script);
    EXPECT_TRUE(texts().empty()) << testing::printed_text();
  }
  // The command runs normally afterwards.
  text({"1,1", "0.5", "0", "Made"});
  EXPECT_EQ(texts().size(), 1u);
}

}  // namespace
}  // namespace tracery
