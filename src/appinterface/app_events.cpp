/*
 * Queues program events and hands them to subscribers: built-in handlers, known by their position
 * in a list, or applications reached over the link. Subscriptions are kept by event kind;
 * notify_event unites the subscribers whose subscriptions match, copies the object and queues one
 * delivery. Each flush_event_deliveries then serves one subscriber with what is queued for it and
 * strikes it from those deliveries. Subscriptions and deliveries share reference-counted
 * subscriber sets that are replaced and not edited, so a later change of subscription leaves
 * queued deliveries as they were. raise_and_deliver_event bypasses the queue when a kind has just
 * one plain subscription of few built-in handlers.
 */
#include "appinterface/app_events.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "appinterface/app_handler_table.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/request_codes.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/selection_filter.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_index_cache.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/wildcard.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// ---- Subscriber sets -----------------------------------------------------------------------

struct SubscriberSet {
  // Counts the owners: subscription nodes, queued deliveries and callers holding the set for a
  // moment. make_set starts it at 1 for its caller.
  int refs = 0;
  // Holds no number twice, which find_live relies on, and is not altered once make_set has filled
  // it. The first member is the one a flush serves first.
  std::vector<int32_t> members;
};

// find_live searches this list so that equal memberships share one set. The list itself owns no
// reference.
std::list<SubscriberSet*> g_live_sets;  // newest first

// Counts the changes of who is subscribed to what (a member joins or leaves a node, a handler
// is added, the state is reset): the handler lists taken from the subscriptions stay good
// while it stands.
uint64_t g_subscription_changes = 1;

bool has_member(const SubscriberSet* s, int32_t m) {
  return s && std::find(s->members.begin(), s->members.end(), m) != s->members.end();
}

void retain(SubscriberSet* s) {
  if (s) ++s->refs;
}

// The set must leave g_live_sets before it is deleted, or find_live would go on to read freed
// memory.
void release(SubscriberSet* s) {
  if (!s) return;
  TR_ASSERT(s->refs > 0);
  if (--s->refs > 0) return;
  g_live_sets.remove(s);
  delete s;
}

// The live set of exactly these members (in any order), or null.
SubscriberSet* find_live(const std::vector<int32_t>& members) {
  for (SubscriberSet* s : g_live_sets) {
    if (s->members.size() != members.size()) continue;
    // With equal sizes and no duplicates a one-way test is enough: {2, 5} matches a live {5, 2},
    // while against {2, 7} it fails at 5.
    if (std::all_of(members.begin(), members.end(), [&](int32_t m) { return has_member(s, m); })) return s;
  }
  return nullptr;
}

SubscriberSet* make_set(std::vector<int32_t> members) {
  auto* s = new SubscriberSet;
  s->members = std::move(members);
  s->refs = 1;
  g_live_sets.push_front(s);
  return s;
}

// *s gains the member (89 when it has it): the old set is released, the result retained.
int add_member(SubscriberSet** s, int32_t m) {
  if (has_member(*s, m)) return kEventAlreadySubscribed;
  // This also runs when unite builds the audience of a delivery, so the count can advance although
  // no subscription changed. The only cost is that direct_handlers takes its list again.
  ++g_subscription_changes;
  // Works on a copy because others may own the old set. If a node and a queued delivery share {1},
  // adding 2 to the node leaves the delivery with {1}.
  std::vector<int32_t> members = *s ? (*s)->members : std::vector<int32_t>{};
  members.push_back(m);
  // A set found here may have its members in another order: adding 1 to {2} while {1, 2} is live
  // gives {1, 2}, so the order of joining is not guaranteed.
  SubscriberSet* shared = find_live(members);
  if (shared) retain(shared);
  else shared = make_set(std::move(members));
  release(*s);
  *s = shared;
  return kEventDone;
}

// The counterpart of add_member: *s ends as a shared or new set without m, or as null once nobody
// is left. Callers test for that null to drop the entry, node or delivery.
int remove_member(SubscriberSet** s, int32_t m) {
  if (!has_member(*s, m)) return kEventNotSubscribed;
  ++g_subscription_changes;
  // The last member leaves: no set remains (the common case of a delivery to one subscriber,
  // served once for every wait for input).
  if ((*s)->members.size() == 1) {
    release(*s);
    *s = nullptr;
    return kEventDone;
  }
  std::vector<int32_t> members;
  for (int32_t x : (*s)->members)
    if (x != m) members.push_back(x);
  SubscriberSet* result = nullptr;
  if (!members.empty()) {
    result = find_live(members);
    if (result) retain(result);
    else result = make_set(std::move(members));
  }
  release(*s);
  *s = result;
  return kEventDone;
}

