#include "display/regeneration.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/entity_cursor.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/owed_picture.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

int32_t link_entity_position(ObjectId id, const ViewportRecord& view) {
  if (id.isNull()) return 0;
  const DisplayLink* link = entity_display_record(id.entry());
  if (!link) return 0;
  if (&view == sheet_viewport()) return static_cast<int32_t>(link->sheet_position);
  if (!view.entity_slot_stream) return 0;
  return static_cast<int32_t>(read_link_slot(link, &view));
}

uint32_t link_display_reference(ObjectId id) {
  if (id.isNull()) return 0;
  const DisplayLink* link = entity_display_record(id.entry());
  return link ? link->sequence() : 0;
}

RegenerationHooks default_hooks() {
  RegenerationHooks hooks;
  hooks.entity_position = link_entity_position;
  hooks.display_reference = link_display_reference;
  hooks.refresh_region = refresh_view_region;
  hooks.rect_region = refresh_rect_region;
  return hooks;
}

constexpr int kRecordsPerPoll = 100;
constexpr int kEntityPollCap = 15;

bool drawable_entity(ObjectId id) {
  EntityImpl* entity = id.isNull() ? nullptr : entity_of_id(id.entry());
  // The erased flag is read from the id entry: the entity is not open here.
  const IdEntry* entry = entity ? final_id_entry(id.entry()) : nullptr;
  return entry && !(entry->flags & kIdErased);
}

int32_t position_in(ObjectId id, const ViewportRecord& view) {
  return g_regeneration_hooks.entity_position ? g_regeneration_hooks.entity_position(id, view) : 0;
}

// One entity's records in the view, from its position (0: none there); false on a break.
bool replay_entity(ViewportRecord& view, int32_t position, DisplayReplayPolls& polls) {
  if (position <= 0 || seek_display_entity(view, position) != kDisplayOk) return true;
  return replay_display_polled(view, polls);
}

// Every live entity of the drawing in database order, from its records in the view.
bool replay_in_database_order(ViewportRecord& view, DisplayReplayPolls& polls) {
  for (ObjectId e = entity_after_id(kNullId); !e.isNull(); e = entity_after_id(e)) {
    if (!drawable_entity(e)) continue;
    const int32_t position = position_in(e, view);
    if (position <= 0) continue;
    if (polls.counter > kEntityPollCap) polls.counter = kEntityPollCap;
    if (!replay_entity(view, position, polls)) return false;
  }
  return true;
}

// The records of the sub-entities and end marker after a complex entity, in drawing order.
bool replay_parts_after(ViewportRecord& view, ObjectId owner, DisplayReplayPolls& polls) {
  for (ObjectId part = entity_after_id(owner); !part.isNull(); part = entity_after_id(part)) {
    EntityCoreRecord record;
    if (!g_index_entity_access.load || g_index_entity_access.load(part, &record).isNull()) return true;
    const int kind = record.flags & kCoreSequenceKindMask;
    if (kind != kCoreSequenceSubEntity && kind != kCoreSequenceEndMarker) return true;
    if (drawable_entity(part) && !replay_entity(view, position_in(part, view), polls)) return false;
    if (kind == kCoreSequenceEndMarker) return true;
  }
  return true;
}

using WalkList = RegenerationWalkList;
constexpr size_t kSharedWalkMaxViews = 64;

// 1 when the walk would test every entity alike for both views: the same query box, the same
// corner test (with the same window) and the same space.
bool same_walk_member(const ViewportRecord& a, const ViewportRecord& b) {
  const IndexQueryMember& x = a.index_state.member;
  const IndexQueryMember& y = b.index_state.member;
  if ((&a == sheet_viewport()) != (&b == sheet_viewport()) || x.corner_test != y.corner_test) return false;
  for (int k = 0; k < 3; ++k) {
    if (x.box.low[k] != y.box.low[k] || x.box.high[k] != y.box.high[k]) return false;
  }
  if (x.corner_test) {
    for (int k = 0; k < 4; ++k) {
      if (x.window[k] != y.window[k]) return false;
    }
  }
  return true;
}

