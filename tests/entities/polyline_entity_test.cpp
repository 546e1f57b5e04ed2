/*
 * Builds polylines, their vertices and their sequence end, then checks how they store values and
 * how those values pass through setters, the shared record g_current_entity, tagged pairs, binary
 * images, geometry queries, transforms and the display's commit. Loose objects serve the checks
 * that need no owner, while objects appended to model space are reached by id and have to be
 * opened and closed around each use. Many checks write an object once in full and once through
 * EntityImpl alone, so the difference shows just the part the derived class adds. Refusal tests
 * read into an object with known values and then look for those same values. The current record,
 * the current database and the draw hooks are globals, so a test that depends on one sets it
 * first.
 */
#include "entities/polyline_entity.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <utility>
#include <limits>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/polyline_vertex.h"
#include "entities/sequence_end.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_draw.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/entity_filers.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

using testing::KindSerializer;
using Collector = testing::FilingCollector;
using testing::expect_point;

// Fixture with a database, the entity classes installed and the id of the model space block.
// Objects come in two forms: loose ones, kept in loose_ and reached directly, and ones in the
// database, reached by id through open().
class PolylineTest : public DatabaseTest {
 protected:
  PolylineTest() : DatabaseTest(testing::DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    DbObjectFacade* table = nullptr;
    // The base SetUp has to come first because db_ is used here. The block table is opened only
    // long enough to look up the model space id, then closed again, so no test starts with it
    // held.
    ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &model_, 0);
    ASSERT_EQ(table->close(), StatusOk);
  }
  // Returns only the implementation object. The facade that owns the interface side goes into
  // loose_, since the caller gets no other pointer to it. Position (1, 2, 0) and zeros elsewhere
  // are the starting values that later checks of an unchanged target rely on.
  PolylineVertexImpl* looseVertex() {
    PolylineVertexFacade* v = new_polyline_vertex(Point3d(1, 2, 0), 0.0, 0.0, 0.0, 0.0);
    EXPECT_NE(v, nullptr);
    loose_.push_back(v);
    return v->vertexImpl();
  }
  // A null bulges pointer gives straight segments. An empty point list is allowed and yields a
  // polyline without vertices, which many tests use when only the polyline's own fields matter.
  PolylineImpl* loosePolyline(const std::vector<Point3d>& points, const std::vector<double>* bulges = nullptr) {
    PolylineFacade* p = new_polyline(points, bulges, 0);
    EXPECT_NE(p, nullptr);
    loose_.push_back(p);
    return p->polylineImpl();
  }
  // A polyline in model space, closed; its id.
  ObjectId added(const std::vector<Point3d>& points, const std::vector<double>* bulges = nullptr,
                 int16_t colour = 3) {
    PolylineFacade* p = new_polyline(points, bulges, 0);
    EXPECT_NE(p, nullptr);
    // Defaults and colour are set before the append, because the sequence end takes its properties
    // from the polyline when that enters the database. A colour set later would come too late for
    // the test that compares the two.
    p->polylineImpl()->setDatabaseDefaults(db_);
    p->polylineImpl()->setColourIndex(colour);
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, model_, 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, p), StatusOk);
    // Both the block record and the polyline are closed before the id is returned, so a test can
    // open the polyline again in whichever mode it needs.
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(p->close(), StatusOk);
    return id;
  }
  // The dynamic_cast gives null when the id names an object of another class. The caller keeps
  // *out and must close it; the returned pointer is for use only until then. Mode 1 is passed
  // where a test changes the polyline and mode 0 where it only reads.
  static PolylineImpl* open(ObjectId id, int mode, DbObjectFacade** out) {
    EXPECT_EQ(open_object(out, id, mode, 0), StatusOk);
    return dynamic_cast<PolylineImpl*>(persistent_impl_of(*out));
  }
  // The vertex positions (plane) of a polyline in the database.
  static std::vector<Point3d> positions(ObjectId id) {
    DbObjectFacade* object = nullptr;
    // Opens the polyline and each vertex for reading, in the order of vertexIds(). Callers close
    // their own write access to the polyline before they come here.
    PolylineImpl* p = open(id, 0, &object);
    std::vector<Point3d> out;
    for (ObjectId v : p->vertexIds()) {
      DbObjectFacade* vo = nullptr;
      EXPECT_EQ(open_object(&vo, v, 0, 0), StatusOk);
      Point3d q;
      static_cast<PolylineVertexImpl*>(persistent_impl_of(vo))->position(&q);
      out.push_back(q);
      EXPECT_EQ(vo->close(), StatusOk);
    }
    EXPECT_EQ(object->close(), StatusOk);
    return out;
  }
  ObjectId model_;
};

