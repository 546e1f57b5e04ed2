// Shapes placed from a compiled shape font: LOAD keeps the font as a shape file of the drawing,
// SHAPE places its glyphs by name, and the shapes and their file come back when the drawing is
// reopened.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class ShapeRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir() + "/config", "TRACERY_ENTITY_LISTING=" + listing_}, tempDir());
  }
  std::string listing() const {
    std::ifstream in(listing_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  std::string listing_;
};

TEST_F(ShapeRun, ShapesOfALoadedFileAreSavedAndReopened) {
  writeTempFile("marks.fns", "*1,4,DOT\n1,024,020,0\n*2,3,BAR\n1,040,0\n");
  const std::string drawing = tempDir() + "/plan";
  // A shape before the file is loaded is refused; once loaded, the glyph is found by its name.
  auto first = run("COMPILE\nmarks\nSHAPE\ndot\n\x03LOAD\nmarks\nSHAPE\ndot\n3,4\n2\n45\nSAVE\n" + drawing + "\nQUIT\n");
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_TRUE(has(first.out, "Written: marks.fnx")) << first.out;
  EXPECT_TRUE(has(first.out, "No loaded shape file has a shape named DOT.")) << first.out;
  // Type, position, size, rotation in degrees, glyph number and the shape file's style index
  // (after the standard style).
  EXPECT_EQ(listing(), "4 3,4,0 2 45 1 1\n") << first.out;

  // Reopened: the file is a shape file of the drawing again, the shape as it was, and the next
  // shape is found in that file.
  auto second = run("OPEN\n" + drawing + ".trd\nLOAD\n?\n\x03SHAPE\nbar\n0,0\n\n\nQUIT\nN\n");
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_TRUE(has(second.out, "  marks\n")) << second.out;
  // Drawing the reopened shape takes its glyphs from the style's shape file as such.
  EXPECT_FALSE(has(second.out, "is a shape file, not a font")) << second.out;
  EXPECT_EQ(listing(), "4 3,4,0 2 45 1 1\n4 0,0,0 1 0 2 1\n") << second.out;

  // Exported, each shape carries its glyph's name and its placement.
  const std::string exported = tempDir() + "/marks.ixf";
  auto third = run("OPEN\n" + drawing + ".trd\nEXPORT\n" + exported + "\n\nQUIT\n");
  EXPECT_EQ(third.exit_code, 0) << third.out << third.err;
  std::ifstream in(exported);
  std::stringstream text;
  text << in.rdbuf();
  const std::string ixf = text.str();
  const size_t shape = ixf.find("\nSHAPE\n");
  ASSERT_NE(shape, std::string::npos) << ixf.substr(0, 400) << third.out;
  const std::string entity = ixf.substr(shape, ixf.find("\n  0\n", shape + 1) - shape);
  EXPECT_NE(entity.find("\n  2\nDOT\n"), std::string::npos) << entity;
  EXPECT_NE(entity.find("\n 10\n3.0"), std::string::npos) << entity;
  EXPECT_NE(entity.find("\n 40\n2.0"), std::string::npos) << entity;
}

}  // namespace
}  // namespace tracery
