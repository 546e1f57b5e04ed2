// CHANGE in the program: a change point moves the nearer ends of lines; with several circles it
// is refused and each radius is asked; a text takes a new place, height, rotation and value; a
// block reference a new insertion point and rotation; Properties hands over to the properties
// questions; a selection with nothing to change says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using ChangeRun = testing::RasterRun;

TEST_F(ChangeRun, PointsRadiiTextsReferencesAndProperties) {
  auto r = run(
      "LINE\n1,1\n4,1\n\nLINE\n1,2\n4,3\n\nCHANGE\n2,1\n2,2.33\n\n5,5\n"
      "CIRCLE\n8,5\n1\nCIRCLE\n10.5,5\n0.5\nCHANGE\n9,5\n11,5\n\n8,7\n2\n1.5\n"
      "TEXT\n1,7\n0.5\n0\nHello\nCHANGE\nW\n0.5,6.5\n3,8\n\n\n2,6\n\n1\n45\nWorld\n"
      "LINE\n0,8.5\n1,8.5\n\nCHANGE\n0.5,8.5\n\n\n"
      "CHANGE\n0.5,8.5\n\nP\nC\n2\n\n"
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string& out = r.out;
  EXPECT_NE(out.find("A change point sets the radius of one circle only: each circle is asked."), std::string::npos)
      << out;
  EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
  EXPECT_NE(out.find("New text <Hello>: World"), std::string::npos) << out;
  EXPECT_NE(out.find("Change which property of the changed objects"), std::string::npos) << out;
  EXPECT_NE(out.find("New colour <BYLAYER>: 2"), std::string::npos) << out;
  const std::vector<std::string> expected = {"1 1,1,0 5,5,0", "1 1,2,0 5,5,0", "3 8,5,0 2", "3 10.5,5,0 1.5",
                                             "7 2,6,0 1 45 1 0,0 0,0 3.88889,1 World", "1 0,8.5,0 1,8.5,0"};
  EXPECT_EQ(entities(), expected) << out;
}

TEST_F(ChangeRun, ABlockReferenceTakesANewInsertionPointAndRotation) {
  auto r = run(
      "LINE\n0,0\n1,0\n\nBLOCK\nbox\n0,0\nW\n-1,-1\n2,2\n\nINSERT\nbox\n5,5\n1\n\n0\n"
      "CHANGE\n6,5\n\n\n7,6\n90\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 BOX 7,6,0 1,1,1 90 0,0 0,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
