#pragma once
// The sequence end (core entity type 17): the marker entity that closes the sub-entities of a
// complex entity, such as the vertices of a polyline. It carries the common properties of an
// entity and no geometry; its owner is the complex entity whose sequence it ends.
#include "api/facade.h"
#include "model/objects/entity_impl.h"

namespace tracery {

class SequenceEndImpl : public EntityImpl {
 public:
  explicit SequenceEndImpl(DbObjectFacade* facade);

  // The block record that holds the owning entity; null without an id entry or owner.
  ObjectId* blockId(ObjectId* out) const override;
  // The owner's implementation when it is an entity (resolved from the owner id), else null.
  EntityImpl* ownerEntity() const;

  // The record: the common part with the elevation and thickness the record held before kept,
  // the owner id; type 17 (an erased sequence end stores 17 too).
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // The entity part only; with every value filed the tagged form adds -2 with the owner's id.
  Status writeTaggedBody(TaggedSerializer* filer) override;
  // 105: a sequence end takes no object hook.
  Status objectHook(std::intptr_t argument) override;
};

class SequenceEndFacade : public EntityFacade {
 public:
  SequenceEndFacade();
  RuntimeClass* isA() const override;
  SequenceEndImpl* sequenceEndImpl() const;
};

RuntimeObject* create_sequence_end_facade();

}  // namespace tracery
