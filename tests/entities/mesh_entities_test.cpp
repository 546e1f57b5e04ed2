// The polygon and polyface meshes as database objects: the face checks of the polyface, face
// records and their edges, the tagged forms with their defaults, vertex flags, the binary
// images, extents, whole-or-nothing transforms and the record copies.
#include "entities/mesh_entities.h"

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

// Passes the chosen kind to whatever asks for kind() while the bytes still go to the memory
// buffer. Two images of one object written under different kinds can then be compared by length.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// The pairs after the given count of subclass markers: the class's own section.
class Collector : public testing::PairCollector {
 public:
  // The first argument is the answer given to the writer through fileEveryValue, 0 or 1 in these
  // tests. The second is how many 100 pairs must pass before a pair counts as the class's own:
  // with 2, the pairs 100, 100, 66, 10 give 66 and 10.
  Collector(int every, int markers) : every_(every), markers_(markers) {}
  int fileEveryValue() const override { return every_; }
  // A 100 pair raises the count and is itself left out of the result. Pairs keep the order in
  // which they were written, so the tests also pin the order of the codes.
  std::vector<int> ownCodes() const {
    std::vector<int> out;
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) ++markers;
      else if (markers >= markers_) out.push_back(pair.code);
    }
    return out;
  }
  // Gives the first own pair with the code and reads the 16-bit member of its value, so ask only
  // for codes written as 16-bit integers. The answer -1000 stands for a missing pair, which keeps
  // an absent flag apart from one written as 0.
  int ownInt(int code) const {
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) ++markers;
      else if (markers >= markers_ && pair.code == code) return pair.value.int16;
    }
    return -1000;
  }

 private:
  int every_;
  int markers_;
};

// The tolerance is absolute, 1e-9 on each axis, which suits the small coordinates used here.
void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

class MeshTest : public DatabaseTest {
 protected:
  MeshTest() : DatabaseTest(testing::DatabaseSetup{false, true, false}) {}
  // The base set-up runs first because db_ is used right after it. Just the id of model space is
  // kept: the table is closed again, and each test opens the block record through the id when it
  // needs it.
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &model_, 0);
    ASSERT_EQ(table->close(), StatusOk);
  }
  // For objects that neither a mesh nor the drawing holds: they are noted in loose_. The cast is
  // unchecked, so Facade must be the class that the create function really makes. A null result
  // fails the test but does not stop it.
  template <class Facade>
  Facade* keep(RuntimeObject* made) {
    EXPECT_NE(made, nullptr);
    loose_.push_back(made);
    return static_cast<Facade*>(made);
  }
  // The vertex is not put in loose_, because the caller hands it to a mesh. A caller whose vertex
  // is refused has to put it there itself.
  static PolygonMeshVertexFacade* gridVertex(const Point3d& at) {
    auto* v = static_cast<PolygonMeshVertexFacade*>(create_polygon_mesh_vertex_facade());
    v->vertexImpl()->setPosition(at);
    return v;
  }
  static PolyfaceMeshVertexFacade* faceVertex(const Point3d& at) {
    auto* v = static_cast<PolyfaceMeshVertexFacade*>(create_polyface_mesh_vertex_facade());
    v->vertexImpl()->setPosition(at);
    return v;
  }
  // The numbers count the mesh's vertices from 1. A negative number names the same vertex with its
  // edge hidden, and 0 leaves the corner unused, so face(1, -2, 3, 0) is a triangle whose second
  // edge is hidden.
  static PolyfaceFaceRecordFacade* face(int16_t a, int16_t b, int16_t c, int16_t d) {
    auto* f = static_cast<PolyfaceFaceRecordFacade*>(create_polyface_face_record_facade());
    const int16_t numbers[4] = {a, b, c, d};
    for (uint16_t i = 0; i < 4; ++i) f->faceImpl()->setVertexAt(i, numbers[i]);
    return f;
  }
  // An entity made outside the drawing, added to model space; its id.
  ObjectId added(EntityFacade* entity) {
    // The defaults of the drawing are set before the entity joins the block. At the end both the
    // record and the entity are closed, so a caller must not go on using the facade it passed in;
    // it reopens the entity through the returned id.
    static_cast<EntityImpl*>(persistent_impl_of(entity))->setDatabaseDefaults(db_);
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, model_, 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, entity), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(entity->close(), StatusOk);
    return id;
  }
  // The returned pointer belongs to the object in *out, which the caller closes when done and
  // after which the pointer must not be used. An object of another class gives null, so the tests
  // check the result before using it.
  template <class Impl>
  static Impl* open(ObjectId id, int mode, DbObjectFacade** out) {
    EXPECT_EQ(open_object(out, id, mode, 0), StatusOk);
    return dynamic_cast<Impl*>(persistent_impl_of(*out));
  }
  ObjectId model_;
};

