/*
 * Finds, makes, changes and lists the groups of the current database, working through its group
 * dictionary and the group objects themselves. Group keys are put in upper case before they are
 * looked up or stored, and a group's member records carry handles and an erased flag, so a member
 * can leave the live list while its record stays. The functions open what they need, copy out what
 * they return and close it again; the dictionary is closed before a helper opens it anew. The
 * later functions serve requests on other dictionaries, answering 1 or 0 with a separate 16-bit
 * error number, and read multi-line style names and the previous selection.
 */
#include "bridge/group_access.h"

#include <algorithm>
#include <cctype>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "foundation/disk_list.h"
#include "model/database/multi_line_style.h"
#include "model/objects/current_database.h"
#include "model/objects/dictionary.h"
#include "model/objects/group.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/interface_strings.h"

namespace tracery {

namespace {

// Returned for a key that is in use already, and by make_unnamed_group when it has run out of
// numbers.
constexpr Status StatusNameTaken = 97;

std::string upper(const char* text) {
  std::string out = text ? text : "";
  // The cast matters: toupper is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Mode 0 opens for reading, 1 for writing. On success the caller has to close the dictionary; on
// failure the output is null and there is nothing to close.
Status open_groups(int mode, DictionaryFacade** out) {
  *out = nullptr;
  if (!g_current_database) return StatusNoDatabase;
  DbObjectFacade* object = nullptr;
  const Status opened = g_current_database->groupDictionary(&object, mode);
  if (opened != StatusOk) return opened;
  *out = static_cast<DictionaryFacade*>(object);
  return StatusOk;
}

}  // namespace

namespace {

// A new group under the key (upper case already): see make_named_group.
Status make_group(const std::string& key, const char* description, const std::vector<ObjectId>& members,
                  bool unnamed, ObjectId* out) {
  if (!name_is_valid(key.c_str()) || key.empty()) return StatusNullArgument;
  DictionaryFacade* groups = nullptr;
  Status status = open_groups(1, &groups);
  if (status != StatusOk) return status;
  // Asked before the group is created, so that an existing entry under the key is not replaced.
  if (groups->entryQueryB(key.c_str())) {
    groups->close();
    return StatusNameTaken;
  }
  auto* group = static_cast<GroupFacade*>(create_group_facade());
  if (!group || !group->groupImpl()) {
    if (group) delete_runtime_object(group);
    groups->close();
    return StatusOutOfMemory;
  }
  // The group joins the dictionary before it is set up or takes members. This is also where its
  // ownership turns: until the entry is stored a failure deletes the object, afterwards it belongs
  // to the database and has to be erased and closed instead.
  status = groups->setAt(key.c_str(), group, nullptr);
  if (status != StatusOk) {
    delete_runtime_object(group);
    groups->close();
    return status;
  }
  GroupImpl* impl = group->groupImpl();
  status = impl->initialize(1);
  if (status == StatusOk && unnamed) {
    GroupState state;
    impl->getState(&state);
    state.flagsByte |= kGroupUnnamed;
    // The change argument names the part of the state to take over, here only the flags byte.
    impl->setState(state, kGroupChangeFlagsByte);
  }
  if (status == StatusOk) status = impl->setDescription(description);
  // The test at the top also catches a failure from the steps before the loop, so no member is
  // added to a group that is about to be undone.
  for (const ObjectId& member : members) {
    if (status != StatusOk) break;
    status = impl->appendMember(member);
  }
  ObjectId id;
  // The id is read while the group is still open, and handed out only when everything has
  // succeeded.
  group->objectId(&id);
  if (status != StatusOk) {
    // A group that could not take its members is not kept.
    impl->clearMembers();
    group->erase(1);
    // Erasing the object does not stand in for removing its entry; the key goes as well, so that
    // the name is free for another try.
    groups->remove(key.c_str());
  }
  group->close();
  groups->close();
  if (status == StatusOk && out) *out = id;
  return status;
}

// Opens the group for write: 0 with it, 21 for another kind of object, or the open's failure.
Status open_group(ObjectId id, GroupFacade** out) {
  *out = nullptr;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 1, 0);
  if (opened != StatusOk) return opened;
  // The descriptor has to be the group's own, since the static cast below relies on it. The object
  // is closed here because the caller gets no pointer to close.
  if (object->isA() != g_group_class_desc) {
    object->close();
    return StatusWrongClass;
  }
  *out = static_cast<GroupFacade*>(object);
  return StatusOk;
}

}  // namespace

Status make_named_group(const char* name, const char* description, const std::vector<ObjectId>& members,
                        ObjectId* out) {
  if (!name) return StatusNullArgument;
  return make_group(upper(name), description, members, false, out);
}

Status make_unnamed_group(const std::vector<ObjectId>& members, ObjectId* out) {
  // The lowest free number wins: with *A1 and *A3 in use, the new group becomes *A2. A lookup that
  // fails for another reason, such as a missing database, also leads to make_group, whose own open
  // then returns that failure.
  for (int n = 1; n < 1000000; ++n) {
    const std::string key = "*A" + std::to_string(n);
    ObjectId existing;
    if (find_named_group(key.c_str(), &existing) == StatusOk) continue;
    return make_group(key, "", members, true, out);
  }
  return StatusNameTaken;
}

// An empty string stands for a failed open, an object of another class and a group without a
// description alike. The text is copied before the close because the pointer belongs to the group.
std::string group_description(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk || !object) return std::string();
  std::string out;
  if (object->isA() == g_group_class_desc) {
    const char* d = static_cast<GroupFacade*>(object)->groupImpl()->description();
    if (d) out = d;
  }
  object->close();
  return out;
}

