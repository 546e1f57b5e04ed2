#include <string>
#include <vector>

#include "platform/dialog_tiles.h"
#include "platform/raster_font.h"
#include "platform/raster_surface.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The window form of the tile library, worked without a display: the same layout, drawing,
// keys and clicks the child window gets.
const char kDefinitions[] =
    "dialog form title=\"Form\"\n"
    "  tile name edit label=\"Name:\" width=10 value=\"abc\"\n"
    "  tile off button label=\"Off\" disabled=1 row=middle\n"
    "  tile flag toggle label=\"Flag\" value=0 row=middle\n"
    "  tile items list width=8 height=3\n"
    "  tile picture image_button width=40 height=20\n"
    "  tile error error\n"
    "  tile accept button label=\"OK\" row=buttons\n"
    "  tile cancel button label=\"Cancel\" row=buttons\n"
    "end\n"
    "dialog choices\n"
    "  tile size popup label=Size width=8\n"
    "  tile metric radio label=mm group=units value=1 row=units\n"
    "  tile imperial radio label=in group=units value=0 row=units\n"
    "  tile fine radio label=Fine group=grain value=1\n"
    "  tile cancel button label=Cancel\n"
    "end\n"
    "dialog slides\n"
    "  tile pos slider label=Pos width=20 min_value=10 max_value=110 small_increment=1 big_increment=10 value=10\n"
    "  tile cancel button label=Cancel\n"
    "end\n";

struct Action {
  std::string key;
  std::string value;
  int detail1, detail2, detail3;
};
std::vector<Action> g_actions;
void record(TileActionPacket* p) {
  g_actions.push_back({tile_key(p->tile), p->value, p->detail1, p->detail2, p->detail3});
  if (std::string(tile_key(p->tile)) == "accept" || std::string(tile_key(p->tile)) == "cancel") dialog_close(p->dialog);
}

class DialogWindowTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    definition_set_push(definition_set_new(25, 0, "test"));
    ASSERT_EQ(dialog_load_definition_text(kDefinitions, sizeof kDefinitions - 1, "form.dlg"), 1);
    dialog_ = dialog_new("form", record, 0);
    ASSERT_NE(dialog_, nullptr);
    g_actions.clear();
  }
  // The centre of a tile's box.
  void press(const char* key) {
    int x, y, w, h;
    ASSERT_TRUE(dialog_tile_rect(dialog_, key, &x, &y, &w, &h)) << key;
    dialog_view_press(dialog_, x + w / 2, y + h / 2);
  }
  std::string text(const char* key) {
    char t[256] = "";
    dialog_get_text(dialog_, key, t, sizeof t);
    return t;
  }
  TileDialog* dialog_ = nullptr;
};

