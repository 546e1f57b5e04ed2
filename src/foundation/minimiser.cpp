/*
 * Minimises a function of several variables by alternating a quasi-Newton descent with a downhill
 * simplex search. minimize_direction_set copies the caller's 0-based parameters into a 1-based
 * vector and runs minimize_function, whose passes call variable_metric_minimize and then
 * simplex_minimize on a simplex built around the descent's result. The descent works one line at a
 * time: line_minimize brackets a minimum with bracket_minimum and narrows it with brent_minimize.
 * Apart from that outer interface, vectors and matrices are indexed from 1, and the work storage
 * is freed by its owning objects on every return.
 */
#include "foundation/minimiser.h"

#include "foundation/base_services.h"
#include "foundation/math_library.h"

namespace tracery {

namespace {

constexpr double kGoldenRatio = 1.618034;
// Equals 2 - kGoldenRatio: the share of the longer side of the interval that a golden section step
// covers.
constexpr double kGoldenFraction = 0.3819660;
// The parabola of the bracketing keeps at least this denominator, with its sign.
constexpr double kBracketDivisionFloor = 1e-40;
// The bracketing grows its interval geometrically, so it reaches the end of the doubles long
// before this; the bound only guarantees that no function can hold it forever.
constexpr int kBracketMaxSteps = 5000;

// A vector indexed l..h is a block whose element l is the first used one. For l >= 0 the block
// simply starts at index 0, so that every address formed stays inside it.
int index_origin(int l) { return l >= 0 ? 0 : -l; }
// For 1..3 this gives 4 elements with index 0 unused; for -2..3 it gives 6, with the origin at 2.
size_t index_span(int l, int h) { return static_cast<size_t>(l >= 0 ? h + 1 : h - l + 1); }

// Work vectors of the minimisers, freed on every way out.
class WorkVector {
 public:
  explicit WorkVector(int n) : n_(n), v_(real_vector_alloc(1, n)) {}
  ~WorkVector() { real_vector_free(v_, 1, n_); }
  // Copying is barred because two owners would free the same block.
  WorkVector(const WorkVector&) = delete;
  WorkVector& operator=(const WorkVector&) = delete;
  double& operator[](int i) { return v_[i]; }
  double* get() { return v_; }

 private:
  int n_;
  double* v_;
};

class WorkMatrix {
 public:
  WorkMatrix(int rows, int columns) : rows_(rows), columns_(columns), m_(real_matrix_alloc(1, rows, 1, columns)) {}
  ~WorkMatrix() { real_matrix_free(m_, 1, rows_, 1, columns_); }
  WorkMatrix(const WorkMatrix&) = delete;
  WorkMatrix& operator=(const WorkMatrix&) = delete;
  double* operator[](int i) { return m_[i]; }
  double** get() { return m_; }

