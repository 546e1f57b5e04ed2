/*
 * Turns picked points into display integers, either as the two corners of a window or as a chain
 * of fence or polygon edges. Both request loops send each point through to_display and ask again
 * when it has no place on the screen. While the pointer moves, the draw callbacks read the first
 * corner or the accepted vertices from two file-level states, which the loops fill before a drag
 * and put back afterwards. The last point is put back too, so callers find it as it was.
 */
#include "core/window_corners.h"

#include <algorithm>

#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

DisplayPointConverter g_selection_display_converter = nullptr;

namespace {

constexpr int kGroup = 180;
constexpr int kOtherCornerId = 1, kBehindId = 2, kUndoHintId = 3, kFirstCornerId = 18;
constexpr int kZeroEdgeId = 20, kCrossingId = 21, kFenceId = 22, kPolygonId = 23, kUndoKeywordId = 24;
constexpr int kBadAnswerId = 25;
constexpr int16_t kCursorCrosshair = 7, kCursorRubberBox = 1;
constexpr int16_t kErrorKindWindow = 19;
// Cross products whose magnitude is this small count as touching.
constexpr double kCrossingTolerance = 1e-9;

constexpr uint32_t kCornerFlags = kInputPerspectivePicks | kInput3dPoint | kInputArbitraryText | kInputNoLimitsCheck |
                                  kInputCursorKindValid;
constexpr uint32_t kVertexFlags = kCornerFlags | kInputKeywords | kInputEmptyAllowed;

int to_display(const Point3& p, int32_t* x, int32_t* y) {
  if (g_selection_display_converter) return g_selection_display_converter(p, x, y);
  return view_display_point(p, x, y);
}

// Cross product of the edge with the line from its start to the point; its sign tells the side.
// For the edge (0,0)-(10,0), the point (4,3) gives 10*3 - 0*4 = 30 and (4,-3) gives -30.
double side(const PolygonEdge& e, int32_t x, int32_t y) {
  return static_cast<double>(e.x2 - e.x1) * (y - e.y1) - static_cast<double>(e.y2 - e.y1) * (x - e.x1);
}

// A value within the tolerance belongs to neither side, so an edge that merely ends on the other
// one's line is not counted as crossing it.
bool opposite(double a, double b) {
  return (a > kCrossingTolerance && b < -kCrossingTolerance) || (a < -kCrossingTolerance && b > kCrossingTolerance);
}

// The new edge starts where the last accepted one ends. That shared point gives a side value of 0,
// so neighbouring edges are not reported against each other.
bool crosses_any(const std::vector<PolygonEdge>& edges, const PolygonEdge& e) {
  for (const PolygonEdge& other : edges)
    if (edges_cross(other, e)) return true;
  return false;
}

// The rubber box of the second corner: from the first corner (display integers) to the pointer.
struct RubberBox {
  int32_t x = 0, y = 0;
  int style = 0;  // 0 solid, 1 dashed while the pointer is not right of the first corner, 2 dashed
};
RubberBox g_rubber_box;

void draw_rubber_box(const Point3& at) {
  int32_t x = 0, y = 0;
  if (!to_display(at, &x, &y)) return;
  const RubberBox& b = g_rubber_box;
  // With style 1 and the first corner at x = 100, a pointer at 100 or 80 gives a dashed box and
  // one at 101 a solid box.
  const bool dashed = b.style == 2 || (b.style == 1 && x <= b.x);
  draw_view_box_preview(b.x, b.y, x, y, dashed ? 1 : 0);
}

// The vertices accepted so far (normal frame) while a fence or polygon is asked: the preview
// draws the edges through them and the band to the pointer, closed back for polygons.
struct PolygonBands {
  std::vector<Point3> vertices;
  bool closed = false;
};
PolygonBands g_polygon_bands;

void draw_polygon_bands(const Point3& at) {
  std::vector<Point3> path = g_polygon_bands.vertices;
  if (path.empty()) return;
  path.push_back(at);
  draw_path_preview(path.data(), static_cast<int>(path.size()), g_polygon_bands.closed ? 1 : 0);
}

}  // namespace

