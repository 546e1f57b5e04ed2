// RENAME, PURGE and LIMITS on scripted answers in one drawing, run as the command loop runs them
// (undo records around each command): what is offered, what is refused, what changes, and U
// putting it back.
#include "tables/table_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/purge_walk.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/command_table.h"
#include "core/undo_command.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// Fixture that plays one command at a time against a small drawing. Answers are queued first, the
// command reads them as its prompts come up, and the test then looks at the printed text, the
// tables and the globals. Because tables and journal live on between calls of run(), later steps
// in a test build on what earlier ones left behind.
class TableCommandsTest : public testing::DrawingTest {
 protected:
  // The undo journal has to be on, since several tests take a command back through undo() and
  // compare the tables or limits afterwards.
  TableCommandsTest() : DrawingTest(testing::DatabaseSetup{.undo = true, .keepInMemory = true}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    // Needed before the first run(), which looks up the command's name in g_command_names to label
    // its undo record.
    ASSERT_EQ(load_command_names(), 0);
    set_undo_mode(2);
    install_table_commands();
  }
  void TearDown() override {
    // Done while the base fixture's drawing still stands; the base class takes that down in the
    // next step.
    reset_table_records_state();
    DrawingTest::TearDown();
  }
  // Clears the printed text before dispatching, so said() and count() see only the latest command.
  // The answers must match the prompts exactly: a left-over answer means the command asked fewer
  // questions than the test expects and fails it.
  void run(int number, std::initializer_list<const char*> list) {
    answers(list);
    testing::printed_text().clear();
    // Built-in commands sit behind the entity commands in the name table and are numbered from 1,
    // so number 1 lands at index kEntityCommandCount.
    begin_command_undo(command_name_text(g_command_names[number + kEntityCommandCount - 1]));
    dispatch_builtin_command(number, nullptr);
    end_command_undo();
    g_input_pending = 0;
    EXPECT_TRUE(testing::queued_answers().empty()) << "answers left over; output:\n" << out();
    // The check above is an EXPECT and lets the test go on, so left-overs are dropped here;
    // otherwise the next command would read them as its own answers.
    testing::queued_answers().clear();
  }
  // Takes back the latest command record as a whole, however many table changes it holds. U runs
  // inside a record of its own, like other commands. Printed text is not cleared, so out() still
  // holds the previous command's output too.
  void undo() {
    begin_command_undo("U");
    undo_one_command(87, nullptr);
    end_command_undo();
  }
  static const std::string& out() { return testing::printed_text(); }
  static bool said(const std::string& piece) { return out().find(piece) != std::string::npos; }
  static size_t count(const std::string& piece) {
    size_t n = 0;
    for (size_t at = out().find(piece); at != std::string::npos; at = out().find(piece, at + 1)) ++n;
    return n;
  }
  // Appends a record by writing it at the index equal to the current count: with three records
  // present the new one gets index 3. That index is what layers, entities and dependent records
  // store to refer to it. B must be the record type that belongs to kind; the compiler cannot
  // check the pairing.
  template <class B>
  static int add(int kind, const char* name, uint8_t flags = 0, int16_t reference = -1) {
    B record;
    // The bound leaves the last byte of the name field for the terminator.
    copy_text_bounded(record.name, name, sizeof record.name - 1);
    record.flags = flags;
    record.referenceIndex = reference;
    const int index = table_record_count(current_table_id(kind));
    EXPECT_EQ(put_table_record(current_table_id(kind), index, &record), StatusOk);
    return index;
  }
  // Returns the record's index, or -1 if the name is absent. The lookup also fills in the record,
  // so the union offers room for whichever of these five types the kind has. Looking up a kind
  // with another record type needs a member for it here first.
  static int find(int kind, const char* name) {
    union {
      CoreBlockRecord block;
      CoreLayerRecord layer;
      CoreLinetypeRecord linetype;
      CoreTextStyleRecord style;
      CoreViewportConfigRecord configuration;
    } buffer{.layer = {}};
    return find_table_record(current_table_id(kind), name, &buffer);
  }
};

// ---- PURGE ------------------------------------------------------------------------------

