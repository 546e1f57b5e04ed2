/*
 * Turns lines of drawing geometry into device vectors or filled quads for the viewports on the
 * work list, cutting them into dashes, dots and symbols on the way. A plain line goes from
 * output_line through g_line_output_hook to display_line_output, which projects, clips and
 * converts it. A line with a linetype starts or carries on the PatternState kept in each viewport,
 * and its pieces return to the same hook or become quads while a wide mode is set. The steps share
 * globals, so code that narrows the work list must link it again. linetype_pattern_begin precedes
 * the stepping of a run, and begin_wide_segment the line it widens.
 */
#include "display/vector_output.h"

#include <cmath>
#include <cstring>

#include "display/curve_output.h"
#include "display/entity_display_state.h"
#include "display/face_output.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/viewport_record.h"
#include "display/output_device_entries.h"
#include "display/view_transform.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {
// The starting value of the device hook, which lets output_device_line call through the pointer
// without a null test.
void drop_device_vector(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
}  // namespace

// Receives points the draw transform has already been applied to, from output_line as well as from
// the thin pieces of a pattern. A replacement must not apply that transform again.
LineOutputHook g_line_output_hook = display_line_output;
DeviceVectorHook g_device_vector_hook = drop_device_vector;
std::int16_t g_extents_tracking = 0;
// Minimum x, y, z, then maximum x, y, z. grow_extents widens these values and does not shrink
// them, so a box left at the zeros here keeps the origin in it.
double g_drawn_extents[6] = {};
// Raised by clip_line_to_view when it cuts or rejects a line. In this code it goes back to 0 in
// the state reset alone, so a caller that wants the answer for one line clears it first.
std::int16_t g_view_clipped = 0;
std::int32_t g_wide_segment_mode = kWideOff;
TransformMatrix g_element_frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
std::int32_t g_element_frame_valid = 0;
std::int32_t g_in_pattern_symbol = 0;
std::int32_t g_pattern_has_symbols = 0;
Point3 g_pattern_run_start = {0.0, 0.0, 0.0};

