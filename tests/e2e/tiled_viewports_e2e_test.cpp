// The tiled viewports through the built program: the screen split into panes that each show the
// drawing, a configuration saved, the single view and the configuration restored, and the
// configuration kept in the drawing file for the next run.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class TiledViewportsRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::string& drawing = "") {
    png_ = tempPath("screen.png");
    std::remove(png_.c_str());
    std::vector<std::string> args{TRACERY_PROGRAM, "--raster"};
    if (!drawing.empty()) args.push_back(drawing);
    return run_program(args, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120", "TRACERY_SCREEN_PNG=" + png_});
  }
  // The pixels of the drawing (white; the panes' frames are red) in the graphics area's quarters:
  // upper left, upper right, lower left, lower right.
  std::array<int, 4> quarters() {
    testing::ScreenImage image;
    std::array<int, 4> lit{};
    EXPECT_TRUE(testing::read_png(png_, &image));
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const unsigned char* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
        if (image.lit(x, y) && p[0] == p[1] && p[1] == p[2]) ++lit[(y < image.height / 2 ? 0 : 2) + (x < image.width / 2 ? 0 : 1)];
      }
    return lit;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  std::string png_;
};

// A short line near the lower-left corner of the limits.
const char* kDiagonal = "LINE\n0.5,0.5\n2,2\n\n";

