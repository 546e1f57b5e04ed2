/*
 * Reads plain-text dialog definitions into sets, builds live dialogs from them, and runs a dialog
 * either from a queued script or as a child window drawn into its own raster. A load parses into a
 * scratch list and reaches the top set of the stack only when the whole text is valid; creating a
 * dialog then copies the definition, so a dialog does not depend on its set afterwards. Key and
 * pointer handlers change tile values and report through fire_action, which picks the tile's own
 * callback or the dialog's default one. A modal run is a loop that ends once the closed flag is
 * set, so callbacks close a dialog by setting that flag and the memory stays until it is freed.
 * The set stack, script queue, observers and the list or image being filled are file-wide state,
 * so one list and one image can be under construction at a time.
 */
#include "platform/dialog_tiles.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/path_services.h"
#include "platform/raster_font.h"
#include "platform/raster_surface.h"
#include "platform/state_reset.h"
#include "platform/x11_window.h"

namespace tracery {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One tile statement as parsed. The kind has already passed kind_is_known, and attributes keep
// their order and any repeats; find_attribute returns the first match.
struct TileDefinition {
  std::string key;
  std::string kind;
  Attributes attributes;
};

// A parsed dialog block. Tiles may hold the same key twice here; dialog_new drops the later ones
// when it builds the live tiles.
struct DialogDefinition {
  std::string name;
  Attributes attributes;
  std::vector<TileDefinition> tiles;
};

// The counts and first_problem build up over every load into the set and are not reset, so a
// failed load still shows in dialog_check_definitions after a later good one.
struct DefinitionSet {
  std::string name;
  std::vector<DialogDefinition> dialogs;
  int errors = 0;
  int warnings = 0;
  std::string first_problem;
};

// A live tile, owned by its dialog. The value is text for every kind: "1" or "0" for toggle and
// radio, a decimal list index such as "3" for list and popup, a whole number for a slider, and the
// typed text for an edit box.
struct Tile {
  TileDialog* dialog = nullptr;
  std::string key;
  std::string kind;
  Attributes attributes;
  std::string value;
  int enabled = 1;
  int highlighted = 0;
  int text_selected = 0;
  // Lets a kind outside kind_is_active, such as text or image, reach the default callback; it also
  // makes a plain image react to clicks.
  int action_enabled = 0;
  TileCallback callback = nullptr;
  void* client_data = nullptr;
  std::vector<std::string> list;
  std::vector<ImageStep> image;
  // The window form: the tile's box in the dialog and the first list item shown.
  int x = 0, y = 0, w = 0, h = 0;
  // Kept by choose_item so that the chosen row stays visible.
  int list_top = 0;
};

// A live dialog, listed in g_dialogs from dialog_new until dialog_free or the library shutdown.
// Focus, open popup and dragged slider are held as tile keys and looked up again on each use, with
// "" for none.
struct TileDialog {
  std::string name;
  Attributes attributes;
  std::vector<Tile*> tiles;
  TileCallback default_callback = nullptr;
  int flags = 0;
  // Set for the length of a modal run; dialog_run_modal refuses a dialog that already has it set.
  int running = 0;
  // The run loops stop when this is set. It is reset at the start of a run, so the same dialog can
  // be run again.
  int closed = 0;
  // A negative x or y asks run_in_window to centre the dialog; afterwards both hold the place
  // really used.
  int x = -1;
  int y = -1;
  std::string focus;
  // The window form: the size laid out, the caret and the selection's other end in the focused
  // edit box (byte offsets), the text it had when it took the focus, and the child window.
  int width = 0, height = 0;
  // Once set, the handlers reuse the tile boxes; run_in_window lays the dialog out again at each
  // run regardless.
  int laid_out = 0;
  // With caret and anchor equal nothing is selected; otherwise the selection runs from the smaller
  // to the larger, the larger excluded. Both must lie on character starts, which previous_char and
  // next_char keep.
  size_t caret = 0, anchor = 0;
  std::string focus_text;
  // The popup whose list is open over the dialog ("" none) and the item marked in it.
  std::string open_popup;
  // An index into the popup's list. It becomes the tile's value only when chosen, so closing the
  // list otherwise leaves the value alone.
  int popup_mark = 0;
  // The slider whose thumb the pointer holds ("" none) and where on the thumb it took it.
  std::string drag;
  int drag_offset = 0;
  unsigned long window = 0;
  RasterSurface surface;
};

namespace {

// Longest definition or script file read.
constexpr size_t kMaxFileSize = 4 * 1024 * 1024;
// A kind added here also needs its place in kind_is_active, is_focusable, size_tile and draw_tile,
// since the last two treat a kind they do not name as an image.
const char* const kTileKinds[] = {"button", "edit",  "toggle",       "radio", "list",  "popup",
                                  "image",  "image_button", "text", "error", "slider"};
// The size of an image, in pixels, when its definition gives no usable width or height.
constexpr int kDefaultTileWidth = 120;
constexpr int kDefaultTileHeight = 24;

std::vector<DefinitionSet*> g_sets;        // every set made and not freed
std::vector<DefinitionSet*> g_set_stack;   // the current set is the last
std::vector<TileDialog*> g_dialogs;        // every dialog made and not freed
// Events are taken from the front, and a dialog opened from a callback draws from the same queue
// as the dialog under it.
std::deque<TileEvent> g_script;
// Kept apart from the queue because a drained script still counts as a script: the next modal run
// then closes at once instead of opening a window.
int g_script_set = 0;
TileEventObserver g_observer = nullptr;
DialogLibraryShutdownObserver g_shutdown_observer = nullptr;

// The list being filled is remembered as dialog and key, not as a tile pointer. dialog_free clears
// the dialog pointer, after which further adds find no tile and do nothing.
TileDialog* g_list_dialog = nullptr;
std::string g_list_key;
int g_list_operation = 0;
int g_list_index = 0;
TileDialog* g_image_dialog = nullptr;
std::string g_image_key;

// Frees what is left at the end of the process, while the containers above still exist.
struct LibraryCleaner {
  // Static objects of one file are destroyed in reverse order of definition, so this object must
  // stay below the containers that the shutdown walks.
  ~LibraryCleaner() { dialog_library_shutdown(); }
} g_library_cleaner;

// Names match in any case and the first match wins. The pointer leads into the attribute list and
// lives as long as that string.
const char* find_attribute(const Attributes& attributes, const char* name) {
  for (const auto& a : attributes)
    if (strcasecmp(a.first.c_str(), name) == 0) return a.second.c_str();
  return nullptr;
}

// Takes a null dialog or key and gives null, which lets the public functions pass their arguments
// straight in. An empty key finds a tile only if one was defined with an empty key.
Tile* find_tile(TileDialog* dialog, const char* key) {
  if (!dialog || !key) return nullptr;
  for (Tile* tile : dialog->tiles)
    if (tile->key == key) return tile;
  return nullptr;
}

// Kinds are compared exactly, so "Button" is not known, unlike attribute names, which match in any
// case.
int kind_is_known(const std::string& kind) {
  for (const char* k : kTileKinds)
    if (kind == k) return 1;
  return 0;
}

// Actions of these kinds reach the default callback without being enabled.
int kind_is_active(const std::string& kind) {
  return kind == "button" || kind == "edit" || kind == "toggle" || kind == "radio" || kind == "list" || kind == "popup" ||
         kind == "image_button" || kind == "slider";
}

// Splits a statement into words; quoted words keep their blanks. 0 for an unclosed quote.
int split_words(const std::string& line, std::vector<std::string>* words) {
  // Quotes may open in the middle of a word: tile n edit label="First name" gives four words, the
  // last being label=First name. A backslash is an escape only inside quotes, where \n and \t
  // become control characters and any other character stands for itself, so \" puts a quote in the
  // text. An empty pair of quotes gives an empty word.
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string word;
    int quoted = 0;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
      char c = line[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i < line.size()) {
        char e = line[i++];
        word.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
      } else {
        word.push_back(c);
      }
    }
    if (quoted) return 0;
    words->push_back(word);
  }
  return 1;
}

// Splits at the first '=', so a=b=c gives the name a and the value b=c, while a= gives an empty
// value. On failure the pairs before the bad word stay in out, so the caller must drop the result.
int parse_attributes(const std::vector<std::string>& words, size_t from, Attributes* out) {
  for (size_t i = from; i < words.size(); ++i) {
    size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) return 0;
    out->emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
  }
  return 1;
}

// Appends the file to out. A read error or a file past the limit gives 0 and leaves a partial text
// in out, so callers use the text only after a 1.
int read_small_file(const char* path, std::string* out) {
  int handle = file_open(path, O_RDONLY, 0);
  if (handle < 0) return 0;
  char chunk[4096];
  int ok = 1;
  for (;;) {
    ssize_t n = file_read(handle, chunk, sizeof chunk);
    if (n < 0) {
      ok = 0;
      break;
    }
    if (n == 0) break;
    out->append(chunk, static_cast<size_t>(n));
    // Tested after each chunk, so memory stays within one chunk of the limit; a file of exactly
    // the limit is accepted.
    if (out->size() > kMaxFileSize) {
      ok = 0;
      break;
    }
  }
  file_close(handle);
  return ok;
}

// Counts every problem but keeps just the first text, since later ones are often results of the
// first.
void note_problem(DefinitionSet* set, int error, const std::string& text) {
  if (error) ++set->errors;
  else ++set->warnings;
  if (set->first_problem.empty()) set->first_problem = text;
}

void free_dialog_memory(TileDialog* dialog) {
  for (Tile* tile : dialog->tiles) delete tile;
  delete dialog;
}

}  // namespace

// ---- Definition sets --------------------------------------------------------------------

DefinitionSet* definition_set_new(int, int, const char* name) {
  // The two numbers of the signature are ignored. The set joins g_sets but not the stack: loads
  // reach it only after definition_set_push, yet dialog_new can find its dialogs without that.
  DefinitionSet* set = new DefinitionSet;
  set->name = name ? name : "";
  g_sets.push_back(set);
  return set;
}

