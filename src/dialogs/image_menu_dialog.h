#pragma once
// The image menu dialog: the items of an image menu as a list of labels beside up to 24 image
// tiles, each showing the screen snapshot of an item, a page of images at a time. The drafter
// picks an item by its image or its label and turns the pages with two buttons; the highlight
// follows the chosen item across pages.
//
// The snapshot reader draws the images (the program installs it as the drawer below).
//
// Provisional: the menu layer that holds image menus is not there yet; it reaches this dialog
// through the menu source below, and without one the dialog does not open.
#include <string>
#include <vector>

namespace tracery {

inline constexpr const char kImageMenuDialogName[] = "image_menu";
inline constexpr int kImageMenuMessageGroup = 105;
inline constexpr int kImageMenuMostTiles = 24;
// An entry whose image name begins with a blank is listed without an image tile.
// A label that begins with this prefix is not shown; the image name is listed instead.
inline constexpr const char kImageMenuHiddenLabelPrefix[] = "!nolabel";

// The items of the current image menu, numbered from 1; null texts for none.
struct ImageMenuSource {
  const char* (*title)() = nullptr;
  int (*item_count)() = nullptr;
  const char* (*item_label)(int item) = nullptr;
  const char* (*item_library)(int item) = nullptr;
  const char* (*item_image)(int item) = nullptr;
  // Takes the chosen item (position + 1) and gives the dialog's result.
  int (*choose)(int item) = nullptr;
};
ImageMenuSource set_image_menu_source(const ImageMenuSource& source);

// Draws the snapshot of the name ("library(entry)" or a file) into the image being drawn, in
// the rectangle given: non-zero when it was drawn. close_library ends a library left open.
struct SnapshotDrawer {
  int (*show)(const char* name, int x, int y, int width, int height, int mode) = nullptr;
  void (*close_library)() = nullptr;
};
SnapshotDrawer set_snapshot_drawer(const SnapshotDrawer& drawer);

// Runs the dialog: choose's result for an accepted choice, 0 for any other end, -1 when the
// dialog does not open.
int image_menu_dialog();

// What the running dialog shows (for tests looking at it): the entries, the first and last
// entry of the page, the selection and the tile that carries the highlight (1 up, 0 none).
struct ImageMenuView {
  std::vector<std::string> entries;
  int page_first = -1;
  int page_last = -1;
  int selected = -1;
  int highlighted_tile = 0;
  int page_size = 0;
};
ImageMenuView image_menu_view();

void reset_image_menu_dialog_state();

}  // namespace tracery
