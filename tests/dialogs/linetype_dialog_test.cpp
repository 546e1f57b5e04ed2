// The linetype dialog on scripted runs: the page and its slider, the samples, and the names
// refused where by layer and by block are not offered.
#include "dialogs/linetype_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <fstream>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/shape_files.h"
#include "annotation/shape_font_file.h"
#include "bridge/table_records.h"
#include "foundation/pattern_state.h"
#include "core/message_text.h"
#include "dialogs/dialog_manager.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "platform/raster_font.h"
#include "support/drawing_fixture.h"
#include "tables/linetype_file.h"
#include "tables/linetype_load_dialog.h"

namespace tracery {
namespace {

struct Seen {
  std::string first_row, error;
  bool slider;
  std::vector<ImageStep> last_row;
  std::vector<std::vector<ImageStep>> rows;
  bool pen, scale_enabled;
  std::string pen_note, scale;
};
std::vector<Seen> g_seen;

std::string tile_text(TileDialog* dialog, const char* key) {
  char text[256] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  return text;
}

void observe(TileDialog* dialog, const TileEvent&) {
  g_seen.push_back({tile_text(dialog, "ltname1"), tile_text(dialog, "error"), dialog_tile_enabled(dialog, "slider") != 0,
                    dialog_image_steps(dialog, "ltimg_5"),
                    {dialog_image_steps(dialog, "ltimg_1"), dialog_image_steps(dialog, "ltimg_2"),
                     dialog_image_steps(dialog, "ltimg_3")},
                    dialog_tile_enabled(dialog, "pen_width") != 0, dialog_tile_enabled(dialog, "scale") != 0,
                    tile_text(dialog, "pen_note"), tile_text(dialog, "scale")});
}

class LinetypeDialogTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    g_seen.clear();
    set_tile_event_observer(observe);
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    DrawingTest::TearDown();
  }
  // Appends a linetype of the dashes (negative: gaps); its index.
  static int addLinetype(const char* name, std::vector<double> dashes) {
    const ObjectId* table = current_table_id(kTableKindLinetype);
    const int index = table_record_count(table);
    CoreLinetypeRecord record;
    copy_text_bounded(record.name, name, kCoreNameSize - 1);
    record.dashCount = static_cast<uint8_t>(dashes.size());
    for (size_t i = 0; i < dashes.size(); ++i) record.dashLengths[i] = dashes[i];
    EXPECT_EQ(put_table_record(table, index, &record), StatusOk);
    return index;
  }
  static int run(const std::string& events, int16_t* linetype, double* scale, int allow) {
    int bad = 0;
    EXPECT_EQ(dialog_script_from_text(events.c_str(), &bad), 1) << bad;
    return linetype_select(linetype, scale, allow);
  }
};

