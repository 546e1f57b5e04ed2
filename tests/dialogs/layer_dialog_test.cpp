// The layer dialog on scripted runs: new names and their refusals, renaming, the current layer
// turned off or set while off, the filter, and the pending copy of the properties dialog.
#include "dialogs/layer_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "dialogs/dialog_manager.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

// What the main dialog showed before each event: its error text, list lines and tile states.
struct Seen {
  std::string error;
  std::vector<std::string> lines;
  std::string filter_on;
  bool rename_enabled;
  std::string current;
};
std::vector<Seen> g_seen;

std::string tile_text(TileDialog* dialog, const char* key) {
  char text[512] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  return text;
}

void observe(TileDialog* dialog, const TileEvent&) {
  if (std::string(dialog_name(dialog)) != kLayerDialogName) return;
  g_seen.push_back({tile_text(dialog, "error"), dialog_list_items(dialog, "layers"), tile_text(dialog, "filter_on"),
                    dialog_tile_enabled(dialog, "rename") != 0, tile_text(dialog, "current")});
}

class LayerDialogTest : public testing::DrawingTest {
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
  static int run(int operation, const std::string& events) {
    int bad = 0;
    EXPECT_EQ(dialog_script_from_text(events.c_str(), &bad), 1) << bad;
    return layer_dialog(operation, nullptr, nullptr);
  }
  static int indexOf(const char* name) {
    CoreLayerRecord record;
    return find_table_record(current_table_id(kTableKindLayer), name, &record);
  }
  static std::string message(int id) { return lookup_message(kLayerDialogMessageGroup, id); }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

TEST_F(LayerDialogTest, NewCreatesEachValidNameAndReportsInvalidAndDuplicateOnes) {
  EXPECT_EQ(run(kLayerDialogRun, "set name A,,B\npress new\nset name a,C\npress new\npress accept\n"), 1);
  ASSERT_EQ(g_seen.size(), 5u);
  // After the first New: one invalid (empty) name; A and B listed after 0.
  EXPECT_TRUE(has(g_seen[2].error, "1 name invalid")) << g_seen[2].error;
  ASSERT_EQ(g_seen[2].lines.size(), 3u);
  EXPECT_EQ(g_seen[2].lines[1].rfind("A\t", 0), 0u) << g_seen[2].lines[1];
  EXPECT_EQ(g_seen[2].lines[2].rfind("B\t", 0), 0u) << g_seen[2].lines[2];
  // "a" is "A" for the layer table: a duplicate, never created; C is.
  EXPECT_TRUE(has(g_seen[4].error, "1 name already in use")) << g_seen[4].error;
  EXPECT_EQ(g_seen[4].lines.size(), 4u);
  for (const char* name : {"A", "B", "C"}) EXPECT_GE(indexOf(name), 1) << name;
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), 4);
}

TEST_F(LayerDialogTest, RenameRefusesANameInUseAndLayerZeroCannotBeRenamed) {
  ASSERT_GE(lookup_layer_index("WALLS"), 1);
  // The list: 0, WALLS. WALLS to its own name, then to DOORS; layer 0 selected.
  EXPECT_EQ(run(kLayerDialogRun, "set layers 1\nset name WALLS\npress rename\nset name DOORS\npress rename\n"
                                 "set layers 0\npress rename\npress accept\n"),
            1);
  ASSERT_EQ(g_seen.size(), 8u);
  EXPECT_EQ(g_seen[3].error, message(2));
  EXPECT_TRUE(g_seen[1].rename_enabled);
  EXPECT_FALSE(g_seen[7].rename_enabled);
  EXPECT_EQ(indexOf("WALLS"), -1);
  EXPECT_GE(indexOf("DOORS"), 1);
  EXPECT_EQ(indexOf("0"), 0);
}

TEST_F(LayerDialogTest, TheCurrentLayerTurnedOffIsToldInTheDialogAndWhenApplied) {
  g_expert_level = 0;
  EXPECT_EQ(run(kLayerDialogRun, "set layers 0\npress off\npress accept\n"), 1);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[2].error, message(9));
  ASSERT_TRUE(get_layer_record(0));
  EXPECT_LT(g_layer_record.colour, 0);
  EXPECT_TRUE(has(printed_text(), message(45))) << printed_text();

  // At expert level 1 the applied change says nothing; turning it on again.
  printed_text().clear();
  g_expert_level = 1;
  EXPECT_EQ(run(kLayerDialogRun, "set layers 0\npress off\npress accept\n"), 1);
  EXPECT_FALSE(has(printed_text(), message(45))) << printed_text();
}

