#include "display/polygon_fill.h"

#include <algorithm>
#include <cmath>

#include "display/entity_display_state.h"
#include "foundation/base_services.h"
#include "foundation/viewport_record.h"
#include "display/output_device_entries.h"
#include "platform/state_reset.h"

namespace tracery {

FillInterruptPoll g_fill_interrupt_poll = nullptr;

namespace {

struct IPoint {
  std::int64_t x;
  std::int64_t y;
};

struct Window {
  std::int64_t left, right, bottom, top;
};

// Edge clip results.
enum EdgeResult { kEdgeInside = 1, kEdgeInvisible = 2, kEdgeLeaves = 3, kEdgeEnters = 4, kEdgeEntersLeaves = 5 };

int out_code(const IPoint& p, const Window& w) {
  int code = 0;
  if (p.x < w.left) code |= 1;
  else if (p.x > w.right) code |= 2;
  if (p.y < w.bottom) code |= 4;
  else if (p.y > w.top) code |= 8;
  return code;
}

IPoint point_at(const IPoint& a, const IPoint& b, double t, const Window& w) {
  const double x = static_cast<double>(a.x) + t * static_cast<double>(b.x - a.x);
  const double y = static_cast<double>(a.y) + t * static_cast<double>(b.y - a.y);
  // On the window border up to rounding: held onto it.
  const std::int64_t ix = std::clamp<std::int64_t>(std::llround(x), w.left, w.right);
  const std::int64_t iy = std::clamp<std::int64_t>(std::llround(y), w.bottom, w.top);
  return {ix, iy};
}

// Parametric clip of one edge: its result and the entry and exit points.
int clip_edge(const IPoint& a, const IPoint& b, const Window& w, IPoint* entry, IPoint* exit) {
  const bool a_in = out_code(a, w) == 0;
  const bool b_in = out_code(b, w) == 0;
  if (a_in && b_in) return kEdgeInside;
  const double dx = static_cast<double>(b.x - a.x);
  const double dy = static_cast<double>(b.y - a.y);
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(a.x - w.left), static_cast<double>(w.right - a.x),
                       static_cast<double>(a.y - w.bottom), static_cast<double>(w.top - a.y)};
  double t0 = 0.0, t1 = 1.0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return kEdgeInvisible;
      continue;
    }
    const double u = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, u);
    else t1 = std::min(t1, u);
  }
  if (t0 > t1) return kEdgeInvisible;
  if (a_in) {
    *exit = point_at(a, b, t1, w);
    return kEdgeLeaves;
  }
  if (b_in) {
    *entry = point_at(a, b, t0, w);
    return kEdgeEnters;
  }
  if (!(t0 < t1)) return kEdgeInvisible;  // touches the window at one point only
  *entry = point_at(a, b, t0, w);
  *exit = point_at(a, b, t1, w);
  return kEdgeEntersLeaves;
}

// Crossing value of an outside stretch about the window's right-top corner: -1 when it goes up
// across the horizontal ray to the right of the corner, +1 when it goes down across it.
int crossing(const IPoint& a, const IPoint& b, const Window& w) {
  const double rx = static_cast<double>(w.right), ry = static_cast<double>(w.top);
  const double cross = static_cast<double>(b.x - a.x) * (ry - static_cast<double>(a.y)) -
                       static_cast<double>(b.y - a.y) * (rx - static_cast<double>(a.x));
  if (a.y <= w.top && b.y > w.top && cross > 0.0) return -1;
  if (a.y > w.top && b.y <= w.top && cross < 0.0) return 1;
  return 0;
}

// Whether the outline winds around the window's centre. Used when no edge reaches into the
// window, so that the centre stands for the whole window; the crossings about the right-top
// corner cannot tell when an edge passes through that corner.
bool winds_around_centre(const std::vector<IPoint>& points, const Window& w) {
  const double cx = (static_cast<double>(w.left) + static_cast<double>(w.right)) / 2.0;
  const double cy = (static_cast<double>(w.bottom) + static_cast<double>(w.top)) / 2.0;
  int winding = 0;
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const IPoint& a = points[i];
    const IPoint& b = points[(i + 1) % n];
    const double cross = static_cast<double>(b.x - a.x) * (cy - static_cast<double>(a.y)) -
                         static_cast<double>(b.y - a.y) * (cx - static_cast<double>(a.x));
    if (a.y <= cy && b.y > cy && cross > 0.0) ++winding;
    else if (a.y > cy && b.y <= cy && cross < 0.0) --winding;
  }
  return winding != 0;
}

