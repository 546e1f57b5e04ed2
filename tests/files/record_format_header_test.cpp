// The header-variable area of the record-format file: what it carries of the core's header
// variables, how its texts share the room, and damaged lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/record_format_file.h"
#include "drawing/header_globals.h"
#include "drawing/header_section.h"
#include "foundation/units.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class RecordHeaderTest : public testing::TraceryTest {
 protected:
  static std::vector<uint8_t> area() {
    ByteWriter w;
    DrawingFileContext context;
    encode_header_variables(w, context, RecordHeaderExtras{});
    return w.bytes;
  }
  static int read_area(const std::vector<uint8_t>& bytes) {
    ByteReader r(bytes.data(), bytes.size());
    DrawingFileContext context;
    RecordHeaderExtras extras;
    return decode_header_variables(r, &context, &extras);
  }
  static void set_text(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
  }
};

TEST_F(RecordHeaderTest, TheAreaCarriesTheVariablesOfEveryKindThroughAWriteAndARead) {
  // Variables of each kind the header section holds, none of which a smaller subset would keep.
  g_drag_mode = 2;
  g_length_precision = 6;
  g_dimension_settings.flags[3] = 1;
  g_dimension_settings.reals[7] = 2.75;
  g_view_direction_setting = Point3{0.5, -0.5, 0.7};
  for (int i = 0; i < 7; ++i) g_view_words[i] = static_cast<int16_t>(10 + i);
  g_creation_time[0] = 2461000;
  g_creation_time[1] = 43200000;
  set_text(g_drawing_text, sizeof g_drawing_text, "a drawing's own text");
  set_text(g_dimension_settings.texts[0], sizeof g_dimension_settings.texts[0], "<> mm");
  set_text(g_area_unit_name, sizeof g_area_unit_name, "square metres");
  const std::vector<uint8_t> bytes = area();
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kRecordHeaderVarArea));

  g_drag_mode = 0;
  g_length_precision = 0;
  g_dimension_settings.flags[3] = 0;
  g_dimension_settings.reals[7] = 0.0;
  g_view_direction_setting = Point3{0, 0, 1};
  for (int16_t& w : g_view_words) w = 0;
  g_creation_time[0] = g_creation_time[1] = 0;
  g_drawing_text[0] = g_dimension_settings.texts[0][0] = g_area_unit_name[0] = 0;

  ASSERT_EQ(read_area(bytes), 0);
  EXPECT_EQ(g_drag_mode, 2);
  EXPECT_EQ(g_length_precision, 6);
  EXPECT_EQ(g_dimension_settings.flags[3], 1);
  EXPECT_EQ(g_dimension_settings.reals[7], 2.75);
  EXPECT_EQ(g_view_direction_setting.y, -0.5);
  EXPECT_EQ(g_view_words[6], 16);
  EXPECT_EQ(g_creation_time[1], 43200000);
  EXPECT_STREQ(g_drawing_text, "a drawing's own text");
  EXPECT_STREQ(g_dimension_settings.texts[0], "<> mm");
  EXPECT_STREQ(g_area_unit_name, "square metres");
}

TEST_F(RecordHeaderTest, LongTextsShareTheRoomAndTheLastOnesKeepTheirPlace) {
  // Texts far longer than the area's room: the first ones take what is left, the later ones are
  // cut to nothing, and everything still reads back.
  const std::string long_text(kUnitTextFieldSize - 1, 'u');
  for (char* field : {g_drawing_unit_name, g_display_unit_name, g_input_unit_name, g_area_unit_name})
    set_text(field, kUnitTextFieldSize, long_text);
  set_text(g_drawing_text, sizeof g_drawing_text, std::string(kDrawingTextFieldSize - 1, 'd'));
  set_text(g_dimension_settings.block_names[2], sizeof g_dimension_settings.block_names[2], "ARROW");
  const std::vector<uint8_t> bytes = area();
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kRecordHeaderVarArea));
  for (char* field : {g_drawing_unit_name, g_display_unit_name, g_input_unit_name, g_area_unit_name}) field[0] = 0;
  ASSERT_EQ(read_area(bytes), 0);
  EXPECT_STREQ(g_drawing_unit_name, long_text.c_str());  // the first text fits whole
  // Each text read back is a beginning of what it was.
  for (const char* field : {g_display_unit_name, g_input_unit_name, g_area_unit_name})
    EXPECT_EQ(long_text.compare(0, std::strlen(field), field), 0);
  // The last text found no room: it is empty, not a piece of another.
  EXPECT_STREQ(g_dimension_settings.block_names[2], "");
}

TEST_F(RecordHeaderTest, ATextLengthBeyondTheAreaIsDamage) {
  for (char* field : {g_drawing_unit_name, g_display_unit_name, g_input_unit_name, g_area_unit_name}) field[0] = 0;
  set_text(g_drawing_unit_name, kUnitTextFieldSize, "MMX");
  std::vector<uint8_t> bytes = area();
  ASSERT_EQ(read_area(bytes), 0);  // the sound area reads
  EXPECT_STREQ(g_drawing_unit_name, "MMX");
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin("MMX"), std::begin("MMX") + 3);
  ASSERT_NE(at, bytes.end());
  const size_t word = static_cast<size_t>(at - bytes.begin()) - 2;
  ASSERT_EQ(bytes[word], 3);
  struct Case {
    uint8_t low;
    uint8_t high;
    int result;
  } cases[] = {{0xFF, 0xFF, -1}, {0x00, 0x10, -1}, {0x02, 0x00, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    damaged[word] = c.low;
    damaged[word + 1] = c.high;
    EXPECT_EQ(read_area(damaged), c.result) << int(c.low) << " " << int(c.high);
  }
  // A length of 2 keeps the first two bytes.
  EXPECT_STREQ(g_drawing_unit_name, "MM");
}

}  // namespace
}  // namespace tracery