TEST_F(MeshTest, APolyfaceTakesFacesOfItsVerticesAndNoVertexAfterAFace) {
  auto* mesh = keep<PolyfaceMeshFacade>(create_polyface_mesh_facade())->meshImpl();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(mesh->appendVertex(faceVertex(Point3d(i, i * i, 0))), StatusOk);
  EXPECT_EQ(mesh->vertexCount(), 4);
  struct Case {
    int16_t numbers[4];
    Status status;
  };
  // The mesh has four vertices, so 4 is the largest number allowed and the sign is ignored: -5 is
  // refused just as 5 is. In the second row the 9 would be too large, but the 0 before it ends the
  // check.
  const Case cases[] = {
      {{1, 2, -3, 4}, StatusOk},
      {{1, 2, 0, 9}, StatusOk},  // the check stops at the 0
      {{1, 5, 2, 3}, StatusVertexNumberTooLarge},
      {{-5, 1, 2, 3}, StatusVertexNumberTooLarge},  // either sign
      {{4, 3, 2, 1}, StatusOk},
  };
  int16_t faces = 0;
  for (const Case& c : cases) {
    PolyfaceFaceRecordFacade* f = face(c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3]);
    EXPECT_EQ(mesh->appendFaceRecord(f), c.status) << c.numbers[0] << "," << c.numbers[1];
    // An accepted face is the mesh's from here on, while a refused one is still the test's and
    // goes into loose_. The count is compared after each case, so a refusal that added the face
    // anyway would show at once.
    if (c.status == StatusOk) ++faces;
    else loose_.push_back(f);
    EXPECT_EQ(mesh->faceCount(), faces);
  }
  // By now three faces have been accepted, which closes the list of vertices. The count and the
  // list of positions are both read after the refusal, as either could have grown alone.
  PolyfaceMeshVertexFacade* late = faceVertex(Point3d(9, 9, 9));
  loose_.push_back(late);
  EXPECT_EQ(mesh->appendVertex(late), StatusMeshHasFaces);
  EXPECT_EQ(mesh->vertexCount(), 4);
  EXPECT_EQ(mesh->vertexPositions().size(), 4u);
}

