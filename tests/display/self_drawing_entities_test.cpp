// Lines, circles and arcs of the drawing draw themselves through their objects, but a current
// record changed apart from its object (a command's or a preview's change not written back) is
// drawn as the record holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/vector_output.h"
#include "foundation/viewport_record.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;

std::vector<Point3> g_lines;
void capture_line(Point3* points) {
  g_lines.push_back(points[0]);
  g_lines.push_back(points[1]);
}

class SelfDrawingTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    ASSERT_EQ(driver_.openScreen(200, 150), 0);
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    ASSERT_EQ(start_screen_views(), 0);
    saved_hook_ = g_line_output_hook;
    g_line_output_hook = capture_line;
    g_lines.clear();
  }
  void TearDown() override {
    g_line_output_hook = saved_hook_;
    g_drag_state = 0;
    g_display_driver = nullptr;
    SelectionTest::TearDown();
  }
  // The entity made current from its object, as the drawing reads it, and committed to the
  // views (after change, which may alter the record).
  template <typename Change>
  void drawChanged(ObjectId id, Change change) {
    ASSERT_EQ(make_drawn_entity_current(id), 0);
    ASSERT_NE(g_current_entity.object, nullptr);
    change(g_current_entity);
    g_lines.clear();
    ViewportRecord* saved = g_viewport_work_list;
    g_viewport_work_list = g_viewport_list;
    g_viewport_list->next_work = nullptr;
    commit_current_entity(0);
    g_viewport_work_list = saved;
    close_current_entity();
  }
  RasterDisplayDriver driver_;
  LineOutputHook saved_hook_ = nullptr;
};

TEST_F(SelfDrawingTest, ALineIsDrawnAsItsObjectHoldsItUnlessTheRecordWasChanged) {
  const ObjectId id = line(1, 1, 5, 1);
  const struct {
    const char* what;
    int drag_state;
    double end_x;  // the record's end point x after the change (5: unchanged)
  } cases[] = {
      {"as read", 0, 5.0},
      {"changed, not written back", 0, 8.0},
      {"changed in a drag's callback", 2, 7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_drag_state = static_cast<int16_t>(c.drag_state);
    drawChanged(id, [&](EntityRecord& e) { e.point2.x = c.end_x; });
    g_drag_state = 0;
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_DOUBLE_EQ(g_lines[0].x, 1.0);
    EXPECT_DOUBLE_EQ(g_lines[1].x, c.end_x);
  }
}

TEST_F(SelfDrawingTest, ACircleWhoseRecordChangedIsDrawnAtTheRecordsRadius) {
  const ObjectId id = circle(5, 5, 1);
  double far_as_read = 0.0, far_changed = 0.0;
  drawChanged(id, [](EntityRecord&) {});
  for (const Point3& p : g_lines) far_as_read = std::max(far_as_read, p.x);
  drawChanged(id, [](EntityRecord& e) { e.radius = 2.0; });
  for (const Point3& p : g_lines) far_changed = std::max(far_changed, p.x);
  EXPECT_NEAR(far_as_read, 6.0, 1e-6);
  EXPECT_NEAR(far_changed, 7.0, 1e-6);
}

}  // namespace
}  // namespace tracery