Status delete_group(ObjectId id) {
  GroupFacade* group = nullptr;
  const Status opened = open_group(id, &group);
  if (opened != StatusOk) return opened;
  group->groupImpl()->clearMembers();
  // The key is found through the id while the group still exists, since the dictionary entry is
  // removed only after the erase has succeeded. group_name closes the dictionary again, which
  // leaves it free for the write open below.
  const std::string name = group_name(id);
  Status status = group->erase(1);
  group->close();
  if (status == StatusOk && !name.empty()) {
    DictionaryFacade* groups = nullptr;
    status = open_groups(1, &groups);
    if (status != StatusOk) return status;
    groups->remove(name.c_str());
    groups->close();
  }
  return status;
}

Status rename_group(const char* old_name, const char* new_name) {
  if (!old_name || !*old_name || !new_name || !*new_name) return StatusNullArgument;
  const std::string to = upper(new_name);
  // Names with a leading star are kept for unnamed groups, so no group can be renamed into that
  // range.
  if (to[0] == '*' || !name_is_valid(to.c_str())) return StatusGroupNameRefused;
  ObjectId id;
  if (find_named_group(old_name, &id) != StatusOk) return StatusNoSuchGroup;
  ObjectId taken;
  // A new name that already leads to the same group counts as done: renaming walls to Walls
  // changes nothing, because both become WALLS.
  if (find_named_group(to.c_str(), &taken) == StatusOk) return taken == id ? StatusOk : StatusNameTaken;
  DictionaryFacade* groups = nullptr;
  Status status = open_groups(1, &groups);
  if (status != StatusOk) return status;
  status = groups->rename(upper(old_name).c_str(), to.c_str());
  groups->close();
  if (status != StatusOk) return status;
  GroupFacade* group = nullptr;
  status = open_group(id, &group);
  if (status != StatusOk) return status;
  GroupState state;
  group->groupImpl()->getState(&state);
  // A group that was *A3 and is now DOORS has a proper name, so it loses the unnamed mark. The
  // flags are written back only when the mark was set.
  if (state.flagsByte & kGroupUnnamed) {
    state.flagsByte = static_cast<uint8_t>(state.flagsByte & ~kGroupUnnamed);
    group->groupImpl()->setState(state, kGroupChangeFlagsByte);
  }
  return group->close();
}

