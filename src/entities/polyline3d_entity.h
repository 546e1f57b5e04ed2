#pragma once
// The 3D polyline (core entity type 19 with polyline flag 8): a chain of straight segments
// between vertices anywhere in space, no widths, elevation, thickness, normal or bulges. Its
// vertices (type 20 with vertex flag 32) are database entities of their own in the polyline's
// vertex list, and the chain ends with a sequence end (complex_entity.h, sequence_end.h).
//
// Curve type: 0 none, 1 quadratic, 2 cubic spline (a type outside these is kept as given and
// files as none). Vertex flags: 1 made by curve fitting, 2 tangent used, 8 made by spline
// fitting, 16 a spline frame control point; 32 marks the 3D vertex whenever the flags are read.
//
// Vertices appended before the polyline has an id entry, and transforms, go as for every chain
// of vertices in space (VertexChainImpl below).
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "entities/complex_entity.h"
#include "entities/polyline_vertex.h"
#include "model/objects/entity_list.h"
#include "foundation/geometry_values.h"

namespace tracery {

inline constexpr uint8_t kVertex3d = 32;
inline constexpr uint16_t kPolyline3dFlag = 8;

extern const char* const kPolyline3dSubclassMarker;
extern const char* const kPolyline3dVertexSubclassMarker;

// The vertex of a 3D polyline; the mesh vertices (mesh_entities.h) behave the same with their
// own kind bits.
class Polyline3dVertexImpl : public VertexImpl {
 public:
  explicit Polyline3dVertexImpl(DbObjectFacade* facade) : VertexImpl(facade) {}
  Polyline3dVertexImpl(DbObjectFacade* facade, BuiltForReading) : VertexImpl(facade, BuiltForReading{}) {}

  // World coordinates.
  Point3d* position(Point3d* out) const override;
  Status setPosition(const Point3d& point) override;
  // The kept bits with 32 added.
  uint8_t vertexFlags() const override;
  // Keeps bits 1, 2, 8 and 16.
  Status setVertexFlags(uint8_t flags) override;
  // 1 frame control (16), 2 spline fit (8), 0 otherwise.
  int vertexKind() const;
  // Kinds 0, 1, 2 replace every flag by 0, 16, 8; another kind is reported and changes nothing.
  Status setVertexKind(int kind);

  // 136 (after the announcement, nothing changed) for a matrix that does not rotate, move and
  // scale uniformly; else the position transformed.
  Status transformBy(const Matrix3d& matrix) override;

  // The record: point2 the position, vertex_flags with the kind bits; type 20.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base (nothing more for kind 4): the flag byte, the position.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: the vertex marker and this class's, 10 the position, 70 the flags
  // with 32 always; with every value filed 40, 41, 42 before 70 and 50, 71..74 after it, all 0.
  // The tagged form is not read here: 0, nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 protected:
  // The bits that every read of the flags adds (32 here) and the class's subclass marker.
  virtual uint8_t kindFlags() const { return kVertex3d; }
  virtual const char* subclassMarker() const { return kPolyline3dVertexSubclassMarker; }

 private:
  // The flags first: they take the room behind the entity base's fields.
  uint8_t flags_ = 0;
  Point3d position_;
};

// The base of the chains of sub-entities in space (the 3D polyline and the meshes): the list of
// vertices (and face records) the entity owns, ended by a sequence end.
//
// Sub-entities appended before the entity has an id entry are kept in its list as objects and
// enter the database with it. A transform refuses (136) a matrix that does not rotate, move and
// scale uniformly before it touches anything, and opens every sub-entity for write before it
// moves any: one that cannot be opened ends it with that status and nothing has changed.
class VertexChainImpl : public ComplexEntityImpl {
 public:
  ~VertexChainImpl() override;

  // 124 without an id entry; otherwise the sub-entity joins the database and the end of the
  // list.
  Status appendSubEntityWithId(ObjectId* out, DbObjectFacade* sub_entity);
  // With an id entry as above; without, the sub-entity is kept in the list as an object.
  Status appendSubEntity(DbObjectFacade* sub_entity);
  // 16 for a null id, else the open's status (an erased one only when the flag allows it).
  Status openSubEntity(DbObjectFacade** out, ObjectId id, int mode, int flag = 0);
  // The sub-entity ids in list order (erased ones passed over).
  std::vector<ObjectId> subEntityIds() const;
  // The positions of the vertices in list order (face records passed over).
  std::vector<Point3d> vertexPositions() const;

  // The box of the vertex positions.
  Status geomExtents(EntityExtents* out) const override;
  // Every vertex transformed, or nothing (see above).
  Status transformBy(const Matrix3d& matrix) override;

  EntityList* ownedEntityList() override;
  // Commits the entity, each sub-entity, then the sequence end, each made current in turn.
  int commitAsCurrent(int argument) override;

 protected:
  explicit VertexChainImpl(DbObjectFacade* facade);
  void checkChainOpen() const { checkOpenAs("vertex chain open"); }
  // The list (owned ids, or none before the entity has an id entry) and the sequence end.
  void writeListAndEnd(Serializer* filer);
  // The same read back: false (nothing kept) when the image is cut.
  bool readListAndEnd(Serializer* filer);
  // Each sub-entity in order, open for read (one that cannot be opened is passed over).
  template <class Fn>
  void forEachSubEntity(Fn fn) const;

 private:
  VertexList list_;
};


class Polyline3dImpl : public VertexChainImpl {
 public:
  explicit Polyline3dImpl(DbObjectFacade* facade) : VertexChainImpl(facade) {}

