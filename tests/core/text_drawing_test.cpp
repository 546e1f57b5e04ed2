#include "core/text_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/text_entity_services.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/display_driver.h"
#include "core/screen_drawing.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/pattern_state.h"
#include "foundation/text_utils.h"
#include "platform/raster_surface.h"
#include "display/vector_output.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/paragraph_text_entity.h"
#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "model/objects/current_database.h"
#include "support/drawing_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::vector<Point3> g_strokes;

class TextDrawingTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_text_entity_services();
    set_font_search_path(testing::source_path("data/support").c_str());
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreText;
    g_current_entity.text_height = 2.0;
    g_current_entity.width_factor = 1.0;
    g_strokes.clear();
    g_line_output_hook = [](Point3* points) {
      g_strokes.push_back(points[0]);
      g_strokes.push_back(points[1]);
    };
  }
  void TearDown() override {
    g_line_output_hook = nullptr;
    DrawingTest::TearDown();
  }
};

TEST_F(TextDrawingTest, TextsMeasureAtTheOriginWhateverTheDrawTransformAndDrawInsideTheirBox) {
  double plain[4];
  ASSERT_EQ(measure_current_entity_text("Hi", plain), 0);
  EXPECT_GT(plain[2] - plain[0], 1.0);
  EXPECT_GT(plain[3], 1.0);
  // Inside a block reference the draw transform moves and scales: the box stays the text's own.
  TransformMatrix placed;
  const Point3 origin{100.0, 50.0, 0.0};
  const double scales[3] = {3.0, 3.0, 1.0};
  build_scaled_matrix(placed, &origin, scales, nullptr, nullptr);
  ASSERT_EQ(push_draw_transform(placed), 0);
  double inside[4];
  ASSERT_EQ(measure_current_entity_text("Hi", inside), 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(inside[i], plain[i], 1e-9) << i;
  pop_draw_transform();
  double none[4];
  EXPECT_EQ(measure_current_entity_text("", none), -1);
  // The strokes go to the line output at the text's point, within the measured box.
  install_text_drawing();
  g_current_entity.text_point = {5.0, 7.0, 0.0};
  draw_current_entity_text("Hi");
  ASSERT_FALSE(g_strokes.empty());
  for (const Point3& p : g_strokes) {
    EXPECT_GE(p.x, 5.0 + plain[0] - 1e-9);
    EXPECT_LE(p.x, 5.0 + plain[2] + 1e-9);
    EXPECT_GE(p.y, 7.0 + plain[1] - 1e-9);
    EXPECT_LE(p.y, 7.0 + plain[3] + 1e-9);
  }
  set_text_line_hook(nullptr);
}

// A text's glyphs lie in its own plane: each stroke of a text with an extrusion and an
// elevation is the stroke of the same text drawn flat at the origin, carried by the text's
// point and elevation through the arbitrary-axis frame of its extrusion (and the draw transform
// in force), whether the text is drawn alone or as an entity of the display.
TEST_F(TextDrawingTest, GlyphsLieInTheTextsOwnPlane) {
  install_text_drawing();
  g_current_entity.text_rotation = 0.5;
  draw_current_entity_text("Hi");
  const std::vector<Point3> flat = g_strokes;
  ASSERT_GT(flat.size(), 4u);
  for (const Point3& p : flat) EXPECT_EQ(p.z, 0.0);

  struct Case {
    const char* name;
    Vector3 extrusion;
    double elevation;
    Point3 block_offset;  // a block reference's move, or none
    bool as_entity;       // drawn by the display's entity drawing
  } cases[] = {
      {"plan text at an elevation", {0, 0, 1}, 3.0, {}, false},
      {"upright text facing -y", {0, -1, 0}, 2.0, {}, false},
      {"text on a slope", {0.0, 0.6, 0.8}, -1.5, {}, false},
      {"upright text in a moved block", {0, -1, 0}, 2.0, {10, 20, 30}, false},
      {"upright text as an entity", {0, -1, 0}, 2.0, {}, true},
      {"text on a slope as an entity", {0.0, 0.6, 0.8}, -1.5, {}, true},
  };
  char text[] = "Hi";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_current_entity.extrusion = c.extrusion;
    g_current_entity.elevation = c.elevation;
    g_current_entity.text_point = {4.0, 1.0, 0.0};
    g_current_entity.text = text;
    TransformMatrix frame, block;
    normal_frame_to_world_matrix(frame, c.extrusion);
    matrix_identity(block);
    block.m[0][3] = c.block_offset.x;
    block.m[1][3] = c.block_offset.y;
    block.m[2][3] = c.block_offset.z;
    matrix_flags(block);
    ASSERT_EQ(push_draw_transform(block), 0);
    g_strokes.clear();
    if (c.as_entity) draw_current_entity();
    else draw_current_entity_text(text);
    pop_draw_transform();
    g_current_entity.text = nullptr;
    ASSERT_EQ(g_strokes.size(), flat.size());
    for (size_t i = 0; i < flat.size(); ++i) {
      Point3 expected{flat[i].x + 4.0, flat[i].y + 1.0, c.elevation};
      transform_point(expected, expected, frame, 1);
      transform_point(expected, expected, block, 1);
      EXPECT_NEAR(g_strokes[i].x, expected.x, 1e-9) << i;
      EXPECT_NEAR(g_strokes[i].y, expected.y, 1e-9) << i;
      EXPECT_NEAR(g_strokes[i].z, expected.z, 1e-9) << i;
    }
  }
  set_text_line_hook(nullptr);
}

