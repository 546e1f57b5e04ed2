/*
 * Works out line segments and text positions of dimensions as plain geometry in the dimension
 * frame and hands them back to the caller, drawing nothing itself. Sizes come from
 * g_dimension_settings multiplied by the scale in g_dim_work, so both globals, and the flags and
 * type in g_dimension_frame_points, must be filled before a call. The fit result in the work state
 * (text_state, arrow_state, text_above, text_turned) picks the branch taken. Directions are
 * carried as signs, so the same formulas serve lines on either side of an origin.
 */
#include "annotation/dimension_lines.h"

#include <algorithm>
#include <cmath>

#include "annotation/dimension_frame.h"
#include "annotation/dimension_layout_constants.h"
#include "annotation/dimension_work.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "platform/reports.h"

namespace tracery {

namespace {

// The settings read here, by their place in a settings record.
constexpr int kExtensionOffsetReal = 2;
constexpr int kExtensionOvershootReal = 4;
constexpr int kCentreMarkReal = 10;
// Used through its absolute value below, so a negative gap spaces the text like a positive one.
constexpr int kTextGapReal = 16;
constexpr int kArrowSizeReal = 1;
constexpr int kOutsideHorizontalFlag = 3;
constexpr int kJustificationByte = 0;
constexpr int kTextMovementByte = 7;
// Not a slot but a bit of the frame points' flags, equal to kDimensionUserTextFlag.
constexpr uint16_t kTextAtUserPosition = 0x80;

}  // namespace

// With an origin at (0, 0), the line at y 10, offset 1 and overshoot 2, the first line runs from
// (0, 1) to (0, 12). At an oblique angle of 45 degrees k is 1, so it runs from (1, 1) to (12, 12)
// and shift1 is 10.
LinearExtensionLines linear_extension_lines(const Point3& origin1, const Point3& origin2, double line_y,
                                            double oblique) {
  const DimensionSettings& settings = g_dimension_settings;
  const DimensionWorkState& work = g_dim_work;
  TR_ASSERT(work.scale != 0.0);
  LinearExtensionLines out;
  double ext = settings.reals[kExtensionOvershootReal] * work.scale;
  double off = settings.reals[kExtensionOffsetReal] * work.scale;
  double length1 = std::fabs(line_y - origin1.y) + ext;
  double length2 = std::fabs(line_y - origin2.y) + ext;
  double s1 = sign_of(line_y - origin1.y), s2 = sign_of(line_y - origin2.y);
  double theta = std::fabs(oblique) <= kDimensionAngleTolerance ? kHalfPi : oblique;
  TR_ASSERT(theta != 0.0);
  double sine = std::sin(theta);
  double k = 0.0;
  // An oblique angle of a quarter turn draws as none.
  if (std::fabs(std::fabs(theta) - kHalfPi) > kDimensionAngleTolerance && sine != 0.0) k = std::cos(theta) / sine;
  if (!(g_dimension_frame_points.flags & kTextAtUserPosition) && work.text_above) {
    // The lengths are measured along y, hence the sine: at 30 degrees a gap and width of 4 add 2
    // in y and, through k, about 3.46 in x, which is 4 along the leaning line.
    double grow = (std::fabs(settings.reals[kTextGapReal] * work.scale) + work.text_width) * sine;
    if (settings.bytes[kJustificationByte] == 3) length1 += grow;
    if (settings.bytes[kJustificationByte] == 4) length2 += grow;
  }
  out.w[0] = Point3{origin1.x + s1 * k * off, origin1.y + s1 * off, origin1.z};
  out.w[1] = Point3{origin2.x + s2 * k * off, origin2.y + s2 * off, origin2.z};
  out.w[2] = Point3{origin1.x + s1 * k * length1, origin1.y + s1 * length1, origin1.z};
  out.w[3] = Point3{origin2.x + s2 * k * length2, origin2.y + s2 * length2, origin2.z};
  // The shift leaves the overshoot out, since the foot lies on the dimension line and not at the
  // end of the extension line.
  out.shift1 = k * (line_y - origin1.y);
  out.shift2 = k * (line_y - origin2.y);
  return out;
}

DimensionSegment tick_stroke(double x, double y, double t) { return {Point3{x - t, y - t, 0.0}, Point3{x + t, y + t, 0.0}}; }

std::vector<DimensionSegment> centre_mark_lines(const Point3& centre, double radius) {
  std::vector<DimensionSegment> out;
  double size = g_dimension_settings.reals[kCentreMarkReal];
  TR_ASSERT(g_dim_work.scale != 0.0);
  double m = std::fabs(size * g_dim_work.scale);
  if (m == 0.0) return out;
  const double x = centre.x, y = centre.y, z = centre.z;
  out.push_back({Point3{x - m, y, z}, Point3{x + m, y, z}});
  out.push_back({Point3{x, y - m, z}, Point3{x, y + m, z}});
  // The sign of the size is a switch, its amount the cross. With m 1 and radius 5 the centre lines
  // run from 2 to 6; with radius 2 there is no room and the cross stands alone.
  if (size < 0.0 && 2.0 * m < radius) {
    const double near = 2.0 * m, far = radius + m;
    out.push_back({Point3{x + near, y, z}, Point3{x + far, y, z}});
    out.push_back({Point3{x - near, y, z}, Point3{x - far, y, z}});
    out.push_back({Point3{x, y + near, z}, Point3{x, y + far, z}});
    out.push_back({Point3{x, y - near, z}, Point3{x, y - far, z}});
  }
  return out;
}

void text_half_extent(double* along, double* across) {
  const DimensionSettings& settings = g_dimension_settings;
  const DimensionWorkState& work = g_dim_work;
  double x = std::fabs(settings.reals[kTextGapReal] * work.scale) + work.text_half_width;
  const double angle = std::fabs(work.frame_angle);
  const bool inclined = angle > kDimensionAngleTolerance && angle < kHalfPi - kDimensionAngleTolerance;
  if (settings.flags[kOutsideHorizontalFlag] && !work.text_above && inclined)
    x += settings.reals[kArrowSizeReal] * work.scale;
  double y = 0.0;
  // Turning makes the results signed offsets, which position_linear_text adds as they are.
  if (work.text_turned) rotate_xy(x, y);
  *along = x;
  *across = y;
}

// The cases are tried in order and the first that fits decides: along the extension line, left
// where it is, outside, inside.
Point3 position_linear_text(const Point3& p, const Point3& q, const Point3& text_point, double q_origin_y,
                            double oblique) {
  const DimensionSettings& settings = g_dimension_settings;
  const DimensionWorkState& work = g_dim_work;
  const int placement = settings.bytes[kJustificationByte];
  const int mode = settings.bytes[kTextMovementByte];
  const int type = g_dimension_frame_points.type;
  const bool user = (g_dimension_frame_points.flags & kTextAtUserPosition) != 0;
  const bool linear = type == 0 || type == 1;
  const bool along_line = (placement == 3 || placement == 4) && !user && linear;
  const double s = sign_of(q.x - p.x);
  const double mid = (p.x + q.x) / 2.0;
  const double arrow = settings.reals[kArrowSizeReal] * work.scale;
  const double gap = std::fabs(settings.reals[kTextGapReal] * work.scale);
  Point3 text = text_point;
  if (along_line) {
    // Up Q's extension line, from its origin towards the dimension line and beyond it.
    const double theta = std::fabs(oblique) <= kDimensionAngleTolerance ? kHalfPi : oblique;
    // The step reaches the text's middle: with overshoot 2, gap 1 and half width 3 it lies 6
    // beyond the dimension line.
    const double step = gap + settings.reals[kExtensionOvershootReal] * work.scale + work.text_half_width;
    const double towards = sign_of(q.y - q_origin_y);
    text = Point3{q.x + towards * step * std::cos(theta), q.y + towards * step * std::sin(theta), q.z};
    return text;
  }
  if ((mode == 4 || mode == 5) && linear && (user || work.text_state < 0)) return text;
  if (work.text_state < 0) {
    double dx = 0.0, dy = 0.0;
    if (work.text_turned)
      text_half_extent(&dx, &dy);
    else
      dx = sign_of(std::cos(work.frame_angle)) * (gap + work.text_half_width);
    double d = dx + (user ? gap : arrow);
    if (work.arrow_state < 0) d += arrow;
    if (user) {
      // A user's text is pushed outwards only when too close: with Q at 10 and d 3, x 11 becomes
      // 13 while 15 stays.
      if (s * (text.x - q.x) < d) text.x = q.x + s * d;
    } else {
      text = Point3{q.x + s * d, q.y + s * dy, q.z};
    }
    text.z = q.z;
    return text;
  }
  // The signed distance a text's middle needs from a foot to clear the arrow. With feet at 0 and
  // 20 and f 5, the text beside Q lands at 15; with f 12 it would pass the middle, so it stays at
  // 10.
  const double f = s * (work.text_length / 2.0 + arrow + (work.text_above && user ? 0.0 : gap));
  if (!user) {
    text.y = q.y;
    text.x = mid;
    if ((placement == 1 || placement == 2) && work.arrow_state >= 0) {
      const double beside = q.x - f;
      // Beside the chosen line unless that passes the middle.
      if (s * (beside - mid) > 0.0) text.x = beside;
    }
  } else if (work.arrow_state < 0) {
    text.x = mid;
  } else if (std::fabs(text.y - q.y) >= work.text_half_height) {
    // A user's text off the line is kept clear of the arrows.
    const double reach = std::fabs(f);
    // Too little room to clear both feet, so the middle shares out what there is.
    if (std::fabs(q.x - p.x) < 2.0 * reach)
      text.x = mid;
    else if (s * (text.x - mid) >= 0.0 && std::fabs(q.x - text.x) < reach)
      text.x = q.x - f;
    else if (std::fabs(text.x - p.x) < reach)
      text.x = p.x + f;
  }
  text.z = q.z;
  return text;
}

std::vector<DimensionSegment> ordinate_leader_lines(const Point3& feature, const Point3& leader_end) {
  const DimensionSettings& settings = g_dimension_settings;
  const DimensionWorkState& work = g_dim_work;
  TR_ASSERT(work.scale != 0.0);
  const double s = sign_of(leader_end.x - feature.x);
  const double arrow = settings.reals[kArrowSizeReal] * work.scale;
  Point3 w1{feature.x + s * settings.reals[kExtensionOffsetReal] * work.scale, feature.y, feature.z};
  Point3 w4 = leader_end;
  if (work.text_above) w4.x += s * (std::fabs(settings.reals[kTextGapReal] * work.scale) + work.text_width);
  // Grows with the coordinates, because rounding far from the origin would exceed a fixed
  // tolerance.
  const double level_tolerance = 1e-10 * std::max({1.0, std::fabs(feature.y), std::fabs(leader_end.y)});
  if (std::fabs(feature.y - leader_end.y) <= level_tolerance) return {{w1, w4}};
  Point3 w2{leader_end.x - s * arrow * kOrdinateJogK2, feature.y, feature.z};
  const Point3 w3{leader_end.x - s * arrow * kOrdinateJogK1, leader_end.y, leader_end.z};
  // Keeps a least length for the first leg, measured from the feature point, when the leader end
  // is close to it.
  if (arrow * kOrdinateJogK3 > s * (w2.x - feature.x)) w2.x = feature.x + s * arrow * kOrdinateJogK3;
  return {{w1, w2}, {w2, w3}, {w3, w4}};
}

}  // namespace tracery
