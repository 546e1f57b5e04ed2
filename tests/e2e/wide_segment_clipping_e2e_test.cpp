// A wide polyline that lies outside the plotted area leaves nothing in the plot file or the
// page-description file, nor on the screen: its filled segments are clipped away as thin ones
// are, and no stroke runs along the area's border.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

struct Stroke {
  double x1, y1, x2, y2;
};

// The strokes of a plot file (the pen's position before each draw to the draw's point).
std::vector<Stroke> plot_strokes(const std::string& path) {
  std::ifstream in(path);
  std::vector<Stroke> strokes;
  std::string line;
  double px = 0, py = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "MOVE") {
      words >> px >> py;
    } else if (word == "DRAW") {
      double x, y;
      words >> x >> y;
      strokes.push_back({px, py, x, y});
      px = x;
      py = y;
    }
  }
  return strokes;
}

// The strokes of a page-description file: every "x1 y1 x2 y2 TrML" of its page.
std::vector<Stroke> page_strokes(const std::string& path) {
  std::ifstream in(path);
  std::vector<Stroke> strokes;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '%') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    for (size_t i = 4; i < w.size(); ++i)
      if (w[i] == "TrML") strokes.push_back({std::stod(w[i - 4]), std::stod(w[i - 3]), std::stod(w[i - 2]), std::stod(w[i - 1])});
  }
  return strokes;
}

// A closed polyline of width 2 far above the area, and a thin line along the area's bottom.
const char kDrawing[] = "POLYLINE\n0,200\nW\n2\n2\n100,200\n100,250\n0,250\nC\nLINE\n0,0\n10,0\n\n";

class WideSegmentClippingRun : public TraceryTest {};

TEST_F(WideSegmentClippingRun, APlotAndAPageOfTheAreaHoldOnlyTheLineInIt) {
  const struct {
    const char* name;
    const char* commands;  // %s: the output file
    const char* file;
    bool page;
  } cases[] = {
      {"plot of a window", "PLOT\nW\n0,0\n40,40\nY\n\n\n\n\n\n\n1=2\n%s\n", "drawing.plt", false},
      {"page of the display", "EXPORTEPS\n%s\nD\n\n\n1=1\n\n", "drawing", true},
      {"page of a window", "EXPORTEPS\n%s\nW\n0,0\n40,40\n\n\n1=20\n\n", "window", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tempDir() + "/" + c.file;
    std::string commands = c.commands;
    commands.replace(commands.find("%s"), 2, file);
    const std::string png = tempDir() + "/screen.png";
    auto r = run_program({TRACERY_PROGRAM, "--raster"}, std::string(kDrawing) + commands + "QUIT\nN\n",
                         {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120", "TRACERY_SCREEN_PNG=" + png});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The screen's view (the limits) does not show the polyline either: its top rows are dark.
    testing::ScreenImage screen;
    ASSERT_TRUE(testing::read_png(png, &screen)) << r.out;
    int lit_on_top = 0;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < screen.width; ++x) lit_on_top += screen.lit(x, y);
    EXPECT_EQ(lit_on_top, 0);
    const std::vector<Stroke> strokes = c.page ? page_strokes(file + ".eps") : plot_strokes(file);
    // The line is there, and nothing else: every stroke lies on the line's row (y = 0).
    ASSERT_FALSE(strokes.empty()) << r.out;
    for (const Stroke& s : strokes) {
      EXPECT_EQ(s.y1, s.y2) << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2;
      EXPECT_EQ(s.y1, strokes.front().y1) << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2;
    }
    EXPECT_EQ(strokes.front().y1, 0.0);
  }
}

}  // namespace
}  // namespace tracery