 private:
  int rows_;
  int columns_;
  double** m_;
};

// A sign of zero counts as positive, so the result is zero only when the magnitude is.
double with_sign(double magnitude, double sign) { return sign >= 0.0 ? math_fabs(magnitude) : -math_fabs(magnitude); }

// The objective along a line: point + t * direction.
struct LineContext {
  MinimizerObjective objective;
  void* data;
  const double* point;
  const double* direction;
  // Scratch for the evaluated position, overwritten by each call, so that point itself stays
  // unchanged during the search.
  double* trial;
  int n;
};

double value_along_line(void* data, double t) {
  auto* line = static_cast<LineContext*>(data);
  for (int j = 1; j <= line->n; ++j) line->trial[j] = line->point[j] + t * line->direction[j];
  return line->objective(line->data, line->trial);
}

}  // namespace

double* real_vector_alloc(int l, int h) {
  if (h < l) {
    report_assertion("h >= l", __FILE__, __LINE__);
    // An inverted range is reported and then treated as a single element, so the caller still gets
    // a usable vector.
    h = l;
  }
  auto* block = static_cast<double*>(alloc_checked(index_span(l, h) * sizeof(double)));
  return block + index_origin(l);
}

// l must be the value given at allocation, because the start of the block is worked out from it; h
// plays no part.
void real_vector_free(double* v, int l, int /*h*/) {
  if (v) mem_free(v - index_origin(l));
}

double** real_matrix_alloc(int l, int h, int l2, int h2) {
  if (h < l || h2 < l2) {
    report_assertion("h >= l && h2 >= l2", __FILE__, __LINE__);
    if (h < l) h = l;
    if (h2 < l2) h2 = l2;
  }
  const size_t rows = index_span(l, h);
  const size_t columns = index_span(l2, h2);
  // Two blocks hold the matrix: the row pointers, and the elements of all rows one after another.
  // For rows 1..2 and columns 1..3 there are 3 by 4 elements, and m[2][3] is data[11].
  auto** row_block = static_cast<double**>(alloc_checked(rows * sizeof(double*)));
  auto* data = static_cast<double*>(alloc_checked(rows * columns * sizeof(double)));
  for (size_t r = 0; r < rows; ++r) row_block[r] = data + r * columns + index_origin(l2);
  return row_block + index_origin(l);
}

void real_matrix_free(double** m, int l, int /*h*/, int l2, int /*h2*/) {
  if (!m) return;
  double** row_block = m - index_origin(l);
  // The first row pointer leads back to the start of the element block, so it must be read before
  // the pointer block is freed.
  mem_free(row_block[0] - index_origin(l2));
  mem_free(row_block);
}

void bracket_minimum(double* a, double* b, double* c, double* fa, double* fb, double* fc, LineFunction f,
                     void* data) {
  *fa = f(data, *a);
  *fb = f(data, *b);
  // From here on the search goes from a through b to c, which may run toward smaller t;
  // brent_minimize sorts the ends itself. The loop normally ends with fb no greater than fa or fc.
  if (*fb > *fa) {  // walk downhill from a to b
    double t = *a;
    *a = *b;
    *b = t;
    t = *fa;
    *fa = *fb;
    *fb = t;
  }
  *c = *b + kGoldenRatio * (*b - *a);
  *fc = f(data, *c);
  for (int step = 0; *fb > *fc && step < kBracketMaxSteps; ++step) {
    // The minimum of the parabola through a, b, c, kept within the magnification limit.
    const double r = (*b - *a) * (*fb - *fc);
    // For f(t) = (t - 3)^2 with a = 0 and b = 1, c is 2.618, r is about 3.854 and q about 8.090,
    // which puts u at 3, the exact vertex.
    const double q = (*b - *c) * (*fb - *fa);
    const double denominator = 2.0 * with_sign(math_max(math_fabs(q - r), kBracketDivisionFloor), q - r);
    double u = *b - ((*b - *c) * q - (*b - *a) * r) / denominator;
    // Limits how far one parabolic step may go, since nearly collinear points would send u almost
    // to infinity.
    const double ulim = *b + kBracketMagnificationLimit * (*c - *b);
    double fu;
    if ((*b - u) * (u - *c) > 0.0) {
      fu = f(data, u);
      if (fu < *fc) {  // the minimum lies between b and c
        *a = *b;
        *b = u;
        *fa = *fb;
        *fb = fu;
        return;
      }
      if (fu > *fb) {  // between a and u
        *c = u;
        *fc = fu;
        return;
      }
      // The parabola's point lay between b and c but bracketed nothing, so the interval grows by
      // the golden ratio instead.
      u = *c + kGoldenRatio * (*c - *b);
      fu = f(data, u);
    } else if ((*c - u) * (u - ulim) > 0.0) {
      fu = f(data, u);
      // Still falling beyond c: the points move along by one, and a further golden step supplies
      // the new third point.
      if (fu < *fc) {
        *b = *c;
        *c = u;
        u = *c + kGoldenRatio * (*c - *b);
        *fb = *fc;
        *fc = fu;
        fu = f(data, u);
      }
    } else if ((u - ulim) * (ulim - *c) >= 0.0) {
      u = ulim;
      fu = f(data, u);
    } else {
      // The parabola points back behind b, where the function was higher, so its point is ignored
      // and the interval simply grows.
      u = *c + kGoldenRatio * (*c - *b);
      fu = f(data, u);
    }
    *a = *b;
    *b = *c;
    *c = u;
    *fa = *fb;
    *fb = *fc;
    *fc = fu;
  }
}

// b must lie between a and c, which may come in either order. Returns 0 on convergence and -1 when
// the iterations run out; x and value receive the best point in both cases.
int brent_minimize(double a, double b, double c, LineFunction f, void* data, double tolerance, double* x,
                   double* value) {
  double lo = a < c ? a : c;
  double hi = a > c ? a : c;
  double best = b;  // x: the lowest value so far
  double second = b;  // w: the next lowest
  double previous = b;  // v: the previous value of w
  double f_best = f(data, best);
  double f_second = f_best;
  double f_previous = f_best;
  double d = 0.0;
  double e = 0.0;  // the step before last
  for (int iteration = 1; iteration <= kBrentIterations; ++iteration) {
    const double middle = 0.5 * (lo + hi);
    // The added constant keeps the tolerance above zero when the minimum lies at or near t = 0.
    const double tol1 = tolerance * math_fabs(best) + kMinimizerEpsilon;
    const double tol2 = 2.0 * tol1;
    // |best - middle| plus half the width is the distance from best to the farther end, so this
    // holds once both ends are within tol2 of best.
    if (math_fabs(best - middle) <= tol2 - 0.5 * (hi - lo)) {
      *x = best;
      *value = f_best;
      return 0;
    }
    bool golden = true;
    // e starts at zero, so the first step is a golden section; a parabola through three coinciding
    // points would mean nothing.
    if (math_fabs(e) > tol1) {
      // A parabolic step through best, second and previous, taken only when it falls inside the
      // interval and moves less than half the step before last.
      const double r = (best - second) * (f_best - f_previous);
      double q = (best - previous) * (f_best - f_second);
      double p = (best - previous) * q - (best - second) * r;
      q = 2.0 * (q - r);
      // The sign moves into p so that q is not negative and the limits can be tested without
      // dividing. When q is 0 the first test below rejects the parabola, so p / q is never formed
      // with a zero divisor.
      if (q > 0.0) p = -p;
      q = math_fabs(q);
      const double e_before = e;
      e = d;
      if (!(math_fabs(p) >= math_fabs(0.5 * q * e_before) || p <= q * (lo - best) || p >= q * (hi - best))) {
        d = p / q;
        const double u = best + d;
        // A point this close to an end would hardly narrow the interval, so the step becomes tol1
        // toward the middle.
        if (u - lo < tol2 || hi - u < tol2) d = with_sign(tol1, middle - best);
        golden = false;
      }
    }
    if (golden) {
      // Steps into the longer side. With lo = 0, hi = 10 and best = 3, e is 7 and d about 2.674,
      // so the next point is near 5.674.
      e = best >= middle ? lo - best : hi - best;
      d = kGoldenFraction * e;
    }
    // Evaluating nearer than tol1 to best would compare values that differ by little more than
    // rounding.
    const double u = math_fabs(d) >= tol1 ? best + d : best + with_sign(tol1, d);
    const double fu = f(data, u);
    if (fu <= f_best) {
      // The old best becomes an end of the interval, and the remembered points then shift from the
      // oldest on, so that none is overwritten before it is copied.
      if (u >= best) lo = best;
      else hi = best;
      previous = second;
      f_previous = f_second;
      second = best;
      f_second = f_best;
      best = u;
      f_best = fu;
    } else {
      if (u < best) lo = u;
      else hi = u;
      // While second still coincides with best it carries no information of its own, so the new
      // point replaces it even when its value is higher.
      if (fu <= f_second || second == best) {
        previous = second;
        f_previous = f_second;
        second = u;
        f_second = fu;
      } else if (fu <= f_previous || previous == best || previous == second) {
        previous = u;
        f_previous = fu;
      }
    }
  }
  *x = best;
  *value = f_best;
  return -1;
}

int line_minimize(double* point, double* direction, int n, double* value, MinimizerObjective objective,
                  void* objective_data, double* trial) {
  LineContext line = {objective, objective_data, point, direction, trial, n};
  // The first trials are the current point and the full step along the direction.
  double a = 0.0;
  double b = 1.0;
  double c;
  double fa;
  double fb;
  double fc;
  bracket_minimum(&a, &b, &c, &fa, &fb, &fc, value_along_line, &line);
  double t_min = 0.0;
  // Without convergence the best place found is still taken: a function that falls without end
  // carries the point off, and the caller sees it did not converge.
  const int status = brent_minimize(a, b, c, value_along_line, &line, kLineSearchTolerance, &t_min, value);
  // On return direction holds the step actually taken, not the one proposed;
  // variable_metric_minimize needs exactly that for its update.
  for (int j = 1; j <= n; ++j) {
    direction[j] *= t_min;
    point[j] += direction[j];
    trial[j] = point[j];
  }
  return status;
}

// Returns 0 with the iteration count once the value settles. On -1 the count stays one above the
// limit, while params and value keep what the last line search reached.
int variable_metric_minimize(double* params, int n, double ftol, int* iterations, double* value,
                             MinimizerObjective objective, void* objective_data, MinimizerGradient gradient,
                             void* gradient_data) {
  *iterations = kVariableMetricIterations + 1;
  if (n < 1 || !objective || !gradient) {
    report_assertion("n >= 1 && objective && gradient", __FILE__, __LINE__);
    return -1;
  }
  WorkMatrix h(n, n);  // the inverse Hessian estimate
  WorkVector g(n);
  WorkVector dg(n);
  WorkVector hdg(n);
  WorkVector xi(n);
  WorkVector trial(n);
  double fp = objective(objective_data, params);
  gradient(gradient_data, params, g.get());
  for (int i = 1; i <= n; ++i) {
    // Starting from the identity makes the first direction the plain steepest descent, -g.
    for (int j = 1; j <= n; ++j) h[i][j] = i == j ? 1.0 : 0.0;
    xi[i] = -g[i];
  }
  *value = fp;
  for (int iteration = 1; iteration <= kVariableMetricIterations; ++iteration) {
    double f_new;
    if (line_minimize(params, xi.get(), n, &f_new, objective, objective_data, trial.get()) != 0) {
      *value = f_new;
      return -1;
    }
    *value = f_new;
    // The change is measured relative to the size of the values; the constant lets the test
    // succeed when both are near zero.
    if (2.0 * math_fabs(f_new - fp) <= ftol * (math_fabs(f_new) + math_fabs(fp) + kMinimizerEpsilon)) {
      *iterations = iteration;
      return 0;
    }
    fp = f_new;
    // Saves the old gradient before the call overwrites g; the next loop turns dg into the
    // difference.
    for (int i = 1; i <= n; ++i) dg[i] = g[i];
    gradient(gradient_data, params, g.get());
    for (int i = 1; i <= n; ++i) dg[i] = g[i] - dg[i];
    for (int i = 1; i <= n; ++i) {
      hdg[i] = 0.0;
      for (int j = 1; j <= n; ++j) hdg[i] += h[i][j] * dg[j];
    }
    double fac = 0.0;
    double fae = 0.0;
    for (int i = 1; i <= n; ++i) {
      fac += dg[i] * xi[i];
      fae += dg[i] * hdg[i];
    }
    // Both are divisors below. When either is zero the estimate is kept as it is and the next
    // direction still comes from it.
    if (fac != 0.0 && fae != 0.0) {
      // The BFGS update of the inverse Hessian from the step xi and the gradient change dg.
      fac = 1.0 / fac;
      const double fad = 1.0 / fae;
      for (int i = 1; i <= n; ++i) dg[i] = fac * xi[i] - fad * hdg[i];  // dg now holds u
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) h[i][j] += fac * xi[i] * xi[j] - fad * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
    }
    // The next direction is -H g, with the estimate as just updated.
    for (int i = 1; i <= n; ++i) {
      xi[i] = 0.0;
      for (int j = 1; j <= n; ++j) xi[i] -= h[i][j] * g[j];
    }
  }
  return -1;
}

