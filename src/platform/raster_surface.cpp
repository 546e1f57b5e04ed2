/*
 * Draws into a buffer of one-byte palette indices, row after row without padding, and keeps one
 * rectangle of what changed. Each shape is cut to the visible area, writes its pixels, then
 * reports the box through touch(); takeDirty() hands that box to whoever repaints and starts a new
 * one. A colour argument of type int carries flags for exclusive-or and highlight beside its
 * index, and ink_of() separates them. Exclusive-or shapes are meant to be erased by drawing them
 * again, which is why several methods take care not to hit a pixel twice.
 */
#include "platform/raster_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tracery {

namespace {

// Index layout: 0 to 9 fixed colours, 10 to 249 the hue wheel, 250 to 255 greys from black to
// white in steps of 51.
struct PaletteTable {
  RasterRgb colours[256];
  PaletteTable() {
    static const RasterRgb kBase[10] = {{0, 0, 0},     {255, 0, 0},     {255, 255, 0},  {0, 255, 0},
                                        {0, 255, 255}, {0, 0, 255},     {255, 0, 255},  {255, 255, 255},
                                        {128, 128, 128}, {192, 192, 192}};
    for (int i = 0; i < 10; ++i) colours[i] = kBase[i];
    // 24 hues of 15 degrees, each in five shades at full and at half saturation.
    static const double kShade[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
    // Ten entries per hue: variant / 2 picks the shade and an odd variant halves the saturation.
    // Entry 53 has hue 4 and variant 3, so value 0.65, saturation 0.5, h = 1.0, sector 1 and f =
    // 0; that gives r = g = 0.65 and b = 0.325, stored as {166, 166, 83}.
    for (int i = 10; i < 250; ++i) {
      int hue = (i - 10) / 10;
      int variant = (i - 10) % 10;
      double value = kShade[variant / 2];
      double saturation = variant % 2 ? 0.5 : 1.0;
      double h = hue * 15.0 / 60.0;
      int sector = static_cast<int>(h) % 6;
      double f = h - std::floor(h);
      double p = value * (1.0 - saturation);
      double q = value * (1.0 - saturation * f);
      double t = value * (1.0 - saturation * (1.0 - f));
      double r = 0, g = 0, b = 0;
      switch (sector) {
        case 0: r = value; g = t; b = p; break;
        case 1: r = q; g = value; b = p; break;
        case 2: r = p; g = value; b = t; break;
        case 3: r = p; g = q; b = value; break;
        case 4: r = t; g = p; b = value; break;
        default: r = value; g = p; b = q; break;
      }
      colours[i] = {static_cast<std::uint8_t>(std::lround(r * 255)), static_cast<std::uint8_t>(std::lround(g * 255)),
                    static_cast<std::uint8_t>(std::lround(b * 255))};
    }
    for (int i = 250; i < 256; ++i) {
      auto level = static_cast<std::uint8_t>(51 * (i - 250));
      colours[i] = {level, level, level};
    }
  }
};

// Filled during static initialisation, so raster_palette() must not be used from another source
// file's static initialiser, which may run first.
const PaletteTable g_palette_table;

// The drawn value and the mode of a colour value.
struct Ink {
  std::uint8_t value;
  int xor_mode;
  int dashed;
};

Ink ink_of(int colour, int line_style) {
  Ink ink;
  ink.value = static_cast<std::uint8_t>(colour & 0xFF);
  ink.xor_mode = (colour & kRasterXorBit) ? 1 : 0;
  // Exclusive-or with 0 would change nothing, so index 0 is replaced by a visible default. In
  // plain mode 0 stays an ordinary colour.
  if (ink.xor_mode && ink.value == 0) ink.value = kRasterXorDefault;
  ink.dashed = ((colour & kRasterHighlightBit) || line_style == 1) ? 1 : 0;
  return ink;
}

using Wide = __int128;

// The state of a vector's walk along its major axis.
struct LineWalk {
  // The divisor of the minor position. It is at least 2, even for a vector of one point.
  std::int64_t twice_length;
  std::int64_t twice_minor;
  // Stays in 0..twice_length - 1. As the minor distance is never longer than the major one, a step
  // adds at most twice_length, so a single subtraction restores the range.
  std::int64_t remainder;
  std::int64_t n;  // the minor coordinate
  std::int64_t minor_step;
  std::int64_t minor_low;   // the drawable minor coordinates: minor_low..minor_size - 1
  std::int64_t minor_size;
  std::ptrdiff_t major_stride;
  std::ptrdiff_t minor_stride;
  // Kept in step with n. It may lie outside the buffer while n is outside, and is used only after
  // the test on n.
  std::ptrdiff_t index;
  std::uint8_t value;
};

// Steps first..last of the walk; notes the first and last step drawn and their minor coordinates.
template <bool kXor, bool kDashed>
void walk_line(LineWalk w, std::uint8_t* base, std::int64_t first, std::int64_t last, std::int64_t* first_step,
               std::int64_t* last_step, std::int64_t* first_n, std::int64_t* last_n) {
  // Locals only inside the loop: the pixel stores may alias anything.
  std::int64_t drawn_first = -1, drawn_last = -1, n_first = 0, n_last = 0;
  std::int64_t n = w.n, remainder = w.remainder;
  std::ptrdiff_t index = w.index;
  const std::int64_t twice_length = w.twice_length, twice_minor = w.twice_minor, minor_size = w.minor_size;
  const std::int64_t minor_low = w.minor_low;
  const std::int64_t minor_step = w.minor_step;
  const std::ptrdiff_t major_stride = w.major_stride, minor_stride = w.minor_stride;
  const std::uint8_t value = w.value;
  for (std::int64_t i = first; i <= last; ++i) {
    // The major axis is already cut to first..last, so only n needs testing. Dashes count from the
    // vector's unclipped start: clipping does not shift the pattern, and redrawing under another
    // clip hits the same pixels.
    if (n >= minor_low && n < minor_size && (!kDashed || !((i / kRasterDashOn) % 2))) {
      std::uint8_t& p = base[index];
      p = kXor ? static_cast<std::uint8_t>(p ^ value) : value;
      if (drawn_first < 0) {
        drawn_first = i;
        n_first = n;
      }
      drawn_last = i;
      n_last = n;
    }
    index += major_stride;
    // For (0,0) to (4,2) the remainder starts at 4, with twice_minor 4 and twice_length 8. It
    // reaches 8 after steps 0 and 2, so the rows drawn are 0, 1, 1, 2, 2.
    remainder += twice_minor;
    if (remainder >= twice_length) {
      remainder -= twice_length;
      n += minor_step;
      index += minor_stride;
    }
  }
  *first_step = drawn_first;
  *last_step = drawn_last;
  *first_n = n_first;
  *last_n = n_last;
}

}  // namespace

const RasterRgb* raster_palette() { return g_palette_table.colours; }

// A refused size leaves the surface as it was. An accepted one zeroes the pixels, drops the clip
// and marks everything changed, so a clip must be set again afterwards.
int RasterSurface::resize(int width, int height) {
  if (width < 1 || height < 1 || width > kRasterMaxSide || height > kRasterMaxSide) return -1;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * height, 0);
  dirty_ = RasterRect{0, 0, width - 1, height - 1};
  clipped_ = 0;
  return 0;
}

