/*
 * Runs dialogs that are defined in text and operated by scripts instead of a user. Each test
 * starts with a fresh definition set pushed onto the stack; definitions have to be loaded into it
 * before a dialog can be made by name, and a script has to be set before a modal run can do
 * anything. Tile actions reach a callback that notes them in a shared list, and the tests compare
 * that list, the tiles' contents and the error counters with what they expect.
 */
#include "platform/dialog_tiles.h"

#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Dialog two has no error tile on purpose, because a test counts such dialogs. The doubled
// backslash puts a backslash and an n into the text, which the loader turns into a line break.
const char kDefinitions[] =
    "# test dialogs\n"
    "dialog one title=\"First dialog\"\n"
    "  tile name edit value=\"start value\" error_text=\"Type a name:\\n\"\n"
    "  tile go button label=OK\n"
    "  tile items list\n"
    "  tile picture image width=30 height=12\n"
    "  tile error error\n"
    "end\n"
    "dialog two\n"
    "  tile go button\n"
    "end\n";

class DialogTilesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    set_ = definition_set_new(25, 0, "test");
    definition_set_push(set_);
  }
  DefinitionSet* set_ = nullptr;
};

// Global because the callback is a plain function with nowhere else to put its results. It keeps
// its content between runs, so a test clears it first.
std::vector<std::string> g_actions;
void record_action(TileActionPacket* packet) {
  g_actions.push_back(std::string(tile_key(packet->tile)) + "=" + packet->value);
}

TEST_F(DialogTilesTest, DefinitionsLoadTilesWithTheirAttributes) {
  // The length leaves out the array's terminating zero, since a zero byte within the text counts
  // as damage.
  ASSERT_EQ(dialog_load_definition_text(kDefinitions, sizeof kDefinitions - 1, "test.dlg"), 1);
  TileDialog* dialog = dialog_new("one", nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  char text[64];
  ASSERT_TRUE(dialog_get_text(dialog, "name", text, sizeof text));
  EXPECT_STREQ(text, "start value");
  EXPECT_STREQ(dialog_get_attribute(dialog, "name", "error_text"), "Type a name:\n");
  EXPECT_STREQ(dialog_get_attribute(dialog, "go", "label"), "OK");
  EXPECT_EQ(dialog_get_attribute(dialog, "go", "missing"), nullptr);
  EXPECT_FALSE(dialog_get_text(dialog, "nothing", text, sizeof text));
  int w = 0, h = 0;
  ASSERT_TRUE(dialog_tile_size(dialog, "picture", &w, &h));
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 12);
  // Text copies are bounded.
  ASSERT_TRUE(dialog_get_text(dialog, "name", text, 6));
  EXPECT_STREQ(text, "start");
  EXPECT_EQ(dialog_new("three", nullptr, 0), nullptr);
  // Starting from -1 shows that the check wrote all three counters, including the one that must be
  // 0.
  int counters[3] = {-1, -1, -1};
  char problem[128];
  EXPECT_EQ(dialog_check_definitions(nullptr, nullptr, problem, sizeof problem, counters), 0);
  EXPECT_EQ(counters[0], 0);
  EXPECT_EQ(counters[1], 1);  // dialog two has no error tile
  EXPECT_EQ(counters[2], 2);
  // A later definition of a name replaces the earlier one.
  const char redefined[] = "dialog two\n tile other button\nend\n";
  ASSERT_EQ(dialog_load_definition_text(redefined, sizeof redefined - 1, "more.dlg"), 1);
  TileDialog* two = dialog_new("two", nullptr, 0);
  EXPECT_FALSE(dialog_get_text(two, "go", text, sizeof text));
  EXPECT_TRUE(dialog_get_text(two, "other", text, sizeof text));
}

TEST_F(DialogTilesTest, DamagedDefinitionsLoadNothingAndAreCounted) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text has one kind of damage. The last one needs its length of 27 spelled out, because a
  // string built from the bare literal would end at the zero byte.
  const Case cases[] = {
      {"an unclosed quote", "dialog a\n tile x edit value=\"open\nend\n"},
      {"a tile outside a dialog", "tile x edit\n"},
      {"an unknown tile kind", "dialog a\n tile x dial\nend\n"},
      {"a dialog without its end", "dialog a\n tile x edit\n"},
      {"an end without a dialog", "end\n"},
      {"an unknown statement", "dialog a\n widget x\nend\n"},
      {"a dialog inside a dialog", "dialog a\ndialog b\nend\nend\n"},
      {"an attribute without '='", "dialog a\n tile x edit value\nend\n"},
      {"a zero byte", std::string("dialog a\n tile x e\0dit\nend\n", 27)},
  };
  for (const Case& c : cases) {
    // A set of its own for each case keeps errors and dialogs of the previous case out of the
    // counters.
    DefinitionSet* set = definition_set_new(25, 0, c.name);
    definition_set_push(set);
    EXPECT_EQ(dialog_load_definition_text(c.text.data(), c.text.size(), "bad.dlg"), 0) << c.name;
    int counters[3] = {0, 0, 0};
    char problem[128] = "";
    EXPECT_NE(dialog_check_definitions(set, nullptr, problem, sizeof problem, counters), 0) << c.name;
    EXPECT_GE(counters[0], 1) << c.name;
    EXPECT_NE(std::string(problem).find("bad.dlg: line"), std::string::npos) << c.name << ": " << problem;
    EXPECT_EQ(dialog_new("a", nullptr, 0), nullptr) << c.name;
    // Popped before it is freed, so that the stack does not keep a pointer to a freed set.
    definition_set_pop();
    definition_set_free(set);
  }
  EXPECT_EQ(dialog_load_definitions(tempPath("missing.dlg").c_str()), 0);
  std::string path = writeTempFile("good.dlg", kDefinitions);
  EXPECT_EQ(dialog_load_definitions(path.c_str()), 1);
}

