/*
 * Tests references to a block, single and arrayed, through both their implementation and facade
 * classes: tagged output, binary images, the core entity record, transforms, extents and
 * attributes. The base fixture installs the entity classes and makes its database current before a
 * test body runs. A test usually adds a block record to the block table and points a reference at
 * the id it gets back. References made without a database are kept in loose_. The derived fixture
 * appends its references to model space instead, because attributes are accepted only there.
 */
#include "entities/block_reference.h"

#include "entities/attribute_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/owned_object_iterator_facade.h"
#include "api/table_facade.h"
#include "store/interface_strings.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

constexpr double kPi = 3.14159265358979323846;

// A memory serializer that reports whatever kind it was built with, so a test can choose the kind
// the body readers and writers see.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// Receives the pairs written by writeTaggedBody. With every_ at 0 the writer leaves out values
// that stand at their defaults; with 1 it files them too, and the tests compare both forms.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  // The codes after the entity base's marker and its groups: the reference's own section.
  std::vector<int> ownCodes() const {
    // The marker is counted before the test for two, so the second 100 is itself kept. Codes 100,
    // 8, 100, 2, 10 give 100, 2, 10, which is why the expected lists below begin with 100.
    std::vector<int> out;
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) ++markers;
      if (markers >= 2) out.push_back(pair.code);
    }
    return out;
  }
  // Gives the first pair with the code, or null when there is none, so callers check the result
  // before reading its value. The pointer leads into pairs and is good only while the collector
  // lives.
  const TypedValue* find(int code) const {
    for (const TypedValue& pair : pairs)
      if (pair.code == code) return &pair;
    return nullptr;
  }

 private:
  int every_;
};

void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

// A counter-clockwise turn about Z: kPi / 2 sends (1,0,0) to (0,1,0). Only the upper left four
// entries are set; the rest rely on a new Matrix3d being the identity.
Matrix3d rotation_about_z(double angle) {
  Matrix3d m;
  m.entry[0][0] = std::cos(angle);
  m.entry[0][1] = -std::sin(angle);
  m.entry[1][0] = std::sin(angle);
  m.entry[1][1] = std::cos(angle);
  return m;
}

// Sends (x,y,z) to (-x,y,z). The remaining entries stay as the identity has them. Applying it
// twice gives the identity, which the mirror test uses to come back to its start.
Matrix3d mirror_in_y_axis() {
  Matrix3d m;
  m.entry[0][0] = -1.0;
  return m;
}

class BlockReferenceTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The creators must be in place before a test makes a reference through a class descriptor,
    // and one test removes them again, so they are installed anew for each test.
    install_entity_classes();
    g_current_database = db_;
  }
  void TearDown() override {
    // Cleared before the base teardown, so the global does not still name db_ while that runs.
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // A block of the name with a base point and one line (0,0)-(1,0) from it; its id.
  ObjectId addBlock(const char* name, const Point3d& base = Point3d()) {
    DbObjectFacade* table = nullptr;
    // The table is opened with 1, for write, since a record is added to it; tests that only look
    // something up pass 0. The checks here are EXPECT and not ASSERT because a fatal assertion
    // needs a function that returns void.
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    EXPECT_EQ(record->impl()->setName(name), StatusOk);
    const double origin[3] = {base.x, base.y, base.z};
    record->impl()->setOrigin(origin);
    ObjectId id;
    // The record joins the table first, which yields its id, and takes its line afterwards. The
    // line, the record and the table are all closed before returning, so callers can open the
    // block again by id.
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    LineFacade* line = new_line(base, Point3d(base.x + 1.0, base.y, base.z));
    ObjectId line_id;
    EXPECT_EQ(record->impl()->appendEntity(&line_id, line), StatusOk);
    EXPECT_EQ(line->close(), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  template <class Facade = BlockReferenceFacade>
  Facade* make() {
    // Chooses the creator by the facade type asked for. Whatever is not BlockReferenceFacade gets
    // the array creator, so the template is meant for these two types alone; the cast below would
    // be wrong for another.
    RuntimeObject* made = std::is_same_v<Facade, BlockReferenceFacade> ? create_block_reference_facade()
                                                                         : create_block_array_reference_facade();
    auto* facade = static_cast<Facade*>(made);
    EXPECT_NE(facade, nullptr);
    // The object joins no database, so it is left to the fixture through loose_ and a test must
    // not delete it.
    loose_.push_back(facade);
    return facade;
  }
  // Both shortcuts hand out the implementation inside a facade that loose_ holds, so the pointer
  // serves for the length of the test and is not the caller's to free.
  BlockReferenceImpl* reference() { return make<BlockReferenceFacade>()->blockReferenceImpl(); }
  BlockArrayReferenceImpl* array() { return make<BlockArrayReferenceFacade>()->blockArrayReferenceImpl(); }
};

TEST_F(BlockReferenceTest, TheDescriptorsMakeBothClassesOnceInstalled) {
  for (ClassDescriptor* cls : {g_block_reference_class_desc, g_block_array_reference_class_desc}) {
    RuntimeObject* made = cls->create();
    ASSERT_NE(made, nullptr);
    loose_.push_back(made);
    EXPECT_EQ(static_cast<EntityFacade*>(made)->isA(), cls);
    EXPECT_EQ(class_has_creator(cls), 1);
  }
  // Dropping the creators leaves the descriptors themselves usable: create() then answers null
  // instead of failing in some other way.
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_block_reference_class_desc), 0);
  EXPECT_EQ(g_block_array_reference_class_desc->create(), nullptr);
}

