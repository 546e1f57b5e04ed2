// CHANGEPROPERTIES in the program: colour, a linetype loaded from the linetype file, a negative
// linetype scale, elevation and thickness given to picked objects, listed, saved and reopened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::run_program;

using ChangePropertiesRun = testing::RasterRun;

TEST_F(ChangePropertiesRun, PropertiesOfPickedObjectsAreSavedAndListed) {
  const std::string path = tempPath("props");
  auto r = run(
      "LINE\n1,1\n4,1\n\nCIRCLE\n6,6\n1\nLINE\n1,3,0\n4,3,2\n\n"
      "CHANGEPROPERTIES\n2,1\n6,7\n\nC\n1\nLT\nDASHED\nS\n-2\n\n"
      "CHANGEPROPERTIES\n2,1\n2.5,3\n\nE\n5\nT\n0.5\n\n"
      "SAVEAS\n" + path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("New elevation <varies>: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("An object whose points lie at different heights keeps them."), std::string::npos) << r.out;
  const std::vector<std::string> expected = {"1 1,1,5 4,1,5", "3 6,6,0 1", "1 1,3,0 4,3,2"};
  EXPECT_EQ(entities(), expected) << r.out;

  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path}, "LIST\n2,1\n6,7\n2.5,3\n\nQUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_EQ(entities(), expected) << reopened.out;
  const std::string& out = reopened.out;
  const size_t circle = out.find("CIRCLE");
  ASSERT_NE(circle, std::string::npos) << out;
  const size_t rising = out.find("LINE", circle);
  ASSERT_NE(rising, std::string::npos) << out;
  // The first line and the circle: red, dashed, scale 2; the first line and the rising one thick.
  const std::string first = out.substr(0, circle), round = out.substr(circle, rising - circle);
  for (const std::string& part : {first, round}) {
    EXPECT_NE(part.find("Colour: 1 (red)"), std::string::npos) << part;
    EXPECT_NE(part.find("Linetype: DASHED"), std::string::npos) << part;
    EXPECT_NE(part.find("Linetype scale: 2.0000"), std::string::npos) << part;
  }
  EXPECT_NE(first.find("Thickness: 0.5000"), std::string::npos) << first;
  EXPECT_EQ(round.find("Thickness"), std::string::npos) << round;
  const std::string third = out.substr(rising);
  EXPECT_NE(third.find("Thickness: 0.5000"), std::string::npos) << third;
  EXPECT_EQ(third.find("Colour: 1"), std::string::npos) << third;
}

}  // namespace
}  // namespace tracery
