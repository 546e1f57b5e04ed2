/*
 * Maintains the chain of viewports, linked by next_viewport, together with two working lists, work
 * and redisplay, that both run through the one next_work link of each record. Moving a view to the
 * front reorders the chain, makes that view current and, unless a drag is active, rebuilds the
 * work list in the new order. Code that needs a different work list for a while pushes the state
 * first: the heads go into a stack here, the links into the saved_work slots of the records, both
 * indexed by g_view_list_depth. Pushes and pops must therefore nest, each pop matching the kind of
 * its push. The bit array of layers held by each view is kept here too.
 */
#include "display/viewport_chains.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "display/display_driver.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "platform/state_reset.h"

namespace tracery {

int32_t g_driver_hook_value_passed = -1;

namespace {

// Each hook is optional: callers test the pointer before the call.
ViewChainHooks g_hooks;

// The saved heads of the two working lists, one pair per stack level.
struct SavedLists {
  ViewportRecord* work;
  ViewportRecord* redisplay;
};
// Indexed by g_view_list_depth. Only the heads are here; the links that belong to a level are in
// saved_work of the views.
SavedLists g_saved_lists[kViewListStackDepth];

// A bound on every walk along a chain: a chain longer than the view list is broken (a view
// linked into itself), and the walk stops instead of running for ever.
int chain_bound() {
  // Starts at 1, so three views give a bound of 4 and a walk over an intact chain ends at its null
  // link before the bound is used up.
  int count = 1;
  for (ViewportRecord* v = g_viewport_list; v && count < 100000; v = v->next_viewport) ++count;
  return count;
}

int drag_active() { return g_hooks.drag_active ? g_hooks.drag_active() : 0; }

// The corners may come in either order, hence the min and max. Shared edges count as overlap: x
// ranges 0 to 10 and 10 to 20 overlap when the y ranges do.
bool boxes_overlap(const int32_t* a, const int32_t* b) {
  int32_t a_x0 = std::min(a[0], a[2]), a_x1 = std::max(a[0], a[2]);
  int32_t a_y0 = std::min(a[1], a[3]), a_y1 = std::max(a[1], a[3]);
  int32_t b_x0 = std::min(b[0], b[2]), b_x1 = std::max(b[0], b[2]);
  int32_t b_y0 = std::min(b[1], b[3]), b_y1 = std::max(b[1], b[3]);
  return a_x0 <= b_x1 && b_x0 <= a_x1 && a_y0 <= b_y1 && b_y0 <= a_y1;
}

void count_views() {
  g_multiple_viewports = g_viewport_list && g_viewport_list->next_viewport ? 1 : 0;
}

// Saves the work link of every view of a chain at the stack level.
void save_work_links(ViewportRecord* head, int level, int bound) {
  for (ViewportRecord* v = head; v && bound-- > 0; v = v->next_work) v->saved_work[level] = v->next_work;
}

// Restores the work links of a chain from the stack level; the chain is walked along the saved
// links, which are the links being restored.
void restore_work_links(ViewportRecord* head, int level, int bound) {
  for (ViewportRecord* v = head; v && bound-- > 0; v = v->next_work) {
    // Must come before the loop steps on, since the step follows the link just restored.
    v->next_work = v->saved_work[level];
    // The depth has already been lowered by the pop, so a mark above it belongs to a level that
    // has ended.
    if (v->recording_suspended > g_view_list_depth) v->recording_suspended = 0;
  }
}

// Overwrites next_work of every view, which would also rewire the redisplay list, so that list is
// emptied.
void make_work_list_all_views() {
  int bound = chain_bound();
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport) v->next_work = v->next_viewport;
  g_viewport_work_list = g_viewport_list;
  g_viewport_redisplay_list = nullptr;
}

// Cuts the link behind the current view, so the former work list is lost unless it was pushed
// before. Without a current view the work list becomes empty.
void make_work_list_current_only() {
  if (g_current_viewport) g_current_viewport->next_work = nullptr;
  g_viewport_work_list = g_current_viewport;
}

}  // namespace

