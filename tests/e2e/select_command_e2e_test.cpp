#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// SELECT on a script: what it selects is what the editing commands after it take with P.
class SelectRun : public testing::EntityListingRun {};

const char kThreeLines[] = "LINE\n0,0\n10,0\n\nLINE\n0,5\n10,5\n\nLINE\n0,10\n10,10\n\n";

TEST_F(SelectRun, TheSelectionIsWhatTheNextCommandTakesAsPrevious) {
  struct Case {
    const char* name;
    const char* between;  // commands run between SELECT and MOVE
    std::vector<std::string> listing;
  } cases[] = {
      // The window holds the two lower lines: exactly those move.
      {"move", "", {"1 0,20,0 10,20,0", "1 0,25,0 10,25,0", "1 0,10,0 10,10,0"}},
      // A later selection that finds nothing leaves the previous selection as it was.
      {"empty selection keeps it", "SELECT\nW\n50,50\n60,60\n\n",
       {"1 0,20,0 10,20,0", "1 0,25,0 10,25,0", "1 0,10,0 10,10,0"}},
      // A second selection replaces the first: now only the top line moves.
      {"replaced", "SELECT\nC\n5,9\n6,11\n\n", {"1 0,0,0 10,0,0", "1 0,5,0 10,5,0", "1 0,30,0 10,30,0"}},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kThreeLines) + "SELECT\nW\n-1,-1\n11,6\n\n" + c.between + "MOVE\nP\n\n0,0\n0,20\nQUIT\nN\n");
    EXPECT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
    EXPECT_TRUE(has(r.out, "2 found")) << c.name << r.out;
    EXPECT_EQ(entities(), c.listing) << c.name << r.out;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST_F(SelectRun, EraseTakesTheSelectionAsPrevious) {
  auto r = run(std::string(kThreeLines) + "SELECT\nW\n-1,4\n11,11\n\nERASE\nP\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 10,0,0"})) << r.out;
  EXPECT_TRUE(has(r.out, "Command: ERASE\nSelect objects: P\n2 found")) << r.out;
}

}  // namespace
}  // namespace tracery
