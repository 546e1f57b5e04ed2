/*
 * Turns a measured value into the text of a dimension, reading the current settings in
 * g_dimension_settings on each call and changing none of them. compose_dimension_text drives the
 * work: format_dimension_value scales, rounds and formats every number, tolerances, limits and
 * alternate units are joined to it, and the result goes into the markers of the user's text.
 * ask_dimension_text obtains that user text and stores it with its codes and markers unexpanded,
 * so that composing can fill them in later.
 */
#include "annotation/dimension_text.h"

#include <cctype>
#include <cmath>

#include "annotation/dimension_layout_constants.h"
#include "drawing/header_globals.h"
#include "entities/paragraph_text_entity.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/units.h"

namespace tracery {

namespace {

constexpr int kSymbolGroup = 325;
constexpr int kRadiusPrefixMessage = 1;

// The settings read here, by their place in a settings record.
constexpr int kRoundingReal = 5;
constexpr int kTolerancePlusReal = 7;
constexpr int kToleranceMinusReal = 8;
constexpr int kAlternateScaleReal = 12;
constexpr int kLinearScaleReal = 13;
constexpr int kTextGapReal = 16;
// Each index belongs to the array its suffix names (reals, flags, bytes, words), and numbering
// restarts per array: 7 is the plus tolerance in reals but zero suppression in flags.
constexpr int kToleranceFlag = 0;
constexpr int kLimitsFlag = 1;
constexpr int kZeroSuppressionFlag = 7;
constexpr int kAlternateUnitsFlag = 8;
constexpr int kAlternatePrecisionFlag = 9;
constexpr int kToleranceZeroByte = 4;
constexpr int kAlternateZeroByte = 5;
constexpr int kLinearFormatWord = 0;
constexpr int kLinearPrecisionWord = 1;
constexpr int kTolerancePrecisionWord = 2;
constexpr int kAlternateFormatWord = 3;
constexpr int kAngularFormatWord = 5;

// Replaces the first occurrence of the marker; false when there is none.
bool replace_marker(std::string& text, const char* marker, const std::string& with) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return false;
  text.replace(at, std::char_traits<char>::length(marker), with);
  return true;
}

std::string format_number(int kind_word, int mode, int precision, int zero_setting, double value) {
  // Mode and precision are handed over in globals, so the old values are put back before
  // returning; an early return added in between would leave them changed for other formatting.
  int16_t saved_mode = g_format_mode, saved_precision = g_format_precision;
  g_format_mode = static_cast<int16_t>(mode);
  g_format_precision = static_cast<int16_t>(precision < 0 ? 0 : precision);
  char buffer[128];
  int word = make_format_word(kind_word, kFormatExplicit | translate_mode_bits(zero_setting));
  format_real(word, buffer, sizeof buffer, &value, kDefaultFormatWidth);
  g_format_mode = saved_mode;
  g_format_precision = saved_precision;
  return buffer;
}

// A deviation with its sign: '+' for the upper one (or '-' when negative), '-' for the lower
// one (or '+' when negative), a blank for zero.
std::string deviation_text(int kind, double deviation, bool upper, int sheet_viewport) {
  // The magnitude alone is formatted and the sign added by hand. The lower deviation counts
  // downwards: a stored 0.2 shows as -0.2, a stored -0.2 as +0.2.
  std::string number = format_dimension_value(kind, std::fabs(deviation), kDimUnitsTolerance, sheet_viewport);
  if (deviation == 0.0) return " " + number;
  bool plus = upper ? deviation > 0.0 : deviation < 0.0;
  return (plus ? "+" : "-") + number;
}

std::string stacked(const std::string& upper, const std::string& lower) { return "\\S" + upper + "^" + lower + ";"; }

}  // namespace

double round_measurement_to_step(double value, double step) {
  step = std::fabs(step);
  // Covers a zero step, which would otherwise divide by zero below, and a step too small to alter
  // the value in double precision.
  if (!std::isfinite(value) || !std::isfinite(step) || value + step == value) return value;
  double magnitude = std::fabs(value);
  double n = std::trunc(magnitude / step);
  double remainder = magnitude - n * step;
  double half = step / 2.0;
  // Ties are recognised within a small band, since a quotient of doubles rarely lands exactly on
  // half. With step 0.25, 1.375 gives n = 5 and remainder 0.125, a tie with n odd, so the result
  // is 1.5; 1.125 gives n = 4 and stays at 1.0.
  double tolerance = step * kRoundingTieTolerance;
  if (remainder > half + tolerance)
    n += 1.0;
  else if (std::fabs(remainder - half) <= tolerance && std::fmod(n, 2.0) != 0.0)
    n += 1.0;
  double result = n * step;
  return value < 0.0 ? -result : result;
}

