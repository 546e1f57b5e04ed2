/*
 * Lets the drafter edit the layers in a dialog on a working copy and writes the differences back
 * to the drawing on acceptance. The callbacks change the records in g_state, and the list tile
 * shows those that pass the filter. The selection holds list positions, so it is turned into
 * record indexes and back whenever the filter or a filtered value changes. A direct run applies
 * its changes at once; a run from the properties keeps them pending until a later operation
 * applies or drops them. The filter in use is saved when changes are applied and serves the next
 * fresh run.
 */
#include "dialogs/layer_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "commands/create/hatch_association.h"
#include "commands/settings/help_access.h"
#include "commands/settings/sheet_viewports.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "dialogs/dialog_manager.h"
#include "display/regeneration.h"
#include "display/view_change.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/code_page.h"
#include "platform/memory_services.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"
#include "platform/dialog_tiles.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Messages of group 111.
constexpr int kMsgFreezeCurrent = 1, kMsgNameInUse = 2, kMsgCurrentOff = 9, kMsgBadName = 11, kMsgNoName = 12,
              kMsgNameNoun = 14, kMsgNamesNoun = 15, kMsgInvalidWord = 16, kMsgDuplicateWord = 17,
              kMsgAlsoDuplicates = 18, kMsgCurrentLocked = 19, kMsgOnMark = 28, kMsgFrozenMark = 29,
              kMsgLockedMark = 30, kMsgViewportMark = 31, kMsgNewViewportMark = 32, kMsgCutEnd = 33,
              kMsgCutMany = 34, kMsgCutOne = 35, kMsgAppliedOff = 45, kMsgCurrentViewportFrozen = 49,
              kMsgNamesSummary = 50, kMsgTurnedOn = 51, kMsgNothingListed = 52, kMsgSeveralSelected = 53,
              kMsgChoiceItems = 54;  // 54..58: the items of the five state choices of the filter

// Bits of the layer's flags byte. The code sets, clears and flips just these, so other bits of an
// existing layer stay as they are.
constexpr uint8_t kFrozen = 0x1, kFrozenNew = 0x2, kLocked = 0x4;
constexpr size_t kListedNameMax = 248;
constexpr size_t kEditTextMax = 257;
constexpr const char kHelpTopic[] = "layer_dialog";
// A layer whose name holds this character can be neither renamed nor made current in the dialog.
constexpr char kDependentSeparator = '|';

// Tile keys of the main dialog.
constexpr const char kCurrentTile[] = "current";
constexpr const char kNameTile[] = "name";
constexpr const char kListTile[] = "layers";
constexpr const char kFilterSwitchTile[] = "filter_on";
// The five fields of the filter word and their choice tiles in the filter dialog.
constexpr const char* kChoiceTiles[5] = {"on_state", "frozen_state", "locked_state", "viewport_state", "new_state"};

const char* message(int id) { return lookup_message(kLayerDialogMessageGroup, id); }
std::string formatted(int id, std::initializer_list<const char*> args) {
  return format_message_text(kLayerDialogMessageGroup, id, args);
}
const ObjectId* layer_table() { return current_table_id(kTableKindLayer); }

// The working copy of one run. current is an index into records, not a layer table index, and is
// -1 while no record is the current layer. listed counts the lines in the list tile, which is
// fewer than the records when the filter hides some.
struct LayerDialogState {
  std::vector<LayerDialogRecord> records;
  int current = -1;
  std::string current_name;
  LayerFilter filter;
  std::vector<int> selection;  // list positions
  int listed = 0;
};

LayerDialogState g_state;
// Accepted changes of a run from the properties that are not yet in the drawing; null when there
// are none.
std::unique_ptr<LayerDialogState> g_pending;
// The filter of the last applied run. A cancelled run does not reach it.
std::unique_ptr<LayerFilter> g_saved_filter;
LayerDialogChoosers g_choosers;
LayerLockNotifier g_lock_notifier = nullptr;
TileDialog* g_dialog = nullptr;
// The filter dialog's variables.
LayerFilter g_filter_edit;

// ---- Texts of a line ---------------------------------------------------------------------

// The name of colour 1..7 from the standard colour list of typed input; empty otherwise.
std::string standard_colour_name(int colour) {
  // The message is a row of words parted by blanks, and the word's place is the colour number. A
  // number beyond the last word gives an empty string.
  std::istringstream names(lookup_message(180, 82));
  std::string word;
  for (int index = 1; names >> word; ++index)
    if (index == colour) return word;
  return std::string();
}

// The sign of a layer's colour tells on from off, so it is dropped for display: -5 is shown as
// colour 5.
std::string colour_short(int colour) {
  colour = colour < 0 ? -colour : colour;
  const std::string name = standard_colour_name(colour);
  return colour >= 1 && colour <= 7 && !name.empty() ? name : std::to_string(colour);
}

// Gives the number, a blank and the name where there is one, and otherwise just the number. The
// filter splits the text at that blank to match either part.
std::string colour_long(int colour) {
  colour = colour < 0 ? -colour : colour;
  const std::string name = colour >= 1 && colour <= 7 ? standard_colour_name(colour) : std::string();
  return name.empty() ? std::to_string(colour) : std::to_string(colour) + " " + name;
}

std::string linetype_name(int index) {
  if (index < 0) return std::string();
  CoreLinetypeRecord record;
  const ObjectId* table = current_table_id(kTableKindLinetype);
  return table && get_table_record(table, index, &record) ? std::string(record.name) : std::string();
}

bool shown_in_sheet() { return g_tiled_mode == 0; }