TEST_F(BlockReferenceTest, TheBlockIdTakesOnlyABlockRecord) {
  const ObjectId block = addBlock("box");
  BlockReferenceImpl* r = reference();
  EXPECT_EQ(r->setBlockId(block), StatusOk);
  ObjectId kept;
  // blockId fills the variable it is given and returns a pointer to it, hence the dereference.
  // position, scaleFactors and blockTransform are used in the same way below.
  EXPECT_EQ(*r->blockId(&kept), block);
  // The block table itself is no block record: refused, the old id kept.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
  ObjectId table_id;
  table->objectId(&table_id);
  ASSERT_EQ(table->close(), StatusOk);
  EXPECT_EQ(r->setBlockId(table_id), StatusNotAddable);
  EXPECT_EQ(*r->blockId(&kept), block);
  // A null id is refused as well, though the test fixes no particular status for it. What matters
  // is that the earlier block stays.
  EXPECT_NE(r->setBlockId(kNullId), StatusOk);
  EXPECT_EQ(*r->blockId(&kept), block);
}

TEST_F(BlockReferenceTest, APlainReferenceFilesOnlyItsNameAndPositionUnlessEveryValueIsFiled) {
  const ObjectId block = addBlock("box");
  BlockReferenceImpl* r = reference();
  ASSERT_EQ(r->setLayerByName("0"), StatusOk);
  ASSERT_EQ(r->setBlockId(block), StatusOk);
  r->setPosition(Point3d(5, 6, 0));
  {
    Collector out(0);
    ASSERT_EQ(r->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 2, 10}));
    ASSERT_NE(out.find(2), nullptr);
    // The block was added as "box" but is filed as "BOX", so the name is compared in upper case.
    EXPECT_STREQ(out.find(2)->value.text, "BOX");
    Collector every(1);
    ASSERT_EQ(r->writeTaggedBody(&every), StatusOk);
    // Even a plain reference files the array groups 70, 71, 44 and 45 when every value is asked
    // for. Groups 41 to 43 are the scale factors, 50 the rotation and 210 the normal.
    EXPECT_EQ(every.ownCodes(), (std::vector<int>{100, 2, 10, 41, 42, 43, 50, 70, 71, 44, 45, 210}));
  }
  // A negative zero rotation is no rotation; a changed scale, rotation and normal are filed.
  r->setRotation(-0.0);
  {
    Collector out(0);
    ASSERT_EQ(r->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 2, 10}));
  }
  // Each factor is judged by itself: only the X factor differs from 1, so 41 is filed and 42 and
  // 43 are not.
  r->setScaleFactors(Scale3d(2, 1, 1));
  r->setRotation(0.5);
  r->setNormal(Vector3d(0, 1, 0));
  Collector out(0);
  ASSERT_EQ(r->writeTaggedBody(&out), StatusOk);
  EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 2, 10, 41, 50, 210}));
  // Without a block there is no name to file: the open failure comes back.
  BlockReferenceImpl* orphan = reference();
  // The layer is set here too, so that a missing layer cannot be what makes the write fail.
  ASSERT_EQ(orphan->setLayerByName("0"), StatusOk);
  Collector none(0);
  EXPECT_NE(orphan->writeTaggedBody(&none), StatusOk);
}

TEST_F(BlockReferenceTest, AnArrayFilesItsCountsAndSpacingsWhenTheyAreSet) {
  const ObjectId block = addBlock("box");
  struct Case {
    int16_t columns, rows;
    double column_spacing, row_spacing;
    std::vector<int> codes;
  };
  // Counts and spacings follow different rules. Counts of 1 and 1 are filed although they describe
  // a single copy, while 0 and 0 are not. Each spacing is filed only when it is not zero, so 3 by
  // 1 with spacings 2.5 and 0 gives 44 without 45.
  const Case cases[] = {
      {0, 0, 0.0, 0.0, {100, 2, 10}},
      {1, 1, 0.0, 0.0, {100, 2, 10, 70, 71}},
      {3, 1, 2.5, 0.0, {100, 2, 10, 70, 71, 44}},
      {2, 3, 4.0, 5.0, {100, 2, 10, 70, 71, 44, 45}},
  };
  for (const Case& c : cases) {
    BlockArrayReferenceImpl* a = array();
    ASSERT_EQ(a->setLayerByName("0"), StatusOk);
    ASSERT_EQ(a->setBlockId(block), StatusOk);
    a->setColumnCount(c.columns);
    a->setRowCount(c.rows);
    a->setColumnSpacing(c.column_spacing);
    a->setRowSpacing(c.row_spacing);
    Collector out(0);
    ASSERT_EQ(a->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), c.codes) << c.columns << "x" << c.rows;
  }
}

