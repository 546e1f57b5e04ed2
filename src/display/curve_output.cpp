#include "display/curve_output.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "display/entity_display_state.h"
#include "display/face_output.h"
#include "display/output_device_entries.h"
#include "display/vector_output.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

CurveState g_curve_state;
std::vector<Point3> g_curve_vertices;
std::int16_t g_wide_arc_mode = 0;

struct CurveStateSave {
  CurveState state;
};

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kHalfPi = 1.5707963267948966192313216916398;
// A view whose perspective puts the curve's near point beyond this fraction of the eye
// distance sees it from too close to count chords.
constexpr double kCurveEyeFactor = 0.99;
// Images flatter than this ratio of squared stretches count as lines.
constexpr double kFlatRatio = 1e8;
// Rows of a 2x2 map within this (relative) are orthogonal and equally long.
constexpr double kConformityTolerance = 1e-10;
// Chords of level L serve 2^L x this chords per sweep.
constexpr double kLevelFactor = 2.0;
// Arcs of at most this sweep are boxed by their chord's quadrilateral.
constexpr double kEnclosureLimit = kHalfPi;
// Run lengths under a similarity stay at least the radius times this.
constexpr double kLengthTolerance = 1e-10;
// A minor axis below this fraction of the major one makes the image degenerate.
constexpr double kDegenerateAxis = 1e-10;
// Widths within this are equal.
constexpr double kWidthTolerance = 1e-10;
// Inner radii below this are 0.
constexpr double kRadiusTolerance = 1e-10;

bool has_linear(const TransformMatrix& m) { return (m.flags & kMatrixLinearBits) != 0; }

// The work list, saved link by link, since views are detached and dropped while a curve draws.
struct SavedViewLists {
  ViewportRecord* head;
  std::vector<std::pair<ViewportRecord*, ViewportRecord*>> links;
  ViewportRecord* current;
};

SavedViewLists save_view_lists() {
  SavedViewLists s{g_viewport_work_list, {}, g_current_viewport};
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) s.links.push_back({v, v->next_work});
  return s;
}

void restore_view_lists(const SavedViewLists& s) {
  for (const auto& link : s.links) link.first->next_work = link.second;
  g_viewport_work_list = s.head;
  g_current_viewport = s.head ? s.head : s.current;
}

int work_list_length() {
  int n = 0;
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) ++n;
  return n;
}

// The 2x2 map from entity x and y to the current view's display x and y.
void combined_map(double L[2][2]) {
  const TransformMatrix& d = g_draw_transform;
  const ViewportRecord* v = g_current_viewport;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      if (!v) {
        L[i][j] = d.m[i][j];
        continue;
      }
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += v->world_to_display.m[i][k] * d.m[k][j];
      L[i][j] = sum;
    }
  }
}

double sweep_of(double a, double b, bool clockwise) {
  double s = clockwise ? a - b : b - a;
  if (s <= 0.0) s += kTwoPi;
  return s;
}

