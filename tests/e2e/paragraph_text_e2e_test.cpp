// A drawing holding a wrapped paragraph text of two paragraphs, centred on its location: opened
// by the program, the screen shows its strokes inside its box and none outside; saved under
// another name, reopened and exported, it keeps its contents, attachment and width.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "core/command_loop.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "annotation/font_services.h"
#include "annotation/text_entity_services.h"
#include "entities/entity_classes.h"
#include "entities/paragraph_text_entity.h"
#include "files/drawing_files.h"
#include "files/drawing_save.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "support/interchange_pairs.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using testing::ScreenImage;

// The view 0,0 - 32,24 on 320 x 240 pixels: 10 pixels a drawing unit.
constexpr int kWidth = 320, kHeight = 240;

constexpr const char* kContents = "Wrapped words run on\\Pto a second line";
constexpr double kTextWidth = 14.0, kTextHeight = 1.0;
const Point3d kLocation(16.0, 12.0, 0.0);

std::deque<std::string> g_lines;
std::string g_out;
int queued_line(char* buffer, size_t size) {
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.pop_front();
  return 0;
}
void keep_output(const char* text) { g_out += text; }

std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ParagraphTextRun : public testing::TraceryTest {
 protected:
  // The drawing file with the paragraph text, written through the library's own save.
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    install_entity_classes();
    install_table_hooks();
    loadMessages();
    module_start();
    reset_header_globals_state();
    g_lines.clear();
    g_out.clear();
    set_output_sink(keep_output);
    set_terminal_line_source(queued_line);
    set_answer_source(queued_line);
    g_stdin_is_script = 0;
    g_display_phase = 3;
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
    ASSERT_NE(facade, nullptr);
    ParagraphTextImpl* text = facade->paragraphTextImpl();
    text->setDatabaseDefaults(g_current_database);
    text->setHeight(kTextHeight);
    text->setWidth(kTextWidth);
    text->setAttachment(5);
    text->setLocation(kLocation);
    // Laid out here as the program lays it out, in the same fonts: the box the screen is held to.
    install_text_entity_services();
    set_font_search_path(testing::source_path("data/support").c_str());
    text->setContents(kContents);
    text->boundaryPoints(corners_);
    ASSERT_EQ(append_object_to_space(facade, 0), 0);
    drawing_ = tempDir() + "/paragraph.trd";
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk) << g_out;
  }
  void TearDown() override {
    close_drawing(1);
    module_end();
    set_output_sink(nullptr);
    reset_table_hooks_state();
    reset_command_loop_state();
    reset_script_input_state();
    reset_input_services_state();
    reset_event_services_state();
    reset_drawing_session_state();
    reset_startup_state();
    reset_header_globals_state();
    reset_entity_class_creators_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
  testing::ProgramResult run(const std::string& script, const std::string& png = "") {
    std::vector<std::string> env = {"TRACERY_CONFIG_DIR=" + tempDir(),
                                    "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    if (!png.empty()) env.push_back("TRACERY_SCREEN_PNG=" + png);
    return run_program({TRACERY_PROGRAM, "--raster"}, script, env);
  }
  std::string drawing_;
  Point3d corners_[4];  // top left, top right, bottom left, bottom right
};

TEST_F(ParagraphTextRun, TheScreenShowsTheTextsStrokesInsideItsBoxAndNoneOutside) {
  const std::string png = tempPath("paragraph.png");
  auto r = run("OPEN\n" + drawing_ + "\nZOOM\nW\n0,0\n32,24\nQUIT\nN\n", png);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  ScreenImage image;
  ASSERT_TRUE(read_png(png, &image)) << r.out << r.err;
  ASSERT_EQ(image.width, kWidth);
  // The box: 14 wide about x 16 and as high as the two lines' three wrapped rows, about y 12.
  const double left = corners_[0].x, right = corners_[1].x, bottom = corners_[2].y, top = corners_[0].y;
  ASSERT_NEAR((left + right) / 2.0, kLocation.x, 1e-9);
  ASSERT_NEAR((bottom + top) / 2.0, kLocation.y, 1e-9);
  ASSERT_GT(top - bottom, 3.0 * kTextHeight);
  // Glyph strokes may stand out of the box by their pen's pixel.
  constexpr double kPixel = 0.15;
  int inside = 0, outside = 0, upper = 0, lower = 0;
  for (int py = 0; py < kHeight; ++py)
    for (int px = 0; px < kWidth; ++px) {
      if (!image.lit(px, py)) continue;
      const double x = (px + 0.5) / 10.0, y = (kHeight - 1 - py + 0.5) / 10.0;
      const bool in = x >= left - kPixel && x <= right + kPixel && y >= bottom - kPixel && y <= top + kPixel;
      ++(in ? inside : outside);
      if (in && y > kLocation.y + 0.5) ++upper;
      if (in && y < kLocation.y - 0.5) ++lower;
    }
  EXPECT_GT(inside, 50) << r.out;
  EXPECT_GT(upper, 10) << "the first line above the location";
  EXPECT_GT(lower, 10) << "the second line below it";
  EXPECT_EQ(outside, 0) << "strokes outside the box";
}

TEST_F(ParagraphTextRun, SavedUnderAnotherNameAndExportedItKeepsItsValues) {
  const std::string copy = tempDir() + "/copy";
  auto first = run("OPEN\n" + drawing_ + "\nSAVEAS\n" + copy + "\nQUIT\n");
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string exported = tempDir() + "/paragraph.ixf";
  auto second = run("OPEN\n" + copy + ".trd\nEXPORT\n" + exported + "\n\nQUIT\n");
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes(exported), &groups, &error)) << error;
  // The paragraph text's groups after its subclass marker.
  std::map<int, std::string> fields;
  bool inside = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 100 && g.text == kParagraphTextSubclassMarker) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (g.code == 0 || g.code == 100) break;
    fields[g.code] = g.text;
  }
  ASSERT_TRUE(inside) << bytes(exported);
  EXPECT_EQ(fields[1], kContents);
  EXPECT_EQ(std::stoi(fields[71]), 5);
  EXPECT_DOUBLE_EQ(std::stod(fields[41]), kTextWidth);
  EXPECT_DOUBLE_EQ(std::stod(fields[40]), kTextHeight);
  EXPECT_DOUBLE_EQ(std::stod(fields[10]), kLocation.x);
  EXPECT_DOUBLE_EQ(std::stod(fields[20]), kLocation.y);
}

}  // namespace
}  // namespace tracery