ViewChainHooks set_view_chain_hooks(const ViewChainHooks& hooks) {
  ViewChainHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

const ViewChainHooks& view_chain_hooks() { return g_hooks; }

int next_view_skipping_sheet() {
  // Steps off the sheet view first, so that next_view starts from its successor.
  if (g_current_viewport == &g_sheet_viewport) g_current_viewport = g_sheet_viewport.next_viewport;
  return next_view();
}

ViewportRecord* find_view_by_number(int number) {
  int bound = chain_bound();
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport)
    if (v->view_number == number) return v;
  return nullptr;
}

int16_t g_pick_viewport_mode = 0;

// The box edges belong to the view. Where views overlap, the one nearer the head of the chain
// wins, which is why moving a view to the front also makes it the one picked.
ViewportRecord* view_at_pixel(int x, int y) {
  int bound = chain_bound();
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport) {
    // The sheet view can only be hit in tiled mode; otherwise the search goes on to the views
    // after it.
    if (v == &g_sheet_viewport && !g_tiled_mode) continue;
    const int32_t* b = v->pixel_box;
    if (x >= std::min(b[0], b[2]) && x <= std::max(b[0], b[2]) && y >= std::min(b[1], b[3]) &&
        y <= std::max(b[1], b[3]))
      return v;
  }
  return nullptr;
}

// Returns 1 only when the chain changed; a view already at the head gives 0 and leaves the current
// view alone. With the chain A, B, C, moving C unlinks it from B and gives C, A, B.
int move_view_to_front(ViewportRecord* view) {
  TR_ASSERT(view != nullptr);
  if (!view || g_viewport_list == view) return 0;
  ViewportRecord** link = &g_viewport_list;
  int bound = chain_bound();
  while (*link && *link != view && bound-- > 0) link = &(*link)->next_viewport;
  TR_ASSERT(*link == view);
  if (*link != view) return 0;
  *link = view->next_viewport;
  view->next_viewport = g_viewport_list;
  g_viewport_list = view;
  g_current_viewport = view;
  // Has to follow the relinking, because the work links are copied from next_viewport.
  mark_all_views(0);
  // The value goes to the driver only when it differs from the last one passed, so switching
  // between views with equal values sends nothing.
  if (view->driver_hook_value != g_driver_hook_value_passed) {
    g_driver_hook_value_passed = view->driver_hook_value;
    display_pass_through(view->driver_hook_value, view->view_number);
  }
  return 1;
}

int make_view_current(ViewportRecord* view) {
  TR_ASSERT(view != nullptr);
  TR_ASSERT(g_current_viewport == nullptr || g_current_viewport == g_viewport_list);
  if (!view || view == g_current_viewport) return 0;
  ViewportRecord* old = g_current_viewport;
  // The old view's border is drawn while that view is still current and at the head; the new one's
  // follows after the switch.
  if (old && g_hooks.draw_border) g_hooks.draw_border(old, 2, 1);
  if (!move_view_to_front(view)) {
    // Already at the head but not current (the pointer was left elsewhere): it becomes current.
    g_current_viewport = view;
  }
  if (g_hooks.draw_border) g_hooks.draw_border(view, 2, 0);
  if (g_hooks.update_display_list) g_hooks.update_display_list();
  if (g_hooks.refresh_status_line) g_hooks.refresh_status_line();
  return 1;
}

// During a drag the lists stay as they are. The value is handed back unchanged in both cases and
// does not affect the marking.
int mark_all_views(int value) {
  if (drag_active()) return value;
  make_work_list_all_views();
  return value;
}

// Saves links only for views that are on one of the two lists. A view on both is written twice
// with the same link, as there is only one next_work.
void push_view_lists() {
  TR_ASSERT(g_view_list_depth >= 0 && g_view_list_depth < kViewListStackDepth);
  if (g_view_list_depth < 0 || g_view_list_depth >= kViewListStackDepth) return;
  int level = g_view_list_depth;
  int bound = chain_bound();
  g_saved_lists[level] = {g_viewport_work_list, g_viewport_redisplay_list};
  save_work_links(g_viewport_work_list, level, bound);
  save_work_links(g_viewport_redisplay_list, level, bound);
  ++g_view_list_depth;
}

