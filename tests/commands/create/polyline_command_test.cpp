#include "commands/create/polyline_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "foundation/math_library.h"
#include "core/new_entity.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

struct Vertex {
  double x, y, bulge, start_width, end_width;
};

class PolylineCommandTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_polyline_width = 0.0;
  }
  ObjectId run(std::initializer_list<const char*> list) {
    answers(list);
    return polyline_command(0);
  }
  static std::vector<Vertex> vertices() {
    std::vector<Vertex> out;
    rewind_entity_iterator();
    while (next_entity() == 0)
      if (g_current_entity.type == kCoreVertex)
        out.push_back({g_entity_point2.x, g_entity_point2.y, g_current_entity.bulge,
                       g_current_entity.vertex_start_width, g_current_entity.vertex_end_width});
    close_current_entity();
    return out;
  }
  static int headerFlags(ObjectId id) {
    seek_current_entity(id);
    const int flags = g_current_entity.polyline_flags;
    close_current_entity();
    return flags;
  }
  // Erases every polyline of the drawing (their sequences go with them).
  static void eraseAll() {
    for (ObjectId id : walkIds()) {
      seek_current_entity(id);
      if (g_current_entity.type == kCorePolyline) erase_current_entity_dropping_display();
    }
    close_current_entity();
    g_line_continuation = LineContinuation{};
  }
  static bool printed(const char* text) { return testing::printed_text().find(text) != std::string::npos; }
};

void expect_vertices(const std::vector<Vertex>& got, const std::vector<Vertex>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " vertex " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " vertex " << i;
    EXPECT_NEAR(got[i].bulge, want[i].bulge, 1e-9) << what << " vertex " << i;
    EXPECT_NEAR(got[i].start_width, want[i].start_width, 1e-9) << what << " vertex " << i;
    EXPECT_NEAR(got[i].end_width, want[i].end_width, 1e-9) << what << " vertex " << i;
  }
}

TEST_F(PolylineCommandTest, LineSegmentsAndCloseMakeHeaderVerticesAndSequenceEnd) {
  const ObjectId id = run({"0,0", "4,0", "4,3", "C"});
  ASSERT_FALSE(id.isNull());
  EXPECT_EQ(walkTypes(), (std::vector<int>{19, 20, 20, 20, 17}));
  EXPECT_EQ(headerFlags(id) & 1, 1);
  expect_vertices(vertices(), {{0, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, {4, 3, 0, 0, 0}}, "closed");
}

TEST_F(PolylineCommandTest, NoFirstPointMakesNothingAndOnePointIsRemovedAgain) {
  EXPECT_TRUE(run({""}).isNull());
  EXPECT_EQ(walkTypes(), (std::vector<int>{}));
  const ObjectId removed = run({"1,1", ""});
  EXPECT_FALSE(removed.isNull());
  EXPECT_EQ(walkTypes(), (std::vector<int>{}));
  // Close with nothing to close is refused and the command goes on.
  run({"1,1", "C", ""});
  EXPECT_TRUE(printed("Close needs at least one segment."));
  EXPECT_EQ(walkTypes(), (std::vector<int>{}));
}

TEST_F(PolylineCommandTest, UndoTakesTheLastSegmentBackUntilNoneIsLeft) {
  run({"0,0", "4,0", "U", "U", "2,2", ""});
  EXPECT_TRUE(printed("There is no segment to undo."));
  expect_vertices(vertices(), {{0, 0, 0, 0, 0}, {2, 2, 0, 0, 0}}, "undone");
}

TEST_F(PolylineCommandTest, WidthsCarryOnAndTheLastEndWidthBecomesTheDefault) {
  const ObjectId id = run({"0,0", "W", "1", "2", "4,0", "H", "0.5", "", "8,0", ""});
  // The first segment 1 to 2; the next starts at 2; the half widths 0.5 give 1 and 1.
  expect_vertices(vertices(), {{0, 0, 0, 1, 2}, {4, 0, 0, 1, 1}, {8, 0, 0, 1, 1}}, "widths");
  EXPECT_EQ(g_polyline_width, 1.0);
  seek_current_entity(id);
  // The header's defaults are the first segment's widths.
  EXPECT_EQ(g_current_entity.start_width, 1.0);
  EXPECT_EQ(g_current_entity.end_width, 2.0);
  close_current_entity();
  // The next polyline starts with that width.
  run({"0,5", "1,5", ""});
  std::vector<Vertex> all = vertices();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[3].start_width, 1.0);
}

