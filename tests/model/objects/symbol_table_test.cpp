/*
 * Runs the named-record tables through a live database: adding, finding, storing at an index,
 * renaming, erasing and dropping records. The fixture builds a table that stays open for the
 * length of a test, and its helpers add a record, then close or delete it according to whether the
 * table took it. The tests then compare what the table answers by name, by position and by id,
 * since the name index has to agree with the record array after every change. Undo is switched on
 * in the database, and the tables differ in their duplicate rule and in having fixed records.
 */
#include "model/objects/symbol_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::RecordFacade;

// Keeps the caller's pointer and does not copy the text, so the characters must outlive the
// object. A null pointer is accepted and stands for a source that yields no text.
class NameText : public TextSource {
 public:
  explicit NameText(const char* text) : text_(text) {}
  const char* text() const override { return text_; }

 private:
  const char* text_;
};

// Tables come back from newTable() open, and a test closes its table itself. Records do not stay
// open: add(), storeFixed() and erase() each finish with the record they handled.
class SymbolTableTest : public testing::DatabaseTest {
 protected:
  SymbolTableTest() : DatabaseTest({.undo = true, .keepInMemory = true}) {}

  // A table of the facade class in the database, open for write; block and linetype tables
  // get their two fixed records.
  template <class F>
  F* newTable() {
    // The storage comes from interface_alloc and the object is built in place, so it is disposed
    // of through close() or deleteObject(), not with a plain delete.
    auto* table = new (interface_alloc(sizeof(F))) F;
    EXPECT_NE(table->heldImpl(), nullptr);
    ObjectId id;
    // The table must enter the database before it receives records; outside one, add() answers
    // StatusNoDatabase.
    EXPECT_EQ(db_->addObject(&id, table), StatusOk);
    const int kind = table->tableImpl()->kind();
    // The fixed records go in by setAt() under their own index constants. They do not use up
    // ordinary positions: a fresh block table has count() 2, yet its first added record gets index
    // 0.
    if (kind == kTableKindBlock) {
      EXPECT_EQ(storeFixed(table, kModelSpaceIndex, "*MODEL_SPACE"), StatusOk);
      EXPECT_EQ(storeFixed(table, kSheetSpaceIndex, "*PAPER_SPACE"), StatusOk);
    } else if (kind == kTableKindLinetype) {
      EXPECT_EQ(storeFixed(table, kByBlockLinetypeIndex, kByBlockLinetypeName), StatusOk);
      EXPECT_EQ(storeFixed(table, kByLayerLinetypeIndex, kByLayerLinetypeName), StatusOk);
    }
    return table;
  }
  Status storeFixed(TableFacade* table, int index, const char* name) {
    // The status is handed back unchecked, because one test expects a refusal here. The record is
    // disposed of in either case, so the caller has nothing to clean up.
    auto* record = newRecord(name);
    ObjectId id;
    const Status status = table->tableImpl()->setAt(index, &id, record);
    finishRecord(record, status);
    return status;
  }
  static RecordFacade<TableRecordImpl>* newRecord(const char* name) {
    auto* record = new (interface_alloc(sizeof(RecordFacade<TableRecordImpl>))) RecordFacade<TableRecordImpl>;
    // A null name leaves the record without a storeName() call, while an empty string is stored
    // like any other name.
    if (name) {
      EXPECT_EQ(record->impl()->storeName(name), StatusOk);
    }
    return record;
  }
  // Closes a record the table took, deletes one it refused (which has no id).
  static void finishRecord(DbObjectFacade* record, Status status) {
    ObjectId id;
    // The id decides ownership along with the status. A record that has an id is known to a
    // database and may only be closed, even if the table reported an error; without an id, nothing
    // else holds it and it is deleted here.
    record->objectId(&id);
    if (status == StatusOk || !id.isNull())
      EXPECT_EQ(record->close(), StatusOk);
    else
      record->deleteObject(1);
  }
  // Adds a record of that name: the status, and the id in *out.
  static Status add(TableFacade* table, const char* name, ObjectId* out = nullptr) {
    auto* record = newRecord(name);
    ObjectId id;
    // The new id is written by the table's add(). After a refusal it stays null, and *out is
    // overwritten with that null, so a caller's earlier value does not survive.
    const Status status = table->add(&id, record);
    finishRecord(record, status);
    if (out) *out = id;
    return status;
  }
  static void erase(ObjectId id, int flag = 1) {
    DbObjectFacade* record = nullptr;
    // Flag 0 undoes an erasure, so this open also has to succeed on a record that is already
    // erased. The ASSERT macros leave only this helper: after a failure the calling test carries
    // on.
    ASSERT_EQ(open_object(&record, id, 1, 1), StatusOk);
    ASSERT_EQ(record->erase(flag), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
  }
  // Drops the status and relies on the id being null when nothing was found, so results can be
  // compared with kNullId directly. Tests that care about the reason call getIdByName()
  // themselves.
  static ObjectId lookUp(TableFacade* table, const char* name, int include_erased) {
    ObjectId id;
    table->getIdByName(name, &id, include_erased);
    return id;
  }

};

// ---- Duplicate names ---------------------------------------------------------------------

struct DuplicateCase {
  // Label for the trace output only; the table itself comes from make.
  const char* table;
  std::function<TableFacade*(SymbolTableTest*)> make;
  const char* first;
  const char* second;
  // Status of the second add. The first one has to succeed in every row.
  Status expected;
};

// newTable() is protected, so it can be called only from a derived class and through a pointer of
// that class. This class provides that access and wraps each table type in a function of one
// common signature for the case list.
class DuplicateNameTest : public SymbolTableTest {
 public:
  template <class F>
  static std::function<TableFacade*(SymbolTableTest*)> maker() {
    // The downcast is valid because the one caller passes its own this, which is a
    // DuplicateNameTest.
    return [](SymbolTableTest* test) -> TableFacade* { return static_cast<DuplicateNameTest*>(test)->newTable<F>(); };
  }
};

TEST_F(DuplicateNameTest, EachTableKindAppliesItsOwnDuplicateRule) {
  // Repeats are refused regardless of case in the ordinary named tables. They are accepted for
  // empty layer names, for the block name *U, and in the viewport configuration, font file and
  // viewport entity tables.
  const DuplicateCase cases[] = {
      {"layer", maker<LayerTableFacade>(), "WALLS", "walls", StatusRecordNameTaken},
      {"layer, empty names", maker<LayerTableFacade>(), "", "", StatusOk},
      {"text style", maker<TextStyleTableFacade>(), "NOTES", "Notes", StatusRecordNameTaken},
      {"view", maker<ViewTableFacade>(), "FRONT", "FRONT", StatusRecordNameTaken},
      {"coordinate system", maker<CoordinateSystemTableFacade>(), "WORK", "WORK", StatusRecordNameTaken},
      {"application name", maker<AppNameTableFacade>(), "APP", "app", StatusRecordNameTaken},
      {"dimension style", maker<DimensionStyleTableFacade>(), "STD", "STD", StatusRecordNameTaken},
      {"linetype", maker<LinetypeTableFacade>(), "DASHED", "dashed", StatusRecordNameTaken},
      {"block", maker<BlockTableFacade>(), "DOOR", "door", StatusRecordNameTaken},
      {"block, anonymous", maker<BlockTableFacade>(), "*U", "*U", StatusOk},
      {"viewport configuration", maker<ViewportConfigTableFacade>(), "ACTIVE", "ACTIVE", StatusOk},
      {"font file", maker<FontFileTableFacade>(), "TXT", "TXT", StatusOk},
      {"viewport entity", maker<ViewportEntityTableFacade>(), "E", "E", StatusOk},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.table);
    TableFacade* table = c.make(this);
    // Both counts are needed because they differ for tables with fixed records. For blocks,
    // count() starts at 2 and storedCount() at 0: after DOOR is taken and door refused, count() is
    // 3 and DOOR stands at index 0.
    const int before = table->tableImpl()->count();
    const int stored_before = table->tableImpl()->storedCount();
    ObjectId first;
    ASSERT_EQ(add(table, c.first, &first), StatusOk);
    ObjectId second;
    EXPECT_EQ(add(table, c.second, &second), c.expected);
    EXPECT_EQ(table->tableImpl()->count(), before + (c.expected == StatusOk ? 2 : 1));
    if (c.expected != StatusOk) {
      EXPECT_TRUE(second.isNull());
      // Starts at a value that is no stored position, so the check below cannot pass unless
      // indexOf() wrote the result.
      int index = -1;
      EXPECT_EQ(table->tableImpl()->indexOf(first, &index), StatusOk);
      EXPECT_EQ(index, stored_before);
    }
    EXPECT_EQ(table->close(), StatusOk);
  }
}

