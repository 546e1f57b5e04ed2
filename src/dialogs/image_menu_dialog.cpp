/*
 * Runs a modal dialog that shows the items of a menu source as a list beside a page of image
 * tiles. Filling the dialog turns the items into entry names, and a page is a range of those
 * entries that have an image, drawn through the installed snapshot drawer. A choice in the list or
 * on a tile ends in choose_position, which turns to the right page and moves the highlight; the
 * two buttons turn pages without changing the choice. The callbacks share g_menu, which is cleared
 * before and after a run. The source and the drawer stay installed between runs.
 */
#include "dialogs/image_menu_dialog.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/dialog_manager.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kMsgNoImage = 2;
// The longest entry name and title kept.
constexpr size_t kEntryNameMax = 283;
constexpr size_t kTitleMax = 40;
// Tile keys.
constexpr const char kImagePrefix[] = "icon";
constexpr const char kListTile[] = "labels";
constexpr const char kTitleTile[] = "title";
constexpr const char kNextTile[] = "next";
constexpr const char kPreviousTile[] = "previous";
// The texts around a library's entry name: library(entry).
constexpr const char kLibraryOpen[] = "(";
constexpr const char kLibraryClose[] = ")";

ImageMenuSource g_source;
SnapshotDrawer g_drawer;

// Both ends are positions in the entries and belong to the page; -1 means that there is no page.
// Entries without an image may lie between them, so last - first + 1 can be more than the number
// of tiles used.
struct Page {
  int first = -1;
  int last = -1;
  bool operator==(const Page&) const = default;
};

// selected is a position in the entries, while highlight is a tile number. The highlight is
// visible only while offset is 0; on other pages the tile is remembered so that it can be lit
// again when the drafter comes back.
struct ImageMenuState {
  std::vector<std::string> entries;
  int page_size = 0;
  Page page;
  int selected = -1;
  int highlight = -1;  // the tile (0 up) that carries the highlight
  int offset = 0;      // pages turned away from the page of the highlight
  // The first tile that show_page disabled on a short page, or -1; the next call enables the tiles
  // from here on before it draws.
  int disabled_from = -1;
  TileDialog* dialog = nullptr;
};
ImageMenuState g_menu;

// Tiles count from 0 in the code and from 1 in their keys: tile 0 is "icon1".
std::string image_key(int tile) { return kImagePrefix + std::to_string(tile + 1); }

bool has_image(int position) {
  const std::string& entry = g_menu.entries[static_cast<size_t>(position)];
  return !entry.empty() && entry[0] != ' ';
}

// The next (previous) entry with an image after (before) the position; -1 when there is none.
int next_entry(int position) {
  for (int p = position + 1; p < static_cast<int>(g_menu.entries.size()); ++p)
    if (has_image(p)) return p;
  return -1;
}
int previous_entry(int position) {
  for (int p = position - 1; p >= 0; --p)
    if (has_image(p)) return p;
  return -1;
}

// Changes the page only when an entry with an image follows it. The new page takes up to page_size
// such entries: with 10 of them and 4 tiles the pages hold 4, 4 and 2.
bool page_forward(Page* page) {
  const int first = next_entry(page->last);
  if (first < 0) return false;
  page->first = page->last = first;
  for (int i = 1; i < g_menu.page_size; ++i) {
    const int n = next_entry(page->last);
    if (n < 0) break;
    page->last = n;
  }
  return true;
}

// Collects entries backwards from the one before the page, so last is fixed first and first moves
// down. Going back from a short last page gives the full page before it again.
bool page_back(Page* page) {
  const int last = previous_entry(page->first);
  if (last < 0) return false;
  page->first = page->last = last;
  for (int i = 1; i < g_menu.page_size; ++i) {
    const int p = previous_entry(page->first);
    if (p < 0) break;
    page->first = p;
  }
  return true;
}

// This mode flips the highlight, so a second call on the same tile takes it off. Callers must
// therefore know whether it is lit, which is what offset and highlight tell them.
void toggle_highlight(TileDialog* dialog, int tile) { dialog_set_mode(dialog, image_key(tile).c_str(), kTileToggleHighlight); }

void close_snapshots() {
  if (g_drawer.close_library) g_drawer.close_library();
}

