#include "commands/create/hatch_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

class HatchCommandTest : public DrawingTest {
 protected:
  void TearDown() override {
    free_hatch_pattern_table();
    g_current_viewport = saved_viewport_;
    DrawingTest::TearDown();
  }
  // A sheet viewport showing 20 drawing units over 100 pixels, whose 100 pixels are 5 units of
  // the sheet: a factor of 4.
  void use_sheet_viewport() {
    saved_viewport_ = g_current_viewport;
    g_tiled_mode = 0;
    view_.view_height = 20.0;
    view_.window_height = 100;
    g_sheet_viewport.view_height = 50.0;
    g_sheet_viewport.window_height = 1000;
    g_current_viewport = &view_;
  }
  ViewportRecord view_;
  ViewportRecord* saved_viewport_ = g_current_viewport;
};

TEST_F(HatchCommandTest, ASpacingRelativeToTheSheetIsScaledOnceAndNeverAgain) {
  use_sheet_viewport();
  ASSERT_NEAR(hatch_sheet_factor(), 4.0, 1e-12);
  g_hatch_spacing = 3.0;  // the factor of the sheet does not multiply the current spacing
  answers({"U", "0", "2X_P", "N"});
  ASSERT_EQ(ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied), 1) << printed_text();
  EXPECT_NEAR(g_hatch_spacing, 8.0, 1e-12);
  EXPECT_EQ(get_hatch_scale_kind(), 0);
  ASSERT_NE(g_hatch_pattern_table, nullptr);
  EXPECT_NEAR(std::hypot(g_hatch_pattern_table->families[0].offset_x, g_hatch_pattern_table->families[0].offset_y),
              8.0, 1e-12);
  // A run with the current settings (a rebuild, a repeat) keeps the spacing as it is.
  ASSERT_EQ(ask_hatch_pattern(0), 1);
  EXPECT_NEAR(g_hatch_spacing, 8.0, 1e-12);
  // A relative factor multiplies the current spacing, without the sheet.
  answers({"U", "0", "0.5X", "N"});
  ASSERT_EQ(ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied), 1) << printed_text();
  EXPECT_NEAR(g_hatch_spacing, 4.0, 1e-12);
}

TEST_F(HatchCommandTest, APatternThatIsNotFoundOrHasABadStyleEmptiesTheCurrentName) {
  answers({"lines", "2", "0"});
  ASSERT_EQ(ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied), 1) << printed_text();
  EXPECT_STREQ(g_hatch_pattern_name, "lines");
  EXPECT_NEAR(g_hatch_scale, 2.0, 1e-12);
  answers({"nosuchpattern"});
  printed_text().clear();
  EXPECT_EQ(ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied), 0);
  EXPECT_NE(printed_text().find("No pattern of that name"), std::string::npos) << printed_text();
  EXPECT_STREQ(g_hatch_pattern_name, "");
  // A name naming a path is never looked for as a file.
  answers({"../lines"});
  EXPECT_EQ(ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied), 0);
  EXPECT_EQ(g_hatch_pattern_table, nullptr);
}

}  // namespace
}  // namespace tracery
