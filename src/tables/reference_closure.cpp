#include "tables/reference_closure.h"

#include <algorithm>
#include <cstring>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/database_bridge.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "drawing/table_kinds.h"
#include "entities/block_reference.h"
#include "foundation/messages.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"

namespace tracery {

namespace {

constexpr int kReferenceGroup = 375;
constexpr int kDependentWithoutSeparatorId = 84;
constexpr int kOrdinaryBlockId = 85;
constexpr int kUsedElsewhereId = 86;

constexpr uint8_t kAnonymous = 0x01;
constexpr uint8_t kReference = 0x04;
constexpr uint8_t kDependent = 0x10;

const ObjectId* block_table() { return current_table_id(kTableKindBlock); }

ObjectId record_id_at(int index) {
  ObjectId id;
  if (id_of_table_index(&id, index, kTableCodeBlock, g_current_database) != StatusOk) return kNullId;
  return id;
}

bool holds_separator(const char* name) { return std::strchr(name, kReferenceSeparator) != nullptr; }

// The indices of the blocks that the record's definition places.
std::vector<int> placed_blocks(int index) {
  std::vector<int> placed;
  for (const ObjectId& id : entities_of_record(record_id_at(index))) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) continue;
    const ObjectId block = block_placed_by(object);
    object->close();
    if (block.isNull()) continue;
    const int placed_index = table_index_of_id(block, kTableCodeBlock);
    if (placed_index >= 0) placed.push_back(placed_index);
  }
  return placed;
}

void say(int id, const char* name) {
  const char* format = lookup_message(kReferenceGroup, id);
  print_formatted(format ? format : "%s", name);
  print_formatted("\n");
}

}  // namespace

ObjectId block_placed_by(DbObjectFacade* entity) {
  ObjectId block;
  if (entity && is_kind_of(entity, g_block_reference_class_desc))
    static_cast<BlockReferenceFacade*>(entity)->blockReferenceImpl()->blockId(&block);
  return block;
}

std::vector<ObjectId> entities_of_record(ObjectId record_id) {
  std::vector<ObjectId> ids;
  DbObjectFacade* object = nullptr;
  if (record_id.isNull() || open_object(&object, record_id, 0, 0) != StatusOk) return ids;
  BlockRecordImpl* record = block_record_impl_of(object);
  if (record && record->entityList()->inDatabase()) {
    ObjectId id;
    ObjectId last;
    record->entityList()->firstId(&id);
    record->entityList()->lastId(&last);
    while (!id.isNull()) {
      if (!id_is_erased(id)) ids.push_back(id);
      if (id == last || entity_next_link(&id, id, 1) != StatusOk) break;
    }
  }
  object->close();
  return ids;
}

void mark_block_closure(int index, uint8_t bit, std::vector<uint8_t>* marks) {
  std::vector<int> pending{index};
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    if (next < 0 || static_cast<size_t>(next) >= marks->size() || ((*marks)[next] & bit)) continue;
    CoreRecordHead head;
    if (!get_table_record_name(block_table(), next, &head) || (head.flags & kCoreRecordErased)) continue;
    (*marks)[next] |= bit;
    for (int placed : placed_blocks(next))
      if (static_cast<size_t>(placed) < marks->size() && !((*marks)[placed] & bit)) pending.push_back(placed);
  }
}

void close_reference_selection(std::vector<uint8_t>* marks, std::vector<int>* list, uint8_t bit) {
  const int count = static_cast<int>(marks->size());
  for (bool added = true; added;) {
    added = false;
    // The dependent blocks the listed references brought along.
    for (size_t i = 0; i < list->size(); ++i) {
      CoreBlockRecord reference;
      if (!get_table_record(block_table(), (*list)[i], &reference) || !(reference.flags & kReference)) continue;
      for (int j = 0; j < count; ++j) {
        CoreBlockRecord block;
        if (!get_table_record(block_table(), j, &block) || (block.flags & kCoreRecordErased)) continue;
        if ((block.flags & kDependent) && block.referenceIndex == (*list)[i] &&
            std::find(list->begin(), list->end(), j) == list->end())
          list->push_back(j);
      }
    }
    for (size_t i = 0; i < list->size(); ++i)
      if (!((*marks)[(*list)[i]] & bit)) mark_block_closure((*list)[i], bit, marks);
    for (int j = 0; j < count; ++j) {
      if (!((*marks)[j] & bit) || std::find(list->begin(), list->end(), j) != list->end()) continue;
      CoreRecordHead head;
      if (get_table_record_name(block_table(), j, &head) && (head.flags & kReference)) {
        list->push_back(j);
        added = true;
      }
    }
  }
}

std::vector<uint8_t> compute_reference_closure(const std::vector<int>& selection, int flags) {
  const int count = table_record_count(block_table());
  std::vector<uint8_t> marks(static_cast<size_t>(count > 0 ? count : 0), 0);
  std::vector<int> list;
  for (int index : selection)
    if (index >= 0 && index < count) list.push_back(index);
  close_reference_selection(&marks, &list, kInClosure);
  // What the drawing places outside the selection uses what that nests.
  const int model_space = table_index_of_id(g_model_space_block_id, kTableCodeBlock);
  const int sheet_space = table_index_of_id(g_sheet_space_block_id, kTableCodeBlock);
  for (const ObjectId& space : {g_model_space_block_id, g_sheet_space_block_id}) {
    for (const ObjectId& id : entities_of_record(space)) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, id, 0, 0) != StatusOk) continue;
      const ObjectId block = block_placed_by(object);
      object->close();
      const int placed = block.isNull() ? -1 : table_index_of_id(block, kTableCodeBlock);
      if (placed < 0 || placed >= count) continue;
      const bool selected = std::find(selection.begin(), selection.end(), placed) != selection.end();
      if (!selected) {
        if (!(marks[placed] & kUsedOutside)) {
          std::vector<int> alone{placed};
          close_reference_selection(&marks, &alone, kUsedOutside);
        }
      } else if (flags & kClosureQuiet) {
        marks[placed] |= kUsedOutside;
      }
    }
  }
  // Every other block of the drawing uses what it nests.
  for (int j = 0; j < count; ++j) {
    if (j == model_space || j == sheet_space || marks[j]) continue;
    CoreRecordHead head;
    if (!get_table_record_name(block_table(), j, &head) || (head.flags & (kCoreRecordErased | kAnonymous))) continue;
    std::vector<int> alone{j};
    close_reference_selection(&marks, &alone, kUsedOutside);
  }
  // The trimming: only references, and the dependent blocks named after them, are acted on.
  const bool quiet = (flags & kClosureQuiet) != 0;
  for (int j = 0; j < count; ++j) {
    if (!(marks[j] & kInClosure)) continue;
    CoreRecordHead head;
    if (!get_table_record_name(block_table(), j, &head) || (head.flags & kCoreRecordErased)) continue;
    const bool reference = (head.flags & kReference) != 0;
    const bool dependent = (head.flags & kDependent) != 0;
    if (dependent && !holds_separator(head.name)) {
      marks[j] = 0;
      if (!quiet) say(kDependentWithoutSeparatorId, head.name);
    } else if (!reference && !(dependent && holds_separator(head.name))) {
      marks[j] = 0;
      if (!quiet) say(kOrdinaryBlockId, head.name);
    } else if (marks[j] & kUsedOutside) {
      marks[j] = 0;
      if (!quiet && reference) say(kUsedElsewhereId, head.name);
    }
  }
  return marks;
}

}  // namespace tracery
