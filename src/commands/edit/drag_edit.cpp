/*
 * Lets the user edit a set of objects by dragging one of their key points. drag_edit_mode settles
 * the set, takes the clicked node as the base point and runs stretch, move, rotate, scale and
 * mirror in turn until one finishes or the user leaves. Every mode is a row of one table, run by
 * run_mode: it prompts, drags, and acts on the code that comes back. The point callbacks only
 * store the answer in shared globals and the edit transform; the draw callbacks show it and
 * apply_turn carries it out. The base is kept in world coordinates with a working copy in normal
 * coordinates, so place_base has to follow a change of base.
 */
#include "commands/edit/drag_edit.h"

#include <cmath>

#include "bridge/entity_cursor.h"
#include "commands/edit/key_point_stretch.h"
#include "commands/edit/mirror_command.h"
#include "commands/edit/transform_selection.h"
#include "core/command_loop.h"
#include "core/copy_snap.h"
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "display/entity_display_state.h"
#include "display/entity_redraw.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/undo/undo_journal.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "selection/key_points.h"
#include "selection/preselection.h"
#include "selection/selection_filters.h"

namespace tracery {

// 0 while no editor runs, otherwise 1 to 5, which also indexes kModeNames and the traits table.
int g_drag_edit_mode = 0;
// World coordinates; g_edit_base_point holds the same point in normal coordinates.
Point3 g_drag_edit_base{};
// World coordinates. kDragEditNoValue in x means that no point has been given in this turn, which
// is what the redraw callbacks test.
Point3 g_drag_edit_point{kDragEditNoValue, kDragEditNoValue, kDragEditNoValue};
// 1 once the copy keyword or the copy modifier was used; run_mode clears it on entry, so copying
// does not carry over to the next mode.
int g_drag_edit_copy = 0;
// 1 once the first copy has fixed the spacing; a new base or reference clears it, and the next
// copy then sets the spacing afresh.
int g_drag_edit_snap_set = 0;
// kDragEditNoValue means no reference was given, and the angle is then measured instead of read as
// absolute.
double g_drag_edit_reference_angle = kDragEditNoValue;
double g_drag_edit_angle = kDragEditNoValue;
double g_drag_edit_reference_length = kDragEditNoValue;
double g_drag_edit_scale = kDragEditNoValue;

namespace {

// Messages of group 45.
constexpr int kMsgPointKeywords = 7, kMsgValueKeywords = 8;
constexpr int kMsgStretchTitle = 9, kMsgStretchCopyTitle = 28, kMsgStretchPrompt = 10;
constexpr int kMsgMoveTitle = 13, kMsgMoveCopyTitle = 29, kMsgMovePrompt = 14;
constexpr int kMsgRotatePrompt = 15, kMsgRotateReferencedPrompt = 16, kMsgRotateTitle = 17, kMsgRotateCopyTitle = 30;
constexpr int kMsgReferenceAngle = 18;
constexpr int kMsgScalePrompt = 19, kMsgScaleReferencedPrompt = 20, kMsgScaleTitle = 21, kMsgScaleCopyTitle = 31;
constexpr int kMsgReferenceLength = 22;
constexpr int kMsgMirrorTitle = 23, kMsgMirrorCopyTitle = 32, kMsgMirrorPrompt = 24;
constexpr int kMsgMirrorCoincide = 26, kMsgBasePrompt = 27;

const char* message(int id) { return lookup_message(kDragEditMessageGroup, id); }

// The command names of the modes, pushed on the nested-command stack while each runs.
const char* const kModeNames[6] = {"", "STRETCH", "MOVE", "ROTATE", "SCALE", "MIRROR"};
// Names the whole edit in the undo journal; the single modes push their own names while they run.
constexpr const char* kEditorName = "KEYPOINTEDIT";

int g_value_prompt = 0;  // rotate and scale: the prompt of the next turn

void print_title(int title) { print_message("%s\n", message(title)); }

Point3 normal_of(const Point3& world) {
  Point3 n;
  world_to_normal_point(world, n);
  return n;
}
Point3 world_of(const Point3& normal) {
  Point3 w;
  normal_to_world_point(normal, w);
  return w;
}

// The base point (world) as the edit transform's base and as the coordinate system's last point.
void place_base() {
  g_edit_base_point = normal_of(g_drag_edit_base);
  g_last_point = g_edit_base_point;
}

// A motion sample must leave the drag running. A real answer, a keyword, an empty answer or a
// cancel ends it; motion is 0 for all of these.
void end_drag_unless_motion(int motion) {
  if (!motion && g_drag_state != 0) end_drag();
}

// The copy modifier on an answer given without dragging.
bool copy_modifier_held(const InputRequest& r) {
  // The modifier can arrive in the request's own bits or in the global answer bits, so both are
  // looked at.
  return ((r.result_bits | g_answer_result_bits) & kDragEditCopyModifierBit) != 0;
}

// ---- Drag callbacks ----

int drag_edit_point_drag(DragCursor* cursor) {
  // Each call starts from the base again, whatever an earlier answer left in g_last_point.
  g_last_point = g_edit_base_point;
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed | kInputKeywords;
  r.keywords = message(kMsgPointKeywords);
  Point3 p{};
  const int rc = g_drag_state != 0 ? get_point(&r, &p) : get_point_from_base(&r, &p);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc != kInputValue) return rc;
  // Snapped before anything is stored, so that the preview and the applied edit use the same
  // point.
  snap_point_to_copy_offset(&p);
  if (cursor) cursor->point = p;
  const Point3 world = world_of(p);
  // Only motion may be dropped as unchanged. A click on the spot last previewed is still the
  // answer and has to be returned.
  if (motion && vec_nearly_equal(world, g_drag_edit_point)) return kDragNothingNew;
  g_drag_edit_point = world;
  vec_sub(g_drag_edit_offset, world, g_drag_edit_base);
  g_edit_second_point = p;
  g_edit_scale = 1.0;
  g_edit_angle = 0.0;
  // Only move builds the transform here; stretch draws and applies through callbacks of its own.
  if (g_drag_edit_mode == kDragEditMove) set_edit_transform(1);
  // Tested last, so that the values are complete when run_mode receives the code and makes the
  // copy at once.
  if (!motion && copy_modifier_held(r)) return kDragEditCopyModifier;
  return kInputValue;
}

// Shared by the preview and the final answer. With a reference the answer is an absolute angle and
// the turn is the difference: reference 30 degrees, answer 75 degrees, turn 45 degrees. Without
// one the measured angle is the turn itself.
int drag_rotate_drag(DragCursor*) {
  g_last_point = g_edit_base_point;
  InputRequest r{};
  r.flags = kInputFromLastPoint | kInputNoLimitsCheck | kInputEmptyAllowed | kInputKeywords;
  r.keywords = message(kMsgValueKeywords);
  double angle = 0.0;
  const bool referenced = g_drag_edit_reference_angle != kDragEditNoValue;
  const int rc = referenced ? get_angle_absolute(&r, &angle) : get_angle_measured(&r, &angle);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc != kInputValue) return rc;
  if (referenced) angle -= g_drag_edit_reference_angle;
  snap_angle_to_copy(&angle);
  if (motion && angle == g_drag_edit_angle) return kDragNothingNew;
  g_drag_edit_angle = angle;
  // The second point on the base and a scale of 1 leave a pure turn, with nothing left over from a
  // move or scale run earlier.
  g_edit_second_point = g_edit_base_point;
  g_edit_angle = angle;
  g_edit_scale = 1.0;
  set_edit_transform(1);
  if (!motion && copy_modifier_held(r)) return kDragEditCopyModifier;
  return kInputValue;
}

