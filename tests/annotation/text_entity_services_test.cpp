/*
 * Measures runs of paragraph text and whole single-line texts with the fonts in the source tree,
 * and checks that a text entity's extents follow from those measurements. Expected values are
 * mostly relations to a plain measurement of the same string, so they do not depend on the font's
 * exact widths. The entity reaches the measuring code through the services installed in SetUp,
 * which must happen before extents are asked for. Success is 1 for measure_paragraph_run but 0 for
 * measure_text_in_style.
 */
#include "annotation/text_entity_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "annotation/font_services.h"
#include "entities/entity_classes.h"
#include "entities/text_entity.h"
#include "model/objects/current_database.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class TextServicesTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    install_text_entity_services();
    // The fonts come from the source tree here, not from files the test writes.
    set_font_search_path(testing::source_path("data/support").c_str());
    g_current_database = db_;
  }
  void TearDown() override {
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
};

TEST_F(TextServicesTest, ParagraphRunsMeasureTheirAdvanceWithAndWithoutTrailingBlanks) {
  TextRunState state;
  state.height = 2.0;
  double with = 0, without = 0, height = 0;
  TextBox box;
  ASSERT_EQ(measure_paragraph_run("ab  ", 4, state, 1, 0, &with, &height, &box), 1);
  // The argument after the state chooses whether trailing blanks count: 1 above, 0 here.
  ASSERT_EQ(measure_paragraph_run("ab  ", 4, state, 0, 0, &without, &height, &box), 1);
  EXPECT_GT(without, 1.0);
  EXPECT_GT(with, without);  // the blanks advance the pen
  EXPECT_DOUBLE_EQ(height, 2.0);
  EXPECT_GT(box.max_y, 1.0);
  // Width factor and tracking stretch the advance; the degree symbol run is measured as its glyph.
  state.width_factor = 2.0;
  double wide = 0;
  ASSERT_EQ(measure_paragraph_run("ab  ", 4, state, 0, 0, &wide, &height, &box), 1);
  // Both sides leave the trailing blanks out, so doubling the width factor doubles the advance
  // exactly.
  EXPECT_NEAR(wide, 2.0 * without, 1e-9);
  double degree = 0;
  // The width factor is still 2 here. Seven characters go in but a single glyph is measured, which
  // is why the result stays narrower than the two letters in wide.
  ASSERT_EQ(measure_paragraph_run(kRunDegreeText, 7, state, 1, 0, &degree, &height, &box), 1);
  EXPECT_GT(degree, 0.0);
  EXPECT_LT(degree, wide);
  // An empty run measures as nothing; a font that cannot be had fails.
  ASSERT_EQ(measure_paragraph_run("", 0, state, 1, 0, &with, &height, &box), 1);
  // with held a positive advance from the first call, so the 0 must have been written by this one.
  EXPECT_EQ(with, 0.0);
  std::strcpy(state.font_name, "no-such-font");
  EXPECT_EQ(measure_paragraph_run("ab", 2, state, 1, 0, &with, &height, &box), 0);
}

