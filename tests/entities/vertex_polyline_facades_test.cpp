// The vertex, polyline, mesh, point, face, filled-quad and shape facades as an add-on sees them:
// the values they forward, the refusals of their implementations and the polyline's vertex
// access inside and outside a drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/owned_object_iterator_facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/circle_entity.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_classes.h"
#include "entities/face3d_entity.h"
#include "entities/filled_quad_entity.h"
#include "entities/line_entity.h"
#include "entities/mesh_entities.h"
#include "entities/point_entity.h"
#include "entities/polyline3d_entity.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "entities/shape_entity.h"
#include "foundation/math_library.h"
#include "model/objects/block_record.h"
#include "model/objects/object_module.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// The reference lets a caller pass the dereferenced result of a facade getter straight in. Each
// coordinate has its own absolute tolerance of 1e-9, and a miss is non-fatal, so all three are
// reported under the same label.
void expect_point(const Point3d& got, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(got.x, x, 1e-9) << what;
  EXPECT_NEAR(got.y, y, 1e-9) << what;
  EXPECT_NEAR(got.z, z, 1e-9) << what;
}

// Lets a test write its corners as a brace list; the order of the list becomes the vertex order.
Point3dArray points_of(const std::vector<Point3d>& points) {
  Point3dArray out;
  for (const Point3d& p : points) out.append(p);
  return out;
}

// Gives the tests two ways to hand over an entity they make. One that stays outside the drawing
// goes through keep, one that belongs in model space goes through added, which leaves it closed.
// The tests below pass no entity through both.
class EntityFacadesTest : public DatabaseTest {
 protected:
  // The base set-up must run first, since db_ is used right after it. Only the id of model space
  // is remembered, not an open record, so each call of added opens the block record afresh and
  // closes it again.
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &model_, 0);
    ASSERT_EQ(table->close(), StatusOk);
  }
  // Returns the pointer it was given with its own type, so a creation call can be wrapped in
  // place. The null check is non-fatal: a null is reported, yet still stored and returned.
  template <class T>
  T* keep(T* facade) {
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade;
  }
  // Adds the entity to model space through the block record's facade and closes it.
  ObjectId added(EntityFacade* entity) {
    // The defaults are taken while the entity is still open and before it is appended.
    entity->setDatabaseDefaults(db_);
    DbObjectFacade* record = nullptr;
    // The checks here are EXPECT rather than ASSERT because the function returns a value, and a
    // fatal gtest assertion can only stand in a function returning void.
    EXPECT_EQ(open_object(&record, model_, 1, 0), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->appendEntity(&id, entity), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    // Closing does not end the use of the pointer: the test of closed reads goes on reading
    // through the same facade afterwards. To change the entity, a test opens it again by the
    // returned id.
    EXPECT_EQ(entity->close(), StatusOk);
    return id;
  }
  ObjectId model_;
};

// A read through the facade of a closed entity is reported (status 44, naming the entity's
// check) and still answers the stored value; the same read while the entity is open reports
// nothing.
TEST_F(EntityFacadesTest, ClosedEntityReadsAreReportedAndAnswerTheStoredValue) {
  // None of these five is passed to keep, because the loop below adds each of them to model space.
  LineFacade* line = new_line(Point3d(1, 2, 3), Point3d(4, 5, 6));
  CircleFacade* circle = new_circle(Point3d(0, 0, 0), Vector3d(0, 0, 1), 2.0);
  PolylineFacade* polyline = new_polyline({Point3d(0, 0, 0), Point3d(1, 0, 0)}, nullptr, 0);
  auto* shape = static_cast<ShapeFacade*>(create_shape_facade());
  auto* face = static_cast<Face3dFacade*>(create_face3d_facade());
  ASSERT_TRUE(line && circle && polyline && shape && face);
  // The values are set while the entities are open, and each differs from zero, so a read that
  // merely answered zero would fail the comparison.
  ASSERT_EQ(polyline->setElevation(7.0), StatusOk);
  ASSERT_EQ(shape->setPosition(Point3d(8, 9, 0)), StatusOk);
  ASSERT_EQ(face->setVertexAt(2, Point3d(3, 1, 4)), StatusOk);
  // One row ties a facade to a read through it, the value that read must give and the words its
  // report must contain. The lambdas capture the local pointers by reference, so they may run only
  // within this test.
  struct Case {
    const char* check;
    EntityFacade* entity;
    std::function<double()> read;
    double stored;
  };
  // The circle's row reads through an out parameter: the arc from 0 to kPi on radius 2 has length
  // 2 * kPi. The other rows cover returned pointers, a plain returned value and a vertex by index.
  const Case cases[] = {
      {"line open", line, [&] { Point3d p; return line->startPoint(&p)->y; }, 2.0},
      {"circle open", circle, [&] { double length = 0; circle->lengthToParameter(kPi, &length); return length; }, 2.0 * kPi},
      {"polyline open", polyline, [&] { return polyline->elevation(); }, 7.0},
      {"shape open", shape, [&] { Point3d p; return shape->position(&p)->x; }, 8.0},
      {"face open", face, [&] { Point3d p; face->vertexAt(2, &p); return p.z; }, 4.0},
  };
  // The same read runs twice, before and after added closes the entity. Checking for reports in
  // between ties the single report expected later to the closed read.
  for (const Case& c : cases) {
    EXPECT_NEAR(c.read(), c.stored, 1e-12) << c.check;
    EXPECT_TRUE(takeReports().empty()) << c.check << ": an open entity reads without a report";
    added(c.entity);
    // If the entity were still open, the second read would prove nothing, so the test stops here
    // in that case.
    ASSERT_FALSE(c.entity->isOpen()) << c.check;
    EXPECT_NEAR(c.read(), c.stored, 1e-12) << c.check;
    auto reports = expectReports(ReportKind::CallResult, 1);
    // Fatal, because the next line indexes the first report.
    ASSERT_EQ(reports.size(), 1u) << c.check;
    EXPECT_NE(reports[0].text.find(std::string(c.check) + " returned"), std::string::npos) << reports[0].text;
  }
}

