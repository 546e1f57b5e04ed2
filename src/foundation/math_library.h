#pragma once
// The program's own math library: truncation, absolute value, minimum and maximum, hypotenuse,
// angle normalisation and the trigonometric functions with their own range reduction and
// approximations. Domain errors are fatal math errors and never return to the caller.
//
// Angles that are exactly a whole number of quarter turns as the program computes them (the
// double nearest n * kHalfPi, for |x| below 2^20) give exact results: math_sin(kPi) and
// math_cos(kHalfPi) are 0, so math_tan(kHalfPi) is math error 8. Every other argument is
// reduced against an extended-precision pi, so sine and cosine stay within about one unit in
// the last place up to the largest argument that still has whole turns (beyond: math error 6).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracery {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 6.28318530717958647692;
inline constexpr double kHalfPi = 1.57079632679489661923;
inline constexpr double kTwoOverPi = 0.63661977236758134308;

// Math error codes passed to report_math_error.
inline constexpr int kMathErrorArcSineDomain = 2;  // math_asin, math_acos: |x| > 1
inline constexpr int kMathErrorNoIntegerPart = 6;  // math_trunc: x - 1 == x (or not a number)
inline constexpr int kMathErrorAngleRange = 7;     // normalize_angle: result outside [0, 2*pi)
inline constexpr int kMathErrorTangentPole = 8;    // math_tan: cosine exactly zero

double math_trunc(double x);  // toward zero; -0 gives +0

// The small helpers sit on the path of every drawn point, so they are inline.
inline double math_fabs(double x) { return __builtin_fabs(x); }
inline double math_min(double a, double b) { return a <= b ? a : b; }  // a when equal
inline double math_max(double a, double b) { return a > b ? a : b; }   // b when equal

// The processor's square root (a negative argument gives a NaN, as the instruction does).
inline double math_sqrt(double x) {
#if defined(__SSE2__)
  const __m128d v = _mm_set_sd(x);
  return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
#else
  return __builtin_sqrt(x);
#endif
}

inline double math_hypot(double a, double b) { return math_sqrt(b * b + a * a); }

double normalize_angle(double angle);  // the same angle in [0, 2*pi)
double math_sin(double x);
double math_cos(double x);
double math_tan(double x);
double math_atan(double x);             // in [-pi/2, pi/2]
double math_atan2(double y, double x);  // in (-pi, pi]; 0 when x and y are both zero
double math_asin(double x);
double math_acos(double x);
[[noreturn]] void report_math_error(int code, double argument);

}  // namespace tracery
