// Dimension block generation: the block a dimension gets from its points and the settings, its
// index kept when it is generated again, the settings as before afterwards, a preview that
// stores nothing, and the pictures of the linear, ordinate and angular layouts.
#include "annotation/dimension_emit.h"
#include "annotation/dimension_generation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/arrow_blocks.h"
#include "annotation/dimension_layouts.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/block_record.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "model/values/core_record_services.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Drawn {
  int type;
  Point3 p1, p2;
  int16_t layer;
  int16_t block;
};

class DimensionGenerationTest : public testing::DrawingTest {
 protected:
  DimensionGenerationTest() : DrawingTest(testing::DatabaseSetup{.keepInMemory = true}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    DimensionSettings& s = g_dimension_settings;
    std::memset(&s, 0, sizeof s);
    s.reals[dim_slot::kArrowSize] = 0.18;
    s.reals[dim_slot::kExtensionOffset] = 0.0625;
    s.reals[dim_slot::kExtensionOvershoot] = 0.18;
    s.reals[dim_slot::kTextHeight] = 0.18;
    s.reals[dim_slot::kTextGap] = 0.09;
    s.reals[13] = 1.0;  // linear scale
    s.words[1] = 2;     // precision
    s.words[0] = 2;     // decimal
    s.bytes[dim_slot::kTextMovement] = 3;
    s.flags[dim_slot::kTextVerticalMode] = 1;
    s.text_style_index = 0;
  }
  static int block_count() { return table_record_count(&g_block_table); }
  // A rotated linear dimension measuring from the first origin to the second, its line at y.
  static void linear(Point3 o1, Point3 o2, double y, int type = 0) {
    close_current_entity();
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    EntityRecord& e = g_current_entity;
    e.type = kCoreDimension;
    e.dimension_type = static_cast<int16_t>(type);
    e.def_points[1] = o1;
    e.def_points[2] = o2;
    e.def_points[0] = Point3{o2.x, y, 0.0};
    e.annotation_point1 = Point3{(o1.x + o2.x) / 2.0, y, 0.0};
    e.block_index = -1;
    e.dim_style = -1;
  }
  // The block's entities; the current entity is as before afterwards.
  static std::vector<Drawn> block_entities(int index) {
    SavedCursorState* saved = new_entity_walker();
    std::vector<Drawn> out = read_block(index);
    delete_entity_walker(saved);
    return out;
  }
  static std::vector<Drawn> read_block(int index) {
    std::vector<Drawn> out;
    const ObjectId id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
    DbObjectFacade* object = nullptr;
    if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return out;
    std::vector<ObjectId> ids;
    if (BlockRecordImpl* block = block_record_impl_of(object); block && block->entityList()->inDatabase()) {
      ObjectIterator iterator;
      iterator.start(block->entityList(), 0);
      for (ObjectId e = iterator.current(); !e.isNull(); e = iterator.step(0, 1)) ids.push_back(e);
    }
    object->close();
    for (const ObjectId& e : ids) {
      seek_current_entity(e);
      const EntityRecord& r = g_current_entity;
      if (r.type <= 0) continue;  // erased
      out.push_back({r.type, r.point1, r.type == kCoreLine ? r.point2 : r.point1, r.layer, r.block_index});
    }
    close_current_entity();
    return out;
  }
  static int count(const std::vector<Drawn>& drawn, int type) {
    int n = 0;
    for (const Drawn& d : drawn) n += d.type == type;
    return n;
  }
  // Lines standing at x from y_low to y_high (either way round).
  static int vertical_lines_at(const std::vector<Drawn>& drawn, double x, double y_low, double y_high) {
    int n = 0;
    for (const Drawn& d : drawn) {
      if (d.type != kCoreLine || std::fabs(d.p1.x - x) > 1e-9 || std::fabs(d.p2.x - x) > 1e-9) continue;
      n += std::fabs(std::min(d.p1.y, d.p2.y) - y_low) < 1e-9 && std::fabs(std::max(d.p1.y, d.p2.y) - y_high) < 1e-9;
    }
    return n;
  }
  // The extent along x of the horizontal lines at y.
  static void horizontal_extent(const std::vector<Drawn>& drawn, double y, double* low, double* high) {
    *low = 1e300;
    *high = -1e300;
    for (const Drawn& d : drawn) {
      if (d.type != kCoreLine || std::fabs(d.p1.y - y) > 1e-9 || std::fabs(d.p2.y - y) > 1e-9) continue;
      *low = std::min({*low, d.p1.x, d.p2.x});
      *high = std::max({*high, d.p1.x, d.p2.x});
    }
  }
  static int generate() {
    generate_dimension_block();
    return g_current_entity.block_index;
  }
};

