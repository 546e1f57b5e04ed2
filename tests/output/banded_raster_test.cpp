// Banded rendering of the raster spool: the nearer face wins where faces overlap, a picture
// that fits is one band and a memory limit that halves the band gives the same picture, faces in
// background colour still hide the edges behind them, layers that are off draw nothing, and a
// spool that cannot be written or read fails.
#include "output/banded_raster.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/table_records.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;
using RasterRun = std::tuple<int, int, int, int>;  // colour, x1, x2, row
std::vector<RasterRun> g_runs;
void keep_run(int colour, int x1, int x2, int row) { g_runs.emplace_back(colour, x1, x2, row); }

class BandedRaster : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_runs.clear();
    ASSERT_EQ(raster_spool_open(spool_), 0);
  }
  void TearDown() override {
    raster_spool_close(spool_);
    set_file_call_fault(kFileCallAny, 0, 0);
    set_temp_directory(nullptr);
    DrawingTest::TearDown();
  }
  // A level square of pixels x0..x1 by y0..y1 at depth z.
  int square(int x0, int y0, int x1, int y1, double z) {
    const std::int32_t xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    const RasterPlane plane{0, 0, z};
    return raster_spool_polygon(spool_, 4, xy, nullptr, &plane);
  }
  RasterRender render(int edge_mode = 0, std::size_t limit = 0) const {
    RasterRender r;
    r.width = 40;
    r.height = 30;
    r.edge_mode = edge_mode;
    r.memory_limit = limit;
    r.run = keep_run;
    return r;
  }
  // The colour of a pixel in the runs sent (0 where none covers it).
  static int colour_at(int x, int y) {
    for (const RasterRun& r : g_runs)
      if (std::get<3>(r) == y && std::get<1>(r) <= x && x <= std::get<2>(r)) return std::get<0>(r);
    return 0;
  }
  RasterSpool spool_;
};

TEST_F(BandedRaster, TheNearerFaceKeepsItsColourWhereFacesOverlap) {
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 1, 0), 0);
  ASSERT_EQ(square(5, 5, 20, 20, 1.0), 0);
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 3, 0), 0);
  ASSERT_EQ(square(10, 10, 30, 25, 5.0), 0);  // nearer, drawn second
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 5, 0), 0);
  ASSERT_EQ(square(0, 0, 12, 12, -2.0), 0);  // farther, drawn last
  RasterResult result;
  printed_text().clear();
  ASSERT_EQ(render_raster_spool(spool_, render(), &result), 0);
  EXPECT_EQ(result.bands, 1);
  EXPECT_EQ(printed_text().find("bands"), std::string::npos) << printed_text();
  EXPECT_EQ(colour_at(15, 15), 3);  // the overlap of the first two
  EXPECT_EQ(colour_at(7, 7), 1);    // the first over the last
  EXPECT_EQ(colour_at(2, 2), 5);    // the last where nothing is nearer
  EXPECT_EQ(colour_at(35, 28), 0);  // background
}

TEST_F(BandedRaster, ABandHalvedByTheMemoryLimitGivesTheSamePicture) {
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 1 + i, 0), 0);
    const std::int32_t xy[6] = {2 + 5 * i, 1, 30 - 3 * i, 12 + 2 * i, 4 + i, 28};
    const RasterPlane plane{0.1 * i, -0.05, static_cast<double>(i % 3)};
    ASSERT_EQ(raster_spool_polygon(spool_, 3, xy, nullptr, &plane), 0);
  }
  RasterResult whole, halved;
  ASSERT_EQ(render_raster_spool(spool_, render(1), &whole), 0);
  const std::vector<RasterRun> one_band = g_runs;
  ASSERT_FALSE(one_band.empty());
  g_runs.clear();
  printed_text().clear();
  // Room for 8 rows of 40 pixels: the 30 rows go as 4 bands of 7 and the rest.
  raster_spool_close(spool_);
  ASSERT_EQ(raster_spool_open(spool_), 0);
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 1 + i, 0), 0);
    const std::int32_t xy[6] = {2 + 5 * i, 1, 30 - 3 * i, 12 + 2 * i, 4 + i, 28};
    const RasterPlane plane{0.1 * i, -0.05, static_cast<double>(i % 3)};
    ASSERT_EQ(raster_spool_polygon(spool_, 3, xy, nullptr, &plane), 0);
  }
  ASSERT_EQ(render_raster_spool(spool_, render(1, 8 * 40 * 5), &halved), 0);
  EXPECT_EQ(whole.bands, 1);
  EXPECT_EQ(halved.rows_per_band, 7);
  EXPECT_EQ(halved.bands, 5);
  EXPECT_NE(printed_text().find("5 bands"), std::string::npos) << printed_text();
  EXPECT_EQ(g_runs, one_band);
}

