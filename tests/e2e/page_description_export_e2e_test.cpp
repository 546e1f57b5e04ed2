#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>

#include "support/page_render.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::InkMask;
using testing::run_program;

class PageExportRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::string& screen_png) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=400x300",
                        "TRACERY_SCREEN_PNG=" + screen_png});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

// A frame of lines (the drawing's extents), a polyline whose first segment is 2 units wide (a
// filled band), a circle and an arc, shown in a window around the frame and exported at 1
// plotted inch = 20 drawing units.
const char kDrawing[] =
    "LINE\n0,0\n100,0\n100,60\n0,60\nC\n"
    "POLYLINE\n10,50\nW\n2\n2\n60,50\nW\n0\n0\n90,40\n\n"
    "CIRCLE\n50,25\n15\n"
    "ARC\n10,10\n20,20\n30,10\n"
    "ZOOM\nW\n-10,-10\n110,70\n";

// The rendered page matches the raster driver's screen of the same drawing drawn at the same
// scale: the screen's pixels per drawing unit are measured from the frame, the page is rendered
// at the resolution that gives as many, and the two ink masks are laid over each other by their
// boxes. Every ink pixel of either must find ink of the other within two pixels.
TEST_F(PageExportRun, TheRenderedPageMatchesTheScreenOfTheSameDrawing) {
  const std::string eps = tempPath("page.eps"), screen = tempPath("screen.png"), page = tempPath("page.png");
  auto r = run(std::string(kDrawing) + "EXPORTEPS\n" + tempPath("page") + "\nE\n\n\n1=20\n\nQUIT\nN\n", screen);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(has(r.out, "The page was written to " + eps)) << r.out;

  InkMask shown, rendered;
  ASSERT_TRUE(testing::read_screen_ink_mask(screen, &shown));
  int sx0, sy0, sx1, sy1;
  ASSERT_TRUE(shown.box(&sx0, &sy0, &sx1, &sy1));
  // The frame is 100 units wide; 1 unit is 0.05 inch on the page.
  const double pixels_per_unit = (sx1 - sx0) / 100.0;
  ASSERT_GT(pixels_per_unit, 2.0);
  auto g = testing::render_page(eps, page, pixels_per_unit * 20.0);
  ASSERT_EQ(g.exit_code, 0) << "gs must be installed (scripts/deps): " << g.out << g.err;
  ASSERT_TRUE(testing::read_ink_mask(page, 255, 255, 255, &rendered));
  int rx0, ry0, rx1, ry1;
  ASSERT_TRUE(rendered.box(&rx0, &ry0, &rx1, &ry1));
  EXPECT_NEAR(rx1 - rx0, sx1 - sx0, 2);
  EXPECT_NEAR(ry1 - ry0, sy1 - sy0, 2);
  long total = 0;
  const long screen_missing = testing::unmatched_ink(shown, rendered, sx0 - rx0, sy0 - ry0, 2, &total);
  EXPECT_GT(total, 500);
  EXPECT_LE(screen_missing, total / 100) << screen_missing << " of " << total;
  const long page_missing = testing::unmatched_ink(rendered, shown, rx0 - sx0, ry0 - sy0, 2, &total);
  EXPECT_LE(page_missing, total / 100) << page_missing << " of " << total;

  // The box the file declares is the one Ghostscript measures of the ink.
  const std::string text = testing::file_text(eps);
  int written[4];
  ASSERT_TRUE(testing::written_bounding_box(text, written)) << text;
  double measured[4];
  std::string output;
  ASSERT_TRUE(testing::measured_bounding_box(eps, measured, &output)) << output;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::lround(measured[i]), written[i]) << i << ": " << output;
  // 100 by 60 units at 3.6 points a unit, behind the 20-point margin.
  EXPECT_EQ(written[0], 20);
  EXPECT_EQ(written[1], 20);
  EXPECT_EQ(written[2], 20 + 360);
  EXPECT_EQ(written[3], 20 + 216);
}

