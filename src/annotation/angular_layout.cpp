/*
 * Decides where the text and arrows of an angular dimension go, and supplies the arc arithmetic
 * for it. decide_angular_fit asks angular_fits about the text, the arrows and both together, and
 * leaves its answer in text_state and arrow_state of the shared work state. The scale, text sizes
 * and measured angle must already be there, and the dimension type in the frame points. In both
 * states 1 means inside and -1 outside, while an arrow_state of 0 means no arrows.
 */
#include "annotation/angular_layout.h"

#include <algorithm>
#include <cmath>

#include "annotation/dimension_frame.h"
#include "annotation/dimension_layout_constants.h"
#include "annotation/dimension_work.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"

namespace tracery {

namespace {

constexpr int kTextGapReal = 16;
constexpr int kForceTextInsideFlag = 12;
constexpr int kSuppressOutsideLinesFlag = 13;
constexpr int kTextMovementByte = 7;

}  // namespace

double arc_angle(double length, double radius) {
  // The negated comparison also catches a radius that is not a number.
  if (!(radius > 0.0)) return 0.0;
  return 2.0 * std::asin(std::min(1.0, length / (2.0 * radius)));
}

void sort_angles(int count, double* angles, double low, double high) {
  const bool wraps = low > high;
  // Angles past the wrap are lifted by a turn so that a plain sort follows the arc. From 300 to 60
  // degrees, {30, 330} becomes {390, 330}, sorts to {330, 390} and returns as {330, 30}.
  if (wraps)
    for (int i = 0; i < count; ++i)
      if (angles[i] < low) angles[i] += kTwoPi;
  std::sort(angles, angles + count);
  if (wraps)
    for (int i = 0; i < count; ++i) angles[i] = normalize_angle(angles[i]);
}

Point3 keep_arc_point(double a1, double a2, double radius, const Point3& vertex, const Point3& text_point) {
  // Without the extra turn the fractions of a wrapping arc would be taken backwards, across the
  // part that is not drawn.
  if (a1 > a2) a2 += kTwoPi;
  Point3 candidates[2];
  double distances[2];
  const double fractions[2] = {kKeepArcPointFirst, kKeepArcPointSecond};
  for (int i = 0; i < 2; ++i) {
    const double angle = a1 + fractions[i] * (a2 - a1);
    candidates[i] = Point3{vertex.x + radius * std::cos(angle), vertex.y + radius * std::sin(angle), vertex.z};
    distances[i] = distance_squared_2d(candidates[i], text_point);
  }
  // The margin is relative to the larger squared distance, so rounding noise between equally
  // distant candidates cannot switch the result to the second one.
  const double tie = kDimensionAngleTolerance * std::max(distances[0], distances[1]);
  return distances[1] > distances[0] + tie ? candidates[1] : candidates[0];
}

int angular_fits(int item, double radius) {
  const DimensionWorkState& work = g_dim_work;
  const int type = g_dimension_frame_points.type;
  const double t1 = arc_angle(arrow_length(1, type), radius);
  const double t2 = arc_angle(arrow_length(0, type), radius);
  const double tg = arc_angle(std::fabs(g_dimension_settings.reals[kTextGapReal] * work.scale), radius);
  const double text = arc_angle(work.text_length, radius);
  const double arrows = t1 + t2 + 2.0 * tg;
  // Text too tall across the line for the measured angle is refused before any length along the
  // arc is compared.
  if ((item == kFitText || item == kFitTextAndArrows) && 2.0 * arc_angle(work.text_half_across, radius) > work.measured)
    return 0;
  // Take arrows of 5 degrees each, gaps of 1 and text of 20: arrows is 12. Text in the line needs
  // 32, text above it max(12, 30) = 30, so a measured angle of 31 fits only the latter. An exact
  // match does not fit.
  double needed = arrows;
  if (item == kFitText)
    needed = text;
  else if (item == kFitTextAndArrows)
    needed = work.text_above ? std::max(arrows, t1 + t2 + text) : text + arrows;
  return needed < work.measured ? 1 : 0;
}

void apply_forced_text_inside_angular(int flag, double radius) {
  const DimensionSettings& settings = g_dimension_settings;
  DimensionWorkState& work = g_dim_work;
  if (!settings.flags[kSuppressOutsideLinesFlag]) {
    work.text_state = 1;
    work.arrow_state = -1;
  } else if (settings.flags[kForceTextInsideFlag]) {
    work.text_state = 1;
    work.arrow_state = 0;
  } else {
    work.text_state = -1;
    // Of the calls in decide_angular_fit, only the one made when the text fits can get here, with
    // outside lines suppressed and the text not forced.
    work.arrow_state = static_cast<int16_t>(flag == 0 && angular_fits(kFitArrows, radius) ? 1 : 0);
  }
}

void decide_angular_fit(double radius) {
  const DimensionSettings& settings = g_dimension_settings;
  DimensionWorkState& work = g_dim_work;
  const int mode = settings.bytes[kTextMovementByte];
  const bool forced = settings.flags[kForceTextInsideFlag] != 0;
  const bool suppressed = settings.flags[kSuppressOutsideLinesFlag] != 0;
  auto set = [&](int text, int arrows) {
    work.text_state = static_cast<int16_t>(text);
    work.arrow_state = static_cast<int16_t>(arrows);
  };
  set(1, 1);
  if (angular_fits(kFitTextAndArrows, radius)) return;
  const int text_fits = angular_fits(kFitText, radius);
  const int arrows_fit = angular_fits(kFitArrows, radius);
  // From here on the two do not fit together. Past this branch at least one of them fits alone,
  // and the mode decides which keeps its place inside.
  if ((!text_fits && !arrows_fit) || mode == kFitTogether) {
    if (forced && suppressed)
      apply_forced_text_inside_angular(0, radius);
    else
      set(-1, -1);
    return;
  }
  if (mode >= kFitArrowsFirst && mode <= kFitFree && arrows_fit) {
    if (forced)
      apply_forced_text_inside_angular(1, radius);
    else
      set(-1, 1);
    return;
  }
  if (mode == kFitArrowsFirst || mode == kFitFreeLeader || mode == kFitFree) return set(-1, -1);
  if (text_fits) {
    if (suppressed)
      apply_forced_text_inside_angular(0, radius);
    else
      set(1, -1);
    return;
  }
  set(-1, -1);
}

}  // namespace tracery
