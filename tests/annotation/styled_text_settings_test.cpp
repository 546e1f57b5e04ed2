// The current dimension settings as a framed text takes them: scaled and absolute sizes, the
// colours and text style, the overrides against the text's own style, the current style kept.
#include "annotation/styled_text_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "annotation/dimension_styles.h"
#include "api/table_record_facade.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "model/database/new_database_contents.h"
#include "model/values/core_record_services.h"
#include "store/typed_values.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

// Any id stands for the text's style: the services map it to the style's index.
ObjectId g_style_id;
int16_t g_style_index = -1;
int16_t index_of(ObjectId id, int code) {
  return code == kCoreTableDimensionStyle && id == g_style_id ? g_style_index : static_cast<int16_t>(-1);
}

class StyledTextSettingsTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    if (program_app_id().isNull()) addRecord<AppNameRecordFacade>(kTableKindAppName, "TRACERY");
  }
  void TearDown() override {
    reset_core_record_services_state();
    reset_table_records_state();
    BridgeTest::TearDown();
  }
  int appendStyle(const char* name) {
    CoreDimStyleRecord record;
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.settings = DimensionSettings{};
    for (double& r : record.settings.reals) r = 1.0;
    const int count = table_record_count(current_table_id(kTableKindDimensionStyle));
    EXPECT_EQ(put_table_record(current_table_id(kTableKindDimensionStyle), count, &record), StatusOk);
    return count;
  }
  static void setReal(int code, double value) {
    ASSERT_EQ(set_dimension_variable(&value, dimension_variable_of_code(code)), 0);
  }
  static void setWord(int code, int16_t value) {
    ASSERT_EQ(set_dimension_variable(&value, dimension_variable_of_code(code)), 0);
  }
};

}  // namespace

TEST_F(StyledTextSettingsTest, SizesAreScaledAndAbsoluteAndTheOverridesAreTakenAgainstTheTextsStyle) {
  const int style = appendStyle("FRAMES");
  ASSERT_EQ(get_dim_style_record(style), 1);
  g_style_id = program_app_id();
  g_style_index = static_cast<int16_t>(style);
  g_core_record_services.index_of_id = index_of;
  const ObjectId style_id = g_style_id;
  g_current_dimension_style = 0;
  setReal(40, 2.0);     // overall scale
  setReal(140, 2.5);    // text height
  setReal(147, -0.25);  // gap, negative: the text is framed
  setWord(176, 5);      // dimension-line colour
  setWord(178, 3);      // text colour

  StyledTextSettings out;
  ASSERT_EQ(current_styled_text_settings(style_id, &out), 1);
  EXPECT_DOUBLE_EQ(out.height, 5.0);
  EXPECT_DOUBLE_EQ(out.gap, 0.5);
  EXPECT_EQ(out.text_colour, 3);
  EXPECT_EQ(out.frame_colour, 5);
  EXPECT_EQ(g_current_dimension_style, 0) << "the current style is back";
  ASSERT_NE(out.overrides, nullptr);
  EXPECT_EQ(out.overrides->code, 1001);
  EXPECT_STREQ(out.overrides->value.text, kProgramAppName);
  int codes = 0;
  for (const TypedValue* item = out.overrides; item; item = item->next)
    if (item->code == 1070 && (item->value.int16 == 140 || item->value.int16 == 147)) ++codes;
  EXPECT_EQ(codes, 2);
  app_list_free(out.overrides);

  // Settings equal to the style: no overrides. No style: the values all the same.
  ASSERT_EQ(get_dim_style_record(style), 1);
  StyledTextSettings same;
  ASSERT_EQ(current_styled_text_settings(style_id, &same), 1);
  EXPECT_EQ(same.overrides, nullptr);
  StyledTextSettings none;
  setReal(140, 4.0);
  ASSERT_EQ(current_styled_text_settings(ObjectId(), &none), 1);
  EXPECT_EQ(none.overrides, nullptr);
  EXPECT_DOUBLE_EQ(none.height, 4.0);
}

}  // namespace tracery