namespace {

// A new run's first step records its first point.
int g_pattern_run_pending = 0;
// The line angle of the line being stepped, passed to absolutely rotated symbols.
double g_line_angle = 0.0;

// Wide-segment values set by begin_wide_segment.
struct WideSegment {
  double start_x = 0.0, start_y = 0.0;  // start offset vector (half the width, to the left)
  double end_x = 0.0, end_y = 0.0;
  // Nonzero when both widths of a straight segment agree; its pieces then take the offsets
  // unchanged instead of interpolating them along the run.
  int constant = 0;
  double start_width = 0.0, end_width = 0.0;
  double radius = 0.0;  // centre-line radius of an arc band
};
WideSegment g_wide;

// Saved pattern state while a symbol element is drawn.
PatternState g_symbol_save_area;

// A short-run dash longer than this keeps the run solid rather than dotted.
constexpr double kDashTolerance = 1e-10;
// Width ratios within this of 1 are a constant width.
constexpr double kConstantWidthTolerance = 1e-10;
// Device integers stay within this magnitude.
constexpr double kDeviceCoordinateBound = 1073741823.0;

bool mode_bits_3d(const ViewportRecord& v) { return (v.view_mode & 7) != 0; }
bool output_view(const ViewportRecord& v) { return v.view_kind == 2 || v.view_kind == 3; }
// True for a single view of kind 0. display_line_output then takes the points as display
// coordinates without projecting them, and output_line_with_linetype may clip the line before
// stepping the pattern.
bool single_plan_view() {
  const ViewportRecord* head = g_viewport_work_list;
  return head && !head->next_work && head->view_kind == 0;
}

void to_display(Point3& out, const Point3& in, const ViewportRecord& v) {
  transform_point(out, in, v.world_to_display, 1);
}

void apply_draw_transform(Point3& p) {
  if (g_draw_transform.flags & kMatrixElementBits) transform_point(p, p, g_draw_transform, 1);
}

bool sheet_scaling_applies() { return tiled_mode() == 0 && g_sheet_linetype_scaling != 0; }

// Measured after projection and without depth, so a line seen end-on has length 0 here whatever
// its length in space.
double display_distance_2d(const Point3& a, const Point3& b, const ViewportRecord& v) {
  Point3 da, db;
  to_display(da, a, v);
  to_display(db, b, v);
  return std::hypot(db.x - da.x, db.y - da.y);
}

// The run metric of a line in the current view.
double run_metric(const Point3& a, const Point3& b) {
  // The lengths stepped must be in the same measure as the run length given to
  // linetype_pattern_begin, otherwise the end dash would not fall on the end of the line.
  if (sheet_scaling_applies() && g_current_viewport) return display_distance_2d(a, b, *g_current_viewport);
  return point_distance(a, b);
}

double element_length(const PatternState& st) {
  // A negative element is the stretched dash at the start or end of the run, which has no entry in
  // the table. Gaps are stored as negative lengths, hence the absolute value below.
  if (st.element < 0) return st.end_dash;
  return std::fabs(st.pattern.lengths[st.element]);
}

bool is_symbol(const LinetypePattern& p, int element) {
  return element >= 0 && element < p.count && p.flags[element] > 0;
}

// The element that follows a completed one; counts whole patterns down ('A').
void next_element(PatternState& st) {
  const bool start_aligned = st.pattern.alignment != 'S';
  st.element_done = 0.0;
  if (st.element < 0) {
    // The start dash takes the place of element 0 in the first pattern, so stepping goes on at
    // element 1. With two elements and a count of 2 the order is start dash, 1, 0, 1, final dash,
    // and the count then drops to -1.
    if (st.element == kPatternStartDash && st.pattern_count != 0) {
      st.element = 1;
    } else {
      st.element = kPatternStartDash;
      // A count of -1 is the mark by which walk_pattern and advance_pattern know that the run has
      // ended.
      st.pattern_count -= 1;  // the run is over
      return;
    }
  } else {
    st.element += 1;
  }
  if (st.element >= st.pattern.count) {
    if (start_aligned) {
      st.pattern_count -= 1;
      st.element = st.pattern_count == 0 ? kPatternFinalDash : 0;
    } else {
      // A pattern aligned 'S' has been stretched to fit the run, so it just wraps round and has no
      // final dash to reach.
      st.element = 0;
    }
  }
}

// Positions a run at distance t inside one pattern.
void place_in_pattern(PatternState& st, double t) {
  double cumulative = 0.0;
  // The last element is the fallback when t reaches the sum of the lengths. Otherwise, with
  // lengths 0.5, -0.25, 0.25 and t = 0.6, the loop stops at element 1 with 0.1 of it done. A t
  // exactly on a boundary belongs to the element after it.
  st.element = static_cast<std::int16_t>(st.pattern.count - 1);
  st.element_done = 0.0;
  for (int i = 0; i < st.pattern.count; ++i) {
    const double next = cumulative + std::fabs(st.pattern.lengths[i]);
    if (next > t) {
      st.element = static_cast<std::int16_t>(i);
      st.element_done = t - cumulative;
      return;
    }
    cumulative = next;
  }
  st.element_done = t - (cumulative - std::fabs(st.pattern.lengths[st.element]));
}

// What one walk along a stretch of the run produces, as distances along the stretch.
struct PatternSink {
  virtual void dash(double from, double to) = 0;
  virtual void dot(double at) = 0;
  virtual void symbol(double at, int element) = 0;
};

// Walks the run over a stretch of the given length, element by element.
void walk_pattern(PatternState& st, double length, PatternSink* sink) {
  const LinetypePattern& p = st.pattern;
  const bool start_aligned = p.alignment != 'S';
  const bool first_is_dot = p.count > 0 && p.lengths[0] == 0.0;
  double pos = 0.0;
  for (;;) {
    // What is left of the stretch after the end of the run produces no output, but run_position
    // still moves over it so that later widths and offsets agree with the distance covered.
    if (start_aligned && st.pattern_count < 0) {
      st.piece_start = st.run_position;
      st.run_position += length - pos;
      return;
    }
    const double e = element_length(st);
    const double rem = e - st.element_done;
    const double left = length - pos;
    // The stretch stops inside the element only if it falls short of the element's end by more
    // than the tolerance. A smaller shortfall completes the element, so rounding does not leave a
    // sliver to be drawn by the next stretch.
    const bool ends_inside = left + kPatternStepTolerance < rem;
    const double advance = ends_inside ? left : (rem > 0.0 ? rem : 0.0);
    const double from = pos;
    const double to = pos + advance;
    const bool fresh = st.element_done <= 0.0;
    // What rounding leaves of a run at its end is not a piece of the next element.
    if (ends_inside && fresh && advance <= kPatternStepTolerance) {
      st.run_position += advance;
      return;
    }
    // piece_start and run_position must be set before the sink is called, because
    // output_pattern_piece reads them to find the width at both ends of the piece.
    st.piece_start = st.run_position;
    st.run_position += advance;
    st.element_done += advance;
    if (sink) {
      if (st.element < 0) {
        // When the pattern opens with a dot, the end stretches are blank apart from one dot at
        // each outer end of the run: at the beginning of the start dash and at the completion of
        // the final one.
        if (!first_is_dot) {
          if (to > from) sink->dash(from, to);
        } else if (st.element == kPatternStartDash && fresh) {
          sink->dot(from);
        } else if (st.element == kPatternFinalDash && !ends_inside) {
          sink->dot(to);
        }
      } else if (p.lengths[st.element] > 0.0) {
        if (to > from) sink->dash(from, to);
      } else if (p.lengths[st.element] == 0.0 && !ends_inside) {
        sink->dot(from);
      }
    }
    pos = to;
    if (ends_inside) return;
    // The element is complete: its symbol, then the next element.
    if (sink) {
      int symbol_element = st.element;
      if (st.element == kPatternStartDash) symbol_element = 0;
      if (st.element == kPatternFinalDash) symbol_element = p.count - 1;
      if (is_symbol(p, symbol_element)) sink->symbol(to, symbol_element);
    }
    next_element(st);
    // A used-up stretch ends the walk unless a dot was just drawn or comes next. A dot lying
    // exactly on the end of the stretch is therefore drawn now; the following round then meets a
    // gap or dash it has no length for and returns.
    if (pos >= length && e > 0.0 && element_length(st) > 0.0) return;
  }
}

// Draws the pieces of a walk on the line from a along dir (unit per metric length).
struct LineSink : PatternSink {
  Point3 a;
  Point3 dir;
  PatternState* st;
  Point3 at(double s) const { return {a.x + dir.x * s, a.y + dir.y * s, a.z + dir.z * s}; }
  void dash(double from, double to) override {
    Point3 piece[2] = {at(from), at(to)};
    output_pattern_piece(piece, *st);
  }
  void dot(double s) override {
    Point3 piece[2] = {at(s), at(s)};
    output_pattern_piece(piece, *st);
  }
  void symbol(double s, int element) override { draw_pattern_symbol(at(s), g_line_angle, *st, element); }
};

// Draws the dots passed while advancing, all at one point, in the current view alone.
struct DotSink : PatternSink {
  Point3 point;
  PatternState* st;
  // Dashes and symbols passed while advancing are dropped on purpose; advance_pattern wants the
  // dots alone, gathered at one point.
  void dash(double, double) override {}
  void dot(double) override {
    ViewportRecord* head = g_viewport_work_list;
    ViewportRecord* view = g_current_viewport;
    ViewportRecord* link = view ? view->next_work : nullptr;
    if (view) {
      // The line hook draws into every viewport on the work list, while this pattern state belongs
      // to the current one. The list is cut to that view for the call and linked again afterwards.
      g_viewport_work_list = view;
      view->next_work = nullptr;
    }
    Point3 piece[2] = {point, point};
    output_pattern_piece(piece, *st);
    if (view) view->next_work = link;
    g_viewport_work_list = head;
  }
  void symbol(double, int) override {}
};

void build_element_frame(const Point3& p1, const Point3& p2) {
  g_element_frame_valid = 0;
  Vector3 d;
  // Without a direction the frame stays invalid, and draw_pattern_symbol then draws nothing for
  // this line.
  if (vec_unit_between(d, p2, p1) != 0) return;
  Vector3 normal = {0.0, 0.0, 1.0};
  const int type = g_current_entity.type;
  if (type == kCoreLine || type == kCoreOldLine ||
      (g_entity_display.drawing_polyline && (g_current_entity.polyline_flags & 0x58) != 0)) {
    normal = g_entity_extrusion;
  }
  // The last argument 0 transforms the normal as a direction, without the translation that the 1
  // used for points brings in.
  if (g_draw_transform.flags & kMatrixElementBits) transform_point(normal, normal, g_draw_transform, 0);
  Vector3 u;
  vec_cross(u, normal, d);
  if (vec_normalize(u, u) == 0) {
    Vector3 v;
    // The third axis is made from the first two rather than taken from the normal, so the frame
    // stays rectangular even when the normal is not perpendicular to the line.
    vec_cross(v, d, u);
    vec_normalize(v, v);
    matrix_from_columns(g_element_frame, d, u, v, p1);
  } else {
    // A normal parallel to the line leaves no cross product to normalise, so the other two axes
    // are derived from the line's direction alone.
    normal_frame_to_world_matrix(g_element_frame, d);
    matrix_set_translation(g_element_frame, p1);
  }
  g_element_frame_valid = 1;
  // The angle is taken in the entity's own coordinates, before the draw transform. A line rising
  // at 30 degrees there gives minus 30 degrees.
  Point3 l1 = p1, l2 = p2;
  if (g_draw_transform.flags & kMatrixElementBits) {
    draw_to_local_point(p1, l1);
    draw_to_local_point(p2, l2);
  }
  g_line_angle = -std::atan2(l2.y - l1.y, l2.x - l1.x);
}

}  // namespace

