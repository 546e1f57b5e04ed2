// The boundary hatch dialog and its advanced options on scripted runs: the hatch style put
// back by a cancel, a cancelled reselection of the boundary set, the pattern picture stepping
// round the file's patterns, and values refused.
#include "dialogs/boundary_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "commands/create/boundary_hatch.h"
#include "commands/create/hatch_edit_command.h"
#include "commands/create/hatch_patterns.h"
#include "dialogs/dialog_manager.h"
#include "dialogs/hatch_pictures.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "platform/raster_surface.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Seen {
  std::string dialog, status, error, pattern, name;
  size_t highlighted;
  bool view;
};
std::vector<Seen> g_seen;
std::vector<std::string> g_seen_items;

std::string tile_text(TileDialog* dialog, const char* key) {
  char text[256] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  return text;
}

void observe(TileDialog* dialog, const TileEvent&) {
  g_seen.push_back({dialog_name(dialog), tile_text(dialog, "status"), tile_text(dialog, "error"),
                    tile_text(dialog, "patterns"), tile_text(dialog, "pattern_name"), boundary_dialog_highlighted(),
                    dialog_tile_enabled(dialog, "view_selections") != 0});
  if (std::string(dialog_name(dialog)) == kBoundaryHatchDialogName) g_seen_items = dialog_list_items(dialog, "patterns");
}

class BoundaryDialogsTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    g_seen.clear();
    set_tile_event_observer(observe);
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    DrawingTest::TearDown();
  }
  static void script(const std::string& events) {
    int bad = 0;
    ASSERT_EQ(dialog_script_from_text(events.c_str(), &bad), 1) << bad;
  }
};

TEST_F(BoundaryDialogsTest, ACancelPutsBackTheHatchStyleTheCyclingChanged) {
  BoundarySet set;
  BoundaryOptionsRecord record;
  record.set = &set;
  set_hatch_style(0);
  script("press style_cycle\npress style_cycle\npress cancel\n");
  EXPECT_EQ(boundary_hatch_options_dialog(&record, 0), kOptionsCancelled);
  EXPECT_EQ(get_hatch_style(), 0);
  script("press style_cycle\nset island_detection 0\npress accept\n");
  EXPECT_EQ(boundary_hatch_options_dialog(&record, 0), kOptionsAccepted);
  EXPECT_EQ(get_hatch_style(), 1);
  EXPECT_EQ(g_island_detection, 0);
}

// The options dialog ended with a status of no known meaning: the drafter is told, and it is
// taken as a cancel, the style put back and nothing stored.
int g_events_before_end = 0;
void end_with_unknown_status(TileDialog* dialog, const TileEvent& event) {
  observe(dialog, event);
  if (--g_events_before_end == 0) end_dialog(dialog, 7);
}

TEST_F(BoundaryDialogsTest, AnUnexpectedStatusIsToldAndTakenAsACancel) {
  BoundarySet set;
  BoundaryOptionsRecord record;
  record.set = &set;
  set_hatch_style(0);
  g_island_detection = 1;
  g_events_before_end = 3;
  set_tile_event_observer(end_with_unknown_status);
  script("set island_detection 0\npress style_cycle\nset retain 1\npress accept\n");
  ::testing::internal::CaptureStderr();
  const int result = boundary_hatch_options_dialog(&record, 0);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, kOptionsCancelled);
  EXPECT_NE(told.find(lookup_message(kBoundaryDialogMessageGroup, 4)), std::string::npos) << told;
  EXPECT_EQ(get_hatch_style(), 0);
  EXPECT_EQ(g_island_detection, 1);
  EXPECT_EQ(record.retain, 0);
  // The accept the script still holds reaches a dialog shown again, as usual.
  set_tile_event_observer(observe);
  EXPECT_EQ(boundary_hatch_options_dialog(&record, 0), kOptionsAccepted);
}