TEST_F(PolylineCommandTest, ArcSegmentsByEachConstruction) {
  const double b45 = std::tan(kPi / 8.0);
  struct Case {
    std::vector<const char*> answers;
    double bulge;  // of the first vertex
    double end_x, end_y;
  } cases[] = {
      {{"0,0", "A", "4,4", ""}, b45, 4, 4},                     // tangent to the X axis
      {{"0,0", "A", "A", "90", "2,0", ""}, b45, 2, 0},           // included angle
      {{"0,0", "A", "CE", "0,2", "-2,2", ""}, std::tan(3 * kPi / 8), -2, 2},  // centre, counter-clockwise
      {{"0,0", "A", "R", "2", "4,0", ""}, 1.0, 4, 0},            // radius: the half circle
      {{"0,0", "A", "S", "1,1", "2,0", ""}, -1.0, 2, 0},         // three points, clockwise
      {{"0,0", "A", "D", "90", "2,0", ""}, -1.0, 2, 0},          // start direction
  };
  for (const Case& c : cases) {
    eraseAll();
    for (const char* a : c.answers) testing::queued_answers().emplace_back(a);
    polyline_command(0);
    const std::vector<Vertex> v = vertices();
    ASSERT_EQ(v.size(), 2u) << c.answers[2] << "\n" << testing::printed_text();
    EXPECT_NEAR(v[0].bulge, c.bulge, 1e-9) << c.answers[2];
    EXPECT_NEAR(v[1].x, c.end_x, 1e-9) << c.answers[2];
    EXPECT_NEAR(v[1].y, c.end_y, 1e-9) << c.answers[2];
  }
}

TEST_F(PolylineCommandTest, ArcThenLineAndLengthFollowTheLastDirection) {
  // A line along X, a half circle up to (4,4) tangent to it, back to lines, then a length along
  // the last direction (the straight segment to (0,4) points along -X).
  run({"0,0", "4,0", "A", "4,4", "L", "0,4", "L", "2", ""});
  expect_vertices(vertices(), {{0, 0, 0, 0, 0}, {4, 0, 1, 0, 0}, {4, 4, 0, 0, 0}, {0, 4, 0, 0, 0}, {-2, 4, 0, 0, 0}},
                  "arc and length");
}

TEST_F(PolylineCommandTest, UndoAfterAnArcGoesBackToArcModeAlongThatArcsEnd) {
  const double b = std::tan(kPi / 8.0);
  run({"0,0", "A", "4,4", "8,0", "U", "4,8", ""});
  // The arc to (4,4) ends heading along +Y, so the next arc to (4,8) is straight ahead.
  expect_vertices(vertices(), {{0, 0, b, 0, 0}, {4, 4, 0, 0, 0}, {4, 8, 0, 0, 0}}, "undo after arc");
}

TEST_F(PolylineCommandTest, CloseInArcModeBendsTheClosingSegmentUnlessItCannot) {
  // From (4,4) heading +Y back to the start: a bulged closing segment.
  const ObjectId id = run({"0,0", "4,0", "4,4", "A", "CL"});
  EXPECT_EQ(headerFlags(id) & 1, 1);
  std::vector<Vertex> v = vertices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[2].bulge, std::tan(3 * kPi / 8), 1e-9);
  // Heading straight away from the start point: the closing arc is refused and straight.
  eraseAll();
  run({"0,0", "4,0", "A", "CL"});
  v = vertices();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].bulge, 0.0);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

class PolylineOutlineTest : public testing::DrawingTest {};

TEST_F(PolylineOutlineTest, OutlineModeAsksItsOwnPromptsWithoutWidthsAndKeepsTheDefaultWidth) {
  g_polyline_width = 2.0;
  answers({"0,0", "4,0", "W", "1", "1", "4,4", "CL"});
  const ObjectId id = polyline_command(1);
  ASSERT_FALSE(id.isNull());
  const std::string& out = testing::printed_text();
  EXPECT_NE(out.find("First point of the outline: "), std::string::npos) << out;
  EXPECT_NE(out.find("Next point of the outline, or Arc"), std::string::npos) << out;
  EXPECT_EQ(out.find("Current line width"), std::string::npos) << out;
  rewind_entity_iterator();
  std::vector<double> widths;
  while (next_entity() == 0)
    if (g_current_entity.type == kCoreVertex) widths.push_back(g_current_entity.vertex_start_width);
  close_current_entity();
  // The widths start at 0; a width asked for on the way is taken, the default stays.
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(widths[0], 0.0);
  EXPECT_EQ(widths[1], 1.0);
  EXPECT_EQ(g_polyline_width, 2.0);
}

}  // namespace
}  // namespace tracery
