#include <string>
#include <vector>

#include "core/drag_loop.h"
#include "display/entity_display_state.h"
#include "drawing/header_globals.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A scripted point callback: returns the codes in turn (the last one again when they run out)
// and logs what it saw; the display hooks log their calls.
std::vector<int> g_codes;
size_t g_next = 0;
std::string g_log;
std::vector<double> g_seen_x;
void (*g_inside)(int call) = nullptr;

int scripted(DragCursor* cursor) {
  g_seen_x.push_back(cursor->point.x);
  const size_t call = g_next;
  const int rc = g_codes[g_next < g_codes.size() ? g_next : g_codes.size() - 1];
  ++g_next;
  if (g_inside) g_inside(static_cast<int>(call));
  cursor->point.x = static_cast<double>(call);
  g_log += "p" + std::to_string(rc) + "(" + std::to_string(g_drag_state) + ") ";
  return rc;
}
void log_open() { g_log += "open "; }
void log_draw(const DragContext*, const DragCursor* cursor) {
  g_log += "draw" + std::to_string(static_cast<int>(cursor->point.x)) + " ";
}
void log_erase() { g_log += "erase "; }
void log_close() { g_log += "close "; }
int cannot_drag() { return 0; }

class DragLoopTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_codes.clear();
    g_next = 0;
    g_log.clear();
    g_seen_x.clear();
    g_inside = nullptr;
    g_drag_mode = 1;
    g_drag_display_hooks.open = log_open;
    g_drag_display_hooks.draw = log_draw;
    g_drag_display_hooks.erase = log_erase;
    g_drag_display_hooks.close = log_close;
  }
};

TEST_F(DragLoopTest, RedrawProtocolFromTheFirstCallToTheAnswer) {
  // Start, nothing new (the preview is drawn once anyway), a motion, nothing new, then a pick.
  g_codes = {kDragStart, kDragNothingNew, kDragMoved, kDragNothingNew, 7};
  EXPECT_EQ(run_drag_loop(0, scripted, nullptr, nullptr, nullptr), 7);
  EXPECT_EQ(g_log, "p-2(0) open p-6(2) draw1 p0(2) erase draw2 p-6(2) p7(2) erase close ") << g_log;
  ASSERT_FALSE(g_seen_x.empty());
  EXPECT_EQ(g_seen_x.front(), kDragSentinel);  // the first call always sees a new position
  EXPECT_EQ(g_drag_state, 0);
}

