#pragma once
// Rendering of page-description files with Ghostscript (run through posix_spawnp, never a
// shell) and the ink masks the tests compare: the rendered page against the raster driver's
// screen image of the same drawing.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/raster_font.h"
#include "support/run_program.h"

namespace tracery::testing {

// Pixels that carry ink, row by row from the top.
struct InkMask {
  int width = 0, height = 0;
  std::vector<unsigned char> ink;
  std::vector<unsigned char> rgb;  // the image's colours
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<size_t>(y) * width + x];
  }
  // The ink's box: false when there is none.
  bool box(int* x0, int* y0, int* x1, int* y1) const {
    *x0 = width, *y0 = height, *x1 = -1, *y1 = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y)) {
          *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
        }
    return *x1 >= 0;
  }
};

// A PNG image's ink: pixels that differ from the background colour.
inline bool read_ink_mask(const std::string& path, unsigned char bg_r, unsigned char bg_g, unsigned char bg_b,
                          InkMask* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->ink.assign(static_cast<size_t>(out->width) * out->height, 0);
  for (size_t i = 0; i < out->ink.size(); ++i) {
    const unsigned char* p = &out->rgb[3 * i];
    out->ink[i] = (std::abs(p[0] - bg_r) + std::abs(p[1] - bg_g) + std::abs(p[2] - bg_b)) > 96 ? 1 : 0;
  }
  return true;
}

// The ink of a screen picture's graphics area (the text area below it left out).
inline bool read_screen_ink_mask(const std::string& path, InkMask* out) {
  if (!read_ink_mask(path, 0, 0, 0, out) || out->height <= kScreenTextAreaHeight) return false;
  out->height -= kScreenTextAreaHeight;
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  out->ink.resize(static_cast<size_t>(out->width) * out->height);
  return true;
}

// Ink pixels of a that have no ink of b within radius pixels, b moved by (dx, dy) onto a.
inline long unmatched_ink(const InkMask& a, const InkMask& b, int dx, int dy, int radius, long* total) {
  long missing = 0;
  *total = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!a.at(x, y)) continue;
      ++*total;
      bool found = false;
      for (int v = -radius; v <= radius && !found; ++v)
        for (int u = -radius; u <= radius && !found; ++u) found = b.at(x + u - dx, y + v - dy);
      if (!found) ++missing;
    }
  return missing;
}

// Renders the page at the resolution (pixels per inch) into a PNG of a whole letter page (the
// page lies inside it with its margin, so that no ink at its edges is cut off).
inline ProgramResult render_page(const std::string& eps, const std::string& png, double resolution) {
  char r[64];
  std::snprintf(r, sizeof r, "-r%.6f", resolution);
  return run_program({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", r,
                      "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1", "-sOutputFile=" + png, eps});
}

// The bounding box Ghostscript measures of the page's ink (its fine box, rounded to whole
// points): true with the four values.
inline bool measured_bounding_box(const std::string& eps, double box[4], std::string* output) {
  ProgramResult r = run_program({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox", eps});
  *output = r.out + r.err;
  if (r.exit_code != 0) return false;
  const std::size_t at = output->find("%%HiResBoundingBox:");
  if (at == std::string::npos) return false;
  std::istringstream in(output->substr(at + 19));
  return static_cast<bool>(in >> box[0] >> box[1] >> box[2] >> box[3]);
}

// The bounding box the file declares.
inline bool written_bounding_box(const std::string& text, int box[4]) {
  const std::size_t at = text.find("%%BoundingBox:");
  if (at == std::string::npos) return false;
  std::istringstream in(text.substr(at + 14));
  return static_cast<bool>(in >> box[0] >> box[1] >> box[2] >> box[3]);
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tracery::testing
