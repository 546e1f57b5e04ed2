#include "model/database/database_insert.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/database_impl.h"
#include "model/objects/deep_clone.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/group.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_map.h"
#include "model/objects/object_module.h"
#include "foundation/geometry_values.h"
#include "platform/state_reset.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

InsertListener* g_insert_listener = nullptr;

void InsertListener::beginInsertWithTransform(DatabaseFacade*, const Matrix3d&, DatabaseFacade*) {}
void InsertListener::beginInsertAsBlock(DatabaseFacade*, const char*, DatabaseFacade*) {}
void InsertListener::objectsCloned(DatabaseFacade*, IdMapFacade*, DatabaseFacade*) {}
void InsertListener::abortInsert(DatabaseFacade*) {}
void InsertListener::endInsert(DatabaseFacade*) {}

void reset_database_insert_state() { g_insert_listener = nullptr; }
TR_REGISTER_STATE_RESET(reset_database_insert_state, kResetRankDataModel)

namespace {

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

void print_insert_message(int id, const char* name) {
  const char* format = lookup_message(kInsertMessageGroup, id);
  if (format && format_has_one_conversion(format, 's')) print_message(format, name ? name : "");
}

// The tables merged, in their order.
constexpr int kMergedTables[] = {kBlockTableKind,     kLinetypeTableKind,       kLayerTableKind,
                                 kTextStyleTableKind, kDimensionStyleTableKind, kAppNameTableKind};

TableImpl* table_impl(DbObjectFacade* table) { return dynamic_cast<TableImpl*>(persistent_impl_of(table)); }

// The longest name a table record holds.
constexpr size_t kRecordNameLimit = 248;

bool holds_separator(const char* name) { return name && std::strchr(name, kReferenceSeparator) != nullptr; }

// A record a reference matches by its own name: layer 0, the standard linetypes, the spaces and
// the application names.
bool matched_by_own_name(TableRecordImpl* impl, BlockRecordImpl* block) {
  const char* name = impl->storedName();
  if (!name) return true;
  if (block) return std::strcmp(name, kModelSpaceBlockName) == 0 || std::strcmp(name, kSheetSpaceBlockName) == 0;
  if (dynamic_cast<LayerRecordImpl*>(impl)) return std::strcmp(name, "0") == 0;
  if (dynamic_cast<LinetypeRecordImpl*>(impl))
    return std::strcmp(name, kContinuousLinetypeName) == 0 || std::strcmp(name, kByLayerLinetypeName) == 0 ||
           std::strcmp(name, kByBlockLinetypeName) == 0;
  return impl->recordKind() == RecordKind::AppName;
}

// A nested reference of the source in the target: the target's reference of that name, or a
// new empty one with the source's path and origin. 97 (the name kept in how->clash) when the
// target has an ordinary block of that name.
Status carry_nested_reference(DbObjectFacade* record, BlockRecordImpl* block, DbObjectFacade* target_table,
                              IdMapFacade* map, ReferenceInsertion* how) {
  ObjectId source_id;
  record->objectId(&source_id);
  const char* name = block->storedName();
  ObjectId local;
  if (table_impl(target_table)->getIdByName(name, &local, 0, 0) == StatusOk) {
    DbObjectFacade* existing = nullptr;
    Status status = open_object(&existing, local, 0, 0);
    if (status != StatusOk) return status;
    const bool reference = block_record_impl_of(existing)->isReference() != 0;
    report_if_failed("close a matched reference", existing->close());
    if (!reference) {
      how->clash = name;
      return StatusDuplicateName;
    }
  } else {
    auto* made = static_cast<DbObjectFacade*>(create_block_record_facade());
    if (!made) return StatusOutOfMemory;
    BlockRecordImpl* impl = block_record_impl_of(made);
    Status status = impl->storeName(name);
    double origin[3];
    block->origin(origin);
    impl->setOrigin(origin);
    impl->setReference(1);
    if (status == StatusOk && block->pathName()) status = impl->setPathName(block->pathName());
    if (status == StatusOk) status = table_impl(target_table)->add(&local, made);
    if (status != StatusOk) {
      delete_runtime_object(made);
      return status;
    }
    // A block is drawn from its begin to its end: the markers come with the record.
    DbObjectFacade* marker = nullptr;
    if (impl->openBlockBegin(&marker, 1) == StatusOk) marker->close();
    if (impl->openBlockEnd(&marker, 1) == StatusOk) marker->close();
    report_if_failed("close a carried reference", made->close());
  }
  how->nested.push_back(local);
  how->nested_paths.push_back(block->pathName() ? block->pathName() : "");
  return map->assign(IdPair(source_id, local, 0, 0, 1));
}

// One source record against the target table (open for write): matched by name, or copied
// (under its dependent name when taken over for a reference). A record the reference leaves out
// is entered nowhere.
Status resolve_record(DbObjectFacade* record, DbObjectFacade* target_table, IdMapFacade* map,
                      DbObjectFacade** out_copy, ReferenceInsertion* how) {
  auto* impl = dynamic_cast<TableRecordImpl*>(persistent_impl_of(record));
  if (!impl) return StatusOk;
  if (dynamic_cast<LayerRecordImpl*>(impl) && impl->dependent()) return StatusOk;
  auto* block = dynamic_cast<BlockRecordImpl*>(impl);
  std::string dependent_name;
  if (how) {
    // What the source took over from its own references is theirs, not the source's.
    if (impl->dependent() || holds_separator(impl->storedName())) return StatusOk;
    if (block && block->isReference()) {
      if (how->skip_nested || block->isOverlay()) return StatusOk;
      return carry_nested_reference(record, block, target_table, map, how);
    }
    if (!matched_by_own_name(impl, block) && !(block && block->isAnonymous())) {
      dependent_name = std::string(how->prefix) + kReferenceSeparator + impl->storedName();
      if (dependent_name.size() > kRecordNameLimit) return StatusInvalidInput;
    }
  }
  const char* name = dependent_name.empty() ? impl->storedName() : dependent_name.c_str();
  ObjectId matching;
  const bool matchable = name && !(block && block->isAnonymous());
  if (matchable && table_impl(target_table)->getIdByName(name, &matching, 0, 0) == StatusOk) {
    if (!how && block && std::strcmp(name, kModelSpaceBlockName) != 0 && std::strcmp(name, kSheetSpaceBlockName) != 0)
      print_insert_message(kInsertMessageBlockKept, name);
    ObjectId source_id;
    record->objectId(&source_id);
    if (how && how->matched) how->matched(matching, source_id);
    return map->assign(IdPair(source_id, matching, 0, 0, 1));
  }
  DbObjectFacade* copy = nullptr;
  Status status = deep_clone_object(record, target_table, &copy, map, 1);
  if (status != StatusOk) return status;
  TR_ASSERT(copy != nullptr);
  if (!copy) return StatusOk;
  *out_copy = copy;
  PersistentObject* copy_impl = persistent_impl_of(copy);
  TR_ASSERT(copy_impl->ownerId().isNull());
  if (auto* copied = dynamic_cast<TableRecordImpl*>(copy_impl)) {
    copied->beginModify(1, 1, kUndoKindImage);
    if (how && !dependent_name.empty()) {
      status = copied->storeName(dependent_name.c_str());
      copied->setAssociatedId(how->owner);
      copied->setDependent(1);
      copied->setResolved(1);
    } else {
      copied->setDependent(0);
    }
  }
  if (status == StatusOk) status = table_impl(target_table)->addExisting(copy);
  if (how && status == StatusOk) {
    ObjectId copy_id;
    how->copied.push_back(*copy->objectId(&copy_id));
  }
  report_if_failed("close a copied record", copy->close());
  if (how && how->added && status == StatusOk) how->added(how->copied.back());
  return status;
}

Status merge_table(DatabaseFacade* source, DatabaseFacade* target, int kind, IdMapFacade* map,
                   ReferenceInsertion* how = nullptr) {
  DbObjectFacade* from = nullptr;
  Status status = source->databaseImpl()->getTable(kind, &from, 0);
  if (status != StatusOk) return status;
  DbObjectFacade* to = nullptr;
  status = target->databaseImpl()->getTable(kind, &to, 1);
  if (status != StatusOk) {
    report_if_failed("close the source table", from->close());
    return status;
  }
  // The ids first: copying records into the target changes no source table, but the walk
  // is kept apart from the opens all the same.
  std::vector<ObjectId> ids;
  TableImpl* from_impl = table_impl(from);
  for (int i = 0; from_impl && i < from_impl->count(); ++i) {
    ObjectId id;
    if (from_impl->getIdAt(i, &id) == StatusOk && !id.isNull()) ids.push_back(id);
  }
  for (ObjectId id : ids) {
    DbObjectFacade* record = nullptr;
    if (open_object(&record, id, 0, 0) != StatusOk) continue;  // erased records stay behind
    DbObjectFacade* moved = nullptr;
    status = resolve_record(record, to, map, &moved, how);
    // A moved record was closed as the copy.
    if (moved != record) report_if_failed("close a source record", record->close());
    if (status != StatusOk) break;
  }
  report_if_failed("close the target table", to->close());
  report_if_failed("close the source table", from->close());
  return status;
}

// Enters a match (not a copy) unless the key is paired already: the dictionaries are entries of
// the main dictionary too.
Status pair_match(IdMapFacade* map, ObjectId key, ObjectId value) {
  IdPair known(key, kNullId, 0, 0, 0);
  if (map->lookup(&known)) return StatusOk;
  return map->assign(IdPair(key, value, 0, 0, 1));
}

DictionaryImpl* dictionary_impl(DbObjectFacade* dictionary) {
  return dynamic_cast<DictionaryImpl*>(persistent_impl_of(dictionary));
}

// One top-level dictionary of the source into the target's: the entries whose names the target
// lacks are copied and the others are matched to the target's. A database without the
// dictionary has nothing to merge.
Status merge_dictionary(DatabaseFacade* source, DatabaseFacade* target, int kind, IdMapFacade* map) {
  DbObjectFacade* from = nullptr;
  if (source->databaseImpl()->getTable(kind, &from, 0) != StatusOk) return StatusOk;
  DbObjectFacade* to = nullptr;
  if (target->databaseImpl()->getTable(kind, &to, 1) != StatusOk) {
    report_if_failed("close the source dictionary", from->close());
    return StatusOk;
  }
  DictionaryImpl* src = dictionary_impl(from);
  DictionaryImpl* dst = dictionary_impl(to);
  // The entries first: the copies go into the target apart from the source's walk.
  std::vector<std::pair<std::string, ObjectId>> entries;
  for (int position = 1; src && position <= src->count(); ++position) {
    const RuntimeString* name = src->nameAt(position);
    ObjectId id;
    if (name && name->text() && src->getIdAtPosition(position, &id) == StatusOk) entries.emplace_back(name->text(), id);
  }
  ObjectId from_id;
  ObjectId to_id;
  Status status = pair_match(map, *from->objectId(&from_id), *to->objectId(&to_id));
  for (const auto& [name, id] : entries) {
    if (status != StatusOk || !dst) break;
    if (dst->has(name.c_str()) != 0) {
      ObjectId matching;
      if (dst->getIdAt(name.c_str(), &matching) == StatusOk) status = pair_match(map, id, matching);
      continue;
    }
    DbObjectFacade* entry = nullptr;
    if (open_object(&entry, id, 0, 0) != StatusOk) continue;  // erased entries stay behind
    DbObjectFacade* copy = nullptr;
    status = deep_clone_object(entry, to, &copy, map, 1);
    // A moved entry is its own copy: closed once, below.
    if (copy != entry) report_if_failed("close a source entry", entry->close());
    if (copy) {
      if (status == StatusOk) status = dst->setAt(name.c_str(), copy, nullptr);
      report_if_failed("close a copied entry", copy->close());
    }
  }
  report_if_failed("close the target dictionary", to->close());
  report_if_failed("close the source dictionary", from->close());
  return status;
}

ObjectId space_of(DatabaseFacade* db) {
  DbObjectFacade* table = nullptr;
  if (db->blockTable(&table, 0) != StatusOk) return kNullId;
  ObjectId id;
  table_impl(table)->getIdByName(kModelSpaceBlockName, &id, 0, 0);
  report_if_failed("close the block table", table->close());
  return id;
}


// The block of the name in the target, made when missing; an existing one has its entities
// erased for the new definition.
Status target_block(DatabaseFacade* target, const char* name, ObjectId* out) {
  DbObjectFacade* table = nullptr;
  Status status = target->blockTable(&table, 1);
  if (status != StatusOk) return status;
  TableImpl* impl = table_impl(table);
  if (impl->getIdByName(name, out, 0, 0) == StatusOk) {
    report_if_failed("close the block table", table->close());
    for (ObjectId id : entities_of(*out)) {
      DbObjectFacade* entity = nullptr;
      if (open_object(&entity, id, 1, 0) != StatusOk) continue;
      report_if_failed("erase an entity of a redefined block", entity->erase(1));
      report_if_failed("close an erased entity", entity->close());
    }
    return StatusOk;
  }
  auto* record = static_cast<DbObjectFacade*>(create_block_record_facade());
  if (!record) {
    report_if_failed("close the block table", table->close());
    return StatusOutOfMemory;
  }
  status = block_record_impl_of(record)->setName(name);
  if (status == StatusOk) status = impl->add(out, record);
  if (status != StatusOk) {
    delete_runtime_object(record);
  } else {
    report_if_failed("close a new block", record->close());
  }
  report_if_failed("close the block table", table->close());
  return status;
}

// 1 when the entity places a reference of the source that the reference's insertion leaves out.
bool places_left_out_reference(DbObjectFacade* entity, IdMapFacade* map, const ReferenceInsertion* how) {
  if (!how || !how->placed_block) return false;
  const ObjectId block = how->placed_block(entity);
  if (block.isNull()) return false;
  IdPair known(block, kNullId, 0, 0, 0);
  if (map->lookup(&known)) return false;
  DbObjectFacade* record = nullptr;
  if (open_object(&record, block, 0, 0) != StatusOk) return true;
  BlockRecordImpl* impl = block_record_impl_of(record);
  const bool left_out = impl && impl->isReference();
  report_if_failed("close a placed block", record->close());
  return left_out;
}

// Copies the source's model-space entities into the block (each appended there).
Status copy_entities(DatabaseFacade* source, ObjectId block, IdMapFacade* map, std::vector<ObjectId>* copies,
                     const ReferenceInsertion* how = nullptr) {
  DbObjectFacade* owner = nullptr;
  Status status = open_object(&owner, block, 1, 0);
  if (status != StatusOk) return status;
  for (ObjectId id : entities_of(space_of(source))) {
    DbObjectFacade* entity = nullptr;
    status = open_object(&entity, id, 0, 0);
    if (status != StatusOk) break;
    if (places_left_out_reference(entity, map, how)) {
      report_if_failed("close a source entity", entity->close());
      continue;
    }
    DbObjectFacade* copy = nullptr;
    status = deep_clone_object(entity, owner, &copy, map, 1);
    // A moved entity is its own copy: closed once, below.
    if (copy != entity) report_if_failed("close a source entity", entity->close());
    if (copy) {
      ObjectId copy_id;
      copies->push_back(*copy->objectId(&copy_id));
      report_if_failed("close a copied entity", copy->close());
    }
    if (status != StatusOk) break;
  }
  report_if_failed("close the receiving block", owner->close());
  return status;
}

Status transform_entities(const std::vector<ObjectId>& ids, const Matrix3d& matrix) {
  Status first = StatusOk;
  for (ObjectId id : ids) {
    DbObjectFacade* object = nullptr;
    Status status = open_object(&object, id, 1, 0);
    if (status == StatusOk) {
      if (auto* entity = dynamic_cast<EntityFacade*>(object)) status = entity->transformBy(matrix);
      report_if_failed("close a moved entity", object->close());
    }
    if (status != StatusOk && first == StatusOk) first = status;
  }
  return first;
}

// A copied layer whose linetype did not come along (a damaged drawing names none, or one that
// is not there) draws with the continuous one.
void give_copied_layers_a_linetype(DatabaseFacade* target, const std::vector<ObjectId>& copied) {
  ObjectId continuous;
  DbObjectFacade* linetypes = nullptr;
  if (target->linetypeTable(&linetypes, 0) != StatusOk) return;
  table_impl(linetypes)->getIdByName(kContinuousLinetypeName, &continuous, 0, 0);
  report_if_failed("close the linetype table", linetypes->close());
  if (continuous.isNull()) return;
  for (ObjectId id : copied) {
    DbObjectFacade* record = nullptr;
    if (open_object(&record, id, 0, 0) != StatusOk) continue;
    auto* layer = dynamic_cast<LayerRecordImpl*>(persistent_impl_of(record));
    bool missing = false;
    if (layer) {
      DbObjectFacade* linetype = nullptr;
      missing = layer->linetypeId.isNull() || open_object(&linetype, layer->linetypeId, 0, 0) != StatusOk;
      if (linetype) report_if_failed("close a layer's linetype", linetype->close());
    }
    report_if_failed("close a copied record", record->close());
    if (!missing || open_object(&record, id, 1, 0) != StatusOk) continue;
    if (auto* writable = dynamic_cast<LayerRecordImpl*>(persistent_impl_of(record)))
      report_if_failed("give a copied layer a linetype", writable->setLinetypeId(continuous));
    report_if_failed("close a copied layer", record->close());
  }
}

// The copies of the group's members, in its order (members that stayed behind left out).
std::vector<ObjectId> members_that_came(DbObjectFacade* group, IdMapFacade* map) {
  std::vector<ObjectId> out;
  auto* facade = dynamic_cast<GroupFacade*>(group);
  GroupIterator* walk = facade && facade->groupImpl() ? facade->groupImpl()->newIterator() : nullptr;
  if (!walk) return out;
  while (walk->more()) {
    if (!walk->step()) continue;
    if (const ObjectId copy = mapped_id(map, walk->currentId()); !copy.isNull()) out.push_back(copy);
  }
  delete_runtime_object(walk);
  return out;
}

// A new group of the name in the new group dictionary with the source group's description and
// flags and the given members.
Status add_group_copy(DbObjectFacade* groups, const char* name, GroupImpl* source,
                      const std::vector<ObjectId>& members) {
  auto* dictionary = dynamic_cast<DictionaryImpl*>(persistent_impl_of(groups));
  auto* group = static_cast<GroupFacade*>(create_group_facade());
  if (!dictionary || !group || !group->groupImpl()) {
    if (group) delete_runtime_object(group);
    return dictionary ? StatusOutOfMemory : StatusUnexpectedClass;
  }
  // A name the target uses already takes an anonymous one.
  const char* entry = dictionary->has(name) != 0 ? kAnonymousCopyName : name;
  Status status = dictionary->setAt(entry, group, nullptr);
  if (status != StatusOk) {
    delete_runtime_object(group);
    return status;
  }
  GroupImpl* impl = group->groupImpl();
  status = impl->initialize(source->flagsWord());
  if (status == StatusOk) {
    GroupState state;
    impl->getState(&state);
    state.flagsByte = source->flagsByte();
    impl->setState(state, kGroupChangeNone);
    status = impl->setDescription(source->description());
  }
  for (ObjectId member : members) {
    if (status != StatusOk) break;
    status = impl->appendMember(member);
  }
  report_if_failed("close a copied group", group->close());
  return status;
}

}  // namespace