TEST_F(DimensionGenerationTest, RotatedLinearDimensionGetsItsBlockAndKeepsItsIndex) {
  const int before = block_count();
  const DimensionSettings settings_before = g_dimension_settings;
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  const int index = generate();
  ASSERT_EQ(index, before);
  EXPECT_EQ(block_count(), before + 1);
  EXPECT_TRUE(g_current_entity.dimension_type & kDimensionOwnBlockFlag);
  EXPECT_EQ(std::memcmp(&settings_before, &g_dimension_settings, sizeof settings_before), 0);
  EXPECT_EQ(g_dim_work.scale, 0.0);
  EXPECT_DOUBLE_EQ(g_dim_work.measured, 8.0);
  const std::vector<Drawn> drawn = block_entities(index);
  // Extension lines from the offset above each origin to the overshoot above the line.
  EXPECT_EQ(vertical_lines_at(drawn, 1.0, 1.0625, 3.18), 1);
  EXPECT_EQ(vertical_lines_at(drawn, 9.0, 1.0625, 3.18), 1);
  // The text stands above the line, which runs unbroken between the arrows.
  double low = 0.0, high = 0.0;
  horizontal_extent(drawn, 3.0, &low, &high);
  EXPECT_NEAR(low, 1.18, 1e-9);
  EXPECT_NEAR(high, 8.82, 1e-9);
  EXPECT_EQ(count(drawn, kCoreFilledQuadVariant), 2);
  EXPECT_EQ(count(drawn, kCoreObjectOnly), 1) << "the text";
  // Three definition points on the reserved layer.
  const int layer = find_or_create_layer("*DIMENSION_POINTS");
  ASSERT_GT(layer, 0);
  int points = 0;
  for (const Drawn& d : drawn) points += d.type == kCorePoint && d.layer == layer;
  EXPECT_EQ(points, 3);
  // Generated again: the same block, its old entities gone.
  EXPECT_EQ(generate(), index);
  EXPECT_EQ(block_count(), before + 1);
  const std::vector<Drawn> again = block_entities(index);
  ASSERT_EQ(again.size(), drawn.size());
  for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(again[i].type, drawn[i].type) << i;
  // A dimension without its own block gets a new one.
  g_current_entity.dimension_type = 0;
  EXPECT_EQ(generate(), before + 1);
}

TEST_F(DimensionGenerationTest, UserLayerOfTheReservedNameIsAnotherLayer) {
  EXPECT_EQ(find_or_create_layer("DIMENSION_POINTS"), find_or_create_layer("DIMENSION_POINTS"));
  EXPECT_NE(find_or_create_layer("DIMENSION_POINTS"), find_or_create_layer("*DIMENSION_POINTS"));
}

TEST_F(DimensionGenerationTest, PreviewDrawsWithoutStoring) {
  static int drawn = 0;
  static std::vector<int> types;
  drawn = 0;
  types.clear();
  g_dimension_preview_draw = [] {
    ++drawn;
    types.push_back(g_current_entity.type);
  };
  const int before = block_count();
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  g_current_entity.block_index = 5;
  g_dim_work.previewing = 1;
  generate_dimension_block();
  g_dim_work.previewing = 0;
  EXPECT_EQ(block_count(), before);
  EXPECT_EQ(g_current_entity.block_index, 5) << "the index it had";
  EXPECT_GE(drawn, 5);
  for (int type : types) EXPECT_NE(type, kCorePoint) << "no definition point";
}