// The answer is a distance used as the factor, or divided by the reference length if there is one:
// reference 4 and answer 6 give a factor of 1.5.
int drag_scale_drag(DragCursor*) {
  g_last_point = g_edit_base_point;
  InputRequest r{};
  // Zero and negative answers are refused by the input itself, since the value becomes a scale
  // factor.
  r.flags = kInputFromLastPoint | kInputNoLimitsCheck | kInputEmptyAllowed | kInputKeywords | kInputNoZero |
            kInputNoNegative;
  r.keywords = message(kMsgValueKeywords);
  double factor = 0.0;
  const int rc = get_distance_value(&r, &factor);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc != kInputValue) return rc;
  // The second test keeps the division to positive lengths.
  if (g_drag_edit_reference_length != kDragEditNoValue && g_drag_edit_reference_length > 0.0)
    factor /= g_drag_edit_reference_length;
  snap_factor_to_copy(&factor);
  if (motion && factor == g_drag_edit_scale) return kDragNothingNew;
  g_drag_edit_scale = factor;
  g_edit_second_point = g_edit_base_point;
  g_edit_angle = 0.0;
  g_edit_scale = factor;
  set_edit_transform(1);
  if (!motion && copy_modifier_held(r)) return kDragEditCopyModifier;
  return kInputValue;
}

