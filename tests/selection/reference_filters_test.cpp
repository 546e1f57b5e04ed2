// The selection filters that judge block references by their array and their scale factors,
// run on entities of a real database.
#include <gtest/gtest.h>

#include "bridge/entity_append.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;

class ReferenceFiltersTest : public SelectionTest {
 protected:
  // Appends a reference to no block with the scale factors and the array counts; its id.
  static ObjectId reference(double sx, double sy, double sz, int16_t columns = 0, int16_t rows = 0) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreBlockReference;
    g_current_entity.block_index = -1;
    g_current_entity.point1 = {2.0, 2.0, 0.0};
    g_current_entity.scale[0] = sx;
    g_current_entity.scale[1] = sy;
    g_current_entity.scale[2] = sz;
    g_current_entity.column_count = columns;
    g_current_entity.row_count = rows;
    if (columns > 0 || rows > 0) {
      g_current_entity.column_spacing = 3.0;
      g_current_entity.row_spacing = 4.0;
    }
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  // The filters of the mask on the entity as the cursor reads it.
  static int passes(int mask, ObjectId id) { return run_selection_filters(mask, nullptr, id, ObjectId()); }
  // The filters of the mask on the entity seen as a part of a complex entity.
  static int passesAsSubEntity(int mask, ObjectId id) {
    EntityCoreRecord record;
    record.flags = kCoreSequenceSubEntity;
    return run_selection_filters(mask, &record, id, ObjectId());
  }
};

