#include "platform/dialog_tiles.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct TileDefinition {
  std::string key;
  std::string kind;
  Attributes attributes;
};

struct DialogDefinition {
  std::string name;
  Attributes attributes;
  std::vector<TileDefinition> tiles;
};

struct DefinitionSet {
  std::string name;
  std::vector<DialogDefinition> dialogs;
  int errors = 0;
  int warnings = 0;
  std::string first_problem;
};

struct Tile {
  TileDialog* dialog = nullptr;
  std::string key;
  std::string kind;
  Attributes attributes;
  std::string value;
  int enabled = 1;
  int highlighted = 0;
  int text_selected = 0;
  int action_enabled = 0;
  TileCallback callback = nullptr;
  void* client_data = nullptr;
  std::vector<std::string> list;
  std::vector<ImageStep> image;
};

struct TileDialog {
  std::string name;
  Attributes attributes;
  std::vector<Tile*> tiles;
  TileCallback default_callback = nullptr;
  int flags = 0;
  int running = 0;
  int closed = 0;
  int x = -1;
  int y = -1;
  std::string focus;
};

namespace {

// Longest definition or script file read.
constexpr size_t kMaxFileSize = 4 * 1024 * 1024;
const char* const kTileKinds[] = {"button", "edit", "toggle", "list", "popup", "image", "image_button", "text", "error"};
constexpr int kDefaultTileWidth = 120;
constexpr int kDefaultTileHeight = 24;

std::vector<DefinitionSet*> g_sets;        // every set made and not freed
std::vector<DefinitionSet*> g_set_stack;   // the current set is the last
std::vector<TileDialog*> g_dialogs;        // every dialog made and not freed
std::deque<TileEvent> g_script;
int g_script_set = 0;
TileEventObserver g_observer = nullptr;

TileDialog* g_list_dialog = nullptr;
std::string g_list_key;
int g_list_operation = 0;
int g_list_index = 0;
TileDialog* g_image_dialog = nullptr;
std::string g_image_key;

// Frees what is left at the end of the process, while the containers above still exist.
struct LibraryCleaner {
  ~LibraryCleaner() { dialog_library_shutdown(); }
} g_library_cleaner;

const char* find_attribute(const Attributes& attributes, const char* name) {
  for (const auto& a : attributes)
    if (strcasecmp(a.first.c_str(), name) == 0) return a.second.c_str();
  return nullptr;
}

Tile* find_tile(TileDialog* dialog, const char* key) {
  if (!dialog || !key) return nullptr;
  for (Tile* tile : dialog->tiles)
    if (tile->key == key) return tile;
  return nullptr;
}

int kind_is_known(const std::string& kind) {
  for (const char* k : kTileKinds)
    if (kind == k) return 1;
  return 0;
}

// Actions of these kinds reach the default callback without being enabled.
int kind_is_active(const std::string& kind) {
  return kind == "button" || kind == "edit" || kind == "toggle" || kind == "list" || kind == "popup" ||
         kind == "image_button";
}

// Splits a statement into words; quoted words keep their blanks. 0 for an unclosed quote.
int split_words(const std::string& line, std::vector<std::string>* words) {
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

int parse_attributes(const std::vector<std::string>& words, size_t from, Attributes* out) {
  for (size_t i = from; i < words.size(); ++i) {
    size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) return 0;
    out->emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
  }
  return 1;
}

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
    if (out->size() > kMaxFileSize) {
      ok = 0;
      break;
    }
  }
  file_close(handle);
  return ok;
}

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
  DefinitionSet* set = new DefinitionSet;
  set->name = name ? name : "";
  g_sets.push_back(set);
  return set;
}

void definition_set_push(DefinitionSet* set) {
  if (set) g_set_stack.push_back(set);
}

void definition_set_pop() {
  if (!g_set_stack.empty()) g_set_stack.pop_back();
}