void curve_bounding_corners(Point3* out, int* count, bool circle) {
  const double r = g_entity_radius;
  double local[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  if (!circle) {
    const double a = g_entity_start_angle, b = g_entity_end_angle;
    const double sweep = sweep_of(a, b, g_curve_state.clockwise != 0);
    if (sweep <= kEnclosureLimit) {
      const double mid = g_curve_state.clockwise ? a - sweep / 2.0 : a + sweep / 2.0;
      const double sx = std::cos(a), sy = std::sin(a);
      const double ex = std::cos(b), ey = std::sin(b);
      const double dx = std::cos(mid) - (sx + ex) / 2.0, dy = std::sin(mid) - (sy + ey) / 2.0;
      const double q[4][2] = {{sx, sy}, {ex, ey}, {ex + dx, ey + dy}, {sx + dx, sy + dy}};
      for (int i = 0; i < 4; ++i) {
        local[i][0] = q[i][0];
        local[i][1] = q[i][1];
      }
    }
  }
  const Point3 c = g_entity_centre;
  for (int i = 0; i < 4; ++i) {
    Point3 p = {c.x + local[i][0] * r, c.y + local[i][1] * r, g_entity_elevation};
    transform_point(p, p, g_draw_transform, 1);
    out[i] = p;
  }
  *count = 4;
  if (g_entity_display.thickness_on) {
    const Vector3 t = g_entity_display.thickness_vector;
    for (int i = 0; i < 4; ++i) out[4 + i] = {out[i].x + t.x, out[i].y + t.y, out[i].z + t.z};
    *count = 8;
  }
}

// Drops the views whose window misses the box; answers whether any view is left.
bool cull_curve_views(bool circle) {
  Point3 box[8];
  int count = 0;
  curve_bounding_corners(box, &count, circle);
  ViewportRecord* first = g_viewport_work_list;
  if (g_line_output_hook == display_line_output) {
    const bool as_given = first && !first->next_work && first->view_kind == 0;
    ViewportRecord** link = &g_viewport_work_list;
    while (*link) {
      ViewportRecord* v = *link;
      double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
      for (int i = 0; i < count; ++i) {
        Point3 d = box[i];
        if (!as_given && v->view_kind != 3) transform_point(d, box[i], v->world_to_display, 1);
        lo_x = std::fmin(lo_x, d.x);
        hi_x = std::fmax(hi_x, d.x);
        lo_y = std::fmin(lo_y, d.y);
        hi_y = std::fmax(hi_y, d.y);
      }
      const bool misses = v->view_kind <= 1 && (hi_x < v->view_left || lo_x > v->view_right ||
                                                hi_y < v->view_lower || lo_y > v->view_upper);
      if (misses) {
        g_view_clipped = 1;
        *link = v->next_work;
      } else {
        link = &v->next_work;
      }
    }
  }
  if (g_entity_display.extents_check && g_entity_display_services.extents_check_box &&
      g_entity_display_services.extents_check_box(box, count)) {
    if (!g_viewport_work_list && first) {
      first->next_work = nullptr;
      g_viewport_work_list = first;
    }
  } else if (g_extents_tracking) {
    for (int i = 0; i + 1 < count; i += 2) grow_extents(box[i], box[i + 1]);
    g_extents_tracking = 0;
  }
  g_current_viewport = g_viewport_work_list ? g_viewport_work_list : g_current_viewport;
  return g_viewport_work_list != nullptr;
}

void build_chord_step_matrix(int chords) {
  CurveState& cs = g_curve_state;
  const double sweep = cs.step_angle;
  cs.step_angle = sweep / chords;
  const double angle = cs.clockwise ? -cs.step_angle : cs.step_angle;
  TransformMatrix rotation;
  matrix_identity(rotation);
  rotation.m[0][0] = std::cos(angle);
  rotation.m[0][1] = -std::sin(angle);
  rotation.m[1][0] = std::sin(angle);
  rotation.m[1][1] = std::cos(angle);
  matrix_flags(rotation);
  if (g_draw_transform.flags & kMatrixElementBits) {
    TransformMatrix inverse;
    matrix_invert_general(inverse, g_draw_transform);
    matrix_flags(inverse);
    TransformMatrix linear = g_draw_transform;
    linear.m[0][3] = linear.m[1][3] = linear.m[2][3] = 0.0;
    matrix_flags(linear);
    TransformMatrix step;
    matrix_multiply(step, inverse, rotation);
    matrix_multiply(cs.step_matrix, step, linear);
  } else {
    cs.step_matrix = rotation;
  }
}

Point3 first_vertex(Vector3* radius_vector) {
  const CurveState& cs = g_curve_state;
  Vector3 v = cs.start_vector;
  transform_point(v, v, g_draw_transform, 0);
  *radius_vector = v;
  return {cs.centre.x + v.x, cs.centre.y + v.y, cs.centre.z + v.z};
}

// Sums the chord lengths of the current range without drawing.
double measure_chords(int chords) {
  Vector3 v;
  Point3 previous = first_vertex(&v);
  double total = 0.0;
  for (int k = 1; k <= chords; ++k) {
    transform_point(v, v, g_curve_state.step_matrix, 0);
    const Point3 p = {g_curve_state.centre.x + v.x, g_curve_state.centre.y + v.y, g_curve_state.centre.z + v.z};
    total += point_distance(previous, p);
    previous = p;
  }
  return total;
}

double chord_length_metric(const Point3& a, const Point3& b) {
  if (tiled_mode() == 0 && g_sheet_linetype_scaling && g_current_viewport) {
    Point3 da, db;
    transform_point(da, a, g_current_viewport->world_to_display, 1);
    transform_point(db, b, g_current_viewport->world_to_display, 1);
    return std::hypot(db.x - da.x, db.y - da.y);
  }
  return point_distance(a, b);
}

bool is_circle() { return std::abs(g_current_entity.type) == kCoreCircle; }

// The run length of the pattern and the chord ratio of chords of angle theta.
void pattern_run(int chords, double theta, int continue_run, double* run, double* ratio) {
  const CurveState& cs = g_curve_state;
  if (g_wide_arc_mode & 2) {
    *run = measure_chords(chords);
    *ratio = 1.0;
    return;
  }
  if (cs.linetype == 0 && !continue_run) {
    *run = cs.curve_length;
    *ratio = 1.0;
    return;
  }
  *ratio = theta > 0.0 ? 2.0 * std::sin(theta / 2.0) / theta : 1.0;
  double det = 0.0;
  TransformMatrix& d = g_draw_transform;
  matrix_classify(d, &det);
  const bool conformal = !(d.flags & kMatrixNotSimilar);
  if (!conformal || (tiled_mode() == 0 && g_sheet_linetype_scaling)) {
    double a = 0.0, b = kTwoPi;
    if (!is_circle()) {
      a = g_entity_start_angle;
      b = g_entity_end_angle;
      if (cs.clockwise) std::swap(a, b);
    }
    const double length = transformed_arc_length(g_entity_radius, a, b);
    *run = length > 0.0 ? length : measure_chords(chords) / *ratio;
  } else if (d.flags & kMatrixLinearBits) {
    const double scale2 = std::fabs(d.m[0][0] * d.m[1][1] - d.m[0][1] * d.m[1][0]);
    *run = std::fmax(cs.curve_length * std::sqrt(scale2), g_entity_radius * kLengthTolerance);
  } else {
    *run = cs.curve_length;
  }
}

void begin_view_pattern(ViewportRecord* v, double run, double ratio) {
  g_current_viewport = v;
  linetype_pattern_begin(run * ratio, g_curve_state.start_offset * ratio, is_circle() ? 'S' : '*',
                         g_curve_state.linetype, v->pattern);
  v->curve_chord_length = 0.0;
  v->curve_pattern_run = run * ratio;
}

// Draws one chord in one view, alone in the work list.
void chord_in_view(ViewportRecord* v, const Point3& a, const Point3& b, int continue_run) {
  ViewportRecord* link = v->next_work;
  ViewportRecord* head = g_viewport_work_list;
  v->next_work = nullptr;
  g_viewport_work_list = v;
  g_current_viewport = v;
  const Point3 line[2] = {a, b};
  step_pattern_along_line(line, v->pattern);
  if (continue_run) v->curve_chord_length += chord_length_metric(a, b);
  v->next_work = link;
  g_viewport_work_list = head;
}

// A plain thin curve without a run to carry needs no pattern stepping: its chords go to the line
// output as they are, once for all views of a group.
bool plain_chords(int continue_run) {
  return g_curve_state.linetype == 0 && !continue_run && g_wide_segment_mode == kWideOff;
}

void plain_chord(ViewportRecord* views, const Point3& a, const Point3& b) {
  ViewportRecord* head = g_viewport_work_list;
  g_viewport_work_list = views;
  g_current_viewport = views;
  Point3 line[2] = {a, b};
  g_line_output_hook(line);
  g_viewport_work_list = head;
}

// Plain chords can go view by view when they would reach the display line output as thin 2D
// lines of views that record.
bool plain_chords_by_view(const CurveState& cs) {
  if (g_line_output_hook != display_line_output || g_extents_tracking || g_entity_display.thickness_on ||
      g_drag_preview || !g_device_vector_hook)
    return false;
  for (int g = 0; g < cs.group_count; ++g) {
    for (const ViewportRecord* v = cs.groups[g].first_view; v; v = v->next_work) {
      if (v->recording_suspended != 0 || v->view_kind > 1 || (v->view_mode & 7) != 0) return false;
    }
  }
  return true;
}

// The clipper's region code of a display point (0 inside the view's window).
int window_code(const ViewportRecord& v, double x, double y) {
  int c = 0;
  if (y > v.view_upper) c = 8;
  else if (y < v.view_lower) c = 4;
  if (x > v.view_right) c |= 2;
  else if (x < v.view_left) c |= 1;
  return c;
}

// The chords of a group's vertices (every step-th of vertices) in each of its views, as the
// display line output draws them one by one, but with each vertex transformed, coded and
// converted to device integers once per view rather than once for each of its two chords; a
// chord with both ends inside the window goes to the device without the clipper.
void draw_plain_chords_by_view(const CurveViewGroup& group, const std::vector<Point3>& vertices, size_t step) {
  const bool as_given = !group.first_view->next_work && group.first_view->view_kind == 0;
  const size_t last = vertices.size() - 1;
  for (ViewportRecord* v = group.first_view; v; v = v->next_work) {
    g_current_viewport = v;
    auto display_point = [&](const Point3& p) {
      Point3 d = p;
      if (!as_given) transform_point(d, p, v->world_to_display, 1);
      return d;
    };
    Point3 a = display_point(vertices[0]);
    int code_a = window_code(*v, a.x, a.y);
    bool device_a = false;
    std::int32_t ax = 0, ay = 0;
    for (size_t k = step; k <= last; k += step) {
      const Point3 b = display_point(vertices[k]);
      const int code_b = window_code(*v, b.x, b.y);
      if ((code_a | code_b) == 0) {
        if (!device_a) display_to_device(a, &ax, &ay);
        std::int32_t bx, by;
        display_to_device(b, &bx, &by);
        g_device_vector_hook(kDeviceVector, ax, ay, bx, by);
        ax = bx;
        ay = by;
        device_a = true;
      } else {
        Point3 d[2] = {a, b};
        if (clip_line_to_view(&d[0].x, &d[0].y, &d[1].x, &d[1].y)) output_device_line(d);
        device_a = false;
      }
      a = b;
      code_a = code_b;
    }
  }
  g_current_viewport = group.first_view;
}

void finish_run_in_view(ViewportRecord* v, const Point3& last, int continue_run, double run) {
  if (!continue_run) return;
  const double missing = run - v->curve_chord_length;
  if (missing > kLengthTolerance * (run > 1.0 ? run : 1.0)) {
    ViewportRecord* link = v->next_work;
    ViewportRecord* head = g_viewport_work_list;
    v->next_work = nullptr;
    g_viewport_work_list = v;
    g_current_viewport = v;
    advance_pattern(missing, v->pattern, &last);
    v->next_work = link;
    g_viewport_work_list = head;
  }
}

void draw_curve_as_dot() {
  if (g_entity_display.extents_check && g_extents_tracking) grow_extents(g_curve_state.centre, g_curve_state.centre);
  Point3 dot[2] = {g_curve_state.centre, g_curve_state.centre};
  g_line_output_hook(dot);
}

}  // namespace

