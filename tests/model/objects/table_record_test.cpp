// The table records in their tables: the naming rules of each class, the restore of an erased
// record whose name was taken, the core flag byte, the cached index, the dash array of
// linetypes, the completion of layers and dimension styles read from files.
#include "model/objects/table_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "foundation/viewport_record.h"
#include "drawing/header_globals.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "model/objects/symbol_table.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Captures printed messages, which the completion tests read back through printed(). The helpers
// are public because the set-up functions in kRenameCases call them from outside the class,
// through a TableRecordTest pointer.
class TableRecordTest : public testing::DatabaseTest {
 protected:
  TableRecordTest() : DatabaseTest({.capturePrints = true}) {}

 public:
  // A table of the facade class in the database, open for write; the linetype table gets its
  // two fixed records.
  template <class T>
  T* newTable() {
    // The table stays open for write, so the caller closes it once its records are added.
    T* table = addedObject<T>();
    if (table->tableImpl()->kind() == kTableKindLinetype) {
      storeFixed<LinetypeRecordFacade>(table, kByBlockLinetypeIndex, kByBlockLinetypeName);
      storeFixed<LinetypeRecordFacade>(table, kByLayerLinetypeIndex, kByLayerLinetypeName);
    }
    return table;
  }
  // Returns nothing because the ASSERT macros need a void function. A failure leaves only this
  // helper; newTable carries on after it.
  template <class R>
  void storeFixed(TableFacade* table, int index, const char* name) {
    auto* record = new (interface_alloc(sizeof(R))) R;
    ASSERT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    ObjectId id;
    ASSERT_EQ(table->tableImpl()->setAt(index, &id, record), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
  }
  // A record of the facade class named and added to the table; left open for write.
  template <class R>
  R* add(TableFacade* table, const char* name) {
    auto* record = new (interface_alloc(sizeof(R))) R;
    // EXPECT rather than ASSERT, since the function returns a value. storeName gives the record
    // its starting name; the tests then go through setName to meet the rules of the class.
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(table->add(&id, record), StatusOk) << name;
    return record;
  }
  // A record outside any table. It has no owner, so table_record_index answers kIndexNotComputed
  // for it.
  template <class R>
  R* loose() {
    return looseObject<R>();
  }
  // Registers the table as the database's table of its kind.
  void registerTable(TableFacade* table) {
    // The layer completion test needs this before it calls finish, so that a linetype name can be
    // looked up through the database.
    ASSERT_EQ(database_impl_of(db_)->setTableId(table->tableImpl()->kind(), idOf(table)), StatusOk);
  }
};

// ---- Renaming ------------------------------------------------------------------------------------

// One rename: the table and records that exist, the record renamed (by its name) and the new
// name, then the status and the stored name expected.
struct RenameCase {
  // Becomes the test's name as well, with spaces and punctuation turned into underscores, so two
  // cases must still differ after that.
  const char* name;
  // A function and not a record, because the case table is built at program start, before a
  // fixture or its database exists.
  std::function<DbObjectFacade*(TableRecordTest*)> setUp;  // answers the record to rename
  const char* new_name;
  Status status;
  const char* stored;  // null: unchanged
};

// Builds the set-up function of a case: it makes a table of class T, adds one R for each name in
// order and closes them all except the one at position renamed, which stays open for write for
// setName. With {"TOP", "FRONT"} and 1, FRONT comes back open. The lambda copies its arguments
// because it runs long after this call has returned. A position outside the list gives null, which
// the test asserts against.
template <class T, class R>
std::function<DbObjectFacade*(TableRecordTest*)> in_table(std::vector<const char*> names, int renamed) {
  return [names, renamed](TableRecordTest* test) -> DbObjectFacade* {
    auto* table = test->template newTable<T>();
    DbObjectFacade* chosen = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
      DbObjectFacade* record = test->template add<R>(table, names[i]);
      if (static_cast<int>(i) == renamed)
        chosen = record;
      else
        EXPECT_EQ(record->close(), StatusOk);
    }
    // The table is closed before the record is handed back, so setName runs while nobody holds the
    // table open for write.
    EXPECT_EQ(table->close(), StatusOk);
    return chosen;
  };
}