void output_line(Point3* points) {
  // The transformed points are written back into the caller's array, so passing the same array a
  // second time would transform them twice.
  apply_draw_transform(points[0]);
  apply_draw_transform(points[1]);
  g_line_output_hook(points);
}

void output_flat_line(double x1, double y1, double x2, double y2) {
  Point3 points[2] = {{x1, y1, g_entity_elevation}, {x2, y2, g_entity_elevation}};
  output_line(points);
}

void output_line_at_elevation(const Point3& a, const Point3& b) {
  Point3 points[2] = {{a.x, a.y, g_entity_elevation}, {b.x, b.y, g_entity_elevation}};
  output_line(points);
}

void grow_extents(const Point3& a, const Point3& b) {
  // fmin and fmax return the other operand when one is NaN, and the comparisons below are false
  // for NaN, so a bad coordinate does not get into the box.
  const double lo[3] = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
  const double hi[3] = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
  for (int i = 0; i < 3; ++i) {
    if (lo[i] < g_drawn_extents[i]) g_drawn_extents[i] = lo[i];
    if (hi[i] > g_drawn_extents[3 + i]) g_drawn_extents[3 + i] = hi[i];
  }
}

int clip_line_to_view(double* x1, double* y1, double* x2, double* y2) {
  const ViewportRecord* v = g_current_viewport;
  TR_ASSERT(v != nullptr);
  if (!v) return 0;
  // One bit for each edge an end lies beyond: 8 above, 4 below, 2 right, 1 left. The test uses the
  // view window with its margin while cuts are made at the inner clip window, so a line reaching
  // only into the margin is passed on uncut.
  auto code = [v](double x, double y) {
    int c = 0;
    if (y > v->view_upper) c = 8;
    else if (y < v->view_lower) c = 4;
    if (x > v->view_right) c |= 2;
    else if (x < v->view_left) c |= 1;
    return c;
  };
  // The clip window: the view window without its margin.
  const double left = v->screen_window[0], right = v->screen_window[1];
  const double lower = v->screen_window[2], upper = v->screen_window[3];
  // The ends are exchanged while clipping; the line keeps its direction when it comes back.
  bool exchanged = false;
  auto done = [&](int visible) {
    if (exchanged) {
      std::swap(*x1, *x2);
      std::swap(*y1, *y2);
    }
    return visible;
  };
  int code2 = code(*x2, *y2);
  // Each pass cuts one end at one edge. An end in a corner region needs two cuts, which makes four
  // for both ends.
  for (int step = 0; step < 4; ++step) {
    int code1 = code(*x1, *y1);
    // A common bit means that both ends lie beyond the same edge, so no part of the line can be
    // seen.
    if (code1 & code2) {
      g_view_clipped = 1;
      return done(0);
    }
    if ((code1 | code2) == 0) return done(1);
    // The cutting below works on the first end alone, so an outside second end is moved into its
    // place.
    if (code1 == 0) {
      std::swap(*x1, *x2);
      std::swap(*y1, *y2);
      std::swap(code1, code2);
      exchanged = !exchanged;
    }
    g_view_clipped = 1;
    // Halved differences: ends near the largest numbers have a difference beyond them.
    const double dx = *x2 / 2.0 - *x1 / 2.0;
    const double dy = *y2 / 2.0 - *y1 / 2.0;
    // Halving leaves the ratio unchanged and the factor 2 restores the distance. From (0, 20) to
    // (10, 0) with upper at 10, dx is 5, dy is -10 and the ratio 0.5, so the end moves to (5, 10).
    if (code1 & 8) {
      *x1 += 2.0 * (dx * ((upper / 2.0 - *y1 / 2.0) / dy));
      *y1 = upper;
    } else if (code1 & 4) {
      *x1 += 2.0 * (dx * ((lower / 2.0 - *y1 / 2.0) / dy));
      *y1 = lower;
    } else if (code1 & 2) {
      *y1 += 2.0 * (dy * ((right / 2.0 - *x1 / 2.0) / dx));
      *x1 = right;
    } else {
      *y1 += 2.0 * (dy * ((left / 2.0 - *x1 / 2.0) / dx));
      *x1 = left;
    }
  }
  return done(1);
}

