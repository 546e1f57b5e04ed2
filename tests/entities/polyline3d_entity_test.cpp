// The 3D polyline and its vertex as database objects: vertices in the list before and after the
// polyline joins a drawing, curve types and flags in the tagged form, the binary image, extents,
// whole-or-nothing transforms and the record copies.
#include "entities/polyline3d_entity.h"

#include <gtest/gtest.h>

#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "foundation/entity_record.h"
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

// Memory serializer that reports the kind it was given, so one test can compare the images filed
// for different kinds.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// The pairs after the class's own subclass markers (the entity base's, then one for the
// polyline and two for a vertex): the class's own section.
class Collector : public testing::PairCollector {
 public:
  // The marker count says where the own section starts: the tests pass 2 for a polyline and 3 for
  // a vertex. A non-zero every asks for default values too.
  Collector(int every, int markers) : every_(every), markers_(markers) {}
  int fileEveryValue() const override { return every_; }
  std::vector<int> ownCodes() const {
    std::vector<int> out;
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      // Markers are counted but never collected, so the lists of expected codes hold no 100.
      if (pair.code == 100) ++markers;
      else if (markers >= markers_) out.push_back(pair.code);
    }
    return out;
  }
  // Gives the first match in the own section. The value is read as a 16-bit integer, so this suits
  // flag and type groups, not coordinates.
  int ownInt(int code) const {
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) ++markers;
      else if (markers >= markers_ && pair.code == code) return pair.value.int16;
    }
    // Stands for a group that was not filed, which a plain 0 could not, since group 75 may be
    // filed with the value 0.
    return -1000;
  }

 private:
  int every_;
  int markers_;
};

void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

class Polyline3dTest : public DatabaseTest {
 protected:
  Polyline3dTest() : DatabaseTest(testing::DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
    // Keeps just the id of model space; the table is closed straight away and added() opens the
    // record by id when it needs it.
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &model_, 0);
    ASSERT_EQ(table->close(), StatusOk);
  }
  // A polyline outside any drawing: its vertices have no ids and are kept by the polyline itself.
  // It stays on loose_, so a test must not delete it.
  Polyline3dImpl* loose(int type, const std::vector<Point3d>& points, int closed) {
    Polyline3dFacade* p = new_polyline3d(type, points, closed);
    EXPECT_NE(p, nullptr);
    loose_.push_back(p);
    return p->polyline3dImpl();
  }
  Polyline3dVertexImpl* looseVertex(const Point3d& at) {
    Polyline3dVertexFacade* v = new_polyline3d_vertex(at);
    EXPECT_NE(v, nullptr);
    loose_.push_back(v);
    return v->vertexImpl();
  }
  // A polyline made with its vertices outside the drawing, then added to model space.
  ObjectId added(const std::vector<Point3d>& points) {
    // Not put on loose_, unlike the objects above, because the polyline joins the drawing through
    // appendEntity().
    Polyline3dFacade* p = new_polyline3d(0, points, 0);
    EXPECT_NE(p, nullptr);
    p->polyline3dImpl()->setDatabaseDefaults(db_);
    DbObjectFacade* record = nullptr;
    // Mode 1 is used here and wherever a test changes an object; plain reading uses mode 0.
    EXPECT_EQ(open_object(&record, model_, 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, p), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    // The appended polyline is still open at this point and must be closed, so that the tests can
    // open it again by its id.
    EXPECT_EQ(p->close(), StatusOk);
    return id;
  }
  // The caller has to close *out, also when the result is null because the object is not a 3D
  // polyline.
  static Polyline3dImpl* open(ObjectId id, int mode, DbObjectFacade** out) {
    EXPECT_EQ(open_object(out, id, mode, 0), StatusOk);
    return dynamic_cast<Polyline3dImpl*>(persistent_impl_of(*out));
  }
  // Opens the polyline anew and reads the positions through it, so tests see what the drawing
  // holds and not a pointer from before. The polyline must be closed beforehand if it was open for
  // changes.
  static std::vector<Point3d> positions(ObjectId id) {
    DbObjectFacade* object = nullptr;
    Polyline3dImpl* p = open(id, 0, &object);
    std::vector<Point3d> out = p ? p->vertexPositions() : std::vector<Point3d>{};
    EXPECT_EQ(object->close(), StatusOk);
    return out;
  }
  ObjectId model_;
};