// One name at the limit and one a character past it. Both must stay defined above kRenameCases:
// globals in one source file are initialized in the order of their definitions, and the cases keep
// pointers into these strings.
const std::string kName248(kMaxRecordNameLength, 'A');
const std::string kName249(kMaxRecordNameLength + 1, 'A');

// The position of the renamed record matters. Layer cases that rename position 1 put layer 0
// first, so that "A" meets the ordinary rules; those that rename position 0 meet the rule that
// protects layer 0. The refusals differ by class: layer 0 answers StatusInvalidInput, linetype 0
// StatusRecordNameTaken. A name that another record holds is refused for views but stored for font
// files and viewport configurations.
const RenameCase kRenameCases[] = {
    {"lower case is stored upper-cased", in_table<AppNameTableFacade, AppNameRecordFacade>({"A"}, 0), "survey_2",
     StatusOk, "SURVEY_2"},
    {"248 characters are accepted", in_table<FontFileTableFacade, FontFileRecordFacade>({"A"}, 0), kName248.c_str(),
     StatusOk, kName248.c_str()},
    {"249 characters are too long", in_table<FontFileTableFacade, FontFileRecordFacade>({"A"}, 0), kName249.c_str(),
     StatusRecordNameTooLong, "A"},
    {"a layer takes 248 characters through the character check",
     in_table<LayerTableFacade, LayerRecordFacade>({kLayerZeroName, "A"}, 1), kName248.c_str(), StatusOk,
     kName248.c_str()},
    {"a layer of 249 characters is too long", in_table<LayerTableFacade, LayerRecordFacade>({kLayerZeroName, "A"}, 1),
     kName249.c_str(), StatusRecordNameTooLong, "A"},
    {"a dimension style takes 248 characters",
     in_table<DimensionStyleTableFacade, DimensionStyleRecordFacade>({"A"}, 0), kName248.c_str(), StatusOk,
     kName248.c_str()},
    {"the length limit comes before the other rules", in_table<ViewTableFacade, ViewRecordFacade>({"A"}, 0),
     kName249.c_str(), StatusRecordNameTooLong, "A"},
    {"a name held by another record", in_table<ViewTableFacade, ViewRecordFacade>({"TOP", "FRONT"}, 1), "top",
     StatusRecordNameTaken, "FRONT"},
    {"an empty name", in_table<AppNameTableFacade, AppNameRecordFacade>({"A"}, 0), "", StatusInvalidInput, "A"},
    {"invalid characters", in_table<DimensionStyleTableFacade, DimensionStyleRecordFacade>({"A"}, 0), "a;b",
     StatusInvalidInput, "A"},
    {"the separator inside a name", in_table<AppNameTableFacade, AppNameRecordFacade>({"A"}, 0), "plan|x", StatusOk,
     "PLAN|X"},
    {"the separator at the end", in_table<AppNameTableFacade, AppNameRecordFacade>({"A"}, 0), "plan|",
     StatusInvalidInput, "A"},
    {"layer 0 keeps its name", in_table<LayerTableFacade, LayerRecordFacade>({kLayerZeroName, "WALLS"}, 0), "FLOOR",
     StatusInvalidInput, kLayerZeroName},
    {"layer 0 renamed to its own name", in_table<LayerTableFacade, LayerRecordFacade>({kLayerZeroName}, 0),
     kLayerZeroName, StatusOk, kLayerZeroName},
    {"other layers follow the record rules", in_table<LayerTableFacade, LayerRecordFacade>({kLayerZeroName, "A"}, 1),
     "walls", StatusOk, "WALLS"},
    {"linetype 0 keeps its name", in_table<LinetypeTableFacade, LinetypeRecordFacade>({kContinuousLinetypeName}, 0),
     "SOLID", StatusRecordNameTaken, kContinuousLinetypeName},
    {"a shape-file style may have any name",
     [](TableRecordTest* test) -> DbObjectFacade* {
       // The exemption depends on the record and not on its class, so shapeFile is set after the
       // ordinary set-up. The next case gives the same empty name to a plain text style and is
       // refused.
       auto* record = in_table<TextStyleTableFacade, TextStyleRecordFacade>({"A"}, 0)(test);
       static_cast<TextStyleRecordFacade*>(record)->impl()->shapeFile = 1;
       return record;
     },
     "", StatusOk, ""},
    {"a text style needs valid characters", in_table<TextStyleTableFacade, TextStyleRecordFacade>({"A"}, 0), "",
     StatusInvalidInput, "A"},
    {"font files take any name", in_table<FontFileTableFacade, FontFileRecordFacade>({"A", "B"}, 1), "a",
     StatusOk, "A"},
    {"viewport configurations share the active name",
     in_table<ViewportConfigTableFacade, ViewportConfigRecordFacade>({kActiveViewportConfigName, "B"}, 1),
     kActiveViewportConfigName, StatusOk, kActiveViewportConfigName},
    {"viewport configurations share names without a duplicate check",
     in_table<ViewportConfigTableFacade, ViewportConfigRecordFacade>({"FOUR", "B"}, 1), "four", StatusOk, "FOUR"},
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the bytes
// of the struct.
void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with the parameter interface, so that a case's setUp can be given this test
// and use its helpers.
class RenameTest : public TableRecordTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, AppliesTheRulesOfTheClass) {
  const RenameCase& c = GetParam();
  DbObjectFacade* record = c.setUp(this);
  ASSERT_NE(record, nullptr);
  TableRecordImpl* impl = table_record_impl_of(record);
  // Copied before the rename, which may change the stored name. A null name counts as empty, since
  // a std::string cannot be built from null.
  const std::string before = impl->storedName() ? impl->storedName() : "";
  EXPECT_EQ(impl->setName(c.new_name), c.status);
  // Compared after refused renames too: a refusal must leave the old name in place.
  EXPECT_EQ(std::string(impl->storedName() ? impl->storedName() : ""), std::string(c.stored ? c.stored : before.c_str()));
  EXPECT_EQ(record->close(), StatusOk);
}

