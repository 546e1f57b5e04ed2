#pragma once
// The dialog tile library: definition sets read from dialog definition files, dialogs made by
// name, tiles named by key texts with their values, modes, attributes, lists and images, and the
// modal run. A dialog runs from a script of tile events (set a value, press a tile, end) when
// one is set by a test or read from a script file; otherwise it is shown in the program's X11
// window as a child window and worked with keyboard and mouse (Tab and Shift+Tab move the
// focus, Enter accepts, ESC cancels). With neither, the library reports that it cannot show
// dialogs (the run answers 0), and callers take their command-line paths.
//
// Definition files hold one statement a line ('#' starts a comment):
//   dialog NAME [title="..."]
//   tile KEY KIND [value="..."] [label="..."] [error_text="..."] [width=N] [height=N] ...
//   end
// KIND is one of button, edit, toggle, radio, list, popup, image, image_button, text, error,
// slider (a radio tile turned on turns off the other radio tiles of its group=NAME; a slider
// holds a whole number from min_value= to max_value=, stepped by small_increment= and
// big_increment=, its value kept in that range also when a script sets it). Values
// with blanks are written in double quotes (\" and \\ inside them). In the window, tiles stand
// top to bottom; consecutive tiles with the same row=NAME stand side by side. width= and
// height= count character cells, for images and image buttons pixels (their drawing size).
//
// Script files hold one event a line: "set KEY TEXT" (the text typed into the tile, then its
// action), "press KEY" (the tile's action with its value), "end" (the dialog closed from
// outside). '#' starts a comment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracery {

struct TileDialog;
struct Tile;
struct DefinitionSet;

// What every tile callback receives.
struct TileActionPacket {
  TileDialog* dialog;
  Tile* tile;
  const char* value;
  void* client_data;
  int detail1;
  int detail2;
  int detail3;
};
using TileCallback = void (*)(TileActionPacket* packet);

DefinitionSet* definition_set_new(int size_hint, int reserved, const char* name);
void definition_set_push(DefinitionSet* set);
void definition_set_pop();
void definition_set_free(DefinitionSet* set);
// Loads a definition file into the current set; 1 on success. A damaged file loads nothing.
int dialog_load_definitions(const char* path);
// The same from text held in memory (the reader of the files).
int dialog_load_definition_text(const char* text, size_t size, const char* source_name);
// Problem counts of the set (0: the current one) or of one dialog of it: counters[0] errors,
// counters[1] warnings, counters[2] dialogs checked. The first problem's text goes to the
// buffer. Non-zero when there is any error.
int dialog_check_definitions(DefinitionSet* set, const char* name, char* text, size_t text_size,
                             int* counters);

TileDialog* dialog_new(const char* name, TileCallback default_callback, int flags);
TileDialog* dialog_new_at(const char* name, TileCallback default_callback, int flags, int x, int y);
void dialog_set_callback(TileDialog* dialog, const char* key, TileCallback callback);
void dialog_set_client_data(TileDialog* dialog, const char* key, void* value);
void dialog_enable_tile_action(TileDialog* dialog, const char* key);
// Runs the dialog until it is closed: 1 when it was shown, 0 when it could not be shown.
int dialog_run_modal(TileDialog* dialog);
void dialog_close(TileDialog* dialog);
void dialog_close_at(TileDialog* dialog, int* x, int* y);
// Frees a dialog that is not running (the dialog manager frees each dialog it opened).
void dialog_free(TileDialog* dialog);
void dialog_library_shutdown();
// Called as the library ends, before it frees its dialogs and sets (null: none).
using DialogLibraryShutdownObserver = void (*)();
void set_dialog_library_shutdown_observer(DialogLibraryShutdownObserver observer);