// target becomes the union of target and other (other stays the caller's).
void unite(SubscriberSet** target, SubscriberSet* other) {
  if (!other) return;
  // An empty target takes a share of the other set instead of being built up member by member.
  if (!*target) {
    retain(other);
    *target = other;
    return;
  }
  // The status is ignored on purpose: add_member refuses a member the target already has, and that
  // keeps each subscriber in the union once.
  for (int32_t m : other->members) add_member(target, m);
}

// ---- Subscriptions -------------------------------------------------------------------------

enum SubscriptionType { kSubscribeAll = 0, kSubscribeById = 1, kSubscribeByFilter = 2, kSubscribeByName = 3 };

struct Subscription {
  int type = kSubscribeAll;
  SubscriberSet* set = nullptr;                  // types 0, 2, 3
  // Holds no null sets between calls, since an entry goes when its last subscriber leaves.
  // node_has_subscribers depends on this, as it only asks whether the map is empty.
  std::map<ObjectId, SubscriberSet*> by_id;      // type 1
  CompiledFilter* filter = nullptr;              // type 2
  std::string pattern;                           // type 3
};

// A key of a subscription: what the request named.
struct SubscriptionKey {
  ObjectId id;
  CompiledFilter* filter = nullptr;  // given over to a new node, else freed by the caller
  std::string pattern;
};

// Indexed by event kind; index 0 stays empty because kinds start at 1. New nodes go to the front.
std::list<Subscription*> g_subscriptions[kEventKindCount];

bool node_has_subscribers(const Subscription* s) {
  if (s->type == kSubscribeById) return !s->by_id.empty();
  return s->set != nullptr;
}

// Gives back the node's references and its filter. Taking the node out of its list is left to the
// caller.
void destroy_subscription(Subscription* s) {
  release(s->set);
  for (auto& entry : s->by_id) release(entry.second);
  free_compiled_filter(s->filter);
  delete s;
}

// The subscribers a node gives for the raised object (retained), or null.
SubscriberSet* collect(const Subscription* s, int kind, const void* object) {
  SubscriberSet* found = nullptr;
  switch (s->type) {
    case kSubscribeAll: found = s->set; break;
    case kSubscribeById:
      // For a copy the object is a pair of ids, and only the first of the pair is looked up.
      if (object && (kind == kEventEntityErased || kind == kEventEntityCopied)) {
        const auto it = s->by_id.find(*static_cast<const ObjectId*>(object));
        if (it != s->by_id.end()) found = it->second;
      }
      break;
    case kSubscribeByFilter:
      // The test runs at the raise and not at the flush, and it is given the filter alone, without
      // the raised object.
      if (entity_matches_filter(s->filter)) found = s->set;
      break;
    case kSubscribeByName:
      if (object && match_wildcard_list(static_cast<const char*>(object), s->pattern.c_str())) found = s->set;
      break;
    default: break;
  }
  // Retained even though the node keeps its own reference, so that notify_event can release each
  // result in the same way.
  retain(found);
  return found;
}

// By-id subscriptions of a kind all fall into one node, whatever the id, because its map tells the
// ids apart. Each distinct filter or pattern has a node of its own.
bool same_key(const Subscription* s, int type, const SubscriptionKey& key) {
  if (s->type != type) return false;
  if (type == kSubscribeByFilter) return filters_equal(s->filter, key.filter) == 1;
  if (type == kSubscribeByName) return s->pattern == key.pattern;
  return true;
}

int change_subscription(int kind, int type, SubscriptionKey& key, int32_t subscriber, int on) {
  std::list<Subscription*>& list = g_subscriptions[kind];
  for (auto it = list.begin(); it != list.end(); ++it) {
    Subscription* s = *it;
    if (!same_key(s, type, key)) continue;
    int status = kEventNotSubscribed;
    if (type == kSubscribeById) {
      // Indexing creates a null entry for an id not yet known, which add_member and remove_member
      // both accept. If it is still null afterwards, as when an id that was never subscribed is
      // withdrawn, the erase below takes it out again.
      SubscriberSet*& set = s->by_id[key.id];
      status = on ? add_member(&set, subscriber) : remove_member(&set, subscriber);
      if (!set) s->by_id.erase(key.id);
    } else {
      status = on ? add_member(&s->set, subscriber) : remove_member(&s->set, subscriber);
    }
    // A node without subscribers goes at once, which lets an empty list mean that nobody listens
    // to the kind.
    if (!on && !node_has_subscribers(s)) {
      list.erase(it);
      destroy_subscription(s);
    }
    return status;
  }
  if (!on) return kEventNotSubscribed;
  auto* s = new Subscription;
  s->type = type;
  if (type == kSubscribeById) {
    add_member(&s->by_id[key.id], subscriber);
  } else {
    add_member(&s->set, subscriber);
    if (type == kSubscribeByFilter) {
      // The node owns the filter from here on. Clearing the key keeps subscribe_by_object from
      // freeing it a second time.
      s->filter = key.filter;
      key.filter = nullptr;
    }
    if (type == kSubscribeByName) s->pattern = key.pattern;
  }
  list.push_front(s);
  return kEventDone;
}