TEST_F(BlockReferenceTest, BinaryImagesRoundTripAndACutImageLeavesTheTargetAsItWas) {
  const ObjectId block = addBlock("box");
  BlockArrayReferenceImpl* source = array();
  ASSERT_EQ(source->setBlockId(block), StatusOk);
  source->setNormal(Vector3d(0, 0.6, 0.8));
  source->setPosition(Point3d(1, 2, 3));
  source->setScaleFactors(Scale3d(2, -3, 4));
  source->setRotation(1.25);
  source->setColumnCount(4);
  source->setRowCount(5);
  source->setColumnSpacing(1.5);
  source->setRowSpacing(-2.5);
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  // Writing leaves the serializer at the end of its data, so it is rewound before the same object
  // is read from.
  s.seek(0, 0);
  BlockArrayReferenceImpl* copy = array();
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  Point3d at;
  expect_point(*copy->position(&at), 1, 2, 3, "position");
  Scale3d scale;
  copy->scaleFactors(&scale);
  EXPECT_EQ(scale.sy, -3.0);
  EXPECT_EQ(copy->rotation(), 1.25);
  ObjectId kept;
  EXPECT_EQ(*copy->blockId(&kept), block);
  EXPECT_EQ(copy->columnCount(), 4);
  EXPECT_EQ(copy->rowCount(), 5);
  EXPECT_EQ(copy->rowSpacing(), -2.5);

  KindSerializer entity(kSerializerKindMemory);
  // The qualified call writes the base entity's part alone. Its length tells where the reference's
  // own data begins, so the cuts below fall inside that data and not in the base part.
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  for (int32_t cut = entity.buffer().length(); cut < s.buffer().length(); cut += 3) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(s.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // A plain reference reads the array's image here. It starts at (7,7,7) with rotation 0, while
    // the image holds (1,2,3) and 1.25, so a value stored before the read failed would show up.
    BlockReferenceImpl* target = reference();
    target->setPosition(Point3d(7, 7, 7));
    KindSerializer* in = &part;
    const Status read = target->readBinaryBody(in);
    // The plain reference's part ends before the array's: a cut past it reads whole.
    if (read == StatusOk) continue;
    expect_point(*target->position(&at), 7, 7, 7, "cut");
    EXPECT_EQ(target->rotation(), 0.0) << cut;
  }
}

TEST_F(BlockReferenceTest, MirroringNegatesTheXScaleAndTurnsAHalfTurnAndASecondMirrorGivesThemBack) {
  BlockReferenceImpl* r = reference();
  // The three factors are equal in size, and the mirror keeps that size: only the sign of the X
  // factor changes, since a rotation alone cannot express a reflection.
  r->setScaleFactors(Scale3d(2, 2, 2));
  r->setRotation(0.3);
  r->setPosition(Point3d(4, 1, 0));
  ASSERT_EQ(r->transformBy(mirror_in_y_axis()), StatusOk);
  Scale3d scale;
  r->scaleFactors(&scale);
  EXPECT_NEAR(scale.sx, -2.0, 1e-12);
  EXPECT_NEAR(scale.sy, 2.0, 1e-12);
  // The X axis at 0.3 mirrors to pi - 0.3; the half turn makes it -0.3.
  EXPECT_NEAR(r->rotation(), normalize_angle(-0.3), 1e-12);
  Point3d at;
  expect_point(*r->position(&at), -4, 1, 0, "mirrored");
  // The block's own X axis still runs where the mirror sends it: its image under the new
  // placement is the mirror of the old image.
  Matrix3d placement;
  r->blockTransform(&placement);
  // In numbers: the tip first lay at (4 + 2 cos 0.3, 1 + 2 sin 0.3). Now the factor -2 at angle
  // -0.3 gives the offset (-2 cos 0.3, 2 sin 0.3) from (-4,1), which is the same point with its x
  // negated.
  Point3d tip(1, 0, 0);
  tip.transformBy(placement);
  expect_point(tip, -4 - 2 * std::cos(0.3), 1 + 2 * std::sin(0.3), 0, "mirrored tip");
  ASSERT_EQ(r->transformBy(mirror_in_y_axis()), StatusOk);
  r->scaleFactors(&scale);
  EXPECT_NEAR(scale.sx, 2.0, 1e-12);
  EXPECT_NEAR(r->rotation(), 0.3, 1e-12);
  expect_point(*r->position(&at), 4, 1, 0, "back");
}

