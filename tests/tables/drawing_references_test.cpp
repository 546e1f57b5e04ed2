// The reference commands' parts that work on the current drawing's tables alone: the refusal of
// names and paths before any file is read, the erasing of dependent records and the naming of
// the reference a dependent record came from.
#include "tables/drawing_references.h"

#include <gtest/gtest.h>

#include "tables/reference_closure.h"
#include "tables/reference_housekeeping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/block_reference.h"
#include "entities/line_entity.h"
#include "files/drawing_close.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "platform/object_memory.h"
#include "store/id_entry.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

std::string message(int id, std::initializer_list<const char*> args = {}) {
  return format_message_text(kReferenceResolveMessageGroup, id, args);
}

class DrawingReferencesTest : public testing::DrawingTest {
 protected:
  static int addLayer(const char* name, int flags, int owner) {
    const ObjectId* table = current_table_id(kTableKindLayer);
    const int index = table_record_count(table);
    CoreLayerRecord layer;
    std::strcpy(layer.name, name);
    layer.flags = static_cast<uint8_t>(flags);
    layer.referenceIndex = static_cast<int16_t>(owner);
    EXPECT_EQ(put_table_record(table, index, &layer), StatusOk) << name;
    return index;
  }
  static int addBlock(const char* name, int flags) {
    const ObjectId* table = current_table_id(kTableKindBlock);
    const int index = table_record_count(table);
    CoreBlockRecord block;
    std::strcpy(block.name, name);
    block.flags = static_cast<uint8_t>(flags);
    block.referenceIndex = static_cast<int16_t>((flags & kReferenceFlag) ? index : -1);
    EXPECT_EQ(put_table_record(table, index, &block), StatusOk) << name;
    return index;
  }
  static int addDependentBlock(const char* name, int owner) {
    const ObjectId* table = current_table_id(kTableKindBlock);
    const int index = table_record_count(table);
    CoreBlockRecord block;
    std::strcpy(block.name, name);
    block.flags = kDependentFlag | kResolvedFlag;
    block.referenceIndex = static_cast<int16_t>(owner);
    EXPECT_EQ(put_table_record(table, index, &block), StatusOk) << name;
    return index;
  }
  static bool liveBlock(const char* name) {
    CoreBlockRecord block;
    return find_table_record(current_table_id(kTableKindBlock), name, &block) >= 0;
  }
  static bool live(const char* name) {
    CoreLayerRecord layer;
    return find_table_record(current_table_id(kTableKindLayer), name, &layer) >= 0;
  }
};

// The save and quit housekeeping, on a drawing of references without files: what the records
// place is put into their definitions directly.
class ReferenceHousekeepingTest : public DrawingReferencesTest {
 protected:
  void TearDown() override {
    for (DatabaseFacade* database : read_) delete_runtime_object(database);
    DrawingReferencesTest::TearDown();
  }
  static ObjectId recordId(int index) {
    ObjectId id;
    EXPECT_EQ(id_of_table_index(&id, index, kTableCodeBlock, g_current_database), StatusOk);
    return id;
  }
  static ObjectId append(int index, EntityFacade* entity) {
    DbObjectFacade* block = nullptr;
    EXPECT_EQ(open_object(&block, recordId(index), 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(block_record_impl_of(block)->appendEntity(&id, entity), StatusOk);
    EXPECT_EQ(entity->close(), StatusOk);
    EXPECT_EQ(block->close(), StatusOk);
    return id;
  }
  // A block reference placing the block at index inside the definition of the block at owner.
  static ObjectId place(int owner, int index) {
    auto* reference = static_cast<BlockReferenceFacade*>(create_block_reference_facade());
    reference->blockReferenceImpl()->setDatabaseDefaults(g_current_database);
    EXPECT_EQ(reference->setBlockRecord(recordId(index)), StatusOk);
    return append(owner, reference);
  }
  static ObjectId lineIn(int owner) {
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 1, 0));
    line->lineImpl()->setDatabaseDefaults(g_current_database);
    return append(owner, line);
  }
  // The block at index placed in model space.
  static ObjectId placeInDrawing(int index) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreBlockReference;
    g_current_entity.block_index = static_cast<int16_t>(index);
    g_current_entity.scale[0] = g_current_entity.scale[1] = g_current_entity.scale[2] = 1.0;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  static Handle64 handleOf(ObjectId id) { return id_entry_handle(final_id_entry(id.entry())); }

