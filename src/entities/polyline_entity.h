#pragma once
// The plane polyline (core entity type 19): a chain of vertices (polyline_vertex.h) in the
// plane of its normal at its elevation, each segment straight or an arc given by the bulge of
// its start vertex, with widths, a thickness and a normal. The vertices are database entities
// of their own in the polyline's vertex list, and the chain ends with a sequence end
// (complex_entity.h, sequence_end.h).
//
// Polyline flags: 1 closed, 2 curve fit, 4 spline fit, 128 continuous linetype generation (8,
// 16 and 64 select the 3D polyline and the meshes, other classes). Smooth type: 0 none, 5
// quadratic, 6 cubic spline.
//
// The thickness and the normal cost no storage while they are 0 and (0, 0, 1): bit 20 of the
// layout flags is a stored thickness (one real), bit 21 a stored normal (three reals), bit 22
// the zero vector (nothing stored).
//
// Vertices appended before the polyline has an id entry are kept in its list as objects and
// enter the database with the polyline.
//
// A transform opens every vertex for write before it moves any: a vertex that cannot be opened
// ends it with that status and nothing has changed.
//
// Provisional: the fitted curves of curve types 2 and 3 are not built yet; their closest point
// answers StatusNotImplemented and their extents are those of the control vertices and bulges.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "entities/complex_entity.h"
#include "entities/optional_reals.h"
#include "entities/polyline_vertex.h"
#include "model/objects/entity_list.h"
#include "foundation/geometry_values.h"

namespace tracery {

inline constexpr int16_t kPolylineClosed = 1;
inline constexpr int16_t kPolylineCurveFit = 2;
inline constexpr int16_t kPolylineSplineFit = 4;
inline constexpr int16_t kPolylineContinuousLinetype = 128;
inline constexpr int16_t kSmoothQuadratic = 5;
inline constexpr int16_t kSmoothCubic = 6;

// Below this a bulge is a straight segment, and a width or thickness is not scaled.
inline constexpr double kPolylineSmallTolerance = 1e-10;

extern const char* const kPolylineSubclassMarker;

class PolylineImpl : public ComplexEntityImpl {
 public:
  explicit PolylineImpl(DbObjectFacade* facade);
  ~PolylineImpl() override;

  // Curve type, points, elevation, closed, default widths, bulges (null: all 0). A bulge count
  // other than the point count is reported (3) and the missing bulges are 0.
  Status set(int curve_type, const std::vector<Point3d>& points, double elevation, int closed, double start_width,
             double end_width, const std::vector<double>* bulges);

  // 1 curve fit, 2 quadratic and 3 cubic spline fit, 0 none.
  int curveType() const;
  void setCurveType(int type);
  int isClosed() const;
  void setClosed(int flag);
  int16_t flags() const;
  int16_t smoothType() const;
  double defaultStartWidth() const;
  void setDefaultStartWidth(double width);
  double defaultEndWidth() const;
  void setDefaultEndWidth(double width);
  double elevation() const;
  void setElevation(double elevation);
  double thickness() const;
  void setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  // Stored as given (not normalised).
  void setNormal(const Vector3d& normal);
  int hasFlag128() const;
  void setFlag128();
  void clearFlag128();

  // 124 without an id entry; otherwise the vertex joins the database and the end of the list.
  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex);
  // With an id entry as above; without, the vertex is kept in the list as an object.
  Status appendVertex(DbObjectFacade* vertex);
  // 16 for a null id, 93 (or the open failure) for an erased vertex unless the flag allows one.
  Status openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag = 0);
  // The vertex ids in list order (erased ones passed over).
  std::vector<ObjectId> vertexIds() const;
  // The vertex's position with the elevation as its z, in world coordinates.
  Point3d* vertexWorldPosition(Point3d* out, const PolylineVertexImpl* vertex) const;
  // The vertices' plane positions (z the elevation) and bulges in list order.
  void planeVertices(std::vector<Point3d>* points, std::vector<double>* bulges) const;
  // The polyline's plane point in world coordinates, and a world point in plane coordinates.
  Point3d planeToWorld(const Point3d& point) const;
  Point3d worldToPlane(const Point3d& point) const;

  // The nearest point of the segments (closing segment not included); the earliest of equally
  // near segments wins. 30 for fewer than two vertices; StatusNotImplemented for spline fits;
  // 3 for an unknown curve type.
  Status closestPointTo(const Point3d& point, Point3d* out, int extend) const;

  Status geomExtents(EntityExtents* out) const override;
  Status transformBy(const Matrix3d& matrix) override;

  EntityList* ownedEntityList() override;
  int subclassWordCount() const override;

  // The record: flags, smooth type, default widths, thickness, elevation, normal, mesh words 0,
  // follow flag 1; type 19. Loading takes the follow flag as the sign that the core appends the
  // vertices and the sequence end next.
  int storeToCoreRecord() override;
  // Commits the polyline, then each vertex in list order (erased ones passed over), then the
  // sequence end, each made current in turn (g_entity_draw_hooks.make_current): the display
  // draws the segments once the sequence end comes. 1; 0 when the polyline's own commit failed.
  int commitAsCurrent(int argument) override;
  Status loadFromCoreRecord() override;

  // After the entity base (for kind 4 only the references): flags, smooth type, default widths,
  // thickness, elevation, normal; then the vertex list and the sequence end.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 66 1, 10 (0, 0, elevation), 39, 70, 40, 41, 210 unless
  // their defaults, then 75 (with every value: 71 to 74 as 0 first).
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  void checkOpen() const { checkOpenAs("polyline open"); }
  Vector3d storedNormal() const;
  void storeNormalWords(const Vector3d& normal);
  void storeThicknessWord(double thickness);
  // Each vertex in order, open for read (erased ones passed over); stops when fn answers false.
  template <class Fn>
  void forEachVertex(Fn fn) const;

  int16_t flags_ = 0;
  int16_t smooth_ = 0;
  double default_start_ = 0.0;
  double default_end_ = 0.0;
  double elevation_ = 0.0;
  VertexList list_;
  OptionalReals reals_;
};

