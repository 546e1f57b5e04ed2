// Stretching by key points: the selected key points of each entity move by the drag offset and
// the entity is rebuilt from them (transform_selection with the stretch callback), type by type.
#include "commands/edit/key_point_stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/transform_selection.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "entities/dimension_entity.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_geometry.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "model/objects/current_database.h"
#include "model/objects/persistent_object.h"
#include "selection/key_points.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"

namespace tracery {
namespace {

class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = 240;
    *height = 120;
  }
};

class KeyPointStretchTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    g_model_space.extents_min = {0.0, 0.0, -10.0};
    g_model_space.extents_max = {12.0, 9.0, 10.0};
    start_session_display();
    g_key_points_enabled = 1;
  }
  void TearDown() override {
    reset_key_points_state();
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  static ObjectId append(const EntityRecord& record) {
    free_entity_texts(g_current_entity);
    g_current_entity = record;
    g_current_entity.text = nullptr;
    if (record.type == kCoreText) set_entity_text(g_current_entity.text, "T");
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  static ObjectId polyline(const std::vector<Point3>& points, const std::vector<double>& bulges) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (size_t i = 0; i < points.size(); ++i) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = points[i];
      g_current_entity.bulge = i < bulges.size() ? bulges[i] : 0.0;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    copy.text = nullptr;
    close_current_entity();
    return copy;
  }
  // The records after a polyline head: its vertices.
  static std::vector<EntityRecord> vertices(ObjectId head) {
    std::vector<EntityRecord> out;
    seek_current_entity(head);
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
      EntityRecord copy = g_current_entity;
      copy.object = nullptr;
      copy.extended_data = nullptr;
      out.push_back(copy);
    }
    close_current_entity();
    return out;
  }
  // Key points of the entity, the nodes at the points selected, the offset applied.
  static void stretch(ObjectId id, const std::vector<Point3>& picked, Point3 offset) {
    ASSERT_EQ(key_points_of_entity(id), 1);
    for (const Point3& p : picked) {
      KeyPointNode* found = nullptr;
      for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
        if (point_distance(n->position, p) < 1e-9) found = n;
      ASSERT_NE(found, nullptr) << "no key point at " << p.x << "," << p.y;
      select_key_point(found);
    }
    g_drag_edit_offset = offset;
    transform_selection({id}, stretch_entity, kTransformNoEvents | 0xc);
    remove_key_points(ObjectId());
  }
  RecordingScreen driver_;
};

::testing::AssertionResult near(const Point3& p, double x, double y) {
  if (std::fabs(p.x - x) < 1e-9 && std::fabs(p.y - y) < 1e-9) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << p.x << "," << p.y << " not " << x << "," << y;
}

TEST_F(KeyPointStretchTest, LinesMoveWholeByTheirMidpointAndByOneEndOnlyThatEnd) {
  struct Case {
    const char* name;
    std::vector<Point3> picked;
    double x1, y1, x2, y2;
  } cases[] = {
      {"midpoint", {{2, 1, 0}}, 2, 3, 4, 3},
      {"end", {{3, 1, 0}}, 1, 1, 4, 3},
      {"start", {{1, 1, 0}}, 2, 3, 3, 1},
      {"both ends", {{1, 1, 0}, {3, 1, 0}}, 2, 3, 4, 3},
  };
  for (const Case& c : cases) {
    EntityRecord line{};
    line.type = kCoreLine;
    line.point1 = {1, 1, 0};
    line.point2 = {3, 1, 0};
    const ObjectId id = append(line);
    stretch(id, c.picked, {1, 2, 0});
    const EntityRecord e = read(id);
    EXPECT_TRUE(near(e.point1, c.x1, c.y1)) << c.name;
    EXPECT_TRUE(near(e.point2, c.x2, c.y2)) << c.name;
  }
}

