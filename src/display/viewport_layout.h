#pragma once
// Viewport creation and the mapping of views onto the screen: each view holds its rectangle as
// fractions of the screen, from which its pixel box, pixel size and aspect ratio follow. The
// session's first view is made full-screen here; a change of the screen's size maps every view
// again, keeping what each shows (its height grows with a narrower screen, its lower-left
// corner stays).
//
// Layouts: a view is duplicated from the current one or removed, and the views' settings (screen
// rectangle, view, snap and grid) are saved under a name as entries of the viewport-configuration
// table and restored from it, each entry a view with its screen mapping made afresh.
//
// Sheet space is active while tiled mode is off and the sheet view heads the view list; the
// other views of the list are then the model viewports of the sheet, whose screen rectangle
// holds their rectangle on the sheet in sheet units.
//
// A view other than the sheet view has its own entity slot stream (where each entity's records
// start in its display file) from the moment it is made, and a driver window once it is mapped
// onto the screen; the object model's viewport listener hears of each view added and removed.
//
// In sheet mode a model viewport's frame is its viewport entity, drawn in the sheet view; the
// border drawn here around the pixel box marks the current view as in tiled mode. The session's
// first view has no driver window of its own.
#include <cstdint>

#include "bridge/table_buffers.h"
#include "foundation/viewport_record.h"

