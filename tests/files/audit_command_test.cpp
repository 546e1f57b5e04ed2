/*
 * Exercises the drawing audit at two levels: on a single record through audit_current_entity, and
 * on a stored drawing through audit_command or the command dispatcher. Tests damage an entity,
 * audit with 0 to see the problem reported but left alone, then audit with 1 to see it repaired.
 * Entity access goes through the shared g_current_entity, so a seek or an assignment replaces its
 * contents and a close follows. Messages collect in g_selection_output, which tests clear before
 * checking a later run, while previous() gives the selection the audit leaves. Further tests cover
 * the paged report file, unreadable entities and polylines whose vertices disagree with their
 * header.
 */
#include "files/audit_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <limits>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_records.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "foundation/config_store.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"
#include "support/unreadable_entity.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_selection_output;

// Fixture for the audit tests. Its helpers go through g_current_entity and close it before
// returning, so a test must not expect a record it had current to survive a call to them.
class AuditCommandTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    install_audit_command();
  }
  // A line or circle written with the change applied to its record; its id.
  static ObjectId damaged(int16_t type, const std::function<void(EntityRecord&)>& change) {
    // Any type but kCoreCircle yields a line, so passing an arc or a text here would damage a line
    // instead. Other types are covered by filling a record directly, as the record checks do.
    const ObjectId id = type == kCoreCircle ? circle(5, 5, 1) : line(0, 0, 1, 1);
    seek_current_entity(id);
    change(g_current_entity);
    // The change so far exists only in the current record; this step stores it, so that a later
    // seek reads the damaged values back.
    update_current_entity();
    close_current_entity();
    return id;
  }
  // Returns a copy that stays usable after the entity is closed and another becomes current.
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    // The copy is shallow, so the pointer is dropped to keep the caller from following extended
    // data that belongs to the current record.
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
};

// One kind of damage that survives being stored. The damaged predicate is used twice: once to
// prove that the write-back kept the bad value, and again after an audit without fix to prove that
// nothing was changed.
struct EntityCase {
  const char* name;
  int16_t type;
  std::function<void(EntityRecord&)> damage;
  std::function<bool(const EntityRecord&)> damaged;   // holds before the repair
  std::function<bool(const EntityRecord&)> repaired;  // holds after it
};

// NaN compares unequal to itself, so predicates looking for it use std::isnan; a test with ==
// would be false even on a damaged field.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(AuditCommandTest, EachDamageIsFoundLeftAloneWithoutFixAndRepairedWithFix) {
  // Both bad extrusions end as (0,0,1): the first has the right direction but length 2, the second
  // has no direction at all. A bad colour falls back to by layer, a NaN elevation to 0.
  const EntityCase cases[] = {
      {"colour 257", kCoreLine, [](EntityRecord& e) { e.colour = 257; }, [](const EntityRecord& e) { return e.colour == 257; },
       [](const EntityRecord& e) { return e.colour == kColourByLayer; }},
      {"extrusion (0,0,2)", kCoreCircle, [](EntityRecord& e) { e.extrusion = {0, 0, 2}; },
       [](const EntityRecord& e) { return e.extrusion.z == 2.0; },
       [](const EntityRecord& e) { return e.extrusion.x == 0 && e.extrusion.y == 0 && e.extrusion.z == 1.0; }},
      {"extrusion (0,0,0)", kCoreCircle, [](EntityRecord& e) { e.extrusion = {0, 0, 0}; },
       [](const EntityRecord& e) { return e.extrusion.z == 0.0; },
       [](const EntityRecord& e) { return e.extrusion.x == 0 && e.extrusion.y == 0 && e.extrusion.z == 1.0; }},
      {"NaN elevation", kCoreCircle, [](EntityRecord& e) { e.elevation = kNaN; },
       [](const EntityRecord& e) { return std::isnan(e.elevation); }, [](const EntityRecord& e) { return e.elevation == 0.0; }},
  };
  for (const EntityCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Healthy lines stand on both sides of the damaged entity, so the selection check also proves
    // that neighbours are not picked up.
    const ObjectId before = line(10, 10, 11, 11);
    const ObjectId bad = damaged(c.type, c.damage);
    const ObjectId after = line(20, 20, 21, 21);
    // Stops the test if the stored value was normalised on the way in; the audit would then find
    // nothing and the later failures would mislead.
    ASSERT_TRUE(c.damaged(read(bad))) << "the damage did not reach the drawing";
    g_selection_output.clear();
    EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
    EXPECT_TRUE(c.damaged(read(bad))) << "changed without fix mode";
    EXPECT_EQ(previous(), std::vector<ObjectId>{bad});
    EXPECT_TRUE(printed("Entity     Type   Problem")) << g_selection_output;
    EXPECT_TRUE(printed("Problems found: 1, fixed: 0")) << g_selection_output;

    g_selection_output.clear();
    EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
    EXPECT_TRUE(c.repaired(read(bad))) << g_selection_output;
    EXPECT_TRUE(printed("Problems found: 1, fixed: 1")) << g_selection_output;
    g_selection_output.clear();
    // A second audit proves that the repair was stored and raises no new problem. It also shows
    // that a clean audit empties the selection left by the run before.
    EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
    EXPECT_TRUE(previous().empty());
    // The next case expects exactly one problem and a selection of one, so the three entities of
    // this case are erased first.
    for (ObjectId id : {before, bad, after}) {
      seek_current_entity(id);
      erase_current_entity_plain();
      close_current_entity();
    }
  }
}

