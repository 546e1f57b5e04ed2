#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

class GroupSelectionRun : public testing::EntityListingRun {};

TEST_F(GroupSelectionRun, TheGroupOptionAsksForANameAndAnUnknownOneIsReported) {
  // A new drawing has no groups: the name is refused and asked again, an empty answer returns
  // to the selection prompt, and a window then erases the lower line.
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n0,10\n10,10\n\nERASE\nG\nDoors\n\nW\n-1,-1\n11,5\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Group name: Doors\nNo group is named Doors.\nGroup name: ")) << r.out;
  EXPECT_TRUE(has(r.out, "1 found")) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,10,0 10,10,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