// The popups of both dialogs name their choices, in the order of the values the dialogs set and
// read, and show the value set.
std::vector<std::vector<std::string>> g_popups;
std::vector<std::string> g_popup_values;
void observe_popups(TileDialog* dialog, const TileEvent& event) {
  observe(dialog, event);
  for (const char* key : {"type", "ray_style", "object_kind", "style"}) {
    if (!dialog_tile_rect(dialog, key, nullptr, nullptr, nullptr, nullptr)) continue;
    g_popups.push_back(dialog_list_items(dialog, key));
    g_popup_values.push_back(key + (":" + tile_text(dialog, key)));
  }
}

TEST_F(BoundaryDialogsTest, ThePopupsNameTheirChoices) {
  g_popups.clear();
  g_popup_values.clear();
  set_tile_event_observer(observe_popups);
  BoundarySet set;
  BoundaryOptionsRecord record;
  record.set = &set;
  set_hatch_style(2);
  g_ray_style = 3;
  g_boundary_object_kind = 1;
  script("press cancel\n");
  EXPECT_EQ(boundary_hatch_options_dialog(&record, 0), kOptionsCancelled);
  copy_text_bounded(g_hatch_pattern_name, "LINES", kHatchNameMax);
  script("press cancel\n");
  EXPECT_EQ(boundary_hatch_dialog(&set), 0);
  const std::vector<std::vector<std::string>> expected = {
      {"Nearest", "+X", "+Y", "-X", "-Y", "Angle"}, {"Areas", "Polylines"}, {"Normal", "Outer", "Ignore"},
      {"Predefined", "User defined", "Custom"}};
  EXPECT_EQ(g_popups, expected);
  EXPECT_EQ(g_popup_values, (std::vector<std::string>{"ray_style:3", "object_kind:1", "style:2", "type:0"}));
}

// The drafter leaves the options for a new boundary set and cancels the selection: the options
// come back saying so, the old set kept and the settings changed before kept too.
TEST_F(BoundaryDialogsTest, ACancelledReselectionReopensWithTheOldSet) {
  BoundarySet set;
  set.user_set = {ObjectId()};
  BoundaryOptionsRecord record;
  record.set = &set;
  g_boundary_object_kind = 0;
  script("set object_kind 1\npress new_set\npress accept\n");
  ASSERT_EQ(boundary_hatch_options_dialog(&record, 0), kOptionsSelectSet);
  EXPECT_EQ(g_boundary_object_kind, 1);
  // No answer comes: the selection ends cancelled.
  EXPECT_EQ(select_new_boundary_set(&record), 0);
  EXPECT_EQ(record.selection_failed, 1);
  EXPECT_EQ(boundary_hatch_options_dialog(&record, 1), kOptionsAccepted);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[2].status, lookup_message(kBoundaryDialogMessageGroup, 1));
  EXPECT_EQ(set.user_set.size(), 1u);
  EXPECT_EQ(g_boundary_object_kind, 1);
}

TEST_F(BoundaryDialogsTest, ThePictureAfterTheLastPatternShowsTheFirstAndACancelKeepsTheSettings) {
  copy_text_bounded(g_hatch_pattern_name, "GRID", kHatchNameMax);
  BoundarySet set;
  script("set patterns 9\npress pattern_image\npress pattern_image\npress cancel\n");
  EXPECT_EQ(boundary_hatch_dialog(&set), 0);
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].pattern, "2");  // GRID is the third pattern of the file
  EXPECT_EQ(g_seen[2].pattern, "0");
  EXPECT_EQ(g_seen[2].name, "LINES");
  EXPECT_EQ(g_seen[3].pattern, "1");
  EXPECT_STREQ(g_hatch_pattern_name, "GRID");
}

