#include "bridge/group_access.h"

#include <cctype>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "model/objects/current_database.h"
#include "model/objects/dictionary.h"
#include "model/objects/group.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

namespace tracery {

namespace {

constexpr Status StatusNameTaken = 97;

std::string upper(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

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

Status make_named_group(const char* name, const char* description, const std::vector<ObjectId>& members,
                        ObjectId* out) {
  const std::string key = upper(name);
  if (!name || !name_is_valid(key.c_str())) return StatusNullArgument;
  DictionaryFacade* groups = nullptr;
  Status status = open_groups(1, &groups);
  if (status != StatusOk) return status;
  if (groups->has(key.c_str())) {
    groups->close();
    return StatusNameTaken;
  }
  auto* group = static_cast<GroupFacade*>(create_group_facade());
  if (!group || !group->groupImpl()) {
    if (group) delete_runtime_object(group);
    groups->close();
    return StatusOutOfMemory;
  }
  status = groups->setAt(key.c_str(), group, nullptr);
  if (status != StatusOk) {
    delete_runtime_object(group);
    groups->close();
    return status;
  }
  GroupImpl* impl = group->groupImpl();
  status = impl->initialize(1);
  if (status == StatusOk) status = impl->setDescription(description);
  for (const ObjectId& member : members) {
    if (status != StatusOk) break;
    status = impl->appendMember(member);
  }
  ObjectId id;
  group->objectId(&id);
  if (status != StatusOk) {
    // A group that could not take its members is not kept.
    impl->clearMembers();
    group->erase(1);
  }
  group->close();
  groups->close();
  if (status == StatusOk && out) *out = id;
  return status;
}

Status find_named_group(const char* name, ObjectId* out) {
  if (!name || !*name) return StatusNoSuchGroup;
  DictionaryFacade* groups = nullptr;
  const Status opened = open_groups(0, &groups);
  if (opened != StatusOk) return opened;
  ObjectId id;
  const Status found = groups->getIdAt(upper(name).c_str(), &id);
  groups->close();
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
  DatabaseFacade* db = object->database();
  for (const GroupMemberRecord& record : static_cast<GroupFacade*>(object)->groupImpl()->records()) {
    if (record.flags & kMemberErased) continue;
    ObjectId id;
    if (db && db->idFromHandle(&id, 0, record.handle, 0) == StatusOk && !id.isNull()) out->push_back(id);
  }
  object->close();
  return StatusOk;
}

void groups_of_entity(ObjectId entity, std::vector<ObjectId>* out) {
  out->clear();
  DbObjectFacade* object = nullptr;
  if (open_object(&object, entity, 0, 0) != StatusOk || !object) return;
  groups_of_object(persistent_impl_of(object), out);
  object->close();
}

std::string group_name(ObjectId group) {
  DictionaryFacade* groups = nullptr;
  if (open_groups(0, &groups) != StatusOk) return std::string();
  std::string name;
  const char* found = nullptr;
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
    if (!id.isNull() && it->name()) out->push_back({it->name(), id});
  }
  if (it) delete_runtime_object(it);
  groups->close();
}

int group_is_selectable(ObjectId group) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, group, 0, 0) != StatusOk || !object) return 0;
  const int selectable = object->isA() == g_group_class_desc && static_cast<GroupFacade*>(object)->groupImpl()->flagsWord() == 1;
  object->close();
  return selectable ? 1 : 0;
}

}  // namespace tracery