TEST_F(EntityFacadesTest, VertexClassesAreVerticesForTheKindTest) {
  // The face record stands among the vertex classes on purpose: it carries vertex numbers rather
  // than a position, yet its class descends from the vertex class and must pass the same kind
  // test.
  RuntimeObject* made[] = {create_polyline_vertex_facade(), create_polyline3d_vertex_facade(),
                           create_polygon_mesh_vertex_facade(), create_polyface_mesh_vertex_facade(),
                           create_polyface_face_record_facade()};
  for (RuntimeObject* object : made) {
    keep(object);
    EXPECT_TRUE(is_kind_of(object, g_vertex_class_desc)) << object->isA()->name();
    EXPECT_TRUE(is_kind_of(object, g_entity_class_desc));
  }
  // A polyline is not a vertex.
  EXPECT_FALSE(is_kind_of(keep(create_polyline_facade()), g_vertex_class_desc));
}

TEST_F(EntityFacadesTest, FaceRecordEdgesFollowTheSignOfTheVertexNumbers) {
  auto* face = keep(static_cast<PolyfaceFaceRecordFacade*>(create_polyface_face_record_facade()));
  // The sign carries the visibility of the edge and the magnitude names the vertex. So 1 and 3
  // give visible edges, -2 a hidden one, and 0, which names no vertex, counts as not visible.
  const int16_t numbers[4] = {1, -2, 3, 0};
  for (uint16_t i = 0; i < 4; ++i) ASSERT_EQ(face->setVertexAt(i, numbers[i]), StatusOk);
  const int visible[4] = {1, 0, 1, 0};
  for (uint16_t i = 0; i < 4; ++i) {
    int flag = -1;
    ASSERT_EQ(face->isEdgeVisible(i, &flag), StatusOk);
    EXPECT_EQ(flag, visible[i]) << i;
  }
  int16_t n = 0;
  // Showing an edge only drops the minus sign: -2 becomes 2, so the corner still names the same
  // vertex. Hiding does the reverse, and 1 becomes -1.
  ASSERT_EQ(face->makeEdgeVisible(1), StatusOk);
  ASSERT_EQ(face->vertexAt(1, &n), StatusOk);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(face->makeEdgeInvisible(0), StatusOk);
  ASSERT_EQ(face->vertexAt(0, &n), StatusOk);
  EXPECT_EQ(n, -1);
  // Zero has no sign to flip, so hiding the edge of an unused corner succeeds and leaves 0 in
  // place.
  ASSERT_EQ(face->makeEdgeInvisible(3), StatusOk);
  ASSERT_EQ(face->vertexAt(3, &n), StatusOk);
  EXPECT_EQ(n, 0);
  // An index past the corners is refused and leaves everything as it was.
  n = 77;
  // Both out values start at 77, a value none of the calls would write, so that a refused call
  // that still wrote its output would show up.
  int flag = 77;
  EXPECT_EQ(face->vertexAt(4, &n), StatusIndexOutOfRange);
  EXPECT_EQ(face->isEdgeVisible(4, &flag), StatusIndexOutOfRange);
  EXPECT_EQ(face->setVertexAt(4, 9), StatusIndexOutOfRange);
  // The cast turns -1 into 65535, which must fail the same upper bound as index 4.
  EXPECT_EQ(face->makeEdgeVisible(static_cast<uint16_t>(-1)), StatusIndexOutOfRange);
  EXPECT_EQ(n, 77);
  EXPECT_EQ(flag, 77);
}

TEST_F(EntityFacadesTest, PolylineVertexGivesBackTheValuesItWasMadeWithAndItsKind) {
  // The object is built by placement new in memory from interface_alloc, sized for exactly this
  // class. After the position, the arguments are the bulge, start width, end width and tangent;
  // all differ, so two swapped fields would be noticed.
  auto* v = keep(new (interface_alloc(sizeof(PolylineVertexFacade)))
                     PolylineVertexFacade(Point3d(1, 2, 0), 0.5, 0.25, 0.75, 1.5));
  Point3d at;
  expect_point(*v->position(&at), 1, 2, 0);
  EXPECT_EQ(v->bulge(), 0.5);
  EXPECT_EQ(v->startWidth(), 0.25);
  EXPECT_EQ(v->endWidth(), 0.75);
  EXPECT_EQ(v->tangent(), 1.5);
  EXPECT_EQ(v->hasVertexFlag2(), 0);
  ASSERT_EQ(v->setVertexFlag2(), StatusOk);
  EXPECT_EQ(v->hasVertexFlag2(), 1);
  ASSERT_EQ(v->clearVertexFlag2(), StatusOk);
  EXPECT_EQ(v->hasVertexFlag2(), 0);
  // Pairs a flag byte with the kind read from it. The rows with two bits fix the precedence: 0x10
  // wins over 0x08 (0x18 gives 1), and 0x08 wins over 0x01 (0x09 gives 2). 0x01 alone gives 3, and
  // 0x02 has no influence.
  struct Case {
    uint8_t flags;
    int kind;
  };
  const Case cases[] = {{0x18, 1}, {0x10, 1}, {0x08, 2}, {0x01, 3}, {0x09, 2}, {0x02, 0}, {0x00, 0}};
  for (const Case& c : cases) {
    // The raw flags are written on the implementation and the kind is read through the facade, so
    // the test covers the translation between the two.
    ASSERT_EQ(v->vertexImpl()->setVertexFlags(c.flags), StatusOk);
    EXPECT_EQ(v->vertexKind(), c.kind) << int(c.flags);
  }
  // The 3D vertex made with its position, and its kinds without the curve-fit kind.
  auto* v3 = keep(new (interface_alloc(sizeof(Polyline3dVertexFacade))) Polyline3dVertexFacade(Point3d(4, 5, 6)));
  expect_point(*v3->position(&at), 4, 5, 6);
  ASSERT_EQ(v3->vertexImpl()->setVertexFlags(0x18), StatusOk);
  EXPECT_EQ(v3->vertexKind(), 1);
  // The same 0x01 that gives kind 3 on the 2D vertex gives kind 0 here.
  ASSERT_EQ(v3->vertexImpl()->setVertexFlags(0x01), StatusOk);
  EXPECT_EQ(v3->vertexKind(), 0);
}