void pop_view_lists() {
  TR_ASSERT(g_view_list_depth > 0 && g_view_list_depth <= kViewListStackDepth);
  if (g_view_list_depth <= 0 || g_view_list_depth > kViewListStackDepth) return;
  int level = --g_view_list_depth;
  int bound = chain_bound();
  // The heads come first, since restoring the links walks from them.
  g_viewport_work_list = g_saved_lists[level].work;
  g_viewport_redisplay_list = g_saved_lists[level].redisplay;
  restore_work_links(g_viewport_work_list, level, bound);
  restore_work_links(g_viewport_redisplay_list, level, bound);
  if (g_viewport_work_list && g_viewport_work_list->recording_suspended) {
    // A suspended head: the second list, when there is one, runs into it.
    ViewportRecord* v = g_viewport_redisplay_list;
    int steps = bound;
    while (v && v != g_viewport_work_list && steps-- > 0) v = v->next_work;
    TR_ASSERT(!g_viewport_redisplay_list || v == g_viewport_work_list);
  }
}

// Unlike push_view_lists, saves the work link of each view in the viewport chain, whether or not
// it is on a list. It goes with pop_view_chain, which reads the slots back along that same chain;
// after push_view_lists some of those slots would not belong to this level.
void push_view_chain() {
  TR_ASSERT(g_view_list_depth >= 0 && g_view_list_depth < kViewListStackDepth);
  if (g_view_list_depth < 0 || g_view_list_depth >= kViewListStackDepth) return;
  int level = g_view_list_depth;
  int bound = chain_bound();
  g_saved_lists[level] = {g_viewport_work_list, g_viewport_redisplay_list};
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport) v->saved_work[level] = v->next_work;
  ++g_view_list_depth;
}

void pop_view_chain() {
  TR_ASSERT(g_view_list_depth > 0 && g_view_list_depth <= kViewListStackDepth);
  if (g_view_list_depth <= 0 || g_view_list_depth > kViewListStackDepth) return;
  int level = --g_view_list_depth;
  int bound = chain_bound();
  g_viewport_work_list = g_saved_lists[level].work;
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport) v->next_work = v->saved_work[level];
}

// Lasts until end_current_view_only, which expects the work list to hold exactly one view still
// and then brings back both former lists.
void begin_current_view_only() {
  push_view_lists();
  make_work_list_current_only();
  g_viewport_redisplay_list = nullptr;
  g_current_view_only = 1;
}

void end_current_view_only() {
  TR_ASSERT(g_viewport_work_list != nullptr && g_viewport_work_list->next_work == nullptr);
  pop_view_lists();
  g_current_view_only = 0;
}

int current_view_only() { return g_current_view_only; }

void push_and_mark_all_views() {
  push_view_lists();
  make_work_list_all_views();
}

void pop_marked_views() {
  // Between the push and this pop the lists must stay as marked: work links equal to chain links,
  // redisplay empty. The former lists come back in either case.
  bool intact = g_viewport_work_list == g_viewport_list && g_viewport_redisplay_list == nullptr;
  int bound = chain_bound();
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport)
    if (v->next_work != v->next_viewport) intact = false;
  TR_ASSERT(intact);
  pop_view_lists();
}

// Meant for use during a drag, when mark_all_views does not undo the narrowing. Nothing is saved
// here.
void work_list_current_only() {
  TR_ASSERT(drag_active());
  make_work_list_current_only();
}

int add_current_view_to_work_list() {
  if (!g_current_viewport) return 0;
  // Prepending a view that is already on the list would link it back to the head and close a loop.
  if (view_in_chain(g_viewport_work_list)) return 0;
  g_current_viewport->next_work = g_viewport_work_list;
  g_viewport_work_list = g_current_viewport;
  return 1;
}

// Follows next_work, so the head must be that of a working list, not of the viewport chain. Gives
// 0 without a current view.
int view_in_chain(const ViewportRecord* head) {
  int bound = chain_bound();
  for (const ViewportRecord* v = head; v && bound-- > 0; v = v->next_work)
    if (v == g_current_viewport) return 1;
  return 0;
}

int view_overlaps_chain(const ViewportRecord* head) {
  if (!g_current_viewport) return 0;
  int bound = chain_bound();
  for (const ViewportRecord* v = head; v && bound-- > 0; v = v->next_work) {
    if (v == g_current_viewport) continue;  // a view does not overlap itself
    if (boxes_overlap(g_current_viewport->pixel_box, v->pixel_box)) return 1;
  }
  return 0;
}