TEST_F(BlockReferenceTest, TurningAndScalingCarryThePlacementAndAnUnevenMatrixChangesNothing) {
  BlockArrayReferenceImpl* a = array();
  a->setPosition(Point3d(1, 0, 0));
  a->setScaleFactors(Scale3d(1, 1, 1));
  a->setColumnSpacing(3.0);
  a->setRowSpacing(4.0);
  Matrix3d scale;
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 2.0;
  // An even scale acts on everything measured in lengths: the position goes from (1,0,0) to
  // (2,0,0), the factors from 1 to 2 and the spacings from 3 and 4 to 6 and 8.
  ASSERT_EQ(a->transformBy(scale), StatusOk);
  EXPECT_DOUBLE_EQ(a->columnSpacing(), 6.0);
  EXPECT_DOUBLE_EQ(a->rowSpacing(), 8.0);
  Scale3d s;
  a->scaleFactors(&s);
  EXPECT_NEAR(s.sx, 2.0, 1e-12);
  EXPECT_NEAR(s.sy, 2.0, 1e-12);
  EXPECT_NEAR(s.sz, 2.0, 1e-12);
  Point3d at;
  expect_point(*a->position(&at), 2, 0, 0, "scaled");
  ASSERT_EQ(a->transformBy(rotation_about_z(kPi / 2)), StatusOk);
  EXPECT_NEAR(a->rotation(), kPi / 2, 1e-12);
  expect_point(*a->position(&at), 0, 2, 0, "turned");

  // Doubles X and leaves Y and Z alone. transformBy refuses such a matrix and must do so before it
  // changes anything: the spacings are still 6 and 8, which also shows that the quarter turn left
  // them alone.
  Matrix3d uneven;
  uneven.entry[0][0] = 2.0;
  EXPECT_EQ(a->transformBy(uneven), StatusMatrixRefused);
  EXPECT_DOUBLE_EQ(a->columnSpacing(), 6.0);
  EXPECT_DOUBLE_EQ(a->rowSpacing(), 8.0);
  a->scaleFactors(&s);
  EXPECT_NEAR(s.sx, 2.0, 1e-12);
  EXPECT_NEAR(a->rotation(), kPi / 2, 1e-12);
  expect_point(*a->position(&at), 0, 2, 0, "refused");
}

TEST_F(BlockReferenceTest, TheBlockTransformRoundTripsThroughItsSetterAndRefusesSkewedAxes) {
  struct Case {
    Scale3d scale;
    double rotation;
    Vector3d normal;
  };
  // Unlike transformBy, the setter accepts factors that differ between the axes, such as 2, 3 and
  // 4, as long as the axes stay perpendicular. The rotation 4.0 is larger than pi and must come
  // back as 4.0, not as its negative equivalent.
  const Case cases[] = {
      {Scale3d(1, 1, 1), 0.0, Vector3d(0, 0, 1)},
      {Scale3d(2, 3, 4), 1.0, Vector3d(0, 0, 1)},
      {Scale3d(2, 2, 2), 4.0, Vector3d(1, 0, 0)},
      {Scale3d(1, 0.5, 1), 2.5, Vector3d(0, 0.6, 0.8)},
  };
  for (const Case& c : cases) {
    BlockReferenceImpl* r = reference();
    r->setNormal(c.normal);
    r->setPosition(Point3d(3, -2, 1));
    r->setScaleFactors(c.scale);
    r->setRotation(c.rotation);
    Matrix3d m;
    r->blockTransform(&m);
    BlockReferenceImpl* back = reference();
    ASSERT_EQ(back->setBlockTransform(m), StatusOk);
    Scale3d s;
    back->scaleFactors(&s);
    EXPECT_NEAR(s.sx, c.scale.sx, 1e-9);
    EXPECT_NEAR(s.sy, c.scale.sy, 1e-9);
    EXPECT_NEAR(back->rotation(), c.rotation, 1e-9);
    Point3d at;
    expect_point(*back->position(&at), 3, -2, 1, "position");
  }
  // The second column becomes (0.5,1,0), whose dot product with the first, (1,0,0), is 0.5. Axes
  // that are not perpendicular cannot be split into scale, rotation and normal, so the setter
  // refuses them and the old rotation stays.
  Matrix3d skew;
  skew.entry[0][1] = 0.5;
  BlockReferenceImpl* r = reference();
  r->setRotation(0.25);
  EXPECT_EQ(r->setBlockTransform(skew), StatusInvalidInput);
  EXPECT_EQ(r->rotation(), 0.25);
}