TEST_F(TableCommandsTest, PurgeAllOffersOnlyUnusedRecordsAndNamesEveryEmptyKind) {
  const int used = add<CoreLayerRecord>(kTableKindLayer, "A");
  add<CoreLayerRecord>(kTableKindLayer, "B");
  add<CoreLinetypeRecord>(kTableKindLinetype, "DASHED");
  add<CoreTextStyleRecord>(kTableKindTextStyle, "NOTES");
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  // Entities refer to their layer by table index, not by name; this reference is what keeps layer
  // A out of the purge.
  g_current_entity.layer = static_cast<int16_t>(used);
  g_current_entity.point2 = {1, 1, 0};
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  // A text names its style.
  const int titles = add<CoreTextStyleRecord>(kTableKindTextStyle, "TITLES");
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreText;
  g_current_entity.text_style = static_cast<int16_t>(titles);
  g_current_entity.text_height = 1.0;
  set_entity_text(g_current_entity.text, "ROOF");
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();

  // Yes to B, no to DASHED, yes to NOTES.
  run(kPurgeCommandNumber, {"A", "Y", "N", "Y"});
  EXPECT_TRUE(said("Purge layer B?")) << out();
  EXPECT_TRUE(said("Purge linetype DASHED?")) << out();
  EXPECT_TRUE(said("Purge text style NOTES?")) << out();
  EXPECT_FALSE(said("Purge layer A")) << "A carries an entity";
  EXPECT_FALSE(said("TITLES")) << "a text uses the style\n" << out();
  // The standard records are never offered.
  for (const char* standard : {"layer 0?", "CONTINUOUS", "BYLAYER", "BYBLOCK", "text style DEFAULT",
                               "dimension style", "viewport configuration", "application name TRACERY",
                               "block"})
    EXPECT_FALSE(said(std::string("Purge ") + standard)) << standard << "\n" << out();
  // Nine kinds walked: the six without an unused record each say so.
  for (const char* kind : {"block", "font file", "viewport configuration", "application name",
                           "dimension style", "multi-line style"})
    EXPECT_TRUE(said(std::string("No unused ") + kind + " found.")) << kind << "\n" << out();
  // Layer, linetype and text style must stay silent here. DASHED was declined and is still unused,
  // but a kind that offered something does not report that it found nothing.
  EXPECT_EQ(count("No unused "), 6u) << out();
  EXPECT_EQ(find(kTableKindLayer, "B"), -1);
  EXPECT_GE(find(kTableKindLayer, "A"), 0);
  EXPECT_GE(find(kTableKindLinetype, "DASHED"), 0);
  EXPECT_EQ(find(kTableKindTextStyle, "NOTES"), -1);
  EXPECT_GE(find(kTableKindTextStyle, "TITLES"), 0);

  // The whole PURGE is one undo record, so a single U restores both the layer and the text style.
  undo();
  EXPECT_GE(find(kTableKindLayer, "B"), 0) << "U brings the purged layer back";
  EXPECT_GE(find(kTableKindTextStyle, "NOTES"), 0);
}

TEST_F(TableCommandsTest, PurgeOfOneKindLeavesTheOthersAndALayerKeepsItsLinetype) {
  const int dashed = add<CoreLinetypeRecord>(kTableKindLinetype, "DASHED");
  add<CoreLinetypeRecord>(kTableKindLinetype, "HIDDEN");
  CoreLayerRecord layer;
  copy_text_bounded(layer.name, "WALLS", sizeof layer.name - 1);
  // The reference that counts as use comes from a layer record this time, with no entity involved.
  layer.linetypeIndex = static_cast<int16_t>(dashed);
  ASSERT_EQ(put_table_record(current_table_id(kTableKindLayer), table_record_count(current_table_id(kTableKindLayer)),
                             &layer),
            StatusOk);
  // One Y is enough because HIDDEN is the only linetype offered. A question about DASHED would
  // need an answer of its own.
  run(kPurgeCommandNumber, {"LT", "Y"});
  EXPECT_TRUE(said("Purge linetype HIDDEN?")) << out();
  EXPECT_FALSE(said("DASHED")) << "a layer's linetype is in use";
  EXPECT_FALSE(said("WALLS")) << "layers were not asked for";
  EXPECT_EQ(find(kTableKindLinetype, "HIDDEN"), -1);
  EXPECT_GE(find(kTableKindLayer, "WALLS"), 0);
  // Nothing left to purge of that kind.
  run(kPurgeCommandNumber, {"LT"});
  EXPECT_TRUE(said("No unused linetype found.")) << out();
}

TEST_F(TableCommandsTest, PurgeEndsOnAnEmptyAnswerAndACancelStopsTheWalk) {
  add<CoreLayerRecord>(kTableKindLayer, "B");
  add<CoreLayerRecord>(kTableKindLayer, "C");
  // An empty answer to the kind prompt ends the command before any record is offered, although B
  // and C are both unused.
  run(kPurgeCommandNumber, {""});
  EXPECT_FALSE(said("Purge layer")) << out();
  // The answers run out at the first question: that is a cancel, and no kind after it speaks.
  answers({"All"});
  testing::printed_text().clear();
  // Dispatched directly, without run() and its undo record, so the printed text had to be cleared
  // by hand.
  dispatch_builtin_command(kPurgeCommandNumber, nullptr);
  EXPECT_TRUE(said("Purge layer B?")) << out();
  EXPECT_FALSE(said("Purge layer C?")) << out();
  EXPECT_FALSE(said("No unused linetype")) << "the walk was stopped\n" << out();
  EXPECT_GE(find(kTableKindLayer, "B"), 0);
}

