#pragma once
// The raster driver's screen picture as the end-to-end tests read it back: a PNG file read into
// RGB pixels; a pixel is lit when it is not black. A screen picture is the graphics area with
// the text area (status line and command lines) below it: read_png gives the graphics area,
// read_whole_png both.
#include <png.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/raster_font.h"

namespace tracery::testing {

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // Pixels outside the picture are dark.
  bool lit(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2] > 0;
  }
  // Lit within one pixel of (x, y): a line's pixels lie within the rounding of the mapping.
  bool litNear(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (lit(x + dx, y + dy)) return true;
    return false;
  }
  int litCount() const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += lit(x, y);
    return n;
  }
};

inline bool read_whole_png(const std::string& path, ScreenImage* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// The graphics area of a screen picture: the picture without the text area at its bottom.
inline bool read_png(const std::string& path, ScreenImage* out) {
  if (!read_whole_png(path, out) || out->height <= kScreenTextAreaHeight) return false;
  out->height -= kScreenTextAreaHeight;
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  return true;
}

}  // namespace tracery::testing
