// Points drawn with POINT are drawing objects: listed, saved and reopened unchanged, exported
// with their groups, and found by a window for ERASE.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class PointRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::string listing() const { return bytes(listing_); }
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string listing_;
};

TEST_F(PointRun, PointsAreSavedReopenedExportedAndErasedByAWindow) {
  const std::string drawing = tempDir() + "/points";
  auto first = run("POINT\n1,2,3\nPOINT\n4,5\nSAVE\n" + drawing + "\nQUIT\n");
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Point: 1,2,3\n"), std::string::npos) << first.out;
  const std::string drawn = listing();
  EXPECT_EQ(drawn, "2 1,2,3 0 0\n2 4,5,0 0 0\n") << first.out;

  // Reopened: the same points; exported: a POINT entity with its position for each.
  const std::string exported = tempDir() + "/points.ixf";
  auto second = run("OPEN\n" + drawing + ".trd\nEXPORT\n" + exported + "\n\nERASE\nW\n3,4\n6,6\n\nQUIT\nN\n");
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error << second.out;
  std::vector<std::vector<double>> positions;
  bool inside = false;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].code == 2 && groups[i].text == "ENTITIES") inside = true;
    if (!inside) continue;
    if (groups[i].code == 0 && groups[i].text == "ENDSEC") break;
    if (groups[i].code == 0) {
      EXPECT_EQ(groups[i].text, "POINT");
      positions.push_back({0, 0, 0});
    } else if (!positions.empty()) {
      // x and y; z as the point's own or as the elevation the writer puts it in.
      const int code = groups[i].code;
      if (code == 10) positions.back()[0] = groups[i].real;
      if (code == 20) positions.back()[1] = groups[i].real;
      if (code == 30 || code == 38) positions.back()[2] = groups[i].real;
    }
  }
  EXPECT_EQ(positions, (std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 0}})) << bytes(exported);
  // The window held the second point only: the first is left.
  EXPECT_NE(second.out.find("1 found"), std::string::npos) << second.out;
  EXPECT_EQ(listing(), "2 1,2,3 0 0\n") << second.out;
}

}  // namespace
}  // namespace tracery
