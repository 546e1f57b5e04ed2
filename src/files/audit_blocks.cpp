/*
 * Checks the block table in two stages that share one BlockWalk. The first goes through the
 * records in index order, checks their reference fields, runs the caller's entity check over each
 * definition it walks and notes the block references found there. The second starts once all
 * records are known and follows those references depth first to find circular nesting and
 * references to blocks that are not live. Problems and repairs are counted in the caller's
 * AuditContext, and records and entities are changed only as its fix mode and the entity check
 * allow.
 */
#include "files/audit_blocks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/block_record.h"

namespace tracery {

namespace {

constexpr int kNestingGroup = 32, kBlockGroup = 35;
constexpr int kErasedTargetId = 19, kCycleId = 20, kFrameId = 22, kReplacedId = 24, kReplacementTextId = 25;
constexpr int kOwnerLabelId = 4, kOwnerExplanationId = 5, kUnresolvedLabelId = 6, kUnresolvedExplanationId = 8,
              kUnresolvedRepairId = 9, kProgressId = 10, kCleanId = 11, kFoundId = 12, kOwnerErasedLabelId = 13,
              kOwnerErasedExplanationId = 14, kRecordErasedId = 15, kNoSeparatorLabelId = 16,
              kNoSeparatorExplanationId = 17, kNoOwnerLabelId = 22, kNoOwnerExplanationId = 23;
constexpr uint8_t kResolvedFlag = 0x20, kDependentFlag = 0x10, kAttachedFlag = 0x04;
constexpr char kDependentSeparator = '|';
constexpr char kSeparatorLine[] = "";
constexpr int kProgressEvery = 10;

const char* text(int group, int id) { return lookup_message(group, id); }

// A block reference inside a definition: its entity and the block it names.
struct NestedReference {
  ObjectId id;
  // An index into the block table as the entity stored it. It may be out of range or name an
  // erased block, so it is tested before it is used as a subscript.
  int target;
  bool removed;
};

// The three vectors run in parallel and are indexed by block table record number, with one element
// for each record.
struct BlockWalk {
  std::vector<std::string> names;
  // False for records that could not be read, were already erased, or were marked erased by this
  // audit. A reference to such a block is reported as a problem.
  std::vector<bool> live;
  std::vector<std::vector<NestedReference>> references;
};

std::string index_text(int index) { return std::to_string(index); }

// Walks one definition from its block begin to its block end with the entity checks, writing
// back what they repaired, and collects its block references.
void audit_block_definition(ObjectId begin, AuditContext& c, AuditEntityCheck check,
                            std::vector<NestedReference>* references) {
  if (begin.isNull() || entity_unreadable(begin)) return;
  seek_current_entity(begin);
  for (;;) {
    bool changed = false;
    // Tells the entity check that it is inside a definition, where a viewport may not be active.
    // It is lowered again at once, so checks outside the block walk do not see it.
    c.in_block = true;
    check(c, &changed);
    c.in_block = false;
    if (changed) update_current_entity();
    // The type is read after the check because a repair can change it. Erased entities carry a
    // negative type, so an erased reference is not collected, while an erased block end still ends
    // the walk.
    const int type = g_current_entity.type;
    if (type == kCoreBlockReference) references->push_back({current_entity_id(), g_current_entity.block_index, false});
    if (type == kCoreBlockEnd || type == -kCoreBlockEnd) break;
    if (next_entity() != 0) break;
  }
  close_current_entity();
}

// The checks of a record that depends on a referenced drawing. True when it is to be erased.
bool dependent_record_bad(AuditContext& c, const ObjectId* table, int index, const CoreBlockRecord& record) {
  const std::string at = index_text(index);
  if (record.referenceIndex < 0) {
    audit_report_columns(c, text(kBlockGroup, kNoOwnerLabelId), at.c_str(), text(kBlockGroup, kNoOwnerExplanationId),
                         text(kBlockGroup, kRecordErasedId));
    return true;
  }
  CoreRecordHead owner;
  if (get_table_record_name(table, record.referenceIndex, &owner) != -1 || (owner.flags & kCoreRecordErased)) {
    audit_report_columns(c, text(kBlockGroup, kOwnerErasedLabelId), at.c_str(),
                         text(kBlockGroup, kOwnerErasedExplanationId), text(kBlockGroup, kRecordErasedId));
    return true;
  }
  if (!std::strchr(record.name, kDependentSeparator)) {
    audit_report_columns(c, text(kBlockGroup, kNoSeparatorLabelId), at.c_str(),
                         text(kBlockGroup, kNoSeparatorExplanationId), text(kBlockGroup, kRecordErasedId));
    return true;
  }
  return false;
}

// The reference becomes a text at the origin naming the block it referred to.
void replace_reference_by_text(ObjectId id, const std::string& target_name) {
  seek_current_entity(id);
  EntityRecord& e = g_current_entity;
  // The entity is read again by id, and anything that is no longer a block reference is left
  // alone.
  if (e.type != kCoreBlockReference) {
    close_current_entity();
    return;
  }
  // The record still holds a reference's data, so the text's own fields are all given values here
  // before it is written back.
  e.type = kCoreText;
  e.layer = g_current_layer;
  e.colour = g_current_colour;
  e.linetype = g_current_linetype;
  e.follow_flag = 0;
  e.text_point = Point3{};
  e.align_point = Point3{};
  e.text_height = g_text_height;
  e.text_rotation = 0.0;
  e.width_factor = 1.0;
  e.oblique_angle = 0.0;
  e.horizontal_justification = 0;
  e.vertical_justification = 0;
  // The room beyond the name is for the message's wording; a longer result is cut by snprintf.
  char line[kCoreNameSize + 100];
  std::snprintf(line, sizeof line, text(kNestingGroup, kReplacementTextId), target_name.c_str());
  set_entity_text(e.text, line);
  update_current_entity();
  close_current_entity();
}

// An index outside the table has no name, so its number stands in for it in the messages.
std::string block_name(const BlockWalk& w, int index) {
  return index >= 0 && index < static_cast<int>(w.names.size()) ? w.names[index] : index_text(index);
}

// One cycle, as the (containing, referenced) pairs of its frames; the last one's reference is
// replaced in fix mode.
void handle_cycle(AuditContext& c, BlockWalk& w, const std::vector<std::pair<int, int>>& frames,
                  NestedReference& last) {
  // A cycle counts as one problem however many frames it has. Only its last reference is replaced,
  // which is enough to open the ring.
  ++c.found;
  print_formatted("%s\n", text(kNestingGroup, kCycleId));
  for (const auto& [containing, referenced] : frames) {
    print_formatted(text(kNestingGroup, kFrameId), block_name(w, containing).c_str(),
                    block_name(w, referenced).c_str());
    print_message("\n");
  }
  if (!c.fix) return;
  const auto& [containing, referenced] = frames.back();
  print_formatted(text(kNestingGroup, kReplacedId), block_name(w, containing).c_str(),
                  block_name(w, referenced).c_str());
  print_message("\n");
  replace_reference_by_text(last.id, block_name(w, referenced));
  last.removed = true;
  ++c.fixed;
}

// Depth first over the references of every block. A block whose references were all followed
// without a cycle is marked and never entered again, so shared nesting costs one visit.
void check_block_nesting(AuditContext& c, BlockWalk& w) {
  const int count = static_cast<int>(w.names.size());
  enum : char { kNew, kOnPath, kProven };
  // A block is new, on the path being followed, or proven. Meeting one that is on the path means a
  // cycle; meeting a proven one means there is nothing left to learn from it.
  std::vector<char> state(count, kNew);
  // One level of the walk: a block and the position of its next reference. Keeping the levels in a
  // vector instead of recursing means deep nesting does not use up the call stack.
  struct Step {
    int block;
    size_t next;
  };
  for (int root = 0; root < count; ++root) {
    if (!w.live[root] || state[root] != kNew) continue;
    std::vector<Step> path{{root, 0}};
    state[root] = kOnPath;
    while (!path.empty()) {
      Step& top = path.back();
      std::vector<NestedReference>& refs = w.references[top.block];
      // All references of this block have been followed, so it leaves the path and the walk goes
      // on with the block that contains it.
      if (top.next >= refs.size()) {
        state[top.block] = kProven;
        path.pop_back();
        continue;
      }
      // The position moves on before the reference is judged, so a cycle that is only reported,
      // without a repair, is not met again endlessly.
      NestedReference& r = refs[top.next++];
      if (r.removed) continue;
      const int target = r.target;
      // The range tests come first because live is indexed with the target. A dead target is
      // handled as a cycle of one frame, so fix mode turns that reference into a text as well.
      if (target < 0 || target >= count || !w.live[target]) {
        print_formatted(text(kNestingGroup, kErasedTargetId), target);
        print_message("\n");
        handle_cycle(c, w, {{top.block, target}}, r);
        continue;
      }
      if (state[target] == kProven) continue;
      if (state[target] == kOnPath) {
        std::vector<std::pair<int, int>> frames;
        // The search must end, because a block has the state kOnPath exactly while it is on the
        // path. Blocks before the target lead into the cycle but are not part of it. With path 0,
        // 1, 2 and a reference from 2 to 1, the frames are (1, 2) and (2, 1), and the one in block
        // 2 is replaced.
        size_t from = 0;
        while (path[from].block != target) ++from;
        for (size_t k = from; k + 1 < path.size(); ++k) frames.emplace_back(path[k].block, path[k + 1].block);
        frames.emplace_back(top.block, target);
        handle_cycle(c, w, frames, r);
        continue;
      }
      state[target] = kOnPath;
      // Growing the vector can move its elements, so top must not be used after this.
      path.push_back({target, 0});
    }
  }
}

}  // namespace

int audit_block_table(AuditContext& c, AuditEntityCheck check) {
  const ObjectId* table = current_table_id(kTableKindBlock);
  if (!table) return 0;
  if (c.found > 0) audit_report_line(c, kSeparatorLine, 1);
  // The count on entry. Comparing with it keeps problems of earlier passes out of this pass's
  // progress and summary.
  const int found0 = c.found;
  const int count = table_record_count(table);
  BlockWalk w;
  w.names.resize(count);
  w.live.assign(count, false);
  w.references.resize(count);
  int visited = 0;
  for (int i = 0; i < count; ++i) {
    CoreBlockRecord record;
    // An unreadable record keeps an empty name and stays not live.
    if (get_table_record(table, i, &record) != 1) continue;
    if (audit_poll_break()) {
      audit_interrupted(c);
      c.interrupted = true;
      // A break leaves before the nesting check and the summary. Repairs already written stay in
      // place.
      return 1;
    }
    // The name is kept before the erased test, so that a reference to an erased block can still be
    // reported by name.
    w.names[i] = record.name;
    if (record.flags & kCoreRecordErased) continue;
    w.live[i] = true;
    // The two spaces stay live, so they are valid targets, but their own references are not
    // collected here.
    if (std::strcmp(record.name, kModelSpaceBlockName) == 0 || std::strcmp(record.name, kSheetSpaceBlockName) == 0)
      continue;
    const bool dependent = (record.flags & kDependentFlag) != 0;
    const bool separated = std::strchr(record.name, kDependentSeparator) != nullptr;
    bool repaired = false;
    set_report_heading(c, 2);
    // A definition is passed over only when its record is dependent, has the separator in its name
    // and is not resolved. Flags 0x10 with the name A|B skip the walk; flags 0x30 with the same
    // name, or 0x10 with the name AB, do not.
    if (!dependent || !separated || (record.flags & kResolvedFlag))
      audit_block_definition(record.begin[0], c, check, &w.references[i]);
    set_report_heading(c, 1);
    const std::string at = index_text(i);
    if (record.flags & kResolvedFlag) {
      // An attached record must carry its own index: record 7 holding 3 is reported, and set to 7
      // in fix mode.
      if ((record.flags & kAttachedFlag) && record.referenceIndex != i) {
        ++c.found;
        const std::string stored = index_text(record.referenceIndex);
        audit_report_columns(c, text(kBlockGroup, kOwnerLabelId), stored.c_str(),
                             text(kBlockGroup, kOwnerExplanationId), at.c_str());
        if (c.fix) {
          record.referenceIndex = static_cast<int16_t>(i);
          ++c.fixed;
          repaired = true;
        }
      }
      // This follows the index repair above, so in fix mode the dependent checks see the corrected
      // index. One record can therefore count as two problems.
      if (dependent && dependent_record_bad(c, table, i, record)) {
        ++c.found;
        if (c.fix) {
          record.flags |= kCoreRecordErased;
          ++c.fixed;
          repaired = true;
        }
      }
    } else if (dependent && separated) {
      ++c.found;
      audit_report_columns(c, text(kBlockGroup, kUnresolvedLabelId), record.name,
                           text(kBlockGroup, kUnresolvedExplanationId), text(kBlockGroup, kUnresolvedRepairId));
      if (c.fix) {
        record.flags |= kCoreRecordErased;
        ++c.fixed;
        repaired = true;
      }
    }
    // Both kinds of repair are stored with a single write. A record erased here also stops being
    // live, so the nesting check treats references to it as references to an erased block.
    if (repaired) {
      put_table_record(table, i, &record);
      if (record.flags & kCoreRecordErased) w.live[i] = false;
    }
    ++visited;
    // Progress is shown after every tenth walked record, and only while this pass has found
    // nothing.
    if (visited % kProgressEvery == 0 && c.found == found0) audit_progress(c, text(kBlockGroup, kProgressId), visited);
  }
  // This has to wait for the whole loop, since a reference may point to a record with a higher
  // index. It comes before the summary so that its problems are included in the count.
  check_block_nesting(c, w);
  if (c.found == found0) print_formatted("%s\n", text(kBlockGroup, kCleanId));
  else {
    print_formatted(text(kBlockGroup, kFoundId), c.found - found0);
    print_message("\n");
  }
  return 0;
}

}  // namespace tracery
