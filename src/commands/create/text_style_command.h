#pragma once
// STYLE: creates or changes a named text style (fonts, fixed height, width factor, obliquing
// angle, backwards and upside-down generation, vertical) and makes it the current style; an
// existing style whose fonts or vertical setting changed has its texts refitted.

namespace tracery {

// Obliquing angles are refused between this limit and a full turn minus it (radians: 85 degrees).
inline constexpr double kObliquingLimit = 85.0 * 3.14159265358979323846 / 180.0;
inline constexpr int kTextStyleCommandNumber = 52;
inline constexpr int kTextStyleMessageGroup = 314;

void text_style_command();
// The styles matching a comma-separated wildcard list asked for, each with its settings.
void list_text_style_settings();
// Refits every text, attribute definition and attribute of the style (-1: of every style).
void refit_style_texts(int style);

void install_text_style_command();

}  // namespace tracery
