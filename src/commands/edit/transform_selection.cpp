#include "commands/edit/transform_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/command_table.h"
#include "core/point_entry.h"
#include "core/transform_context.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "core/new_entity.h"
#include "objectdb/entity_list.h"
#include "objectdb/id_entry.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"
#include "platform/state_reset.h"

namespace tracery {

EditEventHooks g_edit_event_hooks;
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

Point3 to_world(const Point3& p) {
  Point3 out;
  normal_to_world_point(p, out);
  return out;
}

}  // namespace

// ---- The applier ---------------------------------------------------------------------------

void transform_selection(const std::vector<ObjectId>& set, void (*callback)(), int flags) {
  bool changed = false;
  const bool copy = (flags & kTransformCopy) != 0;
  const bool events = !(flags & kTransformNoEvents);
  if (!copy && g_edit_display_hooks.erase)
    for (ObjectId id : set) g_edit_display_hooks.erase(id);
  // The members are made current without walking the shared iterator; it is placed once, after
  // the pass, where seeking each member would have left it.
  // A plain entity without observers is opened for write at once and closed after its
  // write-back (left open for read while a redraw follows, as the display reads it).
  ObjectId unplaced;
  const int keep_readable = g_edit_display_hooks.redraw ? 1 : 0;
  for (ObjectId id : set) {
    bool in_place = false;
    if (copy) {
      seek_current_entity(id);
      unplaced = kNullId;
    } else {
      in_place = make_entity_current_for_write(id) != 0;
      if (!in_place) make_entity_current(id);
      unplaced = id;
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
  if (changed && events) {
    notify(kEventChanged, kChangedComplete, kNullId, kNullId);
    notify(kEventChanged, kChangedCommandEnds, kNullId, kNullId);
  }
  update_listing();
}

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

int move_copy_command(int move, const Point3* given_base) {
  std::vector<ObjectId> set;
  if (select_members(&set) == 0) return kCommandDone;
  bool multiple = false;
  if (given_base) {
    g_edit_base_point = *given_base;
  } else {
    for (;;) {
      InputRequest r{};
      r.flags = kInput3dPoint | kInputNoLimitsCheck | (move ? 0 : kInputKeywords);
      r.keywords = move ? nullptr : message(kMsgCopyKeywords);
      if (multiple) r.flags &= ~kInputKeywords;
      show_prompt(message(move ? kMsgMoveBase : multiple ? kMsgCopyMultipleBase : kMsgCopyBase));
      const int rc = get_point(&r, &g_edit_base_point);
      if (rc == kInputCancelled || rc == kInputEmpty) return kCommandDone;
      if (rc == 1 && !move) {
        multiple = true;
        continue;
      }
      if (rc == kInputValue) break;
    }
  }
  do {
    g_edit_scale = 1.0;
    g_edit_angle = 0.0;
    g_last_point = g_edit_base_point;
    InputRequest r{};
    r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed | kInputBasePointShown;
    show_prompt(message(kMsgSecondPoint));
    int rc = get_point_from_base(&r, &g_edit_second_point);
    if (rc == kInputEmpty && !multiple) {
      // The base point is the displacement, from the coordinate system's origin.
      g_edit_second_point = g_edit_base_point;
      Point3 origin;
      user_to_normal_point(Point3{0.0, 0.0, 0.0}, origin);
      g_edit_base_point = origin;
      rc = kInputValue;
    }
    if (rc != kInputValue) break;
    set_edit_transform(1);
    transform_selection(set, [] { transform_current_entity(); }, move ? 0 : kTransformCopy);
  } while (multiple);
  set_edit_transform(0);
  return kCommandDone;
}

namespace {

// The rotate and scale dialogue: the value, or the reference and the new value. 0 with the
// value, or the input result that ended it.
int ask_with_reference(bool rotate, double* value) {
  for (int state = 1;;) {
    InputRequest r{};
    r.flags = kInputKeywords | (rotate ? 0 : kInputNoZero | kInputNoNegative);
    r.keywords = message(kMsgRotateScaleKeywords);
    if (state == 1) {
      show_prompt(message(rotate ? kMsgRotationAngle : kMsgScaleFactor));
      g_last_point = g_edit_base_point;
      const int rc = rotate ? get_angle_measured(&r, value) : get_distance_value(&r, value);
      if (rc == 1) {
        state = 2;
        continue;
      }
      return rc;
    }
    InputRequest ref{};
    ref.flags = kInputEmptyAllowed | (rotate ? 0 : kInputNoZero | kInputNoNegative);
    show_prompt(message(rotate ? kMsgReferenceAngle : kMsgReferenceLength));
    double reference = rotate ? 0.0 : 1.0;
    const int got = rotate ? get_angle_absolute(&ref, &reference) : get_distance_value(&ref, &reference);
    if (got == kInputCancelled) return got;
    if (got == kInputEmpty) reference = rotate ? 0.0 : 1.0;
    InputRequest next{};
    next.flags = rotate ? 0 : kInputNoZero | kInputNoNegative;
    show_prompt(message(rotate ? kMsgNewAngle : kMsgNewLength));
    g_last_point = g_edit_base_point;
    double fresh = 0.0;
    const int rc = rotate ? get_angle_absolute(&next, &fresh) : get_distance_value(&next, &fresh);
    if (rc != kInputValue) return rc;
    if (rotate) {
      g_edit_reference_angle = reference;
      *value = fresh - reference;
    } else {
      g_edit_reference_length = reference;
      *value = fresh / reference;
    }
    return kInputValue;
  }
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
  double value = rotate ? 0.0 : 1.0;
  if (ask_with_reference(rotate, &value) != kInputValue) return kCommandDone;
  g_edit_angle = rotate ? value : 0.0;
  g_edit_scale = rotate ? 1.0 : value;
  set_edit_transform(1);
  notify_matrix(rotate ? kEventRotate : kEventScale);
  transform_selection(set, [] { transform_current_entity(); }, rotate ? kTransformDimension
                                                                      : kTransformDimension | kTransformScales);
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
}
TR_REGISTER_STATE_RESET(reset_transform_selection_state, kResetRankProgram)

}  // namespace tracery
