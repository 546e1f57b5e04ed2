/*
 * Runs the program on typed scripts that draw lines and circles, take commands back and redo them,
 * then compares the listing of the entities left with expected text. Scripts are joined from
 * string constants, one per drawn entity, and each has a partner constant holding its listing
 * line. Two tables of cases feed parameterised tests, one for undo and one for redo, and a few
 * single tests follow for erase, move and an empty history. Each test starts its own run, so no
 * undo history passes between cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// The program run on a script, with the listing of the drawing's entities written after every
// change (and after every undo that changed the drawing).
class UndoRun : public testing::EntityListingRun {
 protected:
  // The script must end back at the command prompt with a line break, because QUIT and its answer
  // N are appended and would otherwise be read as input to a command still open.
  testing::ProgramResult run(const std::string& script) { return runWith(script + "QUIT\nN\n", {}); }
};

// Two end points, then an empty answer that ends LINE. The lines lie level at y = 0, 5, 10 and 15,
// so a window reaching up to y = 6 takes A and B but leaves C.
const std::string kLineA = "LINE\n0,0\n10,0\n\n";
const std::string kLineB = "LINE\n0,5\n10,5\n\n";
const std::string kLineC = "LINE\n0,10\n10,10\n\n";
const std::string kLineD = "LINE\n0,15\n10,15\n\n";
// The listing lines of the four scripts above; a changed coordinate there must be changed here
// too.
const std::string kA = "1 0,0,0 10,0,0", kB = "1 0,5,0 10,5,0", kC = "1 0,10,0 10,10,0", kD = "1 0,15,0 10,15,0";
using Lines = std::vector<std::string>;

// Scripts over the lines A, B, C and D and what is left of them.
struct UndoCase {
  const char* name;
  std::string script;
  // Order counts, since the lists are compared element by element; an empty list expects no entity
  // at all.
  Lines left;
  const char* said;  // a piece of the output, or null
};

class UndoCases : public UndoRun, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(UndoCases, LeavesTheExpectedLines) {
  const UndoCase& c = GetParam();
  auto r = run(c.script);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), c.left) << r.out;
  if (c.said) {
    EXPECT_TRUE(has(r.out, c.said)) << r.out;
  }
  // Checked in every case, so a run that leaves the right lines still fails if it reports damage.
  EXPECT_FALSE(has(r.out, "damaged")) << r.out;
}

// The strings used here must be defined above in this same source, as namespace-scope objects are
// initialised in order. In AGroupCountsAsOneCommand, UNDO 2 takes back D and then B with C as one
// step, leaving A. With the group still open, UNDO 5 takes only B and C and stops.
const UndoCase kUndoCases[] = {
    {"UOfTheSecondLineRemovesIt", kLineA + kLineB + "U\n", {kA}, "LINE"},
    {"UOfTheFirstCommandOfTheDrawing", kLineA + "U\n", {}, "Everything has been undone."},
    {"UndoWithACountUndoesThatManyCommands", kLineA + kLineB + kLineC + "UNDO\n2\n", {kA}, nullptr},
    {"UndoWithAnEmptyAnswerUndoesOne", kLineA + kLineB + "UNDO\n\n", {kA}, nullptr},
    {"RedoAfterANewCommandIsRefused", kLineA + kLineB + "U\n" + kLineC + "REDO\n", {kA, kC},
     "Redo is possible only right after an undo."},
    {"SecondRedoIsRefused", kLineA + kLineB + kLineC + "ERASE\nW\n-1,-1\n11,6\n\nU\nREDO\nREDO\n", {kC},
     "Redo is possible only right after an undo."},
    {"UndoBackStopsAtTheMark", kLineA + "UNDO\nM\n" + kLineB + kLineC + "UNDO\nB\n", {kA}, "Mark reached."},
    {"UndoBackWithoutAMarkAsksAndUndoesAll", kLineA + kLineB + "UNDO\nB\nY\n", {}, "This undoes everything."},
    {"UndoBackWithoutAMarkRefusedKeepsAll", kLineA + kLineB + "UNDO\nB\nN\n", {kA, kB}, nullptr},
    {"AGroupCountsAsOneCommand", kLineA + "UNDO\nBE\n" + kLineB + kLineC + "UNDO\nE\n" + kLineD + "UNDO\n2\n", {kA},
     "Group"},
    {"UInsideAnOpenGroupStopsAtItsBegin", kLineA + "UNDO\nBE\n" + kLineB + kLineC + "UNDO\n5\n", {kA},
     "The start of an open group is reached."},
    {"ControlNoneSwitchesUndoOff", kLineA + "UNDO\nC\nN\n" + kLineB + "U\n", {kA, kB},
     "Undo is off; UNDO Control switches it on."},
    {"ControlOneKeepsOnlyTheLastCommand", kLineA + "UNDO\nC\nO\n" + kLineB + kLineC + "U\nU\n", {kA, kB},
     "There is nothing to undo."},
    {"UndoWhileOffGoesToTheControlQuestion", "UNDO\nC\nN\nUNDO\nA\n" + kLineA + kLineB + "U\n", {kA}, nullptr},
    {"AutoOffIsAccepted", kLineA + "UNDO\nA\nOFF\n" + kLineB + "U\n", {kA}, "Group the commands of a menu item"},
};

// The case name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Undo, UndoCases, ::testing::ValuesIn(kUndoCases),
                         [](const ::testing::TestParamInfo<UndoCase>& info) { return std::string(info.param.name); });

// Redo after an undo of a command that added to the drawing puts the entity back in the list
// behind the ones before it, however many came before.
struct RedoCase {
  const char* name;
  std::string script;
  Lines left;
  const char* said;  // a piece of the output, or null
};

class RedoCases : public UndoRun, public ::testing::WithParamInterface<RedoCase> {};

TEST_P(RedoCases, LeavesTheExpectedEntities) {
  const RedoCase& c = GetParam();
  auto r = run(c.script);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), c.left) << r.out;
  if (c.said) {
    EXPECT_TRUE(has(r.out, c.said)) << r.out;
  }
  EXPECT_FALSE(has(r.out, "damaged")) << r.out;
  // Stricter than the undo cases: nothing may be written to the error stream.
  EXPECT_EQ(r.err, "");
}

// Centre, then radius, which ends the command without an empty answer. The listing line closes
// with that radius.
const std::string kCircleE = "CIRCLE\n20,0\n3\n";
const std::string kCircleF = "CIRCLE\n30,0\n2\n";
const std::string kE = "3 20,0,0 3", kF = "3 30,0,0 2";

// One REDO reverses one undo command, whatever its size: UNDO 2 then REDO brings back B and C,
// while U, U, REDO brings back only B and the next REDO is refused. The move from 0,0 to 1,2
// shifts B from y = 5 to y = 7 and the circle's centre from 20,0 to 21,2, its radius unchanged.
const RedoCase kRedoCases[] = {
    {"RedoOfTheFirstLine", kLineA + "U\nREDO\n", {kA}, nullptr},
    {"RedoOfTheSecondLine", kLineA + kLineB + "U\nREDO\n", {kA, kB}, nullptr},
    {"RedoOfTheThirdLine", kLineA + kLineB + kLineC + "U\nREDO\n", {kA, kB, kC}, nullptr},
    {"RedoOfTheSecondLineThenALineMore", kLineA + kLineB + "U\nREDO\n" + kLineC, {kA, kB, kC}, nullptr},
    {"RedoThenUTakesTheLineAgain", kLineA + kLineB + "U\nREDO\nU\n", {kA}, nullptr},
    {"RedoAfterTwoUndoesRedoesTheLastOnly", kLineA + kLineB + kLineC + "U\nU\nREDO\nREDO\n", {kA, kB},
     "Redo is possible only right after an undo."},
    {"UndoOfTwoThenRedoBringsBoth", kLineA + kLineB + kLineC + "UNDO\n2\nREDO\n", {kA, kB, kC}, nullptr},
    {"RedoOfTheSecondCircle", kCircleE + kCircleF + "U\nREDO\n", {kE, kF}, nullptr},
    {"RedoOfACircleAfterALine", kLineA + kCircleE + "U\nREDO\n", {kA, kE}, nullptr},
    {"RedoOfAnEraseOfTheMiddleLine", kLineA + kLineB + kLineC + "ERASE\nW\n-1,4\n11,6\n\nU\nREDO\n", {kA, kC},
     nullptr},
    {"RedoOfAMoveOfTwoLines", kLineA + kLineB + "MOVE\nALL\n\n0,0\n1,2\nU\nREDO\n",
     {"1 1,2,0 11,2,0", "1 1,7,0 11,7,0"}, nullptr},
    {"RedoOfAMoveOfALineAndACircle", kLineA + kCircleE + "MOVE\nALL\n\n0,0\n1,2\nU\nREDO\n",
     {"1 1,2,0 11,2,0", "3 21,2,0 3"}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Redo, RedoCases, ::testing::ValuesIn(kRedoCases),
                         [](const ::testing::TestParamInfo<RedoCase>& info) { return std::string(info.param.name); });

// With an empty history, a count larger than what can be undone must still let the program end
// normally.
TEST_F(UndoRun, UndoOfNothingSaysSo) {
  auto r = run("U\nUNDO\n3\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "There is nothing to undo.")) << r.out;
}

// The erased A and B must return ahead of C, in their old places in the list.
TEST_F(UndoRun, EraseThenUBringsTheLinesBack) {
  auto r = run(kLineA + kLineB + kLineC + "ERASE\nW\n-1,-1\n11,6\n\nU\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (Lines{kA, kB, kC})) << r.out;
}

TEST_F(UndoRun, EraseUndoneThenRedoneErasesAgain) {
  auto r = run(kLineA + kLineB + kLineC + "ERASE\nW\n-1,-1\n11,6\n\nU\nREDO\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (Lines{kC})) << r.out;
}

TEST_F(UndoRun, MoveThenUPutsTheLinesBack) {
  auto r = run(kLineA + kLineB + "MOVE\nALL\n\n0,0\n1,2\nU\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (Lines{kA, kB})) << r.out;
}

TEST_F(UndoRun, MoveUndoneAndRedoneIsMovedAgain) {
  auto r = run(kLineA + "MOVE\nALL\n\n0,0\n1,2\nU\nREDO\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (Lines{"1 1,2,0 11,2,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
