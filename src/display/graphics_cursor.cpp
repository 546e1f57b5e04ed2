/*
 * Keeps the graphics cursor on the screen as a short list of figures and takes them off figure by
 * figure, its own drawing working by exclusive or. move_cursor erases the old figures, turns the
 * requested kind into those the view needs and records each as it is drawn. draw_cursor erases
 * what was recorded and restore_cursor puts it back, so output beneath the cursor belongs between
 * the two. Box sizes, axis slopes and the rubber segment are read again at the erase, so they may
 * change only while the cursor is off the screen.
 */
#include "display/graphics_cursor.h"

#include <utility>

#include "display/display_driver.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

// The kind that draw_cursor_figure reads. It is set for the length of one figure and otherwise
// holds the last requested kind drawn.
int16_t g_cursor_kind = 0;
// The kind asked for, which a move with kCursorKeepKind goes on using.
int16_t g_cursor_shown_kind = 0;
// Relative to the viewport. Zero or more means shown; draw_cursor stores the complement when it
// erases, so 120 becomes -121, and -1 means there is no position to return to.
int32_t g_cursor_x = -1;
int32_t g_cursor_y = 0;
int16_t g_cursor_box_too = 0;
Point3 g_rubber_base_point = {0.0, 0.0, 0.0};
Point3 g_rubber_second_point = {0.0, 0.0, 0.0};
// Two points in pixels relative to the viewport, y down. A negative first entry means there is no
// segment to draw.
int32_t g_rubber_segment[4] = {-1, 0, 0, 0};
int16_t g_aperture_shown = 0;
// Half the side of the box, not counting the middle pixel: 10 gives a box 21 pixels across, and
// the pick box's 3 gives 7.
int16_t g_aperture_size = 10;
int16_t g_pick_box_size = 3;
int16_t g_object_snap_running = 0;
// 0 draws solid and 2 dashed. 1 dashes the rubber line only while the cursor is not right of the
// base, leaves the rubber box solid and dashes the fixed segment.
int16_t g_rubber_band_style = 0;
int16_t g_arrow_shown = 1;
// Called after the figures are drawn and also after they are erased.
AfterCursorHook g_after_cursor_hook = nullptr;
RunningSnapSource g_running_snap_source = nullptr;

