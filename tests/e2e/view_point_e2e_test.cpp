// VIEWPOINT through the program on the raster driver (200 x 200): the side view of two lines, the
// previous view and the plan view giving them back, the two-angle dialogue, and the world
// coordinate system taken for the command in a user system; VIEW3D orbiting by typed angles, its
// refusal of one angle, and one undo taking the whole command back.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using Image = testing::ScreenImage;
constexpr int kSize = 200;

class ViewPointRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kSize) + "x" + std::to_string(kSize),
                        "TRACERY_SCREEN_PNG=" + png_});
  }
  // The rows and columns holding lit pixels, as a box; false when nothing is lit.
  static bool lit_box(const Image& image, int* x0, int* y0, int* x1, int* y1) {
    *x0 = *y0 = image.width;
    *x1 = *y1 = -1;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.lit(x, y)) {
          *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
        }
    return *x1 >= 0;
  }
  // The L of the two lines from the origin: a lit column on the left and a lit row at the bottom,
  // each most of the screen long, and the middle of the screen dark.
  static ::testing::AssertionResult shows_l(const Image& image) {
    int x0, y0, x1, y1;
    if (!lit_box(image, &x0, &y0, &x1, &y1)) return ::testing::AssertionFailure() << "nothing is lit";
    int column = 0, row = 0;
    for (int y = 0; y < image.height; ++y) column += image.litNear(x0 + 1, y);
    for (int x = 0; x < image.width; ++x) row += image.litNear(x, y1 - 1);
    if (column < kSize * 3 / 4 || row < kSize * 3 / 4)
      return ::testing::AssertionFailure() << "column " << column << " row " << row;
    if (image.lit(kSize / 2, kSize / 2)) return ::testing::AssertionFailure() << "the middle is lit";
    return ::testing::AssertionSuccess();
  }
  std::string png_;
};

const char* const kTwoLines = "LINE\n0,0\n10,0\n\nLINE\n0,0\n0,10\n\n";