// Moves the worst vertex along the line through the centroid of the others: factor -1 mirrors it,
// 2 doubles its distance and 0.5 halves it. With other vertices at 0 and 2 and the worst at 3, the
// sum is 5 and factor -1 gives 5 * 1 - 3 * 2 = -1, the mirror image about 1.
double simplex_try(double** simplex, double* values, double* sums, int n, MinimizerObjective objective,
                   void* objective_data, int worst, int* evaluations, double factor, double* trial) {
  const double fac1 = (1.0 - factor) / n;
  const double fac2 = fac1 - factor;
  for (int j = 1; j <= n; ++j) trial[j] = sums[j] * fac1 - simplex[worst][j] * fac2;
  const double y = objective(objective_data, trial);
  ++*evaluations;
  // The vertex changes only for a lower value, but y is returned either way so the caller can
  // choose its next move.
  if (y < values[worst]) {
    values[worst] = y;
    for (int j = 1; j <= n; ++j) {
      // Keeps the coordinate sums in step with the vertices without adding them all up again; this
      // must happen before the old coordinate is overwritten.
      sums[j] += trial[j] - simplex[worst][j];
      simplex[worst][j] = trial[j];
    }
  }
  return y;
}

// values must already hold the objective at each of the n + 1 vertices. Row 1 holds the best
// vertex on return, whether or not the search converged.
int simplex_minimize(double** simplex, double* values, int n, double ftol, MinimizerObjective objective,
                     void* objective_data, int* evaluations) {
  *evaluations = 0;
  if (!objective) return 0;
  if (n < 1) {
    report_assertion("n >= 1", __FILE__, __LINE__);
    return -1;
  }
  const int vertices = n + 1;
  WorkVector sums(n);
  WorkVector trial(n);
  auto compute_sums = [&] {
    for (int j = 1; j <= n; ++j) {
      sums[j] = 0.0;
      for (int i = 1; i <= vertices; ++i) sums[j] += simplex[i][j];
    }
  };
  compute_sums();
  int status;
  int lowest;
  for (;;) {
    lowest = 1;
    // Vertices 1 and 2 always exist because n is at least 1, so highest and next highest start out
    // distinct.
    int highest = values[1] > values[2] ? 1 : 2;
    int next_highest = highest == 1 ? 2 : 1;
    for (int i = 1; i <= vertices; ++i) {
      if (values[i] <= values[lowest]) lowest = i;
      if (values[i] > values[highest]) {
        next_highest = highest;
        highest = i;
      } else if (values[i] > values[next_highest] && i != highest) {
        next_highest = i;
      }
    }
    const double spread =
        math_fabs(values[highest] - values[lowest]) / (math_fabs(values[highest]) + kMinimizerEpsilon);
    if (spread < ftol) {
      status = 0;
      break;
    }
    // Checked once a round, so the count can end somewhat above the limit after an expansion or a
    // shrink.
    if (*evaluations >= kSimplexEvaluations) {
      status = -1;
      break;
    }
    double y = simplex_try(simplex, values, sums.get(), n, objective, objective_data, highest, evaluations, -1.0,
                           trial.get());
    if (y <= values[lowest]) {
      // The worst vertex has already been replaced by its mirror image, so factor 2 goes further
      // in the same direction.
      simplex_try(simplex, values, sums.get(), n, objective, objective_data, highest, evaluations, 2.0, trial.get());
    } else if (y >= values[next_highest]) {
      // This may be the mirrored point's value if that was an improvement; the contraction has to
      // beat whichever vertex is now in place.
      const double y_saved = values[highest];
      y = simplex_try(simplex, values, sums.get(), n, objective, objective_data, highest, evaluations, 0.5,
                      trial.get());
      if (y >= y_saved) {
        // Nothing helped: shrink the simplex halfway toward its best vertex.
        for (int i = 1; i <= vertices; ++i) {
          if (i == lowest) continue;
          for (int j = 1; j <= n; ++j) simplex[i][j] = 0.5 * (simplex[i][j] + simplex[lowest][j]);
          values[i] = objective(objective_data, simplex[i]);
        }
        *evaluations += n;
        // A shrink moves every vertex but the best, so the running sums no longer hold and are
        // built afresh.
        compute_sums();
      }
    }
  }
  if (lowest != 1) {
    // Swaps coordinates rather than row pointers, so each row keeps its storage and
    // real_matrix_free still finds the block through row 0.
    for (int j = 1; j <= n; ++j) {
      const double t = simplex[1][j];
      simplex[1][j] = simplex[lowest][j];
      simplex[lowest][j] = t;
    }
    const double t = values[1];
    values[1] = values[lowest];
    values[lowest] = t;
  }
  return status;
}

