// The contents of a new database: its tables with their fixed records, the three dictionaries,
// the first layer and text style as the current ones, the default multi-line style, the
// unchanged handle seed right after the set-up, the reduced set-up for reading a drawing file
// and the dimension-style helper.
#include "model/database/new_database_contents.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "model/values/colour_value.h"
#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/multi_line_style_facade.h"
#include "model/database/multi_line_style.h"
#include "model/objects/database_impl.h"
#include "model/objects/dictionary.h"
#include "model/objects/header_variables.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The fixture brings the object module up around each test and keeps every database the tests
// create in one list. Tests work on the impl pointer only, so the list is what gets the facades
// deleted.
class NewDatabaseContentsTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
  }
  // The steps run in the reverse order of SetUp: the databases go first, while the module is still
  // started, then the two shared states are reset, and only then does the module end. A test that
  // leaves through a failed ASSERT still passes through here.
  void TearDown() override {
    for (DatabaseFacade* database : databases_) delete_runtime_object(database);
    reset_database_impl_state();
    reset_persistent_object_state();
    module_end();
    TraceryTest::TearDown();
  }

  // A database set up with the flag (1: with the active viewport configuration).
  DatabaseImpl* newDatabase(int flag) {
    // The memory comes from object_new and the facade is built in place, so it is released through
    // delete_runtime_object in TearDown, not by a plain delete.
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    // Registered before any check runs, so the facade is deleted even when the set-up below fails.
    databases_.push_back(database);
    DatabaseImpl* impl = database->databaseImpl();
    EXPECT_NE(impl, nullptr);
    // ASSERT macros cannot be used in a function that returns a value, so a null impl is recorded
    // as a failure, the set-up is skipped and callers check the returned pointer themselves.
    if (impl) {
      EXPECT_EQ(impl->setUp(flag), StatusOk);
    }
    return impl;
  }

  // The table of a kind opened for read: its count, and the id at a position.
  struct TableView {
    // Stays -1 when no table could be reached, which differs from a real count of 0, so the check
    // for an empty table cannot pass by accident.
    int count = -1;
    // Room for three ids, so callers may ask for at most three positions.
    ObjectId ids[3];
  };
  // Opens the table, copies out what is asked for and closes it again, so the view holds plain
  // values that outlive the opening. The ids follow the order of the positions array, not the
  // order in the table. With n equal to 0 the positions are not read and may be null.
  static TableView viewTable(DatabaseImpl* db, int kind, const int* positions, int n) {
    TableView view;
    DbObjectFacade* opened = nullptr;
    EXPECT_EQ(db->getTable(kind, &opened, 0), StatusOk) << kind;
    TableImpl* table = table_impl_of(opened);
    EXPECT_NE(table, nullptr) << kind;
    if (!table) return view;
    view.count = table->count();
    for (int i = 0; i < n; ++i) EXPECT_EQ(table->getIdAt(positions[i], &view.ids[i]), StatusOk) << kind;
    EXPECT_EQ(opened->close(), StatusOk);
    return view;
  }

  // Gives a readable marker instead of a name when the object cannot be opened, is no table record
  // or has no name, so a failed comparison shows which of these happened.
  static std::string nameOf(ObjectId id) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) return "<no object>";
    std::string name = "<no record>";
    // The name is copied into the string while the object is still open, so the result does not
    // depend on the record after the close.
    if (TableRecordImpl* record = table_record_impl_of(object))
      name = record->storedName() ? record->storedName() : "<unnamed>";
    EXPECT_EQ(object->close(), StatusOk);
    return name;
  }

  std::vector<DatabaseFacade*> databases_;
};

