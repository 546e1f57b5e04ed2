// Plots and page exports of views that do not look down the world Z axis: a drawing with a
// vertical line, a line along X and named views from the front, is opened by the program, a view
// restored, and the plot file and the page show the drawing as the screen shows it in that view.
// A text made in an upright coordinate system lies in its own plane on the screen, the plot and
// the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "core/current_entity.h"
#include "files/drawing_save.h"
#include "drawing/table_kinds.h"
#include "support/drawing_fixture.h"
#include "support/page_render.h"
#include "support/plot_file_strokes.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

constexpr int kWidth = 240;
constexpr int kHeight = 120;

using Stroke = testing::PlotStroke;

// The strokes of a plot file; false when it is not a whole plot file.
bool read_whole_plot_file(const std::string& path, std::vector<Stroke>* strokes) {
  std::string header;
  return testing::read_plot_file(path, strokes, &header) && header == "TRACERY-PLOT 1";
}

// A named view of the drawing: its direction and twist, centre at the origin, 48 by 24 (the
// screen's aspect).
struct NamedView {
  const char* name;
  double direction[3];
  double twist;
};
const NamedView kNamedViews[] = {
    {"FRONT", {0, -1, 0}, 0.0},
    {"TURNED", {0, -1, 0}, M_PI / 2},
};

class PlotViewsRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // A vertical line in red (colour 1), a line along X in green (colour 3), both from the
    // origin and 10 long.
    const struct {
      Point3 to;
      int colour;
    } lines[] = {{{0, 0, 10}, 1}, {{10, 0, 0}, 3}};
    for (const auto& l : lines) {
      begin_entity(kCoreLine);
      g_current_entity.point1 = Point3{0, 0, 0};
      g_current_entity.point2 = l.to;
      g_current_entity.colour = static_cast<int16_t>(l.colour);
      ASSERT_EQ(append_current_entity(), 0);
      close_current_entity();
    }
    const ObjectId* table = current_table_id(kTableKindView);
    ASSERT_NE(table, nullptr);
    int index = 0;
    for (const NamedView& v : kNamedViews) {
      CoreViewRecord record;
      std::snprintf(record.name, sizeof record.name, "%s", v.name);
      record.height = 24.0;
      record.width = 48.0;
      for (int i = 0; i < 3; ++i) record.direction[i] = v.direction[i];
      record.twist = v.twist;
      ASSERT_EQ(put_table_record(table, index++, &record), StatusOk);
    }
    drawing_ = tempPath("views.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  testing::ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    std::remove(png_.c_str());
    return run_program({TRACERY_PROGRAM, "--raster", drawing_}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + png_});
  }
  // A plot of the display window (x1, y1)-(x2, y2) at 1 plotted inch = 2 drawing units (500
  // steps a unit), turned by the rotation (degrees).
  static std::string plot(const std::string& file, const char* window, const char* rotation = "0") {
    return std::string("PLOT\nW\n") + window + "\nY\n\n\n\n" + rotation + "\n\n\n1=2\n" + file + "\n";
  }
  testing::ScreenImage screen() const {
    testing::ScreenImage image;
    EXPECT_TRUE(testing::read_png(png_, &image));
    return image;
  }
  std::string drawing_, png_;
};

// The pixel of a display point in a restored named view (height 24 about the origin on the 2:1
// screen: display x -24..24, y -12..12), y downwards.
constexpr double kViewHeight = 24.0;
void view_pixel(double x, double y, int* px, int* py) {
  *px = static_cast<int>(std::floor((x + kViewHeight) * kHeight / kViewHeight));
  *py = kHeight - 1 - static_cast<int>(std::floor((y + kViewHeight / 2) * kHeight / kViewHeight));
}

// Every sample of the display segment, away from its ends, is lit on the screen.
::testing::AssertionResult shown(const testing::ScreenImage& image, double x1, double y1, double x2, double y2) {
  for (int k = 2; k <= 18; ++k) {
    const double t = k / 20.0;
    int px, py;
    view_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    if (!image.litNear(px, py)) return ::testing::AssertionFailure() << "pixel " << px << "," << py << " is dark";
  }
  return ::testing::AssertionSuccess();
}