// Status of the last mirror_matrix call. apply_turn goes ahead on 0 and -6 only; -3 means that the
// second point fell on the base point.
int g_mirror_result = 0;
int drag_mirror_drag(DragCursor* cursor) {
  g_last_point = g_edit_base_point;
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed | kInputKeywords;
  r.keywords = message(kMsgPointKeywords);
  Point3 p{};
  const int rc = g_drag_state != 0 ? get_point(&r, &p) : get_point_from_base(&r, &p);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc != kInputValue) return rc;
  if (cursor) cursor->point = p;
  g_drag_edit_point = world_of(p);
  g_mirror_result = mirror_matrix(g_edit_base_point, p);
  // While moving, a cursor on the base point just draws nothing new; given as the answer, -3 goes
  // back to run_mode, which prints a message and asks again.
  if (g_mirror_result == -3) return motion ? kDragNothingNew : -3;
  if (motion && g_mirror_result == -6) return kDragNothingNew;
  if (!motion && copy_modifier_held(r)) return kDragEditCopyModifier;
  return kInputValue;
}

// Draws nothing until the first point of the turn exists, because run_mode resets
// g_drag_edit_point before each drag.
int stretch_drag_redraw(DragCursor*) {
  if (g_drag_edit_point.x == kDragEditNoValue) return kDragNothingNew;
  // An entity kept only in the object model is shown where it is until the stretch is applied.
  if (g_current_entity.type == kCoreObjectOnly) return kDragNothingNew;
  return stretch_current_entity(g_current_entity_id);
}
int mirror_drag_redraw(DragCursor*) {
  if (g_drag_edit_point.x == kDragEditNoValue) return kDragNothingNew;
  return mirror_current_entity();
}

// ---- The frame of the modes ----

struct ModeTraits {
  int mode;
  int title, copy_title, prompt;
  // Reads one sample or answer and prepares the values; its return code tells run_mode what to do
  // next.
  DragPointCallback point;
  // Shows the current entity with the values that the point callback just stored.
  DragDrawCallback draw;
  int drag_flags;
  // Applies the edit to the current entity when transform_selection walks the set.
  void (*callback)();
  int apply_flags;  // without copy
};