// The names are taken although no ordinary record carries them: the duplicate check has to
// consider the fixed records too.
TEST_F(SymbolTableTest, LinetypeTableRefusesTheFixedLinetypeNames) {
  auto* table = newTable<LinetypeTableFacade>();
  for (const char* name : {kByBlockLinetypeName, kByLayerLinetypeName}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(add(table, name), StatusRecordNameTaken);
  }
  // Zero shows two things: the fixed records are not counted as stored, and the two refused ones
  // left nothing behind.
  EXPECT_EQ(table->tableImpl()->storedCount(), 0);
  // The fixed records are found by name all the same.
  ObjectId fixed;
  ASSERT_EQ(table->tableImpl()->getIdAt(kByLayerLinetypeIndex, &fixed), StatusOk);
  EXPECT_EQ(lookUp(table, kByLayerLinetypeName, 0), fixed);
  EXPECT_EQ(table->close(), StatusOk);
}

// ---- Look-ups ------------------------------------------------------------------------------

TEST_F(SymbolTableTest, LookUpIgnoresCaseAndReportsNullAndUnknownNames) {
  auto* table = newTable<LayerTableFacade>();
  ObjectId walls;
  ASSERT_EQ(add(table, "WALLS", &walls), StatusOk);
  ASSERT_EQ(add(table, "DOORS"), StatusOk);
  ObjectId id;
  EXPECT_EQ(table->getIdByName("walls", &id, 0), StatusOk);
  EXPECT_EQ(id, walls);
  // The cast selects the overload for character pointers; a bare nullptr would fit the TextSource
  // overload as well. As id still holds walls from the look-up before, the null check proves that
  // a failure clears it.
  EXPECT_EQ(table->getIdByName(static_cast<const char*>(nullptr), &id, 0), StatusNullArgument);
  EXPECT_TRUE(id.isNull());
  EXPECT_EQ(table->getIdByName("WINDOWS", &id, 0), StatusKeyNotFound);
  EXPECT_TRUE(id.isNull());

  const NameText named("Walls");
  // A source without text is a different case from a null name: getIdByName() and getRecord()
  // answer StatusOutOfMemory for it, and has() simply answers 0.
  const NameText empty(nullptr);
  EXPECT_EQ(table->getIdByName(&named, &id, 0), StatusOk);
  EXPECT_EQ(id, walls);
  // The letters at both ends of the alphabet, in short names and in one of the longest.
  const std::string long_name = "ZONE_" + std::string(240, 'A') + "_AZ";
  ObjectId zone, azure, longer;
  ASSERT_EQ(add(table, "ZAZ", &zone), StatusOk);
  ASSERT_EQ(add(table, "AZURE", &azure), StatusOk);
  ASSERT_EQ(add(table, long_name.c_str(), &longer), StatusOk);
  // A and Z are the edges of the range that case folding must cover, so an off-by-one there would
  // show in these names.
  const struct {
    const char* typed;
    ObjectId expected;
  } cases[] = {{"zaz", zone}, {"zAz", zone}, {"azure", azure}, {"AzUrE", azure}};
  for (const auto& c : cases) {
    EXPECT_EQ(table->getIdByName(c.typed, &id, 0), StatusOk) << c.typed;
    EXPECT_EQ(id, c.expected) << c.typed;
  }
  // The long name has 5 + 240 + 3 = 248 characters, and folding has to reach the AZ at its very
  // end.
  std::string typed_long = long_name;
  // The conversion to unsigned char is required: std::tolower is undefined for negative values
  // other than EOF, and plain char may be signed.
  for (char& ch : typed_long) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(table->getIdByName(typed_long.c_str(), &id, 0), StatusOk);
  EXPECT_EQ(id, longer);
  // ZAZ is a prefix of this name, so a comparison that stopped at the shorter length would wrongly
  // match.
  EXPECT_EQ(table->getIdByName("zaz_", &id, 0), StatusKeyNotFound);
  EXPECT_EQ(table->getIdByName(&empty, &id, 0), StatusOutOfMemory);
  EXPECT_NE(table->has(&named), 0);
  EXPECT_EQ(table->has(&empty), 0);
  DbObjectFacade* record = reinterpret_cast<DbObjectFacade*>(&id);  // must be replaced by null
  EXPECT_EQ(table->getRecord(&empty, 0, &record, 0), StatusOutOfMemory);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(SymbolTableTest, LiveRecordWinsOverAnErasedOneOfTheSameName) {
  auto* table = newTable<LayerTableFacade>();
  ObjectId first;
  ASSERT_EQ(add(table, "X", &first), StatusOk);
  erase(first);
  EXPECT_EQ(table->has("X"), 0);
  // The same erased record is invisible or found depending only on the last argument.
  EXPECT_EQ(lookUp(table, "X", 0), kNullId);
  EXPECT_EQ(lookUp(table, "X", 1), first);
  // The duplicate check ignores erased records.
  ObjectId second;
  ASSERT_EQ(add(table, "x", &second), StatusOk);
  EXPECT_EQ(lookUp(table, "X", 0), second);
  EXPECT_EQ(lookUp(table, "X", 1), first);  // the lowest position of that name
  EXPECT_NE(table->has("X"), 0);

  DbObjectFacade* record = nullptr;
  ASSERT_EQ(table->getRecord("X", 0, &record, 0), StatusOk);
  EXPECT_EQ(*record->objectId(&second), second);
  EXPECT_EQ(record->close(), StatusOk);

  erase(second);
  // With both records erased, only a request that includes erased ones succeeds, and it yields the
  // first record added. The failed call must also clear the pointer left from the earlier open.
  EXPECT_EQ(table->getRecord("X", 0, &record, 0), StatusKeyNotFound);
  EXPECT_EQ(record, nullptr);
  ASSERT_EQ(table->getRecord("X", 0, &record, 1), StatusOk);
  ObjectId opened;
  EXPECT_EQ(*record->objectId(&opened), first);
  EXPECT_EQ(record->close(), StatusOk);
  EXPECT_EQ(table->close(), StatusOk);
}

// Among equal names the index keeps the order in which the records were added, whether it was
// built from the record array or maintained while records were added (past the size at which
// its recent entries are merged into the sorted run).
TEST_F(SymbolTableTest, EqualNamesAreFoundInTheOrderTheyWereAdded) {
  struct Case {
    const char* what;
    bool look_up_first;
    int records;
  } cases[] = {{"index built from the table", false, 90}, {"index maintained while adding", true, 1300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This table type accepts equal names; a layer table would refuse the second ACTIVE.
    auto* table = newTable<ViewportConfigTableFacade>();
    // The look-up forces the index into being while the table holds only SEED, so the additions
    // below have to maintain it. Without it, the first look-up comes after all records are in and
    // builds the index from the array.
    if (c.look_up_first) {
      ASSERT_EQ(add(table, "SEED"), StatusOk);
      EXPECT_EQ(lookUp(table, "ACTIVE", 1), kNullId);
    }
    std::vector<ObjectId> equal;
    for (int i = 0; i < c.records; ++i) {
      // The number falls as i grows, so names arrive in descending order within each letter. With
      // 90 records, i = 1 gives Z00089 and i = 2 gives A00088; the A names sort before ACTIVE and
      // the Z names after it.
      char name[16];
      // Names on both sides of the shared one, so that sorting moves the equal names about.
      std::snprintf(name, sizeof name, i % 2 ? "Z%05d" : "A%05d", c.records - i);
      ObjectId id;
      ASSERT_EQ(add(table, i % 3 == 0 ? "ACTIVE" : name, &id), StatusOk);
      // Every third record is ACTIVE: 30 of 90 in the first case, 434 of 1300 in the second.
      if (i % 3 == 0) equal.push_back(id);
    }
    // Erasing the records one by one exposes the order. Each erasure makes the next one added the
    // first live match, while a look-up that includes erased records keeps returning equal[0].
    for (size_t k = 0; k < equal.size(); ++k) {
      ASSERT_EQ(lookUp(table, "ACTIVE", 0), equal[k]) << "record " << k;
      ASSERT_EQ(lookUp(table, "ACTIVE", 1), equal[0]);
      erase(equal[k]);
    }
    EXPECT_EQ(lookUp(table, "ACTIVE", 0), kNullId);
    EXPECT_EQ(table->close(), StatusOk);
  }
}

// The index remembers where the last names it was asked for stand; every addition and removal
// moves entries about, and the answers follow.
TEST_F(SymbolTableTest, RepeatedLookUpsFollowAdditionsAndErasures) {
  auto* table = newTable<LayerTableFacade>();
  ObjectId m, p;
  ASSERT_EQ(add(table, "M", &m), StatusOk);
  ASSERT_EQ(add(table, "P", &p), StatusOk);
  // The second round repeats the same questions, so its answers may come from remembered places. N
  // is asked as well, to cover a remembered miss.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(lookUp(table, "M", 0), m);
    EXPECT_EQ(lookUp(table, "P", 0), p);
    EXPECT_EQ(lookUp(table, "N", 0), kNullId);
  }
  // Names sorting before both shift their positions.
  std::vector<ObjectId> before;
  // In name order M moves from place 0 to 3 and P from 1 to 4, one step per addition. A place
  // remembered from the previous pass would therefore point at the wrong record.
  for (const char* name : {"A", "B", "C"}) {
    ObjectId id;
    ASSERT_EQ(add(table, name, &id), StatusOk);
    before.push_back(id);
    EXPECT_EQ(lookUp(table, "M", 0), m);
    EXPECT_EQ(lookUp(table, "P", 0), p);
  }
  // A name asked for while missing is found once added.
  ObjectId n;
  // N falls between M and P, so it turns the earlier miss into a hit and shifts P but not M.
  ASSERT_EQ(add(table, "N", &n), StatusOk);
  EXPECT_EQ(lookUp(table, "N", 0), n);
  EXPECT_EQ(lookUp(table, "M", 0), m);
  // An erased record is passed over at once, and found again with erased records included.
  erase(m);
  EXPECT_EQ(lookUp(table, "M", 0), kNullId);
  EXPECT_EQ(lookUp(table, "M", 1), m);
  EXPECT_EQ(lookUp(table, "A", 0), before[0]);
  EXPECT_EQ(lookUp(table, "P", 0), p);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(SymbolTableTest, RenamedRecordIsFoundUnderItsNewName) {
  auto* table = newTable<LayerTableFacade>();
  // Built by hand instead of through the helpers, because the test needs setName() of the layer
  // record and needs the record still open after the table has taken it.
  auto* layer = new (interface_alloc(sizeof(RecordFacade<LayerRecordImpl>))) RecordFacade<LayerRecordImpl>;
  ASSERT_EQ(layer->impl()->storeName("OLD"), StatusOk);
  ASSERT_EQ(add(table, "0"), StatusOk);  // index 0 belongs to the layer of that fixed name
  ObjectId id;
  ASSERT_EQ(table->add(&id, layer), StatusOk);
  EXPECT_EQ(lookUp(table, "OLD", 0), id);  // builds the index
  ASSERT_EQ(table->close(), StatusOk);
  // The table is already closed here, so the index built above must follow the rename without any
  // call on the table.
  ASSERT_EQ(layer->impl()->setName("NEW"), StatusOk);
  ASSERT_EQ(layer->close(), StatusOk);

  // Reopened before reading, since access to a closed table leaves a report.
  ASSERT_EQ(table->persistentImpl()->open(0, 0, 0), StatusOk);
  EXPECT_EQ(lookUp(table, "NEW", 0), id);
  EXPECT_EQ(lookUp(table, "OLD", 0), kNullId);
  EXPECT_EQ(table->close(), StatusOk);
}

// ---- Positions and fixed records ---------------------------------------------------------

TEST_F(SymbolTableTest, BlockTableAnswersItsFixedRecordsFirst) {
  auto* table = newTable<BlockTableFacade>();
  TableImpl* impl = table->tableImpl();
  // Only the two fixed records are present. They count here but occupy no ordinary position, which
  // is why index 0 is out of range below while the two index constants work.
  EXPECT_EQ(impl->count(), 2);
  ObjectId model, sheet, id;
  ASSERT_EQ(impl->getIdAt(kModelSpaceIndex, &model), StatusOk);
  ASSERT_EQ(impl->getIdAt(kSheetSpaceIndex, &sheet), StatusOk);
  EXPECT_FALSE(model.isNull());
  EXPECT_FALSE(sheet == model);
  EXPECT_EQ(impl->getIdAt(impl->count(), &id), StatusValueOutOfRange);
  EXPECT_EQ(impl->getIdAt(0, &id), StatusValueOutOfRange);
  int index = 0;
  EXPECT_EQ(impl->indexOf(sheet, &index), StatusOk);
  EXPECT_EQ(index, kSheetSpaceIndex);
  // Found by the linear look-up of block names.
  EXPECT_EQ(lookUp(table, "*model_space", 0), model);

  ObjectId door;
  ASSERT_EQ(add(table, "DOOR", &door), StatusOk);
  EXPECT_EQ(impl->count(), 3);
  // Stored positions start at 0 whatever count() says: with a count of 3, DOOR is at 0 and not at
  // 2.
  EXPECT_EQ(impl->indexOf(door, &index), StatusOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(impl->indexOf(kNullId, &index), StatusNotInTable);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(SymbolTableTest, FixedRecordThatTheDatabaseHoldsOtherwiseIsRefused) {
  // Static storage lets the hook lambdas use these without capturing anything. It also outlives
  // the test body, so both are reset before use in case the test runs again in the same process.
  static std::map<int, ObjectId> registered;
  static int registrations;
  registered.clear();
  registrations = 0;
  // Subscripting the map inserts a default id for an unknown index, which serves as the answer
  // that the database holds no such record.
  g_table_hooks.registered_fixed_record = [](DatabaseFacade*, int, int index) { return registered[index]; };
  g_table_hooks.register_fixed_record = [](DatabaseFacade*, int, int index, ObjectId id) {
    registered[index] = id;
    ++registrations;
  };
  // The hooks must be in place before this call, because the two stores inside newTable() are the
  // first two registrations counted.
  auto* table = newTable<BlockTableFacade>();  // stores both fixed records
  EXPECT_EQ(registrations, 2);
  ObjectId sheet;
  ASSERT_EQ(table->tableImpl()->getIdAt(kSheetSpaceIndex, &sheet), StatusOk);
  EXPECT_EQ(registered[kSheetSpaceIndex], sheet);
  // Another sheet-space record while the database holds the first one.
  EXPECT_EQ(storeFixed(table, kSheetSpaceIndex, "*PAPER_SPACE"), StatusInvalidInput);
  // A refused store must not reach the registering hook, so both the counter and the registered id
  // stay as they were.
  EXPECT_EQ(registrations, 2);
  EXPECT_EQ(registered[kSheetSpaceIndex], sheet);
  // Once the database holds none, the store registers the new record.
  registered.erase(kSheetSpaceIndex);
  EXPECT_EQ(storeFixed(table, kSheetSpaceIndex, "*PAPER_SPACE"), StatusOk);
  EXPECT_EQ(registrations, 3);
  // Read again because the store put a different record, with a new id, at this index.
  ASSERT_EQ(table->tableImpl()->getIdAt(kSheetSpaceIndex, &sheet), StatusOk);
  EXPECT_EQ(registered[kSheetSpaceIndex], sheet);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(SymbolTableTest, StoringAtAnIndexAppendsReplacesOrRefuses) {
  auto* table = newTable<LayerTableFacade>();
  TableImpl* impl = table->tableImpl();
  ObjectId a, b;
  ASSERT_EQ(add(table, "A", &a), StatusOk);
  ASSERT_EQ(add(table, "B", &b), StatusOk);
  EXPECT_EQ(lookUp(table, "A", 0), a);  // the index is built and must follow the stores

  // The rows run in order on one table and build on each other. It starts as A, B; C is appended
  // at 2, NEW replaces A at 0, new is refused at 1 because 0 holds that name, and the last row
  // replaces NEW by another NEW. The end state is NEW, B, C.
  struct Case {
    int index;
    const char* name;
    Status expected;
  } cases[] = {
      {3, "PAST", StatusValueOutOfRange},  // count + 1
      {-1, "BELOW", StatusValueOutOfRange},
      {2, "C", StatusOk},  // count: appended
      {0, "NEW", StatusOk},
      {1, "new", StatusRecordNameTaken},  // held at another index
      {0, "NEW", StatusOk},               // the same name where it is held is no duplicate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* record = newRecord(c.name);
    ObjectId id;
    const Status status = impl->setAt(c.index, &id, record);
    EXPECT_EQ(status, c.expected);
    finishRecord(record, status);
    // After a refusal there is no new record to find, and for the indexes 3 and -1 there is no
    // position to read either.
    if (status != StatusOk) continue;
    ObjectId at;
    ASSERT_EQ(impl->getIdAt(c.index, &at), StatusOk);
    EXPECT_EQ(at, id);
    EXPECT_EQ(lookUp(table, c.name, 0), id);
  }
  EXPECT_EQ(impl->count(), 3);
  EXPECT_EQ(lookUp(table, "A", 0), kNullId);  // replaced at index 0
  EXPECT_EQ(lookUp(table, "B", 0), b);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(SymbolTableTest, TablesAreNeverErased) {
  auto* table = newTable<AppNameTableFacade>();
  // The refusal has to leave the table unerased and still open, so the ordinary close below
  // succeeds.
  EXPECT_EQ(table->erase(1), StatusTableNotErasable);
  EXPECT_EQ(table->isErased(), 0);
  EXPECT_EQ(table->close(), StatusOk);
}

TEST_F(SymbolTableTest, AddingRequiresATableInADatabase) {
  // Not made by newTable(), which would put the table into the database.
  auto* table = new (interface_alloc(sizeof(LayerTableFacade))) LayerTableFacade;
  EXPECT_EQ(add(table, "A"), StatusNoDatabase);
  auto* record = newRecord("B");
  // Called on the table directly, so finishRecord() does not run and the refused record has to be
  // deleted by the test. The table belongs to no database either and is deleted the same way.
  EXPECT_EQ(table->tableImpl()->addExisting(record), StatusNoDatabase);
  record->deleteObject(1);
  table->deleteObject(1);
}

TEST_F(SymbolTableTest, ClosedTableReportsTheOpenCheckAndStillAnswers) {
  auto* table = newTable<LayerTableFacade>();
  ObjectId a;
  ASSERT_EQ(add(table, "A", &a), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ObjectId id;
  // Reading a closed table is reported but not refused: the right id comes back, and this single
  // access accounts for the one report expected below.
  EXPECT_EQ(table->tableImpl()->getIdAt(0, &id), StatusOk);
  EXPECT_EQ(id, a);
  EXPECT_EQ(takeReports().size(), 1u);
}

// A record of another database, taken into the table as the reference code does.
ObjectId foreign_record(DatabaseFacade* other, TableFacade* table, const char* name) {
  auto* record = new (interface_alloc(sizeof(RecordFacade<TableRecordImpl>))) RecordFacade<TableRecordImpl>;
  EXPECT_EQ(record->impl()->storeName(name), StatusOk);
  ObjectId id;
  // The order matters: the record first gets its id from the other database, and the table then
  // takes it by the add() overload without an id argument. The table thus lists an id that belongs
  // elsewhere.
  EXPECT_EQ(other->addObject(&id, record), StatusOk);
  EXPECT_EQ(table->add(record), StatusOk);
  EXPECT_EQ(record->close(), StatusOk);
  return id;
}

TEST_F(SymbolTableTest, DroppingAReferencedDrawingTrimsItsRecordsButKeepsBlockPositions) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  auto* layers = newTable<LayerTableFacade>();
  ObjectId own;
  ASSERT_EQ(add(layers, "A", &own), StatusOk);
  foreign_record(other, layers, "REF|B");
  foreign_record(other, layers, "REF|C");
  auto* blocks = newTable<BlockTableFacade>();
  // REF takes position 0 and CHAIR position 1, which is what the check on unchanged positions
  // relies on.
  const ObjectId lost = foreign_record(other, blocks, "REF");
  ObjectId chair;
  ASSERT_EQ(add(blocks, "CHAIR", &chair), StatusOk);

  ASSERT_EQ(layers->tableImpl()->removeDatabaseEntries(other), StatusOk);
  // Layer positions may shift, so the two foreign entries are removed outright and the three
  // records shrink to one.
  EXPECT_EQ(layers->tableImpl()->storedCount(), 1);
  EXPECT_EQ(lookUp(layers, "REF|B", 1), kNullId);
  EXPECT_EQ(lookUp(layers, "A", 0), own);

  ASSERT_EQ(blocks->tableImpl()->removeDatabaseEntries(other), StatusOk);
  // The block table keeps its length: the slot of REF now holds another, erased record, so CHAIR
  // stays at 1. The name REF is gone even for look-ups that include erased records.
  ASSERT_EQ(blocks->tableImpl()->storedCount(), 2);
  ObjectId placeholder, second;
  ASSERT_EQ(blocks->tableImpl()->getIdAt(0, &placeholder), StatusOk);
  ASSERT_EQ(blocks->tableImpl()->getIdAt(1, &second), StatusOk);
  EXPECT_EQ(second, chair);  // positions unchanged
  EXPECT_FALSE(placeholder == lost);
  EXPECT_NE(id_is_erased(placeholder), 0);
  EXPECT_EQ(lookUp(blocks, "REF", 1), kNullId);
  EXPECT_EQ(layers->close(), StatusOk);
  EXPECT_EQ(blocks->close(), StatusOk);
  // Deleted last, after both tables have dropped its entries and been closed.
  delete_runtime_object(other);
}

TEST_F(SymbolTableTest, RestoredRecordIsFoundAgain) {
  auto* table = newTable<TextStyleTableFacade>();
  ObjectId notes;
  ASSERT_EQ(add(table, "NOTES", &notes), StatusOk);
  erase(notes);
  EXPECT_EQ(table->has("NOTES"), 0);
  // Flag 0 takes the erasure back; the record must return under its old id and again be found in
  // any case.
  erase(notes, 0);
  EXPECT_NE(table->has("NOTES"), 0);
  EXPECT_EQ(lookUp(table, "notes", 0), notes);
  EXPECT_EQ(table->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