  // The curve type, then closed, then a new vertex at each point appended in order.
  Status set(int curve_type, const std::vector<Point3d>& points, int closed);

  int curveType() const;
  // Stored as given, without a range check.
  Status setCurveType(int type);
  int isClosed() const;
  Status setClosed(int closed);

  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) { return appendSubEntityWithId(out, vertex); }
  Status appendVertex(DbObjectFacade* vertex) { return appendSubEntity(vertex); }
  // Announces a change, then: 16 for a null id, else the open's status.
  Status openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag = 0);
  std::vector<ObjectId> vertexIds() const { return subEntityIds(); }

  // The nearest point of the straight segments, the closing one included when closed; the
  // earliest of equally near segments wins. 30 for fewer than two vertices; StatusNotImplemented
  // for a spline.
  Status closestPointTo(const Point3d& point, Point3d* out) const;

  // The record: polyline flags 8, +4 for a spline, +1 closed; fit_type 5 or 6 for the spline
  // (else 0); mesh words 0; follow flag 1; type 19.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base, for every kind: curve type and closed (a byte each), the vertex list
  // and the sequence end.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 66 1, 10 (0, 0, 0), 70 (8, +4 spline, +1 closed); with
  // every value filed 40, 41, 210 and 71..74 with their defaults; 75 (5 quadratic, 6 cubic, 0)
  // for a spline or with every value. The tagged form is not read here: 0, nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  int32_t curve_type_ = 0;
  int32_t closed_ = 0;
};

class Polyline3dVertexFacade : public VertexFacade {
 public:
  Polyline3dVertexFacade();
  // Bind a new Polyline3dVertexImpl built in impl_memory (object_alloc memory of its size); the second as
  // the first does while g_objects_built_for_reading is above 0.
  explicit Polyline3dVertexFacade(void* impl_memory);
  Polyline3dVertexFacade(void* impl_memory, BuiltForReading);
  // Binds a new implementation and sets the position.
  explicit Polyline3dVertexFacade(const Point3d& point);
  RuntimeClass* isA() const override;
  Polyline3dVertexImpl* vertexImpl() const;
  // 1 frame control (flag 16), else 2 spline fit (8), else 0.
  int vertexKind() const;
  // World coordinates.
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
};

class OwnedObjectIteratorFacade;

class Polyline3dFacade : public CurveFacade {
 public:
  Polyline3dFacade();
  // Binds a new implementation, sets the fit kind and the closed flag and appends one vertex per
  // point.
  Polyline3dFacade(int fit_kind, const ValueArray<Point3d>& points, int closed);
  RuntimeClass* isA() const override;
  Polyline3dImpl* polyline3dImpl() const;
  // A write close makes the sequence end when the polyline has none yet.
  Status closeHook() override;
  // Curve operations (the others answer 1: not implemented by the class); the nearest point is
  // Polyline3dImpl::closestPointTo's whatever the extend flag.
  int isClosedCurve() const override;
  Status nearestPoint(const Point3d& point, Point3d* out, int extend) const override;
  // The straight segments between the vertices (fit kinds are not followed yet): the parameter
  // runs from 0 at the first vertex by 1 a segment, the closing segment included when closed. 3
  // for a parameter outside the polyline or a polyline without vertices.
  Status parameterAtStart(double* out) const override;
  Status parameterAtEnd(double* out) const override;
  Status pointAtStart(Point3d* out) const override;
  Status pointAtEnd(Point3d* out) const override;
  Status pointForParameter(double parameter, Point3d* out) const override;
  Status lengthToParameter(double parameter, double* out) const override;
  // The parameter of the nearest point of the segments; lengths outside 0 .. the whole length
  // are refused with 3. Derivatives by the parameter: a segment's chord, the second 0; at a
  // vertex the segment starting there counts (the last segment at the end).
  Status parameterForPoint(const Point3d& point, double* out) const override;
  Status parameterForLength(double length, double* out) const override;
  Status lengthToPoint(const Point3d& point, double* out) const override;
  Status pointForLength(double length, Point3d* out) const override;
  Status derivativeForParameter(double parameter, Vector3d* out) const override;
  Status derivativeForPoint(const Point3d& point, Vector3d* out) const override;
  Status secondDerivativeForParameter(double parameter, Vector3d* out) const override;
  Status secondDerivativeForPoint(const Point3d& point, Vector3d* out) const override;

  // The fit kind as stored: 0 none, 1 quadratic, 2 cubic spline.
  int fitKind() const;
  Status setFitKind(int kind);
  Status makeClosed();
  Status makeOpen();
  Status appendVertex(DbObjectFacade* vertex);
  // 124 while the polyline is in no database.
  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex);
  // 16 for a null id; an erased vertex only when the flag allows one.
  Status openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag);
  Status openSequenceEnd(DbObjectFacade** out, int mode);
  // A new iterator over the vertices; the caller deletes it.
  OwnedObjectIteratorFacade* newVertexIterator() const;
};

// The write close of a chain's facade: makes the sequence end when the chain has none yet.
Status close_vertex_chain(VertexChainImpl* chain);

RuntimeObject* create_polyline3d_facade();
RuntimeObject* create_polyline3d_vertex_facade();
// A new vertex outside any database, open for write, at the point; null when out of memory.
Polyline3dVertexFacade* new_polyline3d_vertex(const Point3d& point);
// A new 3D polyline outside any database, open for write, with vertices at the points; null
// when out of memory.
Polyline3dFacade* new_polyline3d(int curve_type, const std::vector<Point3d>& points, int closed);

}  // namespace tracery
