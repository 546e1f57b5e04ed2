// The checks of extended data: the value checkers by group code, the structure machine with its
// repair table over item chains, and a list checked and repaired in place.
#include "model/objects/extended_data_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "store/check_report.h"
#include "model/objects/database_impl.h"
#include "store/typed_values.h"
#include "model/objects/extended_data.h"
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

// Two kinds of non-finite input are needed: NaN fails every ordered comparison, while infinity
// passes a plain "greater than zero" test, so a check written for one may let the other through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ReportLine {
  std::string name, value, valid, fallback;
};
// The hook receives four texts and no context pointer, so the lines have to go to storage that a
// free function can reach. The vector is static and outlives a test, so whoever counts lines must
// clear it first.
std::vector<ReportLine>& lines() {
  static std::vector<ReportLine> kept;
  return kept;
}
// The texts are copied into strings, so a test can read them after the hook has returned. A null
// argument is not allowed, because std::string cannot be built from a null pointer.
void keep_line(const char* name, const char* value, const char* valid, const char* fallback) {
  lines().push_back({name, value, valid, fallback});
}

class ExtendedDataCheckTest : public testing::TraceryTest {
 protected:
  // The line store is emptied here because lines kept from an earlier test in the same process
  // would upset the size checks and the fixed indices that the tests use.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    lines().clear();
    g_check_report_hooks.print_error = keep_line;
  }
  // A report over a record, in fix mode or not.
  void useFixMode(int fix) {
    // Assigning a fresh record sets both counters back, which lets the tests expect absolute
    // counts. The flag has to be set after that assignment, or it would be wiped along with the
    // counters.
    record_ = AuditReportRecord{};
    record_.flags = fix ? kAuditFixMode : 0;
    report_.attach(&record_);
  }
  AuditReportRecord record_;
  CheckReport report_;
};

// Each case runs twice. Checking alone must count the fault and leave the value as it was; fix
// mode must also write the default. For example, 1013 with (0,0,0) stays so in the first pass and
// becomes (0,0,1) in the second.
TEST_F(ExtendedDataCheckTest, ValueCheckersKnowTheValidValuesAndTheirDefaults) {
  struct Case {
    XItem item;
    bool valid;
    XItem repaired;  // the item after a repair (same as item when valid)
  } const cases[] = {
      {xreal(1010, 1, 2, 3), true, xreal(1010, 1, 2, 3)},
      {xreal(1011, 1, kNaN, 3), false, xreal(1011, 0, 0, 0)},
      {xreal(1012, kInf, 0, 0), false, xreal(1012, 0, 0, 0)},
      {xreal(1013, 0, 0, 0), false, xreal(1013, 0, 0, 1)},
      {xreal(1013, 0, 2, 0), true, xreal(1013, 0, 2, 0)},  // a direction need not be a unit
      {xreal(1013, 0, -kInf, 0), false, xreal(1013, 0, 0, 1)},
      {xreal(1040, -3.5), true, xreal(1040, -3.5)},
      {xreal(1040, kNaN), false, xreal(1040, 0)},
      {xreal(1041, 0.0), true, xreal(1041, 0.0)},
      {xreal(1041, -2.5), false, xreal(1041, 0.0)},
      {xreal(1042, -2.0), true, xreal(1042, -2.0)},  // any finite scale passes the real test
      {xreal(1042, kNaN), false, xreal(1042, 1.0)},
  };
  for (int fix = 0; fix < 2; ++fix) {
    for (const Case& c : cases) {
      // Record and lines are reset for every case, so the expected counts are 0 or 1 for one item
      // and not running totals.
      useFixMode(fix);
      lines().clear();
      TypedValue* chain = xchain_of({c.item});
      // A bad value is no failure of the call: the status stays StatusOk, and the fault shows in
      // the counters and the report line.
      EXPECT_EQ(check_xdata_item_value(chain, &report_), StatusOk) << c.item.code;
      const std::vector<XItem> after = xitems_of(chain);
      app_list_free(chain);
      const XItem& expected = fix ? c.repaired : c.item;
      // NaN never equals itself: compare the texts of the values instead.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::to_string(after[0].values[i]), std::to_string(expected.values[i]))
            << "code " << c.item.code << " fix " << fix << " value " << i;
      EXPECT_EQ(record_.errorsFound, c.valid ? 0 : 1) << c.item.code;
      // The condition groups as (!c.valid && fix) ? 1 : 0, so a fix is expected just for a bad
      // item in fix mode.
      EXPECT_EQ(record_.errorsFixed, !c.valid && fix ? 1 : 0) << c.item.code;
      EXPECT_EQ(lines().size(), c.valid ? 0u : 1u) << c.item.code;
    }
  }
}

