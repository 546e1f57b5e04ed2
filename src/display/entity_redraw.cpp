#include "display/entity_redraw.h"

#include "display/display_files.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

int g_display_highlight = 0;
int g_entity_replay_active = 0;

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

ViewportSet* highlight_entity(ObjectId entity) {
  ViewportSet* set = viewport_set_of_current_view();
  replay_in_set(entity, set, kReplayHighlight);
  return set;
}

void rehighlight_entity(ObjectId entity) {
  if (g_current_viewport) replay_in_view(*g_current_viewport, entity, kReplayHighlight);
}

void unhighlight_entity(ObjectId entity, const ViewportSet* set) { replay_in_set(entity, set, kReplayUnhighlight); }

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
      replay_entity_display(*v, part, kReplayErase);
      if (drop) drop(part, *v);
    }
  });
}

void reset_entity_redraw_state() {
  g_display_highlight = 0;
  g_entity_replay_active = 0;
}
TR_REGISTER_STATE_RESET(reset_entity_redraw_state, kResetRankProgram);

}  // namespace tracery
