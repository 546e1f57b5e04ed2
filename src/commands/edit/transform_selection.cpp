#include "commands/edit/transform_selection.h"
#include "commands/edit/viewport_edit_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "api/facade.h"
#include "bridge/group_access.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/command_table.h"
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "core/transform_context.h"
#include "core/typed_input.h"
#include "display/entity_display_state.h"
#include "entities/stored_transform.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "core/new_entity.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/state_reset.h"

namespace tracery {

EditEventHooks g_edit_event_hooks;
ViewportEditHooks g_viewport_edit_hooks;
EditSelectionHooks g_edit_selection_hooks;
EditDisplayHooks g_edit_display_hooks;

double g_edit_scale = 1.0;
double g_edit_reference_angle = 0.0;
Point3 g_edit_base_point{};
double g_edit_reference_length = 1.0;
double g_edit_angle = 0.0;
Point3 g_edit_second_point{};
int g_edit_base_typed_z = 0;
int g_edit_transform_active = 0;

namespace {

// Messages of group 229.
constexpr int kMsgRotateScaleKeywords = 1, kMsgCopyKeywords = 2, kMsgMoveBase = 3, kMsgCopyMultipleBase = 4;
constexpr int kMsgCopyBase = 5, kMsgSecondPoint = 6, kMsgRotationAngle = 7, kMsgNewAngle = 8;
constexpr int kMsgReferenceAngle = 9, kMsgScaleFactor = 10, kMsgNewLength = 11, kMsgReferenceLength = 12;
constexpr int kMsgRotateScaleBase = 14, kMsgSelectObjects = 20, kMsgSelectKeywords = 21, kMsgFound = 22;
constexpr int kSelectAll = 1, kSelectLast = 2;

const char* message(int id) { return lookup_message(kEditMessageGroup, id); }

void update_listing() {
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

void notify(int kind, int sub_kind, ObjectId first, ObjectId second) {
  if (!g_edit_event_hooks.notify) return;
  EditEvent e;
  e.kind = kind;
  e.sub_kind = sub_kind;
  e.first = first;
  e.second = second;
  e.real = g_edit_scale;
  g_edit_event_hooks.notify(e);
}

void notify_matrix(int kind) {
  if (!g_edit_event_hooks.notify) return;
  EditEvent e;
  e.kind = kind;
  e.matrix = compose_transform_context();
  g_edit_event_hooks.notify(e);
}

int is_linked(ObjectId id) {
  if (g_edit_event_hooks.is_linked) return g_edit_event_hooks.is_linked(id);
  if (id.isNull()) return 0;
  DbObjectFacade* object = nullptr;
  if (resolve_id(id.entry(), &object) != StatusOk) return 0;
  PersistentObject* impl = persistent_impl_of(object);
  return impl && (impl->flags() & kObjHasObservers) ? 1 : 0;
}

// The entity and, for a complex entity, its sub-entities in list order and its end marker.
std::vector<ObjectId> sequence_of(ObjectId id) {
  std::vector<ObjectId> ids{id};
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk) return ids;
  EntityListOwner* owner = list_owner_of(object);
  EntityList* list = owner ? owner->ownedEntityList() : nullptr;
  if (list && list->inDatabase()) {
    ObjectId at = list->first();
    const IdEntry* first = at.isNull() ? nullptr : final_id_entry(at.entry());
    if (first && (first->flags & kIdErased)) entity_next_link(&at, at, 1);
    while (!at.isNull()) {
      ids.push_back(at);
      if (at == list->last()) break;
      ObjectId next;
      if (entity_next_link(&next, at, 1) != StatusOk) break;
      at = next;
    }
  }
  const ObjectId end = owner ? owner->endMarkerId() : kNullId;
  if (!end.isNull()) ids.push_back(end);
  const Status closed = object->close();
  if (closed != StatusOk) check_call_result("object->close()", __FILE__, __LINE__, status_text(closed));
  return ids;
}

void redraw_current() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

// The provisional selection: ALL or Last, repeated until an empty answer.
int provisional_select(std::vector<ObjectId>* out) {
  for (;;) {
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = message(kMsgSelectKeywords);
    show_prompt(message(kMsgSelectObjects));
    const int rc = get_keyword(&r);
    if (rc == kSelectAll) {
      const int sheet = in_sheet_space();
      rewind_entity_iterator();
      while (next_entity() == 0) {
        const int kind = g_current_entity_core.flags & kCoreSequenceKindMask;
        if (g_current_entity.type <= 0 || (kind != kCoreSequencePlain && kind != kCoreSequenceComplex)) continue;
        if (entity_in_sheet_space(g_current_entity_id) != sheet) continue;
        out->push_back(g_current_entity_id);
      }
      close_current_entity();
    } else if (rc == kSelectLast) {
      ObjectId id = last_entity(0, 1);
      if (!id.isNull()) {
        seek_current_entity(id);
        const int kind = g_current_entity_core.flags & kCoreSequenceKindMask;
        if (kind == kCoreSequenceEndMarker) id = g_current_entity_core.owner;
        close_current_entity();
        out->push_back(id);
      }
    } else {
      break;
    }
    std::sort(out->begin(), out->end(), [](ObjectId a, ObjectId b) { return a.entry() < b.entry(); });
    out->erase(std::unique(out->begin(), out->end()), out->end());
    char text[120];
    std::snprintf(text, sizeof text, message(kMsgFound), static_cast<int>(out->size()));
    print_message("%s\n", text);
  }
  return static_cast<int>(out->size());
}

int select_members(std::vector<ObjectId>* set) {
  set->clear();
  return g_edit_selection_hooks.select ? g_edit_selection_hooks.select(set) : provisional_select(set);
}

// The open transformation context as the entities' stored-field transforms take it.
class ContextTransform final : public StoredTransform {
 public:
  explicit ContextTransform(const TransformContext& context)
      : StoredTransform(context.whole_matrix, context.matrix, context.scale) {}
  void setFrame(const Vector3& normal) override { transform_context_set_frame(normal); }
  Point3 mapFrame(const Point3& point) const override { return transform_context_map_frame(point); }
  double rotation() const override { return g_transform_context->rotation; }
  Vector3 newNormal() const override { return g_transform_context->new_normal; }
};

void report_failed(const char* what, Status status) {
  if (status != StatusOk) check_call_result(what, __FILE__, __LINE__, status_text(status));
}

// downgradeOpen of a plain write open: the write close and a read open, the entry locked
// meanwhile.
Status downgrade_plain_write(EntityImpl* entity, const PlainWritePass* pass) {
  IdEntry* entry = entity->finalIdEntry();
  const bool lock_here = entry && !(entry->flags & kIdLocked);
  if (lock_here) entry->flags |= kIdLocked;
  Status status = pass ? entity->closePlainWrite(*pass) : entity->closePlainWrite();
  if (status == StatusOk) status = entity->open(0, 1, 0);
  if (lock_here) entry->flags &= static_cast<uint16_t>(~kIdLocked);
  return status;
}

// Moves a plain line, circle, arc or text of model space by its own stored-field transform: opened
// for write, transformed (the class records the change for undo), told that the core wrote it
// and closed, which commits the undo record and tells the database of the change, as the
// record's write-back does; the command's redraw draws it. 1 when done; 0 when the member needs
// the record's road (nothing is left open or changed then).
//
// The database's facts (undo recording, suspended notifications) are taken at the first member
// opened and kept in *pass while nothing outside runs (pass->state): every member here is owned
// by the model space block, so all lie in its database; a database with observers of its own
// takes no pass (its notices could run code that changes the facts), and members with observers
// never reach this road. The caller forgets the facts whenever it runs outside code.
struct MovePass {
  enum State { Untaken, Taken, Refused } state = Untaken;
  PlainWritePass facts;
};

int transform_member_in_store(ObjectId id, ContextTransform& transform, MovePass* pass, PersistentObject** moved) {
  IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  if (!entry || (entry->flags & kIdErased)) return 0;
  // A resident entry holds its object; any other is loaded through the look-up.
  DbObjectFacade* object = (entry->flags & kIdResident) ? static_cast<DbObjectFacade*>(entry->target) : nullptr;
  if (!object && resolve_id(id.entry(), &object) != StatusOk) return 0;
  PersistentObject* impl = persistent_impl_of(object);
  // Observers hear of a change through the record's road; viewports lie in sheet space.
  if (!impl || (impl->flags() & (kObjHasObservers | kObjEntity)) != kObjEntity) return 0;
  if (g_model_space_block_id.isNull() || impl->ownerId() != g_model_space_block_id) return 0;
  auto* entity = static_cast<EntityImpl*>(impl);
  *moved = impl;
  const int stored_kind = has_stored_transform(entity);
  if (!stored_kind) return 0;
  // The object is at hand: opened without a second id look-up. A member open elsewhere (for
  // read by another holder, or for write) refuses the open.
  if (impl->openPlainWrite() != StatusOk) return 0;
  DbObjectFacade* const opened = object;
  if (pass->state == MovePass::Untaken)
    pass->state = take_plain_write_pass(impl, &pass->facts) ? MovePass::Taken : MovePass::Refused;
  const PlainWritePass* const facts = pass->state == MovePass::Taken ? &pass->facts : nullptr;
  transform.setPass(facts);
  if (facts && !g_edit_display_hooks.redraw) {
    // No redraw follows: the whole edit and close in one road.
    Status closed = StatusOk;
    if (!move_plain_stored_entity(entity, transform, *facts, stored_kind, &closed)) {
      report_failed("cancel()", opened->cancel());
      return 0;
    }
    report_failed("close()", closed);
    return 1;
  }
  if (!transform_stored_entity(entity, transform, stored_kind)) {
    // Refused before any change: the write open ends without a trace.
    report_failed("cancel()", opened->cancel());
    return 0;
  }
  // The core wrote it (as the facade's changeNotice(0) tells an entity open for write): the
  // command draws it, so the close queues no redraw. The entity has no observers to tell (the
  // test above; the transform adds none), so that is clearing the graphics mark.
  entity->clearFlags(kObjGraphicsModified);
  if (!g_edit_display_hooks.redraw) {
    report_failed("close()", facts ? entity->closePlainWrite(*facts) : entity->closePlainWrite());
    return 1;
  }
  // The command draws the moved entity from its record itself: the write open ends as the
  // record's write-back ends it when a redraw follows (a downgrade, which queues no redraw), and
  // the entity is made current for the drawing.
  report_failed("downgradeOpen()", downgrade_plain_write(entity, facts));
  make_entity_current(id);
  report_failed("close()", opened->close());
  return 1;
}

Point3 to_world(const Point3& p) {
  Point3 out;
  normal_to_world_point(p, out);
  return out;
}

// A viewport entity of the sheet, current: its rectangle transformed (or a copy appended with an
// entry of its own), then its view follows through the sheet viewports.
void transform_viewport_entity(ObjectId id, bool copy, bool in_place, void (*callback)(), bool events,
                               std::vector<std::pair<ObjectId, ObjectId>>* copies) {
  const Point3 old_centre = g_current_entity.centre;
  const double old_height = g_current_entity.row_spacing;
  if (!copy && g_viewport_edit_hooks.before) g_viewport_edit_hooks.before(g_current_entity.viewport_id);
  callback();
  if (copy) {
    const int index = g_viewport_edit_hooks.new_entry ? g_viewport_edit_hooks.new_entry(g_current_entity.viewport_id) : 0;
    if (index <= 0) return;
    g_current_entity.viewport_id = static_cast<int16_t>(index);
    if (append_current_entity() != 0) return;
    const ObjectId copy_id = g_current_entity_id;
    copies->emplace_back(id, copy_id);
    if (events) {
      notify(kEventCopied, 0, id, copy_id);
      notify(kEventChanged, kChangedCopyMade, id, copy_id);
    }
    close_current_entity();
    if (g_viewport_edit_hooks.copied) g_viewport_edit_hooks.copied(copy_id, index);
    return;
  }
  if (in_place) update_current_entity_in_place(0);
  else update_current_entity();
  close_current_entity();
  g_viewport_edit_hooks.changed(id, old_centre, old_height);
}

}  // namespace

// ---- The applier ---------------------------------------------------------------------------

void transform_selection(const std::vector<ObjectId>& set, void (*callback)(), int flags) {
  bool changed = false;
  const bool copy = (flags & kTransformCopy) != 0;
  std::vector<std::pair<ObjectId, ObjectId>> copies;
  const bool events = !(flags & kTransformNoEvents);
  if (!copy && g_edit_display_hooks.erase)
    for (ObjectId id : set) g_edit_display_hooks.erase(id);
  // The members are made current without walking the shared iterator; it is placed once, after
  // the pass, where seeking each member would have left it.
  // A plain entity without observers is opened for write at once and closed after its
  // write-back (left open for read while a redraw follows, as the display reads it).
  ObjectId unplaced;
  const int keep_readable = g_edit_display_hooks.redraw ? 1 : 0;
  // The commands' own callback lets plain members transform their stored fields.
  const bool in_store = !copy && callback == transform_by_edit_context && transform_context_open();
  std::optional<ContextTransform> stored;
  if (in_store) stored.emplace(*g_transform_context);
  MovePass pass;
  // The hooks below run code outside this pass: the database's facts are taken again after
  // them. Without hooks (and without a linked member) they hold for the whole pass.
  const bool outside_hooks = g_edit_display_hooks.redraw || g_edit_event_hooks.is_linked;
  for (ObjectId id : set) {
    if (in_store) {
      if (g_current_entity.object || !g_current_entity_id.isNull()) close_current_entity();
      PersistentObject* moved = nullptr;
      if (transform_member_in_store(id, *stored, &pass, &moved)) {
        unplaced = id;
        // is_linked without a hook: the moved object (the one the id resolves to) has observers.
        const bool linked = events && (g_edit_event_hooks.is_linked ? is_linked(id) != 0
                                                                     : (moved->flags() & kObjHasObservers) != 0);
        if (linked) {
          notify(kEventChanged, kChangedLinkedTransformed, id, id);
          changed = true;
          pass.state = MovePass::Untaken;
        }
        redraw_current();
        if (outside_hooks) pass.state = MovePass::Untaken;
        continue;
      }
    }
    // Every other road runs code outside the pass.
    pass.state = MovePass::Untaken;
    bool in_place = false;
    if (copy) {
      seek_current_entity(id);
      unplaced = kNullId;
    } else {
      in_place = make_entity_current_for_write(id) != 0;
      if (!in_place) make_entity_current(id);
      unplaced = id;
    }
    if (g_current_entity.type == kCoreViewport && g_current_entity.viewport_id > 1 && g_viewport_edit_hooks.changed) {
      transform_viewport_entity(id, copy, in_place, callback, events, &copies);
      if (copy) changed = true;
      continue;
    }
    if (g_current_entity.type <= 0 || g_current_entity.type == kCoreViewport) {
      if (in_place) {
        // Nothing was changed: the write open ends without a trace.
        if (g_current_entity.object) g_current_entity.object->cancel();
        g_current_entity.object = nullptr;
        g_current_entity_id = kNullId;
      }
      continue;
    }
    if (in_place) {
      const ObjectId current = g_current_entity_id;
      callback();
      update_current_entity_in_place(keep_readable);
      if (events && is_linked(current)) {
        notify(kEventChanged, kChangedLinkedTransformed, current, current);
        changed = true;
      }
      transform_context_store_points();
      redraw_current();
      continue;
    }
    // Only a complex entity has a sequence to follow it.
    const bool complex = (g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceComplex;
    // A simple entity is its own sequence (no list is made for it).
    const std::vector<ObjectId> members = complex ? sequence_of(id) : std::vector<ObjectId>{};
    const ObjectId* sequence = complex ? members.data() : &id;
    const size_t count = complex ? members.size() : 1;
    if (copy) {
      ObjectId copy_id;
      for (size_t i = 0; i < count; ++i) {
        seek_current_entity(sequence[i]);
        if (i > 0) {
          const int16_t type = g_current_entity.type;
          TR_ASSERT(type == kCoreVertex || type == kCoreAttribute || type == kCoreSequenceEnd);
        }
        callback();
        if (append_current_entity() != 0) break;
        if (i == 0) {
          copy_id = g_current_entity_id;
          copies.emplace_back(id, copy_id);
          if (events) {
            notify(kEventCopied, 0, id, copy_id);
            notify(kEventChanged, kChangedCopyMade, id, copy_id);
          }
        }
        transform_context_store_points();
        redraw_current();
      }
      changed = true;
      continue;
    }
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) {
        seek_current_entity(sequence[i]);
        unplaced = kNullId;
      }
      const ObjectId current = g_current_entity_id;
      callback();
      update_current_entity();
      if (events && i == 0 && (current.isNull() || is_linked(current))) {
        notify(kEventChanged, kChangedLinkedTransformed, current, current);
        changed = true;
      }
      transform_context_store_points();
      redraw_current();
    }
  }
  if (!unplaced.isNull()) place_iterator_after(unplaced);
  close_current_entity();
  // Groups copied whole become unnamed groups of their copies.
  if (!copies.empty()) add_copies_to_groups(copies);
  if (changed && events) {
    notify(kEventChanged, kChangedComplete, kNullId, kNullId);
    notify(kEventChanged, kChangedCommandEnds, kNullId, kNullId);
  }
  update_listing();
}

