#pragma once
// The text output state and the interpreter of the vector fonts' glyph byte code. A glyph moves
// the pen, draws or measures strokes and arcs, keeps a position stack of four and runs
// subglyphs. Strokes leave through the text line hook, the narrow seam to whatever draws them;
// measuring modes widen the extents instead.
#include <cstddef>
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// Output modes.
inline constexpr int kTextDraw = 0;
inline constexpr int kTextMeasure = 1;          // pen-down strokes only
inline constexpr int kTextMeasureMoves = 2;     // pen-up moves too
inline constexpr int kTextMeasureSpace = 3;     // a space laid out in mode 2

inline constexpr int kTextStackSize = 4;
// Deepest nesting of subglyphs; a font whose glyphs call each other in a circle stops here.
inline constexpr int kMaxSubglyphDepth = 16;
// Most glyph bytes one character may run, its subglyphs included: subglyphs that call others
// many times over would otherwise multiply the work beyond any bound.
inline constexpr long kMaxGlyphWork = 1L << 20;

struct TextOutputState {
  Point3 pen;                  // in drawing coordinates (after the draw transform)
  Point3 next;                 // end of the segment being produced
  double extents[4];           // min x, max x, min y, max y
  int stack_depth;
  int output_mode;
  int skip;                    // set by command 14: skip the next command
  int pen_down;
  int pending;                 // 0, or 1..6 the multi-byte command being collected
  double glyph_scale;
  double height_factor;
  Point3 stack[kTextStackSize];
  Vector3 directions[16];      // the 16 vector directions through the draw transform
  double font_divisor;         // above value of the font whose glyph is being read
  int box_mode;
  double box_x, box_y;
  int subglyph_depth;
  double* char_positions;      // optional, installed by a caller
  double char_spacing;
  int vertical;                // the current style is vertical
  int overline_on, underline_on;
  Point3 overline_start, underline_start;
  double second_font_width;    // width value W of extended subglyphs
  double main_font_above;      // above value A of extended subglyphs
  long work_left;              // bytes the character being drawn may still run
};

extern TextOutputState g_text_output;

// Receives each stroke of text being drawn, in drawing coordinates.
using TextLineHook = void (*)(const Point3& from, const Point3& to);
// Installs the hook (null: strokes are dropped); returns the previous one.
TextLineHook set_text_line_hook(TextLineHook hook);
TextLineHook text_line_hook();

// Set by the display when the user asks to stop a redraw; a glyph ends after the byte in hand.
extern int g_text_break;

// The 16 vector directions as grid vectors, counter-clockwise from (1, 0); direction 4 is (0, 1).
extern const double kGlyphDirections[16][2];

// Runs one glyph definition (name, byte code, end byte) for the character code. 0 when the
// glyph ended, -1 after an error message or a break. Subglyphs are drawn through
// draw_character (annotation/text_output.h).
int run_glyph(int code, const std::uint8_t* definition, size_t length);

// How an object font's glyphs differ: command 7 takes a 2-byte code drawn through subglyph;
// a fifth push or an empty pop reports (group 571) and the glyph goes on; no break check.
struct GlyphVariant {
  void* context;
  int (*subglyph)(void* context, int code);  // 0 drawn, else failed
};
// Runs a glyph on another output state (an object font's own pen, stack and extents).
int run_glyph_with(TextOutputState& state, const GlyphVariant& variant, int code, const std::uint8_t* definition,
                   size_t length);

// Builds the direction table from the draw transform (kept when its first two columns match).
void refresh_text_directions();
void refresh_text_directions(TextOutputState& state);

// Widens the extents by a point.
void grow_text_extents(const Point3& p);

// Puts the output state back as at start-up.
void reset_text_output_state();

}  // namespace tracery