// Draws g_menu.page, which the caller has set. It reads offset as it was for the page being left,
// so callers change offset afterwards, or clear highlight first as choose_position does.
void show_page(TileDialog* dialog) {
  if (g_menu.offset == 0 && g_menu.highlight >= 0) toggle_highlight(dialog, g_menu.highlight);
  if (g_menu.disabled_from >= 0)
    for (int t = g_menu.disabled_from; t < g_menu.page_size; ++t) dialog_set_mode(dialog, image_key(t).c_str(), kTileEnable);
  g_menu.disabled_from = -1;
  for (int t = 0; t < g_menu.page_size; ++t) fill_tile_with_color(dialog, image_key(t).c_str(), -2, 0);
  int tile = 0;
  if (g_menu.page.first >= 0) {
    // p walks the entries with an image while tile counts the places filled; next_entry gives -1
    // at the end, which also stops the loop.
    for (int p = g_menu.page.first; p >= 0 && p <= g_menu.page.last && tile < g_menu.page_size; p = next_entry(p), ++tile) {
      const std::string key = image_key(tile);
      int width = 0, height = 0;
      dialog_tile_size(dialog, key.c_str(), &width, &height);
      dialog_image_begin(dialog, key.c_str());
      const int shown = g_drawer.show && g_drawer.show(g_menu.entries[static_cast<size_t>(p)].c_str(), 1, 1,
                                                       width - 1, height - 2, 1);
      dialog_image_end();
      // Without a drawer, or when it draws nothing, the tile carries a message as its text
      // instead.
      if (!shown) dialog_set_text(dialog, key.c_str(), lookup_message(kImageMenuMessageGroup, kMsgNoImage));
    }
  }
  const bool more = g_menu.page.last >= 0 && next_entry(g_menu.page.last) >= 0;
  const bool fewer = g_menu.page.first >= 0 && previous_entry(g_menu.page.first) >= 0;
  dialog_set_mode(dialog, kNextTile, more ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, kPreviousTile, fewer ? kTileEnable : kTileDisable);
  // The tiles left over on a short page cannot be picked, so on_image is not asked for an entry
  // beyond the page.
  if (tile < g_menu.page_size) {
    for (int t = tile; t < g_menu.page_size; ++t) dialog_set_mode(dialog, image_key(t).c_str(), kTileDisable);
    g_menu.disabled_from = tile;
  }
}

// The list's choice: the highlight moves to its image, turning pages as far as needed.
void choose_position(TileDialog* dialog, int position) {
  if (g_menu.offset == 0 && g_menu.highlight >= 0) toggle_highlight(dialog, g_menu.highlight);
  g_menu.highlight = -1;
  g_menu.selected = position;
  // The selection is already recorded here, so position -1 clears both the choice and the
  // highlight.
  if (position < 0 || position >= static_cast<int>(g_menu.entries.size()) || g_menu.page.first < 0) return;
  Page working = g_menu.page;
  // Pages are turned on a copy. An entry without an image thus stays selected, while the visible
  // page does not move and no tile is lit.
  while (position < working.first && page_back(&working)) {
  }
  while (position > working.last && page_forward(&working)) {
  }
  if (position < working.first || position > working.last || !has_image(position)) return;
  int tile = 0;
  // The tile number is the count of entries with an image between the start of the page and the
  // position: on a page of entries 4, 6 and 7, position 7 is tile 2.
  for (int p = working.first; p != position && p >= 0; p = next_entry(p)) ++tile;
  // highlight is -1 by now, so show_page does not flip the tile that was put out above.
  if (!(working == g_menu.page)) {
    g_menu.page = working;
    g_menu.offset = 0;
    show_page(dialog);
    close_snapshots();
  }
  toggle_highlight(dialog, tile);
  g_menu.highlight = tile;
  g_menu.offset = 0;
}

void on_list(TileActionPacket* packet) {
  choose_position(packet->dialog, packet->value && *packet->value ? std::atoi(packet->value) : -1);
}

void on_image(TileActionPacket* packet) {
  const char* key = static_cast<const char*>(packet->client_data);
  if (!key) key = tile_key(packet->tile);
  // The number behind the prefix is the tile counted from 1, so "icon3" takes two steps from the
  // first entry of the page.
  const int n = std::atoi(key + std::strlen(kImagePrefix));
  int position = g_menu.page.first;
  for (int i = 1; i < n && position >= 0; ++i) position = next_entry(position);
  if (position < 0) return;
  dialog_set_text(packet->dialog, kListTile, std::to_string(position).c_str());
  choose_position(packet->dialog, position);
}

void turn_page(TileDialog* dialog, bool forward) {
  Page working = g_menu.page;
  if (!(forward ? page_forward(&working) : page_back(&working))) return;
  g_menu.page = working;
  // offset must still hold its old value here: leaving the highlighted page, 0 makes show_page put
  // the highlight out. After the update, a return to 0 lights it again.
  show_page(dialog);
  close_snapshots();
  g_menu.offset += forward ? 1 : -1;
  dialog_set_mode(dialog, forward ? kNextTile : kPreviousTile, kTileFocus);
  if (g_menu.offset == 0 && g_menu.highlight >= 0) toggle_highlight(dialog, g_menu.highlight);
}

void on_next(TileActionPacket* packet) { turn_page(packet->dialog, true); }
void on_previous(TileActionPacket* packet) { turn_page(packet->dialog, false); }

std::string cut(const char* text, size_t limit) {
  std::string s = text ? text : "";
  return s.size() > limit ? s.substr(0, limit) : s;
}

