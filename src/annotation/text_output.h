#pragma once
// Text layout and glyph output: turns a string into strokes in the current fonts, or measures
// it. Callers make the fonts current (annotation/font_services.h), call begin_text_output, then
// layout_text_string or draw_character, and pop the draw transform afterwards
// (pop_draw_transform, foundation/frames.h). Strokes leave through the text line hook
// (annotation/glyph_interpreter.h).
//
// A text drawn lies in the plane of the current entity: the glyphs are carried from the
// arbitrary-axis frame of the entity's extrusion, at its elevation, through the draw transform
// in force (a block reference's placement) to world. Measuring stays in the plane of the draw
// transform.
//
// Provisional: fonts drawn by the platform are not there yet.
#include "foundation/vector3.h"

namespace tracery {

// Text generation flags.
inline constexpr int kTextBackwards = 2;
inline constexpr int kTextUpsideDown = 4;

// Codes drawn for "%%d", "%%p" and "%%c" with the program's own fonts.
inline constexpr int kOwnDegreeCode = 256;
inline constexpr int kOwnPlusMinusCode = 257;
inline constexpr int kOwnDiameterCode = 258;

struct TextLayoutRequest {
  const char* text;
  int draw;     // non-zero: draw (or measure) each character; zero: only count
  int length;   // bytes to use; negative: up to the terminating zero
  int literal;  // non-zero: no "%%" control sequences
};

// Resets the output state and pushes the draw transform composed with the text placement:
// rotation (radians) about the insertion point, height, width factor, obliquing angle (radians)
// and the generation flags (backwards, upside down). The insertion point stands at the current
// entity's elevation; when drawing, the placement lies in the entity's own plane.
void begin_text_output(double rotation, double height, const Point3* insertion, double width_factor,
                       double obliquing, int generation_flags);

// Pushes the draw transform of a text of the current entity: in the draw mode, composed with the
// frame of the entity's extrusion when that is not the world Z axis; else as it is. The text
// placement is composed onto it; pop_draw_transform takes both off.
void push_text_frame(int output_mode);

// Draws one character (a code, or a glyph number); 0 drawn, -1 after an error message.
int draw_character(int code, int glyph_number_flag);

// Lays out the text; the number of characters laid out ("%%" sequences count as one).
int layout_text_string(TextLayoutRequest request);

// Measures the text at the height (rotation 0, at the origin): 0 with the extents in the text
// output state, -1 with all four extents 0 when nothing was measured.
int text_extents(const char* text, double height, int include_pen_up_moves, int length, int literal);

// text_extents at height 1 without mirroring, as the box (min x, min y), (max x, min y),
// (max x, max y), (min x, max y) at z 0; the result of text_extents.
int text_extents_box(const char* text, Point3 box[4], int length, int literal);

// The pen of text output (the object font's while one is current).
void get_text_pen_position(Point3& out);
void set_text_pen_position(const Point3& p);

}  // namespace tracery