int chords_for_sweep(double resolution, double sweep, int limit) {
  // Limited while still a double: a huge curve at a fine resolution asks for more chords than
  // an int holds.
  const double wanted = resolution * std::fabs(sweep) / kTwoPi + 0.5;
  if (!(wanted >= 1.0)) return 1;
  if (!(wanted < limit)) return limit < 1 ? 1 : limit;
  return static_cast<int>(wanted);
}

namespace {

void draw_curve_single_view(int continue_run) {
  if (g_drag_preview) return;
  CurveState& cs = g_curve_state;
  ViewportRecord* v = g_viewport_work_list;
  TR_ASSERT(v == g_current_viewport || g_current_viewport == nullptr);
  g_current_viewport = v;
  int n = 0;
  if (g_forced_chord_count > 0) {
    n = g_forced_chord_count;
  } else {
    double res = curve_resolution();
    if (res < 2.0) {
      draw_curve_as_dot();
      return;
    }
    res = 4.0 * std::trunc((res + 3.0) * 0.25);
    if (res < 8.0) res = 8.0;
    int limit = g_entity_display.thickness_on ? kSingleViewThickChordLimit : kSingleViewChordLimit;
    if (v && v->view_kind == 2) limit = kHiddenLineChordLimit;
    if (v && v->view_kind == 3) limit = kPlotFileChordLimit;
    n = chords_for_sweep(res, cs.step_angle, limit);
  }
  cs.chord_count = n;
  build_chord_step_matrix(n);
  double run = 0.0, ratio = 1.0;
  pattern_run(n, cs.step_angle, continue_run, &run, &ratio);
  if (v && !continue_run) begin_view_pattern(v, run, ratio);
  Vector3 rv;
  Point3 previous = first_vertex(&rv);
  if (g_entity_display.thickness_on && is_circle() && v && v->view_kind <= 1) {
    const Vector3 t = g_entity_display.thickness_vector;
    set_shared_edge(previous, {previous.x + t.x, previous.y + t.y, previous.z + t.z});
  }
  if (v && continue_run) v->curve_chord_length = 0.0;
  const bool plain = plain_chords(continue_run);
  for (int k = 1; k <= n && !g_drag_preview; ++k) {
    transform_point(rv, rv, cs.step_matrix, 0);
    const Point3 p = {cs.centre.x + rv.x, cs.centre.y + rv.y, cs.centre.z + rv.z};
    if (v && plain) {
      plain_chord(v, previous, p);
    } else if (v) {
      // The head view steps the pattern; its pieces go to every view of the work list (a forced
      // chord count draws all views alike).
      g_current_viewport = v;
      const Point3 line[2] = {previous, p};
      step_pattern_along_line(line, v->pattern);
      if (continue_run) v->curve_chord_length += chord_length_metric(previous, p);
    }
    previous = p;
  }
  if (v) finish_run_in_view(v, previous, continue_run, run);
}

void draw_curve_in_view_groups(int continue_run) {
  CurveState& cs = g_curve_state;
  cs.chord_limit = g_entity_display.thickness_on ? kGroupedThickChordLimit : kGroupedChordLimit;
  cs.group_count = 0;
  cs.max_level = -1;
  for (CurveViewGroup& g : cs.groups) g = CurveViewGroup{};
  // Views by chord level; a group's views are chained through their work links.
  ViewportRecord* tails[kCurveGroupCount] = {};
  int group_of_level[kCurveGroupCount];
  for (int& g : group_of_level) g = -1;
  std::vector<ViewportRecord*> views;
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) views.push_back(v);
  for (ViewportRecord* v : views) {
    TR_ASSERT(v->view_kind <= 1);
    g_current_viewport = v;
    double res = curve_resolution();
    if (res < 8.0) res = 8.0;
    const int nv = chords_for_sweep(res, cs.step_angle, cs.chord_limit);
    int level = kCurveGroupCount - 1;
    for (int l = 0; l < kCurveGroupCount; ++l) {
      if (std::ldexp(kLevelFactor, l) >= nv) {
        level = l;
        break;
      }
    }
    if (level > cs.max_level) cs.max_level = level;
    int g = group_of_level[level];
    if (g < 0) {
      g = cs.group_count++;
      group_of_level[level] = g;
      cs.groups[g].level = level;
      cs.groups[g].first_view = v;
    } else {
      tails[g]->next_work = v;
    }
    tails[g] = v;
  }
  for (int g = 0; g < cs.group_count; ++g) tails[g]->next_work = nullptr;
  const double sweep = cs.step_angle;
  cs.chord_count = 1 << (cs.max_level + 1);
  build_chord_step_matrix(cs.chord_count);
  double runs[kCurveGroupCount] = {};
  for (int g = 0; g < cs.group_count; ++g) {
    CurveViewGroup& group = cs.groups[g];
    group.level_mask = (1 << (cs.max_level - group.level)) - 1;
    const int chords = 1 << (group.level + 1);
    const double theta = sweep / chords;
    for (ViewportRecord* v = group.first_view; v; v = v->next_work) {
      g_current_viewport = v;
      double run = 0.0, ratio = 1.0;
      pattern_run(cs.chord_count, theta, continue_run, &run, &ratio);
      runs[g] = run;  // the true length, which a carried run must cover
      if (!continue_run) begin_view_pattern(v, run, ratio);
      else v->curve_chord_length = 0.0;
    }
  }
  Vector3 rv;
  const Point3 p0 = first_vertex(&rv);
  const bool plain = plain_chords(continue_run);
  for (int g = 0; g < cs.group_count; ++g) cs.groups[g].last_vertex = p0;
  if (plain && plain_chords_by_view(cs)) {
    // The kept vertex memory, taken while the chords are drawn (a curve drawn from an output
    // hook meanwhile gets its own).
    std::vector<Point3> vertices;
    vertices.swap(g_curve_vertices);
    vertices.clear();
    vertices.push_back(p0);
    for (int k = 1; k <= cs.chord_count; ++k) {
      transform_point(rv, rv, cs.step_matrix, 0);
      vertices.push_back({cs.centre.x + rv.x, cs.centre.y + rv.y, cs.centre.z + rv.z});
    }
    for (int g = 0; g < cs.group_count; ++g) {
      draw_plain_chords_by_view(cs.groups[g], vertices, static_cast<size_t>(cs.groups[g].level_mask) + 1);
      cs.groups[g].last_vertex = vertices.back();
    }
    vertices.swap(g_curve_vertices);
    return;
  }
  for (int k = 1; k <= cs.chord_count && !g_drag_preview; ++k) {
    transform_point(rv, rv, cs.step_matrix, 0);
    const Point3 p = {cs.centre.x + rv.x, cs.centre.y + rv.y, cs.centre.z + rv.z};
    for (int g = 0; g < cs.group_count; ++g) {
      CurveViewGroup& group = cs.groups[g];
      if (k & group.level_mask) continue;
      if (plain) {
        plain_chord(group.first_view, group.last_vertex, p);
        group.last_vertex = p;
        continue;
      }
      ViewportRecord* head = g_viewport_work_list;
      for (ViewportRecord* v = group.first_view; v;) {
        ViewportRecord* next = v->next_work;
        chord_in_view(v, group.last_vertex, p, continue_run);
        v = next;
      }
      g_viewport_work_list = head;
      group.last_vertex = p;
    }
  }
  for (int g = 0; g < cs.group_count; ++g)
    for (ViewportRecord* v = cs.groups[g].first_view; v; v = v->next_work)
      finish_run_in_view(v, cs.groups[g].last_vertex, continue_run, runs[g]);
}