TEST_F(BlockReferenceTest, ExtentsAreTheBlocksEntitiesPlacedFromItsBasePoint) {
  const ObjectId block = addBlock("box", Point3d(10, 10, 0));
  BlockReferenceImpl* r = reference();
  ASSERT_EQ(r->setBlockId(block), StatusOk);
  r->setPosition(Point3d(5, 5, 0));
  r->setScaleFactors(Scale3d(2, 2, 2));
  r->setRotation(kPi / 2);
  // The far end is offset by (1,0) from the base point; scaled by 2 and turned a quarter it is
  // offset by (0,2), and from the position (5,5) it reaches (5,7). Without subtracting the base
  // point the box would lie elsewhere.
  EntityExtents e;
  ASSERT_EQ(r->geomExtents(&e), StatusOk);
  // The line (10,10)-(11,10) lies at the base point: placed, it runs from (5,5) to (5,7).
  EXPECT_NEAR(e.min[0], 5.0, 1e-9);
  EXPECT_NEAR(e.max[0], 5.0, 1e-9);
  EXPECT_NEAR(e.min[1], 5.0, 1e-9);
  EXPECT_NEAR(e.max[1], 7.0, 1e-9);
  // A reference with no block has no entities to measure, and this is reported as a failure rather
  // than as an empty box.
  BlockReferenceImpl* orphan = reference();
  EXPECT_NE(orphan->geomExtents(&e), StatusOk);
}

// The two service callbacks below are lambdas without captures, so the id they share has to live
// outside the test body.
ObjectId g_indexed_block;

TEST_F(BlockReferenceTest, TheCoreRecordCarriesThePlacementTheBlockIndexAndTheArray) {
  addBlock("other");
  const ObjectId block = addBlock("box");
  // The core's table index of the block is 5 here.
  g_indexed_block = block;
  // The two callbacks must be inverses for this block: storing turns its id into 5 and loading
  // turns 5 back into the id. Other ids and other table codes get -1 or a null id.
  g_core_record_services.index_of_id = [](ObjectId id, int code) -> int16_t {
    return code == kCoreTableBlock && id == g_indexed_block ? 5 : -1;
  };
  g_core_record_services.id_of_index = [](int index, int code, DatabaseFacade*) {
    return code == kCoreTableBlock && index == 5 ? g_indexed_block : kNullId;
  };
  BlockArrayReferenceImpl* a = array();
  ASSERT_EQ(a->setLayerByName("0"), StatusOk);
  ASSERT_EQ(a->setBlockId(block), StatusOk);
  a->setPosition(Point3d(1, 2, 3));
  a->setScaleFactors(Scale3d(2, -2, 1));
  a->setRotation(0.5);
  a->setColumnCount(3);
  a->setRowCount(2);
  a->setColumnSpacing(4.0);
  a->setRowSpacing(5.0);
  EXPECT_EQ(a->storeToCoreRecord(), kCoreBlockReference);
  // A reference to the global record that storeToCoreRecord fills, not a copy. loadFromCoreRecord
  // reads the same record, so nothing may store another entity between the two calls.
  const EntityRecord& r = g_current_entity;
  EXPECT_EQ(r.point1.x, 1.0);
  // The position is split up: point1 carries the x of 1 and the z of 3 goes to the elevation.
  EXPECT_EQ(r.elevation, 3.0);
  EXPECT_EQ(r.scale[1], -2.0);
  EXPECT_EQ(r.rotation, 0.5);
  EXPECT_EQ(r.column_count, 3);
  EXPECT_EQ(r.row_count, 2);
  EXPECT_EQ(r.row_spacing, 5.0);
  EXPECT_EQ(r.follow_flag, 0);
  EXPECT_EQ(r.block_index, 5);
  BlockArrayReferenceImpl* back = array();
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  ObjectId kept;
  EXPECT_EQ(*back->blockId(&kept), block);
  Point3d at;
  expect_point(*back->position(&at), 1, 2, 3, "position");
  EXPECT_EQ(back->columnCount(), 3);
  EXPECT_EQ(back->columnSpacing(), 4.0);
  // A plain reference's record has no array.
  BlockReferenceImpl* plain = reference();
  ASSERT_EQ(plain->setLayerByName("0"), StatusOk);
  ASSERT_EQ(plain->setBlockId(block), StatusOk);
  plain->storeToCoreRecord();
  // The array stored before left 3 and 2 in this same record, so the zeros show that a plain
  // reference overwrites the counts instead of leaving old ones behind.
  EXPECT_EQ(g_current_entity.column_count, 0);
  EXPECT_EQ(g_current_entity.row_count, 0);
  // The services are global, so the callbacks are taken out again before other tests run.
  reset_core_record_services_state();
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Adds references that live in the database, which is what appendAttributeWithId requires; a loose
// one answers StatusNoDatabase.
class ReferenceAttributesTest : public BlockReferenceTest {
 protected:
  // A reference of the block in model space, open for write.
  BlockReferenceFacade* placedReference(ObjectId block) {
    // Made directly and not through make(), so it does not enter loose_: once appended to model
    // space it belongs to the database.
    auto* facade = static_cast<BlockReferenceFacade*>(create_block_reference_facade());
    EXPECT_NE(facade, nullptr);
    EXPECT_EQ(facade->blockReferenceImpl()->setBlockId(block), StatusOk);
    EXPECT_EQ(facade->blockReferenceImpl()->setDatabaseDefaults(db_), StatusOk);
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    // Model space is opened for write because an entity is appended to it. It and the table are
    // closed here, but the reference stays open, and the caller must close it when done.
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, facade), StatusOk);
    space->close();
    return facade;
  }
  static AttributeFacade* newAttribute(const char* tag, const Point3d& at) {
    // The new attribute has no owner yet. The caller either appends it to a reference and closes
    // it, or puts it in loose_ when the append is refused.
    auto* facade = static_cast<AttributeFacade*>(create_attribute_facade());
    AttributeImpl* impl = facade->attributeImpl();
    impl->setTag(tag);
    impl->setTextString("value");
    impl->setPosition(at);
    impl->setHeight(1.0);
    return facade;
  }
};