// The word count shows which values occupy storage. Start width 2 with end width 0 takes two
// words; once the end width is 2 as well, one word serves for both. A nonzero z adds one, and
// setting z back to 0 gives it up again.
TEST_F(PolylineTest, VertexWidthsKeepTheEndWidthOnlyWhileItDiffers) {
  PolylineVertexImpl* v = looseVertex();
  EXPECT_EQ(v->subclassWordCount(), 0);
  ASSERT_EQ(v->setStartWidth(2.0), StatusOk);
  // The end width a reader saw (0) stays: it now differs and takes a field of its own.
  EXPECT_EQ(v->startWidth(), 2.0);
  EXPECT_EQ(v->endWidth(), 0.0);
  EXPECT_EQ(v->subclassWordCount(), 2);
  ASSERT_EQ(v->setEndWidth(2.0), StatusOk);
  EXPECT_EQ(v->endWidth(), 2.0);
  EXPECT_EQ(v->subclassWordCount(), 1);
  // z: no field at 0, one at 1.5.
  ASSERT_EQ(v->setPosition(Point3d(4, 5, 1.5)), StatusOk);
  EXPECT_EQ(v->subclassWordCount(), 2);
  Point3d p;
  expect_point(*v->position(&p), 4, 5, 1.5);
  ASSERT_EQ(v->setPosition(Point3d(4, 5, 0)), StatusOk);
  EXPECT_EQ(v->subclassWordCount(), 1);
}

// Each row is the next record the same vertex takes back (as write-backs do, mostly repeating
// what it holds): the vertex then holds that record, and its end width takes a field only while
// it differs from the start width.
TEST_F(PolylineTest, VertexTakesBackEveryChangedFieldOfARepeatedRecord) {
  // The last member is the expected subclassWordCount(). In the row 1.5, 2, 2, -0.5, 0.3 the z,
  // start width, bulge and tangent take a word each and the equal end width none, which makes 4.
  // In the row with start 0 and end 2 the end width alone takes the one word.
  struct Row {
    double z, start, end, bulge, tangent;
    int words;
  };
  const Row rows[] = {
      {0.0, 0.0, 0.0, 0.0, 0.0, 0},  {0.0, 0.0, 0.0, 0.5, 0.0, 1},  {0.0, 0.0, 0.0, 0.5, 0.0, 1},
      {0.0, 1.0, 1.0, 0.5, 0.0, 2},  {0.0, 2.0, 1.0, 0.5, 0.0, 3},  {0.0, 2.0, 2.0, 0.5, 0.0, 2},
      {1.5, 2.0, 2.0, -0.5, 0.3, 4}, {1.5, 2.0, 2.0, -0.5, 0.3, 4}, {0.0, 0.0, 2.0, 0.0, 0.0, 1},
      {0.0, 0.0, 0.0, 0.0, 0.0, 0},
  };
  PolylineVertexImpl* v = looseVertex();
  int row_number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row_number++);
    // Storing first fills the shared record with the vertex's own state, so the fields that a row
    // does not name go back unchanged. Only the values assigned below can then differ at the load.
    v->storeToCoreRecord();
    g_current_entity.point2 = Point3{3.0, 4.0, row.z};
    g_current_entity.vertex_start_width = row.start;
    g_current_entity.vertex_end_width = row.end;
    g_current_entity.bulge = row.bulge;
    g_current_entity.tangent_direction = row.tangent;
    ASSERT_EQ(v->loadFromCoreRecord(), StatusOk);
    Point3d q;
    expect_point(*v->position(&q), 3.0, 4.0, row.z);
    EXPECT_EQ(v->startWidth(), row.start);
    EXPECT_EQ(v->endWidth(), row.end);
    EXPECT_EQ(v->bulge(), row.bulge);
    EXPECT_EQ(v->tangent(), row.tangent);
    EXPECT_EQ(v->subclassWordCount(), row.words);
  }
}