// ---- RENAME -----------------------------------------------------------------------------

TEST_F(TableCommandsTest, RenameTakesAFreeValidNameAndRefusesTheOthers) {
  add<CoreLayerRecord>(kTableKindLayer, "A");
  add<CoreLayerRecord>(kTableKindLayer, "B");
  // Too long by itself: 249 characters are refused here, while a layer name of 247 is accepted in
  // the test on growing dependent names. The string must outlive the table, which keeps only its
  // c_str().
  const std::string long_name(249, 'X');
  const struct {
    std::vector<const char*> answers;
    const char* said;       // a piece of the output
    const char* a_becomes;  // the name layer A has afterwards
  } cases[] = {
      {{"LA", "A", "B"}, "A layer named B exists already.", "A"},
      {{"LA", "A", ""}, " is not a valid layer name.", "A"},
      {{"LA", "A", "WALL|S"}, "WALL|S is not a valid layer name.", "A"},
      {{"LA", "A", long_name.c_str()}, "is not a valid layer name.", "A"},
      {{"LA", "0"}, "The standard layer 0 cannot be renamed.", "A"},
      {{"LA", "NOSUCH"}, "There is no layer named NOSUCH that can be renamed.", "A"},
      {{"LA", "a", "walls"}, "", "WALLS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.back());
    // Repeats the steps of run(), whose initializer_list parameter cannot be filled from a vector.
    answers({});
    for (const char* a : c.answers) testing::queued_answers().emplace_back(a);
    testing::printed_text().clear();
    begin_command_undo("RENAME");
    dispatch_builtin_command(kRenameCommandNumber, nullptr);
    end_command_undo();
    g_input_pending = 0;
    EXPECT_TRUE(testing::queued_answers().empty()) << out();
    testing::queued_answers().clear();
    // An empty piece marks the successful case, where no particular message is expected.
    if (*c.said) {
      EXPECT_TRUE(said(c.said)) << out();
    }
    EXPECT_GE(find(kTableKindLayer, c.a_becomes), 0) << out();
  }
  EXPECT_EQ(find(kTableKindLayer, "A"), -1);
  // Every case had its own undo record, so this U reaches only the last one, the rename from A to
  // WALLS.
  undo();
  EXPECT_GE(find(kTableKindLayer, "A"), 0) << "U gives the old name back";
  EXPECT_EQ(find(kTableKindLayer, "WALLS"), -1);
}

// Dependents are tied to their block by referenceIndex, and their names start with the block's
// name and a bar. Renaming the block replaces that front part in every table: PLAN|WALLS becomes
// HOUSE|WALLS and PLAN|DASHED becomes HOUSE|DASHED.
TEST_F(TableCommandsTest, RenamingAReferenceBlockRenamesItsDependentRecords) {
  const int block = add<CoreBlockRecord>(kTableKindBlock, "PLAN", 4);
  const int other = add<CoreBlockRecord>(kTableKindBlock, "SITE", 4);
  add<CoreLayerRecord>(kTableKindLayer, "PLAN|WALLS", 0x10, static_cast<int16_t>(block));
  add<CoreLinetypeRecord>(kTableKindLinetype, "PLAN|DASHED", 0x10, static_cast<int16_t>(block));
  add<CoreLayerRecord>(kTableKindLayer, "SITE|TREES", 0x10, static_cast<int16_t>(other));
  run(kRenameCommandNumber, {"B", "PLAN", "HOUSE"});
  EXPECT_TRUE(said("PLAN is a reference block")) << out();
  EXPECT_GE(find(kTableKindBlock, "HOUSE"), 0);
  EXPECT_GE(find(kTableKindLayer, "HOUSE|WALLS"), 0) << out();
  EXPECT_GE(find(kTableKindLinetype, "HOUSE|DASHED"), 0);
  EXPECT_GE(find(kTableKindLayer, "SITE|TREES"), 0) << "another block's dependents stay";
  // A dependent record itself cannot be renamed.
  run(kRenameCommandNumber, {"LA", "HOUSE|WALLS"});
  EXPECT_TRUE(said("belongs to a referenced drawing")) << out();
}

// The new block name is short enough by itself; the dependent layer makes it fail. The rename is
// all or nothing, so neither the block nor the layer may be left with a changed name.
TEST_F(TableCommandsTest, ADependentNameGrowingPastTheLimitUndoesTheWholeRename) {
  const int block = add<CoreBlockRecord>(kTableKindBlock, "P", 4);
  const std::string own(240, 'W');
  const std::string dependent = "P|" + own;
  add<CoreLayerRecord>(kTableKindLayer, dependent.c_str(), 0x10, static_cast<int16_t>(block));
  const std::string longer(10, 'Q');  // "QQQQQQQQQQ|" + 240 = 251 characters
  run(kRenameCommandNumber, {"B", "P", longer.c_str()});
  EXPECT_TRUE(said("would get a name longer")) << out();
  EXPECT_GE(find(kTableKindBlock, "P"), 0) << "the block keeps its name";
  EXPECT_EQ(find(kTableKindBlock, longer.c_str()), -1);
  EXPECT_GE(find(kTableKindLayer, dependent.c_str()), 0);
  // A name that fits renames both.
  run(kRenameCommandNumber, {"B", "P", "QQQQQQ"});
  EXPECT_GE(find(kTableKindLayer, ("QQQQQQ|" + own).c_str()), 0) << out();
}

// A configuration consists of several records sharing one name, so one rename has to reach all of
// them and leave TWO alone.
TEST_F(TableCommandsTest, RenamingAViewportConfigurationRenamesItsWholeGroup) {
  const int first = add<CoreViewportConfigRecord>(kTableKindViewportConfig, "FOUR");
  add<CoreViewportConfigRecord>(kTableKindViewportConfig, "FOUR");
  add<CoreViewportConfigRecord>(kTableKindViewportConfig, "FOUR");
  add<CoreViewportConfigRecord>(kTableKindViewportConfig, "TWO");
  run(kRenameCommandNumber, {"VP", "FOUR", "QUAD"});
  const ObjectId* table = current_table_id(kTableKindViewportConfig);
  std::vector<std::string> names;
  // Reads by index, since a lookup by name yields a single record and could not show that all
  // three changed. Starting at first skips the records the drawing already had.
  for (int i = first; i < table_record_count(table); ++i) {
    CoreViewportConfigRecord record;
    ASSERT_EQ(get_table_record(table, i, &record), 1);
    names.emplace_back(record.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"QUAD", "QUAD", "QUAD", "TWO"})) << out();
}

