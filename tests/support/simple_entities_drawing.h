/*
 * Builds a small drawing with fixed coordinates in one call and records the handles a test needs
 * to find its objects again. Model space is opened once and stays open while the entities are
 * created, placed in it and closed. The two meshes are placed first and get their vertices
 * afterwards, while still open. The header settings follow once model space is closed. A failed
 * ASSERT in the builder's own body returns early, so the remaining handles stay unfilled.
 */
#pragma once
// A drawing of the simple entities as an add-on module builds it through their public classes:
// in model space a line (0,0)-(3,4), a circle at (5,5) of radius 2, a quarter arc at (1,1), a
// polyline (1,1)-(4,1)-(4,3) whose second segment has the bulge 0.5, a 3D polyline, a point, a
// face, a polyface mesh of three vertices and one face, a 2 x 2 polygon mesh, a filled quad and
// its variant; the drag mode set to 1 and the fillet radius to 0.75. The objects are known by
// handle.
#include <gtest/gtest.h>

#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/face3d_entity.h"
#include "entities/filled_quad_entity.h"
#include "entities/line_entity.h"
#include "entities/mesh_entities.h"
#include "entities/point_entity.h"
#include "entities/polyline3d_entity.h"
#include "entities/polyline_entity.h"
#include "foundation/math_library.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "support/add_on_drawing.h"

namespace tracery::testing {

// Mesh vertices and the polyface's face record have no handle here; only the entities placed
// directly in model space do.
struct SimpleDrawing {
  Handle64 line, circle, arc, polyline, polyline3d, point, face, polyface, polygon, quad, variant;
};

inline void build_simple_entities(DatabaseFacade* database, SimpleDrawing* d) {
  BlockRecordFacade* model = open_block(database, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);
  // An ASSERT inside the lambda ends only the lambda, not build_simple_entities, which carries on
  // with its next statement.
  auto put = [&](EntityFacade* entity, Handle64* handle) {
    ASSERT_NE(entity, nullptr);
    *handle = place(database, model, entity);
  };
  LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(3, 4, 0));
  put(line, &d->line);
  line->close();
  CircleFacade* circle = new_circle(Point3d(5, 5, 0), Vector3d(0, 0, 1), 2.0);
  put(circle, &d->circle);
  circle->close();
  // Angles are in radians: with radius 1 the arc runs from (2,1) to (1,2).
  ArcFacade* arc = new_arc(Point3d(1, 1, 0), Vector3d(0, 0, 1), 1.0, 0.0, kPi / 2);
  put(arc, &d->arc);
  arc->close();
  Point3dArray corners;
  for (const Point3d& p : {Point3d(1, 1, 0), Point3d(4, 1, 0), Point3d(4, 3, 0)}) corners.append(p);
  // There is one bulge per corner, and it shapes the segment starting there, so the 0.5 at index 1
  // bends (4,1)-(4,3). A bulge is the tangent of a quarter of the arc's angle: 0.5 means about 106
  // degrees, and on this chord of length 2 the arc rises 0.5 * 2 / 2 = 0.5.
  DoubleArray bulges;
  for (double b : {0.0, 0.5, 0.0}) bulges.append(b);
  // The storage comes from interface_alloc, and the placement new only runs the constructor in it.
  auto* polyline = new (interface_alloc(sizeof(PolylineFacade))) PolylineFacade(0, corners, 0.0, 0, 0.0, 0.0, &bulges);
  put(polyline, &d->polyline);
  polyline->close();
  Point3dArray path;
  for (const Point3d& p : {Point3d(0, 0, 1), Point3d(1, 1, 2)}) path.append(p);
  auto* polyline3d = new (interface_alloc(sizeof(Polyline3dFacade))) Polyline3dFacade(0, path, 0);
  put(polyline3d, &d->polyline3d);
  polyline3d->close();
  auto* point = static_cast<PointFacade*>(create_point_facade());
  point->setPosition(Point3d(6, 1, 0));
  point->setXAxisAngle(0.5);
  put(point, &d->point);
  point->close();
  auto* face = static_cast<Face3dFacade*>(create_face3d_facade());
  // The first two corners lie at height 0 and the last two at height 1, so the face slopes but
  // stays flat.
  const Point3d face_corners[4] = {Point3d(0, 5, 0), Point3d(1, 5, 0), Point3d(1, 6, 1), Point3d(0, 6, 1)};
  for (uint16_t i = 0; i < 4; ++i) face->setVertexAt(i, face_corners[i]);
  face->makeEdgeInvisible(2);
  put(face, &d->face);
  face->close();
  auto* polyface = static_cast<PolyfaceMeshFacade*>(create_polyface_mesh_facade());
  put(polyface, &d->polyface);
  for (int i = 0; i < 3; ++i) {
    auto* v = static_cast<PolyfaceMeshVertexFacade*>(create_polyface_mesh_vertex_facade());
    // The vertices fall at (8,8), (9,8) and (10,8), all on one line.
    v->setPosition(Point3d(8 + i, 8, 0));
    ASSERT_EQ(polyface->appendVertex(v), StatusOk);
    v->close();
  }
  auto* record = static_cast<PolyfaceFaceRecordFacade*>(create_polyface_face_record_facade());
  // Vertex numbers count from 1 in the order appended. The minus sign hides the edge that starts
  // at that vertex, here the one from 3 back to 1, and the 0 leaves the fourth corner unused.
  const int16_t numbers[4] = {1, 2, -3, 0};
  for (uint16_t i = 0; i < 4; ++i) record->setVertexAt(i, numbers[i]);
  ASSERT_EQ(polyface->appendFaceRecord(record), StatusOk);
  record->close();
  polyface->close();
  auto* polygon = static_cast<PolygonMeshFacade*>(create_polygon_mesh_facade());
  // The product of the two sizes, 2 x 2 = 4, has to match the number of vertices appended below.
  polygon->setMSize(2);
  polygon->setNSize(2);
  put(polygon, &d->polygon);
  for (int i = 0; i < 4; ++i) {
    auto* v = static_cast<PolygonMeshVertexFacade*>(create_polygon_mesh_vertex_facade());
    // Integer division and remainder walk the grid with y changing fastest: i from 0 to 3 gives
    // (0,7), (0,8), (1,7), (1,8).
    v->setPosition(Point3d(i / 2, 7 + i % 2, 0));
    ASSERT_EQ(polygon->appendVertex(v), StatusOk);
    v->close();
  }
  polygon->close();
  auto* quad = static_cast<FilledQuadFacade*>(create_filled_quad_facade());
  auto* variant = static_cast<FilledQuadVariantFacade*>(create_filled_quad_variant_facade());
  // The cast gives both list elements one type, as a braced list needs. The corners go row by row,
  // not round the outline: (10,1), (11,1), (10,2), (11,2).
  for (FilledQuadFacade* q : {quad, static_cast<FilledQuadFacade*>(variant)})
    for (uint16_t i = 0; i < 4; ++i) q->setVertexAt(i, Point3d(10 + i % 2, 1 + i / 2, 0));
  put(quad, &d->quad);
  put(variant, &d->variant);
  quad->close();
  variant->close();
  // Model space is closed only after the last entity placed in it has been closed.
  ASSERT_EQ(model->close(), StatusOk);
  HeaderVariables* header = database->databaseImpl()->headerVariables();
  ASSERT_EQ(header->setDragMode(1), StatusOk);
  ASSERT_EQ(header->setFilletRadius(0.75), StatusOk);
}

}  // namespace tracery::testing