TEST_F(NewDatabaseContentsTest, TablesHoldTheirFixedRecordsOnly) {
  // Expected record counts per table kind. Only the viewport configuration table depends on the
  // flag: 0 records without it, 1 with it.
  struct Case {
    int kind;
    int count_without_flag;
    int count_with_flag;
  } const cases[] = {
      {kBlockTableKind, 2, 2},          {kLayerTableKind, 1, 1},          {kTextStyleTableKind, 1, 1},
      {kFontFileTableKind, 0, 0},       {kLinetypeTableKind, 3, 3},       {kViewTableKind, 0, 0},
      {kCoordinateSystemTableKind, 0, 0}, {kViewportConfigTableKind, 0, 1}, {kAppNameTableKind, 1, 1},
      {kDimensionStyleTableKind, 0, 0}, {kViewportEntryTableKind, 0, 0},
  };
  // Each pass sets up a database of its own, and the first one still exists while the second is
  // checked.
  for (int flag = 0; flag < 2; ++flag) {
    DatabaseImpl* db = newDatabase(flag);
    ASSERT_NE(db, nullptr);
    for (const Case& c : cases) {
      EXPECT_EQ(viewTable(db, c.kind, nullptr, 0).count, flag ? c.count_with_flag : c.count_without_flag)
          << "kind " << c.kind << " flag " << flag;
    }
    const int block_positions[] = {kSheetSpaceIndex, kModelSpaceIndex};
    const TableView blocks = viewTable(db, kBlockTableKind, block_positions, 2);
    EXPECT_EQ(nameOf(blocks.ids[0]), kSpaceBlock1Name);
    EXPECT_EQ(nameOf(blocks.ids[1]), kSpaceBlock2Name);
    // Position 0 is the continuous linetype. With the two special ones these three names account
    // for the whole count of 3 expected above.
    const int linetype_positions[] = {kByBlockLinetypeIndex, kByLayerLinetypeIndex, 0};
    const TableView linetypes = viewTable(db, kLinetypeTableKind, linetype_positions, 3);
    EXPECT_EQ(nameOf(linetypes.ids[0]), kByBlockLinetypeName);
    EXPECT_EQ(nameOf(linetypes.ids[1]), kByLayerLinetypeName);
    EXPECT_EQ(nameOf(linetypes.ids[2]), kContinuousLinetypeName);
    const int first[] = {0};
    EXPECT_EQ(nameOf(viewTable(db, kLayerTableKind, first, 1).ids[0]), kFirstLayerName);
    EXPECT_EQ(nameOf(viewTable(db, kTextStyleTableKind, first, 1).ids[0]), kFirstTextStyleName);
    EXPECT_EQ(nameOf(viewTable(db, kAppNameTableKind, first, 1).ids[0]), kProgramAppName);
    // Without the flag this table is empty, so there is no position 0 to ask for.
    if (flag) {
      EXPECT_EQ(nameOf(viewTable(db, kViewportConfigTableKind, first, 1).ids[0]), kActiveViewportConfigName);
    }
  }
}

