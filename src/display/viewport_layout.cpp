/*
 * Keeps each view's place on the screen, makes and frees extra views, and stores arrangements of
 * views as named entries of the drawing's configuration table. Positions are held as screen
 * fractions, from which the pixel box, aspect ratio and view transform are worked out whenever the
 * screen or the fractions change. A view made here is owned by a private list together with its
 * driver window number, while the static sheet view is never freed. Restoring an arrangement
 * validates an entry, loads it into the current view, renumbers the view, and only then maps it to
 * the screen and opens its window. Much of the code works through g_current_viewport, so functions
 * that handle another view make it current for a while and then put the old one back.
 */
#include "display/viewport_layout.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/table_records.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/view_change.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/file_search.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/objects/database_impl.h"
#include "model/objects/display_link.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "model/objects/table_record.h"

namespace tracery {

namespace {

// Low edges are rounded with a positive amount and high edges with a negative one. With a rounding
// between 0 and 1, two views meeting at fraction 0.5 of 1000 pixels end at 499 and start at 500,
// so they share no pixel.
int pixel_edge(int size, double fraction, double rounding) {
  return static_cast<int>(std::floor(size * fraction + rounding));
}

// The view keeps the lower-left corner of its visible window under a new aspect ratio, and its
// height grows when the new aspect is narrower, so that nothing it showed leaves the screen.
void keep_lower_left(ViewportRecord& view, double old_aspect) {
  const double aspect = view.aspect_ratio;
  // Without a usable old aspect there is no old window width to keep, so height and centre stay as
  // they are.
  if (old_aspect <= 0.0 || aspect <= 0.0) return;
  const double left = view.view_centre[0] - view.view_height * old_aspect / 2.0;
  const double lower = view.view_centre[1] - view.view_height / 2.0;
  // Window width is height times aspect. With height 10, centre (10, 5) and an aspect going from 2
  // to 1, the height becomes 20, the width stays 20 and the centre moves to (10, 10), so the
  // corner stays at (0, 0). A wider aspect leaves the height alone and only adds room on the
  // right.
  view.view_height = math_max(view.view_height, view.view_height * old_aspect / aspect);
  // A perspective view still gets the new height, but its centre is not moved.
  if (view.view_mode & kViewModePerspective) return;
  view.view_centre[0] = left + view.view_height * aspect / 2.0;
  view.view_centre[1] = lower + view.view_height / 2.0;
}

}  // namespace

// The smallest number from 2 up that no view in g_viewport_list has; 1 is never handed out. The
// bound keeps the result within int16_t, the type callers store it in. Views outside the list are
// not looked at.
int new_view_number() {
  for (int n = 2; n < 0x7fff; ++n) {
    bool used = false;
    for (const ViewportRecord* v = g_viewport_list; v && !used; v = v->next_viewport) used = v->view_number == n;
    if (!used) return n;
  }
  TR_ASSERT(!"a free view number");
  return 0;
}

void init_full_screen_view(ViewportRecord& view, int screen_width, int screen_height) {
  // Read before the aspect ratio is overwritten below, as the height correction at the end needs
  // both values.
  const double old_aspect = view.aspect_ratio;
  view.screen_fraction[0] = view.screen_fraction[1] = 0.0;
  view.screen_fraction[2] = view.screen_fraction[3] = 1.0;
  view.screen_width = screen_width;
  view.screen_height = screen_height;
  view.pixel_box[0] = 0;
  view.pixel_box[1] = 0;
  view.pixel_box[2] = screen_width - 1;
  view.pixel_box[3] = screen_height - 1;
  view.aspect_ratio = screen_height > 0 ? static_cast<double>(screen_width) / screen_height : 1.0;
  // The height grows under a narrower aspect so the old window width still fits. The centre is not
  // touched, so a caller who wants the lower-left corner kept must move it, as restore_active_view
  // does.
  if (old_aspect > 0.0) view.view_height = math_max(view.view_height, view.view_height * old_aspect / view.aspect_ratio);
}

void size_virtual_screen(ViewportRecord& view) {
  const int width = view_pixel_width(view), height = view_pixel_height(view);
  // A whole multiple of the pixel size keeps the proportions exact: an 800 by 600 view with
  // multiple 4 gets 3200 by 2400. The longer side decides, so neither side passes
  // kVirtualScreenSide unless the view itself is larger, when the multiple is 1. The longer side
  // must not be zero.
  int multiple = kVirtualScreenSide / (width > height ? width : height);
  if (multiple < 1) multiple = 1;
  view.virtual_width = width * multiple;
  view.virtual_height = height * multiple;
}

void remap_view_to_screen(ViewportRecord& view, int screen_width, int screen_height, int no_update) {
  // An unknown screen size leaves the record wholly unchanged.
  if (screen_width <= 0 || screen_height <= 0) return;
  const double* f = view.screen_fraction;
  // The old size and aspect are taken before the pixel box changes, since both ways of adjusting
  // the height below compare old with new.
  const int old_width = view_pixel_width(view), old_height = view_pixel_height(view);
  const double old_aspect = view.aspect_ratio;
  // The pixel box is inclusive: the whole screen is (0, 0)-(width - 1, height - 1).
  if (f[0] == 0.0 && f[1] == 0.0 && f[2] == 1.0 && f[3] == 1.0) {
    view.pixel_box[0] = 0;
    view.pixel_box[1] = 0;
    view.pixel_box[2] = screen_width - 1;
    view.pixel_box[3] = screen_height - 1;
  } else {
    // Screen fractions count up from the screen's lower edge; device rows count down from its
    // top, and the box's second number is the row the view's output starts at (its top).
    view.pixel_box[0] = pixel_edge(screen_width, f[0], kScreenMappingRounding);
    // The upper fraction gives the first row and the lower fraction the last. A view over the
    // upper half (0.5 to 1.0) of 1000 rows, with a rounding between 0 and 1, gets rows 0 to 499.
    view.pixel_box[1] = pixel_edge(screen_height, 1.0 - f[3], kScreenMappingRounding);
    view.pixel_box[2] = pixel_edge(screen_width, f[2], -kScreenMappingRounding);
    view.pixel_box[3] = pixel_edge(screen_height, 1.0 - f[1], -kScreenMappingRounding);
    // A view thinner than a pixel keeps one pixel each way, because the box is inclusive.
    // Otherwise the size could reach zero and the aspect division below would fail.
    if (view.pixel_box[2] < view.pixel_box[0]) view.pixel_box[2] = view.pixel_box[0];
    if (view.pixel_box[3] < view.pixel_box[1]) view.pixel_box[3] = view.pixel_box[1];
  }
  view.screen_width = screen_width;
  view.screen_height = screen_height;
  const int width = view_pixel_width(view), height = view_pixel_height(view);
  view.aspect_ratio = static_cast<double>(width) / height;
  // A view with a virtual screen keeps one that fits its new pixel box.
  if (view.virtual_width > 0 && view.virtual_height > 0) size_virtual_screen(view);
  if (!no_update) {
    keep_lower_left(view, old_aspect);
  } else if (old_width > 0 && old_height > 0) {
    // Here the window scales with the pixels instead of keeping its corner. Going from 400 by 300
    // to 800 by 300 gives ratios 2 and 1, so the height stays and the wider aspect shows twice the
    // width. In the other case the window width is scaled by the width ratio, and the height
    // follows from the new aspect.
    const double wr = static_cast<double>(width) / old_width, hr = static_cast<double>(height) / old_height;
    if (wr > hr) view.view_height *= hr;
    else view.view_height *= old_aspect / view.aspect_ratio * wr;
  }
  // With no_update set, the matrices and the transform still belong to the old box when this
  // returns.
  if (no_update) return;
  // The update functions take no view and work on the current one, so this view stands in for the
  // length of the two calls.
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  update_view_matrices();
  update_view_transform(kViewAllowVirtualScreen);
  view.driver_hook_value = 0;
  g_current_viewport = saved;
}

namespace {

// Views made by duplicate_current_view and not yet freed (the sheet view is static), each with
// the number its driver window was opened under (0: no window open).
struct MadeView {
  // Owned by this list: free_view or the state reset deletes the record.
  ViewportRecord* view;
  int16_t window_number;
};
std::vector<MadeView> g_made_views;

// Null for the sheet view and for a record not made here. The result points into the vector, so it
// must not be kept across adding or freeing a view.
MadeView* made_view(const ViewportRecord* view) {
  for (MadeView& m : g_made_views)
    if (m.view == view) return &m;
  return nullptr;
}

// The view's entity slot stream made afresh: one zero position for every entity slot handed out
// so far (slots handed out later are written when their links are made). A view whose stream
// cannot be made keeps none and shows only what its regeneration draws.
void create_entity_slot_stream(ViewportRecord& view) {
  TR_ASSERT(&view != &g_sheet_viewport);
  if (&view == &g_sheet_viewport) return;
  if (view.entity_slot_stream) close_temp_stream_and_null(view.entity_slot_stream);
  Stream* stream = create_unique_temp_file("vslot", nullptr, kWorkStreamMode, 0);
  if (!stream) return;
  static const uint8_t kZeros[4096] = {};
  // Each slot takes 4 bytes. For 1500 links that is 6000 bytes, written as a block of 4096 and one
  // of 1904.
  for (uint64_t left = static_cast<uint64_t>(current_link_sequence()) * 4; left > 0;) {
    const size_t n = left < sizeof kZeros ? static_cast<size_t>(left) : sizeof kZeros;
    // A short write drops the whole stream. The view's field is set only after the last block, so
    // a partly filled stream is never attached to it.
    if (write_records(kZeros, 1, n, stream) != n) {
      close_temp_stream(stream);
      return;
    }
    left -= n;
  }
  view.entity_slot_stream = stream;
}

// Deletes the view's entity slot stream.
void close_viewport_display_file(ViewportRecord& view) {
  if (view.entity_slot_stream) close_temp_stream_and_null(view.entity_slot_stream);
}

// Does nothing for a view that is not in the made list, such as the sheet view, or whose window is
// already open, so it can be called repeatedly.
void open_window_of(ViewportRecord& view) {
  MadeView* m = made_view(&view);
  if (!m || m->window_number != 0) return;
  open_viewport_window(&view);
  m->window_number = view.view_number;
}

// The window is closed under the number it was opened with (a view may be renumbered).
void close_window_of(ViewportRecord& view) {
  MadeView* m = made_view(&view);
  if (!m || m->window_number == 0) return;
  // close_viewport_window is given only the record, so the old number is put into it for the call.
  // A window opened as 3 is closed as 3 even if the view has since become 5.
  const int16_t number = view.view_number;
  view.view_number = m->window_number;
  close_viewport_window(&view);
  view.view_number = number;
  m->window_number = 0;
}

// Takes the view out of the made list and releases what it owns. The caller must have unlinked it
// from the viewport chains first, since the record is gone afterwards.
void free_view(ViewportRecord* view) {
  if (!view || view == &g_sheet_viewport) return;
  for (size_t i = 0; i < g_made_views.size(); ++i) {
    if (g_made_views[i].view != view) continue;
    // Must come before the erase: close_window_of finds the window number through the view's entry
    // in g_made_views.
    close_window_of(*view);
    g_made_views.erase(g_made_views.begin() + static_cast<long>(i));
    delete[] view->layer_bits;
    view->layer_bits = nullptr;
    close_viewport_display_file(*view);
    delete_view_scratch_file(*view);
    delete view;
    return;
  }
  TR_ASSERT(!"a view made by duplicate_current_view");
}

// Pointer and count are cleared together, so the count never describes a freed array.
void drop_layer_bits(ViewportRecord& view) {
  delete[] view.layer_bits;
  view.layer_bits = nullptr;
  view.layer_bits_count = 0;
}

// Call this before assigning the flag, while the old value is still there to be recorded.
void record_multiple_viewports() { record_undo(0, &g_multiple_viewports, sizeof g_multiple_viewports, 1); }

// The configuration table of the current drawing; null without one.
const ObjectId* config_table() {
  // A null id is treated like no table at all, so callers need to test only the pointer.
  const ObjectId* table = current_table_id(kTableKindViewportConfig);
  return table && !table->isNull() ? table : nullptr;
}

// Values read back from outside (the journal, a configuration entry) stay far inside the range
// in which the view arithmetic works: no value beyond this magnitude, no angle beyond a million
// radians (the angle functions cannot reduce one of whole turns beyond their precision).
constexpr double kValueLimit = 1e100;
constexpr double kAngleLimit = 1e6;

// NaN and infinities fail the first test; a value of exactly kValueLimit in size still passes.
bool finite_all(const double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i]) || std::fabs(values[i]) > kValueLimit) return false;
  return true;
}

