// The text style chooser on scripted runs: the given name found without regard to case, typed
// names taken exactly, the sample text's length, and the first page of the character map.
#include "dialogs/style_chooser_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "dialogs/dialog_manager.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "annotation/font_services.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Seen {
  std::string dialog, error, list, name, codes;
  bool previous, next;
  int page;
  size_t drawn;
  std::vector<ImageStep> preview;
};
std::vector<Seen> g_seen;

std::string tile_text(TileDialog* dialog, const char* key) {
  char text[256] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  return text;
}

void observe(TileDialog* dialog, const TileEvent&) {
  g_seen.push_back({dialog_name(dialog), tile_text(dialog, "error"), tile_text(dialog, "styles"), tile_text(dialog, "name"),
                    tile_text(dialog, "codes"), dialog_tile_enabled(dialog, "previous") != 0,
                    dialog_tile_enabled(dialog, "next") != 0, character_map_page(), character_map_codes_drawn(),
                    dialog_image_steps(dialog, "preview")});
}

class StyleChooserTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
    g_seen.clear();
    set_tile_event_observer(observe);
    // A second style, NOTES, after the drawing's DEFAULT.
    const ObjectId* table = current_table_id(kTableKindTextStyle);
    CoreTextStyleRecord record;
    ASSERT_TRUE(get_table_record(table, 0, &record));
    copy_text_bounded(record.name, "NOTES", kCoreNameSize - 1);
    record.widthFactor = 0.8;
    ASSERT_EQ(put_table_record(table, table_record_count(table), &record), StatusOk);
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    DrawingTest::TearDown();
  }
  static int run(const std::string& events, char* name) {
    int bad = 0;
    EXPECT_EQ(dialog_script_from_text(events.c_str(), &bad), 1) << bad;
    return text_style_select(name);
  }
};

TEST_F(StyleChooserTest, TheGivenNameIsFoundWithoutCaseButTypedNamesMustMatchExactly) {
  char name[kCoreNameSize] = "notes";
  // The list: DEFAULT, NOTES. "default" typed is no style; DEFAULT is.
  EXPECT_EQ(run("set name default\npress accept\nset name DEFAULT\npress accept\n", name), kDialogAccepted);
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].list, "1");
  EXPECT_EQ(g_seen[0].name, "NOTES");
  EXPECT_EQ(g_seen[2].error, lookup_message(kStyleChooserMessageGroup, 9));
  EXPECT_STREQ(name, "DEFAULT");

  // A cancel leaves the buffer as it was.
  char kept[kCoreNameSize] = "NOTES";
  EXPECT_EQ(run("set styles 0\npress cancel\n", kept), kDialogCancelled);
  EXPECT_STREQ(kept, "NOTES");
}

TEST_F(StyleChooserTest, TheSampleIsCutToTenCharactersAndKeptForTheNextRun) {
  char name[kCoreNameSize] = "DEFAULT";
  EXPECT_EQ(run("set sample Hello drafting world\npress cancel\n", name), kDialogCancelled);
  EXPECT_EQ(style_sample_text(), "Hello draf");
}

// The map starts on page 0 with the previous page disabled; code 0 is left out, so that the
// first page holds 255 characters.
TEST_F(StyleChooserTest, TheCharacterMapStartsAtPageZeroWithoutCodeZero) {
  char name[kCoreNameSize] = "DEFAULT";
  EXPECT_EQ(run("press character_map\npress previous\npress accept\npress cancel\n", name), kDialogCancelled);
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[1].dialog, kCharacterMapDialogName);
  EXPECT_EQ(g_seen[1].page, 0);
  EXPECT_FALSE(g_seen[1].previous);
  EXPECT_FALSE(g_seen[1].next);
  EXPECT_EQ(g_seen[1].drawn, 255u);
  EXPECT_EQ(g_seen[1].codes, "Codes 0 to 255");
}

// The preview draws the sample in the style's own font: two styles alike but for their fonts
// draw different strokes, and each the same again when shown again.
TEST_F(StyleChooserTest, ThePreviewDrawsTheSampleInTheStylesOwnFont) {
  set_font_search_path((testing::source_path("data/support") + ";" + testing::source_path("tests/fixtures/fuzz/shape_font")).c_str());
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  for (const auto& [name, font] : {std::pair<const char*, const char*>{"PLAIN", "plain"}, {"SMALL", "commands"}}) {
    CoreTextStyleRecord record;
    ASSERT_TRUE(get_table_record(table, 0, &record));
    copy_text_bounded(record.name, name, kCoreNameSize - 1);
    copy_text_bounded(record.fontName, font, kCoreFontNameSize - 1);
    record.bigFontName[0] = '\0';
    ASSERT_EQ(put_table_record(table, table_record_count(table), &record), StatusOk);
  }
  char name[kCoreNameSize] = "PLAIN";
  // The list in name order: DEFAULT, NOTES, PLAIN, SMALL.
  EXPECT_EQ(run("set styles 3\nset styles 2\nset styles 3\npress cancel\n", name), kDialogCancelled);
  set_font_search_path(nullptr);
  ASSERT_EQ(g_seen.size(), 4u);
  const auto strokes = [](const std::vector<ImageStep>& steps) {
    std::vector<std::vector<int>> lines;
    for (const ImageStep& s : steps)
      if (s.kind == 'L') lines.push_back({s.a, s.b, s.c, s.d});
    return lines;
  };
  const auto plain = strokes(g_seen[0].preview), small = strokes(g_seen[1].preview);
  EXPECT_GT(plain.size(), 2u);
  EXPECT_GT(small.size(), 2u);
  EXPECT_NE(plain, small);
  EXPECT_EQ(strokes(g_seen[2].preview), plain);
  EXPECT_EQ(strokes(g_seen[3].preview), small);
}

// STYLE opens the chooser when file dialogs are wanted: the accepted style becomes current and a
// cancel keeps the current one; with file dialogs off the command line asks, the script unused.
TEST_F(StyleChooserTest, StyleMakesTheChosenStyleCurrentAndAsksOnTheCommandLineWithoutFileDialogs) {
  g_current_text_style = 0;
  int bad = 0;
  ASSERT_EQ(dialog_script_from_text("set styles 1\npress cancel\n", &bad), 1);
  text_style_dialog_command();
  EXPECT_EQ(g_current_text_style, 0);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].dialog, kStyleChooserDialogName);
  ASSERT_EQ(dialog_script_from_text("set styles 1\npress accept\n", &bad), 1);
  text_style_dialog_command();
  EXPECT_EQ(g_current_text_style, 1);
  EXPECT_NE(testing::printed_text().find("NOTES is now the current text style."), std::string::npos) << testing::printed_text();

  g_seen.clear();
  g_file_dialogs_enabled = 0;
  ASSERT_EQ(dialog_script_from_text("set styles 0\npress accept\n", &bad), 1);
  testing::printed_text().clear();
  answers({"?", "*"});
  text_style_dialog_command();
  g_file_dialogs_enabled = 1;
  testing::queued_answers().clear();
  EXPECT_TRUE(g_seen.empty());
  EXPECT_NE(testing::printed_text().find(lookup_message(314, 2)), std::string::npos) << testing::printed_text();
  EXPECT_NE(testing::printed_text().find(lookup_message(314, 19)), std::string::npos) << testing::printed_text();
  EXPECT_EQ(g_current_text_style, 1);
}

}  // namespace
}  // namespace tracery
