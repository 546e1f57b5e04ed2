/*
 * Checks symbol tables and their iterators through the public classes. Tables are made from class
 * descriptors, added to the fixture's database and filled with records, then walked, sought and
 * read in both directions. The tests pin down the order of the visit, the treatment of erased
 * records, and what an output slot holds when a call fails. Tables stay open while records are
 * added and walked, and the test closes them at the end. Iterators belong to the caller, who
 * releases them with deleteObject(1).
 */
#include "api/table_facade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using RecordFacade = testing::RecordFacade<>;

// The helpers share one convention: newTable returns a table that is still open and that the test
// must close, while newRecord and erase close the record they touch and hand back or take only
// ids.
class TableFacadeTest : public testing::DatabaseTest {
 protected:
  TableFacadeTest() : DatabaseTest({.undo = true, .keepInMemory = true}) {}

  // A table made through its class descriptor, as the database set-up makes them, added to the
  // database and open for write.
  template <class F>
  F* newTable(ClassDescriptor* cls) {
    RuntimeObject* made = cls->create();
    auto* table = dynamic_cast<F*>(made);
    EXPECT_NE(table, nullptr);
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, table), StatusOk);
    return table;
  }
  // Adds a named record and returns its id with the record closed. The default index of -100 means
  // an ordinary record, which goes through add. Any other index goes to setAt, which the tests use
  // for fixed records such as model space, so -100 must not become a real fixed index.
  static ObjectId newRecord(TableFacade* table, const char* name, int index = -100) {
    auto* record = new (interface_alloc(sizeof(RecordFacade))) RecordFacade;
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    ObjectId id;
    const Status status = index == -100 ? table->add(&id, record) : table->tableImpl()->setAt(index, &id, record);
    EXPECT_EQ(status, StatusOk) << name;
    EXPECT_EQ(record->close(), StatusOk);
    return id;
  }
  // Opens the record for write, marks it erased and closes it. The table keeps the entry, so a
  // walk that does not skip erased records still returns this id.
  static void erase(ObjectId id) {
    DbObjectFacade* record = nullptr;
    ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
    ASSERT_EQ(record->erase(1), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
  }
  // The ids an iterator visits from its start, stepping in the direction.
  static std::vector<ObjectId> walk(TableFacade* table, int forward, int skip_erased) {
    // Stays null if newIterator fails, and the walk then returns an empty list.
    TableIteratorFacade* it = nullptr;
    std::vector<ObjectId> ids;
    EXPECT_EQ(table->newIterator(&it, forward, skip_erased), StatusOk);
    if (!it) return ids;
    // The step takes the same direction and skip flag as the iterator's creation. With forward 0
    // the walk begins at the last record and moves towards the first.
    for (; !it->done(); it->step(forward, skip_erased)) {
      ObjectId id;
      EXPECT_EQ(it->getRecordId(&id), StatusOk);
      ids.push_back(id);
      // Stops an iterator that never becomes done. The list then holds 101 ids and fails the
      // caller's comparison instead of hanging the test.
      if (ids.size() > 100) break;
    }
    it->deleteObject(1);
    return ids;
  }

};

TEST_F(TableFacadeTest, DescriptorsMakeTablesOfTheirOwnKind) {
  struct Case {
    ClassDescriptor* cls;
    int kind;
  } cases[] = {
      {g_block_table_class_desc, kTableKindBlock},
      {g_layer_table_class_desc, kTableKindLayer},
      {g_text_style_table_class_desc, kTableKindTextStyle},
      {g_font_file_table_class_desc, kTableKindFontFile},
      {g_linetype_table_class_desc, kTableKindLinetype},
      {g_view_table_class_desc, kTableKindView},
      {g_coordinate_system_table_class_desc, kTableKindCoordinateSystem},
      {g_viewport_config_table_class_desc, kTableKindViewportConfig},
      {g_app_name_table_class_desc, kTableKindAppName},
      {g_dimension_style_table_class_desc, kTableKindDimensionStyle},
      {g_viewport_entity_table_class_desc, kTableKindViewportEntity},
  };
  for (const Case& c : cases) {
    // Names the class in each failure, since every case runs the same checks.
    SCOPED_TRACE(c.cls->name());
    RuntimeObject* made = c.cls->create();
    ASSERT_NE(made, nullptr);
    // The object made is a facade, as isA shows, yet a cast by kind to the implementation's
    // descriptor must succeed as well.
    EXPECT_NE(kind_cast(made, TableImpl::desc()), nullptr);
    EXPECT_EQ(made->isA(), c.cls);
    auto* table = dynamic_cast<TableFacade*>(made);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableImpl(), nullptr);
    EXPECT_EQ(table->tableImpl()->kind(), c.kind);
    // tableName hands back an allocated string that the caller frees with mem_free.
    char* type_name = nullptr;
    ASSERT_EQ(table->tableImpl()->tableName(&type_name), StatusOk);
    ASSERT_NE(type_name, nullptr);
    EXPECT_GT(std::strlen(type_name), 0u);
    mem_free(type_name);
    // This table was not added to a database, so the test deletes it itself.
    made->deleteObject(1);
  }
}

