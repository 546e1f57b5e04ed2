#include "output/polygon_accumulator.h"

#include <cmath>
#include <vector>

#include "display/face_output.h"
#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Parameter of a segment that never crosses a border line.
constexpr double kNoCrossing = 1e70;

struct AccumulatedPoint {
  double x;
  double y;
  int code;
  int flags;
  std::int32_t index;
};

struct AccumulatorState {
  int state = 0;  // 0 idle, 1 begun, 2 points coming
  double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
  double merge = 0.0;
  AccumulatorOutput output = nullptr;
  AccumulatorSimpleOutput simple = nullptr;
  double current_x = 0.0, current_y = 0.0;
  AccumulatedPoint first{};
  // Every emitted point of the polygon; cleaned and sent at the end. Kept between polygons so
  // that accumulating allocates only while the longest outline grows.
  std::vector<AccumulatedPoint> points;
};

AccumulatorState g_accumulator;

void emit(int code, int flags, std::int32_t index, double x, double y) {
  g_accumulator.points.push_back({x, y, code, flags, index});
}

// Parametric clipping of one segment with turning vertices.
void clip_segment(double x0, double y0, double x1, double y1, int flags, std::int32_t index) {
  const AccumulatorState& a = g_accumulator;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  double x_in, x_out, y_in, y_out;
  double tin_x, tout_x, tin_y, tout_y;
  if (dx != 0.0) {
    x_in = dx > 0.0 ? a.xmin : a.xmax;
    x_out = dx > 0.0 ? a.xmax : a.xmin;
    tin_x = (x_in - x0) / dx;
    tout_x = (x_out - x0) / dx;
  } else {
    // A segment parallel to the y borders: inside their range it never crosses them; outside it
    // stays beyond the nearer one, whose corners are its turning vertices.
    const bool inside = x0 >= a.xmin && x0 <= a.xmax;
    x_in = x_out = x0 > a.xmax ? a.xmax : a.xmin;
    tin_x = -kNoCrossing;
    tout_x = inside ? kNoCrossing : -kNoCrossing;
  }
  if (dy != 0.0) {
    y_in = dy > 0.0 ? a.ymin : a.ymax;
    y_out = dy > 0.0 ? a.ymax : a.ymin;
    tin_y = (y_in - y0) / dy;
    tout_y = (y_out - y0) / dy;
  } else {
    const bool inside = y0 >= a.ymin && y0 <= a.ymax;
    y_in = y_out = y0 > a.ymax ? a.ymax : a.ymin;
    tin_y = -kNoCrossing;
    tout_y = inside ? kNoCrossing : -kNoCrossing;
  }
  const double tin1 = std::fmin(tin_x, tin_y);
  const double tin2 = std::fmax(tin_x, tin_y);
  const double tout1 = std::fmin(tout_x, tout_y);
  if (tin1 > 1.0) return;
  if (tin1 > 0.0) emit(kAccumulatorCornerIn, flags, index, x_in, y_in);
  if (tin2 > 1.0) return;
  if (!(tin2 > 0.0) && !(tout1 > 0.0)) return;
  if (tin2 <= tout1) {
    if (tin2 > 0.0) {
      if (tin_y >= tin_x) emit(kAccumulatorEnterY, flags, index, x0 + tin_y * dx, y_in);
      else emit(kAccumulatorEnterX, flags, index, x_in, y0 + tin_x * dy);
    }
    if (tout1 < 1.0) {
      if (tout_x < tout_y) emit(kAccumulatorLeaveX, flags, index, x_out, y0 + tout_x * dy);
      else emit(kAccumulatorLeaveY, flags, index, x0 + tout_y * dx, y_out);
    } else {
      emit(kAccumulatorEndInside, flags, index, x1, y1);
    }
  } else if (tin_y < tin_x) {
    emit(kAccumulatorCornerInOut, flags, index, x_in, y_out);
  } else {
    emit(kAccumulatorCornerOutIn, flags, index, x_out, y_in);
  }
}

bool near_both(const AccumulatedPoint& p, const AccumulatedPoint& q, double d) {
  return std::fabs(p.x - q.x) <= d && std::fabs(p.y - q.y) <= d;
}

// A border point between two points it adds nothing to: on one straight run of the border with
// both of them.
bool in_line(const AccumulatedPoint& before, const AccumulatedPoint& p,
             const AccumulatedPoint& after, double d) {
  return (std::fabs(p.x - before.x) <= d && std::fabs(p.x - after.x) <= d) ||
         (std::fabs(p.y - before.y) <= d && std::fabs(p.y - after.y) <= d);
}

// Removes, cyclically and until nothing changes, points within the merge distance of their
// predecessor and border points in line with a border successor and their predecessor.
void clean_outline(std::vector<AccumulatedPoint>& pts, double d) {
  bool changed = true;
  while (changed && pts.size() > 1) {
    changed = false;
    for (std::size_t i = 0; i < pts.size() && pts.size() > 1;) {
      const std::size_t n = pts.size();
      const AccumulatedPoint& prev = pts[(i + n - 1) % n];
      if (near_both(prev, pts[i], d)) {
        // Of two near points a border point gives way to an ordinary one.
        const std::size_t drop = (pts[i].code < 0 && prev.code > 0) ? i : (prev.code < 0 && pts[i].code > 0) ? (i + n - 1) % n : i;
        pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(drop));
        changed = true;
        if (drop < i) --i;
        continue;
      }
      if (n >= 3 && pts[i].code < 0) {
        const AccumulatedPoint& next = pts[(i + 1) % n];
        if (next.code < 0 && in_line(prev, pts[i], next, d)) {
          pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(i));
          changed = true;
          continue;
        }
      }
      ++i;
    }
  }
}