INSTANTIATE_TEST_SUITE_P(Rules, RenameTest, ::testing::ValuesIn(kRenameCases),
                         [](const ::testing::TestParamInfo<RenameCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here: "layer
                           // 0 keeps its name" becomes layer_0_keeps_its_name.
                           for (const char* c = info.param.name; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

// The fixed linetypes are not among the records that in_table adds, so they are reached through
// the ids that fixedRecords fills in. Another name is refused, while a record's own name is
// accepted as a rename that changes nothing.
TEST_F(TableRecordTest, FixedLinetypesKeepTheirNames) {
  auto* table = newTable<LinetypeTableFacade>();
  ObjectId ids[2];
  ASSERT_EQ(table->tableImpl()->fixedRecords(ids), 2);
  ASSERT_EQ(table->close(), StatusOk);
  for (ObjectId id : ids) {
    DbObjectFacade* record = nullptr;
    ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
    TableRecordImpl* impl = table_record_impl_of(record);
    // A copy, because the name is handed back to setName of the same record after the refused
    // attempt.
    const std::string name = impl->storedName();
    EXPECT_EQ(impl->setName("OTHER"), StatusRecordNameTaken) << name;
    EXPECT_EQ(impl->setName(name.c_str()), StatusOk) << name;
    EXPECT_EQ(record->close(), StatusOk);
  }
}

TEST_F(TableRecordTest, RenamingToTheSpecialLayerNameMarksTheLayer) {
  auto* table = newTable<LayerTableFacade>();
  // Layer 0 goes in first, so that the layer renamed below is at index 1 and not bound by the rule
  // that protects layer 0.
  auto* zero = add<LayerRecordFacade>(table, kLayerZeroName);
  ASSERT_EQ(zero->close(), StatusOk);
  auto* layer = add<LayerRecordFacade>(table, "A");
  ASSERT_EQ(table->close(), StatusOk);
  EXPECT_EQ(layer->impl()->specialLayer, 0);
  ASSERT_EQ(layer->impl()->setName(kSpecialLayerName), StatusOk);
  EXPECT_EQ(layer->impl()->specialLayer, 1);
  ASSERT_EQ(layer->close(), StatusOk);
}

// TOP is erased, FRONT takes its name, and the restore of the first record is refused and leaves
// it erased. Once the second record is called SIDE, the same restore succeeds. erase(1) erases and
// erase(0) restores.
TEST_F(TableRecordTest, AnErasedRecordsNameMayBeTakenAndItsRestoreIsThenRefused) {
  auto* table = newTable<ViewTableFacade>();
  auto* first = add<ViewRecordFacade>(table, "TOP");
  auto* second = add<ViewRecordFacade>(table, "FRONT");
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(first->erase(1), StatusOk);
  ASSERT_EQ(first->close(), StatusOk);
  EXPECT_EQ(second->impl()->setName("TOP"), StatusOk);
  ASSERT_EQ(second->close(), StatusOk);

  // The middle argument of open is 1 where the erased record is opened and 0 for the live one
  // further down.
  ASSERT_EQ(first->persistentImpl()->open(1, 1, 0), StatusOk);
  EXPECT_EQ(first->erase(0), StatusRecordNameInUse);
  EXPECT_TRUE(first->isErased());
  ASSERT_EQ(first->close(), StatusOk);

  // With the name free again the restore goes through.
  ASSERT_EQ(second->persistentImpl()->open(1, 0, 0), StatusOk);
  ASSERT_EQ(second->impl()->setName("SIDE"), StatusOk);
  ASSERT_EQ(second->close(), StatusOk);
  ASSERT_EQ(first->persistentImpl()->open(1, 1, 0), StatusOk);
  EXPECT_EQ(first->erase(0), StatusOk);
  EXPECT_FALSE(first->isErased());
  ASSERT_EQ(first->close(), StatusOk);
}

// ---- States and index ----------------------------------------------------------------------------

TEST_F(TableRecordTest, CoreFlagByteCarriesReferencedResolvedAndDependent) {
  // Bit 0x40 is referenced, 0x20 resolved and 0x10 dependent. The low four bits are not carried:
  // 0x7F reads back as 0x70 and 0x0F as 0x00.
  struct Case {
    uint8_t set;
    uint8_t read;
    int referenced, dependent;
    int16_t resolved;
  };
  const Case cases[] = {
      {0x00, 0x00, 0, 0, 0}, {0x40, 0x40, 1, 0, 0}, {0x20, 0x20, 0, 0, 1},
      {0x10, 0x10, 0, 1, 0}, {0x7F, 0x70, 1, 1, 1}, {0x0F, 0x00, 0, 0, 0},
  };
  // One record serves all cases in turn, so setting a byte also has to clear what the case before
  // left. After 0x7F has set the three states, 0x0F must bring them back to 0.
  auto* record = loose<AppNameRecordFacade>();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.set));
    set_table_record_core_flags(record->impl(), c.set);
    EXPECT_EQ(table_record_core_flags(record->impl()), c.read);
    EXPECT_EQ(record->impl()->referenced(), c.referenced);
    EXPECT_EQ(record->impl()->dependent(), c.dependent);
    EXPECT_EQ(record->impl()->resolved(), c.resolved);
  }
}

