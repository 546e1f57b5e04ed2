/*
 * Collects entities whose display is out of date in a linked list of id entries and later turns
 * the list into screen updates. queue_pending_redraw appends to it; redraw_pending_entities takes
 * the ids out sorted, thins them, removes the old displays and only then draws the live entities
 * through the global entity cursor. The list's head, tail and count are shared by all of these
 * functions and must agree between calls, although pending_redraw_ids frees the nodes and leaves
 * the count for its caller to clear.
 */
#include "bridge/pending_redraw.h"

#include <algorithm>
#include <functional>
#include <new>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/undo_replay.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/remembered_cast.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

PendingRedrawDisplay g_pending_redraw_display;

namespace {

// The node is owned by the list, the entry is only borrowed, so freeing a node never touches the
// id it points at.
struct PendingNode {
  PendingNode* next;
  IdEntry* entry;
};

PendingNode* g_head = nullptr;
PendingNode* g_tail = nullptr;
int g_count = 0;

// The count and the head must be empty together or filled together; a mismatch means one was
// changed without the other.
void check_list() {
  TR_ASSERT(g_count > 0 || !g_head);
  TR_ASSERT(g_count == 0 || g_head);
}

// Leaves g_count alone, so callers set it to zero themselves.
void free_nodes() {
  while (g_head) {
    PendingNode* next = g_head->next;
    delete g_head;
    g_head = next;
  }
  g_tail = nullptr;
}

// The flag is read on the entry final_id_entry leads to, not on the queued one. An id without a
// final entry counts as not erased and is left to names_entity to reject.
bool is_erased(IdEntry* entry) {
  const IdEntry* last = final_id_entry(entry);
  return last && (last->flags & kIdErased);
}

// Whether the id still names an entity object (erased ones included).
bool names_entity(IdEntry* entry) {
  DbObjectFacade* object = nullptr;
  return resolve_id(entry, &object) == StatusOk && object && object->asEntityFacade();
}

}  // namespace

void queue_pending_redraw(EntityFacade* entity) {
  PersistentObject* impl = entity ? entity->persistentImpl() : nullptr;
  auto* entity_impl = remembered_cast<EntityImpl>(impl);
  if (!entity_impl || !entity_impl->idEntry() || !entity_impl->displayEntry()) return;
  IdEntry* entry = entity_impl->idEntry();
  // Tested before the marker check so that a sequence end is never dropped as a marker and still
  // reaches the owner branch below.
  const bool sequence_end = is_kind_of(entity, g_sequence_end_class_desc) != 0;
  if (!sequence_end && is_marker_entity(entity)) return;
  // From here the owner's entry stands in for the part. Five changed sub-entities of one owner
  // queue that owner five times, and redraw_pending_entities reduces them to one.
  if (sequence_end || is_subentity_kind(entity) || !entity->isA()) {
    const ObjectId owner = entity_impl->ownerId();
    TR_ASSERT(!owner.isNull());
    if (owner.isNull()) return;
    entry = owner.entry();
  }
  auto* node = new (std::nothrow) PendingNode{nullptr, entry};
  if (!node) {
    TR_ASSERT(!"memory for a pending redraw");
    return;
  }
  if (g_tail) g_tail->next = node;
  else g_head = node;
  g_tail = node;
  ++g_count;
}

int pending_redraw_count() { return g_count; }

std::vector<ObjectId> pending_redraw_ids() {
  TR_ASSERT(g_count > 0);
  std::vector<ObjectId> ids;
  ids.reserve(g_count > 0 ? static_cast<size_t>(g_count) : 0);
  for (PendingNode* node = g_head; node;) {
    ids.emplace_back(node->entry);
    PendingNode* next = node->next;
    delete node;
    node = next;
  }
  TR_ASSERT(static_cast<int>(ids.size()) == g_count);
  g_head = nullptr;
  g_tail = nullptr;
  // Sorting puts equal ids side by side, which the std::unique call in redraw_pending_entities
  // depends on. std::less gives a total order even for pointers into different allocations, where
  // a plain < does not promise one.
  std::sort(ids.begin(), ids.end(),
            [](ObjectId a, ObjectId b) { return std::less<const IdEntry*>()(a.entry(), b.entry()); });
  return ids;
}

TransactionStateService::TransactionStateService() : NamedService(kTransactionServiceName) {}

namespace {

// The registered transaction service, or null when none (or an object of another class) is
// registered under its name.
TransactionStateService* transaction_service() {
  auto* services = dynamic_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
  return services ? dynamic_cast<TransactionStateService*>(services->lookup(kTransactionServiceName)) : nullptr;
}

}  // namespace

void redraw_pending_entities() {
  check_list();
  // While a transaction service holds the drawing's changes back the queue waits (the service
  // is looked up by name only when something waits to be drawn).
  if (g_count > 0) {
    // Returns before the list is touched, so nodes and count stay for the next call.
    if (const TransactionStateService* service = transaction_service(); service && service->state == 0) return;
    std::vector<ObjectId> ids = pending_redraw_ids();
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // An entry is read only while it still lies in the current database's id pages: a drawing
    // replaced without its close leaves nothing behind to be read through.
    ids.erase(std::remove_if(ids.begin(), ids.end(), [](ObjectId id) { return !is_current_database_id_entry(id.entry()); }),
              ids.end());
    // Must precede the first seek: the loops below move the global cursor, and deleting the walker
    // at the end brings the earlier position back.
    SavedCursorState* saved = new_entity_walker();
    // A pass of its own, so that every old display is gone before anything new is drawn. Erased
    // entities are finished here; the second loop skips them.
    for (ObjectId id : ids) {
      if (g_pending_redraw_display.drop_display) g_pending_redraw_display.drop_display(id);
      if (is_erased(id.entry()) && g_pending_redraw_display.index_entity) g_pending_redraw_display.index_entity(id);
    }
    for (ObjectId id : ids) {
      if (is_erased(id.entry()) || !names_entity(id.entry())) continue;
      seek_current_entity(id);
      // Read before drawing, while the global core record still describes the owner; next_entity
      // replaces it.
      const bool complex = (g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceComplex;
      if (g_pending_redraw_display.draw_current) g_pending_redraw_display.draw_current();
      if (!complex) continue;
      // The sub-entities and the end of the sequence follow their owner.
      while (next_entity() == 0) {
        if (g_pending_redraw_display.draw_current) g_pending_redraw_display.draw_current();
        // Tested after the draw, so the sequence end is drawn too. A failing next_entity also ends
        // the loop.
        if (g_current_entity.type == kCoreSequenceEnd) break;
      }
    }
    close_current_entity();
    delete_entity_walker(saved);
    // pending_redraw_ids emptied the list but not the count; without this the next check_list
    // would find a count with no head.
    g_count = 0;
  }
  TR_ASSERT(!g_head && !g_tail);
}

void drop_pending_redraws() {
  check_list();
  free_nodes();
  g_count = 0;
}

void install_pending_redraw() {
  g_entity_redraw_hooks.queue = queue_pending_redraw;
  g_entity_redraw_hooks.redraw_pending = redraw_pending_entities;
}

void reset_pending_redraw_state() {
  free_nodes();
  g_count = 0;
  g_pending_redraw_display = PendingRedrawDisplay{};
}
TR_REGISTER_STATE_RESET(reset_pending_redraw_state, kResetRankBridge)

}  // namespace tracery