// One walk of the index for the views at once: each view's list gets, in walk order, the
// positions in its file of the entities it accepts, read while the entity is at hand, and the
// complex entities among them, whose parts follow. Views that the walk would test alike (several
// views over the same region) take part through the first of them: each entity it accepts goes
// to the list of every view of its group.
void collect_walk(const std::vector<ViewportRecord*>& views, std::vector<WalkList>& lists) {
  const size_t n = views.size();
  if (lists.size() < n) lists.resize(n);
  for (auto& list : lists) {
    list.positions.clear();
    list.complex.clear();
  }
  // The walk's members: one view of each group, chained in the views' order; group_next links
  // the views of a group (n ends it), leader_at holds each member's view index.
  std::vector<size_t> group_next(n, n), leader_at;
  std::vector<size_t> group_last;
  ViewportRecord* chain = nullptr;
  ViewportRecord** tail = &chain;
  for (size_t i = 0; i < n; ++i) {
    size_t g = 0;
    while (g < leader_at.size() && !same_walk_member(*views[leader_at[g]], *views[i])) ++g;
    if (g < leader_at.size()) {
      group_next[group_last[g]] = i;
      group_last[g] = i;
      continue;
    }
    leader_at.push_back(i);
    group_last.push_back(i);
    *tail = views[i];
    tail = &views[i]->next_work;
  }
  *tail = nullptr;
  IndexQuery query;
  EntityCoreRecord record;
  ObjectId id;
  const int handle_order = (g_entity_order_flags & 4) != 0;
  const auto position_of = g_regeneration_hooks.entity_position;
  // At most kSharedWalkMaxViews members: the walk keeps them as bits.
  static_assert(kSharedWalkMaxViews <= kQueryMaskMembers);
  for (ObjectId e = begin_index_query(&query, chain, handle_order, 0, &record, &id); !e.isNull();
       e = index_query_next(&query, &record, &id)) {
    const bool complex = (record.flags & kCoreSequenceKindMask) == kCoreSequenceComplex;
    // Member i of the walk is the view leader_at[i]; bit i of the accepted mask says it takes
    // the entity.
    for (uint64_t accepted = query.accepted_mask; accepted; accepted &= accepted - 1) {
      const size_t member = static_cast<size_t>(__builtin_ctzll(accepted));
      for (size_t k = leader_at[member]; k < n; k = group_next[k]) {
        WalkList& list = lists[k];
        if (complex) list.complex.push_back({list.positions.size(), e});
        list.positions.push_back(position_of ? position_of(e, *views[k]) : 0);
      }
    }
  }
  end_index_query(&query);
}

// One view from its list: its view-level records, then its entities in walk order, each complex
// one followed by its parts.
bool replay_view_from_walk(ViewportRecord& view, const WalkList& list, DisplayReplayPolls& polls) {
  if (rewind_view_display_file(view) == kDisplayOk && !replay_display_polled(view, polls)) return false;
  view.next_work = nullptr;
  size_t from = 0;
  for (const auto& [index, owner] : list.complex) {
    if (!replay_display_entities(view, list.positions.data() + from, index + 1 - from, polls)) return false;
    if (!replay_parts_after(view, owner, polls)) return false;
    from = index + 1;
  }
  return replay_display_entities(view, list.positions.data() + from, list.positions.size() - from, polls);
}

// One view with a walk of its own (a view alone, or more views than one walk takes), or in
// database order without an index.
bool replay_view(ViewportRecord& view, std::vector<WalkList>& lists, DisplayReplayPolls& polls) {
  if (!g_index_root) {
    if (rewind_view_display_file(view) == kDisplayOk && !replay_display_polled(view, polls)) return false;
    view.next_work = nullptr;
    return replay_in_database_order(view, polls);
  }
  collect_walk({&view}, lists);
  return replay_view_from_walk(view, lists[0], polls);
}

void add_unique(std::vector<ViewportRecord*>& views, ViewportRecord* chain, const ViewportRecord* first) {
  for (ViewportRecord* v = chain; v; v = v->next_work) {
    if (view_in_chain(v, first)) continue;
    if (std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
  }
}

}  // namespace

