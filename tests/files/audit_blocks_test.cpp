/*
 * Runs the drawing audit over blocks, viewports and viewport-entry records that the tests damage
 * on purpose. The usual cycle is audit_command(0), which reports and leaves the entities
 * unchanged, then audit_command(1), which repairs, then audit_command(0) again, which must find
 * nothing. Entities pass through the shared g_current_entity: a helper fills it before an append,
 * or a seek loads it, and close_current_entity ends its use. Messages collect in
 * g_selection_output, so a test clears it where a later check must see the newest run alone.
 */
#include "files/audit_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "files/audit_command.h"
#include "foundation/viewport_record.h"
#include "entities/viewport_entity.h"
#include "foundation/view_data.h"
#include "model/objects/object_module.h"
#include "foundation/disk_list.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_selection_output;

// The end point differs from the start, so the line has a length and the audit has nothing to say
// about it; tests use it as harmless content.
EntityRecord line_record() {
  EntityRecord e;
  e.type = kCoreLine;
  e.point2 = {1, 1, 0};
  return e;
}

// The block is given by its table index, which need not exist yet. That is how a block can be made
// to refer to itself.
EntityRecord reference_record(int block) {
  EntityRecord e;
  e.type = kCoreBlockReference;
  e.block_index = static_cast<int16_t>(block);
  e.scale[0] = e.scale[1] = e.scale[2] = 1.0;
  return e;
}

// Adds building of block definitions and reading back of single entities to the selection fixture.
class AuditBlocksTest : public SelectionTest {
 protected:
  // A block of the entities; its table index. The ids of its entities (markers included) in ids.
  int define_block(const char* name, const std::vector<EntityRecord>& contents, std::vector<ObjectId>* ids = nullptr) {
    CoreBlockRecord record;
    std::strncpy(record.name, name, sizeof record.name - 1);
    const ObjectId* blocks = current_table_id(kTableKindBlock);
    // A record put at the current count is appended, so the new block's index is known before it
    // exists.
    const int index = table_record_count(blocks);
    EXPECT_EQ(put_table_record(blocks, index, &record), StatusOk);
    DbObjectFacade* table = open_table(blocks, 0);
    EXPECT_NE(table, nullptr);
    ObjectId id;
    table_impl_of(table)->getIdAt(index, &id);
    table->close();
    // The old target is dropped and the new record is named as the pending one, so that the
    // appends below go into this block and not into one defined earlier.
    g_block_append_target = AppendTarget{};
    g_pending_block_record = id;
    // The contents are enclosed in a begin and an end marker, and both get ids. With {line,
    // reference} the ids are begin, line, reference, end, so the first real entity is ids[1] and
    // the reference is ids[2].
    std::vector<EntityRecord> all(1);
    all.back().type = kCoreBlockBegin;
    all.insert(all.end(), contents.begin(), contents.end());
    all.emplace_back();
    all.back().type = kCoreBlockEnd;
    for (const EntityRecord& e : all) {
      // Whatever entity is still current is closed before its record is overwritten with the next
      // one.
      close_current_entity();
      g_current_entity = e;
      EXPECT_EQ(append_current_to_block(0), 0) << e.type;
      // The id has to be taken while the appended entity is still the current one, so before the
      // close.
      if (ids) ids->push_back(current_entity_id());
      close_current_entity();
    }
    // Cleared again, so that entities appended later by a test do not end up in this block.
    g_block_append_target = AppendTarget{};
    return index;
  }
  // Returns a copy that stays valid after the entity is closed. The two pointers are set to null
  // because they would still refer to the closed entity's storage; the text is saved in text_
  // first.
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.extended_data = nullptr;
    copy.text = nullptr;
    text_ = g_current_entity.text ? g_current_entity.text : "";
    close_current_entity();
    return copy;
  }
  // Counts in the whole output since the last clear. The search goes on one character after each
  // hit, so overlapping hits count too.
  static size_t count_of(const std::string& text) {
    size_t n = 0;
    for (size_t at = g_selection_output.find(text); at != std::string::npos; at = g_selection_output.find(text, at + 1))
      ++n;
    return n;
  }
  // The text of the entity read last, or empty if it had none. It is static because read() is
  // static.
  static inline std::string text_;
};

