// The four-corner filled entities (trace and solid) and the 3D face as database objects: corner
// access and its index checks, extents, transforms, the record copy and both filing forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/face3d_entity.h"
#include "entities/filled_quad_entity.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Reports whatever kind it was built with, so one in-memory buffer can play a drawing file, a
// memory image or an id mapping, and the body writers choose what to file by it.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// Collects tagged pairs, with every_ as the answer to whether values equal to their defaults are
// filed too: 0 lets a writer skip them, 1 asks for them.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  // The pairs after the entity base's marker and its groups: the class's own section.
  std::vector<TypedValue> own() const {
    // Codes 100, 8, 100, 10, 11 would give 100, 10, 11. Index 0 is thus the class's marker and
    // index 1 its first corner, which the tests below rely on. With fewer than two markers the
    // list is empty.
    std::vector<TypedValue> out;
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) ++markers;
      if (markers >= 2) out.push_back(pair);
    }
    return out;
  }
  std::vector<int> ownCodes() const {
    std::vector<int> out;
    for (const TypedValue& pair : own()) out.push_back(pair.code);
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

// Sets just the diagonal and leaves the other entries as Matrix3d makes them. Equal factors give
// an even scale; the transform tests use unequal ones to provoke a refusal.
Matrix3d scale_matrix(double x, double y, double z) {
  Matrix3d m;
  m.entry[0][0] = x;
  m.entry[1][1] = y;
  m.entry[2][2] = z;
  return m;
}

// Hands out fresh implementations, each reached through a facade kept in loose_. Quad and variant
// share one implementation class and differ in the record type they store.
class FourCornerTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  template <class Facade>
  Facade* keep(RuntimeObject* made) {
    EXPECT_NE(made, nullptr);
    loose_.push_back(made);
    // The cast is unchecked, so the caller must name the facade class that the creating function
    // really makes.
    return static_cast<Facade*>(made);
  }
  FilledQuadImpl* quad() { return keep<FilledQuadFacade>(create_filled_quad_facade())->filledQuadImpl(); }
  FilledQuadImpl* variant() {
    return keep<FilledQuadVariantFacade>(create_filled_quad_variant_facade())->filledQuadImpl();
  }
  Face3dImpl* face() { return keep<Face3dFacade>(create_face3d_facade())->face3dImpl(); }
  // A unit square in the plane z = elevation, normal (0, 0, 1), corners in bow-tie order.
  FilledQuadImpl* square(FilledQuadImpl* q, double elevation = 0.0) {
    // Bow-tie order puts corner 4 at (1, 1), diagonally opposite corner 1, instead of going round
    // the edge.
    const Point3d corners[4] = {{0, 0, elevation}, {1, 0, elevation}, {0, 1, elevation}, {1, 1, elevation}};
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(q->setCornerAt(i, corners[i]), StatusOk);
    return q;
  }
};

// ---- Filled quads --------------------------------------------------------------------------

TEST_F(FourCornerTest, BothDescriptorsMakeTheirOwnClassOnceInstalled) {
  struct Case {
    ClassDescriptor* desc;
    int16_t type;
  };
  for (const Case& c : {Case{g_filled_quad_class_desc, kCoreFilledQuad},
                        Case{g_filled_quad_variant_class_desc, kCoreFilledQuadVariant}}) {
    auto* made = keep<FilledQuadFacade>(c.desc->create());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), c.desc);
    // The layer is set by name and the record stored while db_ is the current database; the
    // pointer is cleared again at the end of each case.
    g_current_database = db_;
    ASSERT_EQ(made->filledQuadImpl()->setLayerByName("0"), StatusOk);
    // Storing answers the type of the record it filled, which is how the two classes are told
    // apart here.
    EXPECT_EQ(made->filledQuadImpl()->storeToCoreRecord(), c.type);
    g_current_database = nullptr;
    EXPECT_EQ(class_has_creator(c.desc), 1);
  }
  EXPECT_EQ(class_has_creator(g_face3d_class_desc), 1);
  // Takes the creators away again: the descriptors remain, but create() answers null from then on.
  reset_entity_class_creators_state();
  for (ClassDescriptor* desc : {g_filled_quad_class_desc, g_filled_quad_variant_class_desc, g_face3d_class_desc}) {
    EXPECT_EQ(class_has_creator(desc), 0);
    EXPECT_EQ(desc->create(), nullptr);
  }
}

