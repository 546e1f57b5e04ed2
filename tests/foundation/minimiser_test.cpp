#include "foundation/minimiser.h"

#include <cmath>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class MinimiserTest : public TraceryTest {};

// (p1 - 1)^2 + 4 (p2 + 2)^2 + 3
double bowl(void*, const double* p) { return (p[1] - 1.0) * (p[1] - 1.0) + 4.0 * (p[2] + 2.0) * (p[2] + 2.0) + 3.0; }
void bowl_gradient(void*, const double* p, double* g) {
  g[1] = 2.0 * (p[1] - 1.0);
  g[2] = 8.0 * (p[2] + 2.0);
}

// The narrow curved valley 100 (p2 - p1^2)^2 + (1 - p1)^2, minimum 0 at (1, 1).
double valley(void*, const double* p) {
  const double a = p[2] - p[1] * p[1];
  const double b = 1.0 - p[1];
  return 100.0 * a * a + b * b;
}
void valley_gradient(void*, const double* p, double* g) {
  const double a = p[2] - p[1] * p[1];
  g[1] = -400.0 * p[1] * a - 2.0 * (1.0 - p[1]);
  g[2] = 200.0 * a;
}

// Falls without end along p1.
double slope(void*, const double* p) { return -p[1]; }
void slope_gradient(void*, const double*, double* g) { g[1] = -1.0; }

std::vector<int> g_progress_counts;
int g_cancel_at_call = 0;  // 1-based call that cancels; 0 never

int record_progress(int evaluations) {
  g_progress_counts.push_back(evaluations);
  return static_cast<int>(g_progress_counts.size()) == g_cancel_at_call;
}

TEST_F(MinimiserTest, BowlAndNarrowValleyConvergeToTheirMinimum) {
  struct Case {
    const char* name;
    MinimizerObjective f;
    MinimizerGradient g;
    double start[2];
    double at[2];
    double tolerance;
  };
  const Case cases[] = {
      {"bowl", bowl, bowl_gradient, {5.0, 5.0}, {1.0, -2.0}, 1e-7},
      {"valley", valley, valley_gradient, {-1.2, 1.0}, {1.0, 1.0}, 1e-6},
  };
  for (const Case& c : cases) {
    double p[3] = {0.0, c.start[0], c.start[1]};
    int evaluations = -1;
    double value = -1.0;
    EXPECT_EQ(minimize_function(p, 2, 1e-10, &evaluations, &value, c.f, nullptr, c.g, nullptr, nullptr), 0) << c.name;
    EXPECT_NEAR(p[1], c.at[0], c.tolerance) << c.name;
    EXPECT_NEAR(p[2], c.at[1], c.tolerance) << c.name;
    EXPECT_EQ(value, c.f(nullptr, p)) << c.name;
    EXPECT_GT(evaluations, 0) << c.name;
  }
}

TEST_F(MinimiserTest, ProgressCallbackIsToldTheCountAndCanCancel) {
  const double start[3] = {0.0, -1.2, 1.0};
  double p[3] = {start[0], start[1], start[2]};
  int evaluations = 0;
  double value = 0.0;

  g_progress_counts.clear();
  g_cancel_at_call = 0;
  ASSERT_EQ(minimize_function(p, 2, 1e-10, &evaluations, &value, valley, nullptr, valley_gradient, nullptr,
                              record_progress),
            0);
  ASSERT_FALSE(g_progress_counts.empty());
  EXPECT_GT(g_progress_counts[0], kProgressIterationStep);
  for (size_t i = 1; i < g_progress_counts.size(); ++i) EXPECT_GT(g_progress_counts[i], g_progress_counts[i - 1]);
  EXPECT_LE(g_progress_counts.back(), evaluations);

  // Cancelled at the first report: the parameters stay where the work had got to.
  g_progress_counts.clear();
  g_cancel_at_call = 1;
  p[1] = start[1];
  p[2] = start[2];
  EXPECT_EQ(minimize_function(p, 2, 1e-10, &evaluations, &value, valley, nullptr, valley_gradient, nullptr,
                              record_progress),
            -2);
  ASSERT_EQ(g_progress_counts.size(), 1u);
  EXPECT_EQ(g_progress_counts[0], evaluations);
  EXPECT_EQ(value, valley(nullptr, p));
  EXPECT_LT(value, valley(nullptr, start));
}