// Measuring stays in the plane of the draw transform: a text in its own plane measures as the
// same text drawn flat.
TEST_F(TextDrawingTest, AnUprightTextMeasuresAsAFlatOne) {
  double flat[4], upright[4];
  ASSERT_EQ(measure_current_entity_text("Hi", flat), 0);
  g_current_entity.extrusion = {0, -1, 0};
  g_current_entity.elevation = 4.0;
  ASSERT_EQ(measure_current_entity_text("Hi", upright), 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(upright[i], flat[i], 1e-9) << i;
}

// The thickness of an entity in its own plane runs along its extrusion in world.
TEST_F(TextDrawingTest, TheThicknessOfAnEntityInItsOwnPlaneRunsAlongItsExtrusion) {
  const struct {
    Vector3 extrusion;
  } cases[] = {{{0, 0, 1}}, {{0, -1, 0}}, {{0.0, 0.6, 0.8}}};
  for (const auto& c : cases) {
    g_current_entity.extrusion = c.extrusion;
    g_current_entity.thickness = 2.0;
    const int pushed = begin_entity_display_transform();
    const Vector3 t = g_entity_display.thickness_vector;
    if (pushed) pop_draw_transform();
    EXPECT_EQ(g_entity_display.thickness_on, 1);
    EXPECT_NEAR(t.x, 2.0 * c.extrusion.x, 1e-12);
    EXPECT_NEAR(t.y, 2.0 * c.extrusion.y, 1e-12);
    EXPECT_NEAR(t.z, 2.0 * c.extrusion.z, 1e-12);
  }
}

// A paragraph text of the drawing is drawn by the display's entity drawing through its own
// draw path: its glyphs in its fonts, every stroke inside its box (centred on its location for
// attachment 5), on both of its lines.
TEST_F(TextDrawingTest, AParagraphTextOfTheDrawingDrawsItsGlyphsInsideItsBox) {
  install_text_drawing();
  auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  ASSERT_NE(facade, nullptr);
  ParagraphTextImpl* text = facade->paragraphTextImpl();
  text->setDatabaseDefaults(g_current_database);
  text->setHeight(2.0);
  text->setAttachment(5);
  text->setWidth(30.0);
  text->setLocation(Point3d(20.0, 10.0, 0.0));
  text->setContents("Hi there\\PHo");
  Point3d corners[4];
  text->boundaryPoints(corners);
  ASSERT_GT(text->layoutHeight(), 2.0 * 2.0);  // two lines
  EXPECT_NEAR((corners[0].x + corners[3].x) / 2.0, 20.0, 1e-9);
  EXPECT_NEAR((corners[0].y + corners[3].y) / 2.0, 10.0, 1e-9);
  ObjectId id;
  ASSERT_EQ(append_entity_to_current_space(facade, &id), StatusOk);

  open_entity_as_current(id, &g_current_entity_core);
  reread_current_entity();
  ASSERT_EQ(g_current_entity.type, kCoreObjectOnly);
  g_strokes.clear();
  draw_current_entity();
  close_current_entity();
  ASSERT_GT(g_strokes.size(), 8u);
  double lowest = corners[0].y, highest = corners[2].y;
  for (const Point3& p : g_strokes) {
    EXPECT_GE(p.x, corners[0].x - 1e-9);
    EXPECT_LE(p.x, corners[1].x + 1e-9);
    EXPECT_GE(p.y, corners[2].y - 1e-9);
    EXPECT_LE(p.y, corners[0].y + 1e-9);
    lowest = std::min(lowest, p.y);
    highest = std::max(highest, p.y);
  }
  // The first line reaches the box's top half, the second its bottom half.
  EXPECT_GT(highest, 10.0);
  EXPECT_LT(lowest, 10.0);
  set_text_line_hook(nullptr);
}

// The shapes and texts of complex linetypes on the screen: the display calls the symbol drawing
// that the start-up installs, and the text's strokes stand beside the line where the element puts
// them, turned with the line or upright when its rotation is absolute.
class LinetypeSymbolScreenTest : public testing::DrawingTest {
 protected:
  static constexpr int kWidth = 240, kHeight = 180;
  void SetUp() override {
    DrawingTest::SetUp();
    install_text_entity_services();
    set_font_search_path(testing::source_path("data/support").c_str());
    ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &driver_;
    install_screen_drawing();
    ASSERT_EQ(start_screen_views(), 0);
    g_strokes.clear();
  }
  void TearDown() override {
    g_line_output_hook = display_line_output;
    set_text_line_hook(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  // A linetype of a 2-unit dash carrying the text (its flags; none: a plain dash) and a 1-unit
  // gap: its index.
  static int16_t addTextLinetype(const char* name, int16_t flags, const char* text) {
    const ObjectId* table = current_table_id(kTableKindLinetype);
    const int index = table_record_count(table);
    CoreLinetypeRecord record;
    copy_text_bounded(record.name, name, kCoreNameSize - 1);
    record.dashCount = 2;
    record.dashLengths[0] = 2.0;
    record.dashLengths[1] = -1.0;
    record.patternLength = 3.0;
    record.alignment = 'A';
    if (flags) {
      record.elements[0].flags = flags;
      record.elements[0].styleIndex = 0;
      record.elements[0].shapeNumber = 0;
      record.elements[0].scale = 0.6;
      record.elements[0].xOffset = 0.1;
      record.elements[0].yOffset = 0.1;
      std::strcpy(record.textArea, text);
    }
    EXPECT_EQ(put_table_record(table, index, &record), StatusOk);
    return static_cast<int16_t>(index);
  }
  static void drawLine(const Point3& a, const Point3& b, int16_t linetype) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.colour = 1;
    g_current_entity.linetype = linetype;
    g_current_entity.linetype_scale = 1.0;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
    draw_current_entity_into_views();
  }
  // Lit pixels in the box of the world points a (lower left) and b (upper right).
  int litPixels(const Point3& a, const Point3& b) const {
    int x1, y1, x2, y2;
    EXPECT_EQ(screen_point_to_pixel(a, &x1, &y1), 0);
    EXPECT_EQ(screen_point_to_pixel(b, &x2, &y2), 0);
    int lit = 0;
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
      for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) lit += driver_.surface().pixel(x, y) != 0;
    return lit;
  }
  RasterDisplayDriver driver_;
};

TEST_F(LinetypeSymbolScreenTest, ATextElementShowsItsStrokesBesideTheLine) {
  const int16_t relative = addTextLinetype("GASR", kPatternElementText, "GAS");
  const int16_t absolute = addTextLinetype("GASA", kPatternElementText | kPatternElementAbsoluteRotation, "GAS");
  const int16_t plain = addTextLinetype("PLAIN", 0, "GAS");
  // Where the strokes off the line lie, in world units, for a line along x or up y from (1, 1);
  // the offsets put each text 0.1 along and 0.1 across the line from its dash's end.
  struct Case {
    const char* name;
    int16_t linetype;
    Point3 end;
    double min_x, max_x, min_y, max_y;  // the box the strokes off the line stay in
    bool any;                            // strokes off the line at all
  } cases[] = {
      // Along x: upright letters above the line, after each dash's end (x 3, 6, 9).
      {"along x", relative, {11, 1, 0}, 1.0, 11.0 + 2.0, 1.05, 1.8, true},
      // Up y, turned with the line: the letters' tops point to -x, left of the line.
      {"up y, relative", relative, {1, 8, 0}, 0.2, 0.95, 1.0, 8.0 + 2.0, true},
      // Up y, absolute: upright letters from just left of the line (the offset across it) to
      // its right.
      {"up y, absolute", absolute, {1, 8, 0}, 0.85, 3.2, 1.0, 8.0 + 1.0, true},
      {"no symbol element", plain, {11, 1, 0}, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_strokes.clear();
    g_line_output_hook = [](Point3* points) {
      g_strokes.push_back(points[0]);
      g_strokes.push_back(points[1]);
    };
    drawLine({1, 1, 0}, c.end, c.linetype);
    g_line_output_hook = display_line_output;
    const bool along_x = c.end.y == 1.0;
    std::vector<Point3> off;
    for (const Point3& p : g_strokes)
      if (along_x ? std::fabs(p.y - 1.0) > 1e-9 : std::fabs(p.x - 1.0) > 1e-9) off.push_back(p);
    if (!c.any) {
      EXPECT_TRUE(off.empty());
      continue;
    }
    // Three letters after each of the three whole dashes at least.
    ASSERT_GT(off.size(), 3u * 3u * 2u);
    for (const Point3& p : off) {
      EXPECT_GE(p.x, c.min_x);
      EXPECT_LE(p.x, c.max_x);
      EXPECT_GE(p.y, c.min_y);
      EXPECT_LE(p.y, c.max_y);
    }
  }
  // On the raster screen the text lights pixels above the line that the plain linetype leaves
  // dark.
  drawLine({1, 3, 0}, {11, 3, 0}, plain);
  drawLine({1, 6, 0}, {11, 6, 0}, relative);
  EXPECT_EQ(litPixels({1, 3.2, 0}, {11, 3.7, 0}), 0);
  EXPECT_GT(litPixels({1, 6.2, 0}, {11, 6.7, 0}), 20);
  // The current entity is the line again after its symbols.
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity.linetype, relative);
}

// A text offset outside the pattern's text pool, an empty text or a style the drawing lacks draws
// nothing; the good element beside them draws its letters.
TEST_F(LinetypeSymbolScreenTest, ASymbolWithABadTextOffsetOrStyleDrawsNothing) {
  LinetypePattern pattern;
  pattern.count = 1;
  pattern.lengths[0] = 1.0;
  pattern.flags[0] = kPatternElementText;
  pattern.scale[0] = 1.0;
  std::strcpy(pattern.text_pool, "AB");
  struct Case {
    const char* name;
    int16_t style, offset;
    bool drawn;
  } cases[] = {
      {"good", 0, 0, true},
      {"offset past the pool", 0, kPatternTextPoolSize + 5, false},
      {"negative offset", 0, -3, false},
      {"offset at an empty text", 0, 10, false},
      {"no such style", 200, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pattern.style[0] = c.style;
    pattern.shape[0] = c.offset;
    g_strokes.clear();
    set_text_line_hook([](const Point3& a, const Point3& b) {
      g_strokes.push_back(a);
      g_strokes.push_back(b);
    });
    draw_linetype_symbol(PatternSymbol{&pattern, 0, 0.0});
    EXPECT_EQ(!g_strokes.empty(), c.drawn);
  }
}

}  // namespace
}  // namespace tracery
