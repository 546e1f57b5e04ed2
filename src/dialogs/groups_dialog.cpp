/*
 * Runs the group dialog as a loop around shared state in g_groups. Callbacks of the main dialog
 * either change a group at once and refill the tiles, or store an action with close_with and end
 * the dialog, so that groups_dialog_command can carry it out on the command line or in another
 * dialog and then open the main one again. Callbacks find the chosen group by name through
 * chosen_id, and fill_dialog rebuilds the tiles from g_groups. The loop ends when the dialog
 * closes with no action stored, and a close other than accept undoes the whole command.
 * Highlighted members are recorded in g_highlighted until end_member_highlight takes them off.
 */
#include "dialogs/groups_dialog.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/group_access.h"
#include "commands/settings/help_access.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/undo_command.h"
#include "display/entity_redraw.h"
#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/disk_list.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/undo/undo_journal.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "platform/state_reset.h"
#include "selection/object_pick.h"
#include "selection/object_selection.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

constexpr int kGroup = 569;
constexpr int kMsgBadName = 18, kMsgNameExists = 23, kMsgFindPrompt = 26, kMsgInNoGroup = 27, kMsgFirstRange = 29,
              kMsgCountRange = 30, kMsgToRange = 31, kMsgCreatePrompt = 42, kMsgPositions = 43, kMsgCount = 44,
              kMsgMembers = 45, kMsgNoDescription = 47, kMsgCreateFailed = 52, kMsgUnchanged = 58,
              kMsgYes = 21, kMsgNo = 22, kMsgHighlighted = 51, kMsgMemberShown = 60;
constexpr uint16_t kUndoCommandGroup = 0x800;
constexpr const char kHelpTopic[] = "groups";

// What the command loop does after the main dialog closes. kNone means that no action button
// closed it, which ends the command.
enum Action { kNone = 0, kAdd = 1, kRemove = 2, kCreate = 3, kReorder = 4, kFind = 5, kHighlight = 6 };

// Outlives each opening of the main dialog, so choices and typed values survive while an action
// runs between two openings. The command resets it at its start and end, so nothing carries over
// to the next run.
struct GroupsDialogState {
  std::string chosen;  // the chosen group's name ("" none)
  int action = kNone;
  bool unnamed = false;
  bool include_unnamed = false;
  bool selectable = true;
  int failed = kNone;  // the action that failed last
  // Filled by on_new for create_from_dialog, since the tiles are gone by the time the group is
  // made. A new_name of "*" asks for an unnamed group.
  std::string new_name, new_description;
};
GroupsDialogState g_groups;

const char* text(int id) { return lookup_message(kGroup, id); }
// Fills in a single argument; show_member needs two and calls format_message_text itself.
std::string formatted(int id, const std::string& arg) { return format_message_text(kGroup, id, {arg.c_str()}); }

// The buffer starts empty, so a tile that yields nothing gives an empty string.
std::string tile_text(TileDialog* dialog, const char* key) {
  char buffer[512] = "";
  dialog_get_text(dialog, key, buffer, sizeof buffer);
  return buffer;
}

// Takes its argument by value, so the caller's string stays as it was. The change happens inside
// the string's own storage, and its length therefore cannot change.
std::string upper(std::string s) {
  upcase_in_place(s.data());
  return s;
}

// The groups the list shows: hidden ones never, unnamed ones when asked for.
std::vector<NamedGroup> listed_groups() {
  std::vector<NamedGroup> all, shown;
  list_named_groups(&all);
  for (const NamedGroup& g : all) {
    if (group_is_hidden(g.id)) continue;
    // A leading '*' marks an unnamed group, so with include_unnamed off "*A1" is left out while
    // "DOORS" stays.
    if (!g_groups.include_unnamed && !g.name.empty() && g.name[0] == '*') continue;
    shown.push_back(g);
  }
  return shown;
}

// Looks the name up afresh on each call, so a group deleted or renamed elsewhere gives a null id
// instead of a stale one. Callers test isNull before they change a group.
ObjectId chosen_id() {
  ObjectId id;
  if (g_groups.chosen.empty() || find_named_group(g_groups.chosen.c_str(), &id) != StatusOk) return ObjectId();
  return id;
}

int member_count(ObjectId group) {
  std::vector<ObjectId> members;
  group_live_members(group, &members);
  return static_cast<int>(members.size());
}