// ---- Subscribe operations by kind ----------------------------------------------------------

// The status of a subscription whose items are damaged: the request is refused as malformed.
constexpr int kEventMalformed = -1;

// The item of the request that says which objects: its index, or -1 when the request has none.
int g_key_item = -1;

// An index of -1 counts as no key, and so does one that reaches the last item slot, which is not
// read as a key.
int16_t key_tag() { return g_key_item < 0 || g_key_item >= kItemCount - 1 ? kTagNone : item_tag(g_key_item); }

// Kinds served here offer no choice of objects, so an application that names some is refused and
// not quietly subscribed to everything.
int subscribe_unfiltered(int kind, int32_t subscriber, int on) {
  if (subscriber >= kFirstApplicationSubscriber && key_tag() != kTagNone) return kEventItemRefused;
  SubscriptionKey key;
  return change_subscription(kind, kSubscribeAll, key, subscriber, on);
}

// The tag of the key item picks the form: no item subscribes to all objects, a text is a handle,
// an entity or set name gives ids, and any other tag starts a filter. Built-in subscribers get the
// unfiltered form whatever the key.
int subscribe_by_object(int kind, int32_t subscriber, int on) {
  SubscriptionKey key;
  const int16_t tag = subscriber < kFirstApplicationSubscriber ? kTagNone : key_tag();
  const int v = g_key_item >= 0 ? value_offset(g_key_item) : 0;
  switch (tag) {
    case kTagNone: return change_subscription(kind, kSubscribeAll, key, subscriber, on);
    case kTagText: {
      std::string text;
      uint8_t handle[8] = {};
      // Sixteen hexadecimal digits fill the 64-bit value exactly; more would push the first ones
      // out.
      bool read = item_text(g_key_item, &text) && !text.empty() && text.size() <= 16;
      uint64_t value = 0;
      for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) read = false;
        // Each digit shifts in four bits, so "1F" gives 1 and then 31. A bad digit goes in as 0
        // merely to finish the loop, as read already rules the value out.
        value = (value << 4) | static_cast<uint64_t>(digit < 0 ? 0 : digit);
      }
      // The highest byte comes first: for "1F" seven bytes are 0 and the last is 31.
      for (int k = 0; k < 8; ++k) handle[k] = static_cast<uint8_t>(value >> (8 * (7 - k)));
      // Separates a text that cannot be read, which makes the request malformed, from a readable
      // one that is empty, too long, not hexadecimal or unknown, which gives kEventNoSuchHandle.
      if (!item_text(g_key_item, &text)) return kEventMalformed;
      if (!read || !id_from_handle(handle, &key.id)) {
        g_app_error = kEventNoSuchHandle;
        return kEventNoSuchHandle;
      }
      return change_subscription(kind, kSubscribeById, key, subscriber, on);
    }
    case kTagEntityName: {
      const int32_t number = buffer_i32(g_core_item_array, v);
      const int32_t check = buffer_i32(g_core_item_array, v + 4);
      if (app_name_valid(number, check, &key.id) != 0) return g_app_error;
      return change_subscription(kind, kSubscribeById, key, subscriber, on);
    }
    case kTagSetName: {
      g_app_error = 0;
      const AppSetName name{buffer_i32(g_core_item_array, v), buffer_i32(g_core_item_array, v + 4)};
      TempList* members = app_find_selection_set(name, 1);
      if (!members) return g_app_error;
      int index = -1;
      TempListEntry e;
      int status = kEventDone;
      while (temp_list_step_next(members, &index, &e) == 0) {
        key.id = e.id;
        status = change_subscription(kind, kSubscribeById, key, subscriber, on);
        g_app_error = static_cast<int16_t>(status);
        // Stops at the first member that fails and keeps what was done before it. Subscribing a
        // set of A, B and C where B is already subscribed adds A, reports kEventAlreadySubscribed
        // for B and does not reach C.
        if (status) break;
      }
      // Both a full walk and an early break come through here, so the set is unlocked either way.
      app_unlock_selection_set(members);
      return status;
    }
    default: {
      int flags = 0;
      int error = 0;
      key.filter = compile_filter_items(g_key_item, &flags, kFilterModeSelection, &error);
      if (!key.filter) return error == kAppErrorDamagedRequest ? kEventMalformed : g_app_error;
      const int status = change_subscription(kind, kSubscribeByFilter, key, subscriber, on);
      // Frees the filter unless a new node took it. On a withdrawal, or when a node with an equal
      // filter exists already, the key still owns its own copy.
      free_compiled_filter(key.filter);
      return status;
    }
  }
}

