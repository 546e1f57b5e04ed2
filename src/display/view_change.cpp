#include "display/view_change.h"

#include <cmath>
#include <vector>

#include "bridge/entity_cursor.h"
#include "display/display_files.h"
#include "display/owed_picture.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// The changed view still fits the mapping its display file was drawn with: its visible box lies
// inside the view window, and the integer window of that box under the unchanged mapping shows
// the display file without magnifying it (on a virtual screen: inside the screen with at least
// one integer unit a pixel; without one: the pixel box itself). The integer window is then
// taken, so that a replay shows the changed view.
int transform_fits() {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return 0;
  // A view that does not fit leaves the mapping, its virtual window among it, as it was.
  double kept[4];
  for (int i = 0; i < 4; ++i) kept[i] = vp->virtual_window[i];
  const auto refuse = [vp, &kept] {
    for (int i = 0; i < 4; ++i) vp->virtual_window[i] = kept[i];
    return 0;
  };
  virtual_window_from_view();
  const double* w = vp->virtual_window;
  if (!(w[0] >= vp->view_left && w[1] <= vp->view_right && w[2] >= vp->view_lower && w[3] <= vp->view_upper))
    return refuse();
  int32_t x0, y0, x1, y1;
  world_to_pixel(w[0], w[2], &x0, &y0);
  world_to_pixel(w[1], w[3], &x1, &y1);
  const int pw = view_pixel_width(*vp), ph = view_pixel_height(*vp);
  if (vp->virtual_screen_coords) {
    if (x0 < 0 || y0 < 0 || x1 >= vp->virtual_width || y1 >= vp->virtual_height) return refuse();
    if (static_cast<int64_t>(x1) - x0 + 1 < pw || static_cast<int64_t>(y1) - y0 + 1 < ph) return refuse();
  } else if (x0 != 0 || y0 != 0 || x1 != pw - 1 || y1 != ph - 1) {
    return refuse();
  }
  integer_window_from_view();
  return 1;
}

RebuildHooks default_hooks() {
  RebuildHooks hooks;
  hooks.fits_virtual_screen = transform_fits;
  return hooks;
}

int nesting() { return g_rebuild_hooks.nesting_level ? g_rebuild_hooks.nesting_level() : 1; }

constexpr double kViewTolerance = 1e-10;

bool near(double a, double b) { return std::fabs(a - b) <= kViewTolerance * (1.0 + std::fabs(a) + std::fabs(b)); }

void apply_change(ViewportRecord& vp, const ViewChange& c) {
  vp.view_height = c.height;
  vp.view_centre[0] = c.centre[0];
  vp.view_centre[1] = c.centre[1];
  vp.target = c.target;
  vp.view_direction = c.direction;
  vp.view_mode = c.view_mode;
  vp.front_clip = c.front_clip;
  vp.back_clip = c.back_clip;
  vp.twist_angle = c.twist;
  vp.lens_length = c.lens_length;
}

ViewChange snapshot_of(const ViewportRecord& vp) {
  ViewChange c;
  c.height = vp.view_height;
  c.centre[0] = vp.view_centre[0];
  c.centre[1] = vp.view_centre[1];
  c.target = vp.target;
  c.direction = vp.view_direction;
  c.view_mode = vp.view_mode;
  c.front_clip = vp.front_clip;
  c.back_clip = vp.back_clip;
  c.twist = vp.twist_angle;
  c.lens_length = vp.lens_length;
  return c;
}

// The erased flag is read from the id entry: the entity need not be open.
bool drawable_entity(ObjectId id) {
  EntityImpl* entity = id.isNull() ? nullptr : entity_of_id(id.entry());
  const IdEntry* entry = entity ? final_id_entry(id.entry()) : nullptr;
  return entry && !(entry->flags & kIdErased);
}

