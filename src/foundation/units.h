#pragma once
// Distances and angles as users type them and as the program shows them, under the drawing's
// unit settings. Angles are held in radians, counter-clockwise from the world X axis; distances
// in drawing units. The typed input routines read through parse_real and parse_angle; every
// place that shows a value formats it through format_real, which is also the %U conversion of
// format_text once start_units_module has run.
#include <cstddef>
#include <cstdint>

#include "foundation/unit_conversion.h"

namespace tracery {

// ---- Unit settings (header values of the drawing) ------------------------------------------

// Length modes.
constexpr int kLengthScientific = 1;
constexpr int kLengthDecimal = 2;
constexpr int kLengthEngineering = 3;    // feet and decimal inches
constexpr int kLengthArchitectural = 4;  // feet and fractional inches
constexpr int kLengthFractional = 5;     // fractional units, no feet
// Angle modes.
constexpr int kAngleDegrees = 0;
constexpr int kAngleDegreesMinutesSeconds = 1;
constexpr int kAngleGrads = 2;
constexpr int kAngleRadians = 3;
constexpr int kAngleBearings = 4;

// The unit texts of the drawing's header (text fields of 8n + 1 bytes, foundation/code_page.h):
// the drawing's own unit, the display unit, the unit of typed distances and the area unit, by
// name. The header variables' reset clears them (drawing/header_globals.h).
constexpr size_t kUnitTextBufferSize = 256;  // the four unit texts
constexpr size_t kUnitTextFieldSize = 249;   // their field: at most 248 characters
extern char g_drawing_unit_name[kUnitTextBufferSize];  // unitsExpression
extern char g_display_unit_name[kUnitTextBufferSize];  // unitsName
extern char g_input_unit_name[kUnitTextBufferSize];    // unitsNameWork
extern char g_area_unit_name[kUnitTextBufferSize];     // unitsLabel

extern int16_t g_length_unit_mode;
extern int16_t g_length_precision;  // decimals (modes 1..3) or the fraction denominator's power of two
extern int16_t g_angle_unit_mode;
extern int16_t g_angle_precision;   // decimals of the angle form
extern double g_base_angle;         // radians: the direction user angle 0 stands for
extern int16_t g_angle_clockwise;   // non-zero: user angles grow clockwise
// Explicit mode and precision for formats with option kFormatExplicit or kFormatArea (dimension
// texts, listings, the programming interface set them first).
extern int16_t g_format_mode;
extern int16_t g_format_precision;

// Bits of g_unit_flags.
constexpr int kUnitFlagCompact = 0x1;     // no blanks between the parts of a value
constexpr int kUnitFlagNamedUnits = 0x2;  // named-unit conversion is active
extern int16_t g_unit_flags;

extern double g_drawing_unit_factor;  // the drawing's own unit in base units of the named-unit system
extern double g_input_unit_factor;    // applied to a typed distance without a unit name (named units on)
extern double g_display_unit_factor;  // applied to a distance before formatting (named units on)
extern double g_area_unit_factor;     // applied to an area before formatting (named units on)
// Size factor carried by the stacked form of a fraction (kFormatDecorated).
extern double g_stacked_fraction_scale;

// The unit whose dimensions a typed unit name must have: the one set here, else (after null)
// the drawing's own unit looked up by its name (g_drawing_unit_name, which a drawing file or the
// drawing set-up's defaults give). With neither, unit names in typed values are refused.
void set_drawing_reference_unit(const UnitRecord* unit);

// ---- Format words -----------------------------------------------------------------------------

// A format word has the value kind in bits 0..7 and the options in bits 8..15.
constexpr int kFormatDistance = 0;       // length settings (or the explicit ones under 0x20, 0x40)
constexpr int kFormatPlainDistance = 1;  // always g_format_mode / g_format_precision, no factor
constexpr int kFormatAbsoluteAngle = 2;  // base angle and direction applied, bearings allowed
constexpr int kFormatRelativeAngle = 3;  // as typed; bearings shown as degrees/minutes/seconds

// Options (the byte in bits 8..15).
constexpr int kFormatNoZeroFeet = 0x01;       // omit a zero feet part (modes 3, 4)
constexpr int kFormatNoZeroInches = 0x02;     // omit a zero inch part after feet (modes 3, 4)
constexpr int kFormatNoLeadingZero = 0x04;    // ".5" for "0.5"
constexpr int kFormatNoTrailingZeros = 0x08;  // "1.5" for "1.500", "2" for "2.000"
constexpr int kFormatSpaced = 0x10;           // spaced forms even under kUnitFlagCompact
constexpr int kFormatExplicit = 0x20;         // mode and precision from g_format_mode/precision
constexpr int kFormatArea = 0x40;             // area form of a distance (see unit_format_settings)
constexpr int kFormatDecorated = 0x80;        // degree sign, stacked fractions, no width limit

constexpr int make_format_word(int kind, int options) { return (kind & 0xff) | (options & 0xff) << 8; }

// Field width used for %U of format_text, which names no width: wide enough for the fixed and
// feet-and-inch forms of every ordinary value.
constexpr int kDefaultFormatWidth = 30;

// Limits of the readers and the formatter.
constexpr double kAngleRangeLimit = 1.0e6;       // radians; a typed angle beyond it is refused
constexpr double kBearingTolerance = 1.0e-9;     // radians around an exact compass direction
constexpr double kLargeFeetInchValue = 1.0e12;   // above it modes 3..5 show scientific notation
constexpr int kMaxFormatDecimals = 20;           // larger precisions are taken as this
constexpr int kMaxFractionPower = 16;            // denominators stay at or below 2^16
constexpr size_t kUnitSuffixLimit = 132;         // a unit suffix must be shorter

// ---- Readers --------------------------------------------------------------------------------

// Reads a run of decimal digits at the cursor, advancing it past them; their value, or -1 with
// the cursor left where it was when no digit stands there.
double read_unsigned_digits(const char*& cursor);

// The number reader: an optional sign, then a simple fraction A/B, a mixed number A N/B or A-N/B,
// or a plain real in decimal or exponent notation. Text may follow only with allow_trailing.
// The number of characters consumed (the sign included) with the value stored, or 0 with the
// value untouched.
size_t parse_distance(const char* text, double* value, int allow_trailing);

// The full distance reader under the length settings: feet and inches (5'6-1/2") and unit
// suffixes in modes 3 and 4 or under named units. 1 with the value stored, 0 with it untouched.
int parse_real(const char* text, double* value);

// The angle reader. level counts the '<' marks the caller already took (0 from most callers);
// each leading '<' raises it. Level 2 reads a plain number as degrees from the world X axis,
// levels 2 and 3 ignore the base angle and direction. 1 with *angle in [0, 2*pi) and *raw (when
// not null) the angle before normalising; 0 with both untouched.
int parse_angle(const char* text, int level, double* angle, double* raw);

// ---- Formatter ------------------------------------------------------------------------------

// Writes the text of the value under the format word into the buffer (at most size - 1 bytes).
// The width decides the switch to scientific notation and the number of decimals that fit. The
// length written.
int format_real(int format_word, char* buffer, size_t size, const double* value, int width);

// Chooses mode and precision for a kind and its options and, for kFormatDistance under named
// units, multiplies the value by the display (or area) factor. A negative precision is reported
// and taken as 0.
void unit_format_settings(int kind, int options, double* value, int* mode, int* precision);

// The user's angle for an absolute one: (angle - g_base_angle), negated when clockwise, in
// [0, 2*pi).
double user_angle_from_absolute(double angle);

// Turns a zero-suppression header setting into format options (the option byte): the low two
// bits choose which of a zero feet and a zero inch part are left out (0 both, 1 neither, 2 the
// inches, 3 the feet); the bits of value 4 and 8 pass through as kFormatNoLeadingZero and
// kFormatNoTrailingZeros.
int translate_mode_bits(int setting);

// Installs format_real (width kDefaultFormatWidth) as the %U formatter of format_text, and takes
// the previous formatter back.
void start_units_module();
void stop_units_module();

// Unit settings back to their start-up values; the reference unit forgotten.
void reset_units_state();

}  // namespace tracery