TEST_F(EntityFacadesTest, FitKindKeepsTheClosedAndContinuousFlagsAndRefusesUnknownKinds) {
  auto* p = keep(new_polyline({Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(1, 1, 0)}, nullptr, 0));
  ASSERT_EQ(p->makeClosed(), StatusOk);
  ASSERT_EQ(p->setLinetypeContinuous(), StatusOk);
  EXPECT_NE(p->isClosedCurve(), 0);
  // The answer is the flag bit itself, 0x80, and not 1. Callers should test it against zero.
  EXPECT_EQ(p->isLinetypeContinuous(), 0x80);
  // The list returns to 0 and ends on 2, so every change of kind has to clear the bits of the
  // previous one. The closing 2 is also the value that the refused calls below must leave alone.
  for (int kind : {1, 2, 3, 0, 2}) {
    ASSERT_EQ(p->setFitKind(kind), StatusOk);
    EXPECT_EQ(p->fitKind(), kind);
    // The mask joins the closed bit 0x01 and the linetype bit 0x80. The fit kind shares the flag
    // word with them, so setFitKind must replace its own bits only.
    EXPECT_EQ(p->polylineImpl()->flags() & 0x81, 0x81) << kind;
  }
  // A kind outside 0..3 is refused and the fit stays as it was.
  for (int kind : {4, -1}) {
    EXPECT_EQ(p->setFitKind(kind), StatusInvalidInput);
    EXPECT_EQ(p->fitKind(), 2);
  }
  ASSERT_EQ(p->makeOpen(), StatusOk);
  ASSERT_EQ(p->clearLinetypeContinuous(), StatusOk);
  EXPECT_EQ(p->isClosedCurve(), 0);
  EXPECT_EQ(p->isLinetypeContinuous(), 0);
  EXPECT_EQ(p->fitKind(), 2);
}

TEST_F(EntityFacadesTest, PolylineMadeWithValuesHasEveryVertexInOrderOutsideADrawing) {
  const Point3dArray points = points_of({Point3d(0, 0, 0), Point3d(2, 0, 0), Point3d(2, 2, 0), Point3d(0, 2, 0)});
  DoubleArray bulges;
  for (double b : {0.0, 1.0, -0.5, 0.25}) bulges.append(b);
  // One bulge for four points: the array covers the first vertex and the other three fall back to
  // 0.
  DoubleArray short_bulges;
  short_bulges.append(0.5);
  struct Case {
    const DoubleArray* bulges;
    std::vector<double> want;
  };
  // No array and too short an array both give a full set of vertices; the missing bulges read as
  // 0.
  const Case cases[] = {{&bulges, {0.0, 1.0, -0.5, 0.25}}, {nullptr, {0, 0, 0, 0}}, {&short_bulges, {0.5, 0, 0, 0}}};
  for (const Case& c : cases) {
    // The arguments are the fit kind, the points, the elevation, the closed flag, the default
    // start and end widths and the bulges. The reads below check them one by one.
    auto* p = keep(new (interface_alloc(sizeof(PolylineFacade))) PolylineFacade(2, points, 1.5, 1, 0.1, 0.2, c.bulges));
    EXPECT_EQ(p->fitKind(), 2);
    EXPECT_EQ(p->elevation(), 1.5);
    EXPECT_NE(p->isClosedCurve(), 0);
    EXPECT_EQ(p->defaultStartWidth(), 0.1);
    EXPECT_EQ(p->defaultEndWidth(), 0.2);
    OwnedObjectIteratorFacade* it = p->newVertexIterator();
    ASSERT_NE(it, nullptr);
    size_t i = 0;
    // The current object is tested for null as well as done, so the loop ends on either. The
    // counter moves with the iterator and afterwards holds the number of vertices visited.
    for (DbObjectFacade* o = it->currentObject(); !it->done() && o; o = it->stepObject(0), ++i) {
      auto* v = dynamic_cast<PolylineVertexFacade*>(o);
      ASSERT_NE(v, nullptr);
      // Must come before the lookup in c.want: a surplus vertex would otherwise read past the end
      // of the vector.
      ASSERT_LT(i, c.want.size());
      Point3d at;
      v->position(&at);
      EXPECT_EQ(at.x, points[static_cast<int>(i)].x) << i;
      EXPECT_EQ(at.y, points[static_cast<int>(i)].y) << i;
      EXPECT_EQ(v->bulge(), c.want[i]) << i;
    }
    // The caller owns the iterator that newVertexIterator hands out and has to delete it, on its
    // own and not through keep.
    delete_runtime_object(it);
    EXPECT_EQ(i, c.want.size());
    // A bulge array of another length than the points is reported.
    EXPECT_EQ(takeReports().size(), c.bulges == &short_bulges ? 1u : 0u);
  }
}

