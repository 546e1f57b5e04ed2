// EDITPOLYLINE and STRETCH in the program: a polyline given a width, fitted and closed, then
// stretched by a crossing window, saved and opened again; the listing shows the widths, the fit
// flag and the moved points, and the screen shows the fitted curve lit and the old corner dark.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using testing::segment_absent;
using testing::segment_shown;
using Image = testing::ScreenImage;

using PolylineEditRun = testing::RasterRun;

struct Vertex {
  double x, y, bulge, w1, w2;
};
// The vertices of the listing ("20 x,y bulge w1,w2"), and the header line of the polyline.
std::vector<Vertex> listed_vertices(const std::vector<std::string>& lines, std::string* head) {
  std::vector<Vertex> out;
  for (const std::string& l : lines) {
    if (l.rfind("19 ", 0) == 0) *head = l;
    Vertex v{};
    if (std::sscanf(l.c_str(), "20 %lf,%lf %lf %lf,%lf", &v.x, &v.y, &v.bulge, &v.w1, &v.w2) == 5) out.push_back(v);
  }
  return out;
}

TEST_F(PolylineEditRun, WidthFitCloseAndStretchAreSavedAndDrawn) {
  const std::string path = tempPath("edited");
  auto r = run(
      "POLYLINE\n2,2\n8,2\n8,6\n\n"
      "EDITPOLYLINE\n5,2\nW\n0.5\nF\nC\nX\n"
      // The window crosses the corner at (8,6): it moves up by 1; the fit follows it.
      "STRETCH\nC\n7,5\n9,7\n\n0,0\n0,1\n"
      "SAVEAS\n" +
      path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string head;
  std::vector<Vertex> v = listed_vertices(entities(), &head);
  EXPECT_EQ(head, "19 3 0 0.5,0.5") << "closed and curve-fitted, width 0.5\n" << r.out;
  ASSERT_GT(v.size(), 3u) << "the fit added vertices\n" << r.out;
  bool moved = false, corner_left = false;
  for (const Vertex& x : v) {
    EXPECT_EQ(x.w1, 0.5);
    EXPECT_EQ(x.w2, 0.5);
    if (std::fabs(x.x - 8) < 1e-9 && std::fabs(x.y - 7) < 1e-9) moved = true;
    if (std::fabs(x.x - 8) < 1e-9 && std::fabs(x.y - 6) < 1e-9) corner_left = true;
  }
  EXPECT_TRUE(moved) << "the corner inside the window moved to (8,7)\n" << r.out;
  EXPECT_FALSE(corner_left);
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  // The fit swings below the old bottom edge: lit through its joint there, dark along the edge.
  EXPECT_TRUE(segment_shown(image, 4.4, 0.35, 4.8, 0.35)) << "the fitted curve is drawn";
  EXPECT_TRUE(segment_absent(image, 4.5, 2, 5.5, 2)) << "the straight edge is gone";
  EXPECT_TRUE(segment_absent(image, 7.7, 5.6, 7.9, 5.9)) << "the old corner is dark";
  // The saved drawing holds the same.
  const std::vector<std::string> saved = entities();
  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path}, "QUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_EQ(entities(), saved) << reopened.out;
}

// A spline-fit polyline stretched by a window round its last control vertex is fitted again
// through the moved frame: the curve still ends at its last control point, now moved.
TEST_F(PolylineEditRun, SplineFitFollowsItsStretchedFrame) {
  auto r = run(
      "POLYLINE\n2,2\n5,5\n8,2\n11,5\n\nEDITPOLYLINE\n5,5\nS\nX\n"
      "STRETCH\nC\n10,4\n12,6\n\n0,0\n0,2\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string head;
  const std::vector<Vertex> v = listed_vertices(entities(), &head);
  EXPECT_EQ(head, "19 4 0 0,0") << "spline-fitted\n" << r.out;
  ASSERT_EQ(v.size(), 9u) << "one cubic span of eight segments\n" << r.out;
  EXPECT_EQ(v.front().x, 2);
  EXPECT_EQ(v.front().y, 2);
  EXPECT_NEAR(v.back().x, 11, 1e-9);
  EXPECT_NEAR(v.back().y, 7, 1e-9);
}

TEST_F(PolylineEditRun, AnArcIsTurnedIntoAPolylineAndJoinedToALine) {
  auto r = run(
      "ARC\n2,2\n3,3\n4,2\nLINE\n4,2\n6,2\n\n"
      "EDITPOLYLINE\n3,3\nY\nJ\n5,2\n\nX\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The object picked is not a polyline."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 segments added to the polyline."), std::string::npos) << r.out;
  std::string head;
  const std::vector<Vertex> v = listed_vertices(entities(), &head);
  ASSERT_EQ(v.size(), 3u) << r.out;
  for (const std::string& l : entities()) EXPECT_NE(l.rfind("1 ", 0), 0u) << "the line is part of the polyline now";
}

}  // namespace
}  // namespace tracery