  // The current drawing saved to a file and read back into a database of its own.
  DatabaseFacade* savedAndRead(const char* name) {
    const std::string path = tempPath(name);
    EXPECT_EQ(g_current_database->databaseImpl()->saveToPath(path.c_str(), 1), StatusOk);
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    read_.push_back(database);
    EXPECT_EQ(database->databaseImpl()->openFile(path.c_str(), 0, "rb"), StatusOk);
    return database;
  }
  // The names the read drawing's block table lists.
  static std::vector<std::string> blockNames(DatabaseFacade* database) {
    std::vector<std::string> names;
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database->blockTable(&table, 0), StatusOk);
    if (!table) return names;
    const TableImpl* blocks = table_impl_of(table);
    for (int position = 0; blocks && position < blocks->storedCount(); ++position) {
      DbObjectFacade* record = nullptr;
      if (blocks->slotAt(position).isNull() || open_object(&record, blocks->slotAt(position), 0, 0) != StatusOk)
        continue;
      if (const TableRecordImpl* impl = table_record_impl_of(record)) names.emplace_back(impl->storedName());
      EXPECT_EQ(record->close(), StatusOk);
    }
    EXPECT_EQ(table->close(), StatusOk);
    return names;
  }
  static bool lists(DatabaseFacade* database, const char* name) {
    const std::vector<std::string> names = blockNames(database);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Whether the read drawing holds an object under the handle.
  static bool holds(DatabaseFacade* database, Handle64 handle) {
    ObjectId id;
    if (database->idFromHandle(&id, 0, handle, 0) != StatusOk || id.isNull()) return false;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) return false;
    EXPECT_EQ(object->close(), StatusOk);
    return true;
  }
  static std::string said(int id) { return format_message_text(kReferenceMessageGroup, id, {}); }

  std::vector<DatabaseFacade*> read_;
};