TEST_F(TableRecordTest, IndexIsComputedFromTheOwnerAndCached) {
  auto* table = newTable<AppNameTableFacade>();
  ASSERT_EQ(add<AppNameRecordFacade>(table, "A")->close(), StatusOk);
  auto* second = add<AppNameRecordFacade>(table, "B");
  ASSERT_EQ(table->close(), StatusOk);
  // Dropping the cached index makes table_record_index look the record up in its owner. B is the
  // second record, so the answer is 1, and it is cached again. One assertion report is expected
  // along the way.
  second->impl()->setCachedIndex(kIndexNotComputed);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(table_record_index(second->impl()), 1);
  EXPECT_EQ(second->impl()->cachedIndex(), 1);
  ASSERT_EQ(second->close(), StatusOk);
  EXPECT_EQ(table_record_index(loose<AppNameRecordFacade>()->impl()), kIndexNotComputed) << "no owner";
}

// ---- Linetype dashes -----------------------------------------------------------------------------

TEST_F(TableRecordTest, DashCountReplacesTheDashArrayAndKeepsTheTexts) {
  auto* lt = loose<LinetypeRecordFacade>()->impl();
  // Offsets start at 1 and not at 0. "AB" fills bytes 1 and 2 with its zero at 3, which puts "CDE"
  // at 4.
  const int first = lt->appendDashText("AB");
  const int second = lt->appendDashText("CDE");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 4) << "after the first text's zero";
  ASSERT_EQ(lt->setDashCount(3), StatusOk);
  ASSERT_EQ(lt->dashCount(), 3);
  // A fresh dash has scale 1.0 and length 0.0. dash answers null for an index at or past the
  // count, so index 2 is gone once the count is 2, and index 0 once it is 0.
  lt->dash(2)->length = 5.0;
  EXPECT_DOUBLE_EQ(lt->dash(2)->scale, 1.0);
  ASSERT_EQ(lt->setDashCount(2), StatusOk);
  EXPECT_DOUBLE_EQ(lt->dash(1)->length, 0.0) << "fresh dashes";
  EXPECT_EQ(lt->dash(2), nullptr);
  ASSERT_EQ(lt->setDashCount(0), StatusOk);
  EXPECT_EQ(lt->dash(0), nullptr);
  // A negative count is refused with a report and leaves the count at 0.
  EXPECT_EQ(lt->setDashCount(-1), StatusInvalidInput);
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(lt->dashCount(), 0);
  // The texts lie in an area of their own: offset 4 still finds "CDE" after four calls of
  // setDashCount.
  EXPECT_STREQ(lt->textArea() + second, "CDE");
}