TEST_F(KeyPointStretchTest, CircleQuadrantChangesTheRadiusAndTheCentreMovesIt) {
  struct Case {
    const char* name;
    std::vector<Point3> picked;
    Point3 offset;
    double cx, cy, r;
  } cases[] = {
      {"quadrant outwards", {{7, 4, 0}}, {1, 0, 0}, 6, 4, 2},
      {"quadrant along the circle: the plane distance", {{6, 5, 0}}, {1, 0, 0}, 6, 4, std::sqrt(2.0)},
      {"quadrant onto the centre keeps the radius", {{7, 4, 0}}, {-1, 0, 0}, 6, 4, 1},
      {"centre", {{6, 4, 0}}, {1, 2, 0}, 7, 6, 1},
      {"two quadrants move it", {{7, 4, 0}, {5, 4, 0}}, {1, 0, 0}, 7, 4, 1},
  };
  for (const Case& c : cases) {
    const ObjectId id = circle({6, 4, 0}, 1.0);
    stretch(id, c.picked, c.offset);
    const EntityRecord e = read(id);
    EXPECT_TRUE(near(e.centre, c.cx, c.cy)) << c.name;
    EXPECT_NEAR(e.radius, c.r, 1e-9) << c.name;
  }
}

TEST_F(KeyPointStretchTest, ArcPassesThroughItsMovedMidpointAndKeepsItsEnds) {
  EntityRecord arc{};
  arc.type = kCoreArc;
  arc.centre = {5, 4, 0};
  arc.radius = 2;
  arc.start_angle = 0;
  arc.end_angle = kHalfPi;
  const Point3 mid{5 + std::sqrt(2.0), 4 + std::sqrt(2.0), 0};
  // Outwards along the bisector.
  ObjectId id = append(arc);
  stretch(id, {mid}, {0.5, 0.5, 0});
  EntityRecord e = read(id);
  auto at = [](const EntityRecord& r, double a) {
    return Point3{r.centre.x + r.radius * std::cos(a), r.centre.y + r.radius * std::sin(a), 0};
  };
  EXPECT_TRUE(near(at(e, e.start_angle), 7, 4));
  EXPECT_TRUE(near(at(e, e.end_angle), 5, 6));
  EXPECT_NEAR(point_distance(Point3{e.centre.x, e.centre.y, 0}, Point3{mid.x + 0.5, mid.y + 0.5, 0}), e.radius, 1e-9);
  EXPECT_LT(e.radius, 2.0) << "a higher arc over the same chord is tighter";
  // Through the chord's other side: the sweep turns, the ends stay where they were.
  id = append(arc);
  stretch(id, {mid}, {-2 * std::sqrt(2.0), -2 * std::sqrt(2.0), 0});
  e = read(id);
  EXPECT_TRUE(near(at(e, e.start_angle), 5, 6)) << "start and end exchanged: the arc runs clockwise round";
  EXPECT_TRUE(near(at(e, e.end_angle), 7, 4));
  // The midpoint onto the chord: collinear points leave the arc unchanged.
  id = append(arc);
  stretch(id, {mid}, {6 - mid.x, 5 - mid.y, 0});
  e = read(id);
  EXPECT_TRUE(near(e.centre, 5, 4));
  EXPECT_NEAR(e.radius, 2.0, 1e-12);
  EXPECT_NEAR(e.end_angle, kHalfPi, 1e-12);
}

TEST_F(KeyPointStretchTest, FitTextKeepsItsHeightAndScalesItsWidthFactor) {
  EntityRecord text{};
  text.type = kCoreText;
  text.text_point = {2, 6, 0};
  text.align_point = {4, 6, 0};
  text.text_height = 0.5;
  text.horizontal_justification = 5;
  ObjectId id = append(text);
  stretch(id, {{4, 6, 0}}, {2, 0, 0});
  EntityRecord e = read(id);
  EXPECT_NEAR(e.width_factor, 2.0, 1e-9);
  EXPECT_NEAR(e.text_height, 0.5, 1e-12);
  EXPECT_TRUE(near(e.align_point, 6, 6));
  EXPECT_TRUE(near(e.text_point, 2, 6));
  // Aligned text turns with its points; its width factor stays.
  text.horizontal_justification = 3;
  id = append(text);
  stretch(id, {{4, 6, 0}}, {-2, 2, 0});
  e = read(id);
  EXPECT_NEAR(e.text_rotation, kHalfPi, 1e-9);
  EXPECT_NEAR(e.width_factor, 1.0, 1e-12);
  // Centred text moves whole by either point.
  text.horizontal_justification = 1;
  id = append(text);
  stretch(id, {{2, 6, 0}}, {1, 1, 0});
  e = read(id);
  EXPECT_TRUE(near(e.text_point, 3, 7));
  EXPECT_TRUE(near(e.align_point, 5, 7));
}

