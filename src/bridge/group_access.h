#pragma once
// The command core's access to the named groups of the current database: the groups live in
// the database's group dictionary under their names (kept in upper case, so that a name is
// found whatever case it is typed in). Selection reads a group's live members by name and the
// groups that hold an entity; the maker of groups puts a new group with its members into the
// dictionary. A group made here is selectable (its flags word is 1).
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

// The status of a name that no group of the dictionary has.
inline constexpr Status StatusNoSuchGroup = 22;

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
// The groups that hold the entity as a live member.
void groups_of_entity(ObjectId entity, std::vector<ObjectId>* out);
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

}  // namespace tracery