TEST_F(TableRecordTest, DashTextsStopAtTheEndOfTheArea) {
  // Each text takes its length plus a zero byte. The first 100 characters lie at 1 to 100 with the
  // zero at 101, and the second text ends with its zero at 202. A third of that size would start
  // at 203 and run past byte 255, so it is refused and uses up no room: the 51 characters then
  // start at 203 and end with their zero at 254. For "z" the character would fit at 255, but its
  // zero would not.
  auto* lt = loose<LinetypeRecordFacade>()->impl();
  const std::string chunk(100, 'x');
  EXPECT_EQ(lt->appendDashText(chunk.c_str()), 1);
  EXPECT_EQ(lt->appendDashText(chunk.c_str()), 102);
  EXPECT_EQ(lt->appendDashText(chunk.c_str()), -1) << "would run past the 256 bytes";
  EXPECT_EQ(lt->appendDashText(std::string(51, 'y').c_str()), 203);
  EXPECT_EQ(lt->appendDashText("z"), -1);
}

// ---- Completion ----------------------------------------------------------------------------------

TEST_F(TableRecordTest, LayerCompletionResolvesOrRefusesThePendingLinetype) {
  // CONTINUOUS is also the linetype that a layer without a pending name gets, so it has to be in
  // the table for layer C.
  auto* linetypes = newTable<LinetypeTableFacade>();
  auto* continuous = add<LinetypeRecordFacade>(linetypes, kContinuousLinetypeName);
  ASSERT_EQ(continuous->close(), StatusOk);
  auto* dashed = add<LinetypeRecordFacade>(linetypes, "DASHED");
  ASSERT_EQ(dashed->close(), StatusOk);
  ASSERT_EQ(linetypes->close(), StatusOk);
  registerTable(linetypes);

  auto* layers = newTable<LayerTableFacade>();
  auto* found = add<LayerRecordFacade>(layers, "A");
  auto* missing = add<LayerRecordFacade>(layers, "B");
  auto* without = add<LayerRecordFacade>(layers, "C");
  ASSERT_EQ(layers->close(), StatusOk);
  // Puts a layer into the state finish works on: a linetype known by name but not yet by id. The
  // layer gets its own module_alloc copy, with a byte for the terminating zero. finish sets the
  // pointer to null whether or not the name resolves.
  auto pend = [](LayerRecordImpl* layer, const char* name) {
    layer->pendingLinetypeName = static_cast<char*>(module_alloc(std::strlen(name) + 1));
    std::strcpy(layer->pendingLinetypeName, name);
  };
  pend(found->impl(), "DASHED");
  pend(missing->impl(), "HIDDEN");

  EXPECT_EQ(found->impl()->finish(), StatusOk);
  EXPECT_EQ(found->impl()->linetypeId, idOf(dashed));
  EXPECT_EQ(found->impl()->pendingLinetypeName, nullptr);

  EXPECT_EQ(missing->impl()->finish(), StatusLinetypeUnresolved);
  EXPECT_EQ(missing->impl()->pendingLinetypeName, nullptr);
  // Exactly one message: completing layer A printed nothing, and the refusal for B printed one
  // line with both the message text and the missing name.
  ASSERT_EQ(printed().size(), 1u);
  EXPECT_NE(printed()[0].find(record_message(24)), std::string::npos);
  EXPECT_NE(printed()[0].find("HIDDEN"), std::string::npos);

  EXPECT_EQ(without->impl()->finish(), StatusOk);
  EXPECT_EQ(without->impl()->linetypeId, idOf(continuous)) << "the default linetype";
  // The casts give the list one element type, which a braced list in a range-based for needs.
  for (DbObjectFacade* layer : {static_cast<DbObjectFacade*>(found), static_cast<DbObjectFacade*>(missing),
                                static_cast<DbObjectFacade*>(without)})
    ASSERT_EQ(layer->close(), StatusOk);
}