void RasterSurface::setClip(const RasterRect* rect) {
  if (!rect) {
    clipped_ = 0;
    return;
  }
  // Inclusive bounds, cut to the surface: on a width of 100, x 90..150 becomes 90..99. A rectangle
  // wholly outside ends with its low bound above its high bound, an empty clip.
  clip_ = RasterRect{std::max(rect->x0, 0), std::max(rect->y0, 0), std::min(rect->x1, width_ - 1),
                     std::min(rect->y1, height_ - 1)};
  clipped_ = 1;
}

std::uint8_t RasterSurface::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

// Grows the one box to hold both areas, so it can cover pixels that did not change. The corners
// are inclusive and are not checked here; callers pass coordinates already cut to the surface.
void RasterSurface::touch(int x0, int y0, int x1, int y1) {
  if (dirty_.empty()) {
    dirty_ = RasterRect{x0, y0, x1, y1};
    return;
  }
  dirty_.x0 = std::min(dirty_.x0, x0);
  dirty_.y0 = std::min(dirty_.y0, y0);
  dirty_.x1 = std::max(dirty_.x1, x1);
  dirty_.y1 = std::max(dirty_.y1, y1);
}

RasterRect RasterSurface::takeDirty() {
  RasterRect taken = dirty_;
  dirty_ = RasterRect{};
  return taken;
}

