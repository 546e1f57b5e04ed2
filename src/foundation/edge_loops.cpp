/*
 * Traces of boundary segments are kept here as singly linked loops that are built open, closed
 * into a ring of end points, shown through an installed table of entity services, and cleared
 * again. A loop must be closed before its entities can be made, and hiding or clearing it queues
 * source entities whose redraw waits for a flush. The active loop list, the redraw queue, the
 * frame transforms and the suppression flag are shared by these steps, so freeing a loop also has
 * to unlink it from the active list. The callback lists at the end are independent of the loops
 * and keep their own dispatch position, which survives changes made by the callbacks they run.
 */
#include "foundation/edge_loops.h"

#include <cstring>
#include <new>

#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"

namespace tracery {

EdgeLoop* g_active_loop_list = nullptr;
int g_loop_entities_suppressed = 0;
Matrix4 g_loop_to_entity_frame = g_identity_matrix4;
Matrix4 g_loop_to_world = g_identity_matrix4;
Vector3 g_loop_entity_normal = {0.0, 0.0, 1.0};
RedrawNode* g_redraw_queue = nullptr;

namespace {

// Only the pointer is kept, so the installed table must outlive its use here. Each use checks both
// the table and the single service.
const LoopEntityServices* g_services = nullptr;

// Closing a loop: end points closer than this in plan coincide, and an arc whose sweep is
// smaller than this is a line.
constexpr double kLoopPointTolerance = 1e-10;
constexpr double kLoopSweepTolerance = 1e-10;

void free_redraw_queue(RedrawNode*& queue) {
  while (queue) {
    RedrawNode* next = queue->next;
    mem_free(queue);
    queue = next;
  }
}

// Takes the loop out of the active list so that the list never names a freed loop.
void forget_active(EdgeLoop* loop) {
  if (!loop) return;
  if (g_active_loop_list == loop) {
    g_active_loop_list = loop->next;
    return;
  }
  for (EdgeLoop* p = g_active_loop_list; p; p = p->next) {
    if (p->next == loop) {
      p->next = loop->next;
      return;
    }
  }
}

// Refreshes the shared frame globals before entities are made. A conversion that returns non-zero
// is replaced by the identity, or by plain Z for the normal, so later steps have usable values.
void setup_loop_transform() {
  if (user_to_extrusion_matrix4(g_loop_to_entity_frame, nullptr) != 0)
    g_loop_to_entity_frame = g_identity_matrix4;
  if (matrix4_between_frame_codes(kFrameUser, kFrameWorld, g_loop_to_world) != 0)
    g_loop_to_world = g_identity_matrix4;
  static const Vector3 kUserZ = {0.0, 0.0, 1.0};
  if (convert_between_frames(kUserZ, frame_by_code(kFrameUser), frame_by_code(kFrameWorld), 1,
                             g_loop_entity_normal) != 0)
    g_loop_entity_normal = kUserZ;
}

// Lines go through the world transform and arcs through the entity-frame transform, matching what
// the two makers expect. A segment of another kind, such as an unchecked arc, gets no entity.
void make_entity_for(BoundarySegment* s) {
  if (!g_services) return;
  if (s->kind == kSegmentLine) {
    if (!g_services->make_line) return;
    Point3 p1;
    Point3 p2;
    apply_affine_3x4(g_loop_to_world, s->start, p1);
    apply_affine_3x4(g_loop_to_world, s->end, p2);
    s->created = g_services->make_line(p1, p2, s->property);
  } else if (s->kind == kSegmentArc) {
    if (!g_services->make_arc) return;
    Point3 c;
    Point3 p1;
    Point3 p2;
    apply_affine_3x4(g_loop_to_entity_frame, s->centre, c);
    apply_affine_3x4(g_loop_to_entity_frame, s->start, p1);
    apply_affine_3x4(g_loop_to_entity_frame, s->end, p2);
    // The angles are measured on the transformed points, so they already include any rotation
    // between the frames.
    double a1 = angle_of(c, p1);
    double a2 = angle_of(c, p2);
    double sweep = s->sweep;
    // A mirroring transform reverses the direction of travel. A quarter arc from 0 to 90 degrees,
    // mirrored in the X axis, runs from 0 to -90 with a negative sweep; swapping the angles gives
    // -90 to 0, which is counter-clockwise as the maker requires.
    if (classify_2d_transform(g_loop_to_entity_frame, 4) & kTransformMirrors) sweep = -sweep;
    if (sweep < 0.0) {
      const double t = a1;
      a1 = a2;
      a2 = t;
    }
    s->created = g_services->make_arc(c, s->radius, a1, a2, g_loop_entity_normal, s->property);
  }
}

// One segment; repeat is set for a piece of the same existing entity as the segment before it,
// whose display that segment has already handled.
void segment_entity(int create, BoundarySegment* s, bool repeat) {
  if (create) {
    // An entity is made only while none is recorded, so calling this again for a shown segment
    // just highlights it. Pieces of an existing entity get no entity of their own; the existing
    // one is highlighted instead.
    if (s->created.isNull() && s->origin != kSegmentPieceOfEntity && !g_loop_entities_suppressed)
      make_entity_for(s);
    if (!g_services || !g_services->highlight) return;
    if (!s->created.isNull()) {
      g_services->highlight(s->created);
    } else if (s->origin == kSegmentPieceOfEntity && !repeat && !s->existing.isNull()) {
      g_services->highlight(s->existing);
    }
    return;
  }
  // Hiding erases only the display. The made entity and its id stay with the segment until
  // clear_edge_loop deletes them.
  if (g_services && g_services->erase_display) {
    if (!s->created.isNull()) {
      g_services->erase_display(s->created);
    } else if (s->origin == kSegmentPieceOfEntity && !repeat && !s->existing.isNull()) {
      g_services->erase_display(s->existing);
    }
  }
  queue_entity_redraw(s->source);
}

int delete_entity(ObjectId entity) {
  if (entity.isNull() || !g_services || !g_services->delete_entity) return 0;
  return g_services->delete_entity(entity) ? 1 : 0;
}

// clear_edge_loop and free; the result of the clear.
int free_loop(EdgeLoop* loop) {
  if (!loop) return 0;
  // Unlinking needs the loop's next pointer, so it has to happen before the memory is released.
  forget_active(loop);
  const int deleted = clear_edge_loop(loop);
  mem_free(loop);
  return deleted;
}

}  // namespace

const LoopEntityServices* set_loop_entity_services(const LoopEntityServices* services) {
  const LoopEntityServices* previous = g_services;
  g_services = services;
  return previous;
}

// ---- Loops -------------------------------------------------------------------------------

EdgeLoop* new_edge_loop() {
  auto* loop = new (alloc_zeroed(1, sizeof(EdgeLoop))) EdgeLoop{};
  loop->kind = kLoopOpen;
  return loop;
}

void free_edge_loop(EdgeLoop** loop) {
  if (!loop) return;
  // The result is dropped and nothing is flushed: redraws queued by the clear wait until
  // flush_redraw_queue(0) is called.
  free_loop(*loop);
  *loop = nullptr;
}

int clear_edge_loop(EdgeLoop* loop) {
  TR_ASSERT(loop != nullptr);
  if (!loop) return 0;
  int deleted = 0;
  if (!loop->loop_entity.isNull()) {
    deleted = delete_entity(loop->loop_entity);
    loop->loop_entity = kNullId;
  }
  // An open loop never shows its segments, so there is nothing to hide.
  if ((deleted || (loop->flags & kLoopEntitiesShown)) && loop->kind != kLoopOpen)
    make_loop_entities(0, loop);
  // The hiding above walks the segments, so they are detached only now. Emptying the head first
  // keeps the loop from naming segments that are being freed.
  BoundarySegment* s = loop->first;
  loop->first = nullptr;
  while (s) {
    BoundarySegment* next = s->next;
    // While entities are suppressed, the segment is freed but its made entity is left in the
    // drawing.
    if (!s->created.isNull() && !g_loop_entities_suppressed) {
      if (delete_entity(s->created)) deleted = 1;
      s->created = kNullId;
      queue_entity_redraw(s->source);
    }
    free_boundary_segment(s);
    s = next;
  }
  // Cleared here as well, because make_loop_entities returns before touching the flag when
  // entities are suppressed.
  loop->flags &= static_cast<std::uint16_t>(~kLoopEntitiesShown);
  return deleted;
}

// A closed loop is accepted too and is closed again from the segments' current start points.
void close_edge_loop(EdgeLoop* loop) {
  TR_ASSERT(loop != nullptr);
  if (!loop) return;
  TR_ASSERT(loop->kind == kLoopOpen || loop->kind == kLoopClosed);
  if (loop->kind != kLoopOpen && loop->kind != kLoopClosed) return;
  constexpr double kPointTolerance2 = kLoopPointTolerance * kLoopPointTolerance;
  BoundarySegment* s = loop->first;
  while (s) {
    free_segment_attachments(s);
    // The last segment wraps round to whatever is first at that moment, even if earlier first
    // segments were removed. A loop of one segment follows itself, so its end becomes its start
    // and it is removed, leaving a closed loop without segments.
    const BoundarySegment* following = s->next ? s->next : loop->first;
    s->end = following->start;
    if (dist2d_squared(s->start, s->end) <= kPointTolerance2) {
      // The removal frees s and returns its successor, so the loop continues without the normal
      // advance.
      s = loop_remove_segment(loop, s);
      continue;
    }
    if (s->kind == kSegmentArcUnchecked) s->kind = kSegmentArc;
    if (s->kind == kSegmentArc) {
      const double bulge =
          bulge_from_radius(s->start, s->end, s->radius, s->centre, s->sweep > 0.0 ? 1 : 0);
      // The bulge is the tangent of a quarter of the sweep, hence the factor 4: a bulge of 1 gives
      // atan 45 degrees and a sweep of 180 degrees. It is taken after the end point was moved, so
      // it fits the new chord.
      s->sweep = 4.0 * math_atan(bulge);
      if (math_fabs(s->sweep) < kLoopSweepTolerance) {
        s->kind = kSegmentLine;
        s->sweep = 0.0;
      }
    }
    s->created = kNullId;
    compute_boundary_segment(s);
    s = s->next;
  }
  loop->kind = kLoopClosed;
}

void make_all_loop_entities(int create, EdgeLoop* list) {
  if (create) {
    TR_ASSERT(g_active_loop_list == nullptr);
    if (g_active_loop_list) return;  // the shown loops would be lost track of
    g_active_loop_list = list;
  } else {
    TR_ASSERT(g_active_loop_list == list);
    if (g_active_loop_list != list) return;
  }
  for (EdgeLoop* loop = list; loop; loop = loop->next) make_loop_entities(create, loop);
  // A create leaves the queue alone. On removal the flush runs while the list is still active, but
  // loops hidden just before have lost their shown flag and are not highlighted again.
  flush_redraw_queue(create);
  if (!create) g_active_loop_list = nullptr;
}

int make_loop_entities(int create, EdgeLoop* loop) {
  if (!loop || g_loop_entities_suppressed) return 0;
  TR_ASSERT(loop->kind != kLoopOpen);
  if (loop->kind == kLoopOpen) return 0;
  // Only making entities reads the transforms; hiding works from ids alone.
  if (create) setup_loop_transform();
  const BoundarySegment* previous = nullptr;
  for (BoundarySegment* s = loop->first; s; s = s->next) {
    // Only neighbours are compared. Pieces of entities E, E, F handle E once and F once, while the
    // order E, F, E handles E twice.
    const bool repeat = previous && s->origin == kSegmentPieceOfEntity &&
                        previous->origin == kSegmentPieceOfEntity && s->existing == previous->existing;
    segment_entity(create, s, repeat);
    previous = s;
  }
  if (create) {
    loop->flags |= kLoopEntitiesShown;
  } else {
    loop->flags &= static_cast<std::uint16_t>(~kLoopEntitiesShown);
  }
  return 1;
}

void make_segment_entity(int create, BoundarySegment* segment) {
  TR_ASSERT(segment != nullptr);
  // The frame transforms are not refreshed here, so an entity made this way uses those left by the
  // last make_loop_entities call that created entities.
  if (segment) segment_entity(create, segment, false);
}

RedrawNode* queue_entity_redraw(ObjectId entity) {
  if (entity.isNull()) return nullptr;
  // Walking by link finds both a duplicate and the end of the list, so an entity is queued once
  // and redraws run in the order of first request.
  RedrawNode** tail = &g_redraw_queue;
  for (; *tail; tail = &(*tail)->next)
    if ((*tail)->entity == entity) return *tail;
  auto* node = new (alloc_checked(sizeof(RedrawNode))) RedrawNode{nullptr, entity};
  *tail = node;
  return node;
}

void flush_redraw_queue(int flag) {
  if (flag) return;
  // Detached first: a redraw that queues again goes to the next flush.
  RedrawNode* queue = g_redraw_queue;
  g_redraw_queue = nullptr;
  RecreateNode* recreate = nullptr;
  RecreateNode** tail = &recreate;
  // Segments are only collected during this pass and highlighted after the last redraw, so that
  // redrawing a later entity cannot draw over a fresh highlight.
  for (RedrawNode* r = queue; r; r = r->next) {
    if (g_services && g_services->redraw) g_services->redraw(r->entity);
    bool out_of_memory = false;
    for (EdgeLoop* loop = g_active_loop_list; loop && !out_of_memory; loop = loop->next) {
      if (!(loop->flags & kLoopEntitiesShown) || (loop->flags & kLoopNoRecreate)) continue;
      for (BoundarySegment* s = loop->first; s; s = s->next) {
        if (!(s->source == r->entity)) continue;
        auto* node = static_cast<RecreateNode*>(mem_alloc(sizeof(RecreateNode)));
        if (!node) {
          // Running out of memory costs only highlights: collecting stops for this entity, while
          // the remaining redraws still run.
          out_of_memory = true;
          break;
        }
        *tail = new (node) RecreateNode{nullptr, s};
        tail = &node->next;
      }
    }
  }
  free_redraw_queue(queue);
  while (recreate) {
    RecreateNode* next = recreate->next;
    segment_entity(1, recreate->segment, false);
    mem_free(recreate);
    recreate = next;
  }
}

// ---- Segment lists -----------------------------------------------------------------------

void loop_set_first_segment(EdgeLoop* loop, BoundarySegment* segment) {
  TR_ASSERT(loop != nullptr);
  // The previous chain is neither freed nor joined on; the caller must already hold it or have
  // released it.
  if (loop) loop->first = segment;
}

void loop_push_segment(EdgeLoop* loop, BoundarySegment* segment) {
  TR_ASSERT(loop != nullptr && segment != nullptr);
  if (!loop || !segment) return;
  segment->next = loop->first;
  loop->first = segment;
}

void loop_append_segment(EdgeLoop* loop, BoundarySegment* segment) {
  TR_ASSERT(loop != nullptr && segment != nullptr);
  if (!loop || !segment) return;
  loop_append_at(loop_end_link(loop), segment);
}

BoundarySegment** loop_end_link(EdgeLoop* loop) {
  TR_ASSERT(loop != nullptr);
  if (!loop) return nullptr;
  // For an empty loop the link is the head field itself, so an append through it needs no special
  // case.
  BoundarySegment** tail = &loop->first;
  while (*tail) tail = &(*tail)->next;
  return tail;
}

BoundarySegment** loop_append_at(BoundarySegment** end, BoundarySegment* segment) {
  TR_ASSERT(end != nullptr && *end == nullptr && segment != nullptr);
  if (!end || !segment) return end;
  segment->next = nullptr;
  *end = segment;
  return &segment->next;
}

BoundarySegment* loop_detach_last_segment(EdgeLoop* loop, BoundarySegment** detached) {
  if (detached) *detached = nullptr;
  TR_ASSERT(loop != nullptr && loop->first != nullptr);
  if (!loop || !loop->first) return nullptr;
  // Holding the link rather than the segment covers a loop of one: the link is then the head,
  // which becomes null, and the returned previous segment is null too.
  BoundarySegment** link = &loop->first;
  BoundarySegment* previous = nullptr;
  while ((*link)->next) {
    previous = *link;
    link = &(*link)->next;
  }
  BoundarySegment* last = *link;
  *link = nullptr;
  if (detached) {
    *detached = last;
  } else {
    free_boundary_segment(last);
  }
  return previous;
}

BoundarySegment* loop_remove_segment(EdgeLoop* loop, BoundarySegment* segment) {
  TR_ASSERT(loop != nullptr && segment != nullptr);
  if (!loop || !segment) return nullptr;
  for (BoundarySegment** link = &loop->first; *link; link = &(*link)->next) {
    if (*link != segment) continue;
    BoundarySegment* next = segment->next;
    *link = next;
    free_boundary_segment(segment);
    return next;
  }
  TR_ASSERT(!"segment in the loop");
  return nullptr;
}

void loop_move_segments(EdgeLoop* from, EdgeLoop* to) {
  TR_ASSERT(from != nullptr && to != nullptr);
  // Moving a loop onto itself would tie its last segment to its first and then drop the head,
  // losing the whole chain.
  if (!from || !to || from == to) return;
  BoundarySegment** tail = &to->first;
  while (*tail) tail = &(*tail)->next;
  *tail = from->first;
  // Only the segments and the kind move; flags and the loop entity stay with the source. The
  // target takes the kind even when the source has no segments.
  to->kind = from->kind;
  from->first = nullptr;
  from->kind = kLoopOpen;
}

BoundarySegment* loop_last_segment(const EdgeLoop* loop) {
  if (!loop || !loop->first) return nullptr;
  BoundarySegment* s = loop->first;
  while (s->next) s = s->next;
  return s;
}

void loop_drop_first_segments(EdgeLoop* loop, int n) {
  TR_ASSERT(loop != nullptr);
  if (!loop) return;
  TR_ASSERT(loop->kind == kLoopOpen);
  if (loop->kind != kLoopOpen) return;
  // A count beyond the length just empties the loop, and zero or a negative count frees nothing.
  while (n-- > 0 && loop->first) {
    BoundarySegment* s = loop->first;
    loop->first = s->next;
    free_boundary_segment(s);
  }
}

int loop_segment_count(const EdgeLoop* loop) {
  int n = 0;
  if (loop)
    for (const BoundarySegment* s = loop->first; s; s = s->next) ++n;
  return n;
}

// ---- Loop lists --------------------------------------------------------------------------

void loop_list_push(EdgeLoop** list, EdgeLoop* loop) {
  TR_ASSERT(list != nullptr && loop != nullptr);
  if (!list || !loop) return;
  loop->next = *list;
  *list = loop;
}

EdgeLoop* loop_list_push_new(EdgeLoop** list) {
  TR_ASSERT(list != nullptr);
  if (!list) return nullptr;
  EdgeLoop* loop = new_edge_loop();
  loop_list_push(list, loop);
  return loop;
}

EdgeLoop* loop_list_pop(EdgeLoop** list) {
  if (!list || !*list) return nullptr;
  EdgeLoop* loop = *list;
  *list = loop->next;
  // The active head must move on before next is cleared. Otherwise forget_active would later copy
  // that null and the remaining shown loops would be lost from the active list.
  if (g_active_loop_list == loop) g_active_loop_list = loop->next;
  loop->next = nullptr;
  return loop;
}

void free_loop_list(EdgeLoop** list) {
  if (!list) return;
  bool deleted = false;
  while (*list) {
    // The loop is popped before it is freed, so neither the list nor a flush that follows can
    // reach it.
    if (free_loop(loop_list_pop(list))) deleted = true;
    if (deleted) flush_redraw_queue(0);
  }
}

void free_loops_with_flags(EdgeLoop** list, std::uint16_t mask) {
  if (!list) return;
  bool deleted = false;
  EdgeLoop** link = list;
  // The link advances only past loops that are kept; after a removal it already refers to the
  // successor.
  while (*link) {
    EdgeLoop* loop = *link;
    if (!(loop->flags & mask)) {
      link = &loop->next;
      continue;
    }
    *link = loop->next;
    if (g_active_loop_list == loop) g_active_loop_list = loop->next;
    loop->next = nullptr;
    if (free_loop(loop)) deleted = true;
  }
  if (deleted) flush_redraw_queue(0);
}

int loop_list_has_created_entity(const EdgeLoop* list, ObjectId entity) {
  // Segments without a made entity hold a null id, so a null query would match them.
  if (entity.isNull()) return 0;
  for (const EdgeLoop* loop = list; loop; loop = loop->next)
    for (const BoundarySegment* s = loop->first; s; s = s->next)
      if (s->created == entity) return 1;
  return 0;
}

void set_active_loop_list(EdgeLoop* list) { g_active_loop_list = list; }

// ---- Callback lists ----------------------------------------------------------------------

namespace {

bool list_is_valid(const CallbackList* list) {
  TR_ASSERT(list != nullptr);
  if (!list) return false;
  TR_ASSERT(list->signature == kCallbackListSignature);
  if (list->signature != kCallbackListSignature) return false;
  TR_ASSERT(list->pairs != nullptr);
  return list->pairs != nullptr;
}

void destroy_list(CallbackList* list) {
  // The signature is cleared first, so the list no longer passes list_is_valid while it is being
  // taken apart.
  list->signature = 0;
  mem_free(list->pairs);
  list->pairs = nullptr;
  mem_free(list);
}

}  // namespace

CallbackList* callback_list_create() {
  auto* list = new (alloc_checked(sizeof(CallbackList))) CallbackList{};
  // Room for one pair is allocated at once, because list_is_valid rejects a list whose pairs
  // pointer is null, even an empty one.
  list->pairs = static_cast<CallbackPair*>(alloc_checked(sizeof(CallbackPair)));
  list->signature = kCallbackListSignature;
  return list;
}

void callback_list_release(CallbackList* list) {
  if (!list_is_valid(list)) return;
  // A running dispatch still uses the list after its callback returns, so the release is only
  // noted and the outermost dispatch frees it.
  if (list->depth > 0) {
    list->release_pending = 1;
    return;
  }
  destroy_list(list);
}

int callback_list_find(const CallbackList* list, ListCallback callback, void* user_data) {
  if (!list_is_valid(list)) return -1;
  for (int i = list->count - 1; i >= 0; --i)
    if (list->pairs[i].callback == callback && list->pairs[i].user_data == user_data) return i;
  return -1;
}

int callback_list_add(CallbackList* list, ListCallback callback, void* user_data) {
  if (!list_is_valid(list)) return -1;
  if (callback_list_find(list, callback, user_data) >= 0) return -1;
  TR_ASSERT(list->count < kCallbackListMax);
  if (list->count >= kCallbackListMax) return -1;
  const size_t count = list->count + 1u;
  // The first pair always fits: the block starts with room for one and is never shrunk below that.
  if (count > 1) {
    void* block = mem_realloc(list->pairs, count * sizeof(CallbackPair));
    if (!block) fatal_out_of_memory(count * sizeof(CallbackPair));
    list->pairs = static_cast<CallbackPair*>(block);
  }
  list->pairs[count - 1] = CallbackPair{callback, user_data};
  list->count = static_cast<std::uint16_t>(count);
  return 0;
}

int callback_list_remove(CallbackList* list, ListCallback callback, void* user_data) {
  // The wind-up mark 0xFFFF is a state and not an index, so the adjustment below must leave it
  // alone.
  const int index = callback_list_find(list, callback, user_data);
  if (index < 0) return -1;
  // A pair before the position has been called; the position follows the pairs that move down.
  if (list->position != kCallbackDispatchWindingUp && index < list->position) --list->position;
  // With position 2 and index 0, the position drops to 1, where the pair from index 2 now lands,
  // so no pair is skipped. Of four pairs, removing index 1 moves two down.
  std::memmove(list->pairs + index, list->pairs + index + 1,
               sizeof(CallbackPair) * (list->count - index - 1));
  --list->count;
  // Removing the last pair keeps its block, so the pairs pointer stays non-null and the list stays
  // valid.
  if (list->count > 0) {
    // Shrinking cannot really fail; the larger block simply stays when it does.
    void* block = mem_realloc(list->pairs, list->count * sizeof(CallbackPair));
    if (block) list->pairs = static_cast<CallbackPair*>(block);
  }
  return 0;
}

void callback_list_dispatch(CallbackList* list) {
  if (!list_is_valid(list)) return;
  if (list->position == kCallbackDispatchWindingUp) return;
  TR_ASSERT(list->position <= list->count);
  if (list->position > list->count) list->position = list->count;
  ++list->depth;
  while (list->position < list->count && !list->release_pending) {
    // The pair is copied because its callback may add or remove pairs and so move the array. The
    // position advances before the call, so a callback that removes itself, or starts a nested
    // dispatch, sees its own pair as already called.
    const CallbackPair pair = list->pairs[list->position];
    ++list->position;
    if (pair.callback) pair.callback(pair.user_data);
    TR_ASSERT(list->signature == kCallbackListSignature);
    if (list->signature != kCallbackListSignature) return;
  }
  TR_ASSERT(list->release_pending || list->position == kCallbackDispatchWindingUp ||
            list->position == list->count);
  // With pairs A, B and C where A dispatches again, the inner run calls B and C, sets the mark and
  // lowers the depth from 2 to 1. Back in the outer run 0xFFFF is not below the count of 3, so it
  // ends as well and resets the position to 0.
  list->position = kCallbackDispatchWindingUp;
  if (--list->depth > 0) return;  // a nested dispatch: the outer one sees the wind-up and ends
  list->position = 0;
  if (list->release_pending) destroy_list(list);
}

int callback_list_in_dispatch(const CallbackList* list) {
  if (!list_is_valid(list)) return 0;
  // This turns 0 once a nested dispatch has wound up, even though the outer callback may still be
  // running.
  return list->depth > 0 && list->position != kCallbackDispatchWindingUp && !list->release_pending;
}

void reset_edge_loops_state() {
  // The queue is passed by reference, so the global itself ends as null. The loops of the active
  // list are only forgotten, not freed.
  free_redraw_queue(g_redraw_queue);
  g_active_loop_list = nullptr;
  g_loop_entities_suppressed = 0;
  g_loop_to_entity_frame = g_identity_matrix4;
  g_loop_to_world = g_identity_matrix4;
  g_loop_entity_normal = Vector3{0.0, 0.0, 1.0};
  g_services = nullptr;
}
TR_REGISTER_STATE_RESET(reset_edge_loops_state, kResetRankFoundation)

}  // namespace tracery