// Takes no key or a filter. Keys that name objects directly are refused here, before
// subscribe_by_object would accept them.
int subscribe_by_filter(int kind, int32_t subscriber, int on) {
  const int16_t tag = subscriber < kFirstApplicationSubscriber ? kTagNone : key_tag();
  if (tag == kTagText || tag == kTagEntityName || tag == kTagSetName) return kEventItemRefused;
  return subscribe_by_object(kind, subscriber, on);
}

// The text is kept as a wildcard pattern and matched against the command's name at each raise.
// Withdrawing takes the identical pattern text, because same_key compares patterns as plain
// strings.
int subscribe_by_name(int kind, int32_t subscriber, int on) {
  const int16_t tag = subscriber < kFirstApplicationSubscriber ? kTagNone : key_tag();
  SubscriptionKey key;
  if (tag == kTagNone) return change_subscription(kind, kSubscribeAll, key, subscriber, on);
  if (tag != kTagText) return kEventItemRefused;
  if (!item_text(g_key_item, &key.pattern)) return kEventMalformed;
  return change_subscription(kind, kSubscribeByName, key, subscriber, on);
}

// ---- Values ---------------------------------------------------------------------------------

struct EventValue {
  std::vector<uint8_t> bytes;
  std::string text;
  bool is_text = false;
};

// The number of bytes produce copies from the raised object, so a raiser must pass at least that
// much. 0 marks a kind whose object is not kept.
size_t value_size(int kind) {
  switch (kind) {
    case kEventEntityErased: return sizeof(ObjectId);
    case kEventSelectionMoved:
    case kEventSelectionScaled:
    case kEventSelectionRotated:
    case kEventSelectionMirrored: return 12 * sizeof(double);
    case kEventSelectionDisplaced: return 3 * sizeof(double);
    case kEventEntityCopied: return 2 * sizeof(ObjectId);
    case kEventLinkUpdate: return sizeof(LinkUpdateRecord);
    default: return 0;
  }
}

// Copies the object, because the delivery may come after the raiser's own data is gone. A null
// result means the event has no value, and a handler then gets a null pointer.
EventValue* produce(int kind, const void* object) {
  if (!object) return nullptr;
  auto* value = new EventValue;
  if (kind == kEventCommandBegin || kind == kEventCommandEnd) {
    value->is_text = true;
    value->text = static_cast<const char*>(object);
    return value;
  }
  const size_t size = value_size(kind);
  if (size == 0) {
    delete value;
    return nullptr;
  }
  value->bytes.resize(size);
  std::memcpy(value->bytes.data(), object, size);
  return value;
}

// The pointer belongs to the value and ends with it in retire, so a handler must not keep it
// beyond its call.
const void* value_data(const EventValue* value) {
  if (!value) return nullptr;
  return value->is_text ? static_cast<const void*>(value->text.c_str()) : static_cast<const void*>(value->bytes.data());
}

// ---- Deliveries ---------------------------------------------------------------------------

struct EventDelivery {
  // The subscribers still waiting for this event, with one reference owned by the delivery.
  // Flushes shrink it, and the delivery is retired when it becomes null.
  SubscriberSet* set = nullptr;
  int kind = 0;
  EventValue* value = nullptr;
};

// Entries are added and erased while a flush walks the queue; a list keeps the iterators to the
// other entries valid.
std::list<EventDelivery> g_queue;
// Entries are not removed before the full reset: the positions serve as subscriber numbers in the
// sets, so removing one would make the later numbers point to other handlers.
std::vector<EventHandler> g_event_handlers;  // position = index + 1
// The handlers subscribed as settled (subscribe_settled_event_handler), by the same positions.
std::vector<bool> g_handler_settled;

void retire(std::list<EventDelivery>::iterator it) {
  release(it->set);
  delete it->value;
  g_queue.erase(it);
}