void RasterSurface::clear(std::uint8_t colour) {
  std::fill(pixels_.begin(), pixels_.end(), colour);
  if (width_ > 0) touch(0, 0, width_ - 1, height_ - 1);
}

void RasterSurface::plot(int x, int y, int colour) {
  if (x < left() || y < top() || x > right() || y > bottom()) return;
  Ink ink = ink_of(colour, 0);
  put(x, y, ink.value, ink.xor_mode);
  touch(x, y, x, y);
}

void RasterSurface::drawLine(int x1, int y1, int x2, int y2, int colour, int line_style) {
  if (width_ == 0) return;
  Ink ink = ink_of(colour, line_style);
  // Widened first, because the difference of two ints can overflow an int.
  std::int64_t dx = static_cast<std::int64_t>(x2) - x1;
  std::int64_t dy = static_cast<std::int64_t>(y2) - y1;
  bool x_major = std::llabs(dx) >= std::llabs(dy);
  // Walk along the major axis from the end with the smaller major coordinate, so that a vector
  // and its reverse cover the same pixels (an exclusive-or figure drawn back erases itself).
  std::int64_t m1 = x_major ? x1 : y1, n1 = x_major ? y1 : x1;
  std::int64_t m2 = x_major ? x2 : y2, n2 = x_major ? y2 : x2;
  if (m1 > m2) {
    std::swap(m1, m2);
    std::swap(n1, n2);
  }
  std::int64_t major_length = m2 - m1;
  std::int64_t minor_delta = n2 - n1;
  const std::int64_t minor_low = x_major ? top() : left(), minor_size = (x_major ? bottom() : right()) + 1;
  const std::int64_t major_low = x_major ? left() : top(), major_high = x_major ? right() : bottom();
  // An empty visible range leaves nothing to draw.
  if (minor_low >= minor_size) return;
  // Steps outside the major range are skipped by arithmetic, not walked: from m1 = -5 to m2 = 20
  // with 0..9 visible, only steps 5..14 run.
  std::int64_t first = std::max<std::int64_t>(0, major_low - m1);
  std::int64_t last = std::min<std::int64_t>(major_length, major_high - m1);
  if (first > last) return;
  // The minor coordinate at step i is n1 + floor((2 i |minor| + length) / (2 length)) toward
  // the minor direction (rounded half away from the start), kept as a quotient and remainder.
  LineWalk w;
  w.twice_length = 2 * (major_length > 0 ? major_length : 1);
  w.twice_minor = 2 * (minor_delta < 0 ? -minor_delta : minor_delta);
  std::int64_t quotient = 0;
  if (first == 0) {
    w.remainder = major_length;
  } else {
    // Jumps straight to the state that walking from step 0 would have reached. With length 4,
    // minor distance 2 and first = 2 the numerator is 12, so quotient 1 and remainder 4, the same
    // as in a full walk. The product can pass 64 bits for far-off end points, hence the wide type.
    Wide start_numerator = 2 * static_cast<Wide>(first) * (w.twice_minor / 2) + major_length;
    w.remainder = static_cast<std::int64_t>(start_numerator % w.twice_length);
    quotient = static_cast<std::int64_t>(start_numerator / w.twice_length);
  }
  std::int64_t minor_step = minor_delta < 0 ? -1 : 1;
  w.n = n1 + minor_step * quotient;
  w.minor_step = minor_step;
  w.minor_low = minor_low;
  w.minor_size = minor_size;
  w.major_stride = x_major ? 1 : width_;
  // One minor step is a whole row when x is the major axis, and one pixel when y is.
  w.minor_stride = x_major ? minor_step * width_ : minor_step;
  std::int64_t m = m1 + first;
  // The pixel address of (m, n), used only while n is inside; m always is.
  w.index = x_major ? static_cast<std::ptrdiff_t>(w.n) * width_ + static_cast<std::ptrdiff_t>(m)
                    : static_cast<std::ptrdiff_t>(m) * width_ + static_cast<std::ptrdiff_t>(w.n);
  w.value = ink.value;
  std::int64_t first_step = -1, last_step = -1, first_n = 0, last_n = 0;
  std::uint8_t* base = pixels_.data();
  // The mode is chosen once here, so the loop in each template instance carries no test for it.
  if (ink.xor_mode) {
    if (ink.dashed) walk_line<true, true>(w, base, first, last, &first_step, &last_step, &first_n, &last_n);
    else walk_line<true, false>(w, base, first, last, &first_step, &last_step, &first_n, &last_n);
  } else {
    if (ink.dashed) walk_line<false, true>(w, base, first, last, &first_step, &last_step, &first_n, &last_n);
    else walk_line<false, false>(w, base, first, last, &first_step, &last_step, &first_n, &last_n);
  }
  int touched = first_step >= 0;
  std::int64_t first_m = m1 + first_step, last_m = m1 + last_step;
  if (!touched) return;
  // The line is monotonic: its first and last pixels span what it changed.
  std::int64_t lo_m = std::min(first_m, last_m), hi_m = std::max(first_m, last_m);
  // The minor coordinate falls along a vector with a negative minor step, so its ends need
  // ordering before touch().
  std::int64_t lo_n = std::min(first_n, last_n), hi_n = std::max(first_n, last_n);
  if (x_major) touch(static_cast<int>(lo_m), static_cast<int>(lo_n), static_cast<int>(hi_m), static_cast<int>(hi_n));
  else touch(static_cast<int>(lo_n), static_cast<int>(lo_m), static_cast<int>(hi_n), static_cast<int>(hi_m));
}

