#pragma once
// GROUPDIALOG (command 249): the named groups in a dialog. The drafter makes a group of
// objects then picked, adds and removes members, renames, explodes, switches whether a group is
// selectable, changes its description, reorders its members and finds the groups of a picked
// object, and highlights a group's members (all at once, or one by one from the order dialog).
// Picking closes the dialog, runs on the command line and opens the dialog again. Everything
// done is one undo group, and cancelling the dialog takes all of it back, also with undo off.
#include <cstddef>

namespace tracery {

inline constexpr int kGroupsDialogCommandNumber = 249;
inline constexpr const char kGroupsDialogName[] = "groups";
inline constexpr const char kGroupOrderDialogName[] = "group_order";
inline constexpr const char kGroupNamesDialogName[] = "group_names";
inline constexpr const char kGroupHighlightDialogName[] = "group_highlight";
inline constexpr const char kGroupMembersDialogName[] = "group_members";

int groups_dialog_command();
void install_groups_dialog_command();
// The members highlighted now (for tests looking at a dialog while it runs).
size_t group_members_highlighted();
void reset_groups_dialog_state();

}  // namespace tracery
