#include "core/text_drawing.h"

#include <gtest/gtest.h>

#include <vector>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/text_entity_services.h"
#include "display/vector_output.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "objectdb/current_database.h"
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

}  // namespace
}  // namespace tracery
