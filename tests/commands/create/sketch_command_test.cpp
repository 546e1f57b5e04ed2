#include "commands/create/sketch_command.h"

#include <gtest/gtest.h>

#include <vector>

namespace tracery {
namespace {

struct Segment {
  SketchPixel a, b;
};

// The segments the merge makes of one stroke's points.
std::vector<Segment> merged(const std::vector<SketchPixel>& stroke) {
  SketchMerge merge;
  std::vector<Segment> out;
  SketchPixel a, b;
  for (const SketchPixel& p : stroke)
    if (merge.add(p, &a, &b)) out.push_back({a, b});
  if (merge.flush(&a, &b)) out.push_back({a, b});
  return out;
}

TEST(SketchMergeTest, StepsInOnePixelDirectionBecomeOneSegment) {
  struct Case {
    const char* what;
    std::vector<SketchPixel> stroke;
    std::vector<Segment> segments;
  };
  const Case cases[] = {
      {"horizontal steps", {{0, 5}, {4, 5}, {8, 5}, {12, 5}, {16, 5}}, {{{0, 5}, {16, 5}}}},
      {"vertical steps downwards", {{3, 0}, {3, 4}, {3, 9}, {3, 20}}, {{{3, 0}, {3, 20}}}},
      {"a 2:1 slope in steps of different lengths", {{0, 0}, {4, 2}, {6, 3}, {12, 6}}, {{{0, 0}, {12, 6}}}},
      {"a turn starts a new segment",
       {{0, 0}, {4, 0}, {8, 0}, {8, 4}, {8, 8}},
       {{{0, 0}, {8, 0}}, {{8, 0}, {8, 8}}}},
      {"back the same way is a turn", {{0, 0}, {0, 4}, {0, 1}}, {{{0, 0}, {0, 4}}, {{0, 4}, {0, 1}}}},
      {"a slightly different slope is a turn", {{0, 0}, {4, 2}, {9, 4}}, {{{0, 0}, {4, 2}}, {{4, 2}, {9, 4}}}},
      {"one point makes nothing", {{7, 7}}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Segment> got = merged(c.stroke);
    ASSERT_EQ(got.size(), c.segments.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].a.x, c.segments[i].a.x) << c.what << " " << i;
      EXPECT_EQ(got[i].a.y, c.segments[i].a.y) << c.what << " " << i;
      EXPECT_EQ(got[i].b.x, c.segments[i].b.x) << c.what << " " << i;
      EXPECT_EQ(got[i].b.y, c.segments[i].b.y) << c.what << " " << i;
    }
  }
}

TEST(SketchMergeTest, CollinearityComparesReducedDirections) {
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {2, -4}, {3, -6}), 1);
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {2, -4}, {1, -2}), 0);  // reversed
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {-5, 0}, {-6, 0}), 1);
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {-5, 0}, {-4, 0}), 0);
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {0, 0}, {1, 0}), 0);  // a step of no length
}

// A new stroke after a flush starts afresh: nothing of the last one is joined to it.
TEST(SketchMergeTest, AFlushEndsTheStroke) {
  SketchMerge merge;
  SketchPixel a, b;
  EXPECT_EQ(merge.add({0, 0}, &a, &b), 0);
  EXPECT_EQ(merge.add({4, 0}, &a, &b), 0);
  ASSERT_EQ(merge.flush(&a, &b), 1);
  EXPECT_EQ(b.x, 4);
  EXPECT_EQ(merge.flush(&a, &b), 0);
  EXPECT_EQ(merge.add({8, 0}, &a, &b), 0);
  EXPECT_EQ(merge.add({8, 4}, &a, &b), 0);
  ASSERT_EQ(merge.flush(&a, &b), 1);
  EXPECT_EQ(a.x, 8);
  EXPECT_EQ(a.y, 0);
}

}  // namespace
}  // namespace tracery