TEST_F(MeshTest, FaceRecordCornersAndEdges) {
  PolyfaceFaceRecordImpl* f = keep<PolyfaceFaceRecordFacade>(face(1, 2, 3, 4))->faceImpl();
  // Visibility is stored as the sign of the corner's number: hiding edge 2 turns the 3 into -3,
  // and showing it again restores 3. The neighbouring edge 1 has to stay visible.
  ASSERT_EQ(f->setEdgeVisible(2, 0), StatusOk);
  int16_t n = 0;
  ASSERT_EQ(f->vertexAt(2, &n), StatusOk);
  EXPECT_EQ(n, -3);
  int visible = -1;
  ASSERT_EQ(f->isEdgeVisible(2, &visible), StatusOk);
  EXPECT_EQ(visible, 0);
  ASSERT_EQ(f->isEdgeVisible(1, &visible), StatusOk);
  EXPECT_EQ(visible, 1);
  ASSERT_EQ(f->setEdgeVisible(2, 1), StatusOk);
  f->vertexAt(2, &n);
  EXPECT_EQ(n, 3);
  // Index checks: nothing read or changed.
  n = 77;
  // The value 77 is not a corner number of this face, so it shows whether a refused read wrote to
  // its output. Corners run from 0 to 3, which makes 4 the first index outside.
  EXPECT_EQ(f->vertexAt(4, &n), StatusIndexOutOfRange);
  EXPECT_EQ(n, 77);
  EXPECT_EQ(f->setVertexAt(4, 9), StatusIndexOutOfRange);
  EXPECT_EQ(f->setEdgeVisible(5, 0), StatusIndexOutOfRange);
  EXPECT_EQ(f->isEdgeVisible(4, &visible), StatusIndexOutOfRange);
  // The corners must read 1, 2, 3, 4 again, which covers the refused calls above as well as the
  // hiding and showing of edge 2.
  for (uint16_t i = 0; i < 4; ++i) {
    f->vertexAt(i, &n);
    EXPECT_EQ(n, i + 1) << i;
  }
  // A zero corner stays zero either way.
  f->setVertexAt(3, 0);
  // The hidden state has no place of its own apart from the sign, and 0 has no sign to carry it.
  // Hiding an unused corner therefore has no effect.
  f->setEdgeVisible(3, 0);
  f->vertexAt(3, &n);
  EXPECT_EQ(n, 0);
  // Tagged: always 10 and 70 128, the numbers unless 0.
  Collector plain(0, 2), every(1, 2);
  // Corner 3 was set to 0 above, so code 74 is missing and the list ends at 73. The value under 73
  // is the third corner, 3.
  ASSERT_EQ(f->writeTaggedBody(&plain), StatusOk);
  EXPECT_EQ(plain.ownCodes(), (std::vector<int>{10, 70, 71, 72, 73}));
  EXPECT_EQ(plain.ownInt(70), 128);
  EXPECT_EQ(plain.ownInt(73), 3);
  // Asking for every value adds the defaults 40, 41, 42 and 50, yet 74 is still left out: an
  // unused corner is skipped in both forms.
  ASSERT_EQ(f->writeTaggedBody(&every), StatusOk);
  EXPECT_EQ(every.ownCodes(), (std::vector<int>{10, 40, 41, 42, 70, 50, 71, 72, 73}));
  // Binary: the numbers; a cut image changes nothing.
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(f->writeBinaryBody(&whole), StatusOk);
  whole.seek(0, 0);
  PolyfaceFaceRecordImpl* copy = keep<PolyfaceFaceRecordFacade>(face(0, 0, 0, 0))->faceImpl();
  ASSERT_EQ(copy->readBinaryBody(&whole), StatusOk);
  copy->vertexAt(2, &n);
  EXPECT_EQ(n, 3);
  KindSerializer entity(kSerializerKindMemory);
  // The entity part alone is written to learn where the face's own bytes begin. The cuts run from
  // that length, where none of them is left, up to one byte short of the whole image.
  ASSERT_EQ(f->EntityImpl::writeBinaryBody(&entity), StatusOk);
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // Each cut gets a new target whose corners are all 7. The image holds 1 in the first corner,
    // so a reader that stored numbers before finding the end of the data would leave a 1 there.
    PolyfaceFaceRecordImpl* target = keep<PolyfaceFaceRecordFacade>(face(7, 7, 7, 7))->faceImpl();
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    target->vertexAt(0, &n);
    EXPECT_EQ(n, 7) << cut;
  }
}