TEST_F(FourCornerTest, SettingACornerMovesEveryCornerToItsHeight) {
  FilledQuadImpl* q = square(quad());
  // A quad keeps one elevation for all four corners, so giving corner 2 the height 3 lifts the
  // others as well.
  ASSERT_EQ(q->setCornerAt(1, Point3d(5, 5, 3)), StatusOk);
  Point3d c;
  ASSERT_EQ(q->cornerAt(1, &c), StatusOk);
  expect_point(c, 5, 5, 3, "corner 2");
  ASSERT_EQ(q->cornerAt(3, &c), StatusOk);
  expect_point(c, 1, 1, 3, "corner 4 follows to the new height");
  EXPECT_EQ(q->elevation(), 3.0);
  // With another normal the corners lie in that plane: x along the world Y for normal X.
  ASSERT_EQ(q->setNormal(Vector3d(1, 0, 0)), StatusOk);
  ASSERT_EQ(q->cornerAt(1, &c), StatusOk);
  // Changing the normal keeps the plane coordinates and the elevation and so moves the quad in the
  // world: elevation 3 along (1, 0, 0) puts the corner at x = 3.
  EXPECT_NEAR(c.x, 3.0, 1e-9);  // the elevation is now along the normal
}

TEST_F(FourCornerTest, AQuadCornerIndexPastThreeAnswers24AndChangesNothing) {
  FilledQuadImpl* q = square(quad(), 2.0);
  Point3d c(9, 9, 9);
  // The 9s in the output must survive, since a refused index writes nothing.
  EXPECT_EQ(q->cornerAt(4, &c), StatusValueOutOfRange);
  expect_point(c, 9, 9, 9, "nothing read");
  EXPECT_EQ(q->setCornerAt(4, Point3d(7, 7, 7)), StatusValueOutOfRange);
  EXPECT_EQ(q->elevation(), 2.0);
  for (uint16_t i = 0; i < 4; ++i) {
    ASSERT_EQ(q->cornerAt(i, &c), StatusOk);
    EXPECT_EQ(c.z, 2.0) << i;
    EXPECT_NE(c.x, 7.0) << i;
  }
}

TEST_F(FourCornerTest, QuadExtentsGrowByTheThicknessAlongTheNormal) {
  struct Case {
    double thickness;
    double low_z, high_z;
  };
  // The box covers the base and its copy shifted by the thickness. For -2.0 the copy lies below
  // the base, so the low z becomes -2 and the high z stays 0.
  for (const Case& c : {Case{0.0, 0, 0}, Case{2.0, 0, 2}, Case{-2.0, -2, 0}}) {
    FilledQuadImpl* q = square(quad());
    q->setThickness(c.thickness);
    EntityExtents e;
    ASSERT_EQ(q->geomExtents(&e), StatusOk);
    expect_point(Point3d(e.min[0], e.min[1], e.min[2]), 0, 0, c.low_z, "low");
    expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 1, 1, c.high_z, "high");
  }
}

