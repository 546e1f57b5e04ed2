#pragma once
// The fixed measures of leaders: when the first segment takes an arrow, how wide the arrow is,
// when the last segment gets a horizontal hook, and to which side the hook and the text go.
#include "annotation/dimension_layout_constants.h"
#include "foundation/math_library.h"

namespace tracery {

// The first segment gets an arrow only when it is longer than this many arrow lengths.
inline constexpr double kLeaderArrowLengthFactor = 2.0;
// Half width of the leader's filled arrow, as a share of its length.
inline constexpr double kLeaderArrowWidthFactor = kDimensionArrowWidthFactor;
// The last segment gets a hook when its angle from the coordinate system's X axis, folded into
// a half turn, lies strictly between these (15 and 165 degrees).
inline constexpr double kLeaderHookLowAngle = kPi / 12.0;
inline constexpr double kLeaderHookHighAngle = kPi - kPi / 12.0;
// The hook runs this many arrow lengths along the side the last segment runs to (+1) or the
// other (-1).
inline constexpr double kLeaderHookFactorSet = 1.0;
inline constexpr double kLeaderHookFactorClear = -1.0;
// The dimension-style family digit of leaders.
inline constexpr int kLeaderStyleFamily = 7;

}  // namespace tracery