TEST_F(KeyPointStretchTest, PolylineVertexBetweenArcSegmentsKeepsBothArcsThroughTheirPoints) {
  // Two half circles over (1,2)-(3,2) and (3,2)-(5,2); the middle vertex moves up by 1.
  const ObjectId id = polyline({{1, 2, 0}, {3, 2, 0}, {5, 2, 0}}, {1.0, 1.0, 0.0});
  stretch(id, {{3, 2, 0}}, {0, 1, 0});
  std::vector<EntityRecord> v = vertices(id);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(near(v[0].point2, 1, 2));
  EXPECT_TRUE(near(v[1].point2, 3, 3));
  EXPECT_TRUE(near(v[2].point2, 5, 2));
  // Each arc passes through its unmoved midpoint: (2,1) for the first, (4,1) for the second.
  struct Seg {
    Point3 a, b, mid;
    double bulge;
  } segs[] = {{v[0].point2, v[1].point2, {2, 1, 0}, v[0].bulge}, {v[1].point2, v[2].point2, {4, 1, 0}, v[1].bulge}};
  for (const Seg& s : segs) {
    ASSERT_GT(std::fabs(s.bulge), 1e-6);
    // The arc's midpoint from the bulge.
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, l = std::hypot(dx, dy);
    const double sag = s.bulge * l / 2.0;
    const Point3 m{(s.a.x + s.b.x) / 2 + dy / l * sag, (s.a.y + s.b.y) / 2 - dx / l * sag, 0};
    // The midpoint of the new arc and the old midpoint lie on one circle with both ends: the
    // old midpoint is on the new arc's circle.
    CircleRecord c{};
    ASSERT_TRUE(circle_through_3_points(s.a, m, s.b, c));
    EXPECT_NEAR(std::hypot(s.mid.x - c.centre_x, s.mid.y - c.centre_y), c.radius, 1e-9);
  }
  // A vertex moved onto the line of its arc's other points makes the segment straight.
  const ObjectId flat = polyline({{1, 5, 0}, {3, 5, 0}, {5, 5, 0}}, {0.0, 1.0, 0.0});
  stretch(flat, {{3, 5, 0}}, {1, -1, 0});  // (4,4): in line with the midpoint (4,4) and (5,5)
  v = vertices(flat);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].bulge, 0.0);
}

TEST_F(KeyPointStretchTest, OneQuadCornerStretchesAlone) {
  EntityRecord quad{};
  quad.type = kCoreFilledQuad;
  quad.point1 = {1, 1, 0};
  quad.point2 = {3, 1, 0};
  quad.point3 = {1, 3, 0};
  quad.point4 = {3, 3, 0};
  const ObjectId id = append(quad);
  stretch(id, {{3, 3, 0}}, {1, 1, 0});
  const EntityRecord e = read(id);
  EXPECT_TRUE(near(e.point1, 1, 1));
  EXPECT_TRUE(near(e.point2, 3, 1));
  EXPECT_TRUE(near(e.point3, 1, 3));
  EXPECT_TRUE(near(e.point4, 4, 4));
}

