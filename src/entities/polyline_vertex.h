#pragma once
// The vertices of polylines (core entity type 20): VertexImpl is the base of the vertex
// classes, PolylineVertexImpl the vertex of the plane polyline. A vertex is a database entity
// of its own, kept in its polyline's vertex list.
//
// A plane-polyline vertex keeps x and y in the polyline's plane; the start width, end width,
// bulge, tangent direction and z are optional fields that cost no storage while they are 0
// (subclass bits 20..24 of the layout flags, one real each). The end width is kept only while
// it differs from the start width, so a missing end width reads as the start width.
//
// Vertex flags (one byte): 1 made by curve fitting, 2 the tangent is used, 8 made by spline
// fitting, 16 a spline frame control point; a plane-polyline vertex keeps only these four.
//
// Values read from a file are checked before any is kept: a position, width, bulge or tangent
// that is not a finite number refuses the image (StatusInvalidInput) and leaves the vertex as
// it was.
#include <cstdint>

#include "api/facade.h"
#include "entities/optional_reals.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

inline constexpr uint8_t kVertexCurveFit = 1;
inline constexpr uint8_t kVertexTangentUsed = 2;
inline constexpr uint8_t kVertexSplineFit = 8;
inline constexpr uint8_t kVertexFrameControl = 16;
inline constexpr uint8_t kPolylineVertexFlagMask = 0x1B;

// Below this a width is not scaled by a transform.
inline constexpr double kVertexSmallTolerance = 1e-10;

extern const char* const kVertexSubclassMarker;
extern const char* const kPolylineVertexSubclassMarker;

class VertexImpl : public EntityImpl {
 public:
  // The owning entity's implementation (its owner id resolved); null without one.
  EntityImpl* ownerEntity() const;
  // The block record that holds the owning polyline.
  ObjectId* blockId(ObjectId* out) const override;
  // Both corners at the vertex position.
  Status geomExtents(EntityExtents* out) const override;

  virtual Point3d* position(Point3d* out) const;
  virtual Status setPosition(const Point3d& point);
  virtual uint8_t vertexFlags() const;
  virtual Status setVertexFlags(uint8_t flags);

 protected:
  explicit VertexImpl(DbObjectFacade* facade);
  VertexImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}
  void checkOpen() const { checkOpenAs("vertex open"); }
};

class PolylineVertexImpl : public VertexImpl {
 public:
  explicit PolylineVertexImpl(DbObjectFacade* facade);
  PolylineVertexImpl(DbObjectFacade* facade, BuiltForReading);

  // The position in the plane: x, y and the optional z.
  Point3d* position(Point3d* out) const override;
  Status setPosition(const Point3d& point) override;
  uint8_t vertexFlags() const override;
  // Keeps bits 1, 2, 8 and 16.
  Status setVertexFlags(uint8_t flags) override;

  // Position, bulge, start width, end width, tangent in this order.
  Status set(const Point3d& point, double bulge, double start_width, double end_width, double tangent);
  // 1 frame control (16), 2 spline fit (8), 3 curve fit (1), 0 none.
  int vertexKind() const;
  // Clears every flag but 2, then sets the flag of the kind; a kind outside 0..3 is reported.
  Status setVertexKind(int kind);
  double startWidth() const;
  // The end width that a reader sees stays what it was.
  Status setStartWidth(double width);
  double endWidth() const;
  Status setEndWidth(double width);
  double bulge() const;
  Status setBulge(double bulge);
  int isTangentUsed() const;
  Status useTangent();
  Status ignoreTangent();
  double tangent() const;
  Status setTangent(double tangent);

  // Moves the vertex with its polyline: the position (with the elevation as its z) from the
  // plane of the old normal to world, through the matrix, into the plane of the new normal; the
  // widths scaled. 136 (nothing changed) for a matrix that does not rotate, move and scale
  // uniformly.
  Status transformInPlane(const Matrix3d& matrix, const Vector3d& old_normal, const Vector3d& new_normal,
                          double elevation);

  int subclassWordCount() const override;

  // The record: point2 the position (whole point), the widths, bulge, tangent and flags; the
  // elevation and thickness the record held before are kept; type 20.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  // Takes back only the vertex's own fields of the record (position, widths, bulge, tangent and
  // flags), leaving its common properties as they are: for a write-back whose record changed
  // none of those.
  Status loadOwnFieldsFromCoreRecord();

  // After the entity base (nothing more for kind 4): flags byte, position, the widths (one
  // negated real for equal non-zero widths, else two), bulge, tangent.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: the vertex marker, the plane-vertex marker, 10 (x, y, the polyline's
  // elevation), 40 and 41 unless equal to the polyline's default widths, 42, 70 and 50 unless 0.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  enum Field { kStartWidth = 0, kEndWidth = 1, kBulge = 2, kTangent = 3, kZ = 4 };
  double field(Field f) const;
  void storeField(Field f, double value);
  // The vertex's own fields from g_current_entity.
  void takeOwnFields();

  // The flags first: they take the room behind the entity base's fields.
  uint8_t flags_ = 0;
  double x_ = 0.0;
  double y_ = 0.0;
  OptionalReals reals_;
};

// The common base of the vertex facades of polylines and meshes; it has no implementation of its
// own (each vertex class binds its own) and no operation of its own.
class VertexFacade : public EntityFacade {
 public:
  explicit VertexFacade(int) : EntityFacade(0) {}
  RuntimeClass* isA() const override;
};

class PolylineVertexFacade : public VertexFacade {
 public:
  PolylineVertexFacade();
  // Bind a new PolylineVertexImpl built in impl_memory (object_alloc memory of its size); the second as
  // the first does while g_objects_built_for_reading is above 0.
  explicit PolylineVertexFacade(void* impl_memory);
  PolylineVertexFacade(void* impl_memory, BuiltForReading);
  // Binds a new implementation and sets the position, bulge, widths and tangent.
  PolylineVertexFacade(const Point3d& point, double bulge, double start_width, double end_width, double tangent);
  RuntimeClass* isA() const override;
  PolylineVertexImpl* vertexImpl() const;

  // 1 frame control (flag 16), else 2 spline fit (8), else 3 curve fit (1), else 0.
  int vertexKind() const;
  // In the polyline's plane.
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  double startWidth() const;
  Status setStartWidth(double width);
  double endWidth() const;
  Status setEndWidth(double width);
  double bulge() const;
  Status setBulge(double bulge);
  // Vertex flag 2: the tangent is used.
  int hasVertexFlag2() const;
  Status setVertexFlag2();
  Status clearVertexFlag2();
  double tangent() const;
  Status setTangent(double tangent);
};

RuntimeObject* create_polyline_vertex_facade();
// A new vertex outside any database, open for write; null when out of memory.
PolylineVertexFacade* new_polyline_vertex(const Point3d& point, double bulge, double start_width, double end_width,
                                          double tangent);

}  // namespace tracery
