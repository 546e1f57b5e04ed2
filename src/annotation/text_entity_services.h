#pragma once
// The fonts' services to the single-line text of the object model (entities/text_entity.h):
// measuring a text in its style's fonts, the style's vertical flag and the main font's descent.
// The program installs them at start-up.
#include <string>

#include "entities/text_entity.h"
#include "entities/text_runs.h"

namespace tracery {

void install_text_entity_services();

// The measuring service itself: makes the style's font current (the standard font for a style
// without one) and measures the text placed at rotation 0 about the origin. 0 with the box; -1
// when no font could be had.
int measure_text_in_style(const char* text, ObjectId style, double height, double width_factor, double oblique,
                          int generation, int trailing_space, TextBox* box);
// The measurer of a paragraph text's runs (entities/paragraph_layout.h): the run's advance with or
// without its trailing blanks in the run's own font, height, width factor and tracking. 1 when
// measured, 0 when the font cannot be had.
int measure_paragraph_run(const char* text, int length, const TextRunState& state, int with_blanks, int vertical,
                          double* width, double* height, TextBox* box);
// What the glyph output takes for a paragraph run: the symbol runs become their two-percent codes
// (the return is then 0, not literal), every other run stays as it is (1).
int paragraph_run_glyph_text(const char* text, int length, std::string* out);
// The font the paragraph measurer made current, and the layout it did so in (0: none).
struct ParagraphMeasureFont {
  long serial = 0;
  char name[260] = {};
};
extern ParagraphMeasureFont g_paragraph_measure_font;
void reset_paragraph_measure_state();
// The style record's flag word (the vertical bit); -1 when the record cannot be read.
int text_style_flags(ObjectId style);

}  // namespace tracery
