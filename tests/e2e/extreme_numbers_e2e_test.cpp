#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

using testing::RasterRun;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Geometry at the ends of the number range, run through the program: each run ends normally
// (the test build stops at the first undefined operation), shows no internal text, and leaves
// the drawing as the answers made it.
class ExtremeNumbersRun : public RasterRun {};

TEST_F(ExtremeNumbersRun, RunsWithExtremeGeometryEndNormallyWithTheirEntities) {
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> entities;
    std::vector<std::string> shown;  // pieces of the session's output
  } cases[] = {
      {"a pick far outside the display picks nothing and the next pick works",
       "LINE\n0,0\n10,0\n\nLINE\n0,5\n10,5\n\nERASE\n1e20,0\n-3e15,4e15\n5,0\n\nQUIT\nN\n",
       {"1 0,5,0 10,5,0"},
       {"Select objects: 1e20,0\nThat point lies beyond what the display can show; it picks nothing.\n"
        "Select objects: -3e15,4e15\nThat point lies beyond what the display can show; it picks nothing.\n"
        "Select objects: 5,0\n1 found\n"}},
      {"a circle whose chords would outnumber an int",
       "CIRCLE\n6.8e29,0\n6.8e29\nREGEN\nQUIT\nN\n",
       {"3 6.8e+29,0,0 6.8e+29"},
       {"Command: REGEN\nCommand: QUIT"}},
      {"a line across the whole number range, regenerated and zoomed to its extents",
       "LINE\n-1e308,-1e308\n1e308,1e308\n\nREGEN\nZOOM\nE\nGRID\nON\nREGEN\nQUIT\nN\n",
       {"1 -1e+308,-1e+308,0 1e+308,1e+308,0"},
       {"Command: REGEN\nCommand: ZOOM\n", "Command: QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.script);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "runtime error")) << r.err;
    EXPECT_FALSE(has(r.out + r.err, "assertion")) << r.out << r.err;
    EXPECT_EQ(entities(), c.entities) << r.out;
    for (const std::string& piece : c.shown) EXPECT_TRUE(has(r.out, piece)) << piece << "\n--\n" << r.out;
  }
}

// After ZOOM E the view spans as much of the line as numbers allow, its square box at the
// screen's lower left: the line runs from the lower-left corner to the top at the middle, as
// that of an ordinary square drawing does.
TEST_F(ExtremeNumbersRun, ZoomToTheExtentsOfALineAcrossTheNumberRangeShowsIt) {
  const auto r = run("LINE\n-1e308,-1e308\n1e308,1e308\n\nZOOM\nE\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  const int bottom = testing::kRasterHeight - 1;
  for (int x : {5, 30, 60, 90, 115}) EXPECT_TRUE(image.litNear(x, bottom - x)) << x;
  // Nothing but the line: right of the square and the other diagonal stay dark.
  for (int x : {20, 40, 80, 100}) EXPECT_FALSE(image.lit(x, x)) << x;
  for (int x : {140, 180, 220}) EXPECT_FALSE(image.lit(x, 60)) << x;
}

}  // namespace
}  // namespace tracery