// The sub-entities and the end marker after a complex entity, each drawn into the views; the
// walk stops after the end marker or at anything that is not a part.
void draw_parts_after(ObjectId owner, ViewportRecord* views) {
  for (ObjectId part = entity_after_id(owner); !part.isNull(); part = entity_after_id(part)) {
    EntityCoreRecord record;
    if (!g_index_entity_access.load || g_index_entity_access.load(part, &record).isNull()) return;
    const int kind = record.flags & kCoreSequenceKindMask;
    if (kind != kCoreSequenceSubEntity && kind != kCoreSequenceEndMarker) return;
    if (drawable_entity(part)) g_rebuild_hooks.draw_entity(part, views);
    if (kind == kCoreSequenceEndMarker) return;
  }
}

// Without a spatial index the drawing is walked in database order: every live entity is drawn
// into every view of the chain.
// Without the index (none could be filed) the entities are drawn in database order into the views that a walk of the index would give them to: the sheet view in sheet
// mode takes sheet-space entities, every other view model-space ones; erased entities and
// those on frozen layers are drawn into none. A complex entity's parts go to its views.
int rebuild_in_database_order(ViewportRecord* chain, ViewportRecord* saved) {
  std::vector<ViewportRecord*> views;
  for (ViewportRecord* v = chain; v; v = v->next_work) views.push_back(v);
  ViewportRecord* of_space[2] = {nullptr, nullptr};
  ViewportRecord** tail[2] = {&of_space[0], &of_space[1]};
  for (ViewportRecord* v : views) {
    const int s = !g_tiled_mode && v == &g_sheet_viewport ? 1 : 0;
    *tail[s] = v;
    tail[s] = &v->next_work;
  }
  *tail[0] = *tail[1] = nullptr;
  bool broken = false;
  ViewportRecord* owner_views = nullptr;
  for (ObjectId e = entity_after_id(kNullId); !e.isNull(); e = entity_after_id(e)) {
    if (g_rebuild_hooks.poll_break && g_rebuild_hooks.poll_break()) {
      broken = true;
      break;
    }
    if (!drawable_entity(e) || !g_rebuild_hooks.draw_entity) continue;
    EntityCoreRecord record;
    if (!g_index_entity_access.load || g_index_entity_access.load(e, &record).isNull()) continue;
    const int kind = record.flags & kCoreSequenceKindMask;
    ViewportRecord* to = nullptr;
    if (kind == kCoreSequenceSubEntity || kind == kCoreSequenceEndMarker) {
      to = owner_views;
    } else {
      const int sheet = g_index_entity_access.in_sheet_space && g_index_entity_access.in_sheet_space(e) ? 1 : 0;
      const bool frozen = g_index_entity_access.layer_colour &&
                          g_index_entity_access.layer_colour(record.layer_index) == kLayerFrozenMarker;
      to = frozen ? nullptr : of_space[sheet];
      owner_views = kind == kCoreSequenceComplex ? to : nullptr;
    }
    if (to) g_rebuild_hooks.draw_entity(e, to);
  }
  // The chain is given back linked in its order.
  for (size_t i = 0; i < views.size(); ++i) views[i]->next_work = i + 1 < views.size() ? views[i + 1] : nullptr;
  if (broken) print_message("%s\n", lookup_message(kViewChangeGroup, kRebuildBrokenId));
  g_rebuild_flags = 0;
  g_forced_rebuild = 0;
  g_current_viewport = saved;
  return broken ? 0 : 1;
}

}  // namespace

RebuildHooks g_rebuild_hooks = default_hooks();
uint16_t g_rebuild_flags = 0;
int g_rebuild_pending = 0;
int g_forced_rebuild = 0;

int view_keeps_display(const ViewChange& before) {
  const ViewportRecord* vp = g_current_viewport;
  if (!vp) return 0;
  if (g_forced_rebuild) return 0;
  const bool same_projection =
      near(vp->target.x, before.target.x) && near(vp->target.y, before.target.y) &&
      near(vp->target.z, before.target.z) && near(vp->view_direction.x, before.direction.x) &&
      near(vp->view_direction.y, before.direction.y) && near(vp->view_direction.z, before.direction.z) &&
      vp->view_mode == before.view_mode && vp->back_clip == before.back_clip && vp->front_clip == before.front_clip &&
      vp->twist_angle == before.twist && vp->lens_length == before.lens_length;
  // The fit is asked last: a view that fits takes its new integer window.
  if (!same_projection) return 0;
  return !g_rebuild_hooks.fits_virtual_screen || g_rebuild_hooks.fits_virtual_screen() ? 1 : 0;
}

