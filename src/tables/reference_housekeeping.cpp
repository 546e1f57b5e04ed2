#include "tables/reference_housekeeping.h"

#include <cstring>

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
#include "tables/drawing_references.h"
#include "tables/reference_closure.h"

namespace tracery {

namespace {

constexpr int kDiscardingAtCloseId = 101;
constexpr int kLeavingOutAtSaveId = 102;

const ObjectId* block_table() { return current_table_id(kTableKindBlock); }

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
    if ((block.flags & kReferenceFlag) && !(block.flags & kCoreRecordErased)) references.push_back(index);
  }
  return references;
}

void discard_references_at_close() {
  if (!g_current_database) return;
  const std::vector<int> references = every_reference_record();
  if (references.empty()) return;
  announce(kDiscardingAtCloseId);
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

std::vector<ObjectId> block_records_left_out_at_save(DatabaseFacade* database) {
  std::vector<ObjectId> left_out;
  if (!database || database != g_current_database) return left_out;
  const std::vector<uint8_t> marks = reference_marks_for_save();
  for (int index = 0; index < static_cast<int>(marks.size()); ++index) {
    if (!(marks[index] & kInClosure)) continue;
    CoreBlockRecord block;
    if (!get_table_record(block_table(), index, &block) || (block.flags & kCoreRecordErased)) continue;
    const bool reference = (block.flags & kReferenceFlag) != 0;
    const bool named_dependent =
        (block.flags & kDependentFlag) && std::strchr(block.name, kReferenceSeparator) != nullptr;
    if (!reference && !named_dependent) continue;
    ObjectId id;
    if (id_of_table_index(&id, index, kTableCodeBlock, g_current_database) == StatusOk && !id.isNull())
      left_out.push_back(id);
  }
  return left_out;
}

void install_reference_housekeeping() {
  g_block_records_left_out_at_save = block_records_left_out_at_save;
  g_references_discarded_at_close = discard_references_at_close;
}

}  // namespace tracery