struct ViewCase {
  const char* name;
  const char* restore;  // the script that makes the view current
  // The display ends of the vertical line and of the X line in the view (from the origin).
  double up[2], along_x[2];
};
const ViewCase kViewCases[] = {
    {"plan", "", {0, 0}, {10, 0}},
    {"front", "VIEW\nR\nFRONT\n", {0, 10}, {10, 0}},
    // Twisted a quarter turn: the display's axes turn with it.
    {"front turned", "VIEW\nR\nTURNED\n", {-10, 0}, {0, 10}},
};

TEST_F(PlotViewsRun, APlotShowsTheViewAsTheScreenDoes) {
  int n = 0;
  for (const ViewCase& c : kViewCases) {
    SCOPED_TRACE(c.name);
    const std::string file = tempPath("view" + std::to_string(n++) + ".plt");
    auto r = run(std::string(c.restore) + plot(file, "-10,-10\n10,10") + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
    std::vector<Stroke> strokes;
    ASSERT_TRUE(read_whole_plot_file(file, &strokes)) << r.out;
    // The window's lower left corner (-10, -10) is the plot's origin: 500 steps a unit.
    auto device = [](double d) { return std::lround((d + 10.0) * 500.0); };
    for (int pen : {1, 3}) {
      const double* end = pen == 1 ? c.up : c.along_x;
      const bool end_on = end[0] == 0.0 && end[1] == 0.0;
      int found = 0;
      for (const Stroke& s : strokes) {
        if (s.pen != pen) continue;
        ++found;
        const long ex = device(end[0]), ey = device(end[1]), o = device(0.0);
        const bool forward = s.x1 == o && s.y1 == o && s.x2 == ex && s.y2 == ey;
        const bool backward = s.x1 == ex && s.y1 == ey && s.x2 == o && s.y2 == o;
        EXPECT_TRUE(forward || backward) << "pen " << pen << ": " << s.x1 << "," << s.y1 << " - " << s.x2 << ","
                                         << s.y2;
      }
      // A line seen end-on is at most a dot; one seen whole is one stroke 10 units long.
      EXPECT_TRUE(end_on || found == 1) << "pen " << pen << ": " << found << " strokes";
    }
    // The screen shows the lines where the plot puts them.
    if (c.restore[0]) {
      const testing::ScreenImage image = screen();
      EXPECT_TRUE(shown(image, 0, 0, c.up[0], c.up[1]));
      EXPECT_TRUE(shown(image, 0, 0, c.along_x[0], c.along_x[1]));
    }
  }
}

// A named view plotted from the plan plots as that view shows the drawing: its window
// (-24, -12)-(24, 12) from the front, the vertical line upright from the window's middle.
TEST_F(PlotViewsRun, ANamedViewPlotsAlongItsOwnDirection) {
  const std::string file = tempPath("named.plt");
  auto r = run("PLOT\nV\nFRONT\nY\n\n\n\n0\n\n\n1=2\n" + file + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<Stroke> strokes;
  ASSERT_TRUE(read_whole_plot_file(file, &strokes)) << r.out;
  ASSERT_EQ(strokes.size(), 2u) << r.out;
  for (const Stroke& s : strokes) {
    const long x1 = std::min(s.x1, s.x2), x2 = std::max(s.x1, s.x2);
    const long y1 = std::min(s.y1, s.y2), y2 = std::max(s.y1, s.y2);
    EXPECT_EQ(x1, 12000) << s.pen;
    EXPECT_EQ(y1, 6000) << s.pen;
    if (s.pen == 1) {
      EXPECT_EQ(x2, 12000);
      EXPECT_EQ(y2, 11000);
    } else {
      EXPECT_EQ(x2, 17000);
      EXPECT_EQ(y2, 6000);
    }
  }
}

// In sheet mode a named view is plotted from its own space: a model view with no viewport on the
// sheet is refused, with one it makes that viewport lead (model space is then active, so MODEL
// has nowhere to go), and a sheet view makes the sheet lead again (MODEL then switches). A sheet
// view is refused while tiled viewports are shown.
TEST_F(PlotViewsRun, ANamedViewInSheetModeLeadsTheViewportList) {
  const std::string files[] = {tempPath("none.plt"), tempPath("model.plt"), tempPath("sheet.plt"),
                               tempPath("tiled.plt")};
  const std::string model_refused = "The view FRONT is a model view, and the sheet has no viewport to show it.";
  const std::string no_model_switch = "Model space can be entered from sheet space only, in sheet mode.";
  const std::string sheet_refused = "The view SHEETV belongs to the sheet, which is not shown in tiled viewports.";
  auto r = run("SETVARIABLE\nTILEDMODE\n0\nVIEW\nS\nSHEETV\n"
               "PLOT\nV\nFRONT\nE\nN\n" + files[0] + "\n"
               "SHEETVIEWPORTS\n1,1\n17,8\n"
               "PLOT\nV\nFRONT\nN\n" + files[1] + "\nMODEL\n"
               "PLOT\nV\nSHEETV\nN\n" + files[2] + "\nMODEL\n"
               "SETVARIABLE\nTILEDMODE\n1\nPLOT\nV\nSHEETV\nE\nN\n" + files[3] + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
  const std::size_t viewports = r.out.find("Command: SHEETVIEWPORTS");
  ASSERT_NE(viewports, std::string::npos) << r.out;
  EXPECT_LT(r.out.find(model_refused), viewports) << r.out;
  EXPECT_EQ(r.out.find(model_refused, viewports), std::string::npos) << r.out;
  // Only the MODEL after the model view's plot is refused; that plot goes through no sheet
  // viewport, the sheet view's plot does.
  const std::size_t model_plot = r.out.find(files[1]), sheet_plot = r.out.find(files[2]);
  ASSERT_NE(sheet_plot, std::string::npos) << r.out;
  const std::size_t first = r.out.find(no_model_switch);
  EXPECT_GT(first, model_plot) << r.out;
  EXPECT_LT(first, sheet_plot) << r.out;
  EXPECT_EQ(r.out.find(no_model_switch, first + 1), std::string::npos) << r.out;
  const std::size_t through_viewport = r.out.find("Plotting viewport", model_plot);
  EXPECT_GT(through_viewport, sheet_plot) << r.out;
  EXPECT_NE(through_viewport, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(sheet_refused), std::string::npos) << r.out;
  for (const std::string& file : files) {
    std::vector<Stroke> strokes;
    EXPECT_TRUE(read_whole_plot_file(file, &strokes)) << file << "\n" << r.out;
  }
}

// A plot turned a quarter turn shows the line along X upright: the window's x runs up the
// paper. The window (-10, -10)-(10, 10) turned is 20 by 20 units, 10 by 10 inches; its corner
// keeps the paper's corner, 14 inches up the 24 inch high paper.
TEST_F(PlotViewsRun, AQuarterTurnedPlotTurnsTheDrawing) {
  const std::string file = tempPath("turned.plt");
  auto r = run(plot(file, "-10,-10\n10,10", "90") + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<Stroke> strokes;
  ASSERT_TRUE(read_whole_plot_file(file, &strokes)) << r.out;
  int along_x = 0;
  for (const Stroke& s : strokes) {
    if (s.pen != 3) continue;
    ++along_x;
    EXPECT_EQ(s.x1, 5000);
    EXPECT_EQ(s.x2, 5000);
    EXPECT_EQ(std::min(s.y1, s.y2), 14000 + 5000);
    EXPECT_EQ(std::max(s.y1, s.y2), 14000 + 10000);
  }
  EXPECT_EQ(along_x, 1) << r.out;
}

// The page of a front view holds both lines at their length (2.5 inches at 1 plotted inch = 4
// units); the plan's page only the line along X.
TEST_F(PlotViewsRun, ThePageShowsTheViewAsTheScreenDoes) {
  struct Case {
    const char* restore;
    double width_points, height_points;  // of the ink, without the pen's width
  } cases[] = {{"", 180.0, 0.0}, {"VIEW\nR\nFRONT\n", 180.0, 180.0}, {"VIEW\nR\nTURNED\n", 180.0, 180.0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restore);
    const std::string base = tempPath("page" + std::to_string(n++));
    auto r = run(std::string(c.restore) + "EXPORTEPS\n" + base + "\nW\n-11,-11\n11,11\n\n\n1=4\n\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("The page was written to " + base + ".eps"), std::string::npos) << r.out;
    double box[4];
    std::string output;
    ASSERT_TRUE(testing::measured_bounding_box(base + ".eps", box, &output)) << "gs must be installed: " << output;
    // The ink reaches past the lines' ends by the pen's half width at most.
    EXPECT_NEAR(box[2] - box[0], c.width_points, 3.0) << output;
    EXPECT_NEAR(box[3] - box[1], c.height_points, 3.0) << output;
  }
}

// A text made in a coordinate system turned upright about X lies in its own (upright) plane:
// from the plan it is seen edge-on, from the front its letters stand at their height, on the
// screen, the plot and the page alike.
TEST_F(PlotViewsRun, AnUprightTextLiesInItsOwnPlane) {
  // The text's start (12, 1) of the turned system is the world point (12, 0, 1); height 1.
  const std::string make = "UCS\nX\n90\nTEXT\n12,1\n1\n0\nHELLO\nUCS\nW\n";
  // Plan: every stroke lies on the world line y = 0, the window's middle (1000 steps up).
  {
    const std::string file = tempPath("plan.plt");
    auto r = run(make + plot(file, "11,-2\n19,2") + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<Stroke> strokes;
    ASSERT_TRUE(read_whole_plot_file(file, &strokes)) << r.out;
    ASSERT_FALSE(strokes.empty()) << r.out;
    long min_x = 1L << 30, max_x = -1;
    for (const Stroke& s : strokes) {
      EXPECT_EQ(s.y1, 1000);
      EXPECT_EQ(s.y2, 1000);
      min_x = std::min({min_x, s.x1, s.x2});
      max_x = std::max({max_x, s.x1, s.x2});
    }
    // From x 12 on, about four units wide.
    EXPECT_GE(min_x, 500 - 1);
    EXPECT_GT(max_x - min_x, 3 * 500);
  }
  // Front: the letters run from z 1 to z 2 (500 to 1000 steps above the window's foot).
  {
    const std::string file = tempPath("front.plt");
    auto r = run(make + "VIEW\nR\nFRONT\n" + plot(file, "11,0\n19,4") + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<Stroke> strokes;
    ASSERT_TRUE(read_whole_plot_file(file, &strokes)) << r.out;
    ASSERT_GT(strokes.size(), 10u) << r.out;
    long min_y = 1L << 30, max_y = -1;
    for (const Stroke& s : strokes) {
      min_y = std::min({min_y, s.y1, s.y2});
      max_y = std::max({max_y, s.y1, s.y2});
    }
    EXPECT_NEAR(min_y, 500, 1);
    EXPECT_NEAR(max_y, 1000, 1);
    // The screen shows lettering inside the text's box (x 12..16.3, y 1..2 of the view) and
    // nothing of it outside (a pixel is 0.2 units).
    const testing::ScreenImage image = screen();
    int inside = 0, outside = 0;
    for (int py = 0; py < image.height; ++py)
      for (int px = 0; px < image.width; ++px) {
        if (!image.lit(px, py)) continue;
        const double unit = kViewHeight / kHeight;
        const double x = (px + 0.5) * unit - kViewHeight, y = (kHeight - 1 - py + 0.5) * unit - kViewHeight / 2;
        if (x < 11.0) continue;  // the two lines
        (x < 16.7 && y > 0.6 && y < 2.4 ? inside : outside) += 1;
      }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
  }
  // The page of the front view: the ink of the text stands one unit high (half an inch).
  {
    const std::string base = tempPath("text");
    auto r = run(make + "VIEW\nR\nFRONT\nEXPORTEPS\n" + base + "\nW\n11,0\n19,4\n\n\n1=2\n\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    double box[4];
    std::string output;
    ASSERT_TRUE(testing::measured_bounding_box(base + ".eps", box, &output)) << "gs must be installed: " << output;
    EXPECT_NEAR(box[3] - box[1], 36.0, 3.0) << output;
    EXPECT_GT(box[2] - box[0], 3 * 36.0) << output;
  }
}

}  // namespace
}  // namespace tracery
