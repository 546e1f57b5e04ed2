// Dimensions: the seven kinds made from their descriptors, their tagged groups (file and value
// list), their binary images (the copy clears the own-block bit), the core record, the points
// shared with the elevation, the transforms (a refused matrix changes nothing) and the extents.
#include "entities/dimension_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/display_link.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "serialization/memory_serializer.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "store/typed_values.h"
#include "model/objects/persistent_object.h"
#include "model/database/new_database_contents.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Reports whatever serializer kind the test asks for. One write and read routine can thus be run
// as a drawing file, a memory copy or an id collection, over the same in-memory buffer.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// Gathers the pairs that writeTaggedBody emits. The constructor's value is what fileEveryValue
// answers: 0 for the file form of the groups, 1 for the value list form.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  // The codes after the n-th subclass marker (1 the entity's, 2 the dimension's, 3 the kind's).
  std::vector<int> codesAfterMarker(int n) const {
    // Group 100 only moves the count on and is not collected itself. For the codes 100, 8, 100, 2,
    // 10, 100, 13 and n = 2 the result is 2, 10. A fourth marker ends the list for n = 3, which
    // matters for kind 0.
    std::vector<int> out;
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) {
        ++markers;
        continue;
      }
      if (markers == n) out.push_back(pair.code);
    }
    return out;
  }
  // Gives the first pair with the code, or null when there is none. The pointer leads into the
  // collector's own pairs, so it must not be used after the collector is gone or has gathered
  // more.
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

// Writes only the four entries of the x-y block. The rest is left as the default constructor makes
// it, so this helper, like the mirror and the uneven matrix further down, relies on a new Matrix3d
// being the identity.
Matrix3d rotation_about_z(double angle) {
  Matrix3d m;
  m.entry[0][0] = std::cos(angle);
  m.entry[0][1] = -std::sin(angle);
  m.entry[1][0] = std::sin(angle);
  m.entry[1][1] = std::cos(angle);
  return m;
}

// The three diagonal factors are equal, which makes this a uniform scaling about the origin, the
// sort of scaling a dimension accepts. Compare the uneven matrix in the Transforms test.
Matrix3d scaling(double s) {
  Matrix3d m;
  m.entry[0][0] = m.entry[1][1] = m.entry[2][2] = s;
  return m;
}

Matrix3d translation(double x, double y, double z) {
  Matrix3d m;
  m.setToTranslation(Vector3d(x, y, z));
  return m;
}