// The stack does not own sets. The same set may be pushed more than once, which is why
// definition_set_free removes every occurrence.
void definition_set_push(DefinitionSet* set) {
  if (set) g_set_stack.push_back(set);
}

void definition_set_pop() {
  if (!g_set_stack.empty()) g_set_stack.pop_back();
}

void definition_set_free(DefinitionSet* set) {
  if (!set) return;
  // Goes backwards so that an erase does not shift entries still to be visited.
  for (size_t i = g_set_stack.size(); i-- > 0;)
    if (g_set_stack[i] == set) g_set_stack.erase(g_set_stack.begin() + static_cast<long>(i));
  for (size_t i = 0; i < g_sets.size(); ++i)
    if (g_sets[i] == set) g_sets.erase(g_sets.begin() + static_cast<long>(i));
  delete set;
}

int dialog_load_definition_text(const char* text, size_t size, const char* source_name) {
  // Needs a current set and a text; without either nothing is noted, as there may be no set to
  // note it in.
  if (g_set_stack.empty() || !text) return 0;
  DefinitionSet* set = g_set_stack.back();
  // Finished dialogs collect here and move to the set only after the last line has parsed, so a
  // failed text adds no dialog, though its errors and warnings stay counted.
  std::vector<DialogDefinition> loaded;
  // Points at the last element of loaded. That vector grows only while this is null, because a
  // dialog inside a dialog is refused first, so the pointer cannot be left dangling by a
  // reallocation.
  DialogDefinition* open = nullptr;
  std::string source = source_name ? source_name : "";
  size_t pos = 0;
  int line_number = 0;
  int failed = 0;
  while (pos < size && !failed) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + pos, end - pos);
    // Steps over the newline. For a last line without one, pos ends at size + 1, which ends the
    // loop as well.
    pos = end + 1;
    ++line_number;
    // Words are later handled as C strings, where a zero byte would silently cut a key or value
    // short.
    if (line.find('\0') != std::string::npos) {
      note_problem(set, 1, source + ": line " + std::to_string(line_number) + ": a zero byte");
      failed = 1;
      break;
    }
    std::vector<std::string> words;
    if (!split_words(line, &words)) {
      note_problem(set, 1, source + ": line " + std::to_string(line_number) + ": an unclosed quote");
      failed = 1;
      break;
    }
    // An empty first word is possible (an empty pair of quotes); its [0] is then the terminating
    // zero, so the line goes on to be refused as an unknown statement.
    if (words.empty() || words[0][0] == '#') continue;
    const std::string where = source + ": line " + std::to_string(line_number) + ": ";
    if (words[0] == "dialog") {
      if (open || words.size() < 2) {
        note_problem(set, 1, where + (open ? "a dialog inside a dialog" : "a dialog without a name"));
        failed = 1;
        break;
      }
      loaded.push_back(DialogDefinition{words[1], {}, {}});
      open = &loaded.back();
      if (!parse_attributes(words, 2, &open->attributes)) {
        note_problem(set, 1, where + "an attribute without '='");
        failed = 1;
      }
    } else if (words[0] == "tile") {
      if (!open || words.size() < 3 || !kind_is_known(words[2])) {
        note_problem(set, 1, where + (!open ? "a tile outside a dialog" : "a tile without a known kind"));
        failed = 1;
        break;
      }
      TileDefinition tile{words[1], words[2], {}};
      if (!parse_attributes(words, 3, &tile.attributes)) {
        note_problem(set, 1, where + "an attribute without '='");
        failed = 1;
        break;
      }
      // A repeated key is a warning and not an error: both tiles are stored, and dialog_new keeps
      // the first.
      for (const TileDefinition& other : open->tiles)
        if (other.key == tile.key) note_problem(set, 0, where + "tile " + tile.key + " appears twice; the first is used");
      open->tiles.push_back(std::move(tile));
    } else if (words[0] == "end") {
      if (!open) {
        note_problem(set, 1, where + "an end without a dialog");
        failed = 1;
        break;
      }
      open = nullptr;
    } else {
      note_problem(set, 1, where + "an unknown statement");
      failed = 1;
    }
  }
  // Reached with a dialog still open when the text ends before its end statement.
  if (!failed && open) {
    note_problem(set, 1, source + ": line " + std::to_string(line_number) + ": dialog " + open->name + " has no end");
    failed = 1;
  }
  if (failed) return 0;
  for (DialogDefinition& dialog : loaded) {
    // A later definition of a name replaces the earlier one.
    for (size_t i = 0; i < set->dialogs.size(); ++i)
      if (set->dialogs[i].name == dialog.name) set->dialogs.erase(set->dialogs.begin() + static_cast<long>(i));
    // Dialogs are moved over in text order, so when one text defines a name twice the second
    // definition is the one left. This keeps names unique within a set.
    set->dialogs.push_back(std::move(dialog));
  }
  return 1;
}

int dialog_load_definitions(const char* path) {
  if (!path || g_set_stack.empty()) return 0;
  std::string text;
  if (!read_small_file(path, &text)) {
    note_problem(g_set_stack.back(), 1, std::string(path) + ": cannot be read");
    return 0;
  }
  return dialog_load_definition_text(text.data(), text.size(), path);
}

// A null set means the current one, and no set at all counts as one error. A null or empty name
// checks every dialog. The counts are worked on as copies, so repeated checks do not add up in the
// set.
int dialog_check_definitions(DefinitionSet* set, const char* name, char* text, size_t text_size, int* counters) {
  if (!set) set = g_set_stack.empty() ? nullptr : g_set_stack.back();
  int errors = set ? set->errors : 1;
  int warnings = set ? set->warnings : 0;
  int checked = 0;
  std::string first = set ? set->first_problem : std::string("no definition set");
  if (set) {
    for (const DialogDefinition& dialog : set->dialogs) {
      if (name && *name && dialog.name != name) continue;
      ++checked;
      int errors_tile = 0;
      // A dialog without an error tile earns a warning. Two such dialogs in a set with no load
      // problems give 0 errors, 2 warnings and 2 checked, and the result is 0.
      for (const TileDefinition& tile : dialog.tiles)
        if (tile.kind == "error") errors_tile = 1;
      if (!errors_tile) {
        ++warnings;
        if (first.empty()) first = "dialog " + dialog.name + " has no error tile";
      }
    }
    if (name && *name && checked == 0) {
      ++errors;
      if (first.empty()) first = std::string("no dialog named ") + name;
    }
  }
  // The caller's array must have room for three numbers: errors, warnings, dialogs checked.
  if (counters) {
    counters[0] = errors;
    counters[1] = warnings;
    counters[2] = checked;
  }
  if (text && text_size > 0) {
    // strncpy adds no terminator when the text fills the space, so the last byte is set by hand.
    std::strncpy(text, first.c_str(), text_size - 1);
    text[text_size - 1] = '\0';
  }
  return errors != 0;
}

// ---- Dialogs ------------------------------------------------------------------------------

TileDialog* dialog_new(const char* name, TileCallback default_callback, int flags) {
  // Null when the name is in no set. The dialog made here is in g_dialogs and is released by
  // dialog_free or by the shutdown.
  if (!name) return nullptr;
  const DialogDefinition* found = nullptr;
  // The current set first, then the sets below it, then any other set.
  for (size_t i = g_set_stack.size(); i-- > 0 && !found;)
    for (const DialogDefinition& d : g_set_stack[i]->dialogs)
      if (d.name == name) found = &d;
  // Sets already popped, or never pushed, are still searched, in the order they were made.
  for (size_t i = 0; i < g_sets.size() && !found; ++i)
    for (const DialogDefinition& d : g_sets[i]->dialogs)
      if (d.name == name) found = &d;
  if (!found) return nullptr;
  TileDialog* dialog = new TileDialog;
  // Name, attributes and tiles are copied, so freeing or reloading the set does not touch this
  // dialog.
  dialog->name = found->name;
  dialog->attributes = found->attributes;
  dialog->default_callback = default_callback;
  dialog->flags = flags;
  for (const TileDefinition& def : found->tiles) {
    if (find_tile(dialog, def.key.c_str())) continue;
    Tile* tile = new Tile;
    tile->dialog = dialog;
    tile->key = def.key;
    tile->kind = def.kind;
    tile->attributes = def.attributes;
    if (const char* value = find_attribute(def.attributes, "value")) tile->value = value;
    // Only the exact text "1" disables a tile; disabled=yes leaves it enabled.
    if (const char* disabled = find_attribute(def.attributes, "disabled"); disabled && std::strcmp(disabled, "1") == 0)
      tile->enabled = 0;
    dialog->tiles.push_back(tile);
  }
  g_dialogs.push_back(dialog);
  return dialog;
}

// Negative coordinates have the same effect as dialog_new: the dialog is centred when it is shown.
TileDialog* dialog_new_at(const char* name, TileCallback default_callback, int flags, int x, int y) {
  TileDialog* dialog = dialog_new(name, default_callback, flags);
  if (dialog) {
    dialog->x = x;
    dialog->y = y;
  }
  return dialog;
}

// An own callback takes the place of the default one for this tile; passing null gives the tile
// back to the default.
void dialog_set_callback(TileDialog* dialog, const char* key, TileCallback callback) {
  if (Tile* tile = find_tile(dialog, key)) tile->callback = callback;
}

void dialog_set_client_data(TileDialog* dialog, const char* key, void* value) {
  if (Tile* tile = find_tile(dialog, key)) tile->client_data = value;
}

// Needed for kinds such as text or image, whose actions the default callback does not get
// otherwise.
void dialog_enable_tile_action(TileDialog* dialog, const char* key) {
  if (Tile* tile = find_tile(dialog, key)) tile->action_enabled = 1;
}

