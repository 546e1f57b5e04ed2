#pragma once
// Operations on the viewport chains: the walk over all views, finding a view, making a view
// current, the two working lists and the stack they are saved on, and the per-view layer bits.
//
// The records and the chain heads live in foundation/viewport_record.h (next_view is there).
// Between operations g_current_viewport is the head of g_viewport_list; every walk here saves
// and restores it.
#include <cstdint>

#include "foundation/viewport_record.h"

namespace tracery {

// Services of the layers above that the chain operations call: whether a drag is active, the
// viewport border (margin 1 or 2; erase non-zero removes it), the driver's display-list update
// and the status line. Unset entries do nothing (no drag, no border).
struct ViewChainHooks {
  int (*drag_active)() = nullptr;
  void (*draw_border)(ViewportRecord* view, int margin, int erase) = nullptr;
  void (*update_display_list)() = nullptr;
  void (*refresh_status_line)() = nullptr;
  // The number of layers of the drawing's layer table (the size of a new layer bit set).
  int (*layer_count)() = nullptr;
};
// Installs the hooks; returns the previous ones.
ViewChainHooks set_view_chain_hooks(const ViewChainHooks& hooks);
const ViewChainHooks& view_chain_hooks();

// Steps over the sheet view first, then as next_view.
int next_view_skipping_sheet();
// The record with that view number, or null; the current viewport does not change.
ViewportRecord* find_view_by_number(int number);
// The first record in list order whose pixel box holds the device position; the sheet view is
// skipped while tiled mode is off. Null when none.
ViewportRecord* view_at_pixel(int x, int y);
// 1 while a viewport is being picked: a point given with the pointer makes the view it was
// pressed in current before it is read.
extern int16_t g_pick_viewport_mode;

// Puts the view at the head of the list and makes it current: 0 when it already heads the list,
// else 1. The working lists are rebuilt and the driver is told the view's hook value when it
// differs from the value it was last told.
int move_view_to_front(ViewportRecord* view);
// Makes the view current with its border: 0 when it already is, else 1.
int make_view_current(ViewportRecord* view);
// The value the driver was last told by move_view_to_front (-1 before the first).
extern int32_t g_driver_hook_value_passed;

// The first working list becomes all views in list order and the second empty; nothing while a
// drag is active. Returns its argument.
int mark_all_views(int value);
void push_view_lists();
void pop_view_lists();
void push_view_chain();
void pop_view_chain();
void begin_current_view_only();
void end_current_view_only();
int current_view_only();
void push_and_mark_all_views();
void pop_marked_views();
// During a drag: the first working list becomes the current view alone.
void work_list_current_only();
// 0 when the current view is in the first working list already; else it is put at its front: 1.
int add_current_view_to_work_list();
// 1 when the current view is one of the views chained from head through the work link.
int view_in_chain(const ViewportRecord* head);
// 1 when the current view's pixel box overlaps the pixel box of a view of the chain.
int view_overlaps_chain(const ViewportRecord* head);

// Per-view layer bits: a set bit excludes the layer from the view.
int view_layer_bit(const ViewportRecord* view, int layer);
// Sets the layer's bit in the current view (creating or growing the set); 0, or -1 when memory
// runs out or the layer is negative.
int set_view_layer_bit(int layer);
void free_view_layer_bits();

// Appends a record at the end of g_viewport_list (view creation); g_multiple_viewports follows.
void append_view(ViewportRecord* view);
// Takes a record out of g_viewport_list and both working lists; 0, or -1 when it is not there.
int unlink_view(ViewportRecord* view);

void reset_viewport_chains_state();

}  // namespace tracery
