#pragma once
// An in-memory screen of 8-bit colour numbers and the drawing that both screen drivers share:
// points, vectors, filled boxes and polygons, and the exclusive-or crosshair. The headless driver
// keeps its screen in one; the window driver draws into one as its back buffer and copies the
// changed part to the window, so that both give the same pixels for the same calls.
//
// Colour values: the low 8 bits are the colour number (0 the background, 7 white) of a fixed
// 256-colour palette. Bit 0x100 draws by exclusive-or with the colour number (7 when it is 0),
// so that drawing the same figure twice leaves the screen as it was. Bit 0x1000 (highlighting)
// draws dashed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tracery {

inline constexpr int kRasterXorBit = 0x100;
inline constexpr int kRasterHighlightBit = 0x1000;
inline constexpr std::uint8_t kRasterXorDefault = 7;
// Dashes of highlighted and dashed lines: kRasterDashOn pixels drawn, then as many skipped.
inline constexpr int kRasterDashOn = 4;
// The largest side of a surface; larger sizes are refused.
inline constexpr int kRasterMaxSide = 16384;

struct RasterRgb {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

// The fixed palette: 0 black, 1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta, 7 white,
// 8 and 9 greys, 10..249 a hue wheel in five shades, 250..255 greys from dark to light.
const RasterRgb* raster_palette();

// A rectangle of pixels, both corners inclusive; empty when x0 > x1.
struct RasterRect {
  int x0 = 1;
  int y0 = 1;
  int x1 = 0;
  int y1 = 0;
  bool empty() const { return x0 > x1 || y0 > y1; }
};

class RasterSurface {
 public:
  // Sets the size (the content is cleared to colour 0). 0, or -1 for a side outside
  // 1..kRasterMaxSide (nothing changes then).
  int resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  // Colour number of a pixel; 0 outside the surface.
  std::uint8_t pixel(int x, int y) const;
  const std::uint8_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  void clear(std::uint8_t colour);
  void plot(int x, int y, int colour);
  // A vector with both ends drawn. The pixels do not depend on the direction it is drawn in;
  // line_style 1 draws dashed. Parts outside the surface are dropped.
  void drawLine(int x1, int y1, int x2, int y2, int colour, int line_style = 0);
  // The box with corners (x1, y1) and (x2, y2), filled.
  void fillBox(int x1, int y1, int x2, int y2, int colour);
  // A polygon of count vertices (x, y pairs). Filled: every scan line between its top and its
  // bottom is filled between pairs of edge crossings (an edge's crossing is its lower end's x
  // at its lower end, else its upper end's x moved along its inverse slope and rounded; a
  // vertex the outline passes straight through counts once, a top or bottom vertex twice),
  // then the outline is drawn. Not filled: only the outline.
  void drawPolygon(const std::int32_t* xy, int count, int colour, int filled);
  // The crosshair through (x, y): a horizontal and a vertical line across the whole surface,
  // drawn by exclusive-or so that drawing it again erases it.
  void xorCrosshair(int x, int y);
  // The same crosshair limited to the rows 0..rows-1 (the graphics area above a text area).
  void xorCrosshairAbove(int x, int y, int rows);
  // A one-bit mask of width (at most 8) x height pixels at (x, y): bit (width - 1 - column) of
  // bits[row] set draws colour, clear draws background. Parts outside the surface are dropped.
  void drawMask(int x, int y, int width, int height, const std::uint8_t* bits, std::uint8_t colour,
                std::uint8_t background);
  // Copies the source's pixels with its top left corner at row top (the part that fits).
  void paste(const RasterSurface& source, int top);
  // Moves the rows top..bottom up by count rows; the rows freed at the bottom get colour.
  void scrollRowsUp(int top, int bottom, int count, std::uint8_t colour);

  // Limits plot, drawLine, fillBox and drawPolygon to the rectangle (within the surface); null
  // lifts the limit. A limited figure changes exactly the pixels of the whole figure that lie in
  // the rectangle. The crosshair, masks, pasting and scrolling are not limited.
  void setClip(const RasterRect* rect);

  // The part changed since the last takeDirty (the whole surface after resize and clear).
  RasterRect takeDirty();
  const RasterRect& dirty() const { return dirty_; }

 private:
  void touch(int x0, int y0, int x1, int y1);
  void put(int x, int y, std::uint8_t value, int xor_mode) {
    std::uint8_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
    p = xor_mode ? static_cast<std::uint8_t>(p ^ value) : value;
  }
  void span(int y, int xa, int xb, std::uint8_t value, int xor_mode);
  // The drawable rectangle: the clip rectangle within the surface, else the whole surface.
  int left() const { return clipped_ ? clip_.x0 : 0; }
  int top() const { return clipped_ ? clip_.y0 : 0; }
  int right() const { return clipped_ ? clip_.x1 : width_ - 1; }
  int bottom() const { return clipped_ ? clip_.y1 : height_ - 1; }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
  RasterRect dirty_;
  RasterRect clip_;
  int clipped_ = 0;
};

}  // namespace tracery
