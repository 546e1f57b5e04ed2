// MOVE draws what it moves itself, once; the pending-redraw list then has nothing to draw. A
// property change made outside the command core is drawn by the list, once.
#include <gtest/gtest.h>

#include <vector>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/pending_redraw.h"
#include "commands/edit/transform_selection.h"
#include "foundation/entity_record.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_impl.h"
#include "model/objects/object_module.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// The hooks set in SetUp capture nothing, so what they hand out and what they record lives here at
// namespace scope. Command draws and queue draws go to separate lists, which lets the test tell
// who drew an entity.
std::vector<ObjectId> g_chosen;
std::vector<ObjectId> g_command_draws;
std::vector<ObjectId> g_queue_draws;

int choose(std::vector<ObjectId>* out) {
  *out = g_chosen;
  return static_cast<int>(out->size());
}

class MoveRedrawTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_chosen.clear();
    g_command_draws.clear();
    g_queue_draws.clear();
    g_edit_selection_hooks.select = choose;
    g_edit_display_hooks.erase = [](ObjectId) {};
    g_edit_display_hooks.redraw = [] { g_command_draws.push_back(g_current_entity_id); };
    // The install comes before the two assignments below, so the recorders are what stays in place
    // whatever the install itself sets.
    install_pending_redraw();
    g_pending_redraw_display.drop_display = [](ObjectId) {};
    g_pending_redraw_display.draw_current = [] { g_queue_draws.push_back(g_current_entity_id); };
  }
  // Appends a line from the origin to (1, 0, 0) and attaches a display link by hand, since the
  // hooks here put nothing on a screen.
  static ObjectId shownLine() {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point2 = Point3{1, 0, 0};
    EXPECT_EQ(append_current_entity(), 0);
    // The id is copied while the cursor is still open on the new line.
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    if (auto* impl = object ? dynamic_cast<EntityImpl*>(object->persistentImpl()) : nullptr)
      impl->attachDisplayLink(new_short_link());
    if (object) {
      EXPECT_EQ(object->close(), StatusOk);
    }
    return id;
  }
};

TEST_F(MoveRedrawTest, MovedEntitiesAreDrawnOnceByTheCommandAndNotAgainByTheQueue) {
  const ObjectId a = shownLine();
  const ObjectId b = shownLine();
  g_chosen = {a, b};
  answers({"0,0", "2,3"});
  move_copy_command(1, nullptr);
  EXPECT_EQ(g_command_draws, (std::vector<ObjectId>{a, b}));
  // Checked before the drain, so an empty queue cannot be mistaken for one that was just emptied.
  EXPECT_EQ(pending_redraw_count(), 0);
  redraw_pending_entities();
  EXPECT_TRUE(g_queue_draws.empty());
  // A change by the object interface draws nothing itself: the queue draws it, once.
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, a, 1, 0), StatusOk);
  // Two changes to one entity before a single drain must give one draw, not two.
  EXPECT_EQ(object->asEntityFacade()->setColourIndex(3), StatusOk);
  EXPECT_EQ(object->asEntityFacade()->setLinetypeScale(2.0), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  redraw_pending_entities();
  EXPECT_EQ(g_queue_draws, std::vector<ObjectId>{a});
  // Still the two draws of the move: the queue did not go through the command's hook.
  EXPECT_EQ(g_command_draws.size(), 2u);
}

}  // namespace
}  // namespace tracery
