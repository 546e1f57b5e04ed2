// An add-on module's round trip through the public classes: it builds a drawing (a block with an
// attribute definition, a reference with its attribute, an array, a text, two dimensions, a sheet
// viewport, a group and a dictionary of its own), saves it, reads it into a new database, reads
// every value back, changes each, saves and reads it again; then copies the references and walks
// the copy's id map.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "api/owned_object_iterator_facade.h"
#include "drawing/header_globals.h"
#include "entities/entity_classes.h"
#include "model/objects/current_database.h"
#include "model/objects/deep_clone.h"
#include "model/objects/id_map.h"
#include "platform/runtime_objects.h"
#include "support/add_on_drawing.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::AddOnDrawing;
using testing::open_by_handle;

// Keeps the databases read back during a test and moves g_current_database along with them.
// Objects are found by handle, because handles survive saving and reading while an ObjectId
// belongs to one database.
class AddOnModuleTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    // Tiled mode is why expectValues finds the sheet viewport with active number -1.
    g_tiled_mode = 1;
    // A new drawing of the program has its dimension style.
    ASSERT_EQ(db_->databaseImpl()->addDefaultDimensionStyle(), StatusOk);
  }
  void TearDown() override {
    // saveAndReopen leaves the current database pointing at the last one it read. It is moved back
    // to db_ before those databases are deleted, and cleared before the base class tears down, so
    // that it does not point at a deleted one.
    g_current_database = db_;
    for (DatabaseFacade* database : opened_) delete_runtime_object(database);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // The database saved in full to a new file of the test and read into a new database.
  DatabaseFacade* saveAndReopen(DatabaseFacade* database, const std::string& name) {
    const std::string path = tempPath(name);
    EXPECT_EQ(database->databaseImpl()->saveToPath(path.c_str(), 1), StatusOk);
    // Built in storage from object_new, to match the delete_runtime_object call in TearDown.
    auto* again = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    // Recorded before the file is read, so that the database is released even when reading fails.
    opened_.push_back(again);
    EXPECT_EQ(again->readDrawingFile(path.c_str(), 0, "rb"), StatusOk);
    g_current_database = again;
    return again;
  }
  // Opens an object by handle, with mode 0 for reading and 1 for writing, and the caller closes
  // it. The cast is unchecked, so F has to be the class that was stored under the handle. EXPECT
  // is used because a function that returns a value cannot contain an ASSERT.
  template <class F>
  F* open(DatabaseFacade* database, const Handle64& handle, int mode = 0) {
    DbObjectFacade* object = open_by_handle(database, handle, mode);
    EXPECT_NE(object, nullptr);
    return static_cast<F*>(object);
  }
  // Takes over a string the facade handed out: copies it, then frees the original. A null becomes
  // "(null)", so that a comparison fails with readable text and std::string is not built from a
  // null pointer.
  static std::string take(char* text) {
    std::string kept = text ? text : "(null)";
    free_interface_string(&text);
    return kept;
  }
  // The attribute texts of a reference, in order.
  static std::vector<std::string> attributeTexts(BlockReferenceFacade* reference) {
    std::vector<std::string> out;
    OwnedObjectIteratorFacade* it = reference->newAttributeIterator();
    EXPECT_NE(it, nullptr);
    // The variable step is only a slot for the ids that currentId and step hand back. An attribute
    // that fails to open is reported and skipped; continue still runs the step, so the loop moves
    // on.
    for (ObjectId step; it && !it->done(); it->step(&step, 0, 1)) {
      DbObjectFacade* object = nullptr;
      EXPECT_EQ(reference->openAttribute(&object, *it->currentId(&step), 0, 0), StatusOk);
      if (!object) continue;
      out.push_back(take(static_cast<AttributeFacade*>(object)->textString()));
      object->close();
    }
    delete_runtime_object(it);
    return out;
  }

  // The values as built (changed 0) or as changed (changed 1).
  void expectValues(DatabaseFacade* db, const AddOnDrawing& d, int changed) {
    // The same checks run four times: on the drawing as built, after its first reopening, after
    // the changes in memory, and after the second reopening. The trace tells which set of values
    // failed. What change() sets has to agree with the changed branches here.
    SCOPED_TRACE(changed ? "changed" : "as built");
    auto* block = open<BlockRecordFacade>(db, d.block);
    char* name = nullptr;
    ASSERT_EQ(block->impl()->getName(&name), StatusOk);
    EXPECT_STREQ(name, testing::kAddOnBlockName);
    // getName passes out a string that is freed with module_free, so it does not go through
    // take().
    module_free(name);
    block->close();
    auto* definition = open<AttributeDefinitionFacade>(db, d.definition);
    EXPECT_EQ(take(definition->tag()), "NO");
    EXPECT_EQ(take(definition->prompt()), changed ? "Room number" : "Door number");
    EXPECT_EQ(definition->isConstant(), 0);
    definition->close();

    auto* reference = open<BlockReferenceFacade>(db, d.reference);
    Point3d at;
    EXPECT_EQ(reference->position(&at)->y, changed ? 7.0 : 6.0);
    ObjectId referenced;
    // The block's id is looked up afresh in this database by a lambda called on the spot, which
    // closes the block again before the ids are compared.
    EXPECT_EQ(*reference->blockRecordId(&referenced), [&] {
      BlockRecordFacade* b = open<BlockRecordFacade>(db, d.block);
      const ObjectId id = testing::id_of(b);
      b->close();
      return id;
    }());
    EXPECT_EQ(attributeTexts(reference), (std::vector<std::string>{changed ? "9" : "7"}));
    reference->close();

    auto* array = open<BlockArrayReferenceFacade>(db, d.array);
    // Only the primary count and the secondary spacing are changed later; the other two values
    // show that a setter leaves its neighbours alone.
    EXPECT_EQ(array->primaryCount(), changed ? 4 : testing::kAddOnColumns);
    EXPECT_EQ(array->secondaryCount(), testing::kAddOnRows);
    EXPECT_EQ(array->primarySpacing(), testing::kAddOnSpacing);
    EXPECT_EQ(array->secondarySpacing(), changed ? 3.0 : testing::kAddOnSpacing);
    array->close();

    auto* text = open<TextFacade>(db, d.text);
    EXPECT_EQ(take(text->textString()), changed ? "LOBBY" : "HALL");
    EXPECT_EQ(text->height(), 0.5);
    text->close();

    auto* rotated = open<RotatedDimensionFacade>(db, d.rotated);
    Point3d p;
    EXPECT_EQ(rotated->firstExtensionPoint(&p)->x, 1.0);
    EXPECT_EQ(rotated->secondExtensionPoint(&p)->x, changed ? 5.0 : 4.0);
    EXPECT_NEAR(rotated->rotation(), changed ? 0.5 : 0.0, 1e-12);
    rotated->close();
    auto* ordinate = open<OrdinateDimensionFacade>(db, d.ordinate);
    // The dimension is built as an x ordinate and change() turns it into a y ordinate, so the flag
    // is expected to be set exactly when changed is 0. The feature point stays the same either
    // way.
    EXPECT_EQ(ordinate->isXOrdinate() != 0, changed == 0);
    EXPECT_EQ(ordinate->featurePoint(&p)->x, 10.0);
    ordinate->close();

    auto* viewport = open<ViewportFacade>(db, d.viewport);
    EXPECT_EQ(viewport->width(), 8.0);
    EXPECT_EQ(viewport->activeNumber(), -1) << "not shown: the drawing is tiled";
    EXPECT_EQ(viewport->lensLength(), changed ? 35.0 : 80.0);
    EXPECT_EQ(viewport->isGridOn(), 1);
    Point2d spacing;
    EXPECT_EQ(viewport->gridSpacing(&spacing)->y, 0.25);
    EXPECT_EQ(viewport->isFrontClipAtEye(), changed ? 0 : 1);
    viewport->close();

    auto* group = open<GroupFacade>(db, d.group);
    // Removing the second line leaves one member, and the first line keeps index 0.
    EXPECT_EQ(group->count(), changed ? 1 : 2);
    EXPECT_STREQ(group->description(), changed ? "back doors" : "front doors");
    DbObjectFacade* line = open_by_handle(db, d.first_line, 0);
    ASSERT_NE(line, nullptr);
    // Starts at -1, so that an indexOf that wrote nothing would not pass for position 0.
    int position = -1;
    EXPECT_EQ(group->indexOf(testing::id_of(line), &position), StatusOk);
    EXPECT_EQ(position, 0);
    line->close();
    group->close();

    auto* plans = open<DictionaryFacade>(db, d.dictionary);
    EXPECT_EQ(plans->numEntries(), 1);
    ObjectId entry;
    // After the rename the dictionary still has one entry, and the new name leads to the same
    // object as before, which shows that the key changed and no second entry was added.
    EXPECT_EQ(plans->getIdAt(changed ? "FLOORS" : testing::kAddOnEntryName, &entry), StatusOk);
    DbObjectFacade* levels = open_by_handle(db, d.entry, 0);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(entry, testing::id_of(levels));
    levels->close();
    plans->close();
  }

  // Sets the values that expectValues checks with changed 1. Each object is opened for writing and
  // closed before the next section, so that the save that follows finds none of them still open.
  void change(DatabaseFacade* db, const AddOnDrawing& d) {
    auto* definition = open<AttributeDefinitionFacade>(db, d.definition, 1);
    ASSERT_EQ(definition->setPrompt("Room number"), StatusOk);
    definition->close();
    auto* reference = open<BlockReferenceFacade>(db, d.reference, 1);
    ASSERT_EQ(reference->setPosition(Point3d(8, 7, 0)), StatusOk);
    DbObjectFacade* attribute = nullptr;
    ObjectId attribute_id;
    ASSERT_EQ(db->idFromHandle(&attribute_id, 0, d.attribute, 0), StatusOk);
    // The attribute is opened through the reference that owns it, and is closed before the
    // reference.
    ASSERT_EQ(reference->openAttribute(&attribute, attribute_id, 1, 0), StatusOk);
    ASSERT_EQ(static_cast<AttributeFacade*>(attribute)->setTextString("9"), StatusOk);
    attribute->close();
    reference->close();
    auto* array = open<BlockArrayReferenceFacade>(db, d.array, 1);
    ASSERT_EQ(array->setPrimaryCount(4), StatusOk);
    ASSERT_EQ(array->setSecondarySpacing(3.0), StatusOk);
    array->close();
    auto* text = open<TextFacade>(db, d.text, 1);
    ASSERT_EQ(text->setTextString("LOBBY"), StatusOk);
    text->close();
    auto* rotated = open<RotatedDimensionFacade>(db, d.rotated, 1);
    ASSERT_EQ(rotated->setSecondExtensionPoint(Point3d(5, 7, 0)), StatusOk);
    ASSERT_EQ(rotated->setRotation(0.5), StatusOk);
    rotated->close();
    auto* ordinate = open<OrdinateDimensionFacade>(db, d.ordinate, 1);
    ASSERT_EQ(ordinate->useYOrdinate(), StatusOk);
    ordinate->close();
    auto* viewport = open<ViewportFacade>(db, d.viewport, 1);
    ASSERT_EQ(viewport->setLensLength(35.0), StatusOk);
    ASSERT_EQ(viewport->frontClipAtEyeOff(), StatusOk);
    viewport->close();
    auto* group = open<GroupFacade>(db, d.group, 1);
    // The line is opened for reading just to learn its id in this database, and closed before the
    // group drops it. The line itself is not erased.
    DbObjectFacade* line = open_by_handle(db, d.second_line, 0);
    ASSERT_NE(line, nullptr);
    const ObjectId second = testing::id_of(line);
    line->close();
    ASSERT_EQ(group->remove(second), StatusOk);
    ASSERT_EQ(group->setDescription("back doors"), StatusOk);
    group->close();
    auto* plans = open<DictionaryFacade>(db, d.dictionary, 1);
    ASSERT_EQ(plans->rename(testing::kAddOnEntryName, "FLOORS"), StatusOk);
    plans->close();
  }

  std::vector<DatabaseFacade*> opened_;
};

}  // namespace

