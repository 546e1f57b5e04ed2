#pragma once
// The measurement text of a dimension: the measured value rounded and formatted by the current
// dimension settings, with its prefix and suffix, tolerances or limits and alternate units,
// set into the user's text, in the syntax of paragraph text. The user's text is unbounded
// input and is handled in growable strings.
//
// Markers in the user's text: "<>" stands for the measurement, "[]" for the alternate-units
// text, "\X" splits the text into two lines. "%%d", "%%p" and "%%c" (either case) are the
// degree, plus-minus and diameter signs.
#include <string>

namespace tracery {

inline constexpr const char* kMeasurementMarker = "<>";
inline constexpr const char* kAlternateMarker = "[]";
inline constexpr const char* kLineSplitMarker = "\\X";

// Kinds of a dimension text.
enum DimensionTextKind : int { kDimTextLinear = 0, kDimTextAngular = 2, kDimTextDiameter = 3, kDimTextRadius = 4 };
// Which units format a value.
enum DimensionUnits : int { kDimUnitsPrimary = 0, kDimUnitsAlternate = 1, kDimUnitsTolerance = 2 };

// The value rounded to a multiple of the step, halfway cases to the even multiple; the value
// itself when the step does not change it (a step of 0 among them). Signs are kept.
double round_measurement_to_step(double value, double step);
// The same with the settings' rounding step.
double round_measurement(double value);

// 0 degree, 1 plus-minus, 2 diameter: the sign's text (messages 325:3..5); "" for others.
const char* dimension_symbol(int which);
// The text with its %%d, %%p and %%c codes (either case) replaced by the signs; other %% stays.
std::string expand_dimension_codes(const std::string& text);
// The first slash of the text turned into a stacked fraction of the words around it; further
// slashes stay plain text.
std::string stack_first_fraction(const std::string& text);

// One value formatted: linear values (all kinds but angular) times the linear scale factor
// (a negative factor only in a sheet viewport, else 1) and rounded; angles in the angular unit.
// Primary and alternate values take their prefix-suffix text; a diameter or radius carries its
// prefix sign.
std::string format_dimension_value(int kind, double value, int units, int sheet_viewport = 0);

struct DimensionTextParts {
  std::string first;   // the whole text, or its first line when it is split into two entities
  std::string second;  // the second line for a second entity, else empty
};
// Composes the text of the measured value with the user's text (empty: the measurement alone;
// a lone blank: no text). With one_entity set the split marker becomes a paragraph break,
// else it splits the text into the two parts. 1 when there is no text (parts empty), else 0.
int compose_dimension_text(int kind, double value, const std::string& user, int one_entity,
                           DimensionTextParts* out, int sheet_viewport = 0);

// 1 when a basic-dimension box is drawn around the text: a negative gap with neither
// tolerances nor limits on.
int dimension_text_boxed();

// Asks for the text of a dimension of the kind measuring the value. While the paragraph text's
// dialog can be shown, the text is edited there, the measurement marker standing for the
// measurement (an empty text starts as the marker alone). Otherwise the prompt (message 325:2)
// shows the measurement text as its default, and a non-empty answer, blanks kept, becomes the
// text. 3 when the text was taken (answered, edited, or not asked because the text is preset and
// ask is 0), 1 when the prompt was cancelled, 0 when the dialog was cancelled (text unchanged).
int ask_dimension_text(int kind, double value, int ask, std::string* text);

}  // namespace tracery
