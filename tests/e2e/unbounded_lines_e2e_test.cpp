// A drawing that holds a ray and a construction line, opened by the program: drawn across the
// screen as far as the view reaches (the ray from its base only), listed by LIST, exported with
// their base points and directions, moved, saved and reopened unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "entities/unbounded_line_entity.h"
#include "files/drawing_save.h"
#include "support/drawing_fixture.h"
#include "support/interchange_pairs.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

using testing::default_view_pixel;
using testing::run_program;

class UnboundedLinesRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // A ray from (2, 3) to the right and a construction line upright through (8, 5).
    append(0, Point3d(2, 3, 0), Vector3d(1, 0, 0));
    append(1, Point3d(8, 5, 0), Vector3d(0, 2, 0));
    drawing_ = tempPath("unbounded.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  void append(int both_ways, const Point3d& base, const Vector3d& direction) {
    begin_entity(kCoreLine);
    EntityFacade* line = new_unbounded_line(both_ways, base, direction);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(unbounded_line_of(line)->loadCommonFromCore(), StatusOk);
    ASSERT_EQ(append_object_to_space(line, 0), 0);
    close_current_entity();
  }
  testing::ProgramResult run(const std::string& drawing, const std::string& script) {
    listing_ = tempPath("entities.txt");
    png_ = tempPath("screen.png");
    return run_program({TRACERY_PROGRAM, "--raster", drawing}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                            std::to_string(testing::kRasterHeight),
                        "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string drawing_, listing_, png_;
};

TEST_F(UnboundedLinesRun, TheyAreDrawnToTheViewsEdgesListedExportedMovedAndReopened) {
  auto drawn = run(drawing_, "UNERASE\nQUIT\n");
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out << drawn.err;
  EXPECT_EQ(bytes(listing_), "26 ray 2,3,0 1,0,0\n26 xline 8,5,0 0,1,0\n") << drawn.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  struct Sample {
    double x, y;
    bool lit;
  };
  // The ray runs from its base to the right edge of the view, nothing behind it; the
  // construction line crosses the view from bottom to top.
  const Sample samples[] = {{2.5, 3, true}, {10, 3, true},   {15.9, 3, true},  {1, 3, false},
                            {0.2, 3, false}, {8, 0.1, true}, {8, 8.9, true},   {8, 4, true},
                            {5, 5, false}};
  for (const Sample& s : samples) {
    int px, py;
    default_view_pixel(s.x, s.y, &px, &py);
    EXPECT_EQ(image.litNear(px, py), s.lit) << s.x << "," << s.y;
  }

  // LIST gives each its base point, direction and closing line.
  auto shown = run(drawing_, "LIST\nALL\n\nQUIT\n");
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("Base point: X=2"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Runs without end from its base point"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Through point: X=8"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Runs without end both ways"), std::string::npos) << shown.out;

  const std::string exported = tempPath("unbounded.ixf");
  const std::string moved = tempPath("moved");
  auto r = run(drawing_, "UNERASE\nEXPORT\n" + exported + "\n\nMOVE\nALL\n\n0,0\n1,1\nSAVEAS\n" + moved + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const char kMoved[] = "26 ray 3,4,0 1,0,0\n26 xline 9,6,0 0,1,0\n";
  EXPECT_EQ(bytes(listing_), kMoved) << r.out;

  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  std::vector<std::pair<std::string, std::map<int, std::string>>> entities;
  bool inside = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") inside = true;
    if (!inside) continue;
    if (g.code == 0 && g.text == "ENDSEC") break;
    if (g.code == 0) entities.push_back({g.text, {}});
    else if (!entities.empty()) entities.back().second[g.code] = g.text;
  }
  ASSERT_EQ(entities.size(), 2u) << bytes(exported);
  EXPECT_EQ(entities[0].first, "UNBOUNDED_LINE");
  EXPECT_DOUBLE_EQ(std::stod(entities[0].second[10]), 2.0);
  EXPECT_DOUBLE_EQ(std::stod(entities[0].second[20]), 3.0);
  EXPECT_DOUBLE_EQ(std::stod(entities[0].second[11]), 1.0);
  EXPECT_EQ(entities[1].first, "UNBOUNDED_LINE_TWIN");
  EXPECT_DOUBLE_EQ(std::stod(entities[1].second[10]), 8.0);
  EXPECT_DOUBLE_EQ(std::stod(entities[1].second[21]), 1.0);

  auto again = run(moved + ".trd", "UNERASE\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(bytes(listing_), kMoved) << again.out;
}

TEST_F(UnboundedLinesRun, ALineStartsOnTheRaysBaseAndEndsWhereTheRayMeetsTheConstructionLine) {
  auto r = run(drawing_, "LINE\nend\n2.01,3.01\nint\n8.01,2.99\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(bytes(listing_), "26 ray 2,3,0 1,0,0\n26 xline 8,5,0 0,1,0\n1 2,3,0 8,3,0\n") << r.out;
  EXPECT_EQ(r.err, "");
}

// TRIM cuts the ray at an upright edge (the part from its base to the edge goes) and the
// construction line at a level edge (a ray up from it is left); EXTEND moves that ray's base
// down to a lower edge; OFFSET gives a parallel ray on the side picked. An EXTEND of a
// construction line is refused. (Each is picked near its base point.)
TEST_F(UnboundedLinesRun, TrimExtendAndOffsetCutMoveAndCopyThem) {
  const std::string edges = "LINE\n5,0\n5,7\n\nLINE\n6,6\n10,6\n\nLINE\n6,4\n10,4\n\n";
  auto r = run(drawing_, edges + "TRIM\n5,1\n7,6\n\n2.5,3\n8,5.5\n\nEXTEND\n7,4\n\n8,6.5\n\nOFFSET\n1\n8,4.5\n9,5\n\n"
                                 "SAVEAS\n" + tempPath("edited") + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const char kEdited[] =
      "26 ray 5,3,0 1,0,0\n26 ray 8,4,0 0,1,0\n1 5,0,0 5,7,0\n1 6,6,0 10,6,0\n1 6,4,0 10,4,0\n26 ray 9,4,0 0,1,0\n";
  EXPECT_EQ(bytes(listing_), kEdited) << r.out;
  auto again = run(tempPath("edited") + ".trd", "UNERASE\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(bytes(listing_), kEdited) << again.out;

  // Offset through a point, to the other side; the construction line cannot be extended.
  auto through = run(drawing_, "OFFSET\nT\n8,5.5\n6,1\n\nLINE\n2,8\n12,8\n\nEXTEND\n4,8\n\n8,5.5\n\nQUIT\nN\n");
  ASSERT_EQ(through.exit_code, 0) << through.out << through.err;
  EXPECT_EQ(bytes(listing_), "26 ray 2,3,0 1,0,0\n26 xline 8,5,0 0,1,0\n26 xline 6,5,0 0,1,0\n1 2,8,0 12,8,0\n")
      << through.out;
  EXPECT_NE(through.out.find("cannot be extended"), std::string::npos) << through.out;

  // A ray as the cutting edge of a line, and a construction line as the boundary of another.
  auto edge = run(drawing_, "LINE\n4,0\n4,6\n\nLINE\n9,1\n12,1\n\nTRIM\n2.5,3\n\n4,1\n\n"
                            "EXTEND\n8,5.5\n\n9.2,1\n\nQUIT\nN\n");
  ASSERT_EQ(edge.exit_code, 0) << edge.out << edge.err;
  EXPECT_EQ(bytes(listing_), "26 ray 2,3,0 1,0,0\n26 xline 8,5,0 0,1,0\n1 4,3,0 4,6,0\n1 8,1,0 12,1,0\n") << edge.out;
}

// Picked far from their base points (the ray at x = 11, the construction line below its base):
// both are found and erased, the line under neither pick is kept.
TEST_F(UnboundedLinesRun, APickFindsThemFarFromTheirBasePoints) {
  auto r = run(drawing_, "LINE\n0,0\n1,1\n\nERASE\n11,3\n8,0.5\n\nLINE\n0,8\n1,8\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(bytes(listing_), "1 0,0,0 1,1,0\n1 0,8,0 1,8,0\n") << r.out;
  // A pick away from both finds nothing of them.
  auto missed = run(drawing_, "ERASE\n11,7\n\nLINE\n0,8\n1,8\n\nQUIT\nN\n");
  ASSERT_EQ(missed.exit_code, 0) << missed.out << missed.err;
  EXPECT_EQ(bytes(listing_), "26 ray 2,3,0 1,0,0\n26 xline 8,5,0 0,1,0\n1 0,8,0 1,8,0\n") << missed.out;
}

}  // namespace
}  // namespace tracery