TEST_F(TextServicesTest, TextsMeasureInTheStandardFontWithTheirPlacement) {
  TextBox plain;
  // A null style id is accepted and measures in the standard font. This box is the base for the
  // comparisons below.
  ASSERT_EQ(measure_text_in_style("Hello", ObjectId(), 2.0, 1.0, 0.0, 0, 1, &plain), 0);
  ASSERT_GT(plain.max_x, plain.min_x);
  EXPECT_GT(plain.max_x, 2.0);  // five characters are wider than one height
  EXPECT_GT(plain.max_y, 1.0);
  EXPECT_LE(plain.max_y, 2.0 + 1e-9);
  EXPECT_GE(plain.min_x, -1e-9);
  struct Case {
    double width, oblique;
    int generation;
  };
  for (const Case& k : {Case{0.5, 0.0, 0}, Case{1.0, 0.0, kTextGenerationBackward},
                        Case{1.0, 0.0, kTextGenerationUpsideDown}, Case{1.0, 0.5, 0}}) {
    TextBox box;
    ASSERT_EQ(measure_text_in_style("Hello", ObjectId(), 2.0, k.width, k.oblique, k.generation, 1, &box), 0);
    // A slant moves the top of the box to the right by tan(angle) times its height: for 0.5 and a
    // top at 2 that is about 1.09. With no oblique angle it is 0.
    const double slant = std::tan(k.oblique) * plain.max_y;
    if (k.generation & kTextGenerationBackward) {
      // Backward text is mirrored about the insertion point, so the old right edge becomes the
      // left one with its sign changed. Upside-down text does the same in y.
      EXPECT_NEAR(box.min_x, -plain.max_x, 1e-9);
    } else {
      EXPECT_NEAR(box.max_x, (plain.max_x + slant) * k.width, 1e-9) << k.width << " " << k.oblique;
    }
    if (k.generation & kTextGenerationUpsideDown) EXPECT_NEAR(box.min_y, -plain.max_y, 1e-9);
    else EXPECT_NEAR(box.max_y, plain.max_y, 1e-9);
  }
  // The style of a new drawing names the standard font; its flags read as not vertical.
  ObjectId style;
  database_impl_of(db_)->currentTextStyleId(&style);
  ASSERT_FALSE(style.isNull());
  EXPECT_EQ(text_style_flags(style), 0);
  TextBox styled;
  ASSERT_EQ(measure_text_in_style("Hello", style, 2.0, 1.0, 0.0, 0, 1, &styled), 0);
  EXPECT_EQ(styled.max_x, plain.max_x);
}

TEST_F(TextServicesTest, ATextsExtentsAreItsMeasuredBoxAndAMissingFontMeasuresNothing) {
  TextFacade* facade = new_text(Point3d(10, 20, 0), 2.0, "Hello");
  ASSERT_NE(facade, nullptr);
  loose_.push_back(facade);
  TextImpl* text = facade->textImpl();
  TextBox plain;
  ASSERT_EQ(measure_text_in_style("Hello", ObjectId(), 2.0, 1.0, 0.0, 0, 1, &plain), 0);
  EntityExtents box;
  ASSERT_EQ(text->geomExtents(&box), StatusOk);
  // The entity's box is the measured box moved to the insertion point.
  EXPECT_NEAR(box.min[0], 10 + plain.min_x, 1e-9);
  EXPECT_NEAR(box.max[0], 10 + plain.max_x, 1e-9);
  EXPECT_NEAR(box.max[1], 20 + plain.max_y, 1e-9);
  // Right-justified at (30, 20): the text ends there.
  text->setHorizontalMode(kTextRight);
  text->setAlignmentPoint(Point3d(30, 20, 0));
  // Must follow the two setters, since it works out the placement from the mode and the alignment
  // point they store. The string is passed in because its width decides where the text starts.
  ASSERT_EQ(text->adjustAlignment("Hello"), StatusOk);
  ASSERT_EQ(text->geomExtents(&box), StatusOk);
  EXPECT_NEAR(box.max[0], 30.0, 1e-9);
  // A style that cannot be read measures nothing: no extents.
  ObjectId layer;
  // A layer's id is valid but names no text style. A null id would not do here, as it measures in
  // the standard font.
  database_impl_of(db_)->currentLayerId(&layer);
  ASSERT_FALSE(layer.isNull());
  text->setTextStyle(layer);
  EXPECT_EQ(text_style_flags(layer), -1);
  // The failed measurement reaches the caller as an error status, not as an empty box.
  EXPECT_EQ(text->geomExtents(&box), StatusInvalidExtents);
  TextBox none;
  EXPECT_EQ(measure_text_in_style("Hello", layer, 2.0, 1.0, 0.0, 0, 1, &none), -1);
}

}  // namespace
}  // namespace tracery