// ---- The event message ----------------------------------------------------------------------

int g_nesting = 0;

// Writes one item into the message and returns false, with nothing written, when no place could be
// reserved.
bool put_item(int16_t tag, const void* data) {
  const size_t length = tag == kTagText && data ? std::strlen(static_cast<const char*>(data)) : 0;
  const int at = app_reserve_out_items(length);
  if (at < 0) return false;
  set_item_tag(at, tag);
  const int v = value_offset(at);
  switch (tag) {
    case kTagShort: put_buffer_i16(g_core_item_array, v, *static_cast<const int16_t*>(data)); break;
    case kTagText: write_item_text(at, static_cast<const char*>(data)); break;
    case kTagEntityName: {
      int32_t number = 0, check = 0;
      // The number and check are made at delivery; the queue holds the plain id until then.
      app_name_of(*static_cast<const ObjectId*>(data), &number, &check);
      put_buffer_i32(g_core_item_array, v, number);
      put_buffer_i32(g_core_item_array, v + 4, check);
      break;
    }
    case kTagPoint3:
      for (int k = 0; k < 3; ++k) put_buffer_f64(g_core_item_array, v + 8 * k, static_cast<const double*>(data)[k]);
      break;
    case 16: ++g_nesting; put_buffer_i16(g_core_item_array, v, -1); break;
    case 17:
      TR_ASSERT(g_nesting > 0);
      --g_nesting;
      put_buffer_i16(g_core_item_array, v, -1);
      break;
    case 18: put_buffer_i16(g_core_item_array, v, -1); break;
    case 22: ++g_nesting; break;  // the message's own list, ended by the second closing list end
    default: break;
  }
  return true;
}

bool put_short(int v) {
  const int16_t s = static_cast<int16_t>(v);
  return put_item(kTagShort, &s);
}

void deliver_matrix(const double* m) {
  put_item(16, nullptr);
  for (int j = 0; j < 4; ++j) {
    // The matrix lies as three rows of four but is sent by columns: elements 0, 4 and 8 make the
    // first point, and 3, 7 and 11, the displacement, make the last.
    const double column[3] = {m[0 * 4 + j], m[1 * 4 + j], m[2 * 4 + j]};
    put_item(kTagPoint3, column);
  }
  put_item(17, nullptr);
}

// One entry of the open message.
void deliver(int kind, const EventValue* value) {
  put_item(16, nullptr);
  put_short(2000 + kind);
  const void* data = value_data(value);
  switch (kind) {
    case kEventEntityErased:
      put_item(18, nullptr);
      if (data) put_item(kTagEntityName, data);
      break;
    case kEventCommandBegin:
    case kEventCommandEnd:
      put_item(18, nullptr);
      put_item(kTagText, data ? data : "");
      break;
    case kEventSelectionMoved:
    case kEventSelectionScaled:
    case kEventSelectionRotated:
    case kEventSelectionMirrored:
      if (data) deliver_matrix(static_cast<const double*>(data));
      break;
    case kEventSelectionDisplaced:
      if (data) {
        const double* d = static_cast<const double*>(data);
        // Puts the displacement in the fourth column of an identity matrix. For (5, 0, 2) the
        // points sent are (1,0,0), (0,1,0), (0,0,1) and (5,0,2).
        const double m[12] = {1, 0, 0, d[0], 0, 1, 0, d[1], 0, 0, 1, d[2]};
        deliver_matrix(m);
      }
      break;
    case kEventEntityCopied:
      if (data) {
        const ObjectId* pair = static_cast<const ObjectId*>(data);
        put_item(16, nullptr);
        put_item(kTagEntityName, &pair[0]);
        put_item(kTagEntityName, &pair[1]);
        put_item(17, nullptr);
      }
      break;
    default:
      // Kinds 1, 2, 3 and 13 tell the kind only.
      break;
  }
  put_item(17, nullptr);
}

// Opens two levels that send_event_message closes: item 22 takes g_nesting to 1 and item 16 to 2,
// each deliver returns it to 2, and the two closing items 17 bring it to 0.
void begin_event_message(int32_t subscriber) {
  set_item_code(0, kCodeNotification);
  g_item_cursor = 0;
  g_nesting = 0;
  put_short(subscriber);
  put_item(22, nullptr);
  put_item(16, nullptr);
}

void send_event_message() {
  put_item(17, nullptr);
  put_item(17, nullptr);
  const int at = app_reserve_out_items(0);
  if (at >= 0) set_item_tag(at, kTagNone);
  g_nesting = 0;
  app_request_dispatch(item_code(0) == 37 ? 11 : kCodeNotification);
}

