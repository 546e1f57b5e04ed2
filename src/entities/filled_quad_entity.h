#pragma once
// The four-corner filled entity (core entity type 9, the trace) and its variant (type 11, the
// solid), which adds nothing but its class. Four corners in the plane through the world origin
// with the normal, one elevation for all of them, and a thickness that extrudes the area along
// the normal. The display fills the area from the current-entity record.
#include <cstdint>

#include "api/facade.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

// Below this a thickness adds nothing to the extents and is not scaled by a transform.
inline constexpr double kFilledQuadSmallTolerance = 1e-10;

// The subclass marker of both classes' tagged section.
extern const char* const kFilledQuadSubclassMarker;

class FilledQuadImpl : public EntityImpl {
 public:
  // The corners at the origin, elevation 0, thickness 0, normal (0, 0, 1).
  explicit FilledQuadImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  FilledQuadImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

  // Getters report 44 when the entity is not open and answer all the same; setters announce a
  // change of the whole object. An index above 3 answers 24 and reads or changes nothing.
  // The corner in world coordinates: (x, y, elevation) from the plane of the normal.
  Status cornerAt(uint16_t index, Point3d* out) const;
  // The world point taken into the plane: its x and y become the corner, its z the elevation of
  // all four corners.
  Status setCornerAt(uint16_t index, const Point3d& point);
  double thickness() const;
  Status setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  // Stored as given (not normalised): the corners stay where they are in the plane, so they move
  // in world coordinates.
  Status setNormal(const Vector3d& normal);
  double elevation() const;

  // The four corners, and with a thickness the same four moved along the normal by it.
  Status geomExtents(EntityExtents* out) const override;
  // 136 (after the announcement, nothing changed) for a matrix that does not rotate, move and
  // scale uniformly; else the corners and the normal transformed, the thickness scaled.
  Status transformBy(const Matrix3d& matrix) override;

  // The record: point1..point4 the corners as (x, y, elevation) in the plane, elevation,
  // thickness, extrusion = normal; the class's core type.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base (nothing more for kind 4): thickness, elevation, the four corners as
  // 2D points, the normal. A cut image leaves the entity as it was.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 10..13 the corners (x, y, elevation), 39 the thickness
  // when not 0, 210 the normal when every value is filed or it is not (0, 0, 1). The tagged form
  // is not read here (the record road reads it): 0, nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 protected:
  // The core type the record carries: 9 here, 11 for the variant.
  virtual int16_t coreType() const;

 private:
  void checkOpen() const { checkOpenAs("filled quad open"); }
  // The stores without announcement.
  void storeCorner(int index, const Point3d& world);

  Point2d corners_[4];
  double elevation_ = 0.0;
  double thickness_ = 0.0;
  Vector3d normal_{0.0, 0.0, 1.0};
};

class FilledQuadVariantImpl : public FilledQuadImpl {
 public:
  explicit FilledQuadVariantImpl(DbObjectFacade* facade) : FilledQuadImpl(facade) {}
  FilledQuadVariantImpl(DbObjectFacade* facade, BuiltForReading) : FilledQuadImpl(facade, BuiltForReading{}) {}

 protected:
  int16_t coreType() const override;
};

class FilledQuadFacade : public EntityFacade {
 public:
  FilledQuadFacade();
  explicit FilledQuadFacade(void* impl_memory) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) FilledQuadImpl(this));
  }
  FilledQuadFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) FilledQuadImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
  FilledQuadImpl* filledQuadImpl() const;

  // Corners in world coordinates; setting one sets the shared elevation of all four.
  Status vertexAt(uint16_t index, Point3d* out) const;
  Status setVertexAt(uint16_t index, const Point3d& point);
  double thickness() const;
  Status setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);

 protected:
  // For the variant, which binds its own implementation.
  struct Unbound {};
  explicit FilledQuadFacade(Unbound) : EntityFacade(0) {}
};

class FilledQuadVariantFacade : public FilledQuadFacade {
 public:
  FilledQuadVariantFacade();
  explicit FilledQuadVariantFacade(void* impl_memory) : FilledQuadFacade(Unbound{}) {
    bind_impl(this, new (impl_memory) FilledQuadVariantImpl(this));
  }
  FilledQuadVariantFacade(void* impl_memory, BuiltForReading) : FilledQuadFacade(Unbound{}) {
    bind_impl(this, new (impl_memory) FilledQuadVariantImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
};

// New facades with their implementation; null when out of memory.
RuntimeObject* create_filled_quad_facade();
RuntimeObject* create_filled_quad_variant_facade();

}  // namespace tracery
