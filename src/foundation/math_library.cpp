#include "foundation/math_library.h"

#include <cstdint>
#include <cstring>

#include "foundation/base_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

// ---- Constants -------------------------------------------------------------------------

// math_trunc converts through a 32-bit integer below this limit; above it the integer part is
// split at multiples of 1 / kTruncSplit, which keeps each half below the limit.
constexpr double kTruncLimit = 2147483648.0;        // 2^31
constexpr double kTruncSplit = 1.0 / 2147483648.0;  // 2^-31

constexpr double kQuarterPi = 0x1.921fb54442d18p-1;
// Low parts: kPi + kPiLo and kHalfPi + kHalfPiLo carry pi and pi/2 to about 107 bits.
constexpr double kPiLo = 0x1.1a62633145c07p-53;
constexpr double kHalfPiLo = 0x1.1a62633145c07p-54;

// pi/2 in four parts. The first three have 33 significant bits, so n * part is exact for
// every quarter-turn count n below 2^20; together they give pi/2 to about 150 bits.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2ep-69;
constexpr double kHalfPi4 = 0x1.b839a252049c1p-104;
// Arguments below this take the four-part reduction, larger ones the 2/pi bit table.
constexpr double kMediumLimit = 1048576.0;  // 2^20
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to the nearest integer.
constexpr double kRoundingShift = 0x1.8p52;
// A remainder this small may come from an exact quarter-turn value (n * kHalfPi).
constexpr double kSnapWindow = 0x1p-30;
// The reduced argument never exceeds a quarter of pi by more than rounding.
constexpr double kReducedBound = kQuarterPi * (1.0 + 0x1p-20);

// The first 192 bits of 2/pi as a binary fraction, most significant word first.
constexpr std::uint64_t kTwoOverPiBits[3] = {0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull,
                                             0xdb6295993c439041ull};

// Sine kernel: sin(r) = r + r^3 * S(r^2) for |r| <= pi/4 (weighted minimax fit).
constexpr double kSin1 = -0x1.5555555555548p-3;
constexpr double kSin2 = 0x1.111111110f7d0p-7;
constexpr double kSin3 = -0x1.a01a019bfdf04p-13;
constexpr double kSin4 = 0x1.71de3567d4988p-19;
constexpr double kSin5 = -0x1.ae5e5a929b869p-26;
constexpr double kSin6 = 0x1.5d8fd1ff72dd2p-33;
// Cosine kernel: cos(r) = 1 - r^2/2 + r^4 * C(r^2) for |r| <= pi/4 (weighted minimax fit).
constexpr double kCos1 = 0x1.555555555554bp-5;
constexpr double kCos2 = -0x1.6c16c16c14f91p-10;
constexpr double kCos3 = 0x1.a01a019c844f2p-16;
constexpr double kCos4 = -0x1.27e4f7eac49d9p-22;
constexpr double kCos5 = 0x1.1ee9d7b4d023fp-29;
constexpr double kCos6 = -0x1.8fa499fea1e99p-37;

// Arc tangent. Below kAtanTableStart the kernel takes |x| itself; up to kAtanReciprocal the
// argument is shifted by the nearest lower table point a = k / kAtanTableScale,
// atan(x) = atan(a) + atan((x - a) / (1 + x * a)); from kAtanReciprocal on,
// atan(x) = pi/2 - atan(1/x). The kernel argument thus stays within [0, 1/4].
constexpr double kAtanTableStart = 0.125;
constexpr double kAtanReciprocal = 4.0;
constexpr double kAtanTableScale = 8.0;
constexpr double kAtanTableStep = 0.125;
// atan(v) = v + v * w * N(w) / D(w) with w = v^2: a [4/4] Pade approximant of
// (atan(v)/v - 1)/w, good to 2^-60 relative on [0, 1/4].
constexpr double kAtanN0 = -0x1.5555555555555p-2;
constexpr double kAtanN1 = -0x1.24d3fc68324d4p-1;
constexpr double kAtanN2 = -0x1.2bba29cd69524p-2;
constexpr double kAtanN3 = -0x1.5d3190859d5aap-5;
constexpr double kAtanN4 = -0x1.d8505bff0526dp-13;
constexpr double kAtanD1 = 0x1.286bca1af286cp+1;
constexpr double kAtanD2 = 0x1.d6c9500cae5d8p+0;
constexpr double kAtanD3 = 0x1.24ef09fc833fep-1;
constexpr double kAtanD4 = 0x1.c2aad44967760p-5;