TEST_F(FourCornerTest, QuadTransformsMoveCornersAndScaleThicknessButRefuseUnevenMatrices) {
  FilledQuadImpl* q = square(variant());
  q->setThickness(1.5);
  // An even scale by 3 takes corner (1, 1, 0) to (3, 3, 0) and the thickness from 1.5 to 4.5.
  ASSERT_EQ(q->transformBy(scale_matrix(3, 3, 3)), StatusOk);
  Point3d c;
  q->cornerAt(3, &c);
  expect_point(c, 3, 3, 0, "scaled");
  EXPECT_DOUBLE_EQ(q->thickness(), 4.5);
  // Upside down: the normal turns with the matrix, the corners stay where the matrix puts them.
  Matrix3d flip = scale_matrix(1, -1, -1);
  // Entry [2][3] is the shift along z. Corner (3, 3, 0) first has y and z negated, then rises by
  // 5, giving (3, -3, 5). The matrix keeps lengths, so the thickness stays 4.5.
  flip.entry[2][3] = 5.0;
  ASSERT_EQ(q->transformBy(flip), StatusOk);
  Vector3d n;
  q->normal(&n);
  EXPECT_NEAR(n.z, -1.0, 1e-12);
  q->cornerAt(3, &c);
  expect_point(c, 3, -3, 5, "flipped and lifted");
  EXPECT_DOUBLE_EQ(q->thickness(), 4.5);
  // Doubling x alone would stretch the plane unevenly. The refusal has to come before a corner or
  // the thickness changes, as the next checks show.
  ASSERT_EQ(q->transformBy(scale_matrix(2, 1, 1)), StatusMatrixRefused);
  q->cornerAt(3, &c);
  expect_point(c, 3, -3, 5, "after the refusal");
  EXPECT_DOUBLE_EQ(q->thickness(), 4.5);
}

TEST_F(FourCornerTest, QuadBinaryImagesRoundTripKeepTheClassAndTheHeaderOnlyKindFilesNothingOfIt) {
  FilledQuadImpl* source = square(variant(), 1.25);
  source->setThickness(-0.5);
  // The components 0.6 and 0.8 make a unit vector, as 0.36 + 0.64 = 1, and the tilt brings the
  // conversion between plane and world into the round trip.
  source->setNormal(Vector3d(0, 0.6, 0.8));
  for (int kind : {kSerializerKindDrawingFile, kSerializerKindMemory}) {
    KindSerializer s(kind);
    ASSERT_EQ(source->writeBinaryBody(&s), StatusOk) << kind;
    // Writing leaves the position at the end, so the buffer is rewound before the copy reads from
    // it.
    s.seek(0, 0);
    FilledQuadImpl* copy = variant();
    ASSERT_EQ(copy->readBinaryBody(&s), StatusOk) << kind;
    for (uint16_t i = 0; i < 4; ++i) {
      Point3d a, b;
      source->cornerAt(i, &a);
      copy->cornerAt(i, &b);
      expect_point(b, a.x, a.y, a.z, "corner");
    }
    EXPECT_EQ(copy->thickness(), -0.5);
    Vector3d n;
    copy->normal(&n);
    EXPECT_EQ(n.y, 0.6);
    g_current_database = db_;
    ASSERT_EQ(copy->setLayerByName("0"), StatusOk);
    // Reading the body leaves the copy's own record type in place, so a variant still stores
    // itself as a variant.
    EXPECT_EQ(copy->storeToCoreRecord(), kCoreFilledQuadVariant);
    g_current_database = nullptr;
  }
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(source->writeBinaryBody(&header), StatusOk);
  KindSerializer base(kSerializerKindIdMapping);
  // The qualified call skips the override and writes just the entity's part. Equal positions then
  // mean that the quad added nothing for this kind.
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  EXPECT_EQ(header.tell(), base.tell());
  // A cut inside the quad's own fields leaves the target as it was.
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  // The cuts run from exactly the entity's part, with no quad field, to one byte short of the
  // whole, so the end of the data falls at each possible place inside the quad's fields.
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // Elevation 7.0 and thickness 0.0 differ from the source's 1.25 and -0.5, so a value stored
    // before the read failed would show. The reader therefore has to get all its fields before it
    // keeps one.
    FilledQuadImpl* target = square(quad(), 7.0);
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    EXPECT_EQ(target->elevation(), 7.0) << cut;
    EXPECT_EQ(target->thickness(), 0.0) << cut;
  }
}

