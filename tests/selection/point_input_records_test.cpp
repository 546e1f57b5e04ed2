/*
 * Checks which snap mode bits ask for points, and what a deferred pick leaves in the global snap
 * record. The mask test needs no database; the pick test appends a line, a circle and an arc to
 * one through the global current entity, then picks each by its id. Every pick writes to the same
 * g_object_snap_record, so the checks for one pick have to come before the next pick.
 */
#include "selection/point_input_records.h"

#include <gtest/gtest.h>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

TEST(SnapModeMask, OnlyRequestBitsAskForPoints) {
  EXPECT_EQ(snap_mode_asks_points(0), 0);
  EXPECT_EQ(snap_mode_asks_points(kSnapQuick), 0);
  // Modifier bits give 0 even when combined; one request bit among them, as in the tangent case
  // below, is enough for 1.
  EXPECT_EQ(snap_mode_asks_points(kSnapQuick | kSnapResolveNow | 0x80000 | 0x100000), 0);
  EXPECT_EQ(snap_mode_asks_points(kSnapEndPoint), 1);
  EXPECT_EQ(snap_mode_asks_points(kSnapTangent | kSnapQuick), 1);
  EXPECT_EQ(snap_mode_asks_points(kSnapApparentIntersection), 1);
}

class DeferredPickTest : public DatabaseTest {
 protected:
  DeferredPickTest() : DatabaseTest(DatabaseSetup{false, true, true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(db_);
    g_current_entity = EntityRecord{};
  }
  void TearDown() override {
    close_current_entity();
    // The record holds extended data by bare pointer, so it is deleted and nulled here, before the
    // database is left.
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }
  // Only the type is set here, so the caller fills in the geometry first. The append is checked
  // with EXPECT because ASSERT macros compile only in functions returning void.
  static ObjectId append(int16_t type) {
    close_current_entity();
    g_current_entity.type = type;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
};

TEST_F(DeferredPickTest, PicksOfLinesCirclesAndArcsFileTheirGeometry) {
  g_current_entity.point1 = {1, 2, 0};
  g_current_entity.point2 = {5, 2, 0};
  const ObjectId line = append(kCoreLine);
  g_current_entity.centre = {3, 4, 0};
  g_current_entity.elevation = 2.0;
  g_current_entity.radius = 1.5;
  const ObjectId circle = append(kCoreCircle);
  g_current_entity.start_angle = 0.5;
  g_current_entity.end_angle = 2.0;
  const ObjectId arc = append(kCoreArc);

  // Starting from another result shows that the pick replaces the word.
  g_object_snap_record.result_word = kSnapResultDefinite;
  ASSERT_EQ(record_deferred_pick(line, {2, 2.1, 0}, kSnapResultTangent), 0);
  const ObjectSnapRecord& r = g_object_snap_record;
  EXPECT_EQ(r.result_word, kSnapResultTangent);
  EXPECT_EQ(r.deferred_type, kCoreLine);
  EXPECT_EQ(r.geometry_a.x, 1.0);
  EXPECT_EQ(r.geometry_b.x, 5.0);
  EXPECT_EQ(r.geometry_b.y, 2.0);
  // The pick point is kept as given, 0.1 off the line, and not moved to y = 2.
  EXPECT_EQ(r.pick_point.y, 2.1);
  EXPECT_EQ(r.picked_entity, line);

  ASSERT_EQ(record_deferred_pick(circle, {4.5, 4, 0}, kSnapResultTangent), 0);
  EXPECT_EQ(r.deferred_type, kCoreCircle);
  EXPECT_EQ(r.geometry_a.x, 3.0);
  EXPECT_EQ(r.geometry_a.y, 4.0);
  // The z comes from the elevation, 2.0, as the centre was given with z = 0.
  EXPECT_EQ(r.geometry_a.z, 2.0);
  EXPECT_EQ(r.geometry_b.x, 1.5);

  ASSERT_EQ(record_deferred_pick(arc, {3, 5.5, 0}, kSnapResultPerpendicular), 0);
  EXPECT_EQ(r.deferred_type, kCoreArc);
  EXPECT_EQ(r.snapped_type, kCoreCircle);  // an arc reports itself as a circle
  EXPECT_EQ(r.result_word, kSnapResultPerpendicular);
  // For an arc, geometry_b carries the start angle in y and the end angle in z, beside the x that
  // held the radius for the circle.
  EXPECT_DOUBLE_EQ(r.geometry_b.y, 0.5);
  EXPECT_DOUBLE_EQ(r.geometry_b.z, 2.0);
  EXPECT_EQ(r.snapped_entity, arc);

  // A tangent pick after a perpendicular one reports only the tangent.
  ASSERT_EQ(record_deferred_pick(circle, {4.5, 4, 0}, kSnapResultTangent), 0);
  EXPECT_EQ(r.result_word, kSnapResultTangent);
}

}  // namespace
}  // namespace tracery
