#include "display/viewport_layout.h"

#include <cmath>

#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/view_change.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"

namespace tracery {

namespace {

int pixel_edge(int size, double fraction, double rounding) {
  return static_cast<int>(std::floor(size * fraction + rounding));
}

// The view keeps the lower-left corner of its visible window under a new aspect ratio, and its
// height grows when the new aspect is narrower, so that nothing it showed leaves the screen.
void keep_lower_left(ViewportRecord& view, double old_aspect) {
  const double aspect = view.aspect_ratio;
  if (old_aspect <= 0.0 || aspect <= 0.0) return;
  const double left = view.view_centre[0] - view.view_height * old_aspect / 2.0;
  const double lower = view.view_centre[1] - view.view_height / 2.0;
  view.view_height = math_max(view.view_height, view.view_height * old_aspect / aspect);
  if (view.view_mode & kViewModePerspective) return;
  view.view_centre[0] = left + view.view_height * aspect / 2.0;
  view.view_centre[1] = lower + view.view_height / 2.0;
}

}  // namespace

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
  if (old_aspect > 0.0) view.view_height = math_max(view.view_height, view.view_height * old_aspect / view.aspect_ratio);
}

void remap_view_to_screen(ViewportRecord& view, int screen_width, int screen_height, int no_update) {
  if (screen_width <= 0 || screen_height <= 0) return;
  const double* f = view.screen_fraction;
  const int old_width = view_pixel_width(view), old_height = view_pixel_height(view);
  const double old_aspect = view.aspect_ratio;
  // The pixel box is inclusive: the whole screen is (0, 0)-(width - 1, height - 1).
  if (f[0] == 0.0 && f[1] == 0.0 && f[2] == 1.0 && f[3] == 1.0) {
    view.pixel_box[0] = 0;
    view.pixel_box[1] = 0;
    view.pixel_box[2] = screen_width - 1;
    view.pixel_box[3] = screen_height - 1;
  } else {
    view.pixel_box[0] = pixel_edge(screen_width, f[0], kScreenMappingRounding);
    view.pixel_box[1] = pixel_edge(screen_height, f[1], kScreenMappingRounding);
    view.pixel_box[2] = pixel_edge(screen_width, f[2], -kScreenMappingRounding);
    view.pixel_box[3] = pixel_edge(screen_height, f[3], -kScreenMappingRounding);
    if (view.pixel_box[2] < view.pixel_box[0]) view.pixel_box[2] = view.pixel_box[0];
    if (view.pixel_box[3] < view.pixel_box[1]) view.pixel_box[3] = view.pixel_box[1];
  }
  view.screen_width = screen_width;
  view.screen_height = screen_height;
  const int width = view_pixel_width(view), height = view_pixel_height(view);
  view.aspect_ratio = static_cast<double>(width) / height;
  if (!no_update) {
    keep_lower_left(view, old_aspect);
  } else if (old_width > 0 && old_height > 0) {
    const double wr = static_cast<double>(width) / old_width, hr = static_cast<double>(height) / old_height;
    if (wr > hr) view.view_height *= hr;
    else view.view_height *= old_aspect / view.aspect_ratio * wr;
  }
  if (no_update) return;
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  update_view_matrices();
  update_view_transform(kViewAllowVirtualScreen);
  view.driver_hook_value = 0;
  g_current_viewport = saved;
}

void remap_view_after_resize(ViewportRecord* view) {
  if (!view || !g_display_driver) return;
  int width = 0, height = 0;
  g_display_driver->screenSize(&width, &height);
  if (width <= 0 || height <= 0) return;
  remap_view_to_screen(*view, width, height, 0);
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = view;
  rebuild_current_view();
  g_current_viewport = saved;
  mark_all_views(0);
}

}  // namespace tracery
