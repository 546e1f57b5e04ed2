/*
 * Fills the table of entity services that application requests call, and installs the record check
 * and reference attacher used for table records. Most entries forward straight to the core or
 * display; the picks, the set drag and the part replay are worked out here. A drag keeps its state
 * in one file-wide object, because the drag loop's read and draw callbacks are plain functions:
 * reading a motion lets the application update the matrix, and drawing then applies it. The picks
 * turn the core's selection entry into an object, a keyword or an input result.
 */
#include "app/app_interface_services.h"

#include "appinterface/app_entity_services.h"
#include "appinterface/app_table_lists.h"
#include "bridge/entity_cursor.h"
#include "core/current_entity.h"
#include "core/drag_loop.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/tablet_setup.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/transform_context.h"
#include "core/view_commands.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/entity_redraw.h"
#include "display/entity_screen.h"
#include "display/regeneration.h"
#include "display/view_change.h"
#include "files/audit_command.h"
#include "foundation/viewport_record.h"
#include "output/output_device_selection.h"
#include "output/vector_plot_file.h"
#include "selection/nested_pick.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"
#include "tables/drawing_references.h"

namespace tracery {

namespace {

// The drag of an application's selection set: the matrix the application gave last and the
// last position reported to it.
struct SetDrag {
  int (*report)(const Point3& at, TransformMatrix* matrix) = nullptr;
  TransformMatrix matrix{};
  // Starts at the sentinel so that the first real motion differs from it and is reported.
  Point3 last{kDragSentinel, kDragSentinel, kDragSentinel};
  // Stays cancelled unless a read stores another outcome, so a loop that ends without an answer
  // counts as a cancel.
  int result = kInputCancelled;
  Point3 final{};
};
// One drag at a time: drag_set resets this object at its start, so a report callback must not
// start another set drag.
SetDrag g_set_drag;

int set_drag_read(DragCursor* cursor) {
  SetDrag& d = g_set_drag;
  InputRequest request{};
  request.flags = kInputEmptyAllowed | kInputArbitraryText | kInputKeepLastPoint | kInput3dPoint;
  Point3 p;
  const int rc = get_point(&request, &p);
  // A point counts as motion only while a drag is running and the input says it came from
  // movement; any other point is the final answer.
  const bool motion = rc == kInputValue && g_drag_state != 0 && answer_was_motion();
  // Any real answer, including a keyword, an empty line or a cancel, ends the drag before its
  // result is handed back.
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) {
    d.result = rc;
    return rc;
  }
  // The accepted point is not passed to report, so the matrix stays as the last reported motion
  // left it.
  if (!motion) {
    d.final = p;
    d.result = kInputValue;
    return kInputValue;
  }
  // An unmoved cursor costs neither a call into the application nor a redraw.
  if (p.x == d.last.x && p.y == d.last.y && p.z == d.last.z) return kDragNothingNew;
  d.last = p;
  // The application writes its new matrix in place; a negative answer from it cancels the whole
  // drag.
  if (d.report(p, &d.matrix) < 0) {
    if (g_drag_state != 0) end_drag();
    d.result = kInputCancelled;
    return kInputCancelled;
  }
  cursor->point = p;
  return kDragMoved;
}

// Each previewed entity is shown through the application's matrix.
int set_drag_draw(DragCursor*) {
  // The transform is ended only if it began; when the matrix is refused, the entity is left
  // untransformed.
  if (begin_transform_from_matrix(g_set_drag.matrix)) {
    transform_current_entity();
    end_transform();
  }
  return 0;
}

// A block list's reference: attached from its path and placed (make) or read again (change)
// by the references' own attach and reload.
int attach_or_reload_reference(const char* name, const char* path, const AppReferencePlacement& placement,
                               int reload) {
  int result = kReferenceRequestFailed;
  // A reload works by name alone: path and placement matter only when the reference is attached.
  if (reload) {
    result = reload_reference_named(name);
  } else {
    AttachPlacement place;
    for (int i = 0; i < 3; ++i) {
      place.point[i] = placement.point[i];
      place.scale[i] = placement.scale[i];
    }
    place.rotation = placement.rotation;
    result = attach_placed_reference(name, path, place);
  }
  // The references' own codes are translated to the application's, and any code not listed becomes
  // the general failure.
  switch (result) {
    case kReferenceRequestDone: return kAppReferenceDone;
    case kReferenceFileMissing: return kAppReferenceFileMissing;
    case kReferenceNotAReference: return kAppReferenceNotReference;
    case kReferenceScaleRefused: return kAppReferenceBadPlacement;
    default: return kAppReferenceFailed;
  }
}

int drag_set(const ObjectId* ids, size_t count, const char* prompt,
             int (*report)(const Point3& at, TransformMatrix* matrix), Point3* final) {
  // Clears the last position, result and final point of an earlier drag.
  g_set_drag = SetDrag{};
  g_set_drag.report = report;
  // Ones on the diagonal make the starting matrix the identity, so the set is previewed in place
  // until report changes it.
  for (int r = 0; r < 3; ++r) g_set_drag.matrix.m[r][r] = 1.0;
  show_prompt(prompt);
  DragEntityList list{ids, count};
  // Motion answers are switched on for this loop only, and the caller's setting is put back
  // afterwards.
  const int saved_motion = g_motion_answers;
  g_motion_answers = 1;
  run_drag_loop(kDragAtOnce, set_drag_read, &list, set_drag_draw, nullptr);
  g_motion_answers = saved_motion;
  *final = g_set_drag.final;
  return g_set_drag.result;
}

}  // namespace

