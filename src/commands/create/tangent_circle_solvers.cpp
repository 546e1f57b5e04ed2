/*
 * Finds circles that touch picked lines and circles, pass through picked points or have their
 * centre on a picked line, working in x and y only. The picks and their counts are read from
 * g_circle_work, and the load functions turn one pick at a time into its work line or work circle
 * while keeping track of a common height in z. A system of one quadric and two planes, or the
 * bisectors when there are only lines, yields candidate circles. Where several remain, the one
 * whose contact points lie nearest the pick points is taken. The three-pick solver leaves its
 * result in g_circle_work, while the two-pick and fixed-radius solvers write g_entity_centre and
 * g_entity_radius.
 */
#include "commands/create/tangent_circle_solvers.h"

#include <cmath>
#include <utility>

#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

CircleWork g_circle_work;

namespace {

constexpr int kCircleGroup = 12;
constexpr int kTwoLinesId = 13;
// Up to three sides give 8 sign combinations of at most 2 solutions, hence the arrays of 16.
// Turning every side sign and the sign of r leaves the equations unchanged, so solutions come in
// pairs with r and -r, and at most half of the 16 have r > 0.
constexpr int kMaxKept = 8;  // real solutions with r > 0 of one system

double current_elevation() { return g_current_coordsys ? g_current_coordsys->elevation : 0.0; }

// A pick that is not a line is taken as a circle throughout.
int is_line_pick(const CirclePick& pick) { return pick.snap.deferred_type == kCoreLine; }

// For a circle pick geometry_b carries no point but the radius and the two angles in x, y and z;
// for a line pick it is the second end point.
PickedCircle circle_of_pick(const CirclePick& pick) {
  PickedCircle c;
  c.centre = pick.snap.geometry_a;
  c.radius = pick.snap.geometry_b.x;
  c.start_angle = pick.snap.geometry_b.y;
  c.end_angle = pick.snap.geometry_b.z;
  return c;
}

// ---- Choosing among candidates ----------------------------------------------------------------

struct ChoiceContext {
  const Point3* centres;
  const double* radii;
  const CirclePick* const* scored;
  // The record and the contact point live here because choice_term returns pointers to them. Each
  // call overwrites both, so they hold one candidate and term at a time.
  NearestTermRecord record;
  Point3 contact;
};

// The contact point of candidate circle (c, r) with a picked object.
Point3 contact_with(const Point3& c, double r, const CirclePick& pick) {
  Point3 out = c;
  if (is_line_pick(pick)) {
    perpendicular_foot_on_line(c, pick.snap.geometry_a, pick.snap.geometry_b, out);
    return out;
  }
  // Going from the larger circle outwards is right for inner tangency too. With a candidate of
  // radius 5 at (0,0) and a picked circle of radius 3 at (2,0) it gives (5,0), where they touch;
  // starting from the smaller one would give (-1,0).
  const PickedCircle o = circle_of_pick(pick);
  // The point of the larger circle (the candidate's when equal) towards the other's centre.
  if (r >= o.radius) polar_point(c, angle_of(c, o.centre), r, out);
  else polar_point(o.centre, angle_of(o.centre, c), o.radius, out);
  return out;
}

// Called by nearest_by_callback for a candidate and a scored pick: returns the contact point of
// the two and hands over the pick point through the record.
const Point3* choice_term(int candidate, int term, const NearestTermRecord** record, void* context) {
  auto* ctx = static_cast<ChoiceContext*>(context);
  const CirclePick& pick = *ctx->scored[term];
  ctx->contact = contact_with(ctx->centres[candidate], ctx->radii[candidate], pick);
  ctx->record.point = pick.snap.pick_point;
  *record = &ctx->record;
  return &ctx->contact;
}

// ---- Slots of the system and bisector solvers -------------------------------------------------

struct CircleSlot {
  bool used = false;
  PickedCircle circle;
};
struct LineSlot {
  bool used = false;
  bool tangent = true;  // false: the centre lies on the line
  // Holds a x + b y + c = 0, where (a, b) need not have length 1.
  ImplicitLine line{};
  Point3 p1{}, p2{};
};
struct Slots {
  CircleSlot circles[3];
  LineSlot lines[3];
};

// A point is a circle of radius 0, so tangency to it means passing through it. It does not go
// through load_picked_circle and therefore has no influence on the height in z.
void put_point(Slots& s, int slot, const CirclePick& pick) {
  s.circles[slot].used = true;
  s.circles[slot].circle = PickedCircle{pick.point, 0.0, 0.0, 0.0};
}
// The circle is copied out of the work area at once, because the next load overwrites it.
void put_circle(Slots& s, int slot, const CirclePick& pick) {
  load_picked_circle(pick);
  s.circles[slot].used = true;
  s.circles[slot].circle = g_circle_work.work_circle;
}
void put_line(Slots& s, int slot, const CirclePick& pick, bool tangent) {
  load_picked_line(pick);
  LineSlot& l = s.lines[slot];
  l.used = true;
  l.tangent = tangent;
  l.p1 = g_circle_work.work_line[0];
  l.p2 = g_circle_work.work_line[1];
  line_through_points(l.p1, l.p2, l.line);
}

// Sets only x and y of the centre; the height is kept apart in g_circle_work.z by the load
// functions.
int finish_choice(int count, const Point3* centres, const double* radii, int scored_count,
                  const CirclePick* const* scored) {
  const int best = choose_nearest_candidate(count, centres, radii, scored_count, scored);
  if (best < 0) return kCircleNone;
  g_circle_work.centre.x = centres[best].x;
  g_circle_work.centre.y = centres[best].y;
  g_circle_work.radius = radii[best];
  return kCircleSolved;
}

// Translates the problem so that the smallest circle slot lies at the origin, solves every
// combination of tangency sides and chooses among the circles found.
int system_solver(Slots s, int scored_count, const CirclePick* const* scored) {
  // At least one circle slot must be in use, a point counting as one. Moving the origin to its
  // centre keeps the squared coordinates below small, so they do not swamp the differences that
  // matter.
  int origin_slot = -1;
  for (int i = 0; i < 3; ++i)
    if (s.circles[i].used && (origin_slot < 0 || s.circles[i].circle.radius < s.circles[origin_slot].circle.radius))
      origin_slot = i;
  if (origin_slot < 0) {
    TR_ASSERT(origin_slot >= 0);
    return kCircleNone;
  }
  const Point3 origin = s.circles[origin_slot].circle.centre;
  for (CircleSlot& c : s.circles)
    if (c.used) {
      c.circle.centre.x -= origin.x;
      c.circle.centre.y -= origin.y;
    }
  // Putting x + origin.x for x changes only the constant: the line x - 10 = 0 seen from origin
  // (4,0) becomes x - 6 = 0.
  for (LineSlot& l : s.lines)
    if (l.used) l.line.c += l.line.a * origin.x + l.line.b * origin.y;

  // The unknowns of the sides: tangent lines and circles of non-zero radius.
  struct Side {
    bool line;
    int slot;
  } sides[6];
  int side_count = 0;
  for (int i = 0; i < 3; ++i)
    if (s.lines[i].used && s.lines[i].tangent) sides[side_count++] = {true, i};
  // Points and centre lines have no second side; giving them one would only find the same circles
  // twice.
  for (int i = 0; i < 3; ++i)
    if (s.circles[i].used && s.circles[i].circle.radius != 0.0) sides[side_count++] = {false, i};

  Point3 centres[16];
  double radii[16];
  int kept = 0;
  // Two sides run through (-1,-1), (-1,+1), (+1,-1), (+1,+1).
  for (int combination = 0; combination < (1 << side_count); ++combination) {
    double line_sign[3] = {0.0, 0.0, 0.0}, circle_sign[3] = {-1.0, -1.0, -1.0};
    for (int k = 0; k < side_count; ++k) {
      // The first side varies slowest: each side is -1, then +1.
      const double sign = (combination >> (side_count - 1 - k)) & 1 ? 1.0 : -1.0;
      if (sides[k].line) line_sign[sides[k].slot] = sign;
      else circle_sign[sides[k].slot] = sign;
    }
    // The quadric stands for x² + y² - r² + q0 x + q1 y + q2 r + q3 = 0, and each row for a x + b
    // y + c r + d = 0.
    double quadric[4] = {};
    double rows[2][4] = {};
    int row_count = 0;
    auto add_row = [&](double a, double b, double c, double d) {
      if (row_count < 2) {
        rows[row_count][0] = a;
        rows[row_count][1] = b;
        rows[row_count][2] = c;
        rows[row_count][3] = d;
      }
      // Counts rows beyond the second without storing them, so the check below notices a surplus.
      ++row_count;
    };
    for (int i = 0; i < 3; ++i) {
      if (!s.lines[i].used) continue;
      const ImplicitLine& l = s.lines[i].line;
      // Tangency asks that the centre be at distance r, so a x + b y + c = ±n r, with n making up
      // for a normal not of length 1. A coefficient of 0 for r puts the centre on the line itself.
      const double n = std::sqrt(l.a * l.a + l.b * l.b);
      add_row(l.a, l.b, s.lines[i].tangent ? line_sign[i] * n : 0.0, l.c);
    }
    int previous = -1;
    for (int i = 0; i < 3; ++i) {
      if (!s.circles[i].used) continue;
      const PickedCircle& c = s.circles[i].circle;
      const double xi = c.centre.x, yi = c.centre.y, ri = c.radius, si = circle_sign[i];
      // The first circle gives (x - xi)² + (y - yi)² = (r + si ri)² multiplied out. With si = +1
      // the circles touch from outside, with -1 one lies within the other.
      if (previous < 0) {
        quadric[0] = -2.0 * xi;
        quadric[1] = -2.0 * yi;
        quadric[2] = -2.0 * si * ri;
        quadric[3] = xi * xi + yi * yi - ri * ri;
      } else {
        // Subtracting this circle's equation from the previous one's cancels x², y² and r², which
        // leaves a plane.
        const PickedCircle& p = s.circles[previous].circle;
        const double xj = p.centre.x, yj = p.centre.y, rj = p.radius, sj = circle_sign[previous];
        add_row(2.0 * (xi - xj), 2.0 * (yi - yj), 2.0 * (si * ri - sj * rj),
                xj * xj + yj * yj - rj * rj - xi * xi - yi * yi + ri * ri);
      }
      previous = i;
    }
    // Three used slots with at least one circle among them give exactly two rows: one for each
    // line and one for each circle after the first.
    if (row_count != 2) {
      TR_ASSERT(row_count == 2);
      return kCircleNone;
    }
    double solutions[2][3];
    const int found = solve_quadric_with_two_planes(quadric, rows, solutions);
    for (int k = 0; k < found; ++k) {
      // Nothing is lost with a negative radius, since the combination with all signs turned finds
      // the same circle with a positive one. The negated test also drops a radius that is not a
      // number.
      if (!(solutions[k][2] > kCircleAbsoluteTolerance)) continue;  // no circle of radius 0 or below
      if (kept >= 16) break;
      centres[kept] = {solutions[k][0] + origin.x, solutions[k][1] + origin.y, 0.0};
      radii[kept] = solutions[k][2];
      ++kept;
    }
  }
  TR_ASSERT(kept <= kMaxKept);
  if (kept == 0) return kCircleNone;
  return finish_choice(kept, centres, radii, scored_count, scored);
}

// A line with normal (a, b) runs along (-b, a), hence the order of the arguments.
double line_direction_angle(const ImplicitLine& l) { return normalize_angle(std::atan2(l.a, -l.b)); }

// The inverse of line_direction_angle, with a normal of length 1: angle 0 gives a = 0, b = -1, c =
// p.y, the horizontal line through p.
ImplicitLine line_through_point_at_angle(const Point3& p, double angle) {
  const double a = std::sin(angle), b = -std::cos(angle);
  return ImplicitLine{a, b, -(a * p.x + b * p.y)};
}

// The two bisectors of two lines; 0 when they are parallel.
int bisectors(const ImplicitLine& l0, const ImplicitLine& l1, ImplicitLine out[2]) {
  Point3 vertex{};
  if (!intersect_implicit_lines(l0, l1, vertex)) return 0;
  // Directions of 0 and 90 degrees give bisectors at 45 and 135. Reversing one line shifts the
  // half sum by 90 degrees, which only swaps the two bisectors.
  const double half = (line_direction_angle(l0) + line_direction_angle(l1)) / 2.0;
  out[0] = line_through_point_at_angle(vertex, half);
  out[1] = line_through_point_at_angle(vertex, half + kPi / 2.0);
  return 1;
}

// Two tangent lines (slots 0, 1) and the line the centre lies on (slot 2).
int bisector_solver_with_centre_line(const Slots& s, const CirclePick* const* scored) {
  // A centre equally far from both tangent lines lies on one of their bisectors, so crossing these
  // with the centre line gives at most two candidates.
  ImplicitLine b[2];
  if (!bisectors(s.lines[0].line, s.lines[1].line, b)) return kCircleNone;
  Point3 centres[2];
  int ok[2];
  for (int i = 0; i < 2; ++i) ok[i] = intersect_implicit_lines(b[i], s.lines[2].line, centres[i]);
  int chosen;
  if (!ok[0] && !ok[1]) return kCircleNone;
  // A single crossing needs no scoring; the pick points decide only between two.
  if (!ok[0]) chosen = 1;
  else if (!ok[1]) chosen = 0;
  else {
    const double radii[2] = {distance_to_implicit_line(centres[0], s.lines[0].line),
                             distance_to_implicit_line(centres[1], s.lines[0].line)};
    chosen = choose_nearest_candidate(2, centres, radii, 2, scored);
    if (chosen < 0) return kCircleNone;
  }
  g_circle_work.centre.x = centres[chosen].x;
  g_circle_work.centre.y = centres[chosen].y;
  g_circle_work.radius = distance_to_implicit_line(centres[chosen], s.lines[0].line);
  // The radius is 0 when the centre line goes through the point where the tangent lines meet, and
  // that is no circle.
  return g_circle_work.radius > 0.0 ? kCircleSolved : kCircleNone;
}

// Three tangent lines: the inscribed and the escribed circles of their triangle.
int bisector_solver_three_lines(const Slots& s, const CirclePick* const* scored) {
  static constexpr int kPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  ImplicitLine b[2][2];
  int found = 0;
  // Two pairs that cross are enough, so one parallel pair is passed over and the second failure
  // ends the search.
  for (int tried = 0; tried < 3 && found < 2; ++tried) {
    if (bisectors(s.lines[kPairs[tried][0]].line, s.lines[kPairs[tried][1]].line, b[found])) ++found;
    else if (found < tried) return kCircleNone;  // two or more parallel pairs
  }
  if (found < 2) return kCircleNone;
  Point3 centres[4];
  double radii[4];
  int count = 0;
  // Up to four crossings: one inscribed and three escribed circles. With lines y = 0, y = 2 and x
  // = 0 two of the crossings are between parallel bisectors and are skipped, leaving the centres
  // (1,1) and (-1,1).
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      Point3 c{};
      if (!intersect_implicit_lines(b[0][i], b[1][j], c)) continue;
      centres[count] = c;
      radii[count] = distance_to_implicit_line(c, s.lines[0].line);
      ++count;
    }
  if (count == 0) return kCircleNone;
  return finish_choice(count, centres, radii, 3, scored);
}