// Layer 10 is bit 2 of byte 1 and needs two bytes. A layer beyond the array, or a view without
// one, reads as 0, so arrays may stay short.
int view_layer_bit(const ViewportRecord* view, int layer) {
  if (!view || layer < 0 || !view->layer_bits) return 0;
  int needed = layer / 8 + 1;
  if (view->layer_bits_count < needed) return 0;
  return (view->layer_bits[layer / 8] >> (layer % 8)) & 1;
}

int set_view_layer_bit(int layer) {
  ViewportRecord* view = g_current_viewport;
  TR_ASSERT(view != nullptr);
  if (!view || layer < 0) return -1;
  int needed = layer / 8 + 1;
  if (!view->layer_bits) {
    int layers = g_hooks.layer_count ? g_hooks.layer_count() : 0;
    // The first allocation covers the known layers at once: 20 layers give (20 + 7) / 8 = 3 bytes,
    // even when layer 0 is being set. Later growth goes only as far as the layer needs.
    needed = std::max(needed, (layers + 7) / 8);
  }
  // The byte count is stored in 16 bits.
  if (needed > INT16_MAX) return -1;
  if (!view->layer_bits || view->layer_bits_count < needed) {
    std::uint8_t* grown = new (std::nothrow) std::uint8_t[static_cast<size_t>(needed)];
    // The old array is still in place here, so a failed allocation loses no bits.
    if (!grown) return -1;
    // Bytes beyond the old array must start at zero, or layers never set would read as set.
    std::memset(grown, 0, static_cast<size_t>(needed));
    if (view->layer_bits && view->layer_bits_count > 0)
      std::memcpy(grown, view->layer_bits, static_cast<size_t>(view->layer_bits_count));
    delete[] view->layer_bits;
    view->layer_bits = grown;
    view->layer_bits_count = static_cast<int16_t>(needed);
  }
  view->layer_bits[layer / 8] = static_cast<std::uint8_t>(view->layer_bits[layer / 8] | (1u << (layer % 8)));
  return 0;
}

void free_view_layer_bits() {
  if (!g_current_viewport) return;
  delete[] g_current_viewport->layer_bits;
  g_current_viewport->layer_bits = nullptr;
  g_current_viewport->layer_bits_count = 0;
}

void append_view(ViewportRecord* view) {
  if (!view) return;
  view->next_viewport = nullptr;
  ViewportRecord** link = &g_viewport_list;
  int bound = chain_bound();
  while (*link && bound-- > 0) {
    if (*link == view) return;  // already in the list
    link = &(*link)->next_viewport;
  }
  *link = view;
  // The first view appended becomes current; later ones leave the current view as it is.
  if (!g_current_viewport) g_current_viewport = g_viewport_list;
  count_views();
}

// Takes the view out of the chain and both working lists but does not free the record or its layer
// bits. Returns -1 for null or a view not in the chain.
int unlink_view(ViewportRecord* view) {
  if (!view) return -1;
  int bound = chain_bound();
  ViewportRecord** link = &g_viewport_list;
  while (*link && *link != view && bound-- > 0) link = &(*link)->next_viewport;
  if (*link != view) return -1;
  *link = view->next_viewport;
  for (ViewportRecord** head : {&g_viewport_work_list, &g_viewport_redisplay_list}) {
    ViewportRecord** w = head;
    int steps = bound;
    while (*w && *w != view && steps-- > 0) w = &(*w)->next_work;
    if (*w == view) *w = view->next_work;
  }
  // Cleared only now, because the loop above may need the view's next_work for the second list as
  // well.
  view->next_viewport = nullptr;
  view->next_work = nullptr;
  // The new head takes over, or null when the chain is empty.
  if (g_current_viewport == view) g_current_viewport = g_viewport_list;
  count_views();
  return 0;
}

// Drops the saved heads without freeing the records they point to.
void reset_viewport_chains_state() {
  g_hooks = ViewChainHooks{};
  g_driver_hook_value_passed = -1;
  g_pick_viewport_mode = 0;
  for (SavedLists& s : g_saved_lists) s = {nullptr, nullptr};
}
TR_REGISTER_STATE_RESET(reset_viewport_chains_state, kResetRankProgram)

}  // namespace tracery
