#pragma once
// Two entities that enclose an area: the planar area, a closed boundary of straight edges in a
// plane (its perimeter, area and plane are what the core asks it), and the area entity, which
// has an area and nothing else the core asks of it. Both keep their boundary as the corner
// points in order (the last joined back to the first) and the plane's normal; a boundary whose
// corners leave the plane is refused.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_impl.h"

namespace tracery {

extern const char* const kPlanarAreaSubclassMarker;
extern const char* const kAreaEntitySubclassMarker;

// The most corners a boundary holds; a filed count above it is refused as damage.
inline constexpr int32_t kAreaMaxCorners = 1 << 16;

class BoundaryAreaImpl : public EntityImpl {
 public:
  BoundaryAreaImpl(DbObjectFacade* facade, const char* marker);
  BoundaryAreaImpl(DbObjectFacade* facade, BuiltForReading, const char* marker);

  // Announces the change and sets the boundary: 3 (nothing kept) for a zero normal, more than
  // kAreaMaxCorners corners, a value that is no number or a corner off the plane of the first.
  Status setBoundary(const Point3dArray& corners, const Vector3d& normal);
  Status boundary(Point3dArray* corners, Vector3d* normal) const;
  // 0 for three corners at least that enclose an area; else 3.
  Status validateGeometry() const;
  Status perimeter(double* out) const;
  Status area(double* out) const;
  Status plane(Plane3d* out) const;

  Status geomExtents(EntityExtents* out) const override;
  int drawGeometry(const DrawContext& context) const override;
  Status transformBy(const Matrix3d& matrix) override;

  // After the entity base: the normal, the count, the corners. A damaged image leaves the
  // boundary as it was.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 210 normal, 90 count, 10 each corner.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Status store(std::vector<Point3d> corners, const Vector3d& normal);

  const char* marker_;
  std::vector<Point3d> corners_;
  Vector3d normal_{0.0, 0.0, 1.0};
};

class PlanarAreaImpl : public BoundaryAreaImpl {
 public:
  explicit PlanarAreaImpl(DbObjectFacade* facade);
  PlanarAreaImpl(DbObjectFacade* facade, BuiltForReading);
  // The class operation of the facade; the class has none of its own, so 1.
  Status classOperation(int first, int second);
};

class AreaEntityImpl : public BoundaryAreaImpl {
 public:
  explicit AreaEntityImpl(DbObjectFacade* facade);
  AreaEntityImpl(DbObjectFacade* facade, BuiltForReading);
};

class PlanarAreaFacade : public EntityFacade {
 public:
  PlanarAreaFacade();
  explicit PlanarAreaFacade(void* impl_memory);
  PlanarAreaFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  PlanarAreaImpl* planarAreaImpl() const;

  // Makes a facade for the call alone and destroys it again: 6 when it cannot be made, else the
  // implementation's answer.
  static Status classOperation(int first, int second);
  Status setBoundary(const Point3dArray& corners, const Vector3d& normal);
  Status boundary(Point3dArray* corners, Vector3d* normal) const;
  virtual Status perimeter(double* out) const;
  virtual Status area(double* out) const;
  virtual Status plane(Plane3d* out) const;
  virtual Status validateGeometry() const;
};

class AreaEntityFacade : public EntityFacade {
 public:
  AreaEntityFacade();
  explicit AreaEntityFacade(void* impl_memory);
  AreaEntityFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  AreaEntityImpl* areaEntityImpl() const;

  Status setBoundary(const Point3dArray& corners, const Vector3d& normal);
  Status boundary(Point3dArray* corners, Vector3d* normal) const;
  virtual Status area(double* out) const;
  virtual Status validateGeometry() const;
};

RuntimeObject* create_planar_area_facade();
RuntimeObject* create_area_entity_facade();

}  // namespace tracery