// The flag bits have a precedence: 16 decides before 8, and 8 before 1. So 24 (16 + 8) gives kind
// 1 and 9 (8 + 1) gives kind 2. Bit 2 has no part in the kind, which is why flags 2 still answers
// 0.
TEST_F(PolylineTest, VertexKindsFollowTheFlags) {
  PolylineVertexImpl* v = looseVertex();
  struct Case {
    uint8_t flags;
    int kind;
  } kinds[] = {{0, 0}, {1, 3}, {8, 2}, {16, 1}, {24, 1}, {9, 2}, {2, 0}};
  for (const Case& c : kinds) {
    v->setVertexFlags(c.flags);
    EXPECT_EQ(v->vertexKind(), c.kind) << int(c.flags);
  }
  // Only bits 1, 2, 8 and 16 are kept.
  v->setVertexFlags(0xFF);
  EXPECT_EQ(v->vertexFlags(), 0x1B);
  // 19 is 16 + 2 + 1. Choosing kind 2 drops bits 16 and 1, sets bit 8 and keeps the independent
  // bit 2, giving 10. The invalid kind 5 is refused, yet the old kind bit is gone afterwards: 10
  // becomes 2.
  v->setVertexFlags(19);
  ASSERT_EQ(v->setVertexKind(2), StatusOk);
  EXPECT_EQ(v->vertexFlags(), 10);
  EXPECT_EQ(v->setVertexKind(5), StatusInvalidInput);
  EXPECT_EQ(v->vertexFlags(), 2);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(PolylineTest, VertexBinaryWidthsUseOneNegatedRealForEqualWidths) {
  struct Case {
    double start, end;
    int reals;  // widths in the image
  } cases[] = {{3, 3, 1}, {0, 0, 2}, {0, 5, 2}, {2, 1, 2}};
  for (const Case& c : cases) {
    PolylineVertexImpl* v = looseVertex();
    v->setStartWidth(c.start);
    v->setEndWidth(c.end);
    v->setBulge(0.5);
    v->setTangent(1.25);
    v->setPosition(Point3d(1, 2, 1.5));
    KindSerializer base(kSerializerKindMemory);
    // The qualified call bypasses the override and writes the entity part alone. Subtracting its
    // length leaves the vertex part: 1 + 24 + 8 + 16 = 49 bytes for widths 3 and 3, and 57 for 2
    // and 1.
    ASSERT_EQ(v->EntityImpl::writeBinaryBody(&base), StatusOk);
    KindSerializer s(kSerializerKindMemory);
    ASSERT_EQ(v->writeBinaryBody(&s), StatusOk);
    // flags byte, point, widths, bulge, tangent
    EXPECT_EQ(s.buffer().length() - base.buffer().length(), 1 + 24 + 8 * c.reals + 16) << c.start << " " << c.end;
    // Writing leaves the position at the end of the buffer, so it has to go back to the start
    // before the same stream is read.
    s.seek(0, 0);
    PolylineVertexImpl* back = looseVertex();
    ASSERT_EQ(back->readBinaryBody(&s), StatusOk);
    EXPECT_EQ(back->startWidth(), c.start);
    EXPECT_EQ(back->endWidth(), c.end);
    EXPECT_EQ(back->bulge(), 0.5);
    EXPECT_EQ(back->tangent(), 1.25);
    Point3d p;
    expect_point(*back->position(&p), 1, 2, 1.5);
  }
}

TEST_F(PolylineTest, DamagedVertexAndPolylineImagesAreRefusedAndLeaveTheObjectAsItWas) {
  PolylineVertexImpl* v = looseVertex();
  v->setStartWidth(1.0);
  v->setEndWidth(2.0);
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(v->writeBinaryBody(&whole), StatusOk);
  KindSerializer base(kSerializerKindMemory);
  ASSERT_EQ(v->EntityImpl::writeBinaryBody(&base), StatusOk);
  // Each cut keeps the whole entity part and ends somewhere in the vertex part, from none of its
  // bytes to all but the last. With widths 1 and 2 that part is 1 + 24 + 16 + 16 = 57 bytes, so
  // there are 57 cuts, each read into a new vertex whose widths are still 0.
  for (int32_t cut = base.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    PolylineVertexImpl* target = looseVertex();
    EXPECT_EQ(target->readBinaryBody(&part), StatusStreamError) << cut;
    EXPECT_EQ(target->startWidth(), 0.0) << cut;
    EXPECT_EQ(target->endWidth(), 0.0) << cut;
  }
  // A bulge that is no number: the whole image is refused.
  std::vector<uint8_t> bytes(whole.buffer().data(), whole.buffer().data() + whole.buffer().length());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Bulge and tangent are the last two reals of the image, so the bulge starts 16 bytes before the
  // end. A layout that added a field after them would make this overwrite the wrong value.
  std::memcpy(bytes.data() + bytes.size() - 16, &nan, sizeof nan);
  KindSerializer bad(kSerializerKindMemory);
  ASSERT_EQ(bad.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size())), StatusOk);
  bad.seek(0, 0);
  PolylineVertexImpl* target = looseVertex();
  // A complete image with a bad value gives StatusInvalidInput, where a short one gave
  // StatusStreamError. The valid start width 1.0 stands ahead of the bulge in the image, so the
  // 0.0 found below shows that nothing is stored until the values have been checked.
  EXPECT_EQ(target->readBinaryBody(&bad), StatusInvalidInput);
  EXPECT_EQ(target->bulge(), 0.0);
  EXPECT_EQ(target->startWidth(), 0.0);

  PolylineImpl* p = loosePolyline({});
  // The setter and the writer let an infinite elevation through; the check is made on reading. The
  // target starts at 4.0, a value that differs from both the default and the image, so keeping it
  // is visible.
  p->setElevation(std::numeric_limits<double>::infinity());
  KindSerializer image(kSerializerKindMemory);
  ASSERT_EQ(p->writeBinaryBody(&image), StatusOk);
  image.seek(0, 0);
  PolylineImpl* q = loosePolyline({});
  q->setElevation(4.0);
  EXPECT_EQ(q->readBinaryBody(&image), StatusInvalidInput);
  EXPECT_EQ(q->elevation(), 4.0);
}

// The flags are a sum of independent bits: closed 1, curve 4 and 128 make 133. Going back to curve
// type 0 removes the 4 and clears the smooth type, leaving 129, and clearing flag 128 then leaves
// the closed bit by itself.
TEST_F(PolylineTest, CurveTypesAndFlags) {
  PolylineImpl* p = loosePolyline({});
  p->setClosed(1);
  p->setFlag128();
  p->setCurveType(2);
  EXPECT_EQ(p->flags(), 133);
  EXPECT_EQ(p->smoothType(), 5);
  EXPECT_EQ(p->curveType(), 2);
  p->setCurveType(3);
  EXPECT_EQ(p->curveType(), 3);
  p->setCurveType(1);
  EXPECT_EQ(p->curveType(), 1);
  p->setCurveType(0);
  EXPECT_EQ(p->flags(), 129);
  EXPECT_EQ(p->smoothType(), 0);
  EXPECT_EQ(p->hasFlag128(), 1);
  p->clearFlag128();
  EXPECT_EQ(p->isClosed(), 1);
  EXPECT_EQ(p->flags(), 1);
  // Flag 4 without a smooth type is reported and answers 0.
  g_current_entity.polyline_flags = 4;
  g_current_entity.fit_type = 0;
  g_current_entity.follow_flag = 0;
  ASSERT_EQ(p->loadFromCoreRecord(), StatusOk);
  EXPECT_EQ(p->curveType(), 0);
  expectReports(ReportKind::Assertion, 1);
}