int change_view(const ViewChange& change) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return 0;
  const ViewChange before = snapshot_of(*vp);
  apply_change(*vp, change);
  update_view_matrices();
  if (view_keeps_display(before)) {
    regenerate_current_view();
    return 1;
  }
  if (nesting() > 1) {
    // The display file no longer matches, and a rebuild cannot run inside a nested command: the
    // view goes back to what its display file shows.
    apply_change(*vp, before);
    update_view_matrices();
    print_message("%s\n", lookup_message(kViewChangeGroup, kViewChangeRefusedId));
    if (g_rebuild_hooks.discard_input) g_rebuild_hooks.discard_input();
    return 0;
  }
  rebuild_current_view_rescaled();
  return 2;
}

void request_regeneration() {
  g_rebuild_flags = 3;
  if (nesting() <= 1) {
    rebuild_all_views();
    return;
  }
  if (!g_rebuild_pending) print_message("%s\n", lookup_message(kViewChangeGroup, kRebuildPostponedId));
  g_rebuild_pending = 1;
}

int rebuild_working_views(ViewportRecord* chain) {
  TR_ASSERT(chain != nullptr);
  if (!chain) return 1;
  if (first_picture_owed()) {
    // A rebuild of every view is the owed picture; one of some views draws the others first.
    std::vector<ViewportRecord*> asked;
    for (ViewportRecord* v = chain; v; v = v->next_work) asked.push_back(v);
    size_t views = 0;
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) ++views;
    if (asked.size() < views) {
      draw_owed_picture();
      for (size_t i = 0; i < asked.size(); ++i) asked[i]->next_work = i + 1 < asked.size() ? asked[i + 1] : nullptr;
    }
    cancel_owed_picture();
  }
  // The index is filed first when the drawing's filing is owed (before the positions of the
  // entities drawn earlier are forgotten below with the others').
  file_owed_drawing();
  ViewportRecord* saved = g_current_viewport;
  for (ViewportRecord* v = chain; v; v = v->next_work) {
    prepare_view_display_file(*v);
    if (g_regeneration_hooks.clear_view) g_regeneration_hooks.clear_view(*v);
    if (g_regeneration_hooks.refresh_region) g_regeneration_hooks.refresh_region(*v);
  }
  // The files start anew: a position into their old records, held by an entity this rebuild
  // does not draw again, would replay something else or lie past their end.
  forget_filed_display_positions(chain);
  if (!g_index_root) return rebuild_in_database_order(chain, saved);
  // Every entity the index holds, with the views that accept it and those that refuse it, so
  // that each is placed again (a requested rebuild of the index moves it into the new tree) and
  // drawn into the accepting views alone.
  // The walk re-places every entity it hands out, so it must run over a tree being rebuilt:
  // re-placing into the tree being walked could meet an entity again.
  if (g_index_root && !g_index_rebuild_requested && !g_index_old_root) request_index_rebuild(1);
  IndexQuery query;
  EntityCoreRecord record;
  ObjectId id;
  bool broken = false;
  const int handle_order = (g_entity_order_flags & 0x10) != 0;
  for (ObjectId e = begin_split_query(&query, chain, handle_order, 0, kFilterClear, &record, &id); !e.isNull();
       e = split_query_next(&query, &record, &id)) {
    if (!broken && g_rebuild_hooks.poll_break && g_rebuild_hooks.poll_break()) broken = true;
    GridBox box = g_index_default_box;
    if (g_index_entity_access.read_box) g_index_entity_access.read_box(e, &box);
    index_entity(&record, e, &box, 0);
    if (g_index_entity_access.store_links) g_index_entity_access.store_links(e, &record);
    // After a break the remaining entities are still placed, but not drawn.
    if (!broken && query.accepted && g_rebuild_hooks.draw_entity) {
      g_rebuild_hooks.draw_entity(e, query.accepted);
      // A complex entity is filed alone: its sub-entities and end marker follow it in drawing
      // order and are drawn after it, into the same views.
      if ((record.flags & kCoreSequenceKindMask) == kCoreSequenceComplex) draw_parts_after(e, query.accepted);
    }
  }
  // The walk gives the chain back linked in its order.
  end_index_query(&query);
  if (broken) print_message("%s\n", lookup_message(kViewChangeGroup, kRebuildBrokenId));
  g_rebuild_flags = 0;
  g_forced_rebuild = 0;
  g_current_viewport = saved;
  return broken ? 0 : 1;
}