// Values that the write-back never stores (they come from damaged files), checked on the record.
TEST_F(AuditCommandTest, RecordChecksFindAndRepairEachValue) {
  // One value set straight into a record. A found of 0 marks a value that must be accepted, and
  // its repaired predicate then checks that fix mode left the value as it was.
  struct RecordCase {
    const char* name;
    int16_t type;
    std::function<void(EntityRecord&)> set;
    int found;  // problems expected (each repairable)
    std::function<bool(const EntityRecord&)> repaired;
  };
  // Rules depend on the type: a follow flag of 1 is a problem on a line, required on a polyline
  // and accepted on a block reference. Numeric repairs touch the bad component alone, so a line
  // end of (3, NaN, 4) becomes (3, 0, 4). In the arc case, radius and start angle count as two
  // problems, while the finite end angle 7.0 stays, although it exceeds a full turn in radians.
  const RecordCase cases[] = {
      {"colour -1", kCoreLine, [](EntityRecord& e) { e.colour = -1; }, 1,
       [](const EntityRecord& e) { return e.colour == kColourByLayer; }},
      {"colour 0 kept", kCoreLine, [](EntityRecord& e) { e.colour = 0; }, 0,
       [](const EntityRecord& e) { return e.colour == 0; }},
      {"linetype 5 of none", kCoreLine, [](EntityRecord& e) { e.linetype = 5; }, 1,
       [](const EntityRecord& e) { return e.linetype == kLinetypeByLayer; }},
      {"linetype -3", kCoreLine, [](EntityRecord& e) { e.linetype = -3; }, 1,
       [](const EntityRecord& e) { return e.linetype == kLinetypeByLayer; }},
      {"linetype by block kept", kCoreLine, [](EntityRecord& e) { e.linetype = kLinetypeByBlock; }, 0,
       [](const EntityRecord& e) { return e.linetype == kLinetypeByBlock; }},
      {"line with follow flag", kCoreLine, [](EntityRecord& e) { e.follow_flag = 1; }, 1,
       [](const EntityRecord& e) { return e.follow_flag == 0; }},
      {"polyline without follow flag", kCorePolyline, [](EntityRecord& e) { e.follow_flag = 0; }, 1,
       [](const EntityRecord& e) { return e.follow_flag == 1; }},
      {"block reference follow flag kept", kCoreBlockReference, [](EntityRecord& e) { e.follow_flag = 1; }, 0,
       [](const EntityRecord& e) { return e.follow_flag == 1; }},
      {"NaN thickness", kCoreCircle, [](EntityRecord& e) { e.thickness = kNaN; }, 1,
       [](const EntityRecord& e) { return e.thickness == 0.0; }},
      {"NaN elevation of an object-only entity kept", kCoreObjectOnly, [](EntityRecord& e) { e.elevation = kNaN; }, 0,
       [](const EntityRecord& e) { return std::isnan(e.elevation); }},
      {"infinite extrusion", kCoreCircle, [](EntityRecord& e) { e.extrusion = {0, std::numeric_limits<double>::infinity(), 1}; }, 1,
       [](const EntityRecord& e) { return e.extrusion.y == 0.0 && e.extrusion.z == 1.0; }},
      {"sheet flag 2", kCoreLine, [](EntityRecord& e) { e.sheet_space = 2; }, 1,
       [](const EntityRecord& e) { return e.sheet_space == 0; }},
      {"reference scale 0", kCoreBlockReference, [](EntityRecord& e) { e.follow_flag = 0; e.scale[1] = 0.0; }, 1,
       [](const EntityRecord& e) { return e.scale[0] == 1.0 && e.scale[1] == 1.0 && e.scale[2] == 1.0; }},
      {"text width NaN", kCoreText, [](EntityRecord& e) { e.width_factor = kNaN; }, 1,
       [](const EntityRecord& e) { return e.width_factor == 1.0; }},
      {"line end Y NaN", kCoreLine, [](EntityRecord& e) { e.point2 = {3, kNaN, 4}; }, 1,
       [](const EntityRecord& e) { return e.point2.x == 3 && e.point2.y == 0.0 && e.point2.z == 4; }},
      {"arc radius and start angle", kCoreArc,
       [](EntityRecord& e) { e.radius = kNaN; e.start_angle = -std::numeric_limits<double>::infinity(); e.end_angle = 7.0; }, 2,
       [](const EntityRecord& e) { return e.radius == 0.0 && e.start_angle == 0.0 && e.end_angle == 7.0; }},
      {"object-only entity fields unchecked", kCoreObjectOnly, [](EntityRecord& e) { e.point1.x = kNaN; }, 0,
       [](const EntityRecord& e) { return std::isnan(e.point1.x); }},
      {"colour 999 and linetype 5", kCoreLine, [](EntityRecord& e) { e.colour = 999; e.linetype = 5; }, 2,
       [](const EntityRecord& e) { return e.colour == kColourByLayer && e.linetype == kLinetypeByLayer; }},
  };
  // The linetype 5 cases count on this index having no record; if the fixture ever defined it, the
  // value would be valid and their expected counts wrong.
  ASSERT_FALSE(get_linetype_record(5));
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntityRecord start{};
    start.type = c.type;
    c.set(start);
    g_current_entity = start;
    // Starting from -1 proves that the audit writes both counts even when it finds nothing, since
    // the expected 0 could not come from the initial value.
    int found = -1, fixed = -1;
    // The result tells the state and not the number: 0 for no problem, 1 for problems left, 2 for
    // a record changed. The arc case gives result 1 with found 2 and fixed 0 here, then result 2
    // with found 2 and fixed 2 in fix mode.
    EXPECT_EQ(audit_current_entity(0, &found, &fixed), c.found ? 1 : 0);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(fixed, 0);
    // These four fields are compared directly. The floating-point ones are left out because an
    // untouched NaN would still fail an equality check.
    EXPECT_EQ(g_current_entity.colour, start.colour);
    EXPECT_EQ(g_current_entity.linetype, start.linetype);
    EXPECT_EQ(g_current_entity.follow_flag, start.follow_flag);
    EXPECT_EQ(g_current_entity.sheet_space, start.sheet_space);
    // Runs on the record as the first call left it, so it must find the same number of problems
    // again and repair them.
    EXPECT_EQ(audit_current_entity(1, &found, &fixed), c.found ? 2 : 0);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(fixed, c.found);
    EXPECT_TRUE(c.repaired(g_current_entity));
  }
  // Clears the shared record so that the last case's damaged values do not stay current after the
  // test.
  g_current_entity = EntityRecord{};
}