// Database fixture with the entity classes installed and its database made the current one.
// Besides the helpers it shares the global g_current_entity with the code under test: a store
// fills it, a load reads it, and the texts in it have to be freed after use.
class DimensionEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
  }
  void TearDown() override {
    // Cleared before the base class tears down, so that the global does not go on pointing at this
    // test's database.
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Adds a block whose origin is base and whose one entity is a line from base to one unit further
  // along x. Seen from the block's origin the line therefore runs from 0 to 1 on x wherever base
  // lies. The table is opened with 1 because a record is added to it, and line, record and table
  // are closed again before the id is returned.
  ObjectId addBlock(const char* name, const Point3d& base = Point3d()) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    EXPECT_EQ(record->impl()->setName(name), StatusOk);
    const double origin[3] = {base.x, base.y, base.z};
    record->impl()->setOrigin(origin);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    LineFacade* line = new_line(base, Point3d(base.x + 1.0, base.y, base.z));
    ObjectId line_id;
    EXPECT_EQ(record->impl()->appendEntity(&line_id, line), StatusOk);
    EXPECT_EQ(line->close(), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // A new dimension of the kind (not in the database), on layer 0.
  DimensionImpl* make(int kind) {
    // The creator table is shifted by one against the kind numbers: kind 0 is made by slot 1 and
    // kind 6 by slot 7.
    RuntimeObject* made = g_entity_class_creators.dimensions[kind + 1]();
    EXPECT_NE(made, nullptr);
    loose_.push_back(made);
    DimensionImpl* d = dimension_impl_of(static_cast<DbObjectFacade*>(made));
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(d->setLayerByName("0"), StatusOk);
    return d;
  }
  template <class T>
  T* make_kind(int kind) {
    // The cast is unchecked, so T must fit the kind. Kinds 3 and 4 both go with
    // DimensionRadialImpl, and a kind 0 object may also be used as DimensionKind1Impl.
    return static_cast<T*>(make(kind));
  }
  // The own-block bit set or cleared through the core record, as the dimensioning module does.
  static void setOwnBlock(DimensionImpl* d, bool own) {
    // The order matters: the store puts the dimension's present values into the global record, the
    // bit is changed there, and the load takes everything back. The texts are freed last because
    // the load still reads the record.
    d->storeToCoreRecord();
    if (own)
      g_current_entity.dimension_type |= 0x20;
    else
      g_current_entity.dimension_type &= ~0x20;
    EXPECT_EQ(d->loadFromCoreRecord(), StatusOk);
    free_entity_texts(g_current_entity);
  }
  // The drawing file image as plain bytes, cut at the write position and not at the size of the
  // buffer. Two dimensions can then be compared field by field with a single vector comparison.
  static std::vector<uint8_t> image(DimensionImpl* d) {
    KindSerializer s(kSerializerKindDrawingFile);
    EXPECT_EQ(d->writeBinaryBody(&s), StatusOk);
    const auto* data = static_cast<const uint8_t*>(s.buffer().data());
    return std::vector<uint8_t>(data, data + s.tell());
  }
};

TEST_F(DimensionEntityTest, EveryKindIsMadeFromItsDescriptorAndChosenForItsCoreKind) {
  // The position in this array is the kind number that dimensionKind must answer, so the order may
  // not be changed.
  ClassDescriptor* const kinds[7] = {g_rotated_dimension_class_desc,  g_aligned_dimension_class_desc,
                                     g_two_line_angular_dimension_class_desc, g_diameter_dimension_class_desc,
                                     g_radius_dimension_class_desc,   g_three_point_angular_dimension_class_desc,
                                     g_ordinate_dimension_class_desc};
  for (int kind = 0; kind < 7; ++kind) {
    ASSERT_EQ(class_has_creator(kinds[kind]), 1) << kind;
    RuntimeObject* made = kinds[kind]->create();
    ASSERT_NE(made, nullptr) << kind;
    loose_.push_back(made);
    EXPECT_EQ(made->isA(), kinds[kind]);
    DimensionImpl* d = dimension_impl_of(static_cast<DbObjectFacade*>(made));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dimensionKind(), kind);
    // The core record the kind stores leads back to its class.
    d->storeToCoreRecord();
    EXPECT_EQ(g_current_entity.type, kCoreDimension);
    // class_for_core_type takes no argument and works from the global record, so it gives the
    // right class only after the store above.
    EXPECT_EQ(class_for_core_type(), kinds[kind]) << kind;
    free_entity_texts(g_current_entity);
  }
  // The common dimension class has a creator of its own, besides the seven kinds.
  EXPECT_EQ(class_has_creator(g_dimension_class_desc), 1);
  // Has to come last: once the creators are reset, create answers null instead of an object. The
  // next test gets them back through SetUp.
  reset_entity_class_creators_state();
  EXPECT_EQ(g_ordinate_dimension_class_desc->create(), nullptr);
}