// Records every point the objective is asked about.
struct Recorder {
  std::vector<std::vector<double>> points;
};
double flat_in_second(void* data, const double* p) {
  static_cast<Recorder*>(data)->points.push_back({p[1], p[2]});
  return (p[1] - 2.0) * (p[1] - 2.0);
}
void flat_in_second_gradient(void*, const double* p, double* g) {
  g[1] = 2.0 * (p[1] - 2.0);
  g[2] = 0.0;
}

TEST_F(MinimiserTest, ZeroParameterGetsANegativeTinyStartStep) {
  Recorder recorder;
  double p[3] = {0.0, 5.0, 0.0};
  int evaluations = 0;
  double value = 0.0;
  minimize_function(p, 2, 1e-10, &evaluations, &value, flat_in_second, &recorder, flat_in_second_gradient, nullptr,
                    nullptr);
  // The descent never moves the second parameter (its gradient is 0); the first point that does
  // is the simplex vertex stepped from 0.
  const std::vector<double>* moved = nullptr;
  for (const auto& point : recorder.points) {
    if (point[1] != 0.0) {
      moved = &point;
      break;
    }
  }
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ((*moved)[1], -kSimplexTinyStep);
  EXPECT_NEAR(p[1], 2.0, 1e-6);
}

TEST_F(MinimiserTest, FunctionWithoutMinimumEndsUnconverged) {
  double p[2] = {0.0, 0.0};
  int iterations = 0;
  double value = 0.0;
  EXPECT_EQ(variable_metric_minimize(p, 1, 1e-8, &iterations, &value, slope, nullptr, slope_gradient, nullptr), -1);
  EXPECT_EQ(iterations, kVariableMetricIterations + 1);

  p[1] = 0.0;
  int evaluations = 0;
  g_progress_counts.clear();
  g_cancel_at_call = 0;
  EXPECT_EQ(minimize_function(p, 1, 1e-8, &evaluations, &value, slope, nullptr, slope_gradient, nullptr,
                              record_progress),
            -1);
  // Every pass ran its simplex to the evaluation limit.
  EXPECT_GE(evaluations, kMinimizerPasses * kSimplexEvaluations);
}

// A quadratic 1/2 x'Ax - b'x whose Hessian A has eigenvalues from about 1 to 100, minimum at
// A^-1 b = (1, -1, 2).
const double kA[3][3] = {{100.0, 1.0, 0.0}, {1.0, 10.0, 2.0}, {0.0, 2.0, 1.0}};
void quadratic_b(double b[3]) {
  const double x[3] = {1.0, -1.0, 2.0};
  for (int i = 0; i < 3; ++i) b[i] = kA[i][0] * x[0] + kA[i][1] * x[1] + kA[i][2] * x[2];
}
double quadratic(void*, const double* p) {
  double b[3];
  quadratic_b(b);
  double f = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) f += 0.5 * p[i + 1] * kA[i][j] * p[j + 1];
    f -= b[i] * p[i + 1];
  }
  return f;
}
void quadratic_gradient(void*, const double* p, double* g) {
  double b[3];
  quadratic_b(b);
  for (int i = 0; i < 3; ++i) g[i + 1] = kA[i][0] * p[1] + kA[i][1] * p[2] + kA[i][2] * p[3] - b[i];
}

TEST_F(MinimiserTest, VariableMetricLearnsTheCurvatureOfAQuadratic) {
  // With a working update the descent needs about one iteration per parameter; plain steepest
  // descent on this conditioning needs dozens.
  double p[4] = {0.0, 0.0, 0.0, 0.0};
  int iterations = 0;
  double value = 0.0;
  ASSERT_EQ(variable_metric_minimize(p, 3, 1e-12, &iterations, &value, quadratic, nullptr, quadratic_gradient, nullptr),
            0);
  EXPECT_LE(iterations, 8);
  EXPECT_NEAR(p[1], 1.0, 1e-4);
  EXPECT_NEAR(p[2], -1.0, 1e-4);
  EXPECT_NEAR(p[3], 2.0, 1e-4);
}

double parabola_at_minus_3(void*, double t) { return (t + 3.0) * (t + 3.0); }  // uphill from 0 to 1
double exp_minus_3t(void*, double t) { return std::exp(t) - 3.0 * t; }              // minimum at ln 3
double cusp_at_10(void*, double t) { return std::pow(std::fabs(t - 10.0), 1.5); }

