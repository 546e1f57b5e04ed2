// AREA in the program: a polygon of typed points, and circles picked in the add and subtract
// modes with the running total printed after each.
#include <gtest/gtest.h>

#include <string>

#include "support/raster_run.h"

namespace tracery {
namespace {

using AreaRun = testing::RasterRun;

TEST_F(AreaRun, PolygonAndARunningTotalOfPickedCircles) {
  auto r = run(
      "AREA\n0,0\n1,0\n1,1\n0,1\n\n"
      "CIRCLE\n3,3\n1\nCIRCLE\n6,3\n1\nLINE\n8,1\n10,1\n\n"
      "AREA\nA\nO\n4,3\n10,1\n7,3\n\nS\nO\n4,3\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string& out = r.out;
  const size_t square = out.find("Area = 1.0000, Perimeter = 4.0000");
  ASSERT_NE(square, std::string::npos) << out;
  // Each circle adds its area; the line has none and is asked again; subtracting one leaves one.
  const size_t first = out.find("Total area = 3.1416", square);
  ASSERT_NE(first, std::string::npos) << out;
  const size_t refused = out.find("That object has no area.", first);
  ASSERT_NE(refused, std::string::npos) << out;
  const size_t both = out.find("Total area = 6.2832", refused);
  ASSERT_NE(both, std::string::npos) << out;
  EXPECT_NE(out.find("Area = 3.1416, Circumference = 6.2832", square), std::string::npos) << out;
  EXPECT_NE(out.find("(subtracting) Select a circle or polyline: ", both), std::string::npos) << out;
  EXPECT_NE(out.find("Total area = 3.1416", both), std::string::npos) << out;
}

}  // namespace
}  // namespace tracery