TEST_F(ReferenceHousekeepingTest, ASaveLeavesOutWhatNothingUsesAndKeepsWhatTheDrawingUses) {
  // No reference: no marks, nothing said.
  addBlock("LONE", 0);
  printed_text().clear();
  EXPECT_TRUE(reference_marks_for_save().empty());
  EXPECT_TRUE(records_left_out_at_save(g_current_database).empty());
  EXPECT_TRUE(printed_text().empty()) << printed_text();

  // SUB is placed nowhere: it goes with its dependent block and what that holds.
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  const int door = addDependentBlock("SUB|DOOR", sub);
  place(sub, door);
  const ObjectId door_line = lineIn(door);
  // PLACED is placed in the drawing: it stays.
  const int placed = addBlock("PLACED", kReferenceFlag | kResolvedFlag);
  const ObjectId placement = placeInDrawing(placed);
  // ... with what it nests: a reference of its drawing and a dependent block.
  const int nested = addBlock("NESTED", kReferenceFlag | kDependentFlag | kResolvedFlag);
  const int window = addDependentBlock("PLACED|WINDOW", placed);
  place(placed, nested);
  place(placed, window);
  const Handle64 window_handle = handleOf(recordId(window));
  // A reference whose drawing could not be read is kept, placed or not.
  addBlock("MISSING", kReferenceFlag);
  // OTHER's dependent block is placed by a block of the drawing: that block stays, OTHER goes.
  const int other = addBlock("OTHER", kReferenceFlag | kResolvedFlag);
  const int tree = addDependentBlock("OTHER|TREE", other);
  const ObjectId tree_line = lineIn(tree);
  const int local = addBlock("LOCAL", 0);
  place(local, tree);
  // Dependent layers kept in the file: SUB's goes with SUB; USED is placed nowhere, but a block
  // of the drawing draws on its layer, so it stays with the layer.
  g_reference_tables_flag = 1;
  const int walls = addLayer("SUB|WALLS", kDependentFlag | kResolvedFlag, sub);
  const int used = addBlock("USED", kReferenceFlag | kResolvedFlag);
  const int red = addLayer("USED|RED", kDependentFlag | kResolvedFlag, used);
  ObjectId walls_id;
  ObjectId red_id;
  ASSERT_EQ(id_of_table_index(&walls_id, walls, kTableCodeLayer, g_current_database), StatusOk);
  ASSERT_EQ(id_of_table_index(&red_id, red, kTableCodeLayer, g_current_database), StatusOk);
  {
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(2, 0, 0));
    line->lineImpl()->setDatabaseDefaults(g_current_database);
    ASSERT_EQ(line->setLayer(red_id), StatusOk);
    append(local, line);
  }
  const Handle64 sub_handle = handleOf(recordId(sub));
  const Handle64 door_handle = handleOf(recordId(door));
  const Handle64 door_line_handle = handleOf(door_line);
  const Handle64 tree_handle = handleOf(recordId(tree));
  // What the left-out contents name without owning it stays: the layer of the line.
  ObjectId layer;
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, door_line, 0, 0), StatusOk);
    object->asEntityFacade()->layerId(&layer);
    ASSERT_EQ(object->close(), StatusOk);
  }
  ASSERT_FALSE(layer.isNull());

  // Without the housekeeping every reference is in the file.
  printed_text().clear();
  DatabaseFacade* plain = savedAndRead("plain.trd");
  EXPECT_TRUE(lists(plain, "SUB"));
  EXPECT_TRUE(lists(plain, "OTHER"));
  EXPECT_TRUE(holds(plain, door_handle));
  EXPECT_TRUE(holds(plain, handleOf(walls_id)));
  EXPECT_EQ(printed_text().find(said(102)), std::string::npos) << printed_text();

  install_reference_housekeeping();
  ASSERT_EQ(g_records_left_out_at_save, &records_left_out_at_save);
  printed_text().clear();
  DatabaseFacade* kept = savedAndRead("kept.trd");
  EXPECT_NE(printed_text().find(said(102)), std::string::npos) << printed_text();
  EXPECT_FALSE(lists(kept, "SUB"));
  EXPECT_FALSE(lists(kept, "OTHER"));
  EXPECT_TRUE(lists(kept, "PLACED"));
  EXPECT_TRUE(lists(kept, "LOCAL"));
  // Left out whole: the records, the dependent block and what its definition holds.
  EXPECT_FALSE(holds(kept, sub_handle));
  EXPECT_FALSE(holds(kept, door_handle));
  EXPECT_FALSE(holds(kept, door_line_handle));
  // The dependent block a block of the drawing places is written with its contents.
  EXPECT_TRUE(holds(kept, tree_handle));
  EXPECT_TRUE(holds(kept, handleOf(tree_line)));
  EXPECT_TRUE(holds(kept, handleOf(layer)));
  EXPECT_TRUE(holds(kept, handleOf(g_model_space_block_id)));
  EXPECT_TRUE(holds(kept, handleOf(placement)));
  EXPECT_TRUE(lists(kept, "NESTED"));
  EXPECT_TRUE(lists(kept, "MISSING"));
  EXPECT_TRUE(holds(kept, window_handle));
  // A left-out reference's layer goes with it; the one drawn with keeps its reference.
  EXPECT_FALSE(holds(kept, handleOf(walls_id)));
  EXPECT_TRUE(lists(kept, "USED"));
  EXPECT_TRUE(holds(kept, handleOf(red_id)));
  // The drawing itself keeps every record.
  for (const char* name : {"SUB", "SUB|DOOR", "OTHER", "OTHER|TREE", "PLACED", "LOCAL"})
    EXPECT_TRUE(liveBlock(name)) << name;

  // Onto the drawing's own file again: the update in place gives way to a whole file, which
  // takes what was found for it (said once).
  const std::string again = tempPath("kept.trd");
  printed_text().clear();
  EXPECT_EQ(g_current_database->databaseImpl()->saveIncremental(again.c_str()), StatusFullSaveNeeded);
  EXPECT_EQ(g_current_database->databaseImpl()->saveToPath(again.c_str(), 1), StatusOk);
  const std::string text = printed_text();
  const size_t first = text.find(said(102));
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(said(102), first + 1), std::string::npos) << text;
  auto* reread = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
  read_.push_back(reread);
  ASSERT_EQ(reread->databaseImpl()->openFile(again.c_str(), 0, "rb"), StatusOk);
  EXPECT_FALSE(lists(reread, "SUB"));
  EXPECT_TRUE(lists(reread, "PLACED"));
  EXPECT_FALSE(holds(reread, door_handle));

  // Another database than the current one is saved whole.
  EXPECT_TRUE(records_left_out_at_save(plain).empty());
}

