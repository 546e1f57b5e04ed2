// An add-on module's round trip of the simple entities through their public classes: a line, a
// circle, an arc, a polyline with a bulge, a 3D polyline, a point, a face, a polyface mesh, a
// polygon mesh, a filled quad and its variant go into model space with two header variables set;
// the drawing is saved, read into a new database, every value read back, each changed, saved
// and read again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/owned_object_iterator_facade.h"
#include "drawing/header_globals.h"
#include "entities/addon_helpers.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/face3d_entity.h"
#include "entities/filled_quad_entity.h"
#include "entities/mesh_entities.h"
#include "entities/point_entity.h"
#include "entities/polyline3d_entity.h"
#include "entities/polyline_entity.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "platform/runtime_objects.h"
#include "support/add_on_drawing.h"
#include "support/database_fixture.h"
#include "support/simple_entities_drawing.h"

namespace tracery {
namespace {

using testing::open_by_handle;

using testing::SimpleDrawing;

// Compares each coordinate within 1e-9, and what names the failing point in the message.
void expect_point(const Point3d& got, double x, double y, double z, const char* what) {
  EXPECT_NEAR(got.x, x, 1e-9) << what;
  EXPECT_NEAR(got.y, y, 1e-9) << what;
  EXPECT_NEAR(got.z, z, 1e-9) << what;
}

// Builds the drawing in db_ and checks it there and in each database read back from a file.
// saveAndReopen makes the reopened database the current one and records it in opened_, and
// TearDown deletes those.
class SimpleEntitiesAddOnTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
  }
  void TearDown() override {
    // The current database may be one of those about to be deleted, so the pointer goes back to
    // db_ first. It is cleared before the base class tears down.
    g_current_database = db_;
    for (DatabaseFacade* database : opened_) delete_runtime_object(database);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Saves the database and reads the file into a new one, which becomes current. The caller must
  // not delete the result, since opened_ keeps it for TearDown.
  DatabaseFacade* saveAndReopen(DatabaseFacade* database, const std::string& name) {
    const std::string path = tempPath(name);
    EXPECT_EQ(database->databaseImpl()->saveToPath(path.c_str(), 1), StatusOk);
    auto* again = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    // Recorded before the read, so the database is deleted in TearDown even when reading the file
    // fails.
    opened_.push_back(again);
    EXPECT_EQ(again->readDrawingFile(path.c_str(), 0, "rb"), StatusOk);
    g_current_database = again;
    return again;
  }
  // Opens the object with this handle and casts it to F. The result is null when the object has
  // another class, so callers assert on it before use. They must also close it: expectValues opens
  // with mode 0, change with mode 1.
  template <class F>
  F* open(DatabaseFacade* database, const Handle64& handle, int mode = 0) {
    DbObjectFacade* object = open_by_handle(database, handle, mode);
    EXPECT_NE(object, nullptr);
    return dynamic_cast<F*>(object);
  }

  // The values as built (changed 0) or as changed (changed 1).
  void expectValues(DatabaseFacade* db, const SimpleDrawing& d, int changed) {
    // The same checks run several times in one test, and the trace tells which set of expected
    // values a failure belongs to.
    SCOPED_TRACE(changed ? "changed" : "as built");
    // The line's end moves from x = 3 to x = 4, the point change() sets.
    const double dx = changed ? 1.0 : 0.0;
    Point3d p;
    auto* line = open<LineFacade>(db, d.line);
    ASSERT_NE(line, nullptr);
    expect_point(*line->endPoint(&p), 3 + dx, 4, 0, "line end");
    line->close();
    auto* circle = open<CircleFacade>(db, d.circle);
    ASSERT_NE(circle, nullptr);
    // Values such as 2.5, 0.5 and 0.75 are exact in binary, so they are compared for equality. The
    // arc's angle comes from kPi and gets a tolerance.
    EXPECT_EQ(circle->radius(), changed ? 2.5 : 2.0);
    circle->close();
    auto* arc = open<ArcFacade>(db, d.arc);
    ASSERT_NE(arc, nullptr);
    double end = 0.0;
    ASSERT_EQ(arc->parameterAtEnd(&end), StatusOk);
    EXPECT_NEAR(end, changed ? kPi : kPi / 2, 1e-12);
    arc->close();
    auto* polyline = open<PolylineFacade>(db, d.polyline);
    ASSERT_NE(polyline, nullptr);
    Point3dArray points;
    DoubleArray bulges;
    ASSERT_EQ(collect_polyline_vertices(polyline, &points, &bulges), StatusOk);
    ASSERT_EQ(points.length(), 3);
    expect_point(points[2], 4, 3, 0, "polyline vertex");
    // The bulge is stored with the second of the three vertices, so its index must survive along
    // with its value.
    EXPECT_EQ(bulges[1], 0.5);
    // isClosedCurve is compared with 0 first, so any nonzero answer counts as closed.
    EXPECT_EQ(polyline->isClosedCurve() != 0, changed != 0);
    polyline->close();
    auto* polyline3d = open<Polyline3dFacade>(db, d.polyline3d);
    ASSERT_NE(polyline3d, nullptr);
    Point3dArray path;
    ASSERT_EQ(collect_polyline3d_vertices(polyline3d, &path), StatusOk);
    ASSERT_EQ(path.length(), 2);
    expect_point(path[1], 1, 1, 2, "3D vertex");
    EXPECT_EQ(polyline3d->fitKind(), changed ? 2 : 0);
    polyline3d->close();
    auto* point = open<PointFacade>(db, d.point);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->xAxisAngle(), changed ? 7.0 : 0.5);
    point->close();
    auto* face = open<Face3dFacade>(db, d.face);
    ASSERT_NE(face, nullptr);
    // Starts at -1, which is neither expected answer, so a call that left it unset would fail the
    // check.
    int invisible = -1;
    ASSERT_EQ(face->isEdgeInvisible(2, &invisible), StatusOk);
    EXPECT_EQ(invisible, changed ? 0 : 1);
    face->close();
    auto* polyface = open<PolyfaceMeshFacade>(db, d.polyface);
    ASSERT_NE(polyface, nullptr);
    // change() does not touch the polyface mesh, so these counts are the same for both states.
    // They show that saving the other changes leaves it as it was.
    EXPECT_EQ(polyface->vertexCount(), 3);
    EXPECT_EQ(polyface->faceCount(), 1);
    polyface->close();
    auto* polygon = open<PolygonMeshFacade>(db, d.polygon);
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->mSize(), 2);
    EXPECT_EQ(polygon->isClosedInM(), changed ? 1 : 0);
    polygon->close();
    // The quad and its variant are both read through FilledQuadFacade and must hold the same
    // corner.
    for (const Handle64& h : {d.quad, d.variant}) {
      auto* quad = open<FilledQuadFacade>(db, h);
      ASSERT_NE(quad, nullptr);
      ASSERT_EQ(quad->vertexAt(3, &p), StatusOk);
      // change() sets only vertex 0, at z = 0.5, yet corner 3 is expected at that height too. Its
      // x and y stay at 11 and 2, so setting one corner's z carries over to another corner.
      expect_point(p, 11, 2, changed ? 0.5 : 0.0, "quad corner");
      quad->close();
    }
    const HeaderVariables* header = db->databaseImpl()->headerVariables();
    EXPECT_EQ(header->dragMode(), changed ? 0 : 1);
    EXPECT_EQ(header->filletRadius(), changed ? 1.5 : 0.75);
  }

  // Makes the edits that expectValues looks for when changed is 1, so a value altered here must be
  // altered there too. Each object is opened with mode 1 and closed before the next is opened.
  void change(DatabaseFacade* db, const SimpleDrawing& d) {
    auto* line = open<LineFacade>(db, d.line, 1);
    ASSERT_NE(line, nullptr);
    line->setEndPoint(Point3d(4, 4, 0));
    line->close();
    auto* circle = open<CircleFacade>(db, d.circle, 1);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->setRadius(2.5), StatusOk);
    circle->close();
    auto* arc = open<ArcFacade>(db, d.arc, 1);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->setEndAngle(kPi), StatusOk);
    arc->close();
    auto* polyline = open<PolylineFacade>(db, d.polyline, 1);
    ASSERT_NE(polyline, nullptr);
    EXPECT_EQ(polyline->makeClosed(), StatusOk);
    polyline->close();
    auto* polyline3d = open<Polyline3dFacade>(db, d.polyline3d, 1);
    ASSERT_NE(polyline3d, nullptr);
    EXPECT_EQ(polyline3d->setFitKind(2), StatusOk);
    polyline3d->close();
    auto* point = open<PointFacade>(db, d.point, 1);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->setXAxisAngle(7.0), StatusOk);
    point->close();
    auto* face = open<Face3dFacade>(db, d.face, 1);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->makeEdgeVisible(2), StatusOk);
    face->close();
    auto* polygon = open<PolygonMeshFacade>(db, d.polygon, 1);
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->closeInM(), StatusOk);
    polygon->close();
    for (const Handle64& h : {d.quad, d.variant}) {
      auto* quad = open<FilledQuadFacade>(db, h, 1);
      ASSERT_NE(quad, nullptr);
      EXPECT_EQ(quad->setVertexAt(0, Point3d(10, 1, 0.5)), StatusOk);
      quad->close();
    }
    HeaderVariables* header = db->databaseImpl()->headerVariables();
    EXPECT_EQ(header->setDragMode(0), StatusOk);
    // The refused 3 must not replace the 0 set just before, since expectValues later reads the
    // drag mode back as 0.
    EXPECT_EQ(header->setDragMode(3), StatusOutOfRange151);
    EXPECT_EQ(header->setFilletRadius(1.5), StatusOk);
  }

  // Databases made by saveAndReopen, deleted in TearDown.
  std::vector<DatabaseFacade*> opened_;
};

// The handles in d are taken once, from db_, and used on all three databases. The test therefore
// also depends on each entity keeping its handle through both saves.
TEST_F(SimpleEntitiesAddOnTest, SimpleEntitiesSurviveSaveReopenChangeAndSaveAgain) {
  SimpleDrawing d;
  ASSERT_NO_FATAL_FAILURE(testing::build_simple_entities(db_, &d));
  // Checking before the first save separates a mistake in building the drawing from a loss in
  // writing or reading it.
  expectValues(db_, d, 0);
  DatabaseFacade* first = saveAndReopen(db_, "simple.trd");
  // A failed ASSERT inside a helper only returns from that helper. The wrapper ends the test here,
  // so change() does not run on a drawing that was read wrongly.
  ASSERT_NO_FATAL_FAILURE(expectValues(first, d, 0));
  ASSERT_NO_FATAL_FAILURE(change(first, d));
  expectValues(first, d, 1);
  DatabaseFacade* second = saveAndReopen(first, "simple_changed.trd");
  expectValues(second, d, 1);
  // Any report collected along the way fails the test with its text, even when every value came
  // back right.
  for (const auto& r : takeReports()) ADD_FAILURE() << r.text;
}

}  // namespace
}  // namespace tracery
