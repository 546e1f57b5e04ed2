/*
 * Runs a modal colour picker and turns typed colour text into colour numbers. colour_dialog fills
 * g_state, wires the tiles to their callbacks, draws the palettes and waits in run_dialog. Tile
 * clicks, palette clicks and typed text set the selection in g_state, and show_selection then
 * mirrors it in the text tile and the sample. Accepting parses the text tile again, so whatever
 * show_selection writes there must be readable by parse_colour_text. Both directions share the
 * word tables behind colour_words.
 */
#include "dialogs/colour_dialog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

// While this is null the help tile is disabled. It is checked when the dialog opens, so it has to
// be set before that.
DialogHelp g_dialog_help = nullptr;

namespace {

constexpr int kColourGroup = 104;
// The typed input's colour words: the names of colours 1..7, and the by-layer and by-block words.
constexpr int kTypedInputGroup = 180;
constexpr int kColourNamesId = 82;
constexpr int kByWordsId = 74;
constexpr int kBadColourId = 1;
constexpr const char kHelpTopic[] = "COLOUR_DIALOG";
// Colours shown by the dialog's own sample and frames.
constexpr int kDialogBackground = -15;
constexpr int kFrameColour = -18;
constexpr int kPaletteRows = 5;
constexpr int kPaletteColumns = 24;
constexpr size_t kColourTextLength = 40;

// Indexed like colour_words: 0 by-block, 1 to 7 the colours, 8 by-layer. Also the fallback when a
// message holds too few words.
const char* const kUntranslatedWords[9] = {"BYBLOCK", "RED",     "YELLOW", "GREEN",  "CYAN",
                                           "BLUE",    "MAGENTA", "WHITE",  "BYLAYER"};

// The state of the running dialog (one at a time: the dialog is modal and never opens itself).
struct ColourState {
  int given = 7;
  int selection = 7;
  // Nonzero lets by-layer and by-block be chosen. parse_colour_text reads it too, even when no
  // dialog is running.
  int allowed = 1;
  int layer_colour = 7;
} g_state;

// A selection that is out of range, or by-layer or by-block when these are not allowed, gives an
// empty text and a crossed-out sample. Accepting is then refused until a valid colour is chosen.
void show_selection(TileDialog* dialog) {
  const int s = g_state.selection;
  std::string text;
  if (s >= 1 && s <= 7) text = colour_words(0, s);
  else if (s >= 8 && s <= 255) text = std::to_string(s);
  else if (g_state.allowed && s == kColourByLayerValue) text = colour_words(0, 8);
  else if (g_state.allowed && s == kColourByBlockValue) text = colour_words(0, 0);
  dialog_set_text(dialog, kColourTextTile, text.c_str());
  int w = 0, h = 0;
  if (!dialog_tile_size(dialog, kColourSampleTile, &w, &h)) return;
  dialog_image_begin(dialog, kColourSampleTile);
  if (text.empty()) {
    dialog_image_fill(1, 1, w - 1, h - 1, 0);
    dialog_image_line(0, 0, w - 1, h - 1, kFrameColour);
    dialog_image_line(0, h - 1, w - 1, 0, kFrameColour);
  } else {
    // By-layer is shown in the layer's colour and by-block in colour 7, as neither has a colour of
    // its own.
    const int sample = s == kColourByLayerValue ? g_state.layer_colour : s == kColourByBlockValue ? 7 : s;
    dialog_image_fill(1, 1, w - 1, h - 1, sample);
  }
  // Drawn after the fill so that the fill cannot cover the frame.
  draw_image_frame(0, 0, w, h, kFrameColour);
  dialog_image_end();
}

void clear_error(TileDialog* dialog) { show_dialog_error(dialog, nullptr); }

void colour_tile_action(TileActionPacket* packet) {
  clear_error(packet->dialog);
  // The key starts with the colour number (see fixed_tile_key), and atoi stops at the ending after
  // it.
  g_state.selection = std::atoi(tile_key(packet->tile));
  show_selection(packet->dialog);
}

void palette_action(TileActionPacket* packet) {
  clear_error(packet->dialog);
  const char* key = tile_key(packet->tile);
  int w = 0, h = 0;
  if (!dialog_tile_size(packet->dialog, key, &w, &h) || w < 1 || h < 1) return;
  // A position outside the image (it cannot come from a click) counts as its nearest cell.
  const int x = packet->detail2 < 0 ? 0 : packet->detail2 >= w ? w - 1 : packet->detail2;
  const int y = packet->detail3 < 0 ? 0 : packet->detail3 >= h ? h - 1 : packet->detail3;
  // Integer division maps the click to a cell. In an image 240 by 50, the point (25, 12) gives row
  // 1 and column 3, which is colour 36 in the first palette and 33 in the second. These formulas
  // must match those of draw_palette, where the column counts from 0.
  const int row = y * kPaletteRows / h;
  const int column = x * kPaletteColumns / w + 1;
  if (std::strcmp(key, kSecondPaletteTile) == 0) g_state.selection = 10 * column + 2 * row + 1;
  else g_state.selection = 10 * column - 2 * row + 8;
  show_selection(packet->dialog);
}

void colour_text_action(TileActionPacket* packet) {
  if (packet->detail1 != 1) return;
  clear_error(packet->dialog);
  const int colour = parse_colour_text(packet->value);
  // Bad text leaves the selection and the sample at the last good colour.
  if (colour < 0) {
    show_dialog_error(packet->dialog, lookup_message(kColourGroup, kBadColourId));
    return;
  }
  g_state.selection = colour;
  show_selection(packet->dialog);
}

void accept_action(TileActionPacket* packet) {
  char text[kColourTextLength + 1] = "";
  // The text is read again instead of trusting the selection, which may be older than what was
  // typed.
  dialog_get_text(packet->dialog, kColourTextTile, text, sizeof text);
  const int colour = parse_colour_text(text);
  const int low = g_state.allowed ? 0 : 1, high = g_state.allowed ? 256 : 255;
  if (colour >= low && colour <= high) {
    g_state.selection = colour;
    end_dialog(packet->dialog, kDialogAccepted);
    return;
  }
  show_dialog_error(packet->dialog, lookup_message(kColourGroup, kBadColourId));
  dialog_set_mode(packet->dialog, kColourTextTile, kTileFocus);
  dialog_set_mode(packet->dialog, kColourTextTile, kTileSelectText);
}

void help_action(TileActionPacket*) {
  if (g_dialog_help) g_dialog_help(kHelpTopic);
}

void draw_palette(TileDialog* dialog, const char* key, int first) {
  int w = 0, h = 0;
  if (!dialog_tile_size(dialog, key, &w, &h)) return;
  dialog_image_begin(dialog, key);
  dialog_image_fill(0, 0, w, h, kDialogBackground);
  for (int r = 0; r < kPaletteRows; ++r) {
    for (int c = 0; c < kPaletteColumns; ++c) {
      // Each cell ends one pixel before the next one starts, so rounding leaves no gaps. With a
      // width of 100, the first cell covers 0 to 3 and the sixth 20 to 24.
      const int x0 = c * w / kPaletteColumns, x1 = (c + 1) * w / kPaletteColumns - 1;
      const int y0 = r * h / kPaletteRows, y1 = (r + 1) * h / kPaletteRows - 1;
      // An image too small for its cells leaves some empty.
      TR_ASSERT(x1 >= x0 && y1 >= y0);
      if (x1 < x0 || y1 < y0) continue;
      const int colour = first ? 10 * c + 18 - 2 * r : 10 * c + 11 + 2 * r;
      dialog_image_fill(x0, y0, x1 - x0 + 1, y1 - y0 + 1, colour);
    }
  }
  dialog_image_end();
}

std::string fixed_tile_key(int colour) { return std::to_string(colour) + kColourTileEnding; }

// Upper-cased copy without the blanks at both ends.
std::string trimmed_upper(const char* text) {
  std::string s = text ? text : "";
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  size_t e = s.size();
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  s = s.substr(b, e - b);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The returned local word lives in a static string that the next call for the same index
// overwrites. An index outside 0 to 8 gives an empty text.
const char* colour_words(int table, int index) {
  if (index < 0 || index > 8) return "";
  if (table == 1) return kUntranslatedWords[index];
  // The local words: the colour names of the typed input, and its by-layer and by-block words.
  static std::string words[9];
  const char* source = index >= 1 && index <= 7 ? lookup_message(kTypedInputGroup, kColourNamesId)
                                                 : lookup_message(kTypedInputGroup, kByWordsId);
  // The by-words message holds by-layer first and by-block second, the reverse of the index order.
  const int wanted = index >= 1 && index <= 7 ? index - 1 : index == 8 ? 0 : 1;
  std::string word;
  int at = 0;
  for (const char* p = source;; ++p) {
    if (*p && *p != ' ') {
      word.push_back(*p);
      continue;
    }
    // Only non-empty words are counted, so repeated blanks do no harm. The end of the text also
    // closes a word, which lets the last one match.
    if (!word.empty() && at++ == wanted) break;
    word.clear();
    if (!*p) break;
  }
  words[index] = word.empty() ? kUntranslatedWords[index] : word;
  return words[index].c_str();
}

int parse_colour_text_allowing(const char* text, int allowed) {
  const std::string s = trimmed_upper(text);
  if (s.empty()) return kInvalidColourText;
  if (std::isdigit(static_cast<unsigned char>(s[0]))) {
    // At most three digits fit a colour; longer numbers are refused before any conversion.
    size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
    if (n != s.size() || n > 3) return kInvalidColourText;
    const int value = std::atoi(s.c_str());
    // Leading zeros pass, so "007" gives 7. "0" and "256" are refused even with allowed set:
    // by-layer and by-block can only be typed as words.
    return value >= 1 && value <= 255 ? value : kInvalidColourText;
  }
  // Local words are tried before the untranslated ones, so both are understood and the local
  // meaning wins if they clash.
  for (int table = 0; table < 2; ++table) {
    for (int i = 1; i <= 7; ++i)
      if (s == trimmed_upper(colour_words(table, i))) return i;
    if (allowed) {
      if (s == trimmed_upper(colour_words(table, 0))) return kColourByBlockValue;
      if (s == trimmed_upper(colour_words(table, 8))) return kColourByLayerValue;
    }
  }
  return kInvalidColourText;
}

int parse_colour_text(const char* text) { return parse_colour_text_allowing(text, g_state.allowed); }

// Returns the given colour unchanged when the dialog cannot be opened or is not accepted, so the
// caller cannot tell this from accepting the same colour.
int colour_dialog(int colour, int allowed, int layer_colour) {
  const ColourState saved = g_state;
  g_state.given = colour;
  g_state.selection = colour;
  g_state.allowed = allowed ? 1 : 0;
  // The sign is dropped because the sample is filled with this value directly.
  g_state.layer_colour = std::abs(layer_colour);
  int result = colour;
  TileDialog* dialog = open_dialog(kColourDialogName, nullptr, nullptr, 0);
  if (dialog) {
    dialog_set_callback(dialog, kColourTextTile, colour_text_action);
    // Visits 0 to 9 and then 250 to 256, the colours with tiles of their own. Those between are
    // picked from the palettes.
    for (int c = 0; c <= 256; c = c == 9 ? 250 : c + 1)
      dialog_set_callback(dialog, fixed_tile_key(c).c_str(), colour_tile_action);
    dialog_set_callback(dialog, kFirstPaletteTile, palette_action);
    dialog_set_callback(dialog, kSecondPaletteTile, palette_action);
    dialog_set_callback(dialog, kAcceptTile, accept_action);
    dialog_set_callback(dialog, "help", help_action);
    if (!g_dialog_help) dialog_set_mode(dialog, "help", kTileDisable);
    for (int c = 0; c <= 256; c = c == 9 ? 250 : c + 1) {
      // These two tiles stand for no fixed colour, so they are not filled.
      if (c == kColourByBlockValue || c == kColourByLayerValue) continue;
      fill_tile_with_color(dialog, fixed_tile_key(c).c_str(), c, 1);
    }
    draw_palette(dialog, kFirstPaletteTile, 1);
    draw_palette(dialog, kSecondPaletteTile, 0);
    show_dialog_error(dialog, nullptr);
    if (!g_state.allowed) {
      dialog_set_mode(dialog, fixed_tile_key(kColourByLayerValue).c_str(), kTileDisable);
      dialog_set_mode(dialog, fixed_tile_key(kColourByBlockValue).c_str(), kTileDisable);
    }
    show_selection(dialog);
    dialog_set_mode(dialog, kColourTextTile, kTileFocus);
    dialog_set_mode(dialog, kColourTextTile, kTileSelectText);
    if (run_dialog(dialog) == kDialogAccepted) result = g_state.selection;
  }
  // Restored on every path, so a later parse_colour_text sees the allowed value from before the
  // call.
  g_state = saved;
  return result;
}

void reset_colour_dialog_state() {
  g_state = ColourState{};
  g_dialog_help = nullptr;
}
TR_REGISTER_STATE_RESET(reset_colour_dialog_state, kResetRankProgram)

}  // namespace tracery