TEST_F(DialogTilesTest, ScriptsDriveTheModalRun) {
  ASSERT_EQ(dialog_load_definition_text(kDefinitions, sizeof kDefinitions - 1, "test.dlg"), 1);
  g_actions.clear();
  TileDialog* dialog = dialog_new("one", record_action, 0);
  EXPECT_EQ(dialog_run_modal(dialog), 0);  // no script: it cannot be shown
  EXPECT_FALSE(dialogs_available());
  int bad = -1;
  // The set line keeps the second space before "two words" but loses the one at the end. The
  // unknown tile is passed over, the picture's press is not reported because its action is not
  // enabled, and end closes the dialog with "press go" still unread, so one step remains.
  ASSERT_TRUE(dialog_script_from_text("# a comment\nset name  two words \npress go\nset missing x\npress picture\nend\npress go\n", &bad));
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(dialog_run_modal(dialog), 1);
  // The image tile's action reaches the default callback only once enabled.
  EXPECT_EQ(g_actions, (std::vector<std::string>{"name= two words", "go="}));
  EXPECT_EQ(dialog_script_remaining(), 1u);
  // A disabled tile cannot be reached; the script running out closes the dialog.
  g_actions.clear();
  // The two tiles swap roles for the second run: go is pressed without effect, while picture now
  // reports its press with an empty value.
  dialog_set_mode(dialog, "go", kTileDisable);
  dialog_enable_tile_action(dialog, "picture");
  ASSERT_TRUE(dialog_script_from_text("press go\npress picture\n", &bad));
  EXPECT_EQ(dialog_run_modal(dialog), 1);
  EXPECT_EQ(g_actions, (std::vector<std::string>{"picture="}));
  EXPECT_FALSE(dialog_tile_enabled(dialog, "go"));
  dialog_set_mode(dialog, "name", kTileFocus);
  EXPECT_STREQ(dialog_focus_key(dialog), "name");

  for (const char* script : {"jump name\n", "press\n", "press a b\n", "end now\n", "set\n"}) {
    // Reset before each script, so that a 1 can only come from this call.
    bad = 0;
    EXPECT_FALSE(dialog_script_from_text(script, &bad)) << script;
    EXPECT_EQ(bad, 1) << script;
  }
  std::string path = writeTempFile("run.scr", "press go\n\nbogus\n");
  EXPECT_FALSE(dialog_script_from_file(path.c_str(), &bad));
  EXPECT_EQ(bad, 3);
}

TEST_F(DialogTilesTest, ListsAndImagesKeepWhatWasPutIntoThem) {
  ASSERT_EQ(dialog_load_definition_text(kDefinitions, sizeof kDefinitions - 1, "test.dlg"), 1);
  TileDialog* dialog = dialog_new("one", nullptr, 0);
  // The second argument picks the operation: 3 starts a new list, 2 appends, and 1 replaces items
  // from the given index on. Replacing from index 1 with B and C turns a, b, c, d into a, B, C, d.
  dialog_list_begin(dialog, "items", 3, 0);
  for (const char* item : {"a", "b", "c"}) dialog_list_add(item);
  dialog_list_end();
  dialog_list_begin(dialog, "items", 2, 0);
  dialog_list_add("d");
  dialog_list_end();
  dialog_list_begin(dialog, "items", 1, 1);
  dialog_list_add("B");
  dialog_list_add("C");
  dialog_list_end();
  dialog_list_begin(dialog, "items", 1, 7);  // past the end: nothing changes
  dialog_list_add("x");
  dialog_list_end();
  EXPECT_EQ(dialog_list_items(dialog, "items"), (std::vector<std::string>{"a", "B", "C", "d"}));
  // Starting a new list and adding nothing to it empties the tile.
  dialog_list_begin(dialog, "items", 3, 0);
  dialog_list_end();
  EXPECT_TRUE(dialog_list_items(dialog, "items").empty());

  dialog_image_begin(dialog, "picture");
  dialog_image_line(0, 0, 5, 5, 3);
  // The fill has the tile's full size of 30 by 12, so the earlier line with colour 3 is dropped
  // and two steps remain: this fill and the line after it.
  dialog_image_fill(0, 0, 30, 12, 4);  // covers the tile: what was drawn is gone
  dialog_image_line(1, 1, 2, 2, 5);
  dialog_image_end();
  dialog_image_line(9, 9, 9, 9, 9);  // outside a bracket: nowhere
  std::vector<ImageStep> steps = dialog_image_steps(dialog, "picture");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].kind, 'F');
  EXPECT_EQ(steps[0].colour, 4);
  EXPECT_EQ(steps[1].kind, 'L');
  EXPECT_EQ(steps[1].colour, 5);
}

}  // namespace
}  // namespace tracery