void definition_set_free(DefinitionSet* set) {
  if (!set) return;
  for (size_t i = g_set_stack.size(); i-- > 0;)
    if (g_set_stack[i] == set) g_set_stack.erase(g_set_stack.begin() + static_cast<long>(i));
  for (size_t i = 0; i < g_sets.size(); ++i)
    if (g_sets[i] == set) g_sets.erase(g_sets.begin() + static_cast<long>(i));
  delete set;
}

int dialog_load_definition_text(const char* text, size_t size, const char* source_name) {
  if (g_set_stack.empty() || !text) return 0;
  DefinitionSet* set = g_set_stack.back();
  std::vector<DialogDefinition> loaded;
  DialogDefinition* open = nullptr;
  std::string source = source_name ? source_name : "";
  size_t pos = 0;
  int line_number = 0;
  int failed = 0;
  while (pos < size && !failed) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    ++line_number;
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
  if (!failed && open) {
    note_problem(set, 1, source + ": line " + std::to_string(line_number) + ": dialog " + open->name + " has no end");
    failed = 1;
  }
  if (failed) return 0;
  for (DialogDefinition& dialog : loaded) {
    // A later definition of a name replaces the earlier one.
    for (size_t i = 0; i < set->dialogs.size(); ++i)
      if (set->dialogs[i].name == dialog.name) set->dialogs.erase(set->dialogs.begin() + static_cast<long>(i));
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
  if (counters) {
    counters[0] = errors;
    counters[1] = warnings;
    counters[2] = checked;
  }
  if (text && text_size > 0) {
    std::strncpy(text, first.c_str(), text_size - 1);
    text[text_size - 1] = '\0';
  }
  return errors != 0;
}

// ---- Dialogs ------------------------------------------------------------------------------

TileDialog* dialog_new(const char* name, TileCallback default_callback, int flags) {
  if (!name) return nullptr;
  const DialogDefinition* found = nullptr;
  // The current set first, then the sets below it, then any other set.
  for (size_t i = g_set_stack.size(); i-- > 0 && !found;)
    for (const DialogDefinition& d : g_set_stack[i]->dialogs)
      if (d.name == name) found = &d;
  for (size_t i = 0; i < g_sets.size() && !found; ++i)
    for (const DialogDefinition& d : g_sets[i]->dialogs)
      if (d.name == name) found = &d;
  if (!found) return nullptr;
  TileDialog* dialog = new TileDialog;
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
    if (const char* disabled = find_attribute(def.attributes, "disabled"); disabled && std::strcmp(disabled, "1") == 0)
      tile->enabled = 0;
    dialog->tiles.push_back(tile);
  }
  g_dialogs.push_back(dialog);
  return dialog;
}

TileDialog* dialog_new_at(const char* name, TileCallback default_callback, int flags, int x, int y) {
  TileDialog* dialog = dialog_new(name, default_callback, flags);
  if (dialog) {
    dialog->x = x;
    dialog->y = y;
  }
  return dialog;
}

void dialog_set_callback(TileDialog* dialog, const char* key, TileCallback callback) {
  if (Tile* tile = find_tile(dialog, key)) tile->callback = callback;
}

void dialog_set_client_data(TileDialog* dialog, const char* key, void* value) {
  if (Tile* tile = find_tile(dialog, key)) tile->client_data = value;
}

void dialog_enable_tile_action(TileDialog* dialog, const char* key) {
  if (Tile* tile = find_tile(dialog, key)) tile->action_enabled = 1;
}

namespace {

void fire_action(TileDialog* dialog, Tile* tile) {
  std::string value = tile->value;  // the callback may change the tile
  TileActionPacket packet{dialog, tile, value.c_str(), tile->client_data, 1, 0, 0};
  if (tile->callback) tile->callback(&packet);
  else if (dialog->default_callback && (tile->action_enabled || kind_is_active(tile->kind)))
    dialog->default_callback(&packet);
}

}  // namespace