// The foreign record lives in a second database and the own one in the fixture's. Both are
// linetype records, and setTextStyleId still accepts own_id, so what decides here is the database
// and not the class of the record.
TEST_F(TableRecordTest, LinkedRecordsMustBelongToTheSameDatabase) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  auto* foreign = new (interface_alloc(sizeof(LinetypeRecordFacade))) LinetypeRecordFacade;
  ObjectId foreign_id;
  ASSERT_EQ(other->addObject(&foreign_id, foreign), StatusOk);
  ASSERT_EQ(foreign->close(), StatusOk);
  auto* own = new (interface_alloc(sizeof(LinetypeRecordFacade))) LinetypeRecordFacade;
  ObjectId own_id;
  ASSERT_EQ(db_->addObject(&own_id, own), StatusOk);
  ASSERT_EQ(own->close(), StatusOk);
  auto* layer = new (interface_alloc(sizeof(LayerRecordFacade))) LayerRecordFacade;
  ObjectId layer_id;
  ASSERT_EQ(db_->addObject(&layer_id, layer), StatusOk);

  EXPECT_EQ(layer->impl()->setLinetypeId(foreign_id), StatusWrongDatabase);
  // A refused id leaves the field as it was, here still null.
  EXPECT_TRUE(layer->impl()->linetypeId.isNull());
  EXPECT_EQ(layer->impl()->setLinetypeId(own_id), StatusOk);
  EXPECT_EQ(layer->impl()->linetypeId, own_id);
  auto* style = new (interface_alloc(sizeof(DimensionStyleRecordFacade))) DimensionStyleRecordFacade;
  ObjectId style_id;
  ASSERT_EQ(db_->addObject(&style_id, style), StatusOk);
  EXPECT_EQ(style->impl()->setTextStyleId(foreign_id), StatusWrongDatabase);
  EXPECT_EQ(style->impl()->setTextStyleId(own_id), StatusOk);
  EXPECT_EQ(style->impl()->variables.textStyleId(), own_id);
  ASSERT_EQ(style->close(), StatusOk);
  ASSERT_EQ(layer->close(), StatusOk);
  // The second database was made by this test, so it is deleted here, after the objects of the
  // fixture's database are closed.
  delete_runtime_object(other);
}