void display_to_device(const Point3& point, std::int32_t* x, std::int32_t* y) {
  const ViewportRecord* v = g_current_viewport;
  double fx = point.x, fy = point.y;
  // Device zero is the left and lower edge of the window including its margin. Without a current
  // viewport the point is taken as already being in device units.
  if (v) {
    fx = (point.x - v->view_left) * v->integer_scale_x;
    fy = (point.y - v->view_lower) * v->integer_scale_y;
  }
  TR_ASSERT(std::fabs(fx) <= kDeviceCoordinateBound && std::fabs(fy) <= kDeviceCoordinateBound);
  // Held to the bound (a NaN gives 0) so that a wild point never wraps around.
  auto to_int = [](double f) -> std::int32_t {
    if (!(f == f)) return 0;
    if (f > kDeviceCoordinateBound) f = kDeviceCoordinateBound;
    if (f < -kDeviceCoordinateBound) f = -kDeviceCoordinateBound;
    return static_cast<std::int32_t>(f);
  };
  *x = to_int(fx);
  *y = to_int(fy);
}

void output_device_line(const Point3* points) {
  std::int32_t x1, y1, x2, y2;
  display_to_device(points[0], &x1, &y1);
  display_to_device(points[1], &x2, &y2);
  g_device_vector_hook(kDeviceVector, x1, y1, x2, y2);
}

// Takes display coordinates of the current viewport and bypasses g_device_vector_hook. The result
// is 0 when nothing is visible or the service is not set, otherwise what the service returns.
int emit_clipped_line(double x1, double y1, double x2, double y2, int mode, int colour) {
  if (!clip_line_to_view(&x1, &y1, &x2, &y2)) return 0;
  std::int32_t ix1, iy1, ix2, iy2;
  display_to_device({x1, y1, 0.0}, &ix1, &iy1);
  display_to_device({x2, y2, 0.0}, &ix2, &iy2);
  auto draw = mode == 0 ? g_entity_display_services.draw_viewport_vector
                        : g_entity_display_services.draw_viewport_vector_2;
  return draw ? draw(ix1, iy1, ix2, iy2, colour) : 0;
}

namespace {

void clip_and_output(Point3* d) {
  if (clip_line_to_view(&d[0].x, &d[0].y, &d[1].x, &d[1].y)) output_device_line(d);
}

// The front limit is tested when either of the two low mode bits is set, the back limit with the
// third; larger z is nearer the front.
bool outside_depth(const ViewportRecord& v, const Point3& p) {
  return ((v.view_mode & 3) != 0 && v.front_limit < p.z) || ((v.view_mode & 4) != 0 && v.back_limit > p.z);
}

}  // namespace

void display_line_output(Point3* points) {
  const Point3 p1 = points[0], p2 = points[1];
  // Extents grow before any viewport is looked at, so a line that is out of view or in a view with
  // suspended recording still counts.
  if (g_extents_tracking) grow_extents(p1, p2);
  const bool thick = g_entity_display.thickness_on != 0;
  const Vector3 t = g_entity_display.thickness_vector;
  // The corners run round the quad: base from p1 to p2, then the top from p2 back to p1. The top
  // edge is therefore corners 3 and 2.
  Point3 outline[4] = {p1, p2, {p2.x + t.x, p2.y + t.y, p2.z + t.z}, {p1.x + t.x, p1.y + t.y, p1.z + t.z}};
  if (thick && g_extents_tracking) grow_extents(outline[3], outline[2]);
  ViewportRecord* current = g_current_viewport;
  if (!current || current->recording_suspended != 0) return;

  // An output view is drawn on its own, without a pass over the work list. Kind 3 receives the
  // points as they are, kind 2 receives them projected.
  if (output_view(*current)) {
    const int count = thick ? 4 : 2;
    Point3 d[4];
    for (int i = 0; i < count; ++i) {
      if (current->view_kind == 3) d[i] = outline[i];
      else to_display(d[i], outline[i], *current);
    }
    const bool clipped = mode_bits_3d(*current);
    if (thick) {
      if (clipped) device_output_quad_3d(d);
      else device_output_quad(d);
    } else {
      if (clipped) device_output_line_3d(d);
      else device_output_line(d);
    }
    return;
  }

  if (thick) note_shared_edge(outline, 4);
  const bool as_given = single_plan_view();
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) {
    g_current_viewport = v;
    if (!thick) {
      Point3 d[2] = {p1, p2};
      if (!as_given) {
        to_display(d[0], p1, *v);
        to_display(d[1], p2, *v);
      }
      if (mode_bits_3d(*v)) draw_clipped_segment_3d(d);
      else clip_and_output(d);
    } else if (v->plan_view) {
      // The thickness is seen end-on: one line, the base, or the top when the base lies
      // outside the clipping planes.
      Point3 d[2];
      to_display(d[0], p1, *v);
      if (outside_depth(*v, d[0])) {
        // The top replaces the base when the base lies beyond a clipping plane; if the top does
        // too, this view gets nothing. One end is enough for the test because the whole edge is
        // judged by its first point's depth.
        to_display(d[0], outline[2], *v);
        to_display(d[1], outline[3], *v);
        if (outside_depth(*v, d[0])) continue;
      } else {
        to_display(d[1], p2, *v);
      }
      if (mode_bits_3d(*v)) draw_clipped_segment_3d(d);
      else clip_and_output(d);
    } else {
      Point3 d[4];
      for (int i = 0; i < 4; ++i) {
        if (as_given) d[i] = outline[i];
        else to_display(d[i], outline[i], *v);
      }
      const int edges = shared_edge_count();
      if (mode_bits_3d(*v)) draw_face_outline_3d(d, edges);
      else draw_face_outline(d, edges);
    }
  }
  // The current viewport becomes the head of the list, not the one that was current on entry.
  // Callers drawing into a single view cut the list to that view first, so it remains current for
  // them.
  g_current_viewport = g_viewport_work_list;
}

