// The plot configuration dialog on scripted runs: what OK keeps and stores and Cancel leaves,
// the shown values and the checks of the main dialog, the pen assignments, the paper sizes, the
// rotation and origin, the window, the device choice, the optimisation levels and the driver's
// questions in the generated dialog.
#include "output/plot_dialog.h"
#include "output/plot_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "core/current_entity.h"
#include "dialogs/dialog_manager.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "output/device_slot_config.h"
#include "output/hidden_line_stage.h"
#include "output/plot_settings_console.h"
#include "platform/dialog_tiles.h"
#include "platform/shell.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

// What the event observer saw of each dialog before an event: the tiles' texts and states.
struct Seen {
  std::string dialog;
  std::string event_key;
  // A tile the dialog does not have gets no entry here, so at() on its key throws instead of
  // giving an empty text.
  std::map<std::string, std::string> texts;
  std::map<std::string, int> enabled;
  // One list per snapshot, whichever list the dialog shows; the key of the list tile is not kept.
  std::vector<std::string> list;
};
// Grows by one snapshot per observed event. Tests that read front(), or count over one run, clear
// it first so that snapshots of an earlier run do not answer for the later one.
std::vector<Seen> g_seen;
// Only these tiles are copied into a snapshot. A test that reads the text or state of another tile
// has to add its key here first.
const char* const kWatched[] = {"pen_width", "size_label", "error", "area_extents", "area_limits", "area_window",
                                "area_plotted", "pen_number", "pen_style", "colour_label", "level1", "level2",
                                "level3", "level4", "level5", "level6", "row1", "row2", "row3", "prompt",
                                "answer", "driver", "origin_x", "window_x1", "window_x2", "paper_text",
                                "device", "message", "warning_count", "area_text", "preview"};
// Because the snapshot comes before the event is handled, the effect of an event shows only in the
// next snapshot. An error raised by one script line is therefore looked up at the line after it.
void observe(TileDialog* dialog, const TileEvent& event) {
  Seen s;
  s.dialog = dialog_name(dialog);
  s.event_key = event.key;
  for (const char* key : kWatched) {
    char text[256] = "";
    if (dialog_get_text(dialog, key, text, sizeof text)) {
      s.texts[key] = text;
      s.enabled[key] = dialog_tile_enabled(dialog, key);
    }
  }
  // A list that is absent or empty leaves s.list alone; if several were filled, the last in this
  // order would stay.
  for (const char* list : {"pen_list", "paper_list", "device_list", "warnings"}) {
    std::vector<std::string> items = dialog_list_items(dialog, list);
    if (!items.empty()) s.list = items;
  }
  g_seen.push_back(s);
}

// Expected texts are looked up by number, so the tests follow the message table and do not repeat
// its wording.
std::string message(int id) { return lookup_message(kPlotDialogGroup, id); }

// Each test queues a script of dialog events, runs the dialog and then judges two things: the
// PlotDevice and stored configuration it leaves, and the snapshots that observe() put in g_seen.
// Answers for the command line are queued apart from the script, through answers().
class PlotDialogTest : public testing::DrawingTest {
 protected:
  // The configuration directory is moved to the test's own temporary one before anything is
  // stored, so that configurations made by one test do not reach another. The dialogs must start
  // before a script can run.
  void SetUp() override {
    DrawingTest::SetUp();
    set_configuration_directory(tempDir().c_str());
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    g_seen.clear();
    set_tile_event_observer(observe);
  }
  // The observer goes first so that closing the dialogs adds no snapshots. Script lines a test
  // left unused are cleared here too, and the base fixture is taken down last.
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    set_configuration_directory(nullptr);
    DrawingTest::TearDown();
  }
  // Only queues the events; they are played when a dialog runs. The assertion ends this helper
  // alone, so the test goes on after a script that cannot be read, with the failure recorded.
  static void script(const std::string& text) {
    int bad = 0;
    ASSERT_EQ(dialog_script_from_text(text.c_str(), &bad), 1) << bad;
  }
  // Output configurations made through the console dialogue: each a driver number and a name.
  static void configure(std::initializer_list<std::pair<const char*, const char*>> configs) {
    // All answers are queued before the single call that consumes them: eleven for each
    // configuration, then the 0 that ends the dialogue. Two configurations make 23. If the
    // dialogue asked one question more or less, every later answer would go to the wrong question.
    for (const auto& [driver, name] : configs) {
      answers({"1", driver, name, ""});
      for (int i = 0; i < 7; ++i) answers({""});  // the plot parameters kept (no single pen width)
    }
    answers({"0"});
    ASSERT_EQ(configure_output_devices(), 1) << printed_text();
  }
  // The device is loaded again after the script is queued, so edits made to its parameters
  // beforehand would not last. Tests that prepare parameters, such as AStyleOfZeroIsAccepted, call
  // script and plot_configuration_dialog themselves.
  static int run(const std::string& events, PlotDevice* device) {
    script(events);
    load_plot_device(device);
    return plot_configuration_dialog(0, device);
  }
  // The raw bytes of one stored item, so that two readings can be compared whole, without naming
  // the fields.
  static std::vector<std::uint8_t> stored(int id, size_t size) {
    std::vector<std::uint8_t> bytes(size);
    config_get(id, bytes.data(), size);
    return bytes;
  }
  // The last view of the named dialog before an event for the key (or any event).
  static const Seen* last_seen(const char* dialog, const char* key = nullptr) {
    // Searches from the newest snapshot back and gives null when none matches. The pointer goes
    // into g_seen, so it must not be used after another run or a clear, either of which can move
    // or destroy the snapshots.
    for (auto it = g_seen.rbegin(); it != g_seen.rend(); ++it)
      if (it->dialog == dialog && (!key || it->event_key == key)) return &*it;
    return nullptr;
  }
};