// Three bad items are checked node by node in chain order, so lines()[0] belongs to the 1042 item,
// [1] to 1013 and [2] to 1041. Without fix mode the default is still named in the line, though it
// is not written.
TEST_F(ExtendedDataCheckTest, AReportLineNamesTheItemItsValueWhatIsValidAndTheDefault) {
  useFixMode(0);
  TypedValue* chain = xchain_of({xreal(1042, kInf), xreal(1013, 0, 0, 0), xreal(1041, -2.5)});
  for (TypedValue* node = chain; node; node = node->next) EXPECT_EQ(check_xdata_item_value(node, &report_), StatusOk);
  app_list_free(chain);
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_EQ(lines()[0].name, "Scale factor");
  EXPECT_EQ(lines()[0].value, "inf");
  EXPECT_EQ(lines()[0].valid, "0 to 1");
  EXPECT_EQ(lines()[0].fallback, "1");
  EXPECT_EQ(lines()[1].name, "Direction");
  EXPECT_EQ(lines()[1].value, "0,0,0");
  EXPECT_EQ(lines()[1].valid, "three finite numbers, not all zero");
  EXPECT_EQ(lines()[2].name, "Distance");
  EXPECT_EQ(lines()[2].value, "-2.5");
  EXPECT_EQ(lines()[2].fallback, "0");
}

// An unknown control text is answered by a status and not by a report. Even in fix mode nothing is
// counted, unlike the bad numbers of the value checkers.
TEST_F(ExtendedDataCheckTest, ControlItemsMustHoldAControlText) {
  useFixMode(1);
  struct Case {
    const char* text;
    Status status;
  } const cases[] = {{"{", StatusOk}, {"}", StatusOk}, {"|", StatusOk}, {"(", StatusBadControlText}, {"", StatusBadControlText}};
  for (const Case& c : cases) {
    TypedValue* chain = xchain_of({xtext(1002, c.text)});
    EXPECT_EQ(check_xdata_item_value(chain, &report_), c.status) << c.text;
    app_list_free(chain);
  }
  // The record was reset once, before the loop, so this zero covers all five texts together.
  EXPECT_EQ(record_.errorsFound, 0);
}

// A unit direction is stricter than the direction of item 1013: (0,0,2) fails here although 1013
// takes (0,2,0). The case (0.6, 0.8, 0) passes because 0.36 + 0.64 gives a length of 1.
TEST(UnitDirectionCheckerTest, AcceptsOnlyNearlyUnitDirections) {
  struct Case {
    double v[3];
    bool valid;
  } const cases[] = {{{0, 0, 1}, true}, {{0.6, 0.8, 0}, true}, {{0, 0, 2}, false}, {{0, 0, 0}, false}, {{kNaN, 0, 1}, false}};
  for (const Case& c : cases) {
    // The checker works on the caller's array, and repair() writes through that pointer, so each
    // case is copied out of the const table.
    double value[3] = {c.v[0], c.v[1], c.v[2]};
    ValueChecker checker(ValueKind::UnitDirection, value, "unit", "unit", nullptr);
    EXPECT_EQ(checker.isValid() != 0, c.valid) << c.v[0] << "," << c.v[1] << "," << c.v[2];
    // repair() does not ask first whether the value is valid: the good (0.6, 0.8, 0) is also
    // replaced, which is why the third component is 1 for every case below.
    checker.repair();
    EXPECT_EQ(checker.isValid(), 1);
    EXPECT_EQ(value[2], 1.0);
  }
}