std::vector<ObjectId> entities_of(ObjectId block) {
  std::vector<ObjectId> out;
  DbObjectFacade* record = nullptr;
  if (open_object(&record, block, 0, 0) != StatusOk) return out;
  ObjectId id;
  ObjectId last;
  block_record_impl_of(record)->entityList()->firstId(&id);
  block_record_impl_of(record)->entityList()->lastId(&last);
  report_if_failed("close a block", record->close());
  if (!id.isNull() && id_is_erased(id)) entity_next_link(&id, id, 1);
  while (!id.isNull()) {
    out.push_back(id);
    if (id == last) break;
    if (entity_next_link(&id, id, 1) != StatusOk) break;
  }
  return out;
}

ObjectId mapped_id(IdMapFacade* map, ObjectId id) {
  IdPair pair(id, kNullId, 0, 0, 0);
  if (id.isNull() || !map->lookup(&pair)) return kNullId;
  return pair.value;
}

Status copy_groups(DatabaseFacade* source, DatabaseFacade* written, IdMapFacade* map, bool whole) {
  DbObjectFacade* from = nullptr;
  if (source->databaseImpl()->getTable(kGroupDictionaryKind, &from, 0) != StatusOk) return StatusOk;
  std::vector<std::pair<std::string, ObjectId>> groups;
  if (auto* entries = dynamic_cast<DictionaryImpl*>(persistent_impl_of(from))) {
    for (int position = 1; position <= entries->count(); ++position) {
      const RuntimeString* name = entries->nameAt(position);
      ObjectId id;
      if (name && name->text() && entries->getIdAtPosition(position, &id) == StatusOk) groups.emplace_back(name->text(), id);
    }
  }
  report_if_failed("close the source groups", from->close());
  if (groups.empty()) return StatusOk;
  DbObjectFacade* to = nullptr;
  Status status = written->databaseImpl()->getTable(kGroupDictionaryKind, &to, 1);
  if (status != StatusOk) return status;
  for (const auto& [name, id] : groups) {
    if (status != StatusOk) break;
    DbObjectFacade* group = nullptr;
    if (open_object(&group, id, 0, 0) != StatusOk) continue;  // erased groups stay behind
    auto* facade = dynamic_cast<GroupFacade*>(group);
    const std::vector<ObjectId> members = members_that_came(group, map);
    if (facade && facade->groupImpl() && (whole || !members.empty()))
      status = add_group_copy(to, name.c_str(), facade->groupImpl(), members);
    report_if_failed("close a source group", group->close());
  }
  report_if_failed("close the written groups", to->close());
  return status;
}