Status set_group_selectable(ObjectId id, int selectable) {
  GroupFacade* group = nullptr;
  const Status opened = open_group(id, &group);
  if (opened != StatusOk) return opened;
  // Exactly 1 is stored for selectable, the one value group_is_selectable accepts.
  const Status status = group->groupImpl()->setFlagsWord(selectable ? 1 : 0);
  group->close();
  return status;
}

// The count covers members that became live through this call: a list of one live member, one
// erased member and one new entity gives 2. When an append fails, the loop stops, and the members
// added before it stay in the group and in the count.
Status add_group_members(ObjectId id, const std::vector<ObjectId>& members, int* changed) {
  if (changed) *changed = 0;
  GroupFacade* group = nullptr;
  Status status = open_group(id, &group);
  if (status != StatusOk) return status;
  GroupImpl* impl = group->groupImpl();
  for (const ObjectId& member : members) {
    int index = 0;
    if (impl->indexOfMember(member, &index) == StatusOk) {
      GroupState state;
      impl->getState(&state);
      GroupMemberRecord record = state.records[static_cast<size_t>(index)];
      // A live member needs nothing. An erased one is revived in its old record, which keeps its
      // place in the order and avoids a second record for the same entity; the live count has to
      // grow with it.
      if (!(record.flags & kMemberErased)) continue;
      record.flags &= ~kMemberErased;
      state.records.set(static_cast<size_t>(index), record);
      ++state.memberCount;
      impl->setState(state, kGroupChangeMembersLive);
      if (changed) ++*changed;
      continue;
    }
    status = impl->appendMember(member);
    if (status != StatusOk) break;
    if (changed) ++*changed;
  }
  group->close();
  return status;
}

Status remove_group_members(ObjectId id, const std::vector<ObjectId>& members, int* changed) {
  if (changed) *changed = 0;
  GroupFacade* group = nullptr;
  const Status opened = open_group(id, &group);
  if (opened != StatusOk) return opened;
  // Entities that cannot be removed, such as those that are no members, are passed over without
  // ending the loop, so the status is OK even when the count is 0.
  for (const ObjectId& member : members)
    if (group->groupImpl()->removeMember(member) == StatusOk && changed) ++*changed;
  group->close();
  return StatusOk;
}

namespace {

// The group's records reordered by the editor (which sees the live records only, in order);
// the erased records keep their places after the live ones.
template <typename Edit>
Status edit_live_order(ObjectId id, Edit edit) {
  GroupFacade* group = nullptr;
  const Status opened = open_group(id, &group);
  if (opened != StatusOk) return opened;
  // The edit works on a copy of the state. If the editor refuses, the copy is dropped and the
  // group keeps its order.
  GroupState state;
  group->groupImpl()->getState(&state);
  std::vector<GroupMemberRecord> live, erased;
  // Splitting keeps the relative order within both lists. With the records 1, 2 (erased), 3, a
  // reversal yields 3, 1, 2.
  for (const GroupMemberRecord& record : state.records) (record.flags & kMemberErased ? erased : live).push_back(record);
  Status status = edit(&live);
  if (status == StatusOk) {
    state.records.clear();
    for (const GroupMemberRecord& record : live) state.records.push_back(record);
    for (const GroupMemberRecord& record : erased) state.records.push_back(record);
    group->groupImpl()->setState(state, kGroupChangeOrder);
  }
  group->close();
  return status;
}

}  // namespace

