/*
 * Checks the coordinate system details by running the dialog on a script and reading back the
 * texts its tiles held. The observer copies the tiles into g_shown while the dialog is open, and
 * the test compares that map after the call has returned.
 */
#include "dialogs/properties_dialog.h"

#include <map>
#include <string>

#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "platform/dialog_tiles.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::map<std::string, std::string> g_shown;
void observe(TileDialog* dialog, const TileEvent&) {
  // Number keys are row then column: row 0 is the origin, 1 the x axis and 3 the z axis, so "32"
  // is the z axis's third component.
  for (const char* key : {"title", "label0", "label3", "00", "01", "02", "10", "11", "30", "31", "32"}) {
    char text[80] = "";
    dialog_get_text(dialog, key, text, sizeof text);
    g_shown[key] = text;
  }
}

std::string g_printed;
void capture(const char* text) { g_printed += text; }

class PropertiesDialogTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    // Saved before the ASSERT below: TearDown runs even when SetUp stops there, and needs the
    // earlier sink to put back.
    previous_ = set_output_sink(capture);
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    set_tile_event_observer(observe);
    g_shown.clear();
  }
  void TearDown() override {
    set_output_sink(previous_);
    TraceryTest::TearDown();
  }
  OutputSink previous_ = nullptr;
};

TEST_F(PropertiesDialogTest, CoordinateSystemDetailsShowTheOriginAndTheThreeAxes) {
  CoordinateSystemRecord record{};
  record.origin = {1, 2, 3};
  record.x_axis = {0, 2, 0};  // not of unit length: the z axis is normalised
  // The cross product (0, 2, 0) x (-1, 0, 0) is (0, 0, 2), shown as (0, 0, 1); the x axis keeps
  // its length, hence 2 in tile "11".
  record.y_axis = {-1, 0, 0};
  ASSERT_TRUE(dialog_script_from_text("press accept\n", nullptr));
  EXPECT_EQ(coordsys_details_dialog(&record, "TURNED"), kDialogAccepted);
  EXPECT_EQ(g_shown["title"], "TURNED");
  EXPECT_EQ(g_shown["label0"], "Origin");
  EXPECT_EQ(g_shown["label3"], "Z axis");
  EXPECT_EQ(g_shown["00"], "     1.000000");
  EXPECT_EQ(g_shown["02"], "     3.000000");
  EXPECT_EQ(g_shown["11"], "     2.000000");
  EXPECT_EQ(g_shown["30"], "     0.000000");
  EXPECT_EQ(g_shown["32"], "     1.000000");
  EXPECT_EQ(coordsys_details_dialog(nullptr, "NONE"), kDialogCancelled);
}

}  // namespace
}  // namespace tracery
