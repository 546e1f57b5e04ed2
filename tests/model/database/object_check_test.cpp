// The object check pass over a database: clean objects report nothing; objects with damaged
// extended data are counted, reported and (in fix mode) repaired, erased ones too, and a second
// pass finds nothing; objects already open keep their open; progress every 100 objects; the
// database acceptance filter.
#include "model/database/object_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "store/check_report.h"
#include "model/objects/block_record.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "model/objects/extended_data.h"
#include "model/objects/extended_data_check.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"
#include "support/xdata_items.h"

namespace tracery {
namespace {

using testing::XItem;
using testing::xchain_of;
using testing::xitems_of;
using testing::xreal;
using testing::xtext;

// The report hooks are set to lambdas without captures, so what they record goes into
// function-local statics and not into the fixture. The lists outlive a test; SetUp empties them so
// that no test sees the lines of the one before.
std::vector<std::string>& error_lines() {
  static std::vector<std::string> kept;
  return kept;
}
std::vector<int>& progress_counts() {
  static std::vector<int> kept;
  return kept;
}
std::vector<int>& phases() {
  static std::vector<int> kept;
  return kept;
}

// Seeds objects with chosen extended data, runs one check over the database with or without
// repair, and reads the items back, so a test can compare counters, hook output and stored data.
class ObjectCheckTest : public testing::DatabaseTest {
 protected:
  ObjectCheckTest() : DatabaseTest({.keepInMemory = true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    error_lines().clear();
    progress_counts().clear();
    phases().clear();
    // Keeps only name and value, joined by a space, and drops the last two arguments; a zero
    // direction therefore appears as "Direction 0,0,0".
    g_check_report_hooks.print_error = [](const char* name, const char* value, const char*, const char*) {
      error_lines().push_back(std::string(name) + " " + value);
    };
    g_check_report_hooks.print_progress = [](const char*, int count) { progress_counts().push_back(count); };
    g_check_report_hooks.print_phase_header = [](int phase) { phases().push_back(phase); };
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 1), StatusOk);
    auto* record = static_cast<TableRecordFacade*>(create_app_name_record_facade());
    ASSERT_EQ(record->setName("SURVEY"), StatusOk);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    record->close();
    table->close();
  }
  void TearDown() override {
    free_extended_data_spare();
    DatabaseTest::TearDown();
  }

  // A closed object of the database with the items as its extended data (none for an empty list).
  ObjectId addObject(const std::vector<XItem>& items) {
    auto* object = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, object), StatusOk);
    if (!items.empty()) {
      TypedValue* chain = xchain_of(items);
      EXPECT_EQ(persistent_impl_of(object)->setExtendedDataItems(chain), StatusOk);
      app_list_free(chain);
    }
    EXPECT_EQ(object->close(), StatusOk);
    return id;
  }
  // Works for an erased object too, which the repair test relies on. The chain returned belongs to
  // the caller, so it is copied to a vector and freed before the object is closed.
  std::vector<XItem> itemsOf(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_by_id(id.entry(), &object, 0, 1, 0), StatusOk);
    TypedValue* chain = persistent_impl_of(object)->extendedDataFor(nullptr);
    std::vector<XItem> items = xitems_of(chain);
    app_list_free(chain);
    object->close();
    return items;
  }
  AuditReportRecord pass(int fix) {
    // The report writes its counters through the pointer, so the record is declared first and
    // outlives it. The pass must answer StatusOk even when it finds damage; only the counters
    // tell.
    AuditReportRecord record;
    record.flags = fix ? kAuditFixMode : 0;
    CheckReport report;
    report.attach(&record);
    EXPECT_EQ(check_database_objects(db_, &report), StatusOk);
    return record;
  }
};

const std::vector<XItem> kClean = {xtext(1001, "SURVEY"), xtext(1002, "{"), xreal(1010, 1, 2, 3), xreal(1041, 2.0),
                                   xtext(1002, "}")};