// ---- Two-pick circle ----------------------------------------------------------------------------

int diameter_from(const Point3& p, const Point3& q) {
  // p and q are the ends of a diameter. Coinciding ends give no circle, and then the entity's
  // centre and radius stay untouched.
  const double radius = planar_distance(p, q) / 2.0;
  if (radius == 0.0) return kCircleNone;
  g_entity_centre.x = (p.x + q.x) / 2.0;
  g_entity_centre.y = (p.y + q.y) / 2.0;
  g_entity_radius = radius;
  return kCircleSolved;
}

// The point of the circle on the line from its centre through p that is nearer the pick point.
Point3 circle_end_towards(const PickedCircle& c, const Point3& p, const Point3& pick) {
  const double a = angle_of(c.centre, p);
  Point3 q1{}, q2{};
  polar_point(c.centre, a, c.radius, q1);
  polar_point(c.centre, a + kPi, c.radius, q2);
  // On a tie the end facing p is kept.
  return planar_distance_squared(q2, pick) < planar_distance_squared(q1, pick) ? q2 : q1;
}

}  // namespace

int choose_nearest_candidate(int count, const Point3* centres, const double* radii, int scored_count,
                             const CirclePick* const* scored) {
  if (count <= 0) return -1;
  // With nothing to score by, the last candidate is taken, so the order in which a solver stores
  // its candidates counts here.
  if (scored_count == 0) return count - 1;
  ChoiceContext ctx{centres, radii, scored, {}, {}};
  return nearest_by_callback(count, scored_count, choice_term, &ctx);
}