// The bytes stored for the slot are taken before the cancelled run and compared after it, which
// also catches a change in a field the test does not name.
TEST_F(PlotDialogTest, OkKeepsAndStoresTheSettingsAndCancelLeavesEverything) {
  configure({{"1", "office"}, {"2", "metric"}});
  load_output_devices();
  g_output_device_slot = 0;  // the office device, in inches
  store_output_devices();
  const int slot = g_output_device_slot;
  // The two items are numbered differently: the settings by the slot alone, the parameter block by
  // the slot plus kFirstOutputSlot.
  const auto settings = stored(kConfigFirstOutputId + slot, kPlotSettingsSize);
  const auto block = stored(kConfigFirstParameterId + slot + kFirstOutputSlot, kDeviceParameterBlockSize);

  // Cancel after changes: nothing kept, stored or switched.
  PlotDevice device;
  // The first accept closes the device list with the other device chosen; the cancel then ends the
  // main dialog. So even a device switch already confirmed in the inner dialog has to be undone.
  EXPECT_EQ(run("set pen_width 0.7\npress area_limits\npress device_list\nset device_list 0\npress accept\npress cancel\n",
                &device),
            kPlotDialogCancelled);
  EXPECT_EQ(g_output_device_slot, slot);
  EXPECT_EQ(stored(kConfigFirstOutputId + slot, kPlotSettingsSize), settings);
  EXPECT_EQ(stored(kConfigFirstParameterId + slot + kFirstOutputSlot, kDeviceParameterBlockSize), block);
  // Loaded again so that the width checked is the stored one, not whatever the cancelled run left
  // in the device.
  load_plot_device(&device);
  EXPECT_NE(device.c.settings.pen_width, 0.7);

  // OK: the device gets the settings, and the store holds them when read again from the file.
  EXPECT_EQ(run("set pen_width 0.7\npress area_limits\npress accept\n", &device), kPlotDialogAccepted);
  EXPECT_DOUBLE_EQ(device.c.settings.pen_width, 0.7);
  EXPECT_EQ(device.c.settings.area_kind, 'L');
  // Drops what is held in memory before the second load. Without these two calls the load could be
  // answered from memory, and the test would pass even if OK had written nothing.
  discard_configuration_changes();
  reset_device_slot_state();
  PlotDevice again;
  load_plot_device(&again);
  EXPECT_EQ(again.config, slot);
  EXPECT_DOUBLE_EQ(again.c.settings.pen_width, 0.7);
  EXPECT_EQ(again.c.settings.area_kind, 'L');
}

TEST_F(PlotDialogTest, ThePreviewButtonShowsThePaperWithItsWarningsOrPlotsTheFullPreview) {
  configure({{"1", "office"}});
  PlotDevice device;
  // The first accept closes the preview dialog, the second ends the main one.
  EXPECT_EQ(run("press preview\npress accept\npress accept\n", &device), kPlotDialogAccepted);
  const Seen* main = last_seen("plot");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->enabled.at("preview"), 1);
  // Asked for with the accept event, the preview dialog's last snapshot is the one taken when it
  // was complete and about to close.
  const Seen* preview = last_seen("plot_preview", "accept");
  ASSERT_NE(preview, nullptr);
  // The count counts the listed warnings.
  EXPECT_EQ(preview->texts.at("warning_count"), "Warnings: " + std::to_string(preview->list.size()));
  EXPECT_NE(preview->texts.at("paper_text").find("Paper: "), std::string::npos);
  EXPECT_NE(preview->texts.at("area_text").find("Plotted area: "), std::string::npos);
  // The full preview plots the drawing once.
  const int plots = preview_plot_count();
  // With preview_full chosen the same button plots the drawing and opens no dialog, so one accept
  // is enough here.
  EXPECT_EQ(run("press preview_full\npress preview\npress accept\n", &device), kPlotDialogAccepted);
  EXPECT_EQ(preview_plot_count(), plots + 1);
}