TEST_F(ObjectCheckTest, ACleanDatabaseReportsNothing) {
  for (int i = 0; i < 5; ++i) addObject(i % 2 ? kClean : std::vector<XItem>{});
  for (int fix = 0; fix < 2; ++fix) {
    const AuditReportRecord record = pass(fix);
    EXPECT_EQ(record.errorsFound, 0);
    EXPECT_EQ(record.errorsFixed, 0);
    EXPECT_GE(record.objectsCounted, 5);
    EXPECT_TRUE(error_lines().empty());
  }
  EXPECT_EQ(phases(), (std::vector<int>{5, 5}));
}

TEST_F(ObjectCheckTest, SeededDamageIsReportedThenRepairedAndASecondPassFindsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ObjectId clean = addObject(kClean);
  const ObjectId zero_normal = addObject({xtext(1001, "SURVEY"), xreal(1013, 0, 0, 0)});
  const ObjectId negative = addObject({xtext(1001, "SURVEY"), xreal(1041, -2.5), xreal(1042, nan)});
  // The brace is opened and never closed. This is counted as an error but gives no line through
  // print_error, which is why the pass below finds five errors and four lines.
  const ObjectId unbalanced = addObject({xtext(1001, "SURVEY"), xtext(1002, "{"), xreal(1040, 4)});
  // An erased object is checked too.
  const ObjectId erased = addObject({xtext(1001, "SURVEY"), xreal(1011, nan, 0, 0)});
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_by_id(erased.entry(), &object, 1, 0, 0), StatusOk);
    ASSERT_EQ(object->erase(1), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }

  AuditReportRecord record = pass(0);
  // One each for the zero direction, the unclosed brace and the erased object's point, and two for
  // the object with a negative distance and a scale factor that is not a number: 1 + 1 + 1 + 2 =
  // 5.
  EXPECT_EQ(record.errorsFound, 5);
  EXPECT_EQ(record.errorsFixed, 0);
  EXPECT_EQ(error_lines(), (std::vector<std::string>{"Direction 0,0,0", "Distance -2.5", "Scale factor nan",
                                                      "Point nan,0,0"}));
  EXPECT_EQ(itemsOf(zero_normal)[1], xreal(1013, 0, 0, 0)) << "a check alone changes nothing";

  error_lines().clear();
  record = pass(1);
  EXPECT_EQ(record.errorsFound, 5);
  EXPECT_EQ(record.errorsFixed, 5);
  EXPECT_EQ(itemsOf(clean), kClean);
  // A zero direction becomes 0,0,1, a negative distance 0, a bad scale factor 1 and a bad
  // coordinate 0, while the other items keep their place and value.
  EXPECT_EQ(itemsOf(zero_normal), (std::vector<XItem>{xtext(1001, "SURVEY"), xreal(1013, 0, 0, 1)}));
  EXPECT_EQ(itemsOf(negative), (std::vector<XItem>{xtext(1001, "SURVEY"), xreal(1041, 0), xreal(1042, 1)}));
  EXPECT_EQ(itemsOf(unbalanced),
            (std::vector<XItem>{xtext(1001, "SURVEY"), xtext(1002, "{"), xreal(1040, 4), xtext(1002, "}")}));
  EXPECT_EQ(itemsOf(erased), (std::vector<XItem>{xtext(1001, "SURVEY"), xreal(1011, 0, 0, 0)}));

  error_lines().clear();
  record = pass(0);
  EXPECT_EQ(record.errorsFound, 0);
  EXPECT_TRUE(error_lines().empty());
}