TEST_F(NewDatabaseContentsTest, FirstLayerAndTextStyleAreCurrentWithTheirSettings) {
  DatabaseImpl* db = newDatabase(1);
  ASSERT_NE(db, nullptr);
  const HeaderVariables* header = db->headerVariables();
  const int positions[] = {kByBlockLinetypeIndex, kByLayerLinetypeIndex, 0};
  const TableView linetypes = viewTable(db, kLinetypeTableKind, positions, 3);
  const int first[] = {0};
  const ObjectId layer_id = viewTable(db, kLayerTableKind, first, 1).ids[0];
  const ObjectId style_id = viewTable(db, kTextStyleTableKind, first, 1).ids[0];

  ObjectId current;
  header->currentLayerId(&current);
  EXPECT_EQ(current, layer_id);
  header->currentTextStyleId(&current);
  EXPECT_EQ(current, style_id);
  // New entities take their layer's linetype, and the first layer's is solid.
  header->currentLinetypeId(&current);
  // Index 1 is the by-layer linetype, following the order of the positions array above, while
  // index 2 is the continuous one that the layer itself must hold.
  EXPECT_EQ(current, linetypes.ids[1]);

  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, layer_id, 0, 0), StatusOk);
  auto* layer = dynamic_cast<LayerRecordImpl*>(table_record_impl_of(object));
  // The cast gives null for a record of another type as well, so this also proves that the layer
  // table holds a layer record.
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->linetypeId, linetypes.ids[2]);
  EXPECT_EQ(layer->colour.colourIndex(), 7);
  EXPECT_EQ(layer->colour.holdsObject(), 0);
  EXPECT_EQ(object->close(), StatusOk);

  ASSERT_EQ(open_object(&object, style_id, 0, 0), StatusOk);
  auto* style = dynamic_cast<TextStyleRecordImpl*>(table_record_impl_of(object));
  ASSERT_NE(style, nullptr);
  // Compared with the header's text height rather than a fixed number, so the two settings must
  // agree whatever the default is.
  EXPECT_EQ(style->lastHeight, header->textHeight());
  EXPECT_EQ(style->widthFactor, 1.0);
  ASSERT_NE(style->fontFileName, nullptr);
  EXPECT_STREQ(style->fontFileName, kFirstTextStyleFontFile);
  EXPECT_EQ(object->close(), StatusOk);

  ASSERT_EQ(open_object(&object, linetypes.ids[2], 0, 0), StatusOk);
  auto* continuous = dynamic_cast<LinetypeRecordImpl*>(table_record_impl_of(object));
  ASSERT_NE(continuous, nullptr);
  ASSERT_NE(continuous->comments, nullptr);
  EXPECT_STREQ(continuous->comments, kContinuousLinetypeDescription);
  EXPECT_EQ(continuous->alignment, 65);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(NewDatabaseContentsTest, DictionariesHangOffTheMainDictionary) {
  DatabaseImpl* db = newDatabase(0);
  ASSERT_NE(db, nullptr);
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(db->mainDictionary(&opened, 0), StatusOk);
  auto* main = dynamic_cast<DictionaryFacade*>(opened);
  ASSERT_NE(main, nullptr);
  ObjectId main_id;
  main->objectId(&main_id);
  // The two entries are exactly the ones in the case table below; a further dictionary needs both
  // places changed.
  EXPECT_EQ(main->numEntries(), 2);
  struct Case {
    const char* entry;
    int kind;
  } const cases[] = {
      {kGroupDictionaryEntryName, kGroupDictionaryKind},
      {kMultiLineStyleDictionaryEntryName, kMultiLineStyleDictionaryKind},
  };
  for (const Case& c : cases) {
    ObjectId held;
    EXPECT_EQ(main->getIdAt(c.entry, &held), StatusOk) << c.entry;
    // Checked separately because two null ids could otherwise satisfy the comparison with the
    // database's own id.
    EXPECT_FALSE(held.isNull()) << c.entry;
    EXPECT_EQ(held, db->tableId(c.kind)) << c.entry;
    DbObjectFacade* dictionary = nullptr;
    ASSERT_EQ(db->getTable(c.kind, &dictionary, 0), StatusOk) << c.entry;
    ObjectId owner;
    // Ownership is checked from the child's side too: being listed in the main dictionary does not
    // by itself show that the owner id was set.
    EXPECT_EQ(*dictionary->ownerId(&owner), main_id) << c.entry;
    EXPECT_EQ(dictionary->close(), StatusOk);
  }
  EXPECT_EQ(main->close(), StatusOk);
}