TEST_F(MinimiserTest, BracketThenBrentFindTheMinimumOfOneVariable) {
  struct Case {
    LineFunction f;
    double minimum;
  };
  const Case cases[] = {{parabola_at_minus_3, -3.0}, {exp_minus_3t, std::log(3.0)}, {cusp_at_10, 10.0}};
  for (const Case& c : cases) {
    double a = 0.0;
    double b = 1.0;
    double cc = 0.0;
    double fa = 0.0;
    double fb = 0.0;
    double fc = 0.0;
    bracket_minimum(&a, &b, &cc, &fa, &fb, &fc, c.f, nullptr);
    EXPECT_LE(fb, fa) << c.minimum;
    EXPECT_LE(fb, fc) << c.minimum;
    EXPECT_EQ(fa, c.f(nullptr, a));
    EXPECT_EQ(fb, c.f(nullptr, b));
    EXPECT_EQ(fc, c.f(nullptr, cc));
    EXPECT_TRUE((a < b && b < cc) || (cc < b && b < a)) << a << " " << b << " " << cc;
    EXPECT_TRUE(std::fmin(a, cc) <= c.minimum && c.minimum <= std::fmax(a, cc));

    double x = 0.0;
    double value = 0.0;
    EXPECT_EQ(brent_minimize(a, b, cc, c.f, nullptr, 1e-8, &x, &value), 0);
    EXPECT_NEAR(x, c.minimum, 1e-7);
    EXPECT_EQ(value, c.f(nullptr, x));
  }
}

double shifted_bowl(void*, const double* p) { return (p[1] - 3.0) * (p[1] - 3.0) + (p[2] - 3.0) * (p[2] - 3.0) + 1.0; }

TEST_F(MinimiserTest, LineSearchMovesThePointAndReturnsTheStepTaken) {
  double point[3] = {0.0, 0.0, 0.0};
  double direction[3] = {0.0, 1.0, 1.0};
  double trial[3] = {0.0, 0.0, 0.0};
  double value = 0.0;
  ASSERT_EQ(line_minimize(point, direction, 2, &value, shifted_bowl, nullptr, trial), 0);
  EXPECT_NEAR(point[1], 3.0, 1e-4);
  EXPECT_NEAR(point[2], 3.0, 1e-4);
  EXPECT_EQ(direction[1], point[1]);  // the step from the origin
  EXPECT_EQ(direction[2], point[2]);
  EXPECT_EQ(trial[1], point[1]);
  EXPECT_NEAR(value, 1.0, 1e-8);
}