void linetype_pattern_begin(double run_length, double start_offset, int alignment, int linetype,
                            PatternState& st) {
  // Chooses how the run is drawn: solid, dots at the ends of each line, or stepped element by
  // element. The run length and offset are in the measure of run_metric, and the offset says how
  // far into the run the first stepped point lies.
  st.run_length = run_length;
  st.piece_start = st.run_position = start_offset;
  g_pattern_run_pending = 1;
  st.linetype = static_cast<std::int16_t>(linetype);
  if (linetype == 0) {
    st.solid = 1;
    return;
  }
  st.solid = 0;
  st.dots_only = 0;
  if (!read_linetype_pattern(linetype, st.pattern)) fatal_error("linetype %d cannot be read", linetype);
  LinetypePattern& p = st.pattern;
  if (p.count < 0) p.count = 0;
  if (p.count > kPatternMaxElements) p.count = kPatternMaxElements;
  g_pattern_has_symbols = 0;
  for (int i = 0; i < p.count; ++i)
    if (p.flags[i] > 0) g_pattern_has_symbols = 1;

  const ViewportRecord* view = g_current_viewport;
  double f = global_linetype_scale();
  // In sheet scaling the factor follows the view's height over its share of the screen: a view 20
  // units high on half the screen height multiplies the scale by 40. A rectangle without height
  // leaves the scale alone.
  if (sheet_scaling_applies() && view && view != &g_sheet_viewport) {
    const double rect_height = view->screen_fraction[3] - view->screen_fraction[1];
    if (rect_height > 0.0) f = f * view->view_height / rect_height;
  }
  TR_ASSERT(g_current_entity.linetype_scale > 0.0);
  TR_ASSERT(f > 0.0);
  f *= g_entity_display.drawing_polyline ? g_entity_display.polyline_linetype_scale
                                         : g_current_entity.linetype_scale;
  if (f != 1.0) {
    // The pattern was read afresh into this viewport's state above, so scaling it in place does
    // not build up from run to run.
    for (int i = 0; i < p.count; ++i) {
      p.lengths[i] *= f;
      p.x_offset[i] *= f;
      p.y_offset[i] *= f;
      p.scale[i] *= f;
    }
    p.length *= f;
  }
  const double minimum = (tiled_mode() == 0 && view == &g_sheet_viewport)
                             ? g_sheet_viewport.smallest_pattern_length
                             : g_min_pattern_length;
  // A pattern without length (only dots, or none) cannot be stepped: it is drawn solid.
  if (p.count == 0 || !(p.length > 0.0) || p.length < minimum) {
    st.solid = 1;
    return;
  }
  const double quotient = run_length / p.length + kPatternStepTolerance;
  // The negated comparison also catches NaN, so neither NaN nor an infinite quotient reaches the
  // cast to an integer below.
  if (!(quotient < 2.0 * kPatternRepeatLimit)) {
    st.solid = 1;
    return;
  }
  std::int32_t n = static_cast<std::int32_t>(quotient);
  st.pattern_count = n;
  if (n <= 0) {
    // A run shorter than one pattern is drawn solid, except when the pattern opens with a dot and
    // a gap and has no real dash after them: then a dot at each end stands for it.
    if (p.count >= 2 && p.lengths[0] == 0.0 && p.lengths[1] < 0.0) {
      bool dash_found = false;
      for (int i = 2; i < p.count; ++i)
        if (p.lengths[i] != 0.0 && p.lengths[i] > kDashTolerance) dash_found = true;
      if (dash_found) st.solid = 1;
      else st.dots_only = 1;
    } else {
      st.solid = 1;
    }
    return;
  }
  if (n > kPatternRepeatLimit || (n > kPatternDragRepeatLimit && g_drag_state != 0)) {
    st.solid = 1;
    return;
  }
  // The alignment '*' keeps the one that came with the pattern.
  if (alignment != '*') p.alignment = static_cast<std::uint8_t>(alignment);
  const double plen = p.length;
  const double b = start_offset;
  if (p.alignment == 'S') {
    // The number of patterns is rounded to the nearest whole, at least 2, and the lengths are
    // scaled to fill the run. A run of 11 with a pattern of 3 gives n = 3 and r = 2, so n becomes
    // 4 and the lengths shrink by 11/12.
    const double r = run_length - n * plen;
    if (r > plen - r) ++n;
    if (n == 1) n = 2;
    const double stretch = run_length / (n * plen);
    for (int i = 0; i < p.count; ++i) p.lengths[i] *= stretch;
    p.length *= stretch;
    st.pattern_count = n;
    const double q = b / p.length;
    place_in_pattern(st, (q - std::trunc(q)) * p.length);
    return;
  }
  // Start-aligned: a stretched dash at both ends, whole patterns between.
  const double d0 = std::fabs(p.lengths[0]);
  // What the whole patterns leave over is shared between the two ends. For a run of 10 with
  // lengths 2 and -1, n is 3 and s is (10 - 7) / 2 = 1.5, giving 1.5, gap 1, 2, gap 1, 2, gap 1,
  // 1.5.
  double s = (run_length - (n * plen - d0)) / 2.0;
  if (s + kPatternStepTolerance < d0 / 2.0) {
    s += plen / 2.0;
    n -= 1;
    if (n == 0) {
      st.solid = 1;
      return;
    }
  }
  st.end_dash = s;
  st.pattern_count = n;
  if (b <= s + kPatternStepTolerance) {
    st.element = kPatternStartDash;
    st.element_done = b;
  } else {
    double t;
    // t is the place counted from where element 0 would have begun had it not been stretched. In
    // the run of 10 above, b = 2 gives t = 2.5, halfway through the first gap; b = 4 gives t = 1.5
    // in the second pattern, and the count drops from 3 to 2.
    if (b < plen - d0 + s) {
      t = d0 - s + b;
    } else {
      t = d0 - plen - s + b;
      st.pattern_count -= static_cast<std::int32_t>(std::trunc(t / plen)) + 1;
    }
    t -= std::trunc(t / plen) * plen;
    place_in_pattern(st, t);
  }
  if (st.pattern_count <= 0) {
    st.pattern_count = 0;
    st.element = kPatternFinalDash;
  }
}