TEST_F(AuditCommandTest, AnInvalidTypeIsReportedWithTheErasedQualifier) {
  g_current_entity = EntityRecord{};
  // A negative type marks an erased entity, and the message gives the type without its sign: -10
  // is reported as type 10 with the erased qualifier.
  g_current_entity.type = -10;
  // The last of the eight handle bytes, set to a recognisable value so that the test can see the
  // handle survive the replacement.
  g_current_entity.handle[7] = 0x2A;
  int found = 0, fixed = 0;
  // Without fix mode it is only reported.
  EXPECT_EQ(audit_current_entity(0, &found, &fixed), 1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(fixed, 0);
  EXPECT_TRUE(printed("Entity type 10 is not valid, and it is erased.")) << g_selection_output;
  EXPECT_EQ(g_current_entity.type, -10);
  // Fix mode discards it: an erased point with the same handle, not counted as a repair.
  g_selection_output.clear();
  // The result is 2 because the record was changed, yet fixed stays 0: a discarded entity does not
  // count as repaired. Callers cannot take result 2 to mean that fixed equals found.
  EXPECT_EQ(audit_current_entity(1, &found, &fixed), 2);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(fixed, 0);
  EXPECT_TRUE(printed("The entity is replaced by an erased point.")) << g_selection_output;
  EXPECT_EQ(g_current_entity.type, -kCorePoint);
  EXPECT_EQ(g_current_entity.handle[7], 0x2A);
  EXPECT_EQ(g_current_entity.follow_flag, 0);
  // The same check with a positive type. The expected message ends right after "valid", so the
  // erased qualifier must be absent.
  g_current_entity.type = 27;
  EXPECT_EQ(audit_current_entity(0, &found, &fixed), 1);
  EXPECT_TRUE(printed("Entity type 27 is not valid.")) << g_selection_output;
  g_current_entity = EntityRecord{};
}

TEST_F(AuditCommandTest, AFieldProblemNamesTheFieldAndTheRepair) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1.z = kNaN;
  // Both count pointers may be null when a caller needs just the result and the messages.
  EXPECT_EQ(audit_current_entity(1, nullptr, nullptr), 2);
  EXPECT_TRUE(printed("The Z coordinate is not a valid number.")) << g_selection_output;
  EXPECT_TRUE(printed("It is set to 0.")) << g_selection_output;
  g_current_entity = EntityRecord{};
}

