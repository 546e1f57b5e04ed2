// The view commands on scripted answers, in process, over a drawing with its view table: the
// window and scale rules, the ring of previous views, the named views and their matching, and
// the undo record of a view change.
#include "core/view_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/point_entry.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "objectdb/undo_journal.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

std::deque<std::string> g_answers;
std::string g_printed;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

// One 200 x 100 view (aspect 2) showing the limits (0,0)-(12,9): height 9, centre (9, 4.5).
class ViewCommandsTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_printed += text; });
    install_point_entry();
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    view_.view_number = 1;
    view_.pixel_box[2] = 199;
    view_.pixel_box[3] = 99;
    view_.aspect_ratio = 2.0;
    append_view(&view_);
    g_current_viewport = &view_;
    setView(9.0, 9.0, 4.5);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    unlink_view(&view_);
    g_current_viewport = nullptr;
    BridgeTest::TearDown();
  }
  void setView(double height, double cx, double cy) {
    view_.view_height = height;
    view_.view_centre[0] = cx;
    view_.view_centre[1] = cy;
    update_view_matrices();
    update_view_transform(kViewAllowVirtualScreen);
  }
  void run(int (*command)(int, const char*), const std::vector<const char*>& answers) {
    g_answers.assign(answers.begin(), answers.end());
    command(0, nullptr);
    g_input_pending = 0;
  }
  void expectView(double height, double cx, double cy, const char* what) const {
    EXPECT_NEAR(view_.view_height, height, 1e-9) << what << g_printed;
    EXPECT_NEAR(view_.view_centre[0], cx, 1e-9) << what;
    EXPECT_NEAR(view_.view_centre[1], cy, 1e-9) << what;
  }
  int viewCount() const { return table_record_count(current_table_id(kTableKindView)); }
  ViewportRecord view_{};
};

TEST_F(ViewCommandsTest, WindowAndScaleAnswersGiveTheViewOfTheirRule) {
  const struct {
    std::vector<const char*> answers;
    double height, cx, cy;
  } cases[] = {
      // A window of 10 x 2 at aspect 2: height 5, the lower-left corner kept.
      {{"W", "1,1", "11,3"}, 5.0, 6.0, 3.5},
      // The corners in any order.
      {{"W", "11,3", "1,1"}, 5.0, 6.0, 3.5},
      // Corners equal in x only: the height is the window's.
      {{"W", "2,1", "2,5"}, 4.0, 6.0, 3.0},
      // A point answered at the prompt is the first corner.
      {{"1,1", "11,3"}, 5.0, 6.0, 3.5},
      // A plain number scales the limits: max(12 / 2, 9) / 2; the centre is kept.
      {{"2"}, 4.5, 9.0, 4.5},
      // nX scales the current view, and so does nXP outside a sheet viewport.
      {{"3X"}, 3.0, 9.0, 4.5},
      {{"3XP"}, 3.0, 9.0, 4.5},
      // Centre and height; empty answers keep both.
      {{"C", "4,4", "2"}, 2.0, 4.0, 4.0},
      {{"C", "", ""}, 9.0, 9.0, 4.5},
      {{"C", "4,4", "3X"}, 3.0, 4.0, 4.0},
      // Lower-left corner and height.
      {{"L", "2,1", "4"}, 4.0, 6.0, 3.0},
  };
  for (const auto& c : cases) {
    setView(9.0, 9.0, 4.5);
    g_printed.clear();
    run(zoom_command, c.answers);
    expectView(c.height, c.cx, c.cy, c.answers[0]);
  }
}

TEST_F(ViewCommandsTest, RefusedAnswersLeaveTheView) {
  // Equal corners, a text that is no scale (asked again, then cancelled by the end of input).
  run(zoom_command, {"W", "3,3", "3,3"});
  expectView(9.0, 9.0, 4.5, "equal corners");
  EXPECT_NE(g_printed.find("The window has no size"), std::string::npos) << g_printed;
  g_printed.clear();
  run(zoom_command, {"2Y"});
  expectView(9.0, 9.0, 4.5, "no scale");
  EXPECT_NE(g_printed.find("That is not a scale factor"), std::string::npos) << g_printed;
  // A negative factor is no scale either; a good answer after it is taken.
  g_printed.clear();
  run(zoom_command, {"-2", "2X"});
  expectView(4.5, 9.0, 4.5, "negative, then 2X");
}

TEST_F(ViewCommandsTest, PreviousWalksTheRingOfTenViewsBackwards) {
  for (int i = 1; i <= 12; ++i) run(zoom_command, {"C", (std::to_string(i) + ",1").c_str(), "1"});
  expectView(1.0, 12.0, 1.0, "after twelve");
  EXPECT_EQ(previous_view_count(), kPreviousViewSlots);
  // Ten steps back reach the view of the second change; stepping back adds nothing to the ring.
  for (int i = 11; i >= 2; --i) {
    run(zoom_command, {"P"});
    expectView(1.0, i, 1.0, "previous");
  }
  EXPECT_EQ(previous_view_count(), 0);
  g_printed.clear();
  run(zoom_command, {"P"});
  EXPECT_NE(g_printed.find("There is no previous view."), std::string::npos) << g_printed;
  expectView(1.0, 2.0, 1.0, "empty ring");
}

