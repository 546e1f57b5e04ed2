// The picture of a word in the shipped font, drawn into a raster as the screen drivers draw,
// against a reference kept in tests/fixtures/annotation (one text line a pixel row, '#' for a
// drawn pixel). TRACERY_WRITE_REFERENCE=1 writes the reference anew for review.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "font_test_support.h"
#include "platform/raster_surface.h"

namespace tracery::testing {
namespace {

RasterSurface* g_surface = nullptr;

void raster_segment(const Point3& from, const Point3& to) {
  const int h = g_surface->height();
  g_surface->drawLine(static_cast<int>(std::lround(from.x)), h - 1 - static_cast<int>(std::lround(from.y)),
                      static_cast<int>(std::lround(to.x)), h - 1 - static_cast<int>(std::lround(to.y)), 7);
}

std::string picture(const RasterSurface& surface) {
  std::string out;
  for (int y = 0; y < surface.height(); ++y) {
    for (int x = 0; x < surface.width(); ++x) out += surface.pixel(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

class TextPictureTest : public FontTest {};

TEST_F(TextPictureTest, HelloInTheShippedFontMatchesItsReference) {
  set_font_search_path(source_path("data/support").c_str());
  ASSERT_EQ(open_font_file("plain", kWantTextFont), 1);
  RasterSurface surface;
  ASSERT_EQ(surface.resize(120, 40), 0);
  g_surface = &surface;
  set_text_line_hook(raster_segment);
  const Point3 origin{4, 12, 0};
  begin_text_output(0, 18.0, &origin, 1.0, 0, 0);
  EXPECT_EQ(layout_text_string(TextLayoutRequest{"Hello", 1, -1, 0}), 5);
  pop_draw_transform();
  g_surface = nullptr;
  const std::string drawn = picture(surface);

  const std::string reference_path = source_path("tests/fixtures/annotation/hello_picture.txt");
  if (const char* write = std::getenv("TRACERY_WRITE_REFERENCE"); write && *write == '1') {
    std::ofstream(reference_path) << drawn;
  }
  std::ifstream in(reference_path);
  ASSERT_TRUE(in.good()) << reference_path;
  std::stringstream reference;
  reference << in.rdbuf();
  EXPECT_EQ(drawn, reference.str()) << drawn;
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace tracery::testing