TEST_F(AuditCommandTest, EveryDamagedEntityIsRepairedAndSelectedInDrawingOrder) {
  std::vector<ObjectId> bad;
  for (int i = 0; i < 5; ++i) {
    // An undamaged line precedes each damaged one, so the expected selection has to skip every
    // other entity and still keep drawing order.
    line(i, 5, i, 6);
    bad.push_back(damaged(kCoreLine, [](EntityRecord& e) { e.colour = 1000; }));
  }
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft);
  EXPECT_EQ(previous(), bad);
  EXPECT_TRUE(printed("Entity problems found: 5")) << g_selection_output;
  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed);
  EXPECT_TRUE(printed("Problems found: 5, fixed: 5")) << g_selection_output;
  // Repaired entities are selected too, so the user can see what was changed; the selection
  // becomes empty only with the next clean audit.
  EXPECT_EQ(previous(), bad);
  for (ObjectId id : bad) EXPECT_EQ(read(id).colour, kColourByLayer);
  EXPECT_EQ(audit_command(0), kAuditClean);
  EXPECT_TRUE(previous().empty());
}

TEST_F(AuditCommandTest, AcceptedValuesAreNoProblem) {
  damaged(kCoreLine, [](EntityRecord& e) { e.colour = kColourByBlock; e.linetype = kLinetypeByBlock; });
  damaged(kCoreLine, [](EntityRecord& e) { e.colour = kColourByLayer; e.linetype = kLinetypeByLayer; });
  // An extrusion of (0,0,-1) has unit length and is valid, so the check must not insist on a
  // positive Z.
  damaged(kCoreCircle, [](EntityRecord& e) { e.colour = 7; e.extrusion = {0, 0, -1}; });
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  // With nothing to repair, fix mode also reports clean and not all fixed.
  EXPECT_EQ(audit_command(1), kAuditClean) << g_selection_output;
}

