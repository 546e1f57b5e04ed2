// The shape-file loader and the shape command: a font loaded as a shape file and kept as a
// shape-file text style, and shapes placed by the names of its glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/shape_entity_services.h"
#include "annotation/shape_font_file.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/new_entity.h"
#include "core/startup.h"
#include "foundation/entity_record.h"
#include "foundation/font_style_record.h"
#include "drawing/table_kinds.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// A definition: the name, a zero byte, a pen-down stroke, the end byte.
std::vector<std::uint8_t> named(const char* name) {
  std::vector<std::uint8_t> def(name, name + std::strlen(name));
  def.push_back(0);
  def.push_back(1);
  def.push_back(0x10);
  def.push_back(0);
  return def;
}

struct PlacedShape {
  Point3 point;
  double elevation, size, rotation;
  int number, style;
};

class ShapeCommandsTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_shape_entity_services();
    set_font_search_path(tempDir().c_str());
    const std::vector<std::pair<int, std::vector<std::uint8_t>>> glyphs = {
        {3, named("BOX")}, {4, named("Tri")}, {6, named("ARROW")}};
    const std::vector<std::uint8_t> bytes = build_ordinary_font(glyphs, kFontVersionTagCurrent, "symbols");
    writeTempFile("symbols.fnt", std::string(bytes.begin(), bytes.end()));
    g_display_phase = 3;  // file names are asked on the command line
  }
  void TearDown() override {
    g_display_phase = 0;
    DrawingTest::TearDown();
  }
  static void run(int type, std::initializer_list<const char*> list) {
    testing::printed_text().clear();
    answers(list);
    create_entity_of_current_type_here(type);
    testing::queued_answers().clear();
  }
  static bool printed(const std::string& piece) { return testing::printed_text().find(piece) != std::string::npos; }
  static int styleCount() { return table_record_count(current_table_id(kTableKindTextStyle)); }
  // The index of the live shape-file record of the name, or -1.
  static int shapeFileIndex(const char* name) {
    const ObjectId* table = current_table_id(kTableKindTextStyle);
    for (int i = 0; i < table_record_count(table); ++i) {
      CoreTextStyleRecord record;
      if (get_table_record(table, i, &record) && !(record.flags & kCoreRecordErased) &&
          (record.flags & kStyleShapeFile) && std::strcmp(record.fontName, name) == 0)
        return i;
    }
    return -1;
  }
  static std::vector<PlacedShape> shapes() {
    std::vector<PlacedShape> out;
    rewind_entity_iterator();
    while (next_entity() == 0) {
      const EntityRecord& e = g_current_entity;
      if (e.type == kCoreShape)
        out.push_back({e.text_point, e.elevation, e.text_height, e.text_rotation, e.shape_number, e.shape_style});
    }
    close_current_entity();
    return out;
  }
};

TEST_F(ShapeCommandsTest, LoadKeepsOneShapeFileRecordPerFile) {
  const int before = styleCount();
  // The list keyword before anything is loaded, then a file that cannot be found: nothing kept.
  run(kShapeFileLoaderType, {"?", "absent"});
  EXPECT_TRUE(printed("No shape file is loaded.")) << testing::printed_text();
  EXPECT_EQ(styleCount(), before);
  // A text font (it has the header glyph) is no shape file: refused, nothing kept.
  const std::vector<std::pair<int, std::vector<std::uint8_t>>> text_glyphs = {
      {0, {'h', 0, 9, 2, 0, 0}}, {65, named("A")}};
  const std::vector<std::uint8_t> text_font = build_ordinary_font(text_glyphs, kFontVersionTagCurrent, "letters");
  writeTempFile("letters.fnt", std::string(text_font.begin(), text_font.end()));
  run(kShapeFileLoaderType, {"letters"});
  EXPECT_EQ(styleCount(), before) << testing::printed_text();
  EXPECT_EQ(shapeFileIndex("letters"), -1);
  EXPECT_TRUE(printed("cannot serve as a shape file")) << testing::printed_text();
  // Given with its extension, the file is kept by its name without it, as a shape file.
  run(kShapeFileLoaderType, {"symbols.fnt"});
  const int index = shapeFileIndex("symbols");
  ASSERT_GE(index, 0) << testing::printed_text();
  EXPECT_EQ(styleCount(), before + 1);
  CoreTextStyleRecord record;
  ASSERT_EQ(get_table_record(current_table_id(kTableKindTextStyle), index, &record), 1);
  EXPECT_STREQ(record.fontName, "symbols");
  // Loaded again (another case), it keeps its record, now named as last asked; the list names it.
  run(kShapeFileLoaderType, {"SYMBOLS"});
  EXPECT_EQ(styleCount(), before + 1);
  run(kShapeFileLoaderType, {"?"});
  EXPECT_TRUE(printed("  SYMBOLS\n")) << testing::printed_text();
  EXPECT_FALSE(printed("No shape file is loaded.")) << testing::printed_text();
}

