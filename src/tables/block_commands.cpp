#include "tables/block_commands.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/drawing_file_commands.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "display/view_change.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/wildcard.h"
#include "objectdb/core_record_services.h"
#include "objectdb/current_database.h"
#include "objectdb/database_insert.h"
#include "objectdb/entity_list.h"
#include "objectdb/impl_dispatcher.h"
#include "objectdb/object_module.h"
#include "foundation/geometry_values.h"
#include "platform/state_reset.h"
#include "selection/erase_command.h"
#include "selection/object_selection.h"
#include "entities/block_markers.h"
#include "entities/block_reference.h"
#include "serialization/block_record.h"

namespace tracery {

char g_last_insert_name[256] = {};

namespace {

constexpr int kGroup = 208;
constexpr int kInsertCommand = 2;
constexpr int kDefineCommand = 32;
constexpr int kArrayCommand = 95;

constexpr int kRedefinedId = 1;
constexpr int kReferenceWithFileId = 14;
constexpr int kReferenceBlockInsertId = 15;
constexpr int kFileNameTooLongId = 83;
constexpr int kDefineNameId = 3;
constexpr int kReferenceBlockId = 4;
constexpr int kExistsId = 7;
constexpr int kRedefineQuestionId = 8;
constexpr int kBasePointId = 9;
constexpr int kSelfReferenceId = 37;
constexpr int kInsertNameId = 11;
constexpr int kFileUnreadableId = 17;
constexpr int kInsertEndedId = 20;
constexpr int kExplodedPointId = 23;
constexpr int kExplodedScaleId = 24;
constexpr int kListPatternId = 54;
constexpr int kListHeaderId = 55;
constexpr int kListSummaryId = 66;
constexpr int kInsertionPointId = 38;
constexpr int kXScaleId = 44;
constexpr int kYScaleId = 46;
constexpr int kRowsId = 48;
constexpr int kColumnsId = 49;
constexpr int kCellId = 50;
constexpr int kColumnSpacingId = 51;
constexpr int kScaleTooSmallId = 53;
constexpr int kRotationId = 79;
constexpr int kBadNameId = 81;

// A scale below this in magnitude is refused: the block would vanish.
constexpr double kScaleTolerance = 1e-10;
// A file answer longer than this is refused, not cut (a cut name may open another file).
constexpr size_t kFileNameLimit = 260;
constexpr const char* kDrawingExtension = ".trd";
// A name as the table keeps it.
constexpr size_t kNameLimit = 249;

void print_message_line(int id, const char* argument = nullptr) {
  const char* format = lookup_message(kGroup, id);
  if (argument && std::strstr(format, "%s")) print_formatted(format, argument);
  else print_formatted("%s", format);
  print_formatted("\n");
}

// Reads a word answer into the text: 0 with text, kInputEmpty, kInputCancelled.
int read_name_answer(std::string* text) {
  const int result = read_answer_result(kAnswerWord);
  if (result != 0) return result;
  *text = g_input_buffer;
  return 0;
}

// A block name is a table name: letters, digits and the few marks names may hold.
bool is_block_name(const std::string& name) {
  if (name.empty() || name.size() > kNameLimit) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '$') return false;
  return true;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The core index of the live block of the name; -1 when there is none.
int block_index_of(const std::string& name) {
  CoreBlockRecord record;
  return find_table_record(&g_block_table, name.c_str(), &record);
}

bool scale_too_small(double value) {
  if (std::fabs(value) >= kScaleTolerance) return false;
  print_message_line(kScaleTooSmallId);
  return true;
}

void list_blocks();

// ---- Defining ---------------------------------------------------------------------------------

// The block index a reference of the open entity names; -1 for any other entity.
int referenced_block(DbObjectFacade* object) {
  if (!object || !is_kind_of(object, g_block_reference_class_desc)) return -1;
  BlockReferenceImpl* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
  ObjectId block;
  reference->blockId(&block);
  return block.isNull() ? -1 : core_table_index_of_id(block, kCoreTableBlock);
}

// The ids of the live entities of the block record (its markers left out).
std::vector<ObjectId> block_entities(ObjectId record_id) {
  std::vector<ObjectId> out;
  DbObjectFacade* object = nullptr;
  if (record_id.isNull() || open_object(&object, record_id, 0, 0) != StatusOk) return out;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    if (record->entityList()->inDatabase()) {
      ObjectIterator iterator;
      iterator.start(record->entityList(), 0);
      for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) out.push_back(id);
    }
  }
  object->close();
  return out;
}

// 1, after telling the drafter, when the objects refer to the block of the index, directly or
// through the blocks they place (each block looked at once).
int refers_to_block(const std::vector<ObjectId>& objects, int index, const std::string& name) {
  std::vector<int> pending, seen;
  const auto look_at = [&](ObjectId id) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) return false;
    const int placed = referenced_block(object);
    object->close();
    if (placed < 0) return false;
    if (placed == index) return true;
    if (std::find(seen.begin(), seen.end(), placed) == seen.end()) {
      seen.push_back(placed);
      pending.push_back(placed);
    }
    return false;
  };
  bool found = false;
  for (const ObjectId& id : objects) found = found || look_at(id);
  while (!found && !pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    for (const ObjectId& id : block_entities(core_id_of_table_index(next, kCoreTableBlock, g_current_database)))
      if ((found = look_at(id))) break;
  }
  if (found) print_message_line(kSelfReferenceId, name.c_str());
  return found ? 1 : 0;
}

// The members of the previous selection.
std::vector<ObjectId> selected_objects() {
  std::vector<ObjectId> out;
  rewind_temp_list(&g_previous_selection);
  TempListEntry e;
  while (next_temp_list_entry(&g_previous_selection, &e) == 0)
    if (!temp_list_entry_is_deleted(e) && !e.id.isNull()) out.push_back(e.id);
  return out;
}

// The block record of the name: the one there (its entities erased, to be replaced), or a new
// one with its markers. Null when it cannot be had.
BlockRecordFacade* open_block_for_definition(const std::string& name, int existing) {
  if (existing >= 0) {
    const ObjectId id = core_id_of_table_index(existing, kCoreTableBlock, g_current_database);
    for (const ObjectId& part : block_entities(id)) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, part, 1, 0) != StatusOk) continue;
      if (!is_marker_entity(object)) object->erase(1);
      object->close();
    }
    DbObjectFacade* record = nullptr;
    if (open_object(&record, id, 1, 0) != StatusOk) return nullptr;
    return static_cast<BlockRecordFacade*>(record);
  }
  DbObjectFacade* table = nullptr;
  if (open_object(&table, g_block_table, 1, 0) != StatusOk) return nullptr;
  auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
  if (!record || record->impl()->setName(name.c_str()) != StatusOk) {
    if (record) delete_runtime_object(record);
    table->close();
    return nullptr;
  }
  const double origin[3] = {0.0, 0.0, 0.0};
  record->impl()->setOrigin(origin);
  ObjectId record_id;
  const Status status = static_cast<TableFacade*>(table)->add(&record_id, record);
  table->close();
  if (status != StatusOk) {
    delete_runtime_object(record);
    return nullptr;
  }
  // The markers first: a block is drawn from its begin to its end.
  DbObjectFacade* marker = nullptr;
  if (record->impl()->openBlockBegin(&marker, 1) == StatusOk) marker->close();
  if (record->impl()->openBlockEnd(&marker, 1) == StatusOk) marker->close();
  return record;
}

// Fills the block of the name with copies of the objects moved by -base; 1 when it was built.
int build_block(const std::string& name, int existing, const Point3& base, const std::vector<ObjectId>& objects) {
  if (!g_current_database) return 0;
  BlockRecordFacade* record = open_block_for_definition(name, existing);
  if (!record) return 0;
  Matrix3d to_block;
  to_block.setToTranslation(Vector3d(-base.x, -base.y, -base.z));
  for (const ObjectId& id : objects) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) continue;
    EntityFacade* copy = nullptr;
    EntityFacade* entity = object->asEntityFacade();
    const Status status = entity ? entity->transformedCopy(to_block, &copy) : StatusUnexpectedClass;
    object->close();
    if (status != StatusOk || !copy) continue;
    ObjectId copy_id;
    if (record->impl()->appendEntity(&copy_id, copy) == StatusOk) copy->close();
    else delete_runtime_object(copy);
  }
  record->close();
  return 1;
}

void define_block() {
  show_prompt(lookup_message(kGroup, kDefineNameId));
  std::string name;
  if (read_name_answer(&name) != 0) return;
  if (name == "?") {
    list_blocks();
    return;
  }
  name = upper(name);
  if (!is_block_name(name)) {
    print_message_line(kBadNameId, name.c_str());
    return;
  }
  const int existing = block_index_of(name);
  if (existing >= 0) {
    CoreBlockRecord record;
    if (get_table_record(&g_block_table, existing, &record) && (record.flags & kBlockFlagReference)) {
      print_message_line(kReferenceBlockId, name.c_str());
      return;
    }
    print_message_line(kExistsId, name.c_str());
    if (!ask_yes_no(lookup_message(kGroup, kRedefineQuestionId), 0)) return;
  }
  InputRequest r{};
  r.flags = kInput3dPoint;
  show_prompt(lookup_message(kGroup, kBasePointId));
  Point3 base;
  if (get_point(&r, &base) != kInputValue) return;
  normal_to_world_point(base, base);
  const int selected = select_into_previous();
  const std::vector<ObjectId> objects = selected ? selected_objects() : std::vector<ObjectId>{};
  // A block cannot hold itself: the old definition stays.
  if ((existing >= 0 && refers_to_block(objects, existing, name)) || !build_block(name, existing, base, objects)) {
    // The objects stay in the drawing as they were shown before they were selected.
    if (selected) unhighlight_previous_selection(1);
    return;
  }
  if (selected) erase_selected_objects();
  if (existing >= 0) {
    print_message_line(kRedefinedId, name.c_str());
    request_regeneration();
  }
}

// ---- Listing ----------------------------------------------------------------------------------

// The blocks whose names match the answered patterns (all for an empty answer), in name order;
// anonymous blocks are only counted.
void list_blocks() {
  show_prompt(lookup_message(kGroup, kListPatternId));
  const int result = read_answer_result(kAnswerText);
  if (result == kInputCancelled) return;
  const std::string pattern = result == kInputEmpty ? std::string("*") : upper(g_input_buffer);
  std::vector<std::string> names;
  int anonymous = 0;
  const int count = table_record_count(&g_block_table);
  for (int i = 0; i < count; ++i) {
    CoreRecordHead head;
    if (get_table_record_name(&g_block_table, i, &head) != -1 || (head.flags & kCoreRecordErased)) continue;
    if (head.flags & 1) {
      ++anonymous;
      continue;
    }
    // The spaces are no blocks a drafter places.
    if (head.name[0] == '*') continue;
    if (match_wildcard_list(head.name, pattern.c_str())) names.emplace_back(head.name);
  }
  std::sort(names.begin(), names.end());
  print_message_line(kListHeaderId);
  for (const std::string& name : names) print_formatted("  %s\n", name.c_str());
  const char* format = lookup_message(kGroup, kListSummaryId);
  print_formatted(format, static_cast<int>(names.size()), anonymous);
  print_formatted("\n");
}

// ---- Inserting --------------------------------------------------------------------------------

// A copy of each entity of the block, placed by the matrix, goes into the current space as an
// entity of its own. 1 when the block could be read.
int copy_block_entities(int index, const Matrix3d& placement) {
  const ObjectId record_id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
  DbObjectFacade* object = nullptr;
  if (record_id.isNull() || open_object(&object, record_id, 0, 0) != StatusOk) return 0;
  BlockRecordImpl* record = block_record_impl_of(object);
  if (!record) {
    object->close();
    return 0;
  }
  double base[3];
  record->origin(base);
  Matrix3d from_base;
  from_base.setToTranslation(Vector3d(-base[0], -base[1], -base[2]));
  const Matrix3d m = placement * from_base;
  std::vector<ObjectId> parts;
  if (record->entityList()->inDatabase()) {
    ObjectIterator iterator;
    iterator.start(record->entityList(), 0);
    for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) parts.push_back(id);
  }
  object->close();
  for (const ObjectId& id : parts) {
    DbObjectFacade* part = nullptr;
    if (open_object(&part, id, 0, 0) != StatusOk) continue;
    EntityFacade* entity = part->asEntityFacade();
    EntityFacade* copy = nullptr;
    const Status made = entity && !is_marker_entity(part) ? entity->transformedCopy(m, &copy) : StatusUnexpectedClass;
    part->close();
    if (made != StatusOk || !copy) continue;
    if (append_object_to_space(copy, g_current_entity.sheet_space) == 0) draw_current_object_into_views();
  }
  close_current_entity();
  return 1;
}

// The point, one scale for X and Y (Z its magnitude) and the rotation of a loose-entity
// insertion, then the copies. 1 when they were placed.
int insert_exploded(int index) {
  InputRequest r{};
  r.flags = kInput3dPoint;
  show_prompt(lookup_message(kGroup, kExplodedPointId));
  Point3 point;
  if (get_point(&r, &point) != kInputValue) return 0;
  double scale = 1.0;
  for (;;) {
    InputRequest s{};
    s.flags = kInputEmptyAllowed | kInputNoZero;
    show_prompt(lookup_message(kGroup, kExplodedScaleId));
    const int got = get_real(&s, &scale);
    if (got == kInputEmpty) scale = 1.0;
    else if (got != kInputValue) return 0;
    if (!scale_too_small(scale)) break;
  }
  double rotation = g_user_frame_angle;
  {
    InputRequest s{};
    s.flags = kInputEmptyAllowed;
    char prompt[256];
    std::snprintf(prompt, sizeof prompt, lookup_message(kGroup, kRotationId), 0.0);
    show_prompt(prompt);
    double angle = 0.0;
    const int got = get_angle_measured(&s, &angle);
    if (got == kInputValue) rotation = normalize_angle(g_user_frame_angle + angle);
    else if (got != kInputEmpty) return 0;
  }
  Point3 world;
  normal_to_world_point(point, world);
  Matrix3d placement;
  const double c = std::cos(rotation), sn = std::sin(rotation);
  placement.entry[0][0] = c * scale;
  placement.entry[0][1] = -sn * scale;
  placement.entry[1][0] = sn * scale;
  placement.entry[1][1] = c * scale;
  placement.entry[2][2] = std::fabs(scale);
  placement.entry[0][3] = world.x;
  placement.entry[1][3] = world.y;
  placement.entry[2][3] = world.z;
  return copy_block_entities(index, placement);
}

// The name to insert; the block's index, or -1 when the command ends.
// The block a reference placed in the record's entity list; its name.
std::string block_name_of_record(ObjectId record_id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, record_id, 0, 0) != StatusOk) return std::string();
  BlockRecordImpl* record = block_record_impl_of(object);
  std::string name = record && record->storedName() ? record->storedName() : "";
  object->close();
  return name;
}

// 1 when the entities of the record (of any database) place the block of the name, directly or
// through the blocks they place; a block the current drawing has by name is looked at there,
// as the insertion uses the drawing's block of that name in place of the file's.
int record_places_block(ObjectId start, const std::string& name) {
  std::vector<ObjectId> pending{start}, seen{start};
  while (!pending.empty()) {
    const ObjectId record = pending.back();
    pending.pop_back();
    for (const ObjectId& id : block_entities(record)) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, id, 0, 0) != StatusOk) continue;
      ObjectId block;
      if (is_kind_of(object, g_block_reference_class_desc))
        static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl()->blockId(&block);
      object->close();
      if (block.isNull()) continue;
      const std::string placed = block_name_of_record(block);
      if (placed == name) return 1;
      const int own = block_index_of(placed);
      const ObjectId next = own >= 0 ? core_id_of_table_index(own, kCoreTableBlock, g_current_database) : block;
      if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
      seen.push_back(next);
      pending.push_back(next);
    }
  }
  return 0;
}

// The model-space record of a database; null when it cannot be read.
ObjectId model_space_of(DatabaseFacade* database) {
  DbObjectFacade* table = nullptr;
  if (!database || database->blockTable(&table, 0) != StatusOk) return kNullId;
  ObjectId id;
  static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &id, 0);
  table->close();
  return id;
}

// The drawing file of the answer: the name as given, with the drawing extension when it has
// none.
std::string drawing_path(const std::string& file) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return file;
  return file + kDrawingExtension;
}

// The block name a file gives: its name without folder and extension, upper-cased.
std::string block_name_of_file(const std::string& file) {
  const size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return upper(base);
}

// Makes the drawing file the block of the name (a new one, or the block there redefined): the
// block's index, or -1 after telling the drafter what went wrong, the drawing unchanged.
int load_block_from_file(const std::string& name, const std::string& file, int existing) {
  if (file.size() > kFileNameLimit) {
    print_message_line(kFileNameTooLongId);
    return -1;
  }
  const std::string path = drawing_path(file);
  DatabaseFacade* source = nullptr;
  if (open_database_file_through_table(&source, path.c_str(), 0) != 0 || !source) {
    print_message_line(kFileUnreadableId, path.c_str());
    print_message_line(kInsertEndedId);
    return -1;
  }
  int index = -1;
  // A redefinition whose drawing places the block itself keeps the old definition.
  if (existing >= 0 && record_places_block(model_space_of(source), name)) {
    print_message_line(kSelfReferenceId, name.c_str());
  } else {
    ObjectId block;
    Matrix3d identity;
    const Status status = insert_database(g_current_database, &block, name.c_str(), identity, source, 1);
    if (status == StatusOk) index = block_index_of(name);
    if (index < 0) {
      print_message_line(kFileUnreadableId, path.c_str());
      print_message_line(kInsertEndedId);
    } else if (existing >= 0) {
      print_message_line(kRedefinedId, name.c_str());
      request_regeneration();
    }
  }
  delete_database(source);
  return index;
}

int resolve_insert_name(int mode, bool* exploded) {
  char prompt[512];
  std::snprintf(prompt, sizeof prompt, "%s", lookup_message(kGroup, kInsertNameId));
  std::string shown = prompt;
  // The default, when there is one, ends the prompt; else the prompt ends as every other.
  if (g_last_insert_name[0]) {
    shown += std::string("<") + g_last_insert_name + ">: ";
  } else {
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    shown += ": ";
  }
  show_prompt(shown.c_str());
  std::string answer;
  const int result = read_name_answer(&answer);
  if (result == kInputCancelled) return -1;
  if (result == kInputEmpty) {
    if (!g_last_insert_name[0]) return -1;
    answer = g_last_insert_name;
  }
  if (answer == "?") {
    list_blocks();
    return -1;
  }
  // An answer that fills the answer line may have been cut there: refused like a longer one.
  if (answer.size() >= kInputBufferSize - 1) {
    print_message_line(kFileNameTooLongId);
    return -1;
  }
  if (!answer.empty() && answer[0] == '*') {
    // An exploded array does not exist.
    if (mode == 2) return -1;
    *exploded = true;
    answer.erase(0, 1);
  }
  // "name=file" takes the block from the file; "name=" from the file of the block's name.
  const size_t equals = answer.find('=');
  const bool explicit_file = equals != std::string::npos;
  if (explicit_file && *exploded) return -1;
  std::string name = explicit_file ? answer.substr(0, equals) : answer;
  std::string file = explicit_file ? answer.substr(equals + 1) : answer;
  if (explicit_file && file.empty()) file = name;
  if (file.size() > kFileNameLimit) {
    print_message_line(kFileNameTooLongId);
    return -1;
  }
  name = upper(name);
  // A file answer names its block by its own name.
  if (!explicit_file && !is_block_name(name)) name = block_name_of_file(file);
  if (!is_block_name(name)) {
    print_message_line(kBadNameId, name.c_str());
    return -1;
  }
  int index = block_index_of(name);
  if (index >= 0) {
    CoreBlockRecord record;
    const bool reference = get_table_record(&g_block_table, index, &record) && (record.flags & kBlockFlagReference);
    if (reference) {
      print_message_line(explicit_file ? kReferenceWithFileId : kReferenceBlockInsertId, name.c_str());
      return -1;
    }
  }
  if (index < 0 || explicit_file) {
    // Provisional: the file is taken as named (from the working folder when relative), without
    // the search path.
    if (*exploded) {
      print_message_line(kFileUnreadableId, drawing_path(file).c_str());
      print_message_line(kInsertEndedId);
      return -1;
    }
    index = load_block_from_file(name, file, index);
    if (index < 0) return -1;
  }
  // An exploded insertion is remembered with its mark, so that the next default asks one again.
  std::snprintf(g_last_insert_name, sizeof g_last_insert_name, "%s%s", *exploded ? "*" : "", name.c_str());
  return index;
}

}  // namespace