TEST_F(DimensionGenerationTest, LinearCasesDrawTheirPieces) {
  // Origins level with the line: extension lines of the overshoot only, starting the offset off.
  linear({1, 3, 0}, {9, 3, 0}, 3.0);
  std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_EQ(vertical_lines_at(drawn, 1.0, 3.0625, 3.18), 1);
  EXPECT_EQ(vertical_lines_at(drawn, 9.0, 3.0625, 3.18), 1);
  // The same x: a measure of 0 and both extension lines.
  linear({4, 1, 0}, {4, 2, 0}, 3.0);
  drawn = block_entities(generate());
  EXPECT_DOUBLE_EQ(g_dim_work.measured, 0.0);
  EXPECT_EQ(vertical_lines_at(drawn, 4.0, 1.0625, 3.18), 1);
  EXPECT_EQ(vertical_lines_at(drawn, 4.0, 2.0625, 3.18), 1);
  // Suppressed first extension line and first dimension line: one extension line, one arrow.
  g_dimension_settings.flags[dim_slot::kSuppressExtension1] = 1;
  g_dimension_settings.bytes[dim_slot::kSuppressDimensionLine1] = 1;
  g_dimension_settings.flags[dim_slot::kTextVerticalMode] = 0;
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  drawn = block_entities(generate());
  EXPECT_EQ(vertical_lines_at(drawn, 1.0, 1.0625, 3.18), 0);
  EXPECT_EQ(vertical_lines_at(drawn, 9.0, 1.0625, 3.18), 1);
  EXPECT_EQ(count(drawn, kCoreFilledQuadVariant), 1);
  double low = 0.0, high = 0.0;
  horizontal_extent(drawn, 3.0, &low, &high);
  EXPECT_GT(low, 4.0) << "the remaining piece runs from the second foot to the text";
  EXPECT_NEAR(high, 8.82, 1e-9);
}

TEST_F(DimensionGenerationTest, ObliqueQuarterTurnDrawsAsNone) {
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  const std::vector<Drawn> plain = block_entities(generate());
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  g_current_entity.annotation_value1 = std::acos(-1.0) / 2.0;
  const std::vector<Drawn> quarter = block_entities(generate());
  ASSERT_EQ(plain.size(), quarter.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].type, quarter[i].type);
    EXPECT_NEAR(plain[i].p1.x, quarter[i].p1.x, 1e-9);
    EXPECT_NEAR(plain[i].p2.y, quarter[i].p2.y, 1e-9);
  }
}

TEST_F(DimensionGenerationTest, TicksAreDiagonalStrokesAndTheLineOvershoots) {
  g_dimension_settings.reals[dim_slot::kTickSize] = 0.1;
  g_dimension_settings.reals[dim_slot::kDimensionLineOvershoot] = 0.05;
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  const std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_EQ(count(drawn, kCoreFilledQuadVariant), 0);
  int strokes = 0;
  for (const Drawn& d : drawn) {
    if (d.type != kCoreLine) continue;
    const double dx = d.p2.x - d.p1.x, dy = d.p2.y - d.p1.y;
    if (std::fabs(std::fabs(dx) - 0.2) < 1e-9 && std::fabs(dx - dy) < 1e-9) ++strokes;
  }
  EXPECT_EQ(strokes, 2);
  double low = 0.0, high = 0.0;
  horizontal_extent(drawn, 3.0, &low, &high);
  EXPECT_NEAR(low, 0.95, 1e-9);
  EXPECT_NEAR(high, 9.05, 1e-9);
}

TEST_F(DimensionGenerationTest, ArrowBlocksOrNothingAtTheTips) {
  // The open kind: two references to its block.
  std::strcpy(g_dimension_settings.block_names[0], lookup_message(121, 8));
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_EQ(count(drawn, kCoreBlockReference), 2);
  EXPECT_EQ(count(drawn, kCoreFilledQuadVariant), 0);
  const int open = arrow_block_index(lookup_message(121, 8));
  for (const Drawn& d : drawn)
    if (d.type == kCoreBlockReference) {
      EXPECT_EQ(d.block, open);
    }
  // The kind of no arrow: nothing at the tips and the line at full length.
  std::strcpy(g_dimension_settings.block_names[0], lookup_message(121, 11));
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  drawn = block_entities(generate());
  EXPECT_EQ(count(drawn, kCoreBlockReference), 0);
  EXPECT_EQ(count(drawn, kCoreFilledQuadVariant), 0);
  double low = 0.0, high = 0.0;
  horizontal_extent(drawn, 3.0, &low, &high);
  EXPECT_NEAR(low, 1.0, 1e-9);
  EXPECT_NEAR(high, 9.0, 1e-9);
}

