#pragma once
// The DIMENSIONSTYLE command (209) and its options: named dimension styles saved from the
// current dimension settings, restored (by name, or from a picked dimension, the parent of a
// child style made current with the dimension's values as overrides), listed, compared (a name
// with a leading tilde) and applied to selected dimensions. A style that is saved again brings
// every dimension of it up to date.
namespace tracery {

inline constexpr int kDimensionStyleCommandNumber = 209;
inline constexpr int kRestoreDimensionStyleCommandNumber = 211;
// The most characters of a style name.
inline constexpr int kDimensionStyleNameLimit = 248;

int dimension_style_command();
void save_dimension_style();
// report: called from the dimensioning mode, which reports the current style first.
void restore_dimension_style(int report);
void apply_dimension_style();
void list_dimension_styles();
// Asks for a style name with the prompt: -4 cancelled, -1 empty, else the input's result with the
// name in g_input_buffer and, when it names a style, its index in *index (else -1).
int ask_dimension_style_name(const char* prompt, int* index);
// Writes back and redraws every dimension of the style (after the style was redefined).
void restyle_dimensions_of(int style);

void install_dimension_style_command();

}  // namespace tracery