void draw_curve_chords(int continue_run) {
  if (work_list_length() > 1 && g_forced_chord_count == 0) draw_curve_in_view_groups(continue_run);
  else draw_curve_single_view(continue_run);
}

void draw_curve_range(double a, double b, bool circle, int continue_run) {
  CurveState& cs = g_curve_state;
  const bool cw = cs.clockwise != 0;
  if (!cw) {
    while (b <= a) b += kTwoPi;
    while (b > a + kTwoPi) b -= kTwoPi;
  } else {
    while (b >= a) b -= kTwoPi;
    while (b < a - kTwoPi) b += kTwoPi;
  }
  const double r = g_entity_radius;
  if (circle) {
    cs.start_offset = r * a;
  } else {
    double offset = cw ? g_entity_start_angle - a : a - g_entity_start_angle;
    if (offset < 0.0) offset += kTwoPi;
    cs.start_offset = r * offset;
  }
  cs.start_vector = {r * std::cos(a), r * std::sin(a), 0.0};
  cs.step_angle = std::fabs(b - a);
  cs.range_start = circle ? 0.0 : a;
  cs.range_end = circle ? kTwoPi : b;
  draw_curve_chords(continue_run);
}

// The visible angular range in a single plan view: 0 nothing visible, 1 no restriction, 2 the
// range from *from to *to (counter-clockwise, or clockwise for clockwise segments).
int visible_range(double* from, double* to) {
  const ViewportRecord* v = g_viewport_work_list;
  const double r = g_wide_arc_mode ? g_curve_state.inner_radius : g_entity_radius;
  const double left = v->screen_window[0], right = v->screen_window[1];
  const double lower = v->screen_window[2], upper = v->screen_window[3];
  const double corners[4][2] = {{left, lower}, {right, lower}, {right, upper}, {left, upper}};
  double angle[4];
  int inside = 0;
  const Point3 c = g_entity_centre;
  for (int i = 0; i < 4; ++i) {
    Point3 p = {corners[i][0], corners[i][1], g_entity_elevation};
    if (g_draw_transform.flags & kMatrixElementBits) draw_to_local_point(p, p);
    const double dx = p.x - c.x, dy = p.y - c.y;
    if (dx * dx + dy * dy < r * r) ++inside;
    angle[i] = std::atan2(dy, dx);
  }
  if (inside == 4) return 0;
  const Point3 dc = g_curve_state.centre;
  const int column = dc.x < left ? 0 : (dc.x > right ? 2 : 1);
  const int row = dc.y < lower ? 0 : (dc.y > upper ? 2 : 1);
  if (column == 1 && row == 1) return 1;
  // Corners: 0 left-bottom, 1 right-bottom, 2 right-top, 3 left-top.
  static const int kFrom[3][3] = {{1, 1, 2}, {0, -1, 2}, {0, 3, 3}};
  static const int kTo[3][3] = {{3, 0, 0}, {3, -1, 1}, {2, 2, 1}};
  int f = kFrom[row][column], t = kTo[row][column];
  double det = 0.0;
  matrix_classify(g_draw_transform, &det);
  if (det < 0.0 && (g_draw_transform.flags & kMatrixLinearBits)) std::swap(f, t);
  *from = angle[f];
  *to = angle[t];
  if (g_curve_state.clockwise) std::swap(*from, *to);
  return 2;
}