int solve_quadric_with_two_planes(const double quadric[4], const double rows[2][4], double solutions[2][3]) {
  // Reduces the two planes to the line they share, written with one free unknown t, then puts that
  // line into the quadric. Returns the number of solutions (x, y, r), 0 to 2, of either sign of r.
  double m[2][4];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = rows[i][j];
  int pivot[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    int pc = 0;
    for (int c = 1; c < 3; ++c)
      if (std::fabs(m[i][c]) > std::fabs(m[i][pc])) pc = c;
    // Rows may change places only before the first pivot; afterwards row 0 belongs to pivot[0].
    if (i == 0 && std::fabs(m[1][pc]) > std::fabs(m[0][pc])) std::swap(m[0], m[1]);
    if (m[i][0] == 0.0 && m[i][1] == 0.0 && m[i][2] == 0.0) return 0;  // rank below 2
    const double p = m[i][pc];
    for (double& v : m[i]) v /= p;
    const int o = 1 - i;
    const double f = m[o][pc];
    for (int j = 0; j < 4; ++j) m[o][j] -= f * m[i][j];
    // An exact 0 instead of a rounding remainder keeps this column from being chosen again, so the
    // two pivots always differ.
    m[o][pc] = 0.0;
    pivot[i] = pc;
  }
  // A pivot column now holds 1 in one row and 0 in the other, so it fails this test. The column
  // numbers add up to 3, so pivots 0 and 2 leave column 1.
  int free_column = -1;
  for (int c = 0; c < 3 && free_column < 0; ++c)
    if (std::fabs(m[0][c]) > kCircleRelativeTolerance && std::fabs(m[1][c]) > kCircleRelativeTolerance)
      free_column = c;
  if (free_column < 0) free_column = 3 - pivot[0] - pivot[1];
  // Each unknown as alpha t + beta of the free unknown t.
  double alpha[3], beta[3];
  alpha[free_column] = 1.0;
  beta[free_column] = 0.0;
  // A reduced row reads pivot unknown + m t + d = 0, hence both signs are turned.
  for (int i = 0; i < 2; ++i) {
    alpha[pivot[i]] = -m[i][free_column];
    beta[pivot[i]] = -m[i][3];
  }
  static constexpr double kSquareSign[3] = {1.0, 1.0, -1.0};
  // Collects a t² + b t + c = 0; the square of r enters with a minus sign.
  double a = 0.0, b = 0.0, c = quadric[3];
  for (int u = 0; u < 3; ++u) {
    a += kSquareSign[u] * alpha[u] * alpha[u];
    b += 2.0 * kSquareSign[u] * alpha[u] * beta[u] + quadric[u] * alpha[u];
    c += kSquareSign[u] * beta[u] * beta[u] + quadric[u] * beta[u];
  }
  double roots[2];
  int count = 0;
  // The squares can cancel, as with alpha = (1, 0, 1), where 1 + 0 - 1 = 0. The equation is then
  // linear with one root, and dividing by 2a would fail. With b near 0 as well, t is not
  // determined.
  if (std::fabs(a) < kCircleAbsoluteTolerance) {
    if (std::fabs(b) < kCircleAbsoluteTolerance) return 0;
    roots[count++] = -c / b;
  } else {
    const double d = b * b - 4.0 * a * c;
    if (d < 0.0) return 0;
    if (d == 0.0) roots[count++] = -b / (2.0 * a);
    else {
      const double root = std::sqrt(d);
      // The first root adds two terms of the same sign and so loses no digits; the other lies root
      // / a away. For a = 1, b = -3, c = 2 the root is 1, giving 2 and then 1.
      if (b >= 0.0) {
        roots[0] = (-b - root) / (2.0 * a);
        roots[1] = roots[0] + root / a;
      } else {
        roots[0] = (-b + root) / (2.0 * a);
        roots[1] = roots[0] - root / a;
      }
      count = 2;
    }
  }
  for (int k = 0; k < count; ++k)
    for (int u = 0; u < 3; ++u) solutions[k][u] = alpha[u] * roots[k] + beta[u];
  return count;
}

