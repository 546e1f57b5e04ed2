#pragma once
// The command core's access to the named groups of the current database: the groups live in
// the database's group dictionary under their names (kept in upper case, so that a name is
// found whatever case it is typed in). Selection reads a group's live members by name and the
// groups that hold an entity; the maker of groups puts a new group with its members into the
// dictionary. A group made here is selectable (its flags word is 1).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

// The status of a name that no group of the dictionary has.
inline constexpr Status StatusNoSuchGroup = 22;
// Bit 0 of a group's flags byte: the group is unnamed (its name begins with an asterisk).
inline constexpr uint8_t kGroupUnnamed = 1;
// Bit 1: the group is hidden.
inline constexpr uint8_t kGroupHidden = 2;

// A new group under the name, with the description and the members in order (entities of the
// current database). 0 and its id; 33 for a name the dictionary refuses, 97 when a group has
// the name already, or the failure of an open or of a member operation (nothing is left in the
// dictionary then).
Status make_named_group(const char* name, const char* description, const std::vector<ObjectId>& members,
                        ObjectId* out);
// The group of that name: 0 and its id, or 22 (no such group; also for a null name).
Status find_named_group(const char* name, ObjectId* out);
// The group's members that are not erased, in member order. 0, or the failure to open it.
Status group_live_members(ObjectId group, std::vector<ObjectId>* out);
// The groups that hold the entity as a live member; hidden groups only when asked for.
void groups_of_entity(ObjectId entity, std::vector<ObjectId>* out, bool include_hidden = false);
// 1 when the group is hidden (left out of listings, name look-ups and membership queries).
int group_is_hidden(ObjectId group);
// The name the group has in the dictionary (empty when it has none).
std::string group_name(ObjectId group);
// Every group of the dictionary with its name, in dictionary order.
struct NamedGroup {
  std::string name;
  ObjectId id;
};
void list_named_groups(std::vector<NamedGroup>* out);
// 1 when picking a member selects the whole group (the group's flags word is 1), else 0 (also
// for an id that names no group).
int group_is_selectable(ObjectId group);
// The group's description (empty for none, or for an id that names no group).
std::string group_description(ObjectId group);

// A new unnamed group of the members (selectable, flags byte bit 0 set) under the next free
// name of the form *A<n>. 0 and its id, or the failure as make_named_group.
Status make_unnamed_group(const std::vector<ObjectId>& members, ObjectId* out);
// The group leaves the dictionary and is erased; its members first lose its observer. 0, 21
// for an object that is no group, or the failure of an open.
Status delete_group(ObjectId group);
// The group of the old name takes the new one (and is no longer unnamed). 33 for an empty
// name, 38 when the new name begins with an asterisk or is invalid, 22 when the old name is
// not found, 97 when the new name is taken.
inline constexpr Status StatusGroupNameRefused = 38;
Status rename_group(const char* old_name, const char* new_name);
// The group's flags word: 1 selectable, 0 not. 0, or the failure of the open.
Status set_group_selectable(ObjectId group, int selectable);
// Appends each entity that is no member yet (an erased member record is made live again); the
// number of members added or brought back goes to *changed when given.
Status add_group_members(ObjectId group, const std::vector<ObjectId>& members, int* changed);
// Each entity that is a member leaves the group; the number removed goes to *changed.
Status remove_group_members(ObjectId group, const std::vector<ObjectId>& members, int* changed);
// Moves count live members from position first so that the first of them ends at position
// to (positions count live members only). 24 when the positions fall outside the group.
Status reorder_group_members(ObjectId group, int first, int to, int count);
Status reverse_group_members(ObjectId group);
// For a copy of entities (pairs of source and copy): each selectable group every live member
// of which was copied gets an unnamed group of the copies, in member order; erased copies are
// left out. The number of groups made.
int add_copies_to_groups(const std::vector<std::pair<ObjectId, ObjectId>>& copies);

}  // namespace tracery