TEST_F(AuditCommandTest, ACleanDrawingShowsProgressAndANilSummaryWithoutHeadings) {
  // With 250 lines, progress is due at 100 and 200, and the walk ends before a message for 300.
  // The problem headings are held back until there is a problem to list.
  for (int i = 0; i < 250; ++i) line(i, 0, i, 1);
  EXPECT_EQ(audit_command(0), kAuditClean);
  EXPECT_TRUE(printed("Entities checked: 100\n")) << g_selection_output;
  EXPECT_TRUE(printed("Entities checked: 200\n")) << g_selection_output;
  EXPECT_FALSE(printed("Entities checked: 300")) << g_selection_output;
  EXPECT_TRUE(printed("No entity has a problem.")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 0, fixed: 0")) << g_selection_output;
  EXPECT_FALSE(printed("Entity     Type   Problem")) << g_selection_output;
}

TEST_F(AuditCommandTest, TheCommandAsksWhetherToFixAndACancelAuditsNothing) {
  // Colour 300 is the marker through all three runs: it must survive the answer N and the
  // cancelled question, and change only after Y.
  const ObjectId bad = damaged(kCoreLine, [](EntityRecord& e) { e.colour = 300; });
  answers({"N"});
  dispatch_builtin_command(10, nullptr);
  EXPECT_TRUE(printed("Fix the problems found? <N> ")) << g_selection_output;
  EXPECT_FALSE(printed("<N>:")) << g_selection_output;  // the default is offered once
  EXPECT_TRUE(printed("Colour 300 is not valid.")) << g_selection_output;
  EXPECT_EQ(read(bad).colour, 300);
  EXPECT_EQ(previous(), std::vector<ObjectId>{bad});

  g_selection_output.clear();
  answers({});  // no answer: the question is cancelled
  dispatch_builtin_command(10, nullptr);
  // Without this check a cancel could pass for the answer N, since both leave the colour alone;
  // the missing summary proves that no audit ran.
  EXPECT_FALSE(printed("Problems found")) << g_selection_output;
  EXPECT_EQ(read(bad).colour, 300);

  g_selection_output.clear();
  answers({"Y"});
  dispatch_builtin_command(10, nullptr);
  EXPECT_TRUE(printed("The colour is set to by layer.")) << g_selection_output;
  EXPECT_EQ(read(bad).colour, kColourByLayer);
}

// Adds what the report file tests need: helpers to look at files, and a teardown for the audit
// options and the drawing name.
class AuditReportTest : public AuditCommandTest {
 protected:
  // Resets the options and the name before the base teardown, so that a report setting or a
  // temporary path does not carry over into the next test.
  void TearDown() override {
    set_audit_options(0);
    set_drawing_name(nullptr);
    AuditCommandTest::TearDown();
  }
  // A file that cannot be opened gives an empty list and no error, so callers check the size
  // before they index.
  static std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // True for a directory as well as a file, and false whenever stat fails, whatever the reason.
  static bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
};

TEST_F(AuditReportTest, WithTheSettingOffNoFileIsMade) {
  // The report takes its path from the drawing name with the extension replaced, plan.trd giving
  // plan.adt. The name is set here so that the option alone decides whether a file appears.
  set_drawing_name(tempPath("plan.trd").c_str());
  damaged(kCoreLine, [](EntityRecord& e) { e.colour = 400; });
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft);
  EXPECT_TRUE(printed("Colour 400 is not valid.")) << g_selection_output;
  EXPECT_FALSE(exists(tempPath("plan.adt")));
}

TEST_F(AuditReportTest, TheReportFileIsPagedAndReplacesTheOldOne) {
  const std::string report = tempPath("plan.adt");
  { std::ofstream(report) << "an old report\n"; }
  set_drawing_name(tempPath("plan.trd").c_str());
  set_audit_options(kAuditReportToFile);
  for (int i = 0; i < 70; ++i) damaged(kCoreLine, [](EntityRecord& e) { e.colour = 300; });
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  const std::vector<std::string> lines = lines_of(report);
  // Must be an ASSERT: the checks below index up to 60 and would read past the end of a short
  // list.
  ASSERT_GT(lines.size(), 80u);
  EXPECT_EQ(lines[0], "Audit report of " + report + ", page 1");
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // depending on the time that follows.
  EXPECT_EQ(lines[1].rfind("Written ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[6], "Entity     Type   Problem");
  EXPECT_NE(lines[8].find("Colour 300 is not valid."), std::string::npos) << lines[8];
  // The first page holds 60 lines; the 61st begins the second page.
  EXPECT_NE(lines[59].find("Colour 300 is not valid."), std::string::npos) << lines[59];
  EXPECT_EQ(lines[60], "Audit report of " + report + ", page 2");
  EXPECT_EQ(lines.back(), "Problems found: 70, fixed: 0");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "an old report"), 0);
  // Progress lines stay on the command line only.
  for (const std::string& line : lines) EXPECT_EQ(line.find("Entities checked"), std::string::npos) << line;
  // Nothing is left beside the report.
  for (const auto& entry : std::filesystem::directory_iterator(tempDir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find("audit") == std::string::npos && name.find(".saving") == std::string::npos) << name;
  }
}