TEST_F(ReferenceHousekeepingTest, QuitErasesTheReferencesNothingUsesAndSaysSoWhenMessagesShow) {
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  const int door = addDependentBlock("SUB|DOOR", sub);
  place(sub, door);
  // A dependent block without the reference's name is no part of the housekeeping.
  const int unnamed = addDependentBlock("DOOR", sub);
  const int placed = addBlock("PLACED", kReferenceFlag | kResolvedFlag);
  placeInDrawing(placed);
  const int other = addBlock("OTHER", kReferenceFlag | kResolvedFlag);
  const int tree = addDependentBlock("OTHER|TREE", other);
  const int local = addBlock("LOCAL", 0);
  place(local, tree);
  const std::vector<ObjectId> gone = {recordId(sub), recordId(door), recordId(other)};
  const std::vector<ObjectId> stay = {recordId(placed), recordId(tree), recordId(local), recordId(unnamed)};
  install_reference_housekeeping();
  ASSERT_EQ(g_references_discarded_at_close, &discard_references_at_close);

  // Messages off: the same erasing without a word.
  const int16_t shown = g_command_line_output;
  g_command_line_output = 0;
  printed_text().clear();
  std::vector<uint8_t> marks = reference_marks_for_save();
  EXPECT_EQ(marks[sub], kInClosure);
  EXPECT_EQ(marks[placed], 0);
  EXPECT_TRUE(printed_text().empty()) << printed_text();
  g_command_line_output = shown;

  printed_text().clear();
  g_references_discarded_at_close();
  EXPECT_NE(printed_text().find(said(101)), std::string::npos) << printed_text();
  // (The records are looked at by id: a dependent block whose reference went is not read back.)
  for (ObjectId id : gone) EXPECT_TRUE(id_is_erased(id));
  for (ObjectId id : stay) EXPECT_FALSE(id_is_erased(id));
}

TEST_F(DrawingReferencesTest, PathsOverTheLimitAreRefusedWhileAPathAtTheLimitIsLookedFor) {
  struct Case {
    size_t length;
    bool refused;
  };
  const Case cases[] = {{261, true}, {400, true}, {260, false}, {20, false}};
  const int blocks = table_record_count(current_table_id(kTableKindBlock));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    printed_text().clear();
    const std::string path = "/" + std::string(c.length - 5, 'q') + "/sub";
    EXPECT_EQ(attach_reference_file(path.c_str(), 0), -1);
    const bool told_limit = printed_text().find(message(48)) != std::string::npos;
    EXPECT_EQ(told_limit, c.refused) << printed_text();
    // A path inside the limit is searched for (and not found here): the full name is reported.
    if (!c.refused) {
      EXPECT_NE(printed_text().find(message(12, {path.c_str()})), std::string::npos) << printed_text();
    }
    EXPECT_EQ(table_record_count(current_table_id(kTableKindBlock)), blocks);
  }
}