double within_turn(double angle) {
  angle = std::fmod(angle, kTwoPi);
  if (angle < 0.0) angle += kTwoPi;
  return angle;
}

// Carlson's symmetric integrals by the duplication theorem, iterated until the arguments agree
// to about 1e-9 (the leading term is then exact to double precision).
double carlson_rf(double x, double y, double z) {
  for (int i = 0; i < 60; ++i) {
    const double mu = (x + y + z) / 3.0;
    const double spread = std::fmax(std::fabs(mu - x), std::fmax(std::fabs(mu - y), std::fabs(mu - z)));
    if (spread <= 1e-9 * mu) break;
    const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const double lambda = sx * sy + sy * sz + sz * sx;
    x = (x + lambda) / 4.0;
    y = (y + lambda) / 4.0;
    z = (z + lambda) / 4.0;
  }
  const double mu = (x + y + z) / 3.0;
  const double X = 1.0 - x / mu, Y = 1.0 - y / mu, Z = 1.0 - z / mu;
  const double e2 = X * Y - Z * Z, e3 = X * Y * Z;
  return (1.0 - e2 / 10.0 + e3 / 14.0) / std::sqrt(mu);
}

double carlson_rd(double x, double y, double z) {
  double sum = 0.0, factor = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double mu = (x + y + 3.0 * z) / 5.0;
    const double spread = std::fmax(std::fabs(mu - x), std::fmax(std::fabs(mu - y), std::fabs(mu - z)));
    if (spread <= 1e-9 * mu) break;
    const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const double lambda = sx * sy + sy * sz + sz * sx;
    sum += factor / (sz * (z + lambda));
    factor /= 4.0;
    x = (x + lambda) / 4.0;
    y = (y + lambda) / 4.0;
    z = (z + lambda) / 4.0;
  }
  const double mu = (x + y + 3.0 * z) / 5.0;
  return 3.0 * sum + factor / (mu * std::sqrt(mu));
}

}  // namespace