TEST_F(DimensionEntityTest, GroupsAfterEachKindsMarker) {
  // All cases share this block, because group 2 takes its text from the block's name and the
  // output breaks off with an error when a dimension has no block.
  const ObjectId block = addBlock("picture");
  struct Case {
    const char* what;
    // Each case sets a kind and a form of output against the codes expected after the kind's
    // marker. The value list form gives kinds 3 and 1 the same six groups, while their file forms
    // differ.
    int kind;
    int every;
    int x_flag;  // kind 6: 1 measures x, 0 y
    std::vector<int> own;  // after the kind's marker
    int group70;           // -1 none
  } const cases[] = {
      {"kind 3, file", 3, 0, 0, {15, 40}, 3},
      {"kind 3, value list", 3, 1, 0, {13, 14, 15, 16, 40, 50}, 3},
      {"kind 4, file", 4, 0, 0, {15, 40}, 4},
      {"kind 6, x flag set", 6, 0, 1, {13, 14}, 70},
      {"kind 6, x flag clear", 6, 0, 0, {13, 14}, 6},
      {"kind 0, defaults", 0, 0, 0, {13, 14}, -1},
      {"kind 1, value list", 1, 1, 0, {13, 14, 15, 16, 40, 50}, 1},
      {"kind 2, file", 2, 0, 0, {13, 14, 15, 16}, 2},
      {"kind 5, value list", 5, 1, 0, {13, 14, 15, 16, 40, 50}, 5},
  };
  for (const Case& c : cases) {
    DimensionImpl* d = make(c.kind);
    ASSERT_EQ(d->setDimensionBlockId(block), StatusOk);
    // A new kind 6 measures x, so only the other case needs a call. The choice shows in group 70:
    // 70 is 0x46, the kind 6 with the bit 0x40 for x, and without that bit plain 6 is left.
    if (c.kind == 6 && !c.x_flag) static_cast<DimensionKind6Impl*>(d)->setMeasuresY();
    Collector out(c.every);
    ASSERT_EQ(d->writeTaggedBody(&out), StatusOk) << c.what;
    EXPECT_EQ(out.codesAfterMarker(3), c.own) << c.what;
    const TypedValue* flags = out.find(70);
    // Kind 0 with its text at the default position has no bit to show, and the group is then left
    // out instead of being written as 0.
    if (c.group70 < 0) {
      EXPECT_EQ(flags, nullptr) << c.what;
    } else {
      ASSERT_NE(flags, nullptr) << c.what;
      EXPECT_EQ(flags->value.int16, c.group70) << c.what;
    }
    ASSERT_NE(out.find(2), nullptr);
    // The block was added as "picture"; the name comes out in upper case.
    EXPECT_STREQ(out.find(2)->value.text, "PICTURE");
  }
  // Kind 0 writes the kind 1 groups, then its own marker after 50.
  DimensionKind0Impl* rotated = make_kind<DimensionKind0Impl>(0);
  ASSERT_EQ(rotated->setDimensionBlockId(block), StatusOk);
  rotated->setRotation(0.5);
  Collector out(0);
  ASSERT_EQ(rotated->writeTaggedBody(&out), StatusOk);
  // Group 50 appears here because the rotation is 0.5; with the rotation at its default the table
  // above expects only 13 and 14. The list stops at kind 0's own marker, the fourth, which the
  // next check finds as the last pair of all.
  EXPECT_EQ(out.codesAfterMarker(3), (std::vector<int>{13, 14, 50}));
  EXPECT_STREQ(out.pairs.back().value.text, kDimensionKindMarkers[0]);
  // A dimension with the defaults writes after its marker 2, 10, 11 and nothing of the tail.
  EXPECT_EQ(out.codesAfterMarker(2), (std::vector<int>{2, 10, 11}));
}

TEST_F(DimensionEntityTest, FlagsAndTheTailAreWrittenWhenTheyDifferFromTheirDefaults) {
  const ObjectId block = addBlock("picture");
  DimensionKind1Impl* d = make_kind<DimensionKind1Impl>(1);
  ASSERT_EQ(d->setDimensionBlockId(block), StatusOk);
  // From here on seven values are moved off their defaults, one call for each of the seven groups
  // expected after 2, 10 and 11. The block scale differs from 1 in z only, so a single scale
  // group, 43, is due.
  d->setTextAtDefaultPosition(0);
  d->setFirstAngle(0.25);
  d->setTextRotation(1.0);
  d->setDirectionAngle(2.0);
  d->setNormal(Vector3d(0, 0, -1));
  d->setBlockScale(Scale3d(1, 1, 2));
  d->setBlockRotation(0.5);
  Collector file(0);
  ASSERT_EQ(d->writeTaggedBody(&file), StatusOk);
  // The groups come in a fixed order that has nothing to do with the order of the calls above.
  EXPECT_EQ(file.codesAfterMarker(2), (std::vector<int>{2, 10, 11, 70, 52, 53, 43, 54, 51, 210}));
  // 0x81 is the kind, 1, together with the bit 0x80 that marks a text moved from its default
  // position.
  EXPECT_EQ(file.find(70)->value.int16, 0x81);
  // The angle is set on the kind 1 class, yet its group stands in the dimension's part, before the
  // kind's marker, as the list above shows.
  EXPECT_EQ(file.find(52)->value.real, 0.25) << "the kind's own first angle";
  Collector every(1);
  // Writing every value is not simply the file form with more in it: 43 and 54 are missing here
  // although the block's scale and rotation still differ from their defaults.
  ASSERT_EQ(d->writeTaggedBody(&every), StatusOk);
  EXPECT_EQ(every.find(43), nullptr);
  EXPECT_EQ(every.find(54), nullptr);
  // Without a block there is no name: the open's status ends the output after the marker.
  DimensionImpl* orphan = make(3);
  Collector none(0);
  EXPECT_NE(orphan->writeTaggedBody(&none), StatusOk);
  EXPECT_TRUE(none.codesAfterMarker(2).empty());
}