TEST_F(ViewCommandsTest, PanMovesTheCentreAgainstTheDisplacement) {
  run(recentre_view_command, {"0,0", "2,1"});
  expectView(9.0, 7.0, 3.5, "two points");
  // One point and an empty answer: the point is the displacement.
  run(recentre_view_command, {"1,-1", ""});
  expectView(9.0, 6.0, 4.5, "one point");
}

TEST_F(ViewCommandsTest, NamedViewsAreSavedInPlaceRestoredListedAndDeleted) {
  setView(2.0, 3.0, 2.0);
  run(named_views_command, {"S", "NEAR"});
  ASSERT_EQ(viewCount(), 1);
  setView(4.0, 5.0, 6.0);
  run(named_views_command, {"S", "FAR"});
  // Saving under an existing name replaces that record.
  setView(1.0, 1.0, 1.0);
  run(named_views_command, {"S", "NEAR"});
  EXPECT_EQ(viewCount(), 2);
  setView(9.0, 9.0, 4.5);
  run(named_views_command, {"R", "NEAR"});
  expectView(1.0, 1.0, 1.0, "restored");
  // The view restored is remembered before it: previous goes back.
  run(zoom_command, {"P"});
  expectView(9.0, 9.0, 4.5, "previous of a restore");
  g_printed.clear();
  run(named_views_command, {"?", "N*"});
  EXPECT_NE(g_printed.find("Saved views:\n  NEAR\n"), std::string::npos) << g_printed;
  EXPECT_EQ(g_printed.find("FAR"), std::string::npos) << g_printed;
  run(named_views_command, {"D", "NEAR,FAR"});
  g_printed.clear();
  run(named_views_command, {"?", ""});
  EXPECT_NE(g_printed.find("No saved view matches."), std::string::npos) << g_printed;
  run(named_views_command, {"D", "NEAR"});
  EXPECT_NE(g_printed.find("No view of that name was found."), std::string::npos) << g_printed;
  // A restore of a deleted view is refused and the view stays.
  g_printed.clear();
  run(named_views_command, {"R", "NEAR"});
  EXPECT_NE(g_printed.find("NEAR not found"), std::string::npos) << g_printed;
  expectView(9.0, 9.0, 4.5, "unknown name");
}

TEST_F(ViewCommandsTest, TheCurrentViewIsNamedOnlyWhenBothCentreCoordinatesMatch) {
  setView(2.0, 3.0, 2.0);
  ASSERT_EQ(save_current_view_as("A"), 0);
  char name[32] = "";
  EXPECT_EQ(name_of_current_view(name, sizeof name, 0), 1);
  EXPECT_STREQ(name, "A");
  EXPECT_EQ(named_view_differs_from_current("A"), 0);
  // The same height and centre x, another centre y: a different view.
  setView(2.0, 3.0, 7.0);
  EXPECT_EQ(named_view_differs_from_current("A"), 1);
  EXPECT_EQ(name_of_current_view(name, sizeof name, 1), 0);
  EXPECT_STREQ(name, "VW1");
  EXPECT_EQ(viewCount(), 2);
  // The next composed name skips the one taken.
  setView(5.0, 1.0, 1.0);
  EXPECT_EQ(name_of_current_view(name, sizeof name, 0), 0);
  EXPECT_STREQ(name, "VW2");
  EXPECT_EQ(named_view_differs_from_current("NOSUCH"), 0);
}

TEST_F(ViewCommandsTest, EveryComposedNameTakenFailsWithTheOutBufferKept) {
  for (int n = 1; n <= 999; ++n) {
    setView(1.0 + n, 0.0, 0.0);
    ASSERT_EQ(save_current_view_as(("VW" + std::to_string(n)).c_str()), 0);
  }
  setView(0.5, 100.0, 100.0);
  char name[32] = "KEPT";
  g_printed.clear();
  EXPECT_EQ(name_of_current_view(name, sizeof name, 1), -1);
  EXPECT_STREQ(name, "KEPT");
  EXPECT_NE(g_printed.find("Every view name the program composes is taken"), std::string::npos) << g_printed;
  EXPECT_EQ(viewCount(), 999);
}

TEST_F(ViewCommandsTest, AViewChangeIsJournalledAndARefusedOneIsNot) {
  set_undo_journal_recording(1);
  const int64_t start = undo_journal_end();
  run(zoom_command, {"W", "3,3", "3,3"});
  EXPECT_EQ(undo_journal_end(), start);
  run(zoom_command, {"W", "1,1", "11,3"});
  EXPECT_GT(undo_journal_end(), start);
  set_undo_journal_recording(0);
}

}  // namespace
}  // namespace tracery