// Expanding appends the cached index, so "*DS" with index 12 becomes "*DS12", and trimming removes
// the digits again. Completion trims "*DS40" to "*DS" although the cached index is still 12, so
// the digits need not match the index.
TEST_F(TableRecordTest, AnonymousDimensionStyleNamesExpandAndTrim) {
  auto* style = loose<DimensionStyleRecordFacade>()->impl();
  ASSERT_EQ(style->storeName("*DS"), StatusOk);
  style->anonymous = 1;
  style->setCachedIndex(12);
  ASSERT_EQ(style->expandAnonymousName(), StatusOk);
  EXPECT_STREQ(style->storedName(), "*DS12");
  ASSERT_EQ(style->trimAnonymousName(), StatusOk);
  EXPECT_STREQ(style->storedName(), "*DS");
  // Completion trims too; a named style is left alone.
  ASSERT_EQ(style->storeName("*DS40"), StatusOk);
  EXPECT_EQ(style->finish(), StatusOk);
  EXPECT_STREQ(style->storedName(), "*DS");
  style->anonymous = 0;
  ASSERT_EQ(style->storeName("METRIC"), StatusOk);
  EXPECT_EQ(style->expandAnonymousName(), StatusOk);
  EXPECT_STREQ(style->storedName(), "METRIC");
}

// hasPendingTextStyle announces a text style to resolve while its id is null, so completion fails.
// It prints one message holding both the style's name and the reason.
TEST_F(TableRecordTest, DimensionStyleCompletionRefusesAnUnusableTextStyle) {
  auto* style = new (interface_alloc(sizeof(DimensionStyleRecordFacade))) DimensionStyleRecordFacade;
  ObjectId id;
  ASSERT_EQ(db_->addObject(&id, style), StatusOk);
  ASSERT_EQ(style->impl()->storeName("METRIC"), StatusOk);
  style->impl()->hasPendingTextStyle = 1;  // a null id: nothing to open
  EXPECT_EQ(style->impl()->finish(), StatusTextStyleUnresolved);
  ASSERT_EQ(printed().size(), 1u);
  EXPECT_NE(printed()[0].find("METRIC"), std::string::npos);
  EXPECT_NE(printed()[0].find(record_message(25)), std::string::npos);
  ASSERT_EQ(style->close(), StatusOk);
}

