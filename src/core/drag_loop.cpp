#include "core/drag_loop.h"

#include <deque>

#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_display_state.h"
#include "foundation/input_services.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "drawing/header_globals.h"
#include "platform/state_reset.h"

namespace tracery {

DragDisplayHooks g_drag_display_hooks;
int g_drag_interrupt_interval = 100;
DragInputPoll g_drag_input_poll = nullptr;
DragCursor g_drag_cursor;
int g_drag_suspension_depth = 0;

namespace {

// The context stack; the bottom entry is the context outside every suspension.
std::deque<DragContext> g_contexts(1);  // a deque: contexts stay where they are while others are pushed
// Set at a resume: the next pass draws the preview completely.
bool g_redraw_after_resume = false;
// A preview is on the screen (erasing it twice would draw it again in complement mode).
bool g_preview_drawn = false;
// The drawing under way stopped for newer input; the vectors counted at its last look.
bool g_preview_interrupted = false;
long g_vectors_at_last_look = 0;
// Move mode: the cursor of the last complete drawing, and whether the shown preview may be
// shifted from it.
Point3 g_drawn_cursor{};
bool g_shift_valid = false;

int input_waiting() {
  if (g_drag_input_poll) return g_drag_input_poll();
  if (queued_event_count() > 0) return 1;
  EventPump pump = event_pump();
  return pump && pump() > 0 && queued_event_count() > 0 ? 1 : 0;
}

void erase_preview() {
  if (g_preview_drawn && g_drag_display_hooks.erase) g_drag_display_hooks.erase();
  g_preview_drawn = false;
  g_shift_valid = false;
}

void draw_preview(DragContext* c) {
  g_preview_interrupted = false;
  g_vectors_at_last_look = 0;
  const int16_t saved = g_drag_state;
  // With an entity list the display runs the draw callback before each entity.
  if (!c->preview && c->draw && !c->entity_list) {
    g_drag_state = 2;
    c->draw(&g_drag_cursor);
    g_drag_state = saved;
  }
  if (c->preview) c->preview(&g_drag_cursor);
  else if (g_drag_display_hooks.draw) g_drag_display_hooks.draw(c, &g_drag_cursor);
  g_preview_drawn = true;
}

// Calls the point callback; while dragging the state is 2 during the call.
int call_point(DragContext* c) {
  if (g_drag_state != 0) g_drag_state = 2;
  const int rc = c->point(&g_drag_cursor);
  if (g_drag_state == 2) g_drag_state = 1;
  return rc;
}

}  // namespace

DragContext* g_drag_context = &g_contexts.front();

void begin_drag() {
  TR_ASSERT(g_drag_state == 0);
  if (g_drag_mode == 0) return;
  if (g_drag_display_hooks.can_drag && !g_drag_display_hooks.can_drag()) return;
  g_drag_state = 1;
  if (g_drag_display_hooks.open) g_drag_display_hooks.open();
}

void end_drag() {
  if (g_drag_state == 0) return;
  erase_preview();
  if (g_drag_display_hooks.close) g_drag_display_hooks.close();
  g_drag_state = 0;
}

int run_drag_loop(int flags, DragPointCallback point, void* entity_list, DragDrawCallback draw,
                  DragPreviewCallback preview) {
  TR_ASSERT(g_drag_state == 0);
  if (!point) {
    TR_ASSERT(point != nullptr);
    return -4;
  }
  DragContext* c = g_drag_context;
  c->point = point;
  c->entity_list = entity_list;
  c->draw = draw;
  c->preview = (flags & kDragOwnPreview) ? preview : nullptr;
  c->commit_in_drag = (flags & kDragCommitInDrag) ? 1 : 0;
  c->move_mode = (flags & kDragMoveMode) ? 1 : 0;
  g_drag_cursor.point = {kDragSentinel, kDragSentinel, g_current_coordsys ? g_current_coordsys->elevation : 0.0};
  int rc = (g_drag_mode == 2 || (flags & kDragAtOnce)) ? kDragStart : point(&g_drag_cursor);
  if (rc == kDragStart) {
    begin_drag();
    if (g_drag_state != 0) rc = kDragNothingNew;
    else
      while (rc == kDragStart) rc = point(&g_drag_cursor);
  }
  bool first = true;
  g_redraw_after_resume = false;
  g_shift_valid = false;
  while (g_drag_state != 0) {
    if (rc == kDragNothingNew) {
      rc = call_point(c);
      if (rc == kDragNothingNew && (first || g_redraw_after_resume)) rc = kDragMoved;
    }
    if (g_drag_state == 0) break;  // the callback ended the drag itself
    if (rc == kDragMoved) {
      g_drag_state = 1;
      int shift = 0;
      if (c->move_mode && g_shift_valid && g_preview_drawn && g_drag_display_hooks.shift) {
        g_preview_interrupted = false;
        g_vectors_at_last_look = 0;
        shift = g_drag_display_hooks.shift(g_drawn_cursor, g_drag_cursor.point, drag_preview_should_stop);
      }
      if (shift < 0) {
        // Cut short for newer input: the part-drawn preview is drawn anew at the next position.
        g_shift_valid = false;
      } else if (shift == 0) {
        erase_preview();
        draw_preview(c);
        g_drawn_cursor = g_drag_cursor.point;
        g_shift_valid = !g_preview_interrupted;
      }
      first = false;
      // A part-drawn preview is drawn anew at the next pass even when no newer position comes.
      g_redraw_after_resume = shift < 0;
      rc = kDragNothingNew;
      continue;
    }
    if (rc == kDragNothingNew) continue;
    if (rc == kDragStart) {
      rc = kDragNothingNew;
      continue;
    }
    end_drag();
  }
  return rc == kDragNothingNew ? 0 : rc;
}

int run_drag_loop_with_flag8(int flags, DragPointCallback point, void* entity_list, DragDrawCallback draw,
                             DragPreviewCallback preview) {
  return run_drag_loop(flags | kDragCommitInDrag, point, entity_list, draw, preview);
}

int drag_preview_should_stop(long vectors) {
  if (g_drag_interrupt_interval <= 0 || vectors - g_vectors_at_last_look < g_drag_interrupt_interval) return 0;
  g_vectors_at_last_look = vectors;
  if (!input_waiting()) return 0;
  g_preview_interrupted = true;
  return 1;
}

namespace {

// The point asked by drag_point_answer (one at a time: a nested call keeps the outer one's).
struct PointDrag {
  InputRequest* request = nullptr;
  Point3* point = nullptr;
  int from_base = 0;
  DragPointPreview preview = nullptr;
  Point3 at{};
  bool seen = false;
};
PointDrag g_point_drag;

int point_drag_read(DragCursor* cursor) {
  PointDrag& d = g_point_drag;
  InputRequest r = *d.request;
  Point3 p{};
  const int rc = d.from_base ? get_point_from_base(&r, &p) : get_point(&r, &p);
  const bool motion = rc == kInputValue && g_drag_state != 0 && answer_was_motion();
  // An answer that is no motion ends the drag here: to the loop a value alone means "moved".
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  if (motion && d.seen && p.x == d.at.x && p.y == d.at.y && p.z == d.at.z) return kDragNothingNew;
  d.at = p;
  d.seen = true;
  if (cursor) cursor->point = p;
  if (!motion) *d.point = p;
  return kInputValue;
}

void point_drag_draw(DragCursor*) {
  if (g_point_drag.seen && g_point_drag.preview) g_point_drag.preview(g_point_drag.at);
}

}  // namespace

int drag_point_answer(InputRequest* request, Point3* point, int from_base, DragPointPreview preview) {
  const PointDrag outer = g_point_drag;
  g_point_drag = PointDrag{request, point, from_base, preview, {}, false};
  const int saved_motion = g_motion_answers;
  g_motion_answers = 1;
  const int rc = run_drag_loop(kDragOwnPreview, point_drag_read, nullptr, nullptr, point_drag_draw);
  g_motion_answers = saved_motion;
  g_point_drag = outer;
  return rc;
}

void suspend_drag() {
  ++g_drag_suspension_depth;
  DragContext copy = *g_drag_context;
  if (g_drag_state != 0) {
    erase_preview();
    g_drag_context->suspended = 2;
    g_drag_state = 0;
  }
  g_drag_context->saved_move_mode = g_drag_context->move_mode;
  copy.suspended = 0;
  g_contexts.push_back(copy);
  g_drag_context = &g_contexts.back();
}

void resume_drag() {
  TR_ASSERT(g_drag_state == 0);
  TR_ASSERT(g_contexts.size() > 1);
  if (g_contexts.size() <= 1) return;
  g_contexts.pop_back();
  g_drag_context = &g_contexts.back();
  g_drag_context->move_mode = g_drag_context->saved_move_mode;
  --g_drag_suspension_depth;
  if (g_drag_context->suspended == 2) {
    g_drag_context->suspended = 0;
    if (g_drag_display_hooks.open) g_drag_display_hooks.open();
    g_drag_state = 2;
    g_redraw_after_resume = true;
  }
}

void reset_drag_loop_state() {
  g_contexts.assign(1, DragContext{});
  g_drag_context = &g_contexts.front();
  g_drag_display_hooks = DragDisplayHooks{};
  g_drag_cursor = DragCursor{};
  g_drag_suspension_depth = 0;
  g_redraw_after_resume = false;
  g_preview_drawn = false;
  g_preview_interrupted = false;
  g_vectors_at_last_look = 0;
  g_drawn_cursor = Point3{};
  g_shift_valid = false;
  g_drag_interrupt_interval = 100;
  g_drag_input_poll = nullptr;
}
TR_REGISTER_STATE_RESET(reset_drag_loop_state, kResetRankProgram);

}  // namespace tracery