// The default normal (0, 0, 1) and the zero normal need no words, another normal needs three and a
// nonzero thickness one. With normal and thickness both present the count is 4, and taking the
// normal away must leave the thickness of 2 readable in the one word that remains.
TEST_F(PolylineTest, NormalAndThicknessCostNoStorageAtTheirDefaults) {
  PolylineImpl* p = loosePolyline({});
  EXPECT_EQ(p->subclassWordCount(), 0);
  // The zero normal is a state without words, with or without other words present.
  p->setNormal(Vector3d(0, 0, 0));
  EXPECT_EQ(p->subclassWordCount(), 0);
  Vector3d zero;
  EXPECT_EQ(p->normal(&zero)->z, 0.0);
  p->setNormal(Vector3d(0, 0.6, 0.8));
  EXPECT_EQ(p->subclassWordCount(), 3);
  p->setThickness(2.0);
  EXPECT_EQ(p->subclassWordCount(), 4);
  Vector3d n;
  p->normal(&n);
  EXPECT_EQ(n.y, 0.6);
  EXPECT_EQ(p->thickness(), 2.0);
  p->setNormal(Vector3d(0, 0, 1));
  EXPECT_EQ(p->subclassWordCount(), 1);
  p->normal(&n);
  EXPECT_EQ(n.z, 1.0);
  p->setNormal(Vector3d(0, 0, 0));
  p->normal(&n);
  EXPECT_EQ(n.z, 0.0);
  EXPECT_EQ(p->subclassWordCount(), 1);
  EXPECT_EQ(p->thickness(), 2.0);
}

