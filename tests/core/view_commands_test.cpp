// The view commands on scripted answers, in process, over a drawing with its view table: the
// window and scale rules, the ring of previous views, the named views and their matching, and
// the undo record of a view change.
#include "core/view_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/command_loop.h"
#include "core/point_entry.h"
#include "core/undo_command.h"
#include "display/regeneration.h"
#include "display/view_change.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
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
      // A window of four numbers, the window rule as for two corners; each pair in either order.
      {{"N", "1", "1", "11", "3"}, 5.0, 6.0, 3.5},
      {{"Numbers", "11", "3", "1", "1"}, 5.0, 6.0, 3.5},
      {{"N", "2", "1", "2", "5"}, 4.0, 6.0, 3.0},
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
  run(zoom_command, {"N", "3", "3", "3", "3"});
  expectView(9.0, 9.0, 4.5, "four numbers of equal corners");
  EXPECT_NE(g_printed.find("The window has no size"), std::string::npos) << g_printed;
  // Numbers cut short by the end of input change nothing.
  run(zoom_command, {"N", "1", "1", "11"});
  expectView(9.0, 9.0, 4.5, "three numbers");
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
  EXPECT_NE(g_printed.find("Saved views:\n  NEAR  M\n"), std::string::npos) << g_printed;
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