// Which subscribe operation each kind takes.
int subscribe_kind(int kind, int32_t subscriber, int on) {
  switch (kind) {
    case kEventEntityErased: return subscribe_by_filter(kind, subscriber, on);
    case kEventCommandBegin:
    case kEventCommandEnd: return subscribe_by_name(kind, subscriber, on);
    case kEventEntityCopied: return subscribe_by_object(kind, subscriber, on);
    default: return subscribe_unfiltered(kind, subscriber, on);
  }
}

bool g_flushing = false;

}  // namespace

void notify_event(int kind, const void* object) {
  if (kind < 1 || kind >= kEventKindCount) return;
  std::list<Subscription*>& list = g_subscriptions[kind];
  if (list.empty()) return;
  SubscriberSet* audience = nullptr;
  for (const Subscription* s : list) {
    SubscriberSet* found = collect(s, kind, object);
    // A subscriber matched by several nodes still gets one delivery: with nodes {3} and {3, 5} the
    // audience starts as {3} and ends as {3, 5}.
    unite(&audience, found);
    release(found);
  }
  if (!audience) return;
  // The audience's reference passes to the delivery, so it is not released here.
  g_queue.push_back(EventDelivery{audience, kind, produce(kind, object)});
}

namespace {

// A positive kind subscribes and the same kind negated withdraws. The result tells only whether
// the arguments were usable: subscribing twice also gives 1.
int subscribe_handler(EventHandler handler, int kind, bool settled) {
  if (kind == 0 || kind >= kEventKindCount || kind <= -kEventKindCount || !handler) return 0;
  auto it = std::find(g_event_handlers.begin(), g_event_handlers.end(), handler);
  int32_t position = 0;
  if (it == g_event_handlers.end()) {
    ++g_subscription_changes;
    g_event_handlers.push_back(handler);
    g_handler_settled.push_back(settled);
    position = static_cast<int32_t>(g_event_handlers.size());
  } else {
    position = static_cast<int32_t>(it - g_event_handlers.begin()) + 1;
    // The settled mark belongs to the handler and not to a kind, so the latest subscription
    // decides it for all its kinds. Direct lists taken under the old mark must be taken again.
    if (kind > 0 && g_handler_settled[static_cast<size_t>(position - 1)] != settled) {
      ++g_subscription_changes;
      g_handler_settled[static_cast<size_t>(position - 1)] = settled;
    }
  }
  // This may run while a request is being served, so the request's key item is hidden for the call
  // and then put back.
  const int saved = g_key_item;
  g_key_item = -1;
  subscribe_kind(kind > 0 ? kind : -kind, position, kind > 0 ? 1 : 0);
  g_key_item = saved;
  return 1;
}

}  // namespace

int subscribe_event_handler(EventHandler handler, int kind) { return subscribe_handler(handler, kind, false); }

int subscribe_settled_event_handler(EventHandler handler, int kind) {
  return subscribe_handler(handler, kind, kind > 0);
}

int app_subscribe_event(int32_t subscriber, int code, int first_item) {
  if (code == 0) return kEventCodeZero;
  const bool on = code > 0;
  // The sign carries the direction: 2004 subscribes to kind 4 and -2004 withdraws from it. A code
  // such as 500 gives -1500 and is refused below.
  const int kind = on ? code - 2000 : -(code + 2000);
  if (kind < 1 || kind >= kEventKindCount) return kEventCodeZero;
  if (subscriber < kFirstApplicationSubscriber) return kEventItemRefused;
  const int saved = g_key_item;
  g_key_item = first_item;
  const int status = subscribe_kind(kind, subscriber, on ? 1 : 0);
  g_key_item = saved;
  return status;
}

int events_pending() { return g_queue.empty() ? 0 : 1; }