void say(int group, int id) {
  // When the message is not found, an empty line is printed.
  const char* text = lookup_message(group, id);
  print_message("%s\n", text ? text : "");
}

}  // namespace

// Finishes a view whose settings have just been loaded. The layer bits go and the streams are made
// afresh, then the pixel box is worked out, and the window is opened last so that the box and the
// view number are already final.
void remap_new_view_to_screen(ViewportRecord& view) {
  drop_layer_bits(view);
  if (&view != &g_sheet_viewport) {
    create_entity_slot_stream(view);
    prepare_view_display_file(view);
  }
  // The size stored in the record serves when there is no driver to ask.
  int width = view.screen_width, height = view.screen_height;
  if (g_display_driver) g_display_driver->screenSize(&width, &height);
  remap_view_to_screen(view, width, height, 0);
  open_window_of(view);
}

// Makes a copy of the current view and links it at the end of the view list and the first working
// list. The current viewport is not changed here. The copy starts with the source's view number,
// so the caller has to give it one of its own.
ViewportRecord* duplicate_current_view() {
  const ViewportRecord* source = g_current_viewport;
  if (!source) return nullptr;
  // A plain copy also takes over the source's links, layer bits, display file and slot stream. The
  // lines below reset them; otherwise both records would own the same storage and freeing one
  // would break the other.
  auto* copy = new ViewportRecord(*source);
  copy->next_viewport = copy->next_work = copy->next_query = nullptr;
  for (ViewportRecord*& saved : copy->saved_work) saved = nullptr;
  copy->driver_hook_value = 0;
  copy->layer_bits = nullptr;
  copy->layer_bits_count = 0;
  copy->previous_view_count = copy->previous_view_index = 0;
  copy->display_file = DisplayFileState{};
  copy->entity_slot_stream = nullptr;
  copy->recording_suspended = 0;
  copy->being_regenerated = 0;
  copy->index_state.member.next = nullptr;
  copy->index_state.member.dropped_at = nullptr;
  // The copied member still names the source record as its owner, so it is pointed at the copy.
  copy->index_state.member.owner = copy;
  copy->driver_window = ViewWindowState{};
  // Listed before anything else is made for it, because free_view and open_window_of find a view
  // only through this list.
  g_made_views.push_back(MadeView{copy, 0});
  // Entities drawn into the copy record where their records start in its display file.
  create_entity_slot_stream(*copy);
  record_multiple_viewports();
  append_view(copy);
  ViewportRecord** work = &g_viewport_work_list;
  // Walks to the end of the first working list. It stops early if the copy is already there, so it
  // is not linked twice, and after 1024 steps, in which case nothing is linked.
  for (int bound = 1024; *work && *work != copy && bound > 0; --bound) work = &(*work)->next_work;
  if (!*work) *work = copy;
  g_multiple_viewports = 1;
  notify_viewport_added(copy);
  return copy;
}