namespace tracery {

// The rounding constant of the screen mapping: a fraction a little inside the pixel edge.
inline constexpr double kScreenMappingRounding = 0.5;

// The smallest view number from 2 upwards that no view of the list uses.
int new_view_number();
// Makes the view full-screen on a screen of the size: screen rectangle (0, 0)-(1, 1), pixel box
// the whole screen, aspect ratio the screen's; the view height grows so that the old visible
// window still shows. The transform is not recomputed (the caller fits the view next).
void init_full_screen_view(ViewportRecord& view, int screen_width, int screen_height);
// The side that a view's virtual screen stays within.
inline constexpr int32_t kVirtualScreenSide = 32000;
// Gives the view a virtual screen of the largest whole multiple of its pixel box that stays
// within kVirtualScreenSide on both sides (the pixel box itself when no larger multiple fits), so
// that a virtual-screen integer covers the same share of a pixel across and up.
void size_virtual_screen(ViewportRecord& view);
// Recomputes the view's pixel box, pixel size and aspect ratio from its screen rectangle on a
// screen of the size. A rectangle of exactly (0, 0)-(1, 1) is the whole screen. Unless no_update,
// the view height grows when the aspect narrows and the lower-left corner of the visible window
// stays; with no_update the height follows the change of pixel size. The current view's
// transform is recomputed unless no_update.
void remap_view_to_screen(ViewportRecord& view, int screen_width, int screen_height, int no_update);
// The screen-size change of the display: the view mapped again to the driver's screen size, its
// transform recomputed and its display file prepared for the rebuild that follows.
void remap_view_after_resize(ViewportRecord* view);

// ---- Views made and removed ------------------------------------------------------------------
// Messages of the layouts.
inline constexpr int kLayoutMessageGroup = 363;
// The view's screen mapping made afresh on the screen size the view has: its layer bits dropped,
// a new entity slot stream and its display file prepared (not for the sheet view), then mapped
// as remap_view_to_screen (0), and a view made here gets its driver window (under its number).
void remap_new_view_to_screen(ViewportRecord& view);
// A copy of the current view at the end of the view list and of the first working list: its
// driver hook value, driver window, layer bits, previous-view ring counters, display file and
// recording level cleared, and a new entity slot stream. g_multiple_viewports is recorded for
// undo and set, and the viewport listener told. The copy (owned by this unit).
ViewportRecord* duplicate_current_view();
// Tells the viewport listener, takes the current view out of the lists and frees it with its
// driver window, slot stream and display file (the sheet view is never freed);
// g_multiple_viewports is recorded for undo and follows. The view that followed it, or null.
ViewportRecord* remove_current_view();
// Removes every view but the sheet view (their display files deleted); the sheet view loses its
// layer bits, heads the list and is made current; g_multiple_viewports is recorded and cleared.
void discard_extra_views();
// The view's driver window, when it has one open, closed and opened again on its pixel box (after
// the view is mapped onto another part of the screen).
void reopen_view_window(ViewportRecord& view);
// Closes the driver windows of the views this unit made (before the display stops).
void close_view_windows();
// The number of views this unit has made and not yet freed.
int views_made();
// 1 when the view (one made by duplicate_current_view) has its driver window open.
int view_window_open(const ViewportRecord* view);

// ---- Saved configurations --------------------------------------------------------------------
// Copies between a view and a configuration record: the screen rectangle, view height, centre,
// aspect ratio, direction, target, twist, lens length, clip distances, view mode, resolution,
// fast-zoom switch, axis indicator mode, snap and grid switches, snap style, isometric plane,
// snap angle, base and spacing and the grid spacing. The record's name and flags stay.
void save_view_settings(const ViewportRecord& view, CoreViewportConfigRecord* record);
void restore_view_settings(ViewportRecord& view, const CoreViewportConfigRecord& record);
// 1 when the record's values can be a view's: finite and of a magnitude of at most 1e100 (angles
// of at most a million radians), a positive height, an aspect between 1e-9 and 1e9, a direction,
// a screen rectangle inside (0, 0)-(1, 1) with its right above its left and top above bottom
// (sheet = 0), snap style 0 or 1 and isometric plane 0..2. With sheet set the rectangle is one on
// the sheet and only has to be finite and not empty.
int view_settings_valid(const CoreViewportConfigRecord& record, int sheet);
// Appends the current view (save_view_layout) or every view in list order (_all_views) as an
// entry of the viewport-configuration table under the name. 0, or the status that stopped it.
Status save_view_layout(const char* name);
Status save_view_layout_all_views(const char* name);
// Erases every live entry of the name; the count erased.
int delete_view_layout(const char* name);
// The live entries of the name.
int count_view_layout(const char* name);
// Keeps the views on the screen as the drawing's active arrangement (the configuration of the
// fixed active name), written over its entries in place: what a save stores and an open shows.
Status keep_active_view_layout();
// Shows the head of the drawing's active arrangement in the view, on the whole screen (under
// another screen aspect its window stays whole and keeps its lower-left corner): 1, or 0 when
// the drawing keeps none or its values are no view's.
int restore_active_view(ViewportRecord& view);
// In tiled mode with one view on the screen, the drawing's active arrangement of several views
// restored as restore_view_layout does: 1, or 0 when it keeps fewer than two views (the caller
// then shows its head alone, restore_active_view).
int restore_active_view_layout();
// Has every save of the current drawing keep the views on the screen first.
void install_view_layout_saving();
// Reads entry index into g_viewport_config_record and restores it into the current view: 1, or
// 0 when there is no such live entry or its values are no view's.
int restore_view_layout_entry(int index);
// With one view on the screen: the first entry of the name goes into the current view and every
// further one into a new duplicate, each with a new view number, a cleared previous-view ring,
// the entry's settings and a fresh screen mapping; then the list head is current and its border
// drawn. More entries than the display takes (g_max_views): message 363:1, nothing changes and
// 0. An entry whose values are no view's is passed over. 1 when an entry was restored, else 0.
int restore_view_layout(const char* name);

// The border of the current view: nothing with a single view, or for the sheet view in sheet
// mode. Else its pixel box widened by the margin and clamped to the screen; the edges (bottom,
// right, top, left) that needed no clamping are drawn in colour 16 (or the colour given; 0
// erases a border).
inline constexpr int kViewportBorderColour = 16;
void draw_viewport_border(int margin);
void draw_viewport_border_in(int margin, int colour);
// In tiled mode with more than one view, the border of every view (margin 1): the panes lie side
// by side, so a view cleared for drawing takes away the borders of its neighbours that run along
// its edge; they are drawn again after it.
void draw_tiled_borders();

// ---- Sheet space -----------------------------------------------------------------------------
// Messages of the space switches.
inline constexpr int kSpaceMessageGroup = 350;
// 1 while sheet space is active: tiled mode off and the sheet view heads the list.
int sheet_space_active();
// 1 when the current view is a model viewport of the sheet (tiled mode off, not the sheet view).
int current_view_in_sheet_viewport();
// The coordinate system of the active space made current and applied.
void apply_space_coordinate_system();
// Makes the sheet view current (sheet mode is required): 1 when it switched, 0 when sheet space
// was active already (message 350:3). 0 and an assertion in tiled mode.
int switch_into_sheet_space();
// Makes the model viewport used most recently (the view after the sheet view) current: 1; 0 with
// message 350:4 in tiled mode or outside sheet space, 0 with 350:5 without a model viewport.
int switch_into_model_space();

void reset_viewport_layout_state();

}  // namespace tracery