TEST_F(MeshTest, MeshTaggedFormsSkipTheirDefaults) {
  PolygonMeshImpl* grid = keep<PolygonMeshFacade>(create_polygon_mesh_facade())->meshImpl();
  {
    Collector plain(0, 2), every(1, 2);
    // A new polygon mesh has the flags value 16, and its counts, densities and surface type are 0
    // and not written. With every value asked for, 40, 41 and 210 are added, but the zero counts
    // stay out.
    ASSERT_EQ(grid->writeTaggedBody(&plain), StatusOk);
    EXPECT_EQ(plain.ownCodes(), (std::vector<int>{66, 10, 70}));
    EXPECT_EQ(plain.ownInt(70), 16);
    ASSERT_EQ(grid->writeTaggedBody(&every), StatusOk);
    EXPECT_EQ(every.ownCodes(), (std::vector<int>{66, 10, 70, 40, 41, 210}));
  }
  grid->setMCount(3);
  grid->setNCount(2);
  // The density in M is left at 0 on purpose: code 73 must be missing between 72 and 74, which
  // shows that each field is skipped by itself.
  grid->setNDensity(6);
  grid->setSurfaceType(8);
  // Closing in N adds 32 to the 16 that marks the mesh, giving 48. Further down, opening N and
  // closing M leaves 16 + 1 = 17, so the two directions do not disturb each other.
  grid->closeInN();
  {
    Collector plain(0, 2);
    ASSERT_EQ(grid->writeTaggedBody(&plain), StatusOk);
    EXPECT_EQ(plain.ownCodes(), (std::vector<int>{66, 10, 70, 71, 72, 74, 75}));
    EXPECT_EQ(plain.ownInt(70), 48);
    EXPECT_EQ(plain.ownInt(74), 6);
    EXPECT_EQ(plain.ownInt(75), 8);
  }
  EXPECT_EQ(grid->isClosedInN(), 1);
  EXPECT_EQ(grid->isClosedInM(), 0);
  grid->openInN();
  grid->closeInM();
  EXPECT_EQ(grid->flags(), 17);
  PolyfaceMeshImpl* faces = keep<PolyfaceMeshFacade>(create_polyface_mesh_facade())->meshImpl();
  {
    Collector plain(0, 2), every(1, 2);
    ASSERT_EQ(faces->writeTaggedBody(&plain), StatusOk);
    EXPECT_EQ(plain.ownCodes(), (std::vector<int>{66, 10, 70}));
    EXPECT_EQ(plain.ownInt(70), 64);
    // Unlike the polygon mesh, the polyface writes 73, 74 and 75 when every value is asked for.
    // Its counts 71 and 72 are still skipped while they are 0 and appear once a vertex and a face
    // exist.
    ASSERT_EQ(faces->writeTaggedBody(&every), StatusOk);
    EXPECT_EQ(every.ownCodes(), (std::vector<int>{66, 10, 70, 40, 41, 210, 73, 74, 75}));
  }
  // The vertex has to come first: the face names vertex 1, which would be too large in an empty
  // mesh, and no vertex is taken after a face.
  faces->appendVertex(faceVertex(Point3d()));
  faces->appendFaceRecord(face(1, 0, 0, 0));
  Collector plain(0, 2);
  ASSERT_EQ(faces->writeTaggedBody(&plain), StatusOk);
  EXPECT_EQ(plain.ownCodes(), (std::vector<int>{66, 10, 70, 71, 72}));
}

TEST_F(MeshTest, ASurfaceTypeWithoutItsLowBitsIsReportedAndKeptAndAVertexKindOutsideIsRefused) {
  PolygonMeshImpl* grid = keep<PolygonMeshFacade>(create_polygon_mesh_facade())->meshImpl();
  ASSERT_EQ(grid->setSurfaceType(8), StatusOk);
  EXPECT_TRUE(takeReports().empty());
  EXPECT_EQ(grid->surfaceType(), 8);
  // Of the lowest four bits, 8 has one set, while 0 and 16 have none. Those two are reported but
  // still stored. Taking the reports also empties the list, so each pass counts just its own.
  for (int16_t type : {int16_t{0}, int16_t{16}}) {
    ASSERT_EQ(grid->setSurfaceType(type), StatusOk);
    EXPECT_EQ(takeReports().size(), 1u) << type;
    EXPECT_EQ(grid->surfaceType(), type);
  }
  auto* v = keep<PolygonMeshVertexFacade>(create_polygon_mesh_vertex_facade())->vertexImpl();
  ASSERT_EQ(v->setVertexKind(2), StatusOk);
  // Kind 3 behaves differently from an odd surface type: it is reported and not stored. The
  // earlier kind 2 stays and shows in the flags as 8 beside the vertex's own 64.
  v->setVertexKind(3);
  EXPECT_EQ(takeReports().size(), 1u);
  EXPECT_EQ(v->vertexKind(), 2);
  EXPECT_EQ(v->vertexFlags(), 64 | 8);
}

