/*
 * These tests check how distances and angles are read from text and written back, mostly through
 * tables of cases run in a loop. The functions under test take their modes, precisions, factors
 * and base angle from global variables, so a row first stores its settings there and then makes
 * the call. UnitsTest resets that state around each test, and NamedUnitsTest adds a small unit
 * definition file on top of it. Readers are also checked for leaving their outputs alone when they
 * refuse a text. The later tests join both directions: a formatted value must read back as itself,
 * and the text layer must reach the formatter.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Stored in an output before a call, so that a refused text can be shown to leave the output
// untouched. No case in the tables expects this value as a result, so it cannot be mistaken for
// one.
constexpr double kSentinel = -12345.0;

double degrees(double d) { return d * kPi / 180.0; }

class UnitsTest : public TraceryTest {
 protected:
  // The reset comes before the messages are loaded. The messages matter to the angle tests because
  // the compass letters of bearings are taken from the catalogue.
  void SetUp() override {
    TraceryTest::SetUp();
    reset_units_state();
    loadMessages();
  }
  // The conversion state is reset here and not in SetUp, so a search path or reference unit set by
  // one test has to be cleared at its end. The base class is torn down last, in the reverse of the
  // order of SetUp.
  void TearDown() override {
    reset_units_state();
    reset_unit_conversion_state();
    TraceryTest::TearDown();
  }

  // Packs kind and options into one format word and passes the value by address, as format_real
  // expects. The local buffer is copied into the returned string, so nothing refers to it after
  // the return. The modes and precisions are not parameters: the test must have set the globals
  // beforehand.
  static std::string format(int kind, int options, double value, int width = kDefaultFormatWidth) {
    char buffer[256];
    format_real(make_format_word(kind, options), buffer, sizeof buffer, &value, width);
    return buffer;
  }
};

// ---- Number reader ----------------------------------------------------------------------------

TEST_F(UnitsTest, NumberReaderTakesFractionsMixedNumbersAndRealsAndRefusesTheRest) {
  struct Case {
    const char* text;
    // Nonzero lets the number end before the text does; with zero the whole text must be the
    // number.
    int allow_trailing;
    size_t count;  // 0: refused
    double value;
  };
  // The count is the number of characters that belong to the number, not the length of the text.
  // For "3 1/3ft" it is 5, which leaves "ft" to the caller; the same text without permission for a
  // rest gives 0. A sign covers the whole mixed number, so "-3 1/4" is -3.25 and not -2.75.
  const Case cases[] = {
      {"3 1/2", 0, 5, 3.5},
      {"3-1/2", 0, 5, 3.5},
      {"1/2", 0, 3, 0.5},
      {"-1/2", 0, 4, -0.5},
      {"4/4", 0, 3, 1.0},
      {"+2.5", 0, 4, 2.5},
      {"-3 1/4", 0, 6, -3.25},
      {"1.5e3", 0, 5, 1500.0},
      {".5", 0, 2, 0.5},
      {"5.", 0, 2, 5.0},
      {"3 1/3ft", 1, 5, 3.0 + 1.0 / 3.0},
      {"12.5mm", 1, 4, 12.5},
      {"1.5e", 1, 3, 1.5},   // an exponent needs digits; the 'e' is left over
      {"0x10", 1, 1, 0.0},   // no hexadecimal form
      {"1/2/3", 1, 3, 0.5},
      {"3 ", 0, 0, 0},
      {"3 ", 1, 0, 0},       // a blank starts a mixed number, which then has no numerator
      {"2/0", 0, 0, 0},
      {"3 3/2", 0, 0, 0},    // numerator not below the denominator
      {"3 2/2", 0, 0, 0},
      {"3-1", 1, 0, 0},      // a mixed number without its '/'
      {"3 1/", 1, 0, 0},
      {"3 1/3ft", 0, 0, 0},
      {"1.5e", 0, 0, 0},
      {"12.5mm", 0, 0, 0},
      {"--3", 0, 0, 0},
      {"+-3", 1, 0, 0},
      {"- 3", 1, 0, 0},
      {"abc", 1, 0, 0},
      {"", 1, 0, 0},
      {"1e400", 0, 0, 0},    // beyond the range of a double
      {"inf", 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Set anew for each row, otherwise the result of an accepted row would hide a write made by a
    // refused one.
    double value = kSentinel;
    size_t count = parse_distance(c.text, &value, c.allow_trailing);
    EXPECT_EQ(count, c.count) << "'" << c.text << "' trailing " << c.allow_trailing;
    EXPECT_DOUBLE_EQ(value, c.count ? c.value : kSentinel) << "'" << c.text << "'";
  }
}

// A plain decimal reads to the same double as the C library reads it, whatever its digits: short
// ones go without the library, long ones and those with an exponent through it.
TEST_F(UnitsTest, DecimalsReadToTheDoubleTheCLibraryReads) {
  // Fixed texts around the edges: 15 and 16 digits, leading zeros that add length but no value,
  // and 9007199254740993, which is 2^53 + 1 and lies exactly between two doubles, so that correct
  // rounding is needed.
  std::vector<std::string> texts = {"0",   "0.0", "5.",  ".5", "0.1", "0.3", "2.675", "123456789012345",
                                    "1234567890123456", "0.000000000000001", "9007199254740993", "999999999999999.9",
                                    "0.1e1", "17.5e-3", "00000000000000000001.5"};
  // A fixed start value makes the 20000 generated texts the same on each run, so a failure can be
  // repeated. The arithmetic is unsigned and wraps modulo 2^64 by definition of the language.
  unsigned long long state = 0x2545F4914F6CDD1DULL;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Gives 1 to 18 digits. The higher bits are used because the low bits of such a generator
    // repeat after short periods.
    const int length = 1 + static_cast<int>((state >> 33) % 18);
    // Ranges from 0 to length inclusive. With length 3, point 0 gives a text like ".123", point 1
    // gives "1.23", and point 3 is never reached by the loop below, which leaves a whole number
    // without a point.
    const int point = static_cast<int>((state >> 13) % (length + 1));
    std::string text;
    unsigned long long digits = state;
    for (int k = 0; k < length; ++k) {
      if (k == point) text += '.';
      text += static_cast<char>('0' + digits % 10);
      // When the digits of the state run out, the rest are drawn from a shifted copy of it, so
      // that the text does not simply end in zeros.
      digits = digits / 10 ? digits / 10 : state >> 7;
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double value = kSentinel;
    // The count must equal the full length, so no digit may be left over. ASSERT ends the test at
    // the first bad text instead of reporting thousands of them.
    ASSERT_EQ(parse_distance(text.c_str(), &value, 0), text.size()) << text;
    // Compared with plain equality on purpose: EXPECT_DOUBLE_EQ would accept a result a few units
    // off in the last place, and the claim here is the identical double.
    ASSERT_EQ(value, std::strtod(text.c_str(), nullptr)) << text;
  }
}

TEST_F(UnitsTest, DigitReaderAdvancesOnlyOverDigits) {
  const char* text = "0123ab";
  const char* cursor = text;
  // The leading zero has no octal meaning: "0123" reads as 123. The cursor is passed by reference
  // and ends on the 'a'.
  EXPECT_EQ(read_unsigned_digits(cursor), 123.0);
  EXPECT_EQ(cursor, text + 4);
  // With no digit at the cursor the result is -1, which an unsigned number cannot produce, and the
  // cursor stays put. A caller can therefore tell a missing number from a zero.
  EXPECT_EQ(read_unsigned_digits(cursor), -1.0);
  EXPECT_EQ(cursor, text + 4);
}

// ---- Distance reader ----------------------------------------------------------------------------

TEST_F(UnitsTest, DistanceReaderTakesFeetAndInchesOnlyInTheFeetModes) {
  struct Case {
    // Goes into g_length_unit_mode before the text is read, since parse_real has no mode
    // parameter.
    int mode;
    const char* text;
    bool ok;
    double value;
  };
  // Results are in inches: 5'6-1/2" is 5 * 12 + 6.5 = 66.5. The sign belongs to the whole
  // distance, so -5'3 is -(60 + 3) = -63. A fraction may also stand before the foot mark: 3 1/2'
  // is 3.5 * 12 = 42.
  const Case cases[] = {
      {kLengthArchitectural, "5'6-1/2\"", true, 66.5},
      {kLengthArchitectural, "5'-6 1/2\"", true, 66.5},   // the spaced form the formatter writes
      {kLengthArchitectural, "5'6-1/2", true, 66.5},      // the inch mark may be left out
      {kLengthArchitectural, "5'", true, 60.0},
      {kLengthArchitectural, "-5'3", true, -63.0},
      {kLengthArchitectural, "5'.5", true, 60.5},
      {kLengthArchitectural, "66\"", true, 66.0},
      {kLengthArchitectural, "3 1/2'", true, 42.0},
      {kLengthArchitectural, "2(')", true, 24.0},
      {kLengthArchitectural, "2(\" )", true, 2.0},
      {kLengthArchitectural, "5'11.99", true, 71.99},
      {kLengthArchitectural, "5'12", false, 0},            // inches of 12 after feet
      {kLengthArchitectural, "5'6\"x", false, 0},
      {kLengthArchitectural, "5'6'", false, 0},
      {kLengthArchitectural, "5'--6", false, 0},
      {kLengthArchitectural, "2ft", false, 0},             // unknown suffix without named units
      {kLengthArchitectural, "5'6 1/2 in", false, 0},
      {kLengthEngineering, "2'3.25\"", true, 27.25},
      {kLengthEngineering, "2'", true, 24.0},
      {kLengthDecimal, "12.5", true, 12.5},
      {kLengthDecimal, "-1/2", true, -0.5},
      {kLengthDecimal, "5'", false, 0},                    // no suffixes in decimal mode
      {kLengthDecimal, "12.5\"", false, 0},
      {kLengthDecimal, "5'6", false, 0},
      {kLengthScientific, "1.25E2", true, 125.0},
      {kLengthFractional, "7/8", true, 0.875},
  };
  for (const Case& c : cases) {
    g_length_unit_mode = static_cast<int16_t>(c.mode);
    double value = kSentinel;
    // The return value is only success or failure here, unlike the character count of
    // parse_distance.
    EXPECT_EQ(parse_real(c.text, &value), c.ok ? 1 : 0) << "mode " << c.mode << " '" << c.text << "'";
    EXPECT_DOUBLE_EQ(value, c.ok ? c.value : kSentinel) << "mode " << c.mode << " '" << c.text << "'";
  }
}

// Named units against a small definition file: the drawing is in millimetres, untyped input is
// in inches.
class NamedUnitsTest : public UnitsTest {
 protected:
  void SetUp() override {
    // Must come first, because it resets the globals that are set below.
    UnitsTest::SetUp();
    // The three lengths have the same leading numbers and differ only in their factor, while the
    // second has its 1 in another column and so another dimension. The foot is defined through the
    // inch, which makes 12 * 0.0254 = 0.3048 metres, and the square entry is a prefix that raises
    // the following unit to a power.
    writeTempFile("units.txt",
                  "**metre(s),m\n1 0 0 0 0 1 0\n"
                  "**millimetre(s),mm\n1 0 0 0 0 0.001 0\n"
                  "**inch(es),in,\"\n1 0 0 0 0 0.0254 0\n"
                  "**(foot.feet),ft,'\n= 12 inch\n"
                  "*square,sq\n^2\n"
                  "*second(s),s\n0 0 1 0 0 1 0\n");
    // The path names the directory; the file is found in it by name.
    set_unit_search_path(tempDir().c_str());
    g_unit_flags = kUnitFlagNamedUnits;
    // One drawing unit is 0.001 of the file's metre, so a typed 1.5 m becomes 1.5 / 0.001 = 1500
    // drawing units.
    g_drawing_unit_factor = 0.001;
    // Applies to numbers typed without a unit: 10 becomes 10 * 25.4 = 254. Numbers with a unit go
    // through the definition file instead.
    g_input_unit_factor = 25.4;
    // The name has to match an entry of the file, because the dimension accepted for typed units
    // is taken from it when no reference unit is set.
    std::strcpy(g_drawing_unit_name, "millimetre");
  }
};

TEST_F(NamedUnitsTest, SuffixesConvertThroughTheUnitFileAndOthersAreRefused) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Feet and inches are joined before the conversion: 5'6" is 66 inches, and 66 * 25.4 = 1676.4
  // millimetres. The refused rows fail for different reasons: wrong dimension, unknown name, two
  // units in a row, and an empty pair of parentheses.
  const Case cases[] = {
      {"25.4mm", true, 25.4},
      {"1(in)", true, 25.4},
      {"1.5 m", true, 1500.0},
      {"2(m", true, 2000.0},          // an unclosed parenthesis is taken
      {"2'", true, 609.6},
      {"5'6\"", true, 1676.4},
      {"5'6", true, 1676.4},          // the missing inch mark stands for inches
      {"3 1/2\"", true, 88.9},
      {"10", true, 254.0},            // no unit name: the input factor
      {"1(sq m)", false, 0},          // an area is no distance
      {"1s", false, 0},
      {"1(furlong)", false, 0},       // not in the file
      {"1(m m)", false, 0},
      {"1()", false, 0},
  };
  for (const Case& c : cases) {
    double value = kSentinel;
    EXPECT_EQ(parse_real(c.text, &value), c.ok ? 1 : 0) << "'" << c.text << "'";
    if (c.ok) {
      // A tolerance is used because the factors, such as 0.0254 and 0.001, have no exact binary
      // form.
      EXPECT_NEAR(value, c.value, 1e-9) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(value, kSentinel) << "'" << c.text << "'";
    }
  }
}

TEST_F(NamedUnitsTest, ReferenceUnitDecidesTheDimensionAndAZeroDrawingFactorRefuses) {
  UnitRecord second;
  ASSERT_EQ(lookup_unit("second", &second, 1), 1);
  // An explicitly set reference unit outranks the drawing's unit name, which is still "millimetre"
  // here. That is why seconds are now accepted and metres are not.
  set_drawing_reference_unit(&second);
  // With a factor of 1 the typed numbers come through unchanged, so only the check of the
  // dimension is at work.
  g_drawing_unit_factor = 1.0;
  double value = kSentinel;
  EXPECT_EQ(parse_real("3s", &value), 1);
  EXPECT_DOUBLE_EQ(value, 3.0);
  EXPECT_EQ(parse_real("3m", &value), 0);
  // Clearing the reference brings the drawing's unit name back into force, and lengths are
  // accepted again.
  set_drawing_reference_unit(nullptr);
  EXPECT_EQ(parse_real("3m", &value), 1);
  EXPECT_DOUBLE_EQ(value, 3.0);

  // The factor acts as a divisor when a typed unit is converted, so with zero there is no result
  // to give and the text is refused, even though the dimension fits.
  g_drawing_unit_factor = 0.0;
  value = kSentinel;
  EXPECT_EQ(parse_real("3m", &value), 0);
  EXPECT_EQ(value, kSentinel);
}

TEST_F(NamedUnitsTest, TheDrawingsOwnUnitNameDecidesTheDimensionOfTypedUnits) {
  // Without a unit set for it the drawing's unit name gives the reference: a time drawing
  // takes seconds and refuses metres; a drawing without a unit name refuses every unit.
  set_drawing_reference_unit(nullptr);
  // Changes the name only; no reference unit is set, so the lookup of "second" in the definition
  // file must supply the dimension.
  std::strcpy(g_drawing_unit_name, "second");
  g_drawing_unit_factor = 1.0;
  double value = kSentinel;
  EXPECT_EQ(parse_real("4s", &value), 1);
  EXPECT_DOUBLE_EQ(value, 4.0);
  value = kSentinel;
  EXPECT_EQ(parse_real("4m", &value), 0);
  EXPECT_EQ(value, kSentinel);
  // An empty name offers no dimension to compare with, so even the seconds accepted a moment ago
  // are refused.
  g_drawing_unit_name[0] = '\0';
  EXPECT_EQ(parse_real("4s", &value), 0);
  EXPECT_EQ(value, kSentinel);
  EXPECT_EQ(parse_real("4", &value), 1);  // a value without a unit name is still taken
  EXPECT_DOUBLE_EQ(value, 4.0 * g_input_unit_factor);
}

TEST_F(NamedUnitsTest, WithoutAUnitFileSuffixesAreRefused) {
  // The test does not create this directory, so the definition file cannot be found there.
  set_unit_search_path((tempDir() + "/none").c_str());
  double value = kSentinel;
  EXPECT_EQ(parse_real("2m", &value), 0);
  EXPECT_EQ(value, kSentinel);
  // A bare number does not depend on the file: it is multiplied by the input factor, 2 * 25.4 =
  // 50.8.
  EXPECT_EQ(parse_real("2", &value), 1);
  EXPECT_DOUBLE_EQ(value, 50.8);
}

TEST_F(UnitsTest, OverlongSuffixIsReportedAndRefused) {
  g_length_unit_mode = kLengthArchitectural;
  // The digit is not part of the suffix, so the suffix alone is exactly kUnitSuffixLimit
  // characters long.
  std::string text = "5" + std::string(kUnitSuffixLimit, 'x');
  double value = kSentinel;
  EXPECT_EQ(parse_real(text.c_str(), &value), 0);
  // An overlong suffix raises an assertion report besides being refused, and the test must account
  // for that report.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(value, kSentinel);
}

// ---- Angle reader -------------------------------------------------------------------------------

struct AngleCase {
  int mode;
  // Kept in degrees so the tables stay readable; it is converted to radians when stored in the
  // global.
  double base_degrees;
  int clockwise;
  const char* text;
  bool ok;
  // The expected angle after base and direction are applied but before it is brought into one
  // turn. "30" with a base of 90 gives 120 degrees, or 60 when clockwise; "400" stays at 400
  // degrees.
  double raw;  // radians
};

// Runs each row with its own mode, base and direction, and checks both outputs of parse_angle. The
// globals keep the settings of the last row afterwards, so code that follows a call has to set
// what it needs or count on that row.
void check_angle_cases(const std::vector<AngleCase>& cases) {
  for (const AngleCase& c : cases) {
    g_angle_unit_mode = static_cast<int16_t>(c.mode);
    g_base_angle = degrees(c.base_degrees);
    g_angle_clockwise = static_cast<int16_t>(c.clockwise);
    double angle = kSentinel, raw = kSentinel;
    int ok = parse_angle(c.text, 0, &angle, &raw);
    std::string where = "mode " + std::to_string(c.mode) + " base " + std::to_string(c.base_degrees) +
                        (c.clockwise ? " cw" : "") + " '" + c.text + "'";
    EXPECT_EQ(ok, c.ok ? 1 : 0) << where;
    if (c.ok) {
      // The raw value is checked first and more tightly, since it has not been through the
      // reduction to one turn.
      EXPECT_NEAR(raw, c.raw, 1e-12) << where;
      EXPECT_GE(angle, 0.0) << where;
      EXPECT_LT(angle, kTwoPi) << where;
      // std::remainder gives the signed distance to the nearest whole number of turns, so 40 and
      // 400 degrees agree, and values just below a full turn and just above zero count as close.
      EXPECT_NEAR(std::remainder(angle - c.raw, kTwoPi), 0.0, 1e-9) << where;
    } else {
      EXPECT_EQ(angle, kSentinel) << where;
      EXPECT_EQ(raw, kSentinel) << where;
    }
  }
}

TEST_F(UnitsTest, AngleReaderTakesUnitsMarksAndTheDegreesMinutesSecondsForm) {
  // Each mark sets the unit of the number before it, and units must go from large to small, though
  // one may be skipped: 45d15" has no minutes. Thus 30' is 0.5 degrees, 36" is 36 / 3600 = 0.01
  // degrees and 100g is 90 degrees. A single number without a mark takes the unit of the angle
  // mode, which is why 45 is fine but 45d30 is not.
  check_angle_cases({
      {kAngleDegrees, 0, 0, "45d30'", true, degrees(45.5)},
      {kAngleDegrees, 0, 0, "45d30'15\"", true, degrees(45.0 + 30.0 / 60 + 15.0 / 3600)},
      {kAngleDegrees, 0, 0, "45d30'7.5\"", true, degrees(45.0 + 30.0 / 60 + 7.5 / 3600)},
      {kAngleDegrees, 0, 0, "45d15\"", true, degrees(45.0 + 15.0 / 3600)},
      {kAngleDegrees, 0, 0, "30'15\"", true, degrees(0.5 + 15.0 / 3600)},
      {kAngleDegrees, 0, 0, "10d7.5'", true, degrees(10.125)},
      {kAngleDegrees, 0, 0, "90", true, degrees(90)},
      {kAngleDegrees, 0, 0, "+90", true, degrees(90)},
      {kAngleDegrees, 0, 0, "-90", true, degrees(-90)},
      {kAngleDegrees, 0, 0, "30'", true, degrees(0.5)},
      {kAngleDegrees, 0, 0, "36\"", true, degrees(0.01)},
      {kAngleDegrees, 0, 0, "100g", true, degrees(90)},
      {kAngleDegrees, 0, 0, "45D", true, degrees(45)},
      {kAngleDegrees, 0, 0, "400", true, degrees(400)},
      {kAngleDegrees, 0, 0, "45d30", false, 0},     // the last mark is compulsory
      {kAngleDegrees, 0, 0, "30'15'", false, 0},    // minutes after minutes
      {kAngleDegrees, 0, 0, "45d30'15", false, 0},
      {kAngleDegrees, 0, 0, "15\"30'", false, 0},   // nothing after seconds
      {kAngleDegrees, 0, 0, "45.5d30'", false, 0},  // only the last number may be a real
      {kAngleDegrees, 0, 0, "45d30'15\"x", false, 0},
      {kAngleDegrees, 0, 0, "45x", false, 0},
      {kAngleDegrees, 0, 0, "45.", true, degrees(45)},
      {kAngleDegrees, 0, 0, "45..", false, 0},
      {kAngleDegrees, 0, 0, "--45", false, 0},
      {kAngleDegrees, 0, 0, "", false, 0},
      {kAngleDegrees, 0, 0, "d", false, 0},
      {kAngleDegrees, 0, 0, "<<<<5", false, 0},     // more than three '<'
      {kAngleDegrees, 0, 0, "1e7r", false, 0},      // beyond the range limit
      {kAngleDegrees, 0, 0, "1e5r", true, 1e5},
      {kAngleDegreesMinutesSeconds, 0, 0, "45", true, degrees(45)},
      {kAngleGrads, 0, 0, "100", true, kHalfPi},
      {kAngleGrads, 0, 0, "90d", true, kHalfPi},
      {kAngleRadians, 0, 0, "1", true, 1.0},
      {kAngleBearings, 0, 0, "45", true, degrees(45)},
  });
}

TEST_F(UnitsTest, RadiansSuffixReadsRadiansInEveryAngleMode) {
  // The loop depends on the mode constants being consecutive, with kAngleDegrees first and
  // kAngleBearings last.
  for (int mode = kAngleDegrees; mode <= kAngleBearings; ++mode) {
    g_angle_unit_mode = static_cast<int16_t>(mode);
    double angle = kSentinel, raw = kSentinel;
    ASSERT_EQ(parse_angle("1.5r", 0, &angle, &raw), 1) << "mode " << mode;
    // Exact equality shows that a number in radians is not scaled on its way. The angle can be
    // compared the same way because 1.5 already lies within one turn and no base or direction has
    // been set.
    EXPECT_EQ(raw, 1.5) << "mode " << mode;
    EXPECT_EQ(angle, 1.5) << "mode " << mode;
  }
}

TEST_F(UnitsTest, AngleReaderAppliesBaseAndDirectionBelowTwoMarksOnly) {
  // One mark changes nothing: "<30" gives 60 degrees like "30" with the same settings, 90 - 30 for
  // a clockwise direction.
  check_angle_cases({
      {kAngleDegrees, 90, 0, "30", true, degrees(120)},
      {kAngleDegrees, 90, 1, "30", true, degrees(60)},
      {kAngleDegrees, 90, 1, "-30", true, degrees(120)},
      {kAngleDegrees, 90, 1, "<30", true, degrees(60)},
      // Two marks: degrees from the world X axis, counter-clockwise, whatever the settings.
      {kAngleDegrees, 90, 1, "<<30", true, degrees(30)},
      {kAngleRadians, 90, 1, "<<30", true, degrees(30)},
      {kAngleGrads, 45, 0, "<<-30", true, degrees(-30)},
      {kAngleBearings, 90, 1, "<<30", true, degrees(30)},
      {kAngleBearings, 0, 0, "<<N30E", false, 0},   // no bearings after two marks
      {kAngleRadians, 90, 1, "<<1.5r", true, degrees(1.5)},  // one character is the number's mark
      // Three marks: the angle mode's unit, no base angle and no direction.
      {kAngleRadians, 90, 1, "<<<1", true, 1.0},
      {kAngleRadians, 90, 1, "<<<-1", true, -1.0},
      {kAngleDegrees, 90, 1, "<<<2r", true, 2.0},
      {kAngleBearings, 90, 1, "<<<N45E", true, degrees(45)},
  });
  double angle = kSentinel;
  // The last row above left bearings, a base of 90 and a clockwise direction in force. Level 2
  // must ignore all three and give plain 30 degrees, where a user angle would need compass
  // letters. The null pointer shows that the raw output is optional.
  EXPECT_EQ(parse_angle("30", 2, &angle, nullptr), 1);  // a level taken by the caller counts
  EXPECT_NEAR(angle, degrees(30), 1e-12);
  // With the level already taken by the caller, the text may not bring marks of its own.
  EXPECT_EQ(parse_angle("<<30", 2, &angle, nullptr), 0);
}

TEST_F(UnitsTest, BearingsReadCompassLettersAndQuadrantAngles) {
  // The number turns from the first letter towards the second, with east at 0 and north at 90
  // degrees. N45W is 90 + 45 = 135, S30W is 270 - 30 = 240, S30E is 270 + 30 = 300 and N45d30'E is
  // 90 - 45.5 = 44.5. The number may not pass 90, and the first letter must be north or south.
  check_angle_cases({
      {kAngleBearings, 0, 0, "N45dE", true, degrees(45)},
      {kAngleBearings, 0, 0, "N45E", true, degrees(45)},
      {kAngleBearings, 0, 0, "n 45 w", true, degrees(135)},
      {kAngleBearings, 0, 0, "S 30 W", true, degrees(240)},
      {kAngleBearings, 0, 0, "S30E", true, degrees(300)},
      {kAngleBearings, 0, 0, "N45d30'E", true, degrees(44.5)},
      {kAngleBearings, 0, 0, "N90E", true, 0.0},
      {kAngleBearings, 0, 0, "_N45_E", true, degrees(45)},
      {kAngleBearings, 0, 0, "N100E", false, 0},
      {kAngleBearings, 0, 0, "N45", false, 0},
      {kAngleBearings, 0, 0, "NE", false, 0},
      {kAngleBearings, 0, 0, "N45N", false, 0},
      {kAngleBearings, 0, 0, "E45N", false, 0},
      {kAngleBearings, 0, 0, "N45..E", false, 0},
      // The base angle and direction apply to bearings as to other user angles.
      {kAngleBearings, 90, 0, "E", true, kHalfPi},
      {kAngleBearings, 0, 1, "N", true, -kHalfPi},
  });
  // A lone letter is exactly its direction.
  g_angle_unit_mode = kAngleBearings;
  // Needed because the last row of the table left a clockwise direction behind.
  g_base_angle = 0.0;
  g_angle_clockwise = 0;
  const struct {
    const char* text;
    double angle;
  } letters[] = {{"E", 0.0}, {"N", kHalfPi}, {"w", kPi}, {"s", 3 * kHalfPi}, {"_W", kPi}};
  for (const auto& l : letters) {
    double angle = kSentinel;
    ASSERT_EQ(parse_angle(l.text, 0, &angle, nullptr), 1) << l.text;
    // Compared without a tolerance: the four directions must come out as the constants themselves,
    // free of rounding from a conversion of degrees.
    EXPECT_EQ(angle, l.angle) << l.text;
  }
}

TEST_F(UnitsTest, BearingLettersComeFromTheCatalogueAndUnderscoreTakesTheFixedOnes) {
  // Entries 1 to 4 of group 74 are the letters for east, north, west and south. Only east differs
  // from the fixed letters, so the rows below can tell a catalogue letter from a fixed one.
  std::string catalogue = writeTempFile("messages.txt",
                                        "74:1\tO\n74:2\tN\n74:3\tW\n74:4\tS\n74:5\t\\\\U+00B0\n");
  ASSERT_EQ(load_message_catalogue(catalogue.c_str()), 0);
  // Once the catalogue says O, a plain E is refused, while _E is still taken as east.
  check_angle_cases({
      {kAngleBearings, 0, 0, "N45O", true, degrees(45)},
      {kAngleBearings, 0, 0, "o", true, 0.0},
      {kAngleBearings, 0, 0, "N45_E", true, degrees(45)},
      {kAngleBearings, 0, 0, "N45E", false, 0},
  });
  g_angle_unit_mode = kAngleBearings;
  g_angle_precision = 2;
  // The formatter writes the catalogue's letter as well, so its output remains readable by the
  // parser under the same catalogue.
  EXPECT_EQ(format(kFormatAbsoluteAngle, 0, degrees(45)), "N 45d0' O");
  EXPECT_EQ(format(kFormatAbsoluteAngle, 0, 0.0), "O");
  // The fixture's own tear-down has no step for the catalogue, so the test that replaced it loads
  // the usual one again.
  loadMessages();
}

// ---- Formatter: distances -----------------------------------------------------------------------

struct DistanceCase {
  int mode;
  // Counts decimals in the decimal, scientific and engineering rows, but is a power of two for
  // fractions: 4 means sixteenths and 3 means eighths.
  int precision;
  int options;
  int flags;
  double value;
  // The largest number of characters wanted. Text that would be longer falls back to a scientific
  // form with as many decimals as fit.
  int width;
  const char* text;
};

TEST_F(UnitsTest, DistanceFormatsInEveryModeWithZeroSuppressionAndCarries) {
  // Rounding happens before the split into feet and inches: 11.99 to the nearest sixteenth is 12,
  // which must show as 1'-0" and never as 0'-12". For the width, 123456.0000 has 11 characters and
  // cannot fit in 8, while 1.23E+05 fits exactly.
  const DistanceCase cases[] = {
      {kLengthDecimal, 4, 0, 0, 12.5, 30, "12.5000"},
      {kLengthDecimal, 4, kFormatNoTrailingZeros, 0, 12.5, 30, "12.5"},
      {kLengthDecimal, 4, kFormatNoTrailingZeros, 0, 12.0, 30, "12"},
      {kLengthDecimal, 4, kFormatNoTrailingZeros, 0, 100.0, 30, "100"},
      {kLengthDecimal, 4, kFormatNoLeadingZero, 0, 0.5, 30, ".5000"},
      {kLengthDecimal, 4, kFormatNoLeadingZero | kFormatNoTrailingZeros, 0, -0.5, 30, "-.5"},
      {kLengthDecimal, 0, 0, 0, 2.7, 30, "3"},
      {kLengthDecimal, 2, 0, 0, 1e120, 30, "1.00E+**"},   // too wide, and a three-digit exponent
      {kLengthDecimal, 2, 0, 0, -1e120, 30, "-1.00E+**"},
      {kLengthDecimal, 4, 0, 0, 123456.0, 8, "1.23E+05"},  // decimals limited by the width
      {kLengthDecimal, 4, kFormatNoTrailingZeros, 0, 123456.0, 8, "1.23E+05"},
      {kLengthScientific, 3, 0, 0, 1234.56, 30, "1.235E+03"},
      {kLengthScientific, 2, 0, 0, 1e-120, 30, "1.00E-**"},
      {kLengthScientific, 2, 0, 0, 0.0, 30, "0.00E+00"},
      {kLengthArchitectural, 4, 0, 0, 11.99, 30, "1'-0\""},  // rounds up into the next foot
      {kLengthArchitectural, 4, 0, 0, 143.99, 30, "12'-0\""},
      {kLengthArchitectural, 4, 0, 0, 0.5, 30, "0'-0 1/2\""},
      {kLengthArchitectural, 4, kFormatNoZeroFeet, 0, 0.5, 30, "1/2\""},
      {kLengthArchitectural, 4, kFormatNoZeroFeet, 0, 0.0, 30, "0\""},
      {kLengthArchitectural, 4, kFormatNoZeroInches, 0, 60.0, 30, "5'"},
      {kLengthArchitectural, 4, 0, 0, 60.0, 30, "5'-0\""},
      {kLengthArchitectural, 4, 0, 0, 66.5, 30, "5'-6 1/2\""},
      {kLengthArchitectural, 4, 0, 0, 66.0625, 30, "5'-6 1/16\""},
      {kLengthArchitectural, 4, 0, 0, 60.25, 30, "5'-0 1/4\""},
      {kLengthArchitectural, 4, kFormatNoZeroInches, 0, 60.25, 30, "5'-0 1/4\""},  // a zero whole stays before a fraction
      {kLengthArchitectural, 4, 0, kUnitFlagCompact, 66.5, 30, "5'6-1/2\""},
      {kLengthArchitectural, 4, kFormatSpaced, kUnitFlagCompact, 66.5, 30, "5'-6 1/2\""},
      {kLengthArchitectural, 4, 0, 0, -66.5, 30, "-5'-6 1/2\""},
      {kLengthArchitectural, 4, kFormatDecorated, 0, 66.5, 30, "5'-6{1/2;1}\""},
      {kLengthArchitectural, 4, kFormatDecorated, 0, 66.5, 5, "5'-6{1/2;1}\""},  // no width limit
      {kLengthArchitectural, 4, 0, 0, 66.5, 5, "7E+01"},  // too wide: scientific, no decimals fit
      {kLengthArchitectural, 0, 0, 0, 5.6, 30, "0'-6\""},
      {kLengthArchitectural, 2, 0, 0, 1e13, 30, "1.00E+13"},  // above the large-value limit
      {kLengthEngineering, 2, 0, 0, 66.5, 30, "5'-6.50\""},
      {kLengthEngineering, 2, kFormatNoTrailingZeros, 0, 66.5, 30, "5'-6.5\""},
      {kLengthEngineering, 2, kFormatNoZeroInches, 0, 60.0, 30, "5'"},
      {kLengthEngineering, 2, 0, 0, 143.999, 30, "12'-0.00\""},
      {kLengthEngineering, 0, 0, 0, 11.6, 30, "1'-0\""},
      {kLengthEngineering, 2, kFormatNoZeroFeet | kFormatNoLeadingZero, 0, 0.5, 30, ".50\""},
      {kLengthEngineering, 2, 0, kUnitFlagCompact, 66.5, 30, "5'6.50\""},
      {kLengthFractional, 3, 0, 0, 3.5, 30, "3 1/2"},
      {kLengthFractional, 3, 0, 0, 0.125, 30, "1/8"},
      {kLengthFractional, 3, 0, 0, 2.9999, 30, "3"},
      {kLengthFractional, 3, 0, 0, 25.5, 30, "25 1/2"},  // no feet in fractional mode
      {kLengthFractional, 3, 0, 0, 1e13, 30, "1.000E+13"},
  };
  for (const DistanceCase& c : cases) {
    // All three settings are stored for each row, so no row depends on the one before it.
    g_length_unit_mode = static_cast<int16_t>(c.mode);
    g_length_precision = static_cast<int16_t>(c.precision);
    g_unit_flags = static_cast<int16_t>(c.flags);
    EXPECT_EQ(format(kFormatDistance, c.options, c.value, c.width), c.text)
        << "mode " << c.mode << " precision " << c.precision << " options " << c.options << " value " << c.value;
  }
}

TEST_F(UnitsTest, FormatSettingsFollowKindAndOptions) {
  // The three precisions, 4, 3 and 7, differ from each other, so the precision returned shows
  // which pair of globals was consulted.
  g_length_unit_mode = kLengthArchitectural;
  g_length_precision = 4;
  g_angle_unit_mode = kAngleRadians;
  g_angle_precision = 3;
  g_format_mode = kLengthArchitectural;
  g_format_precision = 7;
  struct Case {
    int kind;
    // The explicit option selects g_format_mode and g_format_precision in place of the settings
    // for the kind. Plain distances and an unknown kind such as 7 use that pair without the
    // option.
    int options;
    int mode;
    int precision;
  } const cases[] = {
      {kFormatDistance, 0, kLengthArchitectural, 4},
      {kFormatDistance, kFormatExplicit, kLengthArchitectural, 7},
      {kFormatDistance, kFormatArea, kLengthDecimal, 3},  // (7 + 2) / 3
      {kFormatDistance, kFormatArea | kFormatExplicit, kLengthDecimal, 3},
      {kFormatPlainDistance, 0, kLengthArchitectural, 7},
      {kFormatAbsoluteAngle, 0, kAngleRadians, 3},
      {kFormatRelativeAngle, kFormatExplicit, kLengthArchitectural, 7},
      {7, 0, kLengthArchitectural, 7},
  };
  for (const Case& c : cases) {
    // Starts at values that no row expects, so an output left unwritten shows up as a failure.
    int mode = -1, precision = -1;
    unit_format_settings(c.kind, c.options, nullptr, &mode, &precision);
    EXPECT_EQ(mode, c.mode) << "kind " << c.kind << " options " << c.options;
    EXPECT_EQ(precision, c.precision) << "kind " << c.kind << " options " << c.options;
  }
  // Only the explicit mode changes; g_length_unit_mode is still architectural. The result
  // therefore shows which of the two modes the reduction looks at.
  g_format_mode = kLengthEngineering;
  int mode = -1, precision = -1;
  unit_format_settings(kFormatDistance, kFormatArea, nullptr, &mode, &precision);
  EXPECT_EQ(mode, kLengthDecimal);
  EXPECT_EQ(precision, 7);  // the reduced precision belongs to an architectural explicit mode only
}

TEST_F(UnitsTest, DisplayAndAreaFactorsApplyToDistancesUnderNamedUnitsOnly) {
  g_display_unit_factor = 2.54;
  g_area_unit_factor = 6.4516;
  g_format_mode = kLengthDecimal;
  g_format_precision = 2;
  // The factors are already set but have no effect, because the named units flag is still off.
  EXPECT_EQ(format(kFormatDistance, 0, 10.0), "10.0000");
  g_unit_flags = kUnitFlagNamedUnits;
  EXPECT_EQ(format(kFormatDistance, 0, 10.0), "25.4000");
  EXPECT_EQ(format(kFormatDistance, 0, -10.0), "-25.4000");
  // An area uses its own factor and the explicit precision of 2: 10 * 6.4516 = 64.516, shown as
  // 64.52.
  EXPECT_EQ(format(kFormatDistance, kFormatArea, 10.0), "64.52");
  // Plain distances stay unscaled even with the flag on, and so does the angle below.
  EXPECT_EQ(format(kFormatPlainDistance, 0, 10.0), "10.00");
  g_angle_precision = 1;
  EXPECT_EQ(format(kFormatRelativeAngle, 0, degrees(10)), "10.0");
}

TEST_F(UnitsTest, BadKindAndNegativePrecisionAreReportedAndReplaced) {
  // An unknown kind still yields text, in the form of an ordinary decimal number, so the caller
  // never gets an empty buffer here.
  EXPECT_EQ(format(9, 0, 2.5), "2.5000");
  expectReports(ReportKind::Assertion, 1);
  g_length_precision = -2;
  // The negative precision is replaced by zero decimals, which turns 2.7 into 3.
  EXPECT_EQ(format(kFormatDistance, 0, 2.7), "3");
  // One report is expected again, not two, so the count covers only what came after the previous
  // check.
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(UnitsTest, FormatterKeepsWithinTheCallersBuffer) {
  // Asks for far more decimals than the buffer has room for, so the text has to be cut.
  g_length_precision = 20;
  double value = 1234567.125;
  char small[8];
  std::memset(small, 'z', sizeof small);
  // The size passed is 5 although the array has 8 bytes. The bytes beyond the stated size still
  // belong to the array, so the test can look there for a stray write without leaving its own
  // memory.
  int n = format_real(make_format_word(kFormatDistance, 0), small, 5, &value, 40);
  // The count is of the characters stored, without the terminator: four digits and a null fill the
  // five bytes.
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(small, "1234");
  EXPECT_EQ(small[5], 'z');
}

// ---- Formatter: angles --------------------------------------------------------------------------

struct AngleFormatCase {
  int mode;
  // For degrees, minutes and seconds it sets how far the angle is divided: 0 gives degrees, 2 adds
  // minutes, 4 adds seconds and 6 adds two decimals to the seconds. In the degree, grad and radian
  // modes it counts decimals.
  int precision;
  int options;
  int kind;
  double value;  // radians
  int width;
  const char* text;
};

// Sets only mode and precision. Base angle, direction and unit flags stay as the calling test has
// them, which lets one test run the same kind of table with and without the compact flag.
void check_angle_formats(const std::vector<AngleFormatCase>& cases) {
  for (const AngleFormatCase& c : cases) {
    g_angle_unit_mode = static_cast<int16_t>(c.mode);
    g_angle_precision = static_cast<int16_t>(c.precision);
    char buffer[128];
    format_real(make_format_word(c.kind, c.options), buffer, sizeof buffer, &c.value, c.width);
    EXPECT_STREQ(buffer, c.text) << "mode " << c.mode << " precision " << c.precision << " options " << c.options
                                 << " kind " << c.kind << " value " << c.value;
  }
}

TEST_F(UnitsTest, AngleFormatsInEveryModeWithZeroSuppressionAndCarries) {
  const int A = kFormatAbsoluteAngle, R = kFormatRelativeAngle;
  // An absolute angle is rounded first and wrapped afterwards: 359.7 without decimals becomes 360
  // and must show as 0. A width too small for all parts drops the smaller ones and rounds what is
  // left, so 45.5 degrees is 46d in 6 characters but 45d30' in 7. Relative angles are neither
  // wrapped nor written as bearings.
  check_angle_formats({
      {kAngleDegrees, 0, 0, A, degrees(359.7), 30, "0"},  // rounds up into a whole turn
      {kAngleDegrees, 1, 0, A, degrees(359.96), 30, "0.0"},
      {kAngleDegrees, 2, 0, A, degrees(45.5), 30, "45.50"},
      {kAngleDegrees, 2, kFormatDecorated, A, degrees(45.5), 30, "45.50\\U+00B0"},
      {kAngleDegrees, 2, kFormatDecorated | kFormatNoTrailingZeros, A, degrees(45.5), 30, "45.5\\U+00B0"},
      {kAngleDegrees, 4, kFormatNoTrailingZeros, A, degrees(90), 30, "90"},
      {kAngleDegrees, 2, kFormatNoLeadingZero, A, degrees(0.5), 30, ".50"},
      {kAngleDegrees, 6, 0, A, degrees(45.5), 7, "45.500"},  // decimals limited to width - 4
      {kAngleDegrees, 0, 0, A, degrees(-90), 30, "270"},
      {kAngleDegrees, 1, 0, R, degrees(-30), 30, "-30.0"},
      {kAngleDegrees, 1, 0, R, degrees(400), 30, "400.0"},   // relative angles keep their size
      {kAngleGrads, 1, 0, A, kHalfPi, 30, "100.0g"},
      {kAngleGrads, 1, kFormatNoTrailingZeros, A, kHalfPi, 30, "100g"},
      {kAngleRadians, 3, 0, A, 1.5, 30, "1.500r"},
      {kAngleRadians, 3, kFormatNoTrailingZeros, A, 1.5, 30, "1.5r"},
      {kAngleRadians, 2, 0, R, -0.5, 30, "-0.50r"},
      {kAngleDegreesMinutesSeconds, 0, 0, A, degrees(45.4), 30, "45d"},
      {kAngleDegreesMinutesSeconds, 0, 0, A, degrees(359.6), 30, "0d"},  // 360 becomes 0
      {kAngleDegreesMinutesSeconds, 2, 0, A, degrees(45.5), 30, "45d30'"},
      {kAngleDegreesMinutesSeconds, 2, 0, A, degrees(45.0 + 59.7 / 60), 30, "46d0'"},
      {kAngleDegreesMinutesSeconds, 4, 0, A, degrees(45.0 + 30.0 / 60 + 15.0 / 3600), 30, "45d30'15\""},
      {kAngleDegreesMinutesSeconds, 6, 0, A, degrees(45.0 + 30.0 / 60 + 15.5 / 3600), 30, "45d30'15.50\""},
      {kAngleDegreesMinutesSeconds, 6, kFormatNoTrailingZeros, A, degrees(45.0 + 30.0 / 60 + 15.5 / 3600), 30,
       "45d30'15.5\""},
      // Seconds that round to 60 carry into the minutes and on into the degrees.
      {kAngleDegreesMinutesSeconds, 4, 0, A, degrees(10.0 + 59.0 / 60 + 59.7 / 3600), 30, "11d0'0\""},
      {kAngleDegreesMinutesSeconds, 4, 0, A, degrees(359.0 + 59.0 / 60 + 59.7 / 3600), 30, "0d0'0\""},
      {kAngleDegreesMinutesSeconds, 4, 0, A, degrees(45.5), 6, "46d"},     // no places fit
      {kAngleDegreesMinutesSeconds, 4, 0, A, degrees(45.5), 7, "45d30'"},  // minutes fit
      {kAngleDegreesMinutesSeconds, 4, 0, A, degrees(45.5), 9, "45d30'0\""},
      {kAngleDegreesMinutesSeconds, 2, kFormatDecorated, A, degrees(45.5), 30, "45\\U+00B030'"},
      {kAngleBearings, 2, 0, R, degrees(45), 30, "45d0'"},  // relative: no bearing
      {kAngleBearings, 2, 0, A, degrees(45), 30, "N 45d0' E"},
      {kAngleBearings, 2, 0, A, degrees(135), 30, "N 45d0' W"},
      {kAngleBearings, 2, 0, A, degrees(225), 30, "S 45d0' W"},
      {kAngleBearings, 2, 0, A, degrees(300), 30, "S 30d0' E"},
      {kAngleBearings, 4, 0, A, degrees(44.5), 30, "N 45d30'0\" E"},
      {kAngleBearings, 2, 0, A, 0.0, 30, "E"},
      {kAngleBearings, 2, 0, A, kHalfPi, 30, "N"},
      {kAngleBearings, 2, 0, A, kPi, 30, "W"},
      {kAngleBearings, 2, 0, A, 3 * kHalfPi, 30, "S"},
      {kAngleBearings, 2, 0, A, kTwoPi - 1e-12, 30, "E"},
      {kAngleBearings, 2, 0, A, -kHalfPi, 30, "S"},
  });
  // Read by the formatter on each call, so it may be set only after the large table has run. It
  // removes the blanks from bearings unless the spaced option asks for them.
  g_unit_flags = kUnitFlagCompact;
  check_angle_formats({{kAngleBearings, 2, 0, A, degrees(45), 30, "N45d0'E"},
                       {kAngleBearings, 2, kFormatSpaced, A, degrees(45), 30, "N 45d0' E"}});
}

TEST_F(UnitsTest, AbsoluteAnglesAreShownFromTheBaseAngleInTheUsersDirection) {
  g_angle_precision = 1;
  // Shown angles count from here: 135 - 90 = 45, while 45 - 90 = -45 is wrapped to 315. The
  // relative angle below ignores the base.
  g_base_angle = degrees(90);
  EXPECT_EQ(format(kFormatAbsoluteAngle, 0, degrees(135)), "45.0");
  EXPECT_EQ(format(kFormatAbsoluteAngle, 0, degrees(45)), "315.0");
  EXPECT_EQ(format(kFormatRelativeAngle, 0, degrees(135)), "135.0");
  // Clockwise turns the subtraction around, so 45 is now shown as 90 - 45 = 45.
  g_angle_clockwise = 1;
  EXPECT_EQ(format(kFormatAbsoluteAngle, 0, degrees(45)), "45.0");
  EXPECT_NEAR(user_angle_from_absolute(degrees(45)), degrees(45), 1e-12);
  g_angle_clockwise = 0;
  EXPECT_NEAR(user_angle_from_absolute(degrees(45)), degrees(315), 1e-12);
}

// Whatever the settings, a value on the precision grid reads back as itself.
TEST_F(UnitsTest, FormattedValuesReadBack) {
  struct Mode {
    int mode;
    int precision;
    int flags;
    // A negative power of two that the precision can show in full, such as 0.125 with three
    // decimals. Multiples are therefore exact both as doubles and as text; a step off this grid
    // would fail through rounding alone.
    double step;
  } const modes[] = {
      {kLengthDecimal, 3, 0, 0.125},
      {kLengthEngineering, 2, 0, 0.25},
      {kLengthEngineering, 2, kUnitFlagCompact, 0.25},
      {kLengthArchitectural, 4, 0, 1.0 / 16},
      {kLengthArchitectural, 4, kUnitFlagCompact, 1.0 / 16},
      {kLengthFractional, 3, 0, 1.0 / 8},
  };
  for (const Mode& m : modes) {
    g_length_unit_mode = static_cast<int16_t>(m.mode);
    g_length_precision = static_cast<int16_t>(m.precision);
    g_unit_flags = static_cast<int16_t>(m.flags);
    // Covers both signs. The odd stride of 37 shares no factor with 8 or 16, so the numerators of
    // the fractions vary: k = -3001 in sixteenths is -187.5625, written as -15'-7 9/16".
    for (int k = -3001; k <= 3001; k += 37) {
      const double value = k * m.step;
      // Dropping zero feet and zero inches must not lose information either, so both forms are
      // read back.
      for (int options : {0, kFormatNoZeroFeet | kFormatNoZeroInches}) {
        std::string text = format(kFormatDistance, options, value);
        double back = kSentinel;
        ASSERT_EQ(parse_real(text.c_str(), &back), 1) << "mode " << m.mode << " '" << text << "'";
        EXPECT_DOUBLE_EQ(back, value) << "mode " << m.mode << " '" << text << "'";
      }
    }
  }
  struct AngleMode {
    int mode;
    int precision;
  } const angle_modes[] = {{kAngleDegrees, 4}, {kAngleDegreesMinutesSeconds, 4}, {kAngleGrads, 4},
                           {kAngleRadians, 8}, {kAngleBearings, 4}};
  for (const AngleMode& m : angle_modes) {
    g_angle_unit_mode = static_cast<int16_t>(m.mode);
    g_angle_precision = static_cast<int16_t>(m.precision);
    // A base other than zero and a clockwise direction make the formatter and the parser each
    // apply them, and the two steps must cancel out.
    g_base_angle = degrees(30);
    g_angle_clockwise = 1;
    // Whole seconds lie on the grid of the modes that show seconds, so these can be held to a
    // tight tolerance. The stride of 7919 spreads the samples over the turn with changing minutes
    // and seconds.
    for (int seconds = 0; seconds < 360 * 3600; seconds += 7919) {
      const double angle = degrees(seconds / 3600.0);
      std::string text = format(kFormatAbsoluteAngle, 0, angle);
      double back = kSentinel;
      ASSERT_EQ(parse_angle(text.c_str(), 0, &back, nullptr), 1) << "mode " << m.mode << " '" << text << "'";
      // The limits follow from half a unit of the last decimal. Four decimals of a degree leave
      // 0.00005 degrees, about 8.7e-7 radians, which is under 1e-6; eight decimals of a radian
      // leave 5e-9, under 1e-8. The modes with seconds lose nothing to rounding, so 1e-9 only
      // covers the arithmetic.
      double tolerance = m.mode == kAngleDegrees || m.mode == kAngleGrads ? 1e-6 : m.mode == kAngleRadians ? 1e-8 : 1e-9;
      EXPECT_NEAR(std::remainder(back - angle, kTwoPi), 0.0, tolerance) << "mode " << m.mode << " '" << text << "'";
    }
  }
}

TEST_F(UnitsTest, ZeroSuppressionSettingsTranslateToOptions) {
  // The two low bits are a choice from 0 to 3 and not separate flags: 0 drops both zero feet and
  // zero inches, while 1 keeps both. Adding 4 drops leading zeros and adding 8 drops trailing
  // ones, so 12 | 3 gives three options. The bit 0x10 has no effect.
  const struct {
    int setting;
    int options;
  } cases[] = {
      {0, kFormatNoZeroFeet | kFormatNoZeroInches},
      {1, 0},
      {2, kFormatNoZeroInches},
      {3, kFormatNoZeroFeet},
      {4, kFormatNoZeroFeet | kFormatNoZeroInches | kFormatNoLeadingZero},
      {8 | 1, kFormatNoTrailingZeros},
      {12 | 3, kFormatNoZeroFeet | kFormatNoLeadingZero | kFormatNoTrailingZeros},
      {0x10 | 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_mode_bits(c.setting), c.options) << "setting " << c.setting;
}

TEST_F(UnitsTest, TextLayerFormatsUnitValuesOnceTheModuleHasStarted) {
  g_length_unit_mode = kLengthArchitectural;
  char buffer[64];
  // From here on the text layer passes %U to the units formatter. Each %U takes two arguments, the
  // format word and then the value, so options can differ within one text.
  start_units_module();
  format_text(buffer, sizeof buffer, "at %U, %U", make_format_word(kFormatDistance, 0), 66.5,
              make_format_word(kFormatDistance, kFormatNoZeroInches), 60.0);
  EXPECT_STREQ(buffer, "at 5'-6 1/2\", 5'");
  stop_units_module();
  // The length mode is still architectural, so the plain decimal result can only come from the
  // formatter having been detached.
  format_text(buffer, sizeof buffer, "%U", make_format_word(kFormatDistance, 0), 66.5);
  EXPECT_STREQ(buffer, "66.5000");  // the text layer's own conversion is back
}

}  // namespace
}  // namespace tracery