TEST_F(DrawingReferencesTest, ANameWithoutAFileAttachesNothingAndABadNameIsRefused) {
  const int blocks = table_record_count(current_table_id(kTableKindBlock));
  printed_text().clear();
  EXPECT_EQ(attach_reference_file("SUB=", 0), -1);
  EXPECT_EQ(attach_reference_file("", 0), -1);
  EXPECT_TRUE(printed_text().empty()) << printed_text();
  // A name with the separator would read as a dependent name.
  EXPECT_EQ(attach_reference_file("A|B=/nowhere/sub", 0), -1);
  EXPECT_NE(printed_text().find(message(47, {"A|B"})), std::string::npos) << printed_text();
  EXPECT_EQ(table_record_count(current_table_id(kTableKindBlock)), blocks);
}

TEST_F(DrawingReferencesTest, ErasingDependentsTakesOnlyTheRecordsOfThatReference) {
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  const int other = addBlock("OTHER", kReferenceFlag | kResolvedFlag);
  addLayer("SUB|WALLS", kDependentFlag | kResolvedFlag, sub);
  addLayer("SUB|DOORS", kDependentFlag | kResolvedFlag, sub);
  addLayer("OTHER|WALLS", kDependentFlag | kResolvedFlag, other);
  // A local layer is never a dependent, whatever its index field says.
  addLayer("LOCAL", 0, -1);
  addDependentBlock("SUB|DOOR", sub);
  addDependentBlock("OTHER|DOOR", other);
  erase_dependent_records(sub);
  EXPECT_FALSE(liveBlock("SUB|DOOR"));
  EXPECT_TRUE(liveBlock("OTHER|DOOR"));
  EXPECT_TRUE(liveBlock("SUB"));
  EXPECT_FALSE(live("SUB|WALLS"));
  EXPECT_FALSE(live("SUB|DOORS"));
  EXPECT_TRUE(live("OTHER|WALLS"));
  EXPECT_TRUE(live("LOCAL"));
  EXPECT_TRUE(live("0"));
  EXPECT_EQ(drawing_reference_name(other), "OTHER");
  EXPECT_EQ(drawing_reference_name(sub), "SUB");
  // No record at the index: no name.
  EXPECT_EQ(drawing_reference_name(30000), "");
}

TEST_F(DrawingReferencesTest, TheClosureOfAReferenceKeepsOnlyItsNamedDependentBlocks) {
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  const int other = addBlock("OTHER", kReferenceFlag | kResolvedFlag);
  const int named = addDependentBlock("SUB|DOOR", sub);
  const int unnamed = addDependentBlock("DOOR", sub);
  const int others = addDependentBlock("OTHER|DOOR", other);
  const int local = addBlock("LOCAL", 0);
  printed_text().clear();
  const std::vector<uint8_t> marks = compute_reference_closure({sub}, 0);
  ASSERT_EQ(marks.size(), static_cast<size_t>(table_record_count(current_table_id(kTableKindBlock))));
  EXPECT_EQ(marks[sub], kInClosure);
  EXPECT_EQ(marks[named], kInClosure);
  // A dependent block without the reference's name in front is left alone, and said so.
  EXPECT_EQ(marks[unnamed], 0);
  EXPECT_NE(printed_text().find("DOOR is a dependent block without its reference's name"), std::string::npos)
      << printed_text();
  // What the selection does not reach is not marked for it.
  EXPECT_EQ(marks[other] & kInClosure, 0);
  EXPECT_EQ(marks[others] & kInClosure, 0);
  EXPECT_EQ(marks[local] & kInClosure, 0);
  // Quiet: the same marks without a word.
  printed_text().clear();
  EXPECT_EQ(compute_reference_closure({sub}, kClosureQuiet)[named], kInClosure);
  EXPECT_TRUE(printed_text().empty()) << printed_text();

  // Placed in the drawing: a detach still acts on it, the housekeeping of a save keeps it.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreBlockReference;
  g_current_entity.block_index = static_cast<int16_t>(sub);
  g_current_entity.scale[0] = g_current_entity.scale[1] = g_current_entity.scale[2] = 1.0;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  EXPECT_EQ(compute_reference_closure({sub}, 0)[sub], kInClosure);
  EXPECT_EQ(compute_reference_closure({sub}, kClosureQuiet)[sub], 0);
}