// z_state is 0 before the first load, 1 while all loaded heights agree with z, and 2 once they
// differ, when z is the current elevation for good. Heights 5, 5, 7 keep z = 5 for two loads and
// then switch. No solver here sets the state back to 0, so it must be cleared before a new set of
// picks.
void load_picked_line(const CirclePick& pick) {
  CircleWork& w = g_circle_work;
  const Point3& a = pick.snap.geometry_a;
  const Point3& b = pick.snap.geometry_b;
  if ((w.z_state < 2 && std::fabs(a.z - b.z) >= kCircleAbsoluteTolerance) ||
      (w.z_state == 1 && std::fabs(a.z - w.z) >= kCircleAbsoluteTolerance)) {
    w.z = current_elevation();
    w.z_state = 2;
  } else if (w.z_state == 0) {
    w.z = b.z;
    w.z_state = 1;
  }
  w.work_line[0] = a;
  w.work_line[1] = b;
}

void load_picked_circle(const CirclePick& pick) {
  CircleWork& w = g_circle_work;
  w.work_circle = circle_of_pick(pick);
  if (w.z_state == 0) {
    w.z = w.work_circle.centre.z;
    w.z_state = 1;
  } else if (w.z_state == 1 && std::fabs(w.z - w.work_circle.centre.z) >= kCircleAbsoluteTolerance) {
    w.z = current_elevation();
    w.z_state = 2;
  }
  // Unlike load_picked_line this also changes the current entity's type, so the circle loaded last
  // determines it.
  g_current_entity.type = pick.snap.deferred_type;
}