// Entities kept in the object model and measurement annotations answer their own key points:
// the flag of each is its grip index plus kFirstOwnKeyPoint, and the stretch hands the selected
// ones back to the class.
TEST_F(KeyPointStretchTest, EntitiesThatAnswerTheirOwnKeyPointsStretchThroughTheirClass) {
  auto* ellipse = static_cast<EllipseFacade*>(create_ellipse_facade());
  ASSERT_NE(ellipse, nullptr);
  ASSERT_EQ(ellipse->ellipseImpl()->set(Point3d(6, 4, 0), Vector3d(0, 0, 1), Vector3d(2, 0, 0), 0.5), StatusOk);
  ASSERT_EQ(ellipse->setDatabaseDefaults(g_current_database), StatusOk);
  ASSERT_EQ(append_entity_to_current_space(ellipse), StatusOk);
  const ObjectId oval = ObjectId(persistent_impl_of(ellipse)->idEntry());
  close_current_entity();

  // The centre and the four axis ends, flagged in grip order.
  ASSERT_EQ(key_points_of_entity(oval), 1);
  std::vector<std::pair<Point3, uint32_t>> seen;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    for (const KeyPointRecord* r = n->first; r; r = r->next) seen.push_back({n->position, r->flags});
  remove_key_points(ObjectId());
  ASSERT_EQ(seen.size(), 5u);
  const Point3 expected[5] = {{6, 4, 0}, {8, 4, 0}, {6, 5, 0}, {4, 4, 0}, {6, 3, 0}};
  for (int k = 0; k < 5; ++k) {
    bool found = false;
    for (const auto& [at, flags] : seen)
      if (point_distance(at, expected[k]) < 1e-9 && flags == static_cast<uint32_t>(k) + kFirstOwnKeyPoint) found = true;
    EXPECT_TRUE(found) << "grip " << k;
  }

  // The major axis end reaches the moved point; the minor half axis keeps its length.
  stretch(oval, {{8, 4, 0}}, {1, 0, 0});
  seek_current_entity(oval);
  auto* moved = dynamic_cast<EllipseFacade*>(g_current_entity.object);
  ASSERT_NE(moved, nullptr);
  EXPECT_NEAR(moved->majorAxis().x, 3.0, 1e-9);
  EXPECT_NEAR(moved->radiusRatio(), 1.0 / 3.0, 1e-9);
  close_current_entity();
  // The centre moves it whole.
  stretch(oval, {{6, 4, 0}}, {1, 2, 0});
  seek_current_entity(oval);
  moved = dynamic_cast<EllipseFacade*>(g_current_entity.object);
  ASSERT_NE(moved, nullptr);
  EXPECT_NEAR(moved->center().x, 7.0, 1e-9);
  EXPECT_NEAR(moved->center().y, 6.0, 1e-9);
  EXPECT_NEAR(moved->majorAxis().x, 3.0, 1e-9);
  close_current_entity();

  // An aligned dimension: an extension point moves alone; the text is placed by the user and
  // takes the dimension line along.
  auto* d = static_cast<AlignedDimensionFacade*>(create_aligned_dimension_facade());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->setFirstExtensionPoint(Point3d(1, 1, 0)), StatusOk);
  ASSERT_EQ(d->setSecondExtensionPoint(Point3d(5, 1, 0)), StatusOk);
  ASSERT_EQ(d->setDimensionLinePoint(Point3d(5, 3, 0)), StatusOk);
  ASSERT_EQ(d->setTextPosition(Point3d(3, 3, 0)), StatusOk);
  ASSERT_EQ(d->setDatabaseDefaults(g_current_database), StatusOk);
  ASSERT_EQ(append_entity_to_current_space(d), StatusOk);
  const ObjectId dimension = ObjectId(persistent_impl_of(d)->idEntry());
  close_current_entity();
  stretch(dimension, {{1, 1, 0}}, {0, 1, 0});
  EntityRecord e = read(dimension);
  EXPECT_TRUE(near(e.def_points[1], 1, 2));  // point 13
  EXPECT_TRUE(near(e.def_points[2], 5, 1));  // point 14
  EXPECT_TRUE(near(e.def_points[0], 5, 3));  // the dimension line point
  EXPECT_EQ(e.dimension_type & kCoreDimUserText, 0);
  stretch(dimension, {{3, 3, 0}}, {1, 1, 0});
  e = read(dimension);
  EXPECT_TRUE(near(e.annotation_point1, 4, 4));
  EXPECT_TRUE(near(e.def_points[0], 6, 4));
  EXPECT_NE(e.dimension_type & kCoreDimUserText, 0);
}

}  // namespace
}  // namespace tracery