void fill_image_menu(TileDialog* dialog) {
  const int count = g_source.item_count ? g_source.item_count() : 0;
  dialog_list_begin(dialog, kListTile, 3, 0);
  for (int i = 1; i <= count; ++i) {
    const char* label = g_source.item_label ? g_source.item_label(i) : nullptr;
    const char* image = g_source.item_image ? g_source.item_image(i) : nullptr;
    std::string shown;
    if (label && *label && std::strncmp(label, kImageMenuHiddenLabelPrefix, std::strlen(kImageMenuHiddenLabelPrefix)) != 0)
      shown = label;
    else if (image)
      shown = cut(image, kEntryNameMax);
    // An item with neither a label nor an image name ends the menu, even when the source counts
    // more items. List positions and entries therefore stay in step.
    if (shown.empty()) break;
    dialog_list_add(shown.c_str());
    std::string entry;
    const char* library = g_source.item_library ? g_source.item_library(i) : nullptr;
    if (library && *library) entry = std::string(library) + kLibraryOpen;
    entry += image ? image : "";
    // The name is cut before the closing bracket is added, so a long "library(entry" still gets
    // its bracket and can be one character longer than the limit.
    entry = cut(entry.c_str(), kEntryNameMax);
    if (entry.find('(') != std::string::npos) entry += kLibraryClose;
    g_menu.entries.push_back(entry);
  }
  dialog_list_end();
  // The first page is built like page_forward, but starts from the first entry with an image; it
  // stays at -1 when there is none.
  g_menu.page.first = g_menu.page.last = next_entry(-1);
  for (int i = 1; i < g_menu.page_size && g_menu.page.last >= 0; ++i) {
    const int n = next_entry(g_menu.page.last);
    if (n < 0) break;
    g_menu.page.last = n;
  }
  show_page(dialog);
  close_snapshots();
}

}  // namespace

ImageMenuSource set_image_menu_source(const ImageMenuSource& source) {
  const ImageMenuSource previous = g_source;
  g_source = source;
  return previous;
}

SnapshotDrawer set_snapshot_drawer(const SnapshotDrawer& drawer) {
  const SnapshotDrawer previous = g_drawer;
  g_drawer = drawer;
  return previous;
}

int draw_snapshot_in_image(const char* name, int x, int y, int width, int height) {
  return g_drawer.show && name && *name ? g_drawer.show(name, x, y, width, height, 1) : 0;
}

int image_menu_dialog() {
  if (!g_source.item_count) return -1;
  std::vector<std::string> keys;
  // The keys are handed to the tiles as client data below, so this vector must keep its strings in
  // place until run_dialog returns.
  for (int t = 0; t < kImageMenuMostTiles; ++t) keys.push_back(image_key(t));
  const TilePair pairs[] = {{kListTile, on_list}, {kNextTile, on_next}, {kPreviousTile, on_previous}, {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(kImageMenuDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!dialog) return -1;
  g_menu = ImageMenuState{};
  g_menu.dialog = dialog;
  // The image tiles the definition has, in order: their number is the page size.
  for (const std::string& key : keys) {
    char probe[2];
    // Reading the text serves as a test for the tile. Counting stops at the first key that is
    // missing, so the tiles must be numbered without a gap.
    if (!dialog_get_text(dialog, key.c_str(), probe, sizeof probe)) break;
    dialog_set_callback(dialog, key.c_str(), on_image);
    dialog_set_client_data(dialog, key.c_str(), const_cast<char*>(key.c_str()));
    ++g_menu.page_size;
  }
  const std::string title = dialogs_available() && g_source.title ? cut(g_source.title(), kTitleMax) : std::string();
  fill_image_menu(dialog);
  dialog_set_text(dialog, kTitleTile, title.c_str());
  const int status = run_dialog(dialog);
  const int selected = g_menu.selected;
  // The state is cleared before choose runs, so nothing of this run is left if choose opens the
  // dialog again.
  g_menu = ImageMenuState{};
  if (status != kDialogAccepted) return 0;
  // Accepting without a selection gives item 0, as selected is -1 then.
  return g_source.choose ? g_source.choose(selected + 1) : selected + 1;
}

ImageMenuView image_menu_view() {
  ImageMenuView view;
  view.entries = g_menu.entries;
  view.page_first = g_menu.page.first;
  view.page_last = g_menu.page.last;
  view.selected = g_menu.selected;
  // The tile is reported only while its page is in view, matching what the drafter sees.
  view.highlighted_tile = g_menu.highlight >= 0 && g_menu.offset == 0 ? g_menu.highlight + 1 : 0;
  view.page_size = g_menu.page_size;
  return view;
}

void reset_image_menu_dialog_state() {
  g_menu = ImageMenuState{};
  g_source = ImageMenuSource{};
  g_drawer = SnapshotDrawer{};
}
TR_REGISTER_STATE_RESET(reset_image_menu_dialog_state, kResetRankProgram)

}  // namespace tracery