// The window edge (1 right, 2 bottom, 3 left, 4 top) of a border point; corner k ends edge k.
int border_edge(const IPoint& p, const Window& w) {
  if (p.x == w.right) return p.y == w.top ? 4 : 1;
  if (p.y == w.bottom) return 2;
  if (p.x == w.left) return 3;
  return 4;
}

IPoint corner(int k, const Window& w) {
  switch (k) {
    case 1: return {w.right, w.bottom};
    case 2: return {w.left, w.bottom};
    case 3: return {w.left, w.top};
    default: return {w.right, w.top};
  }
}

struct ClipWalk {
  const Window* w;
  std::vector<IPoint>* out;
  int winding = 0;
  IPoint last_exit{};
  bool has_exit = false;

  void append(const IPoint& p) {
    if (!out->empty() && out->back().x == p.x && out->back().y == p.y) return;
    out->push_back(p);
  }

  // The window corners between the last exit point and an entry point, by the winding of the
  // outside stretch between them: the short way for 0, else forward (clockwise) or backward
  // with a full turn for each further winding.
  void insert_corners(const IPoint& entry) {
    if (!has_exit) return;
    const int ee = border_edge(last_exit, *w);
    const int en = border_edge(entry, *w);
    bool forward;
    int count;
    if (winding == 0) {
      forward = ee <= en;
      count = forward ? en - ee : ee - en;
    } else if (winding > 0) {
      forward = true;
      count = en - ee + 4 * winding;
    } else {
      forward = false;
      count = ee - en + 4 * -winding;
    }
    int c = forward ? ee : (ee == 1 ? 4 : ee - 1);
    for (int i = 0; i < count; ++i) {
      append(corner(c, *w));
      c = forward ? (c == 4 ? 1 : c + 1) : (c == 1 ? 4 : c - 1);
    }
  }

  void edge(const IPoint& a, const IPoint& b) {
    IPoint entry{}, exit{};
    switch (clip_edge(a, b, *w, &entry, &exit)) {
      case kEdgeInside:
        append(b);
        break;
      case kEdgeInvisible:
        winding += crossing(a, b, *w);
        break;
      case kEdgeLeaves:
        append(exit);
        last_exit = exit;
        has_exit = true;
        winding = crossing(exit, b, *w);
        break;
      case kEdgeEnters:
        winding += crossing(a, entry, *w);
        insert_corners(entry);
        append(entry);
        append(b);
        break;
      default:
        winding += crossing(a, entry, *w);
        insert_corners(entry);
        append(entry);
        append(exit);
        last_exit = exit;
        has_exit = true;
        winding = crossing(exit, b, *w);
        break;
    }
  }
};

// Scratch of the clipper and the fill, kept between calls.
std::vector<IPoint> g_clip_in;
std::vector<IPoint> g_clip_out;

struct FillEdge {
  std::int64_t y_top, y_bottom;
  std::int64_t x_top, x_bottom;
  double inverse_slope;
  bool include_bottom;
  std::int64_t inset;  // how far a span end on this edge moves inwards (pen fill only)
};
// Where an edge crosses a scan line, with that edge's inset.
struct FillCrossing {
  std::int64_t x;
  std::int64_t inset;
};
std::vector<FillEdge> g_fill_edges;
std::vector<FillCrossing> g_fill_xs;

}  // namespace