// The structure over chains: errors counted, and in fix mode the chain as the repair table makes it.
struct StructureCase {
  const char* what;
  std::vector<XItem> chain;
  int errors_checking;  // a check without repair keeps the state, so one fault may cascade
  int errors_fixing;
  std::vector<XItem> repaired;
};

// Counts are of faults, not of items changed: two groups left open are one error, yet the repair
// adds two closing items. An application alone counts as found and fixed while its chain stays as
// it is.
TEST_F(ExtendedDataCheckTest, StructureErrorsAreCountedAndRepairedByTheTable) {
  const XItem app = xtext(1001, "SURVEY");
  const XItem app2 = xtext(1001, "PIPES");
  const XItem open = xtext(1002, "{");
  const XItem close = xtext(1002, "}");
  const XItem real = xreal(1040, 1.5);
  const StructureCase cases[] = {
      {"an application and one real", {app, real}, 0, 0, {app, real}},
      {"balanced nesting", {app, open, real, open, close, close, real}, 0, 0, {app, open, real, open, close, close, real}},
      {"two applications", {app, real, app2, open, close}, 0, 0, {app, real, app2, open, close}},
      {"an application alone", {app}, 1, 1, {app}},
      {"an opening item left open", {app, open, real}, 1, 1, {app, open, real, close}},
      {"two left open", {app, open, open, real}, 1, 1, {app, open, open, real, close, close}},
      {"left open before the next application", {app, open, real, app2, real}, 2, 1, {app, open, real, close, app2, real}},
      {"a closing item without its partner", {app, real, close, real}, 3, 1, {app, real, real}},
      {"a closing item right after the name", {app, close, real}, 3, 1, {app, real}},
      {"items before the first name", {real, close, app, real}, 5, 2, {app, real}},
      {"nothing but stray items", {real, open}, 3, 3, {}},
  };
  for (int fix = 0; fix < 2; ++fix) {
    for (const StructureCase& c : cases) {
      useFixMode(fix);
      TypedValue* chain = xchain_of(c.chain);
      // State and depth carry over from step to step, so each chain needs a machine of its own.
      XdataStructureMachine machine;
      for (TypedValue* node = chain; node;) {
        // The successor is taken before the step because the step may remove the node, after which
        // its next pointer can no longer be followed. When the node stays, next is read again
        // afterwards, so that anything linked in behind it is walked as well.
        TypedValue* following = node->next;
        ASSERT_EQ(machine.step(&chain, node, &report_), StatusOk) << c.what;
        node = machine.removed() ? following : node->next;
      }
      // A null node tells the machine that the chain has ended. The fault in {app, open, real} is
      // found here, since the same three items also begin the balanced chain without any error.
      ASSERT_EQ(machine.step(&chain, nullptr, &report_), StatusOk) << c.what;
      EXPECT_EQ(record_.errorsFound, fix ? c.errors_fixing : c.errors_checking) << c.what;
      EXPECT_EQ(record_.errorsFixed, fix ? c.errors_fixing : 0) << c.what;
      EXPECT_EQ(xitems_of(chain), fix ? c.repaired : c.chain) << c.what << " fix " << fix;
      if (fix) {
        // After a repaired chain the machine has to rest in state 5 with no group open, even when
        // every item was removed.
        EXPECT_EQ(machine.state(), 5) << c.what;
        EXPECT_EQ(machine.depth(), 0) << c.what;
      }
      app_list_free(chain);
    }
  }
}

// These bounds catch a mistyped table row that none of the chains above would happen to reach.
// Events start at 1, while actions and states start at 0.
TEST_F(ExtendedDataCheckTest, TheRepairTableHoldsOnlyKnownActionsAndStates) {
  for (const XdataRepairEntry& entry : kXdataRepairTable) {
    EXPECT_GE(entry.action, 0);
    EXPECT_LE(entry.action, 3);
    EXPECT_GE(entry.state, 0);
    EXPECT_LT(entry.state, XdataStructureMachine::kStates);
    EXPECT_GE(entry.next, 0);
    EXPECT_LT(entry.next, XdataStructureMachine::kStates);
    EXPECT_GE(entry.event, 1);
    EXPECT_LT(entry.event, XdataStructureMachine::kEvents);
  }
}