// Uses the same tolerance as load_picked_line, where a line that is not flat makes z fall back to
// the current elevation.
int line_pick_is_flat(const CirclePick& pick) {
  return std::fabs(pick.snap.geometry_a.z - pick.snap.geometry_b.z) < kCircleAbsoluteTolerance ? 1 : 0;
}

int solve_three_pick_circle() {
  CircleWork& w = g_circle_work;
  Slots s;
  const CirclePick* scored[3];
  if (w.perpendicular_line_count == 1) {
    // With the centre line given two picks remain, so 3 is a sufficient base: one circle and one
    // line give 1 * 3 + 1 = 4. The indices 5, 7 and 8 would need more than two picks.
    const int index = w.tangent_circle_count * 3 + w.tangent_line_count;
    const CirclePick& centre_line = w.perpendicular_lines[0];
    switch (index) {
      case 0:  // two points
        put_line(s, 0, centre_line, false);
        put_point(s, 0, w.points[0]);
        put_point(s, 1, w.points[1]);
        // Nothing is scored, and no choice arises: both roots have the same centre with r and -r,
        // and only the positive one is kept.
        return system_solver(s, 0, scored);
      case 1:  // tangent line, point
        put_line(s, 0, centre_line, false);
        put_line(s, 1, w.tangent_lines[0], true);
        put_point(s, 0, w.points[0]);
        scored[0] = &w.tangent_lines[0];
        return system_solver(s, 1, scored);
      case 2:  // two tangent lines
        put_line(s, 0, w.tangent_lines[0], true);
        put_line(s, 1, w.tangent_lines[1], true);
        put_line(s, 2, centre_line, false);
        scored[0] = &w.tangent_lines[0];
        scored[1] = &w.tangent_lines[1];
        // system_solver needs a circle slot for its origin and here there are only lines, so the
        // bisectors are used.
        return bisector_solver_with_centre_line(s, scored);
      case 3:  // circle, point
        put_line(s, 0, centre_line, false);
        put_circle(s, 0, w.tangent_circles[0]);
        put_point(s, 1, w.points[0]);
        scored[0] = &w.tangent_circles[0];
        return system_solver(s, 1, scored);
      case 4:  // circle, tangent line
        put_line(s, 0, centre_line, false);
        put_line(s, 1, w.tangent_lines[0], true);
        put_circle(s, 0, w.tangent_circles[0]);
        scored[0] = &w.tangent_lines[0];
        scored[1] = &w.tangent_circles[0];
        return system_solver(s, 2, scored);
      case 6:  // two circles
        put_line(s, 0, centre_line, false);
        put_circle(s, 0, w.tangent_circles[0]);
        put_circle(s, 1, w.tangent_circles[1]);
        scored[0] = &w.tangent_circles[0];
        scored[1] = &w.tangent_circles[1];
        return system_solver(s, 2, scored);
      default:
        fatal_error("circle solver: no row %d with a centre line", index);
    }
  }
  // Up to three lines fit below the base of 4: one line, one circle and a point give 1 + 4 = 5.
  // Rows that would need more than three picks are marked false.
  const int index = w.tangent_line_count + w.tangent_circle_count * 4;
  static constexpr bool kRowExists[16] = {true, true, true, true, true, true, true, false,
                                          true, true, false, false, true, false, false, false};
  if (index < 0 || index > 15 || !kRowExists[index] || w.point_count < 0 ||
      w.point_count + w.tangent_line_count + w.tangent_circle_count != 3)
    fatal_error("circle solver: no row %d", index);
  int n = 0;
  for (int i = 0; i < w.tangent_line_count; ++i) {
    put_line(s, i, w.tangent_lines[i], true);
    scored[n++] = &w.tangent_lines[i];
  }
  for (int i = 0; i < w.tangent_circle_count; ++i) {
    put_circle(s, i, w.tangent_circles[i]);
    scored[n++] = &w.tangent_circles[i];
  }
  // Points follow the circles in the circle slots. They are not scored, since every candidate
  // passes through them.
  for (int i = 0; i < w.point_count; ++i) put_point(s, w.tangent_circle_count + i, w.points[i]);
  switch (index) {
    case 0: {
      CircleRecord c{};
      if (!circle_through_3_points(w.points[0].point, w.points[1].point, w.points[2].point, c)) return kCircleNone;
      w.centre.x = c.centre_x;
      w.centre.y = c.centre_y;
      w.radius = c.radius;
      return kCircleSolved;
    }
    case 3:
      return bisector_solver_three_lines(s, scored);
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 12:
      return system_solver(s, n, scored);
    default:
      fatal_error("circle solver: no row %d", index);
  }
}