TEST_F(AuditBlocksTest, ABlockThatHoldsItselfIsOneFrameAndBecomesAText) {
  // SELF does not exist yet, but its index will be the present count, so the reference inside it
  // can be written in advance.
  const int self = table_record_count(current_table_id(kTableKindBlock));
  std::vector<ObjectId> ids;
  ASSERT_EQ(define_block("SELF", {line_record(), reference_record(self)}, &ids), self);
  ASSERT_EQ(read(ids[2]).type, kCoreBlockReference);

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_EQ(count_of("The block references go round in a circle:"), 1u) << g_selection_output;
  // The two leading spaces matter: they occur at the start of a frame line, while "to block SELF"
  // later in the line has one space and is not counted.
  EXPECT_EQ(count_of("  block "), 1u) << g_selection_output;
  EXPECT_TRUE(printed("  block SELF holds a reference to block SELF")) << g_selection_output;
  EXPECT_EQ(read(ids[2]).type, kCoreBlockReference) << "changed without fix mode";

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_TRUE(printed("In block SELF the reference to block SELF is replaced by a text.")) << g_selection_output;
  // The entity keeps its id and its place in the block; its type is what changes, and the text
  // names the block that was referred to.
  EXPECT_EQ(read(ids[2]).type, kCoreText);
  EXPECT_EQ(text_, "Reference to block SELF");
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, AReferenceToAnErasedBlockIsSaidAndBecomesAText) {
  const int gone = define_block("GONE", {line_record()});
  std::vector<ObjectId> ids;
  define_block("HOLDER", {reference_record(gone)}, &ids);
  // A first clean run shows that the reference is in order, so the later problem is due to the
  // erasure.
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindBlock), gone), StatusOk);

  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  // The message gives the index and not the name GONE, as the record is erased.
  EXPECT_TRUE(printed("Block " + std::to_string(gone) + " does not exist.")) << g_selection_output;
  EXPECT_EQ(read(ids[1]).type, kCoreBlockReference) << "changed without fix mode";

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  // With the reference gone, the last run has nothing left that points to the erased record.
  EXPECT_EQ(read(ids[1]).type, kCoreText);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, TheEntitiesOfADefinitionGetTheLinkChecks) {
  EntityRecord polyline;
  polyline.type = kCorePolyline;
  polyline.follow_flag = 1;
  // This flag marks a 3D polyline, so its vertices need the kind bit 0x20, which the message
  // prints as 32.
  polyline.polyline_flags = 0x08;
  EntityRecord vertex;
  vertex.type = kCoreVertex;
  vertex.vertex_flags = 0;  // a 3D polyline's vertex without its kind bit
  EntityRecord end;
  end.type = kCoreSequenceEnd;
  std::vector<ObjectId> ids;
  define_block("POLY", {polyline, vertex, end}, &ids);
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("has no 3D or mesh kind bit; set to 32")) << g_selection_output;
  // The message above already names the value 32, but without fix mode it is not stored. The ids
  // are begin, polyline, vertex, sequence end, end, so ids[2] is the vertex.
  EXPECT_EQ(read(ids[2]).vertex_flags, 0) << "changed without fix mode";
  EXPECT_TRUE(previous().empty()) << "an entity of a definition is not selected";
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(read(ids[2]).vertex_flags, 0x20);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, TwoBlocksHoldingEachOtherListTwoFramesAndTheSecondIsRepaired) {
  std::vector<ObjectId> a_ids, b_ids;
  const int a = define_block("A", {line_record()}, &a_ids);
  // B is defined with a reference to A, which needs A's index; A's own reference to B is therefore
  // put in afterwards.
  const int b = define_block("B", {reference_record(a)}, &b_ids);
  // A's line becomes a reference to B, as a damaged file can hold it.
  seek_current_entity(a_ids[1]);
  g_current_entity.type = kCoreBlockReference;
  g_current_entity.block_index = static_cast<int16_t>(b);
  g_current_entity.scale[0] = g_current_entity.scale[1] = g_current_entity.scale[2] = 1.0;
  // Writes the changed record back to the entity. It has to come before the close, which ends the
  // use of the shared record.
  update_current_entity();
  close_current_entity();
  ASSERT_EQ(read(a_ids[1]).type, kCoreBlockReference);

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_EQ(count_of("The block references go round in a circle:"), 1u) << g_selection_output;
  // The frames are listed in the order of the walk: A leads to B, and B leads back to A.
  EXPECT_TRUE(printed("  block A holds a reference to block B\n  block B holds a reference to block A"))
      << g_selection_output;
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  // One replaced reference is enough to open the circle. B's becomes a text, and A's stays a
  // reference, now to a block that leads nowhere further.
  EXPECT_EQ(read(b_ids[1]).type, kCoreText);
  EXPECT_EQ(read(a_ids[1]).type, kCoreBlockReference);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, SharedNestingIsFollowedOnceAndEntitiesOfDefinitionsAreChecked) {
  // Thirty blocks, each holding two references to the next: without marking the blocks proven
  // free of cycles the search would take 2^30 steps.
  int next = define_block("N0", {line_record()});
  // N1 holds N0 twice, N2 holds N1 twice, and so on to N29. The same block is met again and again,
  // yet no path returns to its start, so the audit must not call this a circle.
  for (int i = 1; i < 30; ++i) {
    const std::string name = "N" + std::to_string(i);
    next = define_block(name.c_str(), {reference_record(next), reference_record(next)});
  }
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  // A bad colour inside a definition is found and repaired; it is no entity of a space, so it
  // does not join the previous selection.
  EntityRecord bad = line_record();
  // A colour number the audit does not accept; the repair replaces it with kColourByLayer.
  bad.colour = 300;
  std::vector<ObjectId> ids;
  define_block("COLOURED", {bad}, &ids);
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("Colour 300 is not valid.")) << g_selection_output;
  EXPECT_TRUE(previous().empty());
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(read(ids[1]).colour, kColourByLayer);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