namespace {

constexpr double kAngleTolerance = 1e-10;
constexpr double kIsometricOffset = kPi / 6.0;
constexpr double kQuarterTurn = kHalfPi;
// Axes within this angle of the vertical are steep.
constexpr double kSteepBand = kPi / 4.0;
// Slopes are kept as integers in units of 1/32768, so 16384 stands for 0.5.
constexpr double kSlopeUnit = 32768.0;
constexpr double kSlopeTolerance = 1e-9;
// Enough for the longest draw: the aperture, then a fixed segment or a pick box, then the
// crosshair.
constexpr int kMaxFigures = 3;
constexpr int kDashedLineStyle = 1;

// What the last draw put on the screen, so that the erase takes away exactly that.
struct DrawnFigure {
  int16_t kind;
  int32_t x, y;  // device position
};
DrawnFigure g_drawn[kMaxFigures];
int g_drawn_count = 0;
int16_t g_drawn_kind = -1;  // the kind asked for at the last draw

int32_t origin_x(const ViewportRecord& vp) { return vp.pixel_box[0]; }
// The box may be stored with either y first; the smaller one is the top row on the device.
int32_t origin_y(const ViewportRecord& vp) { return vp.pixel_box[1] < vp.pixel_box[3] ? vp.pixel_box[1] : vp.pixel_box[3]; }

bool axes_rotated(const ViewportRecord& vp) { return vp.cursor.shown != 0; }

// Draws (draw 1) or erases (draw 0) one figure of the kind at the device position.
void cursor_figure(int draw, int16_t kind, int32_t x, int32_t y) {
  // The figure's kind travels through g_cursor_kind, which is put back afterwards. With
  // g_system_cursor_drawing the erase is the same call as the draw, since a second exclusive or
  // removes the first.
  if (!g_display_driver) return;
  const int16_t saved = g_cursor_kind;
  g_cursor_kind = kind;
  if (g_system_cursor_drawing) draw_cursor_figure(x, y);
  else if (draw) g_display_driver->drawCursor(x, y);
  else g_display_driver->eraseCursor(x, y);
  g_cursor_kind = saved;
}

// A figure beyond the list's room would be drawn but not recorded, and so would stay on the
// screen; kMaxFigures has to grow with the figures of one move.
void draw_figure(int16_t kind, int32_t x, int32_t y) {
  if (g_drawn_count < kMaxFigures) g_drawn[g_drawn_count++] = {kind, x, y};
  cursor_figure(1, kind, x, y);
}

void vector(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (g_display_driver) g_display_driver->vector(x1, y1, x2, y2, kCursorXorColour);
}

// The pixel (relative to the viewport, y down) of a display point, clamped into the view window.
void display_to_cursor_pixel(const ViewportRecord& vp, Point3 d, int32_t* x, int32_t* y) {
  // Clamped before the conversion, so a base point outside the view gives a segment that starts at
  // the window's border.
  d.x = math_min(math_max(d.x, vp.view_left), vp.view_right);
  d.y = math_min(math_max(d.y, vp.view_lower), vp.view_upper);
  int32_t px, py;
  world_to_pixel(d.x, d.y, &px, &py);
  *x = static_cast<int32_t>((px - vp.window_left) * vp.virtual_x_factor);
  // Virtual rows count upwards and pixel rows downwards: in a view 400 pixels high, 0 rows up is
  // pixel row 399.
  const int32_t up = static_cast<int32_t>((py - vp.window_lower) * vp.virtual_y_factor);
  *y = view_pixel_height(vp) - 1 - up;
}

// An edge of a box clipped to the viewport: nothing when it lies outside.
void clipped_vector(const ViewportRecord& vp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t ox = origin_x(vp), oy = origin_y(vp);
  const int32_t w = view_pixel_width(vp), h = view_pixel_height(vp);
  // Ordering and clamping x and y separately is right only for horizontal and vertical lines,
  // which is what box_edges passes.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 < ox || x1 > ox + w - 1 || y2 < oy || y1 > oy + h - 1) return;
  x1 = x1 < ox ? ox : x1;
  x2 = x2 > ox + w - 1 ? ox + w - 1 : x2;
  y1 = y1 < oy ? oy : y1;
  y2 = y2 > oy + h - 1 ? oy + h - 1 : y2;
  vector(x1, y1, x2, y2);
}

// The four edges of a box, without drawing a corner twice.
void box_edges(const ViewportRecord& vp, int32_t x, int32_t y, int32_t hw, int32_t hh) {
  // Under exclusive or a pixel drawn twice disappears, so the upright edges stop one pixel short.
  // With x = 100, y = 50 and both halves 3, the level edges run from 97 to 103 and the upright
  // ones only from 48 to 52.
  clipped_vector(vp, x - hw, y - hh, x + hw, y - hh);
  clipped_vector(vp, x - hw, y + hh, x + hw, y + hh);
  if (hh > 0) {
    clipped_vector(vp, x - hw, y - hh + 1, x - hw, y + hh - 1);
    clipped_vector(vp, x + hw, y - hh + 1, x + hw, y + hh - 1);
  }
}

// The axis through the cursor with the fixed-point slope, clipped to the viewport.
void axis_line(const ViewportRecord& vp, int32_t x, int32_t y, int32_t slope, bool steep) {
  const int32_t ox = origin_x(vp), oy = origin_y(vp);
  const int32_t w = view_pixel_width(vp), h = view_pixel_height(vp);
  // For a flat axis s is rows per column, for a steep one columns per row. With slope 16384,
  // cursor (100, 200) and the viewport starting at column 0, the left end is at row 200 + 0.5 *
  // -100 = 150.
  const double s = slope / kSlopeUnit;
  if (!steep) {
    double y1 = y + s * (ox - x), y2 = y + s * (ox + w - 1 - x);
    vector(ox, static_cast<int32_t>(math_min(math_max(y1, oy), oy + h - 1)), ox + w - 1,
           static_cast<int32_t>(math_min(math_max(y2, oy), oy + h - 1)));
  } else {
    double x1 = x + s * (oy - y), x2 = x + s * (oy + h - 1 - y);
    vector(static_cast<int32_t>(math_min(math_max(x1, ox), ox + w - 1)), oy,
           static_cast<int32_t>(math_min(math_max(x2, ox), ox + w - 1)), oy + h - 1);
  }
}

}  // namespace

