#pragma once
// The places of the dimension settings that the generators read, by their role, in a settings
// record (drawing/header_globals.h: DimensionSettings).
namespace tracery {

namespace dim_slot {
// reals[]
inline constexpr int kOverallScale = 0;
inline constexpr int kArrowSize = 1;
inline constexpr int kExtensionOffset = 2;
inline constexpr int kExtensionOvershoot = 4;
inline constexpr int kDimensionLineOvershoot = 6;
inline constexpr int kTextHeight = 9;
inline constexpr int kCentreMark = 10;
inline constexpr int kTickSize = 11;
inline constexpr int kTextVerticalOffset = 14;
inline constexpr int kTextGap = 16;
// flags[]
inline constexpr int kToleranceMode = 0;
inline constexpr int kLimitsMode = 1;
inline constexpr int kTextInsideHorizontal = 2;
inline constexpr int kTextOutsideHorizontal = 3;
inline constexpr int kSuppressExtension1 = 4;
inline constexpr int kSuppressExtension2 = 5;
inline constexpr int kTextVerticalMode = 6;
inline constexpr int kForceDimensionLineInside = 10;
inline constexpr int kSuppressOutsideLines = 13;
// bytes[]
inline constexpr int kTextJustification = 0;
inline constexpr int kSuppressDimensionLine1 = 1;
inline constexpr int kSuppressDimensionLine2 = 2;
inline constexpr int kTextMovement = 7;
// colours[]
inline constexpr int kDimensionLineColour = 0;
inline constexpr int kExtensionLineColour = 1;
inline constexpr int kTextColour = 2;
}  // namespace dim_slot

// The dimension flags of the current-entity record beside the type (mask 0xff0f).
inline constexpr int kDimensionTypeMask = 0x0f;
inline constexpr int kDimensionOwnBlockFlag = 0x20;
inline constexpr int kDimensionMeasuresXFlag = 0x40;
inline constexpr int kDimensionUserTextFlag = 0x80;

}  // namespace tracery