void clip_polygon_to_viewport(DevicePolygon& polygon) {
  const ViewportRecord* view = g_current_viewport;
  TR_ASSERT(view != nullptr);
  if (!view || polygon.points.empty()) return;
  const Window w{std::min(view->window_left, view->window_right), std::max(view->window_left, view->window_right),
                 std::min(view->window_lower, view->window_upper), std::max(view->window_lower, view->window_upper)};
  const std::size_t n = polygon.points.size();
  // Quick acceptance and rejection by out-codes.
  int all = 0xF;
  bool any_outside = false;
  for (const DevicePoint& p : polygon.points) {
    const int code = out_code({p.x, p.y}, w);
    all &= code;
    if (code) any_outside = true;
  }
  if (!any_outside) return;
  if (all) {
    polygon.points.clear();
    return;
  }
  g_clip_in.clear();
  for (const DevicePoint& p : polygon.points) g_clip_in.push_back({p.x, p.y});
  g_clip_out.clear();
  ClipWalk walk{&w, &g_clip_out};
  const auto at = [&](std::size_t i) -> const IPoint& { return g_clip_in[i % n]; };

  if (out_code(at(0), w) == 0) {
    walk.append(at(0));
    for (std::size_t i = 0; i < n; ++i) walk.edge(at(i), at(i + 1));
  } else {
    // Walk from vertex 0 to the first edge that enters the window.
    std::size_t k = 0;
    IPoint entry{}, exit{};
    int result = 0;
    for (; k < n; ++k) {
      result = clip_edge(at(k), at(k + 1), w, &entry, &exit);
      if (result == kEdgeEnters || result == kEdgeEntersLeaves) break;
    }
    if (k == n) {
      polygon.points.clear();
      if (winds_around_centre(g_clip_in, w)) {
        // The window lies inside the polygon.
        polygon.points = {{static_cast<std::int32_t>(w.left), static_cast<std::int32_t>(w.bottom)},
                          {static_cast<std::int32_t>(w.right), static_cast<std::int32_t>(w.bottom)},
                          {static_cast<std::int32_t>(w.right), static_cast<std::int32_t>(w.top)},
                          {static_cast<std::int32_t>(w.left), static_cast<std::int32_t>(w.top)}};
      }
      return;
    }
    const IPoint start = entry;
    walk.append(start);
    if (result == kEdgeEntersLeaves) {
      walk.append(exit);
      walk.last_exit = exit;
      walk.has_exit = true;
      walk.winding = crossing(exit, at(k + 1), w);
    } else {
      walk.append(at(k + 1));
    }
    for (std::size_t i = k + 1; i < k + n; ++i) walk.edge(at(i), at(i + 1));
    // Back to the entry point, which closes the outline.
    walk.winding += crossing(at(k), start, w);
    walk.insert_corners(start);
    walk.append(start);
  }
  std::vector<IPoint>& out = g_clip_out;
  if (out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y) out.pop_back();
  polygon.points.clear();
  for (const IPoint& p : out)
    polygon.points.push_back({static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)});
}

