#include "files/interchange_writer.h"

#include <cstring>
#include <set>
#include <string>

#include "api/facade.h"
#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_cursor.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/event_services.h"
#include "core/typed_input.h"
#include "files/interchange_format.h"
#include "files/interchange_tables.h"
#include "files/interchange_writer_entity.h"
#include "files/output_target.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/extended_data.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "model/objects/header_variables.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "model/objects/block_record.h"

namespace tracery {

const char* const kInterchangeExtension = "ixf";

namespace {

constexpr int kExportCommandNumber = 69;
constexpr int kFilesGroup = 44;
constexpr int kFileNamePromptId = 160;
constexpr int kPrecisionPromptId = 161;
constexpr int kPrecisionKeywordsId = 162;
constexpr int kSelectedPrecisionPromptId = 163;
constexpr int kSelectedKeywordsId = 164;
constexpr int kWrittenId = 165;
constexpr int kFailedId = 166;
constexpr int kNothingSelectedId = 167;
constexpr int kKeywordBinary = 1;
constexpr int kKeywordObjects = 2;

// Opens an object for read; null when it cannot be opened.
DbObjectFacade* open_for_read(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return nullptr;
  return object;
}

void close_object(DbObjectFacade* object) {
  if (object) object->close();
}

// Finds the database's sheet-space block once for every entity the writer writes (as each
// entity would find it: through the block table, by name).
void know_sheet_space_block(DatabaseImpl* database, InterchangeGroupWriter* writer) {
  DbObjectFacade* opened = nullptr;
  if (database->blockTable(&opened, 0) != StatusOk || !opened) return;
  ObjectId sheet_id;
  if (auto* table = dynamic_cast<TableFacade*>(opened)) {
    table->getIdByName(kSheetSpaceBlockName, &sheet_id, 0);
    writer->setSheetSpaceBlock(sheet_id);
  }
  opened->close();
}

// Writes one object in its tagged form, with the extended data of the applications the filter
// selects (null: every application).
Status write_object(InterchangeGroupWriter* writer, DbObjectFacade* object,
                    const ApplicationFilter* applications = nullptr) {
  const Status status = object->writeTagged(writer, 0, applications);
  return status != StatusOk ? status : writer->status();
}

Status write_object_by_id(InterchangeGroupWriter* writer, ObjectId id) {
  DbObjectFacade* object = open_for_read(id);
  if (!object) return StatusOk;  // an object that no longer exists is left out
  const Status status = object->isErased() ? StatusOk : write_object(writer, object);
  close_object(object);
  return status;
}

// A record whose writer leaves it out of the interchange file (a dependent record of a
// reference other than a layer or linetype) is passed over with nothing written.
Status write_table_record(InterchangeGroupWriter* writer, ObjectId id) {
  writer->holdRecord();
  const Status status = write_object_by_id(writer, id);
  if (status == StatusRecordLeftOut) {
    writer->dropRecord();
    return writer->status();
  }
  const Status kept = writer->keepRecord();
  return status != StatusOk ? status : kept;
}

// Entities are written from the core's record of each (the record-driven writer); block
// markers and the entities that live only in the object model have no record fields and go
// through their own tagged writers. The attached dictionaries met on the way are kept for the
// objects section.
struct EntityWalk {
  InterchangeGroupWriter* writer;
  std::vector<ObjectId>* attached;
};

// Writes an entity that is open for read: it is lent to the cursor as the current entity while
// its record is read and written.
Status write_entity(const EntityWalk& walk, DbObjectFacade* entity) {
  ObjectId dictionary;
  entity->attachedDictionaryId(&dictionary);
  if (walk.attached && !dictionary.isNull()) walk.attached->push_back(dictionary);
  // The head data is not read: nothing the writer or the entity's record transfer calls looks
  // at it while the entity is lent.
  const EntityCoreRecord core;
  if (set_current_entity(entity, &core) != StatusOk) return StatusNullObject;
  reread_current_entity();
  EntityRecord& record = g_current_entity;
  const int type = record.type;
  Status status;
  if (type == kCoreObjectOnly || type == kCoreBlockBegin || !entity_type_descriptor(type)) {
    // An entity without record fields ends with its extended data, as the others do. A block's
    // begin marker is read back by the blocks section, which takes none: it selects none.
    const ApplicationFilter none;
    status = write_object(walk.writer, entity, type == kCoreBlockBegin ? &none : nullptr);
  } else {
    status = write_interchange_entity(walk.writer, record, 0, drawing_entity_names());
  }
  release_borrowed_entity();
  return status != StatusOk ? status : walk.writer->status();
}

Status write_entity_by_id(const EntityWalk& walk, ObjectId id) {
  DbObjectFacade* entity = open_for_read(id);
  if (!entity) return StatusOk;  // an entity that no longer exists is left out
  const Status status = entity->isErased() ? StatusOk : write_entity(walk, entity);
  close_object(entity);
  return status;
}

// Writes the entities of the owner's list, each followed by its own sub-entities and end
// marker when it has some.
Status write_entity_with_parts(const EntityWalk& walk, DbObjectFacade* entity);

Status write_owned_list(const EntityWalk& walk, DbObjectFacade* owner) {
  EntityListOwner* list_owner = list_owner_of(owner);
  EntityList* list = list_owner ? list_owner->ownedEntityList() : nullptr;
  if (!list) return StatusOk;
  for (ObjectId id = list->first(); !id.isNull();) {
    DbObjectFacade* entity = open_for_read(id);
    if (entity) {
      const Status status = entity->isErased() ? StatusOk : write_entity_with_parts(walk, entity);
      close_object(entity);
      if (status != StatusOk) return status;
    }
    ObjectId next;
    if (entity_next_link(&next, id, 1) != StatusOk) break;
    id = next;
  }
  return walk.writer->status();
}

Status write_entity_with_parts(const EntityWalk& walk, DbObjectFacade* entity) {
  const Status status = write_entity(walk, entity);
  if (status != StatusOk) return status;
  EntityListOwner* owner = list_owner_of(entity);
  if (!owner) return StatusOk;
  const Status parts = write_owned_list(walk, entity);
  if (parts != StatusOk) return parts;
  return write_entity_by_id(walk, owner->endMarkerId());
}

// Runs a pass over entities with the core's cursor saved: the command that exports keeps its
// current entity and its walk.
template <class F>
Status with_saved_cursor(F&& pass) {
  SavedCursorState* saved = new_entity_walker();
  if (!saved) return StatusOutOfMemory;
  const Status status = pass();
  delete_entity_walker(saved);
  return status;
}

// The block record's marker, made when it does not exist yet.
ObjectId block_marker(DbObjectFacade* record, int end) {
  EntityListOwner* owner = list_owner_of(record);
  ObjectId id = owner ? (end ? owner->endMarkerId() : owner->beginMarkerId()) : kNullId;
  if (!id.isNull()) return id;
  auto* block = dynamic_cast<BlockRecordFacade*>(record);
  BlockRecordImpl* impl = block ? block->impl() : nullptr;
  if (!impl) return kNullId;
  DbObjectFacade* marker = nullptr;
  const Status status = end ? impl->openBlockEnd(&marker, 0) : impl->openBlockBegin(&marker, 0);
  if (status != StatusOk || !marker) return kNullId;
  ObjectId made;
  marker->objectId(&made);
  close_object(marker);
  return made;
}

std::string record_name(DbObjectFacade* record) {
  auto* named = dynamic_cast<TableRecordFacade*>(record);
  char* text = nullptr;
  std::string name;
  if (named && named->getName(&text) == StatusOk && text) name = text;
  if (text) module_free(text);
  return name;
}

int is_space_block(const std::string& name) {
  return name == kModelSpaceBlockName || name == kSheetSpaceBlockName;
}

// Walks the block table's records: the callback gets each live record, open for read.
template <class F>
Status for_each_block_record(DatabaseImpl* database, F&& visit) {
  DbObjectFacade* opened = nullptr;
  if (database->getTable(kTableKindBlock, &opened, 0) != StatusOk || !opened) return StatusOk;
  auto* table = dynamic_cast<TableFacade*>(opened);
  TableIteratorFacade* it = nullptr;
  Status status = StatusOk;
  if (table && table->newIterator(&it, 1, 1) == StatusOk && it) {
    for (; !it->done() && status == StatusOk; it->step(1, 1)) {
      ObjectId id;
      if (it->getRecordId(&id) != StatusOk) continue;
      DbObjectFacade* record = open_for_read(id);
      if (!record) continue;
      if (!record->isErased()) status = visit(record);
      close_object(record);
    }
    delete_runtime_object(it);
  }
  close_object(opened);
  return status;
}

Status write_header_value(InterchangeGroupWriter* w, const HeaderVariableDescriptor& row, const HeaderValue& v) {
  switch (row.kind) {
    case kHeaderText: return w->putText(row.code, v.text.c_str());
    case kHeaderPoint2:
      w->putReal(row.code, v.point[0]);
      return w->putReal(row.code + 10, v.point[1]);
    case kHeaderPoint3:
      w->putReal(row.code - 20, v.point[0]);
      w->putReal(row.code - 10, v.point[1]);
      return w->putReal(row.code, v.point[2]);
    case kHeaderReal: return w->putReal(row.code, v.point[0]);
    case kHeaderInt16:
    case kHeaderByte: return w->putInt(row.code, v.integer);
    case kHeaderDate:
      return w->putReal(40, static_cast<double>(v.integer) + v.milliseconds / kHeaderDateDayLength);
    case kHeaderHandle: {
      char hex[Handle64::kHexBufferSize];
      v.handle.toHex(hex);
      return w->putText(row.code, hex);
    }
    case kHeaderReference: return w->putHandleText(row.code, v.id);
    default: return w->status();
  }
}

}  // namespace

Status write_interchange_header(DatabaseImpl* database, InterchangeGroupWriter* w) {
  const HeaderVariables* header = database->headerVariables();
  w->beginSection(kIxHeaderSection);
  const int precision = w->precision();
  std::string name;
  // With the flat-output setting off the header ends before its cut-off variable.
  const HeaderVariableDescriptor* cut_off = find_header_variable(kFlatOutputCutOffVariable);
  if (!cut_off) fatal_error("the header's cut-off variable %s is missing", kFlatOutputCutOffVariable);
  const int rows = g_interchange_flat_output ? g_header_variable_descriptor_count
                                             : static_cast<int>(cut_off - g_header_variable_descriptors);
  for (int i = 0; i < rows && w->status() == StatusOk; ++i) {
    const HeaderVariableDescriptor& row = g_header_variable_descriptors[i];
    HeaderValue value;
    row.get(*header, &value);
    name.assign("$").append(row.name);
    w->putText(9, name.c_str());
    // Points of the header (coordinate systems among them) keep every decimal place.
    if (!w->binary() && (row.kind == kHeaderPoint3)) w->setPrecision(kIxMaxPrecision);
    write_header_value(w, row, value);
    w->setPrecision(precision);
  }
  return w->endSection();
}

Status write_interchange_tables(DatabaseImpl* database, InterchangeGroupWriter* w) {
  w->beginSection(kIxTablesSection);
  const int precision = w->precision();
  for (int t = 0; t < g_interchange_table_count && w->status() == StatusOk; ++t) {
    const InterchangeTableEntry& entry = g_interchange_tables[t];
    DbObjectFacade* opened = nullptr;
    if (database->getTable(entry.kind, &opened, 0) != StatusOk || !opened) continue;
    if (!w->binary() && entry.kind == kTableKindCoordinateSystem) w->setPrecision(kIxMaxPrecision);
    // The table object opens the table with the format's table word and the table's name.
    w->replaceNextRecordName(kIxTableStart, entry.name);
    Status status = write_object(w, opened);
    auto* table = dynamic_cast<TableFacade*>(opened);
    TableIteratorFacade* it = nullptr;
    if (status == StatusOk && table && table->newIterator(&it, 1, 1) == StatusOk && it) {
      for (; !it->done() && status == StatusOk; it->step(1, 1)) {
        ObjectId id;
        if (it->getRecordId(&id) == StatusOk) status = write_table_record(w, id);
      }
      delete_runtime_object(it);
    }
    close_object(opened);
    w->setPrecision(precision);
    w->putText(0, kIxTableEnd);
    if (status != StatusOk) return status;
  }
  return w->endSection();
}

Status write_interchange_blocks(DatabaseImpl* database, InterchangeGroupWriter* w, std::vector<ObjectId>* attached) {
  w->beginSection(kIxBlocksSection);
  const EntityWalk walk{w, attached};
  const Status status = with_saved_cursor([&] {
    return for_each_block_record(database, [&](DbObjectFacade* record) {
      auto* block = dynamic_cast<BlockRecordFacade*>(record);
      const BlockRecordImpl* impl = block ? block->impl() : nullptr;
      const std::string name = record_name(record);
      // A block a reference brought along comes back with its reference; its record is left out
      // of the tables section, so its definition is too.
      if (impl && impl->dependent() && name.find(kReferenceSeparator) != std::string::npos) return StatusOk;
      // The two spaces' entities belong to the entities section, and a reference's come from its
      // file: their blocks hold only markers.
      const bool markers_only = is_space_block(name) || (impl && (impl->isReference() || impl->isOverlay()));
      Status s = write_object_by_id(w, block_marker(record, 0));
      if (s == StatusOk && !markers_only) s = write_owned_list(walk, record);
      if (s == StatusOk) s = write_object_by_id(w, block_marker(record, 1));
      return s;
    });
  });
  if (status != StatusOk) return status;
  return w->endSection();
}

Status write_interchange_entities(DatabaseImpl* database, InterchangeGroupWriter* w, std::vector<ObjectId>* attached) {
  w->beginSection(kIxEntitiesSection);
  const EntityWalk walk{w, attached};
  const Status status = with_saved_cursor([&] {
    for (const char* space : {kModelSpaceBlockName, kSheetSpaceBlockName}) {
      const Status s = for_each_block_record(database, [&](DbObjectFacade* record) {
        return record_name(record) == space ? write_owned_list(walk, record) : StatusOk;
      });
      if (s != StatusOk) return s;
    }
    return StatusOk;
  });
  if (status != StatusOk) return status;
  return w->endSection();
}

Status write_interchange_objects(DatabaseImpl* database, InterchangeGroupWriter* w,
                                 const std::vector<ObjectId>* attached) {
  w->beginSection(kIxObjectsSection);
  DbObjectFacade* root = nullptr;
  if (database->mainDictionary(&root, 0) != StatusOk || !root) return w->endSection();
  w->setCollecting(1);
  std::set<uint64_t> written;
  Status status = write_object(w, root);
  ObjectId root_id;
  root->objectId(&root_id);
  written.insert(reinterpret_cast<uintptr_t>(root_id.entry()));
  close_object(root);
  // Owned objects, and the objects those own in turn, then the dictionaries attached to the
  // entities written before; entities, tables and their records have their own sections.
  std::vector<ObjectId> first = w->takeCollected();
  if (attached) first.insert(first.end(), attached->begin(), attached->end());
  for (std::vector<ObjectId> pending = std::move(first); status == StatusOk && !pending.empty();
       pending = w->takeCollected()) {
    for (const ObjectId& id : pending) {
      if (!written.insert(reinterpret_cast<uintptr_t>(id.entry())).second) continue;
      DbObjectFacade* object = open_for_read(id);
      if (!object) continue;
      const bool own_section = dynamic_cast<EntityFacade*>(object) || dynamic_cast<TableFacade*>(object) ||
                               dynamic_cast<TableRecordFacade*>(object);
      if (!own_section && !object->isErased()) status = write_object(w, object);
      close_object(object);
      if (status != StatusOk) break;
    }
  }
  w->setCollecting(0);
  if (status != StatusOk) return status;
  return w->endSection();
}

Status write_interchange_file(DatabaseImpl* database, Stream* stream, int precision) {
  if (!database || !stream) return StatusMissingArgument;
  // Entities are written from the core's records, which are those of the current drawing.
  if (database != g_current_database_impl) return StatusWrongDatabase;
  InterchangeGroupWriter w(stream, precision);
  know_sheet_space_block(database, &w);
  w.writeSentinel();
  Status status = write_interchange_header(database, &w);
  if (status == StatusOk) {
    w.beginSection(kIxClassesSection);
    if (ClassNameRegistry* classes = database->classRegistry()) classes->writeTagged(&w);
    status = w.endSection();
  }
  if (status == StatusOk) status = write_interchange_tables(database, &w);
  std::vector<ObjectId> attached;
  if (status == StatusOk) status = write_interchange_blocks(database, &w, &attached);
  if (status == StatusOk) status = write_interchange_entities(database, &w, &attached);
  if (status == StatusOk) status = write_interchange_objects(database, &w, &attached);
  if (status == StatusOk) status = w.endOfFile();
  if (status == StatusOk && stream_error(stream)) status = StatusStreamError;
  return status != StatusOk ? status : w.status();
}

Status write_interchange_selection(DatabaseImpl* database, Stream* stream, int precision,
                                   const std::vector<ObjectId>& entities) {
  if (!database || !stream) return StatusMissingArgument;
  if (database != g_current_database_impl) return StatusWrongDatabase;
  InterchangeGroupWriter w(stream, precision);
  know_sheet_space_block(database, &w);
  w.writeSentinel();
  w.beginSection(kIxEntitiesSection);
  const EntityWalk walk{&w, nullptr};
  Status status = with_saved_cursor([&] {
    for (const ObjectId& id : entities) {
      DbObjectFacade* entity = open_for_read(id);
      if (!entity) continue;
      const Status s = !entity->isErased() && entity->asEntityFacade() ? write_entity_with_parts(walk, entity) : StatusOk;
      close_object(entity);
      if (s != StatusOk) return s;
    }
    return StatusOk;
  });
  if (status != StatusOk) return status;
  w.endSection();
  status = w.endOfFile();
  if (status == StatusOk && stream_error(stream)) status = StatusStreamError;
  return status != StatusOk ? status : w.status();
}

namespace {

struct ExportJob {
  DatabaseImpl* database;
  int precision;
  const std::vector<ObjectId>* selection;
  Status status = StatusOk;
};

int write_export(Stream* stream, void* context) {
  auto* job = static_cast<ExportJob*>(context);
  job->status = job->selection ? write_interchange_selection(job->database, stream, job->precision, *job->selection)
                               : write_interchange_file(job->database, stream, job->precision);
  return job->status == StatusOk ? 0 : -1;
}

void print_with(int id, const char* value) {
  const char* format = lookup_message(kFilesGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// Asks for the decimal places: 0 with the precision, 1 for the objects keyword (when offered),
// -1 when cancelled.
int ask_precision(int prompt_id, int keywords_id, int* precision) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputKeywords;
  r.keywords = lookup_message(kFilesGroup, keywords_id);
  show_prompt(lookup_message(kFilesGroup, prompt_id));
  int value = kIxDefaultPrecision;
  const int rc = get_integer(&r, &value, 0, kIxMaxPrecision);
  if (rc == kInputEmpty) {
    *precision = kIxDefaultPrecision;
    return 0;
  }
  if (rc == kInputValue) {
    *precision = value;
    return 0;
  }
  if (rc == kKeywordBinary) {
    *precision = kIxBinary;
    return 0;
  }
  if (rc == kKeywordObjects) return 1;
  return -1;
}

}  // namespace

Status export_interchange_file(const char* path, int precision, const std::vector<ObjectId>* selection) {
  DatabaseImpl* database = g_current_database_impl;
  if (!database || !path || !*path) return StatusMissingArgument;
  // On the sheet the views shown go into their viewport entities first.
  if (!g_tiled_mode && g_view_layout_store) g_view_layout_store();
  ExportJob job{database, precision, selection};
  ReplaceOutcome outcome;
  const int step = replace_file_safely(path, nullptr, write_export, &job, &outcome);
  if (step == kReplaceDone || step == kReplaceDirectorySync) return StatusOk;
  return job.status != StatusOk ? job.status : StatusStreamError;
}

int interchange_export_command(int, const char*) {
  const char* prompt = lookup_message(kFilesGroup, kFileNamePromptId);
  std::string name;
  const int code = ask_file_name(prompt, "", kInterchangeExtension, 0, prompt);
  if (code != 0 || !g_input_buffer[0]) return kCommandDone;
  name = g_input_buffer;
  const char* file_part = std::strrchr(name.c_str(), '/');
  if (!std::strchr(file_part ? file_part : name.c_str(), '.')) name.append(".").append(kInterchangeExtension);
  if (check_output_target(name.c_str()) != kOutputTargetGo) return kCommandDone;
  int precision = kIxDefaultPrecision;
  const int first = ask_precision(kPrecisionPromptId, kPrecisionKeywordsId, &precision);
  if (first < 0) return kCommandDone;
  std::vector<ObjectId> selection;
  if (first == 1) {
    SelectionSet* set = select_objects_into_set(0, nullptr, kDefaultSelectionMask);
    if (set) {
      ObjectId id;
      for (selection_set_rewind(set); selection_set_next(set, &id) == 0;) selection.push_back(id);
      free_selection_set(set);
    }
    if (selection.empty()) {
      print_with(kNothingSelectedId, nullptr);
      return kCommandDone;
    }
    if (ask_precision(kSelectedPrecisionPromptId, kSelectedKeywordsId, &precision) != 0) return kCommandDone;
  }
  const Status status = export_interchange_file(name.c_str(), precision, first == 1 ? &selection : nullptr);
  print_with(status == StatusOk ? kWrittenId : kFailedId, name.c_str());
  return kCommandDone;
}

void install_interchange_export_command() { set_command_handler(kExportCommandNumber, interchange_export_command); }

}  // namespace tracery