TEST_F(ViewPointRun, ASideViewShowsOneLineAcrossTheMiddle) {
  auto r = run(std::string(kTwoLines) + "VIEWPOINT\n1,0,0\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  ASSERT_EQ(image.width, kSize);
  int x0, y0, x1, y1;
  ASSERT_TRUE(lit_box(image, &x0, &y0, &x1, &y1));
  // One horizontal line, nearly the screen's width, at the middle height.
  EXPECT_LE(y1 - y0, 2) << y0 << ".." << y1;
  EXPECT_NEAR((y0 + y1) / 2.0, kSize / 2.0, 3.0);
  EXPECT_GT(x1 - x0, kSize * 3 / 4);
}

TEST_F(ViewPointRun, ThePreviousViewAndThePlanViewGiveTheLinesBack) {
  for (const char* back : {"ZOOM\nP\n", "VIEWPOINT\n0,0,1\n", "VIEWPOINT\n0,0,0\n"}) {
    auto r = run(std::string(kTwoLines) + "VIEWPOINT\n1,0,0\n" + back + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << back << r.out << r.err;
    Image image;
    ASSERT_TRUE(read_png(png_, &image)) << back;
    EXPECT_TRUE(shows_l(image)) << back;
  }
}

TEST_F(ViewPointRun, TheDirectionIsShownAndAnEmptyAnswerKeepsTheView) {
  // The empty answer opens the compass; an empty answer there leaves it without a direction.
  auto r = run(std::string(kTwoLines) + "VIEWPOINT\n1,1,1\nVIEWPOINT\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Current view direction: 0.0000,0.0000,1.0000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Current view direction: 1.0000,1.0000,1.0000"), std::string::npos) << r.out;
  // The picture is the view along 1,1,1: neither the L of the plan nor a single line.
  Image image;
  ASSERT_TRUE(read_png(png_, &image));
  int x0, y0, x1, y1;
  ASSERT_TRUE(lit_box(image, &x0, &y0, &x1, &y1));
  EXPECT_GT(y1 - y0, 10);
  EXPECT_FALSE(shows_l(image));
}

TEST_F(ViewPointRun, TheCompassTakesThreeTypedValuesAndRefusesTwo) {
  auto r = run(std::string(kTwoLines) + "VIEWPOINT\n\n1,2\n\n1,2,3\nVIEWPOINT\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t compass = r.out.find("Pick the view direction on the compass, or type x,y,z:");
  ASSERT_NE(compass, std::string::npos) << r.out;
  const size_t refused = r.out.find("Type three values separated by commas (x,y,z).", compass);
  EXPECT_NE(refused, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Current view direction: 1.0000,2.0000,3.0000", refused), std::string::npos) << r.out;
  // The compass is gone: the picture is the drawing seen along 1,2,3, not the plan's L.
  Image image;
  ASSERT_TRUE(read_png(png_, &image));
  int x0, y0, x1, y1;
  ASSERT_TRUE(lit_box(image, &x0, &y0, &x1, &y1));
  EXPECT_GT(y1 - y0, 10);
  EXPECT_FALSE(shows_l(image));
}

TEST_F(ViewPointRun, TheTwoAngleDialogueProposesTheCurrentAngles) {
  struct Case {
    const char* first;
    const char* answers;
    const char* proposed;
    const char* then;
  };
  const Case cases[] = {
      // Along +Y: 90 degrees in the plane; along -Y 270.
      {"0,1,0", "\n\n", "Angle in the XY plane from the X axis <90>", "Current view direction: 0.0000,1.0000,0.0000"},
      {"0,-1,0", "\n\n", "Angle in the XY plane from the X axis <270>",
       "Current view direction: 0.0000,-1.0000,0.0000"},
      // Two angles typed: 0 in the plane and 90 from it is the plan view.
      {"1,0,0", "0\n90\n", "Angle from the XY plane <0>", "Current view direction: 0.0000,0.0000,1.0000"},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kTwoLines) + "VIEWPOINT\n" + c.first + "\nVIEWPOINT\nA\n" + c.answers +
                 "VIEWPOINT\n\n\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.first << r.out << r.err;
    EXPECT_NE(r.out.find(c.proposed), std::string::npos) << c.first << r.out;
    // The third VIEWPOINT shows the direction the dialogue left.
    const size_t third = r.out.rfind("Current view direction:");
    ASSERT_NE(third, std::string::npos);
    double shown[3], expected[3];
    ASSERT_EQ(std::sscanf(r.out.c_str() + third, "Current view direction: %lf,%lf,%lf", &shown[0], &shown[1], &shown[2]), 3);
    ASSERT_EQ(std::sscanf(c.then, "Current view direction: %lf,%lf,%lf", &expected[0], &expected[1], &expected[2]), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shown[i], expected[i], 1e-4) << c.first << " " << i;
  }
}

TEST_F(ViewPointRun, AnAnswerThatIsNoPointIsAskedAgain) {
  auto r = run(std::string(kTwoLines) + "VIEWPOINT\nsideways\n0,-1,0\nVIEWPOINT\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("A point, Angles or an empty answer is expected."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Current view direction: 0.0000,-1.0000,0.0000"), std::string::npos) << r.out;
}

TEST_F(ViewPointRun, AUserSystemIsCurrentAgainAfterTheCommand) {
  // A user system turned 90 degrees about Z: the direction is read in the world system and
  // the user's system is put back after, also after a cancel.
  auto r = run(std::string(kTwoLines) + "UCS\nZ\n90\nVIEWPOINT\n1,0,0\nVIEWPOINT\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t to_world = r.out.find("The world coordinate system is used while the view direction is chosen.");
  const size_t back = r.out.find("The user coordinate system is current again.");
  const size_t cancelled = r.out.find("The view is unchanged; the user coordinate system is current again.");
  ASSERT_NE(to_world, std::string::npos) << r.out;
  ASSERT_NE(back, std::string::npos) << r.out;
  ASSERT_NE(cancelled, std::string::npos) << r.out;
  EXPECT_LT(to_world, back);
  EXPECT_LT(back, cancelled);
  // The second prompt shows the direction in the world system: 1,0,0 as typed.
  EXPECT_NE(r.out.find("Current view direction: 1.0000,0.0000,0.0000"), std::string::npos) << r.out;
}

TEST_F(ViewPointRun, TheWorldViewSettingIsKeptWithTheDrawing) {
  const std::string drawing = tempPath("worldview");
  const std::string to_world = "The world coordinate system is used while the view direction is chosen.";
  // A new drawing has the setting on; turned off and saved, the reopened drawing has it off and
  // VIEWPOINT in a user system reads the direction there, without the world switch.
  auto saved = run(std::string(kTwoLines) + "SETVARIABLE\nWORLDVIEW\n\nSETVARIABLE\nWORLDVIEW\n0\nSAVE\n" + drawing +
                   "\nQUIT\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_NE(saved.out.find("New value for WORLDVIEW <on>"), std::string::npos) << saved.out;
  auto reopened = run("OPEN\n" + drawing + ".trd\nSETVARIABLE\nWORLDVIEW\n\nUCS\nZ\n90\nVIEWPOINT\n1,0,0\nQUIT\nN\n");
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_NE(reopened.out.find("New value for WORLDVIEW <off>"), std::string::npos) << reopened.out;
  EXPECT_EQ(reopened.out.find(to_world), std::string::npos) << reopened.out;
  // Turned on again and saved: the switch is back after the next open.
  auto on = run("OPEN\n" + drawing + ".trd\nSETVARIABLE\nWORLDVIEW\n1\nSAVE\n\nQUIT\n");
  ASSERT_EQ(on.exit_code, 0) << on.out << on.err;
  auto again = run("OPEN\n" + drawing + ".trd\nUCS\nZ\n90\nVIEWPOINT\n1,0,0\nQUIT\nN\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find(to_world), std::string::npos) << again.out;
}

// VIEW3D: the view direction the next VIEWPOINT shows.
bool shown_direction(const std::string& out, double d[3]) {
  const size_t at = out.rfind("Current view direction:");
  return at != std::string::npos &&
         std::sscanf(out.c_str() + at, "Current view direction: %lf,%lf,%lf", &d[0], &d[1], &d[2]) == 3;
}

TEST_F(ViewPointRun, View3dOrbitsByTypedAnglesAndOneUndoTakesTheWholeCommandBack) {
  auto r = run(std::string(kTwoLines) + "VIEW3D\n\n30,45\n\nVIEWPOINT\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  double d[3];
  ASSERT_TRUE(shown_direction(r.out, d)) << r.out;
  EXPECT_NEAR(std::acos(d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) * 180.0 / 3.141592653589793, 45.0,
              0.02);
  // The lines are shown tilted: no longer the L of the plan.
  Image image;
  ASSERT_TRUE(read_png(png_, &image));
  EXPECT_FALSE(shows_l(image));

  auto undone = run(std::string(kTwoLines) + "VIEW3D\n\n30,45\n0,10\n\nU\nVIEWPOINT\n\n\nQUIT\nN\n");
  ASSERT_EQ(undone.exit_code, 0) << undone.out << undone.err;
  ASSERT_TRUE(shown_direction(undone.out, d)) << undone.out;
  EXPECT_NEAR(d[0], 0.0, 1e-4);
  EXPECT_NEAR(d[1], 0.0, 1e-4);
  EXPECT_NEAR(d[2], 1.0, 1e-4);
  ASSERT_TRUE(read_png(png_, &image));
  EXPECT_TRUE(shows_l(image));
}

TEST_F(ViewPointRun, View3dWithNothingSelectedLeavesNoSampleInTheSavedDrawing) {
  const std::string drawing = tempPath("sampled");
  auto r = run(std::string(kTwoLines) + "VIEW3D\n\n30,45\n\nVIEWPOINT\n\n\nSAVE\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_FALSE(r.out.find("internal error") != std::string::npos) << r.out;
  double d[3];
  ASSERT_TRUE(shown_direction(r.out, d)) << r.out;
  EXPECT_NEAR(std::acos(d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) * 180.0 / 3.141592653589793, 45.0,
              0.02);
  // The sample was only there while the command ran: the two lines and no block.
  auto reopened = run("OPEN\n" + drawing + ".trd\nLIST\nALL\n\nBLOCK\n?\n\nQUIT\nN\n");
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_NE(reopened.out.find("2 found"), std::string::npos) << reopened.out;
  EXPECT_NE(reopened.out.find("0 blocks, 0 anonymous blocks."), std::string::npos) << reopened.out;
}

// VIEW3D PAn: the drawing moves with the displacement from the base point to the second point,
// 3 units to the right here (the L's left line from pixel x0 to x0 + 0.3 of its 10-unit
// height); undone, it is back.
TEST_F(ViewPointRun, View3dPanMovesTheDrawingByTheDisplacement) {
  int x0, y0, x1, y1;
  Image image;
  auto r = run(std::string(kTwoLines) + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(read_png(png_, &image));
  ASSERT_TRUE(lit_box(image, &x0, &y0, &x1, &y1));
  const int left = x0;
  const double per_unit = (y1 - y0) / 10.0;
  r = run(std::string(kTwoLines) + "VIEW3D\n\nPAn\n0,0\n3,0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(read_png(png_, &image));
  ASSERT_TRUE(lit_box(image, &x0, &y0, &x1, &y1));
  EXPECT_NEAR(x0 - left, 3.0 * per_unit, 2.0);
  r = run(std::string(kTwoLines) + "VIEW3D\n\nPAn\n0,0\n3,0\n\nU\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(read_png(png_, &image));
  ASSERT_TRUE(lit_box(image, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, left);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// VIEW3D CLip in the plan view of a line at height 0 and one at height 5 (5 units apart on the
// screen): VIEW3D puts the target under the middle of the view at the drawing's middle height
// (2.5), so a front plane at the target takes away the upper line, a back plane there the lower
// one, and planes 2.5 beyond either line keep both; Off shows both again.
TEST_F(ViewPointRun, View3dClippingPlanesCutAwayWhatLiesBeforeOrBehindThem) {
  const std::string lines = "LINE\n0,0,0\n10,0,0\n\nLINE\n0,5,5\n10,5,5\n\nZOOM\nE\n";
  struct Case {
    const char* clip;
    int lines_seen;  // 2 both, 0 the lower (height 0) only, 5 the upper only
  } cases[] = {
      {"", 2},
      {"CLip\nFront\n0\n", 0},
      {"CLip\nBack\n0\n", 5},
      {"CLip\nFront\n5\nCLip\nBack\n-5\n", 2},
      {"CLip\nFront\n0\nCLip\nOff\n", 2},
  };
  int both[4] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    auto r = run(lines + "VIEW3D\n\n" + c.clip + "\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Image image;
    ASSERT_TRUE(read_png(png_, &image));
    int x0, y0, x1, y1;
    ASSERT_TRUE(lit_box(image, &x0, &y0, &x1, &y1)) << r.out;
    if (c.lines_seen == 2) {
      EXPECT_GT(y1 - y0, 20);
      if (!both[0]) both[0] = y0, both[1] = y1;
      EXPECT_EQ(y0, both[0]);
      EXPECT_EQ(y1, both[1]);
    } else {
      EXPECT_LE(y1 - y0, 2);
      // The lower line lies at the bottom of the pair on the screen (larger rows).
      EXPECT_NEAR(y0, c.lines_seen == 0 ? both[1] : both[0], 2);
    }
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

TEST_F(ViewPointRun, View3dRefusesOneAngleInAScript) {
  auto r = run(std::string(kTwoLines) + "VIEW3D\n\n30\n");
  EXPECT_NE(r.out.find("Type two angles separated by a comma: the axis and the turn."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tracery