TEST_F(MinimiserTest, SimplexConvergesWithTheBestVertexFirstOrStopsAtItsLimit) {
  double** simplex = real_matrix_alloc(1, 3, 1, 2);
  double* values = real_vector_alloc(1, 3);
  const double start[3][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
  int start_calls = 0;
  auto reset = [&](MinimizerObjective f) {
    for (int i = 1; i <= 3; ++i) {
      simplex[i][1] = start[i - 1][0];
      simplex[i][2] = start[i - 1][1];
      values[i] = f(&start_calls, simplex[i]);
    }
  };
  int evaluations = -1;
  reset(bowl);
  ASSERT_EQ(simplex_minimize(simplex, values, 2, 1e-12, bowl, nullptr, &evaluations), 0);
  EXPECT_NEAR(simplex[1][1], 1.0, 1e-4);
  EXPECT_NEAR(simplex[1][2], -2.0, 1e-4);
  for (int i = 2; i <= 3; ++i) EXPECT_LE(values[1], values[i]);
  EXPECT_EQ(values[1], bowl(nullptr, simplex[1]));
  EXPECT_GT(evaluations, 0);

  // Every evaluation is counted, those of a shrink included; this valley with a crease makes the
  // simplex shrink.
  auto creased = [](void* data, const double* p) {
    ++*static_cast<int*>(data);
    return std::fabs(p[1] - 3.0) + 10.0 * std::fabs(p[2] - p[1]);
  };
  reset(creased);
  int calls = 0;
  simplex_minimize(simplex, values, 2, 1e-12, creased, &calls, &evaluations);
  EXPECT_EQ(evaluations, calls);

  auto falling = [](void*, const double* p) { return -p[1] - p[2]; };
  reset(falling);
  EXPECT_EQ(simplex_minimize(simplex, values, 2, 1e-12, falling, nullptr, &evaluations), -1);
  EXPECT_GE(evaluations, kSimplexEvaluations);
  EXPECT_LE(evaluations, kSimplexEvaluations + 4);

  reset(bowl);
  EXPECT_EQ(simplex_minimize(simplex, values, 2, 1e-12, nullptr, nullptr, &evaluations), 0);
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(simplex[1][1], 0.0);
  real_vector_free(values, 1, 3);
  real_matrix_free(simplex, 1, 3, 1, 2);
}

TEST_F(MinimiserTest, RealVectorsAndMatricesAreIndexedFromTheirLowerBound) {
  struct Range {
    int l, h;
  };
  for (const Range& r : {Range{1, 4}, Range{-2, 2}, Range{0, 0}, Range{3, 3}}) {
    double* v = real_vector_alloc(r.l, r.h);
    for (int i = r.l; i <= r.h; ++i) v[i] = 10.0 * i;
    for (int i = r.l; i <= r.h; ++i) EXPECT_EQ(v[i], 10.0 * i);
    real_vector_free(v, r.l, r.h);
  }
  for (const Range& rows : {Range{1, 3}, Range{-1, 1}}) {
    for (const Range& cols : {Range{1, 2}, Range{-2, 0}, Range{0, 4}}) {
      double** m = real_matrix_alloc(rows.l, rows.h, cols.l, cols.h);
      for (int i = rows.l; i <= rows.h; ++i)
        for (int j = cols.l; j <= cols.h; ++j) m[i][j] = 100.0 * i + j;
      for (int i = rows.l; i <= rows.h; ++i)
        for (int j = cols.l; j <= cols.h; ++j) EXPECT_EQ(m[i][j], 100.0 * i + j);
      real_matrix_free(m, rows.l, rows.h, cols.l, cols.h);
    }
  }
}

// The 0-based entry: the start vector is moved to the minimum, the function and its gradient see
// the parameters 0-based, and a break is -2 with the parameters at the best point so far.
double bowl0(void*, const double* p) { return (p[0] - 1.0) * (p[0] - 1.0) + 4.0 * (p[1] + 2.0) * (p[1] + 2.0) + 3.0; }
void bowl0_gradient(void*, const double* p, double* g) {
  g[0] = 2.0 * (p[0] - 1.0);
  g[1] = 8.0 * (p[1] + 2.0);
}
// The valley above, 0-based.
double valley0(void*, const double* p) { return valley(nullptr, p - 1); }
void valley0_gradient(void*, const double* p, double* g) { valley_gradient(nullptr, p - 1, g - 1); }
int stop_at_once(int) { return 1; }

TEST_F(MinimiserTest, DirectionSetMinimisesAZeroBasedVectorAndStopsOnABreak) {
  double p[2] = {5.0, 5.0};
  int evaluations = 0;
  double value = 0.0;
  ASSERT_EQ(minimize_direction_set(p, 2, 1e-10, &evaluations, &value, bowl0, nullptr, bowl0_gradient, nullptr), 0);
  EXPECT_NEAR(p[0], 1.0, 1e-5);
  EXPECT_NEAR(p[1], -2.0, 1e-5);
  EXPECT_NEAR(value, 3.0, 1e-9);
  EXPECT_GT(evaluations, 0);

  const double start[2] = {-1.2, 1.0};
  double v[2] = {start[0], start[1]};
  ASSERT_EQ(minimize_direction_set(v, 2, 1e-10, &evaluations, &value, valley0, nullptr, valley0_gradient, nullptr), 0);
  EXPECT_NEAR(v[0], 1.0, 1e-4);
  EXPECT_NEAR(v[1], 1.0, 1e-4);

  double q[2] = {start[0], start[1]};
  EXPECT_EQ(minimize_direction_set(q, 2, 1e-10, &evaluations, &value, valley0, nullptr, valley0_gradient,
                                   stop_at_once),
            -2);
  EXPECT_EQ(value, valley0(nullptr, q)) << "the parameters stay at the best point reached";
  EXPECT_LT(value, valley0(nullptr, start));
}

}  // namespace
}  // namespace tracery