TEST_F(DragLoopTest, WithoutDragModeTheCallbackIsCalledUntilItAnswers) {
  for (int mode_off_or_no_display = 0; mode_off_or_no_display < 2; ++mode_off_or_no_display) {
    SetUp();
    if (mode_off_or_no_display == 0) g_drag_mode = 0;
    else g_drag_display_hooks.can_drag = cannot_drag;
    g_codes = {kDragStart, kDragStart, kDragStart, -1};
    EXPECT_EQ(run_drag_loop(0, scripted, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(g_log, "p-2(0) p-2(0) p-2(0) p-1(0) ") << mode_off_or_no_display;  // no preview drawn
  }
}

TEST_F(DragLoopTest, AutomaticDragModeAndNothingNewAtTheEndGiveZero) {
  g_drag_mode = 2;
  g_codes = {kDragNothingNew, -4};
  EXPECT_EQ(run_drag_loop(0, scripted, nullptr, nullptr, nullptr), -4);
  EXPECT_EQ(g_log, "open p-6(2) draw0 p-4(2) erase close ") << g_log;
}

TEST_F(DragLoopTest, SuspendAndResumeInsideTheCallbackRedrawTheWholePreview) {
  // At the third call the callback shows a prompt: the drag is suspended and resumed; the next
  // unchanged sample still redraws the preview.
  g_codes = {kDragStart, kDragNothingNew, kDragNothingNew, kDragNothingNew, kDragNothingNew, 3};
  g_inside = [](int call) {
    if (call != 2) return;
    suspend_drag();
    g_log += "suspended(" + std::to_string(g_drag_state) + "," + std::to_string(g_drag_suspension_depth) + ") ";
    resume_drag();
    g_log += "resumed(" + std::to_string(g_drag_state) + ") ";
  };
  EXPECT_EQ(run_drag_loop(0, scripted, nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(g_log,
            "p-2(0) open p-6(2) draw1 erase suspended(0,1) open resumed(2) p-6(2) draw2 p-6(2) p-6(2) p3(2) "
            "erase close ")
      << g_log;
  EXPECT_EQ(g_drag_suspension_depth, 0);
}

TEST_F(DragLoopTest, SuspendOutsideADragOnlyNestsTheContext) {
  DragContext* outer = g_drag_context;
  suspend_drag();
  EXPECT_NE(g_drag_context, outer);
  EXPECT_EQ(g_drag_state, 0);
  resume_drag();
  EXPECT_EQ(g_drag_context, outer);
  EXPECT_EQ(g_drag_state, 0);
  EXPECT_EQ(g_log, "");
}

TEST_F(DragLoopTest, OwnPreviewReplacesTheEntityDrawing) {
  static int previews = 0;
  previews = 0;
  g_codes = {kDragStart, kDragMoved, 5};
  EXPECT_EQ(run_drag_loop(kDragOwnPreview, scripted, nullptr, nullptr, [](DragCursor*) { ++previews; }), 5);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(g_log.find("draw"), std::string::npos) << g_log;
}

// The shift hook: logs the displacement it was asked for and answers as set.
int g_shift_answer = 1;
int log_shift(const Point3& from, const Point3& to, int (*stop)(long)) {
  g_log += "shift" + std::to_string(static_cast<int>(from.x)) + ">" + std::to_string(static_cast<int>(to.x)) + " ";
  // 2: the shift replays records and is cut short when the stop says so.
  if (g_shift_answer == 2) return stop && stop(5) ? -1 : 1;
  return g_shift_answer;
}

TEST_F(DragLoopTest, MoveModeShiftsACompletePreviewAndDrawsAnewOtherwise) {
  struct Case {
    const char* name;
    int flags;
    int shift_answer;
    bool interrupt;  // the drawing stops for newer input each time
    const char* log;
  } cases[] = {
      {"move mode", kDragMoveMode, 1, false,
       "open p-6(2) draw0 p0(2) shift0>1 p0(2) shift0>2 p9(2) erase close "},
      {"shift refused", kDragMoveMode, 0, false,
       "open p-6(2) draw0 p0(2) shift0>1 erase draw1 p0(2) shift1>2 erase draw2 p9(2) erase close "},
      {"not move mode", 0, 1, false, "open p-6(2) draw0 p0(2) erase draw1 p0(2) erase draw2 p9(2) erase close "},
      {"interrupted drawing", kDragMoveMode, 1, true,
       "open p-6(2) draw0 p0(2) erase draw1 p0(2) erase draw2 p9(2) erase close "},
  };
  for (const Case& c : cases) {
    SetUp();
    g_drag_mode = 2;
    g_shift_answer = c.shift_answer;
    g_drag_display_hooks.shift = log_shift;
    static bool interrupt = false;
    interrupt = c.interrupt;
    g_drag_interrupt_interval = 1;
    g_drag_input_poll = [] { return interrupt ? 1 : 0; };
    g_drag_display_hooks.draw = [](const DragContext*, const DragCursor* cursor) {
      g_log += "draw" + std::to_string(static_cast<int>(cursor->point.x)) + " ";
      // Two vectors drawn: the drawing looks for newer input.
      EXPECT_EQ(drag_preview_should_stop(2), interrupt ? 1 : 0);
    };
    g_codes = {kDragNothingNew, kDragMoved, kDragMoved, 9};
    EXPECT_EQ(run_drag_loop(c.flags, scripted, nullptr, nullptr, nullptr), 9) << c.name;
    EXPECT_EQ(g_log, c.log) << c.name;
  }
}

// A shift cut short by newer input leaves its preview part-drawn: the next pass erases it and
// draws it anew, at the newer position or, when none comes, where it is; an uncut shift replays
// only. The stop looks for input every interval of records, counted from the shift's start.
TEST_F(DragLoopTest, AShiftCutShortByNewerInputIsDrawnAnew) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    int interval;
    const char* log;
  } cases[] = {
      {"newer position", {kDragNothingNew, kDragMoved, kDragMoved, 9}, 1,
       "open p-6(2) draw0 p0(2) shift0>1 p0(2) erase draw2 p9(2) erase close "},
      {"nothing newer", {kDragNothingNew, kDragMoved, kDragNothingNew, 9}, 1,
       "open p-6(2) draw0 p0(2) shift0>1 p-6(2) erase draw2 p9(2) erase close "},
      {"input not looked for yet", {kDragNothingNew, kDragMoved, kDragMoved, 9}, 6,
       "open p-6(2) draw0 p0(2) shift0>1 p0(2) shift0>2 p9(2) erase close "},
  };
  for (const Case& c : cases) {
    SetUp();
    g_drag_mode = 2;
    g_shift_answer = 2;
    g_drag_display_hooks.shift = log_shift;
    g_drag_interrupt_interval = c.interval;
    // Input waits while a shift runs, never while a preview is drawn.
    static bool shifting = false;
    g_drag_display_hooks.shift = [](const Point3& from, const Point3& to, int (*stop)(long)) {
      shifting = true;
      const int rc = log_shift(from, to, stop);
      shifting = false;
      return rc;
    };
    g_drag_input_poll = [] { return shifting ? 1 : 0; };
    g_codes = c.codes;
    EXPECT_EQ(run_drag_loop(kDragMoveMode, scripted, nullptr, nullptr, nullptr), 9) << c.name;
    EXPECT_EQ(g_log, c.log) << c.name;
  }
}

}  // namespace
}  // namespace tracery
