#pragma once
// EntityImpl: the implementation base of every entity. Provisional: the least entity base that
// the object model needs so far (the entity bit, the in-memory owner link and the entity's part
// in an identity hand-over); geometry, properties, links and display come with the entity
// classes.
#include "objectdb/persistent_object.h"

namespace tracery {

struct DisplayLink;

class EntityImpl : public PersistentObject {
 public:
  explicit EntityImpl(DbObjectFacade* public_object);
  // Frees the display link.
  ~EntityImpl() override;

  // The entity's part in a hand-over: 39 unless the other object is an entity; the other entity
  // then takes this entity's owner, and this one is left without.
  Status identityTransferHook(DbObjectFacade* other) override;

  // Takes over what this object needs from an old object of another class that it replaces
  // (the core changed the entity's type). The base takes nothing.
  virtual Status takeOverFrom(DbObjectFacade* old_object);

  // The owner of an entity that lives outside a database (a vertex before its polyline is
  // added, a sequence end made for its owner).
  DbObjectFacade* ownerObject() const { return owner_object_; }
  void setOwnerObject(DbObjectFacade* owner) { owner_object_ = owner; }

  // The entity's display link; null when it has none.
  DisplayLink* displayEntry() const { return display_link_; }
  // Replaces the display link, freeing the previous one when it differs.
  void attachDisplayLink(DisplayLink* link);

  // Nonzero for an entity that owns a sequence of sub-entities (polylines, meshes, block
  // references with attributes). The base owns none.
  virtual int isComplexEntity() const;

 private:
  DbObjectFacade* owner_object_ = nullptr;
  DisplayLink* display_link_ = nullptr;
};

}  // namespace tracery