TEST_F(DimensionGenerationTest, OrdinateLeaderIsStraightWhenLevelElseJogs) {
  for (double end_y : {2.0, 3.0}) {
    linear({1, 2, 0}, {5, end_y, 0}, 0.0, 6);
    g_current_entity.def_points[0] = Point3{0, 0, 0};
    const std::vector<Drawn> drawn = block_entities(generate());
    EXPECT_EQ(count(drawn, kCoreLine), end_y == 2.0 ? 1 : 3) << end_y;
    EXPECT_DOUBLE_EQ(g_dim_work.measured, 2.0) << "an ordinate of y";
  }
}

TEST_F(DimensionGenerationTest, ParallelLinesGiveAnAngularDimensionNoPicture) {
  linear({0, 0, 0}, {5, 0, 0}, 0.0, 2);
  g_current_entity.def_points[3] = Point3{0, 2, 0};
  g_current_entity.def_points[0] = Point3{5, 2, 0};
  g_current_entity.annotation_point2 = Point3{2, 1, 0};
  const std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_EQ(count(drawn, kCoreLine) + count(drawn, kCoreArc) + count(drawn, kCoreObjectOnly), 0);
  EXPECT_EQ(count(drawn, kCorePoint), 5) << "only the definition points";
}

TEST_F(DimensionGenerationTest, ThreePointAngleOnTheReflexSideMeasuresIt) {
  linear({1, 0, 0}, {0, 1, 0}, 0.0, 5);
  g_current_entity.def_points[3] = Point3{0, 0, 0};   // vertex
  g_current_entity.def_points[0] = Point3{-2, -2, 0};  // on the reflex side
  const std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_GT(g_dim_work.measured, std::acos(-1.0));
  EXPECT_GE(count(drawn, kCoreArc), 1);
}

// A radius or diameter dimension of the curve point and the far point (centre or opposite point).
void radial(int type, Point3 curve, Point3 far) {
  close_current_entity();
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  EntityRecord& e = g_current_entity;
  e.type = kCoreDimension;
  e.dimension_type = static_cast<int16_t>(type);
  e.def_points[3] = curve;
  e.def_points[0] = far;
  e.annotation_point1 = Point3{(curve.x + far.x) / 2.0, curve.y, 0.0};
  e.block_index = -1;
  e.dim_style = -1;
}

TEST_F(DimensionGenerationTest, RadiusHasOneArrowAndOnePiece) {
  radial(4, {3, 0, 0}, {0, 0, 0});
  const std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_DOUBLE_EQ(g_dim_work.measured, 3.0);
  EXPECT_EQ(count(drawn, kCoreFilledQuadVariant), 1);
  EXPECT_EQ(count(drawn, kCoreLine), 1);
  EXPECT_EQ(count(drawn, kCorePoint), 2);
}

TEST_F(DimensionGenerationTest, SmallDiameterPutsEverythingOutsideWithItsCentreMark) {
  g_dimension_settings.reals[dim_slot::kCentreMark] = 0.09;
  g_dimension_settings.bytes[dim_slot::kTextMovement] = 0;
  radial(3, {0.1, 0, 0}, {-0.1, 0, 0});
  std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_EQ(g_dim_work.text_state, -1);
  EXPECT_EQ(g_dim_work.arrow_state, -1);
  // The cross of the mark about the middle.
  int cross = 0;
  for (const Drawn& d : drawn)
    cross += d.type == kCoreLine && std::fabs((d.p1.x + d.p2.x) / 2.0) < 1e-9 && std::fabs((d.p1.y + d.p2.y) / 2.0) < 1e-9 &&
             std::fabs(std::hypot(d.p2.x - d.p1.x, d.p2.y - d.p1.y) - 0.18) < 1e-9;
  EXPECT_EQ(cross, 2);
  // Without a centre mark size there is none.
  g_dimension_settings.reals[dim_slot::kCentreMark] = 0.0;
  radial(3, {0.1, 0, 0}, {-0.1, 0, 0});
  const std::vector<Drawn> plain = block_entities(generate());
  EXPECT_EQ(count(plain, kCoreLine), count(drawn, kCoreLine) - 2);
}