int view_display_point(const Point3& normal, int32_t* x, int32_t* y) {
  const ViewportRecord* vp = g_current_viewport;
  if (vp && (vp->view_mode & kViewModePerspective)) {
    // In perspective a point at or beyond the front limit lies behind the eye (or the front
    // clip): it has no place on the screen, and the divide would turn it over.
    Point3 d;
    normal_to_display_point(normal, d);
    // The negated comparison also refuses a depth that is not a number.
    if (!(d.z < vp->front_limit)) return 0;
    perspective_divide(d);
    world_to_pixel(d.x, d.y, x, y);
    return 1;
  }
  normal_to_pixel_point(normal, x, y);
  return 1;
}

int edges_cross(const PolygonEdge& a, const PolygonEdge& b) {
  // A quick way out for edges whose boxes lie apart; boxes that only touch go on to the side
  // tests, which decide.
  if (std::max(a.x1, a.x2) < std::min(b.x1, b.x2) || std::max(b.x1, b.x2) < std::min(a.x1, a.x2) ||
      std::max(a.y1, a.y2) < std::min(b.y1, b.y2) || std::max(b.y1, b.y2) < std::min(a.y1, a.y2))
    return 0;
  // Each edge must have its ends on both sides of the other. For a = (0,0)-(10,1) and b =
  // (9,3)-(12,0), b's ends give 21 and -12 against a, but a's ends give -36 and -3 against b: no
  // crossing.
  return opposite(side(a, b.x1, b.y1), side(a, b.x2, b.y2)) && opposite(side(b, a.x1, a.y1), side(b, a.x2, a.y2)) ? 1
                                                                                                                  : 0;
}

int get_window_corners(int corner_flags, double* x1, double* y1, double* x2, double* y2) {
  const Point3 saved_last = g_last_point;
  int rc;
  for (;;) {
    InputRequest r{};
    r.flags = kCornerFlags;
    r.cursor_kind = kCursorCrosshair;
    r.error_kind = kErrorKindWindow;
    Point3 first = g_last_point;
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    if (!(corner_flags & kCornersFirstIsLast)) {
      show_prompt(lookup_message(kGroup, kFirstCornerId));
      rc = get_point(&r, &first);
      if (rc != kInputValue) break;
    }
    if (!to_display(first, &ax, &ay)) {
      report_input_error(lookup_message(kGroup, kBehindId));
      // The last point itself was refused, so the flag is dropped; otherwise the same point would
      // be taken and refused again without end.
      corner_flags &= ~kCornersFirstIsLast;
      continue;
    }
    g_last_point = first;
    Point3 second;
    r.cursor_kind = kCursorRubberBox;
    show_prompt(lookup_message(kGroup, kOtherCornerId));
    // The box follows the pointer: a crossing box is dashed, a box whose direction decides is
    // dashed while it is drawn leftwards.
    const RubberBox outer = g_rubber_box;
    g_rubber_box = RubberBox{ax, ay, (corner_flags & kCornersCrossing) ? 2 : (corner_flags & kCornersKeepOrder) ? 1 : 0};
    // The first corner is already in display integers of the present viewport, so the lock is held
    // until the second is answered. It is put back before the result is tested, which covers a
    // cancel too.
    const int16_t saved_lock = g_view_switch_lock;
    g_view_switch_lock = 1;
    rc = drag_point_answer(&r, &second, 0, draw_rubber_box);
    g_view_switch_lock = saved_lock;
    g_rubber_box = outer;
    if (rc != kInputValue) break;
    // A refused second corner starts the loop again. If the first corner came from the last point,
    // g_last_point still holds it and only the second is asked; otherwise both are.
    if (!to_display(second, &bx, &by)) {
      report_input_error(lookup_message(kGroup, kBehindId));
      continue;
    }
    if (!(corner_flags & kCornersKeepOrder)) {
      if (ax > bx) std::swap(ax, bx);
      if (ay > by) std::swap(ay, by);
    }
    *x1 = ax;
    *y1 = ay;
    *x2 = bx;
    *y2 = by;
    break;
  }
  g_last_point = saved_last;
  return rc;
}

