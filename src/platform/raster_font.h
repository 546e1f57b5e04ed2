#pragma once
// The fixed-width text of the screen drivers: a built-in 5 x 9 bitmap font for the printable
// ASCII characters, drawn in cells of kTextCellWidth x kTextCellHeight pixels (the glyph one
// pixel in from the cell's left and top; rows 7 and 8 hold descenders). Both screen drivers draw
// their command area and status line with it into their raster, so a window and a PNG snapshot
// show the same text. Text is UTF-8: a character beyond ASCII takes one cell and is drawn as a
// hollow box.
#include <cstddef>
#include <cstdint>

#include "platform/raster_surface.h"

namespace tracery {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphRows = 9;
inline constexpr int kTextCellWidth = 6;
inline constexpr int kTextCellHeight = 11;
// The text area below a screen's graphics area: a separator row, the status line and the
// command lines, a margin row.
inline constexpr int kScreenTextRows = 4;
inline constexpr int kScreenTextAreaHeight = 2 + kScreenTextRows * kTextCellHeight;

// The rows of a character's glyph (bit 4 the leftmost column); null for a control character.
const std::uint8_t* glyph_rows(unsigned char c);
// Draws one character cell with its top left corner at (x, y): the background over the whole
// cell, the glyph in colour. A byte of 0x80 or more gets the box glyph.
void draw_text_cell(RasterSurface& surface, int x, int y, unsigned char c, std::uint8_t colour, std::uint8_t background);
// Draws the characters of text[0..length) in consecutive cells from (x, y), continuation bytes
// of UTF-8 taking no cell of their own; the number of cells drawn.
int draw_text_cells(RasterSurface& surface, int x, int y, const char* text, size_t length, std::uint8_t colour,
                    std::uint8_t background);
// The number of cells (characters) of a UTF-8 text.
int text_cell_count(const char* text, size_t length);

}  // namespace tracery