// Returns 0 when settled, -2 when the progress callback stops it, and -1 for bad arguments or when
// the passes run out. The count adds descent iterations to simplex evaluations, so it measures
// progress rather than exact calls of the objective.
int minimize_function(double* params, int n, double ftol, int* evaluations, double* value,
                      MinimizerObjective objective, void* objective_data, MinimizerGradient gradient,
                      void* gradient_data, MinimizerProgress progress) {
  *evaluations = 0;
  if (n < 1 || !objective || !gradient) {
    report_assertion("n >= 1 && objective && gradient", __FILE__, __LINE__);
    return -1;
  }
  WorkVector saved(n);
  WorkMatrix simplex(n + 1, n);
  WorkVector values(n + 1);
  int reported = 0;
  auto cancelled = [&](int step) {
    // The callback is asked only after the count has grown by more than step since the last
    // report, which keeps it from being called too often.
    if (*evaluations - reported <= step) return false;
    reported = *evaluations;
    return progress && progress(*evaluations) != 0;
  };
  for (int pass = 1; pass <= kMinimizerPasses; ++pass) {
    for (int k = 1; k <= n; ++k) saved[k] = params[k];

    int iterations = 0;
    // The status is not needed: even a descent that did not converge leaves its last point in
    // params, and the simplex starts from there.
    variable_metric_minimize(params, n, ftol, &iterations, value, objective, objective_data, gradient,
                             gradient_data);
    *evaluations += iterations;
    if (cancelled(kProgressIterationStep)) return -2;

    // A simplex around the descent's result, one vertex per parameter moved.
    for (int row = 1; row <= n + 1; ++row) {
      for (int k = 1; k <= n; ++k) simplex[row][k] = params[k];
      if (row > 1) {
        const int k = row - 1;
        double step = kSimplexStepFraction * params[k];
        // A parameter at or near zero would give almost no step and a flat simplex that cannot
        // search that direction, so a fixed step is used, negative for zero.
        if (math_fabs(step) < kSimplexStepFloor) step = params[k] <= 0.0 ? -kSimplexTinyStep : kSimplexTinyStep;
        simplex[row][k] += step;
      }
      values[row] = objective(objective_data, simplex[row]);
    }
    int simplex_evaluations = 0;
    simplex_minimize(simplex.get(), values.get(), n, ftol, objective, objective_data, &simplex_evaluations);
    for (int k = 1; k <= n; ++k) params[k] = simplex[1][k];
    *value = values[1];
    *evaluations += simplex_evaluations;
    if (cancelled(kProgressEvaluationStep)) return -2;

    // Settled when the parameters moved less than ftol relative to their size during the pass.
    double size = 0.0;
    double moved = 0.0;
    for (int k = 1; k <= n; ++k) {
      size += math_fabs(params[k]);
      moved += (saved[k] - params[k]) * (saved[k] - params[k]);
    }
    // Compares squares, which spares a root. Parameters 3 and 4 with ftol 0.01 give 7 * 0.01 =
    // 0.07, so the pass may have moved them by at most that distance. All zeros with no movement
    // also count as settled.
    if (pass >= kMinimizerSettlePass && size * ftol * ftol * size >= moved) return 0;
  }
  return -1;
}

