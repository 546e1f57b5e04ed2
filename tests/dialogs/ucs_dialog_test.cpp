// The coordinate-system dialog on scripted runs: a rename to another row's name is refused in
// the dialog, whatever its case, and a free name is taken by the named table when OK closes it.
#include "dialogs/ucs_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "dialogs/dialog_manager.h"
#include "drawing/table_kinds.h"
#include "foundation/coordinate_system.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/dialog_tiles.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

std::vector<std::string> g_errors;

void observe(TileDialog* dialog, const TileEvent&) {
  char text[256] = "";
  dialog_get_text(dialog, "error", text, sizeof text);
  g_errors.push_back(text);
}

class UcsDialogTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/settings.dlg").c_str()), 1);
    g_errors.clear();
    set_tile_event_observer(observe);
    // The world current; the named systems A1 and B1.
    for (const char* name : {"A1", "B1"}) {
      const ObjectId* table = current_table_id(kTableKindCoordinateSystem);
      ASSERT_NE(table, nullptr);
      CoreCoordSysRecord record;
      copy_text_bounded(record.name, name, kCoreNameSize - 1);
      record.origin[0] = 5.0;
      ASSERT_EQ(put_table_record(table, table_record_count(table), &record), StatusOk);
    }
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    DrawingTest::TearDown();
  }
  static int run(const std::string& events) {
    int bad = 0;
    EXPECT_EQ(dialog_script_from_text(events.c_str(), &bad), 1) << bad;
    return coordinate_system_dialog();
  }
  static bool named(const char* name) {
    CoreCoordSysRecord record;
    return find_table_record(current_table_id(kTableKindCoordinateSystem), name, &record) >= 0;
  }
};

TEST_F(UcsDialogTest, ARenameToAnotherRowsNameIsRefusedWhateverItsCase) {
  // Rows: *WORLD*, A1, B1. B1 renamed to A1, to a1, then to C1.
  EXPECT_EQ(run("set systems 2\nset name A1\npress rename\nset name a1\npress rename\nset name C1\n"
                "press rename\npress accept\n"),
            1);
  ASSERT_EQ(g_errors.size(), 8u);
  const std::string duplicate = lookup_message(kCoordinateSystemDialogMessageGroup, 1);
  EXPECT_EQ(g_errors[3], duplicate);
  EXPECT_EQ(g_errors[5], duplicate);
  EXPECT_EQ(g_errors[7], "");
  EXPECT_TRUE(named("A1"));
  EXPECT_TRUE(named("C1"));
  EXPECT_FALSE(named("B1"));
  int live = 0;
  const ObjectId* table = current_table_id(kTableKindCoordinateSystem);
  for (int i = 0; i < table_record_count(table); ++i) {
    CoreCoordSysRecord record;
    if (get_table_record(table, i, &record) && !(record.flags & kCoreRecordErased)) ++live;
  }
  EXPECT_EQ(live, 2);
}

TEST_F(UcsDialogTest, ACancelKeepsTheNamesAsTheyWere) {
  EXPECT_EQ(run("set systems 2\nset name C1\npress rename\npress cancel\n"), 0);
  EXPECT_TRUE(named("B1"));
  EXPECT_FALSE(named("C1"));
}

}  // namespace
}  // namespace tracery