TEST_F(DimensionEntityTest, EveryKindRoundTripsInBinaryAndACopyClearsTheOwnBlockBit) {
  const ObjectId block = addBlock("picture");
  for (int kind = 0; kind < 7; ++kind) {
    // The own-block bit is the one thing expected to depend on the serializer. The drawing file
    // keeps it, while the memory and id collecting kinds count as copying and clear it.
    for (int serializer : {kSerializerKindDrawingFile, kSerializerKindMemory, kSerializerKindIdCollecting}) {
      DimensionImpl* d = make(kind);
      ASSERT_EQ(d->setDimensionBlockId(block), StatusOk);
      // A unit vector, as 0.36 + 0.64 = 1, and tilted away from the z axis so that a normal lost
      // on the way would show in the image.
      d->setNormal(Vector3d(0, 0.6, 0.8));
      d->setTextPosition(Point3d(1, 2, 3));
      d->setDimensionText("<> cm");
      d->setTextRotation(0.3);
      d->setDirectionAngle(0.4);
      d->setBlockScale(Scale3d(2, -3, 4));
      d->setBlockRotation(1.25);
      d->setTextAtDefaultPosition(0);
      setOwnBlock(d, true);
      ASSERT_EQ(d->flagByte() & kDimensionOwnBlock, kDimensionOwnBlock);
      switch (kind) {
        // Falls through on purpose: kind 0 also has the fields of kind 1, and they need values of
        // their own for the round trip.
        case 0: static_cast<DimensionKind0Impl*>(d)->setRotation(0.7); [[fallthrough]];
        case 1:
          static_cast<DimensionKind1Impl*>(d)->setPoint13(Point3d(1, 1, 1));
          static_cast<DimensionKind1Impl*>(d)->setDefinitionPoint(Point3d(4, 4, 4));
          static_cast<DimensionKind1Impl*>(d)->setFirstAngle(0.9);
          break;
        case 2: static_cast<DimensionKind2Impl*>(d)->setPoint15(Point3d(5, 5, 5)); break;
        case 3:
        case 4:
          static_cast<DimensionRadialImpl*>(d)->setLength(2.5);
          static_cast<DimensionRadialImpl*>(d)->setPoint15(Point3d(7, 8, 9));
          break;
        case 5: static_cast<DimensionKind5Impl*>(d)->setPoint14(Point3d(6, 6, 6)); break;
        case 6: static_cast<DimensionKind6Impl*>(d)->setMeasuresY(); break;
      }
      KindSerializer s(serializer);
      ASSERT_EQ(d->writeBinaryBody(&s), StatusOk);
      s.seek(0, 0);
      DimensionImpl* copy = make(kind);
      ASSERT_EQ(copy->readBinaryBody(&s), StatusOk) << kind;
      // The read has to use up exactly the bytes that were written. One field too few or too many
      // would leave the position off the end.
      EXPECT_EQ(s.tell(), s.buffer().dataEnd()) << kind;
      const bool copying = serializer != kSerializerKindDrawingFile;
      EXPECT_EQ(copy->flagByte() & kDimensionOwnBlock, copying ? 0 : kDimensionOwnBlock) << kind << " " << serializer;
      // Only the own-block bit may be cleared by a copy; the text position flag, which was changed
      // from its default above, has to come through.
      EXPECT_EQ(copy->isTextAtDefaultPosition(), 0);
      // Everything else is the same: with the bit given back, the copy's image is the original's.
      if (copying) setOwnBlock(copy, true);
      // Both images are taken in drawing file form whatever serializer did the round trip. A
      // copied dimension would differ in the own-block bit, which is why that bit is given back
      // first.
      EXPECT_EQ(image(d), image(copy)) << "kind " << kind;
      // The text is handed out as a string of the caller's, to be given back with
      // free_interface_string.
      char* text = copy->dimensionText();
      EXPECT_STREQ(text, "<> cm");
      free_interface_string(&text);
    }
  }
}