TEST_F(NewDatabaseContentsTest, CurrentMultiLineStyleIsTheDefaultWithTwoElements) {
  DatabaseImpl* db = newDatabase(0);
  ASSERT_NE(db, nullptr);
  const int by_layer[] = {kByLayerLinetypeIndex};
  const ObjectId by_layer_id = viewTable(db, kLinetypeTableKind, by_layer, 1).ids[0];

  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(db->multiLineStyleDictionary(&opened, 0), StatusOk);
  auto* styles = dynamic_cast<DictionaryFacade*>(opened);
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(styles->numEntries(), 1);
  // The id is kept after the dictionary is closed and serves both for the comparison with the
  // header and for opening the style.
  ObjectId style_id;
  EXPECT_EQ(styles->getIdAt(kDefaultMultiLineStyleName, &style_id), StatusOk);
  EXPECT_EQ(styles->close(), StatusOk);

  ObjectId current;
  db->headerVariables()->currentMultiLineStyleId(&current);
  EXPECT_EQ(current, style_id);

  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, style_id, 0, 0), StatusOk);
  auto* style = dynamic_cast<MultiLineStyleFacade*>(object);
  ASSERT_NE(style, nullptr);
  EXPECT_STREQ(style->styleImpl()->name(), kDefaultMultiLineStyleName);
  ASSERT_EQ(style->elementCount(), 2);
  // Expected offsets by element index: element 0 lies at 0.5 and element 1 at -0.5, so swapping
  // the elements fails the test. Both values are exact in binary, which allows the plain equality
  // check.
  const double offsets[] = {0.5, -0.5};
  for (int i = 0; i < 2; ++i) {
    // The starting values differ from the expected ones, so an output that getElementById leaves
    // unwritten is noticed.
    double offset = 0;
    int16_t colour = 0;
    ObjectId linetype;
    ASSERT_EQ(style->getElementById(i, &offset, &colour, &linetype), StatusOk);
    EXPECT_EQ(offset, offsets[i]);
    EXPECT_EQ(colour, 256);
    EXPECT_EQ(linetype, by_layer_id);
  }
  EXPECT_EQ(style->styleImpl()->startAngle(), kDefaultCapAngle);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(NewDatabaseContentsTest, HandlesAreUnchangedRightAfterSetUpOnly) {
  DatabaseImpl* db = newDatabase(1);
  ASSERT_NE(db, nullptr);
  // This has to be asked before anything is added, since the single object added below is enough
  // to turn the answer from 1 to 0.
  EXPECT_EQ(db->handlesUnchanged(), 1);
  ObjectId id;
  DbObjectFacade* object = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
  ASSERT_EQ(db->addObject(&id, object), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(db->handlesUnchanged(), 0);
}

TEST_F(NewDatabaseContentsTest, SetUpForReadingMakesOnlyTheTablesFilesDoNotCarry) {
  // Built by hand because newDatabase would run the full set-up, and this test needs a database
  // that has only had the reduced one.
  auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
  databases_.push_back(database);
  DatabaseImpl* db = database->databaseImpl();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->setUpForReading(), StatusOk);
  // Kinds are numbered from 1 and the last one is included, so the loop covers dictionaries as
  // well as tables.
  for (int kind = 1; kind <= kDatabaseIdKinds; ++kind) {
    const bool made = kind == kFontFileTableKind || kind == kViewportEntryTableKind;
    // For a kind that is not made the id must be null. The font file and viewport entry tables
    // must have one, and the view below shows that they are empty.
    EXPECT_EQ(db->tableId(kind).isNull(), !made) << kind;
    if (made) {
      EXPECT_EQ(viewTable(db, kind, nullptr, 0).count, 0) << kind;
    }
  }
  // A database that has its handle table already is not set up again.
  EXPECT_EQ(db->setUpForReading(), StatusOk);
  // The repeated call still returns StatusOk, so the one assertion report is the only sign that it
  // was turned down.
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(NewDatabaseContentsTest, DefaultDimensionStyleGoesUnderIndexZero) {
  DatabaseImpl* db = newDatabase(0);
  ASSERT_NE(db, nullptr);
  // The full set-up leaves the dimension style table empty, so the count of 1 and the record at
  // position 0 both come from this call.
  ASSERT_EQ(db->addDefaultDimensionStyle(), StatusOk);
  const int first[] = {0};
  const TableView styles = viewTable(db, kDimensionStyleTableKind, first, 1);
  EXPECT_EQ(styles.count, 1);
  EXPECT_EQ(nameOf(styles.ids[0]), kDefaultDimensionStyleName);
}

}  // namespace
}  // namespace tracery
