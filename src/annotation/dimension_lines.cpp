#include "annotation/dimension_lines.h"

#include <cmath>

#include "annotation/dimension_frame.h"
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
constexpr int kTextGapReal = 16;
constexpr int kJustificationByte = 0;
constexpr uint16_t kTextAtUserPosition = 0x80;

}  // namespace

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
    double grow = (std::fabs(settings.reals[kTextGapReal] * work.scale) + work.text_width) * sine;
    if (settings.bytes[kJustificationByte] == 3) length1 += grow;
    if (settings.bytes[kJustificationByte] == 4) length2 += grow;
  }
  out.w[0] = Point3{origin1.x + s1 * k * off, origin1.y + s1 * off, origin1.z};
  out.w[1] = Point3{origin2.x + s2 * k * off, origin2.y + s2 * off, origin2.z};
  out.w[2] = Point3{origin1.x + s1 * k * length1, origin1.y + s1 * length1, origin1.z};
  out.w[3] = Point3{origin2.x + s2 * k * length2, origin2.y + s2 * length2, origin2.z};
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
  if (size < 0.0 && 2.0 * m < radius) {
    const double near = 2.0 * m, far = radius + m;
    out.push_back({Point3{x + near, y, z}, Point3{x + far, y, z}});
    out.push_back({Point3{x - near, y, z}, Point3{x - far, y, z}});
    out.push_back({Point3{x, y + near, z}, Point3{x, y + far, z}});
    out.push_back({Point3{x, y - near, z}, Point3{x, y - far, z}});
  }
  return out;
}

}  // namespace tracery
