#pragma once
// Joins the entity drawing of the display to the text output: a text-like entity is measured in
// its style's fonts and its glyphs are laid out at its placement, and the strokes of the glyphs
// go out through the display's line output like the lines of any entity (the display cannot
// reach the fonts itself).
#include "display/entity_display_state.h"
#include "foundation/vector3.h"
#include "model/objects/entity_draw.h"

namespace tracery {

// Installs the measuring and glyph drawing into the entity drawing source, the stroke output as
// the text line hook and the drawing of linetype shapes and texts into the display's services.
// install_screen_drawing calls it.
void install_text_drawing();

// The pieces installed, for tests: the measured box (left, bottom, right, top) of the current
// entity's text, 0 or -1; its glyphs drawn in the entity's own plane (the frame of its
// extrusion at its elevation) through the current draw transform; one stroke (drawing
// coordinates) into the views.
int measure_current_entity_text(const char* text, double box[4]);
void draw_current_entity_text(const char* text);
void output_text_stroke(const Point3& from, const Point3& to);
// A shape or text element of a complex linetype, drawn at the origin of the draw transform the
// display has set (x along the line): the text in its style's fonts, the shape from its style's
// shape file, offset, scaled and rotated as the element says. A style that cannot be read, a
// font or shape file that does not load, a missing shape or a text outside the pattern's pool
// draws nothing. The current entity and the text output's mode are kept.
void draw_linetype_symbol(const PatternSymbol& symbol);
// A text an entity draws itself (a paragraph text's run): in its own font at the point (world),
// along the direction in the plane of the normal, through the current draw transform.
void draw_paragraph_run(const Point3& at, const Vector3& normal, const Vector3& direction, const char* text, int length,
                        const DrawTextFormat& format);

}  // namespace tracery
