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
// Share of the text height kept between the two text entities of a split text.
inline constexpr double kDimensionTextSpacingFactor = 0.5;
// The tolerance of angle comparisons of the generators.
inline constexpr double kDimensionLayoutAngleTolerance = 1e-10;
// An ordinate leader jogs between these fractions of its length (first below second).
inline constexpr double kOrdinateJogStart = 0.25;
inline constexpr double kOrdinateJogEnd = 0.5;
// Where an angular dimension keeps its arc point after a generation: the two candidates lie at
// these fractions of the angle from its start (the one farther from the text is taken).
inline constexpr double kKeepArcPointFirst = 0.25;
inline constexpr double kKeepArcPointSecond = 0.75;
// Half the share of a tie when a measurement is rounded to its step (of the step).
inline constexpr double kRoundingTieTolerance = 1e-10;

// Reserved names: a user cannot type a block or layer name starting with '*', so neither a
// user's block nor a user's layer is ever taken for one of these.
inline constexpr const char* kDimensionBlockName = "*D";
inline constexpr const char* kDefinitionPointLayerName = "*DEFPOINTS";

}  // namespace tracery