TEST_F(AuditReportTest, APlaceThatCannotHoldTheReportStopsTheAuditBeforeAnyCheck) {
  set_drawing_name((tempDir() + "/missing/plan.trd").c_str());
  set_audit_options(kAuditReportToFile);
  const ObjectId bad = damaged(kCoreLine, [](EntityRecord& e) { e.colour = 300; });
  // The result is the same as for problems left after a real audit, so the message and the
  // unchanged colour are what show that nothing was checked.
  EXPECT_EQ(audit_command(1), kAuditProblemsLeft);
  EXPECT_TRUE(printed("The audit report file cannot be opened; nothing was checked.")) << g_selection_output;
  EXPECT_FALSE(printed("Colour 300")) << g_selection_output;
  EXPECT_FALSE(printed("Problems found")) << g_selection_output;
  EXPECT_EQ(read(bad).colour, 300);
  // A writable place: the same audit runs and repairs.
  set_drawing_name(tempPath("plan.trd").c_str());
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(read(bad).colour, kColourByLayer);
  EXPECT_TRUE(exists(tempPath("plan.adt")));
}

TEST_F(AuditReportTest, AReportThatCannotBeWrittenIsSaidAndGivesResultTwo) {
  // A directory holds the report's name: the file cannot take it.
  ASSERT_EQ(::mkdir(tempPath("plan.adt").c_str(), 0700), 0);
  set_drawing_name(tempPath("plan.trd").c_str());
  set_audit_options(kAuditReportToFile);
  // The drawing is clean, so the result below can come only from the failed report. Unlike a
  // missing folder, this failure does not stop the audit, and the summary still appears.
  line(0, 0, 1, 1);
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft);
  EXPECT_TRUE(printed("The audit report " + tempPath("plan.adt") + " could not be written")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 0, fixed: 0")) << g_selection_output;
}

// The entities a walk of the drawing reads.
int count_entities() {
  int count = 0;
  // Starts from the beginning wherever an earlier walk stopped; a nonzero result from next_entity
  // ends the loop. The close afterwards leaves no entity current for the caller.
  rewind_entity_iterator();
  while (next_entity() == 0) ++count;
  close_current_entity();
  return count;
}