TEST_F(ShapeCommandsTest, ShapeNamesAreRefusedUntilALoadedFileHasThem) {
  // Nothing loaded: a known glyph name is not found either.
  run(kCoreShape, {"BOX"});
  EXPECT_TRUE(printed("No loaded shape file has a shape named BOX.")) << testing::printed_text();
  run(kShapeFileLoaderType, {"symbols"});
  const int style = shapeFileIndex("symbols");
  ASSERT_GE(style, 0);
  const std::string too_long(kShapeNameFieldSize, 'A');
  const std::string longest(kShapeNameFieldSize - 1, 'A');
  const struct {
    const char* answer;
    const char* refusal;
  } refusals[] = {
      {"", "Give the name of a shape."},
      {too_long.c_str(), "That shape name is too long."},
      // The longest name passes the length check and is looked for.
      {longest.c_str(), "No loaded shape file has a shape named AAAA"},
      {"circle", "No loaded shape file has a shape named CIRCLE."},
  };
  for (const auto& r : refusals) {
    run(kCoreShape, {r.answer});
    EXPECT_TRUE(printed(r.refusal)) << r.answer << "\n" << testing::printed_text();
  }
  EXPECT_TRUE(shapes().empty());
  EXPECT_STREQ(g_last_shape_name, "");
  // A name in another case finds the glyph; size and rotation as answered.
  run(kCoreShape, {"tri", "2,3", "2.5", "90"});
  auto placed = shapes();
  ASSERT_EQ(placed.size(), 1u) << testing::printed_text();
  EXPECT_EQ(placed[0].number, 4);
  EXPECT_EQ(placed[0].style, style);
  EXPECT_DOUBLE_EQ(placed[0].point.x, 2.0);
  EXPECT_DOUBLE_EQ(placed[0].point.y, 3.0);
  EXPECT_DOUBLE_EQ(placed[0].size, 2.5);
  EXPECT_NEAR(placed[0].rotation, M_PI / 2, 1e-12);
  EXPECT_STREQ(g_last_shape_name, "TRI");
  // The next takes the last name by default, and size 1 and rotation 0 by their defaults.
  run(kCoreShape, {"", "5,0", "", ""});
  placed = shapes();
  ASSERT_EQ(placed.size(), 2u) << testing::printed_text();
  EXPECT_TRUE(printed("<TRI>")) << testing::printed_text();
  EXPECT_EQ(placed[1].number, 4);
  EXPECT_DOUBLE_EQ(placed[1].size, 1.0);
  EXPECT_DOUBLE_EQ(placed[1].rotation, 0.0);
  // A cancel at any step places nothing and keeps the last name.
  const std::initializer_list<const char*> cancelled[] = {{"ARROW"}, {"ARROW", "1,1"}, {"ARROW", "1,1", "2"}};
  for (const auto& answers_given : cancelled) run(kCoreShape, answers_given);
  EXPECT_EQ(shapes().size(), 2u);
  EXPECT_STREQ(g_last_shape_name, "TRI");
}

TEST_F(ShapeCommandsTest, TheListKeywordListsTheGlyphsThatMatch) {
  run(kShapeFileLoaderType, {"symbols"});
  const struct {
    const char* pattern;
    std::vector<const char*> listed, not_listed;
  } cases[] = {
      {"", {"BOX", "Tri", "ARROW"}, {}},
      {"*r*", {"Tri", "ARROW"}, {"BOX"}},
  };
  for (const auto& c : cases) {
    run(kCoreShape, {"?", c.pattern});
    EXPECT_TRUE(printed("Loaded shape files:\nsymbols\n")) << testing::printed_text();
    for (const char* name : c.listed) EXPECT_TRUE(printed(name)) << c.pattern << ": " << name;
    for (const char* name : c.not_listed) EXPECT_FALSE(printed(name)) << c.pattern << ": " << name;
    EXPECT_FALSE(printed("No shape matches.")) << testing::printed_text();
  }
  run(kCoreShape, {"?", "Q*"});
  EXPECT_TRUE(printed("No shape matches.")) << testing::printed_text();
  EXPECT_TRUE(shapes().empty());
}

}  // namespace
}  // namespace tracery
