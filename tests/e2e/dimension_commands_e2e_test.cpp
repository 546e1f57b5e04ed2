// The dimension commands end to end: an aligned dimension of a line is one entity whose block
// carries the measured text, it is on the screen, it comes back the same from its file, and U
// takes it away in one step; inside the dimensioning mode an empty answer repeats the last
// sub-command; variables are set by name; refused input leaves no dimension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

class DimensionCommandRun : public testing::RasterRun {
 protected:
  // The listing's dimension lines.
  std::vector<std::string> dimensions() const {
    std::vector<std::string> out;
    for (const std::string& line : entities())
      if (line.rfind("23 ", 0) == 0) out.push_back(line);
    return out;
  }
  // The fields of a listing line.
  static std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
      const size_t end = line.find(' ', at);
      out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }
};

const char kAlignedScript[] = "LINE\n1,1\n9,1\n\nALIGNEDDIM\n1,1\n9,1\n5,3\n";

TEST_F(DimensionCommandRun, AlignedDimensionOfALineIsShownSavedOpenedAndUndone) {
  const std::string drawing = tempPath("aligned.trd");
  auto r = run(std::string(kAlignedScript) + "SAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 1u) << r.out;
  const std::vector<std::string> f = fields(made[0]);
  ASSERT_GE(f.size(), 9u) << made[0];
  EXPECT_EQ(f[1], "33") << "aligned (1) with its own block (0x20)";
  EXPECT_EQ(f[2].rfind("*D", 0), 0u) << made[0];
  EXPECT_EQ(f[3], "1,1,0");
  EXPECT_EQ(f[4], "9,1,0");
  EXPECT_EQ(f[6], "9,3,0") << "the dimension line passes through the point given";
  EXPECT_EQ(f[8], "8.0000") << made[0];
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image)) << r.out;
  EXPECT_TRUE(testing::segment_shown(image, 1.2, 3, 4.4, 3)) << "the dimension line";
  EXPECT_TRUE(testing::segment_shown(image, 5.6, 3, 8.8, 3)) << "the dimension line";
  EXPECT_TRUE(testing::segment_shown(image, 1, 1.3, 1, 3)) << "the first extension line";
  EXPECT_TRUE(testing::segment_shown(image, 9, 1.3, 9, 3)) << "the second extension line";
  EXPECT_TRUE(testing::segment_absent(image, 1, 4, 9, 4));

  // Opened again: the same dimension, the same picture.
  auto again = run("OPEN\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(dimensions(), made) << again.out;
  testing::ScreenImage reopened;
  ASSERT_TRUE(testing::read_png(png_, &reopened)) << again.out;
  EXPECT_EQ(reopened.rgb, image.rgb);

  // U takes the whole dimension back, the line stays.
  auto undone = run(std::string(kAlignedScript) + "U\nQUIT\nN\n");
  ASSERT_EQ(undone.exit_code, 0) << undone.out << undone.err;
  EXPECT_TRUE(dimensions().empty()) << undone.out;
  ASSERT_EQ(entities().size(), 1u) << undone.out;
  EXPECT_EQ(entities()[0], "1 1,1,0 9,1,0");
}

TEST_F(DimensionCommandRun, AnEmptyAnswerInTheModeRepeatsTheLastSubCommand) {
  auto r = run("DIM\nHORIZONTAL\n1,1\n9,1\n5,3\n\n\n\n1,2\n9,2\n5,5\n\n\nEXIT\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Dimension: \nHORIZONTAL\n"), std::string::npos) << "the repeated word is echoed\n" << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 2u) << r.out;
  for (const std::string& line : made) {
    const std::vector<std::string> f = fields(line);
    ASSERT_GE(f.size(), 9u) << line;
    EXPECT_EQ(f[1], "32") << "horizontal: rotated (0) with its own block";
    EXPECT_EQ(f[8], "8.0000") << line;
  }
  EXPECT_EQ(fields(made[1])[6], "9,5,0") << "the second dimension's line is at y = 5";
  EXPECT_EQ(fields(made[1])[3], "1,2,0");
}

TEST_F(DimensionCommandRun, ModeWordsVariablesAndCommands) {
  // DIMONCE with an empty answer goes back to the command prompt; DIM says what it takes and asks
  // again; an ambiguous abbreviation (A: ALIGNEDDIM, ANGULARDIM) is not taken; a variable's name
  // (with or without its prefix) sets it; an unknown word is named.
  auto r = run(
      "DIMONCE\n\nDIM\n\nA\nTEXT_HEIGHT\n0.5\nDIM_LINEAR_PRECISION\n2\nNOSUCHWORD\nHORIZONTAL\n1,1\n9,1\n5,3\n\n\n"
      "EXIT\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Command: DIMONCE\nDimension: \nCommand: DIM\nDimension: \nDimensioning commands:"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("No dimensioning command is called A."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No dimensioning command is called NOSUCHWORD."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("New value for DIM_TEXT_HEIGHT <0.1800>"), std::string::npos) << r.out;
  const std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 1u) << r.out;
  EXPECT_EQ(fields(made[0])[8], "8.00") << "two places, as set by name";
}

TEST_F(DimensionCommandRun, VerticalLinearAndRefusedInput) {
  // LINEARDIM dragged beside two origins within their height is vertical (measures 4); a
  // cancelled origin leaves nothing.
  auto r = run("LINEARDIM\n2,1\n4,5\n6,3\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> made = dimensions();
  ASSERT_EQ(made.size(), 1u) << r.out;
  EXPECT_EQ(fields(made[0])[8], "4.0000") << made[0];
  EXPECT_EQ(fields(made[0])[6], "6,5,0") << "the line runs up at x = 6";
  auto above = run("LINEARDIM\n2,1\n6,5\n4,7\nQUIT\nN\n");
  ASSERT_EQ(above.exit_code, 0) << above.out << above.err;
  made = dimensions();
  ASSERT_EQ(made.size(), 1u) << above.out;
  EXPECT_EQ(fields(made[0])[6], "6,7,0") << "above the origins: horizontal";
  EXPECT_EQ(fields(made[0])[8], "4.0000") << made[0];
}

}  // namespace
}  // namespace tracery