Status merge_table_by_name(DatabaseFacade* source, DatabaseFacade* target, int kind, IdMapFacade* map) {
  // Groups hold their members by id: they are built by copy_groups once the copies exist.
  if (kind == kGroupDictionaryKind) return StatusInvalidInput;
  if (kind == kMainDictionaryKind) return merge_dictionary(source, target, kind, map);
  return merge_table(source, target, kind, map);
}

Status insert_database(DatabaseFacade* target, ObjectId* out_block, const char* block_name,
                       const Matrix3d& transform, DatabaseFacade* source, int keep_source) {
  TR_ASSERT(target && source);
  if (!target || !source || target == source) return StatusNullObject;
  // A refused transform must leave the target as it was: it is checked before any copy.
  if (!block_name && !transform.isUniformlyScaledOrthogonal()) return StatusInvalidInput;
  DbObjectFacade* source_blocks = nullptr;
  Status status = source->blockTable(&source_blocks, 0);
  if (status != StatusOk) return status;
  ObjectId own;
  const bool own_block = block_name && table_impl(source_blocks)->getIdByName(block_name, &own, 0, 0) == StatusOk;
  report_if_failed("close the source block table", source_blocks->close());
  if (own_block) {
    print_insert_message(kInsertMessageOwnBlockName, block_name);
    return StatusDuplicateName;
  }

  InsertListener* listener = g_insert_listener;
  if (listener) {
    if (block_name) {
      listener->beginInsertAsBlock(target, block_name, source);
    } else {
      listener->beginInsertWithTransform(target, transform, source);
    }
  }
  IdMapFacade map(1);
  status = begin_deep_clone(target, &map, keep_source ? kCloneKindInsertCopying : kCloneKindMoveAllowed);
  for (int kind : kMergedTables) {
    if (status != StatusOk) break;
    status = merge_table(source, target, kind, &map);
  }
  // Of the main dictionary only what the target lacks; the groups follow the entity copies.
  if (status == StatusOk) status = merge_dictionary(source, target, kMainDictionaryKind, &map);
  ObjectId block;
  if (status == StatusOk) status = block_name ? target_block(target, block_name, &block) : StatusOk;
  if (status == StatusOk && !block_name) block = space_of(target);
  std::vector<ObjectId> copies;
  if (status == StatusOk) status = copy_entities(source, block, &map, &copies);
  if (status == StatusOk) {
    if (listener) listener->objectsCloned(target, &map, source);
    status = end_deep_clone(target, &map, 1);
  } else {
    abandon_deep_clone(target, &map);
  }
  if (status == StatusOk) {
    Matrix3d move;
    if (block_name) {
      Point3d base;
      source->databaseImpl()->headerVariables()->modelBasePoint(&base);
      move.setToTranslation(Vector3d(-base.x, -base.y, -base.z));
    } else {
      move = transform;
    }
    if (!move.isEqualTo(Matrix3d(), 0.0)) status = transform_entities(copies, move);
  }
  if (status == StatusOk) status = copy_groups(source, target, &map, true);
  if (status != StatusOk) {
    if (listener) listener->abortInsert(target);
    return status;
  }
  if (block_name && out_block) *out_block = block;
  if (listener) listener->endInsert(target);
  return StatusOk;
}