// Rows are found by position, so their order must match the mode numbers. Row 0 is an empty filler
// because the modes start at 1; the index is not checked.
const ModeTraits& traits_of(int mode) {
  static const ModeTraits all_traits[6] = {
      {},
      {kDragEditStretch, kMsgStretchTitle, kMsgStretchCopyTitle, kMsgStretchPrompt, drag_edit_point_drag,
       stretch_drag_redraw, kDragAtOnce, stretch_entity, kTransformDimension | kTransformScales | kTransformNoEvents},
      {kDragEditMove, kMsgMoveTitle, kMsgMoveCopyTitle, kMsgMovePrompt, drag_edit_point_drag, edit_drag_redraw,
       kDragMoveMode | kDragAtOnce, transform_by_edit_context, 0},
      {kDragEditRotate, kMsgRotateTitle, kMsgRotateCopyTitle, kMsgRotatePrompt, drag_rotate_drag, edit_drag_redraw,
       kDragAtOnce, transform_by_edit_context, kTransformDimension},
      {kDragEditScale, kMsgScaleTitle, kMsgScaleCopyTitle, kMsgScalePrompt, drag_scale_drag, edit_drag_redraw,
       kDragAtOnce, transform_by_edit_context, kTransformDimension | kTransformScales},
      {kDragEditMirror, kMsgMirrorTitle, kMsgMirrorCopyTitle, kMsgMirrorPrompt, drag_mirror_drag, mirror_drag_redraw,
       kDragAtOnce, mirror_entity_and_ext_data, kTransformDimension},
  };
  return all_traits[mode];
}

// Takes the copy-offset snap from the copy just made.
void take_snap(int mode) {
  // Reads the second point, angle or factor that the last drag left behind, so it has to run
  // before the next drag starts.
  switch (mode) {
    case kDragEditStretch:
    case kDragEditMove: set_copy_offset_snap(g_edit_base_point, g_edit_second_point); break;
    case kDragEditRotate: set_copy_angle_snap(g_edit_base_point, g_drag_edit_angle); break;
    case kDragEditScale: set_copy_scale_snap(g_edit_base_point, g_drag_edit_scale); break;
    default: break;  // a mirror's copies have no spacing to repeat
  }
}

// Must run before the copy and snap flags change, so that the journal holds the values from before
// the turn and undoing the turn restores them.
void record_mode_values() {
  record_undo(0, &g_drag_edit_base, sizeof g_drag_edit_base, 0);
  record_undo(0, &g_drag_edit_copy, sizeof g_drag_edit_copy, 0);
  record_undo(0, &g_drag_edit_snap_set, sizeof g_drag_edit_snap_set, 0);
  record_undo(0, &g_drag_edit_reference_angle, sizeof g_drag_edit_reference_angle, 0);
  record_undo(0, &g_drag_edit_reference_length, sizeof g_drag_edit_reference_length, 0);
}

// A new base point: 1 when one was given.
int get_drag_edit_base_point() {
  show_prompt(message(kMsgBasePrompt));
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed;
  Point3 p{};
  // Without a point the old base stays in force.
  if (get_point(&r, &p) != kInputValue) return 0;
  // Journalled before it is overwritten, so that the undo keyword can bring the old base back.
  record_undo(0, &g_drag_edit_base, sizeof g_drag_edit_base, 0);
  g_drag_edit_base = world_of(p);
  place_base();
  return 1;
}

// The reference of rotate or scale (an empty answer takes the default: no turn, a unit length).
void ask_reference(int mode) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | (mode == kDragEditScale ? kInputNoZero | kInputNoNegative : 0);
  g_last_point = g_edit_base_point;
  double value = mode == kDragEditScale ? 1.0 : 0.0;
  int rc;
  if (mode == kDragEditRotate) {
    show_prompt(message(kMsgReferenceAngle));
    rc = get_angle_absolute(&r, &value);
  } else {
    show_prompt(message(kMsgReferenceLength));
    rc = get_distance_value(&r, &value);
  }
  // Set again because the input call was handed the variable and may have changed it.
  if (rc == kInputEmpty) value = mode == kDragEditScale ? 1.0 : 0.0;
  // Any other result, such as a cancel, leaves the reference and the prompt as they were.
  if (rc == kInputValue || rc == kInputEmpty) {
    if (mode == kDragEditRotate) g_drag_edit_reference_angle = value;
    else g_drag_edit_reference_length = value;
    g_value_prompt = mode == kDragEditRotate ? kMsgRotateReferencedPrompt : kMsgScaleReferencedPrompt;
  }
  // The spacing was taken from values measured without this reference, so the next copy sets a new
  // one.
  g_drag_edit_snap_set = 0;
  reset_copy_snap();
}

