#pragma once
// Writes a screen of 8-bit colour numbers as a compressed PNG file with its palette, through
// libpng, so that any image viewer opens it. The file is written beside its final name and
// renamed over it only when complete: a failed write leaves an existing file as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raster_surface.h"

namespace tracery {

inline constexpr int kPngWritten = 0;
inline constexpr int kPngBadImage = -1;   // no pixels, or a size outside 1..kRasterMaxSide
inline constexpr int kPngEncodeFailed = -2;
inline constexpr int kPngFileFailed = -3;  // the file could not be created, written or renamed

// Encodes width x height colour numbers (rows of stride bytes) with the palette of
// palette_count (1..256) colours into out. kPngWritten or an error above.
int encode_indexed_png(const std::uint8_t* pixels, int width, int height, size_t stride, const RasterRgb* palette,
                       int palette_count, std::vector<std::uint8_t>* out);
// Encodes and writes the file; the status as above.
int write_indexed_png(const char* path, const std::uint8_t* pixels, int width, int height, size_t stride,
                      const RasterRgb* palette, int palette_count);
// The surface with the fixed palette.
int write_surface_png(const char* path, const RasterSurface& surface);

}  // namespace tracery
