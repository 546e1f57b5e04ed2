// The add-on helpers: translations and the user coordinate system through a fake of the
// application interface's procedures, vertex collection, polylines from points, the arc of a
// bulge, transformed copies with the explode fallback, and cutting object lists.
#include "entities/addon_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline3d_entity.h"
#include "entities/polyline_entity.h"
#include "foundation/math_library.h"
#include "model/objects/block_record.h"
#include "model/objects/object_module.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

void expect_point(const Point3d& got, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(got.x, x, 1e-9) << what;
  EXPECT_NEAR(got.y, y, 1e-9) << what;
  EXPECT_NEAR(got.z, z, 1e-9) << what;
}

// The fake interface: the user system is the world moved by (10, 0, 0); a normal's frame is
// the plane frame of entities; the settings are a table the test fills.
struct FakeInterface {
  int calls = 0;
  int answer = kAddonDone;
  TypedValue settings[3] = {};
  int missing = -1;  // the index of a setting that does not exist
};
FakeInterface g_fake;

Point3d to_world(const Point3d& p, const TypedValue& system, int displacement) {
  Point3d out = p;
  if (system.code == kAddonValueShort && system.value.int16 == 1 && !displacement) out.x += 10.0;
  if (system.code == kAddonValuePoint) {
    const Vector3d n(system.value.point[0], system.value.point[1], system.value.point[2]);
    const Vector3d x_axis = n.perpendicular();
    const Vector3d y_axis = n.normal().cross(x_axis);
    out = Point3d(0, 0, 0) + x_axis.times(p.x) + y_axis.times(p.y) + n.normal().times(p.z);
  }
  return out;
}

Point3d from_world(const Point3d& p, const TypedValue& system, int displacement) {
  Point3d out = p;
  if (system.code == kAddonValueShort && system.value.int16 == 1 && !displacement) out.x -= 10.0;
  if (system.code == kAddonValuePoint) {
    const Vector3d n(system.value.point[0], system.value.point[1], system.value.point[2]);
    const Vector3d x_axis = n.perpendicular();
    const Vector3d y_axis = n.normal().cross(x_axis);
    const Vector3d v = p - Point3d(0, 0, 0);
    out = Point3d(v.dot(x_axis), v.dot(y_axis), v.dot(n.normal()));
  }
  return out;
}

int fake_translate(const Point3d& in, const TypedValue& from, const TypedValue& to, int displacement, Point3d* out) {
  ++g_fake.calls;
  if (g_fake.answer != kAddonDone) return g_fake.answer;
  *out = from_world(to_world(in, from, displacement), to, displacement);
  return kAddonDone;
}

int fake_setting(const char* name, TypedValue* out) {
  const char* names[3] = {kUserOriginSetting, kUserXDirectionSetting, kUserYDirectionSetting};
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(name, names[i]) == 0) {
      if (i == g_fake.missing) return -5001;
      *out = g_fake.settings[i];
      return kAddonDone;
    }
  return -5001;
}

TypedValue point_value(double x, double y, double z) {
  TypedValue v{};
  v.code = kAddonValuePoint;
  v.value.point[0] = x;
  v.value.point[1] = y;
  v.value.point[2] = z;
  return v;
}

class AddonHelpersTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_fake = FakeInterface{};
    AddonProcedures procedures;
    procedures.translate_coordinates = fake_translate;
    procedures.get_setting_typed = fake_setting;
    set_addon_procedures(procedures);
  }
  template <class T>
  T* keep(T* facade) {
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade;
  }
};

