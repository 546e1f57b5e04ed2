#pragma once
// Entity walkers: a small object that stands on one entity of an owner's list, holds it open
// for read, fills a core record for it on demand and steps along the list, so that drawing,
// regeneration and extents can walk many entities without disturbing the current-entity cursor.
// Erased entities, and entities whose records cannot be read, are never left as the walker's
// entity by a step.
//
// Provisional: the drawing step (lending the entity to the cursor for its draw operation) and
// the steps along the spatial-index chains come with the display's regeneration through the
// walker; this unit gives the list walks, the core record and the extents.
#include <cstdint>

#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "foundation/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;
struct DisplayExtents;
struct IdEntry;

// State bits of the walker.
inline constexpr uint8_t kWalkerRecordFilled = 1;

class EntityWalker {
 public:
  EntityWalker() = default;
  ~EntityWalker();
  EntityWalker(const EntityWalker&) = delete;
  EntityWalker& operator=(const EntityWalker&) = delete;

  // Closes the open entity and empties the walker.
  void release();
  // Stands on the first live entity of the owner's list (empty for a null owner, an owner
  // without a list or an empty list).
  void startOnOwner(ObjectId owner);
  // The owner named by a cursor position word.
  void startOnPosition(EntityPosition position);
  // Model space, or sheet space when model space has nothing.
  void rewind();
  // Stands on the entity (nothing when it stands there already); an erased entity is passed for
  // the next live one of its list. Null empties the walker.
  void moveTo(ObjectId id);
  // Opens the current entity for read again after it was closed; its object (null when empty).
  DbObjectFacade* reopen();
  ObjectId currentId() const { return id_; }
  DbObjectFacade* object() const { return object_; }
  // The next live entity of the list (null at its end, the walker then empty).
  ObjectId next();
  // Like next; after the last entity of model space it goes on with sheet space.
  ObjectId nextInDrawing();
  // The core record of the current entity (sequence kind, erased and display bits, the layer
  // index of its owner's layer cache is not kept here: 0).
  void fillCoreRecord();
  void coreRecord(EntityCoreRecord* out);
  // 1 when the current entity lies in sheet space.
  int inSheetSpace() const;
  // The extents kept in the entity's display link.
  void extents(DisplayExtents* out) const;
  // Either empty, or the open object is the entity of the current id.
  bool checkInvariant() const;

 private:
  // Opens the id for read as the walker's entity, passing erased entries; false when none.
  bool openLive(ObjectId id);
  void closeObject();

  ObjectId id_;
  DbObjectFacade* object_ = nullptr;
  EntityCoreRecord record_{};
  uint8_t state_ = 0;
};

// Follows an id entry's forwarding: a resident entry answers its object, else it is resolved.
Status resolve_id_following(IdEntry* entry, DbObjectFacade** out);
// The same, then the object opened for read: 81 when the entry has no object.
Status open_entity_of_entry(IdEntry* entry, DbObjectFacade** out);

}  // namespace tracery
