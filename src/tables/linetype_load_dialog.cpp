/*
 * Lists the definitions of one linetype file in a dialog and loads the ones picked.
 * load_linetypes_dialog opens the file, fill_list reads it into the names, the count and the list
 * tile, and the tile callbacks keep g_linetype_selection in step with the list until on_accept
 * loads the names. A selected number is an index into g_linetype_list_names, so names, count and
 * selection are replaced together whenever a file is read. Dialog mode is set before the first
 * read, and the file is closed only after run_dialog returns, because on_accept does its loading
 * while the dialog is still up.
 */
#include "tables/linetype_load_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "commands/settings/help_access.h"
#include "core/answer_lines.h"
#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/state_reset.h"
#include "tables/linetype_commands.h"
#include "tables/linetype_file.h"

namespace tracery {

std::vector<std::string> g_linetype_list_names;
std::string g_linetype_selection;
int g_linetype_list_count = 0;

namespace {

// Tile keys of the dialog.
constexpr const char kFileTile[] = "file";
constexpr const char kBrowseTile[] = "browse";
constexpr const char kHelpTile[] = "help";
constexpr const char kListTile[] = "linetypes";
constexpr const char kSelectAllTile[] = "select_all";
constexpr const char kClearAllTile[] = "clear_all";
// The file tile's text when the file did not open.
constexpr const char kNoFileText[] = "(no file)";
constexpr int kFilePromptId = 36;

// Drops any token that is not a whole number or lies outside the list. With 3 definitions listed,
// "0 2 7 1x" gives 0 and 2: 7 is past the end and 1x leaves a character unread. A number too large
// for long is clamped by strtol and fails the same range test.
std::vector<int> selected_positions() {
  std::vector<int> positions;
  std::istringstream in(g_linetype_selection);
  for (std::string token; in >> token;) {
    char* end = nullptr;
    const long n = std::strtol(token.c_str(), &end, 10);
    if (*end == '\0' && n >= 0 && n < g_linetype_list_count) positions.push_back(static_cast<int>(n));
  }
  return positions;
}

// Tokens are counted unchecked, which is enough to choose tile modes; loading goes through
// selected_positions instead.
int selection_tokens() {
  std::istringstream in(g_linetype_selection);
  int count = 0;
  for (std::string token; in >> token;) ++count;
  return count;
}

// With 3 definitions listed, the value "0 2 " has 2 tokens and leaves both buttons enabled, while
// "0 1 2 " disables Select All and an empty value disables Clear All.
void update_modes(TileDialog* dialog) {
  const int t = selection_tokens();
  const bool empty = g_linetype_list_count == 0;
  dialog_set_mode(dialog, kListTile, empty ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, kSelectAllTile, empty || t >= g_linetype_list_count ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, kClearAllTile, t == 0 ? kTileDisable : kTileEnable);
}

void fill_list(TileDialog* dialog) {
  g_linetype_list_names.clear();
  g_linetype_list_count = 0;
  g_linetype_selection.clear();
  dialog_list_begin(dialog, kListTile, 3, 0);
  int restart = 1;
  while (find_next_linetype_definition(kMatchEveryName, 1, restart)) {
    restart = 0;
    // A definition that fails to parse gets neither a row nor a name, so row numbers and name
    // indices stay equal.
    if (!parse_linetype_definition()) continue;
    // The name is copied because the next parse refills the same global record.
    g_linetype_list_names.push_back(g_linetype_record.name);
    char line[kCoreNameSize + kCoreDescriptionSize + 2];
    std::snprintf(line, sizeof line, "%s\t%s", g_linetype_record.name, g_linetype_record.description);
    dialog_list_add(line);
    ++g_linetype_list_count;
  }
  dialog_list_end();
  // Reserves room for the value with every row selected.
  g_linetype_selection.reserve(selection_text_size(g_linetype_list_count));
  update_modes(dialog);
}

// Opens another definition file in place of the open one: 1 when it opened.
int switch_file(TileDialog* dialog, const char* name) {
  // The open file stays open until the new one is found.
  Stream* kept = g_linetype_stream;
  // Opening another file can overwrite the path and code page, so both are saved by value. A
  // failed open puts them back with the old stream, and the rows on show still belong to the open
  // file.
  char kept_path[kLinetypePathMax + 1];
  copy_text_bounded(kept_path, g_linetype_path, kLinetypePathMax);
  const int kept_page = g_linetype_file_code_page;
  g_linetype_stream = nullptr;
  if (open_linetype_file(kLinetypeOpenChecked, name) != 0) {
    g_linetype_stream = kept;
    copy_text_bounded(g_linetype_path, kept_path, kLinetypePathMax);
    g_linetype_file_code_page = kept_page;
    return 0;
  }
  // Reached only once the new file is open; the old stream may be null when no file had opened
  // before.
  if (kept) stream_close(kept);
  copy_text_bounded(g_linetype_file_name, name, kLinetypePathMax);
  dialog_set_text(dialog, kFileTile, name);
  fill_list(dialog);
  return 1;
}

void on_browse(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  const int rc = ask_file_name(lookup_message(kLinetypeMessageGroup, kFilePromptId), g_linetype_file_name,
                               kLinetypeFileExtension, 0x50, lookup_message(kLinetypeMessageGroup, kFilePromptId));
  // Any nonzero result of the prompt leaves the current file and list as they are.
  if (rc != 0) return;
  char name[kLinetypePathMax + 1];
  copy_text_bounded(name, g_input_buffer, kLinetypePathMax);
  switch_file(packet->dialog, name);
}

// An empty or null text is ignored, so clearing the tile does not drop the open file.
void on_file_typed(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  if (packet->value && *packet->value) switch_file(packet->dialog, packet->value);
}

void on_help(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  show_help_topic(kLinetypeLoadHelpTopic);
}

void on_list(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  // A null value counts as an empty selection; the numbers are checked later, in
  // selected_positions.
  g_linetype_selection = packet->value ? packet->value : "";
  update_modes(packet->dialog);
}

void on_select_all(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  g_linetype_selection.clear();
  // Three rows give "0 1 2 ", the same blank-separated form that the list tile reports.
  for (int i = 0; i < g_linetype_list_count; ++i) g_linetype_selection += std::to_string(i) + " ";
  dialog_set_text(packet->dialog, kListTile, g_linetype_selection.c_str());
  update_modes(packet->dialog);
}

void on_clear_all(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  if (!g_linetype_selection.empty()) {
    g_linetype_selection.clear();
    dialog_set_text(packet->dialog, kListTile, "");
  }
  update_modes(packet->dialog);
}

void on_accept(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, "");
  const std::vector<int> picked = selected_positions();
  if (g_linetype_list_count > 0 && !picked.empty()) {
    // With every row picked, one wildcard pass replaces the name lists.
    if (static_cast<int>(picked.size()) >= g_linetype_list_count) {
      load_matching_linetypes(kMatchEveryName);
    } else {
      // The names go in comma-separated lists of bounded length, each loaded in one pass.
      std::string list;
      for (int position : picked) {
        const std::string& name = g_linetype_list_names[static_cast<size_t>(position)];
        // The 1 is for the comma. A list of 490 characters still takes a name of 8 (499 in all),
        // but a name of 9 would make 500, so the list is loaded first and the name starts a new
        // one.
        if (!list.empty() && list.size() + 1 + name.size() > kLoadListMax) {
          load_matching_linetypes(list.c_str());
          list.clear();
        }
        if (!list.empty()) list += ',';
        list += name;
      }
      if (!list.empty()) load_matching_linetypes(list.c_str());
    }
  }
  // Accepting with nothing valid picked ends as a cancel, so load_linetypes_dialog returns 0.
  end_dialog(packet->dialog, picked.empty() ? kDialogCancelled : kDialogAccepted);
}

// The null pair ends the table.
const TilePair kTiles[] = {
    {kBrowseTile, on_browse},         {kFileTile, on_file_typed},       {kHelpTile, on_help},
    {kListTile, on_list},             {kSelectAllTile, on_select_all},  {kClearAllTile, on_clear_all},
    {kAcceptTile, on_accept},         {nullptr, nullptr},
};

}  // namespace