// x and y are device positions that already include the viewport's origin; the rubber segment is
// relative to the viewport, so the origin is added to it here.
void draw_cursor_figure(int32_t x, int32_t y) {
  const ViewportRecord* vp = g_current_viewport;
  if (!vp || !g_display_driver) return;
  const int32_t ox = origin_x(*vp), oy = origin_y(*vp);
  const int32_t w = view_pixel_width(*vp), h = view_pixel_height(*vp);
  switch (g_cursor_kind) {
    case kCursorCrosshair:
    case kCursorCrosshairAfterSegment:
    case kCursorCrosshairSnap:
      vector(ox, y, ox + w - 1, y);
      vector(x, oy, x, oy + h - 1);
      break;
    case kCursorRotatedCrosshair:
    case kCursorRotatedAfterSegment:
      axis_line(*vp, x, y, vp->cursor.crosshair_x, (vp->cursor.style & 1) != 0);
      axis_line(*vp, x, y, vp->cursor.crosshair_y, (vp->cursor.style & 2) != 0);
      break;
    case kCursorRubberLine:
    case kCursorRubberBox:
      if (g_rubber_segment[0] >= 0) {
        const int32_t bx = ox + g_rubber_segment[0], by = oy + g_rubber_segment[1];
        if (g_cursor_kind == kCursorRubberLine) {
          // The dashed style: always with style 2, with style 1 while the cursor is not right
          // of the base point.
          const bool dashed = g_rubber_band_style == 2 || (g_rubber_band_style == 1 && x <= bx);
          if (dashed) g_display_driver->box(bx, by, x, y, kCursorXorColour, kDashedLineStyle, 0, 0);
          else vector(bx, by, x, y);
        } else {
          // The cursor's offset split along the coordinate system's two axes as seen on the
          // device (y down): one line along each from the base point.
          Vector3 ux, uy;
          user_to_display_vector({1.0, 0.0, 0.0}, ux);
          user_to_display_vector({0.0, 1.0, 0.0}, uy);
          const double ax = ux.x, ay = -ux.y, cx = uy.x, cy = -uy.y;
          // Solves offset = a * first axis + b * second axis. With unrotated axes (1,0) and (0,-1)
          // on the device and the offset (30,-20), det is -1, a is 30 and b is 20, so the two
          // lines end 30 pixels to the right of the base and 20 above it.
          const double det = ax * cy - ay * cx;
          const double ox_off = x - bx, oy_off = y - by;
          // Used when the two axes fall on one line on the screen and the offset cannot be split:
          // a level and an upright line instead.
          int32_t ex = x, ey = by, fx = bx, fy = y;
          if (math_fabs(det) > 1e-12) {
            const double a = (ox_off * cy - oy_off * cx) / det, b = (ax * oy_off - ay * ox_off) / det;
            ex = bx + static_cast<int32_t>(a * ax);
            ey = by + static_cast<int32_t>(a * ay);
            fx = bx + static_cast<int32_t>(b * cx);
            fy = by + static_cast<int32_t>(b * cy);
          }
          if (g_rubber_band_style == 2) {
            g_display_driver->box(bx, by, ex, ey, kCursorXorColour, kDashedLineStyle, 0, 0);
            g_display_driver->box(bx, by, fx, fy, kCursorXorColour, kDashedLineStyle, 0, 0);
          } else {
            vector(bx, by, ex, ey);
            vector(bx, by, fx, fy);
          }
        }
      }
      break;
    case kCursorFixedSegment:
      if (g_rubber_segment[0] >= 0) {
        const int32_t x1 = ox + g_rubber_segment[0], y1 = oy + g_rubber_segment[1];
        const int32_t x2 = ox + g_rubber_segment[2], y2 = oy + g_rubber_segment[3];
        if (g_rubber_band_style) g_display_driver->box(x1, y1, x2, y2, kCursorXorColour, kDashedLineStyle, 0, 0);
        else vector(x1, y1, x2, y2);
      }
      break;
    case kCursorAperture: {
      // At least 1, so that the two level edges never fall on the same row and cancel each other.
      const int32_t half = g_aperture_size > 1 ? g_aperture_size : 1;
      box_edges(*vp, x, y, half, half);
      break;
    }
    case kCursorPickBox:
    case kCursorPickBoxAlt: {
      const int32_t half = g_pick_box_size > 1 ? g_pick_box_size : 1;
      box_edges(*vp, x, y, half, half);
      break;
    }
    case kCursorArrow:
    case kCursorArrowAlt: {
      if (!g_arrow_shown) break;
      // A fortieth of the screen height, held between 5 and 18. A height of 480 gives 12, with
      // strokes ending at (6,12), (12,6) and (18,18) from the tip.
      int32_t ah = vp->screen_height / 40;
      ah = ah < 5 ? 5 : ah > 18 ? 18 : ah;
      const int32_t aw = ah;
      // Three strokes from the tip.
      vector(x, y, x + aw / 2, y + ah);
      vector(x, y, x + aw, y + ah / 2);
      vector(x, y, x + aw * 3 / 2, y + ah * 3 / 2);
      break;
    }
    default:
      TR_ASSERT(!"cursor kind without a figure");
      break;
  }
}

