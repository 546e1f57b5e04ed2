// The object snap reaches entities kept only in the object model (rays, construction lines,
// ellipses) through their own snap and intersection queries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/objects/persistent_object.h"
#include "selection/object_snap.h"
#include "selection/snap_points.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

class ObjectModelSnapTest : public DatabaseTest {
 protected:
  ObjectModelSnapTest() : DatabaseTest(DatabaseSetup{true, true, true}) {}
  static inline ObjectModelSnapTest* self_ = nullptr;
  std::vector<ObjectId> ids_;
  ViewportRecord view_{};

  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(db_);
    g_current_entity = EntityRecord{};
    self_ = this;
    // A plan view of 100 x 100 units over 100 x 100 pixels.
    view_.view_left = -50.0;
    view_.view_right = 50.0;
    view_.view_lower = -50.0;
    view_.view_upper = 50.0;
    view_.view_height = 100.0;
    view_.pixel_box[0] = view_.pixel_box[1] = 0;
    view_.pixel_box[2] = view_.pixel_box[3] = 99;
    g_current_viewport = &view_;
    g_viewport_list = &view_;
    g_snap_aperture_size = 3;
    set_snap_entity_walk(walk);
  }
  void TearDown() override {
    set_snap_entity_walk(nullptr);
    g_current_viewport = nullptr;
    g_viewport_list = nullptr;
    close_current_entity();
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    self_ = nullptr;
    DatabaseTest::TearDown();
  }

  // The drawing's entities in order, each made current and handed on when it shows in the box.
  static void walk(const double box[4], SnapEntityVisit visit) {
    for (const ObjectId& id : self_->ids_) {
      seek_current_entity(id);
      if (g_current_entity_id != id || !current_entity_shows_in_box(box)) continue;
      if (visit(id)) break;
    }
  }

  void add(EntityFacade* entity) {
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(append_entity_to_current_space(entity), StatusOk);
    ids_.push_back(ObjectId(persistent_impl_of(entity)->idEntry()));
    close_current_entity();
  }
  void addLine(Point3 a, Point3 b) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.extrusion = Vector3{0, 0, 1};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
    ASSERT_EQ(append_current_entity(), 0);
    ids_.push_back(current_entity_id());
    close_current_entity();
  }
  void addRay(Point3d base, Vector3d direction, int both_ways = 0) {
    add(new_unbounded_line(both_ways, base, direction));
  }
  // An ellipse about the centre with half axes 20 (along x) and 10.
  void addEllipse(Point3d centre, double start = 0.0, double end = 2.0 * M_PI) {
    auto* e = static_cast<EllipseFacade*>(create_ellipse_facade());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->set(centre, Vector3d(0, 0, 1), Vector3d(20, 0, 0), 0.5, start, end), StatusOk);
    add(e);
  }

  int snapAt(uint32_t mode, Point3 pick, Point3* out, Point3 last = {0.0, 0.0, 0.0}) {
    *out = pick;
    return snap_candidates(mode, out, last, nullptr, 0);
  }
};

void expectAt(const Point3& p, double x, double y, const std::string& what) {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
}

TEST_F(ObjectModelSnapTest, RayOffersItsBaseAsEndAndTheFootAsNearest) {
  addRay(Point3d(-10, -10, 0), Vector3d(1, 1, 0));
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapEnd, {-9.0, -11.0, 0.0}, &p), 1);
  expectAt(p, -10.0, -10.0, "end at the base");
  EXPECT_EQ(g_snap_last_candidate.mode, kOsnapEnd);
  EXPECT_EQ(g_snap_last_candidate.id1, ids_[0]);
  // Far along the ray, where it runs on without end past its second point.
  ASSERT_EQ(snapAt(kOsnapNearest, {31.0, 29.0, 0.0}, &p), 1);
  expectAt(p, 30.0, 30.0, "nearest far along");
  // The ray has no middle, and behind its base there is nothing to snap to.
  EXPECT_EQ(snapAt(kOsnapMid, {-9.0, -11.0, 0.0}, &p), 0);
  EXPECT_EQ(snapAt(kOsnapNearest, {-20.0, -20.0, 0.0}, &p), 0);
}

TEST_F(ObjectModelSnapTest, ConstructionLineOffersItsBaseAsMidpoint) {
  addRay(Point3d(5, 0, 0), Vector3d(0, 1, 0), 1);
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapMid, {6.0, 1.0, 0.0}, &p), 1);
  expectAt(p, 5.0, 0.0, "mid at the base");
  EXPECT_EQ(snapAt(kOsnapEnd, {6.0, 1.0, 0.0}, &p), 0);
  // It shows on both sides of its base.
  ASSERT_EQ(snapAt(kOsnapNearest, {6.0, -40.0, 0.0}, &p), 1);
  expectAt(p, 5.0, -40.0, "nearest behind the base");
}