TEST_F(PlotDialogTest, ABreakOfTheHiddenLinesInTheFullPreviewIsToldInTheDialog) {
  configure({{"1", "office"}});
  // A line written through the current entity record: type first, then the points, then append. It
  // gives the hidden line stage an edge at which it can notice the break.
  begin_entity(kCoreLine);
  g_current_entity.point1 = {0, 0, 0};
  g_current_entity.point2 = {10, 5, 0};
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  // Taken from message group 427, not through message(), which looks only in the dialog's own
  // group.
  const std::string cancelled = lookup_message(427, 5);
  // Broken first: a preview that was not broken keeps its picture for the same settings.
  for (bool brk : {true, false}) {
    SCOPED_TRACE(brk);
    g_seen.clear();
    printed_text().clear();
    // The user's break, asked for before the preview: a drawing of one entity is drawn without a
    // look for it, the hidden lines look at their first edge.
    if (brk) request_cancel();
    PlotDevice device;
    // The open flag and the error routine together send the message into the dialog. Both are put
    // back right after the run, before the checks, so that no failed assertion can leave them set
    // for later tests.
    set_plot_dialog_open(1);
    g_hidden_line_dialog_error = show_plot_dialog_error;  // as the program installs it
    const int r = run("set hide_lines 1\npress preview_full\npress preview\npress accept\n", &device);
    set_plot_dialog_open(0);
    g_hidden_line_dialog_error = nullptr;
    EXPECT_EQ(poll_cancel(), 0);  // the break was taken
    EXPECT_EQ(r, kPlotDialogAccepted);
    // The accept that ends the dialog comes after the preview button, so its snapshot shows the
    // error tile as the preview left it.
    const Seen* main = last_seen(kPlotDialogName, "accept");
    ASSERT_NE(main, nullptr);
    // In the error tile, not on the command line; a preview that was not broken says nothing.
    EXPECT_EQ(main->texts.at("error"), brk ? cancelled : "");
    EXPECT_EQ(printed_text().find(cancelled), std::string::npos) << printed_text();
  }
}

// Switches the units there and back to show that only the tiles' texts are converted while the
// setting stays in inches.
TEST_F(PlotDialogTest, UnitsChangeOnlyTheShownValues) {
  PlotDevice device;
  load_plot_device(&device);
  const double width = device.c.settings.pen_width;
  ASSERT_GT(width, 0.0);
  EXPECT_EQ(run("press units_mm\npress units_inches\npress units_mm\npress accept\n", &device), kPlotDialogAccepted);
  // The last units_mm event is the second one, and its snapshot was taken before the switch, so it
  // shows inches. The one at accept shows millimetres.
  const Seen* inches = last_seen(kPlotDialogName, "units_mm");
  const Seen* mm = last_seen(kPlotDialogName, "accept");
  ASSERT_TRUE(inches && mm);
  // The text of the tile is read back into a number, hence the tolerance; the stored width below
  // has to match without one.
  EXPECT_NEAR(std::stod(mm->texts.at("pen_width")), width * 25.4, 0.001);
  EXPECT_EQ(mm->texts.at("size_label"), message(58));
  EXPECT_EQ(g_seen.front().texts.at("size_label"), message(57));
  EXPECT_DOUBLE_EQ(device.c.settings.pen_width, width);
  EXPECT_EQ(device.c.settings.units, 1);
  // A pen width typed in millimetres is stored in inches.
  EXPECT_EQ(run("set pen_width 2.54\npress accept\n", &device), kPlotDialogAccepted);
  EXPECT_NEAR(device.c.settings.pen_width, 0.1, 1e-12);
}

// With an empty drawing the extents are disabled and a setting of 'E' becomes 'L' on OK. Once a
// line is drawn, the same setting is kept.
TEST_F(PlotDialogTest, ADrawingWithoutExtentsOffersItsLimits) {
  PlotDevice device;
  load_plot_device(&device);
  device.c.settings.area_kind = 'E';
  g_plot_settings.area_kind = 'E';
  EXPECT_EQ(run("press accept\n", &device), kPlotDialogAccepted);
  EXPECT_EQ(g_seen.front().enabled.at("area_extents"), 0);
  EXPECT_EQ(g_seen.front().texts.at("area_limits"), "1");
  EXPECT_EQ(device.c.settings.area_kind, 'L');
  // With something drawn, extents are offered and kept.
  line({0, 0, 0}, {10, 5, 0});
  g_seen.clear();
  // The OK before this left 'L', so 'E' is set again; otherwise the run would start from the
  // limits and would not show that extents are kept.
  g_plot_settings.area_kind = 'E';
  EXPECT_EQ(run("press accept\n", &device), kPlotDialogAccepted);
  EXPECT_EQ(g_seen.front().enabled.at("area_extents"), 1);
  EXPECT_EQ(device.c.settings.area_kind, 'E');
}