// Rebuilds every tile from g_groups and the current groups. Callbacks call it after a change, and
// the command calls it each time the dialog opens, because a new dialog starts without these
// values.
void fill_dialog(TileDialog* dialog) {
  const std::vector<NamedGroup> groups = listed_groups();
  int selected = -1;
  dialog_list_begin(dialog, "groups", 3, 0);
  for (size_t i = 0; i < groups.size(); ++i) {
    // The tab separates two columns: the name, then the yes or no text for selectable.
    dialog_list_add((groups[i].name + "\t" + text(group_is_selectable(groups[i].id) ? kMsgYes : kMsgNo)).c_str());
    if (groups[i].name == g_groups.chosen) selected = static_cast<int>(i);
  }
  dialog_list_end();
  // A chosen group that is no longer listed, such as an unnamed one after include_unnamed is
  // switched off, is dropped here. This must come before chosen_id, or the buttons would act on a
  // group the user cannot see.
  if (selected < 0) g_groups.chosen.clear();
  const ObjectId id = chosen_id();
  dialog_set_text(dialog, "groups", selected >= 0 ? std::to_string(selected).c_str() : "");
  dialog_set_text(dialog, "name", g_groups.chosen.c_str());
  dialog_set_text(dialog, "description", id.isNull() ? "" : group_description(id).c_str());
  dialog_set_text(dialog, "unnamed", g_groups.unnamed ? "1" : "0");
  dialog_set_text(dialog, "include_unnamed", g_groups.include_unnamed ? "1" : "0");
  dialog_set_text(dialog, "selectable", g_groups.selectable ? "1" : "0");
  const int bound = id.isNull() ? kTileDisable : kTileEnable;
  for (const char* key : {"add", "remove", "rename", "explode", "switch_selectable", "change_description"})
    dialog_set_mode(dialog, key, bound);
  // Reordering needs at least two members and highlighting at least one, so a group with one
  // member enables only the second.
  dialog_set_mode(dialog, "reorder", !id.isNull() && member_count(id) >= 2 ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, "highlight", !id.isNull() && member_count(id) >= 1 ? kTileEnable : kTileDisable);
  // Creating is possible only while no group is chosen; the tiles for name and description then
  // hold the new group's values instead of the chosen one's.
  dialog_set_mode(dialog, "new", id.isNull() ? kTileEnable : kTileDisable);
  // With a group chosen the name stays editable even when unnamed is on, because on_rename reads
  // it.
  dialog_set_mode(dialog, "name", g_groups.unnamed && id.isNull() ? kTileDisable : kTileEnable);
  if (g_groups.failed == kCreate) set_error_tile_text(dialog, text(kMsgCreateFailed));
  else if (g_groups.failed == kAdd || g_groups.failed == kRemove) set_error_tile_text(dialog, text(kMsgUnchanged));
}

// A name typed for a group: valid and not the name of another group; the error shown otherwise.
bool name_acceptable(TileDialog* dialog, const std::string& name) {
  // Refusing a leading '*' also keeps typed names apart from the "*" that on_new stores for an
  // unnamed group.
  if (name.empty() || name[0] == '*' || !check_name_characters(name.c_str(), 0)) {
    show_dialog_error(dialog, text(kMsgBadName));
    dialog_set_mode(dialog, "name", kTileFocus);
    return false;
  }
  ObjectId existing;
  if (find_named_group(name.c_str(), &existing) == StatusOk) {
    show_dialog_error(dialog, formatted(kMsgNameExists, name).c_str());
    dialog_set_mode(dialog, "name", kTileFocus);
    return false;
  }
  return true;
}

// Ends the dialog as accepted, so if the main dialog cannot be opened again after the action, the
// work done so far is kept rather than undone.
void close_with(TileDialog* dialog, int action) {
  g_groups.action = action;
  end_dialog(dialog, kDialogAccepted);
}

void on_list(TileActionPacket* packet) {
  // The tile's value is an index into the list as fill_dialog built it, so the same list is built
  // again here. That works because both use listed_groups, and on_include_unnamed refills the tile
  // whenever the filter changes.
  const std::vector<NamedGroup> groups = listed_groups();
  // No value or an empty one becomes -1, which clears the choice; so does an index past the end of
  // the list.
  const int at = packet->value && *packet->value ? std::atoi(packet->value) : -1;
  g_groups.chosen = at >= 0 && at < static_cast<int>(groups.size()) ? groups[static_cast<size_t>(at)].name : "";
  set_error_tile_text(packet->dialog, nullptr);
  fill_dialog(packet->dialog);
}