// Expects linetype_pattern_begin to have prepared st, and a work list cut to the viewport that
// owns it. The state is left at the end of the line, so the next line of the same run goes on from
// there.
void step_pattern_along_line(const Point3* points, PatternState& st) {
  const Point3 p1 = points[0], p2 = points[1];
  // The start is recorded by the first step after a begin. When several viewports are stepped in
  // turn, the later ones leave it as it is.
  if (g_pattern_run_pending) {
    g_pattern_run_start = p1;
    g_pattern_run_pending = 0;
  }
  if (g_pattern_has_symbols == 1 && !g_in_pattern_symbol) build_element_frame(p1, p2);
  const double r = run_metric(p1, p2);
  if (st.solid || st.dots_only) {
    st.piece_start = st.run_position;
    st.run_position += r;
    if (st.solid) {
      Point3 piece[2] = {p1, p2};
      output_pattern_piece(piece, st);
    } else {
      Point3 first[2] = {p1, p1};
      output_pattern_piece(first, st);
      Point3 last[2] = {p2, p2};
      output_pattern_piece(last, st);
    }
    return;
  }
  if (st.pattern.alignment != 'A' && st.pattern.alignment != 'S') return;
  LineSink sink;
  sink.a = p1;
  sink.st = &st;
  // Dividing by the run measure rather than by the length in space makes distance r land exactly
  // on p2 even when that measure is a display distance. With r = 0 every piece falls on p1.
  sink.dir = r > 0.0 ? Point3{(p2.x - p1.x) / r, (p2.y - p1.y) / r, (p2.z - p1.z) / r} : Point3{0, 0, 0};
  walk_pattern(st, r, &sink);
}

void output_pattern_piece(const Point3* points, PatternState& st) {
  if (g_wide_segment_mode == kWideOff) {
    // The hook gets a copy because it takes a writable array while the caller's points are const.
    Point3 piece[2] = {points[0], points[1]};
    g_line_output_hook(piece);
    return;
  }
  Point3 q1 = points[0], q2 = points[1];
  // The offsets, arc centre and radius are in the entity's own coordinates, so the points are
  // taken back out of the draw transform before the quad is built.
  if (g_draw_transform.flags & kMatrixElementBits) {
    draw_to_local_point(points[0], q1);
    draw_to_local_point(points[1], q2);
  }
  auto fraction = [&st](double position) {
    TR_ASSERT(st.run_length > 0.0);
    if (!(st.run_length > 0.0)) return 0.0;
    const double t = position / st.run_length;
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  };
  Point3 quad[4];
  if (g_wide_segment_mode == kWideStraight) {
    double w1x = g_wide.start_x, w1y = g_wide.start_y, w2x = g_wide.end_x, w2y = g_wide.end_y;
    // A dash of a tapering segment takes its widths from its place in the run. With half widths 1
    // and 2 on a run of 10, a dash from 2.5 to 5 gets 1.25 and 1.5.
    if (!st.solid && !g_wide.constant) {
      const double t1 = fraction(st.piece_start), t2 = fraction(st.run_position);
      w1x = (1 - t1) * g_wide.start_x + t1 * g_wide.end_x;
      w1y = (1 - t1) * g_wide.start_y + t1 * g_wide.end_y;
      w2x = (1 - t2) * g_wide.start_x + t2 * g_wide.end_x;
      w2y = (1 - t2) * g_wide.start_y + t2 * g_wide.end_y;
    }
    // The corners come as two pairs across the band, left start and left end, then right start and
    // right end, and not in order round the outline. The arc branch fills them the same way, outer
    // side first.
    quad[0] = {q1.x + w1x, q1.y + w1y, q1.z};
    quad[1] = {q2.x + w2x, q2.y + w2y, q2.z};
    quad[2] = {q1.x - w1x, q1.y - w1y, q1.z};
    quad[3] = {q2.x - w2x, q2.y - w2y, q2.z};
  } else {
    TR_ASSERT(g_wide_segment_mode == kWideArc);
    // Every chord of an arc band is a piece of the run, solid or not: its widths follow its
    // place along the band.
    const double t1 = fraction(st.piece_start);
    const double t2 = fraction(st.run_position);
    const double w1 = g_wide.start_width + (g_wide.end_width - g_wide.start_width) * t1;
    const double w2 = g_wide.start_width + (g_wide.end_width - g_wide.start_width) * t2;
    const Point3 c = g_entity_centre;
    auto on_ray = [&c](const Point3& q, double radius) {
      const double dx = q.x - c.x, dy = q.y - c.y;
      const double len = std::hypot(dx, dy);
      // A point on the centre has no direction to move along, so it keeps its x and y.
      if (!(len > 0.0)) return Point3{q.x, q.y, g_entity_elevation};
      return Point3{c.x + dx / len * radius, c.y + dy / len * radius, g_entity_elevation};
    };
    quad[0] = on_ray(q1, g_wide.radius + w1 / 2.0);
    quad[1] = on_ray(q2, g_wide.radius + w2 / 2.0);
    quad[2] = on_ray(q1, g_wide.radius - w1 / 2.0);
    quad[3] = on_ray(q2, g_wide.radius - w2 / 2.0);
  }
  draw_filled_quad(quad);
}