// ---- LIMITS -----------------------------------------------------------------------------

TEST_F(TableCommandsTest, LimitsRefusesAnUpperCornerNotRightOfAndAboveTheLowerAndAsksAgain) {
  g_tiled_mode = 1;
  // A copy by value, taken before the command, to compare with after U.
  const SpaceSettings before = g_model_space;
  // 5,0 is not above 0,0 and 0,7 not to the right: both refused, then 12,9 taken.
  run(kLimitsCommandNumber, {"1,1", "5,1", "1,1", "1,7", "1,1", "12,9"});
  EXPECT_EQ(count("The upper right corner must lie"), 2u) << out();
  EXPECT_DOUBLE_EQ(g_model_space.limits_min[0], 1.0);
  EXPECT_DOUBLE_EQ(g_model_space.limits_min[1], 1.0);
  EXPECT_DOUBLE_EQ(g_model_space.limits_max[0], 12.0);
  EXPECT_DOUBLE_EQ(g_model_space.limits_max[1], 9.0);
  EXPECT_TRUE(said("Reset Model space limits")) << out();
  undo();
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(g_model_space.limits_min[i], before.limits_min[i]) << "U puts the old limits back";
    EXPECT_DOUBLE_EQ(g_model_space.limits_max[i], before.limits_max[i]);
  }
}

TEST_F(TableCommandsTest, LimitsOnAndOffSwitchTheCheckOnly) {
  g_tiled_mode = 1;
  // Starts from off so that ON has a visible effect.
  g_model_limits_check = 0;
  const double before = g_model_space.limits_max[0];
  run(kLimitsCommandNumber, {"ON"});
  EXPECT_EQ(g_model_limits_check, 1);
  run(kLimitsCommandNumber, {"OFF"});
  EXPECT_EQ(g_model_limits_check, 0);
  EXPECT_DOUBLE_EQ(g_model_space.limits_max[0], before);
  // Enter twice keeps everything.
  run(kLimitsCommandNumber, {"", ""});
  EXPECT_DOUBLE_EQ(g_model_space.limits_max[0], before);
}

}  // namespace
}  // namespace tracery