TEST_F(BandedRaster, InMode2FacesAreBackgroundButHideTheEdgesBehindThem) {
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 2, 0), 0);
  ASSERT_EQ(square(5, 5, 25, 20, 1.0), 0);   // behind
  ASSERT_EQ(square(15, 10, 35, 28, 5.0), 0);  // in front, over the first one's corner
  ASSERT_EQ(render_raster_spool(spool_, render(2), nullptr), 0);
  EXPECT_EQ(colour_at(10, 5), 2);   // the back face's bottom edge, uncovered
  EXPECT_EQ(colour_at(25, 15), 0);  // its right edge, behind the front face
  EXPECT_EQ(colour_at(25, 7), 2);   // the same edge below the front face
  EXPECT_EQ(colour_at(15, 15), 2);  // the front face's left edge
  EXPECT_EQ(colour_at(20, 20), 0);  // faces themselves are background
  // In mode 0 the faces are filled and no edge is drawn apart.
  g_runs.clear();
  raster_spool_close(spool_);
  ASSERT_EQ(raster_spool_open(spool_), 0);
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 2, 0), 0);
  ASSERT_EQ(square(5, 5, 25, 20, 1.0), 0);
  ASSERT_EQ(render_raster_spool(spool_, render(0), nullptr), 0);
  EXPECT_EQ(colour_at(10, 10), 2);
}

TEST_F(BandedRaster, ALayerThatIsOffDrawsNothingAndColoursAreMapped) {
  g_layer_colours = {7, -3, 4};
  struct Case {
    int layer, colour;
    int want;  // the colour drawn, 0 nothing
  };
  const Case cases[] = {{1, 1, 0}, {0, 256, 7}, {2, 256, 4}, {0, 0, 7}, {2, 9, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layer) + " " + std::to_string(c.colour));
    g_runs.clear();
    raster_spool_close(spool_);
    ASSERT_EQ(raster_spool_open(spool_), 0);
    ASSERT_EQ(raster_spool_attribute(spool_, 0, c.layer, c.colour, 0), 0);
    ASSERT_EQ(square(5, 5, 10, 10, 0), 0);
    ASSERT_EQ(render_raster_spool(spool_, render(), nullptr), 0);
    EXPECT_EQ(colour_at(7, 7), c.want);
  }
  g_layer_colours.clear();
}

TEST_F(BandedRaster, AFaceIsShadedByItsAngleToTheView) {
  // Depth slope a along x: the face's normal leans from the view by atan(|a|), its cosine 1/L.
  struct Case {
    double a, b;
    int pen, percent;
    int shade;
  };
  const double tilt60 = std::sqrt(3.0);  // 60 degrees: the cosine is one half
  const Case cases[] = {
      {0, 0, 1, 100, 0},          // face-on
      {0, 0, 7, 100, 0},
      {tilt60, 0, 1, 100, 2},     // 4.999 * (1 - 0.5)
      {0, -tilt60, 1, 100, 2},    // either slope, either sign
      {tilt60, 0, 7, 100, 2},     // greys: 5.999 * 0.5
      {tilt60, 0, 251, 100, 2},
      {tilt60, 0, 1, 0, 0},       // no shading at all
      {tilt60, 0, 1, 50, 1},      // 4.999 * 0.25
      {1e6, 0, 1, 100, 4},        // nearly edge-on: the darkest
      {1e6, 0, 7, 100, 5},
      {1e6, 0, 1, 250, 4},        // the percentage is held to 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.pen) + " " + std::to_string(c.percent));
    EXPECT_EQ(raster_polygon_shade(RasterPlane{c.a, c.b, 3.0}, c.pen, c.percent), c.shade);
  }
  struct Colour {
    int pen, shade, mode;
    int colour;
  };
  const Colour colours[] = {
      {1, 0, 0, 1},    {1, 2, 0, 14},  {3, 1, 1, 92},  {11, 3, 0, 17}, {18, 2, 0, 18}, {245, 1, 0, 247},
      {7, 2, 0, 253},  {8, 9, 0, 250}, {252, 1, 1, 251}, {3, 2, 2, 3},  {3, 2, 3, 3},   {0, 2, 0, 0},
  };
  for (const Colour& c : colours) {
    SCOPED_TRACE(std::to_string(c.pen) + " " + std::to_string(c.shade) + " " + std::to_string(c.mode));
    EXPECT_EQ(raster_shade_colour(c.pen, c.shade, c.mode), c.colour);
  }
}

