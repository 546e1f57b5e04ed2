/*
 * Works out which block table records go with a selection of references, and which of those must
 * be left alone because something else uses them. A BlockTableView is read from the table first,
 * then mark_closure follows nested placements and close_selection alternates it with adding
 * dependent blocks until nothing new turns up. compute_reference_closure runs this for the
 * selection and again for the outside users, each with its own bit, and finally clears the records
 * that may not be acted on. Selections, lists and marks all use block table indices, with one mark
 * byte per record.
 */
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

// A failed lookup gives the null id, for which entities_of_record returns an empty list.
ObjectId record_id_at(int index) {
  ObjectId id;
  if (id_of_table_index(&id, index, kTableCodeBlock, g_current_database) != StatusOk) return kNullId;
  return id;
}

bool holds_separator(const char* name) { return std::strchr(name, kReferenceSeparator) != nullptr; }

// The indices of the blocks that the record's definition places.
std::vector<int> placed_blocks(int index) {
  // One entry per placement, so a block placed twice appears twice; mark_closure copes with the
  // repeats.
  std::vector<int> placed;
  for (const ObjectId& id : entities_of_record(record_id_at(index))) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) continue;
    const ObjectId block = block_placed_by(object);
    object->close();
    if (block.isNull()) continue;
    // A negative index means the block has no place in the table, and the placement is dropped.
    const int placed_index = table_index_of_id(block, kTableCodeBlock);
    if (placed_index >= 0) placed.push_back(placed_index);
  }
  return placed;
}

// Without a message text the bare name is printed.
void say(int id, const char* name) {
  const char* format = lookup_message(kReferenceGroup, id);
  print_formatted(format ? format : "%s", name);
  print_formatted("\n");
}

}  // namespace

// For a null entity or one of another kind the id stays as constructed, which callers test with
// isNull.
ObjectId block_placed_by(DbObjectFacade* entity) {
  ObjectId block;
  if (entity && is_kind_of(entity, g_block_reference_class_desc))
    static_cast<BlockReferenceFacade*>(entity)->blockReferenceImpl()->blockId(&block);
  return block;
}

// Gives the ids in list order without the erased ones. A null id, a record that does not open or
// an object that is no block record gives an empty list.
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
      // An erased entity is left out of the result, but its link is still followed to reach the
      // ones after it.
      if (!id_is_erased(id)) ids.push_back(id);
      // The last id is tested before the link is taken, so the walk does not run past the end of
      // the list; a failing link ends it early with the ids found so far.
      if (id == last || entity_next_link(&id, id, 1) != StatusOk) break;
    }
  }
  object->close();
  return ids;
}

namespace {

// What the walks read of the block table, read once: each record's flags and whether its name
// holds the separator, and the dependent blocks of each reference.
struct BlockTableView {
  std::vector<uint8_t> flags;
  std::vector<uint8_t> separated;
  std::vector<std::vector<int>> dependents;
  // Flags start as erased, so a record that cannot be read counts as not live and the walks pass
  // over it.
  explicit BlockTableView(int count)
      : flags(static_cast<size_t>(count), kCoreRecordErased),
        separated(static_cast<size_t>(count), 0),
        dependents(static_cast<size_t>(count)) {
    for (int j = 0; j < count; ++j) {
      CoreBlockRecord block;
      if (!get_table_record(block_table(), j, &block)) continue;
      flags[j] = block.flags;
      separated[j] = holds_separator(block.name) ? 1 : 0;
      // A live dependent block is filed under its reference: record 5 with referenceIndex 2 goes
      // into dependents[2]. An index out of range or pointing at the record itself is ignored.
      if ((block.flags & kDependent) && !(block.flags & kCoreRecordErased) && block.referenceIndex >= 0 &&
          block.referenceIndex < count && block.referenceIndex != j)
        dependents[block.referenceIndex].push_back(j);
    }
  }
  int count() const { return static_cast<int>(flags.size()); }
  // The range test also lets callers pass the -1 of a failed index lookup.
  bool live(int j) const { return j >= 0 && j < count() && !(flags[j] & kCoreRecordErased); }
};

// Marks the block and everything it nests, using a stack instead of recursion. The bit is set
// before the nested blocks are pushed, so blocks that are shared or place each other are expanded
// once. A block that already has the bit is taken as fully walked, so its nested blocks are not
// visited again.
void mark_closure(const BlockTableView& view, int index, uint8_t bit, std::vector<uint8_t>* marks) {
  std::vector<int> pending{index};
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    if (!view.live(next) || ((*marks)[next] & bit)) continue;
    (*marks)[next] |= bit;
    for (int placed : placed_blocks(next))
      if (view.live(placed) && !((*marks)[placed] & bit)) pending.push_back(placed);
  }
}

