#pragma once
// Entity walkers: a small object that stands on one entity of an owner's list, holds it open
// for read, fills a core record for it on demand and steps along the list, so that drawing,
// regeneration and extents can walk many entities without disturbing the current-entity cursor.
// Erased entities, and entities whose records cannot be read, are never left as the walker's
// entity by a list step; the steps along the spatial index's chains A and B (the links of the
// entity's display link) pass erased entities too.
//
// A walker draws its entity by lending it to the cursor (set_current_entity) for the entity's
// draw operation (its commit to the views), the views first chosen for the entity's layer
// through the entity-drawing hooks.
#include <cstdint>

#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;
struct DisplayExtents;
struct IdEntry;

// State bits of the walker.
inline constexpr uint8_t kWalkerRecordFilled = 1;
inline constexpr uint8_t kWalkerLinkAPrepared = 2;
inline constexpr uint8_t kWalkerLinkBPrepared = 4;

// The entity a spatial-index link value names (null for none). The display's index installs it;
// null: every chain ends at once.
using WalkerLinkResolver = ObjectId (*)(uint32_t link);
extern WalkerLinkResolver g_walker_link_resolver;
void reset_entity_walker_state();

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
  // Along chain A (the display link's word 2) or chain B (word 3): the next entity of the
  // chain that is not erased, the walker then standing on it (null at the chain's end, the
  // walker then empty). A link whose end bit is set ends the chain. Only one chain may be
  // followed at a time.
  ObjectId nextByLinkA();
  ObjectId nextByLinkB();
  // Stands on the id (erased entries passed) and prepares its link of chain A or B.
  void seekForLinkA(ObjectId id);
  void seekForLinkB(ObjectId id);
  // The entity the prepared link names (null when the chain ends there or none is prepared).
  ObjectId linkTarget() const { return link_target_; }
  // Draws the current entity with the mode (not 0): when the views chosen for its layer
  // (g_entity_draw_hooks.select_views) are none, nothing is drawn, *no_views (when given)
  // becomes 1 and the answer is 1; else the entity is lent to the cursor, its draw operation
  // runs with the mode and its answer is given (0 asks the caller to stop).
  int draw(int mode, int* no_views = nullptr);
  // The core record of the current entity (sequence kind, erased, display and chain bits, the
  // layer's index in the layer table).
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
  // Opens the id for read as it is (erased or not); false when it cannot be opened.
  bool openExact(ObjectId id);
  void closeObject();
  // Reads the current entity's link of the chain (0 A, 1 B) into the link target.
  void prepareLink(int chain);
  ObjectId nextByLink(int chain);
  void seekForLink(ObjectId id, int chain);

  ObjectId id_;
  DbObjectFacade* object_ = nullptr;
  ObjectId link_target_;
  EntityCoreRecord record_{};
  uint8_t state_ = 0;
};

// Follows an id entry's forwarding: a resident entry answers its object, else it is resolved.
Status resolve_id_following(IdEntry* entry, DbObjectFacade** out);
// The same, then the object opened for read: 81 when the entry has no object.
Status open_entity_of_entry(IdEntry* entry, DbObjectFacade** out);

}  // namespace tracery