TEST_F(MeshTest, MeshVertexFlagsCarryTheirKindBits) {
  struct Case {
    RuntimeObject* (*make)();
    uint8_t set;
    uint8_t read;
    int markers;
  };
  // Reading adds the bits of the vertex's class to those that were set: 64 for a polygon mesh
  // vertex, 64 + 128 = 192 for a polyface one. In the last row the 64 is already among them, so
  // just the 8 is new and the result is 200.
  const Case cases[] = {
      {create_polygon_mesh_vertex_facade, 16, 80, 3},
      {create_polygon_mesh_vertex_facade, 0, 64, 3},
      {create_polyface_mesh_vertex_facade, 0, 192, 3},
      {create_polyface_mesh_vertex_facade, 8 | 64, 200, 3},
  };
  for (const Case& c : cases) {
    // Both vertex classes are reached through their common base, so the flags and the tagged
    // output are tested by the same calls. Their sections lie one subclass marker deeper than
    // those of the meshes, hence the 3.
    auto* v = dynamic_cast<Polyline3dVertexImpl*>(persistent_impl_of(keep<EntityFacade>(c.make())));
    ASSERT_NE(v, nullptr);
    v->setVertexFlags(c.set);
    EXPECT_EQ(v->vertexFlags(), c.read) << int(c.set);
    Collector out(0, c.markers);
    ASSERT_EQ(v->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.ownInt(70), c.read);
  }
}