// Binding renames each dependent record REFERENCE$n$NAME; a bound name too long takes the whole
// step back, the records renamed before it included.
TEST_F(DrawingReferencesTest, ABoundNameTooLongTakesTheBindBack) {
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  addLayer("SUB|OK", kDependentFlag | kResolvedFlag, sub);
  const std::string longest = "SUB|" + std::string(244, 'W');
  addLayer(longest.c_str(), kDependentFlag | kResolvedFlag, sub);
  printed_text().clear();
  answers({"SUB"});
  bind_references();
  EXPECT_NE(printed_text().find("The bound layer name for " + longest + " would be too long."), std::string::npos)
      << printed_text();
  EXPECT_EQ(printed_text().find("SUB bound."), std::string::npos) << printed_text();
  EXPECT_TRUE(live("SUB|OK"));
  EXPECT_FALSE(live("SUB$0$OK"));
  EXPECT_TRUE(live(longest.c_str()));
  CoreBlockRecord block;
  ASSERT_EQ(find_table_record(current_table_id(kTableKindBlock), "SUB", &block), sub);
  EXPECT_TRUE(block.flags & kReferenceFlag);

  // Without the long one the reference binds; a name taken moves the counter on.
  CoreLayerRecord layer;
  const int index = find_table_record(current_table_id(kTableKindLayer), longest.c_str(), &layer);
  ASSERT_GE(index, 0);
  layer.flags |= 0x80;
  ASSERT_EQ(put_table_record(current_table_id(kTableKindLayer), index, &layer), StatusOk);
  addLayer("SUB$0$OK", 0, -1);
  printed_text().clear();
  answers({"SUB"});
  bind_references();
  EXPECT_NE(printed_text().find("SUB bound."), std::string::npos) << printed_text();
  EXPECT_TRUE(live("SUB$1$OK"));
  EXPECT_FALSE(live("SUB|OK"));
  ASSERT_GE(find_table_record(current_table_id(kTableKindLayer), "SUB$1$OK", &layer), 0);
  EXPECT_EQ(layer.flags & (kDependentFlag | kResolvedFlag), 0);
  ASSERT_EQ(find_table_record(current_table_id(kTableKindBlock), "SUB", &block), sub);
  EXPECT_EQ(block.flags & (kReferenceFlag | kResolvedFlag), 0);
}

TEST_F(DrawingReferencesTest, NearlyEqualScalesMeetAtTheirGeometricMeanAndTinyOnesAreRefused) {
  const double x = 2.0, y = 2.0 * (1 + 1e-12);
  const double mean = std::sqrt(x * y);
  struct Case {
    double in[3];
    double out[3];
  };
  const Case cases[] = {
      {{x, y, 1.0}, {mean, mean, 1.0}},
      {{-x, y, x}, {-mean, mean, mean}},
      {{x, -y, -y}, {mean, -mean, -mean}},
      // Plainly different or equal scales stay as given.
      {{2.0, 3.0, 2.0}, {2.0, 3.0, 2.0}},
      {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
      {{-2.0, 2.0, 5.0}, {-2.0, 2.0, 5.0}},
  };
  for (const Case& c : cases) {
    double scale[3] = {c.in[0], c.in[1], c.in[2]};
    settle_reference_scales(scale);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(scale[i], c.out[i]) << c.in[0] << " " << c.in[1] << " " << i;
  }
  EXPECT_NE(mean, x);
  const double tiny[3] = {1.0, 1e-11, 1.0};
  const double zero[3] = {0.0, 1.0, 1.0};
  const double fine[3] = {1e-9, -2.0, 3.0};
  EXPECT_EQ(reference_scale_too_small(tiny), 1);
  EXPECT_EQ(reference_scale_too_small(zero), 1);
  EXPECT_EQ(reference_scale_too_small(fine), 0);
}

}  // namespace
}  // namespace tracery