// Covers the rule twice: through the dialog, where a refused text leaves the setting alone, and on
// the reading functions directly.
TEST_F(PlotDialogTest, NumbersAreReadWholeOrRefused) {
  PlotDevice device;
  load_plot_device(&device);
  const double width = device.c.settings.pen_width;
  // All four values are refused: a trailing letter, infinity, zero and a negative scale. They do
  // not block OK, which keeps the last good values.
  EXPECT_EQ(run("set pen_width 0.5x\nset pen_width inf\nset scale_plotted 0\nset scale_plotted -2\npress accept\n", &device),
            kPlotDialogAccepted);
  EXPECT_DOUBLE_EQ(device.c.settings.pen_width, width);
  // The last scale_plotted event is the -2, and its snapshot precedes it, so the error seen here
  // is the one the 0 caused.
  EXPECT_EQ(last_seen(kPlotDialogName, "scale_plotted")->texts.at("error"), message(61));
  EXPECT_FALSE(device.c.settings.flags & kPlotScaleGiven);
  // Blanks around a number are allowed, blanks within it are not. A plain strtod would take nan
  // and 0x10 and return infinity for 1e999, so the reader has to refuse more than strtod does.
  const struct {
    const char* text;
    int ok;
    double value;
  } cases[] = {{" 1.5 ", 1, 1.5}, {"-2", 1, -2}, {"+3e1", 1, 30}, {"1.5x", 0, 0}, {"", 0, 0},
               {"nan", 0, 0},     {"1e999", 0, 0}, {"0x10", 0, 0}, {"1 2", 0, 0}};
  for (const auto& c : cases) {
    // A start value no case uses: after a refusal it must still be there, which shows that the
    // output is written only on success.
    double v = -99;
    EXPECT_EQ(read_dialog_real(c.text, &v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -99) << c.text;
  }
  int n = 0;
  EXPECT_EQ(parse_dialog_integer(" 12 ", &n), 1);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(parse_dialog_integer("1 2", &n), 0);
  EXPECT_EQ(parse_dialog_integer("x", &n), 0);
}

TEST_F(PlotDialogTest, AnExistingPlotFileIsAskedAboutAndNoKeepsTheDialogOpen) {
  const std::string path = tempDir() + "/old.plt";
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the dialog looks for it.
  std::ofstream(path) << "old";
  PlotDevice device;
  // In order: accept closes the file name dialog, accept presses OK in the main one, cancel
  // answers No, accept presses OK again and the last accept answers Yes.
  EXPECT_EQ(run("set file_toggle 1\npress file_name\nset file " + path +
                    "\npress accept\npress accept\npress cancel\npress accept\npress accept\n",
                &device),
            kPlotDialogAccepted);
  // The first OK asked and No kept the main dialog; the second asked again and Yes ended it.
  int asked = 0;
  // Snapshots with an empty key are left out, so that each question counts once, by the button
  // that answered it.
  for (const Seen& s : g_seen) asked += s.dialog == kPlotReplaceDialogName && !s.event_key.empty();
  EXPECT_EQ(asked, 2);
  const Seen* question = last_seen(kPlotReplaceDialogName);
  ASSERT_TRUE(question);
  EXPECT_NE(question->texts.at("message").find(path), std::string::npos);
  EXPECT_EQ(g_plot_file_name, path);
  EXPECT_EQ(g_file_name_set, 1);
}

// Corners typed as 8,6 and 2,1 must come back as 2,1 and 8,6, the lower left first.
TEST_F(PlotDialogTest, TheWindowIsStoredOrderedAndOneWithoutExtentIsRefused) {
  PlotDevice device;
  EXPECT_EQ(run("press window_button\nset window_x1 8\nset window_y1 6\nset window_x2 2\nset window_y2 1\n"
                "press accept\npress accept\n",
                &device),
            kPlotDialogAccepted);
  double w[4];
  plot_window(device.c.settings, w);
  EXPECT_DOUBLE_EQ(w[0], 2);
  EXPECT_DOUBLE_EQ(w[1], 1);
  EXPECT_DOUBLE_EQ(w[2], 8);
  EXPECT_DOUBLE_EQ(w[3], 6);
  EXPECT_EQ(device.c.settings.area_kind, 'W');

  g_seen.clear();
  // Both x values are 3, so the window has no width. The refused accept leaves the window dialog
  // open, which is why a cancel follows before the main dialog's accept.
  EXPECT_EQ(run("press window_button\nset window_x1 3\nset window_x2 3\npress accept\npress cancel\npress accept\n",
                &device),
            kPlotDialogAccepted);
  const Seen* after = last_seen(kPlotWindowDialogName, "cancel");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->texts.at("error"), message(5));
  // The upper x is still 8 from the first run: neither the refused values nor the cancel touched
  // the stored window.
  plot_window(device.c.settings, w);
  EXPECT_DOUBLE_EQ(w[2], 8);
}