Status reorder_group_members(ObjectId id, int first, int to, int count) {
  return edit_live_order(id, [&](std::vector<GroupMemberRecord>* live) {
    const int n = static_cast<int>(live->size());
    // The limits are compared by subtraction, so that a large first plus a large count cannot
    // overflow. The target is a position in the list after the block has been taken out, hence its
    // upper limit of n - count.
    if (first < 0 || count < 1 || first >= n || count > n - first || to < 0 || to > n - count)
      return StatusValueOutOfRange;
    // With members 0 1 2 3 4, first 1, count 2 and target 3, the block 1 2 is taken out, leaving 0
    // 3 4, and goes in at position 3: 0 3 4 1 2.
    std::vector<GroupMemberRecord> block(live->begin() + first, live->begin() + first + count);
    live->erase(live->begin() + first, live->begin() + first + count);
    live->insert(live->begin() + to, block.begin(), block.end());
    return StatusOk;
  });
}

Status reverse_group_members(ObjectId id) {
  return edit_live_order(id, [](std::vector<GroupMemberRecord>* live) {
    std::reverse(live->begin(), live->end());
    return StatusOk;
  });
}

// Each pair holds a source entity and its copy. The answer is the number of groups made; a group
// that could not be made is just not counted.
int add_copies_to_groups(const std::vector<std::pair<ObjectId, ObjectId>>& copies) {
  std::vector<ObjectId> handled;
  int made = 0;
  for (const auto& pair : copies) {
    std::vector<ObjectId> of_source;
    groups_of_entity(pair.first, &of_source);
    for (const ObjectId& group : of_source) {
      if (std::find(handled.begin(), handled.end(), group) != handled.end()) continue;
      // Noted before the tests below, so a group reached through several of its members is
      // examined once, whether it is copied or turned down.
      handled.push_back(group);
      if (!group_is_selectable(group)) continue;
      std::vector<ObjectId> members;
      if (group_live_members(group, &members) != StatusOk || members.empty()) continue;
      std::vector<ObjectId> copied;
      for (const ObjectId& member : members) {
        // The search runs in the group's member order, so the new group keeps that order rather
        // than that of the copy list. The first member without a copy ends it and leaves the two
        // sizes different.
        const auto it = std::find_if(copies.begin(), copies.end(), [&](const auto& p) { return p.first == member; });
        if (it == copies.end()) break;
        copied.push_back(it->second);
      }
      // Only a group copied whole becomes a group of the copies.
      if (copied.size() != members.size()) continue;
      // Copies that no longer open are left out, yet the group still counts as copied whole: three
      // members with three copies, one of them erased since, give a new group of two.
      std::vector<ObjectId> live;
      for (const ObjectId& copy : copied) {
        DbObjectFacade* object = nullptr;
        if (open_object(&object, copy, 0, 0) != StatusOk || !object) continue;  // erased
        object->close();
        live.push_back(copy);
      }
      if (!live.empty() && make_unnamed_group(live, nullptr) == StatusOk) ++made;
    }
  }
  return made;
}

Status find_named_group(const char* name, ObjectId* out) {
  if (!name || !*name) return StatusNoSuchGroup;
  DictionaryFacade* groups = nullptr;
  const Status opened = open_groups(0, &groups);
  if (opened != StatusOk) return opened;
  ObjectId id;
  const Status found = groups->getIdAt(upper(name).c_str(), &id);
  groups->close();
  // An entry holding a null id is treated like a missing one. A dictionary that does not open
  // gives its own status instead, and the output is written only on success.
  if (found != StatusOk || id.isNull()) return StatusNoSuchGroup;
  if (out) *out = id;
  return StatusOk;
}

Status group_live_members(ObjectId group, std::vector<ObjectId>* out) {
  out->clear();
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, group, 0, 0);
  if (opened != StatusOk) return opened;
  if (object->isA() != g_group_class_desc) {
    object->close();
    return StatusUnexpectedClass;
  }
  // The records name members by handle, so the group's own database has to turn them into ids. A
  // handle without an id is skipped, and a group with no database gives an empty list with an OK
  // status.
  DatabaseFacade* db = object->database();
  for (const GroupMemberRecord& record : static_cast<GroupFacade*>(object)->groupImpl()->records()) {
    if (record.flags & kMemberErased) continue;
    ObjectId id;
    if (db && db->idFromHandle(&id, 0, record.handle, 0) == StatusOk && !id.isNull()) out->push_back(id);
  }
  object->close();
  return StatusOk;
}