TEST_F(ObjectModelSnapTest, EllipseOffersCentreQuadrantsAndEnds) {
  addEllipse(Point3d(0, 0, 0));
  Point3 p;
  // The centre is offered while the pick is over the curve.
  ASSERT_EQ(snapAt(kOsnapCentre, {20.5, 0.5, 0.0}, &p), 1);
  expectAt(p, 0.0, 0.0, "centre");
  EXPECT_EQ(g_snap_last_candidate.mode, kOsnapCentre);
  struct Case {
    Point3 pick;
    double x, y;
  };
  const Case quadrants[] = {{{19.0, 1.0, 0.0}, 20.0, 0.0}, {{1.0, 9.5, 0.0}, 0.0, 10.0},
                            {{-19.5, -1.0, 0.0}, -20.0, 0.0}, {{-1.0, -10.5, 0.0}, 0.0, -10.0}};
  for (const Case& c : quadrants) {
    ASSERT_EQ(snapAt(kOsnapQuadrant, c.pick, &p), 1) << c.x << "," << c.y;
    expectAt(p, c.x, c.y, "quadrant");
  }
  // A whole ellipse has no ends; the nearest point lies on the curve.
  EXPECT_EQ(snapAt(kOsnapEnd, {19.0, 1.0, 0.0}, &p), 0);
  ASSERT_EQ(snapAt(kOsnapNearest, {14.5, 7.5, 0.0}, &p), 1);
  EXPECT_NEAR(p.x * p.x / 400.0 + p.y * p.y / 100.0, 1.0, 1e-9);
  EXPECT_NEAR(std::hypot(p.x - 14.5, p.y - 7.5), 0.0, 1.0);
}

TEST_F(ObjectModelSnapTest, PartOfAnEllipseOffersOnlyItsOwnQuadrantsAndItsEnds) {
  addEllipse(Point3d(0, 0, 0), 0.0, M_PI / 2.0);
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapQuadrant, {19.0, 1.0, 0.0}, &p), 1);
  expectAt(p, 20.0, 0.0, "quadrant on the part");
  // The left quadrant lies off the part, which does not show there.
  EXPECT_EQ(snapAt(kOsnapQuadrant, {-19.5, -1.0, 0.0}, &p), 0);
  ASSERT_EQ(snapAt(kOsnapEnd, {1.0, 9.5, 0.0}, &p), 1);
  expectAt(p, 0.0, 10.0, "end of the part");
  ASSERT_EQ(snapAt(kOsnapMid, {14.0, 7.0, 0.0}, &p), 1);
  expectAt(p, 20.0 * std::cos(M_PI / 4.0), 10.0 * std::sin(M_PI / 4.0), "mid of the part");
}

TEST_F(ObjectModelSnapTest, LineAndRayMeetAtTheirIntersection) {
  addLine({-30.0, 10.0, 0.0}, {30.0, 10.0, 0.0});
  addRay(Point3d(0, 0, 0), Vector3d(1, 1, 0));
  Point3 p;
  ASSERT_EQ(snapAt(kOsnapIntersection, {11.0, 9.0, 0.0}, &p), 1);
  expectAt(p, 10.0, 10.0, "crossing");
  EXPECT_EQ(g_snap_last_candidate.mode, kOsnapIntersection);
  const bool both = (g_snap_last_candidate.id1 == ids_[0] && g_snap_last_candidate.id2 == ids_[1]) ||
                    (g_snap_last_candidate.id1 == ids_[1] && g_snap_last_candidate.id2 == ids_[0]);
  EXPECT_TRUE(both);
}

TEST_F(ObjectModelSnapTest, RayPointingAwayFromTheLineMeetsItNowhere) {
  // The lines of both rays would cross the segment (and each other) at (-10, 10), but both rays
  // start past it.
  addLine({-30.0, 10.0, 0.0}, {30.0, 10.0, 0.0});
  addRay(Point3d(-8, 12, 0), Vector3d(1, 1, 0));
  addRay(Point3d(-10, 12, 0), Vector3d(0, 1, 0));
  Point3 p;
  EXPECT_EQ(snapAt(kOsnapIntersection, {-10.0, 10.5, 0.0}, &p), 0);
  // Turned round, the second ray crosses the segment (the first still points away).
  ids_.pop_back();
  addRay(Point3d(-10, 12, 0), Vector3d(0, -1, 0));
  ASSERT_EQ(snapAt(kOsnapIntersection, {-10.0, 10.5, 0.0}, &p), 1);
  expectAt(p, -10.0, 10.0, "turned round");
}

}  // namespace
}  // namespace tracery