TEST_F(PlotDialogTest, APickedWindowIsAskedWithTheDialogClosed) {
  PlotDevice device;
  // The corners are command line answers, read while the dialog is closed for the pick. The script
  // resumes when the window dialog returns, with one accept for it and one for the main dialog.
  answers({"1,1", "4,3"});
  EXPECT_EQ(run("press window_button\npress pick\npress accept\npress accept\n", &device), kPlotDialogAccepted);
  double w[4];
  plot_window(device.c.settings, w);
  EXPECT_DOUBLE_EQ(w[0], 1);
  EXPECT_DOUBLE_EQ(w[1], 1);
  EXPECT_DOUBLE_EQ(w[2], 4);
  EXPECT_DOUBLE_EQ(w[3], 3);
  EXPECT_EQ(device.c.settings.area_kind, 'W');
  // Corners of no extent are refused and the window dialog comes back empty of them.
  g_seen.clear();
  // Both corners have x 2. The refusal is printed on the command line, unlike that of typed
  // values, which goes into the error tile.
  answers({"2,2", "2,5"});
  EXPECT_EQ(run("press window_button\npress pick\npress cancel\npress accept\n", &device), kPlotDialogAccepted);
  EXPECT_NE(printed_text().find(message(5)), std::string::npos) << printed_text();
  plot_window(device.c.settings, w);
  EXPECT_DOUBLE_EQ(w[2], 4);
}

TEST_F(PlotDialogTest, NoLoadableDriverEndsTheDialogWithItsMessage) {
  configure({{"1", "office"}, {"2", "metric"}});
  load_output_devices();
  ASSERT_EQ(g_output_device_last, 1);
  // The current configuration names a driver the program does not have: the next that loads.
  g_output_devices[kFirstOutputSlot].description[0] = 'X';
  g_output_device_slot = 0;
  store_output_devices();
  PlotDevice device;
  // run() is not used, since its load would come before the dialog; here the dialog itself has to
  // pass over the first configuration.
  script("press accept\n");
  EXPECT_EQ(plot_configuration_dialog(0, &device), kPlotDialogAccepted);
  EXPECT_EQ(device.config, 1);
  char expected[256];
  // The message numbers configurations from one: device.config is 1 and the text says 2.
  std::snprintf(expected, sizeof expected, message(3).c_str(), 2);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.front().texts.at("error"), expected);
  // None loads: the dialog ends at once with its message.
  load_output_devices();
  g_output_devices[kFirstOutputSlot].description[0] = 'X';
  g_output_devices[kFirstOutputSlot + 1].description[0] = 'X';
  g_output_device_slot = 0;
  store_output_devices();
  g_seen.clear();
  // This event is never played because no dialog opens, which the empty g_seen confirms.
  script("press accept\n");
  EXPECT_EQ(plot_configuration_dialog(0, &device), kPlotDialogCancelled);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_NE(printed_text().find(message(4)), std::string::npos) << printed_text();
}

// ---- Pens ---------------------------------------------------------------------------------------

TEST_F(PlotDialogTest, PenValuesAreCheckedAndGivenToEverySelectedColour) {
  PlotDevice device;
  load_plot_device(&device);
  const int pens = device.c.parameters.pen_count;
  // Pen 3 must exist for the correction below to be accepted.
  ASSERT_GT(pens, 3);
  // Pen 0 and one above the count are refused, OK stays refused until corrected; then colours
  // 2, 3 and 4 (rows 1..3) all take pen 3.
  EXPECT_EQ(run("press pens\nset pen_list 1 2 3\nset pen_number 0\npress accept\nset pen_number " +
                    std::to_string(pens + 1) + "\nset pen_number 3\npress accept\npress accept\n",
                &device),
            kPlotDialogAccepted);
  char range[128];
  std::snprintf(range, sizeof range, message(60).c_str(), 1, pens);
  const Seen* refused = last_seen(kPlotPensDialogName, "accept");
  ASSERT_TRUE(refused);
  int refusals = 0;
  // Counts the snapshots that show the range, each one left by an earlier refusal. One alone could
  // come from the first value, so at least two are asked for.
  for (const Seen& s : g_seen) refusals += s.dialog == kPlotPensDialogName && s.texts.count("error") && s.texts.at("error") == range;
  EXPECT_GE(refusals, 2);
  for (int colour : {2, 3, 4}) EXPECT_EQ(device.c.parameters.pen_numbers[colour], 3) << colour;
  // Colour 5 was not selected and keeps its pen, so the change went to the selected rows only.
  EXPECT_EQ(device.c.parameters.pen_numbers[5], 5);
  const Seen* several = last_seen(kPlotPensDialogName, "set");
  (void)several;
  bool several_label = false;
  // While several rows are selected, the label shows a common text in place of a single colour.
  for (const Seen& s : g_seen) several_label = several_label || (s.texts.count("colour_label") && s.texts.at("colour_label") == message(59));
  EXPECT_TRUE(several_label);
}