void on_new(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  set_error_tile_text(dialog, nullptr);
  g_groups.new_description = tile_text(dialog, "description");
  if (g_groups.unnamed) {
    g_groups.new_name.assign(1, '*');
  } else {
    // Upper case before the check, so that the name tested is exactly the name stored.
    const std::string name = upper(tile_text(dialog, "name"));
    if (!name_acceptable(dialog, name)) return;
    g_groups.new_name = name;
  }
  close_with(dialog, kCreate);
}

void on_add(TileActionPacket* packet) { close_with(packet->dialog, kAdd); }
void on_remove(TileActionPacket* packet) { close_with(packet->dialog, kRemove); }
void on_reorder(TileActionPacket* packet) { close_with(packet->dialog, kReorder); }
void on_find(TileActionPacket* packet) { close_with(packet->dialog, kFind); }
void on_highlight(TileActionPacket* packet) { close_with(packet->dialog, kHighlight); }

void on_rename(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  set_error_tile_text(dialog, nullptr);
  const std::string name = upper(tile_text(dialog, "name"));
  // An unchanged name is let go quietly before name_acceptable, which would otherwise find the
  // group itself and report that the name exists.
  if (g_groups.chosen.empty() || name == g_groups.chosen || !name_acceptable(dialog, name)) return;
  // The choice has to follow the new name, or fill_dialog would not find the old one in the list
  // and would drop the selection. If renaming fails the old name stays chosen.
  if (rename_group(g_groups.chosen.c_str(), name.c_str()) == StatusOk) g_groups.chosen = name;
  fill_dialog(dialog);
}

void on_explode(TileActionPacket* packet) {
  const ObjectId id = chosen_id();
  if (id.isNull()) return;
  // Deletes the group object found by chosen_id; the cleared name then leaves the dialog with
  // nothing chosen.
  delete_group(id);
  g_groups.chosen.clear();
  fill_dialog(packet->dialog);
}

void on_switch_selectable(TileActionPacket* packet) {
  const ObjectId id = chosen_id();
  if (id.isNull()) return;
  set_group_selectable(id, !group_is_selectable(id));
  fill_dialog(packet->dialog);
}

void on_change_description(TileActionPacket* packet) {
  const ObjectId id = chosen_id();
  if (id.isNull()) return;
  GroupState record;
  // The whole record is loaded and stored again under the same name, so only the description
  // differs. The copy is bounded by kGroupDescriptionLength, and if loading fails nothing is
  // stored.
  if (load_group_record(id, &record) == StatusOk) {
    copy_text_bounded(record.description, tile_text(packet->dialog, "description").c_str(), kGroupDescriptionLength);
    ObjectId stored;
    store_group_record(record, g_groups.chosen.c_str(), &stored, 5);
  }
  fill_dialog(packet->dialog);
}

// Refills the dialog because this setting decides whether the name tile is enabled.
void on_unnamed(TileActionPacket* packet) {
  g_groups.unnamed = packet->value && std::strcmp(packet->value, "1") == 0;
  fill_dialog(packet->dialog);
}

void on_include_unnamed(TileActionPacket* packet) {
  g_groups.include_unnamed = packet->value && std::strcmp(packet->value, "1") == 0;
  fill_dialog(packet->dialog);
}

// Needs no refill, as no other tile depends on it; create_from_dialog reads the setting later.
void on_selectable(TileActionPacket* packet) { g_groups.selectable = packet->value && std::strcmp(packet->value, "1") == 0; }

void on_help(TileActionPacket*) { show_help_topic(kHelpTopic); }

// ---- Actions on the command line ------------------------------------------------------------

std::vector<ObjectId> selected_ids() {
  std::vector<ObjectId> ids;
  // The list is read from its start, so it is rewound first; if that fails the result is empty.
  // Deleted entries and null ids are skipped, so the result can be empty even after a successful
  // pick.
  if (rewind_temp_list(&g_previous_selection) != 0) return ids;
  TempListEntry e;
  while (next_temp_list_entry(&g_previous_selection, &e) == 0)
    if (!temp_list_entry_is_deleted(e) && !e.id.isNull()) ids.push_back(e.id);
  return ids;
}

