/*
 * Replays the records already stored in the display files to redraw, erase, highlight or
 * unhighlight an entity in one view or several. The entry points choose the views; whole entities
 * are split into their parts and go through replay_entity_display, while something nested inside
 * references goes through replay_subentity_path. Both look up the entity's position through
 * g_regeneration_hooks, set the global draw, erase, drag and highlight flags for the walk, and put
 * them back afterwards. Because those flags are shared, one replay must finish before another
 * starts, and g_entity_replay_active enforces this.
 */
#include "display/entity_redraw.h"

#include "display/display_files.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

// Holds kReplayHighlight or kReplayUnhighlight while such a replay runs, and 0 otherwise.
int g_display_highlight = 0;
int g_entity_replay_active = 0;

// Returns the replayed count, 0 when the view has no position for the entity, or -1 when the call
// is refused because a replay is running or the mode is out of range. The range test relies on
// kReplayRedraw being the lowest mode and kReplayRedrawErasing the highest.
int replay_entity_display(ViewportRecord& view, ObjectId entity, int mode) {
  TR_ASSERT(!g_entity_replay_active);
  TR_ASSERT(mode >= kReplayRedraw && mode <= kReplayRedrawErasing);
  if (g_entity_replay_active || mode < kReplayRedraw || mode > kReplayRedrawErasing) return -1;
  const int32_t position =
      g_regeneration_hooks.entity_position ? g_regeneration_hooks.entity_position(entity, view) : 0;
  if (position <= 0) return 0;
  const int saved_draw = g_display_draw_flag;
  const int saved_erase = g_display_erase;
  const int saved_drag = g_display_drag_active;
  g_entity_replay_active = 1;
  g_display_draw_flag = 1;  // erasing draws too, in the background colour
  g_display_erase = (mode == kReplayErase || mode == kReplayRedrawErasing) ? 1 : 0;
  g_display_highlight = (mode == kReplayHighlight || mode == kReplayUnhighlight) ? mode : 0;
  g_display_drag_active = 0;
  const int count = replay_display_records(view, position);
  g_display_draw_flag = saved_draw;
  g_display_erase = saved_erase;
  g_display_drag_active = saved_drag;
  g_display_highlight = 0;
  g_entity_replay_active = 0;
  return count < 0 ? 0 : count;
}

namespace {

// The sequence kind of an entity (plain, complex, sub-entity or end marker); -1 unreadable.
int sequence_kind(ObjectId id) {
  EntityCoreRecord record;
  if (!g_index_entity_access.load || g_index_entity_access.load(id, &record).isNull()) return -1;
  return record.flags & kCoreSequenceKindMask;
}

// Runs the routine over every part of the entity: the entity itself and, when it is the first
// of several (a complex entity), the sub-entities after it up to and with its end marker. Each
// part has its own records in the display files, so a part left out would stay on the screen.
template <typename Routine>
void for_each_entity_part(ObjectId entity, Routine routine) {
  // The routine runs on a part before the link to the next one is read, so it must leave the
  // entity itself readable. The walk ends after the end marker, or before an entity of another
  // kind, which belongs to something else.
  if (entity.isNull()) return;
  routine(entity);
  if (sequence_kind(entity) != kCoreSequenceComplex || !g_index_entity_access.entity_after) return;
  for (ObjectId part = g_index_entity_access.entity_after(entity); !part.isNull();
       part = g_index_entity_access.entity_after(part)) {
    const int kind = sequence_kind(part);
    if (kind != kCoreSequenceSubEntity && kind != kCoreSequenceEndMarker) return;
    routine(part);
    if (kind == kCoreSequenceEndMarker) return;
  }
}

void replay_in_all_views(ObjectId entity, int mode) {
  for_each_entity_part(entity, [mode](ObjectId part) {
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) replay_entity_display(*v, part, mode);
  });
}

void replay_in_set(ObjectId entity, const ViewportSet* set, int mode) {
  if (!set) return;
  for_each_entity_part(entity, [set, mode](ObjectId part) {
    for (int i = 0; i < set->count; ++i) replay_entity_display(*set->member(i), part, mode);
  });
}

void replay_in_view(ViewportRecord& view, ObjectId entity, int mode) {
  for_each_entity_part(entity, [&view, mode](ObjectId part) { replay_entity_display(view, part, mode); });
}

}  // namespace