// The width is kept in column_spacing and the height in row_spacing. The default of 4 by 3 passes
// the check of proportions, so a test that wants a bad size gives its own.
EntityRecord viewport_record(int16_t number, int16_t sheet, double width = 4.0, double height = 3.0) {
  EntityRecord e;
  e.type = kCoreViewport;
  e.viewport_id = number;
  e.sheet_space = sheet;
  e.column_spacing = width;
  e.row_spacing = height;
  return e;
}

// Viewport-entry records up to the index, so that viewports can carry their numbers.
void make_viewport_entries(int last) {
  // Starts at the present count, so records that already exist are kept and the function can be
  // called on a table that is partly filled. If the table reaches the index already, nothing is
  // added.
  ObjectId* table = current_table_id(kTableKindViewportEntity);
  for (int i = table_record_count(table); i <= last; ++i) {
    CoreViewportEntryRecord entry;
    entry.flags = 0x40;
    entry.entryIndex = static_cast<int16_t>(i);
    // As i equals the count at this point, the put appends. A failed ASSERT leaves this helper but
    // not the test that called it.
    ASSERT_EQ(put_table_record(table, i, &entry), StatusOk) << i;
  }
}

// Appends the record to its space; its id.
ObjectId append_entity(const EntityRecord& e) {
  // The same order as in define_block: close the previous entity, fill the shared record, append,
  // take the id, close.
  close_current_entity();
  g_current_entity = e;
  EXPECT_EQ(append_current_entity(), 0) << e.type;
  const ObjectId id = current_entity_id();
  close_current_entity();
  return id;
}