// Moves the run on without drawing its dashes, for parts of a line that are not shown. Dots passed
// on the way are drawn at dot_point if one is given.
void advance_pattern(double distance, PatternState& st, const Point3* dot_point) {
  if (st.solid || st.dots_only) {
    st.piece_start = st.run_position;
    st.run_position += distance;
    return;
  }
  const LinetypePattern& p = st.pattern;
  bool has_dot = false;
  for (int i = 0; i < p.count; ++i)
    if (p.lengths[i] == 0.0) has_dot = true;
  // Once the run's end is reached and there are no dots to report, the distance alone is recorded;
  // the element fields stay where they were.
  if (st.run_position + distance >= st.run_length && !has_dot) {
    st.run_position += distance;
    return;
  }
  double d = distance;
  // Inside the current element.
  if (st.element >= 0 && d + kPatternStepTolerance < element_length(st) - st.element_done) {
    st.element_done += d;
    st.piece_start = st.run_position;
    st.run_position += d;
    return;
  }
  DotSink dots;
  if (dot_point) {
    dots.point = *dot_point;
    dots.st = &st;
  }
  PatternSink* sink = dot_point ? &dots : nullptr;
  // Up to the end of the current pattern element by element, then whole patterns at once.
  const bool start_aligned = p.alignment != 'S';
  while (d > kPatternStepTolerance) {
    if (st.element == 0 && st.element_done <= 0.0 && p.length > 0.0) {
      // Whole patterns can be skipped from the start of element 0. With a pattern of 3 and d =
      // 7.5, k is 2 and 1.5 remains. The tolerance in the divisor makes d = 6 skip just one,
      // leaving the last to be walked. Dots inside skipped patterns are not reported.
      std::int32_t k = static_cast<std::int32_t>(d / (p.length + kPatternStepTolerance));
      if (start_aligned && k > st.pattern_count) k = st.pattern_count;
      if (k > 0) {
        if (start_aligned) {
          st.pattern_count -= k;
          TR_ASSERT(st.pattern_count >= 0);
          if (st.pattern_count == 0) st.element = kPatternFinalDash;
        }
        st.piece_start = st.run_position;
        st.run_position += k * p.length;
        d -= k * p.length;
        continue;
      }
    }
    if (start_aligned && st.pattern_count < 0) {
      st.run_position += d;
      return;
    }
    // One element, or the part of it that d covers.
    const double rem = element_length(st) - st.element_done;
    // The step does not go beyond the current element, which brings the loop back to a pattern
    // start where whole patterns can be skipped again. A dot gives a step of 0, and the walk still
    // moves past it.
    const double step = d + kPatternStepTolerance < rem ? d : (rem > 0.0 ? rem : 0.0);
    walk_pattern(st, step, sink);
    d -= step;
    if (step <= 0.0 && rem > 0.0) break;
  }
}

// A nonzero direction selects a straight segment, a zero one an arc band, and two zero widths turn
// wide drawing off. The mode stays in force until the next call or the state reset, so lines drawn
// afterwards are wide too.
std::int32_t begin_wide_segment(double dx, double dy, double ws, double we, double outer_radius) {
  g_wide = WideSegment{};
  if (ws == 0.0 && we == 0.0) {
    g_wide_segment_mode = kWideOff;
    return kWideOff;
  }
  if (dx != 0.0 || dy != 0.0) {
    const double len = std::hypot(dx, dy);
    // The unit normal to the left of the direction. For (3, 4) it is (-0.8, 0.6), and a start
    // width of 2 makes that the start offset itself.
    const double nx = -dy / len, ny = dx / len;
    g_wide.start_x = nx * ws / 2.0;
    g_wide.start_y = ny * ws / 2.0;
    g_wide.end_x = nx * we / 2.0;
    g_wide.end_y = ny * we / 2.0;
    // A start width of zero is tested first, which keeps it out of the division.
    g_wide.constant = ws != 0.0 && std::fabs(we / ws - 1.0) < kConstantWidthTolerance;
    g_wide_segment_mode = kWideStraight;
    return kWideStraight;
  }
  g_wide.start_width = ws;
  g_wide.end_width = we;
  // The radius given is that of the outer edge at the start. An outer radius of 11 with a start
  // width of 2 gives a centre line at 10.
  g_wide.radius = outer_radius - ws / 2.0;
  g_wide_segment_mode = kWideArc;
  return kWideArc;
}

