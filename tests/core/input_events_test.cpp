/*
 * Posts raw mouse, digitizer, key and screen events to the queue and checks the class, code and
 * point that wait_input_event makes of them. next() clears code_ and point_ and then waits, so the
 * assertions after it see only what that event delivered. Events that are handled internally, such
 * as a screen size change, are passed over, and the call goes on to the following one. The tests
 * set global input state directly (pointer, snap, menu, calibration) to select the path they want.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/text_screen.h"
#include "display/device_output.h"
#include "display/viewport_chains.h"
#include "foundation/viewport_record.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The end of input at once: with the queue empty, a wait falls through to this source and returns
// instead of blocking.
int no_keys() { return -1; }

// One 100 x 100 view with one drawing unit per pixel; the keyboard gives nothing.
class InputEventsTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    set_key_source(no_keys);
    view_ = ViewportRecord{};
    // The box is inclusive, so 0 to 99 gives 100 pixels, and 99 is the value that points outside
    // are clamped to.
    view_.pixel_box[2] = 99;
    view_.pixel_box[3] = 99;
    append_view(&view_);
  }
  // The class of the next event, with its code and point.
  int next(uint32_t flags = 0, uint32_t* result = nullptr) {
    code_ = 0;
    point_ = {};
    return wait_input_event(flags, result, &code_, &point_, -1);
  }
  ViewportRecord view_{};
  int code_ = 0;
  Point3 point_{};
};

TEST_F(InputEventsTest, ButtonsGiveTheirClassByModifier) {
  struct Case {
    int device, button, modifiers, cls;
  } cases[] = {
      {kDeviceMouse, 3, 0, kClassMouseButton},
      {kDeviceMouse, 3, kModifierFirst, kClassMouseButton + 1},
      {kDeviceMouse, 3, kModifierSecond, kClassMouseButton + 2},
      {kDeviceMouse, 3, kModifierFirst | kModifierSecond, kClassMouseButton + 3},
      {kDeviceMouse, 500, kModifierFirst | kModifierSecond, kClassMouseButton},  // 500 and up: always 20
      {kDeviceDigitizer, 4, 0, kClassDigitizerButton},
      {kDeviceDigitizer, 4, kModifierSecond, kClassDigitizerButton + 2},
  };
  for (const Case& c : cases) {
    post_button_event(c.device, c.button, 0, 0, c.modifiers);
    EXPECT_EQ(next(), c.cls) << c.button << " " << c.modifiers;
    EXPECT_EQ(code_, c.button);
  }
}

TEST_F(InputEventsTest, ModifiersSetTheResultBitsAndKeepTheOthers) {
  // Worked through: 0x501 goes in, 0x100 is cleared, and 0x8, 0x10, 0x20 and 0x200 are added for
  // the two modifiers, which gives 0x639.
  uint32_t result = 0x1 | 0x100 | 0x400;
  post_button_event(kDeviceMouse, 1, 0, 0, kModifierFirst | kModifierSecond);
  next(0, &result);
  EXPECT_EQ(result, 0x1u | 0x400u | 0x8u | 0x10u | 0x20u | 0x200u) << "0x100 is cleared, 0x1 and 0x400 kept";
}

TEST_F(InputEventsTest, PicksGiveTheInputPointAndBecomeDragPicksWhileDragging) {
  post_motion_event(kDeviceMouse, 3, 4, 0);
  post_motion_event(kDeviceMouse, 5, 6, 0);
  EXPECT_EQ(queued_event_count(), 1) << "motion is merged";
  EXPECT_EQ(next(), kClassMotion);
  EXPECT_EQ(g_pointer_x, 5);
  post_pick_event(kDeviceMouse, 150, 20, 0);
  EXPECT_EQ(next(), kClassPick);
  EXPECT_EQ(point_.x, 99.0) << "clamped into the view";
  EXPECT_EQ(point_.y, 20.0);
  view_.snap_on = 1;
  // With a spacing of 10 the pick at 14, 16 goes to the nearest grid point, 10, 20.
  view_.snap_spacing[0] = view_.snap_spacing[1] = 10.0;
  post_pick_event(kDeviceMouse, 14, 16, 0);
  EXPECT_EQ(next(), kClassPick);
  EXPECT_EQ(point_.x, 10.0);
  EXPECT_EQ(point_.y, 20.0);
  g_drag_state = 1;
  post_pick_event(kDeviceMouse, 1, 1, 0);
  EXPECT_EQ(next(), kClassDragPick);
}

TEST_F(InputEventsTest, FunctionKeysBecomeToggleCharactersAndCursorKeysMoveThePointer) {
  struct Case {
    int key, code;
  } cases[] = {{kKeySnap, 2}, {kKeyOrthogonal, 15}, {kKeyGrid, 7}, {kKeyDigitizer, 20},
               {kKeyCoordinates, 4}, {kKeyIsoPlane, 5}, {kKeyDelete, 127}, {'a', 'a'}, {kKeyUp, -4}, {kKeyRight, -7}};
  for (const Case& c : cases) {
    post_key_event(c.key, 0);
    EXPECT_EQ(next(), kClassCharacter) << c.key;
    EXPECT_EQ(code_, c.code) << c.key;
  }
  // Where the keys drive the cursor, they move the pointer by the step, kept within 1..100.
  g_platform_cursor = 0;
  g_pointer_x = g_pointer_y = 50;
  post_key_event(kKeyRight, 0);
  EXPECT_EQ(next(), kClassMotion);
  EXPECT_EQ(g_pointer_x, 60);
  // The step keys are used up inside the wait and give no event of their own, so the next call
  // already returns the motion of the left key. The step has grown from 10 to its limit of 100 by
  // then, and 60 - 100 is clamped to 0.
  for (int i = 0; i < 4; ++i) post_key_event(kKeyPageUp, 0);
  post_key_event(kKeyLeft, 0);
  EXPECT_EQ(next(), kClassMotion);
  EXPECT_EQ(g_keyboard_step, 100);
  EXPECT_EQ(g_pointer_x, 0) << "clamped into the view";
  for (int i = 0; i < 5; ++i) post_key_event(kKeyPageDown, 0);
  post_key_event(kKeyInsert, 0);
  EXPECT_EQ(next(), kClassPick);
  EXPECT_EQ(g_keyboard_step, 1);
}

TEST_F(InputEventsTest, ScreenSizeChangesReachTheDisplayAndAreNotReturned) {
  testing::install_recording_display_driver();
  ASSERT_EQ(start_display(nullptr), 0);
  // Starting the display makes driver calls too; they are dropped here so that the list below
  // holds just the size change.
  testing::clear_recorded_display_calls();
  post_screen_size_change();
  post_key_event('k', 0);
  EXPECT_EQ(next(), kClassCharacter);
  EXPECT_EQ(code_, 'k');
  EXPECT_EQ(testing::recorded_display_calls(), (std::vector<std::string>{"screenSizeChanged"}));
  stop_display();
}

TEST_F(InputEventsTest, TheQueueRefusesEventsWhenFullAndTheEndGivesNothing) {
  for (int i = 0; i < kEventQueueSize; ++i) ASSERT_EQ(post_key_event('a', 0), 0);
  EXPECT_EQ(post_key_event('b', 0), -1);
  // Empties the queue completely. The refused 'b' must not turn up afterwards: the next wait finds
  // no event and meets the end of the key source.
  for (int i = 0; i < kEventQueueSize; ++i) next();
  EXPECT_EQ(next(), kClassNothing);
  EXPECT_TRUE(key_source_ended());
}

TEST_F(InputEventsTest, TheScreenMenuAreaHighlightsAndPicksItsRows) {
  g_graphics_width = 100;
  g_graphics_height = 100;
  g_screen_menu_shown = 1;
  g_screen_menu_rows = 10;
  // x = 120 lies beyond the graphics width of 100 and so in the menu. Ten rows over a height of
  // 100 are 10 high each, which puts the pick at y = 5 in row 10.
  post_motion_event(kDeviceMouse, 120, 95, 0);
  post_pick_event(kDeviceMouse, 120, 5, 0);
  EXPECT_EQ(next(), kClassScreenMenu) << "the motion only highlights";
  EXPECT_EQ(code_, 10) << "rows count from the bottom";
  EXPECT_EQ(highlighted_menu_item(), 10);
  post_pick_event(kDeviceMouse, 50, 50, 0);
  EXPECT_EQ(next(), kClassPick) << "the drawing area";
}

TEST_F(InputEventsTest, DigitizerAreasAndCalibration) {
  g_digitizer_area_count = 1;
  g_digitizer_areas[0] = {0, 0, 100, 50, 0, 0, 100, 50, 1, 0, 10, 10, 10, 5};
  int item = -1;
  // The cells are 10 by 10 with ten to a row: 35 / 10 is column 3 and 12 / 10 is row 1, so the
  // item is 1 * 10 + 3 = 13, both counted from 0.
  EXPECT_EQ(digitizer_menu_item(35, 12, &item), 1);
  EXPECT_EQ(item, 13) << "row 1, column 3";
  EXPECT_EQ(digitizer_menu_item(150, 12, &item), 0);
  post_pick_event(kDeviceDigitizer, 35, 12, 0);
  EXPECT_EQ(next(), kClassDigitizerArea1);
  EXPECT_EQ(code_, 13);
  g_digitizer_calibration = {};
  g_digitizer_calibration.flags = kCalibrationDone | kCalibrationProjective;
  // The last row gives the divisor x - 10. For x = 20 that is 2 * 20 / 10 = 4; for x = 10 it is
  // zero, so the point has no image and the call returns -1.
  const double m[9] = {2, 0, 0, 0, 2, 0, 1, 0, -10};
  for (int i = 0; i < 9; ++i) g_digitizer_calibration.m[i] = m[i];
  Point3 p{};
  EXPECT_EQ(digitizer_to_drawing(20, 5, &p), 0);
  EXPECT_DOUBLE_EQ(p.x, 4.0);
  EXPECT_EQ(digitizer_to_drawing(10, 5, &p), -1) << "at infinity";
  // Raw mode bypasses the calibration: the point that has just failed now comes back with its own
  // x.
  EXPECT_EQ(set_raw_digitizer(1), 0);
  EXPECT_EQ(digitizer_to_drawing(10, 5, &p), 0);
  EXPECT_EQ(p.x, 10.0);
}

}  // namespace
}  // namespace tracery