namespace {

void fire_action(TileDialog* dialog, Tile* tile, int detail1, int detail2, int detail3) {
  // The packet points into this copy, so the value it carries is good only until the callback
  // returns.
  std::string value = tile->value;  // the callback may change the tile
  TileActionPacket packet{dialog, tile, value.c_str(), tile->client_data, detail1, detail2, detail3};
  // Exactly one callback runs at most. A tile's own callback is called whatever its kind; the
  // default one needs an active kind or action_enabled.
  if (tile->callback) tile->callback(&packet);
  else if (dialog->default_callback && (tile->action_enabled || kind_is_active(tile->kind)))
    dialog->default_callback(&packet);
}

// The plain form of an action: detail 1 with both other details 0.
void fire_action(TileDialog* dialog, Tile* tile) { fire_action(dialog, tile, 1, 0, 0); }

}  // namespace

// ---- The window form ----------------------------------------------------------------------
//
// A dialog shown in the program's window is a child window drawn from a raster of its own with
// the built-in font: the title bar, then the tiles top to bottom, tiles that name the same row
// side by side. Widths and heights of tiles are character cells, those of images pixels.

namespace {

constexpr int kCellW = kTextCellWidth;
constexpr int kCellH = kTextCellHeight;
constexpr int kMargin = 8;
constexpr int kGap = 6;
constexpr int kRowGap = 4;
constexpr int kLineH = kCellH + 6;
constexpr int kBoxH = kCellH + 8;
constexpr int kTitleH = kCellH + 7;
constexpr int kToggleBox = 11;
constexpr int kLargestAttribute = 4096;
// The longest text typed into an edit box (bytes).
constexpr size_t kMaxEditText = 1024;
// The fixed dialog colours: -15 the background, -18 frames, -2 a cleared image.
constexpr std::uint8_t kBackground = 253;
constexpr std::uint8_t kFrame = 251;
constexpr std::uint8_t kCleared = 0;
constexpr std::uint8_t kText = 0;
constexpr std::uint8_t kDisabledText = 252;
constexpr std::uint8_t kTitleBar = 5;
constexpr std::uint8_t kTitleText = 7;
constexpr std::uint8_t kFieldBackground = 7;
constexpr std::uint8_t kSelection = 5;
constexpr std::uint8_t kSelectedText = 7;
constexpr std::uint8_t kFocusFrame = 0;
constexpr std::uint8_t kHighlight = 1;
constexpr std::uint8_t kErrorText = 1;
constexpr std::uint8_t kButtonFace = 254;

std::vector<TileDialog*> g_shown;  // the dialogs shown in the window, the top one last

// Values that atoi turns into 1 to 4096 count; anything else gives the fallback. So "12" gives 12,
// while "0", "-3", "abc" and "5000" give the fallback. The upper limit keeps the size sums in the
// layout far from overflow.
int attribute_number(const Tile* tile, const char* name, int fallback) {
  const char* v = find_attribute(tile->attributes, name);
  if (!v || !*v) return fallback;
  const int n = std::atoi(v);
  return n > 0 && n <= kLargestAttribute ? n : fallback;
}

// A missing attribute and an empty one look the same to the caller.
std::string attribute_text(const Tile* tile, const char* name) {
  const char* v = find_attribute(tile->attributes, name);
  return v ? v : "";
}

int cells_of(const std::string& text) { return text_cell_count(text.data(), text.size()); }

void image_size(const Tile* tile, int* w, int* h) {
  *w = attribute_number(tile, "width", kDefaultTileWidth);
  *h = attribute_number(tile, "height", kDefaultTileHeight);
}

// The kinds that Tab stops at and a click gives the focus to. An image is not among them, even
// when it takes clicks.
int is_focusable(const Tile* tile) {
  const std::string& k = tile->kind;
  return tile->enabled && (k == "button" || k == "edit" || k == "toggle" || k == "radio" || k == "list" || k == "popup" ||
                           k == "image_button" || k == "slider");
}

// The width of the label before an edit box or a popup.
int label_width(const Tile* tile) {
  // One cell more than the label, as the gap before the box; without a label there is no gap.
  const std::string label = attribute_text(tile, "label");
  return label.empty() ? 0 : (cells_of(label) + 1) * kCellW;
}

// Byte offsets of UTF-8 characters: the start of the one before, and the end of the one at.
size_t previous_char(const std::string& s, size_t at) {
  // UTF-8 continuation bytes have the form 10xxxxxx, which the mask 0xc0 tests. For a text of one
  // two-byte character, going back from 2 skips byte 1 and lands on 0.
  if (at == 0) return 0;
  --at;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) --at;
  return at;
}
size_t next_char(const std::string& s, size_t at) {
  // Steps past the byte at the offset and its continuation bytes. At the end it returns the size,
  // so repeated calls cannot run past the text.
  if (at >= s.size()) return s.size();
  ++at;
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) ++at;
  return at;
}
// The byte offset of the character in the cell (the end when the text is shorter).
size_t offset_of_cell(const std::string& s, int cell) {
  size_t at = 0;
  for (int i = 0; i < cell && at < s.size(); ++i) at = next_char(s, at);
  return at;
}

// Sets the width and height only; layout_dialog sets the place. The fixed pixels added here must
// match what the drawing code takes off again: an edit box adds 6, and first_shown_cell and
// draw_edit subtract 6 to get the cell count back.
void size_tile(Tile* t) {
  const std::string& k = t->kind;
  const std::string label = attribute_text(t, "label");
  if (k == "text") {
    // Uses the value at layout time with at least 12 cells, leaving room for a value set later; a
    // longer one is cut at the tile's edge when drawn.
    const int shown = cells_of(label) + (label.empty() ? 0 : 1) + std::max(cells_of(t->value), 12);
    t->w = attribute_number(t, "width", shown) * kCellW + 4;
    t->h = kLineH;
  } else if (k == "error") {
    t->w = attribute_number(t, "width", 30) * kCellW + 4;
    t->h = kLineH;
  } else if (k == "button") {
    // The label with two spare cells is the least width, so width=4 with an 8-character label
    // gives 10 cells.
    t->w = std::max(attribute_number(t, "width", 0), cells_of(label) + 2) * kCellW + 8;
    t->h = kBoxH;
  } else if (k == "edit") {
    t->w = label_width(t) + attribute_number(t, "width", 20) * kCellW + 6;
    t->h = kBoxH;
  } else if (k == "toggle" || k == "radio") {
    t->w = kToggleBox + kCellW + cells_of(label) * kCellW + 4;
    t->h = kLineH;
  } else if (k == "list") {
    t->w = attribute_number(t, "width", 20) * kCellW + 6;
    t->h = attribute_number(t, "height", 5) * kCellH + 6;
  } else if (k == "popup") {
    t->w = label_width(t) + attribute_number(t, "width", 16) * kCellW + 18;
    t->h = kBoxH;
  } else if (k == "slider") {
    t->w = label_width(t) + attribute_number(t, "width", 20) * kCellW + 2 * kBoxH;
    t->h = kBoxH;
  } else {
    int w, h;
    // Two pixels on every side are left for the highlight frame; draw_image and the click code
    // both take them off.
    image_size(t, &w, &h);
    t->w = w + 4;
    t->h = h + 4;
  }
}

// ---- Sliders ----
// A slider holds a whole number from min_value to max_value (0 and 10000 unless the definition
// says), stepped by small_increment at its arrows and the arrow keys and by big_increment in
// its track and with the page keys; its thumb is dragged. Each change reports the value with
// detail 1; while the thumb is dragged, with detail 3, and once more with detail 1 on release.

struct SliderRange {
  int min, max, small, big;
};

// Stricter than attribute_number: the whole text must be a number, and zero and negative values
// are allowed. The limit of one thousand million either way keeps max - min at 2000000000 or less,
// which still fits a 32-bit int.
int slider_attribute(const Tile* t, const char* name, int fallback) {
  const char* v = find_attribute(t->attributes, name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < -1000000000L || n > 1000000000L) return fallback;
  return static_cast<int>(n);
}

SliderRange slider_range(const Tile* t) {
  SliderRange r;
  r.min = slider_attribute(t, "min_value", 0);
  r.max = slider_attribute(t, "max_value", 10000);
  // Forces a span of at least 1, since slider_geometry divides by it.
  if (r.max <= r.min) r.max = r.min + 1;
  r.small = std::max(1, slider_attribute(t, "small_increment", 1));
  // The default page step is a tenth of the span: 1000 for the default range 0 to 10000, and 1 for
  // a span under 10.
  r.big = std::max(1, slider_attribute(t, "big_increment", std::max(1, (r.max - r.min) / 10)));
  return r;
}

// Text that is not a number reads as 0 and is then pulled into the range, so an empty value on a
// slider from 5 to 20 gives 5.
int slider_value_of(const Tile* t, const std::string& text) {
  const SliderRange r = slider_range(t);
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  return static_cast<int>(std::clamp<long>(n, r.min, r.max));
}

// The slider's boxes in the dialog: its arrows at both ends, the track between them and the
// thumb in the track.
struct SliderGeometry {
  int x, y, w, h;          // the whole slider, after its label
  int track_x, track_w;
  int thumb_x, thumb_w;
};

SliderGeometry slider_geometry(const Tile* t) {
  SliderGeometry g;
  g.x = t->x + label_width(t);
  g.y = t->y;
  g.w = t->w - label_width(t);
  g.h = t->h;
  g.track_x = g.x + kBoxH;
  g.track_w = std::max(1, g.w - 2 * kBoxH);
  const SliderRange r = slider_range(t);
  const double span = static_cast<double>(r.max) - r.min;
  // The thumb takes the share of the track that a page step has in span plus step, with 8 pixels
  // as the least. A track of 110 pixels with the default range gives 110 * 1000 / 11000 = 10.
  g.thumb_w = std::clamp(static_cast<int>(g.track_w * static_cast<double>(r.big) / (span + r.big)), 8, g.track_w);
  const int v = slider_value_of(t, t->value);
  // The left side travels over track_w - thumb_w, not the whole track, so the greatest value ends
  // flush with the track. With that 110-pixel track and 10-pixel thumb, the value 5000 puts it at
  // 50.
  g.thumb_x = g.track_x + static_cast<int>((v - r.min) / span * (g.track_w - g.thumb_w) + 0.5);
  return g;
}

