#include "entities/paragraph_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// A fixed-pitch font: every character 0.6 of the height wide, strokes from 0.2 of the height
// below the base line up to the height; a column text stacks characters one height each.
int g_measured = 0;
int fixed_pitch(const char* text, int length, const TextRunState& state, int with_blanks, int vertical, double* width,
                double* height, TextBox* box) {
  ++g_measured;
  int n = length;
  if (!with_blanks)
    while (n > 0 && text[n - 1] == ' ') --n;
  const double h = state.height;
  *width = vertical ? (n ? 0.6 * h : 0.0) : 0.6 * h * state.width_factor * n;
  *height = vertical ? h * n : (n ? h : 0.0);
  *box = TextBox{0.0, *width, n ? -0.2 * h : 0.0, n ? h : 0.0};
  return 1;
}

constexpr double kL = kParagraphLayout.L;

class ParagraphLayoutTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ObjectId style;
    database_impl_of(db_)->currentTextStyleId(&style);
    text_.setStyle(style);
    g_paragraph_run_measurer = fixed_pitch;
    g_measured = 0;
  }
  void layout(const char* contents) {
    ASSERT_TRUE(text_.setText(contents));
    relayout_paragraph(text_, frame_, &height_, &width_);
  }
  FormattedTextBuffer text_;
  ParagraphFrame frame_;
  double height_ = 0.0, width_ = 0.0;
};

TEST_F(ParagraphLayoutTest, OneLineIsAsHighAsItsAboveAndBelowAndAsWideAsItsTextWithoutTrailingBlanks) {
  for (const char* contents : {"abc", "abc   "}) {
    layout(contents);
    EXPECT_EQ(text_.lastLine(), 0) << contents;
    EXPECT_NEAR(height_, 1.0 + 0.2, 1e-12) << contents;
    EXPECT_NEAR(width_, 1.8, 1e-12) << contents;
  }
  // A larger height code on the line raises it.
  layout("a{\\H2;b}");
  EXPECT_NEAR(height_, 2.0 + 0.4, 1e-12);
  EXPECT_NEAR(width_, 0.6 + 1.2, 1e-12);
}

TEST_F(ParagraphLayoutTest, WidthZeroNeverWrapsAndAWidthWrapsAtTheWords) {
  layout("aaa bbb ccc");
  EXPECT_EQ(text_.lastLine(), 0);
  EXPECT_STREQ(text_.text(), "aaa bbb ccc");
  EXPECT_NEAR(width_, 6.6, 1e-12);
  // Below height x k the width counts as none.
  frame_.width = kParagraphLayout.k * 0.5;
  layout("aaa bbb ccc");
  EXPECT_EQ(text_.lastLine(), 0);

  frame_.width = 3.0;
  layout("aaa bbb ccc");
  EXPECT_EQ(text_.lastLine(), 2);
  EXPECT_STREQ(text_.text(), "aaa \nbbb \nccc");
  EXPECT_NEAR(width_, 1.8, 1e-12);
  const double pitch = kL + 1.0, sp = kL;
  EXPECT_NEAR(height_, -sp + 3 * (pitch + sp), 1e-12);
  // Each layout starts from the clean text: the breaks of the last one go first.
  frame_.width = 5.0;
  relayout_paragraph(text_, frame_, &height_, &width_);
  EXPECT_STREQ(text_.text(), "aaa bbb \nccc");
  // A word wider than the width keeps a line of its own.
  frame_.width = 3.0;
  layout("abcdefgh x");
  EXPECT_EQ(text_.lastLine(), 1);
  EXPECT_NEAR(text_.lines()[0].width, 4.8, 1e-12);
  // A paragraph break alone breaks an unwrapped text.
  frame_.width = 0.0;
  layout("one\\Ptwo");
  EXPECT_EQ(text_.lastLine(), 1);
}