TEST_F(ObjectCheckTest, AnObjectOpenForReadStaysOpenForReadAndIsRepairedInFixMode) {
  const ObjectId id = addObject({xtext(1001, "SURVEY"), xreal(1013, 0, 0, 0)});
  DbObjectFacade* object = nullptr;
  // Held open for read across the pass. The repair has to write to the object all the same and
  // then put back what it found: open for read, one reader, not write-enabled. The close further
  // down still goes through the pointer taken here.
  ASSERT_EQ(open_by_id(id.entry(), &object, 0, 0, 0), StatusOk);
  PersistentObject* impl = persistent_impl_of(object);
  const AuditReportRecord record = pass(1);
  EXPECT_EQ(record.errorsFixed, 1);
  EXPECT_TRUE(impl->flags() & kObjReadOpen);
  EXPECT_FALSE(impl->isWriteEnabled());
  EXPECT_EQ(impl->readCount(), 1);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(itemsOf(id)[1], xreal(1013, 0, 0, 1));
}

TEST_F(ObjectCheckTest, ProgressIsReportedEveryHundredObjects) {
  // The objects already in the database are counted first, so that the loop brings the total to
  // exactly 250: with 30 there, 220 are added. This first pass may itself report progress, so its
  // counts are cleared.
  const int before = pass(0).objectsCounted;
  progress_counts().clear();
  for (int i = before; i < 250; ++i) addObject({});
  const AuditReportRecord record = pass(0);
  EXPECT_EQ(record.objectsCounted, 250);
  EXPECT_EQ(progress_counts(), (std::vector<int>{100, 200}));
}

class PlainEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

// An object holding one owning and one plain reference, filed in its body.
class ReferenceHolder : public DbObjectFacade {
 public:
  ObjectId owned;
  ObjectId plain;
  // Read and write must keep the same order, owning reference first; otherwise a round trip would
  // swap the two ids and turn the plain one into the owning one.
  Status readBinaryBody(Serializer* filer) override {
    filer->readOwningStrongRef(&owned);
    return filer->readStrongRef(&plain);
  }
  Status writeBinaryBody(Serializer* filer) override {
    filer->writeOwningStrongRef(&owned);
    return filer->writeStrongRef(&plain);
  }
};

class ReferenceCheckTest : public ObjectCheckTest {
 protected:
  // A closed holder of the two references, with the owner given (null: none).
  ObjectId addHolder(ObjectId owned, ObjectId plain, ObjectId owner = kNullId) {
    // Nothing here tells the owner about its child or the child about its holder, so a test can
    // build links that contradict each other.
    auto* holder = new (interface_alloc(sizeof(ReferenceHolder))) ReferenceHolder;
    holder->owned = owned;
    holder->plain = plain;
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, holder), StatusOk);
    if (!owner.isNull()) {
      EXPECT_EQ(persistent_impl_of(holder)->setOwnerId(owner), StatusOk);
    }
    EXPECT_EQ(holder->close(), StatusOk);
    return id;
  }
  ReferenceHolder* open(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_by_id(id.entry(), &object, 0, 1, 0), StatusOk);
    return static_cast<ReferenceHolder*>(object);
  }
  ObjectId ownerOf(ObjectId id) {
    ReferenceHolder* holder = open(id);
    const ObjectId owner = persistent_impl_of(holder)->ownerId();
    holder->close();
    return owner;
  }
  // An id of the drawing whose handle has no object.
  ObjectId danglingId(uint32_t handle) {
    // find_or_add creates an entry for the handle without binding an object to it, so the id is
    // not null yet leads nowhere. The handle must not be in use already, or the entry found would
    // be that of a live object.
    IdEntry* entry = nullptr;
    EXPECT_EQ(database_impl_of(db_)->handleTable()->find_or_add(&entry, Handle64(0, handle)), StatusOk);
    return ObjectId(entry);
  }
};