// Draws both ends, accepts them in either order and does the clipping itself, so callers may pass
// columns outside the surface.
void RasterSurface::span(int y, int xa, int xb, std::uint8_t value, int xor_mode) {
  if (y < top() || y > bottom()) return;
  if (xa > xb) std::swap(xa, xb);
  xa = std::max(xa, left());
  xb = std::min(xb, right());
  if (xa > xb) return;
  std::uint8_t* p = pixels_.data() + static_cast<size_t>(y) * width_;
  if (xor_mode) {
    for (int x = xa; x <= xb; ++x) p[x] ^= value;
  } else {
    std::fill(p + xa, p + xb + 1, value);
  }
  touch(xa, y, xb, y);
}

void RasterSurface::fillBox(int x1, int y1, int x2, int y2, int colour) {
  if (width_ == 0) return;
  Ink ink = ink_of(colour, 0);
  if (y1 > y2) std::swap(y1, y2);
  // Rows are cut before the loop, so a box with huge coordinates costs no more than the visible
  // rows.
  const int first = std::max(y1, top()), last = std::min(y2, bottom());
  for (int y = first; y <= last; ++y) span(y, x1, x2, ink.value, ink.xor_mode);
}

void RasterSurface::drawPolygon(const std::int32_t* xy, int count, int colour, int filled) {
  if (width_ == 0 || count <= 0 || !xy) return;
  Ink ink = ink_of(colour, 0);
  auto px = [&](int i) { return static_cast<std::int64_t>(xy[2 * (i % count)]); };
  auto py = [&](int i) { return static_cast<std::int64_t>(xy[2 * (i % count) + 1]); };
  if (count == 1) {
    plot(xy[0], xy[1], colour);
    return;
  }
  if (!filled || count < 3) {
    // Two points make one line, not a line and its way back, which would erase it in exclusive-or
    // mode.
    for (int i = 0; i < (count == 2 ? 1 : count); ++i)
      drawLine(static_cast<int>(px(i)), static_cast<int>(py(i)), static_cast<int>(px(i + 1)),
               static_cast<int>(py(i + 1)), colour);
    return;
  }
  // An exclusive-or fill must change every pixel once, though spans and outline overlap: the
  // pixels are first collected in a mask over the polygon's visible box.
  std::int64_t min_x = px(0), max_x = px(0), min_y = py(0), max_y = py(0);
  for (int i = 1; i < count; ++i) {
    min_x = std::min(min_x, px(i));
    max_x = std::max(max_x, px(i));
    min_y = std::min(min_y, py(i));
    max_y = std::max(max_y, py(i));
  }
  const int top = static_cast<int>(std::max<std::int64_t>(min_y, this->top()));
  const int bottom = static_cast<int>(std::min<std::int64_t>(max_y, this->bottom()));
  if (top > bottom || max_x < left() || min_x > right()) return;

  // Direction of each edge (+1 down, -1 up, 0 horizontal), and whether the edge leaves out its
  // lower end because the outline passes straight through that vertex.
  std::vector<int> direction(count);
  // Edge i runs from vertex i to vertex i + 1, with indices wrapping at count.
  for (int i = 0; i < count; ++i) direction[i] = py(i + 1) > py(i) ? 1 : (py(i + 1) < py(i) ? -1 : 0);
  std::vector<char> skip_lower(count, 0);
  for (int i = 0; i < count; ++i) {
    if (direction[i] == 0) continue;
    // Finds the next edge with a slope beyond this edge's lower end, passing over horizontal ones:
    // forward for a downward edge, backward for an upward one.
    int neighbour = -1;
    if (direction[i] > 0) {
      for (int k = 1; k < count; ++k)
        if (direction[(i + k) % count] != 0) { neighbour = (i + k) % count; break; }
    } else {
      for (int k = 1; k < count; ++k)
        if (direction[(i - k + count) % count] != 0) { neighbour = (i - k + count) % count; break; }
    }
    // Keeps the number of crossings per row even. In the diamond (4,0), (8,4), (4,8), (0,4), row 4
    // meets two edges at each side corner; leaving out the lower ends gives 0 and 8, one span.
    // Counting all four would give 0, 0, 8, 8, two single pixels with a hole between. At a lowest
    // vertex the directions differ and both edges count, which again makes a pair.
    skip_lower[i] = neighbour >= 0 && direction[neighbour] == direction[i] ? 1 : 0;
  }

  RasterSurface mask_target;
  RasterSurface* target = this;
  int mask_left = 0;
  if (ink.xor_mode) {
    mask_left = static_cast<int>(std::max<std::int64_t>(min_x, left()));
    int mask_right = static_cast<int>(std::min<std::int64_t>(max_x, right()));
    // resize() zeroes the mask, so a nonzero byte later means the pixel belongs to the figure.
    mask_target.resize(mask_right - mask_left + 1, bottom - top + 1);
    target = &mask_target;
  }
  std::vector<std::int64_t> crossings;
  for (int y = top; y <= bottom; ++y) {
    crossings.clear();
    for (int i = 0; i < count; ++i) {
      if (direction[i] == 0) continue;
      int upper = direction[i] > 0 ? i : i + 1;
      int lower = direction[i] > 0 ? i + 1 : i;
      std::int64_t ux = px(upper), uy = py(upper), lx = px(lower), ly = py(lower);
      if (y < uy || y > ly || (y == ly && skip_lower[i])) continue;
      // Takes the vertex's own x, with no rounding. Below, ly - uy is never zero because
      // horizontal edges were passed over.
      if (y == ly) {
        crossings.push_back(lx);
      } else {
        double inverse_slope = static_cast<double>(lx - ux) / static_cast<double>(ly - uy);
        crossings.push_back(std::llround(static_cast<double>(ux) + static_cast<double>(y - uy) * inverse_slope));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    // Sorted crossings are filled in pairs, the even-odd rule: an area enclosed twice by a
    // self-crossing outline stays empty.
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // The limits are one column outside the surface on purpose. On a width of 100, a pair at 500
      // and 600 becomes 500 and 100, which span() swaps and then rejects. Limiting to 99 instead
      // would give 99..500 and paint the last column.
      std::int64_t a = std::max<std::int64_t>(crossings[k], -1);
      std::int64_t b = std::min<std::int64_t>(crossings[k + 1], width_);
      if (target == this) span(y, static_cast<int>(a), static_cast<int>(b), ink.value, 0);
      else target->span(y - top, static_cast<int>(a - mask_left), static_cast<int>(b - mask_left), 1, 0);
    }
  }
  // The outline adds edge pixels that the rounded spans miss. It is drawn in plain mode here, so
  // overlapping the fill does no harm.
  for (int i = 0; i < count; ++i) {
    if (target == this) {
      drawLine(static_cast<int>(px(i)), static_cast<int>(py(i)), static_cast<int>(px(i + 1)),
               static_cast<int>(py(i + 1)), ink.value);
    } else {
      target->drawLine(static_cast<int>(px(i) - mask_left), static_cast<int>(py(i) - top),
                       static_cast<int>(px(i + 1) - mask_left), static_cast<int>(py(i + 1) - top), 1);
    }
  }
  if (target != this) {
    for (int y = 0; y < mask_target.height(); ++y) {
      const std::uint8_t* m = mask_target.row(y);
      // Each mask pixel is visited once, so each pixel of the figure is flipped exactly once.
      for (int x = 0; x < mask_target.width(); ++x)
        if (m[x]) put(x + mask_left, y + top, ink.value, 1);
    }
    touch(mask_left, top, mask_left + mask_target.width() - 1, bottom);
  }
}

void RasterSurface::xorCrosshair(int x, int y) { xorCrosshairAbove(x, y, height_); }

void RasterSurface::xorCrosshairAbove(int x, int y, int rows) {
  rows = std::min(rows, height_);
  if (width_ == 0 || rows <= 0) return;
  // The horizontal line flips the pixel at (x, y); the vertical loop below leaves out that row,
  // since a second flip would undo it. Calling again with the same arguments removes the cross.
  if (y >= 0 && y < rows) span(y, 0, width_ - 1, kRasterXorDefault, 1);
  if (x >= 0 && x < width_) {
    for (int row = 0; row < rows; ++row)
      if (row != y) put(x, row, kRasterXorDefault, 1);
    touch(x, 0, x, rows - 1);
  }
}

void RasterSurface::drawMask(int x, int y, int width, int height, const std::uint8_t* bits, std::uint8_t colour,
                             std::uint8_t background) {
  if (width_ == 0 || !bits || width < 1 || width > 8 || height < 1) return;
  if (x >= width_ || y >= height_ || x + width <= 0 || y + height <= 0) return;
  // With x = -2 and width 5 the first column drawn is 2. Cutting is against the surface's edges
  // here, not against left() and right().
  const int first_column = std::max(0, -x), last_column = std::min(width, width_ - x) - 1;
  const int first_row = std::max(0, -y), last_row = std::min(height, height_ - y) - 1;
  for (int row = first_row; row <= last_row; ++row) {
    std::uint8_t* p = pixels_.data() + static_cast<size_t>(y + row) * width_ + x;
    // Bit width - 1 is the leftmost column: at width 5 the row 10001 sets columns 0 and 4. Zero
    // bits are painted with the background, so the whole cell is overwritten.
    const unsigned mask = bits[row];
    for (int column = first_column; column <= last_column; ++column)
      p[column] = (mask >> (width - 1 - column)) & 1 ? colour : background;
  }
  touch(x + first_column, y + first_row, x + last_column, y + last_row);
}

void RasterSurface::paste(const RasterSurface& source, int top) {
  // A narrower source leaves the rest of each row as it was; a wider one is cut on the right.
  const int columns = std::min(width_, source.width());
  if (columns <= 0) return;
  int touched_first = -1, touched_last = -1;
  for (int y = 0; y < source.height(); ++y) {
    const int row = top + y;
    // Source rows above or below the surface are passed over, so top may be negative.
    if (row < 0 || row >= height_) continue;
    std::memcpy(pixels_.data() + static_cast<size_t>(row) * width_, source.row(y), static_cast<size_t>(columns));
    if (touched_first < 0) touched_first = row;
    touched_last = row;
  }
  if (touched_first >= 0) touch(0, touched_first, columns - 1, touched_last);
}

void RasterSurface::scrollRowsUp(int top, int bottom, int count, std::uint8_t colour) {
  top = std::max(top, 0);
  bottom = std::min(bottom, height_ - 1);
  if (width_ == 0 || top > bottom || count <= 0) return;
  const int rows = bottom - top + 1;
  // A count of the full height or more moves nothing and just fills the area.
  count = std::min(count, rows);
  std::uint8_t* base = pixels_.data() + static_cast<size_t>(top) * width_;
  const size_t kept = static_cast<size_t>(rows - count) * width_;
  // Source and target can overlap, hence memmove. For rows 10..19 and count 3, rows 13..19 move to
  // 10..16 and rows 17..19 are then filled.
  if (kept) std::memmove(base, base + static_cast<size_t>(count) * width_, kept);
  std::fill(base + kept, base + static_cast<size_t>(rows) * width_, colour);
  touch(0, top, width_ - 1, bottom);
}

}  // namespace tracery
