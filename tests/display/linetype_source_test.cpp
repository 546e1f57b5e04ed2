/*
 * Checks how linetype patterns and the current entity's linetype are looked up in the record
 * tables. Each test runs on the bridge fixture's tables; append adds a record and hands back its
 * index, which later records and g_entity_display refer to, so the linetype has to exist before
 * the layer that names it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bridge/table_records.h"
#include "display/entity_display_state.h"
#include "display/vector_output.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

class LinetypeSourceTest : public testing::BridgeTest {
 protected:
  template <class B>
  int append(int kind, B& buffer, const char* name) {
    std::strncpy(buffer.name, name, sizeof buffer.name - 1);
    // Indexes start at 0, so the count before writing is the new record's index.
    const int count = table_record_count(current_table_id(kind));
    EXPECT_EQ(put_table_record(current_table_id(kind), count, &buffer), StatusOk);
    return count;
  }
};

TEST_F(LinetypeSourceTest, PatternIsReadFromTheLinetypeTableAndByLayerThroughTheLayer) {
  CoreLinetypeRecord linetype;
  linetype.alignment = 'A';
  linetype.dashCount = 3;
  // The sum of the dash lengths without their signs: 2.0 + 1.5 + 0.0.
  linetype.patternLength = 3.5;
  linetype.dashLengths[0] = 2.0;
  linetype.dashLengths[1] = -1.5;
  linetype.dashLengths[2] = 0.0;
  linetype.elements[2].flags = kPatternElementShape;
  linetype.elements[2].shapeNumber = 131;
  linetype.elements[2].scale = 0.25;
  std::strcpy(linetype.textArea, "unused");
  const int index = append(kTableKindLinetype, linetype, "DASHDOT");
  LinetypePattern pattern;
  ASSERT_EQ(read_linetype_pattern(index, pattern), 1);
  EXPECT_EQ(pattern.alignment, 'A');
  EXPECT_EQ(pattern.count, 3);
  EXPECT_EQ(pattern.length, 3.5);
  EXPECT_EQ(pattern.lengths[1], -1.5);
  EXPECT_EQ(pattern.flags[2], kPatternElementShape);
  EXPECT_EQ(pattern.shape[2], 131);
  EXPECT_EQ(pattern.scale[2], 0.25);
  EXPECT_STREQ(pattern.text_pool, "unused");
  // An index past the table's end gives 0 instead of a fatal error.
  EXPECT_EQ(read_linetype_pattern(index + 50, pattern), 0);

  CoreLayerRecord layer;
  layer.linetypeIndex = static_cast<int16_t>(index);
  const int layer_index = append(kTableKindLayer, layer, "DASHED-LAYER");
  g_entity_display.layer = static_cast<std::int16_t>(layer_index);
  g_entity_display.linetype = kLinetypeByLayer;
  // The lookup goes from the layer's index to its linetypeIndex; by-block resolves to 0 instead.
  EXPECT_EQ(effective_display_linetype(), index);
  g_entity_display.linetype = kLinetypeByBlock;
  EXPECT_EQ(effective_display_linetype(), 0);
}

TEST_F(LinetypeSourceTest, PatternOfAMissingLinetypeIsFatal) {
  PatternState state;
  EXPECT_THROW(linetype_pattern_begin(10.0, 0.0, '*', 4000, state), testing::FatalErrorThrown);
  takeReports();
}

}  // namespace
}  // namespace tracery
