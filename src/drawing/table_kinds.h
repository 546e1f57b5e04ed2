#pragma once
// Table kinds: the numbers by which the core, the bridge and the database name the eleven
// symbol tables, in the order of the database's tables.

namespace tracery {

inline constexpr int kTableKindBlock = 1;
inline constexpr int kTableKindLayer = 2;
inline constexpr int kTableKindTextStyle = 3;
inline constexpr int kTableKindFontFile = 4;
inline constexpr int kTableKindLinetype = 5;
inline constexpr int kTableKindView = 6;
inline constexpr int kTableKindCoordinateSystem = 7;
inline constexpr int kTableKindViewportConfig = 8;
inline constexpr int kTableKindAppName = 9;
inline constexpr int kTableKindDimensionStyle = 10;
inline constexpr int kTableKindViewportEntity = 11;

}  // namespace tracery
