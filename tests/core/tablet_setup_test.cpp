#include "core/tablet_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bridge/database_bridge.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"

namespace tracery {
namespace {

// ---- The solvers -------------------------------------------------------------------------------

void apply(const double m[9], double x, double y, double out[2]) {
  const double w = m[6] * x + m[7] * y + m[8];
  out[0] = (m[0] * x + m[1] * y + m[2]) / w;
  out[1] = (m[3] * x + m[4] * y + m[5]) / w;
}

struct PairSet {
  double tablet[8][2];
  double drawing[8][2];
  int count;
  TabletPairs pairs() const { return {tablet, drawing, count}; }
};

// The pairs made by mapping the tablet points through m.
PairSet pairs_through(const double m[9], std::initializer_list<std::pair<double, double>> points) {
  PairSet s{};
  for (const auto& [x, y] : points) {
    s.tablet[s.count][0] = x;
    s.tablet[s.count][1] = y;
    apply(m, x, y, s.drawing[s.count]);
    ++s.count;
  }
  return s;
}

void expect_maps(const double m[9], const double expected[9], double x, double y, double tolerance, const char* what) {
  double got[2], want[2];
  const double p[2] = {x, y};
  ASSERT_EQ(map_tablet_point(m, p, got), 0) << what;
  apply(expected, x, y, want);
  EXPECT_NEAR(got[0], want[0], tolerance) << what << " at " << x << "," << y;
  EXPECT_NEAR(got[1], want[1], tolerance) << what << " at " << x << "," << y;
}

const double kSimilarity[9] = {2 * 0.8660254037844387, 2 * 0.5, 5, -2 * 0.5, 2 * 0.8660254037844387, -3, 0, 0, 1};
const double kAffine[9] = {2, 0.5, 1, 0.3, 1.5, -2, 0, 0, 1};
const double kProjective[9] = {1.2, 0.1, 3, -0.2, 0.9, 1, 0.001, 0.002, 1};

TEST(TabletSolversTest, EachSolverIsExactWithItsNumberOfPairsAndFitsMoreByLeastSquares) {
  double m[9];
  // Two pairs: the similarity is exact, and so right everywhere; the others have too few.
  PairSet two = pairs_through(kSimilarity, {{0, 0}, {10, 0}});
  ASSERT_EQ(fit_similarity(two.pairs(), m), kFitExact);
  expect_maps(m, kSimilarity, 3, 4, 1e-9, "similarity from two pairs");
  EXPECT_EQ(m[6], 0.0);
  EXPECT_EQ(m[8], 1.0);
  EXPECT_EQ(fit_affine(two.pairs(), m), kFitTooFewPoints);
  EXPECT_EQ(fit_projective(two.pairs(), m, 0), kFitTooFewPoints);

  // Three pairs of a shear: the affine fit is exact, the similarity only a least-squares fit.
  PairSet three = pairs_through(kAffine, {{0, 0}, {10, 0}, {0, 10}});
  ASSERT_EQ(fit_affine(three.pairs(), m), kFitExact);
  expect_maps(m, kAffine, 7, -3, 1e-9, "affine from three pairs");
  ASSERT_EQ(fit_similarity(three.pairs(), m), kFitLeastSquares);
  EXPECT_GT(fit_error(three.pairs(), m), 1.0) << "a similarity cannot shear";
  EXPECT_EQ(fit_projective(three.pairs(), m, 0), kFitTooFewPoints);

  // Four pairs in general position: the projective fit is exact, right at a fifth point too.
  PairSet four = pairs_through(kProjective, {{0, 0}, {100, 0}, {100, 80}, {0, 90}});
  ASSERT_EQ(fit_projective(four.pairs(), m, 0), kFitExact);
  EXPECT_NEAR(m[8], 1.0, 0.0);
  expect_maps(m, kProjective, 50, 40, 1e-6, "projective from four pairs");
  EXPECT_LT(fit_error(four.pairs(), m), 1e-12);
  ASSERT_EQ(fit_affine(four.pairs(), m), kFitLeastSquares);
  EXPECT_GT(fit_error(four.pairs(), m), 1e-3);

  // Six pairs of the projective mapping: a least-squares fit that is as good as exact.
  PairSet six = pairs_through(kProjective, {{0, 0}, {100, 0}, {100, 80}, {0, 90}, {40, 20}, {70, 60}});
  ASSERT_EQ(fit_projective(six.pairs(), m, 0), kFitLeastSquares);
  expect_maps(m, kProjective, 20, 70, 1e-3, "projective from six pairs");
}

TEST(TabletSolversTest, SingularPairsGiveNoExactFit) {
  double m[9];
  // The same tablet point twice: the similarity's system is singular.
  PairSet same{};
  same.count = 2;
  same.tablet[0][0] = same.tablet[1][0] = 5;
  same.tablet[0][1] = same.tablet[1][1] = 5;
  same.drawing[1][0] = 1;
  EXPECT_EQ(fit_similarity(same.pairs(), m), kFitNoSolution);
  // Three collinear tablet points: the affine system is singular.
  PairSet line = pairs_through(kAffine, {{0, 0}, {10, 10}, {20, 20}});
  EXPECT_EQ(fit_affine(line.pairs(), m), kFitNoSolution);
  // Four pairs, three of the tablet points on a line: the one subset of four is singular, so
  // the projective fit is no exact one; what it gives is no worse than the affine fit.
  PairSet collinear = pairs_through(kAffine, {{0, 0}, {50, 0}, {100, 0}, {30, 60}});
  collinear.drawing[1][1] += 2.0;  // off the affine image, so that no fit is exact
  const int outcome = fit_projective(collinear.pairs(), m, 0);
  EXPECT_NE(outcome, kFitExact);
  EXPECT_EQ(outcome, kFitLeastSquares);
  double affine[9];
  ASSERT_EQ(fit_affine(collinear.pairs(), affine), kFitLeastSquares);
  EXPECT_LE(fit_error(collinear.pairs(), m), fit_error(collinear.pairs(), affine) + 1e-9);
}

TEST(TabletSolversTest, TheGradientIsTheDerivativeOfTheErrorAndInfinityIsRefused) {
  PairSet s = pairs_through(kProjective, {{0, 0}, {100, 0}, {100, 80}, {0, 90}, {40, 20}});
  const double m[9] = {1.1, 0.2, 2, -0.1, 1.0, 0.5, 0.002, 0.001, 1};
  double g[8];
  fit_error_gradient(s.pairs(), m, g);
  for (int k = 0; k < 8; ++k) {
    double up[9], down[9];
    for (int i = 0; i < 9; ++i) up[i] = down[i] = m[i];
    const double h = k >= 6 ? 1e-7 : 1e-5;
    up[k] += h;
    down[k] -= h;
    const double numeric = (fit_error(s.pairs(), up) - fit_error(s.pairs(), down)) / (2 * h);
    EXPECT_NEAR(g[k], numeric, 1e-4 * std::fmax(1.0, std::fabs(numeric))) << "m" << k;
  }
  const double at_infinity[9] = {1, 0, 0, 0, 1, 0, 1, 0, -10};
  const double p[2] = {10, 5};
  double out[2] = {7, 7};
  EXPECT_EQ(map_tablet_point(at_infinity, p, out), -1);
  EXPECT_EQ(out[0], 7.0);
  const double q[2] = {20, 5};
  EXPECT_EQ(map_tablet_point(at_infinity, q, out), 0);
  EXPECT_DOUBLE_EQ(out[0], 2.0);
}

// ---- The command --------------------------------------------------------------------------------

class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = 240;
    *height = 120;
  }
};
int no_keys() { return -1; }

class TabletCommandTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    set_answer_source(read_input_line);
    set_key_source(no_keys);
    testing::g_scripted_events.clear();
    set_event_pump(testing::pump_one_scripted_event);
    start_session_display();
    g_tablet_buttons = 4;
  }
  void TearDown() override {
    g_tablet_buttons = 0;
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  static std::string said() { return testing::printed_text(); }
  static bool said(int group, int id) { return said().find(lookup_message(group, id)) != std::string::npos; }
  // A tablet pick and the drawing point typed for it.
  static void pair(int tx, int ty, const char* drawing) {
    testing::post_tablet_pick(tx, ty);
    testing::post_keys(drawing);
    testing::post_keys("\n");
  }
  RecordingScreen driver_;
};

TEST_F(TabletCommandTest, WithoutATabletTheCommandSaysSoAndChangesNothing) {
  g_tablet_buttons = 0;
  EXPECT_EQ(digitizer_setup_command(kTabletCommandNumber, nullptr), kCommandDone);
  EXPECT_TRUE(said(kTabletGroup, 1)) << said();
  EXPECT_EQ(g_digitizer_mode, 0);
  double m[9];
  EXPECT_EQ(set_tablet_calibration(0, m, nullptr), 68);
}

// Two pairs: the similarity is taken without a report and the tablet is switched on; points of
// the tablet then map to the drawing.
TEST_F(TabletCommandTest, TwoPairsCalibrateBySimilarityWithoutAReport) {
  double m[9];
  EXPECT_EQ(set_tablet_calibration(0, m, nullptr), 69) << "not calibrated yet";
  testing::post_keys("CAL\n");
  pair(100, 100, "0,0");
  pair(300, 100, "10,0");
  testing::post_keys("\n");
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  EXPECT_FALSE(said(kCalibrationGroup, 17)) << said();
  ASSERT_EQ(set_tablet_calibration(0, m, nullptr), 0) << said();
  EXPECT_EQ(g_digitizer_mode, 1);
  EXPECT_EQ(g_digitizer_calibration.flags & (kCalibrationDone | kCalibrationProjective), kCalibrationDone);
  EXPECT_EQ(g_digitizer_calibration.marker, kCalibrationMarker);
  EXPECT_EQ(g_digitizer_calibration.scale, 1.0);
  Point3 p{};
  ASSERT_EQ(digitizer_to_drawing(200, 200, &p), 0);
  EXPECT_NEAR(p.x, 5.0, 1e-9);
  EXPECT_NEAR(p.y, 5.0, 1e-9);
}

