#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>

#include "support/page_render.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class PlotPageDeviceRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir() + "/config"});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

// A 10 by 5 frame.
const char kFrame[] = "LINE\n0,0\n10,0\n10,5\n0,5\nC\n";

// CONFIG adds a plot-file and a page-description configuration; PLOT through the second (the
// current one once added) writes an EPS page named .eps, fitted to its 7.5 by 10.5 inch page,
// whose box Ghostscript measures as the file declares. Choosing the first configuration in a
// later run plots to a plot file again.
TEST_F(PlotPageDeviceRun, PlotThroughAPageConfigurationWritesTheEpsFile) {
  auto r = run(std::string("CONFIG\n5\n1\n1\noffice\n\n") + testing::kKeptPlotParameters + "1\n3\npage\n\n" + testing::kKeptPagePlotParameters + "0\n0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Current output configuration: 2, Page-description file (EPS)")) << r.out;

  const std::string sheet = tempPath("sheet");
  r = run(std::string(kFrame) + "PLOT\nE\nN\n" + sheet + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Device: output configuration 2, Page-description file (EPS)")) << r.out;
  EXPECT_TRUE(has(r.out, "The plot was written to " + sheet + ".eps.")) << r.out;
  EXPECT_FALSE(exists(sheet + ".plt"));
  const std::string text = testing::file_text(sheet + ".eps");
  ASSERT_TRUE(has(text, "%!PS-Adobe-")) << text;
  EXPECT_TRUE(has(text, "%%EOF\n")) << text;
  int written[4];
  ASSERT_TRUE(testing::written_bounding_box(text, written)) << text;
  // 10 units fitted to 7.5 inches: 540 by 270 points behind the 20-point margin.
  EXPECT_EQ(written[0], 20);
  EXPECT_EQ(written[1], 20);
  EXPECT_EQ(written[2], 20 + 540);
  EXPECT_EQ(written[3], 20 + 270);
  double measured[4];
  std::string output;
  ASSERT_TRUE(testing::measured_bounding_box(sheet + ".eps", measured, &output))
      << "gs must be installed (scripts/deps): " << output;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::lround(measured[i]), written[i]) << i << ": " << output;
  // Rendered at 72 pixels an inch the frame's ink is as wide and high as the box.
  const std::string png = tempPath("sheet.png");
  auto g = testing::render_page(sheet + ".eps", png, 72.0);
  ASSERT_EQ(g.exit_code, 0) << g.out << g.err;
  testing::InkMask ink;
  ASSERT_TRUE(testing::read_ink_mask(png, 255, 255, 255, &ink));
  int x0, y0, x1, y1;
  ASSERT_TRUE(ink.box(&x0, &y0, &x1, &y1));
  EXPECT_NEAR(x1 - x0, 540, 2);
  EXPECT_NEAR(y1 - y0, 270, 2);

  const std::string office = tempPath("office");
  r = run(std::string(kFrame) + "PLOT\nE\nD\n1\nN\n" + office + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plot was written to " + office + ".plt.")) << r.out;
  EXPECT_TRUE(has(testing::file_text(office + ".plt"), "TRACERY-PLOT 1\n"));
}

// A page that cannot be written through the configuration is reported; nothing is left.
TEST_F(PlotPageDeviceRun, AnUnwritablePageIsReported) {
  auto r = run(std::string("CONFIG\n5\n1\n3\npage\n\n") + testing::kKeptPagePlotParameters + "0\n0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string lost = tempDir() + "/no/such/dir/sheet";
  r = run(std::string(kFrame) + "PLOT\nE\nN\n" + lost + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plot file " + lost + ".eps")) << r.out;
  EXPECT_FALSE(has(r.out, "The plot was written to")) << r.out;
  EXPECT_FALSE(exists(tempDir() + "/no"));
}

}  // namespace
}  // namespace tracery