TEST_F(DimensionEntityTest, ACutImageLeavesTheDimensionAsItWas) {
  DimensionImpl* source = make(1);
  source->setTextPosition(Point3d(1, 2, 3));
  source->setDimensionText("source");
  source->setBlockRotation(0.5);
  const std::vector<uint8_t> whole = image(source);
  // The target starts with another text and position than the source, so that fields taken over
  // from a read that then fails would change its image.
  DimensionImpl* target = make(1);
  target->setDimensionText("target");
  target->setTextPosition(Point3d(9, 9, 9));
  const std::vector<uint8_t> before = image(target);
  // The entity part first, then the base's fields cut at a few places.
  KindSerializer entity(kSerializerKindDrawingFile);
  // The qualified call writes the entity part alone. Its length tells where the dimension's own
  // fields begin in the whole image, and the cuts at 4, 30 and 60 bytes are counted from there.
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  const size_t head = static_cast<size_t>(entity.tell());
  for (size_t keep : {head + 4, head + 30, head + 60, whole.size() - 40}) {
    ASSERT_LT(keep, whole.size());
    KindSerializer cut(kSerializerKindDrawingFile);
    ASSERT_EQ(cut.writeBytes(whole.data(), static_cast<int32_t>(keep)), StatusOk);
    cut.seek(0, 0);
    const Status read = target->readBinaryBody(&cut);
    // Cuts more than 80 bytes before the end must fail and leave the target byte for byte as it
    // was. This means that values read may only be stored once the dimension's fields have all
    // arrived. The cut 40 bytes before the end is read too, but is held to neither rule.
    if (keep < whole.size() - 80) {
      EXPECT_NE(read, StatusOk) << keep;
      EXPECT_EQ(image(target), before) << "cut after " << keep << " bytes";
    }
  }
  takeReports();
}

TEST_F(DimensionEntityTest, TheCoreRecordCarriesTheKindAndItsFlags) {
  DimensionKind6Impl* ordinate = make_kind<DimensionKind6Impl>(6);
  ordinate->setPoint13(Point3d(1, 2, 3));
  ordinate->storeToCoreRecord();
  // The same number as group 70 in the tagged output: 0x46 is kind 6 with 0x40 for measuring x.
  EXPECT_EQ(g_current_entity.dimension_type & 0xff, 0x46);
  EXPECT_EQ(g_current_entity.def_points[1].y, 2.0) << "point 13 sits under group 13";
  // The store leaves texts in the global record, and they are freed before the next dimension is
  // stored into it.
  free_entity_texts(g_current_entity);
  DimensionKind0Impl* rotated = make_kind<DimensionKind0Impl>(0);
  rotated->setRotation(0.5);
  rotated->setTextAtDefaultPosition(0);
  rotated->storeToCoreRecord();
  // Kind 0 adds nothing to the number, so only the bit for the moved text is left.
  EXPECT_EQ(g_current_entity.dimension_type, 0x80);
  EXPECT_EQ(g_current_entity.annotation_angle, 0.5);
  // Changed in the record alone, so that the rotation read back can only have come from the load
  // and not from the value set before.
  g_current_entity.annotation_angle = 1.5;
  ASSERT_EQ(rotated->loadFromCoreRecord(), StatusOk);
  EXPECT_EQ(rotated->rotation(), 1.5);
  free_entity_texts(g_current_entity);
}

TEST_F(DimensionEntityTest, PlanePointsShareTheElevationWithTheTextPosition) {
  DimensionKind2Impl* angular = make_kind<DimensionKind2Impl>(2);
  angular->setTextPosition(Point3d(1, 1, 0));
  // The point brings the elevation 3 with it. The text, set at elevation 0, keeps its x and y of 1
  // and 1 and answers 3 for z, because both share one stored elevation and the last one set wins.
  angular->setPoint16(Point3d(4, 5, 3));
  Point3d p;
  expect_point(*angular->textPosition(&p), 1, 1, 3, "text at the point's elevation");
  expect_point(*angular->point16(&p), 4, 5, 3, "point 16");
  DimensionImpl* d = make(1);
  d->setTextPosition(Point3d(2, 2, 0));
  // The block position shares the same elevation: the text set at (2, 2, 0) is now read as (2, 2,
  // 5).
  d->setDimensionBlockPosition(Point3d(7, 8, 5));
  expect_point(*d->textPosition(&p), 2, 2, 5, "block position's elevation");
  DimensionKind5Impl* three = make_kind<DimensionKind5Impl>(5);
  three->setDefinitionPoint(Point3d(3, 4, -2));
  expect_point(*three->textPosition(&p), 0, 0, -2, "kind 5's definition point");
}