// The circle has its diameter between the two picks: between points, the foot of a perpendicular,
// or circle ends on the line through the centre.
int solve_two_pick_circle() {
  CircleWork& w = g_circle_work;
  const int index = w.tangent_circle_count * 3 + w.tangent_line_count;
  switch (index) {
    case 0:
      return diameter_from(w.points[0].point, w.points[1].point);
    // The diameter runs from the point to its foot on the line: (0,4) and the line y = 0 give
    // centre (0,2) and radius 2.
    case 1: {
      load_picked_line(w.tangent_lines[0]);
      Point3 q = w.points[0].point;
      perpendicular_foot_on_line(w.points[0].point, w.work_line[0], w.work_line[1], q);
      return diameter_from(w.points[0].point, q);
    }
    case 2:
      print_message("%s\n", lookup_message(kCircleGroup, kTwoLinesId));
      // Differs from kCircleNone in that the user has already been given a message.
      return kCircleReported;
    case 3: {
      load_picked_circle(w.tangent_circles[0]);
      const Point3& p = w.points[0].point;
      // The pick tells near from far. For a circle of radius 2 at (0,0) and p = (6,0), the end
      // (2,0) gives radius 2 and the end (-2,0) gives radius 4.
      return diameter_from(p, circle_end_towards(w.work_circle, p, w.tangent_circles[0].snap.pick_point));
    }
    case 4: {
      load_picked_line(w.tangent_lines[0]);
      load_picked_circle(w.tangent_circles[0]);
      // The foot of the circle's centre on the line takes the place of the point in the case
      // above.
      Point3 p = w.work_circle.centre;
      perpendicular_foot_on_line(w.work_circle.centre, w.work_line[0], w.work_line[1], p);
      return diameter_from(p, circle_end_towards(w.work_circle, p, w.tangent_circles[0].snap.pick_point));
    }
    case 6: {
      load_picked_circle(w.tangent_circles[0]);
      // Copied because the second load reuses work_circle.
      const PickedCircle c0 = w.work_circle;
      load_picked_circle(w.tangent_circles[1]);
      const PickedCircle c1 = w.work_circle;
      const double a = angle_of(c0.centre, c1.centre);
      Point3 e0[2], e1[2];
      polar_point(c0.centre, a, c0.radius, e0[0]);
      polar_point(c0.centre, a + kPi, c0.radius, e0[1]);
      polar_point(c1.centre, a, c1.radius, e1[0]);
      polar_point(c1.centre, a + kPi, c1.radius, e1[1]);
      const Point3& pick0 = w.tangent_circles[0].snap.pick_point;
      const Point3& pick1 = w.tangent_circles[1].snap.pick_point;
      int best = -1;
      double best_score = 0.0;
      // k / 2 and k % 2 run through the four pairs of ends; of equal scores the earlier pair
      // stays.
      for (int k = 0; k < 4; ++k) {
        const double score =
            planar_distance_squared(e0[k / 2], pick0) + planar_distance_squared(e1[k % 2], pick1);
        if (best < 0 || score < best_score) {
          best = k;
          best_score = score;
        }
      }
      return diameter_from(e0[best / 2], e1[best % 2]);
    }
    default:
      fatal_error("circle solver: no two-pick row %d", index);
  }
}

