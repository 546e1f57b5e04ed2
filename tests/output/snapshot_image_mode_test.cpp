// Snapshots drawn in image mode, as a dialog's image tile shows them: scaled into the tile's
// rectangle, from a file or a library entry (the library kept read until it is closed), and
// nothing drawn or printed for a name that is not there or a file that is damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "output/snapshot_commands.h"
#include "output/snapshot_file.h"
#include "platform/dialog_tiles.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

const char kDefinitions[] =
    "dialog slides\n"
    "  tile picture image width=50 height=50\n"
    "end\n";

class SnapshotImageMode : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_ = definition_set_new(5, 0, "slides");
    definition_set_push(set_);
    ASSERT_EQ(dialog_load_definition_text(kDefinitions, sizeof kDefinitions - 1, "slides.dlg"), 1);
    dialog_ = dialog_new("slides", nullptr, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    close_snapshot_library();
    if (dialog_) dialog_free(dialog_);
    definition_set_pop();
    definition_set_free(set_);
    DrawingTest::TearDown();
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(tempPath(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Draws the named snapshot as the image menu does (inside x 1.., y 1.., 49 x 48) and gives
  // the tile's lines.
  std::vector<ImageStep> drawn(const std::string& name, int* result) {
    dialog_image_begin(dialog_, "picture");
    dialog_image_fill(0, 0, 50, 50, -2);
    *result = show_snapshot_in_image(name.c_str(), 1, 1, 49, 48, 1);
    dialog_image_end();
    std::vector<ImageStep> lines;
    for (const ImageStep& s : dialog_image_steps(dialog_, "picture"))
      if (s.kind == 'L') lines.push_back(s);
    return lines;
  }
  DefinitionSet* set_ = nullptr;
  TileDialog* dialog_ = nullptr;
};

std::vector<std::uint8_t> one_line(int colour) {
  SnapshotHeader h;
  h.width = 100;
  h.height = 50;
  SnapshotWriter w(h);
  w.colour(colour);
  w.line(10, 10, 90, 40);
  return w.finish();
}

TEST_F(SnapshotImageMode, ASnapshotFileIsScaledIntoTheTileWithNothingPrinted) {
  write("plan.tsn", one_line(3));
  int r = 0;
  const std::vector<ImageStep> lines = drawn(tempPath("plan"), &r);
  EXPECT_EQ(r, 1);
  // 100 x 50 into 49 x 48 from (1, 1): x by 49/100, y by 48/50 (16.16 steps), the end first.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].a, 1 + 44);
  EXPECT_EQ(lines[0].b, 1 + 38);
  EXPECT_EQ(lines[0].c, 1 + 4);
  EXPECT_EQ(lines[0].d, 1 + 9);
  EXPECT_EQ(lines[0].colour, 3);
  EXPECT_TRUE(printed_text().empty()) << printed_text();
}

TEST_F(SnapshotImageMode, LibraryEntriesAreDrawnFromTheLibraryKeptReadUntilItIsClosed) {
  std::vector<std::uint8_t> library;
  ASSERT_EQ(build_snapshot_library({{"WALL", one_line(2)}, {"ROOF", one_line(5)}}, &library), 0);
  write("plans.tsl", library);
  const std::string plans = tempPath("plans");
  int r = 0;
  std::vector<ImageStep> lines = drawn(plans + "(roof)", &r);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].colour, 5);
  // The library stays read: its file gone, its entries still show; closed, they do not.
  ASSERT_EQ(std::remove(tempPath("plans.tsl").c_str()), 0);
  lines = drawn(plans + "(wall)", &r);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].colour, 2);
  close_snapshot_library();
  EXPECT_TRUE(drawn(plans + "(wall)", &r).empty());
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(printed_text().empty()) << printed_text();
}

TEST_F(SnapshotImageMode, MissingNamesAndDamagedFilesDrawNothingAndSayNothing) {
  std::vector<std::uint8_t> library;
  ASSERT_EQ(build_snapshot_library({{"WALL", one_line(2)}}, &library), 0);
  write("plans.tsl", library);
  std::vector<std::uint8_t> cut = one_line(4);
  cut.resize(10);
  write("cut.tsn", cut);
  const char* names[] = {"nothing", "plans(cellar)", "cut", "plans()", "*plans(wall)"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    const std::string name = n[0] == '*' ? "*" + tempPath(n + 1) : tempPath(n);
    int r = 1;
    EXPECT_TRUE(drawn(name, &r).empty());
    EXPECT_EQ(r, 0);
  }
  EXPECT_TRUE(printed_text().empty()) << printed_text();
  // The same library's good entry draws.
  int r = 0;
  EXPECT_EQ(drawn(tempPath("plans") + "(wall)", &r).size(), 1u);
  EXPECT_EQ(r, 1);
}

}  // namespace
}  // namespace tracery