TEST_F(ReferenceAttributesTest, TheFirstAttributeMakesTheSequenceEndAndOnlyAttributesJoinTheList) {
  const ObjectId block = addBlock("box");
  // Outside a database a reference takes no attribute.
  BlockReferenceImpl* loose = reference();
  AttributeFacade* unplaced = newAttribute("A", Point3d());
  loose_.push_back(unplaced);
  ObjectId id;
  EXPECT_EQ(loose->appendAttributeWithId(&id, unplaced), StatusNoDatabase);
  EXPECT_EQ(loose->hasAttributes(), 0);

  BlockReferenceFacade* facade = placedReference(block);
  BlockReferenceImpl* r = facade->blockReferenceImpl();
  EXPECT_EQ(r->isComplexEntity(), 0);
  EXPECT_EQ(r->ownedEntityList(), nullptr);
  LineFacade* line = new_line(Point3d(), Point3d(1, 0, 0));
  loose_.push_back(line);
  // A refused entity must leave no trace: the reference has no attributes afterwards, and the line
  // remains the test's to dispose of through loose_.
  EXPECT_EQ(r->appendAttributeWithId(&id, line), StatusWrongClass);
  EXPECT_EQ(r->hasAttributes(), 0);
  std::vector<ObjectId> appended;
  for (const char* tag : {"A", "B"}) {
    AttributeFacade* attribute = newAttribute(tag, Point3d(1, 1, 0));
    ASSERT_EQ(r->appendAttributeWithId(&id, attribute), StatusOk);
    // A successful append leaves the attribute open, so each one is closed here. Its id is kept to
    // check that attributeIds gives the order of appending.
    attribute->close();
    appended.push_back(id);
  }
  EXPECT_EQ(r->hasAttributes(), 1);
  EXPECT_EQ(r->isComplexEntity(), 1);
  EXPECT_FALSE(r->sequenceEndId().isNull());
  EXPECT_EQ(r->attributeIds(), appended);
  // Group 66 tells that attributes follow.
  Collector out(0);
  ASSERT_EQ(r->writeTaggedBody(&out), StatusOk);
  EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 66, 2, 10}));

  // The binary image carries the list and the sequence end; a plain one clears them.
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(r->writeBinaryBody(&s), StatusOk);
  s.seek(0, 0);
  BlockReferenceFacade* other = placedReference(block);
  BlockReferenceImpl* copy = other->blockReferenceImpl();
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  EXPECT_EQ(copy->hasAttributes(), 1);
  // The image carries ids, so the copy names the very same sequence end as its source and not a
  // duplicate of it.
  EXPECT_EQ(copy->sequenceEndId(), r->sequenceEndId());
  BlockReferenceImpl* plain = reference();
  ASSERT_EQ(plain->setBlockId(block), StatusOk);
  KindSerializer p(kSerializerKindMemory);
  ASSERT_EQ(plain->writeBinaryBody(&p), StatusOk);
  p.seek(0, 0);
  // Reading replaces the attribute state instead of merging into it: an image without attributes
  // takes the list and the sequence end away from a reference that had them.
  ASSERT_EQ(copy->readBinaryBody(&p), StatusOk);
  EXPECT_EQ(copy->hasAttributes(), 0);
  EXPECT_TRUE(copy->sequenceEndId().isNull());
  EXPECT_EQ(copy->ownedEntityList(), nullptr);
  other->close();
  facade->close();
}

