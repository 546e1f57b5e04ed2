// Lines, circles and arcs draw their own geometry through a draw context: what each hands to
// the context's line and curve output, and that an empty context leaves the drawing to the
// display (answer 0).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/math_library.h"
#include "model/objects/entity_draw.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// One record shape serves both outputs, and arc tells which one filled it. A line uses a, b and
// the vector thickness; a curve uses a as its centre and thickness_length for its thickness.
// Fields the recorder does not set keep their zeros.
struct Drawn {
  bool arc = false;
  Point3 a{}, b{};
  Vector3 thickness{}, normal{};
  double radius = 0.0, start = 0.0, end = 0.0, thickness_length = 0.0;
  int full = 0;
};
// The recorders get no pointer to the running test, so they leave their calls here, in call order.
// Being global, the list outlives a test and has to be emptied before the next one counts its
// entries.
std::vector<Drawn> g_drawn;

void record_line(const Point3& start, const Point3& end, const Vector3& thickness) {
  Drawn d;
  d.a = start;
  d.b = end;
  d.thickness = thickness;
  g_drawn.push_back(d);
}
void record_arc(const Point3& centre, const Vector3& normal, double radius, double start, double end, int full,
                double thickness) {
  Drawn d;
  d.arc = true;
  d.a = centre;
  d.normal = normal;
  d.radius = radius;
  d.start = start;
  d.end = end;
  d.full = full;
  d.thickness_length = thickness;
  g_drawn.push_back(d);
}

void expect_point(const Point3& p, double x, double y, double z, const char* what) {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

// Empties the shared list for each test and offers a context wired to the two recorders. The
// entity classes are installed after the base set-up and before a test makes its first entity.
class DrawGeometryTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_drawn.clear();
  }
  template <typename Facade>
  Facade* keep(Facade* f) {
    // The check does not stop the test on null: a null pointer would still be stored and returned
    // to the caller.
    EXPECT_NE(f, nullptr);
    loose_.push_back(f);
    return f;
  }
  const DrawContext context_{record_line, record_arc};
};

TEST_F(DrawGeometryTest, ALineHandsItsSegmentAndItsExtrusionToTheContext) {
  const struct {
    const char* what;
    double thickness;
    double normal[3];
    // The expected extrusion is the normal times the thickness, sign included: -2.0 along (1, 0,
    // 0) gives (-2.0, 0, 0), and a thickness of zero gives the zero vector.
    double extrusion[3];
  } cases[] = {
      {"thin", 0.0, {0, 0, 1}, {0, 0, 0}},
      {"thick", 2.5, {0, 0, 1}, {0, 0, 2.5}},
      {"thick along x", -2.0, {1, 0, 0}, {-2.0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second case would find two entries and fail the size check below.
    g_drawn.clear();
    LineFacade* line = keep(new_line(Point3d(1, 2, 3), Point3d(11, 2, 3)));
    ASSERT_EQ(line->setNormal(Vector3d(c.normal[0], c.normal[1], c.normal[2])), StatusOk);
    ASSERT_EQ(line->setThickness(c.thickness), StatusOk);
    EXPECT_EQ(line->lineImpl()->drawGeometry(context_), 1);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_FALSE(g_drawn[0].arc);
    expect_point(g_drawn[0].a, 1, 2, 3, "start");
    expect_point(g_drawn[0].b, 11, 2, 3, "end");
    expect_point(Point3{g_drawn[0].thickness.x, g_drawn[0].thickness.y, g_drawn[0].thickness.z}, c.extrusion[0],
                 c.extrusion[1], c.extrusion[2], "extrusion");
  }
}

TEST_F(DrawGeometryTest, ACircleIsAFullCurveAndAnArcRunsFromItsStartToItsEnd) {
  CircleFacade* circle = keep(new_circle(Point3d(1, 2, 3), Vector3d(0, 0, 1), 4.0));
  ASSERT_EQ(circle->setThickness(1.5), StatusOk);
  ArcFacade* arc = keep(new_arc(Point3d(5, 0, 0), Vector3d(1, 0, 0), 2.0, kPi / 2, kPi));
  EXPECT_EQ(circle->circleImpl()->drawGeometry(context_), 1);
  EXPECT_EQ(arc->arcImpl()->drawGeometry(context_), 1);
  // The circle was drawn first, so it is entry 0 and the arc entry 1. The assertion ends the test
  // before either index could run past the list.
  ASSERT_EQ(g_drawn.size(), 2u);
  const Drawn& c = g_drawn[0];
  EXPECT_TRUE(c.arc);
  EXPECT_EQ(c.full, 1);
  expect_point(c.a, 1, 2, 3, "circle centre in its plane");
  EXPECT_DOUBLE_EQ(c.radius, 4.0);
  EXPECT_DOUBLE_EQ(c.thickness_length, 1.5);
  const Drawn& a = g_drawn[1];
  EXPECT_EQ(a.full, 0);
  EXPECT_DOUBLE_EQ(a.radius, 2.0);
  EXPECT_NEAR(a.start, kPi / 2, 1e-12);
  EXPECT_NEAR(a.end, kPi, 1e-12);
  expect_point(Point3{a.normal.x, a.normal.y, a.normal.z}, 1, 0, 0, "arc normal");
  // The centre comes in the plane of the normal: along x, the world x is its elevation.
  const Point3d kept = arc->arcImpl()->keptCentre();
  expect_point(a.a, kept.x, kept.y, kept.z, "arc centre in its plane");
  // The world centre (5, 0, 0) measured along the normal (1, 0, 0) lies at 5, which is the z of
  // the plane point.
  EXPECT_NEAR(a.a.z, 5.0, 1e-9);
}

TEST_F(DrawGeometryTest, AnEmptyContextLeavesTheDrawingToTheDisplay) {
  // Value-initialised, so neither output is set and both entities have to answer 0 instead of
  // calling one.
  const DrawContext empty{};
  LineFacade* line = keep(new_line(Point3d(0, 0, 0), Point3d(1, 0, 0)));
  CircleFacade* circle = keep(new_circle(Point3d(0, 0, 0), Vector3d(0, 0, 1), 1.0));
  EXPECT_EQ(line->lineImpl()->drawGeometry(empty), 0);
  EXPECT_EQ(circle->circleImpl()->drawGeometry(empty), 0);
  EXPECT_TRUE(g_drawn.empty());
}

}  // namespace
}  // namespace tracery
