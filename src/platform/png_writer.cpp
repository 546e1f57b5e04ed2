/*
 * Turns rows of palette indices into a complete PNG in memory, then puts that on disk in one
 * replacing step. Encoding finishes before any file is opened, so an image libpng rejects never
 * touches the disk. A status constant travels back unchanged through the layers, and each step
 * runs only if the one before it succeeded.
 */
#include "platform/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <string>

#include "platform/path_services.h"

namespace tracery {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A real function is needed: given a null one, libpng installs its default flush, which takes the
// io pointer for a FILE*, and here it is a vector.
void no_flush(png_structp) {}

void no_warning(png_structp, png_const_charp) {}

// The libpng calls, kept apart so that nothing with a destructor lives between the setjmp and a
// longjmp of libpng's error handling.
int encode_with_libpng(const std::uint8_t* pixels, int width, int height, size_t stride, const png_color* palette,
                       int palette_count, std::vector<std::uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, no_warning);
  if (!png) return kPngEncodeFailed;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return kPngEncodeFailed;
  }
  // Errors inside the libpng calls below land here through longjmp. png and info are not assigned
  // after this point, so their values are still defined for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return kPngEncodeFailed;
  }
  png_set_write_fn(png, out, append_bytes, no_flush);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, palette_count);
  png_write_info(png, info);
  // With 8 bits per index libpng reads width bytes of each row; bytes between width and stride are
  // skipped.
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return kPngWritten;
}

int write_whole(int handle, const std::uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = file_write(handle, data, size);
    if (n <= 0) return -1;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int encode_indexed_png(const std::uint8_t* pixels, int width, int height, size_t stride, const RasterRgb* palette,
                       int palette_count, std::vector<std::uint8_t>* out) {
  if (!pixels || !palette || !out || width < 1 || height < 1 || width > kRasterMaxSide || height > kRasterMaxSide ||
      stride < static_cast<size_t>(width) || palette_count < 1 || palette_count > 256)
    return kPngBadImage;
  png_color colours[256];
  for (int i = 0; i < palette_count; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  out->clear();
  int status = encode_with_libpng(pixels, width, height, stride, colours, palette_count, out);
  // An error partway leaves the first chunks in out, so they are dropped. Bad arguments return
  // earlier and leave out untouched.
  if (status != kPngWritten) out->clear();
  return status;
}

int write_indexed_png(const char* path, const std::uint8_t* pixels, int width, int height, size_t stride,
                      const RasterRgb* palette, int palette_count) {
  if (!path || !*path) return kPngFileFailed;
  std::vector<std::uint8_t> bytes;
  int status = encode_indexed_png(pixels, width, height, stride, palette, palette_count, &bytes);
  if (status != kPngWritten) return status;
  // For path "a.png" and process 123 this is "a.png.partial-123", in the same directory as the
  // target. O_EXCL makes a leftover of that name a kPngFileFailed.
  std::string partial = std::string(path) + ".partial-" + std::to_string(static_cast<long>(getpid()));
  int handle = file_open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (handle < 0) return kPngFileFailed;
  int failed = write_whole(handle, bytes.data(), bytes.size());
  if (!failed && file_sync(handle) != 0) failed = 1;
  // Closed after a failed write too, and a failing close counts as a failed write, so the rename
  // is not reached.
  if (file_close(handle) != 0) failed = 1;
  if (!failed && file_rename(partial.c_str(), path) != 0) failed = 1;
  if (failed) {
    file_remove(partial.c_str());
    return kPngFileFailed;
  }
  file_sync_directory(path);
  return kPngWritten;
}

int write_surface_png(const char* path, const RasterSurface& surface) {
  if (surface.width() == 0) return kPngBadImage;
  return write_indexed_png(path, surface.pixels().data(), surface.width(), surface.height(),
                           static_cast<size_t>(surface.width()), raster_palette(), 256);
}

}  // namespace tracery