int dialog_run_modal(TileDialog* dialog) {
  if (!dialog || !g_script_set || dialog->running) return 0;
  dialog->running = 1;
  dialog->closed = 0;
  while (!dialog->closed) {
    if (g_script.empty()) {
      dialog->closed = 1;  // no user left to answer: closed from outside
      break;
    }
    TileEvent event = g_script.front();
    g_script.pop_front();
    if (g_observer) g_observer(dialog, event);
    if (event.kind == TileEvent::End) {
      dialog->closed = 1;
      break;
    }
    Tile* tile = find_tile(dialog, event.key.c_str());
    if (!tile || !tile->enabled) continue;  // a user cannot reach a missing or disabled tile
    if (event.kind == TileEvent::Set) tile->value = event.text;
    dialog->focus = tile->key;
    fire_action(dialog, tile);
  }
  dialog->running = 0;
  return 1;
}

void dialog_close(TileDialog* dialog) {
  if (dialog) dialog->closed = 1;
}

void dialog_close_at(TileDialog* dialog, int* x, int* y) {
  if (!dialog) return;
  if (x) *x = dialog->x;
  if (y) *y = dialog->y;
  dialog->closed = 1;
}

void dialog_free(TileDialog* dialog) {
  if (!dialog) return;
  for (size_t i = 0; i < g_dialogs.size(); ++i)
    if (g_dialogs[i] == dialog) {
      g_dialogs.erase(g_dialogs.begin() + static_cast<long>(i));
      if (g_list_dialog == dialog) g_list_dialog = nullptr;
      if (g_image_dialog == dialog) g_image_dialog = nullptr;
      free_dialog_memory(dialog);
      return;
    }
}

void dialog_library_shutdown() {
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
  if (Tile* tile = find_tile(dialog, key)) tile->value = text ? text : "";
}

int dialog_get_text(TileDialog* dialog, const char* key, char* buffer, size_t size) {
  Tile* tile = find_tile(dialog, key);
  if (!tile || !buffer || size == 0) return 0;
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
      if (dialog->focus == tile->key) dialog->focus.clear();
      break;
    case kTileFocus: dialog->focus = tile->key; break;
    case kTileSelectText: tile->text_selected = 1; break;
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
  if (std::strcmp(attribute, "key") == 0) return tile->key.c_str();
  return find_attribute(tile->attributes, attribute);
}

void dialog_list_begin(TileDialog* dialog, const char* key, int operation, int index) {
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
    ++g_list_index;
  } else {
    tile->list.push_back(item);
  }
}

void dialog_list_end() { g_list_dialog = nullptr; }

int dialog_tile_size(TileDialog* dialog, const char* key, int* width, int* height) {
  Tile* tile = find_tile(dialog, key);
  if (!tile) return 0;
  const char* w = find_attribute(tile->attributes, "width");
  const char* h = find_attribute(tile->attributes, "height");
  if (width) *width = w ? std::atoi(w) : kDefaultTileWidth;
  if (height) *height = h ? std::atoi(h) : kDefaultTileHeight;
  return 1;
}

void dialog_image_begin(TileDialog* dialog, const char* key) {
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
  g_script.assign(events.begin(), events.end());
  g_script_set = 1;
}

int dialog_script_from_text(const char* text, int* bad_line) {
  std::vector<TileEvent> events;
  std::string all = text ? text : "";
  size_t pos = 0;
  int line_number = 0;
  while (pos <= all.size()) {
    size_t end = all.find('\n', pos);
    std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? all.size() + 1 : end + 1;
    ++line_number;
    size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    line.erase(0, b);
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    size_t key_end = rest.find(' ');
    std::string key = rest.substr(0, key_end);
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
  g_script_set = 0;
}

int dialogs_available() { return g_script_set; }
size_t dialog_script_remaining() { return g_script.size(); }

TileEventObserver set_tile_event_observer(TileEventObserver observer) {
  TileEventObserver previous = g_observer;
  g_observer = observer;
  return previous;
}

void reset_dialog_tiles_state() {
  dialog_library_shutdown();
  dialog_clear_script();
  g_observer = nullptr;
  g_list_key.clear();
  g_image_key.clear();
}
TR_REGISTER_STATE_RESET(reset_dialog_tiles_state, kResetRankPlatform)

}  // namespace tracery