// Builds one list line with tabs between the columns: name, on, frozen, locked, viewport states,
// colour and linetype. A dot stands for a state that is not set. The cut shortens the shown name
// alone; the record keeps the whole one.
std::string list_line(const LayerDialogRecord& r, bool* cut) {
  std::string name = r.layer.name;
  *cut = name.size() > kListedNameMax;
  if (*cut) name.resize(kListedNameMax);
  std::string line = name + "\t";
  line += r.layer.colour > 0 ? message(kMsgOnMark) : ".";
  line += "\t";
  line += (r.layer.flags & kFrozen) ? message(kMsgFrozenMark) : ".";
  line += "\t";
  line += (r.layer.flags & kLocked) ? message(kMsgLockedMark) : ".";
  line += "\t";
  // The viewport column carries two marks in sheet mode. Otherwise it holds blanks, so that colour
  // and linetype keep their columns.
  if (shown_in_sheet()) {
    line += r.viewport_frozen ? message(kMsgViewportMark) : ".";
    line += " ";
    line += (r.layer.flags & kFrozenNew) ? message(kMsgNewViewportMark) : ".";
  } else {
    line += " ";
  }
  line += "\t" + colour_short(r.layer.colour) + "\t" + linetype_name(r.layer.linetypeIndex);
  return line;
}

// ---- The filter ---------------------------------------------------------------------------

bool field_admits(uint16_t word, int field, bool first_state) {
  const uint16_t bits = static_cast<uint16_t>((word >> (3 * field)) & 0x7);
  return (bits & 0x1) || (first_state ? (bits & 0x2) : (bits & 0x4));
}

// A record passes when its name, colour, linetype and all five states are admitted; the first miss
// ends the test.
bool passes(const LayerDialogRecord& r, const LayerFilter& f) {
  if (!match_wildcard_list(r.layer.name, f.names.c_str())) return false;
  const char* pattern = f.colours.c_str();
  // The negation is taken off and applied to the combined result, because a colour is tried under
  // its name and its number. Given to both trials, "~1" would refuse the number 1 but accept the
  // name of colour 1.
  const bool negated = *pattern == '~';
  if (negated) ++pattern;
  const std::string text = colour_long(r.layer.colour);
  const size_t blank = text.find(' ');
  bool matched = false;
  if (blank != std::string::npos) {
    // The colour name is put in capitals before the match, whatever the case of the message text.
    std::string word = text.substr(blank + 1);
    upcase_in_place(word.data());
    matched = match_wildcard_list(word.c_str(), pattern);
  }
  if (!matched) matched = match_wildcard_list(text.substr(0, blank).c_str(), pattern);
  // Equal values mean a refusal: a plain pattern that did not match, or a negated one that did.
  if (matched == negated) return false;
  if (!match_wildcard_list(linetype_name(r.layer.linetypeIndex).c_str(), f.linetypes.c_str())) return false;
  return field_admits(f.word, 0, r.layer.colour > 0) && field_admits(f.word, 1, r.layer.flags & kFrozen) &&
         field_admits(f.word, 2, r.layer.flags & kLocked) && field_admits(f.word, 3, r.viewport_frozen != 0) &&
         field_admits(f.word, 4, r.layer.flags & kFrozenNew);
}

// With the filter switched off each record is listed, whatever the filter's patterns say.
bool listed(int record) { return !g_state.filter.on || passes(g_state.records[static_cast<size_t>(record)], g_state.filter); }

// Counts the listed records in front of this one. If the filter passes records 1 and 3 of four,
// record 3 is at position 1 and record 2 gives -1.
int record_to_list_position(int record) {
  if (record < 0 || record >= static_cast<int>(g_state.records.size()) || !listed(record)) return -1;
  if (!g_state.filter.on) return record;
  int position = 0;
  for (int i = 0; i < record; ++i) position += listed(i) ? 1 : 0;
  return position;
}

// The inverse of record_to_list_position: with records 1 and 3 listed, position 1 gives record 3
// and position 2 gives -1.
int list_position_to_record(int position) {
  if (position < 0) return -1;
  if (!g_state.filter.on) return position < static_cast<int>(g_state.records.size()) ? position : -1;
  for (int i = 0, seen = 0; i < static_cast<int>(g_state.records.size()); ++i)
    if (listed(i) && seen++ == position) return i;
  return -1;
}

// Rewrites the selection between list positions and record positions, dropping what has none.
void convert_selection(bool to_list) {
  std::vector<int> out;
  for (int item : g_state.selection) {
    const int converted = to_list ? record_to_list_position(item) : list_position_to_record(item);
    if (converted >= 0) out.push_back(converted);
  }
  g_state.selection = out;
}

// Writes the positions parted by blanks, such as "0 2 5", the same form in which on_list reads
// them.
std::string selection_text() {
  std::string text;
  for (int item : g_state.selection) text += (text.empty() ? "" : " ") + std::to_string(item);
  return text;
}

// ---- The list and the buttons ---------------------------------------------------------------

void fill_list(TileDialog* dialog) {
  dialog_list_begin(dialog, kListTile, 3, 0);
  g_state.listed = 0;
  int cut = 0;
  for (int i = 0; i < static_cast<int>(g_state.records.size()); ++i) {
    if (!listed(i)) continue;
    bool was_cut = false;
    dialog_list_add(list_line(g_state.records[static_cast<size_t>(i)], &was_cut).c_str());
    cut += was_cut ? 1 : 0;
    ++g_state.listed;
  }
  dialog_list_end();
  // The drafter is told how many names were shortened, as the lines themselves do not show it.
  if (cut) {
    const std::string count = std::to_string(cut);
    set_error_tile_text(dialog, (formatted(cut == 1 ? kMsgCutOne : kMsgCutMany, {count.c_str()}) + message(kMsgCutEnd)).c_str());
  }
}