TEST_F(LayerDialogTest, AnOffLayerSetCurrentIsTurnedOnAndCancelChangesNothing) {
  const int walls = lookup_layer_index("WALLS");
  ASSERT_GE(walls, 1);
  ASSERT_TRUE(get_layer_record(walls));
  g_layer_record.colour = -3;
  ASSERT_EQ(put_layer_record(walls), StatusOk);
  EXPECT_EQ(run(kLayerDialogRun, "set layers 1\npress set_current\npress cancel\n"), 0);
  EXPECT_EQ(g_current_layer, 0);
  ASSERT_TRUE(get_layer_record(walls));
  EXPECT_EQ(g_layer_record.colour, -3);

  g_seen.clear();
  EXPECT_EQ(run(kLayerDialogRun, "set layers 1\npress set_current\npress accept\n"), 1);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[2].error, message(51));
  EXPECT_EQ(g_seen[2].current, "WALLS");
  EXPECT_EQ(g_current_layer, walls);
  ASSERT_TRUE(get_layer_record(walls));
  EXPECT_EQ(g_layer_record.colour, 3);
}

TEST_F(LayerDialogTest, AFilterThatPassesNothingSaysSoAndDefaultsLeaveTheFilterOff) {
  EXPECT_EQ(run(kLayerDialogRun, "press filters\nset on_state 2\npress reset\npress accept\n"
                                 "press filters\nset name_pattern ZZZ\npress accept\npress accept\n"),
            1);
  // The main dialog's events: filters, filters, accept (the others go to the filter dialog).
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].lines.size(), 1u);
  EXPECT_EQ(g_seen[1].filter_on, "0");  // the filter set to its defaults stays off
  EXPECT_EQ(g_seen[1].lines.size(), 1u);
  EXPECT_EQ(g_seen[2].filter_on, "1");
  EXPECT_TRUE(g_seen[2].lines.empty());
  EXPECT_EQ(g_seen[2].error, message(52));
  // The filter is kept for the next run.
  g_seen.clear();
  EXPECT_EQ(run(kLayerDialogRun, "press cancel\n"), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(g_seen[0].lines.empty());
}

TEST_F(LayerDialogTest, ThePendingCopyOfThePropertiesDialogSurvivesACancelAndIsAppliedLater) {
  char name[kCoreNameSize] = "";
  int16_t colour = 0;
  int bad = 0;
  ASSERT_EQ(dialog_script_from_text("set name P\npress new\nset layers 1\npress set_current\npress accept\n", &bad), 1);
  EXPECT_EQ(layer_dialog(kLayerDialogFromProperties, name, &colour), 1);
  EXPECT_STREQ(name, "P");
  EXPECT_EQ(colour, 7);
  EXPECT_EQ(indexOf("P"), -1);  // nothing applied yet
  g_seen.clear();
  EXPECT_EQ(run(kLayerDialogFromProperties, "press cancel\n"), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].lines.size(), 2u);  // the pending copy was shown
  EXPECT_EQ(layer_dialog(kLayerDialogApplyPending, nullptr, nullptr), 0);
  const int p = indexOf("P");
  EXPECT_GE(p, 1);
  EXPECT_EQ(g_current_layer, p);
  // The copy is gone: another apply changes nothing; dropping with none is harmless.
  EXPECT_EQ(layer_dialog(kLayerDialogDropPending, nullptr, nullptr), 0);
}

// The filter's state choices name both states and either one, in the order of their values; the
// value chosen shows when the filter dialog opens again.
std::vector<std::vector<std::string>> g_choices;
std::vector<std::string> g_choice_values;
void observe_filter(TileDialog* dialog, const TileEvent& event) {
  observe(dialog, event);
  if (std::string(dialog_name(dialog)) != kLayerFilterDialogName) return;
  g_choices.clear();
  g_choice_values.clear();
  for (const char* key : {"on_state", "frozen_state", "locked_state", "viewport_state", "new_state"}) {
    g_choices.push_back(dialog_list_items(dialog, key));
    g_choice_values.push_back(tile_text(dialog, key));
  }
}

TEST_F(LayerDialogTest, TheFilterChoicesNameTheirStates) {
  set_tile_event_observer(observe_filter);
  EXPECT_EQ(run(kLayerDialogRun, "press filters\nset frozen_state 2\npress accept\npress filters\npress cancel\n"
                                 "press cancel\n"),
            0);
  const std::vector<std::vector<std::string>> expected = {{"Both", "On", "Off"},
                                                          {"Both", "Frozen", "Thawed"},
                                                          {"Both", "Locked", "Unlocked"},
                                                          {"Both", "Frozen here", "Thawed here"},
                                                          {"Both", "Frozen in new viewports", "Thawed in new viewports"}};
  EXPECT_EQ(g_choices, expected);
  EXPECT_EQ(g_choice_values, (std::vector<std::string>{"0", "2", "0", "0", "0"}));
}

}  // namespace
}  // namespace tracery
