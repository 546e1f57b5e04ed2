/*
 * Checks the functions that work in place on the shared record g_current_entity: beginning an
 * entity, turning its points between the world and its own frame, moving it by an offset and
 * placing its text. A test sets the current properties or some fields of the record, calls one of
 * these functions and reads the record back. begin_entity overwrites properties from the current
 * settings, so fields a test wants to keep are set after it, while begin_entity_bare leaves the
 * others alone. The text tests replace the measuring function by one with simple proportions so
 * that positions can be worked out by hand. Prompts that show a default are checked here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/current_entity.h"
#include "core/entity_type_table.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class CurrentEntityTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // The values from here to the elevation all differ, so a field filled from the wrong setting
    // shows up in the checks.
    g_current_layer = 4;
    g_current_colour = 3;
    g_current_linetype = 6;
    g_current_linetype_scale = 2.5;
    g_current_thickness = 1.5;
    g_current_dimension_style = 2;
    g_model_coordsys.elevation = 7.0;
    // The current system is the model's own, so a test that tilts g_model_coordsys also tilts the
    // frame in which entities are begun.
    g_current_coordsys = &g_model_coordsys;
    g_tiled_mode = 1;
  }
  void TearDown() override {
    // One test points the list at the sheet viewport; the pointer is cleared so that it does not
    // carry over into the next test.
    g_viewport_list = nullptr;
    TraceryTest::TearDown();
  }
};

TEST_F(CurrentEntityTest, BeginTakesTheCurrentPropertiesByType) {
  constexpr double kCurrentElevation = 7.0;
  constexpr double kCurrentThickness = 1.5;
  // Lines and points take the thickness but no elevation, since their points carry their own z.
  // Block references and dimensions take the elevation alone, 3D faces and viewports neither. The
  // begin and end of a block ignore the current layer, colour and linetype as well and get layer 0
  // and the by-layer values.
  struct Case {
    int16_t type;
    int16_t layer, colour, linetype;
    double elevation, thickness;
  } cases[] = {
      {kCoreLine, 4, 3, 6, 0.0, kCurrentThickness},
      {kCorePoint, 4, 3, 6, 0.0, kCurrentThickness},
      {kCoreCircle, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreShape, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreText, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreArc, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreFilledQuad, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreFilledQuadVariant, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreBlockBegin, 0, kColourByLayer, kLinetypeByLayer, 0.0, 0.0},
      {kCoreBlockEnd, 0, kColourByLayer, kLinetypeByLayer, 0.0, 0.0},
      {kCoreBlockReference, 4, 3, 6, kCurrentElevation, 0.0},
      {kCoreAttributeDefinition, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreAttribute, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreSequenceEnd, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCorePolyline, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreVertex, 4, 3, 6, kCurrentElevation, kCurrentThickness},
      {kCoreFace3d, 4, 3, 6, 0.0, 0.0},
      {kCoreDimension, 4, 3, 6, kCurrentElevation, 0.0},
      {kCoreViewport, 4, 3, 6, 0.0, 0.0},
      {kCoreObjectOnly, 4, 3, 6, kCurrentElevation, kCurrentThickness},
  };
  for (const Case& c : cases) {
    g_current_entity = EntityRecord{};
    // Values that no case expects: a type that should get 0 has to have it written, because a
    // field left alone would still read -99.
    g_current_entity.elevation = -99.0;
    g_current_entity.thickness = -99.0;
    // Raised beforehand for the same reason, so that the zeros checked below prove the flags were
    // cleared.
    g_current_entity.visibility = 1;
    g_current_entity.follow_flag = 1;
    begin_entity(c.type);
    const EntityRecord& e = g_current_entity;
    SCOPED_TRACE(c.type);
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.follow_flag, 0);
    EXPECT_EQ(e.visibility, 0);
    EXPECT_EQ(e.layer, c.layer);
    EXPECT_EQ(e.colour, c.colour);
    EXPECT_EQ(e.linetype, c.linetype);
    EXPECT_EQ(e.elevation, c.elevation);
    EXPECT_EQ(e.thickness, c.thickness);
    // The linetype scale is the same for all the types in the table, the block begin and end
    // included.
    EXPECT_EQ(e.linetype_scale, 2.5);
    EXPECT_EQ(e.sheet_space, 0);
  }
}

TEST_F(CurrentEntityTest, TypeSpecificDefaults) {
  // Stand for the leftovers of an earlier array of blocks, which a new reference must not inherit.
  g_current_entity.column_count = 3;
  g_current_entity.row_spacing = 4.0;
  begin_entity(kCoreBlockReference);
  EXPECT_EQ(g_current_entity.column_count, 0);
  EXPECT_EQ(g_current_entity.row_spacing, 0.0);

  g_current_entity.block_index = 5;
  g_current_entity.annotation_value1 = 1.0;
  begin_entity(kCoreDimension);
  // The stale index goes to -1 and not to 0, while the style comes from the current dimension
  // style set in SetUp.
  EXPECT_EQ(g_current_entity.block_index, -1);
  EXPECT_EQ(g_current_entity.dim_style, 2);
  EXPECT_EQ(g_current_entity.annotation_value1, 0.0);
}

TEST_F(CurrentEntityTest, ExtrusionIsTheCoordinateSystemNormalExceptForFaces) {
  // The normal is the cross product of the two axes: (1,0,0) x (0,0,1) = (0,-1,0).
  g_model_coordsys.x_axis = Vector3{1.0, 0.0, 0.0};
  g_model_coordsys.y_axis = Vector3{0.0, 0.0, 1.0};  // tilted: normal along -Y
  // The matrices are derived from the axes and have to be computed again after the axes change,
  // before an entity is begun.
  update_coordinate_system_matrices();
  begin_entity(kCoreCircle);
  EXPECT_NEAR(g_current_entity.extrusion.y, -1.0, 1e-12);
  begin_entity(kCoreFace3d);
  // Under the same tilted system a face still gets the world's z axis, as its corners are not held
  // in a tilted plane.
  EXPECT_EQ(g_current_entity.extrusion.z, 1.0);
  EXPECT_EQ(g_current_entity.extrusion.y, 0.0);
}

TEST_F(CurrentEntityTest, SheetSpaceWhenTheSheetViewHeadsTheListOutsideTiledMode) {
  // Both conditions are needed: the sheet view at the head of the list and tiled mode off. Turning
  // tiled mode back on below, with the list unchanged, is enough to give 0 again.
  g_viewport_list = &g_sheet_viewport;
  g_tiled_mode = 0;
  begin_entity(kCoreLine);
  EXPECT_EQ(g_current_entity.sheet_space, 1);
  g_tiled_mode = 1;
  begin_entity(kCoreLine);
  EXPECT_EQ(g_current_entity.sheet_space, 0);
}

TEST_F(CurrentEntityTest, OldLineFormIsReportedAndBegunAsALine) {
  // The old type is not stored: one assertion is reported and the record still ends up as a usable
  // line.
  begin_entity(kCoreOldLine);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_current_entity.type, kCoreLine);
}

TEST_F(CurrentEntityTest, BareBeginChangesOnlyTypeAndFollowFlag) {
  begin_entity(kCoreLine);
  g_current_entity.follow_flag = 1;
  g_current_entity.point1 = Point3{1, 2, 3};
  // Copied after the flag and the point are set, so it holds the state that the bare begin must
  // carry over to the circle.
  const EntityRecord before = g_current_entity;
  begin_entity_bare(kCoreCircle);
  EXPECT_EQ(g_current_entity.type, kCoreCircle);
  EXPECT_EQ(g_current_entity.follow_flag, 0);
  EXPECT_EQ(g_current_entity.layer, before.layer);
  EXPECT_EQ(g_current_entity.point1.y, 2.0);
  EXPECT_EQ(g_current_entity.thickness, before.thickness);
}

TEST_F(CurrentEntityTest, RotateByCosSinAndNormalFrameRoundTrip) {
  // The cosine comes first, then the sine: {0, 1} is a quarter turn that takes (1,0) to (0,1) and
  // leaves z as it was.
  const double quarter[2] = {0.0, 1.0};
  Point3 p{1.0, 0.0, 5.0};
  rotate_by_cos_sin(quarter, p);
  EXPECT_NEAR(p.x, 0.0, 1e-15);
  EXPECT_NEAR(p.y, 1.0, 1e-15);
  EXPECT_EQ(p.z, 5.0);

  // Here the normal is (0,1,0) x (0,0,1) = (1,0,0), so the world x of point1, 1.0, becomes its z
  // in the normal frame.
  g_model_coordsys.x_axis = Vector3{0.0, 1.0, 0.0};
  g_model_coordsys.y_axis = Vector3{0.0, 0.0, 1.0};
  update_coordinate_system_matrices();
  g_current_entity.point1 = Point3{1.0, 2.0, 3.0};
  g_current_entity.point3 = Point3{-4.0, 5.0, 6.0};
  current_points_world_to_normal();
  corner_points_world_to_normal();
  EXPECT_NEAR(g_current_entity.point1.z, 1.0, 1e-12);  // the normal is world X
  // Both conversions are undone, each by its own inverse, so point1 and point3 must come back to
  // their world values.
  current_points_normal_to_world();
  corner_points_normal_to_world();
  EXPECT_NEAR(g_current_entity.point1.x, 1.0, 1e-12);
  EXPECT_NEAR(g_current_entity.point1.y, 2.0, 1e-12);
  EXPECT_NEAR(g_current_entity.point3.x, -4.0, 1e-12);
  EXPECT_NEAR(g_current_entity.point3.z, 6.0, 1e-12);
}

class EntityTypeTableTest : public TraceryTest {};

TEST_F(EntityTypeTableTest, TranslationMovesWorldTypesByTheOffsetAndFrameTypesInTheirFrame) {
  // Three different components, so that a mix-up of axes shows in the results.
  g_entity_offset = Vector3{1.0, 2.0, 3.0};
  begin_entity_bare(kCoreLine);
  g_current_entity.point1 = Point3{0, 0, 0};
  g_current_entity.point2 = Point3{1, 1, 1};
  translate_current_entity();  // the counter is 0: nothing moves
  EXPECT_EQ(g_current_entity.point2.x, 1.0);

  g_entity_offset_active = 1;
  translate_current_entity();
  // Both ends move by the whole offset: point1 goes from the origin to (1,2,3), and y of point2
  // from 1 to 3.
  EXPECT_EQ(g_current_entity.point1.x, 1.0);
  EXPECT_EQ(g_current_entity.point1.z, 3.0);
  EXPECT_EQ(g_current_entity.point2.y, 3.0);

  // A circle whose extrusion is world X: its frame's z is world x.
  begin_entity_bare(kCoreCircle);
  g_current_entity.centre = Point3{0, 0, 0};
  g_current_entity.elevation = 10.0;
  g_current_entity.extrusion = Vector3{1.0, 0.0, 0.0};
  translate_current_entity();
  // The offset's x of 1 lies along the normal and goes into the elevation, 10 to 11. The 2 and 3
  // lie in the circle's plane and move its centre.
  EXPECT_NEAR(g_current_entity.elevation, 11.0, 1e-12);
  // The length is compared rather than x and y, which keeps the check independent of how the
  // frame's axes are turned about the normal.
  const double moved = std::hypot(g_current_entity.centre.x, g_current_entity.centre.y);
  EXPECT_NEAR(moved, std::hypot(2.0, 3.0), 1e-12);
}

TEST_F(EntityTypeTableTest, NamesComeFromTheCatalogueAndEveryEntityTypeHasItems) {
  loadMessages();
  // The names are taken from the message catalogue, so the messages have to be loaded first.
  build_entity_type_names();
  EXPECT_STREQ(entity_type_name(kCoreCircle), "CIRCLE");
  // A negative type number gives the same name as the positive one, and a number outside the table
  // gives "?" instead of null.
  EXPECT_STREQ(entity_type_name(-kCoreArc), "ARC");
  EXPECT_STREQ(entity_type_name(40), "?");
  for (int t : {1, 2, 3, 4, 7, 8, 9, 11, 12, 14, 15, 16, 19, 20, 21, 22, 23, 24, 26})
    EXPECT_NE(entity_type_items(t), nullptr) << t;
  // These numbers have no item list, so a caller has to expect null.
  for (int t : {0, 5, 6, 10, 13, 17, 25, 27}) EXPECT_EQ(entity_type_items(t), nullptr) << t;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

class PromptWithDefaultTest : public testing::TraceryTest {};

TEST_F(PromptWithDefaultTest, DefaultIsShownThroughItsFormatAndAllowsAnEmptyAnswer) {
  loadMessages();
  prompt_with_default("Radius", "2.5");
  EXPECT_STREQ(kept_prompt(), "Radius <2.5>: ");
  // An empty default leaves out the angle brackets altogether.
  prompt_with_default("Radius", "");
  EXPECT_STREQ(kept_prompt(), "Radius: ");
  uint32_t options = 0x10;
  prompt_with_formatted_default("Point", 1, "%.1f,%.1f", 1.0, 2.0, options);
  EXPECT_STREQ(kept_prompt(), "Point <1.0,2.0>: ");
  // Bit 0x04 is added when there is a default and taken away again when there is none; the
  // caller's 0x10 stays in both cases.
  EXPECT_EQ(options, 0x14u);
  prompt_with_formatted_default("Point", 0, "%.1f,%.1f", 1.0, 2.0, options);
  EXPECT_STREQ(kept_prompt(), "Point: ");
  EXPECT_EQ(options, 0x10u);
  // A default of 50 characters or more is reported and cut.
  prompt_with_formatted_default("P", 1, "%48.1f,%.1f", 1.0, 2.0, options);
  expectReports(ReportKind::Assertion, 1);
  // The default would be 48 + 1 + 3 = 52 characters: the padded number, the comma and "2.0". It is
  // cut to 49 and the prompt around it stays whole.
  EXPECT_EQ(std::string(kept_prompt()).size(), std::string("P <>: ").size() + 49);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Glyph boxes of one unit of width per character, from 0.2 below the baseline to the height.
void measure_text(const char* text, double height, double width_factor, int16_t, double box[4]) {
  // The box is left, bottom, right, top. For "abcd" at height 1 and width factor 1 it is 0, -0.2,
  // 4, 1.
  box[0] = 0.0;
  box[1] = -0.2 * height;
  box[2] = static_cast<double>(std::string(text).size()) * height * width_factor;
  box[3] = height;
}

class TextAlignmentTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // With this hook the expected positions depend on the number of characters and not on a font.
    g_text_extents_hook.extents = measure_text;
    begin_entity_bare(kCoreText);
    set_entity_text(g_current_entity.text, "abcd");
    g_current_entity.text_height = 1.0;
    g_current_entity.width_factor = 1.0;
  }
  void TearDown() override {
    g_text_extents_hook = TextExtentsHook{};
    // The text put in by set_entity_text is released here, before the base class tears down.
    free_entity_texts(g_current_entity);
    TraceryTest::TearDown();
  }
};

TEST_F(TextAlignmentTest, StartPointFollowsTheJustification) {
  // "abcd" is 4 wide and 1 high, aligned at (10,5). Right gives x = 10 - 4 = 6, centre 10 - 2 = 8
  // and top y = 5 - 1 = 4. "middle" uses the middle of the measured box, (-0.2 + 1) / 2 = 0.4,
  // hence 4.6, while "middle left" uses half the height, hence 4.5. Turned a quarter, the 4 units
  // run along y: 5 - 4 = 1.
  struct Case {
    const char* name;
    int16_t horizontal, vertical;
    double rotation;
    uint16_t generation;
    double x, y;
  } cases[] = {
      {"right", 2, 0, 0.0, 0, 6.0, 5.0},
      {"centre", 1, 0, 0.0, 0, 8.0, 5.0},
      {"top left", 0, 3, 0.0, 0, 10.0, 4.0},
      {"bottom left", 0, 1, 0.0, 0, 10.0, 5.3},
      {"middle left", 0, 2, 0.0, 0, 10.0, 4.5},
      {"middle", 4, 0, 0.0, 0, 8.0, 4.6},
      {"right, turned a quarter", 2, 0, M_PI / 2, 0, 10.0, 1.0},
      {"right, backwards", 2, 0, 0.0, 2, 10.0, 5.0},
      {"top, upside down", 0, 3, 0.0, 4, 10.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityRecord& e = g_current_entity;
    e.horizontal_justification = c.horizontal;
    e.vertical_justification = c.vertical;
    e.text_rotation = c.rotation;
    e.text_generation = c.generation;
    // A start point that no case expects, so it has to be computed from the align point.
    e.text_point = Point3{-1.0, -1.0, 0.0};
    e.align_point = Point3{10.0, 5.0, 0.0};
    update_current_text_geometry(0);
    EXPECT_NEAR(e.text_point.x, c.x, 1e-12);
    EXPECT_NEAR(e.text_point.y, c.y, 1e-12);
  }
}

TEST_F(TextAlignmentTest, AlignedAndFittedTextSpanTheirTwoPoints) {
  EntityRecord& e = g_current_entity;
  e.text_point = Point3{0.0, 0.0, 0.0};
  // The second point is 8 units straight above the first, which fixes the rotation at a quarter
  // turn.
  e.align_point = Point3{0.0, 8.0, 0.0};
  e.horizontal_justification = 3;
  e.text_height = 5.0;
  compute_text_alignment(e.text);
  EXPECT_NEAR(e.text_rotation, M_PI / 2, 1e-12);
  EXPECT_NEAR(e.text_height, 2.0, 1e-12);  // measured at height 1: 4 wide, 8 to span

  e.horizontal_justification = 5;
  // Set back to 1 because the aligned text left it at 2. At height 2 the text would already be 8
  // wide and the factor would stay 1; at height 1 it is 4 wide and needs 2.
  e.text_height = 1.0;
  compute_text_alignment(e.text);
  EXPECT_NEAR(e.width_factor, 2.0, 1e-12);
  EXPECT_EQ(e.text_height, 1.0);
}

TEST_F(TextAlignmentTest, LeftBaselineKeepsTheStartAndAnAttributeDefinitionMeasuresItsTag) {
  EntityRecord& e = g_current_entity;
  e.text_point = Point3{1.0, 2.0, 0.0};
  e.align_point = Point3{7.0, 8.0, 0.0};
  compute_text_alignment(e.text);
  EXPECT_EQ(e.text_point.x, 1.0);
  // Text on its left baseline point has no use for a second point, so the start is kept and the
  // align point is zeroed.
  EXPECT_EQ(e.align_point.x, 0.0);
  EXPECT_EQ(e.align_point.y, 0.0);

  e.type = kCoreAttributeDefinition;
  set_entity_text(e.tag, "ab");
  e.horizontal_justification = 2;
  e.align_point = Point3{10.0, 0.0, 0.0};
  update_current_text_geometry(0);
  // The tag "ab" is measured and not the text: 10 - 2 = 8. Below, the text "abcd" gives 10 - 4 =
  // 6.
  EXPECT_NEAR(e.text_point.x, 8.0, 1e-12);
  e.attribute_flags = 2;  // constant: the value is measured when asked for
  update_current_text_geometry(1);
  EXPECT_NEAR(e.text_point.x, 6.0, 1e-12);

  // A null text is accepted and reported as one assertion.
  compute_text_alignment(nullptr);
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery
