#include "tables/block_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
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
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/drawing_file_commands.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "core/startup.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "display/entity_screen.h"
#include "display/entity_display_state.h"
#include "display/view_change.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/file_search.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "foundation/messages.h"
#include "foundation/wildcard.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/database/database_insert.h"
#include "model/objects/deep_clone.h"
#include "model/objects/id_map.h"
#include "model/objects/header_variables.h"
#include "model/undo/undo_journal.h"
#include "model/objects/entity_list.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "foundation/geometry_values.h"
#include "platform/state_reset.h"
#include "selection/erase_command.h"
#include "selection/object_selection.h"
#include "entities/block_markers.h"
#include "entities/block_reference.h"
#include "model/objects/block_record.h"
#include "tables/attribute_dialog.h"
#include "tables/block_attributes.h"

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
constexpr int kNotCopiedId = 84;
constexpr int kFileDialogPromptId = 12;
// Asks ask_file_name for the file dialog.
constexpr int kFileDialogFlag = 0x40;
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
constexpr int kScaleKeywordId = 39;
constexpr int kXScaleKeywordId = 40;
constexpr int kYScaleKeywordId = 41;
constexpr int kZScaleKeywordId = 42;
constexpr int kRotationKeywordId = 43;
constexpr int kThreeScaleXId = 45;
constexpr int kThreeScaleZId = 47;
constexpr int kInsertionKeywordsId = 52;
constexpr int kThreeScaleKeywordId = 90;
// Scale, PScale, X, PX, Y, PY, Z, PZ, Rotate, PRotate: the first of each pair fixes the value.
constexpr int kInsertionKeywordCount = 10;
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
// The answer of a name resolution that inserted a drawing file's entities itself.
constexpr int kFileInserted = -2;
// The undo group marks around a file insertion.
constexpr uint16_t kUndoGroupOpen = 4;
constexpr uint16_t kUndoGroupClose = 0x800;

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
  const double origin[3] = {0.0, 0.0, 0.0};
  return add_new_block_record(name.c_str(), origin);
}

// A whole copy of a complex entity (a reference with its attributes and sequence end, a
// polyline with its vertices) appended to the block record, moved by the matrix. 1 when made.
int append_whole_copy(ObjectId record_id, ObjectId id, const Matrix3d& matrix) {
  IdMapFacade map(0);
  if (deep_clone_objects(g_current_database, std::vector<ObjectId>{id}, record_id, &map, 0) != StatusOk) return 0;
  IdPair pair(id, kNullId, 0, 0, 0);
  if (!map.lookup(&pair) || pair.value.isNull()) return 0;
  DbObjectFacade* copy = nullptr;
  if (open_object(&copy, pair.value, 1, 0) != StatusOk) return 0;
  // The parts it owns move with it.
  EntityFacade* entity = copy->asEntityFacade();
  const bool placed = entity && entity->transformBy(matrix) == StatusOk;
  if (!placed) copy->erase(1);
  copy->close();
  return placed ? 1 : 0;
}

// Fills the block of the name with copies of the objects moved by -base; 1 when it was built.
// The objects that could not be copied are added to *not_copied: they must stay in the drawing.
int build_block(const std::string& name, int existing, const Point3& base, const std::vector<ObjectId>& objects,
                std::vector<ObjectId>* not_copied) {
  if (!g_current_database) return 0;
  BlockRecordFacade* record = open_block_for_definition(name, existing);
  if (!record) return 0;
  const ObjectId record_id = ObjectId(persistent_impl_of(record)->idEntry());
  record->close();
  Matrix3d to_block;
  to_block.setToTranslation(Vector3d(-base.x, -base.y, -base.z));
  for (const ObjectId& id : objects) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) {
      not_copied->push_back(id);
      continue;
    }
    EntityFacade* copy = nullptr;
    EntityFacade* entity = object->asEntityFacade();
    const Status status = entity ? entity->transformedCopy(to_block, &copy) : StatusUnexpectedClass;
    object->close();
    // An entity with parts of its own is not copied alone (a translation is always uniform):
    // it is cloned whole.
    if (status == StatusNotImplemented && !copy) {
      if (!append_whole_copy(record_id, id, to_block)) not_copied->push_back(id);
      continue;
    }
    if (status != StatusOk || !copy) {
      not_copied->push_back(id);
      continue;
    }
    DbObjectFacade* target = nullptr;
    if (open_object(&target, record_id, 1, 0) != StatusOk) {
      delete_runtime_object(copy);
      not_copied->push_back(id);
      continue;
    }
    ObjectId copy_id;
    if (static_cast<BlockRecordFacade*>(target)->impl()->appendEntity(&copy_id, copy) == StatusOk) {
      copy->close();
    } else {
      delete_runtime_object(copy);
      not_copied->push_back(id);
    }
    target->close();
  }
  return 1;
}

// Takes the objects out of the previous selection (unhighlighted), so that erasing it leaves
// them in the drawing.
void keep_out_of_selection(const std::vector<ObjectId>& kept) {
  if (kept.empty()) return;
  std::vector<int> at;
  rewind_temp_list(&g_previous_selection);
  TempListEntry e;
  for (int i = 0; next_temp_list_entry(&g_previous_selection, &e) == 0; ++i)
    if (!temp_list_entry_is_deleted(e) && std::find(kept.begin(), kept.end(), e.id) != kept.end()) at.push_back(i);
  for (auto i = at.rbegin(); i != at.rend(); ++i) temp_list_delete_at(&g_previous_selection, *i, 1);
  rewind_temp_list(&g_previous_selection);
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
  std::vector<ObjectId> not_copied;
  if ((existing >= 0 && refers_to_block(objects, existing, name)) ||
      !build_block(name, existing, base, objects, &not_copied)) {
    // The objects stay in the drawing as they were shown before they were selected.
    if (selected) unhighlight_previous_selection(1);
    return;
  }
  // What the block could not take stays where it was, and the drafter is told.
  if (!not_copied.empty()) {
    keep_out_of_selection(not_copied);
    print_message_line(kNotCopiedId, std::to_string(not_copied.size()).c_str());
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

// Draws the entity (and files it for the views' walks) with the parts that follow it when it
// is a complex entity: its vertices or attributes and its sequence end.
void draw_entity_with_parts(ObjectId id) {
  seek_current_entity(id);
  if (g_current_entity.type <= 0) return;
  const bool complex = (g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceComplex;
  draw_current_entity_into_views();
  while (complex && next_entity() == 0) {
    draw_current_entity_into_views();
    if (g_current_entity.type == kCoreSequenceEnd) break;
  }
}

// A copy of each entity of the block, placed by the matrix, goes into the current space as an
// entity of its own; entities with parts of their own (a reference with its attributes, a
// polyline with its vertices) are copied whole. 1 when the block could be read.
int copy_block_entities(int index, const Matrix3d& placement) {
  const int sheet = g_current_entity.sheet_space;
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
    for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) {
      DbObjectFacade* part = nullptr;
      if (open_object(&part, id, 0, 0) != StatusOk) continue;
      if (!is_marker_entity(part)) parts.push_back(id);
      part->close();
    }
  }
  object->close();
  close_current_entity();
  const ObjectId space = sheet ? g_sheet_space_block_id : g_model_space_block_id;
  IdMapFacade map(0);
  if (deep_clone_objects(g_current_database, parts, space, &map, 0) != StatusOk) return 1;
  // The copies asked for are placed; what they own moves with them.
  std::vector<ObjectId> copies;
  IdMapIteratorFacade pairs(&map);
  IdPair pair;
  for (pairs.start(); !pairs.done(); pairs.next())
    if (pairs.getPair(&pair) && (pair.flags & kIdPairCloned) && (pair.flags & kIdPairPrimary)) copies.push_back(pair.value);
  for (const ObjectId& id : copies) {
    DbObjectFacade* copy = nullptr;
    if (open_object(&copy, id, 1, 0) != StatusOk) continue;
    if (EntityFacade* entity = copy->asEntityFacade()) {
      if (entity->transformBy(m) != StatusOk) copy->erase(1);
    }
    copy->close();
  }
  // In the order of the block, as the copies stand in the space.
  std::vector<ObjectId> ordered;
  for (const ObjectId& id : parts) {
    IdPair p(id, kNullId, 0, 0, 0);
    if (map.lookup(&p) && !p.value.isNull()) ordered.push_back(p.value);
  }
  mark_drawing_modified_by_bridge(1);
  for (const ObjectId& id : ordered) draw_entity_with_parts(id);
  close_current_entity();
  return 1;
}

// The point, one scale for X and Y (Z its magnitude) and the rotation of a loose-entity
// insertion, as the matrix that places entities about the origin. 1, or 0 on a cancel.
int ask_exploded_placement(Matrix3d* placement) {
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
  *placement = Matrix3d();
  const double c = std::cos(rotation), sn = std::sin(rotation);
  placement->entry[0][0] = c * scale;
  placement->entry[0][1] = -sn * scale;
  placement->entry[1][0] = sn * scale;
  placement->entry[1][1] = c * scale;
  placement->entry[2][2] = std::fabs(scale);
  placement->entry[0][3] = world.x;
  placement->entry[1][3] = world.y;
  placement->entry[2][3] = world.z;
  return 1;
}

// The copies of the block's entities, placed as asked. 1 when they were placed.
int insert_exploded(int index) {
  Matrix3d placement;
  if (!ask_exploded_placement(&placement)) return 0;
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

// The drawing file of the answer as found: the name as given when it names a folder, then the
// working folder the program started in, the drawing's folder and the support folders (the
// drawing extension added when the name has none). Empty when there is none.
std::string find_drawing_file(const std::string& file) {
  const char* lists[kSearchPathSlots + 1];
  int n = 0;
  for (; n < kSearchPathSlots && g_search_path[n]; ++n) lists[n] = *g_search_path[n];
  lists[n] = nullptr;
  char found[kMaxFoundPath + 1] = "";
  Stream* stream = nullptr;
  if (find_file(kFindNoMessage, file.c_str(), kDrawingExtension, "rb", &stream, found, lists) != 0 || !stream)
    return std::string();
  stream_close(stream);
  return found;
}

// The drawing of the file answer, read: null after telling the drafter that it cannot be.
DatabaseFacade* open_drawing_answer(const std::string& file) {
  const std::string path = find_drawing_file(file);
  DatabaseFacade* source = nullptr;
  if (path.empty() || open_database_file_through_table(&source, path.c_str(), 0) != 0 || !source) {
    print_message_line(kFileUnreadableId, (path.empty() ? drawing_path(file) : path).c_str());
    print_message_line(kInsertEndedId);
    return nullptr;
  }
  return source;
}

// The steps of a file insertion form one undo group, so that a failure part-way takes back
// everything it did (and one undo takes the whole insertion back). The journal is switched on
// for it when it is off.
class FileInsertionUndo {
 public:
  FileInsertionUndo() : forced_(undo_journal_forced() == 0 && set_temporary_undo(1) == 0 && undo_journal_forced()) {
    record_undo_group(kUndoGroupOpen);
  }
  ~FileInsertionUndo() {
    record_undo_group(kUndoGroupClose);
    if (forced_) set_temporary_undo(0);
  }
  // Takes back what the insertion did so far.
  void fail() { undo_last_step(1); }

 private:
  bool forced_;
};

// Makes the drawing file the block of the name (a new one, or the block there redefined): the
// block's index, or -1 after telling the drafter what went wrong, the drawing unchanged.
int load_block_from_file(const std::string& name, const std::string& file, int existing) {
  if (file.size() > kFileNameLimit) {
    print_message_line(kFileNameTooLongId);
    return -1;
  }
  DatabaseFacade* source = open_drawing_answer(file);
  if (!source) return -1;
  const std::string path = find_drawing_file(file);
  int index = -1;
  // A redefinition whose drawing places the block itself keeps the old definition.
  if (existing >= 0 && record_places_block(model_space_of(source), name)) {
    print_message_line(kSelfReferenceId, name.c_str());
  } else {
    ObjectId block;
    Matrix3d identity;
    FileInsertionUndo undo;
    const Status status = insert_database(g_current_database, &block, name.c_str(), identity, source, 1);
    if (status == StatusOk) index = block_index_of(name);
    if (index < 0) {
      // Nothing of a half-read drawing stays.
      undo.fail();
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

// The last entity of the drawing's model space; null when it has none.
ObjectId last_model_space_entity() {
  DbObjectFacade* object = nullptr;
  if (g_model_space_block_id.isNull() || open_object(&object, g_model_space_block_id, 0, 0) != StatusOk) return kNullId;
  BlockRecordImpl* record = block_record_impl_of(object);
  const ObjectId last = record && record->entityList()->inDatabase() ? record->entityList()->last() : kNullId;
  object->close();
  return last;
}

// Draws (and files for the views' walks) the model-space entities that follow the one given,
// or all of them after a null one: those the object model added on its own.
void draw_model_space_entities_after(ObjectId last) {
  if (last.isNull()) rewind_entity_iterator();
  else seek_current_entity(last);
  while (next_entity() == 0) {
    if (g_current_entity.sheet_space) break;
    if (g_current_entity.type > 0) draw_current_entity_into_views();
  }
  close_current_entity();
}

// The entities of the drawing file's model space copied into the drawing as entities of their
// own, placed as asked about the drawing's base point. 1 when they were placed; a drawing that
// cannot be read, or whose copy fails, leaves the drawing unchanged.
int insert_file_exploded(const std::string& file) {
  DatabaseFacade* source = open_drawing_answer(file);
  if (!source) return 0;
  Matrix3d placement;
  int placed = 0;
  if (ask_exploded_placement(&placement)) {
    Point3d base;
    source->databaseImpl()->headerVariables()->modelBasePoint(&base);
    Matrix3d from_base;
    from_base.setToTranslation(Vector3d(-base.x, -base.y, -base.z));
    FileInsertionUndo undo;
    const ObjectId last = last_model_space_entity();
    const Status status = insert_database(g_current_database, nullptr, nullptr, placement * from_base, source, 1);
    if (status == StatusOk) {
      placed = 1;
      draw_model_space_entities_after(last);
    } else {
      undo.fail();
      print_message_line(kFileUnreadableId, find_drawing_file(file).c_str());
      print_message_line(kInsertEndedId);
    }
  }
  delete_database(source);
  return placed;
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
  // "~" asks for the file through the file dialog (typed where there is none); without an
  // explicit file the file chosen names the block too.
  if (file == "~" && !(explicit_file && !is_block_name(upper(name)))) {
    const char* prompt = lookup_message(kGroup, kFileDialogPromptId);
    if (ask_file_name(prompt, "", kDrawingExtension, kFileDialogFlag, prompt) != 0 || !g_input_buffer[0]) return -1;
    file = g_input_buffer;
    if (!explicit_file) name = block_name_of_file(file);
  }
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
    if (*exploded) {
      // The drawing file's entities go in as they are; the name is remembered with its mark.
      if (!insert_file_exploded(file)) return -1;
      std::snprintf(g_last_insert_name, sizeof g_last_insert_name, "*%s", file.c_str());
      return kFileInserted;
    }
    index = load_block_from_file(name, file, index);
    if (index < 0) return -1;
  }
  // An exploded insertion is remembered with its mark, so that the next default asks one again.
  std::snprintf(g_last_insert_name, sizeof g_last_insert_name, "%s%s", *exploded ? "*" : "", name.c_str());
  return index;
}

// ---- The drag preview -------------------------------------------------------------------------

// The reference the pointer drags: the block and the placement answered so far.
struct InsertDrag {
  int block_index = -1;
  Point3 point{};
  double scale[3] = {1.0, 1.0, 1.0};
  double rotation = 0.0;
  bool seen = false;
  int result = kInputCancelled;
  // The scale step's answer: a corner (X and Y from it) or a typed X scale.
  bool corner = false;
  double typed[2] = {1.0, 1.0};
  // The keyword the scale step takes (the three-scale option); null for none.
  const char* keywords = nullptr;
};
InsertDrag g_insert_drag;

// A scale typed after a keyword of the insertion point: non-zero, asked again while too small.
// 1 with the value, 0 on a cancel.
int ask_scale_value(int prompt_id, double* value) {
  for (;;) {
    InputRequest s{};
    s.flags = kInputNoZero;
    show_prompt(lookup_message(kGroup, prompt_id));
    double v = 0.0;
    if (get_distance_value(&s, &v) != kInputValue) return 0;
    if (scale_too_small(v)) continue;
    *value = v;
    return 1;
  }
}

// Makes the preview reference the current entity and draws it into the drag preview. The
// drawing walks the block and leaves another record current, so the reference is built anew
// for every position.
void draw_insert_preview() {
  const InsertDrag& d = g_insert_drag;
  if (d.block_index < 0) return;
  begin_entity(kCoreBlockReference);
  EntityRecord& e = g_current_entity;
  e.block_index = static_cast<int16_t>(d.block_index);
  e.point1 = Point3{d.point.x, d.point.y, 0.0};
  e.elevation = d.point.z;
  for (int i = 0; i < 3; ++i) e.scale[i] = d.scale[i];
  e.rotation = d.rotation;
  e.column_count = e.row_count = 0;
  e.column_spacing = e.row_spacing = 0.0;
  e.follow_flag = 0;
  draw_current_entity_preview();
}

void preview_at_point(const Point3& at) {
  g_insert_drag.point = at;
  draw_insert_preview();
}

// The rotation step of the drag loop: an angle typed or shown from the insertion point; a
// pointer motion turns the preview.
int rotation_drag_read(DragCursor*) {
  InsertDrag& d = g_insert_drag;
  InputRequest s{};
  s.flags = kInputEmptyAllowed | kInputFromLastPoint;
  double angle = 0.0;
  const int rc = get_angle_measured(&s, &angle);
  const bool motion = rc == kInputValue && g_drag_state != 0 && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) {
    d.result = rc;
    return rc;
  }
  const double rotation = normalize_angle(g_user_frame_angle + angle);
  if (motion && d.seen && rotation == d.rotation) return kDragNothingNew;
  d.rotation = rotation;
  d.seen = true;
  if (!motion) d.result = kInputValue;
  return kInputValue;
}

// The X scale step of the drag loop: a number, or a corner from the insertion point giving the
// X and Y scales; a pointer motion shows the corner's scales in the preview.
int scale_drag_read(DragCursor*) {
  InsertDrag& d = g_insert_drag;
  // Asked as a point, so that the pointer's motions reach it; a typed number comes back as
  // text and is read as the X scale.
  // The corner is no position: it is not held to the limits, and the rotation is still shown
  // from the insertion point.
  InputRequest c{};
  c.flags = kInputEmptyAllowed | kInputArbitraryText | kInputNoLimitsCheck | kInputKeepLastPoint;
  if (d.keywords) {
    c.flags |= kInputKeywords;
    c.keywords = d.keywords;
  }
  Point3 corner;
  const int rc = get_point(&c, &corner);
  const bool motion = rc == kInputValue && g_drag_state != 0 && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc == kInputText) {
    InputRequest s{};
    s.flags = kInputAnswerInBuffer;
    double x = 1.0;
    d.result = get_real(&s, &x);
    d.typed[0] = x;
    return d.result;
  }
  if (rc != kInputValue) {
    d.result = rc;
    return rc;
  }
  const double cx = corner.x - d.point.x, cy = corner.y - d.point.y;
  if (!motion) {
    d.corner = true;
    d.typed[0] = cx;
    d.typed[1] = cy;
    d.result = kInputValue;
    return kInputValue;
  }
  // A corner too close to the insertion point shows no block.
  if (std::fabs(cx) < kScaleTolerance || std::fabs(cy) < kScaleTolerance) return kDragNothingNew;
  if (d.seen && cx == d.scale[0] && cy == d.scale[1]) return kDragNothingNew;
  d.scale[0] = cx;
  d.scale[1] = cy;
  d.scale[2] = std::fabs(cx);
  d.seen = true;
  return kInputValue;
}

void scale_drag_draw(DragCursor*) {
  if (g_insert_drag.seen) draw_insert_preview();
}

void rotation_drag_draw(DragCursor*) {
  if (g_insert_drag.seen) draw_insert_preview();
}

}  // namespace

int ask_insertion(int mode, InsertionAnswers* a) {
  g_insert_drag = InsertDrag{};
  g_insert_drag.block_index = a->block_index;
  g_insert_drag.rotation = g_user_frame_angle;
  a->rotation = g_user_frame_angle;
  for (double& scale : a->scale) scale = 1.0;
  // The insertion point, after any keywords: the first of each pair fixes its value (its prompt
  // is not asked later), the second presets it for the preview only.
  bool fixed_x = false, fixed_y = false, fixed_z = false, fixed_rotation = false;
  for (;;) {
    InputRequest r{};
    r.flags = kInput3dPoint | kInputKeywords;
    r.keywords = lookup_message(kGroup, kInsertionKeywordsId);
    show_prompt(lookup_message(kGroup, kInsertionPointId));
    const int placed =
        a->block_index >= 0 ? drag_point_answer(&r, &a->point, 0, preview_at_point) : get_point(&r, &a->point);
    if (placed == kInputValue) break;
    if (placed < 1 || placed > kInsertionKeywordCount) return 0;
    const bool fixing = placed % 2 == 1;
    switch ((placed + 1) / 2) {
      case 1: {
        double v = 0.0;
        if (!ask_scale_value(kScaleKeywordId, &v)) return 0;
        a->scale[0] = a->scale[1] = v;
        a->scale[2] = std::fabs(v);
        if (fixing) fixed_x = fixed_y = fixed_z = true;
        break;
      }
      case 2:
        if (!ask_scale_value(kXScaleKeywordId, &a->scale[0])) return 0;
        fixed_x = fixed_x || fixing;
        break;
      case 3: {
        double v = 0.0;
        if (!ask_scale_value(kYScaleKeywordId, &v)) return 0;
        a->scale[1] = nearly_equal(std::fabs(v), std::fabs(a->scale[0])) ? std::copysign(std::fabs(a->scale[0]), v) : v;
        fixed_y = fixed_y || fixing;
        break;
      }
      case 4: {
        double v = 0.0;
        if (!ask_scale_value(kZScaleKeywordId, &v)) return 0;
        v = std::fabs(v);
        a->scale[2] = nearly_equal(v, std::fabs(a->scale[0])) ? std::fabs(a->scale[0]) : v;
        fixed_z = fixed_z || fixing;
        break;
      }
      default: {
        InputRequest s{};
        show_prompt(lookup_message(kGroup, kRotationKeywordId));
        double angle = 0.0;
        if (get_angle_measured(&s, &angle) != kInputValue) return 0;
        a->rotation = normalize_angle(g_user_frame_angle + angle);
        fixed_rotation = fixed_rotation || fixing;
        break;
      }
    }
    for (int i = 0; i < 3; ++i) g_insert_drag.scale[i] = a->scale[i];
    g_insert_drag.rotation = a->rotation;
  }
  g_insert_drag.point = a->point;
  // X scale: a number, or the other corner of a box from the insertion point; the three-scale
  // option asks X, Y and Z in turn.
  bool ask_y = !fixed_y;
  bool three_scales = false;
  while (!fixed_x) {
    show_prompt(lookup_message(kGroup, three_scales ? kThreeScaleXId : kXScaleId));
    InsertDrag& d = g_insert_drag;
    d.seen = false;
    d.corner = false;
    d.result = kInputCancelled;
    d.keywords = three_scales ? nullptr : lookup_message(kGroup, kThreeScaleKeywordId);
    const double shown[3] = {d.scale[0], d.scale[1], d.scale[2]};
    // Pointer motion reaches the answer as corners while it drags: the preview scales with it.
    const int saved_motion = g_motion_answers;
    g_motion_answers = d.block_index >= 0 ? 1 : 0;
    run_drag_loop(kDragOwnPreview, scale_drag_read, nullptr, nullptr, scale_drag_draw);
    g_motion_answers = saved_motion;
    for (int i = 0; i < 3; ++i) d.scale[i] = shown[i];
    const int got = d.result;
    if (got == kInputCancelled) return 0;
    if (got == 1 && !three_scales) {
      three_scales = true;
      continue;
    }
    if (got == kInputEmpty) {
      a->scale[0] = 1.0;
      if (!three_scales && !fixed_z) a->scale[2] = 1.0;
      break;
    }
    if (got != kInputValue) return 0;
    if (d.corner) {
      if (scale_too_small(d.typed[0]) || (!fixed_y && scale_too_small(d.typed[1]))) continue;
      a->scale[0] = d.typed[0];
      if (!fixed_y) a->scale[1] = d.typed[1];
      ask_y = false;
      break;
    }
    if (scale_too_small(d.typed[0])) continue;
    a->scale[0] = d.typed[0];
    break;
  }
  while (ask_y) {
    InputRequest s{};
    s.flags = kInputEmptyAllowed | kInputNoZero;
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
  // Magnitudes that differ only within the tolerance become one, each keeping its sign.
  const double ax = std::fabs(a->scale[0]), ay = std::fabs(a->scale[1]);
  if (ax != ay && nearly_equal(ax, ay)) {
    const double g = std::sqrt(ax * ay);
    a->scale[0] = std::copysign(g, a->scale[0]);
    a->scale[1] = std::copysign(g, a->scale[1]);
    if (nearly_equal(std::fabs(a->scale[2]), g)) a->scale[2] = std::copysign(g, a->scale[2]);
  }
  if (three_scales) {
    for (;;) {
      InputRequest s{};
      s.flags = kInputEmptyAllowed | kInputNoZero;
      show_prompt(lookup_message(kGroup, kThreeScaleZId));
      double z = 0.0;
      const int got = get_real(&s, &z);
      if (got == kInputCancelled) return 0;
      if (got == kInputEmpty) z = std::fabs(a->scale[0]);
      else if (got != kInputValue) return 0;
      else if (z != a->scale[0] && nearly_equal(std::fabs(z), std::fabs(a->scale[0])))
        z = std::copysign(std::fabs(a->scale[0]), z);
      if (scale_too_small(z)) continue;
      a->scale[2] = z;
      break;
    }
  } else if (!fixed_z) {
    a->scale[2] = std::fabs(a->scale[0]);
  }
  if (!fixed_rotation) {
    for (int i = 0; i < 3; ++i) g_insert_drag.scale[i] = a->scale[i];
    char prompt[256];
    std::snprintf(prompt, sizeof prompt, lookup_message(kGroup, kRotationId), 0.0);
    show_prompt(prompt);
    InsertDrag& d = g_insert_drag;
    d.seen = false;
    d.result = kInputCancelled;
    // Pointer motion reaches the angle as answers while it drags: the preview turns with it.
    const int saved_motion = g_motion_answers;
    g_motion_answers = d.block_index >= 0 ? 1 : 0;
    run_drag_loop(kDragOwnPreview, rotation_drag_read, nullptr, nullptr, rotation_drag_draw);
    g_motion_answers = saved_motion;
    if (d.result == kInputValue) a->rotation = d.rotation;
    else if (d.result == kInputEmpty) a->rotation = g_user_frame_angle;
    else return 0;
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
    // Two corners of a unit cell give the column spacing across and the row spacing up; a
    // single distance gives both.
    int kind = 0;
    double d = 0.0, dx = 0.0, dy = 0.0;
    if (get_distance(&s, &kind, &d, nullptr, &dx, &dy, nullptr) != kInputValue) return 0;
    a->row_spacing = kind == 2 ? dy : d;
    a->column_spacing = kind == 2 ? dx : d;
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
  a.block_index = index;
  if (!ask_insertion(mode, &a)) return;
  // The attribute values are all asked before anything is appended: a cancel changes nothing.
  std::vector<AttributeAnswer> attributes = variable_attribute_definitions(index);
  if (!attributes.empty()) {
    const int given = attribute_dialog_wanted() ? attribute_values_dialog(&attributes, g_last_insert_name, kAttributeDialogInserting)
                                                : prompt_attribute_values(&attributes);
    if (!given) return;
  }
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
  e.follow_flag = attributes.empty() ? 0 : 1;
  ReferencePlacement placement;
  placement.point = a.point;
  for (int i = 0; i < 3; ++i) placement.scale[i] = a.scale[i];
  placement.rotation = a.rotation;
  placement.extrusion = e.extrusion;
  placement.sheet_space = e.sheet_space;
  if (commit_new_entity() != 0 || attributes.empty()) return;
  append_reference_attributes(placement, index, attributes);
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

BlockRecordFacade* add_new_block_record(const char* name, const double origin[3]) {
  DbObjectFacade* table = nullptr;
  if (!name || open_object(&table, g_block_table, 1, 0) != StatusOk) return nullptr;
  auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
  if (!record || record->impl()->setName(name) != StatusOk) {
    if (record) delete_runtime_object(record);
    table->close();
    return nullptr;
  }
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

}  // namespace tracery
