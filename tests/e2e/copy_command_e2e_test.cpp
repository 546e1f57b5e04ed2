// COPY in the program: each copy is a new entity with a handle of its own, the originals keep
// theirs, and a copied polyline brings copies of its vertices and sequence end.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

struct Listed {
  std::string handle;
  std::string rest;
};

class CopyRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_,
                        "TRACERY_ENTITY_LISTING_HANDLES=1"});
  }
  std::vector<Listed> entities() const {
    std::ifstream in(listing_);
    std::vector<Listed> out;
    for (std::string line; std::getline(in, line);) {
      const size_t space = line.find(' ');
      out.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
    }
    return out;
  }
  std::string listing_;
};

TEST_F(CopyRun, CopiesGetNewHandlesAndTheOriginalsKeepTheirs) {
  auto before = run("LINE\n0,0\n10,0\n\nCIRCLE\n20,0\n3\nQUIT\nN\n");
  ASSERT_EQ(before.exit_code, 0) << before.out << before.err;
  const std::vector<Listed> originals = entities();
  ASSERT_EQ(originals.size(), 2u) << before.out;

  auto r = run("LINE\n0,0\n10,0\n\nCIRCLE\n20,0\n3\nCOPY\nALL\n\n0,0\n0,5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<Listed> listed = entities();
  ASSERT_EQ(listed.size(), 4u) << r.out;
  std::vector<std::string> rests;
  std::set<std::string> handles;
  for (const Listed& e : listed) {
    rests.push_back(e.rest);
    handles.insert(e.handle);
    EXPECT_NE(e.handle, "0") << e.rest;
  }
  EXPECT_EQ(rests, (std::vector<std::string>{"1 0,0,0 10,0,0", "3 20,0,0 3", "1 0,5,0 10,5,0", "3 20,5,0 3"}))
      << r.out;
  EXPECT_EQ(handles.size(), 4u);
  // The same drawing made the same way gives the originals the same handles as before.
  EXPECT_EQ(listed[0].handle, originals[0].handle);
  EXPECT_EQ(listed[1].handle, originals[1].handle);
}

TEST_F(CopyRun, ACopiedPolylineHasNewVerticesAndSequenceEnd) {
  auto r = run("POLYLINE\n0,0\n4,0\n4,3\n\nCOPY\nALL\n\n0,0\n10,0\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<Listed> listed = entities();
  // Polyline, three vertices and the end, twice.
  ASSERT_EQ(listed.size(), 10u) << r.out;
  std::set<std::string> handles;
  for (const Listed& e : listed) handles.insert(e.handle);
  EXPECT_EQ(handles.size(), listed.size());
  // The copy's vertices moved with it; the original's stayed.
  EXPECT_EQ(listed[1].rest.substr(0, 6), "20 0,0") << listed[1].rest;
  EXPECT_EQ(listed[6].rest.substr(0, 7), "20 10,0") << listed[6].rest;
  EXPECT_EQ(listed[7].rest.substr(0, 7), "20 14,0") << listed[7].rest;
  EXPECT_EQ(listed[9].rest, "17") << listed[9].rest;
}

}  // namespace
}  // namespace tracery