// With continue_run zero, a new run is begun in each viewport; otherwise the pattern goes on from
// the state the previous line left there. The points are overwritten with their transformed
// values.
void output_line_with_linetype(Point3* points, int continue_run) {
  apply_draw_transform(points[0]);
  apply_draw_transform(points[1]);
  const int linetype = effective_display_linetype();
  const Point3 p1 = points[0], p2 = points[1];
  Point3 a = p1, b = p2;
  if (linetype == 0 && g_wide_segment_mode == kWideOff) {
    g_line_output_hook(points);
    return;
  }
  const bool thin = g_wide_segment_mode == kWideOff;
  if (thin && g_extents_tracking) {
    // The whole line is counted here and tracking is then switched off, because the pieces that
    // reach the hook leave out gaps and clipped parts. Each return after that point puts the saved
    // value back.
    grow_extents(p1, p2);
    if (g_entity_display.thickness_on) {
      const Vector3 t = g_entity_display.thickness_vector;
      grow_extents({p1.x + t.x, p1.y + t.y, p1.z + t.z}, {p2.x + t.x, p2.y + t.y, p2.z + t.z});
    }
  }
  if (g_current_viewport && g_current_viewport->recording_suspended != 0) return;
  const std::int16_t saved_tracking = g_extents_tracking;
  if (thin) g_extents_tracking = 0;

  double run_length = point_distance(p1, p2);
  double start_offset = 0.0;
  bool clipped_single = false;
  if (single_plan_view() && thin) {
    ViewportRecord* v = g_viewport_work_list;
    g_current_viewport = v;
    // Clipping first saves stepping through dashes nobody sees. For a line of 100 visible from 40
    // to 60, the run keeps its length of 100 and starts at offset 40, so the dashes lie where they
    // would without clipping.
    if (!clip_line_to_view(&a.x, &a.y, &b.x, &b.y)) {
      if (continue_run) {
        // Even an unseen line uses up part of a continued run, otherwise the next visible line
        // would start at the wrong place in the pattern.
        const double length = sheet_scaling_applies() ? display_distance_2d(p1, p2, *v) : point_distance(p1, p2);
        advance_pattern(length, v->pattern, nullptr);
      }
      g_extents_tracking = saved_tracking;
      return;
    }
    // The clipper may have exchanged the ends; keep the line's own direction.
    if (point_distance(p1, a) > point_distance(p1, b)) std::swap(a, b);
    // The clipper moves x and y only: the depth follows along the line.
    const double flat = std::hypot(p2.x - p1.x, p2.y - p1.y);
    a.z = p1.z + (p2.z - p1.z) * (flat > 0.0 ? std::hypot(a.x - p1.x, a.y - p1.y) / flat : 0.0);
    b.z = p1.z + (p2.z - p1.z) * (flat > 0.0 ? std::hypot(b.x - p1.x, b.y - p1.y) / flat : 1.0);
    start_offset = point_distance(p1, a);
    clipped_single = true;
  }
  if (!continue_run) {
    for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) {
      g_current_viewport = v;
      double length = run_length, offset = start_offset;
      if (sheet_scaling_applies()) {
        length = display_distance_2d(p1, p2, *v);
        offset = clipped_single ? display_distance_2d(p1, a, *v) : 0.0;
      }
      linetype_pattern_begin(length, offset, '*', linetype, v->pattern);
    }
  }
  ViewportRecord* head = g_viewport_work_list;
  for (ViewportRecord* v = head; v;) {
    ViewportRecord* link = v->next_work;
    // Each view has its own pattern state, but the hook draws into the whole work list. Cutting
    // the list to one view keeps its dashes out of the others; the link is held aside because the
    // loop still needs it.
    v->next_work = nullptr;
    g_viewport_work_list = v;
    g_current_viewport = v;
    // A run carried on from the previous line keeps its phase over the parts of this line that
    // the view cuts off.
    if (continue_run && clipped_single) advance_pattern(run_metric(p1, a), v->pattern, nullptr);
    Point3 line[2] = {a, b};
    step_pattern_along_line(line, v->pattern);
    if (continue_run && clipped_single) advance_pattern(run_metric(b, p2), v->pattern, nullptr);
    v->next_work = link;
    v = link;
  }
  g_viewport_work_list = head;
  g_current_viewport = head;
  g_extents_tracking = saved_tracking;
}

void draw_pattern_symbol(const Point3& point, double line_angle, PatternState& st, int element) {
  // Without a valid frame there is no place or direction for the symbol, and none are drawn while
  // dragging.
  if (g_element_frame_valid != 1 || g_drag_state != 0 || g_drag_preview != 0) return;
  if (g_in_pattern_symbol) return;  // the lines of a symbol get no symbols of their own
  if (!g_entity_display_services.draw_symbol) return;
  const LinetypePattern& p = st.pattern;
  if (element < 0 || element >= p.count) return;
  if (!(p.flags[element] & (kPatternElementText | kPatternElementShape))) return;
  // st is the pattern state of the viewport being drawn, which lines inside the symbol may use for
  // runs of their own. The copy is put back at the end, and one static copy is enough because
  // nested symbols are refused above.
  g_symbol_save_area = st;
  CurveStateSave* curve = save_curve_state();
  const Vector3 extrusion = g_entity_extrusion;
  const double elevation = g_entity_elevation;
  // The frame already carries position and direction, so the entity's own extrusion and elevation
  // must not be applied to the symbol as well.
  g_entity_extrusion = {0.0, 0.0, 1.0};
  g_entity_elevation = 0.0;
  TransformMatrix frame = g_element_frame;
  matrix_set_translation(frame, point);
  const int pushed = push_and_set_draw_transform(frame) == 0;
  const std::int32_t nested = g_in_pattern_symbol;
  g_in_pattern_symbol = 1;
  // The symbol refers to the saved pattern rather than to st, so its data holds while st changes.
  // It gets the line angle only with absolute rotation, otherwise 0, which leaves it turned with
  // the line.
  const PatternSymbol symbol{&g_symbol_save_area.pattern, element,
                             (p.flags[element] & kPatternElementAbsoluteRotation) ? line_angle : 0.0};
  g_entity_display_services.draw_symbol(symbol);
  g_in_pattern_symbol = nested;
  // Popped only if the push succeeded; otherwise this would remove a transform belonging to the
  // caller.
  if (pushed) pop_draw_transform();
  g_entity_extrusion = extrusion;
  g_entity_elevation = elevation;
  restore_curve_state(curve);
  st = g_symbol_save_area;
}

// Puts the globals of this code back to their starting values. A new one that outlives a call
// needs its line here too, or it carries over into the next use after a reset.
void reset_vector_output_state() {
  g_line_output_hook = display_line_output;
  g_device_vector_hook = drop_device_vector;
  g_extents_tracking = 0;
  for (double& e : g_drawn_extents) e = 0.0;
  g_view_clipped = 0;
  g_wide_segment_mode = kWideOff;
  matrix_identity(g_element_frame);
  g_element_frame_valid = 0;
  g_in_pattern_symbol = 0;
  g_pattern_has_symbols = 0;
  g_pattern_run_start = {0.0, 0.0, 0.0};
  g_pattern_run_pending = 0;
  g_line_angle = 0.0;
  g_wide = WideSegment{};
  g_symbol_save_area = PatternState{};
}
TR_REGISTER_STATE_RESET(reset_vector_output_state, kResetRankProgram)

}  // namespace tracery