int select_edit_members(std::vector<ObjectId>* set) { return select_members(set); }

void announce_edit_transform(int kind, const TransformMatrix* matrix) {
  if (!g_edit_event_hooks.notify) return;
  if (!matrix) {
    notify_matrix(kind);
    return;
  }
  EditEvent e;
  e.kind = kind;
  e.matrix = *matrix;
  g_edit_event_hooks.notify(e);
}

void announce_stretch(const std::vector<ObjectId>& members, const Vector3& offset) {
  if (!g_edit_event_hooks.notify || members.empty()) return;
  EditEvent e;
  e.kind = kEventStretched;
  matrix_identity(e.matrix);
  matrix_set_translation(e.matrix, Point3{offset.x, offset.y, offset.z});
  e.members = &members;
  g_edit_event_hooks.notify(e);
}

void transform_by_edit_context() { transform_current_entity(); }

void set_edit_transform(int active) {
  const Point3 base = to_world(g_edit_base_point);
  const Point3 second = to_world(g_edit_second_point);
  AxisPair axes;
  const bool turned = g_edit_angle != 0.0;
  if (turned) rotation_about_axis(axes, g_default_extrusion, std::sin(g_edit_angle), std::cos(g_edit_angle));
  const double scale = g_edit_scale;
  if (g_edit_transform_active) end_transform();
  if (active == 1) begin_transform(&base, second, &scale, turned ? &axes : nullptr);
  g_edit_transform_active = active;
}