TEST_F(FourCornerTest, QuadTaggedFormSkipsDefaultsUnlessEveryValueIsFiled) {
  g_current_database = db_;
  FilledQuadImpl* q = variant();
  ASSERT_EQ(q->setLayerByName("0"), StatusOk);
  {
    Collector out(0);
    ASSERT_EQ(q->writeTaggedBody(&out), StatusOk);
    // The corners are filed even when they all lie at the origin; thickness (39) and normal (210)
    // are left out while they hold their defaults.
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 11, 12, 13}));
    EXPECT_STREQ(out.own()[0].value.text, kFilledQuadSubclassMarker);
    Collector every(1);
    ASSERT_EQ(q->writeTaggedBody(&every), StatusOk);
    EXPECT_EQ(every.ownCodes(), (std::vector<int>{100, 10, 11, 12, 13, 39, 210}));
  }
  // Negative zero compares equal to zero, so it counts as the default and group 39 stays out.
  q->setThickness(-0.0);
  {
    Collector out(0);
    ASSERT_EQ(q->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 11, 12, 13}));
  }
  square(q, 4.0);
  q->setThickness(2.0);
  q->setNormal(Vector3d(1, 0, 0));
  Collector out(0);
  ASSERT_EQ(q->writeTaggedBody(&out), StatusOk);
  const std::vector<TypedValue> own = out.own();
  ASSERT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 11, 12, 13, 39, 210}));
  // The corners in the plane with the elevation as z: the plane x and y of the last corner.
  Point3d last;
  q->cornerAt(3, &last);
  Point3d plane = last;
  // cornerAt answers in world coordinates while the file holds plane coordinates, so the corner is
  // converted before it is compared with own[4], the pair with code 13.
  world_to_plane_point(Vector3d(1, 0, 0), &plane);
  EXPECT_NEAR(own[4].value.point[0], plane.x, 1e-9);
  EXPECT_NEAR(own[4].value.point[2], q->elevation(), 1e-12);
  EXPECT_EQ(own[5].value.real, 2.0);
  EXPECT_EQ(own[6].value.point[0], 1.0);
  g_current_database = nullptr;
}

TEST_F(FourCornerTest, QuadRecordCarriesCornersElevationThicknessAndNormal) {
  g_current_database = db_;
  FilledQuadImpl* q = square(quad(), 1.5);
  ASSERT_EQ(q->setLayerByName("0"), StatusOk);
  q->setThickness(0.25);
  EXPECT_EQ(q->storeToCoreRecord(), kCoreFilledQuad);
  // A reference to the global record, so the changes made through r below are what
  // loadFromCoreRecord() reads.
  EntityRecord& r = g_current_entity;
  EXPECT_EQ(r.point2.x, 1.0);
  EXPECT_EQ(r.point3.y, 1.0);
  EXPECT_EQ(r.point4.z, 1.5);
  EXPECT_EQ(r.elevation, 1.5);
  EXPECT_EQ(r.thickness, 0.25);
  EXPECT_EQ(r.extrusion.z, 1.0);
  // The point's z is 0 but the record's elevation is 2. The loaded corner comes out at height 2,
  // so the elevation wins over the z of the points.
  r.point4 = Point3{8, 9, 0};
  r.elevation = 2.0;
  FilledQuadImpl* back = quad();
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  Point3d c;
  back->cornerAt(3, &c);
  expect_point(c, 8, 9, 2, "loaded corner 4 at the record's elevation");
  EXPECT_EQ(back->thickness(), 0.25);
  g_current_database = nullptr;
}

// ---- 3D faces ------------------------------------------------------------------------------

TEST_F(FourCornerTest, ANewFaceIsThePointAtTheOriginWithEveryEdgeVisible) {
  Face3dImpl* f = face();
  EntityExtents e;
  ASSERT_EQ(f->geomExtents(&e), StatusOk);
  expect_point(Point3d(e.min[0], e.min[1], e.min[2]), 0, 0, 0, "low");
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 0, 0, 0, "high");
  for (uint16_t i = 0; i < 4; ++i) {
    int invisible = -1;
    ASSERT_EQ(f->isEdgeInvisible(i, &invisible), StatusOk);
    EXPECT_EQ(invisible, 0) << i;
  }
  // Corners 1 and 2 stay at the origin and count in the box. With (1, 2, 3) and (-1, 0, 5) they
  // give min (-1, 0, 0) and max (1, 2, 5).
  f->setVertexAt(2, Point3d(1, 2, 3));
  f->setVertexAt(3, Point3d(-1, 0, 5));
  ASSERT_EQ(f->geomExtents(&e), StatusOk);
  expect_point(Point3d(e.min[0], e.min[1], e.min[2]), -1, 0, 0, "low");
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 1, 2, 5, "high");
}