TEST_F(DialogWindowTest, TilesStandTopToBottomAndRowsSideBySide) {
  int nx, ny, nw, nh, ox, oy, ow, oh, fx, fy, fw, fh, ix, iy, iw, ih, ex, ey, ew, eh;
  ASSERT_TRUE(dialog_tile_rect(dialog_, "name", &nx, &ny, &nw, &nh));
  ASSERT_TRUE(dialog_tile_rect(dialog_, "off", &ox, &oy, &ow, &oh));
  ASSERT_TRUE(dialog_tile_rect(dialog_, "flag", &fx, &fy, &fw, &fh));
  ASSERT_TRUE(dialog_tile_rect(dialog_, "picture", &ix, &iy, &iw, &ih));
  ASSERT_TRUE(dialog_tile_rect(dialog_, "error", &ex, &ey, &ew, &eh));
  EXPECT_EQ(oy, fy);          // one row
  EXPECT_GT(fx, ox + ow - 1);  // side by side
  EXPECT_GT(oy, ny + nh - 1);  // below the edit box
  EXPECT_EQ(iw, 44);           // an image's pixels and its frame
  EXPECT_EQ(ih, 24);
  int w = 0, h = 0;
  ASSERT_TRUE(dialog_layout_size(dialog_, &w, &h));
  // The error line spans the dialog inside its margins.
  EXPECT_EQ(ex + ew + ex, w);
  EXPECT_GT(h, ey + eh);
  EXPECT_FALSE(dialog_tile_rect(dialog_, "nothing", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DialogWindowTest, TabMovesTheFocusOverEnabledTilesEnterAcceptsEscCancels) {
  // The first Tab goes to the first tile that can take the focus; the disabled button is skipped.
  std::vector<std::string> seen;
  for (int i = 0; i < 7; ++i) {
    dialog_view_key(dialog_, 9, 0, "");
    seen.push_back(dialog_focus_key(dialog_));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"name", "flag", "items", "picture", "accept", "cancel", "name"}));
  dialog_view_key(dialog_, 9, 1, "");
  EXPECT_STREQ(dialog_focus_key(dialog_), "cancel");
  // Enter in an edit box reports its text, then presses the accept tile.
  dialog_set_mode(dialog_, "name", kTileFocus);
  g_actions.clear();
  dialog_view_key(dialog_, 13, 0, "");
  ASSERT_EQ(g_actions.size(), 2u);
  EXPECT_EQ(g_actions[0].key, "name");
  EXPECT_EQ(g_actions[0].detail1, 1);
  EXPECT_EQ(g_actions[1].key, "accept");
  g_actions.clear();
  dialog_view_key(dialog_, 27, 0, "");
  ASSERT_EQ(g_actions.size(), 1u);
  EXPECT_EQ(g_actions[0].key, "cancel");
  // Without an enabled cancel tile ESC closes the dialog itself.
  dialog_set_mode(dialog_, "cancel", kTileDisable);
  g_actions.clear();
  dialog_view_key(dialog_, 27, 0, "");
  EXPECT_TRUE(g_actions.empty());
}

TEST_F(DialogWindowTest, EditBoxesTakeUtf8TextWithCaretAndSelection) {
  press("name");  // the caret at the click, after "abc"
  EXPECT_STREQ(dialog_focus_key(dialog_), "name");
  dialog_view_key(dialog_, 0x106, 0, "");
  dialog_view_key(dialog_, -1, 0, "\xc3\xa9");  // é
  dialog_view_key(dialog_, 'd', 0, "d");
  EXPECT_EQ(text("name"), "abc\xc3\xa9" "d");
  // Backspace takes whole characters: d, then the two bytes of é.
  dialog_view_key(dialog_, 8, 0, "");
  dialog_view_key(dialog_, 8, 0, "");
  EXPECT_EQ(text("name"), "abc");
  // Shift+Left selects; typing replaces the selection.
  dialog_view_key(dialog_, 0x103, 1, "");
  dialog_view_key(dialog_, 0x103, 1, "");
  dialog_view_key(dialog_, 'Z', 0, "Z");
  EXPECT_EQ(text("name"), "aZ");
  // Mode 3 selects the whole text of the focused box.
  dialog_set_mode(dialog_, "name", kTileSelectText);
  dialog_view_key(dialog_, 'q', 0, "q");
  EXPECT_EQ(text("name"), "q");
  // Leaving a changed box reports it once (detail 2); an unchanged one stays silent.
  g_actions.clear();
  dialog_view_key(dialog_, 9, 0, "");
  dialog_view_key(dialog_, 9, 1, "");
  dialog_view_key(dialog_, 9, 0, "");
  ASSERT_EQ(g_actions.size(), 1u);
  EXPECT_EQ(g_actions[0].key, "name");
  EXPECT_EQ(g_actions[0].value, "q");
  EXPECT_EQ(g_actions[0].detail1, 2);
  // Control characters are no text.
  dialog_set_mode(dialog_, "name", kTileFocus);
  dialog_view_key(dialog_, 1, 2, "\x01");
  EXPECT_EQ(text("name"), "q");
}

