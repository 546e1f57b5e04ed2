#pragma once
// Requests of several steps: dragging a selection set while the application computes its
// transformation, the box of a text described by a group-code list, and reading
// or setting the tablet's transformation (its three calibration points, the rows of its 3x3
// calibration, and the Z direction of the system it was made in).
//
// Text box: the list gives the text (1; the tag, 2, for an attribute definition), or names a
// text, attribute or attribute definition (-1); 0 the type, 7 the style, 40 the height, 41 the
// width factor, 51 the obliquing angle, 71 the generation flags. The reply is the box's two
// corners (tag 9 each) in the text's own frame, or tag 0 with g_app_error: 47 no text, 36 not
// a text, 28 no such style or a shape file, 22 an empty box.
//
// Drag: item 0 the set, item 3 an optional prompt. At every new pointer position the application
// is sent status 20 (item 0 tag 3 with 1, item 1 the point, tag 9) and answers with code 2 and a
// short: 0 keeps the transformation, 4 gives a new one in items 1..4 (the columns x axis, y
// axis, z axis, origin); anything else cancels. The reply is the point taken (tag 9), tag 0 for
// an empty answer, a text (tag 5), or code 13 for a cancel; an unknown or empty set gives
// g_app_error 4.
//
// Tablet transform: a short 0 reads; a short 1 and four points set. The reply is tag 3 with 1,
// the three points and the direction (tag 9 each) and tag 0; or tag 0 with g_app_error 70 (a
// malformed list), 68 (no tablet) or 69 (read before any calibration).
#include <cstdint>

namespace tracery {

inline constexpr int16_t kAppErrorNoText = 47;
inline constexpr int16_t kAppErrorEmptyBox = 22;
inline constexpr int16_t kAppErrorTabletList = 70;
inline constexpr int16_t kAppErrorNoTablet = 68;
inline constexpr int16_t kAppErrorUncalibrated = 69;

int app_serve_drag_selection();
int app_serve_text_box();
int app_serve_tablet_transform();

}  // namespace tracery
