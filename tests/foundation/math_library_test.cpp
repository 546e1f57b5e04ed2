/*
 * Checks the math functions against exact values, the C library and fixed fatal error texts.
 * Accuracy is measured in units in the last place by ulp_distance, and same_bits takes over where
 * the sign of a zero matters. Calls that must fail go through expectMathError, which uses
 * fatalText to catch the thrown FatalErrorThrown and account for one Fatal report. The bulk
 * comparisons keep only the worst argument, so a failing sweep prints one line instead of
 * thousands. Random arguments come from generators with constant seeds, so a failing run can be
 * repeated.
 */
#include "foundation/math_library.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Distance in units in the last place, counting across zero.
double ulp_distance(double a, double b) {
  // Equal infinities and zeros of either sign leave here with distance 0, so a wrong sign on a
  // zero result goes unnoticed by this measure.
  if (a == b) return 0.0;
  // A NaN on either side, or on both, exceeds every finite limit and so fails the comparison.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::infinity();
  // Maps the bit pattern to an integer that grows with the value. Negative doubles have the sign
  // bit set and are mirrored: the smallest negative subnormal has i = min + 1 and becomes -1, the
  // smallest positive one is 1, so they are 2 apart, with both zeros at 0 between them.
  auto ordered = [](double x) {
    std::int64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  return std::fabs(static_cast<double>(ordered(a) - ordered(b)));
}

// Unlike ==, this tells -0.0 from 0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class MathLibraryTest : public TraceryTest {
 protected:
  // One test ends with the message catalogue loaded; the reset keeps that state from reaching the
  // next test.
  void TearDown() override {
    reset_message_state();
    TraceryTest::TearDown();
  }

  // Runs the call, which must end in a fatal error; returns the fatal text.
  std::string fatalText(const std::function<void()>& call) {
    std::string text;
    try {
      call();
      // Records the failure without leaving the function, so the report count below is still
      // checked and an empty text goes back to the caller.
      ADD_FAILURE() << "the call returned instead of ending in a fatal error";
    } catch (const FatalErrorThrown& e) {
      text = e.what();
    }
    expectReports(ReportKind::Fatal, 1);
    return text;
  }

  void expectMathError(int code, const std::function<void()>& call) {
    const std::string text = fatalText(call);
    // The colon belongs to the search text: without it, code 6 would also match a message for code
    // 61.
    EXPECT_NE(text.find("Math error " + std::to_string(code) + ":"), std::string::npos) << text;
  }
};

// ---- Truncation ------------------------------------------------------------------------

TEST_F(MathLibraryTest, TruncGoesTowardZeroBelowAndAboveTheConversionLimit) {
  struct Case {
    double x;
    double expected;
  };
  // The rows lie on both sides of 2^31, where a conversion through a 32-bit integer stops working.
  // 4503599627370495.5 is just below 2^52, the end of the range in which a double can still hold a
  // half.
  const Case cases[] = {
      {-2.7, -2.0},
      {2.7, 2.0},
      {0.999, 0.0},
      {2147483647.75, 2147483647.0},
      {2147483648.5, 2147483648.0},
      {3e9, 3e9},
      {-3000000000.5, -3000000000.0},
      {4503599627370495.5, 4503599627370495.0},
      {9007199254740992.0, 9007199254740992.0},
      {-9007199254740994.0, -9007199254740994.0},  // x - 1 rounds away from x
  };
  for (const Case& c : cases) EXPECT_EQ(math_trunc(c.x), c.expected) << c.x;
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign has to be asked for separately.
  EXPECT_FALSE(std::signbit(math_trunc(-0.0))) << "-0 counts as not negative";
}

TEST_F(MathLibraryTest, TruncOfANumberWithoutIntegerPartIsMathError6) {
  // 2^53 + 4: x - 1 rounds back to x; 2^54 and beyond: always.
  const double cases[] = {9007199254740996.0, 18014398509481984.0, -1e300, kInf, -kInf, kNaN};
  for (double x : cases) {
    // Failures are raised inside the shared helper, so the trace is what names the argument.
    SCOPED_TRACE(x);
    expectMathError(6, [x] { math_trunc(x); });
  }
}

