// The load dialog on a scripted run: the list of a file's valid definitions, picking some or
// every one, switching files, and a dialog closed without a pick.
#include "tables/linetype_load_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "dialogs/dialog_manager.h"
#include "drawing/table_kinds.h"
#include "platform/dialog_tiles.h"
#include "support/drawing_fixture.h"
#include "tables/linetype_file.h"

namespace tracery {
namespace {

using testing::printed_text;

struct Seen {
  std::vector<std::string> items;
  int list_enabled, select_all_enabled, clear_all_enabled;
};
// Global because the observer is a plain function with no fixture to write to. It outlives a test,
// so SetUp empties it.
std::vector<Seen> g_seen;
// Runs on dialog events and stores a snapshot of the tiles. Events of dialogs with another name
// are dropped, so the indexes into g_seen count this dialog's events alone.
void observe(TileDialog* dialog, const TileEvent&) {
  if (std::string(dialog_name(dialog)) != kLinetypeLoadDialogName) return;
  g_seen.push_back({dialog_list_items(dialog, "linetypes"), dialog_tile_enabled(dialog, "linetypes"),
                    dialog_tile_enabled(dialog, "select_all"), dialog_tile_enabled(dialog, "clear_all")});
}

class LinetypeLoadDialogTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    g_seen.clear();
    set_tile_event_observer(observe);
    file_ = tempDir() + "/pick.ltp";
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the dialog reads it. BROKEN has a header but a refused pattern, which leaves ONE, TWO
    // and THREE at list positions 0, 1 and 2.
    std::ofstream(file_) << "*ONE,first\nA,1,-1\n*BROKEN\nA,0,0\n*TWO,second\nA,2,-2\n*THREE,third\nA,3,-3\n";
    // The dialog takes its starting file from this global, so it must be set before
    // load_linetypes_dialog runs.
    copy_text_bounded(g_linetype_file_name, file_.c_str(), kLinetypePathMax);
  }
  void TearDown() override {
    // The observer and any script steps left over are global state that would otherwise reach the
    // next test.
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    DrawingTest::TearDown();
  }
  static void script(const std::string& text) {
    int bad = 0;
    // ASSERT leaves only this helper, not the calling test; the value of bad is printed on
    // failure.
    ASSERT_EQ(dialog_script_from_text(text.c_str(), &bad), 1) << bad;
  }
  // Gives the table index, or a negative value when the name is absent.
  static int indexOf(const char* name) {
    CoreLinetypeRecord record;
    return find_table_record(current_table_id(kTableKindLinetype), name, &record);
  }
  std::string file_;
};

TEST_F(LinetypeLoadDialogTest, PickedDefinitionsAreLoadedSilently) {
  // Positions count the listed definitions, so 2 picks THREE although BROKEN stands between ONE
  // and TWO in the file.
  script("set linetypes 0 2\npress accept\n");
  EXPECT_EQ(load_linetypes_dialog(), 1);
  // The broken definition is not listed; the list and clear-all are enabled, select-all too.
  ASSERT_FALSE(g_seen.empty());
  ASSERT_EQ(g_seen[0].items.size(), 3u);
  EXPECT_EQ(g_seen[0].items[0].rfind("ONE", 0), 0u);
  EXPECT_EQ(g_seen[0].items[2].rfind("THREE", 0), 0u);
  EXPECT_EQ(g_seen[0].list_enabled, 1);
  // The first snapshot shows nothing selected yet; the second, after two of three are picked, has
  // both buttons enabled.
  EXPECT_EQ(g_seen[0].clear_all_enabled, 0);
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].clear_all_enabled, 1);
  EXPECT_EQ(g_seen[1].select_all_enabled, 1);
  EXPECT_GE(indexOf("ONE"), 0);
  EXPECT_LT(indexOf("TWO"), 0);
  EXPECT_GE(indexOf("THREE"), 0);
  // Nothing is printed while the dialog runs, not even the broken definition's error.
  EXPECT_EQ(printed_text(), "");
  EXPECT_EQ(g_linetype_dialog_mode, 0);
  EXPECT_EQ(g_linetype_stream, nullptr);
}

TEST_F(LinetypeLoadDialogTest, SelectAllLoadsEveryDefinitionAndReloadsWithoutAsking) {
  const int count = table_record_count(current_table_id(kTableKindLinetype));
  ASSERT_EQ(load_linetype("TWO", file_.c_str()), count);
  // Drops whatever the direct load printed, so the last check covers the dialog alone.
  printed_text().clear();
  script("press select_all\npress accept\n");
  EXPECT_EQ(load_linetypes_dialog(), 1);
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].select_all_enabled, 0);
  EXPECT_GE(indexOf("ONE"), 0);
  EXPECT_GE(indexOf("TWO"), 0);
  EXPECT_GE(indexOf("THREE"), 0);
  EXPECT_EQ(indexOf("TWO"), count);
  // TWO keeps the index of its first load, so the total is that one record plus ONE and THREE.
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLinetype)), count + 3);
  EXPECT_EQ(printed_text(), "");
}

TEST_F(LinetypeLoadDialogTest, NothingPickedOrCancelledLoadsNothing) {
  const int count = table_record_count(current_table_id(kTableKindLinetype));
  script("press accept\n");
  EXPECT_EQ(load_linetypes_dialog(), 0);
  script("set linetypes 1\npress clear_all\npress accept\n");
  EXPECT_EQ(load_linetypes_dialog(), 0);
  script("set linetypes 1\npress cancel\n");
  EXPECT_EQ(load_linetypes_dialog(), 0);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLinetype)), count);
}

TEST_F(LinetypeLoadDialogTest, AnotherFileCanBeTypedAndAMissingOneKeepsTheList) {
  const std::string other = tempDir() + "/other.ltp";
  std::ofstream(other) << "*FOUR\nA,4,-4\n";
  // The final position 0 refers to the list of the second file, FOUR, not to ONE.
  script("set file " + tempDir() + "/missing.ltp\nset file " + other + "\nset linetypes 0\npress accept\n");
  EXPECT_EQ(load_linetypes_dialog(), 1);
  ASSERT_GE(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[1].items.size(), 3u);  // the missing file changed nothing
  EXPECT_EQ(g_seen[2].items.size(), 1u);
  EXPECT_GE(indexOf("FOUR"), 0);
  EXPECT_LT(indexOf("ONE"), 0);
  EXPECT_STREQ(g_linetype_file_name, other.c_str());
}

TEST_F(LinetypeLoadDialogTest, TheSelectionTextHoldsEveryPosition) {
  const struct {
    int count;
    // The sizes fit the digits and one separator for each number from 0 to count, plus one byte: 9
    // gives 10 * 2 + 1 = 21, and 10 adds three for 24.
    size_t size;
  } cases[] = {{0, 3}, {1, 5}, {9, 21}, {10, 24}, {12, 30}};
  for (const auto& c : cases) EXPECT_EQ(selection_text_size(c.count), c.size) << c.count;
}

}  // namespace
}  // namespace tracery