// Each block below makes its own dimensions, so no transform builds on the result of another
// block.
TEST_F(DimensionEntityTest, Transforms) {
  {
    // Scaling by 2 doubles the length of kinds 3 and 4.
    for (int kind : {3, 4}) {
      DimensionRadialImpl* r = make_kind<DimensionRadialImpl>(kind);
      r->setLength(1.5);
      r->setPoint15(Point3d(1, 0, 0));
      ASSERT_EQ(r->transformBy(scaling(2.0)), StatusOk);
      EXPECT_EQ(r->length(), 3.0) << kind;
      Point3d p;
      expect_point(*r->point15(&p), 2, 0, 0, "point 15");
    }
  }
  {
    // Moving an ordinate dimension moves points 13, 14 and the block; the definition point stays.
    DimensionKind6Impl* o = make_kind<DimensionKind6Impl>(6);
    o->setDefinitionPoint(Point3d(1, 1, 0));
    o->setPoint13(Point3d(2, 2, 0));
    o->setDimensionBlockPosition(Point3d(3, 3, 0));
    ASSERT_EQ(o->transformBy(translation(10, 0, 0)), StatusOk);
    Point3d p;
    expect_point(*o->definitionPoint(&p), 1, 1, 0, "definition point");
    expect_point(*o->point13(&p), 12, 2, 0, "point 13");
    expect_point(*o->dimensionBlockPosition(&p), 13, 3, 0, "block position");
  }
  {
    // Kind 0 turned by a quarter turn: rotation pi/2; by the inverse back to 0.
    DimensionKind0Impl* r = make_kind<DimensionKind0Impl>(0);
    ASSERT_EQ(r->transformBy(rotation_about_z(kHalfPi)), StatusOk);
    EXPECT_NEAR(r->rotation(), kHalfPi, 1e-12);
    ASSERT_EQ(r->transformBy(rotation_about_z(-kHalfPi)), StatusOk);
    // The angle may come back as 0 or as a value just below a full turn. Adding 1 before the
    // remainder and taking it off afterwards brings both close to 0: 2 pi becomes 2 pi + 1, then
    // 1, then 0.
    EXPECT_NEAR(std::fmod(r->rotation() + 1.0, kTwoPi) - 1.0, 0.0, 1e-12);
  }
  {
    // Mirrored twice: the first block rotation and a positive x scale.
    DimensionImpl* d = make(1);
    d->setBlockScale(Scale3d(2, 2, 2));
    d->setBlockRotation(0.3);
    // Negates x and leaves y and z alone, which keeps all lengths and is therefore accepted,
    // unlike the uneven matrix below.
    Matrix3d mirror;
    mirror.entry[0][0] = -1.0;
    ASSERT_EQ(d->transformBy(mirror), StatusOk);
    // The mirroring is kept in the sign of the x scale, so the second one has to turn the sign
    // back and restore the angle as well.
    EXPECT_LT(d->blockScale().sx, 0.0);
    ASSERT_EQ(d->transformBy(mirror), StatusOk);
    EXPECT_NEAR(d->blockScale().sx, 2.0, 1e-12);
    EXPECT_NEAR(d->blockRotation(), 0.3, 1e-12);
  }
  {
    // A non-uniform matrix is refused by every kind with nothing changed.
    Matrix3d uneven;
    // Stretches x by 2 while y and z stay at 1, so a length no longer has a single factor to be
    // multiplied by.
    uneven.entry[0][0] = 2.0;
    for (int kind = 0; kind < 7; ++kind) {
      DimensionImpl* d = make(kind);
      d->setTextPosition(Point3d(1, 2, 0));
      d->setBlockScale(Scale3d(1, 2, 3));
      if (kind == 3 || kind == 4) static_cast<DimensionRadialImpl*>(d)->setLength(1.0);
      if (kind == 1) static_cast<DimensionKind1Impl*>(d)->setPoint13(Point3d(5, 5, 5));
      const std::vector<uint8_t> before = image(d);
      // The refusal has to come before anything is stored. The image covers the text position, the
      // block scale and the kind's own fields, so a half-done transform would show up in the
      // comparison.
      EXPECT_EQ(d->transformBy(uneven), StatusMatrixRefused) << kind;
      EXPECT_EQ(image(d), before) << kind;
    }
  }
}