// The value of a thumb whose left side stands at x.
int slider_value_at(const Tile* t, int x) {
  // The inverse of the thumb placement in slider_geometry, rounded to the nearest value. On a
  // 110-pixel track with a 10-pixel thumb and the default range, 50 pixels from the track start
  // gives 5000; places outside the track give the nearest end.
  const SliderGeometry g = slider_geometry(t);
  const SliderRange r = slider_range(t);
  const int room = g.track_w - g.thumb_w;
  if (room <= 0) return r.min;
  const double part = std::clamp(static_cast<double>(x - g.track_x) / room, 0.0, 1.0);
  return r.min + static_cast<int>(part * (static_cast<double>(r.max) - r.min) + 0.5);
}

// Works in three passes: size the tiles and group them in rows, find the widest row or title, then
// place everything. Boxes are relative to the dialog's top left corner.
void layout_dialog(TileDialog* d) {
  std::vector<std::vector<Tile*>> rows;
  std::string current;
  for (Tile* t : d->tiles) {
    size_tile(t);
    const std::string row = attribute_text(t, "row");
    // Only neighbours share a row: the row names a, a, b, a give three rows. A tile without a row
    // name stands alone, even beside another such tile.
    if (!row.empty() && !rows.empty() && row == current) rows.back().push_back(t);
    else rows.push_back({t});
    current = row;
  }
  const char* title = find_attribute(d->attributes, "title");
  int inner = (cells_of(title ? title : d->name) + 2) * kCellW;
  for (const auto& row : rows) {
    int width = 0;
    // The gap is added from the second tile on, so widths 100 and 50 need 100 + 6 + 50 = 156.
    for (const Tile* t : row) width += t->w + (width ? kGap : 0);
    inner = std::max(inner, width);
  }
  // Keeps the width, margins included, within the largest raster; the height is capped the same
  // way below.
  inner = std::min(inner, kRasterMaxSide - 2 * kMargin);
  int y = kTitleH + kMargin;
  for (const auto& row : rows) {
    int x = kMargin, height = 0;
    for (Tile* t : row) {
      // An error tile alone in its row is stretched to the full inner width, to give messages the
      // most room.
      if (t->kind == "error" && row.size() == 1) t->w = inner;
      t->x = x;
      t->y = y;
      x += t->w + kGap;
      height = std::max(height, t->h);
    }
    y += height + kRowGap;
  }
  d->width = inner + 2 * kMargin;
  d->height = std::min(y - kRowGap + kMargin, kRasterMaxSide);
  d->laid_out = 1;
}

// Turns the colour numbers of image steps into palette indexes. 0 to 255 pass unchanged, -15 and
// -18 have their own entries, and the rest, -2 included, becomes the cleared colour.
std::uint8_t image_colour(int colour) {
  if (colour == -15) return kBackground;
  if (colour == -18) return kFrame;
  if (colour < 0 || colour > 255) return kCleared;
  return static_cast<std::uint8_t>(colour);
}

void frame_box(RasterSurface& s, int x, int y, int w, int h, std::uint8_t colour, int dashed = 0) {
  // A box with no width or height would otherwise be drawn with its corners swapped.
  if (w < 1 || h < 1) return;
  s.drawLine(x, y, x + w - 1, y, colour, dashed);
  s.drawLine(x + w - 1, y, x + w - 1, y + h - 1, colour, dashed);
  s.drawLine(x + w - 1, y + h - 1, x, y + h - 1, colour, dashed);
  s.drawLine(x, y + h - 1, x, y, colour, dashed);
}

// Draws at most max_cells characters of the text from the cell at first.
void draw_cells(RasterSurface& s, int x, int y, const std::string& text, int first, int max_cells, std::uint8_t fg,
                std::uint8_t bg) {
  if (max_cells <= 0) return;
  // first and max_cells count characters while the text is in bytes, so both ends are turned into
  // byte offsets; this keeps a UTF-8 character from being cut.
  const size_t from = offset_of_cell(text, first);
  const size_t to = offset_of_cell(text, first + max_cells);
  if (to > from) draw_text_cells(s, x, y, text.data() + from, to - from, fg, bg);
}

// The first cell an edit box shows: the caret stays in view.
int first_shown_cell(const TileDialog* d, const Tile* t) {
  // Without the focus the text shows from its start. With 20 cells and the caret at cell 25 the
  // first cell is 25 - 20 + 1 = 6, which puts the caret in the last cell; a caret up to cell 19
  // gives 0.
  if (d->focus != t->key) return 0;
  const int shown = std::max(1, (t->w - label_width(t) - 6) / kCellW);
  const int caret_cell = text_cell_count(t->value.data(), std::min(d->caret, t->value.size()));
  return std::max(0, caret_cell - shown + 1);
}

// Reads a list or popup value as an index, or -1 for none. Only digits count, and more than six of
// them are refused before atoi could overflow. The result may still lie past the end of the list,
// so callers check it against the size.
int selected_index(const Tile* t) {
  if (t->value.empty()) return -1;
  for (char c : t->value)
    if (c < '0' || c > '9') return -1;
  return t->value.size() > 6 ? -1 : std::atoi(t->value.c_str());
}

void draw_edit(RasterSurface& s, const TileDialog* d, const Tile* t, std::uint8_t fg) {
  const int lw = label_width(t);
  draw_cells(s, t->x, t->y + 4, attribute_text(t, "label"), 0, lw / kCellW, fg, kBackground);
  const int bx = t->x + lw, bw = t->w - lw;
  s.fillBox(bx, t->y, bx + bw - 1, t->y + t->h - 1, t->enabled ? kFieldBackground : kBackground);
  frame_box(s, bx, t->y, bw, t->h, kFrame);
  const int shown = std::max(1, (bw - 6) / kCellW);
  const int first = first_shown_cell(d, t);
  const int focused = d->focus == t->key;
  // The offsets belong to the focused tile, so any other edit box gets an empty selection.
  const size_t lo = focused ? std::min(d->anchor, d->caret) : 0, hi = focused ? std::max(d->anchor, d->caret) : 0;
  size_t at = offset_of_cell(t->value, first);
  // Drawn one character at a time because the colours can change inside the text at the
  // selection's ends.
  for (int cell = 0; cell < shown && at < t->value.size(); ++cell) {
    const size_t end = next_char(t->value, at);
    const int selected = at >= lo && at < hi;
    draw_text_cells(s, bx + 3 + cell * kCellW, t->y + 4, t->value.data() + at, end - at, selected ? kSelectedText : fg,
                    selected ? kSelection : (t->enabled ? kFieldBackground : kBackground));
    at = end;
  }
  if (focused) {
    const int caret_cell = text_cell_count(t->value.data(), std::min(d->caret, t->value.size())) - first;
    const int cx = bx + 3 + caret_cell * kCellW - 1;
    // Equal to shown is allowed: the caret then stands just after the last full cell.
    if (caret_cell >= 0 && caret_cell <= shown) s.drawLine(cx, t->y + 3, cx, t->y + t->h - 4, kText);
  }
}

void draw_slider(RasterSurface& s, const Tile* t, std::uint8_t fg) {
  const int lw = label_width(t);
  draw_cells(s, t->x, t->y + 4, attribute_text(t, "label"), 0, lw / kCellW, fg, kBackground);
  const SliderGeometry g = slider_geometry(t);
  s.fillBox(g.track_x, g.y, g.track_x + g.track_w - 1, g.y + g.h - 1, t->enabled ? kFieldBackground : kBackground);
  frame_box(s, g.track_x, g.y, g.track_w, g.h, kFrame);
  for (int side = 0; side < 2; ++side) {
    const int ax = side ? g.x + g.w - kBoxH : g.x;
    s.fillBox(ax, g.y, ax + kBoxH - 1, g.y + g.h - 1, kButtonFace);
    frame_box(s, ax, g.y, kBoxH, g.h, kFrame);
    // A triangle pointing out of the slider.
    const int cx = ax + kBoxH / 2, cy = g.y + g.h / 2;
    for (int r = 0; r < 4; ++r) {
      const int px = side ? cx - 2 + r : cx + 2 - r;
      s.drawLine(px, cy - r, px, cy + r, fg);
    }
  }
  // A disabled slider shows its track without a thumb.
  if (t->enabled) {
    s.fillBox(g.thumb_x, g.y + 2, g.thumb_x + g.thumb_w - 1, g.y + g.h - 3, kButtonFace);
    frame_box(s, g.thumb_x, g.y + 2, g.thumb_w, g.h - 4, kText);
  }
}

void draw_image(RasterSurface& s, const Tile* t) {
  int w, h;
  image_size(t, &w, &h);
  const int ix = t->x + 2, iy = t->y + 2;
  RasterRect clip{ix, iy, ix + w - 1, iy + h - 1};
  // Steps may reach outside the image, so drawing is clipped to it. The clip must be lifted before
  // the highlight, whose frame lies in the margin around the image.
  s.setClip(&clip);
  s.fillBox(clip.x0, clip.y0, clip.x1, clip.y1, kCleared);
  for (const ImageStep& step : t->image) {
    const std::uint8_t c = image_colour(step.colour);
    // For a fill, a and b are the corner and c and d the width and height; for a line, c and d are
    // the other end.
    if (step.kind == 'F') {
      if (step.c > 0 && step.d > 0)
        s.fillBox(ix + step.a, iy + step.b, ix + step.a + std::min(step.c, kLargestAttribute) - 1,
                  iy + step.b + std::min(step.d, kLargestAttribute) - 1, c);
    } else {
      s.drawLine(ix + step.a, iy + step.b, ix + step.c, iy + step.d, c);
    }
  }
  s.setClip(nullptr);
  if (t->highlighted) {
    frame_box(s, t->x, t->y, t->w, t->h, kHighlight);
    frame_box(s, t->x + 1, t->y + 1, t->w - 2, t->h - 2, kHighlight);
  }
}