int fill_device_polygon(const DevicePolygon& polygon, SpanRoutine span, void* context, int pen_width) {
  const std::size_t n = polygon.points.size();
  if (n == 0 || !span) return 0;
  TR_ASSERT(pen_width >= 1 && pen_width <= 32);
  int w = std::clamp(pen_width, 1, 32);
  std::int64_t min_x = polygon.points[0].x, max_x = min_x, min_y = polygon.points[0].y, max_y = min_y;
  for (const DevicePoint& p : polygon.points) {
    min_x = std::min<std::int64_t>(min_x, p.x);
    max_x = std::max<std::int64_t>(max_x, p.x);
    min_y = std::min<std::int64_t>(min_y, p.y);
    max_y = std::max<std::int64_t>(max_y, p.y);
  }
  // Devices that fill with their pen take scan lines at their pen spacing, and each span end
  // moves inwards far enough that the pen (as wide as the spacing) stays inside the outline.
  const bool pen_fill = g_device_polygon_mode != 0;
  std::int64_t step = (g_screen_drawing_mode != 0 || g_screen_highlight_mode != 0) ? kFillSparseStep : 1;
  if (pen_fill && g_current_viewport && g_current_viewport->virtual_to_pixel > static_cast<double>(step))
    step = static_cast<std::int64_t>(g_current_viewport->virtual_to_pixel);
  const int poll_period = pen_fill ? kFillPenPollLines : kFillPollLines;

  // Spans along the axis that needs the fewer of them.
  const std::int64_t dx = max_x - min_x, dy = max_y - min_y;
  if (dx < 127 && w >= 2) w = static_cast<int>(((dx + 1) * (w - 1) + 191) / 128);
  const bool exchanged = static_cast<std::int64_t>(w) * (dx + 1) - 1 < dy;
  auto vx = [&](std::size_t i) -> std::int64_t {
    const DevicePoint& p = polygon.points[i % n];
    return exchanged ? p.y : p.x;
  };
  auto vy = [&](std::size_t i) -> std::int64_t {
    const DevicePoint& p = polygon.points[i % n];
    return exchanged ? p.x : p.y;
  };
  std::int64_t pen_x = 0, pen_y = 0;
  auto move_to = [&](std::int64_t x, std::int64_t y) {
    pen_x = x;
    pen_y = y;
  };
  auto draw_to = [&](std::int64_t x, std::int64_t y) {
    if (exchanged) span(context, static_cast<std::int32_t>(pen_y), static_cast<std::int32_t>(pen_x),
                        static_cast<std::int32_t>(y), static_cast<std::int32_t>(x));
    else span(context, static_cast<std::int32_t>(pen_x), static_cast<std::int32_t>(pen_y),
              static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    pen_x = x;
    pen_y = y;
  };

  // The edge list. An edge keeps its lower end only at a local bottom of the outline, so that a
  // vertex the outline passes through gives one value and a top or bottom gives two.
  g_fill_edges.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t y1 = vy(i), y2 = vy(i + 1);
    if (y1 == y2) continue;
    const bool first_up = y1 > y2;  // vertex i is the upper end
    const std::size_t upper = first_up ? i : i + 1;
    const std::size_t lower = first_up ? i + 1 : i;
    FillEdge e;
    e.y_top = vy(upper);
    e.x_top = vx(upper);
    e.y_bottom = vy(lower);
    e.x_bottom = vx(lower);
    e.inverse_slope = static_cast<double>(e.x_bottom - e.x_top) / static_cast<double>(e.y_bottom - e.y_top);
    // The neighbour beyond the lower end, past horizontal edges: the walk goes on from the
    // lower end away from this edge.
    const bool walk_forward = first_up;
    std::size_t j = lower % n;
    std::int64_t other = e.y_bottom;
    for (std::size_t guard = 0; guard < n; ++guard) {
      j = walk_forward ? (j + 1) % n : (j + n - 1) % n;
      other = vy(j);
      if (other != e.y_bottom) break;
    }
    e.include_bottom = other > e.y_bottom;
    // Along a scan line, the pen's half width measured across an edge of this slope.
    e.inset = pen_fill ? static_cast<std::int64_t>(std::floor(static_cast<double>(step) / 2.0 *
                                                              std::sqrt(1.0 + e.inverse_slope * e.inverse_slope)))
                       : 0;
    g_fill_edges.push_back(e);
  }

  std::int64_t first_line = max_y;
  if (pen_fill && step > 1) first_line = max_y - (((max_y % step) + step) % step);
  int lines = 0;
  bool ascending = true;
  for (std::int64_t y = first_line; y >= min_y; y -= step) {
    if (++lines % poll_period == 0) {
      const int stop = g_fill_interrupt_poll ? g_fill_interrupt_poll() : 0;
      if (stop) return stop;
    }
    g_fill_xs.clear();
    for (const FillEdge& e : g_fill_edges) {
      if (y > e.y_top || y < e.y_bottom) continue;
      if (y == e.y_bottom) {
        if (e.include_bottom) g_fill_xs.push_back({e.x_bottom, e.inset});
        continue;
      }
      g_fill_xs.push_back({e.x_top + std::llround(static_cast<double>(y - e.y_top) * e.inverse_slope), e.inset});
    }
    auto by_x = [](const FillCrossing& a, const FillCrossing& b) { return a.x < b.x; };
    std::sort(g_fill_xs.begin(), g_fill_xs.end(), by_x);
    // Spans from the left on one line, from the right on the next.
    const std::size_t count = g_fill_xs.size();
    for (std::size_t p = 0; p + 1 < count; p += 2) {
      // From the right, the pairs are counted from the last crossing.
      const std::size_t k = ascending ? p : count - 2 - p;
      const std::int64_t left = g_fill_xs[k].x + g_fill_xs[k].inset;
      const std::int64_t right = g_fill_xs[k + 1].x - g_fill_xs[k + 1].inset;
      if (left > right) continue;  // too narrow for the pen
      if (ascending) {
        move_to(left, y);
        draw_to(right, y);
      } else {
        move_to(right, y);
        draw_to(left, y);
      }
    }
    ascending = !ascending;
  }
  for (std::size_t i = 0; i < n; ++i) {
    move_to(vx(i), vy(i));
    draw_to(vx(i + 1), vy(i + 1));
  }
  return 0;
}

void reset_polygon_fill_state() {
  g_fill_interrupt_poll = nullptr;
  g_clip_in.clear();
  g_clip_out.clear();
  g_fill_edges.clear();
  g_fill_xs.clear();
}
TR_REGISTER_STATE_RESET(reset_polygon_fill_state, kResetRankProgram)

}  // namespace tracery