// Unlinks the current view and frees it, unless it is the sheet view, which only loses its layer
// bits. Returns the view that followed it, null if it was the last or there was none. Pointers to
// the removed view are invalid afterwards.
ViewportRecord* remove_current_view() {
  ViewportRecord* view = g_current_viewport;
  if (!view) return nullptr;
  // Read now, as the link cannot be read once the record is unlinked and freed.
  ViewportRecord* following = view->next_viewport;
  notify_viewport_removed(view);
  // A view that was not in the list is not freed, and the undo journal and the flag are left
  // alone.
  if (unlink_view(view) != 0) return following;
  record_multiple_viewports();
  g_multiple_viewports = g_viewport_list && g_viewport_list->next_viewport ? 1 : 0;
  if (view == &g_sheet_viewport) drop_layer_bits(*view);
  else free_view(view);
  if (!g_current_viewport) g_current_viewport = g_viewport_list;
  return following;
}

// Reduces the list to the sheet view, which must be in it, and makes that current. Each other view
// is made current in turn because remove_current_view works only on the current one.
void discard_extra_views() {
  if (display_services().erase_cursor) display_services().erase_cursor();
  ViewportRecord* v = g_viewport_list;
  while (v) {
    // Taken before the view is removed, since that frees the record.
    ViewportRecord* next = v->next_viewport;
    if (v == &g_sheet_viewport) {
      drop_layer_bits(*v);
    } else {
      g_current_viewport = v;
      remove_current_view();
    }
    v = next;
  }
  TR_ASSERT(g_viewport_list == &g_sheet_viewport);
  g_current_viewport = g_viewport_list;
  record_multiple_viewports();
  g_multiple_viewports = 0;
}