TEST_F(DialogWindowTest, ClicksWorkTogglesListsAndImageButtonsButNotDisabledTiles) {
  press("flag");
  EXPECT_EQ(text("flag"), "1");
  press("off");
  dialog_list_begin(dialog_, "items", 3, 0);
  for (const char* item : {"one", "two", "three", "four"}) dialog_list_add(item);
  dialog_list_end();
  int x, y, w, h;
  ASSERT_TRUE(dialog_tile_rect(dialog_, "items", &x, &y, &w, &h));
  dialog_view_press(dialog_, x + 5, y + 3 + 11 + 5);  // the second row
  EXPECT_EQ(text("items"), "1");
  // Down past the last row scrolls; the choice stops at the last item.
  for (int i = 0; i < 5; ++i) dialog_view_key(dialog_, 0x102, 0, "");
  EXPECT_EQ(text("items"), "3");
  ASSERT_TRUE(dialog_tile_rect(dialog_, "picture", &x, &y, &w, &h));
  dialog_view_press(dialog_, x + 2 + 7, y + 2 + 13);
  ASSERT_FALSE(g_actions.empty());
  const Action& click = g_actions.back();
  EXPECT_EQ(click.key, "picture");
  EXPECT_EQ(click.detail2, 7);
  EXPECT_EQ(click.detail3, 13);
  std::vector<std::string> keys;
  for (const Action& a : g_actions) keys.push_back(a.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"flag", "items", "items", "items", "picture"}));
}

TEST_F(DialogWindowTest, TheDrawingShowsFramesFocusModesAndImages) {
  dialog_image_begin(dialog_, "picture");
  dialog_image_fill(0, 0, 40, 20, 3);
  dialog_image_line(0, 0, 39, 0, -18);
  dialog_image_end();
  dialog_set_mode(dialog_, "picture", kTileFocus);
  const RasterSurface* s = dialog_render(dialog_);
  ASSERT_NE(s, nullptr);
  int w = 0, h = 0;
  dialog_layout_size(dialog_, &w, &h);
  EXPECT_EQ(s->width(), w);
  EXPECT_EQ(s->height(), h);
  // The dialog's frame and its title bar.
  EXPECT_EQ(s->pixel(0, 0), 251);
  EXPECT_EQ(s->pixel(w - 1, h - 1), 251);
  EXPECT_EQ(s->pixel(w / 2, 5), 5);
  int x, y, tw, th;
  ASSERT_TRUE(dialog_tile_rect(dialog_, "picture", &x, &y, &tw, &th));
  EXPECT_EQ(s->pixel(x + 2, y + 2), 251);       // the image's top line in the frame colour
  EXPECT_EQ(s->pixel(x + 10, y + 10), 3);       // its fill
  EXPECT_EQ(s->pixel(x - 2, y - 2), 0);         // the focus frame
  dialog_set_mode(dialog_, "picture", kTileToggleHighlight);
  s = dialog_render(dialog_);
  EXPECT_EQ(s->pixel(x, y + 5), 1);  // highlighted
  // A disabled button's label is drawn grey, an enabled one's black.
  auto has_colour = [&](const char* key, int colour) {
    int bx, by, bw, bh;
    dialog_tile_rect(dialog_, key, &bx, &by, &bw, &bh);
    for (int yy = by + 2; yy < by + bh - 2; ++yy)
      for (int xx = bx + 2; xx < bx + bw - 2; ++xx)
        if (s->pixel(xx, yy) == colour) return true;
    return false;
  };
  EXPECT_TRUE(has_colour("off", 252));
  EXPECT_FALSE(has_colour("off", 0));
  EXPECT_TRUE(has_colour("accept", 0));
}

