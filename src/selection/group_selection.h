#pragma once
// Named groups in object selection: the Group option of the selection prompt takes a group name
// (a pattern with wildcards, or several separated by commas) and selects the live members of the
// matching groups; with group selection on (g_group_selection bit 0), picking or windowing a
// member of a selectable group selects the whole group.
//
// Members are left out when erased, of the other space (model or sheet), on a frozen layer or on
// one the current view leaves out, and, unless asked for, on a layer that is off.
#include <vector>

#include "platform/object_id.h"
#include "selection/selection_methods.h"

namespace tracery {

// Asks for a group name until one matches: kMethodGroupByName with the members of every
// matching selectable group in entry->listed (a group that is not selectable is named in a
// message and adds nothing); a name no group has gives a message and the question again. An
// empty answer or a cancel gives kMethodAskAgain (the selection prompt comes back).
int choose_group_by_name(MethodEntry* entry);

// The live members of the entity's selectable groups appended to out (those already in it are
// not added twice); the number of selectable groups of the entity (0 when it belongs to none).
// When groups is given, a group already listed there is passed over (its members were taken
// before) and each group taken is appended to it.
int collect_group_members(ObjectId entity, std::vector<ObjectId>* out, bool include_off_layers,
                          std::vector<ObjectId>* groups);

// The live members of one group that selection may take, appended to out (those already in it
// are not added twice).
void group_members_for_selection(ObjectId group, bool include_off_layers, std::vector<ObjectId>* out);

// Installs the routine that a group's member names reach (GroupImpl::passMemberNames): mode 3
// highlights the member in the current view, mode 4 takes the highlight off again.
void install_group_member_highlighting();

}  // namespace tracery