// Indices in the list must be in range, since they are used unchecked. Example: reference 4 has
// dependent 6, which places reference 9. The first round lists 6, marks 4, 6 and 9 and lists 9;
// the second brings in the dependents of 9.
void close_selection(const BlockTableView& view, std::vector<uint8_t>* marks, std::vector<int>* list, uint8_t bit) {
  std::vector<uint8_t> listed(static_cast<size_t>(view.count()), 0);
  for (int index : *list) listed[index] = 1;
  auto add = [&](int index) {
    if (listed[index]) return false;
    listed[index] = 1;
    list->push_back(index);
    return true;
  };
  // Another round is needed only when a newly marked reference joined the list, since only
  // references bring dependents. Each index is added at most once, so the loop ends.
  for (bool added = true; added;) {
    added = false;
    // The dependent blocks the listed references brought along (the walk takes in what it adds).
    for (size_t i = 0; i < list->size(); ++i)
      if (view.flags[(*list)[i]] & kReference)
        for (int dependent : view.dependents[(*list)[i]]) add(dependent);
    for (size_t i = 0; i < list->size(); ++i)
      if (!((*marks)[(*list)[i]] & bit)) mark_closure(view, (*list)[i], bit, marks);
    for (int j = 0; j < view.count(); ++j)
      if (((*marks)[j] & bit) && view.live(j) && (view.flags[j] & kReference) && add(j)) added = true;
  }
}

}  // namespace

// The size of marks sets how many records are read, so it should match the table. The table is
// read anew on each call.
void mark_block_closure(int index, uint8_t bit, std::vector<uint8_t>* marks) {
  const BlockTableView view(static_cast<int>(marks->size()));
  mark_closure(view, index, bit, marks);
}

// Indices out of range are removed from the caller's list; the dependents and nested references
// found are appended to it.
void close_reference_selection(std::vector<uint8_t>* marks, std::vector<int>* list, uint8_t bit) {
  const BlockTableView view(static_cast<int>(marks->size()));
  std::vector<int> kept;
  for (int index : *list)
    if (index >= 0 && index < view.count()) kept.push_back(index);
  *list = kept;
  close_selection(view, marks, list, bit);
}

std::vector<uint8_t> compute_reference_closure(const std::vector<int>& selection, int flags) {
  const int count = table_record_count(block_table());
  const BlockTableView view(count > 0 ? count : 0);
  std::vector<uint8_t> marks(static_cast<size_t>(view.count()), 0);
  std::vector<uint8_t> selected(static_cast<size_t>(view.count()), 0);
  std::vector<int> list;
  // Repeated and out-of-range indices are dropped here, so close_selection gets a clean list.
  for (int index : selection)
    if (index >= 0 && index < view.count() && !selected[index]) {
      selected[index] = 1;
      list.push_back(index);
    }
  close_selection(view, &marks, &list, kInClosure);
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
      if (!view.live(placed)) continue;
      // A placed block outside the selection marks its whole closure as used. One that already has
      // the bit was covered by an earlier walk.
      if (!selected[placed]) {
        if (!(marks[placed] & kUsedOutside)) {
          std::vector<int> alone{placed};
          close_selection(view, &marks, &alone, kUsedOutside);
        }
      } else if ((flags & kClosureQuiet) && !(marks[placed] & kUsedOutside)) {
        // The housekeeping keeps a placed reference whole: what it nests and the dependent
        // blocks it brought are used through it.
        std::vector<int> alone{placed};
        close_selection(view, &marks, &alone, kUsedOutside);
      }
    }
  }
  // Every other block of the drawing uses what it nests.
  for (int j = 0; j < view.count(); ++j) {
    // The two spaces were handled above. A block with any mark is either in the closure itself or
    // already walked as an outside user.
    if (j == model_space || j == sheet_space || marks[j] || !view.live(j) || (view.flags[j] & kAnonymous)) continue;
    std::vector<int> alone{j};
    close_selection(view, &marks, &alone, kUsedOutside);
  }
  // The trimming: only references, and the dependent blocks named after them, are acted on.
  const bool quiet = (flags & kClosureQuiet) != 0;
  for (int j = 0; j < view.count(); ++j) {
    if (!(marks[j] & kInClosure) || !view.live(j)) continue;
    const bool reference = (view.flags[j] & kReference) != 0;
    const bool dependent = (view.flags[j] & kDependent) != 0;
    const bool separated = view.separated[j] != 0;
    // The first matching case wins: a dependent block without the separator gets 84 even when it
    // is also used outside, and a plain block gets 85. Only a reference or a separated dependent
    // block can reach 86, or 0 to stay marked.
    const int id = dependent && !separated                 ? kDependentWithoutSeparatorId
                   : !reference && !(dependent && separated) ? kOrdinaryBlockId
                   : (marks[j] & kUsedOutside)               ? kUsedElsewhereId
                                                             : 0;
    if (!id) continue;
    marks[j] = 0;
    // For blocks used elsewhere only the reference is reported; its dependent blocks are dropped
    // silently.
    if (quiet || (id == kUsedElsewhereId && !reference)) continue;
    CoreRecordHead head;
    if (get_table_record_name(block_table(), j, &head)) say(id, head.name);
  }
  // Records outside the closure can still hold kUsedOutside, so test kInClosure rather than a
  // nonzero byte.
  return marks;
}

}  // namespace tracery