void apply_turn(const ModeTraits& traits, std::vector<ObjectId>& set, bool copy) {
  // No usable mirror line was found, so nothing is changed.
  if (traits.mode == kDragEditMirror && g_mirror_result != 0 && g_mirror_result != -6) return;
  if (traits.mode == kDragEditMove) set_edit_transform(1);
  if (traits.mode == kDragEditStretch && !copy) {
    // Spline-fit polylines are stretched by their frames and fitted again; the rest as usual.
    std::vector<ObjectId> plain, fitted;
    for (ObjectId id : set) {
      // The cursor is opened only to read the type and flags, and closed again before the polyline
      // is stretched.
      seek_current_entity(id);
      const bool spline = g_current_entity.type == kCorePolyline && (g_current_entity.polyline_flags & 4);
      close_current_entity();
      // Erased while the old shape is still stored; after the stretch it could no longer be drawn
      // over in its old place.
      if (spline && g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
      (spline && stretch_fitted_polyline(id) ? fitted : plain).push_back(id);
    }
    for (ObjectId id : fitted) {
      // The old key points sit at the positions from before the stretch, so they are removed here
      // and built anew below.
      remove_key_points(id);
      if (g_edit_display_hooks.redraw) {
        seek_current_entity(id);
        g_edit_display_hooks.redraw();
        // Redraws the records that follow the polyline's head, up to and including its sequence
        // end.
        while (next_entity_unskipped() == 0) {
          g_edit_display_hooks.redraw();
          if (g_current_entity.type == kCoreSequenceEnd) break;
        }
        close_current_entity();
      }
      if (g_key_points_enabled) key_points_of_entity(id);
    }
    // May shorten the list, as entities that yield no key points are dropped from it.
    apply_drag_edit(plain, traits.callback, traits.apply_flags);
    // The fitted ones join only now, so that they are not stretched twice. The order can change:
    // A, B, C with B fitted becomes A, C, B.
    for (ObjectId id : fitted) plain.push_back(id);
    set = plain;
    // A stretch raises no per-entity events: its members are announced as stretched.
    announce_stretch(set, Vector3{g_drag_edit_point.x - g_drag_edit_base.x, g_drag_edit_point.y - g_drag_edit_base.y,
                                  g_drag_edit_point.z - g_drag_edit_base.z});
    return;
  }
  // The turn is announced as the commands announce theirs, so that what follows a rotation,
  // scale or mirror (the recorded angle and scale of an associative hatch) follows this one too.
  if (traits.mode == kDragEditRotate) announce_edit_transform(kEventRotate);
  else if (traits.mode == kDragEditScale) announce_edit_transform(kEventScale);
  else if (traits.mode == kDragEditMirror) announce_edit_transform(kEventMirror, &g_mirror_matrix);
  // With the copy flag the originals stay put and the set keeps its members.
  apply_drag_edit(set, traits.callback, traits.apply_flags | (copy ? kTransformCopy : 0));
}

// One mode over the set (for stretch the work list of the owners of its selected key points).
int run_mode(const ModeTraits& traits, std::vector<ObjectId>& set) {
  // Copying, spacing and references start fresh on each entry, even when the user cycles back to a
  // mode used before.
  g_drag_edit_copy = 0;
  g_drag_edit_snap_set = 0;
  if (traits.mode == kDragEditRotate) g_drag_edit_reference_angle = kDragEditNoValue;
  if (traits.mode == kDragEditScale) g_drag_edit_reference_length = kDragEditNoValue;
  g_drag_edit_angle = g_drag_edit_scale = kDragEditNoValue;
  g_value_prompt = traits.prompt;
  place_base();
  // Collected once before the loop and used for the drag of every turn.
  const std::vector<ObjectId> ids = edit_drag_ids(set);
  record_undo_group(0x800);
  int result = 0;
  for (bool more = true; more;) {
    print_title(g_drag_edit_copy ? traits.copy_title : traits.title);
    show_prompt(message(traits.mode == kDragEditRotate || traits.mode == kDragEditScale ? g_value_prompt : traits.prompt));
    // Clears the point of the previous turn, so that stretch and mirror draw nothing until a new
    // sample arrives.
    g_drag_edit_point = Point3{kDragEditNoValue, kDragEditNoValue, kDragEditNoValue};
    g_mirror_result = 0;
    if (traits.mode == kDragEditMirror) mirror_matrix(g_edit_base_point, g_edit_base_point);
    const int rc = run_selection_drag(traits.drag_flags | kDragCommitInDrag, traits.point, traits.draw, ids);
    more = false;
    switch (rc) {
      // An empty answer before any copying returns -1, which moves the editor on to the next mode;
      // after copying was turned on it returns 0, which ends the editor.
      case kInputEmpty: result = g_drag_edit_copy ? 0 : -1; break;
      case kInputValue:
        record_mode_values();
        apply_turn(traits, set, g_drag_edit_copy != 0);
        // Without copying one answer completes the mode; with it the loop goes on for further
        // copies.
        if (!g_drag_edit_copy) {
          result = 0;
          break;
        }
        // The first copy sets the spacing that the following copies snap to.
        if (!g_drag_edit_snap_set) {
          reset_copy_snap();
          take_snap(traits.mode);
          g_drag_edit_snap_set = 1;
        }
        more = true;
        break;
      case -3:  // mirror: the second point on the base point
        print_message("%s\n", message(kMsgMirrorCoincide));
        more = true;
        break;
      case kDragEditBase:
        // The spacing was measured from the old base, so it is dropped even if no new point
        // follows.
        g_drag_edit_snap_set = 0;
        reset_copy_snap();
        get_drag_edit_base_point();
        more = true;
        break;
      case kDragEditCopy:
        // The old flag is journalled first, so that undo can also leave copy mode.
        record_undo(0, &g_drag_edit_copy, sizeof g_drag_edit_copy, 0);
        g_drag_edit_copy = 1;
        more = true;
        break;
      case kDragEditUndo:
        undo_last_step(0);
        // Undo restores the world base only, so the working base and the last point are derived
        // from it again.
        place_base();
        more = true;
        break;
      case kDragEditCopyModifier:
        // A copy turned by zero would lie exactly on its original, so none is made and the prompt
        // returns.
        if (traits.mode == kDragEditRotate && g_drag_edit_angle == 0.0) {
          more = true;
          break;
        }
        // Recorded while the flag still has its old value. From here on the mode stays in copying,
        // even for answers without the modifier.
        record_mode_values();
        g_drag_edit_copy = 1;
        apply_turn(traits, set, true);
        if (!g_drag_edit_snap_set) {
          take_snap(traits.mode);
          g_drag_edit_snap_set = 1;
        }
        more = true;
        break;
      case kDragEditReference:
        // Only rotate and scale have a reference; elsewhere the code is passed up and ends the
        // editor.
        if (traits.mode == kDragEditRotate || traits.mode == kDragEditScale) {
          record_undo(0, traits.mode == kDragEditRotate ? &g_drag_edit_reference_angle : &g_drag_edit_reference_length,
                      sizeof(double), 0);
          ask_reference(traits.mode);
          more = true;
        } else {
          result = rc;
        }
        break;
      default: result = rc; break;  // a mode keyword, leaving, a cancel
    }
    record_undo_group(4);
  }
  // Mirror works from its own matrix and takes no spacing, so it has neither to clear.
  if (traits.mode != kDragEditMirror) {
    reset_copy_snap();
    set_edit_transform(0);
  }
  return result;
}

bool contains(const std::vector<ObjectId>& list, ObjectId id) {
  for (ObjectId m : list)
    if (m == id) return true;
  return false;
}

// The pre-selection as a list of ids, and back (members that joined are highlighted, members
// that left are un-highlighted).
std::vector<ObjectId> preselection_ids() {
  std::vector<ObjectId> ids;
  if (temp_list_has_no_stream(&g_preselection)) return ids;
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(&g_preselection, &index, &e) == 0) ids.push_back(e.id);
  return ids;
}
void store_preselection(const std::vector<ObjectId>& ids) {
  // Both loops compare against this snapshot, since the list itself changes while they run.
  const std::vector<ObjectId> old = preselection_ids();
  if (temp_list_has_no_stream(&g_preselection)) open_temp_list(&g_preselection);
  for (ObjectId id : old)
    if (!contains(ids, id)) {
      TempListEntry e;
      e.id = id;
      const int index = temp_list_find(&g_preselection, e);
      if (index >= 0) temp_list_delete_at(&g_preselection, index, g_preselection_highlighted);
    }
  for (ObjectId id : ids)
    if (!contains(old, id)) {
      TempListEntry e;
      e.id = id;
      // An entity that joins the pre-selection leaves the list of entities that merely show key
      // points, so that it is not in both.
      if (!temp_list_has_no_stream(&g_key_point_entities)) {
        const int key_index = temp_list_find(&g_key_point_entities, e);
        if (key_index >= 0) temp_list_delete_at(&g_key_point_entities, key_index, 0);
      }
      temp_list_append(&g_preselection, id, viewport_set_of_all_views(), nullptr, 1);
      g_preselection_highlighted = 1;
    }
}