std::vector<int32_t> view_replay_positions(ViewportRecord& view) {
  std::vector<int32_t> out;
  const auto add = [&out](int32_t position) {
    if (position > 0) out.push_back(position);
  };
  if (!g_index_root) {
    for (ObjectId e = entity_after_id(kNullId); !e.isNull(); e = entity_after_id(e))
      if (drawable_entity(e)) add(position_in(e, view));
    return out;
  }
  std::vector<WalkList> lists;
  collect_walk({&view}, lists);
  view.next_work = nullptr;
  const WalkList& list = lists[0];
  size_t next_complex = 0;
  for (size_t i = 0; i < list.positions.size(); ++i) {
    add(list.positions[i]);
    if (next_complex >= list.complex.size() || list.complex[next_complex].first != i) continue;
    // The parts that follow the complex entity, in drawing order.
    const ObjectId owner = list.complex[next_complex++].second;
    for (ObjectId part = entity_after_id(owner); !part.isNull(); part = entity_after_id(part)) {
      EntityCoreRecord record;
      if (!g_index_entity_access.load || g_index_entity_access.load(part, &record).isNull()) break;
      const int kind = record.flags & kCoreSequenceKindMask;
      if (kind != kCoreSequenceSubEntity && kind != kCoreSequenceEndMarker) break;
      if (drawable_entity(part)) add(position_in(part, view));
      if (kind == kCoreSequenceEndMarker) break;
    }
  }
  return out;
}

RegenerationHooks g_regeneration_hooks = default_hooks();
ViewportRecord* g_regenerating_views = nullptr;
int g_replay_pixel_limit_on = 0;
int32_t g_replay_pixel_limit[4] = {};
int g_regeneration_done = 0;
int g_regeneration_ran = 0;
uint8_t g_interactive_view_flags = 0;
uint16_t g_entity_order_flags = 0;
long g_regeneration_records = 0;
std::vector<RegenerationWalkList> g_regeneration_walk_lists;

int view_in_chain(const ViewportRecord* view, const ViewportRecord* chain) {
  for (const ViewportRecord* v = chain; v; v = v->next_work) {
    if (v == view) return 1;
  }
  return 0;
}

void refresh_view_region(ViewportRecord& view) {
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  int32_t region[6];
  for (int k = 0; k < 6; ++k) region[k] = g_default_index_region[k];
  if (view.window_flag) {
    projected_box_extents(view.virtual_window[0], view.virtual_window[2], view.virtual_window[1],
                          view.virtual_window[3], region);
  } else {
    projected_box_extents(view.view_left, view.view_lower, view.view_right, view.view_upper, region);
  }
  view.index_state.member.box = grid_box_from_region(region);
  g_current_viewport = saved;
}

void refresh_rect_region(ViewportRecord& view, const int32_t rect[4]) {
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  const int32_t* p = view.pixel_box;
  const int32_t origin_x = std::min(p[0], p[2]), origin_y = std::min(p[1], p[3]);
  const int h = view_pixel_height(view);
  const double fx = view.virtual_x_factor > 0.0 ? view.virtual_x_factor : 1.0;
  const double fy = view.virtual_y_factor > 0.0 ? view.virtual_y_factor : 1.0;
  // Pixels relative to the view's lower-left corner (y upwards), a pixel wider on every side,
  // to virtual-screen integers and on to display coordinates.
  const double left = rect[0] - origin_x - 1, right = rect[2] - origin_x + 2;
  const double lower = origin_y + h - 1 - rect[3] - 1, upper = origin_y + h - 1 - rect[1] + 2;
  double x1, y1, x2, y2;
  pixel_to_view(view.window_left + static_cast<int32_t>(std::floor(left / fx)),
                view.window_lower + static_cast<int32_t>(std::floor(lower / fy)), &x1, &y1);
  pixel_to_view(view.window_left + static_cast<int32_t>(std::ceil(right / fx)),
                view.window_lower + static_cast<int32_t>(std::ceil(upper / fy)), &x2, &y2);
  int32_t region[6];
  projected_box_extents(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), region);
  view.index_state.member.box = grid_box_from_region(region);
  g_current_viewport = saved;
}

