#pragma once
// GROUPDIALOG (command 249): the named groups in a dialog. The drafter makes a group of
// objects then picked, adds and removes members, renames, explodes, switches whether a group is
// selectable, changes its description, reorders its members and finds the groups of a picked
// object. Picking closes the dialog, runs on the command line and opens the dialog again.
// Everything done is one undo group, and cancelling the dialog takes all of it back.
//
// Provisional: highlighting a group's members one by one is not offered yet.
namespace tracery {

inline constexpr int kGroupsDialogCommandNumber = 249;
inline constexpr const char kGroupsDialogName[] = "groups";
inline constexpr const char kGroupOrderDialogName[] = "group_order";
inline constexpr const char kGroupNamesDialogName[] = "group_names";

int groups_dialog_command();
void install_groups_dialog_command();
void reset_groups_dialog_state();

}  // namespace tracery
