/*
 * Checks that a nested request can move the entity cursor freely and that popping gives the outer
 * one back both its current entity and its place in the iteration. Pushes and pops pair up last
 * in, first out, with the same argument. Overfilling or emptying the stack too far is refused with
 * -1 and a report.
 */
#include "appinterface/entity_cursor_stack.h"

#include <gtest/gtest.h>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

class EntityCursorStackTest : public DrawingTest {
 protected:
  ObjectId appendLine() {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    EXPECT_EQ(append_current_entity(), 0);
    // Read before the close, while the new entity is still the current one.
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
};

TEST_F(EntityCursorStackTest, NestedRequestsGiveBackTheCursorEachWhereItWas) {
  const ObjectId a = appendLine();
  const ObjectId b = appendLine();
  const ObjectId c = appendLine();
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(g_current_entity_id, a);

  ASSERT_EQ(app_push_entity_cursor(0), 0);
  // A push leaves no current entity, so the nested request starts clean.
  EXPECT_TRUE(g_current_entity_id.isNull());
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(g_current_entity_id, b);
  ASSERT_EQ(app_push_entity_cursor(1), 0);
  seek_current_entity(c);
  ASSERT_EQ(app_pop_entity_cursor(1), 0);
  EXPECT_EQ(g_current_entity_id, b);
  // Going on from b to c shows that the iterator was restored and not just the id; the seek to c
  // inside the push has left no trace.
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(g_current_entity_id, c);
  ASSERT_EQ(app_pop_entity_cursor(0), 0);
  EXPECT_EQ(g_current_entity_id, a);
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(g_current_entity_id, b);
}

TEST_F(EntityCursorStackTest, SixteenPushesFitAndASeventeenthIsRefusedWithoutWritingPastTheStack) {
  appendLine();
  for (int i = 0; i < kEntityCursorStackSlots; ++i) ASSERT_EQ(app_push_entity_cursor(0), 0) << i;
  EXPECT_EQ(app_push_entity_cursor(0), -1);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_entity_cursor_depth, kEntityCursorStackSlots);
  // Each of the accepted pushes can still be popped, so the refused one neither took a slot nor
  // changed the depth.
  for (int i = 0; i < kEntityCursorStackSlots; ++i) ASSERT_EQ(app_pop_entity_cursor(0), 0) << i;
  EXPECT_EQ(app_pop_entity_cursor(0), -1);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_entity_cursor_depth, 0);
}

}  // namespace
}  // namespace tracery
