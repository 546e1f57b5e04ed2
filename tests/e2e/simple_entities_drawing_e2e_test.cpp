// A drawing of the simple entities an add-on module built through their public classes, opened
// by the program: it shows the circle and the polyline, MOVE of everything by 10,0 and SAVE
// leave a file in which the facades find every entity moved and otherwise as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/table_hooks.h"
#include "entities/addon_helpers.h"
#include "files/drawing_save.h"
#include "model/objects/current_database.h"
#include "support/drawing_fixture.h"
#include "support/entity_listing_run.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/simple_entities_drawing.h"

namespace tracery {
namespace {

// Window selection from -1,-1 to 13,10, a blank line to end it, then the same base and second
// point: the displacement is zero, so the coordinates tested on the image are those the entities
// were built with.
constexpr const char* kStandStill = "MOVE\nW\n-1,-1\n13,10\n\n0,0\n0,0\n";

// The tolerance absorbs rounding from the move and the file round trip; what names the failing
// point, since one helper serves many checks.
void expect_point(const Point3d& got, double x, double y, double z, const char* what) {
  EXPECT_NEAR(got.x, x, 1e-9) << what;
  EXPECT_NEAR(got.y, y, 1e-9) << what;
  EXPECT_NEAR(got.z, z, 1e-9) << what;
}

// The base fixture supplies db_ and the temporary directory. The table hooks go in after its setup
// and are reset before its teardown, so they are in place only while the drawing exists.
class SimpleEntitiesRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // Each call points png_ and listing_ at files named after its tag, so the results of one run
  // must be read before the next call.
  testing::ProgramResult runOn(const std::string& drawing, const std::string& script, const std::string& tag) {
    png_ = tempPath(tag + ".png");
    listing_ = tempPath(tag + ".txt");
    return testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, script,
                                {"TRACERY_CONFIG_DIR=" + tempDir(),
                                 "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                                     std::to_string(testing::kRasterHeight),
                                 "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::string png_;
  std::string listing_;
};

TEST_F(SimpleEntitiesRun, TheProgramShowsMovesAndSavesTheSimpleEntities) {
  testing::SimpleDrawing d;
  ASSERT_NO_FATAL_FAILURE(testing::build_simple_entities(db_, &d));
  const std::string built = tempPath("simple.trd");
  // The program runs as a separate process, so this file is all it gets of the entities built
  // here.
  ASSERT_EQ(save_current_drawing_to(built.c_str(), 0), StatusOk);

  // Opened: every entity is listed, and the circle and the polyline are drawn.
  auto r = runOn(built, std::string(kStandStill) + "QUIT\nN\n", "opened");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
  const std::vector<std::string> opened = testing::read_lines(listing_);
  // Eleven handles are looked up in the saved file below, so the listing needs at least that many
  // lines.
  EXPECT_GE(opened.size(), 11u) << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  for (int k = 0; k < 8; ++k) {
    // Eight points 45 degrees apart, turned by 0.2 radians to stay off the axis points; k = 0
    // gives about 6.96,5.40. Each is tested as a segment of zero length.
    const double a = k * kPi / 4 + 0.2;
    const double x = 5 + 2 * std::cos(a), y = 5 + 2 * std::sin(a);
    EXPECT_TRUE(testing::segment_shown(image, x, y, x, y)) << "circle at " << a;
  }
  EXPECT_TRUE(testing::segment_shown(image, 1.2, 1, 3.8, 1)) << "polyline";
  // These points lie 1 to 1.12 from the centre 5,5, well within radius 2, so a lit pixel here
  // would mean more than the outline was drawn.
  EXPECT_TRUE(testing::segment_absent(image, 4.5, 4, 5.5, 4)) << "inside the circle";

  // Everything moved by 10,0 and saved.
  r = runOn(built, "MOVE\nALL\n\n0,0\n10,0\nSAVE\nQUIT\n", "moved");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The move must neither drop nor duplicate an entity; listing_ now names the second run's file,
  // while opened still holds the first run's lines.
  EXPECT_EQ(testing::read_lines(listing_).size(), opened.size()) << r.out;

  // Built in storage from object_new, so it is released through delete_runtime_object and not by a
  // plain delete.
  auto* saved = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
  ASSERT_EQ(saved->readDrawingFile(built.c_str(), 0, "rb"), StatusOk);
  DatabaseFacade* was_current = g_current_database;
  g_current_database = saved;
  Point3d p;
  // The cast gives null for a missing entity and for one of another class, so the check that
  // follows covers both. Each entity is closed before the next is opened.
  auto* line = dynamic_cast<LineFacade*>(testing::open_by_handle(saved, d.line, 0));
  ASSERT_NE(line, nullptr);
  expect_point(*line->startPoint(&p), 10, 0, 0, "line start");
  expect_point(*line->endPoint(&p), 13, 4, 0, "line end");
  line->close();
  auto* circle = dynamic_cast<CircleFacade*>(testing::open_by_handle(saved, d.circle, 0));
  ASSERT_NE(circle, nullptr);
  expect_point(*circle->center(&p), 15, 5, 0, "circle centre");
  // Compared exactly, because a move has no reason to recompute a radius; the bulge below is held
  // to the same rule.
  EXPECT_EQ(circle->radius(), 2.0);
  circle->close();
  auto* polyline = dynamic_cast<PolylineFacade*>(testing::open_by_handle(saved, d.polyline, 0));
  ASSERT_NE(polyline, nullptr);
  Point3dArray points;
  DoubleArray bulges;
  ASSERT_EQ(collect_polyline_vertices(polyline, &points, &bulges), StatusOk);
  ASSERT_EQ(points.length(), 3);
  expect_point(points[0], 11, 1, 0, "polyline start");
  expect_point(points[2], 14, 3, 0, "polyline end");
  EXPECT_EQ(bulges[1], 0.5);
  polyline->close();
  // The others are there, moved the same way.
  auto* point = dynamic_cast<PointFacade*>(testing::open_by_handle(saved, d.point, 0));
  ASSERT_NE(point, nullptr);
  expect_point(*point->position(&p), 16, 1, 0, "point");
  point->close();
  auto* face = dynamic_cast<Face3dFacade*>(testing::open_by_handle(saved, d.face, 0));
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->vertexAt(2, &p), StatusOk);
  // The move is along x only, so the corner's height of 1 has to survive.
  expect_point(p, 11, 6, 1, "face corner");
  // Starts at 0 so that the expected 1 can only come from the call.
  int invisible = 0;
  ASSERT_EQ(face->isEdgeInvisible(2, &invisible), StatusOk);
  EXPECT_EQ(invisible, 1);
  face->close();
  // Both handles must open as filled quads with the same fourth corner, 11,2 before the move.
  for (const Handle64& h : {d.quad, d.variant}) {
    auto* quad = dynamic_cast<FilledQuadFacade*>(testing::open_by_handle(saved, h, 0));
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->vertexAt(3, &p), StatusOk);
    expect_point(p, 21, 2, 0, "quad corner");
    quad->close();
  }
  auto* polyface = dynamic_cast<PolyfaceMeshFacade*>(testing::open_by_handle(saved, d.polyface, 0));
  ASSERT_NE(polyface, nullptr);
  EXPECT_EQ(polyface->vertexCount(), 3);
  EXPECT_EQ(polyface->faceCount(), 1);
  polyface->close();
  // For these three only their presence is checked. A missing one is a non-fatal failure, so the
  // loop goes on and the cleanup below still runs.
  for (const Handle64& h : {d.arc, d.polyline3d, d.polygon})
    if (DbObjectFacade* object = testing::open_by_handle(saved, h, 0)) object->close();
    else ADD_FAILURE() << "an entity is missing";
  // Restored before the deletion, so the global never points at a destroyed database.
  g_current_database = was_current;
  delete_runtime_object(saved);
}

}  // namespace
}  // namespace tracery