int g_generated = 0;
// The test's block builder. It counts its calls and leaves its results in the global record, where
// the closing dimension picks them up: the block position in point1 and the new text. Returning 1
// reports that a block was built.
int generate_for_test() {
  ++g_generated;
  g_current_entity.point1 = Point3{7, 8, 0};
  set_entity_text(g_current_entity.annotation_text, "built");
  return 1;
}

TEST_F(DimensionEntityTest, AModifiedDisplayedDimensionGetsItsBlockBuiltAgainAtItsClose) {
  // A dimension in model space, displayed, changed and closed: three cases.
  struct Case {
    bool hook;
    bool displayed;
    bool changed;
    int generated;
  } const cases[] = {
      {true, true, true, 1},    // built again: the record's block placement and text come back
      {false, true, true, 0},   // no dimensioning module: the old block is kept
      {true, false, true, 0},   // not displayed
      {true, true, false, 0},   // not changed
  };
  for (const Case& c : cases) {
    g_generated = 0;
    // The hooks are global, so each case begins with an empty set. A case without the hook then
    // runs as if no dimensioning module were there.
    g_dimension_block_hooks = DimensionBlockHooks{};
    if (c.hook) g_dimension_block_hooks.generate_block = generate_for_test;
    auto* facade = static_cast<DbObjectFacade*>(create_aligned_dimension_facade());
    ASSERT_NE(facade, nullptr);
    DimensionImpl* d = dimension_impl_of(facade);
    ASSERT_EQ(d->setDatabaseDefaults(db_), StatusOk);
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    // The table is only looked into, so it is opened with 0, but the model space record takes a
    // new entity and is opened with 1.
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    ObjectId id;
    ASSERT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, facade), StatusOk);
    space->close();
    // This close must not build a block, since the dimension has no display link yet. The count
    // checked below covers both closes and is at most 1.
    ASSERT_EQ(facade->close(), StatusOk);
    DbObjectFacade* opened = nullptr;
    ASSERT_EQ(open_object(&opened, id, 1, 0), StatusOk);
    d = dimension_impl_of(opened);
    // Attaching a link does not count as a change: the last case has the link, gets no new text
    // and expects no building.
    if (c.displayed) d->attachDisplayLink(new_short_link());
    if (c.changed) d->setDimensionText("typed");
    ASSERT_EQ(opened->close(), StatusOk);
    EXPECT_EQ(g_generated, c.generated) << c.hook << c.displayed << c.changed;
    ASSERT_EQ(open_object(&opened, id, 0, 0), StatusOk);
    d = dimension_impl_of(opened);
    Point3d at;
    d->dimensionBlockPosition(&at);
    char* text = d->dimensionText();
    // The builder's text replaces "typed", which shows that the record is loaded back into the
    // dimension after the hook. Without a build the typed text stays, and an unchanged dimension
    // answers an empty string here, not null.
    if (c.generated) {
      expect_point(at, 7, 8, 0, "the block position the module gave");
      EXPECT_STREQ(text, "built");
    } else {
      expect_point(at, 0, 0, 0, "the block position kept");
      EXPECT_STREQ(text, c.changed ? "typed" : "");
    }
    free_interface_string(&text);
    ASSERT_EQ(opened->close(), StatusOk);
  }
  // Leaves no test function behind in the global hooks for the tests that follow.
  g_dimension_block_hooks = DimensionBlockHooks{};
}

// Counts the calls of gap_overrides, that is, how often a closing dimension asks for the overrides
// of its chosen style.
int g_chosen_style_calls = 0;
int choose_style_zero(int16_t) { return 0; }
// Answers 0, meaning that no block was built, which is the opposite of generate_for_test.
int generate_nothing() { return 0; }
// The group a dimension taking style 0 gets: the text gap (147) at 0.5.
TypedValue* gap_overrides(int style, const RuntimeObject*) {
  // The result is a linked list of three nodes: the application name (1001), the code 147 (1070)
  // and its value 0.5 (1040). The value has to follow its code directly, as the test looks for the
  // two side by side.
  ++g_chosen_style_calls;
  EXPECT_EQ(style, 0);
  TypedValue* app = app_list_node_new(1001);
  app->value.text = static_cast<char*>(string_heap_alloc(std::strlen(kProgramAppName) + 1));
  std::strcpy(app->value.text, kProgramAppName);
  TypedValue* code = app_list_node_new(1070);
  code->value.int16 = 147;
  app->next = code;
  TypedValue* value = app_list_node_new(1040);
  value->value.real = 0.5;
  code->next = value;
  return app;
}