// Works on a copy of the pre-selection and writes back only the differences, so members that stay
// are neither removed nor highlighted again.
int key_point_pick(KeyPointNode* node, uint16_t modifiers) {
  std::vector<ObjectId> set = preselection_ids();
  const int ran = drag_edit_mode(node, &set, modifiers);
  store_preselection(set);
  return ran;
}

}  // namespace

// Transforms the set, then rebuilds its key points at the new positions. Entities that yield none
// are un-highlighted and leave the set. With key points switched off the set stays whole.
void apply_drag_edit(std::vector<ObjectId>& set, void (*callback)(), int flags) {
  transform_selection(set, callback, flags);
  // The originals did not move, so their key points still fit.
  if (flags & kTransformCopy) return;
  for (ObjectId id : set) remove_key_points(id);
  if (!g_key_points_enabled) return;
  std::vector<ObjectId> kept;
  for (ObjectId id : set) {
    if (key_points_of_entity(id)) kept.push_back(id);
    else unhighlight_entity(id, nullptr);
  }
  set = kept;
}

// Narrows the work to set members that own a selected key point. With none it returns -1 and the
// editor goes straight on to move. The work list is separate, so members dropped from it stay in
// the caller's set.
int stretch_points(std::vector<ObjectId>& set) {
  std::vector<ObjectId> owners;
  add_selected_key_point_owners(&owners);
  std::vector<ObjectId> work;
  for (ObjectId id : owners)
    if (contains(set, id)) work.push_back(id);
  if (work.empty()) return -1;
  return run_mode(traits_of(kDragEditStretch), work);
}
int drag_move(std::vector<ObjectId>& set) { return run_mode(traits_of(kDragEditMove), set); }
int drag_rotate(std::vector<ObjectId>& set) { return run_mode(traits_of(kDragEditRotate), set); }
int drag_scale(std::vector<ObjectId>& set) { return run_mode(traits_of(kDragEditScale), set); }
int drag_mirror(std::vector<ObjectId>& set) { return run_mode(traits_of(kDragEditMirror), set); }