// ---- The commands ----------------------------------------------------------------------------

// ---- Drag previews ---------------------------------------------------------------------------

std::vector<ObjectId> edit_drag_ids(const std::vector<ObjectId>& set) {
  std::vector<ObjectId> ids;
  ids.reserve(set.size());
  for (ObjectId id : set) {
    seek_current_entity(id);
    if (g_current_entity.type <= 0 || g_current_entity.type == kCoreViewport) continue;
    if ((g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceComplex) {
      const std::vector<ObjectId> members = sequence_of(id);
      ids.insert(ids.end(), members.begin(), members.end());
    } else {
      ids.push_back(id);
    }
  }
  close_current_entity();
  return ids;
}

int run_selection_drag(int flags, DragPointCallback point, DragDrawCallback draw, const std::vector<ObjectId>& ids) {
  DragEntityList list{ids.data(), ids.size()};
  const int saved = g_motion_answers;
  g_motion_answers = 1;
  const int rc = run_drag_loop(flags, point, ids.empty() ? nullptr : &list, draw, nullptr);
  g_motion_answers = saved;
  return rc;
}

namespace {


// Shared by the drag callbacks of one command.
int g_copy_multiple = 0;        // copy repeats its second point
int g_edit_state = 1;           // rotate and scale: 1 first value, 3 the new value after a reference
double g_previous_value = 0.0;  // the angle or factor of the preview shown
InputRequest g_edit_request{};

// A final answer (no pointer motion) ends the drag here, erasing the preview: to the drag loop a
// value alone means "moved, draw again".
void end_drag_unless_motion(int motion) {
  if (!motion && g_drag_state != 0) end_drag();
}

int run_edit_drag(int flags, DragPointCallback callback, const std::vector<ObjectId>& ids) {
  return run_selection_drag(flags, callback, edit_drag_redraw, ids);
}

int move_copy_drag(DragCursor* cursor) {
  const Point3 previous = g_edit_second_point;
  // Relative answers refer to the base point.
  g_last_point = g_edit_base_point;
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed;
  Point3 second{};
  // While the selection follows the pointer no rubber band is drawn besides it.
  int rc = g_drag_state != 0 ? get_point(&r, &second) : get_point_from_base(&r, &second);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc == kInputValue) {
    if (motion && second.x == previous.x && second.y == previous.y && second.z == previous.z) return kDragNothingNew;
    g_edit_second_point = second;
  }
  if (rc == kInputEmpty && !g_copy_multiple) {
    // The base point is the displacement, from the coordinate system's origin.
    g_edit_second_point = g_edit_base_point;
    Point3 origin;
    user_to_normal_point(Point3{0.0, 0.0, 0.0}, origin);
    g_edit_base_point = origin;
    if (!g_edit_base_typed_z) g_edit_second_point.z = origin.z;
  }
  if (rc == kInputValue || (rc == kInputEmpty && !g_copy_multiple)) {
    if (cursor) cursor->point = g_edit_second_point;
    set_edit_transform(1);
  }
  return rc;
}

int rotate_drag(DragCursor*) {
  g_last_point = g_edit_base_point;
  InputRequest r = g_edit_request;
  double angle = 0.0;
  const int rc = g_edit_state == 1 ? get_angle_measured(&r, &angle) : get_angle_absolute(&r, &angle);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc != kInputValue) return rc;
  angle -= g_edit_reference_angle;
  if (motion && angle == g_previous_value) return kDragNothingNew;
  g_previous_value = angle;
  g_edit_angle = angle;
  set_edit_transform(1);
  return kInputValue;
}