TEST_F(AddonHelpersTest, PointsTakeTheOriginsAndDirectionsKeepTheirLength) {
  const Vector3d tilted(0, 1, 1);
  Point3d out;
  ASSERT_EQ(translate_world_to_user(Point3d(1, 2, 3), &out, 0), 1);
  expect_point(out, -9, 2, 3, "point to user");
  ASSERT_EQ(translate_world_to_user(Point3d(1, 2, 3), &out, 1), 1);
  expect_point(out, 1, 2, 3, "direction to user");
  ASSERT_EQ(translate_user_to_world(Point3d(1, 2, 3), &out, 0), 1);
  expect_point(out, 11, 2, 3, "point to world");
  // Into a normal's frame and back gives the point again; a direction keeps its length.
  Point3d framed;
  ASSERT_EQ(translate_world_to_extrusion_frame(Point3d(1, 2, 3), &framed, tilted, 1), 1);
  EXPECT_NEAR((framed - Point3d(0, 0, 0)).length(), std::sqrt(14.0), 1e-9);
  ASSERT_EQ(translate_extrusion_frame_to_world(framed, &out, tilted, 1), 1);
  expect_point(out, 1, 2, 3, "back to world");
  ASSERT_EQ(translate_user_to_extrusion_frame(Point3d(0, 0, 0), &framed, Vector3d(0, 0, 1), 0), 1);
  expect_point(framed, 10, 0, 0, "user origin in the plane frame");
  // In and out may be one point.
  Point3d same(0, 0, 0);
  ASSERT_EQ(translate_extrusion_frame_to_user(same, &same, Vector3d(0, 0, 1), 0), 1);
  expect_point(same, -10, 0, 0, "in place");
  // Any answer but success gives 0.
  g_fake.answer = -5001;
  EXPECT_EQ(translate_world_to_user(Point3d(1, 2, 3), &out, 0), 0);
  reset_addon_procedures_state();
  EXPECT_EQ(translate_world_to_user(Point3d(1, 2, 3), &out, 0), 0);
}

TEST_F(AddonHelpersTest, UserCoordinateSystemMatrixFromTheThreeSettings) {
  g_fake.settings[0] = point_value(0, 0, 0);
  g_fake.settings[1] = point_value(1, 0, 0);
  g_fake.settings[2] = point_value(0, 1, 0);
  Matrix3d m;
  m.setToTranslation(Vector3d(5, 5, 5));
  ASSERT_EQ(user_coordinate_system_matrix(&m), 1);
  EXPECT_TRUE(m.isEqualTo(Matrix3d(), 1e-12));
  // A turned and moved system: its X axis goes to the world's Y.
  g_fake.settings[0] = point_value(1, 2, 3);
  g_fake.settings[1] = point_value(0, 1, 0);
  g_fake.settings[2] = point_value(-1, 0, 0);
  ASSERT_EQ(user_coordinate_system_matrix(&m), 1);
  Point3d p(1, 0, 0);
  expect_point(p.transformBy(m), 1, 3, 3, "turned");
  // A setting that cannot be read leaves the identity.
  g_fake.missing = 1;
  EXPECT_EQ(user_coordinate_system_matrix(&m), 0);
  EXPECT_TRUE(m.isEqualTo(Matrix3d(), 1e-12));
}

TEST_F(AddonHelpersTest, PolylineFromPointsAndItsVerticesCollectedBack) {
  Point3dArray points;
  for (const Point3d& p : {Point3d(0, 0, 0), Point3d(3, 0, 0), Point3d(3, 4, 0)}) points.append(p);
  PolylineFacade* poly = nullptr;
  ASSERT_EQ(polyline_from_points(points, &poly), StatusOk);
  keep(poly);
  Vector3d n;
  poly->normal(&n);
  expect_point(Point3d(n.x, n.y, n.z), 0, 0, 1, "normal");
  Point3dArray got;
  DoubleArray bulges;
  ASSERT_EQ(collect_polyline_vertices(poly, &got, &bulges), StatusOk);
  ASSERT_EQ(got.length(), 3);
  ASSERT_EQ(bulges.length(), 3);
  for (int i = 0; i < 3; ++i) {
    expect_point(got[i], points[i].x, points[i].y, points[i].z, "collected");
    EXPECT_EQ(bulges[i], 0.0);
  }
  // A polyline with no vertices gives empty arrays.
  PolylineFacade* empty = nullptr;
  ASSERT_EQ(polyline_from_points(Point3dArray(), &empty), StatusOk);
  keep(empty);
  Point3dArray none;
  DoubleArray no_bulges;
  EXPECT_EQ(collect_polyline_vertices(empty, &none, &no_bulges), StatusOk);
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(no_bulges.isEmpty());
  // In a frame: the points come back in the polyline's plane and its normal is the frame's Z.
  Matrix3d frame;
  frame.setCoordinateSystem(Point3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 0, 1), Vector3d(0, -1, 0));
  PolylineFacade* framed = nullptr;
  ASSERT_EQ(polyline_from_points_in_frame(points, frame, &framed), StatusOk);
  keep(framed);
  framed->normal(&n);
  expect_point(Point3d(n.x, n.y, n.z), 0, -1, 0, "framed normal");
  Point3dArray local;
  DoubleArray local_bulges;
  ASSERT_EQ(collect_polyline_vertices(framed, &local, &local_bulges), StatusOk);
  ASSERT_EQ(local.length(), 3);
  expect_point(local[2], 3, 0, -4, "framed vertex");
}