// atan(k / 8) for k = 0..31 as a high and a low part.
struct TableAngle {
  double hi;
  double lo;
};
constexpr TableAngle kAtanTable[32] = {
    {0x0.0p+0, 0x0.0p+0},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
    {0x1.b034f38649c88p-1, -0x1.be88d6936f833p-55},
    {0x1.cac7c57846f9ep-1, 0x1.0dae13ad18a6bp-55},
    {0x1.e24dd44c855d1p-1, 0x1.f7ac612ab33d8p-55},
    {0x1.f730bd281f69bp-1, 0x1.007887af0cbbdp-56},
    {0x1.04e67277a01d7p+0, 0x1.7115496c13eb6p-57},
    {0x1.0d38f2c5ba09fp+0, -0x1.bd0dc231bfd70p-54},
    {0x1.14b1dd5f90ce1p+0, -0x1.212d570a63fa2p-56},
    {0x1.1b6e192ebbe44p+0, 0x1.b1b466a88828ep-54},
    {0x1.21862f3fade36p+0, 0x1.4887628d68748p-54},
    {0x1.270ef55a53a25p+0, -0x1.a66b1af5f84fbp-54},
    {0x1.2c1a241d66dc3p+0, 0x1.82b2d58b6a8e9p-54},
    {0x1.30b6d796a4da8p+0, 0x1.6254cb03bb199p-54},
    {0x1.34f1fbb19eb09p+0, 0x1.80d79b4cf61d5p-55},
    {0x1.38d6a6ce13353p+0, -0x1.12c77e8a80f5cp-55},
    {0x1.3c6e650b38047p+0, 0x1.6b63b358e746dp-54},
    {0x1.3fc176b7a8560p+0, -0x1.441a3bd3f1083p-59},
    {0x1.42d70411f9ec1p+0, 0x1.2b08db7f10896p-55},
    {0x1.45b54837351a0p+0, 0x1.9e4a72eedacc4p-56},
    {0x1.4861b4cfbe710p+0, -0x1.567d3d25932d1p-57},
    {0x1.4ae10fc6589a5p+0, -0x1.3b03e8a27f555p-54},
    {0x1.4d378c1999a0dp+0, -0x1.c857a639541c8p-57},
    {0x1.4f68dea672617p+0, 0x1.934f9f2b0020ep-54},
    {0x1.51784fa1544bap+0, -0x1.236e3c857c019p-54},
};

// ---- Exact arithmetic helpers ----------------------------------------------------------

// a + b = sum + error exactly, for any a and b.
inline void two_sum(double a, double b, double& sum, double& error) {
  sum = a + b;
  const double bv = sum - a;
  error = (a - (sum - bv)) + (b - bv);
}

// a + b = sum + error exactly, when |a| >= |b| or a is zero.
inline void fast_two_sum(double a, double b, double& sum, double& error) {
  sum = a + b;
  error = b - (sum - a);
}