void groups_of_entity(ObjectId entity, std::vector<ObjectId>* out, bool include_hidden) {
  out->clear();
  DbObjectFacade* object = nullptr;
  if (open_object(&object, entity, 0, 0) != StatusOk || !object) return;
  std::vector<ObjectId> all;
  groups_of_object(persistent_impl_of(object), &all);
  // The entity is closed before the groups are looked at, since group_is_hidden opens each of them
  // in turn.
  object->close();
  for (const ObjectId& group : all)
    if (include_hidden || !group_is_hidden(group)) out->push_back(group);
}

// A group that does not open, or an object of another class, counts as not hidden and so stays in
// the lists that filter on this.
int group_is_hidden(ObjectId group) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, group, 0, 0) != StatusOk || !object) return 0;
  const int hidden =
      object->isA() == g_group_class_desc && (static_cast<GroupFacade*>(object)->groupImpl()->flagsByte() & kGroupHidden);
  object->close();
  return hidden ? 1 : 0;
}

std::string group_name(ObjectId group) {
  DictionaryFacade* groups = nullptr;
  if (open_groups(0, &groups) != StatusOk) return std::string();
  std::string name;
  const char* found = nullptr;
  // The implementation lends a pointer to its own text, so the name is copied before the
  // dictionary closes and nothing is freed here.
  if (DictionaryImpl* impl = groups->dictionaryImpl(); impl && impl->nameOf(group, &found) == StatusOk && found)
    name = found;
  groups->close();
  return name;
}

}  // namespace tracery

namespace tracery {

void list_named_groups(std::vector<NamedGroup>* out) {
  out->clear();
  DictionaryFacade* groups = nullptr;
  if (open_groups(0, &groups) != StatusOk) return;
  DictionaryIterator* it = groups->newIterator(0);
  for (; it && !it->done(); it->next()) {
    ObjectId id;
    it->objectId(&id);
    // Entries without an id or a name are passed over, so the list can be shorter than the number
    // group_count gives.
    if (!id.isNull() && it->name()) out->push_back({it->name(), id});
  }
  // The iterator belongs to this function and goes before the dictionary it walks is closed.
  if (it) delete_runtime_object(it);
  groups->close();
}

// The opposite default to group_is_hidden: what cannot be opened, or is no group, counts as not
// selectable.
int group_is_selectable(ObjectId group) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, group, 0, 0) != StatusOk || !object) return 0;
  const int selectable = object->isA() == g_group_class_desc && static_cast<GroupFacade*>(object)->groupImpl()->flagsWord() == 1;
  object->close();
  return selectable ? 1 : 0;
}

}  // namespace tracery

// ---- Group records ---------------------------------------------------------------------------