TEST_F(EntityFacadesTest, VertexPointInWorldTakesTheElevationAndTheNormalFrame) {
  // Both vertices have z 0, so the height that appears in the results can only come from the
  // elevation.
  auto* p = keep(new_polyline({Point3d(3, 4, 0), Point3d(5, 6, 0)}, nullptr, 0));
  ASSERT_EQ(p->setElevation(2.5), StatusOk);
  OwnedObjectIteratorFacade* it = p->newVertexIterator();
  auto* first = dynamic_cast<PolylineVertexFacade*>(it->currentObject());
  ASSERT_NE(first, nullptr);
  Point3d world;
  expect_point(*p->vertexPointInWorld(first, &world), 3, 4, 2.5, "up");
  // Seen from below, the plane's x runs the other way and the elevation lies under the origin.
  ASSERT_EQ(p->setNormal(Vector3d(0, 0, -1)), StatusOk);
  // With the normal (0, 0, -1) the plane's x axis is (-1, 0, 0) while its y axis stays (0, 1, 0).
  // The stored (3, 4) at elevation 2.5 thus lands on -3, 4 and 2.5 * -1.
  expect_point(*p->vertexPointInWorld(first, &world), -3, 4, -2.5, "down");
  Vector3d n;
  p->normal(&n);
  expect_point(Point3d(n.x, n.y, n.z), 0, 0, -1);
  delete_runtime_object(it);
}

