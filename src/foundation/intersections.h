#pragma once
// The intersection of two 3D lines or segments given by their end points, with tolerances that
// scale with the coordinates (object snap, the application interface's intersection request), and
// small square linear systems by cofactors and Cramer's rule (tablet calibration).
#include "foundation/vector3.h"

namespace tracery {

// Relative tolerance: coordinate tolerance per unit of the largest coordinate, the coplanarity
// factor per unit of the segment lengths' product, and the axis-conditioning factor.
inline constexpr double kIntersectionRelativeTolerance = 1e-8;
// The sine below which two lines count as parallel; also the floor of the coplanarity scale.
inline constexpr double kIntersectionParallelFactor = 1e-10;
// How many coordinate tolerances the points found on the two lines may differ by.
inline constexpr double kIntersectionAgreementFactor = 100.0;
// The largest order determinant_cofactor takes (its cost grows as n!).
inline constexpr int kCofactorMaxOrder = 8;

// points holds A1, A2 (the first line) and B1, B2 (the second). 1 with the intersection in out;
// 0 with out untouched when they do not meet: parallel, collinear, skew, both degenerate, or,
// with segments non-zero, meeting outside either segment. A line of zero length is a point that
// meets the other line when it lies on it.
int intersect_lines_3d(const Point3 points[4], int segments, Point3& out);

// 1 when each coordinate of the point lies within [min - tolerance, max + tolerance] of the two
// corners' coordinates.
int point_in_box_tol(const Point3& point, const Point3& a, const Point3& b, double tolerance);

// The determinant of the n x n matrix held by columns: columns[c][r] is row r of column c. The
// column pointers are exchanged while it runs and restored. 0 (reported) for n outside
// 1..kCofactorMaxOrder.
double determinant_cofactor(int n, const double** columns);

// Solves the system whose matrix is held by columns for the n unknowns in out: 0, or -1 when the
// determinant is zero (or n is out of range) and out is untouched.
int solve_cramer(int n, const double** columns, const double* rhs, double* out);

// Solves the n x n system held row by row (matrix[r * n + c]) for solution[0..n-1] by Cramer's
// rule: 0, or -1 with the solution untouched when the determinant is zero against the size of
// the rows (kSingularRelativeTolerance times the product of their lengths), so that a system
// made singular only by rounding is refused at any scale, or n is outside 1..kCofactorMaxOrder.
inline constexpr double kSingularRelativeTolerance = 1e-12;
int solve_linear_system(int n, const double* matrix, const double* rhs, double* solution);

}  // namespace tracery
