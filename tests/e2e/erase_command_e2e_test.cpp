#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// The program run on a script, with the listing of the drawing's entities written after every
// change.
class EraseRun : public testing::EntityListingRun {};

const char kThreeLines[] = "LINE\n0,0\n10,0\n\nLINE\n0,5\n10,5\n\nLINE\n0,10\n10,10\n\n";
const std::vector<std::string> kAllThree = {"1 0,0,0 10,0,0", "1 0,5,0 10,5,0", "1 0,10,0 10,10,0"};

TEST_F(EraseRun, EraseByWindowThenRestoreBringsTheLinesBack) {
  auto r = run(std::string(kThreeLines) + "ERASE\nW\n-1,-1\n11,6\n\nUNERASE\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "2 found")) << r.out;
  EXPECT_EQ(entities(), kAllThree) << r.out;
}

TEST_F(EraseRun, RestoredLinesAreThePreviousSelectionOfTheNextErase) {
  auto r = run(std::string(kThreeLines) + "ERASE\nC\n5,4\n6,11\n\nUNERASE\nERASE\nP\nR\n5,10\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The crossing touched the upper two lines; restored, they are the previous selection, from
  // which the top line is removed again: only the middle line goes.
  EXPECT_TRUE(has(r.out, "2 found\nSelect objects: R\nRemove objects: 5,10\n1 found, 1 removed")) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 10,0,0", "1 0,10,0 10,10,0"})) << r.out;
}

TEST_F(EraseRun, EraseByWindowLeavesTheLineOutsideIt) {
  auto r = run(std::string(kThreeLines) + "ERASE\nW\n-1,-1\n11,6\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,10,0 10,10,0"})) << r.out;
}

TEST_F(EraseRun, EraseLastAndAMissedPickBoxThenRestoreOnlyTheSecondErase) {
  // The last line goes first; then a pick in empty space opens a crossing box (right to left)
  // that touches the middle line only; the restore brings back the middle line alone.
  auto r = run(std::string(kThreeLines) + "ERASE\nL\n\nERASE\n12,6\n5,4\n\nUNERASE\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 10,0,0", "1 0,5,0 10,5,0"})) << r.out;
  EXPECT_TRUE(has(r.out, "Other corner:")) << r.out;
}

TEST_F(EraseRun, APolylineIsSelectedWholeByItsSegments) {
  // A window around its first segment only does not take the polyline; a crossing box on its
  // second segment takes it with its vertices, and the lines stay.
  auto r = run(std::string(kThreeLines) +
               "POLYLINE\n0,20\n10,20\n10,30\n\nERASE\nW\n-1,19\n11,25\n\nERASE\nC\n9,26\n11,27\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "0 found")) << r.out;
  EXPECT_TRUE(has(r.out, "1 found")) << r.out;
  EXPECT_EQ(entities(), kAllThree) << r.out;
}

}  // namespace
}  // namespace tracery