TEST_F(MeshTest, APolygonMeshOutsideTheDrawingKeepsItsVerticesUntilItJoins) {
  auto* facade = static_cast<PolygonMeshFacade*>(create_polygon_mesh_facade());
  PolygonMeshImpl* grid = facade->meshImpl();
  grid->setMCount(2);
  grid->setNCount(2);
  for (const Point3d& p : {Point3d(0, 0, 0), Point3d(1, 0, 1), Point3d(0, 1, 2), Point3d(1, 1, 3)}) {
    ObjectId id(kNullId);
    // Outside a drawing there are no ids to give, so the id comes back null although the vertex
    // was taken. The mesh itself holds these vertices, and the test does not close them.
    ASSERT_EQ(grid->appendVertexWithId(&id, gridVertex(p)), StatusOk);
    EXPECT_TRUE(id.isNull());
  }
  EXPECT_EQ(grid->vertexPositions().size(), 4u);
  // From here on grid and facade are not used again, since added closes the entity. Joining the
  // drawing must give the four held vertices ids and create the sequence end.
  const ObjectId id = added(facade);
  DbObjectFacade* object = nullptr;
  PolygonMeshImpl* in = open<PolygonMeshImpl>(id, 1, &object);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->subEntityIds().size(), 4u);
  EXPECT_FALSE(in->sequenceEndId().isNull());
  // In the drawing a new vertex gets an id.
  ObjectId more;
  PolygonMeshVertexFacade* v = gridVertex(Point3d(5, 5, 5));
  // A vertex appended to a mesh in the drawing becomes an open database object of its own, so the
  // caller has to close it. The extents below count it: its (5, 5, 5) replaces the highest corner
  // (1, 1, 3) of the first four.
  ASSERT_EQ(in->appendVertexWithId(&more, v), StatusOk);
  EXPECT_FALSE(more.isNull());
  EXPECT_EQ(v->close(), StatusOk);
  EntityExtents e;
  ASSERT_EQ(in->geomExtents(&e), StatusOk);
  expect_point(Point3d(e.min[0], e.min[1], e.min[2]), 0, 0, 0, "low");
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 5, 5, 5, "high");
  // The binary image is the same for the header-only kind (past the entity base).
  KindSerializer memory(kSerializerKindMemory), header(kSerializerKindIdMapping);
  KindSerializer memory_base(kSerializerKindMemory), header_base(kSerializerKindIdMapping);
  ASSERT_EQ(in->writeBinaryBody(&memory), StatusOk);
  ASSERT_EQ(in->writeBinaryBody(&header), StatusOk);
  ASSERT_EQ(in->EntityImpl::writeBinaryBody(&memory_base), StatusOk);
  ASSERT_EQ(in->EntityImpl::writeBinaryBody(&header_base), StatusOk);
  EXPECT_EQ(memory.tell() - memory_base.tell(), header.tell() - header_base.tell());
  // Writing leaves the position at the end of the buffer; without going back to the start there
  // would be nothing to read.
  memory.seek(0, 0);
  PolygonMeshImpl* copy = keep<PolygonMeshFacade>(create_polygon_mesh_facade())->meshImpl();
  ASSERT_EQ(copy->readBinaryBody(&memory), StatusOk);
  EXPECT_EQ(copy->mCount(), 2);
  EXPECT_EQ(copy->nCount(), 2);
  EXPECT_EQ(copy->sequenceEndId(), in->sequenceEndId());
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(MeshTest, MeshTransformsMoveEveryVertexOrNoneAndLeaveFacesAlone) {
  auto* facade = static_cast<PolyfaceMeshFacade*>(create_polyface_mesh_facade());
  PolyfaceMeshImpl* mesh = facade->meshImpl();
  mesh->appendVertex(faceVertex(Point3d(1, 0, 0)));
  mesh->appendVertex(faceVertex(Point3d(0, 1, 0)));
  mesh->appendVertex(faceVertex(Point3d(0, 0, 1)));
  mesh->appendFaceRecord(face(1, -2, 3, 0));
  const ObjectId id = added(facade);
  DbObjectFacade* object = nullptr;
  PolyfaceMeshImpl* in = open<PolyfaceMeshImpl>(id, 1, &object);
  // A new matrix is the identity, so setting the diagonal and one shift gives x' = 2x + 1, y' =
  // 2y, z' = 2z. The vertex (1, 0, 0) goes to (3, 0, 0) and (0, 0, 1) to (1, 0, 2).
  Matrix3d twice;
  for (int i = 0; i < 3; ++i) twice.entry[i][i] = 2.0;
  twice.entry[0][3] = 1.0;
  ASSERT_EQ(in->transformBy(twice), StatusOk);
  std::vector<Point3d> got = in->vertexPositions();
  ASSERT_EQ(got.size(), 3u);
  expect_point(got[0], 3, 0, 0, "scaled");
  expect_point(got[2], 1, 0, 2, "scaled");
  Matrix3d uneven;
  // One axis at half size makes the scale uneven. Vertex 1 must still be at (1, 2, 0), where the
  // first transform put it.
  uneven.entry[1][1] = 0.5;
  EXPECT_EQ(in->transformBy(uneven), StatusMatrixRefused);
  got = in->vertexPositions();
  expect_point(got[1], 1, 2, 0, "after the refusal");
  // A vertex held open elsewhere: its status, no vertex moved.
  DbObjectFacade* held = nullptr;
  // The third vertex is the one held, so a transform that worked through the list without checking
  // first would already have moved the first one from (3, 0, 0) to (7, 0, 0).
  ASSERT_EQ(open_object(&held, in->subEntityIds()[2], 0, 0), StatusOk);
  EXPECT_NE(in->transformBy(twice), StatusOk);
  EXPECT_EQ(held->close(), StatusOk);
  got = in->vertexPositions();
  expect_point(got[0], 3, 0, 0, "first vertex not moved");
  // The face record is untouched and still names its vertices.
  DbObjectFacade* face_object = nullptr;
  // The sub-entities are listed in the order they were appended, so index 3, after the three
  // vertices, is the face record.
  ASSERT_EQ(open_object(&face_object, in->subEntityIds()[3], 0, 0), StatusOk);
  int16_t n = 0;
  static_cast<PolyfaceFaceRecordFacade*>(face_object)->faceImpl()->vertexAt(1, &n);
  EXPECT_EQ(n, -2);
  EXPECT_EQ(face_object->close(), StatusOk);
  // Extents: the vertices; the face record adds nothing.
  EntityExtents e;
  // The vertices are now (3, 0, 0), (1, 2, 0) and (1, 0, 2). A face record counted as a point at
  // the origin would pull the low corner down to 0 in x.
  ASSERT_EQ(in->geomExtents(&e), StatusOk);
  expect_point(Point3d(e.min[0], e.min[1], e.min[2]), 1, 0, 0, "low");
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 3, 2, 2, "high");
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(MeshTest, RecordCopiesCarryCountsFlagsAndFaceNumbers) {
  // Layers are set by name below, so the current database is set before that and cleared again at
  // the end of the test.
  g_current_database = db_;
  PolygonMeshImpl* grid = keep<PolygonMeshFacade>(create_polygon_mesh_facade())->meshImpl();
  ASSERT_EQ(grid->setLayerByName("0"), StatusOk);
  grid->setMCount(3);
  grid->setNCount(4);
  grid->setMDensity(5);
  grid->setSurfaceType(6);
  grid->closeInM();
  EXPECT_EQ(grid->storeToCoreRecord(), kCorePolyline);
  // This is one global record shared by the three parts of the test. Each store overwrites it, so
  // the checks and the load that belong to a store must come before the next one.
  EntityRecord& r = g_current_entity;
  EXPECT_EQ(r.polyline_flags, 17);
  EXPECT_EQ(r.mesh_counts[0], 3);
  EXPECT_EQ(r.mesh_counts[1], 4);
  EXPECT_EQ(r.mesh_densities[0], 5);
  EXPECT_EQ(r.fit_type, 6);
  PolygonMeshImpl* grid_back = keep<PolygonMeshFacade>(create_polygon_mesh_facade())->meshImpl();
  // The load takes its values from the record just stored, and grid_back starts as an empty mesh,
  // so 17, 4 and 6 can come from nowhere else.
  ASSERT_EQ(grid_back->loadFromCoreRecord(), StatusOk);
  EXPECT_EQ(grid_back->flags(), 17);
  EXPECT_EQ(grid_back->nCount(), 4);
  EXPECT_EQ(grid_back->surfaceType(), 6);

  PolyfaceFaceRecordImpl* f = keep<PolyfaceFaceRecordFacade>(face(1, -2, 3, 0))->faceImpl();
  ASSERT_EQ(f->setLayerByName("0"), StatusOk);
  EXPECT_EQ(f->storeToCoreRecord(), kCoreVertex);
  EXPECT_EQ(r.vertex_flags, 128);
  EXPECT_EQ(r.face_vertices[1], -2);
  // The record is changed between store and load: the last corner was 0 in the source face.
  // Reading back 4 proves that the load takes the numbers from the record, and the -2 shows that
  // the sign survives.
  r.face_vertices[3] = 4;
  PolyfaceFaceRecordImpl* f_back = keep<PolyfaceFaceRecordFacade>(face(0, 0, 0, 0))->faceImpl();
  ASSERT_EQ(f_back->loadFromCoreRecord(), StatusOk);
  int16_t n = 0;
  f_back->vertexAt(3, &n);
  EXPECT_EQ(n, 4);
  f_back->vertexAt(1, &n);
  EXPECT_EQ(n, -2);

  PolyfaceMeshImpl* mesh = keep<PolyfaceMeshFacade>(create_polyface_mesh_facade())->meshImpl();
  ASSERT_EQ(mesh->setLayerByName("0"), StatusOk);
  mesh->appendVertex(faceVertex(Point3d()));
  mesh->appendFaceRecord(face(1, 0, 0, 0));
  // The same two count fields held the polygon mesh's 3 and 4 before; for the polyface they hold
  // one vertex and one face.
  EXPECT_EQ(mesh->storeToCoreRecord(), kCorePolyline);
  EXPECT_EQ(r.polyline_flags, 64);
  EXPECT_EQ(r.mesh_counts[0], 1);
  EXPECT_EQ(r.mesh_counts[1], 1);
  g_current_database = nullptr;
}

}  // namespace
}  // namespace tracery
