#include "dialogs/image_menu_dialog.h"

#include <string>
#include <vector>

#include "dialogs/dialog_manager.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

struct Item {
  std::string label, library, image;
};
std::vector<Item> g_items;
std::vector<std::string> g_drawn;
// No test item has the number -5, so finding it after a run shows that choose was not called.
int g_chosen = -5;

// Item numbers from the dialog start at 1: item 2 is g_items[1].
const Item& item(int i) { return g_items[static_cast<size_t>(i - 1)]; }
// An empty field reaches the dialog as null, which is how a test item says it has no label,
// library or image.
const char* nonempty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

ImageMenuSource fake_source() {
  ImageMenuSource s;
  s.title = [] { return "Doors and windows of the office plan"; };
  s.item_count = [] { return static_cast<int>(g_items.size()); };
  s.item_label = [](int i) { return nonempty(item(i).label); };
  s.item_library = [](int i) { return nonempty(item(i).library); };
  s.item_image = [](int i) { return nonempty(item(i).image); };
  // Returning the item number unchanged lets a test compare the dialog's result with the item
  // chosen.
  s.choose = [](int chosen) { return g_chosen = chosen; };
  return s;
}

// Draws one line for each snapshot, except the one named "broken".
int draw_snapshot(const char* name, int x, int y, int width, int height, int) {
  // Returns before the name is recorded, so a failed snapshot never appears in g_drawn.
  if (std::string(name) == "broken") return 0;
  g_drawn.push_back(name);
  dialog_image_line(x, y, x + width - 1, y + height - 1, 3);
  return 1;
}

// What the dialog showed before each event.
std::vector<ImageMenuView> g_views;
void look(TileDialog*, const TileEvent&) { g_views.push_back(image_menu_view()); }

class ImageMenuDialogTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_items.clear();
    g_drawn.clear();
    g_views.clear();
    g_chosen = -5;
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    set_image_menu_source(fake_source());
    set_snapshot_drawer(SnapshotDrawer{draw_snapshot, nullptr});
    set_tile_event_observer(look);
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    TraceryTest::TearDown();
  }
  // Names count from 0 but choices from 1, so choosing item 2 picks "img1".
  static void items(int count) {
    for (int i = 0; i < count; ++i) g_items.push_back({"item " + std::to_string(i), "", "img" + std::to_string(i)});
  }
  static int run(const char* events) {
    int bad = 0;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void; the dialog
    // therefore runs even after a script error.
    EXPECT_EQ(dialog_script_from_text(events, &bad), 1) << bad;
    return image_menu_dialog();
  }
};

TEST_F(ImageMenuDialogTest, AcceptGivesTheChoiceCancelGivesZeroAndNoMenuCannotOpen) {
  items(3);
  // The library name becomes part of the entry, "doors(img1)", and the drawer receives that same
  // text.
  g_items[1].library = "doors";
  EXPECT_EQ(run("press icon2\npress accept\n"), 2);
  EXPECT_EQ(g_chosen, 2);
  ASSERT_EQ(g_views.size(), 2u);
  EXPECT_EQ(g_views[0].entries, (std::vector<std::string>{"img0", "doors(img1)", "img2"}));
  EXPECT_EQ(g_views[0].page_size, kImageMenuMostTiles);
  EXPECT_EQ(g_views[1].highlighted_tile, 2);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"img0", "doors(img1)", "img2"}));
  // The first run left 2 here; without the reset the cancelled run could not show that choose
  // stayed uncalled.
  g_chosen = -5;
  EXPECT_EQ(run("press icon1\npress cancel\n"), 0);
  EXPECT_EQ(g_chosen, -5);
  set_image_menu_source(ImageMenuSource{});
  EXPECT_EQ(run("press accept\n"), -1);
}