// A text with parentheses, a backslash and an accented letter goes out as one string of a page
// font, escaped; Ghostscript renders it, where the screen shows the text.
TEST_F(PageExportRun, AnEscapedTextRendersWhereTheScreenShowsIt) {
  const std::string eps = tempPath("text.eps"), screen = tempPath("screen.png"), page = tempPath("text.png");
  auto r = run("LINE\n0,0\n160,0\n160,60\n0,60\nC\nTEXT\n10,25\n10\n0\nA(B)\\C caf\xc3\xa9\n"
               "ZOOM\nW\n-10,-10\n170,70\n"
               "EXPORTEPS\n" + tempPath("text") + "\nE\n\n\n1=20\n\nQUIT\nN\n", screen);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string text = testing::file_text(eps);
  EXPECT_TRUE(has(text, "(A\\(B\\)\\\\C caf\\351) TrTs")) << text;
  EXPECT_TRUE(has(text, "%%DocumentFonts: Helvetica\n")) << text;

  InkMask shown, rendered;
  ASSERT_TRUE(testing::read_screen_ink_mask(screen, &shown));
  int sx0, sy0, sx1, sy1;
  ASSERT_TRUE(shown.box(&sx0, &sy0, &sx1, &sy1));
  const double pixels_per_unit = (sx1 - sx0) / 160.0;
  auto g = testing::render_page(eps, page, pixels_per_unit * 20.0);
  ASSERT_EQ(g.exit_code, 0) << "gs must be installed (scripts/deps): " << g.out << g.err;
  EXPECT_FALSE(has(g.out + g.err, "Error")) << g.out << g.err;
  ASSERT_TRUE(testing::read_ink_mask(page, 255, 255, 255, &rendered));
  int rx0, ry0, rx1, ry1;
  ASSERT_TRUE(rendered.box(&rx0, &ry0, &rx1, &ry1));
  // The text's ink inside the frame, in frame-relative pixels of either image.
  auto text_box = [](const InkMask& m, int x0, int y0, int x1, int y1, int out[4]) {
    out[0] = out[1] = 1 << 30, out[2] = out[3] = -1;
    for (int y = y0 + 3; y <= y1 - 3; ++y)
      for (int x = x0 + 3; x <= x1 - 3; ++x)
        if (m.at(x, y)) {
          out[0] = std::min(out[0], x - x0), out[1] = std::min(out[1], y - y0);
          out[2] = std::max(out[2], x - x0), out[3] = std::max(out[3], y - y0);
        }
  };
  int a[4], b[4];
  text_box(shown, sx0, sy0, sx1, sy1, a);
  text_box(rendered, rx0, ry0, rx1, ry1, b);
  ASSERT_LT(a[0], a[2]) << a[0] << " " << a[1] << " " << a[2] << " " << a[3] << " / " << b[0] << " " << b[1] << " " << b[2] << " " << b[3] << " screen box " << sx0 << " " << sy0 << " " << sx1 << " " << sy1;
  ASSERT_LT(b[0], b[2]) << "no text rendered";
  // Starts at the insertion point and stands on its base line; the page font's letters may be
  // wider or narrower than the screen's.
  const double unit = pixels_per_unit;
  EXPECT_NEAR(b[0], a[0], 1.5 * unit);
  EXPECT_NEAR(b[3] - b[1], a[3] - a[1], 0.3 * (a[3] - a[1]) + 2) << a[0] << " " << a[1] << " " << a[2] << " " << a[3] << " / " << b[0] << " " << b[1] << " " << b[2] << " " << b[3] << " screen box " << sx0 << " " << sy0 << " " << sx1 << " " << sy1;
  EXPECT_NEAR(b[2] - b[0], a[2] - a[0], 0.35 * (a[2] - a[0]));
}

// Options out of range are refused and asked again; a cancelled dialogue writes nothing.
TEST_F(PageExportRun, RefusedAnswersAreAskedAgainAndACancelWritesNothing) {
  const std::string screen = tempPath("s.png");
  auto r = run("LINE\n0,0\n10,0\n\nEXPORTEPS\n" + tempPath("opt") +
                   "\nE\n\nM\n0=1\n2=-1\n25.4=1\n6000,10\n300,200\nQUIT\nN\n",
               screen);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "A page side must be above 0 and at most 5537.2 wide and 5537.2 high.")) << r.out;
  EXPECT_TRUE(has(r.out, "The page was written to " + tempPath("opt.eps"))) << r.out;
  const std::string text = testing::file_text(tempPath("opt.eps"));
  int box[4];
  ASSERT_TRUE(testing::written_bounding_box(text, box));
  // 25.4 mm = 1 drawing unit: the 10-unit line is 720 points long.
  EXPECT_EQ(box[2] - box[0], 720);

  auto c = run("LINE\n0,0\n10,0\n\nEXPORTEPS\n" + tempPath("gone") + "\nE\n\x03QUIT\nN\n", screen);
  ASSERT_EQ(c.exit_code, 0) << c.out << c.err;
  struct stat st;
  EXPECT_NE(stat(tempPath("gone.eps").c_str(), &st), 0);
}

// A named view is an area of the export: the page shows the view's window at the scale.
TEST_F(PageExportRun, ANamedViewIsExported) {
  const std::string eps = tempPath("view.eps");
  auto r = run("LINE\n0,0\n100,0\n100,60\n0,60\nC\nZOOM\nW\n0,0\n50,30\nVIEW\nS\nHALF\nZOOM\nE\n"
               "EXPORTEPS\n" + tempPath("view") + "\nV\nHALF\n\n\n1=20\n\nQUIT\nN\n",
               tempPath("s.png"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(has(r.out, "The page was written to " + eps)) << r.out;
  const std::string text = testing::file_text(eps);
  int written[4];
  ASSERT_TRUE(testing::written_bounding_box(text, written)) << text;
  // The view is 50 units wide (its height follows the 4:3 screen): 180 by 135 points.
  EXPECT_EQ(written[2] - written[0], 180);
  EXPECT_EQ(written[3] - written[1], 135);
  double measured[4];
  std::string output;
  ASSERT_TRUE(testing::measured_bounding_box(eps, measured, &output)) << output;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::lround(measured[i]), written[i]) << i << ": " << output;
}

// A page that cannot be written is reported, leaves nothing behind, and the script goes on.
TEST_F(PageExportRun, AFileThatCannotBeWrittenIsReportedAndTheScriptGoesOn) {
  const std::string screen = tempPath("s.png");
  const std::string target = tempDir() + "/no/such/dir/page";
  auto r = run("LINE\n0,0\n10,0\n\nEXPORTEPS\n" + target + "\nE\n\n\n\n\n"
               "EXPORTEPS\n" + tempPath("next") + "\n\n\n\n\n\nQUIT\nN\n",
               screen);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The file " + target + ".eps could not be written")) << r.out;
  struct stat st;
  EXPECT_NE(stat((tempDir() + "/no").c_str(), &st), 0);
  // The second export remembers the area and writes its page.
  EXPECT_TRUE(has(r.out, "What to plot: Display, Extents, Limits, View or Window <E>")) << r.out;
  EXPECT_EQ(stat(tempPath("next.eps").c_str(), &st), 0) << r.out;
}

}  // namespace
}  // namespace tracery