TEST_F(FourCornerTest, FaceIndexPastThreeAnswers24AndChangesNothing) {
  Face3dImpl* f = face();
  ASSERT_EQ(f->setVertexAt(3, Point3d(1, 1, 1)), StatusOk);
  EXPECT_EQ(f->setVertexAt(4, Point3d(7, 7, 7)), StatusValueOutOfRange);
  EXPECT_EQ(f->makeEdgeInvisible(4), StatusValueOutOfRange);
  EXPECT_EQ(f->makeEdgeVisible(5), StatusValueOutOfRange);
  // Starts at 9, a value the call never gives as an answer, so a refused index that still wrote
  // its output would be seen.
  int flag = 9;
  EXPECT_EQ(f->isEdgeInvisible(4, &flag), StatusValueOutOfRange);
  EXPECT_EQ(flag, 9);
  Point3d c(9, 9, 9);
  EXPECT_EQ(f->vertexAt(4, &c), StatusValueOutOfRange);
  expect_point(c, 9, 9, 9, "nothing read");
  for (uint16_t i = 0; i < 4; ++i) {
    ASSERT_EQ(f->vertexAt(i, &c), StatusOk);
    EXPECT_NE(c.x, 7.0) << i;
  }
  EXPECT_EQ(f->edgeFlags(), 0);
}

TEST_F(FourCornerTest, FaceEdgeFlagsAreSetClearedAndFiledAsGroup70) {
  g_current_database = db_;
  Face3dImpl* f = face();
  ASSERT_EQ(f->setLayerByName("0"), StatusOk);
  {
    Collector out(0);
    ASSERT_EQ(f->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 11, 12, 13}));
    EXPECT_STREQ(out.own()[0].value.text, kFace3dSubclassMarker);
    Collector every(1);
    ASSERT_EQ(f->writeTaggedBody(&every), StatusOk);
    // Group 70 is filed for flags of zero just because all values were asked for; the collector
    // above, which skips defaults, did not get it.
    EXPECT_EQ(every.ownCodes(), (std::vector<int>{100, 10, 11, 12, 13, 70}));
    EXPECT_EQ(every.own()[5].value.int16, 0);
  }
  ASSERT_EQ(f->makeEdgeInvisible(0), StatusOk);
  ASSERT_EQ(f->makeEdgeInvisible(2), StatusOk);
  ASSERT_EQ(f->makeEdgeInvisible(1), StatusOk);
  ASSERT_EQ(f->makeEdgeVisible(1), StatusOk);
  // Each edge has one bit, counted from edge 0. Edges 0 and 2 give 1 + 4 = 5, and clearing edge 1
  // takes its 2 away without touching its neighbours.
  EXPECT_EQ(f->edgeFlags(), 5);
  int invisible = 0;
  f->isEdgeInvisible(2, &invisible);
  EXPECT_EQ(invisible, 1);
  f->setVertexAt(1, Point3d(4, 5, 6));
  Collector out(0);
  ASSERT_EQ(f->writeTaggedBody(&out), StatusOk);
  const std::vector<TypedValue> own = out.own();
  ASSERT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 11, 12, 13, 70}));
  // own[2] is corner 2, code 11. Its z is filed as given: a face keeps a height for each corner,
  // where a quad shares one.
  EXPECT_EQ(own[2].value.point[2], 6.0);
  EXPECT_EQ(own[5].value.int16, 5);
  g_current_database = nullptr;
}