// Closes the window under its old number and opens it under the number the view has now. A view
// without an open window does not get one.
void reopen_view_window(ViewportRecord& view) {
  if (!view_window_open(&view)) return;
  close_window_of(view);
  open_window_of(view);
}

// The views themselves stay. Their window numbers return to 0, so the windows can be opened again
// later.
void close_view_windows() {
  for (MadeView& m : g_made_views) close_window_of(*m.view);
}

int views_made() { return static_cast<int>(g_made_views.size()); }

// Gives 0 for the sheet view and for null, as neither is in the made list.
int view_window_open(const ViewportRecord* view) {
  const MadeView* m = made_view(view);
  return m && m->window_number != 0 ? 1 : 0;
}

// Copies the settings only; put_view_entry fills in the name, flags and reference index. The pixel
// box and view number are not stored, because they are worked out anew on restoring. The slots
// used here must match those in restore_view_settings.
void save_view_settings(const ViewportRecord& view, CoreViewportConfigRecord* record) {
  if (!record) return;
  CoreViewportConfigRecord& r = *record;
  for (int i = 0; i < 4; ++i) r.corners[i] = view.screen_fraction[i];
  r.height = view.view_height;
  r.centre[0] = view.view_centre[0];
  r.centre[1] = view.view_centre[1];
  r.aspect = view.aspect_ratio;
  r.direction[0] = view.view_direction.x;
  r.direction[1] = view.view_direction.y;
  r.direction[2] = view.view_direction.z;
  r.target[0] = view.target.x;
  r.target[1] = view.target.y;
  r.target[2] = view.target.z;
  r.twist = view.twist_angle;
  r.lensLength = view.lens_length;
  r.frontClip = view.front_clip;
  r.backClip = view.back_clip;
  r.viewMode = view.view_mode;
  r.settings[0] = view.resolution;
  r.settings[1] = view.fast_zoom;
  r.settings[2] = view.axis_indicator_mode;
  r.settings[3] = view.grid_on;
  r.settings[4] = view.snap_on;
  r.settings[5] = view.snap_style;
  r.settings[6] = view.isometric_plane;
  r.settings[7] = 0;
  r.reals[0] = view.grid_spacing[0];
  r.reals[1] = view.grid_spacing[1];
  r.reals[2] = view.snap_angle;
  r.reals[3] = view.snap_base[0];
  r.reals[4] = view.snap_base[1];
  r.reals[5] = view.snap_spacing[0];
  r.reals[6] = view.snap_spacing[1];
}