TEST_F(DimensionGenerationTest, NegativeGapBoxesThePlainMeasurementOnly) {
  g_dimension_settings.flags[dim_slot::kTextVerticalMode] = 0;
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  const int plain = count(block_entities(generate()), kCoreLine);
  g_dimension_settings.reals[dim_slot::kTextGap] = -0.09;
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  EXPECT_EQ(count(block_entities(generate()), kCoreLine), plain + 4);
  g_dimension_settings.flags[dim_slot::kToleranceMode] = 1;
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  EXPECT_EQ(count(block_entities(generate()), kCoreLine), plain);
}

TEST_F(DimensionGenerationTest, EntityStyleIsUsedAndTheCurrentSettingsComeBackUnchanged) {
  // A style of arrows 0.5 long; the current settings keep 0.18.
  const DimensionSettings current = g_dimension_settings;
  g_dimension_settings.reals[dim_slot::kArrowSize] = 0.5;
  g_dim_settings = CoreDimStyleRecord{};
  std::strcpy(g_dim_settings.name, "LONG_ARROWS");
  const int style = table_record_count(current_table_id(kTableKindDimensionStyle));
  ASSERT_EQ(put_dim_style_record(style), StatusOk);
  g_dimension_settings = current;
  g_dim_settings = CoreDimStyleRecord{};
  const CoreDimStyleRecord record_before = g_dim_settings;
  linear({1, 1, 0}, {9, 1, 0}, 3.0);
  g_current_entity.dim_style = static_cast<int16_t>(style);
  const std::vector<Drawn> drawn = block_entities(generate());
  EXPECT_EQ(std::memcmp(&current, &g_dimension_settings, sizeof current), 0);
  EXPECT_TRUE(dimension_style_records_equal(record_before, g_dim_settings));
  double low = 0.0, high = 0.0;
  horizontal_extent(drawn, 3.0, &low, &high);
  EXPECT_NEAR(low, 1.5, 1e-9) << "the line starts beyond the style's arrow";
  EXPECT_NEAR(high, 8.5, 1e-9);
}

TEST_F(DimensionGenerationTest, HorizontalOutsideTextOnAnInclinedLineGetsAHorizontalPiece) {
  g_dimension_settings.flags[dim_slot::kTextOutsideHorizontal] = 1;
  g_dimension_settings.flags[dim_slot::kTextVerticalMode] = 0;
  g_dimension_settings.bytes[dim_slot::kTextMovement] = 0;
  auto horizontal_pieces = [](const std::vector<Drawn>& drawn) {
    int n = 0;
    for (const Drawn& d : drawn)
      n += d.type == kCoreLine && std::fabs(d.p1.y - d.p2.y) < 1e-9 && std::fabs(std::fabs(d.p2.x - d.p1.x) - 0.18) < 1e-9;
    return n;
  };
  // An aligned dimension too short for its text, on a line at 45 degrees.
  linear({1, 1, 0}, {1.2, 1.2, 0}, 0.0, 1);
  g_current_entity.def_points[0] = Point3{1.2, 1.2, 0};
  std::vector<Drawn> drawn = block_entities(generate());
  ASSERT_EQ(g_dim_work.text_state, -1);
  EXPECT_EQ(horizontal_pieces(drawn), 1);
  // Without the switch there is none.
  g_dimension_settings.flags[dim_slot::kTextOutsideHorizontal] = 0;
  linear({1, 1, 0}, {1.2, 1.2, 0}, 0.0, 1);
  g_current_entity.def_points[0] = Point3{1.2, 1.2, 0};
  drawn = block_entities(generate());
  EXPECT_EQ(horizontal_pieces(drawn), 0);
}