TEST_F(AddOnModuleTest, ADrawingBuiltThroughTheFacadesSurvivesSaveReopenChangeAndSaveAgain) {
  AddOnDrawing d;
  // An ASSERT inside a helper returns from the helper alone; the wrapper stops the test as well,
  // so that it does not go on with a half-built drawing.
  ASSERT_NO_FATAL_FAILURE(testing::build_add_on_drawing(db_, &d));
  expectValues(db_, d, 0);

  DatabaseFacade* first = saveAndReopen(db_, "built.trd");
  ASSERT_NO_FATAL_FAILURE(expectValues(first, d, 0));
  // The changes are made to the database that was read back, so the second save also covers
  // objects that came from a file.
  ASSERT_NO_FATAL_FAILURE(change(first, d));
  expectValues(first, d, 1);

  DatabaseFacade* second = saveAndReopen(first, "changed.trd");
  expectValues(second, d, 1);
  // Neither the two round trips nor the changes may have raised a report.
  EXPECT_EQ(takeReports().size(), 0u);
}

TEST_F(AddOnModuleTest, ADeepCloneOfTheReferencesIsWalkedPairByPairInKeyOrder) {
  AddOnDrawing d;
  ASSERT_NO_FATAL_FAILURE(testing::build_add_on_drawing(db_, &d));
  // The copy is made in a drawing read from a file, so the ids below are looked up there from the
  // handles.
  DatabaseFacade* db = saveAndReopen(db_, "built.trd");
  ObjectId reference, array, attribute;
  ASSERT_EQ(db->idFromHandle(&reference, 0, d.reference, 0), StatusOk);
  ASSERT_EQ(db->idFromHandle(&array, 0, d.array, 0), StatusOk);
  ASSERT_EQ(db->idFromHandle(&attribute, 0, d.attribute, 0), StatusOk);
  BlockRecordFacade* model = testing::open_block(db, kModelSpaceBlockName, 0);
  ASSERT_NE(model, nullptr);
  const ObjectId space = testing::id_of(model);
  model->close();

  IdMapFacade map(0);
  // The copies go into the model space of the same database, which is why the map's destination is
  // db itself.
  ASSERT_EQ(deep_clone_objects(db, {reference, array}, space, &map, 0), StatusOk);
  EXPECT_EQ(map.copyContext(), kCloneKindObjects);
  DatabaseFacade* destination = nullptr;
  EXPECT_EQ(map.destinationDatabase(&destination), StatusOk);
  EXPECT_EQ(destination, db);

  // Every pair in ascending key order; the two asked for are primary copies, the attribute and
  // the sequence end come along as copies of what the reference owns.
  IdMapIteratorFacade it(&map);
  std::vector<IdPair> pairs;
  for (it.start(); !it.done(); it.next()) {
    IdPair pair;
    ASSERT_EQ(it.getPair(&pair), 1);
    pairs.push_back(pair);
  }
  // At least four pairs: the reference, the array, the attribute and the sequence end. The exact
  // number is left open.
  ASSERT_GE(pairs.size(), 4u);
  std::set<ObjectId> keys;
  for (size_t i = 0; i < pairs.size(); ++i) {
    keys.insert(pairs[i].key);
    if (i > 0) {
      // Keys are ordered by the address of their entry. The addresses are compared as integers,
      // because ordering unrelated pointers directly has no specified result in C++.
      EXPECT_LE(reinterpret_cast<uintptr_t>(pairs[i - 1].key.entry()), reinterpret_cast<uintptr_t>(pairs[i].key.entry()));
    }
  }
  for (ObjectId source : {reference, array, attribute}) {
    ASSERT_TRUE(keys.count(source)) << "every copied object is in the map";
    // lookup reads the key from the pair and fills in the rest, so a new pair is used for each
    // source.
    IdPair probe;
    probe.key = source;
    ASSERT_EQ(map.lookup(&probe), 1);
    EXPECT_TRUE(probe.isCloned());
    // True for the reference and the array, which were passed to the clone call, and false for the
    // attribute, which came along with its owner.
    EXPECT_EQ(probe.isPrimary(), source != attribute);
    EXPECT_NE(probe.value, source);
  }

  // The copy of the reference holds the copy of the attribute and refers to the same block.
  IdPair probe;
  probe.key = reference;
  ASSERT_EQ(map.lookup(&probe), 1);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, probe.value, 0, 0), StatusOk);
  auto* copy = static_cast<BlockReferenceFacade*>(object);
  EXPECT_EQ(attributeTexts(copy), (std::vector<std::string>{"7"}));
  ObjectId block, copied_block;
  DbObjectFacade* source_object = nullptr;
  ASSERT_EQ(open_object(&source_object, reference, 0, 0), StatusOk);
  // Equal ids mean that the block definition was shared and not copied, unlike the attribute,
  // which has a copy of its own.
  EXPECT_EQ(*copy->blockRecordId(&copied_block), *static_cast<BlockReferenceFacade*>(source_object)->blockRecordId(&block));
  source_object->close();
  copy->close();
}

}  // namespace tracery