TEST_F(DimensionEntityTest, ADimensionTakingAStyleAtItsCloseKeepsItsOverridesAgainstItOnlyWhenItsBlockIsBuilt) {
  for (const bool builds : {true, false}) {
    SCOPED_TRACE(builds ? "built" : "not built");
    g_chosen_style_calls = 0;
    g_dimension_block_hooks = DimensionBlockHooks{};
    g_dimension_block_hooks.generate_block = builds ? generate_for_test : generate_nothing;
    g_dimension_block_hooks.style_for_type = choose_style_zero;
    g_dimension_block_hooks.overrides_for_style = gap_overrides;
    auto* facade = static_cast<DbObjectFacade*>(create_aligned_dimension_facade());
    ASSERT_NE(facade, nullptr);
    ASSERT_EQ(dimension_impl_of(facade)->setDatabaseDefaults(db_), StatusOk);
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    ObjectId id;
    ASSERT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, facade), StatusOk);
    space->close();
    ASSERT_EQ(facade->close(), StatusOk);
    DbObjectFacade* opened = nullptr;
    ASSERT_EQ(open_object(&opened, id, 1, 0), StatusOk);
    DimensionImpl* d = dimension_impl_of(opened);
    d->attachDisplayLink(new_short_link());
    d->setDimensionText("typed");
    ASSERT_EQ(opened->close(), StatusOk);
    // The overrides are asked for once in both runs. What differs is whether they are kept, and
    // that depends on the builder's answer.
    EXPECT_EQ(g_chosen_style_calls, 1);
    ASSERT_EQ(open_object(&opened, id, 0, 0), StatusOk);
    TypedValue* kept = persistent_impl_of(opened)->extendedDataFor(kProgramAppName);
    bool gap = false;
    // Looks for 147 followed at once by 0.5. The loop ends at the last node because each step also
    // reads the next one, and a null list, when there is no data, skips it altogether.
    for (const TypedValue* v = kept; v && v->next; v = v->next)
      if (v->code == 1070 && v->value.int16 == 147 && v->next->code == 1040 && v->next->value.real == 0.5) gap = true;
    EXPECT_EQ(gap, builds);
    if (kept) app_list_free(kept);
    ASSERT_EQ(opened->close(), StatusOk);
  }
  g_dimension_block_hooks = DimensionBlockHooks{};
}

TEST_F(DimensionEntityTest, ExtentsAreTheBlocksEntitiesAtTheBlockPlacement) {
  const ObjectId block = addBlock("picture", Point3d(10, 10, 0));
  DimensionImpl* d = make(1);
  ASSERT_EQ(d->setDimensionBlockId(block), StatusOk);
  // The block's line runs from 0 to 1 on x as seen from its origin at (10, 10). Scaled by 2 it
  // reaches 2, the quarter turn lays it along y, and the move to (5, 5) gives x from 5 to 5 and y
  // from 5 to 7.
  d->setDimensionBlockPosition(Point3d(5, 5, 0));
  d->setBlockScale(Scale3d(2, 2, 2));
  d->setBlockRotation(kHalfPi);
  EntityExtents e = empty_extents();
  ASSERT_EQ(d->geomExtents(&e), StatusOk);
  EXPECT_NEAR(e.min[0], 5.0, 1e-9);
  EXPECT_NEAR(e.max[0], 5.0, 1e-9);
  EXPECT_NEAR(e.min[1], 5.0, 1e-9);
  EXPECT_NEAR(e.max[1], 7.0, 1e-9);
  // Without a block there are no entities to measure, and the call has to answer with an error
  // status.
  DimensionImpl* orphan = make(1);
  EXPECT_NE(orphan->geomExtents(&e), StatusOk);
  takeReports();
}

}  // namespace
}  // namespace tracery