// Takes the values unchecked, so view_settings_valid must have accepted the record first. Pixel
// box, matrices and transform are stale afterwards until the caller maps the view to the screen.
// The stored aspect then serves as the old aspect, from which the window is fitted.
void restore_view_settings(ViewportRecord& view, const CoreViewportConfigRecord& r) {
  for (int i = 0; i < 4; ++i) view.screen_fraction[i] = r.corners[i];
  view.view_height = r.height;
  view.view_centre[0] = r.centre[0];
  view.view_centre[1] = r.centre[1];
  view.aspect_ratio = r.aspect;
  view.view_direction = Vector3{r.direction[0], r.direction[1], r.direction[2]};
  view.target = Point3{r.target[0], r.target[1], r.target[2]};
  view.twist_angle = r.twist;
  view.lens_length = r.lensLength;
  view.front_clip = r.frontClip;
  view.back_clip = r.backClip;
  view.view_mode = r.viewMode;
  view.resolution = r.settings[0];
  view.fast_zoom = r.settings[1];
  view.axis_indicator_mode = r.settings[2];
  view.grid_on = r.settings[3];
  view.snap_on = r.settings[4];
  view.snap_style = r.settings[5];
  view.isometric_plane = r.settings[6];
  view.grid_spacing[0] = r.reals[0];
  view.grid_spacing[1] = r.reals[1];
  view.snap_angle = r.reals[2];
  view.snap_base[0] = r.reals[3];
  view.snap_base[1] = r.reals[4];
  view.snap_spacing[0] = r.reals[5];
  view.snap_spacing[1] = r.reals[6];
}

// Decides whether a stored entry may be loaded into a view. A non-zero sheet argument lifts the
// rule that the corners lie between 0 and 1.
int view_settings_valid(const CoreViewportConfigRecord& r, int sheet) {
  const double view_values[] = {r.height,       r.centre[0],    r.centre[1],    r.aspect,    r.direction[0],
                                r.direction[1], r.direction[2], r.target[0],    r.target[1], r.target[2],
                                r.lensLength,   r.frontClip,    r.backClip,     r.twist};
  if (!finite_all(view_values, 14) || !finite_all(r.corners, 4) || !finite_all(r.reals, 7)) return 0;
  if (!(r.height > 0.0) || !(r.aspect > 1e-9) || !(r.aspect < 1e9)) return 0;
  if (std::fabs(r.twist) > kAngleLimit || std::fabs(r.reals[2]) > kAngleLimit) return 0;
  // The sum of the absolute components stands in for the length: (0, 0, 1) gives 1 and passes,
  // while a zero vector gives no viewing direction and is refused.
  const double direction = std::fabs(r.direction[0]) + std::fabs(r.direction[1]) + std::fabs(r.direction[2]);
  if (!(direction > 1e-12)) return 0;
  const double* c = r.corners;
  // The upper right corner must lie strictly beyond the lower left, so a box without area is
  // refused.
  if (!(c[2] > c[0]) || !(c[3] > c[1])) return 0;
  if (!sheet && (c[0] < 0.0 || c[1] < 0.0 || c[2] > 1.0 || c[3] > 1.0)) return 0;
  // Snap style must be 0 or 1 and the isometric plane 0 to 2.
  if (r.settings[5] < 0 || r.settings[5] > 1 || r.settings[6] < 0 || r.settings[6] > 2) return 0;
  return 1;
}