void draw_tile(RasterSurface& s, const TileDialog* d, const Tile* t) {
  const std::string& k = t->kind;
  const std::uint8_t fg = t->enabled ? kText : kDisabledText;
  const std::string label = attribute_text(t, "label");
  if (k == "text") {
    std::string shown = label.empty() ? t->value : label + " " + t->value;
    draw_cells(s, t->x + 2, t->y + 3, shown, 0, (t->w - 4) / kCellW, fg, kBackground);
  } else if (k == "error") {
    draw_cells(s, t->x + 2, t->y + 3, t->value, 0, (t->w - 4) / kCellW, kErrorText, kBackground);
  } else if (k == "button") {
    s.fillBox(t->x, t->y, t->x + t->w - 1, t->y + t->h - 1, kButtonFace);
    frame_box(s, t->x, t->y, t->w, t->h, kFrame);
    // The accept button gets a second frame inside the first, as the one that Enter presses.
    if (t->key == "accept") frame_box(s, t->x + 1, t->y + 1, t->w - 2, t->h - 2, kFrame);
    const int n = std::min(cells_of(label), (t->w - 4) / kCellW);
    draw_cells(s, t->x + (t->w - n * kCellW) / 2, t->y + 4, label, 0, n, fg, kButtonFace);
  } else if (k == "edit") {
    draw_edit(s, d, t, fg);
  } else if (k == "toggle") {
    const int by = t->y + 3;
    s.fillBox(t->x, by, t->x + kToggleBox - 1, by + kToggleBox - 1, t->enabled ? kFieldBackground : kBackground);
    frame_box(s, t->x, by, kToggleBox, kToggleBox, kFrame);
    if (t->value == "1") {
      s.drawLine(t->x + 2, by + 2, t->x + kToggleBox - 3, by + kToggleBox - 3, fg);
      s.drawLine(t->x + 2, by + kToggleBox - 3, t->x + kToggleBox - 3, by + 2, fg);
    }
    draw_cells(s, t->x + kToggleBox + kCellW, by, label, 0, cells_of(label), fg, kBackground);
  } else if (k == "radio") {
    // A round mark: a diamond outline, filled when on.
    const int by = t->y + 3, cx = t->x + kToggleBox / 2, cy = by + kToggleBox / 2, r = kToggleBox / 2;
    // Each line is 2 * half + 1 pixels wide: with r = 5 the top row is 1 pixel and the middle row
    // 11.
    for (int dy = -r; dy <= r; ++dy) {
      const int half = r - std::abs(dy);
      s.drawLine(cx - half, cy + dy, cx + half, cy + dy, t->enabled ? kFieldBackground : kBackground);
      s.plot(cx - half, cy + dy, kFrame);
      s.plot(cx + half, cy + dy, kFrame);
    }
    if (t->value == "1")
      for (int dy = -2; dy <= 2; ++dy) s.drawLine(cx - (2 - std::abs(dy)), cy + dy, cx + (2 - std::abs(dy)), cy + dy, fg);
    draw_cells(s, t->x + kToggleBox + kCellW, by, label, 0, cells_of(label), fg, kBackground);
  } else if (k == "list") {
    s.fillBox(t->x, t->y, t->x + t->w - 1, t->y + t->h - 1, t->enabled ? kFieldBackground : kBackground);
    frame_box(s, t->x, t->y, t->w, t->h, kFrame);
    const int rows = std::max(1, (t->h - 6) / kCellH), shown = (t->w - 6) / kCellW;
    const int selected = selected_index(t);
    for (int r = 0; r < rows; ++r) {
      const size_t i = static_cast<size_t>(t->list_top + r);
      if (i >= t->list.size()) break;
      const int ry = t->y + 3 + r * kCellH;
      const int on = static_cast<int>(i) == selected;
      if (on) s.fillBox(t->x + 2, ry, t->x + t->w - 3, ry + kCellH - 1, kSelection);
      draw_cells(s, t->x + 3, ry, t->list[i], 0, shown, on ? kSelectedText : fg, on ? kSelection : kFieldBackground);
    }
  } else if (k == "slider") {
    draw_slider(s, t, fg);
  } else if (k == "popup") {
    const int lw = label_width(t);
    draw_cells(s, t->x, t->y + 4, label, 0, lw / kCellW, fg, kBackground);
    const int bx = t->x + lw, bw = t->w - lw;
    s.fillBox(bx, t->y, bx + bw - 1, t->y + t->h - 1, t->enabled ? kFieldBackground : kBackground);
    frame_box(s, bx, t->y, bw, t->h, kFrame);
    const int i = selected_index(t);
    // An index past the list, or none, shows an empty popup.
    const std::string shown = i >= 0 && static_cast<size_t>(i) < t->list.size() ? t->list[static_cast<size_t>(i)] : "";
    draw_cells(s, bx + 3, t->y + 4, shown, 0, (bw - 18) / kCellW, fg, t->enabled ? kFieldBackground : kBackground);
    const int ax = bx + bw - 12, ay = t->y + 7;
    for (int r = 0; r < 4; ++r) s.drawLine(ax + r, ay + r, ax + 6 - r, ay + r, fg);
  } else {
    draw_image(s, t);
  }
  if (d->focus == t->key && t->enabled) frame_box(s, t->x - 2, t->y - 2, t->w + 4, t->h + 4, kFocusFrame, 1);
}

constexpr int kPopupRows = 8;

// The open list of a popup: below the popup, or above it when the dialog ends first.
void popup_box(const TileDialog* d, const Tile* t, int* x, int* y, int* w, int* h, int* rows) {
  *rows = std::max(1, std::min(static_cast<int>(t->list.size()), kPopupRows));
  *x = t->x + label_width(t);
  *w = t->w - label_width(t);
  *h = *rows * kCellH + 4;
  *y = t->y + t->h;
  // If the list would still reach over the title bar it starts right below the bar and covers the
  // popup itself.
  if (*y + *h > d->height - 2) *y = std::max(kTitleH, t->y - *h);
}

int popup_top(const Tile* t, int mark, int rows) {
  // Scrolls just far enough to show the mark. With 12 items, 8 rows and mark 10 the top is 3, so
  // rows 3 to 10 show; mark 2 gives a negative number and so 0.
  return std::clamp(mark - rows + 1, 0, std::max(0, static_cast<int>(t->list.size()) - rows));
}

void draw_open_popup(RasterSurface& s, const TileDialog* d) {
  // The cast is for find_tile, which takes a non-const dialog; nothing is changed through it.
  const Tile* t = find_tile(const_cast<TileDialog*>(d), d->open_popup.c_str());
  if (!t) return;
  int x, y, w, h, rows;
  popup_box(d, t, &x, &y, &w, &h, &rows);
  s.fillBox(x, y, x + w - 1, y + h - 1, kFieldBackground);
  frame_box(s, x, y, w, h, kText);
  const int top = popup_top(t, d->popup_mark, rows);
  for (int r = 0; r < rows && static_cast<size_t>(top + r) < t->list.size(); ++r) {
    const int ry = y + 2 + r * kCellH;
    const int on = top + r == d->popup_mark;
    if (on) s.fillBox(x + 1, ry, x + w - 2, ry + kCellH - 1, kSelection);
    draw_cells(s, x + 3, ry, t->list[static_cast<size_t>(top + r)], 0, (w - 6) / kCellW, on ? kSelectedText : kText,
               on ? kSelection : kFieldBackground);
  }
}

// Redraws the whole dialog on each call. The order matters: the open list comes after the tiles so
// that it covers them, and the outer frame comes last.
void render_dialog(TileDialog* d) {
  if (!d->laid_out) layout_dialog(d);
  RasterSurface& s = d->surface;
  // The raster is resized only when the laid-out size differs, so ordinary redraws keep its
  // storage.
  if (s.width() != d->width || s.height() != d->height) s.resize(d->width, d->height);
  s.clear(kBackground);
  s.fillBox(0, 0, d->width - 1, kTitleH - 1, kTitleBar);
  const char* title = find_attribute(d->attributes, "title");
  const std::string shown = title ? title : d->name;
  draw_cells(s, kMargin, 4, shown, 0, (d->width - 2 * kMargin) / kCellW, kTitleText, kTitleBar);
  for (const Tile* t : d->tiles) draw_tile(s, d, t);
  if (!d->open_popup.empty()) draw_open_popup(s, d);
  frame_box(s, 0, 0, d->width, d->height, kFrame);
  frame_box(s, 1, 1, d->width - 2, d->height - 2, kFrame);
}

// Tests half-open boxes, so a tile's right and bottom edges do not belong to it.
Tile* tile_at(TileDialog* d, int x, int y) {
  for (Tile* t : d->tiles)
    if (x >= t->x && x < t->x + t->w && y >= t->y && y < t->y + t->h) return t;
  return nullptr;
}

// The caret and the selection of a tile that takes the focus: an edit box's whole text.
void focus_entered(TileDialog* d, Tile* t) {
  d->focus = t ? t->key : "";
  if (!t) return;
  // With the anchor at 0 and the caret at the end, an edit box starts fully selected and the first
  // typed character replaces its text.
  d->caret = t->value.size();
  d->anchor = t->kind == "edit" ? 0 : d->caret;
  d->focus_text = t->value;
}

void fire_action(TileDialog* dialog, Tile* tile, int detail1, int detail2, int detail3);

// Moves the focus; an edit box left with a changed text reports it (detail 2).
void move_focus_to(TileDialog* d, Tile* t) {
  Tile* old = find_tile(d, d->focus.c_str());
  if (old == t) return;
  // Must be worked out before focus_entered, which overwrites focus_text with the new tile's
  // value.
  const int changed = old && old->kind == "edit" && old->value != d->focus_text;
  focus_entered(d, t);
  // Reported after the focus has moved, so the callback sees the new focus and may move it again.
  // The callback may also close the dialog, which callers check for.
  if (changed) fire_action(d, old, 2, 0, 0);
}