TEST_F(ExtendedDataCheckTest, ChainRoutinesUnlinkAndInsertAnywhere) {
  TypedValue* chain = xchain_of({xtext(1001, "A"), xreal(1040, 1)});
  // A null position means the front of the chain, so the routine has to change the caller's head
  // pointer; that is why it takes its address.
  TypedValue* made = insert_opening_control_item(&chain, nullptr);
  ASSERT_NE(made, nullptr);
  // The head is now the new opening item, so chain->next->next is the real, and the closing item
  // goes in behind it.
  insert_closing_control_item(&chain, chain->next->next);
  EXPECT_EQ(xitems_of(chain), (std::vector<XItem>{xtext(1002, "{"), xtext(1001, "A"), xreal(1040, 1), xtext(1002, "}")}));
  EXPECT_EQ(is_control_text(chain), 1);
  EXPECT_EQ(is_control_text(chain->next), 0);
  unlink_xdata_item(&chain, chain);  // the first item
  // With the first item gone the chain is name, real, closing item, so the same expression now
  // reaches the last one.
  unlink_xdata_item(&chain, chain->next->next);  // the last
  EXPECT_EQ(xitems_of(chain), (std::vector<XItem>{xtext(1001, "A"), xreal(1040, 1)}));
  app_list_free(chain);
}

// A list in a database, checked and repaired in place.
class ExtendedDataListCheckTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    lines().clear();
    g_check_report_hooks.print_error = keep_line;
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
};

TEST_F(ExtendedDataListCheckTest, ALeftOpenGroupAndBadValuesAreRepairedAndASecondCheckFindsNothing) {
  ExtendedDataList list;
  TypedValue* chain = xchain_of({xtext(1001, "SURVEY"), xtext(1002, "{"), xreal(1013, 0, 0, 0), xreal(1041, -2.5),
                                 xreal(1042, kNaN)});
  // setItems takes the open group and the bad numbers without complaint. That is how a faulty list
  // comes about for the check to find.
  ASSERT_EQ(list.setItems(chain, db_, nullptr), StatusOk);
  app_list_free(chain);
  AuditReportRecord record;
  CheckReport report;
  report.attach(&record);
  // Checking alone changes nothing.
  EXPECT_EQ(check_extended_data_list(&list, &report, ObjectId()), StatusOk);
  // Four faults: the zero direction, the negative distance, the NaN scale and the group left open
  // at the end.
  EXPECT_EQ(record.errorsFound, 4);
  EXPECT_EQ(record.errorsFixed, 0);
  TypedValue* after = nullptr;
  ASSERT_EQ(list.allItems(&after), StatusOk);
  // The count is compared and not the items, because the NaN of the last one would not equal
  // itself.
  EXPECT_EQ(xitems_of(after).size(), 5u);
  app_list_free(after);

  // The report still points at this same record, so a new value assigned to it is enough and no
  // second attach is needed.
  record = AuditReportRecord{};
  record.flags = kAuditFixMode;
  EXPECT_EQ(check_extended_data_list(&list, &report, ObjectId()), StatusOk);
  EXPECT_EQ(record.errorsFound, 4);
  EXPECT_EQ(record.errorsFixed, 4);
  ASSERT_EQ(list.allItems(&after), StatusOk);
  EXPECT_EQ(xitems_of(after), (std::vector<XItem>{xtext(1001, "SURVEY"), xtext(1002, "{"), xreal(1013, 0, 0, 1),
                                                  xreal(1041, 0), xreal(1042, 1), xtext(1002, "}")}));
  app_list_free(after);

  // The fresh record also drops fix mode, so this run just checks. Zero errors shows that every
  // default written by the repair passes its own checker.
  record = AuditReportRecord{};
  EXPECT_EQ(check_extended_data_list(&list, &report, ObjectId()), StatusOk);
  EXPECT_EQ(record.errorsFound, 0);
}

}  // namespace
}  // namespace tracery