namespace {

// Writes the view as the entry at index (the table's count: a new entry) under the name.
Status put_view_entry(const ViewportRecord& view, const char* name, int index) {
  const ObjectId* table = config_table();
  if (!table || !name) return StatusNoObject;
  save_view_settings(view, &g_viewport_config_record);
  // The shared record may still hold what the last save or restore left in it, so the fields that
  // save_view_settings does not set are written each time.
  g_viewport_config_record.flags = 0;
  copy_text_bounded(g_viewport_config_record.name, name, kCoreNameSize - 1);
  g_viewport_config_record.referenceIndex = -1;
  return put_table_record(table, index, &g_viewport_config_record);
}

Status append_view_entry(const ViewportRecord& view, const char* name) {
  const ObjectId* table = config_table();
  if (!table) return StatusNoObject;
  // The table's count as index is one past the last entry, which makes put_table_record add a new
  // one.
  return put_view_entry(view, name, table_record_count(table));
}

// The indices of the live entries of the name, in table order.
std::vector<int> entries_named(const char* name) {
  std::vector<int> found;
  const ObjectId* table = config_table();
  if (!table || !name) return found;
  CoreRecordHead head;
  // Ends at the first index the table does not have. Erased entries are skipped but keep their
  // index: with A, an erased A, B and A, looking for A gives 0 and 3. Case is ignored.
  for (int i = 0; get_table_record_name(table, i, &head) != 0; ++i)
    if (!(head.flags & kCoreRecordErased) && compare_nocase(head.name, name) == 0) found.push_back(i);
  return found;
}

}  // namespace

// Adds one entry and leaves those already under the name, so saving a name twice gives a layout of
// two views unless delete_view_layout is called between.
Status save_view_layout(const char* name) {
  if (!g_current_viewport) return StatusNoObject;
  return append_view_entry(*g_current_viewport, name);
}

// Entries follow list order, and restoring relies on that: the first usable entry goes to the view
// already there. If an entry fails, those added before it stay in the table.
Status save_view_layout_all_views(const char* name) {
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    const Status status = append_view_entry(*v, name);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

// Returns how many entries were really erased, which can be fewer than were found.
int delete_view_layout(const char* name) {
  const ObjectId* table = config_table();
  int erased = 0;
  for (int index : entries_named(name))
    if (erase_table_record(table, index) == StatusOk) ++erased;
  return erased;
}

int count_view_layout(const char* name) { return static_cast<int>(entries_named(name).size()); }

Status keep_active_view_layout() {
  const ObjectId* table = config_table();
  if (!table || !g_viewport_list) return StatusNoObject;
  // Provisional: in sheet mode the sheet view's parameters are kept with the sheet viewports,
  // which are not built yet; nothing is kept then.
  if (!g_tiled_mode) return StatusOk;
  // The entries of the arrangement are written over in place, so that saving again and again
  // does not grow the table; entries left over are erased.
  const std::vector<int> entries = entries_named(kActiveViewportConfigName);
  size_t at = 0;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport, ++at) {
    // The count is asked afresh for each view, because every added entry raises it. With one old
    // entry and three views, the first is written over and two are added; with three old entries
    // and two views, the third is erased below.
    const int index = at < entries.size() ? entries[at] : table_record_count(table);
    const Status status = put_view_entry(*v, kActiveViewportConfigName, index);
    if (status != StatusOk) return status;
  }
  for (; at < entries.size(); ++at) erase_table_record(table, entries[at]);
  return StatusOk;
}

