// The override group a dimension gets when it takes a style at its close: the current values
// with its own overrides, measured against the new style.
#include "commands/dimension/dim_edit_support.h"

#include <gtest/gtest.h>

#include "annotation/dimension_setting_slots.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_style_command.h"
#include "drawing/header_globals.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

constexpr int kTextGapCode = 147;

class OverridesForStyleTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ensure_current_dimension_style();
    get_dim_style_record(g_current_dimension_style);
    style_gap_ = g_dimension_settings.reals[dim_slot::kTextGap];
  }
  // The real value the chain gives the variable of the code; -1 when it holds none.
  static double chainReal(const TypedValue* chain, int code) {
    for (const TypedValue* v = chain; v && v->next; v = v->next)
      if (v->code == 1070 && v->value.int16 == code && v->next->code == 1040) return v->next->value.real;
    return -1.0;
  }
  // The extended data list of a chain as an entity keeps it (a line holds it; the copy is the
  // caller's).
  static RuntimeObject* listOf(const TypedValue* chain) {
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
    ObjectId id;
    EXPECT_EQ(append_entity_to_current_space(line, &id), StatusOk);
    line->close();
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 1, 0), StatusOk);
    EXPECT_EQ(persistent_impl_of(object)->setExtendedDataItems(chain), StatusOk);
    RuntimeObject* copy = g_extended_data_filing.copy(persistent_impl_of(object)->extendedData());
    object->close();
    return copy;
  }
  double style_gap_ = 0.0;
};

TEST_F(OverridesForStyleTest, TheCurrentValuesAndTheOwnOverridesAreMeasuredAgainstTheStyle) {
  const int style = g_current_dimension_style;
  EXPECT_EQ(overrides_rebuilt_for_style(style, nullptr), nullptr) << "values as the style's: nothing to store";
  EXPECT_EQ(overrides_rebuilt_for_style(-1, nullptr), nullptr);
  // A current value that differs becomes an override.
  g_dimension_settings.reals[dim_slot::kTextGap] = 0.5;
  TypedValue* chain = overrides_rebuilt_for_style(style, nullptr);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chainReal(chain, kTextGapCode), 0.5);
  // The dimension's own override stands over the current value.
  g_dimension_settings.reals[dim_slot::kTextGap] = style_gap_;
  DimensionOverride own;
  own.variable = dimension_variable_by_name("_TEXT_GAP");
  own.code = kTextGapCode;
  own.real = 0.7;
  TypedValue* own_chain = dimension_override_items(DimensionOverrideList{own});
  ASSERT_NE(own_chain, nullptr);
  RuntimeObject* list = listOf(own_chain);
  app_list_free(own_chain);
  app_list_free(chain);
  ASSERT_NE(list, nullptr);
  chain = overrides_rebuilt_for_style(style, list);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chainReal(chain, kTextGapCode), 0.7);
  app_list_free(chain);
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kTextGap], style_gap_) << "the current values as before";
  // An own override equal to the style's value leaves an empty group in its place.
  own.real = style_gap_;
  own_chain = dimension_override_items(DimensionOverrideList{own});
  RuntimeObject* equal = listOf(own_chain);
  app_list_free(own_chain);
  chain = overrides_rebuilt_for_style(style, equal);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chainReal(chain, kTextGapCode), -1.0);
  app_list_free(chain);
  delete_runtime_object(list);
  delete_runtime_object(equal);
}

}  // namespace
}  // namespace tracery