// By layer, by block and the one linetype of a new drawing: three rows of five, no slider, the
// empty rows filled with the empty-row colour.
TEST_F(LinetypeDialogTest, AShortListDisablesTheSliderAndFillsTheEmptyRows) {
  int16_t linetype = kLinetypeByLayer;
  double scale = 1.0;
  EXPECT_EQ(run("press cancel\n", &linetype, &scale, 1), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_FALSE(g_seen[0].slider);
  ASSERT_EQ(g_seen[0].last_row.size(), 1u);
  EXPECT_EQ(g_seen[0].last_row[0].kind, 'F');
  EXPECT_EQ(g_seen[0].last_row[0].colour, 8);
  EXPECT_EQ(linetype, kLinetypeByLayer);
}

TEST_F(LinetypeDialogTest, SliderStepsMoveARowOrAPageAndItsEndShowsTheLastPage) {
  for (int i = 0; i < 10; ++i) addLinetype(("T" + std::to_string(i)).c_str(), {0.1, -0.1});
  int16_t linetype = kLinetypeByLayer;
  double scale = 1.0;
  // 13 choices: by layer, by block, CONTINUOUS, T0..T9 (name order).
  EXPECT_EQ(run("set slider 1\nset slider 2525\nset slider 32766\nset slider 0\npress cancel\n", &linetype, &scale, 1), 1);
  ASSERT_EQ(g_seen.size(), 5u);
  EXPECT_TRUE(g_seen[0].slider);
  const char* firsts[] = {nullptr, "BYBlock", "T3", "T5", nullptr};
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(g_seen[static_cast<size_t>(i)].first_row, firsts[i]) << i;
  EXPECT_EQ(g_seen[4].first_row, g_seen[0].first_row);
}

// The slider in the window: its thumb dragged to the end shows the last page, a click on its
// arrow moves one row.
void drag_slider_to_end(TileDialog* dialog, const TileEvent& event) {
  observe(dialog, event);
  if (g_seen.size() != 1) return;
  int x, y, w, h;
  ASSERT_TRUE(dialog_tile_rect(dialog, "slider", &x, &y, &w, &h));
  const char* label = dialog_get_attribute(dialog, "slider", "label");
  const int track_x = x + (label ? static_cast<int>(std::strlen(label)) + 1 : 0) * kTextCellWidth + h;
  dialog_view_press(dialog, track_x + 2, y + h / 2);
  dialog_view_drag(dialog, x + w + 100, y + h / 2);
  dialog_view_release(dialog, x + w + 100, y + h / 2);
  observe(dialog, event);
  dialog_view_press(dialog, track_x - 2, y + h / 2);  // the left arrow
  observe(dialog, event);
}

TEST_F(LinetypeDialogTest, DraggingTheSliderThumbToItsEndShowsTheLastPage) {
  for (int i = 0; i < 10; ++i) addLinetype(("T" + std::to_string(i)).c_str(), {0.1, -0.1});
  set_tile_event_observer(drag_slider_to_end);
  int16_t linetype = kLinetypeByLayer;
  double scale = 1.0;
  EXPECT_EQ(run("press cancel\n", &linetype, &scale, 1), 1);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_TRUE(g_seen[0].slider);
  EXPECT_EQ(g_seen[1].first_row, "T5");  // 13 choices, the last five from T5
  EXPECT_EQ(g_seen[2].first_row, "T4");
}

// A dash longer than the image stops at its right edge; a wide image of a fine pattern draws
// the pattern 100 times at most.
TEST_F(LinetypeDialogTest, SamplesStopAtTheImageEdgeAndAfterAHundredRepeats) {
  DefinitionSet* set = definition_set_new(25, 0, "wide");
  definition_set_push(set);
  const char kWide[] =
      "dialog linetype_dialog\n tile ltimg_1 image_button width=\"1000\" height=\"4\"\n tile ltname1 text rows=\"3\"\n"
      " tile ltimg_2 image_button width=\"1000\" height=\"4\"\n tile ltname2 text\n"
      " tile ltimg_3 image_button width=\"1000\" height=\"4\"\n tile ltname3 text\n"
      " tile slider edit\n tile name edit\n tile scale edit\n tile accept button\n tile cancel button\n"
      " tile error error\nend\n";
  ASSERT_EQ(dialog_load_definition_text(kWide, sizeof kWide - 1, "wide"), 1);
  addLinetype("LONG", {2.0, -0.5});
  addLinetype("FINE", {0.0, -0.0001});
  int16_t linetype = 0;
  double scale = 1.0;
  EXPECT_EQ(run("press cancel\n", &linetype, &scale, 0), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  // The rows in name order: CONTINUOUS, FINE, LONG.
  const auto lines_of = [](const std::vector<ImageStep>& steps) {
    std::vector<ImageStep> lines;
    for (const ImageStep& step : steps)
      if (step.kind == 'L') lines.push_back(step);
    return lines;
  };
  const std::vector<ImageStep> fine = lines_of(g_seen[0].rows[1]), longer = lines_of(g_seen[0].rows[2]);
  EXPECT_EQ(fine.size(), static_cast<size_t>(kLinetypeSampleRepeats));
  ASSERT_EQ(longer.size(), 1u);
  EXPECT_EQ(longer[0].a, 0);
  EXPECT_EQ(longer[0].c, 999);
  definition_set_pop();
}

// Load opens the load dialog; what it loads is offered at once. A cancelled load offers nothing
// new.
TEST_F(LinetypeDialogTest, LoadedLinetypesJoinTheChoices) {
  const std::string file = tempDir() + "/more.ltp";
  std::ofstream(file) << "*ONE,first\nA,1,-1\n*TWO,second\nA,2,-2\n";
  copy_text_bounded(g_linetype_file_name, file.c_str(), kLinetypePathMax);
  set_linetype_load_dialog(load_linetypes_dialog);
  int16_t linetype = 0;
  double scale = 1.0;
  EXPECT_EQ(run("press load\npress cancel\nset name TWO\npress accept\npress load\nset linetypes 1\npress accept\n"
                "set name TWO\npress accept\n",
                &linetype, &scale, 1),
            1);
  CoreLinetypeRecord record;
  const int two = find_table_record(current_table_id(kTableKindLinetype), "TWO", &record);
  ASSERT_GE(two, 0);
  EXPECT_EQ(linetype, two);
  EXPECT_LT(find_table_record(current_table_id(kTableKindLinetype), "ONE", &record), 0);
  // Before the load TWO was not offered.
  bool refused = false;
  for (const Seen& s : g_seen) refused = refused || s.error == lookup_message(kLinetypeDialogMessageGroup, 2);
  EXPECT_TRUE(refused);
  set_linetype_load_dialog(nullptr);
}

TEST(LinetypePatternNumber, NumberedNamesGiveTheirNumberFromTwoToFifteen) {
  const struct {
    const char* name;
    int number;
  } kCases[] = {{"DASHED", 0}, {"PENWIDTH", 1}, {"PENWIDTH1", 1}, {"PENWIDTH2", 2},
                {"PENWIDTH15", 15}, {"PENWIDTH16", 1}, {"PENWIDTHX", 1}, {"penwidth3", 0}};
  for (const auto& c : kCases) EXPECT_EQ(linetype_pattern_number(c.name), c.number) << c.name;
}

// A pen pattern is shown by its message name; chosen, it asks for a pen width instead of a
// scale, and the width chosen (0 standing for the width of 1) is the scale. Other linetypes
// offer no pen widths.
TEST_F(LinetypeDialogTest, APenPatternTakesItsScaleFromThePenWidths) {
  const int pen = addLinetype("PENWIDTH3", {0.1, -0.1});
  int16_t linetype = 0;
  double scale = 0.3;
  EXPECT_EQ(run("set name PENWIDTH3\nset pen_width 0\nset pen_width 7\npress accept\n", &linetype, &scale, 1), 1);
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_FALSE(g_seen[0].pen);
  EXPECT_TRUE(g_seen[0].scale_enabled);
  EXPECT_EQ(g_seen[0].pen_note, lookup_message(kLinetypeDialogMessageGroup, 10));
  // Chosen: the rows show its name as a pen pattern, the scale 0.3 is none of the widths.
  EXPECT_TRUE(g_seen[1].pen);
  EXPECT_FALSE(g_seen[1].scale_enabled);
  EXPECT_EQ(g_seen[1].error, lookup_message(kLinetypeDialogMessageGroup, 8));
  EXPECT_EQ(g_seen[1].pen_note, lookup_message(kLinetypeDialogMessageGroup, 9));
  EXPECT_EQ(g_seen[2].scale, "1.0000");
  EXPECT_EQ(g_seen[3].scale, "2.0000");
  EXPECT_EQ(linetype, pen);
  EXPECT_EQ(scale, 2.0);
  EXPECT_EQ(linetype_display_name("PENWIDTH3"), lookup_message(0, 54));
  EXPECT_EQ(linetype_display_name("DASHED"), "DASHED");
}

TEST_F(LinetypeDialogTest, ByLayerTypedWhereItIsNotOfferedIsRefused) {
  int16_t linetype = 0;
  double scale = 1.0;
  EXPECT_EQ(run("set name bylayer\npress accept\nset name CONTINUOUS\nset scale 2\npress accept\n", &linetype, &scale, 0), 1);
  ASSERT_EQ(g_seen.size(), 5u);
  EXPECT_EQ(g_seen[2].error, format_message_text(kLinetypeDialogMessageGroup, 7, {"BYLayer"}));
  EXPECT_EQ(linetype, 0);
  // The scale belongs to the current linetype, not to a layer's: its box is disabled here.
  EXPECT_DOUBLE_EQ(scale, 1.0);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The shapes and texts of complex linetypes in the samples: a text in its style, a shape from
// its shape file, and the dashes alone when the shape file is gone.
class LinetypeSampleElementsTest : public LinetypeDialogTest {
 protected:
  void SetUp() override {
    LinetypeDialogTest::SetUp();
    set_ = definition_set_new(25, 0, "samples");
    definition_set_push(set_);
    const char kWide[] =
        "dialog linetype_dialog\n tile ltimg_1 image_button width=\"200\" height=\"40\"\n tile ltname1 text rows=\"3\"\n"
        " tile ltimg_2 image_button width=\"200\" height=\"40\"\n tile ltname2 text\n"
        " tile ltimg_3 image_button width=\"200\" height=\"40\"\n tile ltname3 text\n"
        " tile slider slider\n tile name edit\n tile scale edit\n tile accept button\n tile cancel button\n"
        " tile error error\nend\n";
    ASSERT_EQ(dialog_load_definition_text(kWide, sizeof kWide - 1, "samples"), 1);
  }
  void TearDown() override {
    definition_set_pop();
    LinetypeDialogTest::TearDown();
  }
  // A linetype of a 0.5 dash carrying the element and a 0.2 gap.
  static void addComplex(const char* name, const CoreDashElement& element, const char* text, double first = 0.5) {
    const int index = addLinetype(name, {first, -0.2});
    const ObjectId* table = current_table_id(kTableKindLinetype);
    CoreLinetypeRecord record;
    ASSERT_TRUE(get_table_record(table, index, &record));
    record.elements[0] = element;
    if (text) std::strcpy(record.textArea, text);
    ASSERT_EQ(put_table_record(table, index, &record), StatusOk);
  }
  // The line steps of the row images seen at the first event (rows in name order).
  static std::vector<std::vector<ImageStep>> rowLines() {
    std::vector<std::vector<ImageStep>> out;
    for (const std::vector<ImageStep>& row : g_seen.at(0).rows) {
      out.emplace_back();
      for (const ImageStep& s : row)
        if (s.kind == 'L') out.back().push_back(s);
    }
    return out;
  }
  DefinitionSet* set_ = nullptr;
};

TEST_F(LinetypeSampleElementsTest, ATextElementIsDrawnInItsStyleAfterItsDash) {
  CoreDashElement text;
  text.flags = kPatternElementText;
  text.styleIndex = 0;
  text.shapeNumber = 0;
  text.scale = 0.1;
  addComplex("GAS", text, "GAS");
  addComplex("PLAIN", CoreDashElement{}, nullptr);
  // A first dash longer than the image: the text is drawn at 2 pixels a unit.
  addComplex("LONGGAS", text, "GAS", 1.5);
  int16_t linetype = 0;
  double scale = 1.0;
  EXPECT_EQ(run("press cancel\n", &linetype, &scale, 0), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  // Rows: CONTINUOUS, GAS, LONGGAS (PLAIN on the next page).
  const std::vector<std::vector<ImageStep>> rows = rowLines();
  const std::vector<ImageStep>& gas = rows[1];
  // Dashes of 0.5 image widths: the first ends at 99, the next begins at 140 (after the gap).
  std::vector<ImageStep> dashes, strokes;
  for (const ImageStep& s : gas) (s.b == 20 && s.d == 20 && (s.a == 0 || s.a == 140) ? dashes : strokes).push_back(s);
  EXPECT_EQ(dashes.size(), 2u);
  ASSERT_GT(strokes.size(), 3u);
  // The letters begin at the dash end and stand about a tenth of the width high above the line.
  int low_x = 1000, high_x = -1, top = 1000, bottom = -1;
  for (const ImageStep& s : strokes) {
    low_x = std::min({low_x, s.a, s.c});
    high_x = std::max({high_x, s.a, s.c});
    top = std::min({top, s.b, s.d});
    bottom = std::max({bottom, s.b, s.d});
  }
  EXPECT_GE(low_x, 98);
  EXPECT_LE(high_x, 199 + 60);
  EXPECT_LE(bottom, 21);
  EXPECT_GE(top, 20 - 25);
  EXPECT_LE(top, 20 - 10);
  // The long dash: the letters at 2 pixels a unit are a fraction of a pixel.
  const std::vector<ImageStep>& longer = rows[2];
  for (const ImageStep& s : longer) {
    if (s.a == 0 && s.c == 199) continue;  // the dash, cut at the edge
    EXPECT_LE(std::abs(s.b - 20), 1);
    EXPECT_LE(std::abs(s.d - 20), 1);
  }
}

TEST_F(LinetypeSampleElementsTest, AShapeComesFromItsFileAndAMissingFileLeavesTheDashes) {
  // A shape file of one glyph: a stroke of 4 units straight up.
  std::vector<std::uint8_t> box = {'B', 'A', 'R', 0, 1, 0x44, 0};
  const std::vector<std::uint8_t> bytes = build_ordinary_font({{3, box}}, kFontVersionTagCurrent, "symbols");
  const std::string dir = tempDir() + "/fonts";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::ofstream(dir + "/symbols.fnt", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
  set_font_search_path(dir.c_str());
  const int style = load_shape_file_record("symbols", 0);
  ASSERT_GE(style, 0);
  CoreDashElement shape;
  shape.flags = kPatternElementShape;
  shape.styleIndex = static_cast<int16_t>(style);
  shape.shapeNumber = 3;
  shape.scale = 0.05;
  addComplex("BARS", shape, nullptr);
  int16_t linetype = 0;
  double scale = 1.0;
  EXPECT_EQ(run("press cancel\n", &linetype, &scale, 0), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  const std::vector<ImageStep> with_file = rowLines()[0];  // BARS, CONTINUOUS
  // The two dashes and, after the first, an upright stroke from the line.
  bool upright = false;
  for (const ImageStep& s : with_file) upright = upright || (s.a == s.c && s.a >= 98 && s.a <= 100 && s.b != s.d);
  EXPECT_TRUE(upright);
  EXPECT_GT(with_file.size(), 2u);

  // The shape file gone: the same sample without the shape, and nothing fails.
  reset_font_services_state();
  set_font_search_path((tempDir() + "/nowhere").c_str());
  g_seen.clear();
  EXPECT_EQ(run("press cancel\n", &linetype, &scale, 0), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  const std::vector<ImageStep> without = rowLines()[0];
  EXPECT_EQ(without.size(), 2u);
  for (const ImageStep& s : without) EXPECT_EQ(s.b, s.d);
}

}  // namespace
}  // namespace tracery