TEST_F(ViewCommandsTest, ASnapshotKeepsEveryFieldThroughItsBytesAndBytesOfNoViewAreRefused) {
  ViewSnapshot view;
  view.height = 2.5;
  view.centre[0] = -3.25;
  view.centre[1] = 7.0;
  view.direction = Vector3{0.0, -1.0, 1.0};
  view.target = Point3{1.0, 2.0, 3.0};
  view.lens_length = 35.0;
  view.twist = 0.5;
  view.view_mode = 0x16;
  view.front_clip = 4.0;
  view.back_clip = -4.0;
  uint8_t bytes[kViewSnapshotBytes];
  pack_view_snapshot(view, bytes);
  // Little-endian at the fixed places: the height's low byte first, the mode bits at 96.
  uint64_t bits = 0;
  std::memcpy(&bits, &view.height, sizeof bits);
  EXPECT_EQ(bytes[0], static_cast<uint8_t>(bits));
  EXPECT_EQ(bytes[7], static_cast<uint8_t>(bits >> 56));
  EXPECT_EQ(bytes[96], 0x16);
  EXPECT_EQ(bytes[97], 0);
  ViewSnapshot back;
  ASSERT_EQ(unpack_view_snapshot(bytes, &back), 1);
  EXPECT_EQ(back.height, 2.5);
  EXPECT_EQ(back.centre[0], -3.25);
  EXPECT_EQ(back.centre[1], 7.0);
  EXPECT_EQ(back.direction.y, -1.0);
  EXPECT_EQ(back.direction.z, 1.0);
  EXPECT_EQ(back.target.z, 3.0);
  EXPECT_EQ(back.lens_length, 35.0);
  EXPECT_EQ(back.twist, 0.5);
  EXPECT_EQ(back.view_mode, 0x16);
  EXPECT_EQ(back.front_clip, 4.0);
  EXPECT_EQ(back.back_clip, -4.0);

  struct Damage {
    const char* what;
    int offset;
    double value;
  } damages[] = {{"height 0", 0, 0.0},          {"negative height", 0, -1.0},
                 {"centre not a number", 8, std::nan("")}, {"infinite clip", 112, HUGE_VAL}};
  for (const Damage& d : damages) {
    uint8_t damaged[kViewSnapshotBytes];
    std::memcpy(damaged, bytes, sizeof damaged);
    std::memcpy(&bits, &d.value, sizeof bits);
    for (int i = 0; i < 8; ++i) damaged[d.offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    ViewSnapshot out = back;
    EXPECT_EQ(unpack_view_snapshot(damaged, &out), 0) << d.what;
    EXPECT_EQ(out.height, 2.5) << d.what << ": the snapshot is left as it was";
  }
  uint8_t nowhere[kViewSnapshotBytes];
  std::memcpy(nowhere, bytes, sizeof nowhere);
  std::memset(nowhere + 24, 0, 24);
  EXPECT_EQ(unpack_view_snapshot(nowhere, &back), 0) << "no direction";
}

TEST_F(ViewCommandsTest, ABlockOfThePreviousViewsRingIsWrittenBackOnlyWhenItFitsTheRing) {
  // Two views remembered: slots 0 and 1.
  run(zoom_command, {"W", "1,1", "5,3"});
  run(zoom_command, {"2X"});
  ASSERT_EQ(previous_view_count(), 2);
  ViewSnapshot other;
  other.height = 4.0;
  other.centre[0] = 1.0;
  other.centre[1] = 2.0;
  uint8_t bytes[2 * kViewSnapshotBytes];
  pack_view_snapshot(other, bytes);
  pack_view_snapshot(other, bytes + kViewSnapshotBytes);
  struct Case {
    const char* what;
    int16_t number;
    uint32_t offset, length;
    Status status;
  } cases[] = {
      {"not on a slot", 1, 60, kViewSnapshotBytes, StatusStreamError},
      {"part of a slot", 1, 0, 100, StatusStreamError},
      {"past the ring", 1, 9 * kViewSnapshotBytes, 2 * kViewSnapshotBytes, StatusStreamError},
      {"empty", 1, 0, 0, StatusStreamError},
      {"no such viewport", 7, 0, kViewSnapshotBytes, StatusNoObject},
  };
  for (const Case& c : cases)
    EXPECT_EQ(restore_previous_views_block(c.number, c.offset, bytes, c.length, 0), c.status) << c.what;
  // Nothing was written: a step back gives the view before the scale zoom.
  run(zoom_command, {"P"});
  expectView(2.0, 3.0, 2.0, "the ring as it was");
  // A block that fits is written: the step back now reaches the view of the block.
  EXPECT_EQ(restore_previous_views_block(1, 0, bytes, kViewSnapshotBytes, 0), StatusOk);
  run(zoom_command, {"P"});
  expectView(4.0, 1.0, 2.0, "the slot written back");
}

// A view with a virtual screen of 16 times its pixels: its virtual window covers the limits and
// the visible window (height 9 about (9, 4.5)), at eight integer units a pixel.
class VirtualScreenTest : public ViewCommandsTest {
 protected:
  void SetUp() override {
    ViewCommandsTest::SetUp();
    view_.virtual_width = 3200;
    view_.virtual_height = 1600;
    setView(9.0, 9.0, 4.5);
  }
  // Runs the command and tells whether the view was redisplayed from its display file (1) or
  // rebuilt (0).
  int redisplayed(int (*command)(int, const char*), const std::vector<const char*>& answers) {
    g_regeneration_ran = 0;
    run(command, answers);
    return g_regeneration_ran;
  }
  // The visible window maps onto the integer window, and that onto the pixels.
  void expectMappingShowsTheView(const char* what) const {
    const double half_w = view_.view_height * view_.aspect_ratio / 2.0, half_h = view_.view_height / 2.0;
    int32_t x0, y0, x1, y1;
    world_to_pixel(view_.view_centre[0] - half_w, view_.view_centre[1] - half_h, &x0, &y0);
    world_to_pixel(view_.view_centre[0] + half_w, view_.view_centre[1] + half_h, &x1, &y1);
    EXPECT_EQ(view_.window_left, x0) << what;
    EXPECT_EQ(view_.window_lower, y0) << what;
    EXPECT_EQ(view_.window_right, x1) << what;
    EXPECT_EQ(view_.window_upper, y1) << what;
    EXPECT_NEAR(view_.virtual_x_factor, 200.0 / (x1 - x0 + 1), 1e-12) << what;
    EXPECT_NEAR(view_.virtual_y_factor, 100.0 / (y1 - y0 + 1), 1e-12) << what;
  }
};

TEST_F(VirtualScreenTest, AZoomOrPanInsideTheVirtualScreenIsRedisplayedAndAnyOtherRebuilt) {
  ASSERT_EQ(view_.virtual_screen_coords, 1);
  ASSERT_NEAR(view_.virtual_view_height, 9.0, 1e-12);
  const struct {
    std::vector<const char*> answers;
    int redisplayed;
    double height;
    const char* what;
  } cases[] = {
      {{"2X"}, 1, 4.5, "zoomed in"},
      {{"W", "1,1", "5,3"}, 1, 2.0, "a window inside"},
      {{"C", "5,3", "4"}, 1, 4.0, "a centre inside"},
      {{"1X"}, 1, 9.0, "the same view"},
      {{"0.5X"}, 0, 18.0, "zoomed out past the virtual window"},
      {{"C", "40,4.5", "9"}, 0, 9.0, "panned off the virtual window"},
      {{"32X"}, 0, 9.0 / 32, "magnified past the display file's resolution"},
      {{"8X"}, 1, 9.0 / 8, "a pixel still shows two integer units or more"},
  };
  for (const auto& c : cases) {
    setView(9.0, 9.0, 4.5);
    EXPECT_EQ(redisplayed(zoom_command, c.answers), c.redisplayed) << c.what << g_printed;
    EXPECT_NEAR(view_.view_height, c.height, 1e-9) << c.what;
    expectMappingShowsTheView(c.what);
    // A redisplay keeps the virtual screen; a rebuild sets it up again about the new view.
    if (c.redisplayed) {
      EXPECT_NEAR(view_.virtual_view_height, 9.0, 1e-12) << c.what;
      EXPECT_NEAR(view_.virtual_centre[0], 9.0, 1e-12) << c.what;
    } else {
      EXPECT_GE(view_.virtual_view_height, view_.view_height) << c.what;
      EXPECT_NE(view_.virtual_view_height, 9.0) << c.what;
    }
  }
  // Zooms inside follow one another without a rebuild, back to the first view.
  setView(9.0, 9.0, 4.5);
  EXPECT_EQ(redisplayed(zoom_command, {"2X"}), 1);
  EXPECT_EQ(redisplayed(recentre_view_command, {"0,0", "2,1"}), 1);
  EXPECT_EQ(redisplayed(zoom_command, {"P"}), 1);
  EXPECT_EQ(redisplayed(zoom_command, {"P"}), 1);
  expectView(9.0, 9.0, 4.5, "back to the first view");
  expectMappingShowsTheView("back to the first view");
}

TEST_F(VirtualScreenTest, WithoutAVirtualScreenEveryOtherViewIsRebuilt) {
  view_.virtual_width = view_.virtual_height = 0;
  setView(9.0, 9.0, 4.5);
  ASSERT_EQ(view_.virtual_screen_coords, 0);
  EXPECT_EQ(redisplayed(zoom_command, {"2X"}), 0);
  expectView(4.5, 9.0, 4.5, "zoomed in");
  EXPECT_EQ(view_.window_left, 0);
  EXPECT_EQ(view_.window_right, 199);
  EXPECT_EQ(redisplayed(zoom_command, {"1X"}), 1);  // the same view keeps its display file
  // Inside another command a change the display file cannot show is refused, not shown from
  // the display file drawn for the old view.
  g_rebuild_hooks.nesting_level = [] { return g_command_nesting > 1 ? static_cast<int>(g_command_nesting) : 1; };
  g_command_nesting = 2;
  g_printed.clear();
  EXPECT_EQ(redisplayed(zoom_command, {"2X"}), 0);
  EXPECT_NE(g_printed.find(lookup_message(kViewChangeGroup, kViewChangeRefusedId)), std::string::npos) << g_printed;
  expectView(4.5, 9.0, 4.5, "refused inside another command");
  EXPECT_EQ(view_.window_right, 199);
  g_command_nesting = 0;
  // The fast-zoom setting off: no virtual screen either.
  view_.virtual_width = 3200;
  view_.virtual_height = 1600;
  view_.fast_zoom = 0;
  setView(9.0, 9.0, 4.5);
  EXPECT_EQ(view_.virtual_screen_coords, 0);
  EXPECT_EQ(redisplayed(zoom_command, {"2X"}), 0);
}

// Inside another command a view change that the display file can show is redisplayed; one that
// needs a rebuild is refused with its message and the view, its mapping and the previous views
// stay as they were.
TEST_F(VirtualScreenTest, ATransparentViewChangeIsRedisplayedOrRefused) {
  g_rebuild_hooks.nesting_level = [] { return g_command_nesting > 1 ? static_cast<int>(g_command_nesting) : 1; };
  g_command_nesting = 2;
  EXPECT_EQ(redisplayed(zoom_command, {"2X"}), 1) << g_printed;
  expectView(4.5, 9.0, 4.5, "transparent zoom inside");
  expectMappingShowsTheView("transparent zoom inside");
  EXPECT_EQ(previous_view_count(), 1);
  const ViewportRecord kept = view_;
  g_printed.clear();
  EXPECT_EQ(redisplayed(zoom_command, {"0.1X"}), 0);
  EXPECT_NE(g_printed.find(lookup_message(kViewChangeGroup, kViewChangeRefusedId)), std::string::npos) << g_printed;
  expectView(4.5, 9.0, 4.5, "refused");
  EXPECT_EQ(view_.window_left, kept.window_left);
  EXPECT_EQ(view_.window_right, kept.window_right);
  EXPECT_EQ(view_.view_left, kept.view_left);
  EXPECT_EQ(view_.virtual_view_height, kept.virtual_view_height);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view_.virtual_window[i], kept.virtual_window[i]) << i;
  EXPECT_EQ(previous_view_count(), 1);
  g_command_nesting = 0;
}