TEST_F(AuditBlocksTest, ViewportNumbersSheetFlagsAndSizesAreCheckedAndRepaired) {
  // Entries up to 600 are needed because two viewports below carry that number.
  make_viewport_entries(600);
  const ObjectId overall = append_entity(viewport_record(1, 1));
  // Of viewports with the same number, the first one met keeps it. Here first3, large and overall
  // stay as they are, and their later doubles lose their numbers.
  const ObjectId first3 = append_entity(viewport_record(3, 1));
  const ObjectId second3 = append_entity(viewport_record(3, 1));
  // A width of 0 with a height of 2 is the size to be repaired; the repair sets both to 1.
  const ObjectId flat = append_entity(viewport_record(4, 1, 0.0, 2.0));
  const ObjectId large = append_entity(viewport_record(600, 1));
  const ObjectId large_again = append_entity(viewport_record(600, 1));
  const ObjectId second_overall = append_entity(viewport_record(1, 1));
  // Inside a block a viewport is never active.
  std::vector<ObjectId> ids;
  define_block("WITHVIEW", {viewport_record(2, 1)}, &ids);

  // Without fix mode: listed, nothing changed.
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("The viewport number 3 is used by an earlier viewport.")) << g_selection_output;
  EXPECT_TRUE(printed("The viewport number 600 is used by an earlier viewport.")) << g_selection_output;
  EXPECT_TRUE(printed("A second overall sheet viewport (number 1).")) << g_selection_output;
  EXPECT_TRUE(printed("width and height out of proportion")) << g_selection_output;
  EXPECT_TRUE(printed("A viewport inside a block definition has the number 2.")) << g_selection_output;
  // The five above and the eight viewports made without view data.
  EXPECT_TRUE(printed("Problems found: 13, fixed: 0")) << g_selection_output;
  EXPECT_EQ(read(second3).viewport_id, 3);
  EXPECT_EQ(read(flat).column_spacing, 0.0);
  EXPECT_EQ(read(ids[1]).viewport_id, 2);

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(read(overall).viewport_id, 1);
  EXPECT_EQ(read(first3).viewport_id, 3);
  EXPECT_EQ(read(large).viewport_id, 600);
  // A demoted viewport loses its number and its sheet-space flag together, because a flag of 1
  // with the number 0 would be a problem of its own.
  for (ObjectId demoted : {second3, large_again, second_overall, ids[1]}) {
    const EntityRecord e = read(demoted);
    EXPECT_EQ(e.viewport_id, 0);
    EXPECT_EQ(e.sheet_space, 0);
  }
  EXPECT_EQ(read(flat).column_spacing, 1.0);
  EXPECT_EQ(read(flat).row_spacing, 1.0);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

// Opens the entity, reads its view data and closes it again. The outcome goes to *read, which
// keeps the caller's value if the open fails; in that case the group comes back empty.
ViewDataGroup stored_view_data(ObjectId id, int* read) {
  ViewDataGroup group;
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
  if (!object) return group;
  *read = static_cast<ViewportFacade*>(object)->viewportImpl()->readViewDataGroup(&group);
  object->close();
  return group;
}