int solve_tangent_tangent_radius() {
  CircleWork& w = g_circle_work;
  // The wanted radius must be in g_circle_work before the call. Only the centre is unknown: it
  // lies where the curves at the right distance from both picks cross.
  const double r = w.radius;
  w.candidate_count = 0;
  const CirclePick* scored[2];
  int n = 0;
  for (int i = 0; i < w.tangent_line_count; ++i) scored[n++] = &w.tangent_lines[i];
  for (int i = 0; i < w.tangent_circle_count; ++i) scored[n++] = &w.tangent_circles[i];
  if (n != 2) {
    TR_ASSERT(n == 2);
    return kCircleNone;
  }
  auto add = [&](double x, double y) {
    // Eight is the most that can occur: two distances to each circle, or two offsets and two
    // radii, make four pairs with up to two crossings each.
    if (w.candidate_count < 8) w.candidates[w.candidate_count++] = {x, y, 0.0};
  };
  if (w.tangent_line_count == 0) {
    load_picked_circle(w.tangent_circles[0]);
    const PickedCircle c0 = w.work_circle;
    load_picked_circle(w.tangent_circles[1]);
    const PickedCircle c1 = w.work_circle;
    double v0[3], v1[3];
    int n0 = 0, n1 = 0;
    // The centre is R + r away for outer tangency and |R - r| for inner. For R = 5, r = 2 this
    // keeps 7 and 3 and drops -3; for equal radii only the sum remains.
    for (double v : {c0.radius + r, c0.radius - r, r - c0.radius})
      if (v > 0.0) v0[n0++] = v;
    for (double v : {c1.radius + r, c1.radius - r, r - c1.radius})
      if (v > 0.0) v1[n1++] = v;
    const double d = planar_distance(c0.centre, c1.centre);
    if (d >= kCircleAbsoluteTolerance)
      for (int i = 0; i < n0; ++i)
        for (int j = 0; j < n1; ++j) {
          if (d > v0[i] + v1[j]) continue;
          const int count = intersect_two_circles(c0.centre.x, c0.centre.y, v0[i], c1.centre.x, c1.centre.y, v1[j]);
          if (count >= 1) add(g_intersection_points.x1, g_intersection_points.y1);
          if (count >= 2) add(g_intersection_points.x2, g_intersection_points.y2);
        }
  } else if (w.tangent_line_count == 1) {
    load_picked_line(w.tangent_lines[0]);
    load_picked_circle(w.tangent_circles[0]);
    const PickedCircle c = w.work_circle;
    ImplicitLine line{};
    line_through_points(w.work_line[0], w.work_line[1], line);
    line.c += line.a * c.centre.x + line.b * c.centre.y;  // relative to the circle's centre
    const double norm = std::sqrt(line.a * line.a + line.b * line.b);
    const Point3 origin{0.0, 0.0, 0.0};
    for (double side : {1.0, -1.0}) {
      // Moves the line sideways by r: 2y = 0 with r = 3 and norm 2 becomes 2y + 6 = 0, that is y =
      // -3.
      const ImplicitLine offset{line.a, line.b, line.c + side * norm * r};
      for (double radius : {c.radius + r, c.radius - r}) {
        // With equal radii the inner distance is 0, which leaves no circle to cross.
        if (std::fabs(radius) < kCircleAbsoluteTolerance) continue;
        Conic conic{};
        circle_conic(origin, std::fabs(radius), conic);
        Point3 hits[2];
        const int count = intersect_line_with_conic(offset, conic, hits);
        for (int k = 0; k < count; ++k) add(hits[k].x + c.centre.x, hits[k].y + c.centre.y);
      }
    }
  } else {
    load_picked_line(w.tangent_lines[0]);
    ImplicitLine l0{};
    line_through_points(w.work_line[0], w.work_line[1], l0);
    load_picked_line(w.tangent_lines[1]);
    ImplicitLine l1{};
    line_through_points(w.work_line[0], w.work_line[1], l1);
    const double n0 = std::sqrt(l0.a * l0.a + l0.b * l0.b), n1 = std::sqrt(l1.a * l1.a + l1.b * l1.b);
    for (double s0 : {1.0, -1.0})
      for (double s1 : {1.0, -1.0}) {
        Point3 c{};
        // The offsets change only c, so if one pair is parallel all four are, and leaving at once
        // misses nothing.
        if (!intersect_implicit_lines({l0.a, l0.b, l0.c + s0 * n0 * r}, {l1.a, l1.b, l1.c + s1 * n1 * r}, c))
          return kCircleNone;  // parallel lines
        add(c.x, c.y);
      }
  }
  if (w.candidate_count == 0) return kCircleNone;
  // All candidates share r, yet contact_with needs a radius for each of them.
  double radii[8];
  for (double& v : radii) v = r;
  const int best = choose_nearest_candidate(w.candidate_count, w.candidates, radii, 2, scored);
  if (best < 0) return kCircleNone;
  g_entity_centre.x = w.candidates[best].x;
  g_entity_centre.y = w.candidates[best].y;
  g_entity_radius = r;
  return kCircleSolved;
}

// Clears the picks, results and height state together, so nothing from an earlier circle carries
// over.
void reset_tangent_circle_solvers_state() { g_circle_work = CircleWork{}; }
TR_REGISTER_STATE_RESET(reset_tangent_circle_solvers_state, kResetRankProgram);

}  // namespace tracery