Status insert_database_as_reference(DatabaseFacade* target, DatabaseFacade* source, ReferenceInsertion* how) {
  TR_ASSERT(target && source && how && how->prefix);
  if (!target || !source || target == source || !how || !how->prefix || how->owner.isNull()) return StatusNullObject;
  how->nested.clear();
  how->nested_paths.clear();
  how->clash.clear();
  how->copied.clear();
  IdMapFacade map(1);
  Status status = begin_deep_clone(target, &map, kCloneKindInsertCopying);
  if (status != StatusOk) return status;
  // The dependent records name the reference's record of the target: it stays itself.
  if (status == StatusOk) status = map.assign(IdPair(how->owner, how->owner, 0, 0, 1));
  for (int kind : kMergedTables) {
    if (status != StatusOk) break;
    status = merge_table(source, target, kind, &map, how);
  }
  // The reference's earlier contents make way for the drawing as it is now.
  std::vector<ObjectId> copies;
  if (status == StatusOk) {
    for (ObjectId id : entities_of(how->owner)) {
      DbObjectFacade* entity = nullptr;
      if (open_object(&entity, id, 1, 0) != StatusOk) continue;
      report_if_failed("erase an entity of a reloaded reference", entity->erase(1));
      report_if_failed("close an erased entity", entity->close());
    }
    status = copy_entities(source, how->owner, &map, &copies, how);
  }
  // The copies made before a failure are translated too: an id of the source they kept would
  // name nothing once the source is gone (the unmapped ones become null). The caller takes the
  // failed insertion back.
  const Status translated = end_deep_clone(target, &map, 1);
  if (status == StatusOk) status = translated;
  give_copied_layers_a_linetype(target, how->copied);
  if (status == StatusOk) {
    Point3d base;
    source->databaseImpl()->headerVariables()->modelBasePoint(&base);
    Matrix3d move;
    move.setToTranslation(Vector3d(-base.x, -base.y, -base.z));
    if (!move.isEqualTo(Matrix3d(), 0.0)) status = transform_entities(copies, move);
  }
  return status;
}

}  // namespace tracery