// View selections is offered once the boundary has objects; it shows them highlighted while its
// small dialog waits, and none after.
TEST_F(BoundaryDialogsTest, ViewSelectionsHighlightsTheBoundaryObjectsWhileItWaits) {
  copy_text_bounded(g_hatch_pattern_name, "GRID", kHatchNameMax);
  BoundarySet empty;
  script("press cancel\n");
  EXPECT_EQ(boundary_hatch_dialog(&empty), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_FALSE(g_seen[0].view);

  g_seen.clear();
  BoundarySet set;
  set.selected = {line({0, 0, 0}, {4, 0, 0}), line({4, 0, 0}, {4, 4, 0})};
  script("press view_selections\npress accept\npress cancel\n");
  EXPECT_EQ(boundary_hatch_dialog(&set), 0);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_TRUE(g_seen[0].view);
  EXPECT_EQ(g_seen[1].dialog, kHatchContinueDialogName);
  EXPECT_EQ(g_seen[1].highlighted, 2u);
  EXPECT_EQ(g_seen[2].dialog, kBoundaryHatchDialogName);
  EXPECT_EQ(g_seen[2].highlighted, 0u);
}

// A damaged pattern file: headers without a name or with one too long are left out of the list.
TEST_F(BoundaryDialogsTest, DamagedPatternHeadersAreLeftOutOfTheList) {
  const std::string data = tempDir() + "/data";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((data + "/support").c_str(), 0700), 0);
  std::ofstream(data + "/support/tracery.pat")
      << "*GOOD,fine\n0,0,0,0,1\n*,no name\n0,0,0,0,1\n*" << std::string(40, 'L') << ",long\n0,0,0,0,1\n"
      << "*\n*ALSO\n0,0,0,0,1\n";
  ::setenv("TRACERY_DATA_DIR", data.c_str(), 1);
  BoundarySet set;
  script("press cancel\n");
  EXPECT_EQ(boundary_hatch_dialog(&set), 0);
  ::unsetenv("TRACERY_DATA_DIR");
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen_items, (std::vector<std::string>{"GOOD", "ALSO"}));
}

TEST_F(BoundaryDialogsTest, AValueThatCannotBeUsedKeepsTheDialogOpenAndASheetScaleIsKept) {
  copy_text_bounded(g_hatch_pattern_name, "LINES", kHatchNameMax);
  g_hatch_scale = 1.0;
  BoundarySet set;
  script("set scale two\npress preview\nset scale 2XP\npress cancel\n");
  EXPECT_EQ(boundary_hatch_dialog(&set), 0);
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[1].error, lookup_message(491, 32));
  EXPECT_EQ(g_seen[3].dialog, kBoundaryHatchDialogName);  // the preview did not close it
  // The cancel put the scale back.
  EXPECT_DOUBLE_EQ(g_hatch_scale, 1.0);
}

// The pictures are drawn from the pattern definitions: GRID's picture holds horizontal and
// vertical lines, seen in the window's drawing too; stepping on shows CROSSHATCH's two
// diagonals; the style picture of the options dialog, drawn on the button that cycles the style,
// changes with the style and shows in the window's drawing of the button.
struct Pictures {
  std::vector<ImageStep> pattern, style;
  int lit = 0;        // pixels of the picture's line colour in the window's drawing of the pattern tile
  int style_lit = 0;  // the same in the drawing of the style button
};
std::vector<Pictures> g_pictures;

int lit_pixels(TileDialog* dialog, const char* key) {
  int x, y, w, h, lit = 0;
  if (dialog_tile_rect(dialog, key, &x, &y, &w, &h)) {
    const RasterSurface* surface = dialog_render(dialog);
    for (int j = y + 2; j < y + h - 2; ++j)
      for (int i = x + 2; i < x + w - 2; ++i) lit += surface->pixel(i, j) == kPictureLineColour;
  }
  return lit;
}

void observe_pictures(TileDialog* dialog, const TileEvent&) {
  Pictures p;
  p.pattern = dialog_image_steps(dialog, "pattern_image");
  p.style = dialog_image_steps(dialog, "style_cycle");
  p.lit = lit_pixels(dialog, "pattern_image");
  p.style_lit = lit_pixels(dialog, "style_cycle");
  g_pictures.push_back(p);
}

