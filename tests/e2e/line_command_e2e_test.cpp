#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// The program run on a script, with the listing of the drawing's entities (read back from its
// database after every change) written to a file.
class LineRun : public testing::EntityListingRun {};

TEST_F(LineRun, TypedPointsMakeLineEntitiesAndQuitWithoutSavingEnds) {
  auto r = run("LINE\n0,0\n3,4\n@2,0\n10<90\nU\n@0,1\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // 10<90 went to 0,10 and was undone; the run went on from 5,4.
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 3,4,0", "1 3,4,0 5,4,0", "1 5,4,0 5,5,0"})) << r.out;
  EXPECT_TRUE(has(r.out, "Save the changes to the unnamed drawing? (Y/N) N\nTracery ended.")) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(LineRun, CloseEndsTheRunAtTheFirstPointAndAnEmptyAnswerContinuesFromTheLastLine) {
  auto r = run("LINE\n1,1\n4,1\nC\n4,4\nC\nLINE\n\n@0,2\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The first Close comes after one segment and is refused; the second closes the triangle.
  EXPECT_TRUE(has(r.out, "Close needs at least two segments.")) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 1,1,0 4,1,0", "1 4,1,0 4,4,0", "1 4,4,0 1,1,0",
                                                  "1 1,1,0 1,3,0"}))
      << r.out;
}

TEST_F(LineRun, AnAnswerThatIsNoPointStopsTheScriptAndKeepsTheSegmentsGiven) {
  auto r = run("LINE\n2,2\n2,5\nnonsense\n3,3\nQUIT\n");
  EXPECT_TRUE(has(r.out, "To point: nonsense\nInvalid input.\n")) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 2,2,0 2,5,0"})) << r.out;
}

TEST_F(LineRun, NothingToContinueFromIsReportedAndTheFirstPointAskedAgain) {
  auto r = run("LINE\n\n2,2\n@1,0\n\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "From point: \nThere is no line or arc to continue from.\nFrom point: 2,2\n")) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 2,2,0 3,2,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