// Rewrites one line in place, for changes that leave the same records listed. A record that the
// filter hides has no line and is skipped.
void replace_line(TileDialog* dialog, int record) {
  const int position = record_to_list_position(record);
  if (position < 0) return;
  bool cut = false;
  dialog_list_begin(dialog, kListTile, 1, position);
  dialog_list_add(list_line(g_state.records[static_cast<size_t>(record)], &cut).c_str());
  dialog_list_end();
}

// Gives the record of the n-th selected line, or null. The pointer goes into the records vector,
// so adding a record can leave it dangling.
LayerDialogRecord* selected_record(int n = 0) {
  if (static_cast<int>(g_state.selection.size()) <= n) return nullptr;
  const int record = list_position_to_record(g_state.selection[static_cast<size_t>(n)]);
  return record >= 0 ? &g_state.records[static_cast<size_t>(record)] : nullptr;
}

// Sets the name field and the enabled state of the buttons from the selection. It has to run after
// each change to the selection, the filter or the flags of a selected record.
void update_buttons(TileDialog* dialog) {
  const int s = static_cast<int>(g_state.selection.size());
  dialog_set_text(dialog, kFilterSwitchTile, g_state.filter.on ? "1" : "0");
  const LayerDialogRecord* one = s == 1 ? selected_record() : nullptr;
  dialog_set_text(dialog, kNameTile, one ? one->layer.name : (s > 1 ? message(kMsgSeveralSelected) : ""));
  const bool dependent = one && std::strchr(one->layer.name, kDependentSeparator);
  // Making a layer current needs exactly one selected layer that is not frozen.
  dialog_set_mode(dialog, "set_current", one && !dependent && !(one->layer.flags & kFrozen) ? kTileEnable : kTileDisable);
  // Index 0 is the layer that cannot be renamed; on_rename checks it again.
  dialog_set_mode(dialog, "rename", one && !dependent && one->index != 0 ? kTileEnable : kTileDisable);
  // With nothing listed and nothing selected, 0 >= 0 disables the button as well.
  dialog_set_mode(dialog, "select_all", s >= g_state.listed ? kTileDisable : kTileEnable);
  const int some = s > 0 ? kTileEnable : kTileDisable;
  for (const char* key : {"clear_all", "on", "off", "freeze", "thaw", "lock", "unlock", "freeze_new", "thaw_new"})
    dialog_set_mode(dialog, key, some);
  // Colour and linetype need a chooser from outside; without one the button stays disabled.
  dialog_set_mode(dialog, "colour", s > 0 && g_choosers.colour ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, "linetype", s > 0 && g_choosers.linetype ? kTileEnable : kTileDisable);
  for (const char* key : {"freeze_viewport", "thaw_viewport"})
    dialog_set_mode(dialog, key, s > 0 && shown_in_sheet() ? kTileEnable : kTileDisable);
}

// The list is filled first, so that the positions set next refer to the new lines. The caller must
// have converted the selection to match the filter.
void refresh_list(TileDialog* dialog) {
  fill_list(dialog);
  dialog_set_text(dialog, kListTile, selection_text().c_str());
  update_buttons(dialog);
  if (g_state.filter.on && g_state.listed == 0) set_error_tile_text(dialog, message(kMsgNothingListed));
}

void show_current(TileDialog* dialog) { dialog_set_text(dialog, kCurrentTile, g_state.current_name.c_str()); }

// Blanks and tabs are trimmed at both ends, so a field with nothing else in it counts as empty.
std::string name_text(TileDialog* dialog) {
  char text[kEditTextMax + 1] = "";
  dialog_get_text(dialog, kNameTile, text, sizeof text);
  std::string s = text;
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  s = s.substr(first);
  s.erase(s.find_last_not_of(" \t") + 1);
  return s;
}

// 1 when a record has the name, compared as the layer table compares names (without case).
bool name_taken(const std::string& name) {
  for (const LayerDialogRecord& r : g_state.records)
    if (compare_nocase(r.layer.name, name.c_str()) == 0) return true;
  return false;
}

// ---- Callbacks -----------------------------------------------------------------------------