TEST_F(PlotDialogTest, WidthsOwnedByPensFollowThePen) {
  PlotDevice device;
  load_plot_device(&device);
  // The sharing below holds only for devices whose widths belong to the pens, so the test stops if
  // the driver lacks this capability.
  ASSERT_TRUE(device.c.parameters.pen_capabilities & kPenTakesWidths);
  // Colours 5 and 9 share pen 2: the width given to colour 5 reaches colour 9 too.
  device.c.parameters.pen_numbers[5] = 2;
  device.c.parameters.pen_numbers[9] = 2;
  // The edited assignments go into the global parameters as well, so that the dialog and the
  // device start from the same pens.
  g_device_parameters = device.c.parameters;
  // List rows count from 0 and colours from 1, so row 4 is colour 5.
  script("press pens\nset pen_list 4\nset pen_weight 0.25\npress accept\npress accept\n");
  EXPECT_EQ(plot_configuration_dialog(0, &device), kPlotDialogAccepted);
  EXPECT_DOUBLE_EQ(device.c.parameters.pen_widths[5], 0.25);
  EXPECT_DOUBLE_EQ(device.c.parameters.pen_widths[9], 0.25);
  // Colour 6 has another pen and must not get the width, which shows that it spread by pen and not
  // to all colours.
  EXPECT_NE(device.c.parameters.pen_widths[6], 0.25);
  EXPECT_NE(printed_text().find("Colour 5"), std::string::npos) << printed_text();
  // A negative width is refused; a pen without per-colour values lists only its note.
  g_seen.clear();
  script("press pens\nset pen_list 4\nset pen_weight -1\npress cancel\npress accept\n");
  EXPECT_EQ(plot_configuration_dialog(0, &device), kPlotDialogAccepted);
  // The refusal of -1 shows in the snapshot of the next event, the cancel.
  EXPECT_EQ(last_seen(kPlotPensDialogName, "cancel")->texts.at("error"), message(66));
  EXPECT_DOUBLE_EQ(device.c.parameters.pen_widths[5], 0.25);
  // With no capabilities there is nothing to set for a colour, and the list shrinks to one row
  // holding message 52.
  device.c.parameters.pen_capabilities = 0;
  g_seen.clear();
  script("press pens\npress accept\npress accept\n");
  EXPECT_EQ(plot_configuration_dialog(0, &device), kPlotDialogAccepted);
  const Seen* list = last_seen(kPlotPensDialogName);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->list.size(), 1u);
  EXPECT_EQ(list->list[0], message(52));
}

TEST_F(PlotDialogTest, AStyleOfZeroIsAccepted) {
  PlotDevice device;
  load_plot_device(&device);
  // Unlike pen numbers, which start at 1, styles start at 0. Colour 1 begins with style 2, so the
  // 0 checked at the end can only come from the dialog.
  device.c.parameters.pen_capabilities = kPenTakesNumbers | kPenTakesStyles;
  device.c.parameters.max_pen_style = 4;
  device.c.parameters.pen_styles[1] = 2;
  script("press pens\nset pen_list 0\nset pen_style 0\npress accept\npress accept\n");
  EXPECT_EQ(plot_configuration_dialog(0, &device), kPlotDialogAccepted);
  EXPECT_EQ(device.c.parameters.pen_styles[1], 0);
}

// ---- Paper, origin ------------------------------------------------------------------------------

TEST_F(PlotDialogTest, PaperSizesOfferWhatFitsTheDevice) {
  PlotSettings s = default_plot_settings();
  int count = 0;
  const PaperSizeEntry* table = standard_paper_sizes(0, 0, &count);
  // There has to be a second entry to take the device size from and at least one after it to be
  // left out.
  ASSERT_GT(count, 2);
  // A device exactly as large as the second standard size: it is offered, larger ones are not.
  s.max_width = table[1].width;
  s.max_height = table[1].height;
  ASSERT_EQ(paper_size_list(s, kMaxPaperName), 1);
  std::vector<std::string> names;
  for (const PaperSizeEntry& e : g_dialog_paper_list) names.push_back(e.name);
  EXPECT_NE(std::find(names.begin(), names.end(), table[1].name), names.end());
  for (int i = 0; i < count; ++i) {
    // Both sides are compared as they stand, so equal sizes fit and a sheet that would fit only
    // when turned is not offered.
    const bool fits = table[i].width <= s.max_width && table[i].height <= s.max_height;
    EXPECT_EQ(std::find(names.begin(), names.end(), table[i].name) != names.end(), fits) << table[i].name;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), kMaxPaperName), names.end());
  // A user size needs both halves; an origin beyond the device fails the list.
  s.user_widths[2] = 5.0;
  // A width without its height adds no entry, so the list is as long as before. With the height
  // added, the size can be chosen as USER2, and its 5 by 4 become the plot size.
  paper_size_list(s, kMaxPaperName);
  EXPECT_EQ(g_dialog_paper_list.size(), names.size());
  s.user_heights[2] = 4.0;
  ASSERT_EQ(paper_size_list(s, "USER2"), 1);
  EXPECT_DOUBLE_EQ(s.plot_width, 5.0);
  EXPECT_DOUBLE_EQ(s.plot_height, 4.0);
  EXPECT_STREQ(s.paper_name, "USER2");
  // The distance from the origin counts in either direction: one unit more than the device width
  // to the left fails, while -1 is still accepted.
  s.origin_x = -(s.max_width + 1);
  EXPECT_EQ(paper_size_list(s, kMaxPaperName), 0);
  s.origin_x = -1;
  EXPECT_EQ(paper_size_list(s, kMaxPaperName), 1);
}

