// Ellipses and splines as hatch boundaries through the hatch's object services: the crossings
// of a line with the curve, its extents, and the hatch lines they bound.
#include "commands/create/hatch_curve_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/facade.h"
#include "commands/create/boundary_hatch.h"
#include "commands/create/hatch_patterns.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_geometry.h"
#include "entities/spline_entity.h"
#include "foundation/disk_list.h"
#include "selection/object_selection.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

constexpr double kPi = 3.14159265358979323846;

struct Crossing {
  double x, y;
  int16_t side;
};

void keep_crossing(void* context, double x, double y, int16_t side) {
  static_cast<std::vector<Crossing>*>(context)->push_back({x, y, side});
}

class HatchCurveServicesTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_hatch_object_services(curve_hatch_object_services());
  }
  void TearDown() override {
    set_hatch_object_services(nullptr);
    reset_previous_selection();
    DrawingTest::TearDown();
  }
  // An ellipse about (5, 4) with half axes 4 along x and 2 along y, over the parameters.
  static ObjectId ellipse(double start = 0.0, double end = 2.0 * kPi) {
    auto* e = static_cast<EllipseFacade*>(create_ellipse_facade());
    EXPECT_EQ(e->ellipseImpl()->setLayerByName("0"), StatusOk);
    EXPECT_EQ(e->set(Point3d(5, 4, 0), Vector3d(0, 0, 1), Vector3d(4, 0, 0), 0.5, start, end), StatusOk);
    ObjectId id;
    EXPECT_EQ(append_entity_to_current_space(e, &id), StatusOk);
    return id;
  }
  static ObjectId spline(const std::vector<Point3d>& points) {
    Point3dArray fit;
    for (const Point3d& p : points) fit.append(p);
    auto* s = static_cast<SplineFacade*>(create_spline_facade());
    EXPECT_EQ(s->splineImpl()->setLayerByName("0"), StatusOk);
    EXPECT_EQ(s->setFitData(fit, 4, 0.0, Vector3d(), Vector3d()), StatusOk);
    ObjectId id;
    EXPECT_EQ(append_entity_to_current_space(s, &id), StatusOk);
    return id;
  }
  // The crossings of the horizontal line y = at.
  static std::vector<Crossing> crossings(ObjectId id, double at) {
    std::vector<Crossing> out;
    double low[2], high[2];
    EXPECT_EQ(g_hatch_object_services.extents(id, low, high), 0);
    EXPECT_EQ(g_hatch_object_services.crossings(id, 0.0, 1.0, -at, keep_crossing, &out), 0);
    std::sort(out.begin(), out.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    return out;
  }
};

TEST_F(HatchCurveServicesTest, AnEllipseIsCrossedExactlyAndTouchedAtItsTopAndBottom) {
  const ObjectId id = ellipse();
  EXPECT_EQ(g_hatch_object_services.kind(id), kHatchCurveEllipse);
  double low[2], high[2];
  ASSERT_EQ(g_hatch_object_services.extents(id, low, high), 0);
  EXPECT_NEAR(low[0], 1, 1e-9);
  EXPECT_NEAR(low[1], 2, 1e-9);
  EXPECT_NEAR(high[0], 9, 1e-9);
  EXPECT_NEAR(high[1], 6, 1e-9);
  struct Case {
    double y;
    std::vector<Crossing> want;
  };
  const double half = 4.0 * std::sqrt(1.0 - 0.25);  // half the width at y = 5
  const Case cases[] = {
      {4.0, {{1, 4, 3}, {9, 4, 3}}},
      {5.0, {{5 - half, 5, 3}, {5 + half, 5, 3}}},
      // The top: the curve stays below the line, on its negative side.
      {6.0, {{5, 6, 2}, {5, 6, 2}}},
      {2.0, {{5, 2, 1}, {5, 2, 1}}},
      {6.5, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Crossing> got = crossings(id, c.y);
    ASSERT_EQ(got.size(), c.want.size()) << c.y;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.want[i].x, 1e-7) << c.y;
      EXPECT_NEAR(got[i].y, c.want[i].y, 1e-7) << c.y;
      EXPECT_EQ(got[i].side, c.want[i].side) << c.y;
    }
  }
}

