/*
 * Writes images with the PNG encoder and the surface writer, decodes them again with libpng and
 * compares every pixel through the palette. Refused images and failing file calls are covered as
 * well; there the helpers that read a file back and count directory entries show what is left on
 * disk. The tests work in the fixture's temporary directory, so the expected entry count is simply
 * what the test itself put there.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <dirent.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/path_services.h"
#include "platform/png_writer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Decodes a PNG file to RGB through libpng's simple interface; empty when it cannot.
std::vector<std::uint8_t> decode_rgb(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for tightly packed rows: an image 37 pixels wide takes 111 bytes
  // a row, and callers can index with (y * width + x) * 3. When either read call fails libpng
  // frees its own state, so the early returns need no cleanup.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgb;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t files_in(const std::string& dir) {
  size_t n = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  // Names that begin with a dot are not counted, which keeps the entries "." and ".." out of the
  // result.
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

class PngWriterTest : public TraceryTest {};

TEST_F(PngWriterTest, TheWrittenFileDecodesToTheScreensColours) {
  RasterSurface surface;
  ASSERT_EQ(surface.resize(37, 21), 0);
  surface.drawLine(0, 0, 36, 20, 1);
  surface.fillBox(5, 10, 12, 14, 5);
  surface.plot(36, 0, 200);
  std::string path = tempPath("screen.png");
  ASSERT_EQ(write_surface_png(path.c_str(), surface), kPngWritten);
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb = decode_rgb(path, &width, &height);
  ASSERT_EQ(width, 37);
  ASSERT_EQ(height, 21);
  const RasterRgb* palette = raster_palette();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const RasterRgb& c = palette[surface.pixel(x, y)];
      const std::uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      ASSERT_EQ(p[0], c.r) << x << "," << y;
      ASSERT_EQ(p[1], c.g) << x << "," << y;
      ASSERT_EQ(p[2], c.b) << x << "," << y;
    }
  }
  // Compressed: a mostly empty screen is far smaller than its pixels.
  std::vector<std::uint8_t> bytes;
  RasterSurface big;
  ASSERT_EQ(big.resize(1024, 768), 0);
  big.drawLine(0, 0, 1023, 767, 7);
  ASSERT_EQ(encode_indexed_png(big.pixels().data(), 1024, 768, 1024, raster_palette(), 256, &bytes), kPngWritten);
  EXPECT_LT(bytes.size(), 1024u * 768u / 20u);
}

TEST_F(PngWriterTest, BadImagesAreRefusedAndGoodOnesAccepted) {
  std::uint8_t pixels[4] = {0, 1, 2, 3};
  std::vector<std::uint8_t> out;
  EXPECT_EQ(encode_indexed_png(pixels, 0, 1, 4, raster_palette(), 256, &out), kPngBadImage);
  EXPECT_EQ(encode_indexed_png(pixels, 4, 1, 3, raster_palette(), 256, &out), kPngBadImage);  // stride too small
  // 257 colours are one more than an 8-bit pixel can number.
  EXPECT_EQ(encode_indexed_png(pixels, 4, 1, 4, raster_palette(), 257, &out), kPngBadImage);
  EXPECT_EQ(encode_indexed_png(nullptr, 4, 1, 4, raster_palette(), 256, &out), kPngBadImage);
  EXPECT_TRUE(out.empty());
  // Pixel values 0 to 3 need just the 4 colours passed, and a stride equal to the width is enough.
  ASSERT_EQ(encode_indexed_png(pixels, 2, 2, 2, raster_palette(), 4, &out), kPngWritten);
  ASSERT_GT(out.size(), 8u);
  EXPECT_EQ(out[1], 'P');
  EXPECT_EQ(out[2], 'N');
  RasterSurface empty;
  EXPECT_EQ(write_surface_png(tempPath("none.png").c_str(), empty), kPngBadImage);
  EXPECT_EQ(files_in(tempDir()), 0u);
}

TEST_F(PngWriterTest, AFailedWriteLeavesTheFormerFileAndNoPartialFile) {
  RasterSurface surface;
  ASSERT_EQ(surface.resize(16, 16), 0);
  std::string path = writeTempFile("screen.png", "former contents");
  // The fault hits a different step of the write each time. The former contents must survive all
  // of them, so new data may not reach the target before the rename succeeds, and a count of 1
  // means that no temporary file stays beside it.
  for (int kind : {kFileCallOpen, kFileCallWrite, kFileCallSync, kFileCallRename}) {
    set_file_call_fault(kind, 1, ENOSPC);
    EXPECT_EQ(write_surface_png(path.c_str(), surface), kPngFileFailed) << kind;
    // The fault has to be cleared here, because the successful write at the end of the test relies
    // on none being left.
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_EQ(read_all(path), "former contents") << kind;
    EXPECT_EQ(files_in(tempDir()), 1u) << kind;
  }
  EXPECT_EQ(write_surface_png((tempDir() + "/no/such/dir/x.png").c_str(), surface), kPngFileFailed);
  // Without a fault the file is replaced.
  ASSERT_EQ(write_surface_png(path.c_str(), surface), kPngWritten);
  EXPECT_EQ(read_all(path).substr(1, 3), "PNG");
  EXPECT_EQ(files_in(tempDir()), 1u);
}

}  // namespace
}  // namespace tracery