TEST_F(BandedRaster, ATiltedFaceIsFilledDarkerThanOneFacingTheView) {
  spool_.shade_percent = 100;
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 5, 0), 0);
  ASSERT_EQ(square(2, 2, 12, 12, 1.0), 0);  // face-on
  const std::int32_t xy[8] = {20, 2, 30, 2, 30, 12, 20, 12};
  const RasterPlane tilted{std::sqrt(3.0), 0, -40.0};  // 60 degrees from the view
  ASSERT_EQ(raster_spool_polygon(spool_, 4, xy, nullptr, &tilted), 0);
  ASSERT_EQ(render_raster_spool(spool_, render(0), nullptr), 0);
  EXPECT_EQ(colour_at(7, 7), 5);
  EXPECT_EQ(colour_at(25, 7), 174);  // blue's group, two steps darker
  // In mode 2 the edges keep the pen's own colour whatever the angle.
  g_runs.clear();
  raster_spool_close(spool_);
  ASSERT_EQ(raster_spool_open(spool_), 0);
  spool_.shade_percent = 100;
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 5, 0), 0);
  ASSERT_EQ(raster_spool_polygon(spool_, 4, xy, nullptr, &tilted), 0);
  ASSERT_EQ(render_raster_spool(spool_, render(2), nullptr), 0);
  EXPECT_EQ(colour_at(20, 7), 5);   // its left edge
  EXPECT_EQ(colour_at(25, 7), 0);   // the face itself
}

TEST_F(BandedRaster, AFailedSpoolWriteIsReportedAndTheRenderFails) {
  ASSERT_EQ(raster_spool_attribute(spool_, 0, 0, 1, 0), 0);
  ASSERT_EQ(square(5, 5, 10, 10, 0), 0);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  printed_text().clear();
  EXPECT_EQ(render_raster_spool(spool_, render(), nullptr), 1);
  EXPECT_TRUE(g_runs.empty());
  EXPECT_NE(printed_text().find(lookup_message(195, 2)), std::string::npos) << printed_text();
}

TEST_F(BandedRaster, ASpoolThatCannotBeMadeIsRefused) {
  raster_spool_close(spool_);
  set_temp_directory(writeTempFile("not-a-directory", "x").c_str());
  printed_text().clear();
  EXPECT_EQ(raster_spool_open(spool_), 1);
  EXPECT_NE(printed_text().find(lookup_message(195, 1)), std::string::npos) << printed_text();
  EXPECT_EQ(raster_spool_polygon(spool_, 1, std::vector<std::int32_t>{1, 1}.data(), nullptr, nullptr), 1);
  set_temp_directory(nullptr);
  EXPECT_EQ(raster_spool_open(spool_), 0);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

class BandedRasterLong : public testing::DrawingTest {};

TEST_F(BandedRasterLong, APolygonLongerThanARecordKeepsEveryVertex) {
  // A disc of 10000 vertices, radius 14 about (20, 15): filled whole.
  std::vector<std::vector<RasterRun>> pictures;
  for (int n : {10000}) {
    RasterSpool spool;
    ASSERT_EQ(raster_spool_open(spool), 0);
    ASSERT_EQ(raster_spool_attribute(spool, 0, 0, 4, 0), 0);
    std::vector<std::int32_t> xy;
    for (int i = 0; i < n; ++i) {
      xy.push_back(static_cast<std::int32_t>(std::lround(20 + 14 * std::cos(2 * M_PI * i / n))));
      xy.push_back(static_cast<std::int32_t>(std::lround(15 + 14 * std::sin(2 * M_PI * i / n))));
    }
    const RasterPlane plane{0, 0, 1};
    ASSERT_EQ(raster_spool_polygon(spool, n, xy.data(), nullptr, &plane), 0);
    EXPECT_EQ(spool.polygons, 3);  // three fan pieces
    RasterRender r;
    r.width = 40;
    r.height = 30;
    r.run = keep_run;
    g_runs.clear();
    ASSERT_EQ(render_raster_spool(spool, r, nullptr), 0);
    raster_spool_close(spool);
    pictures.push_back(g_runs);
  }
  // Every row through the disc is one run from its left to its right side.
  for (const RasterRun& run : pictures[0]) {
    const int row = std::get<3>(run);
    if (row < 5 || row > 25) continue;
    const double half = std::sqrt(14.0 * 14.0 - (row - 15.0) * (row - 15.0));
    EXPECT_NEAR(std::get<1>(run), 20 - half, 1.5) << row;
    EXPECT_NEAR(std::get<2>(run), 20 + half, 1.5) << row;
  }
  EXPECT_GE(pictures[0].size(), 25u);
}

}  // namespace
}  // namespace tracery