TEST_F(AddonHelpersTest, VerticesOfPolylinesInTheDrawingAreReadById) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
  ObjectId model;
  static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &model, 0);
  ASSERT_EQ(table->close(), StatusOk);
  Polyline3dFacade* p3 = new_polyline3d(0, {Point3d(1, 1, 1), Point3d(2, 2, 2)}, 0);
  PolylineFacade* p2 = new_polyline({Point3d(1, 0, 0), Point3d(2, 0, 0)}, nullptr, 0);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, model, 1, 0), StatusOk);
  for (EntityFacade* e : {static_cast<EntityFacade*>(p3), static_cast<EntityFacade*>(p2)}) {
    e->setDatabaseDefaults(db_);
    ASSERT_EQ(static_cast<BlockRecordFacade*>(record)->appendEntity(e), StatusOk);
  }
  ASSERT_EQ(record->close(), StatusOk);
  Point3dArray points;
  ASSERT_EQ(collect_polyline3d_vertices(p3, &points), StatusOk);
  ASSERT_EQ(points.length(), 2);
  expect_point(points[1], 2, 2, 2);
  Point3dArray plane;
  DoubleArray bulges;
  ASSERT_EQ(collect_polyline_vertices(p2, &plane, &bulges), StatusOk);
  ASSERT_EQ(plane.length(), 2);
  expect_point(plane[1], 2, 0, 0);
  EXPECT_EQ(p3->close(), StatusOk);
  EXPECT_EQ(p2->close(), StatusOk);
}

TEST_F(AddonHelpersTest, BulgeSegmentGivesTheArcCounterClockwiseAboutItsNormal) {
  struct Case {
    double bulge;
    Point3d centre;
    double radius;
    Point3d middle;  // the arc's point half way
    double normal_z;
  };
  const double quarter = std::tan(kPi / 8.0);  // a quarter turn
  const Case cases[] = {
      {1.0, Point3d(1, 0, 0), 1.0, Point3d(1, -1, 0), 1.0},
      {-1.0, Point3d(1, 0, 0), 1.0, Point3d(1, 1, 0), -1.0},
      {quarter, Point3d(1, 1, 0), std::sqrt(2.0), Point3d(1, 1 - std::sqrt(2.0), 0), 1.0},
  };
  for (const Case& c : cases) {
    CircArc3d arc;
    ASSERT_EQ(bulge_segment_to_arc(Point3d(0, 0, 0), Point3d(2, 0, 0), c.bulge, Vector3d(0, 0, 1), &arc), StatusOk);
    expect_point(arc.center(), c.centre.x, c.centre.y, c.centre.z, "centre");
    EXPECT_NEAR(arc.radius(), c.radius, 1e-9);
    EXPECT_NEAR(arc.normal().z, c.normal_z, 1e-12);
    expect_point(arc.startPoint(), 0, 0, 0, "start");
    expect_point(arc.endPoint(), 2, 0, 0, "end");
    expect_point(arc.pointAt(arc.startAngle() + arc.sweep() / 2), c.middle.x, c.middle.y, c.middle.z, "middle");
  }
  // The vertices lie in the frame of the normal at the first one's z: from below the x runs
  // the other way.
  CircArc3d below;
  ASSERT_EQ(bulge_segment_to_arc(Point3d(0, 0, 5), Point3d(2, 0, 5), 1.0, Vector3d(0, 0, -1), &below), StatusOk);
  expect_point(below.center(), -1, 0, -5, "centre below");
  expect_point(below.startPoint(), 0, 0, -5, "start below");
  expect_point(below.endPoint(), -2, 0, -5, "end below");
  // A straight segment has no arc.
  CircArc3d untouched(Point3d(7, 7, 7), Vector3d(0, 0, 1), Vector3d(1, 0, 0), 3.0, 0.0, 1.0);
  EXPECT_EQ(bulge_segment_to_arc(Point3d(0, 0, 0), Point3d(2, 0, 0), 0.0, Vector3d(0, 0, 1), &untouched),
            StatusInvalidInput);
  EXPECT_EQ(untouched.radius(), 3.0);
}