// An undone view change whose display file still fits is redisplayed; one that does not is
// rebuilt with the restored view's virtual screen.
TEST_F(VirtualScreenTest, AnUndoneViewIsRedisplayedWhenItsDisplayFileFits) {
  set_undo_journal_recording(1);
  run(zoom_command, {"W", "1,1", "5,3"});
  expectView(2.0, 3.0, 2.0, "zoomed in");
  g_regeneration_ran = 0;
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  expectView(9.0, 9.0, 4.5, "undone");
  EXPECT_EQ(g_regeneration_ran, 1);
  expectMappingShowsTheView("undone");
  // Zoomed in past the display file's resolution (rebuilt with a virtual window about the small
  // view), the undo needs a rebuild, which sets up the first view's virtual screen again.
  run(zoom_command, {"32X"});
  expectView(9.0 / 32, 9.0, 4.5, "zoomed far in");
  ASSERT_LT(view_.virtual_view_height, 9.0);
  g_regeneration_ran = 0;
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  expectView(9.0, 9.0, 4.5, "undone again");
  EXPECT_EQ(g_regeneration_ran, 0);
  expectMappingShowsTheView("undone again");
  EXPECT_NEAR(view_.virtual_view_height, 9.0, 1e-9);
  set_undo_journal_recording(0);
}