// *count is -1 before the first vertex, 0 once it is set, and from then on the number of edges.
// The base point is the latest vertex, where the next edge starts.
int ask_selection_polygon(int kind, std::vector<PolygonEdge>* edges, int* count) {
  const bool fence = kind == kRequestFence;
  const Point3 saved_last = g_last_point;
  edges->clear();
  *count = -1;
  int32_t first_x = 0, first_y = 0, base_x = 0, base_y = 0;
  bool done = false, cancelled = false;
  const PolygonBands outer = g_polygon_bands;
  g_polygon_bands = PolygonBands{{}, !fence};
  show_prompt(lookup_message(kGroup, fence ? kFenceId : kPolygonId));
  while (!done) {
    InputRequest r{};
    r.flags = kVertexFlags;
    r.cursor_kind = kCursorCrosshair;
    if (*count >= 0) r.keywords = lookup_message(kGroup, kUndoKeywordId);
    else r.flags &= ~kInputKeywords;
    Point3 p;
    const int rc = drag_point_answer(&r, &p, 0, draw_polygon_bands);
    if (rc == kInputValue) {
      int32_t x = 0, y = 0;
      if (!to_display(p, &x, &y)) {
        report_input_error(lookup_message(kGroup, kBehindId));
      } else if (*count < 0) {
        first_x = base_x = x;
        first_y = base_y = y;
        *count = 0;
        g_polygon_bands.vertices.assign(1, p);
      } else {
        const PolygonEdge e = {base_x, base_y, x, y};
        if (x == base_x && y == base_y) report_input_error(lookup_message(kGroup, kZeroEdgeId));
        else if (!fence && crosses_any(*edges, e)) report_input_error(lookup_message(kGroup, kCrossingId));
        else {
          edges->push_back(e);
          ++*count;
          base_x = x;
          base_y = y;
          g_polygon_bands.vertices.push_back(p);
        }
      }
    } else if (rc == 1) {
      // Undo steps back one vertex. After A, B, C the base returns to B with one edge left, then
      // to A with none; a third undo drops A itself and asks for the start again.
      if (!edges->empty()) {
        base_x = edges->back().x1;
        base_y = edges->back().y1;
        edges->pop_back();
        --*count;
        if (!g_polygon_bands.vertices.empty()) g_polygon_bands.vertices.pop_back();
      } else {
        *count = -1;
        g_polygon_bands.vertices.clear();
        show_prompt(lookup_message(kGroup, fence ? kFenceId : kPolygonId));
      }
    } else if (rc == kInputEmpty) {
      // The closing edge is tested but not added to the edges. With fewer than two edges it could
      // only lie back over the single edge, so the test is left out.
      const PolygonEdge closing = {base_x, base_y, first_x, first_y};
      if (!fence && edges->size() >= 2 && crosses_any(*edges, closing))
        report_input_error(lookup_message(kGroup, kCrossingId));
      else done = true;
    } else if (rc == kInputCancelled) {
      cancelled = done = true;
    } else {
      report_input_error(lookup_message(kGroup, kBadAnswerId));
    }
    if (!done && *count >= 0) show_prompt(lookup_message(kGroup, kUndoHintId));
  }
  g_polygon_bands = outer;
  g_last_point = saved_last;
  g_input_buffer[0] = '\0';
  if (cancelled || *count < 0) {
    edges->clear();
    return 0;
  }
  return fence ? kPolygonFence : kind == kRequestPolygonA ? kPolygonA : kPolygonB;
}

void reset_window_corners_state() {
  g_selection_display_converter = nullptr;
  g_rubber_box = RubberBox{};
  g_polygon_bands = PolygonBands{};
}
TR_REGISTER_STATE_RESET(reset_window_corners_state, kResetRankProgram);

}  // namespace tracery