TEST_F(AddonHelpersTest, TruncateKeepsTheFirstObjectsAndDestroysTheRest) {
  struct Case {
    int keep;
    int left;
  };
  const Case cases[] = {{0, 0}, {5, 5}, {2, 2}, {7, 5}};
  for (const Case& c : cases) {
    ValueArray<void*> list;
    std::vector<LineFacade*> lines;
    for (int i = 0; i < 5; ++i) {
      lines.push_back(new_line(Point3d(i, 0, 0), Point3d(i, 1, 0)));
      list.append(lines.back());
    }
    truncate_object_list(&list, c.keep, 1);
    ASSERT_EQ(list.length(), c.left) << c.keep;
    for (int i = 0; i < c.left; ++i) EXPECT_EQ(list[i], lines[static_cast<size_t>(i)]) << c.keep;
    truncate_object_list(&list, 0, 1);
  }
  // Without the delete flag the objects are only taken out of the list.
  ValueArray<void*> list;
  LineFacade* kept = keep(new_line(Point3d(), Point3d(1, 0, 0)));
  list.append(kept);
  truncate_object_list(&list, 0, 0);
  EXPECT_TRUE(list.isEmpty());
  Point3d end;
  expect_point(*kept->endPoint(&end), 1, 0, 0, "still there");
}

// An entity that can be copied only in parts: its transformed copy is refused with 135 and its
// explode gives the parts it was made with (the last can be made to refuse its own copy).
class PartsOnlyEntity : public EntityFacade {
 public:
  explicit PartsOnlyEntity(int parts, int explode_status = 0, bool bad_last_part = false)
      : EntityFacade(0), parts_(parts), explode_status_(explode_status), bad_last_part_(bad_last_part) {}
  Status transformedCopy(const Matrix3d&, EntityFacade** out) const override {
    *out = nullptr;
    return refusal_;
  }
  Status explode(void* list) const override {
    auto* array = static_cast<ValueArray<void*>*>(list);
    for (int i = 0; i < parts_; ++i) array->append(new_line(Point3d(i, 0, 0), Point3d(i, 1, 0)));
    if (bad_last_part_) {
      auto* bad = new (interface_alloc(sizeof(PartsOnlyEntity))) PartsOnlyEntity(0);
      bad->refusal_ = StatusInvalidInput;
      array->append(bad);
    }
    return explode_status_;
  }
  Status refusal_ = StatusNotTransformableAsOne;

 private:
  int parts_;
  int explode_status_;
  bool bad_last_part_;
};

TEST_F(AddonHelpersTest, TransformedCopiesComeFromThePartsWhenTheWholeIsRefused) {
  Matrix3d move;
  move.setToTranslation(Vector3d(0, 0, 5));
  ValueArray<void*> list;
  LineFacade* before = keep(new_line(Point3d(), Point3d(1, 0, 0)));
  list.append(before);
  // A line is copied as one object.
  LineFacade* line = keep(new_line(Point3d(1, 1, 0), Point3d(2, 1, 0)));
  ASSERT_EQ(append_transformed_copies(line, move, &list), StatusOk);
  ASSERT_EQ(list.length(), 2);
  Point3d p;
  expect_point(*static_cast<LineFacade*>(list[1])->startPoint(&p), 1, 1, 5, "copy of the line");
  // One copy per part, each moved.
  PartsOnlyEntity whole(3);
  ASSERT_EQ(append_transformed_copies(&whole, move, &list), StatusOk);
  ASSERT_EQ(list.length(), 5);
  for (int i = 0; i < 3; ++i) expect_point(*static_cast<LineFacade*>(list[2 + i])->startPoint(&p), i, 0, 5, "part");
  // A part that refuses its copy, or a failed explode, leaves the list as it was.
  PartsOnlyEntity bad_part(2, 0, true);
  EXPECT_EQ(append_transformed_copies(&bad_part, move, &list), StatusInvalidInput);
  EXPECT_EQ(list.length(), 5);
  PartsOnlyEntity no_explode(2, StatusUnbounded);
  EXPECT_EQ(append_transformed_copies(&no_explode, move, &list), StatusUnbounded);
  EXPECT_EQ(list.length(), 5);
  // Any other refusal of the whole is the answer.
  PartsOnlyEntity refused(1);
  refused.refusal_ = StatusMatrixRefused;
  EXPECT_EQ(append_transformed_copies(&refused, move, &list), StatusMatrixRefused);
  EXPECT_EQ(list.length(), 5);
  EXPECT_EQ(list[0], before);
  list.removeAt(0);
  truncate_object_list(&list, 0, 1);
}

}  // namespace
}  // namespace tracery