TEST_F(ReferenceAttributesTest, ACutImageWithAttributesLeavesTheTargetAsItWas) {
  const ObjectId block = addBlock("box");
  BlockReferenceFacade* facade = placedReference(block);
  BlockReferenceImpl* r = facade->blockReferenceImpl();
  r->setPosition(Point3d(4, 4, 0));
  AttributeFacade* attribute = newAttribute("A", Point3d(1, 1, 0));
  ObjectId id;
  ASSERT_EQ(r->appendAttributeWithId(&id, attribute), StatusOk);
  attribute->close();
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(r->writeBinaryBody(&whole), StatusOk);
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(r->EntityImpl::writeBinaryBody(&entity), StatusOk);
  BlockReferenceImpl* target = reference();
  int refused = 0;
  // Here each length is tried, one byte at a time, and the same target is used throughout. Its
  // position is set again before each read, so what one round left cannot hide a change in the
  // next.
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    target->setPosition(Point3d(7, 7, 7));
    if (target->readBinaryBody(&part) == StatusOk) continue;
    ++refused;
    Point3d at;
    expect_point(*target->position(&at), 7, 7, 7, "cut");
    EXPECT_EQ(target->hasAttributes(), 0) << cut;
  }
  // Every cut short of the whole image is refused.
  EXPECT_EQ(refused, whole.buffer().length() - entity.buffer().length());
  facade->close();
}

TEST_F(ReferenceAttributesTest, TheAttributesMoveWithTheReferenceAndAnUnevenMatrixMovesNeither) {
  const ObjectId block = addBlock("box");
  BlockReferenceFacade* facade = placedReference(block);
  BlockReferenceImpl* r = facade->blockReferenceImpl();
  AttributeFacade* attribute = newAttribute("A", Point3d(1, 1, 0));
  ObjectId id;
  ASSERT_EQ(r->appendAttributeWithId(&id, attribute), StatusOk);
  attribute->close();
  Matrix3d move;
  move.setToTranslation(Vector3d(2, 3, 0));
  // The product turns first and then moves: the attribute goes from (1,1) to (-1,1) and on to
  // (1,4), while the reference goes from the origin to (2,3). The attribute was closed beforehand,
  // so that transformBy can open it.
  ASSERT_EQ(r->transformBy(move * rotation_about_z(kPi / 2)), StatusOk);
  Matrix3d uneven;
  uneven.entry[0][0] = 2.0;
  // If the refusal came only after the attributes had been transformed, the attribute's x would be
  // 2 instead of 1.
  EXPECT_EQ(r->transformBy(uneven), StatusMatrixRefused);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(r->openAttribute(&object, id, 0), StatusOk);
  Point3d at;
  expect_point(*static_cast<AttributeFacade*>(object)->attributeImpl()->position(&at), 1, 4, 0, "attribute");
  EXPECT_NEAR(static_cast<AttributeFacade*>(object)->attributeImpl()->rotation(), kPi / 2, 1e-12);
  object->close();
  expect_point(*r->position(&at), 2, 3, 0, "reference");
  EXPECT_EQ(r->openAttribute(&object, kNullId, 0), StatusNullId);
  facade->close();
}

TEST_F(BlockReferenceTest, TheFacadeTakesABlockTransformApartAndBuildsAnEquivalentOne) {
  const ObjectId block = addBlock("box");
  Matrix3d move;
  move.setToTranslation(Vector3d(4, -2, 1));
  Matrix3d scale;
  for (int i = 0; i < 3; ++i) scale.entry[i][i] = 2.5;
  // The last case scales first, then turns, then moves. All four are even scales with right-angled
  // axes, so each can be split into position, factors and rotation and built up again within the
  // tolerance.
  const Matrix3d cases[] = {move, rotation_about_z(0.7), scale, move * rotation_about_z(2.0) * scale};
  for (const Matrix3d& given : cases) {
    auto* facade = make<BlockReferenceFacade>();
    ASSERT_EQ(facade->setBlockRecord(block), StatusOk);
    ASSERT_EQ(facade->setBlockTransform(given), StatusOk);
    Matrix3d back;
    EXPECT_TRUE(facade->blockTransform(&back)->isEqualTo(given, 1e-9));
    ObjectId id;
    EXPECT_EQ(*facade->blockRecordId(&id), block);
  }
  // An array reference answers the same.
  auto* array = make<BlockArrayReferenceFacade>();
  const Matrix3d given = move * rotation_about_z(2.0) * scale;
  // No block has been set on this array; the transform can be stored and read back without one.
  ASSERT_EQ(array->setBlockTransform(given), StatusOk);
  Matrix3d back;
  EXPECT_TRUE(array->blockTransform(&back)->isEqualTo(given, 1e-9));
  Scale3d factors;
  EXPECT_NEAR(array->scaleFactors(&factors)->sx, 2.5, 1e-12);
  EXPECT_NEAR(array->rotation(), 2.0, 1e-12);
}