namespace tracery {

ObjectId group_dictionary_id() {
  DictionaryFacade* groups = nullptr;
  if (open_groups(0, &groups) != StatusOk) return kNullId;
  ObjectId id;
  groups->objectId(&id);
  groups->close();
  return id;
}

// Counts the dictionary's entries as they are, without opening the groups or leaving out hidden
// ones.
Status group_count(int* count) {
  *count = 0;
  DictionaryFacade* groups = nullptr;
  const Status opened = open_groups(0, &groups);
  if (opened != StatusOk) return opened;
  *count = groups->numEntries();
  groups->close();
  return StatusOk;
}

Status store_group_record(const GroupState& record, const char* name, ObjectId* out, int change) {
  // Until a group has been found or made and written, the output holds the id that came with the
  // record, so an early failure leaves that one there.
  if (out) *out = record.ownId;
  if (!name || !*name) return StatusNullArgument;
  const std::string key = upper(name);
  ObjectId id;
  if (find_named_group(key.c_str(), &id) != StatusOk) {
    // A starred name that is not found does not become the key: the new group takes the first free
    // number, so *A7 may end up as *A1. Callers have to go by the id handed out.
    const Status made = key[0] == '*' ? make_unnamed_group({}, &id) : make_named_group(key.c_str(), "", {}, &id);
    if (made != StatusOk) return made;
  }
  GroupFacade* group = nullptr;
  const Status opened = open_group(id, &group);
  if (opened != StatusOk) return opened;
  GroupState state = record;
  // The record may carry the id of another group, or none, so it is set to the group actually
  // written. The change argument then decides which parts of the state are taken over.
  state.ownId = id;
  group->groupImpl()->setState(state, change);
  const Status status = group->close();
  if (out) *out = id;
  return status;
}

Status load_group_record(ObjectId id, GroupState* record) {
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 0, 0);
  if (opened != StatusOk) return opened;
  if (object->isA() != g_group_class_desc) {
    object->close();
    return StatusWrongClass;
  }
  static_cast<GroupFacade*>(object)->groupImpl()->getState(record);
  // The id comes from the argument, so the record names its group whatever the stored state held.
  record->ownId = id;
  return object->close();
}

Status load_group_record_by_name(const char* name, GroupState* record) {
  if (!name || !*name) return StatusNullArgument;
  ObjectId id;
  if (find_named_group(name, &id) != StatusOk) return StatusNoSuchGroup;
  return load_group_record(id, record);
}

int groups_of_object_ids(ObjectId entity, std::vector<ObjectId>* out, int include_all) {
  out->clear();
  DbObjectFacade* object = nullptr;
  if (entity.isNull() || open_object(&object, entity, 0, 0) != StatusOk || !object) return -1;
  std::vector<ObjectId> all;
  groups_of_object(persistent_impl_of(object), &all);
  object->close();
  for (const ObjectId& group : all)
    if (include_all || !group_is_hidden(group)) out->push_back(group);
  // The answer depends on the groups found before filtering: an entity whose groups are all hidden
  // gives 0 with an empty list, while one in no group gives -1, as does an entity that cannot be
  // opened.
  return all.empty() ? -1 : 0;
}

// ---- Dictionary requests ---------------------------------------------------------------------

namespace {

// Returns the 0 that the dictionary requests use for failure, so that a caller can set the error
// and leave in one statement. The error pointer may be null.
int fail_with(int16_t* error, int16_t value) {
  if (error) *error = value;
  return 0;
}
// Statuses are moved up by a fixed base: a status of 21 is passed on as the base plus 21.
int16_t status_error(Status status) { return static_cast<int16_t>(kDictionaryErrorBase + status); }

// Opens the dictionary for write: 0 with it, else the error number.
int16_t open_dictionary(ObjectId id, DictionaryFacade** out) {
  *out = nullptr;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 1, 0);
  if (opened != StatusOk) return status_error(opened);
  if (object->isA() != g_dictionary_class_desc) {
    object->close();
    return status_error(StatusUnexpectedClass);
  }
  *out = static_cast<DictionaryFacade*>(object);
  return 0;
}

}  // namespace

int app_dictionary_lookup(const char* name, ObjectId* out) {
  *out = kNullId;
  if (!name || !g_current_database) return 0;
  DbObjectFacade* object = nullptr;
  if (g_current_database->rootDictionary(&object, 0) != StatusOk || !object) return 0;
  ObjectId id;
  // The name is looked up as given, without the upper-casing that group keys get.
  const Status found = static_cast<DictionaryFacade*>(object)->getIdAt(name, &id);
  object->close();
  if (found != StatusOk) return 0;
  *out = id;
  return 1;
}