// Goes round the focusable tiles in definition order. Without a current one, a forward step takes
// the first and a backward step the last.
void step_focus(TileDialog* d, int step) {
  std::vector<Tile*> order;
  for (Tile* t : d->tiles)
    if (is_focusable(t)) order.push_back(t);
  if (order.empty()) return;
  const int n = static_cast<int>(order.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (order[static_cast<size_t>(i)]->key == d->focus) at = i;
  // The extra + n handles C++'s negative remainders: from 0 with step -1 and n = 3, (-1 + 3) % 3
  // gives 2.
  const int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
  move_focus_to(d, order[static_cast<size_t>(next)]);
}

void edit_key(TileDialog* d, Tile* t, int code, int modifiers, const char* text) {
  std::string& v = t->value;
  // The value may have changed since the last key, so both offsets are brought back inside it
  // first.
  d->caret = std::min(d->caret, v.size());
  d->anchor = std::min(d->anchor, v.size());
  const size_t lo = std::min(d->anchor, d->caret), hi = std::max(d->anchor, d->caret);
  // Bit 0 of the modifiers keeps the anchor in place, so moving the caret stretches the selection.
  const int extend = modifiers & 1;
  auto erase_selection = [&]() {
    v.erase(lo, hi - lo);
    d->caret = d->anchor = lo;
  };
  switch (code) {
    case 8:
      if (hi > lo) erase_selection();
      else if (d->caret > 0) {
        const size_t p = previous_char(v, d->caret);
        v.erase(p, d->caret - p);
        d->caret = d->anchor = p;
      }
      return;
    case 127:
      if (hi > lo) erase_selection();
      else if (d->caret < v.size()) v.erase(d->caret, next_char(v, d->caret) - d->caret);
      return;
    case 0x103:
    case 0x104:
    case 0x105:
    case 0x106: {
      size_t to = d->caret;
      // Without extending, a selection collapses to its near end instead of moving one character
      // on from the caret.
      if (code == 0x103) to = !extend && hi > lo ? lo : previous_char(v, d->caret);
      if (code == 0x104) to = !extend && hi > lo ? hi : next_char(v, d->caret);
      if (code == 0x105) to = 0;
      if (code == 0x106) to = v.size();
      d->caret = to;
      if (!extend) d->anchor = to;
      return;
    }
    default:
      break;
  }
  // Control characters are dropped. The cast matters where char is signed: bytes from 0x80, which
  // start other UTF-8 characters, would compare as negative and be lost.
  if (!text || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f) return;
  const size_t n = std::strlen(text);
  // The selected bytes are about to go, so they do not count: 1000 bytes with 10 selected take 34
  // more but not 35. Text that does not fit is refused whole.
  if (v.size() - (hi - lo) + n > kMaxEditText) return;  // the box is full
  v.replace(lo, hi - lo, text, n);
  d->caret = d->anchor = lo + n;
}

// A radio tile turned on turns off the others of its group (group=NAME), then reports.
void choose_radio(TileDialog* d, Tile* t) {
  const char* group = find_attribute(t->attributes, "group");
  // Radio tiles without a group attribute form one group together. The ones turned off get no
  // callback of their own.
  for (Tile* other : d->tiles)
    if (other != t && other->kind == "radio") {
      const char* g = find_attribute(other->attributes, "group");
      if ((g ? g : std::string()) == std::string(group ? group : "")) other->value = "0";
    }
  t->value = "1";
  fire_action(d, t, 1, 0, 0);
}

void choose_item(TileDialog* d, Tile* t, int index) {
  if (t->list.empty()) return;
  // Clamping makes the arrow keys stop at both ends; as choosing the current item again returns
  // below, no action is reported there.
  index = std::clamp(index, 0, static_cast<int>(t->list.size()) - 1);
  if (index == selected_index(t)) return;
  t->value = std::to_string(index);
  if (t->kind == "list") {
    // With 5 rows and the top at 0, index 7 moves the top to 7 - 5 + 1 = 3.
    const int rows = std::max(1, (t->h - 6) / kCellH);
    if (index < t->list_top) t->list_top = index;
    if (index >= t->list_top + rows) t->list_top = index - rows + 1;
  }
  fire_action(d, t, 1, 0, 0);
}

// Moves the slider to the value (kept in its range) and reports it when it changed.
void move_slider(TileDialog* d, Tile* t, long value, int detail) {
  const SliderRange r = slider_range(t);
  const int v = static_cast<int>(std::clamp<long>(value, r.min, r.max));
  // The second test also rewrites a value whose text is not the plain number: an empty value reads
  // as 0, yet moving to 0 stores "0" and reports it once.
  if (v == slider_value_of(t, t->value) && t->value == std::to_string(v)) return;
  t->value = std::to_string(v);
  fire_action(d, t, detail, 0, 0);
}

}  // namespace

void dialog_view_key(TileDialog* d, int code, int modifiers, const char* text) {
  if (!d) return;
  if (!d->laid_out) layout_dialog(d);
  Tile* f = find_tile(d, d->focus.c_str());
  // A tile disabled while it had the focus no longer takes keys, but Tab, Enter and ESC still work
  // for the dialog.
  if (f && !f->enabled) f = nullptr;
  if (Tile* p = find_tile(d, d->open_popup.c_str())) {
    // The open list takes the keys: arrows mark, Enter chooses, ESC closes it, Tab goes on.
    if (code == 0x101 || code == 0x102) {
      d->popup_mark = std::clamp(d->popup_mark + (code == 0x101 ? -1 : 1), 0, static_cast<int>(p->list.size()) - 1);
      return;
    }
    // Closed before choose_item, so the callback already sees the list shut.
    d->open_popup.clear();
    if (code == 13) choose_item(d, p, d->popup_mark);
    if (code != 9) return;
  }
  if (code == 9) {
    step_focus(d, (modifiers & 1) ? -1 : 1);
    return;
  }
  if (code == 27) {
    // With an enabled cancel tile, ESC only reports that tile and its callback decides whether to
    // close. Without one, or with it disabled, the dialog closes directly.
    Tile* cancel = find_tile(d, "cancel");
    if (cancel && cancel->enabled) fire_action(d, cancel, 1, 0, 0);
    else d->closed = 1;
    return;
  }
  if (code == 13) {
    if (f && f->kind == "edit") {
      // Marks the text as reported, so leaving the box later does not report the same change again
      // with detail 2.
      d->focus_text = f->value;
      fire_action(d, f, 1, 0, 0);
      // The edit box's callback may have closed the dialog, in which case accept must not fire
      // too.
      if (d->closed) return;
    }
    Tile* accept = find_tile(d, "accept");
    // A disabled accept tile blocks Enter; a focused button takes it only in a dialog that has no
    // accept tile.
    if (accept && accept->enabled) fire_action(d, accept, 1, 0, 0);
    else if (!accept && f && f->kind == "button") fire_action(d, f, 1, 0, 0);
    return;
  }
  if (!f) return;
  const std::string& k = f->kind;
  if (k == "edit") {
    edit_key(d, f, code, modifiers, text);
  } else if (code == ' ' && (k == "button" || k == "image_button")) {
    fire_action(d, f, 1, 0, 0);
  } else if (code == ' ' && k == "toggle") {
    f->value = f->value == "1" ? "0" : "1";
    fire_action(d, f, 1, 0, 0);
  } else if (code == ' ' && k == "radio") {
    choose_radio(d, f);
  } else if (code == ' ' && k == "popup" && !f->list.empty()) {
    d->open_popup = f->key;
    d->popup_mark = std::clamp(selected_index(f), 0, static_cast<int>(f->list.size()) - 1);
  } else if (k == "slider" && code >= 0x101 && code <= 0x108) {
    const SliderRange r = slider_range(f);
    // Held as long, so a step beyond the range cannot overflow before move_slider clamps it.
    const long v = slider_value_of(f, f->value);
    const long to = code == 0x101 || code == 0x103   ? v - r.small
                    : code == 0x102 || code == 0x104 ? v + r.small
                    : code == 0x105                  ? r.min
                    : code == 0x106                  ? r.max
                    : code == 0x107                  ? v - r.big
                                                     : v + r.big;
    move_slider(d, f, to, 1);
  } else if ((code == 0x101 || code == 0x102) && (k == "list" || k == "popup")) {
    const int at = selected_index(f);
    // With nothing chosen yet, either arrow picks the first item.
    choose_item(d, f, at < 0 ? 0 : at + (code == 0x101 ? -1 : 1));
  }
}

void dialog_view_press(TileDialog* d, int x, int y) {
  if (!d) return;
  if (!d->laid_out) layout_dialog(d);
  if (Tile* p = find_tile(d, d->open_popup.c_str())) {
    // A click in the open list chooses; anywhere else it only closes the list.
    int bx, by, bw, bh, rows;
    popup_box(d, p, &bx, &by, &bw, &bh, &rows);
    d->open_popup.clear();
    // The two pixels at top and bottom are the list's border and choose nothing.
    if (x >= bx && x < bx + bw && y >= by + 2 && y < by + bh - 2) {
      const int i = popup_top(p, d->popup_mark, rows) + (y - by - 2) / kCellH;
      if (i < static_cast<int>(p->list.size())) choose_item(d, p, i);
    }
    return;
  }
  Tile* t = tile_at(d, x, y);
  if (!t || !t->enabled) return;
  if (is_focusable(t)) move_focus_to(d, t);
  // Moving the focus can report the edit box just left, and that callback may have closed the
  // dialog.
  if (d->closed) return;
  const std::string& k = t->kind;
  if (k == "button") {
    fire_action(d, t, 1, 0, 0);
  } else if (k == "toggle") {
    t->value = t->value == "1" ? "0" : "1";
    fire_action(d, t, 1, 0, 0);
  } else if (k == "radio") {
    choose_radio(d, t);
  } else if (k == "edit") {
    // From pixels to a cell in the shown part, then on by the cells scrolled off to the left. The
    // focus has already moved here, so first_shown_cell works with this tile's caret.
    const int cell = (x - (t->x + label_width(t) + 3)) / kCellW + first_shown_cell(d, t);
    d->caret = d->anchor = offset_of_cell(t->value, std::max(0, cell));
  } else if (k == "list") {
    const int row = (y - t->y - 3) / kCellH;
    const size_t i = static_cast<size_t>(t->list_top + std::max(0, row));
    if (i < t->list.size()) choose_item(d, t, static_cast<int>(i));
  } else if (k == "popup") {
    if (!t->list.empty()) {
      d->open_popup = t->key;
      d->popup_mark = std::clamp(selected_index(t), 0, static_cast<int>(t->list.size()) - 1);
    }
  } else if (k == "slider") {
    const SliderGeometry g = slider_geometry(t);
    const SliderRange r = slider_range(t);
    const long v = slider_value_of(t, t->value);
    // Arrows step by the small increment and the track on either side of the thumb by the big one;
    // a press on the thumb starts a drag without changing the value.
    if (x < g.track_x) move_slider(d, t, v - r.small, 1);
    else if (x >= g.track_x + g.track_w) move_slider(d, t, v + r.small, 1);
    else if (x < g.thumb_x) move_slider(d, t, v - r.big, 1);
    else if (x >= g.thumb_x + g.thumb_w) move_slider(d, t, v + r.big, 1);
    else {
      d->drag = t->key;
      // Keeps the grabbed point of the thumb under the pointer, so the thumb does not jump when
      // the drag starts.
      d->drag_offset = x - g.thumb_x;
    }
  } else if (k == "image_button" || (k == "image" && (t->callback || t->action_enabled))) {
    int w, h;
    image_size(t, &w, &h);
    // The place within the image, without its two-pixel margin. In an image 120 wide, a click on
    // the margin gives 0 on the left and 119 on the right.
    fire_action(d, t, 1, std::clamp(x - t->x - 2, 0, w - 1), std::clamp(y - t->y - 2, 0, h - 1));
  }
}