TEST_F(DimensionGenerationTest, TheTextBoxCrossesTheArcOnItsSidesWithinTheArc) {
  // A box of half extents 0.5 + gap by 0.1 + gap about (0, 2) on the circle of radius 2: the
  // circle passes through its upright sides at 90 degrees less and more 17.16.
  g_dim_work.scale = 1.0;
  g_dim_work.text_half_width = 0.5;
  g_dim_work.text_half_height = 0.1;
  g_dim_work.text_turned = 0;
  g_dimension_text_point = Point3{0.0, 2.0, 0.0};
  const double side = std::atan2(std::sqrt(4.0 - 0.59 * 0.59), 0.59);
  std::vector<double> crossings;
  ASSERT_EQ(arc_text_box_crossings(Point3{0, 0, 0}, 2.0, 0.0, M_PI, &crossings), 2);
  EXPECT_NEAR(crossings[0], side, 1e-9);
  EXPECT_NEAR(crossings[1], M_PI - side, 1e-9);
  // An arc ending under the box keeps only the crossing within it; one past the box none.
  EXPECT_EQ(arc_text_box_crossings(Point3{0, 0, 0}, 2.0, 0.0, M_PI / 2.0, &crossings), 1);
  EXPECT_EQ(arc_text_box_crossings(Point3{0, 0, 0}, 2.0, M_PI, M_PI / 2.0, &crossings), 0);
  // The arc's start is measured from a1, across the zero direction too.
  ASSERT_EQ(arc_text_box_crossings(Point3{0, 0, 0}, 2.0, -M_PI / 2.0, 3.0 * M_PI / 2.0, &crossings), 2);
  EXPECT_NEAR(crossings[0], M_PI / 2.0 + side, 1e-9);
  EXPECT_EQ(arc_text_box_crossings(Point3{0, 0, 0}, 0.0, 0.0, M_PI, &crossings), 0) << "no circle";
  g_dim_work.scale = 0.0;
}

TEST_F(DimensionGenerationTest, APlacedTextTakesTheRadialPointRoundTheCircle) {
  // Radius 3 about the origin, its text placed straight above the centre: the curve point moves
  // to the top of the circle; a diameter's far point goes to the bottom with it.
  const struct {
    int type;
    Point3 far;
    Point3 curve_after, far_after;
  } cases[] = {{4, {0, 0, 0}, {0, 3, 0}, {0, 0, 0}}, {3, {-3, 0, 0}, {0, 3, 0}, {0, -3, 0}}};
  for (const auto& c : cases) {
    radial(c.type, {3, 0, 0}, c.far);
    g_current_entity.dimension_type = static_cast<int16_t>(c.type | kDimensionUserTextFlag);
    g_current_entity.annotation_point1 = Point3{0.0, 5.0, 0.0};
    generate();
    const EntityRecord& e = g_current_entity;
    SCOPED_TRACE(c.type);
    EXPECT_NEAR(e.def_points[3].x, c.curve_after.x, 1e-9);
    EXPECT_NEAR(e.def_points[3].y, c.curve_after.y, 1e-9);
    EXPECT_NEAR(e.def_points[0].x, c.far_after.x, 1e-9);
    EXPECT_NEAR(e.def_points[0].y, c.far_after.y, 1e-9);
    EXPECT_DOUBLE_EQ(g_dim_work.measured, c.type == 4 ? 3.0 : 6.0);
  }
}

TEST_F(DimensionGenerationTest, AHorizontalTextBeyondTheFirstLegClearsIt) {
  // An angle of 5 degrees from an upright first leg at a small radius: the wide text goes
  // outside, before the first leg, horizontal; its box ends right of the leg.
  g_dimension_settings.flags[dim_slot::kTextInsideHorizontal] = 1;
  g_dimension_settings.flags[dim_slot::kTextOutsideHorizontal] = 1;
  close_current_entity();
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  EntityRecord& e = g_current_entity;
  e.type = kCoreDimension;
  e.dimension_type = 5;
  const double a1 = M_PI / 2.0, a = 5.0 * M_PI / 180.0, r = 0.3;
  e.def_points[1] = Point3{r * std::cos(a1), r * std::sin(a1), 0};
  e.def_points[2] = Point3{r * std::cos(a1 + a), r * std::sin(a1 + a), 0};
  e.def_points[3] = Point3{0, 0, 0};
  e.def_points[0] = Point3{r * std::cos(a1 + a / 2), r * std::sin(a1 + a / 2), 0};
  set_entity_text(e.annotation_text, "<> WIDE TEXT");
  e.block_index = -1;
  e.dim_style = -1;
  generate();
  ASSERT_LT(g_dim_work.text_state, 0) << "the text is outside";
  const Point3 text = g_current_entity.annotation_point1;
  EXPECT_GE(text.x - g_dim_work.text_half_width - g_dimension_settings.reals[dim_slot::kTextGap], -1e-9)
      << text.x << "," << text.y << " half width " << g_dim_work.text_half_width;
}

}  // namespace
}  // namespace tracery