// Takes the cursor off the screen, last figure first. A second call does nothing, because the
// complemented x is negative.
void draw_cursor() {
  if (g_cursor_x < 0) return;
  for (int i = g_drawn_count - 1; i >= 0; --i) cursor_figure(0, g_drawn[i].kind, g_drawn[i].x, g_drawn[i].y);
  g_drawn_count = 0;
  g_cursor_x = ~g_cursor_x;
  if (g_after_cursor_hook) g_after_cursor_hook();
}

// Does nothing while the cursor is shown, when no position was kept, or when nothing was drawn
// since the kind was last cleared.
void restore_cursor() {
  if (g_cursor_x >= 0 || g_cursor_x == -1 || g_drawn_kind < 0) return;
  const int32_t x = ~g_cursor_x;
  g_drawn_kind = -1;  // the position and kind are those shown before: draw them again
  move_cursor(x, g_cursor_y, kCursorKeepKind);
}

// x and y are pixels relative to the viewport. kCursorNone only erases; a kind out of range
// changes nothing.
void move_cursor(int32_t x, int32_t y, int kind) {
  ViewportRecord* vp = g_current_viewport;
  if (kind < 0 || kind > kCursorKeepKind) {
    TR_ASSERT(kind >= 0 && kind <= kCursorKeepKind);
    return;
  }
  if (kind != kCursorKeepKind) g_cursor_shown_kind = static_cast<int16_t>(kind);
  const int16_t requested = g_cursor_shown_kind;
  if (requested == kCursorNone) {
    draw_cursor();
    return;
  }
  // An unmoved cursor is left alone, which avoids a needless erase and redraw. Setting
  // g_drawn_kind to -1 gets past this test when the figure itself has changed.
  if (g_cursor_x >= 0 && x == g_cursor_x && y == g_cursor_y && requested == g_drawn_kind) return;
  draw_cursor();
  // Remembers the kind asked for, not the one it turns into below, so that the test above compares
  // like with like.
  g_drawn_kind = requested;
  g_cursor_x = x;
  g_cursor_y = y;
  if (!vp) return;
  // Arrows are handled before the bounds test and without the origin, so they can also stand
  // outside the viewport.
  if (requested == kCursorArrow || requested == kCursorArrowAlt) {
    draw_figure(requested, x, y);
    g_cursor_kind = requested;
    if (g_after_cursor_hook) g_after_cursor_hook();
    return;
  }
  if (x < 0 || y < 0 || x >= view_pixel_width(*vp) || y >= view_pixel_height(*vp)) {
    // Outside the view nothing is drawn, and -1 keeps restore_cursor from drawing there later.
    g_cursor_x = -1;
    return;
  }
  const bool persp = (vp->view_mode & kViewModePerspective) != 0;
  int16_t k = requested;
  // In perspective, kinds other than the rubber line, the pick box and the snap crosshair fall
  // back to the plain crosshair.
  if (persp && k != kCursorRubberLine && k != kCursorPickBox && k != kCursorCrosshairSnap) k = kCursorCrosshair;
  const int32_t dx = origin_x(*vp) + x, dy = origin_y(*vp) + y;
  // The aperture is left out when a pick box of the same size follows, because two equal boxes
  // drawn by exclusive or would cancel out.
  if (g_aperture_shown && !persp && k != kCursorArrow &&
      !((k == kCursorPickBox || k == kCursorPickBoxAlt) && g_aperture_size == g_pick_box_size))
    draw_figure(kCursorAperture, dx, dy);
  // The base point is projected anew at each move, so the band follows a change of view. This
  // comes after the erase above, which still needed the old segment.
  if (k == kCursorRubberLine || k == kCursorRubberBox) {
    Point3 d;
    transform_point(d, g_rubber_base_point, vp->world_to_display, 1);
    display_to_cursor_pixel(*vp, d, &g_rubber_segment[0], &g_rubber_segment[1]);
  } else if (k == kCursorFixedSegment) {
    Point3 a, b;
    transform_point(a, g_rubber_base_point, vp->world_to_display, 1);
    transform_point(b, g_rubber_second_point, vp->world_to_display, 1);
    display_to_cursor_pixel(*vp, a, &g_rubber_segment[0], &g_rubber_segment[1]);
    display_to_cursor_pixel(*vp, b, &g_rubber_segment[2], &g_rubber_segment[3]);
    draw_figure(kCursorFixedSegment, dx, dy);
    // The segment is recorded as a figure of its own, and the crosshair follows as a second one.
    k = axes_rotated(*vp) ? kCursorRotatedAfterSegment : kCursorCrosshairAfterSegment;
  }
  if (k == kCursorPlainCrosshair) k = kCursorCrosshair;
  if (k == kCursorCrosshairSnap && g_object_snap_running) draw_figure(kCursorPickBox, dx, dy);
  if ((k == kCursorCrosshair || k == kCursorCrosshairSnap) && axes_rotated(*vp)) k = kCursorRotatedCrosshair;
  // The hook sees the kind actually drawn; the requested kind is put back after it.
  g_cursor_kind = k;
  draw_figure(k, dx, dy);
  if (g_after_cursor_hook) g_after_cursor_hook();
  g_cursor_kind = requested;
}