void redraw_entity(ObjectId entity) { replay_in_all_views(entity, kReplayRedraw); }
void erase_entity_display(ObjectId entity) { replay_in_all_views(entity, kReplayErase); }

// The returned set records which views were highlighted; pass it to unhighlight_entity to undo the
// highlight in the same views, even if the current view has changed since.
ViewportSet* highlight_entity(ObjectId entity) {
  ViewportSet* set = viewport_set_of_current_view();
  replay_in_set(entity, set, kReplayHighlight);
  return set;
}

void rehighlight_entity(ObjectId entity) {
  if (g_current_viewport) replay_in_view(*g_current_viewport, entity, kReplayHighlight);
}

void unhighlight_entity(ObjectId entity, const ViewportSet* set) { replay_in_set(entity, set, kReplayUnhighlight); }

// With current_only set, the current view is used only if it belongs to the set; otherwise nothing
// is drawn.
void highlight_entity_in_views(ObjectId entity, const ViewportSet* set, int current_only) {
  if (!current_only) {
    replay_in_set(entity, set, kReplayHighlight);
  } else if (g_current_viewport && viewport_set_contains(set, g_current_viewport)) {
    replay_in_view(*g_current_viewport, entity, kReplayHighlight);
  }
}

void erase_entity_display_and_drop(ObjectId entity, void (*drop)(ObjectId part, ViewportRecord& view)) {
  for_each_entity_part(entity, [drop](ObjectId part) {
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
      // Erasing comes before drop for the same part and view, because the erase still has to find
      // the part's records.
      replay_entity_display(*v, part, kReplayErase);
      if (drop) drop(part, *v);
    }
  });
}

// ---- Entities nested in block references ---------------------------------------------------

void NestingPath::apply(int32_t code, int32_t reference) {
  // The last pair is never removed, since the cases below write to pairs.back().
  auto pop = [this]() {
    if (pairs.size() > 1) pairs.pop_back();
  };
  switch (code) {
    // These codes open a level: the reference takes the last pair and a placeholder is added for
    // what lies inside. From a single placeholder, code -3 with reference 40 gives (-3, 40),
    // placeholder; code -4 with 52 then gives (-3, 40), (-4, 52); code -7 drops back to (-3, 40).
    case -3: case -5: case -13: case -15:
      pairs.back() = {code, reference};
      pairs.push_back({kNestingPlaceholder, -1});
      break;
    case -4: case -6: case -14: pairs.back() = {code, reference}; break;
    case -12: pairs.back() = {code, -1}; break;
    case -7: pop(); break;
    case -11:
      TR_ASSERT(pairs.size() == 2);
      [[fallthrough]];
    case -10:
      // A level opened by -13 stays open here; of these codes, only -7 closes it.
      if (pairs.size() < 2 || pairs[pairs.size() - 2].first != -13) pop();
      break;
    default: break;
  }
}

bool NestingPath::operator==(const NestingPath& other) const {
  if (pairs.size() != other.pairs.size()) return false;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].first != other.pairs[i].first) return false;
    // The reference of a -6 pair is ignored, so two paths that differ only there compare equal.
    if (pairs[i].first != -6 && pairs[i].second != other.pairs[i].second) return false;
  }
  return true;
}

namespace {

bool is_drawn_record(int32_t code) { return code == kRecordVector || code == -1 || code == -2 || code == -9; }
constexpr int32_t kObjectMarker = -17;

// How many levels of the nesting path, from the outside, name the references of the given path.
int matched_levels(const NestingPath& nesting, const std::vector<uint32_t>& references) {
  // Counting stops at the first difference: references 40, 52, 7 against levels 40, 52, -1 give 2.
  std::size_t k = 0;
  while (k < references.size() && k < nesting.pairs.size() &&
         static_cast<uint32_t>(nesting.pairs[k].second) == references[k])
    ++k;
  return static_cast<int>(k);
}

}  // namespace

