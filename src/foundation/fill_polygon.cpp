#include "foundation/fill_polygon.h"

#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "platform/state_reset.h"

namespace tracery {

std::int16_t g_polygon_fill_mode = 0;

namespace {

constexpr int kFileMessages = 221;
constexpr int kTooManyFillPoints = 90;
constexpr double kNoWidth = 1e70;

struct Direction {
  double x;
  double y;
  bool has_length;
};

// The unit direction from a to b; a zero-length edge has no direction.
Direction edge_direction(const FillPoint& a, const FillPoint& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = math_hypot(dx, dy);
  if (length == 0.0) return {0.0, 0.0, false};
  return {dx / length, dy / length, true};
}

// The polygon is a thin sliver: two extreme points along u from point b, each end merged with
// its neighbour when they lie within h of each other.
void collapse_to_line(FillPoint* points, int& n, int b, const Direction& u, double width, double pixel) {
  double t[kFillPolygonMaxPoints];
  FillPoint sorted[kFillPolygonMaxPoints];
  const FillPoint origin = points[b];
  for (int j = 0; j < n; ++j) {
    const double tj = (points[j].x - origin.x) * u.x + (points[j].y - origin.y) * u.y;
    int k = j;
    while (k > 0 && t[k - 1] > tj) {  // stable: equal projections keep their order
      t[k] = t[k - 1];
      sorted[k] = sorted[k - 1];
      --k;
    }
    t[k] = tj;
    sorted[k] = points[j];
  }
  const double h = width * kFillMergeFactor;
  FillPoint start = sorted[0];
  FillPoint end = sorted[n - 1];
  if (n >= 2 && t[1] - t[0] <= h) start = {(sorted[0].x + sorted[1].x) / 2, (sorted[0].y + sorted[1].y) / 2};
  if (n >= 2 && t[n - 1] - t[n - 2] <= h) {
    end = {(sorted[n - 1].x + sorted[n - 2].x) / 2, (sorted[n - 1].y + sorted[n - 2].y) / 2};
  }
  if (g_polygon_fill_mode >= 2) {
    // The pen adds half a pixel at each end of the line.
    const double length = math_hypot(end.x - start.x, end.y - start.y);
    if (length != 0.0) {
      const double move = math_min(pixel, length) / 2;
      const double dx = (end.x - start.x) / length * move;
      const double dy = (end.y - start.y) / length * move;
      start = {start.x + dx, start.y + dy};
      end = {end.x - dx, end.y - dy};
    }
  }
  points[0] = start;
  points[1] = end;
  n = 2;
}

// The centre vertex of a wide arc segment of a polyline stays where it is.
bool is_wide_arc_centre(const FillPoint& p) {
  if (g_current_entity.type != kCoreVertex) return false;
  if (g_entity_start_width == 0.0) return false;
  if (math_fabs(g_entity_start_width - g_entity_end_width) > kFillWidthTolerance) return false;
  if (is_near_zero(g_entity_bulge)) return false;
  return math_fabs(p.x - g_entity_centre.x) <= kFillWidthTolerance &&
         math_fabs(p.y - g_entity_centre.y) <= kFillWidthTolerance;
}

// Every edge moves half a pixel to its left; each vertex goes to the corner of its two moved
// edges, unless that corner leaves the view window.
void inset_edges(FillPoint* points, int n, double pixel, const ViewportRecord& vp) {
  FillPoint original[kFillPolygonMaxPoints];
  for (int j = 0; j < n; ++j) original[j] = points[j];
  const double v = pixel / 2;
  for (int j = 0; j < n; ++j) {
    const Direction prev = edge_direction(original[(j + n - 1) % n], original[j]);
    const Direction next = edge_direction(original[j], original[(j + 1) % n]);
    const double k = prev.y * next.x - prev.x * next.y;
    if (k == 0.0) continue;
    const double m = v / k;
    const FillPoint candidate = {original[j].x - (next.x - prev.x) * m, original[j].y - (next.y - prev.y) * m};
    if (candidate.x < vp.view_left || candidate.x > vp.view_right) continue;
    if (candidate.y < vp.view_lower || candidate.y > vp.view_upper) continue;
    if (is_wide_arc_centre(original[j])) continue;
    points[j] = candidate;
  }
}

}  // namespace

void prepare_fill_polygon(FillPoint* points, int& count) {
  const int n = count;
  if (n > kFillPolygonMaxPoints) fatal_error("%s (%d)", lookup_message(kFileMessages, kTooManyFillPoints), n);
  if (n <= 0 || g_polygon_fill_mode <= 0) return;
  const ViewportRecord* vp = g_current_viewport;
  TR_ASSERT(vp != nullptr);
  if (!vp) return;
  const double pixel = vp->pixel_size_factor_1 * vp->pixel_size_factor_2;

  // The width is the smallest, over the edges, of the largest distance of a point from the
  // edge's line. An edge of zero length has no line and takes no part.
  double width = kNoWidth;
  int base = 0;
  Direction along = {1.0, 0.0, false};
  for (int i = 0; i < n; ++i) {
    const int i1 = (i + 1) % n;
    const Direction u = edge_direction(points[i], points[i1]);
    if (!u.has_length) continue;
    double w = 0.0;
    for (int j = 0; j < n; ++j) {
      if (j == i || j == i1) continue;
      w = math_max(w, math_fabs(u.x * (points[j].y - points[i].y) - u.y * (points[j].x - points[i].x)));
    }
    if (w < width) {
      width = w;
      base = i;
      along = u;
    }
  }

  if (pixel > width) {
    collapse_to_line(points, count, base, along, width, pixel);
    return;
  }
  if (g_polygon_fill_mode >= 2) inset_edges(points, n, pixel, *vp);
}

void reset_fill_polygon_state() { g_polygon_fill_mode = 0; }
TR_REGISTER_STATE_RESET(reset_fill_polygon_state, kResetRankFoundation)

}  // namespace tracery