// Returns 1 only when the editor ran; a toggle with the add modifier, an empty set or a refused
// start gives 0.
int drag_edit_mode(KeyPointNode* node, std::vector<ObjectId>* set, uint16_t modifiers) {
  if (!node) return 0;
  if (modifiers & kDragEditAddModifier) {
    // Owners are added only for a point that is not yet selected and belongs to no member, so
    // deselecting a point never enlarges the set.
    if (!key_point_is_selected(node) && !key_point_node_in_list(node, *set)) {
      std::vector<ObjectId> owners;
      add_key_point_node_owners(&owners, node);
      for (ObjectId id : owners)
        if (!contains(*set, id)) set->push_back(id);
    }
    toggle_key_point_state(node);
    return 0;
  }
  // Remembered now because the next line fills the set; with nothing selected beforehand, the
  // clicked point's owners are edited and the point itself is selected.
  const bool was_empty = set->empty();
  if (was_empty) add_key_point_node_owners(set, node);
  // The selection filters (locked layers and the like) may refuse members.
  std::vector<ObjectId> kept;
  for (ObjectId id : *set)
    if (run_selection_filters(kDefaultSelectionMask, nullptr, id, ObjectId())) kept.push_back(id);
    else unhighlight_entity(id, nullptr);
  *set = kept;
  if (set->empty()) return 0;
  if (was_empty) select_key_point(node);
  if (g_command_nesting != 0) {
    report_formatted("key-point editing started inside a command");
    return 0;
  }
  g_command_nesting = 1;
  record_undo_command(1, kEditorName);
  // Stretch needs a selected key point among the members, so the clicked one serves when there is
  // none.
  if (!selected_key_point_in_list(*set) && key_point_node_in_list(node, *set)) select_key_point(node);
  // The last use of node: an applied edit removes key points, so only the copied position is used
  // from here on.
  g_drag_edit_base = node->position;
  place_base();
  g_drag_edit_mode = 0;
  int chosen = 0;
  for (;;) {
    // A mode chosen by keyword wins; otherwise the next one follows in a ring: 0 gives 1, 1 gives
    // 2, and 5 gives 1 again.
    g_drag_edit_mode = chosen ? chosen : g_drag_edit_mode % 5 + 1;
    chosen = 0;
    push_active_command(0, kModeNames[g_drag_edit_mode]);
    int rc = 0;
    switch (g_drag_edit_mode) {
      case kDragEditStretch: rc = stretch_points(*set); break;
      case kDragEditMove: rc = drag_move(*set); break;
      case kDragEditRotate: rc = drag_rotate(*set); break;
      case kDragEditScale: rc = drag_scale(*set); break;
      default: rc = drag_mirror(*set); break;
    }
    pop_active_command();
    // Results 1 to 5 are mode keywords and name the mode to run next; they must not overlap with
    // the other codes a mode returns.
    if (rc >= 1 && rc <= 5) {
      chosen = rc;
      continue;
    }
    // -1 means nothing was done in this mode, so the ring moves on by one.
    if (rc == -1) continue;
    // Base, copy, reference and the copy modifier are handled inside the modes: one reaching
    // here ends the editor cleanly.
    break;
  }
  // Undoes the set-up above: the nesting flag must drop to 0 or the next click would be refused,
  // and the undo command opened at the start is closed.
  g_drag_edit_mode = 0;
  g_command_nesting = 0;
  record_undo_command(0, nullptr);
  unselect_all_key_points();
  close_current_entity();
  return 1;
}

// From here on key-point clicks reach key_point_pick, which starts the editor.
void install_drag_edit() { set_key_point_pick_handler(key_point_pick); }

// Puts back the same values the variables are defined with; a new state variable of the editor
// needs a line here as well.
void reset_drag_edit_state() {
  g_drag_edit_mode = 0;
  g_drag_edit_base = Point3{};
  g_drag_edit_point = Point3{kDragEditNoValue, kDragEditNoValue, kDragEditNoValue};
  g_drag_edit_copy = 0;
  g_drag_edit_snap_set = 0;
  g_drag_edit_reference_angle = g_drag_edit_angle = kDragEditNoValue;
  g_drag_edit_reference_length = g_drag_edit_scale = kDragEditNoValue;
  g_value_prompt = 0;
  g_mirror_result = 0;
}
TR_REGISTER_STATE_RESET(reset_drag_edit_state, kResetRankProgram)

}  // namespace tracery