TEST_F(BoundaryDialogsTest, ThePicturesShowThePatternsOwnLinesAndTheStyle) {
  g_pictures.clear();
  set_tile_event_observer(observe_pictures);
  copy_text_bounded(g_hatch_pattern_name, "GRID", kHatchNameMax);
  BoundarySet set;
  script("press pattern_image\npress cancel\n");
  EXPECT_EQ(boundary_hatch_dialog(&set), 0);
  ASSERT_EQ(g_pictures.size(), 2u);
  const auto slopes = [](const std::vector<ImageStep>& steps) {
    std::set<std::string> out;
    for (const ImageStep& s : steps) {
      if (s.kind != 'L') continue;
      out.insert(s.b == s.d ? "-" : s.a == s.c ? "|" : (s.c - s.a) * (s.d - s.b) < 0 ? "/" : "\\");
    }
    return out;
  };
  EXPECT_EQ(slopes(g_pictures[0].pattern), (std::set<std::string>{"-", "|"}));
  EXPECT_GT(g_pictures[0].lit, 64);
  EXPECT_EQ(slopes(g_pictures[1].pattern), (std::set<std::string>{"/", "\\"}));

  g_pictures.clear();
  BoundaryOptionsRecord record;
  record.set = &set;
  set_hatch_style(0);
  script("press style_cycle\npress cancel\n");
  EXPECT_EQ(boundary_hatch_options_dialog(&record, 0), kOptionsCancelled);
  ASSERT_EQ(g_pictures.size(), 2u);
  EXPECT_GT(g_pictures[0].style.size(), 13u);
  EXPECT_NE(g_pictures[0].style.size(), g_pictures[1].style.size());  // normal, then outer
  EXPECT_GT(g_pictures[0].style_lit, 48);
  EXPECT_GT(g_pictures[1].style_lit, 48);
}

// In the edit mode, switching associativity off with the pattern as found lets OK take the hatch
// unchecked (its pattern may be one the file lacks); any change of the pattern's values, or
// switching it on again, brings the checks back.
TEST_F(BoundaryDialogsTest, EditModeDropsTheLinksOfAnUnchangedHatchWithoutCheckingItsPattern) {
  struct Case {
    const char* events;
    int answer;
    int associative;
  };
  const Case cases[] = {
      {"set associative 0\npress accept\n", kHatchEditApply, 0},
      {"set associative 0\nset associative 1\npress accept\npress cancel\n", kHatchEditCancelled, 1},
      {"set scale 2\nset associative 0\npress accept\npress cancel\n", kHatchEditCancelled, 0},
  };
  for (const Case& c : cases) {
    copy_text_bounded(g_hatch_pattern_name, "NOSUCHPATTERN", kHatchNameMax);
    g_hatch_scale = 1.0;
    g_seen.clear();
    script(c.events);
    HatchEditDialogRecord record;
    record.associative = 1;
    EXPECT_EQ(hatch_edit_dialog(&record), c.answer) << c.events;
    EXPECT_EQ(record.associative, c.associative) << c.events;
    if (c.answer == kHatchEditCancelled) {
      // The refused OK left the dialog open with the pattern's error (seen before the cancel).
      ASSERT_GE(g_seen.size(), 3u) << c.events;
      EXPECT_EQ(g_seen.back().dialog, kBoundaryHatchDialogName) << c.events;
      EXPECT_FALSE(g_seen.back().error.empty()) << c.events;
    }
  }
  // A known pattern switched off and accepted is taken as before.
  copy_text_bounded(g_hatch_pattern_name, "GRID", kHatchNameMax);
  script("set associative 0\npress accept\n");
  HatchEditDialogRecord record;
  EXPECT_EQ(hatch_edit_dialog(&record), kHatchEditApply);
  EXPECT_EQ(record.associative, 0);
}

}  // namespace
}  // namespace tracery