namespace {

// The handlers a raise of one kind calls directly, taken from its subscriptions: one unfiltered
// subscription of at most kDirectHandlers program handlers. Taken again after any change of
// the subscriptions; count -1 when the kind has no such subscription.
constexpr size_t kDirectHandlers = 8;
struct DirectHandlers {
  // g_subscription_changes starts at 1, so the first use of an entry finds it out of date and
  // fills it.
  uint64_t taken_at = 0;  // the change count it was taken at; 0 before it is taken
  int count = -1;
  bool settled = false;  // every one of them was subscribed as settled
  EventHandler handlers[kDirectHandlers];
};
DirectHandlers g_direct[kEventKindCount];

const DirectHandlers& direct_handlers(int kind) {
  DirectHandlers& d = g_direct[kind];
  if (d.taken_at == g_subscription_changes) return d;
  d.taken_at = g_subscription_changes;
  d.count = -1;
  d.settled = false;
  const std::list<Subscription*>& list = g_subscriptions[kind];
  if (list.size() != 1 || list.front()->type != kSubscribeAll || !list.front()->set) return d;
  const std::vector<int32_t>& members = list.front()->set->members;
  if (members.size() > kDirectHandlers) return d;
  int count = 0;
  bool settled = true;
  for (const int32_t m : members) {
    // An application in the set, or a number without a handler, sends the kind through the queue.
    // d.count is still -1 here, so handlers already copied are not used.
    if (m < 1 || m >= kFirstApplicationSubscriber || static_cast<size_t>(m - 1) >= g_event_handlers.size()) return d;
    d.handlers[count++] = g_event_handlers[static_cast<size_t>(m - 1)];
    settled = settled && g_handler_settled[static_cast<size_t>(m - 1)];
  }
  d.count = count;
  d.settled = settled;
  return d;
}

}  // namespace

// Tells whether raising the kind now would call nothing but settled handlers; a kind without
// subscriptions qualifies too. Waiting deliveries or a flush under way give 0, because the raise
// would then not take the direct path.
int event_raise_settled(int kind) {
  if (kind < 1 || kind >= kEventKindCount || !g_queue.empty() || g_flushing) return 0;
  if (g_subscriptions[kind].empty()) return 1;
  const DirectHandlers& direct = direct_handlers(kind);
  return direct.count >= 0 && direct.settled ? 1 : 0;
}

void raise_and_deliver_event(int kind) {
  if (kind < 1 || kind >= kEventKindCount) return;
  // A kind nobody listens to still goes on when earlier deliveries wait, as the loop at the end
  // empties the queue.
  if (g_subscriptions[kind].empty() && g_queue.empty()) return;
  // The handlers of one unfiltered subscription, served as the flushes would serve the one
  // delivery: each in the order of the set, none re-entering the flush.
  const DirectHandlers* direct = g_queue.empty() && !g_flushing ? &direct_handlers(kind) : nullptr;
  if (direct && direct->count >= 0) {
    // The handlers taken stay as they are while they run: a raise from a handler meets the
    // flush under way and does not take them again.
    const int count = direct->count;
    g_flushing = true;
    for (int i = 0; i < count; ++i) direct->handlers[i](kind, nullptr);
    g_flushing = false;
  } else {
    notify_event(kind, nullptr);
  }
  while (events_pending()) flush_event_deliveries();
}

// Serves one subscriber, the first of the oldest delivery, with what the queue holds for it. With
// A for {1, 2} and B for {2}, the first call gives A to 1 and leaves A with {2}; the second gives
// A and B to 2 and retires both. Returns 1 only when something was written into a message for an
// application.
int flush_event_deliveries() {
  int sent = 0;
  if (!g_queue.empty() && !g_flushing) {
    g_flushing = true;
    const SubscriberSet* first = g_queue.front().set;
    const int32_t s = first && !first->members.empty() ? first->members.front() : 0;
    const bool application = s >= kFirstApplicationSubscriber;
    // Without an active link nothing is written for an application, but it is still struck from
    // its deliveries, so the queue can empty.
    const bool linked = application && g_link_state.link_active;
    if (linked) begin_event_message(s);
    // Deliveries queued while one is served come at the end of the list and are visited too.
    for (auto it = g_queue.begin(); it != g_queue.end();) {
      if (!has_member(it->set, s)) {
        ++it;
        continue;
      }
      if (!application) {
        const size_t at = static_cast<size_t>(s - 1);
        if (s >= 1 && at < g_event_handlers.size()) g_event_handlers[at](it->kind, value_data(it->value));
      } else if (linked) {
        deliver(it->kind, it->value);
        sent = 1;
      }
      // Follows the call because retiring the delivery frees the value the handler was given.
      remove_member(&it->set, s);
      if (it->set) {
        ++it;
      } else {
        // Steps on first, since retire erases the entry and its iterator with it.
        const auto served = it++;
        retire(served);
      }
    }
    // Sent while g_flushing is still set, so a flush asked for during the dispatch returns 0 and
    // leaves the queue alone.
    if (linked) send_event_message();
    g_flushing = false;
    // An application's requests walk the drawing: the cursor is let go of after them. A
    // built-in handler leaves it as it found it (a command may hold its entity across the
    // prompt that is waiting).
    if (application) close_current_entity();
  }
  return sent;
}