TEST_F(FourCornerTest, FaceTransformsMoveEveryCornerButRefuseUnevenMatrices) {
  Face3dImpl* f = face();
  f->setVertexAt(1, Point3d(1, 0, 0));
  f->setVertexAt(2, Point3d(1, 1, 0));
  Matrix3d move;
  move.entry[0][3] = 2.0;
  // Entries [0][3] and [2][3] shift x by 2 and z by -1, so corner 3 goes from (1, 1, 0) to (3, 1,
  // -1).
  move.entry[2][3] = -1.0;
  ASSERT_EQ(f->transformBy(move), StatusOk);
  Point3d c;
  f->vertexAt(0, &c);
  expect_point(c, 2, 0, -1, "corner 1 moved");
  f->vertexAt(2, &c);
  expect_point(c, 3, 1, -1, "corner 3 moved");
  // Stretching z alone is refused although the corners all lie in one flat plane: the matrix
  // decides, not the shape of the face.
  EXPECT_EQ(f->transformBy(scale_matrix(1, 1, 4)), StatusMatrixRefused);
  f->vertexAt(2, &c);
  expect_point(c, 3, 1, -1, "after the refusal");
}

TEST_F(FourCornerTest, FaceBinaryImagesRoundTripAndCutImagesChangeNothing) {
  Face3dImpl* source = face();
  const Point3d corners[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {-1, -2, -3}};
  for (uint16_t i = 0; i < 4; ++i) source->setVertexAt(i, corners[i]);
  source->makeEdgeInvisible(3);
  for (int kind : {kSerializerKindDrawingFile, kSerializerKindMemory}) {
    KindSerializer s(kind);
    ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
    s.seek(0, 0);
    Face3dImpl* copy = face();
    ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
    for (uint16_t i = 0; i < 4; ++i) {
      Point3d c;
      copy->vertexAt(i, &c);
      expect_point(c, corners[i].x, corners[i].y, corners[i].z, "corner");
    }
    // Edge 3 alone is invisible, which is bit 3, or 8.
    EXPECT_EQ(copy->edgeFlags(), 8);
  }
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(source->writeBinaryBody(&header), StatusOk);
  KindSerializer base(kSerializerKindIdMapping);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  // For the id mapping kind the face, like the quad, adds nothing to what the entity base writes.
  EXPECT_EQ(header.tell(), base.tell());
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    Face3dImpl* target = face();
    // Gives the target flags of 2 against the source's 8, and its first corner is at the origin
    // instead of (1, 2, 3), so a partly applied image would be noticed.
    target->makeEdgeInvisible(1);
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    Point3d c;
    target->vertexAt(0, &c);
    expect_point(c, 0, 0, 0, "cut");
    EXPECT_EQ(target->edgeFlags(), 2) << cut;
  }
}

TEST_F(FourCornerTest, FaceRecordCarriesCornersAndEdgeFlags) {
  g_current_database = db_;
  Face3dImpl* f = face();
  ASSERT_EQ(f->setLayerByName("0"), StatusOk);
  f->setVertexAt(2, Point3d(1, 2, 3));
  f->makeEdgeInvisible(1);
  EXPECT_EQ(f->storeToCoreRecord(), kCoreFace3d);
  EntityRecord& r = g_current_entity;
  EXPECT_EQ(r.point3.z, 3.0);
  // The record carries the edge flags in fit_type: edge 1 invisible gives 2.
  EXPECT_EQ(r.fit_type, 2);
  r.point4 = Point3{5, 6, 7};
  // 9 is 8 + 1, so edges 0 and 3 are invisible once the record is loaded.
  r.fit_type = 9;
  Face3dImpl* back = face();
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  Point3d c;
  back->vertexAt(3, &c);
  // The z of 7 comes from the point itself, since a face takes no height from the record's
  // elevation.
  expect_point(c, 5, 6, 7, "corner 4");
  back->vertexAt(2, &c);
  expect_point(c, 1, 2, 3, "corner 3");
  EXPECT_EQ(back->edgeFlags(), 9);
  g_current_database = nullptr;
}

}  // namespace
}  // namespace tracery