// Counts 1..count rather than 0..count-1, so the result is never too small: for 10 rows it gives 3
// + 9 * 2 + 3 = 24, while "0 1 ... 9 " takes 20.
size_t selection_text_size(int count) {
  size_t size = 3;
  for (int i = 1; i <= count; ++i) size += std::to_string(i).size() + 1;
  return size;
}

int load_linetypes_dialog() {
  TileDialog* dialog = open_dialog(kLinetypeLoadDialogName, const_cast<TilePair*>(kTiles), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  g_linetype_dialog_mode = 1;
  // The first run starts from the support base name; later runs reuse the name kept here.
  if (!g_linetype_file_name[0]) copy_text_bounded(g_linetype_file_name, g_support_base_name, kLinetypePathMax);
  const int opened = open_linetype_file(kLinetypeOpenChecked, g_linetype_file_name) == 0;
  dialog_set_text(dialog, kFileTile, opened ? g_linetype_file_name : kNoFileText);
  dialog_set_mode(dialog, kFileTile, kTileFocus);
  dialog_set_mode(dialog, kFileTile, kTileSelectText);
  g_linetype_list_names.clear();
  g_linetype_list_count = 0;
  g_linetype_selection.clear();
  if (opened) {
    fill_list(dialog);
  } else {
    dialog_set_mode(dialog, kListTile, kTileDisable);
  }
  const int status = run_dialog(dialog);
  // After a cancel the path of the opened file becomes the remembered name, and the next run
  // begins with it.
  if (status != kDialogAccepted && g_linetype_path[0])
    copy_text_bounded(g_linetype_file_name, g_linetype_path, kLinetypePathMax);
  g_linetype_dialog_mode = 0;
  close_linetype_file();
  g_linetype_list_names.clear();
  g_linetype_selection.clear();
  return status == kDialogAccepted ? 1 : 0;
}

void reset_linetype_load_dialog_state() {
  g_linetype_list_names.clear();
  g_linetype_selection.clear();
  g_linetype_list_count = 0;
}

TR_REGISTER_STATE_RESET(reset_linetype_load_dialog_state, kResetRankProgram)

}  // namespace tracery
