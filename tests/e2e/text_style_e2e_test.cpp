// STYLE run by the program from a script: a new style is made current, changed, saved with the
// drawing and listed again from the reopened drawing with the settings it was given.
#include <gtest/gtest.h>

#include <string>

#include "support/raster_run.h"

namespace tracery {
namespace {

class TextStyleRun : public testing::RasterRun {};

TEST_F(TextStyleRun, StyleIsMadeChangedSavedAndListedFromTheReopenedDrawing) {
  const std::string drawing = tempPath("styles");
  // BIG: the standard font, fixed height 2.5, width 0.8, obliquing 10, upside down; then its
  // obliquing angle is given as 90 (refused) and -5, and a second style NARROW is made.
  auto r = run("STYLE\nBIG\n\n2.5\n0.8\n10\nN\nY\nSTYLE\n\n\n\n\n90\n-5\n\n\nSTYLE\nNARROW\n\n\n0.5\n\nY\nN\n"
               "SAVEAS\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("BIG is now the current text style."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("85 degrees"), std::string::npos) << r.out;

  auto again = testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"}, "STYLE\n?\nB*,N*\nQUIT\n",
                                    {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Style BIG: fonts plain.fnt"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("height 2.5, width factor 0.8, obliquing angle -5, upside down"), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("Style NARROW: fonts plain.fnt"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("height 0, width factor 0.5, obliquing angle 0, backwards"), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("Current text style: NARROW"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace tracery
