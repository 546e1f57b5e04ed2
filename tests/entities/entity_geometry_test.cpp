/*
 * Checks the geometry helpers the entities share: boxes, conversions between world and plane
 * points, normals and lengths under a matrix, sweep angles, points on circles, name checks and the
 * extents of a block. Most tests work on plain values. The block test makes its database current,
 * appends lines through append_entity_to_current_space and reads the resulting box back through
 * block_extents. Which block receives an entity depends on the in_sheet_space callback, whose
 * answer is the global g_sheet_answer.
 */
#include "entities/entity_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

constexpr double kPi = 3.14159265358979323846;

class EntityGeometryTest : public testing::TraceryTest {};

TEST_F(EntityGeometryTest, BoxesGrowByPointsAndBoxesAndTransformByTheirCorners) {
  EntityExtents box = empty_extents();
  EXPECT_TRUE(extents_are_empty(box));
  // The first point put into an empty box becomes both of its corners, so min equals max on each
  // axis.
  extents_add_point(Point3d(2, 3, 4), &box);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(box.min[i], box.max[i]);
  EXPECT_EQ(box.min[1], 3.0);
  // The arguments are the low corner, then the high one. Point (2, 3, 4) joined with (-1, 5, 4) to
  // (0, 6, 10) gives min (-1, 3, 4) and max (2, 6, 10): each side moves just where the new box
  // reaches further.
  extents_add_box(-1, 5, 4, 0, 6, 10, &box);
  EXPECT_EQ(box.min[0], -1.0);
  EXPECT_EQ(box.max[1], 6.0);
  EXPECT_EQ(box.max[2], 10.0);
  EXPECT_EQ(box.min[2], 4.0);

  EntityExtents unit{{0, 0, 0}, {1, 1, 1}};
  Matrix3d rotate;
  const double c = std::cos(kPi / 4);
  const double s = std::sin(kPi / 4);
  rotate.entry[0][0] = c;
  rotate.entry[0][1] = -s;
  rotate.entry[1][0] = s;
  rotate.entry[1][1] = c;
  // The result is the upright box around the turned corners. After 45 degrees the lowest x is -s,
  // from corner (0, 1), and the highest y is s + c, from corner (1, 1).
  transform_extents(rotate, &unit);
  Point3d corner(1, 1, 1);
  corner.transformBy(rotate);
  EXPECT_LE(unit.min[0], corner.x);
  EXPECT_GE(unit.max[0], corner.x);
  EXPECT_NEAR(unit.max[1], corner.y, 1e-12);
  EXPECT_NEAR(unit.min[0], -s, 1e-12);

  EntityExtents empty = empty_extents();
  // An empty box has no real corners to turn, so it has to come out still empty.
  transform_extents(rotate, &empty);
  EXPECT_TRUE(extents_are_empty(empty));
  EntityExtents copy{};
  EXPECT_EQ(copy_box(&copy, unit), &copy);
  EXPECT_EQ(copy.max[1], unit.max[1]);
}

TEST_F(EntityGeometryTest, PlanePointsConvertBothWaysAndTheNormalIsThePlanesZ) {
  for (const Vector3d& normal : {Vector3d(0, 0, 1), Vector3d(1, 0, 0), Vector3d(0.01, 0.01, 1).normal(),
                                 Vector3d(-0.3, 0.5, -0.8).normal()}) {
    // Neither call takes a direction besides the normal, so both must derive the same plane axes
    // from it; otherwise the round trip would not return to (3, -4, 5).
    Point3d p(3, -4, 5);
    world_to_plane_point(normal, &p);
    plane_to_world_point(normal, &p);
    EXPECT_NEAR(p.x, 3, 1e-12);
    EXPECT_NEAR(p.y, -4, 1e-12);
    EXPECT_NEAR(p.z, 5, 1e-12);
    // A plane point with zero x and y lies on the normal itself, so height 2 must land on twice
    // the normal, whichever way the plane's x axis points.
    Point3d up(0, 0, 2);
    plane_to_world_point(normal, &up);
    EXPECT_NEAR(up.x, 2 * normal.x, 1e-12);
    EXPECT_NEAR(up.z, 2 * normal.z, 1e-12);
  }
}

