#pragma once
// The drag loop: while a command waits for a point, the point callback gets every new cursor
// position and the preview of what is being built follows it. The loop calls the callback, draws
// the preview after each pointer motion and erases it when the callback returns an answer.
// Prompts and nested commands shown from inside the callback suspend the drag and resume it
// afterwards; suspend_drag and resume_drag pair, nesting through a stack of contexts.
//
// The preview reaches the screen through g_drag_display_hooks (temporary display lists per
// viewport, erasing by replay); without them a drag runs the callbacks and the redraw protocol
// without drawing. Pointer motion reaches a point callback as an answer while the drag asks for
// it (g_motion_answers, core/line_reader.h).
//
// In move mode (kDragMoveMode) a preview drawn completely is shifted by the pointer's
// displacement instead of being drawn anew (the display's shift hook, refused in perspective or
// beyond a view's window). A long preview looks for newer input every g_drag_interrupt_interval
// vectors between its entities and stops when some waits, so that the newer position is drawn;
// an interrupted preview is drawn anew, never shifted. The shifted replay looks for newer input
// the same way, every g_drag_interrupt_interval records; a shift cut short leaves the preview
// part-drawn, and it is erased and drawn anew for the newer position.
#include <cstddef>
#include <cstdint>

#include "foundation/input_services.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// The cursor record the point callback sees: the current drag point.
struct DragCursor {
  Point3 point;
};
// Point-callback codes.
constexpr int kDragStart = -2;     // start dragging (first call) or keep waiting
constexpr int kDragNothingNew = -6;
constexpr int kDragMoved = 0;      // a pointer motion was taken: redraw the preview
// Flags of run_drag_loop.
constexpr int kDragMoveMode = 1;
constexpr int kDragAtOnce = 2;
constexpr int kDragOwnPreview = 4;
constexpr int kDragCommitInDrag = 8;
// The first cursor of every loop: no position a callback has seen before.
constexpr double kDragSentinel = 1e50;

// The entities a drag previews (the entity_list of run_drag_loop): each is made current in turn,
// the draw callback runs (it may change the record, for example transform it), and the record is
// drawn into the preview without being stored. A complex entity's parts follow it in the list.
struct DragEntityList {
  const ObjectId* ids = nullptr;
  size_t count = 0;
};

using DragPointCallback = int (*)(DragCursor* cursor);
using DragDrawCallback = int (*)(DragCursor* cursor);
using DragPreviewCallback = void (*)(DragCursor* cursor);

struct DragContext {
  DragPointCallback point = nullptr;
  DragDrawCallback draw = nullptr;
  DragPreviewCallback preview = nullptr;
  void* entity_list = nullptr;
  int suspended = 0;     // 2 when suspended while dragging
  int move_mode = 0;
  int saved_move_mode = 0;
  int commit_in_drag = 0;
};
extern DragContext* g_drag_context;  // the current context (never null)
extern DragCursor g_drag_cursor;
extern int g_drag_suspension_depth;

// What the display does for a drag. Each may be null. can_drag: 0 when the display cannot drag
// (null: it can). open and close: the temporary preview lists of every viewport. draw: draws the
// preview of the context at the cursor (the entity list or the current entity). erase: removes
// the drawn preview. shift: moves the drawn preview (drawn with the cursor at drawn_at) to show it
// with the cursor at now: 1 moved; 0 when it cannot (the preview is then drawn anew); -1 when
// stop, asked with the count of records replayed so far, answered 1 (newer input waits): the
// preview is part-drawn, and erase takes exactly what is shown.
struct DragDisplayHooks {
  int (*can_drag)() = nullptr;
  void (*open)() = nullptr;
  void (*draw)(const DragContext* context, const DragCursor* cursor) = nullptr;
  void (*erase)() = nullptr;
  void (*close)() = nullptr;
  int (*shift)(const Point3& drawn_at, const Point3& now, int (*stop)(long records)) = nullptr;
};
extern DragDisplayHooks g_drag_display_hooks;

// The number of preview vectors after which the drawing looks for newer input (0: never).
extern int g_drag_interrupt_interval;
// 1 when newer input waits. Null: an event is queued or the event pump posts one.
using DragInputPoll = int (*)();
extern DragInputPoll g_drag_input_poll;
// Asked by the preview drawing after each entity with the count of vectors drawn so far: 1 when
// the drawing is to stop because newer input waits (the preview is then incomplete).
int drag_preview_should_stop(long vectors);

// Runs the drag: the final code of the point callback (kDragNothingNew becomes 0).
int run_drag_loop(int flags, DragPointCallback point, void* entity_list, DragDrawCallback draw,
                  DragPreviewCallback preview);
int run_drag_loop_with_flag8(int flags, DragPointCallback point, void* entity_list, DragDrawCallback draw,
                             DragPreviewCallback preview);
void begin_drag();
void end_drag();

// One point asked while a figure of the caller's follows the pointer: preview draws the figure
// for a point (normal frame) into the drag preview, each pointer motion draws it anew and the
// answer takes it away. from_base reads the point from the last point (relative answers and the
// base shown). The input's result, with the point in *point for a value.
using DragPointPreview = void (*)(const Point3& at);
int drag_point_answer(InputRequest* request, Point3* point, int from_base, DragPointPreview preview);
void suspend_drag();
void resume_drag();

void reset_drag_loop_state();

}  // namespace tracery
