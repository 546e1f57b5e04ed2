#include "commands/edit/change_command.h"

#include <gtest/gtest.h>

#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

class ChangeLineEndTest : public DrawingTest {};

// The end nearer the change point moves to it (a tie moves the second end); the moved end keeps
// its height unless a height was typed.
TEST_F(ChangeLineEndTest, TheNearerEndMovesKeepingItsHeightUnlessTyped) {
  struct Case {
    const char* name;
    Point3 point;
    int z_typed;
    Point3 first, second;
  } cases[] = {
      {"nearer the first", {-1, 1, 9}, 0, {-1, 1, 2}, {4, 0, 5}},
      {"nearer the second", {5, 1, 9}, 0, {0, 0, 2}, {5, 1, 5}},
      {"a tie", {2, 3, 9}, 0, {0, 0, 2}, {2, 3, 5}},
      {"height typed", {5, 1, 9}, 1, {0, 0, 2}, {5, 1, 9}},
  };
  for (const Case& c : cases) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = {0, 0, 2};
    g_current_entity.point2 = {4, 0, 5};
    move_line_end_to_point(c.point, c.z_typed);
    const Point3& a = g_current_entity.point1;
    const Point3& b = g_current_entity.point2;
    EXPECT_EQ(a.x, c.first.x) << c.name;
    EXPECT_EQ(a.y, c.first.y) << c.name;
    EXPECT_EQ(a.z, c.first.z) << c.name;
    EXPECT_EQ(b.x, c.second.x) << c.name;
    EXPECT_EQ(b.y, c.second.y) << c.name;
    EXPECT_EQ(b.z, c.second.z) << c.name;
  }
}

}  // namespace
}  // namespace tracery