TEST_F(DialogWindowTest, ARadioTileTurnsOffTheOthersOfItsGroupOnly) {
  TileDialog* d = dialog_new("choices", record, 0);
  ASSERT_NE(d, nullptr);
  auto value = [&](const char* key) {
    char t[8] = "";
    dialog_get_text(d, key, t, sizeof t);
    return std::string(t);
  };
  int x, y, w, h;
  ASSERT_TRUE(dialog_tile_rect(d, "imperial", &x, &y, &w, &h));
  dialog_view_press(d, x + 3, y + h / 2);
  EXPECT_EQ(value("imperial"), "1");
  EXPECT_EQ(value("metric"), "0");
  EXPECT_EQ(value("fine"), "1");  // another group
  // Space on the focused one, and a scripted press, do the same.
  dialog_set_mode(d, "metric", kTileFocus);
  dialog_view_key(d, ' ', 0, " ");
  EXPECT_EQ(value("metric"), "1");
  EXPECT_EQ(value("imperial"), "0");
  ASSERT_TRUE(dialog_script_from_text("press imperial\n", nullptr));
  EXPECT_EQ(dialog_run_modal(d), 1);
  EXPECT_EQ(value("imperial"), "1");
  EXPECT_EQ(value("metric"), "0");
  ASSERT_EQ(g_actions.size(), 3u);
  EXPECT_EQ(g_actions.back().key, "imperial");
}

TEST_F(DialogWindowTest, APopupOpensItsListWhichAClickOrEnterChoosesFrom) {
  TileDialog* d = dialog_new("choices", record, 0);
  ASSERT_NE(d, nullptr);
  dialog_list_begin(d, "size", 3, 0);
  for (const char* item : {"A4", "A3", "A2"}) dialog_list_add(item);
  dialog_list_end();
  dialog_set_text(d, "size", "0");
  auto value = [&] {
    char t[8] = "";
    dialog_get_text(d, "size", t, sizeof t);
    return std::string(t);
  };
  int x, y, w, h;
  ASSERT_TRUE(dialog_tile_rect(d, "size", &x, &y, &w, &h));
  dialog_view_press(d, x + w - 4, y + h / 2);
  // The open list shows below the popup, its first row marked.
  const RasterSurface* s = dialog_render(d);
  int dh = 0;
  dialog_layout_size(d, nullptr, &dh);
  EXPECT_EQ(s->pixel(x + w - 4, y + h + 3), 5);
  EXPECT_TRUE(g_actions.empty());
  // A click on its third row chooses A2, once.
  dialog_view_press(d, x + w - 4, y + h + 2 + 2 * 11 + 4);
  EXPECT_EQ(value(), "2");
  ASSERT_EQ(g_actions.size(), 1u);
  // Open again: Up marks A3, Enter chooses it; ESC only closes the list, the dialog stays.
  dialog_view_press(d, x + w - 4, y + h / 2);
  dialog_view_key(d, 0x101, 0, "");
  dialog_view_key(d, 13, 0, "");
  EXPECT_EQ(value(), "1");
  dialog_view_press(d, x + w - 4, y + h / 2);
  dialog_view_key(d, 0x102, 0, "");
  dialog_view_key(d, 27, 0, "");
  EXPECT_EQ(value(), "1");
  ASSERT_EQ(g_actions.size(), 2u);
  // A click outside the open list closes it and does nothing else.
  dialog_view_press(d, x + w - 4, y + h / 2);
  dialog_view_press(d, 1, dh - 2);
  EXPECT_EQ(value(), "1");
  EXPECT_EQ(g_actions.size(), 2u);
  dialog_view_key(d, 27, 0, "");  // the list is closed: ESC reaches the cancel tile
  ASSERT_EQ(g_actions.size(), 3u);
  EXPECT_EQ(g_actions.back().key, "cancel");
}

TEST_F(DialogWindowTest, WithoutScriptOrWindowNoDialogIsShown) {
  EXPECT_FALSE(dialogs_available());
  EXPECT_EQ(dialog_run_modal(dialog_), 0);
  ASSERT_TRUE(dialog_script_from_text("press accept\n", nullptr));
  EXPECT_TRUE(dialogs_available());
  EXPECT_EQ(dialog_run_modal(dialog_), 1);
}