TEST_F(Polyline3dTest, VerticesGivenBeforeThePolylineHasAnIdAreAllKeptWhenItJoinsTheDrawing) {
  const ObjectId id = added({Point3d(0, 0, 0), Point3d(1, 2, 3), Point3d(4, 5, 6)});
  const std::vector<Point3d> got = positions(id);
  ASSERT_EQ(got.size(), 3u);
  expect_point(got[1], 1, 2, 3);
  expect_point(got[2], 4, 5, 6);
  DbObjectFacade* object = nullptr;
  Polyline3dImpl* p = open(id, 1, &object);
  ASSERT_NE(p, nullptr);
  // Joining the drawing also gave the polyline its sequence end object, not just ids for the three
  // vertices.
  EXPECT_FALSE(p->sequenceEndId().isNull());
  // Once it has an id, an appended vertex gets one too; a loose polyline refuses that form.
  ObjectId vertex_id;
  Polyline3dVertexFacade* more = new_polyline3d_vertex(Point3d(7, 8, 9));
  ASSERT_EQ(p->appendVertexWithId(&vertex_id, more), StatusOk);
  EXPECT_FALSE(vertex_id.isNull());
  // The appended vertex comes back open and needs a close of its own, besides that of the
  // polyline.
  EXPECT_EQ(more->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  EXPECT_EQ(positions(id).size(), 4u);
  Polyline3dImpl* outside = loose(0, {}, 0);
  Polyline3dVertexImpl* spare = looseVertex(Point3d());
  ObjectId none;
  // Without a database no id can be handed out, so the call is refused and the id argument stays
  // null.
  EXPECT_EQ(outside->appendVertexWithId(&none, spare->publicObject()), StatusNoDatabase);
  EXPECT_TRUE(none.isNull());
  DbObjectFacade* vertex = nullptr;
  EXPECT_EQ(outside->openVertex(&vertex, kNullId, 0), StatusNullId);
}

TEST_F(Polyline3dTest, TheTaggedFormCarriesTheCurveTypeAndTheClosedFlag) {
  struct Case {
    int type, closed, every;
    std::vector<int> codes;
    int flags, smooth;
  };
  // The flags add up as 8 for every 3D polyline, 1 for closed and 4 for a spline type: type 2
  // closed gives 8 + 4 + 1 = 13. Types 1 and 2 file group 75 as 5 and 6; -1000 means the group is
  // absent.
  const Case cases[] = {
      {0, 0, 0, {66, 10, 70}, 8, -1000},
      {0, 1, 0, {66, 10, 70}, 9, -1000},
      {2, 1, 0, {66, 10, 70, 75}, 13, 6},
      {1, 0, 0, {66, 10, 70, 75}, 12, 5},
      {7, 1, 0, {66, 10, 70}, 9, -1000},  // a type outside the splines is kept but files as none
      {7, 0, 1, {66, 10, 70, 40, 41, 210, 71, 72, 73, 74, 75}, 8, 0},
      {0, 0, 1, {66, 10, 70, 40, 41, 210, 71, 72, 73, 74, 75}, 8, 0},
  };
  for (const Case& c : cases) {
    Polyline3dImpl* p = loose(c.type, {}, c.closed);
    // The type is held as given, even 7; the fallback to none is made when the pairs are written.
    EXPECT_EQ(p->curveType(), c.type);
    Collector out(c.every, 2);
    ASSERT_EQ(p->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownCodes(), c.codes) << c.type << " " << c.closed << " " << c.every;
    EXPECT_EQ(out.ownInt(70), c.flags) << c.type << " " << c.closed;
    EXPECT_EQ(out.ownInt(75), c.smooth) << c.type << " " << c.closed;
  }
}

TEST_F(Polyline3dTest, VertexFlagsKeepFourBitsAndReadWith32) {
  Polyline3dVertexImpl* v = looseVertex(Point3d(1, 2, 3));
  // Of 8 + 4 + 64 the 4 and the 64 are dropped. The 8 remains, and reading adds 32, hence 40 and
  // kind 2.
  ASSERT_EQ(v->setVertexFlags(8 | 4 | 64), StatusOk);
  EXPECT_EQ(v->vertexFlags(), 40);
  EXPECT_EQ(v->vertexKind(), 2);
  // The kind is held in the same flags: kind 1 replaces the 8 with 16, so the flags read 16 + 32 =
  // 48. Kind 0 clears both and leaves 32.
  ASSERT_EQ(v->setVertexKind(1), StatusOk);
  EXPECT_EQ(v->vertexFlags(), 48);
  EXPECT_EQ(v->vertexKind(), 1);
  ASSERT_EQ(v->setVertexKind(0), StatusOk);
  EXPECT_EQ(v->vertexFlags(), 32);
  Collector plain(0, 3);
  ASSERT_EQ(v->writeTaggedBody(&plain), StatusOk);
  EXPECT_EQ(plain.ownCodes(), (std::vector<int>{10, 70}));
  EXPECT_EQ(plain.ownInt(70), 32);
  Collector every(1, 3);
  ASSERT_EQ(v->writeTaggedBody(&every), StatusOk);
  EXPECT_EQ(every.ownCodes(), (std::vector<int>{10, 40, 41, 42, 70, 50, 71, 72, 73, 74}));
  // The binary image keeps the position and flags; a cut one changes nothing.
  v->setVertexFlags(kVertexSplineFit);
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(v->writeBinaryBody(&whole), StatusOk);
  whole.seek(0, 0);
  Polyline3dVertexImpl* copy = looseVertex(Point3d());
  ASSERT_EQ(copy->readBinaryBody(&whole), StatusOk);
  Point3d p;
  expect_point(*copy->position(&p), 1, 2, 3, "copied");
  EXPECT_EQ(copy->vertexFlags(), 40);
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(v->EntityImpl::writeBinaryBody(&entity), StatusOk);
  // Starts where the entity base's part ends, so each shortened image fails at or inside the
  // vertex's own fields, and the full image is left out.
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    Polyline3dVertexImpl* target = looseVertex(Point3d(9, 9, 9));
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    expect_point(*target->position(&p), 9, 9, 9, "cut");
    // 32 is what a vertex without stored flags reads; 40 would mean that the flags were taken from
    // the cut image.
    EXPECT_EQ(target->vertexFlags(), 32);
  }
}