// Three pairs: the report compares the fits and the chosen one is stored.
TEST_F(TabletCommandTest, ThreePairsShowTheReportAndStoreTheChosenFit) {
  testing::post_keys("CAL\n");
  pair(0, 0, "1,-2");
  pair(10, 0, "21,1");
  pair(0, 10, "6,13");
  testing::post_keys("\n");
  testing::post_keys("\n");  // an empty answer shows the report again
  testing::post_keys("Affine\n");
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  const std::string text = said();
  char header[128];
  std::snprintf(header, sizeof header, lookup_message(kCalibrationGroup, 17), 3);
  const size_t first = text.find(header);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(header, first + 1), std::string::npos) << "shown again: " << text;
  EXPECT_NE(text.find(lookup_message(kCalibrationGroup, 12)), std::string::npos) << text;
  EXPECT_NE(text.find(lookup_message(kCalibrationGroup, 13)), std::string::npos) << text;
  double m[9];
  ASSERT_EQ(set_tablet_calibration(0, m, nullptr), 0) << text;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], kAffine[i], 1e-9) << "m" << i;
}

// A calibration belongs to the space it was made in: ON in the other space says so and leaves
// the tablet off; OFF switches it off.
TEST_F(TabletCommandTest, TheCalibrationBelongsToItsSpace) {
  testing::post_keys("CAL\n");
  pair(0, 0, "0,0");
  pair(10, 0, "10,0");
  testing::post_keys("\n");
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  ASSERT_EQ(g_digitizer_calibration.flags & (kCalibrationDone | kCalibrationSheetSpace), kCalibrationDone) << said();
  testing::post_keys("OFF\n");
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  EXPECT_EQ(g_digitizer_mode, 0);
  const BridgeProgramHooks kept = g_bridge_program_hooks;
  g_bridge_program_hooks.in_sheet_space = [] { return 1; };
  testing::post_keys("ON\n");
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  g_bridge_program_hooks = kept;
  char refused[256];
  std::snprintf(refused, sizeof refused, lookup_message(kTabletGroup, 4), lookup_message(kTabletGroup, 5));
  EXPECT_NE(said().find(refused), std::string::npos) << said();
  EXPECT_EQ(g_digitizer_mode, 0);
  testing::post_keys("ON\n");
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  EXPECT_EQ(g_digitizer_mode, 1) << "back in model space";
}

TEST_F(TabletCommandTest, ACancelledCalibrationChangesNothing) {
  testing::post_keys("CAL\n");
  pair(100, 100, "0,0");
  testing::post_tablet_pick(300, 100);
  testing::post_cancel();
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  EXPECT_EQ(g_digitizer_calibration.flags, 0);
  EXPECT_EQ(g_digitizer_mode, 0);
  EXPECT_EQ(g_orthogonal_mode, 0);
}

// A menu area whose sides make 80 degrees is refused; square corners give the area's record.
TEST_F(TabletCommandTest, MenuAreaCornersMustMakeARightAngle) {
  testing::post_keys("CFG\n1\n");
  const int ux = static_cast<int>(std::lround(500 * std::cos(80 * M_PI / 180)));
  const int uy = static_cast<int>(std::lround(500 * std::sin(80 * M_PI / 180)));
  testing::post_tablet_pick(ux + 100, uy + 50);
  testing::post_tablet_pick(100, 50);
  testing::post_tablet_pick(1100, 50);
  testing::post_tablet_pick(100, 550);
  testing::post_tablet_pick(100, 50);
  testing::post_tablet_pick(1100, 50);
  testing::post_keys("10\n5\nN\nN\n");
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  EXPECT_TRUE(said(kTabletGroup, 12)) << said();
  ASSERT_EQ(g_digitizer_area_count, 1) << said();
  const DigitizerArea& a = g_digitizer_areas[0];
  EXPECT_EQ(a.origin_x, 100);
  EXPECT_EQ(a.origin_y, 50);
  EXPECT_EQ(a.width, 1000);
  EXPECT_EQ(a.height, 500);
  EXPECT_EQ(a.min_x, 100);
  EXPECT_EQ(a.max_y, 550);
  EXPECT_EQ(a.cell_width, 100);
  EXPECT_EQ(a.cell_height, 100);
  EXPECT_DOUBLE_EQ(a.cos_rotation, 1.0);
  int item = -1;
  EXPECT_EQ(digitizer_menu_item(350, 180, &item), 1);
  EXPECT_EQ(item, 12) << "row 1, column 2";
}

TEST_F(TabletCommandTest, ACancelledAreaConfigurationChangesNothing) {
  testing::post_keys("CFG\n2\n");
  testing::post_tablet_pick(100, 550);
  testing::post_tablet_pick(100, 50);
  testing::post_tablet_pick(1100, 50);
  testing::post_keys("10\n5\n");
  testing::post_tablet_pick(100, 550);
  testing::post_cancel();
  digitizer_setup_command(kTabletCommandNumber, nullptr);
  EXPECT_EQ(g_digitizer_area_count, 0);
  EXPECT_EQ(g_digitizer_areas[0].width, 0);
}

}  // namespace
}  // namespace tracery