void dialog_set_text(TileDialog* dialog, const char* key, const char* text);
// Copies at most size - 1 characters and the end; non-zero when the tile exists.
int dialog_get_text(TileDialog* dialog, const char* key, char* buffer, size_t size);
constexpr int kTileEnable = 0;
constexpr int kTileDisable = 1;
constexpr int kTileFocus = 2;
constexpr int kTileSelectText = 3;
constexpr int kTileToggleHighlight = 4;
void dialog_set_mode(TileDialog* dialog, const char* key, int mode);
const char* dialog_get_attribute(TileDialog* dialog, const char* key, const char* attribute);
const char* dialog_tile_attribute(Tile* tile, const char* attribute);
// Lists: operation 3 a new list, 2 append, 1 replace the item at the index.
void dialog_list_begin(TileDialog* dialog, const char* key, int operation, int index);
void dialog_list_add(const char* text);
void dialog_list_end();
int dialog_tile_size(TileDialog* dialog, const char* key, int* width, int* height);
void dialog_image_begin(TileDialog* dialog, const char* key);
void dialog_image_line(int x1, int y1, int x2, int y2, int colour);
void dialog_image_fill(int x, int y, int width, int height, int colour);
void dialog_image_end();

// ---- Inspection (the manager's helpers and tests) ----------------------------------------

const char* tile_key(const Tile* tile);
const char* dialog_name(const TileDialog* dialog);
// The key of the tile that has the focus ("" when none).
const char* dialog_focus_key(const TileDialog* dialog);
int dialog_tile_enabled(TileDialog* dialog, const char* key);
int dialog_is_running(const TileDialog* dialog);
std::vector<std::string> dialog_list_items(TileDialog* dialog, const char* key);
// One drawing step of an image tile: 'L' line (a, b, c, d = x1, y1, x2, y2) or 'F' fill
// (x, y, width, height).
struct ImageStep {
  char kind;
  int a, b, c, d;
  int colour;
};
std::vector<ImageStep> dialog_image_steps(TileDialog* dialog, const char* key);

// ---- The window form ----------------------------------------------------------------------

class RasterSurface;
// The dialog laid out and drawn as the window shows it (null for no dialog).
const RasterSurface* dialog_render(TileDialog* dialog);
// A tile's box and the dialog's size in the window's pixels; non-zero when they exist.
int dialog_tile_rect(TileDialog* dialog, const char* key, int* x, int* y, int* width, int* height);
int dialog_layout_size(TileDialog* dialog, int* width, int* height);
// What a key (a code as the window's key callback gives it, with its UTF-8 text) and a click
// of the first button at a position of the dialog do.
void dialog_view_key(TileDialog* dialog, int code, int modifiers, const char* text);
void dialog_view_press(TileDialog* dialog, int x, int y);
// The pointer moved with the first button held, and that button let go: a slider's thumb taken
// by the press follows it.
void dialog_view_drag(TileDialog* dialog, int x, int y);
void dialog_view_release(TileDialog* dialog, int x, int y);

// ---- Scripts ------------------------------------------------------------------------------

struct TileEvent {
  enum Kind { Set, Press, End } kind;
  std::string key;
  std::string text;
};
// Replaces the script; dialogs can be shown while it is set (also after it ran out: a dialog
// with no event left is closed from outside).
void dialog_set_script(const std::vector<TileEvent>& events);
// Reads a script text; 1 when every line was an event. A bad line is refused with its number in
// *bad_line and nothing is set.
int dialog_script_from_text(const char* text, int* bad_line);
int dialog_script_from_file(const char* path, int* bad_line);
void dialog_clear_script();
// Non-zero while dialogs can be shown: a script is set, or the program's window is open.
int dialogs_available();
// Events not yet used.
size_t dialog_script_remaining();
// Called before each event with the dialog it goes to (tests look at the dialog there).
using TileEventObserver = void (*)(TileDialog* dialog, const TileEvent& event);
TileEventObserver set_tile_event_observer(TileEventObserver observer);

void reset_dialog_tiles_state();

}  // namespace tracery