TEST_F(TableFacadeTest, DerivedTableMakesIteratorsOfItsOwnClass) {
  auto* table = newTable<LayerTableFacade>(g_layer_table_class_desc);
  LayerTableIteratorFacade* it = nullptr;
  ASSERT_EQ(table->newIterator(&it, 1, 1), StatusOk);
  ASSERT_NE(it, nullptr);
  // The pointer's declared type proves nothing about the object. Going up to the base and back
  // down with dynamic_cast checks the class that was really created.
  EXPECT_NE(dynamic_cast<LayerTableIteratorFacade*>(static_cast<TableIteratorFacade*>(it)), nullptr);
  // An empty table leaves the iterator done at once; reads answer 129 and leave the slot alone.
  EXPECT_NE(it->done(), 0);
  // The iterator's address serves as a recognisable value that is not null and is only compared.
  // Starting from null could not tell an untouched slot from one that was cleared.
  DbObjectFacade* sentinel = reinterpret_cast<DbObjectFacade*>(it);
  DbObjectFacade* out = sentinel;
  EXPECT_EQ(it->getRecord(0, &out, 0), StatusIteratorPastEnd);
  EXPECT_EQ(out, sentinel);
  ObjectId id;
  EXPECT_EQ(it->getRecordId(&id), StatusIteratorPastEnd);
  it->deleteObject(1);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(TableFacadeTest, IteratorsVisitFixedRecordsFirstInBothDirections) {
  auto* blocks = newTable<BlockTableFacade>(g_block_table_class_desc);
  // Model and paper space are placed at their own indexes through setAt, not appended with add.
  const ObjectId model = newRecord(blocks, "*MODEL_SPACE", kModelSpaceIndex);
  const ObjectId sheet = newRecord(blocks, "*PAPER_SPACE", kSheetSpaceIndex);
  auto* linetypes = newTable<LinetypeTableFacade>(g_linetype_table_class_desc);
  const ObjectId by_block = newRecord(linetypes, kByBlockLinetypeName, kByBlockLinetypeIndex);
  const ObjectId by_layer = newRecord(linetypes, kByLayerLinetypeName, kByLayerLinetypeIndex);

  // With only the fixed records, then with two regular ones.
  EXPECT_EQ(walk(blocks, 1, 1), (std::vector<ObjectId>{model, sheet}));
  EXPECT_EQ(walk(blocks, 0, 1), (std::vector<ObjectId>{sheet, model}));
  const ObjectId door = newRecord(blocks, "DOOR");
  const ObjectId desk = newRecord(blocks, "DESK");
  // DOOR comes before DESK because it was added first: ordinary records follow the order of
  // adding, not the alphabet. The backward walk is the exact reverse, so there the fixed records
  // come last.
  EXPECT_EQ(walk(blocks, 1, 1), (std::vector<ObjectId>{model, sheet, door, desk}));
  EXPECT_EQ(walk(blocks, 0, 1), (std::vector<ObjectId>{desk, door, sheet, model}));

  const ObjectId dashed = newRecord(linetypes, "DASHED");
  EXPECT_EQ(walk(linetypes, 1, 0), (std::vector<ObjectId>{by_block, by_layer, dashed}));
  EXPECT_EQ(walk(linetypes, 0, 0), (std::vector<ObjectId>{dashed, by_layer, by_block}));
  EXPECT_EQ(blocks->close(), StatusOk);
  EXPECT_EQ(linetypes->close(), StatusOk);
}

TEST_F(TableFacadeTest, SkippingErasedRecordsWorksAtTheStartAndOnEveryStep) {
  auto* table = newTable<LayerTableFacade>(g_layer_table_class_desc);
  const ObjectId a = newRecord(table, "A");
  const ObjectId b = newRecord(table, "B");
  const ObjectId c = newRecord(table, "C");
  const ObjectId d = newRecord(table, "D");
  // The erased records sit at both ends and in the middle. Going forward, the start must pass over
  // A to reach B, and one step must then pass over both C and D to finish. Going backward, the
  // start passes over D and C, and the step passes over A.
  erase(a);
  erase(c);
  erase(d);
  EXPECT_EQ(walk(table, 1, 1), (std::vector<ObjectId>{b}));
  EXPECT_EQ(walk(table, 0, 1), (std::vector<ObjectId>{b}));
  // Without skipping, the erased records appear in their old places, so erasing does not reorder
  // the table.
  EXPECT_EQ(walk(table, 1, 0), (std::vector<ObjectId>{a, b, c, d}));
  EXPECT_EQ(walk(table, 0, 0), (std::vector<ObjectId>{d, c, b, a}));
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(TableFacadeTest, RecordOpenElsewhereIsHandedOutWithItsStatus) {
  auto* table = newTable<LayerTableFacade>(g_layer_table_class_desc);
  const ObjectId a = newRecord(table, "A");
  DbObjectFacade* held = nullptr;
  // Held open for write across the iterator's read below, which is what brings about the conflict.
  ASSERT_EQ(open_object(&held, a, 1, 0), StatusOk);

  TableIteratorFacade* it = nullptr;
  ASSERT_EQ(table->newIterator(&it, 1, 1), StatusOk);
  DbObjectFacade* record = nullptr;
  // The status reports the conflict, yet the slot still receives the object. It is the same open
  // that held refers to, so the test closes it once, through held, and not through record.
  EXPECT_EQ(it->getRecord(0, &record, 0), StatusAlreadyOpenForWrite);
  EXPECT_EQ(record, held);
  EXPECT_NE(held->isWriteEnabled(), 0);  // still the other holder's open
  it->deleteObject(1);
  EXPECT_EQ(held->close(), StatusOk);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(TableFacadeTest, SeekFindsRecordsOfItsOwnTableOnly) {
  auto* layers = newTable<LayerTableFacade>(g_layer_table_class_desc);
  auto* styles = newTable<TextStyleTableFacade>(g_text_style_table_class_desc);
  newRecord(layers, "A");
  const ObjectId b = newRecord(layers, "B");
  const ObjectId style = newRecord(styles, "NOTES");

  TableIteratorFacade* it = nullptr;
  ASSERT_EQ(layers->newIterator(&it, 1, 1), StatusOk);
  ASSERT_EQ(it->seek(b), StatusOk);
  ObjectId current;
  ASSERT_EQ(it->getRecordId(&current), StatusOk);
  EXPECT_EQ(current, b);
  // Goes back to the first record, so the check after the refused seek can tell the kept position
  // from the earlier one at B.
  it->start(1, 1);
  EXPECT_EQ(it->seek(style), StatusNotInTable);
  ASSERT_EQ(it->getRecordId(&current), StatusOk);
  EXPECT_FALSE(current == b);  // position unchanged: still the first record
  // A null id has its own status, separate from that of a valid id belonging to another table.
  EXPECT_EQ(it->seek(ObjectId()), StatusNullId);
  it->deleteObject(1);
  EXPECT_EQ(layers->close(), StatusOk);
  EXPECT_EQ(styles->close(), StatusOk);
}

// The typed forms of a derived table's iterator hand out and take the table's own record class.
TEST_F(TableFacadeTest, TypedIteratorFormsUseTheTablesRecordClass) {
  auto* layers = newTable<LayerTableFacade>(g_layer_table_class_desc);
  auto* others = newTable<LayerTableFacade>(g_layer_table_class_desc);
  // Makes real layer records through their descriptor, which the typed getRecord needs. The
  // fixture's newRecord makes a RecordFacade instead, which serves further down as the record of
  // the wrong class.
  auto newLayer = [](TableFacade* table, const char* name) {
    auto* layer = dynamic_cast<LayerRecordFacade*>(g_layer_record_class_desc->create());
    EXPECT_NE(layer, nullptr);
    EXPECT_EQ(layer->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(table->add(&id, layer), StatusOk) << name;
    EXPECT_EQ(layer->close(), StatusOk);
    return id;
  };
  const ObjectId walls = newLayer(layers, "WALLS");
  const ObjectId doors = newLayer(layers, "DOORS");
  // Has the same name as a record in layers, so the refused seek below shows that the table a
  // record belongs to decides, not its name.
  const ObjectId elsewhere = newLayer(others, "WALLS");

  LayerTableIteratorFacade* it = nullptr;
  ASSERT_EQ(layers->newIterator(&it, 1, 1), StatusOk);
  LayerRecordFacade* layer = nullptr;
  ASSERT_EQ(it->getRecord(0, &layer, 0), StatusOk);
  ASSERT_NE(layer, nullptr);
  ObjectId got;
  EXPECT_EQ(*layer->objectId(&got), walls);
  EXPECT_EQ(layer->close(), StatusOk);

  // Seek with a record of this table moves; with one of another table answers 128, position kept.
  LayerRecordFacade* foreign = nullptr;
  ASSERT_EQ(open_object(reinterpret_cast<DbObjectFacade**>(&foreign), elsewhere, 0, 0), StatusOk);
  EXPECT_EQ(it->seek(foreign), StatusNotInTable);
  EXPECT_EQ(foreign->close(), StatusOk);
  ObjectId current;
  ASSERT_EQ(it->getRecordId(&current), StatusOk);
  EXPECT_EQ(current, walls);
  LayerRecordFacade* second = nullptr;
  ASSERT_EQ(open_object(reinterpret_cast<DbObjectFacade**>(&second), doors, 0, 0), StatusOk);
  // The record is open only to be passed in. The iterator keeps its place after the record is
  // closed, as the id read next shows.
  EXPECT_EQ(it->seek(second), StatusOk);
  EXPECT_EQ(second->close(), StatusOk);
  ASSERT_EQ(it->getRecordId(&current), StatusOk);
  EXPECT_EQ(current, doors);

  // Open for write elsewhere: handed out typed with 83 and left open.
  DbObjectFacade* held = nullptr;
  ASSERT_EQ(open_object(&held, doors, 1, 0), StatusOk);
  // Cleared first, so the pointer compared below can only come from this call.
  layer = nullptr;
  EXPECT_EQ(it->getRecord(0, &layer, 0), StatusAlreadyOpenForWrite);
  EXPECT_EQ(static_cast<DbObjectFacade*>(layer), held);
  EXPECT_NE(held->isWriteEnabled(), 0);
  EXPECT_EQ(held->close(), StatusOk);

  // Done: 129, the slot untouched.
  it->step(1, 1);
  // DOORS is the last of the two layers, so one step from it ends the iteration.
  ASSERT_NE(it->done(), 0);
  LayerRecordFacade* const sentinel = reinterpret_cast<LayerRecordFacade*>(it);
  layer = sentinel;
  EXPECT_EQ(it->getRecord(0, &layer, 0), StatusIteratorPastEnd);
  EXPECT_EQ(layer, sentinel);
  it->deleteObject(1);

  // A record that is not a layer record: 46, null out, and it is closed again.
  const ObjectId odd = newRecord(layers, "ODD");
  ASSERT_EQ(layers->newIterator(&it, 1, 1), StatusOk);
  ASSERT_EQ(it->seek(odd), StatusOk);
  layer = sentinel;
  EXPECT_EQ(it->getRecord(0, &layer, 0), StatusUnexpectedClass);
  EXPECT_EQ(layer, nullptr);
  DbObjectFacade* reopened = nullptr;
  ASSERT_EQ(open_object(&reopened, odd, 1, 0), StatusOk);  // no read left open
  EXPECT_EQ(reopened->close(), StatusOk);
  it->deleteObject(1);
  EXPECT_EQ(layers->close(), StatusOk);
  EXPECT_EQ(others->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