// The default view shows the drawing limits on the current view's aspect ratio, centred half
// the current view's height up from the limits' corner; without a view the aspect is 1 and the
// new height places the centre. Limits without area give the header's default view height.
TEST_F(TableRecordTest, TheDefaultViewShowsTheDrawingLimits) {
  // Wide view: limits 12 by 9 at aspect 2 keep height 9 and give width 18; half the view height of
  // 10 puts the centre at y 5 and x 5 * 2 = 10. Narrow view: limits 4 by 8 at aspect 0.5 give 8 by
  // 4; half of 4 goes up from the corner (2, 1), to y 1 + 2 = 3 and x 2 + 2 * 0.5 = 3. With no
  // view the aspect is 1, so the width of 12 raises the height to 12. An aspect of 0 counts as 1.
  struct Case {
    const char* what;
    double limits[4];  // lower-left x, y, upper-right x, y
    bool with_view;
    double aspect, view_height;
    double height, width, centre[2];
  };
  const Case cases[] = {
      {"no view, wide limits", {0, 0, 12, 9}, false, 0, 0, 12, 12, {6, 6}},
      {"a wide view", {0, 0, 12, 9}, true, 2.0, 10.0, 9, 18, {10, 5}},
      {"a narrow view", {2, 1, 6, 9}, true, 0.5, 4.0, 8, 4, {3, 3}},
      {"a view without an aspect", {0, 0, 3, 4}, true, 0.0, 2.0, 4, 4, {1, 1}},
      {"limits without area", {5, 5, 5, 5}, false, 0, 0, 9, 9, {9.5, 9.5}},
  };
  // Both are globals that outlive the test, so their values are kept here and put back after the
  // loop for the tests that follow.
  const SpaceSettings kept = g_model_space;
  ViewportRecord* const kept_view = g_current_viewport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_model_space.limits_min[0] = c.limits[0];
    g_model_space.limits_min[1] = c.limits[1];
    g_model_space.limits_max[0] = c.limits[2];
    g_model_space.limits_max[1] = c.limits[3];
    ViewportRecord view;
    view.aspect_ratio = c.aspect;
    view.view_height = c.view_height;
    // Points at a local of this pass of the loop, so it is valid only until the pass ends. The
    // next pass or the restore after the loop replaces it.
    g_current_viewport = c.with_view ? &view : nullptr;
    const DefaultView view_of_limits = default_view_of_limits();
    // EXPECT and not ASSERT: an early return would skip the restore of the globals below.
    EXPECT_DOUBLE_EQ(view_of_limits.height, c.height);
    EXPECT_DOUBLE_EQ(view_of_limits.width, c.width);
    EXPECT_DOUBLE_EQ(view_of_limits.centre[0], c.centre[0]);
    EXPECT_DOUBLE_EQ(view_of_limits.centre[1], c.centre[1]);
  }
  g_current_viewport = kept_view;
  g_model_space = kept;
}

// Starting from a plan view in paper space, the refused cases each change one property. The last
// case leaves paper space and may then be twisted.
TEST_F(TableRecordTest, PaperSpaceViewMustBeAPlainPlanView) {
  struct Case {
    const char* name;
    std::function<void(ViewRecordImpl*)> change;
    Status status;
  };
  const Case cases[] = {
      {"plan view", [](ViewRecordImpl*) {}, StatusOk},
      {"tilted direction", [](ViewRecordImpl* v) { v->direction[0] = 1.0; }, StatusNotPlanView},
      {"moved target", [](ViewRecordImpl* v) { v->target[1] = 2.0; }, StatusNotPlanView},
      {"twisted", [](ViewRecordImpl* v) { v->twist = 0.1; }, StatusNotPlanView},
      {"other lens", [](ViewRecordImpl* v) { v->lensLength = 35.0; }, StatusNotPlanView},
      {"model view may be anything",
       [](ViewRecordImpl* v) {
         v->paperSpace = 0;
         v->twist = 0.1;
       },
       StatusOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = new (interface_alloc(sizeof(ViewRecordFacade))) ViewRecordFacade;
    ObjectId id;
    ASSERT_EQ(db_->addObject(&id, view), StatusOk);
    // The starting point of each case: a paper-space view looking along the z axis, with the other
    // fields as the constructor left them.
    view->impl()->paperSpace = 1;
    view->impl()->direction[2] = 1.0;
    c.change(view->impl());
    // Calling the hook directly gives the verdict on the view without closing it.
    EXPECT_EQ(view->closeHook(), c.status);
    // The plan-view rules hold only for paper-space views, so clearing the flag lets the view
    // close with StatusOk whatever the case changed.
    view->impl()->paperSpace = 0;
    ASSERT_EQ(view->close(), StatusOk);
  }
}

}  // namespace
}  // namespace tracery