double complete_elliptic_integral(double kc, double p, double a, double b) {
  if (kc == 0.0) {
    const char* text = lookup_message(405, 1);
    fatal_error("%s", text ? text : "elliptic integral of a degenerate ellipse");
  }
  const double kc2 = kc * kc;
  if (p == 1.0) {
    // (a cos^2 + b sin^2) / Delta = a / Delta + (b - a) sin^2 / Delta.
    const double k = carlson_rf(0.0, kc2, 1.0);
    const double d = carlson_rd(0.0, kc2, 1.0) / 3.0;
    return a * k + (b - a) * d;
  }
  // Other values of p: Gauss-Legendre quadrature of the defining integral.
  static const double kNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
  static const double kWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  const int panels = 64;
  const double h = kHalfPi / panels;
  double total = 0.0;
  for (int i = 0; i < panels; ++i) {
    const double mid = (i + 0.5) * h;
    for (int j = 0; j < 4; ++j) {
      for (int sign = -1; sign <= 1; sign += 2) {
        const double t = mid + sign * kNodes[j] * h / 2.0;
        const double c2 = std::cos(t) * std::cos(t), s2 = 1.0 - c2;
        total += kWeights[j] * h / 2.0 * (a * c2 + b * s2) / ((c2 + p * s2) * std::sqrt(c2 + kc2 * s2));
      }
    }
  }
  return total;
}

double incomplete_elliptic_integral(double x, double kc, double a, double b) {
  if (x == 0.0 || kc == 0.0) return 0.0;
  // With t = tan(phi): a times the integral of cos^2 / Delta plus b times that of sin^2 / Delta
  // over 0..phi, Delta = sqrt(cos^2 + kc^2 sin^2).
  const double phi = std::atan(x);
  const double s = std::sin(phi), c = std::cos(phi);
  const double delta2 = c * c + kc * kc * s * s;
  const double f = s * carlson_rf(c * c, delta2, 1.0);
  const double sin2 = s * s * s * carlson_rd(c * c, delta2, 1.0) / 3.0;
  return a * (f - sin2) + b * sin2;
}

double ellipse_arc_length(double A, double B, double phi1, double phi2) {
  if (!(A > 0.0) || B < 0.0) return 0.0;
  const double kc = B / A;
  double start = within_turn(phi1);
  double end = phi2;
  while (end < start) end += kTwoPi;
  while (end > start + kTwoPi) end -= kTwoPi;
  if (end == start) return 0.0;
  if (kc == 0.0) {
    // A flat ellipse: the segment traced back and forth along its major axis.
    auto flat = [A](double t) {
      const double q = std::floor(t / (kTwoPi / 2.0));
      const double half = q * 2.0 * A;
      const double x = std::cos(t);
      return half + (static_cast<long long>(q) % 2 == 0 ? A - A * x : A + A * x);
    };
    return flat(end) - flat(start);
  }
  const double kc2 = kc * kc;
  const double quarter = complete_elliptic_integral(kc, 1.0, 1.0, kc2);
  // Length from t = 0 to t along (cos t, kc sin t), by whole quarters and a partial one
  // measured from the nearer quarter boundary.
  auto length_to = [&](double t) {
    const double q = std::floor(t / kHalfPi);
    const double rest = t - q * kHalfPi;
    double part;
    const bool odd = static_cast<long long>(q) % 2 != 0;
    // E(x): the integral of sqrt(cos^2 + kc^2 sin^2) over 0..x.
    auto e_of = [&](double x) { return incomplete_elliptic_integral(std::tan(x), kc, 1.0, kc2); };
    if (rest <= 0.0) part = 0.0;
    else if (odd) part = e_of(rest);
    else part = quarter - e_of(kHalfPi - rest);  // sqrt(sin^2 + kc^2 cos^2) seen from the quarter's end
    return q * quarter + part;
  };
  return A * (length_to(end) - length_to(start));
}

double transformed_arc_length(double r, double a, double b) {
  const double sweep = sweep_of(a, b, false);
  const ViewportRecord* v = g_current_viewport;
  if (!has_linear(g_draw_transform) && (!v || !has_linear(v->world_to_display))) return r * sweep;
  double L[2][2];
  combined_map(L);
  // Principal axes of the image: the columns' Gram matrix.
  const double c00 = L[0][0] * L[0][0] + L[1][0] * L[1][0];
  const double c11 = L[0][1] * L[0][1] + L[1][1] * L[1][1];
  const double c01 = L[0][0] * L[0][1] + L[1][0] * L[1][1];
  const double psi = 0.5 * std::atan2(2.0 * c01, c00 - c11);
  const double g = std::sqrt((c00 - c11) * (c00 - c11) + 4.0 * c01 * c01);
  const double s1 = std::sqrt(std::fmax((c00 + c11 + g) / 2.0, 0.0));
  const double s2 = std::sqrt(std::fmax((c00 + c11 - g) / 2.0, 0.0));
  const double major = r * s1, minor = r * s2;
  if (!(minor > kDegenerateAxis * major)) return -1.0;
  return ellipse_arc_length(major, minor, a - psi, a - psi + sweep);
}