TEST_F(PlotDialogTest, AHalfDefinedUserSizeBlocksOk) {
  PlotDevice device;
  // The first accept is refused because USER1 has a width of 3 and no height. After the height of
  // 2 the next accept closes the paper dialog and the last one the main dialog.
  EXPECT_EQ(run("press paper\nset user_w1 3\npress accept\nset user_h1 2\npress accept\npress accept\n", &device),
            kPlotDialogAccepted);
  char text[128];
  std::snprintf(text, sizeof text, message(27).c_str(), "USER1");
  bool refused = false;
  // Looks through all snapshots, since the error may be gone again once the height has been given.
  for (const Seen& s : g_seen) refused = refused || (s.dialog == kPlotPaperDialogName && s.texts.at("error") == text);
  EXPECT_TRUE(refused);
  // Defining the size also chose it: it is now the paper's name and its 3 by 2 the plot size.
  EXPECT_STREQ(device.c.settings.paper_name, "USER1");
  EXPECT_DOUBLE_EQ(device.c.settings.plot_width, 3.0);
  EXPECT_DOUBLE_EQ(device.c.settings.plot_height, 2.0);
}

TEST_F(PlotDialogTest, AnOriginAtTheDeviceSizeIsRefused) {
  PlotDevice device;
  load_plot_device(&device);
  const double max = device.c.settings.max_width;
  // An origin equal to the width would leave no paper to plot on, so it is refused and x stays 0,
  // while the negative y and the rotation by three quarters are taken.
  EXPECT_EQ(run("press orientation\nset origin_x " + std::to_string(max) + "\nset origin_y -1\npress rotate_270\n"
                "press accept\npress accept\n",
                &device),
            kPlotDialogAccepted);
  EXPECT_DOUBLE_EQ(device.c.settings.origin_x, 0.0);
  EXPECT_DOUBLE_EQ(device.c.settings.origin_y, -1.0);
  EXPECT_EQ(plot_rotation_quarters(device.c.settings), 3);
  // Cancel puts origin and rotation back.
  EXPECT_EQ(run("press orientation\nset origin_y 2\npress rotate_90\npress cancel\npress accept\n", &device),
            kPlotDialogAccepted);
  EXPECT_DOUBLE_EQ(device.c.settings.origin_y, -1.0);
  EXPECT_EQ(plot_rotation_quarters(device.c.settings), 3);
}

// ---- Device, optimisation, questions ------------------------------------------------------------

TEST_F(PlotDialogTest, CancellingTheDeviceListRestoresTheDevice) {
  configure({{"1", "office"}, {"2", "metric"}});
  load_output_devices();
  g_output_device_slot = 0;
  store_output_devices();
  PlotDevice device;
  // The width is typed before the device list opens. Trying the other device and cancelling has to
  // bring back device 0 together with this unsaved width, not the stored one.
  EXPECT_EQ(run("set pen_width 0.3\npress device_list\nset device_list 1\npress cancel\npress accept\n", &device),
            kPlotDialogAccepted);
  EXPECT_EQ(device.config, 0);
  EXPECT_DOUBLE_EQ(device.c.settings.pen_width, 0.3);
  // Choosing the other device and OK makes it the current one.
  EXPECT_EQ(run("press device_list\nset device_list 1\npress accept\npress accept\n", &device), kPlotDialogAccepted);
  EXPECT_EQ(device.config, 1);
  EXPECT_EQ(g_output_device_slot, 1);
  // The values now shown belong to the new device, whose units are millimetres.
  EXPECT_EQ(device.c.settings.units, 1);
}

TEST_F(PlotDialogTest, OptimisationLevelsAreCumulativeUpToTheDevicesMaximum) {
  PlotDevice device;
  load_plot_device(&device);
  // Both the limit and the level are set on the device directly, so the script is run without
  // run(), which would load them again.
  device.c.settings.max_optimisation_level = 3;
  device.c.settings.optimisation_level = 3;
  script("press optimisation\nset level2 1\npress accept\npress accept\n");
  EXPECT_EQ(plot_configuration_dialog(0, &device), kPlotDialogAccepted);
  const Seen* after = last_seen(kPlotOptimisationDialogName, "accept");
  ASSERT_TRUE(after);
  // Choosing level 2 keeps 1 and clears 3. Levels 4 to 6 lie above the device's limit of 3 and are
  // disabled.
  for (int level = 1; level <= 6; ++level) {
    const std::string key = "level" + std::to_string(level);
    EXPECT_EQ(after->enabled.at(key), level <= 3 ? 1 : 0) << key;
    EXPECT_EQ(after->texts.at(key), level <= 2 ? "1" : "0") << key;
  }
  EXPECT_EQ(device.c.settings.optimisation_level, 2);
}