void dialog_view_drag(TileDialog* d, int x, int) {
  if (!d) return;
  Tile* t = find_tile(d, d->drag.c_str());
  // Ends the drag when the tile has been disabled meanwhile, and ignores motion when no thumb is
  // held.
  if (!t || !t->enabled) {
    d->drag.clear();
    return;
  }
  move_slider(d, t, slider_value_at(t, x - d->drag_offset), 3);
}

void dialog_view_release(TileDialog* d, int x, int) {
  if (!d) return;
  Tile* t = find_tile(d, d->drag.c_str());
  // Cleared before the callback, so an action that runs another event loop does not find a drag
  // still going.
  d->drag.clear();
  if (!t || !t->enabled) return;
  // The thumb let go: its value reported as a step of its own.
  t->value = std::to_string(slider_value_at(t, x - d->drag_offset));
  // Reported even when the value is the same as in the last drag step, so a callback that ignores
  // detail 3 still gets the final value.
  fire_action(d, t, 1, 0, 0);
}

// The raster belongs to the dialog and is redrawn in place, so the pointer is good until the
// dialog is freed and its picture until the next render.
const RasterSurface* dialog_render(TileDialog* d) {
  if (!d) return nullptr;
  render_dialog(d);
  return &d->surface;
}

// The box is relative to the dialog. Any of the out pointers may be null; for a missing tile none
// is written.
int dialog_tile_rect(TileDialog* d, const char* key, int* x, int* y, int* w, int* h) {
  Tile* t = find_tile(d, key);
  if (!t) return 0;
  if (!d->laid_out) layout_dialog(d);
  if (x) *x = t->x;
  if (y) *y = t->y;
  if (w) *w = t->w;
  if (h) *h = t->h;
  return 1;
}

// Lays out on demand, so the size can be asked for before the dialog is shown.
int dialog_layout_size(TileDialog* d, int* w, int* h) {
  if (!d) return 0;
  if (!d->laid_out) layout_dialog(d);
  if (w) *w = d->width;
  if (h) *h = d->height;
  return 1;
}

namespace {

void shown_dialog_event(void*, const X11ChildEvent& event) {
  X11Window* host = X11Window::dialogHost();
  if (g_shown.empty() || !host) return;
  TileDialog* top = g_shown.back();
  if (event.kind == X11ChildEvent::kUncovered) {
    // An uncovered window gets its existing raster again, without a new render, and this works for
    // dialogs below the top one too.
    for (TileDialog* d : g_shown)
      if (d->window == event.window) host->presentChild(d->window, d->surface);
    return;
  }
  if (event.kind == X11ChildEvent::kKey) {
    // Keys go to the top dialog whichever child window they came from. With bit 1 of the modifiers
    // set the text is dropped, so such keys type nothing.
    dialog_view_key(top, event.code, event.modifiers, (event.modifiers & 2) ? "" : event.text);
    return;
  }
  // Only the top dialog takes the pointer.
  if (event.window != top->window) return;
  if (event.kind == X11ChildEvent::kPress && event.button == 1) dialog_view_press(top, event.x, event.y);
  else if (event.kind == X11ChildEvent::kMotion) dialog_view_drag(top, event.x, event.y);
  else if (event.kind == X11ChildEvent::kRelease && event.button == 1) dialog_view_release(top, event.x, event.y);
}

// Returns 0 when there is no usable window or the child cannot be made, before the dialog counts
// as running; otherwise 1 after it has closed.
int run_in_window(TileDialog* d) {
  X11Window* host = X11Window::dialogHost();
  if (!host || host->broken()) return 0;
  // Must come first, as centring needs the size. Doing it at each run also picks up values set
  // since the last layout.
  layout_dialog(d);
  int x = d->x, y = d->y;
  if (x < 0 || y < 0) {
    // A dialog 300 wide in a window of 800 starts at 250; one wider than the window starts at 0.
    x = std::max(0, (host->graphicsWidth() - d->width) / 2);
    y = std::max(0, (host->graphicsHeight() + host->textAreaHeight() - d->height) / 2);
  }
  if (d->focus.empty()) {
    // Uses focus_entered and not move_focus_to, so the first focus reports nothing.
    for (Tile* t : d->tiles)
      if (is_focusable(t)) {
        focus_entered(d, t);
        break;
      }
  }
  render_dialog(d);
  d->window = host->createChild(x, y, d->width, d->height);
  if (!d->window) return 0;
  d->x = x;
  d->y = y;
  // Pushed before the handler is set, since the handler sends keys to the last entry.
  g_shown.push_back(d);
  host->setChildHandler(shown_dialog_event, nullptr);
  host->presentChild(d->window, d->surface);
  d->running = 1;
  d->closed = 0;
  while (!d->closed) {
    const int handled = host->processEvents(200);
    if (handled < 0) {
      d->closed = 1;  // the display is gone: closed from outside
      break;
    }
    // Tile values may have changed in any handled event, so the whole dialog is drawn again,
    // except when it is about to go away.
    if (handled > 0 && !d->closed) {
      render_dialog(d);
      host->presentChild(d->window, d->surface);
    }
  }
  d->running = 0;
  // A callback that runs another dialog returns only after that one has closed, so the last entry
  // is this dialog again.
  g_shown.pop_back();
  host->destroyChild(d->window);
  d->window = 0;
  if (g_shown.empty()) {
    host->setChildHandler(nullptr, nullptr);
  } else {
    // The dialog below becomes the top one and keeps the event handler; it is drawn again in case
    // its tiles were changed meanwhile.
    TileDialog* under = g_shown.back();
    render_dialog(under);
    host->presentChild(under->window, under->surface);
  }
  host->repaint();
  return 1;
}

}  // namespace

int dialog_run_modal(TileDialog* dialog) {
  if (!dialog || dialog->running) return 0;
  // A script takes precedence over the window, even when one is open.
  if (!g_script_set) return run_in_window(dialog);
  dialog->running = 1;
  dialog->closed = 0;
  while (!dialog->closed) {
    if (g_script.empty()) {
      dialog->closed = 1;  // no user left to answer: closed from outside
      break;
    }
    TileEvent event = g_script.front();
    // Taken off the queue before any callback runs, because a callback may open another dialog
    // that reads on from the same queue, or set a new script.
    g_script.pop_front();
    // The observer sees every event, including those then skipped for a missing or disabled tile.
    if (g_observer) g_observer(dialog, event);
    if (event.kind == TileEvent::End) {
      dialog->closed = 1;
      break;
    }
    Tile* tile = find_tile(dialog, event.key.c_str());
    if (!tile || !tile->enabled) continue;  // a user cannot reach a missing or disabled tile
    // A slider's text is brought into its range, so "99999" with the default maximum becomes
    // "10000"; other kinds take the text as it is.
    if (event.kind == TileEvent::Set)
      tile->value = tile->kind == "slider" ? std::to_string(slider_value_of(tile, event.text)) : event.text;
    // Sets the focus key directly, so scripts do not cause the detail 2 report of an edit box
    // being left.
    dialog->focus = tile->key;
    // A scripted press turns a radio tile on but does not flip a toggle; a script changes a toggle
    // with a set event.
    if (event.kind == TileEvent::Press && tile->kind == "radio") choose_radio(dialog, tile);
    else fire_action(dialog, tile);
  }
  dialog->running = 0;
  return 1;
}

void dialog_close(TileDialog* dialog) {
  // Only raises the flag. The run loop notices it after the callback returns, and the dialog must
  // still be freed with dialog_free.
  if (dialog) dialog->closed = 1;
}

// After a window run the place is the one actually used, so it can be handed to dialog_new_at to
// reopen the dialog there.
void dialog_close_at(TileDialog* dialog, int* x, int* y) {
  if (!dialog) return;
  if (x) *x = dialog->x;
  if (y) *y = dialog->y;
  dialog->closed = 1;
}

void dialog_free(TileDialog* dialog) {
  if (!dialog) return;
  // Only a pointer found in g_dialogs is freed, and it is compared without being followed; an
  // unknown one is ignored.
  for (size_t i = 0; i < g_dialogs.size(); ++i)
    if (g_dialogs[i] == dialog) {
      g_dialogs.erase(g_dialogs.begin() + static_cast<long>(i));
      if (g_list_dialog == dialog) g_list_dialog = nullptr;
      if (g_image_dialog == dialog) g_image_dialog = nullptr;
      free_dialog_memory(dialog);
      return;
    }
}

void set_dialog_library_shutdown_observer(DialogLibraryShutdownObserver observer) { g_shutdown_observer = observer; }

