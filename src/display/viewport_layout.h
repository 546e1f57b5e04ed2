#pragma once
// Viewport creation and the mapping of views onto the screen: each view holds its rectangle as
// fractions of the screen, from which its pixel box, pixel size and aspect ratio follow. The
// session's first view is made full-screen here; a change of the screen's size maps every view
// again, keeping what each shows (its height grows with a narrower screen, its lower-left
// corner stays).
//
// Provisional: the layouts of several views (duplicate, remove, saved configurations) are not
// built yet; the session has one full-screen view.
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
// Recomputes the view's pixel box, pixel size and aspect ratio from its screen rectangle on a
// screen of the size. A rectangle of exactly (0, 0)-(1, 1) is the whole screen. Unless no_update,
// the view height grows when the aspect narrows and the lower-left corner of the visible window
// stays; with no_update the height follows the change of pixel size. The current view's
// transform is recomputed unless no_update.
void remap_view_to_screen(ViewportRecord& view, int screen_width, int screen_height, int no_update);
// The screen-size change of the display: the view mapped again to the driver's screen size, its
// transform recomputed and its display file prepared for the rebuild that follows.
void remap_view_after_resize(ViewportRecord* view);

}  // namespace tracery