TEST_F(AuditCommandTest, AnEntityThatCannotBeReadIsAProblemNamedByItsHandle) {
  line(0, 0, 1, 1);
  const ObjectId bad = line(2, 2, 3, 3);
  line(4, 4, 5, 5);
  char handle[24];
  {
    // The handle has to be taken before the damage, because the record cannot be read afterwards.
    seek_current_entity(bad);
    const uint8_t* h = g_current_entity.handle;
    uint64_t value = 0;
    // Puts the bytes together with the most significant first: final bytes 01 and 2A after zeros
    // give 0x12A, printed as 12A without leading zeros. Eight bytes need at most 16 digits, which
    // fit the buffer with the terminator.
    for (int i = 0; i < 8; ++i) value = (value << 8) | h[i];
    std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(value));
    close_current_entity();
  }
  // The damage lasts as long as this object, here to the end of the test, so the clean audit below
  // is due to the entity having left the chain and not to its becoming readable.
  testing::UnreadableEntity damage(bad);
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed(std::string(handle) + " ")) << g_selection_output;
  EXPECT_TRUE(printed("The entity record cannot be read.")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 1, fixed: 0")) << g_selection_output;
  // Three lines were drawn and two are read, so an unreadable entity does not end the walk early.
  // The count is the same after the repair, which shows that no neighbour was lost.
  EXPECT_EQ(count_entities(), 2) << "the walk passes over it";

  // Fix mode takes it out of the chain: the walk and a second audit no longer meet it, and the
  // lines on either side stay.
  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_TRUE(printed("The unreadable entity is taken out of the drawing.")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 1, fixed: 1")) << g_selection_output;
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  EXPECT_EQ(count_entities(), 2);
}

TEST_F(AuditCommandTest, UnreadableEntitiesAtEitherEndOfTheChainAreTakenOut) {
  // The ends are the special cases of unlinking: the first entity has no predecessor whose link
  // could be changed, and the last has no successor.
  const ObjectId first = line(0, 0, 1, 1);
  line(2, 2, 3, 3);
  const ObjectId last = line(4, 4, 5, 5);
  {
    // The inner block ends the damage before the count below. If the entities were merely skipped
    // and still linked, they would be read again and the count would be 3.
    testing::UnreadableEntity damage_first(first);
    testing::UnreadableEntity damage_last(last);
    EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
    EXPECT_TRUE(printed("Problems found: 2, fixed: 2")) << g_selection_output;
  }
  // Readable again, they are no longer in model space: one line is left.
  EXPECT_EQ(count_entities(), 1);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

// A polyline of three vertices (flags of the header and of each vertex as given); the ids of the
// header and the vertices.
std::vector<ObjectId> append_polyline(uint16_t polyline_flags, uint16_t vertex_flags) {
  std::vector<ObjectId> ids;
  auto add = [&](EntityRecord e) {
    // Closes whatever is current before the shared record is overwritten with the new entity.
    close_current_entity();
    g_current_entity = e;
    EXPECT_EQ(append_current_entity(), 0);
    ids.push_back(current_entity_id());
    close_current_entity();
  };
  EntityRecord head;
  head.type = kCorePolyline;
  // A polyline without this flag is itself a problem, which would upset the counts the tests
  // expect.
  head.follow_flag = 1;
  head.polyline_flags = polyline_flags;
  add(head);
  for (int i = 0; i < 3; ++i) {
    EntityRecord v;
    v.type = kCoreVertex;
    // Z follows the index only when bit 8 is set in the header flags: vertex 2 lies at (2,4,2)
    // with it and at (2,4,0) without.
    v.point2 = {double(i), double(i * i), double(polyline_flags & 8 ? i : 0)};
    v.vertex_flags = vertex_flags;
    add(v);
  }
  EntityRecord end;
  end.type = kCoreSequenceEnd;
  add(end);
  // Drops the id of the sequence end, so index 0 is the header and 1 to 3 are the vertices.
  ids.pop_back();
  return ids;
}

TEST_F(AuditCommandTest, VerticesTakeTheKindBitsAndPropertiesOfTheirPolyline) {
  // A matching 3D and a matching flat polyline are audited first. They prove that the helper
  // builds valid entities, and they stay in the drawing to show that sound polylines are not
  // selected later.
  const std::vector<ObjectId> clean3d = append_polyline(0x08, 0x20);
  const std::vector<ObjectId> clean2d = append_polyline(0x00, 0x00);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;

  const std::vector<ObjectId> bare = append_polyline(0x08, 0x20);
  // Removes the kind bit from the second vertex of a 3D polyline, leaving the header and the other
  // vertices as they were.
  seek_current_entity(bare[2]);
  g_current_entity.vertex_flags = 0;
  update_current_entity();
  close_current_entity();
  ASSERT_EQ(read(bare[2]).vertex_flags, 0) << "the damage did not reach the drawing";
  const std::vector<ObjectId> flat = append_polyline(0x00, 0x00);
  seek_current_entity(flat[1]);
  // The first vertex of a flat polyline moves to another layer than its header, a mismatch of
  // properties and not of kind bits.
  g_current_entity.layer = static_cast<int16_t>(layer_index_by_name("OTHER", 1));
  update_current_entity();
  close_current_entity();
  ASSERT_NE(read(flat[1]).layer, read(flat[0]).layer) << "the damage did not reach the drawing";

  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  // The message names the intended value even without fix mode; 32 is the 0x20 that the sound 3D
  // vertices carry.
  EXPECT_TRUE(printed("has no 3D or mesh kind bit; set to 32")) << g_selection_output;
  EXPECT_TRUE(printed("Layer")) << g_selection_output;
  EXPECT_TRUE(printed("Problems found: 2, fixed: 0")) << g_selection_output;
  // The polylines are selected through their headers.
  EXPECT_EQ(previous(), (std::vector<ObjectId>{bare[0], flat[0]}));

  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  // The header decides in both repairs: the vertex regains the 3D bit that the header calls for,
  // and the stray layer returns to that of the header.
  EXPECT_EQ(read(bare[2]).vertex_flags, 0x20);
  EXPECT_EQ(read(flat[1]).layer, read(flat[0]).layer);
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

}  // namespace
}  // namespace tracery