int app_dictionary_rename(ObjectId dictionary, const char* old_key, const char* new_key, std::string* out_name,
                          int16_t* error) {
  if (!old_key || !*old_key || !new_key || !*new_key) return fail_with(error, kDictionaryMissingArgument);
  DictionaryFacade* d = nullptr;
  if (const int16_t e = open_dictionary(dictionary, &d)) return fail_with(error, e);
  int16_t e = 0;
  ObjectId id;
  if (d->entryQueryB(new_key)) {
    e = kDictionaryKeyExists;
  } else if (out_name) {
    // The id has to be fetched before the rename, because the old key leads nowhere afterwards; it
    // is needed to read the name back. Without an output string the lookup is skipped.
    const Status found = d->getIdAt(old_key, &id);
    if (found != StatusOk) e = status_error(found);
  }
  if (!e && d->rename(old_key, new_key) != StatusOk) e = kDictionaryMissingArgument;
  if (!e && out_name) {
    char* name = nullptr;
    // Reads the name as the dictionary now holds it. Unlike the pointer in group_name, this text
    // is the caller's to free, which happens below whether or not the call succeeded.
    const Status named = d->nameOf(id, &name);
    if (named != StatusOk) e = status_error(named);
    else *out_name = name ? name : "";
    free_interface_string(&name);
  }
  d->close();
  return e ? fail_with(error, e) : 1;
}

int app_dictionary_remove(ObjectId dictionary, const char* key, ObjectId* out, int16_t* error) {
  if (out) *out = kNullId;
  if (!key || !*key) return fail_with(error, kDictionaryMissingArgument);
  DictionaryFacade* d = nullptr;
  if (const int16_t e = open_dictionary(dictionary, &d)) return fail_with(error, e);
  ObjectId id;
  // The id is taken in the same step as the removal, since the key can no longer find it later.
  // The output stays null unless the removal succeeds.
  const Status removed = d->removeWithId(key, &id);
  d->close();
  if (removed != StatusOk) return fail_with(error, status_error(removed));
  if (out) *out = id;
  return 1;
}

int app_dictionary_add(ObjectId dictionary, const char* key, ObjectId object_id, int16_t* error) {
  if (!key || !*key) return fail_with(error, kDictionaryMissingArgument);
  DictionaryFacade* d = nullptr;
  if (const int16_t e = open_dictionary(dictionary, &d)) return fail_with(error, e);
  // An existing key is refused before the object is opened, so that its entry is not replaced.
  if (d->entryQueryB(key)) {
    d->close();
    return fail_with(error, kDictionaryKeyExists);
  }
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, object_id, 1, 0);
  if (opened != StatusOk) {
    d->close();
    return fail_with(error, status_error(opened));
  }
  int16_t e = 0;
  // Entities live in block records rather than in dictionaries, so they are turned away before
  // anything is stored. The object and the dictionary are closed on this path as well.
  if (object->asEntityFacade()) {
    e = kDictionaryEntityRefused;
  } else {
    const Status stored = d->setAt(key, object, nullptr);
    if (stored != StatusOk) e = status_error(stored);
  }
  object->close();
  d->close();
  return e ? fail_with(error, e) : 1;
}

int multi_line_style_name_of(ObjectId id, std::string* out) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk || !object) return 0;
  const MultiLineStyleImpl* style = multi_line_style_impl_of(object);
  // The text is copied before the close. A style without a name still answers 1 and leaves the
  // output as it was, so callers should start with a string they can recognise.
  if (style && style->name()) *out = style->name();
  object->close();
  return style ? 1 : 0;
}

int previous_selection_ids(std::vector<ObjectId>* out) {
  TempList* list = &g_previous_selection;
  // Reading moves the list's own position, which other readers share, so it is saved before the
  // rewind. The ids are added to what the output already holds, and the answer is 0 on both paths,
  // so only the output tells whether there were any.
  const int32_t position = list->sequential;
  if (rewind_temp_list(list) != 0) return 0;
  TempListEntry entry;
  while (next_temp_list_entry(list, &entry) == 0) out->push_back(entry.id);
  // The read position goes back where it was.
  list->sequential = position;
  return 0;
}

}  // namespace tracery