TEST_F(ParagraphLayoutTest, LinesStandUnderEachOtherFromTheAttachment) {
  layout("ab\\Pabcd");
  ASSERT_EQ(text_.lastLine(), 1);
  const double sp = kL, pitch = kL + 1.0;
  // Attachment 1: the first base line one above under the location.
  EXPECT_NEAR(text_.lines()[0].offset.y, -1.0, 1e-12);
  EXPECT_NEAR(text_.lines()[1].offset.y, -(pitch + sp) - 1.0, 1e-12);
  EXPECT_NEAR(text_.lines()[1].offset.x, 0.0, 1e-12);
  // Attachment 3: each line ends at the location.
  frame_.attachment = 3;
  layout("ab\\Pabcd");
  EXPECT_NEAR(text_.lines()[0].offset.x, -1.2, 1e-12);
  EXPECT_NEAR(text_.lines()[1].offset.x, -2.4, 1e-12);
  // Attachment 8: centred, the bottom of the text on the location.
  frame_.attachment = 8;
  layout("ab\\Pabcd");
  EXPECT_NEAR(text_.lines()[0].offset.x, -0.6, 1e-12);
  EXPECT_NEAR(text_.lines()[0].offset.y, height_ - 1.0, 1e-12);
}

TEST_F(ParagraphLayoutTest, TheBoxIsPlacedByTheAttachment) {
  frame_.location = Point3d(10.0, 20.0, 0.0);
  frame_.width = 4.0;
  struct Case {
    int attachment;
    int corner;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right; -1 the centre
  } cases[] = {{1, 0}, {3, 1}, {7, 2}, {9, 3}, {5, -1}};
  for (const Case& c : cases) {
    frame_.attachment = c.attachment;
    layout("some words\\Pof text");
    Point3d corners[4];
    text_box_corners(frame_, height_, width_, corners);
    EXPECT_NEAR(corners[1].x - corners[0].x, 4.0, 1e-12);  // a wrapped box is the width wide
    EXPECT_NEAR(corners[0].y - corners[2].y, height_, 1e-12);
    Point3d at = corners[c.corner < 0 ? 0 : c.corner];
    if (c.corner < 0) at.set((corners[0].x + corners[3].x) / 2, (corners[0].y + corners[3].y) / 2, 0.0);
    EXPECT_NEAR(at.x, 10.0, 1e-12) << c.attachment;
    EXPECT_NEAR(at.y, 20.0, 1e-12) << c.attachment;
  }
  // Unwrapped, the box is the text's own width; a turned direction turns it.
  frame_.width = 0.0;
  frame_.attachment = 1;
  frame_.direction = Vector3d(0.0, 1.0, 0.0);
  layout("abc");
  Point3d corners[4];
  text_box_corners(frame_, height_, width_, corners);
  EXPECT_NEAR(corners[1].y - corners[0].y, 1.8, 1e-12);
  EXPECT_NEAR(corners[2].x - corners[0].x, 1.2, 1e-12);  // the text's Y axis points to -x
}

TEST_F(ParagraphLayoutTest, ColumnsAdvanceByTheirWidthAndTheColumnGap) {
  frame_.drawing_direction = 3;
  layout("ab\\Pcde");
  ASSERT_EQ(text_.lastLine(), 1);
  const double sp2 = kL * kParagraphLayout.L2;
  EXPECT_NEAR(text_.lines()[0].width, 0.6, 1e-12);
  EXPECT_NEAR(text_.lines()[1].offset.x - text_.lines()[0].offset.x, 0.6 + sp2, 1e-12);
  EXPECT_NEAR(width_, 0.6 + sp2 + 0.6, 1e-12);
  EXPECT_GT(text_.lines()[1].pitch, text_.lines()[0].pitch);  // the longer column is the taller
  EXPECT_NEAR(height_, text_.lines()[1].pitch, 1e-12);
}

TEST_F(ParagraphLayoutTest, AStackedRunIsAsHighAsBothPartsAndTheGap) {
  layout("\\S1/2;");
  EXPECT_NEAR(height_, kL + 1.0 + 1.0, 1e-12);
  EXPECT_NEAR(width_, 0.6, 1e-12);
  layout("\\S12^3;");
  EXPECT_NEAR(width_, 1.2, 1e-12);
}

TEST_F(ParagraphLayoutTest, WithoutAMeasurerTheLayoutStopsWithEmptyLines) {
  g_paragraph_run_measurer = nullptr;
  layout("abc def");
  EXPECT_EQ(height_, 0.0);
  EXPECT_EQ(width_, 0.0);
  g_paragraph_run_measurer = fixed_pitch;
  layout("abc def");
  EXPECT_GT(width_, 0.0);
  EXPECT_GT(g_measured, 0);
}

}  // namespace
}  // namespace tracery