double combined_view_stretch() {
  const ViewportRecord* v = g_current_viewport;
  if (!has_linear(g_draw_transform) && (!v || !has_linear(v->world_to_display))) return 1.0;
  double L[2][2];
  combined_map(L);
  const double a = L[0][0] * L[0][0] + L[0][1] * L[0][1];
  const double b = L[1][0] * L[1][0] + L[1][1] * L[1][1];
  const double h = L[0][0] * L[1][0] + L[0][1] * L[1][1];
  const double d = std::fabs(L[0][0] * L[1][1] - L[0][1] * L[1][0]);
  const double scale = std::fmax(a + b, 1e-300);
  if (std::fabs(h) < kConformityTolerance * scale && std::fabs(a - b) < kConformityTolerance * scale)
    return std::sqrt(d);
  const double g = std::sqrt((a - b) * (a - b) + 4.0 * h * h);
  const double l1 = (a + b + g) / 2.0;
  const double l2 = std::fabs(a + b - g) / 2.0;
  if (kFlatRatio * l2 < l1) return 1.0;
  double q = l1 / l2;
  if (q < 1.0) q = 1.0 / q;
  return std::sqrt(d * q);
}

double curve_resolution() {
  const ViewportRecord* v = g_current_viewport;
  if (!v) return 8.0;
  double s = combined_view_stretch();
  const double r = g_entity_radius;
  if (v->view_mode & 1) {
    TR_ASSERT(v->display_to_world_valid & 1);
    Vector3 eye = {0.0, 0.0, 1.0};
    transform_point(eye, eye, v->display_to_world, 0);
    if (g_draw_transform.flags & kMatrixElementBits) {
      TransformMatrix inverse;
      matrix_invert_general(inverse, g_draw_transform);
      matrix_flags(inverse);
      transform_point(eye, eye, inverse, 0);
    }
    eye.z = 0.0;
    if (vec_normalize(eye, eye) != 0) eye = {0.0, 0.0, 0.0};
    Vector3 offset = {eye.x * r, eye.y * r, 0.0};
    transform_point(offset, offset, g_draw_transform, 0);
    const double eye_distance = vec_length(v->view_direction);
    auto depth_of = [&](double sign) {
      Point3 q = {g_curve_state.centre.x + sign * offset.x, g_curve_state.centre.y + sign * offset.y,
                  g_curve_state.centre.z + sign * offset.z};
      if (g_entity_display.thickness_on) {
        const Vector3 t = g_entity_display.thickness_vector;
        q = {q.x + t.x / 2.0, q.y + t.y / 2.0, q.z + t.z / 2.0};
      }
      transform_point(q, q, v->world_to_display, 1);
      return q.z;
    };
    double z = depth_of(1.0);
    if (z > kCurveEyeFactor * eye_distance) {
      z = depth_of(-1.0);
      if (z > kCurveEyeFactor * eye_distance) return 1.0;
    }
    const double factor = g_entity_display_services.perspective_factor
                              ? g_entity_display_services.perspective_factor(z)
                              : perspective_factor(z);
    s *= factor;
  }
  double value = std::sqrt(std::fmax(v->curve_resolution[0] * r * s, 0.0)) * kCurveResolutionFactor;
  if (value < 2.0) {
    value *= v->curve_resolution[1];
    if (value > 8.0) value = 8.0;
  }
  return value;
}

CurveStateSave* save_curve_state() {
  CurveStateSave* save = new (std::nothrow) CurveStateSave;
  if (save) save->state = g_curve_state;
  return save;
}

void restore_curve_state(CurveStateSave* save) {
  if (!save) return;
  const std::int16_t clockwise = g_curve_state.clockwise;
  const double chord_estimate = g_curve_state.chord_estimate;
  g_curve_state = save->state;
  // The per-view groups and these two are working values of the curve being drawn now.
  g_curve_state.clockwise = clockwise;
  g_curve_state.chord_estimate = chord_estimate;
  delete save;
}