TEST_F(Polyline3dTest, TheBinaryImageIsTheSameForTheHeaderOnlyKind) {
  const ObjectId id = added({Point3d(0, 0, 0), Point3d(1, 0, 0)});
  DbObjectFacade* object = nullptr;
  Polyline3dImpl* p = open(id, 1, &object);
  // Non-default values, so that the copy read back below cannot match by accident.
  p->setCurveType(2);
  p->setClosed(1);
  KindSerializer memory(kSerializerKindMemory), header(kSerializerKindIdMapping);
  ASSERT_EQ(p->writeBinaryBody(&memory), StatusOk);
  ASSERT_EQ(p->writeBinaryBody(&header), StatusOk);
  // The polyline's own part is the same for both kinds (the entity base's differs).
  KindSerializer memory_base(kSerializerKindMemory), header_base(kSerializerKindIdMapping);
  ASSERT_EQ(p->EntityImpl::writeBinaryBody(&memory_base), StatusOk);
  ASSERT_EQ(p->EntityImpl::writeBinaryBody(&header_base), StatusOk);
  // The whole lengths cannot be compared because the base parts differ, so each base length is
  // subtracted first.
  EXPECT_EQ(memory.tell() - memory_base.tell(), header.tell() - header_base.tell());
  // Guards the comparison above against passing with both differences at zero.
  EXPECT_GT(header.tell(), header_base.tell());
  memory.seek(0, 0);
  Polyline3dImpl* copy = loose(0, {}, 0);
  ASSERT_EQ(copy->readBinaryBody(&memory), StatusOk);
  EXPECT_EQ(copy->curveType(), 2);
  EXPECT_EQ(copy->isClosed(), 1);
  // The image carries the id of the sequence end, so the copy names the same object as the
  // original.
  EXPECT_EQ(copy->sequenceEndId(), p->sequenceEndId());
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(Polyline3dTest, ExtentsCoverEveryVertex) {
  Polyline3dImpl* p = loose(0, {Point3d(1, -2, 3), Point3d(-4, 5, 0), Point3d(2, 2, -6)}, 0);
  EntityExtents e;
  ASSERT_EQ(p->geomExtents(&e), StatusOk);
  // Each limit comes from a different vertex: low x from the second, low y from the first and low
  // z from the third, so none of them can be skipped.
  expect_point(Point3d(e.min[0], e.min[1], e.min[2]), -4, -2, -6, "low");
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 2, 5, 3, "high");
  // The same query once the vertices are database objects that the polyline reaches through their
  // ids.
  const ObjectId id = added({Point3d(0, 0, 1), Point3d(3, 4, 5)});
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open(id, 0, &object)->geomExtents(&e), StatusOk);
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 3, 4, 5, "in the drawing");
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(Polyline3dTest, TransformsMoveEveryVertexOrNone) {
  const ObjectId id = added({Point3d(1, 0, 0), Point3d(0, 1, 2)});
  DbObjectFacade* object = nullptr;
  Polyline3dImpl* p = open(id, 1, &object);
  // A quarter turn about z takes (x, y) to (-y, x): (1, 0, 0) becomes (0, 1, 0) and (0, 1, 2)
  // becomes (-1, 0, 2).
  Matrix3d turn;
  turn.entry[0][0] = 0.0;
  turn.entry[0][1] = -1.0;
  turn.entry[1][0] = 1.0;
  turn.entry[1][1] = 0.0;
  ASSERT_EQ(p->transformBy(turn), StatusOk);
  // Closed before positions() opens the same polyline again.
  EXPECT_EQ(object->close(), StatusOk);
  std::vector<Point3d> got = positions(id);
  expect_point(got[0], 0, 1, 0, "turned");
  expect_point(got[1], -1, 0, 2, "turned");
  // A non-uniform scale is refused before anything moves.
  p = open(id, 1, &object);
  Matrix3d uneven;
  // Stretches z alone, so the scale is no longer uniform.
  uneven.entry[2][2] = 3.0;
  EXPECT_EQ(p->transformBy(uneven), StatusMatrixRefused);
  EXPECT_EQ(object->close(), StatusOk);
  got = positions(id);
  expect_point(got[1], -1, 0, 2, "after the refusal");
  // A vertex held open elsewhere: the transform answers its status and moves no vertex.
  p = open(id, 1, &object);
  DbObjectFacade* held = nullptr;
  // The second vertex is held, not the first: a transform that moved vertices one by one as it
  // opened them would already have moved the first. Checking got[0] below therefore proves that
  // nothing moves until all can be opened.
  ASSERT_EQ(open_object(&held, p->vertexIds()[1], 0, 0), StatusOk);
  Matrix3d up;
  // The last column holds the translation, so this lifts points by 5 along z.
  up.entry[2][3] = 5.0;
  EXPECT_NE(p->transformBy(up), StatusOk);
  // Released before the positions are read, since the held vertex would still be open then.
  EXPECT_EQ(held->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  got = positions(id);
  expect_point(got[0], 0, 1, 0, "first vertex not moved");
  // A loose polyline moves its kept vertices.
  Polyline3dImpl* outside = loose(0, {Point3d(1, 1, 1)}, 0);
  ASSERT_EQ(outside->transformBy(up), StatusOk);
  expect_point(outside->vertexPositions()[0], 1, 1, 6, "loose moved");
  // The vertex refuses an uneven matrix on its own too.
  Polyline3dVertexImpl* v = looseVertex(Point3d(1, 1, 1));
  EXPECT_EQ(v->transformBy(uneven), StatusMatrixRefused);
  Point3d at;
  expect_point(*v->position(&at), 1, 1, 1, "vertex unchanged");
}

TEST_F(Polyline3dTest, RecordCopiesCarryTheFlagsAndTheVertexInWorldCoordinates) {
  // Global state for the length of this test; the last line clears it again.
  g_current_database = db_;
  struct Case {
    int type, closed;
    uint16_t flags;
    int16_t smooth;
  };
  // The flags add up as in the tagged form, and fit_type carries the same 5 or 6, with 0 for a
  // plain polyline.
  for (const Case& c : {Case{0, 0, 8, 0}, Case{2, 1, 13, 6}, Case{1, 0, 12, 5}}) {
    Polyline3dImpl* p = loose(c.type, {}, c.closed);
    ASSERT_EQ(p->setLayerByName("0"), StatusOk);
    EXPECT_EQ(p->storeToCoreRecord(), kCorePolyline);
    EXPECT_EQ(g_current_entity.polyline_flags, c.flags);
    EXPECT_EQ(g_current_entity.fit_type, c.smooth);
    // Set even though these polylines have no vertices.
    EXPECT_EQ(g_current_entity.follow_flag, 1);
    Polyline3dImpl* back = loose(0, {}, 0);
    // Reads the global record just stored. The target starts as a plain open polyline, so the type
    // and closed flag can come from nowhere else.
    ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
    EXPECT_EQ(back->curveType(), c.type);
    EXPECT_EQ(back->isClosed(), c.closed);
  }
  Polyline3dVertexImpl* v = looseVertex(Point3d(4, 5, 6));
  ASSERT_EQ(v->setLayerByName("0"), StatusOk);
  // Stored as 16 and read with the added 32, which makes the 48 expected in the record.
  v->setVertexFlags(kVertexFrameControl);
  EXPECT_EQ(v->storeToCoreRecord(), kCoreVertex);
  // A vertex keeps its position in point2 of the record.
  EXPECT_EQ(g_current_entity.point2.z, 6.0);
  EXPECT_EQ(g_current_entity.vertex_flags, 48);
  Polyline3dVertexImpl* back = looseVertex(Point3d());
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  Point3d p;
  expect_point(*back->position(&p), 4, 5, 6, "vertex");
  // The kind is worked out again from the record's flags: the 16 within 48 means kind 1.
  EXPECT_EQ(back->vertexKind(), 1);
  g_current_database = nullptr;
}

}  // namespace
}  // namespace tracery