TEST_F(EntityGeometryTest, NormalsAfterTransformsAndTheScaleOfLengths) {
  Matrix3d scale;
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 2.0;
  Vector3d out;
  // A scale of 2 doubles lengths, so 1.5 becomes 3.0 below, but the normal comes back with length
  // 1.
  transformed_normal(&out, scale, Vector3d(0, 0, 1));
  EXPECT_EQ(out.z, 1.0);
  EXPECT_DOUBLE_EQ(matrix_scale_factor(scale, 1.5), 3.0);
  Matrix3d mirror;
  mirror.entry[0][0] = -1.0;
  // The factor carries no sign: a mirror leaves the length 2.0 as it is, while the normal along
  // the mirrored axis turns round.
  EXPECT_DOUBLE_EQ(matrix_scale_factor(mirror, 2.0), 2.0);
  transformed_normal(&out, mirror, Vector3d(1, 0, 0));
  EXPECT_EQ(out.x, -1.0);
}

TEST_F(EntityGeometryTest, AProjectionKeepsTheUntransformedNormalAfterItsAssertion) {
  Matrix3d flatten;
  // With this entry zero the matrix sends (0, 0, 1) to the zero vector, which has no direction to
  // normalise.
  flatten.entry[2][2] = 0.0;
  // Filled with 9s so that the checks can tell a written result from an output left alone.
  Vector3d out(9, 9, 9);
  transformed_normal(&out, flatten, Vector3d(0, 0, 1));
  EXPECT_EQ(out.x, 0.0);
  EXPECT_EQ(out.z, 1.0);
  // The matrix does not keep lengths: the precondition is reported and the routine goes on.
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(EntityGeometryTest, SweepAnglesAndPointsOnCircles) {
  struct Case {
    double angle;
    int expected;
  };
  // Zero and a full turn, the latter within the tolerance, answer 0. Angles between them answer 1;
  // the negative one and the one beyond a full turn answer -1.
  const Case cases[] = {{0.0, 0}, {2 * kPi, 0}, {2 * kPi + kSweepAngleTolerance / 2, 0}, {kPi, 1},
                        {-kPi / 2, -1}, {3 * kPi, -1}, {1e-3, 1}};
  for (const Case& c : cases) EXPECT_EQ(classify_sweep_angle(c.angle), c.expected) << c.angle;
  Point3d p;
  point_on_circle(&p, Point3d(1, 1, 1), Vector3d(0, 0, 1), 2.0, kPi / 2);
  EXPECT_NEAR(p.x, 1.0, 1e-12);
  EXPECT_NEAR(p.y, 3.0, 1e-12);
  EXPECT_NEAR(p.z, 1.0, 1e-12);
  // For this normal just the plane and the distance from the centre are checked, which leaves open
  // where on the circle angle 0 lies.
  point_on_circle(&p, Point3d(0, 0, 0), Vector3d(1, 0, 0), 1.0, 0.0);
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(std::hypot(p.y, p.z), 1.0, 1e-12);
}

// Keeps the pointer without copying, so the text has to outlive the object; the literals used here
// do. A null text is allowed and stands for an object without a name.
class Name : public TextSource {
 public:
  explicit Name(const char* text) : text_(text) {}
  const char* text() const override { return text_; }

 private:
  const char* text_;
};

TEST_F(EntityGeometryTest, NameObjectsAreCheckedByTheCoresNameRule) {
  EXPECT_EQ(is_valid_name_object(nullptr), 0);
  const Name good("WALLS_2");
  const Name bad("A<B");
  const Name none(nullptr);
  EXPECT_EQ(is_valid_name_object(&good), 1);
  EXPECT_EQ(is_valid_name_object(&bad), 0);
  EXPECT_EQ(is_valid_name_object(&none), 0);
}

// An entity of the base class: it has no extents (30).
class PlainEntity : public EntityFacade {
 public:
  // The class has no descriptor of its own and answers with the point's, so code that asks for its
  // class sees a point, while its extents still come from EntityFacade.
  RuntimeClass* isA() const override { return g_point_class_desc; }
};

// Makes the test's database current and looks up the ids of its model and sheet blocks by name.
// The block table is opened for the lookup and closed again before the test body runs.
class BlockGeometryTest : public DatabaseTest {
 protected:
  BlockGeometryTest() : DatabaseTest(DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &model_, 0);
    static_cast<TableFacade*>(table)->getIdByName(kSheetSpaceBlockName, &sheet_, 0);
    ASSERT_EQ(table->close(), StatusOk);
  }
  void TearDown() override {
    // Cleared before the base class tears down, so the global does not go on pointing at this
    // test's database.
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  Status extentsOf(ObjectId block, EntityExtents* box) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, block, 0, 0), StatusOk);
    // The record is closed whatever this answers, and the caller gets this status, not that of the
    // close.
    const Status status = block_extents(static_cast<BlockRecordFacade*>(record), box);
    EXPECT_EQ(record->close(), StatusOk);
    return status;
  }
  ObjectId model_;
  ObjectId sheet_;
};