TEST_F(PolylineTest, PolylineInTheDatabaseGetsItsVerticesAndASequenceEndWithItsProperties) {
  // Colour 5 is not the helper's default of 3, so finding 5 on the sequence end shows that it came
  // from this polyline.
  const ObjectId id = added({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 3, 0)}, nullptr, 5);
  DbObjectFacade* object = nullptr;
  PolylineImpl* p = open(id, 0, &object);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->vertexIds().size(), 3u);
  const ObjectId end = p->sequenceEndId();
  ASSERT_FALSE(end.isNull());
  EXPECT_EQ(p->endMarkerId(), end);
  EXPECT_EQ(object->close(), StatusOk);
  DbObjectFacade* end_object = nullptr;
  ASSERT_EQ(open_object(&end_object, end, 0, 0), StatusOk);
  EXPECT_EQ(end_object->isA(), g_sequence_end_class_desc);
  // The sequence end is owned by the polyline, not by the block. Its blockId() nevertheless
  // answers the model space, the block its owner stands in.
  auto* end_impl = static_cast<SequenceEndImpl*>(persistent_impl_of(end_object));
  EXPECT_EQ(end_impl->ownerId(), id);
  EXPECT_EQ(end_impl->colourIndex(), 5);
  ObjectId block;
  EXPECT_EQ(*end_impl->blockId(&block), model_);
  // The record of a sequence end keeps the elevation and thickness it held and names its owner.
  g_current_entity.elevation = 2.5;
  g_current_entity.thickness = 1.5;
  EXPECT_EQ(end_impl->storeToCoreRecord(), kCoreSequenceEnd);
  EXPECT_EQ(g_current_entity.elevation, 2.5);
  EXPECT_EQ(g_current_entity.thickness, 1.5);
  EXPECT_EQ(g_current_entity.owner_id, id);
  // Tagged: the entity part only; with every value one more pair, -2 with the owner.
  Collector plain(0), every(1);
  ASSERT_EQ(end_impl->writeTaggedBody(&plain), StatusOk);
  ASSERT_EQ(end_impl->writeTaggedBody(&every), StatusOk);
  EXPECT_EQ(plain.find(-2), nullptr);
  ASSERT_NE(every.find(-2), nullptr);
  Collector every_base(1);
  ASSERT_EQ(end_impl->EntityImpl::writeTaggedBody(&every_base), StatusOk);
  // Both collectors ask for every value, so the entity part is equal in the two and the single
  // extra pair has to be the owner pair found above.
  EXPECT_EQ(every.pairs.size(), every_base.pairs.size() + 1);
  EXPECT_EQ(end_object->close(), StatusOk);
  // A sequence end outside a database has no block.
  SequenceEndFacade* loose = static_cast<SequenceEndFacade*>(create_sequence_end_facade());
  loose_.push_back(loose);
  EXPECT_TRUE(loose->sequenceEndImpl()->blockId(&block)->isNull());
  // A vertex knows the block too.
  ASSERT_EQ(open_object(&object, id, 0, 0), StatusOk);
  DbObjectFacade* vertex = nullptr;
  ASSERT_EQ(open_object(&vertex, static_cast<PolylineImpl*>(persistent_impl_of(object))->vertexIds()[1], 0, 0),
            StatusOk);
  EXPECT_EQ(*static_cast<VertexImpl*>(persistent_impl_of(vertex))->blockId(&block), model_);
  EXPECT_EQ(vertex->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(PolylineTest, TaggedFormsSkipDefaultsAndReadBack) {
  PolylineImpl* fresh = loosePolyline({});
  Collector plain(0);
  ASSERT_EQ(fresh->writeTaggedBody(&plain), StatusOk);
  Collector base(0);
  ASSERT_EQ(fresh->EntityImpl::writeTaggedBody(&base), StatusOk);
  const std::vector<int> plain_codes = plain.codes();
  // The entity part comes first, so skipping as many pairs as the entity form has leaves the
  // polyline's own codes. Both iterators must point into the same vector, hence the codes are kept
  // in a variable first.
  std::vector<int> own(plain_codes.begin() + static_cast<long>(base.pairs.size()), plain_codes.end());
  EXPECT_EQ(own, (std::vector<int>{100, 66, 10}));
  Collector every(1);
  ASSERT_EQ(fresh->writeTaggedBody(&every), StatusOk);
  Collector every_base(1);
  ASSERT_EQ(fresh->EntityImpl::writeTaggedBody(&every_base), StatusOk);
  const std::vector<int> every_codes = every.codes();
  std::vector<int> all(every_codes.begin() + static_cast<long>(every_base.pairs.size()), every_codes.end());
  // Asking for every value adds the groups that stand at their defaults, but not the thickness:
  // group 39 stays out while it is 0 and appears further down, where it is set to -1.
  EXPECT_EQ(all, (std::vector<int>{100, 66, 10, 70, 40, 41, 210, 71, 72, 73, 74, 75}));

  g_current_database = db_;
  const ObjectId id = added({Point3d(1, 2, 0), Point3d(3, 4, 0)});
  DbObjectFacade* object = nullptr;
  PolylineImpl* p = open(id, 1, &object);
  p->setDefaultStartWidth(0.5);
  p->setDefaultEndWidth(0.5);
  p->setElevation(3.0);
  p->setThickness(-1.0);
  p->setNormal(Vector3d(0, 1, 0));
  p->setLayerByName("0");
  Collector out(0);
  ASSERT_EQ(p->writeTaggedBody(&out), StatusOk);
  // The elevation has no group of its own in this form; it travels as the z of group 10 and is
  // read back from there.
  EXPECT_EQ(out.find(10)->value.point[2], 3.0);
  EXPECT_EQ(out.find(39)->value.real, -1.0);
  testing::PairListReader in(out.readerInput());
  PolylineImpl* back = loosePolyline({});
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(back->elevation(), 3.0);
  EXPECT_EQ(back->thickness(), -1.0);
  EXPECT_EQ(back->defaultStartWidth(), 0.5);
  Vector3d n;
  EXPECT_EQ(back->normal(&n)->y, 1.0);
  // A vertex whose widths equal the polyline's defaults writes neither 40 nor 41.
  DbObjectFacade* vertex = nullptr;
  ASSERT_EQ(open_object(&vertex, p->vertexIds()[0], 1, 0), StatusOk);
  auto* v = static_cast<PolylineVertexImpl*>(persistent_impl_of(vertex));
  v->setStartWidth(0.5);
  v->setEndWidth(0.5);
  v->setBulge(0.25);
  v->setLayerByName("0");
  Collector vplain(0), vevery(1);
  ASSERT_EQ(v->writeTaggedBody(&vplain), StatusOk);
  ASSERT_EQ(v->writeTaggedBody(&vevery), StatusOk);
  EXPECT_EQ(vplain.find(40), nullptr);
  EXPECT_EQ(vplain.find(41), nullptr);
  EXPECT_NE(vevery.find(40), nullptr);
  // The vertex was created with z 0, and its group 10 carries the polyline's elevation of 3. Read
  // into a vertex that has no polyline, the position comes back with z 0, as checked below.
  EXPECT_EQ(vplain.find(10)->value.point[2], 3.0);
  EXPECT_EQ(vplain.find(42)->value.real, 0.25);
  // The full form is the one read back, since the plain one left out both widths and a loose
  // vertex has no polyline whose defaults could fill them in.
  testing::PairListReader vin(vevery.readerInput());
  PolylineVertexImpl* vback = looseVertex();
  ASSERT_EQ(vback->readTaggedBody(&vin), StatusOk);
  EXPECT_EQ(vback->startWidth(), 0.5);
  EXPECT_EQ(vback->bulge(), 0.25);
  Point3d q;
  expect_point(*vback->position(&q), 1, 2, 0);
  EXPECT_EQ(vertex->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  // A non-finite value refuses the section.
  std::vector<TypedValue> damaged = out.readerInput();
  for (TypedValue& pair : damaged)
    if (pair.code == 40) pair.value.real = std::numeric_limits<double>::quiet_NaN();
  testing::PairListReader bad(damaged);
  PolylineImpl* target = loosePolyline({});
  EXPECT_EQ(target->readTaggedBody(&bad), StatusInvalidInput);
  EXPECT_EQ(target->defaultStartWidth(), 0.0);
  g_current_database = nullptr;
}

TEST_F(PolylineTest, BinaryImageRoundTripsAndTheHeaderOnlyKindStillFilesTheReferences) {
  const ObjectId id = added({Point3d(1, 2, 0), Point3d(3, 4, 0)});
  DbObjectFacade* object = nullptr;
  PolylineImpl* p = open(id, 1, &object);
  p->setClosed(1);
  p->setDefaultStartWidth(0.5);
  p->setDefaultEndWidth(0.75);
  p->setElevation(2.0);
  p->setThickness(3.0);
  p->setNormal(Vector3d(0, 0.6, 0.8));
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(p->writeBinaryBody(&s), StatusOk);
  s.seek(0, 0);
  DbObjectFacade* other = nullptr;
  // The receiving polyline is in the database and has a sequence end of its own. Reading replaces
  // that reference with the one in the image, so for the rest of the test both polylines name the
  // same sequence end.
  PolylineImpl* back = open(added({}), 1, &other);
  ASSERT_EQ(back->readBinaryBody(&s), StatusOk);
  EXPECT_EQ(back->isClosed(), 1);
  EXPECT_EQ(back->defaultStartWidth(), 0.5);
  EXPECT_EQ(back->defaultEndWidth(), 0.75);
  EXPECT_EQ(back->elevation(), 2.0);
  EXPECT_EQ(back->thickness(), 3.0);
  Vector3d n;
  EXPECT_EQ(back->normal(&n)->y, 0.6);
  EXPECT_EQ(back->sequenceEndId(), p->sequenceEndId());
  // Kind 4: the entity base, then only the two list references and the sequence end.
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(p->writeBinaryBody(&header), StatusOk);
  KindSerializer base(kSerializerKindIdMapping);
  ASSERT_EQ(p->EntityImpl::writeBinaryBody(&base), StatusOk);
  EXPECT_GT(header.tell(), base.tell());
  // Instead of fixed byte counts, the expected length is made by writing the same three references
  // to a stream of the same kind. Polyline fields such as the closed flag or elevation would make
  // the difference larger.
  KindSerializer refs(kSerializerKindIdMapping);
  const ObjectId first = p->vertexIds().front();
  const ObjectId last = p->vertexIds().back();
  const ObjectId end = p->sequenceEndId();
  refs.writeWeakRef(&first);
  refs.writeWeakRef(&last);
  refs.writeOwningStrongRef(&end);
  EXPECT_EQ(header.tell() - base.tell(), refs.tell());
  EXPECT_EQ(other->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
}

// Bulge 1 is a half circle, run counterclockwise, so from (4,0) to (8,0) it lies below the axis
// around (6,0) with radius 2. From (6,-3) the nearest point is (6,-2), at distance 1, while the
// straight segment is about 3.6 away.
TEST_F(PolylineTest, ClosestPointTakesArcsAndTheEarliestOfEquallyNearSegments) {
  // (0,0) -> (4,0) straight, then (4,0) -> (8,0) a half circle below the chord (bulge 1).
  const std::vector<double> bulges = {0.0, 1.0, 0.0};
  PolylineImpl* p = loosePolyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(8, 0, 0)}, &bulges);
  Point3d out;
  ASSERT_EQ(p->closestPointTo(Point3d(6, -3, 0), &out, 0), StatusOk);
  EXPECT_NEAR(out.distanceTo(Point3d(6, 0, 0)), 2.0, 1e-9);
  // The distance of 2 from the centre holds on the upper half of the circle too; the bound on y
  // makes sure the point lies on the half that belongs to the arc.
  EXPECT_LT(out.y, -1.0);
  // Equally near both segments (their shared vertex): the earlier segment's point.
  ASSERT_EQ(p->closestPointTo(Point3d(4, 5, 0), &out, 0), StatusOk);
  expect_point(out, 4, 0, 0);
  PolylineImpl* single = loosePolyline({Point3d(1, 1, 0)});
  // One vertex makes no segment, so there is nothing to be near to. The next check differs:
  // segments exist there, but curve type 3 is not supported by the query.
  EXPECT_EQ(single->closestPointTo(Point3d(), &out, 0), StatusNotApplicable);
  p->setCurveType(3);
  EXPECT_EQ(p->closestPointTo(Point3d(), &out, 0), StatusNotImplemented);
}

TEST_F(PolylineTest, ExtentsContainBulgedSegmentsAndTheThickness) {
  // The first bulge shapes the segment that leaves the first vertex. The last one belongs to the
  // closing segment and has no effect while the polyline is open.
  const std::vector<double> bulges = {1.0, 0.0};
  PolylineImpl* p = loosePolyline({Point3d(0, 0, 0), Point3d(4, 0, 0)}, &bulges);
  EntityExtents box = empty_extents();
  ASSERT_EQ(p->geomExtents(&box), StatusOk);
  // The half circle from (0,0) to (4,0) reaches y = -2.
  EXPECT_NEAR(box.min[1], -2.0, 1e-9);
  EXPECT_NEAR(box.max[0], 4.0, 1e-9);
  p->setThickness(5.0);
  ASSERT_EQ(p->geomExtents(&box), StatusOk);
  EXPECT_NEAR(box.max[2], 5.0, 1e-9);
  // Without vertices and thickness the box stays as given.
  PolylineImpl* empty = loosePolyline({});
  // With nothing to measure, the call succeeds without writing to the box. A caller that needs to
  // notice this has to pass in a box it can recognise afterwards.
  EntityExtents given = {{1, 2, 3}, {4, 5, 6}};
  ASSERT_EQ(empty->geomExtents(&given), StatusOk);
  EXPECT_EQ(given.min[0], 1.0);
  EXPECT_EQ(given.max[2], 6.0);
}

TEST_F(PolylineTest, ExtentsHoldTheBandOfAWidePolylineAndAClosingArc) {
  // A band 2 wide along the X axis reaches one unit either side of it.
  PolylineImpl* wide = loosePolyline({Point3d(0, 0, 0), Point3d(4, 0, 0)});
  wide->setDefaultStartWidth(2.0);
  wide->setDefaultEndWidth(2.0);
  EntityExtents box = empty_extents();
  ASSERT_EQ(wide->geomExtents(&box), StatusOk);
  EXPECT_NEAR(box.min[1], -1.0, 1e-9);
  EXPECT_NEAR(box.max[1], 1.0, 1e-9);
  EXPECT_NEAR(box.min[2], 0.0, 1e-9);  // within the polyline's plane only
  EXPECT_NEAR(box.max[2], 0.0, 1e-9);
  // The closing segment's bulge bends it out to y = 2; open, the polyline stays on the axis.
  const std::vector<double> bulges = {0.0, 1.0};
  PolylineImpl* closing = loosePolyline({Point3d(0, 0, 0), Point3d(4, 0, 0)}, &bulges);
  // The box still holds the band from above, with a maximum y of 1. Getting 0 here shows that the
  // call replaces the contents of the box and does not merge with them.
  ASSERT_EQ(closing->geomExtents(&box), StatusOk);
  EXPECT_NEAR(box.max[1], 0.0, 1e-9);
  closing->setClosed(1);
  ASSERT_EQ(closing->geomExtents(&box), StatusOk);
  EXPECT_NEAR(std::max(box.max[1], -box.min[1]), 2.0, 1e-9);
}

// Each step starts from the state the last one left: elevation 2 + 5 = 7, then doubled to 14, and
// the second vertex goes from (3, 1, 7) to (6, 2, 14). The polyline is closed before each look at
// the vertices, since positions() opens it again.
TEST_F(PolylineTest, TransformsMoveVerticesWidthsAndElevationOrNothing) {
  const ObjectId id = added({Point3d(1, 1, 0), Point3d(3, 1, 0)});
  DbObjectFacade* object = nullptr;
  PolylineImpl* p = open(id, 1, &object);
  p->setElevation(2.0);
  p->setDefaultStartWidth(1.0);
  Matrix3d up;
  up.setToTranslation(Vector3d(0, 0, 5));
  ASSERT_EQ(p->transformBy(up), StatusOk);
  EXPECT_EQ(p->elevation(), 7.0);
  EXPECT_EQ(object->close(), StatusOk);
  std::vector<Point3d> moved = positions(id);
  ASSERT_EQ(moved.size(), 2u);
  expect_point(moved[0], 1, 1, 7);
  expect_point(moved[1], 3, 1, 7);

  // Scale 2 about the origin: positions and widths double.
  p = open(id, 1, &object);
  Matrix3d twice;
  twice.setToIdentity();
  for (int i = 0; i < 3; ++i) twice.entry[i][i] = 2.0;
  ASSERT_EQ(p->transformBy(twice), StatusOk);
  EXPECT_EQ(p->defaultStartWidth(), 2.0);
  EXPECT_EQ(p->elevation(), 14.0);
  EXPECT_EQ(object->close(), StatusOk);
  expect_point(positions(id)[1], 6, 2, 14);

  // A non-uniform scale is refused and changes nothing, not even the vertices.
  p = open(id, 1, &object);
  Matrix3d skew;
  skew.setToIdentity();
  // Only x is stretched, so a width or an arc would have no single factor to scale by. The checks
  // after it cover both the polyline's fields and a vertex.
  skew.entry[0][0] = 3.0;
  EXPECT_EQ(p->transformBy(skew), StatusMatrixRefused);
  EXPECT_EQ(p->elevation(), 14.0);
  EXPECT_EQ(object->close(), StatusOk);
  expect_point(positions(id)[1], 6, 2, 14);

  // A vertex that cannot be opened for write: the transform ends with its status, nothing moved.
  p = open(id, 1, &object);
  DbObjectFacade* held = nullptr;
  // It is the second vertex that is held open for reading, so the refusal comes up after the first
  // one could have been handled. The first vertex still being at (2, 2, 14) is therefore the check
  // that matters.
  ASSERT_EQ(open_object(&held, p->vertexIds()[1], 0, 0), StatusOk);
  const Status refused = p->transformBy(up);
  EXPECT_NE(refused, StatusOk);
  EXPECT_EQ(p->elevation(), 14.0);
  EXPECT_EQ(held->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  expect_point(positions(id)[0], 2, 2, 14);

  // Without vertices the elevation becomes 0.
  PolylineImpl* empty = loosePolyline({});
  empty->setElevation(3.0);
  ASSERT_EQ(empty->transformBy(up), StatusOk);
  EXPECT_EQ(empty->elevation(), 0.0);
}

TEST_F(PolylineTest, CoreRecordCopiesOfPolylineAndVertex) {
  PolylineImpl* p = loosePolyline({});
  p->setClosed(1);
  p->setDefaultStartWidth(0.25);
  p->setDefaultEndWidth(0.5);
  p->setElevation(4.0);
  p->setThickness(1.0);
  // The polyline is stored before the vertex on purpose: the vertex leaves elevation and thickness
  // in the shared record as it finds them, so the 4 and 1 checked after the second store are the
  // polyline's.
  EXPECT_EQ(p->storeToCoreRecord(), kCorePolyline);
  EXPECT_EQ(g_current_entity.polyline_flags, 1);
  EXPECT_EQ(g_current_entity.start_width, 0.25);
  EXPECT_EQ(g_current_entity.end_width, 0.5);
  EXPECT_EQ(g_current_entity.elevation, 4.0);
  EXPECT_EQ(g_current_entity.thickness, 1.0);
  EXPECT_EQ(g_current_entity.follow_flag, 1);
  PolylineVertexImpl* v = looseVertex();
  v->setStartWidth(2.0);
  v->setBulge(0.5);
  // The vertex keeps the polyline's elevation and thickness in the record; a missing end width
  // reads as its start width.
  EXPECT_EQ(v->storeToCoreRecord(), kCoreVertex);
  EXPECT_EQ(g_current_entity.elevation, 4.0);
  EXPECT_EQ(g_current_entity.thickness, 1.0);
  EXPECT_EQ(g_current_entity.vertex_start_width, 2.0);
  // Setting only the start width left the end width at 0. As that differs from 2 it is a value of
  // its own, and the record receives 0, not the start width.
  EXPECT_EQ(g_current_entity.vertex_end_width, 0.0);
  EXPECT_EQ(g_current_entity.bulge, 0.5);
  g_current_entity.point2 = Point3{7, 8, 0};
  g_current_entity.vertex_end_width = 3.0;
  g_current_entity.vertex_flags = 0xFF;
  ASSERT_EQ(v->loadFromCoreRecord(), StatusOk);
  EXPECT_EQ(v->endWidth(), 3.0);
  EXPECT_EQ(v->vertexFlags(), 0x1B);
  Point3d q;
  expect_point(*v->position(&q), 7, 8, 0);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// What the polyline's commit hands the display: every id made current and every commit, with
// the record's type at that commit.
std::vector<ObjectId> g_made_current;
std::vector<std::pair<ObjectId, int>> g_committed;

// Takes the place of the display's hook that loads an entity into the shared record. It sets the
// id so that the commit which follows can note which entity it was called for.
int record_make_current(ObjectId id) {
  g_made_current.push_back(id);
  g_current_entity.id = id;
  g_current_entity.type = 1;  // whatever the walk reads; the commit notes what it got
  return 0;
}
// Copies id and type at the moment of the call, because the shared record is overwritten for the
// next part.
void record_commit(int) { g_committed.push_back({g_current_entity.id, g_current_entity.type}); }

TEST_F(PolylineTest, CommitAsCurrentCommitsThePolylineItsVerticesAndItsSequenceEndInOrder) {
  const ObjectId id = added({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 3, 0)});
  DbObjectFacade* object = nullptr;
  PolylineImpl* p = open(id, 0, &object);
  ASSERT_NE(p, nullptr);
  const std::vector<ObjectId> vertices = p->vertexIds();
  const ObjectId end = p->sequenceEndId();
  ASSERT_EQ(vertices.size(), 3u);
  // Without the display's commit nothing is committed.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.id = id;
  g_made_current.clear();
  g_committed.clear();
  EXPECT_EQ(p->commitAsCurrent(0), 0);
  EXPECT_TRUE(g_committed.empty());
  g_entity_draw_hooks.make_current = record_make_current;
  g_entity_draw_hooks.commit_current = record_commit;
  // Another entity current: refused (and reported).
  g_current_entity.id = vertices[0];
  EXPECT_EQ(p->commitAsCurrent(0), 0);
  EXPECT_EQ(takeReports().size(), 1u);
  EXPECT_TRUE(g_committed.empty());
  g_current_entity.id = id;
  EXPECT_EQ(p->commitAsCurrent(0), 1);
  const std::vector<ObjectId> parts = {vertices[0], vertices[1], vertices[2], end};
  // The polyline is already current and is not made current again, so there are four such calls
  // but five commits. This is why the loop below compares part i with commit i + 1.
  EXPECT_EQ(g_made_current, parts);
  ASSERT_EQ(g_committed.size(), 5u);
  // The polyline itself first, its record filled from the object.
  EXPECT_EQ(g_committed[0].first, id);
  EXPECT_EQ(g_committed[0].second, kCorePolyline);
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(g_committed[i + 1].first, parts[i]) << i;
  // The hooks are global and point to the recorders in this file; left in place, they would also
  // be called from later tests that commit an entity.
  g_entity_draw_hooks = EntityDrawHooks{};
  g_current_entity = EntityRecord{};
  EXPECT_EQ(object->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