int rebuild_current_view() {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return 1;
  vp->next_work = nullptr;
  const int done = rebuild_working_views(vp);
  // What is drawn over the rebuilt view (grid, axis indicator).
  if (g_regeneration_hooks.finish_view) g_regeneration_hooks.finish_view(*vp);
  return done;
}

// The view's transform worked out again from its settings; a view not mapped to the screen (no
// pixels of its own) has none to work out.
void rescale_view(ViewportRecord& view) {
  if (view_pixel_width(view) <= 1 || view_pixel_height(view) <= 1) return;
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  update_view_transform(kViewAllowVirtualScreen);
  g_current_viewport = saved;
}

int rebuild_current_view_rescaled() {
  if (!g_current_viewport) return 1;
  rescale_view(*g_current_viewport);
  return rebuild_current_view();
}

int rebuild_current_view_showing(const ObjectId* ids, size_t count) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return 1;
  // An owed first picture is drawn first: the other views show the whole drawing.
  if (first_picture_owed()) {
    draw_owed_picture();
    cancel_owed_picture();
  }
  rescale_view(*vp);
  vp->next_work = nullptr;
  file_owed_drawing();
  prepare_view_display_file(*vp);
  if (g_regeneration_hooks.clear_view) g_regeneration_hooks.clear_view(*vp);
  if (g_regeneration_hooks.refresh_region) g_regeneration_hooks.refresh_region(*vp);
  forget_filed_display_positions(vp);
  for (size_t i = 0; ids && i < count; ++i) {
    const ObjectId e = ids[i];
    if (!drawable_entity(e) || !g_rebuild_hooks.draw_entity) continue;
    EntityCoreRecord record;
    if (!g_index_entity_access.load || g_index_entity_access.load(e, &record).isNull()) continue;
    g_current_viewport = vp;
    g_rebuild_hooks.draw_entity(e, vp);
    if ((record.flags & kCoreSequenceKindMask) == kCoreSequenceComplex) draw_parts_after(e, vp);
    vp->next_work = nullptr;
  }
  g_current_viewport = vp;
  if (g_regeneration_hooks.finish_view) g_regeneration_hooks.finish_view(*vp);
  return 1;
}

int rebuild_all_views() { return rebuild_marked_views(); }

int rebuild_marked_views() {
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) rescale_view(*v);
  ViewportRecord* chain = nullptr;
  ViewportRecord** tail = &chain;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    *tail = v;
    tail = &v->next_work;
  }
  *tail = nullptr;
  g_rebuild_pending = 0;
  const int done = chain ? rebuild_working_views(chain) : 1;
  // What is drawn over the rebuilt views (grid, axis indicator).
  for (ViewportRecord* v = g_viewport_list; v && g_regeneration_hooks.finish_view; v = v->next_viewport)
    g_regeneration_hooks.finish_view(*v);
  return done;
}

void reset_view_change_state() {
  g_rebuild_hooks = default_hooks();
  g_rebuild_flags = 0;
  g_rebuild_pending = 0;
  g_forced_rebuild = 0;
}
TR_REGISTER_STATE_RESET(reset_view_change_state, kResetRankProgram);

}  // namespace tracery
