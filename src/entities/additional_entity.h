#pragma once
// The additional entity: a further entity class that the dispatcher makes like the others. It
// has no geometry and no data of its own beyond the entity's common properties; its own
// operations are there for add-on modules that derive from it and answer 1 (not implemented)
// until such a module gives them a meaning.
#include <cstdint>

#include "api/facade.h"
#include "model/objects/entity_impl.h"

namespace tracery {

class AdditionalEntityImpl : public EntityImpl {
 public:
  explicit AdditionalEntityImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  AdditionalEntityImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

  Status validateGeometry() const { return StatusNotImplemented; }
  intptr_t queryA() const { return 0; }
  Status changeA(intptr_t, int) { return StatusNotImplemented; }
  TypedValue* valueAt(intptr_t, TypedValue* slot) const { return slot; }
  intptr_t queryB(intptr_t) const { return 0; }
  Status classOperationA(intptr_t, int, intptr_t) { return StatusNotImplemented; }
  Status classOperationB(intptr_t, int, intptr_t) { return StatusNotImplemented; }
  // Nothing to draw and no extents: the entity occupies no place in the drawing.
  Status geomExtents(EntityExtents*) const override { return StatusNotImplemented; }
  int hasBoundedExtents() const override { return 0; }
  int drawGeometry(const DrawContext&) const override { return 1; }
  Status transformBy(const Matrix3d&) override { return StatusOk; }
};

class AdditionalEntityFacade : public EntityFacade {
 public:
  AdditionalEntityFacade();
  explicit AdditionalEntityFacade(void* impl_memory);
  AdditionalEntityFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  AdditionalEntityImpl* additionalImpl() const { return static_cast<AdditionalEntityImpl*>(heldImpl()); }

  // Each forwards to the implementation (an unbound facade answers 20, 0 or the slot as given).
  virtual Status validateGeometry() const;
  virtual intptr_t queryA() const;
  // Forwards the word followed by 0.
  virtual Status changeA(intptr_t word);
  virtual TypedValue* valueAt(intptr_t word, TypedValue* slot) const;
  virtual intptr_t queryB(intptr_t word) const;
  // Class operations: a facade is made for the call alone (6 when it cannot be), the
  // implementation's operation called with (first, 1, second), and the facade destroyed.
  static Status classOperationA(intptr_t first, intptr_t second);
  static Status classOperationB(intptr_t first, intptr_t second);
};

RuntimeObject* create_additional_entity_facade();

}  // namespace tracery