TEST_F(BlockReferenceTest, OnlyABlockRecordIsTakenAsTheReferencedBlock) {
  const ObjectId block = addBlock("box");
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->layerTable(&table, 0), StatusOk);
  ObjectId layer;
  // A layer is a table record too, so this shows that being some kind of record is not enough: the
  // class must be that of a block record.
  ASSERT_EQ(static_cast<TableFacade*>(table)->getIdByName("0", &layer, 1), StatusOk);
  table->close();
  auto* facade = make<BlockReferenceFacade>();
  EXPECT_EQ(facade->setBlockRecord(block), StatusOk);
  EXPECT_EQ(facade->setBlockRecord(layer), StatusNotAddable);
  ObjectId id;
  EXPECT_EQ(*facade->blockRecordId(&id), block);
}

TEST_F(BlockReferenceTest, TheArrayFacadeKeepsItsCountsAndSpacingsApart) {
  auto* array = make<BlockArrayReferenceFacade>();
  // All four values differ, so a setter that wrote to the wrong field would show. Through the
  // implementation, primary stands for columns and secondary for rows.
  EXPECT_EQ(array->setPrimaryCount(3), StatusOk);
  EXPECT_EQ(array->setSecondaryCount(2), StatusOk);
  EXPECT_EQ(array->setPrimarySpacing(5.0), StatusOk);
  EXPECT_EQ(array->setSecondarySpacing(7.0), StatusOk);
  EXPECT_EQ(array->primaryCount(), 3);
  EXPECT_EQ(array->secondaryCount(), 2);
  EXPECT_EQ(array->primarySpacing(), 5.0);
  EXPECT_EQ(array->secondarySpacing(), 7.0);
  EXPECT_EQ(array->blockArrayReferenceImpl()->columnCount(), 3);
  EXPECT_EQ(array->blockArrayReferenceImpl()->rowSpacing(), 7.0);
}

TEST_F(ReferenceAttributesTest, AnAttributeAppendedThroughTheFacadeIsFoundByIdAndByTheIterator) {
  const ObjectId block = addBlock("box");
  auto* loose = make<BlockReferenceFacade>();
  AttributeFacade* unplaced = newAttribute("A", Point3d());
  loose_.push_back(unplaced);
  ObjectId id;
  EXPECT_EQ(loose->appendAttributeWithId(&id, unplaced), StatusNoDatabase);
  EXPECT_EQ(loose->appendAttribute(unplaced), StatusNoDatabase);

  BlockReferenceFacade* facade = placedReference(block);
  ObjectId ids[2];
  const char* tags[2] = {"A", "B"};
  for (int i = 0; i < 2; ++i) {
    AttributeFacade* attribute = newAttribute(tags[i], Point3d(i, 0, 0));
    ASSERT_EQ(facade->appendAttributeWithId(&ids[i], attribute), StatusOk);
    EXPECT_FALSE(ids[i].isNull());
    attribute->close();
  }
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(facade->openAttribute(&object, ids[1], 0, 0), StatusOk);
  // The facade hands out a string that the caller must release with free_interface_string.
  char* tag = static_cast<AttributeFacade*>(object)->tag();
  EXPECT_STREQ(tag, "B");
  free_interface_string(&tag);
  object->close();
  EXPECT_EQ(facade->openAttribute(&object, kNullId, 0, 0), StatusNullId);

  DbObjectFacade* end = nullptr;
  ASSERT_EQ(facade->openSequenceEnd(&end, 0), StatusOk);
  end->close();

  OwnedObjectIteratorFacade* it = facade->newAttributeIterator();
  ASSERT_NE(it, nullptr);
  std::vector<ObjectId> seen;
  // One variable serves both calls: currentId fills it and its value is copied into seen, and only
  // then does step overwrite it. The iterator belongs to the caller, who deletes it after the
  // walk.
  for (ObjectId step; !it->done(); it->step(&step, 0, 1)) seen.push_back(*it->currentId(&step));
  delete_runtime_object(it);
  EXPECT_EQ(seen, (std::vector<ObjectId>{ids[0], ids[1]}));

  // An erased attribute is refused unless the flag allows erased objects, and the walk passes
  // over it.
  ASSERT_EQ(facade->openAttribute(&object, ids[0], 1, 0), StatusOk);
  ASSERT_EQ(object->erase(1), StatusOk);
  object->close();
  EXPECT_EQ(facade->openAttribute(&object, ids[0], 0, 0), StatusOpenRefused);
  ASSERT_EQ(facade->openAttribute(&object, ids[0], 0, 1), StatusOk);
  EXPECT_NE(object, nullptr);
  object->close();
  // The walk after the erasure uses a new iterator, as the first one has been deleted.
  it = facade->newAttributeIterator();
  seen.clear();
  for (ObjectId step; !it->done(); it->step(&step, 0, 1)) seen.push_back(*it->currentId(&step));
  delete_runtime_object(it);
  EXPECT_EQ(seen, (std::vector<ObjectId>{ids[1]}));
  facade->close();
}

}  // namespace
}  // namespace tracery
