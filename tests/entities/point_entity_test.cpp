/*
 * Exercises the point entity through its class descriptor, its extents and transforms, and its
 * three stored forms: binary image, tagged pairs and core record. The round trips write one point
 * and read into a freshly made second one, so a value lost on either side shows up as a default.
 * Output of the entity base is told apart from the point's own by subclass markers in the tagged
 * form and by a separately written base image in the binary form. Facades go on the fixture's
 * loose_ list, and tests that set the global current database clear it at their end.
 */
#include "entities/point_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Memory serializer with a kind picked by the test, because the body writers decide by kind how
// much they file.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// Collects the pairs that writeTaggedBody() files; a non-zero every asks for values that would be
// left out as defaults.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  // The codes after the entity base's marker and its groups: the point's own section.
  std::vector<int> ownCodes() const {
    std::vector<int> out;
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      // Counted before the check below, so the second marker is itself part of the result: a
      // default point yields 100, 10.
      if (pair.code == 100) ++markers;
      if (markers >= 2) out.push_back(pair.code);
    }
    return out;
  }

 private:
  int every_;
};

void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

class PointEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Without this the point descriptor has no creator and create_point_facade() could not be
    // relied on.
    install_entity_classes();
  }
  // The facade goes on loose_ and the test works with its implementation object, so a test must
  // not delete what it gets here.
  PointImpl* point(const Point3d& at = Point3d()) {
    auto* facade = static_cast<PointFacade*>(create_point_facade());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    facade->setPosition(at);
    return facade->pointImpl();
  }
};

TEST_F(PointEntityTest, TheDescriptorMakesPointsOnceInstalled) {
  RuntimeObject* made = g_point_class_desc->create();
  ASSERT_NE(made, nullptr);
  loose_.push_back(made);
  EXPECT_EQ(static_cast<EntityFacade*>(made)->isA(), g_point_class_desc);
  EXPECT_EQ(class_has_creator(g_point_class_desc), 1);
  // Takes the creators away again: the descriptor stays valid but create() answers null. SetUp
  // installs them anew for the next test.
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_point_class_desc), 0);
  EXPECT_EQ(g_point_class_desc->create(), nullptr);
}

TEST_F(PointEntityTest, ExtentsGrowAlongTheNormalByTheThickness) {
  struct Case {
    double thickness;
    Vector3d normal;
    Point3d low, high;
  };
  // The box spans the position and the position plus thickness times normal. With thickness -2
  // along z the far end is 1 - 2 = -1 and becomes the low corner; with 3 along x the high corner
  // is 1 + 3 = 4.
  const Case cases[] = {
      {0.0, Vector3d(0, 0, 1), Point3d(1, 1, 1), Point3d(1, 1, 1)},
      {2.0, Vector3d(0, 0, 1), Point3d(1, 1, 1), Point3d(1, 1, 3)},
      {-2.0, Vector3d(0, 0, 1), Point3d(1, 1, -1), Point3d(1, 1, 1)},
      {3.0, Vector3d(1, 0, 0), Point3d(1, 1, 1), Point3d(4, 1, 1)},
  };
  for (const Case& c : cases) {
    PointImpl* p = point(Point3d(1, 1, 1));
    p->setThickness(c.thickness);
    p->setNormal(c.normal);
    EntityExtents e;
    ASSERT_EQ(p->geomExtents(&e), StatusOk);
    expect_point(Point3d(e.min[0], e.min[1], e.min[2]), c.low.x, c.low.y, c.low.z, "low");
    expect_point(Point3d(e.max[0], e.max[1], e.max[2]), c.high.x, c.high.y, c.high.z, "high");
  }
}

TEST_F(PointEntityTest, TransformsMoveAndScaleButKeepTheAngleAndRefuseUnevenMatrices) {
  PointImpl* p = point(Point3d(1, 2, 0));
  p->setThickness(1.5);
  p->setAngle(0.75);
  Matrix3d scale;
  // An even scale of 3 takes (1, 2, 0) to (3, 6, 0) and the thickness from 1.5 to 4.5, while the
  // angle is not scaled.
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 3.0;
  ASSERT_EQ(p->transformBy(scale), StatusOk);
  Point3d at;
  expect_point(*p->position(&at), 3, 6, 0, "scaled");
  EXPECT_DOUBLE_EQ(p->thickness(), 4.5);
  EXPECT_DOUBLE_EQ(p->angle(), 0.75);
  Matrix3d uneven;
  // Scaling x alone by 2 makes the matrix uneven; it must be refused before the position or
  // thickness is touched.
  uneven.entry[0][0] = 2.0;
  EXPECT_EQ(p->transformBy(uneven), StatusMatrixRefused);
  expect_point(*p->position(&at), 3, 6, 0, "after the refusal");
  EXPECT_DOUBLE_EQ(p->thickness(), 4.5);
  // A zero normal is kept as such: no words stored, the zero vector answered.
  p->setNormal(Vector3d(0, 0, 0));
  Vector3d n;
  p->normal(&n);
  EXPECT_EQ(n.x, 0.0);
  EXPECT_EQ(n.z, 0.0);
  EXPECT_EQ(p->normalState(), kExtrudedNormalZero);
}