// A viewport without view data gets the data of the current view in fix mode, stored with the
// entity (the frozen-layer and value checks are covered on the items themselves).
TEST_F(AuditBlocksTest, AViewportWithoutViewDataGetsItFromTheCurrentView) {
  make_viewport_entries(3);
  // Made from a plain entity record, which has no view data; the check below confirms this before
  // the audit is tried.
  const ObjectId bare = append_entity(viewport_record(3, 1));
  int read = 0;
  stored_view_data(bare, &read);
  ASSERT_EQ(read, kViewDataMissing);

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("The viewport has no view data.")) << g_selection_output;
  // The count of 1 shows that the viewport has no other problem, so the repair tested here
  // concerns the view data alone.
  EXPECT_TRUE(printed("Problems found: 1, fixed: 0")) << g_selection_output;
  stored_view_data(bare, &read);
  EXPECT_EQ(read, kViewDataMissing) << "changed without fix mode";

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_TRUE(printed("The view data is written afresh from the current view.")) << g_selection_output;
  const ViewDataGroup group = stored_view_data(bare, &read);
  EXPECT_EQ(read, kViewDataWhole);
  // The new data freezes no layer in this viewport.
  EXPECT_TRUE(group.frozen_layers.empty());
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, TheOverallSheetViewportGetsViewDataFittedToTheSheetLimits) {
  make_viewport_entries(3);
  // The limits give a sheet 420 wide and 297 high with its lower left corner at (10, 20), so that
  // an offset left out of the calculation would show.
  g_sheet_space.limits_min[0] = 10.0;
  g_sheet_space.limits_min[1] = 20.0;
  g_sheet_space.limits_max[0] = 430.0;
  g_sheet_space.limits_max[1] = 317.0;
  g_sheet_viewport.aspect_ratio = 2.0;
  // The current view, which the other viewports are rebuilt from, is none of this.
  g_sheet_viewport.view_height = 5.0;
  g_sheet_viewport.lens_length = 80.0;
  g_sheet_viewport.twist_angle = 0.5;
  const ObjectId overall = append_entity(viewport_record(1, 1));
  int read = 0;
  stored_view_data(overall, &read);
  ASSERT_EQ(read, kViewDataMissing);

  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  const ViewDataGroup group = stored_view_data(overall, &read);
  ASSERT_EQ(read, kViewDataWhole);
  // 420 x 297 at a ratio of 2: the height of the width's fit, 210, is below the sheet's 297.
  EXPECT_DOUBLE_EQ(group.fields.values[kViewFieldHeight].reals[0], 297.0);
  // At a height of 297 and a ratio of 2 the view is 594 wide. Half of that is added to the left
  // limit, giving 307, so the view starts at the sheet's left edge and is not centred on the
  // sheet.
  EXPECT_DOUBLE_EQ(group.fields.values[kViewFieldCentreX].reals[0], 10.0 + 297.0);
  // Half the height is added to the lower limit: 20 + 148.5 = 168.5.
  EXPECT_DOUBLE_EQ(group.fields.values[kViewFieldCentreY].reals[0], 20.0 + 297.0 / 2.0);
  // The lens length is 50 and the twist 0, though the current view has 80 and 0.5. This viewport
  // does not take them from it.
  EXPECT_DOUBLE_EQ(group.fields.values[kViewFieldLensLength].reals[0], 50.0);
  EXPECT_DOUBLE_EQ(group.fields.values[kViewFieldTwist].reals[0], 0.0);
  // The sheet view itself is left as it was.
  EXPECT_DOUBLE_EQ(g_sheet_viewport.view_height, 5.0);
  EXPECT_DOUBLE_EQ(g_sheet_viewport.lens_length, 80.0);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, AnActiveViewportOutOfSheetSpaceGetsItsFlagAndANegativeNumberBecomesZero) {
  // A viewport as it is given to the audit, the message expected, and its number and flag after
  // the repair. When number and flag disagree, the number decides: 5 with flag 0 gets flag 1, and
  // 0 with flag 1 gets flag 0.
  struct Case {
    int16_t number, sheet;
    const char* problem;
    int16_t fixed_number, fixed_sheet;
  } const cases[] = {
      {5, 0, "The sheet-space flag of the viewport is 0.", 5, 1},
      {0, 1, "The sheet-space flag of the viewport is 1.", 0, 0},
      {-2, 0, "The viewport number -2 is negative.", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    g_selection_output.clear();
    // The audit is called directly on the shared record, so no entity has to be appended to the
    // drawing.
    g_current_entity = viewport_record(c.number, c.sheet);
    int found = 0, fixed = 0;
    // The result is 0 for nothing found, 1 for problems left and 2 for problems repaired.
    EXPECT_EQ(audit_current_entity(0, &found, &fixed), 1);
    EXPECT_EQ(g_current_entity.viewport_id, c.number) << "changed without fix mode";
    EXPECT_TRUE(printed(c.problem)) << g_selection_output;
    EXPECT_EQ(audit_current_entity(1, &found, &fixed), 2);
    // The same counters go into both calls, and they agree here only if the findings of the first
    // call are not added in.
    EXPECT_EQ(found, fixed);
    EXPECT_EQ(g_current_entity.viewport_id, c.fixed_number);
    EXPECT_EQ(g_current_entity.sheet_space, c.fixed_sheet);
  }
  // A well-formed one passes.
  g_current_entity = viewport_record(7, 1);
  // Both counters may be null, in which case just the result is given.
  EXPECT_EQ(audit_current_entity(1, nullptr, nullptr), 0) << g_selection_output;
  // Empties the shared record, so that no made-up viewport is left in it after the test.
  g_current_entity = EntityRecord{};
}

}  // namespace

