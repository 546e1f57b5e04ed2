#pragma once
// The fixed measures and reserved names of dimension layout: what the dimension settings do not
// give and every generator shares.
namespace tracery {

// Half width of a filled arrowhead as a fraction of the arrow size (the proportions of the
// built-in open and closed arrow blocks).
inline constexpr double kDimensionArrowWidthFactor = 1.0 / 6.0;
// Length of the stub of dimension line drawn beside an outside arrow, in arrow sizes.
inline constexpr double kDimensionStubArrowSizes = 2.0;
// Landing of a text leader and the margin of a basic-dimension box, in text gaps.
inline constexpr double kDimensionLandingFactor = 1.0;
inline constexpr double kDimensionBoxFactor = 1.0;
// How far along the line a text the free fit mode moves off the line stands from the middle,
// as a share of its distance from the line.
inline constexpr double kDimensionLeaderOffsetFactor = 1.0;
// An ordinate leader that is not level jogs near its end: it leaves the feature's level
// k2 arrow sizes before the leader end and reaches the end's level k1 arrow sizes before it
// (k1 < k2), and keeps at least k3 arrow sizes from the feature point.
inline constexpr double kOrdinateJogK1 = 1.0;
inline constexpr double kOrdinateJogK2 = 2.0;
inline constexpr double kOrdinateJogK3 = 0.5;
// The share of its length by which an ordinate text stands beyond the leader end (k4).
inline constexpr double kOrdinateTextOffset = 0.5;
// Where an angular dimension keeps its arc point after a generation: the two candidates lie at
// these fractions of the angle from its start (the one farther from the text is taken).
inline constexpr double kKeepArcPointFirst = 0.25;
inline constexpr double kKeepArcPointSecond = 0.75;
// A remainder within this share of a step of half a step is a tie when a measurement is rounded.
inline constexpr double kRoundingTieTolerance = 1e-10;

// Reserved names of the dimension blocks and of the layer of the definition points. Names
// beginning with '*' are the program's own, like those of the anonymous and space blocks, and
// no name a user gives is taken for them.
inline constexpr const char* kDimensionBlockName = "*D";
inline constexpr const char* kDefinitionPointLayerName = "*DIMENSION_POINTS";

// The tolerance of the zero and quarter-turn tests of angles.
inline constexpr double kDimensionAngleTolerance = 1e-10;

}  // namespace tracery