// A definition with four image tiles pages by four; the tiles past the last entry are disabled,
// as are the paging buttons at the ends.
TEST_F(ImageMenuDialogTest, AShortDefinitionPagesByItsTiles) {
  DefinitionSet* set = definition_set_new(25, 0, "small");
  ASSERT_NE(set, nullptr);
  // Pushed over the base definitions, so the dialog opens with these four image tiles until the
  // set is popped.
  definition_set_push(set);
  const char kSmall[] =
      "dialog image_menu\n tile title text\n tile labels list\n tile icon1 image_button\n tile icon2 image_button\n"
      " tile icon3 image_button\n tile icon4 image_button\n tile previous button\n tile next button\n"
      " tile accept button\n tile cancel button\n tile error error\nend\n";
  ASSERT_EQ(dialog_load_definition_text(kSmall, sizeof kSmall - 1, "small"), 1);
  items(10);
  // Static, so the lambda can reach it without a capture; it outlives the test body and is
  // therefore cleared first.
  static std::vector<std::string> enabled;
  enabled.clear();
  set_tile_event_observer([](TileDialog* dialog, const TileEvent& event) {
    look(dialog, event);
    std::string on;
    // One digit a tile, in key order: "1101" means only previous is disabled.
    for (const char* key : {"icon3", "icon4", "previous", "next"}) on += dialog_tile_enabled(dialog, key) ? "1" : "0";
    enabled.push_back(on);
  });
  // Ten entries by four start pages at 0, 4 and 8; the third next has nowhere to go and stays at
  // 8, then previous returns to 4.
  EXPECT_EQ(run("press next\npress next\npress next\npress previous\npress cancel\n"), 0);
  definition_set_pop();
  ASSERT_EQ(g_views.size(), 5u);
  const int firsts[] = {0, 4, 8, 8, 4};
  const int lasts[] = {3, 7, 9, 9, 7};
  for (size_t i = 0; i < g_views.size(); ++i) {
    EXPECT_EQ(g_views[i].page_size, 4);
    EXPECT_EQ(g_views[i].page_first, firsts[i]) << i;
    EXPECT_EQ(g_views[i].page_last, lasts[i]) << i;
  }
  // icon3, icon4, previous, next: the last page uses two tiles and cannot go on.
  EXPECT_EQ(enabled, (std::vector<std::string>{"1101", "1111", "0010", "0010", "1111"}));
}

// An entry whose image name begins with a blank is listed but has no tile, and choosing it in
// the list leaves the highlight off; an item with neither label nor image ends the menu.
TEST_F(ImageMenuDialogTest, EntriesWithoutImagesAreListedButNeverHighlighted) {
  // The fourth item has neither label nor image, so the menu holds three entries although
  // item_count gives 5.
  g_items = {{"Door", "", "door"}, {"Gap", "", " gap"}, {"", "", "window"}, {"", "", ""}, {"Never", "", "never"}};
  g_items[2].label = std::string(kImageMenuHiddenLabelPrefix) + "x";
  // List positions count from 0 and results from 1, so position 2 returns 3.
  EXPECT_EQ(run("set labels 0\nset labels 1\nset labels 2\npress accept\n"), 3);
  ASSERT_EQ(g_views.size(), 4u);
  EXPECT_EQ(g_views[0].entries, (std::vector<std::string>{"door", " gap", "window"}));
  EXPECT_EQ(g_views[0].page_first, 0);
  EXPECT_EQ(g_views[0].page_last, 2);
  EXPECT_EQ(g_views[1].highlighted_tile, 1);  // the door
  EXPECT_EQ(g_views[2].highlighted_tile, 0);  // the gap: no image
  EXPECT_EQ(g_views[2].selected, 1);
  EXPECT_EQ(g_views[3].highlighted_tile, 2);  // the window, on the second tile
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"door", "window"}));
}

TEST_F(ImageMenuDialogTest, PagingAwayAndBackRestoresTheHighlightAndTheListTurnsPages) {
  items(30);
  // Position 27 lies on the page starting at 24, so its tile is 27 - 24 + 1 = 4 and the result is
  // 28.
  EXPECT_EQ(run("press icon2\npress next\npress previous\nset labels 27\npress accept\n"), 28);
  ASSERT_EQ(g_views.size(), 5u);
  EXPECT_EQ(g_views[1].highlighted_tile, 2);
  EXPECT_EQ(g_views[2].highlighted_tile, 0);  // on the second page
  EXPECT_EQ(g_views[2].page_first, 24);
  EXPECT_EQ(g_views[3].highlighted_tile, 2);  // back on the first
  EXPECT_EQ(g_views[4].page_first, 24);       // the list's choice turned the page
  EXPECT_EQ(g_views[4].highlighted_tile, 4);
}

TEST_F(ImageMenuDialogTest, ASnapshotThatCannotBeShownLeavesItsTileTellingSo) {
  g_items = {{"A", "", "a"}, {"B", "", "broken"}, {"C", "", "c"}};
  // Replaces the fixture's observer, so no views are stored here; the checks run inside the
  // callback while the tiles can still be read.
  set_tile_event_observer([](TileDialog* dialog, const TileEvent&) {
    char text[64] = "";
    dialog_get_text(dialog, "icon2", text, sizeof text);
    EXPECT_EQ(std::string(text), lookup_message(kImageMenuMessageGroup, 2));
    // The line drawn by draw_snapshot is what makes the steps of these two tiles non-empty.
    EXPECT_FALSE(dialog_image_steps(dialog, "icon1").empty());
    EXPECT_FALSE(dialog_image_steps(dialog, "icon3").empty());
    EXPECT_TRUE(dialog_tile_enabled(dialog, "icon3"));
    EXPECT_FALSE(dialog_tile_enabled(dialog, "icon4"));
    EXPECT_FALSE(dialog_tile_enabled(dialog, "next"));
  });
  EXPECT_EQ(run("press cancel\n"), 0);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace tracery