TEST_F(ReferenceFiltersTest, ArraysWithMoreThanOneRowOrColumnAreLeftOut) {
  const struct {
    const char* name;
    int16_t columns, rows;
    int accepted;
  } cases[] = {
      {"single reference", 0, 0, 1},
      {"array of one cell", 1, 1, 1},
      {"two columns, one row", 2, 1, 0},
      {"one column, three rows", 1, 3, 0},
      {"two columns, no row count", 2, 0, 0},
      {"four by five", 4, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectId id = reference(1.0, 1.0, 1.0, c.columns, c.rows);
    EXPECT_EQ(passes(kFilterNoArrays, id), c.accepted);
    // The array does not concern the other reference filters.
    EXPECT_EQ(passes(kFilterUniformScale | kFilterReferenceTypes, id), 1);
  }
}

TEST_F(ReferenceFiltersTest, TheArrayFilterPassesOtherEntitiesAndSubEntities) {
  const ObjectId array = reference(1.0, 1.0, 1.0, 3, 3);
  const ObjectId plain = line(0, 0, 5, 0);
  EXPECT_EQ(passes(kFilterNoArrays, array), 0);
  EXPECT_EQ(passes(kFilterNoArrays, plain), 1);
  EXPECT_EQ(passesAsSubEntity(kFilterNoArrays, array), 1);
  // A plain record of the same entity is judged by the entity.
  EntityCoreRecord record;
  EXPECT_EQ(run_selection_filters(kFilterNoArrays, &record, array, ObjectId()), 0);
}

TEST_F(ReferenceFiltersTest, OnlyReferencesScaledAlikeWithAnXScaleAboveZeroPass) {
  const struct {
    const char* name;
    double sx, sy, sz;
    int accepted;
  } cases[] = {
      {"unit scale", 1.0, 1.0, 1.0, 1},
      {"scaled by 2.5 alike", 2.5, 2.5, 2.5, 1},
      {"mirrored: x and y negative, z positive", -2.0, -2.0, 2.0, 1},
      {"tiny but above the zero tolerance", 1e-9, 1e-9, 1e-9, 1},
      {"y differs", 2.0, 3.0, 2.0, 0},
      {"z differs", 2.0, 2.0, 3.0, 0},
      {"y keeps its sign against a negative x", -2.0, 2.0, 2.0, 0},
      {"z negative", 2.0, 2.0, -2.0, 0},
      {"all negative", -2.0, -2.0, -2.0, 0},
      {"zero scale", 0.0, 0.0, 0.0, 0},
      {"below the zero tolerance", 1e-11, 1e-11, 1e-11, 0},
      {"negative below the zero tolerance", -1e-11, -1e-11, 1e-11, 0},
      {"equal within the closeness", 2.0, 2.0 * (1.0 + 1e-12), 2.0, 1},
      {"y off by one part in a million", 2.0, 2.0 * (1.0 + 1e-6), 2.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectId id = reference(c.sx, c.sy, c.sz);
    EXPECT_EQ(passes(kFilterUniformScale, id), c.accepted);
    EXPECT_EQ(passesAsSubEntity(kFilterUniformScale, id), 1);
    // The override lets every reference through.
    g_uniform_scale_override = 1;
    EXPECT_EQ(passes(kFilterUniformScale, id), 1);
    g_uniform_scale_override = 0;
  }
}

TEST_F(ReferenceFiltersTest, TheScaleFilterPassesOtherEntitiesAndCountsItsRefusals) {
  const ObjectId uneven = reference(1.0, 2.0, 1.0);
  const ObjectId even = reference(2.0, 2.0, 2.0);
  const ObjectId plain = circle(5, 5, 1);
  reset_filter_counts();
  EXPECT_EQ(passes(kFilterUniformScale | kFilterCount, plain), 1);
  EXPECT_EQ(passes(kFilterUniformScale | kFilterCount, even), 1);
  EXPECT_EQ(selection_filter_refusals(12), 0);
  EXPECT_EQ(passes(kFilterUniformScale | kFilterCount, uneven), 0);
  EXPECT_EQ(passes(kFilterUniformScale | kFilterNoArrays | kFilterCount, uneven), 0);
  EXPECT_EQ(selection_filter_refusals(12), 2);
  EXPECT_EQ(selection_filter_refusals(10), 0);
  // An uneven array is refused first by the array row, which comes first.
  const ObjectId uneven_array = reference(1.0, 2.0, 1.0, 2, 2);
  EXPECT_EQ(passes(kFilterUniformScale | kFilterNoArrays | kFilterCount, uneven_array), 0);
  EXPECT_EQ(selection_filter_refusals(10), 1);
  EXPECT_EQ(selection_filter_refusals(12), 2);
}

TEST_F(ReferenceFiltersTest, ASelectionLeavesOutArraysAndUnevenReferences) {
  const ObjectId even = reference(2.0, 2.0, 2.0);
  reference(1.0, 2.0, 1.0);
  reference(1.0, 1.0, 1.0, 2, 1);
  const ObjectId single = reference(1.0, 1.0, 1.0, 1, 1);
  answers({"ALL", ""});
  EXPECT_EQ(select_objects_flags(0, nullptr, kFilterNoArrays | kFilterUniformScale), 2)
      << testing::g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{even, single}));
  EXPECT_TRUE(printed("1 object was left out by the arrayed reference filter.")) << testing::g_selection_output;
  EXPECT_TRUE(printed("1 object was left out by the uneven scale filter.")) << testing::g_selection_output;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Viewport entities cannot be appended yet: a line of the chosen space is made current and its
// record given the viewport type and number, which is what the filter reads.
class SheetViewportFilterTest : public testing::SelectionTest {
 protected:
  static ObjectId lineIn(int sheet) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point2 = {4.0, 0.0, 0.0};
    g_current_entity.sheet_space = static_cast<int16_t>(sheet);
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  // The filter on the entity, read as a viewport with the number when type is the viewport's.
  static int passes(ObjectId id, int16_t type, int16_t number, uint8_t kind = kCoreSequencePlain) {
    seek_current_entity(id);
    g_current_entity.type = type;
    g_current_entity.viewport_id = number;
    g_filter_walker_on = 0;
    EntityCoreRecord record;
    record.flags = kind;
    const int result = run_selection_filters(kFilterNotSheetViewport, &record, id, ObjectId());
    g_filter_walker_on = 1;
    g_current_entity.type = kCoreLine;
    close_current_entity();
    return result;
  }
};

TEST_F(SheetViewportFilterTest, OnlyTheSheetsOwnViewportIsLeftOut) {
  const ObjectId sheet = lineIn(1);
  const ObjectId model = lineIn(0);
  ASSERT_TRUE(entity_in_sheet_space(sheet));
  ASSERT_FALSE(entity_in_sheet_space(model));
  const struct {
    const char* name;
    ObjectId id;
    int16_t type, number;
    uint8_t kind;
    int accepted;
  } cases[] = {
      {"the sheet's own viewport", sheet, kCoreViewport, 1, kCoreSequencePlain, 0},
      {"another viewport of the sheet", sheet, kCoreViewport, 2, kCoreSequencePlain, 1},
      {"viewport number 1 in model space", model, kCoreViewport, 1, kCoreSequencePlain, 1},
      {"a line of the sheet", sheet, kCoreLine, 1, kCoreSequencePlain, 1},
      {"part of a complex entity", sheet, kCoreViewport, 1, kCoreSequenceSubEntity, 1},
      {"a complex entity", sheet, kCoreViewport, 1, kCoreSequenceComplex, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(passes(c.id, c.type, c.number, c.kind), c.accepted);
  }
}

}  // namespace
}  // namespace tracery
