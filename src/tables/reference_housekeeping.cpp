/*
 * Works out which block records, and which layers, linetypes and styles, go with references that
 * the drawing no longer needs, once for the save and once for the quit. Both ways start from the
 * live reference records and their quiet closure, whose marks are indexed by block record. The
 * quit erases the marked records at once; the save changes no table and returns ids, after
 * narrowing the marks by flags, by names and by what the kept blocks still draw with. Both work on
 * the current database and are reached through the two hooks set at the end.
 */
#include "tables/reference_housekeeping.h"

#include <cstring>
#include <unordered_set>
#include <utility>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "core/text_screen.h"
#include "drawing/table_kinds.h"
#include "files/drawing_close.h"
#include "foundation/messages.h"
#include "bridge/table_index_cache.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "store/id_entry.h"
#include "tables/drawing_references.h"
#include "tables/reference_closure.h"

namespace tracery {

namespace {

constexpr int kDiscardingAtCloseId = 101;
constexpr int kLeavingOutAtSaveId = 102;

const ObjectId* block_table() { return current_table_id(kTableKindBlock); }

// With messages off nothing is printed, though the caller's work goes on; a text that is not found
// prints as an empty line.
void announce(int id) {
  if (!messages_shown()) return;
  const char* text = lookup_message(kReferenceMessageGroup, id);
  print_formatted("%s\n", text ? text : "");
}

}  // namespace

std::vector<int> every_reference_record() {
  std::vector<int> references;
  const int count = table_record_count(block_table());
  for (int index = 0; index < count; ++index) {
    CoreBlockRecord block;
    if (!get_table_record(block_table(), index, &block)) continue;
    // An erased record still takes up its index, so the flag has to be tested here.
    if ((block.flags & kReferenceFlag) && !(block.flags & kCoreRecordErased)) references.push_back(index);
  }
  return references;
}

void discard_references_at_close() {
  if (!g_current_database) return;
  const std::vector<int> references = every_reference_record();
  if (references.empty()) return;
  announce(kDiscardingAtCloseId);
  // The marks are finished before the first erase, so erasing cannot change the closure being
  // acted on. They are positions in the table, so those positions must keep their meaning while
  // the loop runs.
  const std::vector<uint8_t> marks = compute_reference_closure(references, kClosureQuiet);
  for (int index = 0; index < static_cast<int>(marks.size()); ++index)
    if (marks[index] & kInClosure) erase_table_record(block_table(), index);
}

std::vector<uint8_t> reference_marks_for_save() {
  if (!g_current_database) return {};
  const std::vector<int> references = every_reference_record();
  if (references.empty()) return {};
  announce(kLeavingOutAtSaveId);
  return compute_reference_closure(references, kClosureQuiet);
}

namespace {

// The tables whose records a reference brings along besides its blocks.
struct DependentTable {
  // The kind finds the table through current_table_id, and the code names the same table to
  // id_of_table_index; a row has to pair the two.
  int kind;
  int code;
};
constexpr DependentTable kDependentTables[] = {{kTableKindLayer, kTableCodeLayer},
                                               {kTableKindLinetype, kTableCodeLinetype},
                                               {kTableKindTextStyle, kTableCodeTextStyle},
                                               {kTableKindDimensionStyle, kTableCodeDimensionStyle}};

// Both sides of the later comparison go through this key: the ids that entities and layers name,
// and the ids of the dependent records. A null id gives a null key.
const void* entry_of(ObjectId id) { return id.isNull() ? nullptr : final_id_entry(id.entry()); }

// The common head of a record of one of the dependent tables, its owning reference included.
bool dependent_table_head(int kind, const ObjectId* table, int index, CoreRecordHead* head) {
  // Gives get_table_record room for whichever record the table holds; the switch then copies the
  // head out of the member that was filled. The default case serves the dimension styles, so
  // another table in kDependentTables needs a case of its own.
  union {
    CoreLayerRecord layer;
    CoreLinetypeRecord linetype;
    CoreTextStyleRecord style;
    CoreDimStyleRecord dimension;
  } record{};
  if (!get_table_record(table, index, &record)) return false;
  switch (kind) {
    case kTableKindLayer: *head = record.layer; break;
    case kTableKindLinetype: *head = record.linetype; break;
    case kTableKindTextStyle: *head = record.style; break;
    default: *head = record.dimension; break;
  }
  return true;
}

// The layers and linetypes that what the file keeps draws with: the entities of every block
// record not left out, and the linetypes of the layers.
std::unordered_set<const void*> records_in_use(const std::vector<uint8_t>& left_out_blocks) {
  std::unordered_set<const void*> used;
  const int count = table_record_count(block_table());
  for (int index = 0; index < count; ++index) {
    // A block record beyond the end of the marks counts as kept.
    if (index < static_cast<int>(left_out_blocks.size()) && left_out_blocks[index]) continue;
    ObjectId record;
    if (id_of_table_index(&record, index, kTableCodeBlock, g_current_database) != StatusOk) continue;
    for (const ObjectId& id : entities_of_record(record)) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, id, 0, 0) != StatusOk) continue;
      if (const EntityFacade* entity = object->asEntityFacade()) {
        ObjectId layer;
        ObjectId linetype;
        used.insert(entry_of(*entity->layerId(&layer)));
        used.insert(entry_of(*entity->linetypeId(&linetype)));
      }
      // Stands outside the entity test, so that an opened object of another kind is closed too.
      object->close();
    }
  }
  const ObjectId* layers = current_table_id(kTableKindLayer);
  const int layer_count = table_record_count(layers);
  for (int index = 0; index < layer_count; ++index) {
    CoreLayerRecord layer;
    if (!get_table_record(layers, index, &layer) || (layer.flags & kCoreRecordErased)) continue;
    ObjectId linetype;
    if (id_of_table_index(&linetype, layer.linetypeIndex, kTableCodeLinetype, g_current_database) == StatusOk)
      used.insert(entry_of(linetype));
  }
  return used;
}

}  // namespace