TEST_F(HatchCurveServicesTest, APartOfAnEllipseIsCrossedOnlyAlongItAndItsEndsTellTheirSide) {
  // The upper half, from (9, 4) round to (1, 4).
  const ObjectId id = ellipse(0.0, kPi);
  std::vector<Crossing> got = crossings(id, 5.0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].side, 3);
  EXPECT_EQ(got[1].side, 3);
  EXPECT_TRUE(crossings(id, 3.0).empty()) << "the lower half is not there";
  // Both ends lie on y = 4 and the part goes on above it from each.
  got = crossings(id, 4.0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0].x, 1, 1e-9);
  EXPECT_NEAR(got[1].x, 9, 1e-9);
  EXPECT_EQ(got[0].side, 1);
  EXPECT_EQ(got[1].side, 1);
}

TEST_F(HatchCurveServicesTest, ASplineIsCrossedAlongItsCurveAndOtherObjectsAreUnsupported) {
  const ObjectId id = spline({Point3d(0, 0, 0), Point3d(5, 5, 0), Point3d(10, 0, 0)});
  EXPECT_EQ(g_hatch_object_services.kind(id), kHatchCurveSpline);
  const std::vector<Crossing> got = crossings(id, 2.0);
  ASSERT_EQ(got.size(), 2u);
  for (const Crossing& c : got) {
    EXPECT_NEAR(c.y, 2.0, 1e-9);
    EXPECT_EQ(c.side, 3);
  }
  EXPECT_LT(got[0].x, 5.0);
  EXPECT_GT(got[1].x, 5.0);
  EXPECT_NEAR(got[0].x + got[1].x, 10.0, 1e-3) << "the curve is symmetric about x = 5";
  EXPECT_TRUE(crossings(id, 6.0).empty());
  // A line is no curve of the object model.
  const ObjectId plain = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  EXPECT_EQ(g_hatch_object_services.kind(plain), kObjectServiceUnsupported);
  double low[2], high[2];
  EXPECT_EQ(g_hatch_object_services.extents(plain, low, high), kObjectServiceUnsupported);
}

// The hatch of an ellipse selected as its boundary: each line ends on the curve.
TEST_F(HatchCurveServicesTest, AHatchOfASelectedEllipseEndsEachLineOnTheCurve) {
  const ObjectId id = ellipse();
  reset_previous_selection();
  temp_list_find_or_add(&g_previous_selection, id, nullptr, 0);
  std::vector<HatchPiece> pieces;
  ASSERT_EQ(collect_hatch_boundary(&g_previous_selection, &pieces), 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].kind, HatchPiece::kObject);
  HatchPatternTable table;
  table.families = user_defined_families(0.0, 0.5, 0);
  std::vector<HatchSpan> spans;
  ASSERT_EQ(generate_hatch_spans(pieces, table, 0, 1e-9, &spans, nullptr), kHatchSpansDone);
  // Lines at y = 2.5, 3, ... 5.5 cross the ellipse; y = 2 and 6 touch it.
  EXPECT_EQ(spans.size(), 7u);
  for (const HatchSpan& s : spans) {
    for (const double x : {s.x1, s.x2}) {
      const double u = (x - 5) / 4, v = (s.y1 - 4) / 2;
      EXPECT_NEAR(u * u + v * v, 1.0, 1e-9) << x << "," << s.y1;
    }
  }
}

// A loop traced all the way round one ellipse is bounded by the ellipse itself; a loop along a
// part of it, or one traced while no service crosses the curve, keeps its chords.
TEST_F(HatchCurveServicesTest, ALoopAllTheWayRoundAnEllipseIsBoundedByTheCurve) {
  const ObjectId id = ellipse();
  struct Case {
    double x, y;
    bool services;
    bool whole;
  } cases[] = {{5, 4, true, true}, {5, 4, false, false}, {3, 4, true, false}};
  bool crossed = false;
  for (const Case& c : cases) {
    if (!c.services) set_hatch_object_services(nullptr);
    if (c.x == 3 && !crossed) {
      // A line across the ellipse at x = 4: the pick left of it follows a part of the curve.
      line(Point3{4, 0, 0}, Point3{4, 8, 0});
      crossed = true;
    }
    BoundarySet set;
    set.user_set = objects_of_current_space();
    set.pixel_size = 1e-3;
    ASSERT_EQ(pick_boundary_at(&set, Point3{c.x, c.y, 0}), 0) << c.x;
    ASSERT_FALSE(set.loops.empty());
    EXPECT_EQ(whole_curve_of_loop(set.loops[0].loop) == id, c.whole) << c.x << " " << c.services;
    free_boundary_set(&set);
    set_hatch_object_services(curve_hatch_object_services());
  }
}

}  // namespace
}  // namespace tracery
