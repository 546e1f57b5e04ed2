#pragma once
// Edge loops and callback lists.
//
// An edge loop holds the boundary segments that boundary detection and hatching trace: it is
// built open, closed when its segments meet, and can be shown to the user as temporary line and
// arc entities that are made, highlighted and removed again. Entities whose display the loops
// disturb are redrawn afterwards through a redraw queue, and the segments of the loops still
// shown over them are highlighted again.
//
// A callback list holds (callback, user data) pairs that are called in order; it stays
// consistent when a callback adds, removes, releases or dispatches while a dispatch runs.
#include <cstdint>

#include "foundation/boundary_segment.h"
#include "foundation/tracer_kit.h"
#include "platform/object_id.h"

namespace tracery {

// ---- Edge loops --------------------------------------------------------------------------

inline constexpr std::int16_t kLoopEmpty = 0;
inline constexpr std::int16_t kLoopOpen = 1;    // being built
inline constexpr std::int16_t kLoopClosed = 2;

inline constexpr std::uint16_t kLoopEntitiesShown = 0x1;  // the segment entities exist
inline constexpr std::uint16_t kLoopNoRecreate = 0x4;     // excluded from re-creation

struct EdgeLoop {
  EdgeLoop* next;            // loops form singly linked lists
  BoundarySegment* first;
  std::uint16_t flags;
  std::uint16_t reserved[2];
  ObjectId loop_entity;      // an entity made for the whole loop, or null
  std::int16_t kind;         // kLoopEmpty, kLoopOpen, kLoopClosed
};

// What the loops need of the drawing and the display to show their segments. Points and the
// arc centre are in the entity frame of the normal (lines in world coordinates, whose normal is
// world Z); angles counter-clockwise about the normal. Installed by the current-entity and
// display modules; while a service is missing its step is skipped (a missing maker makes no
// entity).
struct LoopEntityServices {
  ObjectId (*make_line)(const Point3& start, const Point3& end, std::uint16_t property);
  ObjectId (*make_arc)(const Point3& centre, double radius, double start_angle, double end_angle,
                       const Vector3& normal, std::uint16_t property);
  void (*highlight)(ObjectId entity);
  void (*erase_display)(ObjectId entity);
  void (*redraw)(ObjectId entity);
  // Deletes the entity from the drawing keeping what it shows; 1 when it was deleted.
  int (*delete_entity)(ObjectId entity);
};
// The previous services; null installs none.
const LoopEntityServices* set_loop_entity_services(const LoopEntityServices* services);

// Process-wide state.
extern EdgeLoop* g_active_loop_list;          // the loops whose entities are shown
extern int g_loop_entities_suppressed;        // non-zero: no entities are made or deleted
// The transform from the user frame (in which segments are traced) to the entity frame of the
// user Z axis, and to world; set up when loop entities are made.
extern Matrix4 g_loop_to_entity_frame;
extern Matrix4 g_loop_to_world;
extern Vector3 g_loop_entity_normal;

// A new empty loop of kind kLoopOpen (exhaustion is fatal).
EdgeLoop* new_edge_loop();
// clear_edge_loop, then frees the loop and sets the reference to null.
void free_edge_loop(EdgeLoop** loop);
// Deletes the loop's entities and frees its segments; 1 when an entity was deleted.
int clear_edge_loop(EdgeLoop* loop);
// Closes an open loop: each segment ends where the next one starts (the last where the first
// starts), segments that shrink to a point are removed, arcs get their sweep and centre
// recomputed and arcs that lost their sweep become lines.
void close_edge_loop(EdgeLoop* loop);

// Makes (create non-zero) or removes the entities of every loop of the list. Making requires that
// no list is active and makes this one active; removing requires it to be the active one and
// clears it.
void make_all_loop_entities(int create, EdgeLoop* list);
// 0 when nothing was done (null loop, creation suppressed, loop still open), else 1.
int make_loop_entities(int create, EdgeLoop* loop);
// Makes (lines and checked arcs that are no piece of an existing entity and have none yet) and
// highlights, or hides, the entity of one segment; hiding queues its source for redraw.
void make_segment_entity(int create, BoundarySegment* segment);

struct RedrawNode {
  RedrawNode* next;
  ObjectId entity;
};
struct RecreateNode {
  RecreateNode* next;
  BoundarySegment* segment;
};
extern RedrawNode* g_redraw_queue;

// The queue node of the entity, existing or new; null for a null id.
RedrawNode* queue_entity_redraw(ObjectId entity);
// With flag 0: redraws every queued entity, highlights again the shown segments of the active
// loops traced from it (loops without kLoopNoRecreate), and empties the queue. Nothing when the
// flag is set.
void flush_redraw_queue(int flag);

// Segment lists of a loop.
void loop_set_first_segment(EdgeLoop* loop, BoundarySegment* segment);
void loop_push_segment(EdgeLoop* loop, BoundarySegment* segment);
void loop_append_segment(EdgeLoop* loop, BoundarySegment* segment);
// For a run of appends: the link past the loop's last segment, and an append through it that
// returns the link past the new segment (each append a store, not a walk of the loop). The
// link stays valid while nothing else changes the loop.
BoundarySegment** loop_end_link(EdgeLoop* loop);
BoundarySegment** loop_append_at(BoundarySegment** end, BoundarySegment* segment);
// Takes the last segment off into *detached (freed when detached is null); returns the new last
// segment, null when none is left.
BoundarySegment* loop_detach_last_segment(EdgeLoop* loop, BoundarySegment** detached);
// Unlinks and frees the segment; returns the one that followed it. Null, with nothing changed,
// when the segment is not in the loop.
BoundarySegment* loop_remove_segment(EdgeLoop* loop, BoundarySegment* segment);
// Moves every segment (after the target's own) and the kind to the target.
void loop_move_segments(EdgeLoop* from, EdgeLoop* to);
BoundarySegment* loop_last_segment(const EdgeLoop* loop);
// Frees the first n segments of an open loop (another kind is reported and left alone).
void loop_drop_first_segments(EdgeLoop* loop, int n);
int loop_segment_count(const EdgeLoop* loop);

// Loop lists (a head variable pointing at the first loop).
void loop_list_push(EdgeLoop** list, EdgeLoop* loop);
EdgeLoop* loop_list_push_new(EdgeLoop** list);
// Unlinks the first loop without freeing it; null for an empty list.
EdgeLoop* loop_list_pop(EdgeLoop** list);
// Frees every loop; once a loop deleted an entity the redraw queue is flushed after it and after
// each later loop.
void free_loop_list(EdgeLoop** list);
// Frees the loops whose flags share a bit with the mask; flushes once when anything was deleted.
void free_loops_with_flags(EdgeLoop** list, std::uint16_t mask);
// 1 when the entity was made for a segment of a loop of the list.
int loop_list_has_created_entity(const EdgeLoop* list, ObjectId entity);
void set_active_loop_list(EdgeLoop* list);

// ---- Callback lists ----------------------------------------------------------------------

using ListCallback = void (*)(void* user_data);

struct CallbackPair {
  ListCallback callback;
  void* user_data;
};

inline constexpr std::uint16_t kCallbackListSignature = 12345;
inline constexpr std::uint16_t kCallbackDispatchWindingUp = 0xFFFF;
// Most pairs a list holds, so that the dispatch position never reaches the wind-up mark.
inline constexpr int kCallbackListMax = 0xFFFE;

struct CallbackList {
  std::uint16_t signature;     // kCallbackListSignature while valid, 0 after release
  std::uint16_t count;
  std::uint16_t position;      // 0 idle, the next pair to call, 0xFFFF while a nested one ends
  std::uint8_t release_pending;
  std::uint16_t depth;         // dispatches running on the list
  CallbackPair* pairs;
};

CallbackList* callback_list_create();
// Frees the list, or during a dispatch marks it to be freed when the outermost dispatch ends.
void callback_list_release(CallbackList* list);
// 0, or -1 when the pair is already present (or the list is full or invalid).
int callback_list_add(CallbackList* list, ListCallback callback, void* user_data);
// 0, or -1 when the pair is not in the list.
int callback_list_remove(CallbackList* list, ListCallback callback, void* user_data);
// Calls every pair in order, including pairs added meanwhile; a pair removed before its turn is
// not called. A dispatch from inside a callback runs the remaining pairs and ends the outer one.
void callback_list_dispatch(CallbackList* list);
// 1 while a dispatch runs its callbacks and no release is pending.
int callback_list_in_dispatch(const CallbackList* list);
// The index of the pair, searched from the end; -1 when absent.
int callback_list_find(const CallbackList* list, ListCallback callback, void* user_data);

// Frees the queues, forgets the active list and the services.
void reset_edge_loops_state();

}  // namespace tracery