int ask_insertion(int mode, InsertionAnswers* a) {
  InputRequest r{};
  r.flags = kInput3dPoint;
  show_prompt(lookup_message(kGroup, kInsertionPointId));
  if (get_point(&r, &a->point) != kInputValue) return 0;
  a->rotation = g_user_frame_angle;
  // X scale: a number, or the other corner of a box from the insertion point.
  bool ask_y = true;
  for (;;) {
    InputRequest s{};
    s.flags = kInputEmptyAllowed | kInputArbitraryText;
    show_prompt(lookup_message(kGroup, kXScaleId));
    double x = 1.0;
    const int got = get_real(&s, &x);
    if (got == kInputCancelled) return 0;
    if (got == kInputEmpty) {
      a->scale[0] = 1.0;
      break;
    }
    if (got == kInputText) {
      InputRequest c{};
      c.flags = kInputAnswerInBuffer;
      Point3 corner;
      if (get_point(&c, &corner) != kInputValue) return 0;
      const double cx = corner.x - a->point.x, cy = corner.y - a->point.y;
      if (scale_too_small(cx) || scale_too_small(cy)) continue;
      a->scale[0] = cx;
      a->scale[1] = cy;
      ask_y = false;
      break;
    }
    if (got != kInputValue) return 0;
    if (scale_too_small(x)) continue;
    a->scale[0] = x;
    break;
  }
  while (ask_y) {
    InputRequest s{};
    s.flags = kInputEmptyAllowed;
    show_prompt(lookup_message(kGroup, kYScaleId));
    double y = a->scale[0];
    const int got = get_real(&s, &y);
    if (got == kInputCancelled) return 0;
    if (got == kInputEmpty) y = a->scale[0];
    else if (got != kInputValue) return 0;
    if (scale_too_small(y)) continue;
    a->scale[1] = y;
    break;
  }
  a->scale[2] = std::fabs(a->scale[0]);
  {
    InputRequest s{};
    s.flags = kInputEmptyAllowed;
    char prompt[256];
    std::snprintf(prompt, sizeof prompt, lookup_message(kGroup, kRotationId), 0.0);
    show_prompt(prompt);
    double angle = 0.0;
    const int got = get_angle_measured(&s, &angle);
    if (got == kInputCancelled) return 0;
    if (got == kInputValue) a->rotation = normalize_angle(g_user_frame_angle + angle);
    else if (got != kInputEmpty) return 0;
  }
  if (mode != 2) {
    a->rows = a->columns = 0;
    return 1;
  }
  for (int* count : {&a->rows, &a->columns}) {
    InputRequest s{};
    s.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative;
    show_prompt(lookup_message(kGroup, count == &a->rows ? kRowsId : kColumnsId));
    int value = 1;
    const int got = get_integer(&s, &value, 1, 32767);
    if (got == kInputCancelled) return 0;
    *count = got == kInputEmpty ? 1 : value;
    if (got != kInputValue && got != kInputEmpty) return 0;
  }
  bool cell = false;
  if (a->rows > 1) {
    InputRequest s{};
    s.flags = 0;
    show_prompt(lookup_message(kGroup, kCellId));
    double d = 0.0;
    if (get_distance_value(&s, &d) != kInputValue) return 0;
    a->row_spacing = d;
    a->column_spacing = d;
    cell = true;
  }
  if (a->columns > 1 && !cell) {
    InputRequest s{};
    s.flags = 0;
    show_prompt(lookup_message(kGroup, kColumnSpacingId));
    double d = 0.0;
    if (get_distance_value(&s, &d) != kInputValue) return 0;
    a->column_spacing = d;
  }
  if (a->rows == 1) {
    a->rows = 0;
    a->row_spacing = 0.0;
  }
  if (a->columns == 1) {
    a->columns = 0;
    a->column_spacing = 0.0;
  }
  return 1;
}

namespace {

void insert_block(int mode) {
  bool exploded = false;
  const int index = resolve_insert_name(mode, &exploded);
  if (index < 0) return;
  if (exploded) {
    insert_exploded(index);
    return;
  }
  InsertionAnswers a;
  if (!ask_insertion(mode, &a)) return;
  begin_entity(kCoreBlockReference);
  EntityRecord& e = g_current_entity;
  e.block_index = static_cast<int16_t>(index);
  e.point1 = Point3{a.point.x, a.point.y, 0.0};
  e.elevation = a.point.z;
  for (int i = 0; i < 3; ++i) e.scale[i] = a.scale[i];
  e.rotation = a.rotation;
  e.column_count = static_cast<int16_t>(a.columns);
  e.row_count = static_cast<int16_t>(a.rows);
  e.column_spacing = a.column_spacing;
  e.row_spacing = a.row_spacing;
  e.follow_flag = 0;
  commit_new_entity();
}

int block_handler(int number, const char*) {
  block_command(number == kDefineCommand ? 1 : number == kArrayCommand ? 2 : 0);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

}  // namespace

void block_command(int mode) {
  if (mode == 1) define_block();
  else insert_block(mode);
}

void install_block_commands() {
  set_command_handler(kInsertCommand, block_handler);
  set_command_handler(kDefineCommand, block_handler);
  set_command_handler(kArrayCommand, block_handler);
}

void reset_block_commands_state() { g_last_insert_name[0] = 0; }
TR_REGISTER_STATE_RESET(reset_block_commands_state, kResetRankProgram)

}  // namespace tracery