void draw_curve_with_linetype(int patterned, int continue_run) {
  const SavedViewLists lists = save_view_lists();
  const std::int16_t saved_tracking = g_extents_tracking;
  CurveState& cs = g_curve_state;
  const bool circle = is_circle();
  auto finish = [&]() {
    g_extents_tracking = saved_tracking;
    restore_view_lists(lists);
  };
  if (!g_viewport_work_list || !cull_curve_views(circle)) {
    finish();
    return;
  }
  Point3 centre = {g_entity_centre.x, g_entity_centre.y, g_entity_elevation};
  transform_point(centre, centre, g_draw_transform, 1);
  cs.centre = centre;
  double det = 0.0;
  matrix_classify(g_draw_transform, &det);

  double from = 0.0, to = 0.0;
  int range = 1;
  const ViewportRecord* head = g_viewport_work_list;
  // Only the part that can reach the view's window is drawn, when the lines go to the display
  // output that clips them there anyway; another line output (extents collection) sees it all.
  if (!g_extents_tracking && g_line_output_hook == display_line_output && head && !head->next_work &&
      head->view_kind == 0 && !(g_draw_transform.flags & kMatrixOutOfPlaneBits) && g_forced_chord_count == 0) {
    range = visible_range(&from, &to);
    if (range == 0) {
      finish();
      return;
    }
  }
  cs.linetype = patterned ? effective_display_linetype() : 0;
  const double r = g_entity_radius;
  // A whole circle of hidden-line output goes to the device as one outline as well, so that it
  // hides what lies behind it: its top seen from above, its bottom from below (in perspective or
  // with clipping planes both). The vector plot file takes every circle as its outline.
  const bool outline = circle && head && !head->next_work && cs.linetype == 0 &&
                       (head->view_kind == 2 || (head->view_kind == 3 && !(head->view_mode & 7)));
  if (outline) {
    Vector3 t = g_entity_display.thickness_on ? g_entity_display.thickness_vector : Vector3{0.0, 0.0, 1.0};
    if (!g_entity_display.thickness_on) transform_point(t, t, g_draw_transform, 0);
    transform_point(t, t, head->world_to_display, 0);
    // The sides of a circle with thickness are faces whose corners run along the circle
    // (counter-clockwise in its own plane) and then along the thickness: their normal points
    // outward or inward, as the display sees the circle's radius and way round at its start.
    int cull_sense = 1;
    if (g_entity_display.thickness_on) {
      Vector3 radial{1.0, 0.0, 0.0}, along{0.0, 1.0, 0.0};
      for (Vector3* v : {&radial, &along}) {
        transform_point(*v, *v, g_draw_transform, 0);
        transform_point(*v, *v, head->world_to_display, 0);
      }
      Vector3 normal;
      vec_cross(normal, along, t);
      cull_sense = vec_dot(normal, radial) >= 0.0 ? 1 : 0;
    }
    device_outline_begin(t.z, g_entity_display.thickness_on ? 0 : 1, cull_sense);
  }
  if (circle) {
    cs.curve_length = kTwoPi * r;
    if (range == 1) {
      cs.step_angle = kTwoPi;
      cs.start_vector = {r, 0.0, 0.0};
      cs.start_offset = 0.0;
      cs.range_start = 0.0;
      cs.range_end = kTwoPi;
      g_entity_start_angle = 0.0;
      g_entity_end_angle = kTwoPi;
      draw_curve_chords(continue_run);
    } else {
      draw_curve_range(from, to, true, continue_run);
    }
    if (outline) device_outline_end();
    finish();
    return;
  }
  const bool cw = cs.clockwise != 0;
  const double start = g_entity_start_angle, end = g_entity_end_angle;
  const double sweep = sweep_of(start, end, cw);
  cs.curve_length = r * sweep;
  if (range == 1) {
    draw_curve_range(start, end, false, continue_run);
    finish();
    return;
  }
  // Angles measured from the arc start in the arc's direction, within one turn.
  auto measure = [&](double angle) { return within_turn(cw ? start - angle : angle - start); };
  const double e = sweep >= kTwoPi ? kTwoPi : measure(end) == 0.0 ? kTwoPi : measure(end);
  const double q = measure(from), p = measure(to);
  auto at = [&](double offset) { return cw ? start - offset : start + offset; };
  if (e < q && e < p && q >= p) {
    draw_curve_range(start, end, false, continue_run);
  } else if (e < q && e >= p && q >= p) {
    draw_curve_range(start, at(p), false, continue_run);
  } else if (e >= q && e >= p && q < p) {
    draw_curve_range(at(q), at(p), false, continue_run);
  } else if (e >= q && e >= p && q >= p) {
    draw_curve_range(start, at(p), false, continue_run);
    draw_curve_range(at(q), end, false, continue_run);
  } else if (e >= q && e < p && q < p) {
    draw_curve_range(at(q), end, false, continue_run);
  }
  finish();
}

void draw_bulge_arc_segment(int patterned, double x1, double y1, double x2, double y2, double bulge,
                            double start_width, double end_width, int continue_run) {
  CurveState& cs = g_curve_state;
  const double mx = (x1 + x2) / 2.0, my = (y1 + y2) / 2.0;
  const double cx = x2 - x1, cy = y2 - y1;
  const double chord = std::hypot(cx, cy);
  if (!(chord > 0.0) || bulge == 0.0) return;
  // Centre on the chord's left normal; the distance follows from the bulge.
  const double k = (1.0 / bulge - bulge) / 4.0;
  const Point3 centre = {mx - cy * k, my + cx * k, g_entity_elevation};
  double r = std::hypot(x1 - centre.x, y1 - centre.y);
  double a = std::atan2(y1 - centre.y, x1 - centre.x);
  double b = std::atan2(y2 - centre.y, x2 - centre.x);
  double ws = start_width, we = end_width;
  if (bulge < 0.0) {
    if (continue_run) {
      cs.clockwise = 1;
    } else {
      std::swap(a, b);
      std::swap(ws, we);
    }
  }
  ws = std::fmin(std::fmax(ws, 0.0), 2.0 * r);
  we = std::fmin(std::fmax(we, 0.0), 2.0 * r);
  begin_wide_segment(0.0, 0.0, ws, we, r + ws / 2.0);
  const double wide = std::fmax(ws, we);
  if (wide > 0.0) {
    cs.inner_radius = r - wide / 2.0;
    if (cs.inner_radius < kRadiusTolerance) cs.inner_radius = 0.0;
    r += wide / 2.0;
    g_wide_arc_mode = std::fabs(ws - we) < kWidthTolerance ? 1 : 3;
  } else {
    cs.inner_radius = 0.0;
  }
  g_entity_centre = centre;
  g_entity_radius = r;
  g_entity_start_angle = a;
  g_entity_end_angle = b;
  const std::int16_t type = g_current_entity.type;
  g_current_entity.type = kCoreArc;
  draw_curve_with_linetype(patterned, continue_run);
  g_current_entity.type = type;
  g_wide_arc_mode = 0;
  cs.clockwise = 0;
  begin_wide_segment(0.0, 0.0, 0.0, 0.0, 0.0);
}

void reset_curve_output_state() {
  g_curve_state = CurveState{};
  g_wide_arc_mode = 0;
  g_curve_vertices = {};
}
TR_REGISTER_STATE_RESET(reset_curve_output_state, kResetRankProgram)

}  // namespace tracery
