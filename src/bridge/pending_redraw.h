#pragma once
// The list of entities whose display must be renewed after a change: an entity of the current
// database that closes changed is queued here (the entity base calls queue_pending_redraw
// through g_entity_redraw_hooks), and the command loop works the list off when a command ends.
// Code that draws what it changes itself (the core's write-back of its current entity) tells
// the entity so before it closes, and the entity is not queued.
//
// The display lies above the bridge: its operations come through g_pending_redraw_display,
// which the program installs. An entry left empty does nothing.
#include <cstdint>
#include <vector>

#include "platform/object_id.h"
#include "platform/runtime_objects.h"

namespace tracery {

class EntityFacade;

struct PendingRedrawDisplay {
  // Takes the entity's records off the screen in every view and forgets them.
  void (*drop_display)(ObjectId id) = nullptr;
  // Files the entity in the spatial index again, where its erased state puts it.
  void (*index_entity)(ObjectId id) = nullptr;
  // Draws the current entity into every view.
  void (*draw_current)() = nullptr;
};
extern PendingRedrawDisplay g_pending_redraw_display;

// Queues the entity: nothing without an id entry or a display link; a sub-entity, a sequence
// end and an object without a class descriptor queue their owner; block begin and end markers
// are not queued.
void queue_pending_redraw(EntityFacade* entity);
// The number of queued entries (duplicates counted).
int pending_redraw_count();
// Empties the list into the ids in ascending order (duplicates kept); the count stays for the
// caller.
std::vector<ObjectId> pending_redraw_ids();
// The transaction service as the list sees it: a service of the registry's service dictionary
// under kTransactionServiceName; while its state word is 0 the list is held (nothing is drawn
// and the queue stays as it is). Without one the list is always worked off.
inline constexpr char kTransactionServiceName[] = "TransactionService";
class TransactionStateService : public NamedService {
 public:
  TransactionStateService();
  int32_t state = 1;
};

// Works the list off: every queued entity loses its display (an erased one also its place in
// the spatial index), then every live one is drawn anew, once, with the sub-entities that follow
// it. The cursor's current entity is put back afterwards.
void redraw_pending_entities();
// Empties the list without drawing or filing anything: for the filing of the whole drawing
// and the rebuild of every view after an undo or redo, which place and draw every entity anew,
// and for a drawing that goes.
void drop_pending_redraws();

// Puts queue_pending_redraw and redraw_pending_entities behind the entity base's hooks.
void install_pending_redraw();

void reset_pending_redraw_state();

}  // namespace tracery