void begin(double xmin, double ymin, double xmax, double ymax, double divisor) {
  AccumulatorState& a = g_accumulator;
  a.xmin = std::fmin(xmin, xmax);
  a.xmax = std::fmax(xmin, xmax);
  a.ymin = std::fmin(ymin, ymax);
  a.ymax = std::fmax(ymin, ymax);
  a.merge = divisor > 0.0 ? std::fmax(a.xmax - a.xmin, a.ymax - a.ymin) / divisor : 0.0;
  a.points.clear();
  a.state = 1;
}

// 1 when every point of the cleaned outline lies on the window's border and the outline
// encloses no area.
bool outline_outside_window(const AccumulatorState& a) {
  const std::vector<AccumulatedPoint>& p = a.points;
  if (p.empty()) return false;
  const double tolerance = a.merge > 0.0 ? a.merge : 0.0;
  auto on = [tolerance](double v, double border) { return std::fabs(v - border) <= tolerance; };
  for (const AccumulatedPoint& q : p)
    if (!on(q.x, a.xmin) && !on(q.x, a.xmax) && !on(q.y, a.ymin) && !on(q.y, a.ymax)) return false;
  double twice_area = 0.0;
  for (size_t i = 0; i < p.size(); ++i) {
    const AccumulatedPoint& u = p[i];
    const AccumulatedPoint& v = p[(i + 1) % p.size()];
    twice_area += u.x * v.y - v.x * u.y;
  }
  const double width = a.xmax - a.xmin, height = a.ymax - a.ymin;
  const double side = std::fmax(width, height);
  return std::fabs(twice_area) <= 2.0 * side * tolerance + 1e-12 * width * height;
}

}  // namespace

void accumulator_begin(double xmin, double ymin, double xmax, double ymax, double tolerance_divisor,
                       AccumulatorOutput output) {
  begin(xmin, ymin, xmax, ymax, tolerance_divisor);
  g_accumulator.output = output;
  g_accumulator.simple = nullptr;
}

void accumulator_begin_simple(double xmin, double ymin, double xmax, double ymax,
                              double tolerance_divisor, AccumulatorSimpleOutput output) {
  begin(xmin, ymin, xmax, ymax, tolerance_divisor);
  g_accumulator.output = nullptr;
  g_accumulator.simple = output;
}

void accumulator_add_point(int flags, std::int32_t index, double x, double y) {
  AccumulatorState& a = g_accumulator;
  if (a.state == 0) fatal_error("polygon point added with no polygon begun");
  if (a.state == 1) {
    a.first = {x, y, kAccumulatorEndInside, flags, index};
    a.state = 2;
  } else {
    clip_segment(a.current_x, a.current_y, x, y, flags, index);
  }
  a.current_x = x;
  a.current_y = y;
}

void accumulator_add_points(int count, const double* xy) {
  if (g_accumulator.state == 0) fatal_error("polygon points added with no polygon begun");
  for (int i = 0; i < count; ++i) accumulator_add_point(0, 0, xy[2 * i], xy[2 * i + 1]);
}

void accumulator_end() {
  AccumulatorState& a = g_accumulator;
  if (a.state == 0) fatal_error("polygon ended with no polygon begun");
  if (a.state == 2) {
    clip_segment(a.current_x, a.current_y, a.first.x, a.first.y, a.first.flags, a.first.index);
    clean_outline(a.points, a.merge);
    // A polygon that lies wholly outside the window leaves only its turning vertices, which run
    // along the border and enclose nothing: nothing of it is inside, so nothing is sent (it
    // would show as a stroke along the border).
    if (outline_outside_window(a)) a.points.clear();
    for (const AccumulatedPoint& p : a.points) {
      if (a.output) a.output(p.code, p.flags, p.index, p.x, p.y);
      else if (a.simple) a.simple(p.code, p.x, p.y);
    }
  }
  a.points.clear();
  a.state = 0;
}

int accumulator_active() { return g_accumulator.state != 0 ? 1 : 0; }

void install_polygon_accumulator() {
  g_face_polygon_cutter.begin = accumulator_begin_simple;
  g_face_polygon_cutter.add_points = accumulator_add_points;
  g_face_polygon_cutter.end = accumulator_end;
}

void reset_polygon_accumulator_state() {
  g_accumulator.state = 0;
  g_accumulator.output = nullptr;
  g_accumulator.simple = nullptr;
  g_accumulator.points.clear();
  g_accumulator.points.shrink_to_fit();
}
TR_REGISTER_STATE_RESET(reset_polygon_accumulator_state, kResetRankProgram)

}  // namespace tracery
