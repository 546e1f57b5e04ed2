#pragma once
// The pictures of the boundary hatch dialogs, drawn from the pattern definitions themselves:
// a pattern's line families clipped to the image at a scale that shows a few repeats, and the
// three hatch styles as nested boxes hatched as each style pairs the crossings.
#include <string>
#include <vector>

#include "commands/create/hatch_patterns.h"

namespace tracery {

struct TileDialog;

// How many repeats of a pattern's largest period fit across the picture's shorter side.
inline constexpr int kPictureRepeats = 4;
// Lines closer than this many pixels are drawn as a filled picture (they would cover it).
inline constexpr double kPictureDenseSpacing = 1.0;
inline constexpr int kPictureLineColour = 7;
inline constexpr int kPictureBackground = 0;

// The families of a pattern named as the pattern answer is written (a leading star or
// underscore, a style after a comma), read quietly from the standard pattern file or a file of
// its own name: 1 with them, 0 when it cannot be read (nothing is printed).
int read_picture_families(const char* name, std::vector<PatternLineFamily>* out);

// Draws the families into the image tile, scaled so that the largest period of a family fits
// kPictureRepeats times across the shorter side (as_given: the families are in pixels already).
// An empty list leaves the picture empty; lines denser than a pixel fill it. The number of
// lines drawn, or -1 when the picture was filled.
int draw_pattern_picture(TileDialog* dialog, const char* key, std::vector<PatternLineFamily> families,
                         bool as_given = false);

// Draws the hatch style (0 normal, 1 outer, 2 ignore) into the image tile: three nested boxes
// and the families (45-degree lines when they are empty or too dense) crossed with them as the
// style pairs the crossings.
void draw_hatch_style_picture(TileDialog* dialog, const char* key, int style, std::vector<PatternLineFamily> families);

}  // namespace tracery