// Follows one question through its answers, then the empty answer and the counting mode. The
// routine's answers are judged together with the globals it sets.
TEST_F(PlotDialogTest, DriverQuestionsAreShownInAGeneratedDialog) {
  // A range of two values gives its remark; 3 is refused with the range, 2 is taken.
  script("set answer 3\npress accept\nset answer 2\npress accept\n");
  const std::string answer = driver_question_routine("Pen speed", 60, 1, 2, "1");
  EXPECT_EQ(answer, "2");
  EXPECT_EQ(g_last_answer_empty, 0);
  const Seen* first = &g_seen.front();
  EXPECT_EQ(first->dialog, kPlotQuestionDialogName);
  char remark[64];
  std::snprintf(remark, sizeof remark, message(70).c_str(), 1, 2);
  EXPECT_NE(first->texts.at("prompt").find(remark), std::string::npos) << first->texts.at("prompt");
  char range[64];
  std::snprintf(range, sizeof range, message(60).c_str(), 1, 2);
  // The second snapshot already shows the range: the 3 was refused when it was typed, before a
  // correction was made.
  EXPECT_EQ(g_seen[1].texts.at("error"), range);
  // An empty answer takes the default.
  g_seen.clear();
  script("press accept\n");
  // The default 4 is returned although the range is 5 to 9, so the default is not held to the
  // range.
  EXPECT_EQ(std::string(driver_question_routine("Pens", 60, 5, 9, "4")), "4");
  EXPECT_EQ(g_last_answer_empty, 1);
  // Counting mode only notes that questions exist.
  g_question_counting = 1;
  g_seen.clear();
  EXPECT_STREQ(driver_question_routine("Pens", 65, 1, 8, "2"), "");
  EXPECT_EQ(g_question_seen, 1);
  EXPECT_TRUE(g_seen.empty());
  g_question_counting = 0;
}

TEST_F(PlotDialogTest, LongQuestionTextsBreakAtBlanksIntoPages) {
  clear_question_collection();
  std::string text;
  for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " ";
  // What the breaking call returns is handed back to it until nothing is left, while the rows
  // collect in g_question_lines.
  std::string rest = text;
  while (!rest.empty()) rest = break_question_text(rest, 5);
  ASSERT_GT(g_question_lines.size(), 2u);
  std::string joined;
  for (const std::string& row : g_question_lines) {
    EXPECT_LE(row.size(), 50u) << row;
    EXPECT_NE(row.back(), ' ');
    // Rows end without a blank, so adding one to each must give the original text again. This
    // shows that no word was lost, doubled or split at a break.
    joined += row + " ";
  }
  EXPECT_EQ(joined, text);
  // More than a page of rows: shown in pages of twenty, the question with the last.
  clear_question_collection();
  // 45 rows make pages of 20, 20 and 5, so the last page starts with row 40.
  for (int i = 0; i < 45; ++i) add_question_row("row " + std::to_string(i));
  // Two accepts turn the pages; the third comes after the answer, because the answer tile appears
  // on the last page.
  script("press accept\npress accept\nset answer Y\npress accept\n");
  std::string answer;
  EXPECT_EQ(run_question_dialog(nullptr, "Go on?", 120, 0, 1, &answer), kDialogAccepted);
  EXPECT_EQ(answer, "Y");
  int pages = 0;
  for (const Seen& s : g_seen) pages += s.event_key == "accept";
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(g_seen.front().texts.at("row1"), "row 0");
  EXPECT_EQ(g_seen.back().texts.at("row1"), "row 40");
  EXPECT_EQ(g_seen.back().texts.count("row20"), 0u);
  // A definition text with quotes in the rows loads.
  const std::string definition = question_dialog_definition({"say \"yes\""}, "Answer", nullptr);
  int counters[3] = {};
  char problem[128];
  DefinitionSet* set = definition_set_new(4, 0, "check");
  // The set is pushed so that the loaded definitions go into it and not among the base ones. It
  // has to be popped before it is freed, or the freed set would stay current.
  definition_set_push(set);
  EXPECT_EQ(dialog_load_definition_text(definition.c_str(), definition.size(), "check"), 1);
  EXPECT_EQ(dialog_check_definitions(set, nullptr, problem, sizeof problem, counters), 0) << problem;
  definition_set_pop();
  definition_set_free(set);
}

TEST_F(PlotDialogTest, TheDefinitionsPassTheirCheck) {
  int counters[3] = {};
  char problem[256] = "";
  // SetUp loaded these definitions from base.dlg, so a mistake in that data file is reported here
  // with the checker's own text.
  EXPECT_EQ(dialog_check_definitions(g_base_definitions, kPlotDialogName, problem, sizeof problem, counters), 0) << problem;
  // Each inner dialog is checked by name, so a failure tells which one is wrong. The question
  // dialog is not listed, since its definition is generated when a question is asked.
  for (const char* name : {kPlotPensDialogName, kPlotPaperDialogName, kPlotOrientationDialogName, kPlotWindowDialogName,
                           kPlotViewsDialogName, kPlotFileDialogName, kPlotDevicesDialogName,
                           kPlotOptimisationDialogName, kPlotReplaceDialogName})
    EXPECT_EQ(dialog_check_definitions(g_base_definitions, name, problem, sizeof problem, counters), 0) << name << problem;
}

}  // namespace
}  // namespace tracery