TEST_F(TiledViewportsRun, FourPanesEachShowTheDrawingAndTheSingleViewShowsItOnce) {
  auto r = run(std::string(kDiagonal) + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::array<int, 4> one = quarters();
  // One view: the line lies in the lower-left quarter of the screen only.
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[1], 0);
  EXPECT_GT(one[2], 0);
  EXPECT_EQ(one[3], 0);

  r = run(std::string(kDiagonal) + "VIEWPORTS\n4\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::array<int, 4> four = quarters();
  for (int q = 0; q < 4; ++q) EXPECT_GT(four[q], 0) << "quarter " << q;

  // TILES is the same command: back to one view, which shows the line as before.
  r = run(std::string(kDiagonal) + "VIEWPORTS\n4\nTILES\nSIngle\nREBUILDALL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(quarters(), one);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// Three panes: each shows the line near its own lower-left corner, so the quarter the single
// pane leaves dark tells which way up the panes stand on the screen (upper left, upper right,
// lower left, lower right).
// The panes are framed: after a split into four, the border between the left and right panes
// runs the whole height of the graphics area and the one between the upper and lower panes its
// whole width, also after the panes were drawn again; a single view has no frame.
TEST_F(TiledViewportsRun, FourPanesAreFramedAndASingleViewIsNot) {
  const auto framed = [&](bool column) {
    testing::ScreenImage image;
    EXPECT_TRUE(testing::read_png(png_, &image));
    const int lines = column ? image.width : 120;
    const int along = column ? 120 : image.width;
    for (int at = 0; at < lines; ++at) {
      int lit = 0;
      for (int k = 0; k < along; ++k)
        if (column ? image.lit(at, k) : image.lit(k, at)) ++lit;
      if (lit == along) return true;
    }
    return false;
  };
  for (const char* more : {"", "REBUILDALL\n"}) {
    auto r = run(std::string("VIEWPORTS\n4\n") + more + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(framed(true)) << more;
    EXPECT_TRUE(framed(false)) << more;
  }
  auto r = run("VIEWPORTS\n4\nVIEWPORTS\nSI\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(framed(true));
  EXPECT_FALSE(framed(false));
}

TEST_F(TiledViewportsRun, ThreePanesStandWhereTheirArrangementPutsThem) {
  struct Case {
    const char* arrangement;
    std::array<bool, 4> lit;
  };
  const Case cases[] = {
      {"Above", {true, false, true, true}},  // one wide pane above, two below
      {"Below", {true, true, true, false}},  // two above, one wide pane below
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kDiagonal) + "VIEWPORTS\n3\n" + c.arrangement + "\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::array<int, 4> q = quarters();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(q[k] > 0, c.lit[k]) << c.arrangement << " quarter " << k;
  }
}

// An object drawn before the split has no place yet in the new views' display files: moving and
// editing it afterwards redraws it in every view instead of ending the program.
TEST_F(TiledViewportsRun, ObjectsDrawnBeforeASplitCanBeEditedAfterIt) {
  auto r = run("POLYLINE\n0,0\n10,0\n10,10\n0,10\nC\nVIEWPORTS\n4\nMOVE\nL\n\n0,0\n1,1\n"
               "EDITPOLYLINE\n1,6\nW\n0.2\nX\nERASE\nL\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Width for all segments: 0.2"), std::string::npos) << r.out;
}

TEST_F(TiledViewportsRun, ASavedConfigurationIsRestoredAndKeptWithTheDrawing) {
  const std::string drawing = tempPath("tiles.trd");
  const std::string four_listed =
      "  lower left 0.5000,0.0000  upper right 1.0000,0.5000\n"
      "  lower left 0.5000,0.5000  upper right 1.0000,1.0000\n"
      "  lower left 0.0000,0.5000  upper right 0.5000,1.0000\n"
      "  lower left 0.0000,0.0000  upper right 0.5000,0.5000\n";
  auto r = run("VIEWPORTS\n4\nVIEWPORTS\nSave\nFOUR\nVIEWPORTS\nSIngle\nVIEWPORTS\nRestore\nFOUR\n"
               "VIEWPORTS\n?\n\nQUICKSAVE\nQUIT\n",
               drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The views on the screen after the restore are the four saved, and so is the configuration.
  const size_t current = r.out.rfind("Current configuration:");
  ASSERT_NE(current, std::string::npos) << r.out;
  const std::string listing = r.out.substr(current);
  EXPECT_EQ(count(listing, "view "), 4u) << listing;
  EXPECT_TRUE(has(listing, "Configuration FOUR:\n" + four_listed)) << listing;
  EXPECT_TRUE(r.err.empty()) << r.err;

  // The next run finds the configuration in the drawing; a deleted one is gone.
  r = run("TILES\n?\nF*\nTILES\nDelete\nFOUR\nTILES\n?\nF*\nQUIT\nN\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Configuration FOUR:\n" + four_listed)) << r.out;
  EXPECT_EQ(count(r.out, "Configuration FOUR:"), 1u) << r.out;
  EXPECT_TRUE(has(r.out, "No saved configuration matches.")) << r.out;
}

// A drawing saved with four views on the screen opens with the four again, each showing the
// drawing, at the rectangles they had.
TEST_F(TiledViewportsRun, ADrawingOpensWithTheViewsItWasSavedWith) {
  const std::string drawing = tempPath("four.trd");
  auto r = run(std::string(kDiagonal) + "VIEWPORTS\n4\nQUICKSAVE\nQUIT\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run("VIEWPORTS\n?\n\nQUIT\nN\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t current = r.out.rfind("Current configuration:");
  ASSERT_NE(current, std::string::npos) << r.out;
  const std::string listing = r.out.substr(current, r.out.find("End of the listing.", current) - current);
  EXPECT_EQ(count(listing, "view "), 4u) << listing;
  for (const char* rectangle : {"lower left 0.5000,0.0000  upper right 1.0000,0.5000",
                                "lower left 0.5000,0.5000  upper right 1.0000,1.0000",
                                "lower left 0.0000,0.5000  upper right 0.5000,1.0000",
                                "lower left 0.0000,0.0000  upper right 0.5000,0.5000"})
    EXPECT_TRUE(has(listing, rectangle)) << rectangle << "\n" << listing;
  const std::array<int, 4> four = quarters();
  for (int q = 0; q < 4; ++q) EXPECT_GT(four[q], 0) << "quarter " << q;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // Opening it with its views changes nothing: QUIT does not ask to save.
  r = run("QUIT\n", drawing);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "Save the changes")) << r.out;

  // A drawing saved with one view opens with one.
  r = run("TILES\nSIngle\nQUICKSAVE\nTILES\n?\n\nQUIT\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run("TILES\n?\n\nQUIT\nN\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t single = r.out.rfind("Current configuration:");
  ASSERT_NE(single, std::string::npos) << r.out;
  EXPECT_EQ(count(r.out.substr(single, r.out.find("End of the listing.", single) - single), "view "), 1u) << r.out;
}

TEST_F(TiledViewportsRun, ATooSmallSplitIsRefusedAndTheScreenKeepsItsViews) {
  // The right third split in three columns again, and again: the ninth of the screen cannot be
  // split once more.
  auto r = run("VIEWPORTS\n3\nVertical\nVIEWPORTS\n3\nVertical\nVIEWPORTS\n3\nVertical\n"
               "VIEWPORTS\n?\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "The panes would be too small."), 1u) << r.out;
  const std::string listing = r.out.substr(r.out.rfind("Current configuration:"));
  EXPECT_EQ(count(listing, "view "), 5u) << listing;
  EXPECT_TRUE(has(listing, "view 1:\n  lower left 0.8889,0.0000  upper right 1.0000,1.0000\n")) << listing;
}

TEST_F(TiledViewportsRun, UndoTakesBackASplitAndAJoin) {
  // Each listing is a command of its own that the next undo takes back first.
  auto r = run("VIEWPORTS\n4\nVIEWPORTS\nJoin\n\n2\nVIEWPORTS\n?\n\nU\nU\nVIEWPORTS\n?\n\nU\nU\nVIEWPORTS\n?\n\n"
               "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Three views after the join, four after its undo, one after the undo of the split.
  std::vector<size_t> counts;
  for (size_t at = r.out.find("Current configuration:"); at != std::string::npos;
       at = r.out.find("Current configuration:", at + 1))
    counts.push_back(count(r.out.substr(at, r.out.find("End of the listing.", at) - at), "view "));
  EXPECT_EQ(counts, (std::vector<size_t>{3, 4, 1})) << r.out;
  EXPECT_TRUE(has(r.out, "view 1:\n  lower left 0.5000,0.0000  upper right 1.0000,1.0000\n")) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace
}  // namespace tracery
