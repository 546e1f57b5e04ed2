// STYLE refits the texts of a style whose font changed wherever they are: in the drawing and
// inside the blocks it defines. A right-justified text placed in a block keeps its alignment
// point; its start moves to where the new font's width puts it, the same as for a text placed
// anew with the style.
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

class StyleRefitRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return testing::run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The start x (group 10) of each text of the section (BLOCKS or ENTITIES), in order.
  static std::vector<double> text_starts(const std::string& ixf, const std::string& section) {
    std::vector<testing::IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(ixf, &groups, &error)) << error;
    std::vector<double> out;
    bool inside = false, text = false;
    for (const testing::IxGroup& g : groups) {
      if (g.code == 2 && (g.text == "BLOCKS" || g.text == "ENTITIES")) inside = g.text == section;
      if (!inside) continue;
      if (g.code == 0) text = g.text == "TEXT";
      else if (text && g.code == 10) out.push_back(std::stod(g.text));
    }
    return out;
  }
};

TEST_F(StyleRefitRun, ATextInsideABlockIsRefittedWhenItsStylesFontChanges) {
  const std::string before = tempPath("before.ixf"), after = tempPath("after.ixf");
  const std::string font = testing::source_path("tests/fixtures/fuzz/shape_font/commands.fnt");
  auto r = run("STYLE\nFIT\n\n0\n\n\nN\nN\n"
               "TEXT\nJ\nR\n10,0\n1\n0\nWord\n"
               "BLOCK\nword\n0,0\nW\n-1,-1\n11,2\n\n"
               "EXPORT\n" + before + "\n\n"
               "STYLE\nFIT\n" + font + "\n\n\n\n\n\n"
               "TEXT\nJ\nR\n10,3\n1\n0\nWord\n"
               "EXPORT\n" + after + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<double> old_start = text_starts(bytes(before), "BLOCKS");
  const std::vector<double> new_start = text_starts(bytes(after), "BLOCKS");
  const std::vector<double> fresh = text_starts(bytes(after), "ENTITIES");
  ASSERT_EQ(old_start.size(), 1u) << bytes(before);
  ASSERT_EQ(new_start.size(), 1u) << bytes(after);
  ASSERT_EQ(fresh.size(), 1u) << bytes(after);
  EXPECT_NE(old_start[0], new_start[0]) << "the fonts give the word different widths";
  EXPECT_DOUBLE_EQ(new_start[0], fresh[0]);
}

}  // namespace
}  // namespace tracery
