#pragma once
// The base of entities that own a sequence of sub-entities (the plane polyline and its
// vertices): the sub-entities are database entities of their own, chained in an entity list the
// owner keeps, and the sequence is closed by a sequence end (sequence_end.h) that the owner
// names. This base keeps the id of that sequence end, opens or makes it, files it, takes it over
// when the core appends it after the sub-entities, and replays the list changes for undo.
//
// A complex entity is made without a sequence end. The end is made, with the owner's common
// properties, by the first openSequenceEnd in write mode or at the first write close of the
// owner, unless the core is still appending the owner's sub-entities (the follow flag, set from
// the core's record): then the core's own sequence-end record becomes the end.
#include <vector>

#include <cstdint>

#include "platform/object_id.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"

namespace tracery {

// Bits of the complex flags.
inline constexpr uint16_t kComplexOpeningSequenceEnd = 0x100;
inline constexpr uint16_t kComplexFlag200 = 0x200;

class ComplexEntityImpl : public EntityImpl, public EntityListOwner {
 public:
  ~ComplexEntityImpl() override;

  int isComplexEntity() const override { return 1; }
  EntityListOwner* sequenceListOwner() override { return this; }

  // Opens the sequence end in the mode (0 read, 1 write), making it first when there is none:
  // 124 without an id entry, 134 (133) when this entity is not open for write (not open),
  // StatusMissingArgument when the entity keeps no sequence end.
  Status openSequenceEnd(DbObjectFacade** out, int mode);
  // The sequence end's id; null when none is made or none is kept.
  ObjectId sequenceEndId() const;
  // The object becomes the sequence end (its owner becomes this entity); null forgets it.
  void setSequenceEnd(DbObjectFacade* end);
  // This entity keeps no sequence end and makes none (or, with 0, may make one again).
  void setNoSequenceEnd(int flag);
  int keepsNoSequenceEnd() const { return no_sequence_end_ ? 1 : 0; }
  // The sequence end as an id reference: a raw id in page files, a hard owner otherwise.
  Status writeSequenceEnd(Serializer* filer) const;
  Status readSequenceEnd(Serializer* filer);
  // Unlinks a sub-entity from the owned list (announced without undo record; the list records
  // its own change).
  Status removeSubEntity(ObjectId id);

  int isOpeningSequenceEnd() const;
  int isFlag200() const;
  void setFlag200(int flag);

  // Set while the core appends the sub-entities (the record's follow flag).
  int subEntitiesFollow() const { return follow_ ? 1 : 0; }
  void setSubEntitiesFollow(int flag) { follow_ = flag != 0; }

  // The work of a write close: makes the sequence end when none exists yet (see above). 0 or
  // the failure of making it.
  Status closeSequence();

  // ---- EntityListOwner ----------------------------------------------------------------------
  ObjectId endMarkerId() const override { return sequenceEndId(); }
  Status takeEndMarker(DbObjectFacade* marker) override;

  // ---- Persistent-object hooks ----------------------------------------------------------------
  // Where the sequence end goes: added to this entity's database, given this entity's common
  // properties, its id written into the cell.
  Status ownedObjectPosition(int* out_position) override;
  Status addOwnedObject(int position, DbObjectFacade* object, ObjectId* cell) override;
  // The owned list's change records (written under this entity's class) go back into the list.
  Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls) override;

 protected:
  explicit ComplexEntityImpl(DbObjectFacade* facade);
  // The owned list takes its place in the database once this entity has an id entry; 0, or
  // the list's failure.
  Status ensureListOwner(EntityList* list);
  // The ids of the owned list's entities in order, passing over erased ones at its start; none
  // while the list has no place in the database.
  std::vector<ObjectId> listedIds(EntityList* list) const;
  // The sequence end named by a file image.
  void setSequenceEndId(ObjectId id) {
    sequence_end_ = id;
    no_sequence_end_ = false;
    follow_ = false;
  }

  uint16_t complex_flags_ = 0;

 private:
  ObjectId sequence_end_;
  bool no_sequence_end_ = false;
  bool follow_ = false;
};

}  // namespace tracery
