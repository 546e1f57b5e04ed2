// A drawing whose sheet space holds entities, read from its file with model space active:
// selection and object snap in model space find the model-space entities through the spatial
// index, and never the sheet's.
#include <gtest/gtest.h>

#include <string>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "files/drawing_save.h"
#include "model/objects/current_database.h"
#include "support/drawing_fixture.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class SheetEntitiesRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // The sheet's lines come first in the file, model space's after them.
    const struct {
      int sheet;
      Point3 from, to;
    } lines[] = {
        {1, {1.0, 1.0, 0.0}, {4.0, 1.0, 0.0}},
        {1, {1.0, 2.0, 0.0}, {4.0, 2.0, 0.0}},
        {0, {1.0, 1.5, 0.0}, {4.0, 1.5, 0.0}},
        {0, {6.0, 4.0, 0.0}, {8.0, 6.0, 0.0}},
    };
    for (const auto& l : lines) {
      begin_entity(kCoreLine);
      g_current_entity.sheet_space = static_cast<int16_t>(l.sheet);
      g_current_entity.point1 = l.from;
      g_current_entity.point2 = l.to;
      ASSERT_EQ(append_current_entity(), 0);
      close_current_entity();
    }
    drawing_ = tempPath("spaces.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster", drawing_}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120"});
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  std::string drawing_;
};

TEST_F(SheetEntitiesRun, ModelSpaceSelectionAndSnapFindModelSpaceEntities) {
  struct Case {
    const char* name;
    const char* script;
    const char* shown;
  } cases[] = {
      {"window over both model lines", "ERASE\nW\n0,0\n9,7\n\n", "2 found"},
      // The crossing meets the sheet's two lines where they would lie in model space.
      {"crossing over the lines' place", "ERASE\nC\n2,0.5\n3,2.5\n\n", "1 found"},
      {"pick on the model line", "ERASE\n2.5,1.5\n\n", "1 found"},
      {"crossing over a sheet line alone", "ERASE\nC\n2,1.9\n3,2.1\n\n", "0 found"},
      // A line from the snapped end (4, 1.5) of the model line lies inside the window from
      // x 3.95 with the line (6, 4)-(8, 6); from the unsnapped point (3.9, 1.55) it would not.
      {"snap to a model line's end", "LINE\nEND\n3.9,1.55\n10,10\n\nERASE\nW\n3.95,1.4\n10.1,10.1\n\n",
       "2 found"},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(c.script) + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.shown)) << c.name << "\n" << r.out;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << c.name << r.err;
  }
}

}  // namespace
}  // namespace tracery
