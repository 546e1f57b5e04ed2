// INSERT's drag preview on the recording driver's screen: while the insertion point and the
// rotation are asked, posted pointer motions draw the block at the pointer (by exclusive or),
// turned to the pointer, and take it away again; the typed answers place the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_cursor.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "entities/line_entity.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "model/objects/block_record.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"
#include "tables/block_commands.h"

namespace tracery {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;

class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = kWidth;
    *height = kHeight;
  }
};

struct Vector {
  int x1, y1, x2, y2;
};

// The strokes drawn, in order.
std::vector<Vector> drawn_vectors() {
  std::vector<Vector> out;
  for (const std::string& c : testing::recorded_display_calls()) {
    Vector v{};
    int colour = 0;
    if (std::sscanf(c.c_str(), "vector %d %d %d %d %d", &v.x1, &v.y1, &v.x2, &v.y2, &colour) == 5) out.push_back(v);
  }
  return out;
}

void pixel_of(double x, double y, int* px, int* py) { ASSERT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, px, py), 0); }
void post_motion_to(double x, double y) {
  int px, py;
  pixel_of(x, y, &px, &py);
  testing::post_motion_at_pixel(px, py);
}
int no_keys() { return -1; }

// The strokes that run (within a pixel and a half at each end, either way round) from a to b.
int strokes_between(const std::vector<Vector>& strokes, double ax, double ay, double bx, double by) {
  int pax, pay, pbx, pby;
  pixel_of(ax, ay, &pax, &pay);
  pixel_of(bx, by, &pbx, &pby);
  const auto near = [](int x, int y, int px, int py) { return std::hypot(x - px, y - py) <= 1.5; };
  int n = 0;
  for (const Vector& v : strokes)
    if ((near(v.x1, v.y1, pax, pay) && near(v.x2, v.y2, pbx, pby)) ||
        (near(v.x1, v.y1, pbx, pby) && near(v.x2, v.y2, pax, pay)))
      ++n;
  return n;
}

class InsertDragTest : public testing::DrawingTest {
 protected:
  InsertDragTest() : DrawingTest(testing::DatabaseSetup{.keepInMemory = true}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    set_answer_source(read_input_line);
    set_key_source(no_keys);
    testing::g_scripted_events.clear();
    set_event_pump(testing::pump_one_scripted_event);
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    start_session_display();
    g_drag_mode = 2;
    defineBar();
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    reset_block_commands_state();
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  // The block BAR about the origin: a line (0,0)-(1,0).
  void defineBar() {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    ASSERT_EQ(record->impl()->setName("BAR"), StatusOk);
    const double origin[3] = {0.0, 0.0, 0.0};
    record->impl()->setOrigin(origin);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
    DbObjectFacade* marker = nullptr;
    ASSERT_EQ(record->impl()->openBlockBegin(&marker, 1), StatusOk);
    marker->close();
    ASSERT_EQ(record->impl()->openBlockEnd(&marker, 1), StatusOk);
    marker->close();
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
    ASSERT_EQ(record->impl()->appendEntity(&id, line), StatusOk);
    line->close();
    ASSERT_EQ(record->close(), StatusOk);
  }
  RecordingScreen driver_;
};

TEST_F(InsertDragTest, TheBlockFollowsThePointerToItsPlaceAndTurnsWithItsRotation) {
  testing::post_keys("bar\n");
  post_motion_to(3.0, 3.0);
  post_motion_to(6.0, 6.0);
  testing::post_keys("5,5\n\n\n");
  // Straight up from the insertion point: a quarter turn.
  post_motion_to(5.0, 8.0);
  testing::post_keys("45\n");
  block_command(0);
  const std::vector<Vector> v = drawn_vectors();
  // Each preview is drawn and erased again by exclusive or: its stroke twice. The placed
  // reference, turned by the typed angle, once.
  EXPECT_EQ(strokes_between(v, 3, 3, 4, 3), 2) << testing::printed_text();
  EXPECT_EQ(strokes_between(v, 6, 6, 7, 6), 2);
  EXPECT_EQ(strokes_between(v, 5, 5, 5, 6), 2);
  const double h = std::sqrt(0.5);
  EXPECT_EQ(strokes_between(v, 5, 5, 5 + h, 5 + h), 1);
  EXPECT_EQ(v.size(), 7u);
  EXPECT_EQ(g_drag_state, 0);
  EXPECT_EQ(g_preview_shown, 0);
  // The typed answers place the reference, turned by the typed angle.
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(g_current_entity.type, kCoreBlockReference);
  EXPECT_NEAR(g_current_entity.point1.x, 5.0, 1e-9);
  EXPECT_NEAR(g_current_entity.point1.y, 5.0, 1e-9);
  EXPECT_NEAR(g_current_entity.rotation, 3.14159265358979323846 / 4, 1e-9);
  EXPECT_NE(next_entity(), 0);
  close_current_entity();
}

TEST_F(InsertDragTest, TheCornerOfTheScaleStepStretchesTheBlockAtThePointer) {
  testing::post_keys("bar\n5,5\n");
  // A corner 2 right and 1 up: the line twice as long; one 3 right: three times.
  post_motion_to(7.0, 6.0);
  post_motion_to(8.0, 6.0);
  testing::post_keys("1.5\n\n\n");
  block_command(0);
  const std::vector<Vector> first_drawn = drawn_vectors();
  // A corner answered, then a turn shown from the insertion point, not from the corner.
  testing::clear_recorded_display_calls();
  testing::post_keys("bar\n1,1\n3,2\n");
  post_motion_to(1.0, 4.0);
  testing::post_keys("0\n");
  block_command(0);
  EXPECT_EQ(strokes_between(drawn_vectors(), 1, 1, 1, 3), 2) << testing::printed_text();
  const std::vector<Vector> v = first_drawn;
  EXPECT_EQ(strokes_between(v, 5, 5, 7, 5), 2);
  EXPECT_EQ(strokes_between(v, 5, 5, 8, 5), 2);
  EXPECT_EQ(strokes_between(v, 5, 5, 6.5, 5), 1);
  EXPECT_EQ(v.size(), 5u);
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  EXPECT_NEAR(g_current_entity.scale[0], 1.5, 1e-9);
  EXPECT_NEAR(g_current_entity.scale[1], 1.5, 1e-9);
  close_current_entity();
}

}  // namespace
}  // namespace tracery