// a * b = product + error exactly (Dekker's splitting; no fused multiply-add needed).
inline void two_product(double a, double b, double& product, double& error) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double ca = kSplitter * a;
  const double a_hi = ca - (ca - a);
  const double a_lo = a - a_hi;
  const double cb = kSplitter * b;
  const double b_hi = cb - (cb - b);
  const double b_lo = b - b_hi;
  product = a * b;
  error = ((a_hi * b_hi - product) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

inline std::uint64_t bits_of(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline double double_of(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

inline double power_of_two(int exponent) {  // 2^exponent for -1022 <= exponent <= 1023
  return double_of(static_cast<std::uint64_t>(exponent + 1023) << 52);
}

// False where no integer part can be formed: x - 1 == x (infinite or beyond 2^53 with an even
// last digit) or x is not a number.
inline bool has_integer_part(double x) { return x - 1.0 != x && x == x; }

// ---- Range reduction -------------------------------------------------------------------

// x = n * pi/2 + (hi + lo) with |hi + lo| <= pi/4 (plus rounding); quadrant = n mod 4.
struct Reduced {
  double hi;
  double lo;
  int quadrant;
};

// The reduction of a large argument (2^20 <= ax < 2^57): the product of its 53-bit integer
// significand with the bits of 2/pi gives the quarter-turn count modulo 4 and the fraction of
// a quarter turn to about 120 bits, whatever the cancellation.
Reduced reduce_large(double ax) {
  const std::uint64_t bits = bits_of(ax);
  const int exponent = static_cast<int>(bits >> 52) - 1075;  // ax = significand * 2^exponent
  const std::uint64_t significand = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  // The callers' limits (2^20 and whole turns) keep the binary point inside the product.
  const bool in_range = exponent >= -32 && exponent <= 4;
  TR_ASSERT(in_range);
  if (!in_range) return {0.0, 0.0, 0};

  // significand * bits of 2/pi as a 256-bit number, least significant word first.
  using u128 = unsigned __int128;
  const u128 p0 = static_cast<u128>(significand) * kTwoOverPiBits[2];
  const u128 p1 = static_cast<u128>(significand) * kTwoOverPiBits[1];
  const u128 p2 = static_cast<u128>(significand) * kTwoOverPiBits[0];
  std::uint64_t word[4];
  word[0] = static_cast<std::uint64_t>(p0);
  u128 carry = (p0 >> 64) + static_cast<std::uint64_t>(p1);
  word[1] = static_cast<std::uint64_t>(carry);
  carry = (carry >> 64) + (p1 >> 64) + static_cast<std::uint64_t>(p2);
  word[2] = static_cast<std::uint64_t>(carry);
  carry = (carry >> 64) + (p2 >> 64);
  word[3] = static_cast<std::uint64_t>(carry);

  // The binary point of ax * 2/pi lies at bit 192 - exponent of the product.
  const int point = 192 - exponent;
  auto bits_at = [&word](int position) -> std::uint64_t {  // 64 bits from position upward
    const int w = position >> 6;
    const int shift = position & 63;
    const std::uint64_t low = word[w] >> shift;
    if (shift == 0 || w == 3) return low;
    return low | (word[w + 1] << (64 - shift));
  };
  int quadrant = static_cast<int>(bits_at(point) & 3);
  std::uint64_t frac_hi = bits_at(point - 64);
  std::uint64_t frac_lo = bits_at(point - 128);

  // Round to the nearest quarter turn: a fraction of one half or more counts the next one.
  bool negative = false;
  if (frac_hi >> 63) {
    quadrant = (quadrant + 1) & 3;
    negative = true;
    frac_lo = ~frac_lo + 1;
    frac_hi = ~frac_hi + (frac_lo == 0 ? 1 : 0);
  }
  if (frac_hi == 0 && frac_lo == 0) return {0.0, 0.0, quadrant};

  // The fraction (frac_hi:frac_lo) * 2^-128 as two doubles of 53 bits each: shift its
  // leading one to the top, then take the first and the next 53 bits.
  const int scale = frac_hi ? __builtin_clzll(frac_hi) : 64 + __builtin_clzll(frac_lo);
  std::uint64_t top = frac_hi;
  std::uint64_t rest = frac_lo;
  if (scale >= 64) {
    top = frac_lo << (scale - 64);
    rest = 0;
  } else if (scale > 0) {
    top = (frac_hi << scale) | (frac_lo >> (64 - scale));
    rest = frac_lo << scale;
  }
  const double f_hi = static_cast<double>(top >> 11) * power_of_two(-53 - scale);
  const double f_lo =
      static_cast<double>(((top & 0x7ff) << 42) | (rest >> 22)) * power_of_two(-106 - scale);

  // Quarter turns to radians: (f_hi + f_lo) * (pi/2) in double-double.
  double product;
  double error;
  two_product(f_hi, kHalfPi, product, error);
  error += f_hi * kHalfPiLo + f_lo * kHalfPi;
  Reduced r;
  fast_two_sum(product, error, r.hi, r.lo);
  if (negative) {
    r.hi = -r.hi;
    r.lo = -r.lo;
  }
  r.quadrant = quadrant;
  return r;
}

// Reduces |x| to the nearest quarter turn. The caller has checked that ax has whole turns.
// The medium path has no data-dependent branch, so that mixed angles run at an even pace.
[[gnu::always_inline]] inline Reduced reduce_quarter_turns(double ax) {
  if (!(ax < kMediumLimit)) return reduce_large(ax);
  const double n = (ax * kTwoOverPi + kRoundingShift) - kRoundingShift;
  // ax - n * part 1 is exact; the next two products are exact and subtracted with their
  // rounding errors kept; the fourth part only adds to the low word.
  const double r1 = ax - n * kHalfPi1;
  double s2;
  double e2;
  two_sum(r1, -n * kHalfPi2, s2, e2);
  double s3;
  double e3;
  two_sum(s2, -n * kHalfPi3, s3, e3);
  Reduced r;
  fast_two_sum(s3, (e2 + e3) - n * kHalfPi4, r.hi, r.lo);
  r.quadrant = static_cast<int>(n) & 3;
  // A whole number of quarter turns as the program writes it (n * kHalfPi rounded) folds to
  // exactly 0, so that sin(pi), cos(pi/2) and their kin come out exact.
  if (math_fabs(r.hi) < kSnapWindow && n * kHalfPi == ax) {
    r.hi = 0.0;
    r.lo = 0.0;
  }
  TR_ASSERT(math_fabs(r.hi) <= kReducedBound);
  return r;
}

// The angle functions reduce by whole turns: an argument without them is math error 6.
inline void check_whole_turns(double ax) {
  if (!(ax < kMediumLimit)) {
    const double turns = ax / kTwoPi;
    if (!has_integer_part(turns)) report_math_error(kMathErrorNoIntegerPart, turns);
  }
}

// ---- Kernels ---------------------------------------------------------------------------

// sin(hi + lo) for |hi| <= pi/4, |lo| <= ulp(hi).
[[gnu::always_inline]] inline double sin_kernel(double hi, double lo) {
  const double w = hi * hi;
  const double s = kSin2 + w * (kSin3 + w * (kSin4 + w * (kSin5 + w * kSin6)));
  const double v = w * hi;
  return hi + (v * (kSin1 + w * s) + lo * (1.0 - 0.5 * w));
}

// cos(hi + lo) for |hi| <= pi/4, |lo| <= ulp(hi).
[[gnu::always_inline]] inline double cos_kernel(double hi, double lo) {
  const double w = hi * hi;
  const double c = kCos1 + w * (kCos2 + w * (kCos3 + w * (kCos4 + w * (kCos5 + w * kCos6))));
  const double half_w = 0.5 * w;
  const double t = 1.0 - half_w;
  // (1 - t) - half_w is the exact rounding error of t.
  return t + (((1.0 - t) - half_w) + (w * w * c - hi * lo));
}

// Sine of the reduced argument shifted by quadrant quarter turns, with the sign bit `sign`
// (0 or the sign bit) folded in. Both kernels run and the quadrant picks one with bit
// operations: random quadrants would otherwise cost a mispredicted branch per call.
[[gnu::always_inline]] inline double sin_of_quadrant(const Reduced& r, int quadrant,
                                                     std::uint64_t sign) {
  const std::uint64_t s = bits_of(sin_kernel(r.hi, r.lo));
  const std::uint64_t c = bits_of(cos_kernel(r.hi, r.lo));
  const std::uint64_t odd = 0 - static_cast<std::uint64_t>(quadrant & 1);
  const std::uint64_t negate = static_cast<std::uint64_t>(quadrant & 2) << 62;
  return double_of(((s & ~odd) | (c & odd)) ^ negate ^ sign);
}

constexpr std::uint64_t kSignBit = 1ull << 63;

// atan(v) for 0 <= v <= 1/4.
[[gnu::always_inline]] inline double atan_kernel(double v) {
  const double w = v * v;
  const double n = kAtanN0 + w * (kAtanN1 + w * (kAtanN2 + w * (kAtanN3 + w * kAtanN4)));
  const double d = 1.0 + w * (kAtanD1 + w * (kAtanD2 + w * (kAtanD3 + w * kAtanD4)));
  return v + v * w * (n / d);
}

// An arc tangent as base + rest, with rest small beside base, so that callers can add or
// subtract multiples of pi with a single final rounding.
struct AngleParts {
  double base;
  double rest;
};

// atan(z) for z >= 0 (or not a number).
[[gnu::always_inline]] inline AngleParts atan_parts(double z) {
  if (z >= kAtanReciprocal) return {kHalfPi, kHalfPiLo - atan_kernel(1.0 / z)};
  if (z >= kAtanTableStart) {
    const int k = static_cast<int>(z * kAtanTableScale);  // 1..31
    const double a = k * kAtanTableStep;
    // z - a is exact: a <= z < 2a.
    const double v = (z - a) / (z * a + 1.0);
    return {kAtanTable[k].hi, kAtanTable[k].lo + atan_kernel(v)};
  }
  return {0.0, atan_kernel(z)};
}

// atan(num / den) for num, den >= 0, den not zero; a steep ratio takes den / num directly.
[[gnu::always_inline]] inline AngleParts atan_ratio_parts(double num, double den) {
  if (num >= kAtanReciprocal * den) return {kHalfPi, kHalfPiLo - atan_kernel(den / num)};
  return atan_parts(num / den);
}

inline double sum_of(const AngleParts& a) { return a.base + a.rest; }

// pi - (base + rest) with one final rounding.
inline double pi_minus(const AngleParts& a) {
  double s;
  double e;
  fast_two_sum(kPi, -a.base, s, e);
  return s + (e + (kPiLo - a.rest));
}

}  // namespace

// ---- Public routines -------------------------------------------------------------------

double math_trunc(double x) {
  const bool negative = x < 0.0;  // -0 counts as not negative
  const double ax = math_fabs(x);
  double result;
  if (ax < kTruncLimit) {
    const int whole = static_cast<int>(ax);
    TR_ASSERT(whole >= 0);
    TR_ASSERT(whole <= ax);
    result = whole;
  } else if (!has_integer_part(ax)) {
    report_math_error(kMathErrorNoIntegerPart, x);
  } else {
    // Below 2^54 one split suffices: ax * 2^-31 is under the conversion limit.
    const double hi = math_trunc(ax * kTruncSplit) * (1.0 / kTruncSplit);
    TR_ASSERT(hi <= ax);
    result = hi + math_trunc(ax - hi);
  }
  return negative ? -result : result;
}

double normalize_angle(double angle) {
  if (angle - 1.0 == angle) angle = 0.0;
  const double q = angle / kTwoPi;
  double r = (q - math_trunc(q)) * kTwoPi;
  if (r < 0.0) r += kTwoPi;
  if (r >= kTwoPi) r -= kTwoPi;
  if (r >= kTwoPi || r < 0.0) report_math_error(kMathErrorAngleRange, angle);
  return r;
}

double math_sin(double x) {
  const double ax = math_fabs(x);
  check_whole_turns(ax);
  const Reduced r = reduce_quarter_turns(ax);
  return sin_of_quadrant(r, r.quadrant, bits_of(x) & kSignBit);
}

double math_cos(double x) {
  const double ax = math_fabs(x);
  check_whole_turns(ax);
  const Reduced r = reduce_quarter_turns(ax);
  return sin_of_quadrant(r, r.quadrant + 1, 0);
}

double math_tan(double x) {
  const double ax = math_fabs(x);
  check_whole_turns(ax);
  const Reduced r = reduce_quarter_turns(ax);
  const double s = sin_of_quadrant(r, r.quadrant, bits_of(x) & kSignBit);
  const double k = sin_of_quadrant(r, r.quadrant + 1, 0);
  if (k == 0.0) report_math_error(kMathErrorTangentPole, x);
  return s / k;
}

double math_atan(double x) {
  const double a = sum_of(atan_parts(math_fabs(x)));
  return double_of(bits_of(a) ^ (bits_of(x) & kSignBit));
}

double math_atan2(double y, double x) {
  if (x == 0.0) {
    if (y > 0.0) return kHalfPi;
    if (y < 0.0) return -kHalfPi;
    return y == 0.0 ? 0.0 : y;
  }
  const AngleParts t = atan_ratio_parts(math_fabs(y), math_fabs(x));
  if (x > 0.0) {
    const double a = sum_of(t);
    return double_of(bits_of(a) ^ (bits_of(y) & kSignBit));
  }
  if (x < 0.0) {
    // The angle of (x, y) is pi - atan(|y/x|), negated below the axis; -0 counts as above.
    const double a = pi_minus(t);
    return y < 0.0 ? -a : a;
  }
  return x + y;  // x is not a number
}

double math_asin(double x) {
  if (math_fabs(x) > 1.0) report_math_error(kMathErrorArcSineDomain, x);
  // (1 - x)(1 + x) keeps the digits that 1 - x*x loses near |x| = 1.
  return math_atan2(x, math_sqrt((1.0 - x) * (1.0 + x)));
}

double math_acos(double x) {
  if (math_fabs(x) > 1.0) report_math_error(kMathErrorArcSineDomain, x);
  // The angle of (x, sqrt(1 - x^2)) equals pi/2 - asin(x) without its cancellation near 1.
  return math_atan2(math_sqrt((1.0 - x) * (1.0 + x)), x);
}

void report_math_error(int code, double argument) {
  // The catalogue may not be open yet when a math error strikes; the built-in texts cover it.
  const bool catalogue = messages_available() != 0;
  int text_id = 0;
  const char* fallback = "unexpected condition";
  switch (code) {
    case kMathErrorArcSineDomain:
      text_id = 21;
      fallback = "arc sine or arc cosine of a value outside -1 to 1";
      break;
    case kMathErrorNoIntegerPart:
      text_id = 22;
      fallback = "the number is too large to have an integer part";
      break;
    case kMathErrorAngleRange:
      text_id = 23;
      fallback = "the angle cannot be brought into one turn";
      break;
    case kMathErrorTangentPole:
      text_id = 24;
      fallback = "tangent of an angle whose cosine is zero";
      break;
    default:
      text_id = 26;
      break;
  }
  const char* title = catalogue ? lookup_message(221, 20) : "Math error";
  const char* reason = catalogue ? lookup_message(221, text_id) : fallback;
  const char* label = catalogue ? lookup_message(221, 25) : "argument";
  fatal_error("%s %d: %s (%s %.17g)", title, code, reason, label, argument);
}

}  // namespace tracery