int g_sheet_answer = 0;
int answer_sheet() { return g_sheet_answer; }

TEST_F(BlockGeometryTest, AppendedEntitiesGoToTheCoreSpaceAndTheBlockExtentsCoverThem) {
  EntityExtents box{{7, 7, 7}, {7, 7, 7}};
  EXPECT_EQ(extentsOf(model_, &box), StatusOk);
  EXPECT_EQ(box.min[0], 7.0);  // an empty block leaves the box alone

  // The two lines together span (-1, 0, 0) to (2, 5, 3), which the model block has to report
  // below.
  EXPECT_EQ(append_entity_to_current_space(new_line(Point3d(0, 0, 0), Point3d(2, 1, 0))), StatusOk);
  EXPECT_EQ(append_entity_to_current_space(new_line(Point3d(-1, 5, 3), Point3d(0, 0, 0))), StatusOk);
  // From here on the callback answers 1 and new entities go to the sheet block; the two lines
  // before it went to the model block.
  g_core_record_services.in_sheet_space = answer_sheet;
  g_sheet_answer = 1;
  EXPECT_EQ(append_entity_to_current_space(new_line(Point3d(50, 50, 0), Point3d(60, 60, 0))), StatusOk);

  // The box still holds the 7s here. A max of 2 shows that a block with entities replaces the old
  // contents instead of growing them.
  EXPECT_EQ(extentsOf(model_, &box), StatusOk);
  EXPECT_EQ(box.min[0], -1.0);
  EXPECT_EQ(box.max[0], 2.0);
  EXPECT_EQ(box.max[1], 5.0);
  EXPECT_EQ(box.max[2], 3.0);
  EXPECT_EQ(extentsOf(sheet_, &box), StatusOk);
  EXPECT_EQ(box.min[0], 50.0);
  EXPECT_EQ(box.max[1], 60.0);

  // The second entity has no extents: its status ends the walk.
  auto* plain = new (interface_alloc(sizeof(PlainEntity))) PlainEntity;
  // Appending does not ask for extents, so it succeeds; the missing extents show up when the block
  // is measured.
  EXPECT_EQ(append_entity_to_current_space(plain), StatusOk);
  EXPECT_EQ(append_entity_to_current_space(new_line(Point3d(100, 0, 0), Point3d(101, 0, 0))), StatusOk);
  EXPECT_EQ(extentsOf(sheet_, &box), StatusInvalidExtents);
}

}  // namespace
}  // namespace tracery
