#pragma once
// The point (core entity type 2): a position in world coordinates, a thickness that extrudes it
// along its normal and an angle that turns the X axis of the symbol it is drawn with. The
// thickness and the normal are kept as the line keeps them (entities/extruded_entity.h). The
// display draws the point's symbol from the current-entity record.
#include <cstdint>

#include "api/facade.h"
#include "entities/extruded_entity.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

// Below this a thickness adds nothing to the extents and is not scaled by a transform.
inline constexpr double kPointSmallTolerance = 1e-10;

// The subclass marker of the point's tagged section.
extern const char* const kPointSubclassMarker;

class PointImpl : public ExtrudedEntityImpl {
 public:
  // At the origin, thickness 0, normal (0, 0, 1), angle 0.
  explicit PointImpl(DbObjectFacade* facade) : ExtrudedEntityImpl(facade, "point") {}
  PointImpl(DbObjectFacade* facade, BuiltForReading) : ExtrudedEntityImpl(facade, "point", BuiltForReading{}) {}

  // Getters report 44 when the point is not open and answer all the same; setters announce a
  // change of the whole object and store the value as given (the normal is not normalised, the
  // angle not reduced). The thickness and the normal are the extruded base's.
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  double angle() const;
  Status setAngle(double angle);

  // The position, and with a thickness also the position moved by it along the normal.
  Status geomExtents(EntityExtents* out) const override;
  // 136 (after the announcement, nothing changed) for a matrix that does not rotate, move and
  // scale uniformly; else the position and the normal transformed, the thickness scaled, the
  // angle kept.
  Status transformBy(const Matrix3d& matrix) override;

  // The record: point1 the position, thickness, extrusion = normal, point_angle; type 2.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base (nothing more for kind 4): position, thickness (0.0 when none),
  // normal, angle.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 10 position, 39 thickness when not 0, 210 normal when
  // every value is filed or it is not (0, 0, 1), 50 angle when every value is filed or it is
  // not 0. The reader takes the same groups (absent ones keep their defaults).
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Point3d position_;
  double angle_ = 0.0;
};

class PointFacade : public EntityFacade {
 public:
  PointFacade();
  explicit PointFacade(void* impl_memory) : EntityFacade(0) { bind_impl(this, new (impl_memory) PointImpl(this)); }
  PointFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) PointImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
  PointImpl* pointImpl() const;

  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  double thickness() const;
  Status setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
  // The angle of the point's X axis, stored as given (not normalised).
  double xAxisAngle() const;
  Status setXAxisAngle(double angle);
};

// A new point facade with its implementation; null when out of memory.
RuntimeObject* create_point_facade();

}  // namespace tracery
