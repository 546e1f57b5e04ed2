// A drawing an add-on module built through the public classes, opened by the program: it shows
// every cell of the array, ERASE by group name takes exactly the group's two lines, and the drawing
// saved after it reads back with the group empty and everything else as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/table_hooks.h"
#include "drawing/header_globals.h"
#include "files/drawing_save.h"
#include "model/objects/current_database.h"
#include "support/add_on_drawing.h"
#include "support/drawing_fixture.h"
#include "support/entity_listing_run.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

// Every entity of the model moved by nothing.
constexpr const char* kStandStill = "MOVE\nW\n-1,-1\n13,10\n\n0,0\n0,0\n";

class FacadeDrawingRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // A new drawing of the program has its dimension style.
    ASSERT_EQ(db_->databaseImpl()->addDefaultDimensionStyle(), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // The program on the drawing with the script; the screen picture and the listing it leaves.
  testing::ProgramResult runOn(const std::string& drawing, const std::string& script, const std::string& tag) {
    png_ = tempPath(tag + ".png");
    listing_ = tempPath(tag + ".txt");
    return testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, script,
                                {"TRACERY_CONFIG_DIR=" + tempDir(),
                                 "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                                     std::to_string(testing::kRasterHeight),
                                 "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<std::string> listing() const { return testing::read_lines(listing_); }
  static std::vector<std::string> without(std::vector<std::string> lines, const std::vector<std::string>& gone) {
    for (const std::string& line : gone) {
      auto at = std::find(lines.begin(), lines.end(), line);
      EXPECT_NE(at, lines.end()) << line;
      if (at != lines.end()) lines.erase(at);
    }
    return lines;
  }
  std::string png_;
  std::string listing_;
};

}  // namespace

TEST_F(FacadeDrawingRun, TheProgramShowsTheArrayAndErasesExactlyTheGroupsLinesByItsName) {
  testing::AddOnDrawing d;
  ASSERT_NO_FATAL_FAILURE(testing::build_add_on_drawing(db_, &d));
  const std::string built = tempPath("built.trd");
  ASSERT_EQ(save_current_drawing_to(built.c_str(), 0), StatusOk);

  // Opened and moved by nothing (the program lists the entities after a change): the listing
  // holds the group's two lines; every array cell is drawn.
  auto r = runOn(built, std::string(kStandStill) + "QUIT\nN\n", "opened");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
  const std::vector<std::string> opened = listing();
  const std::vector<std::string> group_lines = {"1 9,1,0 11,1,0", "1 9,2,0 11,2,0"};
  for (const std::string& line : group_lines)
    EXPECT_NE(std::find(opened.begin(), opened.end(), line), opened.end()) << line << "\n" << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  for (int row = 0; row < testing::kAddOnRows; ++row)
    for (int column = 0; column < testing::kAddOnColumns; ++column) {
      const double x = testing::kAddOnArrayX + column * testing::kAddOnSpacing;
      const double y = testing::kAddOnArrayY + row * testing::kAddOnSpacing;
      EXPECT_TRUE(testing::segment_shown(image, x + 0.1, y, x + 0.9, y)) << "cell " << row << "," << column;
    }
  // No cell beyond the last column.
  const double beyond = testing::kAddOnArrayX + testing::kAddOnColumns * testing::kAddOnSpacing;
  for (int row = 0; row < testing::kAddOnRows; ++row) {
    const double y = testing::kAddOnArrayY + row * testing::kAddOnSpacing;
    EXPECT_TRUE(testing::segment_absent(image, beyond + 0.1, y, beyond + 0.9, y)) << "row " << row;
  }

  // ERASE by the group's name takes its two lines and nothing else.
  r = runOn(built, "ERASE\nG\n" + std::string(testing::kAddOnGroupName) + "\n\nSAVE\nQUIT\n", "erased");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 found"), std::string::npos) << r.out;
  const std::vector<std::string> erased = listing();
  EXPECT_EQ(erased, without(opened, group_lines)) << r.out;

  // Reopened: the same entities, the group with no member, the rest of the module's objects read
  // as they were written.
  r = runOn(built, std::string(kStandStill) + "QUIT\nN\n", "reopened");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(listing(), erased);

  auto* saved = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
  ASSERT_EQ(saved->readDrawingFile(built.c_str(), 0, "rb"), StatusOk);
  DatabaseFacade* was_current = g_current_database;
  g_current_database = saved;
  auto* group = static_cast<GroupFacade*>(testing::open_by_handle(saved, d.group, 0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->count(), 0);
  EXPECT_STREQ(group->description(), "front doors");
  group->close();
  auto* array = static_cast<BlockArrayReferenceFacade*>(testing::open_by_handle(saved, d.array, 0));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->primaryCount(), testing::kAddOnColumns);
  EXPECT_EQ(array->secondaryCount(), testing::kAddOnRows);
  array->close();
  auto* viewport = static_cast<ViewportFacade*>(testing::open_by_handle(saved, d.viewport, 0));
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->width(), 8.0);
  viewport->close();
  auto* plans = static_cast<DictionaryFacade*>(testing::open_by_handle(saved, d.dictionary, 0));
  ASSERT_NE(plans, nullptr);
  ObjectId entry;
  EXPECT_EQ(plans->getIdAt(testing::kAddOnEntryName, &entry), StatusOk);
  plans->close();
  g_current_database = was_current;
  delete_runtime_object(saved);
}

}  // namespace tracery