// Returns the kind in force before, for the caller to put back. Rubber and fixed segment kinds
// cannot be set here: they turn into the snap crosshair and come in only through move_cursor.
int request_cursor_kind(int kind) {
  const int previous = g_cursor_shown_kind;
  int shown = kind;
  switch (kind) {
    case kCursorCrosshair: case kCursorAperture: case kCursorNone: case kCursorPickBox: case kCursorArrow:
    case kCursorArrowAlt: case kCursorPickBoxAlt: case kCursorCrosshairSnap:
      break;
    default: shown = kCursorCrosshairSnap; break;
  }
  // The aperture accompanies the snap crosshair while the source reports a running snap; without a
  // source there is none.
  const int16_t aperture = shown == kCursorCrosshairSnap && g_running_snap_source && g_running_snap_source() ? 1 : 0;
  const bool aperture_changed = aperture != g_aperture_shown;
  g_aperture_shown = aperture;
  if (shown == g_cursor_shown_kind && !aperture_changed) return previous;
  g_cursor_shown_kind = static_cast<int16_t>(shown);
  // A cursor that is off the screen picks up the new kind at its next move or restore.
  if (g_cursor_x >= 0) {
    // The figure shown changes where it stands.
    g_drawn_kind = -1;
    move_cursor(g_cursor_x, g_cursor_y, kCursorKeepKind);
  }
  return previous;
}

// With flag 0 this only asks whether that arrow is on the screen; otherwise it erases it as well.
// Returns 1 in both cases when it was shown.
int erase_cursor_kind11(int flag) {
  if (g_cursor_x < 0 || g_drawn_kind != kCursorArrowAlt) return 0;
  if (flag) draw_cursor();
  return 1;
}