// ---- Math error report -----------------------------------------------------------------

TEST_F(MathLibraryTest, MathErrorTextShowsCodeReasonAndArgumentWithOrWithoutCatalogue) {
  struct Case {
    int code;
    double argument;
    const char* expected;
  };
  // The expected texts fix the number format too: all 17 digits of kHalfPi, and 2^54 written out
  // without an exponent. Code 3 shows the general wording.
  const Case cases[] = {
      {2, 1.5, "Math error 2: arc sine or arc cosine of a value outside -1 to 1 (argument 1.5)"},
      {6, 18014398509481984.0,
       "Math error 6: the number is too large to have an integer part "
       "(argument 18014398509481984)"},
      {7, -0.25, "Math error 7: the angle cannot be brought into one turn (argument -0.25)"},
      {8, kHalfPi,
       "Math error 8: tangent of an angle whose cosine is zero (argument 1.5707963267948966)"},
      {3, 0.0, "Math error 3: unexpected condition (argument 0)"},
  };
  // Both passes compare with the same strings, so the built-in wording and the catalogue's must
  // stay identical. A change to one needs the same change in the other.
  for (bool catalogue : {false, true}) {
    if (catalogue) loadMessages();
    else reset_message_state();
    for (const Case& c : cases) {
      SCOPED_TRACE(catalogue ? "from the catalogue" : "built in");
      EXPECT_EQ(fatalText([&c] { report_math_error(c.code, c.argument); }), c.expected);
    }
  }
}

// ---- Angle normalisation ---------------------------------------------------------------