// In sheet mode each viewport's number names its viewport-entry record, which names it back; the
// current sheet viewport's number names a live record; record 0 is never erased.
TEST_F(AuditBlocksTest, InSheetModeViewportEntryRecordsAreCheckedAndRepaired) {
  // These globals outlive the test, so their values are kept here and put back at the end.
  const int16_t kept_tiled = g_tiled_mode, kept_current = g_current_viewport_entry;
  const int16_t kept_mode = g_sheet_viewport.view_mode;
  g_tiled_mode = 0;
  make_viewport_entries(4);
  ObjectId* table = current_table_id(kTableKindViewportEntity);
  const ObjectId overall = append_entity(viewport_record(1, 1));
  const ObjectId named_elsewhere = append_entity(viewport_record(2, 1));
  const ObjectId third = append_entity(viewport_record(3, 1));
  CoreViewportEntryRecord entry;
  // Loads the record into the shared variable entry and returns a copy. Each call therefore
  // overwrites what entry held before.
  auto entry_at = [&](int index) {
    EXPECT_EQ(get_table_record(table, index, &entry), 1) << index;
    return entry;
  };
  // Records 2 and 3 both name the third viewport; 3 and 0 are erased; the current number is out of range.
  for (int i : {2, 3}) {
    entry = entry_at(i);
    // Record 3 names its viewport correctly, while record 2 should name named_elsewhere. The audit
    // must change the second and leave the owner of the first.
    entry.object = third;
    ASSERT_EQ(put_table_record(table, i, &entry), StatusOk);
  }
  ASSERT_EQ(erase_table_record(table, 3), StatusOk);
  ASSERT_EQ(erase_table_record(table, 0), StatusOk);
  // The table was made with the indices 0 to 4, so 9 lies beyond its end.
  g_current_viewport_entry = 9;
  g_sheet_viewport.view_mode = 3;

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("The viewport-entry record 2 names another entity.")) << g_selection_output;
  EXPECT_TRUE(printed("The current sheet viewport number 9 has no viewport-entry record.")) << g_selection_output;
  EXPECT_EQ(entry_at(2).object, third) << "changed without fix mode";
  EXPECT_EQ(g_current_viewport_entry, 9);
  EXPECT_EQ(read(third).viewport_id, 3) << "a viewport keeps the number of its erased entry";
  // Bit 0x80 of the flags marks an erased record. Record 3 keeps it until fix mode, while record 0
  // has already lost it in the reporting run.
  EXPECT_TRUE(entry_at(3).flags & 0x80) << "un-erased without fix mode";
  // Record 0 is put right in every mode.
  EXPECT_FALSE(entry_at(0).flags & 0x80);
  EXPECT_EQ(g_sheet_viewport.view_mode, 3) << "the sheet view's mode word is kept";

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_TRUE(printed("The viewport-entry record is given to this viewport.")) << g_selection_output;
  EXPECT_TRUE(printed("The current sheet viewport becomes the sheet's own (number 1).")) << g_selection_output;
  EXPECT_EQ(entry_at(1).object, overall);
  EXPECT_EQ(entry_at(2).object, named_elsewhere);
  EXPECT_EQ(entry_at(3).object, third);
  EXPECT_FALSE(entry_at(3).flags & 0x80);
  // The overall sheet viewport, number 1, is what the audit falls back to when the current number
  // cannot be used.
  EXPECT_EQ(g_current_viewport_entry, 1);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;

  // The current number 0 while the drawing has viewports, and an erased current record.
  struct Case {
    int16_t current;
    const char* problem;
  } const cases[] = {{0, "The current sheet viewport number is 0, though the drawing has viewports."},
                     {-4, "The current sheet viewport number -4 is negative."},
                     {4, "The current sheet viewport number 4 names an erased record."}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.problem);
    // Record 4 is erased just before its own row, so the earlier rows do not meet an erased
    // record. No viewport of this test carries the number 4.
    if (k.current == 4) {
      ASSERT_EQ(erase_table_record(table, 4), StatusOk);
    }
    g_current_viewport_entry = k.current;
    g_selection_output.clear();
    EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
    EXPECT_TRUE(printed(k.problem)) << g_selection_output;
    EXPECT_EQ(g_current_viewport_entry, 1);
  }

  // A number without a record gets a new record naming the viewport.
  const int count = table_record_count(table);
  // Five past the count, so the number has no record and is also not the index that the next new
  // record will get.
  g_current_entity = viewport_record(static_cast<int16_t>(count + 5), 1);
  int found = 0, fixed = 0;
  g_selection_output.clear();
  EXPECT_EQ(audit_current_entity(0, &found, &fixed), 1);
  EXPECT_TRUE(printed("has no viewport-entry record.")) << g_selection_output;
  EXPECT_EQ(table_record_count(table), count);
  EXPECT_EQ(audit_current_entity(1, &found, &fixed), 2);
  EXPECT_EQ(found, fixed);
  EXPECT_EQ(table_record_count(table), count + 1);
  // The new record is appended at the index count, and the viewport takes that number. With 5
  // records, for example, number 10 becomes 5 and the table grows to 6; the gap is not filled up.
  EXPECT_EQ(g_current_entity.viewport_id, count);
  g_current_entity = EntityRecord{};

  // Put back for the tests that run after this one in the same program.
  g_tiled_mode = kept_tiled;
  g_current_viewport_entry = kept_current;
  g_sheet_viewport.view_mode = kept_mode;
}

}  // namespace tracery