// 1 done, 0 cancelled or nothing selected.
int pick_objects(int prompt) {
  if (prompt) print_message("%s\n", text(prompt));
  return select_objects_flags(0, nullptr, 0x20) > 0 ? 1 : 0;
}

// Asks for the objects, then makes the group from the values on_new stored. A return of 0 makes
// the command loop record the failure, and the reopened dialog shows it.
int create_from_dialog() {
  if (!pick_objects(kMsgCreatePrompt)) return 0;
  const std::vector<ObjectId> members = selected_ids();
  ObjectId made;
  const Status status = g_groups.new_name == "*" ? make_unnamed_group(members, &made)
                                                 : make_named_group(g_groups.new_name.c_str(),
                                                                    g_groups.new_description.c_str(), members, &made);
  if (status != StatusOk) return 0;
  if (!g_groups.selectable) set_group_selectable(made, 0);
  // Read back from the group, because for an unnamed one the dialog knew only "*". fill_dialog
  // then selects it if the list shows it.
  g_groups.chosen = group_name(made);
  return 1;
}

// Returns 1 only if the membership really changed. Picking nothing, or a call that reports no
// change, gives 0, and the reopened dialog shows the unchanged message.
int edit_members(bool add) {
  const ObjectId id = chosen_id();
  if (id.isNull() || !pick_objects(add ? 40 : 41)) return 0;
  int changed = 0;
  const std::vector<ObjectId> chosen = selected_ids();
  if (add) add_group_members(id, chosen, &changed);
  else remove_group_members(id, chosen, &changed);
  return changed > 0 ? 1 : 0;
}

void find_groups() {
  MethodEntry entry;
  const int method = enter_keyword_or_name(text(kMsgFindPrompt), "", 1, nullptr, 0, &entry);
  std::vector<PickedObject> found;
  // Stops without a message when nothing was entered, the entry is not a way of picking, or the
  // pick found no object. Only the first object found is used.
  if (method == kMethodNone || !is_pick_method(method) || pick_object_flags(entry, &found) == 0) return;
  std::vector<ObjectId> groups;
  groups_of_entity(found.front().id, &groups);
  if (groups.empty()) {
    print_message("%s\n", text(kMsgInNoGroup));
    return;
  }
  // A list for reading only: no callbacks are attached and the result of run_dialog is not used.
  TileDialog* names = open_dialog(kGroupNamesDialogName, nullptr, nullptr, 0);
  if (!names) return;
  dialog_list_begin(names, "names", 3, 0);
  for (const ObjectId& g : groups) dialog_list_add(group_name(g).c_str());
  dialog_list_end();
  run_dialog(names);
}

// ---- Highlighting members --------------------------------------------------------------------

// The members highlighted now, each with the views it is highlighted in.
struct Highlighted {
  ObjectId id;
  // Returned by highlight_entity and handed back to unhighlight_entity, so the highlight comes off
  // in the same views it went on in.
  ViewportSet* views;
};
std::vector<Highlighted> g_highlighted;

// Both the whole-group display and the stepping dialog go through here, so one call of
// end_member_highlight clears either.
void highlight_member(ObjectId id) { g_highlighted.push_back({id, highlight_entity(id)}); }

void end_member_highlight() {
  for (const Highlighted& h : g_highlighted) unhighlight_entity(h.id, h.views);
  g_highlighted.clear();
}

// Every member of the chosen group highlighted while a small dialog waits for the drafter.
void highlight_group_members() {
  const ObjectId id = chosen_id();
  if (id.isNull()) return;
  std::vector<ObjectId> members;
  group_live_members(id, &members);
  for (const ObjectId& m : members) highlight_member(m);
  TileDialog* wait = open_dialog(kGroupHighlightDialogName, nullptr, nullptr, 0);
  if (wait) {
    dialog_set_text(wait, "about", formatted(kMsgHighlighted, g_groups.chosen).c_str());
    run_dialog(wait);
  }
  // Outside the test of the dialog, so the highlight is removed even when the dialog could not be
  // opened.
  end_member_highlight();
}

// One member at a time: its position shown, next and previous moving on and back.
struct MemberStep {
  std::vector<ObjectId> members;
  // Zero-based; the callbacks keep it between 0 and the last member.
  int at = 0;
};
MemberStep g_step;

