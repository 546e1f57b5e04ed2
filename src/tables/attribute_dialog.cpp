#include "tables/attribute_dialog.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/settings/help_access.h"
#include "dialogs/dialog_manager.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/state_reset.h"

namespace tracery {

int g_attribute_dialog_first = 0;

namespace {

// Tile keys: the title, the block's name (whose "rows" attribute gives the rows of a page), the prompt
// and value tiles of each row (the first prompt's "width" attribute gives the characters of a
// prompt shown), the page buttons and help.
constexpr const char kTitleTile[] = "title";
constexpr const char kBlockTile[] = "block";
constexpr const char kRowsAttribute[] = "rows";
constexpr const char kWidthAttribute[] = "width";
constexpr const char kPromptPrefix[] = "prompt";
constexpr const char kValuePrefix[] = "val";
constexpr const char kNextTile[] = "next";
constexpr const char kPreviousTile[] = "previous";
constexpr const char kHelpTile[] = "help";
constexpr int kDefaultRows = 8;
// The title of the dialog of a new insertion.
constexpr int kInsertTitleGroup = 103, kInsertTitleId = 4;
constexpr int kMostRows = 64;

struct AttributeDialog {
  std::vector<AttributeAnswer>* answers = nullptr;
  int rows = kDefaultRows;
  int width = static_cast<int>(kAttributeDialogPromptMax);
};
AttributeDialog g_dialog;

std::string row_key(const char* prefix, int row) { return prefix + std::to_string(row); }

int answer_count() { return g_dialog.answers ? static_cast<int>(g_dialog.answers->size()) : 0; }

std::string cut(const std::string& text, size_t limit) { return text.size() <= limit ? text : text.substr(0, limit); }

// Shows the page whose first row is the answer first (kept within the answers).
void show_page(TileDialog* dialog, int first) {
  const int count = answer_count();
  if (first > count - 1) first = count - 1;
  if (first < 0) first = 0;
  g_attribute_dialog_first = first;
  for (int row = 1; row <= g_dialog.rows; ++row) {
    const int at = first + row - 1;
    const std::string prompt_key = row_key(kPromptPrefix, row), value_key = row_key(kValuePrefix, row);
    if (at < count) {
      const AttributeAnswer& a = (*g_dialog.answers)[static_cast<size_t>(at)];
      const std::string prompt = a.prompt.empty() ? a.tag : a.prompt;
      dialog_set_text(dialog, prompt_key.c_str(), cut(prompt, static_cast<size_t>(g_dialog.width)).c_str());
      dialog_set_text(dialog, value_key.c_str(), a.value.c_str());
      dialog_set_mode(dialog, value_key.c_str(), kTileEnable);
    } else {
      dialog_set_text(dialog, prompt_key.c_str(), "");
      dialog_set_text(dialog, value_key.c_str(), "");
      dialog_set_mode(dialog, value_key.c_str(), kTileDisable);
    }
  }
  dialog_set_mode(dialog, kNextTile, first + g_dialog.rows >= count ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, kPreviousTile, first == 0 ? kTileDisable : kTileEnable);
}

void focus_row(TileDialog* dialog, int row, bool select) {
  const std::string key = row_key(kValuePrefix, row);
  dialog_set_mode(dialog, key.c_str(), kTileFocus);
  if (select) dialog_set_mode(dialog, key.c_str(), kTileSelectText);
}

// The row of a value tile's key; 0 for none.
int row_of(const char* key) {
  if (!key || std::strncmp(key, kValuePrefix, std::strlen(kValuePrefix)) != 0) return 0;
  return std::atoi(key + std::strlen(kValuePrefix));
}

void on_value(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  const int row = row_of(tile_key(packet->tile));
  const int at = g_attribute_dialog_first + row - 1;
  if (row < 1 || row > g_dialog.rows || at >= answer_count()) return;
  (*g_dialog.answers)[static_cast<size_t>(at)].value = cut(packet->value ? packet->value : "", kAttributeDialogValueMax);
  if (packet->detail1 != 1 || at + 1 >= answer_count()) return;
  if (row < g_dialog.rows) {
    focus_row(packet->dialog, row + 1, true);
    return;
  }
  show_page(packet->dialog, g_attribute_dialog_first + 1);
  if (row > 1) focus_row(packet->dialog, row - 1, false);
  focus_row(packet->dialog, row, true);
}

void on_next(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  show_page(packet->dialog, g_attribute_dialog_first + g_dialog.rows);
  focus_row(packet->dialog, 1, true);
}

void on_previous(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  show_page(packet->dialog, g_attribute_dialog_first - g_dialog.rows);
  focus_row(packet->dialog, 1, true);
}

void on_help(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  show_help_topic(kAttributeDialogHelpTopic);
}

// The values of the page shown are taken as they stand in their tiles.
void on_accept(TileActionPacket* packet) {
  for (int row = 1; row <= g_dialog.rows; ++row) {
    const int at = g_attribute_dialog_first + row - 1;
    if (at >= answer_count()) break;
    char value[kAttributeDialogValueMax + 2] = "";
    if (dialog_get_text(packet->dialog, row_key(kValuePrefix, row).c_str(), value, sizeof value))
      (*g_dialog.answers)[static_cast<size_t>(at)].value = cut(value, kAttributeDialogValueMax);
  }
  end_dialog(packet->dialog, kDialogAccepted);
}

int clamped_attribute(TileDialog* dialog, const char* key, const char* attribute, int low, int high, int fallback) {
  const char* text = dialog_get_attribute(dialog, key, attribute);
  if (!text || !*text) return fallback;
  const int value = std::atoi(text);
  return value < low ? low : value > high ? high : value;
}

}  // namespace

int attribute_dialog_wanted() {
  return g_attribute_request && g_attribute_dialog && dialogs_available() && !g_dialogs_disabled ? 1 : 0;
}

int attribute_values_dialog(std::vector<AttributeAnswer>* answers, const char* block_name, int mode) {
  std::vector<TilePair> pairs = {{kNextTile, on_next}, {kPreviousTile, on_previous}, {kHelpTile, on_help},
                                 {kAcceptTile, on_accept}};
  // The value tiles of every row the definitions may give.
  std::vector<std::string> keys;
  keys.reserve(kMostRows);
  for (int row = 1; row <= kMostRows; ++row) keys.push_back(row_key(kValuePrefix, row));
  for (const std::string& key : keys) pairs.push_back({key.c_str(), on_value});
  pairs.push_back({nullptr, nullptr});
  TileDialog* dialog = open_dialog(kAttributeDialogName, pairs.data(), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  g_dialog = AttributeDialog{};
  g_dialog.answers = answers;
  g_dialog.rows = clamped_attribute(dialog, kBlockTile, kRowsAttribute, 1, kMostRows, kDefaultRows);
  g_dialog.width = clamped_attribute(dialog, row_key(kPromptPrefix, 1).c_str(), kWidthAttribute, 0,
                                     static_cast<int>(kAttributeDialogPromptMax),
                                     static_cast<int>(kAttributeDialogPromptMax));
  if (mode == kAttributeDialogInserting) dialog_set_text(dialog, kTitleTile, lookup_message(kInsertTitleGroup, kInsertTitleId));
  dialog_set_text(dialog, kBlockTile, block_name ? block_name : "");
  show_page(dialog, 0);
  const int status = run_dialog(dialog);
  g_dialog = AttributeDialog{};
  return status == kDialogAccepted ? 1 : 0;
}

void reset_attribute_dialog_state() {
  g_dialog = AttributeDialog{};
  g_attribute_dialog_first = 0;
}
TR_REGISTER_STATE_RESET(reset_attribute_dialog_state, kResetRankProgram)

}  // namespace tracery