int restore_active_view(ViewportRecord& view) {
  if (!g_tiled_mode) return 0;
  const std::vector<int> entries = entries_named(kActiveViewportConfigName);
  if (entries.empty()) return 0;
  // restore_view_layout_entry loads into the current viewport, so the given view is made current
  // for it.
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  // The head of the arrangement, on the whole screen: under another screen aspect its window
  // stays whole and keeps its lower-left corner, as a view does when the screen changes.
  const int screen_width = view.screen_width, screen_height = view.screen_height;
  const int restored = restore_view_layout_entry(entries.front());
  if (restored) {
    // The corner is worked out from the stored height and aspect, before init_full_screen_view
    // changes both. An entry of height 4, aspect 3 and centre (6, 2) has its corner at (0, 0); on
    // a square screen the height becomes 12 and the centre (6, 6).
    const double left = view.view_centre[0] - view.view_height * view.aspect_ratio / 2.0;
    const double lower = view.view_centre[1] - view.view_height / 2.0;
    init_full_screen_view(view, screen_width, screen_height);
    view.view_centre[0] = left + view.view_height * view.aspect_ratio / 2.0;
    view.view_centre[1] = lower + view.view_height / 2.0;
    update_view_matrices();
    update_view_transform(kViewAllowVirtualScreen);
  }
  g_current_viewport = saved;
  return restored;
}

namespace {
void keep_views_before_save() { keep_active_view_layout(); }
}  // namespace

void install_view_layout_saving() { g_view_layout_store = keep_views_before_save; }

// Loads one entry into the current view and returns 1, or returns 0 with the view untouched when
// the entry is missing, erased or not valid. The caller still has to map the view to the screen.
int restore_view_layout_entry(int index) {
  const ObjectId* table = config_table();
  if (!table || !g_current_viewport) return 0;
  // Read into a local record, so that the shared one is replaced only by an entry that passed the
  // checks.
  CoreViewportConfigRecord record;
  if (!get_table_record(table, index, &record) || (record.flags & kCoreRecordErased)) return 0;
  if (!view_settings_valid(record, 0)) return 0;
  g_viewport_config_record = record;
  restore_view_settings(*g_current_viewport, record);
  return 1;
}

// Acts only in tiled mode with a single view in the list, and only when at least two live entries
// are stored.
int restore_active_view_layout() {
  if (!g_tiled_mode || !g_viewport_list || g_viewport_list->next_viewport) return 0;
  if (entries_named(kActiveViewportConfigName).size() < 2) return 0;
  return restore_view_layout(kActiveViewportConfigName);
}

int restore_view_layout(const char* name) {
  TR_ASSERT(g_viewport_list && !g_viewport_list->next_viewport);
  const std::vector<int> entries = entries_named(name);
  // Checked before anything is changed, so a layout with too many views leaves the present view as
  // it was.
  if (static_cast<int>(entries.size()) > g_max_views) {
    say(kLayoutMessageGroup, 1);
    return 0;
  }
  // This view takes the first usable entry and is also the source that later views are copied
  // from.
  ViewportRecord* const first = g_current_viewport;
  if (!first) return 0;
  int restored = 0;
  for (int index : entries) {
    ViewportRecord* view = first;
    if (restored > 0) {
      // duplicate_current_view copies the current viewport, which after the previous round is the
      // view restored last.
      g_current_viewport = first;
      view = duplicate_current_view();
    }
    g_current_viewport = view;
    if (!restore_view_layout_entry(index)) {
      // An entry that is no view's: the duplicate made for it goes again.
      if (view != first) remove_current_view();
      // The count does not rise, so if no entry has been usable yet, the next one is tried on the
      // first view again.
      continue;
    }
    // Cleared first so that the view's own number does not count as used. A lone view numbered 2
    // gets 2 again instead of 3.
    view->view_number = 0;
    view->view_number = static_cast<int16_t>(new_view_number());
    view->previous_view_count = view->previous_view_index = 0;
    // Has to follow the numbering, since the driver window is opened under the view's number at
    // that moment.
    remap_new_view_to_screen(*view);
    ++restored;
  }
  // Puts back the rule that the current viewport is the head of the list.
  g_current_viewport = g_viewport_list;
  if (restored) {
    mark_all_views(0);
    draw_viewport_border(1);
  }
  return restored ? 1 : 0;
}

void draw_viewport_border(int margin) { draw_viewport_border_in(margin, kViewportBorderColour); }

void draw_tiled_borders() {
  if (!g_tiled_mode || !g_viewport_list || !g_viewport_list->next_viewport) return;
  ViewportRecord* const saved = g_current_viewport;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    g_current_viewport = v;
    draw_viewport_border(1);
  }
  g_current_viewport = saved;
}