TEST_F(ReferenceCheckTest, ReferencesToNothingAndWrongOwnersAreReportedThenRepaired) {
  // Clean: a holder owning a child that names it as owner, plain references to live objects,
  // the drawing's own tables, records and model space with an entity in it.
  const ObjectId other = addObject({});
  // Child and parent name each other, so the child is made first without an owner, the parent
  // takes its id, and the child is then reopened to get its owner.
  const ObjectId child = addHolder(kNullId, other);
  const ObjectId parent = addHolder(child, other);
  ReferenceHolder* c = open(child);
  persistent_impl_of(c)->upgradeOpen();
  persistent_impl_of(c)->setOwnerId(parent);
  c->close();
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
  auto* entity = new (interface_alloc(sizeof(PlainEntity))) PlainEntity;
  ObjectId entity_id;
  ASSERT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&entity_id, entity), StatusOk);
  ASSERT_EQ(entity->close(), StatusOk);
  ASSERT_EQ(space->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  AuditReportRecord record = pass(0);
  EXPECT_EQ(record.errorsFound, 0) << ::testing::PrintToString(error_lines());

  // Damage: a reference to a handle without an object; a child whose owner is another object
  // than the one owning it; an object whose owner is gone and that nothing lists.
  const ObjectId nothing = danglingId(0x7777);
  const ObjectId bad_reference = addHolder(kNullId, nothing);
  // The owner given, other, is a live object; the contradiction comes from the next line, where a
  // different holder claims the same child.
  const ObjectId owned = addHolder(kNullId, kNullId, other);
  const ObjectId owning = addHolder(owned, kNullId);
  const ObjectId orphan = addHolder(kNullId, kNullId, danglingId(0x7778));
  record = pass(0);
  EXPECT_EQ(record.errorsFound, 3);
  EXPECT_EQ(record.errorsFixed, 0);
  // The handle of other is assigned at run time, so the expected line is built from it.
  char other_handle[Handle64::kHexBufferSize];
  id_entry_handle(other.entry()).toHex(other_handle);
  EXPECT_EQ(error_lines(),
            (std::vector<std::string>{"Reference 7777", std::string("Owner ") + other_handle, "Owner 7778"}));
  ReferenceHolder* unchanged = open(bad_reference);
  EXPECT_EQ(unchanged->plain, nothing) << "a check alone changes nothing";
  unchanged->close();

  error_lines().clear();
  record = pass(1);
  EXPECT_EQ(record.errorsFound, 3);
  EXPECT_EQ(record.errorsFixed, 3);
  ReferenceHolder* fixed = open(bad_reference);
  EXPECT_TRUE(fixed->plain.isNull());
  fixed->close();
  // An owning reference wins over the owner a child names. No object lists the orphan, so there is
  // nothing to put in place and its owner becomes null. The correct child is left as it was.
  EXPECT_EQ(ownerOf(owned), owning);
  EXPECT_TRUE(ownerOf(orphan).isNull());
  EXPECT_EQ(ownerOf(child), parent);

  error_lines().clear();
  record = pass(0);
  EXPECT_EQ(record.errorsFound, 0) << ::testing::PrintToString(error_lines());
}

struct RefuseNamed : DatabaseFilter {
  DatabaseFacade* refused = nullptr;
  // 1 means refuse here, while database_filter_accepts answers 1 for accept.
  int refuses(DatabaseFacade* database) override { return database == refused ? 1 : 0; }
};

TEST_F(ObjectCheckTest, TheAcceptanceFilterRefusesOnlyWhatItsCallbackRefuses) {
  EXPECT_EQ(database_filter_accepts(db_), 1) << "no filter: every database";
  RefuseNamed filter;
  filter.refused = db_;
  // The filter is a local registered by address, so it has to be cleared before the test returns.
  // The checks do not stop the test on failure, which makes sure that the clear is reached.
  EXPECT_EQ(register_database_filter(&filter), StatusOk);
  EXPECT_EQ(database_filter_accepts(db_), 0);
  EXPECT_EQ(database_filter_accepts(nullptr), 1);
  EXPECT_EQ(clear_database_filter(), StatusOk);
  EXPECT_EQ(database_filter_accepts(db_), 1);
}

}  // namespace
}  // namespace tracery
