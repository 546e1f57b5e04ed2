#pragma once
// Minimisation of a function of several real parameters, for fitting a transform to pairs of
// digitised and known points. The driver alternates a variable-metric (BFGS) descent with line
// searches and a downhill simplex, restarting until the parameters settle. Vectors and matrices
// are indexed from 1, as the caller's parameter array is.

namespace tracery {

// The objective at the parameters p[1..n].
using MinimizerObjective = double (*)(void* data, const double* p);
// Its gradient at p[1..n] into gradient[1..n].
using MinimizerGradient = void (*)(void* data, const double* p, double* gradient);
// Told the evaluation count so far; non-zero cancels the minimisation.
using MinimizerProgress = int (*)(int evaluations);
// A function of one real, for the line search.
using LineFunction = double (*)(void* data, double t);

// Passes of the driver; the parameters must have settled from the third on.
inline constexpr int kMinimizerPasses = 6;
inline constexpr int kMinimizerSettlePass = 3;
inline constexpr int kVariableMetricIterations = 200;
inline constexpr int kBrentIterations = 100;
inline constexpr double kLineSearchTolerance = 1e-5;
inline constexpr int kSimplexEvaluations = 10000;
// The callback is asked after this many more variable-metric iterations, or simplex evaluations,
// than at its last report.
inline constexpr int kProgressIterationStep = 200;
inline constexpr int kProgressEvaluationStep = 2000;
// The start simplex steps each parameter by this fraction of itself; a step smaller than the
// floor becomes +-kSimplexTinyStep (negative for a parameter <= 0).
inline constexpr double kSimplexStepFraction = 0.05;
inline constexpr double kSimplexStepFloor = 1e-20;
inline constexpr double kSimplexTinyStep = 1e-20;
// How far one parabolic step of the bracketing may reach, in units of the last interval.
inline constexpr double kBracketMagnificationLimit = 100.0;
// The small absolute term of the convergence tests.
inline constexpr double kMinimizerEpsilon = 1e-10;

// Minimises from params[1..n], which end at the best point reached. 0 converged, -1 not converged
// after the last pass, -2 cancelled by the callback (which may be null). evaluations receives the
// work done (variable-metric iterations plus simplex evaluations), value the objective at params.
int minimize_function(double* params, int n, double ftol, int* evaluations, double* value,
                      MinimizerObjective objective, void* objective_data, MinimizerGradient gradient,
                      void* gradient_data, MinimizerProgress progress);

// The minimiser as the fitting code calls it: the start vector start[0..n-1] (0-based) is moved
// in place to the minimum of function, whose gradient is given. The function and the gradient
// see the parameters 0-based. 0 converged, -1 not converged, -2 when the break callback (which
// may be null) asked to stop; evaluations receives the work done, value (may be null) the
// function at the result.
using DirectionSetFunction = double (*)(void* data, const double* p);
using DirectionSetGradient = void (*)(void* data, const double* p, double* gradient);
int minimize_direction_set(double* start, int n, double tolerance, int* evaluations, double* value,
                           DirectionSetFunction function, void* data, DirectionSetGradient gradient,
                           MinimizerProgress break_callback);

// BFGS descent from params[1..n] with line searches. 0, or -1 when it did not converge within
// kVariableMetricIterations (iterations is then one more) or a line search failed.
int variable_metric_minimize(double* params, int n, double ftol, int* iterations, double* value,
                             MinimizerObjective objective, void* objective_data, MinimizerGradient gradient,
                             void* gradient_data);

// Moves point[1..n] to the minimum along direction[1..n] and replaces the direction by the step
// taken; trial[1..n] is work space and ends at the new point. 0, or -1 when Brent's method did not
// converge (the point still moves to the best place found).
int line_minimize(double* point, double* direction, int n, double* value, MinimizerObjective objective,
                  void* objective_data, double* trial);

// From the start values a and b, a triple a, b, c with f(b) not above f(a) and below f(c), and the
// three values.
void bracket_minimum(double* a, double* b, double* c, double* fa, double* fb, double* fc, LineFunction f,
                     void* data);

// Brent's method inside the bracket (a, b, c): 0, or -1 after kBrentIterations; x and value get
// the best point found in either case.
int brent_minimize(double a, double b, double c, LineFunction f, void* data, double tolerance, double* x,
                   double* value);

// Nelder-Mead from the simplex rows 1..n+1 (each n parameters) and their values; the best vertex
// ends in row 1. 0 converged, -1 after kSimplexEvaluations; a null objective returns 0 at once.
// evaluations receives the number of evaluations made.
int simplex_minimize(double** simplex, double* values, int n, double ftol, MinimizerObjective objective,
                     void* objective_data, int* evaluations);

// Tries the point through the face opposite the worst vertex at the factor (-1 reflects, 2
// expands, 0.5 contracts); a better trial replaces the worst vertex and updates sums[1..n].
// Returns the value at the trial point, counting the evaluation.
double simplex_try(double** simplex, double* values, double* sums, int n, MinimizerObjective objective,
                   void* objective_data, int worst, int* evaluations, double factor, double* trial);

// Real vectors and matrices indexed from l (rows l..h, columns l2..h2).
double* real_vector_alloc(int l, int h);
void real_vector_free(double* v, int l, int h);
double** real_matrix_alloc(int l, int h, int l2, int h2);
void real_matrix_free(double** m, int l, int h, int l2, int h2);

}  // namespace tracery