int32_t app_link_subscriber() { return kFirstApplicationSubscriber; }

int app_serve_subscribe_event() {
  // Item 0: the application's own number (the link gives the subscriber id); items of tag 14
  // are skipped; then the short code; then what names the objects.
  int at = 0;
  if (item_tag(at) != kTagShort) {
    g_app_error = kAppErrorBadSubscription;
    set_item_tag(0, kTagNone);
    set_item_code(0, kReplyFailed);
    return 0;
  }
  at = 1;
  while (at < kItemCount - 1 && item_tag(at) == 14) ++at;
  if (at >= kItemCount - 1 || item_tag(at) != kTagShort) {
    g_app_error = kAppErrorBadSubscription;
    set_item_tag(0, kTagNone);
    set_item_code(0, kReplyFailed);
    return 0;
  }
  const int code = buffer_i16(g_core_item_array, value_offset(at));
  // Whatever follows the code is the key; when the code is the last usable item, key_tag reports
  // no key and the subscription covers all objects.
  const int status = app_subscribe_event(app_link_subscriber(), code, at + 1);
  set_item_tag(0, kTagNone);
  if (status == kEventMalformed) {
    g_app_error = kAppErrorBadSubscription;
    set_item_code(0, kReplyFailed);
    return 0;
  }
  // A refusal such as kEventAlreadySubscribed is still a served request: the handler returns 1 and
  // the status travels in g_app_error. Only a malformed request is answered with kReplyFailed.
  g_app_error = static_cast<int16_t>(status);
  return 1;
}

void app_register_event_handlers() {
  static const AppHandlerEntry kEntries[] = {{kRequestSubscribeEvent, app_serve_subscribe_event}, {0, nullptr}};
  app_register_handlers(kEntries);
}

// Built-in handlers keep their subscriptions, but the queue is dropped whole, including deliveries
// still waiting for them.
void reset_event_state() {
  // Application subscribers leave every subscription; nodes left without subscribers go.
  for (auto& list : g_subscriptions) {
    for (auto it = list.begin(); it != list.end();) {
      Subscription* s = *it;
      auto drop_apps = [](SubscriberSet** set) {
        if (!*set) return;
        // Copied because remove_member replaces the set and may delete the one being walked.
        const std::vector<int32_t> members = (*set)->members;
        for (int32_t m : members)
          if (m >= kFirstApplicationSubscriber) remove_member(set, m);
      };
      drop_apps(&s->set);
      for (auto e = s->by_id.begin(); e != s->by_id.end();) {
        drop_apps(&e->second);
        e = e->second ? std::next(e) : s->by_id.erase(e);
      }
      if (!node_has_subscribers(s)) {
        it = list.erase(it);
        destroy_subscription(s);
      } else {
        ++it;
      }
    }
  }
  while (!g_queue.empty()) retire(g_queue.begin());
}

// Asserts that no application is subscribed and nothing is queued, then clears the state all the
// same.
void check_event_state_empty() {
  bool applications = !g_queue.empty();
  for (const auto& list : g_subscriptions)
    for (const Subscription* s : list) {
      if (s->set && std::any_of(s->set->members.begin(), s->set->members.end(),
                                [](int32_t m) { return m >= kFirstApplicationSubscriber; }))
        applications = true;
      // Built-in handlers subscribe without a key item and so have no by-id entries; any entry
      // here belongs to an application.
      if (!s->by_id.empty() && s->type == kSubscribeById) applications = true;
    }
  TR_ASSERT(!applications);
  reset_event_state();
}

// Counts distinct sets, so one shared by several nodes or deliveries counts once.
int live_subscriber_set_count() { return static_cast<int>(g_live_sets.size()); }

void reset_app_events_state() {
  while (!g_queue.empty()) retire(g_queue.begin());
  for (auto& list : g_subscriptions) {
    for (Subscription* s : list) destroy_subscription(s);
    list.clear();
  }
  g_event_handlers.clear();
  g_handler_settled.clear();
  // The lists in g_direct are not cleared; advancing the count makes them out of date, so the
  // handlers they hold are not called.
  ++g_subscription_changes;
  g_key_item = -1;
  g_nesting = 0;
  g_flushing = false;
  // Deletes sets that still have an owner elsewhere. It must come after the queue and the
  // subscriptions have released theirs, or those releases would touch freed sets.
  for (SubscriberSet* s : g_live_sets) delete s;
  g_live_sets.clear();
}
TR_REGISTER_STATE_RESET(reset_app_events_state, kResetRankProgram)

}  // namespace tracery