// One object picked for an application: the pick (or a name the user gave) hands out the object
// under it; the application's keywords are offered after the pick.
int pick_for_application(const char* prompt, const char* keywords, int nested, ObjectId* picked, Point3* point,
                         int* keyword) {
  // Goes round again when the entry asks for it, or when it yields no method, keyword, empty line
  // or cancel. The entry is built anew each time, so nothing carries over.
  for (;;) {
    MethodEntry entry;
    entry.resolve_nested = nested != 0;
    const int method = enter_keyword_or_name(prompt, "", 1, keywords, 0, &entry);
    if (method == kMethodNone) {
      if (entry.keyword > 0) {
        *keyword = entry.keyword;
        return kAppPickKeyword;
      }
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return entry.input_result;
      continue;
    }
    if (method == kMethodStop) return kInputCancelled;
    if (method == kMethodAskAgain) continue;
    if (method == kMethodNamed) {
      std::vector<FoundObject> named;
      find_entry_objects(entry, &named);
      // A name may match several objects; the first one found is handed out.
      if (named.empty()) return kAppPickMissed;
      *picked = named.front().id;
      *point = entry.first_point;
      return kAppPickObject;
    }
    std::vector<PickedObject> found;
    // The pick search runs only for pick methods, as the test before it short-circuits; past this
    // line the found list is used as non-empty.
    if (!is_pick_method(method) || pick_object_flags(entry, &found) <= 0) return kAppPickMissed;
    *picked = found.front().id;
    *point = found.front().point;
    return kAppPickObject;
  }
}

namespace {

// The innermost entity under the entry's pick of the object: an entity of a block reference's
// block (through references nested in it) with its chain, else the object itself.
int take_nested_for_application(const MethodEntry& entry, ObjectId object, ObjectId* picked, AppNestedChain* chain) {
  seek_current_entity(object);
  // The seek is confirmed by id, so a failed one is a miss rather than a read of some other
  // entity.
  if (current_entity_id() != object) return kAppPickMissed;
  int answer = kAppPickObject;
  if (g_current_entity.type == kCoreBlockReference) {
    NestedPickChain found;
    if (take_nested_pick(entry, &found) > 0) {
      *picked = found.entity;
      // The placement is transposed: its translation column becomes the last row. A shift of 5 in
      // x, held in m[0][3], lands in rows[3][0].
      for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) chain->rows[row][k] = found.placement.m[k][row];
      chain->references = found.references;
    } else {
      answer = kAppPickMissed;
    }
  } else {
    *picked = object;
  }
  // Reached on a miss inside the block too, so the entity opened by the seek is closed either way.
  close_current_entity();
  return answer;
}

