// A drawing that holds a three-vertex multi-line of the DEFAULT style, opened by the program:
// drawn on the screen as two parallel elements one unit apart with the style's end cap, moved,
// saved, reopened, listed and exported with its vertices moved and its scale and style kept.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "entities/multi_line_entity.h"
#include "files/drawing_save.h"
#include "model/database/multi_line_style.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "support/drawing_fixture.h"
#include "support/interchange_pairs.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

using testing::default_view_pixel;
using testing::run_program;
using testing::segment_absent;
using testing::segment_shown;

class MultiLineRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // The DEFAULT style of the new drawing, given a straight cap at the end.
    ObjectId style;
    database_impl_of(db_)->headerVariables()->currentMultiLineStyleId(&style);
    ASSERT_FALSE(style.isNull());
    DbObjectFacade* opened = nullptr;
    ASSERT_EQ(open_object(&opened, style, 1, 0), StatusOk);
    multi_line_style_impl_of(opened)->setEndLineCap(1);
    ASSERT_EQ(opened->close(), StatusOk);
    auto* line = static_cast<MultiLineFacade*>(create_multi_line_facade());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->setStyle(style), StatusOk);
    line->setNormal(Vector3d(0, 0, 1));
    for (const Point3d& p : {Point3d(1, 2, 0), Point3d(4, 2, 0), Point3d(4, 6, 0)})
      ASSERT_EQ(line->appendVertex(p), StatusOk);
    g_current_entity = EntityRecord{};
    ASSERT_EQ(line->multiLineImpl()->loadCommonFromCore(), StatusOk);
    ASSERT_EQ(append_object_to_space(line, 0), 0);
    close_cached_style();
    drawing_ = tempPath("walls.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  testing::ProgramResult run(const std::string& drawing, const std::string& script) {
    listing_ = tempPath("entities.txt");
    png_ = tempPath("screen.png");
    return run_program({TRACERY_PROGRAM, "--raster", drawing}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                            std::to_string(testing::kRasterHeight),
                        "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  static std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string drawing_, listing_, png_;
};

TEST_F(MultiLineRun, TheMultiLineIsDrawnMovedSavedReopenedListedAndExported) {
  auto shown = run(drawing_, "REDRAW\nQUIT\n");
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  EXPECT_EQ(shown.out.find("internal error"), std::string::npos) << shown.out << shown.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // Two elements half a unit either side of the path, mitred at the corner, and the end cap.
  EXPECT_TRUE(segment_shown(image, 1, 2.5, 3.5, 2.5));
  EXPECT_TRUE(segment_shown(image, 1, 1.5, 4.5, 1.5));
  EXPECT_TRUE(segment_shown(image, 3.5, 2.5, 3.5, 6));
  EXPECT_TRUE(segment_shown(image, 4.5, 1.5, 4.5, 6));
  EXPECT_TRUE(segment_shown(image, 3.5, 6, 4.5, 6));
  // No cap at the start, nothing on the path itself.
  EXPECT_TRUE(segment_absent(image, 1, 1.5, 1, 2.5));
  EXPECT_TRUE(segment_absent(image, 1.5, 2, 3.5, 2));

  const std::string moved = tempPath("moved");
  auto r = run(drawing_, "MOVE\nALL\n\n0,0\n5,0\nSAVEAS\n" + moved + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(bytes(listing_), "26 multiline DEFAULT 1 1 0 6,2,0 9,2,0 9,6,0\n") << r.out;

  const std::string exported = tempPath("walls.ixf");
  auto again = run(moved + ".trd", "LIST\nALL\n\nEXPORT\n" + exported + "\n\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("internal error"), std::string::npos) << again.out << again.err;
  EXPECT_EQ(bytes(listing_), "26 multiline DEFAULT 1 1 0 6,2,0 9,2,0 9,6,0\n") << again.out;
  EXPECT_NE(again.out.find("Multi-line, justification zero, scale 1, style DEFAULT"), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("Vertex 2: X=9.0000  Y=6.0000"), std::string::npos) << again.out;

  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  bool inside = false, found = false;
  std::vector<std::string> style_names;
  std::vector<double> xs;
  double scale = 0.0;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") inside = true;
    if (!inside) continue;
    if (g.code == 0 && g.text == "ENDSEC") break;
    if (g.code == 100 && g.text == kMultiLineSubclassMarker) found = true;
    if (!found) continue;
    if (g.code == 2) style_names.push_back(g.text);
    if (g.code == 40) scale = std::stod(g.text);
    if (g.code == 11) xs.push_back(std::stod(g.text));
  }
  ASSERT_TRUE(found) << bytes(exported);
  EXPECT_EQ(style_names, (std::vector<std::string>{"DEFAULT"}));
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(xs, (std::vector<double>{6, 9, 9}));
}

// MOVE's undo puts the multi-line back where it was, every vertex with it.
TEST_F(MultiLineRun, AMoveIsUndone) {
  auto r = run(drawing_, "MOVE\nALL\n\n0,0\n2,3\nU\nMOVE\nALL\n\n0,0\n0,1\nSAVEAS\n" + tempPath("undone") + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(bytes(listing_), "26 multiline DEFAULT 1 1 0 1,3,0 4,3,0 4,7,0\n") << r.out;
}

// COPY makes a second multi-line of the same style, moved; ROTATE turns one about a point.
TEST_F(MultiLineRun, ACopyAndARotationKeepTheStyleAndScale) {
  auto r = run(drawing_, "COPY\nALL\n\n0,0\n6,0\nROTATE\nL\n\n7,2\n90\nSAVEAS\n" + tempPath("copied") + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(bytes(listing_),
            "26 multiline DEFAULT 1 1 0 1,2,0 4,2,0 4,6,0\n26 multiline DEFAULT 1 1 0 7,2,0 7,5,0 3,5,0\n")
      << r.out;
}

// EXPLODE turns the multi-line into the lines of its elements and its end cap, which become the
// previous selection.
TEST_F(MultiLineRun, ExplodeLeavesTheLinesOfTheElementsAndTheCap) {
  auto r = run(drawing_, "EXPLODE\nL\nSAVEAS\n" + tempPath("exploded") + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(bytes(listing_),
            "1 3.5,6,0 4.5,6,0\n"
            "1 1,2.5,0 3.5,2.5,0\n1 3.5,2.5,0 3.5,6,0\n"
            "1 1,1.5,0 4.5,1.5,0\n1 4.5,1.5,0 4.5,6,0\n")
      << r.out;
  auto erased = run(drawing_, "EXPLODE\nL\nERASE\nP\n\nSAVEAS\n" + tempPath("erased") + "\nQUIT\n");
  ASSERT_EQ(erased.exit_code, 0) << erased.out << erased.err;
  EXPECT_EQ(bytes(listing_), "") << erased.out;
}

// A filled style fills the band between its outer elements on the screen.
TEST_F(MultiLineRun, AFilledStyleFillsTheBand) {
  ObjectId style;
  database_impl_of(db_)->headerVariables()->currentMultiLineStyleId(&style);
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(open_object(&opened, style, 1, 0), StatusOk);
  multi_line_style_impl_of(opened)->setFilled(1);
  multi_line_style_impl_of(opened)->setFillColour(3);
  ASSERT_EQ(opened->close(), StatusOk);
  const std::string filled = tempPath("filled.trd");
  ASSERT_EQ(save_current_drawing_to(filled.c_str(), 0), StatusOk);
  auto r = run(filled, "QUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // The path itself lies inside the fill; outside the band stays dark.
  EXPECT_TRUE(segment_shown(image, 1.5, 2, 3.5, 2));
  EXPECT_TRUE(segment_shown(image, 4, 2.5, 4, 5.5));
  EXPECT_TRUE(segment_absent(image, 1.5, 3.5, 3, 3.5));
}

// The fill is kept when the screen is drawn again from the display files.
TEST_F(MultiLineRun, AFilledStyleKeepsItsFillThroughARedraw) {
  ObjectId style;
  database_impl_of(db_)->headerVariables()->currentMultiLineStyleId(&style);
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(open_object(&opened, style, 1, 0), StatusOk);
  multi_line_style_impl_of(opened)->setFilled(1);
  multi_line_style_impl_of(opened)->setFillColour(3);
  ASSERT_EQ(opened->close(), StatusOk);
  const std::string filled = tempPath("filled-redrawn.trd");
  ASSERT_EQ(save_current_drawing_to(filled.c_str(), 0), StatusOk);
  auto r = run(filled, "REDRAW\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  // The path itself lies inside the fill; outside the band stays dark.
  EXPECT_TRUE(segment_shown(image, 1.5, 2, 3.5, 2));
  EXPECT_TRUE(segment_shown(image, 4, 2.5, 4, 5.5));
  EXPECT_TRUE(segment_absent(image, 1.5, 3.5, 3, 3.5));
}

}  // namespace
}  // namespace tracery