int find_view_needing_regen(int) {
  int number = 0;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    ++number;
    if (!g_display_lists || !v->driver_window.list_kept || v->driver_window.needs_regeneration) return number;
  }
  return 0;
}

namespace {

bool listed_in(const std::vector<ViewportRecord*>& views, const ViewportRecord* v) {
  return std::find(views.begin(), views.end(), v) != views.end();
}

// A pixel box as minimum x, minimum y, maximum x, maximum y (device y runs downwards).
struct PixelBox {
  int32_t v[4];
};
PixelBox pixel_box_of(const ViewportRecord& view) {
  const int32_t* p = view.pixel_box;
  return {{std::min(p[0], p[2]), std::min(p[1], p[3]), std::max(p[0], p[2]), std::max(p[1], p[3])}};
}
bool boxes_overlap(const PixelBox& a, const PixelBox& b) {
  return a.v[0] <= b.v[2] && b.v[0] <= a.v[2] && a.v[1] <= b.v[3] && b.v[1] <= a.v[3];
}

// A view replayed only under a device-pixel rectangle.
struct PartialReplay {
  ViewportRecord* view;
  PixelBox rect;
};
const PartialReplay* partial_of(const std::vector<PartialReplay>& partial, const ViewportRecord* v) {
  for (const PartialReplay& p : partial)
    if (p.view == v) return &p;
  return nullptr;
}

// The views of the view list that are in neither the first chain nor the second.
std::vector<ViewportRecord*> views_outside(ViewportRecord* first, const std::vector<ViewportRecord*>& second) {
  std::vector<ViewportRecord*> out;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
    if (!view_in_chain(v, first) && !listed_in(second, v)) out.push_back(v);
  return out;
}

// Each view of the chains cleared through the screen redraw, and the views of the third that the
// driver cannot restore from its own display list moved to the front of the second.
void clear_and_sort_third(ViewportRecord* first, std::vector<ViewportRecord*>& second,
                          std::vector<ViewportRecord*>& third) {
  for (ViewportRecord* v = first; v; v = v->next_work) {
    g_current_viewport = v;
    redraw_screen();
  }
  for (ViewportRecord* v : second) {
    g_current_viewport = v;
    redraw_screen();
  }
  for (ViewportRecord* v : third) {
    g_current_viewport = v;
    redraw_screen();
  }
  std::vector<ViewportRecord*> kept;
  for (ViewportRecord* v : third) {
    g_current_viewport = v;
    if (regenerate_display_list(0) != 0) second.insert(second.begin(), v);
    else kept.push_back(v);
  }
  third.swap(kept);
}

// The third chain: the views that the display driver refreshes itself when it can, the rest
// joining the second chain to be replayed. With every view taking part the driver refreshes the
// whole screen; in tiled mode each view of the chains is cleared; in sheet mode the views that
// overlap the chains' views are redrawn too, since clearing those boxes cleared part of them.
// Those go into uncleared: they are replayed over their image, as clearing one would clear part
// of the views it overlaps.
void arrange_third_chain(ViewportRecord* first, std::vector<ViewportRecord*>& second,
                         std::vector<ViewportRecord*>& third, std::vector<ViewportRecord*>& uncleared,
                         std::vector<PartialReplay>& partial) {
  bool all_views = true;
  for (ViewportRecord* v = g_viewport_list; v && all_views; v = v->next_viewport)
    all_views = view_in_chain(v, first) || listed_in(second, v) || listed_in(third, v);
  if (all_views) {
    redraw_all_viewports();
    std::vector<ViewportRecord*> rest = views_outside(first, second);
    if (find_view_needing_regen(0)) {
      second.insert(second.end(), rest.begin(), rest.end());
      third.clear();
    } else {
      third.swap(rest);
    }
    return;
  }
  if (g_tiled_mode) {
    clear_and_sort_third(first, second, third);
    return;
  }
  // Sheet mode: the union of the chains' pixel boxes, and every other view that overlaps one of
  // them.
  std::vector<ViewportRecord*> chains;
  for (ViewportRecord* v = first; v; v = v->next_work) chains.push_back(v);
  chains.insert(chains.end(), second.begin(), second.end());
  chains.insert(chains.end(), third.begin(), third.end());
  PixelBox uni{{g_current_viewport ? g_current_viewport->screen_width : 0,
                 g_current_viewport ? g_current_viewport->screen_height : 0, 0, 0}};
  for (const ViewportRecord* v : chains) {
    const PixelBox b = pixel_box_of(*v);
    for (int k = 0; k < 2; ++k) {
      uni.v[k] = std::min(uni.v[k], b.v[k]);
      uni.v[k + 2] = std::max(uni.v[k + 2], b.v[k + 2]);
    }
  }
  std::vector<ViewportRecord*> overlapped;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (listed_in(chains, v)) continue;
    for (const ViewportRecord* c : chains) {
      if (boxes_overlap(pixel_box_of(*v), pixel_box_of(*c))) {
        overlapped.push_back(v);
        break;
      }
    }
  }
  for (ViewportRecord* v : overlapped) v->grid_drawn = 0;
  clear_and_sort_third(first, second, third);
  // An overlapped view is replayed over its image, which is not cleared: whole when it lies
  // inside the union, else only where it overlaps the union (its entities there, held inside the
  // overlap by the driver's clip, so that they are not drawn over later entities outside it).
  for (ViewportRecord* v : overlapped) {
    const PixelBox box = pixel_box_of(*v);
    TR_ASSERT(boxes_overlap(box, uni));
    g_current_viewport = v;
    if (regenerate_display_list(0) == 0) {
      third.push_back(v);
      continue;
    }
    second.push_back(v);
    uncleared.push_back(v);
    const bool inside = box.v[0] >= uni.v[0] && box.v[1] >= uni.v[1] && box.v[2] <= uni.v[2] && box.v[3] <= uni.v[3];
    if (!inside) {
      partial.push_back({v, {{std::max(box.v[0], uni.v[0]), std::max(box.v[1], uni.v[1]), std::min(box.v[2], uni.v[2]),
                              std::min(box.v[3], uni.v[3])}}});
    }
  }
}

}  // namespace

