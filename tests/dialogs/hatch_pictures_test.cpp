// The hatch dialogs' pictures drawn from the pattern definitions: a pattern's lines clipped to
// the image, a pattern too dense to draw as a filled picture, and the three styles' nested boxes.
#include "dialogs/hatch_pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/dialog_tiles.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

class HatchPicturesTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_ = definition_set_new(4, 0, "pictures");
    definition_set_push(set_);
    const char kText[] =
        "dialog pictures\n tile picture image width=\"64\" height=\"64\"\n tile error error\nend\n";
    ASSERT_EQ(dialog_load_definition_text(kText, sizeof kText - 1, "pictures"), 1);
    dialog_ = dialog_new("pictures", nullptr, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    dialog_free(dialog_);
    definition_set_pop();
    definition_set_free(set_);
    DrawingTest::TearDown();
  }
  std::vector<ImageStep> lines() const {
    std::vector<ImageStep> out;
    for (const ImageStep& s : dialog_image_steps(dialog_, "picture"))
      if (s.kind == 'L') out.push_back(s);
    return out;
  }
  DefinitionSet* set_ = nullptr;
  TileDialog* dialog_ = nullptr;
};

TEST_F(HatchPicturesTest, APatternsLinesAreClippedToThePictureAtAFewRepeats) {
  std::vector<PatternLineFamily> families;
  ASSERT_EQ(read_picture_families("DIAGONAL", &families), 1);
  EXPECT_GT(draw_pattern_picture(dialog_, "picture", families), 0);
  const std::vector<ImageStep> diagonal = lines();
  // 45-degree lines a quarter of the side apart across the diagonal: rising to the right, so
  // falling in the image whose rows run downwards.
  ASSERT_GE(diagonal.size(), 4u);
  ASSERT_LE(diagonal.size(), 10u);
  for (const ImageStep& s : diagonal) {
    EXPECT_NEAR(s.c - s.a, -(s.d - s.b), 1) << s.a << "," << s.b << " " << s.c << "," << s.d;
    for (int v : {s.a, s.b, s.c, s.d}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 63);
    }
  }
  // Horizontal lines of the named pattern, whatever the answer's underscore, star or style.
  ASSERT_EQ(read_picture_families("_*lines,o", &families), 1);
  draw_pattern_picture(dialog_, "picture", families);
  const std::vector<ImageStep> rows = lines();
  // A quarter of the side apart; the fill replaced the earlier picture.
  ASSERT_GE(rows.size(), 3u);
  ASSERT_LE(rows.size(), 5u);
  for (const ImageStep& s : rows) {
    EXPECT_EQ(s.b, s.d);
    EXPECT_EQ(std::abs(s.c - s.a), 63);
  }
  std::set<int> ys;
  for (const ImageStep& s : rows) ys.insert(s.b);
  for (auto it = std::next(ys.begin()); it != ys.end(); ++it) EXPECT_EQ(*it - *std::prev(it), 16);
}

TEST_F(HatchPicturesTest, APatternTooDenseIsFilledAndAnUnknownOneLeftEmpty) {
  std::vector<PatternLineFamily> families;
  EXPECT_EQ(read_picture_families("NO_SUCH_PATTERN", &families), 0);
  EXPECT_TRUE(families.empty());
  EXPECT_EQ(draw_pattern_picture(dialog_, "picture", families), 0);
  std::vector<ImageStep> steps = dialog_image_steps(dialog_, "picture");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].kind, 'F');
  EXPECT_EQ(steps[0].colour, kPictureBackground);
  // Lines a thousand times closer than the largest period: a solid picture.
  families = user_defined_families(0.0, 1.0, 0);
  std::vector<PatternLineFamily> fine = user_defined_families(1.0, 0.001, 0);
  families.push_back(fine[0]);
  EXPECT_EQ(draw_pattern_picture(dialog_, "picture", families), -1);
  steps = dialog_image_steps(dialog_, "picture");
  ASSERT_EQ(steps.size(), 1u);  // the fill of the whole picture replaced the background's
  EXPECT_EQ(steps[0].kind, 'F');
  EXPECT_EQ(steps[0].colour, kPictureLineColour);
  EXPECT_EQ(steps[0].c, 64);
  EXPECT_EQ(steps[0].d, 64);
}

// Which of the three rings (1 outer, 2 middle, 3 inner box) the hatch lines pass through.
std::set<int> hatched_rings(const std::vector<ImageStep>& hatch, int h) {
  const double step = 64 / 5.0;
  std::set<int> rings;
  for (const ImageStep& s : hatch) {
    for (int k = 1; k < 20; ++k) {
      const double x = s.a + (s.c - s.a) * k / 20.0, y = (h - 1) - (s.b + (s.d - s.b) * k / 20.0);
      int depth = 0;
      bool near_edge = false;
      for (int i = 0; i < 3; ++i) {
        const double x0 = 1 + i * step, x1 = 62 - i * step;
        const double edge = std::min({std::fabs(x - x0), std::fabs(x - x1), std::fabs(y - x0), std::fabs(y - x1)});
        if (edge < 1.5) near_edge = true;
        if (x > x0 && x < x1 && y > x0 && y < x1) depth = i + 1;
      }
      if (!near_edge && depth) rings.insert(depth);
    }
  }
  return rings;
}

TEST_F(HatchPicturesTest, TheStylePicturesHatchTheNestedBoxesAsEachStyleWould) {
  const struct {
    int style;
    std::set<int> rings;
  } kCases[] = {{0, {1, 3}}, {1, {1}}, {2, {1, 2, 3}}};
  for (const auto& c : kCases) {
    draw_hatch_style_picture(dialog_, "picture", c.style, {});
    const std::vector<ImageStep> all = lines();
    ASSERT_GT(all.size(), 12u) << c.style;
    // The three boxes first, then the hatch.
    const std::vector<ImageStep> hatch(all.begin() + 12, all.end());
    EXPECT_EQ(hatched_rings(hatch, 64), c.rings) << c.style;
  }
  // With the current pattern's lines: horizontal ones.
  std::vector<PatternLineFamily> families;
  ASSERT_EQ(read_picture_families("LINES", &families), 1);
  draw_hatch_style_picture(dialog_, "picture", 1, families);
  const std::vector<ImageStep> all = lines();
  ASSERT_GT(all.size(), 12u);
  for (size_t i = 12; i < all.size(); ++i) EXPECT_EQ(all[i].b, all[i].d);
}

}  // namespace
}  // namespace tracery
