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

#include "model/objects/group.h"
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

namespace tracery {

// ---- Group records ---------------------------------------------------------------------------
// A group's record as the group commands keep it (model/objects/group.h): its flags byte (bit 1
// hidden), members, flags word, description and own id.

// The id of the current database's group dictionary (null when it cannot be opened).
ObjectId group_dictionary_id();
// The number of groups: 0 and the count, or the failure of the open (the count 0).
Status group_count(int* count);
// The group under the name takes the record's contents under the change type (4 the member
// order, 5 the description, 6 the flags word, 10 the flags byte); a name the dictionary does not
// hold gets a new group first. 0 and the group's id in *out, or the failure.
Status store_group_record(const GroupState& record, const char* name, ObjectId* out, int change);
// The record of the group under the name: 0, 33 for a null or empty name, 22 when absent.
Status load_group_record_by_name(const char* name, GroupState* record);
// The record of the group: 0, or 21 for an object of another class.
Status load_group_record(ObjectId id, GroupState* record);
// The groups that hold the entity (hidden ones, flags byte bit 1, only with include_all): 0 when
// the entity belongs to at least one group (hidden or not), -1 when to none or when it cannot be
// opened (the list is empty then).
int groups_of_object_ids(ObjectId entity, std::vector<ObjectId>* out, int include_all);

// ---- Dictionary requests of external applications ------------------------------------------
// Each answers 1, or 0 with *error set: 1000 + a database status, 1023 for a key that exists
// already, 1033 for a missing key or a refused rename, 1034 for an entity where an object that
// is no entity is wanted.
inline constexpr int16_t kDictionaryErrorBase = 1000;
inline constexpr int16_t kDictionaryKeyExists = 1023;
inline constexpr int16_t kDictionaryMissingArgument = 1033;
inline constexpr int16_t kDictionaryEntityRefused = 1034;
// The entry of the root dictionary under the name: 1 with its id, 0 with the id cleared.
int app_dictionary_lookup(const char* name, ObjectId* out);
// Renames an entry; with out_name, the name its object stands under afterwards.
int app_dictionary_rename(ObjectId dictionary, const char* old_key, const char* new_key, std::string* out_name,
                          int16_t* error);
// Removes an entry: 1 with the removed object's id.
int app_dictionary_remove(ObjectId dictionary, const char* key, ObjectId* out, int16_t* error);
// Puts the object (not an entity) under the key.
int app_dictionary_add(ObjectId dictionary, const char* key, ObjectId object, int16_t* error);
// The name of a multi-line style: 1 with it, 0 for another object or a failed open.
int multi_line_style_name_of(ObjectId id, std::string* out);

// The ids of the previous selection in list order, appended; its read position is left where
// it was. 0.
int previous_selection_ids(std::vector<ObjectId>* out);

}  // namespace tracery