TEST_F(MathLibraryTest, NormalizeAngleBringsAnglesIntoOneTurn) {
  struct Case {
    double angle;
    double expected;
    double tolerance;
  };
  // A tolerance of 0.0 demands equality. 7 * kPi is already rounded as a product, so taking off
  // three turns may leave a small error.
  const Case cases[] = {
      {-kHalfPi, 3 * kHalfPi, 0.0},
      {kTwoPi, 0.0, 0.0},
      {-kTwoPi, 0.0, 0.0},
      {kPi, kPi, 0.0},
      {0.0, 0.0, 0.0},
      {7 * kPi, kPi, 1e-14},
      {-1e-20, 0.0, 0.0},  // one turn less rounds up to 2 pi, which is taken back to 0
      {1e300, 0.0, 0.0},   // no whole turns can be counted: taken as 0
      {kInf, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const double r = normalize_angle(c.angle);
    EXPECT_NEAR(r, c.expected, c.tolerance) << c.angle;
  }

  std::mt19937_64 generator(11);
  std::uniform_real_distribution<double> pick(-1e6, 1e6);
  for (int i = 0; i < 20000; ++i) {
    const double a = pick(generator);
    const double r = normalize_angle(a);
    ASSERT_TRUE(r >= 0.0 && r < kTwoPi) << a;
    // Recovers the number of turns removed: for a = -1, r is about 5.283 and the quotient is -1,
    // and r - kTwoPi gives -1 again. This proves that r is the same angle and not just some value
    // in range.
    const double turns = std::nearbyint((a - r) / kTwoPi);
    ASSERT_NEAR(r + turns * kTwoPi, a, 1e-9) << a;
  }
}

// Infinity is accepted as 0 in the table above, but a NaN has to end in the error.
TEST_F(MathLibraryTest, NormalizeAngleOfNotANumberIsMathError6) {
  expectMathError(6, [] { normalize_angle(kNaN); });
}

// ---- Sine, cosine, tangent -------------------------------------------------------------

TEST_F(MathLibraryTest, WholeQuarterTurnsGiveExactValues) {
  struct Case {
    double x;
    double sine;
    double cosine;
  };
  // The C library gives about 1.2e-16 for the sine of the double nearest pi, so these exact zeros
  // are a rule of math_sin and math_cos themselves. 1001 quarter turns are 250 whole turns and one
  // quarter, hence sine 1 and cosine 0.
  const Case cases[] = {
      {kPi, 0.0, -1.0},
      {kHalfPi, 1.0, 0.0},
      {kTwoPi, 0.0, 1.0},
      {3 * kHalfPi, -1.0, 0.0},
      {-kPi, 0.0, -1.0},
      {-kHalfPi, -1.0, 0.0},
      {-3 * kHalfPi, 1.0, 0.0},
      {100 * kPi, 0.0, 1.0},
      {1001 * kHalfPi, 1.0, 0.0},
      {normalize_angle(-kHalfPi), -1.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(math_sin(c.x), c.sine) << c.x;
    EXPECT_EQ(math_cos(c.x), c.cosine) << c.x;
  }
  // Only even quarter turns have a tangent; the odd ones are errors, as the next test shows.
  EXPECT_EQ(math_tan(kPi), 0.0);
  EXPECT_EQ(math_tan(-kTwoPi), 0.0);
}

TEST_F(MathLibraryTest, TangentAtAnOddQuarterTurnIsMathError8) {
  const double cases[] = {kHalfPi, -kHalfPi, 3 * kHalfPi, 1001 * kHalfPi};
  for (double x : cases) {
    SCOPED_TRACE(x);
    expectMathError(8, [x] { math_tan(x); });
  }
}

TEST_F(MathLibraryTest, ArgumentsBesideQuarterTurnsAreNotFolded) {
  // One unit in the last place away from kPi and kHalfPi the true values are tiny but far from
  // zero in relative terms; they must match the C library, not fold to 0.
  const double cases[] = {std::nextafter(kPi, 0.0), std::nextafter(kPi, 4.0),
                          std::nextafter(kHalfPi, 0.0), std::nextafter(kHalfPi, 2.0),
                          std::nextafter(1000 * kPi, 0.0)};
  for (double x : cases) {
    // One step below kPi the sine is about 5.7e-16. An absolute tolerance would accept 0 there,
    // while the distance in last places rejects it.
    EXPECT_LE(ulp_distance(math_sin(x), std::sin(x)), 1.0) << x;
    EXPECT_LE(ulp_distance(math_cos(x), std::cos(x)), 1.0) << x;
    EXPECT_LE(ulp_distance(math_tan(x), std::tan(x)), 2.0) << x;
  }
}

TEST_F(MathLibraryTest, SineAndTangentAreOddAndCosineEven) {
  std::mt19937_64 generator(5);
  // Drawing the exponent spreads the magnitudes evenly from 2^-40 to 2^50; drawing the value
  // itself would hardly ever give a small one.
  std::uniform_real_distribution<double> exponent(-40, 50);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::exp2(exponent(generator));
    ASSERT_TRUE(same_bits(math_sin(-x), -math_sin(x))) << x;
    ASSERT_TRUE(same_bits(math_cos(-x), math_cos(x))) << x;
    ASSERT_TRUE(same_bits(math_tan(-x), -math_tan(x))) << x;
    ASSERT_TRUE(same_bits(math_atan(-x), -math_atan(x))) << x;
  }
  // The loop never produces a zero, so the sign of zero is checked here.
  EXPECT_TRUE(same_bits(math_sin(-0.0), -0.0));
  EXPECT_TRUE(same_bits(math_atan(-0.0), -0.0));
}

TEST_F(MathLibraryTest, AnglesWithoutWholeTurnsAreMathError6) {
  // Unlike normalize_angle, which takes 1e300 and infinity as 0, these functions refuse angles
  // whose turns cannot be counted.
  const double cases[] = {1e18, -1e20, kInf, -kInf, kNaN};
  const std::function<double(double)> functions[] = {math_sin, math_cos, math_tan};
  for (double x : cases) {
    for (const auto& f : functions) {
      SCOPED_TRACE(x);
      expectMathError(6, [&f, x] { f(x); });
    }
  }
  // The largest arguments that still have whole turns are served accurately.
  EXPECT_LE(ulp_distance(math_sin(5e16), std::sin(5e16)), 1.0);
  // 5.6e16 lies beyond the largest random magnitude in trig_arguments, 2^55.6 or about 5.46e16.
  EXPECT_LE(ulp_distance(math_cos(-5.6e16), std::cos(-5.6e16)), 1.0);
}

// ---- Agreement with the C library ------------------------------------------------------

using Unary = double (*)(double);

// Both functions are plain pointers. The references are wrapped in lambdas without captures, which
// convert to such a pointer and settle which overload of std::sin and the others is meant.
struct UnaryCheck {
  const char* name;
  Unary own;
  Unary reference;
  double max_ulps;
};

// The worst distance over the arguments, with the argument that gave it.
struct Worst {
  double ulps = 0.0;
  double at = 0.0;
};

Worst worst_over(const UnaryCheck& check, const std::vector<double>& args) {
  Worst worst;
  for (double x : args) {
    const double e = ulp_distance(check.own(x), check.reference(x));
    // The strict comparison keeps the first of several equal distances. A NaN result counts as
    // infinity and so displaces any finite distance.
    if (e > worst.ulps) worst = {e, x};
  }
  return worst;
}

bool is_exact_quarter_turn(double x) {
  // Rounds x to a count of quarter turns and asks whether that count times kHalfPi gives x back
  // exactly: 3 * kHalfPi does, its neighbouring doubles do not. From 1048576 upward nothing
  // qualifies, so multiples such as 7e6 quarter turns stay in the comparison.
  const double ax = std::fabs(x);
  return ax < 1048576.0 && std::nearbyint(ax * kTwoOverPi) * kHalfPi == ax && ax != 0.0;
}

std::vector<double> trig_arguments() {
  std::vector<double> args;
  std::mt19937_64 generator(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto sign = [&] { return unit(generator) < 0.5 ? -1.0 : 1.0; };
  for (int i = 0; i < 30000; ++i) args.push_back((unit(generator) * 2 - 1) * 10);
  // Every magnitude from the subnormals up to the last one with whole turns.
  for (int i = 0; i < 30000; ++i) args.push_back(sign() * std::exp2(unit(generator) * 1129 - 1074));
  for (int i = 0; i < 30000; ++i) args.push_back(sign() * std::exp2(unit(generator) * 55.6));
  // Next to multiples of pi/2, small and large, where the reduction cancels most digits.
  for (double k : {1.0, 2.0, 3.0, 7.0, 355.0, 1e5, 7e6, 1e10, 3e15}) {
    const double base = k * (M_PI / 2);
    double below = base;
    double above = base;
    // The first pass adds the base twice, and the following seven step one double further out on
    // each side.
    for (int j = 0; j < 8; ++j) {
      args.push_back(below);
      args.push_back(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, kInf);
    }
  }
  // Exact quarter turns are dropped because the folded result 0 is a huge number of last places
  // away from the C library's tiny value, although both are intended.
  std::vector<double> kept;
  for (double x : args)
    if (!is_exact_quarter_turn(x)) kept.push_back(x);
  return kept;
}

TEST_F(MathLibraryTest, TrigonometryAgreesWithTheCLibraryOverTheWholeDomain) {
  const UnaryCheck checks[] = {
      {"sin", math_sin, [](double x) { return std::sin(x); }, 2.0},
      {"cos", math_cos, [](double x) { return std::cos(x); }, 2.0},
      {"tan", math_tan, [](double x) { return std::tan(x); }, 3.0},
  };
  const std::vector<double> args = trig_arguments();
  for (const UnaryCheck& check : checks) {
    const Worst worst = worst_over(check, args);
    EXPECT_LE(worst.ulps, check.max_ulps) << check.name << " at " << worst.at;
  }
}

TEST_F(MathLibraryTest, InverseFunctionsAgreeWithTheCLibrary) {
  std::mt19937_64 generator(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto sign = [&] { return unit(generator) < 0.5 ? -1.0 : 1.0; };

  std::vector<double> tangents;
  for (int i = 0; i < 40000; ++i)
    tangents.push_back(sign() * std::exp2(unit(generator) * 2098 - 1074));
  for (int i = 0; i < 40000; ++i) tangents.push_back((unit(generator) * 2 - 1) * 8);
  // Both sides of every table point and of the switch to the reciprocal.
  for (int k = 1; k <= 32; ++k) {
    // Eighths are exact in binary, so a is the point itself, from 0.125 up to 4.
    const double a = k / 8.0;
    tangents.push_back(std::nextafter(a, 0.0));
    tangents.push_back(a);
    tangents.push_back(std::nextafter(a, kInf));
  }
  tangents.push_back(kInf);

  std::vector<double> sines;
  for (int i = 0; i < 40000; ++i) sines.push_back(unit(generator) * 2 - 1);
  // Crowds the arguments toward -1 and 1, where the arc sine grows steepest: an exponent of -10
  // gives 1 - 1/1024, about 0.99902.
  for (int i = 0; i < 20000; ++i) sines.push_back(sign() * (1 - std::exp2(-unit(generator) * 53)));
  for (int i = 0; i < 10000; ++i) sines.push_back(sign() * std::exp2(-unit(generator) * 1074));
  sines.push_back(1.0);
  sines.push_back(-1.0);

  // Each function gets arguments from its own domain; most of the tangents would end in math error
  // 2 if given to math_asin or math_acos.
  const struct {
    UnaryCheck check;
    const std::vector<double>* args;
  } cases[] = {
      {{"atan", math_atan, [](double x) { return std::atan(x); }, 2.0}, &tangents},
      {{"asin", math_asin, [](double x) { return std::asin(x); }, 4.0}, &sines},
      {{"acos", math_acos, [](double x) { return std::acos(x); }, 3.0}, &sines},
  };
  for (const auto& c : cases) {
    const Worst worst = worst_over(c.check, *c.args);
    EXPECT_LE(worst.ulps, c.check.max_ulps) << c.check.name << " at " << worst.at;
  }
}

TEST_F(MathLibraryTest, Atan2AgreesWithTheCLibraryInEveryQuadrant) {
  std::mt19937_64 generator(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto sign = [&] { return unit(generator) < 0.5 ? -1.0 : 1.0; };
  double worst = 0.0;
  double worst_y = 0.0;
  double worst_x = 0.0;
  // Takes two arguments and so cannot use worst_over; it keeps the worst pair in the locals above
  // by the same rule.
  auto check = [&](double y, double x) {
    const double e = ulp_distance(math_atan2(y, x), std::atan2(y, x));
    if (e > worst) {
      worst = e;
      worst_y = y;
      worst_x = x;
    }
  };
  for (int i = 0; i < 60000; ++i) {
    // Ratios from far below to far above one, so every branch of the arc tangent is taken.
    const double y = sign() * std::exp2(unit(generator) * 80 - 40);
    check(y, sign() * std::exp2(unit(generator) * 80 - 40));
    check((unit(generator) * 2 - 1) * 1000, (unit(generator) * 2 - 1) * 1000);
  }
  // Extreme ratios: 1e300 over 1e-300 exceeds the range of a double, and a tiny y above or below a
  // negative x must land near pi or -pi.
  check(1e-300, -1.0);
  check(-1e-300, -1.0);
  check(1.0, -1e-300);
  check(1e300, 1e-300);
  check(1.0, kInf);
  check(1.0, -kInf);
  check(kInf, -1.0);
  EXPECT_LE(worst, 3.0) << "at y " << worst_y << " x " << worst_x;
}

// Expected values are written out because the C library differs here: std::atan2(-0.0, -1.0) is
// -pi, while math_atan2 must give kPi.
TEST_F(MathLibraryTest, Atan2OfZerosAndAxes) {
  struct Case {
    double y;
    double x;
    double expected;
  };
  // -0 above a negative x counts as above the axis: the result stays in (-pi, pi].
  const Case cases[] = {
      {0.0, 0.0, 0.0},        {-0.0, -0.0, 0.0},       {0.0, -0.0, 0.0},
      {-0.0, -1.0, kPi},      {0.0, -1.0, kPi},        {-0.0, 1.0, -0.0},
      {0.0, 1.0, 0.0},        {1.0, 0.0, kHalfPi},     {1.0, -0.0, kHalfPi},
      {-1.0, 0.0, -kHalfPi},  {-1.0, -0.0, -kHalfPi},  {1.0, 1.0, kPi / 4},
      {-1.0, -1.0, std::atan2(-1.0, -1.0)},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(same_bits(math_atan2(c.y, c.x), c.expected))
        << "y " << c.y << " x " << c.x << " gave " << math_atan2(c.y, c.x);
}

TEST_F(MathLibraryTest, ArcSineAndCosineEndsAndDomain) {
  EXPECT_EQ(math_asin(1.0), kHalfPi);
  EXPECT_EQ(math_asin(-1.0), -kHalfPi);
  EXPECT_TRUE(same_bits(math_asin(-0.0), -0.0));
  EXPECT_EQ(math_acos(1.0), 0.0);
  EXPECT_EQ(math_acos(-1.0), kPi);
  EXPECT_EQ(math_acos(0.0), kHalfPi);

  // The first two are the doubles closest to the domain, so not even a rounding error of one last
  // place is forgiven.
  const double outside[] = {std::nextafter(1.0, 2.0), -std::nextafter(1.0, 2.0), 1.5, -kInf};
  for (double x : outside) {
    SCOPED_TRACE(x);
    expectMathError(2, [x] { math_asin(x); });
    expectMathError(2, [x] { math_acos(x); });
  }
}

// ---- Small helpers ---------------------------------------------------------------------

TEST_F(MathLibraryTest, MinAndMaxPickTheArgumentTheOrderNames) {
  struct Case {
    double a;
    double b;
    double min;
    double max;
  };
  const Case cases[] = {
      {1.0, 2.0, 1.0, 2.0},
      {2.0, -1.0, -1.0, 2.0},
      {0.0, -0.0, 0.0, -0.0},  // equal values: min gives a, max gives b
      {-0.0, 0.0, -0.0, 0.0},
      {-kInf, 3.0, -kInf, 3.0},
  };
  for (const Case& c : cases) {
    // Comparing with == would accept either zero and hide which argument was picked.
    EXPECT_TRUE(same_bits(math_min(c.a, c.b), c.min)) << c.a << ", " << c.b;
    EXPECT_TRUE(same_bits(math_max(c.a, c.b), c.max)) << c.a << ", " << c.b;
  }
}

TEST_F(MathLibraryTest, AbsoluteValueHypotenuseAndSquareRoot) {
  EXPECT_TRUE(same_bits(math_fabs(-0.0), 0.0));
  EXPECT_EQ(math_fabs(-3.25), 3.25);
  EXPECT_EQ(math_fabs(-kInf), kInf);
  struct Case {
    double a;
    double b;
    double expected;
  };
  // 1e150 squared is 1e300, so even the plain sum of squares stays within range in this row.
  const Case cases[] = {
      {3.0, 4.0, 5.0}, {-5.0, 12.0, 13.0}, {0.0, -0.0, 0.0}, {1e150, 1e150, 1e150 * M_SQRT2}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(math_hypot(c.a, c.b), c.expected) << c.a << ", " << c.b;
  for (double x : {2.0, 0.5, 1e-310, 1e300, 12345.678}) EXPECT_EQ(math_sqrt(x), std::sqrt(x)) << x;
  // A negative argument quietly yields NaN; no math error is raised.
  EXPECT_TRUE(std::isnan(math_sqrt(-1.0)));
}

}  // namespace
}  // namespace tracery