int pick_nested_for_application(const char* prompt, const char* keywords, const Point3* at, ObjectId* picked,
                                Point3* point, int* keyword, AppNestedChain* chain) {
  for (;;) {
    MethodEntry entry;
    // The pick stays on the reference; the walk into its block follows.
    entry.resolve_nested = false;
    // With a given point nobody is asked: a pick entry is made up from the box around it, and
    // prompt and keywords go unused.
    if (at) {
      PixelRect box;
      if (!pick_box_for_point(*at, &box)) return kAppPickMissed;
      entry.method = kMethodPick;
      entry.boxes.push_back(box);
      entry.pick_points.push_back(*at);
      entry.first_point = *at;
    } else {
      const int method = enter_keyword_or_name(prompt, "", 1, keywords, 0, &entry);
      if (method == kMethodNone) {
        if (entry.keyword > 0) {
          *keyword = entry.keyword;
          return kAppPickKeyword;
        }
        if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return entry.input_result;
        continue;
      }
      if (method == kMethodStop) return kInputCancelled;
      if (method == kMethodAskAgain) continue;
      if (!is_pick_method(method)) return kAppPickMissed;
    }
    std::vector<PickedObject> found;
    // The point is stored before the walk into the block, so it can be set even when the walk then
    // reports a miss.
    if (pick_object_flags(entry, &found) <= 0) return kAppPickMissed;
    *point = found.front().point;
    return take_nested_for_application(entry, found.front().id, picked, chain);
  }
}

}  // namespace

void replay_part_in_views(ObjectId part, int mode) {
  // Every viewport on the list is replayed, not just the current one.
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) replay_entity_display(*v, part, mode);
}

void install_app_interface_services() {
  AppEntityServices s;
  s.begin_entity = begin_entity;
  s.update_text_geometry = [] { update_current_text_geometry(0); };
  s.draw_current = draw_current_object_into_views;
  s.erase_from_views = [](ObjectId id) { erase_entity_from_views(id, 1); };
  s.begin_transform = begin_transform_from_matrix;
  s.transform_current = transform_current_entity;
  s.end_transform = end_transform;
  s.viewport_view = [](int16_t number, AppViewValues* out) {
    ViewSnapshot view;
    // Returns 0 with the caller's values untouched when the viewport has no view record.
    if (!viewport_view_record(number, &view)) return 0;
    out->height = view.height;
    out->centre[0] = view.centre[0];
    out->centre[1] = view.centre[1];
    out->direction = view.direction;
    out->target = view.target;
    out->lens_length = view.lens_length;
    out->twist = view.twist;
    out->view_mode = view.view_mode;
    out->front_clip = view.front_clip;
    out->back_clip = view.back_clip;
    return 1;
  };
  s.set_viewport_view = [](int16_t number, const AppViewValues& in) {
    ViewSnapshot view;
    view.height = in.height;
    view.centre[0] = in.centre[0];
    view.centre[1] = in.centre[1];
    view.direction = in.direction;
    view.target = in.target;
    view.lens_length = in.lens_length;
    view.twist = in.twist;
    view.view_mode = in.view_mode;
    view.front_clip = in.front_clip;
    view.back_clip = in.back_clip;
    // The view is set through the undo's own route, as a list holding this single viewport.
    apply_undone_views({{number, view}}, 0);
  };
  s.text_box = [](const char* text, double height, double width_factor, int16_t style, double box[4]) {
    // Without a text extents hook the box is left as the caller passed it.
    if (g_text_extents_hook.extents) g_text_extents_hook.extents(text, height, width_factor, style, box);
  };
  // Reading or setting the tablet's calibration goes through the tablet set-up, so its flags
  // and undo follow.
  s.tablet_calibration = set_tablet_calibration;
  s.drag_entities = drag_set;
  s.pick_entity = pick_for_application;
  s.pick_nested_entity = pick_nested_for_application;
  s.replay_entity_part = replay_part_in_views;
  s.highlighting_available = [] { return g_screen_highlight_mode != 0 ? 1 : 0; };
  s.display_overrides_pending = [] { return (display_state_flags() & 2) != 0 ? 1 : 0; };
  s.regenerate = request_regeneration;
  s.messages_shown = messages_shown;
  s.redisplay_view = [] { redisplay_current_view_command(); };
  s.render_vector_plot = [](const std::vector<ObjectId>* entities, int normals, std::string* name) {
    // The plot writer answers 0 for success, while the application expects 1, so the result is
    // turned round.
    return vector_plot_file_of_members(entities, normals, name) == 0 ? 1 : 0;
  };
  // Replaces the whole table, so an entry set separately must be set after this call, as
  // compose_program does with notify_if_hatch_linked.
  g_app_entity_services = s;
  // Table records from lists: a stored record passes the audit's record check; a block list's
  // reference is attached or reloaded by the references to other drawings.
  set_app_table_record_check([](int index, const ObjectId* table) { return audit_table_record(index, table, 0); });
  set_app_reference_attacher(attach_or_reload_reference);
}

}  // namespace tracery