int scale_drag(DragCursor*) {
  g_last_point = g_edit_base_point;
  InputRequest r = g_edit_request;
  double factor = 0.0;
  const int rc = get_distance_value(&r, &factor);
  const int motion = rc == kInputValue && answer_was_motion();
  end_drag_unless_motion(motion);
  if (rc != kInputValue) return rc;
  factor /= g_edit_reference_length;
  if (motion && factor == g_previous_value) return kDragNothingNew;
  g_previous_value = factor;
  g_edit_scale = factor;
  set_edit_transform(1);
  return kInputValue;
}

}  // namespace

int edit_drag_redraw(DragCursor*) {
  // Before the first position there is no context; an entity kept only in the object model is
  // shown where it is.
  if (!transform_context_open() || g_current_entity.type == kCoreObjectOnly) return kDragNothingNew;
  transform_current_entity();
  transform_context_store_points();
  return kDragNothingNew;
}

int move_copy_command(int move, const Point3* given_base) {
  std::vector<ObjectId> set;
  if (select_members(&set) == 0) return kCommandDone;
  g_copy_multiple = 0;
  int drag_flags = kDragMoveMode;
  if (given_base) {
    g_edit_base_point = *given_base;
    drag_flags |= kDragAtOnce;
  } else {
    for (;;) {
      InputRequest r{};
      r.flags = kInput3dPoint | kInputNoLimitsCheck | (move ? 0 : kInputKeywords);
      r.keywords = move ? nullptr : message(kMsgCopyKeywords);
      if (g_copy_multiple) r.flags &= ~kInputKeywords;
      show_prompt(message(move ? kMsgMoveBase : g_copy_multiple ? kMsgCopyMultipleBase : kMsgCopyBase));
      const int rc = get_point(&r, &g_edit_base_point);
      g_edit_base_typed_z = (r.result_bits & kInputResultTypedZ) ? 1 : 0;
      if (rc == kInputCancelled || rc == kInputEmpty) return kCommandDone;
      if (rc == 1 && !move) {
        g_copy_multiple = 1;
        continue;
      }
      if (rc == kInputValue) break;
    }
  }
  const std::vector<ObjectId> ids = edit_drag_ids(set);
  do {
    g_edit_scale = 1.0;
    g_edit_angle = 0.0;
    g_edit_second_point.x = kDragSentinel;
    show_prompt(message(kMsgSecondPoint));
    const Point3 base = g_edit_base_point;
    int rc = run_edit_drag(drag_flags, move_copy_drag, ids);
    if (rc == kInputEmpty && !g_copy_multiple) rc = kInputValue;
    if (rc != kInputValue) break;
    transform_selection(set, transform_by_edit_context, move ? 0 : kTransformCopy);
    g_edit_base_point = base;
  } while (g_copy_multiple);
  g_copy_multiple = 0;
  set_edit_transform(0);
  return kCommandDone;
}

