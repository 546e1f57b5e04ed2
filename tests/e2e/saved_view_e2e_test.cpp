#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/page_render.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Runs on one drawing file, each leaving a picture of the screen as the run ends.
class SavedViewRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::string& png) {
    return run_program({TRACERY_PROGRAM, "--raster", drawing()}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                            std::to_string(testing::kRasterHeight),
                        "TRACERY_SCREEN_PNG=" + png});
  }
  std::string drawing() { return tempDir() + "/far"; }
  testing::ScreenImage screen(const std::string& png) {
    testing::ScreenImage image;
    EXPECT_TRUE(testing::read_png(png, &image)) << png;
    return image;
  }
};

// A drawing whose lines lie outside its limits, saved after a zoom onto them: it reopens showing
// the view it was saved with (the very screen it had), and a page exported with the default area
// (the display) holds the lines.
TEST_F(SavedViewRun, ADrawingReopensInTheViewItWasSavedWith) {
  const struct {
    const char* name;
    std::string views;  // the views taken before the last save
  } cases[] = {
      {"one zoom", "ZOOM\nW\n95,95\n115,115\n"},
      {"saved, zoomed again and saved again: the last view", "ZOOM\nW\n0,0\n300,300\nSAVE\nZOOM\nW\n99,99\n111,101\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved_png = tempPath("saved.png"), opened_png = tempPath("opened.png");
    std::remove((drawing() + ".trd").c_str());
    // A zoom inside the virtual screen is shown from the display file, its ends rounded to the
    // integers of the view it was drawn in; the regeneration draws what an opened drawing draws.
    auto r = run("LINE\n100,100\n110,110\n\nLINE\n100,110\n110,100\n\n" + c.views + "REGEN\nSAVE\nQUIT\n", saved_png);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(has(r.out, "Saved " + drawing() + ".trd")) << r.out;
    const std::string eps = tempPath("far.eps");
    std::remove(eps.c_str());
    r = run("EXPORTEPS\n" + eps + "\n\n\n\n\n\nQUIT\n", opened_png);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(has(r.out, "The page was written to " + eps)) << r.out;

    const testing::ScreenImage saved = screen(saved_png), opened = screen(opened_png);
    EXPECT_GT(saved.litCount(), 20);
    EXPECT_EQ(opened.rgb, saved.rgb) << "the reopened screen differs from the saved one";
    // The lines are drawn on the page: the page's drawing commands hold them.
    const std::string text = testing::file_text(eps);
    EXPECT_TRUE(has(text, " TrML")) << text;
  }
}

// A drawing saved in its first view reopens in it too.
TEST_F(SavedViewRun, ADrawingSavedInItsFirstViewReopensInIt) {
  const std::string saved_png = tempPath("saved.png"), opened_png = tempPath("opened.png");
  auto r = run("LINE\n1,1\n11,8\n\nSAVE\nQUIT\n", saved_png);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run("QUIT\n", opened_png);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const testing::ScreenImage saved = screen(saved_png), opened = screen(opened_png);
  EXPECT_TRUE(testing::segment_shown(opened, 1, 1, 11, 8));
  EXPECT_EQ(opened.rgb, saved.rgb);
}

}  // namespace
}  // namespace tracery