void show_member(TileDialog* dialog) {
  // The member shown before must lose its highlight first, or each step would leave another one
  // lit.
  end_member_highlight();
  const int count = static_cast<int>(g_step.members.size());
  if (count == 0) return;
  highlight_member(g_step.members[static_cast<size_t>(g_step.at)]);
  // Positions count from 0: the first of five members is shown with 0 and 4. The order dialog
  // numbers members the same way, so a position read here can be typed there.
  dialog_set_text(dialog, "position",
                  format_message_text(kGroup, kMsgMemberShown, {std::to_string(g_step.at).c_str(), std::to_string(count - 1).c_str()})
                      .c_str());
  dialog_set_mode(dialog, "previous", g_step.at > 0 ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, "next", g_step.at + 1 < count ? kTileEnable : kTileDisable);
}

void on_step_next(TileActionPacket* packet) {
  if (g_step.at + 1 < static_cast<int>(g_step.members.size())) ++g_step.at;
  show_member(packet->dialog);
}

void on_step_previous(TileActionPacket* packet) {
  if (g_step.at > 0) --g_step.at;
  show_member(packet->dialog);
}

// Started from a button of the order dialog, so it runs while that dialog is still open. The local
// pair table stays valid because run_dialog returns before the function does.
void step_group_members_dialog(ObjectId group) {
  g_step = MemberStep{};
  group_live_members(group, &g_step.members);
  const TilePair pairs[] = {{"next", on_step_next}, {"previous", on_step_previous}, {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(kGroupMembersDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (dialog) {
    show_member(dialog);
    run_dialog(dialog);
  }
  // Removes the last member's highlight, since show_member only clears the one before it.
  end_member_highlight();
  g_step = MemberStep{};
}

// ---- The order dialog ------------------------------------------------------------------------

std::vector<ObjectId> g_saved_members;

// An empty tile gives the fallback; text that is not entirely a number gives -1, so "12" reads as
// 12 and "12a" as -1. The caller's range checks then reject -1.
int number_of(TileDialog* dialog, const char* key, int fallback) {
  const std::string value = tile_text(dialog, key);
  if (value.empty()) return fallback;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<int>(n) : -1;
}

// Shows the ranges for the current member count. With five members the positions text gets 4 and
// the count text 5; with fewer than two, the order tiles are disabled.
void show_order(TileDialog* dialog) {
  const ObjectId id = chosen_id();
  const int count = member_count(id);
  dialog_set_text(dialog, "group", g_groups.chosen.c_str());
  dialog_set_text(dialog, "positions", formatted(kMsgPositions, std::to_string(count - 1)).c_str());
  dialog_set_text(dialog, "count_range", formatted(kMsgCount, std::to_string(count)).c_str());
  dialog_set_text(dialog, "members", formatted(kMsgMembers, std::to_string(count)).c_str());
  const std::string description = group_description(id);
  dialog_set_text(dialog, "about", description.empty() ? text(kMsgNoDescription) : description.c_str());
  const int mode = count >= 2 ? kTileEnable : kTileDisable;
  for (const char* key : {"first", "to", "count", "apply", "reverse"}) dialog_set_mode(dialog, key, mode);
}

void on_order_apply(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  const ObjectId id = chosen_id();
  const int members = member_count(id);
  // An empty first or to becomes -1 and is refused below, while an empty count means one member.
  const int first = number_of(dialog, "first", -1), to = number_of(dialog, "to", -1), count = number_of(dialog, "count", 1);
  const std::string high = std::to_string(members - 1);
  if (first < 0 || first >= members) return show_dialog_error(dialog, formatted(kMsgFirstRange, high).c_str());
  // The block must end within the group: with five members and first 3, a count of 2 passes
  // because 3 + 2 is 5, while 3 is refused and the message gives 2 as the limit.
  if (count < 1 || first + count > members)
    return show_dialog_error(dialog, formatted(kMsgCountRange, std::to_string(members - first)).c_str());
  // The moved block must also fit at its new place: with five members and a count of 2, position 3
  // is accepted and 4 is refused.
  if (to < 0 || to + count > members) return show_dialog_error(dialog, formatted(kMsgToRange, high).c_str());
  set_error_tile_text(dialog, nullptr);
  reorder_group_members(id, first, to, count);
  show_order(dialog);
}

void on_order_reverse(TileActionPacket* packet) {
  reverse_group_members(chosen_id());
  show_order(packet->dialog);
}

void on_order_highlight(TileActionPacket*) { step_group_members_dialog(chosen_id()); }

void group_order_dialog() {
  const ObjectId id = chosen_id();
  if (id.isNull()) return;
  // Kept before the dialog opens, because apply and reverse change the group at once rather than
  // on accept.
  group_live_members(id, &g_saved_members);
  const TilePair pairs[] = {
      {"apply", on_order_apply}, {"reverse", on_order_reverse}, {"highlight", on_order_highlight}, {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(kGroupOrderDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!dialog) return;
  show_order(dialog);
  if (run_dialog(dialog) != kDialogAccepted) {
    // The members back in the order they had.
    int changed = 0;
    // Removing the members first is what lets the following call add them again in the saved
    // order.
    remove_group_members(id, g_saved_members, &changed);
    add_group_members(id, g_saved_members, &changed);
  }
  g_saved_members.clear();
}

int groups_dialog_handler(int, const char*) { return groups_dialog_command(); }

}  // namespace

int groups_dialog_command() {
  g_groups = GroupsDialogState{};
  // With undo off the journal runs for this command alone, so that a cancel can still take back
  // what the dialog did.
  // The drawing's objects record their changes for it too (the command began with them off).
  const bool forced = !undo_journal_forced() && set_temporary_undo(1) == 0 && undo_journal_forced();
  DatabaseImpl* database = database_impl_of(g_current_database);
  // Read before it is changed, so the end of the command can put back the exact earlier value.
  const int object_undo = database ? database->undoRecording() : 0;
  if (forced && database) database->setUndoRecording(1);
  // Recorded before the first dialog opens and so ahead of every change, because a cancel goes
  // back with a single undo step.
  record_undo_group(kUndoCommandGroup);
  const TilePair pairs[] = {
      {"groups", on_list}, {"new", on_new}, {"add", on_add}, {"remove", on_remove}, {"rename", on_rename},
      {"explode", on_explode}, {"switch_selectable", on_switch_selectable},
      {"change_description", on_change_description}, {"reorder", on_reorder}, {"find", on_find},
      {"highlight", on_highlight},
      {"unnamed", on_unnamed}, {"include_unnamed", on_include_unnamed}, {"selectable", on_selectable},
      {"help", on_help}, {nullptr, nullptr}};
  int status = kDialogCancelled;
  for (;;) {
    // Cleared on each pass; otherwise an action from the last round would run again when the user
    // simply closes the dialog.
    g_groups.action = kNone;
    TileDialog* dialog = open_dialog(kGroupsDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
    if (!dialog) break;
    fill_dialog(dialog);
    status = run_dialog(dialog);
    const int action = g_groups.action;
    if (action == kNone) break;
    // Cleared only now, after the dialog has shown the previous failure, so a message concerns the
    // latest action alone.
    g_groups.failed = kNone;
    int done = 1;
    switch (action) {
      case kAdd: done = edit_members(true); break;
      case kRemove: done = edit_members(false); break;
      case kCreate: done = create_from_dialog(); break;
      // Reorder, find and highlight leave done at 1, so cancelling one of them is not reported as
      // a failure.
      case kReorder: group_order_dialog(); break;
      case kFind: find_groups(); break;
      case kHighlight: highlight_group_members(); break;
      default: break;
    }
    if (!done) g_groups.failed = action;
  }
  // A cancel takes back everything done since the command began.
  if (status != kDialogAccepted) undo_last_step(1);
  // Comes after the undo above, which still needs the journal running.
  if (forced) {
    set_temporary_undo(0);
    if (database) database->setUndoRecording(object_undo);
  }
  g_groups = GroupsDialogState{};
  return kCommandDone;
}

void install_groups_dialog_command() { set_command_handler(kGroupsDialogCommandNumber, groups_dialog_handler); }

// Counts the entries of g_highlighted, which is 0 once the highlighting dialogs have ended.
size_t group_members_highlighted() { return g_highlighted.size(); }

// Empties the records only; unlike end_member_highlight it does not touch the display.
void reset_groups_dialog_state() {
  g_groups = GroupsDialogState{};
  g_highlighted.clear();
  g_step = MemberStep{};
  g_saved_members.clear();
}
TR_REGISTER_STATE_RESET(reset_groups_dialog_state, kResetRankProgram)

}  // namespace tracery