void dialog_library_shutdown() {
  // Called first, while the dialogs and sets still exist. The observer stays registered, so it
  // runs again at the next shutdown unless it is removed.
  if (DialogLibraryShutdownObserver observer = g_shutdown_observer) observer();
  for (TileDialog* dialog : g_dialogs) free_dialog_memory(dialog);
  g_dialogs.clear();
  for (DefinitionSet* set : g_sets) delete set;
  g_sets.clear();
  g_set_stack.clear();
  g_list_dialog = nullptr;
  g_image_dialog = nullptr;
}

// ---- Tiles --------------------------------------------------------------------------------

void dialog_set_text(TileDialog* dialog, const char* key, const char* text) {
  Tile* tile = find_tile(dialog, key);
  if (!tile) return;
  // Null text empties the value. No callback is fired, so a callback may set texts without
  // starting a loop.
  tile->value = text ? text : "";
  if (dialog->focus == tile->key) {
    // A text the program puts into the focused box is not the user's change.
    dialog->caret = dialog->anchor = tile->value.size();
    dialog->focus_text = tile->value;
  }
}

int dialog_get_text(TileDialog* dialog, const char* key, char* buffer, size_t size) {
  Tile* tile = find_tile(dialog, key);
  if (!tile || !buffer || size == 0) return 0;
  // Copies at most size - 1 bytes: "hello" into 4 bytes gives "hel". strncpy fills the rest of the
  // buffer with zeros.
  std::strncpy(buffer, tile->value.c_str(), size - 1);
  buffer[size - 1] = '\0';
  return 1;
}

void dialog_set_mode(TileDialog* dialog, const char* key, int mode) {
  Tile* tile = find_tile(dialog, key);
  if (!tile) return;
  switch (mode) {
    case kTileEnable: tile->enabled = 1; break;
    case kTileDisable:
      tile->enabled = 0;
      // Dropping the focus here leaves no tile focused until the next Tab, click or focus mode.
      if (dialog->focus == tile->key) dialog->focus.clear();
      break;
    // Goes round move_focus_to, so the program moving the focus does not report a changed edit
    // box.
    case kTileFocus: focus_entered(dialog, tile); break;
    case kTileSelectText:
      tile->text_selected = 1;
      // The selection offsets belong to the focused tile, so they are moved only when this is that
      // tile.
      if (dialog->focus == tile->key) {
        dialog->anchor = 0;
        dialog->caret = tile->value.size();
      }
      break;
    case kTileToggleHighlight: tile->highlighted = !tile->highlighted; break;
    default: break;
  }
}

const char* dialog_get_attribute(TileDialog* dialog, const char* key, const char* attribute) {
  Tile* tile = find_tile(dialog, key);
  return tile ? dialog_tile_attribute(tile, attribute) : nullptr;
}

const char* dialog_tile_attribute(Tile* tile, const char* attribute) {
  if (!tile || !attribute) return nullptr;
  // The key is not stored among the attributes, so it is answered separately, and only for the
  // exact lower-case name.
  if (std::strcmp(attribute, "key") == 0) return tile->key.c_str();
  return find_attribute(tile->attributes, attribute);
}

void dialog_list_begin(TileDialog* dialog, const char* key, int operation, int index) {
  // An unknown tile leaves the list closed, so the adds that follow do nothing. Operation 3
  // empties the list first, 1 overwrites from index on, and other numbers append.
  g_list_dialog = find_tile(dialog, key) ? dialog : nullptr;
  g_list_key = key ? key : "";
  g_list_operation = operation;
  g_list_index = index;
  if (g_list_dialog && operation == 3) find_tile(dialog, key)->list.clear();
}

void dialog_list_add(const char* text) {
  Tile* tile = find_tile(g_list_dialog, g_list_key.c_str());
  if (!tile) return;
  std::string item = text ? text : "";
  if (g_list_operation == 1) {
    if (g_list_index >= 0 && static_cast<size_t>(g_list_index) < tile->list.size())
      tile->list[static_cast<size_t>(g_list_index)] = item;
    // Counts on even when nothing was replaced, and this form does not grow the list: starting at
    // 1 in a list of two, the first add replaces the second item and later ones are dropped.
    ++g_list_index;
  } else {
    tile->list.push_back(item);
  }
}

void dialog_list_end() { g_list_dialog = nullptr; }

// Gives the drawing area of an image in pixels, without the margin that its box in the layout has.
int dialog_tile_size(TileDialog* dialog, const char* key, int* width, int* height) {
  Tile* tile = find_tile(dialog, key);
  if (!tile) return 0;
  int w, h;
  image_size(tile, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

void dialog_image_begin(TileDialog* dialog, const char* key) {
  // Steps already recorded are kept; they are dropped only by a fill over the whole tile.
  g_image_dialog = find_tile(dialog, key) ? dialog : nullptr;
  g_image_key = key ? key : "";
}

void dialog_image_line(int x1, int y1, int x2, int y2, int colour) {
  if (Tile* tile = find_tile(g_image_dialog, g_image_key.c_str())) tile->image.push_back({'L', x1, y1, x2, y2, colour});
}

void dialog_image_fill(int x, int y, int width, int height, int colour) {
  if (Tile* tile = find_tile(g_image_dialog, g_image_key.c_str())) {
    // A fill covering the whole tile replaces what was drawn before.
    int w = 0, h = 0;
    dialog_tile_size(g_image_dialog, g_image_key.c_str(), &w, &h);
    // Besides saving work, this keeps the step list from growing when a program redraws the image
    // again and again. For the default 120 by 24, a fill of 0, 0, 120, 24 clears the list, but one
    // 119 wide is just added.
    if (x <= 0 && y <= 0 && x + width >= w && y + height >= h) tile->image.clear();
    tile->image.push_back({'F', x, y, width, height, colour});
  }
}

void dialog_image_end() { g_image_dialog = nullptr; }

// ---- Inspection ---------------------------------------------------------------------------

const char* tile_key(const Tile* tile) { return tile ? tile->key.c_str() : ""; }
const char* dialog_name(const TileDialog* dialog) { return dialog ? dialog->name.c_str() : ""; }
const char* dialog_focus_key(const TileDialog* dialog) { return dialog ? dialog->focus.c_str() : ""; }

int dialog_tile_enabled(TileDialog* dialog, const char* key) {
  Tile* tile = find_tile(dialog, key);
  return tile ? tile->enabled : 0;
}

int dialog_is_running(const TileDialog* dialog) { return dialog ? dialog->running : 0; }

// Returns a copy, so the result stays good after the list changes; a missing tile gives an empty
// one.
std::vector<std::string> dialog_list_items(TileDialog* dialog, const char* key) {
  Tile* tile = find_tile(dialog, key);
  return tile ? tile->list : std::vector<std::string>{};
}

std::vector<ImageStep> dialog_image_steps(TileDialog* dialog, const char* key) {
  Tile* tile = find_tile(dialog, key);
  return tile ? tile->image : std::vector<ImageStep>{};
}

// ---- Scripts ------------------------------------------------------------------------------

void dialog_set_script(const std::vector<TileEvent>& events) {
  // Replaces whatever events were left. An empty list still counts as a script and makes the next
  // modal run close at once.
  g_script.assign(events.begin(), events.end());
  g_script_set = 1;
}

int dialog_script_from_text(const char* text, int* bad_line) {
  // Collected apart from the live script, which stays as it was when a line is bad.
  std::vector<TileEvent> events;
  std::string all = text ? text : "";
  size_t pos = 0;
  int line_number = 0;
  while (pos <= all.size()) {
    size_t end = all.find('\n', pos);
    std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // Past the last line pos becomes size + 1 and ends the loop. A text ending in a newline gives
    // one more, empty line, which is skipped.
    pos = end == std::string::npos ? all.size() + 1 : end + 1;
    ++line_number;
    size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // For a line of blanks the trimming has already emptied it while b still counts them; erase
    // from 0 accepts a count beyond the end.
    line.erase(0, b);
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    size_t key_end = rest.find(' ');
    std::string key = rest.substr(0, key_end);
    // Everything after the key's blank is the value, so "set name two words" gives the key name
    // and the value "two words", and "set name" gives an empty value.
    std::string value = key_end == std::string::npos ? "" : rest.substr(key_end + 1);
    if (verb == "end" && rest.empty()) events.push_back({TileEvent::End, "", ""});
    else if (verb == "press" && !key.empty() && key_end == std::string::npos) events.push_back({TileEvent::Press, key, ""});
    else if (verb == "set" && !key.empty()) events.push_back({TileEvent::Set, key, value});
    else {
      if (bad_line) *bad_line = line_number;
      return 0;
    }
  }
  dialog_set_script(events);
  if (bad_line) *bad_line = 0;
  return 1;
}

int dialog_script_from_file(const char* path, int* bad_line) {
  std::string text;
  if (!path || !read_small_file(path, &text)) {
    if (bad_line) *bad_line = 0;
    return 0;
  }
  return dialog_script_from_text(text.c_str(), bad_line);
}

void dialog_clear_script() {
  g_script.clear();
  // With the flag down, modal runs go to the window again.
  g_script_set = 0;
}

int dialogs_available() {
  X11Window* host = X11Window::dialogHost();
  return g_script_set || (host && !host->broken()) ? 1 : 0;
}
size_t dialog_script_remaining() { return g_script.size(); }

TileEventObserver set_tile_event_observer(TileEventObserver observer) {
  // Returns the observer replaced, so a caller can put it back afterwards.
  TileEventObserver previous = g_observer;
  g_observer = observer;
  return previous;
}

void reset_dialog_tiles_state() {
  // Runs before the observer is dropped, so a registered shutdown observer is still told about the
  // dialogs going away.
  dialog_library_shutdown();
  g_shutdown_observer = nullptr;
  dialog_clear_script();
  g_observer = nullptr;
  g_list_key.clear();
  g_image_key.clear();
}
TR_REGISTER_STATE_RESET(reset_dialog_tiles_state, kResetRankPlatform)

}  // namespace tracery
