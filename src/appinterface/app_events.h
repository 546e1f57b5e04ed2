#pragma once
// Notification events. The command core raises events (the command line waits for input, a
// command begins or ends, an entity is erased or copied, a selection is transformed, linked
// objects need updating); built-in handlers (ids 1..99, their place in the handler list) and
// applications (ids 100 and up, given by the link) subscribe to them. Raising calls nobody: it
// queues one delivery for the subscribers whose subscriptions match the raised object, and the
// deliveries are handed out one subscriber at a time while the command line waits for input. An
// application receives all its pending deliveries together, as one event message.
//
// Subscriber sets are shared by content (interned, reference-counted), so many deliveries for
// the same audience hold one set.
#include <cstdint>

#include "platform/object_id.h"

namespace tracery {

inline constexpr int kEventInputWait = 1;
inline constexpr int kEventEntityErased = 4;
inline constexpr int kEventCommandBegin = 5;
inline constexpr int kEventCommandEnd = 6;
inline constexpr int kEventSelectionMoved = 7;
inline constexpr int kEventSelectionScaled = 8;
inline constexpr int kEventSelectionRotated = 9;
inline constexpr int kEventSelectionMirrored = 10;
inline constexpr int kEventSelectionDisplaced = 11;
inline constexpr int kEventEntityCopied = 12;
inline constexpr int kEventLinkUpdate = 13;
inline constexpr int kEventKindCount = 14;  // rows 0..13; row 0 is no kind

// Subscription statuses.
inline constexpr int kEventDone = 0;
inline constexpr int kEventNoMemory = 86;
inline constexpr int kEventNotSubscribed = 88;
inline constexpr int kEventAlreadySubscribed = 89;
inline constexpr int kEventCodeZero = 90;
inline constexpr int kEventItemRefused = 91;
inline constexpr int kEventNoSuchHandle = 13;
// A subscription request whose items cannot be read.
inline constexpr int16_t kAppErrorBadSubscription = 87;
// The first subscriber id of applications.
inline constexpr int32_t kFirstApplicationSubscriber = 100;

// The object of kind 13.
struct LinkUpdateRecord {
  uint32_t bits = 0;
  ObjectId first;
  ObjectId second;
  double value = 0.0;
  int32_t extra = 0;
};

// Objects by kind: 1 none; 4 an ObjectId; 5, 6 a text; 7..10 12 doubles (3 rows of 4); 11 three
// doubles; 12 two ObjectIds {source, copy}; 13 a LinkUpdateRecord. A handler receives the
// delivery's own copy of the object.
using EventHandler = void (*)(int kind, const void* value);

// Raises an event of kind 1..13: at most one delivery is queued, and nothing is produced when no
// subscription matches.
void notify_event(int kind, const void* object);
// Subscribes (kind 1..13) or unsubscribes (kind -13..-1) a built-in handler; 1 when the kind is
// in range, else 0.
int subscribe_event_handler(EventHandler handler, int kind);
// Subscribes a built-in handler as settled: called again with nothing changed since its last
// call it does nothing, so raises in a row with nothing between them need only the first
// (the keys of one answer read from a script). Unsubscribing is as above.
int subscribe_settled_event_handler(EventHandler handler, int kind);
// 1 when raising the kind again now would do nothing the last raise did not: nothing is queued
// or being handed out, and the kind is heard by nobody or only by built-in handlers of one
// unfiltered subscription, every one subscribed as settled.
int event_raise_settled(int kind);
// An application's subscription: code 2000 + kind subscribes, -(2000 + kind) unsubscribes, 0
// gives 90. The items that say which objects (an entity name, a selection set, a handle, a
// pattern text or a filter) begin at the item index. The status.
int app_subscribe_event(int32_t subscriber, int code, int first_item);
int events_pending();
// Raises an event of kind 1..13 that carries no object and hands out every queued delivery, as
// notify_event followed by flushes until none is pending. When nothing is queued and only built-in
// handlers hear the kind, they are called in turn without a delivery being queued (the event
// raised before every wait for input).
void raise_and_deliver_event(int kind);
// Serves one subscriber: 1 when an event message was sent to an application, else 0.
int flush_event_deliveries();
// The subscriber id of the application on the link.
int32_t app_link_subscriber();

// The subscription request, served through the handler table; registering puts it there.
int app_serve_subscribe_event();
void app_register_event_handlers();

// The drawing is quit or closed: the applications' subscriptions and every queued delivery are
// dropped; the built-in handlers and their subscriptions stay.
void reset_event_state();
// At the start of a drawing session: reports application subscriptions or deliveries that are
// still there and drops them.
void check_event_state_empty();

// For tests: the number of live subscriber sets, and the members of the oldest delivery's set.
int live_subscriber_set_count();

void reset_app_events_state();

}  // namespace tracery