double round_measurement(double value) { return round_measurement_to_step(value, g_dimension_settings.reals[kRoundingReal]); }

const char* dimension_symbol(int which) {
  if (which < 0 || which > 2) return "";
  return lookup_message(kSymbolGroup, 3 + which);
}

std::string expand_dimension_codes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An unknown code is copied one character at a time, so "%%%d" yields a percent sign followed
    // by the degree sign. The length test leaves a trailing "%%" as it is.
    if (text[i] == '%' && i + 2 < text.size() && text[i + 1] == '%') {
      int which = -1;
      switch (std::tolower(static_cast<unsigned char>(text[i + 2]))) {
        case 'd': which = 0; break;
        case 'p': which = 1; break;
        case 'c': which = 2; break;
        default: break;
      }
      if (which >= 0) {
        out += dimension_symbol(which);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The words end at blanks or at the ends of the text: "about 1/2 in" becomes "about \S1^2; in".
std::string stack_first_fraction(const std::string& text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return text;
  size_t begin = text.find_last_of(' ', slash);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = text.find(' ', slash);
  if (end == std::string::npos) end = text.size();
  return text.substr(0, begin) + stacked(text.substr(begin, slash - begin), text.substr(slash + 1, end - slash - 1)) +
         text.substr(end);
}

std::string format_dimension_value(int kind, double value, int units, int sheet_viewport) {
  const DimensionSettings& settings = g_dimension_settings;
  std::string prefix;
  if (units != kDimUnitsTolerance) {
    if (kind == kDimTextDiameter) prefix = dimension_symbol(2);
    if (kind == kDimTextRadius) prefix = lookup_message(kSymbolGroup, kRadiusPrefixMessage);
  }
  std::string number;
  if (kind == kDimTextAngular) {
    number = format_number(kFormatRelativeAngle, settings.words[kAngularFormatWord], g_angle_precision,
                           settings.flags[kZeroSuppressionFlag], value);
  } else {
    double factor = settings.reals[kLinearScaleReal];
    // With a factor of -2, a value of 3 is formatted as 6 in a sheet viewport and as 3 elsewhere.
    if (factor < 0.0) factor = sheet_viewport ? -factor : 1.0;
    double scaled = round_measurement(value * factor);
    if (units == kDimUnitsAlternate)
      number = format_number(kFormatDistance, settings.words[kAlternateFormatWord],
                             settings.flags[kAlternatePrecisionFlag], settings.bytes[kAlternateZeroByte], scaled);
    else if (units == kDimUnitsTolerance)
      number = format_number(kFormatDistance, settings.words[kLinearFormatWord],
                             settings.words[kTolerancePrecisionWord], settings.bytes[kToleranceZeroByte], scaled);
    else
      number = format_number(kFormatDistance, settings.words[kLinearFormatWord],
                             settings.words[kLinearPrecisionWord], settings.flags[kZeroSuppressionFlag], scaled);
  }
  number = prefix + number;
  // Tolerances leave here without affix, because they are attached to a measurement that already
  // has its own.
  if (units == kDimUnitsTolerance) return number;
  std::string affix = settings.texts[units == kDimUnitsAlternate ? 1 : 0];
  if (affix.empty()) return number;
  // An affix holding the marker surrounds the number, sign included: "~<> mm" with 12 gives "~12
  // mm". Without the marker it is a plain suffix.
  if (replace_marker(affix, kMeasurementMarker, number)) return affix;
  return number + affix;
}

int compose_dimension_text(int kind, double value, const std::string& user, int one_entity,
                           DimensionTextParts* out, int sheet_viewport) {
  const DimensionSettings& settings = g_dimension_settings;
  *out = DimensionTextParts{};
  // Exactly one blank suppresses the text; an empty string means the measurement alone.
  if (user == " ") return 1;
  std::string measurement = format_dimension_value(kind, value, kDimUnitsPrimary, sheet_viewport);
  double plus = settings.reals[kTolerancePlusReal], minus = settings.reals[kToleranceMinusReal];
  // Tolerances take precedence when both flags are set. Equal deviations share one plus-minus
  // value, others are stacked.
  if (settings.flags[kToleranceFlag]) {
    if (plus == minus)
      measurement += std::string(dimension_symbol(1)) +
                     format_dimension_value(kind, plus, kDimUnitsTolerance, sheet_viewport);
    else
      measurement += stacked(deviation_text(kind, plus, true, sheet_viewport),
                             deviation_text(kind, minus, false, sheet_viewport));
  } else if (settings.flags[kLimitsFlag]) {
    // The limits replace the measurement: 10 with plus 0.2 and minus 0.1 stacks 10.2 over 9.9.
    // Both are summed before scaling, so the linear factor applies to the deviations too.
    measurement = stacked(format_dimension_value(kind, value + plus, kDimUnitsPrimary, sheet_viewport),
                          format_dimension_value(kind, value - minus, kDimUnitsPrimary, sheet_viewport));
  }
  std::string alternate;
  if (settings.flags[kAlternateUnitsFlag] && kind != kDimTextAngular)
    alternate = format_dimension_value(kind, value * settings.reals[kAlternateScaleReal], kDimUnitsAlternate,
                                       sheet_viewport);
  // Codes and fractions are handled before the markers are filled, so a slash inside a formatted
  // number is never taken for the user's fraction.
  std::string text = user.empty() ? std::string(kMeasurementMarker) : stack_first_fraction(expand_dimension_codes(user));
  bool has_alternate_marker = text.find(kAlternateMarker) != std::string::npos;
  std::string with_alternate = measurement;
  // Without its own marker the alternate text follows the measurement: "<> typ" gives "10[254]
  // typ", while "<> ([])" gives "10 (254)". With alternate units off, the "[]" marker is replaced
  // by nothing.
  if (!alternate.empty() && !has_alternate_marker) with_alternate += "[" + alternate + "]";
  replace_marker(text, kMeasurementMarker, with_alternate);
  if (has_alternate_marker) replace_marker(text, kAlternateMarker, alternate);
  // Searched after the markers are filled, so a split marker coming from a settings affix also
  // splits the text. Later ones stay in place.
  size_t split = text.find(kLineSplitMarker);
  if (split != std::string::npos) {
    if (one_entity) {
      text.replace(split, 2, "\\P");
    } else {
      // The second part must be copied before the erase cuts it off.
      out->second = text.substr(split + 2);
      text.erase(split);
    }
  }
  out->first = text;
  return 0;
}

int dimension_text_boxed() {
  const DimensionSettings& settings = g_dimension_settings;
  // The sign of the gap acts as the switch; a gap of 0 gives no box.
  return settings.reals[kTextGapReal] < 0.0 && !settings.flags[kToleranceFlag] && !settings.flags[kLimitsFlag] ? 1 : 0;
}

int ask_dimension_text(int kind, double value, int ask, std::string* text) {
  // An empty text is asked for even when ask is 0.
  if (!ask && !text->empty()) return 3;
  if (g_paragraph_edit_services.dialog_editor) {
    std::string edited;
    const int shown = g_paragraph_edit_services.dialog_editor(text->empty() ? kMeasurementMarker : text->c_str(), &edited);
    if (shown == 0) return 0;
    // Any result other than 0 or 1 falls through to the prompt.
    if (shown == 1) {
      *text = edited;
      return 3;
    }
  }
  const std::string prompt = std::string(lookup_message(kSymbolGroup, 2)) + " <" +
                             format_dimension_value(kind, value, kDimUnitsPrimary) + ">: ";
  show_prompt(prompt.c_str());
  InputRequest request;
  request.flags = kInputEmptyAllowed | kInputArbitraryText;
  const int length = read_request_line(&request);
  // Cleared before the cancel test, so it is reset on both ways out.
  g_input_pending = 0;
  if (g_input_terminator == kTerminatorCancel) return 1;
  // An empty answer keeps the previous text; if that was empty too, composing later shows the
  // measurement.
  if (length > 0) *text = std::string(g_input_buffer, static_cast<size_t>(length));
  return 3;
}

}  // namespace tracery
