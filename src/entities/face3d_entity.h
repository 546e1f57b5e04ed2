#pragma once
// The 3D face (core entity type 22): four corners in world coordinates and a flag word whose
// bits 0..3 mark the edge from each corner to the next as invisible. No thickness, no normal.
// The display draws the face's visible edges from the current-entity record.
#include <cstdint>

#include "api/facade.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

// The subclass marker of the face's tagged section.
extern const char* const kFace3dSubclassMarker;

class Face3dImpl : public EntityImpl {
 public:
  // The four corners at the origin, every edge visible.
  explicit Face3dImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  Face3dImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

  // Getters report 44 when the face is not open and answer all the same. The setters announce a
  // change of the whole object before they check the index. An index above 3 answers 24 and
  // reads or changes nothing.
  Status vertexAt(uint16_t index, Point3d* out) const;
  Status setVertexAt(uint16_t index, const Point3d& point);
  Status isEdgeInvisible(uint16_t index, int* out) const;
  Status makeEdgeInvisible(uint16_t index);
  Status makeEdgeVisible(uint16_t index);
  uint16_t edgeFlags() const;

  // The box of the four corners.
  Status geomExtents(EntityExtents* out) const override;
  // 136 (after the announcement, nothing changed) for a matrix that does not rotate, move and
  // scale uniformly; else every corner transformed.
  Status transformBy(const Matrix3d& matrix) override;

  // The record: point1..point4 the corners (world), fit_type the edge flags; type 22.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base (nothing more for kind 4): the four corners, the edge flags (16 bits).
  // A cut image leaves the face as it was.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 10..13 the corners, 70 the edge flags when every value
  // is filed or they are not 0. The tagged form is not read here (the record road reads it): 0,
  // nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  void checkOpen() const { checkOpenAs("face open"); }

  Point3d corners_[4];
  uint16_t edges_ = 0;
};

class Face3dFacade : public EntityFacade {
 public:
  Face3dFacade();
  explicit Face3dFacade(void* impl_memory) : EntityFacade(0) { bind_impl(this, new (impl_memory) Face3dImpl(this)); }
  Face3dFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) Face3dImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
  Face3dImpl* face3dImpl() const;

  Status vertexAt(uint16_t index, Point3d* out) const;
  Status setVertexAt(uint16_t index, const Point3d& point);
  Status isEdgeInvisible(uint16_t index, int* out) const;
  Status makeEdgeInvisible(uint16_t index);
  Status makeEdgeVisible(uint16_t index);
};

// A new face facade with its implementation; null when out of memory.
RuntimeObject* create_face3d_facade();

}  // namespace tracery