namespace {

// Presents the 1-based parameters of the driver to a 0-based function.
struct DirectionSetAdapter {
  DirectionSetFunction function;
  DirectionSetGradient gradient;
  void* data;
};
double adapted_function(void* data, const double* p) {
  auto* a = static_cast<DirectionSetAdapter*>(data);
  // Skips the unused element 0, so the caller's function sees its first parameter at index 0.
  return a->function(a->data, p + 1);
}
void adapted_gradient(void* data, const double* p, double* gradient) {
  auto* a = static_cast<DirectionSetAdapter*>(data);
  a->gradient(a->data, p + 1, gradient + 1);
}

}  // namespace

// Once the arguments are accepted, start receives the last parameters reached for every result,
// including cancellation. evaluations and value may be null.
int minimize_direction_set(double* start, int n, double tolerance, int* evaluations, double* value,
                           DirectionSetFunction function, void* data, DirectionSetGradient gradient,
                           MinimizerProgress break_callback) {
  int work = 0;
  double result = 0.0;
  if (evaluations) *evaluations = 0;
  if (n < 1 || !start || !function || !gradient) {
    report_assertion("n >= 1 && start && function && gradient", __FILE__, __LINE__);
    return -1;
  }
  WorkVector params(n);
  for (int k = 0; k < n; ++k) params[k + 1] = start[k];
  DirectionSetAdapter adapter{function, gradient, data};
  const int rc = minimize_function(params.get(), n, tolerance, &work, &result, adapted_function, &adapter,
                                   adapted_gradient, &adapter, break_callback);
  for (int k = 0; k < n; ++k) start[k] = params[k + 1];
  if (evaluations) *evaluations = work;
  if (value) *value = result;
  return rc;
}

}  // namespace tracery