int regenerate_views(ViewportRecord* first, ViewportRecord* second, ViewportRecord* third) {
  if (g_interactive_view_flags & 1) {
    g_interactive_view_flags |= 2;
    return 0;
  }
  if (!first && !second && !third) return 1;
  if (first_picture_owed()) {
    // The views are drawn before they are replayed; the drawing links every view anew, so the
    // chains are kept aside.
    std::vector<ViewportRecord*> chains[3];
    ViewportRecord* heads[3] = {first, second, third};
    for (int c = 0; c < 3; ++c)
      for (ViewportRecord* v = heads[c]; v; v = v->next_work) chains[c].push_back(v);
    draw_owed_picture();
    for (const auto& chain : chains)
      for (size_t i = 0; i < chain.size(); ++i) chain[i]->next_work = i + 1 < chain.size() ? chain[i + 1] : nullptr;
  }
  g_regeneration_ran = 0;
  g_regeneration_done = 0;
  g_regenerating_views = first;
  ViewportRecord* saved_current = g_current_viewport;
  g_regeneration_records = 0;

  // The second chain and the third, each view once and none of the first.
  std::vector<ViewportRecord*> views, third_views, uncleared;
  std::vector<PartialReplay> partial;
  add_unique(views, second, first);
  for (ViewportRecord* v = third; v; v = v->next_work)
    if (!view_in_chain(v, first) && !listed_in(views, v) && !listed_in(third_views, v)) third_views.push_back(v);
  if (!third_views.empty()) arrange_third_chain(first, views, third_views, uncleared, partial);
  g_current_viewport = saved_current;
  for (ViewportRecord* v : views) {
    const PartialReplay* part = partial_of(partial, v);
    if (part && !v->window_flag && g_regeneration_hooks.rect_region) g_regeneration_hooks.rect_region(*v, part->rect.v);
    else if (g_regeneration_hooks.refresh_region) g_regeneration_hooks.refresh_region(*v);
    v->being_regenerated = 1;
  }
  // View by view, so that a break leaves the views replayed before it complete.
  bool stopped = false;
  DisplayReplayPolls polls;
  polls.counter = polls.period = kRecordsPerPoll;
  polls.entity_cap = kEntityPollCap;
  polls.poll = g_regeneration_hooks.poll_break;
  // Several views share one walk of the index; each is then replayed on its own from it.
  const bool shared = g_index_root && views.size() > 1 && views.size() <= kSharedWalkMaxViews;
  // The kept lists are taken for this regeneration (one started from a hook meanwhile gets its own).
  std::vector<WalkList> lists;
  lists.swap(g_regeneration_walk_lists);
  if (shared) collect_walk(views, lists);
  for (size_t i = 0; i < views.size(); ++i) {
    ViewportRecord* v = views[i];
    g_current_viewport = v;
    if (g_regeneration_hooks.clear_view && !listed_in(uncleared, v)) g_regeneration_hooks.clear_view(*v);
    const PartialReplay* part = partial_of(partial, v);
    if (part) {
      for (int k = 0; k < 4; ++k) g_replay_pixel_limit[k] = part->rect.v[k];
      g_replay_pixel_limit_on = 1;
      if (g_display_driver) g_display_driver->clipRectangle(1, part->rect.v[0], part->rect.v[1], part->rect.v[2], part->rect.v[3]);
    }
    const bool going = shared ? replay_view_from_walk(*v, lists[i], polls) : replay_view(*v, lists, polls);
    if (part) {
      g_replay_pixel_limit_on = 0;
      if (g_display_driver) g_display_driver->clipRectangle(0, 0, 0, 0, 0);
    }
    if (!going) {
      stopped = true;
      break;
    }
  }
  g_regeneration_records = polls.records;
  for (auto& list : lists) {
    list.positions.clear();
    list.complex.clear();
  }
  lists.swap(g_regeneration_walk_lists);
  for (ViewportRecord* v : views) v->being_regenerated = 0;
  if (stopped) {
    print_message("%s\n", lookup_message(kRegenerationBreakGroup, kRegenerationBreakId));
  } else {
    g_regeneration_done = 1;
  }
  // The views the driver restored, then the replayed ones, as one chain for the caller.
  views.insert(views.begin(), third_views.begin(), third_views.end());
  for (size_t i = 0; i < views.size(); ++i) views[i]->next_work = i + 1 < views.size() ? views[i + 1] : nullptr;
  for (ViewportRecord* v : views) {
    if (g_regeneration_hooks.finish_view) g_regeneration_hooks.finish_view(*v);
  }
  g_current_viewport = saved_current;
  g_regenerating_views = nullptr;
  g_regeneration_ran = 1;
  return g_regeneration_done;
}

