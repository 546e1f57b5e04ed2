/*
 * Runs the program from scripts to check when COPY makes a new group for the copies, reading the
 * answer from the group listing and from the exported text file. One test splits the work over two
 * runs, so the groups must also come through saving and reopening; the other copies part of a
 * group and exports in the same run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

class GroupCommandRun : public testing::EntityListingRun {
 protected:
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(GroupCommandRun, AGroupCopiedWholeKeepsItsNameAndAddsAnUnnamedGroupAfterReopening) {
  const std::string drawing = tempDir() + "/plan";
  // The third line starts at x = 30, outside the window -1,-1 - 11,11, so the group and its copy
  // take two lines.
  auto first = run("LINE\n0,0\n10,0\n\nLINE\n0,10\n10,10\n\nLINE\n30,0\n40,0\n\n"
                   "GROUP\n\nDoors\nfront and back\nW\n-1,-1\n11,11\n\n"
                   "COPY\nW\n-1,-1\n11,11\n\n0,0\n50,0\nSAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string exported = tempDir() + "/out";
  auto second = run("OPEN\n" + drawing + ".trd\nGROUP\nL\n\nEXPORT\n" + exported + "\n\nQUIT\nN\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_TRUE(has(second.out, "DOORS                            yes\n    front and back\n")) << second.out;
  const std::string ixf = slurp(exported + ".ixf");
  EXPECT_TRUE(has(ixf, "  3\nDOORS\n350\n")) << "the named group is in the group dictionary";
  EXPECT_TRUE(has(ixf, "  3\n*A1\n350\n")) << "one unnamed group of the copies";
  EXPECT_FALSE(has(ixf, "*A2")) << "and only one";
  // The unnamed group is flagged so and holds two members.
  const size_t unnamed = ixf.find(" 70\n     1\n 71\n     1\n340\n");
  ASSERT_NE(unnamed, std::string::npos) << ixf.substr(0, 200);
}

TEST_F(GroupCommandRun, ACopyOfPartOfAGroupMakesNoGroup) {
  const std::string exported = tempDir() + "/out";
  // The copy window ends at y = 5: it holds the line at y = 0 but not the member at y = 10.
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n0,10\n10,10\n\nGROUP\n\nDoors\n\nW\n-1,-1\n11,11\n\n"
               "COPY\nW\n-1,-1\n11,5\n\n0,0\n50,0\nEXPORT\n" + exported + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string ixf = slurp(exported + ".ixf");
  EXPECT_TRUE(has(ixf, "  3\nDOORS\n350\n")) << r.out;
  EXPECT_FALSE(has(ixf, "*A1")) << r.out;
}

}  // namespace
}  // namespace tracery