// A slider: its arrows step it, its track pages it, its thumb follows a drag (reported with
// detail 3 on the way and 1 when let go), the keys step and page it, and its value keeps to its
// range also when a script sets it.
TEST_F(DialogWindowTest, ASliderStepsPagesAndFollowsADragOfItsThumb) {
  TileDialog* d = dialog_new("slides", record, 0);
  ASSERT_NE(d, nullptr);
  int x, y, w, h;
  ASSERT_TRUE(dialog_tile_rect(d, "pos", &x, &y, &w, &h));
  const int cy = y + h / 2, track_x = x + 4 * kTextCellWidth + h, track_end = x + w - h;
  auto value = [&]() {
    char t[32] = "";
    dialog_get_text(d, "pos", t, sizeof t);
    return std::string(t);
  };
  dialog_view_press(d, x + w - 2, cy);  // the right arrow
  EXPECT_EQ(value(), "11");
  dialog_view_press(d, x + 4 * kTextCellWidth + 2, cy);  // the left arrow
  dialog_view_press(d, x + 4 * kTextCellWidth + 2, cy);  // at the start already: no report
  EXPECT_EQ(value(), "10");
  dialog_view_press(d, track_end - 2, cy);  // the track after the thumb: a page
  EXPECT_EQ(value(), "20");
  ASSERT_GE(g_actions.size(), 3u);
  for (const Action& a : g_actions) EXPECT_EQ(a.detail1, 1);
  // Back at the start, the thumb stands at the track's start: taken there and dragged past the end.
  dialog_view_key(d, 0x105, 0, "");
  EXPECT_EQ(value(), "10");
  const RasterSurface* at_start = dialog_render(d);
  ASSERT_NE(at_start, nullptr);
  const std::uint8_t thumb_colour = at_start->pixel(track_x, cy);
  g_actions.clear();
  dialog_view_press(d, track_x + 2, cy);
  EXPECT_TRUE(g_actions.empty());
  dialog_view_drag(d, (track_x + track_end) / 2, cy);
  dialog_view_drag(d, track_end + 200, cy);
  dialog_view_release(d, track_end + 200, cy);
  ASSERT_EQ(g_actions.size(), 3u);
  EXPECT_EQ(g_actions[0].detail1, 3);
  EXPECT_GT(std::stoi(g_actions[0].value), 40);
  EXPECT_LT(std::stoi(g_actions[0].value), 80);
  EXPECT_EQ(g_actions[1].value, "110");
  EXPECT_EQ(g_actions[1].detail1, 3);
  EXPECT_EQ(g_actions[2].value, "110");
  EXPECT_EQ(g_actions[2].detail1, 1);
  // The thumb is drawn at the end now.
  const RasterSurface* at_end = dialog_render(d);
  EXPECT_NE(at_end->pixel(track_x, cy), thumb_colour);
  EXPECT_EQ(at_end->pixel(track_end - 1, cy), thumb_colour);
  // A move without a held thumb does nothing; the keys step and page.
  g_actions.clear();
  dialog_view_drag(d, track_x, cy);
  EXPECT_TRUE(g_actions.empty());
  const struct {
    int code;
    const char* value;
  } kKeys[] = {{0x103, "109"}, {0x107, "99"}, {0x108, "109"}, {0x108, "110"}, {0x105, "10"}, {0x102, "11"}, {0x106, "110"}};
  for (const auto& k : kKeys) {
    dialog_view_key(d, k.code, 0, "");
    EXPECT_EQ(value(), k.value) << k.code;
  }
  // A script's values are kept in the range.
  int bad = 0;
  ASSERT_EQ(dialog_script_from_text("set pos 5000\nset pos -3\nset pos 42\npress cancel\n", &bad), 1);
  g_actions.clear();
  EXPECT_EQ(dialog_run_modal(d), 1);
  ASSERT_EQ(g_actions.size(), 4u);
  EXPECT_EQ(g_actions[0].value, "110");
  EXPECT_EQ(g_actions[1].value, "10");
  EXPECT_EQ(g_actions[2].value, "42");
  dialog_clear_script();
  dialog_free(d);
}

}  // namespace
}  // namespace tracery