TEST_F(EntityFacadesTest, PolylineVertexAccessInsideAndOutsideADrawing) {
  auto* loose = keep(new_polyline({Point3d(0, 0, 0), Point3d(1, 0, 0)}, nullptr, 0));
  ObjectId id;
  auto* spare = keep(new_polyline_vertex(Point3d(2, 0, 0), 0, 0, 0, 0));
  // Without a database there is no id to give, so the append is refused and the id stays null. The
  // polyline does not take the vertex, which is why it is in keep.
  EXPECT_EQ(loose->appendVertexWithId(&id, spare), StatusNoDatabase);
  EXPECT_TRUE(id.isNull());
  DbObjectFacade* vertex = nullptr;
  EXPECT_EQ(loose->openVertex(&vertex, kNullId, 0, 0), StatusNullId);

  PolylineFacade* p = new_polyline({Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(1, 1, 0)}, nullptr, 0);
  ASSERT_NE(p, nullptr);
  // added leaves the polyline closed, so it is opened again by its id before a vertex can be
  // appended.
  const ObjectId pid = added(p);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, pid, 1, 0), StatusOk);
  auto* poly = static_cast<PolylineFacade*>(object);
  ObjectId vid;
  PolylineVertexFacade* more = new_polyline_vertex(Point3d(0, 1, 0), 0, 0, 0, 0);
  ASSERT_EQ(poly->appendVertexWithId(&vid, more), StatusOk);
  EXPECT_FALSE(vid.isNull());
  // The vertex is erased through the pointer that was appended and then closed, so that openVertex
  // can open it by id.
  ASSERT_EQ(more->erase(1), StatusOk);
  ASSERT_EQ(more->close(), StatusOk);
  // The erased vertex opens only when the flag allows it.
  EXPECT_EQ(poly->openVertex(&vertex, vid, 0, 0), StatusNotAnEntity);
  ASSERT_EQ(poly->openVertex(&vertex, vid, 0, 1), StatusOk);
  EXPECT_EQ(vertex->close(), StatusOk);
  // The walk by id passes the erased vertex over; the sequence end is there.
  OwnedObjectIteratorFacade* it = poly->newVertexIterator();
  int count = 0;
  ObjectId at;
  for (it->currentId(&at); !it->done(); it->step(&at, 0, 1)) ++count;
  delete_runtime_object(it);
  // Three vertices came with the polyline, and the fourth was appended and erased.
  EXPECT_EQ(count, 3);
  DbObjectFacade* end = nullptr;
  ASSERT_EQ(poly->openSequenceEnd(&end, 0), StatusOk);
  EXPECT_EQ(end->isA(), g_sequence_end_class_desc);
  EXPECT_EQ(end->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(EntityFacadesTest, Polyline3dFacadeStoresItsFitKindAndVertices) {
  // In the constructor call below the leading 1 is the fit kind and the trailing 1 closes the
  // curve.
  const Point3dArray points = points_of({Point3d(0, 0, 0), Point3d(1, 2, 3), Point3d(4, 5, 6)});
  auto* p = keep(new (interface_alloc(sizeof(Polyline3dFacade))) Polyline3dFacade(1, points, 1));
  EXPECT_EQ(p->fitKind(), 1);
  EXPECT_NE(p->isClosedCurve(), 0);
  // Stored as given.
  ASSERT_EQ(p->setFitKind(7), StatusOk);
  // Unlike the 2D polyline, which refuses 4 and -1, this class does not check the range of the
  // kind.
  EXPECT_EQ(p->fitKind(), 7);
  ASSERT_EQ(p->makeOpen(), StatusOk);
  EXPECT_EQ(p->isClosedCurve(), 0);
  std::vector<Point3d> got = p->polyline3dImpl()->vertexPositions();
  ASSERT_EQ(got.size(), 3u);
  expect_point(got[2], 4, 5, 6);
  ObjectId id;
  EXPECT_EQ(p->appendVertexWithId(&id, keep(new_polyline3d_vertex(Point3d()))), StatusNoDatabase);
}

TEST_F(EntityFacadesTest, Polyline3dCurveAnswersFollowItsStraightSegments) {
  // The lengths come out whole: the first segment is 5 (3-4-5), the second 12, and the closing one
  // back to the origin 13 (5-12-13).
  const Point3dArray points = points_of({Point3d(0, 0, 0), Point3d(3, 4, 0), Point3d(3, 4, 12)});
  auto* p = keep(new (interface_alloc(sizeof(Polyline3dFacade))) Polyline3dFacade(0, points, 0));
  double value = -1;
  ASSERT_EQ(p->parameterAtEnd(&value), StatusOk);
  // One unit of parameter is one segment, so three open vertices end at 2.
  EXPECT_EQ(value, 2.0);
  ASSERT_EQ(p->lengthToParameter(2.0, &value), StatusOk);
  EXPECT_NEAR(value, 17.0, 1e-12);
  ASSERT_EQ(p->lengthToParameter(1.25, &value), StatusOk);
  // Parameter 1.25 is the whole first segment plus a quarter of the second: 5 + 0.25 * 12 = 8.
  EXPECT_NEAR(value, 8.0, 1e-12);
  Point3d at;
  ASSERT_EQ(p->pointForParameter(1.5, &at), StatusOk);
  expect_point(at, 3, 4, 6, "middle of the second segment");
  ASSERT_EQ(p->pointAtEnd(&at), StatusOk);
  expect_point(at, 3, 4, 12, "end");
  // Closed: the closing segment counts.
  ASSERT_EQ(p->makeClosed(), StatusOk);
  ASSERT_EQ(p->parameterAtEnd(&value), StatusOk);
  EXPECT_EQ(value, 3.0);
  ASSERT_EQ(p->lengthToParameter(3.0, &value), StatusOk);
  EXPECT_NEAR(value, 17.0 + 13.0, 1e-12);
  ASSERT_EQ(p->pointAtStart(&at), StatusOk);
  expect_point(at, 0, 0, 0, "start");
  ASSERT_EQ(p->pointAtEnd(&at), StatusOk);
  expect_point(at, 0, 0, 0, "closed end");
  // 3.5 lies past the closed end at 3. The marker 42 shows that a refusal leaves the out value
  // alone.
  value = 42;
  EXPECT_EQ(p->lengthToParameter(3.5, &value), StatusInvalidInput);
  EXPECT_EQ(value, 42);
}

TEST_F(EntityFacadesTest, MeshFacadesCountAndRefuseThroughTheirImplementations) {
  PolyfaceMeshFacade* mesh = static_cast<PolyfaceMeshFacade*>(create_polyface_mesh_facade());
  ASSERT_NE(mesh, nullptr);
  added(mesh);
  DbObjectFacade* object = nullptr;
  ObjectId mesh_id;
  mesh->objectId(&mesh_id);
  ASSERT_EQ(open_object(&object, mesh_id, 1, 0), StatusOk);
  mesh = static_cast<PolyfaceMeshFacade*>(object);
  for (int i = 0; i < 2; ++i) {
    auto* v = static_cast<PolyfaceMeshVertexFacade*>(create_polyface_mesh_vertex_facade());
    ASSERT_EQ(v->setPosition(Point3d(i, 0, 0)), StatusOk);
    ASSERT_EQ(mesh->appendVertex(v), StatusOk);
    EXPECT_EQ(v->close(), StatusOk);
  }
  EXPECT_EQ(mesh->vertexCount(), 2);
  // A face naming vertex 3 of two is refused; one within the count is taken.
  auto* far_face = static_cast<PolyfaceFaceRecordFacade*>(create_polyface_face_record_facade());
  // The minus sign only hides the edge and must be ignored in the range check: -3 names vertex 3,
  // one more than the mesh has.
  const int16_t far_numbers[4] = {1, 2, -3, 0};
  for (uint16_t i = 0; i < 4; ++i) far_face->setVertexAt(i, far_numbers[i]);
  EXPECT_EQ(mesh->appendFaceRecord(far_face), 56);
  // A refused record is not taken over by the mesh, so it stays with the test and goes to keep.
  // The late vertex below is treated the same way.
  keep(far_face);
  auto* face = static_cast<PolyfaceFaceRecordFacade*>(create_polyface_face_record_facade());
  // The magnitudes 1 and 2 are within the count of two vertices, and the zeros mark unused
  // corners, which do not stop the record from being accepted.
  const int16_t numbers[4] = {1, -2, 0, 0};
  for (uint16_t i = 0; i < 4; ++i) face->setVertexAt(i, numbers[i]);
  ObjectId face_id;
  ASSERT_EQ(mesh->appendFaceRecordWithId(&face_id, face), StatusOk);
  EXPECT_EQ(face->close(), StatusOk);
  EXPECT_EQ(mesh->faceCount(), 1);
  // No vertex after a face.
  auto* late = static_cast<PolyfaceMeshVertexFacade*>(create_polyface_mesh_vertex_facade());
  EXPECT_EQ(mesh->appendVertex(late), 54);
  keep(late);
  EXPECT_EQ(mesh->vertexCount(), 2);
  DbObjectFacade* opened = nullptr;
  EXPECT_EQ(mesh->openVertex(&opened, kNullId, 0, 0), StatusNullId);
  // openVertex reaches the face records too, since they are owned by the mesh like its vertices;
  // the class check tells which one came back.
  ASSERT_EQ(mesh->openVertex(&opened, face_id, 0, 0), StatusOk);
  EXPECT_EQ(opened->isA(), g_polyface_face_record_class_desc);
  EXPECT_EQ(opened->close(), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);

  auto* grid = keep(static_cast<PolygonMeshFacade*>(create_polygon_mesh_facade()));
  ASSERT_EQ(grid->setMSize(3), StatusOk);
  ASSERT_EQ(grid->setNSize(4), StatusOk);
  // The two directions close independently: closing N leaves M open.
  ASSERT_EQ(grid->closeInN(), StatusOk);
  EXPECT_EQ(grid->mSize(), 3);
  EXPECT_EQ(grid->nSize(), 4);
  EXPECT_EQ(grid->isClosedInN(), 1);
  EXPECT_EQ(grid->isClosedInM(), 0);
  // Outside a drawing the grid keeps its vertices in its list, without ids.
  ObjectId none;
  // A loose 2D or 3D polyline refuses this call with StatusNoDatabase, while the mesh succeeds and
  // leaves the id null. The mesh now holds the vertex, so it is not passed to keep.
  ASSERT_EQ(grid->appendVertexWithId(&none, static_cast<PolygonMeshVertexFacade*>(create_polygon_mesh_vertex_facade())),
            StatusOk);
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(grid->meshImpl()->vertexPositions().size(), 1u);
}

TEST_F(EntityFacadesTest, AnglesAreNormalisedOnlyWhereTheClassNormalisesThem) {
  auto* point = keep(static_cast<PointFacade*>(create_point_facade()));
  // 7.0 is more than a full turn. The point gives it back unchanged, while the shape below brings
  // it down by 2 * kPi to about 0.717.
  ASSERT_EQ(point->setXAxisAngle(7.0), StatusOk);
  EXPECT_EQ(point->xAxisAngle(), 7.0);
  auto* shape = keep(static_cast<ShapeFacade*>(create_shape_facade()));
  ASSERT_EQ(shape->setRotation(7.0), StatusOk);
  EXPECT_NEAR(shape->rotation(), 7.0 - 2 * kPi, 1e-12);
  ASSERT_EQ(shape->setObliqueAngle(0.25), StatusOk);
  EXPECT_EQ(shape->obliqueAngle(), 0.25);
  ASSERT_EQ(shape->setSize(2.5), StatusOk);
  EXPECT_EQ(shape->size(), 2.5);
  ASSERT_EQ(shape->setWidthFactor(0.75), StatusOk);
  EXPECT_EQ(shape->widthFactor(), 0.75);
  ASSERT_EQ(shape->setThickness(1.25), StatusOk);
  EXPECT_EQ(shape->thickness(), 1.25);
  // The normal is not brought to unit length: z comes back as 2.
  ASSERT_EQ(shape->setNormal(Vector3d(0, 0, 2)), StatusOk);
  Vector3d n;
  EXPECT_EQ(shape->normal(&n)->z, 2.0);
  // A shape outside the current drawing has no name to give.
  EXPECT_EQ(shape->name(), nullptr);
}

TEST_F(EntityFacadesTest, FilledQuadCornerSetsTheHeightOfAllFour) {
  auto* quad = keep(static_cast<FilledQuadFacade*>(create_filled_quad_facade()));
  const Point3d corners[4] = {Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(0, 1, 0), Point3d(1, 1, 0)};
  for (uint16_t i = 0; i < 4; ++i) ASSERT_EQ(quad->setVertexAt(i, corners[i]), StatusOk);
  // Setting corner 0 with z 3 moves all four corners to that height, while each keeps its own x
  // and y.
  ASSERT_EQ(quad->setVertexAt(0, Point3d(0, 0, 3)), StatusOk);
  for (uint16_t i = 0; i < 4; ++i) {
    Point3d c;
    ASSERT_EQ(quad->vertexAt(i, &c), StatusOk);
    expect_point(c, corners[i].x, corners[i].y, 3);
  }
  Point3d untouched(9, 9, 9);
  // The refusal here is StatusValueOutOfRange, where the face record answers StatusIndexOutOfRange
  // for the same mistake.
  EXPECT_EQ(quad->vertexAt(4, &untouched), StatusValueOutOfRange);
  expect_point(untouched, 9, 9, 9);
}

TEST_F(EntityFacadesTest, PolylineCurveAnswersFollowItsSegmentsAndBulges) {
  // A square of side 2 whose first side bulges out into a half circle below it.
  std::vector<double> bulges = {1.0, 0.0, 0.0, 0.0};
  auto* p = keep(new_polyline({Point3d(0, 0, 0), Point3d(2, 0, 0), Point3d(2, 2, 0), Point3d(0, 2, 0)}, &bulges, 1));
  double value = -1;
  ASSERT_EQ(p->parameterAtStart(&value), StatusOk);
  EXPECT_EQ(value, 0.0);
  ASSERT_EQ(p->parameterAtEnd(&value), StatusOk);
  EXPECT_EQ(value, 4.0);
  ASSERT_EQ(p->lengthToParameter(4.0, &value), StatusOk);
  // The arc gives kPi and the three straight sides 2 each.
  EXPECT_NEAR(value, 6.0 + kPi, 1e-12);
  ASSERT_EQ(p->lengthToParameter(1.5, &value), StatusOk);
  EXPECT_NEAR(value, kPi + 1.0, 1e-12);
  ASSERT_EQ(p->enclosedArea(&value), StatusOk);
  // The square's 4 plus the half disc of radius 1, which is kPi / 2.
  EXPECT_NEAR(value, 4.0 + kPi / 2, 1e-12);
  Point3d at;
  ASSERT_EQ(p->pointForParameter(0.5, &at), StatusOk);
  // The arc's centre is (1, 0). A positive bulge runs counterclockwise from (0, 0) to (2, 0), so
  // its middle lies one radius below the centre.
  expect_point(at, 1, -1, 0, "half way round the bulge");
  ASSERT_EQ(p->pointForParameter(2.5, &at), StatusOk);
  expect_point(at, 1, 2, 0, "third side");
  ASSERT_EQ(p->pointAtEnd(&at), StatusOk);
  expect_point(at, 0, 0, 0, "closed: the end is the start");
  // Open: one segment fewer, the end at the last vertex, the same area inside.
  ASSERT_EQ(p->makeOpen(), StatusOk);
  ASSERT_EQ(p->parameterAtEnd(&value), StatusOk);
  EXPECT_EQ(value, 3.0);
  ASSERT_EQ(p->pointAtEnd(&at), StatusOk);
  expect_point(at, 0, 2, 0, "open end");
  ASSERT_EQ(p->enclosedArea(&value), StatusOk);
  EXPECT_NEAR(value, 4.0 + kPi / 2, 1e-12);
  // A bulge that turns the other way cuts into the square; the elevation lifts the points.
  ASSERT_EQ(p->makeClosed(), StatusOk);
  ASSERT_EQ(p->setElevation(3.0), StatusOk);
  OwnedObjectIteratorFacade* it = p->newVertexIterator();
  // A new iterator stands on the first vertex, whose bulge shapes the side that starts there. The
  // change goes straight into the polyline.
  ASSERT_EQ(dynamic_cast<PolylineVertexFacade*>(it->currentObject())->setBulge(-1.0), StatusOk);
  delete_runtime_object(it);
  ASSERT_EQ(p->enclosedArea(&value), StatusOk);
  EXPECT_NEAR(value, 4.0 - kPi / 2, 1e-12);
  ASSERT_EQ(p->pointForParameter(0.5, &at), StatusOk);
  expect_point(at, 1, 1, 3, "into the square");
  // Outside the parameters, or without vertices: refused, the out value untouched.
  value = 42;
  EXPECT_EQ(p->pointForParameter(4.5, &at), StatusInvalidInput);
  EXPECT_EQ(p->lengthToParameter(-0.1, &value), StatusInvalidInput);
  EXPECT_EQ(value, 42);
  // With no vertices there is no parameter range at all, so even the end parameter is refused
  // rather than answered as 0.
  auto* empty = keep(new_polyline({}, nullptr, 0));
  EXPECT_EQ(empty->parameterAtEnd(&value), StatusInvalidInput);
  EXPECT_EQ(value, 42);
}

// Points, lengths and derivatives of the same square with its first side bulging into a half
// circle, and of a 3D polyline: the closing segment counts while closed.
TEST_F(EntityFacadesTest, PolylineParametersOfPointsAndLengthsAndTheirDerivatives) {
  std::vector<double> bulges = {1.0, 0.0, 0.0, 0.0};
  auto* p = keep(new_polyline({Point3d(0, 0, 0), Point3d(2, 0, 0), Point3d(2, 2, 0), Point3d(0, 2, 0)}, &bulges, 1));
  // None of the points lies on the curve; the parameter is that of the nearest point on it. For
  // example (3, 1) drops onto (2, 1), the middle of the second side, and gives 1.5.
  struct PointCase {
    Point3d point;
    double parameter;
    const char* what;
  };
  const PointCase points[] = {
      {Point3d(1, -1.5, 0), 0.5, "below the bulge"},
      {Point3d(3, 1, 0), 1.5, "beside the second side"},
      {Point3d(1, 2.5, 0), 2.5, "above the third side"},
      {Point3d(-0.5, 1, 0), 3.5, "beside the closing side"},
  };
  for (const PointCase& c : points) {
    double value = -1;
    ASSERT_EQ(p->parameterForPoint(c.point, &value), StatusOk) << c.what;
    EXPECT_NEAR(value, c.parameter, 1e-12) << c.what;
  }
  double value = -1;
  ASSERT_EQ(p->lengthToPoint(Point3d(3, 1, 0), &value), StatusOk);
  EXPECT_NEAR(value, kPi + 1.0, 1e-12);
  ASSERT_EQ(p->parameterForLength(kPi / 2, &value), StatusOk);
  EXPECT_NEAR(value, 0.5, 1e-12);
  // The full length answers the end parameter 4 and does not wrap round to 0, although both are
  // the same point.
  ASSERT_EQ(p->parameterForLength(6.0 + kPi, &value), StatusOk);
  EXPECT_NEAR(value, 4.0, 1e-12);
  Point3d at;
  // The length is the arc's kPi, the second side's 2 and 1 more, which is half of the third side.
  ASSERT_EQ(p->pointForLength(kPi + 3.0, &at), StatusOk);
  expect_point(at, 1, 2, 0, "half way along the third side");
  value = 42;
  EXPECT_EQ(p->parameterForLength(6.5 + kPi, &value), StatusInvalidInput);
  EXPECT_EQ(p->parameterForLength(-1.0, &value), StatusInvalidInput);
  EXPECT_EQ(value, 42);

  Vector3d d;
  // The arc turns through kPi in one unit of parameter at radius 1, so the speed is kPi, pointing
  // along x at the lowest point. The second derivative is kPi squared towards the centre, which is
  // up.
  ASSERT_EQ(p->derivativeForParameter(0.5, &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(kPi, 0, 0))) << d.x << "," << d.y;
  ASSERT_EQ(p->secondDerivativeForParameter(0.5, &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(0, kPi * kPi, 0))) << d.x << "," << d.y;
  ASSERT_EQ(p->derivativeForParameter(1.0, &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(0, 2, 0))) << "a vertex takes the segment starting there";
  ASSERT_EQ(p->derivativeForParameter(4.0, &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(0, -2, 0))) << "the end takes the closing segment";
  ASSERT_EQ(p->secondDerivativeForParameter(1.5, &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(0, 0, 0)));
  ASSERT_EQ(p->derivativeForPoint(Point3d(1, 2.5, 0), &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(-2, 0, 0)));
  EXPECT_EQ(p->derivativeForParameter(4.5, &d), StatusInvalidInput);

  const Point3dArray corners = points_of({Point3d(0, 0, 0), Point3d(3, 4, 0), Point3d(3, 4, 12)});
  auto* q = keep(new (interface_alloc(sizeof(Polyline3dFacade))) Polyline3dFacade(0, corners, 0));
  ASSERT_EQ(q->parameterForPoint(Point3d(4, 4, 6), &value), StatusOk);
  EXPECT_NEAR(value, 1.5, 1e-12);
  ASSERT_EQ(q->parameterForLength(11.0, &value), StatusOk);
  EXPECT_NEAR(value, 1.5, 1e-12);
  ASSERT_EQ(q->pointForLength(2.5, &at), StatusOk);
  expect_point(at, 1.5, 2, 0, "half way along the first segment");
  ASSERT_EQ(q->derivativeForParameter(1.5, &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(0, 0, 12)));
  ASSERT_EQ(q->secondDerivativeForPoint(Point3d(3, 4, 1), &d), StatusOk);
  EXPECT_TRUE(d.isEqualTo(Vector3d(0, 0, 0)));
  // While open the curve is 17 long, so 17.5 is refused. Once closed, the same length reaches 0.5
  // into the closing segment of 13, giving 2 + 0.5 / 13.
  EXPECT_EQ(q->parameterForLength(17.5, &value), StatusInvalidInput);
  ASSERT_EQ(q->makeClosed(), StatusOk);
  ASSERT_EQ(q->parameterForLength(17.5, &value), StatusOk);
  EXPECT_NEAR(value, 2.0 + 0.5 / 13.0, 1e-12);
  ASSERT_EQ(q->parameterForPoint(Point3d(1.5, 2, 6), &value), StatusOk);
  EXPECT_NEAR(value, 2.5, 1e-12) << "nearest to the closing segment's middle";
}

TEST_F(EntityFacadesTest, EllipseAnglesAndParametersAndItsSettersKeepTheOtherValues) {
  auto* e = keep(static_cast<EllipseFacade*>(create_ellipse_facade()));
  // The arguments are the centre, the normal, the major axis as a vector, the radius ratio and the
  // start and end parameters. The major radius is therefore 4 and the minor one 2.
  ASSERT_EQ(e->setAll(Point3d(1, 2, 0), Vector3d(0, 0, 1), Vector3d(4, 0, 0), 0.5, 0.0, kPi), StatusOk);
  EXPECT_EQ(e->validateGeometry(), StatusOk);
  // The angle of the point at parameter t: atan(ratio tan t), in the same quadrant.
  struct Case {
    double parameter, angle;
  };
  // Angle and parameter agree at multiples of a quarter turn and differ between them. The last row
  // lies in the fourth quadrant, where a bare atan would give a negative angle. Each row is
  // checked in both directions.
  const Case cases[] = {{0.0, 0.0}, {kPi / 4, std::atan(0.5)}, {kPi / 2, kPi / 2}, {kPi, kPi},
                        {1.5 * kPi, 1.5 * kPi}, {1.75 * kPi, 2 * kPi - std::atan(0.5)}};
  for (const Case& c : cases) {
    EXPECT_NEAR(e->angleForParameter(c.parameter), c.angle, 1e-12) << c.parameter;
    EXPECT_NEAR(e->parameterForAngle(c.angle), c.parameter, 1e-12) << c.angle;
  }
  // The angle is converted with the current ratio before it is stored: atan(0.5) at ratio 0.5 is
  // parameter kPi / 4. The end must not move.
  ASSERT_EQ(e->setStartAngle(std::atan(0.5)), StatusOk);
  EXPECT_NEAR(e->startParameter(), kPi / 4, 1e-12);
  EXPECT_NEAR(e->startAngle(), std::atan(0.5), 1e-12);
  EXPECT_NEAR(e->endAngle(), kPi, 1e-12);
  ASSERT_EQ(e->setEndParameter(1.5 * kPi), StatusOk);
  EXPECT_NEAR(e->endParameter(), 1.5 * kPi, 1e-12);
  ASSERT_EQ(e->setCenter(Point3d(5, 5, 0)), StatusOk);
  Point3d c;
  Vector3d major;
  expect_point(*e->center(&c), 5, 5, 0);
  e->majorAxis(&major);
  expect_point(Point3d(major.x, major.y, major.z), 4, 0, 0);
  EXPECT_NEAR(e->startParameter(), kPi / 4, 1e-12);
  // A ratio above 1 is refused and changes nothing.
  EXPECT_EQ(e->setRadiusRatio(2.0), StatusInvalidInput);
  EXPECT_EQ(e->radiusRatio(), 0.5);
  ASSERT_EQ(e->setRadiusRatio(0.25), StatusOk);
  Vector3d n, minor;
  double ratio = 0, start = 0, end = 0;
  ASSERT_EQ(e->getAll(&c, &n, &major, &ratio, &start, &end), StatusOk);
  EXPECT_EQ(ratio, 0.25);
  expect_point(c, 5, 5, 0);
  EXPECT_NEAR(end, 1.5 * kPi, 1e-12);
  e->minorAxis(&minor);
  // The minor axis is the normal crossed with the major axis, scaled by the ratio: (0, 4, 0) *
  // 0.25 gives (0, 1, 0), so it follows the new ratio.
  expect_point(Point3d(minor.x, minor.y, minor.z), 0, 1, 0);
}

}  // namespace
}  // namespace tracery