namespace {

// The rotate and scale dialogue: the value dragged, or a reference and then the new value
// dragged. The input result that ended it; 0 with the value in the edit state.
int drag_with_reference(bool rotate, int drag_flags, const std::vector<ObjectId>& ids) {
  g_edit_state = 1;
  int rc = kInputCancelled;
  while (g_edit_state < 4) {
    if (g_edit_state == 1 || g_edit_state == 3) {
      const bool first = g_edit_state == 1;
      g_edit_request = InputRequest{};
      // Picks measure from the base point.
      g_edit_request.flags = kInputFromLastPoint | kInputNoLimitsCheck | (first ? kInputKeywords : 0) |
                             (rotate ? 0 : kInputNoZero | kInputNoNegative);
      g_edit_request.keywords = first ? message(kMsgRotateScaleKeywords) : nullptr;
      show_prompt(message(rotate ? (first ? kMsgRotationAngle : kMsgNewAngle) : (first ? kMsgScaleFactor : kMsgNewLength)));
      g_edit_scale = 1.0;
      g_edit_angle = 0.0;
      g_edit_second_point = g_edit_base_point;
      // No value shown yet: the first position always counts as a change.
      g_previous_value = rotate ? 1e20 : -1.0;
      rc = run_edit_drag(drag_flags | kDragCommitInDrag, rotate ? rotate_drag : scale_drag, ids);
      g_edit_state = first && rc == 1 ? 2 : 4;
      continue;
    }
    // The reference value, asked without a drag.
    InputRequest ref{};
    ref.flags = kInputEmptyAllowed | (rotate ? 0 : kInputNoZero | kInputNoNegative);
    show_prompt(message(rotate ? kMsgReferenceAngle : kMsgReferenceLength));
    g_last_point = g_edit_base_point;
    double reference = rotate ? 0.0 : 1.0;
    rc = rotate ? get_angle_absolute(&ref, &reference) : get_distance_value(&ref, &reference);
    if (rc == kInputCancelled) break;
    if (rc == kInputEmpty) reference = rotate ? 0.0 : 1.0;
    if (rc == kInputEmpty || rc == kInputValue) {
      if (rotate) g_edit_reference_angle = reference;
      else g_edit_reference_length = reference;
      g_edit_state = 3;
    }
  }
  g_edit_state = 4;
  return rc;
}

int rotate_or_scale(bool rotate) {
  std::vector<ObjectId> set;
  if (select_members(&set) == 0) return kCommandDone;
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck;
  show_prompt(message(kMsgRotateScaleBase));
  if (get_point(&r, &g_edit_base_point) != kInputValue) return kCommandDone;
  g_edit_second_point = g_edit_base_point;
  g_edit_reference_angle = 0.0;
  g_edit_reference_length = 1.0;
  const std::vector<ObjectId> ids = edit_drag_ids(set);
  const int rc = drag_with_reference(rotate, kDragMoveMode, ids);
  // Only a value given transforms (an empty answer or a cancel leaves the selection as it is).
  if (rc == kInputValue) {
    set_edit_transform(1);
    announce_edit_transform(rotate ? kEventRotate : kEventScale);
    transform_selection(set, transform_by_edit_context,
                        rotate ? kTransformDimension : kTransformDimension | kTransformScales);
  }
  set_edit_transform(0);
  return kCommandDone;
}

int move_handler(int, const char*) { return move_copy_command(1, nullptr); }
int copy_handler(int, const char*) { return move_copy_command(0, nullptr); }
int rotate_handler(int, const char*) { return rotate_command(); }
int scale_handler(int, const char*) { return scale_command(); }

}  // namespace

int rotate_command() { return rotate_or_scale(true); }
int scale_command() { return rotate_or_scale(false); }

void install_transform_commands() {
  set_command_handler(13, move_handler);
  set_command_handler(31, copy_handler);
  set_command_handler(102, rotate_handler);
  set_command_handler(103, scale_handler);
}

void reset_transform_selection_state() {
  if (g_edit_transform_active) end_transform();
  g_edit_event_hooks = EditEventHooks{};
  g_viewport_edit_hooks = ViewportEditHooks{};
  g_edit_selection_hooks = EditSelectionHooks{};
  g_edit_display_hooks = EditDisplayHooks{};
  g_edit_scale = 1.0;
  g_edit_reference_angle = 0.0;
  g_edit_base_point = Point3{};
  g_edit_reference_length = 1.0;
  g_edit_angle = 0.0;
  g_edit_second_point = Point3{};
  g_edit_base_typed_z = 0;
  g_edit_transform_active = 0;
  g_copy_multiple = 0;
  g_edit_state = 1;
  g_previous_value = 0.0;
  g_edit_request = InputRequest{};
}
TR_REGISTER_STATE_RESET(reset_transform_selection_state, kResetRankProgram)

}  // namespace tracery