class OwnedObjectIteratorFacade;

class PolylineFacade : public CurveFacade {
 public:
  PolylineFacade();
  // Binds a new implementation and sets the whole polyline: the fit kind, one vertex per point
  // (its bulge from the array at the same index, 0 without one), the elevation, the closed flag
  // and the default widths. A bulge array of another length is reported (3) and no bulge beyond
  // it is read. Outside a database every vertex is kept.
  PolylineFacade(int fit_kind, const ValueArray<Point3d>& points, double elevation, int closed, double start_width,
                 double end_width, const ValueArray<double>* bulges);
  RuntimeClass* isA() const override;
  PolylineImpl* polylineImpl() const;
  // A write close makes the sequence end when the polyline has none yet.
  Status closeHook() override;
  // Curve operations (the others answer 1: not implemented by the class). The polyline lies in
  // the plane of its normal; its nearest point is PolylineImpl::closestPointTo's.
  int isClosedCurve() const override;
  int liesInPlane() const override;
  Status nearestPoint(const Point3d& point, Point3d* out, int extend) const override;
  // The segments as the vertices and bulges give them (fit kinds are not followed yet): the
  // parameter runs from 0 at the first vertex by 1 a segment, the closing segment included when
  // closed. 3 for a parameter outside the polyline or a polyline without vertices.
  Status parameterAtStart(double* out) const override;
  Status parameterAtEnd(double* out) const override;
  Status pointAtStart(Point3d* out) const override;
  Status pointAtEnd(Point3d* out) const override;
  Status pointForParameter(double parameter, Point3d* out) const override;
  Status lengthToParameter(double parameter, double* out) const override;
  // The parameter of the nearest point of the segments (the closing one included when closed).
  Status parameterForPoint(const Point3d& point, double* out) const override;
  // A length from the start outside 0 .. the whole length is refused with 3.
  Status parameterForLength(double length, double* out) const override;
  Status lengthToPoint(const Point3d& point, double* out) const override;
  Status pointForLength(double length, Point3d* out) const override;
  // Derivatives by the parameter, in world coordinates: a straight segment's is its chord, an
  // arc's the tangent scaled by radius and included angle. At a vertex the segment starting
  // there counts (the last segment at the end).
  Status derivativeForParameter(double parameter, Vector3d* out) const override;
  Status derivativeForPoint(const Point3d& point, Vector3d* out) const override;
  Status secondDerivativeForParameter(double parameter, Vector3d* out) const override;
  Status secondDerivativeForPoint(const Point3d& point, Vector3d* out) const override;
  // The area inside the segments, the closing one included whether or not the polyline is closed.
  Status enclosedArea(double* out) const override;

  // 1 curve fit (flag 2); with flag 4, 2 for the quadratic and 3 for the cubic spline; else 0.
  int fitKind() const;
  // Keeps flags 1 and 0x80 and sets the fit of the kind; a kind outside 0..3 is refused (3) and
  // changes nothing.
  Status setFitKind(int kind);
  double defaultStartWidth() const;
  Status setDefaultStartWidth(double width);
  double defaultEndWidth() const;
  Status setDefaultEndWidth(double width);
  double thickness() const;
  Status setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
  double elevation() const;
  Status setElevation(double elevation);
  // 0x80 while the linetype pattern runs on through the vertices, else 0.
  int isLinetypeContinuous() const;
  Status setLinetypeContinuous();
  Status clearLinetypeContinuous();
  Status makeClosed();
  Status makeOpen();
  Status appendVertex(DbObjectFacade* vertex);
  // 124 while the polyline is in no database.
  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex);
  // 16 for a null id; 93 for an erased vertex unless the flag allows one.
  Status openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag);
  Status openSequenceEnd(DbObjectFacade** out, int mode);
  // A new iterator over the vertices; the caller deletes it.
  OwnedObjectIteratorFacade* newVertexIterator() const;
  // The vertex's x and y with the elevation as z, from the polyline's plane to world
  // coordinates.
  Point3d* vertexPointInWorld(const PolylineVertexFacade* vertex, Point3d* out) const;
};

RuntimeObject* create_polyline_facade();
// A new polyline outside any database, open for write, with vertices at the points (plane
// coordinates) and the bulges; null when out of memory.
PolylineFacade* new_polyline(const std::vector<Point3d>& points, const std::vector<double>* bulges, int closed);

}  // namespace tracery