// Draws the frame margin pixels outside the current view's pixel box, and only when there is more
// than one view. With tiled mode off, the sheet view gets no border.
void draw_viewport_border_in(int margin, int colour) {
  const ViewportRecord* view = g_current_viewport;
  if (!view || !g_viewport_list || !g_viewport_list->next_viewport) return;
  if (!g_tiled_mode && view == &g_sheet_viewport) return;
  if (!g_display_driver) return;
  if (display_services().flush_pending_output) display_services().flush_pending_output();
  int width = view->screen_width, height = view->screen_height;
  g_display_driver->screenSize(&width, &height);
  // Rows count down from the top of the screen, so bottom is the smaller row number and thus the
  // upper edge as seen.
  const int left = view->pixel_box[0] - margin, bottom = view->pixel_box[1] - margin;
  const int right = view->pixel_box[2] + margin, top = view->pixel_box[3] + margin;
  const int l = left < 0 ? 0 : left, b = bottom < 0 ? 0 : bottom;
  const int r = right > width - 1 ? width - 1 : right, t = top > height - 1 ? height - 1 : top;
  // A side that had to be clamped lies off the screen and is not drawn. For a box (0, 0)-(499,
  // 799) on a 1000 by 800 screen with margin 1, only the line at column 500 is drawn.
  if (b == bottom) g_display_driver->vector(l, b, r, b, colour);
  if (r == right) g_display_driver->vector(r, b, r, t, colour);
  if (t == top) g_display_driver->vector(r, t, l, t, colour);
  if (l == left) g_display_driver->vector(l, t, l, b, colour);
}

int sheet_space_active() { return g_tiled_mode == 0 && g_viewport_list == &g_sheet_viewport ? 1 : 0; }

// Looks at the current viewport, whereas sheet_space_active looks at the head of the list.
int current_view_in_sheet_viewport() {
  return g_tiled_mode == 0 && g_current_viewport && g_current_viewport != &g_sheet_viewport ? 1 : 0;
}

void apply_space_coordinate_system() {
  g_current_coordsys = sheet_space_active() ? &g_sheet_coordsys : &g_model_coordsys;
  if (g_current_viewport) apply_coordinate_system();
}

int switch_into_sheet_space() {
  TR_ASSERT(g_tiled_mode == 0);
  if (g_tiled_mode) return 0;
  if (sheet_space_active()) {
    say(kSpaceMessageGroup, 3);
    return 0;
  }
  if (display_services().flush_pending_output) display_services().flush_pending_output();
  make_view_current(&g_sheet_viewport);
  // Must follow the change of view, because the system is chosen by which view heads the list.
  apply_space_coordinate_system();
  return 1;
}

int switch_into_model_space() {
  if (g_tiled_mode || !sheet_space_active()) {
    say(kSpaceMessageGroup, 4);
    return 0;
  }
  // The sheet view heads the list here, so its successor is the first of the other views. Without
  // one there is nothing to switch to and the sheet view stays current.
  ViewportRecord* model = g_sheet_viewport.next_viewport;
  if (!model) {
    say(kSpaceMessageGroup, 5);
    return 0;
  }
  if (display_services().flush_pending_output) display_services().flush_pending_output();
  make_view_current(model);
  apply_space_coordinate_system();
  return 1;
}

// Frees the made views directly, without unlinking them, so the viewport chains must not be walked
// afterwards until they are reset too.
void reset_viewport_layout_state() {
  // The windows' list is the device output's own, put back by its reset.
  for (MadeView& m : g_made_views) {
    ViewportRecord* view = m.view;
    delete[] view->layer_bits;
    close_viewport_display_file(*view);
    delete_view_scratch_file(*view);
    delete view;
  }
  g_made_views.clear();
}
TR_REGISTER_STATE_RESET(reset_viewport_layout_state, kResetRankProgram)

void remap_view_after_resize(ViewportRecord* view) {
  if (!view || !g_display_driver) return;
  // Starting from zero means that a driver which reports no size leaves the view unchanged.
  int width = 0, height = 0;
  g_display_driver->screenSize(&width, &height);
  if (width <= 0 || height <= 0) return;
  remap_view_to_screen(*view, width, height, 0);
  // rebuild_current_view works on the current viewport, so the resized view is made current for
  // it, after its box and transform have been brought up to date.
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = view;
  rebuild_current_view();
  g_current_viewport = saved;
  mark_all_views(0);
}

}  // namespace tracery