void on_new(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  dialog_set_mode(dialog, kNameTile, kTileFocus);
  dialog_set_mode(dialog, kNameTile, kTileSelectText);
  set_error_tile_text(dialog, nullptr);
  const std::string text = name_text(dialog);
  if (text.empty()) {
    set_error_tile_text(dialog, message(kMsgNoName));
    return;
  }
  int invalid = 0, duplicates = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty part counts as invalid: "A,,B" adds two layers and reports one invalid name.
    if (name.empty() || !check_name_characters(name.c_str(), 0)) {
      ++invalid;
    } else if (name_taken(name)) {
      ++duplicates;
    } else {
      LayerDialogRecord r;
      r.layer.flags = 0;
      copy_text_bounded(r.layer.name, name.c_str(), kCoreNameSize - 1);
      // A new layer starts on, with colour 7 and the linetype at index 0.
      r.layer.colour = 7;
      r.layer.linetypeIndex = 0;
      // Adding the record at once lets name_taken see it for the rest of the text: "A,a" adds one
      // layer and counts one duplicate.
      g_state.records.push_back(r);
      // The new record is the last one, so its line is added at the end and the positions of the
      // others, and with them the selection, stay valid.
      if (listed(static_cast<int>(g_state.records.size()) - 1)) {
        bool cut = false;
        dialog_list_begin(dialog, kListTile, 2, 0);
        dialog_list_add(list_line(r, &cut).c_str());
        dialog_list_end();
        ++g_state.listed;
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (invalid || duplicates) {
    // Invalid names lead the summary. With 2 invalid and 1 duplicate it starts with the count 2
    // and the invalid word, then adds the duplicates; with duplicates alone it starts with their
    // count.
    const int count = invalid ? invalid : duplicates;
    const std::string n = std::to_string(count), d = std::to_string(duplicates);
    std::string summary = formatted(kMsgNamesSummary, {n.c_str(), message(count == 1 ? kMsgNameNoun : kMsgNamesNoun),
                                                       message(invalid ? kMsgInvalidWord : kMsgDuplicateWord)});
    if (invalid && duplicates) summary += formatted(kMsgAlsoDuplicates, {d.c_str()});
    summary += ".";
    set_error_tile_text(dialog, summary.c_str());
  }
  update_buttons(dialog);
}

void on_set_current(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  set_error_tile_text(dialog, nullptr);
  if (g_state.selection.empty()) return;
  const int record = list_position_to_record(g_state.selection.front());
  // Choosing the layer that is current already changes nothing and gives no notice.
  if (record < 0 || record == g_state.current) return;
  LayerDialogRecord& r = g_state.records[static_cast<size_t>(record)];
  // This changes the working copy; g_current_layer follows when the changes are applied.
  g_state.current = record;
  g_state.current_name = r.layer.name;
  show_current(dialog);
  // At most one of the three notices is given, the frozen viewport before the lock and the lock
  // before an off layer.
  if (r.viewport_frozen) {
    set_error_tile_text(dialog, message(kMsgCurrentViewportFrozen));
  } else if (r.layer.flags & kLocked) {
    set_error_tile_text(dialog, message(kMsgCurrentLocked));
  } else if (r.layer.colour < 0) {
    r.layer.colour = static_cast<int16_t>(-r.layer.colour);
    // Turning the layer on can take it out of a filtered list, so the list is rebuilt; without a
    // filter its one line is enough.
    if (g_state.filter.on) refresh_list(dialog);
    else replace_line(dialog, record);
    set_error_tile_text(dialog, message(kMsgTurnedOn));
  }
}

void on_rename(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  set_error_tile_text(dialog, nullptr);
  const std::string name = name_text(dialog);
  if (name.empty() || !check_name_characters(name.c_str(), 0)) {
    set_error_tile_text(dialog, message(kMsgBadName));
    return;
  }
  // The selected layer's own name counts as taken too, so a rename that changes nothing but letter
  // case is refused.
  if (name_taken(name)) {
    set_error_tile_text(dialog, message(kMsgNameInUse));
    return;
  }
  LayerDialogRecord* r = selected_record();
  if (!r || r->index == 0) return;
  // A new name can move the record into or out of a list filtered by name, so the selection is
  // kept as record indexes during the change. r stays valid, since no record is added or removed.
  const bool pattern_set = g_state.filter.on && g_state.filter.names != kLayerFilterAnyPattern;
  if (pattern_set) convert_selection(false);
  copy_text_bounded(r->layer.name, name.c_str(), kCoreNameSize - 1);
  if (pattern_set) convert_selection(true);
  // The difference of the pointers is the record's index, which does not depend on the filter.
  const int record = static_cast<int>(r - g_state.records.data());
  if (record == g_state.current) {
    g_state.current_name = r->layer.name;
    show_current(dialog);
  }
  if (g_state.filter.on) refresh_list(dialog);
  else replace_line(dialog, record);
}

// The common value of the selected records (-1 when they differ).
int common_value(int (*value)(const LayerDialogRecord&)) {
  int common = -2;
  for (int item : g_state.selection) {
    const int record = list_position_to_record(item);
    if (record < 0) continue;
    const int v = value(g_state.records[static_cast<size_t>(record)]);
    common = common == -2 ? v : (common == v ? common : -1);
  }
  return common == -2 ? -1 : common;
}

enum class Change { On, Off, Freeze, Thaw, FreezeNew, ThawNew, FreezeHere, ThawHere, Lock, Unlock, Colour, Linetype };

// Applies one kind of change to all selected records, as record indexes while the filter is on. If
// the filter shows frozen layers and records 2 and 5 are at positions 0 and 1, thawing position 0
// drops record 2 from the list and from the selection.
void change_selected(TileDialog* dialog, Change change) {
  set_error_tile_text(dialog, nullptr);
  int chosen = -1;
  if (change == Change::Colour || change == Change::Linetype) {
    const int common = change == Change::Colour
                           ? common_value([](const LayerDialogRecord& r) { return r.layer.colour < 0 ? -r.layer.colour : static_cast<int>(r.layer.colour); })
                           : common_value([](const LayerDialogRecord& r) { return static_cast<int>(r.layer.linetypeIndex); });
    const auto chooser = change == Change::Colour ? g_choosers.colour : g_choosers.linetype;
    if (!chooser) return;
    // The chooser gets the shared value, or -1 for a mixed selection. A negative answer or the
    // same value again ends the change before the selection is touched.
    chosen = chooser(common);
    if (chosen == common || chosen < 0) return;
    if (change == Change::Colour && (chosen < 1 || chosen > 255)) return;
  }
  if (g_state.filter.on) convert_selection(false);
  bool changed = false;
  for (int record : g_state.selection) {
    if (record < 0 || record >= static_cast<int>(g_state.records.size())) continue;
    LayerDialogRecord& r = g_state.records[static_cast<size_t>(record)];
    const bool current = record == g_state.current;
    const CoreLayerRecord before = r.layer;
    const int16_t frozen_here = r.viewport_frozen;
    // On and off are made from the size of the colour and not by flipping its sign, so turning off
    // a layer that is off already leaves it at -3 instead of turning it on.
    const int16_t magnitude = static_cast<int16_t>(r.layer.colour < 0 ? -r.layer.colour : r.layer.colour);
    switch (change) {
      case Change::On: r.layer.colour = magnitude; break;
      case Change::Off:
        // The current layer may be turned off, with a warning the first time, while a freeze of it
        // is refused below.
        if (current && r.layer.colour > 0) set_error_tile_text(dialog, message(kMsgCurrentOff));
        r.layer.colour = static_cast<int16_t>(-magnitude);
        break;
      case Change::Freeze:
        if (current) set_error_tile_text(dialog, message(kMsgFreezeCurrent));
        else r.layer.flags |= kFrozen;
        break;
      case Change::Thaw: r.layer.flags &= static_cast<uint8_t>(~kFrozen); break;
      case Change::FreezeNew: r.layer.flags |= kFrozenNew; break;
      case Change::ThawNew: r.layer.flags &= static_cast<uint8_t>(~kFrozenNew); break;
      case Change::FreezeHere:
        if (current) set_error_tile_text(dialog, message(kMsgCurrentViewportFrozen));
        r.viewport_frozen = 1;
        break;
      case Change::ThawHere: r.viewport_frozen = 0; break;
      case Change::Lock:
        if (current) set_error_tile_text(dialog, message(kMsgCurrentLocked));
        r.layer.flags |= kLocked;
        break;
      case Change::Unlock: r.layer.flags &= static_cast<uint8_t>(~kLocked); break;
      case Change::Colour:
        // The sign is kept, so a layer that is off with colour -3 becomes -5 when 5 is chosen, and
        // stays off.
        r.layer.colour = static_cast<int16_t>(r.layer.colour < 0 ? -chosen : chosen);
        break;
      case Change::Linetype: r.layer.linetypeIndex = static_cast<int16_t>(chosen); break;
    }
    // The record is compared with the copies taken before the change; if nothing differs in the
    // whole selection, the list is left alone.
    if (std::memcmp(&before.flags, &r.layer.flags, sizeof before.flags) || before.colour != r.layer.colour ||
        before.linetypeIndex != r.layer.linetypeIndex || frozen_here != r.viewport_frozen)
      changed = true;
  }
  // Runs before the return for no change, because the selection must hold list positions again on
  // each way out.
  if (g_state.filter.on) convert_selection(true);
  if (!changed) return;
  if (g_state.filter.on) {
    refresh_list(dialog);
    return;
  }
  // Without a filter a list position and a record index are the same number, so the selection can
  // be used directly.
  for (int record : g_state.selection) replace_line(dialog, record);
  update_buttons(dialog);
}

void on_on(TileActionPacket* p) { change_selected(p->dialog, Change::On); }
void on_off(TileActionPacket* p) { change_selected(p->dialog, Change::Off); }
void on_freeze(TileActionPacket* p) { change_selected(p->dialog, Change::Freeze); }
void on_thaw(TileActionPacket* p) { change_selected(p->dialog, Change::Thaw); }
void on_freeze_new(TileActionPacket* p) { change_selected(p->dialog, Change::FreezeNew); }
void on_thaw_new(TileActionPacket* p) { change_selected(p->dialog, Change::ThawNew); }
void on_freeze_here(TileActionPacket* p) { change_selected(p->dialog, Change::FreezeHere); }
void on_thaw_here(TileActionPacket* p) { change_selected(p->dialog, Change::ThawHere); }
void on_lock(TileActionPacket* p) { change_selected(p->dialog, Change::Lock); }
void on_unlock(TileActionPacket* p) { change_selected(p->dialog, Change::Unlock); }
void on_colour(TileActionPacket* p) { change_selected(p->dialog, Change::Colour); }
void on_linetype(TileActionPacket* p) { change_selected(p->dialog, Change::Linetype); }

void on_name(TileActionPacket* packet) { set_error_tile_text(packet->dialog, nullptr); }

// Reads the positions from the tile's value and leaves out those outside the list. An empty value
// clears the selection.
void on_list(TileActionPacket* packet) {
  g_state.selection.clear();
  std::istringstream items(packet->value ? packet->value : "");
  for (int item; items >> item;)
    if (item >= 0 && item < g_state.listed) g_state.selection.push_back(item);
  update_buttons(packet->dialog);
}

void on_select_all(TileActionPacket* packet) {
  g_state.selection.clear();
  for (int i = 0; i < g_state.listed; ++i) g_state.selection.push_back(i);
  dialog_set_text(packet->dialog, kListTile, selection_text().c_str());
  update_buttons(packet->dialog);
}

void on_clear_all(TileActionPacket* packet) {
  if (g_state.selection.empty()) return;
  g_state.selection.clear();
  dialog_set_text(packet->dialog, kListTile, "");
  dialog_set_text(packet->dialog, kNameTile, "");
  refresh_list(packet->dialog);
}

void on_filter_switch(TileActionPacket* packet) {
  // Switching on needs the new state first, since the old positions are record indexes already and
  // must be converted to the filtered list. Switching off needs the conversion first, while the
  // filter still tells which record each position means.
  if (packet->value && std::strcmp(packet->value, "1") == 0) {
    g_state.filter.on = 1;
    convert_selection(true);
  } else {
    convert_selection(false);
    g_state.filter.on = 0;
  }
  refresh_list(packet->dialog);
}

void on_help(TileActionPacket*) { show_help_topic(kHelpTopic); }

// ---- The filter dialog -----------------------------------------------------------------------

void show_filter_settings(TileDialog* dialog) {
  // Each popup has three items: 0 for both states, 1 for the first and 2 for the second. Bit 0 is
  // looked at first, so it wins if several bits are set.
  for (int field = 0; field < 5; ++field) {
    fill_popup_from_message(dialog, kChoiceTiles[field], kLayerDialogMessageGroup, kMsgChoiceItems + field);
    const int bits = (g_filter_edit.word >> (3 * field)) & 0x7;
    dialog_set_text(dialog, kChoiceTiles[field], bits & 0x1 ? "0" : bits & 0x2 ? "1" : "2");
  }
  dialog_set_text(dialog, "name_pattern", g_filter_edit.names.c_str());
  dialog_set_text(dialog, "colour_pattern", g_filter_edit.colours.c_str());
  dialog_set_text(dialog, "linetype_pattern", g_filter_edit.linetypes.c_str());
}

void on_choice(TileActionPacket* packet) {
  const char* key = tile_key(packet->tile);
  for (int field = 0; field < 5; ++field) {
    if (std::strcmp(key, kChoiceTiles[field]) != 0) continue;
    // The popup's value becomes the bit 1 << rank inside the field's three bits. For field 1 and
    // rank 2 the mask 0x38 is cleared and 0x20 set, and the other fields keep their bits.
    const int rank = packet->value ? std::atoi(packet->value) : -1;
    if (rank < 0 || rank > 2 || !packet->value[0]) return;
    g_filter_edit.word = static_cast<uint16_t>((g_filter_edit.word & ~(0x7 << (3 * field))) | ((1 << rank) << (3 * field)));
    return;
  }
}

void on_pattern(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  const char* key = tile_key(packet->tile);
  std::string* variable = std::strcmp(key, "name_pattern") == 0     ? &g_filter_edit.names
                          : std::strcmp(key, "colour_pattern") == 0 ? &g_filter_edit.colours
                                                                    : &g_filter_edit.linetypes;
  const char* text = packet->value ? packet->value : "";
  if (compare_nocase(text, variable->c_str()) == 0) return;
  if (!*text) {
    *variable = kLayerFilterAnyPattern;
    dialog_set_text(packet->dialog, key, kLayerFilterAnyPattern);
    return;
  }
  *variable = text;
}

// Works on the edited copy, so the main dialog keeps its filter until this dialog is accepted.
void on_filter_reset(TileActionPacket* packet) {
  g_filter_edit = LayerFilter{};
  show_filter_settings(packet->dialog);
}

// Leaves the on switch out, since it belongs to the main dialog and is not edited here.
bool same_settings(const LayerFilter& a, const LayerFilter& b) {
  return a.word == b.word && a.names == b.names && a.colours == b.colours && a.linetypes == b.linetypes;
}

void on_filters(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  set_error_tile_text(dialog, nullptr);
  const TilePair pairs[] = {{kChoiceTiles[0], on_choice}, {kChoiceTiles[1], on_choice}, {kChoiceTiles[2], on_choice},
                            {kChoiceTiles[3], on_choice}, {kChoiceTiles[4], on_choice}, {"name_pattern", on_pattern},
                            {"colour_pattern", on_pattern}, {"linetype_pattern", on_pattern},
                            {"reset", on_filter_reset}, {"help", on_help}, {nullptr, nullptr}};
  TileDialog* filter = open_dialog(kLayerFilterDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!filter) return;
  // The filter is edited as a copy, so a cancelled filter dialog changes nothing in the list.
  g_filter_edit = g_state.filter;
  show_filter_settings(filter);
  if (run_dialog(filter) != kDialogAccepted) return;
  bool switch_on = false;
  // A filter that was really changed, and that is not the default one, is switched on by itself,
  // so the drafter sees its effect at once.
  if (!same_settings(g_filter_edit, g_state.filter) && !same_settings(g_filter_edit, LayerFilter{})) switch_on = true;
  // The positions must be converted while the old filter is still in place, as they count the
  // lines of the old list.
  if (switch_on && g_state.filter.on) convert_selection(false);
  const int16_t was_on = g_state.filter.on;
  g_state.filter = g_filter_edit;
  // The switch is put back as it was before the dialog; the lines below turn it on when the
  // settings call for it.
  g_state.filter.on = was_on;
  if (switch_on) {
    if (!was_on) convert_selection(false);
    g_state.filter.on = 1;
    convert_selection(true);
  }
  refresh_list(dialog);
}

// ---- Building, running and applying ------------------------------------------------------

bool viewport_frozen(int index) {
  const ViewportRecord* v = g_current_viewport;
  if (!v || !v->layer_bits || index < 0 || v->layer_bits_count < (index + 8) / 8) return false;
  return (v->layer_bits[index / 8] >> (index % 8)) & 1;
}

// Copies the layers that are not erased into the records, keeping each table index so that the
// changes can find their layer again. It sets the current layer's place but does not clear an old
// one, so it expects a fresh state.
void build_records() {
  g_state.records.clear();
  const ObjectId* table = layer_table();
  if (!table) return;
  CoreLayerRecord layer;
  // The last argument is 1 to start the walk through the table and 0 to go on with it.
  for (int i = next_table_record_by_name(table, &layer, 0, kCoreRecordErased, 1); i >= 0;
       i = next_table_record_by_name(table, &layer, 0, kCoreRecordErased, 0)) {
    if (i == g_current_layer) {
      g_state.current = static_cast<int>(g_state.records.size());
      g_state.current_name = layer.name;
    }
    LayerDialogRecord r;
    r.index = static_cast<int16_t>(i);
    r.viewport_frozen = viewport_frozen(i) ? 1 : 0;
    r.layer = layer;
    g_state.records.push_back(r);
  }
}

// Runs the dialog on g_state and gives 1 when it was accepted. A dialog that does not open gives
// 0, like a cancelled one.
int run_layer_dialog(bool fresh) {
  const TilePair pairs[] = {
      {"new", on_new}, {"set_current", on_set_current}, {"rename", on_rename}, {kNameTile, on_name},
      {kListTile, on_list}, {"select_all", on_select_all}, {"clear_all", on_clear_all},
      {kFilterSwitchTile, on_filter_switch}, {"filters", on_filters}, {"on", on_on}, {"off", on_off},
      {"freeze", on_freeze}, {"thaw", on_thaw}, {"freeze_new", on_freeze_new}, {"thaw_new", on_thaw_new},
      {"freeze_viewport", on_freeze_here}, {"thaw_viewport", on_thaw_here}, {"lock", on_lock}, {"unlock", on_unlock}, {"colour", on_colour}, {"linetype", on_linetype},
      {"help", on_help}, {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(kLayerDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  g_dialog = dialog;
  g_state.listed = 0;
  // A run on pending changes skips this part and goes on with the records and the filter it was
  // left with.
  if (fresh) {
    build_records();
    if (!g_saved_filter) g_saved_filter = std::make_unique<LayerFilter>();
    g_state.filter = *g_saved_filter;
  }
  // A selection from an earlier run is dropped, because its positions belong to a list that has
  // just been rebuilt.
  g_state.selection.clear();
  set_error_tile_text(dialog, nullptr);
  fill_list(dialog);
  show_current(dialog);
  dialog_set_text(dialog, kListTile, "");
  dialog_set_mode(dialog, kListTile, kTileEnable);
  update_buttons(dialog);
  const int status = run_dialog(dialog);
  g_dialog = nullptr;
  return status == kDialogAccepted ? 1 : 0;
}

// Writes the records of g_state to the drawing: first layer by layer, then the viewport freezes,
// then the current layer, and last the redraw they call for. get_layer_record fills g_layer_record
// and put_layer_record writes it back, so the code in between works on that shared record. A
// redisplay of 1 asks for a redraw even if no layer changed.
void apply_layer_changes(int redisplay) {
  const ObjectId* linetypes = current_table_id(kTableKindLinetype);
  bool regenerate = false;
  int current_index = g_current_layer;
  // The layers to freeze and to thaw in the current viewport (sheet mode only).
  std::vector<std::string> freeze_here, thaw_here;
  const auto note_viewport_change = [&](const LayerDialogRecord& r, bool was_frozen) {
    // Only a difference from the viewport's present state is noted. The names are used after the
    // loop, when renamed and new layers are already in the table under them.
    if (!shown_in_sheet() || (r.viewport_frozen != 0) == was_frozen) return;
    (r.viewport_frozen ? freeze_here : thaw_here).push_back(r.layer.name);
  };
  for (int i = 0; i < static_cast<int>(g_state.records.size()); ++i) {
    LayerDialogRecord& r = g_state.records[static_cast<size_t>(i)];
    int index = r.index;
    // A negative index marks a layer added in the dialog. If it cannot be made or read, it is
    // skipped and the others go on.
    if (index < 0) {
      index = lookup_layer_index(r.layer.name);
      if (index < 0 || !get_layer_record(index)) continue;
      // The whole record is copied over, except for the reference index that the table gave it.
      const int16_t reference = g_layer_record.referenceIndex;
      g_layer_record = r.layer;
      g_layer_record.referenceIndex = reference;
      put_layer_record(index);
      if (linetypes) set_table_record_flag40(linetypes, r.layer.linetypeIndex);
      // The index is stored back so that the record now stands for a layer in the table.
      r.index = static_cast<int16_t>(index);
      note_viewport_change(r, false);
    } else if (get_layer_record(index)) {
      note_viewport_change(r, viewport_frozen(index));
      CoreLayerRecord& layer = g_layer_record;
      bool changed = false;
      if (std::strcmp(layer.name, r.layer.name) != 0) {
        copy_text_bounded(layer.name, r.layer.name, kCoreNameSize - 1);
        changed = true;
      }
      // The exclusive or picks out bits that differ: flags 0x1 in the drawing and 0x5 in the
      // dialog differ in 0x4, so the lock alone is flipped.
      if ((layer.flags ^ r.layer.flags) & kFrozen) {
        layer.flags ^= kFrozen;
        if (layer.flags & kFrozen) {
          record_undo(0x80, nullptr, 0, 0);
          redisplay = 1;
        } else {
          // A thawed layer's entities were never drawn: the views are rebuilt.
          regenerate = true;
          g_rebuild_flags |= 1;
        }
        changed = true;
      }
      if ((layer.flags ^ r.layer.flags) & kLocked) {
        layer.flags ^= kLocked;
        if (g_lock_notifier) g_lock_notifier(index, (layer.flags & kLocked) != 0);
        // Unlocking has a step of its own for hatches, after the notifier has been told of the new
        // lock state.
        if (!(layer.flags & kLocked)) hatch_layer_unlocked(index);
        changed = true;
      }
      if ((layer.flags ^ r.layer.flags) & kFrozenNew) {
        layer.flags ^= kFrozenNew;
        changed = true;
      }
      // The sign is part of the colour, so this covers turning a layer on or off as well.
      if (layer.colour != r.layer.colour) {
        layer.colour = r.layer.colour;
        redisplay = 1;
        changed = true;
      }
      if (layer.linetypeIndex != r.layer.linetypeIndex) {
        layer.linetypeIndex = r.layer.linetypeIndex;
        if (linetypes) set_table_record_flag40(linetypes, r.layer.linetypeIndex);
        regenerate = true;
        changed = true;
      }
      // Layers without a difference are not written.
      if (changed) put_layer_record(index);
    }
    // The current layer is taken over by its table index, which for a new layer exists only from
    // here on. If that layer could not be made, the old one stays current.
    if (i == g_state.current) current_index = index;
  }
  // One call changes the viewport for all layers noted in the loop, and the views are rebuilt if
  // it reports success.
  if ((!freeze_here.empty() || !thaw_here.empty()) && change_current_viewport_layers(freeze_here, thaw_here)) {
    regenerate = true;
    g_rebuild_flags |= 1;
  }
  if (current_index != g_current_layer && current_index >= 0) {
    // The old value goes to the undo journal before it is overwritten, so that undo can bring the
    // former current layer back.
    record_undo(0, &g_current_layer, sizeof g_current_layer, 1);
    g_current_layer = static_cast<int16_t>(current_index);
  }
  // The warning reads the record after everything is applied, so it speaks of the layer that is
  // current now. An expert level of 1 or more silences it.
  if (get_layer_record(g_current_layer) && g_layer_record.colour < 0 && g_expert_level < 1)
    show_alert_or_print(message(kMsgAppliedOff));
  rebuild_layer_usage_bitmap();
  if (regenerate) {
    request_regeneration();
    record_undo(0x20, nullptr, 0, 0);
    // The request takes the place of any redisplay asked for so far. In a nested command, or with
    // automatic regeneration off, the views are also regenerated right here.
    redisplay = (g_command_nesting > 1 || !g_automatic_regeneration) ? 1 : 0;
  }
  if (redisplay) {
    regenerate_all_views();
    record_undo(0x40, nullptr, 0, 0);
  }
  if (view_chain_hooks().refresh_status_line) view_chain_hooks().refresh_status_line();
  // Saved at the end of applying, together with the on switch, so the next fresh run opens with
  // the same list.
  g_saved_filter = std::make_unique<LayerFilter>(g_state.filter);
}

int layer_dialog_handler(int, const char*) { return layer_dialog_command(); }

}  // namespace

int layer_passes_filter(const LayerDialogRecord& record, const LayerFilter& filter) { return passes(record, filter) ? 1 : 0; }

// The entry for all uses of the dialog. The result is 1 only when a dialog was run and accepted;
// applying or dropping pending changes gives 0. g_state is cleared at the end of each known
// operation, so between runs the changes live in g_pending alone.
int layer_dialog(int operation, char* name, int16_t* colour) {
  int accepted = 0;
  switch (operation) {
    case kLayerDialogRun:
      g_state = LayerDialogState{};
      accepted = run_layer_dialog(true);
      if (accepted) apply_layer_changes(0);
      g_state = LayerDialogState{};
      break;
    case kLayerDialogFromProperties: {
      const bool fresh = !g_pending;
      // A second visit before the changes are applied continues from the pending copy, so edits of
      // several visits add up. Cancelling that visit leaves the earlier pending copy as it was.
      g_state = g_pending ? *g_pending : LayerDialogState{};
      accepted = run_layer_dialog(fresh);
      if (accepted) {
        g_pending = std::make_unique<LayerDialogState>(g_state);
        // The chosen current layer goes back to the caller, which may pass null for what it does
        // not need. The name buffer has to hold kCoreNameSize characters.
        if (name && g_state.current >= 0)
          copy_text_bounded(name, g_state.records[static_cast<size_t>(g_state.current)].layer.name, kCoreNameSize - 1);
        if (colour && g_state.current >= 0) {
          // The colour is returned without its sign, so the caller does not learn from it whether
          // the layer is off.
          const int16_t c = g_state.records[static_cast<size_t>(g_state.current)].layer.colour;
          *colour = static_cast<int16_t>(c < 0 ? -c : c);
        }
      }
      g_state = LayerDialogState{};
      break;
    }
    case kLayerDialogApplyPending:
    case kLayerDialogApplyRedisplay:
      // Applying without pending changes does nothing but clear the state.
      if (g_pending) {
        g_state = *g_pending;
        apply_layer_changes(operation == kLayerDialogApplyRedisplay ? 1 : 0);
      }
      g_state = LayerDialogState{};
      g_pending.reset();
      break;
    case kLayerDialogDropPending:
      g_state = LayerDialogState{};
      g_pending.reset();
      break;
    default: report_assertion("layer dialog operation 0..4", __FILE__, __LINE__); break;
  }
  return accepted;
}

// Gives back the choosers in use before, so that a caller can restore them later.
LayerDialogChoosers set_layer_dialog_choosers(const LayerDialogChoosers& choosers) {
  const LayerDialogChoosers previous = g_choosers;
  g_choosers = choosers;
  return previous;
}

LayerLockNotifier set_layer_lock_notifier(LayerLockNotifier notifier) {
  const LayerLockNotifier previous = g_lock_notifier;
  g_lock_notifier = notifier;
  return previous;
}

// The command ends as done whether the dialog was accepted, cancelled or not opened.
int layer_dialog_command() {
  layer_dialog(kLayerDialogRun, nullptr, nullptr);
  return kCommandDone;
}

void install_layer_dialog_command() { set_command_handler(kLayerDialogCommandNumber, layer_dialog_handler); }

// Without a saved filter the next fresh run starts from the default one.
void free_layer_filter() { g_saved_filter.reset(); }

// Puts back every global of the dialog, including pending changes, which are dropped without being
// applied, and the installed choosers and notifier.
void reset_layer_dialog_state() {
  g_state = LayerDialogState{};
  g_pending.reset();
  g_saved_filter.reset();
  g_choosers = LayerDialogChoosers{};
  g_lock_notifier = nullptr;
  g_dialog = nullptr;
  g_filter_edit = LayerFilter{};
}
TR_REGISTER_STATE_RESET(reset_layer_dialog_state, kResetRankProgram)

}  // namespace tracery