TEST_F(PointEntityTest, BinaryImagesRoundTripAndTheHeaderOnlyKindFilesNothingOfThePoint) {
  PointImpl* source = point(Point3d(1, 2, 3));
  source->setThickness(-1.25);
  source->setNormal(Vector3d(0, 0.6, 0.8));
  source->setAngle(2.5);
  for (int kind : {kSerializerKindDrawingFile, kSerializerKindMemory}) {
    KindSerializer s(kind);
    ASSERT_EQ(source->writeBinaryBody(&s), StatusOk) << kind;
    // Writing leaves the position at the end, so it has to go back to the start before the copy
    // reads.
    s.seek(0, 0);
    PointImpl* copy = point();
    ASSERT_EQ(copy->readBinaryBody(&s), StatusOk) << kind;
    Point3d at;
    expect_point(*copy->position(&at), 1, 2, 3, "position");
    // Compared exactly rather than within a tolerance, since the binary form must give back the
    // same double.
    EXPECT_EQ(copy->thickness(), -1.25);
    EXPECT_EQ(copy->angle(), 2.5);
    Vector3d n;
    copy->normal(&n);
    EXPECT_EQ(n.y, 0.6);
  }
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(source->writeBinaryBody(&header), StatusOk);
  // A second image written by the entity base alone. Equal end positions show that the point added
  // nothing of its own for this kind.
  KindSerializer base(kSerializerKindIdMapping);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  EXPECT_EQ(header.tell(), base.tell());
  // A cut inside the point's fields leaves the target as it was.
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  // Begins at the length of the base image, so the base part is complete and the data ends at or
  // inside the point's own fields. The full length is excluded because that read would succeed.
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    PointImpl* target = point(Point3d(7, 7, 7));
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    Point3d at;
    expect_point(*target->position(&at), 7, 7, 7, "cut");
    // A fresh point has angle 0.0 and the source 2.5, so this shows that no field read before the
    // cut was stored.
    EXPECT_EQ(target->angle(), 0.0);
  }
}

TEST_F(PointEntityTest, TheTaggedFormSkipsDefaultsUnlessEveryValueIsFiled) {
  g_current_database = db_;
  PointImpl* p = point();
  ASSERT_EQ(p->setLayerByName("0"), StatusOk);
  {
    Collector out(0);
    ASSERT_EQ(p->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10}));
    Collector every(1);
    ASSERT_EQ(p->writeTaggedBody(&every), StatusOk);
    // Even when every value is asked for, a zero thickness files no group 39, while the default
    // normal (210) and angle (50) now appear.
    EXPECT_EQ(every.ownCodes(), (std::vector<int>{100, 10, 210, 50}));
  }
  // Negative zero compares equal to 0.0, so it counts as the default angle and group 50 stays out.
  p->setAngle(-0.0);
  {
    Collector out(0);
    ASSERT_EQ(p->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10}));
  }
  p->setPosition(Point3d(4, 5, 6));
  p->setThickness(2.0);
  p->setNormal(Vector3d(1, 0, 0));
  p->setAngle(1.25);
  Collector out(0);
  ASSERT_EQ(p->writeTaggedBody(&out), StatusOk);
  // With nothing at its default, the thickness (39) comes between the position (10) and the normal
  // (210), and the angle (50) comes last.
  EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 39, 210, 50}));
  testing::PairListReader in(out.readerInput());
  PointImpl* back = point();
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  Point3d at;
  expect_point(*back->position(&at), 4, 5, 6, "position");
  EXPECT_EQ(back->thickness(), 2.0);
  EXPECT_EQ(back->angle(), 1.25);
  Vector3d n;
  back->normal(&n);
  EXPECT_EQ(n.x, 1.0);
  g_current_database = nullptr;
}

TEST_F(PointEntityTest, TheCoreRecordCarriesPositionThicknessNormalAndAngle) {
  g_current_database = db_;
  PointImpl* p = point(Point3d(1, 2, 3));
  ASSERT_EQ(p->setLayerByName("0"), StatusOk);
  p->setThickness(0.5);
  p->setNormal(Vector3d(0, 1, 0));
  p->setAngle(0.25);
  // Fills the global g_current_entity and answers which kind of record it is.
  EXPECT_EQ(p->storeToCoreRecord(), kCorePoint);
  const EntityRecord& r = g_current_entity;
  EXPECT_EQ(r.point1.x, 1.0);
  EXPECT_EQ(r.point1.z, 3.0);
  EXPECT_EQ(r.thickness, 0.5);
  EXPECT_EQ(r.extrusion.y, 1.0);
  EXPECT_EQ(r.point_angle, 0.25);
  PointImpl* back = point();
  // Takes no argument: it reads the g_current_entity left by the store above, so no other entity
  // may be stored in between.
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  Point3d at;
  expect_point(*back->position(&at), 1, 2, 3, "position");
  EXPECT_EQ(back->thickness(), 0.5);
  EXPECT_EQ(back->angle(), 0.25);
  g_current_database = nullptr;
}

}  // namespace
}  // namespace tracery