std::vector<ObjectId> records_left_out_at_save(DatabaseFacade* database) {
  std::vector<ObjectId> left_out;
  // The table calls below read the current drawing's tables, so their indices would mean nothing
  // for another database.
  if (!database || database != g_current_database) return left_out;
  const std::vector<uint8_t> marks = reference_marks_for_save();
  const int count = static_cast<int>(marks.size());
  // One byte per block record, like the marks, so that records_in_use can take it as its list of
  // blocks to pass over.
  std::vector<uint8_t> candidate(marks.size(), 0);
  bool any = false;
  for (int index = 0; index < count; ++index) {
    if (!(marks[index] & kInClosure)) continue;
    CoreBlockRecord block;
    if (!get_table_record(block_table(), index, &block) || (block.flags & kCoreRecordErased)) continue;
    const bool reference = (block.flags & kReferenceFlag) != 0;
    // A dependent block qualifies by its name as well as its flag: PLAN|DOOR does, DOOR does not.
    const bool named_dependent =
        (block.flags & kDependentFlag) && std::strchr(block.name, kReferenceSeparator) != nullptr;
    // A reference whose drawing could not be read stays: what that drawing holds, and so what
    // it nests, is not known, and the drafter keeps the record to give it another path.
    if (reference && !(block.flags & kResolvedFlag)) continue;
    if (reference || named_dependent) candidate[index] = 1;
    any = any || candidate[index];
  }
  if (!any) return left_out;
  // The records the left-out references brought into the other tables go with them; a reference
  // one of whose records the file still draws with stays whole, so that nothing kept names a
  // record that is not there.
  std::vector<std::pair<ObjectId, int>> dependents;
  for (const DependentTable& table : kDependentTables) {
    const ObjectId* records = current_table_id(table.kind);
    const int record_count = table_record_count(records);
    for (int index = 0; index < record_count; ++index) {
      CoreRecordHead head;
      if (!dependent_table_head(table.kind, records, index, &head) || (head.flags & kCoreRecordErased)) continue;
      // The range test has to come before the owner's index is used as a subscript into candidate.
      if (!(head.flags & kDependentFlag) || head.referenceIndex < 0 || head.referenceIndex >= count) continue;
      if (!candidate[head.referenceIndex]) continue;
      ObjectId id;
      if (id_of_table_index(&id, index, table.code, g_current_database) == StatusOk && !id.isNull())
        dependents.emplace_back(id, head.referenceIndex);
    }
  }
  if (!dependents.empty()) {
    // An entity inside a candidate block does not count as a use, so layers that nothing but the
    // candidates' own entities draw on do not hold their reference back.
    const std::unordered_set<const void*> used = records_in_use(candidate);
    // One record in use clears the mark of its owner, and the last loop asks that same mark for
    // the owner's other records. If the reference at index 5 brought layers A and B and a kept
    // entity lies on A, candidate[5] becomes 0 and neither layer is listed.
    for (const auto& [id, owner] : dependents)
      if (used.count(entry_of(id))) candidate[owner] = 0;
  }
  for (int index = 0; index < count; ++index) {
    ObjectId id;
    if (candidate[index] && id_of_table_index(&id, index, kTableCodeBlock, g_current_database) == StatusOk &&
        !id.isNull())
      left_out.push_back(id);
  }
  for (const auto& [id, owner] : dependents)
    if (candidate[owner]) left_out.push_back(id);
  return left_out;
}

void install_reference_housekeeping() {
  g_records_left_out_at_save = records_left_out_at_save;
  g_references_discarded_at_close = discard_references_at_close;
}

}  // namespace tracery
