#pragma once
// Moving, copying, rotating and scaling what is selected: the MOVE (13), COPY (31), ROTATE
// (102) and SCALE (103) commands and their shared applier transform_selection, which runs a
// per-entity callback (transform_current_entity of the open transformation context) over every
// member of a set of entity ids, on the members themselves or on fresh copies, writes each
// result back, and raises the change events.
//
// The applier takes a plain list of entity ids, so that it does not depend on how the set was
// made. A complex entity's sub-entities and sequence end follow their header through the
// callback, one by one. A plain model-space member without observers that is changed in place
// is opened for write at once and closed after its write-back (kept open for read while a
// redraw follows); the shared entity iterator is placed once after the pass, where seeking
// each member would have left it.
//
// Change events (through g_edit_event_hooks.notify): 8 before a scale, 9 before a rotation and 10
// before a mirror with the transform's matrix (announce_edit_transform, by every command and
// drag-edit mode that applies one); 11 after a stretch with the members stretched; per copy 12 (source, copy) and then 13 with kind 1; per
// moved entity that is linked (it has observers), 13 with kind 4 and its id twice; after a pass
// that changed anything linked, 13 with kind 2 and then kind 8 (null ids).
//
// While the second point, angle or factor is asked, the selection is drawn transformed by the
// pointer's position (a drag whose entity list is the selection with every complex member's
// parts, each transformed by edit_drag_redraw), as the drag mode setting allows: 0 never, 1 when
// the command asks, 2 at once. A final answer ends the drag and erases the preview.
//
// Objects are chosen through g_edit_selection_hooks.select, which start-up sets to object
// selection (commands/edit/edit_selection.h); without it (a test that installs nothing) a small
// fallback asks for "ALL" (every entity of the current space) or "Last". The display is told
// through g_edit_display_hooks (nothing while they are not installed), and the undo group marks
// are left to the command loop. A viewport entity of the sheet takes its view along through the
// sheet viewports (commands/edit/viewport_edit_hooks.h); without them it is passed over.
#include <cstdint>
#include <vector>

#include "foundation/matrix.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kEditMessageGroup = 229;

// Flags of transform_selection.
inline constexpr int kTransformCopy = 0x1;
inline constexpr int kTransformDimension = 0x4;
inline constexpr int kTransformScales = 0x8;
inline constexpr int kTransformNoEvents = 0x10;
inline constexpr int kTransformNoRefresh = 0x20;

// Event kinds and the sub-kinds of kind 13.
inline constexpr int kEventScale = 8;
inline constexpr int kEventRotate = 9;
inline constexpr int kEventCopied = 12;
inline constexpr int kEventChanged = 13;
inline constexpr int kChangedCopyMade = 1;
inline constexpr int kChangedComplete = 2;
inline constexpr int kChangedLinkedTransformed = 4;
inline constexpr int kChangedCommandEnds = 8;
inline constexpr int kChangedLinkedObject = 16;

inline constexpr int kEventMirror = 10;
inline constexpr int kEventStretched = 11;

struct EditEvent {
  int kind = 0;
  int sub_kind = 0;
  ObjectId first;
  ObjectId second;
  double real = 0.0;
  TransformMatrix matrix{};
  // Kind 11: the members stretched (valid while the event is delivered).
  const std::vector<ObjectId>* members = nullptr;
};

struct EditEventHooks {
  // Receives each event; null: events go nowhere.
  void (*notify)(const EditEvent& event) = nullptr;
  // Whether an entity has linked objects; null: it has when its object has observers.
  int (*is_linked)(ObjectId id) = nullptr;
};
extern EditEventHooks g_edit_event_hooks;

struct EditSelectionHooks {
  // Fills the set; the number of members. Null: the provisional selection above.
  int (*select)(std::vector<ObjectId>* out) = nullptr;
};
extern EditSelectionHooks g_edit_selection_hooks;

struct EditDisplayHooks {
  // Erases an entity from every view before it moves; redraws the current entity.
  void (*erase)(ObjectId id) = nullptr;
  void (*redraw)() = nullptr;
};
extern EditDisplayHooks g_edit_display_hooks;

// The edit-transform state shared by the commands.
extern double g_edit_scale;
extern double g_edit_reference_angle;
extern Point3 g_edit_base_point;    // normal frame
extern double g_edit_reference_length;
extern double g_edit_angle;
extern Point3 g_edit_second_point;  // normal frame
extern int g_edit_base_typed_z;
extern int g_edit_transform_active;

// Chooses the objects of an editing command (the installed selection, else the fallback): the
// number of members.
int select_edit_members(std::vector<ObjectId>* set);
// Applies the callback to every member (and the sequence of a complex member) under the flags.
void transform_selection(const std::vector<ObjectId>& set, void (*callback)(), int flags);
// Announces the transform about to be applied to a selection, as every command that rotates,
// scales or mirrors does before transform_selection: kind 8 (scale) or 9 (rotate) with the open
// context's matrix, 10 (mirror) with the matrix given.
void announce_edit_transform(int kind, const TransformMatrix* matrix = nullptr);
// Tells, after a stretch (which raises no per-entity events), that the members were stretched
// by the offset (world): event 11, whose listeners follow the change of the members.
void announce_stretch(const std::vector<ObjectId>& members, const Vector3& offset);
// The per-entity callback of the four commands: transform_current_entity by the open context.
// With it, a member moved in place that is a plain line, circle, arc or text of model space (not
// erased, no observers, no extended data) transforms its own stored fields without the
// current-entity record, to the same values, with the same undo record, notifications and
// re-filing; every other member, and every member under any other callback, takes the record.
void transform_by_edit_context();
// Closes any open context and, with active 1, opens one from the edit-transform state: points
// map to second + scale * R(angle) * (p - base), all in world coordinates.
void set_edit_transform(int active);

// The draw callback of the drags: transforms the current entity's record by the open context
// (nothing before the first position); the drag code "nothing new".
struct DragCursor;
int edit_drag_redraw(DragCursor* cursor);
// The selection as a drag previews it: each member followed by its parts (viewport entities
// left out).
std::vector<ObjectId> edit_drag_ids(const std::vector<ObjectId>& set);
// Runs one drag with the entities of ids previewed through draw and pointer motion delivered to
// the point callback as answers: the drag's final code.
int run_selection_drag(int flags, int (*point)(DragCursor*), int (*draw)(DragCursor*), const std::vector<ObjectId>& ids);

// The commands; each a command-table result. move 1 moves, 0 copies; given_base (or null) is a
// base point supplied by a caller (normal frame).
int move_copy_command(int move, const Point3* given_base);
int rotate_command();
int scale_command();
// Installs the four commands into the command table.
void install_transform_commands();

void reset_transform_selection_state();

}  // namespace tracery