TEST_F(ViewCommandsTest, UndoOfAViewChangePutsTheViewBackAndRedoMakesItAgain) {
  set_undo_journal_recording(1);
  run(zoom_command, {"W", "1,1", "5,3"});
  expectView(2.0, 3.0, 2.0, "zoomed");
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  expectView(9.0, 9.0, 4.5, "undone");
  EXPECT_EQ(previous_view_count(), 0);
  EXPECT_EQ(undo_damaged_record_count(), 0);
  EXPECT_EQ(undo_skipped_record_count(), 0);
  record_undo_command(1, "REDO");
  redo_command(88, nullptr);
  record_undo_command(0, nullptr);
  expectView(2.0, 3.0, 2.0, "redone");
  EXPECT_EQ(previous_view_count(), 1);
  set_undo_journal_recording(0);
}

TEST_F(ViewCommandsTest, AViewMarkKeepsTheViewAndAViewChangeOfTheSameCommandStillPutsItBack) {
  set_undo_journal_recording(1);
  // A mark alone: the view stays as it is.
  record_undo_command(1, "REGEN");
  record_undo_view_record(view_.view_number, nullptr);
  record_undo_command(0, nullptr);
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  expectView(9.0, 9.0, 4.5, "after the mark");
  // A zoom and a later mark in one command: the undo gives the view before the zoom.
  record_undo_command(1, "ZOOM");
  g_answers.assign({"W", "1,1", "5,3"});
  zoom_command(0, nullptr);
  record_undo_view_record(view_.view_number, nullptr);
  record_undo_command(0, nullptr);
  expectView(2.0, 3.0, 2.0, "zoomed");
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  expectView(9.0, 9.0, 4.5, "the zoom undone");
  EXPECT_EQ(undo_damaged_record_count(), 0);
  EXPECT_EQ(undo_skipped_record_count(), 0);
  set_undo_journal_recording(0);
}

}  // namespace
}  // namespace tracery