void update_crosshair_axes() {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  // The old slopes are still needed to erase a rotated crosshair, so the cursor goes first. It is
  // not drawn again here; that is left to restore_cursor or the next move.
  draw_cursor();
  const double rotation = vp->snap_angle;
  double axes[2] = {0.0, kQuarterTurn};
  // Isometric axes follow the plane even without a snap rotation.
  const bool plain = (math_fabs(rotation) < kAngleTolerance && !vp->snap_style) || (vp->view_mode & kViewModePerspective);
  if (plain) {
    vp->cursor.shown = 0;
    vp->cursor.style = 2;  // the second axis is the vertical
    vp->cursor.crosshair_x = 0;
    vp->cursor.crosshair_y = 0;
    return;
  }
  if (vp->snap_style) {
    // With no rotation each plane uses two of the three directions 30, 90 and 150 degrees, -30
    // being the same line as 150.
    switch (vp->isometric_plane) {
      case 0: axes[0] = rotation - kIsometricOffset; axes[1] = rotation + kQuarterTurn; break;
      case 1: axes[0] = rotation - kIsometricOffset; axes[1] = rotation + kIsometricOffset; break;
      default: axes[0] = rotation + kIsometricOffset; axes[1] = rotation + kQuarterTurn; break;
    }
  } else {
    axes[0] = rotation;
    axes[1] = rotation + kQuarterTurn;
  }
  for (double& a : axes) {
    // The angles are in the user coordinate system; the direction goes through the display so that
    // a turned view tilts the axes too.
    Vector3 v = {math_cos(a), math_sin(a), 0.0}, d;
    user_to_display_vector(v, d);
    a = normalize_angle(math_atan2(d.y, d.x));
    if (a >= kPi) a -= kPi;  // an axis is a line: its direction modulo half a turn
  }
  // The smaller angle always becomes crosshair_x, whichever snap axis it came from.
  if (axes[0] > axes[1]) std::swap(axes[0], axes[1]);
  int16_t style = 0;
  int32_t slopes[2];
  // A rotation of 30 degrees in an unturned view gives axes at 30 and 120. The first is flat with
  // slope -0.577, stored as -18918; the second is steep with 0.577, stored as 18918, and sets bit
  // 1, so style is 2. Splitting at 45 degrees keeps slopes within 1 and avoids dividing by zero.
  for (int i = 0; i < 2; ++i) {
    const double a = axes[i];
    const bool steep = a >= kSteepBand && a <= kPi - kSteepBand;
    double slope;
    if (steep) {
      // dx per device dy (device y grows downwards).
      slope = -math_cos(a) / math_sin(a);
      style = static_cast<int16_t>(style | (1 << i));
    } else {
      slope = -math_sin(a) / math_cos(a);
    }
    if (math_fabs(slope) < kSlopeTolerance) slope = 0.0;
    slopes[i] = static_cast<int32_t>(slope * kSlopeUnit);
  }
  vp->cursor.crosshair_x = slopes[0];
  vp->cursor.crosshair_y = slopes[1];
  vp->cursor.style = style;
  vp->cursor.shown = 1;
}

// The position is in device pixels, with no origin added. The box is not recorded with the
// cursor's figures, so draw_cursor does not remove it; a call with visible 0 draws the same edges
// in colour 0.
void draw_pixel_box(int32_t x, int32_t y, int32_t half_width, int32_t half_height, int visible) {
  const ViewportRecord* vp = g_current_viewport;
  if (!vp || !g_display_driver) return;
  const int colour = visible ? 7 : 0;
  const int32_t ox = origin_x(*vp), oy = origin_y(*vp);
  const int32_t w = view_pixel_width(*vp), h = view_pixel_height(*vp);
  auto edge = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // An edge outside the viewport is skipped before the clamping, which would otherwise draw it
    // along the border.
    if (x2 < ox || x1 > ox + w - 1 || y2 < oy || y1 > oy + h - 1) return;
    g_display_driver->vector(x1 < ox ? ox : x1, y1 < oy ? oy : y1, x2 > ox + w - 1 ? ox + w - 1 : x2,
                             y2 > oy + h - 1 ? oy + h - 1 : y2, colour);
  };
  edge(x - half_width, y - half_height, x + half_width, y - half_height);
  edge(x - half_width, y + half_height, x + half_width, y + half_height);
  edge(x - half_width, y - half_height, x - half_width, y + half_height);
  edge(x + half_width, y - half_height, x + half_width, y + half_height);
}

// Forgets the figures without erasing them and drops both hooks, which must be installed again.
void reset_graphics_cursor_state() {
  g_cursor_kind = 0;
  g_cursor_shown_kind = 0;
  g_cursor_x = -1;
  g_cursor_y = 0;
  g_cursor_box_too = 0;
  g_rubber_base_point = {0.0, 0.0, 0.0};
  g_rubber_second_point = {0.0, 0.0, 0.0};
  g_rubber_segment[0] = -1;
  g_rubber_segment[1] = g_rubber_segment[2] = g_rubber_segment[3] = 0;
  g_aperture_shown = 0;
  g_aperture_size = 10;
  g_pick_box_size = 3;
  g_object_snap_running = 0;
  g_rubber_band_style = 0;
  g_arrow_shown = 1;
  g_after_cursor_hook = nullptr;
  g_running_snap_source = nullptr;
  g_drawn_count = 0;
  g_drawn_kind = -1;
}
TR_REGISTER_STATE_RESET(reset_graphics_cursor_state, kResetRankProgram)

}  // namespace tracery