int regenerate_all_views() {
  ViewportRecord* chain = nullptr;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (view_in_chain(v, g_regenerating_views)) continue;
    v->next_work = chain;
    chain = v;
  }
  return regenerate_views(g_regenerating_views, chain, nullptr);
}

int regenerate_stale_views_command() {
  ViewportRecord* chain = nullptr;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (view_in_chain(v, g_regenerating_views)) continue;
    v->next_work = chain;
    chain = v;
  }
  return regenerate_views(g_regenerating_views, nullptr, chain);
}

int redisplay_current_view_command() {
  ViewportRecord* view = g_current_viewport;
  if (!view || view_in_chain(view, g_regenerating_views)) return 0;
  view->next_work = nullptr;
  return regenerate_views(g_regenerating_views, nullptr, view);
}

void regenerate_current_view() {
  ViewportRecord* view = g_current_viewport;
  if (!view || view_in_chain(view, g_regenerating_views)) return;
  view->next_work = nullptr;
  regenerate_views(g_regenerating_views, view, nullptr);
}

void reset_regeneration_state() {
  g_regeneration_hooks = default_hooks();
  g_regenerating_views = nullptr;
  g_replay_pixel_limit_on = 0;
  g_regeneration_done = 0;
  g_regeneration_ran = 0;
  g_interactive_view_flags = 0;
  g_entity_order_flags = 0;
  g_regeneration_records = 0;
  g_regeneration_walk_lists = {};
}
TR_REGISTER_STATE_RESET(reset_regeneration_state, kResetRankProgram);

}  // namespace tracery