// Walks the records from the position of path[0], the outermost reference, and executes only drawn
// ones lying under the whole path. Returns how many were executed, 0 when the view has no records
// to walk, or -1 for a refused call.
int replay_subentity_path(ViewportRecord& view, int count, const ObjectId* path, int extra_count,
                          const int32_t* extras, int mode) {
  TR_ASSERT(!g_entity_replay_active);
  TR_ASSERT(mode >= kReplayRedraw && mode <= kReplayRedrawErasing);
  TR_ASSERT(count >= 1 && path);
  if (g_entity_replay_active || mode < kReplayRedraw || mode > kReplayRedrawErasing || count < 1 || !path) return -1;
  std::vector<uint32_t> references;
  for (int i = 0; i < count; ++i)
    references.push_back(g_regeneration_hooks.display_reference ? g_regeneration_hooks.display_reference(path[i]) : 0);
  const int32_t position =
      g_regeneration_hooks.entity_position ? g_regeneration_hooks.entity_position(path[0], view) : 0;
  // The seek comes before any flag is changed, so this return has nothing to restore.
  if (position <= 0 || seek_display_entity(view, position) != kDisplayOk) return 0;
  const int saved_draw = g_display_draw_flag;
  const int saved_erase = g_display_erase;
  const int saved_drag = g_display_drag_active;
  g_entity_replay_active = 1;
  g_display_draw_flag = 1;
  g_display_erase = (mode == kReplayErase || mode == kReplayRedrawErasing) ? 1 : 0;
  g_display_highlight = (mode == kReplayHighlight || mode == kReplayUnhighlight) ? mode : 0;
  g_display_drag_active = 0;
  NestingPath nesting;
  const bool with_extras = extra_count > 0 && extras;
  // A path of one level without extras is the whole entity, from its first record.
  bool matched = count == 1 && !with_extras;
  // With extras, nothing is drawn until a marker names one of them.
  bool object_on = !with_extras;
  int performed = 0;
  DisplayRecordRegisters regs;
  while (interpret_display_record(view, regs) == 0) {
    if (is_drawn_record(regs.code)) {
      if (matched && object_on) {
        execute_display_record(view, regs);
        ++performed;
      }
      continue;
    }
    if (regs.code == kObjectMarker) {
      if (with_extras) {
        // Each marker decides anew for the records up to the next one: with extras 3 and 5, marker
        // 5 turns drawing on and marker 4 turns it off.
        object_on = false;
        for (int i = 0; i < extra_count; ++i) object_on = object_on || extras[i] == regs.x1;
      }
      continue;
    }
    nesting.apply(regs.code, regs.x1);
    // The result cannot exceed count, so deeper levels under the path still match. For path 40,
    // 52, a change of the second level to 53 gives 1 and ends the walk.
    const bool now = matched_levels(nesting, references) == count;
    if (matched && !now) break;  // past the records under the path
    matched = now;
  }
  g_display_draw_flag = saved_draw;
  g_display_erase = saved_erase;
  g_display_drag_active = saved_drag;
  g_display_highlight = 0;
  g_entity_replay_active = 0;
  return performed;
}

namespace {

void replay_path_in_set(int count, const ObjectId* path, int extra_count, const int32_t* extras,
                        const ViewportSet* set, int mode) {
  TR_ASSERT(set != nullptr);
  if (!set || count < 1 || !path) return;
  // A single level without extras is a whole entity, so it takes the route that also covers its
  // sub-entities and end marker; the path walk starts from path[0] alone.
  if (count == 1 && extra_count <= 0) {
    replay_in_set(path[0], set, mode);
    return;
  }
  for (int i = 0; i < set->count; ++i) replay_subentity_path(*set->member(i), count, path, extra_count, extras, mode);
}

}  // namespace

ViewportSet* highlight_subentity_path(int count, const ObjectId* path, int extra_count, const int32_t* extras) {
  ViewportSet* set = viewport_set_of_current_view();
  replay_path_in_set(count, path, extra_count, extras, set, kReplayHighlight);
  return set;
}

// Needs the same path, extras and set as the highlighting call, or some records stay highlighted.
void unhighlight_subentity_path(int count, const ObjectId* path, int extra_count, const int32_t* extras,
                                const ViewportSet* set) {
  replay_path_in_set(count, path, extra_count, extras, set, kReplayUnhighlight);
}

// An active flag left at 1 would make every later replay return -1.
void reset_entity_redraw_state() {
  g_display_highlight = 0;
  g_entity_replay_active = 0;
}
TR_REGISTER_STATE_RESET(reset_entity_redraw_state, kResetRankProgram);

}  // namespace tracery
